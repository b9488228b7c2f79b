// Conversions between the core's UTF-8 strings and the wide strings of the
// Win32 API (wchar_t is UTF-16 on Windows).
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace tavrin::win32 {

inline std::wstring to_wide(std::string_view utf8) {
  const std::u16string u = text::to_utf16(utf8);
  return std::wstring(u.begin(), u.end());
}

inline std::string from_wide(std::wstring_view wide) {
  return text::from_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace tavrin::win32
