#include "engine/transliterator.h"

namespace tavrin::engine {

std::string transliterate(std::string_view word) { return std::string(word); }

}  // namespace tavrin::engine
