#include "tavrin/win32/tray_icon.h"

#include <initguid.h>  // defines the imaging GUIDs used here
#include <shellapi.h>
#include <wincodec.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "tavrin/labels.h"
#include "tavrin/win32/console.h"
#include "tavrin/win32/wide.h"

namespace tavrin::win32 {
namespace {

constexpr UINT WM_APP_NOTIFY = WM_APP + 10;
constexpr UINT WM_APP_REFRESH = WM_APP + 11;
constexpr UINT WM_APP_STOP = WM_APP + 12;
constexpr UINT kIconId = 1;
constexpr const wchar_t* kTrayClass = L"TavrinTray";

enum Command : UINT { kMode = 1, kPriority, kQuillet, kSettings, kQuit };

// At logon the program may start while the shell is still busy: the first
// Shell_NotifyIconW then fails (typically with a time-out) and, the taskbar
// existing already, no TaskbarCreated follows, so the icon would stay
// missing for the session and with it the only way to quit. The icon is
// offered again every second for two minutes.
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryPeriodMs = 1000;
constexpr int kMaxRetries = 120;

std::atomic<NotifyFn> g_notify{&Shell_NotifyIconW};

// A 32-bit top-down DIB section the caller writes into.
HBITMAP dib_section(int w, int h, void** bits) {
  BITMAPV5HEADER bi{};
  bi.bV5Size = sizeof bi;
  bi.bV5Width = w;
  bi.bV5Height = -h;
  bi.bV5Planes = 1;
  bi.bV5BitCount = 32;
  bi.bV5Compression = BI_BITFIELDS;
  bi.bV5RedMask = 0x00FF0000;
  bi.bV5GreenMask = 0x0000FF00;
  bi.bV5BlueMask = 0x000000FF;
  bi.bV5AlphaMask = 0xFF000000;
  return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, bits,
                          nullptr, 0);
}

// Grey-level coverage of a white "S" centred on the square, Arial 28 pixels
// high at 64 pixels (the system's default font where Arial is missing).
std::vector<std::uint8_t> letter_s(int size) {
  std::vector<std::uint8_t> cov(static_cast<std::size_t>(size) * size, 0);
  void* bits = nullptr;
  const HBITMAP bmp = dib_section(size, size, &bits);
  if (!bmp)
    return cov;
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old_bmp = SelectObject(dc, bmp);
  std::memset(bits, 0, static_cast<std::size_t>(size) * size * 4);
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(28, size, 64);
  lf.lfQuality = ANTIALIASED_QUALITY;  // grey levels, not colour fringes
  lstrcpynW(lf.lfFaceName, L"Arial", LF_FACESIZE);
  const HFONT font = CreateFontIndirectW(&lf);
  const HGDIOBJ old_font =
      SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  RECT rc{0, 0, size, size};
  DrawTextW(dc, L"S", 1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  GdiFlush();
  const auto* px = static_cast<const std::uint8_t*>(bits);
  for (std::size_t i = 0; i < cov.size(); ++i) cov[i] = px[i * 4 + 1];
  SelectObject(dc, old_font);
  SelectObject(dc, old_bmp);
  if (font)
    DeleteObject(font);
  DeleteObject(bmp);
  DeleteDC(dc);
  return cov;
}

HICON to_hicon(const tray_image::Image& img) {
  void* bits = nullptr;
  const HBITMAP colour = dib_section(img.width, img.height, &bits);
  if (!colour)
    return nullptr;
  auto* dst = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {  // RGBA to BGRA
    dst[i] = img.rgba[i + 2];
    dst[i + 1] = img.rgba[i + 1];
    dst[i + 2] = img.rgba[i];
    dst[i + 3] = img.rgba[i + 3];
  }
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>((img.width + 15) / 16 * 2) * img.height,
                                  0);
  const HBITMAP mask = CreateBitmap(img.width, img.height, 1, 1, zeros.data());
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  const HICON icon = CreateIconIndirect(&ii);
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p)
      p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// Most icon editors store the 256-pixel image as PNG; the system's imaging
// codecs decode it to straight RGBA.
std::optional<tray_image::Image> decode_png(std::string_view png) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::optional<tray_image::Image> out;
  {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> rgba;
    UINT w = 0, h = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(factory.out()))) &&
        SUCCEEDED(factory->CreateStream(stream.out())) &&
        SUCCEEDED(
            stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                         static_cast<DWORD>(png.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(
            stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.out())) &&
        SUCCEEDED(decoder->GetFrame(0, frame.out())) &&
        SUCCEEDED(factory->CreateFormatConverter(rgba.out())) &&
        SUCCEEDED(rgba->Initialize(frame.p, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(rgba->GetSize(&w, &h)) && w > 0 && h > 0 && w <= 1024 && h <= 1024) {
      tray_image::Image img{static_cast<int>(w), static_cast<int>(h),
                            std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
      if (SUCCEEDED(rgba->CopyPixels(nullptr, w * 4, static_cast<UINT>(img.rgba.size()),
                                     img.rgba.data())))
        out = std::move(img);
    }
  }
  if (SUCCEEDED(init))
    CoUninitialize();
  return out;
}

void copy_tip(wchar_t (&dst)[128], const std::string& text) {
  const std::wstring w = to_wide(text);
  lstrcpynW(dst, w.c_str(), 128);
}

}  // namespace

