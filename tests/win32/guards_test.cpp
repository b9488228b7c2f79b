// The context guards against real windows: the foreground title and
// executable, a focused password box, the elevation of the window in front,
// the Caps Lock state the hook keeps, and the UI Automation poller's
// fall-back where UI Automation cannot be created (as under Wine).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tavrin/win32/guards.h"
#include "tavrin/win32/uia_poller.h"
#include "tavrin/win32/wide.h"
#include "test_window.h"

namespace tavrin::win32 {
namespace {

using testing::TestWindow;

TEST(Guards, ForegroundTitleAndExecutableOfThisProcess) {
  TestWindow window(L"Tavrin Guard \u0d9a Test");
  ASSERT_TRUE(window.activate());
  EXPECT_EQ(foreground_title(), "Tavrin Guard \xe0\xb6\x9a Test");
  EXPECT_EQ(foreground_exe(), "guards_test.exe");
  EXPECT_FALSE(is_sensitive_window());
  window.set_title(L"Please SIGN IN");
  EXPECT_TRUE(is_sensitive_window());
  window.set_title(L"Password Manager");
  EXPECT_TRUE(is_sensitive_window());
}

TEST(Guards, PasswordControlsByClassAndStyle) {
  struct Case {
    const wchar_t* class_name;
    unsigned long style;
    bool password;
  };
  const Case cases[] = {
      {L"Edit", ES_PASSWORD | ES_AUTOHSCROLL, true},
      {L"EDIT", ES_PASSWORD, true},
      {L"Edit", ES_AUTOHSCROLL | ES_MULTILINE, false},
      {L"RichEdit20W", ES_PASSWORD, true},
      {L"RICHEDIT50W", ES_PASSWORD, true},
      {L"RichEdit", ES_PASSWORD, true},
      {L"RichEdit20A", 0, false},
      {L"Button", ES_PASSWORD, false},  // the same bit means BS_... there
      {L"EditBox", ES_PASSWORD, false},
      {L"Ed", ES_PASSWORD, false},
      {L"", ES_PASSWORD, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_password_control(c.class_name, c.style), c.password) << from_wide(c.class_name);
}

TEST(Guards, FocusedEditWithThePasswordStyle) {
  TestWindow window(L"Tavrin Field Guard");
  ASSERT_TRUE(window.activate());
  EXPECT_FALSE(focused_is_password_control());
  const LONG style = GetWindowLongW(window.edit(), GWL_STYLE);
  SetWindowLongW(window.edit(), GWL_STYLE, style | ES_PASSWORD);
  EXPECT_TRUE(focused_is_password_control());
  EXPECT_FALSE(is_sensitive_window());  // the title says nothing
  SetWindowLongW(window.edit(), GWL_STYLE, style);
  EXPECT_FALSE(focused_is_password_control());
}

TEST(Guards, OurOwnWindowIsNotElevated) {
  TestWindow window(L"Tavrin Elevation Guard");
  ASSERT_TRUE(window.activate());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(is_elevated_foreground());
}

TEST(Guards, EachCapsLockPressTurnsTheStateOver) {
  // Caps Lock is up here, so each call counts as a press, not a repeat.
  ASSERT_FALSE(GetAsyncKeyState(VK_CAPITAL) & 0x8000);
  const bool at_start = caps_lock_toggled();
  note_caps_lock_press();
  EXPECT_EQ(caps_lock_toggled(), !at_start);
  EXPECT_EQ(caps_lock_toggled(), !at_start);  // reading changes nothing
  note_caps_lock_press();
  EXPECT_EQ(caps_lock_toggled(), at_start);
}

TEST(UiaPoller, AnswersFalseAndReportsASetupFailureOnce) {
  std::mutex mutex;
  std::vector<std::string> lines;
  UiaPoller poller([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  EXPECT_FALSE(poller.started());
  EXPECT_FALSE(poller.is_browser_address_bar());
  EXPECT_TRUE(poller.started());
  Sleep(500);  // several poll periods, or the setup failure
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(poller.is_browser_address_bar());
    EXPECT_FALSE(poller.is_password_field());
  }
  std::lock_guard lock(mutex);
  if (lines.empty()) {
    GTEST_SKIP() << "UI Automation is available here; the failure path is not taken";
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("  [UIA] poller failed to init: ", 0), 0u) << lines[0];
  EXPECT_GT(lines[0].size(), std::string("  [UIA] poller failed to init: ").size());
}

}  // namespace
}  // namespace tavrin::win32
