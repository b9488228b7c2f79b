// tavrin-target: a plain window with one multi-line Edit control, the text
// field that the e2e scenarios type into.
//   tavrin-target [TITLE [INITIAL_TEXT [password]]]
// With "password" the Edit is a single-line password box (ES_PASSWORD).
// The Edit gets the keyboard focus at start and whenever the window is
// activated, so keys typed into the window land in it. Function keys that
// reach the Edit are listed ("F8 F9 ") in a hidden Static child, so a test
// can see that a hot key was not swallowed.
#include <windows.h>

namespace {

HWND g_edit = nullptr;
HWND g_keys = nullptr;
WNDPROC g_edit_proc = nullptr;

LRESULT CALLBACK edit_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if ((msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) && wp >= VK_F1 && wp <= VK_F12 && g_keys) {
    wchar_t seen[1024];
    GetWindowTextW(g_keys, seen, 1000);
    wchar_t add[8];
    wsprintfW(add, L"F%d ", static_cast<int>(wp - VK_F1 + 1));
    lstrcatW(seen, add);
    SetWindowTextW(g_keys, seen);
  }
  return CallWindowProcW(g_edit_proc, hwnd, msg, wp, lp);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      if (g_edit)
        MoveWindow(g_edit, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
      return 0;
    case WM_SETFOCUS:
    case WM_ACTIVATE:
      if (g_edit && (msg == WM_SETFOCUS || LOWORD(wp) != WA_INACTIVE))
        SetFocus(g_edit);
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HFONT sinhala_font() {
  // A font that has Sinhala glyphs, so screenshots of the bench are readable.
  return CreateFontW(-20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                     L"Noto Sans Sinhala");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
  const wchar_t* title = __argc > 1 ? __wargv[1] : L"Tavrin Target";
  const wchar_t* initial = __argc > 2 ? __wargv[2] : L"";
  const bool password = __argc > 3 && lstrcmpiW(__wargv[3], L"password") == 0;
  const DWORD edit_style =
      password ? ES_PASSWORD | ES_AUTOHSCROLL : ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"TavrinTarget";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 40, 40, 640, 240,
                             nullptr, nullptr, instance, nullptr);
  g_keys =
      CreateWindowExW(0, L"Static", L"", WS_CHILD, 0, 0, 0, 0, top, nullptr, instance, nullptr);
  g_edit = CreateWindowExW(0, L"Edit", initial, WS_CHILD | WS_VISIBLE | edit_style, 0, 0, 640, 240,
                           top, nullptr, instance, nullptr);
  g_edit_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(g_edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&edit_proc)));
  SendMessageW(g_edit, WM_SETFONT, reinterpret_cast<WPARAM>(sinhala_font()), TRUE);
  ShowWindow(top, show == SW_HIDE ? SW_SHOW : show);
  UpdateWindow(top);
  SetForegroundWindow(top);
  SetFocus(g_edit);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
