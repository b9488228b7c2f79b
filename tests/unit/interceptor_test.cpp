// The keystroke interpreter with the real dictionary: what its decisions
// say (the words settled, the sends of a replacement, the chooser request
// and its latch), the modes and their resets, the guards it asks, its
// failures, and its use from several threads. What the typed text ends up
// as is in the key scripts of tests/fixtures/typing/.
#include "tavrin/interceptor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <variant>

#include "../support/fake_document.h"
#include "../support/test_dictionary.h"
#include "engine/dictionary.h"
#include "engine/wijesekera.h"

// Allocation failures on demand: the n-th allocation this thread makes from
// now on throws std::bad_alloc, so a decision can be made to fail at any
// point of its work. Disarmed (-1) unless a test arms it.
namespace {
thread_local long allocations_until_failure = -1;
}

// Kept out of line: inlined, the compiler would pair each delete's free
// with the new at its call site and take the pair for a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (allocations_until_failure >= 0 && allocations_until_failure-- == 0)
    throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace tavrin {
namespace {

using testing::FakeDocument;
using testing::shown;

const std::string MAMA = "\u0db8\u0db8";
const std::string KIRI = "\u0d9a\u0dd2\u0dbb\u0dd2";
const std::string WADA = "\u0dc0\u0dd0\u0da9";
const std::string WADA2 = "\u0dc0\u0daf";
const std::string KHA = "\u0d9b";
const std::string HELLO = "\u0dc4\u0dd9\u0dbd\u0dca\u0dbd\u0ddc";  // the transliteration of hello
const std::string NA = "\u0db1";                                   // k in the Wijesekera layout
const std::string NE = "\u0db1\u0dd9";                             // f then k

// A word of each kind of map entry, and three English words (test_dictionary.h).
const engine::Dictionary& dictionary() {
  static const std::unique_ptr<engine::Dictionary> loaded = test::standard_dictionary();
  return *loaded;
}

// One interpreter with its Wijesekera engine and the document it types into.
struct Desk {
  engine::Wijesekera wijesekera;
  Interceptor ic{dictionary(), wijesekera};
  FakeDocument doc{ic};
};

std::string words_of(const std::vector<SettledWord>& settled) {
  std::string out;
  for (const SettledWord& w : settled)
    out += (out.empty() ? "" : " ") + w.word + ">" + w.converted + ">" +
           (w.transliterated ? "1" : "0");
  return out;
}

std::string sends_of(const Sends& sends) {
  std::string out;
  for (const Send& s : sends) {
    out += out.empty() ? "" : " | ";
    switch (s.kind) {
      case Send::Kind::erase:
        out += "erase " + std::to_string(s.count);
        break;
      case Send::Kind::text:
        out += "text " + s.text;
        break;
      case Send::Kind::key:
        out += "key " + s.text;
        break;
    }
  }
  return out;
}

// The console's word line for each word a key settled, or none: the words
// kept as typed are reported too, the ones the prefixes and the capitals
// keep are not, and an empty buffer settles nothing.
TEST(InterceptorWords, WhatEachWordEndReports) {
  struct Case {
    const char* script;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"mama ", "mama>" + MAMA + ">1"},
      {"hello ", "hello>hello>0"},
      {"kiri{enter}", "kiri>" + KIRI + ">1"},
      {"kiri{tab}", "kiri>" + KIRI + ">1"},
      {"a:b;", "a>a>0 b>b>0"},
      {"  .", ""},
      {"\\kiri \\ ", ""},
      {"/hello.", "/hello>" + HELLO + ">1"},
      {"/same ", "/same>same>0"},  // the result equals the letters: nothing converted
      {"/ ", ""},
      {"NASA A1 MAMA ", ""},
      {"I ", "I>I>0"},
      {"\"mama ", "\"mama>\"" + MAMA + ">1"},
      {"hello' '' ", "hello'>hello'>0 ''>''>0"},
      {"/'' ", "/''>''>0"},
      {"blank ", "blank>" + KHA + ">1"},
      {"ab{left}kiri ", "kiri>" + KIRI + ">1"},
      {"ki{+ctrl}c{-ctrl}ri ", "ri>\u0dbb\u0dd2>1"},
  };
  for (const Case& c : cases) {
    Desk d;
    d.doc.type(c.script);
    EXPECT_EQ(words_of(d.doc.settled), c.words) << "script " << c.script;
    EXPECT_TRUE(d.doc.up_passed) << "script " << c.script << ": a key-up was swallowed";
    EXPECT_EQ(d.doc.queue().size(), 0u) << "script " << c.script;
    EXPECT_EQ(d.ic.word(), "") << "script " << c.script;
    EXPECT_TRUE(d.doc.notes.empty()) << "script " << c.script;
  }
}

// A replacement is one swallowed key: the typed word erased character by
// character, its replacement typed, the trigger given back as the key it
// was (or as its text, or not at all for Tab). The buffer is empty as the
// action leaves, so a key that arrives while the sends go out starts a new
// word.
TEST(InterceptorWords, AReplacementErasesTypesAndGivesTheTriggerBack) {
  struct Case {
    const char* typed;
    const char* trigger;
    std::string sends;
  };
  const std::vector<Case> cases = {
      {"kiri", "space", "erase 4 | text " + KIRI + " | key space"},
      {"kiri", "enter", "erase 4 | text " + KIRI + " | key enter"},
      {"kiri", "?", "erase 4 | text " + KIRI + " | text ?"},
      {"kiri", "tab", "erase 4 | text " + KIRI},
      {"mama", ",", "erase 4 | text " + MAMA + " | text ,"},
      {"\\kiri", "space", "erase 5 | text kiri | key space"},
      {"/wada", "space", "erase 5 | text " + WADA + " | key space"},
      {"'kiri'", ".", "erase 6 | text '" + KIRI + "' | text ."},
      {"/''", "space", "erase 3 | text '' | key space"},
      // Sinhala layout keys: four characters of three bytes each
      {"{\u0d9a@37}{\u0dd2@23}{\u0dbb@19}{\u0dd2@23}", "space",
       "erase 4 | text " + KIRI + " | key space"},
  };
  for (const Case& c : cases) {
    Desk d;
    d.doc.type(c.typed);
    const KeyAction action = d.doc.press(c.trigger);
    EXPECT_EQ(action.kind, KeyAction::Kind::replace) << c.typed << " + " << c.trigger;
    EXPECT_EQ(sends_of(action.sends), c.sends) << c.typed << " + " << c.trigger;
    EXPECT_EQ(d.ic.word(), "") << c.typed << " + " << c.trigger;
    d.doc.press("z");
    EXPECT_EQ(d.ic.word(), "z") << c.typed << " + " << c.trigger;
  }
}

// Wherever the decision fails (here: the k-th allocation of the word end's
// decision), the key passes as if Tavrin were not there: no sends, so the
// trigger reaches the application once, from the key itself; a note for
// the console; no settled word; the word gone; and no latch left set, which
// would let every later key pass unconverted.
TEST(InterceptorFailures, ADecisionThatFailsPassesTheKeyUntouched) {
  struct Case {
    const char* typed;
    const char* trigger;
    KeyAction::Kind succeeds_as;
  };
  for (const Case c :
       {Case{"kiri", "space", KeyAction::Kind::replace},
        Case{"mama", ".", KeyAction::Kind::replace}, Case{"wada", ",", KeyAction::Kind::chooser}}) {
    int failures = 0;
    for (long k = 0;; ++k) {
      ASSERT_LT(k, 10000) << c.typed << ": the decision never completes";
      Desk d;
      d.doc.type(c.typed);
      const KeyEvent trigger = key_down(c.trigger);
      allocations_until_failure = k;
      const KeyAction action = d.ic.on_key(trigger);
      const bool failed = allocations_until_failure < 0;
      allocations_until_failure = -1;
      if (!failed) {
        EXPECT_EQ(action.kind, c.succeeds_as) << c.typed;
        EXPECT_EQ(action.note, "") << c.typed;
        break;
      }
      ++failures;
      EXPECT_TRUE(action.passes()) << c.typed << ", allocation " << k;
      EXPECT_EQ(sends_of(action.sends), "") << c.typed << ", allocation " << k;
      EXPECT_FALSE(action.chooser.has_value()) << c.typed << ", allocation " << k;
      EXPECT_FALSE(action.settled.has_value()) << c.typed << ", allocation " << k;
      EXPECT_EQ(action.note, "[Interceptor] Warning: key handling failed \u2014 std::bad_alloc")
          << c.typed << ", allocation " << k;
      EXPECT_EQ(d.ic.word(), "") << c.typed << ", allocation " << k;
      EXPECT_FALSE(d.ic.ui_active()) << c.typed << ", allocation " << k;
    }
    EXPECT_GT(failures, 0) << c.typed << ": the decision allocated nothing to fail";
  }
}

// A look at the window that fails answers no, silently: the key is decided
// as in an ordinary window, and each guard is still asked only once.
TEST(InterceptorFailures, AFailingGuardProbeAnswersNo) {
  struct FailingProbe : GuardProbe {
    std::vector<Guard> asked;
    bool holds(Guard guard) override {
      asked.push_back(guard);
      throw std::runtime_error("the window is gone");
    }
  };
  Desk d;
  FailingProbe probe;
  auto event = [&probe](const char* name) {
    KeyEvent e = key_down(name);
    e.guards = GuardAnswers(&probe);
    return e;
  };
  for (const char* letter : {"k", "i", "r", "i"}) EXPECT_TRUE(d.ic.on_key(event(letter)).passes());
  EXPECT_EQ(d.ic.word(), "kiri");
  probe.asked.clear();
  const KeyAction action = d.ic.on_key(event("space"));
  EXPECT_EQ(sends_of(action.sends), "erase 4 | text " + KIRI + " | key space");
  EXPECT_EQ(action.note, "");
  EXPECT_EQ(probe.asked,
            (std::vector<Guard>{Guard::elevated_foreground, Guard::sensitive_window,
                                Guard::address_bar, Guard::disabled_app, Guard::password_field}));
}

// The guards that send messages to other programs (the title, the
// program's switch) are asked only when a word ends, and only as far as
// the first that holds; a letter asks only the cheap ones.
TEST(InterceptorGuards, AskedInOrderAndOnlyAtWordEnd) {
  using G = Guard;
  const std::vector<Guard> per_letter = {G::elevated_foreground, G::address_bar, G::password_field};
  struct Case {
    std::set<Guard> holding;
    std::vector<Guard> asked_at_word_end;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{},
       {G::elevated_foreground, G::sensitive_window, G::address_bar, G::disabled_app,
        G::password_field},
       KIRI + " "},
      {{G::sensitive_window}, {G::elevated_foreground, G::sensitive_window}, "kiri "},
      {{G::disabled_app},
       {G::elevated_foreground, G::sensitive_window, G::address_bar, G::disabled_app},
       "kiri "},
  };
  for (const Case& c : cases) {
    Desk d;
    d.doc.guarded = c.holding;
    d.doc.type("kiri");
    std::vector<Guard> letters;
    for (int i = 0; i < 4; ++i) letters.insert(letters.end(), per_letter.begin(), per_letter.end());
    EXPECT_EQ(d.doc.asked, letters);  // once per key-down, never for a key-up
    d.doc.asked.clear();
    d.doc.type(" ");
    EXPECT_EQ(d.doc.asked, c.asked_at_word_end);
    EXPECT_EQ(d.doc.text(), c.text) << shown(d.doc.text());
    EXPECT_EQ(d.doc.settled.empty(), !c.holding.empty());
    // A word end with nothing before it asks only about the window's rights.
    d.doc.asked.clear();
    d.doc.type(" ");
    EXPECT_EQ(d.doc.asked, std::vector<Guard>{G::elevated_foreground});
  }
  // In a browser's address bar every letter empties the buffer.
  Desk d;
  d.doc.guarded = {G::address_bar};
  d.doc.type("kiri");
  EXPECT_EQ(d.ic.word(), "");
  d.doc.type(" ");
  EXPECT_EQ(d.doc.text(), "kiri ");
  EXPECT_TRUE(d.doc.settled.empty());
}

