// The compressor against the fastest deflate coders at the same work: compression against
// libdeflate level 6 (streams of about the same size) and zlib level 6 through a reused stream;
// decompression against libdeflate, ISA-L's inflate and zlib's reused inflate stream, all three
// decoding one raw deflate stream of the same corpus. Every benchmark checks its side's output
// once before timing it. The delta method is compared for size with zstd given the old version
// as its dictionary. Prints the ratios after the runs.
#include "base/compress/compress.h"

#include "tests/compress/corpus.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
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
    Bytes ours;    // our compressed buffer
    Bytes deflate; // raw deflate from libdeflate level 6, the peers' input
    Bytes zlib;    // raw deflate from zlib level 6, for its size
};

// The peers' compression level: libdeflate's level 6 writes streams of about our size.
constexpr int PEER_LEVEL = 6;

Bytes OursCompress(const Bytes& src, const Bytes* old = nullptr) {
    Bytes out(src.size());
    uint32_t n = 0;
    CmpCompress(out.data(), &n, src.data(), static_cast<uint32_t>(src.size()),
                old ? old->data() : nullptr, old ? static_cast<uint32_t>(old->size()) : 0, 0);
    out.resize(n);
    return out;
}

bool OursDecompress(const Corpus& c, Bytes* out) {
    return CmpDecompress(out->data(), static_cast<uint32_t>(out->size()), c.ours.data(),
                         static_cast<uint32_t>(c.ours.size()), nullptr, 0);
}

