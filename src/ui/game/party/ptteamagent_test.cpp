/*
 * Creates the real entry under a test roster and drives it with messages, while the party and pet
 * data come from the shared fakes. A spy on the roster collects the became-pet notices, and Listen
 * and Heard collect broadcasts. The entry looks up its number only on creation and on pet data
 * messages, so a test must set the fakes before that moment.
 */
#include "ui/game/party/ptteamagent.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "game/char/chcliapi.h"
#include "ui/game/party/pt_entry_test_util.h"
#include "ui/game/party/ptagentcommanderbtn.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace ptteamagenttest {

std::vector<uint32_t> s_becamePet;
// Records the notice and still passes every message on, so the roster behaves as it would without
// the spy.
int RosterSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == ROSTER_ENTRY_NOTIFY_BECAME_PET)
            s_becamePet.push_back(uint32_t(reinterpret_cast<uintptr_t>(n.param1)));
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class PtTeamAgentTest : public ptentrytest::EntryTest {
  protected:
    void SetUp() override {
        // The base sets up first because the roster frame used below belongs to it. The list of
        // notices is a global and would otherwise carry over from the previous test.
        EntryTest::SetUp();
        s_becamePet.clear();
        FrameAddClass(m_roster, RosterSpyProc, 0);
        Listen({0x100001AA, 0x100001AC, 0x100001AD});
    }
    uint32_t Entry(const uint32_t* agent) {
        // The two words are the party index and the pointer to the agent id. The id is read during
        // creation, so a local array is enough, and a null pointer makes the entry without an
        // agent.
        uintptr_t words[] = {0, reinterpret_cast<uintptr_t>(agent)};
        const uint32_t entry = FrameCreate(m_roster, 0, 70, PtTeamAgentEntryProc, words, nullptr);
        FrameSetRect(entry, Coord2f{0, 0}, Coord2f{200, 30});
        FrameLayoutRun();
        return entry;
    }
    static uint32_t Button(uint32_t entry) {
        return FrameGetChild(entry, TEAM_AGENT_CHILD_COMMANDER);
    }
    static uint32_t Number(uint32_t entry, uint32_t agent) {
        // The 0 stays in place if the entry does not answer, so a result of 0 means either no
        // number or a question about another agent.
        uint32_t answer = 0;
        uintptr_t query[] = {agent, reinterpret_cast<uintptr_t>(&answer)};
        FrameSendMsg(entry, 0x100001A4, query, nullptr);
        return answer;
    }
};

TEST_F(PtTeamAgentTest, PetNumberCountsThePetsAfterTheActiveHeroes) {
    ptentrytest::s_members.activeHeroes = 2;
    ptentrytest::s_members.pets = {601, 602, 603};
    pttest::s_party.pets = {601, 602, 603, 604};
    struct Case {
        uint32_t agent, number;
    };
    // 603 is the third pet behind 2 heroes, which gives 5, and 601 the first, which gives 3. 604
    // is a pet to the party but not in the numbered list, 700 is no pet at all and 0 is no agent.
    const Case cases[] = {{603, 5}, {601, 3}, {604, 0}, {700, 0}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PtPetCommanderNumber(c.agent), c.number) << c.agent;
}

