#include "tavrin/startup.h"

#include "common/json.h"
#include "common/paths.h"

namespace tavrin::startup {

std::string file_text(bool enabled) {
  return enabled ? R"({"enabled": true})" : R"({"enabled": false})";
}

bool read_choice(const std::filesystem::path& startup_json) {
  const auto r = json::read_file(startup_json);
  if (!r.ok() || !r.value.is_object()) return true;
  const auto it = r.value.find("enabled");
  return it == r.value.end() || json::truthy(*it);
}

Startup::Startup(std::filesystem::path user_data_dir, std::function<void(bool)> apply_run_value,
                 LogFn log)
    : dir_(std::move(user_data_dir)),
      apply_run_value_(std::move(apply_run_value)),
      log_(std::move(log)) {}

bool Startup::is_enabled() const { return read_choice(file()); }

bool Startup::save_pref_(bool enabled) {
  std::string error;
  if (!paths::ensure_dir(dir_, &error) ||
      !json::write_file_atomic(file(), file_text(enabled), &error)) {
    // The program goes on; the Run value stays as it was until a later try.
    if (log_) log_("[Startup] Warning: could not save startup.json \u2014 " + error);
    return false;
  }
  return true;
}

void Startup::apply_(bool enabled) {
  if (apply_run_value_) apply_run_value_(enabled);
}

void Startup::sync() {
  const bool on = is_enabled();
  if (save_pref_(on)) apply_(on);
}

bool Startup::toggle() {
  const bool old = is_enabled();
  if (!save_pref_(!old)) return old;
  apply_(!old);
  return !old;
}

}  // namespace tavrin::startup
