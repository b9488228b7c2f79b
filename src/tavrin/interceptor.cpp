#include "tavrin/interceptor.h"

#include <exception>

#include "engine/wijesekera.h"

namespace tavrin {

Interceptor::Interceptor(const engine::Dictionary& dictionary, engine::Wijesekera& wijesekera)
    : words_(dictionary, ui_active_), wijesekera_(wijesekera) {}

namespace {

// A key is never lost to our own fault: it passes, and the console says why.
KeyAction failed(std::string_view why) {
  KeyAction pass;
  pass.note = "[Interceptor] Warning: key handling failed \u2014 ";
  pass.note.append(why);
  return pass;
}

}  // namespace

KeyAction Interceptor::on_key(const KeyEvent& event) noexcept {
  try {
    return decide(event);
  } catch (const std::exception& e) {
    return failed(e.what());
  } catch (...) {
    return failed("unknown error");
  }
}

KeyAction Interceptor::decide(const KeyEvent& event) {
  if (!event.is_down)
    return {};
  // The hot keys act whatever the mode, the latch or the window in front.
  if (is_hot_key(event.name))
    return run_hot_key(event);
  if (ui_active_.load())
    return {};
  // Cheap on every key: the exchange runs only after a chooser ended without a pick.
  if (chooser_kept_.load(std::memory_order_relaxed) && chooser_kept_.exchange(false))
    words_.forget_sentence();
  if (event.guards(Guard::elevated_foreground))
    return elevated_key();
  elevated_ = false;
  const ModeState& modes = modes_.current();
  switch (modes.input) {
    case InputMode::wijesekera:
      return wijesekera_key(event, wijesekera_, altgr_active_.load());
    case InputMode::paused:
      return {};
    case InputMode::hybrid:
    case InputMode::singlish_always:
      break;
  }
  return words_.on_key(event, modes);
}

bool Interceptor::is_hot_key(std::string_view name) {
  return name.size() == 2 && name[0] == 'f' && (name[1] == '8' || name[1] == '9');
}

// F8 cycles the modes; F9 flips the priority, or with Windows and Shift
// held converts the selected text when the FM switch is on. The key itself
// still passes, and what was typed before it is no longer a word.
KeyAction Interceptor::run_hot_key(const KeyEvent& event) {
  KeyAction action;
  if (event.name == "f8") {
    cycle_input_mode();
    action.command = Command::mode_changed;
  } else if (event.held.windows && event.held.shift) {
    if (modes_.current().fm_converter)
      action.command = Command::convert_selection;
    forget_typed();
  } else {
    modes_.toggle_mode();
    action.command = Command::priority_changed;
    forget_typed();
  }
  return action;
}

// Every key passes while a window with higher rights is in front; the
// first one says so.
KeyAction Interceptor::elevated_key() {
  KeyAction action;
  if (!elevated_) {
    elevated_ = true;
    // What was typed before the switch is not before the caret of this window.
    forget_typed();
    action.note =
        "[Interceptor] The window in front runs with higher rights; Tavrin stays silent there.";
  }
  return action;
}

void Interceptor::forget_typed() {
  words_.clear();
  wijesekera_.clear_buffer();
}

void Interceptor::cycle_input_mode() {
  modes_.cycle_input_mode();
  forget_typed();
}

void Interceptor::toggle_mode() {
  modes_.toggle_mode();
  // The letters typed so far stay a word; the priority the word before was
  // decided by is gone, and with it what that word says about the next one.
  words_.forget_sentence();
}

void Interceptor::toggle_enabled() {
  modes_.toggle_enabled();
  forget_typed();
}

bool Interceptor::toggle_fm_converter() {
  return modes_.toggle_fm_converter();
}

void Interceptor::reset_for_stop() {
  words_.clear();
  chooser_kept_.store(false);
  ui_active_.store(false);
}

bool Interceptor::altgr_layer_acts() const {
  return modes_.state().input == InputMode::wijesekera && !ui_active_.load();
}

KeyAction Interceptor::on_altgr_event(const AltGrEvent& event) noexcept {
  try {
    if (!altgr_layer_acts())
      return {};
    bool active = altgr_active_.load();
    KeyAction action = altgr_key(event, wijesekera_, active);
    altgr_active_.store(active);
    return action;
  } catch (...) {
    KeyAction pass;
    pass.note = "[Interceptor] Warning: AltGr handling failed";
    return pass;
  }
}

}  // namespace tavrin
