/*
 * Runs a message dialog: text in a scrolling view, a row of buttons, and optionally a picture and
 * a check box, made as child frames on creation according to the styles. Child notifications pass
 * through one handler, which turns clicks into notifications for the parent and then destroys the
 * dialog unless its styles keep it open. Measuring and layout work out the same arrangement
 * separately, so their gaps must agree. Pictures are filled at creation from one image list shared
 * by the dialogs.
 */
#include "controls/dialog/dlgmsg.h"

#include "base/rtl/err.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlview.h"
#include "event/event.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"

namespace {
namespace dlgmsg {

constexpr uint32_t OWN_STYLES = 0x30;
constexpr uint32_t PICTURE_STYLES =
    DLG_MSG_STYLE_IMAGE0 | DLG_MSG_STYLE_IMAGE1 | DLG_MSG_STYLE_IMAGE2;
// The 0x20000 in it is CTL_VIEW_STYLE_SCROLL_ON_RIGHT, so a message too tall for its room gets a
// bar on the right.
constexpr uint32_t VIEW_STYLES = 0x20300;
constexpr uint32_t CHECK_STYLES = 0x8300;
// The four button styles share 0x220300. The default button adds 0x4000, the escape button 0x2000,
// and a button that is both adds 0x6000.
constexpr uint32_t BTN_DEFAULT = 0x224300;
constexpr uint32_t BTN_ESCAPE = 0x222300;
constexpr uint32_t BTN_PLAIN = 0x220300;
constexpr uint32_t BTN_DEFAULT_ESCAPE = 0x226300;
constexpr float MIN_BUTTON_WIDTH = 120;
constexpr float PICTURE_SIZE = 56;
constexpr float PICTURE_GAP = 10;
constexpr float PICTURE_RIGHT_GAP = 20;
constexpr float TOP_GAP = 10;
constexpr float CHECK_GAP = 10;
constexpr float TEXT_WIDTH = 360;
constexpr float WIDE_TEXT_WIDTH = 560;
// Raises the normal budget from 360 to 400. The picture column of 66 and the right gap of 20 then
// leave 314 for the text.
constexpr float PICTURE_EXTRA_WIDTH = 40;
constexpr float MIN_WIDTH = 330;
constexpr float MIN_HEIGHT = 130;

// A duplicated handle owned here. While it is null, picture frames are still created and take up
// their place, but Create gives them no image.
HANDLE s_imageList;

void ReleaseList(const EventHdr*, const void*) {
    s_imageList = HandleCloseSafe(s_imageList);
}

bool HasPicture(uint32_t styles) {
    return (styles & PICTURE_STYLES) != 0;
}

void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Gives 0 for a child that was not created, which callers use as the test for optional parts.
uint32_t Child(uint32_t frameId, uint32_t code) {
    return FrameGetChild(frameId, code);
}

// The first matching set wins: with OK, Cancel, Yes and No all set, just OK and Cancel are made.
// Yes without No does not count, and with no button style at all a Cancel button still appears, so
// the dialog can be closed. A lone button is both default and escape.
void CreateButtons(uint32_t frameId, uint32_t styles) {
    const auto button = [frameId](uint32_t code, uint32_t btnStyles) {
        FrameCreate(frameId, btnStyles, code, CtlBtnProc, nullptr, nullptr);
    };
    const bool ok = styles & DLG_MSG_STYLE_BTN_OK, cancel = styles & DLG_MSG_STYLE_BTN_CANCEL;
    const bool yesNo = (styles & DLG_MSG_STYLE_BTN_YES) && (styles & DLG_MSG_STYLE_BTN_NO);
    if (ok && cancel) {
        button(DLG_MSG_CHILD_OK, BTN_DEFAULT);
        button(DLG_MSG_CHILD_CANCEL, BTN_ESCAPE);
    } else if (yesNo && cancel) {
        button(DLG_MSG_CHILD_YES, BTN_DEFAULT);
        button(DLG_MSG_CHILD_NO, BTN_PLAIN);
        button(DLG_MSG_CHILD_CANCEL, BTN_ESCAPE);
    } else if (yesNo) {
        button(DLG_MSG_CHILD_YES, BTN_DEFAULT);
        button(DLG_MSG_CHILD_NO, BTN_ESCAPE);
    } else if (ok) {
        button(DLG_MSG_CHILD_OK, BTN_DEFAULT_ESCAPE);
    } else {
        button(DLG_MSG_CHILD_CANCEL, BTN_DEFAULT_ESCAPE);
    }
    if (styles & DLG_MSG_STYLE_BTN_CHECK)
        FrameCreate(frameId, CHECK_STYLES, DLG_MSG_CHILD_CHECK, CtlBtnProc, nullptr, nullptr);
}

// The text is sent to the view, which passes the message on to the text control that is its page.
// The content is invalidated because new text can change the size needed.
void SetText(uint32_t frameId, const char16_t* coded) {
    if (const uint32_t view = Child(frameId, DLG_MSG_CHILD_MESSAGE))
        CtlTextMlSetCodedText(view, coded);
    FrameInvalidateContent(frameId);
}

void Create(uint32_t frameId, uint32_t styles, const char16_t* coded) {
    const bool picture = HasPicture(styles);
    if (picture)
        FrameCreate(frameId, 0, DLG_MSG_CHILD_PICTURE, CtlImgProc, nullptr, nullptr);
    CtlViewContent page{0, CtlTextMlProc, nullptr};
    FrameCreate(frameId, VIEW_STYLES, DLG_MSG_CHILD_MESSAGE, CtlViewProc, &page, nullptr);
    CreateButtons(frameId, styles);
    // Creating children runs their procs, and the dialog may be gone by now.
    if (!FrameIsValid(frameId))
        return;
    if (coded)
        SetText(frameId, coded);
    const uint32_t pictureId = Child(frameId, DLG_MSG_CHILD_PICTURE);
    if (s_imageList && pictureId) {
        // IMAGE2 wins over IMAGE0, and both over IMAGE1. A picture child exists only if one of the
        // three is set, so the last branch means IMAGE1.
        const uint32_t index = (styles & DLG_MSG_STYLE_IMAGE2)   ? 2
                               : (styles & DLG_MSG_STYLE_IMAGE0) ? 0
                                                                 : 1;
        Coord2f texDims{0, 0}, texPos{0, 0};
        HANDLE material = FrameImageListGetImage(s_imageList, index, &texDims, &texPos);
        CtlImgImage image{material, texDims, texPos, FrameImageListGetImageDims(s_imageList)};
        FrameSendMsg(pictureId, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
        // This function closes the handle it got from the list, and must do so after the picture
        // has handled the message that carries it.
        HandleCloseSafe(material);
    }
}

// Asks for classes to add to the children. The query goes to the dialog itself and Proc has no
// case for it, so a field stays null, and its children stay as they are, unless another handler
// fills it.
void Created(uint32_t frameId) {
    DlgMsgClasses classes{
        .buttonClass = nullptr,
        .messageClass = nullptr,
    };
    FrameSendMsg(frameId, DLG_MSG_GET_CLASSES, nullptr, &classes);
    if (!FrameIsValid(frameId))
        return;
    if (classes.buttonClass) {
        // Codes are tried by number and those without a child are passed over, so a new child code
        // inside this range would get the button class too.
        for (uint32_t code = DLG_MSG_CHILD_CANCEL; code <= DLG_MSG_CHILD_YES; ++code)
            if (const uint32_t button = Child(frameId, code))
                FrameAddClass(button, classes.buttonClass, 0);
    }
    if (classes.messageClass)
        if (const uint32_t view = Child(frameId, DLG_MSG_CHILD_MESSAGE))
            FrameAddClass(view, classes.messageClass, 0);
}

// A nonzero `raise` marks a choice that is told to the parent and then closes the dialog. A link
// click counts as one too, so it closes the dialog unless DLG_MSG_STYLE_KEEP_OPEN is set.
void OnNotify(uint32_t frameId, const FrameNotify& n) {
    uint32_t raise = 0;
    void* p1 = nullptr;
    switch (n.code) {
    case DLG_MSG_CHILD_MESSAGE:
        if (n.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK) {
            raise = DLG_MSG_NOTIFY_LINK;
            p1 = n.param1;
        }
        break;
    case DLG_MSG_CHILD_CHECK:
        if (n.notifyId == CTLBTN_NOTIFY_CHECKED || n.notifyId == CTLBTN_NOTIFY_UNCHECKED)
            FrameNotifyParent(frameId, DLG_MSG_NOTIFY_CHECK,
                              Word(n.notifyId == CTLBTN_NOTIFY_CHECKED), nullptr);
        // Leaves before the closing step, so toggling the check box keeps the dialog open.
        return;
    case DLG_MSG_CHILD_CANCEL:
        raise = n.notifyId == CTLBTN_NOTIFY_CLICK ? uint32_t(DLG_MSG_NOTIFY_CANCEL) : 0;
        break;
    case DLG_MSG_CHILD_NO:
        raise = n.notifyId == CTLBTN_NOTIFY_CLICK ? uint32_t(DLG_MSG_NOTIFY_NO) : 0;
        break;
    case DLG_MSG_CHILD_OK:
        raise = n.notifyId == CTLBTN_NOTIFY_CLICK ? uint32_t(DLG_MSG_NOTIFY_OK) : 0;
        break;
    case DLG_MSG_CHILD_YES:
        raise = n.notifyId == CTLBTN_NOTIFY_CLICK ? uint32_t(DLG_MSG_NOTIFY_YES) : 0;
        break;
    default:
        break;
    }
    if (!raise)
        return;
    FrameNotifyParent(frameId, raise, p1, nullptr);
    // The parent may have destroyed the dialog while handling the choice.
    if (FrameIsValid(frameId) && !FrameIsDestroying(frameId) &&
        !FrameTestStyles(frameId, DLG_MSG_STYLE_KEEP_OPEN))
        FrameDestroy(frameId);
}

// Listed from right to left, so on screen the row reads Yes, No, Cancel.
constexpr uint32_t BUTTON_ORDER[4] = {DLG_MSG_CHILD_CANCEL, DLG_MSG_CHILD_OK, DLG_MSG_CHILD_NO,
                                      DLG_MSG_CHILD_YES};

// Buttons stand at y = 0, the bottom edge, and `f` is the space left over. For 400 by 200 with a
// picture and two buttons of 120 by 30, Cancel lands at x = 280, OK at 160 and the picture at y =
// 144. `f` shrinks to x 66..380 and y 44..190, which offers the text 314 by 146.
void Layout(uint32_t frameId, Coord2f size) {
    const float W = size.x, H = size.y;
    float right = W, b = 0;
    for (uint32_t code : BUTTON_ORDER) {
        const uint32_t button = Child(frameId, code);
        if (!button)
            continue;
        const Coord2f m = FrameMeasure(button, Coord2f{W, H});
        const float w = MathMax(MIN_BUTTON_WIDTH, m.x);
        FrameSetRect(button, Coord2f{right - w, 0}, Coord2f{w, m.y});
        right -= w;
        b = MathMax(b, m.y);
    }
    Rect2f f{0, b, W, H};
    const uint32_t picture = Child(frameId, DLG_MSG_CHILD_PICTURE);
    if (picture) {
        FrameSetRect(picture, Coord2f{f.x0, f.y1 - PICTURE_SIZE},
                     Coord2f{PICTURE_SIZE, PICTURE_SIZE});
        f.x0 += PICTURE_SIZE + PICTURE_GAP;
    }
    float g = 14;
    // The gaps of 10 below and 16 above the check box, or 14 without one, are repeated as numbers
    // in Measure and must change together.
    if (const uint32_t check = Child(frameId, DLG_MSG_CHILD_CHECK)) {
        f.y0 += CHECK_GAP;
        const Coord2f m = FrameMeasure(check, Coord2f{MathMax(0.0f, f.x1 - f.x0), H});
        FrameSetRect(check, Coord2f{f.x0, f.y0}, m);
        f.y0 += m.y;
        g = 16;
    }
    f.y0 += g;
    f.y1 -= TOP_GAP;
    if (picture)
        f.x1 -= PICTURE_RIGHT_GAP;
    if (const uint32_t view = Child(frameId, DLG_MSG_CHILD_MESSAGE)) {
        const Coord2f room{MathMax(0.0f, f.x1 - f.x0), MathMax(0.0f, f.y1 - f.y0)};
        const Coord2f m = FrameMeasure(view, room);
        // Pins the view to the top of its room, so a short message leaves the spare space below
        // it.
        FrameSetRect(view, Coord2f{f.x0, f.y1 - m.y}, m);
    }
}

// Adds up the parts that Layout places. For a picture, two buttons of 120 by 30 and a message of
// 200 by 60 without a check box, the width is max(200 + 20 + 66, 240) = 286, raised to 330, and
// the height is 14 + 30 + max(10 + 60, 56) = 114, raised to 130.
void Measure(uint32_t frameId, const FrameMsgMeasure& msg) {
    const uint32_t styles = FrameTestStyles(frameId, 0xFFFFFFFFu);
    const bool picture = Child(frameId, DLG_MSG_CHILD_PICTURE) != 0;
    const float budget = (styles & DLG_MSG_STYLE_WIDE ? WIDE_TEXT_WIDTH : TEXT_WIDTH) +
                         (picture ? PICTURE_EXTRA_WIDTH : 0);
    Coord2f row{0, 0};
    for (uint32_t code : BUTTON_ORDER) {
        const uint32_t button = Child(frameId, code);
        if (!button)
            continue;
        const Coord2f m = FrameMeasure(button, Coord2f{budget, msg.h});
        // The sum is not cut to the budget, so a wide row of buttons widens the dialog.
        row.x += MathMax(MIN_BUTTON_WIDTH, m.x);
        row.y = MathMax(row.y, m.y);
    }
    const Coord2f pictureColumn =
        picture ? Coord2f{PICTURE_SIZE + PICTURE_GAP, PICTURE_SIZE} : Coord2f{0, 0};
    Coord2f checkBlock{0, 14};
    if (const uint32_t check = Child(frameId, DLG_MSG_CHILD_CHECK)) {
        const Coord2f m = FrameMeasure(check, Coord2f{budget - pictureColumn.x, msg.h});
        checkBlock = Coord2f{m.x, 16 + CHECK_GAP + m.y};
    }
    const Coord2f topGap{picture ? PICTURE_RIGHT_GAP : 0, TOP_GAP};
    Coord2f message{0, 0};
    if (const uint32_t view = Child(frameId, DLG_MSG_CHILD_MESSAGE)) {
        const Coord2f room{MathMax(0.0f, budget - pictureColumn.x - topGap.x),
                           MathMax(0.0f, msg.h - row.y - checkBlock.y - topGap.y)};
        message = FrameMeasure(view, room);
    }
    Coord2f out{MathMax(MathMax(message.x + topGap.x + pictureColumn.x, checkBlock.x), row.x),
                checkBlock.y + row.y + MathMax(topGap.y + message.y, pictureColumn.y)};
    out.x = MathMax(out.x, MIN_WIDTH);
    out.y = MathMax(out.y, MIN_HEIGHT);
    *msg.result = out;
}

void RequireCheck(uint32_t frameId) {
    ASSERTMSG(FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK),
              "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
}

void SetCaption(uint32_t frameId, uint32_t code, const void* coded) {
    if (const uint32_t button = Child(frameId, code))
        CtlBtnSetCodedText(button, static_cast<const char16_t*>(coded));
}

// Cases that return skip the base dialog proc, and those that break go on to it. Where handlers
// may have destroyed the dialog, the frame is checked before the base is called.
int Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        // Own styles are added with an OR, so bits already set are kept.
        q->baseProc = CtlDefDlgProc;
        *q->styles |= OWN_STYLES;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    case FRAME_MSG_CREATE:
        // p1 points to the slot that holds the create parameter, the coded message text. It may be
        // null, and the text can then follow with DLG_MSG_SET_TEXT.
        Create(frameId, hdr->styles, static_cast<const char16_t*>(*static_cast<void* const*>(p1)));
        return 0;
    case FRAME_MSG_DESTROY:
        return 0;
    case FRAME_MSG_CREATED:
        Created(frameId);
        if (!FrameIsValid(frameId))
            return 0;
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(frameId, *static_cast<const FrameNotify*>(p1));
        if (!FrameIsValid(frameId))
            return 0;
        break;
    case FRAME_MSG_RECT_CHANGED:
        Layout(frameId, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        Measure(frameId, *static_cast<const FrameMsgMeasure*>(p1));
        return 1;
    case DLG_MSG_GET_CHECKED: {
        RequireCheck(frameId);
        ASSERTMSG(p2, "isChecked");
        uint32_t checked = 0;
        if (const uint32_t check = Child(frameId, DLG_MSG_CHILD_CHECK))
            FrameSendMsg(check, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        *static_cast<uint32_t*>(p2) = checked;
        return 1;
    }
    case DLG_MSG_SET_TEXT:
        SetText(frameId, static_cast<const char16_t*>(p1));
        return 1;
    case DLG_MSG_SET_CANCEL_TEXT:
        if (Child(frameId, DLG_MSG_CHILD_CANCEL)) {
            SetCaption(frameId, DLG_MSG_CHILD_CANCEL, p1);
            FrameInvalidateContent(frameId);
        }
        return 1;
    case DLG_MSG_SET_CHECKED:
        RequireCheck(frameId);
        if (const uint32_t check = Child(frameId, DLG_MSG_CHILD_CHECK))
            FrameSendMsg(check, CTLBTN_MSG_SET_CHECKED, p1 ? Word(1) : nullptr, nullptr);
        return 1;
    // The offset from the first message is added to the first child code, so message 77 gives 3 +
    // 2 = child 5. Both lists must keep the same order without holes.
    case DLG_MSG_SET_CHECK_TEXT:
    case DLG_MSG_SET_NO_TEXT:
    case DLG_MSG_SET_OK_TEXT:
    case DLG_MSG_SET_YES_TEXT:
        // Messages 75 to 78 name the children 3 to 6.
        SetCaption(frameId, DLG_MSG_CHILD_CHECK + (hdr->msgId - DLG_MSG_SET_CHECK_TEXT), p1);
        return 1;
    case DLG_MSG_SET_IMAGE:
        if (const uint32_t picture = Child(frameId, DLG_MSG_CHILD_PICTURE)) {
            // p1 is passed on unchanged, so it must have the CtlImgImage form that Create sends.
            FrameSendMsg(picture, CTL_IMG_MSG_SET_IMAGE, p1, nullptr);
            FrameInvalidateContent(frameId);
        }
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace dlgmsg
} // namespace

int DlgMsgProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return dlgmsg::Proc(hdr, p1, p2);
}

// Keeps a duplicate, so the caller still owns the handle it passes. Dialogs read the list on
// creation, so those already open keep their picture.
void DlgMsgSetImageList(HANDLE imageList) {
    ASSERTMSG(imageList, "imageList");
    HandleCloseSafe(dlgmsg::s_imageList);
    dlgmsg::s_imageList = HandleDuplicate(imageList);
    // Released with the event context; outside one (tools, tests) it is kept until released.
    if (EventGetContext()) {
        // Unregistering first leaves a single handler however often the list is set.
        EventUnregisterHandler(EVENT_CLOSE, dlgmsg::ReleaseList);
        EventRegisterHandler(EVENT_CLOSE, dlgmsg::ReleaseList, 0);
    }
}

// Releases the list where no event context does it. Picture dialogs created afterwards start
// without an image.
void DlgMsgReleaseImageList() {
    dlgmsg::s_imageList = HandleCloseSafe(dlgmsg::s_imageList);
}
