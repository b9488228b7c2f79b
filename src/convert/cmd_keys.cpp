// tavrin-convert keys: a key script from standard input (see key_script.h)
// run over the simulated desktop with a pick history of its own. The
// console lines go to standard error; the application's final text comes
// last. An `expect` line that does not hold ends the run with status 1.
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "convert/command.h"
#include "convert/key_script.h"
#include "convert/options.h"
#include "engine/stats.h"

namespace tavrin::convert {
namespace {

namespace fs = std::filesystem;

// A folder of its own for the pick history, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    for (int attempt = 0; !ec && attempt < 100 && path_.empty(); ++attempt) {
      const fs::path candidate = base / ("tavrin-keys-" + std::to_string(rd()));
      if (fs::create_directory(candidate, ec))
        path_ = candidate;
    }
    if (path_.empty())
      throw UsageError{"cannot create a folder for the pick history in the temporary folder" +
                       (ec ? ": " + ec.message() : std::string())};
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

LogFn console_to(std::ostream& err) {
  return [&err](std::string_view line) {
    err << line << '\n';
    err.flush();
  };
}

int run_keys(Invocation& inv) {
  const Options options = parse_options(inv.args);
  if (!options.words.empty())
    throw UsageError{"keys reads its script from standard input and takes no words"};
  const std::vector<Step> steps = parse_script(inv.in);

  const LogFn console = console_to(inv.err);
  const auto dict = open_dictionary(options, console);
  const ScratchDir scratch;
  engine::Stats stats(scratch.path() / "usage_stats.json", console);
  stats.load();
  {
    KeyScript script(*dict, stats, inv.out, console);
    try {
      script.run(steps);
    } catch (const ExpectationFailed& e) {
      stats.wait_for_saves();
      inv.err << "tavrin-convert keys: " << e.message << '\n';
      inv.out << script.text() << '\n';
      return 1;
    } catch (...) {
      stats.wait_for_saves();
      throw;
    }
    inv.out << script.text() << '\n';
  }
  stats.wait_for_saves();
  return 0;
}

const Registrar keys_command{{"keys", "keys [--data DIR] [--user DIR] < SCRIPT", run_keys}};

}  // namespace
}  // namespace tavrin::convert
