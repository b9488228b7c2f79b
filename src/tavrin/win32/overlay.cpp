#include "tavrin/win32/overlay.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "tavrin/overlay_model.h"
#include "tavrin/win32/fonts.h"
#include "tavrin/win32/glass.h"
#include "tavrin/win32/wide.h"

namespace tavrin::win32 {
namespace {

namespace om = overlay_model;

constexpr const wchar_t* kOverlayClass = L"TavrinOverlay";
constexpr int kCornerRadius = 10;
constexpr UINT kLeftMessage = WM_APP + 0x51;
HWND g_open = nullptr;
HWND g_document = nullptr;  // the window the last overlay opened over

COLORREF colour(const std::string& hex) {
  const auto c = themes::parse_hex(hex).value_or(themes::Rgb{});
  return RGB(c.r, c.g, c.b);
}

UINT primary_dpi() {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  const HMONITOR mon = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (const HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    const auto fn = reinterpret_cast<GetDpiForMonitorFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    UINT x = 0, y = 0;
    if (fn && SUCCEEDED(fn(mon, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && y)
      return y;
  }
  const HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Keys sent right after a foreground change can still reach the old focus
// (our own thread) until the system has moved the keyboard focus; the
// caller's backspaces must all land in the user's window, so wait (briefly)
// until its thread has the focus.
void wait_for_keyboard_focus(HWND target) {
  const DWORD thread = GetWindowThreadProcessId(target, nullptr);
  for (int i = 0; i < 60; ++i) {  // at most about 300 ms
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    if (GetForegroundWindow() == target && GetGUIThreadInfo(thread, &gui) && gui.hwndFocus &&
        (gui.hwndFocus == target || IsChild(target, gui.hwndFocus)))
      return;
    Sleep(5);
  }
}

class Overlay {
 public:
  Overlay(std::vector<std::string> candidates, OverlayConfirm on_confirm, OverlayCancel on_cancel,
          const std::string& source_word, themes::Palette palette, bool glass)
      : candidates_(std::move(candidates)),
        selection_(static_cast<int>(candidates_.size())),
        on_confirm_(std::move(on_confirm)),
        on_cancel_(std::move(on_cancel)),
        source_word_(source_word),
        palette_(std::move(palette)),
        glass_(glass) {}
  ~Overlay() { free_fonts(); }

  bool open(HWND root);
  static LRESULT CALLBACK wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  KeyAnswer decide(const ChooserKey& key);
  void apply(const KeyAnswer& answer);
  // Called every tick: another window in front means the user has left.
  void watch_foreground();

 private:
  void make_fonts(UINT dpi);
  void free_fonts();
  void measure_and_lay_out(HDC dc, double scale);
  void paint(HDC dc) const;
  void draw_text(HDC dc, const fonts::Pair& f, const std::string& text, const om::Rect& box,
                 COLORREF fg, COLORREF bg) const;
  int tile_at(int x, int y) const;
  void on_mouse_move(int x, int y);
  void confirm(bool counted = true);
  void cancel();
  // Another window took the activation: the user has left the chooser.
  void left();
  void close_then(std::function<void()> callback, bool refocus = true);
  void redraw() const { InvalidateRect(hwnd_, nullptr, FALSE); }

  std::vector<std::string> candidates_;
  om::Selection selection_;
  OverlayConfirm on_confirm_;
  OverlayCancel on_cancel_;
  std::string source_word_;
  themes::Palette palette_;
  bool glass_;

  HWND hwnd_ = nullptr;
  HWND previous_ = nullptr;  // the window the user was typing in
  fonts::Pair tile_font_, title_font_, typed_font_, small_font_;
  om::Layout layout_;
  int hover_ = -1, pressed_ = -1;
  POINT open_pointer_{};
  bool pointer_at_open_ = true;
  bool closing_ = false;
  int away_ticks_ = 0;
};

void Overlay::make_fonts(UINT dpi) {
  const std::wstring sinhala = fonts::sinhala_face(L"Nirmala UI");
  // Every character the interface font must draw: Latin, digits, the dot and the arrows.
  const std::wstring ui = fonts::ui_face(
      L"Segoe UI", L"Select a word You typed: Tab Space Enter Esc ()0123456789\u00B7\u2190\u2192");
  tile_font_.latin = tile_font_.sinhala = fonts::create(sinhala, 28, true, dpi);
  // The interface font has no Sinhala: its Sinhala runs use the Sinhala face.
  title_font_ = {fonts::create(ui, 10, false, dpi), fonts::create(sinhala, 10, false, dpi)};
  typed_font_ = {fonts::create(ui, 9, false, dpi), fonts::create(sinhala, 9, false, dpi)};
  small_font_ = {fonts::create(ui, 8, false, dpi), fonts::create(sinhala, 8, false, dpi)};
}

void Overlay::free_fonts() {
  for (fonts::Pair* p : {&title_font_, &typed_font_, &small_font_}) {
    DeleteObject(p->latin);
    DeleteObject(p->sinhala);
  }
  DeleteObject(tile_font_.latin);  // one font serves both halves of the tile pair
}

void Overlay::measure_and_lay_out(HDC dc, double scale) {
  auto size_of = [&](const fonts::Pair& f, const std::string& text) {
    const SIZE s = fonts::measure(dc, f, to_wide(text));
    return om::Size{static_cast<int>(s.cx), static_cast<int>(s.cy)};
  };
  om::Measured m;
  m.title = size_of(title_font_, om::title_text());
  m.typed = size_of(typed_font_, om::typed_text(source_word_));
  m.hint = size_of(small_font_, om::hint_text());
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    m.tiles.push_back(size_of(tile_font_, om::tile_text(candidates_[i])));
    m.numbers.push_back(size_of(small_font_, om::number_text(static_cast<int>(i))));
  }
  layout_ = om::layout(m, scale);
}

bool Overlay::open(HWND root) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Overlay::wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kOverlayClass;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassExW(&wc);

  const UINT dpi = primary_dpi();
  make_fonts(dpi);
  const HDC screen = GetDC(nullptr);
  measure_and_lay_out(screen, dpi / 96.0);
  ReleaseDC(nullptr, screen);

  const om::Rect at =
      om::place(layout_.window, {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
  // No frame, no taskbar button, above every other window.
  // It never takes the activation: the user's keys reach it through the
  // input gate, and the window the word was typed in keeps its focus, its
  // caret and its selection (an application may select all on getting the
  // focus back, and the erase would then take the whole selection).
  const DWORD ex =
      WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | (glass_ ? WS_EX_LAYERED : 0);
  previous_ = GetForegroundWindow();
  // The control the word was typed into, for a trigger given back after the
  // user has left (its window no longer in front then has no focus to ask).
  g_document = previous_;
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  if (previous_ && GetGUIThreadInfo(GetWindowThreadProcessId(previous_, nullptr), &gui) &&
      gui.hwndFocus)
    g_document = gui.hwndFocus;
  GetCursorPos(&open_pointer_);
  hwnd_ = CreateWindowExW(ex, kOverlayClass, L"Tavrin", WS_POPUP, at.x, at.y, at.w, at.h, root,
                          nullptr, wc.hInstance, this);
  if (!hwnd_)
    return false;
  glass::set_rounded_corners(hwnd_, at.w, at.h,
                             static_cast<int>(std::lround(kCornerRadius * dpi / 96.0)));
  if (glass_) {
    SetLayeredWindowAttributes(hwnd_, 0, static_cast<BYTE>(themes::GLASS_ALPHA * 255), LWA_ALPHA);
    glass::apply(hwnd_, themes::hex_to_abgr(palette_.border).value_or(0));
  }
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  UpdateWindow(hwnd_);
  g_open = hwnd_;
  return true;
}

void Overlay::draw_text(HDC dc, const fonts::Pair& f, const std::string& text, const om::Rect& box,
                        COLORREF fg, COLORREF bg) const {
  SetTextColor(dc, fg);
  SetBkColor(dc, bg);
  SetBkMode(dc, TRANSPARENT);
  fonts::draw(dc, f, to_wide(text), box.x, box.y);
}

void Overlay::paint(HDC dc) const {
  const auto fill = [&](const om::Rect& r, COLORREF c) {
    const RECT rc{r.x, r.y, r.x + r.w, r.y + r.h};
    SetDCBrushColor(dc, c);
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  };
  const COLORREF bg = colour(palette_.bg), title = colour(palette_.fg_title);
  fill({0, 0, layout_.window.w, layout_.window.h}, colour(palette_.border));
  fill(layout_.card, bg);
  draw_text(dc, title_font_, om::title_text(), layout_.title, title, bg);
  draw_text(dc, typed_font_, om::typed_text(source_word_), layout_.typed, title, bg);
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    const bool lit = static_cast<int>(i) == selection_.highlighted();
    const COLORREF tile_bg = colour(lit ? palette_.bg_selected : palette_.bg_card);
    const om::Rect& r = layout_.tiles[i];
    fill(r, tile_bg);
    const SIZE s = fonts::measure(dc, tile_font_, to_wide(om::tile_text(candidates_[i])));
    const om::Rect text{r.x + (r.w - s.cx) / 2, r.y + (r.h - s.cy) / 2, s.cx, s.cy};
    draw_text(dc, tile_font_, om::tile_text(candidates_[i]), text,
              colour(lit ? palette_.fg : palette_.fg_normal), tile_bg);
    draw_text(dc, small_font_, om::number_text(static_cast<int>(i)), layout_.numbers[i], title, bg);
  }
  draw_text(dc, small_font_, om::hint_text(), layout_.hint, title, bg);
}

int Overlay::tile_at(int x, int y) const {
  for (std::size_t i = 0; i < layout_.tiles.size(); ++i)
    if (layout_.tiles[i].contains(x, y))
      return static_cast<int>(i);
  return -1;
}

KeyAnswer Overlay::decide(const ChooserKey& key) {
  const KeyAnswer answer = answer_key(key, selection_);
  if (answer.kind == KeyAnswer::Kind::move || answer.kind == KeyAnswer::Kind::confirm)
    redraw();
  return answer;
}

void Overlay::apply(const KeyAnswer& answer) {
  switch (answer.kind) {
    case KeyAnswer::Kind::confirm:
      confirm();
      break;
    case KeyAnswer::Kind::settle_then_type:
      confirm(false);
      break;
    case KeyAnswer::Kind::cancel:
    case KeyAnswer::Kind::cancel_then_type:
      cancel();
      break;
    case KeyAnswer::Kind::move:
    case KeyAnswer::Kind::nothing:
      break;
  }
}

void Overlay::on_mouse_move(int x, int y) {
  // A window that appears under a resting pointer gets a mouse move too;
  // only a pointer that really moves may take the highlight off tile 0.
  if (pointer_at_open_) {
    POINT now{};
    GetCursorPos(&now);
    if (now.x == open_pointer_.x && now.y == open_pointer_.y)
      return;
    pointer_at_open_ = false;
  }
  const int tile = tile_at(x, y);
  if (tile == hover_)
    return;
  hover_ = tile;  // only entering a tile moves the highlight
  if (tile >= 0) {
    selection_.hover(tile);
    redraw();
  }
}

void Overlay::confirm(bool counted) {
  const std::string chosen = candidates_[static_cast<std::size_t>(selection_.highlighted())];
  auto cb = on_confirm_;
  close_then([cb, chosen, counted] {
    if (cb)
      cb(chosen, counted);
  });
}

void Overlay::cancel() {
  auto cb = on_cancel_;
  close_then([cb] {
    if (cb)
      cb(false);
  });
}

void Overlay::watch_foreground() {
  if (closing_)
    return;
  const HWND fg = GetForegroundWindow();
  // No foreground at all is a moment of a change, not a choice of the user's.
  const bool away =
      fg && fg != hwnd_ && fg != previous_ && GetAncestor(fg, GA_ROOTOWNER) != previous_;
  away_ticks_ = away ? away_ticks_ + 1 : 0;
  if (away_ticks_ >= 2)
    left();
}

void Overlay::left() {
  auto cb = on_cancel_;
  // The user chose where the focus goes now: it is not taken back.
  close_then(
      [cb] {
        if (cb)
          cb(true);
      },
      false);
}

// Destroys the window (which deletes this object), gives the foreground
// back to the window the user typed in, then runs the callback: the caller's
// keys must land there and nowhere else.
void Overlay::close_then(std::function<void()> callback, bool refocus) {
  if (closing_)
    return;
  closing_ = true;
  const HWND previous = previous_;
  const HWND self = hwnd_;
  DestroyWindow(self);
  // The document normally kept the foreground; only a click that activated
  // the overlay after all makes it go back.
  if (refocus && previous && IsWindow(previous) && GetForegroundWindow() != previous) {
    bring_to_foreground(previous);
    wait_for_keyboard_focus(previous);
  }
  callback();
}

LRESULT CALLBACK Overlay::wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<Overlay*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self)
    return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(hwnd, &ps);
      // Drawn off screen first, so a highlight change never flickers.
      const HDC mem = CreateCompatibleDC(dc);
      const HBITMAP bmp =
          CreateCompatibleBitmap(dc, self->layout_.window.w, self->layout_.window.h);
      const HGDIOBJ old = SelectObject(mem, bmp);
      self->paint(mem);
      BitBlt(dc, 0, 0, self->layout_.window.w, self->layout_.window.h, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteObject(bmp);
      DeleteDC(mem);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // The user's keys come through the input gate (overlay_decide); what
      // still arrives here is not the user's typing.
      return 0;
    case WM_ACTIVATE:
      // Deactivated while open (not by our own closing): the user went to
      // another window, and the chooser goes away with the word as typed.
      // Decided a moment later: a window destroyed with its owner is
      // deactivated too, and then no callback may run.
      if (LOWORD(wp) == WA_INACTIVE && !self->closing_ && reinterpret_cast<HWND>(lp) != hwnd)
        PostMessageW(hwnd, kLeftMessage, 0, 0);
      break;
    case kLeftMessage:
      if (!self->closing_ && GetForegroundWindow() != hwnd)
        self->left();
      return 0;
    case WM_SYSCHAR:
    case WM_SYSKEYUP:
      return 0;  // no system menu for Alt or F10
    case WM_MOUSEMOVE:
      self->on_mouse_move(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      return 0;
    case WM_LBUTTONDOWN:
      self->pressed_ = self->tile_at(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      if (self->pressed_ >= 0)
        SetCapture(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      ReleaseCapture();
      const int tile = self->tile_at(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      if (tile >= 0 && tile == self->pressed_) {
        self->selection_.hover(tile);
        self->confirm();  // the window is gone after this
      }
      return 0;
    }
    case WM_SETCURSOR: {
      POINT p;
      GetCursorPos(&p);
      ScreenToClient(hwnd, &p);
      SetCursor(LoadCursorW(nullptr, self->tile_at(p.x, p.y) >= 0 ? IDC_HAND : IDC_ARROW));
      return TRUE;
    }
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_NCDESTROY:
      if (g_open == hwnd)
        g_open = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      delete self;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

bool show_overlay(HWND root, const std::vector<std::string>& candidates, OverlayConfirm on_confirm,
                  OverlayCancel on_cancel, const std::string& source_word,
                  const themes::Themes& themes) {
  if (candidates.empty() || g_open)
    return false;
  auto overlay = std::make_unique<Overlay>(candidates, std::move(on_confirm), std::move(on_cancel),
                                           source_word, themes.get(), themes.is_glass_enabled());
  // The window owns the object from its creation on (WM_NCDESTROY deletes it).
  if (!overlay->open(root))
    return false;
  overlay.release();
  return true;
}

HWND overlay_window() {
  return g_open;
}

static Overlay* open_overlay() {
  return g_open ? reinterpret_cast<Overlay*>(GetWindowLongPtrW(g_open, GWLP_USERDATA)) : nullptr;
}

KeyAnswer overlay_decide(const ChooserKey& key) {
  Overlay* o = open_overlay();
  return o ? o->decide(key) : KeyAnswer{KeyAnswer::Kind::nothing};
}

void overlay_apply(const KeyAnswer& answer) {
  if (Overlay* o = open_overlay())
    o->apply(answer);
}

HWND overlay_document() {
  return g_document;
}

void overlay_watch_foreground() {
  if (Overlay* o = open_overlay())
    o->watch_foreground();
}

void post_sends_to(HWND window, const Sends& sends) {
  if (!window || !IsWindow(window) || sends.empty())
    return;
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  HWND target = window;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui) && gui.hwndFocus &&
      (gui.hwndFocus == window || IsChild(window, gui.hwndFocus)))
    target = gui.hwndFocus;
  std::wstring chars;
  for (const Send& send : sends) {
    switch (send.kind) {
      case Send::Kind::erase:
        chars.append(static_cast<size_t>(std::max(send.count, 0)), L'\b');
        break;
      case Send::Kind::text:
        chars += to_wide(send.text);
        break;
      case Send::Kind::key:
        if (send.text == "space")
          chars += L' ';
        else if (send.text == "enter")
          chars += L'\r';
        break;
    }
  }
  for (wchar_t c : chars) PostMessageW(target, WM_CHAR, static_cast<WPARAM>(c), 1);
}

void enable_per_monitor_dpi() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto set_context = reinterpret_cast<SetContextFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then the older per-monitor mode.
  if (set_context && set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))))
    return;
  using SetAwarenessFn = HRESULT(WINAPI*)(int);
  if (const HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    const auto fn = reinterpret_cast<SetAwarenessFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
    if (fn && SUCCEEDED(fn(2 /* PROCESS_PER_MONITOR_DPI_AWARE */)))
      return;
  }
  SetProcessDPIAware();
}

void bring_to_foreground(HWND hwnd) {
  const HWND fg = GetForegroundWindow();
  const DWORD me = GetCurrentThreadId();
  const DWORD other = fg ? GetWindowThreadProcessId(fg, nullptr) : 0;
  // Sharing the input state with the current foreground thread lets a
  // background process take the foreground (and give it back).
  const bool attached = other && other != me && AttachThreadInput(me, other, TRUE);
  SetForegroundWindow(hwnd);
  if (GetWindowThreadProcessId(hwnd, nullptr) == me)
    SetFocus(hwnd);
  if (attached)
    AttachThreadInput(me, other, FALSE);
}

}  // namespace tavrin::win32
