// Keys typed after a word that needs the chooser, before the overlay has
// the keyboard, reach the document. Settling the word must take them into
// account: the real interpreter and chooser over a model of the document.
#include <gtest/gtest.h>

#include <memory>

#include "../fixtures/interceptor/typing_harness.h"
#include "common/text.h"
#include "tavrin/chooser.h"

namespace tavrin {
namespace {

using testing::Harness;

const std::string WADA = "\u0dc0\u0dd0\u0da9";

struct Rig {
  testing::FakeLexicon lx = testing::standard_lexicon();
  Harness h{lx.lexicon()};
  ConfirmFn confirm;
  CancelFn cancel;
  std::unique_ptr<Chooser> chooser;

  Rig() {
    ChooserServices s;
    s.inject = [this](const std::string& o, const std::string& c, const std::string& t) {
      for (std::size_t i = 0; i < text::length(o); ++i) h.echo("backspace");
      h.app.type(c);
      if (t == "space" || t == "enter")
        h.echo(t);
      else if (t != "tab")
        h.app.type(t);
    };
    s.send_key = [this](std::string_view k) { h.echo(std::string(k)); };
    s.type_text = [this](std::string_view t) { h.app.type(t); };  // not seen by the hook
    s.show_overlay = [this](const std::vector<std::string>&, ConfirmFn on_confirm, CancelFn on_cancel,
                            const std::string&) {
      confirm = std::move(on_confirm);
      cancel = std::move(on_cancel);
      h.ic->mark_chooser_shown();
    };
    s.set_ui_active = [this](bool a) { h.ic->set_ui_active(a); };
    s.take_typed_ahead = [this] { return h.ic->take_typed_ahead(); };
    s.continue_word = [this](std::string_view t) { h.ic->continue_word(t); };
    chooser = std::make_unique<Chooser>(std::move(s));
  }

  // The main loop's tick: the overlay opens.
  void open_overlay() {
    ASSERT_EQ(chooser->tick(h.ic->get_ui_queue()), TickOutcome::handled);
    ASSERT_TRUE(confirm && cancel);
  }
};

TEST(ChooserTypedAhead, SettlingKeepsWhatWasTypedBeforeTheOverlayOpened) {
  const struct {
    const char* ahead;   // typed between the word's space and the overlay
    bool confirm;        // confirm the first spelling, or cancel
    const char* after;   // typed once the request is settled
    std::string expected;
  } cases[] = {
      {"", true, "", WADA + " "},
      {"e", true, "", WADA + " e"},
      {"e", true, "da ", WADA + " <eda> "},     // the letters typed ahead start the next word
      {"e k", true, "", WADA + " e k"},
      {"e k", true, "a ", WADA + " e <ka> "},
      {"e", false, "", "wada e"},                // a cancel puts the space back before them
      {"e", false, "da ", "wada <eda> "},
      {"e{backspace}", true, "", WADA + " "},    // not plain text: settled as before
      {"hello", true, " ", WADA + " hello "},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.h.type("wada ");
    rig.h.type(c.ahead);
    rig.open_overlay();
    if (c.confirm)
      rig.confirm(WADA);
    else
      rig.cancel();
    EXPECT_FALSE(rig.h.ic->ui_active());
    rig.h.type(c.after);
    EXPECT_EQ(rig.h.app.text, c.expected)
        << "ahead '" << c.ahead << "' " << (c.confirm ? "confirm" : "cancel") << " then '" << c.after
        << "'\n  got  " << text::hex_code_points(rig.h.app.text) << "\n  want " << text::hex_code_points(c.expected);
  }
}

// Keys that reach the overlay once it is open are its own (digits pick,
// arrows move): they are not typed ahead into the document.
TEST(ChooserTypedAhead, KeysAfterTheOverlayOpenedAreNotCounted) {
  Rig rig;
  rig.h.type("wada ");
  rig.open_overlay();
  (void)rig.h.ic->on_key(key_down("2"));
  (void)rig.h.ic->on_key(key_up("2"));
  EXPECT_EQ(rig.h.ic->take_typed_ahead().text, "");
}

}  // namespace
}  // namespace tavrin
