// Tavrin.exe: the tray program. One instance per logon session; a later
// start hands its request ("--settings", "--quillet") to the running one or
// starts Quillet itself. The first instance loads every component in a
// fixed order, shows the tray icon, starts the keyboard hook on its own
// thread and runs the event loop, whose 30 ms tick serves chooser requests
// until the stop marker ends it.
#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "common/log.h"
#include "common/paths.h"
#include "engine/dictionary.h"
#include "engine/fm_converter.h"
#include "engine/stats.h"
#include "engine/wijesekera.h"
#include "tavrin/app_filter.h"
#include "tavrin/chooser.h"
#include "tavrin/interceptor.h"
#include "tavrin/labels.h"
#include "tavrin/settings_channel.h"
#include "tavrin/startup.h"
#include "tavrin/themes.h"
#include "tavrin/win32/console.h"
#include "tavrin/win32/event_loop.h"
#include "tavrin/win32/guards.h"
#include "tavrin/win32/jump_list.h"
#include "tavrin/win32/key_sender.h"
#include "tavrin/win32/keyboard_service.h"
#include "tavrin/win32/overlay.h"
#include "tavrin/win32/run_key.h"
#include "tavrin/win32/settings_ui.h"
#include "tavrin/win32/single_instance.h"
#include "tavrin/win32/tray_icon.h"
#include "tavrin/win32/wide.h"

namespace {

namespace fs = std::filesystem;
namespace w32 = tavrin::win32;
using tavrin::LogFn;

constexpr UINT kTickMs = 30;
constexpr UINT kSwitchDelayMs = 600;
// The last lines reach the output before the process ends, unless nobody reads it.
constexpr unsigned long kLogFlushMs = 2000;

struct Switches {
  bool settings = false;
  bool quillet = false;
};

// Each switch counts only as a whole argument, anywhere on the line.
Switches parse_switches(int argc, wchar_t** argv) {
  Switches s;
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv[i];
    s.settings = s.settings || a == L"--settings";
    s.quillet = s.quillet || a == L"--quillet";
  }
  return s;
}

// The running executable's absolute path. The module's own path is used
// rather than argv[0], which may be relative or lack ".exe" when started
// from a shell; the Run value and the Jump List need the real file.
fs::path exe_path() {
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return fs::path(buf);
}

void print_lines(const LogFn& log, const std::vector<std::string>& lines) {
  for (const auto& l : lines) log(l);
}

// Where the icon file is: beside the shipped data, or in the folder that holds it.
fs::path icon_file(const fs::path& bundle) {
  std::error_code ec;
  if (fs::is_regular_file(bundle / "Tavrin.ico", ec))
    return bundle / "Tavrin.ico";
  return bundle.parent_path() / "Tavrin.ico";
}

void report_fatal(const LogFn& log, bool console, const std::string& why) {
  const std::string line = "[Dictionary] Error: could not load english_words.txt \u2014 " + why;
  if (console) {
    log(line);
    log("Tavrin cannot start without its English word list; reinstall the program.");
    return;
  }
  MessageBoxW(
      nullptr,
      w32::to_wide("Tavrin cannot start: the English word list (english_words.txt) could not "
                   "be read.\n\n" +
                   why + "\n\nReinstall the program.")
          .c_str(),
      L"Orvek Tavrin", MB_OK | MB_ICONERROR);
}

// Everything the first instance owns for the life of the process.
class App {
 public:
  App(LogFn log, tavrin::paths::DataDirs dirs, fs::path exe)
      : log_(std::move(log)),
        dirs_(std::move(dirs)),
        exe_(std::move(exe)),
        dictionary_(log_),
        stats_(dirs_.user / "usage_stats.json", log_),
        app_filter_(
            dirs_.user / "disabled_apps.json", [] { return w32::foreground_exe(); }, log_),
        fm_(dirs_.bundle / "fm_abhaya.json", log_),
        startup_(
            dirs_.user, [this](bool on) { w32::run_key::apply(on, exe_.wstring()); }, log_),
        settings_(
            w32::settings_program_beside_self(),
            [this](std::function<void()> fn) { return loop_.post(std::move(fn)); }, log_) {}

  int run(const Switches& sw, HANDLE settings_event);

 private:
  bool load_components();
  void start_tray();
  void start_hook_thread();
  void tick();
  void serve_chooser_keys();
  void do_open_settings();
  tavrin::settings::Dispatch settings_actions();
  void reload_dictionary();
  void on_status_change(const tavrin::ModeState& modes);
  tavrin::ChooserServices chooser_services();

