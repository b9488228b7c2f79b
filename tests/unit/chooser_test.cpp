// The main loop's handling of a chooser request: every effect is recorded
// in one list, so the order (keys first, latch after) is visible.
#include "tavrin/chooser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

namespace tavrin {
namespace {

const std::string WADA = "\u0dc0\u0dd0\u0da9";
const std::string WADA2 = "\u0dc0\u0daf";

// "erase 4 + type වැඩ + key space": each step of a send, in order.
std::string rendered(const Sends& sends) {
  std::string out;
  for (const Send& s : sends) {
    if (!out.empty())
      out += " + ";
    switch (s.kind) {
      case Send::Kind::erase:
        out += "erase " + std::to_string(s.count);
        break;
      case Send::Kind::text:
        out += "type " + s.text;
        break;
      case Send::Kind::key:
        out += "key " + s.text;
        break;
    }
  }
  return out;
}

struct Loop {
  std::vector<std::string> events;
  std::map<std::string, int> picks;  // how often each option was picked for the word
  int auto_threshold = 10;
  bool overlay_throws = false, overlay_refuses = false, sort_throws = false, send_throws = false;
  ConfirmFn confirm;
  CancelFn cancel;
  std::vector<std::string> shown;
  std::unique_ptr<Chooser> chooser;

  // With `report_kept`, the notice that the word stayed as typed is an
  // event too.
  explicit Loop(bool report_kept = false) {
    ChooserServices s;
    if (report_kept)
      s.word_kept = [this] { events.push_back("word kept"); };
    s.sort_by_frequency = [this](const std::string&, const std::vector<std::string>& o) {
      if (sort_throws)
        throw std::runtime_error("sort");
      auto sorted = o;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [this](auto& a, auto& b) { return picks[a] > picks[b]; });
      return sorted;
    };
    s.should_auto_inject = [this](const std::string&, const std::vector<std::string>& o) {
      return picks[o.front()] >= auto_threshold;
    };
    s.record_pick = [this](const std::string& w, const std::string& c) {
      events.push_back("pick " + w + " " + c);
    };
    s.send = [this](const Sends& sends, SendTarget target) {
      events.push_back((target == SendTarget::document ? "post " : "") + rendered(sends));
      if (send_throws)
        throw std::runtime_error("send");
    };
    s.show_overlay = [this](const std::vector<std::string>& c, ConfirmFn on_confirm,
                            CancelFn on_cancel, const std::string& source) {
      if (overlay_throws)
        throw std::runtime_error("overlay");
      if (overlay_refuses)
        return false;
      events.push_back("overlay " + source);
      shown = c;
      confirm = std::move(on_confirm);
      cancel = std::move(on_cancel);
      return true;
    };
    s.set_ui_active = [this](bool a) { events.push_back(a ? "latch on" : "latch off"); };
    s.log = [this](std::string_view l) { events.push_back("log " + std::string(l)); };
    chooser = std::make_unique<Chooser>(std::move(s));
  }
};

ChooserRequest request(std::string word, std::string trigger) {
  return ChooserRequest{std::move(word), {WADA, WADA2}, std::move(trigger)};
}

TEST(Chooser, QueueItemsInOrderAndStop) {
  Loop loop;
  UiQueue q;
  EXPECT_EQ(loop.chooser->tick(q), TickOutcome::idle);
  q.push(request("wada", "space"));
  q.push(StopMarker{});
  q.push(request("wada", "space"));
  EXPECT_EQ(loop.chooser->tick(q), TickOutcome::handled);
  EXPECT_EQ(loop.chooser->tick(q), TickOutcome::stop);
  EXPECT_EQ(q.size(), 1u);  // the loop ends; the rest stays unread
}

TEST(Chooser, LearnedFavouriteIsInjectedAtOnce) {
  Loop loop;
  loop.picks[WADA2] = 10;
  loop.chooser->handle(request("wada", "."));
  EXPECT_EQ(loop.events, (std::vector<std::string>{
                             "erase 4 + type " + WADA2 + " + type .", "pick wada " + WADA2,
                             "latch off", "log   [wada]  →  " + WADA2 + "  (auto, learned)"}));
}

TEST(Chooser, OverlayConfirmInjectsRecordsThenClearsLatch) {
  Loop loop;
  loop.picks[WADA2] = 3;  // sorted first, but not enough to skip the chooser
  loop.chooser->handle(request("wada", "enter"));
  EXPECT_EQ(loop.events, std::vector<std::string>{"overlay wada"});
  EXPECT_EQ(loop.shown, (std::vector<std::string>{WADA2, WADA}));
  loop.events.clear();
  loop.confirm(WADA, true);
  EXPECT_EQ(loop.events, (std::vector<std::string>{"erase 4 + type " + WADA + " + key enter",
                                                   "pick wada " + WADA, "latch off",
                                                   "log   [wada]  →  " + WADA + "  (overlay)"}));
}

// Typing on settles the highlighted spelling: injected as a pick is, but
// not learned as one.
TEST(Chooser, SpellingSettledByTypingOnIsNotCounted) {
  Loop loop;
  loop.chooser->handle(request("wada", "space"));
  loop.events.clear();
  loop.confirm(WADA, false);
  EXPECT_EQ(loop.events,
            (std::vector<std::string>{"erase 4 + type " + WADA + " + key space", "latch off",
                                      "log   [wada]  →  " + WADA + "  (typed on)"}));
}

TEST(Chooser, CancelGivesBackTheSwallowedTrigger) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"space", {"key space"}},
      {"enter", {"key enter"}},
      {",", {"type ,"}},
      {"?", {"type ?"}},
      {"tab", {}},
  };
  for (const auto& [trigger, keys] : cases) {
    Loop loop;
    loop.chooser->handle(request("wada", trigger));
    loop.events.clear();
    loop.cancel(false);
    std::vector<std::string> expected = keys;
    expected.push_back("latch off");
    expected.push_back("log   [wada]  →  (cancelled)");
    EXPECT_EQ(loop.events, expected) << "trigger " << trigger;
  }
}

