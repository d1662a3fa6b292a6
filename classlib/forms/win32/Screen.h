// TScreen, with the global Screen: the primary display as the program sees it. Win32 only.
#pragma once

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