TEST(InterceptorChooser, TwoEntriesQueueOneRequestAndLatch) {
  Desk d;
  d.doc.type("Wada");
  const KeyAction action = d.doc.press(",");
  EXPECT_EQ(action.kind, KeyAction::Kind::chooser);
  EXPECT_TRUE(action.sends.empty());  // nothing is sent until the chooser settles
  EXPECT_FALSE(action.settled.has_value());
  EXPECT_TRUE(d.ic.ui_active());
  ASSERT_EQ(d.doc.queue().size(), 1u);
  const auto item = d.doc.queue().try_pop();
  ASSERT_TRUE(item.has_value());
  const auto* req = std::get_if<ChooserRequest>(&*item);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->word, "Wada");
  EXPECT_EQ(req->map_entries, (std::vector<std::string>{WADA, WADA2}));
  EXPECT_EQ(req->trigger_char, ",");
  EXPECT_EQ(d.doc.text(), "Wada");  // the comma waits for the chooser

  // While latched every key passes untouched, in every mode, and nothing is
  // buffered; the hot keys still act.
  d.doc.type("mama wada{tab}");
  d.doc.press("f8");
  d.doc.press("f8");
  EXPECT_EQ(d.ic.modes().input, InputMode::wijesekera);
  EXPECT_FALSE(d.ic.altgr_layer_acts());
  d.doc.type("fk");
  EXPECT_EQ(d.doc.text(), "Wadamama wada\tfk") << shown(d.doc.text());
  EXPECT_EQ(d.ic.word(), "");
  EXPECT_EQ(d.doc.queue().size(), 0u);
  EXPECT_TRUE(d.doc.settled.empty());
  EXPECT_TRUE(d.doc.up_passed);

  d.ic.set_ui_active(false);
  EXPECT_TRUE(d.ic.altgr_layer_acts());
  d.doc.press("f8");
  d.doc.press("f8");  // hybrid again
  d.doc.type("mama ");
  EXPECT_EQ(words_of(d.doc.settled), "mama>" + MAMA + ">1");
}

