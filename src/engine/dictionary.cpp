#include "engine/dictionary.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json.h"
#include "common/text.h"
#include "engine/transliterator.h"

namespace tavrin::engine {
namespace {

// ---- constants --------------------------------------------------------------

struct SpecialWord {
  std::string_view word;
  std::string_view sinhala;
};
// Words the transliterator cannot spell right from their usual romanisation.
// Matched in the typed case.
constexpr std::array<SpecialWord, 1> SPECIAL_WORDS = {{{"lanka", "\u0DBD\u0D82\u0D9A\u0DCF"}}};

// Romanised Sinhala words that are also English: lower case means Sinhala,
// a capital first letter means English.
constexpr std::array<std::string_view, 16> AMBIGUOUS_WORDS = {
    "ada",  "age",  "ala",  "ale",  "api",  "ara",  "are",  "ate",
    "amma", "kala", "mala", "mama", "nana", "pita", "sala", "lanka"};

bool is_ambiguous(std::string_view lower) {
  return std::find(AMBIGUOUS_WORDS.begin(), AMBIGUOUS_WORDS.end(), lower) != AMBIGUOUS_WORDS.end();
}

const SpecialWord* find_special(std::string_view word) {
  for (const auto& s : SPECIAL_WORDS)
    if (s.word == word)
      return &s;
  return nullptr;
}

bool starts_upper(std::string_view s) {
  return !s.empty() && text::is_ascii_upper(static_cast<unsigned char>(s[0]));
}

bool is_blank(std::string_view s) {
  return text::trim_space(s).empty();
}

// ---- compact string tables -------------------------------------------------
// The English list holds about 370,000 words and the shared map tens of
// thousands of keys, and both are rebuilt on every reload, so node-based
// containers would cost tens of megabytes and as many allocations. Strings
// live end to end in one buffer; open-addressing tables of 64-bit slots find
// them. A slot holds the string's offset, its length and a 16-bit tag from the
// hash, so a probe rarely has to touch the string itself.

// Words are short, so they are hashed eight bytes at a time with a strong
// 64-bit finaliser: a fraction of the cost of the library's byte hash, and
// the high bits (the slot tags) are as well mixed as the low ones.
std::size_t hash_of(std::string_view s) {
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
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, s.data() + i, s.size() - i);
    h = (h ^ chunk) * kMul;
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
constexpr std::size_t kMaxStringLength = 0xFFFF;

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

// A set of strings kept in one buffer (for the English list: the file itself,
// lower-cased in place, so loading copies no word).
class StringSet {
 public:
  // Adds every line of `text_lines`, trimmed of white space and lower-cased;
  // blank lines are skipped and repeats collapse.
  void build_from_lines(std::string text_lines) {
    buffer_ = std::move(text_lines);
    const std::size_t lines = lower_case_and_count_lines(buffer_);
    slots_.assign(capacity_for(lines), Slot::kEmpty);
    insert_lines();
  }

  bool contains(std::string_view s) const {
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
    return std::string_view(buffer_).substr(Slot::offset(v), Slot::length(v));
  }