// Leaving the chooser for another window: keys sent now would land there,
// so the trigger goes back to the window the word was typed in.
TEST(Chooser, LeavingForAnotherWindowGivesTheTriggerBackToTheDocument) {
  Loop loop;
  loop.chooser->handle(request("wada", "."));
  loop.events.clear();
  loop.cancel(true);
  EXPECT_EQ(loop.events,
            (std::vector<std::string>{"post type .", "latch off",
                                      "log   [wada]  →  (cancelled, left for another window)"}));
}

// Every end that leaves the word as typed tells the interpreter once, and
// before the latch clears: the first key decided after the latch opens must
// already see it. A pick tells nothing; the word counts as Sinhala already.
TEST(Chooser, AnEndWithoutAPickIsToldBeforeTheLatchClears) {
  struct End {
    const char* how;
    std::function<void(Loop&)> run;
    bool kept;
  };
  const auto opened = [](Loop& l) { l.chooser->handle(request("wada", "space")); };
  const End cases[] = {
      {"cancelled",
       [&](Loop& l) {
         opened(l);
         l.cancel(false);
       },
       true},
      {"left for another window",
       [&](Loop& l) {
         opened(l);
         l.cancel(true);
       },
       true},
      {"no window could be made",
       [&](Loop& l) {
         l.overlay_refuses = true;
         opened(l);
       },
       true},
      {"the window failed",
       [&](Loop& l) {
         l.overlay_throws = true;
         opened(l);
       },
       true},
      {"the sort failed",
       [&](Loop& l) {
         l.sort_throws = true;
         opened(l);
       },
       true},
      {"the window went without a callback",
       [&](Loop& l) {
         opened(l);
         for (int tick = 0; tick < 2; ++tick)
           if (l.chooser->latch_orphaned(true, false, true))
             l.events.push_back("latch off");  // what the main loop then does
       },
       true},
      {"picked",
       [&](Loop& l) {
         opened(l);
         l.confirm(WADA2, true);
       },
       false},
      {"typed on",
       [&](Loop& l) {
         opened(l);
         l.confirm(WADA, false);
       },
       false},
      {"the learned favourite",
       [&](Loop& l) {
         l.picks[WADA2] = 10;
         opened(l);
       },
       false},
      {"the favourite's injection failed half way",
       [&](Loop& l) {
         l.picks[WADA] = 20;
         l.send_throws = true;
         opened(l);
       },
       false},
  };
  for (const End& c : cases) {
    SCOPED_TRACE(c.how);
    Loop loop(true);
    c.run(loop);
    const auto& ev = loop.events;
    const auto kept = std::find(ev.begin(), ev.end(), "word kept");
    const auto latch_off = std::find(ev.begin(), ev.end(), "latch off");
    ASSERT_NE(latch_off, ev.end());
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "word kept"), c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_LT(kept - ev.begin(), latch_off - ev.begin());
    }
  }
}

