// The compressor against zlib (level 6) and libdeflate for speed and size, and its delta
// method against zstd given the old version as its dictionary, for size. Prints the ratios
// after the runs.
#include "base/compress/compress.h"

#include "tests/compress/corpus.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using testcorpus::Bytes;

struct Corpus {
    std::string name;
    Bytes data;
    Bytes ours, zlib, deflate; // compressed forms
};

std::vector<Corpus>& Corpora() {
    static std::vector<Corpus> s_corpora;
    return s_corpora;
}

Bytes OursCompress(const Bytes& src, const Bytes* old = nullptr) {
    Bytes out(src.size());
    uint32_t n = 0;
    CmpCompress(out.data(), &n, src.data(), static_cast<uint32_t>(src.size()),
                old ? old->data() : nullptr, old ? static_cast<uint32_t>(old->size()) : 0, 0);
    out.resize(n);
    return out;
}

Bytes ZlibCompress(const Bytes& src) {
    uLongf n = compressBound(src.size());
    Bytes out(n);
    compress2(out.data(), &n, src.data(), src.size(), 6);
    out.resize(n);
    return out;
}

Bytes DeflateCompress(const Bytes& src) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    Bytes out(libdeflate_deflate_compress_bound(c, src.size()));
    out.resize(libdeflate_deflate_compress(c, src.data(), src.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

Bytes ZstdDelta(const Bytes& src, const Bytes& old, int level) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    Bytes out(ZSTD_compressBound(src.size()));
    out.resize(ZSTD_compress_usingDict(c, out.data(), out.size(), src.data(), src.size(),
                                       old.data(), old.size(), level));
    ZSTD_freeCCtx(c);
    return out;
}

void SetBytes(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void DecompressOurs(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    for (auto _ : state) {
        bool ok = CmpDecompress(out.data(), static_cast<uint32_t>(out.size()), c->ours.data(),
                                static_cast<uint32_t>(c->ours.size()), nullptr, 0);
        benchmark::DoNotOptimize(ok);
    }
    SetBytes(state, out.size());
}

void DecompressZlib(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    for (auto _ : state) {
        uLongf n = out.size();
        int rc = uncompress(out.data(), &n, c->zlib.data(), c->zlib.size());
        benchmark::DoNotOptimize(rc);
    }
    SetBytes(state, out.size());
}

void DecompressLibdeflate(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        auto rc = libdeflate_deflate_decompress(d, c->deflate.data(), c->deflate.size(), out.data(),
                                                out.size(), nullptr);
        benchmark::DoNotOptimize(rc);
    }
    libdeflate_free_decompressor(d);
    SetBytes(state, out.size());
}

void CompressOurs(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    for (auto _ : state) {
        uint32_t n;
        CmpCompress(out.data(), &n, c->data.data(), static_cast<uint32_t>(c->data.size()), nullptr,
                    0, 0);
        benchmark::DoNotOptimize(n);
    }
    SetBytes(state, c->data.size());
}

void CompressZlib(benchmark::State& state, const Corpus* c) {
    Bytes out(compressBound(c->data.size()));
    for (auto _ : state) {
        uLongf n = out.size();
        int rc = compress2(out.data(), &n, c->data.data(), c->data.size(), 6);
        benchmark::DoNotOptimize(rc);
    }
    SetBytes(state, c->data.size());
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto& corpora = Corpora();
    constexpr size_t MB = 1 << 20;
    std::mt19937 rng1(1), rng2(2), rng3(3), rng4(4);
    corpora.push_back({"text", testcorpus::ProseBytes(rng1, MB), {}, {}, {}});
    corpora.push_back({"text4k", testcorpus::ProseBytes(rng2, 4096), {}, {}, {}});
    corpora.push_back({"records", testcorpus::BinaryBytes(rng3, MB, true), {}, {}, {}});
    corpora.push_back({"exe", testcorpus::ExecutableBytes(MB), {}, {}, {}});
    corpora.push_back({"random", testcorpus::RandomBytes(rng4, MB / 4), {}, {}, {}});
    corpora.push_back({"zeros", Bytes(MB, 0), {}, {}, {}});
    for (Corpus& c : corpora) {
        c.ours = OursCompress(c.data);
        c.zlib = ZlibCompress(c.data);
        c.deflate = DeflateCompress(c.data);
        const Corpus* p = &c;
        benchmark::RegisterBenchmark(("Decompress/Ours/" + c.name).c_str(), DecompressOurs, p);
        benchmark::RegisterBenchmark(("Decompress/Zlib/" + c.name).c_str(), DecompressZlib, p);
        benchmark::RegisterBenchmark(("Decompress/Libdeflate/" + c.name).c_str(),
                                     DecompressLibdeflate, p);
        benchmark::RegisterBenchmark(("Compress/Ours/" + c.name).c_str(), CompressOurs, p);
        benchmark::RegisterBenchmark(("Compress/Zlib6/" + c.name).c_str(), CompressZlib, p);
    }
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nDecompression time, ours / peer (below 1 is faster):\n");
    for (const Corpus& c : corpora)
        std::printf("  %-8s vs zlib %6.2f   vs libdeflate %6.2f\n", c.name.c_str(),
                    reporter.Ratio("Decompress/Ours/" + c.name, "Decompress/Zlib/" + c.name),
                    reporter.Ratio("Decompress/Ours/" + c.name, "Decompress/Libdeflate/" + c.name));
    std::printf("\nCompression vs zlib level 6: time ratio, size ratio (ours / zlib):\n");
    for (const Corpus& c : corpora)
        std::printf("  %-8s time %6.2f   size %6.3f  (%zu vs %zu bytes of %zu)\n", c.name.c_str(),
                    reporter.Ratio("Compress/Ours/" + c.name, "Compress/Zlib6/" + c.name),
                    double(c.ours.size()) / double(c.zlib.size()), c.ours.size(), c.zlib.size(),
                    c.data.size());
    std::printf("\nDelta against the old version, size ratio ours / zstd with it as dictionary:\n");
    for (const Corpus& c : corpora) {
        if (c.data.size() < 4096 || c.name == "zeros")
            continue;
        std::mt19937 editRng(9);
        Bytes edited = testcorpus::Edited(editRng, c.data, 4000);
        Bytes ours = OursCompress(edited, &c.data);
        Bytes z3 = ZstdDelta(edited, c.data, 3);
        Bytes z19 = ZstdDelta(edited, c.data, 19);
        std::printf("  %-8s vs level 3 %6.3f   vs level 19 %6.3f  (%zu, %zu, %zu bytes)\n",
                    c.name.c_str(), double(ours.size()) / double(z3.size()),
                    double(ours.size()) / double(z19.size()), ours.size(), z3.size(), z19.size());
    }
    benchmark::Shutdown();
    return 0;
}
