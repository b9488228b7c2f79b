// A simulated desktop for the typing subcommands: the keyboard hook in front
// of the interpreter, and the focused application behind it.
//
// The application's caret always stays at the end of its text. A user's key
// that the interpreter passes types what it would type (a one-character name
// itself; space, enter and tab their white space; backspace erases the last
// character; every other key nothing), and nothing at all while Ctrl, Alt or
// Windows is held down. What the program sends carries its mark, as with
// the real sender, and the hook lets it through to the text without the
// interpreter seeing it. The user's keys are answered one at a time, each
// after everything the previous one caused has arrived: the order the real
// hook keeps by holding keys while our input is on its way. The Wijesekera injection worker is
// simulated too: what the key path queues is sent after the user's key event has been answered.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "tavrin/chooser.h"
#include "tavrin/interceptor.h"

namespace tavrin::convert {

// Bytes of the UTF-8 sequence starting at `i`; a malformed byte stands alone,
// so any input can be walked character by character.
std::size_t char_length(std::string_view s, std::size_t i);

class SimApp {
 public:
  using PressHandler = std::function<void()>;

  // The interpreter whose key handler the hook calls. Build the interpreter
  // with keyboard_services() first, then connect it.
  void connect(Interceptor& interceptor);
  // Runs on every key-down of that name before the interpreter sees it, as
  // the hook runs its hot-key handlers.
  void add_press_handler(std::string name, PressHandler handler);

  // One key event from the user: press handlers, the interpreter, then the
  // text when the event is a key-down that passed; afterwards the Wijesekera
  // worker sends what was queued. Returns whether the event passed.
  bool user_key(const KeyEvent& event);

  // While another window has the keyboard focus, the user's keys still go
  // through the hook but type nothing here; what the program sends still
  // lands here.
  void set_focused(bool focused) { focused_ = focused; }

  // What a passed key of this name types from now on, instead of the usual
  // text (the `text` subcommand keeps "\r\n" or a form feed as it was).
  void type_as(std::string name, std::string typed);

  // The key-state query: "ctrl", "alt", "windows", "shift" (either key of
  // the pair) or "right alt", true while the user holds it down.
  bool held(std::string_view key) const;
  // Whether the key of this name is down now (a key-down of it repeats).
  bool is_down(std::string_view name) const { return held_.find(name) != held_.end(); }

  // Inject, the key-state query and the Wijesekera queue for the
  // interpreter; the caller adds the rest (guards answer false when unset).
  KeyboardServices keyboard_services();
  // Inject, the key sender, typing and the latch for the chooser.
  void attach(ChooserServices& services);

  // Text typed as Unicode events: the hook never sees it.
  void type_text(std::string_view text) { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  // Erase as many characters as `original` has, type `converted`, then the
  // trigger: a space or line break as its key, nothing for Tab, a
  // punctuation mark as text.
  void inject(const std::string& original, const std::string& converted,
              const std::string& trigger);
  // A key the program sends: through the hook, then into the text.
  void send_key(const std::string& name);
  void run_worker();
  void apply(const std::string& name);
  void erase_one();
  void track_held(const KeyEvent& event);
  bool chord_held() const;

  Interceptor* interceptor_ = nullptr;
  std::multimap<std::string, PressHandler> press_handlers_;
  std::map<std::string, std::string> typed_as_;
  std::set<std::string, std::less<>> held_;  // names of the keys down now
  std::deque<std::pair<std::string, int>> wj_queue_;
  std::string text_;
  bool focused_ = true;
};

}  // namespace tavrin::convert
