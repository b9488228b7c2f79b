#include "engine/dictionary.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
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
    "ada", "age",  "ala",  "ale",  "api",  "ara",  "are",  "ate",
    "amma", "kala", "mala", "mama", "nana", "pita", "sala", "lanka"};

bool is_ambiguous(std::string_view lower) {
  return std::find(AMBIGUOUS_WORDS.begin(), AMBIGUOUS_WORDS.end(), lower) != AMBIGUOUS_WORDS.end();
}

const SpecialWord* find_special(std::string_view word) {
  for (const auto& s : SPECIAL_WORDS)
    if (s.word == word) return &s;
  return nullptr;
}

bool starts_upper(std::string_view s) { return !s.empty() && text::is_ascii_upper(static_cast<unsigned char>(s[0])); }

bool is_blank(std::string_view s) { return text::trim_space(s).empty(); }

// ---- compact string tables -------------------------------------------------
// The English list holds about 370,000 words, so node-based containers would
// cost tens of megabytes and as many allocations. Strings live end to end in
// one arena; an open-addressing table of indexes finds them.

class StringIndex {
 public:
  static constexpr std::uint32_t kMissing = UINT32_MAX;

  void reserve(std::size_t count, std::size_t bytes) {
    arena_.reserve(bytes);
    ends_.reserve(count);
    rehash(capacity_for(count));
  }

  // The index of `s`, adding it when absent.
  std::uint32_t insert(std::string_view s) {
    if ((ends_.size() + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
    std::size_t slot = probe(s);
    if (slots_[slot] != 0) return slots_[slot] - 1;
    arena_.append(s);
    ends_.push_back(static_cast<std::uint32_t>(arena_.size()));
    slots_[slot] = static_cast<std::uint32_t>(ends_.size());
    return slots_[slot] - 1;
  }

  std::uint32_t find(std::string_view s) const {
    if (slots_.empty()) return kMissing;
    const std::uint32_t v = slots_[probe(s)];
    return v == 0 ? kMissing : v - 1;
  }
  bool contains(std::string_view s) const { return find(s) != kMissing; }

  std::string_view at(std::uint32_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(arena_).substr(begin, ends_[i] - begin);
  }
  std::size_t size() const { return ends_.size(); }
  std::size_t memory_bytes() const {
    return arena_.capacity() + ends_.capacity() * sizeof(std::uint32_t) +
           slots_.capacity() * sizeof(std::uint32_t);
  }

 private:
  static std::size_t capacity_for(std::size_t count) {
    std::size_t cap = 16;
    while (cap < count * 2) cap *= 2;  // load factor at most one half
    return cap;
  }
  static std::size_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

  // The slot that holds `s`, or the empty slot where it would go.
  std::size_t probe(std::string_view s) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash(s) & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t v = slots_[slot];
      if (v == 0 || at(v - 1) == s) return slot;
    }
  }

  void rehash(std::size_t capacity) {
    if (capacity <= slots_.size()) return;
    slots_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::uint32_t i = 0; i < ends_.size(); ++i) {
      std::size_t slot = hash(at(i)) & mask;
      while (slots_[slot] != 0) slot = (slot + 1) & mask;
      slots_[slot] = i + 1;
    }
  }

  std::string arena_;
  std::vector<std::uint32_t> ends_;   // end offset of each string in the arena
  std::vector<std::uint32_t> slots_;  // 0 for empty, else index + 1
};

// A map from a key to an ordered list of options, stored as compactly.
class OptionTable {
 public:
  // Sets the options of `key`; a repeated key keeps its last list.
  void assign(std::string_view key, const std::vector<std::string>& options) {
    const std::uint32_t k = keys_.insert(key);
    if (k == ranges_.size()) ranges_.push_back({});
    ranges_[k] = {static_cast<std::uint32_t>(options_.size()),
                  static_cast<std::uint32_t>(options.size())};
    for (const auto& o : options) {
      const auto begin = static_cast<std::uint32_t>(text_.size());
      text_ += o;
      options_.push_back({begin, static_cast<std::uint32_t>(o.size())});
    }
  }

  // Calls `fn` with each option of `key`, in order.
  template <typename Fn>
  void for_each(std::string_view key, Fn&& fn) const {
    const std::uint32_t k = keys_.find(key);
    if (k == StringIndex::kMissing) return;
    const Range r = ranges_[k];
    for (std::uint32_t i = r.first; i < r.first + r.count; ++i)
      fn(std::string_view(text_).substr(options_[i].begin, options_[i].size));
  }

