#include "agentview/avtrigger.h"

#include "agentview/avviews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using IAgentView::CTrigger;

namespace {

// What fired, in order: the trigger's type and the clock when it did.
struct Fired {
    uint32_t type;
    double clock;
    uint32_t agent;
    bool operator==(const Fired&) const = default;
};
std::vector<Fired> s_fired;
// Agents that have a view; triggers for others are dropped.
std::vector<uint32_t> s_triggerAgents;

void Record(CTrigger* trigger) {
    s_fired.push_back({trigger->m_type, AvTriggerGetClock(), trigger->m_agent});
}

bool Deliver(uint32_t agent, CTrigger* trigger) {
    for (uint32_t a : s_triggerAgents)
        if (a == agent) {
            EXPECT_TRUE(trigger->m_fired);
            Record(trigger);
            return true;
        }
    return false;
}

constexpr AvViewProcs s_triggerViews = {
    .deliverTrigger = Deliver,
    .charChange = [](uint32_t, const AvCharChange&) { return false; },
    .selectRefreshAgent = [](uint32_t) {},
    .itemAppear = [](IAgentView::CAgentView*) {},
};

class AvTriggerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_fired.clear();
        s_triggerAgents.clear();
        AvViewInstall(&s_triggerViews);
        AvTriggerReset();
    }
    void TearDown() override {
        AvTriggerShutdown();
        AvTriggerReset();
        AvViewInstall(nullptr);
    }
};

TEST_F(AvTriggerTest, FireInOrderOfDueTimeAsTheClockReachesThem) {
    // Created at clock 0 with these delays; types name them.
    struct Made {
        uint32_t type;
        float delay;
    } made[] = {{1, 0.5f}, {2, 0.25f}, {3, 0.0f},  {4, 0.5f},  {5, INFINITY},
                {6, NAN},  {7, 2.0f},  {8, -1.0f}, {9, 0.375f}};
    for (const Made& m : made)
        AvTriggerCreateCallback(m.type, m.delay, 0, nullptr, Record);
    EXPECT_EQ(AvTriggerGetQueuedCount(), 9u);

    // Each step: dt, then the types that fire in it (equal due times in either order).
    struct Step {
        float dt;
        std::vector<std::vector<uint32_t>> fired;
    } steps[] = {
        {0.0f, {{8}, {3}}}, {0.25f, {{2}}}, {0.125f, {{9}}}, {0.0625f, {}}, {0.0625f, {{1, 4}}},
        {1.0f, {}},         {0.5f, {{7}}},  {1.0e30f, {}}, // an infinite or NaN delay never comes
                                                           // due
    };
    double clock = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.dt);
        s_fired.clear();
        AvTriggerUpdate(step.dt);
        clock += step.dt;
        EXPECT_DOUBLE_EQ(AvTriggerGetClock(), clock);
        std::vector<uint32_t> got;
        for (const Fired& f : s_fired)
            got.push_back(f.type);
        size_t at = 0;
        for (const std::vector<uint32_t>& group : step.fired) {
            ASSERT_LE(at + group.size(), got.size());
            std::vector<uint32_t> part(got.begin() + long(at),
                                       got.begin() + long(at + group.size()));
            std::sort(part.begin(), part.end());
            EXPECT_EQ(part, group);
            at += group.size();
        }
        EXPECT_EQ(at, got.size());
    }
    EXPECT_EQ(AvTriggerGetQueuedCount(), 2u);
}

TEST_F(AvTriggerTest, DueTimesCountFromTheClockAndResetRestartsIt) {
    AvTriggerUpdate(10.0f);
    const CTrigger* made = AvTriggerCreateCallback(1, 1.5f, 0, nullptr, Record);
    EXPECT_FLOAT_EQ(made->DueTime(), 11.5f);
    AvTriggerUpdate(1.0f);
    EXPECT_TRUE(s_fired.empty());
    AvTriggerUpdate(0.5f);
    ASSERT_EQ(s_fired.size(), 1u);
    EXPECT_DOUBLE_EQ(s_fired[0].clock, 11.5);

    // Back at 0, a trigger made before the reset waits for its old due time.
    AvTriggerCreateCallback(2, 1.0f, 0, nullptr, Record);
    AvTriggerReset();
    EXPECT_EQ(AvTriggerGetClock(), 0.0);
    AvTriggerUpdate(12.0f);
    EXPECT_EQ(s_fired.size(), 1u);
    AvTriggerUpdate(0.6f);
    EXPECT_EQ(s_fired.size(), 2u);
}

