/*
 * Checks the Win32 behaviour the stream classes depend on: first that the run has the ANSI code
 * page it asked for and that the read-only attribute really refuses writes, then how TFileStream
 * creates, shares and reads a file and how TResourceStream exposes a module resource. File cases
 * work in a fresh TempFolder and compare whole file contents through the testfiles helpers.
 * Failure cases catch the specific exception class and compare its full Japanese message, so both
 * the class and the text are pinned.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "classlib/core/Exceptions.h"
#include "classlib/streams/win32/FileStream.h"
#include "classlib/streams/win32/ResourceStream.h"
#include "classlib/text/win32/Utf16.h"
#include "tests/support/TestFiles.h"

namespace {

using testfiles::Bytes;
using testfiles::TempFolder;

TEST(Environment, CodePageIsTheOneTheRunAskedFor) {
    // The wrapper states what its locale should give; a silent 1252 would hide every
    // Shift-JIS mistake in the A functions of the system.
    const char* expected = std::getenv("WINE_EXPECTED_ACP");
    // ASSERT stops the case when the variable is unset, before atoi could be handed a null
    // pointer.
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

TEST(Environment, ReadOnlyFileRefusesWritesAndDeletion) {
    // Wine's read-only attribute is a mode without write bits, which root ignores: run with
    // root's full powers, Wine lets every write through and the read-only cases prove nothing.
    TempFolder dir;
    const auto path = dir.File(L"ro.bin");
    testfiles::WriteAll(path, Bytes{1, 2, 3});
    testfiles::SetReadOnly(path, true);
    const std::wstring& name = path;
    struct Case {
        const char* What;
        DWORD Access;
        DWORD Disposition;
    };
    // Each case is a way of opening that would let the file be written or emptied; all four must
    // be refused.
    const Case cases[] = {
        {"open for writing", GENERIC_WRITE, OPEN_EXISTING},
        {"open for appending", FILE_APPEND_DATA, OPEN_EXISTING},
        {"truncate", GENERIC_WRITE, TRUNCATE_EXISTING},
        {"create over it", GENERIC_WRITE, CREATE_ALWAYS},
    };
    for (const Case& c : cases) {
        // A marker value, so an ERROR_ACCESS_DENIED left over from an earlier call cannot satisfy
        // the check below.
        SetLastError(0xdeadbeef);
        HANDLE h = CreateFileW(name.c_str(), c.Access, 0, nullptr, c.Disposition, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.What;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.What;
        // A handle wrongly granted is closed so it cannot stay open for the rest of the case.
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFileW(name.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // With the attribute cleared, the contents must still be the original three bytes, proving
    // that no refused open truncated them.
    testfiles::SetReadOnly(path, false);
    EXPECT_EQ(testfiles::ReadAll(path), (Bytes{1, 2, 3}));
}

TEST(TFileStream, CreateTruncatesAnExistingFileAndHoldsItExclusively) {
    TempFolder dir;
    const auto path = dir.File(L"a.bin");
    testfiles::WriteAll(path, Bytes(100, 0xAA));
    {
        TFileStream stream(path, fmCreate);
        stream.WriteBuffer("xyz", 3);
        // No sharing: nobody else may open it while we write.
        HANDLE other = CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        // The open asks to share everything, so its failure can come only from the share mode the
        // stream opened with.
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
    }
    // Read after the stream has left scope: three bytes where there were 100, so fmCreate
    // truncated rather than overwrote.
    EXPECT_EQ(testfiles::ReadAll(path), (Bytes{'x', 'y', 'z'}));
}

TEST(TFileStream, CreateFailureNamesTheFile) {
    TempFolder dir;
    // The folder missing does not exist, so the create must fail.
    const auto path = dir.File(L"missing\\a.bin");
    try {
        TFileStream stream(path, fmCreate);
        FAIL() << "created";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), L"ファイル " + path + L" を作成できません");
    }
    // A failed create must not make the missing folder either.
    EXPECT_FALSE(testfiles::Exists(dir.File(L"missing")));
}

TEST(TFileStream, ReadBufferWantsExactCounts) {
    TempFolder dir;
    const auto path = dir.File(L"r.bin");
    testfiles::WriteAll(path, Bytes{1, 2, 3});
    TFileStream stream(path, fmOpenRead);
    // The 0xEE fill shows which bytes a read actually wrote.
    std::uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    stream.ReadBuffer(buf, 2);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 2);
    EXPECT_EQ(buf[2], 0xEE);
    // Only one byte is left, so asking for two throws instead of returning a short count.
    EXPECT_THROW(stream.ReadBuffer(buf, 2), EReadError);
    stream.ReadBuffer(buf, 0); // nothing asked, nothing read, no error
}

TEST(TResourceStream, IsAViewOfTheModuleImage) {
    TResourceStream stream(HInstance(), "HELLO", RT_RCDATA);
    ASSERT_EQ(stream.Size(), std::strlen("hello, resource"));
    EXPECT_EQ(std::memcmp(stream.Memory(), "hello, resource", stream.Size()), 0);
    // No copy: the bytes lie inside the loaded image.
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(stream.Memory(), &info, sizeof info), 0u);
    // The allocation that holds the bytes begins at the module handle, which places them inside
    // the loaded image.
    EXPECT_EQ(info.AllocationBase, static_cast<void*>(HInstance()));

    char buf[5] = {};
    stream.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(stream.Position(), 5u);
    // From position 5, any count larger than what remains must throw.
    EXPECT_THROW(stream.ReadBuffer(buf, 5 + stream.Size()), EReadError);
    EXPECT_EQ(stream.Write("x", 1), 0u) << "a resource is read-only";
}

TEST(TResourceStream, MissingResourceNamesIt) {
    try {
        TResourceStream stream(HInstance(), "NOPE", RT_RCDATA);
        FAIL();
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message(), L"NOPE リソースが見つかりません");
    }
}

} // namespace
