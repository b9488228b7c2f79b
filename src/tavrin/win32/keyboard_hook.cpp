#include "tavrin/win32/keyboard_hook.h"

#include <exception>

#include "common/text.h"
#include "tavrin/key_names.h"
#include "tavrin/win32/guards.h"
#include "tavrin/win32/wide.h"

namespace tavrin::win32 {
namespace {

constexpr UINT kWatchdogPeriodMs = 500;
// How often the gate looks for an overdue echo or a refused replay.
constexpr UINT kGatePeriodMs = 50;
// Keyboard input newer than our last callback by this much means the hook
// no longer receives events.
constexpr DWORD kSilenceMs = 1000;
constexpr DWORD kMinReinstallGapMs = 5000;
// A callback this slow may have made Windows drop the hook (the system's
// time-out is 300 ms to 1 s depending on the version and the registry).
constexpr double kOverrunMicroseconds = 200000.0;
constexpr UINT kReinstallMessage = WM_APP + 0x41;
constexpr UINT kDropMessage = WM_APP + 0x42;
constexpr UINT kPumpMessage = WM_APP + 0x44;
constexpr UINT kRunMessage = WM_APP + 0x45;
// ToUnicodeEx flag: do not change the keyboard state (Windows 10 1607+).
constexpr UINT kKeepKeyboardState = 0x4;

std::atomic<KeyboardHook*> g_active{nullptr};

bool down(int vk) {
  return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

bool is_key_down_message(WPARAM wparam) {
  return wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN;
}

double elapsed_us(LARGE_INTEGER start) {
  LARGE_INTEGER now, freq;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&freq);
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1e6 /
         static_cast<double>(freq.QuadPart);
}

HKL foreground_layout() {
  HWND fg = GetForegroundWindow();
  const DWORD thread = fg ? GetWindowThreadProcessId(fg, nullptr) : 0;
  return GetKeyboardLayout(thread);
}

void fill_modifier_state(BYTE (&state)[256]) {
  if (down(VK_SHIFT))
    state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
  if (caps_lock_toggled())
    state[VK_CAPITAL] = 0x01;
  // AltGr is Ctrl+Alt to a layout; plain Ctrl and Alt are left out so that
  // Ctrl+. still reads ".".
  if (down(VK_RMENU))
    state[VK_CONTROL] = state[VK_LCONTROL] = state[VK_MENU] = state[VK_RMENU] = 0x80;
}

// Before Windows 10 1607 every ToUnicodeEx call changes the dead-key state
// of the keyboard. There the layout is not asked about a dead key, nor about
// the key that follows one (the application still has to combine the two);
// those keys are named from their virtual key instead.
std::atomic<bool> g_dead_key_pending{false};

std::string legacy_layout_text(UINT vk, UINT scan_code, const BYTE (&state)[256], HKL layout,
                               bool& composing) {
  const UINT mapped = MapVirtualKeyExW(vk, MAPVK_VK_TO_CHAR, layout);
  if (mapped & 0x80000000u) {
    g_dead_key_pending = true;
    composing = true;
    return {};
  }
  if (mapped != 0 && g_dead_key_pending.exchange(false)) {
    composing = true;
    return {};
  }
  wchar_t buf[8] = {};
  const int n = ToUnicodeEx(vk, scan_code, state, buf, 8, 0, layout);
  return n > 0 ? from_wide(std::wstring_view(buf, static_cast<size_t>(n))) : std::string();
}

std::string current_layout_text(UINT vk, UINT scan_code, const BYTE (&state)[256], HKL layout,
                                bool& composing) {
  wchar_t buf[8] = {};
  const int n = ToUnicodeEx(vk, scan_code, state, buf, 8, kKeepKeyboardState, layout);
  if (n < 0) {
    g_dead_key_pending = true;
    composing = true;
    return {};
  }
  if (n == 0)
    return {};  // a modifier or a key without text: a pending dead key stays pending
  if (g_dead_key_pending.exchange(false))
    composing = true;
  return from_wide(std::wstring_view(buf, static_cast<size_t>(n)));
}

}  // namespace

bool key_held(std::string_view name) noexcept {
  if (name == "ctrl")
    return down(VK_CONTROL);
  if (name == "alt")
    return down(VK_MENU);
  if (name == "shift")
    return down(VK_SHIFT);
  if (name == "windows")
    return down(VK_LWIN) || down(VK_RWIN);
  if (name == "right alt")
    return down(VK_RMENU);
  if (name == "left alt")
    return down(VK_LMENU);
  if (name == "left ctrl")
    return down(VK_LCONTROL);
  if (name == "right ctrl")
    return down(VK_RCONTROL);
  if (name == "left shift")
    return down(VK_LSHIFT);
  if (name == "right shift")
    return down(VK_RSHIFT);
  return false;
}

Held held_now() noexcept {
  Held held;
  held.shift = down(VK_SHIFT);
  held.ctrl = down(VK_CONTROL);
  held.alt = down(VK_MENU);
  held.windows = down(VK_LWIN) || down(VK_RWIN);
  held.right_alt = down(VK_RMENU);
  return held;
}

bool layout_query_keeps_state() noexcept {
  static const bool keeps = [] {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
      return false;
    auto fn = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!fn || fn(&info) != 0)
      return false;
    return info.dwMajorVersion > 10 || (info.dwMajorVersion == 10 && info.dwBuildNumber >= 14393);
  }();
  return keeps;
}

