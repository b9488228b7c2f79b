#include "tavrin/win32/altgr.h"

#include <mutex>
#include <thread>

namespace tavrin::win32 {

bool altgr_swallows(const AltGrCallbacks& cb, WPARAM message, const KBDLLHOOKSTRUCT& info) noexcept {
  try {
    if (!cb.decide) return false;
    AltGrEvent event;
    event.vk = info.vkCode;
    event.scan_code = info.scanCode;
    event.extended = (info.flags & LLKHF_EXTENDED) != 0;
    event.injected = (info.flags & LLKHF_INJECTED) != 0;
    event.is_down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    AltGrAnswer answer = cb.decide(event);
    if (!answer.text.empty() && cb.emit) cb.emit(std::move(answer.text));
    return answer.swallow;
  } catch (...) {
    return false;
  }
}

struct AltGrHook::Shared {
  AltGrCallbacks callbacks;
  std::atomic<HHOOK> hook{nullptr};
  std::atomic<DWORD> thread_id{0};
  std::atomic<bool> closed{false};
};

namespace {

// A low-level hook procedure gets no context, so the one AltGr hook of the
// process is reached through this pointer, kept alive by its thread.
std::mutex g_mutex;
std::shared_ptr<AltGrHook::Shared> g_current;

std::shared_ptr<AltGrHook::Shared> current() {
  std::lock_guard lock(g_mutex);
  return g_current;
}

LRESULT CALLBACK altgr_proc(int code, WPARAM wparam, LPARAM lparam) noexcept {
  if (code == HC_ACTION) {
    // The pointer is read without the lock's cost on every key: the hook
    // thread is the only one that calls this procedure.
    static thread_local std::shared_ptr<AltGrHook::Shared> shared;
    if (!shared) shared = current();
    if (shared && !shared->closed &&
        altgr_swallows(shared->callbacks, wparam, *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam)))
      return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

void altgr_thread(std::shared_ptr<AltGrHook::Shared> shared, HANDLE ready) {
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  shared->thread_id = GetCurrentThreadId();
  {
    std::lock_guard lock(g_mutex);
    g_current = shared;
  }
  shared->hook = SetWindowsHookExW(WH_KEYBOARD_LL, altgr_proc, nullptr, 0);
  const bool ok = shared->hook.load() != nullptr;
  SetEvent(ready);
  CloseHandle(ready);
  if (ok) {
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    UnhookWindowsHookEx(shared->hook.exchange(nullptr));
  }
  std::lock_guard lock(g_mutex);
  if (g_current == shared) g_current.reset();
}

}  // namespace

AltGrHook::AltGrHook(AltGrCallbacks callbacks) : shared_(std::make_shared<Shared>()) {
  shared_->callbacks = std::move(callbacks);
}

AltGrHook::~AltGrHook() {
  stop();
  shared_->closed = true;
}

void AltGrHook::start() {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE for_thread = nullptr;
  DuplicateHandle(GetCurrentProcess(), ready, GetCurrentProcess(), &for_thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
  try {
    std::thread(altgr_thread, shared_, for_thread).detach();
  } catch (...) {
    CloseHandle(for_thread);
  }
  WaitForSingleObject(ready, 2000);
  CloseHandle(ready);
}

void AltGrHook::stop() noexcept {
  const DWORD id = shared_->thread_id.load();
  if (id) PostThreadMessageW(id, WM_QUIT, 0, 0);
}

bool AltGrHook::installed() const { return shared_->hook.load() != nullptr; }

}  // namespace tavrin::win32
