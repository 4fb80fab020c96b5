/*
 * Drives status changes, queue steps and item pairing on character views whose calls to other
 * modules are swapped for recorders. Each recorder appends one line of text, so a test compares a
 * whole sequence of calls, order included, with the list it expects. Take hands over the lines
 * gathered so far and empties the list; a bare Take() therefore discards set-up noise before the
 * step under test. Window notices are collected apart from the calls and are read through Notices.
 * A death needs AvCharApplyStatus first and AvCharQueueStep second, and several tests stop between
 * the two on purpose.
 */
#include "agentview/avchardeath.h"

#include "agentview/avchar_test_util.h"
#include "agentview/avcharaction.h"
#include "agentview/avchardata.h"
#include "agentview/avcharframe.h"
#include "agentview/avcharview.h"
#include "agentview/avviews.h"

#include <algorithm>
#include <string>
#include <vector>

namespace avchardeathtest {

using namespace IAgentView;
using avviewtest::Record;
using Calls = std::vector<std::string>;

std::string N(uint32_t v) {
    return std::to_string(v);
}

// Records every call the status changes make of the other modules, in order; the held items
// follow what they are told so that the view sees its hands empty.
AvCharProcs MakeDeathProcs() {
    // Starts from the quiet table, so only the entries replaced below leave a record.
    // carryOutDeath and linkStatusModel point at the real functions instead, and their work is
    // seen through the calls they make in turn.
    AvCharProcs p = avchartest::QUIET_PROCS;
    p.playAnimation = [](CCharView*, uint32_t a) { Record("play " + N(a)); };
    p.carryOutDeath = AvCharCarryOutDeath;
    p.removeLinks = [](CCharView*, uint32_t kinds) { Record("unlink " + N(kinds)); };
    p.linkStatusModel = AvCharLinkStatusModel;
    p.leaveWater = [](CCharView*) { Record("leave water"); };
    p.startAction = [](CCharView*, const ActionChar* a) { Record("start " + N(a->code)); };
    p.leaveAlert = [](CCharView*, bool keep) { Record(keep ? "leave alert keep" : "leave alert"); };
    // The fields are set before the call is recorded because the view reads them again for the
    // next hand: with 11 and 12 held, "hold 0 12" leaves main at 0, and only then can "hold 0 0"
    // follow.
    p.setHeldItems = [](CCharView* v, uint32_t main, uint32_t off) {
        v->m_mainItem = uint16_t(main);
        v->m_offItem = uint16_t(off);
        Record("hold " + N(main) + " " + N(off));
    };
    p.equip = [](CCharView*, uint32_t slot, uint32_t item) {
        Record("equip " + N(slot) + " " + N(item));
    };
    p.applyCarried = [](CCharView*) { Record("carried"); };
    p.applyWeaponAway = [](CCharView*) { Record("away"); };
    p.addLink = [](CCharView*, uint32_t kind, uint32_t key, uint32_t file, float, uint32_t flags) {
        Record("link " + N(kind) + " " + N(key) + " " + N(file) + " " + N(flags));
    };
    return p;
}
// Kept at namespace scope because the fixture hands out its address.
const AvCharProcs DEATH_PROCS = MakeDeathProcs();

// Both bool hooks answer false, which means nobody took the trigger or the change. itemAppear
// records the item's own agent id, which is how the loot tests tell which item was released.
constexpr AvViewProcs DEATH_VIEWS = {
    .deliverTrigger = [](uint32_t, CTrigger*) { return false; },
    .charChange = [](uint32_t, const AvCharChange&) { return false; },
    .selectRefreshAgent = [](uint32_t agent) { Record("select refresh " + N(agent)); },
    .itemAppear = [](CAgentView* item) { Record("appear " + N(item->AgentId())); },
};

class AvCharDeathTest : public avchartest::AvCharModuleTest {
  protected:
    const AvCharProcs* Procs() const override { return &DEATH_PROCS; }
    // The view hooks go in after the base set-up and come out after the base tear-down, so
    // whatever that tear-down still calls reaches them.
    void SetUp() override {
        AvCharModuleTest::SetUp();
        AvViewInstall(&DEATH_VIEWS);
        // The state notice is compared as three words: agent, status and changed bits. The death
        // notice is only counted.
        ui.Watch(UI_MSG_AGENT_STATE_FLAGS, 3);
        ui.Watch(UI_MSG_AGENT_PLAYER_DEATH);
    }
    void TearDown() override {
        AvCharModuleTest::TearDown();
        AvViewInstall(nullptr);
    }
    // Under the default allegiance 3 a death also records "select remove"; tests that pass 1
    // expect no such call. A player number of 0 makes the character an NPC, which decides whether
    // its hands are emptied at death.
    static CCharView* AddChar(uint32_t agent, uint8_t allegiance = 3, uint32_t player = 0) {
        return AvCharModuleTest::AddChar(agent, allegiance, player);
    }
    static Calls Take() { return avviewtest::TakeCalls(); }
};

// Each row moves a fresh view from one status word to another and checks the calls, the stored
// word and the notice. Link kinds are removed by mask: the status model is linked as kind 6, so
// its removal is 1 << 6 = 64.
TEST_F(AvCharDeathTest, StatusBitsPlayAndReport) {
    const uint32_t CARRIED = 0x00050000;
    const struct {
        const char* name;
        uint32_t from, to;
        bool specialStarted;
        Calls calls;
        bool notice;
    } cases[] = {
        {"unchanged", 0x2000, 0x2000, false, {}, false},
        {"outside the reported bits", 0, 0x100, false, {}, false},
        {"two animations, in order", 0, 0x6000, false, {"play 10", "play 8"}, false},
        {"animations off", 0x6000, 0, false, {"play 11", "play 9"}, false},
        {"special status on", 0, 0x1000, false, {"play 14"}, false},
        {"special status off", 0x1000, 0, false, {"play 16"}, false},
        {"special status off after it was started", 0x1000, 0, true, {}, false},
        {"carried object", 0, CARRIED, false, {"carried", "away"}, false},
        {"weapon away", 0, 0x8000, false, {"away"}, true},
        {"status model on", 0, 0x200, false, {"link 6 0 195371 3"}, false},
        {"status model off", 0x200, 0, false, {"unlink 64"}, false},
        {"reported bit", 0, 0x80000000, false, {}, true},
    };
    for (const auto& c : cases) {
        CCharView* view = AddChar(5);
        // Written straight into the field so that the starting bits cause no calls of their own;
        // only the difference between from and to may act.
        view->m_dataVisible.m_status = c.from;
        if (c.specialStarted)
            view->m_charFlags |= AV_CHAR_SPECIAL_STARTED;
        // The notice list outlives a row, so it is emptied here and the count below belongs to
        // this row alone.
        svckit::NoticeRecorder::notices.clear();
        AvCharApplyStatus(view, c.to);
        EXPECT_EQ(Take(), c.calls) << c.name;
        EXPECT_EQ(view->m_dataVisible.m_status, c.to) << c.name;
        const auto notices = Notices(UI_MSG_AGENT_STATE_FLAGS);
        ASSERT_EQ(notices.size(), c.notice ? 1u : 0u) << c.name;
        if (c.notice) {
            const uint32_t mask = AV_CHAR_STATUS_UI_MASK;
            // Both status words are cut down to the reported bits. Going from 0 to 0x80000000,
            // with that bit in the mask, gives 5, 0x80000000, 0x80000000.
            EXPECT_EQ(notices[0].words,
                      (std::vector<uintptr_t>{5, c.to & mask, (c.from ^ c.to) & mask}))
                << c.name;
        }
        // The view must go before the next row adds agent 5 again; the calls its removal makes are
        // then thrown away.
        ManagerRemoveAgent(view);
        Take();
    }
}

TEST_F(AvCharDeathTest, DeathShowsInTwoStages) {
    CCharView* view = AddChar(5);
    view->m_mainItem = 11;
    view->m_offItem = 12;
    view->m_state |= AV_CHAR_STATE_WAITING;
    view->m_charFlags |= AV_CHAR_HIT_FLASH;
    // The first pair, 0.5 and -1, must come out as 0 and 0, while 0.4 must survive the death.
    view->m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH] = {0.5f, -1, 0.4f, 0.3f, 100};
    // Queued before the death so that the queue step has unfinished work to deal with.
    AvCharQueueAction(view, AV_CHAR_ACTION_SKILL_ATTACK, 0, 0);

