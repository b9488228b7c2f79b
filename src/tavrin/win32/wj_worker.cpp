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

struct InjectionWorker::Shared {
  bool counted = false;
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::deque<Sends> items;
  bool busy = false;
  bool closed = false;
};

namespace {

void worker_loop(std::shared_ptr<InjectionWorker::Shared> shared) {
  for (;;) {
    Sends item;
    {
      std::unique_lock lock(shared->mutex);
      shared->cv.wait(lock, [&] { return shared->closed || !shared->items.empty(); });
      if (shared->closed)
        return;
      item = std::move(shared->items.front());
      shared->items.pop_front();
      shared->busy = true;
    }
    send_blocked(item, shared->counted);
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

void InjectionWorker::enqueue(Sends sends) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->items.push_back(std::move(sends));
  }
  shared_->cv.notify_all();
}

bool InjectionWorker::wait_idle(DWORD timeout_ms) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return shared_->items.empty() && !shared_->busy; });
}

}  // namespace tavrin::win32
