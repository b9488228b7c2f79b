#include "engine/stats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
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
  EXPECT_EQ(slurp(dir / "usage_stats.json"), "{\n  \"wada\": {\n    \"" + A + "\": 2,\n    \"" + B +
                                                 "\": 1\n  },\n  \"gama\": {\n    \"" + A +
                                                 "\": 1\n  }\n}");
  EXPECT_TRUE(log->get().empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);  // nothing set aside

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
    EXPECT_EQ(l, "[Stats] Warning: could not save usage_stats.json \u2014 Not a directory");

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

// What a save thread meets is logged, not lost with the thread; the pick
// stays unsaved, so a later save still writes it. Here the log itself throws
// once, at the save's own warning.
TEST_F(StatsTest, ASaveThreadThatThrowsLogsWhyAndKeepsThePick) {
  const fs::path folder = dir / "user";
  write(folder, "not a folder");
  auto thrown = std::make_shared<std::atomic<bool>>(false);
  const auto log_fn = [rec = log, thrown](std::string_view line) {
    if (!thrown->exchange(true))
      throw std::runtime_error("the log is full");
    Recorder::fn(rec)(line);
  };
  stats = std::make_unique<Stats>(folder / "usage_stats.json", log_fn);
  pick(A, 1);
  stats->wait_for_saves();
  EXPECT_TRUE(thrown->load());
  EXPECT_EQ(log->get(),
            std::vector<std::string>{
                "[Stats] Warning: could not save usage_stats.json \u2014 the log is full"});

  fs::remove(folder);
  fs::create_directories(folder);
  EXPECT_TRUE(stats->save());
  Stats reread(folder / "usage_stats.json", tavrin::null_log());
  reread.load();
  EXPECT_EQ(reread.count("wada", A), 1u);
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

// The file is the user's: a save keeps its words and options where they
// were, a repeated member where it first stood with its last value, and adds
// new ones after them.
TEST_F(StatsTest, ASaveKeepsTheFilesOrderAndAddsNewWordsLast) {
  write(dir / "usage_stats.json", "{\"zota\": {\"" + B + "\": 4, \"" + A +
                                      "\": 1},\n\"amma\": {\"" + C +
                                      "\": 2}, \"mala\": {}, \"zota\": {\"" + D + "\": 3, \"" + B +
                                      "\": 5, \"" + D + "\": 6}}");
  stats->load();
  EXPECT_EQ(log->get(), std::vector<std::string>{"[Stats] Loaded usage history for 3 word(s)."});
  EXPECT_EQ(stats->count("zota", A), 0u);  // the repeated word's last value replaced the first
  stats->record_pick("zota", A);
  stats->record_pick("amma", C);
  stats->record_pick("bala", D);
  stats->wait_for_saves();
  EXPECT_EQ(slurp(dir / "usage_stats.json"),
            "{\n  \"zota\": {\n    \"" + D + "\": 6,\n    \"" + B + "\": 5,\n    \"" + A +
                "\": 1\n  },\n  \"amma\": {\n    \"" + C +
                "\": 3\n  },\n  \"mala\": {},\n  \"bala\": {\n    \"" + D + "\": 1\n  }\n}");
}

// Whatever a pick holds, the file comes out as the system's JSON writer
// writes the same document, and a string it refuses fails the save the same way.
TEST_F(StatsTest, TheFileIsWhatTheJsonWriterWritesForTheSameTable) {
  const std::vector<std::pair<std::string, std::string>> picks = {
      {"wada", "quote \" back\\slash /"},
      {"wada", std::string("nul \0 bell \a tab \t new\nline \x1f del \x7f", 35)},
      {"gama", "\U0001F600 \u0DC1\u0DCA\u200D\u0DBB\u0DD3"},
      {"\u0DC0\u0DAF", A},
      {"wada", "\xC2\xA0 \xEF\xBF\xBF \xF4\x8F\xBF\xBF"},
  };
  json::Json doc = json::Json::object();
  for (const auto& [word, option] : picks) {
    stats->record_pick(word, option);
    json::Json& options = doc[word];
    if (options.is_null())
      options = json::Json::object();
    options[option] = options.value(option, 0) + 1;
  }
  stats->wait_for_saves();
  EXPECT_EQ(slurp(dir / "usage_stats.json"), json::dump(doc, json::Style::pretty));
  EXPECT_TRUE(log->get().empty());
  Stats again(dir / "usage_stats.json", tavrin::null_log());
  again.load();  // escapes and all
  for (const auto& [word, option] : picks)
    EXPECT_EQ(again.count(word, option), doc[word][option].get<std::uint64_t>()) << option;

  // Bytes that are not UTF-8, each where the writer stops at a different place.
  for (const std::string bad :
       {"\xFF", "a\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ok\xE0\xB7", "\xF0\x9F\x98"}) {
    auto rec = std::make_shared<Recorder>();
    Stats s(dir / "bad.json", Recorder::fn(rec));
    s.record_pick("wada", A);
    s.record_pick("wada", bad);
    s.wait_for_saves();
    json::Json bad_doc = {{"wada", {{A, 1}, {bad, 1}}}};
    std::string error;
    ASSERT_FALSE(json::write_file(dir / "reference.json", bad_doc, json::Style::pretty, &error));
    const auto lines = rec->get();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[Stats] Warning: could not save bad.json \u2014 " + error);
    EXPECT_FALSE(s.save());  // the picks are still unsaved
  }
}

// The history is read event by event, not as a document, so what counts as
// malformed and how it is described must still be what the strict reader says.
TEST_F(StatsTest, LoadingAgreesWithTheStrictReader) {
  const std::string prefix = "[Stats] Warning: could not parse usage_stats.json \u2014 ";
  const struct {
    std::string content;
    std::string line;  // empty: the reader's own description of the syntax error
    std::vector<std::pair<std::string, std::uint64_t>> counts;  // of "wada" when loaded
  } cases[] = {
      {"{\"wada\": 3, \"wada\": {\"x\": 2}}",
       "[Stats] Loaded usage history for 1 word(s).",
       {{"x", 2}}},
      {"{\"wada\": {\"x\": 2}, \"wada\": [1]}",
       prefix + "the value of \"wada\" is not an object",
       {}},
      {"{\"wada\": {\"x\": 0, \"x\": 2}}",
       "[Stats] Loaded usage history for 1 word(s).",
       {{"x", 2}}},
      {"{\"wada\": {\"x\": 2, \"x\": {\"y\": 1}}}",
       prefix + "the count of \"x\" for \"wada\" is not a whole number of at least 1",
       {}},
      {"{\"a\": {\"x\": 1, \"y\": [2]}, \"b\": 4}",
       prefix + "the count of \"y\" for \"a\" is not a whole number of at least 1",
       {}},
      {"{\"b\": 4, \"a\": {\"y\": -0}}", prefix + "the value of \"b\" is not an object", {}},
      {"{\"wada\": {\"x\": 1e2, \"y\": 18446744073709551615, \"z\": 9007199254740992.0}}",
       "[Stats] Loaded usage history for 1 word(s).",
       {{"x", 100}, {"y", 18446744073709551615u}, {"z", 9007199254740992u}}},
      {"{\"wada\": {\"x\": 18446744073709551616}}",
       prefix + "the count of \"x\" for \"wada\" is not a whole number of at least 1",
       {}},
      {"[{\"wada\": {\"x\": 1}}]", prefix + "the top level is not an object", {}},
      {"\"wada\"", prefix + "the top level is not an object", {}},
      {"{}", "[Stats] Loaded usage history for 0 word(s).", {}},
      // A syntax error anywhere is reported before a fault of the format earlier on.
      {"{\"wada\": {\"x\": 0}, \"gama\": {\"y\": 1,}}", "", {}},
      {"{\"wada\": {\"x\": 1}} {}", "", {}},
      {"{\"wada\": {\"x\": 1e999}}", "", {}},
      {"{\"wada\": {\"\xC0\xAF\": 1}}", "", {}},
      {"{\"wada\": {\"\\ud800\": 1}}", "", {}},
      {"{\"wada\": {\"x\": NaN}}", "", {}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    write(dir / "usage_stats.json", c.content);
    auto rec = std::make_shared<Recorder>();
    Stats s(dir / "usage_stats.json", Recorder::fn(rec));
    s.load();
    const std::string want = c.line.empty() ? prefix + json::parse(c.content).error : c.line;
    EXPECT_EQ(rec->get(), std::vector<std::string>{want}) << c.content;
    for (const auto& [option, n] : c.counts) EXPECT_EQ(s.count("wada", option), n) << c.content;
  }

  // A word with many options, each repeated: the last count, in the first place.
  std::string many = "{\"wada\": {";
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 20; ++i)
      many += (round + i ? ", \"o" : "\"o") + std::to_string(i) +
              "\": " + std::to_string(round * 100 + i + 1);
  write(dir / "usage_stats.json", many + "}}");
  stats->load();
  for (int k = 0; k < 20; ++k) EXPECT_EQ(stats->count("wada", "o" + std::to_string(k)), 101u + k);
  stats->record_pick("wada", "o3");
  stats->wait_for_saves();
  const auto saved = json::read_file(dir / "usage_stats.json");
  ASSERT_TRUE(saved.ok());
  int i = 0;
  for (const auto& [option, n] : saved.value["wada"].items()) {
    EXPECT_EQ(option, "o" + std::to_string(i));
    EXPECT_EQ(n.get<int>(), 100 + i + 1 + (i == 3));
    ++i;
  }
  EXPECT_EQ(i, 20);
}

namespace {

// A history of `words` words as the program writes it.
std::string history_of(int words) {
  json::Json doc = json::Json::object();
  for (int i = 0; i < words; ++i) {
    json::Json& options = doc["w" + std::to_string(i)];
    options[A] = i % 50 + 1;
    if (i % 3 == 0)
      options[B] = i % 7 + 1;
  }
  return json::dump(doc, json::Style::pretty);
}

std::vector<fs::path> set_aside_in(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("usage_stats.json.unreadable-", 0) == 0)
      found.push_back(e.path());
  return found;
}

}  // namespace

