/*
 * Runs Startup against a real folder under the temp directory, with callbacks that append to
 * vectors standing in for the registry and the log. A test puts startup.json in a chosen state,
 * builds a Startup through make(), calls sync() or toggle(), then compares the bytes on disk, the
 * recorded Run value writes and the log lines. The vectors belong to the fixture and keep growing
 * across Startup objects, so tests that loop over cases clear the ones they check before the next
 * run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tavrin/startup.h"

namespace fs = std::filesystem;
using tavrin::startup::Startup;

namespace {

// A missing file gives an empty string instead of an error, so it shows up as a mismatch in the
// caller's comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so different tests of this fixture can run in parallel
    // processes without sharing a folder.
    base_ = fs::temp_directory_path() /
            ("tavrin-startup-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(base_);
    dir_ = base_ / "Orvek Tavrin";  // not created: the first save makes it
  }
  void TearDown() override { fs::remove_all(base_); }

  Startup make() {
    // Both callbacks capture the fixture, so the returned Startup must not outlive it. The log
    // text is copied out of the view, which need not stay valid after the call.
    return Startup(
        dir_, [this](bool on) { registry_.push_back(on); },
        [this](std::string_view l) { lines_.emplace_back(l); });
  }
  void write(const std::string& text) {
    fs::create_directories(dir_);
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // Startup reads them.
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
  // A falsy "enabled" inside an object turns the choice off; a missing key or a non-object leaves
  // it on. "no" is a non-empty string, hence true.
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
    // The file is replaced, not merged: {"enabled": 0, "x": 1} becomes {"enabled": false} and "x"
    // is gone.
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
  EXPECT_TRUE(s.toggle());         // nothing could be stored, so the choice is still on
  EXPECT_TRUE(registry_.empty());  // the Run value is left as it was
  // sync() and toggle() each try to save, giving two warnings. The assertion is fatal because the
  // next line indexes the vector.
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0].rfind("[Startup] Warning: could not save startup.json \u2014 ", 0), 0u);
}

TEST_F(StartupTest, AFileThatCannotBeUsedIsReportedAndSetAsideBeforeItIsReplaced) {
  struct Case {
    const char* what;
    std::string bytes;   // written as startup.json; "(pipe)" and "(folder)" make those instead
    std::string reason;  // the start of the warning's reason
  };
  const Case cases[] = {
      {"not JSON", "not json", "parse error"},
      {"a byte-order mark", "\xEF\xBB\xBF{\"enabled\": false}",
       "unexpected byte-order mark at line 1, column 1"},
      {"not an object", "[false]", "expected a JSON object"},
      {"empty", "", "parse error"},
      {"a pipe", "(pipe)", "it is a pipe, not a regular file"},
      {"a folder", "(folder)", "it is a folder, not a regular file"},
  };
  for (const bool toggle : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (toggle ? ", toggle" : ", sync"));
      // A file set aside by the previous case would otherwise be counted among this case's kept
      // files.
      fs::remove_all(base_);
      fs::create_directories(dir_);
      // A plain blocking open of a pipe without a writer would hang, so this case also shows that
      // the type is handled before any such open.
      if (c.bytes == "(pipe)")
        ASSERT_EQ(::mkfifo((dir_ / "startup.json").c_str(), 0600), 0);
      else if (c.bytes == "(folder)")
        fs::create_directories(dir_ / "startup.json" / "inside");
      else
        write(c.bytes);
      registry_.clear();
      lines_.clear();
      Startup s = make();
      if (toggle)
        EXPECT_FALSE(s.toggle());  // a file that cannot be used counts as on
      else
        s.sync();
      // The choice is written whole, the Run value follows it.
      EXPECT_EQ(stored(), toggle ? R"({"enabled": false})" : R"({"enabled": true})");
      EXPECT_EQ(registry_, std::vector<bool>{!toggle});
      ASSERT_EQ(lines_.size(), 2u);
      const std::string head = "[Startup] Warning: could not load startup.json \u2014 " + c.reason;
      EXPECT_EQ(lines_[0].substr(0, head.size()), head);
      // The suffix is 14 characters long, counting its leading space.
      EXPECT_EQ(lines_[0].substr(lines_[0].size() - 14), " (taken as on)");
      // What the user had is kept beside it, untouched.
      std::vector<fs::path> kept;
      // Collects whatever is not startup.json, so a leftover temporary file would also break the
      // count of one.
      for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().filename() != "startup.json")
          kept.push_back(e.path());
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].filename().string().rfind("startup.json.unreadable-", 0), 0u);
      EXPECT_EQ(lines_[1], "[Startup] Kept the unreadable startup.json as " +
                               kept[0].filename().string() + ".");
      if (c.bytes == "(pipe)")
        EXPECT_TRUE(fs::is_fifo(kept[0]));
      else if (c.bytes == "(folder)")
        EXPECT_TRUE(fs::exists(kept[0] / "inside"));
      else
        EXPECT_EQ(slurp(kept[0]), c.bytes);
      // Once replaced, the file is sound: nothing more to say.
      lines_.clear();
      make().sync();
      // The streamed operand is evaluated only on failure, so lines_[0] is not touched when the
      // vector is empty.
      EXPECT_TRUE(lines_.empty()) << lines_[0];
    }
  }
}

TEST_F(StartupTest, SoundFilesAreReadWithoutAWord) {
  for (const char* text : {R"({"enabled": false})", R"({})", R"({"enabled": "no", "x": [1]})"}) {
    SCOPED_TRACE(text);
    write(text);
    lines_.clear();
    make().sync();
    EXPECT_TRUE(lines_.empty()) << lines_[0];
    // One entry means that nothing was set aside and no temporary file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
}
