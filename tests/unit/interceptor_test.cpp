// The keystroke interpreter in the word modes, replayed key by key against a
// fake application: what the user ends up seeing, what the callbacks hear,
// and in which order the world is touched.
#include "tavrin/interceptor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../fixtures/interceptor/typing_harness.h"

namespace tavrin {
namespace {

using testing::FakeLexicon;
using testing::Harness;
using testing::shown;

const std::string MAMA = "\u0db8\u0db8";
const std::string WADA = "\u0dc0\u0dd0\u0da9";
const std::string ADA = "\u0d85\u0daf";
const std::string KHA = "\u0d9b";

struct TypingCase {
  const char* script;
  std::string expected_text;
  std::vector<std::string> expected_words;  // new-word callbacks
};

void replay(const FakeLexicon& lx, const std::vector<TypingCase>& cases,
            const std::function<void(Harness&)>& setup = {}) {
  for (const TypingCase& c : cases) {
    Harness h(lx.lexicon());
    if (setup)
      setup(h);
    h.type(c.script);
    EXPECT_EQ(h.app.text, c.expected_text) << "script " << c.script << ": got " << shown(h.app.text)
                                           << ", want " << shown(c.expected_text);
    EXPECT_EQ(h.words, c.expected_words) << "script " << c.script;
    EXPECT_TRUE(h.up_passed) << "script " << c.script << ": a key-up was swallowed";
    EXPECT_EQ(h.ic->get_ui_queue().size(), 0u) << "script " << c.script;
  }
}

TEST(InterceptorHybrid, WordsEndedByTriggers) {
  const FakeLexicon lx = testing::standard_lexicon();
  replay(lx, {
                 {"mama ", MAMA + " ", {"mama>" + MAMA + ">1"}},
                 {"hello ", "hello ", {"hello>hello>0"}},
                 {"kiri ", "<kiri> ", {"kiri><kiri>>1"}},
                 {"kiri{enter}", "<kiri>\n", {"kiri><kiri>>1"}},
                 {"kiri?", "<kiri>?", {"kiri><kiri>>1"}},
                 {"kiri!hello.", "<kiri>!hello.", {"kiri><kiri>>1", "hello>hello>0"}},
                 {"a:b;", "a:b;", {"a>a>0", "b>b>0"}},  // one letter counts as English
                 {"  .", "  .", {}},                    // triggers on an empty buffer
                 {"Kiri ", "<Kiri> ", {"Kiri><Kiri>>1"}},
             });
}

TEST(InterceptorHybrid, PrefixesAndCapitals) {
  const FakeLexicon lx = testing::standard_lexicon();
  replay(lx, {
                 // the letters replace the whole typed word; no callback
                 {"\\kiri ", "kiri ", {}},
                 {"\\hello.", "hello.", {}},
                 {"\\ ", "\\ ", {}},
                 // forced Sinhala: first map entry, never the chooser, no English test
                 {"/hello.", "<hello>.", {"/hello><hello>>1"}},
                 {"/wada ", WADA + " ", {"/wada>" + WADA + ">1"}},
                 {"/mama{enter}", MAMA + "\n", {"/mama>" + MAMA + ">1"}},
                 {"/same ", "same ", {"/same>same>0"}},  // result equals the letters
                 {"/ ", "/ ", {}},
                 {"NASA ", "NASA ", {}},
                 {"A1 ", "A1 ", {}},
                 {"I ", "I ", {"I>I>0"}},  // a single capital goes on to the lookup
                 {"MAMA ", "MAMA ", {}},
             });
}

TEST(InterceptorHybrid, TabBackspaceAndKeysWithoutCharacter) {
  const FakeLexicon lx = testing::standard_lexicon();
  replay(lx, {
                 {"{tab}", "\t", {}},
                 {"kiri{tab}", "<kiri>", {"kiri><kiri>>1"}},  // converted in place, no tab
                 {"hello{tab}", "hello\t", {"hello>hello>0"}},
                 {"kirx{backspace}i ", "<kiri> ", {"kiri><kiri>>1"}},
                 {"{backspace}{backspace}kiri ", "<kiri> ", {"kiri><kiri>>1"}},
                 // navigation, Escape, Delete, a function key: only what follows converts
                 {"ab{left}kiri ", "ab<kiri> ", {"kiri><kiri>>1"}},
                 {"ab{escape}kiri ", "ab<kiri> ", {"kiri><kiri>>1"}},
                 {"ab{delete}kiri ", "ab<kiri> ", {"kiri><kiri>>1"}},
                 {"ab{f5}kiri ", "ab<kiri> ", {"kiri><kiri>>1"}},
                 {"ab{left windows}kiri ", "ab<kiri> ", {"kiri><kiri>>1"}},
                 {"ab{}kiri ", "ab<kiri> ", {"kiri><kiri>>1"}},  // a key without a name
                 // modifiers alone leave the buffer
                 {"ki{left shift}ri ", "<kiri> ", {"kiri><kiri>>1"}},
                 {"ki{caps lock}{right alt}ri ", "<kiri> ", {"kiri><kiri>>1"}},
             });
}

TEST(InterceptorHybrid, ChordsAndLayouts) {
  const FakeLexicon lx = testing::standard_lexicon();
  replay(lx,
         {
             // a letter with Ctrl, Alt or Windows held empties the buffer
             {"ki{+ctrl}c{-ctrl}ri ", "ki<ri> ", {"ri><ri>>1"}},
             {"ki{+alt}x{-alt}ri ", "ki<ri> ", {"ri><ri>>1"}},
             {"ki{+windows}d{-windows}ri ", "ki<ri> ", {"ri><ri>>1"}},
             // a punctuation trigger with Ctrl held still ends the word
             {"kiri{+ctrl}.{-ctrl}", "<kiri>.", {"kiri><kiri>>1"}},
             {"kiri{+ctrl}{space}{-ctrl}", "<kiri> ", {"kiri><kiri>>1"}},
             // a non-Latin layout: letter keys fill the buffer by scan code
             {"{\u0d9a@37}{\u0dd2@23}{\u0dbb@19}{\u0dd2@23} ", "<kiri> ", {"kiri><kiri>>1"}},
             {"{\u0db8@50}{\u0d85@30}{\u0db8@50}{\u0d85@30} ", MAMA + " ", {"mama>" + MAMA + ">1"}},
             // a key of that layout outside the table empties the buffer
             {"{\u0d9a@37}{\u0d9e@40}{\u0dd2@23} ", "\u0d9a\u0d9e\u0dd2 ", {"i>i>0"}},
             // digits keep their own name under any layout
             {"a1 ", "<a1> ", {"a1><a1>>1"}},
         });
}

TEST(InterceptorHybrid, PriorityDecidesAmbiguousWords) {
  const FakeLexicon lx = testing::standard_lexicon();
  replay(lx, {{"ada ", ADA + " ", {"ada>" + ADA + ">1"}}});
  replay(lx, {{"ada ", "ada ", {"ada>ada>0"}}, {"hello ", "hello ", {"hello>hello>0"}}},
         [](Harness& h) { h.ic->toggle_mode(); });
  // english_first never stops a word without map entries from converting
  replay(lx, {{"kiri ", "<kiri> ", {"kiri><kiri>>1"}}}, [](Harness& h) { h.ic->toggle_mode(); });
}

// What the trimming takes off a word's ends stays in the text.
TEST(InterceptorHybrid, QuotesAroundWordsSurvive) {
  const FakeLexicon lx = testing::standard_lexicon();
  replay(lx, {
                 {"\"mama ", "\"" + MAMA + " ", {"\"mama>\"" + MAMA + ">1"}},
                 {"'kiri' ", "'<kiri>' ", {"'kiri'>'<kiri>'>1"}},
                 {"hello' ", "hello' ", {"hello'>hello'>0"}},  // nothing injected
                 {"\"hello\" ", "\"hello\" ", {"\"hello\">\"hello\">0"}},
                 {"'' ", "'' ", {"''>''>0"}},
                 {"/'mama' ", "'" + MAMA + "' ", {"/'mama'>'" + MAMA + "'>1"}},
                 {"/'kiri{tab}", "'<kiri>", {"/'kiri>'<kiri>>1"}},
                 {"/'' ", "'' ", {"/''>''>0"}},  // nothing but quotes: only the slash goes
             });
}

TEST(InterceptorHybrid, EmptyMapEntriesAreNeverInjected) {
  const FakeLexicon lx = testing::standard_lexicon();
  replay(lx, {
                 {"blank ", KHA + " ", {"blank>" + KHA + ">1"}},
                 {"allblank ", "<allblank> ", {"allblank><allblank>>1"}},
                 {"/allblank ", "<allblank> ", {"/allblank><allblank>>1"}},
             });
}

TEST(InterceptorSinglishAlways, EveryWordConverts) {
  const FakeLexicon lx = testing::standard_lexicon();
  replay(lx,
         {
             {"hello ", "<hello> ", {"hello><hello>>1"}},
             {"ada ", ADA + " ", {"ada>" + ADA + ">1"}},   // priority is not read here
             {"/kiri ", "</kiri> ", {"/kiri></kiri>>1"}},  // the slash is part of the word
             {"\\kiri ", "kiri ", {}},
             {"NASA ", "NASA ", {}},
             {"kiri{tab}", "<kiri>", {"kiri><kiri>>1"}},
         },
         [](Harness& h) {
           h.ic->cycle_input_mode();
           h.ic->toggle_mode();  // english_first
         });
}

TEST(InterceptorHybrid, PausedPassesEverything) {
  const FakeLexicon lx = testing::standard_lexicon();
  replay(lx, {{"mama kiri{tab}", "mama kiri\t", {}}}, [](Harness& h) { h.ic->toggle_enabled(); });
}

// The four steps of a direct replacement, and what an echo during the
// injection leaves behind.
TEST(InterceptorBracket, BlockInjectClearUnblockInOrder) {
  const FakeLexicon lx = testing::standard_lexicon();
  Harness h(lx.lexicon());
  h.on_inject = [&h] { h.ic->on_key(key_down("z")); };  // a stray key during the injection
  h.type("kiri ");
  ASSERT_EQ(h.calls.size(), 3u);
  EXPECT_EQ(h.calls[0], "block");
  EXPECT_EQ(h.calls[1], "inject kiri|<kiri>|space buffer=");
  EXPECT_EQ(h.calls[2], "unblock buffer=");  // cleared before the unblock
  EXPECT_EQ(h.ic->get_word(), "");
}

TEST(InterceptorBracket, FailedInjectionStillUnblocksAndPassesTheKey) {
  const FakeLexicon lx = testing::standard_lexicon();
  Harness h(lx.lexicon());
  h.on_inject = [] { throw std::runtime_error("send failed"); };
  h.type("kir");
  EXPECT_TRUE(h.press("space"));  // our failure never eats the user's key
  EXPECT_EQ(h.calls.back(), "unblock buffer=");
  ASSERT_EQ(h.lines.size(), 1u);
  EXPECT_EQ(h.lines[0], "[Interceptor] Warning: key handling failed — send failed");
  EXPECT_TRUE(h.words.empty());
}

TEST(InterceptorBracket, FailingCallbackDoesNotSendTheTriggerTwice) {
  const FakeLexicon lx = testing::standard_lexicon();
  Harness h(lx.lexicon());
  h.ic->set_callbacks(
      [](const std::string&, const std::string&, bool) { throw std::runtime_error("console"); },
      {});
  h.type("mama");
  EXPECT_FALSE(h.press("space"));
  EXPECT_EQ(h.app.text, MAMA + " ") << shown(h.app.text);
  EXPECT_EQ(h.lines,
            std::vector<std::string>{"[Interceptor] Warning: new-word callback failed — console"});
}

TEST(InterceptorGuards, AskedInOrderAtWordEndOnly) {
  const FakeLexicon lx = testing::standard_lexicon();
  struct Case {
    bool sensitive, address_bar, disabled;
    std::vector<std::string> asked_at_word_end;
  };
  const std::vector<Case> cases = {
      {true, false, false, {"guard sensitive"}},
      {false, false, true, {"guard sensitive", "guard address_bar", "guard disabled"}},
  };
  for (const Case& c : cases) {
    Harness h(lx.lexicon());
    h.sensitive = c.sensitive;
    h.disabled = c.disabled;
    h.record_guards = true;
    h.type("kiri");
    // Each letter reads only the cached address-bar flag.
    EXPECT_EQ(h.calls, std::vector<std::string>(4, "guard address_bar"));
    h.calls.clear();
    h.type(" ");
    EXPECT_EQ(h.calls, c.asked_at_word_end);
    EXPECT_EQ(h.app.text, "kiri ");
    EXPECT_TRUE(h.words.empty());
  }
  Harness h(lx.lexicon());
  h.address_bar = true;
  h.type("kiri ");  // every letter empties the buffer while the address bar has focus
  EXPECT_EQ(h.app.text, "kiri ");
  EXPECT_TRUE(h.words.empty());
}

TEST(InterceptorChooser, TwoEntriesQueueOneRequestAndLatch) {
  const FakeLexicon lx = testing::standard_lexicon();
  Harness h(lx.lexicon());
  h.type("Wada");
  EXPECT_FALSE(h.press(","));  // swallowed
  EXPECT_TRUE(h.ic->ui_active());
  auto item = h.ic->get_ui_queue().try_pop();
  ASSERT_TRUE(item.has_value());
  const auto& req = std::get<ChooserRequest>(*item);
  EXPECT_EQ(req.word, "Wada");
  EXPECT_EQ(req.map_entries, (std::vector<std::string>{WADA, "\u0dc0\u0daf"}));
  EXPECT_EQ(req.trigger_char, ",");
  EXPECT_TRUE(h.words.empty());
  EXPECT_TRUE(h.calls.empty());  // nothing injected, nothing blocked

  // While latched every key passes untouched, in every mode, and nothing is buffered.
  h.type("mama wada{tab}");
  h.ic->cycle_input_mode();
  h.ic->cycle_input_mode();  // wijesekera
  h.type("k");
  EXPECT_EQ(h.app.text, "Wadamama wada\tk");
  EXPECT_EQ(h.ic->get_word(), "");
  EXPECT_EQ(h.ic->get_ui_queue().size(), 0u);
  EXPECT_TRUE(h.up_passed);

  h.ic->set_ui_active(false);
  h.ic->cycle_input_mode();
  h.ic->cycle_input_mode();  // hybrid again
  h.type("mama ");
  EXPECT_EQ(h.words, std::vector<std::string>{"mama>" + MAMA + ">1"});
}

TEST(InterceptorModes, CycleOrderStatusAndResets) {
  const FakeLexicon lx = testing::standard_lexicon();
  Harness h(lx.lexicon());
  EXPECT_EQ(h.ic->get_input_mode(), InputMode::hybrid);
  EXPECT_EQ(h.ic->get_status().priority_mode, "sinhala_first");
  h.type("ki");
  h.ic->cycle_input_mode();
  EXPECT_EQ(h.ic->get_word(), "");  // a mode change empties the buffer
  h.ic->cycle_input_mode();
  EXPECT_TRUE(h.ic->get_status().enabled);  // wijesekera counts as enabled
  h.ic->cycle_input_mode();
  h.ic->toggle_mode();  // while paused
  h.ic->cycle_input_mode();
  EXPECT_EQ(h.statuses,
            (std::vector<std::string>{"1 sinhala_first singlish_always",
                                      "1 sinhala_first wijesekera", "0 sinhala_first paused",
                                      "0 english_first paused", "1 english_first hybrid"}));
  EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "wj_clear"), 4);

