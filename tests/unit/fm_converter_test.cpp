#include "engine/fm_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

#include "../support/sinhala_syntax.h"
#include "common/text.h"

namespace {

namespace fs = std::filesystem;
using tavrin::engine::detect_encoding;
using tavrin::engine::FmConverter;
using tavrin::engine::FmTable;
using tavrin::text::hex_code_points;

class FmConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tavrin-fm-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(std::string_view contents) {
    const fs::path p = dir_ / "fm_abhaya.json";
    std::ofstream(p, std::ios::binary) << contents;
    return p;
  }
  FmConverter converter(std::string_view contents) {
    return FmConverter(write(contents), [this](std::string_view l) { lines_.emplace_back(l); });
  }

  fs::path dir_;
  std::vector<std::string> lines_;
};

TEST(FmDetect, SinhalaAnywhereMeansUnicode) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "legacy"},
      {"plain English text", "legacy"},
      {"fl ,xld", "legacy"},
      {"abc \xE0\xB6\x9A def", "unicode"},  // one ක among Latin letters
      {"\xE0\xB6\x80", "unicode"},          // U+0D80
      {"\xE0\xB7\xBF", "unicode"},          // U+0DFF
      {"\xE0\xB6\x7F", "legacy"},           // broken bytes, not Sinhala
      {"\xE0\xB8\x80", "legacy"},           // U+0E00, the next block
      {"\xE0\xB5\xBF", "legacy"},           // U+0D7F, the block before
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(detect_encoding(in), want) << hex_code_points(in);
}

TEST_F(FmConverterTest, MissingOrBrokenTableLeavesTextUnchangedAndWarnsOnce) {
  const char* broken[] = {nullptr,
                          "{ not json",
                          R"({"mappings": []})",
                          R"({"mappings": {"singles": 3}})",
                          R"({"mappings": {"singles": {"f": 1}}})",
                          R"([1, 2])"};
  for (const char* contents : broken) {
    lines_.clear();
    FmConverter conv = contents ? converter(contents)
                                : FmConverter(dir_ / "absent.json", [this](std::string_view l) {
                                    lines_.emplace_back(l);
                                  });
    EXPECT_EQ(conv.fm_to_unicode("fl abc"), "fl abc");
    EXPECT_EQ(conv.unicode_to_fm("\xE0\xB6\x9A"), "\xE0\xB6\x9A");
    EXPECT_EQ(conv.fm_to_unicode("again"), "again");
    ASSERT_EQ(lines_.size(), 1u) << (contents ? contents : "absent");
    EXPECT_EQ(lines_[0].rfind("[FMConverter] Warning: could not load fm_abhaya.json \u2014 ", 0),
              0u)
        << lines_[0];
    EXPECT_GT(lines_[0].size(),
              std::string("[FMConverter] Warning: could not load fm_abhaya.json \u2014 ").size());
  }
}

TEST_F(FmConverterTest, MissingGroupsCountAsEmpty) {
  FmConverter conv = converter(R"({"other": 1, "mappings": {"combos": {"fl": "කෙ"}}})");
  EXPECT_EQ(conv.fm_to_unicode("fl f"), "කෙ f");
  EXPECT_TRUE(lines_.empty());
  FmConverter none = converter(R"({})");
  EXPECT_EQ(none.fm_to_unicode("fl"), "fl");
  EXPECT_TRUE(lines_.empty());
}

TEST_F(FmConverterTest, LongestKeyWinsAndUnmatchedCharactersAreCopied) {
  FmConverter conv =
      converter(R"({"mappings": {"singles": {"f": "ෙ", "l": "ක"}, "combos": {"fl": "කෙ"}}})");
  const std::pair<const char*, const char*> forward[] = {
      {"fl", "කෙ"},   {"lf", "කෙ"}, {"fl1", "කෙ1"},
      {"ffl", "ෙකෙ"}, {"", ""},     {"x\xF0\x9F\x98\x80l", "x\xF0\x9F\x98\x80ක"}};
  for (const auto& [in, want] : forward)
    EXPECT_EQ(hex_code_points(conv.fm_to_unicode(in)), hex_code_points(want)) << in;
  EXPECT_EQ(conv.unicode_to_fm("කෙ"), "fl");
  EXPECT_EQ(conv.unicode_to_fm("ක"), "l");
  EXPECT_EQ(conv.unicode_to_fm("ක x කෙ"), "l x fl");
}

TEST_F(FmConverterTest, EmptyKeysAndValuesAreNoMappings) {
  FmConverter conv =
      converter(R"({"mappings": {"singles": {"": "ක", "l": "", "k": "න"}, "combos": {"x": ""}}})");
  EXPECT_EQ(conv.fm_to_unicode("lxk"), "lxන");  // nothing deleted
  EXPECT_EQ(conv.unicode_to_fm("කන"), "කk");
  EXPECT_EQ(conv.forward_table().entries().size(), 1u);
  EXPECT_EQ(conv.reverse_table().entries().size(), 1u);
}

