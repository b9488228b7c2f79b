// What the interpreter is told about one key event, and what it answers.
//
// The interpreter decides; it never acts. A key event carries what the
// decision needs (its name, the modifiers held, the guards' answers) and
// the answer says what to do: let the key pass, or swallow it and send
// something instead, or open the chooser, or run a command. The platform
// layer and the test documents only carry answers out.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The modifier keys held down as the event arrived ("either key of the
// pair" for the first four).
struct Held {
  bool shift = false, ctrl = false, alt = false, windows = false;
  bool right_alt = false;  // AltGr on the layouts that have it
  bool chord() const { return ctrl || alt || windows; }
};

// The questions the interpreter asks about the window in front before it
// touches what the user typed there.
enum class Guard : std::uint8_t {
  sensitive_window,     // its title marks a login or password window
  address_bar,          // a browser's address bar has the focus
  disabled_app,         // the user switched Tavrin off for its program
  password_field,       // the focused control hides what is typed
  elevated_foreground,  // its program runs with higher rights than ours
};

// Where the answers come from: the platform's look at the window in front.
class GuardProbe {
 public:
  virtual bool holds(Guard guard) = 0;

 protected:
  ~GuardProbe() = default;
};

// The guards' answers for one key event. Each is asked at most once, and
// only when the decision gets to it: reading a window's title sends a
// message to the program that owns it, which a letter in the middle of a
// word never needs to wait for.
class GuardAnswers {
 public:
  GuardAnswers() = default;  // nothing is guarded
  explicit GuardAnswers(GuardProbe* probe) : probe_(probe) {}
  // Answers known in advance (tests): the listed guards hold, no other.
  static GuardAnswers fixed(std::initializer_list<Guard> holding);

  bool operator()(Guard guard) const {
    const auto b = static_cast<std::uint8_t>(1u << static_cast<unsigned>(guard));
    if ((asked_ & b) == 0)
      ask(guard, b);
    return (answers_ & b) != 0;
  }

 private:
  void ask(Guard guard, std::uint8_t bit) const;

  GuardProbe* probe_ = nullptr;
  mutable std::uint8_t asked_ = 0;
  mutable std::uint8_t answers_ = 0;
};

// One key event as the hook reports it. `name` follows the key-name
// vocabulary (key_names.h): a name of one character is the character the
// foreground window's layout gives the key; empty means the key has none.
struct KeyEvent {
  bool is_down = true;
  std::string name;
  int scan_code = 0;
  bool injected = false;  // sent by another program, not typed (LLKHF_INJECTED)
  Held held;
  GuardAnswers guards;
};

inline KeyEvent key_down(std::string name, int scan_code = 0) {
  KeyEvent event;
  event.name = std::move(name);
  event.scan_code = scan_code;
  return event;
}
inline KeyEvent key_up(std::string name, int scan_code = 0) {
  KeyEvent event = key_down(std::move(name), scan_code);
  event.is_down = false;
  return event;
}

// One step of what is sent to the focused application, in order.
struct Send {
  enum class Kind : std::uint8_t { erase, text, key };
  Kind kind = Kind::text;
  int count = 0;     // erase: characters before the caret
  std::string text;  // text: typed as Unicode; key: a key name ("space", "enter")
};
using Sends = std::vector<Send>;

// The key that ended a word, given back after it was swallowed: Space and
// Enter as their keys (an application may act on the key itself), a
// punctuation mark as text, Tab as nothing (the word ends, the focus stays).
Sends trigger_sends(std::string_view trigger);
// The typed word erased, its replacement typed, the trigger given back.
Sends replacement_sends(std::string_view typed, std::string_view replacement,
                        std::string_view trigger);

// A word with two or more map entries, waiting for the main loop.
struct ChooserRequest {
  std::string word;                      // as typed, trigger excluded
  std::vector<std::string> map_entries;  // two or more, none empty
  std::string trigger_char;              // "space", "enter", "tab" or a punctuation mark
};

// A word settled at this key, for the console's word line.
struct SettledWord {
  std::string word;
  std::string converted;
  bool transliterated = false;  // false: kept as typed
};

// What a key does besides passing or being swallowed.
enum class Command : std::uint8_t {
  none,
  mode_changed,       // F8 cycled the input mode
  priority_changed,   // F9 flipped the priority
  convert_selection,  // Win+Shift+F9 with the FM switch on
};

struct KeyAction {
  // Written out so that `return {}` builds the members one by one: a
  // value-initialised object would first be cleared whole, which on the
  // path of every letter costs more than the decision itself.
  KeyAction() noexcept {}

  enum class Kind : std::uint8_t {
    pass,        // the key goes on to the application
    swallow,     // the key stops here and nothing is sent
    replace,     // swallowed; `sends` rewrite the word, input blocked meanwhile
    chooser,     // swallowed; `chooser` goes to the main loop, the latch is set
    wijesekera,  // swallowed; `sends` go to the Wijesekera injection worker
  };
  Kind kind = Kind::pass;
  Sends sends;
  std::optional<ChooserRequest> chooser;
  Command command = Command::none;
  std::optional<SettledWord> settled;
  std::string note;  // a console line, when the decision has one to say

  bool passes() const { return kind == Kind::pass; }
};

}  // namespace tavrin
