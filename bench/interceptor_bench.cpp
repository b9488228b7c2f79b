// The key handler's own cost, with recorders in place of the platform:
// a letter that is only buffered, and a word end that replaces a map word.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/dictionary.h"
#include "tavrin/input_gate.h"
#include "tavrin/interceptor.h"

namespace {

using namespace tavrin;

// Recorders as cheap as the real calls are fast: counters only.
struct Counters {
  long injections = 0, blocks = 0, guards = 0;
};

KeyboardServices recorders(Counters& c) {
  KeyboardServices s;
  s.inject = [&c](const std::string&, const std::string&, const std::string&) { ++c.injections; };
  s.block_input = [&c](bool) { ++c.blocks; };
  s.is_sensitive_window = [&c] { return ++c.guards < 0; };
  s.is_browser_address_bar = [&c] { return ++c.guards < 0; };
  s.is_disabled = [&c] { return ++c.guards < 0; };
  s.key_held = [](std::string_view) { return false; };
  return s;
}

Lexicon small_lexicon() {
  Lexicon lx;
  lx.get_map_entries = [](std::string_view w) {
    return w == "mama" ? std::vector<std::string>{"\u0db8\u0db8"} : std::vector<std::string>{};
  };
  lx.in_english_dict = [](std::string_view) { return false; };
  lx.lookup = [](std::string_view w, std::string_view) {
    return std::vector<std::string>{std::string(w)};
  };
  lx.transliterate = [](std::string_view w) { return std::string(w); };
  return lx;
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

void BM_Letter(benchmark::State& state) {
  Counters c;
  Interceptor ic(small_lexicon(), recorders(c));
  const KeyEvent k = key_down("k", 37);
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ic.on_key(k));
    if (++n == 32) {  // keep the word at a typical length
      ic.clear_buffer();
      n = 0;
    }
  }
}
BENCHMARK(BM_Letter);

// Four letters and the space that ends them: one replacement. With the
// shipped data "mama" is a map word once the map holds it, else a transliteration.
void word_end(benchmark::State& state, Lexicon lexicon) {
  Counters c;
  Interceptor ic(std::move(lexicon), recorders(c));
  const KeyEvent m = key_down("m", 50), a = key_down("a", 30), space = key_down("space", 57);
  for (auto _ : state) {
    ic.on_key(m);
    ic.on_key(a);
    ic.on_key(m);
    ic.on_key(a);
    benchmark::DoNotOptimize(ic.on_key(space));
  }
  if (c.injections != static_cast<long>(state.iterations()))
    state.SkipWithError("no injection");
}

void BM_MapWordEnd(benchmark::State& state) {
  word_end(state, small_lexicon());
}
BENCHMARK(BM_MapWordEnd);

void BM_WordEndShippedDictionary(benchmark::State& state) {
  const engine::Dictionary* dict = shipped_dictionary();
  if (!dict) {
    state.SkipWithError("shipped data could not be loaded");
    return;
  }
  word_end(state, lexicon_from(*dict));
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
