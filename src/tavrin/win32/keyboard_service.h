// The keyboard service on Win32: the interpreter wired to the real world
// (hook, injection, guards, the Wijesekera workers and the AltGr hook), with
// the hook's life cycle: `start` runs on the hook thread until `detach`
// sets the stop event.
#pragma once

#include <string>

#include "common/log.h"
#include "tavrin/app_filter.h"
#include "tavrin/input_gate.h"
#include "tavrin/interceptor.h"
#include "tavrin/win32/altgr.h"
#include "tavrin/win32/injector.h"
#include "tavrin/win32/keyboard_hook.h"
#include "tavrin/win32/uia_poller.h"
#include "tavrin/win32/wj_worker.h"

namespace tavrin::engine {
class FmConverter;
class Wijesekera;
}  // namespace tavrin::engine

namespace tavrin::win32 {

class KeyboardService {
 public:
  // The engines and the exclusion list must outlive the service. The two
  // injection workers start here, when the service is loaded.
  KeyboardService(Lexicon lexicon, engine::Wijesekera& wijesekera, engine::FmConverter* fm,
                  AppFilter& app_filter, LogFn log = stdout_log());
  ~KeyboardService();
  KeyboardService(const KeyboardService&) = delete;
  KeyboardService& operator=(const KeyboardService&) = delete;

  // Stores the callbacks, starts the AltGr hook, installs the global hook
  // with F8 and F9, and waits for the stop event; then removes everything
  // and puts a stop marker on the UI queue.
  void start(NewWordFn on_new_word, StatusChangeFn on_status_change);
  // From another thread (the tray's Quit): removes the hooks, resets the
  // interpreter, sets the stop event and puts a stop marker.
  void detach();

  Interceptor& interceptor() { return interceptor_; }
  InputGate& gate() { return gate_; }
  // After a chooser request is settled: clears the latch and lets the keys
  // held meanwhile go on.
  void release_latch();
  Injector& injector() { return injector_; }
  KeyboardHook& hook() { return hook_; }
  UiaPoller& uia_poller() { return uia_; }
  const InjectionWorker& wj_worker() const { return wj_worker_; }
  const InjectionWorker& altgr_worker() const { return altgr_worker_; }
  bool altgr_installed() const { return altgr_.installed(); }

  // F9: with Windows and Shift held the selected-text conversion (armed by
  // the FM switch), otherwise the priority toggle.
  void on_f9();
  void handle_fm_convert();

 private:
  KeyboardServices make_services();
  void log_held_figures();
  void send_on_held_keys();
  AltGrCallbacks make_altgr_callbacks();

  LogFn log_;
  InputGate gate_;
  engine::Wijesekera& wijesekera_;
  AppFilter& app_filter_;
  UiaPoller uia_;
  Injector injector_;
  InjectionWorker wj_worker_;
  InjectionWorker altgr_worker_;
  AltGrHook altgr_;
  KeyboardHook hook_;
  Interceptor interceptor_;
};

}  // namespace tavrin::win32
