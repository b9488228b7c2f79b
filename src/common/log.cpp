#include "common/log.h"

#include <cstdio>
#include <mutex>

namespace tavrin {

LogFn stdout_log() {
  return [](std::string_view line) {
    static std::mutex m;  // lines from several threads never interleave
    std::lock_guard lock(m);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
}

LogFn null_log() {
  return [](std::string_view) {};
}

}  // namespace tavrin
