// Words that are English and Singlish alike (`one`, `me`, `wage`), typed
// through the real interpreter: Sinhala right after a word of the same
// sentence that became Sinhala, as typed everywhere else. The sentences are
// key scripts run with the main loop's chooser (tavrin-convert keys), so a
// pick, a cancel and the keys around them act as they do on the desktop.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "../support/fake_document.h"
#include "../support/word_list.h"
#include "convert/command.h"
#include "convert/key_script.h"
#include "engine/dictionary.h"
#include "engine/stats.h"
#include "engine/transliterator.h"
#include "engine/wijesekera.h"
#include "tavrin/overlay_model.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using convert::Step;
using testing::shown;

const std::string MATA = "\u0db8\u0da7";                // මට
const std::string MAMA = "\u0db8\u0db8";                // මම
const std::string GEDARA = "\u0d9c\u0dd9\u0daf\u0dbb";  // ගෙදර
const std::string YANAWA = "\u0dba\u0db1\u0dc0\u0dcf";  // යනවා
const std::string WADA = "\u0dc0\u0dd0\u0da9";          // වැඩ, the chooser's first
const std::string WADA2 = "\u0dc0\u0daf";               // වද, its second
const std::string ONE = "\u0d95\u0db1\u0dda";           // ඕනේ
const std::string ME = "\u0db8\u0dda";                  // මේ
const std::string WAGE = "\u0dc0\u0d9c\u0dda";          // වගේ
const std::string MAN_LISTED = "\u0db8\u0d82";          // මං
const std::string POLE = "\u0db4\u0ddc\u0dc5\u0dda";    // පොළේ
const std::string MAN_PERSONAL = "\u0db8\u0db1\u0dca";  // මන්, the user's own

const std::string kMap = R"({
  "mata": ["\u0db8\u0da7"],
  "mama": ["\u0db8\u0db8"],
  "gedara": ["\u0d9c\u0dd9\u0daf\u0dbb"],
  "yanawa": ["\u0dba\u0db1\u0dc0\u0dcf"],
  "wada": ["\u0dc0\u0dd0\u0da9", "\u0dc0\u0daf"]
})";
const std::string kList = "one\t" + ONE + "\nme\t" + ME + "\nwage\t" + WAGE + "\nman\t" +
                          MAN_LISTED + "\npole\t" + POLE + "\n";

std::unique_ptr<engine::Dictionary> dictionary_with(std::optional<std::string> list) {
  auto dict = std::make_unique<engine::Dictionary>(null_log());
  engine::Dictionary::Sources s;
  s.english = {"english_words.txt",
               test::padded_word_list("hello\nday\none\nme\nwage\nman\npole\n"),
               {},
               false};
  s.map = {"sinhala_map.json", kMap, {}, false};
  s.my_words = {"my_words.json", R"({"man": ["\u0db8\u0db1\u0dca"]})", {}, false};
  if (list)
    s.context = engine::Dictionary::Source{"context_words.tsv", *list, {}, false};
  std::string why;
  if (!dict->initialize_from(std::move(s), &why))
    throw std::runtime_error("test dictionary: " + why);
  return dict;
}

const engine::Dictionary& listed() {
  static const auto dict = dictionary_with(kList);
  return *dict;
}

// A folder for one run's pick history, removed at the end.
struct Scratch {
  fs::path dir =
      fs::temp_directory_path() / ("tavrin-sentence-words-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  Scratch() { fs::create_directories(dir); }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Text types itself (a blank is Space); {name} presses a key, {+name} and
// {-name} hold and release one; [pick N] and [cancel] settle the chooser.
std::vector<Step> steps_of(std::string_view script) {
  std::vector<Step> steps;
  std::string text;
  const auto flush = [&] {
    if (!text.empty())
      steps.push_back(Step{1, Step::Kind::type, text, 0, 0});
    text.clear();
  };
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c != '{' && c != '[') {
      text.push_back(c);
      continue;
    }
    flush();
    const std::size_t end = script.find(c == '{' ? '}' : ']', i);
    std::string token(script.substr(i + 1, end - i - 1));
    i = end;
    if (c == '[') {
      if (token == "cancel")
        steps.push_back(Step{1, Step::Kind::cancel, {}, 0, 0});
      else
        steps.push_back(Step{1, Step::Kind::pick, {}, 0, std::stoul(token.substr(5))});
    } else if (token[0] == '+' || token[0] == '-') {
      steps.push_back(
          Step{1, token[0] == '+' ? Step::Kind::down : Step::Kind::up, token.substr(1), 0, 0});
    } else {
      steps.push_back(Step{1, Step::Kind::press, token, 0, 0});
    }
  }
  flush();
  return steps;
}

