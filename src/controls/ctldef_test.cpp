/*
 * Builds small frame trees from three test classes, a control, a dialog and a plain box, and sends
 * them real key and mouse input to see where the focus and the enabled state end up. The fixture
 * gives each frame a rising code and a place of its own, so creation order is tab order and clicks
 * can be aimed. Later tests call the search and the senders directly, with callbacks that record
 * what they receive.
 */
#include "controls/ctldef.h"

#include "event/frame/frameapi.h"
#include "event/frame/frameinput_test_util.h"

#include <vector>

using namespace inputtest;

namespace {

// Names CtlDefProc as its base when asked, which puts the control defaults under this class;
// everything else passes down.
int TestCtlProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS)
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
    return FrameCallBaseProc(hdr, p1, p2);
}
int TestDlgProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS)
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefDlgProc;
    return FrameCallBaseProc(hdr, p1, p2);
}
// Names no base of its own, so its frames count as neither control nor dialog.
int PlainProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}
// Hands its create message to the control procedure without having it as a class.
int BadCtlProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        return CtlDefProc(hdr, p1, p2);
    return 0;
}

class CtlDefTest : public InputTest {
  protected:
    // Covers 400 by 300 from the origin, leaving wide empty areas to click beside the small
    // controls.
    uint32_t Dialog(uint32_t parent = 0) {
        return Put(FrameCreate(parent, 0, ++m_code, TestDlgProc, nullptr, nullptr), 0, 0, 400, 300);
    }
    uint32_t Ctl(uint32_t parent, uint32_t styles = CTL_STYLE_TAB_STOP) {
        // Kept in a variable because the code is used twice. It also sets the position: code 2
        // spans x 20 to 25, so neighbours do not overlap.
        const uint32_t code = ++m_code;
        return Put(FrameCreate(parent, styles, code, TestCtlProc, nullptr, nullptr),
                   10.0f * float(code), 10, 5, 5);
    }
    uint32_t Box(uint32_t parent, uint32_t styles = 0) {
        const uint32_t code = ++m_code;
        return Put(FrameCreate(parent, styles, code, PlainProc, nullptr, nullptr),
                   10.0f * float(code), 10, 5, 5);
    }
    uint32_t Put(uint32_t id, float x, float y, float w, float h) {
        FrameSetRect(id, Coord2f{x, y}, Coord2f{w, h});
        // Layout runs at once so that the clicks and rectangle queries that follow use the new
        // place.
        FrameLayoutRun();
        return id;
    }
    // Returns the focus after a full press and release, so one call is one step of the walk.
    static uint32_t Tab(uint32_t modifiers = 0) {
        Down(KEY_TAB, modifiers);
        Up(KEY_TAB);
        return FrameGetFocus();
    }
};

} // namespace

TEST_F(CtlDefTest, ClassStackIsControlThenDefaultsAndDialogGetsItsClass) {
    const uint32_t dlg = Dialog(), c = Ctl(dlg);
    EXPECT_TRUE(FrameHasClass(c, CtlDefProc));
    EXPECT_TRUE(FrameHasClass(c, FrameDefElementProc));
    EXPECT_TRUE(FrameHasClass(dlg, CtlDefDlgProc));
    EXPECT_FALSE(FrameHasClass(dlg, CtlDefProc));
    // Adding the class to an existing frame must count just like having it from creation.
    const uint32_t added = Box(0);
    FrameAddClass(added, CtlDefDlgProc, 0);
    EXPECT_TRUE(FrameHasClass(added, CtlDefDlgProc));
}

