// Win+Shift+F9: what the conversion pastes over the selected text it copied.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::engine {
class FmConverter;
}

namespace tavrin {

// The copied text in the other encoding: FM Abhaya text becomes Unicode,
// anything else becomes FM Abhaya. Nothing when the copy is only white
// space or converts to itself: pasting would change nothing but could
// still disturb the selection or the undo history.
std::optional<std::string> converted_selection(std::string_view copied, engine::FmConverter& fm);

}  // namespace tavrin
