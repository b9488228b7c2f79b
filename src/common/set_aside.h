// Keeping a user's file that the system could not read. Such a file is
// never overwritten: before anything replaces it, it is renamed beside
// itself (NAME.unreadable-YYYYMMDD-HHMMSS, local time), so whatever the user
// had in it can still be recovered by hand. Only the newest few are kept.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"

namespace tavrin::files {

// Set-aside copies kept per file; older ones are removed when a new one is made.
inline constexpr int kSetAsideKept = 5;

// Renames `file` to its set-aside name and logs, after `tag` (e.g. "[Stats]"),
// a line that names both. Returns the new path; nothing when `file` does not
// exist (no line) or could not be renamed (a warning line), in which case it
// is still in place and must not be overwritten.
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& file, const LogFn& log,
                                               std::string_view tag);
// The same at a given time, which names the copy.
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& file, const LogFn& log,
                                               std::string_view tag,
                                               std::chrono::system_clock::time_point now);

// The suffix after NAME of a set-aside copy made at `now`: ".unreadable-20261221-074512".
std::string set_aside_suffix(std::chrono::system_clock::time_point now);

}  // namespace tavrin::files
