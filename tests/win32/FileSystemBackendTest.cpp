// The Win32 file system backend on real files under Wine: every name resolved inside the held
// folder, whatever later happens to the folder's path; what an opened entry is (a link, a folder,
// whose); the listing through the handle.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classlib/system/win32/Win32FileSystemBackend.h"
#include "classlib/text/Unicode.h"
#include "tests/support/TestFiles.h"

namespace {

using testfiles::Bytes;
using testfiles::TempFolder;

TFileSystemBackend& Fs() {
    return Win32FileSystemBackend();
}

// A handle of the backend's, closed when it goes.
class THeld {
public:
    THeld() = default;
    ~THeld() { Reset(); }
    THeld(const THeld&) = delete;
    THeld& operator=(const THeld&) = delete;
    TFsHandle& Out() { return FHandle; }
    TFsHandle Get() const { return FHandle; }
    void Reset() {
        if (FHandle != TFsHandle::None)
            Fs().Close(std::exchange(FHandle, TFsHandle::None));
    }

private:
    TFsHandle FHandle = TFsHandle::None;
};

Bytes Text(const char* Value) {
    return Bytes(Value, Value + std::char_traits<char>::length(Value));
}

Bytes ReadThrough(TFsHandle File) {
    Bytes all;
    std::uint8_t piece[4096];
    std::size_t got = 0;
    while (Fs().Read(File, piece, got) == Fs::Success && got > 0)
        all.insert(all.end(), piece, piece + got);
    return all;
}

std::vector<std::wstring> Sorted(std::vector<std::wstring> Names) {
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Each call with a bare name acts on that entry of the held folder, and answers what Windows
// answers for it.
TEST(Win32FileSystemBackend, NamesAreResolvedInsideTheHeldFolder) {
    TempFolder dir(L"held");
    testfiles::WriteAll(dir.File(L"here.bin"), Text("here"));
    testfiles::WriteAll(dir.File(L"taken.bin"), Text("taken"));
    EXPECT_TRUE(CreateDirectoryW(dir.File(L"sub").c_str(), nullptr));
    THeld folder;
    ASSERT_EQ(Fs().OpenFolder(dir.Path(), folder.Out()), Fs::Success);

    enum TCall { Open, Create };
    const struct {
        TCall Call;
        const wchar_t* Name;
        TFsStatus Expected;
    } cases[] = {
        {Open, L"here.bin", Fs::Success},
        // Names are Windows' names: the case does not matter.
        {Open, L"HERE.BIN", Fs::Success},
        {Open, L"absent.bin", Fs::FileNotFound},
        {Create, L"new.bin", Fs::Success},
        {Create, L"taken.bin", Fs::FileExists},
        {Create, L"TAKEN.bin", Fs::FileExists},
        {Create, L"sub", Fs::FileExists},
        // A name is one entry of the held folder, never a path below or above it.
        {Create, L"sub\\x.bin", ERROR_INVALID_NAME},
        {Create, L"..\\x.bin", ERROR_INVALID_NAME},
        {Open, L"sub\\x.bin", ERROR_INVALID_NAME},
        {Create, L"", ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        THeld file;
        Fs::TFacts facts;
        const TFsStatus status = c.Call == Open
                                     ? Fs().OpenExclusive(folder.Get(), c.Name, file.Out(), facts)
                                     : Fs().CreateNew(folder.Get(), c.Name, file.Out());
        EXPECT_EQ(status, c.Expected) << (c.Call == Open ? "open " : "create ") << ToUtf8(c.Name);
    }
    EXPECT_EQ(testfiles::List(dir.Path()),
              (std::vector<std::wstring>{L"here.bin", L"new.bin", L"sub", L"taken.bin"}));
    EXPECT_TRUE(testfiles::List(dir.File(L"sub")).empty());
}

TEST(Win32FileSystemBackend, ANewFileIsWrittenReadAndRenamedInsideTheHeldFolder) {
    TempFolder dir(L"held");
    testfiles::WriteAll(dir.File(L"taken.bin"), Text("taken"));
    THeld folder, file, again;
    ASSERT_EQ(Fs().OpenFolder(dir.Path(), folder.Out()), Fs::Success);
    ASSERT_EQ(Fs().CreateNew(folder.Get(), L"a.new", file.Out()), Fs::Success);
    const Bytes bytes = Text("new bytes");
    EXPECT_EQ(Fs().Write(file.Get(), bytes), Fs::Success);
    EXPECT_EQ(Fs().Flush(file.Get()), Fs::Success);
    // Never over another entry, whatever the case of its name.
    EXPECT_NE(Fs().Rename(file.Get(), folder.Get(), L"taken.bin"), Fs::Success);
    EXPECT_NE(Fs().Rename(file.Get(), folder.Get(), L"TAKEN.BIN"), Fs::Success);
    EXPECT_EQ(Fs().Rename(file.Get(), folder.Get(), L"sub\\a.bin"), ERROR_INVALID_NAME);
    EXPECT_EQ(Fs().Rename(file.Get(), folder.Get(), L"a.bin"), Fs::Success);
    file.Reset();
    EXPECT_EQ(testfiles::List(dir.Path()), (std::vector<std::wstring>{L"a.bin", L"taken.bin"}));
    EXPECT_TRUE(testfiles::ReadAll(dir.File(L"a.bin")) == bytes);
    EXPECT_TRUE(testfiles::ReadAll(dir.File(L"taken.bin")) == Text("taken"));

    // Held with no sharing: nobody else opens it meanwhile, and it goes through its handle.
    Fs::TFacts facts;
    ASSERT_EQ(Fs().OpenExclusive(folder.Get(), L"a.bin", file.Out(), facts), Fs::Success);
    EXPECT_TRUE(ReadThrough(file.Get()) == bytes);
    EXPECT_EQ(Fs().OpenExclusive(folder.Get(), L"a.bin", again.Out(), facts), Fs::SharingViolation);
    EXPECT_EQ(Fs().Delete(file.Get()), Fs::Success);
    file.Reset();
    EXPECT_EQ(testfiles::List(dir.Path()), std::vector<std::wstring>{L"taken.bin"});
}

// The folder (flushed with its entries), and the folder held: nobody removes it or renames it
// meanwhile.
TEST(Win32FileSystemBackend, TheHeldFolderStaysAndFlushes) {
    TempFolder parent(L"parent");
    const std::wstring path = parent.File(L"game");
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    THeld folder;
    ASSERT_EQ(Fs().OpenFolder(path, folder.Out()), Fs::Success);
    EXPECT_EQ(Fs().Flush(folder.Get()), Fs::Success);
    EXPECT_FALSE(MoveFileW(path.c_str(), parent.File(L"moved").c_str()));
    EXPECT_FALSE(RemoveDirectoryW(path.c_str()));
    EXPECT_TRUE(testfiles::Exists(path));

    THeld file;
    testfiles::WriteAll(parent.File(L"file.bin"), Text("f"));
    EXPECT_EQ(Fs().OpenFolder(parent.File(L"file.bin"), file.Out()), ERROR_DIRECTORY);
    EXPECT_EQ(Fs().OpenFolder(parent.File(L"absent"), file.Out()), Fs::FileNotFound);
}

// An ancestor of the held folder moved away and a link to another folder put in its place (as
// Wine lets the Unix side do while the folder is held): every later call acts on the folder that
// was opened, or is refused, and the other folder, which holds files at the same names, is left
// exactly as it was.
TEST(Win32FileSystemBackend, AnAncestorSwappedForALinkLeadsNothingElsewhere) {
    TempFolder root(L"swap");
    const std::wstring ancestor = root.File(L"games");
    const std::wstring game = ancestor + L"\\game";
    const std::wstring moved = root.File(L"moved");
    const std::wstring other = root.File(L"other");
    for (const auto& folder : {ancestor, game, other, other + L"\\game"})
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::vector<std::wstring> names = {L"KALDOREN.EXE", L"mg_data.mbl", L"old.bin"};
    for (const auto& name : names) {
        testfiles::WriteAll(other + L"\\game\\" + name, Text("other"));
        testfiles::WriteAll(game + L"\\" + name, Text("ours"));
    }

    // Held since before the swap, as the update holds what it surveyed.
    THeld folder, target, old, created, opened;
    ASSERT_EQ(Fs().OpenFolder(game, folder.Out()), Fs::Success);
    Fs::TFacts facts;
    ASSERT_EQ(Fs().OpenExclusive(folder.Get(), L"KALDOREN.EXE", target.Out(), facts), Fs::Success);
    ASSERT_EQ(Fs().OpenExclusive(folder.Get(), L"old.bin", old.Out(), facts), Fs::Success);
    testfiles::SwapForSymbolicLink(ancestor, moved, other);
    const std::wstring ours = moved + L"\\game";

    if (Fs().CreateNew(folder.Get(), L"KALDOREN.EXE.new", created.Out()) == Fs::Success) {
        EXPECT_EQ(Fs().Write(created.Get(), Text("new")), Fs::Success);
        Fs().Rename(target.Get(), folder.Get(), L"KALDOREN.EXE.old");
        Fs().Rename(created.Get(), folder.Get(), L"KALDOREN.EXE");
    }
    Fs().Delete(old.Get());
    // Opened now, it is our file, or it is refused as leading elsewhere.
    if (Fs().OpenExclusive(folder.Get(), L"mg_data.mbl", opened.Out(), facts) == Fs::Success &&
        !facts.Link) {
        EXPECT_TRUE(ReadThrough(opened.Get()) == Text("ours"));
    }
    std::vector<std::wstring> listed;
    if (Fs().List(folder.Get(), listed) == Fs::Success) {
        EXPECT_EQ(Sorted(listed), testfiles::List(ours));
    }
    for (THeld* held : {&target, &old, &created, &opened})
        held->Reset();

    EXPECT_EQ(testfiles::List(other + L"\\game"), names);
    for (const auto& name : names)
        EXPECT_TRUE(testfiles::ReadAll(other + L"\\game\\" + name) == Text("other"))
            << ToUtf8(name);
    // What went through went through in our folder, and the old bytes are still in it.
    for (const auto& name : testfiles::List(ours))
        EXPECT_TRUE(name == L"KALDOREN.EXE" || name == L"KALDOREN.EXE.new" ||
                    name == L"KALDOREN.EXE.old" || name == L"mg_data.mbl" || name == L"old.bin")
            << ToUtf8(name);
    EXPECT_TRUE(testfiles::ReadAll(ours + L"\\mg_data.mbl") == Text("ours"));
    bool kept = false;
    for (const wchar_t* name : {L"KALDOREN.EXE", L"KALDOREN.EXE.old"})
        kept = kept || (testfiles::Exists(ours + L"\\" + name) &&
                        testfiles::ReadAll(ours + L"\\" + name) == Text("ours"));
    EXPECT_TRUE(kept) << "the old bytes are nowhere in our folder";
}

// What an opened entry is, one kind of entry at a time.
TEST(Win32FileSystemBackend, SaysWhatAnOpenedEntryIs) {
    TempFolder outside(L"outside");
    testfiles::WriteAll(outside.File(L"victim.bin"), Text("victim"));
    ASSERT_TRUE(CreateDirectoryW(outside.File(L"folder").c_str(), nullptr));
    TempFolder dir(L"kinds");
    testfiles::WriteAll(dir.File(L"plain.bin"), Text("plain"));
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"folder").c_str(), nullptr));
    testfiles::PlantSymbolicLink(dir.File(L"symlink.bin"), outside.File(L"victim.bin"));
    testfiles::PlantSymbolicLink(dir.File(L"dirlink"), outside.File(L"folder"));
    testfiles::WriteAll(outside.File(L"hard.bin"), Text("hard"));
    testfiles::PlantHardLink(dir.File(L"hardlink.bin"), outside.File(L"hard.bin"));
    THeld folder;
    ASSERT_EQ(Fs().OpenFolder(dir.Path(), folder.Out()), Fs::Success);