TEST(InterceptorModes, CycleOrderCommandsAndResets) {
  Desk d;
  EXPECT_EQ(d.ic.modes().input, InputMode::hybrid);
  EXPECT_EQ(d.ic.modes().priority, PriorityMode::sinhala_first);
  EXPECT_FALSE(d.ic.modes().fm_converter);

  // F8 walks the four modes; the key passes and says so.
  const std::vector<std::pair<InputMode, bool>> cycle = {{InputMode::singlish_always, true},
                                                         {InputMode::wijesekera, true},
                                                         {InputMode::paused, false},
                                                         {InputMode::hybrid, true}};
  for (const auto& [mode, enabled] : cycle) {
    d.doc.type("ki");
    const KeyAction action = d.doc.press("f8");
    EXPECT_TRUE(action.passes());
    EXPECT_EQ(action.command, Command::mode_changed);
    EXPECT_EQ(d.ic.modes().input, mode);
    EXPECT_EQ(d.ic.modes().enabled(), enabled) << to_string(mode);
    EXPECT_EQ(d.ic.word(), "") << to_string(mode);  // a mode change empties the buffer
  }

  // F9 flips the priority and ends the word; the tray's flip leaves it.
  d.doc.type("ki");
  EXPECT_EQ(d.doc.press("f9").command, Command::priority_changed);
  EXPECT_EQ(d.ic.modes().priority, PriorityMode::english_first);
  EXPECT_EQ(d.ic.word(), "");
  d.doc.type("ki");
  d.ic.toggle_mode();
  EXPECT_EQ(d.ic.modes().priority, PriorityMode::sinhala_first);
  EXPECT_EQ(d.ic.word(), "ki");

  // The priority changes while paused, and stays across the cycle.
  d.ic.toggle_enabled();
  d.ic.toggle_mode();
  EXPECT_EQ(d.ic.modes().input, InputMode::paused);
  d.ic.toggle_enabled();
  EXPECT_EQ(d.ic.modes().input, InputMode::hybrid);
  EXPECT_EQ(d.ic.modes().priority, PriorityMode::english_first);
  EXPECT_EQ(d.doc.commands, (std::vector<Command>{Command::mode_changed, Command::mode_changed,
                                                  Command::mode_changed, Command::mode_changed,
                                                  Command::priority_changed}));
}