  LogFn log_;
  tavrin::paths::DataDirs dirs_;
  fs::path exe_;
  HANDLE settings_event_ = nullptr;
  w32::EventLoop loop_;
  tavrin::themes::Themes themes_;
  tavrin::engine::Dictionary dictionary_;
  tavrin::engine::Stats stats_;
  tavrin::AppFilter app_filter_;
  tavrin::engine::Wijesekera wijesekera_;
  tavrin::engine::FmConverter fm_;
  tavrin::startup::Startup startup_;
  w32::SettingsLauncher settings_;
  std::unique_ptr<w32::KeyboardService> service_;
  std::unique_ptr<tavrin::Chooser> chooser_;
  std::unique_ptr<w32::TrayIcon> tray_;
};

bool App::load_components() {
  themes_.load(dirs_.user / "config.json", log_);
  std::string why;
  if (!dictionary_.initialize(tavrin::engine::Dictionary::default_files(dirs_), &why)) {
    report_fatal(log_, w32::stdout_attached(), why);
    return false;
  }
  stats_.load();
  app_filter_.load();
  startup_.sync();
  try {
    w32::jump_list::setup(exe_.wstring(), log_);
  } catch (const std::exception& e) {
    log_(std::string("  [JumpList] ") + e.what());
  }
  return true;
}

void App::on_status_change(const tavrin::ModeState& modes) {
  print_lines(log_, tavrin::labels::status_change(modes.input, modes.priority));
  if (tray_)
    tray_->refresh();
}

void App::start_tray() {
  w32::TrayActions actions;
  actions.state = [this] { return w32::TrayState{service_->modes()}; };
  actions.cycle_input_mode = [this] { service_->cycle_input_mode(); };
  actions.toggle_mode = [this] { service_->toggle_mode(); };
  actions.open_quillet = [this] { w32::open_quillet(log_); };
  actions.open_settings = [this] { loop_.post([this] { do_open_settings(); }); };
  actions.quit = [this] { service_->detach(); };
  tray_ = std::make_unique<w32::TrayIcon>(w32::to_wide(tavrin::labels::TRAY_NAME),
                                          icon_file(dirs_.bundle), themes_, std::move(actions));
  tray_->start();
}

void App::start_hook_thread() {
  // Detached: it must not keep the process alive once the loop has ended.
  std::thread([this] {
    service_->start(
        [this](const tavrin::SettledWord& w) {
          log_(tavrin::new_word_line(w.word, w.converted, w.transliterated));
        },
        [this](const tavrin::ModeState& modes) { on_status_change(modes); });
  }).detach();
}

tavrin::ChooserServices App::chooser_services() {
  tavrin::ChooserServices s;
  tavrin::attach_stats(s, stats_);
  // No input block: the input gate keeps the user's keys behind these.
  s.send = [](const tavrin::Sends& sends, tavrin::SendTarget target) {
    if (target == tavrin::SendTarget::document)
      w32::post_sends_to(w32::overlay_document(), sends);
    else
      w32::send_all(sends);
  };
  s.show_overlay = [this](const std::vector<std::string>& candidates, tavrin::ConfirmFn on_confirm,
                          tavrin::CancelFn on_cancel, const std::string& source_word) {
    if (!w32::show_overlay(loop_.root(), candidates, std::move(on_confirm), std::move(on_cancel),
                           source_word, themes_))
      return false;
    serve_chooser_keys();  // what the user typed before the window was there
    return true;
  };
  s.set_ui_active = [this](bool active) {
    if (active)
      service_->interceptor().set_ui_active(true);
    else
      service_->release_latch();
  };
  s.word_kept = [this] { service_->interceptor().chooser_word_kept(); };
  s.log = log_;
  return s;
}

// The keys the user pressed while the overlay is open wait in the input
// gate; the overlay answers them in order. One that it does not use (text
// typed on, a shortcut) stays at the front and is sent on once the overlay
// has closed and the word is settled.
void App::serve_chooser_keys() {
  while (w32::overlay_window()) {
    const std::optional<tavrin::ChooserKey> key = service_->gate().next_for_chooser();
    if (!key)
      return;
    const tavrin::KeyAnswer answer = w32::overlay_decide(*key);
    if (answer.consumed())
      service_->gate().consume(key->id);
    w32::overlay_apply(answer);
  }
}

// The settings program's actions. The mode changes run on the hook thread
// (the service posts them there) and redraw the tray from there; the rest
// run here, on the main thread.
tavrin::settings::Dispatch App::settings_actions() {
  return {
      [this] { service_->toggle_enabled(); },
      [this] { service_->toggle_mode(); },
      [this] { startup_.toggle(); },
      [this] { reload_dictionary(); },
      [this] { service_->toggle_fm_converter(); },
      [this] { app_filter_.load(); },
  };
}