std::string typed(const engine::Dictionary& dict, std::string_view script) {
  Scratch scratch;
  engine::Stats stats(scratch.dir / "usage_stats.json", null_log());
  std::ostringstream choosers;
  convert::KeyScript keys(dict, stats, choosers, null_log());
  try {
    keys.run(steps_of(script));
  } catch (const convert::UsageError& e) {
    return "usage error: " + e.message;
  }
  return keys.text();
}

struct Case {
  const char* script;
  std::string text;
};

void expect_all(const engine::Dictionary& dict, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string got = typed(dict, c.script);
    EXPECT_EQ(got, c.text) << c.script << "\n  got  " << shown(got) << "\n  want " << shown(c.text);
  }
}

// Hybrid mode, Sinhala First (the start): the word before decides.
TEST(SentenceWords, AfterASinhalaWordOfTheSameSentenceOnly) {
  const std::vector<Case> cases = {
      {"mata one ", MATA + " " + ONE + " "},
      {"one day ", "one day "},      // a sentence's start
      {"hello one ", "hello one "},  // after an English word
      {"mata one me wage ", MATA + " " + ONE + " " + ME + " " + WAGE + " "},  // each makes the next
      {"mama gedara yanawa. me ", MAMA + " " + GEDARA + " " + YANAWA + ". me "},
      {"mata, one ", MATA + ", " + ONE + " "},
      {"mata: one; me ", MATA + ": " + ONE + "; " + ME + " "},
      {"mata\tone ", MATA + ONE + " "},         // Tab ends the word and types nothing
      {"mata  one ", MATA + "  " + ONE + " "},  // blanks between are no word
      {"mata! one ", MATA + "! one "},
      {"mata? one ", MATA + "? one "},
      {"mata{enter}one ", MATA + "\none "},
      {"mata . one ", MATA + " . one "},              // a full stop on its own ends it too
      {"mata \"one\" ", MATA + " \"" + ONE + "\" "},  // marks around the word stay
      {"mata One ", MATA + " One "},                  // a capital keeps it English
      {"mata ONE ", MATA + " ONE "},                  // capitals are untouched
      {"mata poLe ", MATA + " " + POLE + " "},        // a capital further in is the typist's ළ
      {"mata Pole ", MATA + " Pole "},
      {"mata 5 one ", MATA + " 5 one "},  // after anything else
      {"mata day one ", MATA + " day one "},
      {"/mata one ", MATA + " one "},        // after a forced word
      {"\\mata one ", "mata one "},          // after a kept one
      {"mata /me ", MATA + " " + ME + " "},  // forced: the list's spelling, not මෙ
      {"/me one ", ME + " one "},
      {"mata \\me ", MATA + " me "},
      {"mata man ", MATA + " " + MAN_PERSONAL + " "},  // a personal word comes first
      {"one one ", "one one "},                        // a word of the list alone starts nothing
  };
  expect_all(listed(), cases);
}

// Keys that leave the place typed at, or the sentence, between two words.
TEST(SentenceWords, KeysBetweenTheWordsThatEndTheSentence) {
  const std::vector<Case> cases = {
      {"mata {left}one ", MATA + " one "},
      {"mata {home}one ", MATA + " one "},
      {"mata {backspace}one ", MATA + "one "},            // into the word before
      {"mata onx{backspace}e ", MATA + " " + ONE + " "},  // a fix inside the word is typing
      {"mata {+ctrl}v{-ctrl}one ", MATA + " one "},
      {"mata {escape}one ", MATA + " one "},
      {"mata {tab}one ", MATA + " \tone "},                   // Tab with no word: another field
      {"mata {+shift}{-shift}one ", MATA + " " + ONE + " "},  // a modifier alone is no key between
      {"mata {f9}one ", MATA + " one "},                      // the priority changed
      {"mata {f8}{f8}{f8}{f8}one ", MATA + " one "},          // round all the modes
  };
  expect_all(listed(), cases);
}