    // Only the first stage runs here. The unlink mask ~2u has every bit but bit 1, so links of
    // kind 1 stay.
    AvCharApplyStatus(view, CHAR_STATUS_DEAD);
    EXPECT_EQ(Take(),
              (Calls{"select remove 5", "unlink " + N(~2u), "hold 0 12", "hold 0 0", "carried"}));
    const CharBar& health = view->m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH];
    EXPECT_EQ(health.value2, 0);
    EXPECT_EQ(health.rate2, 0);
    EXPECT_EQ(health.value1, 0.4f) << "the server's value stays";
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_HIT_FLASH);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_DYING);
    EXPECT_FALSE(view->IsDead()) << "the fall waits for the queue";
    EXPECT_FALSE(view->m_state & AV_CHAR_STATE_WAITING) << "the congestion wait is over";

    // The queue step falls at once, finishing what was pending first.
    AvCharQueueStep(view);
    // The start call belongs to the attack queued before the death: it is carried out, not
    // dropped, and it comes before the fall, animation 62.
    EXPECT_EQ(Take(), (Calls{"leave alert", "start " + N(AV_CHAR_ACTION_SKILL_ATTACK), "play 62",
                             "select refresh 5"}));
    EXPECT_TRUE(view->IsDead());
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_DYING);
    EXPECT_TRUE(view->Flags() & AV_VIEW_ALIGN_GROUND);
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
    AvCharQueueStep(view);
    EXPECT_TRUE(Take().empty()) << "the death step runs once";
}

