// Measures the update's own work in process: ApplyUpdateSet over an install of the old stand-in
// files, beside a safe plain write of the same new bytes (each file new beside its target,
// flushed, put in its place in one step); what its digest costs, and the decoding alone. Rounds
// in rotating order, medians printed. Run by scripts/measure-update, never as a test.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <vector>

#include "classlib/streams/win32/ResourceStream.h"
#include "classlib/text/win32/Utf16.h"
#include "payload/Digest.h"
#include "payload/PackedStream.h"
#include "payload/UpdateSet.h"
#include "tests/support/Timing.h"
#include "tests/support/UpdaterDriver.h"
#include "tests/win32/Form1Access.h"

namespace {

using e2e::Bytes;
using e2e::TGameFolder;

using timing::Median;
using timing::Now;

// What the update writes, in its order.
struct TContent {
    std::vector<Bytes> Files;
    std::size_t Total = 0;
};

TContent ReadContent() {
    TContent c;
    for (const auto& entry : UpdateSet) {
        c.Files.push_back(e2e::NewFile(entry.FileName));
        c.Total += c.Files.back().size();
    }
    return c;
}

// The old files on disk before the timing starts: a flush in the timed work would otherwise
// also write out whatever of them the system still holds.
void FlushInstall(const TGameFolder& Game) {
    for (const auto& entry : UpdateSet) {
        HANDLE h = CreateFileW(Game.File(entry.FileName).c_str(), GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE || !FlushFileBuffers(h))
            throw std::runtime_error("cannot flush a game file");
        CloseHandle(h);
    }
}

// One timed case over a fresh install of the old files (made, flushed and removed outside the
// timing).
double OverInstall(const std::function<void(const TGameFolder&)>& Work) {
    TGameFolder game;
    FlushInstall(game);
    const double t0 = Now();
    Work(game);
    return Now() - t0;
}

void Update(const TGameFolder& Game) {
    ApplyUpdateSet(Game.Path() + L"\\");
}

// Each file written new beside its target, flushed, and moved over it in one step: what any safe
// writer of these bytes does at the least.
void SafeWrite(const TGameFolder& Game, const TContent& Content) {
    for (std::size_t i = 0; i < UpdateSet.size(); ++i) {
        const std::wstring target = Game.File(UpdateSet[i].FileName);
        const std::wstring temporary = target + L".tmp";
        HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD put = 0;
        const bool ok = h != INVALID_HANDLE_VALUE &&
                        WriteFile(h, Content.Files[i].data(),
                                  static_cast<DWORD>(Content.Files[i].size()), &put, nullptr) &&
                        put == Content.Files[i].size() && FlushFileBuffers(h);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        if (!ok || !MoveFileExW(temporary.c_str(), target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw std::runtime_error("cannot write a game file");
    }
}

// Takes what it is given and keeps nothing.
class TNullStream : public TStream {
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t Count) override { return Count; }
};

// The decoding alone, each payload from its resource to nowhere: the update's work but files and
// digest. Its buffers come fresh from the heap each time, as in the update.
double DecodeAlone() {
    const double t0 = Now();
    for (const auto& entry : UpdateSet) {
        TResourceStream source(HInstance(), entry.ResourceName, RT_RCDATA);
        TNullStream target;
        DecodePackedStream(source, target);
    }
    return Now() - t0;
}

// The digest as the update computes it: over each file in the decoder's 1 MiB writes.
double DigestAlone(const TContent& Content) {
    const double t0 = Now();
    for (const Bytes& file : Content.Files) {
        Digest::TDigester digester;
        for (std::size_t at = 0; at < file.size(); at += Packed::BlockSize)
            digester.Update(file.data() + at, std::min(Packed::BlockSize, file.size() - at));
        volatile std::uint8_t first = digester.Value()[0];
        (void)first;
    }
    return Now() - t0;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    try {
        const TContent content = ReadContent();
        enum { Apply, Safe, DecodeOnly, DigestOnly, Cases };
        const std::function<double()> cases[Cases] = {
            [] { return OverInstall(Update); },
            [&] { return OverInstall([&](const TGameFolder& g) { SafeWrite(g, content); }); },
            [] { return DecodeAlone(); },
            [&] { return DigestAlone(content); },
        };
        std::vector<double> times[Cases];
        // Round 0 warms the caches and is not counted; each round starts with another case, so
        // that no case always follows the same one.
        for (int r = 0; r <= rounds; ++r)
            for (int i = 0; i < Cases; ++i) {
                const int c = (r + i) % Cases;
                const double t = cases[c]();
                if (r > 0)
                    times[c].push_back(t);
            }
        const double apply = Median(times[Apply]), safe = Median(times[Safe]);
        const double digest = Median(times[DigestOnly]);
        const double decode = Median(times[DecodeOnly]);
        std::printf("bytes written:                          %zu in %zu files\n", content.Total,
                    content.Files.size());
        std::printf("ApplyUpdateSet:                         %.1f ms (median of %d)\n", apply,
                    rounds);
        std::printf("safe plain write of the same bytes:     %.1f ms (%.2fx of it)\n", safe,
                    apply / safe);
        std::printf("the digest alone:                       %.2f ms (%.1f%% of the update)\n",
                    digest, 100.0 * digest / apply);
        std::printf("the decoding alone, to no file:         %.1f ms (%.0f MB/s)\n", decode,
                    double(content.Total) / decode / 1e3);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "measure-apply: %s\n", e.what());
        return 1;
    }
    return 0;
}
