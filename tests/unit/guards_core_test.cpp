// The interpreter in front of a password box and of a window with higher
// rights: what reaches the text, the new-word callback (the console line of
// a word) and the log while the focus moves between such windows and
// ordinary ones.
#include <gtest/gtest.h>

#include <algorithm>

#include "../fixtures/interceptor/typing_harness.h"
#include "tavrin/interceptor.h"

namespace tavrin {
namespace {

using testing::FakeLexicon;
using testing::Harness;
using testing::shown;

const std::string MAMA = "\u0db8\u0db8";
const std::string ELEVATED_LINE =
    "[Interceptor] The window in front runs with higher rights; Tavrin stays silent there.";

enum class Focus { normal, password, elevated };

// A harness whose focused window can change between keys.
struct Rig {
  Focus focus = Focus::normal;
  int password_asks = 0;
  int elevated_asks = 0;
  std::vector<std::string> enqueued;  // Wijesekera worker requests
  std::unique_ptr<Harness> h;

  explicit Rig(const FakeLexicon& lx, bool wijesekera = false) {
    KeyboardServices s;
    s.is_password_field = [this] {
      ++password_asks;
      return focus == Focus::password;
    };
    s.is_elevated_foreground = [this] {
      ++elevated_asks;
      return focus == Focus::elevated;
    };
    s.wijesekera_process = [](std::string_view name) -> std::optional<WijesekeraAnswer> {
      return WijesekeraAnswer{"[" + std::string(name) + "]", 1};
    };
    s.wijesekera_enqueue = [this](std::string text, int backspaces) {
      enqueued.push_back(text + "/" + std::to_string(backspaces));
      h->app.type(text);
    };
    h = std::make_unique<Harness>(lx.lexicon(), std::move(s));
    if (wijesekera) {
      h->ic->cycle_input_mode();
      h->ic->cycle_input_mode();
      h->calls.clear();
    }
  }
};

struct Step {
  Focus focus;
  const char* script;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  std::string text;
  std::vector<std::string> words;
  std::vector<std::string> lines;
};

void run(const FakeLexicon& lx, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Rig rig(lx);
    for (const Step& step : c.steps) {
      rig.focus = step.focus;
      rig.h->type(step.script);
    }
    Harness& h = *rig.h;
    EXPECT_EQ(h.app.text, c.text) << c.what << ": got " << shown(h.app.text) << ", want "
                                  << shown(c.text);
    EXPECT_EQ(h.words, c.words) << c.what;
    EXPECT_EQ(h.lines, c.lines) << c.what;
    EXPECT_TRUE(h.up_passed) << c.what << ": a key-up was swallowed";
    EXPECT_EQ(h.ic->get_ui_queue().size(), 0u) << c.what << ": a chooser was queued";
    EXPECT_FALSE(h.ic->ui_active()) << c.what;
    if (rig.focus != Focus::normal) {
      EXPECT_EQ(h.ic->get_word(), "") << c.what << ": letters were kept";
    }
  }
}

TEST(InterceptorPasswordField, NothingIsConvertedBufferedOrReported) {
  const FakeLexicon lx = testing::standard_lexicon();
  run(lx, {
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
               "ma<ma> ",
               {"ma><ma>>1"},
               {}},
              {"ordinary fields on both sides still convert",
               {{Focus::normal, "mama "}, {Focus::password, "mama "}, {Focus::normal, "kiri "}},
               MAMA + " mama <kiri> ",
               {"mama>" + MAMA + ">1", "kiri><kiri>>1"},
               {}},
          });
}

TEST(InterceptorElevatedWindow, EveryKeyPassesAndOneLineTellsWhy) {
  const FakeLexicon lx = testing::standard_lexicon();
  run(lx, {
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
               "ma<ma> ",
               {"ma><ma>>1"},
               {ELEVATED_LINE}},
              {"a line each time such a window comes to the front",
               {{Focus::elevated, "a b c "},
                {Focus::normal, "mama "},
                {Focus::elevated, "d e "},
                {Focus::elevated, "f "}},
               "a b c " + MAMA + " d e f ",
               {"mama>" + MAMA + ">1"},
               {ELEVATED_LINE, ELEVATED_LINE}},
          });
}

TEST(InterceptorElevatedWindow, NothingIsSentOrBlocked) {
  const FakeLexicon lx = testing::standard_lexicon();
  Rig rig(lx);
  rig.focus = Focus::elevated;
  for (const char* key : {"k", "i", "r", "i", "space", "w", "a", "d", "a", ","})
    EXPECT_TRUE(rig.h->press(key)) << key;
  // Only the Wijesekera engine is forgotten at the switch: no block, no injection.
  EXPECT_EQ(rig.h->calls, std::vector<std::string>{"wj_clear"});
  EXPECT_EQ(rig.password_asks, 0);   // no other guard is asked in there
  EXPECT_EQ(rig.elevated_asks, 10);  // once per key-down, never for a key-up
}

TEST(InterceptorGuardsInWijesekera, KeysPassAsTyped) {
  const FakeLexicon lx = testing::standard_lexicon();
  struct WjCase {
    Focus focus;
    std::vector<std::string> lines;
    int engine_clears;  // at the switch into the window, and for each key
  };
  const std::vector<WjCase> cases = {
      {Focus::password, {}, 3},  // the engine is cleared for each key it does not see
      {Focus::elevated, {ELEVATED_LINE}, 1},
  };
  for (const WjCase& c : cases) {
    Rig rig(lx, true);
    rig.h->type("f");
    EXPECT_EQ(rig.enqueued, std::vector<std::string>{"[f]/0"});
    rig.focus = c.focus;
    rig.h->type("kal");
    EXPECT_EQ(rig.h->app.text, "[f]kal") << shown(rig.h->app.text);
    EXPECT_EQ(rig.enqueued.size(), 1u);
    EXPECT_EQ(std::count(rig.h->calls.begin(), rig.h->calls.end(), "wj_clear"), c.engine_clears);
    EXPECT_EQ(rig.h->lines, c.lines);
    rig.focus = Focus::normal;
    rig.h->type("k");
    EXPECT_EQ(rig.enqueued.back(), "[k]/0");
  }
}

TEST(InterceptorElevatedWindow, AltGrLayerStandsAside) {
  const FakeLexicon lx = testing::standard_lexicon();
  Rig rig(lx, true);
  const AltGrEvent ralt_down{0xA5, 56, true, false, true};
  const AltGrEvent a_down{0x41, 30, false, false, true};
  EXPECT_TRUE(rig.h->ic->on_altgr_event(ralt_down).swallow);
  EXPECT_TRUE(rig.h->ic->altgr_active());
  rig.focus = Focus::elevated;
  const AltGrAnswer answer = rig.h->ic->on_altgr_event(a_down);
  EXPECT_FALSE(answer.swallow);
  EXPECT_EQ(answer.text, "");
  EXPECT_FALSE(rig.h->ic->altgr_active());
  EXPECT_FALSE(rig.h->ic->on_altgr_event(ralt_down).swallow);
  rig.focus = Focus::normal;
  EXPECT_TRUE(rig.h->ic->on_altgr_event(ralt_down).swallow);
  EXPECT_EQ(rig.h->ic->on_altgr_event(a_down).text, "\u0df3");
}

}  // namespace
}  // namespace tavrin
