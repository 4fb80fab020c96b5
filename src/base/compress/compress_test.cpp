#include "base/compress/compress.h"

#include "base/compress/compress_local.h"
#include "base/rtl/crc.h"
#include "base/rtl/log.h"
#include "tests/compress/cmp_ref_decoder.h"
#include "tests/compress/cmp_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Counts the log's lines while it lives.
struct LogCapture {
    static inline int s_lines = 0;
    static inline std::string s_last;
    static void Proc(uint32_t severity, const char16_t* text) {
        EXPECT_EQ(severity, LOG_ERROR);
        ++s_lines;
        s_last.clear();
        for (; *text; ++text)
            s_last += char(*text);
    }
    LogCapture() {
        s_lines = 0;
        s_last.clear();
        EXPECT_TRUE(LogAddHandler(Proc));
    }
    ~LogCapture() { LogRemoveHandler(Proc); }
};

Bytes Compress(const Bytes& src, const Bytes* old = nullptr) {
    Bytes out(src.size());
    uint32_t outBytes = 0xFFFFFFFF;
    CmpCompress(out.data(), &outBytes, src.data(), static_cast<uint32_t>(src.size()),
                old ? old->data() : nullptr, old ? static_cast<uint32_t>(old->size()) : 0, 0);
    EXPECT_LE(outBytes, src.size());
    out.resize(outBytes);
    return out;
}

bool Decompress(const Bytes& packed, size_t size, Bytes* out, const Bytes* old = nullptr) {
    out->assign(size, 0xCD);
    return CmpDecompress(out->data(), static_cast<uint32_t>(size), packed.data(),
                         static_cast<uint32_t>(packed.size()), old ? old->data() : nullptr,
                         old ? static_cast<uint32_t>(old->size()) : 0);
}

uint32_t MethodOf(const Bytes& packed) {
    return packed[3] >> 4; // the first 4 bits of the first little-endian word
}

// What the encoder recorded, block by block.
struct ParsedSymbol {
    uint32_t sym;
    uint32_t length; // matches: bytes copied
    int32_t dist;    // window: d (copy from d + 1 back); delta: x
    bool operator==(const ParsedSymbol&) const = default;
};
using Parse = std::vector<std::vector<ParsedSymbol>>;

Parse ParseOf(const Bytes& src, const Bytes* old = nullptr) {
    Parse parse;
    auto sink = [](void* context, const CmpDictBlock* b) {
        auto& blocks = *static_cast<Parse*>(context);
        blocks.emplace_back();
        uint32_t m = 0;
        for (uint32_t i = 0; i < b->count; ++i) {
            uint32_t sym = b->syms[i];
            if (sym < 256) {
                blocks.back().push_back({sym, 0, 0});
                continue;
            }
            uint32_t min = sym < CMP_LITLEN_PLAIN ? CMP_MIN_LENGTH : CMP_DELTA_MIN_LENGTH;
            blocks.back().push_back({sym, min + b->matchV[m], b->matchDist[m]});
            ++m;
        }
        EXPECT_EQ(m, b->matches);
        return true;
    };
    CmpDictEncode(src.data(), static_cast<uint32_t>(src.size()), old ? old->data() : nullptr,
                  old ? static_cast<uint32_t>(old->size()) : 0, old != nullptr, sink, &parse);
    return parse;
}

Bytes Str(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

TEST(CmpCompressTest, ParsesOfKnownInputs) {
    // Ten a's: the literal a and a 9-byte match from 1 byte back; too long to save 4 bytes.
    Bytes tenA(10, 'a');
    EXPECT_EQ(ParseOf(tenA), (Parse{{{'a', 0, 0}, {256 + 6, 9, 0}}}));
    EXPECT_EQ(Compress(tenA), tenA);

    // The 3-byte match at the second a loses to the 6-byte one a byte later.
    Parse p = ParseOf(Str("abczbcdefgabcdefg"));
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].size(), 12u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(p[0][i], (ParsedSymbol{uint32_t("abczbcdefga"[i]), 0, 0}));
    EXPECT_EQ(p[0][11], (ParsedSymbol{256 + 3, 6, 6}));
}

TEST(CmpCompressTest, IdenticalOldSourceBecomesZeroDeltas) {
    std::mt19937 rng(3);
    Bytes old = cmptest::RandomBytes(rng, 1000);
    Parse p = ParseOf(old, &old);
    ASSERT_EQ(p.size(), 1u);
    std::vector<uint32_t> lengths;
    for (const ParsedSymbol& s : p[0]) {
        EXPECT_GE(s.sym, CMP_LITLEN_PLAIN);
        EXPECT_EQ(s.dist, 0);
        EXPECT_EQ(CmpDeltaSymbol(s.dist), 1u);
        lengths.push_back(s.length);
    }
    EXPECT_EQ(lengths, (std::vector<uint32_t>{261, 261, 261, 217}));
    Bytes packed = Compress(old, &old);
    EXPECT_LT(packed.size(), 64u);
    EXPECT_EQ(MethodOf(packed), CMP_METHOD_DELTA);
    Bytes out;
    ASSERT_TRUE(Decompress(packed, old.size(), &out, &old));
    EXPECT_EQ(out, old);
}

TEST(CmpCompressTest, BlocksHoldWholeUnitsOfSymbols) {
    std::mt19937 rng(5);
    struct Case {
        Bytes data;
        size_t minBlocks;
    } cases[] = {
        {cmptest::RandomBytes(rng, 200000), 4}, // literals only: 65,536 per block
        {cmptest::TextBytes(rng, 600000), 2},   // match-heavy: ends early on the match rule
    };
    for (const Case& c : cases) {
        Parse p = ParseOf(c.data);
        ASSERT_GE(p.size(), c.minBlocks);
        size_t produced = 0;
        for (size_t b = 0; b < p.size(); ++b) {
            EXPECT_LE(p[b].size(), CMP_BLOCK_MAX);
            if (b + 1 < p.size()) {
                EXPECT_EQ(p[b].size() % CMP_BLOCK_UNIT, 0u) << b;
            }
            for (const ParsedSymbol& s : p[b])
                produced += s.sym < 256 ? 1 : s.length;
        }
        EXPECT_EQ(produced, c.data.size());
        Bytes packed = Compress(c.data);
        Bytes out;
        ASSERT_TRUE(Decompress(packed, c.data.size(), &out));
        EXPECT_EQ(out, c.data);
    }
}

// 300 a's, written bit by bit from the format: one literal and two matches from 1 byte back.
TEST(CmpCompressTest, StreamBitsAreExact) {
    Bytes src(300, 'a');
    EXPECT_EQ(ParseOf(src), (Parse{{{'a', 0, 0}, {256 + 28, 258, 0}, {256 + 16, 41, 0}}}));

    cmptest::WordBitWriter w;
    w.Put(4, CMP_METHOD_PLAIN);
    w.Put(4, 2); // A
    // Literal/length code: a (weight 1) gets 1 bit, the two length codes 2 bits.
    std::vector<uint32_t> lit(285, 0);
    lit['a'] = 1;
    lit[256 + 16] = 2;
    lit[256 + 28] = 2;
    cmptest::PutTable(w, lit);
    std::vector<uint32_t> litCodes = cmptest::OracleCodes(lit);
    cmptest::PutTable(w, {0}); // one distance symbol: the 0-bit code
    w.Put(4, 0);               // one unit of symbols
    w.Put(1, litCodes['a']);
    w.Put(2, litCodes[256 + 28]); // length 258: v = 255, no extra bits; distance 0: no bits
    w.Put(2, litCodes[256 + 16]); // length 41: v = 38 = 32 + 6
    w.Put(3, 6);
    Bytes want = w.Bytes();
    EXPECT_EQ(litCodes['a'], 1u);

    Bytes packed = Compress(src);
    EXPECT_EQ(packed, want);
    Bytes out;
    ASSERT_TRUE(Decompress(want, src.size(), &out));
    EXPECT_EQ(out, src);
}

