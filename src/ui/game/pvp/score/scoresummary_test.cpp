/*
 * Drives the banner through its frame procedure: the banner tests create it with a set of colours
 * and names, send further sets and read the child frames back. The fixture holds three encoded
 * names and one banner, and its Set runs the layout after the message, so that the rectangles a
 * test reads are up to date. A last test checks which procedures three owners of score frames
 * start out with.
 */
#include "ui/game/pvp/score/scoresummary.h"

#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/screen/gmfloat.h"
#include "ui/game/hud/gmmissionstatus.h"
#include "ui/game/screen/gmreact.h"
#include "ui/game/pvp/score/scorebox.h"
#include "ui/game/pvp/score/scorechart.h"

#include <string>

namespace {
namespace scoresummarytest {

// An empty array is caught first, since there would be no terminated string to build from.
std::u16string SummaryCoded(uint32_t text) {
    CArray<char16_t> out(32);
    CtlTextGetCodedText(text, &out);
    return out.Count() ? std::u16string(out.Ptr()) : std::u16string();
}

class ScoreSummaryTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // The encoded texts are copied into strings, so a test can hold several at once.
        m_red = TextEncodeId(600);
        m_blue = TextEncodeId(601);
        m_green = TextEncodeId(602);
    }
    void TearDown() override {
        // The banner goes before the base class takes down what it set up; 0 means that the test
        // made none.
        if (m_banner)
            FrameDestroy(m_banner);
        UiCtlTextTest::TearDown();
    }
    // The result only borrows the strings, so they must outlive its use; a null argument stands
    // for a missing name.
    ScoreSummaryTeams Teams(uint32_t color1, const std::u16string* text1, uint32_t color2,
                            const std::u16string* text2) const {
        return ScoreSummaryTeams{color1, text1 ? text1->c_str() : nullptr, color2,
                                 text2 ? text2->c_str() : nullptr, 0};
    }
    void Create(const ScoreSummaryTeams& teams) {
        // The width of 400 is what the expected side width of 200 rests on.
        m_banner = Ctl(ScoreSummaryProc, 0, 0, 0, 400, 80, &teams, 100);
    }
    void Set(const ScoreSummaryTeams& teams) {
        FrameSendMsg(m_banner, SCORE_SUMMARY_MSG_SET, const_cast<ScoreSummaryTeams*>(&teams),
                     nullptr);
        FrameLayoutRun();
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_banner, code); }

    std::u16string m_red, m_blue, m_green;
    uint32_t m_banner = 0;
};

} // namespace scoresummarytest
} // namespace

using namespace scoresummarytest;

TEST_F(ScoreSummaryTest, CaptionStaysWhenSidesArrive) {
    Create(Teams(0, &m_red, 0, &m_blue));
    ASSERT_NE(Child(SCORE_SUMMARY_CHILD_CAPTION), 0u);
    EXPECT_EQ(SummaryCoded(Child(SCORE_SUMMARY_CHILD_CAPTION)), m_red);
    EXPECT_EQ(Child(SCORE_SUMMARY_CHILD_SIDE_1), 0u);
    EXPECT_EQ(Child(SCORE_SUMMARY_CHILD_SIDE_2), 0u);

    // One colour is enough for two sides, so side 2 appears although its colour is 0.
    Set(Teams(2, &m_green, 0, &m_blue));
    EXPECT_EQ(SummaryCoded(Child(SCORE_SUMMARY_CHILD_CAPTION)), m_red)
        << "the caption keeps its text";
    EXPECT_EQ(SummaryCoded(Child(SCORE_SUMMARY_CHILD_SIDE_1)), m_green);
    EXPECT_EQ(SummaryCoded(Child(SCORE_SUMMARY_CHILD_SIDE_2)), m_blue);
    // The banner is as tall as the caption and the sides, which stand on the caption.
    const float caption = FrameMeasure(Child(SCORE_SUMMARY_CHILD_CAPTION), {400, 1000}).y;
    const float side = FrameMeasure(Child(SCORE_SUMMARY_CHILD_SIDE_1), {200, 1000}).y;
    // The banner adds the height of the taller side; measuring side 1 alone will do as long as
    // side 2 is no taller.
    EXPECT_EQ(FrameMeasure(m_banner, {400, 80}), (Coord2f{400, caption + side}));
    Coord2f pos{0, 0}, size{0, 0};
    FrameGetRect(Child(SCORE_SUMMARY_CHILD_SIDE_2), &pos, &size, nullptr, nullptr);
    EXPECT_EQ(pos, (Coord2f{200, caption}));
    EXPECT_EQ(size.x, 200);

    // Back to one caption: the sides go.
    Set(Teams(0, &m_blue, 0, nullptr));
    EXPECT_EQ(Child(SCORE_SUMMARY_CHILD_SIDE_1), 0u);
    EXPECT_EQ(Child(SCORE_SUMMARY_CHILD_SIDE_2), 0u);
    EXPECT_NE(Child(SCORE_SUMMARY_CHILD_CAPTION), 0u);
}

