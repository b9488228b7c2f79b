// The context guards' questions to the system: the foreground window's
// title and the executable of the process that owns it. Both are asked
// afresh on every call.
#pragma once

#include <string>

namespace tavrin::win32 {

// UTF-8 title of the foreground window; empty when there is none.
std::string foreground_title() noexcept;
// Lower-cased file name of the foreground window's executable; empty when
// there is no foreground window or its process cannot be opened.
std::string foreground_exe() noexcept;
// True when the foreground window's title marks a login or password window.
bool is_sensitive_window() noexcept;

}  // namespace tavrin::win32
