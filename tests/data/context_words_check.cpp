// The shipped data/context_words.tsv against the other shipped data: every
// word on it is a word the English list keeps as English and the map does
// not decide, its Sinhala is one well-formed Sinhala word, no word is there
// twice, and the dictionary loads every entry without a warning.
//
// The file is read here on its own terms (lines, tabs, comments), not with
// the dictionary's reader, so that a fault of that reader shows too.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/sinhala_syntax.h"
#include "common/text.h"
#include "engine/dictionary.h"

namespace {

using tavrin::engine::Dictionary;

const std::filesystem::path kData = TAVRIN_TEST_DATA_DIR;

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Entry {
  int line = 0;
  std::string key, sinhala;
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

// Every line that is not blank and not a comment, as the file's header
// describes it: word, tab, Sinhala, and optionally a tab and a comment.
std::vector<Entry> shipped_entries() {
  std::vector<Entry> entries;
  int number = 0;
  for (std::string line : split(file_text(kData / "context_words.tsv"), '\n')) {
    ++number;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    const std::vector<std::string> fields = split(line, '\t');
    EXPECT_TRUE(fields.size() == 2 || (fields.size() == 3 && fields[2].rfind("# ", 0) == 0))
        << "line " << number << " is not word<TAB>Sinhala[<TAB># comment]: " << line;
    entries.push_back({number, fields[0], fields.size() > 1 ? fields[1] : ""});
  }
  return entries;
}

bool all_in_sinhala_block(const std::string& utf8) {
  for (char32_t c : tavrin::text::to_u32(utf8))
    if (!((c >= 0x0D80 && c <= 0x0DFF) || c == 0x200D))
      return false;
  return true;
}

TEST(ContextWordsData, EveryEntryIsAnEnglishWordWithOneSinhalaWord) {
  const std::vector<Entry> entries = shipped_entries();
  ASSERT_FALSE(entries.empty()) << "no entries read from " << (kData / "context_words.tsv");

  std::set<std::string> english;
  for (const std::string& w : split(file_text(kData / "english_words.txt"), '\n'))
    english.insert(tavrin::text::to_lower(tavrin::text::trim_space(w)));

  Dictionary dict(tavrin::null_log());
  auto files = Dictionary::default_files({kData, kData / "no-user-folder"});
  files.context_path.clear();  // the list itself is checked below
  std::string why;
  ASSERT_TRUE(dict.initialize(files, &why)) << why;

  std::map<std::string, int> first_line;
  for (const Entry& e : entries) {
    SCOPED_TRACE("line " + std::to_string(e.line) + ": " + e.key);
    EXPECT_FALSE(e.key.empty());
    for (char c : e.key) EXPECT_TRUE(c >= 'a' && c <= 'z') << "key not lower-case a-z";
    EXPECT_TRUE(english.count(e.key)) << "not in english_words.txt: it converts without the list";
    // Lower case, the sixteen ambiguous words are Sinhala already.
    EXPECT_TRUE(dict.is_english(e.key)) << "the dictionary does not keep it as English";
    EXPECT_TRUE(dict.get_map_entries(e.key).empty())
        << "a key of sinhala_map.json: the map decides it before the list";
    EXPECT_TRUE(all_in_sinhala_block(e.sinhala))
        << "not Sinhala letters only: " << tavrin::text::hex_code_points(e.sinhala);
    EXPECT_FALSE(tavrin::testing::check_sinhala(e.sinhala).has_value())
        << tavrin::testing::describe_fault(e.sinhala);
    const auto [at, fresh] = first_line.emplace(e.key, e.line);
    EXPECT_TRUE(fresh) << "also on line " << at->second;
  }
}

// The dictionary's own reading of the shipped file: no line skipped, every
// entry loaded with the Sinhala the file gives it.
TEST(ContextWordsData, TheDictionaryLoadsEveryEntryWithoutWarnings) {
  std::vector<std::string> lines;
  Dictionary dict([&lines](std::string_view line) { lines.emplace_back(line); });
  std::string why;
  ASSERT_TRUE(dict.initialize(Dictionary::default_files({kData, kData / "no-user-folder"}), &why))
      << why;
  for (const std::string& line : lines) EXPECT_EQ(line.find("Warning"), std::string::npos) << line;
  const std::vector<Entry> entries = shipped_entries();
  EXPECT_EQ(dict.context_count(), entries.size());
  for (const Entry& e : entries) EXPECT_EQ(dict.context_option(e.key), e.sinhala) << e.key;
}

}  // namespace
