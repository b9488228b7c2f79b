// The word dictionary: the English list, the shared Singlish map, the
// user's personal words and the words that follow the sentence (words of
// both languages, Sinhala only after a Sinhala word), and the candidate
// lookup over them.
//
// initialize() builds a whole new set of tables and swaps it in, so the
// queries (called on the keyboard hook's thread) see the old tables or the
// new ones, never a partly filled one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_read.h"
#include "common/log.h"
#include "common/paths.h"

namespace tavrin::engine {

class OptionTable;

enum class LookupMode { sinhala_first, english_first, singlish_always };

// Unknown names behave as english_first.
LookupMode lookup_mode_from(std::string_view name);
std::string_view to_string(LookupMode mode);

class Dictionary {
 public:
  struct Files {
    std::filesystem::path dict_path, map_path, my_words_path;
    // Empty: no list of words of both languages is read, and nothing is
    // said about it.
    std::filesystem::path context_path = {};
  };
  // english_words.txt, sinhala_map.json and context_words.tsv in the bundle;
  // my_words.json in the user folder.
  static Files default_files(const paths::DataDirs& dirs);

  explicit Dictionary(LogFn log = stdout_log());
  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // One file's bytes as read, or why it could not be read.
  struct Source {
    std::string name;                 // the file name the log lines give
    std::optional<std::string> text;  // nothing when the file could not be read
    std::string error;                // the system's text when it could not
    bool not_found = false;           // it could not because it does not exist
  };
  struct Sources {
    Source english, map, my_words;
    // Not there: no words of both languages, and no log line about them.
    std::optional<Source> context = std::nullopt;
  };
  // Reads through files::read_regular_file: a path that is not a regular
  // file, or a file over `max_bytes`, is a source that could not be read.
  static Source read_source(const std::filesystem::path& path,
                            std::uint64_t max_bytes = files::kJsonLimit);

  // The fewest different words a list may hold; a shorter list is refused.
  static constexpr std::size_t kMinEnglishWords = 1000;

  // Rereads the files, swaps the new tables in and logs the count line. Returns false (tables
  // untouched, nothing logged, `error` set to the reason) when the English list cannot be read or
  // is no word list: empty, fewer than kMinEnglishWords different words, or more lines that are not
  // words than words.
  bool initialize(const Files& files, std::string* error = nullptr);
  // The same from contents already read: initialize(files) reads the
  // files and hands them here. A list of words of both languages that
  // cannot be read leaves those words English (one warning line); a line of
  // it that is not an entry is skipped with a warning naming the line.
  bool initialize_from(Sources sources, std::string* error = nullptr);

  // True when the word should stay English.
  bool is_english(std::string_view word) const;
  // True when the lower-cased trimmed word is in the English list or is one
  // of the ambiguous words, whatever its case.
  bool in_english_dict(std::string_view word) const;
  // Personal options, then shared ones, each kept at its first occurrence.
  std::vector<std::string> get_map_entries(std::string_view word) const;
  // The Sinhala that a word of both languages (context_words.tsv) stands
  // for when it follows a Sinhala word; empty for any other word. Matched
  // exactly: the list's keys are lower case.
  std::string context_option(std::string_view word) const;
  // Conversion candidates, best first; never empty.
  std::vector<std::string> lookup(std::string_view word,
                                  LookupMode mode = LookupMode::sinhala_first) const;

  std::size_t english_count() const;
  std::size_t map_count() const;
  std::size_t personal_count() const;
  std::size_t context_count() const;
  // Heap bytes held by the current tables (for the benchmarks).
  std::size_t memory_bytes() const;

  struct Tables;

 private:
  std::shared_ptr<const Tables> tables() const;
  void load_context_words(const Source& source, OptionTable& table) const;

  LogFn log_;
  mutable std::mutex swap_mutex_;  // guards only the pointer, held for a copy or a swap
  std::shared_ptr<const Tables> tables_;
};

// context_words.tsv: one entry a line, `word<TAB>Sinhala`, where the word is
// lower-case a-z and the Sinhala one well-formed Sinhala word; a `#` starts a
// comment, on a line of its own or after an entry; blank lines are passed
// over.
struct ContextWord {
  std::string key, sinhala;
  std::size_t line = 0;  // 1-based
};
struct ContextList {
  // The lines that are no entry are described up to this many.
  static constexpr std::size_t kDescribed = 10;
  std::vector<ContextWord> words;    // in file order; a repeated key keeps its first line
  std::vector<std::string> skipped;  // "line 7: why", for the first kDescribed such lines
  std::size_t skipped_lines = 0;     // all of them
};
ContextList parse_context_words(std::string_view text);

// Whether `utf8` is one or more Sinhala syllables and nothing else: a
// consonant with its conjuncts (virama, then a zero-width joiner before the
// next consonant), a virama or a vowel sign, and anusvara or visarga; or an
// independent vowel, with anusvara or visarga.
bool is_sinhala_word(std::string_view utf8);

}  // namespace tavrin::engine
