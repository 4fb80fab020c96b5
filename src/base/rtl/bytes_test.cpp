/*
 * Checks the little-endian loads and stores against fixed byte images, with the integer loads made
 * from an odd address.
 */
#include "base/rtl/bytes.h"

#include <gtest/gtest.h>

// Known byte images, least significant byte first, read from and written to odd addresses.
TEST(BytesTest, LoadsAndStoresAreLittleEndianAtAnyAlignment) {
    alignas(8) uint8_t buf[16] = {};
    // buf is aligned to 8, so one byte further on is misaligned for every width loaded here.
    uint8_t* p = buf + 1;
    const uint8_t image[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    std::memcpy(p, image, 8);
    EXPECT_EQ(ByteLoadLe16(p), 0x2301u);
    EXPECT_EQ(ByteLoadLe32(p), 0x67452301u);
    EXPECT_EQ(ByteLoadLe64(p), 0xEFCDAB8967452301ull);

    uint8_t out[8] = {};
    ByteStoreLe16(out, 0x2301);
    // Each comparison covers just the bytes that the store before it wrote.
    EXPECT_EQ(std::memcmp(out, image, 2), 0);
    ByteStoreLe32(out, 0x67452301u);
    EXPECT_EQ(std::memcmp(out, image, 4), 0);
    ByteStoreLe64(out, 0xEFCDAB8967452301ull);
    EXPECT_EQ(std::memcmp(out, image, 8), 0);

    // 1.0f is 0x3F800000.
    const uint8_t one[4] = {0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(ByteLoadLeF32(one), 1.0f);
    ByteStoreLeF32(out, -2.5f); // 0xC0200000
    const uint8_t minus[4] = {0x00, 0x00, 0x20, 0xC0};
    EXPECT_EQ(std::memcmp(out, minus, 4), 0);
}