std::string layout_text(UINT vk, UINT scan_code, bool* composing) noexcept {
  try {
    BYTE state[256] = {};
    fill_modifier_state(state);
    HKL layout = foreground_layout();
    bool dead = false;
    std::string text = layout_query_keeps_state()
                           ? current_layout_text(vk, scan_code, state, layout, dead)
                           : legacy_layout_text(vk, scan_code, state, layout, dead);
    if (composing)
      *composing = dead;
    return text;
  } catch (...) {
    return {};  // no character: the key is named from its virtual key instead
  }
}

KeyboardHook::~KeyboardHook() {
  remove_all();
}

void KeyboardHook::add_press_handler(std::string name, PressHandler handler) {
  press_handlers_.emplace_back(std::move(name), std::move(handler));
}

void KeyboardHook::set_timing_sink(TimingSink sink) {
  timing_sink_ = std::move(sink);
}

bool KeyboardHook::install(KeyHandler on_key) {
  if (running_)
    return true;
  KeyboardHook* expected = nullptr;
  if (!g_active.compare_exchange_strong(expected, this))
    return false;  // one hook per process
  on_key_ = std::move(on_key);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool ok = false;
  try {
    thread_ = std::thread([this, ready, &ok] { thread_main(ready, &ok); });
    WaitForSingleObject(ready, INFINITE);
  } catch (...) {
    ok = false;
  }
  CloseHandle(ready);
  if (!ok) {
    if (thread_.joinable())
      thread_.join();
    g_active = nullptr;
    return false;
  }
  return true;
}

void KeyboardHook::remove_all() noexcept {
  std::lock_guard lock(remove_mutex_);
  const DWORD id = thread_id_.load();
  if (id)
    PostThreadMessageW(id, WM_QUIT, 0, 0);
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  KeyboardHook* self = this;
  g_active.compare_exchange_strong(self, nullptr);
  press_handlers_.clear();
}

void KeyboardHook::wake_gate() noexcept {
  const DWORD id = thread_id_.load();
  if (id)
    PostThreadMessageW(id, kPumpMessage, 0, 0);
}

bool KeyboardHook::post(std::function<void()> fn) {
  std::lock_guard lock(posted_mutex_);
  if (!accepting_)
    return false;
  posted_.push_back(std::move(fn));
  // One message runs everything queued; should the thread's queue refuse
  // it (it is full), the next one or the thread's end runs this call too.
  PostThreadMessageW(thread_id_.load(), kRunMessage, 0, 0);
  return true;
}

void KeyboardHook::run_posted() noexcept {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(posted_mutex_);
      if (posted_.empty())
        return;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    try {
      if (fn)
        fn();
    } catch (...) {
      // A failed call is the poster's loss only; the hook thread goes on.
    }
  }
}

void KeyboardHook::drop_hook_for_test() noexcept {
  const DWORD id = thread_id_.load();
  if (id)
    PostThreadMessageW(id, kDropMessage, 0, 0);
}

