// The update as one step, over the in-memory tree: every call of an update made to fail, or to
// be the last before a kill or a power cut (with and without a journal), other programs' holds
// waited out within the budget, targets that must not be replaced, names planted in advance,
// and what a killed run left taken up by its record, whatever was planted or changed since.
#include <gtest/gtest.h>

#include "classlib/core/Exceptions.h"
#include "classlib/core/Messages.h"
#include "classlib/streams/Streams.h"
#include "classlib/text/Unicode.h"
#include "testkit/DrawnNames.h"
#include "testkit/FileSystemDouble.h"
#include "testkit/UpdateFixture.h"
#include "update/Record.h"
#include "update/Update.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace updatefixture;
using TFile = TFileSystemDouble::TFile;
using TOp = TFileSystemDouble::TOp;
using TDurability = TFileSystemDouble::TDurability;
using drawnnames::Drawn;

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

// The names are spelled out only when the trees differ: the tables check thousands of runs.
void ExpectUpdated(const TInstall& Install) {
    const TTree updated = Install.Updated();
    if (!(Install.Fs.Files == updated)) {
        EXPECT_EQ(Names8(Install.Fs.Files), Names8(updated));
        ADD_FAILURE() << "a file's bytes are not what they should be";
    }
    EXPECT_EQ(Install.Fs.OpenHandles(), 0u);
}

std::string OpOf(const std::string& Call) {
    return Call.substr(0, Call.find(' '));
}

// The calls of an update that meets nothing, as "Op path".
std::vector<std::string> CleanRun(TDurability Durability = TDurability::Journal) {
    TInstall install;
    install.Fs.Durability = Durability;
    install.Apply();
    return install.Fs.Calls();
}

// The first call of Calls for which Is holds.
std::size_t FirstCall(const std::vector<std::string>& Calls,
                      const std::function<bool(const std::string&)>& Is) {
    return static_cast<std::size_t>(std::find_if(Calls.begin(), Calls.end(), Is) - Calls.begin());
}

// What an update raised: "" when it completed, else the exception's message in UTF-8.
std::string ApplyCatching(TInstall& Install, const TStager& Stage = TInstall::WriteNew) {
    try {
        Install.Apply(Stage);
        return "";
    } catch (const Exception& e) {
        return ToUtf8(e.Message());
    }
}

std::string CreateError(std::size_t Target) {
    return ToUtf8(Format(Messages::SFCreateError, updatefixture::Target(Target)));
}

// The target whose file a call names first (the folder's and the record's calls: the first).
std::size_t TargetNamed(const std::string& Call) {
    const std::size_t from = Call.find(' ');
    std::size_t best = 0, at = std::string::npos;
    for (std::size_t i = 0; i < Count; ++i) {
        const std::size_t found = Call.find("\\" + ToUtf8(Names[i]), from);
        if (found < at) {
            at = found;
            best = i;
        }
    }
    return best;
}

// The fault a failing call of each kind answers with.
TFsStatus FaultFor(const std::string& Op) {
    return Op == "Write" || Op == "Flush" ? Fs::DiskFull
           : Op == "Close"                ? TFileSystemDouble::InvalidHandle
                                          : Fs::AccessDenied;
}

// The names a clean run draws, in turn: each target's old file and new file, then the record.
std::wstring OldOf(std::size_t I) {
    return Target(I) + L"." + Drawn(2 * I + 1) + L".old";
}
std::wstring NewOf(std::size_t I) {
    return Target(I) + L"." + Drawn(2 * I + 2) + L".new";
}
std::wstring RecordOf() {
    return Target(0) + L"." + Drawn(2 * Count + 1) + L".rec";
}

TEST(ApplyUpdate, ReplacesEveryTargetAndTouchesNothingElse) {
    TInstall install;
    install.Apply();
    ExpectUpdated(install);
    EXPECT_EQ(install.Fs.Slept(), 0u);
}

