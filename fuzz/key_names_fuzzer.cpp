// The key-name function over any report: a name is well-formed UTF-8 with no
// control character, a word name is lower-case words joined by single blanks,
// and the program's own Unicode packets have no name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "common/text.h"
#include "fuzz_support.h"
#include "tavrin/key_names.h"

using tavrin::fuzz::require;

namespace {

void check_word_name(std::string_view name) {
  require(name.front() != ' ' && name.back() != ' ', "a name with an outer blank", name);
  require(name.find("  ") == std::string_view::npos, "a name with a double blank", name);
  for (const char c : name)
    require((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '/',
            "a word name that is not lower-case words", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  tavrin::KeyReport report;
  report.vk = in.ConsumeIntegralInRange<unsigned>(0, 0x1FF);
  report.scan_code = in.ConsumeIntegral<std::uint16_t>();
  report.extended = in.ConsumeBool();
  report.typed = in.ConsumeRemainingBytesAsString();
  const std::string name = tavrin::key_name(report);
  if (report.vk == 0xE7)
    require(name.empty(), "an injected packet was named", name);
  if (name.empty())
    return 0;
  require(tavrin::text::is_valid_utf8(name), "an ill-formed name", name);
  for (const char32_t c : tavrin::text::to_u32(name))
    require(c >= 0x20 && (c < 0x7F || c >= 0xA0), "a name with a control character", name);
  if (name != report.typed && tavrin::text::length(name) > 1)
    check_word_name(name);
  return 0;
}
