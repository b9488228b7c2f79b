// Conversion between Sinhala Unicode and the legacy FM Abhaya font encoding.
//
// The mapping is data (fm_abhaya.json: "mappings" with "singles" and
// "combos"); this component builds a forward and a reverse table from it once,
// on first use, and converts by greedy longest match.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"

namespace tavrin::engine {

// One direction's table: entries sorted by key length, longest first, as the
// plain walk would try them, and a trie over the keys. The longest key that
// matches at a position is the one the walk would find first (keys are
// unique, so two of equal length never both match), and the trie finds it in
// a few steps however many keys share a first character.
class FmTable {
 public:
  struct Entry {
    std::u32string key;
    std::u32string value;
    std::string value_utf8;
  };

  FmTable() = default;
  explicit FmTable(std::vector<Entry> sorted_entries);

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  // Greedy longest match over the whole text; unmatched characters are copied.
  std::string scan(std::string_view text) const;

 private:
  struct Node {
    std::vector<std::pair<char32_t, std::uint32_t>> children;  // sorted by code point
    std::int32_t entry = -1;                                   // key ending here, or -1
  };
  std::uint32_t child(std::uint32_t node, char32_t c) const;  // 0 when absent
  std::uint32_t add_child(std::uint32_t node, char32_t c);

  std::vector<Entry> entries_;
  std::vector<Node> nodes_;          // nodes_[0] is the root
  std::vector<std::uint32_t> root_;  // the root's children below kDense, 0 when absent
};

class FmConverter {
 public:
  explicit FmConverter(std::filesystem::path table_file, LogFn log = stdout_log());
  // The table file's bytes, already read, for a converter that reads no file.
  struct TableText {
    std::string bytes;
  };
  explicit FmConverter(TableText table, LogFn log = stdout_log());
  std::string fm_to_unicode(std::string_view text);
  std::string unicode_to_fm(std::string_view text);

  // The tables in scan order (built on first use), for inspection.
  const FmTable& forward_table();
  const FmTable& reverse_table();

 private:
  void ensure_built();
  void build();

  std::filesystem::path table_file_;
  std::optional<std::string> table_text_;  // read instead of the file when set
  LogFn log_;
  std::once_flag built_;  // two first uses at once build the tables once
  FmTable fm_to_uni_;
  FmTable uni_to_fm_;
};

// "unicode" when any character lies in U+0D80..U+0DFF, else "legacy".
std::string_view detect_encoding(std::string_view text);

}  // namespace tavrin::engine