  // Slots are touched in hash order, which is random; hashing a batch of
  // words and prefetching their slots before inserting them overlaps the
  // cache misses instead of paying for them one by one.
  void insert_lines() {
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

  void insert(const Pending& w, std::size_t mask) {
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

  std::string buffer_;
  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
  std::size_t words_ = 0, other_lines_ = 0;
};

// A map from a key to an ordered list of options, stored as compactly.
class OptionTable {
 public:
  void reserve(std::size_t keys, std::size_t bytes) {
    text_.reserve(bytes);
    entries_.reserve(keys);
    rehash(capacity_for(keys));
  }

  // Sets the options of `key`; a repeated key keeps its last list.
  void assign(std::string_view key, const std::vector<std::string_view>& options) {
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

  // Calls `fn` with each option of `key`, in order.
  template <typename Fn>
  void for_each(std::string_view key, Fn&& fn) const {
    if (slots_.empty() || key.size() > kMaxStringLength)
      return;
    const std::uint64_t v = slots_[probe(key, hash_of(key))];
    if (v == Slot::kEmpty)
      return;
    const Entry& e = entries_[Slot::offset(v)];
    for (std::uint32_t i = e.first_option; i < e.first_option + e.option_count; ++i)
      fn(std::string_view(text_).substr(options_[i].offset, options_[i].length));
  }

  // Gives back what the reservation made before loading did not use.
  void compact() {
    text_.shrink_to_fit();
    entries_.shrink_to_fit();
    options_.shrink_to_fit();
  }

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
    return std::string_view(text_).substr(e.key_offset, e.key_length);
  }

  // The slot that holds `key`, or the empty slot where it would go. A slot's
  // offset field holds the entry's index here.
  std::size_t probe(std::string_view key, std::size_t h) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const std::uint64_t v = slots_[i];
      if (v == Slot::kEmpty)
        return i;
      if (Slot::tag_matches(v, h) && key_of(entries_[Slot::offset(v)]) == key)
        return i;
    }
  }

