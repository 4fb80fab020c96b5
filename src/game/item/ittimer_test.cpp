#include "game/item/ittimer.h"

#include <string>
#include <vector>

#include "game/item/itinv_test_util.h"
#include "game/item/ittimer_local.h"

namespace {

using svckit::Msg;

// Each call into the agent views as one line.
struct TimerViews {
    static inline std::vector<std::string> calls;
    static void Add(const std::string& s) { calls.push_back(s); }
    static void Refresh(uint32_t agent) { Add("refresh " + std::to_string(agent)); }
    static void RemoveAll(uint32_t, uint32_t) {}
    static void Create(uint32_t agent, uint32_t item) {
        Add("create " + std::to_string(agent) + " " + std::to_string(item));
    }
    static void SetValue(uint32_t agent, uint32_t value) {
        Add("value " + std::to_string(agent) + " " + std::to_string(value));
    }
    static void Remove(uint32_t agent) { Add("remove " + std::to_string(agent)); }
    static void Expect(uint32_t item, uint32_t source) {
        Add("expect " + std::to_string(item) + " from " + std::to_string(source));
    }
    static void Forget(uint32_t) {}
    static uint32_t Files(uint32_t, uint32_t, uint32_t*) { return 0; }
};
constexpr ItemCliViewProcs TIMER_VIEWS = {
    .itemViewRefresh = TimerViews::Refresh,
    .itemViewRemoveAll = TimerViews::RemoveAll,
    .itemViewCreate = TimerViews::Create,
    .itemViewSetValue = TimerViews::SetValue,
    .itemViewRemove = TimerViews::Remove,
    .itemExpectAppearance = TimerViews::Expect,
    .compositeForgetItem = TimerViews::Forget,
    .compositeGetManifestFiles = TimerViews::Files,
};

// A timer that writes down what expires and what is withdrawn.
class TimerProbe : public CItemTimer {
  public:
    std::vector<std::string> log;
    void Expire(uintptr_t object, uint32_t argument) override {
        log.push_back("expire " + std::to_string(object) + ":" + std::to_string(argument));
    }
    void CancelNotice(uintptr_t object, uint32_t argument) override {
        log.push_back("cancel " + std::to_string(object) + ":" + std::to_string(argument));
    }
};

class ItemTimerTest : public itemtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        TimerViews::calls.clear();
        ItemCliSetViewProcs(&TIMER_VIEWS);
    }
    void TearDown() override {
        ItemCliSetViewProcs(nullptr);
        ItemFixture::TearDown();
    }
    // The server moves the agent clock on.
    static void Tick(uint32_t ms) {
        ASSERT_TRUE(svckit::Inject(Msg(AGENT_MSG_TIME_ADVANCE).U(ms)));
    }
    // As the assignment message does: the flag first, then the timer.
    bool Assign(ItemClient::CItem* item, uint32_t ms, uint32_t value) {
        item->m_internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
        return ItemAssign(*ctx, ms, value, item->m_id);
    }
};

TEST_F(ItemTimerTest, ExpiriesRunInDueOrderAndEqualDueTimesNewestFirst) {
    TimerProbe timer;
    ItemTimerStart(&timer, 1, 100, 10);
    ItemTimerStart(&timer, 2, 100, 20);
    ItemTimerStart(&timer, 3, 50, 30);
    ItemTimerStart(&timer, 4, 0, 40); // at once
    EXPECT_EQ(timer.log, (std::vector<std::string>{"expire 4:40"}));
    EXPECT_EQ(timer.PendingCount(), 3u);
    Tick(49);
    EXPECT_EQ(timer.log.size(), 1u);
    Tick(1);
    Tick(50);
    EXPECT_EQ(timer.log, (std::vector<std::string>{"expire 4:40", "expire 3:30", "expire 2:20",
                                                   "expire 1:10"}));
    EXPECT_FALSE(timer.IsQueued());
}

TEST_F(ItemTimerTest, ACancelledExpiryIsWithdrawnWithItsNotice) {
    TimerProbe timer;
    ItemTimerStart(&timer, 1, 100, 10);
    ItemTimerStart(&timer, 2, 200, 20);
    ItemTimerCancel(&timer, 1); // the head: the timer moves to the next due time
    ItemTimerCancel(&timer, 9); // nothing pending for it
    Tick(150);
    EXPECT_EQ(timer.log, (std::vector<std::string>{"cancel 1:10"}));
    Tick(50);
    EXPECT_EQ(timer.log, (std::vector<std::string>{"cancel 1:10", "expire 2:20"}));
    auto* owned = new TimerProbe;
    ItemTimerStart(owned, 5, 10, 50);
    ItemTimerClearAndDelete(owned); // its notice goes to the timer being deleted
}

TEST_F(ItemTimerTest, AnAssignmentOfNoTimeEndsAtOnce) {
    ItemClient::CItem* item = MakeItem(5, 2);
    EXPECT_TRUE(Assign(item, 0, 7));
    EXPECT_FALSE(item->IsAssigned());
    EXPECT_EQ(ItemAssignTimerFind(*ctx, 5), nullptr);
}

TEST_F(ItemTimerTest, AnAssignmentRunsOutOnTheAgentClock) {
    ItemClient::CItem* item = MakeItem(5, 2);
    item->m_agentId = 40;
    EXPECT_TRUE(Assign(item, 1500, 7));
    Tick(1499);
    EXPECT_TRUE(item->IsAssigned());
    ASSERT_NE(ItemAssignTimerFind(*ctx, 5), nullptr);
    EXPECT_EQ(ItemAssignTimerFind(*ctx, 5)->m_value, 7u);
    Tick(1);
    EXPECT_FALSE(item->IsAssigned());
    EXPECT_EQ(ItemAssignTimerFind(*ctx, 5), nullptr);
    EXPECT_EQ(TimerViews::calls, (std::vector<std::string>{"value 40 0"}));
}

