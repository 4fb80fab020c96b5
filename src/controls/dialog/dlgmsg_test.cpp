/*
 * Drives the message dialog through the frame system and checks its children, geometry,
 * notifications and replies. Tests build dialogs under an owner frame whose procedure files what
 * they raise in s_ctlNotes, then press keys or send messages and compare the filed list. The owner
 * can also destroy the dialog from inside a notification, and a stacked skin class can supply
 * button and message classes. The fixture resets that switch before a test and drops the shared
 * image list after it, since both outlive a single dialog.
 */
#include "controls/dialog/dlgmsg.h"

#include "controls/ctl_test_util.h"
#include "controls/ctlbutton.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlview.h"
#include "event/frame/frameimagelist.h"

using namespace ctltest;

namespace {

// A parent that may destroy the dialog while it handles a choice.
bool s_dlgDestroyOnNotify;
// Ids below FRAME_NOTIFY_EX are not filed, so the expected lists hold just the dialog's own
// notifications. n.code is the sender's child code, 9 for the dialogs made here.
int DlgTestParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId >= FRAME_NOTIFY_EX) {
            s_ctlNotes.push_back(CtlNote{n.code, n.notifyId, reinterpret_cast<uintptr_t>(n.param1),
                                         reinterpret_cast<uintptr_t>(n.param2)});
            // The dialog is still inside its button handling at this point, so when control
            // returns it must notice that it is gone and not destroy itself again.
            if (s_dlgDestroyOnNotify)
                FrameDestroy(n.frameId);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int DlgTestButtonSkin(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}
// A linker may fold functions with identical bodies into one address. The extra branch keeps this
// one distinct from DlgTestButtonSkin, since FrameHasClass tells classes apart by procedure.
int DlgTestMessageSkin(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == 0x7000) // keeps the two procedures apart
        return 2;
    return FrameCallBaseProc(hdr, p1, p2);
}
int DlgTestSkin(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == DLG_MSG_GET_CLASSES) {
        *static_cast<DlgMsgClasses*>(p2) = DlgMsgClasses{
            .buttonClass = DlgTestButtonSkin,
            .messageClass = DlgTestMessageSkin,
        };
        // Answers without calling the base procedure, so the classes written to p2 stand.
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
// A dialog class with a skin above it, as the game stacks one.
int DlgTestSkinnedProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Names DlgMsgProc as the class beneath this one. Other messages meet the skin first and go
    // down only when it passes them on.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = DlgMsgProc;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    return DlgTestSkin(hdr, p1, p2);
}

using Codes = std::vector<uint32_t>;

class DlgMsgTest : public CtlTest {
  protected:
    void SetUp() override {
        // The base fixture goes first because m_owner is created under its m_parent.
        CtlTest::SetUp();
        s_dlgDestroyOnNotify = false;
        m_owner = FrameCreate(m_parent, 0, 60, DlgTestParentProc, nullptr, nullptr);
        FrameSetRect(m_owner, Coord2f{0, 0}, Coord2f{800, 600});
        FrameLayoutRun();
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT may leave the shared list set, so it is dropped
        // here, before the base fixture goes down.
        DlgMsgReleaseImageList();
        CtlTest::TearDown();
    }
    // Makes a 500 by 200 dialog with child code 9 and runs the layout, so that child rectangles
    // can be read at once. The expected positions in the tests are built on these two sizes.
    uint32_t Dialog(uint32_t styles, const char16_t* text = u"Hello", FrameProc proc = DlgMsgProc) {
        const uint32_t id =
            FrameCreate(m_owner, styles, 9, proc, const_cast<char16_t*>(text), nullptr);
        FrameSetRect(id, Coord2f{100, 100}, Coord2f{500, 200});
        FrameLayoutRun();
        return id;
    }
    Codes Notes() const {
        Codes ids;
        for (const CtlNote& n : s_ctlNotes)
            ids.push_back(n.id);
        return ids;
    }
    // Turns position and size into corners. For a child they count from the dialog's lower left
    // corner, with y growing upwards.
    static Rect2f RectOf(uint32_t frameId) {
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetRect(frameId, &pos, &size, nullptr, nullptr);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    static void Tap(uint32_t key) {
        Down(key);
        Up(key);
    }
    uint32_t m_owner = 0;
};

} // namespace

