#include "engine/stats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/json.h"
#include "common/set_aside.h"
#include "common/text.h"

namespace tavrin::engine {
namespace {

// Options of one word in the order they were first picked, with their counts.
using Counts = std::vector<std::pair<std::string, std::uint64_t>>;

struct WordHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The history: found by word in constant time, and kept in the file's order
// (words and options as first read or picked, new ones after), because the
// file is the user's and a save should change no more of it than the pick.
class Table {
 public:
  using Entry = std::pair<const std::string, Counts>;

  Table() = default;
  Table(Table&&) = default;
  Table& operator=(Table&&) = default;
  // `order_` points into `by_word_`'s nodes: a copy would point into the original.
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const Counts* find(std::string_view word) const {
    const auto it = by_word_.find(word);
    return it == by_word_.end() ? nullptr : &it->second;
  }
  // The word's options; a new word comes after every other.
  Counts& operator[](std::string word) {
    auto [it, added] = by_word_.try_emplace(std::move(word));
    if (added)
      order_.push_back(&*it);
    return it->second;
  }
  std::size_t size() const { return order_.size(); }
  void reserve(std::size_t words) {
    by_word_.reserve(words);
    order_.reserve(words);
  }
  const std::vector<Entry*>& in_order() const { return order_; }

 private:
  // Nodes of an unordered_map never move, so `order_` stays valid as it grows.
  std::unordered_map<std::string, Counts, WordHash, std::equal_to<>> by_word_;
  std::vector<Entry*> order_;
};

std::string normalise(std::string_view word) {
  return text::to_lower(text::trim_word(word));
}

std::uint64_t count_of(const Counts& counts, std::string_view option) {
  for (const auto& [o, n] : counts)
    if (o == option)
      return n;
  return 0;
}

// True when `s` is well-formed UTF-8 without a quote, a backslash or a
// control character: a string the library reads and writes as it stands.
bool well_formed_utf8_without_escapes(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\')
        return false;
      ++p;
      continue;
    }
    int extra = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0)
        lo = 0xA0;  // no overlong forms
      else if (c == 0xED)
        hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0)
        lo = 0x90;
      else if (c == 0xF4)
        hi = 0x8F;  // nothing past U+10FFFF
    } else {
      return false;
    }
    if (end - p <= extra || p[1] < lo || p[1] > hi)
      return false;
    for (int i = 2; i <= extra; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF)
        return false;
    p += extra + 1;
  }
  return true;
}

using OptionIndex = std::unordered_map<std::string, std::size_t, WordHash, std::equal_to<>>;

// The count of one of a word's options: its first place when repeated. A
// word rarely has more than a few options; `index` is built only for a long
// list, and must be cleared for each word.
std::uint64_t& option_slot(Counts& counts, OptionIndex& index, std::string_view option) {
  constexpr std::size_t kIndexFrom = 16;
  if (counts.size() < kIndexFrom) {
    for (auto& [o, n] : counts)
      if (o == option)
        return n;
  } else {
    if (index.empty())
      for (std::size_t i = 0; i < counts.size(); ++i) index.emplace(counts[i].first, i);
    if (const auto it = index.find(option); it != index.end())
      return counts[it->second].second;
    index.emplace(std::string(option), counts.size());
  }
  counts.emplace_back(std::string(option), 0);
  return counts.back().second;
}

// The history as the program writes it, read without the library: objects
// of objects of counts written as plain whole numbers, strings without
// escapes. Anything else (a fault, an escape, 12.0) gives false, and the
// library's reader is asked instead, so what the two accept is the same
// text read the same way; this one is several times faster.
class PlainReader {
 public:
  PlainReader(std::string_view text, Table& table)
      : p_(text.data()), end_(p_ + text.size()), table_(table) {}

  bool read() {
    if (!next('{') || !members([this] { return word(); }))
      return false;
    skip_space();
    return p_ == end_;
  }

