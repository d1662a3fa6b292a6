// libFuzzer target for the update as one step: each input is a schedule of two or three updates
// in a row over the in-memory tree, with or without a journal, each meeting the failing calls,
// other programs' holds, a failing payload, a kill or a power cut that the input picks; between
// runs a target may change (a reinstall, a store's file check) and another account may plant
// files at names the next run will draw. After every run, judged by content alone: nothing
// outside the game's four files and our own was touched, no target holds bytes it never held,
// no bytes the game held are lost until an update completes, a completed update stays complete,
// a failing run leaves a whole set whole, and a run that was not killed closed every handle. A
// last run that meets nothing completes and leaves exactly the updated install.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "classlib/core/Exceptions.h"
#include "testkit/DrawnNames.h"
#include "testkit/UpdateFixture.h"
#include "update/Record.h"

using namespace updatefixture;

namespace {

// What the schedule so far did, printed with the tree when an oracle fails.
std::string Log;
const TTree* Shown = nullptr;

[[noreturn]] void Broken(const char* What, int Run) {
    std::fprintf(stderr, "update fuzz: run %d: %s\n%s", Run, What, Log.c_str());
    if (Shown)
        for (const auto& [path, file] : *Shown)
            std::fprintf(stderr, "  %s: %zu bytes%s\n", ToUtf8(path).c_str(), file.Data.size(),
                         file.Data.empty() ? "" : (" of '" + file.Data.substr(0, 1) + "'").c_str());
    std::abort();
}

using TOp = TFileSystemDouble::TOp;

// What each kind of call can answer when it fails: a file held by another program, access
// refused, a full disk, a name taken meanwhile. Only answers the system can give.
struct TFaultKind {
    TOp Op;
    TFsStatus Status;
};
constexpr TFaultKind Faults[] = {
    {TOp::OpenFolder, Fs::SharingViolation},
    {TOp::OpenFolder, Fs::AccessDenied},
    {TOp::List, Fs::AccessDenied},
    {TOp::OpenExclusive, Fs::SharingViolation},
    {TOp::OpenExclusive, Fs::AccessDenied},
    {TOp::CreateNew, Fs::AccessDenied},
    {TOp::CreateNew, Fs::FileExists},
    {TOp::CreateNew, Fs::DiskFull},
    {TOp::Read, Fs::AccessDenied},
    {TOp::Write, Fs::DiskFull},
    {TOp::Write, Fs::AccessDenied},
    {TOp::Flush, Fs::DiskFull},
    {TOp::Flush, Fs::AccessDenied},
    {TOp::Rename, Fs::AccessDenied},
    {TOp::Rename, Fs::SharingViolation},
    {TOp::Rename, Fs::AlreadyExists},
    {TOp::Delete, Fs::AccessDenied},
    {TOp::Delete, Fs::SharingViolation},
    {TOp::Close, TFileSystemDouble::InvalidHandle},
};

enum class TEnd { None, Kill, PowerCut, PowerCutAfter };

// What the oracle knows across runs: which bytes each target may hold, which must not be lost
// while the update is incomplete, and whether an update has completed since the game last
// changed.
struct TState {
    std::set<std::string> Allowed[Count];
    std::set<std::string> Kept;
    bool Complete = false;
};

// Between runs: a target changed, or a file another account plants at a name a run may draw.
void Meddle(TInstall& Install, FuzzedDataProvider& In, TState& State) {
    TFileSystemDouble& fs = Install.Fs;
    // The next run may start at once; whoever changes the folder comes long after the run, when
    // what it left is on disk.
    if (!In.ConsumeBool())
        return;
    fs.Settle();
    if (In.ConsumeBool()) {
        const std::size_t t = In.ConsumeIntegralInRange<std::size_t>(0, Count - 1);
        const std::string bytes = "changed " + std::to_string(In.ConsumeIntegral<std::uint8_t>());
        const auto was = fs.Files.find(Target(t));
        const std::string before = was == fs.Files.end() ? std::string() : was->second.Data;
        fs.Files[Target(t)] = {bytes};
        // What the change overwrote is lost to the update, unless a copy lies in the folder.
        if (!Kept(fs.Files, before))
            State.Kept.erase(before);
        State.Allowed[t].insert(bytes);
        State.Kept.insert(bytes);
        State.Complete = false;
        Log += "  target " + std::to_string(t) + " changed\n";
    }
    if (In.ConsumeBool()) {
        // A record of this user's with the input's bytes, after a real record's first bytes: one
        // cut short or damaged goes, one of another format stays, neither is played back.
        const auto n = In.ConsumeIntegralInRange<std::uint64_t>(100, 140);
        const std::wstring path = Target(0) + L"." + drawnnames::Drawn(n) + L".rec";
        std::string bytes = In.ConsumeBool() ? std::string("UPDREC\r\n\1\0\0\0", 12) : "";
        bytes += In.ConsumeBytesAsString(In.ConsumeIntegralInRange<std::size_t>(0, 96));
        Update::TRecord record;
        const auto decoded = Update::DecodeRecord(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), record);
        if (decoded != Update::TDecoded::Valid && !fs.Files.contains(path)) {
            fs.Files[path] = {bytes};
            if (decoded == Update::TDecoded::Foreign)
                Install.Before[path] = {bytes};
            Log += "  record planted: " + std::to_string(bytes.size()) + " bytes\n";
        }
    }
    if (In.ConsumeBool()) {
        const std::size_t t = In.ConsumeIntegralInRange<std::size_t>(0, Count - 1);
        const auto n = In.ConsumeIntegralInRange<std::uint64_t>(1, 40);
        const wchar_t* suffix = In.PickValueInArray({L".old", L".new", L".rec"});
        const std::wstring path = Target(t) + L"." + drawnnames::Drawn(n) + suffix;
        if (!fs.Files.contains(path)) {
            TFileSystemDouble::TFile planted{"planted " + std::to_string(n)};
            planted.Owner = "other";
            fs.Files[path] = planted;
            Install.Before[path] = planted;
            Log += "  planted " + ToUtf8(path) + "\n";
        }
    }
}