// A history that exists but cannot be used is kept, byte for byte, beside
// the new one before the first save replaces it; one pick must not wipe
// a thousand words.
TEST_F(StatsTest, AnUnusableHistoryIsSetAsideBeforeTheFirstSave) {
  const std::string history = history_of(1000);
  std::string bad_count = history;
  bad_count.replace(bad_count.find(": 17,"), 5, ": 0,");
  const struct {
    const char* what;
    std::string content;  // empty: a folder stands in place of the file
    std::string warning;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + history,
       "[Stats] Warning: could not parse usage_stats.json \u2014 unexpected byte-order mark at "
       "line "
       "1, column 1"},
      {"one bad count", bad_count,
       "[Stats] Warning: could not parse usage_stats.json \u2014 the count of "
       "\"\u0DC0\u0DD0\u0DA9\" for "
       "\"w66\" is not a whole number of at least 1"},
      {"a folder", "", ""},  // the line as json::read_text_file describes a folder
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "usage_stats.json";
    if (c.content.empty()) {
      fs::create_directory(file);
      write(file / "inside", history);
    } else {
      write(file, c.content);
    }
    std::string warning = c.warning;
    if (warning.empty()) {
      std::string why;
      EXPECT_FALSE(json::read_text_file(file, &why));
      warning = "[Stats] Warning: could not load usage_stats.json \u2014 " + why;
    }
    auto rec = std::make_shared<Recorder>();
    Stats s(file, Recorder::fn(rec));
    s.load();
    EXPECT_EQ(s.word_count(), 0u) << c.what;
    EXPECT_TRUE(set_aside_in(dir).empty()) << c.what << ": nothing moves before a save";

    s.record_pick("wada", A);
    s.wait_for_saves();
    s.record_pick("wada", A);  // a later save does not set the new file aside
    s.wait_for_saves();
    const auto kept = set_aside_in(dir);
    ASSERT_EQ(kept.size(), 1u) << c.what;
    if (c.content.empty())
      EXPECT_EQ(slurp(kept[0] / "inside"), history) << c.what;
    else
      EXPECT_EQ(slurp(kept[0]), c.content) << c.what;
    EXPECT_EQ(slurp(file), "{\n  \"wada\": {\n    \"" + A + "\": 2\n  }\n}") << c.what;
    EXPECT_EQ(rec->get(), (std::vector<std::string>{
                              warning, "[Stats] Kept the unreadable usage_stats.json as " +
                                           kept[0].filename().string() + "."}))
        << c.what;
  }
}

