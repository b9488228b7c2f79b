#include "tavrin/startup.h"

#include <system_error>

#include "common/json.h"
#include "common/paths.h"
#include "common/set_aside.h"

namespace tavrin::startup {

std::string file_text(bool enabled) {
  return enabled ? R"({"enabled": true})" : R"({"enabled": false})";
}

StoredChoice read_stored_choice(const std::filesystem::path& startup_json) {
  StoredChoice choice;
  const auto r = json::read_file(startup_json);
  if (r.status == json::ReadResult::Status::not_found)
    return choice;
  if (!r.ok()) {
    choice.fault = r.error;
    return choice;
  }
  if (!r.value.is_object()) {
    choice.fault = "expected a JSON object";
    return choice;
  }
  const auto it = r.value.find("enabled");
  choice.enabled = it == r.value.end() || json::truthy(*it);
  return choice;
}

bool read_choice(const std::filesystem::path& startup_json) {
  return read_stored_choice(startup_json).enabled;
}

Startup::Startup(std::filesystem::path user_data_dir, std::function<void(bool)> apply_run_value,
                 LogFn log)
    : dir_(std::move(user_data_dir)),
      apply_run_value_(std::move(apply_run_value)),
      log_(std::move(log)) {}

bool Startup::is_enabled() const {
  return read_choice(file());
}

StoredChoice Startup::load_() const {
  StoredChoice choice = read_stored_choice(file());
  if (choice.fault && log_)
    log_("[Startup] Warning: could not load startup.json \u2014 " + *choice.fault +
         " (taken as on)");
  return choice;
}

bool Startup::save_pref_(bool enabled, bool set_aside_first) {
  if (set_aside_first) {
    // The file could not be used: it is kept beside itself, never written over.
    const LogFn& log = log_ ? log_ : null_log();
    if (!files::set_aside(file(), log, "[Startup]")) {
      std::error_code ec;
      if (std::filesystem::exists(std::filesystem::symlink_status(file(), ec)))
        return false;
    }
  }
  std::string error;
  if (!paths::ensure_dir(dir_, &error) ||
      !json::write_file_atomic(file(), file_text(enabled), &error)) {
    // The program goes on; the Run value stays as it was until a later try.
    if (log_)
      log_("[Startup] Warning: could not save startup.json \u2014 " + error);
    return false;
  }
  return true;
}

void Startup::apply_(bool enabled) {
  if (apply_run_value_)
    apply_run_value_(enabled);
}

void Startup::sync() {
  const StoredChoice choice = load_();
  if (save_pref_(choice.enabled, choice.fault.has_value()))
    apply_(choice.enabled);
}

bool Startup::toggle() {
  const StoredChoice choice = load_();
  const bool old = choice.enabled;
  if (!save_pref_(!old, choice.fault.has_value()))
    return old;
  apply_(!old);
  return !old;
}

}  // namespace tavrin::startup
