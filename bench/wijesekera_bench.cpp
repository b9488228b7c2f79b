// process_key per key, over ordinary typing: consonants with vowel signs,
// held kombuva with its rewrites, conjuncts and joiners, and spaces.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/wijesekera.h"

namespace {

const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = [] {
    // ප්‍රේම, කෝෂය, ශ්‍රී ලංකාව, පුත්තද,
    // නෛ, ක්‍ෂ
    const char* typed =
        "f m ` a u space f l d a I h space Y S ` space , x l d j space "
        "m q ; a ; o space f f k space l \\ I space";
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = typed; *p; ++p) {
      if (*p == ' ') {
        if (!cur.empty())
          out.push_back(cur);
        cur.clear();
      } else {
        cur += *p;
      }
    }
    return out;
  }();
  return k;
}

void BM_ProcessKey(benchmark::State& state) {
  tavrin::engine::Wijesekera engine;
  const auto& k = keys();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.process_key(k[i]));
    if (++i == k.size())
      i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ProcessKey);

void BM_ClearBuffer(benchmark::State& state) {
  tavrin::engine::Wijesekera engine;
  for (auto _ : state) engine.clear_buffer();
}
BENCHMARK(BM_ClearBuffer);

}  // namespace
