// Both FM conversions over a 1 MB text made of the table's own entries
// (letters with their signs, conjuncts, punctuation) and spaces.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "engine/fm_converter.h"

namespace {

using tavrin::engine::FmConverter;

FmConverter& converter() {
  static FmConverter fm(std::filesystem::path(TAVRIN_BENCH_DATA_DIR) / "fm_abhaya.json",
                        tavrin::null_log());
  return fm;
}

// About `bytes` of Unicode Sinhala: words of two to six table values.
const std::string& unicode_text(std::size_t bytes = 1 << 20) {
  static const std::string text = [bytes] {
    const auto& entries = converter().reverse_table().entries();
    std::mt19937 rng(42);
    std::string s;
    while (s.size() < bytes) {
      const int letters = 2 + static_cast<int>(rng() % 5);
      for (int i = 0; i < letters; ++i)
        s += converter().fm_to_unicode(entries[rng() % entries.size()].value_utf8);
      s += ' ';
    }
    return s;
  }();
  return text;
}

const std::string& legacy_text() {
  static const std::string text = converter().unicode_to_fm(unicode_text());
  return text;
}

void BM_FmToUnicode(benchmark::State& state) {
  const std::string& in = legacy_text();
  for (auto _ : state) benchmark::DoNotOptimize(converter().fm_to_unicode(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["input_bytes"] = static_cast<double>(in.size());
}
BENCHMARK(BM_FmToUnicode)->Unit(benchmark::kMillisecond);

void BM_UnicodeToFm(benchmark::State& state) {
  const std::string& in = unicode_text();
  for (auto _ : state) benchmark::DoNotOptimize(converter().unicode_to_fm(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["input_bytes"] = static_cast<double>(in.size());
}
BENCHMARK(BM_UnicodeToFm)->Unit(benchmark::kMillisecond);

// The legacy text at 1 MB of its own (it is shorter than its Unicode form).
void BM_FmToUnicode1MB(benchmark::State& state) {
  std::string in = legacy_text();
  while (in.size() < (1u << 20)) in += legacy_text();
  in.resize(1u << 20);
  for (auto _ : state) benchmark::DoNotOptimize(converter().fm_to_unicode(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_FmToUnicode1MB)->Unit(benchmark::kMillisecond);

}  // namespace
