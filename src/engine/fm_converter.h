// Conversion between Sinhala Unicode and the legacy FM Abhaya font encoding.
//
// The mapping is data (fm_abhaya.json: "mappings" with "singles" and
// "combos"); this component builds a forward and a reverse table from it once,
// on first use, and converts by greedy longest match.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log.h"

namespace tavrin::engine {

class FmConverter {
 public:
  explicit FmConverter(std::filesystem::path table_file, LogFn log = stdout_log());
  std::string fm_to_unicode(std::string_view text);
  std::string unicode_to_fm(std::string_view text);

  // One direction's table: (key, value) pairs sorted by key length, longest
  // first, plus an index by first code point that keeps that order.
  struct Table {
    std::vector<std::pair<std::u32string, std::u32string>> entries;
    std::vector<std::pair<char32_t, std::vector<std::size_t>>> by_first;  // sorted by code point
  };

  const Table& forward_table();
  const Table& reverse_table();

 private:
  void ensure_built();

  std::filesystem::path table_file_;
  LogFn log_;
  std::once_flag built_;
  Table fm_to_uni_;
  Table uni_to_fm_;
};

// "unicode" when any character lies in U+0D80..U+0DFF, else "legacy".
std::string_view detect_encoding(std::string_view text);

}  // namespace tavrin::engine