// Every row runs for an NPC and for a player. The main hand is emptied before the off hand, and an
// already empty hand makes no call. While something is carried, each emptied hand is followed by
// another "carried"; with the weapon put away it is followed by "away". A player's death leaves
// just the unlink and the closing "carried".
TEST_F(AvCharDeathTest, AFallingNpcLetsGoOfItsHands) {
    const struct {
        const char* name;
        uint32_t status;
        uint16_t main, off;
        Calls hands;
    } cases[] = {
        {"both hands", 0, 11, 12, {"hold 0 12", "hold 0 0"}},
        {"weapon put away", AV_CHAR_STATUS_WEAPON_AWAY, 11, 0, {"hold 0 0", "away"}},
        {"carrying", 0x00050000, 11, 12, {"hold 0 12", "carried", "hold 0 0", "carried"}},
        {"off hand only", 0, 0, 12, {"hold 0 0"}},
        {"empty hands", 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        for (const uint32_t player : {0u, 4u}) {
            CCharView* view = AddChar(5, 1, player);
            view->m_dataVisible.m_status = c.status;
            view->m_mainItem = c.main;
            view->m_offItem = c.off;
            // The old bits are kept in the new word, so the dead bit is the only change.
            AvCharApplyStatus(view, c.status | CHAR_STATUS_DEAD);
            Calls expected = {"unlink " + N(~2u)};
            if (!player)
                expected.insert(expected.end(), c.hands.begin(), c.hands.end());
            expected.push_back("carried");
            EXPECT_EQ(Take(), expected) << c.name << (player ? ", a player keeps them" : "");
            ManagerRemoveAgent(view);
            Take();
        }
    }
}

// The dead bit is cleared while the view is still dying, so animation 34 plays without 62 ever
// having played. The dying mark has to go as well, or the later queue step would still carry out
// the death.
TEST_F(AvCharDeathTest, ResurrectionBeforeTheStepSkipsTheFall) {
    CCharView* view = AddChar(5, 1, 7);
    // Being controlled is what brings the death notice; the next test gets up without it and
    // expects none.
    view->SetControlled(true);
    AvCharApplyStatus(view, CHAR_STATUS_DEAD);
    EXPECT_EQ(Take(), (Calls{"unlink " + N(~2u), "carried"})) << "own side, no hands to empty";
    AvCharApplyStatus(view, 0);
    EXPECT_EQ(Take(), (Calls{"play 34", "select refresh 5", "carried"}));
    EXPECT_FALSE(view->m_charFlags & (AV_CHAR_DYING | AV_CHAR_DEAD));
    EXPECT_FALSE(view->Flags() & AV_VIEW_ALIGN_GROUND);
    EXPECT_EQ(Notices(UI_MSG_AGENT_PLAYER_DEATH).size(), 1u);
    AvCharQueueStep(view);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(view->IsDead());
}

// Here the queue step has run and the character is fully dead, yet getting up makes the same three
// calls as after a skipped fall.
TEST_F(AvCharDeathTest, AnotherCharacterGetsUpWithoutTheCameraNotice) {
    CCharView* view = AddChar(5, 1, 7);
    AvCharApplyStatus(view, CHAR_STATUS_DEAD);
    AvCharQueueStep(view);
    EXPECT_TRUE(view->IsDead());
    // Health still shown at resurrection is only logged.
    view->m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH] = {0, 0, 0.5f, 0.5f, 100};
    Take();
    AvCharApplyStatus(view, 0);
    EXPECT_EQ(Take(), (Calls{"play 34", "select refresh 5", "carried"}));
    EXPECT_FALSE(view->IsDead());
    EXPECT_EQ(Notices(UI_MSG_AGENT_PLAYER_DEATH).size(), 0u);
}