 private:
  // The members of an object whose '{' has been read, up to its '}'.
  template <class Member>
  bool members(Member member) {
    if (next('}'))
      return true;
    do {
      if (!member())
        return false;
    } while (next(','));
    return next('}');
  }
  bool word() {
    std::string_view word;
    if (!string(word) || !next(':') || !next('{'))
      return false;
    Counts& counts = table_[std::string(word)];
    counts.clear();  // a repeated word keeps its place and takes its last value
    index_.clear();
    return members([&] {
      std::string_view option;
      std::uint64_t n = 0;
      if (!string(option) || !next(':') || !count(n))
        return false;
      option_slot(counts, index_, option) = n;
      return true;
    });
  }

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // Takes `c` after white space.
  bool next(char c) {
    skip_space();
    if (p_ == end_ || *p_ != c)
      return false;
    ++p_;
    return true;
  }
  bool string(std::string_view& out) {
    if (!next('"'))
      return false;
    const auto* close = static_cast<const char*>(std::memchr(p_, '"', end_ - p_));
    if (!close)
      return false;
    out = std::string_view(p_, close - p_);
    p_ = close + 1;
    return well_formed_utf8_without_escapes(out);
  }
  // 1 to 19 digits, no leading zero: always a count, never past 64 bits.
  bool count(std::uint64_t& n) {
    skip_space();
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9' && p_ - start < 20) n = n * 10 + (*p_++ - '0');
    const auto digits = p_ - start;
    if (digits == 0 || digits > 19 || *start == '0')
      return false;
    return p_ == end_ || *p_ == ',' || *p_ == '}' || *p_ == ' ' || *p_ == '\n' || *p_ == '\r' ||
           *p_ == '\t';
  }

  const char* p_;
  const char* const end_;
  Table& table_;
  OptionIndex index_;
};

// Reads usage_stats.json straight into a Table, event by event. Building the
// library's ordered document first would cost a linear search per member,
// which makes a large history take seconds. The library's own parser still
// reads the text, so what is malformed and how it is described are exactly
// as for every other file; a repeated member keeps its first place and its
// last value, as there.
//
// A count outside the format is stored as 0 and a word whose value is not an
// object is remembered, so that once the whole text has parsed (a syntax
// error anywhere is the one reported) the first fault in the file's order
// can be described.
class TableReader final : public json::SaxHandler {
 public:
  explicit TableReader(Table& table) : table_(table) {}

  // Fills the table; false with a description when the text is outside the format.
  bool read(std::string_view bytes, std::string& error) {
    // A word with its options takes some 60 bytes of the file or more:
    // growing the table at once saves rehashing it as it fills.
    table_.reserve(bytes.size() / 64);
    // PlainReader accepts no text that json::precheck refuses (no NUL, no
    // byte-order mark, two levels deep at most), so the check is left to
    // json::sax_parse, which reads everything that PlainReader does not.
    if (PlainReader(bytes, table_).read())
      return true;
    table_ = Table();
    table_.reserve(bytes.size() / 64);
    // The events below never stop the read: false is a syntax error.
    if (!json::sax_parse(bytes, *this, &error))
      return false;
    return first_fault(error);
  }

  // The parser's events.
  bool null() override { return scalar(0); }
  bool boolean(bool) override { return scalar(0); }
  bool number_integer(std::int64_t) override { return scalar(0); }  // only negatives come here
  bool number_unsigned(std::uint64_t n) override { return scalar(n); }
  bool number_float(double d, const std::string&) override {
    // A whole number written as 12.0 is a count too.
    const bool whole = d >= 1 && d <= 9007199254740992.0 && std::floor(d) == d;
    return scalar(whole ? static_cast<std::uint64_t>(d) : 0);
  }
  bool string(std::string&) override { return scalar(0); }
  bool start_object() override {
    if (skip_depth_ > 0 || level_ == Level::option) {
      open_nested();
      return true;
    }
    if (level_ == Level::top) {
      level_ = Level::words;
    } else if (level_ == Level::word_value) {
      if (!not_objects_.empty())
        not_objects_.erase(word_);
      word_->clear();
      option_index_.clear();
      level_ = Level::options;
    }
    return true;
  }
  // Copies rather than takes the key: the lexer then keeps its buffer for the next one.
  bool key(std::string& k) override {
    if (skip_depth_ > 0)
      return true;
    if (level_ == Level::words) {
      word_ = &table_[k];
      level_ = Level::word_value;
    } else if (level_ == Level::options) {
      option_ = &option_slot(*word_, option_index_, k);
      level_ = Level::option;
    }
    return true;
  }
  bool end_object() override {
    if (skip_depth_ > 0)
      return close_nested();
    if (level_ == Level::options)
      level_ = Level::words;
    else if (level_ == Level::words)
      level_ = Level::done;
    return true;
  }
  bool start_array() override {
    open_nested();
    return true;
  }
  bool end_array() override { return close_nested(); }

