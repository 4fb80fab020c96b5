// DXT block decoding and encoding against libsquish, and the blit row converters against a
// plain scalar loop.
#include "bench/bench_ratio.h"

#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgfmt.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int BLOCKS = 1024;

std::vector<uint8_t> RandomBlocks(int bytes) {
    std::mt19937 rng(5);
    std::vector<uint8_t> blocks(size_t(BLOCKS) * bytes);
    for (uint8_t& b : blocks)
        b = uint8_t(rng());
    return blocks;
}

// Smooth 4x4 tiles, the kind of content textures hold.
std::vector<uint32_t> SmoothTexels() {
    std::mt19937 rng(9);
    std::vector<uint32_t> texels(size_t(BLOCKS) * 16);
    for (int b = 0; b < BLOCKS; ++b) {
        const uint32_t base = rng() & 0x7F7F7F, step = rng() & 0x0F0F0F;
        for (int i = 0; i < 16; ++i) {
            uint32_t rgb = 0;
            for (int s = 0; s < 24; s += 8)
                rgb |= (((base >> s) & 0xFF) + ((step >> s) & 0xFF) * uint32_t(i % 4 + i / 4)) << s;
            texels[size_t(b) * 16 + i] = 0xFF000000 | rgb;
        }
    }
    return texels;
}

void DecodeDxt1Ours(benchmark::State& state) {
    const std::vector<uint8_t> blocks = RandomBlocks(8);
    uint32_t out[16];
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; ++b) {
            ImgDxtDecodeBlock(out, blocks.data() + 8 * b, 1, 0);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * BLOCKS);
}
BENCHMARK(DecodeDxt1Ours);

void DecodeDxt1Squish(benchmark::State& state) {
    const std::vector<uint8_t> blocks = RandomBlocks(8);
    uint8_t out[64];
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; ++b) {
            squish::Decompress(out, blocks.data() + 8 * b, squish::kDxt1);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * BLOCKS);
}
BENCHMARK(DecodeDxt1Squish);

void DecodeDxt5Ours(benchmark::State& state) {
    const std::vector<uint8_t> blocks = RandomBlocks(16);
    uint32_t out[16];
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; ++b) {
            ImgDxtDecodeBlock(out, blocks.data() + 16 * b, 3, 0);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * BLOCKS);
}
BENCHMARK(DecodeDxt5Ours);

void DecodeDxt5Squish(benchmark::State& state) {
    const std::vector<uint8_t> blocks = RandomBlocks(16);
    uint8_t out[64];
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; ++b) {
            squish::Decompress(out, blocks.data() + 16 * b, squish::kDxt5);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * BLOCKS);
}
BENCHMARK(DecodeDxt5Squish);

void EncodeDxt1Ours(benchmark::State& state) {
    const std::vector<uint32_t> texels = SmoothTexels();
    uint32_t words[4], count, tmp[16];
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; ++b) {
            std::memcpy(tmp, texels.data() + size_t(b) * 16, sizeof(tmp));
            ImgDxtEncodeBlock(words, &count, tmp, 1, 0);
            benchmark::DoNotOptimize(words);
        }
    }
    state.SetItemsProcessed(state.iterations() * BLOCKS);
}
BENCHMARK(EncodeDxt1Ours);

template <int FLAGS> void EncodeDxt1Squish(benchmark::State& state) {
    const std::vector<uint32_t> texels = SmoothTexels();
    std::vector<uint8_t> rgba(texels.size() * 4);
    for (size_t i = 0; i < texels.size(); ++i) {
        rgba[4 * i] = uint8_t(texels[i] >> 16);
        rgba[4 * i + 1] = uint8_t(texels[i] >> 8);
        rgba[4 * i + 2] = uint8_t(texels[i]);
        rgba[4 * i + 3] = uint8_t(texels[i] >> 24);
    }
    uint8_t block[8];
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; ++b) {
            squish::Compress(rgba.data() + size_t(b) * 64, block, squish::kDxt1 | FLAGS);
            benchmark::DoNotOptimize(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * BLOCKS);
}
BENCHMARK(EncodeDxt1Squish<squish::kColourRangeFit>)->Name("EncodeDxt1SquishRange");
BENCHMARK(EncodeDxt1Squish<squish::kColourClusterFit>)->Name("EncodeDxt1SquishCluster");

// Row converters: a 256x256 level through the registered converter and through a plain loop.
constexpr uint32_t SIDE = 256;

