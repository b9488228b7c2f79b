/*
 * Sends log lines to standard output and turns system error codes into text. console_log checks
 * the handle, picks the console or the byte path for write_line and gives that writer to a
 * LineQueue, whose log function it returns. The queue's address also goes into g_queue, through
 * which flush_console_log reaches it. The two error functions share nothing with the queue.
 */
#include "tavrin/win32/console.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>

#include "tavrin/win32/wide.h"

namespace tavrin::win32 {
namespace {

// Null until console_log has made a queue; flush_console_log then has nothing to wait for and
// returns true.
std::atomic<const LineQueue*> g_queue{nullptr};

HANDLE stdout_handle() {
  const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool is_console(HANDLE h) {
  // The NUL device is a character device too, so the file type alone does not settle it;
  // GetConsoleMode fails there.
  DWORD mode = 0;
  return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

void write_line(HANDLE h, bool console, std::string_view line) {
  if (console) {
    const std::wstring w = to_wide(line) + L"\r\n";
    DWORD written = 0;
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
    return;
  }
  std::string bytes(line);
  bytes += "\r\n";
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

bool stdout_attached() {
  const HANDLE h = stdout_handle();
  if (!h)
    return false;
  const DWORD type = GetFileType(h);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE || type == FILE_TYPE_DISK;
}

LogFn console_log() {
  if (!stdout_attached())
    return null_log();
  const HANDLE h = stdout_handle();
  const bool console = is_console(h);
  if (console)
    SetConsoleOutputCP(CP_UTF8);  // for anything else that prints there
  // The queue lives as long as the process: threads that are never joined
  // log through it until the end.
  static LineQueue* const queue =
      new LineQueue([h, console](std::string_view line) { write_line(h, console, line); });
  g_queue = queue;
  return queue->log();
}

bool flush_console_log(unsigned long limit_ms) {
  const LineQueue* queue = g_queue.load();
  return queue == nullptr || queue->flush(std::chrono::milliseconds(limit_ms));
}

std::string error_text(unsigned long code) {
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer in buf, hence the cast, and LocalFree has
  // to release it.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf)
    LocalFree(buf);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
  if (w.empty())
    return "error " + std::to_string(code);
  return from_wide(w);
}

std::string hresult_text(long hr) {
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
  const std::string text = error_text(static_cast<unsigned long>(hr));
  // For a code without system text error_text returns "error " and a decimal number; that is
  // dropped and the hex code stands alone.
  return text.rfind("error ", 0) == 0 ? std::string(code) : std::string(code) + " " + text;
}

}  // namespace tavrin::win32