void KeyboardHook::thread_main(HANDLE ready_event, bool* ok) {
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue exists now
  thread_id_ = GetCurrentThreadId();
  hook_ =
      SetWindowsHookExW(WH_KEYBOARD_LL, &KeyboardHook::trampoline, GetModuleHandleW(nullptr), 0);
  *ok = hook_.load() != nullptr;
  running_ = *ok;
  last_callback_tick_ = GetTickCount();
  if (running_) {
    std::lock_guard lock(posted_mutex_);
    accepting_ = true;
  }
  SetEvent(ready_event);  // `ok` and `ready_event` are not touched after this
  if (!running_) {
    thread_id_ = 0;
    return;
  }
  const UINT_PTR timer = SetTimer(nullptr, 0, kWatchdogPeriodMs, nullptr);
  const UINT_PTR gate_timer = gate_ ? SetTimer(nullptr, 0, kGatePeriodMs, nullptr) : 0;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == WM_TIMER && gate_timer && msg.wParam == gate_timer)
      gate_->tick(InputGate::Clock::now());
    else if (msg.hwnd == nullptr && msg.message == WM_TIMER)
      watchdog_tick();
    else if (msg.hwnd == nullptr && msg.message == kReinstallMessage)
      reinstall();
    else if (msg.hwnd == nullptr && msg.message == kDropMessage)
      UnhookWindowsHookEx(hook_.load());
    else if (msg.hwnd == nullptr && msg.message == kPumpMessage && gate_)
      gate_->pump(InputGate::Clock::now());
    else if (msg.hwnd == nullptr && msg.message == kRunMessage)
      run_posted();
    else {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  KillTimer(nullptr, timer);
  if (gate_timer)
    KillTimer(nullptr, gate_timer);
  UnhookWindowsHookEx(hook_.exchange(nullptr));
  {
    std::lock_guard lock(posted_mutex_);
    accepting_ = false;
  }
  run_posted();  // what came in before the door closed still runs here
  running_ = false;
  thread_id_ = 0;
}

void KeyboardHook::watchdog_tick() noexcept {
  LASTINPUTINFO input{};
  input.cbSize = sizeof(input);
  if (!GetLastInputInfo(&input))
    return;
  const DWORD now = GetTickCount();
  const bool silent =
      static_cast<LONG>(input.dwTime - last_callback_tick_.load()) > static_cast<LONG>(kSilenceMs);
  // Mouse input also counts as input, so a reinstall may happen that was not
  // needed; it costs nothing, and it happens at most once per gap and only
  // after new input.
  if (silent && input.dwTime != last_input_at_reinstall_ &&
      now - last_reinstall_tick_ > kMinReinstallGapMs) {
    last_input_at_reinstall_ = input.dwTime;
    reinstall();
  }
}

void KeyboardHook::reinstall() noexcept {
  // The new hook goes in before the old one comes out, so no key slips past.
  HHOOK fresh =
      SetWindowsHookExW(WH_KEYBOARD_LL, &KeyboardHook::trampoline, GetModuleHandleW(nullptr), 0);
  if (!fresh)
    return;
  UnhookWindowsHookEx(hook_.exchange(fresh));  // fails harmlessly when Windows removed it already
  last_reinstall_tick_ = GetTickCount();
  last_callback_tick_ = last_reinstall_tick_;
  ++reinstalls_;
}

LRESULT CALLBACK KeyboardHook::trampoline(int code, WPARAM wparam, LPARAM lparam) noexcept {
  KeyboardHook* self = g_active.load(std::memory_order_acquire);
  if (code != HC_ACTION || self == nullptr)
    return CallNextHookEx(nullptr, code, wparam, lparam);
  const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
  if (self->handle(wparam, *info))
    return CallNextHookEx(nullptr, code, wparam, lparam);
  return 1;
}

bool KeyboardHook::is_echo_of_reinstall(WPARAM wparam, const KBDLLHOOKSTRUCT& info) noexcept {
  const bool same = wparam == last_wparam_ && info.vkCode == last_event_.vkCode &&
                    info.scanCode == last_event_.scanCode && info.flags == last_event_.flags &&
                    info.time == last_event_.time;
  last_event_ = info;
  last_wparam_ = wparam;
  return same && GetTickCount() - last_reinstall_tick_ < 1000;
}

