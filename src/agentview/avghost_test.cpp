/*
 * Exercises the ghost module against a small one-bone model that exists only in the test file
 * system. Two clocks drive the ghosts and are advanced by hand: AvTriggerUpdate moves the trigger
 * clock by a number of seconds, which brings scheduled ends about, and the fixture's Draw runs one
 * frame of model time and AvGhostUpdateAll. A test therefore picks which of the two may act. Ends
 * reported through the end callback gather in one shared list, which each test starts empty.
 */
#include "agentview/avghost.h"

#include "model/mdlsubmodels.h"
#include "agentview/av_test_util.h"
#include "agentview/avcharaction.h"
#include "agentview/avmgr.h"
#include "tests/model/submodel_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace avghosttest {

// The two ids written into the test model. The lifetime test uses 0x1234 as an id that matches
// neither.
constexpr uint32_t SEQ_SHORT = 7;
constexpr uint32_t SEQ_LONG = 9;

// Ghosts in the order their end was reported. It is at namespace scope because the callback
// receives the ghost and no context pointer.
std::vector<CGhost*> s_ended;

void RecordEnd(CGhost* ghost) {
    s_ended.push_back(ghost);
}

// Adds a loaded two-sequence model and the ghost cleanup to the base fixture.
class AvGhostTest : public avtest::AvClockModelTest {
  protected:
    void SetUp() override {
        AvClockModelTest::SetUp();
        // The list outlives the fixture object, so entries of an earlier test would otherwise
        // remain.
        s_ended.clear();
        using namespace mdltest;
        Buf s = SkeletonHeader(1, 2);
        s.Zero(16).Add(BoneRecord({}));
        // The numbers make SEQ_LONG the longer sequence; the lifetime test asserts this before it
        // relies on it.
        s.Add(SequenceRecord(0, SEQ_SHORT, 0, 1000));
        s.Add(SequenceRecord(0, SEQ_LONG, 1000, 3000));
        archtest::SetFile("/mem/av/burst.mdl", avtest::ModelWith(s).b);
        m_model = Open(u"/mem/av/burst.mdl");
        ASSERT_TRUE(ModelIsLoaded(m_model));
    }
    void TearDown() override {
        // Ghosts hold model handles and queued triggers, so they go before the base fixture takes
        // down its own setup.
        AvGhostShutdown();
        AvClockModelTest::TearDown();
    }
    // Seconds until the ghost's first pending trigger; +infinity when it has none.
    static float DueIn(const CGhost* ghost) {
        // DueTime is a point on the trigger clock, so subtracting the current clock gives the time
        // left.
        const IAgentView::CTrigger* t = ghost->triggers.Head();
        return t ? t->DueTime() - float(AvTriggerGetClock()) : INFINITY;
    }
    // One frame without any trigger time. The list is emptied first, so it holds the models of
    // this frame alone.
    bool Draw(float dt = 0.01f) {
        ModelAdvanceTime(dt);
        m_list.Clear();
        return AvGhostUpdateAll(dt, &m_list);
    }

    HModel m_model = nullptr;
};

TEST_F(AvGhostTest, LifetimeSchedulesTheDestructionAndEndsIt) {
    const float shortLength = AvSeqDuration(m_model, AvSeqFind(m_model, SEQ_SHORT, 1));
    const float longLength = AvSeqDuration(m_model, AvSeqFind(m_model, SEQ_LONG, 1));
    ASSERT_GT(longLength, shortLength);
    // A lifetime of 0 means the length of the sequence played, a finite one is taken as it is, and
    // an infinite one leaves the ghost without a trigger.
    const struct {
        uint32_t sequence;
        float lifetime;
        float due; // +infinity: nothing scheduled
    } cases[] = {
        {SEQ_LONG, 0, longLength},
        {0x1234, 0, shortLength}, // a sequence the model lacks: its first, for its own length
        {SEQ_SHORT, 2.5f, 2.5f},
        {SEQ_SHORT, INFINITY, INFINITY},
    };
    for (const auto& c : cases) {
        CGhost* g = AvGhostCreateFromModel(m_model, c.sequence, c.lifetime, {1, 2, 3}, 0);
        ASSERT_TRUE(g);
        EXPECT_NE(g->model, m_model); // its own handle
        EXPECT_FLOAT_EQ(DueIn(g), c.due) << c.sequence << " " << c.lifetime;
        g->endCallback = RecordEnd;
        if (std::isfinite(c.due)) {
            // No particles: the destruction ends it at once, the callback told first.
            AvTriggerUpdate(c.due + 0.01f);
            EXPECT_FALSE(AvGhostIsActive(g));
            EXPECT_EQ(s_ended, std::vector<CGhost*>{g});
        } else {
            // Far beyond both sequence lengths: the ghost outlasts it and has to be destroyed by
            // hand for the final count to reach 0.
            AvTriggerUpdate(1000);
            EXPECT_TRUE(AvGhostIsActive(g));
            AvGhostDestroy(g);
        }
        // Each case compares the list with its own ghost alone.
        s_ended.clear();
    }
    EXPECT_EQ(AvGhostCount(), 0u);
}

