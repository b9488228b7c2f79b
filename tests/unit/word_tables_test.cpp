#include "engine/word_tables.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

using tavrin::engine::OptionTable;
using tavrin::engine::StringSet;

namespace {

enum class Kind { word, not_word, blank };

struct LineCase {
  const char* what;
  std::string line;  // '@' marks where the letters that move the rest along go
  Kind kind;
  std::string stored;  // for a line that is not blank: what the set holds, '@' as above
};

std::string hex_bytes(std::string_view s) {
  std::string out;
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    out += {' ', kDigits[c >> 4], kDigits[c & 15]};
  }
  return out;
}

std::string fill(std::string s, std::size_t letters) {
  const auto at = s.find('@');
  return at == std::string::npos ? s : s.replace(at, 1, std::string(letters, 'q'));
}

// The list is read eight bytes at a time: each line is tried with 0-16
// letters in front of its telling byte, so that byte falls at every place of
// a step, and both in the middle of the text and as its unterminated end.
TEST(StringSet, ClassifiesTrimsAndLowerCasesEveryKindOfLine) {
  const LineCase cases[] = {
      {"a plain word", "@hello", Kind::word, "@hello"},
      {"capitals", "@HeLLo", Kind::word, "@hello"},
      {"blanks around it", " \t@hello \x0B\f", Kind::word, "@hello"},
      {"a CR LF line end", "@hello\r", Kind::word, "@hello"},
      {"the ends of printable ASCII", "!@~", Kind::word, "!@~"},
      {"UTF-8", "@CAF\xC3\x89", Kind::word, "@caf\xC3\x89"},
      {"UTF-8 at the start", "\xC3\x89@", Kind::word, "\xC3\x89@"},
      {"a byte that is never UTF-8", "@caf\xFF", Kind::not_word, "@caf\xFF"},
      {"a cut-off UTF-8 sequence", "@ab\xC3", Kind::not_word, "@ab\xC3"},
      {"a space inside", "@two words", Kind::not_word, "@two words"},
      {"a tab inside", "@two\tWords", Kind::not_word, "@two\twords"},
      {"a control character", "@ab\x01zz", Kind::not_word, "@ab\x01zz"},
      {"DEL", "@ab\x7F", Kind::not_word, "@ab\x7F"},
      {"NUL", std::string("@a\0b", 4), Kind::not_word, std::string("@a\0b", 4)},
      {"blanks only", " \t@\r", Kind::blank, ""},
  };
  for (const auto& c : cases) {
    for (std::size_t letters = 0; letters <= 16; ++letters) {
      // Letters in a blank line would make it a word: it is tried as it is.
      const std::string line = c.kind == Kind::blank ? fill(c.line, 0) : fill(c.line, letters);
      const std::string stored = fill(c.stored, letters);
      for (const bool at_end : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(letters) + " letters" +
                     (at_end ? ", last line" : "") + ":" + hex_bytes(line));
        StringSet set;
        set.build_from_lines("first\n" + line + (at_end ? "" : "\nLast\n"));
        const std::size_t around = at_end ? 1 : 2;
        const bool counted = c.kind != Kind::blank;
        EXPECT_EQ(set.size(), around + counted);
        EXPECT_EQ(set.word_count(), around + (c.kind == Kind::word));
        EXPECT_EQ(set.other_lines(), std::size_t{c.kind == Kind::not_word});
        EXPECT_TRUE(set.contains("first"));
        EXPECT_EQ(set.contains("last"), !at_end);
        if (counted) {
          EXPECT_TRUE(set.contains(stored));
        }
      }
    }
  }
}

TEST(StringSet, LengthLimitsAndRepeats) {
  // 128 bytes is the longest word; a longer line is still held, as a line
  // that is not a word. Repeats, in any case and with blanks, are one entry.
  const std::string longest(128, 'w'), too_long(129, 'w');
  StringSet set;
  set.build_from_lines(longest + "\n" + too_long + "\nRepeat\n repeat\r\nREPEAT\n\n\n");
  EXPECT_EQ(set.size(), 3u);
  EXPECT_EQ(set.word_count(), 2u);
  EXPECT_EQ(set.other_lines(), 1u);
  EXPECT_TRUE(set.contains(longest));
  EXPECT_TRUE(set.contains(too_long));
  EXPECT_TRUE(set.contains("repeat"));
  EXPECT_FALSE(set.contains("Repeat"));  // the set holds lower case; callers lower-case first
  EXPECT_FALSE(set.contains(std::string(127, 'w')));
}

TEST(WordHash, EveryByteOfAStringChangesItsHash) {
  // A byte left out of the hash would not lose a word, but words differing
  // only there would share one probe sequence: the list has thousands such.
  using tavrin::engine::word_tables_detail::hash_of;
  for (std::size_t length = 1; length <= 24; ++length) {
    const std::string base(length, 'a');
    const std::size_t h = hash_of(base);
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = base;
      other[at] = 'b';
      EXPECT_NE(hash_of(other), h) << "length " << length << ", byte " << at;
    }
    EXPECT_NE(hash_of(base + '\0'), h) << "length " << length;
  }
}

// Far more keys than reserved, so the table and its arrays grow many times;
// half the lists are replaced; trimming the arrays keeps every answer.
TEST(OptionTable, GrowsReplacesAndCompactsWithoutLosingOptions) {
  constexpr int kKeys = 5000;
  const auto key = [](int i) { return "key" + std::to_string(i); };
  const auto options = [](int i, int round) {
    std::vector<std::string> out;
    for (int k = 0; k <= i % 3; ++k) {
      // Appended piece by piece: GCC 12 warns (-Wrestrict) wrongly about a
      // chain of + on a literal.
      std::string o = "o";
      o += std::to_string(i);
      o += '.';
      o += std::to_string(k);
      o += '.';
      o += std::to_string(round);
      out.push_back(std::move(o));
    }
    return out;
  };
  const auto assign = [](OptionTable& t, const std::string& k, const std::vector<std::string>& os) {
    const std::vector<std::string_view> views(os.begin(), os.end());
    t.assign(k, views);
  };
  const auto options_of = [](const OptionTable& t, const std::string& k) {
    std::vector<std::string> out;
    t.for_each(k, [&out](std::string_view o) { out.emplace_back(o); });
    return out;
  };

  OptionTable table;
  table.reserve(4, 16);
  for (int i = 0; i < kKeys; ++i) assign(table, key(i), options(i, 0));
  for (int i = 0; i < kKeys; i += 2) assign(table, key(i), options(i, 1));
  assign(table, "none", {});

  const auto check = [&](const OptionTable& t) {
    ASSERT_EQ(t.size(), static_cast<std::size_t>(kKeys) + 1);
    for (int i = 0; i < kKeys; ++i)
      ASSERT_EQ(options_of(t, key(i)), options(i, i % 2 ? 0 : 1)) << i;
    EXPECT_TRUE(options_of(t, "none").empty());
    EXPECT_TRUE(options_of(t, "key").empty());
    EXPECT_TRUE(options_of(t, key(kKeys)).empty());
  };
  check(table);
  const std::size_t grown = table.memory_bytes();
  table.compact();
  EXPECT_LT(table.memory_bytes(), grown);
  check(table);
  const OptionTable moved = std::move(table);
  check(moved);
}

}  // namespace
