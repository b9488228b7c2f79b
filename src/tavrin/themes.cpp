/*
 * Looks up built-in palettes by name and converts "#rrggbb" strings to channels, lighter shades
 * and packed ABGR values. Themes::load settles the theme name and glass flag from a JSON file,
 * storing a name only if find knows it. Themes::get later looks that name up again and, under
 * glass, lightens a copy. Colours stay strings in the palettes; lighten and hex_to_abgr both go
 * through parse_hex, so they accept the same spellings.
 */
#include "tavrin/themes.h"

#include <cstdio>

#include "common/json.h"
#include "common/text.h"

namespace tavrin::themes {
namespace {

Palette make(const char* bg, const char* bg_card, const char* bg_input, const char* bg_selected,
             const char* bg_hover, const char* bg_row_alt, const char* bg_btn, const char* border,
             const char* fg, const char* fg_normal, const char* fg_title, const char* fg_sinhala,
             const char* fg_error, Rgb tray) {
  return Palette{bg,     bg_card, bg_input,  bg_selected, bg_hover,   bg_row_alt, bg_btn,
                 border, fg,      fg_normal, fg_title,    fg_sinhala, fg_error,   tray};
}

// Gives -1 for anything outside 0-9, a-f and A-F, which parse_hex takes as its sign to reject the
// whole string.
int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::string to_hex(Rgb c) {
  // Exactly "#", six digits and the terminating NUL.
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", c.r, c.g, c.b);
  return out;
}

// c + (255 - c) * k / 100, nearest integer, exact halves to even.
std::uint8_t lighten_channel(int c, int hundredths) {
  // Works in hundredths so that halves stay exact: channel 20 at 10 gives 2000 + 2350 = 4350, that
  // is 43.5, which goes to 44, while channel 10 gives 3450, or 34.5, and stays at 34.
  const int num = c * 100 + (255 - c) * hundredths;
  int q = num / 100;
  const int rem = num % 100;
  if (rem > 50 || (rem == 50 && q % 2 == 1))
    ++q;
  // The cap matters only when hundredths exceeds 100, where the cast would otherwise wrap a bright
  // channel to a dark one.
  return static_cast<std::uint8_t>(q > 255 ? 255 : q);
}

}  // namespace

const std::array<NamedPalette, 7>& THEMES() {
  // Built on the first call and shared afterwards. The first entry must stay the one DEFAULT_THEME
  // names, because Themes::get falls back to index 0.
  static const std::array<NamedPalette, 7> table{{
      {"Red & Black",
       make("#0d0d0d", "#1a0808", "#120505", "#dc2626", "#2d1212", "#150606", "#dc2626", "#dc2626",
            "#ffffff", "#e2e8f0", "#6b7280", "#fca5a5", "#f87171", {220, 38, 38})},
      {"Ocean Dark",
       make("#0a0f1e", "#0d1b2a", "#0a1520", "#0891b2", "#0d2038", "#0a1828", "#0891b2", "#0891b2",
            "#ffffff", "#94a3b8", "#64748b", "#67e8f9", "#f87171", {8, 145, 178})},
      {"Amber Night",
       make("#0f0e09", "#1c1a0e", "#151308", "#d97706", "#2d2810", "#161408", "#d97706", "#d97706",
            "#ffffff", "#d6d3d1", "#78716c", "#fcd34d", "#f87171", {217, 119, 6})},
      {"Emerald",
       make("#0a0f0e", "#0d1f1a", "#091814", "#059669", "#0d2820", "#0a1a15", "#059669", "#059669",
            "#ffffff", "#d1fae5", "#6b7280", "#6ee7b7", "#f87171", {5, 150, 105})},
      {"Sri Lanka",
       make("#0f0a0a", "#1e1010", "#160c0c", "#8b1a1a", "#2a1010", "#180e0e", "#8b1a1a", "#c9a84c",
            "#ffffff", "#e2c98a", "#8a7a4a", "#f0d080", "#f87171", {139, 26, 26})},
      {"Slate",
       make("#111318", "#1e2128", "#161a20", "#3b82f6", "#1e2d3d", "#181c22", "#3b82f6", "#3b82f6",
            "#ffffff", "#94a3b8", "#64748b", "#93c5fd", "#f87171", {59, 130, 246})},
      {"Pure Dark",
       make("#0a0a0a", "#141414", "#101010", "#505050", "#1e1e1e", "#121212", "#505050", "#505050",
            "#ffffff", "#a0a0a0", "#606060", "#c0c0c0", "#f87171", {80, 80, 80})},
  }};
  return table;
}

std::optional<Palette> find(std::string_view name) {
  for (const auto& t : THEMES())
    if (name == t.name)
      return t.palette;
  return std::nullopt;
}

std::optional<Rgb> parse_hex(std::string_view hex) {
  if (!hex.empty() && hex.front() == '#')
    hex.remove_prefix(1);
  // Only one "#" is stripped and the short "#rgb" form is refused here, before the loop indexes
  // six characters.
  if (hex.size() != 6)
    return std::nullopt;
  int v[6];
  for (int i = 0; i < 6; ++i)
    if ((v[i] = hex_digit(hex[static_cast<std::size_t>(i)])) < 0)
      return std::nullopt;
  return Rgb{static_cast<std::uint8_t>(v[0] * 16 + v[1]),
             static_cast<std::uint8_t>(v[2] * 16 + v[3]),
             static_cast<std::uint8_t>(v[4] * 16 + v[5])};
}

std::string lighten(std::string_view hex, int hundredths) {
  const auto c = parse_hex(hex);
  // Malformed input comes back unchanged instead of failing.
  if (!c)
    return std::string(hex);
  return to_hex({lighten_channel(c->r, hundredths), lighten_channel(c->g, hundredths),
                 lighten_channel(c->b, hundredths)});
}

std::optional<std::uint32_t> hex_to_abgr(std::string_view hex_color, std::uint8_t alpha) {
  const auto c = parse_hex(hex_color);
  if (!c)
    return std::nullopt;
  // Each channel is widened before its shift, since a plain byte would promote to signed int.
  // "#0891b2" with alpha 85 (0x55) gives 0x55B29108.
  return (std::uint32_t{alpha} << 24) | (std::uint32_t{c->b} << 16) | (std::uint32_t{c->g} << 8) |
         std::uint32_t{c->r};
}

void Themes::load(const std::filesystem::path& config_json, const LogFn& log) {
  // Defaults go in first, so every failure below, and a repeated load, ends in a known state.
  current_ = std::string(DEFAULT_THEME);
  glass_ = false;
  const auto r = json::read_file(config_json);
  // A missing file is normal and stays silent; only one that exists but is unusable gets the
  // warning.
  if (log && r.status != json::ReadResult::Status::not_found && !(r.ok() && r.value.is_object()))
    log("[Theme] Warning: could not load " + text::path_to_utf8(config_json.filename()) +
        " \u2014 " + (r.ok() ? std::string("expected a JSON object") : r.error));
  if (r.ok() && r.value.is_object()) {
    if (const auto it = r.value.find("theme");
        it != r.value.end() && it->is_string() && find(it->get<std::string>()))
      current_ = it->get<std::string>();
    // Read independently of the theme, so an unknown theme name does not discard the glass choice.
    if (const auto it = r.value.find("glass"); it != r.value.end())
      glass_ = json::truthy(*it);
  }
  if (log)
    log("[Theme] " + current_ + " | Glass: " + (glass_ ? "ON" : "OFF"));
}

Palette Themes::get() const {
  Palette p = find(current_).value_or(THEMES()[0].palette);
  if (glass_) {
    // Changes the copy in p, never the shared table. "#0d0d0d" at 12 becomes "#2a2a2a": 13 * 100 +
    // 242 * 12 = 4204, rounded to 42.
    p.bg = lighten(p.bg, 12);
    p.bg_card = lighten(p.bg_card, 10);
    p.bg_input = lighten(p.bg_input, 10);
    p.bg_row_alt = lighten(p.bg_row_alt, 8);
  }
  return p;
}

}  // namespace tavrin::themes