TEST_F(ScoreSummaryTest, OnlyAChangedNameFlashes) {
    Create(Teams(1, &m_red, 2, nullptr));
    EXPECT_EQ(Child(SCORE_SUMMARY_CHILD_FLASH_1), 0u);
    // Side 2 had no name: its first one does not flash.
    Set(Teams(1, &m_red, 2, &m_blue));
    EXPECT_EQ(Child(SCORE_SUMMARY_CHILD_FLASH_1), 0u);
    EXPECT_EQ(Child(SCORE_SUMMARY_CHILD_FLASH_2), 0u);
    // The same names again: nothing.
    Set(Teams(1, &m_red, 2, &m_blue));
    EXPECT_EQ(Child(SCORE_SUMMARY_CHILD_FLASH_1), 0u);
    EXPECT_EQ(Child(SCORE_SUMMARY_CHILD_FLASH_2), 0u);
    // Only side 2 changes.
    Set(Teams(1, &m_red, 2, &m_green));
    EXPECT_EQ(Child(SCORE_SUMMARY_CHILD_FLASH_1), 0u);
    const uint32_t flash = Child(SCORE_SUMMARY_CHILD_FLASH_2);
    // The test stops here without a flash, as the checks below need its rectangle.
    ASSERT_NE(flash, 0u);
    Coord2f pos{0, 0}, size{0, 0}, sidePos{0, 0}, sideSize{0, 0};
    FrameGetRect(flash, &pos, &size, nullptr, nullptr);
    FrameGetRect(Child(SCORE_SUMMARY_CHILD_SIDE_2), &sidePos, &sideSize, nullptr, nullptr);
    EXPECT_EQ(size, (Coord2f{1, 1}));
    // The flash is 1 by 1, so adding 0.5 gives its centre: 12 in from the right edge of side 2 and
    // halfway down it.
    EXPECT_EQ(pos.x + 0.5f, sidePos.x + sideSize.x - 12);
    EXPECT_EQ(pos.y + 0.5f, sidePos.y + sideSize.y / 2);
}

TEST_F(ScoreSummaryTest, BadTextsShowNothing) {
    // A text that the coded-text check is expected to turn down.
    const std::u16string bad = u"\x0005";
    Create(Teams(0, &bad, 0, nullptr));
    EXPECT_EQ(SummaryCoded(Child(SCORE_SUMMARY_CHILD_CAPTION)), u"");
    Set(Teams(0xFFFFFFFF, &bad, 9, &bad));
    EXPECT_EQ(SummaryCoded(Child(SCORE_SUMMARY_CHILD_SIDE_1)), u"");
    // Rejected texts count as missing, and a missing name does not flash.
    EXPECT_EQ(Child(SCORE_SUMMARY_CHILD_FLASH_1), 0u);
    // An update without a set has to be passed over.
    FrameSendMsg(m_banner, SCORE_SUMMARY_MSG_SET, nullptr, nullptr);
    // Created without teams: an empty banner.
    const uint32_t bare = Ctl(ScoreSummaryProc, 0, 0, 0, 400, 80, nullptr, 101);
    EXPECT_EQ(FrameGetChild(bare, SCORE_SUMMARY_CHILD_CAPTION), 0u);
    FrameDestroy(bare);
}

// The game screen, the mission status panel and the floating windows make the score frames
// from the start.
TEST(ScoreFrames, AreTheDefaultsOfTheirOwners) {
    // Null is expected to bring back each owner's own procedures, so the checks do not depend on
    // what was installed before.
    GmReactInstall(nullptr);
    GmMissionStatusSetProcs(nullptr);
    GmFloatProcsInstall(nullptr);
    EXPECT_EQ(GmReactSvc().frames[GMREACT_FRAME_SCORE_SUMMARY], ScoreSummaryProc);
    EXPECT_EQ(GmMissionStatusSvc().scoreBoxProc, ScoreBoxContainerProc);
    EXPECT_EQ(GmFloatGetProcs().procs[DLG_SCORE_CHART], ScoreChartProc);
}
