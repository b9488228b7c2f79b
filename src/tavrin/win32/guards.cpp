#include "tavrin/win32/guards.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <mutex>
#include <vector>

#include "tavrin/app_filter.h"
#include "tavrin/win32/wide.h"

namespace tavrin::win32 {

std::string foreground_title() noexcept {
  try {
    HWND fg = GetForegroundWindow();
    if (!fg)
      return {};
    wchar_t title[512];
    const int n = GetWindowTextW(fg, title, 512);
    return n > 0 ? from_wide(std::wstring_view(title, static_cast<size_t>(n))) : std::string();
  } catch (...) {
    // Only the conversion's allocation throws: no title for this key, which
    // the next key asks for afresh.
    return {};
  }
}

std::string foreground_exe() noexcept {
  try {
    HWND fg = GetForegroundWindow();
    if (!fg)
      return {};
    DWORD pid = 0;
    GetWindowThreadProcessId(fg, &pid);
    if (pid == 0)
      return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
      return {};
    wchar_t path[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameExW(process, nullptr, path, MAX_PATH * 2);
    CloseHandle(process);
    if (n == 0)
      return {};
    return exe_name_from_path(from_wide(std::wstring_view(path, n)));
  } catch (...) {
    // Only an allocation throws, after the handle is closed: no name for
    // this key, which the next key asks for afresh.
    return {};
  }
}

bool is_sensitive_window() noexcept {
  try {
    return title_is_sensitive(foreground_title());
  } catch (...) {
    // The key passes; a failed allocation here only means the guard answers
    // no for this key, and it asks again at the next.
    return false;
  }
}

bool is_password_control(std::wstring_view class_name, unsigned long style) noexcept {
  if ((style & ES_PASSWORD) == 0)
    return false;
  const auto lower = [](wchar_t c) {
    return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c;
  };
  const auto starts_with = [&](std::wstring_view prefix) {
    if (class_name.size() < prefix.size())
      return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (lower(class_name[i]) != prefix[i])
        return false;
    return true;
  };
  // "Edit"; "RichEdit" (1.0), "RichEdit20A/W", "RICHEDIT50W" (msftedit).
  return (class_name.size() == 4 && starts_with(L"edit")) || starts_with(L"richedit");
}

bool focused_is_password_control() noexcept {
  try {
    HWND fg = GetForegroundWindow();
    if (!fg)
      return false;
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(fg, nullptr), &info) || !info.hwndFocus)
      return false;
    wchar_t name[64];
    const int n = GetClassNameW(info.hwndFocus, name, 64);
    if (n <= 0)
      return false;
    const auto style = static_cast<unsigned long>(GetWindowLongW(info.hwndFocus, GWL_STYLE));
    return is_password_control(std::wstring_view(name, static_cast<size_t>(n)), style);
  } catch (...) {
    // Nothing above throws in practice; should it, the guard answers no for
    // this key only (the UI Automation poller still asks on its own).
    return false;
  }
}

namespace {

// The mandatory label's RID (SECURITY_MANDATORY_*_RID) of a token; -1 when
// it cannot be read.
long integrity_of(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  if (size == 0)
    return -1;
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size))
    return -1;
  const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
  PSID sid = label->Label.Sid;
  if (!sid || !IsValidSid(sid))
    return -1;
  const UCHAR count = *GetSidSubAuthorityCount(sid);
  if (count == 0)
    return -1;
  return static_cast<long>(*GetSidSubAuthority(sid, count - 1u));
}

long own_integrity() {
  static const long level = [] {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
      return -1L;
    const long l = integrity_of(token);
    CloseHandle(token);
    return l;
  }();
  return level;
}

bool process_is_elevated(DWORD pid) {
  if (pid == GetCurrentProcessId())
    return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process)
    return GetLastError() == ERROR_ACCESS_DENIED;
  HANDLE token = nullptr;
  const bool opened = OpenProcessToken(process, TOKEN_QUERY, &token) != 0;
  const DWORD error = opened ? 0 : GetLastError();
  CloseHandle(process);
  if (!opened)
    return error == ERROR_ACCESS_DENIED;
  const long theirs = integrity_of(token);
  CloseHandle(token);
  const long ours = own_integrity();
  return theirs >= 0 && ours >= 0 && theirs > ours;
}

struct ElevationCache {
  std::mutex mutex;
  HWND window = nullptr;
  DWORD pid = 0;
  bool elevated = false;
};

ElevationCache& elevation_cache() {
  static ElevationCache cache;
  return cache;
}

// Caps Lock as seen by the hook. The reading of the hook thread's own key
// state is followed whenever it changes (where the system keeps it up to
// date, it wins); between its changes each press the hook reports turns the
// state over.
struct CapsLock {
  std::mutex mutex;
  bool known = false;
  bool on = false;
  bool last_reading = false;

  bool refresh() {  // with the mutex held
    const bool reading = (GetKeyState(VK_CAPITAL) & 1) != 0;
    if (!known || reading != last_reading)
      on = reading;
    known = true;
    last_reading = reading;
    return on;
  }
};

CapsLock& caps_lock() {
  static CapsLock state;
  return state;
}

}  // namespace

bool is_elevated_foreground() noexcept {
  try {
    HWND fg = GetForegroundWindow();
    if (!fg)
      return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(fg, &pid);
    if (pid == 0)
      return false;
    ElevationCache& cache = elevation_cache();
    {
      std::lock_guard lock(cache.mutex);
      if (cache.window == fg && cache.pid == pid)
        return cache.elevated;
    }
    const bool elevated = process_is_elevated(pid);
    std::lock_guard lock(cache.mutex);
    cache.window = fg;
    cache.pid = pid;
    cache.elevated = elevated;
    return elevated;
  } catch (...) {
    // A lock or allocation failed: the guard answers no for this key and the
    // cache is left as it was, so the next key asks again.
    return false;
  }
}

bool caps_lock_toggled() noexcept {
  try {
    CapsLock& state = caps_lock();
    std::lock_guard lock(state.mutex);
    return state.refresh();
  } catch (...) {
    // Only the lock throws: this one key is read as with Caps Lock off; the
    // tracked state is untouched for the next.
    return false;
  }
}

void note_caps_lock_press() noexcept {
  // The hook is called before the system updates the key's state: a key
  // already down is an auto-repeat, which toggles nothing.
  if (GetAsyncKeyState(VK_CAPITAL) & 0x8000)
    return;
  try {
    CapsLock& state = caps_lock();
    std::lock_guard lock(state.mutex);
    state.on = !state.refresh();
  } catch (...) {
    // Only the lock throws: this press goes uncounted, and the state follows
    // the system's reading again when that next changes. No log: this runs
    // on the hook thread.
  }
}

}  // namespace tavrin::win32
