// Sending keys and typing text with SendInput. Text is typed as
// KEYEVENTF_UNICODE events, which reach the focused control whatever the
// keyboard layout; they come back through a low-level hook as VK_PACKET and
// the hook passes them without naming them.
#pragma once

#include <windows.h>

#include <string_view>
#include <vector>

#include "tavrin/input_gate.h"
#include "tavrin/key_action.h"

namespace tavrin::win32 {

inline constexpr WORD kBackspaceScanCode = 14;

// The virtual key of a key name ("backspace", "space", "enter", "tab",
// "escape", "ctrl", "shift", "alt", "windows", "delete", "f1".."f12", a
// single letter or digit); 0 for a name this sender does not know.
WORD vk_from_name(std::string_view name);

void append_key(std::vector<INPUT>& inputs, WORD vk, bool down);
void append_backspaces(std::vector<INPUT>& inputs, int count);
// A key-down and a key-up Unicode event for each UTF-16 code unit.
void append_unicode(std::vector<INPUT>& inputs, std::wstring_view units);
void append_text(std::vector<INPUT>& inputs, std::string_view utf8);
// "ctrl+c": every key pressed in order, then released in reverse order.
// False (and nothing appended) when a name is unknown.
bool append_combination(std::vector<INPUT>& inputs, std::string_view combination);

// The events of a list of sends, in order: an erase as that many
// Backspaces, text as Unicode events, a key ("space", "enter") as its press
// and release. A key this sender has no virtual key for adds nothing.
void append_sends(std::vector<INPUT>& inputs, const Sends& sends);
// Keyboard events append_sends makes of a list (what the gate must see come back).
int event_count(const Sends& sends);

// Every keyboard event we send carries OWN_INPUT_MARK and is counted by
// the gate given here (none: only marked), so that the hook lets the echo
// through and holds the user's keys until it is back.
void set_input_gate(InputGate* gate) noexcept;
InputGate* input_gate() noexcept;
// Keyboard events in a list (what the gate must see come back).
int keyboard_event_count(const std::vector<INPUT>& inputs) noexcept;

// One SendInput call for the whole list, marked and counted; the number of
// events inserted. `counted` says the gate was told of them already (when
// the decision to send was made, before a worker got to it).
UINT send_inputs(const std::vector<INPUT>& inputs, bool counted = false) noexcept;
// Without our mark, as another program's input (a test's stand-in for the user).
UINT send_unmarked(const std::vector<INPUT>& inputs) noexcept;
// A held key of the user's, sent again with REPLAY_MARK.
bool send_replay(const RawKey& key) noexcept;

// The whole list in one SendInput call, marked and counted like
// send_inputs; nothing is sent for an empty list.
UINT send_all(const Sends& sends, bool counted = false) noexcept;
// The same between a block and an unblock of user input, so that no key
// of the user's lands among ours on a system that honours the block.
UINT send_blocked(const Sends& sends, bool counted = false) noexcept;

bool send_keys(std::string_view combination) noexcept;
void type_text(std::string_view utf8) noexcept;

// BlockInput; refusals and errors are ignored (Wine always refuses).
void block_input(bool block) noexcept;

}  // namespace tavrin::win32
