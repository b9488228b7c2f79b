#include "tavrin/win32/wj_worker.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tavrin/win32/key_sender.h"

namespace tavrin::win32 {

int wj_event_count(std::string_view chars, int bs_count) {
  std::vector<INPUT> inputs;
  append_backspaces(inputs, bs_count);
  append_text(inputs, chars);
  return keyboard_event_count(inputs);
}

void wj_send(std::string_view chars, int bs_count, bool counted) noexcept {
  try {
    std::vector<INPUT> inputs;
    append_backspaces(inputs, bs_count);
    append_text(inputs, chars);
    if (inputs.empty())
      return;
    block_input(true);
    send_inputs(inputs, counted);
    block_input(false);
  } catch (...) {
    // Only building the INPUT list allocates (and throws); sending and
    // blocking do not. This item is then dropped, user input is never left
    // blocked, and the input gate's echo limit frees any keys it held for
    // the item. No log: this runs for every Wijesekera key.
    block_input(false);
  }
}

struct InjectionWorker::Shared {
  bool counted = false;
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::deque<std::pair<std::string, int>> items;
  bool busy = false;
  bool closed = false;
};

namespace {

void worker_loop(std::shared_ptr<InjectionWorker::Shared> shared) {
  for (;;) {
    std::pair<std::string, int> item;
    {
      std::unique_lock lock(shared->mutex);
      shared->cv.wait(lock, [&] { return shared->closed || !shared->items.empty(); });
      if (shared->closed)
        return;
      item = std::move(shared->items.front());
      shared->items.pop_front();
      shared->busy = true;
    }
    wj_send(item.first, item.second, shared->counted);
    {
      std::lock_guard lock(shared->mutex);
      shared->busy = false;
    }
    shared->cv.notify_all();
  }
}

}  // namespace

InjectionWorker::InjectionWorker(bool counted) : shared_(std::make_shared<Shared>()) {
  shared_->counted = counted;
  std::thread(worker_loop, shared_).detach();
}

InjectionWorker::~InjectionWorker() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  shared_->cv.notify_all();
}

void InjectionWorker::enqueue(std::string text, int backspaces) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->items.emplace_back(std::move(text), backspaces < 0 ? 0 : backspaces);
  }
  shared_->cv.notify_all();
}

bool InjectionWorker::wait_idle(DWORD timeout_ms) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return shared_->items.empty() && !shared_->busy; });
}

}  // namespace tavrin::win32