// A failed read keeps the tables in use (initialize swaps only a complete
// set) and says why; the pick counts are then left as they are.
void App::reload_dictionary() {
  std::string why;
  if (!dictionary_.initialize(tavrin::engine::Dictionary::default_files(dirs_), &why)) {
    log_("  [Dictionary] Reload failed: " + why);
    return;
  }
  stats_.load();
  print_lines(log_, tavrin::labels::dictionary_reloaded());
}

// Main thread only. A second request while the window is open changes
// nothing; a failed start is reported and forgotten, so the next request
// tries again.
void App::do_open_settings() {
  const auto state = tavrin::settings::initial_state(service_->modes(), startup_.is_enabled(),
                                                     app_filter_.get_last_active_exe());
  try {
    if (settings_.show(state, settings_actions()) == w32::SettingsLauncher::Outcome::started)
      log_("  [Settings] Opened the settings window.");
    else
      log_("  [Settings] The settings window is already open.");
  } catch (const std::exception& e) {
    log_(std::string("  [Settings] Failed to launch: ") + e.what());
  }
}

void App::tick() {
  if (w32::poll_signal_event(settings_event_)) {
    try {
      do_open_settings();
    } catch (...) {
      // The tick goes on with the queue.
    }
  }
  tavrin::TickOutcome outcome = tavrin::TickOutcome::idle;
  try {
    serve_chooser_keys();
    w32::overlay_watch_foreground();
    auto& queue = service_->ui_queue();
    outcome = chooser_->tick(queue);
    if (chooser_->latch_orphaned(service_->interceptor().ui_active(),
                                 w32::overlay_window() != nullptr, queue.size() == 0))
      service_->release_latch();
  } catch (...) {
    // Dropped without a message; the chooser has already freed the latch.
  }
  if (outcome == tavrin::TickOutcome::stop) {
    if (tray_)
      tray_->stop();
    loop_.quit();
    return;  // no further tick
  }
  loop_.after(kTickMs, [this] { tick(); });
}

int App::run(const Switches& sw, HANDLE settings_event) {
  settings_event_ = settings_event;
  w32::enable_per_monitor_dpi();
  loop_.create();
  print_lines(log_, tavrin::labels::banner_head());
  if (!load_components())
    return 1;

  service_ =
      std::make_unique<w32::KeyboardService>(dictionary_, wijesekera_, &fm_, app_filter_, log_);
  chooser_ = std::make_unique<tavrin::Chooser>(chooser_services());
  const tavrin::ModeState modes = service_->modes();
  print_lines(log_, tavrin::labels::status_block(modes.enabled(), modes.priority));

  start_tray();
  start_hook_thread();
  loop_.after(kTickMs, [this] { tick(); });
  if (sw.settings || sw.quillet)
    loop_.after(kSwitchDelayMs, [this, sw] {
      if (sw.settings)
        do_open_settings();  // settings first, then Quillet
      if (sw.quillet)
        w32::open_quillet(log_);
    });
  loop_.run();

  print_lines(log_, tavrin::labels::goodbye());
  stats_.wait_for_saves();  // the last pick is on disk before the process ends
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const Switches sw = parse_switches(argc, argv);
  const LogFn log = w32::console_log();
  if (!w32::acquire_mutex()) {
    if (sw.settings)
      w32::signal_running_instance(w32::SETTINGS_EVENT);
    if (sw.quillet)
      w32::open_quillet(log);
    w32::flush_console_log(kLogFlushMs);
    return 0;
  }
  const HANDLE settings_event = w32::create_signal_event(w32::SETTINGS_EVENT);

  const fs::path exe = exe_path();
  auto dirs = tavrin::paths::from_environment(exe.parent_path());
  tavrin::paths::ensure_dir(dirs.user, nullptr);
  // A run ended in the middle of a save leaves the save's temporary file.
  if (const int removed = tavrin::json::remove_abandoned_temp_files(dirs.user); removed > 0)
    log("[Tavrin] Removed " + std::to_string(removed) + " unfinished file(s) of an earlier run.");
  // The App lives until the process ends: background threads still hold
  // references to it when the loop is over.
  auto* app = new App(log, std::move(dirs), exe);
  const int rc = app->run(sw, settings_event);
  w32::flush_console_log(kLogFlushMs);
  ExitProcess(static_cast<UINT>(rc));
}
