// The dictionary's in-memory tables: the set of English words and the tables
// of options (the shared map, the personal words).
//
// The English list holds about 370,000 words and the shared map tens of
// thousands of keys, and both are rebuilt on every reload, so node-based
// containers would cost tens of megabytes and as many allocations. Strings
// live end to end in one buffer; open-addressing tables of 64-bit slots find
// them. A slot holds the string's offset, its length and a 16-bit tag from the
// hash, so a probe rarely has to touch the string itself.
//
// The queries run on every key typed, so they are defined here, where the
// dictionary's lookup can inline them; building the tables is in the .cpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrin::engine {

namespace word_tables_detail {

// The last 1-7 bytes of a string as one zero-padded word (on a little-endian
// machine; hashes are never stored, so elsewhere it need only be the same for
// the same bytes). A copy of a variable length would be a library call and a
// stalled load for every word; two overlapping 4-byte loads, or three single
// bytes, give the value without either.
inline std::uint64_t tail_chunk(const char* p, std::size_t n) {
  const auto byte = [p](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  };
  if (n < 4)
    return byte(0) | byte(n / 2) | byte(n - 1);
  std::uint32_t lo, hi;
  std::memcpy(&lo, p, 4);
  std::memcpy(&hi, p + n - 4, 4);
  return lo | (static_cast<std::uint64_t>(hi) << (8 * (n - 4)));
}

// Words are short, so they are hashed eight bytes at a time with a strong
// 64-bit finaliser: a fraction of the cost of the library's byte hash, and
// the high bits (the slot tags) are as well mixed as the low ones.
inline std::size_t hash_of(std::string_view s) {
  constexpr std::uint64_t kMul = 0xBF58476D1CE4E5B9ull;
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, s.data() + i, 8);
    h = (h ^ chunk) * kMul;
    h ^= h >> 31;
  }
  if (i < s.size()) {
    h = (h ^ tail_chunk(s.data() + i, s.size() - i)) * kMul;
    h ^= h >> 31;
  }
  h ^= h >> 30;
  h *= kMul;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 31;
  return static_cast<std::size_t>(h);
}

struct Slot {
  static constexpr std::uint64_t kEmpty = 0;
  static std::uint64_t make(std::uint32_t offset, std::uint32_t length, std::size_t hash) {
    const std::uint64_t tag =
        ((hash >> 48) & 0xFFFF) | 1;  // never 0, so a used slot is never kEmpty
    return (static_cast<std::uint64_t>(offset) << 32) | (static_cast<std::uint64_t>(length) << 16) |
           tag;
  }
  static std::uint32_t offset(std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); }
  static std::uint32_t length(std::uint64_t v) {
    return static_cast<std::uint32_t>((v >> 16) & 0xFFFF);
  }
  static bool tag_matches(std::uint64_t v, std::size_t hash) {
    return (v & 0xFFFF) == (((hash >> 48) & 0xFFFF) | 1);
  }
};

// The longest string a slot can hold; a longer one cannot be a typed word.
inline constexpr std::size_t kMaxStringLength = 0xFFFF;

