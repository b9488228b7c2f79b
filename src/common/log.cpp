#include "common/log.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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

struct LineQueue::Shared {
  LogFn sink;
  std::size_t max_pending = 0;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> lines;
  std::size_t dropped = 0;
  bool writing = false;
  bool closed = false;
};

namespace {

std::string dropped_note(std::size_t count) {
  return "[Tavrin] " + std::to_string(count) +
         " log line(s) dropped: the output was not being read";
}

// Takes the next line to write, or the note about dropped lines once the
// queue has drained; false when the queue is closed and empty.
bool next_line(LineQueue::Shared& s, std::string& line) {
  std::unique_lock lock(s.mutex);
  s.writing = false;
  s.cv.notify_all();
  s.cv.wait(lock, [&] { return s.closed || !s.lines.empty() || s.dropped > 0; });
  if (!s.lines.empty()) {
    line = std::move(s.lines.front());
    s.lines.pop_front();
  } else if (s.dropped > 0) {
    line = dropped_note(s.dropped);
    s.dropped = 0;
  } else {
    return false;
  }
  s.writing = true;
  return true;
}

void writer_loop(std::shared_ptr<LineQueue::Shared> shared) {
  std::string line;
  while (next_line(*shared, line)) {
    try {
      if (shared->sink)
        shared->sink(line);
    } catch (...) {
      // A failing sink loses this line only.
    }
  }
}

}  // namespace

LineQueue::LineQueue(LogFn sink, std::size_t max_pending) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
  shared_->max_pending = max_pending;
  std::thread(writer_loop, shared_).detach();
}

LineQueue::~LineQueue() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  shared_->cv.notify_all();
}

LogFn LineQueue::log() const {
  return [shared = shared_](std::string_view line) {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->closed)
        return;
      if (shared->lines.size() >= shared->max_pending) {
        ++shared->dropped;
        return;
      }
      shared->lines.emplace_back(line);
    }
    shared->cv.notify_all();
  };
}

bool LineQueue::flush(std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->cv.wait_for(lock, limit, [&] {
    return shared_->lines.empty() && shared_->dropped == 0 && !shared_->writing;
  });
}

}  // namespace tavrin
