// The standard exception display as the class library's windows reach it: HandleException, which
// every window procedure and event call ends with, and the display the application object plugs
// in. Knows nothing of forms or the application.
#pragma once

#include <string>

#include "classlib/core/Exceptions.h"

// Shows one exception; must let nothing out but its own failure to show it.
using TExceptionDisplay = void (*)(const Exception& E);
void SetExceptionDisplay(TExceptionDisplay Show);

// Shows the exception being handled through the display plugged in. Call it only from a catch
// block; it lets nothing out, so window procedures can end with it.
void HandleException() noexcept;

// The message of E ready for the standard display: "." appended when its last character sorts
// above ".". (Every character outside ASCII does, as every double-byte Shift-JIS one did by its
// lead byte.)
std::wstring ExceptionDisplayText(const std::wstring& Message);
