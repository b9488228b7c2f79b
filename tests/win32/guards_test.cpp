// The context guards against real windows: the foreground title and
// executable, and the UI Automation poller's fall-back where UI Automation
// cannot be created (as under Wine).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tavrin/win32/guards.h"
#include "tavrin/win32/uia_poller.h"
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
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(poller.is_browser_address_bar());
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
