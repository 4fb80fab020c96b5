#include "base/rtl/crtrand.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The runtime's first numbers for seeds 1 and 42.
TEST(CrtRandTest, KnownSequences) {
    CrtSrand(1);
    const int one[] = {41, 18467, 6334, 26500, 19169};
    for (int expected : one)
        EXPECT_EQ(CrtRand(), expected);
    CrtSrand(42);
    const int fortyTwo[] = {175, 400, 17869, 30056, 16083};
    for (int expected : fortyTwo)
        EXPECT_EQ(CrtRand(), expected);
    // Each thread starts at seed 1.
    int first = -1;
    std::thread([&first] { first = CrtRand(); }).join();
    EXPECT_EQ(first, 41);
}

} // namespace
