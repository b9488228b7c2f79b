// Runs the built tavrin-convert and checks what its engine subcommands print
// and how they exit, and how every subcommand meets standard streams that
// fail: one line on standard error and a clear status, never an abort.
#include <gtest/gtest.h>

#include "../support/run_convert.h"
#include "../support/word_list.h"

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
// Runs once after the last test, not after each, so folders from scratch stay usable for the whole
// run.
struct RemoveScratch : ::testing::Environment {
  void TearDown() override { fs::remove_all(kScratch); }
};
// The variable exists only so that the registration happens before main starts the tests.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const kRemoveScratch = ::testing::AddGlobalTestEnvironment(new RemoveScratch);

// Asking twice for one name gives the same folder with its files still in it; unlike a fresh
// folder, it is not emptied first.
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
  // Keeps the file compiling when there is no program to run; the fixture's SetUp skips the tests
  // before this empty result could be checked.
  return {};
#else
  return tavrin::test::run_convert(TAVRIN_CONVERT_EXE, args);
#endif
}

// The fixtures stand in for both the shipped and the user folder.
std::vector<std::string> with_fixtures(std::vector<std::string> args) {
  // The first argument must be the subcommand. The folders go right behind it, ahead of any "--"
  // in the case, because after that mark they would be taken for words.
  args.insert(args.begin() + 1, {"--data", kFixtures.string(), "--user", kFixtures.string()});
  return args;
}

class ConvertEngine : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TAVRIN_CONVERT_EXE
    // A skip in SetUp also keeps the test body from running, so no test needs a check of its own.
    GTEST_SKIP() << "tavrin-convert is not part of this build";
#endif
  }
};

}  // namespace

// The cases also fix the shape of a line. Lookup puts the preferred form first and the other after
// a tab, so "mama" changes sides under english_first, and it drops the comma of "hello,". Entries
// prints an empty line for a word it has nothing for, which keeps output lines in step with the
// words given.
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
    // An empty standard error also means that the fixture folders load without a warning.
    EXPECT_EQ(r.err, "") << c.args[0];
  }
}

// These arguments go to the program as they stand, without the fixture folders. A data folder with
// no English word list ends the same way as a mistyped option, with status 2 and nothing on
// standard output.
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
    // Exactly one line feed means that no warning or usage text comes along with the message.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Only the English list is needed to start. Without the map and the context list the program
// warns, still answers and exits with 0.
TEST_F(ConvertEngine, DataWarningsGoToStandardError) {
  const fs::path dir = scratch("nomap");
  std::ofstream(dir / "english_words.txt") << tavrin::test::padded_word_list("hello\n");
  const Result r = convert({"lookup", "--data", dir.string(), "--user", dir.string(), "wada"});
  EXPECT_EQ(r.status, 0);
  // With no map to consult, the Sinhala is the plain transliteration that the subcommand test
  // above expects for "wada".
  EXPECT_EQ(r.out, "\u0DC0\u0DAF\twada\n");
  // The whole text is compared, so the order counts as well: the map's warning comes before the
  // context list's.
  EXPECT_EQ(
      r.err,
      "[Dictionary] Warning: could not load sinhala_map.json \u2014 No such file or directory\n"
      "[Dictionary] Warning: could not load context_words.tsv \u2014 No such file or "
      "directory\n");
}

