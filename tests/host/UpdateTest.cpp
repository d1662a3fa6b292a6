// The update as one step, over the in-memory tree: every call of an update made to fail, or to
// be the last before a kill, other programs' holds waited out within the budget, targets that
// must not be replaced, names planted in advance, and what a killed update left taken up.
#include <gtest/gtest.h>

#include "classlib/core/Exceptions.h"
#include "classlib/core/Messages.h"
#include "classlib/streams/Streams.h"
#include "classlib/text/Unicode.h"
#include "payload/Update.h"
#include "testkit/DrawnNames.h"
#include "testkit/FileSystemDouble.h"
#include "testkit/UpdateFixture.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace updatefixture;
using TFile = TFileSystemDouble::TFile;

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

// What an update raised: "" when it completed, else the exception's message in UTF-8.
std::string ApplyCatching(TInstall& Install, const TStager& Stage = TInstall::WriteNew) {
    try {
        Install.Apply(Stage);
        return "";
    } catch (const Exception& e) {
        return ToUtf8(e.Message());
    }
}

// The target whose file a call names first (the folder's calls: the first target).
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

// A file a killed update left beside target I: its new file staged (L".new") or its old file
// moved aside (L".old").
std::wstring LeftBy(std::size_t I, const wchar_t* Suffix) {
    return Target(I) + L".00112233445566ff" + Suffix;
}

// The fault a failing call of each kind answers with.
TFsStatus FaultFor(const std::string& Op) {
    return Op == "Write" || Op == "Flush" ? Fs::DiskFull
           : Op == "Close"                ? TFileSystemDouble::InvalidHandle
                                          : Fs::AccessDenied;
}

using drawnnames::Drawn;

TEST(ApplyUpdate, ReplacesEveryTargetAndTouchesNothingElse) {
    TInstall install;
    install.Apply();
    ExpectUpdated(install);
    EXPECT_EQ(install.Fs.Slept(), 0u);
}

// Every new file written, then every one flushed, before the first rename; each target swapped
// after the one before it (old aside, then new in); then each target flushed where it now lies,
// before anything is removed.
TEST(ApplyUpdate, StagesFlushesSwapsInOrderAndMakesTheSwapDurable) {
    std::vector<std::string> order;
    for (const auto& c : CleanRun()) {
        const std::string op = OpOf(c);
        if (op == "Write" || op == "Flush" || op == "Rename" || op == "Delete")
            order.push_back(op + " " + c.substr(c.rfind('\\') + 1));
    }
    const std::string drawn = "." + ToUtf8(drawnnames::Drawn(0)).substr(0, 15);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < Count; ++i)
        for (int piece = 0; piece < 2; ++piece)
            expected.push_back("Write " + ToUtf8(Names[i]) + drawn + std::to_string(i + 1) +
                               ".new");
    for (std::size_t i = 0; i < Count; ++i)
        expected.push_back("Flush " + ToUtf8(Names[i]) + drawn + std::to_string(i + 1) + ".new");
    for (std::size_t i = 0; i < Count; ++i) {
        expected.push_back("Rename " + ToUtf8(Names[i]) + drawn + std::to_string(i + 5) + ".old");
        expected.push_back("Rename " + ToUtf8(Names[i]));
    }
    for (std::size_t i = 0; i < Count; ++i)
        expected.push_back("Flush " + ToUtf8(Names[i]));
    for (std::size_t i = 0; i < Count; ++i)
        expected.push_back("Delete " + ToUtf8(Names[i]) + drawn + std::to_string(i + 5) + ".old");
    EXPECT_EQ(order, expected);
}

// One update looks at the folder once: it holds it, lists it and resolves it once, whatever it
// then opens.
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