// A writer limit cuts the stream after its last whole word before the limit: what is kept is
// the unlimited stream's beginning, nothing lands past the limit, and the cut is reported.
TEST(CmpCompressTest, StreamCutAtTheLimitKeepsItsBeginning) {
    std::mt19937 rng(41);
    const Bytes text = cmptest::TextBytes(rng, 12000);
    const Bytes old = cmptest::RandomBytes(rng, 40000);
    Bytes patched; // pieces of the old source from far apart, so deltas carry many extra bits
    while (patched.size() < 30000) {
        size_t at = rng() % (old.size() - 300), len = 6 + rng() % 250;
        patched.insert(patched.end(), old.begin() + static_cast<long>(at),
                       old.begin() + static_cast<long>(at + len));
        patched.push_back(static_cast<uint8_t>(rng()));
    }
    struct Case {
        const char* name;
        const Bytes* src;
        const Bytes* old;
    } cases[] = {{"plain", &text, nullptr}, {"delta", &patched, &old}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t n = static_cast<uint32_t>(c.src->size());
        auto encode = [&](uint8_t* out, uint32_t limit, CmpBitWriter* w) {
            CmpBitWriterInit(w, out, limit);
            CmpBitWrite(w, 4, c.old ? CMP_METHOD_DELTA : CMP_METHOD_PLAIN);
            if (c.old)
                CmpDictEncodeDelta(w, c.src->data(), n, c.old->data(),
                                   static_cast<uint32_t>(c.old->size()));
            else
                CmpDictEncodePlain(w, c.src->data(), n);
            CmpBitWriterFlush(w);
        };
        Bytes full(2 * size_t{n});
        CmpBitWriter w;
        encode(full.data(), static_cast<uint32_t>(full.size()), &w);
        ASSERT_FALSE(w.overflow);
        const uint32_t fullBytes = CmpBitWriterBytes(&w);
        ASSERT_GT(fullBytes, 200u);
        std::vector<uint32_t> limits = {4, 7, 16, 21, fullBytes / 2 + 1, fullBytes + 3};
        for (uint32_t back = 1; back <= 40; ++back)
            limits.push_back(fullBytes - back);
        for (uint32_t limit : limits) {
            SCOPED_TRACE(limit);
            Bytes cut(limit, 0xCD); // exactly the limit, so a store past it is caught
            encode(cut.data(), limit, &w);
            const uint32_t kept = std::min(limit & ~3u, fullBytes);
            EXPECT_EQ(w.overflow, kept < fullBytes);
            ASSERT_EQ(CmpBitWriterBytes(&w), kept);
            EXPECT_TRUE(std::equal(cut.begin(), cut.begin() + kept, full.begin()));
        }
    }
}

