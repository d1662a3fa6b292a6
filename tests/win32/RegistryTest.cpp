// The Win32 registry backend against Wine's registry: data as stored, exact buffers, and the
// calls' own failures.
#include <gtest/gtest.h>

#include <windows.h>

#include "classlib/registry/win32/Win32RegistryBackend.h"
#include "tests/win32/RegistryTestSupport.h"

#include <array>
#include <cstring>
#include <string>

namespace {

using namespace regtest;

// The backend on the section, which each case makes first.
class Win32Backend : public TRecordFixture {
protected:
    // The section is created before it is opened, because opening a missing key fails with
    // FileNotFound rather than creating it, as the last case checks.
    void SetUp() override {
        TRecordFixture::SetUp();
        PutKey(SectionPath);
        ASSERT_EQ(Backend.OpenKey(Reg::CurrentUser, L"Software\\Pendravik\\KALDOREN",
                                  Reg::AllAccess, Section),
                  Reg::Success);
    }
    // The handle is closed before the base fixture's teardown runs, and a failed close counts
    // against the case.
    void TearDown() override {
        EXPECT_EQ(Backend.CloseKey(Section), Reg::Success);
        TRecordFixture::TearDown();
    }

    TWin32RegistryBackend Backend;
    TRegKeyHandle Section = TRegKeyHandle::None;
};

// Every buffer is filled with this byte first, so any byte the backend writes past the data no
// longer reads as '#'.
constexpr char Poison = '#';

// The data comes back as the registry holds it, UTF-16 and counted in bytes, whatever the
// system's ANSI code page; also run under code pages 1252 and 949.
TEST_F(Win32Backend, CodePageIndependentSizesAndDataAsStored) {
    // Korean, Japanese and a character outside the BMP together, so that no single ANSI code page
    // can hold the whole text.
    const std::wstring text = L"C:\\게임\\ソフト表示\\\U0001F3AE";
    PutUnits(REG_SZ, text + L'\0');
    const std::vector<BYTE> expected = UnitsWithNul(text);

    // Preset to a value no real answer has, so an output the call leaves unset fails the checks.
    std::uint32_t type = 0xdeadbeef;
    std::size_t size = 0xdeadbeef;
    ASSERT_EQ(Backend.QueryValueInfo(Section, L"GameDir", type, size), Reg::Success);
    EXPECT_EQ(type, Reg::TypeSz);
    EXPECT_EQ(size, expected.size());

    std::array<char, 64> buffer;
    buffer.fill(Poison);
    // Reset so that QueryValue must report the size itself rather than keep it from the info call.
    size = 0xdeadbeef;
    ASSERT_EQ(Backend.QueryValue(Section, L"GameDir", type, buffer, size), Reg::Success);
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(std::memcmp(expected.data(), buffer.data(), expected.size()), 0);
    // buffer[size] is the first byte after the data, so it must still be the fill byte.
    EXPECT_EQ(buffer[size], Poison);
}

TEST_F(Win32Backend, ABufferOneByteShortIsLeftAlone) {
    PutUnits(REG_SZ, std::wstring(L"C:\\表\\\0", 6));
    std::array<char, 16> buffer;
    buffer.fill(Poison);
    std::uint32_t type = 0;
    std::size_t size = 0;
    // The data is 12 bytes; offer 11.
    EXPECT_EQ(Backend.QueryValue(Section, L"GameDir", type, std::span(buffer).first(11), size),
              Reg::MoreData);
    // Even with MoreData the needed size comes back: 6 UTF-16 units of 2 bytes each give 12.
    EXPECT_EQ(size, 12u);
    // Not even the 11 bytes offered are written to.
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(buffer.size(), Poison));
}

TEST_F(Win32Backend, OtherTypesPassByteForByte) {
    // NULs and high bytes, which a string conversion could alter or cut short.
    const unsigned char raw[] = {0x00, 0xFF, 0x5C, 0x81, 0x00};
    PutStored(REG_BINARY, raw, sizeof raw);
    std::array<char, 8> buffer;
    buffer.fill(Poison);
    std::uint32_t type = 0;
    std::size_t size = 0;
    ASSERT_EQ(Backend.QueryValue(Section, L"GameDir", type, buffer, size), Reg::Success);
    EXPECT_EQ(type, Reg::TypeBinary);
    ASSERT_EQ(size, sizeof raw);
    EXPECT_EQ(std::string(buffer.data(), size),
              std::string(reinterpret_cast<const char*>(raw), sizeof raw));
    EXPECT_EQ(buffer[size], Poison);
}

TEST_F(Win32Backend, SetValueStoresTheBytesItIsGiven) {
    const std::wstring text = L"D:\\游戏\\";
    const std::vector<BYTE> units = UnitsWithNul(text);
    const std::string data(units.begin(), units.end());
    // UTF-16 bytes carried in a std::string; they must be stored exactly as given.
    ASSERT_EQ(Backend.SetValue(Section, L"GameDir", Reg::TypeSz, data), Reg::Success);
    TStored stored;
    ASSERT_TRUE(GetStored(stored));
    EXPECT_EQ(stored.Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored.Data, units);
}

TEST_F(Win32Backend, FailuresAreTheCallsOwn) {
    std::uint32_t type = 0;
    std::size_t size = 0;
    std::array<char, 4> buffer{};
    TRegKeyHandle key = TRegKeyHandle::None;
    EXPECT_EQ(Backend.QueryValueInfo(Section, L"Missing", type, size), Reg::FileNotFound);
    EXPECT_EQ(Backend.QueryValue(Section, L"Missing", type, buffer, size), Reg::FileNotFound);
    EXPECT_EQ(Backend.OpenKey(Section, L"Missing", Reg::AllAccess, key), Reg::FileNotFound);
    EXPECT_FALSE(KeyExists(L"Software\\Pendravik\\KALDOREN\\Missing"));
    // Counts gives (subkeys, values): the failed calls left the section with neither.
    EXPECT_EQ(Counts(SectionPath), std::make_pair(0L, 0L));
}

} // namespace