TEST_F(PtTeamAgentTest, AllyHasNoButtonUntilItBecomesAPet) {
    const uint32_t agent = 601;
    const uint32_t entry = Entry(&agent);
    ASSERT_NE(Button(entry), 0u);
    EXPECT_FALSE(FrameIsShown(Button(entry)));
    EXPECT_EQ(Number(entry, agent), 0u);
    const Rect2f outer = FrameGetOuterRect(entry);
    // A hidden button takes up no room, so the plate starts at the entry's own left edge.
    EXPECT_FLOAT_EQ(FrameGetOuterRect(FrameGetChild(entry, TEAM_AGENT_CHILD_PLATE)).x0, outer.x0);

    // Pet data for another agent changes nothing; for this one the entry turns into a pet.
    UiMsgPetAdd other = {.agent = 602, .aiMode = 0}, mine = {.agent = 601, .aiMode = 0};
    FrameSendMsg(entry, UI_MSG_CHAR_PET_ADD, &other, nullptr);
    EXPECT_TRUE(s_becamePet.empty());
    // The fakes change before the second message because the entry reads them while handling it.
    // One active hero and the first place give the number 2, and the open commander makes the
    // button come up checked.
    pttest::s_party.pets = {601};
    ptentrytest::s_members.pets = {601};
    ptentrytest::s_members.activeHeroes = 1;
    ptentrytest::s_openCommanders = {601};
    FrameSendMsg(entry, UI_MSG_CHAR_PET_ADD, &mine, nullptr);
    EXPECT_EQ(s_becamePet, std::vector<uint32_t>{601});
    EXPECT_TRUE(FrameIsShown(Button(entry)));
    EXPECT_TRUE(PtCommanderButtonIsChecked(Button(entry)));
    EXPECT_EQ(Number(entry, 601), 2u);
    EXPECT_EQ(Number(entry, 602), 0u) << "another pet's question is not answered here";
    // The refresh only marks the layout as outdated; the plate moves right when the layout runs.
    FrameLayoutRun();
    EXPECT_FLOAT_EQ(FrameGetOuterRect(FrameGetChild(entry, TEAM_AGENT_CHILD_PLATE)).x0,
                    outer.x0 + PT_COMMANDER_BUTTON_SIZE);
}

TEST_F(PtTeamAgentTest, PetButtonFollowsAndDrivesThePetCommander) {
    pttest::s_party.pets = {601};
    ptentrytest::s_members.pets = {601};
    const uint32_t agent = 601;
    const uint32_t entry = Entry(&agent);
    const uint32_t button = Button(entry);
    // The entry asks once during creation whether the pet's window is open.
    EXPECT_EQ(Heard(0x100001AC), std::vector<uint32_t>{601});
    EXPECT_FALSE(PtCommanderButtonIsChecked(button));
    const uintptr_t mine[] = {601}, other[] = {602};
    // The notice about 602 must leave this entry's button alone; only the one about 601 checks it.
    FrameSendMsg(entry, 0x100001AE, const_cast<uintptr_t*>(other), nullptr);
    EXPECT_FALSE(PtCommanderButtonIsChecked(button));
    FrameSendMsg(entry, 0x100001AE, const_cast<uintptr_t*>(mine), nullptr);
    EXPECT_TRUE(PtCommanderButtonIsChecked(button));
    FrameSendMsg(entry, 0x100001AB, const_cast<uintptr_t*>(mine), nullptr);
    EXPECT_FALSE(PtCommanderButtonIsChecked(button));

    // The button is unchecked here, so the first click asks to open and the second to close. Each
    // request is heard exactly once, which also shows that the notices above changed the check
    // mark without sending a request.
    FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Heard(0x100001AD), std::vector<uint32_t>{601});
    EXPECT_EQ(Heard(0x100001AA), std::vector<uint32_t>{601});
}

TEST_F(PtTeamAgentTest, MissingAgentMakesAnInertEntry) {
    const uint32_t entry = Entry(nullptr);
    ASSERT_NE(entry, 0u);
    // Agent 0 equals the agent of the empty entry, so only the explicit test for a missing agent
    // keeps this notice out. The next message covers a null record.
    UiMsgPetAdd none = {.agent = 0, .aiMode = 0};
    FrameSendMsg(entry, UI_MSG_CHAR_PET_ADD, &none, nullptr);
    FrameSendMsg(entry, 0x10000049, nullptr, nullptr);
    EXPECT_TRUE(s_becamePet.empty());
    EXPECT_FALSE(FrameIsShown(Button(entry)));
}

TEST_F(PtTeamAgentTest, IsTheRosterDefaultForTeamAgents) {
    // Null brings back the default parts, so the check sees the real table and not one left by a
    // fixture.
    PtPartsInstall(nullptr);
    EXPECT_EQ(PtParts().teamAgentEntry, &PtTeamAgentEntryProc);
}

} // namespace ptteamagenttest
} // namespace
