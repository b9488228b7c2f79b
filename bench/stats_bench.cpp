// Timings of the pick history at the sizes a long-time user reaches: loading
// usage_stats.json at start, and one pick with the save it starts.
//
// The histories are generated: romanised words of two to five syllables,
// each with one to four Sinhala options picked 1 to 50 times, written as the
// program writes the file. The same seed gives the same file every run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/log.h"
#include "engine/stats.h"

namespace fs = std::filesystem;
using tavrin::engine::Stats;

namespace {

const fs::path kScratch =
    fs::temp_directory_path() / ("tavrin-stats-bench-" + std::to_string(::getpid()));

struct History {
  fs::path file;
  std::vector<std::string> words;  // in the file's order
  std::size_t bytes = 0;
};

std::string utf8(char32_t c) {
  std::string s;
  s += static_cast<char>(0xE0 | (c >> 12));
  s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  s += static_cast<char>(0x80 | (c & 0x3F));
  return s;
}

std::string romanised_word(std::mt19937& rng) {
  static const char* const kOnsets[] = {"k", "g", "ch", "j", "t", "d", "th", "dh", "n", "p",
                                        "b", "m", "y",  "r", "l", "w", "s",  "sh", "h", ""};
  static const char* const kVowels[] = {"a", "aa", "i", "ii", "u", "uu", "e", "ee", "o", "oo"};
  std::uniform_int_distribution<int> syllables(2, 5), onset(0, 19), vowel(0, 9);
  std::string w;
  for (int n = syllables(rng); n > 0; --n) {
    w += kOnsets[onset(rng)];
    w += kVowels[vowel(rng)];
  }
  return w;
}

// A consonant with a vowel sign or none, two to four times.
std::string sinhala_option(std::mt19937& rng) {
  std::uniform_int_distribution<int> letters(2, 4), consonant(0x0D9A, 0x0DC6),
      sign(0x0DCF, 0x0DDF + 3);
  std::string o;
  for (int n = letters(rng); n > 0; --n) {
    o += utf8(static_cast<char32_t>(consonant(rng)));
    const int s = sign(rng);
    if (s <= 0x0DDF && s != 0x0DD5 && s != 0x0DD7)  // the last three draws: no sign
      o += utf8(static_cast<char32_t>(s));
  }
  return o;
}

// Writes a history of `words` words, pretty-printed as the program saves it.
// With `escaped`, the first word's first letter is written as a \u escape
// (the same word once read), which the fast reader leaves to the library's.
History make_history(std::size_t words, bool escaped = false) {
  History h;
  fs::create_directories(kScratch);
  h.file =
      kScratch / ("usage_stats-" + std::to_string(words) + (escaped ? "-escaped" : "") + ".json");
  std::mt19937 rng(20261221u + static_cast<unsigned>(words));
  std::uniform_int_distribution<int> option_count(1, 4), pick_count(1, 50);
  std::unordered_set<std::string> seen;
  std::string text = "{";
  while (h.words.size() < words) {
    std::string w = romanised_word(rng);
    if (!seen.insert(w).second)
      continue;
    text += h.words.empty() ? "\n  \"" : ",\n  \"";
    if (escaped && h.words.empty()) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(w[0]));
      text += escape + w.substr(1) + "\": {";
    } else {
      text += w + "\": {";
    }
    std::unordered_set<std::string> options;
    for (int n = option_count(rng); n > 0; --n) {
      std::string o = sinhala_option(rng);
      if (!options.insert(o).second)
        continue;
      text += options.size() == 1 ? "\n    \"" : ",\n    \"";
      text += o + "\": " + std::to_string(pick_count(rng));
    }
    text += "\n  }";
    h.words.push_back(std::move(w));
  }
  text += "\n}";
  std::ofstream(h.file, std::ios::binary) << text;
  h.bytes = text.size();
  return h;
}

const History& history(std::size_t words, bool escaped = false) {
  static std::map<std::pair<std::size_t, bool>, History> made;
  auto it = made.find({words, escaped});
  if (it == made.end())
    it = made.emplace(std::pair(words, escaped), make_history(words, escaped)).first;
  return it->second;
}

// range(1) = 1: the history with one escape, read by the library's reader.
void BM_LoadHistory(benchmark::State& state) {
  const History& h = history(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    auto stats = std::make_unique<Stats>(h.file, tavrin::null_log());
    stats->load();
    state.PauseTiming();  // freeing the table is no part of the start
    const bool whole = stats->word_count() == h.words.size();
    stats.reset();
    state.ResumeTiming();
    if (!whole) {
      state.SkipWithError("the history did not load whole");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * h.bytes));
  state.counters["file_MB"] = static_cast<double>(h.bytes) / 1e6;
}

// One pick of a word already known, then its background save to the end.
void BM_PickAndSave(benchmark::State& state) {
  const History& h = history(static_cast<std::size_t>(state.range(0)));
  const fs::path file = kScratch / ("picked-" + std::to_string(state.range(0)) + ".json");
  fs::copy_file(h.file, file, fs::copy_options::overwrite_existing);
  Stats stats(file, tavrin::null_log());
  stats.load();
  std::size_t i = 0;
  for (auto _ : state) {
    stats.record_pick(h.words[(i++ * 7919) % h.words.size()], "\u0DC0\u0DD0\u0DA9");
    stats.wait_for_saves();
  }
  // The file written last must hold the whole history again.
  Stats reread(file, tavrin::null_log());
  reread.load();
  if (reread.word_count() != h.words.size())
    state.SkipWithError("the saved history lost words");
}

// A query a few milliseconds after a pick, while that pick's save is
// writing the table out: the main loop sorts the next word's options then.
void BM_QueryDuringASave(benchmark::State& state) {
  const History& h = history(static_cast<std::size_t>(state.range(0)));
  const fs::path file = kScratch / ("queried-" + std::to_string(state.range(0)) + ".json");
  fs::copy_file(h.file, file, fs::copy_options::overwrite_existing);
  Stats stats(file, tavrin::null_log());
  stats.load();
  const std::vector<std::string> options = {"\u0DC0\u0DD0\u0DA9", "\u0DC0\u0DAF"};
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    stats.wait_for_saves();
    stats.record_pick(h.words[(i++ * 7919) % h.words.size()], options[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    state.ResumeTiming();
    benchmark::DoNotOptimize(stats.sort_by_frequency(h.words[i % h.words.size()], options));
  }
  stats.wait_for_saves();
}

BENCHMARK(BM_LoadHistory)
    ->ArgNames({"words", "escaped"})
    ->Args({20000, 0})
    ->Args({50000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickAndSave)->Arg(20000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryDuringASave)->Arg(100000)->Iterations(50)->Unit(benchmark::kMicrosecond);

struct RemoveScratch {
  ~RemoveScratch() {
    std::error_code ec;
    fs::remove_all(kScratch, ec);
  }
} remove_scratch;

}  // namespace