// Includes the fallback: with no button style, or YES without NO, the dialog gets a single cancel
// button.
TEST_F(DlgMsgTest, ButtonsFollowTheStyles) {
    struct Case {
        uint32_t styles;
        Codes buttons; // child codes from left to right
    } cases[] = {
        {0, {2}},
        {DLG_MSG_STYLE_BTN_YES, {2}},
        {DLG_MSG_STYLE_BTN_OK, {5}},
        {DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL, {5, 2}},
        {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO, {6, 4}},
        {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_CANCEL, {6, 4, 2}},
    };
    for (const Case& c : cases) {
        const uint32_t id = Dialog(c.styles);
        Codes present;
        // Scans the codes from cancel (2) to yes (6) in ascending order, which is why the expected
        // list is compared as a sorted copy.
        for (uint32_t code = 2; code <= 6; ++code)
            if (FrameGetChild(id, code))
                present.push_back(code);
        Codes sorted = c.buttons;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(present, sorted) << c.styles;
        // Lined up from the right edge without gaps, each at least 120 wide.
        float right = 500;
        // Goes from the rightmost button to the left. For {6, 4, 2} cancel must end at 500, no
        // where cancel begins, and yes where no begins.
        for (auto it = c.buttons.rbegin(); it != c.buttons.rend(); ++it) {
            const Rect2f r = RectOf(FrameGetChild(id, *it));
            EXPECT_EQ(r.x1, right) << c.styles << " " << *it;
            EXPECT_GE(r.x1 - r.x0, 120) << c.styles;
            EXPECT_EQ(r.y0, 0);
            right = r.x0;
        }
        EXPECT_EQ(FrameGetChild(id, DLG_MSG_CHILD_PICTURE), 0u);
        EXPECT_EQ(FrameGetChild(id, DLG_MSG_CHILD_CHECK), 0u);
        // Leaves the owner with one child of code 9 at a time.
        FrameDestroy(id);
    }
}

// Enter presses the leftmost button and Escape the rightmost: with all three, yes and cancel; with
// yes and no, Escape means no. A single button takes both keys.
TEST_F(DlgMsgTest, KeysPressTheDefaultAndEscapeButtons) {
    struct Case {
        uint32_t styles;
        uint32_t key;
        uint32_t notify;
    } cases[] = {
        {0, KEY_ENTER, DLG_MSG_NOTIFY_CANCEL},
        {0, KEY_PAD_ENTER, DLG_MSG_NOTIFY_CANCEL},
        {0, KEY_SPACE, DLG_MSG_NOTIFY_CANCEL},
        {0, KEY_ESCAPE, DLG_MSG_NOTIFY_CANCEL},
        {DLG_MSG_STYLE_BTN_OK, KEY_ESCAPE, DLG_MSG_NOTIFY_OK},
        {DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL, KEY_ENTER, DLG_MSG_NOTIFY_OK},
        {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO, KEY_ESCAPE, DLG_MSG_NOTIFY_NO},
        {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_CANCEL, KEY_ENTER,
         DLG_MSG_NOTIFY_YES},
        {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_CANCEL, KEY_ESCAPE,
         DLG_MSG_NOTIFY_CANCEL},
    };
    for (const Case& c : cases) {
        // The note list is global, so the previous round's notes have to go first.
        s_ctlNotes.clear();
        const uint32_t id = Dialog(c.styles);
        Tap(c.key);
        EXPECT_EQ(Notes(), Codes{c.notify}) << c.styles << " " << c.key;
        EXPECT_FALSE(FrameIsValid(id)) << c.styles << " " << c.key;
        // Reached only after the check above has failed; it keeps a leftover dialog out of the
        // next round.
        if (FrameIsValid(id))
            FrameDestroy(id);
    }
}

