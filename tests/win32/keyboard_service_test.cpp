// The keyboard service with the real hooks: its life cycle (start blocks on
// the hook thread until detach, both put a stop marker, detach resets the
// interpreter), words through the whole path into an Edit, each kind of
// decision carried out, the guards answered from the system, and the mode
// changes of other threads made on the hook thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/word_list.h"
#include "engine/dictionary.h"
#include "engine/fm_converter.h"
#include "engine/wijesekera.h"
#include "tavrin/app_filter.h"
#include "tavrin/win32/key_sender.h"
#include "tavrin/win32/keyboard_service.h"
#include "test_window.h"

namespace tavrin::win32 {
namespace {

namespace fs = std::filesystem;
using testing::TestWindow;

const std::string WADA = "\xe0\xb7\x80\xe0\xb7\x90\xe0\xb6\xa9";  // වැඩ

struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  LogFn fn() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  bool has(const std::string& line) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines)
      if (l == line)
        return true;
    return false;
  }
};

// One word with one map entry (wada) and one English word that stays (kiri).
std::unique_ptr<engine::Dictionary> small_dictionary() {
  auto dictionary = std::make_unique<engine::Dictionary>(null_log());
  const auto source = [](std::string name, std::string text) {
    engine::Dictionary::Source s;
    s.name = std::move(name);
    s.text = std::move(text);
    return s;
  };
  std::string error;
  const bool loaded = dictionary->initialize_from(
      {source("english_words.txt", tavrin::test::padded_word_list("kiri\n")),
       source("sinhala_map.json", "{\"wada\": [\"" + WADA + "\"]}"), source("my_words.json", "{}")},
      &error);
  EXPECT_TRUE(loaded) << error;
  return dictionary;
}

// The user's keys: without our mark, all in the system's queue at once.
void press_text(const std::string& letters) {
  std::vector<INPUT> inputs;
  for (char c : letters) {
    const WORD vk = c == ' ' ? VK_SPACE : vk_from_name(std::string(1, c));
    append_key(inputs, vk, true);
    append_key(inputs, vk, false);
  }
  send_unmarked(inputs);
}

void press_key(std::string_view name) {
  std::vector<INPUT> inputs;
  append_key(inputs, vk_from_name(name), true);
  append_key(inputs, vk_from_name(name), false);
  send_unmarked(inputs);
}

