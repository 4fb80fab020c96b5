/*
 * Tests the dialog class through real frames: each case opens a window with certain class flags,
 * then reads its insets, hit results, drawn art or text, or sends it input. The fixture resets the
 * preferences around each test, because the Escape hotkey depends on a stored flag. Placement
 * broadcasts are gathered in s_placed by a listener frame. Most expected numbers follow from a 200
 * x 100 window whose y axis points upwards.
 */
#include "ui/controls/uictldlg.h"

#include "event/event.h"
#include "event/frame/frameapi.h"
#include "event/frame/framenonclient.h"
#include "pref/pref.h"
#include "ui/controls/uictl_test_util.h"

#include <vector>

namespace {
namespace uictldlgtest {

using uiskintest::Art;
// Frame ids in the order their broadcasts arrived. The vector outlives a single test, so SetUp
// empties it.
std::vector<uint32_t> s_placed;
using uiskintest::s_invalidations;

// Listens for the placement broadcast.
int ListenerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Copies the id out at once, since the record p1 points to belongs to the sender and lasts
    // only for the broadcast.
    if (hdr->msgId == UI_MSG_WINDOW_PLACED)
        s_placed.push_back(static_cast<const UiMsgWindowPlaced*>(p1)->frame);
    return FrameCallBaseProc(hdr, p1, p2);
}

class UiCtlDlgTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        // The reset must come before PrefInit, so that a flag stored by an earlier test doesn't
        // carry over.
        PrefResetForTest();
        PrefInit();
        s_placed.clear();
    }
    void TearDown() override {
        PrefResetForTest();
        UiCtlSkinTest::TearDown();
    }
    // A 200 x 100 window with the dialog class and the given class flags.
    uint32_t Window(uint32_t flags) { return ClassPanel(UiCtlDlgProc, flags, ++m_code); }
    // The flag as the preferences change it: stored, then announced.
    static void SetNoEscapePref(uint32_t value) {
        // Storing must come first: on the announcement the window reads the flag back with
        // PrefGetFlag and doesn't use the value in the message.
        PrefStoreFlag(UI_PREF_FLAG_NO_ESCAPE_CLOSE, value, false);
        PrefChangeMsg change{UI_PREF_FLAG_NO_ESCAPE_CLOSE, value};
        FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &change, nullptr);
    }
    // Raised before each use, so the first window gets code 11 and no two windows of one test
    // share a code.
    uint32_t m_code = 10;
};

} // namespace uictldlgtest
} // namespace

using namespace uictldlgtest;

