/*
 * Converts colours and identifiers to Win32 values and wraps GDI fonts, brushes, a canvas and a
 * DIB-backed bitmap. TFont and TBrush build their GDI handle on the first Handle() call and drop
 * it in each setter, so the next Handle() rebuilds it from the new description. TCanvas draws on a
 * borrowed DC with its own brush and font and calls OnChange after each drawing. TBitmap creates a
 * memory DC and a 32-bit DIB section, selects the one into the other, and puts a TCanvas on that
 * DC.
 */
#include "classlib/forms/win32/Graphics.h"

#include "classlib/core/Exceptions.h"
#include "classlib/text/win32/Utf16.h"

// With the high bit set only the low byte is kept, as the GetSysColor index; otherwise the top
// byte is masked off and the rest is already a COLORREF, so clBlue (0xFF0000) comes back
// unchanged.
COLORREF ColorToRGB(TColor Color) {
    const auto bits = static_cast<std::uint32_t>(Color);
    if (bits & 0x80000000u)
        return GetSysColor(static_cast<int>(bits & 0xFFu));
    return bits & 0x00FFFFFFu;
}

namespace {
struct TNamedColor {
    const char* Name;
    TColor Color;
};
const TNamedColor NamedColors[] = {
    {"clBlack", clBlack},     {"clWhite", clWhite},   {"clBlue", clBlue},
    {"clBtnFace", clBtnFace}, {"clWindow", clWindow}, {"clWindowText", clWindowText},
};

struct TNamedCharset {
    const char* Name;
    std::uint8_t Charset;
};
const TNamedCharset NamedCharsets[] = {
    {"ANSI_CHARSET", ANSI_CHARSET},
    {"DEFAULT_CHARSET", DEFAULT_CHARSET},
    {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET},
};
} // namespace

// Exact, case-sensitive match over the six names in NamedColors; Color is left untouched when
// nothing matches.
bool IdentToColor(const std::string& Name, TColor& Color) {
    for (const auto& c : NamedColors)
        if (Name == c.Name) {
            Color = c.Color;
            return true;
        }
    return false;
}

// Same lookup over NamedCharsets; Charset is written only on a match.
bool IdentToCharset(const std::string& Name, std::uint8_t& Charset) {
    for (const auto& c : NamedCharsets)
        if (Name == c.Name) {
            Charset = c.Charset;
            return true;
        }
    return false;
}

// The default face is the Japanese proportional gothic; where it is missing, the system's font
// mapper picks another face of the Shift-JIS character set, so Japanese text still renders.
TFont::TFont()
    : FName(DefaultFontName), FHeight(-12), FColor(clWindowText), FCharset(SHIFTJIS_CHARSET) {}

void TFont::Changed() {
    // The handle is dropped before OnChange runs, so a listener that calls Handle() gets a font
    // built from the new description.
    FHandle.Reset();
    if (OnChange)
        OnChange();
}
void TFont::SetName(const std::string& Name) {
    FName = Name;
    Changed();
}
void TFont::SetHeight(int Height) {
    FHeight = Height;
    Changed();
}
void TFont::SetColor(TColor Color) {
    FColor = Color;
    Changed();
}
void TFont::SetCharset(std::uint8_t Charset) {
    FCharset = Charset;
    Changed();
}
void TFont::SetStyle(TFontStyles Style) {
    FStyle = Style;
    Changed();
}

// Built once per description; every setter resets FHandle through Changed, so the next call here
// rebuilds it.
HFONT TFont::Handle() {
    if (!FHandle) {
        LOGFONTW lf{};
        lf.lfHeight = FHeight;
        lf.lfWeight = (FStyle & fsBold) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = (FStyle & fsItalic) ? 1 : 0;
        lf.lfUnderline = (FStyle & fsUnderline) ? 1 : 0;
        lf.lfStrikeOut = (FStyle & fsStrikeOut) ? 1 : 0;
        lf.lfCharSet = FCharset;
        lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
        lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
        lf.lfQuality = DEFAULT_QUALITY;
        lf.lfPitchAndFamily = DEFAULT_PITCH;
        const std::wstring face = ToWide(FName);
        // lf was zero-filled, so copying at most LF_FACESIZE - 1 code units leaves the face
        // NUL-terminated; a longer name is cut short.
        face.copy(lf.lfFaceName, LF_FACESIZE - 1);
        FHandle.Reset(CreateFontIndirectW(&lf));
        if (!FHandle)
            throw EOutOfMemory();
    }
    return FHandle.Get();
}

void TBrush::SetColor(TColor Color) {
    FColor = Color;
    FHandle.Reset();
}
void TBrush::SetStyle(TBrushStyle Style) {
    FStyle = Style;
    FHandle.Reset();
}

HBRUSH TBrush::Handle() {
    // The stock brush is returned without being cached, so FHandle is neither built nor kept for
    // bsClear.
    if (FStyle == TBrushStyle::bsClear)
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    if (!FHandle) {
        FHandle.Reset(CreateSolidBrush(ColorToRGB(FColor)));
        if (!FHandle)
            throw EOutOfMemory();
    }
    return FHandle.Get();
}

void TCanvas::Changed() {
    if (OnChange)
        OnChange();
}

void TCanvas::FillRect(const TRect& Rect) {
    const RECT r{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
    ::FillRect(FDC, &r, FBrush.Handle());
    Changed();
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
    const std::wstring wide = ToWide(Text);
    // The font stays selected into FDC only while this call draws the text.
    const TSelection font(FDC, FFont.Handle());
    SetTextColor(FDC, ColorToRGB(FFont.Color()));
    // The background mode follows the brush: bsClear draws transparently, any other style fills
    // behind the glyphs with the brush colour.
    if (FBrush.Style() == TBrushStyle::bsClear) {
        SetBkMode(FDC, TRANSPARENT);
    } else {
        SetBkMode(FDC, OPAQUE);
        SetBkColor(FDC, ColorToRGB(FBrush.Color()));
    }
    ::TextOutW(FDC, X, Y, wide.data(), static_cast<int>(wide.size()));
    Changed();
}

TBitmap::TBitmap(int Width, int Height) : FWidth(Width), FHeight(Height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    // The DIB is at least 1x1, but FWidth and FHeight keep the values given, so TBitmap(0, 10)
    // makes a 1x10 section whose Width() is 0.
    bi.bmiHeader.biWidth = Width > 0 ? Width : 1;
    bi.bmiHeader.biHeight = -(Height > 0 ? Height : 1); // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    FDC.Reset(CreateCompatibleDC(nullptr));
    FBitmap.Reset(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    // If either creation fails, EOutOfMemory is thrown and the handle wrappers release whichever
    // one was made.
    if (!FDC || !FBitmap)
        throw EOutOfMemory();
    // The bitmap is selected before the canvas is made, so the canvas draws into the bitmap from
    // the start.
    FSelection.emplace(FDC.Get(), FBitmap.Get());
    FCanvas = std::make_unique<TCanvas>(FDC.Get());
    // A new bitmap is white, as a blank picture is.
    const RECT all{0, 0, bi.bmiHeader.biWidth, -bi.bmiHeader.biHeight};
    ::FillRect(FDC.Get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

void TBitmap::Draw(HDC DC, int X, int Y) const {
    // Copies FWidth by FHeight pixels from the bitmap's top left corner.
    BitBlt(DC, X, Y, FWidth, FHeight, FDC.Get(), 0, 0, SRCCOPY);
}
