// The injection workers of the Wijesekera path: each takes the sends of one
// key's answer from its queue in order and types them with one SendInput
// call per item, user input blocked around it (send_blocked). The hooks
// only queue, so no hook callback waits for injected input.
#pragma once

#include <windows.h>

#include <memory>

#include "tavrin/key_action.h"

namespace tavrin::win32 {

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

  // What the gate is told of for an item is event_count(sends) (key_sender.h).
  void enqueue(Sends sends);
  // Waits until every queued item has been sent; false on time-out.
  bool wait_idle(DWORD timeout_ms) const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin::win32