TEST_F(UiCtlDlgTest, ClientInsetsFollowTheFlags) {
    struct Case {
        uint32_t flags;
        FrameInsets insets;
    };
    // The rows cover both ways the top inset is set. A title adds 20, giving 10 + 20 = 30, or 3 +
    // 20 = 23 when tight. A close button alone replaces the top with 16, so the tight and the
    // normal window agree there. The UI_DLG_SIZE_Y row shows that a size flag brings the title's
    // inset with it.
    const Case cases[] = {
        {0, {14, 16, 14, 10}},
        {UI_DLG_TIGHT, {9, 10, 9, 3}},
        {UI_DLG_TIGHT | UI_DLG_CLOSE, {9, 10, 9, 16}},
        {UI_DLG_CLOSE, {14, 16, 14, 16}},
        {UI_DLG_TITLE | UI_DLG_CLOSE, {14, 16, 14, 30}},
        {UI_DLG_SIZE_Y | UI_DLG_TIGHT, {9, 10, 9, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const FrameInsets in = FrameGetClientInsets(Window(c.flags));
        EXPECT_EQ(in.left, c.insets.left);
        EXPECT_EQ(in.bottom, c.insets.bottom);
        EXPECT_EQ(in.right, c.insets.right);
        EXPECT_EQ(in.top, c.insets.top);
    }
}

TEST_F(UiCtlDlgTest, HitTestAnswersGripCloseButtonAndCaption) {
    struct Case {
        uint32_t flags;
        float x, y;
        int element; // 1: left as it was
    };
    // Points sit on both sides of the edges, as the lower bound belongs to an area and the upper
    // bound does not. The grip starts at x 200 - 28 = 172 and ends below y 24; the caption starts
    // at y 100 - 20 = 80. Points just past the close button still land on the caption when there
    // is a title bar.
    const Case cases[] = {
        {UI_DLG_SIZE_X | UI_DLG_SIZE_Y, 172, 0, FRAME_ELEMENT_BOTTOM_RIGHT},
        {UI_DLG_SIZE_X | UI_DLG_SIZE_Y, 171.5f, 0, 1},
        {UI_DLG_SIZE_X | UI_DLG_SIZE_Y, 199, 24, 1},
        {UI_DLG_SIZE_X, 199, 23, FRAME_ELEMENT_RIGHT},
        {UI_DLG_SIZE_Y, 180, 10, FRAME_ELEMENT_BOTTOM},
        {0, 180, 10, 1},
        // Close button with a title bar: x in [176, 192), y in [82, 98).
        {UI_DLG_TITLE | UI_DLG_CLOSE, 176, 82, FRAME_ELEMENT_CLOSE},
        {UI_DLG_TITLE | UI_DLG_CLOSE, 192, 90, FRAME_ELEMENT_CAPTION},
        {UI_DLG_TITLE | UI_DLG_CLOSE, 180, 98, FRAME_ELEMENT_CAPTION},
        // Without one: x in [174, 190), y in [86, 102).
        {UI_DLG_CLOSE, 189, 101, FRAME_ELEMENT_CLOSE},
        {UI_DLG_CLOSE, 10, 95, 1},
        {UI_DLG_TITLE, 0, 80, FRAME_ELEMENT_CAPTION},
        {UI_DLG_TITLE, 0, 79.5f, 1},
        {UI_DLG_TITLE, 200, 90, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " at " << c.x << ", " << c.y);
        EXPECT_EQ(HitTestPanel(Window(c.flags), c.x, c.y), c.element);
    }
}

TEST_F(UiCtlDlgTest, FrameArtFollowsTitleSizeAndFill) {
    // A = the 200 x 100 rect grown by 3, 5, 3, 12; the title strip is its top 32.
    const Rect2f all{-3, -5, 203, 112};
    // The strip's lower edge, 112 - 32 = 80, is also the body's upper edge, so the two pieces meet
    // without a gap.
    const Rect2f title{-3, 80, 203, 112};
    const Rect2f body{-3, -5, 203, 80};
    struct Case {
        uint32_t flags;
        uint32_t fill;
        std::vector<Art> art;
    };
    // UI_DLG_TITLE with UI_DLG_TINT expects untinted art, because the tint applies only to the
    // plain frame. A visible fill swaps the body art only when a size flag is set.
    const Case cases[] = {
        {0, 0, {{134710, all, 1}}},
        {UI_DLG_TINT, 0, {{134710, all, 1, 0x50FFFFFF}}},
        {UI_DLG_TITLE | UI_DLG_TINT, 0, {{134731, title, 1}, {134712, body, 1}}},
        {UI_DLG_SIZE_Y, 0, {{134731, title, 1}, {293021, body, 1}}},
        {UI_DLG_SIZE_X, 0, {{134731, title, 1}, {293020, body, 1}}},
        {UI_DLG_SIZE_X | UI_DLG_SIZE_Y, 0, {{134731, title, 1}, {134711, body, 1}}},
        {UI_DLG_SIZE_X, 0xFF102030, {{134731, title, 1}, {158484, body, 1}}},
        // A colour without alpha counts as no fill.
        {UI_DLG_SIZE_X, 0x00102030, {{134731, title, 1}, {293020, body, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const uint32_t id = Window(c.flags);
        // The colour itself travels in the pointer parameter; nothing is pointed to.
        FrameSendMsg(id, UI_DLG_MSG_SET_FILL, reinterpret_cast<void*>(uintptr_t(c.fill)), nullptr);
        // Mask 0x2 is the art layer alone; 0x1 and 0x8 below are the fill and the title.
        EXPECT_EQ(DrawArt(id, 0x2, 200, 100), c.art);
        // Other layers draw no art.
        EXPECT_TRUE(DrawArt(id, 0x1 | 0x8, 200, 100).empty());
    }
}

TEST_F(UiCtlDlgTest, TitleCarriesTheHotkeyLabelInBrackets) {
    struct Case {
        uint32_t flags;
        std::u16string title;
        const char16_t* label;
        std::u16string text;
    };
    // Longer than the 63 characters that fit, so the cut shows. The last case keeps 58 characters
    // of it, which leaves room for just five of the label part.
    const std::u16string longTitle(70, u'x');
    const Case cases[] = {
        {UI_DLG_TITLE, u"Bag", u"", u"Bag"},
        {UI_DLG_TITLE | UI_DLG_CLOSE, u"Bag", u"B", u"Bag  [B]"},
        // Without a title bar there is no title.
        {UI_DLG_CLOSE, u"Bag", u"B", u""},
        // At most 63 characters, with or without the label.
        {UI_DLG_TITLE, longTitle, u"", longTitle.substr(0, 63)},
        {UI_DLG_TITLE, longTitle.substr(0, 58), u"Ctrl+B", longTitle.substr(0, 58) + u"  [Ct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const uint32_t id = Window(c.flags);
        FrameSetTitle(id, c.title.c_str());
        FrameSetHotkeyLabel(id, c.label);
        // Wide enough for the longest title on one line.
        const std::vector<ctltest::CtlDrawn> drawn = Draw(id, 0x8, 2000, 100);
        // An empty expectation means that no text item is drawn at all, not that an empty one is.
        if (c.text.empty()) {
            EXPECT_TRUE(drawn.empty());
            continue;
        }
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].text, c.text);
        EXPECT_EQ(drawn[0].color, 0xFFDCDCDCu);
    }
}

TEST_F(UiCtlDlgTest, FillChangeRedrawsOnlyWhenTheColourChanges) {
    const uint32_t id = Window(UI_DLG_TITLE);
    auto send = [id](uint32_t color) {
        // Zeroed before each send, so the result counts only the redraws this one message caused.
        s_invalidations = 0;
        FrameSendMsg(id, UI_DLG_MSG_SET_FILL, reinterpret_cast<void*>(uintptr_t(color)), nullptr);
        return s_invalidations;
    };
    // The expected zero shows that a new window already has fill 0. The later steps set a colour,
    // repeat it and take it away again.
    EXPECT_EQ(send(0), 0);
    EXPECT_GT(send(0x80FFFFFF), 0);
    EXPECT_EQ(send(0x80FFFFFF), 0);
    EXPECT_GT(send(0), 0);
}

TEST_F(UiCtlDlgTest, EscapeClosesOnlyClosableWindowsWhileThePreferenceAllows) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t prefBefore; // flag preference 69 when the window opens
        uint32_t prefAfter;  // and when Escape is pressed
        bool closes;
    };
    // The third row clears the preference on an open window that can't be closed: the renewed
    // check must still refuse it Escape. The last two rows need the window to follow a change made
    // after it was created.
    const Case cases[] = {
        {"closable", UI_DLG_CLOSE, 0, 0, true},
        {"not closable", 0, 0, 0, false},
        {"not closable, preference off then on", 0, 1, 0, false},
        {"Escape refused by the window", UI_DLG_CLOSE | UI_DLG_NO_ESCAPE, 0, 0, false},
        {"preference set before", UI_DLG_CLOSE, 1, 1, false},
        {"preference set while open", UI_DLG_CLOSE, 0, 1, false},
        {"preference cleared while open", UI_DLG_CLOSE, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set explicitly in each case, because the value left by the case before would otherwise
        // still be stored.
        SetNoEscapePref(c.prefBefore);
        const uint32_t id = Window(c.flags);
        SetNoEscapePref(c.prefAfter);
        Down(UI_KEY_ESCAPE);
        Up(UI_KEY_ESCAPE);
        EXPECT_EQ(!FrameIsValid(id), c.closes);
        // A surviving window would disturb the next case. The one left by "preference set while
        // open" would register Escape again as soon as the last case clears the preference.
        if (FrameIsValid(id))
            FrameDestroy(id);
    }
}

TEST_F(UiCtlDlgTest, CloseButtonShowsPointerAndPress) {
    const uint32_t id = Window(UI_DLG_TITLE | UI_DLG_CLOSE);
    // Only a change that concerns the close button redraws it.
    Frame* frame = IFrameFromId(id);
    s_invalidations = 0;
    const EventMousePayload record{0, 0, 0.5f, 0.5f, 0, 0};
    // Moving over the caption changes nothing about the button, so no redraw may follow.
    IFrameNonclientMouse(frame, FRAME_MSG_MOUSE_MOVE, &record, FRAME_ELEMENT_CAPTION);
    EXPECT_EQ(s_invalidations, 0);
    // Drops the pointer state set above, so that the press sequence starts afresh.
    IFrameNonclientClear(frame);
    // Mask 0x4 is the close button's layer. The images run from normal through pointer over and
    // pressed back to normal.
    EXPECT_EQ(CloseImagesThroughAPress(id, 0x4, 200, 100), (std::vector<uint32_t>{0, 1, 2, 0}));
}

TEST_F(UiCtlDlgTest, MoveAndResizeEndAreBroadcastUnlessTurnedOff) {
    const uint32_t listener = FrameCreate(0, 0, 99, ListenerProc, nullptr, nullptr);
    // Without this registration the listener would not receive the broadcast.
    FrameRegisterMsg(listener, UI_MSG_WINDOW_PLACED);
    const uint32_t a = Window(UI_DLG_TITLE);
    const uint32_t b = Window(UI_DLG_TITLE | UI_DLG_NO_PLACEMENT_MSG);
    // FRAME_MSG_MOVE_BEGIN is the counter-check: only the two end messages may broadcast. Window a
    // therefore appears twice and b, which has the flag against it, not at all.
    for (uint32_t msg : {FRAME_MSG_MOVE_END, FRAME_MSG_RESIZE_END, FRAME_MSG_MOVE_BEGIN}) {
        Deliver(a, msg, nullptr, nullptr);
        Deliver(b, msg, nullptr, nullptr);
    }
    EXPECT_EQ(s_placed, (std::vector<uint32_t>{a, a}));
    FrameDestroy(listener);
}
