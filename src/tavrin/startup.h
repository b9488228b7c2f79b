// The start-with-Windows choice: kept in startup.json, mirrored into the
// per-user Run value. The registry itself is behind a function so that the
// decisions here run and are tested anywhere.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/log.h"

namespace tavrin::startup {

// The file's exact bytes for a choice: {"enabled": true} / {"enabled": false}.
std::string file_text(bool enabled);

// What startup.json holds: the truthiness of "enabled", where a missing
// member or file, or any fault, means on. `fault` says why a file that
// exists could not be used (unreadable, malformed, not an object).
struct StoredChoice {
  bool enabled = true;
  std::optional<std::string> fault;
};
StoredChoice read_stored_choice(const std::filesystem::path& startup_json);
bool read_choice(const std::filesystem::path& startup_json);

class Startup {
 public:
  // `apply_run_value(on)` writes (on) or deletes (off) the Run value; its
  // failures are its own and are not reported here.
  Startup(std::filesystem::path user_data_dir, std::function<void(bool on)> apply_run_value,
          LogFn log);

  bool is_enabled() const;
  // Reads the choice, writes it back, applies it to the registry. A file
  // that could not be used is reported and set aside before it is replaced.
  void sync();
  // Flips the stored choice and applies it. Returns the choice now stored:
  // when the file cannot be written (or a file that could not be used cannot
  // be set aside) nothing changes and the old one is returned.
  bool toggle();

  std::filesystem::path file() const { return dir_ / "startup.json"; }

 private:
  StoredChoice load_() const;  // read_stored_choice with the fault's warning line
  bool save_pref_(bool enabled, bool set_aside_first);
  void apply_(bool enabled);

  std::filesystem::path dir_;
  std::function<void(bool)> apply_run_value_;
  LogFn log_;
};

}  // namespace tavrin::startup
