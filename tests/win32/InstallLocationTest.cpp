// The install location record against Wine's registry: what a read makes of each stored form
// of the value, what a write stores, and any folder kept exactly on any code page.
#include <gtest/gtest.h>

#include <windows.h>

#include "classlib/core/Exceptions.h"
#include "classlib/text/ShiftJis.h"
#include "classlib/text/Unicode.h"
#include "install/InstallLocation.h"
#include "tests/common/RecordCases.h"
#include "tests/win32/RegistryTestSupport.h"

#include <cstring>
#include <string>

namespace {

using namespace regtest;

using InstallLocationOnWine = TRecordFixture;

// The read's result, or the registry error's message prefixed with "error: ".
std::wstring ReadOutcome() {
    try {
        return ReadInstallLocation();
    } catch (const ERegistryException& e) {
        return L"error: " + e.Message();
    }
}

TEST_F(InstallLocationOnWine, ReadOnAnEmptyProfileLeavesOnlyTheEmptyKey) {
    EXPECT_EQ(ReadOutcome(), L"");
    EXPECT_EQ(Counts(KeyPath), std::make_pair(0L, 0L)) << "the key, with no section or value";
}

TEST_F(InstallLocationOnWine, ReadNeverCreatesTheSection) {
    PutKey(KeyPath);
    EXPECT_EQ(ReadOutcome(), L"");
    EXPECT_FALSE(KeyExists(SectionPath));
}

// Each form the value can be stored in, as the in-memory store answers it too; also run under
// code pages 1252 and 949: the record does not depend on the system's ANSI code page.
TEST_F(InstallLocationOnWine, CodePageIndependentReadOfEachStoredForm) {
    for (const auto& c : recordcases::StoredForms()) {
        SCOPED_TRACE(c.Name);
        DeleteRecordKey();
        PutBytes(c.Type, c.Data);
        const std::wstring expected = c.Error.empty() ? c.Text : L"error: " + c.Error;
        EXPECT_EQ(ReadOutcome(), expected);
        TStored after;
        ASSERT_TRUE(GetStored(after));
        EXPECT_EQ(std::string(after.Data.begin(), after.Data.end()), c.Data)
            << "a read changes nothing";
    }
}

TEST_F(InstallLocationOnWine, WriteOnAnEmptyProfileMakesKeySectionAndString) {
    WriteInstallLocation(L"C:\\ゲーム\\ソフト表示\\");
    EXPECT_EQ(Counts(KeyPath), std::make_pair(1L, 0L));
    EXPECT_EQ(Counts(SectionPath), std::make_pair(0L, 1L));
    TStored stored;
    ASSERT_TRUE(GetStored(stored));
    EXPECT_EQ(stored.Type, static_cast<DWORD>(REG_SZ));
    // What RegSetValueExA of the Shift-JIS text and its NUL stores on a Japanese system.
    EXPECT_EQ(stored.Data, UnitsWithNul(L"C:\\ゲーム\\ソフト表示\\"));
}

TEST_F(InstallLocationOnWine, WriteReplacesAValueOfAnotherType) {
    const DWORD number = 7;
    PutStored(REG_DWORD, &number, sizeof number);
    WriteInstallLocation(L"D:\\G\\");
    TStored stored;
    ASSERT_TRUE(GetStored(stored));
    EXPECT_EQ(stored.Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored.Data, UnitsWithNul(L"D:\\G\\"));
}

TEST_F(InstallLocationOnWine, HalfASurrogatePairIsRefusedAndTheRecordKept) {
    PutUnits(REG_SZ, std::wstring(L"C:\\Old\\\0", 8));
    try {
        WriteInstallLocation(std::wstring(L"C:\\G") + wchar_t(0xD83C) + L"\\");
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), L"'GameDir' の設定に失敗しました");
    }
    EXPECT_EQ(ReadOutcome(), L"C:\\Old\\");
}

// Also run under code pages 1252 and 949: any folder, whatever the system's ANSI code page.
TEST_F(InstallLocationOnWine, CodePageIndependentRoundTripOfAnyFolder) {
    const std::wstring cases[] = {
        // "ソ" and "表" end in 0x5C in Shift-JIS.
        L"C:\\ゲーム\\ソフト表示\\",
        L"D:\\表\\",
        L"C:\\Program Files\\ペンドラヴィク\\カルドレン\\",
        L"C:\\ｹﾞｰﾑ\\①\\",
        L"C:\\Spiele\\Größe\\",
        L"C:\\게임\\패치\\",
        L"D:\\游戏\\",
        L"C:\\Games\\José ♥\\",
        L"C:\\Games\\\U0001F3AE\\",
        L"C:\\100%\\",
        L"",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(ToUtf8(text));
        DeleteRecordKey();
        WriteInstallLocation(text);
        TStored stored;
        ASSERT_TRUE(GetStored(stored));
        EXPECT_EQ(stored.Data, UnitsWithNul(text));
        EXPECT_EQ(ReadOutcome(), text);
    }
}

// Seen through the A interface of a Japanese system, as the game's own installer and older
// tools see the record: the text's bytes and one NUL, nothing more.
TEST_F(InstallLocationOnWine, TheAnsiViewIsTheTextAndOneNul) {
    if (GetACP() != 932)
        GTEST_SKIP() << "the A functions speak Shift-JIS only under code page 932";
    const std::string text = "C:\\ゲーム\\ソフト表示\\";
    WriteInstallLocation(WidenShiftJis(text));

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Pendravik\\KALDOREN", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0xdeadbeef;
    DWORD size = 0xdeadbeef;
    EXPECT_EQ(RegQueryValueExA(key, "GameDir", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, text.size() + 1);

    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    size = sizeof buffer;
    EXPECT_EQ(
        RegQueryValueExA(key, "GameDir", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
        ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(size, text.size() + 1);
    EXPECT_EQ(std::string(buffer, size), std::string(text.c_str(), text.size() + 1));
    EXPECT_EQ(buffer[size], '#');
}

} // namespace
