/*
 * Tests the counters and graphs against an injected millisecond clock, so ages of frame records
 * are exact. The fixture installs the clock and then resets the counters; each test advances the
 * time by hand, ends frames and compares the queried periods. The graph tests flush a device and
 * look at the command records that reach the test layer. Death tests cover the assertions.
 */
#include "gr/perf.h"

#include "base/rtl/osprocs_test_util.h"
#include "base/rtl/time.h"
#include "gr/gr_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace grtest;

// Lives at namespace scope because the clock hook is a lambda without captures.
uint32_t s_nowMs = 0;

class PerfTest : public GrTest {
  protected:
    void SetUp() override {
        s_nowMs = 0x10000;
        // Must come before GrTest::SetUp, which stamps the first record with this clock. With the
        // real clock there, the ages computed in the tests would be meaningless.
        BaseOsTestChange(&BaseOsProcs::ms, [] { return s_nowMs; });
        GrTest::SetUp(); // resets the counters at the injected time
    }
    // Undoes SetUp in reverse, so the fixture's own teardown still runs on the injected clock.
    void TearDown() override {
        GrTest::TearDown();
        BaseOsTestRestore();
    }
};

TEST_F(PerfTest, BeforeTheFirstFrameEndOnlyTheCurrentFrameCounts) {
    IGrPerfAdd(GR_COUNTER_TRIANGLES, 120);
    GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, 7);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_CURRENT), 120u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_CURRENT), 7u);
    // The start record is alone in the list: it has no predecessor, and head and tail are the same
    // record, so these three answers are 0.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_LAST_FRAME), 0u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_SECOND), 0u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_TOTAL), 0u);
    // Zero finished frames would be the divisor here.
    EXPECT_DEATH(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_FRAME_AVERAGE), "frames");
}

// The records hold 0, 10, 30 and 70. The last frame is 70 - 30 = 40, and since only 300 ms have
// passed, the zeroed start record is still the head and the second covers all 70.
TEST_F(PerfTest, PeriodsAnswerFromTheFrameSnapshots) {
    // Three frames of 10, 20 and 40 triangles, 100 ms apart, then 5 more in the open frame.
    for (uint32_t triangles : {10u, 20u, 40u}) {
        s_nowMs += 100;
        IGrPerfAdd(GR_COUNTER_TRIANGLES, triangles);
        GrPerfFrameEnd();
    }
    IGrPerfAdd(GR_COUNTER_TRIANGLES, 5);
    struct Case {
        uint32_t period;
        uint32_t answer;
    };
    const Case cases[] = {
        {GR_PERIOD_FRAME_AVERAGE, (70 + 1) / 3}, // rounded: 23
        {GR_PERIOD_CURRENT, 5},
        {GR_PERIOD_LAST_FRAME, 40},
        {GR_PERIOD_SECOND, 70},
        {GR_PERIOD_TOTAL, 70},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, c.period), c.answer) << c.period;
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), 3u);
    // Both limits are one past the last valid value, so they catch an off-by-one in the range
    // checks.
    EXPECT_DEATH(GrPerfGetCounter(GR_COUNTERS, 0), "counter < GR_COUNTERS");
    EXPECT_DEATH(GrPerfGetCounter(0, GR_PERIODS), "period < GR_PERIODS");
}

TEST_F(PerfTest, FramesPerSecondSettleAtTenOrElevenAtTenFramesASecond) {
    for (int i = 0; i < 50; ++i) {
        s_nowMs += 100;
        GrPerfFrameEnd();
        // The first second is skipped, as the list does not yet span it. After that the head is
        // exactly 1000 ms old and its successor 900 ms, which makes 10 frames.
        if (i >= 10) {
            const uint32_t fps = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_SECOND);
            EXPECT_TRUE(fps == 10 || fps == 11) << fps;
        }
    }
    // A long pause leaves the previous frame as the head: one frame in the span.
    s_nowMs += 5000;
    GrPerfFrameEnd();
    // All earlier records are now at least 5000 ms old, so the head advances to the one just
    // before the new tail.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_SECOND), 1u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_FRAME_AVERAGE), 1u);
}

TEST_F(PerfTest, OnlyTheBackEndsCountersTakeOutsideAdditions) {
    // Each counter starts at 0 after the reset, so the current frame shows exactly the 3 added.
    for (uint32_t counter : {2u, 6u, 7u, 14u, 15u, 16u, 17u}) {
        GrPerfAddCounter(counter, 3);
        EXPECT_EQ(GrPerfGetCounter(counter, GR_PERIOD_CURRENT), 3u) << counter;
    }
    // The amount is added before the assertion fires, but a death test runs in a child process, so
    // these totals stay untouched.
    EXPECT_DEATH(GrPerfAddCounter(GR_COUNTER_MODELS, 1), "counter == GR_COUNTER_DRAW_CALLS");
    EXPECT_DEATH(GrPerfAddCounter(GR_COUNTER_FRAMES, 1), "counter == GR_COUNTER_DRAW_CALLS");
}

