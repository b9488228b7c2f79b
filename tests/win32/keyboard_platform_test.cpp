// The keyboard hook platform under a real window manager of keys: names
// from the real layout, SendInput into an Edit, the hook's view of injected
// events, suppression, press handlers and the watchdog.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text.h"
#include "tavrin/win32/altgr.h"
#include "tavrin/win32/key_sender.h"
#include "tavrin/win32/keyboard_hook.h"
#include "test_window.h"

namespace tavrin::win32 {
namespace {

using testing::TestWindow;

std::string hex(const std::string& s) {
  return text::hex_code_points(s);
}

TEST(KeySender, CombinationPressesInOrderAndReleasesInReverse) {
  std::vector<INPUT> inputs;
  ASSERT_TRUE(append_combination(inputs, "ctrl+c"));
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[0].ki.wVk, VK_CONTROL);
  EXPECT_EQ(inputs[1].ki.wVk, 'C');
  EXPECT_EQ(inputs[2].ki.wVk, 'C');
  EXPECT_EQ(inputs[3].ki.wVk, VK_CONTROL);
  EXPECT_EQ(inputs[0].ki.dwFlags & KEYEVENTF_KEYUP, 0u);
  EXPECT_EQ(inputs[1].ki.dwFlags & KEYEVENTF_KEYUP, 0u);
  EXPECT_NE(inputs[2].ki.dwFlags & KEYEVENTF_KEYUP, 0u);
  EXPECT_NE(inputs[3].ki.dwFlags & KEYEVENTF_KEYUP, 0u);

  inputs.clear();
  EXPECT_FALSE(append_combination(inputs, "ctrl+nosuchkey"));
  EXPECT_TRUE(inputs.empty());
  EXPECT_FALSE(append_combination(inputs, ""));
}

TEST(KeySender, TextBecomesUnicodePairsPerUtf16Unit) {
  std::vector<INPUT> inputs;
  append_text(inputs, "\xe0\xb6\x9a\xf0\x9f\x98\x80");  // ක and U+1F600 (a surrogate pair)
  ASSERT_EQ(inputs.size(), 6u);
  const WORD units[] = {0x0D9A, 0xD83D, 0xDE00};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(inputs[2 * i].ki.wVk, 0);
    EXPECT_EQ(inputs[2 * i].ki.wScan, units[i]);
    EXPECT_EQ(inputs[2 * i].ki.dwFlags, static_cast<DWORD>(KEYEVENTF_UNICODE));
    EXPECT_EQ(inputs[2 * i + 1].ki.dwFlags,
              static_cast<DWORD>(KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
  }
}

TEST(KeySender, BackspacesCarryScanCode14) {
  std::vector<INPUT> inputs;
  append_backspaces(inputs, 2);
  ASSERT_EQ(inputs.size(), 4u);
  for (const INPUT& in : inputs) {
    EXPECT_EQ(in.ki.wVk, VK_BACK);
    EXPECT_EQ(in.ki.wScan, 14);
  }
}

// Records what the hook reports, on the hook's thread.
struct Recorder {
  std::mutex mutex;
  std::vector<KeyEvent> events;
  std::string suppress;  // key-downs with this name are swallowed

  bool on_key(const KeyEvent& e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
    return !(e.is_down && e.name == suppress);
  }
  std::vector<std::string> down_names() {
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    for (const KeyEvent& e : events)
      if (e.is_down)
        names.push_back(e.name);
    return names;
  }
  void clear() {
    std::lock_guard lock(mutex);
    events.clear();
  }
};

class HookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { window_ = new TestWindow(L"Tavrin hook test"); }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(window_->activate());
    window_->set_text("");
    ASSERT_TRUE(hook_.install([this](const KeyEvent& e) { return recorder_.on_key(e); }));
  }
  void TearDown() override { hook_.remove_all(); }

  static void press(WORD vk) {
    std::vector<INPUT> inputs;
    append_key(inputs, vk, true);
    append_key(inputs, vk, false);
    send_inputs(inputs);
  }

