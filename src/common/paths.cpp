#include "common/paths.h"

#include <cstdlib>
#include <system_error>

#include "common/text.h"

#ifndef TAVRIN_SOURCE_DATA_DIR
#define TAVRIN_SOURCE_DATA_DIR ""
#endif

namespace tavrin::paths {
namespace {

std::optional<std::string> env(const char* name) {
#ifdef _WIN32
  std::wstring wname(name, name + std::char_traits<char>::length(name));
  const wchar_t* v = _wgetenv(wname.c_str());
  if (!v)
    return std::nullopt;
  std::u16string u16(v, v + std::char_traits<wchar_t>::length(v));
  return text::from_utf16(u16);
#else
  const char* v = std::getenv(name);
  if (!v)
    return std::nullopt;
  return std::string(v);
#endif
}

}  // namespace

std::filesystem::path user_data_dir(const std::optional<std::string>& appdata,
                                    const std::filesystem::path& home) {
  const std::filesystem::path base =
      (appdata && !appdata->empty()) ? text::path_from_utf8(*appdata) : home;
  return base / kUserFolderName;
}

DataDirs resolve(const std::filesystem::path& program_dir,
                 const std::optional<std::string>& appdata, const std::filesystem::path& home,
                 const std::filesystem::path& source_data_dir) {
  std::error_code ec;
  const auto installed = program_dir / "data";
  if (std::filesystem::is_directory(installed, ec)) {
    return {installed, user_data_dir(appdata, home)};
  }
  if (!source_data_dir.empty() && std::filesystem::is_directory(source_data_dir, ec)) {
    return {source_data_dir, source_data_dir};
  }
  return {installed, user_data_dir(appdata, home)};
}

DataDirs from_environment(const std::filesystem::path& program_dir) {
#ifdef _WIN32
  const auto home = env("USERPROFILE");
#else
  const auto home = env("HOME");
#endif
  return resolve(program_dir, env("APPDATA"), text::path_from_utf8(home.value_or(".")),
                 text::path_from_utf8(TAVRIN_SOURCE_DATA_DIR));
}

bool ensure_dir(const std::filesystem::path& dir, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    if (error)
      *error = ec.message();
    return false;
  }
  return true;
}

}  // namespace tavrin::paths