// Quotes the lookup trimmed off stay around the chosen spelling.
TEST(Chooser, TrimmedEndsOfTheTypedWordAreKept) {
  Loop loop;
  loop.chooser->handle(request("\"wada'", "space"));
  loop.events.clear();
  loop.confirm(WADA, true);
  EXPECT_EQ(loop.events.front(), "erase 6 + type \"" + WADA + "' + key space");
  EXPECT_EQ(loop.events[1], "pick \"wada' " + WADA);  // the counts normalise the word

  Loop same;
  same.chooser->handle(request("wada", "space"));
  same.events.clear();
  same.confirm("wada", true);  // nothing to replace: only the trigger comes back
  EXPECT_EQ(same.events.front(), "key space");
}

TEST(Chooser, FailuresNeverLeaveTheLatchSet) {
  {
    Loop loop;  // nothing was sent yet: the trigger comes back
    loop.sort_throws = true;
    loop.chooser->handle(request("wada", ","));
    EXPECT_EQ(loop.events,
              (std::vector<std::string>{"log [Chooser] Warning: wada could not be settled — sort",
                                        "type ,", "latch off"}));
  }
  {
    Loop loop;
    loop.overlay_throws = true;
    loop.chooser->handle(request("wada", "space"));
    EXPECT_EQ(loop.events, (std::vector<std::string>{
                               "log [Chooser] Warning: wada could not be settled — overlay",
                               "key space", "latch off"}));
  }
  {
    Loop loop;  // no window could be made: the word stays, as on a cancel
    loop.overlay_refuses = true;
    loop.chooser->handle(request("wada", "space"));
    EXPECT_EQ(loop.events,
              (std::vector<std::string>{"log   [wada]  →  (no chooser window, kept)", "key space",
                                        "latch off", "log   [wada]  →  (cancelled)"}));
  }
  {
    Loop loop;  // the injection had started: no second trigger
    loop.picks[WADA] = 20;
    loop.send_throws = true;
    loop.chooser->handle(request("wada", "space"));
    EXPECT_EQ(loop.events,
              (std::vector<std::string>{"erase 4 + type " + WADA + " + key space",
                                        "log [Chooser] Warning: wada could not be settled — send",
                                        "latch off"}));
  }
  {
    Loop loop;  // confirm whose injection fails: no pick, the latch still clears
    loop.chooser->handle(request("wada", "space"));
    loop.send_throws = true;
    loop.events.clear();
    loop.confirm(WADA, true);
    EXPECT_EQ(loop.events,
              (std::vector<std::string>{"erase 4 + type " + WADA + " + key space",
                                        "log [Chooser] Warning: wada could not be injected — send",
                                        "latch off"}));
  }
}

// The latch is never left set with nothing open to clear it: a state no
// path should reach is noticed after one tick of grace and reported once.
TEST(Chooser, OrphanedLatchIsNoticedAfterATickOfGrace) {
  Loop loop;
  struct Tick {
    bool latched, overlay_open, queue_empty, orphaned;
  };
  const Tick ticks[] = {
      {true, false, false, false},  // a request waits: the latch is right
      {true, false, true, false},   // first tick without request or overlay: grace
      {true, true, true, false},    // the overlay opened meanwhile
      {true, false, true, false},   // grace starts again
      {true, false, true, true},    // second tick in a row: orphaned
      {true, false, true, false},   // reported once; counting starts again
      {false, false, true, false},
  };
  for (const Tick& t : ticks)
    EXPECT_EQ(loop.chooser->latch_orphaned(t.latched, t.overlay_open, t.queue_empty), t.orphaned);
}