// Every call of an update, made to fail in turn: either the update fails and the tree is as it
// was, or the call did not matter (a close, the removal of an old file at the very end, which
// the next update takes up) and the update is complete.
TEST(ApplyUpdate, EveryCallThatFailsLeavesTheFolderAsItWasOrTheUpdateComplete) {
    const auto calls = CleanRun();
    for (std::size_t k = 0; k < calls.size(); ++k) {
        const std::string op = OpOf(calls[k]);
        SCOPED_TRACE("call " + std::to_string(k) + ": " + calls[k]);
        TInstall install;
        install.Fs.FailCall(k, FaultFor(op));
        const std::string raised = ApplyCatching(install);
        if (op == "Close") {
            EXPECT_EQ(raised, "");
            ExpectUpdated(install);
        } else if (op == "Read") {
            // Only the look at whether the targets are already new reads them: a target it
            // cannot read is updated.
            EXPECT_EQ(raised, "");
            ExpectUpdated(install);
        } else if (op == "Delete") {
            // The old file that could not go is the only trace, and the next update removes it.
            EXPECT_EQ(raised, "");
            EXPECT_EQ(TargetsOf(install.Fs.Files), TSetState::New);
            EXPECT_EQ(OursIn(install.Fs.Files), 1u);
            install.Apply();
            ExpectUpdated(install);
        } else {
            EXPECT_EQ(raised,
                      op == "Write" || op == "Flush"
                          ? ToUtf8(Messages::SWriteError)
                          : ToUtf8(Format(Messages::SFCreateError, Target(TargetNamed(calls[k])))));
            ExpectUnchanged(install);
        }
    }
}

// What the run after a killed update or a power cut must leave, whatever fails in it. The set is
// the whole old game or the whole new one; the only exceptions are a run that failed before its
// take-up could act (it changed nothing: the folder is as the kill left it), and a take-up that
// failed putting an old file back (the folder is then as a kill leaves it, and the message names
// that target). Logically, as the take-up of yet another run sees it, the set is whole always.
struct TNextRun {
    std::string Raised;
    TTree Before; // as the killed run left it
};

void ExpectWholeAfter(const TInstall& Install, const TNextRun& Run, const std::string& FailedCall,
                      bool BeforeTakeUpActs, bool PutBack) {
    const TTree& tree = Install.Fs.Files;
    EXPECT_NE(LogicalOf(tree), TSetState::Mixed) << "the set is split for good";
    EXPECT_TRUE(OthersUntouched(tree, Install.Before)) << "a file not ours changed";
    EXPECT_EQ(Install.Fs.OpenHandles(), 0u);
    if (Run.Raised.empty()) {
        EXPECT_EQ(TargetsOf(tree), TSetState::New);
        return;
    }
    if (TargetsOf(tree) != TSetState::Mixed)
        return;
    if (BeforeTakeUpActs) {
        // Staged files of the killed run may go: their bytes are the payloads'.
        const auto withoutNew = [](TTree Tree) {
            std::erase_if(Tree, [](const auto& E) {
                return IsOurs(E.first, E.second) && E.first.ends_with(L".new");
            });
            return Tree;
        };
        EXPECT_TRUE(withoutNew(tree) == withoutNew(Run.Before))
            << "failed at " << FailedCall << " with a split set, after changing it";
    } else {
        EXPECT_TRUE(PutBack) << "failed at " << FailedCall << " (" << Run.Raised
                             << ") and left the set split";
    }
}

// Every kill point of a clean update, or every point of a power cut, crossed with every call of
// the next update failing in turn (and with none): the next update leaves the whole old game or
// the whole new one, and a third, meeting nothing, completes and leaves nothing of ours.
void ExpectEveryFailureAfterEveryStopLeavesTheSetWhole(bool power) {
    const auto clean = CleanRun();
    std::size_t runs = 0;
    for (std::size_t k = 0; k <= clean.size(); ++k) {
        SCOPED_TRACE((power ? "power cut at call " : "killed at call ") + std::to_string(k));
        TInstall first;
        first.Fs.Logging = false;
        if (power)
            first.Fs.CutPowerAtCall(k);
        else
            first.Fs.KillAtCall(k);
        ApplyCatching(first);
        if (power && k == clean.size())
            first.Fs.CutPower(); // after the completion box
        else
            first.Fs.Revive();
        const TTree left = first.Fs.Files;
        ASSERT_NE(LogicalOf(left), TSetState::Mixed) << "the kill itself split the set";
        if (k == clean.size()) {
            ASSERT_EQ(TargetsOf(left), TSetState::New) << "completed, but not on disk";
        }

        // The next run's calls when it meets nothing, then each of them failing in turn.
        TInstall probe;
        probe.Fs.Load(left);
        ApplyCatching(probe);
        const auto calls = probe.Fs.Calls();
        for (std::size_t j = 0; j <= calls.size(); ++j) {
            TInstall next;
            next.Fs.Logging = false;
            next.Fs.Load(left);
            std::string op = "none";
            if (j < calls.size()) {
                op = OpOf(calls[j]);
                next.Fs.FailCall(j, FaultFor(op));
            }
            const TNextRun run{ApplyCatching(next), left};
            // Until the first rename, the first creation or the first removal, the take-up
            // has only looked.
            bool acted = false;
            for (std::size_t c = 0; c < j && !acted; ++c)
                acted = OpOf(calls[c]) == "Rename" || OpOf(calls[c]) == "CreateNew" ||
                        OpOf(calls[c]) == "Delete";
            bool putBack = false;
            if (op == "Rename") {
                // A take-up's rename comes before the first new file is created.
                bool staged = false;
                for (std::size_t c = 0; c < j; ++c)
                    staged = staged || OpOf(calls[c]) == "CreateNew";
                putBack = !staged;
                if (putBack) {
                    EXPECT_EQ(run.Raised, ToUtf8(Format(Messages::SFCreateError,
                                                        Target(TargetNamed(calls[j])))))
                        << "a put-back that fails names its target";
                }
            }
            SCOPED_TRACE("next run fails at call " + std::to_string(j) + ": " +
                         (j < calls.size() ? calls[j] : "none"));
            ExpectWholeAfter(next, run, op, !acted, putBack);
            // The third run meets nothing and completes; nothing of ours stays.
            next.Apply();
            ExpectUpdated(next);
            ++runs;
            if (::testing::Test::HasFailure())
                return;
        }
    }
    std::printf("%zu schedules of three runs\n", runs);
}