// Every mode change, and F9, forgets the Wijesekera placeholder: the next
// key types afresh instead of rewriting a character that is no longer the
// engine's.
TEST(InterceptorModes, ChangesForgetTheWijesekeraPlaceholder) {
  struct Case {
    const char* what;
    std::function<void(Desk&)> change;
  };
  const std::vector<Case> cases = {
      {"the F8 cycle", [](Desk& d) { d.doc.type("{f8}{f8}{f8}{f8}"); }},
      {"the tray's cycle",
       [](Desk& d) {
         for (int i = 0; i < 4; ++i) d.ic.cycle_input_mode();
       }},
      {"the on/off switch",
       [](Desk& d) {
         d.ic.toggle_enabled();
         d.ic.toggle_enabled();
       }},
      {"F9", [](Desk& d) { d.doc.press("f9"); }},
  };
  for (const Case& c : cases) {
    Desk d;
    d.doc.type("{f8}{f8}f");
    EXPECT_EQ(sends_of(d.doc.press("k").sends), "erase 1 | text " + NE) << "without a change";
    d.doc.type("f");
    c.change(d);
    ASSERT_EQ(d.ic.modes().input, InputMode::wijesekera) << c.what;
    EXPECT_EQ(sends_of(d.doc.press("k").sends), "text " + NA) << c.what;
  }
}

