// A real dictionary over a small word table, for the tests that type words
// through the interpreter. Unknown words go to the real transliterator, so
// a test that wants one's conversion asks engine::transliterate for it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/dictionary.h"
#include "word_list.h"

namespace tavrin::test {

// mama → මම (also an ambiguous word), wada → වැඩ or වද (a chooser), ada → අද
// (ambiguous), blank → an empty option and ඛ, allblank → only an empty
// option, same → itself; English: hello, the, is.
inline const char* const kStandardMap = R"({
  "mama": ["\u0db8\u0db8"],
  "wada": ["\u0dc0\u0dd0\u0da9", "\u0dc0\u0daf"],
  "ada": ["\u0d85\u0daf"],
  "blank": ["", "\u0d9b"],
  "allblank": [""],
  "same": ["same"]
})";

inline std::unique_ptr<engine::Dictionary> dictionary_of(const std::string& map_json,
                                                         const std::string& english_words) {
  auto dict = std::make_unique<engine::Dictionary>(null_log());
  engine::Dictionary::Sources sources;
  sources.english = {"english_words.txt", padded_word_list(english_words), {}, false};
  sources.map = {"sinhala_map.json", map_json, {}, false};
  sources.my_words = {"my_words.json", std::nullopt, "not there", true};
  std::string why;
  if (!dict->initialize_from(std::move(sources), &why))
    throw std::runtime_error("test dictionary: " + why);
  return dict;
}

inline std::unique_ptr<engine::Dictionary> standard_dictionary() {
  return dictionary_of(kStandardMap, "hello\nthe\nis\n");
}

}  // namespace tavrin::test
