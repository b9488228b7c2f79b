#include "tavrin/win32/uia_poller.h"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <oleauto.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "tavrin/win32/wide.h"

namespace tavrin::win32 {
namespace {

// MinGW-w64's headers do not declare UI Automation's client interfaces, so
// the ones that are called are declared here, in vtable order. Methods not
// called keep their slot as a placeholder.
const CLSID kClsidCUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
const IID kIidIUIAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};

struct UiaElement : IUnknown {
  // SetFocus .. get_CurrentAutomationId: 27 slots before CurrentClassName.
  virtual HRESULT STDMETHODCALLTYPE slot00() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot01() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot02() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot03() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot04() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot05() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot06() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int property_id, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE slot08() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot09() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot10() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot11() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot12() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot13() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot14() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot15() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot16() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot17() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot18() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot19() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot20() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot21() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot22() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot23() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot24() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot25() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot26() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentClassName(BSTR* value) = 0;
};

struct UiaAutomation : IUnknown {
  // CompareElements, CompareRuntimeIds, GetRootElement, ElementFromHandle,
  // ElementFromPoint come first.
  virtual HRESULT STDMETHODCALLTYPE slot00() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot01() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot02() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot03() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot04() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(UiaElement** element) = 0;
};

constexpr auto kPollPeriod = std::chrono::milliseconds(100);
constexpr int kIsPasswordPropertyId = 30019;  // UIA_IsPasswordPropertyId

std::string hresult_text(HRESULT hr) {
  wchar_t* message = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  std::wstring text = n ? std::wstring(message, n) : std::wstring();
  if (message)
    LocalFree(message);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return text.empty() ? std::string(code) : from_wide(text) + " (" + code + ")";
}

struct FocusFlags {
  bool address_bar = false;
  bool password = false;
};

FocusFlags focused_flags(UiaAutomation* automation) {
  FocusFlags flags;
  UiaElement* element = nullptr;
  const HRESULT hr = automation->GetFocusedElement(&element);
  if (FAILED(hr) || element == nullptr)
    return flags;
  BSTR name = nullptr;
  const bool ok = SUCCEEDED(element->get_CurrentClassName(&name)) && name != nullptr;
  flags.address_bar = ok && std::wstring_view(name, SysStringLen(name)) == kAddressBarClassName;
  if (name)
    SysFreeString(name);
  VARIANT value;
  VariantInit(&value);
  if (SUCCEEDED(element->GetCurrentPropertyValue(kIsPasswordPropertyId, &value)))
    flags.password = value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE;
  VariantClear(&value);
  element->Release();
  return flags;
}

}  // namespace

struct UiaPoller::Shared {
  LogFn log;
  std::atomic<bool> started{false};
  std::atomic<bool> flag{false};
  std::atomic<bool> password{false};
  std::atomic<bool> stop{false};
};

namespace {

void poller_thread(std::shared_ptr<UiaPoller::Shared> shared) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  UiaAutomation* automation = nullptr;
  HRESULT hr = init;
  if (SUCCEEDED(init)) {
    hr = CoCreateInstance(kClsidCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, kIidIUIAutomation,
                          reinterpret_cast<void**>(&automation));
  }
  if (FAILED(hr) || automation == nullptr) {
    if (shared->log)
      shared->log("  [UIA] poller failed to init: " +
                  hresult_text(FAILED(hr) ? hr : E_NOINTERFACE));
    if (SUCCEEDED(init))
      CoUninitialize();
    return;
  }
  while (!shared->stop.load()) {
    FocusFlags flags;
    try {
      flags = focused_flags(automation);
    } catch (...) {
      // A failed poll reads as neither guard for one period; the next poll
      // asks again. Not logged: a lasting fault would repeat it ten times a
      // second.
      flags = FocusFlags{};
    }
    shared->flag = flags.address_bar;
    shared->password = flags.password;
    std::this_thread::sleep_for(kPollPeriod);
  }
  automation->Release();
  CoUninitialize();
}

}  // namespace

UiaPoller::UiaPoller(LogFn log) : shared_(std::make_shared<Shared>()) {
  shared_->log = std::move(log);
}

UiaPoller::~UiaPoller() {
  shared_->stop = true;
}

bool UiaPoller::is_browser_address_bar() {
  if (!shared_->started.load(std::memory_order_relaxed))
    start();
  return shared_->flag.load(std::memory_order_relaxed);
}

bool UiaPoller::is_password_field() {
  if (!shared_->started.load(std::memory_order_relaxed))
    start();
  return shared_->password.load(std::memory_order_relaxed);
}

bool UiaPoller::started() const {
  return shared_->started.load();
}

void UiaPoller::start() {
  if (shared_->started.exchange(true))
    return;
  // Said once: `started` stays set, so both flags stay false for good.
  const auto report = [this](const char* why) noexcept {
    try {
      if (shared_->log)
        shared_->log(std::string("  [UIA] poller thread could not start: ") + why);
    } catch (...) {
      // Only the line is lost: start() runs inside the hook's guards, which
      // must not throw.
    }
  };
  try {
    // Detached: the poller must not keep the process alive, and it holds its
    // own reference to the shared state.
    std::thread(poller_thread, shared_).detach();
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("unknown failure");
  }
}

}  // namespace tavrin::win32
