// What the torn-write helper writes, shared with the test that kills it, so
// that the test can tell a whole file of some generation from anything else.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace tavrin::crash {

// The files written through the common JSON writer, one per style.
struct StyledFile {
  const char* name;
  json::Style style;
};
inline constexpr StyledFile kStyledFiles[] = {
    {"my_words.json", json::Style::pretty},
    {"disabled_apps.json", json::Style::pretty_ascii},
    {"config.json", json::Style::one_line},
};

// Generation g of a styled file: a few kilobytes to some tens, so that a kill
// often lands in the middle of writing it.
inline json::Json styled_document(std::uint64_t g) {
  json::Json doc = json::Json::object();
  doc["generation"] = g;
  json::Json& words = doc["words"];
  words = json::Json::object();
  const std::uint64_t n = 40 + (g * 37) % 400;
  for (std::uint64_t i = 0; i < n; ++i)
    words["w" + std::to_string(i)] =
        json::Json::array({"\xE0\xB7\x80\xE0\xB6\xA0\xE0\xB6\xB1" + std::to_string(g),
                           "\xE0\xB6\x85" + std::to_string(i)});
  return doc;
}

// Pick i of the helper's endless sequence: 13 words, three options each.
struct Pick {
  std::string word, option;
};
inline Pick pick(std::uint64_t i) {
  static const char* const kOptions[] = {"\xE0\xB7\x80\xE0\xB7\x90\xE0\xB6\xA9",
                                         "\xE0\xB7\x80\xE0\xB6\xAF", "\xE0\xB7\x80\xE0\xB6\xA9"};
  return {"w" + std::to_string(i % 13), kOptions[(i / 13) % 3]};
}

using Counts = std::map<std::string, std::map<std::string, std::uint64_t>>;

// The table after the first k picks of the sequence.
inline Counts counts_after(std::uint64_t k) {
  Counts c;
  for (std::uint64_t i = 0; i < k; ++i) {
    const Pick p = pick(i);
    ++c[p.word][p.option];
  }
  return c;
}

// The counts a usage_stats.json holds; false when its shape is not the table's.
inline bool counts_of(const json::Json& doc, Counts& out) {
  out.clear();
  if (!doc.is_object())
    return false;
  for (const auto& [word, options] : doc.items()) {
    if (!options.is_object())
      return false;
    for (const auto& [option, n] : options.items()) {
      if (!n.is_number_unsigned() && !n.is_number_integer())
        return false;
      out[word][option] = n.get<std::uint64_t>();
    }
  }
  return true;
}

inline std::uint64_t total(const Counts& c) {
  std::uint64_t t = 0;
  for (const auto& [word, options] : c)
    for (const auto& [option, n] : options) t += n;
  return t;
}

}  // namespace tavrin::crash
