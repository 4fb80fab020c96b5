/*
 * Runs the window's procedures on real frames while the game services are replaced by
 * s_frameTestProcs, whose answers come from the shared s_frame. A test changes s_frame, then
 * creates a pane or broadcasts a message, and reads the result back from the child controls. The
 * fixture resets s_frame before each test and puts the remembered page and the default services
 * back afterwards.
 */
#include "ui/game/character/attributes/attribframe.h"

#include "controls/ctlmarkupctl.h"
#include "controls/ctlpage.h"
#include "controls/ctlprogress.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/character/uictlstat.h"

#include <string>

namespace {
namespace attribframetest {

// The defaults describe a character with two professions, 50 points into a level that spans 100 to
// 300, and no account data.
struct FrameWorld {
    uint8_t primary = 1, secondary = 2;
    uint32_t experience = 150, start = 100, term = 300;
    const char16_t* account = nullptr;
    bool hasValues = false;
    uint32_t value6 = 0;
};
FrameWorld s_frame;

// The entries are plain function pointers, so the lambdas can't capture anything and have to read
// the global s_frame. Profession names are the profession plus 500, so profession 1 has text id
// 501.
const AttribFrameProcs s_frameTestProcs = {
    .ControlledAgent = [] { return 0u; },
    .PlayerId = [] { return 4u; },
    .PlayerName = [](uint32_t) -> const char16_t* { return u"Ann"; },
    .Professions =
        [](uint32_t agent, uint8_t* primary, uint8_t* secondary) {
            *primary = agent == 0 ? s_frame.primary : 0;
            *secondary = agent == 0 ? s_frame.secondary : 0;
        },
    .ProfessionName = [](uint32_t profession) { return 500 + profession; },
    .GetStat = [](uint32_t stat) { return stat == 0 ? s_frame.experience : 0u; },
    .ExperienceBounds =
        [](uint32_t, uint32_t* start, uint32_t* term) {
            *start = s_frame.start;
            *term = s_frame.term;
        },
    .AccountName = [] { return s_frame.account; },
    .AccountValue =
        [](uint32_t* out) {
            *out = s_frame.value6;
            return s_frame.hasValues;
        },
};

// Turns a coded text into a string so that tests compare contents and not addresses. Null becomes
// an empty string, since a string can't be built from a null pointer.
std::u16string Coded(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string();
}

class AttribFrameTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_frame = FrameWorld{};
        m_savedPage = AttribFrameLastPage();
        AttribFrameSetLastPage(ATTRIB_PAGE_FACTION);
        AttribFrameInstall(&s_frameTestProcs);
    }
    void TearDown() override {
        // The window goes first: its destruction stores its page, which would overwrite the
        // restored one, and it should still see the test services while it closes.
        if (m_window)
            FrameDestroy(m_window);
        AttribFrameInstall(nullptr);
        AttribFrameSetLastPage(m_savedPage);
        UiCtlTextTest::TearDown();
    }
    std::u16string TextOf(uint32_t frame) const {
        CArray<char16_t> coded;
        CtlTextGetCodedText(frame, &coded);
        // The string is read up to its terminator, so an empty array is caught before its pointer
        // is used.
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    int32_t Page() const {
        // Stays -1 if the control reports no page, which matches none of the page codes.
        int32_t page = -1;
        FrameSendMsg(FrameGetChild(m_window, ATTRIB_FRAME_CHILD_PAGES), CTL_PAGE_MSG_GET_CURRENT,
                     nullptr, &page);
        return page;
    }
    uint32_t m_window = 0;
    uint32_t m_savedPage = 0;
};

} // namespace attribframetest
} // namespace

using namespace attribframetest;

TEST_F(AttribFrameTest, ProfessionText) {
    EXPECT_EQ(Coded(AttribProfessionText(0, 0)), u"");
    EXPECT_EQ(Coded(AttribProfessionText(1, 0)), Coded(TextEncodeId(501)));
    EXPECT_EQ(Coded(AttribProfessionText(1, 2)),
              Coded(TextEncode(767, TEXT_PARAM_CODED1, TextEncodeId(501), TEXT_PARAM_CODED1 + 1,
                               TextEncodeId(502), 0)));
}

TEST_F(AttribFrameTest, ReopensOnTheLastPage) {
    m_window = Ctl(AttribFrameProc, 0, 10, 10, 400, 500);
    EXPECT_EQ(Page(), int32_t(ATTRIB_PAGE_FACTION));
    FrameSendMsg(FrameGetChild(m_window, ATTRIB_FRAME_CHILD_PAGES), CTL_PAGE_MSG_SELECT,
                 reinterpret_cast<void*>(uintptr_t(ATTRIB_PAGE_TITLES)), nullptr);
    // Destroying the window is what stores the page; selecting it alone doesn't. The new window
    // takes over m_window, so TearDown closes that one.
    FrameDestroy(m_window);
    EXPECT_EQ(AttribFrameLastPage(), uint32_t(ATTRIB_PAGE_TITLES));
    m_window = Ctl(AttribFrameProc, 0, 10, 10, 400, 500);
    EXPECT_EQ(Page(), int32_t(ATTRIB_PAGE_TITLES));
}

