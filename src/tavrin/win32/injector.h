// The Win+Shift+F9 conversion of selected text between FM Abhaya and
// Unicode through the clipboard, which gets its content back afterwards. The conversion waits
// between its steps, so it runs on a worker thread of its own and the
// keyboard hook never waits for it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::engine {
class FmConverter;
}

namespace tavrin::win32 {

// Clipboard as text (CF_UNICODETEXT), UTF-8 on our side.
std::optional<std::string> clipboard_text() noexcept;
bool set_clipboard_text(const std::string& utf8) noexcept;

// A copy of what the clipboard holds, in every format whose data is global
// memory (text in all its forms, CF_DIB, CF_HDROP, HTML, RTF, ...), to be put
// back later. GDI and metafile formats are not copied; an empty clipboard is
// given back empty.
class ClipboardSnapshot {
 public:
  static constexpr size_t kMaxBytes = 64u << 20;  // beyond this, the rest is left out

  static ClipboardSnapshot take() noexcept;
  // Empties the clipboard and sets each saved format; false when the
  // snapshot was never taken or a format could not be set.
  bool restore() const noexcept;
  bool holds(UINT format) const noexcept;
  bool taken() const noexcept { return taken_; }

 private:
  struct Item {
    UINT format;
    std::vector<unsigned char> bytes;
  };
  std::vector<Item> items_;
  bool taken_ = false;
};

class Injector {
 public:
  struct ConvertTiming {
    DWORD before_copy_ms = 80;
    DWORD before_read_ms = 150;
    DWORD before_paste_ms = 50;
    // After Ctrl+V, before the clipboard gets its old content back: the
    // application reads the clipboard when it handles the keys.
    DWORD before_restore_ms = 250;
    // The user still holds Windows and Shift from the hot key; the copy
    // waits (at most this long) until they are up, or Ctrl+C would arrive
    // as Ctrl+Shift+Windows+C.
    DWORD modifier_release_ms = 1500;
  };

  explicit Injector(engine::FmConverter* fm);
  Injector(engine::FmConverter* fm, ConvertTiming timing);
  ~Injector();
  Injector(const Injector&) = delete;
  Injector& operator=(const Injector&) = delete;

  // Queues one selected-text conversion for the worker; returns at once.
  void request_conversion() noexcept;
  // The conversion itself, with its waits (runs on the worker).
  void convert_highlighted_text() noexcept;
  // Waits until queued conversions are done (tests); false on time-out.
  bool wait_idle(DWORD timeout_ms) const;

  struct Shared;

 private:
  engine::FmConverter* fm_;
  ConvertTiming timing_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin::win32
