// The dictionary loader with any bytes in my_words, then queries over its words.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dictionary_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrin::fuzz::run_dictionary_fuzz(tavrin::fuzz::FuzzedFile::my_words,
                                    std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
