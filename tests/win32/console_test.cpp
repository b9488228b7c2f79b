// The tray program's log lines against a standard output that is not read:
// the keyboard hook logs from inside its callback, so a write that waits
// for the reader would stall every key of the desktop.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "tavrin/win32/console.h"

namespace tavrin::win32 {
namespace {

TEST(ConsoleLog, LoggingDoesNotWaitForAPipeThatNobodyReads) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 4096));
  ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, write_end));
  const LogFn log = console_log();

  // Far more than the pipe holds: 300 lines of about 100 bytes.
  const std::string filler(90, 'x');
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread logger([&] {
    for (int i = 0; i < 300; ++i) log("line " + std::to_string(i) + " " + filler);
    SetEvent(done);
  });
  const DWORD waited = WaitForSingleObject(done, 3000);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "a log call waited for the pipe's reader";
  EXPECT_FALSE(flush_console_log(100)) << "nothing has read the pipe yet";

  // Once the pipe is read, every line arrives whole and in order.
  std::string received;
  std::thread reader([&] {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) received.append(buf, n);
  });
  EXPECT_TRUE(flush_console_log(5000));
  if (waited != WAIT_OBJECT_0)
    WaitForSingleObject(done, 5000);
  logger.join();
  CloseHandle(write_end);  // the reader sees the end of the pipe
  reader.join();
  CloseHandle(read_end);
  CloseHandle(done);

  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "line " + std::to_string(i) + " " + filler + "\r\n";
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << received.substr(0, 200);
}

}  // namespace
}  // namespace tavrin::win32
