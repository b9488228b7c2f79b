// English word lists for tests. The loader refuses a list of fewer than
// Dictionary::kMinEnglishWords different words, so the few words a test
// needs go in beside fillers ("qqfill0000" ... "qqfill0999") that no test
// types or looks up. The fillers come first, so that whatever the test's own
// text ends with (a last line with no line feed, say) still ends the file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "engine/dictionary.h"

namespace tavrin::test {

inline constexpr std::size_t kFillerWords = engine::Dictionary::kMinEnglishWords;
static_assert(kFillerWords <= 10000, "the fillers are numbered with four digits");

inline std::string filler_words(std::size_t count = kFillerWords) {
  std::string out;
  char line[16];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "qqfill%04zu\n", i);
    out += line;
  }
  return out;
}

// `words` with enough fillers before it for the list to load.
inline std::string padded_word_list(std::string words) {
  return filler_words() + words;
}

}  // namespace tavrin::test
