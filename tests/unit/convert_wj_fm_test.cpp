// Runs the built tavrin-convert: the wijesekera, fm-to-unicode,
// unicode-to-fm and detect subcommands, their output and exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/run_convert.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace {

using Result = tavrin::test::ConvertRun;

// Without the macro the file still compiles: the helper records a test failure and hands back an
// empty result, and the casts to void keep the unused parameters from raising warnings.
Result run(const std::vector<std::string>& args, const std::string& input = "") {
#ifndef TAVRIN_CONVERT_EXE
  (void)args;
  (void)input;
  // ADD_FAILURE is used because the fatal assertions of GoogleTest return from the function
  // without a value, which a function that returns a Result cannot do.
  ADD_FAILURE() << "TAVRIN_CONVERT_EXE is not defined for this test";
  return {};
#else
  return tavrin::test::run_convert(TAVRIN_CONVERT_EXE, args, input);
#endif
}

const std::string kData = TAVRIN_TEST_DATA_DIR;

TEST(ConvertWijesekera, PrintsTheTextTheApplicationShows) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"wijesekera", "f", "m", "`", "a", "u"}, "ප්‍රේම\n"},
      {{"wijesekera", "f", "k", "d", "a"}, "නෝ\n"},
      {{"wijesekera", "k", "1", "e"}, "න1e\n"},
      {{"wijesekera", "l", "space", "l", "backspace", "k"}, "ක න\n"},
      {{"wijesekera", "--", "-", "k"}, "-න\n"},  // after "--" every argument is a key name
  };
  for (const auto& [args, want] : cases) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Compared as code points, so that a missing zero-width joiner or vowel sign can be read in
    // the failure message. The first key name, args[1], labels the case.
    EXPECT_EQ(tavrin::text::hex_code_points(r.out), tavrin::text::hex_code_points(want)) << args[1];
  }
  const Result none = run({"wijesekera"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("key"), std::string::npos) << none.err;
}

// One pair of texts serves both directions. The digits stay as they are, while the closing full
// stop is an apostrophe in the legacy text. Neither text ends with a line feed, so a run that
// added one would fail.
TEST(ConvertFm, ConvertsStandardInputWholeInBothDirections) {
  const std::string legacy = "YS% ,xldj\nfldaIh 2024'";
  const std::string uni = "ශ්‍රී ලංකාව\nකෝෂය 2024.";
  const Result to_uni = run({"fm-to-unicode", "--data", kData}, legacy);
  EXPECT_EQ(to_uni.status, 0);
  EXPECT_EQ(tavrin::text::hex_code_points(to_uni.out), tavrin::text::hex_code_points(uni));
  const Result to_fm = run({"unicode-to-fm", "--data", kData}, uni);
  EXPECT_EQ(to_fm.status, 0);
  EXPECT_EQ(to_fm.out, legacy);
  EXPECT_TRUE(to_fm.err.empty()) << to_fm.err;
}

TEST(ConvertFm, MissingTableWarnsAndCopiesTheText) {
  const fs::path empty = fs::temp_directory_path() / "tavrin-convert-wj-fm-empty";
  fs::create_directories(empty);
  const Result r = run({"fm-to-unicode", "--data", empty.string()}, "fl x");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "fl x");
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // warning opens standard error; the reason after the dash is left open.
  EXPECT_EQ(r.err.rfind("[FMConverter] Warning: could not load fm_abhaya.json \u2014 ", 0), 0u)
      << r.err;
  fs::remove_all(empty);
}

// Empty input counts as legacy, and one Sinhala letter (E0 B6 9A is U+0D9A) after Latin text is
// enough for unicode. A text given as an argument is refused with status 2.
TEST(ConvertFm, DetectNamesTheEncodingAndRefusesArguments) {
  EXPECT_EQ(run({"detect"}, "plain text").out, "legacy\n");
  EXPECT_EQ(run({"detect"}, "").out, "legacy\n");
  EXPECT_EQ(run({"detect"}, "abc \xE0\xB6\x9A").out, "unicode\n");
  for (const char* sub : {"detect", "fm-to-unicode", "unicode-to-fm"}) {
    const Result r = run({sub, "text"});
    EXPECT_EQ(r.status, 2) << sub;
    EXPECT_NE(r.err.find("standard input"), std::string::npos) << r.err;
  }
}

}  // namespace
