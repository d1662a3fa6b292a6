// TScreen, with the global Screen: the primary display as the program sees it; and the density
// a window is drawn at. Win32 only.
#pragma once

#include <windows.h>

class TScreen {
public:
    // The primary display's size in pixels.
    int Width() const;
    int Height() const;
};

extern TScreen* Screen;

// The dots per inch of the display Window is on, as the system scales for it: the window's own
// where the system tracks it per monitor, the system's otherwise (Windows before 10 1607).
int PixelsPerInchOf(HWND Window);
