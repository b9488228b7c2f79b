// The Wijesekera typewriter mode: each key answered by the layout engine,
// and the AltGr layer of rare characters.
#pragma once

#include "tavrin/key_action.h"

namespace tavrin::engine {
class Wijesekera;
}

namespace tavrin {

// One event as the AltGr hook sees it (the raw low-level hook fields).
struct AltGrEvent {
  unsigned vk = 0;
  unsigned scan_code = 0;
  bool extended = false;
  bool injected = false;
  bool is_down = true;
  GuardAnswers guards;
};

// A key-down in Wijesekera mode. `altgr_active` is the AltGr hook's flag:
// while it is set, that hook owns the keys.
KeyAction wijesekera_key(const KeyEvent& event, engine::Wijesekera& engine, bool altgr_active);

// The AltGr layer's answer for one event while the layer acts. Swallows
// the right Alt itself (keeping `active`), the left Ctrl Windows sends with
// it, and every key-down while it is held; ten keys (by scan code, whatever
// the layout) type a rare character through the AltGr worker.
KeyAction altgr_key(const AltGrEvent& event, engine::Wijesekera& engine, bool& active);

}  // namespace tavrin
