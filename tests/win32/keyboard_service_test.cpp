// The keyboard service's life cycle with the real hooks: start blocks on
// the hook thread until detach, both put a stop marker, and detach resets
// the interpreter. Also one word through the whole path into an Edit.
#include <gtest/gtest.h>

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

void press_text(const std::string& letters) {
  std::vector<INPUT> inputs;
  for (char c : letters) {
    const WORD vk = c == ' ' ? VK_SPACE : vk_from_name(std::string(1, c));
    append_key(inputs, vk, true);
    append_key(inputs, vk, false);
  }
  send_inputs(inputs);
}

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

}  // namespace
}  // namespace tavrin::win32
