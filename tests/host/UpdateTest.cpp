// The update as one step, over the in-memory tree: every call of an update made to fail, or to
// be the last before a kill, other programs' holds waited out within the budget, targets that
// must not be replaced, names planted in advance, and what a killed update left taken up.
#include <gtest/gtest.h>

#include "classlib/core/Exceptions.h"
#include "classlib/core/Messages.h"
#include "classlib/streams/Streams.h"
#include "classlib/text/Unicode.h"
#include "payload/Update.h"
#include "tests/common/DrawnNames.h"
#include "tests/host/FileSystemTestDouble.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using TFile = TFileSystemDouble::TFile;
using TTree = std::map<std::wstring, TFile>;

const std::wstring Folder = L"C:\\Game";
const std::wstring Names[] = {L"KALDOREN.EXE", L"mg_data.mbl", L"mg_data2.mbl", L"mg_gra3.mbl"};
constexpr std::size_t Count = 4;

std::wstring Target(std::size_t I) {
    return Folder + L"\\" + Names[I];
}
std::string OldBytes(std::size_t I) {
    return std::string(1000 + I, static_cast<char>('a' + I));
}
std::string NewBytes(std::size_t I) {
    return std::string(3000 + 7 * I, static_cast<char>('N' + I));
}

// An install of the old files beside a few files that are not ours; Items replace the four.
struct TInstall {
    TInstall() {
        Fs.Folders = {L"C:", Folder};
        for (std::size_t i = 0; i < Count; ++i) {
            Fs.Files[Target(i)] = {OldBytes(i)};
            const std::string bytes = NewBytes(i);
            Items.push_back({Target(i), Digest::Of(bytes.data(), bytes.size())});
        }
        // Not ours, though they look like it: none may be touched.
        for (const wchar_t* name :
             {L"save.dat", L"mg_data.mbl.bak", L"KALDOREN.EXE.updating",
              L"KALDOREN.EXE.0123456789ABCDEF.new", L"KALDOREN.EXE.0123456789abcde.old",
              L"mg_data.mbl.0123456789abcdef.tmp", L"KALDOREN.0123456789abcdef.new"})
            Fs.Files[Folder + L"\\" + name] = {"not ours"};
        Before = Fs.Files;
    }