void KeyboardHook::run_press_handlers(const KeyEvent& event) noexcept {
  for (auto& [name, handler] : press_handlers_) {
    if (name != event.name)
      continue;
    try {
      handler(event);
    } catch (...) {
      // A press handler only keeps the platform's bookkeeping (Caps Lock);
      // the key itself goes on to the interpreter either way.
    }
  }
}

static Origin origin_of(const KBDLLHOOKSTRUCT& info) {
  if (info.dwExtraInfo == OWN_INPUT_MARK)
    return Origin::own;
  if (info.dwExtraInfo == REPLAY_MARK)
    return Origin::replay;
  return Origin::user;
}

static RawKey raw_key(WPARAM wparam, const KBDLLHOOKSTRUCT& info) {
  RawKey raw;
  raw.vk = info.vkCode;
  raw.scan_code = info.scanCode;
  raw.is_down = is_key_down_message(wparam);
  raw.extended = (info.flags & LLKHF_EXTENDED) != 0;
  raw.unicode = info.vkCode == VK_PACKET;
  raw.injected = (info.flags & LLKHF_INJECTED) != 0;
  return raw;
}

KeyEvent KeyboardHook::name_event(WPARAM wparam, const KBDLLHOOKSTRUCT& info) {
  KeyEvent event;
  event.is_down = is_key_down_message(wparam);
  event.scan_code = static_cast<int>(info.scanCode);
  // A held key sent again is still the user's own.
  event.injected = (info.flags & LLKHF_INJECTED) != 0 && info.dwExtraInfo != REPLAY_MARK;
  if (info.vkCode == VK_PACKET)
    return event;  // typed text has no key name
  event.held = held_now();
  event.guards = GuardAnswers(probe_);
  KeyReport report;
  report.vk = info.vkCode;
  report.scan_code = info.scanCode;
  report.extended = (info.flags & LLKHF_EXTENDED) != 0;
  // Key-ups are named without asking the layout: nothing reads their character.
  bool composing = false;
  if (event.is_down)
    report.typed = layout_text(info.vkCode, info.scanCode, &composing);
  event.name = key_name(report);
  // A dead key types nothing yet, and the key after it types what the
  // application composes; naming either by a character would put into
  // the word buffer a character that is not in the document. Without a
  // name the buffer is cleared instead. Word keys (space, enter ...) keep
  // their names.
  if (composing && text::length(event.name) == 1)
    event.name.clear();
  return event;
}

bool KeyboardHook::handle(WPARAM wparam, const KBDLLHOOKSTRUCT& info) noexcept {
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  last_callback_tick_ = GetTickCount();
  if (is_echo_of_reinstall(wparam, info))
    return true;
  try {
    return handle_named(wparam, info, start);
  } catch (...) {
    return true;  // the event passes untouched: a key is never lost to our fault
  }
}

bool KeyboardHook::handle_named(WPARAM wparam, const KBDLLHOOKSTRUCT& info, LARGE_INTEGER start) {
  const Origin origin = origin_of(info);
  const auto now = InputGate::Clock::now();
  if (gate_ && origin == Origin::own)
    return gate_->on_event(raw_key(wparam, info), origin, {}, now) == InputGate::Verdict::pass;
  const KeyEvent event = name_event(wparam, info);
  if (gate_ &&
      gate_->on_event(raw_key(wparam, info), origin, event.name, now) == InputGate::Verdict::hold)
    return false;  // kept, and sent again once our own input is through
  // Text typed as Unicode packets (ours, or another program's) is not a key.
  bool pass = true;
  if (info.vkCode != VK_PACKET) {
    if (event.is_down)
      run_press_handlers(event);
    pass = on_key_ ? on_key_(event) : true;
  }
  if (gate_)
    gate_->after_delivery(InputGate::Clock::now());
  const double us = elapsed_us(start);
  if (event.is_down && timing_sink_ && info.vkCode != VK_PACKET)
    timing_sink_(event, us);
  if (us > kOverrunMicroseconds)
    PostThreadMessageW(thread_id_.load(), kReinstallMessage, 0, 0);
  return pass;
}

}  // namespace tavrin::win32
