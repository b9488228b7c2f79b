// The AltGr layer of the Wijesekera mode: a second low-level keyboard hook
// on a thread of its own. While right Alt is held in that mode, ten keys
// (by scan code, whatever the layout) queue rare Sinhala characters for the
// AltGr injection worker and every other key-down is swallowed.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::win32 {

struct AltGrEntry {
  DWORD scan_code;
  std::string_view text;  // UTF-8
};

// _WJ_ALTGR_MAP.
inline constexpr std::array<AltGrEntry, 10> WJ_ALTGR_MAP = {{
    {30, "\xe0\xb7\xb3"},  // a: U+0DF3
    {32, "\xe0\xb7\xb2"},  // d: U+0DF2
    {24, "\xe0\xb6\xb3"},  // o: U+0DB3
    {40, "\xe0\xb7\xb4"},  // apostrophe: U+0DF4
    {46, "\xe0\xb6\xa6"},  // c: U+0DA6
    {47, "\xe0\xb6\xac"},  // v: U+0DAC
    {37, "\xe0\xb6\x9e"},  // k: U+0D9E
    {45, "\xe0\xb6\x83"},  // x: U+0D83
    {51, "\xe0\xb6\x8f"},  // comma: U+0D8F
    {52, "\xe0\xb6\x9f"},  // full stop: U+0D9F
}};

std::string_view altgr_text(DWORD scan_code);  // empty when unmapped

struct AltGrCallbacks {
  std::function<bool()> layer_acts;        // Wijesekera mode and no chooser open
  std::function<bool()> active;            // the shared AltGr flag
  std::function<void(bool)> set_active;
  std::function<void()> clear_engine;      // the Wijesekera engine's clear_buffer
  std::function<void(std::string)> emit;   // queue for the AltGr injection worker
};

// One event through the AltGr procedure's decision: true swallows it.
// Exceptions from the callbacks let the event pass.
bool altgr_swallows(const AltGrCallbacks& callbacks, WPARAM message, const KBDLLHOOKSTRUCT& info) noexcept;

class AltGrHook {
 public:
  explicit AltGrHook(AltGrCallbacks callbacks);
  ~AltGrHook();
  AltGrHook(const AltGrHook&) = delete;
  AltGrHook& operator=(const AltGrHook&) = delete;

  // Starts the hook thread and waits until it reports, at most 2 s. The
  // thread is detached: it never keeps the process alive.
  void start();
  // Posts WM_QUIT to the hook thread, which removes its hook and ends.
  void stop() noexcept;
  bool installed() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin::win32