TEST(ApplyUpdate, AfterAnyKillAnyFailureOfTheNextRunLeavesTheSetWhole) {
    ExpectEveryFailureAfterEveryStopLeavesTheSetWhole(false);
}

TEST(ApplyUpdate, AfterAnyPowerCutAnyFailureOfTheNextRunLeavesTheSetWhole) {
    ExpectEveryFailureAfterEveryStopLeavesTheSetWhole(true);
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

// The error says what stopped the update where that tells the user what to do: another
// program's hold past the waits (32), or the system refusing this user (5). A file that is
// read-only, a folder or a link is neither.
TEST(ApplyUpdate, TheErrorCarriesTheHoldOrRefusalThatStoppedIt) {
    using TOp = TFileSystemDouble::TOp;
    const struct {
        const char* Name;
        std::function<void(TInstall&)> Arrange;
        std::uint32_t Cause;
    } cases[] = {
        {"a target held past the waits", [](TInstall& i) { i.Fs.Hold(Target(0), 6000); }, 32},
        {"the folder held past the waits", [](TInstall& i) { i.Fs.Hold(Folder, 6000); }, 32},
        {"a target this user may not open",
         [](TInstall& i) { i.Fs.FailNth(TOp::OpenExclusive, 1, Fs::AccessDenied); }, 5},
        {"a folder this user may not write",
         [](TInstall& i) { i.Fs.FailNth(TOp::CreateNew, 0, Fs::AccessDenied); }, 5},
        {"a target this user may not rename",
         [](TInstall& i) { i.Fs.FailNth(TOp::Rename, 2, Fs::AccessDenied); }, 5},
        {"a folder this user may not list",
         [](TInstall& i) { i.Fs.FailNth(TOp::OpenFolder, 0, Fs::AccessDenied); }, 5},
        {"a read-only target", [](TInstall& i) { i.Fs.Files[Target(1)].ReadOnly = true; }, 0},
        {"a folder at a target",
         [](TInstall& i) {
             i.Fs.Files[Target(2)] = {"", false, true};
         },
         0},
        {"a link at a target", [](TInstall& i) { i.Fs.Files[Target(3)].Link = true; }, 0},
        {"a missing folder", [](TInstall& i) { i.Fs.Folders.erase(Folder); }, 0},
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

// A run that finds every target already holding its new bytes, with nothing of ours beside
// them, writes nothing: no file is created, renamed, removed, written or flushed. One target
// still old, or a file of ours beside them, and the run does its work.
TEST(ApplyUpdate, ARunAfterACompleteOneWritesNothing) {
    const auto writes = [](const TInstall& Install) {
        std::vector<std::string> found;
        for (const auto& c : Install.Fs.Calls())
            if (const std::string op = OpOf(c); op == "CreateNew" || op == "Rename" ||
                                                op == "Delete" || op == "Write" || op == "Flush")
                found.push_back(c);
        return found;
    };
    TInstall install;
    install.Apply();
    const TTree updated = install.Fs.Files;
    const std::size_t before = install.Fs.Calls().size();
    install.Apply();
    EXPECT_TRUE(install.Fs.Files == updated);
    EXPECT_EQ(install.Fs.OpenHandles(), 0u);
    const std::vector<std::string> second(
        install.Fs.Calls().begin() + static_cast<std::ptrdiff_t>(before), install.Fs.Calls().end());
    for (const auto& c : second)
        EXPECT_TRUE(OpOf(c) == "OpenFolder" || OpOf(c) == "List" || OpOf(c) == "OpenExclusive" ||
                    OpOf(c) == "Read" || OpOf(c) == "Close")
            << c;

    const struct {
        const char* Name;
        std::function<void(TInstall&)> Arrange;
    } notDone[] = {
        {"the last target old", [](TInstall& i) { i.Fs.Files[Target(3)] = {OldBytes(3)}; }},
        {"a target missing", [](TInstall& i) { i.Fs.Files.erase(Target(1)); }},
        {"a target one byte longer",
         [](TInstall& i) { i.Fs.Files[Target(2)] = {NewBytes(2) + "x"}; }},
    };
    for (const auto& c : notDone) {
        SCOPED_TRACE(c.Name);
        TInstall again;
        for (std::size_t i = 0; i < Count; ++i)
            again.Fs.Files[Target(i)] = {NewBytes(i)};
        c.Arrange(again);
        again.Apply();
        ExpectUpdated(again);
        EXPECT_FALSE(writes(again).empty());
    }
}

struct TRefusalCase {
    const char* Name;
    std::function<void(TInstall&)> Arrange;
    std::size_t Target; // the one the error names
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
        {"a link", [](TInstall& i) { i.Fs.Files[Target(3)].Link = true; }, 3},
        {"missing folder", [](TInstall& i) { i.Fs.Folders.erase(Folder); }, 0},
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
    const TLeftoverCase cases[] = {
        {"new files, whole and torn",
         [&](TInstall& i) {
             i.Fs.Files[LeftBy(0, L".new")] = {NewBytes(0)};
             i.Fs.Files[LeftBy(1, L".new")] = {"torn"};
         },
         {}},
        {"an old file whose target was swapped",
         [&](TInstall& i) {
             i.Fs.Files[Target(2)] = {NewBytes(2)};
             i.Fs.Files[LeftBy(2, L".old")] = {OldBytes(2)};
         },
         {}},
        // Killed between moving the old file aside and the new one in.
        {"an old file whose target is missing",
         [&](TInstall& i) {
             i.Fs.Files.erase(Target(3));
             i.Fs.Files[LeftBy(3, L".old")] = {OldBytes(3)};
         },
         {}},
        // Links at names of ours were not made by us: deleting through one would delete what it
        // leads to.
        {"links at names of ours",
         [&](TInstall& i) {
             i.Fs.Files[LeftBy(0, L".new")] = {"x", false, false, true};
             i.Fs.Files[LeftBy(1, L".old")] = {"x", false, false, true};
         },
         {LeftBy(0, L".new"), LeftBy(1, L".old")}},
        {"a folder at a name of ours",
         [&](TInstall& i) {
             i.Fs.Files[LeftBy(0, L".new")] = {"", false, true};
         },
         {LeftBy(0, L".new")}},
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
    install.Fs.Files[LeftBy(3, L".old")] = {OldBytes(3)};
    install.Fs.Files[Target(1)].ReadOnly = true;
    EXPECT_THROW(install.Apply(), EFCreateError);
    TTree expected = install.Before;
    expected[Target(1)].ReadOnly = true;
    EXPECT_TRUE(install.Fs.Files == expected);
    EXPECT_EQ(install.Fs.OpenHandles(), 0u);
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

// The issue's own case: a run killed at its first rename (the game's program moved aside), then
// a run that fails because another program holds mg_gra3.mbl past every wait: the program goes
// back, every file is old, and the error names mg_gra3.mbl.
TEST(ApplyUpdate, AKilledSwapIsUndoneEvenWhenTheNextRunFails) {
    const auto clean = CleanRun();
    const auto firstRename = static_cast<std::size_t>(
        std::find_if(clean.begin(), clean.end(),
                     [](const std::string& c) { return OpOf(c) == "Rename"; }) -
        clean.begin());
    for (const std::size_t k : {firstRename + 1, firstRename + 2, firstRename + 5}) {
        SCOPED_TRACE("killed after call " + std::to_string(k));
        TInstall install;
        install.Fs.KillAtCall(k);
        ApplyCatching(install);
        install.Fs.Revive();
        ASSERT_EQ(TargetsOf(install.Fs.Files), TSetState::Mixed);
        install.Fs.Hold(Target(3), 1000000);
        EXPECT_EQ(ApplyCatching(install), ToUtf8(Format(Messages::SFCreateError, Target(3))));
        ExpectUnchanged(install);
    }
}

struct TDirectionCase {
    const char* Name;
    std::function<void(TInstall&)> Arrange;
    // Of a run whose staging then fails: what the take-up left, and what that run raised.
    TSetState After;
    std::string Raised;
};

// The take-up's direction, seen through a run that fails just after it: forward when every
// target already holds its new bytes, back otherwise.
TEST(ApplyUpdate, TheTakeUpDecidesItsDirectionByTheDigests) {
    const auto old = [](std::size_t I) { return LeftBy(I, L".old"); };
    const std::string malformed = ToUtf8(L"DAT2 リソースが見つかりません");
    const TDirectionCase cases[] = {
        // Killed while removing the old files: two of them are gone already.
        {"every target new, two old files left",
         [&](TInstall& i) {
             for (std::size_t t = 0; t < Count; ++t)
                 i.Fs.Files[Target(t)] = {NewBytes(t)};
             i.Fs.Files[old(1)] = {OldBytes(1)};
             i.Fs.Files[old(3)] = {OldBytes(3)};
         },
         // Once the old files are gone there is nothing left to do: nothing is staged.
         TSetState::New, ""},
        {"two targets new, each with its old file beside",
         [&](TInstall& i) {
             for (const std::size_t t : {0u, 1u}) {
                 i.Fs.Files[Target(t)] = {NewBytes(t)};
                 i.Fs.Files[old(t)] = {OldBytes(t)};
             }
         },
         TSetState::Old, malformed},
        {"every target new but the last, which is missing beside its old file",
         [&](TInstall& i) {
             for (std::size_t t = 0; t < 3; ++t) {
                 i.Fs.Files[Target(t)] = {NewBytes(t)};
                 i.Fs.Files[old(t)] = {OldBytes(t)};
             }
             i.Fs.Files.erase(Target(3));
             i.Fs.Files[old(3)] = {OldBytes(3)};
         },
         TSetState::Old, malformed},
        // One byte off is not new: the digest, not the size, decides. Those bytes exist nowhere
        // else, so nothing is put back over them.
        {"every target new but one byte of the last",
         [&](TInstall& i) {
             for (std::size_t t = 0; t < Count; ++t) {
                 i.Fs.Files[Target(t)] = {NewBytes(t)};
                 i.Fs.Files[old(t)] = {OldBytes(t)};
             }
             i.Fs.Files[Target(3)].Data.back() ^= 1;
         },
         TSetState::Mixed, ToUtf8(Format(Messages::SFCreateError, Target(3)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TInstall install;
        c.Arrange(install);
        const TTree before = install.Fs.Files;
        // The staging fails after the take-up.
        EXPECT_EQ(ApplyCatching(install,
                                [](std::size_t Index, TStream& NewFile) {
                                    if (Index == 2)
                                        throw EResNotFound(L"DAT2");
                                    TInstall::WriteNew(Index, NewFile);
                                }),
                  c.Raised);
        const TTree& tree = install.Fs.Files;
        if (c.After == TSetState::Mixed) {
            EXPECT_TRUE(tree == before) << "changed what it could not take up";
        } else {
            EXPECT_EQ(TargetsOf(tree), c.After);
            EXPECT_EQ(OursIn(tree), 0u);
            EXPECT_TRUE(OthersUntouched(tree, install.Before));
        }
        EXPECT_EQ(install.Fs.OpenHandles(), 0u);
    }
}

// A take-up that cannot finish changes nothing it cannot undo and fails the run, naming the
// target: an old file it cannot remove after a complete swap (this run would otherwise add old
// files of its own beside it, and a later take-up could not tell the two apart), or one another
// program holds past the waits, to remove or to put back.
TEST(ApplyUpdate, ATakeUpThatCannotFinishFailsNamingItsTarget) {
    const auto old = [](std::size_t I) { return LeftBy(I, L".old"); };
    const auto allNew = [&](TInstall& I) {
        for (std::size_t t = 0; t < Count; ++t)
            I.Fs.Files[Target(t)] = {NewBytes(t)};
    };
    const TRefusalCase cases[] = {
        {"an old file that cannot be removed",
         [&](TInstall& i) {
             allNew(i);
             i.Fs.Files[old(2)] = {OldBytes(2)};
             i.Fs.FailNth(TFileSystemDouble::TOp::Delete, 0, Fs::AccessDenied);
         },
         2},
        {"an old file held past the waits, to remove",
         [&](TInstall& i) {
             allNew(i);
             i.Fs.Files[old(3)] = {OldBytes(3)};
             i.Fs.Hold(old(3), 1000000);
         },
         3},
        {"an old file held past the waits, to put back",
         [&](TInstall& i) {
             i.Fs.Files[Target(0)] = {NewBytes(0)};
             i.Fs.Files[old(0)] = {OldBytes(0)};
             i.Fs.Hold(old(0), 1000000);
         },
         0},
    };
    ExpectEachRefused(cases);
}

// A target the take-up cannot read leaves it unable to tell which way the killed update went:
// when every target it can read is new, it changes nothing and names the one it could not read.
TEST(ApplyUpdate, TheTakeUpChangesNothingWhenItCannotTell) {
    TInstall install;
    for (std::size_t t = 0; t < Count; ++t)
        install.Fs.Files[Target(t)] = {NewBytes(t)};
    install.Fs.Files[LeftBy(1, L".old")] = {OldBytes(1)};
    install.Fs.Hold(Target(2), 1000000);
    install.Before = install.Fs.Files;
    EXPECT_EQ(ApplyCatching(install), ToUtf8(Format(Messages::SFCreateError, Target(2))));
    ExpectUnchanged(install);
}

// Every call of a rollback fails in turn, after the swap failed at its last rename or could not
// be made durable: no target is missing, no old file is lost, and what could not be undone is
// what the next run's take-up settles, which it then does.
TEST(ApplyUpdate, EveryCallOfTheRollbackFailsInTurn) {
    const auto clean = CleanRun();
    std::vector<std::size_t> triggers;
    for (std::size_t k = 0; k < clean.size(); ++k)
        if (clean[k] == "Rename " + ToUtf8(Target(3)) + "." + ToUtf8(drawnnames::Drawn(4)) +
                            ".new -> " + ToUtf8(Target(3)) ||
            (OpOf(clean[k]) == "Flush" && clean[k].ends_with(ToUtf8(Names[0]))))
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
            // Stopped at the last target, the rollback leaves a complete swap, which the next
            // take-up keeps; stopped earlier, one the take-up undoes.
            EXPECT_NE(LogicalOf(tree), TSetState::Mixed) << "an old file is lost";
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
    const std::wstring lastNewIn =
        L"Rename " + Target(3) + L"." + drawnnames::Drawn(4) + L".new -> " + Target(3);
    TInstall probe;
    probe.Fs.Hold(Target(1), 1000 + Update::WaitBudgetMs - 50);
    probe.Apply();
    const auto calls = probe.Fs.Calls();
    const auto at = std::find(calls.begin(), calls.end(), ToUtf8(lastNewIn));
    ASSERT_NE(at, calls.end());

    TInstall install;
    install.Fs.Hold(Target(1), 1000 + Update::WaitBudgetMs - 50);
    install.Fs.FailCall(static_cast<std::size_t>(at - calls.begin()), Fs::AccessDenied);
    // The last target's old file, aside as the eighth name drawn, held for 0.3 s more.
    install.Fs.Hold(Target(3) + L"." + drawnnames::Drawn(8) + L".old",
                    1000 + Update::WaitBudgetMs + 300);
    EXPECT_EQ(ApplyCatching(install), ToUtf8(Format(Messages::SFCreateError, Target(3))));
    ExpectUnchanged(install);
    EXPECT_GT(install.Fs.Slept(), Update::WaitBudgetMs);
    EXPECT_LE(install.Fs.Slept(), Update::WaitBudgetMs + Update::RollbackWaitBudgetMs);
}

} // namespace