  void rehash(std::size_t capacity) {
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

  std::string text_;            // keys and options end to end
  std::vector<Entry> entries_;  // one per key
  std::vector<Span> options_;   // the options of every entry; a replaced list stays unused
  std::vector<std::uint64_t> slots_;
};

// ---- loaders -------------------------------------------------------------

std::string file_name(const std::filesystem::path& p) {
  return text::path_to_utf8(p.filename());
}

// Why the list read is no word list, if it is not. The shipped list holds
// some 400,000 words; an empty file, one whose lines are mostly not words (a
// file of another kind put in its place, a damaged copy) or one cut down to a
// few words would turn nearly every English word typed into Sinhala, so a
// list of fewer than kMinEnglishWords different words is refused whatever
// else it holds.
std::optional<std::string> word_list_fault(const StringSet& words, bool file_empty) {
  const std::size_t good = words.word_count(), bad = words.other_lines();
  if (file_empty)
    return "the file is empty";
  if (good == 0 && bad == 0)
    return "it holds no words";
  if (good == 0)
    return "it is not a word list: none of its " + text::with_thousands(bad) +
           (bad == 1 ? " line is a word" : " lines is a word");
  if (bad > good)
    return "it is not a word list: " + text::with_thousands(bad) +
           " of its lines are not words and only " + text::with_thousands(good) +
           (good == 1 ? " is" : " are");
  if (good < Dictionary::kMinEnglishWords)
    return "it holds only " + text::with_thousands(good) + (good == 1 ? " word" : " words") +
           "; a word list has at least " + text::with_thousands(Dictionary::kMinEnglishWords);
  return std::nullopt;
}

// english_words.txt: one word a line, trimmed and lower-cased, blank lines skipped.
std::optional<StringSet> load_english(Dictionary::Source& source, std::string* error) {
  if (!source.text) {
    if (error)
      *error = source.error;
    return std::nullopt;
  }
  if (source.text->size() > UINT32_MAX) {
    if (error)
      *error = "the file is too large";
    return std::nullopt;
  }
  const bool empty = source.text->empty();
  StringSet words;
  words.build_from_lines(std::move(*source.text));
  if (auto fault = word_list_fault(words, empty)) {
    if (error)
      *error = std::move(*fault);
    return std::nullopt;
  }
  return words;
}

std::string describe(const nlohmann::json::exception& e) {
  // The library's "[json.exception.parse_error.101] " prefix says nothing to a user.
  std::string what = e.what();
  if (const auto close = what.find("] ");
      what.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
    what.erase(0, close + 2);
  // The text may quote the offending bytes; log lines stay valid UTF-8.
  return text::to_utf8(text::to_u32(what));
}

struct OptionRules {
  bool skip_comment = false;  // the shared map's "comment" member
  bool lower_keys = false;    // personal words are keyed by the lower-cased word
};

bool is_dropped_control(char c) {
  return static_cast<unsigned char>(c) < 0x20 && c != '\t';
}

// Collects the options of one member and hands them to the table. An
// option is typed into the user's application as it is, so control
// characters (an escape, a carriage return, a backspace) are taken out of
// it, all but the tab; a blank option would erase the typed word when
// injected, so it is dropped here, as is one that was nothing else.
class MemberSink {
 public:
  MemberSink(OptionTable& table, OptionRules rules) : table_(table), rules_(rules) {}

  // False when the member is skipped whatever its value.
  bool begin(std::string_view key) {
    key_ = rules_.lower_keys ? text::to_lower(key) : std::string(key);
    options_.clear();
    cleaned_.clear();
    return !(rules_.skip_comment && key == "comment");
  }
  void option(std::string_view o) {
    if (std::any_of(o.begin(), o.end(), is_dropped_control)) {
      std::string& kept = cleaned_.emplace_back();
      std::copy_if(o.begin(), o.end(), std::back_inserter(kept),
                   [](char c) { return !is_dropped_control(c); });
      o = kept;
    }
    if (!is_blank(o))
      options_.push_back(o);
  }
  void end() { table_.assign(key_, options_); }
  const std::string& key() const { return key_; }

 private:
  OptionTable& table_;
  OptionRules rules_;
  std::string key_;
  std::vector<std::string_view> options_;  // into the text being read, or into cleaned_
  std::deque<std::string> cleaned_;        // options without their control characters
};

// The fast path for the usual shape: an object of arrays of plain strings
// (no escapes), which is how the shipped map is written. It accepts only
// documents that are valid JSON and reads them exactly as the full parser
// would; anything else, including every fault, makes it give up so that the
// full parser reads the file and describes the fault.
class PlainOptionScanner {
 public:
  PlainOptionScanner(std::string_view text, MemberSink& sink) : s_(text), sink_(sink) {}

  bool run() {
    skip_space();
    if (!eat('{'))
      return false;
    skip_space();
    if (!eat('}')) {
      do {
        if (!member())
          return false;
        skip_space();
      } while (eat(','));
      if (!eat('}'))
        return false;
    }
    skip_space();
    return pos_ == s_.size();
  }

 private:
  bool member() {
    skip_space();
    std::string_view key;
    if (!plain_string(key))
      return false;
    skip_space();
    if (!eat(':'))
      return false;
    skip_space();
    if (peek('"')) {  // a plain string value (the map's "comment"): skipped like any non-array
      std::string_view ignored;
      return plain_string(ignored);
    }
    const bool kept = sink_.begin(key);
    if (!eat('['))
      return false;  // any other value: left to the full parser
    skip_space();
    if (!eat(']')) {
      do {
        skip_space();
        std::string_view option;
        if (!plain_string(option))
          return false;
        if (kept)
          sink_.option(option);
        skip_space();
      } while (eat(','));
      if (!eat(']'))
        return false;
    }
    if (kept)
      sink_.end();
    return true;
  }

  // A string without escapes or control characters, in valid UTF-8.
  bool plain_string(std::string_view& out) {
    if (!eat('"'))
      return false;
    const std::size_t begin = pos_;
    bool ascii = true;  // keys are ASCII: only other strings need decoding to be checked
    while (pos_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"')
        break;
      if (c == '\\' || c < 0x20)
        return false;
      ascii = ascii && c < 0x80;
      ++pos_;
    }
    if (pos_ == s_.size())
      return false;
    out = s_.substr(begin, pos_ - begin);
    ++pos_;
    return ascii || text::is_valid_utf8(out);
  }

  void skip_space() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
      ++pos_;
  }
  bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  bool eat(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  std::string_view s_;
  MemberSink& sink_;
  std::size_t pos_ = 0;
};

// The full reader, for any valid JSON: as strict as json::parse (UTF-8 only,
// no NaN, no lone surrogates), and it gives the parser's own description of a
// fault. It streams into the table rather than building a document, which for
// a large object would cost far more than the table itself.
class OptionFileReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit OptionFileReader(MemberSink& sink) : sink_(sink) {}

  const std::string& error() const { return error_; }

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool number_integer(number_integer_t) override { return scalar("a number"); }
  bool number_unsigned(number_unsigned_t) override { return scalar("a number"); }
  bool number_float(number_float_t, const string_t&) override { return scalar("a number"); }
  bool binary(binary_t&) override { return scalar("binary data"); }

  bool string(string_t& s) override {
    if (depth_ == 2 && collecting_) {
      held_.push_back(std::move(s));
      return true;
    }
    return scalar("a string");
  }

  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ == 1)
      key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (error_.empty())
      error_ = describe(e);
    return false;
  }

