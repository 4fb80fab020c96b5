#include "net/msg/msgperf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/rtl/osprocs_test_util.h"
#include "base/rtl/time.h"

namespace {

std::atomic<uint32_t> s_nowMs;

class MsgPerfTest : public testing::Test {
  protected:
    void SetUp() override {
        MsgPerfReset();
        s_nowMs = T;
        BaseOsTestChange(&BaseOsProcs::ms, [] { return s_nowMs.load(); });
    }
    void TearDown() override {
        BaseOsTestRestore();
        MsgPerfReset();
    }
    static constexpr uint32_t T = 0x100000; // a slot start, far from the zero slots
};

TEST_F(MsgPerfTest, RateOverTheOldestRecentSlot) {
    MsgPerfAdd(MSG_PERF_IN, 1000);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_IN), 0u); // no older slot yet
    s_nowMs = T + 512 + 100;
    MsgPerfAdd(MSG_PERF_IN, 5000);
    MsgPerfAdd(MSG_PERF_IN, 120); // same slot
    s_nowMs = T + 1024 + 511;
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_IN), (6120u - 1000u) * 1000u / 1024u);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_IN), 5000u);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_OUT), 0u); // the other counter saw nothing
}

TEST_F(MsgPerfTest, IdleForMoreThanTheWindowGivesZero) {
    MsgPerfAdd(MSG_PERF_OUT, 4000);
    s_nowMs = T + 512;
    MsgPerfAdd(MSG_PERF_OUT, 4000);
    s_nowMs = T + 4096; // the first slot is exactly 4,096 ms old: still in the window
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_OUT), 4000u * 1000u / 4096u);
    s_nowMs = T + 512 + 4096 + 512;
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_OUT), 0u);
    // The totals were kept: the next slot continues from them.
    MsgPerfAdd(MSG_PERF_OUT, 100);
    s_nowMs += 1024;
    MsgPerfAdd(MSG_PERF_OUT, 512);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_OUT), 500u);
}

TEST_F(MsgPerfTest, RingOfEightSlotsKeepsWindowOfFourSeconds) {
    // 1,000 bytes in each of twelve consecutive slots; the window is the oldest slot no more
    // than 4,096 ms old, which the ring of eight still holds.
    for (uint32_t i = 0; i < 12; ++i) {
        s_nowMs = T + 512 * i;
        MsgPerfAdd(MSG_PERF_IN, 1000);
    }
    // Now in slot 11; slot 4 (3,584 ms old) is the oldest one left in the ring.
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_IN), 7000u * 1000u / 3584u);
}

TEST_F(MsgPerfTest, LargeTrafficDoesNotWrapTheRate) {
    MsgPerfAdd(MSG_PERF_IN, 0);
    s_nowMs = T + 512;
    MsgPerfAdd(MSG_PERF_IN, 10'000'000);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_IN),
              10'000'000u / 512u * 1000u + 10'000'000u % 512u * 1000u / 512u);
}

TEST_F(MsgPerfTest, ConcurrentAddsInOneSlotLoseNothing) {
    MsgPerfAdd(MSG_PERF_IN, 0);
    s_nowMs = T + 512;
    MsgPerfAdd(MSG_PERF_IN, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 10000; ++i)
                MsgPerfAdd(MSG_PERF_IN, 3);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_IN), 4u * 10000u * 3u * 1000u / 512u);
}

TEST(MsgPerfDeathTest, UnknownCounterIsFatal) {
    EXPECT_DEATH(MsgPerfGetRate(2), "counter < arrsize\\(s_tables\\)");
    EXPECT_DEATH(MsgPerfAdd(2, 1), "counter < arrsize\\(s_tables\\)");
}

} // namespace