TEST(CmpCompressTest, StoredRawUnlessItSavesFourBytes) {
    std::mt19937 rng(9);
    Bytes out;
    // Empty: 0 bytes, and 0 bytes decompress into 0 bytes.
    EXPECT_TRUE(Compress({}).empty());
    EXPECT_TRUE(CmpDecompress(nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ(Compress(Str("abc")), Str("abc"));
    EXPECT_EQ(Compress(Bytes(7, 'x')), Bytes(7, 'x'));
    // Every size from 0 to 200 of random and repetitive data: raw, or a whole number of
    // words at least 4 bytes shorter.
    for (size_t n = 0; n <= 200; ++n) {
        for (const Bytes& src : {cmptest::RandomBytes(rng, n), cmptest::TextBytes(rng, n)}) {
            Bytes packed = Compress(src);
            if (packed.size() != n) {
                EXPECT_EQ(packed.size() % 4, 0u);
                EXPECT_LE(packed.size() + 4, n);
            } else {
                EXPECT_EQ(packed, src);
            }
            ASSERT_TRUE(Decompress(packed, n, &out));
            ASSERT_EQ(out, src);
        }
    }
}

TEST(CmpCompressTest, DeltaOnlyForComparableSizes) {
    std::mt19937 rng(13);
    Bytes old = cmptest::TextBytes(rng, 1000);
    struct Case {
        size_t size;
        uint32_t method;
    } cases[] = {{499, CMP_METHOD_PLAIN},
                 {500, CMP_METHOD_DELTA},
                 {2000, CMP_METHOD_DELTA},
                 {2001, CMP_METHOD_PLAIN}};
    for (const Case& c : cases) {
        Bytes src = cmptest::TextBytes(rng, c.size);
        Bytes packed = Compress(src, &old);
        ASSERT_LT(packed.size(), src.size());
        EXPECT_EQ(MethodOf(packed), c.method) << c.size;
        Bytes out;
        ASSERT_TRUE(Decompress(packed, src.size(), &out, &old));
        EXPECT_EQ(out, src);
    }
}

void RoundTripsOverCorpora() {
    std::mt19937 rng(17);
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"one byte", Bytes{0x42}},
        {"text", cmptest::TextBytes(rng, 50000)},
        {"binary", cmptest::BinaryBytes(rng, 80000)},
        {"random", cmptest::RandomBytes(rng, 30000)},
        {"zeros", Bytes(100000, 0)},
        {"period 3",
         [] {
             Bytes v(70001);
             for (size_t i = 0; i < v.size(); ++i)
                 v[i] = static_cast<uint8_t>("xyz"[i % 3]);
             return v;
         }()},
        {"large mixed",
         [&] {
             Bytes v = cmptest::TextBytes(rng, 700000);
             Bytes r = cmptest::RandomBytes(rng, 100000);
             v.insert(v.begin() + 300000, r.begin(), r.end());
             return v;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed = Compress(c.data);
        Bytes out;
        ASSERT_TRUE(Decompress(packed, c.data.size(), &out));
        EXPECT_EQ(out, c.data);
        // Against an edited older version (delta when the sizes are comparable).
        Bytes edited = cmptest::Edited(rng, c.data);
        Bytes packedDelta = Compress(edited, &c.data);
        ASSERT_TRUE(Decompress(packedDelta, edited.size(), &out, &c.data));
        EXPECT_EQ(out, edited);
        if (std::string(c.name) == "text" || std::string(c.name) == "binary") {
            EXPECT_LT(packedDelta.size(), packed.size() / 4 + 64);
        }
    }
}

// The decoder's fast loop exists in two builds, with BMI2 and without; both are run.
struct Bmi2Scope {
    explicit Bmi2Scope(bool allow) { CmpDecodeAllowBmi2(allow); }
    ~Bmi2Scope() { CmpDecodeAllowBmi2(true); }
};

TEST(CmpCompressTest, RoundTripsOverCorpora) {
    for (bool bmi2 : {true, false}) {
        SCOPED_TRACE(bmi2 ? "bmi2" : "base");
        Bmi2Scope scope(bmi2);
        RoundTripsOverCorpora();
    }
}

// A block whose rarest distance codes with their extra bits take more than 32 bits: the writer
// sends such codes and their extra bits apart, in either method's blocks.
TEST(CmpCompressTest, BlockWithLongDistanceCodesRoundTrips) {
    std::mt19937 rng(53);
    for (bool delta : {false, true}) {
        SCOPED_TRACE(delta ? "delta" : "plain");
        CmpDictBlock block{};
        block.delta = delta;
        std::vector<uint16_t> syms;
        std::vector<uint8_t> matchV;
        std::vector<int32_t> matchDist;
        Bytes want;
        for (int i = 0; i < 100; ++i) {
            const uint8_t byte = static_cast<uint8_t>(rng());
            syms.push_back(byte);
            ++block.litLenFreq[byte];
            want.push_back(byte);
        }
        // Distance codes 9 to 29 used Fibonacci numbers of times, the farthest the fewest, in
        // order of distance so that every match has bytes behind it; a literal after each
        // keeps the bytes from settling into runs.
        uint32_t uses[CMP_DIST_SYMBOLS] = {};
        for (uint32_t k = 29, times = 1, before = 0; k >= 9; --k) {
            uses[k] = times;
            times += before;
            before = uses[k];
        }
        for (uint32_t k = 9; k <= 29; ++k) {
            const uint32_t extra = (k >> 1) - 1, base = ((k & 1) + 2) << extra;
            for (uint32_t n = 0; n < uses[k]; ++n) {
                const uint32_t d = base + (rng() & ((1u << extra) - 1));
                const uint32_t v = rng() % 40 == 0 ? 255 : rng() % 30;
                uint32_t c = 0;
                while (c + 1 < CMP_LENGTH_CODES && s_baseLength[c + 1] <= v)
                    ++c;
                syms.push_back(static_cast<uint16_t>(256 + c));
                ++block.litLenFreq[256 + c];
                ++block.distWindowFreq[k];
                matchV.push_back(static_cast<uint8_t>(v));
                matchDist.push_back(static_cast<int32_t>(d));
                for (uint32_t i = 0; i < CMP_MIN_LENGTH + v; ++i)
                    want.push_back(want[want.size() - d - 1]);
                const uint8_t byte = static_cast<uint8_t>(rng());
                syms.push_back(byte);
                ++block.litLenFreq[byte];
                want.push_back(byte);
            }
        }
        ASSERT_LE(syms.size(), CMP_BLOCK_MAX);
        block.count = static_cast<uint32_t>(syms.size());
        block.matches = static_cast<uint32_t>(matchV.size());
        block.syms = syms.data();
        block.matchV = matchV.data();
        block.matchDist = matchDist.data();
        HuffCode dist[CMP_DIST_SYMBOLS];
        CmpHuffBuild(CMP_DIST_SYMBOLS, block.distWindowFreq, nullptr, dist);
        ASSERT_GT(dist[29].bits + 13, 32u);

        Bytes stream(want.size());
        CmpBitWriter w;
        CmpBitWriterInit(&w, stream.data(), static_cast<uint32_t>(stream.size()));
        CmpBitWrite(&w, 4, delta ? CMP_METHOD_DELTA : CMP_METHOD_PLAIN);
        CmpBitWrite(&w, 4, CMP_ENCODER_A);
        if (delta)
            CmpBitWrite(&w, 4, CMP_ENCODER_B);
        ASSERT_TRUE(CmpDictWriteBlock(&w, &block));
        CmpBitWriterFlush(&w);
        stream.resize(CmpBitWriterBytes(&w));
        Bytes out;
        ASSERT_TRUE(Decompress(stream, want.size(), &out));
        EXPECT_TRUE(out == want);
    }
}

// Only data the coder cannot shrink by even 1% looks incompressible; anything it shrinks by 3%
// or more (repeats in the window, skewed stretches) does not.
TEST(CmpCompressTest, LooksIncompressibleOnlyWhenCodingSavesNothing) {
    std::mt19937 rng(31);
    const Bytes random = cmptest::RandomBytes(rng, 64 * 1024);
    const Bytes block = cmptest::RandomBytes(rng, 16 * 1024);
    Bytes repeated;
    for (int i = 0; i < 4; ++i)
        repeated.insert(repeated.end(), block.begin(), block.end());
    Bytes half = random; // byte values below 128 only
    for (uint8_t& b : half)
        b %= 128;
    Bytes phrases = random; // every 512 bytes, 32 bytes from 1,000 bytes back
    for (size_t at = 1024; at + 32 <= phrases.size(); at += 512)
        std::copy(phrases.begin() + long(at) - 1000, phrases.begin() + long(at) - 968,
                  phrases.begin() + long(at));
    Bytes zeros = random;
    std::fill(zeros.begin() + 30000, zeros.begin() + 34000, 0);
    struct Case {
        const char* name;
        Bytes data;
        bool incompressible;
    } cases[] = {
        {"random", random, true},
        {"random, 20 KiB", Bytes(random.begin(), random.begin() + 20 * 1024), true},
        {"random, under 16 KiB", Bytes(random.begin(), random.begin() + 12 * 1024), false},
        {"a random block four times", repeated, false},
        {"half the byte values", half, false},
        {"4,000 zeros inside random", zeros, false},
        {"short repeats inside random", phrases, false},
        {"words", cmptest::TextBytes(rng, 64 * 1024), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CmpLooksIncompressible(c.data.data(), uint32_t(c.data.size())), c.incompressible);
        const size_t packed = Compress(c.data).size();
        if (c.incompressible) {
            EXPECT_GE(packed * 100, c.data.size() * 99);
        } else if (c.data.size() >= 16 * 1024) {
            EXPECT_LE(packed * 100, c.data.size() * 97);
        }
    }
}

TEST(CmpCompressTest, RandomDataAgainstItsOldVersionCompresses) {
    std::mt19937 rng(19);
    Bytes old = cmptest::RandomBytes(rng, 200000);
    Bytes edited = cmptest::Edited(rng, old);
    Bytes packed = Compress(edited, &old);
    EXPECT_LT(packed.size(), 3000u);
    Bytes out;
    ASSERT_TRUE(Decompress(packed, edited.size(), &out, &old));
    EXPECT_EQ(out, edited);
    // Without the same old version it cannot be rebuilt.
    LogCapture log;
    Bytes other = cmptest::RandomBytes(rng, old.size());
    Bytes wrong;
    Decompress(packed, edited.size(), &wrong, &other);
    EXPECT_NE(wrong, edited);
}

// The compressed form of every corpus, pinned by size and CRC-32: stored archives and patches
// are compared byte for byte, so a faster match finder must still find the same matches.
TEST(CmpCompressTest, OutputOfEveryCorpusIsPinned) {
    constexpr size_t MB = 1 << 20;
    std::mt19937 rng1(1), rng2(2), rng3(3), rng4(4), rng5(5), rng6(6), rng7(7);
    const Bytes prose = testcorpus::ProseBytes(rng1, MB);
    const Bytes records = testcorpus::BinaryBytes(rng3, MB, true);
    const Bytes random = cmptest::RandomBytes(rng4, MB / 4);
    const Bytes period = [] {
        Bytes v(200003);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<uint8_t>("abcdefgh!"[i % 9] + (i / 9000) % 3);
        return v;
    }();
    struct Case {
        const char* name;
        Bytes data;
        const Bytes* old;
        uint32_t size;
        uint32_t crc;
    } cases[] = {
        {"prose", prose, nullptr, 343880, 0xDEC421F3},
        {"prose 4k", testcorpus::ProseBytes(rng2, 4096), nullptr, 1940, 0x4B9569B9},
        {"records", records, nullptr, 340848, 0x03BFC167},
        {"records narrow", cmptest::BinaryBytes(rng5, 300000), nullptr, 91428, 0x2A9890FB},
        {"words", cmptest::TextBytes(rng6, 400000), nullptr, 79404, 0x76CDF3A7},
        {"random", random, nullptr, 262144, 0x73FE0364},
        {"zeros", Bytes(MB, 0), nullptr, 544, 0xF0625980},
        {"period 9", period, nullptr, 508, 0x26979900},
        {"prose edited", cmptest::Edited(rng7, prose, 3000), &prose, 10952, 0x58DFD79C},
        {"records edited", cmptest::Edited(rng7, records, 5000), &records, 6816, 0x93B30017},
        {"random edited", cmptest::Edited(rng7, random, 2000), &random, 1552, 0x895D1F9B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed = Compress(c.data, c.old);
        uint32_t crc = CrcCompute(0, packed.data(), packed.size());
        EXPECT_EQ(packed.size(), c.size);
        EXPECT_EQ(crc, c.crc);
        Bytes out;
        ASSERT_TRUE(Decompress(packed, c.data.size(), &out, c.old));
        EXPECT_EQ(out, c.data);
    }
}

// The window search and the one-step lazy parse as the format's rules state them: one walk
// along the chain of the 3-byte sum hash, counting every candidate.
std::vector<ParsedSymbol> ReferenceParse(const Bytes& src) {
    const uint32_t* table = CmpHashByteTable();
    const int64_t n = static_cast<int64_t>(src.size());
    const int64_t none = -40000;
    std::vector<int64_t> head(CMP_WINDOW, none), link(CMP_WINDOW, none);
    auto hash = [&](int64_t i) {
        return (table[src[i]] + table[src[i + 1]] + table[src[i + 2]]) & (CMP_WINDOW - 1);
    };
    auto insert = [&](int64_t i) {
        if (i + 3 < n) {
            uint32_t h = hash(i);
            link[i & (CMP_WINDOW - 1)] = head[h];
            head[h] = i;
        }
    };
    auto find = [&](int64_t i) {
        ParsedSymbol best{0, 2, 0};
        if (i + 3 > n)
            return ParsedSymbol{};
        int64_t cand = head[hash(i)];
        for (uint32_t k = 0; i - cand <= int64_t{CMP_WINDOW}; ++k) {
            if (((k == 63 || k == 127 || k == 191) && best.length > 9) || k == 255 ||
                i + best.length >= n)
                break;
            if (src[cand + best.length] == src[i + best.length] &&
                std::memcmp(&src[cand], &src[i], 3) == 0) {
                int64_t limit = std::min<int64_t>(CMP_MAX_LENGTH, n - i);
                int64_t len = 3;
                while (len < limit && src[cand + len] == src[i + len])
                    ++len;
                if (len > best.length) {
                    best = {256, static_cast<uint32_t>(len), static_cast<int32_t>(i - cand - 1)};
                    if (len == CMP_MAX_LENGTH)
                        break;
                }
            }
            cand = link[cand & (CMP_WINDOW - 1)];
        }
        return best.length >= CMP_MIN_LENGTH ? best : ParsedSymbol{};
    };
    std::vector<ParsedSymbol> out;
    ParsedSymbol pending{};
    int64_t i = 0;
    while (i < n) {
        ParsedSymbol c = find(i);
        if (!pending.length || c.length > pending.length) {
            if (pending.length)
                out.push_back({src[i - 1], 0, 0});
            else if (!c.length)
                out.push_back({src[i], 0, 0});
            pending = c;
            insert(i++);
        } else {
            out.push_back(pending);
            int64_t end = i - 1 + pending.length;
            while (i < end)
                insert(i++);
            pending = {};
        }
    }
    if (pending.length)
        out.push_back(pending);
    return out;
}

// The encoder's parse, with every match code written as 256.
std::vector<ParsedSymbol> FlatParse(const Bytes& src) {
    std::vector<ParsedSymbol> out;
    for (const auto& block : ParseOf(src))
        for (ParsedSymbol s : block) {
            if (s.sym >= 256)
                s.sym = 256;
            out.push_back(s);
        }
    return out;
}

TEST(CmpCompressTest, ParseFollowsTheChainWalkRules) {
    std::mt19937 rng(29);
    Bytes program = testcorpus::ExecutableBytes(300000);
    Bytes mixed = testcorpus::ProseBytes(rng, 100000);
    for (int k = 0; k < 2000; ++k) { // runs of a byte and repeats at every distance
        size_t at = rng() % (mixed.size() - 300), len = 1 + rng() % 280;
        if (k % 2)
            std::fill(mixed.begin() + static_cast<long>(at),
                      mixed.begin() + static_cast<long>(at + len), static_cast<uint8_t>(rng()));
        else if (at > 33000)
            for (size_t from = at - 1 - rng() % 32800, j = 0; j < len; ++j)
                mixed[at + j] = mixed[from + j];
    }
    // Runs of one byte and of two alternating bytes, of every length around the 8 bytes a
    // position hashes and the 32 from which long inserts look for runs, a few across the
    // window's size, the last reaching the end of the source.
    Bytes runs;
    for (uint32_t k = 0; runs.size() < 150000; ++k) {
        uint32_t len = k % 7 == 6 ? 32700 + rng() % 140 : 1 + (k * 5 + rng() % 3) % 72;
        uint8_t a = static_cast<uint8_t>("abcab"[rng() % 5]), b = static_cast<uint8_t>(rng());
        bool alternate = k % 3 == 1;
        for (uint32_t j = 0; j < len; ++j)
            runs.push_back(alternate && (j & 1) ? b : a);
        if (k % 4 == 3)
            runs.push_back(static_cast<uint8_t>(rng()));
    }
    const Bytes cases[] = {program,
                           mixed,
                           testcorpus::BinaryBytes(rng, 100000, true),
                           cmptest::TextBytes(rng, 100000),
                           Bytes(70000, 'z'),
                           runs};
    for (const Bytes& src : cases) {
        std::vector<ParsedSymbol> want = ReferenceParse(src), got = FlatParse(src);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k)
            ASSERT_EQ(got[k], want[k]) << k;
    }
}

// Many small sources, so that every length of pending match meets the end of the source and
// every kind of data meets every length the search treats apart (3, 4, 8, 9, 10 and 258), and
// slices of the corpora at every alignment and of every size class of the search's tables.
TEST(CmpCompressTest, ParseFollowsTheChainWalkRulesOnManySources) {
    std::mt19937 rng(37);
    const Bytes prose = testcorpus::ProseBytes(rng, 60000);
    const Bytes records = testcorpus::BinaryBytes(rng, 60000, true);
    const Bytes program = testcorpus::ExecutableBytes(60000);
    std::vector<Bytes> sources;
    // A repeated stem with tails that share 0 to 12 more bytes with it, then the source ends.
    const Bytes stem = Str("abcdefghijklmnopq");
    for (uint32_t shared = 0; shared <= 12; ++shared)
        for (uint32_t tail = 0; tail <= 12; ++tail) {
            Bytes v = Str("xyz ");
            v.insert(v.end(), stem.begin(), stem.end());
            v.push_back('-');
            v.insert(v.end(), stem.begin(), stem.begin() + shared);
            v.push_back(static_cast<uint8_t>('0' + tail % 10));
            v.insert(v.end(), stem.begin(), stem.begin() + tail);
            sources.push_back(v);
        }
    for (const Bytes* corpus : {&prose, &records, &program})
        for (uint32_t k = 0; k < 40; ++k) {
            // Short slices, then longer ones, the last few past the sizes whose tables stay
            // small (about 8 KB) up to those whose links are still positions (64 KB).
            const size_t size = k < 20   ? 1 + rng() % 64
                                : k < 37 ? 200 + rng() % 6000
                                         : 9000 + rng() % 50000;
            const size_t at = rng() % (corpus->size() - size);
            sources.emplace_back(corpus->begin() + static_cast<long>(at),
                                 corpus->begin() + static_cast<long>(at + size));
        }
    // Runs and short periods across the longest match.
    for (uint32_t period : {1u, 2u, 3u, 7u, 9u, 10u, 11u})
        for (uint32_t size : {250u, 258u, 262u, 300u, 700u}) {
            Bytes v(size);
            for (uint32_t j = 0; j < size; ++j)
                v[j] = static_cast<uint8_t>('a' + j % period + (j * 7 / 600));
            sources.push_back(v);
        }
    // Periods of 4 to 24 bytes with a byte changed now and then: matches close behind that end
    // where farther ones go on.
    for (uint32_t period = 4; period <= 24; period += 4) {
        Bytes v(3000);
        for (uint32_t j = 0; j < v.size(); ++j)
            v[j] = static_cast<uint8_t>('a' + j % period);
        for (uint32_t k = 0; k < 60; ++k)
            v[rng() % v.size()] = static_cast<uint8_t>('A' + rng() % 3);
        sources.push_back(v);
    }
    // Searches that move to the chain of the bytes past the best match (of 8 bytes and of 4):
    // positions on it that do not share the first 3 bytes, sending the walk back to the
    // unshifted chain (where an older, longer match waits), and positions already passed that
    // make moving on costly.
    auto blocks = [](std::initializer_list<std::pair<std::string, uint32_t>> parts) {
        Bytes v;
        uint32_t tag = 0;
        for (const auto& [text, times] : parts)
            for (uint32_t k = 0; k < times; ++k, ++tag) {
                v.insert(v.end(), text.begin(), text.end());
                v.insert(v.end(), {'#', static_cast<uint8_t>('a' + tag % 26),
                                   static_cast<uint8_t>('a' + tag / 26 % 26), '#'});
            }
        return v;
    };
    sources.push_back(blocks({{"", 1},
                              {"ABCDEFGHijklmnop", 1},
                              {"zyCDEFGHij", 90},
                              {"ABCDEFGHi0", 12},
                              {"ABCDEFGHijklmnop", 1}}));
    sources.push_back(blocks({{"", 1},
                              {"ABCDEFghij", 1},
                              {"zyCDEF", 90},
                              {"ABCDEq", 12},
                              {"QABCDEFghij", 1}}));
    sources.push_back(blocks({{"ABCDEFGHIJKLMNOPQRSTUV!", 1},
                              {"zyPQRSTUVW", 70},
                              {"ABCDEFGHIJ!", 1},
                              {"ABCDEFGH?", 10},
                              {"ABCDEFGHIJKLMNOPQRSTUVWX", 1}}));
    // Unique markers, each followed by a run, then the markers again with longer runs: every
    // marker sits on the chain of the run's bytes.
    Bytes markers;
    for (uint32_t run : {20u, 24u})
        for (uint32_t k = 0; k < 1200; ++k) {
            markers.insert(markers.end(),
                           {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), 0xA5});
            markers.insert(markers.end(), run, 'Z');
            if (run == 20)
                markers.push_back('.');
        }
    sources.push_back(markers);
    for (const Bytes& src : sources) {
        SCOPED_TRACE(std::string(src.begin(), src.begin() + std::min<long>(40, src.size())));
        ASSERT_EQ(FlatParse(src), ReferenceParse(src)) << src.size() << " bytes";
    }
}

// The encoder keeps its tables between calls; a call must find nothing of an earlier source
// in them, and a call made from a sink gets tables of its own.
TEST(CmpCompressTest, ParseHoldsAfterOtherSourcesAndInsideASink) {
    std::mt19937 rng(31);
    const Bytes first = testcorpus::ProseBytes(rng, 120000);
    // The same words again: stale chains would lead into the first source.
    const Bytes second(first.begin() + 1000, first.begin() + 41000);
    const std::vector<ParsedSymbol> wantFirst = ReferenceParse(first),
                                    wantSecond = ReferenceParse(second);
    EXPECT_FALSE(Compress(first).empty());
    EXPECT_EQ(FlatParse(second), wantSecond);

    struct Outer {
        const Bytes* other;
        std::vector<ParsedSymbol> parse, inner;
        int blocks = 0;
    } outer{&second, {}, {}, 0};
    auto sink = [](void* context, const CmpDictBlock* b) {
        Outer& o = *static_cast<Outer*>(context);
        if (o.blocks++ == 0)
            o.inner = FlatParse(*o.other);
        uint32_t m = 0;
        for (uint32_t i = 0; i < b->count; ++i) {
            const uint32_t sym = b->syms[i];
            if (sym < 256) {
                o.parse.push_back({sym, 0, 0});
            } else {
                o.parse.push_back({256, CMP_MIN_LENGTH + b->matchV[m], b->matchDist[m]});
                ++m;
            }
        }
        return true;
    };
    CmpDictEncode(first.data(), static_cast<uint32_t>(first.size()), nullptr, 0, false, sink,
                  &outer);
    EXPECT_GE(outer.blocks, 2); // the outer encoder went on after the nested call
    EXPECT_EQ(outer.inner, wantSecond);
    EXPECT_EQ(outer.parse, wantFirst);
}

// Stretches of data without repeats are parsed with fewer chains, and the others rebuilt when
// repeats come back: the parse and the blocks stay as the rules make them, whatever the
// stretches. Each source gets stretches long enough to change over more than once, and bytes
// that repeat what came before the change.
TEST(CmpCompressTest, ParseHoldsAcrossStretchesWithoutRepeats) {
    std::mt19937 rng(41);
    auto concat = [](std::initializer_list<Bytes> parts) {
        Bytes v;
        for (const Bytes& part : parts)
            v.insert(v.end(), part.begin(), part.end());
        return v;
    };
    const Bytes noise = testcorpus::RandomBytes(rng, 60000);
    const Bytes prose = testcorpus::ProseBytes(rng, 60000);
    const Bytes records = testcorpus::BinaryBytes(rng, 60000, true);
    auto slice = [](const Bytes& v, size_t at, size_t size) {
        return Bytes(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at + size));
    };
    std::vector<Bytes> sources = {
        // Large tables with 16-bit links; then the same with position links.
        concat({slice(noise, 0, 20000), slice(prose, 0, 30000), slice(noise, 20000, 20000),
                slice(records, 0, 30000), slice(noise, 40000, 20000), slice(prose, 0, 4000)}),
        concat({slice(noise, 0, 24000), slice(noise, 9000, 3000), slice(prose, 0, 20000)}),
        concat({slice(noise, 0, 30000), slice(records, 0, 12000), slice(noise, 30000, 20000)}),
    };
    // Blocks that reach a stretch without repeats holding many matches, where the count kept
    // at the last multiple of 4,096 symbols decides where they end.
    for (size_t size : {9000u, 13000u, 17000u, 21000u, 25000u})
        sources.push_back(
            concat({slice(records, 0, size), slice(noise, 0, 40000), slice(prose, 0, 8000)}));
    // The blocks the parse makes, by the rule that ends them.
    auto blockSizes = [](const std::vector<ParsedSymbol>& parse) {
        std::vector<size_t> sizes;
        size_t count = 0, matches = 0, mark = 0;
        for (const ParsedSymbol& s : parse) {
            ++count;
            matches += s.sym >= 256;
            if (count % CMP_BLOCK_UNIT)
                continue;
            if (count == CMP_BLOCK_MAX || matches + (matches - mark) > 5119) {
                sizes.push_back(count);
                count = matches = mark = 0;
            } else {
                mark = matches;
            }
        }
        if (count)
            sizes.push_back(count);
        return sizes;
    };
    for (const Bytes& src : sources) {
        SCOPED_TRACE(src.size());
        const std::vector<ParsedSymbol> want = ReferenceParse(src);
        ASSERT_EQ(FlatParse(src), want);
        std::vector<size_t> got;
        for (const auto& block : ParseOf(src))
            got.push_back(block.size());
        EXPECT_EQ(got, blockSizes(want));
        Bytes out;
        ASSERT_TRUE(Decompress(Compress(src), src.size(), &out));
        EXPECT_EQ(out, src);
    }
}

