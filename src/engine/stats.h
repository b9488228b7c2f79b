// Pick-frequency learning: counts which option the user chose for a word,
// orders later options by those counts and says when one dominates.
//
// Every pick starts a detached thread that saves usage_stats.json. Those
// threads share the state below through a shared_ptr, so a save that is
// still running when the Stats object goes away never touches freed memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"

namespace tavrin::engine {

class Stats {
 public:
  static constexpr std::uint64_t kConfidenceMin = 10;  // fewest picks before auto-injection
  static constexpr double kConfidenceRatio = 0.9;      // share the first option must reach

  explicit Stats(std::filesystem::path file, LogFn log = stdout_log());
  ~Stats();
  Stats(const Stats&) = delete;
  Stats& operator=(const Stats&) = delete;

  // Replaces the table with the file's content (empty when the file is absent
  // or malformed). Picks not yet saved are kept instead: the file is older.
  // A file that exists but could not be read or parsed is set aside
  // (files::set_aside) by the first save, before the new file replaces it.
  // The file's order of words and options is kept; new ones are added after.
  void load();
  // The same from the file's bytes, already read.
  void load_text(std::string_view bytes);
  // Writes the table if it holds unsaved picks. True when nothing is left unsaved.
  bool save();
  // Counts one pick and starts a background save.
  void record_pick(std::string_view word, std::string_view chosen);
  // The options ordered by pick count for the word, highest first, stable.
  std::vector<std::string> sort_by_frequency(std::string_view word,
                                             const std::vector<std::string>& options) const;
  // True when the first option holds at least 90 % of at least 10 picks of the word.
  bool should_auto_inject(std::string_view word, const std::vector<std::string>& options) const;
  // Waits until no save thread is running (tests and orderly exit).
  void wait_for_saves();

  // Pick count of one option (0 when never picked); for callers that show counts.
  std::uint64_t count(std::string_view word, std::string_view option) const;
  std::size_t word_count() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin::engine
