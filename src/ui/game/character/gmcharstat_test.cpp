/*
 * Creates statistic texts on top of a fake table of statistics and reads back their coded texts.
 * The tests cover the name, tip and log line for each kind of statistic, which change messages
 * alter the number, and which ones alter an open tip. A statistic is changed in the table first
 * and announced by a broadcast afterwards, so a test can also hold a change back and check that
 * nothing moved.
 */
#include "ui/game/character/gmcharstat.h"

#include "base/rtl/log.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/character/uictlstat.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace gmcharstattest {

// Read with operator[], so a statistic that a test didn't set counts as 0.
std::map<uint32_t, uint32_t> s_stats;
std::vector<std::u16string> s_logged;

const GmCharStatProcs s_fake = {.GetStat = [](uint32_t stat) { return s_stats[stat]; }};

std::u16string S(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

class GmCharStatTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // Level 20, 4 unspent of 30 skill points, and a value for statistic 5, which has no name.
        s_stats = {{9, 20}, {13, 4}, {14, 30}, {5, 7}};
        s_logged.clear();
        LogAddHandler(Record);
        GmCharStatInstall(&s_fake);
    }
    void TearDown() override {
        GmCharStatInstall(nullptr);
        LogRemoveHandler(Record);
        UiCtlTextTest::TearDown();
    }
    static void Record(uint32_t, const char16_t* text) { s_logged.push_back(text); }
    uint32_t Stat(uint32_t stat) {
        return Ctl(GmCharStatProc, 0, 10, 10, 200, 30, reinterpret_cast<void*>(uintptr_t(stat)),
                   m_code++);
    }
    // Each frame gets a child code of its own, because a test can have several alive at once.
    uint32_t m_code = 3;
    // The text sits two levels down: the statistic's frame holds the display, and the display
    // holds the name and the value.
    static std::u16string Text(uint32_t stat, uint32_t child) {
        CArray<char16_t> text;
        const uint32_t display = FrameGetChild(stat, GM_CHAR_STAT_CHILD_DISPLAY);
        CtlTextGetCodedText(FrameGetChild(display, child), &text);
        return text.Count() ? S(text.Ptr()) : std::u16string();
    }
};

// Statistic 5 stands for those without a name: text 3 and one log line. The 26 in the skill point
// tip is 30 in total less 4 unspent.
TEST_F(GmCharStatTest, NamesAndTipsByStatistic) {
    struct Case {
        uint32_t stat, name;
        std::u16string tip;
        size_t logged;
    } cases[] = {
        {9, 768, S(TextEncodeId(769)), 0},
        {13, 772, S(TextEncode(773, TEXT_PARAM_NUM1, 26u, TEXT_PARAM_NUM1 + 1u, 30u, 0u)), 0},
        {5, 3, S(TextEncodeId(3)), 1},
    };
    for (const Case& c : cases) {
        s_logged.clear();
        const uint32_t f = Stat(c.stat);
        EXPECT_EQ(Text(f, UI_STAT_CHILD_NAME), S(TextEncodeId(c.name))) << c.stat;
        EXPECT_EQ(S(GmCharStatTipText(c.stat)), c.tip) << c.stat;
        EXPECT_EQ(s_logged.size(), c.logged) << c.stat;
        FrameDestroy(f);
    }
    // Totals below the unspent points show nothing spent rather than a wrapped count.
    s_stats[14] = 2;
    EXPECT_EQ(S(GmCharStatTipText(13)),
              S(TextEncode(773, TEXT_PARAM_NUM1, 0u, TEXT_PARAM_NUM1 + 1u, 2u, 0u)));
}

// Both statistics change before either is announced. A control that refreshed on the notice for 14
// would show the new 6 too early and fail the first comparison.
TEST_F(GmCharStatTest, ValueFollowsOnlyItsOwnStatistic) {
    const uint32_t f = Stat(13);
    const std::u16string before = Text(f, UI_STAT_CHILD_VALUE);
    EXPECT_FALSE(before.empty());
    s_stats[13] = 6;
    s_stats[14] = 40;
    FrameBroadcastMsg(0x10000066, reinterpret_cast<void*>(uintptr_t(14)), nullptr);
    EXPECT_EQ(Text(f, UI_STAT_CHILD_VALUE), before);
    FrameBroadcastMsg(0x10000066, reinterpret_cast<void*>(uintptr_t(13)), nullptr);
    const std::u16string after = Text(f, UI_STAT_CHILD_VALUE);
    EXPECT_NE(after, before);
    // The same as a text made while the statistic already was 6.
    EXPECT_EQ(after, Text(Stat(13), UI_STAT_CHILD_VALUE));
}

// The tooltip the statistic text gives its display, captured where the frame system keeps it.
struct CapturedTip {
    FrameProc proc = nullptr;
    std::vector<uint8_t> param;
};
// Kept outside the test because the replacement hook below captures nothing.
CapturedTip s_tip;

TEST_F(GmCharStatTest, SkillPointTipFollowsBothCountsButTheLevelTipDoesNot) {
    FrameSeams& seams = FrameSeamsGet();
    const auto hostSet = seams.tooltipSet;
    seams.tooltipSet = [](Frame*, uint32_t, FrameProc proc, const void* param, uint32_t bytes) {
        s_tip.proc = proc;
        const auto* b = static_cast<const uint8_t*>(param);
        // The bytes are copied, since the parameter is a local variable of the control's OnCreate
        // and is gone when the tip is made.
        s_tip.param.assign(b, b + bytes);
    };
    auto tipText = [](uint32_t tip) {
        CArray<char16_t> text;
        CtlTextMlGetCodedText(FrameGetChild(tip, 0), &text);
        return text.Count() ? S(text.Ptr()) : std::u16string();
    };
    uint32_t tips[2] = {};
    const uint32_t stats[2] = {13, 9};
    for (int i = 0; i < 2; ++i) {
        s_tip = CapturedTip{};
        Stat(stats[i]);
        ASSERT_NE(s_tip.proc, nullptr);
        // Makes the tip straight from the captured procedure and parameter, without any hovering.
        tips[i] = Ctl(s_tip.proc, 0, 10, 10, 200, 50, s_tip.param.data(), 40 + i);
    }
    seams.tooltipSet = hostSet;
    const std::u16string points = tipText(tips[0]), level = tipText(tips[1]);
    EXPECT_EQ(points, S(GmCharStatTipText(13)));
    EXPECT_EQ(level, S(TextEncodeId(769)));
    // Only the total changes, which is enough to alter the tip: 50 less 4 unspent makes 46 spent.
    s_stats[14] = 50;
    FrameBroadcastMsg(0x10000066, reinterpret_cast<void*>(uintptr_t(14)), nullptr);
    EXPECT_NE(tipText(tips[0]), points);
    EXPECT_EQ(tipText(tips[0]), S(GmCharStatTipText(13)));
    EXPECT_EQ(tipText(tips[1]), level);
}

} // namespace gmcharstattest
} // namespace
