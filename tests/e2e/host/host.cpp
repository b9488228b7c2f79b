// tavrin-host: the keyboard service with stub callbacks, for the e2e
// scenarios until the tray program runs them itself.
//   tavrin-host --bundle DIR --user DIR
// Prints the service's console lines and one line per event:
//   WORD <word> <converted> <0|1>         the new-word callback
//   STATUS <enabled> <priority> <mode>    the status callback
//   CHOOSER <word> <entry>...             a chooser request (the latch stays set)
//   TIMING <kind> n=<count> median_us=.. p90_us=.. max_us=.. first_us=..   on "timings"
//   KEY <name> <scan code> <injected>      each key-down, after "trace"
//   GUARDS password=<0|1> elevated=<0|1> sensitive=<0|1>   on "guards": the
//                                          guards' answers for the window in front
// Commands on standard input, one a line: clear-latch, fm, f8, timings,
// trace, state, guards, quit.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/paths.h"
#include "engine/dictionary.h"
#include "engine/fm_converter.h"
#include "engine/wijesekera.h"
#include "tavrin/app_filter.h"
#include "tavrin/interceptor.h"
#include "tavrin/win32/guards.h"
#include "tavrin/win32/keyboard_service.h"
#include "tavrin/win32/wide.h"

namespace {

using tavrin::win32::from_wide;

std::mutex g_out_mutex;
std::atomic<bool> g_trace{false};

void out(const std::string& line) {
  std::lock_guard lock(g_out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Key-down times inside the hook callback, by kind of key.
class Timings {
 public:
  void add(const tavrin::KeyEvent& event, double us) {
    const std::string kind = kind_of(event.name);
    if (kind.empty())
      return;
    std::lock_guard lock(mutex_);
    (kind == "letter" ? letters_ : kind == "word_end" ? word_ends_ : hot_keys_).push_back(us);
  }
  void print() {
    std::lock_guard lock(mutex_);
    print_one("letter", letters_);
    print_one("word_end", word_ends_);
    print_one("hot_key", hot_keys_);
  }

 private:
  static std::string kind_of(const std::string& name) {
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0])))
      return "letter";
    if (name == "space" || name == "enter" || name == "tab" || name == "." || name == ",")
      return "word_end";
    if (name == "f8" || name == "f9")
      return "hot_key";
    return {};
  }
  static void print_one(const char* kind, std::vector<double> values) {
    if (values.empty()) {
      out(std::string("TIMING ") + kind + " n=0");
      return;
    }
    const double first = values.front();
    std::sort(values.begin(), values.end());
    char line[200];
    std::snprintf(line, sizeof line,
                  "TIMING %s n=%zu median_us=%.1f p90_us=%.1f max_us=%.1f first_us=%.1f", kind,
                  values.size(), values[values.size() / 2], values[values.size() * 9 / 10],
                  values.back(), first);
    out(line);
  }
  std::mutex mutex_;
  std::vector<double> letters_, word_ends_, hot_keys_;
};

std::filesystem::path arg_path(int argc, wchar_t** argv, const wchar_t* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::wstring(argv[i]) == name)
      return std::filesystem::path(argv[i + 1]);
  return {};
}

void read_commands(tavrin::win32::KeyboardService& service, Timings& timings) {
  std::string line;
  while (std::getline(std::cin, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line == "clear-latch")
      service.release_latch();
    else if (line == "fm")
      service.toggle_fm_converter();
    else if (line == "f8")
      service.cycle_input_mode();
    else if (line == "timings")
      timings.print();
    else if (line == "trace")
      g_trace = true;
    else if (line == "state")
      out(std::string("STATE altgr_hook=") + (service.altgr_installed() ? "1" : "0") +
          " altgr_active=" + (service.interceptor().altgr_active() ? "1" : "0") +
          " reinstalls=" + std::to_string(service.hook().reinstall_count()));
    else if (line == "guards")
      out(std::string("GUARDS password=") +
          (tavrin::win32::focused_is_password_control() ? "1" : "0") +
          " elevated=" + (tavrin::win32::is_elevated_foreground() ? "1" : "0") +
          " sensitive=" + (tavrin::win32::is_sensitive_window() ? "1" : "0"));
    else if (line == "quit")
      break;
    out("ACK " + line);
  }
  service.detach();
}

void print_request(const tavrin::ChooserRequest& request) {
  std::string line = "CHOOSER " + request.word;
  for (const auto& entry : request.map_entries) line += " " + entry;
  out(line);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  tavrin::paths::DataDirs dirs{arg_path(argc, argv, L"--bundle"), arg_path(argc, argv, L"--user")};
  if (dirs.bundle.empty() || dirs.user.empty()) {
    std::fputs("usage: tavrin-host --bundle DIR --user DIR\n", stderr);
    return 2;
  }
  const tavrin::LogFn log = [](std::string_view line) { out(std::string(line)); };
  tavrin::engine::Dictionary dictionary(log);
  std::string error;
  if (!dictionary.initialize(tavrin::engine::Dictionary::default_files(dirs), &error)) {
    out("host: could not load the dictionary: " + error);
    return 1;
  }
  tavrin::engine::Wijesekera wijesekera;
  tavrin::engine::FmConverter fm(dirs.bundle / "fm_abhaya.json", log);
  tavrin::AppFilter app_filter(
      dirs.user / "disabled_apps.json", [] { return tavrin::win32::foreground_exe(); }, log);
  app_filter.load();

  tavrin::win32::KeyboardService service(dictionary, wijesekera, &fm, app_filter, log);
  Timings timings;
  service.hook().set_timing_sink([&timings, &service](const tavrin::KeyEvent& e, double us) {
    timings.add(e, us);
    if (g_trace)
      out("KEY " + e.name + " " + std::to_string(e.scan_code) + " " + (e.injected ? "1" : "0") +
          " altgr=" + (service.interceptor().altgr_active() ? "1" : "0"));
  });

  std::thread hook_thread([&] {
    service.start(
        [](const tavrin::SettledWord& w) {
          out("WORD " + w.word + " " + w.converted + " " + (w.transliterated ? "1" : "0"));
        },
        [](const tavrin::ModeState& m) {
          out(std::string("STATUS ") + (m.enabled() ? "1" : "0") + " " +
              std::string(tavrin::to_string(m.priority)) + " " +
              std::string(tavrin::to_string(m.input)));
        });
  });
  std::thread(read_commands, std::ref(service), std::ref(timings)).detach();

  // The stub main loop: one item every 30 ms; chooser requests are printed
  // and left open (the scenario clears the latch itself).
  for (;;) {
    Sleep(30);
    auto item = service.ui_queue().try_pop();
    if (!item)
      continue;
    if (std::holds_alternative<tavrin::StopMarker>(*item))
      break;
    print_request(std::get<tavrin::ChooserRequest>(*item));
  }
  hook_thread.join();
  out("host: exit");
  return 0;
}
