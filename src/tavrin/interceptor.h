// The keystroke interpreter: for every key event it decides whether the
// key passes and what is sent instead, and returns that decision as a
// KeyAction; the platform layer and the test documents carry it out.
//
// Threads: on_key and every mode change run on the keyboard hook's thread
// (the tray and the settings post their changes there), so the word
// buffer and the modes need no lock. Four things cross threads: the
// published modes, the chooser latch (cleared by the main loop), the
// notice that the chooser's word stayed as typed (from the main loop too)
// and the AltGr flag (kept by the AltGr hook's own thread).
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "tavrin/key_action.h"
#include "tavrin/modes.h"
#include "tavrin/wijesekera_mode.h"
#include "tavrin/word_mode.h"

namespace tavrin::engine {
class Dictionary;
class Wijesekera;
}  // namespace tavrin::engine

namespace tavrin {

class Interceptor {
 public:
  // Both engines must outlive the interpreter.
  Interceptor(const engine::Dictionary& dictionary, engine::Wijesekera& wijesekera);
  Interceptor(const Interceptor&) = delete;
  Interceptor& operator=(const Interceptor&) = delete;

  // The key handler. A failure inside is turned into a passing key with a
  // note: a key is never lost to our own fault.
  KeyAction on_key(const KeyEvent& event) noexcept;

  // The AltGr hook's decision for one event (on that hook's thread).
  KeyAction on_altgr_event(const AltGrEvent& event) noexcept;
  // Whether the AltGr hook acts at all: Wijesekera mode and no chooser open.
  bool altgr_layer_acts() const;
  bool altgr_active() const { return altgr_active_.load(); }

  // Mode changes from the tray or the settings; each empties the buffer as
  // F8 does. The caller reports the change.
  void cycle_input_mode();
  void toggle_mode();
  void toggle_enabled();
  bool toggle_fm_converter();
  ModeState modes() const { return modes_.state(); }

  // The chooser latch: set when a key returns a chooser request, cleared by
  // the main loop once the request is settled. While it is set every key
  // passes untouched.
  void set_ui_active(bool active) { ui_active_.store(active); }
  bool ui_active() const { return ui_active_.load(); }
  // From the main loop, before it clears the latch: the chooser's word
  // stayed as typed (cancelled, or no window to show it). The word mode
  // counted that word as Sinhala when it asked; the first key decided after
  // the latch clears takes that back, so the next word of both languages
  // stays English, as after any word kept as typed.
  void chooser_word_kept() { chooser_kept_.store(true); }

  const std::string& word() const { return words_.word(); }
  void clear_buffer() { words_.clear(); }
  // What the hook's stop does: the buffer emptied, the latch cleared.
  void reset_for_stop();

 private:
  KeyAction decide(const KeyEvent& event);
  static bool is_hot_key(std::string_view name);
  KeyAction run_hot_key(const KeyEvent& event);
  KeyAction elevated_key();
  void forget_typed();

  // Before the word mode, which sets it when a word asks for the chooser.
  std::atomic<bool> ui_active_{false};
  // Stored before the latch is cleared and read only once the latch is seen
  // clear, so a key that sees the latch cleared also sees this.
  std::atomic<bool> chooser_kept_{false};
  std::atomic<bool> altgr_active_{false};
  WordMode words_;
  engine::Wijesekera& wijesekera_;
  Modes modes_;
  bool elevated_ = false;  // the last key-down found an elevated window in front
};

}  // namespace tavrin
