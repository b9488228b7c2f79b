#include "tavrin/win32/injector.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tavrin/selection_convert.h"
#include "tavrin/win32/key_sender.h"
#include "tavrin/win32/keyboard_hook.h"
#include "tavrin/win32/wide.h"

namespace tavrin::win32 {
namespace {

// Another program may hold the clipboard for a moment.
bool open_clipboard() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(nullptr))
      return true;
    Sleep(10);
  }
  return false;
}

// Formats whose handle is not global memory (GDI objects, metafiles, owner
// drawn), and OLE's formats, which only mean something together with the
// data object of the program that put them there.
bool keeps_global_memory(UINT format) {
  switch (format) {
    case CF_BITMAP:
    case CF_DSPBITMAP:
    case CF_PALETTE:
    case CF_METAFILEPICT:
    case CF_DSPMETAFILEPICT:
    case CF_ENHMETAFILE:
    case CF_DSPENHMETAFILE:
    case CF_OWNERDISPLAY:
      return false;
    default:
      break;
  }
  wchar_t name[64];
  const int n = format >= 0xC000 ? GetClipboardFormatNameW(format, name, 64) : 0;
  const std::wstring_view registered(name, n > 0 ? static_cast<size_t>(n) : 0);
  return registered != L"DataObject" && registered != L"Ole Private Data";
}

// Marks our own short-lived text, so clipboard history and cloud sync
// (Windows 10 and later) leave it out; elsewhere the formats mean nothing.
void exclude_from_history() {
  static const UINT exclude =
      RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  static const UINT history = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
  static const UINT cloud = RegisterClipboardFormatW(L"CanUploadToCloudClipboard");
  for (const UINT format : {exclude, history, cloud}) {
    if (format == 0)
      continue;
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
    if (!mem)
      continue;
    if (void* p = GlobalLock(mem)) {
      const DWORD no = 0;
      std::memcpy(p, &no, sizeof no);
      GlobalUnlock(mem);
    }
    if (!SetClipboardData(format, mem))
      GlobalFree(mem);
  }
}

bool put_text(const std::wstring& wide, bool temporary) {
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!mem)
    return false;
  void* p = GlobalLock(mem);
  if (!p) {
    GlobalFree(mem);
    return false;
  }
  std::memcpy(p, wide.c_str(), bytes);
  GlobalUnlock(mem);
  if (!open_clipboard()) {
    GlobalFree(mem);
    return false;
  }
  EmptyClipboard();
  const bool ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
  if (!ok)
    GlobalFree(mem);
  if (ok && temporary)
    exclude_from_history();
  CloseClipboard();
  return ok;
}

// `pasted` (may be null) is set once the paste is sent and only the
// clipboard's give-back is left.
void convert_selection(engine::FmConverter* fm, const Injector::ConvertTiming& timing,
                       std::atomic<bool>* pasted) noexcept;

void wait_until_released(DWORD limit_ms) {
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  while ((key_held("windows") || key_held("shift")) && GetTickCount64() < deadline) Sleep(10);
}

}  // namespace

std::optional<std::string> clipboard_text() noexcept {
  try {
    if (!open_clipboard())
      return std::nullopt;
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
    // No text for the caller, which then leaves the selection alone.
    CloseClipboard();
    return std::nullopt;
  }
}

bool set_clipboard_text(const std::string& utf8) noexcept {
  try {
    return put_text(to_wide(utf8), false);
  } catch (...) {
    return false;  // the caller sees the clipboard unchanged
  }
}

ClipboardSnapshot ClipboardSnapshot::take() noexcept {
  ClipboardSnapshot snapshot;
  try {
    if (!open_clipboard())
      return snapshot;
    size_t total = 0;
    for (UINT format = EnumClipboardFormats(0); format != 0;
         format = EnumClipboardFormats(format)) {
      if (!keeps_global_memory(format))
        continue;
      HANDLE data = GetClipboardData(format);
      if (!data)
        continue;
      const SIZE_T size = GlobalSize(data);
      if (size == 0 || total + size > kMaxBytes)
        continue;
      const auto* p = static_cast<const unsigned char*>(GlobalLock(data));
      if (!p)
        continue;
      snapshot.items_.push_back(Item{format, std::vector<unsigned char>(p, p + size)});
      GlobalUnlock(data);
      total += size;
    }
    CloseClipboard();
    snapshot.taken_ = true;
  } catch (...) {
    // An untaken snapshot: the conversion then gives nothing back, and the
    // clipboard keeps what the copy put there.
    CloseClipboard();
    snapshot.items_.clear();
  }
  return snapshot;
}