    const struct {
        const wchar_t* Name;
        bool Directory;
        bool Link;
    } cases[] = {
        {L"plain.bin", false, false},
        {L"folder", true, false},
        // Its final path is the file it leads to, outside the folder.
        {L"symlink.bin", false, true},
        {L"dirlink", true, true},
        // A hard link is the file itself, as on Windows: one of its names lies in the folder.
        {L"hardlink.bin", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.Name));
        THeld entry;
        Fs::TFacts facts;
        ASSERT_EQ(Fs().OpenExclusive(folder.Get(), c.Name, entry.Out(), facts), Fs::Success);
        EXPECT_EQ(facts.Directory, c.Directory);
        EXPECT_EQ(facts.Link, c.Link);
        EXPECT_FALSE(facts.ReadOnly);
        EXPECT_EQ(facts.Plain(), !c.Directory && !c.Link);
    }
}

// A file this process created is its own, and so is one a program of this user's made; one
// another account owns is not.
TEST(Win32FileSystemBackend, TellsWhetherAFileIsOurs) {
    TempFolder dir(L"owners");
    testfiles::WriteAll(dir.File(L"written.bin"), Text("w"));
    testfiles::WriteAll(dir.File(L"planted.bin"), Text("p"));
    const bool given = testfiles::GiveToAnotherAccount(dir.File(L"planted.bin"));
    THeld folder, created;
    ASSERT_EQ(Fs().OpenFolder(dir.Path(), folder.Out()), Fs::Success);
    ASSERT_EQ(Fs().CreateNew(folder.Get(), L"created.bin", created.Out()), Fs::Success);
    created.Reset();
    const struct {
        const wchar_t* Name;
        bool Ours;
    } cases[] = {{L"created.bin", true}, {L"written.bin", true}, {L"planted.bin", false}};
    for (const auto& c : cases) {
        if (!given && !c.Ours)
            continue; // not run as root: no other account to give it to
        THeld opened;
        Fs::TFacts facts;
        ASSERT_EQ(Fs().OpenExclusive(folder.Get(), c.Name, opened.Out(), facts), Fs::Success)
            << ToUtf8(c.Name);
        EXPECT_EQ(facts.OwnedByUs, c.Ours) << ToUtf8(c.Name);
        EXPECT_TRUE(facts.Plain()) << ToUtf8(c.Name);
    }
}

