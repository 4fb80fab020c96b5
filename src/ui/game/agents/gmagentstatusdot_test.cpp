/*
 * Checks the status dot in a test frame tree, with its agent services replaced by fakes. Two
 * variables supply the flags and combo kind that the dot reads when it is given an agent, while
 * later changes arrive as broadcast messages carrying their own values. One test compares the list
 * of visible icons after each step, and the other compares icon rectangles and the measured size
 * at two heights.
 */
#include "ui/game/agents/gmagentstatusdot.h"

#include "agentview/avchardata.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictl_test_util.h"

#include <vector>

namespace {
namespace gmagentstatusdottest {

// Read when the dot is given an agent. Broadcasts do not look at them.
uint32_t s_flags = 0, s_status = 0;
// Agent 7 is the one character. Any other nonzero id has a valid view of a different type, which
// separates "not a character" from "no agent".
const GmStatusDotProcs s_dotProcs = {
    .viewType =
        [](uint32_t agent) { return agent == 7 ? GM_STATUS_DOT_VIEW_CHARACTER
                                    : agent    ? 5u
                                               : 0u; },
    .agentFlags = [](uint32_t) { return s_flags; },
    .statusKind = [](uint32_t) { return s_status; },
};

class GmStatusDotTest : public uiskintest::UiCtlSkinTest {
  protected:
    // Both values go back to 0, so a test starts with an agent that would show no icon.
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        s_flags = s_status = 0;
        GmStatusDotSetProcs(&s_dotProcs);
    }
    void TearDown() override {
        GmStatusDotSetProcs(nullptr);
        UiCtlSkinTest::TearDown();
    }
    // Returns the visible child ids in rising order, so the expected lists must be written in that
    // order too.
    static std::vector<uint32_t> Shown(uint32_t dot) {
        std::vector<uint32_t> shown;
        for (uint32_t child = 0; child < GM_STATUS_DOT_CHILDREN; ++child)
            if (FrameIsVisible(FrameGetChild(dot, child)))
                shown.push_back(child);
        return shown;
    }
};

} // namespace gmagentstatusdottest
} // namespace

using namespace gmagentstatusdottest;

TEST_F(GmStatusDotTest, IconsFollowTheAgent) {
    // These bits belong to children 2 and 4, and combo state 2 shows child 0, which gives the list
    // {0, 2, 4}.
    s_flags = 0x2 | 0x8000;
    s_status = 2;
    struct Case {
        uint32_t agent;
        std::vector<uint32_t> shown;
    } cases[] = {
        {7, {0, 2, 4}}, // a character: combo and two flags
        {8, {}},        // not a character
        {0, {}},
    };
    const uint32_t dot = Ctl(GmAgentStatusDotProc, 0, 0, 0, 100, 16);
    // One dot goes through the cases in order, so agent 8 also has to hide what agent 7 left
    // visible.
    for (const Case& c : cases) {
        FrameSendMsg(dot, GM_STATUS_DOT_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(c.agent)),
                     nullptr);
        EXPECT_EQ(Shown(dot), c.shown) << c.agent;
    }
    FrameSendMsg(dot, GM_STATUS_DOT_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(7)), nullptr);
    // Agent, new flags, changed bits. Only 0x80 remains set, so child 1 replaces 2 and 4; the
    // combo icon is not affected by a flags message.
    UiMsgAgentStateFlags flags = {7, 0x80, 0x80};
    FrameBroadcastMsg(UI_MSG_AGENT_FLAGS, &flags, nullptr);
    EXPECT_EQ(Shown(dot), (std::vector<uint32_t>{0, 1}));
    // The flags hold 0x800, which would show child 3 if the message were not dropped for its
    // changed mask of 0x1.
    UiMsgAgentStateFlags unrelated = {7, 0x800, 0x1}; // a change outside the shown bits
    FrameBroadcastMsg(UI_MSG_AGENT_FLAGS, &unrelated, nullptr);
    EXPECT_EQ(Shown(dot), (std::vector<uint32_t>{0, 1}));
    // A combo state for another agent hides this dot's combo icon.
    UiMsgAgentStatusKind other = {9, 1};
    FrameBroadcastMsg(UI_MSG_AGENT_COMBO, &other, nullptr);
    EXPECT_EQ(Shown(dot), (std::vector<uint32_t>{1}));
    UiMsgAgentStatusKind bad = {7, 4}; // past the last state: nothing, no failure
    FrameBroadcastMsg(UI_MSG_AGENT_COMBO, &bad, nullptr);
    EXPECT_EQ(Shown(dot), (std::vector<uint32_t>{1}));
}

// At height 10 the icons shrink to 10 and fill the frame; at height 40 they stay at 16 and are
// centred, with (40 - 16) / 2 = 12 above and below.
TEST_F(GmStatusDotTest, IconsShrinkToLowFramesAndStandCentred) {
    // Bit 0x2 shows child 2 while child 1 stays hidden, so the flag icon must stand directly
    // beside the combo icon without a gap.
    s_flags = 0x2;
    s_status = 1;
    struct Case {
        float height;
        Rect2f combo, flag; // from the right edge leftwards
        Coord2f measured;
    } cases[] = {
        {10, {90, 0, 100, 10}, {80, 0, 90, 10}, {20, 10}},
        {40, {84, 12, 100, 28}, {68, 12, 84, 28}, {32, 16}},
    };
    for (const Case& c : cases) {
        const uint32_t dot = Ctl(GmAgentStatusDotProc, 0, 0, 0, 100, c.height);
        FrameSendMsg(dot, GM_STATUS_DOT_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(7)),
                     nullptr);
        FrameSetRect(dot, Coord2f{0, 0}, Coord2f{100, c.height});
        // Runs the pending layout, so the rectangles read below are the placed ones.
        FrameLayoutRun();
        Coord2f pos, size, parent;
        FrameGetRect(FrameGetChild(dot, 0), &pos, &size, &parent, nullptr);
        // Position and size are turned into left, top, right and bottom edges to match the table.
        EXPECT_EQ((Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y}), c.combo) << c.height;
        FrameGetRect(FrameGetChild(dot, 2), &pos, &size, &parent, nullptr);
        EXPECT_EQ((Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y}), c.flag) << c.height;
        EXPECT_EQ(Measure(dot, 100, c.height), c.measured) << c.height;
        FrameDestroy(dot);
    }
}