  h.type("ki");
  h.ic->toggle_mode();  // leaves the buffer alone
  EXPECT_EQ(h.ic->get_word(), "ki");
}

// The settings switch is a real on/off that remembers what it paused.
TEST(InterceptorModes, EnabledSwitchPausesAndResumes) {
  const FakeLexicon lx = testing::standard_lexicon();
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
    Harness h(lx.lexicon());
    for (int i = 0; i < c.cycles_before; ++i) h.ic->cycle_input_mode();
    h.statuses.clear();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      if (c.steps[i] == "S")
        h.ic->toggle_enabled();
      else
        h.ic->cycle_input_mode();
      EXPECT_EQ(h.ic->get_input_mode(), c.modes[i]) << "case " << c.cycles_before << " step " << i;
    }
    ASSERT_EQ(h.statuses.size(), c.steps.size());
    EXPECT_EQ(h.statuses.back()[0] == '1', c.modes.back() != InputMode::paused);
  }
}

TEST(InterceptorModes, FmSwitchAndStopReset) {
  const FakeLexicon lx = testing::standard_lexicon();
  Harness h(lx.lexicon());
  EXPECT_FALSE(h.ic->get_fm_status());
  h.ic->toggle_fm_converter();
  h.ic->toggle_fm_converter();
  EXPECT_EQ(h.lines, (std::vector<std::string>{"[Interceptor] FM Converter: ON",
                                               "[Interceptor] FM Converter: OFF"}));
  h.type("ki");
  h.ic->set_ui_active(true);
  h.ic->reset_for_stop();
  EXPECT_FALSE(h.ic->ui_active());
  EXPECT_EQ(h.ic->get_word(), "");
  h.ic->put_stop_marker();
  auto marker = h.ic->get_ui_queue().try_pop();
  ASSERT_TRUE(marker.has_value());
  EXPECT_TRUE(std::holds_alternative<StopMarker>(*marker));
}

