/*
 * Parses JSON text into values or events and writes values back to files. `parse` and `sax_parse`
 * both run `precheck` over the whole text before nlohmann::json sees it, and turn the library's
 * syntax errors into messages. Saving goes the other way: `write_file` makes the complete text
 * with `dump`, then `write_file_atomic` puts it in a temporary sibling and renames that over the
 * target. The sibling's name carries the writer's process id, by which
 * `remove_abandoned_temp_files` later tells leftovers from files still being written.
 */
#include "common/json.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "common/text.h"

namespace tavrin::json {
namespace {

constexpr std::size_t kMaxDepth = 512;

std::string describe_parse_error(const nlohmann::json::exception& e) {
  // Drop the library's "[json.exception.parse_error.101] " prefix.
  std::string what = e.what();
  // Both the opening and the closing of the prefix must be found, otherwise the message is kept
  // whole. The 2 skips the bracket and the space.
  if (const auto close = what.find("] ");
      what.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
    what.erase(0, close + 2);
  return what;
}

#ifndef _WIN32
std::string system_message(int err) {
  return std::generic_category().message(err);
}
#endif

#ifdef _WIN32
std::string win32_message(DWORD err) {
  return std::system_category().message(static_cast<int>(err));
}
#endif

// `temp_sibling` writes this marker and `temp_file_writer` looks for it; the name format must
// change in both together.
constexpr std::string_view kTempMarker = ".tmp-";

unsigned long current_pid() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

std::filesystem::path temp_sibling(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  auto name = path.filename();
  name +=
      std::string(kTempMarker) + std::to_string(current_pid()) + "-" + std::to_string(counter++);
  return path.parent_path() / name;
}

// The writer's process id in a temporary file's name NAME.tmp-PID-N.
std::optional<unsigned long> temp_file_writer(const std::string& name) {
  // The last marker counts, as the target's own name may contain one. In a.json.tmp-4711-0 it is
  // at 6, `rest` is "4711-0" and `dash` is 4, which gives 4711.
  const auto marker = name.rfind(kTempMarker);
  if (marker == std::string::npos || marker == 0)
    return std::nullopt;
  const std::string_view rest = std::string_view(name).substr(marker + kTempMarker.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 10 ||
      !text::all_digits(rest.substr(0, dash)) || rest.size() == dash + 1 ||
      !text::all_digits(rest.substr(dash + 1)))
    return std::nullopt;
  return std::stoul(std::string(rest.substr(0, dash)));
}

bool process_running(unsigned long pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h)
    return GetLastError() == ERROR_ACCESS_DENIED;  // exists, not ours to open
  // An ended process can still be opened while someone holds a handle to it, so opening is no
  // proof. A zero wait that times out means it has not ended.
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
#else
  // A larger value would turn negative as a `pid_t`, and `kill` takes negative numbers for process
  // groups.
  if (pid > static_cast<unsigned long>(INT32_MAX))
    return false;
  // Signal 0 delivers nothing and only tests the target; `EPERM` means the process exists but
  // belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// The library's compact form has no spaces after commas and colons, so containers are written
// here, as in {"a": 1, "b": [2, 3]}. Scalars and keys still go through the library, with non-ASCII
// characters escaped. Recurses once per level.
void dump_one_line(const Json& v, std::string& out) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : v.items()) {
      if (!first)
        out += ", ";
      first = false;
      out += Json(key).dump(-1, ' ', true);
      out += ": ";
      dump_one_line(item, out);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& item : v) {
      if (!first)
        out += ", ";
      first = false;
      dump_one_line(item, out);
    }
    out += ']';
  } else {
    out += v.dump(-1, ' ', true);
  }
}

