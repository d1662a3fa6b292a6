#include "classlib/core/ExceptionDisplay.h"

#include <new>
#include <stdexcept>

#include "classlib/text/ShiftJis.h"

namespace {

// Set once, by the application object as it is made; until then exceptions are not shown.
TExceptionDisplay Display = nullptr;

void Show(const Exception& E) {
    if (Display)
        Display(E);
}

} // namespace

void SetExceptionDisplay(TExceptionDisplay Show) {
    Display = Show;
}

std::wstring ExceptionDisplayText(const std::wstring& Message) {
    // A surrogate pair's last unit is above "." as its character is.
    if (!Message.empty() && Message.back() > L'.')
        return Message + L".";
    return Message;
}

void HandleException() noexcept {
    try {
        try {
            throw;
        } catch (const Exception& e) {
            Show(e);
        } catch (const std::bad_alloc&) {
            Show(EOutOfMemory());
        } catch (const std::exception& e) {
            Show(Exception(WidenShiftJis(e.what())));
        } catch (...) {
            Show(Exception(L"不明な例外が発生しました"));
        }
    } catch (...) {
        // The display itself failed, for want of memory: there is nothing left to show it with.
    }
}
