// The tray program's shell integration under Wine: single instance, the Run
// value, the Jump List's console line, the event loop, glass and fonts.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tavrin/startup.h"
#include "tavrin/win32/event_loop.h"
#include "tavrin/win32/fonts.h"
#include "tavrin/win32/glass.h"
#include "tavrin/win32/jump_list.h"
#include "tavrin/win32/run_key.h"
#include "tavrin/win32/single_instance.h"
#include "tavrin/win32/tray_icon.h"
#include "test_window.h"

namespace w32 = tavrin::win32;

namespace {

std::wstring unique(const wchar_t* base) {
  return std::wstring(base) + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(GetTickCount());
}

}  // namespace

TEST(SingleInstance, SecondMutexSeesTheFirstAndEventsCountOnce) {
  const std::wstring mutex = unique(L"TavrinTestMutex");
  EXPECT_TRUE(w32::acquire_mutex(mutex.c_str()));
  EXPECT_FALSE(w32::acquire_mutex(mutex.c_str()));

  const std::wstring name = unique(L"TavrinTestEvent");
  w32::signal_running_instance(name.c_str());  // nobody listens yet: silently nothing
  const HANDLE ev = w32::create_signal_event(name.c_str());
  ASSERT_NE(ev, nullptr);
  EXPECT_FALSE(w32::poll_signal_event(ev));
  w32::signal_running_instance(name.c_str());
  w32::signal_running_instance(name.c_str());  // two requests between two ticks
  EXPECT_TRUE(w32::poll_signal_event(ev));
  EXPECT_FALSE(w32::poll_signal_event(ev));  // auto-reset: one open
  EXPECT_FALSE(w32::poll_signal_event(nullptr));
  CloseHandle(ev);
}

TEST(RunKey, StartupChoiceDrivesTheQuotedRunValue) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tavrin-runkey-" + std::to_string(GetTickCount()));
  const std::wstring exe = L"C:\\Program Files\\Tavrin\\Tavrin.exe";
  tavrin::startup::Startup s(
      dir, [&](bool on) { w32::run_key::apply(on, exe); }, nullptr);
  s.sync();
  EXPECT_EQ(w32::run_key::read(), L"\"" + exe + L"\"");
  EXPECT_FALSE(s.toggle());
  EXPECT_EQ(w32::run_key::read(), L"");
  EXPECT_TRUE(w32::run_key::apply(false, exe));  // a missing value is no failure
  s.sync();                                      // still off: stays removed
  EXPECT_EQ(w32::run_key::read(), L"");
  EXPECT_TRUE(s.toggle());
  EXPECT_EQ(w32::run_key::read(), L"\"" + exe + L"\"");
  w32::run_key::apply(false, exe);
  std::filesystem::remove_all(dir);
}

TEST(JumpList, FailureIsOneConsoleLineAndNoThrow) {
  std::vector<std::string> lines;
  w32::jump_list::setup(L"C:\\Tavrin\\Tavrin.exe",
                        [&](std::string_view l) { lines.emplace_back(l); });
  // Windows builds the list silently; Wine implements none of it.
  for (const auto& l : lines) EXPECT_EQ(l.rfind("[JumpList] ", 0), 0u) << l;
  EXPECT_LE(lines.size(), 1u);
}

TEST(EventLoop, TimersPostedCallsAndQuit) {
  w32::EventLoop loop;
  ASSERT_TRUE(loop.create());
  EXPECT_FALSE(IsWindowVisible(loop.root()));
  std::vector<std::string> order;
  loop.after(60, [&] {
    order.push_back("late");
    loop.quit();
  });
  loop.after(10, [&] { order.push_back("early"); });
  std::thread([&] { loop.post([&] { order.push_back("posted"); }); }).join();
  loop.run();
  EXPECT_EQ(order, (std::vector<std::string>{"posted", "early", "late"}));
}

TEST(Glass, RoundedRegionAndCompositorCall) {
  const HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w32::glass::set_rounded_corners(w, 300, 200, 10));
  RECT box{};
  EXPECT_NE(GetWindowRgnBox(w, &box), ERROR);
  EXPECT_EQ(box.right - box.left, 300);  // region 0,0..301,201 clipped to the window
  // The entry point exists on Windows 10/11 and in Wine; its answer is ignored.
  EXPECT_TRUE(w32::glass::apply(w, 0x55B29108u));
  DestroyWindow(w);
}

TEST(Fonts, SinhalaFallsBackToAnInstalledSinhalaFont) {
  const std::wstring sample = L"\u0DC3\u0DD2\u0D82\u0DC4\u0DBD";
  const std::wstring face = w32::fonts::sinhala_face(L"Nirmala UI");
  EXPECT_TRUE(w32::fonts::covers(face, sample)) << "no Sinhala-capable font chosen";
  EXPECT_FALSE(w32::fonts::covers(L"No Such Font At All", sample));
  const std::wstring ui = w32::fonts::ui_face(L"Segoe UI", L"Select \u2190\u2192");
  EXPECT_TRUE(w32::fonts::covers(ui, L"Select \u2190\u2192"));
}