tray_image::Image make_icon(bool active, const themes::Palette& palette,
                            const std::filesystem::path& ico, int size) {
  std::string error;
  if (auto img = tray_image::read_largest(ico, decode_png, &error)) {
    auto out = tray_image::resize_lanczos(*img, size, size);
    if (!active)
      tray_image::grey_and_darken(out);
    return out;
  }
  auto disc = tray_image::drawn_disc(active, palette.tray, 64);
  tray_image::paint_white(disc, letter_s(64));
  return size == 64 ? disc : tray_image::resize_lanczos(disc, size, size);
}

TrayIcon::TrayIcon(std::wstring name, std::filesystem::path ico, const themes::Themes& themes,
                   TrayActions actions)
    : name_(std::move(name)), ico_(std::move(ico)), themes_(themes), actions_(std::move(actions)) {}

TrayIcon::~TrayIcon() {
  stop();
  if (thread_.joinable())
    thread_.detach();
}

bool TrayIcon::start() {
  std::promise<bool> ready;
  auto shown = ready.get_future();
  thread_ = std::thread(&TrayIcon::thread_main, this, std::move(ready));
  return shown.get();
}

void TrayIcon::refresh() {
  if (hwnd_)
    PostMessageW(hwnd_, WM_APP_REFRESH, 0, 0);
}

void TrayIcon::stop() {
  if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id())
    return;
  if (hwnd_)
    PostMessageW(hwnd_, WM_APP_STOP, 0, 0);
  thread_.join();
}

void TrayIcon::thread_main(std::promise<bool> ready) {
  if (!create_window()) {
    ready.set_value(false);
    return;
  }
  show_or_retry(NIM_ADD);
  ready.set_value(true);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (icon_)
    DestroyIcon(icon_);
  icon_ = nullptr;
}

bool TrayIcon::create_window() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &TrayIcon::wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kTrayClass;
  RegisterClassExW(&wc);
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // A hidden top-level window: message-only windows miss the shell's
  // TaskbarCreated broadcast.
  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayClass, name_.c_str(), WS_POPUP, 0, 0, 0, 0,
                          nullptr, nullptr, wc.hInstance, this);
  return hwnd_ != nullptr;
}

