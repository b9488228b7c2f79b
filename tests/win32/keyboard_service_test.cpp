// The keyboard service's life cycle with the real hooks: start blocks on
// the hook thread until detach, both put a stop marker, and detach resets
// the interpreter. Also one word through the whole path into an Edit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/wijesekera.h"
#include "tavrin/app_filter.h"
#include "tavrin/win32/key_sender.h"
#include "tavrin/win32/keyboard_service.h"
#include "test_window.h"

namespace tavrin::win32 {
namespace {

using testing::TestWindow;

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
      if (l == line) return true;
    return false;
  }
};

// A lexicon that knows one word with one map entry and nothing else.
Lexicon one_word_lexicon() {
  Lexicon lx;
  lx.get_map_entries = [](std::string_view w) {
    return w == "wada" ? std::vector<std::string>{"\xe0\xb7\x80\xe0\xb7\x90\xe0\xb6\xa9"} : std::vector<std::string>{};
  };
  lx.in_english_dict = [](std::string_view) { return false; };
  lx.lookup = [](std::string_view w, std::string_view) { return std::vector<std::string>{std::string(w)}; };
  lx.transliterate = [](std::string_view w) { return std::string(w); };
  return lx;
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

const std::string WADA = "\xe0\xb7\x80\xe0\xb7\x90\xe0\xb6\xa9";

struct Running {
  Lines log;
  engine::Wijesekera wijesekera;
  AppFilter filter{"Z:\\nonexistent\\disabled_apps.json", [] { return std::string(); }, null_log()};
  KeyboardService service{one_word_lexicon(), wijesekera, nullptr, filter, log.fn()};
  std::thread hook_thread;
  Running() {
    hook_thread = std::thread([this] { service.start(nullptr, nullptr); });
  }
  bool ready() {
    return TestWindow::wait_for([&] { return log.has("[Interceptor] Running. Use tray menu to quit."); }, 5000);
  }
  ~Running() {
    service.detach();
    hook_thread.join();
  }
};

int stop_markers(UiQueue& queue) {
  int n = 0;
  while (auto item = queue.try_pop())
    if (std::holds_alternative<StopMarker>(*item)) ++n;
  return n;
}

TEST(KeyboardService, StartRunsUntilDetachAndBothQueueAStopMarker) {
  TestWindow window(L"Tavrin service test");
  ASSERT_TRUE(window.activate());
  Lines log;
  engine::Wijesekera wijesekera;
  AppFilter filter("Z:\\nonexistent\\disabled_apps.json", [] { return std::string(); }, null_log());
  KeyboardService service(one_word_lexicon(), wijesekera, nullptr, filter, log.fn());
  std::vector<std::string> words;
  std::thread hook_thread([&] {
    service.start([&](const std::string& w, const std::string& c, bool t) { words.push_back(w + "=" + c + (t ? "!" : "")); },
                  nullptr);
  });
  ASSERT_TRUE(TestWindow::wait_for([&] { return log.has("[Interceptor] Running. Use tray menu to quit."); }, 5000));
  EXPECT_TRUE(service.altgr_installed());

  press_text("wada ");
  EXPECT_TRUE(window.wait_text("\xe0\xb7\x80\xe0\xb7\x90\xe0\xb6\xa9 ")) << window.text();

  press_text("wad");  // half a word in the buffer
  ASSERT_TRUE(window.wait_text("\xe0\xb7\x80\xe0\xb7\x90\xe0\xb6\xa9 wad"));
  service.interceptor().set_ui_active(true);
  service.detach();
  hook_thread.join();
  EXPECT_TRUE(log.has("[Interceptor] Stopped."));
  EXPECT_FALSE(service.interceptor().ui_active());
  EXPECT_EQ(service.interceptor().get_word(), "");
  EXPECT_EQ(stop_markers(service.interceptor().get_ui_queue()), 2);
  EXPECT_FALSE(service.hook().installed());
  EXPECT_EQ(words, (std::vector<std::string>{"wada=\xe0\xb7\x80\xe0\xb7\x90\xe0\xb6\xa9!"}));

  // After the stop no key reaches the interpreter.
  press_text("a");
  ASSERT_TRUE(window.wait_text("\xe0\xb7\x80\xe0\xb7\x90\xe0\xb6\xa9 wada"));
  EXPECT_EQ(service.interceptor().get_word(), "");
  service.detach();  // a second stop is harmless
}

// A whole sentence in the system's queue at once: each word's replacement
// is decided while the keys after it wait to be seen. Under Wine the hook
// runs again inside SendInput; every key still lands in its place.
TEST(KeyboardService, ASentenceQueuedAtOnceComesOutWordByWord) {
  TestWindow window(L"Tavrin sentence test");
  ASSERT_TRUE(window.activate());
  Running r;
  ASSERT_TRUE(r.ready());
  press_text("wada kiri wada wada kiri ");
  const std::string want = WADA + " kiri " + WADA + " " + WADA + " kiri ";
  EXPECT_TRUE(window.wait_text(want)) << window.text();
  // Our own events never reach the interpreter: an echoed letter or space
  // would show in the buffer.
  EXPECT_EQ(r.service.interceptor().get_word(), "");
}

// The user typing while a long input of ours is on its way (the chooser's
// settlement from the main thread, say): the keys that arrive among our
// events are held and follow the last of them, in order.
TEST(KeyboardService, KeysTypedDuringOurInputFollowIt) {
  TestWindow window(L"Tavrin hold test");
  ASSERT_TRUE(window.activate());
  Running r;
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
  EXPECT_TRUE(arrived) << "ends with: " << got.substr(got.size() > 60 ? got.size() - 60 : 0) << " (" << got.size() << " bytes)";
  EXPECT_TRUE(TestWindow::wait_for([&] { return !r.service.gate().holding(); }, 3000));
  const InputGate::Figures f = r.service.gate().figures();
  std::printf("held %llu key events, longest %lld ms\n", static_cast<unsigned long long>(f.keys_held),
              static_cast<long long>(f.longest_hold.count()));
  EXPECT_EQ(f.overdue, 0u);
  EXPECT_EQ(f.lost, 0u);
  EXPECT_EQ(r.service.interceptor().get_word(), "kiri");
}

// While the chooser latch is set the user's keys wait; clearing it sends
// them on in order, and the interpreter takes them as typed.
TEST(KeyboardService, KeysHeldWhileLatchedGoOnWhenItClears) {
  TestWindow window(L"Tavrin latch test");
  ASSERT_TRUE(window.activate());
  Running r;
  ASSERT_TRUE(r.ready());
  r.service.interceptor().set_ui_active(true);
  press_text("wada ");
  Sleep(300);
  EXPECT_EQ(window.text(), "");
  EXPECT_EQ(r.service.gate().held_count(), 10u);
  r.service.release_latch();
  EXPECT_TRUE(window.wait_text(WADA + " ")) << window.text();
}

}  // namespace
}  // namespace tavrin::win32
