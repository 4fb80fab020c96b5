/*
 * Drives character views through the manager and compares the messages the monitor posts with what
 * the views started. A view gets an animation with AvCharPlayAnimation and takes it up in the next
 * Animate step, which is where a report can come from. The recorder set up in the fixture collects
 * reports and removals for the tests to read back.
 */
#include "agentview/avanimmon.h"

#include "agentview/avchar_test_util.h"
#include "text/coded.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using IAgentView::CCharView;

// The coded text that shows the literal as it stands.
std::u16string Literal(const char16_t* text) {
    // The array dies on return, but by then the coded text has been copied into the returned
    // string.
    CArray<char16_t> array(16);
    return TextBufferAppendLiteral(&array, text);
}

class AvAnimMonitorTest : public avchartest::AvCharBodylessTest {
  protected:
    void SetUp() override {
        AvCharBodylessTest::SetUp();
        // A report has four words; words 1 to 3 are recorded as texts, so they can be compared
        // after the sender's buffers are gone.
        ui.Watch(UI_MSG_AGENT_ANIM_REPORT, 4, {1, 2, 3});
        ui.Watch(UI_MSG_AGENT_ANIM_REMOVED);
    }
    void TearDown() override {
        // The monitor's list is static and outlives a test. Turning the switch off empties it, or
        // agent 5 would still be counted when the next test begins.
        ManagerSetDebugAgent(0);
        AvCharBodylessTest::TearDown();
    }
    static std::vector<svckit::Notice> Reports() {
        return svckit::NoticeRecorder::Of(UI_MSG_AGENT_ANIM_REPORT);
    }
    static std::vector<uintptr_t> Removed() {
        std::vector<uintptr_t> out;
        for (const svckit::Notice& n : svckit::NoticeRecorder::Of(UI_MSG_AGENT_ANIM_REMOVED))
            out.push_back(n.value);
        return out;
    }
};

TEST_F(AvAnimMonitorTest, EveryNewSequenceIsReportedOnlyWhileTheSwitchIsOn) {
    CCharView* view = AddChar(5);
    AvCharPlayAnimation(view, 41, 0x1234, AV_CHAR_SEQ_INDEX_NONE, INFINITY);
    view->Animate(true, 0, nullptr);
    EXPECT_TRUE(Reports().empty()) << "switch off";

    ManagerSetDebugAgent(1);
    AvCharPlayAnimation(view, 41, 0x1234, AV_CHAR_SEQ_INDEX_NONE, INFINITY);
    view->Animate(true, 0, nullptr);
    // A step without a new sequence reports nothing.
    view->Animate(true, 0, nullptr);
    AvCharPlayAnimation(view, 2, 0xABCDEF01, AV_CHAR_SEQ_INDEX_NONE, INFINITY);
    view->Animate(true, 0, nullptr);

    // Of the three sequences started, the first ran with the switch off, which leaves two reports.
    // The id is padded to eight digits: 0x1234 reads 0x00001234.
    const std::vector<svckit::Notice> reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    const struct {
        const char16_t* sequence;
        const char16_t* animation;
    } want[] = {{u"0x00001234", u"41"}, {u"0xABCDEF01", u"2"}};
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(reports[i].words[0], 5u);
        EXPECT_EQ(reports[i].texts.at(2), Literal(want[i].sequence));
        EXPECT_EQ(reports[i].texts.at(3), Literal(want[i].animation));
    }
    EXPECT_EQ(AvAnimMonitorCount(), 1u) << "one row per agent";
}

TEST_F(AvAnimMonitorTest, RowsGoWithTheViewOrTheSwitch) {
    ManagerSetDebugAgent(1);
    CCharView* a = AddChar(5);
    CCharView* b = AddChar(6);
    AddChar(7); // never starts a sequence: never reported, never removed
    for (CCharView* v : {a, b}) {
        AvCharPlayAnimation(v, 41, 0x1234, AV_CHAR_SEQ_INDEX_NONE, INFINITY);
        v->Animate(true, 0, nullptr);
    }
    ASSERT_EQ(AvAnimMonitorCount(), 2u);

    ManagerRemoveAgent(a);
    EXPECT_EQ(Removed(), (std::vector<uintptr_t>{5}));
    AvAnimMonitorForget(5); // already gone: nothing more
    AvAnimMonitorForget(7); // never reported
    EXPECT_EQ(Removed().size(), 1u);

    // Agent 5 went with its view, so turning the switch off adds a removal for agent 6 alone.
    ManagerSetDebugAgent(0);
    EXPECT_EQ(Removed(), (std::vector<uintptr_t>{5, 6}));
    EXPECT_EQ(AvAnimMonitorCount(), 0u);
    ManagerRemoveAgent(b);
    EXPECT_EQ(Removed().size(), 2u) << "removed once";
}

} // namespace