TEST_F(CtlDefTest, TabWalksTheDialogWithWrapAroundAndSkipsWhatCannotTakeFocus) {
    const uint32_t dlg = Dialog();
    const uint32_t a = Ctl(dlg);
    const uint32_t noStop = Ctl(dlg, 0);
    const uint32_t hidden = Ctl(dlg, CTL_STYLE_TAB_STOP | FRAME_STYLE_HIDDEN);
    const uint32_t disabled = Ctl(dlg, CTL_STYLE_TAB_STOP | FRAME_STYLE_DISABLED);
    // The control inside this box is enabled itself; only its parent rules it out.
    const uint32_t offBox = Box(dlg, FRAME_STYLE_DISABLED);
    const uint32_t underOff = Ctl(offBox);
    const uint32_t plain = Box(dlg, CTL_STYLE_TAB_STOP); // searched, never focused
    const uint32_t inPlain = Ctl(plain);
    const uint32_t container = Ctl(dlg);
    const uint32_t inner1 = Ctl(container), inner2 = Ctl(container);
    const uint32_t last = Ctl(dlg);
    (void)noStop, (void)hidden, (void)disabled, (void)underOff;

    ASSERT_EQ(FrameSetFocus(a), a);
    // Stepping into a container offers its children first; the container itself is offered
    // only when none of them accepts, and leaving it climbs past it.
    (void)container;
    // From a, the walk passes the control without a tab stop, the hidden one, the disabled one and
    // the disabled box, and lands inside the plain box. After last it wraps to a, and the sixth
    // step shows that the round repeats.
    const std::vector<uint32_t> forward = {inPlain, inner1, inner2, last, a, inPlain};
    for (uint32_t want : forward)
        EXPECT_EQ(Tab(), want);
    // Begins at inPlain, where the forward walk ended. Climbing out of the plain box leads back to
    // a, and the next step wraps to last.
    const std::vector<uint32_t> backward = {a, last, inner2, inner1, inPlain, a};
    for (uint32_t want : backward)
        EXPECT_EQ(Tab(EVENT_MOD_SHIFT), want);
    // Focus is on a by now, and none of these modifier combinations may move it.
    EXPECT_EQ(Tab(EVENT_MOD_CTRL), a);
    EXPECT_EQ(Tab(EVENT_MOD_ALT), a);
    EXPECT_EQ(Tab(EVENT_MOD_SHIFT | EVENT_MOD_CTRL), a);
}

TEST_F(CtlDefTest, TabInsideNestedContainerWrapsThroughTheDialog) {
    const uint32_t dlg = Dialog();
    const uint32_t box = Box(dlg);
    const uint32_t x = Ctl(box), y = Ctl(box);
    const uint32_t z = Ctl(dlg);
    ASSERT_EQ(FrameSetFocus(y), y);
    // y is the last child of the box, so the search climbs out and finds z beside the box.
    EXPECT_EQ(Tab(), z);
    // z has no next sibling, so the search wraps to the dialog's first child, the box, and offers
    // x inside it.
    EXPECT_EQ(Tab(), x);
    EXPECT_EQ(Tab(), y);
    EXPECT_EQ(Tab(EVENT_MOD_SHIFT), x);
    // Backwards from x, the box has no sibling before it, so the wrap goes to the dialog's last
    // child, z.
    EXPECT_EQ(Tab(EVENT_MOD_SHIFT), z);

    const uint32_t holder = Ctl(dlg);
    Ctl(holder, 0);
    EXPECT_EQ(Tab(), holder) << "a container whose children refuse takes the focus itself";
    EXPECT_EQ(Tab(), x);
}

TEST_F(CtlDefTest, LoneControlKeepsFocusAndControlOutsideADialogIgnoresTab) {
    const uint32_t dlg = Dialog();
    const uint32_t only = Ctl(dlg);
    Ctl(dlg, 0);
    ASSERT_EQ(FrameSetFocus(only), only);
    // The only other control refuses, and the search comes round to its start with nothing
    // accepted, so the focus stays put.
    EXPECT_EQ(Tab(), only);
    EXPECT_EQ(Tab(EVENT_MOD_SHIFT), only);

    // There is no dialog above this box, so Tab starts no search even though q beside p would
    // accept.
    const uint32_t box = Box(0);
    const uint32_t p = Ctl(box), q = Ctl(box);
    (void)q;
    ASSERT_EQ(FrameSetFocus(p), p);
    EXPECT_EQ(Tab(), p);
}

