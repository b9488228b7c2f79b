// The browser address-bar and password-field guards: a thread that asks UI
// Automation every 0.1 s which element has the keyboard focus and caches
// whether it is a browser's address bar (class name "OmniboxViewViews") and
// whether it hides what is typed (IsPassword, which also covers the fields
// of browsers and other programs without Win32 edit controls). The hook
// only reads the cached flags.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "common/log.h"

namespace tavrin::win32 {

inline constexpr const wchar_t* kAddressBarClassName = L"OmniboxViewViews";

class UiaPoller {
 public:
  explicit UiaPoller(LogFn log = stdout_log());
  ~UiaPoller();
  UiaPoller(const UiaPoller&) = delete;
  UiaPoller& operator=(const UiaPoller&) = delete;

  // Starts the poller at the first call; answers the cached flag (false
  // until the first query has finished, and for good when UI Automation
  // could not be created).
  bool is_browser_address_bar();
  // The focused element's IsPassword, cached the same way.
  bool is_password_field();

  bool started() const;

  struct Shared;  // lives as long as the poller thread or this object

 private:
  void start();
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin::win32