// Streams written bit by bit that must be refused, each with one log line.
TEST(CmpDecompressTest, CorruptStreamsFailWithOneLogLine) {
    auto plainHeader = [](cmptest::WordBitWriter& w) {
        w.Put(4, CMP_METHOD_PLAIN);
        w.Put(4, 2);
    };
    // Literal/length codes: 'a' and match code 0 (length 3), one bit each; distance codes 0
    // and 1, one bit each.
    auto plainTables = [](cmptest::WordBitWriter& w) {
        std::vector<uint32_t> lit(257, 0);
        lit['a'] = 1;
        lit[256] = 1;
        cmptest::PutTable(w, lit);
        cmptest::PutTable(w, {1, 1});
        w.Put(4, 0);
    };
    struct Case {
        const char* name;
        size_t size;
        Bytes stream;
    };
    std::vector<Case> cases;
    {
        cmptest::WordBitWriter w; // method 2
        w.Put(4, 2);
        w.Put(28, 0x1234567);
        cases.push_back({"unknown method", 100, w.Bytes()});
    }
    {
        cmptest::WordBitWriter w; // a, then a match from 2 bytes back when 1 byte exists
        plainHeader(w);
        plainTables(w);
        w.Put(1, 1); // a
        w.Put(1, 0); // length 3
        w.Put(1, 0); // distance code 1: d = 1
        cases.push_back({"match before the start", 100, w.Bytes()});
    }
    {
        cmptest::WordBitWriter w; // 58 a's, then a 3-byte match into a 60-byte output
        plainHeader(w);
        plainTables(w);
        for (int k = 0; k < 58; ++k)
            w.Put(1, 1);
        w.Put(1, 0);
        w.Put(1, 1); // d = 0
        cases.push_back({"match past the end", 60, w.Bytes()});
    }
    {
        cmptest::WordBitWriter w; // a literal/length symbol above 284
        plainHeader(w);
        std::vector<uint32_t> lit(300, 0);
        lit[299] = 1;
        lit['a'] = 1;
        cmptest::PutTable(w, lit);
        cmptest::PutTable(w, {});
        w.Put(4, 0);
        w.Put(1, 0); // symbol 299
        cases.push_back({"symbol outside the alphabet", 100, w.Bytes()});
    }
    {
        cmptest::WordBitWriter w; // a delta match before the old source's start
        w.Put(4, CMP_METHOD_DELTA);
        w.Put(4, 2);
        w.Put(4, 5);
        std::vector<uint32_t> lit(286, 0);
        lit['a'] = 1;
        lit[285] = 1;
        cmptest::PutTable(w, lit);
        cmptest::PutTable(w, {});
        std::vector<uint32_t> delta(124, 0);
        delta[1] = 1; // x = 0
        delta[3] = 1; // x = -1
        cmptest::PutTable(w, delta);
        w.Put(4, 0);
        w.Put(1, 0); // delta match, length 6
        w.Put(1, 0); // symbol 3: x = -1, X = -1
        cases.push_back({"delta before the old source", 100, w.Bytes()});
    }
    {
        cmptest::WordBitWriter w; // a run that passes symbol 0
        plainHeader(w);
        w.Put(16, 2);
        w.Put(cmptest::PairLengths()[2 * 32 + 1], cmptest::OracleCodes(cmptest::PairLengths())[65]);
        cases.push_back({"bad table", 100, w.Bytes()});
    }
    cases.push_back({"too short for a table", 100, Bytes{0, 0, 0, 0x02}});
    cases.push_back({"empty tables", 100, Bytes(8, 0)});

    Bytes old(50, 'o');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Bytes out;
        ASSERT_LT(c.stream.size(), c.size);
        EXPECT_FALSE(Decompress(c.stream, c.size, &out, &old));
        EXPECT_EQ(LogCapture::s_lines, 1);
        EXPECT_EQ(LogCapture::s_last, "CmpDecompress(): corrupt data");
    }
}

