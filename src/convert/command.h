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
  std::istream& in;
  std::ostream& out;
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

}  // namespace tavrin::convert
