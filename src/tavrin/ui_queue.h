// What crosses from the keyboard hook's thread to the main loop: chooser
// requests and the stop marker, in order; and the stop event the hook's
// thread waits on.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

#include "tavrin/key_action.h"

namespace tavrin {

struct StopMarker {};
using UiItem = std::variant<ChooserRequest, StopMarker>;

// Unbounded first-in first-out queue: several producers, one consumer that
// takes without waiting.
class UiQueue {
 public:
  void push(UiItem item);
  std::optional<UiItem> try_pop();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<UiItem> items_;
};

// Set once to end the hook's run; the hook thread waits on it.
class StopEvent {
 public:
  void set();
  void reset();
  bool is_set() const;
  void wait();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace tavrin
