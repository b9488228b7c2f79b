/*
 * Turns key names, text and lists of sends into INPUT events and hands them to SendInput. The
 * append functions only add to a vector, so a caller can put a whole list together and send it in
 * one call. Most sending goes through send_inputs, which marks the events as ours and keeps the
 * input gate informed; send_unmarked and send_replay go round it, because their events count as
 * the user's. The gate pointer is the only shared state.
 */
#include "tavrin/win32/key_sender.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <utility>

#include "tavrin/win32/wide.h"

namespace tavrin::win32 {
namespace {

constexpr std::array<std::pair<std::string_view, WORD>, 22> kNamedKeys = {{
    {"backspace", VK_BACK},  {"space", VK_SPACE},        {"enter", VK_RETURN},
    {"tab", VK_TAB},         {"escape", VK_ESCAPE},      {"delete", VK_DELETE},
    {"ctrl", VK_CONTROL},    {"shift", VK_SHIFT},        {"alt", VK_MENU},
    {"windows", VK_LWIN},    {"home", VK_HOME},          {"end", VK_END},
    {"left", VK_LEFT},       {"right", VK_RIGHT},        {"up", VK_UP},
    {"down", VK_DOWN},       {"insert", VK_INSERT},      {"page up", VK_PRIOR},
    {"page down", VK_NEXT},  {"left ctrl", VK_LCONTROL}, {"left shift", VK_LSHIFT},
    {"right alt", VK_RMENU},
}};

// These keys share their scan codes with other keys, mostly on the numeric pad, and only the
// extended flag tells them apart: without it Left has the scan code of numpad 4, and right Alt
// that of left Alt.
bool is_extended(WORD vk) {
  switch (vk) {
    case VK_LWIN:
    case VK_RWIN:
    case VK_RMENU:
    case VK_RCONTROL:
    case VK_DELETE:
    case VK_INSERT:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
      return true;
    default:
      return false;
  }
}

INPUT keyboard_input(WORD vk, WORD scan, DWORD flags) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = scan;
  in.ki.dwFlags = flags;
  return in;
}

}  // namespace

// Tries the table, then a single letter or digit, then a function key. The table match is exact,
// so its names work only in lower case.
WORD vk_from_name(std::string_view name) {
  for (const auto& [key, vk] : kNamedKeys) {
    if (key == name)
      return vk;
  }
  if (name.size() == 1) {
    const char c = name[0];
    // The virtual key of a letter is its upper-case ASCII code, so both "c" and "C" give 0x43.
    if (c >= 'a' && c <= 'z')
      return static_cast<WORD>('A' + (c - 'a'));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      return static_cast<WORD>(c);
  }
  // A lone "f" was taken as a letter above. "f5" reads 5 and gives VK_F1 + 4, which is VK_F5;
  // "f13" is out of range and "fx" reads as 0, so both fall through to 0.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    const int n = std::atoi(std::string(name.substr(1)).c_str());
    if (n >= 1 && n <= 12)
      return static_cast<WORD>(VK_F1 + n - 1);
  }
  return 0;
}

void append_key(std::vector<INPUT>& inputs, WORD vk, bool down) {
  // Backspace takes the same constant as append_backspaces, so both build identical events; other
  // keys ask the current layout.
  const WORD scan =
      vk == VK_BACK ? kBackspaceScanCode : static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  DWORD flags = down ? 0 : KEYEVENTF_KEYUP;
  if (is_extended(vk))
    flags |= KEYEVENTF_EXTENDEDKEY;
  inputs.push_back(keyboard_input(vk, scan, flags));
}

void append_backspaces(std::vector<INPUT>& inputs, int count) {
  // A count of zero or less adds nothing.
  for (int i = 0; i < count; ++i) {
    inputs.push_back(keyboard_input(VK_BACK, kBackspaceScanCode, 0));
    inputs.push_back(keyboard_input(VK_BACK, kBackspaceScanCode, KEYEVENTF_KEYUP));
  }
}

