#include "tavrin/app_filter.h"

#include <utility>

#include "common/json.h"
#include "common/text.h"

namespace tavrin {

bool title_is_sensitive(std::string_view title_utf8) {
  const std::string lower = text::to_lower(title_utf8);
  for (std::string_view keyword : SENSITIVE_KEYWORDS) {
    if (lower.find(keyword) != std::string::npos)
      return true;
  }
  return false;
}

std::string exe_name_from_path(std::string_view path_utf8) {
  const auto cut = path_utf8.find_last_of("\\/");
  const std::string_view name =
      cut == std::string_view::npos ? path_utf8 : path_utf8.substr(cut + 1);
  return text::to_lower(name);
}

bool parse_disabled_apps(std::string_view json_text, std::set<std::string>& names,
                         std::string& error) {
  json::ReadResult parsed = json::parse(json_text);
  if (!parsed.ok()) {
    error = parsed.error;
    return false;
  }
  if (!parsed.value.is_array()) {
    error = "expected a JSON array of executable names";
    return false;
  }
  for (const auto& item : parsed.value) {
    if (item.is_string())
      names.insert(text::to_lower(item.get<std::string>()));
  }
  return true;
}

AppFilter::AppFilter(std::filesystem::path file, ForegroundExeFn foreground_exe, LogFn log)
    : file_(std::move(file)), foreground_exe_(std::move(foreground_exe)), log_(std::move(log)) {}

void AppFilter::load() {
  auto fresh = std::make_shared<NameSet>();
  std::string error;
  bool not_found = false;
  const auto contents = json::read_text_file(file_, &error, &not_found);
  if (contents) {
    if (!parse_disabled_apps(*contents, *fresh, error))
      fresh->clear();
  }
  if (!contents && not_found)
    error.clear();
  if (!contents && !not_found && error.empty())
    error = "the file could not be read";
  if (!error.empty() && log_)
    log_("[AppFilter] Warning: could not load disabled_apps.json \u2014 " + error);
  std::lock_guard lock(mutex_);
  disabled_ = std::move(fresh);
}

bool AppFilter::is_disabled() {
  std::string exe;
  try {
    if (foreground_exe_)
      exe = foreground_exe_();
  } catch (...) {
    // No name: this key is judged as in no listed app and the last active
    // one stays as it was; the next key asks again. Not logged, as it runs
    // for every key the hook sees.
    exe.clear();
  }
  std::shared_ptr<const NameSet> names;
  {
    std::lock_guard lock(mutex_);
    if (!exe.empty())
      last_active_exe_ = exe;
    names = disabled_;
  }
  return !exe.empty() && names->count(text::to_lower(exe)) > 0;
}

std::string AppFilter::get_last_active_exe() const {
  std::lock_guard lock(mutex_);
  return last_active_exe_;
}

bool AppFilter::contains(std::string_view exe_name) const {
  std::shared_ptr<const NameSet> names;
  {
    std::lock_guard lock(mutex_);
    names = disabled_;
  }
  return names->count(text::to_lower(exe_name)) > 0;
}

}  // namespace tavrin
