// Google Benchmark: the packer's time and packed size beside LZ4 HC at its highest level, on the
// four stand-in game files and on any files named in PACKER_BENCH_FILES (colon-separated).
// Counters: Ratio is packed/unpacked for the payload (header included) or the LZ4 block.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <lz4hc.h>
#include <memory>
#include <string>
#include <vector>

#include "tools/packer/Packer.h"
#include "tools/standins/StandIns.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each iteration packs the whole input afresh. Packed and Ratio come from the last payload, and
// throughput is counted in unpacked bytes.
void Pack(benchmark::State& State, const Bytes& Data) {
    std::size_t packed = 0;
    for (auto _ : State) {
        const Bytes payload = PackPayload(Data.data(), Data.size());
        packed = payload.size();
        benchmark::DoNotOptimize(payload.data());
    }
    State.SetBytesProcessed(State.iterations() * std::int64_t(Data.size()));
    State.counters["Packed"] = double(packed);
    State.counters["Ratio"] = double(packed) / double(Data.size());
}

// The output buffer is sized once to LZ4_compressBound, outside the timed loop, so only
// compression is measured; a result of zero or less from the last run marks failure.
void Lz4Hc(benchmark::State& State, const Bytes& Data) {
    Bytes out(std::size_t(LZ4_compressBound(int(Data.size()))));
    int packed = 0;
    for (auto _ : State) {
        packed = LZ4_compress_HC(reinterpret_cast<const char*>(Data.data()),
                                 reinterpret_cast<char*>(out.data()), int(Data.size()),
                                 int(out.size()), LZ4HC_CLEVEL_MAX);
        benchmark::DoNotOptimize(out.data());
    }
    if (packed <= 0)
        State.SkipWithError("LZ4_compress_HC failed");
    State.SetBytesProcessed(State.iterations() * std::int64_t(Data.size()));
    State.counters["Packed"] = double(packed);
    State.counters["Ratio"] = double(packed) / double(Data.size());
}

// Both lambdas share one copy of the data, which lives as long as the registered benchmarks.
// Iterations(3) fixes the run count instead of letting the library choose it; the names read like
// "Pack/mg_data.mbl" and "Lz4HcMax/mg_data.mbl".
void Register(const std::string& Name, Bytes Data) {
    auto shared = std::make_shared<Bytes>(std::move(Data));
    benchmark::RegisterBenchmark(("Pack/" + Name).c_str(),
                                 [shared](benchmark::State& s) { Pack(s, *shared); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark(("Lz4HcMax/" + Name).c_str(),
                                 [shared](benchmark::State& s) { Lz4Hc(s, *shared); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
}

// Reads the whole file as bytes; a path that cannot be opened gives an empty vector.
Bytes ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char** argv) {
    // The executable's stand-in without its program image: the overlay is what the content is.
    for (std::size_t i = 0; i < StandIns::Files.size(); ++i)
        Register(StandIns::FileName(i), StandIns::Generate(i, {}));
    // Everything is registered before Initialize, so the library's filter flag can pick among
    // these benchmarks too.
    if (const char* list = std::getenv("PACKER_BENCH_FILES")) {
        std::string paths = list;
        for (std::size_t start = 0; start <= paths.size();) {
            // When no colon is left, npos is clamped to the string's end, so the last path is
            // taken. For "a:b::c": "a", "b", an empty piece that is skipped, then "c"; start then
            // passes the end and the loop stops.
            const std::size_t end = std::min(paths.find(':', start), paths.size());
            const std::string path = paths.substr(start, end - start);
            if (!path.empty())
                Register(path, ReadFile(path));
            start = end + 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
