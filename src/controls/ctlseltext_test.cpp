/*
 * Tests the selectable text item on its own and inside a selecting frame list. The comparison is
 * checked as a plain function. The list tests send messages to items and compare what reaches the
 * parent, collected in one shared log, with the expected sequence. The drawing test looks at the
 * text recorded for an item.
 */
#include "controls/ctlseltext.h"

#include "base/rtl/array.h"
#include "controls/ctl_test_util.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput_test_util.h"

#include <string>
#include <vector>

namespace ctlseltext_test {

// The pairs with a leading 0 show the octal reading: "010" is 8, so it equals "8" and orders
// before "9". "0x10" is 16 and orders after "15".
TEST(CtlTextSelectableCompareTest, NumbersCompareByValueAndTheRestByCharacter) {
    struct Case {
        const char16_t *a, *b;
        int want;
    };
    const Case cases[] = {
        {u"a2", u"a10", -1},  {u"a10", u"a10", 0},    {u"x10a", u"x9b", -1}, {u"010", u"9", -1},
        {u"010", u"8", 0},    {u"0x10", u"15", 1},    {u"b", u"a", 1},       {u"", u"a", -1},
        {u"a10b", u"a10", 1}, {u"v1.10", u"v1.9", 1},
    };
    for (const Case& c : cases) {
        // The strings are narrowed character by character for the failure message, which works
        // because the cases use plain ASCII.
        EXPECT_EQ(CtlTextSelectableCompare(c.a, c.b), c.want)
            << std::string(c.a, c.a + std::u16string(c.a).size()) << " / "
            << std::string(c.b, c.b + std::u16string(c.b).size());
        // Swapping the arguments must flip the sign, or a sort based on the comparison would be
        // inconsistent.
        EXPECT_EQ(CtlTextSelectableCompare(c.b, c.a), -c.want);
    }
}

// Filled by SelParentProc. SetUp clears it, and tests clear it again before a part they check
// separately.
std::vector<std::string> s_selLog;

// Writes two kinds of entry. "item 1 8" is notification 8 from the item with code 1, passed on by
// the list; "8 1" is the list's own notification 8 with parameter 1.
int SelParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
            const auto& item = *static_cast<const FrameNotify*>(n.param1);
            s_selLog.push_back("item " + std::to_string(item.code) + " " +
                               std::to_string(item.notifyId));
        } else if (n.notifyId >= FRAME_NOTIFY_EX) {
            s_selLog.push_back(std::to_string(n.notifyId) + " " +
                               std::to_string(reinterpret_cast<uintptr_t>(n.param1)));
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class CtlTextSelectableTest : public inputtest::InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        ctltest::InstallText(false);
        s_selLog.clear();
        m_parent = FrameCreate(0, 0, 1, SelParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, Coord2f{0, 0}, Coord2f{800, 600});
        m_list = FrameCreate(m_parent, CTL_FRAMELIST_STYLE_SELECT_NEIGHBOUR, 2,
                             CtlFrameListSelectProc, nullptr, nullptr);
        FrameSetRect(m_list, Coord2f{0, 0}, Coord2f{200, 300});
    }
    // The text is set by message because the item would take a creation parameter as coded text
    // and wait for it to be decoded.
    uint32_t Item(uint32_t code, const char16_t* text, uint32_t styles = 0) {
        const uint32_t item =
            CtlFrameListAddItem(m_list, styles, code, CtlTextSelectableProc, nullptr);
        FrameSendMsg(item, CTL_TEXTSELECTABLE_MSG_SET_TEXT, const_cast<char16_t*>(text), nullptr);
        return item;
    }
    // Sends the message straight to the item's frame. The left button is marked as held for a
    // press and as up for a release.
    static void Press(uint32_t item, uint32_t msg = FRAME_MSG_MOUSE_DOWN) {
        FrameMsgMouse m{0, 0, 5, 5, 1, msg == FRAME_MSG_MOUSE_DOWN ? FRAME_MOUSE_LEFT : 0u, 0};
        IFrameSend(IFrameFromId(item), msg, &m, nullptr);
    }
    static std::u16string Text(uint32_t item) {
        CArray<char16_t> text(16);
        CtlTextSelectableGetText(item, &text);
        return text.Ptr();
    }
    uint32_t m_parent = 0, m_list = 0;
};

