// The compositor side of the tray program's look: the acrylic accent behind
// a window and corners clipped to a rounded rectangle. No call throws; each
// reports whether the platform call could be made.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tavrin::win32::glass {

// SetWindowCompositionAttribute with the acrylic accent and the tint
// 0xAABBGGRR. False when user32 has no such entry point. Its own answer is
// not a failure of ours (Wine, for one, always says no).
bool apply(HWND hwnd, std::uint32_t abgr_tint);

// Clips the window to a rounded rectangle whose corners have `radius`.
bool set_rounded_corners(HWND hwnd, int width, int height, int radius);

}  // namespace tavrin::win32::glass
