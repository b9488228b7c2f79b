// The hold-and-replay rule over a desktop whose input stream the test
// orders: the user's keys entering the stream before the echo of our own
// input, an echo that never comes, a replay the system refuses, the chooser
// answered by keys typed before it opened, and the Wijesekera worker.
// Typing everything at once must give what typing slowly gives.
#include "tavrin/input_gate.h"

#include <gtest/gtest.h>

#include <random>

#include "../fixtures/interceptor/stream_desktop.h"
#include "../support/fake_document.h"
#include "engine/transliterator.h"
#include "engine/wijesekera.h"

namespace tavrin {
namespace {

using testing::shown;
using testing::StreamDesktop;
using namespace std::chrono_literals;

const std::string MAMA = "\u0db8\u0db8";
const std::string WADA = "\u0dc0\u0dd0\u0da9";
const std::string WADA2 = "\u0dc0\u0daf";

// The transliteration of a word the map does not know.
std::string T(std::string_view word) {
  return engine::transliterate(word);
}

// Every key of the script enters the stream before anything we send has
// arrived; then the system catches up.
std::string typed_at_once(const std::string& script, bool gate = true) {
  StreamDesktop d;
  d.gate_on = gate;
  d.user(script);
  d.run();
  d.settle();
  return d.document;
}

// Each key after everything the one before caused has arrived.
std::string typed_slowly(const std::string& script) {
  StreamDesktop d;
  for (std::size_t i = 0; i < script.size();) {
    std::size_t n = 1;
    if (script[i] == '{')
      n = script.find('}', i) - i + 1;
    d.user(script.substr(i, n));
    d.run();
    d.settle();
    i += n;
  }
  return d.document;
}

TEST(InputGate, KeysTypedBeforeTheEchoArrivesComeAfterIt) {
  StreamDesktop d;
  d.user("mama ");
  d.run();  // the space is swallowed; the replacement is on its way
  d.user("kiri");
  d.run();  // the user is faster than the system
  EXPECT_EQ(d.document, "mama");
  EXPECT_EQ(d.gate->held_count(), 9u);  // the space's key-up, then four letters down and up
  d.settle();
  EXPECT_EQ(d.document, MAMA + " kiri") << shown(d.document);
  EXPECT_EQ(d.ic->word(), "kiri");  // the interpreter saw them as typed, after the word
  EXPECT_EQ(d.gate->held_count(), 0u);
  EXPECT_EQ(d.gate->outstanding(), 0);

  // Without the gate the same race erases the user's letters instead of
  // the word, and the word's last letters stay.
  EXPECT_EQ(typed_at_once("mama kiri", false), "mama" + MAMA + " ");
}

TEST(InputGate, TypingAtOnceGivesWhatTypingSlowlyGives) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mama kiri ", MAMA + " " + T("kiri") + " "},
      {"kiri, mama. kiri ", T("kiri") + ", " + MAMA + ". " + T("kiri") + " "},
      {"\\mama /kiri hello ", "mama " + T("kiri") + " hello "},
      {"mama{backspace}{backspace}ma kiri{enter}", MAMA + " " + T("kiri") + "\n"},
      {"{+left shift}mama{-left shift} mama ", MAMA + " " + MAMA + " "},
      {"wada 2mama ", WADA2 + " " + MAMA + " "},
  };
  for (const auto& [script, expected] : cases) {
    const std::string slow = typed_slowly(script);
    EXPECT_EQ(slow, expected) << script << ": " << shown(slow);
    const std::string fast = typed_at_once(script);
    EXPECT_EQ(fast, slow) << script << ": " << shown(fast) << " vs " << shown(slow);
  }
}

// From the trigger on, the user's keys belong to the chooser, also those
// typed before its window is there: a digit picks, Escape cancels, text
// settles the highlighted spelling and is typed after it, Backspace
// cancels and erases.
TEST(InputGate, ChooserAnsweredByKeysTypedBeforeItOpens) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"wada 2", WADA2 + " "},
      {"wada {escape}kiri ", "wada " + T("kiri") + " "},
      {"wada kiri ", WADA + " " + T("kiri") + " "},
      {"wada {backspace}", "wada"},
      {"wada {right}{right} ", WADA + " "},
      {"wada {right}{enter}", WADA2 + " "},
      {"wada .", WADA + " ."},
      {"wada wada 1", WADA + " " + WADA + " "},  // typed on into a second chooser
  };
  for (const auto& [script, expected] : cases) {
    EXPECT_EQ(typed_slowly(script), expected) << script;
    EXPECT_EQ(typed_at_once(script), expected) << script << ": " << shown(typed_at_once(script));
  }
  StreamDesktop d;
  d.user("wada kiri");
  d.run();
  d.settle();
  EXPECT_EQ(d.lines.front(), "  [wada]  \u2192  " + WADA + "  (typed on)");
  EXPECT_FALSE(d.ic->ui_active());
  EXPECT_EQ(d.gate->held_count(), 0u);
}