TEST_F(DlgMsgTest, CheckBoxTogglesWithoutClosingAndKeepOpenStays) {
    const uint32_t id =
        Dialog(DLG_MSG_STYLE_BTN_CHECK | DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_KEEP_OPEN);
    const uint32_t check = FrameGetChild(id, DLG_MSG_CHILD_CHECK);
    ASSERT_NE(check, 0u);
    FrameSendMsg(check, CTLBTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMsg(check, CTLBTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_EQ(s_ctlNotes.size(), 2u);
    // The first parameter carries the new state, 1 and then 0. The code is the dialog's 9, not the
    // check box's 3.
    EXPECT_EQ(s_ctlNotes[0], (CtlNote{9, DLG_MSG_NOTIFY_CHECK, 1, 0}));
    EXPECT_EQ(s_ctlNotes[1], (CtlNote{9, DLG_MSG_NOTIFY_CHECK, 0, 0}));
    // The new state travels in the pointer value itself, while the query writes its answer through
    // the second parameter.
    FrameSendMsg(id, DLG_MSG_SET_CHECKED, reinterpret_cast<void*>(1), nullptr);
    uint32_t checked = 0;
    FrameSendMsg(id, DLG_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 1u);
    s_ctlNotes.clear();
    FrameSendMsg(FrameGetChild(id, DLG_MSG_CHILD_OK), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Notes(), Codes{DLG_MSG_NOTIFY_OK});
    EXPECT_TRUE(FrameIsValid(id));
    // The death check runs its statement in a child process, so the dialog created in it does not
    // appear in this one. The pattern is matched against the assertion text.
    EXPECT_DEATH(FrameSendMsg(Dialog(0), DLG_MSG_GET_CHECKED, nullptr, &checked),
                 "DLG_MSG_STYLE_BTN_CHECK");
}

TEST_F(DlgMsgTest, AParentThatDestroysTheDialogLeavesNothingToDestroy) {
    s_dlgDestroyOnNotify = true;
    // Without KEEP_OPEN both sides want the dialog gone: the parent during the notification and
    // the dialog after it.
    const uint32_t id = Dialog(DLG_MSG_STYLE_BTN_OK);
    FrameSendMsg(FrameGetChild(id, DLG_MSG_CHILD_OK), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Notes(), Codes{DLG_MSG_NOTIFY_OK});
    EXPECT_FALSE(FrameIsValid(id));
}

TEST_F(DlgMsgTest, AnchorClicksAreRaisedAsLinks) {
    const uint32_t id = Dialog(DLG_MSG_STYLE_KEEP_OPEN);
    const uint32_t view = FrameGetChild(id, DLG_MSG_CHILD_MESSAGE);
    // Raised in the view's name in place of a real click on a link; the value 4 must come through
    // unchanged.
    FrameNotifyParent(view, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, reinterpret_cast<void*>(4), nullptr);
    EXPECT_EQ(s_ctlNotes, (std::vector<CtlNote>{{9, DLG_MSG_NOTIFY_LINK, 4, 0}}));
    EXPECT_TRUE(FrameIsValid(id)); // kept open by its style
}

TEST_F(DlgMsgTest, ShortMessageMeasuresTheMinimumAndTextsReachTheirChildren) {
    const uint32_t id = Dialog(DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL, u"Hi");
    // A text this short stays below the floor of 330 by 130, however large the budget.
    EXPECT_EQ(Measure(id, 1000, 1000), (Coord2f{330, 130}));
    CArray<char16_t> text(16);
    // Read from the page inside the view, which shows that the text reached the markup control.
    CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(id, DLG_MSG_CHILD_MESSAGE)), &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"Hi");
    FrameSendMsg(id, DLG_MSG_SET_TEXT, const_cast<char16_t*>(u"Again"), nullptr);
    CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(id, DLG_MSG_CHILD_MESSAGE)), &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"Again");
    // Captions of buttons that do not exist do nothing.
    FrameSendMsg(id, DLG_MSG_SET_YES_TEXT, const_cast<char16_t*>(u"Yes"), nullptr);
    FrameSendMsg(id, DLG_MSG_SET_OK_TEXT, const_cast<char16_t*>(u"Fine"), nullptr);
}