// The settings switch is a real on/off that remembers what it paused.
TEST(InterceptorModes, EnabledSwitchPausesAndResumes) {
  struct Case {
    int cycles_before;               // F8 presses from hybrid before the switch is used
    std::vector<std::string> steps;  // "S" = switch, "F" = F8; modes after each step
    std::vector<InputMode> modes;
  };
  const std::vector<Case> cases = {
      {0, {"S", "S"}, {InputMode::paused, InputMode::hybrid}},
      {1, {"S", "S"}, {InputMode::paused, InputMode::singlish_always}},
      {2, {"S", "S", "S"}, {InputMode::paused, InputMode::wijesekera, InputMode::paused}},
      // paused by F8: the switch resumes hybrid
      {3, {"S"}, {InputMode::hybrid}},
      // paused by the switch, then F8 moves on: the memory is gone
      {1,
       {"S", "F", "F", "F", "F", "S"},
       {InputMode::paused, InputMode::hybrid, InputMode::singlish_always, InputMode::wijesekera,
        InputMode::paused, InputMode::hybrid}},
  };
  for (const Case& c : cases) {
    Desk d;
    for (int i = 0; i < c.cycles_before; ++i) d.doc.press("f8");
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      if (c.steps[i] == "S")
        d.ic.toggle_enabled();
      else
        d.doc.press("f8");
      EXPECT_EQ(d.ic.modes().input, c.modes[i]) << "case " << c.cycles_before << " step " << i;
      EXPECT_EQ(d.ic.modes().enabled(), c.modes[i] != InputMode::paused);
    }
  }
}