 private:
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // A value that is not an object or array, at whatever depth.
  bool scalar(const char* what) {
    if (depth_ == 0)
      return fail(std::string("the top level is ") + what + ", not an object");
    if (depth_ == 2 && collecting_)
      return fail("an option of \"" + sink_.key() + "\" is " + what + ", not a string");
    return true;  // a member that is not an array, or inside a skipped member
  }

  bool open(bool is_array) {
    if (depth_ == 0 && is_array)
      return fail("the top level is an array, not an object");
    if (depth_ == 1) {
      collecting_ = is_array && sink_.begin(key_);
      held_.clear();
    } else if (depth_ == 2 && collecting_) {
      return fail("an option of \"" + sink_.key() + "\" is " +
                  (is_array ? "an array" : "an object") + ", not a string");
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 1 && collecting_) {
      for (const auto& o : held_) sink_.option(o);
      sink_.end();
      collecting_ = false;
    }
    return true;
  }

  MemberSink& sink_;
  int depth_ = 0;
  bool collecting_ = false;  // inside the array of a member that is kept
  std::string key_;
  std::vector<std::string> held_;  // the current member's options, owned until handed over
  std::string error_;
};

enum class LoadStatus { ok, absent, failed };

// Reads the file with the full parser; false with the fault's description.
bool read_fully(std::string_view data, OptionRules rules, OptionTable& table, std::string& error) {
  if (auto fault = json::precheck(data)) {  // faults the library's parser lets through
    error = std::move(*fault);
    return false;
  }
  MemberSink sink(table, rules);
  OptionFileReader reader(sink);
  try {
    if (nlohmann::json::sax_parse(data, &reader))
      return true;
    error = reader.error();
  } catch (const std::exception& e) {
    error = e.what();
  }
  return false;
}

LoadStatus load_options(const Dictionary::Source& source, OptionRules rules, OptionTable& table,
                        std::string& error) {
  const auto& data = source.text;
  if (!data) {
    error = source.error;
    return source.not_found ? LoadStatus::absent : LoadStatus::failed;
  }
  if (data->size() > UINT32_MAX) {  // offsets into the table's text are 32 bits
    error = "the file is too large";
    return LoadStatus::failed;
  }
  if (data->rfind("\xEF\xBB\xBF", 0) == 0) {  // the fast path below must not take it
    error = *json::precheck(*data);
    return LoadStatus::failed;
  }
  OptionTable loaded;
  // A one-line entry of one option takes some 45 bytes: room enough to load without regrowing.
  loaded.reserve(data->size() / 40 + 16, data->size());
  {
    MemberSink sink(loaded, rules);
    if (!PlainOptionScanner(*data, sink).run()) {
      loaded = OptionTable();
      if (!read_fully(*data, rules, loaded, error))
        return LoadStatus::failed;
    }
  }
  loaded.compact();
  table = std::move(loaded);
  return LoadStatus::ok;
}

// ---- candidate lists -----------------------------------------------------

using Group = std::span<const std::string>;
Group one(const std::string& s) {
  return {&s, 1};
}

// Joins the groups in order, skipping empty strings and repeats.
std::vector<std::string> build_unique_(std::initializer_list<Group> groups) {
  std::vector<std::string> out;
  for (const Group& g : groups)
    for (const std::string& s : g)
      if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end())
        out.push_back(s);
  return out;
}

}  // namespace

