#include "common/set_aside.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/text.h"

namespace tavrin::files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarker = ".unreadable-";

// The copy made at `now` that does not exist yet: a second copy within the
// same second gets "-2", then "-3" and so on.
std::optional<fs::path> free_name(const fs::path& file, const std::string& suffix) {
  for (int n = 1; n < 1000; ++n) {
    fs::path candidate = file;
    candidate += n == 1 ? suffix : suffix + "-" + std::to_string(n);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec)))
      return candidate;
  }
  return std::nullopt;
}

// When the copy named `name` was made, as (YYYYMMDD-HHMMSS, n), or nothing
// when the name is not one of `base`'s copies.
std::optional<std::pair<std::string, int>> copy_time(std::string_view name, std::string_view base) {
  if (name.size() <= base.size() || name.substr(0, base.size()) != base)
    return std::nullopt;
  name.remove_prefix(base.size());
  if (name.substr(0, kMarker.size()) != kMarker)
    return std::nullopt;
  name.remove_prefix(kMarker.size());
  const std::string_view stamp = name.substr(0, 15);
  if (stamp.size() != 15 || stamp[8] != '-' || !text::all_digits(stamp.substr(0, 8)) ||
      !text::all_digits(stamp.substr(9)))
    return std::nullopt;
  name.remove_prefix(15);
  if (name.empty())
    return std::pair{std::string(stamp), 1};
  if (name[0] != '-' || name.size() > 4 || !text::all_digits(name.substr(1)))
    return std::nullopt;
  return std::pair{std::string(stamp), std::stoi(std::string(name.substr(1)))};
}

// Removes the oldest copies of `file` so that at most kSetAsideKept remain;
// the copy just made stays whatever its name says (the clock may have gone back).
void remove_old_copies(const fs::path& file, const fs::path& newest) {
  const std::string base = text::path_to_utf8(file.filename());
  std::vector<std::pair<std::pair<std::string, int>, fs::path>> copies;
  std::error_code ec;
  const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.filename() == newest.filename())
      continue;
    if (auto when = copy_time(text::path_to_utf8(p.filename()), base))
      copies.emplace_back(std::move(*when), p);
  }
  std::sort(copies.begin(), copies.end());
  const std::size_t keep = kSetAsideKept - 1;  // besides the newest
  for (std::size_t i = 0; i + keep < copies.size(); ++i) {
    std::error_code remove_ec;
    fs::remove(copies[i].second, remove_ec);
  }
}

}  // namespace

std::string set_aside_suffix(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string(kMarker) + stamp;
}

std::optional<fs::path> set_aside(const fs::path& file, const LogFn& log, std::string_view tag,
                                  std::chrono::system_clock::time_point now) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec)))
    return std::nullopt;
  const std::string name = text::path_to_utf8(file.filename());
  const std::string prefix = std::string(tag) + (tag.empty() ? "" : " ");
  const auto target = free_name(file, set_aside_suffix(now));
  if (!target) {
    log(prefix + "Warning: could not set aside " + name + " \u2014 no free name beside it");
    return std::nullopt;
  }
  fs::rename(file, *target, ec);
  if (ec) {
    log(prefix + "Warning: could not set aside " + name + " \u2014 " + ec.message());
    return std::nullopt;
  }
  remove_old_copies(file, *target);
  log(prefix + "Kept the unreadable " + name + " as " + text::path_to_utf8(target->filename()) +
      ".");
  return target;
}

std::optional<fs::path> set_aside(const fs::path& file, const LogFn& log, std::string_view tag) {
  return set_aside(file, log, tag, std::chrono::system_clock::now());
}

}  // namespace tavrin::files
