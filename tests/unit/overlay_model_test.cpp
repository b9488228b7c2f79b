#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/text.h"
#include "tavrin/overlay_model.h"

using namespace tavrin::overlay_model;

TEST(OverlayModel, GridFillsRowByRowWithAtMostFiveColumns) {
  struct Case {
    int n, cols, rows;
  };
  const Case cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1},  {5, 5, 1},
                        {6, 5, 2}, {7, 5, 2}, {10, 5, 2}, {11, 5, 3}};
  for (const auto& c : cases) {
    const Grid g = grid_for(c.n);
    EXPECT_EQ(g.cols, c.cols) << c.n;
    EXPECT_EQ(g.rows, c.rows) << c.n;
  }
}

TEST(OverlayModel, KeysMoveConfirmCancelOrBeep) {
  struct Step {
    const char* key;
    Action action;
    int highlighted;
  };
  struct Case {
    int n;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {3, {{"left", Action::moved, 2}, {"right", Action::moved, 0}, {"tab", Action::moved, 1}}},
      {7, {{"left", Action::moved, 6}, {"right", Action::moved, 0}}},  // wraps both ways
      {3, {{"4", Action::none, 0}, {"0", Action::none, 0}, {"2", Action::confirm, 1}}},
      {3, {{"shift", Action::beep, 0}, {"a", Action::beep, 0}, {"f1", Action::beep, 0}}},
      {9, {{"9", Action::confirm, 8}}},
      {2,
       {{"right", Action::moved, 1}, {"enter", Action::confirm, 1}, {"space", Action::confirm, 1}}},
      {2, {{"escape", Action::cancel, 0}}},
  };
  for (const auto& c : cases) {
    Selection s(c.n);
    for (const auto& step : c.steps) {
      SCOPED_TRACE(std::to_string(c.n) + " candidates, key " + step.key);
      EXPECT_EQ(s.on_key(step.key), step.action);
      EXPECT_EQ(s.highlighted(), step.highlighted);
    }
  }
}

