// Runs a piece of a test in a child process with a time limit and a memory
// cap, so that code which would wait for ever (opening a pipe without a
// writer) or read without end (a link to /dev/zero) fails its test instead
// of hanging the run or filling the machine's memory.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

// The sanitizers reserve terabytes of address space for their shadow
// memory, so a cap on it would only stop them from starting; built with one,
// the time limit alone bounds the child (and the sanitizer's own allocator
// fails a runaway read first).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVRIN_BOUNDED_NO_MEMORY_CAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVRIN_BOUNDED_NO_MEMORY_CAP 1
#endif
#endif

namespace tavrin::test {

struct BoundedRun {
  bool finished = false;  // false: killed at the time limit, or it died
  std::string result;     // what `fn` returned, when it finished
};

// `fn` runs in a forked child limited to `memory` bytes of address space;
// its result comes back through a pipe. The child is killed when it has not
// answered within `limit`.
inline BoundedRun run_bounded(const std::function<std::string()>& fn,
                              std::chrono::milliseconds limit = std::chrono::seconds(5),
                              rlim_t memory = rlim_t{2} << 30) {
  BoundedRun run;
  int fds[2];
  if (::pipe(fds) != 0)
    return run;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
#ifndef TAVRIN_BOUNDED_NO_MEMORY_CAP
    const rlimit cap{memory, memory};
    ::setrlimit(RLIMIT_AS, &cap);
#else
    (void)memory;
#endif
    std::string out;
    try {
      out = fn();
    } catch (...) {
      ::_exit(3);
    }
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t w = ::write(fds[1], out.data() + done, out.size() - done);
      if (w <= 0)
        ::_exit(4);
      done += static_cast<std::size_t>(w);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool eof = false;
  while (!eof) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0)
      continue;  // interrupted
    if (ready == 0)
      break;  // the time is up
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) {
      eof = true;
    } else {
      run.result.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fds[0]);
  if (!eof)
    ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.finished = eof && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace tavrin::test
