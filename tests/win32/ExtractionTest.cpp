// The update on real files under Wine, in process: each payload decoded exactly, the whole set
// replaced as one step or not at all, files that other programs hold, and links planted where
// the update writes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "classlib/core/Exceptions.h"
#include "classlib/system/Paths.h"
#include "classlib/system/win32/Module.h"
#include "classlib/system/win32/Win32FileSystemBackend.h"
#include "classlib/text/Unicode.h"
#include "payload/DigestTable.h"
#include "payload/UpdateSet.h"
#include "testkit/DrawnNames.h"
#include "tests/support/ForwardingBackend.h"
#include "tests/support/TestFiles.h"
#include "tests/win32/Form1Access.h"
#include "update/Update.h"

namespace {

using testfiles::Bytes;
using testfiles::TempFolder;

Bytes StandIn(const std::wstring& Name) {
    return testfiles::ReadAll(testfiles::HostPath(STANDIN_DIR) + L"\\" + Name);
}

// An install folder holding an old version of every game file.
struct OldInstall {
    explicit OldInstall(const std::wstring& Name = L"game") : Dir(Name) {
        for (const auto& entry : UpdateSet)
            testfiles::WriteAll(Dir.File(entry.FileName), Old(entry.FileName));
    }
    static Bytes Old(const std::wstring& Name) { return Bytes(5000 + Name.size(), 'o'); }
    static std::vector<std::wstring> Names() {
        std::vector<std::wstring> names;
        for (const auto& entry : UpdateSet)
            names.emplace_back(entry.FileName);
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every game file old, and nothing else in the folder.
    void ExpectOld() const {
        for (const auto& entry : UpdateSet)
            EXPECT_TRUE(testfiles::ReadAll(Dir.File(entry.FileName)) == Old(entry.FileName))
                << ToUtf8(entry.FileName) << " changed";
        EXPECT_EQ(testfiles::List(Dir.Path()), Names()) << "a file was left in the folder";
    }
    void ExpectNew() const {
        for (const auto& entry : UpdateSet)
            EXPECT_TRUE(testfiles::ReadAll(Dir.File(entry.FileName)) == StandIn(entry.FileName))
                << ToUtf8(entry.FileName) << " is not the new file";
    }
    TempFolder Dir;
};

// The update of Install through ApplyUpdate itself, with these resources in UpdateSet's places
// and the test program's digest table: for payloads the program does not carry.
void ApplyWith(TFileSystemBackend& Fs, const OldInstall& Install,
               const std::vector<std::string>& Resources) {
    std::span<const std::uint8_t> digests;
    FindResourceBytes(HInstance(), "DIGESTS", RT_RCDATA, digests);
    std::vector<TUpdateItem> items;
    for (std::size_t i = 0; i < UpdateSet.size(); ++i)
        items.push_back(
            {Install.Dir.File(UpdateSet[i].FileName), Digest::Find(digests, Resources[i])});
    ApplyUpdate(Fs, items, [&](std::size_t Index, TStream& NewFile) {
        ExtractPayload(Resources[Index], NewFile);
    });
}

TEST(ExtractPayload, DecodesEveryPayloadExactly) {
    const std::size_t sizes[] = {1378304, 3124554, 54870, 29045};
    for (std::size_t i = 0; i < UpdateSet.size(); ++i) {
        TMemoryStream decoded;
        EXPECT_TRUE(ExtractPayload(UpdateSet[i].ResourceName, decoded));
        EXPECT_EQ(decoded.Size(), sizes[i]) << UpdateSet[i].ResourceName;
        EXPECT_TRUE(decoded.Data() == StandIn(UpdateSet[i].FileName)) << UpdateSet[i].ResourceName;
    }
}

TEST(ExtractPayload, FailuresRaiseTheirMessages) {
    const struct {
        const char* Resource;
        const wchar_t* Message;
    } cases[] = {
        {"NOPE", L"NOPE リソースが見つかりません"},
        // A payload cut short after its header.
        {"TRUNC", L"ストリームからの読み込みエラー"},
    };
    for (const auto& c : cases) {
        TMemoryStream decoded;
        try {
            ExtractPayload(c.Resource, decoded);
            ADD_FAILURE() << "extracted " << c.Resource;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

// With and without the trailing separator, in folders whose names end in a character with a
// 0x5C trail byte in Shift-JIS or have none in code page 932 at all: the files land inside the
// folder, and nothing else stays there.
TEST(ApplyUpdateSet, CodePageIndependentWritesInsideTheFolderHoweverItIsNamed) {
    for (const std::wstring& name :
         {std::wstring(L"plain"), std::wstring(L"ソフト表"), std::wstring(L"ゲーム表示"),
          std::wstring(L"게임 패치"), std::wstring(L"Größe"), std::wstring(L"José ♥"),
          std::wstring(L"\U0001F3AE")}) {
        for (const bool trailing : {true, false}) {
            SCOPED_TRACE(ToUtf8(name) + (trailing ? " with" : " without") + " separator");
            OldInstall game(name);
            ApplyUpdateSet(game.Dir.Path() + (trailing ? L"\\" : L""));
            game.ExpectNew();
            EXPECT_EQ(testfiles::List(game.Dir.Path()), OldInstall::Names());
        }
    }
}

struct TObstacleCase {
    const char* Name;
    const wchar_t* File; // the file the error names
    // Puts the obstacle in place; returns what undoes it once the update has failed.
    std::function<std::function<void()>(OldInstall&, const std::wstring& Path)> Arrange;
};

// A file the update may not replace, whichever it is: the error names it, every game file stays
// old, and nothing of ours is left in the folder.
TEST(ApplyUpdateSet, AFileThatCannotBeReplacedLeavesEveryFileOld) {
    TempFolder outside(L"outside");
    const std::wstring victim = outside.File(L"victim.bin");
    const TObstacleCase cases[] = {
        {"read-only", L"mg_data.mbl",
         [](OldInstall&, const std::wstring& Path) {
             testfiles::SetReadOnly(Path, true);
             return [Path] { testfiles::SetReadOnly(Path, false); };
         }},
        // As the running game holds its program, past every wait.
        {"held without sharing", L"KALDOREN.EXE",
         [](OldInstall&, const std::wstring& Path) {
             HANDLE held =
                 CreateFileW(Path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             EXPECT_NE(held, INVALID_HANDLE_VALUE);
             return std::function<void()>([held] { CloseHandle(held); });
         }},
        {"a folder", L"mg_data2.mbl",
         [](OldInstall&, const std::wstring& Path) {
             testfiles::RemoveTree(Path);
             EXPECT_TRUE(CreateDirectoryW(Path.c_str(), nullptr));
             return [Path] {
                 testfiles::RemoveTree(Path);
                 testfiles::WriteAll(Path, OldInstall::Old(std::wstring(FileNameOf(Path))));
             };
         }},
        // Moving it aside would move the file it leads to, wherever that lies.
        {"a link to a file outside", L"mg_gra3.mbl",
         [&](OldInstall&, const std::wstring& Path) {
             testfiles::WriteAll(victim, Bytes(100, 'v'));
             testfiles::RemoveTree(Path);
             testfiles::PlantSymbolicLink(Path, victim);
             return [Path, victim] {
                 EXPECT_TRUE(testfiles::ReadAll(victim) == Bytes(100, 'v'));
                 testfiles::RemoveTree(Path);
                 testfiles::WriteAll(Path, OldInstall::Old(std::wstring(FileNameOf(Path))));
             };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        OldInstall game;
        const std::wstring path = game.Dir.File(c.File);
        const auto undo = c.Arrange(game, path);
        try {
            ApplyUpdateSet(game.Dir.Path());
            ADD_FAILURE() << "replaced";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), L"ファイル " + path + L" を作成できません");
        }
        undo();
        game.ExpectOld();
    }
}

TEST(ApplyUpdateSet, AMissingFolderCreatesNothing) {
    TempFolder dir;
    const std::wstring folder = dir.File(L"absent");
    try {
        ApplyUpdateSet(folder);
        ADD_FAILURE() << "updated";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), L"ファイル " + folder + L"\\KALDOREN.EXE を作成できません");
    }
    EXPECT_TRUE(testfiles::List(dir.Path()).empty());
}

// A payload that decodes but not to the bytes its digest names, one with no digest, one cut
// short and one missing: refused before anything replaces a file.
TEST(ApplyUpdate, APayloadThatFailsLeavesEveryFileOld) {
    const struct {
        const char* Resource;
        const wchar_t* Message;
    } cases[] = {
        {"ALTERED", L"圧縮データの形式が不正です"},
        {"NODIGEST", L"圧縮データの形式が不正です"},
        {"TRUNC", L"ストリームからの読み込みエラー"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Resource);
        OldInstall game;
        try {
            ApplyWith(Win32FileSystemBackend(), game, {"EXE", "DAT", c.Resource, "GRA3"});
            ADD_FAILURE() << "updated";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        game.ExpectOld();
    }
}

// Another program (a backup tool, an indexer) holds a file without sharing delete for longer
// than the update needs to reach it: the update waits, then completes.
TEST(ApplyUpdateSet, WaitsOutAFileHeldForAMoment) {
    OldInstall game;
    HANDLE held =
        CreateFileW(game.Dir.File(L"mg_data.mbl").c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        Sleep(1200); // the length of the hold is the point: no event marks its end
        CloseHandle(held);
    });
    const ULONGLONG start = GetTickCount64();
    ApplyUpdateSet(game.Dir.Path());
    const ULONGLONG took = GetTickCount64() - start;
    release.join();
    game.ExpectNew();
    EXPECT_EQ(testfiles::List(game.Dir.Path()), OldInstall::Names());
    EXPECT_GE(took, 1000u) << "the update did not wait for the hold";
}

// The Win32 backend, drawing the names a test can predict: 1, 2, 3 and so on.
class TPredictableNames final : public TForwardingBackend {
public:
    void Random(std::span<std::uint8_t> Out) override { drawnnames::Fill(Out, ++FDrawn); }

private:
    std::uint64_t FDrawn = 0;
};

// Links planted, by whoever may write the game's folder, at every name the update draws first
// (each new file's, then each old file's) and leading to a file outside it: the update draws
// other names, never writes through a link, and the file outside stays as it was.
TEST(ApplyUpdate, LinksPlantedAtTheNamesItDrawsAreNeverFollowed) {
    TempFolder outside(L"outside");
    const Bytes victimBytes(4096, 'v');
    OldInstall game;
    // Drawn in turn: new files of the four targets, then their old files; every odd draw is
    // taken, by a symbolic link, a hard link, or a symbolic link that leads nowhere, each to a
    // file of its own (Wine follows a symbolic link on open, so two links to one file would
    // hold each other).
    std::vector<std::wstring> planted, victims;
    unsigned draw = 1;
    for (const wchar_t* suffix : {L".new", L".old"}) {
        for (const auto& entry : UpdateSet) {
            const std::wstring link =
                game.Dir.File(entry.FileName) + L"." + drawnnames::Drawn(draw) + suffix;
            const std::wstring victim = L"victim" + std::to_wstring(draw) + L".bin";
            if (draw % 3 != 2) {
                testfiles::WriteAll(outside.File(victim), victimBytes);
                victims.push_back(victim);
            }
            switch (draw % 3) {
            case 0:
                testfiles::PlantHardLink(link, outside.File(victim));
                break;
            case 1:
                testfiles::PlantSymbolicLink(link, outside.File(victim));
                planted.push_back(link);
                break;
            default:
                testfiles::PlantSymbolicLink(link, outside.File(L"nowhere.bin"));
                break;
            }
            draw += 2;
        }
    }
    TPredictableNames fs;
    ApplyWith(fs, game, {"EXE", "DAT", "DAT2", "GRA3"});
    game.ExpectNew();
    for (const auto& victim : victims)
        EXPECT_TRUE(testfiles::ReadAll(outside.File(victim)) == victimBytes)
            << "written through a link to " << ToUtf8(victim);
    EXPECT_FALSE(testfiles::Exists(outside.File(L"nowhere.bin"))) << "created through a link";
    std::sort(victims.begin(), victims.end());
    EXPECT_EQ(testfiles::List(outside.Path()), victims);
    // Symbolic links at names of ours are someone else's: they stay.
    for (const auto& link : planted)
        EXPECT_TRUE(testfiles::Exists(link)) << ToUtf8(link);
}

// What makes an opened entry a link: a name-surrogate reparse point (a symbolic link, a
// junction), or a final path that is not its folder's and its own name (as Wine shows a Unix
// link). Other reparse points (a cloud placeholder, a deduplicated file) are the file itself. A
// final path the system cannot give (a RAM disk, a mounted image, a drive letter from
// DefineDosDevice) leaves the reparse point alone to decide, so that such a drive can still be
// updated.
TEST(LooksLikeALink, ByTheReparseTagOrWhereItReallyLies) {
    const DWORD plain = FILE_ATTRIBUTE_ARCHIVE;
    const DWORD reparse = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT;
    // IO_REPARSE_TAG_CLOUD_6 and IO_REPARSE_TAG_DEDUP, as mingw-w64 may not name them.
    const DWORD cloud = 0x9000601A, dedup = 0x80000013;
    const struct {
        DWORD Attributes;
        DWORD Tag;
        const wchar_t* Folder;
        const wchar_t* File;
        bool Link;
    } cases[] = {
        {plain, 0, L"\\\\?\\C:\\Game", L"\\\\?\\C:\\Game\\KALDOREN.EXE", false},
        // The name on disk may differ in case: Windows' names do not.
        {plain, 0, L"\\\\?\\C:\\Game", L"\\\\?\\C:\\GAME\\kaldoren.exe", false},
        // A drive's root ends in its separator.
        {plain, 0, L"\\\\?\\D:\\", L"\\\\?\\D:\\KALDOREN.EXE", false},
        {plain, 0, L"\\\\?\\C:\\Game", L"\\\\?\\C:\\Elsewhere\\victim.bin", true},
        {plain, 0, L"\\\\?\\C:\\Game", L"\\\\?\\C:\\Game\\KALDOREN.EXE2", true},
        {plain, 0, L"\\\\?\\C:\\Game", L"\\\\?\\C:\\Game\\sub\\KALDOREN.EXE", true},
        {plain, 0, L"\\\\?\\C:\\Game", L"\\\\?\\C:\\GameX\\KALDOREN.EXE", true},
        {plain, 0, L"\\\\?\\C:\\Game", L"", false},
        {plain, 0, L"", L"\\\\?\\C:\\Elsewhere\\victim.bin", false},
        {plain, 0, L"", L"", false},
        {reparse, IO_REPARSE_TAG_SYMLINK, L"\\\\?\\C:\\Game", L"\\\\?\\C:\\Game\\KALDOREN.EXE",
         true},
        {reparse, IO_REPARSE_TAG_MOUNT_POINT, L"", L"", true},
        {reparse, IO_REPARSE_TAG_SYMLINK, L"", L"", true},
        {reparse, cloud, L"\\\\?\\C:\\Game", L"\\\\?\\C:\\Game\\KALDOREN.EXE", false},
        {reparse, dedup, L"", L"", false},
        // A placeholder is still judged by where it lies.
        {reparse, cloud, L"\\\\?\\C:\\Game", L"\\\\?\\C:\\Elsewhere\\victim.bin", true},
        // A tag without the attribute is no reparse point.
        {plain, IO_REPARSE_TAG_SYMLINK, L"\\\\?\\C:\\Game", L"\\\\?\\C:\\Game\\KALDOREN.EXE",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LooksLikeALink({c.Attributes, c.Tag, c.File}, c.Folder, L"KALDOREN.EXE"), c.Link)
            << std::hex << c.Attributes << " " << c.Tag << " " << ToUtf8(c.Folder) << " "
            << ToUtf8(c.File);
}

} // namespace
