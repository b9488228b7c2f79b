// The Wijesekera branch of the key handler with the real layout engine and a
// worker that, like the real one, sends backspaces and text that carry our
// mark: the hook lets them through without the handler seeing them.
#include <gtest/gtest.h>

#include <deque>

#include "../fixtures/interceptor/typing_harness.h"
#include "engine/wijesekera.h"
#include "tavrin/interceptor.h"

namespace tavrin {
namespace {

using testing::Harness;
using testing::shown;

const std::string NA = "\u0db1";
const std::string NE = "\u0db1\u0dd9";   // න + kombuva
const std::string NEE = "\u0db1\u0dda";  // න + kombuva with al-lakuna
const std::string NAL = "\u0db1\u0dca";  // න + al-lakuna
const std::string KA = "\u0d9a";

struct Rig {
  engine::Wijesekera engine;
  std::deque<std::pair<std::string, int>> queue;
  int clears = 0;
  int processed = 0;
  std::unique_ptr<Harness> h;

  explicit Rig(const testing::FakeLexicon& lx) {
    KeyboardServices s;
    attach_wijesekera(s, engine);
    auto process = s.wijesekera_process;
    s.wijesekera_process = [this, process](std::string_view name) {
      ++processed;
      return process(name);
    };
    s.wijesekera_clear = [this] {
      ++clears;
      engine.clear_buffer();
    };
    s.wijesekera_enqueue = [this](std::string text, int bs) {
      queue.emplace_back(std::move(text), bs);
    };
    h = std::make_unique<Harness>(lx.lexicon(), std::move(s));
    h->ic->cycle_input_mode();
    h->ic->cycle_input_mode();  // wijesekera
    clears = 0;
    h->after_key = [this] { drain(); };
  }

  // The injection worker's turn: the backspaces, then the text.
  void drain() {
    while (!queue.empty()) {
      auto [text, bs] = queue.front();
      queue.pop_front();
      for (int i = 0; i < bs; ++i) h->echo("backspace");
      h->app.type(text);
    }
  }
};

TEST(WijesekeraPath, TypedTextWithTheRealEngine) {
  const testing::FakeLexicon lx = testing::standard_lexicon();
  struct Case {
    const char* script;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"fk", NE},
      {"fka", NEE},             // the rewrite erases two characters
      {"fk{backspace}a", NAL},  // a user backspace forgets the engine's state
      {"f{left shift}k", NE},   // Shift alone keeps the placeholder
      {"f{caps lock}k", NE},
      {"f{left}k", "f" + NA},           // a pass-through key forgets the placeholder
      {"f{+ctrl}c{-ctrl}k", "f" + NA},  // so does a shortcut, which types nothing
      {"f{+alt}{tab}{-alt}k", "f" + NA},
      {"f{+windows}d{-windows}k", "f" + NA},
      {"]", ";"},  // typed as text, never seen as a key again
      {"k ", NA + " "},
      // A Sinhala-layout key types its own letter, so the engine may no longer
      // rewrite what stands before the caret.
      {"k{\u0d9a}a", NA + KA + "\u0dca"},
      {"f{\u0d9a}k", "f" + KA + NA},
      {"k{\u0d9a}e", NA + KA + "e"},
  };
  for (const Case& c : cases) {
    Rig rig(lx);
    rig.h->type(c.script);
    EXPECT_EQ(rig.h->app.text, c.expected)
        << "script " << c.script << ": got " << shown(rig.h->app.text) << ", want "
        << shown(c.expected);
    EXPECT_TRUE(rig.h->up_passed) << "script " << c.script;
  }
}

TEST(WijesekeraPath, GuardsPassEveryKeyUnconverted) {
  const testing::FakeLexicon lx = testing::standard_lexicon();
  for (int which = 0; which < 3; ++which) {
    Rig rig(lx);
    rig.h->sensitive = which == 0;
    rig.h->address_bar = which == 1;
    rig.h->disabled = which == 2;
    rig.h->type("fka");
    EXPECT_EQ(rig.h->app.text, "fka") << "guard " << which;
    EXPECT_EQ(rig.processed, 0);
    EXPECT_EQ(rig.clears, 3);
  }
}

TEST(WijesekeraPath, AltGrKeysAreLeftToTheAltGrHook) {
  const testing::FakeLexicon lx = testing::standard_lexicon();
  Rig rig(lx);
  rig.h->type("f");
  rig.h->ic->set_altgr_active(true);
  EXPECT_TRUE(rig.h->press("a"));
  rig.h->ic->set_altgr_active(false);
  rig.h->held.insert("right alt");
  EXPECT_TRUE(rig.h->press("d"));
  rig.h->held.erase("right alt");
  EXPECT_EQ(rig.processed, 1);  // only the f
  EXPECT_EQ(rig.clears, 0);     // the held placeholder survives
  EXPECT_FALSE(rig.h->press("k"));
  EXPECT_EQ(rig.h->app.text, "fa" + NE);  // the k erased one character, as the engine held f
}

// Every backspace that reaches the handler is the user's (ours pass the
// hook before it), also one that another program sent: it clears the engine,
// so a later rewrite cannot erase a character that is no longer the one the
// engine wrote.
TEST(WijesekeraPath, EveryBackspaceTheHandlerSeesClearsTheEngine) {
  const testing::FakeLexicon lx = testing::standard_lexicon();
  Rig rig(lx);
  rig.h->type("f");
  EXPECT_TRUE(rig.h->ic->on_key(KeyEvent{true, "backspace", 14, true}));  // an on-screen keyboard's
  EXPECT_EQ(rig.clears, 1);
  EXPECT_TRUE(rig.h->press("backspace"));
  EXPECT_EQ(rig.clears, 2);
  rig.h->type("k");
  EXPECT_EQ(rig.h->app.text, NA);  // the k starts afresh: it rewrites nothing
}

TEST(WijesekeraPath, LatchAndKeyUpsBypassTheEngine) {
  const testing::FakeLexicon lx = testing::standard_lexicon();
  Rig rig(lx);
  EXPECT_TRUE(rig.h->ic->on_key(key_up("k")));
  EXPECT_EQ(rig.processed, 0);
  EXPECT_TRUE(rig.h->ic->altgr_layer_acts());
  rig.h->ic->set_ui_active(true);
  EXPECT_FALSE(rig.h->ic->altgr_layer_acts());
  rig.h->type("fk");
  EXPECT_EQ(rig.h->app.text, "fk");
  EXPECT_EQ(rig.processed, 0);
  EXPECT_TRUE(rig.queue.empty());
}

TEST(WijesekeraPath, QueueItemCountsTheSuppressedKey) {
  const testing::FakeLexicon lx = testing::standard_lexicon();
  struct Case {
    int count;
    int backspaces;
  };
  for (const Case c : {Case{1, 0}, Case{3, 2}, Case{0, 0}}) {
    std::vector<std::pair<std::string, int>> queued;
    KeyboardServices s;
    s.wijesekera_process = [&](std::string_view) -> std::optional<WijesekeraAnswer> {
      return WijesekeraAnswer{"x", c.count};
    };
    s.wijesekera_enqueue = [&](std::string t, int bs) { queued.emplace_back(t, bs); };
    Interceptor ic(lx.lexicon(), s);
    ic.cycle_input_mode();
    ic.cycle_input_mode();
    EXPECT_FALSE(ic.on_key(key_down("q")));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].second, c.backspaces) << "count " << c.count;
  }
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