// The predicted position follows a delta copy only when it lands within B + 256 bytes of
// the previous one; otherwise it keeps counting the output.
TEST(CmpDecompressTest, DeltaPositionResynchronisesNearTheLastDelta) {
    std::mt19937 rng(23);
    Bytes old = cmptest::RandomBytes(rng, 1000);
    // Every symbol is a 6-byte delta match: the literal/length code has the single symbol
    // 285 (no bits), and all 124 delta symbols get 7 bits.
    std::vector<uint32_t> deltaLengths(124, 7);
    std::vector<uint32_t> deltaCodes = cmptest::OracleCodes(deltaLengths);
    cmptest::WordBitWriter w;
    w.Put(4, CMP_METHOD_DELTA);
    w.Put(4, 2);
    w.Put(4, 5);
    cmptest::PutTable(w, std::vector<uint32_t>(286, 0));
    cmptest::PutTable(w, {});
    cmptest::PutTable(w, deltaLengths);
    w.Put(4, 0);
    auto putDelta = [&](int64_t x) {
        uint32_t m = static_cast<uint32_t>(x < 0 ? -x : x);
        uint32_t k = m, extra = 0, base = m;
        if (m >= 4) {
            uint32_t h = 31 - __builtin_clz(m);
            k = 2 * h + ((m >> (h - 1)) & 1);
            extra = h - 1;
            base = ((k & 1) + 2) << (h - 1);
        }
        uint32_t sym = 2 * k + (x <= 0);
        w.Put(7, deltaCodes[sym]);
        w.Put(extra, m - base);
    };
    Bytes want;
    auto expect = [&](size_t from) {
        want.insert(want.end(), old.begin() + from, old.begin() + from + 6);
    };
    putDelta(300); // X 300, far from Q 0: P = 6
    expect(300);
    putDelta(0); // X 6, far from 300: P = 12
    expect(6);
    putDelta(100); // X 112, near 6: P = 118
    expect(112);
    putDelta(0); // X 118, near: P = 124
    expect(118);
    putDelta(255); // X 379, exactly 261 from 118: P = 385
    expect(379);
    putDelta(0); // X 385: P = 391
    expect(385);
    putDelta(250); // X 641, 256 from 385: P = 647
    expect(641);
    putDelta(-250); // X 397, 244 from 641: P = 403
    expect(397);
    putDelta(265); // X 668, 271 from 397: P = 409
    expect(668);
    for (int k = 0; k < 30; ++k) { // X 409, 415, ...: near the previous one each time
        putDelta(0);
        expect(409 + 6 * k);
    }
    Bytes stream = w.Bytes();
    ASSERT_LT(stream.size(), want.size());
    Bytes out;
    ASSERT_TRUE(Decompress(stream, want.size(), &out, &old));
    EXPECT_EQ(out, want);
}