TEST_F(FmConverterTest, ReverseTieBreaks) {
  // Equal-length singles: the first stays. A combo of equal length replaces
  // it; a longer combo does not.
  FmConverter conv = converter(R"({"mappings": {
      "singles": {"l": "ක", "A": "ක", "ll": "ඛ", "m": "ඛ"},
      "combos": {"q": "ක", "xy": "ක", "zz": "ඛ"}}})");
  EXPECT_EQ(conv.unicode_to_fm("ක"), "q");
  EXPECT_EQ(conv.unicode_to_fm("ඛ"), "m");  // the shorter single beats a later longer one
  FmConverter singles = converter(R"({"mappings": {"singles": {"l": "ක", "A": "ක"}}})");
  EXPECT_EQ(singles.unicode_to_fm("ක"), "l");
  FmConverter combos = converter(R"({"mappings": {"combos": {"ab": "ක", "cd": "ක"}}})");
  EXPECT_EQ(combos.unicode_to_fm("ක"), "cd");  // the last of equal-length combos
}

TEST_F(FmConverterTest, ComboOverridingASingleKeepsTheSinglesReverseEntry) {
  FmConverter conv =
      converter(R"({"mappings": {"singles": {"a": "ා", "b": "බ"}, "combos": {"a": "ආ"}}})");
  EXPECT_EQ(conv.fm_to_unicode("a"), "ආ");
  EXPECT_EQ(conv.unicode_to_fm("ා"), "a");
  EXPECT_EQ(conv.unicode_to_fm("ආ"), "a");
  // The overridden key keeps the position of the single in the forward table.
  ASSERT_EQ(conv.forward_table().entries().size(), 2u);
  EXPECT_EQ(conv.forward_table().entries()[0].key, U"a");
}

TEST_F(FmConverterTest, TablesAreSortedLongestFirstStably) {
  FmConverter conv = converter(
      R"({"mappings": {"singles": {"b": "1", "a": "2"}, "combos": {"ab": "3", "c": "4", "xyz": "5"}}})");
  std::vector<std::u32string> keys;
  for (const auto& e : conv.forward_table().entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::u32string>{U"xyz", U"ab", U"b", U"a", U"c"}));
}

TEST_F(FmConverterTest, FirstUseFromTwoThreadsBuildsOnce) {
  FmConverter conv(dir_ / "absent.json", [this](std::string_view l) { lines_.emplace_back(l); });
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { (void)conv.fm_to_unicode("fl"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(lines_.size(), 1u);
}

// The indexed scan against the plain walk over the sorted table, on the
// shipped table and random text drawn from its own keys and other characters.
std::string plain_scan(const FmTable& t, std::string_view utf8) {
  if (t.empty())
    return std::string(utf8);
  const std::u32string s = tavrin::text::to_u32(utf8);
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::u32string_view rest(s.data() + pos, s.size() - pos);
    const auto it = std::find_if(t.entries().begin(), t.entries().end(),
                                 [&](const FmTable::Entry& e) { return rest.starts_with(e.key); });
    if (it == t.entries().end()) {
      out += s[pos++];
    } else {
      out += it->value;
      pos += it->key.size();
    }
  }
  return tavrin::text::to_utf8(out);
}

TEST(FmShippedTable, IndexedScanMatchesThePlainWalk) {
  FmConverter conv(fs::path(TAVRIN_TEST_DATA_DIR) / "fm_abhaya.json", tavrin::null_log());
  for (const FmTable* t : {&conv.forward_table(), &conv.reverse_table()}) {
    ASSERT_FALSE(t->empty());
    std::mt19937 rng(7);
    std::vector<std::u32string> pieces;
    for (const auto& e : t->entries()) pieces.push_back(e.key);
    for (const char32_t c : {U' ', U'1', U'\u00E9', U'\U0001F600', U'\u0DCA', U'\u200D'})
      pieces.emplace_back(1, c);
    for (int round = 0; round < 300; ++round) {
      std::u32string s;
      const int n = static_cast<int>(rng() % 40);
      for (int i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
      const std::string in = tavrin::text::to_utf8(s);
      ASSERT_EQ(t->scan(in), plain_scan(*t, in)) << hex_code_points(in);
    }
  }
}

}  // namespace

// The shipped table against the Sinhala spelling dictionary of Debian's
// hunspell-si, read where the package installs it (it is not ours to ship).
namespace roundtrip {

const fs::path kDictionary = "/usr/share/hunspell/si_LK.dic";

std::vector<std::string> dictionary_words() {
  std::ifstream in(kDictionary, std::ios::binary);
  std::vector<std::string> words;
  std::string line;
  std::getline(in, line);  // the word count
  while (std::getline(in, line)) {
    const std::string word = line.substr(0, line.find('/'));
    const auto core = tavrin::text::trim_space(word);
    if (!core.empty())
      words.emplace_back(core);
  }
  return words;
}

bool sinhala_or_joiner(char32_t c) {
  return (c >= 0x0D80 && c <= 0x0DFF) || c == 0x200D;
}

// The composed form of the two-part vowel signs. A legacy text cannot tell
// kombuva + al-lakuna from diga kombuva, so a word spelled decomposed can
// only come back composed.
std::u32string composed(std::u32string s) {
  const std::pair<std::u32string_view, char32_t> pairs[] = {{U"\u0DD9\u0DCA", U'\u0DDA'},
                                                            {U"\u0DD9\u0DCF", U'\u0DDC'},
                                                            {U"\u0DDC\u0DCA", U'\u0DDD'},
                                                            {U"\u0DD9\u0DDF", U'\u0DDE'}};
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [from, to] : pairs) {
      for (auto at = s.find(from); at != std::u32string::npos; at = s.find(from)) {
        s.replace(at, from.size(), 1, to);
        changed = true;
      }
    }
  }
  return s;
}