struct Dictionary::Tables {
  StringSet english_words;  // _english_words
  OptionTable sinhala_map;  // _sinhala_map
  OptionTable my_words;     // _my_words
};

// ---- modes -------------------------------------------------------------------

LookupMode lookup_mode_from(std::string_view name) {
  if (name == "sinhala_first")
    return LookupMode::sinhala_first;
  if (name == "singlish_always")
    return LookupMode::singlish_always;
  return LookupMode::english_first;
}

std::string_view to_string(LookupMode mode) {
  switch (mode) {
    case LookupMode::sinhala_first:
      return "sinhala_first";
    case LookupMode::english_first:
      return "english_first";
    case LookupMode::singlish_always:
      return "singlish_always";
  }
  return "english_first";
}

// ---- Dictionary --------------------------------------------------------------

Dictionary::Files Dictionary::default_files(const paths::DataDirs& dirs) {
  return {dirs.bundle / "english_words.txt", dirs.bundle / "sinhala_map.json",
          dirs.user / "my_words.json"};
}

Dictionary::Dictionary(LogFn log) : log_(std::move(log)), tables_(std::make_shared<Tables>()) {}
Dictionary::~Dictionary() = default;

std::shared_ptr<const Dictionary::Tables> Dictionary::tables() const {
  std::lock_guard lock(swap_mutex_);
  return tables_;
}

Dictionary::Source Dictionary::read_source(const std::filesystem::path& path,
                                           std::uint64_t max_bytes) {
  Source source;
  source.name = file_name(path);
  source.text = files::read_regular_file(path, max_bytes, &source.error, &source.not_found);
  return source;
}

bool Dictionary::initialize(const Files& files, std::string* error) {
  return initialize_from(Sources{read_source(files.dict_path, files::kWordListLimit),
                                 read_source(files.map_path), read_source(files.my_words_path)},
                         error);
}

bool Dictionary::initialize_from(Sources sources, std::string* error) {
  auto fresh = std::make_shared<Tables>();
  std::string why;
  auto english = load_english(sources.english, &why);
  if (!english) {
    if (error)
      *error = why;
    return false;
  }
  fresh->english_words = std::move(*english);

  if (load_options(sources.map, OptionRules{.skip_comment = true, .lower_keys = false},
                   fresh->sinhala_map, why) != LoadStatus::ok)
    log_("[Dictionary] Warning: could not load " + sources.map.name + " \u2014 " + why);
  if (load_options(sources.my_words, OptionRules{.skip_comment = false, .lower_keys = true},
                   fresh->my_words, why) == LoadStatus::failed)
    log_("[Dictionary] Warning: could not load " + sources.my_words.name + " \u2014 " + why);

  const std::string line = "[Dictionary] Loaded " +
                           text::with_thousands(fresh->english_words.size()) + " English words, " +
                           text::with_thousands(fresh->sinhala_map.size()) + " map entries, " +
                           text::with_thousands(fresh->my_words.size()) + " personal word(s).";
  {
    std::lock_guard lock(swap_mutex_);
    tables_ = std::move(fresh);
  }
  log_(line);
  return true;
}

