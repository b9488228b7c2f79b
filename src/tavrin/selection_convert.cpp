#include "tavrin/selection_convert.h"

#include "common/text.h"
#include "engine/fm_converter.h"

namespace tavrin {

std::optional<std::string> converted_selection(std::string_view copied, engine::FmConverter& fm) {
  if (text::trim_space(copied).empty())
    return std::nullopt;
  std::string result = engine::detect_encoding(copied) == "legacy" ? fm.fm_to_unicode(copied)
                                                                   : fm.unicode_to_fm(copied);
  if (result == copied)
    return std::nullopt;
  return result;
}

}  // namespace tavrin
