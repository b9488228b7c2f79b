/*
 * Publishes the taskbar Jump List. setup gives the process its identity, starts COM on the calling
 * thread and runs build, which turns each kTasks entry into a shell link that starts the given
 * executable with that entry's argument. Inside build, check turns a failed HRESULT into a
 * ComError: one raised for a single task costs that task, one raised elsewhere ends the build, and
 * setup logs it.
 */
#include "tavrin/win32/jump_list.h"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <objectarray.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shobjidl.h>

#include <stdexcept>

#include "tavrin/win32/console.h"
#include "tavrin/win32/wide.h"

namespace tavrin::win32::jump_list {
namespace {

struct ComError : std::runtime_error {
  explicit ComError(HRESULT hr) : std::runtime_error(hresult_text(hr)) {}
};

void check(HRESULT hr) {
  if (FAILED(hr))
    throw ComError(hr);
}

// Releases a COM pointer when it goes out of scope.
template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p)
      p->Release();
  }
  // Holds one reference and never adds another, so hand out p and do not copy the struct: each
  // copy would release the same pointer.
  T* operator->() const { return p; }
  T** out() { return &p; }
};

struct Task {
  const wchar_t* title;
  const wchar_t* args;
  const wchar_t* description;
};
constexpr Task kTasks[] = {
    {L"Open Quillet", L"--quillet", L"Type Sinhala in Quillet rich-text editor"},
    {L"Settings", L"--settings", L"Open Orvek Tavrin Settings"},
};

void set_title(IShellLinkW* link, const wchar_t* title) {
  // A failure here leaves the link without a title; it is still added.
  Com<IPropertyStore> store;
  if (FAILED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(store.out()))))
    return;
  PROPVARIANT pv;
  if (FAILED(InitPropVariantFromString(title, &pv)))
    return;
  // SetValue only stages the title; Commit writes it to the link.
  if (SUCCEEDED(store->SetValue(PKEY_Title, pv)))
    store->Commit();
  PropVariantClear(&pv);
}

void add_task(IObjectCollection* tasks, const std::wstring& exe, const Task& t) {
  Com<IShellLinkW> link;
  check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                         reinterpret_cast<void**>(link.out())));
  check(link->SetPath(exe.c_str()));
  check(link->SetArguments(t.args));
  check(link->SetDescription(t.description));
  check(link->SetIconLocation(exe.c_str(), 0));
  set_title(link.p, t.title);
  // The collection takes its own reference, so the link may be released at the end of this scope.
  check(tasks->AddObject(link.p));
}

void build(const std::wstring& exe, const LogFn& log) {
  Com<ICustomDestinationList> list;
  check(CoCreateInstance(CLSID_DestinationList, nullptr, CLSCTX_INPROC_SERVER,
                         IID_ICustomDestinationList, reinterpret_cast<void**>(list.out())));
  // Must be the identity setup gives the process, and must be set before BeginList.
  check(list->SetAppID(APP_ID));
  Com<IObjectCollection> tasks;
  check(CoCreateInstance(CLSID_EnumerableObjectCollection, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IObjectCollection, reinterpret_cast<void**>(tasks.out())));
  for (const Task& t : kTasks) {
    try {
      add_task(tasks.p, exe, t);
    } catch (const std::exception& e) {
      if (log)
        log("[JumpList] task '" + from_wide(t.title) + "' error: " + e.what());
    }
  }
  UINT slots = 0;
  Com<IObjectArray> removed;
  // Opens a transaction: until CommitList succeeds, the list the user already has stays in place,
  // so a throw in between changes nothing.
  check(list->BeginList(&slots, IID_IObjectArray, reinterpret_cast<void**>(removed.out())));
  Com<IObjectArray> array;
  check(tasks->QueryInterface(IID_IObjectArray, reinterpret_cast<void**>(array.out())));
  check(list->AddUserTasks(array.p));
  check(list->CommitList());
}

}  // namespace

void setup(const std::wstring& exe_path, const LogFn& log) {
  SetCurrentProcessExplicitAppUserModelID(APP_ID);
  const HRESULT init = CoInitialize(nullptr);
  try {
    build(exe_path, log);
  } catch (const std::exception& e) {
    if (log)
      log(std::string("[JumpList] skipped: ") + e.what());
  } catch (...) {
    if (log)
      log("[JumpList] skipped: unknown failure");
  }
  // S_FALSE, COM already started on this thread, counts as success and needs its CoUninitialize
  // too; a failed start must not be balanced. build's COM pointers are released by now.
  if (SUCCEEDED(init))
    CoUninitialize();
}

}  // namespace tavrin::win32::jump_list
