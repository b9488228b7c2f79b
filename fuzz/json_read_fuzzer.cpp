// The strict JSON reader over any bytes, and the writer over whatever the
// reader accepts: every accepted document must survive a write in each of
// the three styles and read back equal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.h"
#include "fuzz_support.h"

using tavrin::json::Style;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto parsed = tavrin::json::parse(bytes);
  if (!parsed.ok()) {
    tavrin::fuzz::require(!parsed.error.empty(), "a rejected document names its fault");
    return 0;
  }
  tavrin::fuzz::require(bytes.substr(0, 3) != "\xEF\xBB\xBF", "byte-order mark accepted", bytes);
  tavrin::fuzz::require(tavrin::text::is_valid_utf8(bytes), "ill-formed UTF-8 accepted", bytes);
  (void)tavrin::json::truthy(parsed.value);
  for (const Style style : {Style::pretty, Style::pretty_ascii, Style::one_line}) {
    const std::string written = tavrin::json::dump(parsed.value, style);
    const auto again = tavrin::json::parse(written);
    tavrin::fuzz::require(again.ok(), "written document does not read back", written);
    tavrin::fuzz::require(again.value == parsed.value, "document changed by a write", written);
  }
  return 0;
}
