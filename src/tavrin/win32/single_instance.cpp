#include "tavrin/win32/single_instance.h"

namespace tavrin::win32 {

bool acquire_mutex(const wchar_t* name) {
  // The handle is never closed: the system drops the mutex with the process.
  const HANDLE h = CreateMutexW(nullptr, FALSE, name);
  if (!h)
    return true;
  return GetLastError() != ERROR_ALREADY_EXISTS;
}

void signal_running_instance(const wchar_t* event_name) {
  const HANDLE h = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name);
  if (!h)
    return;
  SetEvent(h);
  CloseHandle(h);
}

HANDLE create_signal_event(const wchar_t* event_name) {
  return CreateEventW(nullptr, FALSE, FALSE, event_name);
}

bool poll_signal_event(HANDLE event) {
  if (!event)
    return false;
  return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

}  // namespace tavrin::win32
