// Another process with a visible top-level window, for the activation tests: started and
// waited for until its window is up, closed when the object goes.
#pragma once

#include <windows.h>

namespace otherprogram {

// Sent to its window: answers how often the window has been activated so far.
inline constexpr UINT QueryActivations = WM_APP + 1;

class TOtherProgram {
public:
    TOtherProgram();
    ~TOtherProgram();
    TOtherProgram(const TOtherProgram&) = delete;
    TOtherProgram& operator=(const TOtherProgram&) = delete;

    // Its window, shown and ready for input.
    HWND Window() const { return FWindow; }
    LRESULT Activations() const { return SendMessageW(FWindow, QueryActivations, 0, 0); }

private:
    PROCESS_INFORMATION FInfo{};
    HWND FWindow = nullptr;
};

} // namespace otherprogram
