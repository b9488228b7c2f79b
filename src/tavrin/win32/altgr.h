// The AltGr layer of the Wijesekera mode: a second low-level keyboard hook
// on a thread of its own. While right Alt is held in that mode, ten keys
// (by scan code, whatever the layout) queue rare Sinhala characters for the
// AltGr injection worker and every other key-down is swallowed.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "tavrin/key_action.h"
#include "tavrin/wijesekera_mode.h"

namespace tavrin::win32 {

struct AltGrCallbacks {
  // The interpreter's AltGr decisions (Interceptor::on_altgr_event).
  std::function<KeyAction(const AltGrEvent&)> decide;
  // A rare character's sends, for the AltGr injection worker.
  std::function<void(const Sends&)> emit;
  // Where each event's guard answers come from; none: nothing is guarded.
  GuardProbe* probe = nullptr;
};

// One hook event through the decisions: true swallows it. Every answer but
// a pass swallows; a Wijesekera answer's sends are emitted first. A failure
// lets the event pass.
bool altgr_swallows(const AltGrCallbacks& callbacks, WPARAM message,
                    const KBDLLHOOKSTRUCT& info) noexcept;

class AltGrHook {
 public:
  explicit AltGrHook(AltGrCallbacks callbacks);
  ~AltGrHook();
  AltGrHook(const AltGrHook&) = delete;
  AltGrHook& operator=(const AltGrHook&) = delete;

  // Starts the hook thread and waits until it reports, at most 2 s. The
  // thread is detached: it never keeps the process alive.
  void start();
  // Posts WM_QUIT to the hook thread, which removes its hook and ends.
  void stop() noexcept;
  bool installed() const;
  // How often the watchdog put the hook back after Windows had dropped it.
  int reinstall_count() const;
  // Removes the hook behind the watchdog's back, as Windows does after a
  // callback timed out.
  void drop_hook_for_test() noexcept;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin::win32
