// `tavrin-convert text` run as a program over a small data folder: what a
// text becomes when it is typed through the interpreter.
#include <gtest/gtest.h>

#include "../support/run_convert.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "common/text.h"
#include "engine/transliterator.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(TAVRIN_TEST_FIXTURES_DIR) / "interceptor";
const std::string MAMA = "\u0db8\u0db8";
const std::string WADA = "\u0dc0\u0dd0\u0da9";
const std::string WADA2 = "\u0dc0\u0daf";
const std::string ADA = "\u0d85\u0daf";

std::string T(std::string_view w) {
  return tavrin::engine::transliterate(w);
}

using Outcome = tavrin::test::ConvertRun;

Outcome convert(const std::string& input, const std::string& args,
                const fs::path& user = kFixtures / "user") {
  std::vector<std::string> argv = {"text", "--data", (kFixtures / "data").string(), "--user",
                                   user.string()};
  for (auto& w : tavrin::test::words_of(args)) argv.push_back(std::move(w));
  return tavrin::test::run_convert(TAVRIN_CONVERT_EXE, argv, input);
}

std::string shown(const std::string& s) {
  return "\"" + s + "\" [" + tavrin::text::hex_code_points(s) + "]";
}

struct Case {
  std::string input, expected;
};

void check(const std::vector<Case>& cases, const std::string& args = "") {
  ASSERT_TRUE(fs::exists(fs::path(TAVRIN_CONVERT_EXE)))
      << fs::path(TAVRIN_CONVERT_EXE) << " is not built";
  for (const Case& c : cases) {
    const Outcome r = convert(c.input, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected) << "input " << shown(c.input) << " args " << args << "\n got "
                                 << shown(r.out) << "\nwant " << shown(c.expected);
  }
}

TEST(ConvertText, WordsBecomeTheirFirstCandidate) {
  check({
      {"mama kiri hello.\n", MAMA + " " + T("kiri") + " hello.\n"},
      {"mama!mama?mama:mama;mama,", MAMA + "!" + MAMA + "?" + MAMA + ":" + MAMA + ";" + MAMA + ","},
      {"kiri", T("kiri")},  // the end of the text ends the last word
      {"", ""},
      {"  \n\n  ", "  \n\n  "},
      {"2024 is", "2024 is"},
      {"blank", "\u0d9b"},  // the empty option is skipped
  });
}

TEST(ConvertText, TypingRulesOfHybridMode) {
  check({
      {"NASA A1 \\mama /hello /wada", "NASA A1 mama " + T("hello") + " " + WADA},
      {"\"mama\" hello' 'kiri'", "\"" + MAMA + "\" hello' '" + T("kiri") + "'"},
      {"ada Ada", ADA + " " + ADA},  // the map path knows no capitalised English
      // Brackets come off before the lookup and go back on; joined English stays.
      {"(hello) [mama] hello-hello hello/kiri",
       "(hello) [" + MAMA + "] hello-hello " + T("hello/kiri")},
  });
}

TEST(ConvertText, WhiteSpaceAndOtherTextPassUnchanged) {
  check({
      {"mama\nmama\r\nkiri\r", MAMA + "\n" + MAMA + "\r\n" + T("kiri") + "\r"},
      {"mama\tkiri\t\thello", MAMA + "\t" + T("kiri") + "\t\thello"},
      {"\u0d86\u0dba\u0dd4\u0db6\u0ddd\u0dc0\u0db1\u0dca mama",
       "\u0d86\u0dba\u0dd4\u0db6\u0ddd\u0dc0\u0db1\u0dca " + MAMA},
      {"\xff mama \xc3", "\xff " + MAMA + " \xc3"},           // bytes that are not UTF-8
      {"\xf0\x9f\x98\x80 mama", "\xf0\x9f\x98\x80 " + MAMA},  // outside the BMP
      {"mama\fkiri\v", MAMA + "\f" + T("kiri") + "\v"},
  });
}

// Several spellings: the one the pick history puts first, else the map's first.
TEST(ConvertText, ChooserTakesTheFavouriteAndLearnsNothing) {
  const std::string history = tavrin::test::read_file(kFixtures / "user" / "usage_stats.json");
  check({{"wada, wada", WADA2 + ", " + WADA2}});
  EXPECT_EQ(tavrin::test::read_file(kFixtures / "user" / "usage_stats.json"), history);
  const fs::path empty =
      fs::temp_directory_path() / ("tavrin-text-user-" + std::to_string(::getpid()));
  fs::create_directories(empty);
  const Outcome r = convert("wada wada.", "", empty);
  EXPECT_EQ(r.out, WADA + " " + WADA + ".");
  EXPECT_FALSE(fs::exists(empty / "usage_stats.json"));
  fs::remove_all(empty);
}

TEST(ConvertText, Modes) {
  // ada and mama are ambiguous: English when English comes first
  check({{"ada hello mama kiri", "ada hello mama " + T("kiri")}}, "--mode english_first");
  check({{"ada hello NASA /mama", ADA + " " + T("hello") + " NASA " + T("/mama")}},
        "--mode=singlish_always");
}

TEST(ConvertText, UsageErrors) {
  ASSERT_TRUE(fs::exists(fs::path(TAVRIN_CONVERT_EXE)));
  for (const std::string args : {"--mode hybrid", "some words", "--mode"}) {
    const Outcome r = convert("mama", args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err.find("tavrin-convert text: "), std::string::npos) << args;
  }
}

}  // namespace