  std::size_t size() const { return keys_.size(); }
  std::size_t memory_bytes() const {
    return keys_.memory_bytes() + ranges_.capacity() * sizeof(Range) +
           options_.capacity() * sizeof(Span) + text_.capacity();
  }

 private:
  struct Range {
    std::uint32_t first = 0, count = 0;
  };
  struct Span {
    std::uint32_t begin, size;
  };
  StringIndex keys_;
  std::vector<Range> ranges_;  // parallel to the key indexes
  std::vector<Span> options_;
  std::string text_;
};

// ---- loaders -------------------------------------------------------------

std::string file_name(const std::filesystem::path& p) { return text::path_to_utf8(p.filename()); }

// english_words.txt: one word a line, trimmed and lower-cased, blank lines skipped.
std::optional<StringIndex> load_english(const std::filesystem::path& path, std::string* error) {
  const auto data = json::read_text_file(path, error);
  if (!data) return std::nullopt;
  const std::string_view all(*data);
  StringIndex words;
  words.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1, all.size());
  std::string lower;
  for (std::size_t pos = 0; pos < all.size();) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view word = text::trim_space(all.substr(pos, end - pos));
    pos = end + 1;
    if (word.empty()) continue;
    lower.assign(word);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    words.insert(lower);
  }
  return words;
}

std::string describe(const nlohmann::json::exception& e) {
  // The library's "[json.exception.parse_error.101] " prefix says nothing to a user.
  std::string what = e.what();
  if (const auto close = what.find("] "); what.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
    what.erase(0, close + 2);
  // The text may quote the offending bytes; log lines stay valid UTF-8.
  return text::to_utf8(text::to_u32(what));
}

// Reads an object whose members map a key to an array of strings, straight
// into an OptionTable: the files are large enough that building a JSON
// document first would cost far more than the table itself. The parser is as
// strict as json::parse (UTF-8 only, no NaN, no lone surrogates); the byte-order
// mark is checked by the caller.
class OptionFileReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  struct Rules {
    bool skip_comment = false;  // the shared map's "comment" member
    bool lower_keys = false;    // personal words are keyed by the lower-cased word
  };
  OptionFileReader(OptionTable& table, Rules rules) : table_(table), rules_(rules) {}

  const std::string& error() const { return error_; }

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool number_integer(number_integer_t) override { return scalar("a number"); }
  bool number_unsigned(number_unsigned_t) override { return scalar("a number"); }
  bool number_float(number_float_t, const string_t&) override { return scalar("a number"); }
  bool binary(binary_t&) override { return scalar("binary data"); }

  bool string(string_t& s) override {
    if (depth_ == 2 && collecting_) {
      if (!is_blank(s)) options_.push_back(std::move(s));  // a blank option would erase the word
      return true;
    }
    return scalar("a string");
  }

  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ == 1) key_ = rules_.lower_keys ? text::to_lower(k) : std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (error_.empty()) error_ = describe(e);
    return false;
  }

 private:
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // A value that is not an object or array, at whatever depth.
  bool scalar(const char* what) {
    if (depth_ == 0) return fail(std::string("the top level is ") + what + ", not an object");
    if (depth_ == 2 && collecting_)
      return fail("an option of \"" + key_ + "\" is " + what + ", not a string");
    return true;  // a member that is not an array, or inside a skipped member
  }

  bool open(bool is_array) {
    if (depth_ == 0 && is_array) return fail("the top level is an array, not an object");
    if (depth_ == 1) {
      collecting_ = is_array && !(rules_.skip_comment && key_ == "comment");
      options_.clear();
    } else if (depth_ == 2 && collecting_) {
      return fail("an option of \"" + key_ + "\" is " + (is_array ? "an array" : "an object") +
                  ", not a string");
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 1 && collecting_) {
      table_.assign(key_, options_);
      collecting_ = false;
    }
    return true;
  }

  OptionTable& table_;
  Rules rules_;
  int depth_ = 0;
  bool collecting_ = false;  // inside the array of a member that is kept
  std::string key_;
  std::vector<std::string> options_;
  std::string error_;
};

enum class LoadStatus { ok, absent, failed };

LoadStatus load_options(const std::filesystem::path& path, OptionFileReader::Rules rules,
                        OptionTable& table, std::string& error) {
  bool not_found = false;
  const auto data = json::read_text_file(path, &error, &not_found);
  if (!data) return not_found ? LoadStatus::absent : LoadStatus::failed;
  if (data->rfind("\xEF\xBB\xBF", 0) == 0) {
    error = json::parse(*data).error;  // the common reader's own text for a byte-order mark
    return LoadStatus::failed;
  }
  OptionTable loaded;
  OptionFileReader reader(loaded, rules);
  try {
    if (!nlohmann::json::sax_parse(*data, &reader)) {
      error = reader.error();
      return LoadStatus::failed;
    }
  } catch (const std::exception& e) {
    error = e.what();
    return LoadStatus::failed;
  }
  table = std::move(loaded);
  return LoadStatus::ok;
}

