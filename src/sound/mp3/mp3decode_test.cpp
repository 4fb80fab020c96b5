// Layer III reconstruction on hand-made frames: the code lists' shape, hostile side information,
// saturation and the filter bank's memory, checked against libmpg123 where it is installed.
#include "sound/mp3/mp3api.h"
#include "sound/mp3/mp3tables.h"
#include "tests/sound/mp3_pcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Bits {
    Bytes bytes;
    uint32_t count = 0;
    void Put(uint32_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0; ++count) {
            if (count % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (count % 8));
        }
    }
};

struct Granule {
    uint32_t part23 = 0, bigValues = 0, gain = 0, tables[3] = {0, 0, 0}, count1 = 0;
    uint32_t region0 = 0, region1 = 0, scalefacCompress = 0;
    bool switching = false;
    uint32_t blockType = 0, mixed = 0;
};

// One frame, main data in place: MPEG-1 at 128 kbit/s and 44.1 kHz (417 bytes) or, with lsf,
// MPEG-2 at 64 kbit/s and 22.05 kHz (208 bytes); mono, or joint stereo with the given mode
// extension. g holds [granule][channel].
Bytes AnyFrame(bool lsf, int channels, uint32_t modeExt, const Granule (&g)[2][2],
               const Bytes& main) {
    Bits w;
    w.Put(lsf ? 0xFFF3 : 0xFFFB, 16);
    w.Put(lsf ? 0x80 : 0x90, 8);
    w.Put(channels == 1 ? 0xC0 : 0x40 | modeExt << 4, 8);
    w.Put(0, lsf ? 8 : 9);
    w.Put(0, lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3));
    if (!lsf)
        w.Put(0, 4 * uint32_t(channels));
    for (int gr = 0; gr < (lsf ? 1 : 2); ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            const Granule* p = &g[gr][ch];
            w.Put(p->part23, 12);
            w.Put(p->bigValues, 9);
            w.Put(p->gain, 8);
            w.Put(p->scalefacCompress, lsf ? 9 : 4);
            w.Put(p->switching, 1);
            if (p->switching) {
                w.Put(p->blockType, 2);
                w.Put(p->mixed, 1);
                w.Put(p->tables[0], 5);
                w.Put(p->tables[1], 5);
                w.Put(0, 9);
            } else {
                for (uint32_t t : p->tables)
                    w.Put(t, 5);
                w.Put(p->region0, 4);
                w.Put(p->region1, 3);
            }
            w.Put(0, lsf ? 1 : 2); // preflag (MPEG-1), scalefac_scale
            w.Put(p->count1, 1);
        }
    }
    Bytes frame = w.bytes;
    frame.insert(frame.end(), main.begin(), main.end());
    frame.resize(lsf ? 208 : 417, 0);
    return frame;
}

Bytes Frame(const Granule& g0, const Granule& g1, const Bytes& main) {
    const Granule g[2][2] = {{g0, {}}, {g1, {}}};
    return AnyFrame(false, 1, 0, g, main);
}

