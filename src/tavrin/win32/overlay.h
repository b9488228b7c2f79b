// The candidate overlay: a frameless, always-on-top window in the middle of
// the primary screen that lists a word's spellings as tiles and reports the
// user's pick. Main thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tavrin/themes.h"

namespace tavrin::win32 {

using OverlayConfirm = std::function<void(const std::string& selected)>;
using OverlayCancel = std::function<void()>;

// Builds and shows the window, takes the keyboard focus and returns at once.
// Later at most one callback runs, after the window is destroyed and the
// window the user was typing in has the foreground again. Neither runs when
// the window goes away with its owner.
void show_overlay(HWND root, const std::vector<std::string>& candidates, OverlayConfirm on_confirm,
                  OverlayCancel on_cancel, const std::string& source_word,
                  const themes::Themes& themes);

// The open overlay, or nullptr.
HWND overlay_window();

// Per-monitor DPI awareness for the whole process, so text is drawn sharp
// and sized for the screen. Call before any window exists.
void enable_per_monitor_dpi();

// Gives `hwnd` the foreground and the keyboard focus, from any application.
void bring_to_foreground(HWND hwnd);

}  // namespace tavrin::win32