TEST_F(AttribFrameTest, ProfessionsFollowTheControlledAgentOnly) {
    m_window = Ctl(AttribFrameProc, 0, 10, 10, 400, 500);
    const uint32_t text = FrameGetChild(m_window, ATTRIB_FRAME_CHILD_PROFESSIONS);
    const std::u16string both = TextOf(text);
    // The service already reports a single profession, but the text must not change until a
    // message for the controlled agent arrives.
    s_frame.secondary = 0;
    // The first word is the agent. Agent 9 isn't the controlled one, which the test services give
    // as 0, so this message must not cause a new read.
    uintptr_t other[3] = {9, 1, 0};
    FrameBroadcastMsg(0x1000001d, other, nullptr);
    EXPECT_EQ(TextOf(text), both);
    uintptr_t own[3] = {0, 1, 0};
    FrameBroadcastMsg(0x1000001d, own, nullptr);
    EXPECT_EQ(TextOf(text), Coded(TextEncodeId(501)));
}

TEST_F(AttribFrameTest, ExperienceBarIsClamped) {
    struct Case {
        uint32_t experience, start, term, max, value;
    } cases[] = {
        {150, 100, 300, 200, 50},  {100, 100, 300, 200, 0},
        {50, 100, 300, 200, 0},    // below the level: empty, no wrap
        {900, 100, 300, 200, 200}, // beyond the level: full
        {5, 10, 3, 0, 0},          // bounds the wrong way round
    };
    // Each case gets a new pane, because creating it runs the update with the values just set.
    for (const Case& c : cases) {
        s_frame.experience = c.experience;
        s_frame.start = c.start;
        s_frame.term = c.term;
        const uint32_t pane = Ctl(AttribStatsProc, 0, 10, 10, 300, 40);
        const uint32_t bar = FrameGetChild(pane, ATTRIB_STATS_CHILD_BAR);
        uint32_t max = 0, value = 0;
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURR, nullptr, &value);
        EXPECT_EQ(max, c.max) << c.experience;
        EXPECT_EQ(value, c.value) << c.experience;
        FrameDestroy(pane);
    }
}

TEST_F(AttribFrameTest, AccountNameLine) {
    const uint32_t page = Ctl(AttribAccountProc, 0, 10, 10, 300, 200);
    const uint32_t line = FrameGetChild(page, ATTRIB_ACCOUNT_CHILD_NAME);
    EXPECT_FALSE(FrameIsShown(line));
    // An empty name has to hide the line just as a null one does.
    s_frame.account = u"";
    FrameBroadcastMsg(0x1000002a, nullptr, nullptr);
    EXPECT_FALSE(FrameIsShown(line));
    s_frame.account = u"Acct";
    FrameBroadcastMsg(0x1000002b, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(line));
    // Both lines are markup texts and hold their coded texts.
    CArray<char16_t> coded;
    CtlTextMlGetCodedText(line, &coded);
    ASSERT_NE(coded.Count(), 0u);
    EXPECT_EQ(std::u16string(coded.Ptr()),
              Coded(TextEncode(59947, TEXT_PARAM_LITERAL1, u"Acct", 0u)));
    CtlTextMlGetCodedText(FrameGetChild(page, ATTRIB_ACCOUNT_CHILD_TEXT), &coded);
    ASSERT_NE(coded.Count(), 0u);
    EXPECT_EQ(std::u16string(coded.Ptr()), Coded(TextEncodeId(59946)));
    FrameDestroy(page);
}

TEST_F(AttribFrameTest, AccountStatFollowsTheValues) {
    const uint32_t row = Ctl(AttribAccountStatProc, 0, 10, 10, 300, 40);
    // The number sits two levels down: child 0 of the row is the stat control, which holds the
    // value text.
    const uint32_t value = FrameGetChild(FrameGetChild(row, 0), UI_STAT_CHILD_VALUE);
    ASSERT_NE(value, 0u);
    const std::u16string before = TextOf(value);
    FrameBroadcastMsg(0x1000002c, nullptr, nullptr);
    EXPECT_EQ(TextOf(value), before) << "no account data: the row keeps its value";
    s_frame.hasValues = true;
    s_frame.value6 = 42;
    FrameBroadcastMsg(0x1000002c, nullptr, nullptr);
    const std::u16string shown = TextOf(value);
    EXPECT_NE(shown, before);
    s_frame.value6 = 43;
    // The name message must refresh the number too, here from 42 to 43. Comparing for a difference
    // keeps the test independent of how numbers are written.
    FrameBroadcastMsg(0x1000002a, nullptr, nullptr);
    EXPECT_NE(TextOf(value), shown);
    FrameDestroy(row);
}
