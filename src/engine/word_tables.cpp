#include "engine/word_tables.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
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

// Per byte of `x`, the high bit set where the byte is white space or a
// control character (0x00-0x20 or 0x7F); bytes from 0x80 up are never.
std::uint64_t blank_or_control_bytes(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x80 * kOnes, kLow7 = 0x7F * kOnes;
  const std::uint64_t low7 = x & kLow7;  // sums below stay within each byte
  const std::uint64_t below_bang = ~(low7 + (0x80 - 0x21) * kOnes);
  const std::uint64_t del = low7 + kOnes;
  return (below_bang | del) & ~x & kHigh;
}

// The end of the run of bytes from `pos` that are neither white space nor
// control characters (the end of the line, for a line that is one bare
// word), and whether the run is ASCII. Eight bytes at a time: the list's
// lines are mostly longer than one step.
std::size_t end_of_bare_run(std::string_view all, std::size_t pos, bool& ascii) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t seen = 0;  // the run's bytes OR-ed together
  std::size_t i = pos;
  for (; i + 8 <= all.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, all.data() + i, 8);
    if (const std::uint64_t stop = blank_or_control_bytes(x)) {
      constexpr bool kLittle = std::endian::native == std::endian::little;
      const int before = (kLittle ? std::countr_zero(stop) : std::countl_zero(stop)) / 8;
      const std::uint64_t first_bytes =
          kLittle ? (1ull << (8 * before)) - 1 : ~(~0ull >> (8 * before));
      ascii = ((seen | (x & first_bytes)) & kHigh) == 0;
      return i + static_cast<std::size_t>(before);
    }
    seen |= x;
  }
  for (; i < all.size(); ++i) {
    const auto c = static_cast<unsigned char>(all[i]);
    if (c <= 0x20 || c == 0x7F)
      break;
    seen |= c;
  }
  ascii = (seen & kHigh) == 0;
  return i;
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
  std::uint64_t* const slots = slots_.data();
  const std::size_t mask = slots_.size() - 1;
  const std::string_view all(buffer_);
  std::size_t size = 0, words = 0, other_lines = 0;
  for (std::size_t pos = 0; pos < all.size();) {
    std::size_t n = 0;
    while (n < kBatch && pos < all.size()) {
      std::string_view word;
      bool is_word, ascii;
      const std::size_t run_end = end_of_bare_run(all, pos, ascii);
      if (run_end > pos && (run_end == all.size() || all[run_end] == '\n')) {
        // The usual line: one word with nothing around it to trim.
        word = all.substr(pos, run_end - pos);
        is_word = word.size() <= kMaxWordBytes && (ascii || text::is_valid_utf8(word));
        pos = run_end + 1;
      } else {
        std::size_t end = all.find('\n', pos);
        if (end == std::string_view::npos)
          end = all.size();
        word = text::trim_space(all.substr(pos, end - pos));
        pos = end + 1;
        if (word.empty())
          continue;
        is_word = is_word_line(word);
      }
      other_lines += !is_word;
      if (word.size() > kMaxStringLength)
        continue;  // no English word is that long
      batch[n] = {static_cast<std::uint32_t>(word.data() - all.data()),
                  static_cast<std::uint32_t>(word.size()), hash_of(word), is_word};
#if defined(__GNUC__) || defined(__clang__)
      __builtin_prefetch(&slots[batch[n].hash & mask], 1);
#endif
      ++n;
    }
    for (const Pending& w : std::span(batch, n)) {
      for (std::size_t i = w.hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t v = slots[i];
        if (v == Slot::kEmpty) {
          slots[i] = Slot::make(w.offset, w.length, w.hash);
          ++size;
          words += w.word;
          break;
        }
        if (Slot::tag_matches(v, w.hash) && view(v) == all.substr(w.offset, w.length))
          break;  // a repeat
      }
    }
  }
  size_ = size;
  words_ = words;
  other_lines_ = other_lines;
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
    text_.append(key.data(), key.size());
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
    text_.append(o.data(), o.size());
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
