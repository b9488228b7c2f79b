// The dictionary's list of words that are English and Singlish alike
// (context_words.tsv): what a line must be to be an entry, what a skipped
// line and a missing file say, and that every load and reload brings the
// list with the other tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/word_list.h"
#include "engine/dictionary.h"

namespace tavrin::engine {
namespace {

using Source = Dictionary::Source;

const std::string ONE = "\u0d95\u0db1\u0dda";        // ඕනේ
const std::string ME = "\u0db8\u0dda";               // මේ
const std::string MAN = "\u0db8\u0d82";              // මං
const std::string PAN = "\u0db4\u0dcf\u0db1\u0dca";  // පාන්

struct Recorder {
  std::vector<std::string> lines;
  LogFn fn() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

Source text_source(std::string name, std::string text) {
  return {std::move(name), std::move(text), {}, false};
}

Dictionary::Sources sources_with(std::optional<Source> context) {
  Dictionary::Sources s;
  s.english = text_source("english_words.txt", test::padded_word_list("one\nme\nman\npan\n"));
  s.map = text_source("sinhala_map.json", R"({"mata": ["\u0db8\u0da7"]})");
  s.my_words = {"my_words.json", std::nullopt, "No such file or directory", true};
  s.context = std::move(context);
  return s;
}

const std::string kCountLine =
    "[Dictionary] Loaded 1,004 English words, 1 map entries, 0 personal word(s).";

// Well-formed Sinhala words, and text that is not one: each a reason a
// line of the list is skipped.
TEST(ContextWords, WhatCountsAsOneSinhalaWord) {
  const struct {
    const char* text;
    bool word;
  } cases[] = {
      {"\u0db8\u0dda", true},                    // මේ: consonant and vowel sign
      {"\u0d95\u0db1\u0dda", true},              // ඕනේ: an independent vowel first
      {"\u0db8\u0d82", true},                    // මං: anusvara
      {"\u0db4\u0dcf\u0db1\u0dca", true},        // පාන්: a dead consonant at the end
      {"\u0d85\u0db8\u0dca\u0db8\u0ddd", true},  // අම්මෝ: virama then a new consonant
      {"\u0dc1\u0dca\u200d\u0dbb\u0dd3", true},  // ශ්‍රී: a joiner binds the rakaransaya
      {"\u0d85\u0d82", true},                    // අං: a vowel takes anusvara too
      {"", false},                               // nothing
      {"me", false},                             // Latin letters
      {"\u0db8\u0dda x", false},                 // a word and something after it
      {"\u0db8\u0dda \u0db8\u0dda", false},      // two words
      {"\u0dda\u0db8", false},                   // a vowel sign with no consonant
      {"\u0dca", false},                         // a virama alone
      {"\u0d85\u0dca", false},                   // a virama after a vowel
      {"\u0db8\u0dca\u200d", false},             // a joiner at the end
      {"\u200d\u0db8", false},                   // a joiner first
      {"\u0db8\u200d\u0db8", false},             // a joiner with no virama before it
      {"\u0db8\u0d82\u0dca", false},             // a virama after anusvara
      {"\u0d82", false},                         // anusvara alone
      {"\u0db8\u0dcf\u0dda", false},             // two vowel signs
      {"\xe0\xb6", false},                       // a cut UTF-8 sequence
      {"\u0db8\u0df4", false},                   // kunddaliya, punctuation
  };
  for (const auto& c : cases) EXPECT_EQ(is_sinhala_word(c.text), c.word) << c.text;
}

TEST(ContextWords, ALineIsWordTabSinhalaWithCommentsAndBlanksPassedOver) {
  const ContextList list = parse_context_words(
      "\xEF\xBB\xBF# a header\n"
      "\n"
      "one\t" +
      ONE +
      "\n"
      "   # an indented comment\n"
      "me\t" +
      ME +
      "\t# this\r\n"
      "man\t" +
      MAN +
      "  # I\n"
      "pan\t " +
      PAN + " ");  // no line feed after the last line
  EXPECT_TRUE(list.skipped.empty()) << list.skipped.front();
  ASSERT_EQ(list.words.size(), 4u);
  const std::vector<std::string> keys{list.words[0].key, list.words[1].key, list.words[2].key,
                                      list.words[3].key};
  EXPECT_EQ(keys, (std::vector<std::string>{"one", "me", "man", "pan"}));
  EXPECT_EQ(list.words[0].sinhala, ONE);
  EXPECT_EQ(list.words[1].sinhala, ME);  // the comment and the CR are not part of it
  EXPECT_EQ(list.words[2].sinhala, MAN);
  EXPECT_EQ(list.words[3].sinhala, PAN);
  EXPECT_EQ(list.words[1].line, 5u);
}

// Each bad line alone in a file between two good ones: it is skipped with
// its line number and its reason, and both neighbours load.
TEST(ContextWords, ABadLineIsSkippedByNumberAndTheRestLoads) {
  const struct {
    std::string line;
    std::string reason;
  } cases[] = {
      {"me " + ME, "no tab between the word and its Sinhala"},
      {"Me\t" + ME, "the word is not lower-case letters a-z"},
      {"m3\t" + ME, "the word is not lower-case letters a-z"},
      {"\t" + ME, "the word is not lower-case letters a-z"},
      {" me\t" + ME, "the word is not lower-case letters a-z"},
      {"me\t", "no Sinhala after the tab"},
      {"me\t  # nothing but a comment", "no Sinhala after the tab"},
      {"me\tme", "what follows the tab is not a well-formed Sinhala word"},
      {"me\t\u0dda\u0db8", "what follows the tab is not a well-formed Sinhala word"},
      {"me\t" + ME + "\t" + ONE, "more than one Sinhala word after the tab"},
      {"one\t" + ONE, "the word one is already on line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ContextList list = parse_context_words("one\t" + ONE + "\n" + c.line + "\nman\t" + MAN);
    ASSERT_EQ(list.skipped.size(), 1u);
    EXPECT_EQ(list.skipped[0], "line 2: " + c.reason);
    ASSERT_EQ(list.words.size(), 2u);
    EXPECT_EQ(list.words[0].key, "one");
    EXPECT_EQ(list.words[0].sinhala, ONE);  // a repeat keeps the first line's Sinhala
    EXPECT_EQ(list.words[1].key, "man");
  }
}

// The log of a load: warnings first, then the count line exactly as a
// dictionary without the list writes it.
TEST(ContextWords, TheLogOfEachKindOfListAndTheCountLineUnchanged) {
  const struct {
    const char* what;
    std::optional<Source> context;
    std::vector<std::string> warnings;
    std::size_t entries;
  } cases[] = {
      {"no list named", std::nullopt, {}, 0},
      {"a good list",
       text_source("context_words.tsv", "one\t" + ONE + "\nme\t" + ME + "\n"),
       {},
       2},
      {"a missing file",
       Source{"context_words.tsv", std::nullopt, "No such file or directory", true},
       {"[Dictionary] Warning: could not load context_words.tsv \u2014 No such file or directory"},
       0},
      {"an unreadable file",
       Source{"context_words.tsv", std::nullopt, "Permission denied", false},
       {"[Dictionary] Warning: could not load context_words.tsv \u2014 Permission denied"},
       0},
      {"a bad line",
       text_source("context_words.tsv", "# list\none " + ONE + "\nme\t" + ME + "\n"),
       {"[Dictionary] Warning: context_words.tsv line 2: no tab between the word and its "
        "Sinhala; skipped"},
       1},
      {"an empty file", text_source("context_words.tsv", ""), {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder log;
    Dictionary dict(log.fn());
    std::string why;
    ASSERT_TRUE(dict.initialize_from(sources_with(c.context), &why)) << why;
    std::vector<std::string> want = c.warnings;
    want.push_back(kCountLine);
    EXPECT_EQ(log.lines, want);
    EXPECT_EQ(dict.context_count(), c.entries);
    EXPECT_EQ(dict.map_count(), 1u);  // the other tables load whatever the list is
    EXPECT_EQ(dict.english_count(), 1004u);
  }
}

// A file of nothing but faults (another file in its place) names the first
// ten lines and counts the rest in one line.
TEST(ContextWords, ManyBadLinesAreNamedUpToTenAndCounted) {
  std::string text;
  for (int i = 0; i < 25; ++i) text += "not an entry\n";
  text += "one\t" + ONE + "\n";
  Recorder log;
  Dictionary dict(log.fn());
  ASSERT_TRUE(dict.initialize_from(sources_with(text_source("context_words.tsv", text))));
  ASSERT_EQ(log.lines.size(), 12u);
  EXPECT_EQ(log.lines[0],
            "[Dictionary] Warning: context_words.tsv line 1: no tab between the word and its "
            "Sinhala; skipped");
  EXPECT_EQ(log.lines[9].find("context_words.tsv line 10: "), 22u) << log.lines[9];
  EXPECT_EQ(log.lines[10], "[Dictionary] Warning: context_words.tsv: 15 more lines skipped");
  EXPECT_EQ(log.lines[11], kCountLine);
  EXPECT_EQ(dict.context_option("one"), ONE);
}

// The option is found by the exact key; every reload replaces the list
// with the one it reads, or with none.
TEST(ContextWords, LookupIsExactAndEveryReloadReplacesTheList) {
  Dictionary dict(null_log());
  ASSERT_TRUE(dict.initialize_from(
      sources_with(text_source("context_words.tsv", "one\t" + ONE + "\nme\t" + ME + "\n"))));
  EXPECT_EQ(dict.context_option("one"), ONE);
  EXPECT_EQ(dict.context_option("me"), ME);
  for (const char* other : {"One", "ONE", "one,", " one", "on", "ones", "mata", ""})
    EXPECT_EQ(dict.context_option(other), "") << other;

  ASSERT_TRUE(dict.initialize_from(sources_with(text_source("context_words.tsv", "man\t" + MAN))));
  EXPECT_EQ(dict.context_option("one"), "");
  EXPECT_EQ(dict.context_option("man"), MAN);

  ASSERT_TRUE(dict.initialize_from(
      sources_with(Source{"context_words.tsv", std::nullopt, "No such file or directory", true})));
  EXPECT_EQ(dict.context_option("man"), "");
  EXPECT_EQ(dict.context_count(), 0u);
}

// The bundle's list is read from beside the map by default_files, and a
// refused English list leaves the list loaded before in place.
TEST(ContextWords, TheBundleListIsReadAndARefusedLoadKeepsTheOldOne) {
  const paths::DataDirs dirs{TAVRIN_TEST_DATA_DIR, TAVRIN_TEST_DATA_DIR "/no-user-folder"};
  const Dictionary::Files files = Dictionary::default_files(dirs);
  EXPECT_EQ(files.context_path, files.map_path.parent_path() / "context_words.tsv");
  Dictionary dict(null_log());
  ASSERT_TRUE(dict.initialize(files));
  EXPECT_EQ(dict.context_option("one"), ONE);

  Dictionary::Sources refused = sources_with(text_source("context_words.tsv", "xylo\t" + MAN));
  refused.english = text_source("english_words.txt", "");
  std::string why;
  EXPECT_FALSE(dict.initialize_from(std::move(refused), &why));
  EXPECT_EQ(dict.context_option("one"), ONE);
  EXPECT_EQ(dict.context_option("xylo"), "");
}

}  // namespace
}  // namespace tavrin::engine