Bytes Silent(int frames) {
    Bytes out;
    for (int i = 0; i < frames; ++i) {
        Bytes f = Frame({}, {}, {});
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

std::vector<int16_t> Ours(const Bytes& file) {
    return mp3test::OurPcm(file);
}

#ifdef QV_HAVE_MPG123
std::vector<int16_t> Oracle(const Bytes& file, long rate = 44100, int channels = 1) {
    return mp3test::OraclePcm(file, rate, channels);
}
#endif

Bytes RandomBytes(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& v : b)
        v = uint8_t(rng());
    return b;
}

TEST(Mp3DecodeTest, CodeListsAreCompletePrefixCodes) {
    const std::pair<int, uint32_t> sizes[] = {
        {1, 4},   {2, 9},   {3, 9},   {5, 16},   {6, 16},   {7, 36},   {8, 36},   {9, 36},
        {10, 64}, {11, 64}, {12, 64}, {13, 256}, {15, 256}, {16, 256}, {24, 256}, {32, 16}};
    ASSERT_EQ(std::size(sizes), size_t(MP3_CODE_LISTS));
    for (int i = 0; i < MP3_CODE_LISTS; ++i) {
        const Mp3CodeList& list = g_mp3CodeLists[i];
        EXPECT_EQ(list.table, sizes[i].first);
        ASSERT_EQ(list.count, sizes[i].second) << list.table;
        double kraft = 0;
        std::set<std::pair<int, int>> values;
        for (uint32_t k = 0; k < list.count; ++k) {
            const Mp3Code& c = list.codes[k];
            ASSERT_GE(c.length, 1) << list.table;
            ASSERT_LE(c.length, 19) << list.table;
            ASSERT_LT(c.bits, 1u << c.length) << list.table;
            kraft += std::ldexp(1.0, -c.length);
            values.insert({c.x, c.y});
            // No code is a prefix of another.
            for (uint32_t j = 0; j < k; ++j) {
                const Mp3Code& d = list.codes[j];
                int n = std::min(c.length, d.length);
                ASSERT_NE(c.bits >> (c.length - n), d.bits >> (d.length - n)) << list.table;
            }
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0) << list.table;
        EXPECT_EQ(values.size(), list.count) << list.table;
    }
    // Known answers: table 1 gives (0, 0) the one-bit code 1; count1 table A gives 0000 the same.
    EXPECT_EQ(g_mp3CodeLists[0].codes[0].length, 1);
    EXPECT_EQ(g_mp3CodeLists[0].codes[0].bits, 1u);
    EXPECT_EQ(g_mp3CodeLists[15].codes[0].x, 0);
    EXPECT_EQ(g_mp3CodeLists[15].codes[0].length, 1);
}

// Every code of every table, with its extension bits and both signs, decodes to its pair in
// one granule's values; tables 4 and 14 read with the codes of 5 and 15, and each linbits width
// of the shared lists is taken. The count1 tables give every quadruple with its signs.
TEST(Mp3DecodeTest, EveryCodeDecodesToItsValues) {
    Mp3Startup();
    auto mp = std::make_unique<Mp3Stream>();
    mp->versionId = 1;
    mp->channels = 1;
    mp->granules = 2;
    const uint32_t linbitsOf[32] = {0, 0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,  0,
                                    1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
    auto listOf = [](int table) -> const Mp3CodeList* {
        for (const Mp3CodeList& l : g_mp3CodeLists)
            if (l.table == table)
                return &l;
        return nullptr;
    };
    // Runs one granule over the given bits; the values it decoded.
    auto decode = [&](const Bits& w, uint32_t bigValues, int select, int count1) {
        memset(mp->mainData, 0, sizeof mp->mainData);
        memcpy(mp->mainData, w.bytes.data(), w.bytes.size());
        Mp3GranuleChannel& g = mp->side.gr[0][0];
        g = {};
        g.part2_3_length = int32_t(w.count);
        g.big_values = int32_t(bigValues);
        for (int32_t& t : g.table_select)
            t = select;
        g.count1table_select = count1;
        mp->part2Start[0][0] = mp->huffStart[0][0] = 0;
        int32_t n = Mp3DecodeHuffman(mp.get(), 0, 0);
        return std::vector<int16_t>(mp->values[0], mp->values[0] + (n < 0 ? 0 : n));
    };
    auto putValue = [](Bits& w, int v, uint32_t linbits, uint32_t salt, std::vector<int16_t>& out) {
        if (linbits && v == 15) {
            uint32_t ext = (salt * 2654435761u >> 9) & ((1u << linbits) - 1);
            w.Put(ext, linbits);
            v += int(ext);
        }
        uint32_t negative = (salt >> 1 ^ salt) & 1;
        if (v)
            w.Put(negative, 1);
        out.push_back(int16_t(v ? v | int(negative) << 14 : 0));
    };
    for (int select = 1; select < 32; ++select) {
        int table = select == 4    ? 5
                    : select == 14 ? 15
                    : select > 23  ? 24
                    : select > 15  ? 16
                                   : select;
        const Mp3CodeList* list = listOf(table);
        ASSERT_NE(list, nullptr) << select;
        // At most 64 pairs a granule keeps the bits within part2_3_length's 12 bits.
        for (uint32_t first = 0; first < list->count; first += 64) {
            Bits w;
            std::vector<int16_t> want;
            uint32_t n = std::min(list->count - first, 64u);
            for (uint32_t k = first; k < first + n; ++k) {
                const Mp3Code& c = list->codes[k];
                w.Put(c.bits, c.length);
                putValue(w, c.x, linbitsOf[select], k * 2 + uint32_t(select), want);
                putValue(w, c.y, linbitsOf[select], k * 2 + 1 + uint32_t(select), want);
            }
            ASSERT_LT(w.count, 4096u);
            EXPECT_EQ(decode(w, n, select, 0), want) << "select " << select << " from " << first;
        }
    }
    const Mp3CodeList* quads = listOf(32);
    ASSERT_NE(quads, nullptr);
    for (int count1 = 0; count1 < 2; ++count1) {
        Bits w;
        std::vector<int16_t> want;
        for (uint32_t k = 0; k < quads->count; ++k) {
            const Mp3Code& c = quads->codes[k];
            if (count1)
                w.Put(~uint32_t(c.x) & 15, 4);
            else
                w.Put(c.bits, c.length);
            for (int b = 3; b >= 0; --b)
                putValue(w, (c.x >> b) & 1, 0, k * 4 + uint32_t(b), want);
        }
        EXPECT_EQ(decode(w, 0, 0, count1), want) << "count1 table " << count1;
    }
}

TEST(Mp3DecodeTest, SynthesisWindowIsOddSymmetric) {
    EXPECT_NEAR(g_mp3SynthWindow[256], 1.144989014, 1e-6);
    EXPECT_EQ(g_mp3SynthWindow[0], 0.0f);
    for (int i = 1; i < 512; ++i) {
        if (i % 64 == 16 || i % 64 == 48)
            continue;
        // Coefficients at multiples of 64 are even around the centre, the rest odd.
        if (i % 64 == 0) {
            EXPECT_NEAR(g_mp3SynthWindow[i], g_mp3SynthWindow[512 - i], 2e-6) << i;
            continue;
        }
        EXPECT_NEAR(g_mp3SynthWindow[i], -g_mp3SynthWindow[512 - i], 2e-6) << i;
    }
}

struct Crafted {
    const char* name;
    Granule g;
    uint32_t seed;
};

// Random main data through every table, region layout and block type, and hostile fields. (A
// saturating granule is left out: near full scale single-precision rounding of values far
// beyond it decides the last steps.)
std::vector<Crafted> CraftedCases() {
    std::vector<Crafted> cases;
    for (uint32_t t = 1; t < 32; ++t) {
        if (t == 4 || t == 14)
            continue;
        Granule g;
        g.part23 = 2400;
        g.bigValues = 120;
        g.gain = 150;
        g.tables[0] = t;
        g.tables[1] = t;
        g.tables[2] = t;
        g.region0 = 3;
        g.region1 = 2;
        g.count1 = t & 1;
        cases.push_back({"table", g, t});
    }
    Granule shortBlock;
    shortBlock.part23 = 2000;
    shortBlock.bigValues = 150;
    shortBlock.gain = 160;
    shortBlock.tables[0] = 7;
    shortBlock.tables[1] = 13;
    shortBlock.switching = true;
    shortBlock.blockType = 2;
    cases.push_back({"short", shortBlock, 100});
    Granule mixed = shortBlock;
    mixed.mixed = 1;
    cases.push_back({"mixed", mixed, 101});
    Granule start = shortBlock;
    start.blockType = 1;
    cases.push_back({"start", start, 102});
    Granule stop = shortBlock;
    stop.blockType = 3;
    cases.push_back({"stop", stop, 103});
    Granule wide;
    wide.part23 = 3000;
    wide.bigValues = 300; // past 288: all 576 values, no quadruples
    wide.gain = 140;
    wide.tables[0] = wide.tables[1] = wide.tables[2] = 15;
    cases.push_back({"bigvalues300", wide, 105});
    Granule sfc = cases[5].g;
    sfc.scalefacCompress = 7;
    cases.push_back({"sfc7", sfc, 107});
    Granule sfcLong = cases[5].g;
    sfcLong.scalefacCompress = 15;
    sfcLong.part23 = 700;
    cases.push_back({"sfc15", sfcLong, 108});
    Granule regions = cases[5].g;
    regions.region0 = 15;
    regions.region1 = 7;
    cases.push_back({"regionsPastEnd", regions, 106});
    return cases;
}

TEST(Mp3DecodeTest, CraftedFramesMatchTheOracle) {
    for (const Crafted& c : CraftedCases()) {
        // The second granule is silent, so that the first may use all the frame's bits.
        Bytes file = Frame(c.g, Granule{}, RandomBytes(c.seed, 417 - 21));
        Bytes tail = Silent(3);
        file.insert(file.end(), tail.begin(), tail.end());
        std::vector<int16_t> ours = Ours(file);
        ASSERT_EQ(ours.size(), 4u * 1152) << c.name << c.g.tables[0];
#ifdef QV_HAVE_MPG123
        std::vector<int16_t> oracle = Oracle(file);
        ASSERT_EQ(oracle.size(), ours.size()) << c.name;
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            worst = std::max(worst, std::abs(int(ours[i]) - int(oracle[i])));
        }
        EXPECT_LE(worst, 2) << c.name << " " << c.g.tables[0];

#endif
    }
}

struct StereoCase {
    const char* name;
    bool lsf;
    uint32_t modeExt, sfc, blockType, seed;
};

// Three joint-stereo frames of random scale factors and values, the right channel carrying few
// values so that most of its bands take intensity positions; the worst sample difference from
// the oracle, or 0 without it.
int StereoWorst(const StereoCase& c) {
    Granule left;
    left.part23 = 1000;
    left.bigValues = 60; // fits the granule's bits
    left.gain = 120;     // loud, yet far enough from full scale for rounding to stay small
    left.scalefacCompress = c.sfc;
    left.tables[0] = left.tables[1] = left.tables[2] = 9;
    left.region0 = 5;
    left.region1 = 3;
    if (c.blockType) {
        left.switching = true;
        left.blockType = c.blockType;
    }
    Granule right = left;
    right.part23 = 400;
    right.bigValues = 12;
    right.count1 = 1;
    const Granule g[2][2] = {{left, right}, {left, right}};
    Bytes file;
    for (uint32_t i = 0; i < 3; ++i) {
        Bytes f = AnyFrame(c.lsf, 2, c.modeExt, g, RandomBytes(c.seed + i, c.lsf ? 190 : 380));
        file.insert(file.end(), f.begin(), f.end());
    }
    std::vector<int16_t> ours = Ours(file);
    EXPECT_EQ(ours.size(), (c.lsf ? 3u * 1152 : 3u * 2304)) << c.name;
    int worst = 0;
#ifdef QV_HAVE_MPG123
    std::vector<int16_t> oracle = Oracle(file, c.lsf ? 22050 : 44100, 2);
    EXPECT_EQ(oracle.size(), ours.size()) << c.name;
    for (size_t i = 0; i < ours.size() && i < oracle.size(); ++i)
        worst = std::max(worst, std::abs(int(ours[i]) - int(oracle[i])));
#endif
    return worst;
}

// Plain, middle/side and intensity stereo on 20 random frame triples each: MPEG-1 ratios and
// the lower frequencies' powers with both intensity scales, long and short blocks, and every
// grouping of the intensity scale factors.
TEST(Mp3DecodeTest, JointStereoMatchesTheOracle) {
    const StereoCase cases[] = {
        {"plain", false, 0, 7, 0, 1000},          {"middleSide", false, 2, 7, 0, 2000},
        {"lsfMiddleSide", true, 2, 140, 0, 3000}, {"intensity", false, 1, 7, 0, 4000},
        {"intensityMs", false, 3, 10, 0, 5000},   {"intensityShort", false, 1, 9, 2, 6000},
        {"lsfLong", true, 1, 140, 0, 7000},       {"lsfLongMs", true, 3, 140, 0, 8000},
        {"lsfScale1Ms", true, 3, 301, 0, 9000},   {"lsfShort", true, 1, 203, 2, 10000},
        {"lsfNoBits", true, 1, 0, 0, 11000},      {"lsfHighGroups", true, 1, 420, 0, 12000},
    };
    for (StereoCase c : cases)
        for (int round = 0; round < 20; ++round, c.seed += 3)
            EXPECT_LE(StereoWorst(c), 2) << c.name << " seed " << c.seed;
}

// The wide kernels add the same terms in the same order as the plain ones: the samples agree to
// the bit, on long, short and mixed blocks, joint stereo and a saturating granule.
TEST(Mp3DecodeTest, WideAndPlainKernelsGiveTheSameSamples) {
    Mp3Startup();
    if (!Mp3SetWideKernels(true))
        GTEST_SKIP() << "no wide kernels on this processor";
    std::vector<Bytes> files;
    for (const Crafted& c : CraftedCases())
        files.push_back(Frame(c.g, c.g, RandomBytes(c.seed, 417 - 21)));
    Granule loud = CraftedCases()[10].g;
    loud.gain = 255;
    files.push_back(Frame(loud, Granule{}, RandomBytes(9, 417 - 21)));
    Granule left = CraftedCases()[5].g, right = left;
    right.bigValues = 12;
    const Granule stereo[2][2] = {{left, right}, {left, right}};
    files.push_back(AnyFrame(false, 2, 3, stereo, RandomBytes(77, 380)));
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(Mp3SetWideKernels(true));
        std::vector<int16_t> wide = Ours(files[i]);
        Mp3SetWideKernels(false);
        std::vector<int16_t> plain = Ours(files[i]);
        ASSERT_FALSE(plain.empty()) << i;
        EXPECT_EQ(wide, plain) << i;
    }
    Mp3SetWideKernels(true);
}