// zlib at its best: one raw stream kept and reset between buffers (no header, no checksum).
struct ZlibDeflater {
    z_stream z{};
    ZlibDeflater() { deflateInit2(&z, PEER_LEVEL, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~ZlibDeflater() { deflateEnd(&z); }
    size_t Run(const Bytes& src, Bytes* out) {
        deflateReset(&z);
        z.next_in = const_cast<uint8_t*>(src.data());
        z.avail_in = static_cast<uInt>(src.size());
        z.next_out = out->data();
        z.avail_out = static_cast<uInt>(out->size());
        return deflate(&z, Z_FINISH) == Z_STREAM_END ? z.total_out : 0;
    }
};

struct ZlibInflater {
    z_stream z{};
    ZlibInflater() { inflateInit2(&z, -15); }
    ~ZlibInflater() { inflateEnd(&z); }
    bool Run(const Bytes& src, Bytes* out) {
        inflateReset(&z);
        z.next_in = const_cast<uint8_t*>(src.data());
        z.avail_in = static_cast<uInt>(src.size());
        z.next_out = out->data();
        z.avail_out = static_cast<uInt>(out->size());
        return inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == out->size();
    }
};

struct IsalInflater {
    inflate_state s{};
    IsalInflater() { isal_inflate_init(&s); }
    bool Run(const Bytes& src, Bytes* out) {
        isal_inflate_reset(&s);
        s.next_in = const_cast<uint8_t*>(src.data());
        s.avail_in = static_cast<uint32_t>(src.size());
        s.next_out = out->data();
        s.avail_out = static_cast<uint32_t>(out->size());
        s.crc_flag = ISAL_DEFLATE;
        return isal_inflate(&s) == ISAL_DECOMP_OK && s.block_state == ISAL_BLOCK_FINISH &&
               s.total_out == out->size();
    }
};

Bytes DeflateCompress(libdeflate_compressor* c, const Bytes& src) {
    Bytes out(libdeflate_deflate_compress_bound(c, src.size()));
    out.resize(libdeflate_deflate_compress(c, src.data(), src.size(), out.data(), out.size()));
    return out;
}

bool DeflateDecompress(libdeflate_decompressor* d, const Bytes& src, Bytes* out) {
    size_t got = 0;
    return libdeflate_deflate_decompress(d, src.data(), src.size(), out->data(), out->size(),
                                         &got) == LIBDEFLATE_SUCCESS &&
           got == out->size();
}

Bytes ZstdDelta(const Bytes& src, const Bytes& old, int level) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    Bytes out(ZSTD_compressBound(src.size()));
    out.resize(ZSTD_compress_usingDict(c, out.data(), out.size(), src.data(), src.size(),
                                       old.data(), old.size(), level));
    ZSTD_freeCCtx(c);
    return out;
}

// Times `step` after checking once that `check` holds for its result.
template <class Step, class Check>
void Measure(benchmark::State& state, size_t bytes, Step step, Check check) {
    if (!check(step())) {
        state.SkipWithError("wrong output");
        return;
    }
    for (auto _ : state) {
        auto r = step();
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void DecompressOurs(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    Measure(
        state, out.size(), [&] { return OursDecompress(*c, &out); },
        [&](bool ok) { return ok && out == c->data; });
}

void DecompressLibdeflate(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Measure(
        state, out.size(), [&] { return DeflateDecompress(d, c->deflate, &out); },
        [&](bool ok) { return ok && out == c->data; });
    libdeflate_free_decompressor(d);
}

void DecompressIsal(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    IsalInflater isal;
    Measure(
        state, out.size(), [&] { return isal.Run(c->deflate, &out); },
        [&](bool ok) { return ok && out == c->data; });
}

void DecompressZlib(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    ZlibInflater zlib;
    Measure(
        state, out.size(), [&] { return zlib.Run(c->deflate, &out); },
        [&](bool ok) { return ok && out == c->data; });
}

void CompressOurs(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    Measure(
        state, c->data.size(),
        [&] {
            uint32_t n = 0;
            CmpCompress(out.data(), &n, c->data.data(), static_cast<uint32_t>(c->data.size()),
                        nullptr, 0, 0);
            return n;
        },
        [&](uint32_t n) { return Bytes(out.begin(), out.begin() + n) == c->ours; });
}

// A peer's stream is checked by decoding it with libdeflate.
bool PeerStreamHolds(const Corpus* c, const Bytes& out, size_t n) {
    Bytes packed(out.begin(), out.begin() + static_cast<long>(n)), back(c->data.size());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    bool ok = n && DeflateDecompress(d, packed, &back) && back == c->data;
    libdeflate_free_decompressor(d);
    return ok;
}

void CompressLibdeflate(benchmark::State& state, const Corpus* c) {
    libdeflate_compressor* comp = libdeflate_alloc_compressor(PEER_LEVEL);
    Bytes out(libdeflate_deflate_compress_bound(comp, c->data.size()));
    Measure(
        state, c->data.size(),
        [&] {
            return libdeflate_deflate_compress(comp, c->data.data(), c->data.size(), out.data(),
                                               out.size());
        },
        [&](size_t n) { return PeerStreamHolds(c, out, n); });
    libdeflate_free_compressor(comp);
}

void CompressZlib(benchmark::State& state, const Corpus* c) {
    Bytes out(compressBound(c->data.size()));
    ZlibDeflater zlib;
    Measure(
        state, c->data.size(), [&] { return zlib.Run(c->data, &out); },
        [&](size_t n) { return PeerStreamHolds(c, out, n); });
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<Corpus> corpora;
    constexpr size_t MB = 1 << 20;
    std::mt19937 rng1(1), rng2(2), rng3(3), rng4(4);
    corpora.push_back({"text", testcorpus::ProseBytes(rng1, MB), {}, {}, {}});
    corpora.push_back({"text4k", testcorpus::ProseBytes(rng2, 4096), {}, {}, {}});
    corpora.push_back({"records", testcorpus::BinaryBytes(rng3, MB, true), {}, {}, {}});
    corpora.push_back({"exe", testcorpus::ExecutableBytes(MB), {}, {}, {}});
    corpora.push_back({"random", testcorpus::RandomBytes(rng4, MB / 4), {}, {}, {}});
    corpora.push_back({"zeros", Bytes(MB, 0), {}, {}, {}});
    libdeflate_compressor* comp = libdeflate_alloc_compressor(PEER_LEVEL);
    for (Corpus& c : corpora) {
        c.ours = OursCompress(c.data);
        c.deflate = DeflateCompress(comp, c.data);
        Bytes z(compressBound(c.data.size()));
        z.resize(ZlibDeflater().Run(c.data, &z));
        c.zlib = z;
    }
    libdeflate_free_compressor(comp);
    for (const Corpus& c : corpora) {
        const Corpus* p = &c;
        auto reg = [&](const char* kind, const char* who, auto fn) {
            benchmark::RegisterBenchmark((std::string(kind) + "/" + who + "/" + c.name).c_str(), fn,
                                         p);
        };
        reg("Decompress", "Ours", DecompressOurs);
        reg("Decompress", "Libdeflate", DecompressLibdeflate);
        reg("Decompress", "Isal", DecompressIsal);
        reg("Decompress", "Zlib", DecompressZlib);
        reg("Compress", "Ours", CompressOurs);
        reg("Compress", "Libdeflate6", CompressLibdeflate);
        reg("Compress", "Zlib6", CompressZlib);
    }
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto ratio = [&](const char* kind, const char* peer, const Corpus& c) {
        std::string k = std::string(kind) + "/";
        return reporter.Ratio(k + "Ours/" + c.name, k + peer + "/" + c.name);
    };
    std::printf("\nDecompression time, ours / peer (below 1 is faster):\n");
    for (const Corpus& c : corpora)
        std::printf("  %-8s vs libdeflate %6.2f   vs ISA-L %6.2f   vs zlib %6.2f\n", c.name.c_str(),
                    ratio("Decompress", "Libdeflate", c), ratio("Decompress", "Isal", c),
                    ratio("Decompress", "Zlib", c));
    std::printf("\nCompression time, ours / peer, and sizes (ours, libdeflate 6, zlib 6):\n");
    for (const Corpus& c : corpora)
        std::printf("  %-8s vs libdeflate 6 %6.2f   vs zlib 6 %6.2f   (%zu, %zu, %zu of %zu)\n",
                    c.name.c_str(), ratio("Compress", "Libdeflate6", c),
                    ratio("Compress", "Zlib6", c), c.ours.size(), c.deflate.size(), c.zlib.size(),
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
