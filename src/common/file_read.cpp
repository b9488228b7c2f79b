/*
 * Reads a whole regular file into memory under a byte limit, by the same steps on Windows and
 * POSIX: open, ask the open handle what it is, compare its size with the limit, then read chunks
 * until the end. The kind and size come from the handle, so what was checked is also what is read,
 * even if the path changes meanwhile. The limit is tested again for each chunk because a file can
 * grow. Failures go through `Failure`, which fills the caller's outputs and gives back the empty
 * result.
 */
#include "common/file_read.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/text.h"

namespace tavrin::files {
namespace {

// The read buffer lies on the stack, 65,536 bytes for each active read.
constexpr std::size_t kChunk = 1 << 16;

std::string system_message(int err) {
  return std::generic_category().message(err);
}

// 67,108,864 divides evenly by `kMiB` and gives "64 MiB"; a limit of 1,500 leaves a remainder and
// is written out in bytes.
std::string limit_text(std::uint64_t bytes) {
  if (bytes % kMiB == 0)
    return std::to_string(bytes / kMiB) + " MiB";
  return text::with_thousands(static_cast<std::size_t>(bytes)) + " bytes";
}

// `size` is nothing when the file grew past the limit while it was read.
std::string too_large(std::optional<std::uint64_t> size, std::uint64_t limit) {
  const std::string is =
      size ? "it is " + text::with_thousands(static_cast<std::size_t>(*size)) + " bytes, "
           : std::string("it grew while it was read to ");
  return is + "more than the " + limit_text(limit) + " this file may hold";
}

std::string not_a_file(const char* what) {
  return std::string("it is ") + what + ", not a regular file";
}

// Borrows the caller's pointers, either of which may be null, so it must not outlive the call. Its
// result lets a reader report and leave in one `return fail(...)`.
struct Failure {
  std::string* error;
  bool* not_found;
  std::optional<std::string> operator()(std::string why, bool missing = false) const {
    if (error)
      *error = std::move(why);
    // Written on every failure; `missing` defaults to false, so only the open step reports an
    // absent file.
    if (not_found)
      *not_found = missing;
    return std::nullopt;
  }
};

#ifdef _WIN32

// The C library's texts, which the POSIX build gives too, for the usual
// failures; the system's own text for the rest.
std::string win32_reason(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return system_message(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return system_message(EACCES);
    default:
      return std::system_category().message(static_cast<int>(err));
  }
}

// The two codes cover an absent file and an absent folder on the way to it.
bool missing(DWORD err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

// Used twice: on the path before opening, and on the open handle, since the path may name
// something else by then.
std::optional<std::string> kind_fault(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return not_a_file("a folder");
  if (attributes & FILE_ATTRIBUTE_DEVICE)
    return not_a_file("a device");
  return std::nullopt;
}

std::optional<std::string> read_handle(HANDLE h, std::uint64_t max_bytes, const Failure& fail) {
  // A pipe or a console opens like a file; only a disk file has an end to wait for.
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      return fail(not_a_file("a pipe"));
    case FILE_TYPE_CHAR:
      return fail(not_a_file("a device"));
    default:
      return fail("it is not a regular file");
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info))
    return fail(win32_reason(GetLastError()));
  if (auto fault = kind_fault(info.dwFileAttributes))
    return fail(std::move(*fault));
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4,294,967,301.
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // Must come before `reserve`, or a huge file would claim its memory first.
  if (size > max_bytes)
    return fail(too_large(size, max_bytes));
  std::string data;
  data.reserve(static_cast<std::size_t>(size));
  char buf[kChunk];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buf, static_cast<DWORD>(sizeof buf), &got, nullptr))
      return fail(win32_reason(GetLastError()));
    if (got == 0)
      break;
    // Tested before appending, so `data` never exceeds the limit: with a limit of 100, 90 bytes
    // held and 20 more read are refused.
    if (data.size() + got > max_bytes)
      return fail(too_large(std::nullopt, max_bytes));
    data.append(buf, got);
  }
  return data;
}

#else

std::optional<std::string> read_fd(int fd, std::uint64_t max_bytes, const Failure& fail) {
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return fail(system_message(errno));
  // `fstat` describes what was opened, with links already followed, so a link to a device shows up
  // as a device.
  if (!S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode))
      return fail(not_a_file("a folder"));
    if (S_ISFIFO(st.st_mode))
      return fail(not_a_file("a pipe"));
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
      return fail(not_a_file("a device"));
    if (S_ISSOCK(st.st_mode))
      return fail(not_a_file("a socket"));
    return fail("it is not a regular file");
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes)
    return fail(too_large(size, max_bytes));
  std::string data;
  // Only a hint. The loop runs until `read` gives zero, so a file that reports size 0 but has
  // contents, as under /proc, is still read.
  data.reserve(static_cast<std::size_t>(size));
  char buf[kChunk];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      // A signal came before any data was read; nothing is lost by reading again.
      if (errno == EINTR)
        continue;
      return fail(system_message(errno));
    }
    if (got == 0)
      break;
    if (data.size() + static_cast<std::size_t>(got) > max_bytes)
      return fail(too_large(std::nullopt, max_bytes));
    data.append(buf, static_cast<std::size_t>(got));
  }
  return data;
}

#endif

}  // namespace

std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::uint64_t max_bytes, std::string* error,
                                             bool* not_found) {
  if (not_found)
    *not_found = false;
  const Failure fail{error, not_found};
#ifdef _WIN32
  // A folder cannot be opened as a file at all ("Access is denied"): its
  // attributes say what it is.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Saved at once, because a later system call could replace the code that both arguments need.
    const DWORD err = GetLastError();
    return fail(win32_reason(err), missing(err));
  }
  if (auto fault = kind_fault(attributes))
    return fail(std::move(*fault));
  // Sharing reads, writes and deletion lets the open succeed beside a program already writing the
  // file, and lets others replace it during the read.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    return fail(win32_reason(err), missing(err));
  }
  auto data = read_handle(h, max_bytes, fail);
  CloseHandle(h);
  return data;
#else
  // Without O_NONBLOCK, opening a pipe waits for a writer that may never come.
  int fd;
  do {
    // `O_NOCTTY` keeps a terminal from becoming the controlling one; `O_CLOEXEC` keeps the
    // descriptor out of programs started meanwhile.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Building the message may change `errno`, so the comparisons use this copy.
    const int err = errno;
    // A path through something that is not a folder names no file, as on Windows.
    return fail(system_message(err), err == ENOENT || err == ENOTDIR);
  }
  // `read_fd` returns from many places but leaves the descriptor open, so the single close here
  // serves them all.
  auto data = read_fd(fd, max_bytes, fail);
  ::close(fd);
  return data;
#endif
}

}  // namespace tavrin::files
