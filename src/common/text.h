// UTF-8 text helpers shared by both programs. Portable code holds text as
// UTF-8 std::string; every length or position here is counted in code points.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::text {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// Decodes UTF-8. Each ill-formed sequence becomes one U+FFFD, so any bytes decode.
std::u32string to_u32(std::string_view utf8);
std::string to_utf8(std::u32string_view cps);
void append_utf8(std::string& out, char32_t cp);
std::string from_code_point(char32_t cp);

bool is_valid_utf8(std::string_view bytes);
std::size_t length(std::string_view utf8);  // code points

// UTF-16 at the Win32 boundary (wchar_t is 16 bits there; char16_t everywhere).
std::u16string to_utf16(std::string_view utf8);
std::string from_utf16(std::u16string_view utf16);  // lone surrogates become U+FFFD

// White space is ASCII white space: space, \t, \n, \v, \f, \r.
constexpr bool is_space(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r');
}
constexpr bool is_ascii_upper(char32_t c) {
  return c >= U'A' && c <= U'Z';
}
constexpr bool is_ascii_lower(char32_t c) {
  return c >= U'a' && c <= U'z';
}
constexpr bool is_ascii_letter(char32_t c) {
  return is_ascii_upper(c) || is_ascii_lower(c);
}
constexpr bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

std::string_view trim_space(std::string_view s);

// The word trimming set: . , ! ? ; : ' " and the brackets ( ) [ ] { } < >.
// A word typed in brackets is looked up, counted and replaced without them:
// "(see" is the English word see, "(wada)" becomes (වැඩ).
constexpr bool is_trim_char(char32_t c) {
  switch (c) {
    case U'.':
    case U',':
    case U'!':
    case U'?':
    case U';':
    case U':':
    case U'\'':
    case U'"':
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'{':
    case U'}':
    case U'<':
    case U'>':
      return true;
    default:
      return false;
  }
}

// A word split around its core: runs of trimming characters at both ends.
struct TrimmedWord {
  std::string_view lead;
  std::string_view core;
  std::string_view trail;
};
TrimmedWord split_trimmed(std::string_view word);
inline std::string_view trim_word(std::string_view word) {
  return split_trimmed(word).core;
}

// Lower-casing is ASCII only: A-Z become a-z, every other character stays.
std::string to_lower(std::string_view s);

bool all_digits(std::string_view s);  // non-empty and 0-9 only

// 1234567 -> "1,234,567"
std::string with_thousands(std::size_t n);

// "U+0DC0 U+0DAF": code points in hex, for logs and test failures.
std::string hex_code_points(std::string_view utf8);

// Paths from and to UTF-8, so that non-ASCII folder names survive on Windows.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& p);

}  // namespace tavrin::text