// The folder's entries on disk first, as a killed run left them; the record written and on disk
// next; every new file written, then every one flushed; each
// target swapped after the one before it (old aside, then new in), each rename on disk before
// the next; then the old files removed, and the record last, each time after the folder's
// entries are on disk.
TEST(ApplyUpdate, RecordsStagesSwapsInOrderEachRenameOnDiskBeforeTheNext) {
    std::vector<std::string> order;
    const std::string folder = "Flush " + ToUtf8(Folder);
    for (const auto& c : CleanRun()) {
        const std::string op = OpOf(c);
        if (op == "Write" || op == "Flush" || op == "Rename" || op == "Delete")
            order.push_back(c == folder ? "Flush folder" : op + " " + c.substr(c.rfind('\\') + 1));
    }
    const auto name = [](const std::wstring& Path) {
        return ToUtf8(Path.substr(Folder.size() + 1));
    };
    std::vector<std::string> expected = {"Flush folder", "Write " + name(RecordOf()),
                                         "Flush " + name(RecordOf())};
    for (std::size_t i = 0; i < Count; ++i)
        for (int piece = 0; piece < 2; ++piece)
            expected.push_back("Write " + name(NewOf(i)));
    for (std::size_t i = 0; i < Count; ++i)
        expected.push_back("Flush " + name(NewOf(i)));
    for (std::size_t i = 0; i < Count; ++i) {
        expected.push_back("Rename " + name(OldOf(i)));
        expected.push_back("Flush " + name(OldOf(i)));
        expected.push_back("Rename " + ToUtf8(Names[i]));
        expected.push_back("Flush " + ToUtf8(Names[i]));
    }
    for (std::size_t i = 0; i < Count; ++i)
        expected.push_back("Delete " + name(OldOf(i)));
    expected.insert(expected.end(), {"Flush folder", "Delete " + name(RecordOf()), "Flush folder"});
    EXPECT_EQ(order, expected);
}

// One update looks at the folder once: it holds it and lists it once, whatever it then opens.
TEST(ApplyUpdate, ListsAndOpensTheFolderOnce) {
    const auto calls = CleanRun();
    for (const char* op : {"OpenFolder", "List"})
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [&](const std::string& c) { return OpOf(c) == op; }),
                  1)
            << op;
}

TEST(ApplyUpdate, CreatesMissingTargets) {
    TInstall install;
    install.Fs.Files.erase(Target(2));
    install.Before = install.Fs.Files;
    install.Apply();
    ExpectUpdated(install);
}

// A second run over a complete update changes nothing: no file written, renamed or removed,
// and the completion is reported all the same.
TEST(ApplyUpdate, WritesNothingWhenEveryTargetIsAlreadyNew) {
    TInstall install;
    install.Apply();
    const std::size_t before = install.Fs.Calls().size();
    install.Apply();
    ExpectUpdated(install);
    const auto& calls = install.Fs.Calls();
    for (std::size_t c = before; c < calls.size(); ++c)
        for (const char* op : {"CreateNew", "Write", "Rename", "Delete"})
            EXPECT_NE(OpOf(calls[c]), op) << calls[c];
}

// Every call of an update, made to fail in turn, with and without a journal: either the update
// fails and the tree is as it was, or the call did not matter (a close, the folder's flush, a
// removal once the swap is on disk: the record then names what stays, and the next run removes
// it) and the update is complete.
TEST(ApplyUpdate, EveryCallThatFailsLeavesTheFolderAsItWasOrTheUpdateComplete) {
    for (const TDurability durability : {TDurability::Journal, TDurability::NoJournal}) {
        const auto calls = CleanRun(durability);
        const std::size_t swapped =
            FirstCall(calls, [](const std::string& c) { return OpOf(c) == "Delete"; });
        for (std::size_t k = 0; k < calls.size(); ++k) {
            const std::string op = OpOf(calls[k]);
            SCOPED_TRACE("call " + std::to_string(k) + ": " + calls[k]);
            TInstall install;
            install.Fs.Durability = durability;
            install.Fs.FailCall(k, FaultFor(op));
            const std::string raised = ApplyCatching(install);
            // The folder's flush only tidies: what it would commit the next run takes up.
            if (op == "Close" || calls[k] == "Flush " + ToUtf8(Folder) || k >= swapped) {
                EXPECT_EQ(raised, "");
                EXPECT_EQ(TargetsOf(install.Fs.Files, install.Before), TSetState::New);
                EXPECT_TRUE(OthersUntouched(install.Fs.Files, install.Before));
                install.Apply();
                ExpectUpdated(install);
            } else {
                EXPECT_EQ(raised, op == "Write" || op == "Flush"
                                      ? ToUtf8(Messages::SWriteError)
                                      : CreateError(TargetNamed(calls[k])));
                ExpectUnchanged(install);
            }
        }
    }
}

// The refusals say why, so that the window can tell the player what to do: another program
// holds the file, or Windows refuses this user. (A target refused for what it is says nothing:
// RefusesATargetItMustNotReplace.)
TEST(ApplyUpdate, ARefusalCarriesItsCause) {
    const struct {
        const char* Name;
        std::function<void(TInstall&)> Arrange;
        std::uint32_t Cause;
    } cases[] = {
        {"held past the waits", [](TInstall& i) { i.Fs.Hold(Target(2), 1000000); },
         Fs::SharingViolation},
        {"the folder refused",
         [](TInstall& i) { i.Fs.FailNth(TOp::OpenFolder, 0, Fs::AccessDenied); }, Fs::AccessDenied},
        {"a target refused",
         [](TInstall& i) { i.Fs.FailNth(TOp::OpenExclusive, 1, Fs::AccessDenied); },
         Fs::AccessDenied},
        {"a swap refused", [](TInstall& i) { i.Fs.FailNth(TOp::Rename, 2, Fs::AccessDenied); },
         Fs::AccessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TInstall install;
        c.Arrange(install);
        try {
            install.Apply();
            ADD_FAILURE() << "completed";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Cause(), c.Cause);
        }
    }
}

