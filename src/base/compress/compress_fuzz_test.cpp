/*
 * Compresses generated data once per source, then decodes many damaged copies of it, checking that
 * the decoder returns normally and logs one line exactly when it reports failure. Every copy goes
 * through one helper, which places it in heap blocks of its exact size and resets the shared line
 * counter that the registered log handler raises. Decoded bytes are not compared, because damage
 * can still leave a decodable stream with other content. Callers must keep a damaged buffer no
 * longer than the output size, since the decoder asserts this.
 */
#include "base/compress/compress.h"

#include "base/rtl/log.h"
#include "tests/compress/cmp_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int s_logLines = 0;
void CountLog(uint32_t, const char16_t*) {
    ++s_logLines;
}

// Exact-size heap copies so that the sanitizer sees any read or write outside them.
struct ExactBuffer {
    // malloc(0) may return null, so an empty buffer still asks for one byte.
    explicit ExactBuffer(size_t n) : data(static_cast<uint8_t*>(std::malloc(n ? n : 1))), size(n) {}
    ExactBuffer(const Bytes& b) : ExactBuffer(b.size()) {
        if (!b.empty())
            std::memcpy(data, b.data(), b.size());
    }
    ~ExactBuffer() { std::free(data); }
    // The destructor frees data, so a copy would free the same block twice.
    ExactBuffer(const ExactBuffer&) = delete;
    uint8_t* data;
    size_t size;
};

// Decodes a damaged buffer; it either succeeds or fails with exactly one log line.
void DecodeDamaged(const Bytes& packed, size_t outputBytes, const Bytes* old) {
    ExactBuffer in(packed);
    ExactBuffer out(outputBytes);
    std::unique_ptr<ExactBuffer> oldCopy;
    if (old)
        oldCopy = std::make_unique<ExactBuffer>(*old);
    s_logLines = 0;
    bool ok = CmpDecompress(out.data, static_cast<uint32_t>(outputBytes), in.data,
                            static_cast<uint32_t>(packed.size()), old ? oldCopy->data : nullptr,
                            old ? static_cast<uint32_t>(old->size()) : 0);
    ASSERT_EQ(s_logLines, ok ? 0 : 1);
}

TEST(CmpFuzzTest, DamagedBuffersNeverCrash) {
    ASSERT_TRUE(LogAddHandler(CountLog));
    // The fixed seed repeats the same cases on every run; adding or moving an rng call changes all
    // the cases after it.
    std::mt19937 rng(0xC0FFEE);
    struct Source {
        Bytes data;
        Bytes old;
    };
    std::vector<Source> sources;
    for (size_t n : {200u, 3000u, 20000u}) {
        Bytes text = cmptest::TextBytes(rng, n);
        Bytes binary = cmptest::BinaryBytes(rng, n);
        sources.push_back({text, {}});
        sources.push_back({binary, {}});
        sources.push_back({cmptest::Edited(rng, text), text});
    }
    int cases = 0;
    for (const Source& s : sources) {
        const Bytes* old = s.old.empty() ? nullptr : &s.old;
        Bytes packed(s.data.size());
        uint32_t packedBytes;
        CmpCompress(packed.data(), &packedBytes, s.data.data(),
                    static_cast<uint32_t>(s.data.size()), old ? old->data() : nullptr,
                    old ? static_cast<uint32_t>(old->size()) : 0, 0);
        packed.resize(packedBytes);
        // Being shorter than the source proves the data was coded and not stored raw, so the
        // damage reaches the real decoder.
        ASSERT_LT(packed.size(), s.data.size());
        for (int k = 0; k < 400; ++k, ++cases) {
            Bytes damaged = packed;
            switch (k % 5) {
            case 0: // truncated
                // The remainder is always below the old size, so at least one byte goes and the
                // buffer may become empty.
                damaged.resize(rng() % damaged.size());
                break;
            case 1: // a few bit flips
                for (int f = 1 + rng() % 3; f > 0; --f)
                    damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 2: { // a run of random bytes
                size_t at = rng() % damaged.size();
                // Clamped so that the run of 1 to 16 bytes stops at the buffer's end.
                size_t len = std::min<size_t>(damaged.size() - at, 1 + rng() % 16);
                for (size_t i = 0; i < len; ++i)
                    damaged[at + i] = static_cast<uint8_t>(rng());
                break;
            }
            case 3: // a flip near the start, where the tables are
                damaged[rng() % std::min<size_t>(damaged.size(), 64)] ^=
                    static_cast<uint8_t>(1u << (rng() % 8));
                break;
            default: // entirely random, keeping a valid method
                damaged = cmptest::RandomBytes(rng, damaged.size());
                // Words are little-endian and filled from the top bit, so the method sits in the
                // high half of byte 3. Setting it to 0 or 1 gets random data past the method
                // switch.
                damaged[3] = static_cast<uint8_t>((damaged[3] & 0x0F) | ((rng() % 2) << 4));
                break;
            }
            // Also a wrong output size now and then.
            size_t size = s.data.size();
            // The extra 1 keeps the size above the compressed length: an equal size would be
            // copied as raw data, a smaller one would trip the decoder's ASSERT.
            if (k % 7 == 0)
                size = damaged.size() + 1 + rng() % (2 * s.data.size());
            SCOPED_TRACE(cases);
            DecodeDamaged(damaged, size, old);
            // Delta data is also decoded with a null old source of length 0.
            if (old && k % 11 == 0)
                DecodeDamaged(damaged, size, nullptr);
        }
    }
    LogRemoveHandler(CountLog);
    // Three sizes with three sources each, 400 cases per source, give 3600.
    EXPECT_GE(cases, 3000);
}

// Large buffers, so that most of the damage lands where the decoder runs its fast loop.
TEST(CmpFuzzTest, DamagedLargeBuffersNeverCrash) {
    ASSERT_TRUE(LogAddHandler(CountLog));
    std::mt19937 rng(0xFA57);
    for (int kind = 0; kind < 3; ++kind) {
        Bytes old = kind == 2 ? cmptest::TextBytes(rng, 150000) : Bytes();
        Bytes data = kind == 2   ? cmptest::Edited(rng, old)
                     : kind == 1 ? cmptest::BinaryBytes(rng, 150000)
                                 : cmptest::TextBytes(rng, 150000);
        const Bytes* oldPtr = old.empty() ? nullptr : &old;
        Bytes packed(data.size());
        uint32_t packedBytes;
        CmpCompress(packed.data(), &packedBytes, data.data(), static_cast<uint32_t>(data.size()),
                    oldPtr ? old.data() : nullptr, static_cast<uint32_t>(old.size()), 0);
        packed.resize(packedBytes);
        ASSERT_LT(packed.size(), data.size());
        for (int k = 0; k < 60; ++k) {
            Bytes damaged = packed;
            if (k % 3 == 0) {
                damaged.resize(rng() % damaged.size());
            } else {
                // A few bit flips, mostly in the symbols.
                for (int f = 1 + rng() % 3; f > 0; --f)
                    damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            SCOPED_TRACE(k);
            size_t size = data.size();
            // Halving makes the stream overrun its output, but only where the input still fits:
            // for 150000 bytes the damaged buffer may hold at most 75000.
            if (k % 4 == 1 && damaged.size() <= size / 2)
                size /= 2;
            DecodeDamaged(damaged, size, oldPtr);
        }
    }
    LogRemoveHandler(CountLog);
}

} // namespace