namespace {

// Like convert, but also feeds the given text as input and lets the shell redirect or limit the
// run.
Result run_with(const std::vector<std::string>& args, const std::string& input,
                const tavrin::test::ShellStreams& streams) {
#ifndef TAVRIN_CONVERT_EXE
  (void)args;
  (void)input;
  (void)streams;
  return {};
#else
  return tavrin::test::run_convert(TAVRIN_CONVERT_EXE, args, input, streams);
#endif
}

// Every subcommand once, with arguments and an input on which it succeeds
// and prints something, over the shipped data and a user folder of its own.
struct Subcommand {
  std::vector<std::string> args;
  std::string input;
  // Decides what a broken standard input must do: status 2 if set, an ordinary success if not.
  bool reads_input;
  // Such a subcommand writes to standard error even when all goes well, so the tests cannot
  // compare that stream as a whole.
  bool console;  // writes the tray program's console lines to standard error
};

// Built on the first call and shared afterwards, so the user folder is made once and all cases
// work on the same one.
const std::vector<Subcommand>& every_subcommand() {
  static const std::vector<Subcommand> all = [] {
    const std::string data = TAVRIN_TEST_DATA_DIR, user = scratch("user").string();
    const std::vector<std::string> dirs = {"--data", data, "--user", user};
    std::vector<Subcommand> v = {
        {{"text"}, "mama kiri\n", true, false},
        {{"fm-to-unicode"}, "YS% ,xldj", true, false},
        {{"unicode-to-fm"}, "\u0DC1\u0DCA\u200D\u0DBB\u0DD3", true, false},
        {{"detect"}, "abc", true, false},
        {{"keys"}, "type mama \n", true, true},
        {{"transliterate", "mama"}, "", false, false},
        {{"lookup", "mama"}, "", false, false},
        {{"entries", "wada"}, "", false, false},
        {{"english", "hello"}, "", false, false},
        {{"wijesekera", "k"}, "", false, false},
    };
    // The folders go in after the subcommand, which leaves args[0] as the name the tests expect in
    // error lines.
    for (Subcommand& c : v) c.args.insert(c.args.begin() + 1, dirs.begin(), dirs.end());
    return v;
  }();
  return all;
}

// The form of a failure line within a subcommand, line feed included, so that comparing with it
// also rules out further lines.
std::string line_of(const std::string& subcommand, const std::string& message) {
  return "tavrin-convert " + subcommand + ": " + message + "\n";
}

bool ends_with(const std::string& s, const std::string& tail) {
  // The size check has to come first: with a tail longer than the text the subtraction would wrap
  // round and compare would throw.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t occurrences(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  // The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
  // twice in "aaa".
  for (auto at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

using ConvertStreams = ConvertEngine;

}  // namespace

// The table itself: with ordinary streams each case succeeds and prints, so
// the failures below come from the streams alone.
TEST_F(ConvertStreams, EverySubcommandOfTheTableSucceedsWithOrdinaryStreams) {
  for (const Subcommand& c : every_subcommand()) {
    const Result r = run_with(c.args, c.input, {});
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.out, "") << c.args[0];
    // Console lines are expected on standard error for the "keys" case, so silence is asked only
    // of the others.
    if (!c.console) {
      EXPECT_EQ(r.err, "") << c.args[0];
    }
  }
}

// The two redirections fail at different points: "</" opens a folder, which cannot be read as a
// file, while "<&-" starts the program with descriptor 0 closed.
TEST_F(ConvertStreams, UnreadableStandardInputIsOneLineAndStatusTwo) {
  const struct {
    std::string redirect, reason;
  } inputs[] = {
      {"</", "Is a directory"},
      {"<&-", "it is closed"},
  };
  for (const auto& in : inputs) {
    for (const Subcommand& c : every_subcommand()) {
      const Result r = run_with(c.args, c.input, {in.redirect, "", ""});
      const std::string& sub = c.args[0];
      if (c.reads_input) {
        EXPECT_EQ(r.status, 2) << sub << " " << in.redirect;
        // The failure has to be found before anything is printed, so a caller never gets partial
        // output with status 2.
        EXPECT_EQ(r.out, "") << sub << " " << in.redirect;
        EXPECT_EQ(r.err, line_of(sub, "cannot read standard input: " + in.reason)) << in.redirect;
      } else {
        // Standard input is no concern of a subcommand that never reads it.
        EXPECT_EQ(r.status, 0) << sub << " " << in.redirect << ": " << r.err;
        EXPECT_NE(r.out, "") << sub << " " << in.redirect;
      }
    }
  }
}

// /dev/full accepts being opened and fails each write for lack of space; ">&-" closes descriptor 1
// before the program starts. The status is 1 here, against 2 for bad usage or unreadable input.
TEST_F(ConvertStreams, FailedWriteOfTheOutputIsOneLineAndStatusOne) {
  const struct {
    std::string redirect, reason;
  } outputs[] = {
      {">/dev/full", "No space left on device"},
      {">&-", "it is closed"},
  };
  for (const auto& out : outputs) {
    for (const Subcommand& c : every_subcommand()) {
      const Result r = run_with(c.args, c.input, {"", out.redirect, ""});
      const std::string& sub = c.args[0];
      const std::string want = line_of(sub, "cannot write standard output: " + out.reason);
      EXPECT_EQ(r.status, 1) << sub << " " << out.redirect << ": " << r.err;
      if (c.console) {
        // The failure line comes last, after the console lines. Counting the program's name then
        // shows that the failure was reported once and not again on the way out.
        EXPECT_TRUE(ends_with(r.err, want)) << r.err;
        EXPECT_EQ(occurrences(r.err, "tavrin-convert"), 1u) << r.err;
      } else {
        EXPECT_EQ(r.err, want) << out.redirect;
      }
    }
    // These two run outside any subcommand, so the expected line has no subcommand name and
    // line_of cannot build it.
    for (const char* own : {"--version", "help"}) {
      const Result r = run_with({own}, "", {"", out.redirect, ""});
      EXPECT_EQ(r.status, 1) << own << " " << out.redirect;
      EXPECT_EQ(r.err, "tavrin-convert: cannot write standard output: " + out.reason + "\n");
    }
  }
}

// A failure no subcommand reports itself still ends in one line: the word
// list does not fit in the address space the shell allows, which the
// program itself fits in easily.
TEST_F(ConvertStreams, RunningOutOfMemoryIsOneLineAndStatusOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Sanitizers reserve large ranges of address space at start, so the program would fail before
  // reaching the word list.
  GTEST_SKIP() << "a sanitizer runtime needs more address space than the limit allows";
#endif
  // The shell counts this limit in units of 1024 bytes, so 16000 is about 15.6 MiB of address
  // space.
  const tavrin::test::ShellStreams limited{"", "", "ulimit -v 16000"};
  // A control run: transliterating under the same limit must work, or the failure below would say
  // nothing about the word list. A larger program may need a higher limit here, yet one still too
  // low for the list.
  const Result fits = run_with({"transliterate", "mama"}, "", limited);
  ASSERT_EQ(fits.status, 0) << "the limit is too tight for the program itself: " << fits.err;
  const Result r = run_with({"lookup", "--data", TAVRIN_TEST_DATA_DIR, "mama"}, "", limited);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  // An exact match, so the failed allocation must end in this line alone, with no abort message
  // from the runtime.
  EXPECT_EQ(r.err, line_of("lookup", "out of memory"));
}

TEST_F(ConvertStreams, VersionIsTheProjectVersion) {
  const Result r = run_with({"--version"}, "", {});
  EXPECT_EQ(r.status, 0);
  // The expected version comes from the build through TAVRIN_VERSION, so a new version needs no
  // change here.
  EXPECT_EQ(r.out, std::string("tavrin-convert ") + TAVRIN_VERSION + "\n");
  EXPECT_EQ(r.err, "");
  const Result help = run_with({"help"}, "", {});
  // Help is only searched for this one usage line, which leaves the rest of its text free to
  // change.
  EXPECT_NE(help.out.find("tavrin-convert --version"), std::string::npos) << help.out;
}
