// The notification-area icon: its picture, tooltip and menu follow the
// interpreter's modes. It runs its own thread and message loop; every other
// thread reaches it by posting.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "common/log.h"
#include "tavrin/modes.h"
#include "tavrin/themes.h"
#include "tavrin/tray_image.h"

namespace tavrin::win32 {

// What the icon shows; the tray turns the modes into its texts.
struct TrayState {
  ModeState modes;
};

// What the menu's entries do; each runs on the tray thread (a mode change
// only asks for it: the keyboard hook's thread makes it and reports it).
struct TrayActions {
  std::function<TrayState()> state;
  std::function<void()> cycle_input_mode;
  std::function<void()> toggle_mode;
  std::function<void()> open_quillet;
  std::function<void()> open_settings;  // posts to the main thread
  std::function<void()> quit;
};

// The picture for a state: the icon file's largest image, greyed and darker
// while paused; without a usable file the drawn disc with a white "S".
tray_image::Image make_icon(bool active, const themes::Palette& palette,
                            const std::filesystem::path& ico, int size);

class TrayIcon {
 public:
  TrayIcon(std::wstring name, std::filesystem::path ico, const themes::Themes& themes,
           TrayActions actions);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Starts the tray thread and shows the icon; returns once it is shown (or failed).
  bool start();
  // Rebuilds picture, tooltip and menu from the current state. Any thread;
  // nothing before start().
  void refresh();
  // Removes the icon and ends the thread. Any thread but the tray's.
  void stop();
  HWND window() const { return hwnd_; }

 private:
  void thread_main(std::promise<bool> ready);
  bool create_window();
  // True when the shell holds the icon afterwards.
  bool add_or_modify(DWORD message);
  void show_or_retry(DWORD message);
  void retry_tick();
  void show_menu();
  static LRESULT CALLBACK wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  std::wstring name_;
  std::filesystem::path ico_;
  const themes::Themes& themes_;
  TrayActions actions_;
  std::thread thread_;
  std::atomic<HWND> hwnd_{nullptr};  // written by the tray thread, read by any
  HICON icon_ = nullptr;
  UINT taskbar_created_ = 0;
  int retries_ = 0;
};

// The shell call behind the icon (Shell_NotifyIconW); tests put a shell
// that is not ready yet in its place. Null restores the real one.
using NotifyFn = BOOL(WINAPI*)(DWORD, NOTIFYICONDATAW*);
void set_notify_for_test(NotifyFn fn);

// Starts "quillet.exe" from the tray program's folder, without a window and
// without waiting; a failure prints "  [Quillet] Failed to launch: {e}".
void open_quillet(const LogFn& log);

}  // namespace tavrin::win32
