#include "tavrin/overlay_model.h"

#include <algorithm>
#include <cmath>

namespace tavrin::overlay_model {
namespace {

// Spacings at 96 DPI.
constexpr int kFrame = 2;
constexpr int kCardPadX = 32, kCardPadY = 22;
constexpr int kTilePadX = 14, kTilePadY = 10;
constexpr int kTileGapX = 8, kTileGapY = 4;
constexpr int kNumberPadX = 22;
constexpr int kTitleBelow = 6, kTypedBelow = 10, kNumbersAbove = 6, kHintAbove = 12;

int px(int v, double scale) { return static_cast<int>(std::lround(v * scale)); }

// Cells of a grid: each column as wide as its widest cell, each row as tall
// as its tallest; the content sits centred in its cell.
struct GridBoxes {
  Size total;
  std::vector<Rect> cells;
};
GridBoxes grid_boxes(const std::vector<Size>& cell_sizes, int cols) {
  const int n = static_cast<int>(cell_sizes.size());
  const int rows = (n + cols - 1) / cols;
  std::vector<int> widths(static_cast<std::size_t>(cols), 0), heights(static_cast<std::size_t>(rows), 0);
  for (int i = 0; i < n; ++i) {
    auto& w = widths[static_cast<std::size_t>(i % cols)];
    auto& h = heights[static_cast<std::size_t>(i / cols)];
    w = std::max(w, cell_sizes[static_cast<std::size_t>(i)].w);
    h = std::max(h, cell_sizes[static_cast<std::size_t>(i)].h);
  }
  GridBoxes g;
  for (int i = 0; i < n; ++i) {
    const int c = i % cols, r = i / cols;
    int x = 0, y = 0;
    for (int k = 0; k < c; ++k) x += widths[static_cast<std::size_t>(k)];
    for (int k = 0; k < r; ++k) y += heights[static_cast<std::size_t>(k)];
    g.cells.push_back({x, y, widths[static_cast<std::size_t>(c)], heights[static_cast<std::size_t>(r)]});
  }
  for (int w : widths) g.total.w += w;
  for (int h : heights) g.total.h += h;
  return g;
}

Rect centred_in(const Rect& cell, Size content) {
  return {cell.x + (cell.w - content.w) / 2, cell.y + (cell.h - content.h) / 2, content.w, content.h};
}

}  // namespace

std::string title_text() {
  return "\u0DC1\u0DB6\u0DCA\u0DAF \u0DAD\u0DDD\u0DBB\u0DB1\u0DCA\u0DB1  \u00B7  Select a word";
}
std::string typed_text(std::string_view source_word) {
  return "You typed:  " + std::string(source_word);
}
std::string tile_text(std::string_view candidate) { return "  " + std::string(candidate) + "  "; }
std::string number_text(int index) { return "(" + std::to_string(index + 1) + ")"; }
std::string hint_text() {
  return "\u2190 \u2192  Tab  to navigate    Space  Enter  to confirm    Esc  to cancel";
}

Grid grid_for(int n) {
  const int cols = std::clamp(n, 1, MAX_COLS);
  return {cols, (std::max(n, 1) + cols - 1) / cols};
}

Action Selection::on_key(std::string_view name) {
  if (name == "right" || name == "tab") {
    highlighted_ = (highlighted_ + 1) % count_;
    return Action::moved;
  }
  if (name == "left") {
    highlighted_ = (highlighted_ + count_ - 1) % count_;
    return Action::moved;
  }
  if (name == "space" || name == "enter") return Action::confirm;
  if (name == "escape") return Action::cancel;
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
    const int d = name[0] - '0';
    if (d == 0 || d > count_) return Action::none;
    highlighted_ = d - 1;
    return Action::confirm;
  }
  return Action::beep;
}

Action Selection::on_repeated_key(std::string_view name) {
  if (name == "right" || name == "tab" || name == "left") return on_key(name);
  return Action::none;
}

void Selection::hover(int index) {
  if (index >= 0 && index < count_) highlighted_ = index;
}

