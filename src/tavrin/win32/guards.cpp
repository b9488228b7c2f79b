#include "tavrin/win32/guards.h"

#include <windows.h>
#include <psapi.h>

#include "tavrin/app_filter.h"
#include "tavrin/win32/wide.h"

namespace tavrin::win32 {

std::string foreground_title() noexcept {
  try {
    HWND fg = GetForegroundWindow();
    if (!fg) return {};
    wchar_t title[512];
    const int n = GetWindowTextW(fg, title, 512);
    return n > 0 ? from_wide(std::wstring_view(title, static_cast<size_t>(n))) : std::string();
  } catch (...) {
    return {};
  }
}

std::string foreground_exe() noexcept {
  try {
    HWND fg = GetForegroundWindow();
    if (!fg) return {};
    DWORD pid = 0;
    GetWindowThreadProcessId(fg, &pid);
    if (pid == 0) return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return {};
    wchar_t path[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameExW(process, nullptr, path, MAX_PATH * 2);
    CloseHandle(process);
    if (n == 0) return {};
    return exe_name_from_path(from_wide(std::wstring_view(path, n)));
  } catch (...) {
    return {};
  }
}

bool is_sensitive_window() noexcept {
  try {
    return title_is_sensitive(foreground_title());
  } catch (...) {
    return false;
  }
}

}  // namespace tavrin::win32
