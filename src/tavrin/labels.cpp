#include "tavrin/labels.h"

#include <array>
#include <utility>

namespace tavrin::labels {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

constexpr std::array<Pair, 4> INPUT_MODE_LABEL{{{"hybrid", "Hybrid"},
                                                {"singlish_always", "Singlish Always"},
                                                {"wijesekera", "Wijesekera"},
                                                {"paused", "Paused"}}};
constexpr std::array<Pair, 2> MODE_LABEL{
    {{"sinhala_first", "Sinhala First"}, {"english_first", "English First"}}};

template <std::size_t N>
std::string label_of(const std::array<Pair, N>& table, std::string_view key) {
  for (const auto& [k, v] : table)
    if (k == key) return std::string(v);
  return std::string(key);
}

}  // namespace

std::string input_mode_label(std::string_view input_mode) {
  return label_of(INPUT_MODE_LABEL, input_mode);
}
std::string priority_label(std::string_view priority_mode) {
  return label_of(MODE_LABEL, priority_mode);
}

std::string icon_title(std::string_view input_mode, std::string_view priority_mode) {
  return "Tavrin [" + input_mode_label(input_mode) + " | " + priority_label(priority_mode) + "]";
}
std::string menu_mode_entry(std::string_view input_mode) {
  return "Mode: " + input_mode_label(input_mode) + " (F8 to cycle)";
}
std::string menu_priority_entry(std::string_view priority_mode) {
  return "Priority: " + priority_label(priority_mode);
}

std::vector<std::string> banner_head() {
  const std::string rule(60, '=');
  return {"", rule, "   Orvek Tavrin  " + std::string(VERSION_TEXT), rule};
}

std::vector<std::string> status_block(bool enabled, std::string_view priority_mode) {
  std::string cycle;
  for (const auto& [key, label] : INPUT_MODE_LABEL) {
    if (!cycle.empty()) cycle += " \u2192 ";
    cycle += label;
  }
  return {"",
          "  Priority  : " + priority_label(priority_mode),
          std::string("  Status    : ") + (enabled ? "ON" : "OFF"),
          "",
          "  F8           \u2014 cycle mode: " + cycle,
          "  F9           \u2014 toggle Sinhala First / English First (Hybrid)",
          "  Win+Shift+F9 \u2014 FM Abhaya \u2194 Unicode convert (selected text)",
          "  Tray icon    \u2014 Quillet | Settings | Quit",
          "",
          "  Hybrid:  /word \u2192 force Sinhala  |  \\word \u2192 keep English",
          "  Map words \u2192 overlay;  other words \u2192 instant conversion",
          "",
          "  Wijesekera:  \\ = conjunct  ` = Rakaraansaya",
          "               H = Yansaya  ~ = Rephaya  ff = \u0DDB",
          "               w+d = \u0D86  W+d = \u0D8C  AltGr+key = rare chars",
          std::string(56, '-'),
          ""};
}

std::vector<std::string> status_change(std::string_view input_mode,
                                       std::string_view priority_mode) {
  return {"", "  \u2500\u2500 " + input_mode_label(input_mode) + " | " +
                  priority_label(priority_mode) + " \u2500\u2500",
          ""};
}

std::vector<std::string> goodbye() { return {"", "Goodbye.", ""}; }

}  // namespace tavrin::labels
