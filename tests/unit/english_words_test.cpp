// Checks the shipped English word list: its format (what the dictionary's
// loader and queries rely on) and the words hybrid mode depends on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/text.h"

using namespace tavrin;

namespace {

struct WordList {
  std::string bytes;
  std::vector<std::string> lines;
  std::unordered_set<std::string> words;
};

const WordList& shipped() {
  static const WordList list = [] {
    WordList l;
    const auto path = std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "english_words.txt";
    std::ifstream in(path, std::ios::binary);
    l.bytes.assign(std::istreambuf_iterator<char>(in), {});
    std::size_t start = 0;
    while (start < l.bytes.size()) {
      std::size_t end = l.bytes.find('\n', start);
      if (end == std::string::npos)
        end = l.bytes.size();
      l.lines.push_back(l.bytes.substr(start, end - start));
      start = end + 1;
    }
    l.words.insert(l.lines.begin(), l.lines.end());
    return l;
  }();
  return list;
}

bool has(const std::string& word) {
  return shipped().words.count(word) != 0;
}

// Runs through a table and reports every miss at once, not just the first.
void expect_all(const std::vector<std::string>& words, bool present, const char* what) {
  std::string wrong;
  for (const auto& w : words) {
    if (has(w) != present)
      wrong += " " + w;
  }
  EXPECT_TRUE(wrong.empty()) << what << (present ? " missing:" : " present:") << wrong;
}

}  // namespace

TEST(EnglishWords, SizeIsInTheExpectedRange) {
  ASSERT_FALSE(shipped().bytes.empty()) << "english_words.txt is missing or empty";
  // About 583,000 words: SCOWL's, and the names and terms of free software
  // from the package index and its file names. A list far outside these
  // bounds is a broken generator run, not a change of sources.
  EXPECT_GT(shipped().lines.size(), 500000u);
  EXPECT_LT(shipped().lines.size(), 650000u);
}

TEST(EnglishWords, EveryLineIsATrimmedLowerCaseWord) {
  const auto& list = shipped();
  ASSERT_FALSE(list.bytes.empty());
  EXPECT_TRUE(text::is_valid_utf8(list.bytes));
  EXPECT_EQ(list.bytes.back(), '\n') << "last line has no line end";
  std::size_t bad = 0;
  for (const auto& line : list.lines) {
    const bool ok = !line.empty() && text::trim_space(line) == line &&
                    line.find_first_of(" \t\r\v\f") == std::string::npos &&
                    text::to_lower(line) == line &&
                    // Queries strip these from both ends, so an entry that
                    // begins or ends with one could never be found.
                    text::trim_word(line) == line;
    if (!ok && ++bad <= 10)
      ADD_FAILURE() << "bad line: \"" << line << "\" " << text::hex_code_points(line);
  }
  EXPECT_EQ(bad, 0u);
}

TEST(EnglishWords, LinesAreSortedAndUnique) {
  const auto& lines = shipped().lines;
  ASSERT_FALSE(lines.empty());
  std::size_t bad = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Byte order of UTF-8 is code point order.
    if (!(lines[i - 1] < lines[i]) && ++bad <= 10) {
      ADD_FAILURE() << "out of order or repeated: \"" << lines[i - 1] << "\" then \"" << lines[i]
                    << "\"";
    }
  }
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(shipped().words.size(), lines.size());
}

TEST(EnglishWords, HoldsWhatPeopleTypeInEnglish) {
  expect_all(
      {"don't",  "doesn't", "didn't",   "i'm",       "it's",     "you're",   "can't", "won't",
       "isn't",  "aren't",  "we're",    "they're",   "i've",     "i'll",     "i'd",   "let's",
       "that's", "there's", "wouldn't", "shouldn't", "couldn't", "would've", "y'all", "o'clock"},
      true, "contractions");
  expect_all({"man's", "world's", "today's", "everyone's", "someone's", "mother's", "company's",
              "people's", "children's", "john's", "google's", "whatsapp's"},
             true, "possessives");
  expect_all(
      {"pm",  "am",   "pls", "plz", "ok",  "okay", "app",  "apps",  "lol", "btw",  "thx", "omg",
       "idk", "asap", "e.g", "i.e", "etc", "vs",   "wifi", "email", "5pm", "12am", "90s", "1990s"},
      true, "abbreviations and chat words");
  expect_all({"the", "hello", "colour", "color", "realise", "realize", "theatre", "computer"}, true,
             "plain English words");
  // Dictionaries lack these; the documentation corpus brings them in.
  expect_all({"backend", "frontend", "filesystem", "namespace", "config", "middleware", "userspace",
              "addon", "async", "metapackage", "plugin", "enum"},
             true, "computing words");
}

