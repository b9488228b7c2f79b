// The keyboard hook platform on Win32: a thread that owns a WH_KEYBOARD_LL
// hook and pumps its messages, names every key through the portable naming
// function (with the character from the foreground window's layout, the
// modifiers held and the guards' answers), calls the press handlers and the
// key handler, and swallows an event when the handler says so. A watchdog
// on the same thread reinstalls the hook when Windows has silently removed
// it after a slow callback. Other threads hand work to the hook thread with
// post(): what runs there never meets a key decision half-way.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tavrin/input_gate.h"
#include "tavrin/key_action.h"

namespace tavrin::win32 {

// Whether a key is held now: "ctrl", "alt", "windows" and "shift" mean either
// key of the pair; "right alt", "left ctrl" ... one key.
bool key_held(std::string_view name) noexcept;
// All the modifiers a key event reports, read the same way.
Held held_now() noexcept;

// The character the foreground window's keyboard layout gives for a key,
// without changing the dead-key state that the application will see.
// `composing` becomes true for a dead key and for the character key after
// one: what those type depends on the application's composition.
std::string layout_text(UINT vk, UINT scan_code, bool* composing = nullptr) noexcept;

// Windows 10 1607 and later understand ToUnicodeEx's "keep the keyboard
// state" flag.
bool layout_query_keeps_state() noexcept;

class KeyboardHook {
 public:
  using KeyHandler = std::function<bool(const KeyEvent&)>;    // true passes
  using PressHandler = std::function<void(const KeyEvent&)>;  // never suppresses
  using TimingSink = std::function<void(const KeyEvent&, double microseconds)>;

  KeyboardHook() = default;
  ~KeyboardHook();
  KeyboardHook(const KeyboardHook&) = delete;
  KeyboardHook& operator=(const KeyboardHook&) = delete;

  // Register before install(): called on each key-down of the named key.
  void add_press_handler(std::string name, PressHandler handler);
  // Optional: told how long each key-down took inside the callback.
  void set_timing_sink(TimingSink sink);
  // Optional, before install(): the gate that lets our own input through and
  // holds the user's keys while it is on its way. Without one every event
  // goes to the handler.
  void set_gate(InputGate* gate) { gate_ = gate; }
  // The gate's wake-up: its pump runs on the hook thread's message loop,
  // after the callback in progress has returned.
  void wake_gate() noexcept;
  // Optional, before install(): where each key event's guard answers come
  // from (asked lazily, on the hook thread). Without one nothing is guarded.
  void set_guard_probe(GuardProbe* probe) { probe_ = probe; }

  // Runs `fn` on the hook thread, from its message loop (never inside a
  // hook callback), after the calls posted before it. False, and `fn` is
  // not kept, when the thread is not running: before install() and once it
  // has ended. What was posted while the thread still ran runs before it
  // ends.
  bool post(std::function<void()> fn);

  // Starts the hook thread and waits until it has installed the hook.
  // False when SetWindowsHookExW failed (the thread has then ended).
  bool install(KeyHandler on_key);
  // Removes the hook and the press handlers and ends the thread. Harmless
  // when nothing is installed.
  void remove_all() noexcept;

  bool installed() const { return running_.load(); }
  unsigned reinstall_count() const { return reinstalls_.load(); }
  DWORD thread_id() const { return thread_id_.load(); }

  // For the bench: drop the hook behind the watchdog's back, as Windows does
  // after a time-out.
  void drop_hook_for_test() noexcept;

 private:
  static LRESULT CALLBACK trampoline(int code, WPARAM wparam, LPARAM lparam) noexcept;
  bool handle(WPARAM wparam, const KBDLLHOOKSTRUCT& info) noexcept;
  bool handle_named(WPARAM wparam, const KBDLLHOOKSTRUCT& info, LARGE_INTEGER start);
  KeyEvent name_event(WPARAM wparam, const KBDLLHOOKSTRUCT& info);
  bool is_echo_of_reinstall(WPARAM wparam, const KBDLLHOOKSTRUCT& info) noexcept;
  void run_press_handlers(const KeyEvent& event) noexcept;
  void run_posted() noexcept;
  void thread_main(HANDLE ready_event, bool* ok);
  void watchdog_tick() noexcept;
  void reinstall() noexcept;

  KeyHandler on_key_;
  std::vector<std::pair<std::string, PressHandler>> press_handlers_;
  TimingSink timing_sink_;
  InputGate* gate_ = nullptr;
  GuardProbe* probe_ = nullptr;

  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  bool accepting_ = false;  // the thread runs and will run what is posted

  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<HHOOK> hook_{nullptr};
  std::atomic<bool> running_{false};
  std::atomic<unsigned> reinstalls_{0};
  std::atomic<DWORD> last_callback_tick_{0};
  DWORD last_reinstall_tick_ = 0;  // hook thread only
  DWORD last_input_at_reinstall_ = 0;

  // After a reinstall both hooks may see one event for a moment; the second
  // sight of the same event is passed on untouched.
  KBDLLHOOKSTRUCT last_event_{};
  WPARAM last_wparam_ = 0;
  std::mutex remove_mutex_;
};

}  // namespace tavrin::win32
