#include "engine/word_tables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/text.h"

namespace tavrin::engine {

using word_tables_detail::hash_of;
using word_tables_detail::kMaxStringLength;
using word_tables_detail::Slot;

namespace {

// Power-of-two capacity that keeps a table at most three quarters full.
// Linear probing stays short at that load because a probe compares the
// slot's tag first and neighbouring slots share a cache line.
std::size_t capacity_for(std::size_t count) {
  std::size_t cap = 16;
  while (cap * 3 < count * 4) cap *= 2;
  return cap;
}

// Lower-cases A-Z in place and returns the number of lines. The list is a few
// megabytes, so this works on eight bytes at a time (bytes from 0x80 up are
// left alone, as ASCII lower-casing requires).
std::size_t lower_case_and_count_lines(std::string& s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x80 * kOnes, kLow7 = 0x7F * kOnes;
  std::size_t lines = 1, i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    // Per byte, without carries between bytes: at least 'A', above 'Z', ASCII.
    const std::uint64_t low7 = x & kLow7;
    const std::uint64_t upper =
        ((low7 + (0x80 - 'A') * kOnes) ^ (low7 + (0x80 - 'Z' - 1) * kOnes)) & ~x & kHigh;
    // A byte of y is zero exactly where x holds a line feed.
    const std::uint64_t y = x ^ ('\n' * kOnes);
    const std::uint64_t feeds = ~(((y & kLow7) + kLow7) | y) & kHigh;
    lines += static_cast<std::size_t>(((feeds >> 7) * kOnes) >> 56);  // adds up the flag bytes
    x |= upper >> 2;  // 0x80 >> 2 is the case bit 0x20
    std::memcpy(s.data() + i, &x, 8);
  }
  for (; i < s.size(); ++i) {
    char& c = s[i];
    lines += (c == '\n');
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + ('a' - 'A'));
  }
  return lines;
}

// A line of the English list that can be a typed word: valid UTF-8 with no
// white space or control character in it, and no longer than a word gets.
// Any other line is a sign that the file is not a word list at all.
constexpr std::size_t kMaxWordBytes = 128;
bool is_word_line(std::string_view line) {
  if (line.size() > kMaxWordBytes)
    return false;
  bool ascii = true;
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F)
      return false;
    ascii = ascii && c < 0x80;
  }
  return ascii || text::is_valid_utf8(line);
}

}  // namespace

// ---- StringSet ---------------------------------------------------------------

void StringSet::build_from_lines(std::string text_lines) {
  buffer_ = std::move(text_lines);
  const std::size_t lines = lower_case_and_count_lines(buffer_);
  slots_.assign(capacity_for(lines), Slot::kEmpty);
  insert_lines();
}

// Slots are touched in hash order, which is random; hashing a batch of
// words and prefetching their slots before inserting them overlaps the
// cache misses instead of paying for them one by one.
void StringSet::insert_lines() {
  constexpr std::size_t kBatch = 32;
  Pending batch[kBatch];
  const std::size_t mask = slots_.size() - 1;
  const std::string_view all(buffer_);
  for (std::size_t pos = 0; pos < all.size();) {
    std::size_t n = 0;
    while (n < kBatch && pos < all.size()) {
      std::size_t end = all.find('\n', pos);
      if (end == std::string_view::npos)
        end = all.size();
      const std::string_view word = text::trim_space(all.substr(pos, end - pos));
      pos = end + 1;
      if (word.empty())
        continue;
      const bool is_word = is_word_line(word);
      other_lines_ += !is_word;
      if (word.size() > kMaxStringLength)
        continue;  // no English word is that long
      batch[n] = {static_cast<std::uint32_t>(word.data() - all.data()),
                  static_cast<std::uint32_t>(word.size()), hash_of(word), is_word};
#if defined(__GNUC__) || defined(__clang__)
      __builtin_prefetch(&slots_[batch[n].hash & mask], 1);
#endif
      ++n;
    }
    for (std::size_t k = 0; k < n; ++k) insert(batch[k], mask);
  }
}

void StringSet::insert(const Pending& w, std::size_t mask) {
  const std::string_view word = std::string_view(buffer_).substr(w.offset, w.length);
  for (std::size_t i = w.hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t v = slots_[i];
    if (v == Slot::kEmpty) {
      slots_[i] = Slot::make(w.offset, w.length, w.hash);
      ++size_;
      words_ += w.word;
      return;
    }
    if (Slot::tag_matches(v, w.hash) && view(v) == word)
      return;  // a repeat
  }
}

// ---- OptionTable -------------------------------------------------------------

void OptionTable::reserve(std::size_t keys, std::size_t bytes) {
  text_.reserve(bytes);
  entries_.reserve(keys);
  rehash(capacity_for(keys));
}

void OptionTable::assign(std::string_view key, const std::vector<std::string_view>& options) {
  if (key.size() > kMaxStringLength)
    return;  // cannot be typed as one word
  if ((entries_.size() + 1) * 4 > slots_.size() * 3)
    rehash(std::max<std::size_t>(16, slots_.size() * 2));
  const std::size_t h = hash_of(key);
  const std::size_t slot = probe(key, h);
  Entry* e;
  if (slots_[slot] == Slot::kEmpty) {
    const auto offset = static_cast<std::uint32_t>(text_.size());
    text_ += key;
    entries_.push_back({offset, static_cast<std::uint32_t>(key.size()), 0, 0});
    slots_[slot] = Slot::make(static_cast<std::uint32_t>(entries_.size() - 1),
                              static_cast<std::uint32_t>(key.size()), h);
    e = &entries_.back();
  } else {
    e = &entries_[Slot::offset(slots_[slot])];
  }
  e->first_option = static_cast<std::uint32_t>(options_.size());
  e->option_count = static_cast<std::uint32_t>(options.size());
  for (const auto o : options) {
    options_.push_back(
        {static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(o.size())});
    text_ += o;
  }
}

void OptionTable::compact() {
  text_.shrink_to_fit();
  entries_.shrink_to_fit();
  options_.shrink_to_fit();
}

void OptionTable::rehash(std::size_t capacity) {
  if (capacity <= slots_.size())
    return;
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(capacity, Slot::kEmpty);
  const std::size_t mask = capacity - 1;
  for (const std::uint64_t v : old) {
    if (v == Slot::kEmpty)
      continue;
    std::size_t i = hash_of(key_of(entries_[Slot::offset(v)])) & mask;
    while (slots_[i] != Slot::kEmpty) i = (i + 1) & mask;
    slots_[i] = v;
  }
}

}  // namespace tavrin::engine
