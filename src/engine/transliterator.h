// Singlish to Sinhala: one greedy left-to-right scan over constant tables.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::engine {

// Converts one romanised word, exactly as typed (case matters). White space
// around the word is dropped; a blank word comes back unchanged. Any
// character that no table knows is copied as it is. Safe on any thread.
std::string transliterate(std::string_view word);

}  // namespace tavrin::engine
