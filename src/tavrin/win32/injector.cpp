#include "tavrin/win32/injector.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/text.h"
#include "engine/fm_converter.h"
#include "tavrin/win32/key_sender.h"
#include "tavrin/win32/keyboard_hook.h"
#include "tavrin/win32/wide.h"

namespace tavrin::win32 {
namespace {

// Another program may hold the clipboard for a moment.
bool open_clipboard() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
}

bool only_white_space(const std::string& s) { return text::trim_space(s).empty(); }

void convert_selection(engine::FmConverter* fm, const Injector::ConvertTiming& timing) noexcept;

void wait_until_released(DWORD limit_ms) {
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  while ((key_held("windows") || key_held("shift")) && GetTickCount64() < deadline) Sleep(10);
}

}  // namespace

std::optional<std::string> clipboard_text() noexcept {
  try {
    if (!open_clipboard()) return std::nullopt;
    std::optional<std::string> result;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
        result = from_wide(p);
        GlobalUnlock(data);
      }
    }
    CloseClipboard();
    return result;
  } catch (...) {
    CloseClipboard();
    return std::nullopt;
  }
}

bool set_clipboard_text(const std::string& utf8) noexcept {
  try {
    const std::wstring wide = to_wide(utf8);
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!mem) return false;
    std::memcpy(GlobalLock(mem), wide.c_str(), bytes);
    GlobalUnlock(mem);
    if (!open_clipboard()) {
      GlobalFree(mem);
      return false;
    }
    EmptyClipboard();
    const bool ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
    if (!ok) GlobalFree(mem);
    CloseClipboard();
    return ok;
  } catch (...) {
    return false;
  }
}

void append_injection(std::vector<INPUT>& inputs, const std::string& original, const std::string& converted,
                      const std::string& trigger) {
  append_backspaces(inputs, static_cast<int>(text::length(original)));
  append_text(inputs, converted);
  if (trigger == "space" || trigger == "enter") append_combination(inputs, trigger);
  else if (trigger != "tab") append_text(inputs, trigger);
}

struct Injector::Shared {
  std::mutex mutex;
  std::condition_variable cv;
  int pending = 0;
};

Injector::Injector(engine::FmConverter* fm) : Injector(fm, ConvertTiming{}) {}

Injector::Injector(engine::FmConverter* fm, ConvertTiming timing)
    : fm_(fm), timing_(timing), shared_(std::make_shared<Shared>()) {}

Injector::~Injector() = default;

void Injector::inject(const std::string& original, const std::string& converted,
                      const std::string& trigger) noexcept {
  try {
    std::vector<INPUT> inputs;
    append_injection(inputs, original, converted, trigger);
    send_inputs(inputs);
  } catch (...) {
  }
}

void Injector::request_conversion() noexcept {
  {
    std::lock_guard lock(shared_->mutex);
    // One conversion at a time: a second press while one runs is dropped,
    // it would only copy the pasted result again.
    if (shared_->pending > 0) return;
    ++shared_->pending;
  }
  try {
    // The worker holds copies of what it needs, not this object.
    std::thread([fm = fm_, timing = timing_, shared = shared_] {
      convert_selection(fm, timing);
      {
        std::lock_guard lock(shared->mutex);
        --shared->pending;
      }
      shared->cv.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard lock(shared_->mutex);  // no thread: the next press may try again
    --shared_->pending;
  }
}

bool Injector::wait_idle(DWORD timeout_ms) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return shared_->pending == 0; });
}

namespace {

void convert_selection(engine::FmConverter* fm, const Injector::ConvertTiming& timing) noexcept {
  try {
    if (!fm) return;
    wait_until_released(timing.modifier_release_ms);
    Sleep(timing.before_copy_ms);
    const DWORD sequence_before = GetClipboardSequenceNumber();
    send_keys("ctrl+c");
    Sleep(timing.before_read_ms);
    // Nothing selected: the copy left the clipboard alone, and pasting what
    // it held before would put unrelated text into the document.
    if (GetClipboardSequenceNumber() == sequence_before) return;
    const std::optional<std::string> copied = clipboard_text();
    if (!copied || only_white_space(*copied)) return;
    const std::string result = engine::detect_encoding(*copied) == "legacy" ? fm->fm_to_unicode(*copied)
                                                                            : fm->unicode_to_fm(*copied);
    if (result == *copied) return;
    if (!set_clipboard_text(result)) return;
    Sleep(timing.before_paste_ms);
    send_keys("ctrl+v");
  } catch (...) {
  }
}

}  // namespace

void Injector::convert_highlighted_text() noexcept { convert_selection(fm_, timing_); }

}  // namespace tavrin::win32