Layout layout(const Measured& m, double scale) {
  const int n = static_cast<int>(m.tiles.size());
  const int cols = grid_for(n).cols;
  const int tile_pad_x = px(kTilePadX, scale), tile_pad_y = px(kTilePadY, scale);
  const int gap_x = px(kTileGapX, scale), gap_y = px(kTileGapY, scale);
  const int num_pad = px(kNumberPadX, scale);

  std::vector<Size> tile_sizes, tile_cells, number_cells;
  for (const Size& t : m.tiles) {
    const Size tile{t.w + 2 * tile_pad_x, t.h + 2 * tile_pad_y};
    tile_sizes.push_back(tile);
    tile_cells.push_back({tile.w + 2 * gap_x, tile.h + 2 * gap_y});
  }
  for (const Size& s : m.numbers) number_cells.push_back({s.w + 2 * num_pad, s.h});
  const GridBoxes tiles = grid_boxes(tile_cells, cols);
  const GridBoxes numbers = grid_boxes(number_cells, cols);

  const int content_w = std::max({m.title.w, m.typed.w, tiles.total.w, numbers.total.w, m.hint.w});
  const int frame = px(kFrame, scale), pad_x = px(kCardPadX, scale), pad_y = px(kCardPadY, scale);
  const int left = frame + pad_x;
  auto centre_x = [&](int w) { return left + (content_w - w) / 2; };

  Layout out;
  int y = frame + pad_y;
  out.title = {centre_x(m.title.w), y, m.title.w, m.title.h};
  y += m.title.h + px(kTitleBelow, scale);
  out.typed = {centre_x(m.typed.w), y, m.typed.w, m.typed.h};
  y += m.typed.h + px(kTypedBelow, scale);
  const int tiles_x = centre_x(tiles.total.w);
  for (int i = 0; i < n; ++i) {
    Rect cell = tiles.cells[static_cast<std::size_t>(i)];
    cell.x += tiles_x;
    cell.y += y;
    out.tiles.push_back(centred_in(cell, tile_sizes[static_cast<std::size_t>(i)]));
  }
  y += tiles.total.h + px(kNumbersAbove, scale);
  const int numbers_x = centre_x(numbers.total.w);
  for (std::size_t i = 0; i < m.numbers.size(); ++i) {
    Rect cell = numbers.cells[i];
    cell.x += numbers_x;
    cell.y += y;
    out.numbers.push_back(centred_in(cell, m.numbers[i]));
  }
  y += numbers.total.h + px(kHintAbove, scale);
  out.hint = {centre_x(m.hint.w), y, m.hint.w, m.hint.h};
  y += m.hint.h + pad_y;
  out.card = {frame, frame, content_w + 2 * pad_x, y - frame};
  out.window = {out.card.w + 2 * frame, out.card.h + 2 * frame};
  return out;
}

std::vector<Run> script_runs(std::u16string_view text) {
  // Classify every unit: Sinhala, other, or neutral (blanks and joiners).
  // A neutral unit takes the script of its neighbours when both sides agree
  // on Sinhala, else belongs to the other script: a blank between a Sinhala
  // word and Latin text is drawn at the Latin font's width.
  enum Kind { sinhala, other, neutral };
  std::vector<Kind> kinds;
  for (const char16_t c : text) {
    if (c >= 0x0D80 && c <= 0x0DFF) kinds.push_back(sinhala);
    else if (c == u' ' || c == u'\u200C' || c == u'\u200D') kinds.push_back(neutral);
    else kinds.push_back(other);
  }
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] != neutral) continue;
    std::size_t j = i;
    while (j < kinds.size() && kinds[j] == neutral) ++j;
    const bool before = i > 0 && kinds[i - 1] == sinhala;
    const bool after = j < kinds.size() && kinds[j] == sinhala;
    // Inside Sinhala, or at the edge of text that is Sinhala on its only side.
    const bool is_sinhala = (before && after) || (before && j == kinds.size()) || (after && i == 0);
    for (std::size_t k = i; k < j; ++k) kinds[k] = is_sinhala ? sinhala : other;
    i = j - 1;
  }
  std::vector<Run> runs;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const bool s = kinds[i] == sinhala;
    if (!runs.empty() && runs.back().sinhala == s) ++runs.back().length;
    else runs.push_back({i, 1, s});
  }
  return runs;
}

Rect place(Size window, Size screen) {
  return {std::max(0, (screen.w - window.w) / 2), std::max(0, (screen.h - window.h) / 2), window.w,
          window.h};
}

}  // namespace tavrin::overlay_model
