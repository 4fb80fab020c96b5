// CRC-32 against zlib's and libdeflate's. Prints the time ratio (ours / peer) after the runs.
#include "base/rtl/crc.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// The generator restarts from the same fixed seed on each call, so every contender hashes
// identical bytes at a given size and the ratios compare like with like.
std::vector<uint8_t> Data(size_t n) {
    std::mt19937 rng(1);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// The callable takes the CRC so far, the bytes and their length, as zlib's crc32 does, with 0 as
// the starting value. The CRC check runs once, ahead of the timed loop.
template <class F> void Run(benchmark::State& state, F crc) {
    const auto data = Data(static_cast<size_t>(state.range(0)));
    // Every side must compute the same CRC as zlib, the reference, before it is timed.
    if (crc(0, data.data(), data.size()) !=
        static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())))) {
        state.SkipWithError("the CRC differs from zlib's");
        return;
    }
    uint32_t c = 0;
    for (auto _ : state) {
        // Each result seeds the next call, so a call depends on the one before it and the compiler
        // can't hoist or drop the work.
        c = crc(c, data.data(), data.size());
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void CrcOurs(benchmark::State& state) {
    Run(state, [](uint32_t c, const uint8_t* p, size_t n) { return CrcCompute(c, p, n); });
}
void CrcOursPortable(benchmark::State& state) {
    Run(state, [](uint32_t c, const uint8_t* p, size_t n) { return CrcComputePortable(c, p, n); });
}
void CrcZlib(benchmark::State& state) {
    Run(state, [](uint32_t c, const uint8_t* p, size_t n) {
        return static_cast<uint32_t>(crc32(c, p, static_cast<uInt>(n)));
    });
}
void CrcLibdeflate(benchmark::State& state) {
    Run(state, [](uint32_t c, const uint8_t* p, size_t n) { return libdeflate_crc32(c, p, n); });
}

// The argument becomes part of the run's name: 1 << 20 registers as CrcOurs/1048576. The size
// strings in main must spell the same decimal numbers, or the lookup finds no run.
BENCHMARK(CrcOurs)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(CrcOursPortable)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(CrcZlib)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(CrcLibdeflate)->Arg(64)->Arg(4096)->Arg(1 << 20);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime ratio, ours / peer (below 1 is faster):\n");
    for (const char* size : {"64", "4096", "1048576"}) {
        for (const char* ours : {"CrcOurs", "CrcOursPortable"}) {
            for (const char* peer : {"CrcZlib", "CrcLibdeflate"}) {
                const auto ratio =
                    reporter.Find(std::string(ours) + "/" + size, std::string(peer) + "/" + size);
                // A pair without a ratio prints no line, for instance when a command-line filter
                // left out one of its runs.
                if (ratio)
                    benchratio::Report(std::string(ours) + "/" + size,
                                       std::string(peer) + "/" + size, *ratio);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
