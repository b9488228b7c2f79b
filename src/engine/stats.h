// Pick-frequency learning: counts which option the user chose for a word,
// orders later options by those counts and says when one dominates.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"

namespace tavrin::engine {

class Stats {
 public:
  explicit Stats(std::filesystem::path file, LogFn log = stdout_log());
  ~Stats();
  Stats(const Stats&) = delete;
  Stats& operator=(const Stats&) = delete;

  // Replaces the whole table with the file's content (empty when absent or malformed).
  void load();
  // Writes the table if it holds unsaved picks. True when nothing is left unsaved.
  bool save();
  // Counts one pick and starts a background save.
  void record_pick(std::string_view word, std::string_view chosen);
  std::vector<std::string> sort_by_frequency(std::string_view word,
                                             const std::vector<std::string>& options) const;
  bool should_auto_inject(std::string_view word, const std::vector<std::string>& options) const;
  // Waits until no save thread is running (tests and orderly exit).
  void wait_for_saves();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;  // also held by every running save thread
};

}  // namespace tavrin::engine
