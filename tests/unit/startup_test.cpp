#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tavrin/startup.h"

namespace fs = std::filesystem;
using tavrin::startup::Startup;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("tavrin-startup-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(base_);
    dir_ = base_ / "Orvek Tavrin";  // not created: the first save makes it
  }
  void TearDown() override { fs::remove_all(base_); }

  Startup make() {
    return Startup(dir_, [this](bool on) { registry_.push_back(on); },
                   [this](std::string_view l) { lines_.emplace_back(l); });
  }
  void write(const std::string& text) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "startup.json", std::ios::binary) << text;
  }
  std::string stored() { return slurp(dir_ / "startup.json"); }

  fs::path base_, dir_;
  std::vector<bool> registry_;  // every Run value write (true) or delete (false)
  std::vector<std::string> lines_;
};

}  // namespace

TEST_F(StartupTest, FirstSyncCreatesFolderFileAndRunValue) {
  make().sync();
  EXPECT_EQ(stored(), R"({"enabled": true})");
  EXPECT_EQ(registry_, std::vector<bool>{true});
  EXPECT_TRUE(lines_.empty());
}

TEST_F(StartupTest, StoredChoiceReadByTruthinessAndRewrittenExactly) {
  struct Case {
    const char* file;
    bool on;
  };
  const Case cases[] = {
      {R"({"enabled": false})", false},
      {R"({"enabled":null})", false},
      {R"({"enabled": 0, "x": 1})", false},
      {R"({"enabled": ""})", false},
      {R"({"enabled": []})", false},
      {R"({})", true},
      {R"([false])", true},
      {R"({"enabled": "no"})", true},
      {"not json", true},
      {"\xEF\xBB\xBF{\"enabled\": false}", true},  // a byte-order mark is malformed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write(c.file);
    registry_.clear();
    Startup s = make();
    EXPECT_EQ(s.is_enabled(), c.on);
    s.sync();
    EXPECT_EQ(stored(), c.on ? R"({"enabled": true})" : R"({"enabled": false})");
    EXPECT_EQ(registry_, std::vector<bool>{c.on});
  }
}

TEST_F(StartupTest, ToggleFlipsFileAndRegistry) {
  Startup s = make();
  EXPECT_FALSE(s.toggle());  // no file counts as on
  EXPECT_EQ(stored(), R"({"enabled": false})");
  EXPECT_TRUE(s.toggle());
  EXPECT_EQ(stored(), R"({"enabled": true})");
  EXPECT_EQ(registry_, (std::vector<bool>{false, true}));
}

TEST_F(StartupTest, SaveFailsWhenTheFolderCannotBeMade) {
  // A plain file where the folder should be: ensure_dir fails for root too.
  fs::create_directories(base_);
  std::ofstream(dir_) << "x";
  Startup s = make();
  s.sync();
  EXPECT_TRUE(s.toggle());  // nothing could be stored, so the choice is still on
  EXPECT_TRUE(registry_.empty());  // the Run value is left as it was
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0].rfind("[Startup] Warning: could not save startup.json \u2014 ", 0), 0u);
}
