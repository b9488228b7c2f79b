#include "tavrin/win32/glass.h"

namespace tavrin::win32::glass {
namespace {

// The compositor's own layouts; not in the SDK headers.
struct AccentPolicy {
  INT AccentState;
  INT AccentFlags;
  INT GradientColor;
  INT AnimationId;
};
static_assert(sizeof(AccentPolicy) == 16);

struct WinCompositionAttribData {
  INT Attribute;
  PVOID Data;
  SIZE_T SizeOfData;
};

constexpr INT kAccentEnableAcrylicBlurBehind = 4;
constexpr INT kWcaAccentPolicy = 19;

using SetWcaFn = BOOL(WINAPI*)(HWND, WinCompositionAttribData*);

SetWcaFn set_wca() {
  // Looked up at run time: absent on older releases, undocumented everywhere.
  static const SetWcaFn fn = [] {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<SetWcaFn>(reinterpret_cast<void*>(
                        GetProcAddress(user32, "SetWindowCompositionAttribute")))
                  : nullptr;
  }();
  return fn;
}

}  // namespace

bool apply(HWND hwnd, std::uint32_t abgr_tint) {
  const SetWcaFn fn = set_wca();
  if (!fn || !hwnd)
    return false;
  AccentPolicy policy{kAccentEnableAcrylicBlurBehind, 2, static_cast<INT>(abgr_tint), 0};
  WinCompositionAttribData data{kWcaAccentPolicy, &policy, sizeof policy};
  fn(hwnd, &data);
  return true;
}

bool set_rounded_corners(HWND hwnd, int width, int height, int radius) {
  const HRGN rgn = CreateRoundRectRgn(0, 0, width + 1, height + 1, 2 * radius, 2 * radius);
  if (!rgn)
    return false;
  if (!SetWindowRgn(hwnd, rgn, TRUE)) {
    DeleteObject(rgn);  // the system took no ownership
    return false;
  }
  return true;  // the system owns the region now
}

}  // namespace tavrin::win32::glass