// The open chooser answers the keys the user types, in order: the keys of
// the chooser act on it; a key that types text settles the highlighted
// spelling and goes on; Backspace and shortcuts cancel and go on; a digit
// beyond the options and auto-repeats of the trigger do nothing.
TEST(Chooser, AnswersToTheUsersKeys) {
  using Kind = KeyAnswer::Kind;
  struct Case {
    const char* name;
    Modifiers mods;
    bool repeat;
    Kind kind;
    int highlighted_after;  // starting from 0, three options
  };
  const Modifiers none{}, shift{true, false, false, false}, ctrl{false, true, false, false},
      alt_gr{false, true, true, false};
  const Case cases[] = {
      {"right", none, false, Kind::move, 1},
      {"tab", none, false, Kind::move, 1},
      {"left", none, false, Kind::move, 2},
      {"right", none, true, Kind::move, 1},
      {"space", none, false, Kind::confirm, 0},
      {"enter", none, false, Kind::confirm, 0},
      {"space", none, true, Kind::nothing, 0},
      {"enter", none, true, Kind::nothing, 0},
      {"escape", none, false, Kind::cancel, 0},
      {"2", none, false, Kind::confirm, 1},
      {"3", none, false, Kind::confirm, 2},
      {"4", none, false, Kind::nothing, 0},
      {"0", none, false, Kind::nothing, 0},
      {"1", none, true, Kind::nothing, 0},
      {"k", none, false, Kind::settle_then_type, 0},
      {"K", shift, false, Kind::settle_then_type, 0},
      {"!", shift, false, Kind::settle_then_type, 0},  // Shift+1 types text, it is no digit
      {".", none, false, Kind::settle_then_type, 0},
      {"\u0d9a", none, false, Kind::settle_then_type, 0},  // a Sinhala layout's letter
      {"backspace", none, false, Kind::cancel_then_type, 0},
      {"c", ctrl, false, Kind::cancel_then_type, 0},
      {"q", alt_gr, false, Kind::cancel_then_type, 0},
      {"delete", none, false, Kind::cancel_then_type, 0},
      {"f8", none, false, Kind::cancel_then_type, 0},
      {"", none, false, Kind::cancel_then_type, 0},  // a key without a name
  };
  for (const Case& c : cases) {
    overlay_model::Selection selection(3);
    ChooserKey key;
    key.name = c.name;
    key.modifiers = c.mods;
    key.repeat = c.repeat;
    const KeyAnswer answer = answer_key(key, selection);
    EXPECT_EQ(answer.kind, c.kind) << c.name;
    EXPECT_EQ(selection.highlighted(), c.highlighted_after) << c.name;
    EXPECT_EQ(answer.consumed(),
              c.kind != Kind::settle_then_type && c.kind != Kind::cancel_then_type);
  }
  // A digit key named "!" because the release of the Shift before it was
  // still held when it was named: the gate saw Shift go up, so it is a digit.
  ChooserKey late;
  late.name = "!";
  late.key.vk = 0x32;
  overlay_model::Selection lagging(3);
  EXPECT_EQ(answer_key(late, lagging).kind, Kind::confirm);
  EXPECT_EQ(lagging.highlighted(), 1);
  late.modifiers.shift = true;  // really Shift+2: text
  EXPECT_EQ(answer_key(late, lagging).kind, Kind::settle_then_type);

  ChooserKey packet;  // text another program typed as a character
  packet.key.unicode = true;
  overlay_model::Selection selection(3);
  EXPECT_EQ(answer_key(packet, selection).kind, Kind::settle_then_type);
}

TEST(Chooser, NewWordLines) {
  EXPECT_EQ(new_word_line("mama", "\u0db8\u0db8", true), "  [mama]  →  \u0db8\u0db8");
  EXPECT_EQ(new_word_line("hello", "hello", false), "  [hello]  →  (English, kept)");
}

}  // namespace
}  // namespace tavrin
