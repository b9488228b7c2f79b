/*
 * Plays keyboard, hook and focused text field, so that typing can be run without a real desktop.
 * user_key takes one event through the press handlers and the interpreter and, if it passes, into
 * text_. What the interpreter or the chooser sends back arrives through the callbacks handed out
 * by keyboard_services and attach, and goes to text_ without meeting the interpreter again.
 * Wijesekera jobs wait in wj_queue_ until the end of user_key.
 */
#include "convert/sim_app.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace tavrin::convert {
namespace {

struct KeyPair {
  std::string_view query;
  std::array<std::string_view, 4> names;  // empty slots unused
};

// Which key names the key-state query counts for each of its questions.
constexpr std::array<KeyPair, 5> kPairs{{
    {"ctrl", {"ctrl", "left ctrl", "right ctrl", ""}},
    {"alt", {"alt", "left alt", "right alt", "alt gr"}},
    {"windows", {"windows", "left windows", "right windows", ""}},
    {"shift", {"shift", "left shift", "right shift", ""}},
    {"right alt", {"right alt", "alt gr", "", ""}},
}};

}  // namespace

// Needs i < s.size(). The lead byte gives the length and the following bytes must confirm it: E0
// B6 BD gives 3, but E0 B6 at the end of the text gives 1.
std::size_t char_length(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t n = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 1;
  if (i + n > s.size())
    return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
      return 1;
  return n;
}

void SimApp::connect(Interceptor& interceptor) {
  interceptor_ = &interceptor;
}

void SimApp::add_press_handler(std::string name, PressHandler handler) {
  press_handlers_.emplace(std::move(name), std::move(handler));
}

bool SimApp::user_key(const KeyEvent& event) {
  // Held keys are updated first, so a handler or interpreter that asks key_held already sees this
  // event.
  track_held(event);
  if (event.is_down) {
    const auto [first, last] = press_handlers_.equal_range(event.name);
    for (auto it = first; it != last; ++it) it->second();
  }
  const bool passed = interceptor_ == nullptr || interceptor_->on_key(event);
  if (passed && event.is_down && focused_ && !chord_held())
    apply(event.name);
  // Runs after apply, so queued backspaces can also erase the character this key just typed.
  run_worker();
  return passed;
}

void SimApp::type_as(std::string name, std::string typed) {
  typed_as_[std::move(name)] = std::move(typed);
}

bool SimApp::held(std::string_view key) const {
  // "alt gr" stands under both alt and right alt, so holding it answers yes to both questions.
  for (const KeyPair& pair : kPairs) {
    if (pair.query != key)
      continue;
    return std::any_of(pair.names.begin(), pair.names.end(), [this](std::string_view n) {
      return !n.empty() && held_.find(n) != held_.end();
    });
  }
  return false;
}

KeyboardServices SimApp::keyboard_services() {
  KeyboardServices s;
  // The callbacks capture this, so the SimApp must stay in place for as long as the services are
  // used.
  s.inject = [this](const std::string& o, const std::string& c, const std::string& t) {
    inject(o, c, t);
  };
  s.key_held = [this](std::string_view key) { return held(key); };
  s.wijesekera_enqueue = [this](std::string text, int backspaces) {
    wj_queue_.emplace_back(std::move(text), backspaces);
  };
  return s;
}

void SimApp::attach(ChooserServices& services) {
  services.inject = [this](const std::string& o, const std::string& c, const std::string& t) {
    inject(o, c, t);
  };
  services.send_key = [this](std::string_view key) { send_key(std::string(key)); };
  services.type_text = [this](std::string_view t) { type_text(t); };
  // interceptor_ is read when the callback runs, so attach may come before connect.
  services.set_ui_active = [this](bool active) {
    if (interceptor_ != nullptr)
      interceptor_->set_ui_active(active);
  };
}

void SimApp::inject(const std::string& original, const std::string& converted,
                    const std::string& trigger) {
  const std::size_t n = text::length(original);
  for (std::size_t i = 0; i < n; ++i) send_key("backspace");
  type_text(converted);
  if (trigger == "space" || trigger == "enter")
    send_key(trigger);
  else if (trigger != "tab")
    type_text(trigger);
}

// Our own keys carry our mark: the hook lets them through to the
// application without the interpreter seeing them.
void SimApp::send_key(const std::string& name) {
  apply(name);
}

// The Wijesekera worker: the backspaces, then the text.
void SimApp::run_worker() {
  while (!wj_queue_.empty()) {
    auto [text, backspaces] = std::move(wj_queue_.front());
    wj_queue_.pop_front();
    for (int i = 0; i < backspaces; ++i) send_key("backspace");
    type_text(text);
  }
}

void SimApp::apply(const std::string& name) {
  // Replacements come first, for the program's keys as well as the user's: after type_as for
  // enter, the line break sent by inject types that text too.
  if (const auto it = typed_as_.find(name); it != typed_as_.end()) {
    type_text(it->second);
    return;
  }
  if (name == "space")
    type_text(" ");
  else if (name == "enter")
    type_text("\n");
  else if (name == "tab")
    type_text("\t");
  else if (name == "backspace")
    erase_one();
  else if (!name.empty() && char_length(name, 0) == name.size())
    type_text(name);
}

void SimApp::erase_one() {
  if (text_.empty())
    return;
  // Steps back over continuation bytes to the lead byte: for an a followed by a three-byte letter,
  // i goes from 3 to 1 and the a remains.
  std::size_t i = text_.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
  text_.erase(i);
}

void SimApp::track_held(const KeyEvent& event) {
  if (event.name.empty())
    return;
  if (event.is_down)
    held_.insert(event.name);
  else
    held_.erase(event.name);
}

bool SimApp::chord_held() const {
  return held("ctrl") || held("alt") || held("windows");
}

}  // namespace tavrin::convert
