// The overlay window under Wine: keys and clicks reach the selection, the
// window is gone before a callback runs, and at most one callback runs.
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
  int cancelled = 0;
  bool window_alive_in_callback = false;
};

class OverlayWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loop_.create()); }

  // Opens an overlay, sends the keys to it, and pumps until it closes.
  Outcome run(const std::vector<std::string>& candidates, const std::vector<WPARAM>& keys) {
    Outcome out;
    w32::show_overlay(
        loop_.root(), candidates,
        [&](const std::string& s) {
          out.confirmed.push_back(s);
          out.window_alive_in_callback = w32::overlay_window() != nullptr;
        },
        [&] {
          ++out.cancelled;
          out.window_alive_in_callback = w32::overlay_window() != nullptr;
        },
        "wada", themes_);
    const HWND w = w32::overlay_window();
    EXPECT_NE(w, nullptr);
    for (WPARAM vk : keys)
      if (IsWindow(w)) SendMessageW(w, WM_KEYDOWN, vk, 0);
    pump();
    return out;
  }
  void pump() {
    MSG msg;
    for (int i = 0; i < 50 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
  }

  w32::EventLoop loop_;
  tavrin::themes::Themes themes_;
};

}  // namespace

TEST_F(OverlayWindow, KeysPickOrCancel) {
  struct Case {
    std::vector<WPARAM> keys;
    const char* confirmed;  // nullptr: cancelled
  };
  const std::vector<std::string> three{"a", "b", "c"};
  const Case cases[] = {
      {{'2'}, "b"},
      {{VK_LEFT, VK_RETURN}, "c"},             // Left on the first tile wraps to the last
      {{VK_RIGHT, VK_TAB, VK_SPACE}, "c"},
      {{'4', '0', VK_SHIFT, VK_NUMPAD3}, "c"},  // 4 and 0 do nothing, Shift only beeps
      {{VK_RIGHT, VK_ESCAPE}, nullptr},
  };
  for (const auto& c : cases) {
    const Outcome o = run(three, c.keys);
    EXPECT_FALSE(o.window_alive_in_callback);
    EXPECT_EQ(w32::overlay_window(), nullptr);
    if (c.confirmed) {
      ASSERT_EQ(o.confirmed.size(), 1u);
      EXPECT_EQ(o.confirmed[0], c.confirmed);
      EXPECT_EQ(o.cancelled, 0);
    } else {
      EXPECT_TRUE(o.confirmed.empty());
      EXPECT_EQ(o.cancelled, 1);
    }
  }
}

// The trigger key held past the repeat delay: its repeats reach the
// overlay flagged as repeats and pick nothing; a fresh press does.
TEST_F(OverlayWindow, RepeatsOfAHeldKeyPickNothing) {
  std::vector<std::string> confirmed;
  int cancelled = 0;
  w32::show_overlay(
      loop_.root(), {"a", "b", "c"}, [&](const std::string& s) { confirmed.push_back(s); }, [&] { ++cancelled; },
      "wada", themes_);
  const HWND w = w32::overlay_window();
  ASSERT_NE(w, nullptr);
  const LPARAM repeat = LPARAM{1} << 30;
  for (WPARAM vk : {WPARAM{VK_SPACE}, WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}, WPARAM{'1'}})
    SendMessageW(w, WM_KEYDOWN, vk, repeat | 1);
  SendMessageW(w, WM_KEYDOWN, VK_RIGHT, repeat | 1);  // a held arrow still moves
  pump();
  EXPECT_TRUE(IsWindow(w));
  EXPECT_TRUE(confirmed.empty());
  EXPECT_EQ(cancelled, 0);
  SendMessageW(w, WM_KEYDOWN, VK_RETURN, 1);
  pump();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(confirmed, std::vector<std::string>{"b"});
}

TEST_F(OverlayWindow, SevenCandidatesFitTwoRowsAndTheWindowIsCentredOnTop) {
  bool called = false;
  w32::show_overlay(loop_.root(), {"1", "2", "3", "4", "5", "6", "7"}, [&](const std::string&) { called = true; },
                    [&] { called = true; }, "x", themes_);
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