// Any interleaving of the user's keys with the arrival of what we send,
// and with the hook taking events one at a time, ends in the text that
// typing slowly gives. Seeded, so a failure names its script and seed.
TEST(InputGate, EveryInterleavingEndsInTheSlowText) {
  const std::vector<std::string> keys = {"m",        "a",       "k",           "i", "r", " ",
                                         " ",        ".",       "{backspace}", "w", "d", "2",
                                         "{escape}", "{right}", "{enter}",     "\\"};
  std::mt19937 rng(20261221);
  for (int trial = 0; trial < 1500; ++trial) {
    std::vector<std::string> script;
    const int n = 4 + static_cast<int>(rng() % 14);
    for (int i = 0; i < n; ++i) script.push_back(keys[rng() % keys.size()]);
    std::string joined;
    for (const auto& k : script) joined += k;
    const std::string slow = typed_slowly(joined);

    StreamDesktop d;
    std::size_t next = 0;
    while (next < script.size() || !d.stream.empty() || !d.in_flight.empty()) {
      switch (rng() % 3) {
        case 0:  // the user presses the next key
          if (next < script.size())
            d.user(script[next++]);
          break;
        case 1:  // what we sent reaches the stream
          d.arrive();
          break;
        default:  // the hook takes one event, then the main loop may tick
          d.step();
          if (rng() % 4 == 0)
            d.tick();
          break;
      }
    }
    d.settle();
    EXPECT_EQ(d.document, slow) << "trial " << trial << ", script " << joined << ": "
                                << shown(d.document) << " vs " << shown(slow);
    EXPECT_FALSE(d.gate->holding()) << joined;
    if (::testing::Test::HasFailure())
      break;
  }
}

TEST(InputGate, AnEchoThatNeverArrivesFreesTheHeldKeysAfterTheLimit) {
  StreamDesktop d;
  d.user("mama ");
  d.run();
  d.user("k");
  d.run();
  d.lose();  // the replacement never reaches the stream
  d.advance(InputGate::ECHO_LIMIT - 1ms);
  EXPECT_EQ(d.gate->held_count(), 3u);
  EXPECT_EQ(d.replays_sent, 0);
  d.advance(2ms);
  EXPECT_EQ(d.replays_sent, 1);
  d.settle();
  EXPECT_EQ(d.document, "mamak");  // our word is lost; the user's key is not
  EXPECT_EQ(d.gate->figures().overdue, 1u);
  EXPECT_FALSE(d.gate->holding());
  // Each echo that does come is progress: the limit counts from the last one.
  StreamDesktop e;
  e.user("mama ");
  e.run();
  e.user("k");
  e.run();
  e.advance(900ms);
  e.stream.push_back(e.in_flight.front());  // one echo after 900 ms ...
  e.in_flight.pop_front();
  e.run();
  e.advance(900ms);  // ... and the rest still in time
  EXPECT_EQ(e.replays_sent, 0);
  e.settle();
  EXPECT_EQ(e.document, MAMA + " k");
  EXPECT_EQ(e.gate->figures().overdue, 0u);
}

TEST(InputGate, AReplayTheSystemRefusesIsTriedAgainThenGivenUp) {
  StreamDesktop d;
  d.user("mama ");
  d.run();
  d.user("ki");
  d.run();
  d.refuse_replays = true;
  d.arrive();
  d.run();  // the echo is through; the first replay (the space's key-up) is refused
  EXPECT_EQ(d.gate->held_count(), 4u);  // it waits aside; the four of "ki" behind it
  d.advance(50ms);
  d.refuse_replays = false;
  d.advance(50ms);
  d.settle();
  EXPECT_EQ(d.document, MAMA + " ki");
  EXPECT_EQ(d.gate->figures().lost, 0u);

  d.user("mama ");
  d.run();
  d.user("k");
  d.run();
  d.refuse_replays = true;
  d.arrive();
  d.run();
  d.advance(InputGate::RESEND_LIMIT);
  d.refuse_replays = false;
  d.settle();
  d.advance(50ms);
  d.settle();
  EXPECT_EQ(d.gate->figures().lost, 1u);  // the space's key-up; the k behind it went on
  EXPECT_EQ(d.document, MAMA + " " + T("kimama") + " k");  // ki and mama were one word
  EXPECT_FALSE(d.gate->holding());
}