// ---- candidate lists -----------------------------------------------------

using Group = std::span<const std::string>;
Group one(const std::string& s) { return {&s, 1}; }

// Joins the groups in order, skipping empty strings and repeats.
std::vector<std::string> build_unique_(std::initializer_list<Group> groups) {
  std::vector<std::string> out;
  for (const Group& g : groups)
    for (const std::string& s : g)
      if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  return out;
}

}  // namespace

struct Dictionary::Tables {
  StringIndex english_words;  // _english_words
  OptionTable sinhala_map;    // _sinhala_map
  OptionTable my_words;       // _my_words
};

// ---- modes -------------------------------------------------------------------

LookupMode lookup_mode_from(std::string_view name) {
  if (name == "sinhala_first") return LookupMode::sinhala_first;
  if (name == "singlish_always") return LookupMode::singlish_always;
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

bool Dictionary::initialize(const Files& files, std::string* error) {
  auto fresh = std::make_shared<Tables>();
  std::string why;
  auto english = load_english(files.dict_path, &why);
  if (!english) {
    if (error) *error = why;
    return false;
  }
  fresh->english_words = std::move(*english);

  if (load_options(files.map_path, {.skip_comment = true, .lower_keys = false}, fresh->sinhala_map,
                   why) != LoadStatus::ok)
    log_("[Dictionary] Warning: could not load " + file_name(files.map_path) + " \u2014 " + why);
  if (load_options(files.my_words_path, {.skip_comment = false, .lower_keys = true}, fresh->my_words,
                   why) == LoadStatus::failed)
    log_("[Dictionary] Warning: could not load " + file_name(files.my_words_path) + " \u2014 " + why);

  const std::string line = "[Dictionary] Loaded " + text::with_thousands(fresh->english_words.size()) +
                           " English words, " + text::with_thousands(fresh->sinhala_map.size()) +
                           " map entries, " + text::with_thousands(fresh->my_words.size()) +
                           " personal word(s).";
  {
    std::lock_guard lock(swap_mutex_);
    tables_ = std::move(fresh);
  }
  log_(line);
  return true;
}

namespace {

// The queries take one snapshot of the tables and answer from it alone.
bool is_english_in(const Dictionary::Tables& t, std::string_view word) {
  if (word.empty()) return false;
  const std::string_view stripped = text::trim_word(word);
  if (stripped.empty()) return false;
  if (text::all_digits(stripped)) return true;
  if (text::length(stripped) == 1) return true;
  const std::string lower = text::to_lower(stripped);
  if (is_ambiguous(lower)) return starts_upper(stripped);
  return t.english_words.contains(lower);
}

bool in_english_dict_in(const Dictionary::Tables& t, std::string_view word) {
  const std::string lower = text::to_lower(text::trim_word(word));
  return is_ambiguous(lower) || t.english_words.contains(lower);
}

}  // namespace

bool Dictionary::is_english(std::string_view word) const { return is_english_in(*tables(), word); }

bool Dictionary::in_english_dict(std::string_view word) const {
  return in_english_dict_in(*tables(), word);
}

std::vector<std::string> Dictionary::get_map_entries(std::string_view word) const {
  const std::string key = text::to_lower(text::trim_word(word));
  const auto t = tables();
  std::vector<std::string> out;
  const auto take = [&out](std::string_view option) {
    if (std::find(out.begin(), out.end(), option) == out.end()) out.emplace_back(option);
  };
  t->my_words.for_each(key, take);
  t->sinhala_map.for_each(key, take);
  return out;
}

std::vector<std::string> Dictionary::lookup(std::string_view word, LookupMode mode) const {
  const std::string_view trimmed = text::trim_word(word);
  if (trimmed.empty()) return {std::string(word)};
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
    return build_unique_({one(stripped), map_entries.empty() ? one(transliterated) : Group(map_entries)});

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

std::size_t Dictionary::english_count() const { return tables()->english_words.size(); }
std::size_t Dictionary::map_count() const { return tables()->sinhala_map.size(); }
std::size_t Dictionary::personal_count() const { return tables()->my_words.size(); }
std::size_t Dictionary::memory_bytes() const {
  const auto t = tables();
  return sizeof(Tables) + t->english_words.memory_bytes() + t->sinhala_map.memory_bytes() +
         t->my_words.memory_bytes();
}

}  // namespace tavrin::engine
