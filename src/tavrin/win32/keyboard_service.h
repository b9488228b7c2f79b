// The keyboard service on Win32: the interpreter wired to the real world.
// The interpreter decides; this carries its answers out (injection, the
// Wijesekera workers, the chooser's queue, the console and the callbacks)
// and answers its guard questions from the system. It owns the hook's life
// cycle: `start` runs until `detach` sets the stop event.
//
// Threads: keys and every mode change are handled on the keyboard hook's
// thread. The tray (and the settings) call the mode changes from their own
// threads; they are posted to the hook thread and reported from there.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/log.h"
#include "tavrin/app_filter.h"
#include "tavrin/input_gate.h"
#include "tavrin/interceptor.h"
#include "tavrin/key_action.h"
#include "tavrin/modes.h"
#include "tavrin/ui_queue.h"
#include "tavrin/win32/altgr.h"
#include "tavrin/win32/injector.h"
#include "tavrin/win32/keyboard_hook.h"
#include "tavrin/win32/uia_poller.h"
#include "tavrin/win32/wj_worker.h"

namespace tavrin::engine {
class Dictionary;
class FmConverter;
class Wijesekera;
}  // namespace tavrin::engine

namespace tavrin::win32 {

// A word settled by a key (the console's word line).
using NewWordFn = std::function<void(const SettledWord& word)>;
// The modes after a change (F8, F9, the tray, the settings).
using StatusChangeFn = std::function<void(const ModeState& modes)>;

class KeyboardService {
 public:
  // The engines and the exclusion list must outlive the service. The two
  // injection workers start here, when the service is loaded.
  KeyboardService(const engine::Dictionary& dictionary, engine::Wijesekera& wijesekera,
                  engine::FmConverter* fm, AppFilter& app_filter, LogFn log = stdout_log());
  ~KeyboardService();
  KeyboardService(const KeyboardService&) = delete;
  KeyboardService& operator=(const KeyboardService&) = delete;

  // Stores the callbacks, starts the AltGr hook, installs the global hook
  // and waits for the stop event; then removes everything and puts a stop
  // marker on the UI queue. The callbacks run on the hook thread.
  void start(NewWordFn on_new_word, StatusChangeFn on_status_change);
  // From another thread (the tray's Quit): removes the hooks, resets the
  // interpreter, sets the stop event and puts a stop marker.
  void detach();

  // Carries one decision out: true lets the key pass. Notes go to the log,
  // a settled word and a mode change to their callbacks, the selected-text
  // conversion to the injector; a replacement is sent at once in one
  // SendInput call, input blocked around it; a chooser request goes on the
  // UI queue, a Wijesekera answer to its worker (counted by the gate now).
  bool apply(const KeyAction& action);

  // The mode changes of the tray and the settings, from any thread: run on
  // the hook thread and reported from there (the status callback; the FM
  // switch by a console line). Before the hook thread runs and after it has
  // ended, nothing else touches the interpreter: they run at once, here.
  void cycle_input_mode();
  void toggle_mode();
  void toggle_enabled();
  void toggle_fm_converter();
  // The published modes; any thread.
  ModeState modes() const { return interceptor_.modes(); }

  Interceptor& interceptor() { return interceptor_; }
  UiQueue& ui_queue() { return ui_queue_; }
  StopEvent& stop_event() { return stop_event_; }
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

 private:
  // The guards' answers from the system, for the hook's and the AltGr
  // hook's key events.
  class Probe final : public GuardProbe {
   public:
    Probe(UiaPoller& uia, AppFilter& app_filter) : uia_(uia), app_filter_(app_filter) {}
    bool holds(Guard guard) override;

   private:
    UiaPoller& uia_;
    AppFilter& app_filter_;
  };
  struct Callbacks {
    NewWordFn on_new_word;
    StatusChangeFn on_status_change;
  };

  bool on_key(const KeyEvent& event);
  void on_hook_thread(const std::function<void()>& change);
  void report_word(const SettledWord& word);
  void report_status();
  std::shared_ptr<const Callbacks> callbacks() const;
  void log(const std::string& line) const;
  void log_held_figures();
  void send_on_held_keys();
  AltGrCallbacks make_altgr_callbacks();

  LogFn log_;
  InputGate gate_;
  AppFilter& app_filter_;
  UiaPoller uia_;
  Probe probe_;
  Injector injector_;
  InjectionWorker wj_worker_;
  InjectionWorker altgr_worker_;
  Interceptor interceptor_;
  UiQueue ui_queue_;
  StopEvent stop_event_;
  // Swapped whole: a mode change run at once on another thread never meets
  // a half-stored pair while `start` stores them.
  mutable std::mutex callbacks_mutex_;
  std::shared_ptr<const Callbacks> callbacks_;
  AltGrHook altgr_;
  KeyboardHook hook_;
};

}  // namespace tavrin::win32
