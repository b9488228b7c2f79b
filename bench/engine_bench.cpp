// Timings of the Singlish engines, and the memory the loaded dictionary takes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "engine/dictionary.h"
#include "engine/transliterator.h"

namespace fs = std::filesystem;
using tavrin::engine::Dictionary;
using tavrin::engine::LookupMode;

namespace {

// The shipped data folder; TAVRIN_BENCH_DATA_DIR in the environment points
// the benchmarks at another one.
const fs::path kData = [] {
  const char* other = std::getenv("TAVRIN_BENCH_DATA_DIR");
  return fs::path(other && *other ? other : TAVRIN_BENCH_DATA_DIR);
}();

Dictionary::Files shipped_files() {
  // The user folder is left out: only the shipped data is measured.
  return {kData / "english_words.txt", kData / "sinhala_map.json", kData / "no_personal_words.json",
          kData / "context_words.tsv"};
}

// Skips the benchmark with a message when the shipped data is not there yet.
bool shipped_data_present(benchmark::State& state) {
  for (const auto& p : {kData / "english_words.txt", kData / "sinhala_map.json"}) {
    if (!fs::exists(p)) {
      state.SkipWithError(("missing " + p.string()).c_str());
      return false;
    }
  }
  return true;
}

// A "Vm...:" figure of /proc/self/status in bytes (0 where unavailable).
double status_bytes(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f)
    return 0;
  char line[256];
  double kb = 0;
  const std::size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, len) == 0)
      kb = std::atof(line + len);
  std::fclose(f);
  return kb * 1024.0;
}
double resident_bytes() {
  return status_bytes("VmRSS:");
}
double peak_resident_bytes() {
  return status_bytes("VmHWM:");
}

const Dictionary& loaded_dictionary() {
  static Dictionary dict(tavrin::null_log());
  static const bool ok = dict.initialize(shipped_files());
  (void)ok;
  return dict;
}

// The resident memory that one loaded dictionary adds to the process, measured
// once on the first load of the process (later loads reuse freed pages), so it
// is registered first.
void BM_LoadedTablesMemory(benchmark::State& state) {
  if (!shipped_data_present(state))
    return;
  double added = 0, peak = 0, tables = 0;
  for (auto _ : state) {
    const double before = resident_bytes();
    auto* dict = new Dictionary(tavrin::null_log());
    dict->initialize(shipped_files());
    added = resident_bytes() - before;
    peak = peak_resident_bytes() - before;  // with the file buffers of the load
    tables = static_cast<double>(dict->memory_bytes());
    state.PauseTiming();
    delete dict;
    state.ResumeTiming();
  }
  state.counters["rss_added_MB"] = added / 1e6;
  state.counters["peak_added_MB"] = peak / 1e6;
  state.counters["table_MB"] = tables / 1e6;
}
BENCHMARK(BM_LoadedTablesMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Transliterate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::engine::transliterate("kohomada"));
}
BENCHMARK(BM_Transliterate);

void BM_LookupEnglishWord(benchmark::State& state) {
  if (!shipped_data_present(state))
    return;
  const auto& dict = loaded_dictionary();
  for (auto _ : state) benchmark::DoNotOptimize(dict.lookup("because", LookupMode::sinhala_first));
}
BENCHMARK(BM_LookupEnglishWord);

// A map word with one option (replaced at once) and one with two (the chooser).
void BM_LookupMapWord(benchmark::State& state) {
  if (!shipped_data_present(state))
    return;
  const auto& dict = loaded_dictionary();
  const std::string word = state.range(0) == 1 ? "wada" : "bahira";
  for (auto _ : state) benchmark::DoNotOptimize(dict.lookup(word, LookupMode::sinhala_first));
  state.counters["map_entries"] = static_cast<double>(dict.get_map_entries(word).size());
}
BENCHMARK(BM_LookupMapWord)->Arg(1)->Arg(2);

void BM_GetMapEntries(benchmark::State& state) {
  if (!shipped_data_present(state))
    return;
  const auto& dict = loaded_dictionary();
  for (auto _ : state) benchmark::DoNotOptimize(dict.get_map_entries("Bahira,"));
}
BENCHMARK(BM_GetMapEntries);

void BM_IsEnglish(benchmark::State& state) {
  if (!shipped_data_present(state))
    return;
  const auto& dict = loaded_dictionary();
  for (auto _ : state) benchmark::DoNotOptimize(dict.is_english("Because,"));
}
BENCHMARK(BM_IsEnglish);

void BM_InitializeShippedFiles(benchmark::State& state) {
  if (!shipped_data_present(state))
    return;
  Dictionary dict(tavrin::null_log());
  for (auto _ : state) {
    if (!dict.initialize(shipped_files()))
      state.SkipWithError("initialize failed");
  }
  state.counters["english_words"] = static_cast<double>(dict.english_count());
  state.counters["map_entries"] = static_cast<double>(dict.map_count());
  state.counters["table_MB"] = static_cast<double>(dict.memory_bytes()) / 1e6;
}
BENCHMARK(BM_InitializeShippedFiles)->Unit(benchmark::kMillisecond);

// The shipped map with one escaped option in front: the fast scanner gives
// up on an escape, so the whole file goes through the JSON library's reader,
// as a map or personal-words file written by another program may.
struct EscapedMap {
  fs::path path =
      fs::temp_directory_path() / ("tavrin-engine-bench-" + std::to_string(::getpid()) + ".json");
  EscapedMap() {
    std::ifstream in(kData / "sinhala_map.json", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto brace = text.find('{');
    if (brace != std::string::npos)
      text.insert(brace + 1, "\n  \"escaped\": [\"\\u0DC0\"],");
    std::ofstream(path, std::ios::binary) << text;
  }
  ~EscapedMap() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

void BM_InitializeEscapedMap(benchmark::State& state) {
  if (!shipped_data_present(state))
    return;
  static const EscapedMap map;
  const Dictionary::Files files{kData / "english_words.txt", map.path,
                                kData / "no_personal_words.json"};
  Dictionary dict(tavrin::null_log());
  for (auto _ : state) {
    if (!dict.initialize(files))
      state.SkipWithError("initialize failed");
  }
  state.counters["map_entries"] = static_cast<double>(dict.map_count());
}
BENCHMARK(BM_InitializeEscapedMap)->Unit(benchmark::kMillisecond);

}  // namespace