TEST(TrayPicture, DrawnDiscWithAWhiteLetterWhenTheFileIsMissing) {
  const auto palette = *tavrin::themes::find("Ocean Dark");
  const auto on = w32::make_icon(true, palette, L"C:\\no\\such\\Tavrin.ico", 64);
  ASSERT_EQ(on.width, 64);
  EXPECT_EQ(on.at(0, 0)[3], 0);    // transparent outside the disc
  const auto* rim = on.at(6, 32);  // inside the disc, left of the letter
  EXPECT_EQ(rim[0], 8);
  EXPECT_EQ(rim[1], 145);
  EXPECT_EQ(rim[2], 178);
  int white = 0;
  for (int y = 20; y < 44; ++y)
    for (int x = 20; x < 44; ++x) white += on.at(x, y)[0] > 240 && on.at(x, y)[2] > 240;
  EXPECT_GT(white, 20) << "no white letter in the middle";
  const auto off = w32::make_icon(false, palette, L"C:\\no\\such\\Tavrin.ico", 64);
  EXPECT_EQ(off.at(6, 32)[0], 107);  // paused: the grey disc
  EXPECT_EQ(off.at(6, 32)[2], 128);
}

TEST(TrayPicture, IconFileIsScaledAndGreyedWhenPaused) {
  const std::wstring ico = std::filesystem::path(TAVRIN_TEST_DATA_DIR).wstring() + L"\\Tavrin.ico";
  const auto on = w32::make_icon(true, *tavrin::themes::find("Red & Black"), ico, 32);
  ASSERT_EQ(on.width, 32);
  const auto* p = on.at(16, 3);  // the red square's top edge area
  EXPECT_GT(p[0], p[2] + 60);
  const auto off = w32::make_icon(false, *tavrin::themes::find("Red & Black"), ico, 32);
  const auto* q = off.at(16, 3);
  EXPECT_EQ(q[0], q[1]);
  EXPECT_EQ(q[1], q[2]);
  EXPECT_LT(q[0], p[0]);
}

TEST(TrayPicture, PngImagesInTheIconFileAreDecoded) {
  // A 2 x 2 icon whose only image is PNG: red, half-transparent green, blue, clear.
  static const unsigned char kIco[] = {
      0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x02, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x4f,
      0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a,
      0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
      0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x16, 0x49,
      0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x08, 0x1b, 0x18, 0x80,
      0x34, 0x90, 0xcd, 0xc0, 0x00, 0x00, 0x3a, 0xdc, 0x05, 0x7c, 0x7d, 0x0b, 0x6b, 0x2b, 0x00,
      0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  const auto file = std::filesystem::temp_directory_path() /
                    ("tavrin-png-" + std::to_string(GetTickCount()) + ".ico");
  {
    FILE* f = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(kIco, 1, sizeof kIco, f);
    fclose(f);
  }
  const auto img = w32::make_icon(true, *tavrin::themes::find("Slate"), file, 2);
  std::filesystem::remove(file);
  ASSERT_EQ(img.width, 2);
  // Not the drawn disc (which is Slate blue): the file's own red pixel.
  EXPECT_GT(img.at(0, 0)[0], 200);
  EXPECT_LT(img.at(0, 0)[2], 60);
  EXPECT_GT(img.at(0, 0)[3], 200);
  EXPECT_LT(img.at(1, 1)[3], 60);  // the clear pixel stays (nearly) clear
}

namespace {

// A shell that is still starting: the first offers of the icon time out.
std::atomic<int> g_add_failures_left{0};
std::atomic<bool> g_icon_shown{false};
std::atomic<int> g_shell_calls{0};

BOOL WINAPI busy_shell(DWORD message, NOTIFYICONDATAW*) {
  ++g_shell_calls;
  if (message == NIM_ADD) {
    if (g_add_failures_left.load() > 0) {
      --g_add_failures_left;
      SetLastError(ERROR_TIMEOUT);
      return FALSE;
    }
    g_icon_shown = true;
    return TRUE;
  }
  if (message == NIM_MODIFY)
    return g_icon_shown.load() ? TRUE : FALSE;
  return TRUE;
}

}  // namespace

TEST(TrayIcon, OffersTheIconAgainWhileTheShellIsBusy) {
  g_add_failures_left = 2;
  w32::set_notify_for_test(&busy_shell);
  tavrin::themes::Themes themes;
  {
    w32::TrayIcon tray(L"tavrin retry test", std::filesystem::path("no-such-file.ico"), themes, {});
    ASSERT_TRUE(tray.start());
    EXPECT_FALSE(g_icon_shown.load());
    EXPECT_TRUE(
        tavrin::win32::testing::TestWindow::wait_for([] { return g_icon_shown.load(); }, 8000));
    // Once shown, the offers stop.
    const int calls = g_shell_calls.load();
    Sleep(2500);
    EXPECT_EQ(g_shell_calls.load(), calls);
    tray.stop();
  }
  w32::set_notify_for_test(nullptr);
}
