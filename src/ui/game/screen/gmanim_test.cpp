/*
 * Drives the monitor through its public surface: report and removal messages are broadcast, or
 * GmViewAnimReport is called, and the resulting rows are read back through the frame list by agent
 * id. The fixture derives the coded texts from small numbers, so a test can work out the expected
 * text of a cell. Row frame ids are compared as well as texts, which tells an update in place from
 * a rebuilt row.
 */
#include "ui/game/screen/gmanim.h"

#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictledit_test_util.h"

#include <string>

namespace {
namespace gmanimtest {

// A null coded text becomes an empty string. The copy gives the caller its own text, independent
// of the buffer the encoder returned.
std::u16string S(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

class GmAnimTest : public uiskintest::UiCtlPrefTest {
  protected:
    uint32_t Window() { return Ctl(GmAnimMonitorProc, 0, 10, 10, 600, 300, nullptr, 9); }
    // The name id is 500 plus the agent, so agent 41 is expected to show text 541, while the
    // animation is text 700 for any agent.
    static void Report(uint32_t agent, uint32_t sequence) {
        // Kept alive across the broadcast, as the reporter's own texts are.
        const std::u16string name = S(TextEncodeId(500 + agent)), seq = S(TextEncodeId(sequence)),
                             anim = S(TextEncodeId(700));
        const GmAnimReport r{agent, name.c_str(), seq.c_str(), anim.c_str()};
        FrameBroadcastMsg(UI_MSG_ANIM_MONITOR_REPORT, const_cast<GmAnimReport*>(&r), nullptr);
    }
    static void Remove(uint32_t agent) {
        // The id itself travels in the pointer parameter; it is not the address of an id.
        FrameBroadcastMsg(UI_MSG_ANIM_MONITOR_REMOVED, reinterpret_cast<void*>(uintptr_t(agent)),
                          nullptr);
    }
    // The row is looked up afresh on each call, so the result reflects the list as it is now. An
    // empty cell gives an empty string without touching the array's pointer.
    static std::u16string Cell(uint32_t window, uint32_t agent, uint32_t column) {
        const uint32_t row = CtlFrameListGetItemFrameId(GmAnimMonitorList(window), agent);
        CArray<char16_t> text;
        if (column == 1) // the name is a markup text
            CtlTextMlGetCodedText(FrameGetChild(row, column), &text);
        else
            CtlTextGetCodedText(FrameGetChild(row, column), &text);
        return text.Count() ? S(text.Ptr()) : std::u16string();
    }
};

TEST_F(GmAnimTest, RowsFollowReportsAndRemovals) {
    const uint32_t w = Window();
    const uint32_t list = GmAnimMonitorList(w);
    ASSERT_NE(list, 0u);
    Report(41, 600);
    Report(42, 601);
    EXPECT_TRUE(FrameIsShown(w));
    EXPECT_EQ(Cell(w, 41, 0), S(TextEncode(4, TEXT_PARAM_NUM1, 41u, 0u)));
    EXPECT_EQ(Cell(w, 41, 1), S(TextEncodeId(541)));
    EXPECT_EQ(Cell(w, 42, 2), S(TextEncodeId(601)));
    EXPECT_EQ(Cell(w, 42, 3), S(TextEncodeId(700)));
    // A second report of the same agent updates its row in place.
    const uint32_t row = CtlFrameListGetItemFrameId(list, 41);
    Report(41, 602);
    // The same frame id shows that the row was reused, not destroyed and made again with new
    // contents.
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 41), row);
    EXPECT_EQ(Cell(w, 41, 2), S(TextEncodeId(602)));
    // Removing an agent without a row changes nothing; the last row hides the window.
    Remove(99);
    EXPECT_TRUE(FrameIsShown(w));
    Remove(41);
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 41), 0u);
    EXPECT_TRUE(FrameIsShown(w));
    Remove(42);
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
    EXPECT_FALSE(FrameIsShown(w));
}

TEST_F(GmAnimTest, ClosingOnlyHidesUntilTheNextReport) {
    const uint32_t w = Window();
    Report(41, 600);
    // Closing must leave the frame and its rows alive, because the next report has to bring the
    // same window back.
    FrameClose(w);
    ASSERT_TRUE(FrameIsValid(w));
    EXPECT_FALSE(FrameIsShown(w));
    EXPECT_NE(CtlFrameListGetItemFrameId(GmAnimMonitorList(w), 41), 0u);
    Report(43, 600);
    EXPECT_TRUE(FrameIsShown(w));
}

TEST_F(GmAnimTest, GameScreenMakesTheWindowOnceWithTheFirstReport) {
    const uint32_t screen = Ctl(ctltest::CtlTestParentProc, 0, 0, 0, 800, 600, nullptr, 20);
    const std::u16string text = S(TextEncodeId(601));
    const GmAnimReport r{41, text.c_str(), text.c_str(), text.c_str()};
    GmViewAnimReport(screen, &r);
    const uint32_t w = FrameGetChild(screen, GM_ANIM_MONITOR_CODE);
    ASSERT_NE(w, 0u);
    EXPECT_NE(CtlFrameListGetItemFrameId(GmAnimMonitorList(w), 41), 0u);
    // The second call must find the window under its child code; a second window would show up as
    // a different frame id.
    GmViewAnimReport(screen, &r);
    EXPECT_EQ(FrameGetChild(screen, GM_ANIM_MONITOR_CODE), w);
}

TEST_F(GmAnimTest, RowKeepsItsTallestHeight) {
    const uint32_t w = Window();
    const std::u16string longText(400, u'x'), shortText = u"y";
    const std::u16string name = S(TextEncodeId(541));
    GmAnimReport r{41, name.c_str(), name.c_str(), name.c_str()};
    FrameBroadcastMsg(UI_MSG_ANIM_MONITOR_REPORT, &r, nullptr);
    const uint32_t row = CtlFrameListGetItemFrameId(GmAnimMonitorList(w), 41);
    ASSERT_NE(row, 0u);
    CtlTextSetText(FrameGetChild(row, 3), longText.c_str());
    const float tall = FrameMeasure(row, Coord2f{300, 0}).y;
    // Shortening the only long cell would lower the row if its height came from the current texts
    // alone.
    CtlTextSetText(FrameGetChild(row, 3), shortText.c_str());
    // The short text alone is lower: the row keeps the height it had.
    ASSERT_LT(FrameMeasure(FrameGetChild(row, 3), Coord2f{0.39f * 300, 0}).y, tall);
    // The width offered comes back unchanged, while the height stays at the earlier maximum. The
    // assertion before this measures the cell at 0.39 * 300 = 117 wide, so the height cannot be
    // explained by the short text.
    EXPECT_FLOAT_EQ(FrameMeasure(row, Coord2f{300, 0}).y, tall);
    EXPECT_FLOAT_EQ(FrameMeasure(row, Coord2f{300, 0}).x, 300.0f);
}

} // namespace gmanimtest
} // namespace