TEST(Mp3DecodeTest, LoudFramesSaturateAndTheirTailDiesOut) {
    Granule g = CraftedCases()[10].g;
    g.gain = 255;
    Bytes file = Frame(g, Granule{}, RandomBytes(9, 417 - 21));
    Bytes tail = Silent(2);
    file.insert(file.end(), tail.begin(), tail.end());
    std::vector<int16_t> pcm = Ours(file);
    ASSERT_EQ(pcm.size(), 3u * 1152);
    int16_t lo = 0, hi = 0;
    for (size_t i = 0; i < 576; ++i) {
        lo = std::min(lo, pcm[i]);
        hi = std::max(hi, pcm[i]);
    }
    EXPECT_EQ(lo, -32768);
    EXPECT_EQ(hi, 32767);
    // The silent second granule still carries the first one's overlap.
    bool tail1 = false;
    for (size_t i = 576; i < 1152; ++i)
        tail1 = tail1 || pcm[i] != 0;
    EXPECT_TRUE(tail1);
    // A granule and the synthesis history later, only silence is left.
    for (size_t i = 1152 + 576; i < pcm.size(); ++i)
        ASSERT_EQ(pcm[i], 0) << i;
}

TEST(Mp3DecodeTest, HostileSideInformationStaysInBounds) {
    static Mp3Stream s_mp;
    Mp3Startup();
    struct {
        const char* name;
        uint32_t part23, bigValues, table;
        int32_t decoded;
    } cases[] = {
        {"bigValuesPast288", 4095, 511, 24, 576},
        {"part23PastTheStore", 4095, 0, 0, 576},
        {"emptyGranule", 0, 0, 0, 0},
    };
    for (auto& c : cases) {
        Granule g;
        g.part23 = c.part23;
        g.bigValues = c.bigValues;
        g.gain = 200;
        g.tables[0] = g.tables[1] = g.tables[2] = c.table;
        Bytes file = Frame(g, g, RandomBytes(3, 417 - 21));
        ASSERT_EQ(Mp3Open(&s_mp, file.data(), uint32_t(file.size()), nullptr), 1);
        ASSERT_EQ(Mp3NextFrame(&s_mp), 1);
        EXPECT_EQ(Mp3DecodeHuffman(&s_mp, 0, 0), c.decoded) << c.name;
        EXPECT_EQ(s_mp.zeroCount[0], 576 - c.decoded) << c.name;
        std::vector<int16_t> pcm = Ours(file);
        EXPECT_EQ(pcm.size(), 1152u) << c.name;
    }
    // Tables 4 and 14 are not in the standard; they read as 5 and 15.
    for (uint32_t t : {4u, 14u}) {
        Granule a = CraftedCases()[0].g;
        a.tables[0] = a.tables[1] = a.tables[2] = t;
        Granule b = a;
        b.tables[0] = b.tables[1] = b.tables[2] = t + 1;
        Bytes main = RandomBytes(t, 417 - 21);
        EXPECT_EQ(Ours(Frame(a, a, main)), Ours(Frame(b, b, main))) << t;
    }
}