namespace {

// Words joined by hyphens or slashes (read-only, and/or, e-mail, x/y) are
// not listed whole. Such a word is English when every part between the
// joiners is; empty parts (--verbose) are passed over.
template <class PartTest>
bool joined_parts_all(std::string_view word, PartTest part_passes) {
  constexpr std::string_view kJoiners = "-/";
  if (word.find_first_of(kJoiners) == std::string_view::npos)
    return false;
  bool any = false;
  for (std::size_t start = 0; start <= word.size();) {
    const std::size_t end = std::min(word.find_first_of(kJoiners, start), word.size());
    if (const std::string_view part = word.substr(start, end - start); !part.empty()) {
      if (!part_passes(part))
        return false;
      any = true;
    }
    start = end + 1;
  }
  return any;
}

// The queries take one snapshot of the tables and answer from it alone.
bool is_english_in(const Dictionary::Tables& t, std::string_view word) {
  if (word.empty())
    return false;
  const std::string_view stripped = text::trim_word(word);
  if (stripped.empty())
    return false;
  if (text::all_digits(stripped))
    return true;
  if (text::length(stripped) == 1)
    return true;
  const std::string lower = text::to_lower(stripped);
  if (is_ambiguous(lower))
    return starts_upper(stripped);
  return t.english_words.contains(lower) ||
         joined_parts_all(stripped, [&t](std::string_view part) { return is_english_in(t, part); });
}

bool in_english_dict_in(const Dictionary::Tables& t, std::string_view word) {
  const std::string lower = text::to_lower(text::trim_word(word));
  return is_ambiguous(lower) || t.english_words.contains(lower) ||
         joined_parts_all(lower, [&t](std::string_view part) { return in_english_dict_in(t, part); });
}

}  // namespace

bool Dictionary::is_english(std::string_view word) const {
  return is_english_in(*tables(), word);
}

bool Dictionary::in_english_dict(std::string_view word) const {
  return in_english_dict_in(*tables(), word);
}

std::vector<std::string> Dictionary::get_map_entries(std::string_view word) const {
  const std::string key = text::to_lower(text::trim_word(word));
  const auto t = tables();
  std::vector<std::string> out;
  const auto take = [&out](std::string_view option) {
    if (std::find(out.begin(), out.end(), option) == out.end())
      out.emplace_back(option);
  };
  t->my_words.for_each(key, take);
  t->sinhala_map.for_each(key, take);
  return out;
}

std::vector<std::string> Dictionary::lookup(std::string_view word, LookupMode mode) const {
  const std::string_view trimmed = text::trim_word(word);
  if (trimmed.empty())
    return {std::string(word)};
  const std::string stripped(trimmed);
  const std::string map_key = text::to_lower(stripped);
  const SpecialWord* special_word = find_special(stripped);
  const auto t = tables();
  std::vector<std::string> map_entries;
  t->sinhala_map.for_each(map_key, [&](std::string_view o) { map_entries.emplace_back(o); });
  const std::string transliterated = transliterate(stripped);

  if (special_word) {
    const std::string special(special_word->sinhala);
    return build_unique_({one(special), map_entries, one(transliterated), one(stripped)});
  }
  if (mode != LookupMode::singlish_always && is_ambiguous(map_key) && starts_upper(stripped))
    return build_unique_(
        {one(stripped), map_entries.empty() ? one(transliterated) : Group(map_entries)});

  switch (mode) {
    case LookupMode::singlish_always:
      break;
    case LookupMode::sinhala_first:
      if (map_entries.empty() && is_english_in(*t, stripped))
        return build_unique_({one(stripped), one(transliterated)});
      break;
    case LookupMode::english_first:
      if (in_english_dict_in(*t, stripped))
        return build_unique_({one(stripped), map_entries, one(transliterated)});
      break;
  }
  if (!map_entries.empty())
    return build_unique_({map_entries, one(transliterated), one(stripped)});
  return build_unique_({one(transliterated), one(stripped)});
}

std::size_t Dictionary::english_count() const {
  return tables()->english_words.size();
}
std::size_t Dictionary::map_count() const {
  return tables()->sinhala_map.size();
}
std::size_t Dictionary::personal_count() const {
  return tables()->my_words.size();
}
std::size_t Dictionary::memory_bytes() const {
  const auto t = tables();
  return sizeof(Tables) + t->english_words.memory_bytes() + t->sinhala_map.memory_bytes() +
         t->my_words.memory_bytes();
}

}  // namespace tavrin::engine