 private:
  enum class Level { top, words, word_value, options, option, done };

  // A scalar where a word's object or an option's count belongs, or at the top.
  bool scalar(std::uint64_t count) {
    if (skip_depth_ > 0)
      return true;
    if (level_ == Level::option) {
      *option_ = count;
      level_ = Level::options;
    } else if (level_ == Level::word_value) {
      mark_not_object();
      level_ = Level::words;
    }
    return true;  // a lone value at the top is found at the end: no object was read
  }

  // An object or array where neither belongs: read through without looking.
  void open_nested() {
    if (skip_depth_++ > 0)
      return;
    if (level_ == Level::option) {
      *option_ = 0;
      skip_resume_ = Level::options;
    } else if (level_ == Level::word_value) {
      mark_not_object();
      skip_resume_ = Level::words;
    } else {
      skip_resume_ = level_;
    }
  }
  bool close_nested() {
    if (--skip_depth_ == 0)
      level_ = skip_resume_;
    return true;
  }

  void mark_not_object() {
    word_->clear();
    not_objects_.insert(word_);
  }

  // The first fault in the file's order, as a reader of the whole document would meet it.
  bool first_fault(std::string& error) const {
    if (level_ != Level::done) {
      error = "the top level is not an object";
      return false;
    }
    for (const Table::Entry* entry : table_.in_order()) {
      const auto& [word, counts] = *entry;
      if (!not_objects_.empty() && not_objects_.count(&entry->second)) {
        error = "the value of \"" + word + "\" is not an object";
        return false;
      }
      for (const auto& [option, n] : counts) {
        if (n == 0) {
          error = "the count of \"" + option + "\" for \"" + word +
                  "\" is not a whole number of at least 1";
          return false;
        }
      }
    }
    return true;
  }

  Table& table_;
  Level level_ = Level::top;
  int skip_depth_ = 0;
  Level skip_resume_ = Level::top;
  Counts* word_ = nullptr;
  std::uint64_t* option_ = nullptr;
  std::unordered_set<const Counts*> not_objects_;
  OptionIndex option_index_;  // of the current word
};

// Appends `s` quoted; false with the library's description when it is not UTF-8.
bool append_string(std::string& out, const std::string& s, std::string& error) {
  if (well_formed_utf8_without_escapes(s)) {
    out += '"';
    out += s;
    out += '"';
    return true;
  }
  // The rare string that needs escapes, or is refused, goes the library's way.
  return json::append_quoted(out, s, &error);
}

// The table as json::dump writes a document in the pretty style: two-space
// indent, Unicode as is, no newline at the end.
bool to_text(const Table& table, std::string& out, std::string& error) {
  if (table.size() == 0) {
    out = "{}";
    return true;
  }
  out = "{\n";
  char digits[24];
  bool first_word = true;
  for (const Table::Entry* entry : table.in_order()) {
    const auto& [word, counts] = *entry;
    out += first_word ? "  " : ",\n  ";
    first_word = false;
    if (!append_string(out, word, error))
      return false;
    if (counts.empty()) {
      out += ": {}";
      continue;
    }
    out += ": {\n";
    bool first_option = true;
    for (const auto& [option, n] : counts) {
      out += first_option ? "    " : ",\n    ";
      first_option = false;
      if (!append_string(out, option, error))
        return false;
      out += ": ";
      out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
    }
    out += "\n  }";
  }
  out += "\n}";
  return true;
}

}  // namespace

