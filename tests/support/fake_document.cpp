#include "fake_document.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace tavrin::testing {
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

std::string shown(const std::string& s) {
  return "\"" + s + "\" [" + text::hex_code_points(s) + "]";
}

KeyAction FakeDocument::user_key(KeyEvent event) {
  track_held(event);
  event.held = held_now();
  event.guards = GuardAnswers(this);
  KeyAction action = interceptor_.on_key(event);
  carry_out(action);
  if (!event.is_down && !action.passes())
    up_passed = false;
  if (action.passes() && event.is_down && focused_ && !event.held.chord())
    apply(event.name);
  run_worker();
  return action;
}

KeyAction FakeDocument::press(const std::string& name, int scan_code) {
  KeyAction down = user_key(key_down(name, scan_code));
  user_key(key_up(name, scan_code));
  return down;
}

void FakeDocument::type(std::string_view script) {
  for (std::size_t i = 0; i < script.size();) {
    if (script[i] == '{') {
      const std::size_t end = script.find('}', i + 1);
      named(std::string(script.substr(i + 1, end - i - 1)));
      i = end + 1;
    } else if (script[i] == ' ') {
      press("space");
      ++i;
    } else {
      const std::size_t n = char_length(script, i);
      press(std::string(script.substr(i, n)));
      i += n;
    }
  }
}

void FakeDocument::named(const std::string& token) {
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    KeyEvent event = token[0] == '+' ? key_down(token.substr(1)) : key_up(token.substr(1));
    user_key(std::move(event));
    return;
  }
  const std::size_t at = token.find('@');
  if (at == std::string::npos)
    press(token);
  else
    press(token.substr(0, at), std::stoi(token.substr(at + 1)));
}

// Our own input carries our mark: the hook lets it through untouched, and
// it lands here wherever the focus is (the chooser's sends come after its
// window has closed).
void FakeDocument::send(const Sends& sends, SendTarget /*target*/) {
  for (const Send& s : sends) {
    switch (s.kind) {
      case Send::Kind::erase:
        for (int i = 0; i < s.count; ++i) apply("backspace");
        break;
      case Send::Kind::text:
        type_text(s.text);
        break;
      case Send::Kind::key:
        apply(s.text);
        break;
    }
  }
}

std::function<void(const Sends&, SendTarget)> FakeDocument::sender() {
  return [this](const Sends& sends, SendTarget target) { send(sends, target); };
}

void FakeDocument::type_as(std::string name, std::string typed) {
  typed_as_[std::move(name)] = std::move(typed);
}

bool FakeDocument::held(std::string_view key) const {
  for (const KeyPair& pair : kPairs) {
    if (pair.query != key)
      continue;
    return std::any_of(pair.names.begin(), pair.names.end(), [this](std::string_view n) {
      return !n.empty() && held_.find(n) != held_.end();
    });
  }
  return false;
}

Held FakeDocument::held_now() const {
  Held h;
  h.shift = held("shift");
  h.ctrl = held("ctrl");
  h.alt = held("alt");
  h.windows = held("windows");
  h.right_alt = held("right alt");
  return h;
}

bool FakeDocument::holds(Guard guard) {
  asked.push_back(guard);
  return guarded.count(guard) > 0;
}

void FakeDocument::carry_out(const KeyAction& action) {
  if (!action.note.empty())
    notes.push_back(action.note);
  if (action.settled)
    settled.push_back(*action.settled);
  if (action.command != Command::none)
    commands.push_back(action.command);
  switch (action.kind) {
    case KeyAction::Kind::replace:
      send(action.sends);
      break;
    case KeyAction::Kind::chooser:
      queue_.push(*action.chooser);
      break;
    case KeyAction::Kind::wijesekera:
      worker_.push_back(action.sends);
      break;
    case KeyAction::Kind::pass:
    case KeyAction::Kind::swallow:
      break;
  }
}

// The Wijesekera worker: what the key queued, once the key is answered.
void FakeDocument::run_worker() {
  while (!worker_.empty()) {
    const Sends sends = std::move(worker_.front());
    worker_.pop_front();
    send(sends);
  }
}

void FakeDocument::apply(const std::string& name) {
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

void FakeDocument::erase_one() {
  if (text_.empty())
    return;
  std::size_t i = text_.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
  text_.erase(i);
}

void FakeDocument::track_held(const KeyEvent& event) {
  if (event.name.empty())
    return;
  if (event.is_down)
    held_.insert(event.name);
  else
    held_.erase(event.name);
}

}  // namespace tavrin::testing