// The key that ended the word may still be held when the overlay opens:
// its repeats must neither pick, cancel nor beep; held arrows still move.
TEST(OverlayModel, RepeatedKeysOnlyMove) {
  Selection s(3);
  for (const char* key : {"space", "enter", "escape", "2", "shift", "a"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(s.on_repeated_key(key), Action::none);
    EXPECT_EQ(s.highlighted(), 0);
  }
  EXPECT_EQ(s.on_repeated_key("right"), Action::moved);
  EXPECT_EQ(s.on_repeated_key("tab"), Action::moved);
  EXPECT_EQ(s.on_repeated_key("left"), Action::moved);
  EXPECT_EQ(s.highlighted(), 1);
  EXPECT_EQ(s.on_key("space"), Action::confirm);
}

TEST(OverlayModel, HoverMovesTheHighlightAndStaysWhenThePointerLeaves) {
  Selection s(3);
  s.hover(1);
  s.hover(-1);  // off every tile: nothing changes
  s.hover(7);
  EXPECT_EQ(s.highlighted(), 1);
  EXPECT_EQ(s.on_key("enter"), Action::confirm);
  EXPECT_EQ(s.highlighted(), 1);
}

TEST(OverlayModel, Texts) {
  EXPECT_EQ(tavrin::text::hex_code_points(title_text().substr(0, title_text().find(' '))),
            "U+0DC1 U+0DB6 U+0DCA U+0DAF");
  EXPECT_NE(title_text().find("  \u00B7  Select a word"), std::string::npos);
  EXPECT_EQ(typed_text("wada"), "You typed:  wada");
  EXPECT_EQ(tile_text("x"), "  x  ");
  EXPECT_EQ(number_text(0), "(1)");
  EXPECT_EQ(hint_text(),
            "\u2190 \u2192  Tab  to navigate    Space  Enter  to confirm    Esc  to cancel");
}

TEST(OverlayModel, SevenTilesLayOutInTwoCentredRowsOverTheirNumbers) {
  Measured m;
  m.title = {200, 20};
  m.typed = {100, 16};
  m.hint = {300, 14};
  for (int i = 0; i < 7; ++i) {
    m.tiles.push_back({60 + 10 * i, 40});  // widths differ: columns take the widest
    m.numbers.push_back({20, 14});
  }
  const Layout l = layout(m, 1.0);
  ASSERT_EQ(l.tiles.size(), 7u);
  // Tile = text + 14/10 inner space; cells add 8/4 around each tile.
  EXPECT_EQ(l.tiles[0].w, 60 + 28);
  EXPECT_EQ(l.tiles[0].h, 40 + 20);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(l.tiles[static_cast<std::size_t>(i)].y, l.tiles[0].y);
  // The second row of tiles comes below the first row's numbers: 4 under the
  // tiles, 6 to the numbers, 14 of numbers, 10, and 4 above the next tiles.
  EXPECT_EQ(l.tiles[5].y, l.tiles[0].y + 60 + 4 + 6 + 14 + 10 + 4);
  // Column 0 is as wide as tile 5 (the widest in it): tile 0 sits centred in it.
  EXPECT_EQ(l.tiles[0].x - l.tiles[5].x, (138 - 88) / 2);
  // Rows and the card: the tile grid is the widest row here.
  int grid_w = 0;
  for (int c = 0; c < 5; ++c) grid_w += (c < 2 ? 60 + 10 * (c + 5) : 60 + 10 * c) + 28 + 16;
  EXPECT_EQ(l.card.w, grid_w + 64);
  EXPECT_EQ(l.window.w, l.card.w + 4);
  EXPECT_EQ(l.window.h, l.card.h + 4);
  EXPECT_EQ(l.card.x, 2);
  EXPECT_EQ(l.title.y, 2 + 22);
  EXPECT_EQ(l.typed.y, l.title.y + 20 + 6);
  EXPECT_EQ(l.tiles[0].y, l.typed.y + 16 + 10 + 4);
  // Numbers: each 6 below its own row of tile cells, centred in its tile's column.
  EXPECT_EQ(l.numbers[0].y, l.tiles[0].y + 60 + 4 + 6);
  EXPECT_EQ(l.numbers[4].y, l.numbers[0].y);
  EXPECT_EQ(l.numbers[5].y, l.tiles[5].y + 60 + 4 + 6);
  EXPECT_EQ(l.numbers[0].x, l.numbers[5].x);
  EXPECT_EQ(l.numbers[0].x, l.tiles[5].x + (138 - 20) / 2);
  EXPECT_EQ(l.numbers[2].x, l.tiles[2].x + (60 + 20 + 28 - 20) / 2);
  EXPECT_EQ(l.hint.y, l.numbers[5].y + 14 + 12);
  EXPECT_EQ(l.window.h, l.hint.y + 14 + 22 + 2);
  EXPECT_EQ(l.hint.x, 2 + 32 + (grid_w - 300) / 2);  // centred
}

// Text sizes as the tray program measures them at 96 DPI: the tile font is
// large, so spellings of two letters and of five give tiles of very
// different widths, while the number labels are small. The second set has
// tiles narrower than a label with its space around it, so that the label
// decides the column's width.
struct SizeSet {
  const char* name;
  std::vector<int> tile_widths;  // cycled over the options
  int tile_h, number_w, number_h;
};
const SizeSet kSizeSets[] = {
    {"spellings", {104, 188, 96, 151, 212, 118, 89, 167, 133}, 51, 17, 14},
    {"tiny tiles", {12, 30, 18}, 16, 24, 14},
};

Measured measured(const SizeSet& set, int n, double scale) {
  const auto at = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
  Measured m;
  m.title = {at(262), at(18)};
  m.typed = {at(104), at(16)};
  m.hint = {at(431), at(14)};
  for (int i = 0; i < n; ++i) {
    const int w = set.tile_widths[static_cast<std::size_t>(i) % set.tile_widths.size()];
    m.tiles.push_back({at(w), at(set.tile_h)});
    m.numbers.push_back(
        {at(set.number_w + (i == 0 ? -1 : 0)), at(set.number_h)});  // "(1)" is narrower
  }
  return m;
}

bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

// Each number label is the digit that picks the tile above it: it stands
// centred under that tile, in the tile's column, on a line of its own just
// below that row of tiles, however many options there are and at every
// screen scale.
TEST(OverlayModel, EachNumberStandsCentredUnderItsOwnTile) {
  for (const SizeSet& set : kSizeSets) {
    for (const double scale : {1.0, 1.5, 2.0}) {
      const auto at = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
      for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(std::string(set.name) + ", " + std::to_string(n) + " options at scale " +
                     std::to_string(scale));
        const Layout l = layout(measured(set, n, scale), scale);
        ASSERT_EQ(l.tiles.size(), static_cast<std::size_t>(n));
        ASSERT_EQ(l.numbers.size(), static_cast<std::size_t>(n));
        const Grid g = grid_for(n);
        for (const Rect& r : {l.title, l.typed, l.hint}) EXPECT_TRUE(inside(r, l.card));
        EXPECT_TRUE(inside(l.card, {0, 0, l.window.w, l.window.h}));
        for (int row = 0; row < g.rows; ++row) {
          const int first = row * g.cols, last = std::min(n, first + g.cols) - 1;
          int tiles_bottom = 0;
          for (int i = first; i <= last; ++i) {
            const Rect& t = l.tiles[static_cast<std::size_t>(i)];
            tiles_bottom = std::max(tiles_bottom, t.y + t.h);
          }
          // What comes next below this row: the next row's tiles, or the hint.
          int next_top = l.hint.y;
          for (int i = last + 1; i < std::min(n, last + 1 + g.cols); ++i)
            next_top = std::min(next_top, l.tiles[static_cast<std::size_t>(i)].y);
          for (int i = first; i <= last; ++i) {
            SCOPED_TRACE("option " + std::to_string(i + 1));
            const Rect& t = l.tiles[static_cast<std::size_t>(i)];
            const Rect& num = l.numbers[static_cast<std::size_t>(i)];
            EXPECT_NEAR(2 * num.x + num.w, 2 * t.x + t.w, 2);  // centres, doubled: within 1 px
            EXPECT_EQ(num.y, tiles_bottom + at(4) + at(6));    // below the row's tile cells
            EXPECT_LT(num.y + num.h, next_top);
            EXPECT_TRUE(inside(t, l.card));
            EXPECT_TRUE(inside(num, l.card));
            if (i < last) {
              const Rect& t2 = l.tiles[static_cast<std::size_t>(i + 1)];
              const Rect& num2 = l.numbers[static_cast<std::size_t>(i + 1)];
              EXPECT_GE(t2.x - (t.x + t.w), 2 * at(8) - 1);
              // Each label keeps its space on both sides: never near the next one.
              EXPECT_GE(num2.x - (num.x + num.w), 2 * at(22) - 1);
            }
          }
        }
        EXPECT_EQ(l.hint.y, l.numbers.back().y + l.numbers.back().h + at(12));
      }
    }
  }
}

