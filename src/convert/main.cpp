// tavrin-convert: the conversion engines on the command line.
//
// Exit status: 0 success; 1 standard output could not be written, or the run
// failed in a way no subcommand reports itself (out of memory, say); 2 bad
// usage or unreadable standard input. Every failure is one line on standard
// error, and no exception leaves main.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <streambuf>

#include "convert/command.h"

namespace tavrin::convert {
std::vector<Command>& registry() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace tavrin::convert

namespace {

using tavrin::convert::InputError;

// A descriptor among 0, 1 and 2 that was closed when the program started is
// taken by /dev/null, opened the wrong way round so that any read or write on
// it fails: otherwise the next file the program opens (a word list, the pick
// history it saves) would take the number, and the text meant for standard
// output would be written into that file.
bool reserve_if_closed(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
    return false;
  const int got = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
  if (got != -1 && got != fd) {
    ::dup2(got, fd);
    ::close(got);
  }
  return true;
}

// Standard input, read with read(2) so a failure is known with its reason;
// it throws InputError rather than ending the input early.
class InputBuf : public std::streambuf {
 public:
  InputBuf(int fd, bool closed) : fd_(fd), closed_(closed) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr())
      return traits_type::to_int_type(*gptr());
    if (closed_)
      throw InputError{"it is closed"};
    ssize_t n;
    do {
      n = ::read(fd_, buf_, sizeof buf_);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
      throw InputError{std::strerror(errno)};
    if (n == 0)
      return traits_type::eof();
    setg(buf_, buf_, buf_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  bool closed_;
  char buf_[1 << 16];
};

// Standard output, written with write(2). The first failed write is kept,
// with its reason, and everything after it is dropped; main reports it.
class OutputBuf : public std::streambuf {
 public:
  OutputBuf(int fd, bool closed) : fd_(fd) {
    if (closed)
      error_ = "it is closed";
    setp(buf_, buf_ + sizeof buf_);
  }

  // Empty while every write succeeded.
  const std::string& error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override {
    if (!drain())
      return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
      sputc(traits_type::to_char_type(ch));
    return traits_type::not_eof(ch);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const char* p = pbase();
    const char* const end = pptr();
    setp(buf_, buf_ + sizeof buf_);
    if (!error_.empty())
      return p == end;  // a closed descriptor fails only when text is due
    while (p < end) {
      const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(end - p));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        error_ = n < 0 ? std::strerror(errno) : "nothing was written";
        return false;
      }
      p += n;
    }
    return true;
  }

  int fd_;
  std::string error_;
  char buf_[1 << 16];
};

void print_usage(std::ostream& os) {
  auto cmds = tavrin::convert::registry();
  std::sort(cmds.begin(), cmds.end(), [](auto& a, auto& b) { return a.name < b.name; });
  os << "usage: tavrin-convert SUBCOMMAND [OPTIONS] [WORDS]\n"
        "       tavrin-convert help | --help    this text\n"
        "       tavrin-convert --version        the version of the program\n"
        "subcommands:\n";
  for (const auto& c : cmds) os << "  " << c.usage << "\n";
}

// Runs the command line; a failure is printed as one line on `err` after
// `prefix` and given its exit status.
int dispatch(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err,
             std::string& prefix) {
  using namespace tavrin::convert;
  try {
    if (argc < 2) {
      err << prefix << "missing subcommand (try 'tavrin-convert help')\n";
      return 2;
    }
    const std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
      print_usage(out);
      return 0;
    }
    if (name == "--version") {
      out << "tavrin-convert " << TAVRIN_VERSION << "\n";
      return 0;
    }
    const auto& cmds = registry();
    const auto it = std::find_if(cmds.begin(), cmds.end(), [&](auto& c) { return c.name == name; });
    if (it == cmds.end()) {
      err << prefix << "unknown subcommand '" << name << "' (try 'tavrin-convert help')\n";
      return 2;
    }
    prefix = "tavrin-convert " + name + ": ";
    Invocation inv{std::vector<std::string>(argv + 2, argv + argc), in, out, err};
    return it->run(inv);
  } catch (const UsageError& e) {
    err << prefix << e.message << "\n";
    return 2;
  } catch (const InputError& e) {
    err << prefix << "cannot read standard input: " << e.reason << "\n";
    return 2;
  } catch (const std::bad_alloc&) {
    err << prefix << "out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    err << prefix << "unexpected failure: " << e.what() << "\n";
    return 1;
  } catch (...) {
    err << prefix << "unexpected failure of an unknown kind\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const bool in_closed = reserve_if_closed(STDIN_FILENO);
  const bool out_closed = reserve_if_closed(STDOUT_FILENO);
  reserve_if_closed(STDERR_FILENO);

  InputBuf in_buf(STDIN_FILENO, in_closed);
  std::istream in(&in_buf);
  // With badbit in the mask, a stream operation that meets the InputError
  // passes it on instead of only setting badbit.
  in.exceptions(std::ios::badbit);
  OutputBuf out_buf(STDOUT_FILENO, out_closed);
  std::ostream out(&out_buf);

  std::string prefix = "tavrin-convert: ";
  int rc = dispatch(argc, argv, in, out, std::cerr, prefix);
  // What was written before a failure stays written.
  out.flush();
  // A failure already reported keeps its line and status.
  if (rc == 0 && !out_buf.error().empty()) {
    std::cerr << prefix << "cannot write standard output: " << out_buf.error() << "\n";
    rc = 1;
  }
  return rc;
}
