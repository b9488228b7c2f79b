/*
 * Turns the JSON mapping into two lookup tables, legacy to Unicode and back, and converts text by
 * walking a trie from each position. The first request for either table runs build(), which reads
 * the mapping once and derives both tables from the same singles and combos. Each builder settles
 * repeated keys in an OrderedPairs, sorts the result by key length and gives it to FmTable, whose
 * constructor lays out the trie that scan() follows. Any fault in the mapping leaves both tables
 * empty, and text then passes through unchanged.
 */
#include "engine/fm_converter.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/json.h"
#include "common/text.h"

namespace tavrin::engine {
namespace {

constexpr char32_t kDense = 0x0E00;  // ASCII, Latin-1 and the Sinhala block

using Pair = std::pair<std::u32string, std::u32string>;
using Pairs = std::vector<Pair>;

// Kept as two groups because build_reverse() breaks ties differently for singles and combos.
struct Mapping {
  Pairs singles;
  Pairs combos;
};

// A member that must be an object of strings; a missing one counts as empty.
Pairs read_group(const json::Json& mappings, const char* name) {
  Pairs out;
  const auto it = mappings.find(name);
  if (it == mappings.end())
    return out;
  if (!it->is_object())
    throw std::runtime_error(std::string("\"") + name + "\" is not an object");
  for (const auto& [key, value] : it->items()) {
    // One bad value throws and so costs the whole mapping, not just its own pair: build() catches
    // the exception and empties both tables.
    if (!value.is_string()) {
      throw std::runtime_error(std::string("a value in \"") + name + "\" is not a string");
    }
    out.emplace_back(text::to_u32(key), text::to_u32(value.get<std::string>()));
  }
  return out;
}

Mapping read_mapping(const json::Json& doc) {
  if (!doc.is_object())
    throw std::runtime_error("the top level is not an object");
  // A document without "mappings" is no fault: it gives two empty tables and no warning.
  const auto it = doc.find("mappings");
  if (it == doc.end())
    return {};
  if (!it->is_object())
    throw std::runtime_error("\"mappings\" is not an object");
  return {read_group(*it, "singles"), read_group(*it, "combos")};
}

// Position of `key` in `pairs`, or pairs.size().
std::size_t find_key(const Pairs& pairs, const std::u32string& key,
                     const std::vector<std::pair<std::u32string, std::size_t>>& index) {
  // `index` must be sorted by key. It holds positions into `pairs`, so the pairs themselves can
  // stay in insertion order.
  const auto it =
      std::lower_bound(index.begin(), index.end(), key,
                       [](const auto& e, const std::u32string& k) { return e.first < k; });
  return it != index.end() && it->first == key ? it->second : pairs.size();
}

// An insertion-ordered map: a repeated key keeps its first position.
class OrderedPairs {
 public:
  // Where the key is, or nullptr.
  Pair* find(const std::u32string& key) {
    // The pointer is good only until the next add(), which may reallocate pairs_.
    const std::size_t at = find_key(pairs_, key, index_);
    return at == pairs_.size() ? nullptr : &pairs_[at];
  }
  // The key must be absent, so callers try find() first. Pairs are only ever appended, which keeps
  // the positions already in index_ right.
  void add(const std::u32string& key, const std::u32string& value) {
    const auto it =
        std::lower_bound(index_.begin(), index_.end(), key,
                         [](const auto& e, const std::u32string& k) { return e.first < k; });
    index_.insert(it, {key, pairs_.size()});
    pairs_.emplace_back(key, value);
  }
  // Last call on the object: index_ still holds positions into the pairs that have been moved
  // away.
  Pairs take() { return std::move(pairs_); }

 private:
  Pairs pairs_;
  std::vector<std::pair<std::u32string, std::size_t>> index_;
};

FmTable sorted_table(Pairs pairs) {
  // Lengths are in code points. The stable sort leaves keys of equal length in the order they were
  // merged.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return a.first.size() > b.first.size(); });
  std::vector<FmTable::Entry> entries;
  entries.reserve(pairs.size());
  for (auto& [k, v] : pairs) {
    // Made before `v` is moved from, and stored so that scan() can append it without encoding it
    // at every match.
    std::string utf8 = text::to_utf8(v);
    entries.push_back({std::move(k), std::move(v), std::move(utf8)});
  }
  return FmTable(std::move(entries));
}

// Singles in file order, then combos; a combo replaces the value of a key
// already present and keeps its position.
FmTable build_forward(const Mapping& m) {
  OrderedPairs merged;
  for (const Pairs* group : {&m.singles, &m.combos}) {
    for (const auto& [legacy, uni] : *group) {
      // An empty key would match nowhere; an empty value would silently
      // delete text. Neither is a mapping.
      if (legacy.empty() || uni.empty())
        continue;
      if (Pair* p = merged.find(legacy)) {
        p->second = uni;
      } else {
        merged.add(legacy, uni);
      }
    }
  }
  return sorted_table(merged.take());
}

// Keyed by the Unicode value. A single replaces an earlier legacy key only
// when strictly shorter; a combo also when of equal length, so a combo wins
// over a single and the last of equal-length combos wins.
FmTable build_reverse(const Mapping& m) {
  OrderedPairs reverse;
  // Say a single maps "ab" to some Unicode value. A later combo "cd" for that value replaces it (2
  // against 2), a single "cd" would not, and a combo "cde" loses at 3 against 2.
  auto offer = [&](const Pair& mapping, bool combo) {
    const auto& [legacy, uni] = mapping;
    if (uni.empty() || legacy.empty())
      return;
    Pair* p = reverse.find(uni);
    if (p == nullptr) {
      reverse.add(uni, legacy);
    } else if (legacy.size() < p->second.size() || (combo && legacy.size() == p->second.size())) {
      p->second = legacy;
    }
  };
  // Singles have to go first: a combo wins a tie only against what is already stored.
  for (const auto& s : m.singles) offer(s, false);
  for (const auto& c : m.combos) offer(c, true);
  return sorted_table(reverse.take());
}

}  // namespace

// Node 0, the root, must exist before the first add_child(). A default-constructed table has
// neither a root node nor root_, so child() must not be called on it.
FmTable::FmTable(std::vector<Entry> sorted_entries)
    : entries_(std::move(sorted_entries)), nodes_(1), root_(kDense, 0) {
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    std::uint32_t node = 0;
    for (const char32_t c : entries_[i].key) node = add_child(node, c);
    // Keys are unique; should one repeat, the first (the walk's choice) stays.
    if (nodes_[node].entry < 0)
      nodes_[node].entry = static_cast<std::int32_t>(i);
  }
}

