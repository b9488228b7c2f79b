// Replacing a file on Windows while another program has it open.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>

#include "common/json.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch_dir() {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  const fs::path dir = fs::path(buf) / ("tavrin-atomic-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  return dir;
}

std::string read_all(const fs::path& p) {
  HANDLE h =
      CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return "<missing>";
  char buf[256];
  DWORD n = 0;
  ReadFile(h, buf, sizeof buf, &n, nullptr);
  CloseHandle(h);
  return std::string(buf, n);
}

// A reader (a virus scanner, the search indexer, the other program of the
// pair) that opens the file the usual way, without allowing its deletion,
// keeps it open for a moment.
TEST(AtomicWrite, WaitsOutAReaderThatHoldsTheTargetBriefly) {
  const fs::path dir = scratch_dir();
  const fs::path target = dir / "usage_stats.json";
  std::string error;
  ASSERT_TRUE(tavrin::json::write_file_atomic(target, "old", &error)) << error;
  HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread closer([held] {
    Sleep(150);
    CloseHandle(held);
  });
  const bool ok = tavrin::json::write_file_atomic(target, "new", &error);
  closer.join();
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(read_all(target), "new");
  // Nothing of the attempt is left beside the file.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
  fs::remove_all(dir);
}

// A hold that outlasts the retries: the save fails and says why, and the
// old contents and the folder stay as they were.
TEST(AtomicWrite, AHoldThatLastsFailsWithTheReasonAndLeavesNoTrace) {
  const fs::path dir = scratch_dir();
  const fs::path target = dir / "my_words.json";
  std::string error;
  ASSERT_TRUE(tavrin::json::write_file_atomic(target, "old", &error)) << error;
  HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(tavrin::json::write_file_atomic(target, "new", &error));
  const ULONGLONG took = GetTickCount64() - start;
  CloseHandle(held);
  EXPECT_FALSE(error.empty());
  EXPECT_LT(took, 3000u);
  EXPECT_EQ(read_all(target), "old");
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
  fs::remove_all(dir);
}

}  // namespace