struct Stats::Shared {
  std::filesystem::path file;
  LogFn log;

  // _lock: guards stats, dirty and generation. Shared by the queries and by a
  // save while it builds the text, so neither waits for the other.
  mutable std::shared_mutex lock;
  Table stats;                   // _stats
  bool dirty = false;            // _dirty
  std::uint64_t generation = 0;  // bumped by every pick, so a save knows what it wrote

  // One writer at a time. Held across the disk write instead of `lock`, so a
  // pick or a query never waits for the disk.
  std::mutex write_lock;
  // The file exists but could not be read or parsed: it is set aside before
  // the first save replaces it, so the picks in it are never lost unread.
  // Guarded by write_lock.
  bool set_aside_first = false;
  std::size_t text_size = 0;  // of the last save; guarded by write_lock

  std::mutex threads_lock;
  std::condition_variable threads_idle;
  int running = 0;  // save threads not yet finished
};

namespace {

// Moves the unreadable file out of the way; false while it is still there.
bool make_room(Stats::Shared& s) {
  if (!s.set_aside_first)
    return true;
  files::set_aside(s.file, s.log, "[Stats]");
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(s.file, ec)))
    return false;  // the warning is logged; the next save tries again
  s.set_aside_first = false;
  return true;
}

std::string could_not_save(const Stats::Shared& s, std::string_view why) {
  return "[Stats] Warning: could not save " + text::path_to_utf8(s.file.filename()) + " \u2014 " +
         std::string(why);
}

bool save_shared(Stats::Shared& s) {
  std::lock_guard writer(s.write_lock);
  {
    std::shared_lock lock(s.lock);
    if (!s.dirty)
      return true;
  }
  if (!make_room(s))
    return false;
  std::string text, error;
  std::uint64_t generation = 0;
  bool written = false;
  text.reserve(s.text_size + s.text_size / 16);  // the last save's size, and room to grow
  {
    std::shared_lock lock(s.lock);
    written = to_text(s.stats, text, error);
    generation = s.generation;
  }
  s.text_size = text.size();
  if (written)
    written = json::write_file_atomic(s.file, text, &error);
  if (!written) {
    s.log(could_not_save(s, error));
    return false;  // still dirty: the next pick's save tries again
  }
  std::lock_guard lock(s.lock);
  if (s.generation == generation)
    s.dirty = false;  // else a newer pick is waiting for its save
  return !s.dirty;
}

// Logs why a save thread's save failed. The table is still dirty then (only a
// finished write clears it), so the next pick's save writes these picks too.
void log_thread_failure(const Stats::Shared& s, std::string_view why) noexcept {
  try {
    s.log(could_not_save(s, why));
  } catch (...) {  // the log itself failed; the picks stay dirty for the next save to write
  }
}

// A save thread: holds the shared state for as long as it runs. Nothing may
// escape a detached thread, so what a save throws is logged here.
void run_save_thread(std::shared_ptr<Stats::Shared> s) {
  try {
    save_shared(*s);
  } catch (const std::exception& e) {
    log_thread_failure(*s, e.what());
  } catch (...) {
    log_thread_failure(*s, "an unknown error");
  }
  std::lock_guard lock(s->threads_lock);
  --s->running;
  s->threads_idle.notify_all();
}

}  // namespace

Stats::Stats(std::filesystem::path file, LogFn log) : shared_(std::make_shared<Shared>()) {
  shared_->file = std::move(file);
  shared_->log = std::move(log);
}

Stats::~Stats() = default;  // running save threads keep their own reference

