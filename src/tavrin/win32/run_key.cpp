#include "tavrin/win32/run_key.h"

#include <windows.h>

namespace tavrin::win32::run_key {

bool apply(bool on, const std::wstring& exe_path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, REG_PATH, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    // A profile without the key (rare, but a fresh Wine prefix may lack it):
    // creating it is only needed to switch the start on.
    if (!on || RegCreateKeyExW(HKEY_CURRENT_USER, REG_PATH, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                               &key, nullptr) != ERROR_SUCCESS)
      return !on;
  }
  LSTATUS rc;
  if (on) {
    const std::wstring quoted = L"\"" + exe_path + L"\"";
    rc = RegSetValueExW(key, KEY_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(quoted.c_str()),
                        static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t)));
  } else {
    rc = RegDeleteValueW(key, KEY_NAME);
    if (rc == ERROR_FILE_NOT_FOUND)
      rc = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

std::wstring read() {
  wchar_t buf[2048];
  DWORD size = sizeof buf;
  DWORD type = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, REG_PATH, KEY_NAME, RRF_RT_REG_SZ, &type, buf, &size) !=
      ERROR_SUCCESS)
    return {};
  return buf;
}

}  // namespace tavrin::win32::run_key