TEST_F(AvGhostTest, DestroyingCancelsTheTriggersAndTheRecordWaitsAFrame) {
    CGhost* g = AvGhostCreateFromModel(m_model, SEQ_SHORT, 1, {0, 0, 0}, 0);
    g->endCallback = RecordEnd;
    // Counted after creation, so it includes the one trigger that the lifetime of 1 second queued.
    const unsigned queued = AvTriggerGetQueuedCount();
    AvGhostDestroy(g);
    EXPECT_EQ(g->model, nullptr);
    EXPECT_EQ(AvTriggerGetQueuedCount(), queued - 1);
    // 5 seconds pass the cancelled end at 1 second. The list stays empty, so neither the explicit
    // destruction nor the old trigger calls the callback.
    AvTriggerUpdate(5);
    EXPECT_TRUE(s_ended.empty());

    // Still on the destroyed list: a new ghost in the same frame gets a fresh record.
    CGhost* second = AvGhostCreateFromModel(m_model, SEQ_SHORT, 1, {0, 0, 0}, 0);
    EXPECT_NE(second, g);
    AvGhostDestroy(second);
    // The frame update is what frees destroyed records for reuse. Which of the two comes back
    // first is left open.
    Draw();
    CGhost* third = AvGhostCreateFromModel(m_model, SEQ_SHORT, 1, {0, 0, 0}, 0);
    EXPECT_TRUE(third == g || third == second);
    // The first record had RecordEnd set; a reused record must not carry it over.
    EXPECT_EQ(third->endCallback, nullptr);
    EXPECT_TRUE(third->triggers.Head());
}

TEST_F(AvGhostTest, FadeOutLeavesTheWaterTableAndEndsAfterTheDelay) {
    CGhost* g = AvGhostCreateFromModel(m_model, SEQ_SHORT, INFINITY, {0, 0, 0},
                                       GHOST_FLAG_WATER_EFFECT);
    AvGhostAttach(g, 42);
    EXPECT_TRUE(g->flags & GHOST_FLAG_FOLLOW_AGENT);
    EXPECT_EQ(AvGhostFindWater(42), g);
    EXPECT_EQ(AvGhostFindWater(43), nullptr);
    // The water entry goes at once, although the ghost itself lives on for the 0.5 second delay.
    AvGhostFadeOut(g, 0.5f);
    EXPECT_EQ(AvGhostFindWater(42), nullptr);
    AvTriggerUpdate(0.25f);
    EXPECT_TRUE(AvGhostIsActive(g));
    // The steps add up: 0.25 seconds is short of the delay, 0.25 + 0.5 = 0.75 is past it.
    AvTriggerUpdate(0.5f);
    EXPECT_FALSE(AvGhostIsActive(g));

    // Destroyed while still registered: the table forgets it too.
    CGhost* h = AvGhostCreateFromModel(m_model, SEQ_SHORT, INFINITY, {0, 0, 0},
                                       GHOST_FLAG_WATER_EFFECT);
    AvGhostAttach(h, 42);
    AvGhostDestroy(h);
    EXPECT_EQ(AvGhostFindWater(42), nullptr);
}

TEST_F(AvGhostTest, SequenceChangeActionsPlayAndAreFreed) {
    CGhost* g = AvGhostCreateFromModel(m_model, SEQ_SHORT, INFINITY, {0, 0, 0}, 0);
    IAgentView::CTrigger* t = AvTriggerCreateCallback(TRIGGER_TYPE_SEQUENCE_CHANGE, 0.1f,
                                                      reinterpret_cast<uintptr_t>(g), nullptr,
                                                      nullptr);
    // The ghost's own trigger procedure is reached through a ghost trigger it made.
    AvGhostFadeOut(g, 100);
    // With an infinite lifetime the fade-out's trigger is the only one listed, so the head is that
    // trigger. Its 100 seconds keep it pending throughout.
    t->m_callback = g->triggers.Head()->m_callback;
    g->triggers.LinkTail(t);
    // An action sits in two lists at once, through triggerLink here and queueLink in the queue.
    // The offset must be set before anything is linked.
    t->m_actions.SetLinkOffset(LINK_OFFSET(IAgentView::ActionChar, triggerLink));
    CList<IAgentView::ActionChar> queue{LINK_OFFSET(IAgentView::ActionChar, queueLink)};
    IAgentView::ActionChar* a = AvCharActionQueue(&queue, AV_GHOST_ACTION_CHANGE_SEQUENCE, 0);
    a->w[0] = SEQ_LONG;
    t->m_actions.LinkTail(a);
    // Passes the 0.1 second trigger but not the fade-out at 100.
    AvTriggerUpdate(0.2f);
    EXPECT_TRUE(AvGhostIsActive(g));
    unsigned left = 0;
    for (auto* x = g->triggers.Head(); x; x = g->triggers.Next(x))
        ++left;
    EXPECT_EQ(left, 1u); // the fade-out's
    EXPECT_EQ(queue.Head(), nullptr); // the action was freed
}