namespace {

// Takes the file's bytes, or no bytes and why: the file is absent or unreadable.
void take_loaded(Stats::Shared& s, std::optional<std::string_view> bytes, bool not_found,
                 const std::string& why) {
  const std::string name = text::path_to_utf8(s.file.filename());
  Table table;
  std::string line;
  bool loaded = false;
  if (!bytes && not_found) {
    line = "[Stats] No usage history yet \u2014 starting fresh.";
  } else if (!bytes) {
    line = "[Stats] Warning: could not load " + name + " \u2014 " + why;
  } else if (std::string error; !TableReader(table).read(*bytes, error)) {
    table = Table();
    line = "[Stats] Warning: could not parse " + name + " \u2014 " + error;
  } else {
    line = "[Stats] Loaded usage history for " + std::to_string(table.size()) + " word(s).";
    loaded = true;
  }
  s.set_aside_first = !loaded && !not_found;
  {
    std::lock_guard lock(s.lock);
    // Only this program writes the file, so while picks are unsaved the table
    // in memory is the newer one; replacing it would lose them.
    if (!s.dirty)
      s.stats = std::move(table);
  }
  s.log(line);
}

}  // namespace

void Stats::load() {
  std::lock_guard writer(shared_->write_lock);  // a save in progress finishes first
  std::string why;
  bool not_found = false;
  const auto bytes = json::read_text_file(shared_->file, &why, &not_found);
  take_loaded(*shared_, bytes ? std::optional<std::string_view>(*bytes) : std::nullopt, not_found,
              why);
}

void Stats::load_text(std::string_view bytes) {
  std::lock_guard writer(shared_->write_lock);
  take_loaded(*shared_, bytes, false, {});
}

bool Stats::save() {
  return save_shared(*shared_);
}

void Stats::record_pick(std::string_view word, std::string_view chosen) {
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.lock);
    Counts& counts = s.stats[normalise(word)];
    auto it = std::find_if(counts.begin(), counts.end(),
                           [&](const auto& c) { return c.first == chosen; });
    if (it == counts.end()) {
      counts.emplace_back(std::string(chosen), 1);
    } else {
      ++it->second;
    }
    s.dirty = true;
    ++s.generation;
  }
  {
    std::lock_guard lock(s.threads_lock);
    ++s.running;
  }
  try {
    std::thread(run_save_thread, shared_).detach();
  } catch (const std::system_error&) {  // no thread to be had: the pick is saved here instead
    {
      std::lock_guard lock(s.threads_lock);
      --s.running;
    }
    save_shared(s);
  }
}

std::vector<std::string> Stats::sort_by_frequency(std::string_view word,
                                                  const std::vector<std::string>& options) const {
  const Shared& s = *shared_;
  std::vector<std::pair<std::uint64_t, std::string>> ranked;
  {
    std::shared_lock lock(s.lock);
    const Counts* counts = s.stats.find(normalise(word));
    for (const auto& o : options) ranked.emplace_back(counts ? count_of(*counts, o) : 0, o);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  out.reserve(ranked.size());
  for (auto& r : ranked) out.push_back(std::move(r.second));
  return out;
}

bool Stats::should_auto_inject(std::string_view word,
                               const std::vector<std::string>& options) const {
  if (options.empty())
    return false;
  const Shared& s = *shared_;
  std::shared_lock lock(s.lock);
  const Counts* counts = s.stats.find(normalise(word));
  if (!counts)
    return false;
  std::uint64_t total = 0;  // options no longer offered count too
  for (const auto& c : *counts) total += c.second;
  if (total < kConfidenceMin)
    return false;
  // first / total >= 0.9 in whole numbers, so 9 of 10 qualifies exactly.
  static_assert(kConfidenceRatio == 0.9);
  return count_of(*counts, options.front()) * 10 >= total * 9;
}

void Stats::wait_for_saves() {
  std::unique_lock lock(shared_->threads_lock);
  shared_->threads_idle.wait(lock, [this] { return shared_->running == 0; });
}

std::uint64_t Stats::count(std::string_view word, std::string_view option) const {
  std::shared_lock lock(shared_->lock);
  const Counts* counts = shared_->stats.find(normalise(word));
  return counts ? count_of(*counts, option) : 0;
}

std::size_t Stats::word_count() const {
  std::shared_lock lock(shared_->lock);
  return shared_->stats.size();
}

}  // namespace tavrin::engine