TEST(AltGrLayer, DecisionsOfTheSecondHook) {
  const testing::FakeLexicon lx = testing::standard_lexicon();
  int clears = 0;
  KeyboardServices s;
  s.wijesekera_clear = [&] { ++clears; };
  Interceptor ic(lx.lexicon(), s);
  const AltGrEvent ralt_down{0xA5, 56, true, false, true}, ralt_up{0xA5, 56, true, false, false};
  const AltGrEvent a_down{0x41, 30, false, false, true}, a_up{0x41, 30, false, false, false};

  // Outside Wijesekera mode the hook stands aside and keeps no flag.
  EXPECT_FALSE(ic.on_altgr_event(ralt_down).swallow);
  EXPECT_FALSE(ic.altgr_active());
  ic.cycle_input_mode();
  ic.cycle_input_mode();
  clears = 0;

  struct Step {
    AltGrEvent event;
    bool swallow;
    std::string text;
    bool active_after;
  };
  const std::vector<Step> steps = {
      {a_down, false, "", false},                         // plain a: the main hook's
      {{0xA2, 541, true, false, true}, true, "", false},  // AltGr's fake left Ctrl
      {ralt_down, true, "", true},
      {a_down, true, "\u0df3", true},
      {a_up, false, "", true},  // key-ups go on
      {{0x4B, 37, false, false, true}, true, "\u0d9e", true},
      {{0xBE, 52, false, false, true}, true, "\u0d9f", true},
      {{0x51, 16, false, false, true}, true, "", true},  // q: no mapping, typed nowhere
      {{0x08, 14, false, false, true}, true, "", true},  // Backspace
      {{0x41, 30, false, true, true}, false, "", true},  // our own injected events
      {ralt_up, true, "", false},
      {a_down, false, "", false},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const AltGrAnswer answer = ic.on_altgr_event(steps[i].event);
    EXPECT_EQ(answer.swallow, steps[i].swallow) << "step " << i;
    EXPECT_EQ(answer.text, steps[i].text) << "step " << i;
    EXPECT_EQ(ic.altgr_active(), steps[i].active_after) << "step " << i;
  }
  EXPECT_EQ(clears, 3);  // one per mapped character

  ic.set_ui_active(true);  // an open chooser: everything goes on
  EXPECT_FALSE(ic.on_altgr_event(ralt_down).swallow);
  EXPECT_FALSE(ic.altgr_active());
}

}  // namespace
}  // namespace tavrin