std::string at_position(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Faults the library's parser lets through. It takes a NUL byte for the end
// of the input, so a file with zeros and garbage after its first value would
// read as whole. And it nests without bound, while writing, copying or
// comparing a value recurses once per level: a small file of brackets could
// exhaust the stack later. No file of the system nests more than a few levels.
std::optional<std::string> structural_fault(std::string_view text) {  // NUL and depth
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Comes before the string state, so a NUL inside a string is refused too.
    if (c == '\0')
      return "unexpected NUL byte" + at_position(text, i);
    // Brackets inside strings do not nest. `escaped` covers just the byte after a backslash: in
    // "\\" the second backslash clears it, so the quote that follows ends the string.
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Level 512 is accepted; the bracket that opens level 513 is refused.
      if (++depth > kMaxDepth)
        return "nesting deeper than " + std::to_string(kMaxDepth) + " levels" +
               at_position(text, i);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The test for zero keeps a stray closing bracket from wrapping the unsigned depth. Whether
      // brackets match in kind is left to the parser.
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> precheck(std::string_view text) {
  // The library's parser silently skips this mark, so it has to be refused here.
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    return "unexpected byte-order mark at line 1, column 1";
  return structural_fault(text);
}

ReadResult parse(std::string_view text) {
  ReadResult r;
  if (auto fault = precheck(text)) {
    r.status = ReadResult::Status::malformed;
    r.error = std::move(*fault);
    return r;
  }
  try {
    // The parser rejects NaN, Infinity, ill-formed UTF-8 and lone surrogates.
    r.value = Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    r.status = ReadResult::Status::malformed;
    r.error = describe_parse_error(e);
    r.value = nullptr;
  }
  return r;
}

namespace {

// Hands the library's events to a SaxHandler. The library calls it directly
// (a template argument, not through its own virtual interface), so reading
// through it costs one virtual call per event, as subclassing the library's
// json_sax would.
class SaxForwarder {
 public:
  using Library = nlohmann::json;

  // Keeps a reference and a pointer, so the handler and the string must outlive the parse.
  SaxForwarder(SaxHandler& handler, std::string* syntax_error)
      : handler_(handler), syntax_error_(syntax_error) {}

  // The handler's answers are passed straight on: false stops the parse. No `parse_error` event
  // follows such a stop, so `syntax_error` stays as the caller set it, which tells a stop from a
  // syntax fault.
  bool null() { return handler_.null(); }
  bool boolean(bool value) { return handler_.boolean(value); }
  // The library sends negative integers here and the others to `number_unsigned`, so a handler
  // that wants any integer must take both.
  bool number_integer(Library::number_integer_t value) { return handler_.number_integer(value); }
  bool number_unsigned(Library::number_unsigned_t value) { return handler_.number_unsigned(value); }
  bool number_float(Library::number_float_t value, const Library::string_t& as_written) {
    return handler_.number_float(value, as_written);
  }
  bool string(Library::string_t& value) { return handler_.string(value); }
  bool binary(Library::binary_t&) { return false; }  // only the binary formats have these
  bool start_object(std::size_t) { return handler_.start_object(); }
  bool key(Library::string_t& name) { return handler_.key(name); }
  bool end_object() { return handler_.end_object(); }
  bool start_array(std::size_t) { return handler_.start_array(); }
  bool end_array() { return handler_.end_array(); }
  // In event parsing the library reports a syntax error through this call instead of throwing it;
  // false ends the parse without recovery.
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
    if (syntax_error_)
      *syntax_error_ = describe_parse_error(e);
    return false;
  }

 private:
  SaxHandler& handler_;
  std::string* syntax_error_;
};

}  // namespace

bool sax_parse(std::string_view text, SaxHandler& handler, std::string* syntax_error) {
  // Runs over the whole text before the first event, so these faults reach the handler as no
  // events at all. A syntax fault is found only on the way, after earlier events were delivered,
  // so the handler may hold partial data when this function returns false.
  if (auto fault = precheck(text)) {
    if (syntax_error)
      *syntax_error = std::move(*fault);
    return false;
  }
  SaxForwarder forwarder(handler, syntax_error);
  // Strict: the whole text is one value, and what follows it is a fault.
  return nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &forwarder,
                                   nlohmann::json::input_format_t::json, /*strict=*/true);
}

bool append_quoted(std::string& out, std::string_view s, std::string* error) {
  try {
    // The quoted text is complete before it is appended, so a failure leaves `out` as it was.
    // Non-ASCII characters are kept as they are.
    out += Json(s).dump(-1, ' ', false);
    return true;
  } catch (const nlohmann::json::exception& e) {  // `s` is not UTF-8
    if (error)
      *error = describe_parse_error(e);
    return false;
  }
}

std::optional<std::string> read_text_file(const std::filesystem::path& path, std::string* error,
                                          bool* not_found, std::uint64_t max_bytes) {
  return files::read_regular_file(path, max_bytes, error, not_found);
}

ReadResult read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  std::string error;
  bool not_found = false;
  auto data = read_text_file(path, &error, &not_found, max_bytes);
  if (!data) {
    ReadResult r;
    // Keeps an absent file apart from one that exists but cannot be read; malformed contents get
    // their status from `parse`.
    r.status = not_found ? ReadResult::Status::not_found : ReadResult::Status::unreadable;
    r.error = error;
    r.value = nullptr;
    return r;
  }
  return parse(*data);
}