TEST(OverlayModel, SpacingScalesWithTheScreen) {
  Measured m;
  m.title = m.typed = m.hint = {10, 10};
  m.tiles = {{10, 10}, {10, 10}};
  m.numbers = {{10, 10}, {10, 10}};
  const Layout l1 = layout(m, 1.0), l2 = layout(m, 2.0);
  EXPECT_EQ(l2.tiles[0].w - 10, 2 * (l1.tiles[0].w - 10));
  EXPECT_EQ(l2.card.x, 4);
}

TEST(OverlayModel, PlacementCentresButNeverGoesOffTheTopLeft) {
  const Rect r = place({300, 200}, {1280, 1024});
  EXPECT_EQ(r.x, 490);
  EXPECT_EQ(r.y, 412);
  const Rect wide = place({2000, 200}, {1280, 1024});
  EXPECT_EQ(wide.x, 0);
  EXPECT_EQ(wide.y, 412);
}

TEST(OverlayModel, ScriptRunsSplitSinhalaFromTheRest) {
  const std::u16string title = u"\u0DC1\u0DB6\u0DCA\u0DAF \u0DAD\u0DDD  \u00B7  Select";
  const auto runs = script_runs(title);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].sinhala);
  EXPECT_EQ(runs[0].length,
            7u);  // the blank between the two words is Sinhala, the two after are not
  EXPECT_FALSE(runs[1].sinhala);
  EXPECT_EQ(runs[1].start + runs[1].length, title.size());

  // A tile: the blanks around one Sinhala word and the joiner inside a conjunct are Sinhala.
  const auto tile = script_runs(u"  \u0D9A\u0DCA\u200D\u0DBB  ");
  ASSERT_EQ(tile.size(), 1u);
  EXPECT_TRUE(tile[0].sinhala);
  const auto typed = script_runs(u"You typed:  \u0DC0");
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed[1].start, 12u);
  EXPECT_TRUE(script_runs(u"").empty());
}
