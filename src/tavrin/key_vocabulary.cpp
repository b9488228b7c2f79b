#include "tavrin/key_vocabulary.h"

namespace tavrin {

namespace {

// The Windows keys by their own names are not here: pressed alone they
// open the Start menu, which ends the word.
constexpr std::array<std::string_view, 12> kModifierKeys{
    "alt",       "ctrl",      "shift",      "windows",    "alt gr",      "left alt",
    "right alt", "left ctrl", "right ctrl", "left shift", "right shift", "caps lock"};

// Scan code to the character of that key on a Latin layout, lower case.
char latin_char_at(int scan_code) {
  static constexpr std::string_view digits = "1234567890";  // 2..11
  static constexpr std::string_view top = "qwertyuiop";     // 16..25
  static constexpr std::string_view home = "asdfghjkl";     // 30..38
  static constexpr std::string_view bottom = "zxcvbnm";     // 44..50
  struct Run {
    int first;
    std::string_view chars;
  };
  static constexpr std::array<Run, 4> runs{{{2, digits}, {16, top}, {30, home}, {44, bottom}}};
  for (const Run& run : runs) {
    const int i = scan_code - run.first;
    if (i >= 0 && i < static_cast<int>(run.chars.size()))
      return run.chars[static_cast<std::size_t>(i)];
  }
  return 0;
}

}  // namespace

bool is_modifier_key(std::string_view name) {
  return is_one_of(kModifierKeys, name);
}

char buffer_char(std::string_view name, int scan_code) {
  if (name.size() == 1) {
    const char c = name[0];
    if (c > ' ' && c < 0x7F)
      return c;
  }
  return latin_char_at(scan_code);
}

bool is_sinhala_char_name(std::string_view name) {
  // U+0D80..U+0DFF is E0 B6 80 .. E0 B7 BF in UTF-8.
  return name.size() == 3 && static_cast<unsigned char>(name[0]) == 0xE0 &&
         (static_cast<unsigned char>(name[1]) == 0xB6 ||
          static_cast<unsigned char>(name[1]) == 0xB7) &&
         (static_cast<unsigned char>(name[2]) & 0xC0) == 0x80;
}

}  // namespace tavrin