// A chooser's word counts as Sinhala once it is settled to a spelling.
TEST(SentenceWords, AfterAChooserWord) {
  const std::vector<Case> cases = {
      {"wada [pick 2]one ", WADA2 + " " + ONE + " "},
      {"wada {2}one ", WADA2 + " " + ONE + " "},
      {"wada one ", WADA + " " + ONE + " "},  // typing on settles the first spelling
      {"wada {enter}one ", WADA + " " + ONE + " "},
      // Backspace cancels the chooser, then erases the space it gave back.
      {"wada {backspace}one ", "wadaone "},
  };
  expect_all(listed(), cases);
}

TEST(SentenceWords, EnglishFirstAndSinglishAlways) {
  const std::string HELLO = engine::transliterate("hello");
  const std::string DAY = engine::transliterate("day");
  ASSERT_NE(ME, engine::transliterate("me"));  // the list's spelling is not the letters'
  const std::vector<Case> cases = {
      {"{f9}mata one ", MATA + " " + ONE + " "},
      {"{f9}one day ", "one day "},
      {"{f9}hello one ", "hello one "},
      {"{f9}mata hello one ", MATA + " hello one "},
      {"{f8}me ", ME + " "},  // anywhere in the sentence
      {"{f8}one day. me ", ONE + " " + DAY + ". " + ME + " "},
      {"{f8}hello One ", HELLO + " " + ONE + " "},
      {"{f8}mata \\me ", MATA + " me "},
  };
  expect_all(listed(), cases);
}

TEST(SentenceWords, WithoutTheListOrWithABadLine) {
  const auto none = dictionary_with(std::nullopt);
  expect_all(*none, {{"mata one me ", MATA + " one me "},
                     {"{f8}one ", engine::transliterate("one") + " "}});
  const auto bad = dictionary_with("one\t" + ONE + "\nme " + ME + "\nwage\t" + WAGE + "\n");
  expect_all(*bad, {{"mata one wage me ", MATA + " " + ONE + " " + WAGE + " me "}});
}

// What the desktop does between two words, outside the keys typed: the
// window in front, the tray's own mode changes, a guarded window.
TEST(SentenceWords, WhatHappensOutsideTheKeysEndsTheSentence) {
  struct Between {
    const char* what;
    std::function<void(testing::FakeDocument&, Interceptor&)> act;
    bool converts;
  };
  const Between cases[] = {
      {"nothing", [](testing::FakeDocument&, Interceptor&) {}, true},
      {"the tray's priority switch",
       [](testing::FakeDocument&, Interceptor& ic) { ic.toggle_mode(); }, false},
      {"pause and resume",
       [](testing::FakeDocument&, Interceptor& ic) {
         ic.toggle_enabled();
         ic.toggle_enabled();
       },
       false},
      {"a window with higher rights",
       [](testing::FakeDocument& doc, Interceptor&) {
         doc.guarded = {Guard::elevated_foreground};
         doc.type("x");
         doc.guarded.clear();
       },
       false},
      {"a word typed in a login window",
       [](testing::FakeDocument& doc, Interceptor&) {
         doc.guarded = {Guard::sensitive_window};
         doc.type("gedara ");
         doc.guarded.clear();
       },
       false},
      {"the hook's stop", [](testing::FakeDocument&, Interceptor& ic) { ic.reset_for_stop(); },
       false},
  };
  for (const Between& c : cases) {
    SCOPED_TRACE(c.what);
    engine::Wijesekera wijesekera;
    Interceptor ic(listed(), wijesekera);
    testing::FakeDocument doc(ic);
    doc.type("mata ");
    const std::string before = doc.text();
    c.act(doc, ic);
    const std::string between = doc.text().substr(before.size());
    doc.type("one ");
    EXPECT_EQ(doc.text(), before + between + (c.converts ? ONE : "one") + " ") << shown(doc.text());
  }
}

