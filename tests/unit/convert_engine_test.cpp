// Runs the built tavrin-convert and checks what its engine subcommands print
// and how they exit.
#include <gtest/gtest.h>

#include "../support/run_convert.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder of this test process's own, so parallel runs never share files;
// removed when the tests end.
const fs::path kScratch =
    fs::temp_directory_path() / ("tavrin-convert-engine-" + std::to_string(::getpid()));
struct RemoveScratch : ::testing::Environment {
  void TearDown() override { fs::remove_all(kScratch); }
};
const auto* const kRemoveScratch = ::testing::AddGlobalTestEnvironment(new RemoveScratch);

fs::path scratch(const std::string& name) {
  const auto dir = kScratch / name;
  fs::create_directories(dir);
  return dir;
}

const fs::path kFixtures = fs::path(TAVRIN_TEST_FIXTURES_DIR) / "dictionary";

using Result = tavrin::test::ConvertRun;

Result convert(const std::vector<std::string>& args) {
#ifndef TAVRIN_CONVERT_EXE
  (void)args;
  return {};
#else
  return tavrin::test::run_convert(TAVRIN_CONVERT_EXE, args);
#endif
}

// The fixtures stand in for both the shipped and the user folder.
std::vector<std::string> with_fixtures(std::vector<std::string> args) {
  args.insert(args.begin() + 1, {"--data", kFixtures.string(), "--user", kFixtures.string()});
  return args;
}

class ConvertEngine : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TAVRIN_CONVERT_EXE
    GTEST_SKIP() << "tavrin-convert is not part of this build";
#endif
  }
};

}  // namespace

TEST_F(ConvertEngine, SubcommandsPrintOneLinePerWord) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"transliterate", "wada", "kra", " "}, "\u0DC0\u0DAF\n\u0D9A\u0DCA\u200D\u0DBB\n \n"},
      {{"lookup", "mama", "Lanka", "hello,"},
       "\u0DB8\u0DB8\tmama\nLanka\t\u0DC5\u0DB1\u0DCA\u0D9A\nhello\t\u0DC4\u0DD9\u0DBD\u0DCA\u0DBD"
       "\u0DDC\n"},
      {{"lookup", "--mode", "english_first", "mama", "ada"},
       "mama\t\u0DB8\u0DB8\nada\t\u0D85\u0DAF\n"},
      {{"lookup", "hello", "--mode=singlish_always"},
       "\u0DC4\u0DD9\u0DBD\u0DCA\u0DBD\u0DDC\thello\n"},
      {{"lookup", "--", "--x"}, "--x\n"},  // after "--" everything is a word
      {{"entries", "wada", "hello", "blanks"},
       "\u0DC0\u0DA9\t\u0DC0\u0DD0\u0DA9\t\u0DC0\u0DAF\n\n\u0D9C\u0DB8\n"},
      {{"english", "hello", "amma", "Amma", "wada"},
       "true\ttrue\nfalse\ttrue\ntrue\ttrue\nfalse\tfalse\n"},
  };
  for (const auto& c : cases) {
    const Result r = convert(with_fixtures(c.args));
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
}

TEST_F(ConvertEngine, BadUsageExitsWithTwoAndOneLine) {
  const fs::path empty = scratch("empty");
  const struct {
    std::vector<std::string> args;
    std::string err_part;
  } cases[] = {
      {{"lookup", "--colour", "x"}, "unknown option '--colour'"},
      {{"lookup", "x", "--mode"}, "option '--mode' needs a value"},
      {{"lookup", "--mode", "hybrid", "x"}, "unknown mode 'hybrid'"},
      {{"entries", "--mode", "sinhala_first", "x"}, "unknown option '--mode'"},
      {{"english"}, "expected at least one WORD"},
      {{"transliterate", "--data"}, "option '--data' needs a value"},
      {{"lookup", "--data", empty.string(), "x"}, "cannot read the English word list"},
      {{"no-such-subcommand"}, "unknown subcommand"},
  };
  for (const auto& c : cases) {
    const Result r = convert(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(ConvertEngine, DataWarningsGoToStandardError) {
  const fs::path dir = scratch("nomap");
  std::ofstream(dir / "english_words.txt") << "hello\n";
  const Result r = convert({"lookup", "--data", dir.string(), "--user", dir.string(), "wada"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\u0DC0\u0DAF\twada\n");
  EXPECT_EQ(
      r.err,
      "[Dictionary] Warning: could not load sinhala_map.json \u2014 No such file or directory\n");
}