// Pairs start as {50, 5}, {51, 6} and {52, 5}. The death of 5 shows item 50 and removes both of
// its pairs, leaving a count of 1. No queue step is needed: the dead bit alone releases the loot.
TEST_F(AvCharDeathTest, LootWaitsForItsSourcesDeath) {
    CCharView* monster = AddChar(5);
    CCharView* other = AddChar(6);
    Add(50, AV_VIEW_TYPE_ITEM);
    Add(51, AV_VIEW_TYPE_ITEM);
    AvCharPairItem(50, 5);
    AvCharPairItem(51, 6);
    AvCharPairItem(52, 5); // its view is gone already: the pair just goes
    Take();
    AvCharApplyStatus(monster, CHAR_STATUS_DEAD);
    Calls calls = Take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "appear 50"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "appear 51"), calls.end());
    EXPECT_EQ(AvCharPairCount(), 1u);

    // A source that goes while dead lets its loot show; a living one does not.
    AvCharPairItem(50, 6);
    // The flag is set by hand to reach the fully dead state without a status change, which would
    // already have released the pairs.
    other->m_charFlags |= AV_CHAR_DEAD;
    ManagerRemoveAgent(other);
    calls = Take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "appear 51"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "appear 50"), calls.end());
    EXPECT_EQ(AvCharPairCount(), 0u);
    // The monster has its dead bit but never took its queue step, so removing it must leave this
    // new pair in place.
    AvCharPairItem(50, 5);
    ManagerRemoveAgent(monster);
    EXPECT_EQ(AvCharPairCount(), 1u) << "dying is not yet dead";
}

// The server may name an item's source again: the item keeps one pair, with the latest source,
// and appears once when that source falls.
TEST_F(AvCharDeathTest, ARepeatedPairingKeepsOnePairPerItem) {
    CCharView* monster = AddChar(5);
    AddChar(6);
    Add(50, AV_VIEW_TYPE_ITEM);
    // Three pairings with 6 and then one with 5 must end as the single pair {50, 5}; a leftover
    // {50, 6} would make the count 2.
    for (int i = 0; i < 3; ++i)
        AvCharPairItem(50, 6);
    AvCharPairItem(50, 5);
    EXPECT_EQ(AvCharPairCount(), 1u);
    Take();
    AvCharApplyStatus(monster, CHAR_STATUS_DEAD);
    const Calls calls = Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "appear 50"), 1);
    EXPECT_EQ(AvCharPairCount(), 0u);
}

// The status is put in the agent's data record before the view exists, so the link call shows that
// the constructor picks the record up. The view is made with new, not AddChar, and the test
// deletes it itself.
TEST_F(AvCharDeathTest, StatusModelAtCreation) {
    AvCharDataGet(9)->m_status = AV_CHAR_STATUS_STATUS_MODEL;
    auto* view = new CCharView(9, AV_VIEW_TYPE_CHAR, 0x20000001, 3, 0);
    EXPECT_EQ(Take(), (Calls{"link 6 0 195371 3"}));
    delete view;
}

} // namespace avchardeathtest