// The main loop around the real interpreter and chooser, with every way the
// window can end a chooser at hand: the keys it answers, a move to another
// window, no window at all, or a window gone without telling anyone.
class Desktop {
 public:
  explicit Desktop(const engine::Dictionary& dict)
      : ic_(dict, wijesekera_), doc_(ic_), chooser_(services()) {}

  // Text and {named} keys typed into the document, the main loop ticking
  // after them. Only the last key may ask for the chooser.
  void type(std::string_view script) {
    doc_.type(script);
    tick();
  }
  // A key pressed while the chooser is open, answered as the window does:
  // a key it does not use goes on to the document once the word is settled.
  void chooser_key(const std::string& name, Modifiers held = {}) {
    ASSERT_TRUE(open_) << "no chooser open for " << name;
    ChooserKey key;
    key.name = name;
    key.modifiers = held;
    const KeyAnswer answer = answer_key(key, open_->selection);
    using Kind = KeyAnswer::Kind;
    switch (answer.kind) {
      case Kind::confirm:
      case Kind::settle_then_type: {
        Open open = close();
        open.confirm(open.options[static_cast<std::size_t>(open.selection.highlighted())],
                     answer.kind == Kind::confirm);
        break;
      }
      case Kind::cancel:
      case Kind::cancel_then_type:
        close().cancel(false);
        break;
      case Kind::move:
      case Kind::nothing:
        break;
    }
    tick();
    if (!answer.consumed())
      doc_.press(name);
  }
  // The user clicked into another window: the chooser goes, and the key it
  // swallowed is posted to the window the word was typed in.
  void leave() {
    ASSERT_TRUE(open_);
    close().cancel(true);
    tick();
  }
  // The window is destroyed with no callback run: the main loop finds the
  // latch set with nothing open and clears it itself.
  void lose_window() {
    ASSERT_TRUE(open_);
    close();
    for (int i = 0; i < 2; ++i)
      if (chooser_.latch_orphaned(ic_.ui_active(), open_.has_value(), doc_.queue().size() == 0))
        ic_.set_ui_active(false);
    tick();
  }

  bool refuse_window = false;  // show_overlay fails, as with no window to show
  bool chooser_open() const { return open_.has_value(); }
  const std::string& text() const { return doc_.text(); }
  testing::FakeDocument& document() { return doc_; }

 private:
  struct Open {
    std::vector<std::string> options;
    ConfirmFn confirm;
    CancelFn cancel;
    overlay_model::Selection selection;
  };

  ChooserServices services() {
    ChooserServices s;
    s.send = doc_.sender();
    s.show_overlay = [this](const std::vector<std::string>& options, ConfirmFn confirm,
                            CancelFn cancel, const std::string&) {
      if (refuse_window)
        return false;
      open_ = Open{options, std::move(confirm), std::move(cancel),
                   overlay_model::Selection(static_cast<int>(options.size()))};
      doc_.set_focused(false);
      return true;
    };
    s.set_ui_active = [this](bool active) { ic_.set_ui_active(active); };
    s.word_kept = [this] { ic_.chooser_word_kept(); };
    return s;
  }
  Open close() {
    Open open = std::move(*open_);
    open_.reset();
    doc_.set_focused(true);
    return open;
  }
  void tick() {
    while (chooser_.tick(doc_.queue()) == TickOutcome::handled) {
    }
  }

  engine::Wijesekera wijesekera_;
  Interceptor ic_;
  testing::FakeDocument doc_;
  Chooser chooser_;
  std::optional<Open> open_;
};

