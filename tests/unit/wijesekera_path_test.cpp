// The Wijesekera branch of the key handler with the real layout engine,
// typing into the simulated desktop, whose injection worker, like the real
// one, sends the erasures and the text with our mark: the hook lets them
// through without the handler seeing them.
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

const std::string NA = "\u0db1";
const std::string NE = "\u0db1\u0dd9";   // න + kombuva
const std::string NEE = "\u0db1\u0dda";  // න + kombuva with al-lakuna
const std::string NAL = "\u0db1\u0dca";  // න + al-lakuna
const std::string KA = "\u0d9a";

const engine::Dictionary& dictionary() {
  static const std::unique_ptr<engine::Dictionary> loaded = test::standard_dictionary();
  return *loaded;
}

// An interpreter in Wijesekera mode and the document it types into.
struct Desk {
  engine::Wijesekera wijesekera;
  Interceptor ic{dictionary(), wijesekera};
  FakeDocument doc{ic};
  Desk() {
    ic.cycle_input_mode();
    ic.cycle_input_mode();
  }
};

std::string sends_of(const Sends& sends) {
  std::string out;
  for (const Send& s : sends) {
    out += out.empty() ? "" : " | ";
    if (s.kind == Send::Kind::erase)
      out += "erase " + std::to_string(s.count);
    else
      out += (s.kind == Send::Kind::text ? "text " : "key ") + s.text;
  }
  return out;
}

AltGrEvent altgr_event(unsigned vk, unsigned scan, bool extended, bool injected, bool down) {
  AltGrEvent e;
  e.vk = vk;
  e.scan_code = scan;
  e.extended = extended;
  e.injected = injected;
  e.is_down = down;
  return e;
}

TEST(WijesekeraPath, TypedTextWithTheRealEngine) {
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
    Desk d;
    d.doc.type(c.script);
    EXPECT_EQ(d.doc.text(), c.expected) << "script " << c.script << ": got " << shown(d.doc.text())
                                        << ", want " << shown(c.expected);
    EXPECT_TRUE(d.doc.up_passed) << "script " << c.script;
  }
}

// What one key queues for the worker: the characters the rewrite takes
// back (one fewer than the engine's count, which includes the key's own
// character), then the text.
TEST(WijesekeraPath, TheQueuedSendsEraseWhatTheRewriteReplaces) {
  struct Case {
    const char* before;
    const char* key;
    std::string sends;
  };
  for (const Case& c : {Case{"", "k", "text " + NA}, Case{"f", "k", "erase 1 | text " + NE},
                        Case{"fk", "a", "erase 2 | text " + NEE}}) {
    Desk d;
    d.doc.type(c.before);
    const KeyAction action = d.doc.press(c.key);
    EXPECT_EQ(action.kind, KeyAction::Kind::wijesekera) << c.before << c.key;
    EXPECT_EQ(sends_of(action.sends), c.sends) << c.before << c.key;
  }
}

// Each guard keeps the keys as typed and forgets the engine's placeholder,
// so that once the guard no longer holds, k does not rewrite the letter
// typed before it.
TEST(WijesekeraPath, GuardsPassEveryKeyUnconverted) {
  for (const Guard guard :
       {Guard::sensitive_window, Guard::address_bar, Guard::disabled_app, Guard::password_field}) {
    Desk d;
    d.doc.type("f");
    d.doc.guarded = {guard};
    for (const char* key : {"f", "k", "a"}) {
      const KeyAction action = d.doc.press(key);
      EXPECT_TRUE(action.passes()) << key << ", guard " << static_cast<int>(guard);
    }
    EXPECT_EQ(d.doc.text(), "ffka") << "guard " << static_cast<int>(guard);
    d.doc.guarded.clear();
    EXPECT_EQ(sends_of(d.doc.press("k").sends), "text " + NA)
        << "guard " << static_cast<int>(guard);
  }
}

// While the AltGr hook owns the keys (its flag, or the right Alt held),
// the main hook leaves them alone: neither processed nor forgetting the
// placeholder, which the k after them still rewrites.
TEST(WijesekeraPath, AltGrKeysAreLeftToTheAltGrHook) {
  Desk d;
  d.doc.type("f");
  const AltGrEvent ralt_down = altgr_event(0xA5, 56, true, false, true);
  const AltGrEvent ralt_up = altgr_event(0xA5, 56, true, false, false);
  ASSERT_EQ(d.ic.on_altgr_event(ralt_down).kind, KeyAction::Kind::swallow);
  ASSERT_TRUE(d.ic.altgr_active());
  const KeyAction a = d.doc.press("a");
  EXPECT_TRUE(a.passes());
  EXPECT_TRUE(a.sends.empty());
  d.ic.on_altgr_event(ralt_up);
  ASSERT_FALSE(d.ic.altgr_active());
  d.doc.type("{+right alt}");
  const KeyAction dk = d.doc.press("d");
  EXPECT_TRUE(dk.passes());
  EXPECT_TRUE(dk.sends.empty());
  d.doc.type("{-right alt}");
  EXPECT_EQ(sends_of(d.doc.press("k").sends), "erase 1 | text " + NE);
}