// What the run after a killed run or a power cut must leave, whatever fails in it, judged by
// content alone: the whole game as it was or the whole new one, no old bytes lost, no other
// bytes at a target; the exceptions are a run that failed before it changed anything (the folder
// is as the kill left it) and a take-up that failed putting an old file back (it names the
// target, and has only gone further back).
void ExpectEveryFailureAfterEveryStopLeavesTheSetWhole(bool Power, TDurability Durability) {
    const auto clean = CleanRun(Durability);
    const TInstall fresh;
    for (std::size_t k = 0; k <= clean.size(); ++k) {
        SCOPED_TRACE((Power ? "power cut at call " : "killed at call ") + std::to_string(k));
        TInstall first;
        first.Fs.Durability = Durability;
        first.Fs.Logging = false;
        if (Power)
            first.Fs.CutPowerAtCall(k);
        else
            first.Fs.KillAtCall(k);
        const bool completed = ApplyCatching(first).empty() && k >= clean.size();
        if (Power && k == clean.size())
            first.Fs.CutPower(); // after the completion box
        else
            first.Fs.Revive();
        const TTree left = first.Fs.Files;
        ASSERT_TRUE(NothingLost(left, fresh.Before) ||
                    TargetsOf(left, fresh.Before) == TSetState::New)
            << "the stop itself lost old bytes";
        ASSERT_TRUE(TargetsHoldOnly(left, fresh.Before, true));
        if (completed) {
            ASSERT_EQ(TargetsOf(left, fresh.Before), TSetState::New) << "completed, not on disk";
        }

        // The next run's calls when it meets nothing, then each of them failing in turn.
        TInstall probe;
        probe.Fs.Durability = Durability;
        probe.Fs.Load(left);
        ApplyCatching(probe);
        const auto calls = probe.Fs.Calls();
        const std::size_t acts = FirstCall(calls, [](const std::string& c) {
            return OpOf(c) == "Rename" || OpOf(c) == "CreateNew" || OpOf(c) == "Delete";
        });
        const std::size_t staged =
            FirstCall(calls, [](const std::string& c) { return OpOf(c) == "CreateNew"; });
        for (std::size_t j = 0; j <= calls.size(); ++j) {
            TInstall next;
            next.Fs.Durability = Durability;
            next.Fs.Logging = false;
            next.Fs.Load(left);
            const std::string op = j < calls.size() ? OpOf(calls[j]) : "none";
            if (j < calls.size())
                next.Fs.FailCall(j, FaultFor(op));
            const std::string raised = ApplyCatching(next);
            SCOPED_TRACE("next run fails at call " + std::to_string(j) + ": " +
                         (j < calls.size() ? calls[j] : "none") + " (" + raised + ")");
            const TTree& tree = next.Fs.Files;
            EXPECT_TRUE(NothingLost(tree, fresh.Before) ||
                        TargetsOf(tree, fresh.Before) == TSetState::New)
                << "old bytes lost before the game was new";
            EXPECT_TRUE(OthersUntouched(tree, fresh.Before)) << "a file not ours changed";
            EXPECT_EQ(next.Fs.OpenHandles(), 0u);
            if (completed) {
                EXPECT_EQ(TargetsOf(tree, fresh.Before), TSetState::New)
                    << "a complete update went back";
            }
            if (raised.empty()) {
                EXPECT_EQ(TargetsOf(tree, fresh.Before), TSetState::New);
            } else if (j < acts) {
                EXPECT_TRUE(tree == left) << "failed before it acted, and changed the folder";
            } else if (j < staged && (op == "Rename" || op == "Flush")) {
                // A take-up's put-back that fails names its target and goes no further.
                EXPECT_EQ(raised, CreateError(TargetNamed(calls[j])));
                EXPECT_TRUE(TargetsHoldOnly(tree, fresh.Before, true));
            } else {
                EXPECT_NE(TargetsOf(tree, fresh.Before), TSetState::Mixed) << "the set is split";
                EXPECT_TRUE(TargetsHoldOnly(tree, fresh.Before));
            }
            // The third run meets nothing and completes; nothing of ours stays.
            next.Apply();
            ExpectUpdated(next);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(ApplyUpdate, AfterAnyKillAnyFailureOfTheNextRunLeavesTheSetWhole) {
    ExpectEveryFailureAfterEveryStopLeavesTheSetWhole(false, TDurability::Journal);
}

TEST(ApplyUpdate, AfterAnyPowerCutAnyFailureOfTheNextRunLeavesTheSetWhole) {
    ExpectEveryFailureAfterEveryStopLeavesTheSetWhole(true, TDurability::Journal);
}

TEST(ApplyUpdate, WithoutAJournalAfterAnyKillAnyFailureOfTheNextRunLeavesTheSetWhole) {
    ExpectEveryFailureAfterEveryStopLeavesTheSetWhole(false, TDurability::NoJournal);
}

TEST(ApplyUpdate, WithoutAJournalAfterAnyPowerCutAnyFailureOfTheNextRunLeavesTheSetWhole) {
    ExpectEveryFailureAfterEveryStopLeavesTheSetWhole(true, TDurability::NoJournal);
}

// Without a journal the system's own writer may have put any one entry on disk before the cut,
// a rename's or a removal's that the run had not flushed yet: at most one entry is ever in flight,
// so whichever it was, no old bytes are lost, and the next run leaves the whole old game when it
// fails after its take-up and the whole new one when it completes.
TEST(ApplyUpdate, WithoutAJournalWhicheverEntryTheSystemWroteByItselfNothingIsLost) {
    const auto clean = CleanRun(TDurability::NoJournal);
    const TInstall fresh;
    for (std::size_t k = 0; k <= clean.size(); ++k) {
        TInstall probe;
        probe.Fs.Durability = TDurability::NoJournal;
        probe.Fs.CutPowerAtCall(k);
        ApplyCatching(probe);
        const std::size_t pending = probe.Fs.PendingEntries();
        for (std::size_t lazy = 0; lazy < pending; ++lazy) {
            SCOPED_TRACE("power cut at call " + std::to_string(k) + ", pending entry " +
                         std::to_string(lazy) + " written");
            TInstall first;
            first.Fs.Durability = TDurability::NoJournal;
            first.Fs.CutPowerAtCall(k, lazy);
            const bool completed = ApplyCatching(first).empty() && k >= clean.size();
            first.Fs.Revive();
            const TTree left = first.Fs.Files;
            EXPECT_TRUE(NothingLost(left, fresh.Before) ||
                        TargetsOf(left, fresh.Before) == TSetState::New);
            EXPECT_TRUE(TargetsHoldOnly(left, fresh.Before, true));
            if (completed) {
                EXPECT_EQ(TargetsOf(left, fresh.Before), TSetState::New);
            }
            TInstall failing;
            failing.Fs.Durability = TDurability::NoJournal;
            failing.Fs.Load(left);
            const std::string raised = ApplyCatching(failing, [](std::size_t I, TStream& F) {
                if (I == 2)
                    throw EResNotFound(L"DAT2");
                TInstall::WriteNew(I, F);
            });
            EXPECT_NE(TargetsOf(failing.Fs.Files, fresh.Before), TSetState::Mixed) << raised;
            EXPECT_TRUE(NothingLost(failing.Fs.Files, fresh.Before) ||
                        TargetsOf(failing.Fs.Files, fresh.Before) == TSetState::New);
            failing.Apply();
            ExpectUpdated(failing);
            if (::testing::Test::HasFailure())
                return;
        }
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
         [](TInstall& i) { i.Fs.Hold(NewOf(1), 3000); }, true},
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
    // Why: none where what the file is refuses it, not who asks (running as an administrator
    // would not help, and the window must not offer it).
    std::uint32_t Cause = 0;
};

// Each case's update fails with EFCreateError naming its target, and changes nothing.
void ExpectEachRefused(std::span<const TRefusalCase> Cases) {
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        TInstall install;
        c.Arrange(install);
        install.Before = install.Fs.Files;
        try {
            install.Apply();
            ADD_FAILURE() << "replaced";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), Format(Messages::SFCreateError, Target(c.Target)));
            EXPECT_EQ(e.Cause(), c.Cause);
        }
        ExpectUnchanged(install);
    }
}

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
        {"a link",
         [](TInstall& i) {
             i.Fs.Files[Target(3)].Link = true;
             i.Fs.Files[Target(3)].LinkTo = Elsewhere;
         },
         3},
        {"missing folder", [](TInstall& i) { i.Fs.Folders.erase(Folder); }, 0, Fs::FileNotFound},
        // Where the system opens them anyway (backup rights), the facts refuse them.
        {"read-only, opened",
         [](TInstall& i) {
             i.Fs.OpensAnything = true;
             i.Fs.Files[Target(1)].ReadOnly = true;
         },
         1},
        {"a folder, opened",
         [](TInstall& i) {
             i.Fs.OpensAnything = true;
             i.Fs.Files[Target(2)] = {"", false, true};
         },
         2},
    };
    ExpectEachRefused(cases);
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
             i.Fs.Capacity = used + 4096 + NewBytes(0).size() + NewBytes(1).size();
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

