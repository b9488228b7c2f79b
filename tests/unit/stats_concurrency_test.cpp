// Picks recorded from many threads at once while the background saves run.
// Every thread picks in a fixed sequence, so any table that is not half
// changed holds, for each thread, exactly the counts of some prefix of its
// sequence. Every file read back while the picks go on must be such a table,
// never older than the one read before it, and the last file must hold
// every pick.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/json.h"
#include "common/log.h"
#include "engine/stats.h"

namespace fs = std::filesystem;
namespace json = tavrin::json;
using tavrin::engine::Stats;

namespace {

constexpr int kThreads = 8;
constexpr int kOptions = 3;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif
#else
constexpr bool kSanitizer = false;
#endif

// Every pick starts a save thread. Under AddressSanitizer each thread costs
// milliseconds of the kernel's time, and ThreadSanitizer maps a trace for
// every thread it has seen: 12,000 of them, with other tests beside it, ran
// into the kernel's limit of mappings ("can not mmap thread trace"). Fewer
// picks keep the test short and inside the limit.
int picks_per_thread() {
  const char* v = std::getenv("TAVRIN_STATS_PICKS_PER_THREAD");
  if (v && std::atoi(v) > 0)
    return std::atoi(v);
  return kSanitizer ? 500 : 1500;
}

std::string own_word(int t) {
  return "t" + std::to_string(t);
}
std::string own_option(int k) {
  return "\xE0\xB7\x80" + std::to_string(k % kOptions);
}
std::string shared_option(int t) {
  return "s" + std::to_string(t);
}

// Pick j of thread t: its own word on even j (cycling over the options), the
// shared word on odd j (with an option of its own).
void record(Stats& stats, int t, int j) {
  if (j % 2 == 0)
    stats.record_pick(own_word(t), own_option(j / 2));
  else
    stats.record_pick("shared", shared_option(t));
}

using Counts = std::map<std::string, std::uint64_t>;

// The counts thread t's first m picks leave behind.
void expected_after(int m, Counts& own, std::uint64_t& shared) {
  own.clear();
  for (int k = 0; k < (m + 1) / 2; ++k) ++own[own_option(k)];
  shared = static_cast<std::uint64_t>(m / 2);
}

Counts counts_of(const json::Json& record) {
  Counts c;
  if (record.is_object())
    for (const auto& [option, n] : record.items()) c[option] = n.get<std::uint64_t>();
  return c;
}

// How many picks of each thread a saved table holds; empty when the table is
// no prefix of every thread's sequence.
std::vector<int> picks_in(const json::Json& doc, std::string& fault) {
  std::vector<int> done(kThreads, 0);
  const json::Json none = json::Json::object();
  const json::Json& shared = doc.contains("shared") ? doc["shared"] : none;
  for (int t = 0; t < kThreads; ++t) {
    const Counts own = counts_of(doc.contains(own_word(t)) ? doc[own_word(t)] : none);
    std::uint64_t own_total = 0;
    for (const auto& [option, n] : own) own_total += n;
    const std::uint64_t s =
        shared.contains(shared_option(t)) ? shared[shared_option(t)].get<std::uint64_t>() : 0;
    const int m = static_cast<int>(own_total + s);
    Counts want;
    std::uint64_t want_shared = 0;
    expected_after(m, want, want_shared);
    if (own != want || s != want_shared) {
      fault = "thread " + std::to_string(t) + " after " + std::to_string(m) + " picks";
      return {};
    }
    done[static_cast<std::size_t>(t)] = m;
  }
  return done;
}

struct ReadBack {
  int files = 0, unreadable = 0, half_changed = 0, went_back = 0;
  std::string first_fault;
};

// Reads the file over and over until told to stop.
void watch(const fs::path& file, const std::atomic<bool>& stop, ReadBack& rb) {
  std::vector<int> last(kThreads, 0);
  while (!stop.load()) {
    const auto r = json::read_file(file);
    if (r.status == json::ReadResult::Status::not_found)
      continue;
    ++rb.files;
    if (!r.ok()) {
      ++rb.unreadable;
      if (rb.first_fault.empty())
        rb.first_fault = r.error;
      continue;
    }
    std::string fault;
    const auto done = picks_in(r.value, fault);
    if (done.empty()) {
      ++rb.half_changed;
      if (rb.first_fault.empty())
        rb.first_fault = fault;
      continue;
    }
    for (int t = 0; t < kThreads; ++t)
      if (done[static_cast<std::size_t>(t)] < last[static_cast<std::size_t>(t)])
        ++rb.went_back;
    last = done;
  }
}

}  // namespace

TEST(StatsConcurrency, PicksFromManyThreadsAreAllSavedAndNoSaveIsHalfChanged) {
  const fs::path dir = fs::temp_directory_path() / ("tavrin-stats-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "usage_stats.json";
  const int per_thread = picks_per_thread();

  Stats stats(file, tavrin::null_log());
  std::atomic<bool> stop{false};
  ReadBack rb;
  std::thread watcher(watch, file, std::cref(stop), std::ref(rb));
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> pickers;
  for (int t = 0; t < kThreads; ++t)
    pickers.emplace_back([&stats, t, per_thread] {
      for (int j = 0; j < per_thread; ++j) record(stats, t, j);
    });
  for (auto& p : pickers) p.join();
  stats.wait_for_saves();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  stop = true;
  watcher.join();

  const auto r = json::read_file(file);
  ASSERT_TRUE(r.ok()) << r.error;
  std::string fault;
  const auto done = picks_in(r.value, fault);
  ASSERT_FALSE(done.empty()) << "the last file is half changed: " << fault;
  long long saved = 0;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(done[static_cast<std::size_t>(t)], per_thread) << "thread " << t << " lost picks";
    saved += done[static_cast<std::size_t>(t)];
  }
  std::printf(
      "%d threads, %lld picks saved of %d in %.2f s; %d files read back while saving: "
      "%d unreadable, %d half changed, %d older than the one before\n",
      kThreads, saved, kThreads * per_thread, seconds, rb.files, rb.unreadable, rb.half_changed,
      rb.went_back);
  EXPECT_EQ(rb.unreadable, 0) << rb.first_fault;
  EXPECT_EQ(rb.half_changed, 0) << rb.first_fault;
  EXPECT_EQ(rb.went_back, 0);
  EXPECT_GT(rb.files, 0) << "no file was read back while the picks went on";

  // A fresh start reads the same history.
  Stats again(file, tavrin::null_log());
  again.load();
  EXPECT_FALSE(again.should_auto_inject("shared", {shared_option(0)}));  // one eighth of the picks
  const int own_picks = (per_thread + 1) / 2;  // option 0 leads unless all three are level
  EXPECT_EQ(again.sort_by_frequency(own_word(0), {own_option(2), own_option(0)}).front(),
            own_picks % kOptions == 0 ? own_option(2) : own_option(0));
  fs::remove_all(dir);
}