// Callbacks that act on the queue while they are being delivered.
CTrigger* s_other = nullptr;
void CreateDueNow(CTrigger* trigger) {
    Record(trigger);
    AvTriggerCreateCallback(trigger->m_type + 10, 0.0f, 0, nullptr, Record);
    AvTriggerCreateCallback(trigger->m_type + 20, 5.0f, 0, nullptr, Record);
}
void CancelSelfAndOther(CTrigger* trigger) {
    Record(trigger);
    AvTriggerCancel(trigger); // only unlinked: the firing step frees it
    AvTriggerCancel(s_other);
    s_other = nullptr;
}
void UpdateAgain(CTrigger* trigger) {
    Record(trigger);
    AvTriggerUpdate(0.0f);
}

TEST_F(AvTriggerTest, DeliveriesMayCreateCancelAndUpdate) {
    AvTriggerCreateCallback(1, 1.0f, 0, nullptr, CreateDueNow);
    AvTriggerUpdate(1.0f);
    // The trigger created due now fires in the same update, the later one does not.
    ASSERT_EQ(s_fired.size(), 2u);
    EXPECT_EQ(s_fired[1].type, 11u);
    EXPECT_EQ(AvTriggerGetQueuedCount(), 1u);

    s_fired.clear();
    CTrigger* self = AvTriggerCreateCallback(2, 1.0f, 0, nullptr, CancelSelfAndOther);
    s_other = AvTriggerCreateCallback(3, 1.0f, 0, nullptr, Record);
    CList<CTrigger> owner(LINK_OFFSET(CTrigger, m_ownerLink));
    owner.LinkTail(self);
    owner.LinkTail(s_other);
    AvTriggerFire(self);
    EXPECT_EQ(owner.Head(), nullptr);
    ASSERT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(s_fired[0].type, 2u);

    // An update run from inside a delivery cannot fire the delivered trigger again.
    s_fired.clear();
    AvTriggerCreateCallback(4, 0.0f, 0, nullptr, UpdateAgain);
    AvTriggerCreateCallback(5, 0.0f, 0, nullptr, Record);
    AvTriggerUpdate(0.0f);
    std::vector<uint32_t> types;
    for (const Fired& f : s_fired)
        types.push_back(f.type);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<uint32_t>{4, 5}));
}

TEST_F(AvTriggerTest, AgentTriggersReachTheirViewOrAreDroppedAndLeaveTheOwnerList) {
    s_triggerAgents = {7};
    CList<CTrigger> owner(LINK_OFFSET(CTrigger, m_ownerLink));
    owner.LinkTail(AvTriggerCreate(1, 0.5f, 42, nullptr, 7));
    owner.LinkTail(AvTriggerCreate(2, 0.5f, 0, nullptr, 8)); // no view: dropped silently
    CTrigger* pending = AvTriggerCreate(3, 3.0f, 0, nullptr, 7);
    owner.LinkTail(pending);
    // No agent and no callback: fires into nothing.
    AvTriggerCreateCallback(4, 0.5f, 0, nullptr, nullptr);
    AvTriggerUpdate(1.0f);
    EXPECT_EQ(s_fired, (std::vector<Fired>{{1, 1.0, 7}}));
    // Walking the owner's list meets only the pending trigger.
    EXPECT_EQ(owner.Head(), pending);
    EXPECT_EQ(owner.Next(pending), nullptr);
    AvTriggerCancel(pending);
    EXPECT_EQ(owner.Head(), nullptr);
    EXPECT_EQ(AvTriggerGetQueuedCount(), 0u);

    // Without views installed every agent trigger is dropped.
    AvViewInstall(nullptr);
    s_fired.clear();
    AvTriggerCreate(5, 0.0f, 0, nullptr, 7);
    AvTriggerUpdate(0.1f);
    EXPECT_TRUE(s_fired.empty());
}

TEST_F(AvTriggerTest, ShutdownDestroysQueuedTriggersAndThePoolServesAgain) {
    CList<CTrigger> owner(LINK_OFFSET(CTrigger, m_ownerLink));
    for (uint32_t i = 0; i < 200; ++i)
        owner.LinkTail(AvTriggerCreateCallback(i, float(i), 0, nullptr, Record));
    AvTriggerShutdown();
    EXPECT_EQ(AvTriggerGetQueuedCount(), 0u);
    EXPECT_EQ(owner.Head(), nullptr);
    AvTriggerUpdate(1000.0f);
    EXPECT_TRUE(s_fired.empty());
    AvTriggerCreateCallback(1, 0.0f, 0, nullptr, Record);
    AvTriggerUpdate(0.0f);
    EXPECT_EQ(s_fired.size(), 1u);
}

} // namespace