fs::path scratch_dir() {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  const fs::path dir = fs::path(buf) / ("tavrin-service-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  return dir;
}

// What the callbacks saw, and on which thread.
struct Reports {
  std::mutex mutex;
  std::vector<std::string> words;
  std::vector<ModeState> modes;
  std::vector<DWORD> status_threads;

  NewWordFn word_fn() {
    return [this](const SettledWord& w) {
      std::lock_guard lock(mutex);
      words.push_back(w.word + "=" + w.converted + (w.transliterated ? "!" : ""));
    };
  }
  StatusChangeFn status_fn() {
    return [this](const ModeState& m) {
      std::lock_guard lock(mutex);
      modes.push_back(m);
      status_threads.push_back(GetCurrentThreadId());
    };
  }
  std::size_t status_count() {
    std::lock_guard lock(mutex);
    return modes.size();
  }
  ModeState last_modes() {
    std::lock_guard lock(mutex);
    return modes.empty() ? ModeState{} : modes.back();
  }
  std::vector<std::string> word_list() {
    std::lock_guard lock(mutex);
    return words;
  }
};

struct Running {
  Lines log;
  Reports reports;
  std::unique_ptr<engine::Dictionary> dictionary = small_dictionary();
  engine::Wijesekera wijesekera;
  std::unique_ptr<engine::FmConverter> fm;
  std::string foreground_exe;  // what the exclusion list is told is in front
  AppFilter filter;
  std::unique_ptr<KeyboardService> service;
  std::thread hook_thread;

  explicit Running(const fs::path& disabled_apps = "Z:\\nonexistent\\disabled_apps.json",
                   bool with_fm = false)
      : filter(
            disabled_apps, [this] { return foreground_exe; }, null_log()) {
    filter.load();
    if (with_fm)
      fm = std::make_unique<engine::FmConverter>(fs::path(TAVRIN_TEST_DATA_DIR) / "fm_abhaya.json",
                                                 null_log());
    service =
        std::make_unique<KeyboardService>(*dictionary, wijesekera, fm.get(), filter, log.fn());
  }
  void start() {
    hook_thread = std::thread([this] { service->start(reports.word_fn(), reports.status_fn()); });
  }
  bool ready() {
    return TestWindow::wait_for(
        [&] { return log.has("[Interceptor] Running. Use tray menu to quit."); }, 5000);
  }
  void stop() {
    if (!hook_thread.joinable())
      return;
    service->detach();
    hook_thread.join();
  }
  ~Running() { stop(); }
};

int stop_markers(UiQueue& queue) {
  int n = 0;
  while (auto item = queue.try_pop())
    if (std::holds_alternative<StopMarker>(*item))
      ++n;
  return n;
}

// Runs `fn` on the hook thread and waits for it; false when it did not run
// there (the thread is not running) or not within 3 s.
bool on_hook_thread(KeyboardService& service, std::function<void()> fn) {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  if (!service.hook().post([fn = std::move(fn), done] {
        fn();
        done->set_value();
      }))
    return false;
  return future.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
}

// The word buffer as the hook thread sees it (read there, between keys).
std::string buffered_word(KeyboardService& service) {
  std::string word = "<the hook thread did not answer>";
  on_hook_thread(service, [&] { word = service.interceptor().word(); });
  return word;
}

TEST(KeyboardService, StartRunsUntilDetachAndBothQueueAStopMarker) {
  TestWindow window(L"Tavrin service test");
  ASSERT_TRUE(window.activate());
  Running r;
  r.start();
  ASSERT_TRUE(r.ready());
  EXPECT_TRUE(r.service->altgr_installed());

  press_text("wada ");
  EXPECT_TRUE(window.wait_text(WADA + " ")) << window.text();

  press_text("wad");  // half a word in the buffer
  ASSERT_TRUE(window.wait_text(WADA + " wad"));
  r.service->interceptor().set_ui_active(true);
  r.stop();
  EXPECT_TRUE(r.log.has("[Interceptor] Stopped."));
  EXPECT_FALSE(r.service->interceptor().ui_active());
  EXPECT_EQ(r.service->interceptor().word(), "");
  EXPECT_EQ(stop_markers(r.service->ui_queue()), 2);
  EXPECT_FALSE(r.service->hook().installed());
  EXPECT_EQ(r.reports.word_list(), (std::vector<std::string>{"wada=" + WADA + "!"}));

  // After the stop no key reaches the interpreter.
  press_text("a");
  ASSERT_TRUE(window.wait_text(WADA + " wada"));
  EXPECT_EQ(r.service->interceptor().word(), "");
  r.service->detach();  // a second stop is harmless
}

// A whole sentence in the system's queue at once: each word's replacement
// is decided while the keys after it wait to be seen. Under Wine the hook
// runs again inside SendInput; every key still lands in its place.
TEST(KeyboardService, ASentenceQueuedAtOnceComesOutWordByWord) {
  TestWindow window(L"Tavrin sentence test");
  ASSERT_TRUE(window.activate());
  Running r;
  r.start();
  ASSERT_TRUE(r.ready());
  press_text("wada kiri wada wada kiri ");
  const std::string want = WADA + " kiri " + WADA + " " + WADA + " kiri ";
  EXPECT_TRUE(window.wait_text(want)) << window.text();
  // Our own events never reach the interpreter: an echoed letter or space
  // would show in the buffer.
  EXPECT_EQ(buffered_word(*r.service), "");
  EXPECT_EQ(r.reports.word_list(),
            (std::vector<std::string>{"wada=" + WADA + "!", "kiri=kiri", "wada=" + WADA + "!",
                                      "wada=" + WADA + "!", "kiri=kiri"}));
}

// The user typing while a long input of ours is on its way (the chooser's
// settlement from the main thread, say): the keys that arrive among our
// events are held and follow the last of them, in order.
TEST(KeyboardService, KeysTypedDuringOurInputFollowIt) {
  TestWindow window(L"Tavrin hold test");
  ASSERT_TRUE(window.activate());
  Running r;
  r.start();
  ASSERT_TRUE(r.ready());
  std::string ours;
  for (int i = 0; i < 60; ++i) ours += WADA;
  std::atomic<bool> sending{false};
  std::thread program([&] {
    std::vector<INPUT> inputs;
    append_text(inputs, ours);
    sending = true;
    send_inputs(inputs);
  });
  while (!sending) Sleep(0);
  Sleep(2);
  press_text("kiri");
  program.join();
  const bool arrived = window.wait_text(ours + "kiri", 10000);
  const std::string got = window.text();
  EXPECT_TRUE(arrived) << "ends with: " << got.substr(got.size() > 60 ? got.size() - 60 : 0) << " ("
                       << got.size() << " bytes)";
  EXPECT_TRUE(TestWindow::wait_for([&] { return !r.service->gate().holding(); }, 3000));
  const InputGate::Figures f = r.service->gate().figures();
  std::printf("held %llu key events, longest %lld ms\n",
              static_cast<unsigned long long>(f.keys_held),
              static_cast<long long>(f.longest_hold.count()));
  EXPECT_EQ(f.overdue, 0u);
  EXPECT_EQ(f.lost, 0u);
  EXPECT_EQ(buffered_word(*r.service), "kiri");
}

// While the chooser latch is set the user's keys wait; clearing it sends
// them on in order, and the interpreter takes them as typed.
TEST(KeyboardService, KeysHeldWhileLatchedGoOnWhenItClears) {
  TestWindow window(L"Tavrin latch test");
  ASSERT_TRUE(window.activate());
  Running r;
  r.start();
  ASSERT_TRUE(r.ready());
  r.service->interceptor().set_ui_active(true);
  press_text("wada ");
  Sleep(300);
  EXPECT_EQ(window.text(), "");
  EXPECT_EQ(r.service->gate().held_count(), 10u);
  r.service->release_latch();
  EXPECT_TRUE(window.wait_text(WADA + " ")) << window.text();
}

// Each kind of decision, carried out against a real Edit with the hook
// running (so that the input gate sees our echoes come back): what it
// returns for the key, and what it does.
TEST(KeyboardService, ApplyCarriesEachDecisionOut) {
  TestWindow window(L"Tavrin apply test");
  ASSERT_TRUE(window.activate());
  Running r("Z:\\nonexistent\\disabled_apps.json", /*with_fm=*/true);
  r.start();
  ASSERT_TRUE(r.ready());
  KeyboardService& s = *r.service;
  const auto action = [](KeyAction::Kind kind, Sends sends = {}) {
    KeyAction a;
    a.kind = kind;
    a.sends = std::move(sends);
    return a;
  };

  EXPECT_TRUE(s.apply(action(KeyAction::Kind::pass)));
  EXPECT_FALSE(s.apply(action(KeyAction::Kind::swallow)));
  EXPECT_EQ(window.text(), "");

  // A replacement: the typed word erased, the new one typed, the trigger
  // given back as its key.
  window.set_text("x wada");
  window.select(6, 6);
  EXPECT_FALSE(s.apply(action(KeyAction::Kind::replace, replacement_sends("wada", WADA, "space"))));
  EXPECT_TRUE(window.wait_text("x " + WADA + " ")) << window.text();

  // A Wijesekera answer goes to its worker, which types it.
  window.set_text("\xe0\xb6\xb1");  // න
  window.select(3, 3);
  EXPECT_FALSE(s.apply(action(
      KeyAction::Kind::wijesekera,
      {Send{Send::Kind::erase, 1, {}}, Send{Send::Kind::text, 0, "\xe0\xb6\xb1\xe0\xb7\x99"}})));
  ASSERT_TRUE(s.wj_worker().wait_idle(3000));
  EXPECT_TRUE(window.wait_text("\xe0\xb6\xb1\xe0\xb7\x99")) << window.text();  // නෙ

  // A chooser request waits on the UI queue for the main loop.
  KeyAction chooser = action(KeyAction::Kind::chooser);
  chooser.chooser = ChooserRequest{"pata", {"a", "b"}, "."};
  EXPECT_FALSE(s.apply(chooser));
  const auto item = s.ui_queue().try_pop();
  ASSERT_TRUE(item && std::holds_alternative<ChooserRequest>(*item));
  EXPECT_EQ(std::get<ChooserRequest>(*item).word, "pata");
  EXPECT_EQ(std::get<ChooserRequest>(*item).map_entries, (std::vector<std::string>{"a", "b"}));

  // What goes with a decision: its note, its word, its command.
  KeyAction told;
  told.note = "[Interceptor] a note of the decision";
  told.settled = SettledWord{"kiri", "kiri", false};
  told.command = Command::mode_changed;
  EXPECT_TRUE(s.apply(told));
  EXPECT_TRUE(r.log.has("[Interceptor] a note of the decision"));
  EXPECT_EQ(r.reports.word_list(), (std::vector<std::string>{"kiri=kiri"}));
  EXPECT_EQ(r.reports.status_count(), 1u);
  KeyAction priority;
  priority.command = Command::priority_changed;
  EXPECT_TRUE(s.apply(priority));
  EXPECT_EQ(r.reports.status_count(), 2u);

  // The selected-text conversion runs on the injector's worker.
  const std::string fm_text = r.fm->unicode_to_fm(WADA);
  ASSERT_NE(fm_text, WADA);
  window.set_text(WADA);
  window.select(0, -1);
  KeyAction convert;
  convert.command = Command::convert_selection;
  EXPECT_TRUE(s.apply(convert));
  EXPECT_TRUE(s.injector().wait_idle(5000));
  EXPECT_TRUE(window.wait_text(fm_text)) << window.text();

  // Every event the gate was told of came back: none held, none overdue.
  EXPECT_TRUE(TestWindow::wait_for([&] { return s.gate().outstanding() == 0; }, 3000))
      << s.gate().outstanding();
  EXPECT_EQ(s.gate().figures().overdue, 0u);
}

// The guards the interpreter asks are answered from the system: the window
// title in front and the program the exclusion list is told of.
TEST(KeyboardService, GuardsAreAnsweredFromTheWindowInFront) {
  const fs::path list = scratch_dir() / "disabled_apps.json";
  std::ofstream(list) << "[\"Excluded.exe\"]";
  TestWindow window(L"Tavrin guard test");
  ASSERT_TRUE(window.activate());
  Running r(list);
  r.start();
  ASSERT_TRUE(r.ready());
  struct Case {
    const wchar_t* title;
    const char* exe;
    bool converts;
  };
  const Case cases[] = {
      {L"Tavrin guard test", "notepad.exe", true},
      {L"Sign in - Tavrin guard test", "notepad.exe", false},
      {L"Tavrin guard test", "excluded.exe", false},
  };
  for (const Case& c : cases) {
    window.set_text("");
    window.set_title(c.title);
    ASSERT_TRUE(on_hook_thread(*r.service, [&r, &c] { r.foreground_exe = c.exe; }));
    press_text("wada ");
    const std::string want = c.converts ? WADA + " " : "wada ";
    EXPECT_TRUE(window.wait_text(want)) << c.exe << ": " << window.text();
    Sleep(100);  // a late replacement would show now
    EXPECT_EQ(window.text(), want) << c.exe;
  }
  r.stop();
  fs::remove_all(list.parent_path());
}

// The tray's and the settings' mode changes come from other threads: they
// are made on the hook thread and reported from there, as F8 and F9 are.
// Before the hook thread runs and after it has ended they are made at once.
TEST(KeyboardService, ModeChangesRunOnTheHookThreadAndAreReported) {
  TestWindow window(L"Tavrin mode test");
  ASSERT_TRUE(window.activate());
  Running r;
  EXPECT_FALSE(r.service->hook().post([] {}));
  r.service->cycle_input_mode();  // not running yet: made here, reported to nobody
  EXPECT_EQ(r.service->modes().input, InputMode::singlish_always);
  EXPECT_EQ(r.reports.status_count(), 0u);
  r.start();
  ASSERT_TRUE(r.ready());

  const DWORD hook_thread = r.service->hook().thread_id();
  ASSERT_NE(hook_thread, 0u);
  struct Step {
    const char* what;
    std::function<void()> change;
    InputMode input;
    PriorityMode priority;
  };
  const auto sf = PriorityMode::sinhala_first, ef = PriorityMode::english_first;
  const std::vector<Step> steps = {
      {"cycle", [&] { r.service->cycle_input_mode(); }, InputMode::wijesekera, sf},
      {"priority", [&] { r.service->toggle_mode(); }, InputMode::wijesekera, ef},
      {"pause", [&] { r.service->toggle_enabled(); }, InputMode::paused, ef},
      {"resume", [&] { r.service->toggle_enabled(); }, InputMode::wijesekera, ef},
      {"F8", [] { press_key("f8"); }, InputMode::paused, ef},
      {"F9", [] { press_key("f9"); }, InputMode::paused, sf},
  };
  std::size_t reported = 0;
  for (const Step& step : steps) {
    step.change();
    ASSERT_TRUE(TestWindow::wait_for([&] { return r.reports.status_count() > reported; }, 3000))
        << step.what;
    ++reported;
    EXPECT_EQ(r.reports.last_modes().input, step.input) << step.what;
    EXPECT_EQ(r.reports.last_modes().priority, step.priority) << step.what;
    EXPECT_EQ(r.service->modes().input, step.input) << step.what;
  }
  {
    std::lock_guard lock(r.reports.mutex);
    for (const DWORD id : r.reports.status_threads) EXPECT_EQ(id, hook_thread);
  }

  r.service->toggle_fm_converter();
  EXPECT_TRUE(TestWindow::wait_for([&] { return r.service->modes().fm_converter; }, 3000));
  EXPECT_TRUE(
      TestWindow::wait_for([&] { return r.log.has("[Interceptor] FM Converter: ON"); }, 3000));

  r.stop();
  EXPECT_FALSE(r.service->hook().post([] {}));
  r.service->cycle_input_mode();  // ended: made and reported here
  EXPECT_EQ(r.service->modes().input, InputMode::hybrid);
  ASSERT_EQ(r.reports.status_count(), reported + 1);
  EXPECT_EQ(r.reports.last_modes().input, InputMode::hybrid);
  {
    std::lock_guard lock(r.reports.mutex);
    EXPECT_EQ(r.reports.status_threads.back(), GetCurrentThreadId());
  }
  r.service->toggle_fm_converter();
  EXPECT_FALSE(r.service->modes().fm_converter);
  EXPECT_TRUE(r.log.has("[Interceptor] FM Converter: OFF"));
}

}  // namespace
}  // namespace tavrin::win32
