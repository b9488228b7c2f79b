// One tray program per logon session: a named mutex says an instance runs,
// a named auto-reset event lets a later start ask it to open its settings.
#pragma once

#include <windows.h>

namespace tavrin::win32 {

inline constexpr const wchar_t* MUTEX_NAME = L"OrvekTavrin_Running";
inline constexpr const wchar_t* SETTINGS_EVENT = L"OrvekTavrin_OpenSettings";

// Creates the mutex (kept open for the life of the process). True for the
// first instance, and also when the mutex cannot be created at all.
bool acquire_mutex(const wchar_t* name = MUTEX_NAME);
// Sets the running instance's event; every failure is silent.
void signal_running_instance(const wchar_t* event_name);
// Auto-reset, initially not signalled; nullptr on failure.
HANDLE create_signal_event(const wchar_t* event_name);
// True once per signal (the successful wait resets the event).
bool poll_signal_event(HANDLE event);

}  // namespace tavrin::win32
