/*
 * Drives a location tag through its frame messages and checks the result by counting the image
 * controls under it. The answers the tag asks for about a mission come from one shared record,
 * s_loc, through a stub table that SetUp installs and TearDown takes out again. A test sets s_loc,
 * opens the tag, changes s_loc and then sends a message, since a change alone redraws nothing.
 * Image counts thus show both which images were chosen and which messages cause a rebuild.
 */
#include "ui/game/map/gmmapctllocationtag.h"

#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "const/const.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/map/gmmaphelpers.h"

#include <gtest/gtest.h>

namespace {
namespace gmmapctllocationframetest {

// The defaults describe a mission of kind 5 in world 0 without records, which yields two images:
// the mission and its pulse.
struct Location {
    ConstMissionClientData record{};
    bool known = true;
    uint32_t kind = 5;
    uint32_t records = 0;
    bool party = false;
    bool unlocked = false;
    uint32_t faction = GM_MAP_FACTION_NONE;
    uint32_t flags = GM_MAP_LOCATION_ICON | GM_MAP_LOCATION_NAME | GM_MAP_LOCATION_TRAVEL;
};
Location s_loc;

// The lambdas capture nothing and read s_loc when called, so a test can alter the answers after
// the tag has been opened.
const GmMapLocationProcs s_procs = {
    .mission = [](uint32_t) -> const ConstMissionClientData* {
        return s_loc.known ? &s_loc.record : nullptr;
    },
    .kind = [](uint32_t) { return s_loc.kind; },
    .partyMode = [] { return s_loc.party; },
    .records = [](uint32_t, bool) { return s_loc.records; },
    .locationBit = [](uint32_t) { return false; },
    .unlocked = [](uint32_t id) { return s_loc.unlocked && id == s_loc.record.challenge; },
    .faction = [](uint32_t) { return s_loc.faction; },
    .locationFlags = [](uint32_t) { return s_loc.flags; },
    .questMission = [] { return MISSIONS; },
    .currentMission = [] { return 0u; },
};

class GmMapLocationFrameTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_loc = Location{};
        s_loc.record.name = 5;
        GmMapLocationInstall(&s_procs);
    }
    // The tag goes first, while the stub table is still installed, so frames being destroyed do
    // not reach the default services.
    void TearDown() override {
        if (m_tag)
            FrameDestroy(m_tag);
        GmMapLocationInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // The tag takes the address of the mission id and reads it during creation, so a local is
    // enough here.
    void Open(uint32_t mission = 12) {
        m_tag = Ctl(GmMapLocationTagProc, 0, 100, 100, 80, 60, &mission, 9);
    }
    uint32_t Image() const { return FrameGetChild(m_tag, GM_MAP_TAG_CHILD_IMAGE); }
    // Counts child codes upwards from CHILD_IMAGE_FIRST and stops at the first gap; the image
    // frame keeps its codes contiguous.
    uint32_t Images() const {
        uint32_t n = 0;
        while (FrameGetChild(Image(), CHILD_IMAGE_FIRST + n))
            ++n;
        return n;
    }
    bool Hit() {
        // Starts as a hit, because the image frame writes the result only to refuse one.
        int result = 1;
        FrameMsgHitTest hit{Coord2f{1, 1}, Coord2f{2, 2}, &result};
        Deliver(Image(), FRAME_MSG_HIT_TEST_CLIENT, &hit, nullptr);
        return result != 0;
    }
    void SetState(uintptr_t state) {
        FrameSendMsg(m_tag, GM_MAP_TAG_MSG_SET_STATE, reinterpret_cast<void*>(state), nullptr);
    }
    uint32_t m_tag = 0;
};

} // namespace gmmapctllocationframetest
} // namespace

using namespace gmmapctllocationframetest;

