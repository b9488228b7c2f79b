// Both FM scans and the encoding test over any text, with the shipped table
// (or a small fixed one when the tree has none yet).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/text.h"
#include "engine/fm_converter.h"
#include "fuzz_support.h"

namespace engine = tavrin::engine;
using tavrin::fuzz::require;

namespace {

// The entries l and A share one value, and the value of fl joins those of l and f in reverse
// order, so this table too holds a duplicate and a reordering.
constexpr std::string_view kSmallTable =
    "{\"mappings\": {\"singles\": {\"f\": \"\xE0\xB7\x99\", \"l\": \"\xE0\xB6\x9A\", "
    "\"A\": \"\xE0\xB6\x9A\"}, \"combos\": {\"fl\": \"\xE0\xB6\x9A\xE0\xB7\x99\"}}}";

engine::FmConverter& converter() {
  // Built on the first input and never deleted, so later inputs share one converter and no
  // destructor runs at exit.
  static auto* fm = [] {
    std::filesystem::path file = std::filesystem::path(TAVRIN_SOURCE_DATA_DIR) / "fm_abhaya.json";
    std::error_code ec;
    // A failed lookup does not throw here; it counts as a missing file and selects the small
    // table.
    if (!std::filesystem::exists(file, ec)) {
      file = tavrin::fuzz::scratch_file("fm_abhaya.json");
      tavrin::fuzz::write_bytes(file, kSmallTable);
    }
    return new engine::FmConverter(file, tavrin::null_log());
  }();
  return *fm;
}

bool has_sinhala(std::string_view s) {
  for (const char32_t c : tavrin::text::to_u32(s))
    if (c >= 0x0D80 && c <= 0x0DFF)
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto& fm = converter();
  const std::string uni = fm.fm_to_unicode(bytes);
  const std::string legacy = fm.unicode_to_fm(bytes);
  // Ill-formed input still runs through both scans above, but promises nothing about their output.
  if (tavrin::text::is_valid_utf8(bytes)) {
    require(tavrin::text::is_valid_utf8(uni), "fm_to_unicode gave ill-formed text", bytes);
    require(tavrin::text::is_valid_utf8(legacy), "unicode_to_fm gave ill-formed text", bytes);
  }
  const auto encoding = engine::detect_encoding(bytes);
  // One code point from U+0D80 to U+0DFF is enough for "unicode"; empty text has none and must
  // give "legacy".
  require(encoding == (has_sinhala(bytes) ? "unicode" : "legacy"), "wrong encoding", bytes);
  return 0;
}
