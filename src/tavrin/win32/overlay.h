// The candidate overlay: a frameless, always-on-top window in the middle of
// the primary screen that lists a word's spellings as tiles and reports the
// user's pick. Main thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tavrin/chooser.h"
#include "tavrin/themes.h"

namespace tavrin::win32 {

// `counted` is false for a spelling settled by the user typing on.
using OverlayConfirm = std::function<void(const std::string& selected, bool counted)>;
// `left` is true when the user activated another window: the overlay is
// gone and the window the word was typed in is no longer in front.
using OverlayCancel = std::function<void(bool left)>;

// Builds and shows the window without taking the activation (the window
// the user types in keeps the focus; the user's keys come through the input
// gate) and returns at once; false when no window could be made (no
// callback will run). Later at most one callback runs, after the window is
// destroyed. Neither runs when the window goes away with its owner.
bool show_overlay(HWND root, const std::vector<std::string>& candidates, OverlayConfirm on_confirm,
                  OverlayCancel on_cancel, const std::string& source_word,
                  const themes::Themes& themes);

// The open overlay, or nullptr.
HWND overlay_window();

// The user's keys reach the open overlay through the input gate, not as
// window messages: first what the key means (moving the highlight at once),
// then, once the caller has taken the key off the gate's queue if the
// overlay used it, what follows from it (a confirm or cancel closes the
// window and runs its callback). Both do nothing without an open overlay.
KeyAnswer overlay_decide(const ChooserKey& key);
void overlay_apply(const KeyAnswer& answer);

// Run every tick: when another window than the one the word was typed in
// has come to the front (for two ticks in a row), the user has left the
// chooser, which then closes as a cancel with `left` set.
void overlay_watch_foreground();

// The focused control of the window the open (or last) overlay was opened
// over (that window itself when it had no focused control).
HWND overlay_document();
// Carries `sends` out in `window`'s focused control without the keyboard,
// for a window that is no longer in front: each character posted as
// WM_CHAR (an erase as Backspaces, Space and Enter as their characters; a
// key without one types nothing).
void post_sends_to(HWND window, const Sends& sends);

// Per-monitor DPI awareness for the whole process, so text is drawn sharp
// and sized for the screen. Call before any window exists.
void enable_per_monitor_dpi();

// Gives `hwnd` the foreground and the keyboard focus, from any application.
void bring_to_foreground(HWND hwnd);

}  // namespace tavrin::win32