TEST_F(AvGhostTest, DirectionAndDrawing) {
    CGhost* g = AvGhostCreateFromModel(m_model, SEQ_SHORT, INFINITY, {5, 6, 7}, 0);
    const float zero[2] = {0, 0};
    // Facing an agent comes first, so that the checks show an explicit direction ending it.
    AvGhostFaceAgent(g, 9);
    AvGhostSetDirection(g, zero);
    EXPECT_FALSE(g->flags & GHOST_FLAG_FACE_TARGET);
    EXPECT_TRUE(g->flags & GHOST_FLAG_MOVED);
    Draw();
    // A zero vector gives no heading; the ghost ends up with the unit direction (1, 0).
    EXPECT_FLOAT_EQ(g->direction[0], 1);
    EXPECT_FLOAT_EQ(g->direction[1], 0);
    EXPECT_FALSE(g->flags & GHOST_FLAG_MOVED);

    // A followed agent without a view leaves the ghost where it was.
    AvGhostAttach(g, 77);
    Draw();
    EXPECT_FLOAT_EQ(g->position.x, 5);
    EXPECT_FLOAT_EQ(g->position.z, 7);
}

TEST_F(AvGhostTest, ParticlesFinishBeforeTheGhostGoes) {
    using namespace mdltest;
    EffectGeometry e;
    e.clouds.resize(1);
    e.clouds[0].life = {0.05f, 0.05f};
    e.clouds[0].emitters[0].period = 0.01f;
    archtest::SetFile("/mem/av/sparks.mdl", EffectModelFile(e, PointSkeletonChunk({{0, 0, 5}})).b);
    HModel sparks =
        Keep(ModelCreate(u"/mem/av/sparks.mdl", {0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR, nullptr));
    CGhost* g = AvGhostCreateFromModel(sparks, 0, 0.1f, {0, 0, 0}, 0);
    g->endCallback = RecordEnd;
    // Five frames of 0.02 make 0.1 seconds of model time, enough for an emitter period of 0.01 to
    // leave live particles.
    for (int i = 0; i < 5; ++i)
        Draw(0.02f);
    const float left = ModelGetParticleDuration(sparks, false);
    ASSERT_GT(left, 0.0f);

    AvTriggerUpdate(0.11f);
    // The callback comes when the lifetime is over, not when the particles are gone, while the
    // ghost stays active.
    EXPECT_EQ(s_ended, std::vector<CGhost*>{g});
    ASSERT_TRUE(AvGhostIsActive(g));
    EXPECT_TRUE(g->flags & GHOST_FLAG_FINISHING);
    EXPECT_GT(DueIn(g), 0.0f);
    EXPECT_LE(DueIn(g), left);
    EXPECT_TRUE(Draw(0.01f)); // still drawn while finishing
    AvTriggerUpdate(DueIn(g) + 0.01f);
    EXPECT_FALSE(AvGhostIsActive(g));
    // Still one entry: the final end does not report the ghost a second time.
    EXPECT_EQ(s_ended.size(), 1u);
}

TEST_F(AvGhostTest, FromAFileWaitsForItsLoadUnlessTold) {
    CGhost* g = AvGhostCreateAtPoint(u"/mem/av/burst.mdl", SEQ_SHORT, 1, {1, 1, 1},
                                     GHOST_FLAG_NO_PRELOAD_WAIT);
    ASSERT_TRUE(g);
    EXPECT_EQ(AvGhostCount(), 1u);
    EXPECT_EQ(AvGhostCreateAtPoint(nullptr, 0, 1, {0, 0, 0}, GHOST_FLAG_NO_PRELOAD_WAIT),
              nullptr);
    EXPECT_EQ(AvGhostCreateFromModel(nullptr, 0, 1, {0, 0, 0}, 0), nullptr);
    // Shutdown takes a ghost that is still active. TearDown calls it again, so a repeated call has
    // to work too.
    AvGhostShutdown();
    EXPECT_EQ(AvGhostCount(), 0u);
}

} // namespace avghosttest
