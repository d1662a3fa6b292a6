// The real updater.exe, worked as a user would: each case starts from its own game folder and
// registry record, then looks at windows, pixels, files and the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <thread>

#include "classlib/system/Paths.h"
#include "classlib/text/Unicode.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/Rects.h"
#include "tests/support/UpdaterDriver.h"

namespace {

using namespace e2e;

const std::wstring OK = L"OK";

class Updater : public ::testing::Test {
protected:
    void SetUp() override { ClearRecord(); }
    void TearDown() override { ClearRecord(); }
};

std::vector<std::wstring> SortedGameFiles() {
    std::vector<std::wstring> names(std::begin(GameFiles), std::end(GameFiles));
    std::sort(names.begin(), names.end());
    return names;
}

// Each file holds exactly the old or the new content, and nothing else is in the folder.
void ExpectFiles(const TGameFolder& Game, std::initializer_list<bool> New) {
    auto isNew = New.begin();
    for (const wchar_t* name : GameFiles)
        EXPECT_TRUE(Game.Holds(name, *isNew++))
            << ToUtf8(name) << " should hold the " << (isNew[-1] ? "new" : "old") << " content";
    EXPECT_EQ(testfiles::List(Game.Path()), SortedGameFiles());
}

ULONGLONG LastWrite(const std::wstring& Path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(Path.c_str(), GetFileExInfoStandard, &data);
    return (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

HWND StartButton(HWND Main) {
    return FindChild(Main, L"Button", Wide("アップデート開始"));
}
HWND ExitButton(HWND Main) {
    return FindChild(Main, L"Button", Wide("終了"));
}

std::wstring CannotCreate(const std::wstring& Path) {
    return Wide("ファイル ") + Path + Wide(" を作成できません");
}

// A file held past the waits by a program the system cannot name.
std::wstring HeldByNoneKnown(const std::wstring& Path) {
    return Wide("ファイル ") + Path +
           Wide(" を他のプログラムが使用しているため、アップデートできません。\n\nゲームなどを終"
                "了してから、もう一度 [アップデート開始] ボタンを押してください。");
}

// Whether Button is enabled within the time a box takes to go: the handler that showed the box
// goes on once it has gone.
bool WaitEnabled(HWND Button) {
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (!IsWindowEnabled(Button))
        if (GetTickCount64() >= deadline)
            return false;
        else
            Sleep(5);
    return true;
}

// "アップデート開始" pressed in Main, the completion box answered, and the exit code 0.
void CompleteFrom(const TUpdater& Updater, HWND Main) {
    Click(StartButton(Main));
    HWND box = Updater.WaitMessageBox(Wide("情報"));
    ASSERT_TRUE(box) << "the update did not complete";
    PressButton(box, OK);
    EXPECT_EQ(Updater.WaitExit(), 0u);
}

// A run of the updater that meets nothing: started, "アップデート開始" pressed, the completion box
// answered, and the exit code 0.
void CompleteAnUpdate() {
    TUpdater updater;
    HWND main = updater.WaitMainWindow();
    ASSERT_TRUE(main);
    CompleteFrom(updater, main);
}

// A child's rectangle in its parent's client area.
RECT ClientRect(HWND Child) {
    RECT r = ScreenRect(Child);
    MapWindowPoints(HWND_DESKTOP, GetParent(Child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The paint reaches the screen a moment after the window has painted: wait for a pixel known.
bool WaitPixel(int X, int Y, std::uint32_t Expected) {
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (ScreenPixel(X, Y) != Expected)
        if (GetTickCount64() >= deadline)
            return false;
    return true;
}

// The main window at one display density, as a ruler and an eye find it on the screen (the
// 96-DPI suite's 1024 x 768, or that screen at 150 % or 200 %: 1536 x 1152, 2048 x 1536): every
// length of the layout times DPI/96, each rounded to the nearest pixel on its own, halves up; the
// banner drawn at those pixels, its gradient by the same formula over its scaled height, its text
// at the scaled height and places.
struct TDensity {
    int Dpi;
    RECT Outer;              // on the screen
    RECT Image, Start, Exit; // left, top, right, bottom in the client area
    struct {
        int Row;
        std::uint32_t Blue;
    } Gradient[3]; // the first row, the middle one, the last
    int LineTops[6];
    int LineHeight; // the font's
    int InkEnds;    // each line's glyphs reach this row below its top, and beyond
    int TextWidth;  // every line ends left of it
};

const TDensity Densities[] = {
    {96,
     {243, 238, 781, 529},
     {8, 8, 520, 201},
     {8, 216, 121, 249},
     {432, 216, 515, 249},
     {{0, 255}, {96, 128}, {192, 1}},
     {10, 30, 50, 70, 95, 130},
     16,
     13,
     500},
    // 150 %: the gradient's last rows are black, (H - i) * 255 / H truncating to 0 once the
    // banner is taller than 255 rows.
    {144,
     {364, 357, 1171, 794},
     {12, 12, 780, 302},
     {12, 324, 182, 374},
     {648, 324, 773, 374},
     {{0, 255}, {145, 127}, {289, 0}},
     {15, 45, 75, 105, 143, 195},
     24,
     18,
     750},
    {192,
     {486, 477, 1562, 1059},
     {16, 16, 1040, 402},
     {16, 432, 242, 498},
     {864, 432, 1030, 498},
     {{0, 255}, {193, 127}, {385, 0}},
     {20, 60, 100, 140, 190, 260},
     32,
     24,
     1000},
};

// The banner's six lines, by the tops they are drawn at: each line's glyphs fill its own band of
// the font's height from its first rows down to where a face of that height ends its glyphs
// (the rest of the cell is the font's descent), and there is white nowhere else. A line drawn
// two rows off, or a font a few pixels smaller or larger, leaves a band's first or last rows
// bare or puts white outside it. Between the glyphs the gradient shows, as it does right of
// every line.
void ExpectTheBannersLines(HWND Main, const TDensity& D = Densities[0]) {
    const RECT image = ScreenRect(FindChild(Main, L"TImage"));
    const TScreenArea banner(image);
    const int rows = image.bottom - image.top;
    std::vector<int> whiteRows(static_cast<std::size_t>(rows));
    int gradient = 0;
    for (int y = 0; y < rows; ++y) {
        const std::uint32_t background = banner.Pixel(D.TextWidth + 5, y);
        for (int x = 0; x < D.TextWidth; ++x) {
            const std::uint32_t p = banner.Pixel(x, y);
            whiteRows[static_cast<std::size_t>(y)] += p == 0xFFFFFF;
            gradient += p == background;
        }
    }
    for (int y = 0; y < rows; ++y) {
        const bool inBand = std::any_of(std::begin(D.LineTops), std::end(D.LineTops), [&](int top) {
            return y >= top && y < top + D.LineHeight;
        });
        if (!inBand) {
            EXPECT_EQ(whiteRows[static_cast<std::size_t>(y)], 0)
                << "white in row " << y << ", outside every line";
        }
    }
    const auto sum = [&](int From, int To) {
        return std::accumulate(whiteRows.begin() + From, whiteRows.begin() + To, 0);
    };
    for (const int top : D.LineTops) {
        EXPECT_GT(sum(top, top + 3), 5) << "the line at " << top << " starts lower";
        EXPECT_GT(sum(top + D.InkEnds, top + D.LineHeight), 10)
            << "the line at " << top << " ends higher";
    }
    EXPECT_GT(gradient, rows * D.TextWidth / 2) << "the text is drawn over a background";
}

TEST_F(Updater, FullUpdateWritesTheFourFilesInOrderAndReportsCompletion) {
    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    TUpdater updater;
    HWND main = updater.WaitMainWindow();
    ASSERT_TRUE(main);
    Click(StartButton(main));

    HWND box = updater.WaitMessageBox(Wide("情報"));
    ASSERT_TRUE(box);
    SaveScreenshot(box, "completion");
    const TMessageBoxView view = ReadMessageBox(box);
    EXPECT_EQ(view.Text, Wide("アップデート完了しました"));
    EXPECT_TRUE(view.HasIcon);
    EXPECT_EQ(view.Buttons, std::vector<std::wstring>{OK});
    EXPECT_TRUE(GetWindowLongW(FindChild(box, L"Button", OK), GWL_STYLE) & BS_DEFPUSHBUTTON);
    EXPECT_FALSE(IsWindowEnabled(main)) << "the main window takes input under the dialog";

    ExpectFiles(game, {true, true, true, true});
    for (std::size_t i = 0; i + 1 < GameFiles.size(); ++i)
        EXPECT_LT(LastWrite(game.File(GameFiles[i])), LastWrite(game.File(GameFiles[i + 1])))
            << ToUtf8(GameFiles[i]) << " was not written before " << ToUtf8(GameFiles[i + 1]);

    // Esc answers the dialog as OK does.
    PostMessageW(FindChild(box, L"Button", OK), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(updater.WaitExit(), 0u);
}

// Killed at any moment of an update (the task manager, a logoff, a power cut), every game file
// holds its old or its new bytes, never anything else (or, for the instant between moving the
// old file aside and the new one in, is missing with its old file beside it); the next run
// completes and leaves exactly the four files. The kills come at growing delays after the
// click, until one comes after the update is done; each run starts from what the killed one
// left.
TEST_F(Updater, KilledAtAnyMomentEveryFileIsOldOrNewAndTheNextRunCompletes) {
    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    int kills = 0;
    int leftBehind = 0;
    for (DWORD delay = 0;; delay += 1 + delay / 16) {
        ASSERT_LT(delay, 5000u) << "the update never completed";
        TUpdater updater;
        HWND main = updater.WaitMainWindow();
        ASSERT_TRUE(main);
        Settle(main);
        Click(StartButton(main));
        Sleep(delay); // the moment of the kill is the point: no event marks it
        const bool done = updater.WaitWindow(L"#32770", Wide("情報"), 0) != nullptr;
        TerminateProcess(updater.Process(), 99);
        ASSERT_EQ(updater.WaitExit(), 99u);
        ++kills;
        const auto names = testfiles::List(game.Path());
        for (const wchar_t* name : GameFiles) {
            if (testfiles::Exists(game.File(name))) {
                EXPECT_TRUE(game.Holds(name, true) || game.Holds(name, false))
                    << ToUtf8(name) << " holds neither its old nor its new bytes after a kill at "
                    << delay << " ms";
                continue;
            }
            // What was at the target: old bytes, or new ones a killed run put there before.
            const auto aside = std::count_if(names.begin(), names.end(), [&](const auto& n) {
                if (!n.starts_with(std::wstring(name) + L".") || !n.ends_with(L".old"))
                    return false;
                const Bytes bytes = testfiles::ReadAll(game.File(n));
                return bytes == OldFile(name) || bytes == NewFile(name);
            });
            EXPECT_EQ(aside, 1) << ToUtf8(name) << " is missing and what it held is not beside it";
        }
        leftBehind += names.size() > 4 ? 1 : 0;
        if (HasFailure() || done)
            break;
    }
    std::printf("%d kills, %d left a file of ours behind\n", kills, leftBehind);

    CompleteAnUpdate();
    ExpectFiles(game, {true, true, true, true});
}

// Runs one of the helper programs the build made to its end, with each argument quoted; its exit
// code.
DWORD RunHelper(const std::string& Exe, std::initializer_list<std::wstring> Arguments) {
    std::wstring line;
    for (const auto& argument : Arguments)
        line += (line.empty() ? L"\"" : L" \"") + argument + L"\"";
    const PROCESS_INFORMATION helper = testfiles::StartHostProgram(Exe, line);
    WaitForSingleObject(helper.hProcess, ExitTimeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(helper.hProcess, &code);
    CloseHandle(helper.hThread);
    CloseHandle(helper.hProcess);
    return code;
}

// Starts the updater, presses "アップデート開始", and waits for the error box (which it answers)
// or the completion box; then closes the updater. True when the update completed.
bool RunTheUpdater() {
    TUpdater updater;
    HWND main = updater.WaitMainWindow();
    EXPECT_TRUE(main);
    if (!main)
        return false;
    Click(StartButton(main));
    for (const ULONGLONG deadline = GetTickCount64() + WindowTimeoutMs; GetTickCount64() < deadline;
         Sleep(10)) {
        if (HWND done = updater.WaitWindow(L"#32770", Wide("情報"), 0)) {
            PressButton(done, OK);
            EXPECT_EQ(updater.WaitExit(), 0u);
            return true;
        }
        if (HWND error = updater.WaitWindow(L"#32770", L"updater", 0)) {
            PressButton(error, OK);
            Settle(main);
            PostMessageW(main, WM_CLOSE, 0, 0);
            EXPECT_EQ(updater.WaitExit(), 0u);
            return false;
        }
    }
    ADD_FAILURE() << "neither box came";
    return false;
}

// The names of Folder's entries whose bytes are Bytes.
std::vector<std::wstring> FilesHolding(const std::wstring& Folder, const Bytes& Content) {
    std::vector<std::wstring> found;
    for (const auto& name : testfiles::List(Folder)) {
        const std::wstring path = Folder + L"\\" + name;
        if (!(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) &&
            testfiles::ReadAll(path) == Content)
            found.push_back(name);
    }
    return found;
}

// After a run that failed: every game file that existed holds its old bytes, or every one its
// new bytes, and every old file's bytes are still somewhere in the folder.
void ExpectAllOldOrAllNewAndNoOldBytesLost(const std::wstring& Folder,
                                           const std::vector<std::wstring>& Existed) {
    bool allOld = true, allNew = true;
    for (const auto& name : Existed) {
        const std::wstring path = Folder + L"\\" + name;
        const bool present = testfiles::Exists(path);
        EXPECT_TRUE(present) << ToUtf8(name) << " is missing";
        allOld = allOld && present && testfiles::ReadAll(path) == OldFile(name);
        allNew = allNew && present && testfiles::ReadAll(path) == NewFile(name);
        EXPECT_FALSE(FilesHolding(Folder, OldFile(name)).empty())
            << "the old bytes of " << ToUtf8(name) << " are nowhere in the folder";
    }
    EXPECT_TRUE(allOld || allNew) << "the game is a mix of old and new files";
}

// A run killed inside its swap (the game's program already new, its old one aside), then a run
// of the real updater that fails because another program holds mg_gra3.mbl past every wait:
// the error names mg_gra3.mbl, and every file is old again, with nothing of ours beside them. A
// full update then completes and leaves only the four files.
TEST_F(Updater, AKilledSwapIsUndoneByTheNextRunEvenWhenItFails) {
    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    // Killed before its third rename: KALDOREN.EXE moved aside and the new one put in.
    ASSERT_EQ(RunHelper(KILLED_UPDATE_EXE, {game.Path(), L"3"}), 99u)
        << "the update was not killed inside its swap";
    ASSERT_TRUE(game.Holds(L"KALDOREN.EXE", true));
    ASSERT_TRUE(game.Holds(L"mg_data.mbl", false));

    HANDLE held = CreateFileW(game.File(L"mg_gra3.mbl").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        TUpdater updater;
        HWND main = updater.WaitMainWindow();
        ASSERT_TRUE(main);
        Click(StartButton(main));
        HWND error = updater.WaitMessageBox(L"updater");
        ASSERT_TRUE(error);
        EXPECT_EQ(ReadMessageBox(error).Text, HeldByNoneKnown(game.File(L"mg_gra3.mbl")));
        PressButton(error, OK);
        Settle(main);
        PostMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_EQ(updater.WaitExit(), 0u);
    }
    CloseHandle(held);
    ExpectFiles(game, {false, false, false, false});

    CompleteAnUpdate();
    ExpectFiles(game, {true, true, true, true});
}

// An install without mg_data.mbl, updated by a run killed after it created mg_data.mbl and moved
// mg_data2.mbl aside (just before mg_data2.mbl's new file takes its name); then a run that fails
// because another program holds mg_gra3.mbl past every wait. The files that existed are all old
// or all new, and the bytes of every old file are still in the folder: the take-up never
// counts a target that was missing as one the killed run had not reached. A full update then
// completes.
TEST_F(Updater, AMissingTargetCreatedByAKilledRunCostsNoOldFile) {
    TGameFolder game;
    ASSERT_TRUE(DeleteFileW(game.File(L"mg_data.mbl").c_str()));
    RecordGameDir(game.Path() + L"\\");
    ASSERT_EQ(RunHelper(KILLED_UPDATE_EXE, {game.Path(), L"mg_data2.mbl"}), 99u)
        << "the update was not killed inside its swap";
    ASSERT_TRUE(game.Holds(L"KALDOREN.EXE", true));
    ASSERT_TRUE(game.Holds(L"mg_data.mbl", true));
    ASSERT_FALSE(testfiles::Exists(game.File(L"mg_data2.mbl")));

    HANDLE held = CreateFileW(game.File(L"mg_gra3.mbl").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(RunTheUpdater());
    CloseHandle(held);
    ExpectAllOldOrAllNewAndNoOldBytesLost(game.Path(),
                                          {L"KALDOREN.EXE", L"mg_data2.mbl", L"mg_gra3.mbl"});
    if (testfiles::Exists(game.File(L"mg_data.mbl"))) {
        EXPECT_TRUE(game.Holds(L"mg_data.mbl", true)) << "mg_data.mbl holds bytes of no version";
    }

    CompleteAnUpdate();
    ExpectFiles(game, {true, true, true, true});
}

// Entries at the names an earlier update's files had, that no run of this updater left: plain
// files of another account's with other bytes (two beside one target, and one in another case),
// a record of intent, two hard links to one file outside, and folders. The update completes, no
// planted bytes reach a game file, and no planted file is removed or changed.
TEST_F(Updater, EntriesPlantedAtOurNamesNeverBlockTheUpdateNorTakeAGameFilesPlace) {
    testfiles::TempFolder outside(L"outside");
    const Bytes plantedBytes(3000, 'p');
    testfiles::WriteAll(outside.File(L"planted.bin"), plantedBytes);
    TGameFolder game;
    enum TKind { File, HardLink, Folder };
    const struct {
        const wchar_t* Name;
        TKind Kind;
    } plants[] = {
        {L"KALDOREN.EXE.0000000000000000.old", File},
        {L"KALDOREN.EXE.ffffffffffffffff.old", File},
        {L"KALDOREN.EXE.0123456789abcdef.rec", File},
        {L"mg_data.mbl.0123456789abcdef.old", HardLink},
        {L"mg_data2.mbl.0123456789abcdef.new", File},
        {L"mg_data2.mbl.fedcba9876543210.old", Folder},
        {L"mg_gra3.mbl.0123456789abcdef.old", Folder},
        {L"mg_gra3.mbl.89abcdef01234567.new", HardLink},
        {L"MG_GRA3.MBL.FEDCBA9876543210.OLD", File},
    };
    bool given = true;
    std::vector<std::wstring> kept(std::begin(GameFiles), std::end(GameFiles));
    for (const auto& p : plants) {
        const std::wstring path = game.File(p.Name);
        switch (p.Kind) {
        case File:
            testfiles::WriteAll(path, plantedBytes);
            given = testfiles::GiveToAnotherAccount(path) && given;
            kept.push_back(p.Name);
            break;
        case HardLink:
            testfiles::PlantHardLink(path, outside.File(L"planted.bin"));
            break;
        case Folder:
            ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
            kept.push_back(p.Name);
            break;
        }
    }
    if (!given)
        std::printf("the planted files are this account's: not run as root\n");
    RecordGameDir(game.Path() + L"\\");
    CompleteAnUpdate();

    for (const wchar_t* file : GameFiles)
        EXPECT_TRUE(game.Holds(file, true)) << ToUtf8(file);
    EXPECT_TRUE(testfiles::ReadAll(outside.File(L"planted.bin")) == plantedBytes);
    const auto left = testfiles::List(game.Path());
    for (const auto& name : kept)
        EXPECT_TRUE(std::find(left.begin(), left.end(), name) != left.end())
            << ToUtf8(name) << " was removed";
    for (const auto& p : plants)
        if (p.Kind == File && testfiles::Exists(game.File(p.Name))) {
            EXPECT_TRUE(testfiles::ReadAll(game.File(p.Name)) == plantedBytes) << ToUtf8(p.Name);
        }
    // Nothing of ours is left: what remains beside the game files is what was planted.
    for (const auto& name : left)
        EXPECT_TRUE(std::any_of(std::begin(plants), std::end(plants),
                                [&](const auto& p) { return name == p.Name; }) ||
                    std::find(std::begin(GameFiles), std::end(GameFiles), name) !=
                        std::end(GameFiles))
            << ToUtf8(name) << " was left behind";
}

// The folder above the game's, moved away once the update has looked at the game's folder, and
// a symbolic link to another folder put in its place, which holds files at the game files' names
// (as Wine lets the Unix side do; Windows refuses to rename a folder while anything below it is
// open). Nothing is created in or moved into the other folder, and the update completes or fails
// with every game file old or every one new where the game's folder now lies.
TEST_F(Updater, AFolderOnTheWaySwappedForALinkLeadsNothingElsewhere) {
    TGameFolder game(L"Games\\KALDOREN");
    const std::wstring ancestor(FolderOf(game.Path()));
    const std::wstring moved = std::wstring(FolderOf(ancestor)) + L"\\Moved";
    testfiles::TempFolder other(L"other");
    const std::wstring otherGame = other.File(L"KALDOREN");
    ASSERT_TRUE(CreateDirectoryW(otherGame.c_str(), nullptr));
    const Bytes otherBytes(2000, 'x');
    for (const wchar_t* name : GameFiles)
        testfiles::WriteAll(otherGame + L"\\" + name, otherBytes);

    // A rename undone by a rollback leaves the names and bytes as they were: the folder's time of
    // last change tells.
    const ULONGLONG otherChanged = LastWrite(otherGame);
    const DWORD code = RunHelper(SWAPPED_UPDATE_EXE, {game.Path(), ancestor, moved, other.Path()});
    ASSERT_TRUE(code == 0 || code == 1) << "exit code " << code;
    EXPECT_EQ(LastWrite(otherGame), otherChanged) << "the other folder's entries were changed";
    EXPECT_EQ(testfiles::List(otherGame), SortedGameFiles());
    for (const wchar_t* name : GameFiles)
        EXPECT_TRUE(testfiles::ReadAll(otherGame + L"\\" + name) == otherBytes) << ToUtf8(name);
    const std::wstring now = moved + L"\\KALDOREN";
    ExpectAllOldOrAllNewAndNoOldBytesLost(now, SortedGameFiles());
    if (code == 0) {
        for (const wchar_t* name : GameFiles)
            EXPECT_TRUE(testfiles::ReadAll(now + L"\\" + name) == NewFile(name)) << ToUtf8(name);
    }
}

TEST_F(Updater, MainWindowIsCentredWithItsBannerAndTheExitButtonTouchesNothing) {
    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    TUpdater updater;
    HWND main = updater.WaitMainWindow();
    ASSERT_TRUE(main);

    const RECT outer = ScreenRect(main);
    EXPECT_EQ(outer.left, 243);
    EXPECT_EQ(outer.top, 238);
    EXPECT_EQ(outer.right - outer.left, 538);
    EXPECT_EQ(outer.bottom - outer.top, 291);

    struct {
        HWND Control;
        RECT Expected; // left, top, right, bottom in the client area
    } const controls[] = {
        {FindChild(main, L"TImage"), {8, 8, 520, 201}},
        {StartButton(main), {8, 216, 121, 249}},
        {ExitButton(main), {432, 216, 515, 249}},
    };
    for (const auto& c : controls) {
        ASSERT_TRUE(c.Control);
        const RECT r = ClientRect(c.Control);
        EXPECT_EQ(r, c.Expected) << "the control captioned " << WindowText(c.Control);
        EXPECT_TRUE(IsWindowEnabled(c.Control));
    }

    const RECT image = ScreenRect(FindChild(main, L"TImage"));
    ASSERT_TRUE(WaitPixel(image.left + 505, image.top, 0x0000FF)) << "the banner is not painted";
    SaveScreenshot(main, "main-window");
    // Right of every line of text, the gradient alone: blue falls from 255 to 1, red and green 0.
    const struct {
        int Row;
        std::uint32_t Blue;
    } rows[] = {{0, 255}, {1, 253}, {96, 128}, {191, 2}, {192, 1}};
    for (const auto& r : rows)
        EXPECT_EQ(ScreenPixel(image.left + 505, image.top + r.Row), r.Blue) << "row " << r.Row;
    for (int x = 0; x < 512; ++x) {
        ASSERT_EQ(ScreenPixel(image.left + x, image.top), 0x0000FFu) << "row 0, x " << x;
        ASSERT_EQ(ScreenPixel(image.left + x, image.top + 192), 0x000001u) << "row 192, x " << x;
    }
    ExpectTheBannersLines(main);

    Click(ExitButton(main));
    EXPECT_EQ(updater.WaitExit(), 0u);
    ExpectFiles(game, {false, false, false, false});
}

// Run at 96 DPI, and again at 144 and 192 in prefixes of those densities: the window and its
// controls are the layout scaled, centred by their scaled size, and the banner is drawn sharp at
// the display's pixels.
TEST_F(Updater, LaidOutAndDrawnAtTheDisplaysDensity) {
    const int dpi = DisplayPixelsPerInch();
    if (const char* prefix = std::getenv("WINE_LOGPIXELS")) {
        ASSERT_EQ(dpi, std::atoi(prefix)) << "the display's density is not the prefix's";
    }
    const auto d = std::find_if(std::begin(Densities), std::end(Densities),
                                [dpi](const TDensity& D) { return D.Dpi == dpi; });
    ASSERT_NE(d, std::end(Densities)) << "no case for " << dpi << " DPI";

    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    TUpdater updater;
    HWND main = updater.WaitMainWindow();
    ASSERT_TRUE(main);
    EXPECT_EQ(ScreenRect(main), d->Outer);
    const struct {
        HWND Control;
        RECT Expected;
    } controls[] = {
        {FindChild(main, L"TImage"), d->Image},
        {StartButton(main), d->Start},
        {ExitButton(main), d->Exit},
    };
    for (const auto& c : controls) {
        ASSERT_TRUE(c.Control);
        EXPECT_EQ(ClientRect(c.Control), c.Expected)
            << "the control captioned " << WindowText(c.Control);
    }

    const RECT image = ScreenRect(FindChild(main, L"TImage"));
    const int column = d->TextWidth + 5; // right of every line of text: the gradient alone
    ASSERT_TRUE(WaitPixel(image.left + column, image.top, 0x0000FF)) << "no banner";
    SaveScreenshot(main, "main-window");
    for (const auto& r : d->Gradient)
        EXPECT_EQ(ScreenPixel(image.left + column, image.top + r.Row), r.Blue) << "row " << r.Row;
    EXPECT_EQ(image.bottom - image.top, d->Gradient[2].Row + 1) << "the banner's last row";
    ExpectTheBannersLines(main, *d);

    Click(ExitButton(main));
    EXPECT_EQ(updater.WaitExit(), 0u);
}

TEST_F(Updater, TabAndEnterWorkTheButtonsFromTheKeyboard) {
    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    TUpdater updater;
    HWND main = updater.WaitMainWindow();
    ASSERT_TRUE(main);
    // The start button has the focus; Tab moves it to the exit button, Enter presses that.
    PostMessageW(StartButton(main), WM_KEYDOWN, VK_TAB, 0);
    PostMessageW(ExitButton(main), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(updater.WaitExit(), 0u);
    ExpectFiles(game, {false, false, false, false});
}

const std::wstring DialogCaption = Wide("インストール先を指定してください");

std::wstring RecordedGameDir() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Pendravik\\KALDOREN", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return L"(none)"; // the updater makes the key as it reads: only the value tells
    wchar_t value[1024] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    const LONG status =
        RegQueryValueExW(key, L"GameDir", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::wstring(value) : L"(none)";
}

// In the install folder dialog: the chooser opened, Folder typed and taken. Returns once the
// dialog has handled it, whether it then closed or stayed.
void ChooseInDialog(const TUpdater& Updater, HWND Dialog, const std::wstring& Folder) {
    Click(FindChild(Dialog, L"Button", Wide("インストール先の指定")));
    HWND chooser = Updater.WaitWindow(L"#32770", Wide("ディレクトリの選択"));
    ASSERT_TRUE(chooser);
    SendMessageW(GetDlgItem(chooser, 100), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Folder.c_str()));
    PressButton(chooser, IDOK);
    ASSERT_TRUE(Updater.WaitGone(chooser));
    Settle(Dialog);
}

// Nothing recorded, or a recorded folder that is not there: the box says so and asks whether the
// game is installed. Yes opens the install folder dialog, which refuses a folder without the
// game's data file and records one with it; this run then updates that folder at once. No, or a
// dialog closed without a folder, ends the program with nothing written.
TEST_F(Updater, NoFolderKnownLetsThePlayerPointAtIt) {
    const struct {
        const char* Name;
        std::function<void()> Record;
    } starts[] = {
        {"no record", [] {}},
        {"an empty record", [] { RecordGameDir(L""); }},
        {"a recorded folder that is gone", [] { RecordGameDir(L"C:\\Games\\Moved away\\"); }},
        {"a single space, which names no folder", [] { RecordGameDir(L" "); }},
    };
    enum class TAnswer { No, DialogClosed, Folder };
    for (const auto& start : starts) {
        for (const TAnswer answer : {TAnswer::No, TAnswer::DialogClosed, TAnswer::Folder}) {
            SCOPED_TRACE(std::string(start.Name) + ", answered " +
                         (answer == TAnswer::No             ? "No"
                          : answer == TAnswer::DialogClosed ? "Yes, then 終了 in the dialog"
                                                            : "Yes, then a folder"));
            ClearRecord();
            start.Record();
            const std::wstring recordBefore = RecordedGameDir();
            TGameFolder game;
            testfiles::TempFolder notTheGame(L"other");
            TUpdater updater;
            HWND box = updater.WaitMessageBox(Wide("ご注意"));
            ASSERT_TRUE(box);
            if (&start == &starts[0] && answer == TAnswer::No)
                SaveScreenshot(box, "missing-installation");
            const TMessageBoxView view = ReadMessageBox(box);
            EXPECT_EQ(view.Text,
                      Wide("インストール情報がみつかりません。先に製品のインストールを行ってくださ"
                           "い。\n\nインストール済みの場合は [はい] を押して、インストール先のフォ"
                           "ルダーを指定してください。"));
            EXPECT_FALSE(view.HasIcon);
            EXPECT_EQ(view.ButtonWindows.size(), 2u);
            EXPECT_TRUE(GetDlgItem(box, IDYES) && GetDlgItem(box, IDNO));
            EXPECT_FALSE(updater.WaitWindow(L"TForm", Wide("アップデーター"), 0))
                << "the main window is on screen before the box is answered";
            if (answer == TAnswer::No) {
                PressButton(box, IDNO);
                EXPECT_EQ(updater.WaitExit(), 0u);
                EXPECT_EQ(RecordedGameDir(), recordBefore);
                ExpectFiles(game, {false, false, false, false});
                continue;
            }
            PressButton(box, IDYES);
            HWND dialog = updater.WaitWindow(L"TForm", DialogCaption);
            ASSERT_TRUE(dialog);
            if (answer == TAnswer::DialogClosed) {
                Click(FindChild(dialog, L"Button", Wide("終了")));
                EXPECT_EQ(updater.WaitExit(), 0u);
                EXPECT_EQ(RecordedGameDir(), recordBefore);
                ExpectFiles(game, {false, false, false, false});
                continue;
            }
            ChooseInDialog(updater, dialog, notTheGame.Path());
            EXPECT_TRUE(IsWindowVisible(dialog)) << "a folder without the data file was taken";
            EXPECT_EQ(RecordedGameDir(), recordBefore);
            ChooseInDialog(updater, dialog, game.Path());
            HWND main = updater.WaitMainWindow();
            ASSERT_TRUE(main) << "the main window did not stay for the update";
            EXPECT_EQ(RecordedGameDir(), game.Path() + L"\\");
            CompleteFrom(updater, main);
            ExpectFiles(game, {true, true, true, true});
        }
    }
}

TEST_F(Updater, NumericRecordShowsTheRegistryErrorThenTheMissingInstallationBox) {
    RecordGameDirAsNumber(1);
    TUpdater updater;
    HWND error = updater.WaitMessageBox(L"updater");
    ASSERT_TRUE(error);
    SaveScreenshot(error, "registry-error");
    const TMessageBoxView view = ReadMessageBox(error);
    EXPECT_EQ(view.Text, Wide("'GameDir' のデータ型が不正です."));
    EXPECT_TRUE(view.HasIcon);
    EXPECT_EQ(view.Buttons, std::vector<std::wstring>{OK});
    PressButton(error, OK);

    HWND missing = updater.WaitMessageBox(Wide("ご注意"));
    ASSERT_TRUE(missing);
    PressButton(missing, IDNO);
    EXPECT_EQ(updater.WaitExit(), 0u);
}

TEST_F(Updater, OnlyOneCopyRunsAndTheNextStartsAfterItEnds) {
    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    TUpdater first;
    HWND main = first.WaitMainWindow();
    ASSERT_TRUE(main);
    {
        TUpdater second;
        EXPECT_EQ(second.WaitExit(), 1u);
    }
    // The first carries on untouched.
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_TRUE(IsWindowEnabled(StartButton(main)));
    Click(ExitButton(main));
    EXPECT_EQ(first.WaitExit(), 0u);

    TUpdater third;
    HWND again = third.WaitMainWindow();
    ASSERT_TRUE(again) << "the mutex outlived its process";
    Click(ExitButton(again));
    EXPECT_EQ(third.WaitExit(), 0u);
    ExpectFiles(game, {false, false, false, false});
}

TEST_F(Updater, NameHeldByAnEventRefusesToStart) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"QZV_SETUP");
    ASSERT_TRUE(event);
    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    TUpdater updater;
    EXPECT_EQ(updater.WaitExit(), 1u);
    CloseHandle(event);
}

struct TFailureCase {
    const char* Name;
    // Where the game is installed ("" for the temp folder).
    std::wstring Parent;
    // The updater build that runs ("" for the real one).
    std::string Exe;
    // Puts the obstacle in place; returns what takes it away once the update has failed.
    std::function<std::function<void()>(TGameFolder&)> Arrange;
    // The error box's text.
    std::function<std::wstring(const TGameFolder&)> Message;
};

// Free space on Root, filled but for Left bytes with a file in Folder.
void FillDrive(const std::wstring& Root, const std::wstring& Folder, ULONGLONG Left) {
    ULARGE_INTEGER free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(Root.c_str(), &free, nullptr, nullptr));
    ASSERT_GT(free.QuadPart, Left);
    HANDLE h = CreateFileW((Folder + L"\\filler.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Written, not merely sized: a sparse file would take nothing from the drive.
    const std::vector<char> block(1 << 20, 'f');
    for (ULONGLONG todo = free.QuadPart - Left; todo > 0;) {
        const DWORD want = static_cast<DWORD>(std::min<ULONGLONG>(todo, block.size()));
        DWORD put = 0;
        if (!WriteFile(h, block.data(), want, &put, nullptr) || put == 0)
            break;
        todo -= put;
    }
    CloseHandle(h);
}

// Whatever stops the update: the error box says why, every game file is as it was with nothing
// of ours left beside it, and the window is ready again where it was. Once the cause is gone, a
// second press in the same window completes the update.
TEST_F(Updater, AnUpdateThatFailsLeavesEveryFileOld) {
    const TFailureCase cases[] = {
        {"read-only data file", L"", "",
         [](TGameFolder& g) {
             testfiles::SetReadOnly(g.File(L"mg_data.mbl"), true);
             return [&g] { testfiles::SetReadOnly(g.File(L"mg_data.mbl"), false); };
         },
         [](const TGameFolder& g) { return CannotCreate(g.File(L"mg_data.mbl")) + L"."; }},
        // Held past every wait by a program outside the game's folder (this test), which
        // Wine's Restart Manager does not name.
        {"a program outside the folder", L"", "",
         [](TGameFolder& g) {
             HANDLE held = CreateFileW(g.File(L"KALDOREN.EXE").c_str(), GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
             EXPECT_NE(held, INVALID_HANDLE_VALUE);
             return std::function<void()>([held] { CloseHandle(held); });
         },
         [](const TGameFolder& g) { return HeldByNoneKnown(g.File(L"KALDOREN.EXE")); }},
        // A drive of its own, full but for 1 MB: the new files do not fit beside the old.
        {"disk full", L"S:\\", "",
         [](TGameFolder& g) {
             FillDrive(L"S:\\", g.Path(), 1 << 20);
             return [&g] { DeleteFileW((g.Path() + L"\\filler.bin").c_str()); };
         },
         [](const TGameFolder&) { return Wide("ストリームへの書き込みエラー."); }},
        {"a damaged payload", L"", DAMAGED_UPDATER_EXE, [](TGameFolder&) { return [] {}; },
         [](const TGameFolder&) { return Wide("圧縮データの形式が不正です."); }},
        {"a missing payload", L"", INCOMPLETE_UPDATER_EXE, [](TGameFolder&) { return [] {}; },
         [](const TGameFolder&) { return Wide("GRA3 リソースが見つかりません."); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!c.Parent.empty() && GetFileAttributesW(c.Parent.c_str()) == INVALID_FILE_ATTRIBUTES) {
            // Only root can mount the small drive (cmake/wine-env); CI runs as root.
            std::printf("skipped \"%s\": no drive %ls\n", c.Name, c.Parent.c_str());
            continue;
        }
        ClearRecord();
        TGameFolder game(L"", c.Parent);
        RecordGameDir(game.Path() + L"\\");
        const auto undo = c.Arrange(game);
        std::unique_ptr<TUpdater> updater =
            c.Exe.empty() ? std::make_unique<TUpdater>() : std::make_unique<TUpdater>(c.Exe);
        HWND main = updater->WaitMainWindow();
        ASSERT_TRUE(main);
        Click(StartButton(main));

        const RECT placed = ScreenRect(main);
        Click(StartButton(main));

        HWND error = updater->WaitMessageBox(L"updater");
        ASSERT_TRUE(error);
        if (c.Exe.empty() && c.Parent.empty() && &c == &cases[0])
            SaveScreenshot(error, "create-error");
        if (c.Exe.empty() && c.Parent.empty() && &c == &cases[1])
            SaveScreenshot(error, "held-by-another-program");
        const TMessageBoxView view = ReadMessageBox(error);
        EXPECT_TRUE(view.Text == c.Message(game)) << ToUtf8(view.Text);
        EXPECT_TRUE(view.HasIcon);
        EXPECT_EQ(view.Buttons, std::vector<std::wstring>{OK});
        EXPECT_FALSE(IsWindowEnabled(main));
        EXPECT_FALSE(IsWindowEnabled(StartButton(main)));
        PressButton(error, OK);
        ASSERT_TRUE(updater->WaitGone(error));

        EXPECT_TRUE(WaitEnabled(ExitButton(main)));
        EXPECT_TRUE(IsWindowEnabled(StartButton(main)));
        EXPECT_TRUE(updater->Running());
        EXPECT_TRUE(ScreenRect(main) == placed) << "the window moved";
        EXPECT_FALSE(updater->WaitWindow(L"#32770", Wide("情報"), 0));
        undo();
        ExpectFiles(game, {false, false, false, false});

        if (!c.Exe.empty()) {
            // The payload stays as it is: nothing to try again.
            PostMessageW(main, WM_CLOSE, 0, 0);
            EXPECT_EQ(updater->WaitExit(), 0u);
            continue;
        }
        CompleteFrom(*updater, main);
        ExpectFiles(game, {true, true, true, true});
    }
}

TEST_F(Updater, AfterTheErrorBoxTheUpdaterIsInFrontAgainBesideAnotherProgram) {
    otherprogram::TOtherProgram other;
    TGameFolder game;
    testfiles::SetReadOnly(game.File(L"mg_data.mbl"), true);
    RecordGameDir(game.Path() + L"\\");
    TUpdater updater;
    HWND main = updater.WaitMainWindow();
    ASSERT_TRUE(main);
    Settle(main);
    ASSERT_TRUE(WaitForeground(main)) << "the updater does not start in front";
    const LRESULT otherActivations = other.Activations();
    Click(StartButton(main));
    HWND error = updater.WaitMessageBox(L"updater");
    ASSERT_TRUE(error);
    EXPECT_EQ(GetWindow(error, GW_OWNER), main);
    ASSERT_TRUE(WaitForeground(error));
    PressButton(error, OK);
    ASSERT_TRUE(updater.WaitGone(error));
    Settle(main);
    WaitForeground(main);
    EXPECT_EQ(other.Activations(), otherActivations) << "the other program was activated";
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(GetForegroundWindow(), main)
        << (GetForegroundWindow() == other.Window() ? "the other program" : "another window")
        << " came to the front";
    testfiles::SetReadOnly(game.File(L"mg_data.mbl"), false);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(updater.WaitExit(), 0u);
}

// Another program that opens files without sharing delete, as scanners, indexers and backup
// tools do: each file that appears in Folder (or only the one named Only), once, for HoldMs,
// one after another, until it is stopped. A file it cannot open yet it tries again later.
class TScanner {
public:
    TScanner(std::wstring Folder, DWORD HoldMs, std::wstring Only = L"")
        : FFolder(std::move(Folder)), FOnly(std::move(Only)), FHoldMs(HoldMs),
          FStop(CreateEventW(nullptr, TRUE, FALSE, nullptr)), FThread([this] { Run(); }) {}
    ~TScanner() {
        SetEvent(FStop);
        FThread.join();
        CloseHandle(FStop);
    }
    TScanner(const TScanner&) = delete;
    TScanner& operator=(const TScanner&) = delete;

    int Opened() const { return FOpened; }
    // Returns once the first hold has begun.
    void WaitFirstHold() const {
        while (FOpened == 0 && WaitForSingleObject(FStop, 1) == WAIT_TIMEOUT) {
        }
    }

private:
    void Run() {
        std::vector<std::wstring> scanned;
        // Between passes a short pause, as a scanner waits for the system to report files.
        do {
            for (const auto& name : testfiles::List(FFolder)) {
                if ((!FOnly.empty() && name != FOnly) ||
                    std::find(scanned.begin(), scanned.end(), name) != scanned.end())
                    continue;
                HANDLE h = CreateFileW((FFolder + L"\\" + name).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
                if (h == INVALID_HANDLE_VALUE)
                    continue;
                ++FOpened;
                scanned.push_back(name);
                const bool stop = WaitForSingleObject(FStop, FHoldMs) == WAIT_OBJECT_0;
                CloseHandle(h);
                if (stop)
                    return;
            }
        } while (WaitForSingleObject(FStop, 5) == WAIT_TIMEOUT);
    }

    std::wstring FFolder;
    std::wstring FOnly;
    DWORD FHoldMs;
    HANDLE FStop;
    std::atomic<int> FOpened{0};
    std::thread FThread;
};

// What such programs do at the moment of the click: a backup tool holds mg_data.mbl for 1.2 s,
// or a scanner opens each file of the folder for 0.4 s, one after another. The update waits
// them out and completes.
TEST_F(Updater, BriefHoldsOfOtherProgramsAreWaitedOut) {
    const struct {
        const char* Name;
        DWORD HoldMs;
        const wchar_t* Only;
    } cases[] = {
        {"mg_data.mbl held for 1.2 s", 1200, L"mg_data.mbl"},
        {"every file for 0.4 s in turn", 400, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearRecord();
        TGameFolder game;
        RecordGameDir(game.Path() + L"\\");
        TUpdater updater;
        HWND main = updater.WaitMainWindow();
        ASSERT_TRUE(main);
        HWND box = nullptr;
        {
            TScanner scanner(game.Path(), c.HoldMs, c.Only);
            scanner.WaitFirstHold();
            Click(StartButton(main));
            box = updater.WaitMessageBox(Wide("情報"));
            EXPECT_GT(scanner.Opened(), 0);
        }
        ASSERT_TRUE(box) << "the update did not complete";
        PressButton(box, OK);
        EXPECT_EQ(updater.WaitExit(), 0u);
        ExpectFiles(game, {true, true, true, true});
    }
}

// Links planted, by whoever may write the game's folder, at names the updater's own files have
// or had (the name of an older version's new file, names of its kind now) and leading to a file
// outside, and a game file that is itself a hard link to that file (which nothing can tell from a
// plain file): the update completes, and the file outside is untouched.
TEST_F(Updater, LinksPlantedBesideTheGameFilesAreNeverFollowed) {
    testfiles::TempFolder outside(L"outside");
    const Bytes victimBytes(4096, 'v');
    TGameFolder game;
    // Each link to a file of its own: Wine follows a symbolic link on open, so two links to one
    // file would hold each other.
    std::vector<std::wstring> symbolic, victims;
    int n = 0;
    const auto victim = [&] {
        victims.push_back(L"victim" + std::to_wstring(victims.size()) + L".bin");
        testfiles::WriteAll(outside.File(victims.back()), victimBytes);
        return outside.File(victims.back());
    };
    for (const wchar_t* file : GameFiles) {
        for (const wchar_t* suffix :
             {L".updating", L".0123456789abcdef.new", L".fedcba9876543210.old"}) {
            const std::wstring link = game.File(std::wstring(file) + suffix);
            if (n++ % 2 == 0) {
                testfiles::PlantSymbolicLink(link, victim());
                symbolic.push_back(link);
            } else {
                testfiles::PlantHardLink(link, victim());
            }
        }
    }
    const std::wstring linkedTarget = game.File(GameFiles[1]);
    ASSERT_TRUE(DeleteFileW(linkedTarget.c_str()));
    testfiles::PlantHardLink(linkedTarget, victim());
    RecordGameDir(game.Path() + L"\\");
    CompleteAnUpdate();
    for (const wchar_t* file : GameFiles)
        EXPECT_TRUE(game.Holds(file, true)) << ToUtf8(file);
    for (const auto& name : victims)
        EXPECT_TRUE(testfiles::ReadAll(outside.File(name)) == victimBytes)
            << "written through a link to " << ToUtf8(name);
    std::sort(victims.begin(), victims.end());
    EXPECT_EQ(testfiles::List(outside.Path()), victims);
    for (const auto& link : symbolic)
        EXPECT_TRUE(testfiles::Exists(link)) << ToUtf8(link) << " is not ours to remove";
}

// The game's program running from its folder, as when the updater is started from the game's
// launcher or the game is left open: the box names it. Closed, a second press in the same window
// completes the update.
TEST_F(Updater, TheRunningGameIsNamedAndASecondPressCompletesOnceItIsClosed) {
    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION stand{};
    std::wstring command = L"\"" + game.File(L"KALDOREN.EXE") + L"\"";
    ASSERT_TRUE(CreateProcessW(game.File(L"KALDOREN.EXE").c_str(), command.data(), nullptr, nullptr,
                               FALSE, 0, nullptr, game.Path().c_str(), &si, &stand));
    const auto standInBox = [&] {
        for (int i = 0; i < 2000; ++i) {
            if (HWND w = FindWindowW(L"#32770", L"KALDOREN"))
                return w;
            Sleep(10);
        }
        return HWND{};
    };
    HWND running = standInBox();
    ASSERT_TRUE(running) << "the game's stand-in shows no window";

    TUpdater updater;
    HWND main = updater.WaitMainWindow();
    ASSERT_TRUE(main);
    Click(StartButton(main));
    HWND error = updater.WaitMessageBox(L"updater");
    ASSERT_TRUE(error);
    SaveScreenshot(error, "held-by-the-game");
    EXPECT_EQ(ReadMessageBox(error).Text,
              Wide("ファイル ") + game.File(L"KALDOREN.EXE") +
                  Wide(" を使用しているプログラムがあるため、アップデートできません。\n\nKALDOREN "
                       "(KALDOREN.EXE)\n\n上記のプログラムを終了してから、もう一度 [アップデート開"
                       "始] ボタンを押してください。"));
    PressButton(error, OK);
    ASSERT_TRUE(updater.WaitGone(error));
    ExpectFiles(game, {false, false, false, false});

    PressButton(running, IDOK);
    EXPECT_EQ(WaitForSingleObject(stand.hProcess, ExitTimeoutMs), WAIT_OBJECT_0);
    CloseHandle(stand.hThread);
    CloseHandle(stand.hProcess);
    ASSERT_TRUE(WaitEnabled(ExitButton(main)));
    CompleteFrom(updater, main);
    ExpectFiles(game, {true, true, true, true});
}

// A game folder this user may not change (a folder without write bits under Wine, as Program
// Files is to a standard user on Windows): an updater that is not elevated asks whether to run
// as administrator. No leaves the window ready; Yes starts the program again with "runas" and
// the folder as its argument (under Wine with the same token: UAC cannot be shown there), and
// this copy ends without its guard stopping the new one.
TEST_F(Updater, AFolderThisUserMayNotChangeOffersToRunAsAdministrator) {
    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    struct TWritableAgain {
        const TGameFolder& Game;
        ~TWritableAgain() { testfiles::SetUnixMode(Game.Path(), "755"); }
    } writableAgain{game};
    testfiles::SetUnixMode(game.Path(), "555");

    TUpdater first(L"", true);
    HWND main = first.WaitMainWindow();
    ASSERT_TRUE(main);
    const std::wstring expected =
        CannotCreate(game.File(L"KALDOREN.EXE")) +
        Wide(".\n\nこのフォルダーを変更するには管理者の権限が必要です。管理者として実行しますか？");
    for (const int answer : {IDNO, IDYES}) {
        ASSERT_TRUE(WaitEnabled(ExitButton(main)));
        Click(StartButton(main));
        HWND ask = first.WaitMessageBox(L"updater");
        ASSERT_TRUE(ask);
        const TMessageBoxView view = ReadMessageBox(ask);
        EXPECT_TRUE(view.Text == expected) << ToUtf8(view.Text);
        EXPECT_TRUE(view.HasIcon);
        EXPECT_TRUE(GetDlgItem(ask, IDYES) && GetDlgItem(ask, IDNO));
        if (answer == IDNO) {
            SaveScreenshot(ask, "run-as-administrator");
            PressButton(ask, IDNO);
            ASSERT_TRUE(first.WaitGone(ask));
            EXPECT_TRUE(first.Running());
        } else {
            PressButton(ask, IDYES);
        }
    }
    EXPECT_EQ(first.WaitExit(), 0u);
    TUpdater second = TUpdater::StartedBy(first);
    ASSERT_TRUE(second.Process()) << "no second copy started";
    EXPECT_EQ(second.Arguments(), std::vector<std::wstring>{game.Path() + L"\\"});
    HWND again = second.WaitMainWindow();
    ASSERT_TRUE(again) << "the second copy did not come up (exit code " << second.WaitExit(0)
                       << ")";
    testfiles::SetUnixMode(game.Path(), "755");
    CompleteFrom(second, again);
    ExpectFiles(game, {true, true, true, true});
}

// A folder on the command line is taken only by an elevated copy (Wine starts every program
// elevated unless told otherwise), only fully qualified with no "." or "..", only a folder that
// is no link, and only one that holds the game's data file. Taken, it is updated in place of the
// record, which stays as it was; refused, the copy goes on as if it had no argument (here:
// nothing recorded).
TEST_F(Updater, AFolderArgumentIsTakenOnlyFromAnElevatedCopyForTheGamesFolder) {
    TGameFolder game;
    testfiles::TempFolder empty(L"empty");
    testfiles::TempFolder links(L"links");
    testfiles::PlantSymbolicLink(links.File(L"game"), game.Path());
    const std::wstring leaf(FileNameOf(game.Path()));
    const struct {
        const char* Name;
        std::wstring Arguments;
        bool Limited;
        bool Taken;
    } cases[] = {
        {"the game's folder", L"\"" + game.Path() + L"\"", false, true},
        {"with its separator", L"\"" + game.Path() + L"\\\\\"", false, true},
        {"from a copy that is not elevated", L"\"" + game.Path() + L"\"", true, false},
        {"through \"..\"", L"\"" + game.Path() + L"\\..\\" + leaf + L"\"", false, false},
        {"through \".\"", L"\"" + game.Path() + L"\\.\"", false, false},
        {"a link to the game's folder", L"\"" + links.File(L"game") + L"\"", false, false},
        {"a folder without the data file", L"\"" + empty.Path() + L"\"", false, false},
        {"a relative path", leaf, false, false},
        {"two arguments", L"\"" + game.Path() + L"\" \"" + game.Path() + L"\"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearRecord();
        TUpdater updater(c.Arguments, c.Limited);
        if (!c.Taken) {
            HWND box = updater.WaitMessageBox(Wide("ご注意"));
            ASSERT_TRUE(box) << "the argument was taken";
            PressButton(box, IDNO);
            EXPECT_EQ(updater.WaitExit(), 0u);
            continue;
        }
        HWND main = updater.WaitMainWindow();
        ASSERT_TRUE(main) << "the argument was refused";
        if (&c == &cases[0]) {
            CompleteFrom(updater, main);
            ExpectFiles(game, {true, true, true, true});
            EXPECT_EQ(RecordedGameDir(), L"(none)");
        } else {
            Click(ExitButton(main));
            EXPECT_EQ(updater.WaitExit(), 0u);
        }
    }
}

// The guard stops no copy that an elevated update was started for, whoever holds it; a copy
// whose argument is refused is stopped as any other.
TEST_F(Updater, TheSingleInstanceGuardStopsNoCopyStartedForACheckedFolder) {
    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    TUpdater first;
    HWND main = first.WaitMainWindow();
    ASSERT_TRUE(main);
    {
        TUpdater refused(L"\"" + game.Path() + L"\\..\"", false);
        EXPECT_EQ(refused.WaitExit(), 1u);
    }
    TUpdater second(L"\"" + game.Path() + L"\"", false);
    HWND other = second.WaitMainWindow();
    ASSERT_TRUE(other) << "stopped by the guard (exit code " << second.WaitExit(0) << ")";
    Click(ExitButton(other));
    EXPECT_EQ(second.WaitExit(), 0u);
    Click(ExitButton(main));
    EXPECT_EQ(first.WaitExit(), 0u);
    ExpectFiles(game, {false, false, false, false});
}

// A second run after a complete one finds nothing to do: it writes nothing (every file keeps its
// time) and reports completion.
TEST_F(Updater, ARunAfterACompleteOneWritesNothing) {
    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    CompleteAnUpdate();
    ExpectFiles(game, {true, true, true, true});
    std::vector<ULONGLONG> times;
    for (const wchar_t* name : GameFiles)
        times.push_back(LastWrite(game.File(name)));
    Sleep(50); // any write now would show in the times
    CompleteAnUpdate();
    ExpectFiles(game, {true, true, true, true});
    for (std::size_t i = 0; i < GameFiles.size(); ++i)
        EXPECT_EQ(LastWrite(game.File(GameFiles[i])), times[i]) << ToUtf8(GameFiles[i]);
}

// Esc is 終了 while 終了 can be pressed; a screen reader reads the banner's six lines as its
// text.
TEST_F(Updater, EscEndsTheProgramAndTheBannerCarriesItsLines) {
    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    TUpdater updater;
    HWND main = updater.WaitMainWindow();
    ASSERT_TRUE(main);
    EXPECT_EQ(WindowText(FindChild(main, L"TImage")),
              Wide("『ソラヴィエ』を\r\nお買い求めいただき、まことにありがとうございます。\r\nこの"
                   "たびは、製品の不具合により、お客様各位に多大なご迷惑を\r\nおかけしましたこと、"
                   "深くお詫び申し上げます。\r\n本プログラムは製品の不具合を修正するものです。\r\n"
                   "[アップデート開始] ボタンで自動的にアップデートを開始します。"));
    PostMessageW(StartButton(main), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(updater.WaitExit(), 0u);
    ExpectFiles(game, {false, false, false, false});
}

// Run once per code page (the test run repeats this suite under 1252 and 949): the Japanese
// texts are the same, and any folder is updated, whatever the system's ANSI code page is.
class CodePage : public Updater {};

TEST_F(CodePage, FullUpdateInFoldersOfAnyName) {
    const char* expected = std::getenv("WINE_EXPECTED_ACP");
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected ? expected : "932")));

    // "ソ" and "表" are 83 5C and 95 5C in Shift-JIS: the name ends in a byte that looks like
    // "\". The others have no Shift-JIS form at all; the last is outside the Basic Multilingual
    // Plane.
    const std::wstring folders[] = {L"ソフト表", L"Spiele\\Größe", L"게임\\패치", L"Games\\José ♥",
                                    L"Games\\\U0001F3AE"};
    for (const auto& folder : folders) {
        SCOPED_TRACE(ToUtf8(folder));
        ClearRecord();
        TGameFolder game(folder);
        RecordGameDir(game.Path() + L"\\");
        TUpdater updater;
        HWND main = updater.WaitMainWindow();
        ASSERT_TRUE(main) << "no window captioned アップデーター";
        ASSERT_TRUE(StartButton(main));
        ASSERT_TRUE(ExitButton(main));
        if (&folder == &folders[0]) {
            const RECT image = ScreenRect(FindChild(main, L"TImage"));
            ASSERT_TRUE(WaitPixel(image.left + 505, image.top, 0x0000FF));
            SaveScreenshot(main, "main-window-japanese-folder");
            ExpectTheBannersLines(main);
        }
        Click(StartButton(main));

        HWND box = updater.WaitMessageBox(Wide("情報"));
        ASSERT_TRUE(box);
        if (&folder == &folders[0])
            SaveScreenshot(box, "completion-japanese-folder");
        EXPECT_EQ(ReadMessageBox(box).Text, Wide("アップデート完了しました"));
        ExpectFiles(game, {true, true, true, true});
        PressButton(box, IDOK);
        EXPECT_EQ(updater.WaitExit(), 0u);
    }
}

// A file that cannot be replaced in such a folder is named exactly in the error box.
TEST_F(CodePage, TheErrorBoxNamesAFileOfAnyFolderExactly) {
    TGameFolder game(L"게임\\José ♥\\\U0001F3AE");
    testfiles::SetReadOnly(game.File(L"mg_data2.mbl"), true);
    RecordGameDir(game.Path() + L"\\");
    TUpdater updater;
    HWND main = updater.WaitMainWindow();
    ASSERT_TRUE(main);
    Click(StartButton(main));
    HWND error = updater.WaitMessageBox(L"updater");
    ASSERT_TRUE(error);
    const std::wstring expected = CannotCreate(game.File(L"mg_data2.mbl")) + L".";
    EXPECT_TRUE(ReadMessageBox(error).Text == expected) << ToUtf8(ReadMessageBox(error).Text);
    PressButton(error, IDOK);
    testfiles::SetReadOnly(game.File(L"mg_data2.mbl"), false);
    ExpectFiles(game, {false, false, false, false});
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(updater.WaitExit(), 0u);
}

} // namespace
