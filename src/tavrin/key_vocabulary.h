// The classes of key names the interpreter's modes tell apart.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace tavrin {

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Shift, Ctrl, Alt, Windows and Caps Lock, by any of their names: they
// change what other keys do and are never text themselves.
bool is_modifier_key(std::string_view name);

// The character a key adds to the word buffer, or 0 for none. A name of one
// printable ASCII character is that character; any other name falls back
// to the key's position on a Latin layout, so that non-Latin layouts still
// fill the buffer.
char buffer_char(std::string_view name, int scan_code);

// A name that is one character of the Sinhala block (a Sinhala layout's key).
bool is_sinhala_char_name(std::string_view name);

}  // namespace tavrin