// Random side information and main data under every version, rate and stereo mode: short,
// mixed and switched blocks at 8 kHz, intensity positions of the lower rates, scale factors past
// the granule. Every frame decodes into exactly one frame of samples.
TEST(Mp3DecodeTest, RandomFramesOfEveryKindStayInBounds) {
    static Mp3Stream s_mp;
    Mp3Startup();
    struct {
        const char* name;
        uint8_t versionByte; // second header byte: version bits, layer III, no CRC
        uint8_t rateIndex;   // bit-rate index
        uint32_t bitrate, rates[3], sideBytes[2]; // side information bytes: mono, stereo
    } kinds[] = {
        {"mpeg1", 0xFB, 9, 128000, {44100, 48000, 32000}, {17, 32}},
        {"mpeg2", 0xF3, 8, 64000, {22050, 24000, 16000}, {9, 17}},
        {"mpeg25", 0xE3, 8, 64000, {11025, 12000, 8000}, {9, 17}},
    };
    std::mt19937 rng(7);
    // Frames that reached the filter bank rather than the missing-data path.
    int audible = 0;
    for (const auto& k : kinds) {
        const bool lsf = k.versionByte != 0xFB;
        for (uint32_t rate = 0; rate < 3; ++rate) {
            // Mono, then joint stereo with each mode extension.
            for (uint32_t mode = 0; mode < 5; ++mode) {
                const int channels = mode == 4 ? 1 : 2;
                const uint32_t length = k.bitrate * (lsf ? 72 : 144) / k.rates[rate];
                const uint32_t side = k.sideBytes[channels - 1];
                Bytes file;
                constexpr int FRAMES = 24;
                for (int f = 0; f < FRAMES; ++f) {
                    Bytes frame(length);
                    for (uint8_t& b : frame)
                        b = uint8_t(rng());
                    frame[0] = 0xFF;
                    frame[1] = k.versionByte;
                    frame[2] = uint8_t(k.rateIndex << 4 | rate << 2);
                    frame[3] = uint8_t(mode == 4 ? 0xC0 : 0x40 | mode << 4);
                    // Most frames start their main data in place; some reach back.
                    if (f % 3 != 2) {
                        frame[4] = 0;
                        if (!lsf)
                            frame[5] &= 0x7F;
                    }
                    ASSERT_GT(length, 4 + side);
                    file.insert(file.end(), frame.begin(), frame.end());
                }
                ASSERT_EQ(Mp3Open(&s_mp, file.data(), uint32_t(file.size()), nullptr), 1)
                    << k.name << " " << rate << " " << mode;
                const uint32_t perFrame = (lsf ? 576u : 1152u) * uint32_t(channels) * 2;
                int frames = 0;
                uint8_t pcm[MP3_FRAME_PCM_BYTES];
                for (;;) {
                    uint8_t* dst = pcm;
                    uint32_t room = sizeof pcm;
                    int r = Mp3Decode(&s_mp, &dst, &room);
                    if (r != 1)
                        break;
                    ASSERT_EQ(uint32_t(dst - pcm), perFrame)
                        << k.name << " " << rate << " " << mode;
                    audible += std::any_of(pcm, dst, [](uint8_t b) { return b != 0; }) ? 1 : 0;
                    ++frames;
                }
                EXPECT_EQ(frames, FRAMES) << k.name << " " << rate << " " << mode;
            }
        }
    }
    EXPECT_GT(audible, 15 * 24);
}

