/*
 * Exercises the drop-down list control through its public calls, its messages and simulated
 * keyboard and mouse input. Lists are built under one parent frame whose procedure writes the
 * notices it receives into a shared text log, and tests compare that log with the exact sequence
 * they expect. In those strings the first number is the notice id and the second its parameter: 8
 * goes with opening, 6 with a new selection and its row, 7 with closing. The fixture empties the
 * log before each test, and a test clears it again when earlier notices would disturb a
 * comparison.
 */
#include "controls/ctldropdown.h"

#include "os/osinput.h"
#include "controls/ctldef.h"
#include "controls/ctllist.h"
#include "controls/ctltext_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput_test_util.h"

#include <string>
#include <vector>

namespace ctldropdown_test {

std::vector<std::string> s_dropLog;

// Only ids from FRAME_NOTIFY_EX upwards are logged. Here param1 carries a number and not an
// address, so it is printed as an integer. Every message still goes on to the base procedure.
int DropParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId >= FRAME_NOTIFY_EX)
            s_dropLog.push_back(std::to_string(n.notifyId) + " " +
                                std::to_string(reinterpret_cast<intptr_t>(n.param1)));
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Orders texts alphabetically.
int Alphabetical(const char16_t* a, uint32_t, const char16_t* b, uint32_t) {
    // Answers 1 when a comes strictly before b and 0 otherwise, equal texts included. The lengths
    // are ignored, so both texts must end in a zero.
    return std::u16string(a) < std::u16string(b);
}

class CtlDropListTest : public inputtest::InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        ctltest::InstallText(false);
        s_dropLog.clear();
        m_parent = FrameCreate(0, 0, 1, DropParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, Coord2f{0, 0}, Coord2f{800, 600});
    }
    // Item texts are separated by zeros; the literal's own final zero supplies the empty text that
    // ends the list. Null makes a list without items.
    uint32_t Make(const char16_t* texts, uint32_t styles = CTL_STYLE_TAB_STOP, float y = 300) {
        const uint32_t d = FrameCreate(m_parent, styles, 2, CtlDropListProc,
                                       const_cast<char16_t*>(texts), nullptr);
        FrameSetRect(d, Coord2f{50, y}, Coord2f{100, 20});
        FrameLayoutRun();
        return d;
    }
    static std::u16string ItemText(uint32_t d, int32_t index) {
        // The "?" survives if the call writes nothing, which keeps that case apart from an item
        // whose text is empty.
        char16_t buffer[32] = u"?";
        CtlDropListGetItemText(d, index, 32, buffer);
        return buffer;
    }
    static void Key(uint32_t key) {
        Down(key);
        Up(key);
    }
    // Lays the popup out and builds its rows so that it can be hit.
    static uint32_t ShowPopup(uint32_t d) {
        FrameLayoutRun();
        const uint32_t popup = FrameGetChild(d, CTL_DROPLIST_CODE_LIST);
        Coord2f size{0, 0};
        FrameGetRect(popup, nullptr, &size, nullptr, nullptr);
        FrameUpdateContentParams p{0xFFFFFFFFu, size, Rect2f{0, 0, size.x, size.y},
                                   Rect2f{0, 0, size.x, size.y}};
        IFrameSend(IFrameFromId(popup), FRAME_MSG_UPDATE_CONTENT, &p, nullptr);
        return popup;
    }
    uint32_t m_parent = 0;
};

