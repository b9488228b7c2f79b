#include "common/set_aside.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace files = tavrin::files;
using Clock = std::chrono::system_clock;

namespace {

const fs::path kScratch =
    fs::temp_directory_path() / ("tavrin-set-aside-" + std::to_string(::getpid()));
struct RemoveScratch : ::testing::Environment {
  void TearDown() override { fs::remove_all(kScratch); }
};
const auto* const kRemoveScratch = ::testing::AddGlobalTestEnvironment(new RemoveScratch);

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A local time, as the copies' names show it.
Clock::time_point at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&t));
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SetAsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = kScratch / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  std::optional<fs::path> set_aside(Clock::time_point now) {
    return files::set_aside(file(), log_fn(), "[Stats]", now);
  }
  fs::path file() const { return dir / "usage_stats.json"; }
  tavrin::LogFn log_fn() {
    return [this](std::string_view l) { lines.emplace_back(l); };
  }
  fs::path dir;
  std::vector<std::string> lines;
  // Not valid UTF-8 and with a byte-order mark: the bytes must survive as they are.
  const std::string bytes = "\xEF\xBB\xBF{\"wada\": {\"\xE0\xB7\x80\": 3}}\xFF\n";
};

}  // namespace

TEST_F(SetAsideTest, RenamesTheFileBesideItselfWithTheTimeAndSaysWhere) {
  write(file(), bytes);
  const auto kept = set_aside(at(2026, 12, 21, 7, 45, 12));
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, dir / "usage_stats.json.unreadable-20261221-074512");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(slurp(*kept), bytes);
  EXPECT_EQ(lines, std::vector<std::string>{"[Stats] Kept the unreadable usage_stats.json as "
                                            "usage_stats.json.unreadable-20261221-074512."});
}

TEST_F(SetAsideTest, AnAbsentFileIsNotAnError) {
  EXPECT_FALSE(set_aside(Clock::now()));
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(SetAsideTest, CopiesWithinOneSecondAllKeepTheirBytes) {
  const auto now = at(2026, 1, 2, 3, 4, 5);
  for (const char* content : {"first", "second", "third"}) {
    write(file(), content);
    ASSERT_TRUE(set_aside(now)) << content;
  }
  const std::string base = "usage_stats.json.unreadable-20260102-030405";
  EXPECT_EQ(slurp(dir / base), "first");
  EXPECT_EQ(slurp(dir / (base + "-2")), "second");
  EXPECT_EQ(slurp(dir / (base + "-3")), "third");
  EXPECT_EQ(lines.back(), "[Stats] Kept the unreadable usage_stats.json as " + base + "-3.");
}

TEST_F(SetAsideTest, KeepsOnlyTheNewestCopiesOfTheSameFile) {
  const std::vector<std::string> old_copies = {
      "usage_stats.json.unreadable-20250101-000000",
      "usage_stats.json.unreadable-20250101-000000-2",
      "usage_stats.json.unreadable-20251111-235959",
      "usage_stats.json.unreadable-20260101-120000",
      "usage_stats.json.unreadable-20260101-120000-10",
      "usage_stats.json.unreadable-20260101-120000-9",
  };
  // Not copies of this file, or not named as one: never touched.
  const std::vector<std::string> others = {
      "my_words.json.unreadable-20200101-000000",        "usage_stats.json.unreadable-old",
      "usage_stats.json.unreadable-20200101-000000.bak", "usage_stats.json.bak",
      "xusage_stats.json.unreadable-20200101-000000",
  };
  for (const auto& n : old_copies) write(dir / n, n);
  for (const auto& n : others) write(dir / n, n);
  write(file(), bytes);

  ASSERT_TRUE(set_aside(at(2026, 12, 21, 7, 45, 12)));

  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {
                                      "usage_stats.json.unreadable-20251111-235959",
                                      "usage_stats.json.unreadable-20260101-120000",
                                      "usage_stats.json.unreadable-20260101-120000-9",
                                      "usage_stats.json.unreadable-20260101-120000-10",
                                      "usage_stats.json.unreadable-20261221-074512",
                                  });
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir), expected);
  EXPECT_EQ(slurp(dir / "usage_stats.json.unreadable-20261221-074512"), bytes);
}

TEST_F(SetAsideTest, TheNewCopyStaysWhenTheClockHasGoneBack) {
  for (int day = 1; day <= files::kSetAsideKept; ++day)
    write(dir / ("usage_stats.json.unreadable-202612" + std::string(day < 10 ? "0" : "") +
                 std::to_string(day) + "-000000"),
          "old");
  write(file(), bytes);
  const auto kept = set_aside(at(2020, 6, 1, 0, 0, 0));
  ASSERT_TRUE(kept);
  EXPECT_EQ(slurp(*kept), bytes);
  const auto names = names_in(dir);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(files::kSetAsideKept));
  EXPECT_EQ(std::count(names.begin(), names.end(), "usage_stats.json.unreadable-20261201-000000"),
            0);  // the oldest of the others made room
}

TEST_F(SetAsideTest, AFileThatCannotBeRenamedStaysAndIsReported) {
  // A name that fits the folder while the copy's longer name does not.
  const fs::path long_file = dir / (std::string(240, 'u') + ".json");
  write(long_file, bytes);
  EXPECT_FALSE(files::set_aside(long_file, log_fn(), "[Stats]", Clock::now()));
  EXPECT_EQ(slurp(long_file), bytes);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[Stats] Warning: could not set aside " + long_file.filename().string() +
                          " \u2014 File name too long");
}
