// The subcommands of tavrin-convert. Each source file of this folder
// registers its own subcommands with a static Registrar.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace tavrin::convert {

struct Invocation {
  std::vector<std::string> args;  // after the subcommand name
  std::istream& in;               // a read that fails throws InputError
  std::ostream& out;              // buffered; the dispatcher flushes it and reports a failed write
  std::ostream& err;
};

struct Command {
  std::string name;
  std::string usage;  // one line, shown by `tavrin-convert help`
  std::function<int(Invocation&)> run;
};

std::vector<Command>& registry();

struct Registrar {
  explicit Registrar(Command c) { registry().push_back(std::move(c)); }
};

// A usage fault: the dispatcher prints it on one line and exits with 2.
struct UsageError {
  std::string message;
};

// Standard input could not be read (a folder, a closed descriptor, a read
// error). The dispatcher's input stream throws it from any read, also from
// inside std::getline, so a subcommand never mistakes a failed read for the
// end of its input; the dispatcher prints it on one line and exits with 2.
struct InputError {
  std::string reason;
};

}  // namespace tavrin::convert
