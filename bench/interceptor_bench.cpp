// The key handler's own cost: a letter that is only buffered, and a word
// end that replaces a map word, each decided and returned as an action.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "../tests/support/test_dictionary.h"
#include "engine/dictionary.h"
#include "engine/wijesekera.h"
#include "tavrin/input_gate.h"
#include "tavrin/interceptor.h"

namespace {

using namespace tavrin;

// The guards as cheap as the real cached answers are: a counter only.
struct CountingProbe final : GuardProbe {
  long asked = 0;
  bool holds(Guard) override { return ++asked < 0; }
};

// One map word ("mama") and the fillers the list needs.
const engine::Dictionary& small_dictionary() {
  static const auto dict = test::dictionary_of(R"({"mama": ["\u0db8\u0db8"]})", "");
  return *dict;
}

const engine::Dictionary* shipped_dictionary() {
  static engine::Dictionary* dict = [] {
    auto* d = new engine::Dictionary(null_log());
    const std::filesystem::path data = TAVRIN_BENCH_DATA_DIR;
    const auto files = engine::Dictionary::default_files({data, data / "no-user-folder"});
    if (!d->initialize(files)) {
      delete d;
      return static_cast<engine::Dictionary*>(nullptr);
    }
    return d;
  }();
  return dict;
}

// The event as the hook hands it over: its guard answers asked afresh.
const KeyEvent& fresh(KeyEvent& k, CountingProbe& probe) {
  k.guards = GuardAnswers(&probe);
  return k;
}

void BM_Letter(benchmark::State& state) {
  CountingProbe probe;
  engine::Wijesekera wj;
  Interceptor ic(small_dictionary(), wj);
  KeyEvent k = key_down("k", 37);
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ic.on_key(fresh(k, probe)));
    if (++n == 32) {  // keep the word at a typical length
      ic.clear_buffer();
      n = 0;
    }
  }
}
BENCHMARK(BM_Letter);

// Four letters and the space that ends them: one replacement. With the
// shipped data "mama" is a map word once the map holds it, else a transliteration.
void word_end(benchmark::State& state, const engine::Dictionary& dictionary) {
  CountingProbe probe;
  engine::Wijesekera wj;
  Interceptor ic(dictionary, wj);
  KeyEvent m = key_down("m", 50), a = key_down("a", 30), space = key_down("space", 57);
  long replacements = 0;
  for (auto _ : state) {
    ic.on_key(fresh(m, probe));
    ic.on_key(fresh(a, probe));
    ic.on_key(fresh(m, probe));
    ic.on_key(fresh(a, probe));
    const KeyAction action = ic.on_key(fresh(space, probe));
    replacements += action.kind == KeyAction::Kind::replace ? 1 : 0;
    benchmark::DoNotOptimize(action);
  }
  if (replacements != static_cast<long>(state.iterations()))
    state.SkipWithError("no replacement");
}

void BM_MapWordEnd(benchmark::State& state) {
  word_end(state, small_dictionary());
}
BENCHMARK(BM_MapWordEnd);

void BM_WordEndShippedDictionary(benchmark::State& state) {
  const engine::Dictionary* dict = shipped_dictionary();
  if (!dict) {
    state.SkipWithError("shipped data could not be loaded");
    return;
  }
  word_end(state, *dict);
}
BENCHMARK(BM_WordEndShippedDictionary);

// The input gate in front of the handler: a user's key while nothing of
// ours is on its way (asked, delivered, told it was handled), and a key
// held behind an injection and sent again once its echo is through.
void BM_GateIdleKey(benchmark::State& state) {
  InputGate gate([](const RawKey&) { return true; }, [] { return false; }, [] {});
  RawKey k{0x4B, 37, true, false, false, false};
  const auto now = InputGate::Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(gate.on_event(k, Origin::user, "k", now));
    gate.after_delivery(now);
  }
}
BENCHMARK(BM_GateIdleKey);

void BM_GateHoldAndReplay(benchmark::State& state) {
  InputGate gate([](const RawKey&) { return true; }, [] { return false; }, [] {});
  RawKey k{0x4B, 37, true, false, false, false};
  const auto now = InputGate::Clock::now();
  for (auto _ : state) {
    gate.expect(1, now);                        // an injection of one event
    gate.on_event(k, Origin::user, "k", now);   // held
    gate.on_event(k, Origin::own, {}, now);     // its echo
    gate.pump(now);                             // the key goes again
    gate.on_event(k, Origin::replay, {}, now);  // and comes back to be delivered
    gate.after_delivery(now);
  }
}
BENCHMARK(BM_GateHoldAndReplay);

}  // namespace
