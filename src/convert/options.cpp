/*
 * Turns the arguments of a subcommand into data folders, a mode and plain words, and opens the
 * dictionary those folders hold. parse_options starts from the default folders and mode and lets
 * the options overwrite them, so the last of a repeated option wins. Its result goes to
 * open_dictionary, whose log can be the filter made by warnings_to. Bad usage and an unreadable
 * word list both leave as UsageError.
 */
#include "convert/options.h"

#include <ostream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "common/text.h"
#include "convert/command.h"

namespace tavrin::convert {
namespace {

std::filesystem::path program_dir() {
  std::error_code ec;
#ifdef _WIN32
  wchar_t buf[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  // A return equal to the buffer size means the path was cut short, so it is not used and the
  // current directory serves instead.
  if (n > 0 && n < std::size(buf))
    return std::filesystem::path(buf).parent_path();
#else
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec)
    return exe.parent_path();
#endif
  return std::filesystem::current_path(ec);
}

bool is_known_mode(const OptionRules& rules, std::string_view mode) {
  for (const auto& m : rules.modes)
    if (m == mode)
      return true;
  return false;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Splits "--name=value" into name and value; "--name" leaves `value` empty.
bool split_inline(std::string_view arg, std::string_view& name, std::string_view& value) {
  // Only the first = splits, so --data=a=b gives the value a=b.
  const auto eq = arg.find('=');
  if (eq == std::string_view::npos) {
    name = arg;
    return false;
  }
  name = arg.substr(0, eq);
  value = arg.substr(eq + 1);
  return true;
}

}  // namespace

paths::DataDirs default_dirs() {
  return paths::from_environment(program_dir());
}

const OptionRules& lookup_mode_rules() {
  static const OptionRules rules{{"sinhala_first", "english_first", "singlish_always"},
                                 "sinhala_first"};
  return rules;
}

Options parse_options(const std::vector<std::string>& args, const OptionRules& rules) {
  Options o;
  o.dirs = default_dirs();
  o.mode = rules.default_mode;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone - is too short and -x lacks the second dash, so both count as words.
    if (options_ended || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      o.words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::string_view name, inline_value;
    const bool has_inline = split_inline(arg, name, inline_value);
    const bool known =
        name == "--data" || name == "--user" || (name == "--mode" && !rules.modes.empty());
    if (!known)
      throw UsageError{"unknown option '" + std::string(name) + "'"};
    std::string value;
    if (has_inline) {
      value = std::string(inline_value);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like: --data --user makes --user the folder
      // name.
      value = args[++i];
    } else {
      throw UsageError{"option '" + std::string(name) + "' needs a value"};
    }
    if (value.empty())
      throw UsageError{"option '" + std::string(name) + "' needs a value"};
    if (name == "--data") {
      o.dirs.bundle = text::path_from_utf8(value);
    } else if (name == "--user") {
      o.dirs.user = text::path_from_utf8(value);
    } else {
      if (!is_known_mode(rules, value))
        throw UsageError{"unknown mode '" + value + "' (one of " + joined(rules.modes) + ")"};
      o.mode = value;
    }
  }
  return o;
}

std::unique_ptr<engine::Dictionary> open_dictionary(const Options& options, LogFn log) {
  auto dict = std::make_unique<engine::Dictionary>(std::move(log));
  const auto files = engine::Dictionary::default_files(options.dirs);
  std::string error;
  // Only the word list is fatal here; trouble with the other files reaches the caller as log
  // lines.
  if (!dict->initialize(files, &error))
    throw UsageError{"cannot read the English word list " + text::path_to_utf8(files.dict_path) +
                     ": " + error};
  return dict;
}

LogFn warnings_to(std::ostream& err) {
  // The stream is captured by reference and must outlive the returned log.
  return [&err](std::string_view line) {
    if (line.find("Warning:") == std::string_view::npos)
      return;
    err << line << '\n';
    err.flush();
  };
}

}  // namespace tavrin::convert
