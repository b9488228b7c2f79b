// The per-user Run value that starts the tray program at sign-in.
#pragma once

#include <string>

namespace tavrin::win32::run_key {

inline constexpr const wchar_t* REG_PATH = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* KEY_NAME = L"OrvekTavrin";

// On: the value holds the executable's full path in double quotes. Off: the
// value is deleted (a missing value is fine). Registry failures are ignored;
// the result only says whether the change was made.
bool apply(bool on, const std::wstring& exe_path);

// The value's data, or empty when absent (for tests).
std::wstring read();

}  // namespace tavrin::win32::run_key
