// Display texts of the tray program: mode labels (console, tooltip and menu
// share them), the start-up banner and status block, the status line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::labels {

// "hybrid" -> "Hybrid" ...; a value without a label comes back raw.
std::string input_mode_label(std::string_view input_mode);
// "sinhala_first" -> "Sinhala First" ...; raw when unknown.
std::string priority_label(std::string_view priority_mode);

// "Tavrin [Hybrid | Sinhala First]"
std::string icon_title(std::string_view input_mode, std::string_view priority_mode);
// "Mode: Hybrid (F8 to cycle)" and "Priority: Sinhala First"
std::string menu_mode_entry(std::string_view input_mode);
std::string menu_priority_entry(std::string_view priority_mode);

// The lines printed before the components load.
std::vector<std::string> banner_head();
// The status block and help printed after the components loaded.
std::vector<std::string> status_block(bool enabled, std::string_view priority_mode);
// The three lines printed on every mode change: "", "  ── {im} | {pm} ──", "".
std::vector<std::string> status_change(std::string_view input_mode, std::string_view priority_mode);
// "", "Goodbye.", ""
std::vector<std::string> goodbye();

inline constexpr std::string_view TRAY_NAME = "sinhala_typing_tool";
inline constexpr std::string_view VERSION_TEXT = "v1.8.0";

}  // namespace tavrin::labels