TEST_F(CtlTextSelectableTest, PressingSelectsThroughTheListAndActivates) {
    const uint32_t a = Item(1, u"alpha");
    const uint32_t b = Item(2, u"beta", CTL_TEXTSELECTABLE_STYLE_ACTIVATE_ON_RELEASE);
    Item(3, u"gamma");
    Press(a);
    Press(b);
    Press(b); // already selected: activation only on release
    Press(b, FRAME_MSG_MOUSE_UP);
    // Pressing a selects it and activates it. The first press on b moves the selection without
    // activating, the second adds nothing, and the release gives "item 2 8".
    EXPECT_EQ(s_selLog, (std::vector<std::string>{"8 1", "item 1 8", "7 1", "8 2", "item 2 8"}));
    bool selected = false;
    FrameSendMsg(b, CTL_TEXTSELECTABLE_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_TRUE(selected);
    FrameSendMsg(a, CTL_TEXTSELECTABLE_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_FALSE(selected);

    // Disabling or making the selected item unselectable gives the selection to a neighbour.
    s_selLog.clear();
    // The disabled item asks to be released, and the list moves the selection to item 3.
    FrameEnable(b, false);
    uint32_t code = 0;
    EXPECT_TRUE(CtlFrameListGetSelection(m_list, &code));
    EXPECT_EQ(code, 3u);
    // A null parameter means unselectable. The selection then returns to item 2, which is still
    // disabled but selectable, so the assertion on selecting holds.
    FrameSendMsg(FrameGetChild(m_list, 3), CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE, nullptr, nullptr);
    EXPECT_TRUE(CtlFrameListGetSelection(m_list, &code));
    EXPECT_EQ(code, 2u) << "no shown item after it: the one before";
    EXPECT_EQ(s_selLog, (std::vector<std::string>{"7 2", "8 3", "7 3", "8 2"}));
}

TEST_F(CtlTextSelectableTest, SortHandlerOrdersItemsNaturally) {
    Item(1, u"item10");
    Item(2, u"item9");
    Item(3, u"item010");
    Item(4, u"apple");
    CtlFrameListSetSortHandler(m_list, CtlTextSelectableSortHandler);
    std::vector<std::u16string> order;
    for (uint32_t c = FrameGetRelative(m_list, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(m_list, FRAME_REL_NEXT_CHILD, c))
        order.push_back(Text(c));
    // "item010" reads as octal 8 and so comes before 9 and 10. "apple" is placed by its first
    // letter.
    EXPECT_EQ(order, (std::vector<std::u16string>{u"apple", u"item010", u"item9", u"item10"}));
}

TEST_F(CtlTextSelectableTest, CodedTextsAreDecodedAgainOnALanguageChange) {
    // Decoded texts now wait until DeliverAll, which lets the test look at the item in between.
    ctltest::InstallText(true);
    const uint32_t item = CtlFrameListAddItem(m_list, CTL_TEXTSELECTABLE_STYLE_LINE_HEIGHT, 7,
                                              CtlTextSelectableProc, const_cast<char16_t*>(u"hi"));
    EXPECT_EQ(Text(item), u"");
    Coord2f size = FrameMeasure(item, Coord2f{100, 100});
    // One line of 20 and the top inset of 2, although no text is shown yet.
    EXPECT_FLOAT_EQ(size.y, 20 + 2) << "a line high without a text, plus the insets";
    // The two spare units stand above the text.
    const FrameInsets insets = FrameGetClientInsets(item);
    EXPECT_EQ((std::vector<float>{insets.left, insets.bottom, insets.right, insets.top}),
              (std::vector<float>{1, 0, 1, 2}));
    s_selLog.clear();
    ctltest::DeliverAll();
    EXPECT_EQ(Text(item), u"HI");
    // Notification 9 from the item with code 7 says that its text was decoded.
    EXPECT_EQ(s_selLog, (std::vector<std::string>{"item 7 9"}));
    FrameMsgLanguage lang{1, 0};
    IFrameSend(IFrameFromId(item), FRAME_MSG_LANGUAGE, &lang, nullptr);
    // The old decoded text is dropped at once, before the new one is delivered.
    EXPECT_EQ(Text(item), u"");
    ctltest::DeliverAll();
    EXPECT_EQ(Text(item), u"HI");
    // A number widens the item; a literal text stays through a language change.
    CtlTextSelectableSetNumber(item, 12, 30);
    size = FrameMeasure(item, Coord2f{100, 100});
    // The text takes 16, the number 30, and the left and right insets 1 each.
    EXPECT_FLOAT_EQ(size.x, 16 + 30 + 2);
    FrameSendMsg(item, CTL_TEXTSELECTABLE_MSG_SET_TEXT, const_cast<char16_t*>(u"lit"), nullptr);
    IFrameSend(IFrameFromId(item), FRAME_MSG_LANGUAGE, &lang, nullptr);
    // A literal asks for no decoding, so the language change leaves no request waiting.
    EXPECT_TRUE(ctltest::s_pending.empty());
    EXPECT_EQ(Text(item), u"lit");
}

using CtlTextSelectableDeathTest = CtlTextSelectableTest;

TEST_F(CtlTextSelectableDeathTest, SelectingAnUnselectableItemIsFatal) {
    const uint32_t item = Item(1, u"x");
    FrameSendMsg(item, CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE, nullptr, nullptr);
    // The list passes the selection on to the item, whose own assertion on selectable ends the
    // process.
    EXPECT_DEATH(CtlFrameListSetSelection(m_list, 1), "m_selectable");
}

class CtlSelTextDrawTest : public ctltest::CtlTest {};

TEST_F(CtlSelTextDrawTest, TextIsDrawnInTheStyleColourWhileEnabledAndGreyWhileDisabled) {
    const uint32_t item = Ctl(CtlTextSelectableProc, 0, 0, 0, 200, 20);
    FrameSendMsg(item, CTL_TEXTSELECTABLE_MSG_SET_TEXT, const_cast<char16_t*>(u"abc"), nullptr);
    CtlTextSelectableSetNumber(item, 7, 30);
    // The mask asks for the text layer alone, so just the number and the text are recorded, in
    // that order.
    const auto enabled = Draw(item, 0x40, 200, 20);
    ASSERT_EQ(enabled.size(), 2u);
    EXPECT_EQ(enabled[0].text, u"7");
    EXPECT_EQ(enabled[1].text, u"abc");
    // Read from the drawing rather than written down, so the test does not depend on the style's
    // actual color.
    const uint32_t styleColor = enabled[1].color;
    EXPECT_NE(styleColor, 0xFF808080u);
    FrameEnable(item, false);
    const auto disabled = Draw(item, 0x40, 200, 20);
    ASSERT_EQ(disabled.size(), 2u);
    EXPECT_EQ(disabled[0].color, 0xFF808080u);
    EXPECT_EQ(disabled[1].color, 0xFF808080u);
}

} // namespace ctlseltext_test