TEST_F(GmMapLocationFrameTest, TagShowsItsImagesAndRaisesClicks) {
    Open();
    ASSERT_NE(Image(), 0u);
    EXPECT_NE(FrameGetChild(m_tag, GM_MAP_TAG_CHILD_LABEL), 0u);
    EXPECT_EQ(Images(), 2u); // the mission and its pulse
    uint32_t mission = 0;
    FrameSendMsg(m_tag, GM_MAP_TAG_MSG_GET_MISSION, &mission, nullptr);
    EXPECT_EQ(mission, 12u);
    // A click and a double click on the image reach the tag's parent as 6 and 7.
    for (uint32_t dbl : {0u, 1u}) {
        FrameMsgMouse m{0, dbl, 0, 0, 1, 1, 0};
        Deliver(Image(), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    }
    // The right button must add no note to the two expected below.
    FrameMsgMouse right{FRAME_MOUSE_BUTTON_RIGHT, 0, 0, 0, 1, 4, 0};
    Deliver(Image(), FRAME_MSG_MOUSE_DOWN, &right, nullptr);
    const std::vector<ctltest::CtlNote> want = {{9, 6, 0, 0}, {9, 7, 0, 0}};
    EXPECT_EQ(ctltest::s_ctlNotes, want);
    // Recorded: the pulse goes and its control with it.
    s_loc.records = 2;
    FrameBroadcastMsg(0x10000118, nullptr, nullptr);
    EXPECT_EQ(Images(), 2u); // the record under the mission
    s_loc.records = 0;
    s_loc.kind = 4;
    FrameBroadcastMsg(0x10000118, nullptr, nullptr);
    EXPECT_EQ(Images(), 1u);
}

TEST_F(GmMapLocationFrameTest, OverviewStateHidesTheLabelAndLimitsClicks) {
    Open();
    EXPECT_TRUE(Hit());
    SetState(1);
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(m_tag, GM_MAP_TAG_CHILD_LABEL)));
    // Kind 5 in state 1 picks image 12 % 5 = 2 from both small lists.
    EXPECT_EQ(Images(), 2u); // the small dot and its pulse
    EXPECT_FALSE(Hit());     // only always-known locations stay clickable
    // No message is needed here: the hit test reads the mission's flags afresh each time.
    s_loc.record.missionFlags = 0x10000;
    EXPECT_TRUE(Hit());
    SetState(7); // not a state: nothing changes
    EXPECT_TRUE(Hit());
    SetState(0);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(m_tag, GM_MAP_TAG_CHILD_LABEL)));
    // A party-only location is never hit.
    s_loc.kind = 2;
    EXPECT_FALSE(Hit());
}

TEST_F(GmMapLocationFrameTest, ImageFrameFollowsThePartyMode) {
    // Without the icon flag, the image frame depends on three things together: kind 2, mission
    // flag 0x10000000 and the party mode.
    s_loc.kind = 2;
    s_loc.flags = GM_MAP_LOCATION_NAME;
    s_loc.record.missionFlags = 0x10000000;
    Open();
    EXPECT_EQ(Image(), 0u);
    s_loc.party = true;
    // The tag itself answers this message by creating the image frame, and below by destroying it.
    FrameBroadcastMsg(0x10000118, nullptr, nullptr);
    ASSERT_NE(Image(), 0u);
    EXPECT_EQ(Images(), 1u);
    s_loc.party = false;
    FrameBroadcastMsg(0x10000118, nullptr, nullptr);
    EXPECT_EQ(Image(), 0u);
}

TEST_F(GmMapLocationFrameTest, UnknownMissionShowsThePlaceholder) {
    s_loc.known = false;
    // The image frame still exists because the location flags come from the stub, not from the
    // missing record.
    Open(MISSIONS + 5);
    ASSERT_NE(Image(), 0u);
    EXPECT_EQ(Images(), 1u);
    uint32_t mission = 0;
    FrameSendMsg(m_tag, GM_MAP_TAG_MSG_GET_MISSION, &mission, nullptr);
    EXPECT_EQ(mission, MISSIONS + 5);
}

TEST_F(GmMapLocationFrameTest, FrontierLocationStacksTheHoldersFill) {
    s_loc.record.world = 2;
    s_loc.kind = 10;
    s_loc.faction = GM_MAP_FACTION_B;
    Open();
    EXPECT_EQ(Images(), 3u); // the location, the tinted fill and the emblem
    // The guild list changed hands: the images are made again from scratch.
    s_loc.faction = GM_MAP_FACTION_NONE;
    // A nonzero threshold is what makes the image frame react to the guild list message; with no
    // faction the fill and emblem drop out, leaving one image.
    s_loc.record.factionThreshold = 1;
    FrameBroadcastMsg(0x100000cb, nullptr, nullptr);
    EXPECT_EQ(Images(), 1u);
}

TEST_F(GmMapLocationFrameTest, RemovedChallengeRebuildsOnlyItsOwnLocation) {
    s_loc.record.challenge = 40;
    s_loc.unlocked = true;
    Open();
    ASSERT_EQ(Images(), 2u); // the mission and its pulse
    // The records change quietly; only a notice about this location's challenge redraws it.
    s_loc.kind = 4;
    UiMsgChallengeRemoved removed = {.id = 41};
    FrameBroadcastMsg(UI_MSG_CHAR_CHALLENGE_REMOVED, &removed, nullptr);
    EXPECT_EQ(Images(), 2u);
    // A notice without data must be ignored rather than read.
    FrameBroadcastMsg(UI_MSG_CHAR_CHALLENGE_REMOVED, nullptr, nullptr);
    EXPECT_EQ(Images(), 2u);
    removed.id = 40;
    s_loc.unlocked = false; // redrawn only while the challenge is still held
    FrameBroadcastMsg(UI_MSG_CHAR_CHALLENGE_REMOVED, &removed, nullptr);
    EXPECT_EQ(Images(), 2u);
    s_loc.unlocked = true;
    FrameBroadcastMsg(UI_MSG_CHAR_CHALLENGE_REMOVED, &removed, nullptr);
    EXPECT_EQ(Images(), 1u);
}
