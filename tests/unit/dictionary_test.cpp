/*
 * Loads word lists and option files into a Dictionary and checks which loads are accepted, what is
 * logged, and what the queries answer afterwards. Tests on DictionaryFixture start from the
 * fixture tables; the others write their own files into a fresh folder, build a Dictionary on a
 * Recorder's callback, call initialize, and then compare log lines, counts and candidates. Files
 * have to be written before initialize, and the Recorder has to outlive the Dictionary that logs
 * to it. One test runs the built program instead, and one queries from a second thread while the
 * tables are reloaded.
 */
#include "engine/dictionary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/run_convert.h"
#include "../support/word_list.h"
#include "common/text.h"
#include "engine/transliterator.h"

namespace fs = std::filesystem;
using tavrin::engine::Dictionary;
using tavrin::engine::LookupMode;
using tavrin::test::padded_word_list;
namespace text = tavrin::text;

namespace {

const fs::path kFixtures = fs::path(TAVRIN_TEST_FIXTURES_DIR) / "dictionary";

// Keeps the log lines of a Dictionary for inspection. The callback holds a pointer to this object,
// so a Recorder must not be moved or destroyed while a Dictionary can still log through it.
struct Recorder {
  std::vector<std::string> lines;
  tavrin::LogFn fn() {
    // Storing a string copies the characters, so a line stays readable after the viewed text is
    // gone.
    return [this](std::string_view l) { lines.emplace_back(l); };
  }
};

// The three paths are given by position: the English list, the shared map, then the personal
// words. Swapping two of them would still compile.
Dictionary::Files fixture_files() {
  return {kFixtures / "english_words.txt", kFixtures / "sinhala_map.json",
          kFixtures / "my_words.json"};
}

// Each test process works in its own folder, removed when the tests end.
const fs::path kScratch = fs::temp_directory_path() / ("tavrin-dict-" + std::to_string(::getpid()));
// TearDown of a global environment runs once, after the last test, so the folders of single tests
// stay on disk until then. If no test made a folder, remove_all finds nothing and does no harm.
struct RemoveScratch : ::testing::Environment {
  void TearDown() override { fs::remove_all(kScratch); }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so nothing here may do so.
const auto* const kRemoveScratch = ::testing::AddGlobalTestEnvironment(new RemoveScratch);

// Gives an empty folder named after the running test, for example
// CountLineUsesThousandsSeparators-big. It works only inside a test, because current_test_info()
// is null elsewhere. A second call with the same name clears what the first one left.
fs::path fresh_dir(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = kScratch / (std::string(info->name()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are written out before the next line reads the file.
void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Prints each string beside its code points, because two Sinhala spellings may look alike and
// control characters do not show at all.
std::string show(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) out += "[" + s + " | " + text::hex_code_points(s) + "] ";
  return out;
}

class DictionaryFixture : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test on this fixture runs
  // against tables that did not load.
  void SetUp() override { ASSERT_TRUE(dict.initialize(fixture_files())); }
  // Must stay above dict: members are built in this order, and the initialiser of dict already
  // calls log.fn(). Destruction runs the other way round, so the recorder also outlives the
  // dictionary.
  Recorder log;
  Dictionary dict{log.fn()};
};

}  // namespace

TEST_F(DictionaryFixture, LoadsTheThreeTablesAndPrintsTheCountLine) {
  // English: blank lines skipped, trimmed, lower-cased, duplicates collapsed;
  // six words of the test and the 1,000 fillers.
  EXPECT_EQ(dict.english_count(), 1006u);
  // Map: "comment" and members that are not arrays are skipped; a repeated key counts once.
  EXPECT_EQ(dict.map_count(), 7u);
  // Personal: keys lower-cased (Gedara and gedara are one), a non-array skipped,
  // and "comment" is an ordinary word there.
  EXPECT_EQ(dict.personal_count(), 4u);
  // Fatal on purpose: the next check reads lines[0], which does not exist when nothing was logged.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0],
            "[Dictionary] Loaded 1,006 English words, 7 map entries, 4 personal word(s).");
}

TEST(Dictionary, CountLineUsesThousandsSeparators) {
  const auto dir = fresh_dir("big");
  std::string words;
  // The words w0 to w1233 make 1,234 entries, enough for a separator in the count and above the
  // 1,000 words a list needs to be accepted.
  for (int i = 0; i < 1234; ++i) words += "w" + std::to_string(i) + "\n";
  write(dir / "english_words.txt", words);
  write(dir / "sinhala_map.json", "{}");
  Recorder log;
  Dictionary dict(log.fn());
  ASSERT_TRUE(
      dict.initialize({dir / "english_words.txt", dir / "sinhala_map.json", dir / "none.json"}));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0],
            "[Dictionary] Loaded 1,234 English words, 0 map entries, 0 personal word(s).");
  // The last word written is w1233, so finding it shows that the list was read to its end; the
  // capital shows that the query is lower-cased.
  EXPECT_TRUE(dict.in_english_dict("W1233"));
}

