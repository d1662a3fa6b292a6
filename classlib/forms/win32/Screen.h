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

// The wait cursor over the program's windows for as long as the object lives: for work that
// handles no message meanwhile, so that nothing puts the arrow back before it ends.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    void* FBefore;
};

// The dots per inch of the display Window is on, as the system scales for it: the window's own
// where the system tracks it per monitor, the system's otherwise (Windows before 10 1607).
int PixelsPerInchOf(HWND Window);