// Every backspace that reaches the handler is the user's (ours pass the
// hook before it), also one that another program sent: it clears the engine,
// so a later rewrite cannot erase a character that is no longer the one the
// engine wrote.
TEST(WijesekeraPath, EveryBackspaceTheHandlerSeesClearsTheEngine) {
  for (const bool injected : {true, false}) {
    Desk d;
    d.doc.type("f");
    KeyEvent backspace = key_down("backspace", 14);
    backspace.injected = injected;  // an on-screen keyboard's
    EXPECT_TRUE(d.doc.user_key(backspace).passes());
    d.doc.user_key(key_up("backspace", 14));
    EXPECT_EQ(d.doc.text(), "");
    const KeyAction k = d.doc.press("k");
    EXPECT_EQ(sends_of(k.sends), "text " + NA) << "injected " << injected;  // it rewrites nothing
    EXPECT_EQ(d.doc.text(), NA);
  }
}

TEST(WijesekeraPath, LatchAndKeyUpsBypassTheEngine) {
  Desk d;
  d.doc.type("f");
  EXPECT_TRUE(d.doc.user_key(key_up("k")).passes());  // a key-up without its key-down
  EXPECT_TRUE(d.ic.altgr_layer_acts());
  d.ic.set_ui_active(true);
  EXPECT_FALSE(d.ic.altgr_layer_acts());
  for (const char* key : {"f", "k"}) EXPECT_TRUE(d.doc.press(key).passes()) << key;
  EXPECT_EQ(d.doc.text(), "ffk");  // processed, the k would have rewritten the f
}

TEST(AltGrLayer, DecisionsOfTheSecondHook) {
  engine::Wijesekera wijesekera;
  Interceptor ic(dictionary(), wijesekera);
  FakeDocument doc(ic);
  const AltGrEvent ralt_down = altgr_event(0xA5, 56, true, false, true);
  const AltGrEvent ralt_up = altgr_event(0xA5, 56, true, false, false);
  const AltGrEvent a_down = altgr_event(0x41, 30, false, false, true);
  const AltGrEvent a_up = altgr_event(0x41, 30, false, false, false);

  // Outside Wijesekera mode the hook stands aside and keeps no flag.
  EXPECT_TRUE(ic.on_altgr_event(ralt_down).passes());
  EXPECT_FALSE(ic.altgr_active());
  ic.cycle_input_mode();
  ic.cycle_input_mode();
  doc.type("f");  // a placeholder for the rare characters to forget

  using Kind = KeyAction::Kind;
  struct Step {
    AltGrEvent event;
    Kind kind;
    std::string text;
    bool active_after;
  };
  const std::vector<Step> steps = {
      {a_down, Kind::pass, "", false},  // plain a: the main hook's
      {altgr_event(0xA2, 541, true, false, true), Kind::swallow, "",
       false},  // AltGr's fake left Ctrl
      {ralt_down, Kind::swallow, "", true},
      {a_down, Kind::wijesekera, "\u0df3", true},
      {a_up, Kind::pass, "", true},  // key-ups go on
      {altgr_event(0x4B, 37, false, false, true), Kind::wijesekera, "\u0d9e", true},
      {altgr_event(0xBE, 52, false, false, true), Kind::wijesekera, "\u0d9f", true},
      {altgr_event(0x51, 16, false, false, true), Kind::swallow, "", true},  // q: typed nowhere
      {altgr_event(0x08, 14, false, false, true), Kind::swallow, "", true},  // Backspace
      {altgr_event(0x41, 30, false, true, true), Kind::pass, "", true},  // our own injected events
      {ralt_up, Kind::swallow, "", false},
      {a_down, Kind::pass, "", false},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const KeyAction action = ic.on_altgr_event(steps[i].event);
    EXPECT_EQ(action.kind, steps[i].kind) << "step " << i;
    EXPECT_EQ(sends_of(action.sends), steps[i].text.empty() ? "" : "text " + steps[i].text)
        << "step " << i;
    EXPECT_EQ(ic.altgr_active(), steps[i].active_after) << "step " << i;
  }
  // A rare character forgets the placeholder: k types afresh.
  EXPECT_EQ(sends_of(doc.press("k").sends), "text " + NA);

  ic.set_ui_active(true);  // an open chooser: everything goes on
  EXPECT_TRUE(ic.on_altgr_event(ralt_down).passes());
  EXPECT_FALSE(ic.altgr_active());
}

}  // namespace
}  // namespace tavrin
