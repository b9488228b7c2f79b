// The word dictionary: the English list, the shared Singlish map and the
// user's personal words, and the candidate lookup over them.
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

enum class LookupMode { sinhala_first, english_first, singlish_always };

// Unknown names behave as english_first.
LookupMode lookup_mode_from(std::string_view name);
std::string_view to_string(LookupMode mode);

class Dictionary {
 public:
  struct Files {
    std::filesystem::path dict_path, map_path, my_words_path;
  };
  // english_words.txt and sinhala_map.json in the bundle; my_words.json in the user folder.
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
  };
  // Reads through files::read_regular_file: a path that is not a regular
  // file, or a file over `max_bytes`, is a source that could not be read.
  static Source read_source(const std::filesystem::path& path,
                            std::uint64_t max_bytes = files::kJsonLimit);

  // The fewest different words a list may hold; a shorter list is refused.
  static constexpr std::size_t kMinEnglishWords = 1000;

  // Rereads all three files, swaps the new tables in and logs the count
  // line. Returns false (tables untouched, nothing logged, `error` set to the
  // reason) when the English list cannot be read or is no word list: empty,
  // fewer than kMinEnglishWords different words, or more lines that are not
  // words than words.
  bool initialize(const Files& files, std::string* error = nullptr);
  // The same from contents already read: initialize(files) reads the three
  // files and hands them here.
  bool initialize_from(Sources sources, std::string* error = nullptr);

  // True when the word should stay English.
  bool is_english(std::string_view word) const;
  // True when the lower-cased trimmed word is in the English list or is one
  // of the ambiguous words, whatever its case.
  bool in_english_dict(std::string_view word) const;
  // Personal options, then shared ones, each kept at its first occurrence.
  std::vector<std::string> get_map_entries(std::string_view word) const;
  // Conversion candidates, best first; never empty.
  std::vector<std::string> lookup(std::string_view word,
                                  LookupMode mode = LookupMode::sinhala_first) const;

  std::size_t english_count() const;
  std::size_t map_count() const;
  std::size_t personal_count() const;
  // Heap bytes held by the current tables (for the benchmarks).
  std::size_t memory_bytes() const;

  struct Tables;

 private:
  std::shared_ptr<const Tables> tables() const;

  LogFn log_;
  mutable std::mutex swap_mutex_;  // guards only the pointer, held for a copy or a swap
  std::shared_ptr<const Tables> tables_;
};

}  // namespace tavrin::engine
