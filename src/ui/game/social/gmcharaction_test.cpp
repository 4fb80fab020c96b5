/*
 * Drives the action button with hand-made mouse messages and checks the items of its list, the
 * colours of their texts and the notifications its parent receives. Messages go straight to the
 * chosen frame, so a test decides which frame gets a press, move or release. The notes are shared
 * and recorded for every control; creating a button clears them, and the choices are filtered out
 * afterwards. A layout pass must follow a press before item positions mean anything.
 */
#include "ui/game/social/gmcharaction.h"

#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictledit_test_util.h"

#include <string>
#include <vector>

namespace {
namespace gmcharactiontest {

using ctltest::s_ctlNotes;

class GmCharActionTest : public uiskintest::UiCtlTextTest {
  protected:
    uint32_t Button(uint32_t allowed, const char16_t* name = u"Mira Vale") {
        // The name field starts zeroed, which ends a short name, since the copy below adds no
        // terminator.
        GmCharActionCreate create{allowed, {}};
        std::u16string(name).copy(create.name, GM_CHAR_ACTION_NAME_CHARS);
        const uint32_t id = Ctl(GmCharActionProc, 0, 10, 300, 100, 20, &create, 7);
        // Forgets the notes sent during creation, so a test counts only what its own input caused.
        s_ctlNotes.clear();
        return id;
    }
    static uint32_t List(uint32_t button) {
        return FrameGetChild(button, GM_CHAR_ACTION_CHILD_LIST);
    }
    static std::vector<uint32_t> Codes(uint32_t button) {
        return ctltest::FrameListCodes(List(button));
    }
    static uint32_t Item(uint32_t button, uint32_t action) {
        return CtlFrameListGetItemFrameId(List(button), action);
    }
    // The held argument is the button state after the event, so a release passes 0. Drags over the
    // list pass 0 for over, as the pointer has left the button.
    static void Mouse(uint32_t frame, uint32_t msg, Coord2f at, uint32_t held, uint32_t over = 1) {
        FrameMsgMouse m{0, 0, at.x, at.y, over, held, 0};
        IFrameSend(IFrameFromId(frame), msg, &m, nullptr);
    }
    // The centre of an action's item in the button's client coordinates.
    static Coord2f ItemCentre(uint32_t button, uint32_t action) {
        // The reverse of the button's own conversion: the client origin is subtracted here and
        // added again when the button looks for the item.
        const Rect2f item = FrameGetOuterRect(Item(button, action));
        const Rect2f client = FrameGetClientRect(button);
        return Coord2f{(item.x0 + item.x1) / 2 - client.x0, (item.y0 + item.y1) / 2 - client.y0};
    }
    // The highlight is read from the colour of the item's text, which changes together with it.
    static uint32_t Color(uint32_t item) {
        uint32_t color = 0;
        FrameSendMsg(FrameGetChild(item, GM_CHAR_ACTION_ITEM_CHILD_TEXT), CTLTEXT_MSG_GET_COLOR,
                     nullptr, &color);
        return color;
    }
    static std::vector<ctltest::CtlNote> Chosen() {
        std::vector<ctltest::CtlNote> chosen;
        for (const ctltest::CtlNote& n : s_ctlNotes)
            if (n.id == GM_CHAR_ACTION_NOTIFY_CHOSEN)
                chosen.push_back(n);
        return chosen;
    }
    // The list gets its rectangle only during layout, so without the run ItemCentre would read
    // items that are not yet placed.
    static void Press(uint32_t button, Coord2f at = Coord2f{5, 5}) {
        Mouse(button, FRAME_MSG_MOUSE_DOWN, at, FRAME_MOUSE_LEFT);
        FrameLayoutRun();
    }
};

// 0x25 is binary 100101 and gives actions 0, 2 and 5. When no action bit is left the list is not
// opened at all, rather than opened empty.
TEST_F(GmCharActionTest, PressOpensOneItemPerAllowedActionLowestFirst) {
    struct Case {
        uint32_t allowed;
        std::vector<uint32_t> codes;
    } cases[] = {
        {0x00, {}},
        {0xc0, {}}, // only the six action bits count
        {0x25, {0, 2, 5}},
        {0xff, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        const uint32_t button = Button(c.allowed);
        Press(button);
        EXPECT_EQ(Codes(button), c.codes) << std::hex << c.allowed;
        EXPECT_EQ(List(button) != 0, !c.codes.empty()) << std::hex << c.allowed;
        FrameDestroy(button);
    }
}

TEST_F(GmCharActionTest, ItemsCarryTheActionTextWithTheName) {
    // Written out again instead of taken from the code under test, so a changed or reordered table
    // is noticed.
    const uint32_t texts[GM_CHAR_ACTIONS] = {443, 439, 440, 441, 442, 445};
    const uint32_t button = Button(0x3f);
    Press(button);
    for (uint32_t action = 0; action < GM_CHAR_ACTIONS; ++action) {
        EXPECT_EQ(GmCharActionText(action), texts[action]);
        CArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(Item(button, action), GM_CHAR_ACTION_ITEM_CHILD_TEXT), &coded);
        EXPECT_EQ(std::u16string(coded.Ptr()),
                  std::u16string(TextEncode(texts[action], TEXT_PARAM_LITERAL1, u"Mira Vale", 0u)))
            << action;
        EXPECT_EQ(Color(Item(button, action)), 0xFFF0F0F0u);
    }
    EXPECT_EQ(GmCharActionText(GM_CHAR_ACTION_NONE), 0u);
}

TEST_F(GmCharActionTest, AFullWidthNameIsCutWithinItsField) {
    GmCharActionCreate create{0x1, {}};
    // Fills all 20 characters and leaves no terminator, so a copy that relied on one would read
    // past the field.
    for (char16_t& c : create.name)
        c = u'q';
    const uint32_t button = Ctl(GmCharActionProc, 0, 10, 300, 100, 20, &create, 7);
    Press(button);
    CArray<char16_t> coded;
    CtlTextGetCodedText(FrameGetChild(Item(button, 0), GM_CHAR_ACTION_ITEM_CHILD_TEXT), &coded);
    // One place is kept for the terminator, so 19 characters remain.
    const std::u16string name(GM_CHAR_ACTION_NAME_CHARS - 1, u'q');
    EXPECT_EQ(std::u16string(coded.Ptr()),
              std::u16string(TextEncode(443, TEXT_PARAM_LITERAL1, name.c_str(), 0u)));
}

TEST_F(GmCharActionTest, ListHangsBelowTheButtonLeftAligned) {
    const uint32_t button = Button(0x3);
    Press(button);
    const Rect2f list = FrameGetOuterRect(List(button));
    const Rect2f outer = FrameGetOuterRect(button);
    const Coord2f measured = FrameMeasure(List(button), Coord2f{0, 0});
    EXPECT_EQ(list.x0, FrameGetClientRect(button).x0);
    // The list ends exactly where the client area begins, as its offset is its own measured
    // height.
    EXPECT_EQ(list.y1, FrameGetClientRect(button).y0);
    EXPECT_EQ(list.x1 - list.x0, measured.x);
    EXPECT_EQ(list.y1 - list.y0, measured.y);
    EXPECT_LE(list.y1, outer.y1);
}

// The first press opens the list and the second destroys it. The pointer never moves, so neither
// release has a drag behind it and nothing is chosen.
TEST_F(GmCharActionTest, SecondPressClosesWithoutChoosing) {
    const uint32_t button = Button(0x3);
    Press(button);
    ASSERT_TRUE(List(button));
    Mouse(button, FRAME_MSG_MOUSE_UP, Coord2f{5, 5}, 0);
    Press(button);
    EXPECT_FALSE(List(button));
    Mouse(button, FRAME_MSG_MOUSE_UP, Coord2f{5, 5}, 0);
    EXPECT_TRUE(Chosen().empty());
    // A third press opens it again.
    Press(button);
    EXPECT_TRUE(List(button));
}

TEST_F(GmCharActionTest, DragOntoAnActionHighlightsItAndReleaseChoosesIt) {
    const uint32_t button = Button(0x2c); // actions 2, 3, 5
    const Coord2f press{5, 5};
    Press(button, press);
    // Can be read only now, since the items exist after the press and its layout.
    const Coord2f onThree = ItemCentre(button, 3);
    // A jitter shorter than the drag distance is ignored, even over nothing.
    Mouse(button, FRAME_MSG_MOUSE_MOVE, Coord2f{press.x + 2.5f, press.y + 2.5f}, FRAME_MOUSE_LEFT);
    // The move of 2.5 by 2.5 has a squared length of 12.5, below the 16 that a drag needs, so no
    // item is highlighted.
    for (uint32_t action : {2u, 3u, 5u})
        EXPECT_EQ(Color(Item(button, action)), 0xFFF0F0F0u);
    Mouse(button, FRAME_MSG_MOUSE_MOVE, onThree, FRAME_MOUSE_LEFT, 0);
    EXPECT_EQ(Color(Item(button, 3)), 0xFFFFEAB8u);
    // Moving on moves the highlight.
    Mouse(button, FRAME_MSG_MOUSE_MOVE, ItemCentre(button, 5), FRAME_MOUSE_LEFT, 0);
    EXPECT_EQ(Color(Item(button, 3)), 0xFFF0F0F0u);
    EXPECT_EQ(Color(Item(button, 5)), 0xFFFFEAB8u);
    // The release chooses the item under its own position, which here is also the highlighted one.
    Mouse(button, FRAME_MSG_MOUSE_UP, ItemCentre(button, 5), 0, 0);
    ASSERT_EQ(Chosen().size(), 1u);
    // The code is the button's own child code, given when it was created; the action comes in the
    // first parameter.
    EXPECT_EQ(Chosen()[0].code, 7u);
    EXPECT_EQ(Chosen()[0].p1, 5u);
}

TEST_F(GmCharActionTest, ReleaseAwayFromTheItemsChoosesNothing) {
    const uint32_t button = Button(0x3);
    Press(button);
    // Once dragging, even a move back near the press point counts.
    Mouse(button, FRAME_MSG_MOUSE_MOVE, Coord2f{60, 15}, FRAME_MOUSE_LEFT);
    // This point is one unit from the press, but the move to 60, 15 had already begun a drag, so
    // the release does look for an item and finds none there.
    Mouse(button, FRAME_MSG_MOUSE_MOVE, Coord2f{5, 6}, FRAME_MOUSE_LEFT);
    Mouse(button, FRAME_MSG_MOUSE_UP, Coord2f{5, 6}, 0);
    EXPECT_TRUE(Chosen().empty());
    // A release without a drag chooses nothing either.
    Press(button);
    // The list was still open, so the first of these presses closed it and this one opens it anew
    // with the drag state cleared. The release below is over item 0 but follows no move.
    Press(button);
    Mouse(button, FRAME_MSG_MOUSE_UP, ItemCentre(button, 0), 0, 0);
    EXPECT_TRUE(Chosen().empty());
}

TEST_F(GmCharActionTest, ClickOnAnItemChoosesItAndClosesTheList) {
    // 0x12 is binary 10010, so the list holds just these two items.
    const uint32_t button = Button(0x12); // actions 1 and 4
    Press(button);
    // Releasing the opening press leaves the list open, which the click on an item below needs.
    Mouse(button, FRAME_MSG_MOUSE_UP, Coord2f{5, 5}, 0);
    const uint32_t item = Item(button, 4);
    IFrameSend(IFrameFromId(item), FRAME_MSG_MOUSE_OVER, reinterpret_cast<void*>(1), nullptr);
    EXPECT_EQ(Color(item), 0xFFFFEAB8u);
    Mouse(item, FRAME_MSG_MOUSE_DOWN, Coord2f{1, 1}, FRAME_MOUSE_LEFT);
    Mouse(item, FRAME_MSG_MOUSE_UP, Coord2f{1, 1}, 0);
    ASSERT_EQ(Chosen().size(), 1u);
    // The click went from the item through the list to the button, which took the action from the
    // item's code and then closed the list.
    EXPECT_EQ(Chosen()[0].p1, 4u);
    EXPECT_FALSE(List(button));
}

} // namespace gmcharactiontest
} // namespace
