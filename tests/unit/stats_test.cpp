#include "engine/stats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "common/text.h"

namespace fs = std::filesystem;
using tavrin::engine::Stats;
namespace json = tavrin::json;

namespace {

// Thread-safe, and shared so that a save thread outliving a test never writes into freed memory.
struct Recorder {
  std::mutex m;
  std::vector<std::string> lines;
  static tavrin::LogFn fn(const std::shared_ptr<Recorder>& r) {
    return [r](std::string_view l) {
      std::lock_guard lock(r->m);
      r->lines.emplace_back(l);
    };
  }
  std::vector<std::string> get() {
    std::lock_guard lock(m);
    return lines;
  }
};

// Each test process works in its own folder, removed when the tests end.
const fs::path kScratch =
    fs::temp_directory_path() / ("tavrin-stats-" + std::to_string(::getpid()));
struct RemoveScratch : ::testing::Environment {
  void TearDown() override { fs::remove_all(kScratch); }
};
const auto* const kRemoveScratch = ::testing::AddGlobalTestEnvironment(new RemoveScratch);

fs::path fresh_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = kScratch / info->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const std::string A = "\u0DC0\u0DD0\u0DA9", B = "\u0DC0\u0DAF", C = "\u0DC0\u0DA9",
                  D = "\u0DC0\u0DCF\u0DAF";

class StatsTest : public ::testing::Test {
 protected:
  void TearDown() override { stats->wait_for_saves(); }
  void pick(const std::string& option, int times, const std::string& word = "wada") {
    for (int i = 0; i < times; ++i) stats->record_pick(word, option);
  }
  fs::path dir = fresh_dir();
  std::shared_ptr<Recorder> log = std::make_shared<Recorder>();
  std::unique_ptr<Stats> stats =
      std::make_unique<Stats>(dir / "usage_stats.json", Recorder::fn(log));
};

}  // namespace

TEST_F(StatsTest, AutoInjectionNeedsTenPicksAndNinetyPercent) {
  const struct {
    const char* what;
    int a, b, c;  // picks of A, B and of C, which is no longer offered
    std::vector<std::string> options;
    bool inject;
  } cases[] = {
      {"ten of one", 10, 0, 0, {A, B}, true},
      {"nine of one", 9, 0, 0, {A, B}, false},
      {"nine of ten", 9, 1, 0, {A, B}, true},
      {"first option not the leader", 9, 1, 0, {B, A}, false},
      {"seventeen of twenty", 17, 3, 0, {A, B}, false},
      {"an option no longer offered counts", 9, 0, 1, {A, B}, true},
      {"and can keep the share low", 9, 0, 2, {A, B}, false},
      {"empty options", 20, 0, 0, {}, false},
      {"never picked", 0, 0, 0, {A, B}, false},
  };
  for (const auto& c : cases) {
    stats = std::make_unique<Stats>(dir / "usage_stats.json", tavrin::null_log());
    pick(A, c.a);
    pick(B, c.b);
    pick(C, c.c);
    EXPECT_EQ(stats->should_auto_inject("wada", c.options), c.inject) << c.what;
    stats->wait_for_saves();
  }
}

TEST_F(StatsTest, SortByFrequencyIsStable) {
  pick(A, 2);
  pick(B, 5);
  EXPECT_EQ(stats->sort_by_frequency("wada", {C, A, D, B}), (std::vector<std::string>{B, A, C, D}));
  EXPECT_EQ(stats->sort_by_frequency("other", {C, A, D, B}),
            (std::vector<std::string>{C, A, D, B}));
  EXPECT_TRUE(stats->sort_by_frequency("wada", {}).empty());
}

TEST_F(StatsTest, WordsAreTrimmedAndLowerCased) {
  for (const char* typed : {"wada", "Wada,", "WADA", "'wada'", "wada?!"})
    stats->record_pick(typed, A);
  EXPECT_EQ(stats->count("wada", A), 5u);
  EXPECT_EQ(stats->count("\"Wada.", A), 5u);
  EXPECT_EQ(stats->word_count(), 1u);
  EXPECT_TRUE(stats->should_auto_inject("WaDa", {A}) == false);
  pick(A, 5, "Wada;");
  EXPECT_TRUE(stats->should_auto_inject("wada:", {A}));
}

TEST_F(StatsTest, SavesThePrettyFileAndLoadsItBack) {
  pick(A, 2);
  pick(B, 1);
  pick(A, 1, "gama");
  stats->wait_for_saves();
  EXPECT_EQ(slurp(dir / "usage_stats.json"), "{\n  \"gama\": {\n    \"" + A +
                                                 "\": 1\n  },\n  \"wada\": {\n    \"" + A +
                                                 "\": 2,\n    \"" + B + "\": 1\n  }\n}");
  EXPECT_TRUE(log->get().empty());

  auto log2 = std::make_shared<Recorder>();
  Stats again(dir / "usage_stats.json", Recorder::fn(log2));
  again.load();
  EXPECT_EQ(again.count("wada", A), 2u);
  EXPECT_EQ(again.count("wada", B), 1u);
  EXPECT_EQ(again.count("gama", A), 1u);
  EXPECT_EQ(log2->get(), std::vector<std::string>{"[Stats] Loaded usage history for 2 word(s)."});
}

