// Options shared by every tavrin-convert subcommand:
//   --data DIR   the shipped data folder (default: the one beside the program,
//                or the source tree's data/ when run from a build tree)
//   --user DIR   the user data folder (default: the usual one)
//   --mode MODE  only for subcommands that take a mode
// Options may stand anywhere after the subcommand, also as --name=value;
// "--" ends the options, so later arguments are words even if they begin with "--".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "common/paths.h"
#include "engine/dictionary.h"

namespace tavrin::convert {

struct OptionRules {
  // Mode names accepted by --mode; empty means the subcommand takes no mode.
  std::vector<std::string> modes;
  std::string default_mode;
};

struct Options {
  paths::DataDirs dirs;
  std::string mode;                // one of OptionRules::modes, or empty
  std::vector<std::string> words;  // the arguments that are not options
};

// Throws UsageError for an unknown option, a missing value or a mode not in `rules`.
Options parse_options(const std::vector<std::string>& args, const OptionRules& rules = {});

// The data folders as an installation or a build tree would find them.
paths::DataDirs default_dirs();

// The modes of the candidate lookup, as `lookup` and `text` accept them.
const OptionRules& lookup_mode_rules();

// A dictionary loaded from the option's folders. Throws UsageError (exit 2)
// when the English word list cannot be read. Component lines go to `log`.
std::unique_ptr<engine::Dictionary> open_dictionary(const Options& options, LogFn log = null_log());

// A log that writes only warning lines, one per line, to `err`; the count
// line is dropped so standard output stays one result per line.
LogFn warnings_to(std::ostream& err);

}  // namespace tavrin::convert
