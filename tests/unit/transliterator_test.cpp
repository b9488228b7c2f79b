#include "engine/transliterator.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/text.h"

using tavrin::engine::transliterate;
namespace text = tavrin::text;

namespace {

// "0D9A 0DCA 200D" -> the UTF-8 text of those code points. Expected values are
// written this way because combining signs and joiners are invisible.
std::string cps(const std::string& hex) {
  std::istringstream in(hex);
  std::string out, item;
  while (in >> item) text::append_utf8(out, static_cast<char32_t>(std::stoul(item, nullptr, 16)));
  return out;
}

struct Case {
  const char* input;
  const char* expected;  // code points in hex
};

void expect_cases(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    const std::string got = transliterate(c.input);
    EXPECT_EQ(text::hex_code_points(got), text::hex_code_points(cps(c.expected)))
        << "input: '" << c.input << "'";
  }
}

}  // namespace

TEST(Transliterator, ConsonantsVowelsAndJoins) {
  expect_cases({
      {"wada", "0DC0 0DAF"},
      {"ka", "0D9A"},
      {"k", "0D9A 0DCA"},
      {"kra", "0D9A 0DCA 200D 0DBB"},
      {"kya", "0D9A 0DCA 200D 0DBA"},
      {"kSha", "0D9A 0DCA 200D 0DC2"},
      {"mBa", "0DB8 0DCA 0DB6"},
      {"lanka", "0DBD 0DB1 0DCA 0D9A"},
      {"kaae", "0D9A 0DD1"},
      {"kaA", "0D9A 0DD0"},
      {"kAA", "0D9A 0DD1"},
      {"kaAA", "0D9A 0DD1"},
      {"kau", "0D9A 0DDE"},
      {"E", "0D91"},
      {"kE", "0D9A 0DD9"},
      {"Aa", "0D86"},
      {"Ae", "0D87"},  // a longer lower-cased vowel beats the shorter exact A
      {"K", "0D83"},
      {"kK", "0D9A 0D83"},
      {"aiu", "0D85 0D89 0D8B"},  // vowels after vowels stay independent letters
      {"ThaTa", "0DAE 0DA8"},
      {"tTh", "0DA7 0DCA 0DAE 0DCA"},
      {"Xga", "0D9E"},
      {"shSh", "0DC1 0DCA 200D 0DC2 0DCA"},
  });
}

TEST(Transliterator, CapitalVowelsWithoutKeysFallBackToLowerCase) {
  expect_cases({
      {"E", "0D91"},
      {"I", "0D89"},
      {"O", "0D94"},
      {"U", "0D8B"},
      {"kI", "0D9A 0DD2"},
      {"EE", "0D92"},
      {"kUU", "0D9A 0DD6"},
  });
}

TEST(Transliterator, VocalicR) {
  expect_cases({
      {"kru", "0D9A 0DD8"},
      {"kruu", "0D9A 0DF2"},
      {"kruk", "0D9A 0DD8 0D9A 0DCA"},
      {"ru", "0DBB 0DD4"},  // at the start r is the consonant
      {"aru", "0D85 0DBB 0DD4"},
      {"kRu", "0D9A 0DCA 200D 0DBB 0DD4"},  // exact case: R is not vocalic
  });
}

TEST(Transliterator, AnusvaraHasNoLookAhead) {
  expect_cases({
      {"ang", "0D85 0D82"},
      {"nga", "0D82 0D85"},
      {"kang", "0D9A 0D82"},
      {"kng", "0D9A 0D82"},  // no HAL before the anusvara
      {"Nga", "0D9F"},
  });
}

TEST(Transliterator, SpecialClusters) {
  expect_cases({
      {"Nda", "0DB3"},
      {"kaNda", "0D9A 0DB3"},
      {"kNda", "0D9A 0DCA 0DB3"},
      {"NDa", "0DAC"},
      {"Gna", "0DA5"},
      {"Nja", "0DA6"},
      {"vra", "0DC0 0DCA 200D 0DBB 0DD0"},
      {"kvra", "0D9A 0DC0 0DCA 200D 0DBB 0DD0"},  // a finished syllable takes no HAL
      {"wraa", "0DC0 0DCA 200D 0DBB 0DD1"},
      {"cra", "0D9A 0DCA 200D 0DBB 0DD0"},
      {"craa", "0D9A 0DCA 200D 0DBB 0DD1"},
      {"vru", "0DC0 0DD8"},
      {"wruu", "0DC0 0DF2"},
      {"vruk", "0DC0 0DD8 0D9A 0DCA"},
  });
}

TEST(Transliterator, VowelClustersIgnoreCase) {
  expect_cases({
      {"kow", "0D9A 0DDC 0DC0 0DCA"},
      {"owa", "0D94 0DC0 0DCA 0D85"},
      {"OW", "0D94 0DC0 0DCA"},
      {"kOv", "0D9A 0DDC 0DC0 0DCA"},
  });
}

TEST(Transliterator, UnknownCharactersAreCopiedAndEndTheConsonant) {
  expect_cases({
      {"c", "0063"},
      {"x", "0078"},
      {"C", "0043"},
      {"kc", "0D9A 0063"},
      {"k2", "0D9A 0032"},
      {"2k", "0032 0D9A 0DCA"},
      {"k-a", "0D9A 002D 0D85"},
      {"k.", "0D9A 002E"},
  });
}

TEST(Transliterator, NonAsciiPassesThroughUnchanged) {
  expect_cases({
      {"k\u00E9a", "0D9A 00E9 0D85"},
      {"\u0DC0\u0DAF", "0DC0 0DAF"},          // Sinhala input stays as it is
      {"ka\U0001F600ka", "0D9A 1F600 0D9A"},  // outside the BMP
      {"\U0001F600", "1F600"},
  });
  // Ill-formed bytes are copied byte for byte, never replaced.
  EXPECT_EQ(transliterate("k\xFF"
                          "a"),
            "\u0D9A\xFF\u0D85");
  EXPECT_EQ(transliterate("\xE0\xB6"), "\xE0\xB6");
  // A NUL byte is an ordinary unknown character, not the end of a key.
  EXPECT_EQ(transliterate(std::string("k\0a", 3)), std::string("\u0D9A\0\u0D85", 7));
}

TEST(Transliterator, WhiteSpaceAroundAndBlankWords) {
  expect_cases({{" ka ", "0D9A"}, {"\tka\n", "0D9A"}, {"k a", "0D9A 0020 0D85"}});
  for (const std::string blank : {"", " ", "   ", "\t\r\n"})
    EXPECT_EQ(transliterate(blank), blank) << "blank word of " << blank.size() << " bytes";
}

TEST(Transliterator, NonBlankWordsNeverGiveAnEmptyResult) {
  for (int c = 1; c < 128; ++c) {
    const std::string word(1, static_cast<char>(c));
    if (text::is_space(static_cast<char32_t>(c)))
      continue;
    EXPECT_FALSE(transliterate(word).empty()) << "character " << c;
  }
}

TEST(Transliterator, VeryLongWords) {
  std::string syllables, expected;
  for (int i = 0; i < 50000; ++i) {
    syllables += "ka";
    expected += "\u0D9A";
  }
  EXPECT_EQ(transliterate(syllables), expected);

  // A long run of consonants joins every pair and ends on HAL.
  const std::string run(10000, 'k');
  const std::string got = transliterate(run);
  EXPECT_EQ(text::length(got), 2u * run.size());
  EXPECT_EQ(got.substr(got.size() - 6), "\u0D9A\u0DCA");
}
