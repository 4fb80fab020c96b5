// DXT block decoding and encoding against libsquish, and the blit row converters against a
// plain scalar loop.
#include "bench/bench_ratio.h"

#include "base/rtl/bytes.h"
#include "img/imgblt.h"
#include "img/imgdxt.h"
#include "img/imgfmt.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Times block decoding, block encoding and pixel row conversion, each beside a peer doing the same
// job on equal data from fixed seeds. Decoders and row converters must agree with their peer
// before timing: decoders within one step a channel, row converters exactly. Encoders may choose
// different blocks, so their quality is measured instead, by decoding each result with our decoder
// and storing the error in a shared array. main runs everything first and only then reads that
// array, printing the errors next to the speed ratios.
constexpr int BLOCKS = 1024;

// Random blocks; libsquish reads the colour half of a DXT5 block in four-colour mode only, so
// those blocks get a first endpoint above the second.
std::vector<uint8_t> RandomBlocks(int bytes) {
    std::mt19937 rng(5);
    std::vector<uint8_t> blocks(size_t(BLOCKS) * bytes);
    for (uint8_t& b : blocks)
        b = uint8_t(rng());
    if (bytes == 16)
        for (int b = 0; b < BLOCKS; ++b) {
            // The colour half follows 8 bytes of alpha. It opens with two 16-bit endpoints, low
            // byte first.
            uint8_t* c = blocks.data() + 16 * b + 8;
            uint16_t e0 = uint16_t(c[0] | c[1] << 8), e1 = uint16_t(c[2] | c[3] << 8);
            if (e0 <= e1) {
                std::swap(e0, e1);
                // A swap can't separate equal endpoints, so the first is raised by one: 0x1234
                // twice becomes 0x1235 and 0x1234.
                if (e0 == e1)
                    e0 = uint16_t(e1 + 1);
                // Only the endpoints are written back. The texel indices stay as drawn, since any
                // index is valid in a random block.
                c[0] = uint8_t(e0), c[1] = uint8_t(e0 >> 8), c[2] = uint8_t(e1);
                c[3] = uint8_t(e1 >> 8);
            }
        }
    return blocks;
}

// Both decoders over the same blocks, once: their largest channel difference. The two
// interpolate with different rounding, so one step apart is expected; a transparent texel's
// colour is not compared.
int DecodeDifference(const std::vector<uint8_t>& blocks, int bytes, uint32_t alphaEnc,
                     int squishFlags) {
    int worst = 0;
    for (int b = 0; b < BLOCKS; ++b) {
        uint32_t ours[16];
        uint8_t theirs[64];
        ImgDxtDecodeBlock(ours, blocks.data() + size_t(bytes) * b, alphaEnc, 0);
        squish::Decompress(theirs, blocks.data() + size_t(bytes) * b, squishFlags);
        for (int i = 0; i < 16; ++i) {
            // Our texel holds blue in its low byte and alpha in its top byte, while libsquish
            // writes red, green, blue, alpha. Reordering its bytes lets channel c be compared with
            // the bits at 8 * c.
            const int want[4] = {theirs[4 * i + 2], theirs[4 * i + 1], theirs[4 * i],
                                 theirs[4 * i + 3]};
            // With alpha 0 the loop starts at channel 3, so only alpha itself is compared.
            for (int c = want[3] ? 0 : 3; c < 4; ++c)
                worst = std::max(worst, std::abs(int((ours[i] >> (8 * c)) & 0xFF) - want[c]));
        }
    }
    return worst;
}

bool DecodeChecked(benchmark::State& state, const std::vector<uint8_t>& blocks, int bytes,
                   uint32_t alphaEnc, int squishFlags) {
    const int worst = DecodeDifference(blocks, bytes, alphaEnc, squishFlags);
    // The difference is published before it is judged, so it is recorded even for a failing run.
    // On false the caller must return without timing.
    state.counters["max_diff"] = worst;
    if (worst > 1) {
        state.SkipWithError("the decoder and libsquish differ by more than one step");
        return false;
    }
    return true;
}

// Mean squared colour error per texel of each encoder, decoded by our decoder.
double s_encodeError[3];

// Squares are summed over the three colour channels and divided by the number of texels, not
// channels. If every channel is off by 2, the result is 12. Alpha is left out, as the shift stops
// before bit 24.
double EncodedError(const std::vector<uint32_t>& texels, const std::vector<uint8_t>& encoded) {
    uint64_t sum = 0;
    for (int b = 0; b < BLOCKS; ++b) {
        uint32_t out[16];
        ImgDxtDecodeBlock(out, encoded.data() + 8 * size_t(b), 1, 0);
        for (int i = 0; i < 16; ++i)
            for (int sh = 0; sh < 24; sh += 8) {
                const int d = int((out[i] >> sh) & 0xFF) - int((texels[16 * b + i] >> sh) & 0xFF);
                sum += uint64_t(d * d);
            }
    }
    return double(sum) / (double(BLOCKS) * 16);
}

