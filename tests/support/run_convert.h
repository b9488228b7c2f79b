// Runs the built tavrin-convert the way a shell user would: arguments quoted,
// standard input from a file, both outputs captured. Tests that use it get
// TAVRIN_CONVERT_EXE from their tier file.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::test {

struct ConvertRun {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out, err;
};

inline std::string shell_quoted(std::string_view arg) {
  std::string q = "'";
  for (char c : arg) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Splits extra arguments written as one string ("--mode english_first").
inline std::vector<std::string> words_of(const std::string& args) {
  std::istringstream in(args);
  return {std::istream_iterator<std::string>(in), {}};
}

// How the shell connects the program. An empty field keeps the default:
// standard input from a file holding `input`, both outputs captured.
struct ShellStreams {
  std::string in;      // e.g. "</" (a folder) or "<&-" (closed)
  std::string out;     // e.g. ">/dev/full" or ">&-"; ConvertRun::out stays empty
  std::string before;  // a command the same shell runs first, e.g. "ulimit -v 16000"
};

inline ConvertRun run_convert(const std::filesystem::path& exe,
                              const std::vector<std::string>& args, const std::string& input = "",
                              const ShellStreams& streams = {}) {
  namespace fs = std::filesystem;
  static std::atomic<unsigned> counter{0};
  // A folder of this run's own, so parallel tests never share files.
  const fs::path dir =
      fs::temp_directory_path() /
      ("tavrin-convert-run-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::create_directories(dir);
  std::ofstream(dir / "in", std::ios::binary) << input;
  std::string cmd = streams.before.empty() ? "" : streams.before + "; ";
  cmd += shell_quoted(exe.string());
  for (const auto& a : args) cmd += " " + shell_quoted(a);
  cmd += " " + (streams.in.empty() ? "<" + shell_quoted((dir / "in").string()) : streams.in);
  cmd += " " + (streams.out.empty() ? ">" + shell_quoted((dir / "out").string()) : streams.out);
  cmd += " 2>" + shell_quoted((dir / "err").string());
  ConvertRun r;
  const int rc = std::system(cmd.c_str());
  r.status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
  r.out = read_file(dir / "out");
  r.err = read_file(dir / "err");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return r;
}

}  // namespace tavrin::test
