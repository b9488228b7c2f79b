#include "tavrin/win32/altgr.h"

#include <mutex>
#include <thread>

#include "tavrin/input_gate.h"

namespace tavrin::win32 {

bool altgr_swallows(const AltGrCallbacks& cb, WPARAM message,
                    const KBDLLHOOKSTRUCT& info) noexcept {
  try {
    if (!cb.decide)
      return false;
    AltGrEvent event;
    event.vk = info.vkCode;
    event.scan_code = info.scanCode;
    event.extended = (info.flags & LLKHF_EXTENDED) != 0;
    // A held key sent again is still the user's.
    event.injected = (info.flags & LLKHF_INJECTED) != 0 && info.dwExtraInfo != REPLAY_MARK;
    event.is_down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    event.guards = GuardAnswers(cb.probe);
    const KeyAction action = cb.decide(event);
    if (action.passes())
      return false;
    if (action.kind == KeyAction::Kind::wijesekera && !action.sends.empty() && cb.emit)
      cb.emit(action.sends);
    return true;
  } catch (...) {
    return false;  // the event passes as typed
  }
}

struct AltGrHook::Shared {
  AltGrCallbacks callbacks;
  std::atomic<HHOOK> hook{nullptr};
  std::atomic<DWORD> thread_id{0};
  std::atomic<bool> closed{false};
  std::atomic<DWORD> last_callback_tick{0};
  std::atomic<int> reinstalls{0};
  // Touched by the hook thread only.
  DWORD last_reinstall_tick = 0;
  DWORD last_input_at_reinstall = 0;
};

namespace {

// Windows removes a low-level hook without notice when one callback takes
// too long (a stalled or paged-out process), and the AltGr layer would be
// gone for the rest of the session: right Alt and a key would then reach the
// application as Ctrl+Alt shortcuts. The same watch as the main hook's:
// input newer than our last callback by a second means the hook is gone.
constexpr UINT kWatchdogPeriodMs = 500;
constexpr DWORD kSilenceMs = 1000;
constexpr DWORD kMinReinstallGapMs = 5000;
constexpr UINT kDropMessage = WM_APP + 0x43;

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
    if (!shared)
      shared = current();
    if (shared)
      shared->last_callback_tick = GetTickCount();
    if (shared && !shared->closed &&
        altgr_swallows(shared->callbacks, wparam,
                       *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam)))
      return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The old hook comes out before the new one goes in: were both in the chain
// for a moment, one key could be decided twice and its character typed twice.
void reinstall(AltGrHook::Shared& s) noexcept {
  UnhookWindowsHookEx(
      s.hook.exchange(nullptr));  // fails harmlessly when Windows removed it already
  s.hook = SetWindowsHookExW(WH_KEYBOARD_LL, altgr_proc, nullptr, 0);
  s.last_reinstall_tick = GetTickCount();
  s.last_callback_tick = s.last_reinstall_tick;
  ++s.reinstalls;
}

// Mouse input counts as input too, so a reinstall may happen that was not
// needed; it happens at most once per gap and only after new input.
void watchdog_tick(AltGrHook::Shared& s) noexcept {
  LASTINPUTINFO input{};
  input.cbSize = sizeof(input);
  if (!GetLastInputInfo(&input))
    return;
  const DWORD now = GetTickCount();
  const bool silent =
      static_cast<LONG>(input.dwTime - s.last_callback_tick.load()) > static_cast<LONG>(kSilenceMs);
  if (!silent || input.dwTime == s.last_input_at_reinstall ||
      now - s.last_reinstall_tick <= kMinReinstallGapMs)
    return;
  s.last_input_at_reinstall = input.dwTime;
  reinstall(s);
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
  shared->last_callback_tick = GetTickCount();
  SetEvent(ready);
  CloseHandle(ready);
  if (ok) {
    const UINT_PTR timer = SetTimer(nullptr, 0, kWatchdogPeriodMs, nullptr);
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
      if (msg.hwnd == nullptr && msg.message == WM_TIMER) {
        watchdog_tick(*shared);
      } else if (msg.hwnd == nullptr && msg.message == kDropMessage) {
        UnhookWindowsHookEx(shared->hook.load());
      } else {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    KillTimer(nullptr, timer);
    UnhookWindowsHookEx(shared->hook.exchange(nullptr));
  }
  std::lock_guard lock(g_mutex);
  if (g_current == shared)
    g_current.reset();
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
  DuplicateHandle(GetCurrentProcess(), ready, GetCurrentProcess(), &for_thread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  try {
    std::thread(altgr_thread, shared_, for_thread).detach();
  } catch (...) {
    // No thread: the layer stays off (installed() answers false) and
    // AltGr keys reach the application as typed.
    CloseHandle(for_thread);
  }
  WaitForSingleObject(ready, 2000);
  CloseHandle(ready);
}

void AltGrHook::stop() noexcept {
  const DWORD id = shared_->thread_id.load();
  if (id)
    PostThreadMessageW(id, WM_QUIT, 0, 0);
}

bool AltGrHook::installed() const {
  return shared_->hook.load() != nullptr;
}

int AltGrHook::reinstall_count() const {
  return shared_->reinstalls.load();
}

void AltGrHook::drop_hook_for_test() noexcept {
  const DWORD id = shared_->thread_id.load();
  if (id)
    PostThreadMessageW(id, kDropMessage, 0, 0);
}

}  // namespace tavrin::win32
