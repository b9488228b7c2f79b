// The dictionary loader with any bytes in english_words, then queries over its words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dictionary_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tavrin::fuzz::run_dictionary_fuzz(tavrin::fuzz::FuzzedFile::english_words, bytes);
  // A list loads only from a thousand words on, more than an input holds:
  // behind the fillers the input's own lines reach the loaded tables' checks.
  tavrin::fuzz::run_dictionary_fuzz(tavrin::fuzz::FuzzedFile::english_words,
                                    tavrin::test::padded_word_list(std::string(bytes)));
  return 0;
}
