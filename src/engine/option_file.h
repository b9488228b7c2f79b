// Reading the dictionary's option files: the shared Singlish map
// (sinhala_map.json) and the user's personal words (my_words.json). Each is
// one JSON object whose members map a romanised word to an array of options.
#pragma once

#include <string>
#include <string_view>

#include "engine/word_tables.h"

namespace tavrin::engine {

struct OptionFileRules {
  bool skip_comment = false;  // the shared map's "comment" member
  bool lower_keys = false;    // personal words are keyed by the lower-cased word
};

// Reads an option file's text into `table`, replacing what it held. The text
// is read as strictly as json::parse reads a file; a member whose value is
// not an array is passed over, while an option that is not a string is a
// fault. Control characters other than the tab are taken out of each option
// and blank options are dropped: options are typed into the user's
// application as they stand. Returns false with the fault's description
// (valid UTF-8, fit for a log line), and `table` as it was.
bool read_option_file(std::string_view text, OptionFileRules rules, OptionTable& table,
                      std::string& error);

}  // namespace tavrin::engine