    // Stage writes each item's new bytes in two pieces, the way a decoder writes blocks.
    void Apply(const TStager& Stage = WriteNew) { ApplyUpdate(Fs, Items, Stage); }
    static void WriteNew(std::size_t Index, TStream& NewFile) {
        const std::string bytes = NewBytes(Index);
        NewFile.WriteBuffer(bytes.data(), bytes.size() / 2);
        NewFile.WriteBuffer(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
    }

    // The tree after a complete update: the same names, the targets new.
    TTree Updated() const {
        TTree tree = Before;
        for (std::size_t i = 0; i < Count; ++i)
            tree[Target(i)] = {NewBytes(i)};
        return tree;
    }

    TFileSystemDouble Fs;
    std::vector<TUpdateItem> Items;
    TTree Before;
};

std::vector<std::string> Names8(const TTree& Tree) {
    std::vector<std::string> names;
    for (const auto& [path, file] : Tree)
        names.push_back(ToUtf8(path));
    return names;
}

// The tree exactly as it was, every handle closed.
void ExpectUnchanged(const TInstall& Install) {
    EXPECT_EQ(Names8(Install.Fs.Files), Names8(Install.Before));
    EXPECT_TRUE(Install.Fs.Files == Install.Before) << "a file's bytes changed";
    EXPECT_EQ(Install.Fs.OpenHandles(), 0u);
}

void ExpectUpdated(const TInstall& Install) {
    const TTree updated = Install.Updated();
    EXPECT_EQ(Names8(Install.Fs.Files), Names8(updated));
    EXPECT_TRUE(Install.Fs.Files == updated) << "a file's bytes are not what they should be";
    EXPECT_EQ(Install.Fs.OpenHandles(), 0u);
}

std::string OpOf(const std::string& Call) {
    return Call.substr(0, Call.find(' '));
}

// The calls of an update that meets nothing, as "Op path".
std::vector<std::string> CleanRun() {
    TInstall install;
    install.Apply();
    return install.Fs.Calls();
}

using drawnnames::Drawn;

TEST(ApplyUpdate, ReplacesEveryTargetAndTouchesNothingElse) {
    TInstall install;
    install.Apply();
    ExpectUpdated(install);
    EXPECT_EQ(install.Fs.Slept(), 0u);
}

TEST(ApplyUpdate, StagesAndFlushesEverythingBeforeSwappingInOrder) {
    const auto calls = CleanRun();
    const auto first = [&](const std::string& Op) {
        return std::find_if(calls.begin(), calls.end(),
                            [&](const std::string& c) { return OpOf(c) == Op; }) -
               calls.begin();
    };
    const auto last = [&](const std::string& Op) {
        return calls.rend() - 1 -
               std::find_if(calls.rbegin(), calls.rend(),
                            [&](const std::string& c) { return OpOf(c) == Op; });
    };
    // Every new file written, then every one flushed, before the first rename.
    EXPECT_LT(last("Write"), first("Flush"));
    EXPECT_LT(last("Flush"), first("Rename"));
    // Each target swapped after the one before it: old aside, then new in.
    std::vector<std::string> swaps;
    for (const auto& c : calls)
        if (OpOf(c) == "Rename")
            swaps.push_back(c.substr(c.rfind('\\') + 1));
    ASSERT_EQ(swaps.size(), 2 * Count);
    for (std::size_t i = 0; i < Count; ++i) {
        EXPECT_TRUE(swaps[2 * i].ends_with(".old")) << swaps[2 * i];
        EXPECT_EQ(swaps[2 * i + 1], ToUtf8(Names[i]));
    }
}

TEST(ApplyUpdate, CreatesMissingTargets) {
    TInstall install;
    install.Fs.Files.erase(Target(2));
    install.Before = install.Fs.Files;
    install.Apply();
    ExpectUpdated(install);
}

// Every call of an update, made to fail in turn: either the update fails and the tree is as it
// was, or the call did not matter (a listing, a close, the removal of an old file at the very
// end, which the next update takes up) and the update is complete.
TEST(ApplyUpdate, EveryCallThatFailsLeavesTheFolderAsItWasOrTheUpdateComplete) {
    const auto calls = CleanRun();
    for (std::size_t k = 0; k < calls.size(); ++k) {
        const std::string op = OpOf(calls[k]);
        SCOPED_TRACE("call " + std::to_string(k) + ": " + calls[k]);
        TInstall install;
        const TFsStatus status = op == "Write" || op == "Flush" ? Fs::DiskFull
                                 : op == "Close"                ? TFileSystemDouble::InvalidHandle
                                                                : Fs::AccessDenied;
        install.Fs.FailCall(k, status);
        std::optional<std::string> raised;
        try {
            install.Apply();
        } catch (const EFCreateError&) {
            raised = "EFCreateError";
        } catch (const EWriteError&) {
            raised = "EWriteError";
        } catch (const std::exception& e) {
            raised = e.what();
        }
        if (op == "List" || op == "Close") {
            EXPECT_FALSE(raised) << *raised;
            ExpectUpdated(install);
        } else if (op == "Delete") {
            // The old file that could not go is the only trace, and the next update removes it.
            EXPECT_FALSE(raised) << *raised;
            TTree tree = install.Fs.Files;
            EXPECT_EQ(std::erase_if(tree,
                                    [&](const auto& e) {
                                        return e.first.ends_with(L".old") &&
                                               !install.Before.contains(e.first);
                                    }),
                      1u);
            EXPECT_TRUE(tree == install.Updated());
            install.Apply();
            ExpectUpdated(install);
        } else {
            EXPECT_EQ(raised, op == "Write" || op == "Flush" ? "EWriteError" : "EFCreateError");
            ExpectUnchanged(install);
        }
    }
}

// Killed at every call in turn: every target holds its old or its new bytes, never anything else
// (or, between moving the old file aside and the new one in, is missing with its old file
// beside it); the next update then completes and leaves exactly the files there were.
TEST(ApplyUpdate, KilledAtAnyCallTheNextUpdateCompletes) {
    const auto calls = CleanRun();
    for (std::size_t k = 0; k <= calls.size(); ++k) {
        SCOPED_TRACE("killed at call " + std::to_string(k));
        TInstall install;
        install.Fs.KillAtCall(k);
        try {
            install.Apply();
        } catch (const Exception&) {
        }
        install.Fs.Revive();
        for (std::size_t i = 0; i < Count; ++i) {
            const auto target = install.Fs.Files.find(Target(i));
            if (target != install.Fs.Files.end()) {
                EXPECT_TRUE(target->second.Data == OldBytes(i) ||
                            target->second.Data == NewBytes(i))
                    << ToUtf8(Names[i]) << " is torn";
                continue;
            }
            std::size_t aside = 0;
            for (const auto& [path, file] : install.Fs.Files)
                aside += path.starts_with(Target(i) + L".") && path.ends_with(L".old") &&
                         file.Data == OldBytes(i);
            EXPECT_EQ(aside, 1u) << ToUtf8(Names[i]) << " is missing and not kept aside";
        }
        install.Apply();
        ExpectUpdated(install);
    }
}

struct THoldCase {
    const char* Name;
    // Paths held and until when, from the install, the start of the clock being 1000.
    std::function<void(TInstall&)> Arrange;
    bool Completes;
};

// Scanners, indexers and backup tools open a file for a moment without sharing delete. Such holds
// are waited out, all waits together within the budget; a hold past it fails the update as a
// file that cannot be replaced does.
TEST(ApplyUpdate, WaitsOutBriefHoldsWithinItsBudget) {
    const THoldCase cases[] = {
        {"a target for 2 s", [](TInstall& i) { i.Fs.Hold(Target(1), 3000); }, true},
        {"each target in turn, 0.4 s each, as a scanner",
         [](TInstall& i) {
             for (std::size_t t = 0; t < Count; ++t)
                 i.Fs.Hold(Target(t), 1000 + 400 * (t + 1));
         },
         true},
        {"a new file for 2 s, as a scanner opens what was just written",
         [](TInstall& i) {
             // The second name drawn is the second new file's.
             i.Fs.Hold(Target(1) + L"." + Drawn(2) + L".new", 3000);
         },
         true},
        {"a target for 5 s, as the running game holds its program",
         [](TInstall& i) { i.Fs.Hold(Target(0), 6000); }, false},
        {"the last target past the budget", [](TInstall& i) { i.Fs.Hold(Target(3), 4100); }, false},
        {"every target, 1 s each at once, then 1 s more for the last",
         [](TInstall& i) {
             for (std::size_t t = 0; t < Count; ++t)
                 i.Fs.Hold(Target(t), 2000);
             i.Fs.Hold(Target(3), 3000);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TInstall install;
        c.Arrange(install);
        bool completed = true;
        try {
            install.Apply();
        } catch (const EFCreateError&) {
            completed = false;
        }
        EXPECT_EQ(completed, c.Completes);
        if (completed)
            ExpectUpdated(install);
        else
            ExpectUnchanged(install);
        EXPECT_LE(install.Fs.Slept(), Update::WaitBudgetMs);
    }
}

TEST(ApplyUpdate, AllWaitsTogetherStayWithinTheBudget) {
    TInstall install;
    for (std::size_t t = 0; t < Count; ++t)
        install.Fs.Hold(Target(t), 1000 + 1900 * (t + 1)); // each alone would be waited out
    EXPECT_THROW(install.Apply(), EFCreateError);
    ExpectUnchanged(install);
    EXPECT_LE(install.Fs.Slept(), Update::WaitBudgetMs);
    EXPECT_GE(install.Fs.Slept(), Update::WaitBudgetMs - Update::MaxWaitMs);
}

struct TRefusalCase {
    const char* Name;
    std::function<void(TInstall&)> Arrange;
    std::size_t Target; // the one the error names
};

// A target that must not or cannot be replaced: the error names it, and nothing changes.
TEST(ApplyUpdate, RefusesATargetItMustNotReplace) {
    const TRefusalCase cases[] = {
        {"read-only", [](TInstall& i) { i.Fs.Files[Target(1)].ReadOnly = true; }, 1},
        {"a folder",
         [](TInstall& i) {
             i.Fs.Files[Target(2)] = {"", false, true};
         },
         2},
        // Replacing it would move the file it leads to, wherever that lies.
        {"a link", [](TInstall& i) { i.Fs.Files[Target(3)].Link = true; }, 3},
        {"missing folder", [](TInstall& i) { i.Fs.Folders.erase(Folder); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TInstall install;
        c.Arrange(install);
        install.Before = install.Fs.Files;
        try {
            install.Apply();
            ADD_FAILURE() << "replaced";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), Format(Messages::SFCreateError, Target(c.Target)));
        }
        ExpectUnchanged(install);
    }
}

// A target whose path fits MAX_PATH but whose new file's would not is refused; one character
// shorter, and the update goes through.
TEST(ApplyUpdate, RefusesATargetWhoseNewFileNameWouldBeTooLong) {
    for (const std::size_t length : {std::size_t{238}, std::size_t{239}, std::size_t{259}}) {
        SCOPED_TRACE(length);
        TInstall install;
        const std::wstring longName(length - Folder.size() - 1, L'n');
        const std::wstring path = Folder + L"\\" + longName;
        install.Fs.Files[path] = {"old"};
        install.Before = install.Fs.Files;
        install.Items[2].Target = path;
        const bool fits = length + Update::NameSuffixLength < Update::MaxPath;
        try {
            install.Apply();
            EXPECT_TRUE(fits);
            EXPECT_EQ(install.Fs.Files[path].Data, NewBytes(2));
        } catch (const EFCreateError& e) {
            EXPECT_FALSE(fits);
            EXPECT_EQ(e.Message(), Format(Messages::SFCreateError, path));
            ExpectUnchanged(install);
        }
    }
}

TEST(ApplyUpdate, FailuresOfTheNewBytesChangeNothing) {
    const struct {
        const char* Name;
        std::function<void(TInstall&)> Arrange;
        TStager Stage;
        std::wstring Message;
    } cases[] = {
        // Bytes the digest does not name never replace a file.
        {"digest mismatch", [](TInstall& i) { i.Items[2].Digest = i.Items[3].Digest; },
         TInstall::WriteNew, Messages::SInvalidPackedData},
        {"the payload fails to decode", [](TInstall&) {},
         [](std::size_t Index, TStream& NewFile) {
             if (Index == 2)
                 throw EResNotFound(L"DAT2");
             TInstall::WriteNew(Index, NewFile);
         },
         L"DAT2 リソースが見つかりません"},
        {"disk full",
         [](TInstall& i) {
             std::size_t used = 0;
             for (const auto& [path, file] : i.Fs.Files)
                 used += file.Data.size();
             i.Fs.Capacity = used + NewBytes(0).size() + NewBytes(1).size();
         },
         TInstall::WriteNew, Messages::SWriteError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TInstall install;
        c.Arrange(install);
        try {
            install.Apply(c.Stage);
            ADD_FAILURE() << "completed";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        ExpectUnchanged(install);
    }
}

// Names are drawn at random and created only where nothing is: a file or a link planted at a
// name drawn is never opened, and another name is drawn.
TEST(ApplyUpdate, NeverOpensANameSomeoneElseHolds) {
    TInstall install;
    // Drawn in turn: the four new files (the first three taken: 1 to 3, then 4 to 7), then the
    // first old file (8 and 9 taken).
    for (unsigned n : {1u, 2u, 3u})
        install.Fs.Files[Target(0) + L"." + Drawn(n) + L".new"] = {"planted", false, false, true};
    for (unsigned n : {8u, 9u})
        install.Fs.Files[Target(0) + L"." + Drawn(n) + L".old"] = {"planted", false, false, true};
    TTree expected = install.Updated();
    for (const auto& [path, file] : install.Fs.Files)
        if (file.Link)
            expected[path] = file;
    install.Apply();
    EXPECT_EQ(Names8(install.Fs.Files), Names8(expected));
    EXPECT_TRUE(install.Fs.Files == expected);
    EXPECT_EQ(install.Fs.OpenHandles(), 0u);
}

TEST(ApplyUpdate, GivesUpWhenEveryNameDrawnIsTaken) {
    TInstall install;
    for (unsigned n = 1; n <= 8; ++n)
        install.Fs.Files[Target(0) + L"." + Drawn(n) + L".new"] = {"planted", false, false, true};
    install.Before = install.Fs.Files;
    try {
        install.Apply();
        ADD_FAILURE() << "completed";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), Format(Messages::SFCreateError, Target(0)));
    }
    ExpectUnchanged(install);
}

struct TLeftoverCase {
    const char* Name;
    std::function<void(TInstall&)> Arrange;
    std::vector<std::wstring> Kept; // besides the updated install
};

// What a killed update left, as the next one finds it.
TEST(ApplyUpdate, TakesUpWhatAKilledUpdateLeft) {
    const std::wstring hex = L"00112233445566ff";
    const TLeftoverCase cases[] = {
        {"new files, whole and torn",
         [&](TInstall& i) {
             i.Fs.Files[Target(0) + L"." + hex + L".new"] = {NewBytes(0)};
             i.Fs.Files[Target(1) + L"." + hex + L".new"] = {"torn"};
         },
         {}},
        {"an old file whose target was swapped",
         [&](TInstall& i) { i.Fs.Files[Target(2) + L"." + hex + L".old"] = {OldBytes(2)}; },
         {}},
        // Killed between moving the old file aside and the new one in.
        {"an old file whose target is missing",
         [&](TInstall& i) {
             i.Fs.Files.erase(Target(3));
             i.Fs.Files[Target(3) + L"." + hex + L".old"] = {OldBytes(3)};
         },
         {}},
        // Links at names of ours were not made by us: deleting through one would delete what it
        // leads to.
        {"links at names of ours",
         [&](TInstall& i) {
             i.Fs.Files[Target(0) + L"." + hex + L".new"] = {"x", false, false, true};
             i.Fs.Files[Target(1) + L"." + hex + L".old"] = {"x", false, false, true};
         },
         {Target(0) + L"." + hex + L".new", Target(1) + L"." + hex + L".old"}},
        {"a folder at a name of ours",
         [&](TInstall& i) {
             i.Fs.Files[Target(0) + L"." + hex + L".new"] = {"", false, true};
         },
         {Target(0) + L"." + hex + L".new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TInstall install;
        c.Arrange(install);
        TTree expected = install.Updated();
        for (const auto& kept : c.Kept)
            expected[kept] = install.Fs.Files[kept];
        install.Apply();
        EXPECT_EQ(Names8(install.Fs.Files), Names8(expected));
        EXPECT_TRUE(install.Fs.Files == expected);
        EXPECT_EQ(install.Fs.OpenHandles(), 0u);
    }
}

// The old file kept aside goes back when a later failure ends the update that found it so.
TEST(ApplyUpdate, AFailedUpdateStillPutsBackAnOldFileAKilledOneLeftAside) {
    TInstall install;
    install.Fs.Files.erase(Target(3));
    install.Fs.Files[Target(3) + L".00112233445566ff.old"] = {OldBytes(3)};
    install.Fs.Files[Target(1)].ReadOnly = true;
    EXPECT_THROW(install.Apply(), EFCreateError);
    TTree expected = install.Before;
    expected[Target(1)].ReadOnly = true;
    EXPECT_TRUE(install.Fs.Files == expected);
    EXPECT_EQ(install.Fs.OpenHandles(), 0u);
}

} // namespace