TEST_F(PerfTest, GraphsKeepCopiesAndQueueTheirValuesOnTheDefaultDevice) {
    const char16_t* names[] = {u"Draws", u"Batches"};
    const uint32_t colors[] = {0xFF00FF00, 0xFFFF0000};
    const char16_t* toggles[] = {u"Show"};
    const GrPerfRange range = {-1.0f, 2.0f};
    std::u16string title = u"Counts";
    HGrPerfGraph graph = GrPerfGraphCreate(title.c_str(), 2, names, colors, &range, 1, toggles);
    ASSERT_TRUE(graph);
    title = u"Changed"; // the graph holds its own copy
    const uint32_t id = IdOf(graph, GR_KEY_PERF_GRAPH);

    const float values[] = {3.5f, 4.5f};
    GrPerfGraphSetValues(graph, values); // no device: kept, nothing queued
    HGrDevice device = Create();
    const float more[] = {5.0f, 6.0f};
    GrPerfGraphSetValues(graph, more);
    GrDeviceFlushQueues(device);
    const auto sent = m_layer.OfType(DDI_CMD_PERF_GRAPH);
    // One record, although values were set twice: the first call had no device to queue on.
    ASSERT_EQ(sent.size(), 1u);
    const auto& cmd = sent[0].As<DdiCmdPerfGraph>();
    EXPECT_EQ(cmd.head.bytes, sizeof(DdiCmdPerfGraph));
    EXPECT_EQ(cmd.graphId, id);
    EXPECT_EQ(cmd.values[0], 5.0f);
    EXPECT_EQ(cmd.values[1], 6.0f);

    const char16_t* gotTitle;
    unsigned series, toggleCount;
    const char16_t* const* gotNames;
    const char16_t* const* gotToggles;
    const uint32_t* gotColors;
    float lo, hi;
    uint32_t mask;
    IGrPerfGraphGetInfo(id, &gotTitle, &series, &gotNames, &gotColors, &lo, &hi, &toggleCount,
                        &gotToggles, &mask);
    EXPECT_EQ(std::u16string(gotTitle), u"Counts");
    ASSERT_EQ(series, 2u);
    EXPECT_EQ(std::u16string(gotNames[1]), u"Batches");
    EXPECT_EQ(gotColors[0], 0xFF00FF00u);
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 2.0f);
    ASSERT_EQ(toggleCount, 1u);
    EXPECT_EQ(std::u16string(gotToggles[0]), u"Show");
    // The mask has its initial value until the back end writes one.
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    IGrPerfGraphSetToggles(id, 0x1);
    IGrPerfGraphGetInfo(id, &gotTitle, &series, &gotNames, &gotColors, &lo, &hi, &toggleCount,
                        &gotToggles, &mask);
    EXPECT_EQ(mask, 0x1u);

    // The flush has already dropped the queue's reference, so closing the handle destroys the
    // graph.
    HandleClose(graph);
    // Preset to a nonzero value, so the zeros below prove that the call wrote them.
    series = toggleCount = 9;
    IGrPerfGraphGetInfo(id, &gotTitle, &series, &gotNames, &gotColors, &lo, &hi, &toggleCount,
                        &gotToggles, &mask);
    EXPECT_EQ(series, 0u);
    EXPECT_EQ(toggleCount, 0u);
}

// Closing the handle leaves the reference in the device's pending list as the last one; the flush
// drops it after the hand-over.
TEST_F(PerfTest, AGraphClosedBeforeTheFlushStillHandsOverItsValues) {
    HGrDevice device = Create();
    const char16_t* names[] = {u"a"};
    const uint32_t colors[] = {0};
    HGrPerfGraph graph = GrPerfGraphCreate(u"t", 1, names, colors, nullptr, 0, nullptr);
    const uint32_t id = IdOf(graph, GR_KEY_PERF_GRAPH);
    const float value = 42.0f;
    GrPerfGraphSetValues(graph, &value);
    HandleClose(graph); // the queued record still points at the graph's values
    float seen = 0;
    // The value is read inside the callback because the record's pointer is dead once the flush
    // returns. Other record types pass through here too, hence the type test.
    m_layer.onRecord = [&](uint32_t, const DdiCmdHead* r) {
        if (r->type == DDI_CMD_PERF_GRAPH) {
            seen = reinterpret_cast<const DdiCmdPerfGraph*>(r)->values[0];
            EXPECT_TRUE(IGrIdFind(DDI_ID_PERF_GRAPH, id)); // alive during the hand-over
        }
    };
    GrDeviceFlushQueues(device);
    EXPECT_EQ(seen, 42.0f);
    EXPECT_FALSE(IGrIdFind(DDI_ID_PERF_GRAPH, id)); // and gone after it
}

TEST_F(PerfTest, BadGraphsAreRefused) {
    const char16_t* names[] = {u"a"};
    const uint32_t colors[] = {0};
    // One more than the limit; the same array serves the accepted case of 32 below.
    std::vector<const char16_t*> toggles(33, u"t");
    EXPECT_DEATH(GrPerfGraphCreate(u"t", 1, names, colors, nullptr, 33, toggles.data()),
                 "toggleCount <= 32");
    EXPECT_DEATH(GrPerfGraphCreate(nullptr, 1, names, colors, nullptr, 0, nullptr), "title");
    EXPECT_DEATH(GrPerfGraphCreate(u"t", 0, names, colors, nullptr, 0, nullptr), "seriesCount");
    EXPECT_DEATH(GrPerfGraphCreate(u"t", 1, nullptr, colors, nullptr, 0, nullptr), "seriesName");
    EXPECT_DEATH(GrPerfGraphCreate(u"t", 1, names, nullptr, nullptr, 0, nullptr), "seriesColor");
    // The limit itself is allowed.
    HGrPerfGraph full = GrPerfGraphCreate(u"t", 1, names, colors, nullptr, 32, toggles.data());
    EXPECT_TRUE(full);
    HandleClose(full);
}

} // namespace
