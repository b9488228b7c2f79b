#include "tavrin/wijesekera_mode.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/wijesekera.h"
#include "tavrin/key_vocabulary.h"
#include "tavrin/word_mode.h"

namespace tavrin {

namespace {

constexpr std::array<std::string_view, 31> kPassThrough{
    "f1",    "f2",    "f3",      "f4",        "f5",       "f6",          "f7",          "f8",
    "f9",    "f10",   "f11",     "f12",       "up",       "down",        "left",        "right",
    "home",  "end",   "page up", "page down", "insert",   "delete",      "backspace",   "tab",
    "enter", "space", "escape",  "pause",     "num lock", "scroll lock", "print screen"};

struct AltGrChar {
  unsigned scan_code;
  std::string_view text;
};
// The AltGr layer by scan code, so it does not depend on the active layout.
constexpr std::array<AltGrChar, 10> kAltGrChars{{{30, "\u0df3"},
                                                 {32, "\u0df2"},
                                                 {24, "\u0db3"},
                                                 {40, "\u0df4"},
                                                 {46, "\u0da6"},
                                                 {47, "\u0dac"},
                                                 {37, "\u0d9e"},
                                                 {45, "\u0d83"},
                                                 {51, "\u0d8f"},
                                                 {52, "\u0d9f"}}};
constexpr unsigned kVkLeftControl = 0xA2;
constexpr unsigned kVkRightMenu = 0xA5;

KeyAction swallowed() {
  KeyAction action;
  action.kind = KeyAction::Kind::swallow;
  return action;
}

}  // namespace

KeyAction wijesekera_key(const KeyEvent& event, engine::Wijesekera& engine, bool altgr_active) {
  const std::string& name = event.name;
  if (is_modifier_key(name))
    return {};  // a held placeholder survives Shift
  if (is_one_of(kPassThrough, name)) {
    // The worker's own backspaces never get here (the hook lets our input
    // through before the interpreter): this one is the user's.
    engine.clear_buffer();
    return {};
  }
  if (is_sinhala_char_name(name)) {
    // The key types its own letter, so the engine's last output is no longer
    // right before the caret: a rewrite would erase the wrong character.
    engine.clear_buffer();
    return {};
  }
  if (altgr_active || event.held.right_alt)
    return {};  // the AltGr hook owns these keys
  if (event.held.chord() || word_guarded(event.guards)) {
    engine.clear_buffer();
    return {};
  }
  std::optional<engine::KeyAnswer> answer = engine.process_key(name);
  if (!answer)
    return {};
  KeyAction action;
  action.kind = KeyAction::Kind::wijesekera;
  const int erase = std::max(answer->count - 1, 0);
  if (erase > 0)
    action.sends.push_back(Send{Send::Kind::erase, erase, {}});
  action.sends.push_back(Send{Send::Kind::text, 0, std::move(answer->output)});
  return action;
}

KeyAction altgr_key(const AltGrEvent& event, engine::Wijesekera& engine, bool& active) {
  if (event.injected)
    return {};
  if (event.guards(Guard::elevated_foreground)) {
    active = false;  // its characters could not reach that window
    return {};
  }
  // The left Ctrl that Windows sends with AltGr on some layouts.
  if (event.vk == kVkLeftControl && event.extended)
    return swallowed();
  if (event.vk == kVkRightMenu) {
    active = event.is_down;
    return swallowed();
  }
  if (!active || !event.is_down)
    return {};
  for (const AltGrChar& entry : kAltGrChars) {
    if (entry.scan_code != event.scan_code)
      continue;
    engine.clear_buffer();
    KeyAction action;
    action.kind = KeyAction::Kind::wijesekera;
    action.sends.push_back(Send{Send::Kind::text, 0, std::string(entry.text)});
    return action;
  }
  return swallowed();  // unmapped keys and Backspace type nothing
}

}  // namespace tavrin
