// A real top-level window with one Edit control, run on a thread of its own
// that pumps messages, for tests that send input to the focused control.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tavrin/win32/wide.h"

namespace tavrin::win32::testing {

class TestWindow {
 public:
  explicit TestWindow(const wchar_t* title) : title_(title) {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, ready] { run(ready); });
    WaitForSingleObject(ready, 10000);
    CloseHandle(ready);
  }
  ~TestWindow() {
    if (top_)
      PostMessageW(top_, WM_CLOSE, 0, 0);
    if (thread_.joinable())
      thread_.join();
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND top() const { return top_; }
  HWND edit() const { return edit_; }

  std::string text() const {
    wchar_t buf[4096];
    const LRESULT n = SendMessageW(edit_, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf));
    return from_wide(std::wstring_view(buf, static_cast<size_t>(n)));
  }
  void set_text(const std::string& utf8) const { SetWindowTextW(edit_, to_wide(utf8).c_str()); }
  void select(int start, int end) const {
    SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(start), end);
  }
  void set_title(const wchar_t* title) const { SetWindowTextW(top_, title); }

  // Brings the window to the foreground with the Edit focused.
  bool activate() const {
    SendMessageW(top_, kActivate, 0, 0);
    return wait_for([&] { return GetForegroundWindow() == top_; }, 3000);
  }

  // Polls until the Edit holds `expected`, at most `ms`.
  bool wait_text(const std::string& expected, int ms = 3000) const {
    return wait_for([&] { return text() == expected; }, ms);
  }

  static bool wait_for(const std::function<bool()>& ok, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ok()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      Sleep(10);
    }
    return true;
  }

 private:
  static constexpr UINT kActivate = WM_APP + 7;

  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
      case kActivate:
        SetForegroundWindow(hwnd);
        if (self)
          SetFocus(self->edit_);
        return 0;
      case WM_SETFOCUS:
        if (self && self->edit_)
          SetFocus(self->edit_);
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
  }

  void run(HANDLE ready) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TavrinTestWindow";
    RegisterClassW(&wc);
    top_ = CreateWindowExW(0, wc.lpszClassName, title_, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60,
                           500, 200, nullptr, nullptr, wc.hInstance, nullptr);
    edit_ = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN,
                            0, 0, 480, 160, top_, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(top_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetForegroundWindow(top_);
    SetFocus(edit_);
    SetEvent(ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  const wchar_t* title_;
  std::thread thread_;
  HWND top_ = nullptr;
  HWND edit_ = nullptr;
};

}  // namespace tavrin::win32::testing
