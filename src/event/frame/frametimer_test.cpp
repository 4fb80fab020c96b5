/*
 * Drives the frame timers with hand-picked steps to FrameTimerAdvance and checks which
 * FRAME_MSG_TIMER messages arrive, in what order and with what elapsed time. The fixture's hook
 * records each timer message and then runs an optional handler, through which a test sets timers
 * or destroys frames while the advance is still running. The last test checks that arguments
 * FrameSetTimer refuses end the process.
 */
#include "event/frame/frame_test_util.h"

using namespace frametest;

namespace {

class FrameTimerTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        s_hook = [this](char, const FrameMsgHdr* hdr, void* p1, void*) {
            if (hdr->msgId == FRAME_MSG_TIMER) {
                const auto* msg = static_cast<FrameMsgTimer*>(p1);
                // Recorded before the handler runs, so a handler that reads m_fired.size() already
                // counts the timer it is handling. The fields are copied because the message lives
                // on AdvanceFrame's stack.
                m_fired.push_back({hdr->frameId, msg->code, msg->elapsed});
                if (m_onTimer)
                    m_onTimer(hdr->frameId, msg->code);
            }
            return 0;
        };
    }
    struct Fired {
        uint32_t frame, code;
        float elapsed;
    };
    std::vector<Fired> m_fired;
    std::function<void(uint32_t frame, uint32_t code)> m_onTimer;
};

} // namespace

TEST_F(FrameTimerTest, FiresOnceAfterItsDuration) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    // A duration of 0 is due at the first advance, and its elapsed time is then that whole step,
    // 0.3.
    FrameSetTimer(id, 1, 0);
    FrameSetTimer(id, 2, 1.0f);
    FrameTimerAdvance(0.3f);
    ASSERT_EQ(m_fired.size(), 1u);
    EXPECT_EQ(m_fired[0].code, 1u);
    EXPECT_FLOAT_EQ(m_fired[0].elapsed, 0.3f);
    FrameTimerAdvance(0.3f);
    FrameTimerAdvance(0.3f);
    // Three steps make about 0.9, still short of 1.0; the fourth brings about 1.2 and fires the
    // timer.
    EXPECT_EQ(m_fired.size(), 1u);
    FrameTimerAdvance(0.3f);
    ASSERT_EQ(m_fired.size(), 2u);
    EXPECT_EQ(m_fired[1].code, 2u);
    EXPECT_NEAR(m_fired[1].elapsed, 1.2f, 1e-5);
    // The node is freed before its message is sent, so even a long step finds nothing left to
    // fire.
    FrameTimerAdvance(5);
    EXPECT_EQ(m_fired.size(), 2u);
}

TEST_F(FrameTimerTest, KillRemovesEveryTimerOfTheCode) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameSetTimer(id, 7, 0.1f);
    // Setting a code again adds a second timer and does not replace the first, so the kill has to
    // walk the whole list.
    FrameSetTimer(id, 7, 0.2f);
    FrameSetTimer(id, 8, 0.2f);
    FrameKillTimer(id, 7);
    FrameKillTimer(id, 9);
    FrameTimerAdvance(1);
    ASSERT_EQ(m_fired.size(), 1u);
    EXPECT_EQ(m_fired[0].code, 8u);
}

TEST_F(FrameTimerTest, ATimerSetWhileHandlingFiresInTheNextPass) {
    const uint32_t a = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t b = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    m_onTimer = [&](uint32_t frame, uint32_t code) {
        if (frame == a && code == 1) {
            FrameSetTimer(a, 2, 0);
            // Frame b joins the active list during the advance, which therefore still reaches it,
            // but the new timer carries the running pass number and is skipped.
            FrameSetTimer(b, 3, 0); // b's first timer
        }
    };
    FrameSetTimer(a, 1, 0);
    FrameTimerAdvance(0.5f);
    ASSERT_EQ(m_fired.size(), 1u);
    FrameTimerAdvance(0.25f);
    ASSERT_EQ(m_fired.size(), 3u);
    EXPECT_EQ(m_fired[1].code, 2u);
    // Time counts from the next advance: 0.25, without the 0.5 of the step in which the timer was
    // set.
    EXPECT_FLOAT_EQ(m_fired[1].elapsed, 0.25f);
    EXPECT_EQ(m_fired[2].code, 3u);
}

// A repeat that re-arms for the tick's length fires once per tick (a scroll arrow held down),
// instead of looping inside one tick.
TEST_F(FrameTimerTest, ARepeatReArmedByItsHandlerFiresOncePerTick) {
    const uint32_t a = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    m_onTimer = [&](uint32_t frame, uint32_t code) {
        if (m_fired.size() < 100) // a guard, so a regression fails instead of hanging
            FrameSetTimer(frame, code, 0.1f);
    };
    FrameSetTimer(a, 4, 0.1f);
    for (int tick = 1; tick <= 5; ++tick) {
        FrameTimerAdvance(0.1f);
        EXPECT_EQ(m_fired.size(), size_t(tick));
    }
}

TEST_F(FrameTimerTest, AFrameDestroyedByItsTimerLosesItsOtherTimers) {
    const uint32_t a = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t b = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    m_onTimer = [&](uint32_t frame, uint32_t) {
        if (frame == a)
            FrameDestroy(a);
    };
    FrameSetTimer(a, 1, 0);
    FrameSetTimer(a, 2, 0);
    FrameSetTimer(b, 3, 0);
    // Destroying a frees its second timer and unlinks the cursor in a's list, which tells
    // AdvanceFrame to stop. The outer cursor sits in the list of frames, so b is still reached.
    FrameTimerAdvance(0.1f);
    ASSERT_EQ(m_fired.size(), 2u);
    EXPECT_EQ(m_fired[0].code, 1u);
    EXPECT_EQ(m_fired[1].code, 3u);
    FrameTimerAdvance(0.1f);
    EXPECT_EQ(m_fired.size(), 2u);
}

TEST_F(FrameTimerTest, DestroyingAnotherFrameDuringTheAdvance) {
    const uint32_t a = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t b = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t c = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    m_onTimer = [&](uint32_t frame, uint32_t) {
        if (frame == a)
            FrameDestroy(b);
    };
    for (uint32_t id : {a, b, c})
        FrameSetTimer(id, id, 0);
    // Frame b leaves the active list before the outer cursor gets to it; the next frame is read
    // from the cursor afresh, so c follows a.
    FrameTimerAdvance(0.1f);
    ASSERT_EQ(m_fired.size(), 2u);
    EXPECT_EQ(m_fired[1].frame, c);
}

using FrameTimerDeathTest = FrameTimerTest;

TEST_F(FrameTimerDeathTest, BadDurationsAreFatal) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    EXPECT_DEATH(FrameSetTimer(id, 1, -1), "seconds >= 0");
    // Infinity marks a cursor, so a timer with that duration would be skipped by the advance and
    // by the kill.
    EXPECT_DEATH(FrameSetTimer(id, 1, std::numeric_limits<float>::infinity()),
                 "seconds < \\(float\\)HUGE_VAL");
    // NaN fails every ordered comparison, so the first check on seconds already stops it.
    EXPECT_DEATH(FrameSetTimer(id, 1, std::numeric_limits<float>::quiet_NaN()), "seconds >= 0");
    EXPECT_DEATH(FrameSetTimer(0, 1, 1), "frameId");
}