  static TestWindow* window_;
  Recorder recorder_;
  KeyboardHook hook_;
};
TestWindow* HookTest::window_ = nullptr;

TEST_F(HookTest, NamesKeysFromTheLayoutAndReportsInjectedKeyPresses) {
  press('A');
  press(VK_OEM_PERIOD);
  press(VK_SPACE);
  press(VK_BACK);
  press(VK_F8);
  ASSERT_TRUE(window_->wait_text("a."));  // the space was erased by the backspace
  ASSERT_TRUE(TestWindow::wait_for([&] { return recorder_.down_names().size() == 5; }, 2000));
  EXPECT_EQ(recorder_.down_names(),
            (std::vector<std::string>{"a", ".", "space", "backspace", "f8"}));
  std::lock_guard lock(recorder_.mutex);
  for (const KeyEvent& e : recorder_.events) EXPECT_TRUE(e.injected) << e.name;
  EXPECT_EQ(recorder_.events.front().scan_code, 30);
}

TEST_F(HookTest, ShiftAppliesToTheCharacterName) {
  std::vector<INPUT> inputs;
  append_key(inputs, VK_SHIFT, true);
  append_key(inputs, '1', true);
  append_key(inputs, '1', false);
  append_key(inputs, VK_SHIFT, false);
  send_inputs(inputs);
  ASSERT_TRUE(window_->wait_text("!"));
  ASSERT_TRUE(TestWindow::wait_for([&] { return recorder_.down_names().size() == 2; }, 2000));
  EXPECT_EQ(recorder_.down_names()[1], "!");
  // The event reports what was held with it.
  std::lock_guard lock(recorder_.mutex);
  const KeyEvent& one = recorder_.events[1];
  ASSERT_EQ(one.name, "!");
  EXPECT_TRUE(one.held.shift);
  EXPECT_FALSE(one.held.ctrl || one.held.alt || one.held.windows || one.held.right_alt);
}

TEST_F(HookTest, ChordsAreReportedAsHeld) {
  struct Case {
    WORD modifier;
    bool Held::*held;
  };
  const Case cases[] = {{VK_LCONTROL, &Held::ctrl},
                        {VK_RCONTROL, &Held::ctrl},
                        {VK_LMENU, &Held::alt},
                        {VK_LWIN, &Held::windows},
                        {VK_RMENU, &Held::right_alt}};
  for (const Case& c : cases) {
    recorder_.clear();
    std::vector<INPUT> inputs;
    append_key(inputs, c.modifier, true);
    append_key(inputs, VK_F7, true);
    append_key(inputs, VK_F7, false);
    append_key(inputs, c.modifier, false);
    send_inputs(inputs);
    ASSERT_TRUE(TestWindow::wait_for([&] { return recorder_.down_names().size() == 2; }, 2000))
        << c.modifier;
    std::lock_guard lock(recorder_.mutex);
    const KeyEvent& f7 = recorder_.events[1];
    ASSERT_EQ(f7.name, "f7");
    EXPECT_TRUE(f7.held.*c.held) << c.modifier;
    EXPECT_FALSE(f7.held.shift) << c.modifier;
  }
}

TEST_F(HookTest, TypedTextReachesTheControlButNotTheKeyHandler) {
  type_text("\xe0\xb6\x9a;.");  // ක;.
  ASSERT_TRUE(window_->wait_text("\xe0\xb6\x9a;.")) << hex(window_->text());
  Sleep(100);
  EXPECT_TRUE(recorder_.down_names().empty());
}

TEST_F(HookTest, SuppressedKeyNeverReachesTheControl) {
  recorder_.suppress = "x";
  press('X');
  press('Y');
  ASSERT_TRUE(window_->wait_text("y"));
  EXPECT_EQ(recorder_.down_names(), (std::vector<std::string>{"x", "y"}));
}

