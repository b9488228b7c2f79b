// The application identity and the taskbar Jump List with two tasks that
// start the tray program again with "--quillet" or "--settings".
#pragma once

#include <string>

#include "common/log.h"

namespace tavrin::win32::jump_list {

inline constexpr const wchar_t* APP_ID = L"Orvek.Tavrin";

// Sets the identity (result ignored) and builds the list. Never throws;
// failures print "[JumpList] skipped: {e}" or "[JumpList] task '{title}' error: {e}".
void setup(const std::wstring& exe_path, const LogFn& log);

}  // namespace tavrin::win32::jump_list
