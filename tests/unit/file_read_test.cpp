// The reader of every file that comes from outside the program: it reads
// regular files whole and refuses, at once and with the reason, what would
// make it wait for ever or read without end.
#include "common/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../support/bounded.h"
#include "common/json.h"

namespace fs = std::filesystem;
namespace files = tavrin::files;

namespace {

class FileRead : public ::testing::Test {
 public:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tavrin-file-read-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  fs::path dir_;
};

// What the reader gave, in one string: "ok <contents>", or "missing <why>"
// for a file that does not exist, or "refused <why>".
std::string outcome(const std::function<std::optional<std::string>(std::string*, bool*)>& read) {
  std::string error = "(not set)";
  bool not_found = true;  // the reader must set it either way
  const auto data = read(&error, &not_found);
  if (data)
    return "ok " + *data;
  return (not_found ? "missing " : "refused ") + error;
}

}  // namespace

TEST_F(FileRead, RegularFilesAreReadAndEverythingElseRefusedAtOnce) {
  struct Case {
    const char* what;
    std::function<fs::path(FileRead&)> make;
    std::uint64_t limit;
    std::string expected;
  };
  const std::string pipe = "refused it is a pipe, not a regular file";
  const std::string device = "refused it is a device, not a regular file";
  const Case cases[] = {
      {"a file", [](FileRead& t) { return t.file("a", "word\n"); }, 100, "ok word\n"},
      {"an empty file", [](FileRead& t) { return t.file("a", ""); }, 100, "ok "},
      {"a file at the limit", [](FileRead& t) { return t.file("a", std::string(100, 'x')); }, 100,
       "ok " + std::string(100, 'x')},
      {"a file one byte over", [](FileRead& t) { return t.file("a", std::string(101, 'x')); }, 100,
       "refused it is 101 bytes, more than the 100 bytes this file may hold"},
      {"a link to a file",
       [](FileRead& t) {
         fs::create_symlink(t.file("target", "linked"), t.dir_ / "a");
         return t.dir_ / "a";
       },
       100, "ok linked"},
      {"no file", [](FileRead& t) { return t.dir_ / "absent"; }, 100,
       "missing No such file or directory"},
      {"a path through a file", [](FileRead& t) { return t.file("a", "x") / "b"; }, 100,
       "missing Not a directory"},
      {"a folder",
       [](FileRead& t) {
         fs::create_directories(t.dir_ / "a");
         return t.dir_ / "a";
       },
       100, "refused it is a folder, not a regular file"},
      {"a pipe nobody writes to",
       [](FileRead& t) {
         ::mkfifo((t.dir_ / "a").c_str(), 0600);
         return t.dir_ / "a";
       },
       100, pipe},
      {"a link to a pipe",
       [](FileRead& t) {
         ::mkfifo((t.dir_ / "fifo").c_str(), 0600);
         fs::create_symlink(t.dir_ / "fifo", t.dir_ / "a");
         return t.dir_ / "a";
       },
       100, pipe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path path = c.make(*this);
    const auto run = tavrin::test::run_bounded([&] {
      return outcome(
          [&](std::string* e, bool* nf) { return files::read_regular_file(path, c.limit, e, nf); });
    });
    ASSERT_TRUE(run.finished) << "the read did not return within the time limit";
    EXPECT_EQ(run.result, c.expected);
  }
}

TEST_F(FileRead, EndlessDevicesAreRefusedWithoutReadingThem) {
  // Read without a bound, each of these fills any memory: the child's cap
  // (2 GiB) and time limit make such a reader fail here instead.
  for (const char* device : {"/dev/zero", "/dev/urandom", "/dev/null"}) {
    SCOPED_TRACE(device);
    const fs::path link = dir_ / (std::string("link-") + fs::path(device).filename().string());
    fs::create_symlink(device, link);
    const auto run = tavrin::test::run_bounded([&] {
      return outcome([&](std::string* e, bool* nf) {
        return files::read_regular_file(link, files::kJsonLimit, e, nf);
      });
    });
    ASSERT_TRUE(run.finished) << "the read did not return within the time limit";
    EXPECT_EQ(run.result, "refused it is a device, not a regular file");
  }
}

TEST_F(FileRead, TheJsonReadersGoThroughItWithTheirLimit) {
  // A sparse file costs no disk: one byte over the limit of the JSON files.
  const fs::path big = dir_ / "big.json";
  std::ofstream(big).close();
  fs::resize_file(big, files::kJsonLimit + 1);
  const std::string too_big = "it is 16,777,217 bytes, more than the 16 MiB this file may hold";
  ::mkfifo((dir_ / "fifo.json").c_str(), 0600);

  const auto run = tavrin::test::run_bounded([&] {
    std::string out;
    for (const fs::path& p : {big, dir_ / "fifo.json"}) {
      std::string error;
      bool not_found = true;
      out += tavrin::json::read_text_file(p, &error, &not_found) ? "read" : error;
      out += not_found ? " (missing)\n" : "\n";
      const auto r = tavrin::json::read_file(p);
      out += (r.status == tavrin::json::ReadResult::Status::unreadable ? "" : "status? ") +
             r.error + "\n";
    }
    return out;
  });
  ASSERT_TRUE(run.finished);
  const std::string pipe = "it is a pipe, not a regular file";
  EXPECT_EQ(run.result, too_big + "\n" + too_big + "\n" + pipe + "\n" + pipe + "\n");

  // The word list's own limit lets a file of that size through.
  std::string error;
  const auto data = files::read_regular_file(big, files::kWordListLimit, &error);
  ASSERT_TRUE(data.has_value()) << error;
  EXPECT_EQ(data->size(), files::kJsonLimit + 1);
  fs::resize_file(big, files::kWordListLimit + 1);
  EXPECT_FALSE(files::read_regular_file(big, files::kWordListLimit, &error));
  EXPECT_EQ(error, "it is 67,108,865 bytes, more than the 64 MiB this file may hold");
}
