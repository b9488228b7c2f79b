#include "tavrin/win32/keyboard_service.h"

#include <utility>

#include "engine/wijesekera.h"
#include "tavrin/win32/guards.h"
#include "tavrin/win32/key_sender.h"

namespace tavrin::win32 {

KeyboardService::KeyboardService(Lexicon lexicon, engine::Wijesekera& wijesekera, engine::FmConverter* fm,
                                 AppFilter& app_filter, LogFn log)
    : log_(std::move(log)),
      gate_([](const RawKey& key) { return send_replay(key); }, [this] { return interceptor_.ui_active(); },
            [this] { hook_.wake_gate(); }),
      wijesekera_(wijesekera),
      app_filter_(app_filter),
      uia_(log_),
      injector_(fm),
      wj_worker_(true),
      altgr_worker_(true),
      altgr_(make_altgr_callbacks()),
      interceptor_(std::move(lexicon), make_services()) {
  set_input_gate(&gate_);
  hook_.set_gate(&gate_);
}

KeyboardService::~KeyboardService() {
  InputGate* self = &gate_;
  if (input_gate() == self) set_input_gate(nullptr);
}

void KeyboardService::release_latch() {
  interceptor_.set_ui_active(false);
  gate_.resume(InputGate::Clock::now());
}

KeyboardServices KeyboardService::make_services() {
  KeyboardServices s;
  s.inject = [this](const std::string& original, const std::string& converted, const std::string& trigger) {
    injector_.inject(original, converted, trigger);
  };
  s.block_input = [](bool block) { block_input(block); };
  s.is_sensitive_window = [] { return is_sensitive_window(); };
  s.is_browser_address_bar = [this] { return uia_.is_browser_address_bar(); };
  s.is_disabled = [this] { return app_filter_.is_disabled(); };
  s.is_password_field = [this] { return focused_is_password_control() || uia_.is_password_field(); };
  s.is_elevated_foreground = [] { return is_elevated_foreground(); };
  s.key_held = [](std::string_view key) { return key_held(key); };
  attach_wijesekera(s, wijesekera_);
  s.wijesekera_enqueue = [this](std::string text, int backspaces) {
    // Counted now, not when the worker sends: a key typed in between must wait for it.
    gate_.expect(wj_event_count(text, backspaces), InputGate::Clock::now());
    wj_worker_.enqueue(std::move(text), backspaces);
  };
  s.log = log_;
  return s;
}

AltGrCallbacks KeyboardService::make_altgr_callbacks() {
  AltGrCallbacks cb;
  cb.decide = [this](const AltGrEvent& event) { return interceptor_.on_altgr_event(event); };
  cb.emit = [this](std::string text) {
    gate_.expect(wj_event_count(text, 0), InputGate::Clock::now());
    altgr_worker_.enqueue(std::move(text), 0);
  };
  return cb;
}

void KeyboardService::on_f9() {
  if (key_held("windows") && key_held("shift")) handle_fm_convert();
  else interceptor_.toggle_mode();
}

void KeyboardService::handle_fm_convert() {
  if (!interceptor_.get_fm_status()) return;
  injector_.request_conversion();
}

void KeyboardService::start(NewWordFn on_new_word, StatusChangeFn on_status_change) {
  interceptor_.set_callbacks(std::move(on_new_word), std::move(on_status_change));
  interceptor_.stop_event().reset();
  altgr_.start();
  hook_.add_press_handler("f8", [this](const KeyEvent&) { interceptor_.cycle_input_mode(); });
  hook_.add_press_handler("f9", [this](const KeyEvent&) { on_f9(); });
  hook_.add_press_handler("caps lock", [](const KeyEvent&) { note_caps_lock_press(); });
  const bool installed = hook_.install([this](const KeyEvent& event) { return interceptor_.on_key(event); });
  if (log_) {
    log_(installed ? "[Interceptor] Running. Use tray menu to quit."
                   : "[Interceptor] Warning: could not install the keyboard hook");
  }
  interceptor_.stop_event().wait();
  hook_.remove_all();
  altgr_.stop();
  send_on_held_keys();
  log_held_figures();
  if (log_) log_("[Interceptor] Stopped.");
  interceptor_.put_stop_marker();
}

void KeyboardService::log_held_figures() {
  const InputGate::Figures f = gate_.figures();
  if (!log_ || f.keys_held == 0) return;
  std::string line = "[Interceptor] Held " + std::to_string(f.keys_held) +
                     " key event(s) behind our own input; longest " + std::to_string(f.longest_hold.count()) + " ms";
  if (f.overdue) line += "; " + std::to_string(f.overdue) + " echo(es) overdue";
  if (f.lost) line += "; " + std::to_string(f.lost) + " refused by the system";
  log_(line + ".");
}

void KeyboardService::send_on_held_keys() {
  // Keys typed in the last moment before the hook went still belong to the
  // application; nothing converts them any more.
  for (const RawKey& key : gate_.take_all()) send_replay(key);
}

void KeyboardService::detach() {
  hook_.remove_all();
  altgr_.stop();
  send_on_held_keys();
  interceptor_.reset_for_stop();
  interceptor_.stop_event().set();
  interceptor_.put_stop_marker();
}

}  // namespace tavrin::win32
