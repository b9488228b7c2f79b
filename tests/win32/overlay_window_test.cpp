// The overlay window under Wine: the user's keys (as the input gate hands
// them over) reach the selection, the window is gone before a callback
// runs, at most one callback runs, and leaving it for another window
// cancels it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tavrin/themes.h"
#include "tavrin/win32/event_loop.h"
#include "tavrin/win32/overlay.h"

namespace w32 = tavrin::win32;

namespace {

struct Outcome {
  std::vector<std::string> confirmed;
  std::vector<bool> counted;
  int cancelled = 0;
  bool left = false;
  bool window_alive_in_callback = false;
};

tavrin::ChooserKey key(const std::string& name, bool repeat = false) {
  tavrin::ChooserKey k;
  k.name = name;
  k.repeat = repeat;
  return k;
}

// What the tray program does with each key: ask, then carry out.
void answer(const tavrin::ChooserKey& k) {
  w32::overlay_apply(w32::overlay_decide(k));
}

class OverlayWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loop_.create()); }

  bool open(const std::vector<std::string>& candidates, Outcome& out) {
    return w32::show_overlay(
        loop_.root(), candidates,
        [&out](const std::string& s, bool counted) {
          out.confirmed.push_back(s);
          out.counted.push_back(counted);
          out.window_alive_in_callback = w32::overlay_window() != nullptr;
        },
        [&out](bool left) {
          ++out.cancelled;
          out.left = left;
          out.window_alive_in_callback = w32::overlay_window() != nullptr;
        },
        "wada", themes_);
  }
  // Opens an overlay, gives it the keys, and pumps until it closes.
  Outcome run(const std::vector<std::string>& candidates, const std::vector<std::string>& keys) {
    Outcome out;
    EXPECT_TRUE(open(candidates, out));
    const HWND w = w32::overlay_window();
    EXPECT_NE(w, nullptr);
    for (const std::string& k : keys)
      if (IsWindow(w))
        answer(key(k));
    pump();
    return out;
  }
  void pump() {
    MSG msg;
    for (int i = 0; i < 50 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
      DispatchMessageW(&msg);
  }

  w32::EventLoop loop_;
  tavrin::themes::Themes themes_;
};

}  // namespace

TEST_F(OverlayWindow, KeysPickSettleOrCancel) {
  struct Case {
    std::vector<std::string> keys;
    const char* confirmed;  // nullptr: cancelled
    bool counted;
  };
  const std::vector<std::string> three{"a", "b", "c"};
  const Case cases[] = {
      {{"2"}, "b", true},
      {{"left", "enter"}, "c", true},  // Left on the first tile wraps to the last
      {{"right", "tab", "space"}, "c", true},
      {{"4", "0", "3"}, "c", true},  // 4 and 0 do nothing
      {{"right", "k"}, "b", false},  // typing on settles the highlighted one, not as a pick
      {{"right", "escape"}, nullptr, false},
      {{"backspace"}, nullptr, false},
  };
  for (const auto& c : cases) {
    const Outcome o = run(three, c.keys);
    EXPECT_FALSE(o.window_alive_in_callback);
    EXPECT_EQ(w32::overlay_window(), nullptr);
    if (c.confirmed) {
      ASSERT_EQ(o.confirmed.size(), 1u);
      EXPECT_EQ(o.confirmed[0], c.confirmed);
      EXPECT_EQ(o.counted[0], c.counted);
      EXPECT_EQ(o.cancelled, 0);
    } else {
      EXPECT_TRUE(o.confirmed.empty());
      EXPECT_EQ(o.cancelled, 1);
      EXPECT_FALSE(o.left);
    }
  }
}

// The chooser never takes the activation from the window the word was
// typed in; another window coming to the front closes it as a cancel that
// says the user left, once, and only after it has stayed in front.
TEST_F(OverlayWindow, LeavingForAnotherWindowCancels) {
  auto make = [](const wchar_t* title, int x) {
    return CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, 10, 200, 100,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  };
  const HWND document = make(L"document", 10), other = make(L"other", 300);
  ASSERT_TRUE(document && other);
  w32::bring_to_foreground(document);
  pump();
  ASSERT_EQ(GetForegroundWindow(), document);
  Outcome out;
  ASSERT_TRUE(open({"a", "b"}, out));
  const HWND w = w32::overlay_window();
  ASSERT_NE(w, nullptr);
  pump();
  EXPECT_EQ(GetForegroundWindow(), document);  // not taken
  EXPECT_EQ(w32::overlay_document(), document);
  w32::overlay_watch_foreground();
  w32::overlay_watch_foreground();
  EXPECT_EQ(out.cancelled, 0);  // the document in front: nobody left
  w32::bring_to_foreground(other);
  pump();
  ASSERT_EQ(GetForegroundWindow(), other);
  w32::overlay_watch_foreground();
  EXPECT_TRUE(IsWindow(w));  // one tick is a moment, not a choice
  w32::overlay_watch_foreground();
  pump();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(out.cancelled, 1);
  EXPECT_TRUE(out.left);
  EXPECT_TRUE(out.confirmed.empty());
  EXPECT_EQ(w32::overlay_window(), nullptr);
  EXPECT_EQ(GetForegroundWindow(), other);  // the user's choice stands
  w32::overlay_watch_foreground();          // nothing open: nothing happens
  EXPECT_EQ(out.cancelled, 1);
  DestroyWindow(document);
  DestroyWindow(other);
}

