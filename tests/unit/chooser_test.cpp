// The main loop's handling of a chooser request: every effect is recorded
// in one list, so the order (keys first, latch after) is visible.
#include "tavrin/chooser.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace tavrin {
namespace {

const std::string WADA = "\u0dc0\u0dd0\u0da9";
const std::string WADA2 = "\u0dc0\u0daf";

struct Loop {
  std::vector<std::string> events;
  std::map<std::string, int> picks;  // how often each option was picked for the word
  int auto_threshold = 10;
  bool overlay_throws = false, sort_throws = false, inject_throws = false;
  ConfirmFn confirm;
  CancelFn cancel;
  std::vector<std::string> shown;
  std::unique_ptr<Chooser> chooser;

  Loop() {
    ChooserServices s;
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
    s.inject = [this](const std::string& o, const std::string& c, const std::string& t) {
      events.push_back("inject " + o + "|" + c + "|" + t);
      if (inject_throws)
        throw std::runtime_error("inject");
    };
    s.send_key = [this](std::string_view k) { events.push_back("key " + std::string(k)); };
    s.type_text = [this](std::string_view t) { events.push_back("type " + std::string(t)); };
    s.show_overlay = [this](const std::vector<std::string>& c, ConfirmFn on_confirm,
                            CancelFn on_cancel, const std::string& source) {
      if (overlay_throws)
        throw std::runtime_error("overlay");
      events.push_back("overlay " + source);
      shown = c;
      confirm = std::move(on_confirm);
      cancel = std::move(on_cancel);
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
                             "inject wada|" + WADA2 + "|.", "pick wada " + WADA2, "latch off",
                             "log   [wada]  →  " + WADA2 + "  (auto, learned)"}));
}

TEST(Chooser, OverlayConfirmInjectsRecordsThenClearsLatch) {
  Loop loop;
  loop.picks[WADA2] = 3;  // sorted first, but not enough to skip the chooser
  loop.chooser->handle(request("wada", "enter"));
  EXPECT_EQ(loop.events, std::vector<std::string>{"overlay wada"});
  EXPECT_EQ(loop.shown, (std::vector<std::string>{WADA2, WADA}));
  loop.events.clear();
  loop.confirm(WADA);
  EXPECT_EQ(loop.events,
            (std::vector<std::string>{"inject wada|" + WADA + "|enter", "pick wada " + WADA,
                                      "latch off", "log   [wada]  →  " + WADA + "  (overlay)"}));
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
    loop.cancel();
    std::vector<std::string> expected = keys;
    expected.push_back("latch off");
    expected.push_back("log   [wada]  →  (cancelled)");
    EXPECT_EQ(loop.events, expected) << "trigger " << trigger;
  }
}

// Quotes the lookup trimmed off stay around the chosen spelling.
TEST(Chooser, TrimmedEndsOfTheTypedWordAreKept) {
  Loop loop;
  loop.chooser->handle(request("\"wada'", "space"));
  loop.events.clear();
  loop.confirm(WADA);
  EXPECT_EQ(loop.events.front(), "inject \"wada'|\"" + WADA + "'|space");
  EXPECT_EQ(loop.events[1], "pick \"wada' " + WADA);  // the counts normalise the word

  Loop same;
  same.chooser->handle(request("wada", "space"));
  same.events.clear();
  same.confirm("wada");  // nothing to replace: only the trigger comes back
  EXPECT_EQ(same.events.front(), "key space");
}

TEST(Chooser, FailuresNeverLeaveTheLatchSet) {
  {
    Loop loop;  // nothing was sent yet: the trigger comes back
    loop.sort_throws = true;
    loop.chooser->handle(request("wada", ","));
    EXPECT_EQ(loop.events, (std::vector<std::string>{"type ,", "latch off"}));
  }
  {
    Loop loop;
    loop.overlay_throws = true;
    loop.chooser->handle(request("wada", "space"));
    EXPECT_EQ(loop.events, (std::vector<std::string>{"key space", "latch off"}));
  }
  {
    Loop loop;  // the injection had started: no second trigger
    loop.picks[WADA] = 20;
    loop.inject_throws = true;
    loop.chooser->handle(request("wada", "space"));
    EXPECT_EQ(loop.events,
              (std::vector<std::string>{"inject wada|" + WADA + "|space", "latch off"}));
  }
  {
    Loop loop;  // confirm whose injection fails: no pick, the latch still clears
    loop.chooser->handle(request("wada", "space"));
    loop.inject_throws = true;
    loop.events.clear();
    loop.confirm(WADA);
    EXPECT_EQ(loop.events[0], "inject wada|" + WADA + "|space");
    EXPECT_EQ(loop.events[1], "latch off");
  }
}

TEST(Chooser, NewWordLines) {
  EXPECT_EQ(new_word_line("mama", "\u0db8\u0db8", true), "  [mama]  →  \u0db8\u0db8");
  EXPECT_EQ(new_word_line("hello", "hello", false), "  [hello]  →  (English, kept)");
}

}  // namespace
}  // namespace tavrin
