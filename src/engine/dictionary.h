// The word dictionary: the English list, the shared Singlish map and the
// user's personal words, and the candidate lookup over them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

  // Rereads all three files and swaps the new tables in. Returns false
  // (tables untouched, `error` set) when the English list cannot be read.
  bool initialize(const Files& files, std::string* error = nullptr);

  bool is_english(std::string_view word) const;
  bool in_english_dict(std::string_view word) const;
  std::vector<std::string> get_map_entries(std::string_view word) const;
  std::vector<std::string> lookup(std::string_view word,
                                  LookupMode mode = LookupMode::sinhala_first) const;

  std::size_t english_count() const;
  std::size_t map_count() const;
  std::size_t personal_count() const;

  struct Tables;

 private:
  std::shared_ptr<const Tables> tables() const;

  LogFn log_;
  std::shared_ptr<const Tables> tables_;  // accessed only through atomic load/store
};

}  // namespace tavrin::engine
