/*
 * Checks the hero entry from both sides: what it does with its plate and button, and what it
 * broadcasts or reports to the roster. The shared entry fixture supplies the spying roster, the
 * plate spy and the list of heard broadcasts; this file adds a spy for the button's caption. Fake
 * state such as the map kind and the open commander windows must be set before Entry(), because
 * the entry reads it while it is created. The last test checks the button's colour and image
 * functions without a frame.
 */
#include "ui/game/party/pthero.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/game/agents/gmagentcommander.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/party/pt_entry_test_util.h"
#include "ui/game/party/ptagentcommanderbtn.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace ptherotest {

std::u16string s_caption;
int CaptionSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == CTLBTN_MSG_SET_CODED_TEXT && p1)
        s_caption = static_cast<const char16_t*>(p1);
    return FrameCallBaseProc(hdr, p1, p2);
}

class PtHeroTest : public ptentrytest::EntryTest {
  protected:
    void SetUp() override {
        EntryTest::SetUp();
        s_caption.clear();
        // The query by agent and the two commander requests by hero id, which the tests read back
        // with Heard().
        Listen({0x10000182, 0x10000197, 0x10000198});
    }
    uint32_t Entry(PartyHenchman* record) {
        // The pair the roster would pass, party index and record pointer; it is read during
        // FrameCreate only.
        uintptr_t words[] = {0, reinterpret_cast<uintptr_t>(record)};
        const uint32_t entry = FrameCreate(m_roster, 0, 50, PtHeroEntryProc, words, nullptr);
        FrameSetRect(entry, Coord2f{0, 0}, Coord2f{200, 30});
        FrameLayoutRun();
        if (const uint32_t plate = FrameGetChild(entry, HERO_ENTRY_CHILD_PLATE))
            FrameAddClass(plate, ptentrytest::PlateSpyProc, 0);
        // Only the own player's heroes have a button. The spy comes after creation, so it sees
        // captions set from then on.
        if (const uint32_t button = Button(entry))
            FrameAddClass(button, CaptionSpyProc, 0);
        return entry;
    }
    static uint32_t Button(uint32_t entry) {
        return FrameGetChild(entry, HERO_ENTRY_CHILD_COMMANDER);
    }
};

TEST_F(PtHeroTest, OwnHeroCommanderButtonFollowsAndDrivesTheCommanderWindow) {
    // The record begins with agent, owner and hero id. Agent 300 and hero 12 differ on purpose, so
    // that a mix-up between the two ids would show.
    PartyHenchman hero = {300, pttest::s_party.ownPlayer, 12, {}, 0};
    // Must precede Entry(), since the entry asks for the window's state while it is being created.
    ptentrytest::s_openCommanders = {300};
    const uint32_t entry = Entry(&hero);
    const uint32_t button = Button(entry);
    ASSERT_NE(button, 0u);
    EXPECT_EQ(Heard(0x10000182), std::vector<uint32_t>{300});
    EXPECT_TRUE(PtCommanderButtonIsChecked(button)) << "the window answered that it is open";

    // Slot 2 counts from 0, so the caption must show 3.
    FrameSendMsg(entry, HERO_ENTRY_MSG_SET_SLOT, reinterpret_cast<void*>(uintptr_t(2)), nullptr);
    EXPECT_EQ(s_caption, std::u16string(TextEncode(4, TEXT_PARAM_NUM1, 3, 0)));

    // The window's own notices: only those for this hero's agent count.
    UiMsgAgentCommanderShown other = {.agent = 301};
    UiMsgAgentCommanderShown mine = {.agent = 300};
    FrameSendMsg(entry, 0x10000181, &other, nullptr);
    EXPECT_TRUE(PtCommanderButtonIsChecked(button));
    FrameSendMsg(entry, 0x10000181, &mine, nullptr);
    EXPECT_FALSE(PtCommanderButtonIsChecked(button));
    FrameSendMsg(entry, 0x10000183, &mine, nullptr);
    EXPECT_TRUE(PtCommanderButtonIsChecked(button));

    // Clicking the button asks the game screen by hero id.
    FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Heard(0x10000197), std::vector<uint32_t>{12});
    EXPECT_EQ(Heard(0x10000198), std::vector<uint32_t>{12});
}

TEST_F(PtHeroTest, HeroWithoutHeroIdAsksForNoCommanderWindow) {
    // Covers both ends of the range check: 0 means no hero, and the other two lie at or beyond
    // HEROES.
    for (uint32_t id : {0u, 38u, 0xFFFFFFFFu}) {
        // Earlier rows leave their broadcasts in this shared list, so it is emptied before each
        // id.
        ptentrytest::s_heard.clear();
        PartyHenchman hero = {300, pttest::s_party.ownPlayer, id, {}, 0};
        const uint32_t entry = Entry(&hero);
        FrameSendMsg(Button(entry), CTLBTN_MSG_CLICK, nullptr, nullptr);
        EXPECT_TRUE(Heard(0x10000198).empty()) << id;
        FrameDestroy(entry);
    }
}

