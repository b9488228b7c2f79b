// The context guards' questions to the system: the foreground window's
// title, the executable of the process that owns it, whether its focused
// control is a password box, and whether that process runs with higher
// rights than ours. All but the last are asked afresh on every call.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::win32 {

// UTF-8 title of the foreground window; empty when there is none.
std::string foreground_title() noexcept;
// Lower-cased file name of the foreground window's executable; empty when
// there is no foreground window or its process cannot be opened.
std::string foreground_exe() noexcept;
// True when the foreground window's title marks a login or password window.
bool is_sensitive_window() noexcept;

// A control of this window class with this style hides what is typed: an
// Edit or a RichEdit (any version) with ES_PASSWORD.
bool is_password_control(std::wstring_view class_name, unsigned long style) noexcept;
// True when the control with the keyboard focus in the foreground window's
// thread is a password box. Browsers and other programs that draw their
// own controls are seen only through UI Automation (UiaPoller).
bool focused_is_password_control() noexcept;

// True when the foreground window's process has a higher integrity level
// than ours, or its process or token may not even be queried (which, for
// a process of the same user, means the same). The system drops our input
// to such a window (UIPI). The answer is kept per window and process, so a
// call for every key costs little.
bool is_elevated_foreground() noexcept;

// Caps Lock as the hook has seen it: read once from the system, then
// turned over by every press the hook reports (note_caps_lock_press).
// GetKeyState on the hook thread changes only as that thread reads key
// messages, which it never does.
bool caps_lock_toggled() noexcept;
void note_caps_lock_press() noexcept;

}  // namespace tavrin::win32