// Every name, in any script, however many: the listing goes on past one buffer's worth.
TEST(Win32FileSystemBackend, ListsEveryEntryThroughTheHandle) {
    TempFolder dir(L"list");
    std::vector<std::wstring> expected = {L"게임 패치.bin", L"\U0001F3AE.mbl", L"ソフト表.EXE",
                                          L"Größe", L"José ♥.old"};
    for (int i = 0; i < 1500; ++i)
        expected.push_back(L"entry-" + std::to_wstring(i) + std::wstring(60, L'x') + L".bin");
    for (const auto& name : expected)
        testfiles::WriteAll(dir.File(name), Text(""));
    std::sort(expected.begin(), expected.end());
    THeld folder;
    ASSERT_EQ(Fs().OpenFolder(dir.Path(), folder.Out()), Fs::Success);
    for (int pass = 0; pass < 2; ++pass) {
        // Again from the start on the same handle.
        std::vector<std::wstring> names = {L"stale"};
        ASSERT_EQ(Fs().List(folder.Get(), names), Fs::Success);
        EXPECT_EQ(Sorted(names), expected) << "pass " << pass;
    }

    TempFolder empty(L"empty");
    THeld none;
    ASSERT_EQ(Fs().OpenFolder(empty.Path(), none.Out()), Fs::Success);
    std::vector<std::wstring> names = {L"stale"};
    EXPECT_EQ(Fs().List(none.Get(), names), Fs::Success);
    EXPECT_TRUE(names.empty());
}

} // namespace
