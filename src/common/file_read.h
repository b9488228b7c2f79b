// Reading a file that comes from outside the program: the shipped data and
// the user's own files. Every reader of such a file goes through here, so
// that none of them waits for ever or fills memory when the path names
// something other than a plain file: a pipe whose writer never comes, a link
// to an endless device, a huge file put there by mistake.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::files {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// The most that is read of a file. The shipped english_words.txt is about
// 4 MB and sinhala_map.json about 2 MB; the limits are far above any real
// file, so only a file that is not what its name says reaches them.
inline constexpr std::uint64_t kWordListLimit = 64 * kMiB;  // english_words.txt
inline constexpr std::uint64_t kJsonLimit = 16 * kMiB;      // the JSON files, the tray icon

// The whole contents of the regular file at `path`, at most `max_bytes` of
// them. Anything else is refused without waiting: the path is opened without
// blocking (a pipe opens at once, writer or not) and refused unless it is a
// regular file. Returns nothing with the reason in `error` ("No such file or
// directory", "it is a pipe, not a regular file", "it is 70,000,000 bytes,
// more than the 64 MiB this file may hold", ...); `not_found` tells a file
// that does not exist from every other failure.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::uint64_t max_bytes, std::string* error,
                                             bool* not_found = nullptr);

}  // namespace tavrin::files
