// The line queue between the program's threads and a slow or stuck output.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/log.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// A sink that holds every write until it is opened, like a console in
// selection mode or a pipe that nobody reads.
class GatedSink {
 public:
  LogFn fn() {
    return [this](std::string_view line) {
      std::unique_lock lock(mutex_);
      ++entered_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return open_; });
      lines_.emplace_back(line);
      cv_.notify_all();
    };
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait_entered(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 5s, [&] { return entered_ >= n; });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  int entered_ = 0;
  std::vector<std::string> lines_;
};

TEST(LineQueue, CallersDoNotWaitForAStuckSinkAndLinesArriveInOrder) {
  GatedSink sink;
  LineQueue queue(sink.fn());
  const LogFn log = queue.log();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) log("line " + std::to_string(i));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_TRUE(sink.wait_entered(1));
  EXPECT_TRUE(sink.lines().empty());
  // A stuck sink cannot hold the program's end for longer than asked.
  EXPECT_FALSE(queue.flush(50ms));

  sink.open();
  ASSERT_TRUE(queue.flush(5s));
  const auto got = sink.lines();
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], "line " + std::to_string(i));
}

TEST(LineQueue, LinesBeyondTheLimitAreDroppedAndCounted) {
  GatedSink sink;
  LineQueue queue(sink.fn(), 3);
  const LogFn log = queue.log();
  log("first");
  ASSERT_TRUE(sink.wait_entered(1));  // "first" is being written, the queue is empty
  for (int i = 2; i <= 10; ++i) log("line " + std::to_string(i));
  sink.open();
  ASSERT_TRUE(queue.flush(5s));
  const std::vector<std::string> expected = {
      "first", "line 2", "line 3", "line 4",
      "[Tavrin] 6 log line(s) dropped: the output was not being read"};
  EXPECT_EQ(sink.lines(), expected);
  // After the note the queue takes lines again.
  log("later");
  ASSERT_TRUE(queue.flush(5s));
  EXPECT_EQ(sink.lines().back(), "later");
}

TEST(LineQueue, AFailingSinkLosesOnlyThatLine) {
  std::mutex mutex;
  std::vector<std::string> got;
  LineQueue queue([&](std::string_view line) {
    if (line == "bad")
      throw std::runtime_error("write failed");
    std::lock_guard lock(mutex);
    got.emplace_back(line);
  });
  const LogFn log = queue.log();
  log("a");
  log("bad");
  log("b");
  ASSERT_TRUE(queue.flush(5s));
  std::lock_guard lock(mutex);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace tavrin