// Consecutive blocks with one code share its decoding tables; a block with another code gets
// its own, whether it changes the symbols or only their order.
TEST(CmpDecompressTest, TablesFollowEveryChangeOfCode) {
    cmptest::WordBitWriter w;
    w.Put(4, CMP_METHOD_PLAIN);
    w.Put(4, 2);
    Bytes want;
    auto block = [&](const std::vector<uint32_t>& lengths, const char* symbols, size_t count) {
        std::vector<uint32_t> codes = cmptest::OracleCodes(lengths);
        cmptest::PutTable(w, lengths);
        cmptest::PutTable(w, {0});
        w.Put(4, 0);
        for (size_t k = 0; k < count; ++k) {
            uint8_t sym = static_cast<uint8_t>(symbols[k % std::strlen(symbols)]);
            w.Put(lengths[sym], codes[sym]);
            want.push_back(sym);
        }
    };
    std::vector<uint32_t> ab(256, 0), ba(256, 0), abc(256, 0);
    ab['a'] = 1, ab['b'] = 2, ab['c'] = 2;
    ba['a'] = 2, ba['b'] = 1, ba['c'] = 2;
    abc['a'] = 2, abc['b'] = 2, abc['c'] = 2, abc['d'] = 2;
    block(ab, "aab", CMP_BLOCK_UNIT);
    block(ab, "abc", CMP_BLOCK_UNIT); // the same code again
    block(ba, "bba", CMP_BLOCK_UNIT); // the same lengths on other symbols
    block(abc, "dcba", CMP_BLOCK_UNIT);
    block(abc, "abcd", 700); // the last bytes, where the tables are built for the slow path
    Bytes stream = w.Bytes();
    ASSERT_LT(stream.size(), want.size());
    Bytes out;
    ASSERT_TRUE(Decompress(stream, want.size(), &out));
    EXPECT_EQ(out, want);
}

TEST(CmpDecompressDeathTest, Preconditions) {
    Bytes a(10), b(20);
    uint32_t n;
    EXPECT_DEATH(CmpCompress(b.data(), &n, a.data(), 10, nullptr, 0, 1), "flags");
    EXPECT_DEATH(CmpDecompress(a.data(), 10, b.data(), 20, nullptr, 0), "compressedBytes");
    EXPECT_DEATH(CmpDecompress(b.data() + 5, 10, b.data(), 8, nullptr, 0), "CmpDisjoint");
}

// The decoder's fast loop runs while the output has room for its longest step and the input a
// few words to spare; every length around those margins decodes exactly, into and from buffers
// of exactly their size (so that the sanitizer sees any access past them). The tails of random
// bytes with short repeats keep the input going up to the output's last bytes.
void EveryLengthAroundTheFastLoopMarginsRoundTrips() {
    std::mt19937 rng(23);
    const Bytes text = cmptest::TextBytes(rng, 4000);
    const Bytes binary = cmptest::BinaryBytes(rng, 4000);
    for (const Bytes* source : {&text, &binary}) {
        for (size_t n = 900; n <= 1500; n += 1 + rng() % 3) {
            const size_t tail = 40 + rng() % 300;
            Bytes data(source->begin(), source->begin() + static_cast<long>(n - tail));
            while (data.size() < n) {
                if (rng() % 4 == 0 && data.size() > 44) {
                    const size_t from = data.size() - 4 - rng() % 40;
                    for (size_t k = 0; k < 4 && data.size() < n; ++k)
                        data.push_back(data[from + k]);
                } else {
                    data.push_back(static_cast<uint8_t>(rng()));
                }
            }
            Bytes packed = Compress(data);
            ASSERT_LT(packed.size(), n);
            std::unique_ptr<uint8_t[]> in(new uint8_t[packed.size()]);
            std::unique_ptr<uint8_t[]> out(new uint8_t[n]);
            std::memcpy(in.get(), packed.data(), packed.size());
            ASSERT_TRUE(CmpDecompress(out.get(), static_cast<uint32_t>(n), in.get(),
                                      static_cast<uint32_t>(packed.size()), nullptr, 0))
                << n;
            ASSERT_EQ(Bytes(out.get(), out.get() + n), data) << n;
        }
    }
}

TEST(CmpDecompressTest, EveryLengthAroundTheFastLoopMarginsRoundTrips) {
    for (bool bmi2 : {true, false}) {
        SCOPED_TRACE(bmi2 ? "bmi2" : "base");
        Bmi2Scope scope(bmi2);
        EveryLengthAroundTheFastLoopMarginsRoundTrips();
    }
}

// An incomplete literal/length code: literals 'a' to 'p' of 5 bits, every length code of
// `lengthBits`.
std::vector<uint32_t> LettersAndLengths(uint32_t lengthBits) {
    std::vector<uint32_t> lit(256 + CMP_LENGTH_CODES, 0);
    for (uint32_t k = 0; k < 16; ++k)
        lit['a' + k] = 5;
    for (uint32_t c = 0; c < CMP_LENGTH_CODES; ++c)
        lit[256 + c] = lengthBits;
    return lit;
}

// A plain stream of one block, written symbol by symbol from a literal/length code and a
// distance code, with the bytes it decodes to.
struct OneBlockStream {
    cmptest::WordBitWriter w;
    std::vector<uint32_t> lit, litCodes, dist, distCodes;
    uint32_t a; // window matches are a + 1 + v bytes
    Bytes want;

    OneBlockStream(std::vector<uint32_t> litLengths, std::vector<uint32_t> distLengths,
                   uint32_t totalCode, uint32_t a_ = 2)
        : lit(std::move(litLengths)), litCodes(cmptest::OracleCodes(lit)),
          dist(std::move(distLengths)), distCodes(cmptest::OracleCodes(dist)), a(a_) {
        w.Put(4, CMP_METHOD_PLAIN);
        w.Put(4, a);
        cmptest::PutTable(w, lit);
        cmptest::PutTable(w, dist);
        w.Put(4, totalCode);
    }
    void Literal(uint8_t sym) {
        w.Put(lit[sym], litCodes[sym]);
        want.push_back(sym);
    }
    // A window match of length code c and distance code k, random extra bits.
    void Match(uint32_t c, uint32_t k, std::mt19937& rng) {
        uint32_t v = s_baseLength[c] + (rng() & ((1u << s_extraBitsLength[c]) - 1));
        uint32_t extra = k < 4 ? 0 : (k >> 1) - 1;
        uint32_t base = k < 4 ? k : ((k & 1) + 2) << ((k >> 1) - 1);
        uint32_t d = base + (rng() & ((1u << extra) - 1));
        w.Put(lit[256 + c], litCodes[256 + c]);
        w.Put(s_extraBitsLength[c], v - s_baseLength[c]);
        w.Put(dist[k], distCodes[k]);
        w.Put(extra, d - base);
        for (uint32_t i = 0; i < a + 1 + v; ++i)
            want.push_back(want[want.size() - d - 1]);
    }
    // A window match copying `len` bytes from `from` bytes back, its codes taken from the
    // values as the encoder takes them.
    void MatchOf(uint32_t len, uint32_t from) {
        const uint32_t v = len - (a + 1);
        uint32_t c = 0;
        while (c + 1 < CMP_LENGTH_CODES && s_baseLength[c + 1] <= v)
            ++c;
        const uint32_t d = from - 1;
        uint32_t k = d, extra = 0, base = d;
        if (d >= 4) {
            const uint32_t h = 31 - static_cast<uint32_t>(__builtin_clz(d));
            k = 2 * h + ((d >> (h - 1)) & 1);
            extra = h - 1;
            base = ((k & 1) + 2) << (h - 1);
        }
        w.Put(lit[256 + c], litCodes[256 + c]);
        w.Put(s_extraBitsLength[c], v - s_baseLength[c]);
        w.Put(dist[k], distCodes[k]);
        w.Put(extra, d - base);
        for (uint32_t i = 0; i < len; ++i)
            want.push_back(want[want.size() - from]);
    }
    // Both builds of the fast loop decode it.
    void ExpectDecodes() {
        Bytes stream = w.Bytes();
        ASSERT_LT(stream.size(), want.size());
        for (bool bmi2 : {true, false}) {
            SCOPED_TRACE(bmi2 ? "bmi2" : "base");
            Bmi2Scope scope(bmi2);
            Bytes out;
            ASSERT_TRUE(Decompress(stream, want.size(), &out));
            EXPECT_EQ(out, want);
        }
    }
};

