/*
 * Gives controls and dialogs their default handling of focus, Tab and enabling. A key or click
 * reaches one of the two class procedures, which search the frame tree with CtlDefFindControl and
 * let CtlDefTrySetFocus take the first willing control. Messages not swallowed here go on to the
 * base class after the local work. The senders at the end pack plain arguments into numbered
 * control messages and hold no state.
 */
#include "controls/ctldef.h"

#include "os/osinput.h"
#include "base/rtl/err.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"

namespace {

constexpr uint32_t CTL_ELEMENT_BACKGROUND = 0;
constexpr uint32_t CTL_MOD_SHIFT = 4;

// Carries a number in a message's pointer parameter; 0 arrives as null, and the receiver must not
// dereference it.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Starts at the parent, so a dialog is never found as its own dialog.
uint32_t FindDialog(uint32_t frameId) {
    for (uint32_t f = FrameGetParent(frameId); f; f = FrameGetParent(f)) {
        if (FrameHasClass(f, CtlDefDlgProc))
            return f;
    }
    return 0;
}

struct Walk {
    uint32_t first; // relation of the first child in the walk's direction
    uint32_t next;  // relation of the next sibling in the walk's direction
    CtlFindTest test;
    void* userData;
};

// The whole chain of parents has to be enabled, so an enabled control inside a disabled box is no
// candidate.
bool IsCandidate(uint32_t frameId) {
    return FrameHasClass(frameId, CtlDefProc) && FrameIsEnabledTree(frameId) &&
           FrameIsVisible(frameId);
}

// Children before their parent, in both directions; meeting the stop frame ends the walk.
int SearchSubtree(const Walk& walk, uint32_t frameId, uint32_t stopId) {
    ASSERTMSG(frameId, "frameId");
    // The 1 unwinds the recursion just as an accepting answer does. A stop of 0 matches no frame,
    // which lets a caller search a subtree to its end.
    if (frameId == stopId)
        return 1;
    for (uint32_t c = FrameGetRelative(frameId, walk.first, 0); c;
         c = FrameGetRelative(frameId, walk.next, c)) {
        if (const int r = SearchSubtree(walk, c, stopId))
            return r;
    }
    // Tested only after the children, which are searched even when this frame is no candidate.
    // That is how controls inside a plain box are reached.
    if (IsCandidate(frameId))
        return walk.test(frameId, walk.userData);
    return 0;
}

// Dialog focus search from the first child; the activation path and the click path.
void FocusFirstControl(uint32_t dialogId) {
    // The first child is itself offered, since no skip flag is passed. A dialog without children
    // yields 0 here and the search returns at once.
    CtlDefFindControl(FrameGetRelative(dialogId, FRAME_REL_FIRST_CHILD, 0), 0, CtlDefTrySetFocus,
                      nullptr);
}

void DialogMouseDown(uint32_t dialogId) {
    const uint32_t focus = FrameGetFocus();
    // Focus already on the dialog or inside it stays, so clicking the dialog's empty area does not
    // throw the user back to the first control.
    if (focus == dialogId || FrameIsDescendant(dialogId, focus))
        return;
    FocusFirstControl(dialogId);
}

} // namespace

