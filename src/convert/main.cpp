// tavrin-convert: the conversion engines on the command line.
#include <algorithm>
#include <iostream>

#include "convert/command.h"

namespace tavrin::convert {
std::vector<Command>& registry() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace tavrin::convert

namespace {

void print_usage(std::ostream& os) {
  auto cmds = tavrin::convert::registry();
  std::sort(cmds.begin(), cmds.end(), [](auto& a, auto& b) { return a.name < b.name; });
  os << "usage: tavrin-convert SUBCOMMAND [OPTIONS] [WORDS]\n";
  for (const auto& c : cmds) os << "  " << c.usage << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin::convert;
  std::ios::sync_with_stdio(false);
  if (argc < 2) {
    std::cerr << "tavrin-convert: missing subcommand (try 'tavrin-convert help')\n";
    return 2;
  }
  const std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    print_usage(std::cout);
    return 0;
  }
  const auto& cmds = registry();
  const auto it = std::find_if(cmds.begin(), cmds.end(), [&](auto& c) { return c.name == name; });
  if (it == cmds.end()) {
    std::cerr << "tavrin-convert: unknown subcommand '" << name << "' (try 'tavrin-convert help')\n";
    return 2;
  }
  Invocation inv{std::vector<std::string>(argv + 2, argv + argc), std::cin, std::cout, std::cerr};
  try {
    const int rc = it->run(inv);
    std::cout.flush();
    return rc;
  } catch (const UsageError& e) {
    std::cerr << "tavrin-convert " << name << ": " << e.message << "\n";
    return 2;
  }
}
