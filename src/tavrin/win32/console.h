// Status lines of the tray program go to standard output only when one is
// attached; a start from the shell without a console writes nothing.
#pragma once

#include <string>

#include "common/log.h"

namespace tavrin::win32 {

// True when standard output leads somewhere: a console, a pipe or a file.
// A GUI program started from Explorer has no standard output at all.
bool stdout_attached();

// Lines in UTF-8 (a console gets them as UTF-16 through WriteConsoleW, so the
// code page does not matter), each ended by CR LF, whole lines never
// interleaved. Without standard output every line is dropped. Callers
// never wait for the output: lines are written by a thread of their own.
LogFn console_log();
// Waits until the lines logged so far are written, at most `limit_ms`;
// called before the process ends.
bool flush_console_log(unsigned long limit_ms);

// The system's description of an error code, without the trailing line end;
// for COM results the code is shown too ("0x80004001 Not implemented").
std::string error_text(unsigned long code);
std::string hresult_text(long hr);

}  // namespace tavrin::win32
