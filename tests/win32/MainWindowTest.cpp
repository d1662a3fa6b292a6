// The main window in process, where a test can do what only the system does otherwise: move it
// to a display of another density.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/support/Rects.h"
#include "tests/win32/ProgramForms.h"

namespace {

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CreateProgramForms(); }
};

// The banner at one density: its size, and its gradient's blue in the first row, the middle one
// and the last, by (H - i) * 255 / H over its own height H; the first line of text in white, in
// its band of the font's height and not above it.
struct TBanner {
    int Dpi;
    SIZE Size;
    struct {
        int Row;
        int Blue;
    } Gradient[3];
    int FirstLineTop;
    int LineHeight;
    int Column; // right of every line: the gradient alone
};

const TBanner Banners[] = {
    {96, {512, 193}, {{0, 255}, {96, 128}, {192, 1}}, 10, 16, 505},
    {144, {768, 290}, {{0, 255}, {145, 127}, {289, 0}}, 15, 24, 758},
    {192, {1024, 386}, {{0, 255}, {193, 127}, {385, 0}}, 20, 32, 1010},
};

int WhiteIn(HDC Picture, int Width, int From, int To) {
    int white = 0;
    for (int y = From; y < To; ++y)
        for (int x = 0; x < Width; ++x)
            white += GetPixel(Picture, x, y) == RGB(255, 255, 255);
    return white;
}

// Moved to a display of another density and back, the window takes each rectangle the system
// gives and draws its banner again at the display's pixels: a new picture of the scaled size,
// never the old one stretched.
TEST_F(MainWindow, TheBannerIsDrawnAgainAtEachDensity) {
    RECT start{};
    GetWindowRect(Form1->Handle(), &start);
    const int startDpi = Form1->PixelsPerInch();
    const TBanner* back = nullptr;
    for (const auto& b : Banners)
        if (b.Dpi == startDpi)
            back = &b;
    ASSERT_TRUE(back) << "no case for " << startDpi << " DPI";
    const TBanner* moves[] = {&Banners[1], &Banners[2], &Banners[0], back};
    for (const TBanner* b : moves) {
        SCOPED_TRACE(std::to_string(b->Dpi) + " DPI");
        const RECT window = b == back ? start : RECT{50, 40, 50 + 800 + b->Dpi, 40 + 500};
        SendMessageW(Form1->Handle(), WM_DPICHANGED, MAKEWPARAM(b->Dpi, b->Dpi),
                     reinterpret_cast<LPARAM>(&window));
        RECT now{};
        GetWindowRect(Form1->Handle(), &now);
        EXPECT_EQ(now, window);
        EXPECT_EQ(Form1->Image1->Width(), b->Size.cx);
        EXPECT_EQ(Form1->Image1->Height(), b->Size.cy);
        const HDC picture = Form1->Image1->Canvas().Handle();
        for (const auto& g : b->Gradient)
            EXPECT_EQ(GetPixel(picture, b->Column, g.Row), RGB(0, 0, g.Blue)) << "row " << g.Row;
        EXPECT_EQ(GetPixel(picture, b->Size.cx, 0), CLR_INVALID) << "the picture is too wide";
        EXPECT_EQ(WhiteIn(picture, b->Column, 0, b->FirstLineTop), 0)
            << "text above the first line";
        EXPECT_GT(WhiteIn(picture, b->Column, b->FirstLineTop, b->FirstLineTop + b->LineHeight), 50)
            << "no first line";
    }
}

} // namespace
