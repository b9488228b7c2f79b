// The main thread's event loop: a hidden root window that owns the overlay,
// carries the timers and runs calls that other threads post to it.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace tavrin::win32 {

class EventLoop {
 public:
  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop();

  // Creates the root window, hidden; it is never shown. False on failure.
  bool create();
  HWND root() const { return root_; }

  // Runs `fn` on the main thread once, `delay_ms` from now. Main thread only.
  void after(UINT delay_ms, std::function<void()> fn);
  // Runs `fn` on the main thread as soon as possible. Any thread; false when
  // the root window is gone.
  bool post(std::function<void()> fn);

  // Pumps messages until quit() or WM_QUIT.
  void run();
  // Ends run() after the current message. Main thread only.
  void quit();

 private:
  static LRESULT CALLBACK wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void run_timer(UINT_PTR id);
  void run_posted();

  HWND root_ = nullptr;
  UINT_PTR next_timer_ = 1;
  std::map<UINT_PTR, std::function<void()>> timers_;  // main thread only
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  bool quitting_ = false;
};

}  // namespace tavrin::win32