// Giving the trigger back to a window that is no longer in front types it
// into that window's focused control, not into the window in front; so
// does a whole settlement, its erase included.
TEST_F(OverlayWindow, TriggerGoesBackIntoTheDocumentWhenTheUserHasLeft) {
  const HWND edit = CreateWindowExW(0, L"EDIT", L"wada", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                    200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(edit, nullptr);
  SendMessageW(edit, EM_SETSEL, 4, 4);
  w32::post_sends_to(edit, tavrin::trigger_sends("space"));
  w32::post_sends_to(edit, tavrin::trigger_sends("."));
  w32::post_sends_to(edit, tavrin::trigger_sends("tab"));  // a tab was never typed: nothing
  pump();
  wchar_t buf[32] = {};
  GetWindowTextW(edit, buf, 32);
  EXPECT_STREQ(buf, L"wada .");
  // A whole settlement: the word erased, its replacement, the trigger.
  w32::post_sends_to(edit, tavrin::replacement_sends(".", "\u0dc0", "space"));
  pump();
  GetWindowTextW(edit, buf, 32);
  EXPECT_STREQ(buf, L"wada \u0dc0 ");
  DestroyWindow(edit);
}

// Only one overlay at a time: a second request while one is open is refused
// (its caller then settles the word itself) rather than stacking windows.
TEST_F(OverlayWindow, ASecondOverlayIsRefusedWhileOneIsOpen) {
  Outcome first, second;
  ASSERT_TRUE(open({"a", "b"}, first));
  EXPECT_FALSE(open({"c", "d"}, second));
  answer(key("escape"));
  pump();
  EXPECT_EQ(first.cancelled, 1);
  EXPECT_EQ(second.cancelled, 0);
}

// The trigger key held past the repeat delay: its repeats reach the
// overlay flagged as repeats and pick nothing; a fresh press does.
TEST_F(OverlayWindow, RepeatsOfAHeldKeyPickNothing) {
  Outcome out;
  ASSERT_TRUE(open({"a", "b", "c"}, out));
  const HWND w = w32::overlay_window();
  ASSERT_NE(w, nullptr);
  for (const char* name : {"space", "enter", "escape", "1"}) answer(key(name, true));
  answer(key("right", true));  // a held arrow still moves
  pump();
  EXPECT_TRUE(IsWindow(w));
  EXPECT_TRUE(out.confirmed.empty());
  EXPECT_EQ(out.cancelled, 0);
  // Keys that reach the window itself are not the user's typing (those come
  // through the input gate): they change nothing.
  SendMessageW(w, WM_KEYDOWN, VK_RETURN, 1);
  pump();
  EXPECT_TRUE(IsWindow(w));
  answer(key("enter"));
  pump();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(out.confirmed, std::vector<std::string>{"b"});
}

TEST_F(OverlayWindow, SevenCandidatesFitTwoRowsAndTheWindowIsCentredOnTop) {
  bool called = false;
  w32::show_overlay(
      loop_.root(), {"1", "2", "3", "4", "5", "6", "7"},
      [&](const std::string&, bool) { called = true; }, [&](bool) { called = true; }, "x", themes_);
  const HWND w = w32::overlay_window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_EQ(GetWindow(w, GW_OWNER), loop_.root());
  RECT r{};
  GetWindowRect(w, &r);
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_NEAR(r.left, std::max(0L, (sw - (r.right - r.left)) / 2), 1);
  EXPECT_NEAR(r.top, std::max(0L, (sh - (r.bottom - r.top)) / 2), 1);
  // The owner going away takes the overlay with it and runs no callback.
  DestroyWindow(loop_.root());
  pump();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(called);
}