int remove_abandoned_temp_files(const std::filesystem::path& dir) {
  int removed = 0;
  std::error_code ec;
  // A folder that cannot be opened ends the loop at once with 0, and an error while advancing ends
  // it with the count so far. The entries use error codes of their own, so one bad entry does not
  // stop the scan.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec))
      continue;
    const auto writer = temp_file_writer(text::path_to_utf8(it->path().filename()));
    // This process's own files are kept because another thread may be writing one. An id since
    // reused by another program also keeps the file, which is then left for a later scan.
    if (!writer || *writer == current_pid() || process_running(*writer))
      continue;
    std::error_code remove_ec;
    if (std::filesystem::remove(it->path(), remove_ec))
      ++removed;
  }
  return removed;
}

#ifdef _WIN32
namespace {

// A file that another program holds open without allowing its deletion (a
// virus scanner or the search indexer looking at the file just written, the
// other program reading it) cannot be replaced until it is closed; such
// holds last moments, so the rename is tried again for up to a second.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Twenty tries have nineteen pauses between them, 950 ms in all.
  constexpr int kAttempts = 20;
  constexpr DWORD kPauseMs = 50;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD why = GetLastError();
    const bool held =
        why == ERROR_ACCESS_DENIED || why == ERROR_SHARING_VIOLATION || why == ERROR_LOCK_VIOLATION;
    if (!held || attempt == kAttempts) {
      // The caller asks `GetLastError` why the rename failed, so the code is put back last.
      SetLastError(why);
      return false;
    }
    Sleep(kPauseMs);
  }
}

}  // namespace
#endif

bool write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                       std::string* error) {
  const auto tmp = temp_sibling(path);
#ifdef _WIN32
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error)
      *error = win32_message(GetLastError());
    return false;
  }
  bool ok = true;
  DWORD fail = 0;
  std::size_t done = 0;
  while (ok && done < contents.size()) {
    // Pieces of at most 1 MiB keep the length within a `DWORD` for contents of any size; 2.5 MiB
    // goes out as 1, 1 and 0.5.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, 1u << 20));
    DWORD written = 0;
    ok = WriteFile(h, contents.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  // The data must reach the disk before the rename, or a power failure could leave the target's
  // name on incomplete contents.
  if (ok)
    ok = FlushFileBuffers(h) != 0;
  // Read before `CloseHandle`, which could change it.
  if (!ok)
    fail = GetLastError();
  // The handle was opened without sharing, so the rename would fail while it is open.
  CloseHandle(h);
  if (ok && !replace_file(tmp, path)) {
    ok = false;
    fail = GetLastError();
  }
  if (!ok) {
    DeleteFileW(tmp.c_str());
    // A short write that reports success may leave no error code, hence the general write fault.
    if (error)
      *error = win32_message(fail ? fail : ERROR_WRITE_FAULT);
  }
  return ok;
#else
  // The rename brings this file's mode along, so the target ends up with 0644 less the umask,
  // whatever mode it had before.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error)
      *error = system_message(errno);
    return false;
  }
  int fail = 0;
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t w = ::write(fd, contents.data() + done, contents.size() - done);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      fail = errno;
      break;
    }
    // `write` may take fewer bytes than offered; the next round goes on from here.
    done += static_cast<std::size_t>(w);
  }
  if (!fail && ::fsync(fd) != 0)
    fail = errno;
  // `close` stands first in the condition so that it runs after a failure too, while `fail` keeps
  // the earliest error.
  if (::close(fd) != 0 && !fail)
    fail = errno;
  // The rename swaps the file in one step: a reader opening the path gets the whole old contents
  // or the whole new ones.
  if (!fail && ::rename(tmp.c_str(), path.c_str()) != 0)
    fail = errno;
  if (fail) {
    ::unlink(tmp.c_str());
    if (error)
      *error = system_message(fail);
    return false;
  }
  return true;
#endif
}

// Throws the library's exception when a string is not UTF-8; `write_file` catches it, and other
// callers must expect it.
std::string dump(const Json& value, Style style) {
  switch (style) {
    case Style::pretty:
      return value.dump(2, ' ', false);
    case Style::pretty_ascii:
      return value.dump(2, ' ', true);
    case Style::one_line: {
      std::string out;
      dump_one_line(value, out);
      return out;
    }
  }
  return value.dump(2, ' ', false);
}

bool write_file(const std::filesystem::path& path, const Json& value, Style style,
                std::string* error) {
  std::string text;
  try {
    // The text is finished before any file is touched, so a value that cannot be written leaves
    // the old file alone.
    text = dump(value, style);
  } catch (const nlohmann::json::exception& e) {  // a string that is not UTF-8
    if (error)
      *error = describe_parse_error(e);
    return false;
  }
  return write_file_atomic(path, text, error);
}

// Null, false, zero and anything empty count as false. Strings are judged by length alone, so "0"
// and "false" are true.
bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value.empty();
    default:
      return true;
  }
}

}  // namespace tavrin::json