// Checks whether a word should be left as English, which is more than being in the list. mama is
// in the list but also has a map entry, so it is not English, while the capital in Mama makes it
// so. Quotes are trimmed only at the ends: 'hello' passes, don't is matched with its apostrophe,
// and he.llo fails. Empty parts do not count against a joined word, as in --hello and hello-.
TEST_F(DictionaryFixture, IsEnglish) {
  const struct {
    const char* word;
    bool english;
  } cases[] = {
      {"", false},
      {"...", false},
      {"\"'!?", false},  // nothing left after trimming
      {"123", true},
      {"12,", true},
      {"x", true},  // digits, one character
      {"\u0D9A", true},
      {"\U0001F600", true},  // one code point, not one byte
      {"hello", true},
      {"HeLLo!", true},
      {"world", true},
      {"mama", false},
      {"Mama", true},
      {"kala", false},
      {"Kala", true},
      {"amma", false},
      {"wada", false},
      {"don't", true},
      {"dont", false},
      {"'hello'", true},
      {"he.llo", false},
      // Brackets are trimmed; words joined by - or / are English when every part is.
      {"(hello)", true},
      {"[world]", true},
      {"(wada)", false},
      {"hello-world", true},
      {"hello/world", true},
      {"--hello", true},
      {"hello-", true},
      {"x/y", true},
      {"24/7", true},
      {"hello-wada", false},
      {"mama-hello", false},
      {"Mama-hello", true},
      {"hello-wada-world", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dict.is_english(c.word), c.english) << "'" << c.word << "'";
}

// Checks plain membership of the English list, with case and outer punctuation ignored. Numbers
// show the difference from is_english: 123 is English there, yet it is not in the list.
TEST_F(DictionaryFixture, InEnglishDict) {
  const struct {
    const char* word;
    bool in_dict;
  } cases[] = {
      {"amma", true},   {"AMMA", true},    {"mama", true},       {"hello", true},
      {"Hello,", true}, {"wada", false},   {"123", false},       {"", false},
      {"...", false},   {"(hello)", true}, {"amma/hello", true}, {"hello-wada", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dict.in_english_dict(c.word), c.in_dict) << "'" << c.word << "'";
  // The same word was found in the list above. Callers therefore cannot use one query in place of
  // the other.
  EXPECT_FALSE(dict.is_english("amma"));
}

// The order of candidates matters as much as their content, since the first one is what a
// converted text receives. For wada the shared map gives two spellings, and the transliteration
// equals the second, so it is not listed again; the typed word closes the list. Outer punctuation
// is dropped, so hello, yields hello, but a word made only of punctuation comes back whole.
// Personal options do not appear here.
TEST_F(DictionaryFixture, LookupRows) {
  const auto sf = LookupMode::sinhala_first, ef = LookupMode::english_first,
             sa = LookupMode::singlish_always;
  const struct {
    const char* word;
    LookupMode mode;
    std::vector<std::string> expected;
  } cases[] = {
      {"lanka", sf, {"\u0DBD\u0D82\u0D9A\u0DCF", "\u0DBD\u0DB1\u0DCA\u0D9A", "lanka"}},
      {"lanka", ef, {"\u0DBD\u0D82\u0D9A\u0DCF", "\u0DBD\u0DB1\u0DCA\u0D9A", "lanka"}},
      {"lanka", sa, {"\u0DBD\u0D82\u0D9A\u0DCF", "\u0DBD\u0DB1\u0DCA\u0D9A", "lanka"}},
      {"Lanka", sf, {"Lanka", "\u0DC5\u0DB1\u0DCA\u0D9A"}},  // the special word is case-sensitive
      {"Lanka", ef, {"Lanka", "\u0DC5\u0DB1\u0DCA\u0D9A"}},
      {"Lanka", sa, {"\u0DC5\u0DB1\u0DCA\u0D9A", "Lanka"}},
      {"mama", sf, {"\u0DB8\u0DB8", "mama"}},  // the transliteration repeats the map entry
      {"mama", ef, {"mama", "\u0DB8\u0DB8"}},
      {"mama", sa, {"\u0DB8\u0DB8", "mama"}},
      {"Mama", sf, {"Mama", "\u0DB8\u0DB8"}},
      {"hello", sf, {"hello", "\u0DC4\u0DD9\u0DBD\u0DCA\u0DBD\u0DDC"}},
      {"hello,", sf, {"hello", "\u0DC4\u0DD9\u0DBD\u0DCA\u0DBD\u0DDC"}},
      {"hello", ef, {"hello", "\u0DC4\u0DD9\u0DBD\u0DCA\u0DBD\u0DDC"}},
      {"hello", sa, {"\u0DC4\u0DD9\u0DBD\u0DCA\u0DBD\u0DDC", "hello"}},
      {"ada", sf, {"\u0D85\u0DAF", "ada"}},
      {"ada", ef, {"ada", "\u0D85\u0DAF"}},
      {"kala", sf, {"\u0D9A\u0DBD", "kala"}},
      {"123", sf, {"123"}},
      {"x", sf, {"x"}},
      {"...", sf, {"..."}},
      {"\"'", ef, {"\"'"}},
      // The map beats the English list in Sinhala-first mode and loses to it in English-first.
      {"wada", sf, {"\u0DC0\u0DD0\u0DA9", "\u0DC0\u0DAF", "wada"}},
      {"Wada!", ef, {"\u0DC0\u0DD0\u0DA9", "\u0DC0\u0DAF", "Wada"}},
      {"gedara", ef, {"\u0D9C\u0DD9\u0DAF\u0DBB", "gedara"}},  // not the personal options
      {"don't", sf, {"don't", "\u0DAF\u0DDC\u0DB1'\u0DA7\u0DCA"}},
      {"(wada)", sf, {"\u0DC0\u0DD0\u0DA9", "\u0DC0\u0DAF", "wada"}},  // the core, brackets off
      {"hello-world", sf, {"hello-world", tavrin::engine::transliterate("hello-world")}},
      // A c or an x that the scheme cannot write would leave Latin letters
      // among the Sinhala: such a word stays as typed, unless asked for Sinhala.
      {"smartcard", sf, {"smartcard", tavrin::engine::transliterate("smartcard")}},
      {"hivex", ef, {"hivex", tavrin::engine::transliterate("hivex")}},
      {"hivex", sa, {tavrin::engine::transliterate("hivex"), "hivex"}},
      {"kachal", sf, {tavrin::engine::transliterate("kachal"), "kachal"}},  // ch is a letter
  };
  for (const auto& c : cases) {
    // The result is kept in a variable so that the failure message can show the code points of the
    // list that was compared.
    const auto got = dict.lookup(c.word, c.mode);
    EXPECT_EQ(got, c.expected) << "'" << c.word << "' " << to_string(c.mode)
                               << "\n got:  " << show(got) << "\n want: " << show(c.expected);
  }
}

// lookup_mode_from has no way to report a bad name, as any unknown text gives a valid mode. A
// caller that has to refuse such a name must check it itself, as the text subcommand does when it
// ends with status 2 on --mode hybrid.
TEST_F(DictionaryFixture, UnknownModeNamesBehaveAsEnglishFirst) {
  EXPECT_EQ(tavrin::engine::lookup_mode_from("hybrid"), LookupMode::english_first);
  EXPECT_EQ(tavrin::engine::lookup_mode_from(""), LookupMode::english_first);
  EXPECT_EQ(tavrin::engine::lookup_mode_from("sinhala_first"), LookupMode::sinhala_first);
  EXPECT_EQ(tavrin::engine::lookup_mode_from("singlish_always"), LookupMode::singlish_always);
}

// Personal options come first, then those of the shared map, without repeats. The query is trimmed
// and lower-cased but the shared keys are not, which is why Upper cannot be reached in either
// case. Unlike lookup, no transliteration and no typed word are added, so an unknown word gives an
// empty list.
TEST_F(DictionaryFixture, MapEntriesJoinPersonalAndSharedOptions) {
  const struct {
    const char* word;
    std::vector<std::string> expected;
  } cases[] = {
      {"wada", {"\u0DC0\u0DA9", "\u0DC0\u0DD0\u0DA9", "\u0DC0\u0DAF"}},  // A B + B C = A B C
      {"WADA,", {"\u0DC0\u0DA9", "\u0DC0\u0DD0\u0DA9", "\u0DC0\u0DAF"}},
      {"gedara", {"\u0D9C\u0DD9\u0DAF\u0DBB", "\u0D9C\u0DDA"}},     // the later of two cased keys
      {"comment", {"\u0D9A\u0DB8\u0DD9\u0DB1\u0DCA\u0DA7\u0DCA"}},  // personal only
      {"mama", {"\u0DB8\u0DB8"}},
      {"repeat",
       {"\u0DAF\u0DD9\u0DC0\u0DD0\u0DB1\u0DD2"}},  // a repeated member keeps its last value
      {"upper", {}},                               // a shared key with a capital is never found
      {"Upper", {}},
      {"number", {}},
      {"nested", {}},
      {"notalist", {}},
      {"hello", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto got = dict.get_map_entries(c.word);
    EXPECT_EQ(got, c.expected) << "'" << c.word << "'\n got:  " << show(got);
  }
}

TEST_F(DictionaryFixture, BlankOptionsNeverBecomeCandidates) {
  // Injecting an empty option would erase the typed word.
  EXPECT_EQ(dict.get_map_entries("blanks"), std::vector<std::string>{"\u0D9C\u0DB8"});
  // A key whose options were all dropped behaves like one written with an empty list. The loops
  // below then go through lookup, so that the assembled candidates are checked as well as the
  // stored options.
  EXPECT_TRUE(dict.get_map_entries("onlyblank").empty());
  EXPECT_TRUE(dict.get_map_entries("empty").empty());
  for (const char* word : {"blanks", "onlyblank", "empty"})
    for (auto mode :
         {LookupMode::sinhala_first, LookupMode::english_first, LookupMode::singlish_always})
      for (const auto& candidate : dict.lookup(word, mode))
        EXPECT_FALSE(text::trim_space(candidate).empty()) << word << " " << to_string(mode);
}

// Cleaning happens before blank options and repeats are dropped. In the first case only the escape
// character goes, and the harmless text [2J that followed it stays.
TEST(Dictionary, ControlCharactersAreTakenOutOfOptions) {
  // Options are typed into the user's application: an escape, a carriage
  // return or a NUL there would act, not show. Tabs stay; an option that
  // was nothing but control characters and blanks goes like a blank one.
  struct Case {
    const char* json_option;  // as written in the file
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {R"("\u001b[2J\u0dc0\u0da9")", {"[2J\u0DC0\u0DA9"}},
      {R"("\u0dc0\u0da9\r")", {"\u0DC0\u0DA9"}},
      {R"("\u0000\u0dc0\b\u0da9\u001f")", {"\u0DC0\u0DA9"}},
      {R"("\u0dc0\t\u0da9")", {"\u0DC0\t\u0DA9"}},
      {R"("\ud83d\ude00\u0007")", {"\U0001F600"}},
      {R"("\u001b")", {}},
      {R"("\r\n\u0007 \t")", {}},
      {R"("\u0dc0\u0da9", "\u0dc0\u0da9\r")", {"\u0DC0\u0DA9"}},  // the same option once cleaned
  };
  const auto dir = fresh_dir("controls");
  // A list holding only hello would be refused for having fewer than 1,000 words, and the option
  // files could not be tested at all.
  write(dir / "english_words.txt", padded_word_list("hello\n"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json_option);
    const std::string file = std::string("{\"wada\": [") + c.json_option + "]}";
    for (const char* name : {"sinhala_map.json", "my_words.json"}) {
      SCOPED_TRACE(name);
      // The option goes into one file while the other holds an empty object, so each of the two
      // tables has to do the cleaning by itself.
      const bool is_map = std::string(name) == "sinhala_map.json";
      write(dir / "sinhala_map.json", is_map ? file : "{}");
      write(dir / "my_words.json", is_map ? "{}" : file);
      Recorder log;
      Dictionary dict(log.fn());
      ASSERT_TRUE(dict.initialize(
          {dir / "english_words.txt", dir / "sinhala_map.json", dir / "my_words.json"}));
      // The count line alone: an option with control characters is cleaned silently and does not
      // make the file faulty.
      EXPECT_EQ(log.lines.size(), 1u) << log.lines[0];
      EXPECT_EQ(dict.get_map_entries("wada"), c.kept) << show(dict.get_map_entries("wada"));
      for (auto mode :
           {LookupMode::sinhala_first, LookupMode::english_first, LookupMode::singlish_always})
        for (const auto& candidate : dict.lookup("wada", mode))
          EXPECT_FALSE(std::any_of(candidate.begin(), candidate.end(), [](char ch) {
            // Where char is signed, the bytes of a UTF-8 sequence are negative. Without the test
            // for ch >= 0 they would be below 0x20 and count as control characters.
            return ch != '\t' && ch >= 0 && ch < 0x20;
          })) << text::hex_code_points(candidate);
    }
  }
}

// A refused list comes with a reason and leaves the dictionary as it was. An empty file and a file
// without words have reasons of their own. Next the lines that are words are weighed against those
// that are not, and after that the 1,000 different words are required: the JSON case has only 2
// words, yet the balance of lines is the reason given.
TEST(Dictionary, AWordListThatIsNoListStopsTheLoad) {
  // Makes n numbered lines: words(2, "w") is w0 and w1. With the stem W the same words appear in
  // capitals and collapse with the first set, so 999 + 999 + 1 lines still hold 999 different
  // words.
  const auto words = [](int n, const char* stem) {
    std::string out;
    for (int i = 0; i < n; ++i) out += stem + std::to_string(i) + "\n";
    return out;
  };
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(20261221);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  std::string json = "{\n";
  // Each member line contains a space and so is not a word. With the "end" line that makes 2,001
  // such lines, against the two braces standing alone.
  for (int i = 0; i < 2000; ++i) json += "  \"w" + std::to_string(i) + "\": [\"\u0DC0\"],\n";
  json += "  \"end\": []\n}\n";

  std::string spaced;
  // One line more than the 1,000 words it is joined to, which is just enough to tip the balance. A
  // single such line beside 1,000 words is accepted.
  for (int i = 0; i < 1001; ++i) spaced += "x y\n";
  struct Case {
    const char* what;
    std::string list;
    std::string why;          // empty: the list loads
    // For random bytes the number of lines depends on the noise, so only the fixed beginning of
    // the reason is compared.
    bool why_starts = false;  // `why` is only the beginning of the reason
  };
  const Case cases[] = {
      {"a file of no bytes", "", "the file is empty"},
      {"blank lines only", "\n \r\n\t\n", "it holds no words"},
      {"zeros", std::string(4096, '\0'), "it is not a word list: none of its 1 line is a word"},
      {"random bytes", noise, "it is not a word list: ", true},
      {"a JSON file", json,
       "it is not a word list: 2,001 of its lines are not words and only 2 are"},  // { and }
      {"999 words and one line that is not", words(999, "w") + "two words\n",
       "it holds only 999 words; a word list has at least 1,000"},
      {"1,000 words and one line that is not", words(1000, "w") + "two words\n", ""},
      {"more lines that are not words than words", words(1000, "w") + spaced,
       "it is not a word list: 1,001 of its lines are not words and only 1,000 are"},
      {"one word", "hello\n", "it holds only 1 word; a word list has at least 1,000"},
      {"a short list of words alone", "hello\nworld\nthe\n",
       "it holds only 3 words; a word list has at least 1,000"},
      {"999 words alone", words(999, "w"),
       "it holds only 999 words; a word list has at least 1,000"},
      {"999 different words among 1,999 lines", words(999, "w") + words(999, "W") + "w0\n",
       "it holds only 999 words; a word list has at least 1,000"},
      {"1,000 words alone", words(1000, "w"), ""},
      {"a few words of a test beside the fillers", padded_word_list("hello\nworld\n"), ""},
  };
  const auto dir = fresh_dir("lists");
  write(dir / "sinhala_map.json", "{}");
  const Dictionary::Files files{dir / "english_words.txt", dir / "sinhala_map.json",
                                dir / "none.json"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder log;
    Dictionary dict(log.fn());
    // A good list is loaded first, so that a refusal has earlier tables to preserve. The word
    // loading is in none of the refused lists and serves as the marker for them.
    write(dir / "english_words.txt", padded_word_list("before\nloading\n"));
    ASSERT_TRUE(dict.initialize(files));
    // Drops the count line of the first load; whatever is in the log afterwards comes from the
    // second one.
    log.lines.clear();
    write(dir / "english_words.txt", c.list);
    std::string why;
    const bool loaded = dict.initialize(files, &why);
    if (c.why.empty()) {
      EXPECT_TRUE(loaded) << why;
    } else {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(c.why_starts ? why.substr(0, c.why.size()) : why, c.why);
    }
    if (!loaded) {
      // Refused: nothing logged, the tables read before stay.
      EXPECT_TRUE(log.lines.empty()) << log.lines[0];
      EXPECT_TRUE(dict.in_english_dict("loading"));
      // The two words before and loading, and the 1,000 fillers.
      EXPECT_EQ(dict.english_count(), 1002u);
    }
  }
}

// The minimum size of a list is used as the measuring device: the 999 words alone are refused, so
// the added line decides the result. That line must differ from w0 to w998, or it would collapse
// with one of them and add nothing. A line of 128 letters still passes and one of 129 does not.
TEST(Dictionary, WhatCountsAsAWordOfTheList) {
  // 999 words and the line: the list loads exactly when the line is a word.
  std::string base;
  for (int i = 0; i < 999; ++i) base += "w" + std::to_string(i) + "\n";
  struct Case {
    std::string line;
    bool word;
  };
  std::vector<Case> cases = {
      {"don't", true},
      {"abb\u00E9", true},
      {"na\u00EFvet\u00E9s", true},
      {"\U0001F600", true},
      {"ab\xC3\x28", false},  // ill-formed UTF-8
      {"\xE0\xB6", false},    // cut short
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
  };
  // A space, a control character or DEL at each place of a line, across
  // the eight-byte steps of the test.
  for (const char bad : {' ', '\x01', '\x1B', '\x7F', '\x0B'})
    for (std::size_t at = 1; at < 19; ++at) {
      // The bad character takes positions 1 to 18 of 20 and so is never first or last, where
      // trimming could remove a space and leave a proper word. The range crosses the eight-byte
      // borders at 8 and 16.
      std::string line = std::string(20, 'k');
      line[at] = bad;
      cases.push_back({line, false});
    }
  const auto dir = fresh_dir("word");
  write(dir / "sinhala_map.json", "{}");
  for (const auto& c : cases) {
    SCOPED_TRACE(text::hex_code_points(c.line));
    write(dir / "english_words.txt", base + c.line + "\n");
    Dictionary dict(tavrin::null_log());
    std::string why;
    // The result of the load is compared with the verdict on the line; the reason is printed only
    // when the two disagree.
    EXPECT_EQ(dict.initialize(
                  {dir / "english_words.txt", dir / "sinhala_map.json", dir / "none.json"}, &why),
              c.word)
        << why;
  }
}

// The link /proc/self/exe leads to the running test binary, so the program beside it is found
// whatever the current directory is. Each case then expects exit status 2, nothing on standard
// output and one line of explanation.
TEST(Dictionary, TavrinConvertStopsOnAListItCannotUse) {
  // The program built beside this test; its data folder is given with --data.
  const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path() / "tavrin-convert";
  ASSERT_TRUE(fs::exists(exe)) << exe << " is not built";
  std::string garbage(8192, '\0');
  std::mt19937 rng(7);
  for (char& c : garbage) c = static_cast<char>(rng());
  struct Case {
    const char* what;
    // Creates the word list at the given path. A function is needed because a pipe cannot be made
    // by writing bytes to a file.
    std::function<void(const fs::path&)> make;
    std::string reason;  // its beginning
  };
  const Case cases[] = {
      {"a file of no bytes", [](const fs::path& f) { write(f, ""); }, "the file is empty"},
      {"random bytes", [&](const fs::path& f) { write(f, garbage); }, "it is not a word list: "},
      {"three words", [](const fs::path& f) { write(f, "hello\nworld\nthe\n"); },
       "it holds only 3 words; a word list has at least 1,000"},
      {"a pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "it is a pipe, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is emptied for each case: mkfifo fails when the name already exists, and bytes
    // left by an earlier case must not be read by the next.
    const auto dir = fresh_dir("convert");
    write(dir / "sinhala_map.json", "{}");
    c.make(dir / "english_words.txt");
    // A bound of its own, so that a reader that waits fails here rather than hanging.
    const auto r = tavrin::test::run_convert(
        "timeout",
        {"10", exe.string(), "lookup", "--data", dir.string(), "--user", dir.string(), "hello"});
    // The timeout command ends with 124 when its ten seconds run out, so a program that waits on
    // the pipe cannot be mistaken for one that refused it.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::string head = "tavrin-convert lookup: cannot read the English word list " +
                             (dir / "english_words.txt").string() + ": " + c.reason;
    EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
    // Exactly one line feed: the program stops at the first message and prints no count line or
    // usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A single fault discards the whole option file, even the valid entries before it, but initialize
// still succeeds and the other file is kept. Cases with a NUL append it as a separate string,
// because a literal converted to std::string would end there. The last case nests 513 levels: the
// top object, the object in deep and 511 arrays.
TEST(Dictionary, FaultyOptionFilesGiveTheWarningAndAnEmptyTable) {
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"not JSON", "{\"mama\": [\"\u0DB8\u0DB8\""},
      {"byte-order mark", "\xEF\xBB\xBF{\"mama\": [\"\u0DB8\u0DB8\"]}"},
      {"bytes that are not UTF-8", "{\"mama\": [\"\xFF\"]}"},
      {"top level an array", "[[\"mama\"]]"},
      {"top level a string", "\"mama\""},
      {"top level a number", "12"},
      {"an option that is a number", "{\"mama\": [\"\u0DB8\u0DB8\", 3]}"},
      {"an option that is an array", "{\"mama\": [[\"\u0DB8\u0DB8\"]]}"},
      {"an option that is an object", "{\"mama\": [{}]}"},
      {"an option that is null", "{\"mama\": [null]}"},
      {"a lone surrogate", "{\"mama\": [\"\\ud800\"]}"},
      {"trailing content", "{\"mama\": [\"\u0DB8\u0DB8\"]} x"},
      {"an empty file", ""},
      {"a NUL byte after the object",
       "{\"mama\": [\"\u0DB8\u0DB8\"], \"x\": 1}" + std::string(1, '\0') + "{"},
      {"a NUL byte in a plain file", "{\"mama\": [\"\u0DB8\u0DB8\"]}" + std::string(1, '\0')},
      {"nesting deeper than 512 levels in a skipped member",
       "{\"mama\": [\"\u0DB8\u0DB8\"], \"deep\": {\"x\": " + std::string(511, '[') +
           std::string(511, ']') + "}}"},
  };
  const auto dir = fresh_dir("faulty");
  write(dir / "english_words.txt", padded_word_list("hello\n"));
  for (const auto& c : cases) {
    for (const char* name : {"sinhala_map.json", "my_words.json"}) {
      SCOPED_TRACE(std::string(c.what) + " in " + name);
      const bool is_map = std::string(name) == "sinhala_map.json";
      // The sound file holds one entry under a word other than mama, so a count of 1 can come only
      // from it, and mama can come only from the faulty file.
      write(dir / "sinhala_map.json", is_map ? c.content : "{\"wada\": [\"\u0DC0\u0DAF\"]}");
      write(dir / "my_words.json", is_map ? "{\"gama\": [\"\u0D9C\u0DB8\"]}" : c.content);
      Recorder log;
      Dictionary dict(log.fn());
      ASSERT_TRUE(dict.initialize(
          {dir / "english_words.txt", dir / "sinhala_map.json", dir / "my_words.json"}));
      // Only this round is given up when the number of lines is wrong. A fatal assertion would
      // leave the test and the remaining cases untried.
      if (log.lines.size() != 2u) {
        ADD_FAILURE() << "expected a warning and the count line, got " << log.lines.size()
                      << " line(s): " << log.lines.back();
        continue;
      }
      const std::string prefix =
          std::string("[Dictionary] Warning: could not load ") + name + " \u2014 ";
      EXPECT_EQ(log.lines[0].rfind(prefix, 0), 0u) << log.lines[0];
      // The prefix alone would pass the check above, so the message must also be longer and carry
      // some description.
      EXPECT_GT(log.lines[0].size(), prefix.size()) << "no description of the fault";
      EXPECT_EQ(is_map ? dict.map_count() : dict.personal_count(), 0u);
      EXPECT_EQ(is_map ? dict.personal_count() : dict.map_count(),
                1u);  // the other file still loads
      // Many of the cases give mama a good option before the fault; it must not survive as part of
      // a half-read table.
      EXPECT_TRUE(dict.get_map_entries("mama").empty());
      EXPECT_EQ(dict.english_count(), 1001u);
    }
  }
}

// The accepted side of the limit, one array fewer than the case refused above. The skipped member
// is still parsed, so its depth counts, but it adds no entry and the map holds mama alone.
TEST(Dictionary, DeeplyNestedSkippedMembersUpToTheLimitAreFine) {
  const auto dir = fresh_dir("nesting");
  write(dir / "english_words.txt", padded_word_list("hello\n"));
  // The top level, the member's object and 510 arrays: 512 levels.
  write(dir / "sinhala_map.json", "{\"mama\": [\"\u0DB8\u0DB8\"], \"deep\": {\"x\": " +
                                      std::string(510, '[') + std::string(510, ']') + "}}");
  Recorder log;
  Dictionary dict(log.fn());
  ASSERT_TRUE(
      dict.initialize({dir / "english_words.txt", dir / "sinhala_map.json", dir / "none.json"}));
  EXPECT_EQ(log.lines.size(), 1u) << log.lines[0];
  EXPECT_EQ(dict.map_count(), 1u);
}

// Neither missing option file makes initialize fail; the two differ only in the log, where the
// warning comes before the count line.
TEST(Dictionary, MissingOptionFiles) {
  const auto dir = fresh_dir("missing");
  write(dir / "english_words.txt", padded_word_list("hello\n"));
  Recorder log;
  Dictionary dict(log.fn());
  ASSERT_TRUE(dict.initialize(
      {dir / "english_words.txt", dir / "sinhala_map.json", dir / "my_words.json"}));
  // An absent shared map is a damaged installation and says so; absent personal words are normal.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(
      log.lines[0],
      "[Dictionary] Warning: could not load sinhala_map.json \u2014 No such file or directory");
  EXPECT_EQ(log.lines[1],
            "[Dictionary] Loaded 1,001 English words, 0 map entries, 0 personal word(s).");
  // With no map at all, lookup still offers the transliteration, followed by the typed word.
  EXPECT_EQ(dict.lookup("wada"), (std::vector<std::string>{"\u0DC0\u0DAF", "wada"}));
}

// A path that exists but cannot be read as a file is treated differently from an absent one: the
// same warning appears as for a faulty file, and the load goes on with no personal words.
TEST(Dictionary, PersonalWordsThatCannotBeReadAreReported) {
  const auto dir = fresh_dir("unreadable");
  write(dir / "english_words.txt", padded_word_list("hello\n"));
  write(dir / "sinhala_map.json", "{}");
  fs::create_directories(dir / "my_words.json");  // a folder where the file should be
  Recorder log;
  Dictionary dict(log.fn());
  ASSERT_TRUE(dict.initialize(
      {dir / "english_words.txt", dir / "sinhala_map.json", dir / "my_words.json"}));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].rfind("[Dictionary] Warning: could not load my_words.json \u2014 ", 0), 0u)
      << log.lines[0];
}

// The English list is the one file that a load cannot do without. When it fails, none of the three
// tables is replaced, and the reason goes to the caller instead of the log.
TEST(Dictionary, UnreadableEnglishListKeepsThePreviousTables) {
  Recorder log;
  Dictionary dict(log.fn());
  ASSERT_TRUE(dict.initialize(fixture_files()));
  log.lines.clear();
  auto broken = fixture_files();
  broken.dict_path = kFixtures / "no_such_list.txt";
  // The map is missing too, yet nothing about it is logged below, so a refused load must not leave
  // warnings about its other files.
  broken.map_path = kFixtures / "no_such_map.json";
  std::string error;
  EXPECT_FALSE(dict.initialize(broken, &error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_TRUE(log.lines.empty()) << log.lines[0];
  EXPECT_EQ(dict.english_count(), 1006u);
  EXPECT_EQ(dict.map_count(), 7u);
  EXPECT_EQ(dict.personal_count(), 4u);

  // A dictionary that has never loaded successfully can still be queried; it answers from the
  // transliteration and the typed word.
  Dictionary empty(log.fn());
  EXPECT_FALSE(empty.initialize(broken));  // error text is optional
  EXPECT_EQ(empty.lookup("wada"), (std::vector<std::string>{"\u0DC0\u0DAF", "wada"}));
}

// The second load is smaller in each table, so an entry that was merged instead of replaced would
// still be found.
TEST(Dictionary, ReloadReplacesEveryTable) {
  const auto dir = fresh_dir("reload");
  const Dictionary::Files files{dir / "english_words.txt", dir / "sinhala_map.json",
                                dir / "my_words.json"};
  write(files.dict_path, padded_word_list("hello\nworld\n"));
  write(files.map_path, "{\"wada\": [\"\u0DC0\u0DD0\u0DA9\"]}");
  write(files.my_words_path, "{\"gama\": [\"\u0D9C\u0DB8\"]}");
  Dictionary dict(tavrin::null_log());
  ASSERT_TRUE(dict.initialize(files));
  EXPECT_TRUE(dict.in_english_dict("world"));
  EXPECT_EQ(dict.get_map_entries("gama").size(), 1u);

  write(files.dict_path, padded_word_list("hello\n"));
  write(files.map_path, "{}");
  // Deleting the personal file empties its table at the next load. This differs from a missing
  // English list, which would keep the old tables.
  fs::remove(files.my_words_path);
  ASSERT_TRUE(dict.initialize(files));
  EXPECT_FALSE(dict.in_english_dict("world"));
  EXPECT_TRUE(dict.get_map_entries("wada").empty());
  EXPECT_TRUE(dict.get_map_entries("gama").empty());
  EXPECT_EQ(dict.personal_count(), 0u);
}

// Both sets of files are chosen so that the checked answers are the same for either: hello is in
// both lists, and wada gives one map spelling, the transliteration and the typed word. Only the
// first candidate depends on the set in use, so the reader leaves it unchecked. A table seen half
// filled would show as a wrong size or a missing hello.
TEST(Dictionary, QueriesDuringReloadSeeWholeTables) {
  const auto dir = fresh_dir("race");
  const Dictionary::Files a{dir / "a.txt", dir / "a.json", dir / "none.json"};
  const Dictionary::Files b{dir / "b.txt", dir / "b.json", dir / "none.json"};
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "w" + std::to_string(i) + "\n";
  write(a.dict_path, many + "hello\n");
  write(a.map_path, "{\"wada\": [\"\u0DC0\u0DD0\u0DA9\"]}");
  write(b.dict_path, padded_word_list("hello\n"));
  write(b.map_path, "{\"wada\": [\"\u0DC0\u0DAF\u0DCA\"]}");
  Dictionary dict(tavrin::null_log());
  ASSERT_TRUE(dict.initialize(a));

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  // The reader only counts wrong answers in an atomic; the total is checked on the main thread
  // after the join.
  std::thread reader([&] {
    while (!stop) {
      const auto c = dict.lookup("wada");
      if (c.size() != 3 || c[1] != "\u0DC0\u0DAF" || c[2] != "wada")
        ++bad;
      if (!dict.in_english_dict("hello"))
        ++bad;
    }
  });
  // Set a is already loaded, so the first round takes b and each of the 40 rounds changes the
  // tables.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(dict.initialize(i % 2 ? a : b));
  // Has to come before the join, since the reader leaves its loop only when it sees this flag.
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

// Plainly written files are read by a fast path; a file with escapes or
// other values takes the full parser. Both must build the same tables.
TEST(Dictionary, PlainAndEscapedFilesReadTheSame) {
  // In plain the compiler turns the escapes into UTF-8 letters. In escaped the doubled backslash
  // leaves them in the file for the JSON parser, or a number or null member has the same effect of
  // leaving the fast path.
  const struct {
    const char* what;
    std::string plain, escaped;
  } cases[] = {
      {"options in order, blanks dropped",
       "{\"wada\": [\"\u0DC0\u0DD0\u0DA9\", \"\", \" \", \"\u0DC0\u0DAF\"]}",
       "{\"wada\": [\"\\u0DC0\\u0DD0\\u0DA9\", \"\", \" \", \"\\u0dc0\\u0daf\"]}"},
      {"a repeated key keeps its last list",
       "{\"wada\": [\"\u0DC0\u0DAF\"], \"wada\": [\"\u0DC0\u0DA9\"]}",
       "{\"wada\": [\"\\u0DC0\\u0DAF\"], \"wada\": [\"\u0DC0\u0DA9\"], \"x\": 1}"},
      {"comment skipped, empty list kept", "{\"comment\": [\"wada\"], \"wada\": []}",
       "{\"comment\": [\"wada\"], \"wada\": [], \"x\": null}"},
      {"white space between tokens",
       " \r\n\t{ \"wada\" : [ \"\u0DC0\u0DAF\" ] , \"Gama\":[\"\u0D9C\u0DB8\"] } \n",
       "{\"wada\": [\"\u0DC0\u0DAF\"], \"Gama\": [\"\\u0D9C\u0DB8\"]}"},
      {"an empty object", "{}", "{\"nothing\": null}"},
      {"string members are skipped",
       "{\"comment\": \"a note\", \"wada\": [\"\u0DC0\u0DAF\"], \"x\": \"\u0D9C\"}",
       "{\"comment\": \"a \\u006eote\", \"wada\": [\"\\u0DC0\\u0DAF\"], \"x\": 1}"},
  };
  const auto dir = fresh_dir("paths");
  write(dir / "english_words.txt", padded_word_list("hello\n"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Holds the entries of four words for the plain file, then of the same four for the escaped
    // one. Index 0 is therefore compared with 4 (wada), 1 with 5 (gama), and so on.
    std::vector<std::vector<std::string>> seen;
    std::vector<std::size_t> counts;
    for (const std::string* content : {&c.plain, &c.escaped}) {
      write(dir / "sinhala_map.json", *content);
      write(dir / "my_words.json", *content);
      Recorder log;
      Dictionary dict(log.fn());
      ASSERT_TRUE(dict.initialize(
          {dir / "english_words.txt", dir / "sinhala_map.json", dir / "my_words.json"}));
      EXPECT_EQ(log.lines.size(), 1u) << log.lines[0];
      // my_words lower-cases keys, so Gama is found there and twice in the joined entries.
      for (const char* w : {"wada", "gama", "comment", "x"})
        seen.push_back(dict.get_map_entries(w));
      counts.push_back(dict.personal_count());
    }
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(seen[i], seen[i + 4]) << "word " << i;
    EXPECT_EQ(counts[0], counts[1]);
  }
}

// The warning must give a position in the file, which shows that the fault was described by the
// full parser. Its text also has to stay valid UTF-8, even in the last case, where the file holds
// two bytes of a three-byte letter that must not be copied raw into the message.
TEST(Dictionary, FaultsFoundByTheFastPathAreDescribedByTheParser) {
  // Each of these looks plain up to the fault, so the fast path starts and gives up.
  const std::string cases[] = {
      "{\"wada\": [\"\u0DC0\u0DAF\"], }",  "{\"wada\": [\"\u0DC0\u0DAF\",]}",
      "{\"wada\": [\"\u0DC0\u0DAF\"]} {}", "{\"wada\": [\"\u0DC0\u0DAF\"]",
      "{\"wada\": [\"\u0DC0\u0DAF\t\"]}",  // a raw tab inside a string
      "{\"wada\": [\"\xE0\xB6\"]}",        // a truncated UTF-8 sequence
  };
  const auto dir = fresh_dir("faults");
  write(dir / "english_words.txt", padded_word_list("hello\n"));
  for (const auto& content : cases) {
    write(dir / "sinhala_map.json", content);
    Recorder log;
    Dictionary dict(log.fn());
    ASSERT_TRUE(
        dict.initialize({dir / "english_words.txt", dir / "sinhala_map.json", dir / "none.json"}));
    // One warning and the count line: giving up the fast path must not add a message of its own.
    ASSERT_EQ(log.lines.size(), 2u) << content;
    EXPECT_NE(log.lines[0].find("could not load sinhala_map.json \u2014 parse error at line"),
              std::string::npos)
        << log.lines[0];
    EXPECT_TRUE(text::is_valid_utf8(log.lines[0])) << text::hex_code_points(log.lines[0]);
    EXPECT_EQ(dict.map_count(), 0u);
  }
}

// Random plain documents read by the fast path must give exactly what the
// full parser gives for the same members (a numeric member forces it).
TEST(Dictionary, FastPathAgreesWithTheFullParserOnRandomFiles) {
  std::mt19937 rng(20261220);
  // The empty piece and the space produce blank options, and the zero-width joiner and the lone
  // sign give strings that are easily mangled.
  const std::vector<std::string> pieces = {
      "\u0DC0", "\u0DAF", "\u0DCA", "\u200D", "a", "B", " ", "x", "", "'", "\u0DC0\u0DD0\u0DA9"};
  // Gives a number from 0 to n - 1. n must be at least 1, because n - 1 would wrap round to a huge
  // value for 0.
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const auto dir = fresh_dir("random");
  write(dir / "english_words.txt", padded_word_list("hello\n"));
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> keys;
    std::string doc = "{";
    const std::size_t members = pick(40);
    for (std::size_t m = 0; m < members; ++m) {
      // Four first letters and two second ones allow only eight keys, so among up to 39 members
      // repeats are common, as are pairs such as ba and bA that become one personal word.
      std::string key = std::string(1, static_cast<char>('a' + pick(4))) + (pick(3) ? "a" : "A");
      keys.push_back(key);
      doc += (m ? ",\n  \"" : "\n  \"") + key + "\": [";
      const std::size_t options = pick(4);
      for (std::size_t o = 0; o < options; ++o) {
        std::string option;
        // Joins zero to three pieces; zero gives an empty option, which both readers have to drop.
        for (std::size_t p = pick(4); p > 0; --p) option += pieces[pick(pieces.size())];
        doc += (o ? ", \"" : "\"") + option + "\"";
      }
      doc += "]";
    }
    const std::string plain = doc + "\n}";
    // The extra member is a number and is skipped, so it must not change the tables. Its comma
    // depends on whether a member comes before it, or the file for an empty object would not be
    // JSON.
    const std::string forced = doc + (members ? ",\n  " : "\n  ") + "\"zz\": 1\n}";
    std::vector<std::vector<std::string>> results[2];
    int which = 0;
    for (const std::string* content : {&plain, &forced}) {
      write(dir / "sinhala_map.json", *content);
      write(dir / "my_words.json", *content);
      Recorder log;
      Dictionary dict(log.fn());
      ASSERT_TRUE(dict.initialize(
          {dir / "english_words.txt", dir / "sinhala_map.json", dir / "my_words.json"}));
      // A warning here would mean that the generated file was refused, and two equally empty
      // tables would then agree without proving anything.
      ASSERT_EQ(log.lines.size(), 1u) << log.lines[0] << "\n" << *content;
      for (const auto& k : keys) results[which].push_back(dict.get_map_entries(k));
      // The counts join the results as one more row, so a single comparison covers them. They also
      // reveal shared keys with a capital, which get_map_entries cannot find.
      results[which].push_back(
          {std::to_string(dict.map_count()), std::to_string(dict.personal_count())});
      ++which;
    }
    // Fatal, so the first differing document is printed and the later rounds do not bury it.
    ASSERT_EQ(results[0], results[1]) << plain;
  }
}

TEST(Dictionary, EnglishListLowerCasesAsciiOnlyAtEveryPosition) {
  // Words of every length, so each letter falls at every byte position of
  // the eight-byte steps the loader works in; the neighbours of A-Z in ASCII
  // and bytes of non-ASCII letters (0xC3 0x89 is É) must not change.
  const auto dir = fresh_dir("case");
  std::string list;
  std::vector<std::string> expected;
  for (int pad = 0; pad < 17; ++pad) {
    const std::string p(static_cast<std::size_t>(pad), 'q');
    // The signs @ and [ stand just outside A to Z, and ` and { just outside a to z. Words with a
    // pad of 0, 3, 6 and so on end in a carriage return and line feed, of which neither may stay
    // in the word.
    list += p + "MiXeD\xC3\x89@[`{Z" + (pad % 3 ? "\n" : "\r\n");
    expected.push_back(p + "mixed\xC3\x89@[`{z");
  }
  // No line feed after the last word.
  write(dir / "english_words.txt", padded_word_list(list + "LAST"));
  write(dir / "sinhala_map.json", "{}");
  Dictionary dict(tavrin::null_log());
  ASSERT_TRUE(
      dict.initialize({dir / "english_words.txt", dir / "sinhala_map.json", dir / "none.json"}));
  // The fillers, the 17 padded words and LAST: no two of them may collapse and none may be lost.
  EXPECT_EQ(dict.english_count(), tavrin::test::kFillerWords + expected.size() + 1);
  for (const auto& w : expected) {
    EXPECT_TRUE(dict.in_english_dict(w)) << text::hex_code_points(w);
    std::string other_case = w;
    // Swaps only the two bytes of the accented letter. If either the list or the query were
    // lower-cased beyond ASCII, the two forms would meet and the word would be found.
    other_case.replace(other_case.find("\xC3\x89"), 2, "\xC3\xA9");  // é is not É
    EXPECT_FALSE(dict.in_english_dict(other_case)) << text::hex_code_points(other_case);
  }
  EXPECT_TRUE(dict.in_english_dict("Last"));
}
