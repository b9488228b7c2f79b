// Key names: what the platform reports about a key, turned into the names
// the interpreter reads ("a", "A", "!", "space", "enter", "f8", "page up",
// "right alt", or a non-Latin character such as "ක").
#pragma once

#include <string>

namespace tavrin {

struct KeyReport {
  unsigned vk = 0;         // Windows virtual-key code, as a low-level hook reports it
  unsigned scan_code = 0;  // hardware scan code
  bool extended = false;   // the extended-key flag
  // UTF-8 text the active layout gives for this key with Shift, Caps Lock and
  // AltGr applied but Ctrl and Alt left out (so Ctrl+. still reads "."); empty
  // when the key types nothing. Control characters are ignored.
  std::string typed;
};

// The key's name, or an empty string for a key that has none. Keys that
// type a character are named by it (space, tab, enter, backspace and escape
// keep their word names); every other key by a lower-case English name.
// Unicode packets that the program injects itself (vk 0xE7) have no name:
// the hook should pass them without asking the interpreter.
std::string key_name(const KeyReport& report);

}  // namespace tavrin