// A growable array of plain values in one malloc block. The option tables
// are megabytes each, grown while loading and trimmed after it: realloc can
// extend a large block and trim any block without copying it (in place, or by
// remapping its pages), where a vector or a string copies every byte.
template <typename T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodArray() = default;
  PodArray(PodArray&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        capacity_(std::exchange(o.capacity_, 0)) {}
  PodArray& operator=(PodArray&& o) noexcept {
    if (this != &o) {
      std::free(data_);
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
  }
  ~PodArray() { std::free(data_); }

  void reserve(std::size_t n) {
    if (n > capacity_)
      resize_block(n);
  }
  void shrink_to_fit() {
    if (capacity_ > size_)
      resize_block(size_);
  }
  void push_back(const T& v) {
    if (size_ == capacity_)
      resize_block(std::max<std::size_t>(16, capacity_ * 2));
    data_[size_++] = v;
  }
  void append(const T* p, std::size_t n) {
    if (n == 0)
      return;
    if (n > capacity_ - size_)
      resize_block(std::max(size_ + n, capacity_ * 2));
    std::memcpy(data_ + size_, p, n * sizeof(T));
    size_ += n;
  }

  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

 private:
  void resize_block(std::size_t n) {
    if (n == 0) {
      std::free(data_);
      data_ = nullptr;
    } else {
      if (n > SIZE_MAX / sizeof(T))
        throw std::bad_alloc();
      T* grown = static_cast<T*>(std::realloc(data_, n * sizeof(T)));
      if (!grown)
        throw std::bad_alloc();
      data_ = grown;
    }
    capacity_ = n;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace word_tables_detail

// A set of strings kept in one buffer (for the English list: the file itself,
// lower-cased in place, so loading copies no word).
class StringSet {
 public:
  // Adds every line of `text_lines`, trimmed of white space and lower-cased;
  // blank lines are skipped and repeats collapse.
  void build_from_lines(std::string text_lines);

  bool contains(std::string_view s) const {
    using namespace word_tables_detail;
    if (slots_.empty() || s.size() > kMaxStringLength)
      return false;
    const std::size_t h = hash_of(s);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const std::uint64_t v = slots_[i];
      if (v == Slot::kEmpty)
        return false;
      if (Slot::tag_matches(v, h) && view(v) == s)
        return true;
    }
  }

  std::size_t size() const { return size_; }
  // Of the lines read: the different words, and the lines that are not words.
  std::size_t word_count() const { return words_; }
  std::size_t other_lines() const { return other_lines_; }
  std::size_t memory_bytes() const {
    return buffer_.capacity() + slots_.capacity() * sizeof(std::uint64_t);
  }

 private:
  struct Pending {
    std::uint32_t offset, length;
    std::size_t hash;
    bool word;
  };

  std::string_view view(std::uint64_t v) const {
    using word_tables_detail::Slot;
    return std::string_view(buffer_).substr(Slot::offset(v), Slot::length(v));
  }

  void insert_lines();

  std::string buffer_;
  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
  std::size_t words_ = 0, other_lines_ = 0;
};

// A map from a key to an ordered list of options, stored as compactly.
class OptionTable {
 public:
  // Room for `keys` keys and `bytes` bytes of keys and options.
  void reserve(std::size_t keys, std::size_t bytes);

  // Sets the options of `key`; a repeated key keeps its last list.
  void assign(std::string_view key, const std::vector<std::string_view>& options);

  // Calls `fn` with each option of `key`, in order.
  template <typename Fn>
  void for_each(std::string_view key, Fn&& fn) const {
    using namespace word_tables_detail;
    if (slots_.empty() || key.size() > kMaxStringLength)
      return;
    const std::uint64_t v = slots_[probe(key, hash_of(key))];
    if (v == Slot::kEmpty)
      return;
    const Entry& e = entries_[Slot::offset(v)];
    for (std::uint32_t i = e.first_option; i < e.first_option + e.option_count; ++i)
      fn(text_view().substr(options_[i].offset, options_[i].length));
  }

  // Gives back what the reservation made before loading did not use.
  void compact();

  std::size_t size() const { return entries_.size(); }
  std::size_t memory_bytes() const {
    return text_.capacity() + entries_.capacity() * sizeof(Entry) +
           options_.capacity() * sizeof(Span) + slots_.capacity() * sizeof(std::uint64_t);
  }

 private:
  struct Entry {
    std::uint32_t key_offset, key_length, first_option, option_count;
  };
  struct Span {
    std::uint32_t offset, length;
  };

  std::string_view key_of(const Entry& e) const {
    return text_view().substr(e.key_offset, e.key_length);
  }

  // The slot that holds `key`, or the empty slot where it would go. A slot's
  // offset field holds the entry's index here.
  std::size_t probe(std::string_view key, std::size_t h) const {
    using word_tables_detail::Slot;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const std::uint64_t v = slots_[i];
      if (v == Slot::kEmpty)
        return i;
      if (Slot::tag_matches(v, h) && key_of(entries_[Slot::offset(v)]) == key)
        return i;
    }
  }

  void rehash(std::size_t capacity);

  std::string_view text_view() const { return {text_.data(), text_.size()}; }

  word_tables_detail::PodArray<char> text_;      // keys and options end to end
  word_tables_detail::PodArray<Entry> entries_;  // one per key
  // The options of every entry; a replaced list stays unused.
  word_tables_detail::PodArray<Span> options_;
  std::vector<std::uint64_t> slots_;
};

}  // namespace tavrin::engine
