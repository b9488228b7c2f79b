// The per-application exclusion list (disabled_apps.json) and the portable
// halves of the context guards: the sensitive-title test and the executable
// name of a process path. The platform supplies the foreground window's
// title and executable path; every decision is made here.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "common/log.h"

namespace tavrin {

// Title keywords of login and password windows, compared as substrings of
// the lower-cased title.
inline constexpr std::array<std::string_view, 8> SENSITIVE_KEYWORDS = {
    "login",       "signin",       "password", "credential",
    "credentials", "authenticate", "log in",   "sign in"};

bool title_is_sensitive(std::string_view title_utf8);

// The file name after the last path separator ('\' or '/'), lower-cased.
std::string exe_name_from_path(std::string_view path_utf8);

// Parses the contents of disabled_apps.json: the lower-cased string members
// of one JSON array (other members skipped). Returns false with the reader's
// text in `error` when the text is not a JSON array.
bool parse_disabled_apps(std::string_view json_text, std::set<std::string>& names,
                         std::string& error);

class AppFilter {
 public:
  using ForegroundExeFn = std::function<std::string()>;  // lower-cased file name or ""

  AppFilter(std::filesystem::path file, ForegroundExeFn foreground_exe, LogFn log = stdout_log());

  // Reads the file and swaps the new set in whole; a missing file is an
  // empty list without a message, any other failure an empty list and the
  // warning line.
  void load();
  bool is_disabled();
  std::string get_last_active_exe() const;

  // Whether `exe_name` (any case) is on the list now.
  bool contains(std::string_view exe_name) const;

 private:
  using NameSet = std::set<std::string>;

  std::filesystem::path file_;
  ForegroundExeFn foreground_exe_;
  LogFn log_;

  mutable std::mutex mutex_;  // guards the two members below, held briefly
  std::shared_ptr<const NameSet> disabled_ = std::make_shared<const NameSet>();
  std::string last_active_exe_;
};

}  // namespace tavrin