// Smooth 4x4 tiles, the kind of content textures hold.
std::vector<uint32_t> SmoothTexels() {
    std::mt19937 rng(9);
    std::vector<uint32_t> texels(size_t(BLOCKS) * 16);
    for (int b = 0; b < BLOCKS; ++b) {
        // The masks keep each channel from carrying into the next. A base of at most 127 plus six
        // steps of at most 15 reaches 217, below 256. With base 64 and step 5, the last texel
        // (column 3, row 3) gets 64 + 5 * 6 = 94.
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
    // The check decodes all blocks with both decoders, and it runs before the timed loop so that
    // its cost is not counted.
    if (!DecodeChecked(state, blocks, 8, 1, squish::kDxt1))
        return;
    uint32_t out[16];
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; ++b) {
            ImgDxtDecodeBlock(out, blocks.data() + 8 * b, 1, 0);
            // One small buffer is reused for every block, so the result has to be marked as used
            // after each call, or the compiler could discard the work.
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
    if (!DecodeChecked(state, blocks, 16, 3, squish::kDxt5))
        return;
    uint32_t out[16];
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; ++b) {
            // A DXT5 block is 16 bytes, twice a DXT1 block, hence the larger step and the
            // different alpha argument, the same as in the check above.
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
    std::vector<uint8_t> encoded(size_t(BLOCKS) * 8);
    for (int b = 0; b < BLOCKS; ++b) {
        // The encoder is handed a scratch copy, so texels stays intact for the error measurement
        // whatever happens to the input. The timed loop makes the same copy, and its cost counts
        // towards our time.
        std::memcpy(tmp, texels.data() + size_t(b) * 16, sizeof(tmp));
        ImgDxtEncodeBlock(words, &count, tmp, 1, 0);
        // A DXT1 block is 8 bytes, so only the first two words are kept. They are stored low byte
        // first, the byte order of the format.
        ByteStoreLe32(encoded.data() + 8 * size_t(b), words[0]);
        ByteStoreLe32(encoded.data() + 8 * size_t(b) + 4, words[1]);
    }
    s_encodeError[0] = state.counters["sq_err"] = EncodedError(texels, encoded);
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
    // libsquish takes bytes in the order red, green, blue, alpha, so the 0xAARRGGBB texels are
    // taken apart here, once and outside the timing.
    for (size_t i = 0; i < texels.size(); ++i) {
        rgba[4 * i] = uint8_t(texels[i] >> 16);
        rgba[4 * i + 1] = uint8_t(texels[i] >> 8);
        rgba[4 * i + 2] = uint8_t(texels[i]);
        rgba[4 * i + 3] = uint8_t(texels[i] >> 24);
    }
    std::vector<uint8_t> encoded(size_t(BLOCKS) * 8);
    for (int b = 0; b < BLOCKS; ++b)
        squish::Compress(rgba.data() + size_t(b) * 64, encoded.data() + 8 * size_t(b),
                         squish::kDxt1 | FLAGS);
    // The result goes through the same decoder as ours, so the three errors can be compared
    // directly. Any flag other than range fit lands in slot 2.
    s_encodeError[FLAGS == squish::kColourRangeFit ? 1 : 2] = state.counters["sq_err"] =
        EncodedError(texels, encoded);
    uint8_t block[8];
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; ++b) {
            squish::Compress(rgba.data() + size_t(b) * 64, block, squish::kDxt1 | FLAGS);
            benchmark::DoNotOptimize(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * BLOCKS);
}
// The explicit names replace the template spelling, and main looks the results up by them.
BENCHMARK(EncodeDxt1Squish<squish::kColourRangeFit>)->Name("EncodeDxt1SquishRange");
BENCHMARK(EncodeDxt1Squish<squish::kColourClusterFit>)->Name("EncodeDxt1SquishCluster");

// Row converters: a 256x256 level of random pixels through the registered converter and
// through a plain arithmetic loop written for the one pair. Both compute the same values; each
// pair's outputs are compared once before timing.
constexpr uint32_t SIDE = 256;
constexpr size_t PIXELS = size_t(SIDE) * SIDE;

// For 16-bit pixels the cast keeps the low half of each 32-bit draw. Every bit pattern is a valid
// pixel in the formats used here.
template <class T> std::vector<T> RandomPixels(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<T> out(PIXELS);
    for (T& v : out)
        v = T(rng());
    return out;
}

// The order is destination, then source; ROW_BENCH fills it by position. In the pairs below, op is
// 0 for a plain conversion and 1 for the blend.
struct RowPair {
    uint32_t destFormat, sourceFormat, op;
};

// The registered converter over a whole level with packed rows.
template <class D, class S> void RowConvertOurs(const RowPair& pair, D* dst, const S* src) {
    // The result is used at once, so the pair must be one that has a registered converter.
    const ImgBltConverter* c = ImgBltFindConverter(pair.destFormat, pair.sourceFormat, pair.op);
    const Coord2u dims = {SIDE, SIDE};
    // Row strides are in bytes and depend on the pixel type: 256 pixels take 1024 bytes at 32 bits
    // and 512 at 16 bits. D and S must therefore match the formats in the pair.
    c->convert(reinterpret_cast<uint8_t*>(dst), nullptr, nullptr, int32_t(SIDE * sizeof(D)),
               reinterpret_cast<const uint8_t*>(src), nullptr, int32_t(SIDE * sizeof(S)), &dims);
}

void PlainArgbTo565(uint16_t* dst, const uint32_t* src) {
    for (size_t i = 0; i < PIXELS; ++i) {
        const uint32_t p = src[i];
        const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // Rounds to the nearest level instead of cutting off low bits. Subtracting r / 32 keeps
        // the top in range: 255 gives (255 - 7 + 4) >> 3 = 31, whereas 255 + 4 alone would give 32
        // and spill out of the 5-bit field. Alpha is dropped.
        dst[i] = uint16_t(((r - r / 32 + 4) >> 3) << 11 | ((g - g / 64 + 2) >> 2) << 5 |
                          ((b - b / 32 + 4) >> 3));
    }
}

void Plain565ToArgb(uint32_t* dst, const uint16_t* src) {
    for (size_t i = 0; i < PIXELS; ++i) {
        const uint32_t v = src[i];
        const uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
        // Adding the field's own top bits to the shifted value stretches it over the full range:
        // 31 gives 248 + 7 = 255, 16 gives 128 + 4 = 132, and 0 stays 0. The source has no alpha,
        // so the result is opaque.
        dst[i] = 0xFF000000 | (8 * r + r / 4) << 16 | (4 * g + g / 16) << 8 | (8 * b + b / 4);
    }
}

void PlainArgbTo4444(uint16_t* dst, const uint32_t* src) {
    for (size_t i = 0; i < PIXELS; ++i) {
        uint32_t out = 0;
        for (int sh = 0; sh < 32; sh += 8) {
            const uint32_t c = (src[i] >> sh) & 0xFF;
            // The same rounding for 4 bits: 7 gives 0, 8 gives 1 and 255 gives (255 - 15 + 8) >> 4
            // = 15. Halving the shift packs the channels, so alpha moves from bit 24 to bit 12.
            out |= ((c - c / 16 + 8) >> 4) << (sh / 2);
        }
        dst[i] = uint16_t(out);
    }
}

void Plain4444ToArgb(uint32_t* dst, const uint16_t* src) {
    for (size_t i = 0; i < PIXELS; ++i) {
        uint32_t out = 0;
        // Multiplying by 17 repeats the nibble, so 0xA becomes 0xAA and 15 becomes 255. Doubling
        // the shift moves the nibble at bit 12 to the byte at bit 24.
        for (int sh = 0; sh < 16; sh += 4)
            out |= 17 * ((uint32_t(src[i]) >> sh) & 0xF) << (2 * sh);
        dst[i] = out;
    }
}

// The blend as its formulas state it: weight k = (15a + 128) / 255; each colour channel
// (s * k + 8) / 15 + d - (d * k + 8) / 15 for k below 8, mirrored above; the larger alpha.
void PlainBlendArgb(uint32_t* dst, const uint32_t* src) {
    for (size_t i = 0; i < PIXELS; ++i) {
        // The weight runs from 0 to 15: alpha 0 gives 0 and leaves the colour alone, 128 gives 8,
        // and 255 gives 15 and replaces the colour with the source.
        const uint32_t s = src[i], d = dst[i], a = s >> 24, k = (15 * a + 128) / 255;
        uint32_t out = (a > (d >> 24) ? a : d >> 24) << 24;
        for (int sh = 0; sh < 24; sh += 8) {
            const uint32_t sc = (s >> sh) & 0xFF, dc = (d >> sh) & 0xFF;
            // With k = 8, source 200 and destination 100, the result is 200 - 93 + 47 = 154. The
            // scaled part taken away is never larger than the channel it comes from, so the
            // unsigned arithmetic does not wrap, and v stays within 8 bits.
            const uint32_t v = k < 8 ? (sc * k + 8) / 15 + dc - (dc * k + 8) / 15
                                     : sc - (sc * (15 - k) + 8) / 15 + (dc * (15 - k) + 8) / 15;
            out |= v << sh;
        }
        dst[i] = out;
    }
}

// One pair: `ours` true times the converter, false the plain loop; the first run of each
// compares both outputs on the same input.
template <class D, class S>
void RowBench(benchmark::State& state, const RowPair& pair, void (*plain)(D*, const S*),
              bool ours) {
    const std::vector<S> src = RandomPixels<S>(11);
    const std::vector<D> start = RandomPixels<D>(12);
    // Both outputs start from the same random pixels. The blend needs that because it reads the
    // destination, and for the conversions a pixel left unwritten would show up as a difference.
    std::vector<D> a = start, b = start;
    RowConvertOurs(pair, a.data(), src.data());
    plain(b.data(), src.data());
    if (a != b) {
        state.SkipWithError("the converter and the plain loop disagree");
        return;
    }
    // The destination is not reset between passes, so the blend keeps working on its own last
    // result. Both sides start from the same pixels and go through the same sequence.
    std::vector<D> dst = start;
    for (auto _ : state) {
        if (ours)
            RowConvertOurs(pair, dst.data(), src.data());
        else
            plain(dst.data(), src.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(PIXELS));
}

// Defines and registers two benchmarks for one pair, named Row...Ours and Row...Scalar; main's
// table has to spell these names the same way. The name may begin with a digit, as in 565ToArgb,
// because it is pasted after "Row". D and dest describe the output pixel, S and source the input.
#define ROW_BENCH(name, D, S, dest, source, op, plain)                                             \
    void Row##name##Ours(benchmark::State& state) {                                                \
        RowBench<D, S>(state, {GR_FORMAT_##dest, GR_FORMAT_##source, op}, plain, true);            \
    }                                                                                              \
    BENCHMARK(Row##name##Ours);                                                                    \
    void Row##name##Scalar(benchmark::State& state) {                                              \
        RowBench<D, S>(state, {GR_FORMAT_##dest, GR_FORMAT_##source, op}, plain, false);           \
    }                                                                                              \
    BENCHMARK(Row##name##Scalar);

ROW_BENCH(ArgbTo565, uint16_t, uint32_t, RGB565, ARGB8888, 0, PlainArgbTo565)
ROW_BENCH(565ToArgb, uint32_t, uint16_t, ARGB8888, RGB565, 0, Plain565ToArgb)
ROW_BENCH(ArgbTo4444, uint16_t, uint32_t, ARGB4444, ARGB8888, 0, PlainArgbTo4444)
ROW_BENCH(4444ToArgb, uint32_t, uint16_t, ARGB8888, ARGB4444, 0, Plain4444ToArgb)
ROW_BENCH(BlendArgb, uint32_t, uint32_t, ARGB8888, ARGB8888, 1, PlainBlendArgb)

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime ratio, ours / peer (below 1 is faster):\n");
    const char* pairs[][2] = {
        {"DecodeDxt1Ours", "DecodeDxt1Squish"},       {"DecodeDxt5Ours", "DecodeDxt5Squish"},
        {"EncodeDxt1Ours", "EncodeDxt1SquishRange"},  {"EncodeDxt1Ours", "EncodeDxt1SquishCluster"},
        {"RowArgbTo565Ours", "RowArgbTo565Scalar"},   {"Row565ToArgbOurs", "Row565ToArgbScalar"},
        {"RowArgbTo4444Ours", "RowArgbTo4444Scalar"}, {"Row4444ToArgbOurs", "Row4444ToArgbScalar"},
        {"RowBlendArgbOurs", "RowBlendArgbScalar"},
    };
    // A pair for which the reporter has no ratio is skipped.
    for (const auto& p : pairs)
        if (const auto ratio = reporter.Find(p[0], p[1])) {
            // The encoders approximate: their errors go beside their speed.
            std::string note;
            if (std::strncmp(p[0], "Encode", 6) == 0) {
                char text[96];
                // Our error comes first, then that of the peer in this pair: slot 1 if its name
                // contains "Range", otherwise slot 2. This must match the slots chosen in
                // EncodeDxt1Squish.
                std::snprintf(text, sizeof text, "squared error per texel %.1f vs %.1f",
                              s_encodeError[0], s_encodeError[std::strstr(p[1], "Range") ? 1 : 2]);
                note = text;
            }
            benchratio::Report(p[0], p[1], *ratio, note);
        }
    benchmark::Shutdown();
    return 0;
}
