// Status lines. Components take a LogFn and write whole lines through it;
// the program decides where they go (stdout when a console is attached,
// nowhere otherwise, a recorder in tests).
#pragma once

#include <functional>
#include <string_view>

namespace tavrin {

using LogFn = std::function<void(std::string_view line)>;

// Writes each line to standard output, UTF-8, with a newline, flushed.
LogFn stdout_log();
// Drops every line.
LogFn null_log();

}  // namespace tavrin