TEST_F(CtlDefTest, FocusedDialogHandsFocusToFirstControlOrToNobody) {
    const uint32_t dlg = Dialog();
    Ctl(dlg, 0);
    const uint32_t first = Ctl(dlg);
    Ctl(dlg);
    // Focusing the dialog makes it look for a control; the first child is no tab stop, so the
    // second gets the focus.
    FrameSetFocus(dlg);
    EXPECT_EQ(FrameGetFocus(), first);

    const uint32_t empty = Dialog();
    Ctl(empty, 0);
    // Nothing in this dialog accepts, so it gives the focus up instead of keeping it.
    FrameSetFocus(empty);
    EXPECT_EQ(FrameGetFocus(), 0u);
    EXPECT_FALSE(FrameHasFocus(empty));
}

TEST_F(CtlDefTest, ClicksFocusTabStopsAndDialogsFocusTheirFirstControl) {
    const uint32_t dlg = Dialog();
    const uint32_t first = Ctl(dlg); // at x 10*code
    const uint32_t second = Ctl(dlg);
    const uint32_t noStop = Ctl(dlg, 0);
    const Rect2f r2 = FrameGetOuterRect(second);
    const Rect2f rn = FrameGetOuterRect(noStop);

    // (300, 200) is inside the dialog but clear of the controls, which lie between y 10 and 15.
    Press(0, 300, 200, FRAME_MOUSE_LEFT);
    Release(0, 300, 200, 0);
    EXPECT_EQ(FrameGetFocus(), first) << "a click on the dialog focuses its first control";
    // One unit in from the corner is safely inside a control 5 units wide.
    Press(0, r2.x0 + 1, r2.y0 + 1, FRAME_MOUSE_LEFT);
    Release(0, r2.x0 + 1, r2.y0 + 1, 0);
    EXPECT_EQ(FrameGetFocus(), second);
    Press(0, rn.x0 + 1, rn.y0 + 1, FRAME_MOUSE_LEFT);
    Release(0, rn.x0 + 1, rn.y0 + 1, 0);
    EXPECT_EQ(FrameGetFocus(), second) << "a control that is no tab stop leaves the focus";
    Press(0, 300, 200, FRAME_MOUSE_LEFT);
    Release(0, 300, 200, 0);
    EXPECT_EQ(FrameGetFocus(), second) << "focus inside the dialog stays";
}

TEST_F(CtlDefTest, DisablingADialogReachesEverythingButOwnEnableSubtrees) {
    const uint32_t dlg = Dialog();
    const uint32_t a = Ctl(dlg);
    const uint32_t box = Box(dlg);
    const uint32_t b = Ctl(box);
    const uint32_t own = Box(dlg, CTL_STYLE_OWN_ENABLE);
    const uint32_t c = Ctl(own);
    // The dialog passes the change down itself. The recursion runs through the plain box to reach
    // b but stops at own, so c is never touched.
    FrameEnable(dlg, false);
    for (uint32_t f : {dlg, a, box, b})
        EXPECT_FALSE(FrameIsEnabled(f)) << f;
    EXPECT_TRUE(FrameIsEnabled(own));
    EXPECT_TRUE(FrameIsEnabled(c));
    FrameEnable(dlg, true);
    for (uint32_t f : {dlg, a, box, b, own, c})
        EXPECT_TRUE(FrameIsEnabled(f)) << f;

    // Turned off by hand, c would come back on with the dialog if the walk entered its subtree.
    FrameEnable(c, false);
    FrameEnable(dlg, false);
    FrameEnable(dlg, true);
    EXPECT_FALSE(FrameIsEnabled(c)) << "an own-enable subtree keeps its state";
}

TEST_F(CtlDefTest, BackgroundElementIsSwallowedOthersPassDown) {
    const uint32_t c = Ctl(0);
    FrameModel* model = nullptr;
    // Element 0 is the background: the answer is 0 and no model is made. Element 1 below reaches
    // the base class, which answers 1.
    EXPECT_EQ(FrameBuildElement(c, 0, 0, Rect2f{0, 0, 5, 5}, 0, &model), 0);
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(FrameBuildElement(c, 1, 0, Rect2f{0, 0, 5, 5}, 0, nullptr), 1);
}

