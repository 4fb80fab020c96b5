/*
 * Drives the controls through real frames: a test creates one, sends it messages or sets its
 * children's text, then checks the coded text, insets, rectangles or recorded drawing. The
 * fixture's helpers find the two children of a statistic and hide the casts that messages need.
 * Expected sizes are mostly derived from measuring the parts, so the tests depend on few font
 * widths.
 */
#include "ui/game/character/uictlstat.h"

#include "base/rtl/array.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictlbtn.h"

#include <string>
#include <vector>

namespace {
namespace uictlstattest {

using uiskintest::Art;
using uiskintest::ExpectInsets;

// Copies up to the first terminator, so a terminator counted in the array does not spoil a
// comparison with a plain string.
std::u16string Coded(uint32_t frame) {
    CArray<char16_t> out;
    CtlTextGetCodedText(frame, &out);
    std::u16string s;
    for (char16_t c : out) {
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

class UiCtlStatTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    // The code is raised before use, so each control made in a test gets its own, starting at 11.
    // The outer size of 200 by 20 becomes a client area of 200 by 16.
    uint32_t Stat() { return Ctl(UiCtlStatProc, 0, 10, 10, 200, 20, nullptr, ++m_code); }
    static uint32_t Name(uint32_t stat) { return FrameGetChild(stat, UI_STAT_CHILD_NAME); }
    static uint32_t Value(uint32_t stat) { return FrameGetChild(stat, UI_STAT_CHILD_VALUE); }
    // FrameSendMsg takes a mutable pointer; the cast lets tests pass constant strings.
    static void Send(uint32_t id, uint32_t msg, const void* p1) {
        FrameSendMsg(id, msg, const_cast<void*>(p1), nullptr);
    }
    // Turns position and size into corners, so that edges can be compared directly.
    static Rect2f RectOf(uint32_t id) {
        Coord2f pos{}, size{};
        FrameGetRect(id, &pos, &size, nullptr, nullptr);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    uint32_t m_code = 10;
};

} // namespace uictlstattest
} // namespace

using namespace uictlstattest;

TEST_F(UiCtlStatTest, SignedNumbersChooseTheTextAndCarryTheMagnitude) {
    struct Case {
        int32_t n;
        uint32_t textId;
        uint32_t param;
    };
    // Covers both sides of zero and both ends of the range. INT32_MIN is the case whose magnitude,
    // 2147483648, does not fit a signed 32-bit number.
    const Case cases[] = {
        {-12, UI_STAT_TEXT_NEGATIVE, 12},
        {0, UI_STAT_TEXT_NUMBER, 0},
        {7, UI_STAT_TEXT_NUMBER, 7},
        {-1, UI_STAT_TEXT_NEGATIVE, 1},
        {INT32_MAX, UI_STAT_TEXT_NUMBER, 2147483647u},
        {INT32_MIN, UI_STAT_TEXT_NEGATIVE, 2147483648u},
    };
    // One statistic serves all the cases, so each number must also replace the text of the one
    // before.
    const uint32_t stat = Stat();
    for (const Case& c : cases) {
        // Widening through intptr_t keeps the sign, which the control drops again when it narrows
        // the pointer to 32 bits.
        Send(stat, UI_STAT_MSG_SET_NUMBER, reinterpret_cast<void*>(intptr_t(c.n)));
        const std::u16string want(TextEncode(c.textId, TEXT_PARAM_NUM1, c.param, 0));
        EXPECT_EQ(Coded(Value(stat)), want) << c.n;
    }
}

TEST_F(UiCtlStatTest, NameAndTextGoToTheirChildrenAndAMissingOneChangesNothing) {
    const uint32_t stat = Stat();
    const std::u16string name(TextEncodeId(1366)), text(TextEncodeId(1368));
    Send(stat, UI_STAT_MSG_SET_NAME, name.c_str());
    Send(stat, UI_STAT_MSG_SET_TEXT, text.c_str());
    // The null messages come after valid ones, so the checks below show that the earlier texts
    // survived.
    Send(stat, UI_STAT_MSG_SET_NAME, nullptr);
    Send(stat, UI_STAT_MSG_SET_TEXT, nullptr);
    EXPECT_EQ(Coded(Name(stat)), name);
    EXPECT_EQ(Coded(Value(stat)), text);
}

TEST_F(UiCtlStatTest, ChildrenIgnoreTheMouseAndTheValueIsFramed) {
    const uint32_t stat = Stat();
    ExpectInsets(FrameGetClientInsets(stat), FrameInsets{0, 2, 0, 2});
    for (uint32_t child : {Name(stat), Value(stat)}) {
        ASSERT_NE(child, 0u);
        EXPECT_EQ(FrameGetMouseFlags(child), 0u);
    }
    EXPECT_TRUE(FrameHasClass(Name(stat), CtlTextProc));
    // The border is found as a class on the value's own frame, not as a separate child.
    EXPECT_TRUE(FrameHasClass(Value(stat), UiCtlStatValueBorderProc));
    // The panel border's insets, two less at the bottom.
    ExpectInsets(FrameGetClientInsets(Value(stat)), FrameInsets{6, 2, 6, 4});
}

TEST_F(UiCtlStatTest, ValueBoxIsAtLeast23Wide) {
    const uint32_t stat = Stat();
    struct Case {
        const char16_t* text;
        bool widened;
    };
    // The two short texts are expected to be narrower than the minimum and raised to it; the nine
    // digits must exceed it, which shows that the minimum is not a fixed width.
    const Case cases[] = {{u"", true}, {u"1", true}, {u"123456789", false}};
    for (const Case& c : cases) {
        CtlTextSetText(Value(stat), c.text);
        // The border adds 6 on each side.
        const float inner = Measure(Value(stat), 500, 20).x - 12;
        if (c.widened)
            EXPECT_EQ(inner, UI_STAT_VALUE_MIN_WIDTH) << std::u16string(c.text).size();
        else
            EXPECT_GT(inner, UI_STAT_VALUE_MIN_WIDTH);
    }
}

TEST_F(UiCtlStatTest, NameOnTheLeftValueOnTheRightAndMeasureAddsTheGap) {
    const uint32_t stat = Stat();
    CtlTextSetText(Name(stat), u"Strength");
    CtlTextSetText(Value(stat), u"12");
    FrameLayoutRun();
    // 196 by 16 is an arbitrary offer to measure in; the layout checks further down use the real
    // client width of 200.
    const Coord2f value = Measure(Value(stat), 196, 16);
    // The name is offered what the value and the gap leave. For a value 35 wide that is 196 - 35 -
    // 5 = 156.
    const Coord2f name = Measure(Name(stat), 196 - value.x - 5, 16);
    const Coord2f all = Measure(stat, 196, 16);
    EXPECT_EQ(all.x, value.x + 5 + name.x);
    // Laid out in the client rect (200 x 16 after the insets).
    const Rect2f v = RectOf(Value(stat)), n = RectOf(Name(stat));
    // The value ends flush with the right edge at its measured width.
    EXPECT_EQ(v.x1, 200.0f);
    EXPECT_EQ(v.x1 - v.x0, value.x);
    EXPECT_EQ(n.x0, 0.0f);
    // Only an overlap is ruled out here, since layout itself reserves no gap between the two.
    EXPECT_LE(n.x1, v.x0);
}

TEST_F(UiCtlStatTest, SmallTextUsesTextStyle3) {
    const uint32_t id = Ctl(UiCtlSmallTextProc, 0, 0, 0, 100, 20, nullptr, ++m_code);
    EXPECT_EQ(FrameGetTextStyle(id), 3u);
    EXPECT_TRUE(FrameHasClass(id, CtlTextProc));
}

TEST_F(UiCtlStatTest, TitlePanelDrawsItsStripAndTitleAboveTheContent) {
    const uint32_t id = ClassPanel(UiCtlTitlePanelProc, 0, ++m_code);
    ExpectInsets(FrameGetClientInsets(id), FrameInsets{0, 0, 0, 20});
    // r = {-3, -5, 203, 112}; the strip spans r less 8 at the sides, 32 down from its top.
    EXPECT_EQ(DrawArt(id, 0x1, 200, 100), (std::vector<Art>{{134732, {5, 80, 195, 112}, 0}}));
    // The title layer draws nothing until the frame has a title, so the same call is repeated
    // after FrameSetTitle.
    EXPECT_TRUE(Draw(id, 0x8, 200, 100).empty()) << "no title";
    FrameSetTitle(id, u"Bag");
    const std::vector<ctltest::CtlDrawn> drawn = Draw(id, 0x8, 200, 100);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, u"Bag");
    EXPECT_EQ(drawn[0].color, 0xFFDCDCDCu);
    // The title layer must hold text only; the strip belongs to the other mask bit.
    EXPECT_TRUE(DrawArt(id, 0x8, 200, 100).empty());
}

TEST_F(UiCtlStatTest, PlusButtonReadsPlusAndIsWiderThanTheGameButton) {
    static const char16_t minus[] = {CONCAT_LITERAL, u'-', TERM_INTERMEDIATE, TERM_FINAL};
    struct Case {
        const void* createParam; // the plain button shows "+" without one
    };
    const Case cases[] = {{nullptr}, {minus}};
    for (const Case& c : cases) {
        const uint32_t plus = Ctl(UiCtlPlusButtonProc, 0, 0, 0, 40, 20, c.createParam, ++m_code);
        // The reference is a plain game button with the same style and text. It has no default
        // text, so the plus sign is passed explicitly when the case gives no parameter.
        const uint32_t plain = Ctl(UiCtlBtnProc, UI_BTN_STYLE_FRAMED, 0, 30, 40, 20,
                                   c.createParam ? c.createParam : u"\x0003+\x0001", ++m_code);
        // The plus button sets this flag through its base class query. Setting it here by hand
        // leaves the added 16 as the one expected difference in size.
        FrameSetClassFlags(plain, UiCtlBtnProc, UI_BTN_WIDE, 0);
        EXPECT_TRUE(FrameTestStyles(plus, UI_BTN_STYLE_FRAMED));
        const std::vector<ctltest::CtlDrawn> drawn = Draw(plus, ~0u, 40, 20);
        const std::vector<ctltest::CtlDrawn> want = Draw(plain, ~0u, 40, 20);
        ASSERT_EQ(drawn.size(), 1u);
        ASSERT_EQ(want.size(), 1u);
        EXPECT_EQ(drawn[0].text, want[0].text);
        const Coord2f a = Measure(plus, 300, 20), b = Measure(plain, 300, 20);
        EXPECT_EQ(a.x, b.x + 16);
        EXPECT_EQ(a.y, b.y);
    }
}
