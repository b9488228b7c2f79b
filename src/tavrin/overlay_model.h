// What the candidate overlay shows and how it answers keys and the mouse,
// apart from any window system: the texts, the grid, the layout from
// measured text sizes, and the highlight.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::overlay_model {

inline constexpr int MAX_COLS = 5;

std::string title_text();  // "ශබ්ද තෝරන්න  ·  Select a word"
std::string typed_text(std::string_view source_word);  // "You typed:  {word}"
std::string tile_text(std::string_view candidate);     // "  {word}  "
std::string number_text(int index);                    // "(1)" for index 0
std::string hint_text();

struct Grid {
  int cols = 1, rows = 1;
};
// cols = min(n, 5), rows = ceil(n / cols); candidate i at (i / cols, i % cols).
Grid grid_for(int n);

// Key names the window layer reports: "right", "left", "tab", "space",
// "enter", "escape", "0".."9"; anything else is another key.
enum class Action { none, moved, confirm, cancel, beep };

class Selection {
 public:
  explicit Selection(int count) : count_(count < 1 ? 1 : count) {}
  Action on_key(std::string_view name);
  // A key-down that repeats a key already held. The overlay opens while the
  // key that ended the word may still be down, and holding Space or Enter
  // past the repeat delay would otherwise pick the first spelling unasked;
  // only the moving keys repeat.
  Action on_repeated_key(std::string_view name);
  // The pointer entered tile i.
  void hover(int index);
  int highlighted() const { return highlighted_; }
  int count() const { return count_; }

 private:
  int count_;
  int highlighted_ = 0;
};

struct Size {
  int w = 0, h = 0;
};
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Natural text sizes, in device pixels.
struct Measured {
  Size title, typed, hint;
  std::vector<Size> tiles;    // of tile_text(candidate i)
  std::vector<Size> numbers;  // of number_text(i)
};

struct Layout {
  Size window;
  Rect card;
  Rect title, typed, hint;    // text boxes
  std::vector<Rect> tiles;    // the coloured tile, text centred inside
  std::vector<Rect> numbers;  // text boxes, numbers[i] under tiles[i]
};

// Packs the rows top to bottom, each centred, with the fixed spacings
// (given at 96 DPI) multiplied by `scale`. Each row of tiles is followed by
// the line of their numbers, each number centred under its own tile.
Layout layout(const Measured& m, double scale);

// Runs of one script in UTF-16 text, so that Sinhala can be drawn with a
// font that has it and the rest with the interface font. Joiners stay with
// their letters; blanks go with Sinhala only inside or around Sinhala text.
struct Run {
  std::size_t start = 0, length = 0;
  bool sinhala = false;
};
std::vector<Run> script_runs(std::u16string_view text);

// Top-left corner that centres `window` on `screen`, never off its left or top edge.
Rect place(Size window, Size screen);

}  // namespace tavrin::overlay_model