// Names are drawn at random and never among those the folder already holds: a file or a link
// planted at a name the run would draw stays as it is, and another name is drawn.
TEST(ApplyUpdate, NeverOpensANameSomeoneElseHolds) {
    TInstall install;
    TFile link{"planted", false, true};
    link.LinkTo = Elsewhere;
    for (unsigned n : {1u, 2u, 3u})
        install.Fs.Files[Target(0) + L"." + Drawn(n) + L".new"] = link;
    for (unsigned n : {1u, 4u})
        install.Fs.Files[Target(0) + L"." + Drawn(n) + L".old"] = link;
    install.Fs.Files[Target(0) + L"." + Drawn(9) + L".rec"] = {"planted"};
    install.Before = install.Fs.Files;
    install.Apply();
    ExpectUpdated(install);
}

// A state the next run starts from, made by real runs where one can make it.
struct TStartCase {
    const char* Name;
    std::function<void(TInstall&)> Arrange;
    // Besides the four targets new and Before's files: what stays after a run that completes.
    std::vector<std::wstring> Stays;
};

// The calls of a clean run, and a run of Install killed at the first call for which Is holds
// (or just after it, After calls later).
void KillAt(TInstall& Install, const std::function<bool(const std::string&)>& Is,
            std::size_t After = 0, const TStager& Stage = TInstall::WriteNew) {
    TInstall probe;
    probe.Fs.Load(Install.Fs.Files);
    probe.Items = Install.Items;
    probe.Apply(Stage);
    Install.Fs.KillAtCall(FirstCall(probe.Fs.Calls(), Is) + After);
    ApplyCatching(Install, Stage);
    Install.Fs.Revive();
}