TEST(EnglishWords, HoldsOrdinalsFromFirstToThousandth) {
  std::string missing;
  for (int n = 1; n <= 1000; ++n) {
    const int tens = n % 100;
    const char* suffix = "th";
    if (tens < 11 || tens > 13) {
      if (n % 10 == 1)
        suffix = "st";
      if (n % 10 == 2)
        suffix = "nd";
      if (n % 10 == 3)
        suffix = "rd";
    }
    const std::string word = std::to_string(n) + suffix;
    if (!has(word))
      missing += " " + word;
  }
  EXPECT_TRUE(missing.empty()) << "ordinals missing:" << missing;
  // Spot checks written out, so an error shared with the loop above shows.
  expect_all({"1st", "2nd", "3rd", "4th", "11th", "12th", "13th", "21st", "22nd", "23rd", "101st",
              "111th", "112th", "113th", "1000th"},
             true, "ordinals");
  expect_all({"0th", "1th", "11st", "12nd", "13rd", "111st", "1001st"}, false, "wrong ordinals");
}

TEST(EnglishWords, LeavesOutCommonRomanisedSinhala) {
  // Excluded from the sources as rare English, and ones the sources never
  // had: either way hybrid mode must convert them.
  expect_all(
      {"mage", "dan",    "ow",      "ne",    "ko",     "epa",  "honda", "mona", "nam",  "kara",
       "kiri", "machan", "wada",    "wadi",  "kade",   "kata", "pol",   "hora", "kola", "gama",
       "oka",  "ela",    "una",     "rata",  "baba",   "bari", "dura",  "padi", "tika", "ai",
       "ba",   "da",     "ge",      "mam",   "mang",   "mn",   "na",    "nae",  "oba",  "ona",
       "pera", "pere",   "sinhala", "saman", "mallie", "yalu"},
      false, "excluded Singlish words");
  expect_all({"mata",   "oya",     "eka",     "hari",     "kohomada", "mokada", "koheda",  "ayye",
              "akka",   "malli",   "nangi",   "thaththa", "ammi",     "puthe",  "karanna", "yanna",
              "enna",   "balanna", "kiyala",  "heta",     "iye",      "pata",   "gedara",  "kaema",
              "watura", "hodai",   "hondai",  "naha",     "nehe",     "apita",  "oyage",   "mokak",
              "danna",  "puluwan", "hondata", "godak",    "tikak"},
             false, "Singlish words");
}

TEST(EnglishWords, LeavesOutEveryReviewedExclusion) {
  // The reviewed exclusion list beside the generator: one word per line,
  // '#' starts a comment.
  const auto path = std::filesystem::path(TAVRIN_TEST_DATA_DIR) / ".." / "tools" / "english" /
                    "singlish_exclusions.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot open " << path;
  std::vector<std::string> excluded;
  for (std::string line; std::getline(in, line);) {
    const std::string entry = line.substr(0, line.find('#'));
    const auto word = text::trim_space(entry);  // a view into `entry`
    if (!word.empty())
      excluded.emplace_back(word);
  }
  EXPECT_GT(excluded.size(), 100u) << "exclusion list read wrongly";
  expect_all(excluded, false, "reviewed exclusions");
}

TEST(EnglishWords, KeepsCommonEnglishThatCollidesWithSinhala) {
  // These spell Sinhala words too, but are everyday English; dropping
  // them would convert ordinary English text.
  expect_all({"me", "one", "are", "age", "ate", "bath", "man", "pan", "gas", "ban", "den", "wage",
              "ape", "set", "bus", "game", "ha", "de"},
             true, "common English");
}
