// tavrin-warmup: run once when the Wine bench starts. It touches the services
// that Wine starts on first use (COM's rpcss, the clipboard, the desktop
// window) so that they are started here, with their output going nowhere,
// and not later by a test whose output pipe they would then hold open.
#include <windows.h>

// After windows.h, which it needs first.
#include <objbase.h>

#include <cstdio>

int wmain() {
  if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    IUnknown* unknown = nullptr;
    // CLSID_CUIAutomation: not registered under Wine, but asking starts rpcss.
    const CLSID uia = {
        0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
    if (SUCCEEDED(CoCreateInstance(uia, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&unknown))))
      unknown->Release();
    CoUninitialize();
  }
  if (OpenClipboard(nullptr))
    CloseClipboard();
  HWND hwnd = CreateWindowExW(0, L"Static", L"warmup", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                              nullptr, nullptr);
  if (hwnd)
    DestroyWindow(hwnd);
  std::puts("warm");
  return 0;
}
