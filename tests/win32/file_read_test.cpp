// The reader of outside files on Windows: a named pipe, a device or a folder
// in place of a data file is refused at once, a huge file by its size.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "common/file_read.h"

namespace {

namespace fs = std::filesystem;
namespace files = tavrin::files;

struct Outcome {
  bool read = false, not_found = false;
  std::string error;
};

// Reads on a thread of its own: a reader that waits fails the test, and the
// process ends rather than hanging the run.
Outcome read_bounded(const fs::path& path, std::uint64_t limit) {
  auto task = std::make_shared<std::packaged_task<Outcome()>>([path, limit] {
    Outcome o;
    o.read = files::read_regular_file(path, limit, &o.error, &o.not_found).has_value();
    return o;
  });
  auto result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "reading " << path.string() << " did not return within 5 s";
    std::fflush(stdout);
    std::_Exit(1);
  }
  return result.get();
}

fs::path scratch_dir() {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  const fs::path dir =
      fs::path(buf) / ("tavrin-file-read-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  return dir;
}

}  // namespace

TEST(FileReadWin32, ANamedPipeIsRefusedWithoutWaitingForItsServer) {
  const std::wstring name =
      L"\\\\.\\pipe\\tavrin-file-read-" + std::to_wstring(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                   1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const Outcome o = read_bounded(name, files::kJsonLimit);
  EXPECT_FALSE(o.read);
  EXPECT_FALSE(o.error.empty());
  CloseHandle(server);
}

TEST(FileReadWin32, FoldersDevicesAndHugeFilesAreRefusedWithTheReason) {
  const fs::path dir = scratch_dir();
  fs::create_directories(dir / "folder.json");
  const fs::path big = dir / "big.json";
  {
    HANDLE h = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = static_cast<LONGLONG>(files::kJsonLimit + 1);
    SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
  }
  struct Case {
    fs::path path;
    bool not_found;
    std::string error;
  };
  const Case cases[] = {
      {dir / "folder.json", false, "it is a folder, not a regular file"},
      {big, false, "it is 16,777,217 bytes, more than the 16 MiB this file may hold"},
      {dir / "absent.json", true, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const Outcome o = read_bounded(c.path, files::kJsonLimit);
    EXPECT_FALSE(o.read);
    EXPECT_EQ(o.not_found, c.not_found);
    EXPECT_EQ(o.error, c.error);
  }
  // The console and the null device open like files; neither is one.
  for (const wchar_t* device : {L"NUL", L"CONIN$", L"\\\\.\\NUL"}) {
    const Outcome o = read_bounded(device, files::kJsonLimit);
    EXPECT_FALSE(o.read);
    EXPECT_FALSE(o.error.empty());
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