TEST_F(DlgMsgTest, APictureTakesItsPlaceEvenWithoutAnImageList) {
    const uint32_t id = Dialog(DLG_MSG_STYLE_IMAGE1);
    const uint32_t picture = FrameGetChild(id, DLG_MSG_CHILD_PICTURE);
    ASSERT_NE(picture, 0u);
    // The picture sits at the top left. As y grows upwards, its top edge is the dialog height of
    // 200.
    EXPECT_EQ(RectOf(picture), (Rect2f{0, 200 - 56, 56, 200}));
    // The message starts right of the picture and its gap, below the top gap.
    const Rect2f message = RectOf(FrameGetChild(id, DLG_MSG_CHILD_MESSAGE));
    // 56 of picture and a gap of 10 make 66; a gap of 10 at the top leaves 190.
    EXPECT_EQ(message.x0, 66);
    EXPECT_EQ(message.y1, 190);
    // Measured: the wider budget with a picture, at least the picture column high.
    const Coord2f size = Measure(id, 1000, 1000);
    EXPECT_GE(size.x, 330);
    EXPECT_GE(size.y, 130);
}

TEST_F(DlgMsgTest, PicturesComeFromTheSharedImageList) {
    HANDLE list = FrameImageListCreateEmpty(FRAME_GR_FORMAT_ARGB8888, 0, 0, Coord2u{64, 64});
    ASSERT_NE(list, nullptr);
    // One image for each of the three picture styles tried below.
    for (int i = 0; i < 3; ++i)
        FrameImageListNewImage(list);
    DlgMsgSetImageList(list);
    HandleClose(list); // the dialogs keep their own reference
    for (uint32_t style : {DLG_MSG_STYLE_IMAGE0, DLG_MSG_STYLE_IMAGE1, DLG_MSG_STYLE_IMAGE2}) {
        const uint32_t id = Dialog(style);
        const uint32_t picture = FrameGetChild(id, DLG_MSG_CHILD_PICTURE);
        EXPECT_EQ(FrameMeasure(picture, Coord2f{500, 500}), (Coord2f{64, 64})) << style;
        FrameDestroy(id);
    }
    DlgMsgReleaseImageList();
    // Without a list the picture child still exists but measures zero.
    const uint32_t bare = Dialog(DLG_MSG_STYLE_IMAGE0);
    EXPECT_EQ(FrameMeasure(FrameGetChild(bare, DLG_MSG_CHILD_PICTURE), Coord2f{500, 500}),
              (Coord2f{0, 0}));
}

TEST_F(DlgMsgTest, SkinClassesGoOnTheButtonsAndTheMessage) {
    const uint32_t id =
        Dialog(DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_CHECK, u"Hi",
               DlgTestSkinnedProc);
    // The check box takes the skin's button class too.
    for (uint32_t code : {DLG_MSG_CHILD_CHECK, DLG_MSG_CHILD_NO, DLG_MSG_CHILD_YES})
        EXPECT_TRUE(FrameHasClass(FrameGetChild(id, code), DlgTestButtonSkin)) << code;
    EXPECT_TRUE(FrameHasClass(FrameGetChild(id, DLG_MSG_CHILD_MESSAGE), DlgTestMessageSkin));
    // Would catch the button class being put on the message as well.
    EXPECT_FALSE(FrameHasClass(FrameGetChild(id, DLG_MSG_CHILD_MESSAGE), DlgTestButtonSkin));
}