// The server's time is a float of seconds: a time past what the agent clock can hold waits
// as long as the clock can, and neither fires at once nor breaks the timer queue.
TEST_F(ItemTimerTest, AnOverlongDelayWaitsAsLongAsTheClockCan) {
    TimerProbe timer;
    ItemTimerStart(&timer, 1, UINT32_MAX, 10);
    ItemTimerStart(&timer, 2, 0x80000000u, 20);
    ItemTimerStart(&timer, 3, 100, 30);
    Tick(100);
    EXPECT_EQ(timer.log, (std::vector<std::string>{"expire 3:30"}));
    EXPECT_EQ(timer.PendingCount(), 2u);
    // The server's clock moves in steps of at most ten minutes.
    for (uint32_t left = 0x7FFFFFFFu - 101; left;) {
        const uint32_t step = left < 600000u ? left : 600000u;
        Tick(step);
        left -= step;
    }
    EXPECT_EQ(timer.PendingCount(), 2u);
    Tick(1);
    EXPECT_EQ(timer.log, (std::vector<std::string>{"expire 3:30", "expire 2:20", "expire 1:10"}));

    ItemClient::CItem* item = MakeItem(5, 2);
    EXPECT_TRUE(Assign(item, UINT32_MAX, 7));
    Tick(1500);
    EXPECT_TRUE(item->IsAssigned());
}

TEST_F(ItemTimerTest, AnAssignmentRepeatedBeforeItEndsReplacesTheOldOne) {
    ItemClient::CItem* item = MakeItem(5, 2);
    Assign(item, 1000, 7);
    ItemUnassign(*ctx, 5);
    EXPECT_FALSE(item->IsAssigned());
    Assign(item, 3000, 8);
    Tick(2000);
    EXPECT_TRUE(item->IsAssigned()) << "the first timer went with the unassignment";
    EXPECT_EQ(ItemAssignTimerFind(*ctx, 5)->m_value, 8u);
    EXPECT_EQ(ItemAssignTimerFind(*ctx, 5)->PendingCount(), 1u);
    Tick(1000);
    EXPECT_FALSE(item->IsAssigned());
    // Deleting an assigned item stops its timer too.
    ItemClient::CItem* other = MakeItem(6, 2);
    Assign(other, 1000, 1);
    ItemDelete(*ctx, other);
    EXPECT_EQ(ItemAssignTimerFind(*ctx, 6), nullptr);
    ItemUnassign(*ctx, 77);
    EXPECT_TRUE(svckit::LogCapture::Has("check failed: item"));
}

TEST_F(ItemTimerTest, AGroundItemShowsTheAssignmentWhileItLasts) {
    ItemClient::CItem* item = MakeItem(5, 2);
    Assign(item, 1000, 9);
    ASSERT_TRUE(svckit::CreateAgent(30, QV_AGENTDEF_ITEM, 5));
    EXPECT_EQ(item->m_agentId, 30u);
    EXPECT_EQ(TimerViews::calls, (std::vector<std::string>{"create 30 5", "value 30 9"}));
    Tick(1000);
    EXPECT_EQ(TimerViews::calls.back(), "value 30 0");
    svckit::DestroyAgent(30);
    EXPECT_EQ(TimerViews::calls.back(), "remove 30");
    EXPECT_EQ(item->m_agentId, 0u);

    // Created after the expiry: no value.
    TimerViews::calls.clear();
    ASSERT_TRUE(svckit::CreateAgent(31, QV_AGENTDEF_ITEM, 5));
    EXPECT_EQ(TimerViews::calls, (std::vector<std::string>{"create 31 5"}));
    svckit::DestroyAgent(31);

    // An agent for an item the client does not know shows nothing and is freed with its agent.
    TimerViews::calls.clear();
    ASSERT_TRUE(svckit::CreateAgent(32, QV_AGENTDEF_ITEM, 999));
    svckit::DestroyAgent(32);
    EXPECT_TRUE(TimerViews::calls.empty());
    EXPECT_TRUE(svckit::LogCapture::Has("check failed: item"));
}

// The server announces where a ground item comes from before its agent exists, so the view can
// wait for the chest to open or the body to fall.
TEST_F(ItemTimerTest, AnItemsSourceIsAnnouncedBeforeItsAgent) {
    MakeItem(5, 2);
    ASSERT_TRUE(svckit::Inject(Msg(0x16C).U(30).U(12)));
    ASSERT_TRUE(svckit::CreateAgent(30, QV_AGENTDEF_ITEM, 5));
    EXPECT_EQ(TimerViews::calls, (std::vector<std::string>{"expect 30 from 12", "create 30 5"}));
    svckit::DestroyAgent(30);
}

TEST_F(ItemTimerTest, TheResetStopsEveryAssignment) {
    ItemClient::CItem* item = MakeItem(5, 2);
    Assign(item, 1000, 9);
    Assign(MakeItem(6, 2), 2000, 9);
    ItemCliReset();
    EXPECT_EQ(ItemAssignTimerFind(*ctx, 5), nullptr);
    EXPECT_EQ(ItemAssignTimerFind(*ctx, 6), nullptr);
    Tick(5000);
}

} // namespace