bool IsRename(const std::string& Call) {
    return OpOf(Call) == "Rename";
}

// Another version of the updater: other new bytes.
std::string OtherBytes(std::size_t I) {
    return NewBytes(I) + "v0.9";
}
std::vector<TUpdateItem> OtherVersion() {
    std::vector<TUpdateItem> items;
    for (std::size_t i = 0; i < Count; ++i) {
        const std::string bytes = OtherBytes(i);
        items.push_back({Target(i), Digest::Of(bytes.data(), bytes.size())});
    }
    return items;
}
void WriteOther(std::size_t Index, TStream& NewFile) {
    const std::string bytes = OtherBytes(Index);
    NewFile.WriteBuffer(bytes.data(), bytes.size());
}

// Every starting state a kill, another program or another version can leave. From each, a run
// that completes leaves the four files new, every planted file as it was and nothing of ours;
// a run that fails at its staging (after its take-up) leaves every target with bytes it held
// before or its new ones, loses no old bytes, and puts no planted bytes in a target's place.
TEST(ApplyUpdate, FromEveryStartingStateTheUpdateCompletesAndFailsCleanly) {
    const std::wstring planted = Target(0) + L".00112233445566ff.old";
    const TStartCase cases[] = {
        {"a swap cut short", [](TInstall& i) { KillAt(i, IsRename, 3); }, {}},
        {"a swap cut between a target's two renames",
         [](TInstall& i) { KillAt(i, IsRename, 5); },
         {}},
        {"a missing target created, the next moved aside",
         [](TInstall& i) {
             i.Fs.Files.erase(Target(1));
             i.Before = i.Fs.Files;
             // Killed after the third target's old file moved aside.
             KillAt(
                 i,
                 [](const std::string& c) { return c.starts_with("Rename " + ToUtf8(Target(2))); },
                 1);
         },
         {}},
        {"killed while removing the old files",
         [](TInstall& i) {
             KillAt(
                 i, [](const std::string& c) { return OpOf(c) == "Delete"; }, 2);
         },
         {}},
        {"another version's swap cut short",
         [](TInstall& i) {
             const auto ours = i.Items;
             i.Items = OtherVersion();
             KillAt(i, IsRename, 5, WriteOther);
             i.Items = ours;
         },
         {}},
        // A second file at the name of an old file, and one beside: neither reaches a target.
        {"an old file planted beside a killed swap's",
         [&](TInstall& i) {
             KillAt(i, IsRename, 3);
             TFile other{"planted by another account"};
             other.Owner = "other";
             i.Fs.Files[planted] = other;
         },
         {planted}},
        // Someone replaced the old file the record names: those bytes are not the old ones,
        // they never reach the target, and the file stays theirs.
        {"a killed swap's old file replaced by another account's",
         [&](TInstall& i) {
             KillAt(i, IsRename, 3);
             for (auto& [path, file] : i.Fs.Files)
                 if (path.ends_with(L".old") && !i.Before.contains(path)) {
                     file.Data = "planted by another account";
                     file.Owner = "other";
                 }
         },
         {OldOf(0)}},
        {"files at our names that no run made",
         [&](TInstall& i) {
             TFile other{OldBytes(0) + "x"};
             other.Owner = "other";
             i.Fs.Files[planted] = other;
             i.Fs.Files[Target(1) + L".00112233445566ff.new"] = {"", false, true};
             TFile link{"", false, false, true};
             link.LinkTo = Elsewhere;
             i.Fs.Files[Target(2) + L".00112233445566ff.old"] = link;
         },
         {planted, Target(1) + L".00112233445566ff.new", Target(2) + L".00112233445566ff.old"}},
        {"the targets put back to their old bytes after a complete swap",
         [](TInstall& i) {
             KillAt(
                 i, [](const std::string& c) { return OpOf(c) == "Delete"; }, 1);
             for (std::size_t t = 0; t < Count; ++t)
                 i.Fs.Files[Target(t)].Data = OldBytes(t);
         },
         {}},
        {"a target changed after a swap cut short",
         [](TInstall& i) {
             KillAt(i, IsRename, 3);
             i.Fs.Files[Target(3)].Data = "changed by a file check";
             i.Before[Target(3)].Data = "changed by a file check";
         },
         {}},
        // Names in another case are the same files to Windows.
        {"a killed swap's files renamed in another case",
         [](TInstall& i) {
             KillAt(i, IsRename, 3);
             TTree renamed;
             for (auto& [path, file] : i.Fs.Files) {
                 std::wstring p = path;
                 if (!i.Before.contains(p))
                     for (std::size_t c = Folder.size() + 1; c < p.size(); ++c)
                         p[c] = TFileSystemDouble::TNoCase::Fold(p[c]) == p[c] && p[c] >= L'a' &&
                                        p[c] <= L'z'
                                    ? static_cast<wchar_t>(p[c] - L'a' + L'A')
                                    : p[c];
                 renamed[p] = file;
             }
             i.Fs.Files = renamed;
         },
         {}},
    };
    for (const auto& c : cases) {
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (fails ? ", then a run that fails" : ""));
            TInstall install;
            c.Arrange(install);
            const TTree start = install.Fs.Files;
            const TTree game = install.Before;
            const std::string raised = ApplyCatching(install, [&](std::size_t I, TStream& F) {
                if (fails && I == 2)
                    throw EResNotFound(L"DAT2");
                TInstall::WriteNew(I, F);
            });
            const TTree& tree = install.Fs.Files;
            // A game already new has nothing to stage: that run completes too.
            const bool failed = fails && TargetsOf(start, game) != TSetState::New;
            EXPECT_EQ(raised.empty(), !failed) << raised;
            EXPECT_TRUE(TargetsHoldOnly(tree, game)) << "other bytes at a target";
            EXPECT_TRUE(failed ? NothingLostSince(tree, start, game)
                               : TargetsOf(tree, game) == TSetState::New);
            EXPECT_TRUE(OthersUntouched(tree, game));
            for (const auto& stays : c.Stays)
                EXPECT_TRUE(tree.contains(stays) && tree.at(stays) == start.at(stays))
                    << ToUtf8(stays);
            EXPECT_EQ(install.Fs.OpenHandles(), 0u);
            if (!failed) {
                TTree expected = install.Updated();
                for (const auto& stays : c.Stays)
                    expected[stays] = start.at(stays);
                EXPECT_EQ(Names8(tree), Names8(expected));
                EXPECT_TRUE(tree == expected);
            }
        }
    }
}