// Keys arrive on one thread while other threads change modes, reset for a
// stop and settle requests. Run under ThreadSanitizer to see data races.
TEST(InterceptorConcurrency, KeysWhileModesChangeElsewhere) {
  const FakeLexicon lx = testing::standard_lexicon();
  std::atomic<int> injections{0};
  std::atomic<bool> done{false};
  KeyboardServices s;
  s.inject = [&](const std::string&, const std::string&, const std::string&) { ++injections; };
  s.block_input = [](bool) {};
  s.key_held = [](std::string_view) { return false; };
  s.is_browser_address_bar = [] { return false; };
  s.wijesekera_process = [](std::string_view) -> std::optional<WijesekeraAnswer> {
    return WijesekeraAnswer{"x", 2};
  };
  s.wijesekera_enqueue = [](std::string, int) {};
  Interceptor ic(lx.lexicon(), s);
  std::atomic<int> statuses{0};
  ic.set_callbacks([](const std::string&, const std::string&, bool) {},
                   [&](bool, std::string_view, std::string_view) { ++statuses; });

  std::thread typist([&] {
    const std::vector<std::string> keys = {"k", "i",   "r",    "i",        "space",     "w",
                                           "a", "d",   "a",    ".",        "backspace", "m",
                                           "a", "tab", "left", "backspace"};
    for (int round = 0; round < 20000; ++round)
      for (const auto& k : keys) {
        ic.on_key(key_down(k, 30));
        ic.on_key(key_up(k, 30));
      }
    done = true;
  });
  std::thread tray([&] {
    while (!done) {
      ic.cycle_input_mode();
      ic.toggle_mode();
      (void)ic.get_status();
      ic.reset_for_stop();
      ic.set_callbacks([](const std::string&, const std::string&, bool) {},
                       [&](bool, std::string_view, std::string_view) { ++statuses; });
    }
  });
  std::thread main_loop([&] {
    while (!done) {
      ic.toggle_enabled();
      ic.toggle_fm_converter();
      while (auto item = ic.get_ui_queue().try_pop()) ic.set_ui_active(false);
      (void)ic.get_fm_status();
      (void)ic.altgr_layer_acts();
    }
  });
  typist.join();
  tray.join();
  main_loop.join();
  for (char c : ic.get_word()) EXPECT_TRUE(c > ' ' && c < 0x7F);
  EXPECT_GT(statuses.load(), 0);
  EXPECT_GT(injections.load(), 0);
}

}  // namespace
}  // namespace tavrin
