// TScreen, with the global Screen: the primary display as the program sees it. Win32 only.
#pragma once

class TScreen {
public:
    // The primary display's size in pixels.
    int Width() const;
    int Height() const;
};

extern TScreen* Screen;