// 0 can mean "absent" because the root is never the child of another node.
std::uint32_t FmTable::child(std::uint32_t node, char32_t c) const {
  if (node == 0 && c < kDense)
    return root_[c];
  const auto& kids = nodes_[node].children;
  const auto it = std::lower_bound(kids.begin(), kids.end(), c,
                                   [](const auto& e, char32_t k) { return e.first < k; });
  return it != kids.end() && it->first == c ? it->second : 0;
}

std::uint32_t FmTable::add_child(std::uint32_t node, char32_t c) {
  if (const std::uint32_t existing = child(node, c); existing != 0)
    return existing;
  const auto fresh = static_cast<std::uint32_t>(nodes_.size());
  // This may reallocate nodes_, so the reference to the parent's children is taken only
  // afterwards.
  nodes_.emplace_back();
  if (node == 0 && c < kDense) {
    root_[c] = fresh;
  } else {
    auto& kids = nodes_[node].children;
    const auto it = std::lower_bound(kids.begin(), kids.end(), c,
                                     [](const auto& e, char32_t k) { return e.first < k; });
    kids.insert(it, {c, fresh});
  }
  return fresh;
}

std::string FmTable::scan(std::string_view utf8) const {
  // Besides saving work, this keeps the walk below off a default-constructed table, which has no
  // nodes.
  if (entries_.empty())
    return std::string(utf8);
  const std::u32string s = text::to_u32(utf8);
  std::string out;
  out.reserve(utf8.size() * 2);
  std::size_t pos = 0;
  while (pos < s.size()) {
    const Entry* hit = nullptr;
    std::uint32_t node = 0;
    // The walk runs on past a match and remembers the latest one. With keys "a" and "abc" and the
    // text "abd", it matches "a", goes on through "b", stops at "d" and falls back to "a"; the
    // next round starts at "b".
    for (std::size_t k = pos; k < s.size() && (node = child(node, s[k])) != 0; ++k) {
      if (nodes_[node].entry >= 0)
        hit = &entries_[static_cast<std::size_t>(nodes_[node].entry)];
    }
    if (hit != nullptr) {
      out += hit->value_utf8;
      // Moves by code points of the key, not of the value. A hit is at least one step below the
      // root, so its key is not empty and the loop always advances.
      pos += hit->key.size();
    } else {
      text::append_utf8(out, s[pos]);
      ++pos;
    }
  }
  return out;
}

FmConverter::FmConverter(std::filesystem::path table_file, LogFn log)
    : table_file_(std::move(table_file)), log_(std::move(log)) {}

FmConverter::FmConverter(TableText table, LogFn log)
    : table_file_("fm_abhaya.json"), table_text_(std::move(table.bytes)), log_(std::move(log)) {}

void FmConverter::ensure_built() {
  // A build that ends in the warning also counts as done, so a faulty table is not read again and
  // is logged once.
  std::call_once(built_, [this] { build(); });
}

void FmConverter::build() {
  const json::ReadResult r = table_text_ ? json::parse(*table_text_) : json::read_file(table_file_);
  std::string fault = r.error;
  if (r.ok()) {
    try {
      const Mapping m = read_mapping(r.value);
      fm_to_uni_ = build_forward(m);
      uni_to_fm_ = build_reverse(m);
      return;
    } catch (const std::exception& e) {
      fault = e.what();
    }
  }
  // Both are cleared because the forward table may already be filled when building the reverse one
  // throws; one direction never works without the other.
  fm_to_uni_ = {};
  uni_to_fm_ = {};
  if (log_)
    log_("[FMConverter] Warning: could not load fm_abhaya.json \u2014 " + fault);
}

const FmTable& FmConverter::forward_table() {
  ensure_built();
  return fm_to_uni_;
}

const FmTable& FmConverter::reverse_table() {
  ensure_built();
  return uni_to_fm_;
}

std::string FmConverter::fm_to_unicode(std::string_view text) {
  return forward_table().scan(text);
}
std::string FmConverter::unicode_to_fm(std::string_view text) {
  return reverse_table().scan(text);
}

// The first Sinhala character decides. Empty text and plain English therefore come out as
// "legacy".
std::string_view detect_encoding(std::string_view text) {
  for (const char32_t c : text::to_u32(text)) {
    if (c >= 0x0D80 && c <= 0x0DFF)
      return "unicode";
  }
  return "legacy";
}

}  // namespace tavrin::engine
