// The UTF-8 helpers over any bytes: decoding never fails, well-formed text
// survives every conversion unchanged, and the word trimming only removes
// trimming characters from the ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "fuzz_support.h"

namespace text = tavrin::text;
using tavrin::fuzz::require;

namespace {

void check_conversions(std::string_view bytes) {
  const std::u32string cps = text::to_u32(bytes);
  // This string, not `bytes`, feeds the UTF-16 round trip: `bytes` may be ill-formed, and only
  // well-formed text can be expected to come back unchanged.
  const std::string back = text::to_utf8(cps);
  require(text::is_valid_utf8(back), "decoded text re-encodes ill-formed", bytes);
  // Checked for ill-formed input too, so `length` must count a bad sequence just as `to_u32`
  // decodes it.
  require(text::length(bytes) == cps.size(), "length disagrees with decoding", bytes);
  require(text::from_utf16(text::to_utf16(back)) == back, "UTF-16 round trip", bytes);
  if (text::is_valid_utf8(bytes))
    require(back == bytes, "well-formed text changed", bytes);
  (void)text::hex_code_points(bytes);
}

void check_trimming(std::string_view bytes) {
  const auto parts = text::split_trimmed(bytes);
  // Together with the loops below, this proves that nothing but trimming characters was cut off.
  require(std::string(parts.lead) + std::string(parts.core) + std::string(parts.trail) == bytes,
          "trimmed parts do not add up", bytes);
  for (const char c : parts.lead)
    require(text::is_trim_char(static_cast<unsigned char>(c)), "lead", bytes);
  for (const char c : parts.trail)
    require(text::is_trim_char(static_cast<unsigned char>(c)), "trail", bytes);
  // The core is empty when the word has only trimming characters, and `front` or `back` of an
  // empty view is undefined.
  if (!parts.core.empty()) {
    require(!text::is_trim_char(static_cast<unsigned char>(parts.core.front())), "core start",
            bytes);
    require(!text::is_trim_char(static_cast<unsigned char>(parts.core.back())), "core end", bytes);
  }
  const std::string lower = text::to_lower(bytes);
  // Compares bytes, not characters.
  require(lower.size() == bytes.size(), "lower-casing changed the length", bytes);
  const std::string_view trimmed = text::trim_space(bytes);
  // An all-blank input trims to an empty view, which `find` reports at position 0, so it passes.
  require(bytes.find(trimmed) != std::string_view::npos, "trim_space invented text", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_conversions(bytes);
  check_trimming(bytes);
  return 0;
}
