#include "tavrin/win32/keyboard_service.h"

#include <utility>

#include "engine/wijesekera.h"
#include "tavrin/win32/guards.h"
#include "tavrin/win32/key_sender.h"

namespace tavrin::win32 {

KeyboardService::KeyboardService(Lexicon lexicon, engine::Wijesekera& wijesekera, engine::FmConverter* fm,
                                 AppFilter& app_filter, LogFn log)
    : log_(std::move(log)),
      wijesekera_(wijesekera),
      app_filter_(app_filter),
      uia_(log_),
      injector_(fm),
      wj_worker_([this](int backspaces) { interceptor_.release_backspace_permits(backspaces); }),
      altgr_worker_(),
      altgr_(make_altgr_callbacks()),
      interceptor_(std::move(lexicon), make_services()) {}

KeyboardServices KeyboardService::make_services() {
  KeyboardServices s;
  s.inject = [this](const std::string& original, const std::string& converted, const std::string& trigger) {
    injector_.inject(original, converted, trigger);
  };
  s.block_input = [](bool block) { block_input(block); };
  s.is_sensitive_window = [] { return is_sensitive_window(); };
  s.is_browser_address_bar = [this] { return uia_.is_browser_address_bar(); };
  s.is_disabled = [this] { return app_filter_.is_disabled(); };
  s.key_held = [](std::string_view key) { return key_held(key); };
  attach_wijesekera(s, wijesekera_);
  s.wijesekera_enqueue = [this](std::string text, int backspaces) {
    wj_worker_.enqueue(std::move(text), backspaces);
  };
  s.log = log_;
  return s;
}

AltGrCallbacks KeyboardService::make_altgr_callbacks() {
  AltGrCallbacks cb;
  cb.decide = [this](const AltGrEvent& event) { return interceptor_.on_altgr_event(event); };
  cb.emit = [this](std::string text) { altgr_worker_.enqueue(std::move(text), 0); };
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
  const bool installed = hook_.install([this](const KeyEvent& event) { return interceptor_.on_key(event); });
  if (log_) {
    log_(installed ? "[Interceptor] Running. Use tray menu to quit."
                   : "[Interceptor] Warning: could not install the keyboard hook");
  }
  interceptor_.stop_event().wait();
  hook_.remove_all();
  altgr_.stop();
  if (log_) log_("[Interceptor] Stopped.");
  interceptor_.put_stop_marker();
}

void KeyboardService::detach() {
  hook_.remove_all();
  altgr_.stop();
  interceptor_.reset_for_stop();
  interceptor_.stop_event().set();
  interceptor_.put_stop_marker();
}

}  // namespace tavrin::win32
