#include "engine/stats.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "common/json.h"
#include "common/text.h"

namespace tavrin::engine {
namespace {

// Options of one word in the order they were first picked, with their counts.
using Counts = std::vector<std::pair<std::string, std::uint64_t>>;
// Sorted by word, so the file comes out the same for the same history.
using Table = std::map<std::string, Counts, std::less<>>;

std::string normalise(std::string_view word) {
  return text::to_lower(text::trim_word(word));
}

std::uint64_t count_of(const Counts& counts, std::string_view option) {
  for (const auto& [o, n] : counts)
    if (o == option)
      return n;
  return 0;
}

// A count is a whole number of at least 1 (written as 12 or as 12.0).
bool read_count(const json::Json& v, std::uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return out >= 1;
  }
  if (v.is_number_integer())
    return false;  // negative
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!(d >= 1 && d <= 9007199254740992.0) || std::floor(d) != d)
      return false;
    out = static_cast<std::uint64_t>(d);
    return true;
  }
  return false;
}

// Builds the table from a parsed file; false with a description when the
// file is outside the format.
bool table_from(const json::Json& doc, Table& table, std::string& error) {
  if (!doc.is_object()) {
    error = "the top level is not an object";
    return false;
  }
  for (const auto& [word, options] : doc.items()) {
    if (!options.is_object()) {
      error = "the value of \"" + word + "\" is not an object";
      return false;
    }
    Counts& counts = table[word];
    counts.clear();
    for (const auto& [option, value] : options.items()) {
      std::uint64_t n = 0;
      if (!read_count(value, n)) {
        error = "the count of \"" + option + "\" for \"" + word +
                "\" is not a whole number of at least 1";
        return false;
      }
      counts.emplace_back(option, n);
    }
  }
  return true;
}

json::Json to_json(const Table& table) {
  json::Json doc = json::Json::object();
  for (const auto& [word, counts] : table) {
    json::Json& options = doc[word];
    options = json::Json::object();
    for (const auto& [option, n] : counts) options[option] = n;
  }
  return doc;
}

}  // namespace

struct Stats::Shared {
  std::filesystem::path file;
  LogFn log;

  mutable std::mutex lock;       // _lock: guards stats, dirty and generation
  Table stats;                   // _stats
  bool dirty = false;            // _dirty
  std::uint64_t generation = 0;  // bumped by every pick, so a save knows what it wrote

  // One writer at a time. Held across the disk write instead of `lock`, so a
  // pick or a query never waits for the disk.
  std::mutex write_lock;

  std::mutex threads_lock;
  std::condition_variable threads_idle;
  int running = 0;  // save threads not yet finished
};

namespace {

bool save_shared(Stats::Shared& s) {
  std::lock_guard writer(s.write_lock);
  json::Json doc;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(s.lock);
    if (!s.dirty)
      return true;
    doc = to_json(s.stats);
    generation = s.generation;
  }
  std::string error;
  if (!json::write_file(s.file, doc, json::Style::pretty, &error)) {
    s.log("[Stats] Warning: could not save \u2014 " + error);
    return false;  // still dirty: the next pick's save tries again
  }
  std::lock_guard lock(s.lock);
  if (s.generation == generation)
    s.dirty = false;  // else a newer pick is waiting for its save
  return !s.dirty;
}

// A save thread: holds the shared state for as long as it runs.
void run_save_thread(std::shared_ptr<Stats::Shared> s) {
  try {
    save_shared(*s);
  } catch (...) {  // nothing may escape a detached thread; the table stays dirty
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

// Takes what reading the file gave: the table, or an empty one and the reason.
void take_loaded(Stats::Shared& s, const json::ReadResult& r) {
  const std::string name = text::path_to_utf8(s.file.filename());
  Table table;
  std::string line;
  if (r.status == json::ReadResult::Status::not_found) {
    line = "[Stats] No usage history yet \u2014 starting fresh.";
  } else if (r.status == json::ReadResult::Status::unreadable) {
    line = "[Stats] Warning: could not load " + name + " \u2014 " + r.error;
  } else if (std::string error; !r.ok() || !table_from(r.value, table, error)) {
    table.clear();
    line = "[Stats] Warning: could not parse " + name + " \u2014 " + (r.ok() ? error : r.error);
  } else {
    line = "[Stats] Loaded usage history for " + std::to_string(table.size()) + " word(s).";
  }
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
  take_loaded(*shared_, json::read_file(shared_->file));
}

void Stats::load_text(std::string_view bytes) {
  std::lock_guard writer(shared_->write_lock);
  take_loaded(*shared_, json::parse(bytes));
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
  } catch (const std::system_error&) {  // no thread to be had: save here instead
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
    std::lock_guard lock(s.lock);
    const auto it = s.stats.find(normalise(word));
    for (const auto& o : options)
      ranked.emplace_back(it == s.stats.end() ? 0 : count_of(it->second, o), o);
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
  std::lock_guard lock(s.lock);
  const auto it = s.stats.find(normalise(word));
  if (it == s.stats.end())
    return false;
  std::uint64_t total = 0;  // options no longer offered count too
  for (const auto& c : it->second) total += c.second;
  if (total < _CONFIDENCE_MIN)
    return false;
  // first / total >= 0.9 in whole numbers, so 9 of 10 qualifies exactly.
  static_assert(_CONFIDENCE_RATIO == 0.9);
  return count_of(it->second, options.front()) * 10 >= total * 9;
}

void Stats::wait_for_saves() {
  std::unique_lock lock(shared_->threads_lock);
  shared_->threads_idle.wait(lock, [this] { return shared_->running == 0; });
}

std::uint64_t Stats::count(std::string_view word, std::string_view option) const {
  std::lock_guard lock(shared_->lock);
  const auto it = shared_->stats.find(normalise(word));
  return it == shared_->stats.end() ? 0 : count_of(it->second, option);
}

std::size_t Stats::word_count() const {
  std::lock_guard lock(shared_->lock);
  return shared_->stats.size();
}

}  // namespace tavrin::engine
