// The candidate lookup and the other word queries over any word and mode.
// A candidate list is never empty; for a word with a core it holds no empty
// string and no string twice; a word made only of trimming characters (or
// nothing) comes back alone and untouched.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "dictionary_fuzz.h"

namespace engine = tavrin::engine;
using tavrin::fuzz::require;

namespace {

// The shipped tables when the tree has them, the small fixed ones otherwise.
const engine::Dictionary& dictionary() {
  static const auto* dict = [] {
    auto* d = new engine::Dictionary(tavrin::null_log());
    const std::filesystem::path data = TAVRIN_SOURCE_DATA_DIR;
    engine::Dictionary::Files files{data / "english_words.txt", data / "sinhala_map.json",
                                    tavrin::fuzz::dictionary_files().my_words_path};
    std::error_code ec;
    if (!std::filesystem::exists(files.dict_path, ec) || !d->initialize(files))
      d->initialize(tavrin::fuzz::dictionary_files());
    return d;
  }();
  return *dict;
}

void check_candidates(const std::vector<std::string>& got, std::string_view word) {
  require(!got.empty(), "no candidate", word);
  if (tavrin::text::trim_word(word).empty()) {
    require(got.size() == 1 && got[0] == word, "a word of trimming characters was changed", word);
    return;
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    require(!got[i].empty(), "an empty candidate", word);
    require(
        std::find(got.begin() + static_cast<std::ptrdiff_t>(i) + 1, got.end(), got[i]) == got.end(),
        "a candidate offered twice", word);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static constexpr std::string_view kModes[] = {"sinhala_first", "english_first", "singlish_always",
                                                "other"};
  const auto mode = engine::lookup_mode_from(kModes[in.ConsumeIntegralInRange<int>(0, 3)]);
  const std::string word = in.ConsumeRemainingBytesAsString();
  const auto& dict = dictionary();
  check_candidates(dict.lookup(word, mode), word);
  (void)dict.is_english(word);
  (void)dict.in_english_dict(word);
  (void)dict.get_map_entries(word);
  return 0;
}
