// The interpreter in front of a password box and of a window with higher
// rights: what reaches the text, the words settled (the console's word
// lines) and the notes while the focus moves between such windows and
// ordinary ones.
#include <gtest/gtest.h>

#include <memory>

#include "../support/fake_document.h"
#include "../support/test_dictionary.h"
#include "engine/dictionary.h"
#include "engine/wijesekera.h"
#include "tavrin/interceptor.h"

namespace tavrin {
namespace {

using testing::FakeDocument;
using testing::shown;

const std::string MAMA = "\u0db8\u0db8";
const std::string KIRI = "\u0d9a\u0dd2\u0dbb\u0dd2";
const std::string MA = "\u0db8";       // the transliteration of ma
const std::string NA = "\u0db1";       // k in the Wijesekera layout
const std::string KOMBUVA = "\u0dd9";  // what f leaves once k has come
const std::string ELEVATED_LINE =
    "[Interceptor] The window in front runs with higher rights; Tavrin stays silent there.";

const engine::Dictionary& dictionary() {
  static const std::unique_ptr<engine::Dictionary> loaded = test::standard_dictionary();
  return *loaded;
}

enum class Focus { normal, password, elevated };

// An interpreter and a document whose focused window can change between keys.
struct Desk {
  engine::Wijesekera wijesekera;
  Interceptor ic{dictionary(), wijesekera};
  FakeDocument doc{ic};
  Focus focus = Focus::normal;