bool TrayIcon::add_or_modify(DWORD message) {
  const TrayState s = actions_.state ? actions_.state() : TrayState{};
  const int size = GetSystemMetrics(SM_CXSMICON) > 0 ? GetSystemMetrics(SM_CXSMICON) : 16;
  const HICON fresh = to_hicon(make_icon(s.modes.enabled(), themes_.get(), ico_, size));
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd_;
  nid.uID = kIconId;
  nid.uFlags = NIF_MESSAGE | NIF_TIP | (fresh ? NIF_ICON : 0);
  nid.uCallbackMessage = WM_APP_NOTIFY;
  nid.hIcon = fresh;
  copy_tip(nid.szTip, labels::icon_title(s.modes.input, s.modes.priority));
  const NotifyFn notify = g_notify.load();
  bool shown = notify(message, &nid) != FALSE;
  if (!shown && message == NIM_MODIFY)
    shown = notify(NIM_ADD, &nid) != FALSE;
  if (fresh) {
    if (icon_)
      DestroyIcon(icon_);
    icon_ = fresh;
  }
  return shown;
}

void TrayIcon::show_or_retry(DWORD message) {
  if (add_or_modify(message))
    return;
  retries_ = 0;
  SetTimer(hwnd_, kRetryTimer, kRetryPeriodMs, nullptr);
}

void TrayIcon::retry_tick() {
  // A time-out may still have added the icon: modify first, add if missing.
  if (add_or_modify(NIM_MODIFY) || ++retries_ >= kMaxRetries)
    KillTimer(hwnd_, kRetryTimer);
}

void set_notify_for_test(NotifyFn fn) {
  g_notify = fn ? fn : &Shell_NotifyIconW;
}

void TrayIcon::show_menu() {
  const TrayState s = actions_.state ? actions_.state() : TrayState{};
  const HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kMode, to_wide(labels::menu_mode_entry(s.modes.input)).c_str());
  AppendMenuW(menu, MF_STRING, kPriority,
              to_wide(labels::menu_priority_entry(s.modes.priority)).c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kQuillet, L"Quillet");
  AppendMenuW(menu, MF_STRING, kSettings, L"Settings...");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kQuit, L"Quit");
  POINT p{};
  GetCursorPos(&p);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(hwnd_);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, p.x, p.y, 0, hwnd_, nullptr);
  PostMessageW(hwnd_, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

LRESULT CALLBACK TrayIcon::wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self)
    return DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == self->taskbar_created_ && msg != 0) {  // Explorer restarted: show the icon again
    self->show_or_retry(NIM_ADD);
    return 0;
  }
  switch (msg) {
    case WM_APP_NOTIFY:
      if (LOWORD(lp) == WM_RBUTTONUP || LOWORD(lp) == WM_CONTEXTMENU)
        self->show_menu();
      return 0;
    case WM_APP_REFRESH:
      self->add_or_modify(NIM_MODIFY);
      return 0;
    case WM_TIMER:
      if (wp == kRetryTimer)
        self->retry_tick();
      return 0;
    case WM_COMMAND: {
      const auto& a = self->actions_;
      switch (LOWORD(wp)) {
        case kMode:
          if (a.cycle_input_mode)
            a.cycle_input_mode();
          self->add_or_modify(NIM_MODIFY);
          break;
        case kPriority:
          if (a.toggle_mode)
            a.toggle_mode();
          self->add_or_modify(NIM_MODIFY);
          break;
        case kQuillet:
          if (a.open_quillet)
            a.open_quillet();
          break;
        case kSettings:
          if (a.open_settings)
            a.open_settings();
          break;
        case kQuit:
          if (a.quit)
            a.quit();
          break;
        default:
          break;
      }
      return 0;
    }
    case WM_APP_STOP: {
      NOTIFYICONDATAW nid{};
      nid.cbSize = sizeof nid;
      nid.hWnd = hwnd;
      nid.uID = kIconId;
      KillTimer(hwnd, kRetryTimer);
      g_notify.load()(NIM_DELETE, &nid);
      DestroyWindow(hwnd);
      return 0;
    }
    case WM_DESTROY:
      self->hwnd_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void open_quillet(const LogFn& log) {
  wchar_t self[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  const std::filesystem::path exe =
      std::filesystem::path(std::wstring(self, n)).parent_path() / L"quillet.exe";
  std::wstring cmdline = L"\"" + exe.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), cmdline.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &si, &pi)) {
    if (log)
      log("  [Quillet] Failed to launch: " + error_text(GetLastError()));
    return;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace tavrin::win32