TEST(InterceptorModes, FmSwitchAndStopReset) {
  Desk d;
  // Win+Shift+F9 converts the selection only with the FM switch on, and
  // never flips the priority.
  d.doc.type("{+windows}{+shift}");
  EXPECT_EQ(d.doc.press("f9").command, Command::none);
  EXPECT_TRUE(d.ic.toggle_fm_converter());
  EXPECT_TRUE(d.ic.modes().fm_converter);
  EXPECT_EQ(d.doc.press("f9").command, Command::convert_selection);
  d.doc.type("{-shift}{-windows}");
  EXPECT_EQ(d.ic.modes().priority, PriorityMode::sinhala_first);
  EXPECT_FALSE(d.ic.toggle_fm_converter());
  EXPECT_FALSE(d.ic.modes().fm_converter);

  d.doc.type("ki");
  d.ic.set_ui_active(true);
  d.ic.reset_for_stop();
  EXPECT_FALSE(d.ic.ui_active());
  EXPECT_EQ(d.ic.word(), "");
}

// Keys arrive on the hook's thread, which also carries out the mode
// changes the tray and the settings post to it, while the main loop clears
// the chooser latch, the AltGr hook decides its own events and other
// threads read the published modes. Run under ThreadSanitizer to see data
// races.
TEST(InterceptorConcurrency, KeysWhileOtherThreadsReadAndClear) {
  Desk d;
  Interceptor& ic = d.ic;
  std::atomic<bool> done{false};
  int replaced = 0, choosers = 0, wijesekera = 0;
  ModeState last_set;

  std::thread typist([&] {
    const std::vector<std::string> keys = {"k", "i",   "r",    "i",         "space",     "w",
                                           "a", "d",   "a",    ".",         "backspace", "m",
                                           "a", "tab", "left", "backspace", "f",         "k"};
    for (int round = 0; round < 20000; ++round) {
      for (const std::string& k : keys) {
        const KeyAction action = ic.on_key(key_down(k));
        replaced += action.kind == KeyAction::Kind::replace;
        choosers += action.kind == KeyAction::Kind::chooser;
        wijesekera += action.kind == KeyAction::Kind::wijesekera;
        ic.on_key(key_up(k));
        // The user types on once the chooser has been settled.
        while (action.kind == KeyAction::Kind::chooser && ic.ui_active()) std::this_thread::yield();
      }
      // What the tray and the settings posted since the last key.
      switch (round % 6) {
        case 0:
          ic.cycle_input_mode();
          break;
        case 1:
          ic.toggle_mode();
          break;
        case 2:
          ic.toggle_enabled();
          break;
        case 3:
          ic.toggle_fm_converter();
          break;
        case 4:
          ic.on_key(key_down("f9"));
          break;
        case 5:
          ic.toggle_enabled();
          break;
      }
      last_set = ic.modes();
    }
    done = true;
  });
  std::thread main_loop([&] {
    while (!done) {
      if (ic.ui_active())
        ic.set_ui_active(false);
      (void)ic.altgr_layer_acts();
    }
  });
  std::thread altgr_hook([&] {
    const AltGrEvent ralt_down{0xA5, 56, true, false, true, {}},
        ralt_up{0xA5, 56, true, false, false, {}};
    const AltGrEvent a_down{0x41, 30, false, false, true, {}};
    while (!done) {
      ic.on_altgr_event(ralt_down);
      ic.on_altgr_event(a_down);
      ic.on_altgr_event(ralt_up);
      (void)ic.altgr_active();
    }
  });
  std::atomic<int> bad_states{0};
  std::thread reader([&] {
    while (!done) {
      const ModeState s = ic.modes();
      if (static_cast<int>(s.input) > 3 || static_cast<int>(s.priority) > 1)
        ++bad_states;
    }
  });
  typist.join();
  main_loop.join();
  altgr_hook.join();
  reader.join();

  for (char c : ic.word()) EXPECT_TRUE(c > ' ' && c < 0x7F);
  EXPECT_EQ(bad_states.load(), 0);
  const ModeState now = ic.modes();
  EXPECT_EQ(now.input, last_set.input);
  EXPECT_EQ(now.priority, last_set.priority);
  EXPECT_EQ(now.fm_converter, last_set.fm_converter);
  // The first round is typed in hybrid mode; later rounds meet every mode.
  EXPECT_GT(replaced, 0);
  EXPECT_GT(choosers, 0);
  EXPECT_GT(wijesekera, 0);
}

}  // namespace
}  // namespace tavrin