void RowArgbTo565Ours(benchmark::State& state) {
    std::vector<uint32_t> src(SIDE * SIDE, 0xFF336699);
    std::vector<uint16_t> dst(SIDE * SIDE);
    const ImgBltConverter* c = ImgBltFindConverter(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0);
    const Coord2u dims = {SIDE, SIDE};
    for (auto _ : state) {
        c->convert(reinterpret_cast<uint8_t*>(dst.data()), nullptr, nullptr, SIDE * 2,
                   reinterpret_cast<const uint8_t*>(src.data()), nullptr, SIDE * 4, &dims);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(RowArgbTo565Ours);

void RowArgbTo565Scalar(benchmark::State& state) {
    std::vector<uint32_t> src(SIDE * SIDE, 0xFF336699);
    std::vector<uint16_t> dst(SIDE * SIDE);
    for (auto _ : state) {
        for (size_t i = 0; i < src.size(); ++i) {
            const uint32_t p = src[i];
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            dst[i] = uint16_t(((r - r / 32 + 4) >> 3) << 11 | ((g - g / 64 + 2) >> 2) << 5 |
                              ((b - b / 32 + 4) >> 3));
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(RowArgbTo565Scalar);

void Row565ToArgbOurs(benchmark::State& state) {
    std::vector<uint16_t> src(SIDE * SIDE, 0x1234);
    std::vector<uint32_t> dst(SIDE * SIDE);
    const ImgBltConverter* c = ImgBltFindConverter(GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0);
    const Coord2u dims = {SIDE, SIDE};
    for (auto _ : state) {
        c->convert(reinterpret_cast<uint8_t*>(dst.data()), nullptr, nullptr, SIDE * 4,
                   reinterpret_cast<const uint8_t*>(src.data()), nullptr, SIDE * 2, &dims);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(Row565ToArgbOurs);

void Row565ToArgbScalar(benchmark::State& state) {
    std::vector<uint16_t> src(SIDE * SIDE, 0x1234);
    std::vector<uint32_t> dst(SIDE * SIDE);
    for (auto _ : state) {
        for (size_t i = 0; i < src.size(); ++i) {
            const uint32_t v = src[i];
            const uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
            dst[i] = 0xFF000000 | (8 * r + r / 4) << 16 | (4 * g + g / 16) << 8 | (8 * b + b / 4);
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(Row565ToArgbScalar);

void RowBlendArgbOurs(benchmark::State& state) {
    std::vector<uint32_t> src(SIDE * SIDE, 0x80336699), dst(SIDE * SIDE, 0xFF102030);
    const ImgBltConverter* c = ImgBltFindConverter(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 1);
    const Coord2u dims = {SIDE, SIDE};
    for (auto _ : state) {
        c->convert(reinterpret_cast<uint8_t*>(dst.data()), nullptr, nullptr, SIDE * 4,
                   reinterpret_cast<const uint8_t*>(src.data()), nullptr, SIDE * 4, &dims);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(RowBlendArgbOurs);

void RowBlendArgbScalar(benchmark::State& state) {
    std::vector<uint32_t> src(SIDE * SIDE, 0x80336699), dst(SIDE * SIDE, 0xFF102030);
    for (auto _ : state) {
        for (size_t i = 0; i < src.size(); ++i) {
            const uint32_t s = src[i], d = dst[i], a = s >> 24;
            uint32_t out = (a > (d >> 24) ? a : d >> 24) << 24;
            for (int sh = 0; sh < 24; sh += 8)
                out |= ((((s >> sh) & 0xFF) * a + ((d >> sh) & 0xFF) * (255 - a) + 127) / 255)
                       << sh;
            dst[i] = out;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(RowBlendArgbScalar);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime ratio, ours / peer (below 1 is faster):\n");
    const char* pairs[][2] = {
        {"DecodeDxt1Ours", "DecodeDxt1Squish"},      {"DecodeDxt5Ours", "DecodeDxt5Squish"},
        {"EncodeDxt1Ours", "EncodeDxt1SquishRange"}, {"EncodeDxt1Ours", "EncodeDxt1SquishCluster"},
        {"RowArgbTo565Ours", "RowArgbTo565Scalar"},  {"Row565ToArgbOurs", "Row565ToArgbScalar"},
        {"RowBlendArgbOurs", "RowBlendArgbScalar"},
    };
    for (const auto& p : pairs)
        if (const auto ratio = reporter.Find(p[0], p[1]))
            std::printf("  %-18s vs %-24s %6.2f\n", p[0], p[1], *ratio);
    benchmark::Shutdown();
    return 0;
}