// The case of a missing target: mg_data.mbl was missing, a run swapped KALDOREN.EXE,
// created mg_data.mbl, moved mg_data2.mbl aside and was killed; the next run fails. The take-up
// goes back exactly by the record: mg_data.mbl is missing again, and no old file is lost.
TEST(ApplyUpdate, AMissingTargetGoesBackToMissing) {
    TInstall install;
    install.Fs.Files.erase(Target(1));
    install.Before = install.Fs.Files;
    KillAt(
        install, [](const std::string& c) { return c.starts_with("Rename " + ToUtf8(Target(2))); },
        1);
    ASSERT_TRUE(install.Fs.Files.contains(Target(1)));
    ASSERT_FALSE(install.Fs.Files.contains(Target(2)));
    install.Fs.Hold(Target(3), 1000000);
    EXPECT_EQ(ApplyCatching(install), CreateError(3));
    ExpectUnchanged(install);
}

// A record only this user, or an elevated run of theirs, can have written is played back: one
// that anybody else planted (here: one that would remove a target) changes nothing.
TEST(ApplyUpdate, ARecordSomeoneElseWroteIsNeverPlayedBack) {
    for (const char* owner : {"other", "user", "admins"}) {
        SCOPED_TRACE(owner);
        TInstall install;
        Update::TRecord record;
        record.Generation = 7;
        for (std::size_t i = 0; i < Count; ++i) {
            // The first target as it is "new", and said not to have existed: going back removes
            // it. The others as they are "old".
            const std::string now = OldBytes(i);
            const Digest::TValue d = Digest::Of(now.data(), now.size());
            record.Entries.push_back({Names[i], Names[i] + L".0000000000000001.old",
                                      Names[i] + L".0000000000000002.new", i != 0, d,
                                      i == 0 ? d : Digest::Of("y", 1)});
        }
        const auto bytes = Update::EncodeRecord(record);
        TFile file{std::string(bytes.begin(), bytes.end())};
        file.Owner = owner;
        install.Fs.Files[Target(0) + L".00000000000000aa.rec"] = file;
        install.Fs.Hold(Target(3), 1000000); // the run itself fails after its take-up
        EXPECT_EQ(ApplyCatching(install), CreateError(3));
        const bool ours = std::string(owner) != "other";
        // Played back, the record would remove the first target, which it says did not exist.
        EXPECT_EQ(install.Fs.Files.contains(Target(0)), !ours);
    }
}