// A chooser that ends without a pick leaves its word as typed, and the word
// after it is then the first of no Sinhala run: it stays English until
// another word becomes Sinhala. A pick or typing on still carries it on.
TEST(SentenceWords, AChooserEndedWithoutAPickEndsTheSinhalaRun) {
  struct End {
    const char* how;
    std::function<void(Desktop&)> act;
    std::string left_as;  // the chooser's word and trigger, after the ending
    bool converts;
    bool window = true;  // false: no chooser window could be shown
  };
  const End cases[] = {
      {"Escape", [](Desktop& d) { d.chooser_key("escape"); }, "wada ", false},
      {"a click in another window", [](Desktop& d) { d.leave(); }, "wada ", false},
      {"no window could be shown", [](Desktop&) {}, "wada ", false, false},
      {"the window gone without a word", [](Desktop& d) { d.lose_window(); }, "wada", false},
      // The key cancels, then goes on: Backspace erases the space given back.
      {"Backspace", [](Desktop& d) { d.chooser_key("backspace"); }, "wada", false},
      {"a shortcut",
       [](Desktop& d) {
         d.document().type("{+ctrl}");
         d.chooser_key("v", Modifiers{false, true, false, false});
         d.document().type("{-ctrl}");
       },
       "wada ", false},
      {"a pick", [](Desktop& d) { d.chooser_key("2"); }, WADA2 + " ", true},
      {"Enter on the first", [](Desktop& d) { d.chooser_key("enter"); }, WADA + " ", true},
  };
  for (const End& c : cases) {
    SCOPED_TRACE(c.how);
    Desktop d(listed());
    d.refuse_window = !c.window;
    d.type("wada ");
    ASSERT_EQ(d.chooser_open(), !d.refuse_window);
    c.act(d);
    ASSERT_FALSE(d.chooser_open());
    ASSERT_EQ(d.text(), c.left_as) << shown(d.text());
    d.type("me mata one ");
    const std::string want = c.left_as + (c.converts ? ME : "me") + " " + MATA + " " + ONE + " ";
    EXPECT_EQ(d.text(), want) << "\n  got  " << shown(d.text()) << "\n  want " << shown(want);
  }
}

// The notice crosses from the main loop's thread to the hook's: a word of
// both languages right after each chooser follows that chooser's own end,
// pick or cancel, however the two threads interleave. Run under
// ThreadSanitizer to see data races.
TEST(SentenceWords, TheMainLoopsCancelReachesTheHooksNextKey) {
  engine::Wijesekera wijesekera;
  Interceptor ic(listed(), wijesekera);
  UiQueue queue;
  constexpr int kRounds = 2000;
  // Round r is cancelled when r is odd, picked when it is even.
  const auto picked = [](int round) { return round % 2 == 0; };
  std::vector<std::string> after(kRounds);

  std::thread hook([&] {
    const auto press = [&](const std::string& name) {
      KeyAction action = ic.on_key(key_down(name));
      ic.on_key(key_up(name));
      return action;
    };
    for (int round = 0; round < kRounds; ++round) {
      for (const char* k : {"w", "a", "d", "a"}) press(k);
      KeyAction asked = press("space");
      if (!asked.chooser) {
        after[round] = "no chooser";
        continue;
      }
      queue.push(*asked.chooser);
      // The user types on once the chooser has been settled.
      while (ic.ui_active()) std::this_thread::yield();
      press("m");
      press("e");
      const KeyAction ended = press("space");
      after[round] = ended.settled ? ended.settled->converted : "nothing settled";
      press(".");  // the next round starts a sentence
    }
    queue.push(StopMarker{});
  });

  ChooserServices s;
  ConfirmFn confirm;
  CancelFn cancel;
  s.show_overlay = [&](const std::vector<std::string>&, ConfirmFn on_confirm, CancelFn on_cancel,
                       const std::string&) {
    confirm = std::move(on_confirm);
    cancel = std::move(on_cancel);
    return true;
  };
  s.set_ui_active = [&](bool active) { ic.set_ui_active(active); };
  s.word_kept = [&] { ic.chooser_word_kept(); };
  Chooser chooser(std::move(s));
  for (int round = 0;;) {
    const TickOutcome outcome = chooser.tick(queue);
    if (outcome == TickOutcome::stop)
      break;
    if (outcome == TickOutcome::idle) {
      std::this_thread::yield();
      continue;
    }
    if (picked(round))
      confirm(WADA2, true);
    else
      cancel(round % 4 == 1);
    ++round;
  }
  hook.join();

  for (int round = 0; round < kRounds; ++round)
    ASSERT_EQ(after[round], picked(round) ? ME : "me") << "round " << round;
}
}  // namespace
}  // namespace tavrin