TEST_F(CtlDropListTest, ItemsFromTheCreateListAndLaterOnes) {
    const uint32_t empty = Make(nullptr);
    EXPECT_EQ(CtlDropListGetSelection(empty), -1);
    CtlDropListAddItem(empty, u"x", 5);
    CtlDropListAddItemDisabled(empty, u"y", 6);
    EXPECT_EQ(CtlDropListGetSelection(empty), -1) << "adding selects nothing";
    EXPECT_EQ(CtlDropListGetCount(empty), 2u);
    EXPECT_EQ(CtlDropListGetItemData(empty, 1), 6u);
    // Index -1 addresses the last item here: the data of item 1 changes from 6 to 9.
    CtlDropListSetItemData(empty, -1, 9);
    EXPECT_EQ(CtlDropListGetItemData(empty, 1), 9u);

    const uint32_t d = Make(u"red\0green\0blue\0");
    EXPECT_EQ(CtlDropListGetCount(d), 3u);
    EXPECT_EQ(CtlDropListGetSelection(d), 0);
    EXPECT_EQ(ItemText(d, 2), u"blue");
    CtlDropListSetSelection(d, 2);
    // The call with -1 leaves row 2 selected; it does not clear the selection.
    CtlDropListSetSelection(d, -1);
    EXPECT_EQ(CtlDropListGetSelection(d), 2);
    EXPECT_TRUE(s_dropLog.empty()) << "setting the selection never notifies";
    FrameSendMsg(d, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(CtlDropListGetCount(d), 0u);
    EXPECT_EQ(CtlDropListGetSelection(d), -1);
}

TEST_F(CtlDropListTest, ArrowKeysOpenAndMoveEscapeCloses) {
    const uint32_t d = Make(u"a\0b\0c\0", 0);
    ASSERT_EQ(FrameSetFocus(d), d);
    // The first arrow key only opens the list, so row 0 stays selected.
    Key(KEY_DOWN);
    EXPECT_TRUE(CtlDropListIsOpen(d));
    EXPECT_EQ(CtlDropListGetSelection(d), 0);
    // Up at row 0 does nothing, two Downs reach rows 1 and 2, the third Down and Right stay on the
    // last row, and Left returns to 1. Only real changes are logged, hence 6 1, 6 2, 6 1.
    for (uint32_t key : {KEY_UP, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_LEFT})
        Key(key);
    EXPECT_EQ(CtlDropListGetSelection(d), 1);
    // The popup keeps a selection of its own, which must follow the control's.
    int32_t popupSel = -1;
    FrameSendMsg(FrameGetChild(d, CTL_DROPLIST_CODE_LIST), CTL_LIST_MSG_GET_SELECTION, &popupSel,
                 nullptr);
    EXPECT_EQ(popupSel, 1);
    Key(KEY_ESCAPE);
    EXPECT_FALSE(CtlDropListIsOpen(d));
    EXPECT_EQ(s_dropLog, (std::vector<std::string>{"8 0", "6 1", "6 2", "6 1", "7 0"}));
    s_dropLog.clear();
    Key(KEY_UP); // closed: not consumed, nothing happens
    EXPECT_TRUE(s_dropLog.empty());
}

TEST_F(CtlDropListTest, TypingSelectsByPrefixUntilAPause) {
    const uint32_t d = Make(u"apple\0Abacus\0abc\0banana\0");
    CtlDropListOpen(d);
    EXPECT_EQ(FrameGetFocus(), d);
    // A alone matches apple, which is already selected, so nothing is logged. With B the prefix is
    // ab, and Abacus at 1 wins over abc at 2 because it comes first.
    Key(65); // A
    Key(66); // B
    EXPECT_EQ(CtlDropListGetSelection(d), 1) << "ab matches Abacus first, any case";
    // The pause starts a new prefix: b finds banana at 3, whereas abb would match no item.
    FrameTimerAdvance(1.0f);
    Key(66); // B
    EXPECT_EQ(CtlDropListGetSelection(d), 3);
    // Opening through CtlDropListOpen sends no notice, so 8 0 is absent.
    EXPECT_EQ(s_dropLog, (std::vector<std::string>{"6 1", "6 3"}));
}

TEST_F(CtlDropListTest, SortingKeepsTheSelectionOnItsItem) {
    ctltest::InstallText(true);
    const uint32_t d = Make(u"pear\0fig\0apple\0");
    ctltest::DeliverAll();
    CtlDropListSetSelection(d, 1); // fig
    CtlDropListSetSortFunc(d, Alphabetical);
    EXPECT_EQ(ItemText(d, 0), u"APPLE");
    EXPECT_EQ(ItemText(d, 2), u"PEAR");
    // fig has index 1 before and after sorting, so the index alone proves little; the text check
    // confirms the item.
    EXPECT_EQ(CtlDropListGetSelection(d), 1);
    EXPECT_EQ(ItemText(d, CtlDropListGetSelection(d)), u"FIG");
    CtlDropListSetSelection(d, 2);
    // After a language change the texts come back one by one and are sorted each time.
    FrameMsgLanguage lang{1, 0};
    IFrameSend(IFrameFromId(d), FRAME_MSG_LANGUAGE, &lang, nullptr);
    EXPECT_EQ(ItemText(d, 0), u"");
    // One request per item waits, in sorted row order. They are answered out of that order, and
    // the selection must stay with the item that was PEAR.
    ASSERT_EQ(ctltest::s_pending.size(), 3u);
    ctltest::s_pending[2].done(ctltest::s_pending[2].param, u"zebra"); // was PEAR
    ctltest::s_pending[0].done(ctltest::s_pending[0].param, u"ant");   // was APPLE
    ctltest::s_pending[1].done(ctltest::s_pending[1].param, u"cat");   // was FIG
    ctltest::s_pending.clear();
    EXPECT_EQ(ItemText(d, 0), u"ant");
    EXPECT_EQ(ItemText(d, 2), u"zebra");
    EXPECT_EQ(ItemText(d, CtlDropListGetSelection(d)), u"zebra");
}

TEST_F(CtlDropListTest, PopupOpensBelowOrAboveAndPicksARowOnRelease) {
    struct Case {
        float y;
        float popupY;
    };
    // y grows upwards. At 300 there is room below, so three rows of 20 put the popup at -60
    // relative to the control. At 10 only 10 units remain underneath, and the popup sits on top of
    // the control, at 20.
    for (const Case& c : {Case{300, -60}, Case{10, 20}}) {
        const uint32_t d = Make(u"a\0b\0c\0", 0, c.y);
        FrameMsgMouse down{0, 0, 10, 10, 1, FRAME_MOUSE_LEFT, 0};
        IFrameSend(IFrameFromId(d), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
        ASSERT_TRUE(CtlDropListIsOpen(d));
        const uint32_t popup = ShowPopup(d);
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetRect(popup, &pos, &size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(pos.y, c.popupY) << c.y;
        EXPECT_FLOAT_EQ(size.y, 60);
        EXPECT_FLOAT_EQ(size.x, 100);
        // Release over the last row (the lowest 20 of the popup).
        s_dropLog.clear();
        // The position is relative to the control: -55 or 25, which is 5 units into the bottom
        // row.
        FrameMsgMouse up{0, 0, 10, c.popupY + 5, 1, 0, 0};
        IFrameSend(IFrameFromId(d), FRAME_MSG_MOUSE_UP, &up, nullptr);
        EXPECT_FALSE(CtlDropListIsOpen(d));
        EXPECT_EQ(CtlDropListGetSelection(d), 2);
        EXPECT_EQ(s_dropLog, (std::vector<std::string>{"6 2", "7 0"}));
        FrameDestroy(d);
    }
    // Activating the selected row in the popup closes it without a selection notice.
    const uint32_t d = Make(u"a\0b\0");
    CtlDropListOpen(d);
    s_dropLog.clear();
    CtlListActivate a{0, 0, 1, 1};
    FrameSendMsg(FrameGetChild(d, CTL_DROPLIST_CODE_LIST), CTL_LIST_MSG_ACTIVATE, &a, nullptr);
    EXPECT_FALSE(CtlDropListIsOpen(d));
    EXPECT_EQ(s_dropLog, (std::vector<std::string>{"7 0"}));
}

TEST_F(CtlDropListTest, ReleaseOverADisabledRowChoosesNothing) {
    const uint32_t d = Make(u"a\0b\0", 0);
    CtlDropListAddItemDisabled(d, u"c", 0);
    FrameMsgMouse down{0, 0, 10, 10, 1, FRAME_MOUSE_LEFT, 0};
    IFrameSend(IFrameFromId(d), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    ShowPopup(d);
    s_dropLog.clear();
    // The last row, "c", is the lowest 20 of the popup placed 60 below the control.
    FrameMsgMouse up{0, 0, 10, -55, 1, 0, 0};
    IFrameSend(IFrameFromId(d), FRAME_MSG_MOUSE_UP, &up, nullptr);
    // Unlike a release over an enabled row, this one neither notifies nor closes the popup.
    EXPECT_EQ(CtlDropListGetSelection(d), 0);
    EXPECT_TRUE(s_dropLog.empty());
    EXPECT_TRUE(CtlDropListIsOpen(d));
}

TEST_F(CtlDropListTest, ClicksThroughTheWindowOpenFocusAndClose) {
    const uint32_t d = Make(u"a\0b\0");
    // Window position 60, 310 is 10, 10 inside the control placed at 50, 300.
    Press(0, 60, 310, FRAME_MOUSE_LEFT);
    EXPECT_TRUE(CtlDropListIsOpen(d));
    EXPECT_EQ(FrameGetFocus(), d) << "a tab stop takes the focus on a click";
    Release(0, 60, 310, 0);
    EXPECT_TRUE(CtlDropListIsOpen(d)) << "a release over the control itself keeps it open";
    Press(0, 60, 310, FRAME_MOUSE_LEFT);
    Release(0, 60, 310, 0);
    EXPECT_FALSE(CtlDropListIsOpen(d));
    EXPECT_EQ(s_dropLog, (std::vector<std::string>{"8 0", "7 0"}));
    // Losing the focus closes an open list.
    CtlDropListOpen(d);
    FrameSetFocus(0);
    EXPECT_FALSE(CtlDropListIsOpen(d));
}

using CtlDropListDeathTest = CtlDropListTest;

TEST_F(CtlDropListDeathTest, BadIndicesAndTextsAreFatal) {
    // Each death check runs its statement in a child process, so this list can serve all three.
    // With one item, 1 is the first index out of range.
    const uint32_t d = Make(u"a\0");
    EXPECT_DEATH(CtlDropListSetSelection(d, 3), "selection < prop->items.Count()");
    EXPECT_DEATH(CtlDropListGetItemData(d, 1), "msg->index < prop->items.Count()");
    EXPECT_DEATH(CtlDropListAddItem(d, nullptr, 0), "text");
}

} // namespace ctldropdown_test