void append_unicode(std::vector<INPUT>& inputs, std::wstring_view units) {
  for (wchar_t unit : units) {
    // With KEYEVENTF_UNICODE the virtual key must be 0 and the scan code field carries the UTF-16
    // unit. A character outside the basic plane is two units and so makes four events.
    const WORD code = static_cast<WORD>(unit);
    inputs.push_back(keyboard_input(0, code, KEYEVENTF_UNICODE));
    inputs.push_back(keyboard_input(0, code, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
  }
}

void append_text(std::vector<INPUT>& inputs, std::string_view utf8) {
  append_unicode(inputs, to_wide(utf8));
}

bool append_combination(std::vector<INPUT>& inputs, std::string_view combination) {
  std::vector<WORD> keys;
  size_t start = 0;
  // The test is <= so that an empty last name is looked up too. "ctrl+c" has size 6: the first
  // name ends at 4 and start becomes 5, the second ends at 6 and start becomes 7, which ends the
  // loop. "ctrl+" or an empty string looks up "", gets 0 and is refused.
  while (start <= combination.size()) {
    size_t plus = combination.find('+', start);
    if (plus == std::string_view::npos)
      plus = combination.size();
    const WORD vk = vk_from_name(combination.substr(start, plus - start));
    if (vk == 0)
      return false;
    // Names are collected first and events appended only after the loop, so an unknown name leaves
    // inputs as it was.
    keys.push_back(vk);
    start = plus + 1;
  }
  for (WORD vk : keys) append_key(inputs, vk, true);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) append_key(inputs, *it, false);
  return true;
}

void append_sends(std::vector<INPUT>& inputs, const Sends& sends) {
  for (const Send& send : sends) {
    switch (send.kind) {
      case Send::Kind::erase:
        append_backspaces(inputs, send.count);
        break;
      case Send::Kind::text:
        append_text(inputs, send.text);
        break;
      case Send::Kind::key:
        append_combination(inputs, send.text);
        break;
    }
  }
}

// Builds the real events and counts them, so the number cannot drift from what send_all sends.
// Erasing 3 and typing "ab" gives 6 + 4 = 10.
int event_count(const Sends& sends) {
  std::vector<INPUT> inputs;
  append_sends(inputs, sends);
  return keyboard_event_count(inputs);
}

namespace {
// Not owned: the gate must outlive every send that may load it. Atomic because the hook thread and
// the workers both send.
std::atomic<InputGate*> g_gate{nullptr};
}  // namespace

void set_input_gate(InputGate* gate) noexcept {
  g_gate.store(gate);
}
InputGate* input_gate() noexcept {
  return g_gate.load();
}

int keyboard_event_count(const std::vector<INPUT>& inputs) noexcept {
  int n = 0;
  for (const INPUT& in : inputs) n += in.type == INPUT_KEYBOARD ? 1 : 0;
  return n;
}

UINT send_inputs(const std::vector<INPUT>& inputs, bool counted) noexcept {
  if (inputs.empty())
    return 0;
  // Marked on a copy; the caller's list stays as it was.
  std::vector<INPUT> marked = inputs;
  for (INPUT& in : marked)
    if (in.type == INPUT_KEYBOARD)
      in.ki.dwExtraInfo = OWN_INPUT_MARK;
  InputGate* gate = g_gate.load();
  const int events = keyboard_event_count(marked);
  // The gate must know before SendInput runs, since the hook can see the first echo before that
  // call returns. With counted set it was told earlier, and telling it again would count the
  // events twice.
  if (gate && !counted)
    gate->expect(events, InputGate::Clock::now());
  const UINT inserted = SendInput(static_cast<UINT>(marked.size()), marked.data(), sizeof(INPUT));
  // Reported for counted sends as well. The two numbers differ when the system takes only part of
  // the input or none. They compare like with like because the append functions make keyboard
  // events only.
  if (gate)
    gate->sent(events, static_cast<int>(inserted), InputGate::Clock::now());
  return inserted;
}

UINT send_unmarked(const std::vector<INPUT>& inputs) noexcept {
  if (inputs.empty())
    return 0;
  // SendInput takes a non-const pointer but only reads the array.
  return SendInput(static_cast<UINT>(inputs.size()), const_cast<INPUT*>(inputs.data()),
                   sizeof(INPUT));
}

bool send_replay(const RawKey& key) noexcept {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  // A Unicode packet goes out again with virtual key 0 and its character in the scan code field,
  // as append_unicode builds it; an ordinary key needs its extended flag back.
  if (key.unicode) {
    in.ki.wScan = static_cast<WORD>(key.scan_code);
    in.ki.dwFlags = KEYEVENTF_UNICODE;
  } else {
    in.ki.wVk = static_cast<WORD>(key.vk);
    in.ki.wScan = static_cast<WORD>(key.scan_code);
    if (key.extended)
      in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  }
  if (!key.is_down)
    in.ki.dwFlags |= KEYEVENTF_KEYUP;
  // The hook reads this mark as a replay and not as our own typing, so name_event does not report
  // the key as injected.
  in.ki.dwExtraInfo = REPLAY_MARK;
  return SendInput(1, &in, sizeof(INPUT)) == 1;
}

UINT send_all(const Sends& sends, bool counted) noexcept {
  try {
    std::vector<INPUT> inputs;
    append_sends(inputs, sends);
    return send_inputs(inputs, counted);
  } catch (...) {
    // Only building the list allocates (and throws): nothing went out, and
    // only these sends are lost. When the gate was told of them already,
    // its echo limit frees the keys it holds for them. No log: the hook
    // thread and the workers call this.
    return 0;
  }
}

UINT send_blocked(const Sends& sends, bool counted) noexcept {
  try {
    std::vector<INPUT> inputs;
    append_sends(inputs, sends);
    // Nothing to send, so the user's input is not blocked at all.
    if (inputs.empty())
      return 0;
    block_input(true);
    const UINT inserted = send_inputs(inputs, counted);
    block_input(false);
    return inserted;
  } catch (...) {
    // Only building the list throws, and it is built before the block: user
    // input is never left blocked. As in send_all, only these sends are
    // lost, and the gate's echo limit frees what it holds for them.
    return 0;
  }
}

bool send_keys(std::string_view combination) noexcept {
  try {
    std::vector<INPUT> inputs;
    if (!append_combination(inputs, combination))
      return false;
    // True only when every event went in; a partial insertion counts as failure although some keys
    // were sent.
    return send_inputs(inputs) == inputs.size();
  } catch (...) {
    return false;  // reported to the caller as keys not sent
  }
}

void type_text(std::string_view utf8) noexcept {
  try {
    std::vector<INPUT> inputs;
    append_text(inputs, utf8);
    send_inputs(inputs);
  } catch (...) {
    // Only building the list can throw, before anything was sent: the
    // document is as it was.
  }
}

void block_input(bool block) noexcept {
  BlockInput(block ? TRUE : FALSE);
}

}  // namespace tavrin::win32