// A record cut short before it was on disk is ours and useless: it goes. One of another format
// (another program's, or a later updater's) stays as it is.
TEST(ApplyUpdate, ATornRecordGoesAForeignOneStays) {
    TInstall install;
    install.Apply();
    TInstall probe;
    Update::TRecord record;
    record.Generation = 1;
    record.Entries.push_back({Names[0], L"a.old", L"a.new", true, {}, {}});
    auto bytes = Update::EncodeRecord(record);
    const std::wstring torn = Target(0) + L".00000000000000aa.rec";
    const std::wstring foreign = Target(0) + L".00000000000000bb.rec";
    install.Fs.Files[torn] = {std::string(bytes.begin(), bytes.end() - 3)};
    bytes[8] = 2; // version 2
    install.Fs.Files[foreign] = {std::string(bytes.begin(), bytes.end())};
    install.Apply();
    EXPECT_FALSE(install.Fs.Files.contains(torn));
    EXPECT_TRUE(install.Fs.Files.contains(foreign));
}

// The record's stored form: every byte of it counts, and nothing but a whole record decodes.
TEST(UpdateRecord, DecodesOnlyWhatItEncoded) {
    Update::TRecord record;
    record.Generation = 0x0102030405060708u;
    record.Entries.push_back(
        {L"KALDOREN.EXE", L"K.old", L"K.new", true, Digest::Of("o", 1), Digest::Of("n", 1)});
    record.Entries.push_back(
        {L"세이브 \xD83C\xDFAE.dat", L"S.old", L"S.new", false, {}, Digest::Of("m", 1)});
    const auto bytes = Update::EncodeRecord(record);
    Update::TRecord back;
    ASSERT_EQ(Update::DecodeRecord(bytes, back), Update::TDecoded::Valid);
    EXPECT_EQ(back.Generation, record.Generation);
    ASSERT_EQ(back.Entries.size(), 2u);
    EXPECT_EQ(back.Entries[1].Target, record.Entries[1].Target);
    EXPECT_EQ(back.Entries[0].Old, record.Entries[0].Old);
    EXPECT_FALSE(back.Entries[1].Existed);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const auto decoded = Update::DecodeRecord(std::span(bytes).first(cut), back);
        EXPECT_NE(decoded, Update::TDecoded::Valid) << cut;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        auto damaged = bytes;
        damaged[at] ^= 0x10;
        EXPECT_NE(Update::DecodeRecord(damaged, back), Update::TDecoded::Valid) << at;
    }
    // Names that lead out of the folder are never a record's.
    for (const wchar_t* name : {L"..", L"a\\b", L"c:x", L"a/b", L""}) {
        Update::TRecord bad = record;
        bad.Entries[0].OldName = name;
        EXPECT_NE(Update::DecodeRecord(Update::EncodeRecord(bad), back), Update::TDecoded::Valid)
            << ToUtf8(name);
    }
}

// The waits for a hold start at 10 ms and double up to 100 ms: a hold of 1 s costs 14 tries and
// 1,050 ms of waiting (10 + 20 + 40 + 80, then 100 at a time), neither a try every 10 ms nor a
// first wait of 100 ms.
TEST(ApplyUpdate, WaitsStartShortAndDoubleUpToTheirCeiling) {
    TInstall install;
    install.Fs.Hold(Target(2), 2000);
    install.Apply();
    ExpectUpdated(install);
    const auto& calls = install.Fs.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "OpenExclusive " + ToUtf8(Target(2))), 14);
    EXPECT_EQ(install.Fs.Slept(), 1050u);
}