// While the unusable file cannot be moved out of the way it is not
// overwritten either; the picks wait in memory and are saved once it has gone.
TEST_F(StatsTest, AHistoryThatCannotBeSetAsideIsNotOverwritten) {
  // A name that fits the folder, as does its temporary file's, while its
  // set-aside name does not.
  const fs::path file = dir / (std::string(230, 'u') + ".json");
  const std::string content = "\xEF\xBB\xBF" + history_of(3);
  write(file, content);
  auto rec = std::make_shared<Recorder>();
  Stats s(file, Recorder::fn(rec));
  s.load();
  s.record_pick("wada", A);
  s.wait_for_saves();
  EXPECT_FALSE(s.save());
  EXPECT_EQ(slurp(file), content);
  const auto lines = rec->get();
  ASSERT_EQ(lines.size(), 3u);  // the load, the pick's save and the direct call
  EXPECT_EQ(lines[1], "[Stats] Warning: could not set aside " + file.filename().string() +
                          " \u2014 File name too long");
  EXPECT_EQ(lines[2], lines[1]);

  fs::remove(file);  // the user took it away
  s.record_pick("wada", B);
  s.wait_for_saves();
  Stats reread(file, tavrin::null_log());
  reread.load();
  EXPECT_EQ(reread.count("wada", A), 1u);
  EXPECT_EQ(reread.count("wada", B), 1u);
}
