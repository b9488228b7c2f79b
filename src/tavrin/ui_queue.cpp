/*
 * Guards a queue and a resettable flag with one mutex each, so threads can hand over items or
 * block until the flag is set.
 */
#include "tavrin/ui_queue.h"

namespace tavrin {

void UiQueue::push(UiItem item) {
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(item));
}

std::optional<UiItem> UiQueue::try_pop() {
  std::lock_guard lock(mutex_);
  if (items_.empty())
    return std::nullopt;
  UiItem item = std::move(items_.front());
  items_.pop_front();
  return item;
}

std::size_t UiQueue::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void StopEvent::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  // Notifies after unlocking, so woken threads need not wait for this one's lock.
  cv_.notify_all();
}

void StopEvent::reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool StopEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

void StopEvent::wait() {
  std::unique_lock lock(mutex_);
  // The predicate handles spurious wake-ups and a set() that came first.
  cv_.wait(lock, [this] { return set_; });
}

}  // namespace tavrin