bool ClipboardSnapshot::restore() const noexcept {
  if (!taken_)
    return false;
  try {
    if (!open_clipboard())
      return false;
    EmptyClipboard();
    bool all = true;
    for (const Item& item : items_) {
      HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, item.bytes.size());
      void* p = mem ? GlobalLock(mem) : nullptr;
      if (!p) {
        if (mem)
          GlobalFree(mem);
        all = false;
        continue;
      }
      std::memcpy(p, item.bytes.data(), item.bytes.size());
      GlobalUnlock(mem);
      if (!SetClipboardData(item.format, mem)) {
        GlobalFree(mem);
        all = false;
      }
    }
    CloseClipboard();
    return all;
  } catch (...) {
    CloseClipboard();
    return false;  // the caller learns that not every format came back
  }
}

bool ClipboardSnapshot::holds(UINT format) const noexcept {
  for (const Item& item : items_)
    if (item.format == format)
      return true;
  return false;
}

struct Injector::Shared {
  std::mutex mutex;
  std::condition_variable cv;
  int pending = 0;
  std::atomic<bool> pasted{false};  // the running conversion is only giving the clipboard back
  std::mutex run;                   // one conversion at a time
};

Injector::Injector(engine::FmConverter* fm) : Injector(fm, ConvertTiming{}) {}

Injector::Injector(engine::FmConverter* fm, ConvertTiming timing)
    : fm_(fm), timing_(timing), shared_(std::make_shared<Shared>()) {}

Injector::~Injector() = default;

void Injector::request_conversion() noexcept {
  {
    std::lock_guard lock(shared_->mutex);
    // One conversion at a time: a second press while one copies or pastes
    // is dropped, it would only copy the pasted result again. Once the paste
    // is out, the next press waits for the clipboard's give-back and runs.
    if (shared_->pending > 1 || (shared_->pending == 1 && !shared_->pasted.load()))
      return;
    ++shared_->pending;
  }
  try {
    // The worker holds copies of what it needs, not this object.
    std::thread([fm = fm_, timing = timing_, shared = shared_] {
      {
        std::lock_guard run(shared->run);
        shared->pasted = false;
        convert_selection(fm, timing, &shared->pasted);
      }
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
  return shared_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return shared_->pending == 0; });
}

namespace {

// The conversion borrows the clipboard: what it held before the copy is
// given back afterwards, in every format that is plain global memory. A
// bitmap comes back as the device-independent bitmap the system offers for
// it (CF_DIB), a file list (CF_HDROP) as it was; metafiles, palettes and
// formats a program renders only on request without global memory are lost.
void convert_selection(engine::FmConverter* fm, const Injector::ConvertTiming& timing,
                       std::atomic<bool>* pasted) noexcept {
  try {
    if (!fm)
      return;
    wait_until_released(timing.modifier_release_ms);
    Sleep(timing.before_copy_ms);
    const ClipboardSnapshot before = ClipboardSnapshot::take();
    const DWORD sequence_before = GetClipboardSequenceNumber();
    send_keys("ctrl+c");
    Sleep(timing.before_read_ms);
    // Nothing selected: the copy left the clipboard alone, and pasting what
    // it held before would put unrelated text into the document.
    DWORD ours = GetClipboardSequenceNumber();
    if (ours == sequence_before)
      return;
    // Given back only while the clipboard still holds what the copy or our
    // conversion put there: something copied meanwhile is the user's.
    const auto give_back = [&] {
      if (GetClipboardSequenceNumber() == ours)
        before.restore();
    };
    const std::optional<std::string> copied = clipboard_text();
    const std::optional<std::string> result =
        copied ? converted_selection(*copied, *fm) : std::nullopt;
    if (!result)
      return give_back();
    if (!put_text(to_wide(*result), true))
      return give_back();
    ours = GetClipboardSequenceNumber();
    Sleep(timing.before_paste_ms);
    send_keys("ctrl+v");
    if (pasted)
      *pasted = true;
    // The paste is read when the application handles the keys, later than
    // SendInput returns.
    Sleep(timing.before_restore_ms);
    give_back();
  } catch (...) {
    // Only an allocation can throw here; the selection stays as it was and
    // the user may press the hot key again.
  }
}

}  // namespace

void Injector::convert_highlighted_text() noexcept {
  convert_selection(fm_, timing_, nullptr);
}

}  // namespace tavrin::win32