enum class Kind { exact, decomposed, malformed, foreign, unmapped };

// How the table can treat a word: well formed, every Sinhala character taken
// by a reverse key, every other character one the forward scan copies.
Kind classify(FmConverter& conv, const std::string& word, const std::u32string& forward_firsts) {
  if (tavrin::testing::check_sinhala(word))
    return Kind::malformed;
  const std::u32string cps = tavrin::text::to_u32(word);
  for (const char32_t c : cps) {
    if (!sinhala_or_joiner(c) && forward_firsts.find(c) != std::u32string::npos)
      return Kind::foreign;
  }
  for (const char32_t c : tavrin::text::to_u32(conv.unicode_to_fm(word))) {
    if (sinhala_or_joiner(c))
      return Kind::unmapped;
  }
  return composed(cps) == cps ? Kind::exact : Kind::decomposed;
}

}  // namespace roundtrip

TEST(FmShippedTable, DictionaryWordsRoundTripAndConvertWellFormed) {
  if (!fs::exists(roundtrip::kDictionary)) {
    const std::string why = roundtrip::kDictionary.string() +
                            " is missing: install Debian's hunspell-si (tools/setup.sh does)";
    if (std::getenv("CI") != nullptr)
      FAIL() << why;
    GTEST_SKIP() << why;
  }
  FmConverter conv(fs::path(TAVRIN_TEST_DATA_DIR) / "fm_abhaya.json", tavrin::null_log());
  std::u32string forward_firsts;
  for (const auto& e : conv.forward_table().entries()) forward_firsts += e.key.front();
  const auto words = roundtrip::dictionary_words();
  ASSERT_GT(words.size(), 25000u);
  std::size_t exact = 0;
  std::size_t decomposed = 0;
  std::vector<std::string> results;
  std::vector<std::pair<std::string, const char*>> left_out;
  for (const auto& w : words) {
    const roundtrip::Kind kind = roundtrip::classify(conv, w, forward_firsts);
    if (kind == roundtrip::Kind::malformed || kind == roundtrip::Kind::foreign ||
        kind == roundtrip::Kind::unmapped) {
      left_out.emplace_back(w, kind == roundtrip::Kind::malformed ? "malformed"
                               : kind == roundtrip::Kind::foreign
                                   ? "a Latin character that is also a legacy glyph"
                                   : "a character the table does not map");
      continue;
    }
    const std::string legacy = conv.unicode_to_fm(w);
    const std::string back = conv.fm_to_unicode(legacy);
    const std::string want = tavrin::text::to_utf8(roundtrip::composed(tavrin::text::to_u32(w)));
    EXPECT_EQ(hex_code_points(back), hex_code_points(want)) << "legacy: " << legacy;
    EXPECT_EQ(tavrin::testing::describe_fault(back), "");
    ++(kind == roundtrip::Kind::exact ? exact : decomposed);
    results.push_back(back);
  }
  const double share = 100.0 * static_cast<double>(exact) / static_cast<double>(words.size());
  std::cout << "[ round trip ] " << exact << " of " << words.size() << " words come back exactly ("
            << share << " %); " << decomposed
            << " spelled with decomposed vowel signs come back composed\n";
  for (const auto& [w, why] : left_out) {
    const auto f = tavrin::testing::check_sinhala(w);
    std::cout << "  left out: " << hex_code_points(w) << ": " << why
              << (f ? " (" + f->reason + ")" : "") << "\n";
  }
  EXPECT_GE(share, 99.0);
  if (const auto dotted = tavrin::testing::hb_dotted_circles(results)) {
    std::size_t circles = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
      if ((*dotted)[i] && ++circles <= 20)
        ADD_FAILURE() << "dotted circle in " << hex_code_points(results[i]);
    }
    EXPECT_EQ(circles, 0u);
    std::cout << "[ harfbuzz ] " << results.size() << " results shaped with Noto Sans Sinhala, "
              << circles << " with a dotted circle\n";
  } else {
    std::cout << "[ harfbuzz ] hb-shape or Noto Sans Sinhala not installed: second check not run\n";
  }
}
