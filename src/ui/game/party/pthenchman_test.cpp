/*
 * Puts a henchman entry under a spying roster frame and watches both directions: selections the
 * entry reports upwards and selected flags it hands down to its plate. Entry() builds the entry,
 * runs the layout and then attaches the plate spy, so only messages sent by the test itself are
 * recorded. Both records are shared by the file and emptied in SetUp.
 */
#include "ui/game/party/pthenchman.h"

#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/party/pt_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace pthenchmantest {

// What the roster would be told by its entry.
std::vector<PtSelection> s_reported;
// Copies the selection at once, because the pointer leads to a local variable of the sender that
// is gone after the call.
int RosterSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == ROSTER_ENTRY_NOTIFY_SELECT && n.param1)
            s_reported.push_back(*static_cast<const PtSelection*>(n.param1));
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The selected flags the plate was given.
std::vector<uint32_t> s_plateSelected;
// Only listens: the message goes on to the real plate procedure.
int PlateSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == AGENT_STATUS_MSG_SET_SELECTED)
        s_plateSelected.push_back(uint32_t(reinterpret_cast<uintptr_t>(p1)));
    return FrameCallBaseProc(hdr, p1, p2);
}

class PtHenchmanTest : public pttest::PartyTest {
  protected:
    void SetUp() override {
        PartyTest::SetUp();
        s_reported.clear();
        s_plateSelected.clear();
        // The roster is a real parent frame, so the entry's notification to its parent arrives at
        // the spy by the normal route.
        m_roster = FrameCreate(m_parent, 0, 7, RosterSpyProc, nullptr, nullptr);
        FrameSetRect(m_roster, Coord2f{0, 0}, Coord2f{300, 300});
    }
    uint32_t Entry(uint32_t styles, const uint32_t* henchman) {
        // The words need to live only through FrameCreate: the entry takes the agent id while it
        // is created and keeps no pointer to them.
        uintptr_t words[] = {0, reinterpret_cast<uintptr_t>(henchman)};
        const uint32_t entry = FrameCreate(m_roster, styles, 1, PtHenchmanEntryProc, words, nullptr);
        FrameSetRect(entry, Coord2f{0, 0}, Coord2f{200, 30});
        // Runs the layout now, so that rectangles read by a test belong to the size just set.
        FrameLayoutRun();
        if (const uint32_t plate = Plate(entry))
            FrameAddClass(plate, PlateSpyProc, 0);
        return entry;
    }
    static uint32_t Plate(uint32_t entry) {
        return FrameGetChild(entry, HENCHMAN_ENTRY_CHILD_PLATE);
    }
    uint32_t m_roster = 0;
};

TEST_F(PtHenchmanTest, PlateShowsTheAgentWithTheRosterStylesAndFillsTheEntry) {
    const uint32_t agent = 42;
    const uint32_t entry = Entry(ROSTER_STYLE_FLAT | ROSTER_STYLE_NO_DOT, &agent);
    const uint32_t plate = Plate(entry);
    ASSERT_NE(plate, 0u);
    EXPECT_TRUE(FrameHasClass(plate, GmAgentStatusProc));
    const uint32_t want = PtPlateStyles(ROSTER_STYLE_FLAT | ROSTER_STYLE_NO_DOT) | 0x300;
    // Compares only the wanted bits; further styles on the plate do not fail the test.
    EXPECT_EQ(FrameTestStyles(plate, want), want);
    const Rect2f outer = FrameGetOuterRect(entry);
    const Rect2f filled = FrameGetOuterRect(plate);
    EXPECT_EQ(filled.x0, outer.x0);
    EXPECT_EQ(filled.y0, outer.y0);
    EXPECT_EQ(filled.x1, outer.x1);
    EXPECT_EQ(filled.y1, outer.y1);
}

TEST_F(PtHenchmanTest, SelectionOfThisHenchmanOnlyReachesThePlate) {
    const uint32_t agent = 42;
    const uint32_t entry = Entry(0, &agent);
    struct Case {
        PtSelection selection;
        std::vector<uint32_t> plate;
    };
    // Each row gives type, hasSelection and id, then the flags the plate must receive. An empty
    // list means no message at all, which differs from being told 0: another henchman's selection
    // leaves this plate untouched.
    const Case cases[] = {
        {{MEMBER_TYPE_HENCHMAN, 1, 42}, {1}},
        {{MEMBER_TYPE_HENCHMAN, 0, 42}, {0}},
        {{MEMBER_TYPE_HENCHMAN, 1, 43}, {}},
        {{MEMBER_TYPE_PLAYER, 1, 42}, {}},
        {{MEMBER_TYPE_HERO, 1, 42}, {}},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so a row sees only its own message.
        s_plateSelected.clear();
        PtSelection s = c.selection;
        FrameSendMsg(entry, ROSTER_ENTRY_MSG_SELECT, &s, nullptr);
        EXPECT_EQ(s_plateSelected, c.plate) << c.selection.memberType << " " << c.selection.id;
    }
}

TEST_F(PtHenchmanTest, ClickOnThePlateSelectsTheHenchmanWithTheClickValue) {
    const uint32_t agent = 42;
    const uint32_t entry = Entry(0, &agent);
    // Two different click values show that the value itself travels in hasSelection: a conversion
    // to a flag would turn the 2 into 1.
    for (uintptr_t click : {uintptr_t(1), uintptr_t(2)})
        FrameNotifyParent(Plate(entry), 6, reinterpret_cast<void*>(click), nullptr);
    ASSERT_EQ(s_reported.size(), 2u);
    EXPECT_EQ(s_reported[0].memberType, MEMBER_TYPE_HENCHMAN);
    EXPECT_EQ(s_reported[0].hasSelection, 1u);
    EXPECT_EQ(s_reported[0].id, 42u);
    EXPECT_EQ(s_reported[1].hasSelection, 2u);
}

// Disabling must reach the plate and also take both bits of 17 from the entry's own mouse flags;
// enabling has to bring back both, hence the comparison with 17 and not just with nonzero.
TEST_F(PtHenchmanTest, PlateFollowsTheEntryEnabledState) {
    const uint32_t agent = 42;
    const uint32_t entry = Entry(0, &agent);
    FrameEnable(entry, false);
    EXPECT_FALSE(FrameIsEnabled(Plate(entry)));
    EXPECT_EQ(FrameGetMouseFlags(entry) & 17u, 0u);
    FrameEnable(entry, true);
    EXPECT_TRUE(FrameIsEnabled(Plate(entry)));
    EXPECT_EQ(FrameGetMouseFlags(entry) & 17u, 17u);
}

TEST_F(PtHenchmanTest, MissingRecordMakesAnEntryOfNoAgent) {
    // With a null record the entry is still created and its agent stays 0, so the selection of 42
    // below matches nothing and the plate hears nothing.
    const uint32_t entry = Entry(0, nullptr);
    ASSERT_NE(entry, 0u);
    // No agent: a selection of agent 0 is the only one it follows, and nothing breaks.
    PtSelection s = {MEMBER_TYPE_HENCHMAN, 1, 42};
    FrameSendMsg(entry, ROSTER_ENTRY_MSG_SELECT, &s, nullptr);
    EXPECT_TRUE(s_plateSelected.empty());
    FrameDestroy(entry);
}

TEST_F(PtHenchmanTest, IsTheRosterDefaultForHenchmen) {
    // Drops the fakes installed by SetUp, so that the table read next is the built-in one.
    PtPartsInstall(nullptr);
    EXPECT_EQ(PtParts().henchmanEntry, &PtHenchmanEntryProc);
}

} // namespace pthenchmantest
} // namespace
