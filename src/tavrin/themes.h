// Colour palettes of the tray program's own windows and the glass flag.
// config.json chooses both once at start-up; afterwards they never change.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"

namespace tavrin::themes {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Thirteen "#rrggbb" colours plus the tray icon's fill.
struct Palette {
  std::string bg, bg_card, bg_input, bg_selected, bg_hover, bg_row_alt, bg_btn, border, fg,
      fg_normal, fg_title, fg_sinhala, fg_error;
  Rgb tray;
  bool operator==(const Palette&) const = default;
};

struct NamedPalette {
  const char* name;
  Palette palette;
};

// The seven palettes, in their fixed order.
const std::array<NamedPalette, 7>& THEMES();
inline constexpr std::string_view DEFAULT_THEME = "Red & Black";

// Exact-name lookup (case and spaces count).
std::optional<Palette> find(std::string_view name);

// Moves each channel of "#rrggbb" towards white by `hundredths` / 100,
// rounding an exact half to the even neighbour. Integer arithmetic keeps the
// halves exact (a float 0.1 would make 34.5 slightly more or less).
std::string lighten(std::string_view hex, int hundredths);

// "#RRGGBB" (either case, "#" optional) to 0xAABBGGRR. Malformed input gives
// nullopt rather than a wrong tint.
std::optional<std::uint32_t> hex_to_abgr(std::string_view hex_color, std::uint8_t alpha = 85);

// "#rrggbb" to its channels; nullopt when malformed.
std::optional<Rgb> parse_hex(std::string_view hex);

inline constexpr double GLASS_ALPHA = 0.9;

class Themes {
 public:
  // Reads config.json; any failure gives the default theme without glass,
  // and a file that exists but cannot be used says why in a warning line
  // first. Prints "[Theme] {name} | Glass: ON|OFF".
  void load(const std::filesystem::path& config_json, const LogFn& log);

  // The active palette; under glass four backgrounds are lightened.
  Palette get() const;
  bool is_glass_enabled() const { return glass_; }
  const std::string& current() const { return current_; }

 private:
  std::string current_{DEFAULT_THEME};
  bool glass_ = false;
};

}  // namespace tavrin::themes
