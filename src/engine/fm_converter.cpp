#include "engine/fm_converter.h"

#include "common/text.h"

namespace tavrin::engine {

FmConverter::FmConverter(std::filesystem::path table_file, LogFn log)
    : table_file_(std::move(table_file)), log_(std::move(log)) {}

void FmConverter::ensure_built() {
  std::call_once(built_, [] {});
}

const FmConverter::Table& FmConverter::forward_table() {
  ensure_built();
  return fm_to_uni_;
}

const FmConverter::Table& FmConverter::reverse_table() {
  ensure_built();
  return uni_to_fm_;
}

std::string FmConverter::fm_to_unicode(std::string_view text) { return std::string(text); }
std::string FmConverter::unicode_to_fm(std::string_view text) { return std::string(text); }

std::string_view detect_encoding(std::string_view text) {
  for (char32_t c : text::to_u32(text)) {
    if (c >= 0x0D80 && c <= 0x0DFF) return "unicode";
  }
  return "legacy";
}

}  // namespace tavrin::engine
