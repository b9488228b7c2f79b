// A simulated desktop around one interpreter: the keyboard hook in front
// of it and the focused application behind it. Both the unit tests and
// `tavrin-convert keys` type into it.
//
// The application's caret always stays at the end of its text. A user's
// key that the interpreter passes types what it would type (a one-character
// name itself; space, enter and tab their white space; backspace erases the
// last character; any other key nothing), and nothing at all while Ctrl,
// Alt or Windows is held. What the program sends carries its mark, as with
// the real sender, so the hook lets it through to the text without the
// interpreter seeing it. The user's keys are answered one at a time, each
// after everything the previous one caused has arrived: the order the real
// hook keeps by holding keys while our input is on its way. The
// Wijesekera injection worker sends what a key queued once the key has
// been answered.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tavrin/chooser.h"
#include "tavrin/interceptor.h"
#include "tavrin/ui_queue.h"

namespace tavrin::testing {

// Bytes of the UTF-8 sequence starting at `i`; a malformed byte stands alone,
// so any input can be walked character by character.
std::size_t char_length(std::string_view s, std::size_t i);

class FakeDocument : private GuardProbe {
 public:
  explicit FakeDocument(Interceptor& interceptor) : interceptor_(interceptor) {}
  FakeDocument(const FakeDocument&) = delete;
  FakeDocument& operator=(const FakeDocument&) = delete;

  // One key event from the user: the held keys are tracked, the event gets
  // them and this document's guard answers, the interpreter decides and the
  // decision is carried out. Returns the decision.
  KeyAction user_key(KeyEvent event);
  // A key press: down, then up. Returns the key-down's decision.
  KeyAction press(const std::string& name, int scan_code = 0);
  // A script of key presses: characters type themselves (a blank is
  // Space); {name} or {name@scancode} is a named key; {+k} and {-k} hold and
  // release k.
  void type(std::string_view script);

  // What the program sends, carried out: a focused send lands here only
  // while this window has the focus, a send to the document always.
  void send(const Sends& sends, SendTarget target = SendTarget::focused);
  // The chooser's send sink, bound to this document.
  std::function<void(const Sends&, SendTarget)> sender();

  // While another window has the keyboard focus, the user's keys still go
  // through the hook but type nothing here.
  void set_focused(bool focused) { focused_ = focused; }
  // What a passed key of this name types from now on, instead of the usual
  // text (the `text` subcommand keeps "\r\n" or a form feed as it was).
  void type_as(std::string name, std::string typed);

  // "ctrl", "alt", "windows", "shift" (either key of the pair) or "right
  // alt": true while the user holds it down.
  bool held(std::string_view key) const;
  Held held_now() const;
  // Whether the key of this name is down now (a key-down of it repeats).
  bool is_down(std::string_view name) const { return held_.find(name) != held_.end(); }

  // The guards that hold for this window, and every question asked of
  // them so far, in order.
  std::set<Guard> guarded;
  std::vector<Guard> asked;

  // The main loop's queue: the chooser requests the keys asked for.
  UiQueue& queue() { return queue_; }
  // What the keys reported, in order.
  std::vector<SettledWord> settled;
  std::vector<std::string> notes;
  std::vector<Command> commands;
  bool up_passed = true;  // every key-up so far passed

  // Text typed as Unicode events: the hook never sees it.
  void type_text(std::string_view text) { text_.append(text); }
  const std::string& text() const { return text_; }
  Interceptor& interceptor() { return interceptor_; }

 private:
  bool holds(Guard guard) override;
  void carry_out(const KeyAction& action);
  void run_worker();
  void apply(const std::string& name);
  void erase_one();
  void track_held(const KeyEvent& event);
  void named(const std::string& token);

  Interceptor& interceptor_;
  UiQueue queue_;
  std::map<std::string, std::string> typed_as_;
  std::set<std::string, std::less<>> held_;  // names of the keys down now
  std::deque<Sends> worker_;
  std::string text_;
  bool focused_ = true;
};

// Both forms on failure: Sinhala signs are invisible in most terminals.
std::string shown(const std::string& s);

}  // namespace tavrin::testing
