// Status lines. Components take a LogFn and write whole lines through it;
// the program decides where they go (stdout when a console is attached,
// nowhere otherwise, a recorder in tests).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace tavrin {

using LogFn = std::function<void(std::string_view line)>;

// Writes each line to standard output, UTF-8, with a newline, flushed.
LogFn stdout_log();
// Drops every line.
LogFn null_log();

// Hands lines to a sink on a writer thread of its own, so that a caller
// never waits for the output. The keyboard hook logs each word from inside
// its callback; a console whose window is in selection mode, or a pipe that
// nobody reads, blocks a write indefinitely, and a hook callback that blocks
// stalls every key of the desktop until Windows drops the hook.
// At most `max_pending` lines wait; later ones are dropped and counted, and
// the count is written once the sink has caught up.
class LineQueue {
 public:
  explicit LineQueue(LogFn sink, std::size_t max_pending = 4096);
  // The writer thread is detached and keeps the shared state alive: a line
  // logged by a thread that outlives this object is still safe.
  ~LineQueue();
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;

  // Queues a copy of the line and returns at once.
  LogFn log() const;
  // Waits until every queued line has been written, or `limit` has passed
  // (a stuck sink must not keep the program from ending). True when empty.
  bool flush(std::chrono::milliseconds limit) const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin
