// TOwnedHandle: the single, move-only owner of one Win32 object (file, window, GDI object, DC),
// with the owner types the class library uses; TWindowDC and TSelection, scope guards for a
// window's DC and for an object selected into a DC. Win32 only.
#pragma once

#include <utility>

#include <windows.h>

template <class H>
constexpr H NullHandle() {
    return nullptr;
}

// Free releases a valid handle; Invalid gives the value that means "none" (null for most
// kinds, INVALID_HANDLE_VALUE for files).
template <class H, auto Free, auto Invalid = &NullHandle<H>>
class TOwnedHandle {
public:
    TOwnedHandle() = default;
    explicit TOwnedHandle(H Handle) : FHandle(Handle) {}
    ~TOwnedHandle() { Reset(); }
    TOwnedHandle(TOwnedHandle&& Other) noexcept : FHandle(Other.Release()) {}
    TOwnedHandle& operator=(TOwnedHandle&& Other) noexcept {
        if (this != &Other)
            Reset(Other.Release());
        return *this;
    }
    TOwnedHandle(const TOwnedHandle&) = delete;
    TOwnedHandle& operator=(const TOwnedHandle&) = delete;

    H Get() const { return FHandle; }
    explicit operator bool() const { return FHandle != Invalid(); }
    // Gives the handle up without releasing it.
    H Release() { return std::exchange(FHandle, Invalid()); }
    void Reset(H Handle = Invalid()) {
        if (FHandle != Invalid())
            Free(FHandle);
        FHandle = Handle;
    }

private:
    H FHandle = Invalid();
};

// A window is detached from its object before it is destroyed, so that the messages of its
// destruction never reach an object that is itself half destroyed.
inline void DestroyOwnedWindow(HWND Window) {
    SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    DestroyWindow(Window);
}
inline void DeleteGdiObject(HGDIOBJ Object) {
    DeleteObject(Object);
}
inline void DeleteMemoryDC(HDC DC) {
    DeleteDC(DC);
}
inline void CloseKernelHandle(HANDLE Handle) {
    CloseHandle(Handle);
}
inline HANDLE InvalidFileHandle() {
    return INVALID_HANDLE_VALUE;
}

using TFileHandle = TOwnedHandle<HANDLE, &CloseKernelHandle, &InvalidFileHandle>;
using TWindowHandle = TOwnedHandle<HWND, &DestroyOwnedWindow>;
using TFontHandle = TOwnedHandle<HFONT, &DeleteGdiObject>;
using TBrushHandle = TOwnedHandle<HBRUSH, &DeleteGdiObject>;
using TBitmapHandle = TOwnedHandle<HBITMAP, &DeleteGdiObject>;
using TMemoryDCHandle = TOwnedHandle<HDC, &DeleteMemoryDC>;

// The DC of a window's client area, released when the guard goes.
class TWindowDC {
public:
    explicit TWindowDC(HWND Window) : FWindow(Window), FDC(GetDC(Window)) {}
    ~TWindowDC() {
        if (FDC)
            ReleaseDC(FWindow, FDC);
    }
    TWindowDC(const TWindowDC&) = delete;
    TWindowDC& operator=(const TWindowDC&) = delete;

    HDC Get() const { return FDC; }

private:
    HWND FWindow;
    HDC FDC;
};

// Object selected into DC for the guard's life; what was selected before comes back after, so
// that the object can be deleted and the DC released in any order.
class TSelection {
public:
    TSelection(HDC DC, HGDIOBJ Object)
        : FDC(DC), FOld(DC && Object ? SelectObject(DC, Object) : nullptr) {}
    ~TSelection() {
        if (FOld)
            SelectObject(FDC, FOld);
    }
    TSelection(const TSelection&) = delete;
    TSelection& operator=(const TSelection&) = delete;

private:
    HDC FDC;
    HGDIOBJ FOld;
};