TEST(HookPressHandlers, CalledOnKeyDownAndTheEventStillPasses) {
  TestWindow window(L"Tavrin press handler test");
  ASSERT_TRUE(window.activate());
  Recorder recorder;
  std::atomic<int> f9_presses{0};
  KeyboardHook hook;
  hook.add_press_handler("f9", [&](const KeyEvent&) { ++f9_presses; });
  ASSERT_TRUE(hook.install([&](const KeyEvent& e) { return recorder.on_key(e); }));
  std::vector<INPUT> inputs;
  append_key(inputs, VK_F9, true);
  append_key(inputs, VK_F9, false);
  append_key(inputs, 'Q', true);
  append_key(inputs, 'Q', false);
  send_inputs(inputs);
  ASSERT_TRUE(window.wait_text("q"));
  EXPECT_EQ(f9_presses.load(), 1);
  EXPECT_EQ(recorder.down_names(), (std::vector<std::string>{"f9", "q"}));
  hook.remove_all();
}

// The guards' answers of an event come from the probe given to the hook,
// asked on the hook thread only when the handler asks, once per event.
TEST(HookGuards, AnsweredByTheProbeLazilyAndOncePerEvent) {
  TestWindow window(L"Tavrin hook guard test");
  ASSERT_TRUE(window.activate());
  struct Probe final : GuardProbe {
    std::mutex mutex;
    std::vector<Guard> asked;
    std::vector<DWORD> threads;
    bool holds(Guard g) override {
      std::lock_guard lock(mutex);
      asked.push_back(g);
      threads.push_back(GetCurrentThreadId());
      return g == Guard::password_field;
    }
  } probe;
  std::mutex mutex;
  std::vector<std::string> answers;
  KeyboardHook hook;
  hook.set_guard_probe(&probe);
  ASSERT_TRUE(hook.install([&](const KeyEvent& e) {
    if (!e.is_down)
      return true;
    std::string answer = e.name + ":";
    if (e.name == "q") {  // one event asks twice, the other not at all
      answer += e.guards(Guard::password_field) ? "1" : "0";
      answer += e.guards(Guard::password_field) ? "1" : "0";
      answer += e.guards(Guard::sensitive_window) ? "1" : "0";
    }
    std::lock_guard lock(mutex);
    answers.push_back(answer);
    return true;
  }));
  std::vector<INPUT> inputs;
  for (WORD vk : {'Q', 'W'}) {
    append_key(inputs, vk, true);
    append_key(inputs, vk, false);
  }
  send_inputs(inputs);
  ASSERT_TRUE(window.wait_text("qw"));
  ASSERT_TRUE(TestWindow::wait_for(
      [&] {
        std::lock_guard lock(mutex);
        return answers.size() == 2;
      },
      2000));
  const DWORD hook_thread = hook.thread_id();
  hook.remove_all();
  EXPECT_EQ(answers, (std::vector<std::string>{"q:110", "w:"}));
  EXPECT_EQ(probe.asked, (std::vector<Guard>{Guard::password_field, Guard::sensitive_window}));
  for (DWORD id : probe.threads) EXPECT_EQ(id, hook_thread);
}

// Other threads hand work to the hook thread: it runs there, in order, and
// what was posted before the end still runs; before install and after the
// end nothing is taken.
TEST(HookPost, RunsOnTheHookThreadInOrderUntilTheEnd) {
  KeyboardHook hook;
  EXPECT_FALSE(hook.post([] {}));
  ASSERT_TRUE(hook.install([](const KeyEvent&) { return true; }));
  const DWORD hook_thread = hook.thread_id();
  std::mutex mutex;
  std::vector<int> order;
  std::vector<DWORD> threads;
  constexpr int kCalls = 200;
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(hook.post([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
      threads.push_back(GetCurrentThreadId());
    }));
  }
  EXPECT_TRUE(hook.post([] { throw std::runtime_error("a failing call"); }));
  ASSERT_TRUE(hook.post([&] {
    std::lock_guard lock(mutex);
    order.push_back(kCalls);
  }));
  hook.remove_all();  // at once: what is still queued runs before the thread ends
  EXPECT_FALSE(hook.post([] {}));
  std::lock_guard lock(mutex);
  ASSERT_EQ(order.size(), static_cast<size_t>(kCalls + 1));
  for (int i = 0; i <= kCalls; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  for (DWORD id : threads) EXPECT_EQ(id, hook_thread);
}

