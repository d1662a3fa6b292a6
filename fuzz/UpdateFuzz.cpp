// libFuzzer target for the update as one step: each input is a schedule of two or three updates
// in a row over the in-memory tree, each meeting the failing calls, other programs' holds, a
// failing payload, a kill or a power cut that the input picks. After every run the set is whole
// (every target old or every target new, as the next run's take-up sees it), nothing outside the
// game's four files and our own was touched, and every handle is closed; a run that meets
// nothing completes and leaves nothing of ours. A last run that meets nothing always completes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

#include "classlib/core/Exceptions.h"
#include "testkit/UpdateFixture.h"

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
// refused, a full disk, a name taken meanwhile. Only answers the system can give: a file the
// listing showed that then opens as missing would be a folder no update can reason about.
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

// One run as the input describes it, then the oracle.
void Run(TInstall& Install, FuzzedDataProvider& In, int Index) {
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
    clean = clean && end == TEnd::None && badPayload < 0;
    static const char* const Ends[] = {"", "kill", "power cut", "power cut after the run"};
    Log += std::string(" ") + Ends[static_cast<int>(end)] + " at " + std::to_string(at) +
           "; bad payload " + std::to_string(badPayload) + "/" + std::to_string(badKind);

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
    if (end == TEnd::PowerCutAfter)
        fs.CutPower();
    else
        fs.Revive();
    fs.EndHolds();
    if (died)
        completed = false;
    Log += completed ? " - completed\n" : " - failed\n";

    const TTree& tree = fs.Files;
    Shown = &tree;
    if (LogicalOf(tree) == TSetState::Mixed)
        Broken("the set is split", Index);
    if (!OthersUntouched(tree, Install.Before))
        Broken("a file that is not ours changed", Index);
    if (fs.OpenHandles() != 0)
        Broken("a handle is still open", Index);
    if (completed && TargetsOf(tree) != TSetState::New)
        Broken("completed, and the targets are not all new", Index);
    if (clean && !completed)
        Broken("a run that met nothing failed", Index);
    if (clean && OursIn(tree) != 0)
        Broken("a run that met nothing left a file of ours", Index);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    FuzzedDataProvider in(Data, Size);
    TInstall install;
    // Replaying a finding with UPDATE_FUZZ_CALLS set prints every call of every run.
    static const bool calls = std::getenv("UPDATE_FUZZ_CALLS") != nullptr;
    install.Fs.Logging = calls;
    Log.clear();
    Shown = &install.Fs.Files;
    const int runs = in.ConsumeIntegralInRange(2, 3);
    for (int r = 0; r < runs; ++r)
        Run(install, in, r);
    // The next run that meets nothing completes, and leaves exactly the updated install.
    try {
        install.Apply();
    } catch (const Exception&) {
        Broken("the last run, meeting nothing, failed", runs);
    }
    if (!(install.Fs.Files == install.Updated()))
        Broken("the last run left other files than the updated install", runs);
    return 0;
}