// Distance codes of every length from 1 to 11 bits, the longer ones past the fast loop's direct
// table, mixed with literals and lengths with their extra bits over two blocks' worth of symbols.
TEST(CmpDecompressTest, DistanceCodesOfEveryLengthDecode) {
    std::mt19937 rng(31);
    // Literals 'a' to 'p' and length codes 0 to 15, 5 bits each.
    std::vector<uint32_t> lit(256 + 16, 0);
    for (uint32_t k = 0; k < 16; ++k)
        lit['a' + k] = lit[256 + k] = 5;
    OneBlockStream s(lit, {11, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 1);
    for (uint32_t n = 0; n < 2 * CMP_BLOCK_UNIT; ++n) {
        if (s.want.size() < 100 || rng() % 2) {
            s.Literal(static_cast<uint8_t>('a' + rng() % 16));
            continue;
        }
        uint32_t c = rng() % 16;
        uint32_t k = rng() % 12;
        s.Match(c, k, rng);
    }
    s.ExpectDecodes();
}

// The longest codes the fast loop decodes with the most extra bits: a length of 16 bits and a
// distance of 22 in a row, more than the bits counted after a refill may hold, at every
// position of the stream's words.
TEST(CmpDecompressTest, LongestLengthAndDistanceInARowDecode) {
    std::mt19937 rng(37);
    // Incomplete codes: literals 'a' to 'p' of 5 bits, length codes of 11, distance codes of 9.
    const std::vector<uint32_t> lit = LettersAndLengths(11);
    OneBlockStream s(lit, std::vector<uint32_t>(30, 9), 15);
    while (s.want.size() < CMP_WINDOW)
        s.Literal(static_cast<uint8_t>('a' + rng() % 16));
    for (uint32_t n = 0; n < 6000; ++n) {
        if (rng() % 3 == 0) {
            s.Literal(static_cast<uint8_t>('a' + rng() % 16));
            continue;
        }
        // Mostly the codes with the most extra bits.
        uint32_t c = rng() % 2 ? 24 + rng() % 4 : rng() % CMP_LENGTH_CODES;
        uint32_t k = rng() % 2 ? 28 + rng() % 2 : rng() % 30;
        s.Match(c, k, rng);
    }
    s.ExpectDecodes();
}

// Literals of 11 bits, none to four in a row, between the longest matches the fast loop decodes
// (a length of 16 bits and a distance of 22): the next symbol is looked up with as many bits
// taken since the last refill as these can take, at every position of the stream's words.
TEST(CmpDecompressTest, LongestLiteralsAroundLongestMatchesDecode) {
    std::mt19937 rng(47);
    // Incomplete codes: every literal and length code of 11 bits, distance codes of 9.
    OneBlockStream s(std::vector<uint32_t>(256 + CMP_LENGTH_CODES, 11),
                     std::vector<uint32_t>(30, 9), 15);
    auto reach = [](uint32_t k) { return k < 4 ? k + 1 : (((k & 1) + 3u) << ((k >> 1) - 1)); };
    for (uint32_t n = 0; n < 300; ++n)
        s.Literal(static_cast<uint8_t>(rng()));
    for (uint32_t n = 0; n < 3000; ++n) {
        for (uint32_t lits = rng() % 5; lits-- > 0;)
            s.Literal(static_cast<uint8_t>(rng()));
        uint32_t k = 29;
        while (reach(k) > s.want.size())
            --k;
        s.Match(24 + rng() % 4, rng() % 4 ? k : rng() % (k + 1), rng);
    }
    s.ExpectDecodes();
}

// Decodes from and into buffers of exactly their size, so that the sanitizer sees any access
// past them.
bool DecompressExact(const uint8_t* stream, size_t streamBytes, size_t size, Bytes* out,
                     const Bytes* old = nullptr) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[streamBytes]);
    std::unique_ptr<uint8_t[]> o(new uint8_t[size]);
    const size_t oldBytes = old ? old->size() : 0;
    std::unique_ptr<uint8_t[]> from(new uint8_t[oldBytes]);
    if (streamBytes)
        std::memcpy(in.get(), stream, streamBytes);
    if (oldBytes)
        std::memcpy(from.get(), old->data(), oldBytes);
    std::memset(o.get(), 0xCD, size);
    const bool ok = CmpDecompress(o.get(), static_cast<uint32_t>(size), in.get(),
                                  static_cast<uint32_t>(streamBytes),
                                  oldBytes ? from.get() : nullptr, static_cast<uint32_t>(oldBytes));
    out->assign(o.get(), o.get() + size);
    return ok;
}

// The library's decoder against the plain one: the same result and, when it succeeds, the same
// bytes, for the benchmark's kinds of data whole and damaged (cut, bits flipped, bytes replaced,
// the tables hit, random streams), through both builds of the fast loop.
TEST(CmpDecompressTest, DecodesAsThePlainDecoderDoes) {
    std::mt19937 rng(53);
    struct Source {
        Bytes data, old;
    };
    std::vector<Source> sources;
    sources.push_back({testcorpus::ProseBytes(rng, 80000), {}});
    sources.push_back({testcorpus::BinaryBytes(rng, 80000, true), {}});
    sources.push_back({testcorpus::ExecutableBytes(80000), {}});
    sources.push_back({Bytes(70000, 0), {}});
    sources.push_back({cmptest::TextBytes(rng, 9000), {}});
    {
        Bytes old = cmptest::TextBytes(rng, 60000);
        Bytes edited = cmptest::Edited(rng, old, 700);
        sources.push_back({std::move(edited), std::move(old)});
    }
    auto check = [](const Bytes& stream, size_t size, const Bytes* old, int index, bool* wantOk) {
        Bytes want(size, 0xCD), got;
        *wantOk = cmptest::RefDecoder::Decompress(
            want.data(), size, stream.data(), stream.size(), old ? old->data() : nullptr,
            old ? old->size() : 0);
        const bool ok = DecompressExact(stream.data(), stream.size(), size, &got, old);
        ASSERT_EQ(ok, *wantOk) << "stream " << index;
        if (ok) {
            ASSERT_EQ(got, want) << "stream " << index;
        }
    };
    // The same damage for both builds.
    struct Damaged {
        const Source* source;
        Bytes stream;
        size_t size;
    };
    std::vector<Damaged> streams;
    for (const Source& s : sources) {
        const Bytes packed = Compress(s.data, s.old.empty() ? nullptr : &s.old);
        ASSERT_LT(packed.size(), s.data.size());
        streams.push_back({&s, packed, s.data.size()});
        for (int k = 0; k < 40; ++k) {
            Bytes damaged = packed;
            switch (k % 5) {
            case 0:
                damaged.resize(rng() % damaged.size());
                break;
            case 1:
                for (int f = 1 + rng() % 3; f > 0; --f)
                    damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 2: {
                const size_t at = rng() % damaged.size();
                for (size_t i = at; i < std::min(damaged.size(), at + 1 + rng() % 16); ++i)
                    damaged[i] = static_cast<uint8_t>(rng());
                break;
            }
            case 3:
                damaged[rng() % std::min<size_t>(damaged.size(), 200)] ^=
                    static_cast<uint8_t>(1u << (rng() % 8));
                break;
            default:
                damaged = cmptest::RandomBytes(rng, damaged.size());
                damaged[3] = static_cast<uint8_t>((damaged[3] & 0x0F) | (rng() % 2) << 4);
                break;
            }
            // Now and then a shorter output than the stream decodes to.
            const size_t size = k % 7 == 3 ? std::max(damaged.size() + 1, s.data.size() / 3)
                                           : s.data.size();
            streams.push_back({&s, std::move(damaged), size});
        }
    }
    LogCapture log;
    for (bool bmi2 : {true, false}) {
        SCOPED_TRACE(bmi2 ? "bmi2" : "base");
        Bmi2Scope scope(bmi2);
        int decoded = 0;
        for (size_t i = 0; i < streams.size(); ++i) {
            const Damaged& d = streams[i];
            bool ok = false;
            check(d.stream, d.size, d.source->old.empty() ? nullptr : &d.source->old,
                  static_cast<int>(i), &ok);
            if (HasFatalFailure())
                return;
            decoded += ok;
        }
        // Most damage is refused, but not all: the comparison covers both results.
        EXPECT_GT(decoded, static_cast<int>(sources.size()) + 3);
    }
}

