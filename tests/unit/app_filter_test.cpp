#include "tavrin/app_filter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

TEST(SensitiveTitle, KeywordsMatchAsSubstringsInAnyCase) {
  struct Case {
    const char* title;
    bool sensitive;
  };
  const Case cases[] = {
      {"Sign in - Google Accounts", true},
      {"SIGN IN", true},
      {"Log In to your bank", true},
      {"Password Manager", true},
      {"Windows Security: Enter network credentials", true},
      {"mysigninpage", true},  // inside a longer word
      {"Please authenticate", true},
      {"Credential", true},
      {"Untitled - Notepad", false},
      {"Logging in progress", false},  // "log in" needs the blank
      {"Sign-in", false},
      {"", false},
      {"\xe0\xb6\xb8\xe0\xb6\xb8 login", true},  // non-ASCII before the keyword
  };
  for (const Case& c : cases) EXPECT_EQ(title_is_sensitive(c.title), c.sensitive) << c.title;
}

TEST(ExeName, LastPathPartLowerCased) {
  EXPECT_EQ(exe_name_from_path("C:\\windows\\system32\\NOTEPAD.EXE"), "notepad.exe");
  EXPECT_EQ(exe_name_from_path("C:/Program Files/App/App.exe"), "app.exe");
  EXPECT_EQ(exe_name_from_path("plain.exe"), "plain.exe");
  EXPECT_EQ(exe_name_from_path("C:\\dir\\"), "");
  EXPECT_EQ(exe_name_from_path(""), "");
}

TEST(DisabledAppsFile, StringsLowerCasedOthersSkippedDuplicatesCollapse) {
  std::set<std::string> names;
  std::string error;
  ASSERT_TRUE(parse_disabled_apps(
      R"(["Notepad.EXE", 5, null, {"a": 1}, "notepad.exe", "Word.exe"])", names, error));
  EXPECT_EQ(names, (std::set<std::string>{"notepad.exe", "word.exe"}));
}

TEST(DisabledAppsFile, NotAnArrayOrNotJsonIsAnError) {
  for (const char* text :
       {"{\"notepad.exe\": true}", "[\"a.exe\",", "\"a.exe\"", "\xef\xbb\xbf[]"}) {
    std::set<std::string> names;
    std::string error;
    EXPECT_FALSE(parse_disabled_apps(text, names, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

class AppFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tavrin-app-filter-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "disabled_apps.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& contents) { std::ofstream(file_, std::ios::binary) << contents; }

  AppFilter make() {
    return AppFilter(
        file_, [this] { return foreground_; },
        [this](std::string_view line) { lines_.emplace_back(line); });
  }

  fs::path dir_;
  fs::path file_;
  std::string foreground_;
  std::vector<std::string> lines_;
};

TEST_F(AppFilterTest, ExcludesListedApplicationWhateverTheCase) {
  write(R"(["Notepad.EXE", 5])");
  AppFilter filter = make();
  filter.load();
  foreground_ = "notepad.exe";
  EXPECT_TRUE(filter.is_disabled());
  foreground_ = "wordpad.exe";
  EXPECT_FALSE(filter.is_disabled());
  EXPECT_TRUE(lines_.empty());
}

TEST_F(AppFilterTest, MissingFileIsSilentAndEmpty) {
  AppFilter filter = make();
  filter.load();
  foreground_ = "notepad.exe";
  EXPECT_FALSE(filter.is_disabled());
  EXPECT_TRUE(lines_.empty());
}

TEST_F(AppFilterTest, MalformedFileWarnsAndEmptiesTheEarlierList) {
  write(R"(["notepad.exe"])");
  AppFilter filter = make();
  filter.load();
  ASSERT_TRUE(filter.contains("notepad.exe"));
  write("[\"notepad.exe\"");
  filter.load();
  EXPECT_FALSE(filter.contains("notepad.exe"));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(
      lines_[0].rfind("[AppFilter] Warning: could not load disabled_apps.json \xe2\x80\x94 ", 0),
      0u)
      << lines_[0];
  EXPECT_GT(
      lines_[0].size(),
      std::string("[AppFilter] Warning: could not load disabled_apps.json \xe2\x80\x94 ").size());
}

TEST_F(AppFilterTest, ReloadReplacesTheSetWhole) {
  write(R"(["a.exe", "b.exe"])");
  AppFilter filter = make();
  filter.load();
  write(R"(["c.exe"])");
  filter.load();
  EXPECT_FALSE(filter.contains("a.exe"));
  EXPECT_FALSE(filter.contains("b.exe"));
  EXPECT_TRUE(filter.contains("C.EXE"));
}

TEST_F(AppFilterTest, LastActiveExeKeepsTheLastIdentifiedApplication) {
  AppFilter filter = make();
  EXPECT_EQ(filter.get_last_active_exe(), "");
  foreground_ = "notepad.exe";
  filter.is_disabled();
  foreground_ = "";  // no foreground window, or a process that cannot be opened
  EXPECT_FALSE(filter.is_disabled());
  EXPECT_EQ(filter.get_last_active_exe(), "notepad.exe");
  foreground_ = "word.exe";
  filter.is_disabled();
  EXPECT_EQ(filter.get_last_active_exe(), "word.exe");
}

TEST_F(AppFilterTest, FailingForegroundQueryIsNotExcluded) {
  write(R"([""])");  // an empty name on the list never matches "no application"
  AppFilter filter(file_, []() -> std::string { throw std::runtime_error("query failed"); });
  filter.load();
  EXPECT_FALSE(filter.is_disabled());
  EXPECT_EQ(filter.get_last_active_exe(), "");
}

}  // namespace
}  // namespace tavrin
