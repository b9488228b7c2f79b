// The injection workers of the Wijesekera path: each takes (text, backspace
// count) items from its queue in order and types them with one SendInput
// call per item, user input blocked around it. The hooks only queue, so no
// hook callback waits for injected input.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::win32 {

// Types `bs_count` backspaces (VK_BACK, scan code 14) and then `chars` as
// Unicode events, all in one SendInput call between a block and an unblock
// of user input. Nothing is sent for an empty list. `counted`: the input
// gate was told of these events when they were queued.
void wj_send(std::string_view chars, int bs_count, bool counted = false) noexcept;
// How many key events wj_send sends for an item.
int wj_event_count(std::string_view chars, int bs_count);

class InjectionWorker {
 public:
  // `counted`: whoever queues an item has told the input gate of its
  // events already, so that keys typed before the worker sends it are held.
  explicit InjectionWorker(bool counted = false);
  // The thread is detached and never keeps the process alive; after this
  // object is gone it ends at its next wake-up without sending.
  ~InjectionWorker();
  InjectionWorker(const InjectionWorker&) = delete;
  InjectionWorker& operator=(const InjectionWorker&) = delete;

  void enqueue(std::string text, int backspaces = 0);
  // Waits until every queued item has been sent; false on time-out.
  bool wait_idle(DWORD timeout_ms) const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin::win32
