/*
 * Checks D9IndexRange against std::minmax_element for 16-bit and 32-bit indices, counts 0 to 40
 * and byte shifts 0 to 3. Each case builds 32-bit reference values, packs them at the index size
 * into a shifted byte buffer and compares the two answers. The generator has a fixed seed, so a
 * failure repeats on the next run.
 */
#include "platform/d3d9/indexrange.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Every length around the eight-index steps, at every alignment, with the extremes placed in
// the steps and in the tail, against the standard library's answer.
TEST(D9IndexRangeTest, LowestAndHighestOfEveryLengthAndAlignment) {
    std::mt19937 random(7);
    for (uint32_t size : {2u, 4u}) {
        for (uint32_t count = 0; count <= 40; count++) {
            for (uint32_t shift = 0; shift < 4; shift++) {
                for (int placement = 0; placement < 3; placement++) {
                    const uint32_t top = size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
                    std::vector<uint32_t> values(count);
                    // Random values stay within 1 to top - 1, so 0 and top occur only where a
                    // placement puts them, and missing that one index changes the answer.
                    for (uint32_t& v : values)
                        v = 1 + random() % (top - 1);
                    if (count && placement == 1) { // the extremes in the first step
                        values[0] = top;
                        values[count / 2] = 0;
                    } else if (count && placement == 2) { // in the tail
                        // With 11 values these are indices 10 and 9, past the single step of
                        // eight. With one value both writes hit index 0 and top remains.
                        values[count - 1] = 0;
                        values[count > 1 ? count - 2 : 0] = top;
                    }
                    std::vector<uint8_t> bytes(shift + size_t(count) * size);
                    for (uint32_t i = 0; i < count; i++) {
                        if (size == 2) {
                            const uint16_t v = uint16_t(values[i]);
                            memcpy(&bytes[shift + 2 * i], &v, 2);
                        } else {
                            memcpy(&bytes[shift + 4 * i], &values[i], 4);
                        }
                    }
                    // Neither 1 is an expected answer for an empty range, so an output left
                    // unwritten fails.
                    uint32_t lowest = 1, highest = 1;
                    D9IndexRange(bytes.data() + shift, count, size, &lowest, &highest);
                    if (!count) {
                        EXPECT_EQ(lowest, 0xFFFFFFFFu);
                        EXPECT_EQ(highest, 0u);
                        continue;
                    }
                    const auto [low, high] = std::minmax_element(values.begin(), values.end());
                    EXPECT_EQ(lowest, *low) << size << " " << count << " " << shift;
                    EXPECT_EQ(highest, *high) << size << " " << count << " " << shift;
                }
            }
        }
    }
}

} // namespace
