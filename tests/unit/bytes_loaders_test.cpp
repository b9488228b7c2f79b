// The loaders that take a file's bytes already read (the dictionary's three
// files, usage_stats.json, fm_abhaya.json) against the same loaders reading
// the file: for each content the two must give the same tables and the same
// log lines, so a caller may read the bytes wherever it likes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/word_list.h"
#include "common/text.h"
#include "engine/dictionary.h"
#include "engine/fm_converter.h"
#include "engine/stats.h"

namespace fs = std::filesystem;
using tavrin::engine::Dictionary;
using tavrin::engine::FmConverter;
using tavrin::engine::FmTable;
using tavrin::engine::Stats;
using tavrin::text::hex_code_points;

namespace {

// The function from fn() keeps a pointer to this Recorder, so the Recorder must outlive whatever
// logs through it and must not be moved. The tests declare it before the loaders, which are
// therefore destroyed first.
struct Recorder {
  std::vector<std::string> lines;
  tavrin::LogFn fn() {
    return [this](std::string_view l) { lines.emplace_back(l); };
  }
};

// The process id keeps test runs going on at the same time out of each other's files.
const fs::path kScratch =
    fs::temp_directory_path() / ("tavrin-bytes-" + std::to_string(::getpid()));
// TearDown runs once, after the last test, so files written by one test stay in place for the
// whole run. remove_all accepts a folder that was never created.
struct RemoveScratch : ::testing::Environment {
  void TearDown() override { fs::remove_all(kScratch); }
};
// Initialising this constant is what registers the environment, before main starts the tests.
// GoogleTest owns the object and deletes it, so nothing here may.
const auto* const kRemoveScratch = ::testing::AddGlobalTestEnvironment(new RemoveScratch);

// Writing the same name again replaces the old contents, so a loader must read the file before the
// next case is written. Binary mode keeps \r\n and NUL bytes exactly as given, and the temporary
// stream closes at the end of its statement, so the file is complete on return.
fs::path write(const std::string& name, const std::string& bytes) {
  fs::create_directories(kScratch);
  const fs::path p = kScratch / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

// "මම", "වැඩ", "වඩ" and "ක".
const std::string kMama = "\xE0\xB6\xB8\xE0\xB6\xB8";
const std::string kWada = "\xE0\xB7\x80\xE0\xB7\x90\xE0\xB6\xA9";
const std::string kWada2 = "\xE0\xB7\x80\xE0\xB6\xA9";
const std::string kKa = "\xE0\xB6\x9A";

// Contents that reach every branch of a JSON file's loading: a good file,
// the byte-order mark, a NUL, ill-formed UTF-8, a wrong shape, nothing at all.
std::vector<std::string> json_contents(const std::string& good) {
  // The first three contents are built from `good`; the other four are the same for every caller.
  // The NUL is made with std::string(1, '\0') because a plain literal would end at it. In the
  // ill-formed text, C3 opens a two-byte sequence but 28 is "(", not a continuation byte. The last
  // content has two keys that differ only in case, and a blank option.
  return {good,
          "\xEF\xBB\xBF" + good,
          good.substr(0, good.size() / 2) + std::string(1, '\0') + good.substr(good.size() / 2),
          "{\"wada\": [\"\xC3\x28\"]}",
          "[1, 2]",
          "",
          "{\"wada\": [\"" + kWada2 + "\"], \"Wada\": [\"" + kMama + "\", \" \"]}"};
}

// The defaulted comparison covers the option lists element by element, so a different order of
// options counts as a difference.
struct DictionaryView {
  std::size_t english = 0, map = 0, personal = 0;
  std::vector<std::string> wada, mama;
  bool wada_english = false;
  bool operator==(const DictionaryView&) const = default;
};

// The values fill the fields by position. The three counts share a type, so swapping two of them
// would still compile.
DictionaryView view(const Dictionary& d) {
  return {d.english_count(),         d.map_count(),
          d.personal_count(),        d.get_map_entries("wada"),
          d.get_map_entries("mama"), d.in_english_dict("wada")};
}

// Only the name and text are set, as for a file that was read. The name must equal the one given
// to write(), since it can appear in the log lines being compared.
Dictionary::Source source(const std::string& name, const std::string& bytes) {
  Dictionary::Source s;
  s.name = name;
  s.text = bytes;
  return s;
}

}  // namespace

TEST(BytesLoaders, DictionaryFromBytesLoadsAsFromTheFiles) {
  const std::string english = tavrin::test::padded_word_list("hello\nMama\n  wada  \n\n");
  const std::string map = "{\"comment\": \"x\", \"mama\": [\"" + kMama + "\"], \"wada\": [\"" +
                          kWada + "\", \"" + kWada2 + "\"]}";
  const std::string mine = "{\"wada\": [\"" + kWada2 + "\"]}";
  struct Case {
    std::string english, map, mine;
  };
  // Each added case varies one of the three files and keeps the others good: 2 + 7 + 7 = 16 cases.
  // A bad map or personal file must still let initialization succeed, which the two ASSERT_TRUE
  // checks below require.
  std::vector<Case> cases;
  cases.push_back({english, map, mine});
  // The byte-order mark opens the file, so the fillers go after the words.
  cases.push_back({"\xEF\xBB\xBFwada\r\nmama\r\n" + tavrin::test::filler_words(), map, mine});
  for (const auto& m : json_contents(map)) cases.push_back({english, m, mine});
  for (const auto& m : json_contents(mine)) cases.push_back({english, map, m});

  for (const auto& c : cases) {
    SCOPED_TRACE(hex_code_points(c.english) + " / " + hex_code_points(c.map) + " / " +
                 hex_code_points(c.mine));
    Recorder from_files_log, from_bytes_log;
    Dictionary from_files(from_files_log.fn()), from_bytes(from_bytes_log.fn());
    ASSERT_TRUE(
        from_files.initialize({write("english_words.txt", c.english),
                               write("sinhala_map.json", c.map), write("my_words.json", c.mine)}));
    ASSERT_TRUE(from_bytes.initialize_from({source("english_words.txt", c.english),
                                            source("sinhala_map.json", c.map),
                                            source("my_words.json", c.mine)}));
    EXPECT_EQ(view(from_bytes), view(from_files));
    EXPECT_EQ(from_bytes_log.lines, from_files_log.lines);
  }
}

TEST(BytesLoaders, DictionarySourcesThatCouldNotBeRead) {
  const fs::path missing = kScratch / "no-such-file.json";
  const Dictionary::Source absent = Dictionary::read_source(missing);
  EXPECT_FALSE(absent.text.has_value());
  EXPECT_TRUE(absent.not_found);
  EXPECT_EQ(absent.name, "no-such-file.json");
  EXPECT_FALSE(absent.error.empty());

  // A personal-words file that does not exist is no fault; a shared map
  // that does not exist, or one that exists but cannot be read, is.
  Dictionary::Source unreadable = absent;
  // The copy keeps the name and the lack of text; only the reason changes, from a missing file to
  // one that could not be read.
  unreadable.not_found = false;
  unreadable.error = "Permission denied";
  Recorder log;
  Dictionary dict(log.fn());
  ASSERT_TRUE(dict.initialize_from(
      {source("english_words.txt", tavrin::test::padded_word_list("wada\n")), absent, absent}));
  ASSERT_TRUE(dict.initialize_from(
      {source("english_words.txt", tavrin::test::padded_word_list("wada\n")), absent, unreadable}));
  // The first call logs two lines, the map warning and one more. The second logs three, as the
  // personal file now has a warning too, so its map warning is at index 2 and the personal one at
  // index 3.
  ASSERT_EQ(log.lines.size(), 5u);
  EXPECT_EQ(log.lines[0],
            "[Dictionary] Warning: could not load no-such-file.json \u2014 " + absent.error);
  EXPECT_EQ(log.lines[2], log.lines[0]);
  EXPECT_EQ(log.lines[3],
            "[Dictionary] Warning: could not load no-such-file.json \u2014 Permission denied");

  // An English list that could not be read keeps the tables and says why.
  std::string error;
  // The reason comes back only through `error`: the log stays at five lines, and the 1001 words
  // are those of the last successful call.
  EXPECT_FALSE(dict.initialize_from({unreadable, absent, absent}, &error));
  EXPECT_EQ(error, "Permission denied");
  EXPECT_EQ(dict.english_count(), 1001u);
  EXPECT_EQ(log.lines.size(), 5u);
}

TEST(BytesLoaders, StatsFromBytesLoadsAsFromTheFile) {
  const std::string good = "{\"wada\": {\"" + kWada + "\": 3, \"" + kWada2 +
                           "\": 12.0}, \"mama\": {\"" + kMama + "\": 1}}";
  std::vector<std::string> contents = json_contents(good);
  contents.push_back("{\"wada\": {\"" + kWada + "\": 0}}");
  contents.push_back("{\"wada\": {\"" + kWada + "\": -2}}");
  for (const auto& bytes : contents) {
    SCOPED_TRACE(hex_code_points(bytes));
    const fs::path file = write("usage_stats.json", bytes);
    Recorder from_file_log, from_bytes_log;
    // Both objects get the same path, but from_bytes is filled by load_text alone.
    Stats from_file(file, from_file_log.fn()), from_bytes(file, from_bytes_log.fn());
    from_file.load();
    from_bytes.load_text(bytes);
    EXPECT_EQ(from_bytes.word_count(), from_file.word_count());
    // The first element spells out std::pair so that the bare braces after it have a type to take.
    for (const auto& [word, option] : {std::pair{"wada", kWada}, {"wada", kWada2}, {"mama", kMama}})
      EXPECT_EQ(from_bytes.count(word, option), from_file.count(word, option)) << word;
    EXPECT_EQ(from_bytes_log.lines, from_file_log.lines);
  }
  // The good file really was loaded, so the comparison above compared tables.
  Stats stats(kScratch / "usage_stats.json", tavrin::null_log());
  // The 12.0 in the JSON must come out as the whole count 12.
  stats.load_text(good);
  EXPECT_EQ(stats.count("wada", kWada2), 12u);
  EXPECT_EQ(stats.count("mama", kMama), 1u);
}

TEST(BytesLoaders, StatsFromBytesKeepsUnsavedPicks) {
  // Make the save fail so the pick stays unsaved: the file's folder is a file.
  write("blocker", "x");
  // With a regular file where the folder should be, the folder can't be created and the save can't
  // succeed.
  Stats blocked(kScratch / "blocker" / "usage_stats.json", tavrin::null_log());
  blocked.record_pick("wada", kWada);
  // The save has to have failed before load_text runs, or the test would depend on timing.
  blocked.wait_for_saves();
  blocked.load_text("{\"wada\": {\"" + kWada2 + "\": 5}}");
  // The load is dropped whole, not merged: the pick still counts 1, and the 5 in the text leaves
  // no trace on the other spelling.
  EXPECT_EQ(blocked.count("wada", kWada), 1u);
  EXPECT_EQ(blocked.count("wada", kWada2), 0u);
}

TEST(BytesLoaders, FmTablesFromBytesBuildAsFromTheFile) {
  // In the font's order the vowel sign "f" is typed before the letter "l"; the combo "fl" maps to
  // the letter followed by its sign, the Unicode order.
  const std::string good = "{\"mappings\": {\"singles\": {\"l\": \"" + kKa +
                           "\", \"f\": \"\xE0\xB7\x99\"}, "
                           "\"combos\": {\"fl\": \"" +
                           kKa + "\xE0\xB7\x99\"}}}";
  std::vector<std::string> contents = json_contents(good);
  contents.push_back("{\"mappings\": {\"singles\": {\"l\": 1}}}");
  contents.push_back("{\"mappings\": []}");
  for (const auto& bytes : contents) {
    SCOPED_TRACE(hex_code_points(bytes));
    Recorder from_file_log, from_bytes_log;
    FmConverter from_file(write("fm_abhaya.json", bytes), from_file_log.fn());
    // A string converts to fs::path by itself, so the TableText wrapper is what marks the argument
    // as contents and not a file name.
    FmConverter from_bytes(FmConverter::TableText{bytes}, from_bytes_log.fn());
    // Entries are copied in table order, so the comparisons below check order as well as content.
    auto keys = [](const FmTable& t) {
      std::vector<std::pair<std::u32string, std::string>> out;
      for (const auto& e : t.entries()) out.emplace_back(e.key, e.value_utf8);
      return out;
    };
    EXPECT_EQ(keys(from_bytes.forward_table()), keys(from_file.forward_table()));
    EXPECT_EQ(keys(from_bytes.reverse_table()), keys(from_file.reverse_table()));
    // "flf" holds the two-character combo followed by a lone single, so one conversion involves
    // both kinds of entry.
    EXPECT_EQ(from_bytes.fm_to_unicode("flf"), from_file.fm_to_unicode("flf"));
    EXPECT_EQ(from_bytes_log.lines, from_file_log.lines);
  }
  FmConverter fm(FmConverter::TableText{good}, tavrin::null_log());
  // Two singles and one combo give three entries, which shows that the good content does not
  // compare two empty tables.
  EXPECT_EQ(fm.forward_table().entries().size(), 3u);
}
