/*
 * Turns each key decision into action. A key event comes in on the hook thread, the interpreter
 * answers with a KeyAction, and apply carries that out and returns whether the key may pass. Input
 * sent later by a worker is first counted at the gate, so that keys typed meanwhile wait behind
 * it. Mode changes from other threads are posted to the hook thread, so they never run in the
 * middle of a key decision. start blocks its thread until the stop event is set, which detach does
 * after taking the hooks down.
 */
#include "tavrin/win32/keyboard_service.h"

#include <exception>
#include <utility>

#include "tavrin/win32/guards.h"
#include "tavrin/win32/key_sender.h"

namespace tavrin::win32 {

bool KeyboardService::Probe::holds(Guard guard) {
  switch (guard) {
    case Guard::sensitive_window:
      return is_sensitive_window();
    case Guard::address_bar:
      return uia_.is_browser_address_bar();
    case Guard::disabled_app:
      return app_filter_.is_disabled();
    case Guard::password_field:
      // The UI Automation answer is asked for only when the focused control is not already known
      // to be a password control.
      return focused_is_password_control() || uia_.is_password_field();
    case Guard::elevated_foreground:
      return is_elevated_foreground();
  }
  return false;
}

// The gate's callbacks capture this and reach interceptor_ and hook_, which are declared later and
// do not exist yet at that point. They may be called only once construction is complete.
KeyboardService::KeyboardService(const engine::Dictionary& dictionary,
                                 engine::Wijesekera& wijesekera, engine::FmConverter* fm,
                                 AppFilter& app_filter, LogFn log)
    : log_(std::move(log)),
      gate_([](const RawKey& key) { return send_replay(key); },
            [this] { return interceptor_.ui_active(); }, [this] { hook_.wake_gate(); }),
      app_filter_(app_filter),
      uia_(log_),
      probe_(uia_, app_filter_),
      injector_(fm),
      wj_worker_(true),
      altgr_worker_(true),
      interceptor_(dictionary, wijesekera),
      altgr_(make_altgr_callbacks()) {
  set_input_gate(&gate_);
  hook_.set_gate(&gate_);
  hook_.set_guard_probe(&probe_);
}

KeyboardService::~KeyboardService() {
  InputGate* self = &gate_;
  // Clears the registration only while it is still ours; a gate registered since then stays in
  // place.
  if (input_gate() == self)
    set_input_gate(nullptr);
}

void KeyboardService::release_latch() {
  // The latch goes first because the gate reads it through its ui_active callback; resumed
  // earlier, it could still find the latch set.
  interceptor_.set_ui_active(false);
  gate_.resume(InputGate::Clock::now());
}

bool KeyboardService::on_key(const KeyEvent& event) {
  return apply(interceptor_.on_key(event));
}

bool KeyboardService::apply(const KeyAction& action) {
  // The sends first: the user waits for them, not for the console.
  bool pass = true;
  switch (action.kind) {
    case KeyAction::Kind::pass:
      break;
    case KeyAction::Kind::swallow:
      pass = false;
      break;
    case KeyAction::Kind::replace:
      send_blocked(action.sends);
      pass = false;
      break;
    case KeyAction::Kind::chooser:
      // A chooser action without a request queues nothing, but the key is still swallowed.
      if (action.chooser)
        ui_queue_.push(*action.chooser);
      pass = false;
      break;
    case KeyAction::Kind::wijesekera:
      // Counted now, not when the worker sends: a key typed in between must
      // wait for it.
      gate_.expect(event_count(action.sends), InputGate::Clock::now());
      // Queued only after the count: the worker sends on its own time, and its input could
      // otherwise arrive before the gate expects it.
      wj_worker_.enqueue(action.sends);
      pass = false;
      break;
  }
  if (!action.note.empty())
    log(action.note);
  if (action.settled)
    report_word(*action.settled);
  // The command is independent of the kind, so one action can both send text and report a mode
  // change.
  switch (action.command) {
    case Command::none:
      break;
    case Command::mode_changed:
    case Command::priority_changed:
      report_status();
      break;
    case Command::convert_selection:
      injector_.request_conversion();
      break;
  }
  return pass;
}

AltGrCallbacks KeyboardService::make_altgr_callbacks() {
  AltGrCallbacks cb;
  cb.decide = [this](const AltGrEvent& event) {
    KeyAction action = interceptor_.on_altgr_event(event);
    if (!action.note.empty())
      log(action.note);
    return action;
  };
  // Same order as in apply: count first, then queue.
  cb.emit = [this](const Sends& sends) {
    gate_.expect(event_count(sends), InputGate::Clock::now());
    altgr_worker_.enqueue(sends);
  };
  cb.probe = &probe_;
  return cb;
}

void KeyboardService::on_hook_thread(const std::function<void()>& change) {
  // post takes its own copy and drops it when it returns false, so change is still usable here and
  // runs exactly once.
  if (!hook_.post(change))
    change();
}

void KeyboardService::cycle_input_mode() {
  on_hook_thread([this] {
    interceptor_.cycle_input_mode();
    report_status();
  });
}

void KeyboardService::toggle_mode() {
  on_hook_thread([this] {
    interceptor_.toggle_mode();
    report_status();
  });
}

void KeyboardService::toggle_enabled() {
  on_hook_thread([this] {
    interceptor_.toggle_enabled();
    report_status();
  });
}

void KeyboardService::toggle_fm_converter() {
  on_hook_thread([this] {
    log(interceptor_.toggle_fm_converter() ? "[Interceptor] FM Converter: ON"
                                           : "[Interceptor] FM Converter: OFF");
  });
}

// The lock covers only the pointer copy. The callback then runs unlocked, and its pair stays alive
// even if start swaps in a new one meanwhile.
std::shared_ptr<const KeyboardService::Callbacks> KeyboardService::callbacks() const {
  std::lock_guard lock(callbacks_mutex_);
  return callbacks_;
}

// A failing receiver is logged and forgotten: the key's own answer (a
// replacement already sent, a trigger swallowed) must stand.
void KeyboardService::report_word(const SettledWord& word) {
  const auto cb = callbacks();
  if (!cb || !cb->on_new_word)
    return;
  try {
    cb->on_new_word(word);
  } catch (const std::exception& e) {
    log(std::string("[Interceptor] Warning: new-word callback failed \u2014 ") + e.what());
  } catch (...) {
    log("[Interceptor] Warning: new-word callback failed \u2014 unknown error");
  }
}

void KeyboardService::report_status() {
  const auto cb = callbacks();
  if (!cb || !cb->on_status_change)
    return;
  try {
    cb->on_status_change(interceptor_.modes());
  } catch (const std::exception& e) {
    log(std::string("[Interceptor] Warning: status callback failed \u2014 ") + e.what());
  } catch (...) {
    log("[Interceptor] Warning: status callback failed \u2014 unknown error");
  }
}

// The catch blocks of the report functions log through here, so an exception from the sink must
// not get out.
void KeyboardService::log(const std::string& line) const {
  if (!log_)
    return;
  try {
    log_(line);
  } catch (...) {
    // A console that fails loses its line; the key is handled all the same.
  }
}

void KeyboardService::start(NewWordFn on_new_word, StatusChangeFn on_status_change) {
  {
    auto fresh = std::make_shared<const Callbacks>(
        Callbacks{std::move(on_new_word), std::move(on_status_change)});
    std::lock_guard lock(callbacks_mutex_);
    callbacks_ = std::move(fresh);
  }
  // A stop left set by an earlier detach could otherwise end the wait below at once.
  stop_event_.reset();
  altgr_.start();
  // Caps Lock is the platform's bookkeeping: the hook thread's own key state
  // never sees it change.
  hook_.add_press_handler("caps lock", [](const KeyEvent&) { note_caps_lock_press(); });
  const bool installed = hook_.install([this](const KeyEvent& event) { return on_key(event); });
  log(installed ? "[Interceptor] Running. Use tray menu to quit."
                : "[Interceptor] Warning: could not install the keyboard hook");
  // Reached even when the hook could not be installed: the service then stays up for the tray, and
  // mode changes run on the caller's thread.
  stop_event_.wait();
  hook_.remove_all();
  altgr_.stop();
  send_on_held_keys();
  log_held_figures();
  log("[Interceptor] Stopped.");
  // After detach this is a second marker, since detach pushes its own.
  ui_queue_.push(StopMarker{});
}

void KeyboardService::log_held_figures() {
  const InputGate::Figures f = gate_.figures();
  // Without held keys nothing is printed, whatever the other figures say. With 3 held, a longest
  // hold of 12 ms and 1 overdue, the line ends "Held 3 key event(s) behind our own input; longest
  // 12 ms; 1 echo(es) overdue."
  if (!log_ || f.keys_held == 0)
    return;
  std::string line = "[Interceptor] Held " + std::to_string(f.keys_held) +
                     " key event(s) behind our own input; longest " +
                     std::to_string(f.longest_hold.count()) + " ms";
  if (f.overdue)
    line += "; " + std::to_string(f.overdue) + " echo(es) overdue";
  if (f.lost)
    line += "; " + std::to_string(f.lost) + " refused by the system";
  log(line + ".");
}

void KeyboardService::send_on_held_keys() {
  // Keys typed in the last moment before the hook went still belong to the
  // application; nothing converts them any more.
  for (const RawKey& key : gate_.take_all()) send_replay(key);
}

void KeyboardService::detach() {
  // The hook thread has to end before the interpreter is reset, as it is the one using it. The
  // stop event comes after the reset, because it wakes start.
  hook_.remove_all();
  altgr_.stop();
  send_on_held_keys();
  interceptor_.reset_for_stop();
  stop_event_.set();
  ui_queue_.push(StopMarker{});
}

}  // namespace tavrin::win32