TEST(HookWatchdog, ReinstallsAHookThatWindowsDropped) {
  TestWindow window(L"Tavrin watchdog test");
  ASSERT_TRUE(window.activate());
  Recorder recorder;
  KeyboardHook hook;
  ASSERT_TRUE(hook.install([&](const KeyEvent& e) { return recorder.on_key(e); }));
  hook.drop_hook_for_test();
  // The watchdog counts as silence input that is over a second newer than
  // the hook's last callback.
  Sleep(1200);
  std::vector<INPUT> inputs;
  append_key(inputs, 'Z', true);
  append_key(inputs, 'Z', false);
  send_inputs(inputs);
  ASSERT_TRUE(window.wait_text("z"));
  EXPECT_TRUE(recorder.down_names().empty()) << "the hook was not dropped";
  ASSERT_TRUE(TestWindow::wait_for([&] { return hook.reinstall_count() >= 1; }, 4000));
  send_inputs(inputs);
  ASSERT_TRUE(window.wait_text("zz"));
  ASSERT_TRUE(TestWindow::wait_for([&] { return recorder.down_names().size() == 1; }, 2000));
  EXPECT_EQ(recorder.down_names()[0], "z");
  hook.remove_all();
}

TEST(AltGrWatchdog, ReinstallsAHookThatWindowsDropped) {
  TestWindow window(L"Tavrin AltGr watchdog test");
  ASSERT_TRUE(window.activate());
  std::atomic<int> z_downs{0};
  AltGrCallbacks callbacks;
  callbacks.decide = [&](const AltGrEvent& e) {
    if (e.is_down && e.vk == 'Z')
      ++z_downs;
    return KeyAction{};
  };
  AltGrHook hook(callbacks);
  hook.start();
  ASSERT_TRUE(hook.installed());
  hook.drop_hook_for_test();
  Sleep(1200);  // input must be over a second newer than the last callback
  std::vector<INPUT> inputs;
  append_key(inputs, 'Z', true);
  append_key(inputs, 'Z', false);
  send_inputs(inputs);
  ASSERT_TRUE(window.wait_text("z"));
  EXPECT_EQ(z_downs.load(), 0) << "the hook was not dropped";
  ASSERT_TRUE(TestWindow::wait_for([&] { return hook.reinstall_count() >= 1; }, 4000));
  EXPECT_TRUE(hook.installed());
  send_inputs(inputs);
  ASSERT_TRUE(window.wait_text("zz"));
  // Decided once: the old hook was out before the new one went in.
  ASSERT_TRUE(TestWindow::wait_for([&] { return z_downs.load() >= 1; }, 2000));
  Sleep(100);
  EXPECT_EQ(z_downs.load(), 1);
  hook.stop();
}

TEST(HookLifecycle, RemoveAllIsHarmlessTwiceAndAllowsANewInstall) {
  KeyboardHook first;
  ASSERT_TRUE(first.install([](const KeyEvent&) { return true; }));
  EXPECT_TRUE(first.installed());
  first.remove_all();
  first.remove_all();
  EXPECT_FALSE(first.installed());
  KeyboardHook second;
  EXPECT_TRUE(second.install([](const KeyEvent&) { return true; }));
  second.remove_all();
}

TEST(KeyState, ReflectsInjectedModifiers) {
  EXPECT_FALSE(key_held("ctrl"));
  std::vector<INPUT> down;
  append_key(down, VK_RCONTROL, true);
  send_inputs(down);
  EXPECT_TRUE(TestWindow::wait_for([] { return key_held("ctrl"); }, 1000));
  EXPECT_TRUE(key_held("right ctrl"));
  EXPECT_FALSE(key_held("left ctrl"));
  std::vector<INPUT> up;
  append_key(up, VK_RCONTROL, false);
  send_inputs(up);
  EXPECT_TRUE(TestWindow::wait_for([] { return !key_held("ctrl"); }, 1000));
  EXPECT_FALSE(key_held("no such key"));
}

}  // namespace
}  // namespace tavrin::win32
