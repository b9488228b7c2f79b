// The Singlish scan over any word: it never fails, a word that is not blank
// never comes back empty, and every Latin letter except c, C, x and X (the
// only letters no table knows) is converted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "engine/transliterator.h"
#include "fuzz_support.h"

using tavrin::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view word(reinterpret_cast<const char*>(data), size);
  const std::string out = tavrin::engine::transliterate(word);
  if (tavrin::text::trim_space(word).empty()) {
    require(out == word, "a blank word must come back unchanged", word);
    return 0;
  }
  require(!out.empty(), "a word that is not blank gave nothing", word);
  if (tavrin::text::is_valid_utf8(word))
    require(tavrin::text::is_valid_utf8(out), "well-formed input gave ill-formed output", word);
  for (const char c : out) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    require(!letter || c == 'c' || c == 'C' || c == 'x' || c == 'X',
            "a Latin letter was left unconverted", word);
  }
  return 0;
}
