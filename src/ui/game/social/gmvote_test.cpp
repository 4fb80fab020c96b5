/*
 * Tests the vote window from outside: it is opened through GmVoteProc, its child buttons are
 * clicked with frame messages, and the results are read back from the frames and from a fake
 * GmVoteProcs table. The fake keeps its state in file-level variables, which the fixture resets
 * before it installs the table, so tests don't see one another's values. The cases cover the
 * mapping between reasons and buttons, the reason checked on opening, what picking, cancelling and
 * voting record, and the measured and laid-out geometry.
 */
#include "ui/game/social/gmvote.h"

#include "controls/ctlbutton.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/screen/gmfloat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace gmvotetest {

// Stands in for the remembered reason: a test sets it before Open, and a pick in the window
// overwrites it.
uint32_t s_stored = 0;
// A log beside the value, so a test can tell "stored the same reason again" from "stored nothing".
std::vector<uint32_t> s_stores;
// The name is copied into a string, so it can still be compared after the window is gone. A null
// name must not reach the fake, because a u16string can't be built from one.
std::vector<std::pair<std::u16string, uint32_t>> s_votes;

// The lambdas capture nothing, as the state they touch is at namespace scope. The table itself has
// static storage and so outlives the time it is installed.
const GmVoteProcs s_fake = {
    .getReason = [] { return s_stored; },
    .setReason =
        [](uint32_t reason) {
            s_stored = reason;
            s_stores.push_back(reason);
        },
    .sendVote = [](const char16_t* name, uint32_t reason) { s_votes.emplace_back(name, reason); },
};

class GmVoteTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_stored = 0;
        s_stores.clear();
        s_votes.clear();
        GmVoteInstall(&s_fake);
    }
    void TearDown() override {
        GmVoteInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // The create record is a local and lives just until Ctl returns. Its value carries the leech
    // flag as 1 or 0.
    uint32_t Open(bool leech, const char16_t* name) {
        const UiMsgCharNotice6D create = {.value = leech ? 1u : 0u, .name = name};
        return Ctl(GmVoteProc, 0, 0, 0, 600, 600, &create);
    }
    static bool Checked(uint32_t button) {
        // Starts at 0, so a button that gives no answer counts as unchecked.
        uint32_t checked = 0;
        FrameSendMsg(button, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked != 0;
    }
    // The button whose radio is checked; GM_VOTE_BUTTONS when none or more than one is.
    static uint32_t CheckedButton(uint32_t window) {
        uint32_t found = GM_VOTE_BUTTONS, count = 0;
        // Relies on the reason buttons having child codes 0 to GM_VOTE_BUTTONS - 1, the same
        // numbers that GmVoteButtonOfReason returns.
        for (uint32_t i = 0; i < GM_VOTE_BUTTONS; ++i)
            if (Checked(FrameGetChild(window, i)))
                found = i, ++count;
        return count == 1 ? found : GM_VOTE_BUTTONS;
    }
    static std::u16string Description(uint32_t window) {
        CArray<char16_t> coded(32);
        CtlTextMlGetCodedText(FrameGetChild(window, GM_VOTE_CHILD_DESCRIPTION), &coded);
        // An empty array becomes an empty string without its pointer being read.
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    static std::u16string CodedOf(uint32_t id) { return std::u16string(TextEncodeId(id)); }
    static void Click(uint32_t window, uint32_t code) {
        FrameSendMsg(FrameGetChild(window, code), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
};

TEST(GmVote, EveryReasonHasOneButton) {
    // Going from reason to button and back proves the mapping one-to-one: if two reasons shared a
    // button, one of them would read back the wrong reason. The ASSERT keeps an out-of-range index
    // away from GmVoteButtonAt.
    for (uint32_t reason = 0; reason < GM_VOTE_BUTTONS; ++reason) {
        const uint32_t button = GmVoteButtonOfReason(reason);
        ASSERT_LT(button, GM_VOTE_BUTTONS) << reason;
        EXPECT_EQ(GmVoteButtonAt(button).reason, reason);
    }
    // GM_VOTE_BUTTONS doubles as the "no button" answer, both just past the end and at the largest
    // value.
    EXPECT_EQ(GmVoteButtonOfReason(GM_VOTE_BUTTONS), GM_VOTE_BUTTONS);
    EXPECT_EQ(GmVoteButtonOfReason(0xFFFFFFFF), GM_VOTE_BUTTONS);
    EXPECT_EQ(GmVoteButtonOfReason(GM_VOTE_REASON_LEECH), 5u);
    // The game screen opens this window for "Vote".
    EXPECT_EQ(GmFloatGetProcs().procs[DLG_VOTE], GmVoteProc);
}

TEST_F(GmVoteTest, OpensOnTheRememberedReasonItCanPick) {
    struct Case {
        bool leech;
        uint32_t stored;
        uint32_t reason; // the one shown checked
    } cases[] = {
        {false, GM_VOTE_REASON_LEECH, GM_VOTE_REASON_FALLBACK}, // its button is disabled
        {true, GM_VOTE_REASON_LEECH, GM_VOTE_REASON_LEECH},
        {true, 4, 4},
        {false, 0, 0},
        {true, 6, GM_VOTE_REASON_FALLBACK}, // a stored value without a button
        {true, 0xFFFFFFFF, GM_VOTE_REASON_FALLBACK},
    };
    for (const Case& c : cases) {
        s_stored = c.stored;
        const uint32_t w = Open(c.leech, u"Ann");
        const uint32_t button = GmVoteButtonOfReason(c.reason);
        EXPECT_EQ(CheckedButton(w), button) << c.stored;
        EXPECT_EQ(Description(w), CodedOf(GmVoteButtonAt(button).description)) << c.stored;
        // The leech button is enabled exactly when the window was opened with the flag, and has a
        // tooltip exactly when it is disabled.
        const uint32_t leech = FrameGetChild(w, GmVoteButtonOfReason(GM_VOTE_REASON_LEECH));
        EXPECT_EQ(FrameIsEnabled(leech), c.leech);
        EXPECT_EQ(FrameHasTooltip(leech), !c.leech);
        EXPECT_TRUE(s_stores.empty()); // opening changes nothing remembered
        FrameDestroy(w);
    }
}

TEST_F(GmVoteTest, PickingRemembersTheReasonEvenWhenCancelled) {
    const uint32_t w = Open(true, u"Ann");
    Click(w, GmVoteButtonOfReason(1));
    // Comparing the whole log also proves that one click stores once.
    EXPECT_EQ(s_stores, std::vector<uint32_t>{1});
    EXPECT_EQ(CheckedButton(w), GmVoteButtonOfReason(1));
    EXPECT_EQ(Description(w), CodedOf(GmVoteButtonAt(GmVoteButtonOfReason(1)).description));
    Click(w, GM_VOTE_CHILD_CANCEL);
    EXPECT_FALSE(FrameIsValid(w));
    EXPECT_TRUE(s_votes.empty());
    EXPECT_EQ(s_stored, 1u);
}

TEST_F(GmVoteTest, VotesForThePlayerWithThePickedReasonAndCloses) {
    // The case table keeps a pointer into this string, so it must outlive the loop. Of its 45
    // characters the first 31 are expected, "A name much longer than thirty-".
    const std::u16string longName = u"A name much longer than thirty-one characters";
    struct Case {
        bool leech;
        uint32_t stored;
        const char16_t* name;
        uint32_t sent;
        std::u16string sentName; // the message holds 31 characters
    } cases[] = {
        {true, 5, u"Ann", 5, u"Ann"},
        {false, GM_VOTE_REASON_LEECH, u"Ann", GM_VOTE_REASON_FALLBACK, u"Ann"},
        {true, 40, u"Ann", GM_VOTE_REASON_FALLBACK, u"Ann"}, // never a reason without a button
        {true, 0, longName.c_str(), 0, longName.substr(0, GM_VOTE_NAME_CHARS - 1)},
    };
    for (const Case& c : cases) {
        s_votes.clear();
        s_stored = c.stored;
        const uint32_t w = Open(c.leech, c.name);
        Click(w, GM_VOTE_CHILD_VOTE);
        // Voting closes the window by itself, so this loop has no FrameDestroy.
        EXPECT_FALSE(FrameIsValid(w));
        ASSERT_EQ(s_votes.size(), 1u);
        EXPECT_EQ(s_votes[0].first, c.sentName);
        EXPECT_EQ(s_votes[0].second, c.sent);
    }
}

TEST_F(GmVoteTest, WithoutANameItOpensForNobody) {
    const uint32_t w = Open(true, nullptr);
    ASSERT_TRUE(FrameIsValid(w));
    Click(w, GM_VOTE_CHILD_VOTE);
    ASSERT_EQ(s_votes.size(), 1u);
    // The vote is still sent, with an empty name in place of the null one.
    EXPECT_EQ(s_votes[0].first, u"");
}

TEST_F(GmVoteTest, MeasuresAtLeastTheMinimumWidthAndDescription) {
    const uint32_t w = Open(true, u"Ann");
    const Coord2f m = Measure(w, 0, 0);
    const float line = FrameGetTextHeight(w);
    // With a text height of 16 the bounds are 450 + 56 + 8 = 514 wide and 64 + 16 + 80 + 48 + 24 =
    // 232 high.
    EXPECT_GE(m.x, 450 + 56 + line / 2);
    // Image, a line, the title, six buttons, the description (at least 80) and the bottom row.
    EXPECT_GE(m.y, 64 + line + 80 + 6 * (line / 2) + 3 * (line / 2));
}

TEST_F(GmVoteTest, LaysOutAColumnFromTheImageDownToTheBottomRow) {
    const uint32_t w = Open(true, u"Ann");
    // The rects are read below, so layout has to run first.
    FrameLayoutRun();
    // Top to bottom (frame y grows upwards): each frame lies wholly below the one before.
    std::vector<uint32_t> column = {GM_VOTE_CHILD_IMAGE, GM_VOTE_CHILD_TITLE};
    for (uint32_t i = 0; i < GM_VOTE_BUTTONS; ++i)
        column.push_back(GM_VOTE_CHILD_REASON_FIRST + i);
    column.push_back(GM_VOTE_CHILD_DESCRIPTION);
    column.push_back(GM_VOTE_CHILD_VOTE);
    // Comparing neighbours is enough, since "below" carries down the column. Vote stands for the
    // bottom row here, and Cancel is checked against it afterwards.
    for (size_t i = 1; i < column.size(); ++i) {
        const Rect2f above = FrameGetOuterRect(FrameGetChild(w, column[i - 1]));
        const Rect2f below = FrameGetOuterRect(FrameGetChild(w, column[i]));
        EXPECT_GE(above.y0, below.y1) << column[i - 1] << " over " << column[i];
    }
    // The image starts at the top of the client area; Cancel sits left of Vote in one row.
    EXPECT_FLOAT_EQ(FrameGetOuterRect(FrameGetChild(w, GM_VOTE_CHILD_IMAGE)).y1,
                    FrameGetClientRect(w).y1);
    const Rect2f cancel = FrameGetOuterRect(FrameGetChild(w, GM_VOTE_CHILD_CANCEL));
    const Rect2f vote = FrameGetOuterRect(FrameGetChild(w, GM_VOTE_CHILD_VOTE));
    EXPECT_LT(cancel.x1, vote.x0);
    EXPECT_FLOAT_EQ(cancel.y1, vote.y1);
}

} // namespace gmvotetest
} // namespace