// Searches the start's own subtree first unless told to skip it, then its siblings in the walk's
// direction, climbing out of each exhausted parent and wrapping round at the nearest dialog. For
// children a, b, c and a start at b with the skip flag, the order is c, a.
int CtlDefFindControl(uint32_t startFrameId, uint32_t flags, CtlFindTest test, void* userData) {
    if (!startFrameId)
        return 0;
    const bool backward = (flags & CTL_FIND_BACKWARD) != 0;
    const Walk walk{backward ? FRAME_REL_LAST_CHILD : FRAME_REL_FIRST_CHILD,
                    backward ? FRAME_REL_PREV_CHILD : FRAME_REL_NEXT_CHILD, test, userData};
    if (!(flags & CTL_FIND_SKIP_START)) {
        if (const int r = SearchSubtree(walk, startFrameId, 0))
            return r;
    }
    uint32_t current = startFrameId;
    for (;;) {
        const uint32_t parent = FrameGetParent(current);
        // Without a dialog above, the climb ends at the topmost frame and there is no wrap.
        if (!parent)
            return 0;
        uint32_t sibling = FrameGetRelative(parent, walk.next, current);
        if (!sibling) {
            // A parent that is no dialog is left without being offered: the next round goes
            // straight to its sibling.
            if (!FrameHasClass(parent, CtlDefDlgProc)) {
                current = parent;
                continue;
            }
            // Wraps inside the dialog, so the search never leaves it. The parent has at least
            // current as a child, hence the assertion.
            sibling = FrameGetRelative(parent, walk.first, 0);
            ASSERTMSG(sibling, "frameId");
        }
        // Full circle for a start directly under the dialog. A deeper start is met by the stop
        // test in SearchSubtree instead.
        if (sibling == startFrameId)
            return 0;
        for (uint32_t c = FrameGetRelative(sibling, walk.first, 0); c;
             c = FrameGetRelative(sibling, walk.next, c)) {
            if (const int r = SearchSubtree(walk, c, startFrameId))
                return r;
        }
        if (IsCandidate(sibling)) {
            if (const int r = test(sibling, userData))
                return r;
        }
        current = sibling;
    }
}

// The style alone decides: 0 passes the search on to the next control, 1 ends it here.
int CtlDefTrySetFocus(uint32_t frameId, void*) {
    if (!FrameTestStyles(frameId, CTL_STYLE_TAB_STOP))
        return 0;
    FrameSetFocus(frameId);
    return 1;
}

int CtlDefEnableChildren(uint32_t frameId, bool enabled) {
    for (uint32_t c = FrameGetRelative(frameId, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(frameId, FRAME_REL_NEXT_CHILD, c)) {
        // Skipping before the recursion shields the whole subtree, not just this frame.
        if (FrameTestStyles(c, CTL_STYLE_OWN_ENABLE))
            continue;
        FrameEnable(c, enabled);
        CtlDefEnableChildren(c, enabled);
    }
    return 0;
}

int CtlDefProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_ELEMENT:
        // Controls draw their own backgrounds, if any.
        if (static_cast<const FrameMsgBuildElement*>(param1)->element == CTL_ELEMENT_BACKGROUND)
            return 0;
        break;
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(param1)->baseProc = FrameDefElementProc;
        break;
    case FRAME_MSG_CREATE:
        // Catches a class that forwards its create message here without naming this procedure as a
        // base.
        ASSERTMSG(FrameHasClass(hdr->frameId, CtlDefProc), "FrameHasClass(frameId, CtlDefProc)");
        break;
    case FRAME_MSG_KEY_DOWN: {
        const auto* key = static_cast<const FrameMsgKey*>(param1);
        // The dialog test matters because the search also works without one: two controls in a
        // plain box would otherwise pass the focus between them.
        if (key->key == KEY_TAB && FindDialog(hdr->frameId)) {
            // The modifiers are compared whole, so Ctrl+Tab or Shift+Ctrl+Tab moves nothing.
            // Skipping the start keeps the focused control from accepting again at once.
            if (key->modifiers == 0)
                CtlDefFindControl(hdr->frameId, CTL_FIND_SKIP_START, CtlDefTrySetFocus, nullptr);
            else if (key->modifiers == CTL_MOD_SHIFT)
                CtlDefFindControl(hdr->frameId, CTL_FIND_SKIP_START | CTL_FIND_BACKWARD,
                                  CtlDefTrySetFocus, nullptr);
        }
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        if (static_cast<const FrameMsgMouse*>(param1)->button == FRAME_MOUSE_BUTTON_LEFT &&
            FrameTestStyles(hdr->frameId, CTL_STYLE_TAB_STOP))
            FrameSetFocus(hdr->frameId);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, param1, param2);
}

int CtlDefDlgProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(param1);
    switch (hdr->msgId) {
    case FRAME_MSG_ACTIVATE:
        // Activation follows the same rule as a click: focus that is already inside stays where it
        // is.
        if (value == 1)
            DialogMouseDown(hdr->frameId);
        break;
    case FRAME_MSG_CREATE:
        ASSERTMSG(FrameHasClass(hdr->frameId, CtlDefDlgProc),
                  "FrameHasClass(frameId, CtlDefDlgProc)");
        break;
    case FRAME_MSG_ENABLE:
        CtlDefEnableChildren(hdr->frameId, value != 0);
        break;
    case FRAME_MSG_FOCUS:
        // A dialog hands the focus on and never keeps it itself.
        if (value == 1) {
            FocusFirstControl(hdr->frameId);
            // Focus still on the dialog means that no control accepted it, so it is dropped
            // altogether.
            if (FrameGetFocus() == hdr->frameId)
                FrameSetFocus(0);
        }
        break;
    case FRAME_MSG_MOUSE_DOWN:
        DialogMouseDown(hdr->frameId);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, param1, param2);
}

// ---------------------------------------------------------------------------------------
// Shared senders.

int CtlSendMsg70(uint32_t frameId) {
    return FrameSendMsg(frameId, 70, nullptr, nullptr);
}
int CtlSendMsg71(uint32_t frameId, uintptr_t value) {
    return FrameSendMsg(frameId, 71, Word(value), nullptr);
}
// Shares its number with the setter above; a receiver can tell them apart by the second parameter,
// which only the getter fills.
uintptr_t CtlSendMsg71Get(uint32_t frameId) {
    uintptr_t result = 0;
    FrameSendMsg(frameId, 71, nullptr, &result);
    return result;
}
// Unanswered getters read 0 as well: an uninitialised word would leak stack contents.
uintptr_t CtlSendMsg72Get(uint32_t frameId) {
    uintptr_t result = 0;
    FrameSendMsg(frameId, 72, nullptr, &result);
    return result;
}
int CtlSendMsg72PairGet(uint32_t frameId, const uintptr_t* pair, void* out) {
    return FrameSendMsg(frameId, 72, const_cast<uintptr_t*>(pair), out);
}
uintptr_t CtlSendMsg73Get(uint32_t frameId) {
    uintptr_t result = 0;
    FrameSendMsg(frameId, 73, nullptr, &result);
    return result;
}
uintptr_t CtlSendMsg73GetZero(uint32_t frameId) {
    uintptr_t result = 0;
    FrameSendMsg(frameId, 73, nullptr, &result);
    return result;
}
uintptr_t CtlSendMsg74GetZero(uint32_t frameId) {
    uintptr_t result = 0;
    FrameSendMsg(frameId, 74, nullptr, &result);
    return result;
}
int CtlSendMsg76Ptr(uint32_t frameId, const void* args) {
    return FrameSendMsg(frameId, 76, const_cast<void*>(args), nullptr);
}
int CtlSendMsg77(uint32_t frameId, uintptr_t value) {
    return FrameSendMsg(frameId, 77, Word(value), nullptr);
}
int CtlSendMsg78(uint32_t frameId, const void* ptr) {
    return FrameSendMsg(frameId, 78, const_cast<void*>(ptr), nullptr);
}
int CtlSendMsg79(uint32_t frameId, const void* ptr) {
    return FrameSendMsg(frameId, 79, const_cast<void*>(ptr), nullptr);
}
// Number 80 has two forms: this one passes a value, the next an address. The receiving control
// decides which is right.
int CtlSendMsg80(uint32_t frameId, uintptr_t value) {
    return FrameSendMsg(frameId, 80, Word(value), nullptr);
}
int CtlSendMsg80Ptr(uint32_t frameId, const void* args) {
    return FrameSendMsg(frameId, 80, const_cast<void*>(args), nullptr);
}
int CtlSendMsg82(uint32_t frameId, uintptr_t value) {
    return FrameSendMsg(frameId, 82, Word(value), nullptr);
}
int CtlSendMsg83Pair(uint32_t frameId, const uintptr_t* pair) {
    return FrameSendMsg(frameId, 83, const_cast<uintptr_t*>(pair), nullptr);
}