TEST(Mp3DecodeTest, AFrameWithoutItsMainDataIsSilent) {
    // main_data_begin 200 on the first frame: the store holds nothing before it.
    Bytes file = Frame(CraftedCases()[3].g, Granule{}, RandomBytes(4, 417 - 21));
    file[4] = 200 >> 1;
    file[5] = uint8_t((200 & 1) << 7);
    static Mp3Stream s_mp;
    Mp3Startup();
    ASSERT_EQ(Mp3Open(&s_mp, file.data(), uint32_t(file.size()), nullptr), 1);
    uint8_t pcm[MP3_FRAME_PCM_BYTES];
    memset(pcm, 0x55, sizeof pcm);
    uint8_t* dst = pcm;
    uint32_t room = sizeof pcm;
    EXPECT_EQ(Mp3Decode(&s_mp, &dst, &room), 1);
    EXPECT_EQ(dst - pcm, 2304);
    for (int i = 0; i < 2304; ++i)
        ASSERT_EQ(pcm[i], 0) << i;
    // Too small a destination loses the frame and leaves the pointers alone.
    ASSERT_EQ(Mp3Open(&s_mp, file.data(), uint32_t(file.size()), nullptr), 1);
    dst = pcm;
    room = 2303;
    EXPECT_EQ(Mp3Decode(&s_mp, &dst, &room), -2);
    EXPECT_EQ(dst, pcm);
    EXPECT_EQ(room, 2303u);
}

} // namespace