// The longest symbols there are, back to back: a length code of 11 bits with 5 extra bits and a
// distance code of 31 bits with 13 (60 bits together, past the fast loop's direct tables), mixed
// with literals of 5 bits.
OneBlockStream LongestSymbolsStream(std::mt19937& rng) {
    const std::vector<uint32_t> lit = LettersAndLengths(11);
    // Incomplete: codes 0 to 27 of 6 bits, 28 and 29 of 31.
    std::vector<uint32_t> dist(30, 6);
    dist[28] = dist[29] = 31;
    OneBlockStream s(lit, dist, 0);
    for (uint32_t n = 0; n < 300; ++n)
        s.Literal(static_cast<uint8_t>('a' + rng() % 16));
    while (s.want.size() < 100000) {
        if (rng() % 4 == 0) {
            s.Literal(static_cast<uint8_t>('a' + rng() % 16));
            continue;
        }
        const uint32_t c = 24 + rng() % 4;
        // Mostly the farthest distance code whose every distance the output reaches.
        auto reach = [](uint32_t k) { return k < 4 ? k + 1 : (((k & 1) + 3u) << ((k >> 1) - 1)); };
        uint32_t k = 29;
        while (reach(k) > s.want.size())
            --k;
        s.Match(c, rng() % 4 ? k : rng() % (k + 1), rng);
    }
    return s;
}

TEST(CmpDecompressTest, LongestSymbolsBackToBackDecode) {
    std::mt19937 rng(41);
    OneBlockStream s = LongestSymbolsStream(rng);
    s.ExpectDecodes();
}

// The reader supplies zero bits past the last whole word, so a stream cut anywhere decodes as the
// whole one with zeros from the cut's last whole word on: the same result and, when it
// succeeds, the same bytes, in both builds. The cuts fall at every place of the last symbols,
// close to the fast loop's input checks, and nothing is read past them.
TEST(CmpDecompressTest, CutStreamsDecodeAsIfZerosFollowed) {
    LogCapture log;
    std::mt19937 rng(43);
    const Bytes text = cmptest::TextBytes(rng, 20000);
    const Bytes textStream = Compress(text);
    OneBlockStream longest = LongestSymbolsStream(rng);
    const Bytes longestStream = longest.w.Bytes();
    const Bytes edited = cmptest::Edited(rng, text, 500);
    const Bytes deltaStream = Compress(edited, &text);
    ASSERT_EQ(MethodOf(deltaStream), uint32_t{CMP_METHOD_DELTA});
    struct Source {
        const Bytes* stream;
        const Bytes* want;
        const Bytes* old;
    };
    for (const Source& src :
         {Source{&textStream, &text, nullptr}, Source{&longestStream, &longest.want, nullptr},
          Source{&deltaStream, &edited, &text}}) {
        const Bytes& stream = *src.stream;
        const size_t size = src.want->size();
        ASSERT_LT(stream.size(), size);
        for (bool bmi2 : {true, false}) {
            SCOPED_TRACE(bmi2 ? "bmi2" : "base");
            Bmi2Scope scope(bmi2);
            Bytes out, padOut;
            ASSERT_TRUE(DecompressExact(stream.data(), stream.size(), size, &out, src.old));
            ASSERT_EQ(out, *src.want);
            // Every cut in the last 400 bytes, then every 97th.
            for (size_t cut = stream.size(); cut-- > 0;) {
                if (cut + 400 < stream.size() && cut % 97 != 0)
                    continue;
                Bytes padded(stream.begin(), stream.begin() + static_cast<long>(cut & ~size_t{3}));
                padded.resize(stream.size(), 0);
                const bool ok = DecompressExact(stream.data(), cut, size, &out, src.old);
                ASSERT_EQ(ok, DecompressExact(padded.data(), padded.size(), size, &padOut, src.old))
                    << cut;
                if (ok) {
                    ASSERT_EQ(out, padOut) << cut;
                }
            }
        }
    }
}

// Matches from every distance up to past the copy's widest step, of lengths around its steps,
// each after a few literals: every way the fast loop copies a match that overlaps itself.
TEST(CmpDecompressTest, EveryShortDistanceCopiesItsPattern) {
    std::mt19937 rng(59);
    OneBlockStream s(LettersAndLengths(9), std::vector<uint32_t>(30, 5), 0);
    while (s.want.size() < 64)
        s.Literal(static_cast<uint8_t>('a' + rng() % 16));
    const uint32_t lengths[] = {3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 100, 258};
    for (uint32_t from = 1; from <= 48; ++from) {
        for (uint32_t len : lengths) {
            for (uint32_t lits = 1 + rng() % 3; lits-- > 0;)
                s.Literal(static_cast<uint8_t>('a' + rng() % 16));
            s.MatchOf(len, from);
        }
    }
    s.ExpectDecodes();
}

// A last match that ends exactly at the output's end decodes, and one a byte longer fails,
// whatever the distance (each way of copying) and wherever the fast loop stopped before it:
// the output sizes move its last step across the output's margin, and the tails that are
// mostly matches make it stop at the input's instead.
TEST(CmpDecompressTest, LastMatchEndingAtTheOutputsEndDecodes) {
    LogCapture log;
    std::mt19937 rng(47);
    // Literals 'a' to 'p' of 5 bits, length codes of 9.
    const std::vector<uint32_t> lit = LettersAndLengths(9);
    const uint32_t froms[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 300, 1000};
    for (uint32_t n = 1100; n < 1800; n += 1 + rng() % 4) {
        const bool manyMatches = rng() % 2;
        const uint32_t from = froms[rng() % std::size(froms)];
        // The longest matches there are come with an A of 15.
        const uint32_t a = rng() % 2 ? 15 : 2;
        const uint32_t minMatch = a + 1, maxMatch = a + 256;
        for (bool over : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << n << (over ? " over" : "") << " from " << from << " A " << a);
            std::mt19937 symbols(n);
            OneBlockStream s(lit, std::vector<uint32_t>(30, 5), 0, a);
            while (s.want.size() < 1000)
                s.Literal(static_cast<uint8_t>('a' + symbols() % 16));
            // Leaves room for a last match of minMatch to maxMatch - 1 bytes.
            while (n - s.want.size() >= maxMatch) {
                const uint32_t room = static_cast<uint32_t>(n - s.want.size()) - minMatch;
                if (symbols() % 4 < (manyMatches ? 1u : 3u)) {
                    s.Literal(static_cast<uint8_t>('a' + symbols() % 16));
                    continue;
                }
                const uint32_t len =
                    minMatch + symbols() % (std::min(room, maxMatch) - minMatch + 1);
                s.MatchOf(len, froms[symbols() % std::size(froms)]);
            }
            const uint32_t last = n - static_cast<uint32_t>(s.want.size());
            s.MatchOf(last + over, from);
            // Bytes after the last symbol (which the decoder leaves unread) let the fast loop
            // run up to the output's margin, and take the last match itself.
            Bytes stream = s.w.Bytes();
            for (size_t pad : {0, 32}) {
                stream.resize(stream.size() + pad, 0);
                ASSERT_LT(stream.size(), n);
                for (bool bmi2 : {true, false}) {
                    SCOPED_TRACE(testing::Message() << (bmi2 ? "bmi2" : "base") << " pad " << pad);
                    Bmi2Scope scope(bmi2);
                    Bytes out;
                    const bool ok = DecompressExact(stream.data(), stream.size(), n, &out);
                    ASSERT_EQ(ok, !over);
                    if (ok) {
                        ASSERT_EQ(out, s.want);
                    }
                }
            }
        }
    }
}

} // namespace