// One run as the input describes it, then the oracle.
void Run(TInstall& Install, FuzzedDataProvider& In, int Index, TState& State) {
    TFileSystemDouble& fs = Install.Fs;
    // A run that meets nothing must complete and leave nothing of ours.
    bool clean = true;
    const int faults = In.ConsumeIntegralInRange(0, 3);
    Log += "run " + std::to_string(Index) + ":";
    for (int f = 0; f < faults; ++f) {
        const TFaultKind fault = In.PickValueInArray(Faults);
        const auto nth = In.ConsumeIntegralInRange<std::size_t>(0, 15);
        fs.FailNth(fault.Op, nth, fault.Status);
        Log += std::string(" ") + TFileSystemDouble::OpNames[static_cast<int>(fault.Op)] + " " +
               std::to_string(nth) + " fails " + std::to_string(fault.Status) + ";";
        clean = false;
    }
    const int holds = In.ConsumeIntegralInRange(0, 2);
    for (int h = 0; h < holds; ++h) {
        const std::size_t what = In.ConsumeIntegralInRange<std::size_t>(0, Count);
        const auto ms = In.ConsumeIntegralInRange<std::uint64_t>(0, 4000);
        fs.Hold(what == Count ? Folder : Target(what), fs.Now() + ms);
        Log += " hold " + std::to_string(what) + " for " + std::to_string(ms) + " ms;";
        clean = false;
    }
    const auto end = static_cast<TEnd>(In.ConsumeIntegralInRange(0, 3));
    const std::size_t at = In.ConsumeIntegralInRange<std::size_t>(0, 120);
    if (end == TEnd::Kill)
        fs.KillAtCall(at);
    else if (end == TEnd::PowerCut)
        fs.CutPowerAtCall(at);
    // A payload that fails to decode, or decodes to other bytes than its digest names.
    const int badPayload = In.ConsumeIntegralInRange(-2, 3);
    const int badKind = In.ConsumeIntegralInRange(0, 1);
    // An elevated run creates its files as the Administrators group.
    fs.Creator = In.ConsumeBool() ? "admins" : "user";
    clean = clean && end == TEnd::None && badPayload < 0;
    static const char* const Ends[] = {"", "kill", "power cut", "power cut after the run"};
    Log += std::string(" ") + Ends[static_cast<int>(end)] + " at " + std::to_string(at) +
           "; bad payload " + std::to_string(badPayload) + "/" + std::to_string(badKind) + "; " +
           fs.Creator;

    const TTree start = fs.Files;
    bool completed = true;
    try {
        Install.Apply([&](std::size_t I, TStream& NewFile) {
            if (static_cast<int>(I) == badPayload && badKind == 0)
                throw EReadError();
            TInstall::WriteNew(I, NewFile);
            if (static_cast<int>(I) == badPayload)
                NewFile.WriteBuffer("x", 1);
        });
    } catch (const Exception&) {
        completed = false;
    }
    const bool died = fs.CallCount() > at && (end == TEnd::Kill || end == TEnd::PowerCut);
    if (fs.Logging)
        for (std::size_t c = fs.Calls().size() - fs.CallCount(); c < fs.Calls().size(); ++c)
            Log += "    " + fs.Calls()[c] + "\n";
    if (fs.Logging)
        for (const auto& [path, file] : fs.Durable())
            Log += "    ~ " + ToUtf8(path) + ": " + std::to_string(file.Id) + "\n";
    // A process that ends by itself has closed what it opened; a killed one has that done.
    if (!died && fs.OpenHandles() != 0)
        Broken("a handle is still open", Index);
    if (end == TEnd::PowerCutAfter)
        fs.CutPower();
    else
        fs.Revive();
    fs.EndHolds();
    if (died)
        completed = false;
    Log += completed ? " - completed\n" : " - failed\n";
    if (fs.Logging)
        for (const auto& [path, file] : fs.Files)
            Log += "    = " + ToUtf8(path) + ": " + std::to_string(file.Data.size()) + "\n";

    const TTree& tree = fs.Files;
    Shown = &tree;
    if (!OthersUntouched(tree, Install.Before))
        Broken("a file that is not ours changed", Index);
    for (std::size_t i = 0; i < Count; ++i) {
        const auto file = tree.find(Target(i));
        if (file != tree.end() && !State.Allowed[i].contains(file->second.Data))
            Broken("a target holds bytes it never held", Index);
    }
    const bool isNew = TargetsOf(tree, Install.Before) == TSetState::New;
    if (State.Complete && !isNew)
        Broken("a complete update went back", Index);
    if (completed && !isNew)
        Broken("completed, and the targets are not all new", Index);
    // Once the game is new the old bytes may go; once a run has said so, the game stays new.
    if (isNew)
        State.Kept.clear();
    State.Complete = State.Complete || completed;
    for (const auto& bytes : State.Kept)
        if (!Kept(tree, bytes))
            Broken("bytes of the game lost before the update completed", Index);
    // From a whole set with nothing of ours beside it, a run that meets one failure and nothing
    // else leaves every target as it was, or the update complete.
    if (!completed && !died && faults + holds + (badPayload >= 0) == 1 &&
        OursIn(start, Install.Before) == 0 && TargetsOf(tree, start) == TSetState::Mixed)
        Broken("a failing run split a whole set", Index);
    if (clean && !completed)
        Broken("a run that met nothing failed", Index);
    if (clean && !Install.IsUpdated(tree))
        Broken("a run that met nothing left other files than the updated install", Index);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    FuzzedDataProvider in(Data, Size);
    TInstall install;
    // Replaying a finding with UPDATE_FUZZ_CALLS set prints every call of every run.
    static const bool calls = std::getenv("UPDATE_FUZZ_CALLS") != nullptr;
    install.Fs.Logging = calls;
    install.Fs.Durability = in.ConsumeBool() ? TFileSystemDouble::TDurability::NoJournal
                                             : TFileSystemDouble::TDurability::Journal;
    Log.clear();
    Shown = &install.Fs.Files;
    TState state;
    for (std::size_t i = 0; i < Count; ++i) {
        state.Allowed[i] = {OldBytes(i), NewBytes(i)};
        state.Kept.insert(OldBytes(i));
    }
    const int runs = in.ConsumeIntegralInRange(2, 3);
    for (int r = 0; r < runs; ++r) {
        Run(install, in, r, state);
        Meddle(install, in, state);
    }
    // The next run that meets nothing completes, and leaves exactly the updated install.
    try {
        install.Apply();
    } catch (const Exception&) {
        Broken("the last run, meeting nothing, failed", runs);
    }
    if (!install.IsUpdated(install.Fs.Files))
        Broken("the last run left other files than the updated install", runs);
    return 0;
}
