/*
 * Checks both CRC routes against fixed answers and against zlib, which serves as the independent
 * reference. The lengths run from zero through the table-only range to well past the folding
 * threshold, with shifted starts, arbitrary starting values and split inputs.
 */
#include "base/rtl/crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

uint32_t ZlibCrc(uint32_t prev, const uint8_t* p, size_t n) {
    uLong c = prev;
    while (n) { // zlib takes a 32-bit length
        // A length of 0x50000000 goes in as 0x40000000 and then 0x10000000, with c carrying the
        // value between the calls.
        uInt step = n > 0x40000000 ? 0x40000000 : static_cast<uInt>(n);
        c = crc32(c, p, step);
        p += step;
        n -= step;
    }
    return static_cast<uint32_t>(c);
}

TEST(CrcTest, KnownAnswers) {
    const char* digits = "123456789";
    EXPECT_EQ(CrcCompute(0, digits, 9), 0xCBF43926u);
    EXPECT_EQ(CrcComputePortable(0, digits, 9), 0xCBF43926u);
    EXPECT_EQ(CrcCompute(CrcCompute(0, digits, 4), digits + 4, 5), 0xCBF43926u);
    EXPECT_EQ(CrcCompute(0, nullptr, 0), 0u);
    EXPECT_EQ(CrcCompute(0x12345678, nullptr, 0), 0x12345678u);
    // 64 bytes and more take the carry-less multiply path where the processor has one.
    std::vector<uint8_t> zeros(4096, 0);
    EXPECT_EQ(CrcCompute(0, zeros.data(), zeros.size()), 0xC71C0011u);
}

TEST(CrcTest, MatchesZlibOnRandomBuffersAndSplits) {
    // The fixed seed gives the same bytes, lengths and splits on each run, so a failure can be
    // repeated.
    std::mt19937 rng(20240611);
    std::vector<uint8_t> buf(70000);
    for (auto& b : buf)
        b = static_cast<uint8_t>(rng());
    // Every length near the fold sizes and alignments, then random lengths and splits.
    for (size_t len = 0; len < 300; ++len) {
        // Moving the start by 0 to 3 bytes exercises unaligned loads.
        for (size_t off = 0; off < 4; ++off) {
            uint32_t want = ZlibCrc(0, buf.data() + off, len);
            ASSERT_EQ(CrcCompute(0, buf.data() + off, len), want) << len << " " << off;
            ASSERT_EQ(CrcComputePortable(0, buf.data() + off, len), want) << len << " " << off;
        }
    }
    for (int i = 0; i < 400; ++i) {
        size_t len = rng() % buf.size();
        // A zero length would make the modulo divide by zero; otherwise split stays below len, so
        // the second part has at least one byte.
        size_t split = len ? rng() % len : 0;
        uint32_t seed = static_cast<uint32_t>(rng());
        uint32_t want = ZlibCrc(seed, buf.data(), len);
        ASSERT_EQ(CrcCompute(CrcCompute(seed, buf.data(), split), buf.data() + split, len - split),
                  want);
        ASSERT_EQ(CrcComputePortable(seed, buf.data(), len), want);
    }
}

TEST(CrcDeathTest, NullDataWithBytesAsserts) {
    // The pattern is a regular expression, so the bars are escaped.
    EXPECT_DEATH(CrcCompute(0, nullptr, 1), "data \\|\\| !bytes");
}

} // namespace
