// Paths as wide text: joining a folder and a name, and taking a path apart.
#include <gtest/gtest.h>

#include "classlib/system/Paths.h"
#include "classlib/text/Unicode.h"

namespace {

struct JoinCase {
    const wchar_t* Folder;
    const wchar_t* Expected;
};

// "ソ" and "表" end in a 0x5C byte in Shift-JIS, and Hangul, "é" and emoji have no Shift-JIS
// form at all: in wide text none of them is, or hides, a separator.
const JoinCase JoinCases[] = {
    {L"C:\\Game\\", L"C:\\Game\\KALDOREN.EXE"},
    {L"C:\\Game", L"C:\\Game\\KALDOREN.EXE"},
    {L"C:\\Game/", L"C:\\Game/KALDOREN.EXE"},
    {L"", L"KALDOREN.EXE"},
    {L"C:\\ゲーム\\ソ", L"C:\\ゲーム\\ソ\\KALDOREN.EXE"},
    {L"C:\\ソフト表", L"C:\\ソフト表\\KALDOREN.EXE"},
    {L"C:\\ゲーム\\ソフト表示\\", L"C:\\ゲーム\\ソフト表示\\KALDOREN.EXE"},
    {L"C:\\게임\\패치", L"C:\\게임\\패치\\KALDOREN.EXE"},
    {L"C:\\Spiele\\Größe\\", L"C:\\Spiele\\Größe\\KALDOREN.EXE"},
    {L"C:\\Games\\\U0001F3AE", L"C:\\Games\\\U0001F3AE\\KALDOREN.EXE"},
    {L"\\", L"\\KALDOREN.EXE"},
    {L" ", L" \\KALDOREN.EXE"},
};

TEST(JoinPath, InsertsSeparatorOnlyWhereTheFolderLacksOne) {
    for (const auto& c : JoinCases)
        EXPECT_EQ(JoinPath(c.Folder, L"KALDOREN.EXE"), c.Expected) << ToUtf8(c.Folder);
}

// (Text outside code page 932 stays out of the checks' own arguments: GoogleTest quotes those
// in narrow literals, which this build compiles to Shift-JIS.)
TEST(Paths, FolderAndFileName) {
    const std::wstring hangul = L"C:\\게임\\패치\\mg_data.mbl";
    const std::wstring folder = L"C:\\게임\\패치";
    EXPECT_EQ(FolderOf(hangul), folder);
    EXPECT_EQ(FileNameOf(hangul), L"mg_data.mbl");
    EXPECT_EQ(FolderOf(L"C:/ソ/表"), L"C:/ソ");
    EXPECT_EQ(FileNameOf(L"mg_data.mbl"), L"mg_data.mbl");
    EXPECT_EQ(FolderOf(L"mg_data.mbl"), L"");
}

// A folder handed over on a command line is taken only when it can mean one folder alone.
TEST(Paths, AFullyQualifiedFolderHasOneSpellingOnly) {
    const struct {
        const wchar_t* Path;
        bool Accepted;
    } cases[] = {
        {L"C:\\Games\\KALDOREN", true},
        {L"C:\\Games\\KALDOREN\\", true},
        {L"d:\\게임\\패치", true},
        {L"C:\\", true},
        {L"\\\\server\\share\\Games", true},
        {L"\\\\server\\share", true},
        {L"\\\\server", false},
        {L"\\\\", false},
        {L"C:\\Games\\..\\Windows", false},
        {L"C:\\Games\\.\\KALDOREN", false},
        {L"C:\\Games\\..", false},
        {L"C:\\Games\\\\KALDOREN", false},
        {L"C:\\Games/KALDOREN", false},
        {L"C:Games", false},
        {L"Games\\KALDOREN", false},
        {L"\\Games", false},
        {L"\\\\?\\C:\\Games", false},
        {L"\\\\.\\C:\\Games", false},
        {L"C:\\Games\\KALDOREN.", false},
        {L"C:\\Games\\KALDOREN ", false},
        {L"C:\\Games\\KAL:stream", false},
        {L"C:\\Games\\KAL*", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsFullyQualifiedFolder(c.Path), c.Accepted) << ToUtf8(c.Path);
}

} // namespace