  void focus_on(Focus f) {
    focus = f;
    doc.guarded.clear();
    if (f == Focus::password)
      doc.guarded.insert(Guard::password_field);
    if (f == Focus::elevated)
      doc.guarded.insert(Guard::elevated_foreground);
  }
};

std::vector<std::string> words_of(const std::vector<SettledWord>& settled) {
  std::vector<std::string> out;
  for (const SettledWord& w : settled)
    out.push_back(w.word + ">" + w.converted + ">" + (w.transliterated ? "1" : "0"));
  return out;
}

struct Step {
  Focus focus;
  const char* script;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  std::string text;
  std::vector<std::string> words;
  std::vector<std::string> notes;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Desk d;
    for (const Step& step : c.steps) {
      d.focus_on(step.focus);
      d.doc.type(step.script);
    }
    EXPECT_EQ(d.doc.text(), c.text)
        << c.what << ": got " << shown(d.doc.text()) << ", want " << shown(c.text);
    EXPECT_EQ(words_of(d.doc.settled), c.words) << c.what;
    EXPECT_EQ(d.doc.notes, c.notes) << c.what;
    EXPECT_TRUE(d.doc.up_passed) << c.what << ": a key-up was swallowed";
    EXPECT_EQ(d.doc.queue().size(), 0u) << c.what << ": a chooser was queued";
    EXPECT_FALSE(d.ic.ui_active()) << c.what;
    if (d.focus != Focus::normal) {
      EXPECT_EQ(d.ic.word(), "") << c.what << ": letters were kept";
    }
  }
}

TEST(InterceptorPasswordField, NothingIsConvertedBufferedOrReported) {
  run({
      {"words of every kind",
       {{Focus::password, "wada mama kiri{enter}hello."}},
       "wada mama kiri\nhello.",
       {},
       {}},
      {"prefixes and a chooser word",
       {{Focus::password, "/mama \\kiri Wada,"}},
       "/mama \\kiri Wada,",
       {},
       {}},
      {"a word begun outside ends inside",
       {{Focus::normal, "ki"}, {Focus::password, "ri "}},
       "kiri ",
       {},
       {}},
      // The password's letters are not kept for the word after it.
      {"a word begun inside ends outside",
       {{Focus::password, "ma"}, {Focus::normal, "ma "}},
       "ma" + MA + " ",
       {"ma>" + MA + ">1"},
       {}},
      {"ordinary fields on both sides still convert",
       {{Focus::normal, "mama "}, {Focus::password, "mama "}, {Focus::normal, "kiri "}},
       MAMA + " mama " + KIRI + " ",
       {"mama>" + MAMA + ">1", "kiri>" + KIRI + ">1"},
       {}},
  });
}

TEST(InterceptorElevatedWindow, EveryKeyPassesAndOneNoteTellsWhy) {
  run({
      {"words of every kind",
       {{Focus::elevated, "wada mama kiri{tab}/hello.\\kiri Wada,"}},
       "wada mama kiri\t/hello.\\kiri Wada,",
       {},
       {ELEVATED_LINE}},
      {"a word begun outside is dropped at the switch",
       {{Focus::normal, "ki"}, {Focus::elevated, "ri "}, {Focus::normal, "mama "}},
       "kiri " + MAMA + " ",
       {"mama>" + MAMA + ">1"},
       {ELEVATED_LINE}},
      {"letters typed in there are not part of the next word",
       {{Focus::elevated, "ma"}, {Focus::normal, "ma "}},
       "ma" + MA + " ",
       {"ma>" + MA + ">1"},
       {ELEVATED_LINE}},
      {"a note each time such a window comes to the front",
       {{Focus::elevated, "a b c "},
        {Focus::normal, "mama "},
        {Focus::elevated, "d e "},
        {Focus::elevated, "f "}},
       "a b c " + MAMA + " d e f ",
       {"mama>" + MAMA + ">1"},
       {ELEVATED_LINE, ELEVATED_LINE}},
  });
}

TEST(InterceptorElevatedWindow, NothingIsSentAndNoOtherGuardIsAsked) {
  Desk d;
  d.focus_on(Focus::elevated);
  for (const char* key : {"k", "i", "r", "i", "space", "w", "a", "d", "a", ","}) {
    const KeyAction action = d.doc.press(key);
    EXPECT_TRUE(action.passes()) << key;
    EXPECT_TRUE(action.sends.empty()) << key;
    EXPECT_FALSE(action.chooser.has_value()) << key;
  }
  // Asked once per key-down, never for a key-up; no other guard is asked in there.
  EXPECT_EQ(d.doc.asked, std::vector<Guard>(10, Guard::elevated_foreground));
  EXPECT_TRUE(d.doc.settled.empty());
  EXPECT_EQ(d.doc.queue().size(), 0u);
}

// In Wijesekera mode too the keys pass as typed, and the engine's
// placeholder is forgotten: back in an ordinary window, k types afresh
// instead of rewriting what the engine wrote before the switch.
TEST(InterceptorGuardsInWijesekera, KeysPassAsTypedAndThePlaceholderIsForgotten) {
  struct WjCase {
    Focus focus;
    std::vector<std::string> notes;
  };
  for (const WjCase& c : {WjCase{Focus::password, {}}, WjCase{Focus::elevated, {ELEVATED_LINE}}}) {
    Desk d;
    d.doc.type("{f8}{f8}f");
    EXPECT_EQ(d.doc.text(), "f");  // the placeholder the next consonant replaces
    d.focus_on(c.focus);
    for (const char* key : {"k", "a", "l"}) {
      const KeyAction action = d.doc.press(key);
      EXPECT_TRUE(action.passes()) << key;
      EXPECT_TRUE(action.sends.empty()) << key;
    }
    EXPECT_EQ(d.doc.text(), "fkal") << shown(d.doc.text());
    EXPECT_EQ(d.doc.notes, c.notes);
    d.focus_on(Focus::normal);
    d.doc.type("k");
    EXPECT_EQ(d.doc.text(), "fkal" + NA) << shown(d.doc.text());
  }
  // Without the guard the same keys are the engine's: f and k make one letter.
  Desk d;
  d.doc.type("{f8}{f8}fk");
  EXPECT_EQ(d.doc.text(), NA + KOMBUVA) << shown(d.doc.text());
}

TEST(InterceptorElevatedWindow, AltGrLayerStandsAside) {
  Desk d;
  d.doc.type("{f8}{f8}");
  const AltGrEvent ralt_down{0xA5, 56, true, false, true, {}};
  const AltGrEvent a_down{0x41, 30, false, false, true, {}};
  AltGrEvent elevated_ralt = ralt_down, elevated_a = a_down;
  elevated_ralt.guards = GuardAnswers::fixed({Guard::elevated_foreground});
  elevated_a.guards = GuardAnswers::fixed({Guard::elevated_foreground});

  EXPECT_EQ(d.ic.on_altgr_event(ralt_down).kind, KeyAction::Kind::swallow);
  EXPECT_TRUE(d.ic.altgr_active());
  // The focus moves to an elevated window while AltGr is held.
  const KeyAction a = d.ic.on_altgr_event(elevated_a);
  EXPECT_TRUE(a.passes());
  EXPECT_TRUE(a.sends.empty());
  EXPECT_FALSE(d.ic.altgr_active());
  EXPECT_TRUE(d.ic.on_altgr_event(elevated_ralt).passes());
  EXPECT_FALSE(d.ic.altgr_active());
  // Back in an ordinary window the layer acts again.
  EXPECT_EQ(d.ic.on_altgr_event(ralt_down).kind, KeyAction::Kind::swallow);
  const KeyAction rare = d.ic.on_altgr_event(a_down);
  EXPECT_EQ(rare.kind, KeyAction::Kind::wijesekera);
  ASSERT_EQ(rare.sends.size(), 1u);
  EXPECT_EQ(rare.sends[0].text, "\u0df3");
}

}  // namespace
}  // namespace tavrin