TEST_F(CtlDefTest, FindControlReportsTheAcceptingAnswer) {
    // A start of 0 is answered with 0 before the tree is touched.
    EXPECT_EQ(CtlDefFindControl(0, 0, CtlDefTrySetFocus, nullptr), 0);
    const uint32_t dlg = Dialog();
    const uint32_t a = Ctl(dlg), b = Ctl(dlg, 0), c = Ctl(dlg);
    std::vector<uint32_t> seen;
    // Answers 0 each time, so the search runs its full circle and the list shows the complete
    // order.
    const auto collect = [](uint32_t id, void* ud) {
        static_cast<std::vector<uint32_t>*>(ud)->push_back(id);
        return 0;
    };
    EXPECT_EQ(CtlDefFindControl(a, 0, collect, &seen), 0);
    // b is listed although it is no tab stop: that style is checked by CtlDefTrySetFocus, not by
    // the search.
    EXPECT_EQ(seen, (std::vector<uint32_t>{a, b, c}));
    seen.clear();
    // Backwards from c, which is skipped itself, come b and a; the wrap then meets c again and
    // ends the search.
    EXPECT_EQ(CtlDefFindControl(c, CTL_FIND_BACKWARD | CTL_FIND_SKIP_START, collect, &seen), 0);
    EXPECT_EQ(seen, (std::vector<uint32_t>{b, a}));
    const auto pick = [](uint32_t id, void* ud) {
        return id == *static_cast<uint32_t*>(ud) ? 7 : 0;
    };
    uint32_t want = c;
    // 7 shows that the callback's own answer comes back, not just a 1 for found.
    EXPECT_EQ(CtlDefFindControl(a, CTL_FIND_SKIP_START, pick, &want), 7);
}

TEST_F(CtlDefTest, SharedSendersPackTheirArguments) {
    // Static because a lambda that converts to a plain function pointer cannot capture a local.
    static std::vector<std::string> s_seen;
    s_seen.clear();
    const auto answer = [](const FrameMsgHdr* hdr, void* p1, void* p2) -> int {
        // Frame messages go to the base class unrecorded, so the list holds control messages only.
        if (hdr->msgId < FRAME_MSG_EX)
            return FrameCallBaseProc(hdr, p1, p2);
        s_seen.push_back(std::to_string(hdr->msgId) + " " +
                         std::to_string(reinterpret_cast<uintptr_t>(p1) != 0) + " " +
                         std::to_string(p2 != nullptr));
        // Adds to the word instead of overwriting it, so the sums also prove that the getters
        // start from 0: message 71 gives 40 + 71 = 111. Message 72 is left unfilled and must read
        // 0.
        if (p2 && hdr->msgId != 72)
            *static_cast<uintptr_t*>(p2) += 40 + hdr->msgId;
        return int(hdr->msgId);
    };
    const uint32_t f = FrameCreate(0, 0, 1, +answer, nullptr, nullptr);
    const uintptr_t pair[2] = {1, 2};
    EXPECT_EQ(CtlSendMsg70(f), 70);
    EXPECT_EQ(CtlSendMsg71(f, 5), 71);
    EXPECT_EQ(CtlSendMsg71Get(f), 111u);
    EXPECT_EQ(CtlSendMsg72Get(f), 0u);
    EXPECT_EQ(CtlSendMsg73GetZero(f), 113u);
    EXPECT_EQ(CtlSendMsg74GetZero(f), 114u);
    EXPECT_EQ(CtlSendMsg83Pair(f, pair), 83);
    EXPECT_EQ(s_seen, (std::vector<std::string>{"70 0 0", "71 1 0", "71 0 1", "72 0 1", "73 0 1",
                                                "74 0 1", "83 1 0"}));
    // Nobody answers on this frame, so the getter has to return its own starting 0.
    const uint32_t mute = FrameCreate(0, 0, 2, PlainProc, nullptr, nullptr);
    EXPECT_EQ(CtlSendMsg73Get(mute), 0u);
}

using CtlDefDeathTest = CtlDefTest;

TEST_F(CtlDefDeathTest, CreateWithoutTheClassIsFatal) {
    // BadCtlProc answers the base class query with nothing, so the assertion in CtlDefProc fires
    // on create. The expected text is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(FrameCreate(0, 0, 1, BadCtlProc, nullptr, nullptr),
                 "FrameHasClass\\(frameId, CtlDefProc\\)");
}