TEST_F(StatsTest, LoadWithoutAFileStartsFresh) {
  stats->load();
  EXPECT_EQ(log->get(),
            std::vector<std::string>{"[Stats] No usage history yet \u2014 starting fresh."});
  EXPECT_EQ(stats->word_count(), 0u);
  EXPECT_FALSE(fs::exists(dir / "usage_stats.json"));  // not until the first pick
}

TEST_F(StatsTest, MalformedFilesGiveAnEmptyHistory) {
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"not JSON", "{\"wada\": {"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"top level an array", "[]"},
      {"top level a number", "3"},
      {"a word that is not an object", "{\"wada\": 3}"},
      {"a count of zero", "{\"wada\": {\"x\": 0}}"},
      {"a negative count", "{\"wada\": {\"x\": -2}}"},
      {"a fraction", "{\"wada\": {\"x\": 1.5}}"},
      {"a string count", "{\"wada\": {\"x\": \"3\"}}"},
      {"a boolean count", "{\"wada\": {\"x\": true}}"},
      {"a null count", "{\"gama\": {\"y\": 4}, \"wada\": {\"x\": null}}"},
  };
  for (const auto& c : cases) {
    write(dir / "usage_stats.json", c.content);
    auto rec = std::make_shared<Recorder>();
    Stats s(dir / "usage_stats.json", Recorder::fn(rec));
    s.record_pick("keep", A);  // replaced by load: this table was saved, so not dirty
    s.wait_for_saves();
    write(dir / "usage_stats.json", c.content);
    s.load();
    const auto lines = rec->get();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    const std::string prefix = "[Stats] Warning: could not parse usage_stats.json \u2014 ";
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << c.what << ": " << lines[0];
    EXPECT_GT(lines[0].size(), prefix.size()) << c.what;
    EXPECT_EQ(s.word_count(), 0u) << c.what;
  }
}

TEST_F(StatsTest, WholeNumbersWrittenAsDecimalsAreCounts) {
  write(dir / "usage_stats.json", "{\"wada\": {\"" + A + "\": 12.0, \"" + B + "\": 3}}");
  stats->load();
  EXPECT_EQ(stats->count("wada", A), 12u);
  EXPECT_EQ(log->get(), std::vector<std::string>{"[Stats] Loaded usage history for 1 word(s)."});
}

TEST_F(StatsTest, AFailedSaveKeepsEveryPickUntilARetrySucceeds) {
  // The file's folder is replaced by a plain file, so no save can create the file.
  const fs::path folder = dir / "user";
  write(folder, "not a folder");
  stats = std::make_unique<Stats>(folder / "usage_stats.json", Recorder::fn(log));
  pick(A, 2);
  stats->wait_for_saves();
  EXPECT_FALSE(stats->save());
  const auto lines = log->get();
  ASSERT_EQ(lines.size(), 3u);  // two save threads and the direct call
  for (const auto& l : lines)
    EXPECT_EQ(l, "[Stats] Warning: could not save \u2014 Not a directory");

  stats->load();  // a reload while picks are unsaved must not drop them
  EXPECT_EQ(stats->count("wada", A), 2u);

  fs::remove(folder);
  fs::create_directories(folder);
  pick(B, 1);
  stats->wait_for_saves();
  EXPECT_TRUE(stats->save());
  Stats reread(folder / "usage_stats.json", tavrin::null_log());
  reread.load();
  EXPECT_EQ(reread.count("wada", A), 2u);
  EXPECT_EQ(reread.count("wada", B), 1u);
}

TEST_F(StatsTest, ManyPicksAtOnceAllReachTheFile) {
  std::vector<std::thread> pickers;
  for (int t = 0; t < 4; ++t) pickers.emplace_back([this] { pick(A, 25); });
  for (auto& t : pickers) t.join();
  stats->wait_for_saves();
  Stats reread(dir / "usage_stats.json", tavrin::null_log());
  reread.load();
  EXPECT_EQ(reread.count("wada", A), 100u);
}

TEST_F(StatsTest, SaveThreadsOutliveTheirStats) {
  pick(A, 30);
  stats.reset();  // the save threads may still be running
  stats = std::make_unique<Stats>(dir / "other.json", tavrin::null_log());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::uint64_t seen = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto r = json::read_file(dir / "usage_stats.json");
    if (r.ok() && r.value.contains("wada") && r.value["wada"].contains(A))
      seen = r.value["wada"][A].get<std::uint64_t>();
    if (seen == 30)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(seen, 30u);
}
