/*
 * Turns window messages into calls of stored functions on the thread that created the root window.
 * after() files a function under a timer id, and WM_TIMER takes it out again; post() queues one
 * under a mutex and sends a message that makes run_posted empty the queue. create() has to succeed
 * first, since both refuse work without a window. Once quit() has set its flag, waiting functions
 * are no longer called.
 */
#include "tavrin/win32/event_loop.h"

namespace tavrin::win32 {
namespace {

constexpr UINT WM_APP_POSTED = WM_APP + 1;
constexpr const wchar_t* kRootClass = L"TavrinRoot";

}  // namespace

EventLoop::~EventLoop() {
  if (root_)
    DestroyWindow(root_);
}

bool EventLoop::create() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &EventLoop::wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kRootClass;
  RegisterClassExW(&wc);
  // A top-level popup (not a message-only window), so that it can own the
  // overlay; it is never shown.
  root_ = CreateWindowExW(WS_EX_TOOLWINDOW, kRootClass, L"Tavrin", WS_POPUP, 0, 0, 0, 0, nullptr,
                          nullptr, wc.hInstance, this);
  return root_ != nullptr;
}

void EventLoop::after(UINT delay_ms, std::function<void()> fn) {
  if (!root_)
    return;
  const UINT_PTR id = next_timer_++;
  timers_[id] = std::move(fn);
  if (!SetTimer(root_, id, delay_ms, nullptr))
    timers_.erase(id);
}

bool EventLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(posted_mutex_);
    if (!root_)
      return false;
    posted_.push_back(std::move(fn));
  }
  return PostMessageW(root_, WM_APP_POSTED, 0, 0) != 0;
}

void EventLoop::run() {
  MSG msg;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (!quitting_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void EventLoop::quit() {
  quitting_ = true;
  PostMessageW(root_, WM_NULL, 0, 0);  // wakes GetMessage if the queue is empty
}

void EventLoop::run_timer(UINT_PTR id) {
  KillTimer(root_, id);  // one-shot: a tick re-arms itself after it ran
  const auto it = timers_.find(id);
  if (it == timers_.end())
    return;
  // Taken out of the map before the call, so that fn can itself call after(), which changes the
  // map.
  auto fn = std::move(it->second);
  timers_.erase(it);
  if (!quitting_ && fn)
    fn();
}

void EventLoop::run_posted() {
  for (;;) {
    // fn runs outside the lock, so it may call post() without a deadlock. One message can drain
    // several entries; the messages sent for the others then find the queue empty.
    std::function<void()> fn;
    {
      std::lock_guard lock(posted_mutex_);
      if (posted_.empty())
        return;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    if (!quitting_ && fn)
      fn();
  }
}

LRESULT CALLBACK EventLoop::wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
    // This is the `this` passed to CreateWindowExW; messages that arrive before it is stored go to
    // DefWindowProcW.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<EventLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    if (msg == WM_TIMER) {
      self->run_timer(wp);
      return 0;
    }
    if (msg == WM_APP_POSTED) {
      self->run_posted();
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace tavrin::win32