TEST(InputGate, AnotherProgramsInputIsTreatedAsTyping) {
  StreamDesktop d;
  auto foreign = [&d](const std::string& name) {
    for (bool down : {true, false}) {
      RawKey k = testing::user_key(name, down);
      k.injected = true;
      d.stream.push_back({k, Origin::user});
    }
  };
  d.user("mama ");
  d.run();
  for (const char* n : {"k", "i", "r", "i", "space"}) foreign(n);
  d.run();
  EXPECT_EQ(d.gate->held_count(), 11u);  // with our space's key-up
  d.settle();
  EXPECT_EQ(d.document, MAMA + " " + T("kiri") + " ");  // held behind our input, then converted
}

TEST(InputGate, ChooserSeesKeyDownsInOrderAndConsumedKeysLeaveNoKeyUp) {
  InputGate gate([](const RawKey&) { return true; }, [] { return true; }, [] {});
  const auto t = InputGate::Clock::now();
  auto feed = [&](const std::string& name, bool down) {
    return gate.on_event(testing::user_key(name, down), Origin::user, name, t);
  };
  EXPECT_EQ(feed("left shift", true), InputGate::Verdict::hold);
  feed("1", true);
  feed("1", false);
  feed("left shift", false);
  feed("2", true);
  auto first = gate.next_for_chooser();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "1");
  EXPECT_TRUE(first->modifiers.shift);  // Shift was down when 1 was pressed
  auto second = gate.next_for_chooser();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, "2");
  EXPECT_FALSE(second->modifiers.shift);
  EXPECT_FALSE(second->repeat);
  EXPECT_FALSE(gate.next_for_chooser());
  gate.consume(second->id);
  EXPECT_EQ(gate.held_count(), 4u);
  EXPECT_EQ(feed("2", false), InputGate::Verdict::hold);  // its key-up is swallowed, not kept
  EXPECT_EQ(gate.held_count(), 4u);
  feed("2", true);
  feed("2", true);  // auto-repeat
  gate.next_for_chooser();
  EXPECT_TRUE(gate.next_for_chooser()->repeat);
  EXPECT_EQ(gate.take_all().size(), 6u);
  EXPECT_EQ(gate.held_count(), 0u);
}

struct WijesekeraDesktop {
  std::unique_ptr<StreamDesktop> d;
  explicit WijesekeraDesktop(bool gate) {
    d = std::make_unique<StreamDesktop>();
    d->gate_on = gate;
    d->ic->cycle_input_mode();
    d->ic->cycle_input_mode();  // wijesekera
  }
};

// The worker types each answer after the key that asked for it; a key the
// user types meanwhile waits for it, so a fast typist gets what a slow one
// gets (a passing space landed before the word's last letters, and a
// rewrite's backspaces then erased the wrong characters).
TEST(InputGate, WijesekeraAnswersKeepTheirPlaceAtFullSpeed) {
  for (const std::string script : {"kohomada mama ", "fka l` fk"}) {
    WijesekeraDesktop slow(true);
    for (char c : script) {
      slow.d->user(std::string(1, c));
      slow.d->run();
      slow.d->settle();
    }
    WijesekeraDesktop fast(true);
    fast.d->user(script);
    fast.d->run();
    fast.d->settle();
    EXPECT_EQ(fast.d->document, slow.d->document)
        << script << ": " << shown(fast.d->document) << " vs " << shown(slow.d->document);
    EXPECT_NE(slow.d->document.find(' '), std::string::npos);
    WijesekeraDesktop ungated(false);
    ungated.d->user(script);
    ungated.d->run();
    ungated.d->settle();
    EXPECT_NE(ungated.d->document, slow.d->document) << script;
  }
}

}  // namespace
}  // namespace tavrin