// A file a killed run's record names, held by another program past the waits: the run fails
// naming its target, changes nothing, and the next run, once the hold is over, completes.
TEST(ApplyUpdate, AHeldFileOfAKilledRunFailsTheRunUntilTheHoldEnds) {
    TInstall install;
    KillAt(install, IsRename, 3);
    const TTree left = install.Fs.Files;
    for (const auto& [path, file] : left)
        if (path.ends_with(L".old"))
            install.Fs.Hold(path, 1000000);
    try {
        install.Apply();
        ADD_FAILURE() << "completed";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), Format(Messages::SFCreateError, Target(0)));
        EXPECT_EQ(e.Cause(), Fs::SharingViolation);
    }
    // It goes back as far as it can; the held file's target keeps the new file until then.
    EXPECT_EQ(TargetsOf(install.Fs.Files, left), TSetState::Old);
    EXPECT_TRUE(NothingLost(install.Fs.Files, install.Before));
    install.Fs.EndHolds();
    install.Apply();
    ExpectUpdated(install);
}

// Every call of a rollback fails in turn, after the swap failed at its last rename or could not
// be made durable: no target is missing, no old bytes are lost, and the next run completes.
TEST(ApplyUpdate, EveryCallOfTheRollbackFailsInTurn) {
    const auto clean = CleanRun();
    std::vector<std::size_t> triggers;
    for (std::size_t k = 0; k < clean.size(); ++k)
        if (clean[k] == "Rename " + ToUtf8(NewOf(3)) + " -> " + ToUtf8(Target(3)) ||
            clean[k] == "Flush " + ToUtf8(Target(3)))
            triggers.push_back(k);
    ASSERT_EQ(triggers.size(), 2u);
    for (const std::size_t trigger : triggers) {
        // The rollback's calls when nothing else fails.
        TInstall probe;
        probe.Fs.FailCall(trigger, FaultFor(OpOf(clean[trigger])));
        EXPECT_NE(ApplyCatching(probe), "");
        ExpectUnchanged(probe);
        const auto calls = probe.Fs.Calls();
        for (std::size_t j = trigger + 1; j < calls.size(); ++j) {
            SCOPED_TRACE(clean[trigger] + " fails, then " + calls[j]);
            TInstall install;
            install.Fs.FailCall(trigger, FaultFor(OpOf(clean[trigger])));
            install.Fs.FailCall(j, FaultFor(OpOf(calls[j])));
            EXPECT_NE(ApplyCatching(install), "");
            const TTree& tree = install.Fs.Files;
            for (std::size_t t = 0; t < Count; ++t)
                EXPECT_TRUE(tree.contains(Target(t))) << ToUtf8(Names[t]) << " is missing";
            EXPECT_TRUE(NothingLost(tree, install.Before)) << "an old file is lost";
            EXPECT_TRUE(TargetsHoldOnly(tree, install.Before));
            EXPECT_TRUE(OthersUntouched(tree, install.Before));
            EXPECT_EQ(install.Fs.OpenHandles(), 0u);
            install.Apply();
            ExpectUpdated(install);
        }
    }
}

// The rollback has an allowance of its own: a check that spent the whole of the update's on a
// hold still leaves the rollback the waits it needs to put back an old file another program
// holds for a moment.
TEST(ApplyUpdate, TheRollbackWaitsOnAnAllowanceOfItsOwn) {
    const std::string lastNewIn = "Rename " + ToUtf8(NewOf(3)) + " -> " + ToUtf8(Target(3));
    TInstall probe;
    probe.Fs.Hold(Target(1), 1000 + Update::WaitBudgetMs - 50);
    probe.Apply();
    const auto calls = probe.Fs.Calls();
    const auto at = std::find(calls.begin(), calls.end(), lastNewIn);
    ASSERT_NE(at, calls.end());

    TInstall install;
    install.Fs.Hold(Target(1), 1000 + Update::WaitBudgetMs - 50);
    install.Fs.FailCall(static_cast<std::size_t>(at - calls.begin()), Fs::AccessDenied);
    // The last target's old file, aside, held for 0.3 s more.
    install.Fs.Hold(OldOf(3), 1000 + Update::WaitBudgetMs + 300);
    EXPECT_EQ(ApplyCatching(install), CreateError(3));
    ExpectUnchanged(install);
    EXPECT_GT(install.Fs.Slept(), Update::WaitBudgetMs);
    EXPECT_LE(install.Fs.Slept(), Update::WaitBudgetMs + Update::RollbackWaitBudgetMs);
}

} // namespace
