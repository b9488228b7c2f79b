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
// Between a line of numbers and the next row of tiles: more than the numbers
// keep from their own tiles, so that each line reads as the one above it.
constexpr int kNumbersBelow = 10;

int px(int v, double scale) {
  return static_cast<int>(std::lround(v * scale));
}

Rect centred_in(const Rect& cell, Size content) {
  return {cell.x + (cell.w - content.w) / 2, cell.y + (cell.h - content.h) / 2, content.w,
          content.h};
}

}  // namespace

std::string title_text() {
  return "\u0DC1\u0DB6\u0DCA\u0DAF \u0DAD\u0DDD\u0DBB\u0DB1\u0DCA\u0DB1  \u00B7  Select a word";
}
std::string typed_text(std::string_view source_word) {
  return "You typed:  " + std::string(source_word);
}
std::string tile_text(std::string_view candidate) {
  return "  " + std::string(candidate) + "  ";
}
std::string number_text(int index) {
  return "(" + std::to_string(index + 1) + ")";
}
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
  if (name == "space" || name == "enter")
    return Action::confirm;
  if (name == "escape")
    return Action::cancel;
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
    const int d = name[0] - '0';
    if (d == 0 || d > count_)
      return Action::none;
    highlighted_ = d - 1;
    return Action::confirm;
  }
  return Action::beep;
}

Action Selection::on_repeated_key(std::string_view name) {
  if (name == "right" || name == "tab" || name == "left")
    return on_key(name);
  return Action::none;
}

void Selection::hover(int index) {
  if (index >= 0 && index < count_)
    highlighted_ = index;
}

Layout layout(const Measured& m, double scale) {
  const int n = static_cast<int>(m.tiles.size());
  const int cols = grid_for(n).cols;
  const int rows = (n + cols - 1) / cols;
  const int tile_pad_x = px(kTilePadX, scale), tile_pad_y = px(kTilePadY, scale);
  const int gap_x = px(kTileGapX, scale), gap_y = px(kTileGapY, scale);
  const int num_pad = px(kNumberPadX, scale);
  const auto at = [](const std::vector<Size>& v, int i) {
    return i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : Size{};
  };

  // One grid for the tiles and their numbers: a column is as wide as its
  // widest tile with the space around it, or its widest number with its own
  // space, so that each number can stand centred under its tile and never
  // crowd the next one. A row is a line of tiles, then a line of numbers.
  std::vector<Size> tile_sizes;
  std::vector<int> col_w(static_cast<std::size_t>(cols), 0);
  std::vector<int> tile_row_h(static_cast<std::size_t>(rows), 0);
  std::vector<int> number_row_h(static_cast<std::size_t>(rows), 0);
  for (int i = 0; i < n; ++i) {
    const Size t = at(m.tiles, i), num = at(m.numbers, i);
    const Size tile{t.w + 2 * tile_pad_x, t.h + 2 * tile_pad_y};
    tile_sizes.push_back(tile);
    auto& w = col_w[static_cast<std::size_t>(i % cols)];
    w = std::max({w, tile.w + 2 * gap_x, num.w + 2 * num_pad});
    auto& th = tile_row_h[static_cast<std::size_t>(i / cols)];
    th = std::max(th, tile.h + 2 * gap_y);
    auto& nh = number_row_h[static_cast<std::size_t>(i / cols)];
    nh = std::max(nh, num.h);
  }
  int grid_w = 0;
  std::vector<int> col_x;
  for (int w : col_w) {
    col_x.push_back(grid_w);
    grid_w += w;
  }

  const int content_w = std::max({m.title.w, m.typed.w, grid_w, m.hint.w});
  const int frame = px(kFrame, scale), pad_x = px(kCardPadX, scale), pad_y = px(kCardPadY, scale);
  const int left = frame + pad_x;
  auto centre_x = [&](int w) { return left + (content_w - w) / 2; };

  Layout out;
  int y = frame + pad_y;
  out.title = {centre_x(m.title.w), y, m.title.w, m.title.h};
  y += m.title.h + px(kTitleBelow, scale);
  out.typed = {centre_x(m.typed.w), y, m.typed.w, m.typed.h};
  y += m.typed.h + px(kTypedBelow, scale);
  const int grid_x = centre_x(grid_w);
  for (int r = 0; r < rows; ++r) {
    const int first = r * cols, end = std::min(n, first + cols);
    const int tile_h = tile_row_h[static_cast<std::size_t>(r)];
    for (int i = first; i < end; ++i) {
      const int c = i - first;
      const Rect cell{grid_x + col_x[static_cast<std::size_t>(c)], y,
                      col_w[static_cast<std::size_t>(c)], tile_h};
      out.tiles.push_back(centred_in(cell, tile_sizes[static_cast<std::size_t>(i)]));
    }
    y += tile_h + px(kNumbersAbove, scale);
    // Centred in the same column as the tile: the two centres differ by
    // at most the pixel that an odd difference in width leaves over.
    for (int i = first; i < end; ++i) {
      const int c = i - first;
      const Size num = at(m.numbers, i);
      const Rect cell{grid_x + col_x[static_cast<std::size_t>(c)], y,
                      col_w[static_cast<std::size_t>(c)],
                      number_row_h[static_cast<std::size_t>(r)]};
      out.numbers.push_back(centred_in(cell, num));
    }
    y += number_row_h[static_cast<std::size_t>(r)];
    if (r + 1 < rows)
      y += px(kNumbersBelow, scale);
  }
  y += px(kHintAbove, scale);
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
    if (c >= 0x0D80 && c <= 0x0DFF)
      kinds.push_back(sinhala);
    else if (c == u' ' || c == u'\u200C' || c == u'\u200D')
      kinds.push_back(neutral);
    else
      kinds.push_back(other);
  }
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] != neutral)
      continue;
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
    if (!runs.empty() && runs.back().sinhala == s)
      ++runs.back().length;
    else
      runs.push_back({i, 1, s});
  }
  return runs;
}

Rect place(Size window, Size screen) {
  return {std::max(0, (screen.w - window.w) / 2), std::max(0, (screen.h - window.h) / 2), window.w,
          window.h};
}

}  // namespace tavrin::overlay_model
