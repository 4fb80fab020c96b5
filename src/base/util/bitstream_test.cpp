/*
 * These tests pin down the bit order, the handling of the end of the source and the asserted
 * preconditions of the bit reader and writer. Exact byte values fix the layout, and a long round
 * trip with mixed widths checks that the two classes agree with each other.
 */
#include "base/util/bitstream.h"

#include "base/rtl/array.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> BytesOf(const CArray<uint8_t>& a) {
    return std::vector<uint8_t>(a.Ptr(), a.Ptr() + a.Count());
}

TEST(BitStreamTest, WriterPacksLowBitsFirst) {
    CArray<uint8_t> target;
    target.Add(0x55); // bytes already there are kept
    CBitWriter w;
    w.SetTarget(&target);
    // The three bits of 0b101 go to bits 0 to 2 and the eight ones to bits 3 to 10. Together that
    // is 0x7FD, stored as 0xFD and then 0x07.
    w.Write(3, 0b101);
    w.Write(8, 0xFF);
    w.Flush();
    EXPECT_EQ(BytesOf(target), (std::vector<uint8_t>{0x55, 0xFD, 0x07}));
    w.Flush(); // nothing held: nothing added
    EXPECT_EQ(target.Count(), 3u);
    CArray<uint8_t> other;
    w.SetTarget(&other);
    w.Write(0, 0);
    w.Write(32, 0x89ABCDEF);
    EXPECT_EQ(BytesOf(other), (std::vector<uint8_t>{0xEF, 0xCD, 0xAB, 0x89}));
}

TEST(BitStreamTest, ReaderTakesLowBitsFirst) {
    const uint8_t a5 = 0xA5;
    CBitReader r;
    r.SetSourceBytes(&a5, 1);
    EXPECT_EQ(r.Read(4), 5u);
    EXPECT_EQ(r.Read(4), 0xAu);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_FALSE(r.Failed());

    const uint8_t two[] = {0x12, 0x34};
    r.SetSourceBytes(two, 2);
    EXPECT_EQ(r.Read(0), 0u);
    // The two bytes form 0x3412, whose low 9 bits are 0x012. The second byte is fetched for one
    // bit, so 7 bits stay in the rack.
    EXPECT_EQ(r.Read(9), 0x012u);
    EXPECT_EQ(r.BytesRead(), 2u);
    EXPECT_FALSE(r.IsEmpty());
}

TEST(BitStreamTest, ReadingPastTheEndFails) {
    const uint8_t bits[] = {0xFF};
    CBitReader r;
    r.SetSourceBytes(bits, 1);
    EXPECT_EQ(r.Read(5), 0x1Fu);
    EXPECT_EQ(r.Read(8), 0x7u); // the 3 bits left, zeros above
    EXPECT_NE(r.m_failed, 0u);
    EXPECT_EQ(r.Read(8), 0u);
    EXPECT_TRUE(r.IsEmpty());
    r.SetSourceBytes(bits, 1); // a new source clears the failure
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(r.Read(0), 0u);
    EXPECT_EQ(r.Read(8), 0xFFu);
    EXPECT_FALSE(r.Failed());
}

TEST(BitStreamTest, FieldsOfEveryWidthRoundTrip) {
    // The fixed seed gives the same fields on each run, so a failure can be repeated.
    std::mt19937 rng(31);
    std::vector<std::pair<uint32_t, uint32_t>> fields = {{7, 0x55}, {32, 0xDEADBEEF}, {1, 1}};
    for (int i = 0; i < 2000; ++i) {
        uint32_t n = rng() % 33;
        // Width 32 is handled apart because shifting a 32-bit one by 32 is undefined.
        uint32_t v =
            n == 32 ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(rng()) & ((1u << n) - 1);
        fields.push_back({n, v});
    }
    CArray<uint8_t> bytes;
    CBitWriter w;
    w.SetTarget(&bytes);
    for (auto [n, v] : fields)
        w.Write(n, v);
    w.Flush();
    CBitReader r;
    r.SetSource(bytes);
    for (auto [n, v] : fields)
        ASSERT_EQ(r.Read(n), v);
    EXPECT_FALSE(r.Failed());
}

TEST(BitStreamDeathTest, Preconditions) {
    CBitWriter w;
    EXPECT_DEATH(w.Write(1, 1), "m_targetArray");
    EXPECT_DEATH(w.Flush(), "m_targetArray");
    CArray<uint8_t> target;
    w.SetTarget(&target);
    EXPECT_DEATH(w.Write(33, 0), "count <= 8");
    EXPECT_DEATH(w.Write(3, 8), "MathBitMaskCreate");
    CBitReader r;
    EXPECT_DEATH(r.Read(33), "bitCount <= 32");
}

} // namespace
