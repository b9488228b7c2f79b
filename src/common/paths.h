// Where the system's files live. BUNDLE_DATA_DIR holds the shipped, read-only
// data; USER_DATA_DIR the user's own files. Both programs use this one rule.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::paths {

inline constexpr const char* kUserFolderName = "Orvek Tavrin";

struct DataDirs {
  std::filesystem::path bundle;  // BUNDLE_DATA_DIR
  std::filesystem::path user;    // USER_DATA_DIR
};

// The user folder under APPDATA, or under the home folder when APPDATA is
// unset or empty.
std::filesystem::path user_data_dir(const std::optional<std::string>& appdata,
                                    const std::filesystem::path& home);

// An installation keeps `data` beside the program. A program run from the
// source tree (no `data` beside it) uses the tree's single data folder for both.
DataDirs resolve(const std::filesystem::path& program_dir,
                 const std::optional<std::string>& appdata, const std::filesystem::path& home,
                 const std::filesystem::path& source_data_dir);

// Reads APPDATA and the home folder from this process's environment.
DataDirs from_environment(const std::filesystem::path& program_dir);

// Creates the folder with any missing parents. False with the system's text on failure.
bool ensure_dir(const std::filesystem::path& dir, std::string* error);

}  // namespace tavrin::paths