TEST_F(PtHeroTest, AnotherPlayersHeroHasNoButtonAndKeepsTheMargin) {
    PartyHenchman hero = {300, 77, 12, {}, 0};
    const uint32_t entry = Entry(&hero);
    EXPECT_EQ(Button(entry), 0u);
    const Rect2f outer = FrameGetOuterRect(entry);
    const Rect2f plate = FrameGetOuterRect(FrameGetChild(entry, HERO_ENTRY_CHILD_PLATE));
    // Without a button the plate still starts at 20 + 2 = 22, so that the heroes of all players
    // line up with the margin; its right edge meets the entry's.
    EXPECT_FLOAT_EQ(plate.x0 - outer.x0, 22.0f);
    EXPECT_FLOAT_EQ(plate.x1, outer.x1);
}

TEST_F(PtHeroTest, PlateTracksTheViewOnlyOutsideAnOutpost) {
    PartyHenchman hero = {300, 77, 12, {}, 0};
    // The map kind is read only when the plate is created, so each map needs an entry of its own.
    for (uint32_t map : {uint32_t(PT_MAP_GAME), uint32_t(PT_MAP_OUTPOST)}) {
        pttest::s_party.mapKind = map;
        const uint32_t entry = Entry(&hero);
        const uint32_t plate = FrameGetChild(entry, HERO_ENTRY_CHILD_PLATE);
        EXPECT_EQ(FrameTestStyles(plate, AGENT_STATUS_STYLE_TRACK_VIEW) != 0, map == PT_MAP_GAME);
        FrameDestroy(entry);
    }
}

TEST_F(PtHeroTest, SelectionByKeyReachesThePlateAndAClickReportsTheKey) {
    PartyHenchman hero = {300, 77, 12, {}, 0};
    const uint32_t entry = Entry(&hero);
    // Owner in the upper 16 bits, agent in the lower: 77 * 65536 + 300 = 5046572.
    const uint32_t key = (77u << 16) | 300u;
    struct Case {
        PtSelection selection;
        std::vector<uint32_t> plate;
    };
    // The rows change one thing at a time: the flag, the owner, the agent. The last one names
    // agent 300 as a henchman, which must not reach a hero's plate.
    const Case cases[] = {
        {{MEMBER_TYPE_HERO, 1, key}, {1}},
        {{MEMBER_TYPE_HERO, 0, key}, {0}},
        {{MEMBER_TYPE_HERO, 1, (78u << 16) | 300u}, {}},
        {{MEMBER_TYPE_HERO, 1, (77u << 16) | 301u}, {}},
        {{MEMBER_TYPE_HENCHMAN, 1, 300}, {}},
    };
    for (const Case& c : cases) {
        ptentrytest::s_plateMsgs.clear();
        PtSelection s = c.selection;
        FrameSendMsg(entry, ROSTER_ENTRY_MSG_SELECT, &s, nullptr);
        EXPECT_EQ(PlateSaid(AGENT_STATUS_MSG_SET_SELECTED), c.plate) << c.selection.id;
    }
    // The click value 2 has to arrive unchanged in hasSelection, together with the same key the
    // selections used.
    FrameNotifyParent(FrameGetChild(entry, HERO_ENTRY_CHILD_PLATE), 6,
                      reinterpret_cast<void*>(uintptr_t(2)), nullptr);
    ASSERT_EQ(ptentrytest::s_reported.size(), 1u);
    EXPECT_EQ(ptentrytest::s_reported[0].memberType, MEMBER_TYPE_HERO);
    EXPECT_EQ(ptentrytest::s_reported[0].hasSelection, 2u);
    EXPECT_EQ(ptentrytest::s_reported[0].id, key);
}

TEST_F(PtHeroTest, MissingRecordOrOversizedIdsSelectNothing) {
    const uint32_t none = Entry(nullptr);
    ASSERT_NE(none, 0u);
    // 0x10000 is one more than the 65535 that fits the agent's half of the key, so the click must
    // be dropped rather than reported with a cut id.
    PartyHenchman big = {0x10000, 77, 12, {}, 0};
    const uint32_t entry = Entry(&big);
    FrameNotifyParent(FrameGetChild(entry, HERO_ENTRY_CHILD_PLATE), 6,
                      reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_TRUE(ptentrytest::s_reported.empty()) << "a key cannot hold the agent";
}

// The first argument takes precedence: when it is false the caption is grey even though the second
// is true. The second only chooses yellow over white.
TEST(PtCommanderButton, CaptionColourAndImage) {
    EXPECT_EQ(PtCommanderCaptionColor(false, true), 0xFFA0A0A0u);
    EXPECT_EQ(PtCommanderCaptionColor(true, true), 0xFFFFFF00u);
    EXPECT_EQ(PtCommanderCaptionColor(true, false), 0xFFFFFFFFu);
    EXPECT_EQ(PtCommanderImage(true), 1u);
    EXPECT_EQ(PtCommanderImage(false), 0u);
}

} // namespace ptherotest
} // namespace
