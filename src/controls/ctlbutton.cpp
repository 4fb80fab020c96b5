/*
 * Implements push buttons, checkboxes and radio buttons as one frame procedure whose per-frame
 * record hangs on the frame's param slot from create to destroy. Input and setters change the
 * record and invalidate content, layout or size; drawing happens later, when a content update
 * arrives and the button sends itself a message to draw the caption. Mouse, key and press messages
 * all end in CtlBtnClick, which notifies the parent. A notification may destroy the frame and free
 * the record, so FrameIsValid is checked before the record is used again.
 */
#include "controls/ctlbutton.h"

#include "os/osinput.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "controls/ctldef.h"
#include "controls/ctltext.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"

#include <new>

namespace {

enum : uint32_t {
    CTLBTN_STATE_CHECKED = 0x1,
    CTLBTN_STATE_HIDDEN = 0x2, // blink phase: caption hidden
    CTLBTN_STATE_PUSHED = 0x4,
};

constexpr unsigned CTLBTN_LAYER_MARK = 4;
constexpr uint32_t CTLBTN_MASK_MARK = 1u << CTLBTN_LAYER_MARK;
// Layer masks have one bit per layer, so the mark on layer 4 is 0x10.
constexpr uint32_t CTLBTN_MASK_CAPTION = 1u << FRAME_TEXT_LAYER;
constexpr uint32_t CTLBTN_ELEMENT_MARK = 1;
constexpr uint32_t CTLBTN_BLINK_TIMER = 0;
constexpr uint32_t CTLBTN_HOTKEY_PRIORITY = 1;
// The mnemonic is registered at priority 0 and again at this one; both registrations have to be
// removed with the same values.
constexpr uint32_t CTLBTN_HOTKEY_ALT_PRIORITY = 3;

struct CtlBtnRec {
    uint32_t state = 0;
    // Holds either a literal caption alone, or the coded text with its terminator followed by the
    // decoded caption.
    CArray<char16_t> text{128};
    // Offset of the caption in text: -1 while there is none to show, 0 for a literal, above 0 for
    // decoded text. A coded text of 5 characters puts the decoded one at 6.
    int32_t decodedStart = -1;
    // The button's own duplicate of the handle, closed when the list is replaced or the frame
    // destroyed.
    HANDLE imageList = nullptr;
    uint32_t imageIndex = 0;
    // 0 means not blinking; the timer handler ignores ticks then.
    float blinkPeriod = 0;
    uint32_t mnemonic = 0; // key registered for the caption, 0 none
};

bool CtlBtnIsMark(uint32_t frameId) {
    return FrameTestStyles(frameId, CTLBTN_STYLE_CHECKBOX | CTLBTN_STYLE_RADIO) &&
           !FrameTestStyles(frameId, CTLBTN_STYLE_NO_MARK);
}

// The pointer leads into the record's text buffer, so it must not be kept across a change of text.
const char16_t* CtlBtnCaption(const CtlBtnRec& r) {
    return r.decodedStart < 0 ? nullptr : r.text.Ptr() + r.decodedStart;
}

void CtlBtnInvalidate(uint32_t frameId) {
    FrameInvalidateContent(frameId);
    FrameInvalidateLayout(frameId);
}

// The first '_' marks the character after it; letters and digits only.
uint32_t CtlBtnFindMnemonic(const char16_t* caption) {
    if (!caption)
        return 0;
    // Only the first underscore counts: "Sa_ve" gives 'V', while "a__b" gives 0 because the
    // character after the first one is another underscore. A trailing underscore meets the
    // terminator and also gives 0.
    for (const char16_t* p = caption; *p; ++p) {
        if (*p != u'_')
            continue;
        char16_t c = p[1];
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            return c;
        return 0;
    }
    return 0;
}

void CtlBtnUnregisterMnemonic(uint32_t frameId, CtlBtnRec* r) {
    if (!r->mnemonic)
        return;
    FrameUnregisterHotkey(frameId, r->mnemonic, 0);
    FrameUnregisterHotkey(frameId, r->mnemonic, CTLBTN_HOTKEY_ALT_PRIORITY);
    // Zero makes a second call harmless, so setters and re-registration can both call this freely.
    r->mnemonic = 0;
}

void CtlBtnRegisterMnemonic(uint32_t frameId, CtlBtnRec* r) {
    // The old key goes first, while the record still knows it. The new caption must already be in
    // place, since the key is read from it.
    CtlBtnUnregisterMnemonic(frameId, r);
    r->mnemonic = CtlBtnFindMnemonic(CtlBtnCaption(*r));
    if (!r->mnemonic)
        return;
    FrameRegisterHotkey(frameId, r->mnemonic, 0);
    FrameRegisterHotkey(frameId, r->mnemonic, CTLBTN_HOTKEY_ALT_PRIORITY);
}

void CtlBtnSetChecked(uint32_t frameId, CtlBtnRec* r, bool checked) {
    // An unchanged state costs no redraw, and this guard is what lets the XOR below set the
    // requested value. The parent is not notified here, unlike on a click.
    if (checked == ((r->state & CTLBTN_STATE_CHECKED) != 0))
        return;
    r->state ^= CTLBTN_STATE_CHECKED;
    CtlBtnInvalidate(frameId);
}

// Unchecks the other radio buttons of the group: back to the group's first button, then on
// to the next group or the first sibling that is not a button.
void CtlBtnUncheckGroup(uint32_t frameId) {
    const uint32_t parent = FrameGetParent(frameId);
    uint32_t cur = frameId;
    // The test is on cur, so the button that starts the group is itself unchecked before the walk
    // ends there. With A (group), B, C, D (group), a click on C unchecks B, then A, and the
    // forward walk stops at D.
    while (!FrameTestStyles(cur, CTLBTN_STYLE_GROUP)) {
        const uint32_t prev = FrameGetRelative(parent, FRAME_REL_PREV_CHILD, cur);
        if (!prev || !FrameHasClass(prev, CtlBtnProc))
            break;
        // Buttons that are not radio buttons stay as they are but do not end the group.
        if (FrameTestStyles(prev, CTLBTN_STYLE_RADIO))
            FrameSendMsg(prev, CTLBTN_MSG_SET_CHECKED, nullptr, nullptr);
        cur = prev;
    }
    for (uint32_t next = FrameGetRelative(parent, FRAME_REL_NEXT_CHILD, frameId); next;
         next = FrameGetRelative(parent, FRAME_REL_NEXT_CHILD, next)) {
        if (!FrameHasClass(next, CtlBtnProc) || FrameTestStyles(next, CTLBTN_STYLE_GROUP))
            break;
        if (FrameTestStyles(next, CTLBTN_STYLE_RADIO))
            FrameSendMsg(next, CTLBTN_MSG_SET_CHECKED, nullptr, nullptr);
    }
}

void CtlBtnClick(uint32_t frameId, CtlBtnRec* r) {
    if (!FrameIsEnabled(frameId))
        return;
    if (FrameTestStyles(frameId, CTLBTN_STYLE_CHECKBOX)) {
        r->state ^= CTLBTN_STATE_CHECKED;
        CtlBtnInvalidate(frameId);
        const bool checked = (r->state & CTLBTN_STATE_CHECKED) != 0;
        FrameNotifyParent(frameId, checked ? CTLBTN_NOTIFY_CHECKED : CTLBTN_NOTIFY_UNCHECKED,
                          nullptr, nullptr);
        // The parent may have destroyed the button in its handler, and r with it.
        if (!FrameIsValid(frameId))
            return;
    } else if (FrameTestStyles(frameId, CTLBTN_STYLE_RADIO)) {
        // Clicking a radio button that is already checked sends no second CHECKED notification,
        // but still sends CLICK.
        if (!(r->state & CTLBTN_STATE_CHECKED)) {
            r->state |= CTLBTN_STATE_CHECKED;
            CtlBtnInvalidate(frameId);
            FrameNotifyParent(frameId, CTLBTN_NOTIFY_CHECKED, nullptr, nullptr);
            if (!FrameIsValid(frameId))
                return;
        }
        // This runs after the CHECKED notification, so during that one another radio button of the
        // group can still be checked; by the time CLICK is sent the group has been cleared.
        CtlBtnUncheckGroup(frameId);
    }
    // Kept last: nothing after it touches the frame or the record.
    FrameNotifyParent(frameId, CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
}

CtlBtnMarkMetrics CtlBtnMetrics(uint32_t frameId) {
    // CtlBtnProc has no case for this message, so the zeros stand unless another proc of the frame
    // fills them in; the mark then takes no room.
    CtlBtnMarkMetrics m{0, 0, 0};
    FrameSendMsg(frameId, CTLBTN_MSG_MARK_METRICS, nullptr, &m);
    return m;
}

uintptr_t CtlBtnAsk(uint32_t frameId, uint32_t msg) {
    // Zero is the answer if no proc writes the value.
    uint32_t value = 0;
    FrameSendMsg(frameId, msg, nullptr, &value);
    return value;
}

int CtlBtnBuildBackground(uint32_t frameId, const FrameMsgBuildElement& add) {
    uint32_t color = 0xFF404040;
    // Checked and pushed share one colour and win over the mouse-over colour.
    if (CtlBtnAsk(frameId, CTLBTN_MSG_GET_CHECKED) || CtlBtnAsk(frameId, CTLBTN_MSG_GET_PUSHED))
        color = 0xFF8080FF;
    else if (FrameIsMouseOver(frameId))
        color = 0xFF808080;
    const Rect2f& e = add.rect;
    // The quad stays 1 unit inside the element on each side, so a 100 by 20 element gets a 98 by
    // 18 quad.
    CtlBuildSolidQuad(frameId, Rect2f{e.x0 + 1, e.y0 + 1, e.x1 - 1, e.y1 - 1}, add.layer, color,
                      add.outModel);
    return 1;
}

void CtlBtnBuildContent(uint32_t frameId, CtlBtnRec* r, const FrameUpdateContentParams& p) {
    const float w = p.size.x, h = p.size.y;
    const CtlBtnMarkMetrics m = CtlBtnMetrics(frameId);
    const bool mark = CtlBtnIsMark(frameId);
    // Left empty when there is neither image nor mark, so the caption rectangle starts at 0. It is
    // worked out whatever the layer mask says, because the caption's position depends on it.
    Rect2f left{0, 0, 0, 0};
    if (r->imageList) {
        const Coord2f dims = FrameImageListGetImageDims(r->imageList);
        // Centred vertically: an image 12 high in a button 20 high spans 4 to 16. An image list
        // takes precedence over the mark.
        left = Rect2f{0, (h - dims.y) / 2, dims.x, (h - dims.y) / 2 + dims.y};
    } else if (mark) {
        left = Rect2f{0, (h - m.height) / 2, m.width, (h - m.height) / 2 + m.height};
    }
    if (p.layerMask & CTLBTN_MASK_MARK) {
        if (r->imageList)
            FrameSetLayerImage(frameId, left, r->imageList, r->imageIndex, CTLBTN_LAYER_MARK,
                               nullptr);
        else if (mark)
            FrameBuildElement(frameId, CTLBTN_ELEMENT_MARK, 0, left, CTLBTN_LAYER_MARK, nullptr);
    }
    const char16_t* caption = CtlBtnCaption(*r);
    if ((p.layerMask & CTLBTN_MASK_CAPTION) && caption) {
        // The gap belongs to the mark metrics and is added only for buttons with a mark. Their
        // captions start beside it, while the others are centred in the remaining width.
        const Rect2f c{left.x1 + (mark ? m.gap : 0), 0, w, h};
        const uint32_t flags = mark ? FRAME_TEXT_VCENTER : (FRAME_TEXT_VCENTER | FRAME_TEXT_CENTER);
        // The blink phase travels as the low bit of word3, which CtlBtnDrawCaption tests; the
        // message is sent even when the caption is hidden.
        FrameSendMsgText(frameId, CTLBTN_MSG_DRAW_CAPTION, caption, CTL_TEXT_LENGTH_ALL, c, flags,
                         CTL_TEXT_EFFECT_HOTKEY, (r->state & CTLBTN_STATE_HIDDEN) ? 1u : 0u,
                         nullptr, 0);
    }
}

void CtlBtnDrawCaption(uint32_t frameId, const FrameMsgText& t) {
    if (t.word3 & 1)
        return;
    uint32_t color = 0xFFDCDCDC;
    // Disabled is tested first, so the mouse over a disabled button does not brighten its caption.
    if (!FrameIsEnabled(frameId))
        color = 0xFF808080;
    else if (FrameIsMouseOver(frameId))
        color = 0xFFFFFFFF;
    CtlTextLayerText(frameId, t.text, t.value, t.rect, t.word1, CTL_TEXT_STYLE_FRAME, t.word2,
                     color, static_cast<const FrameTextParams*>(t.data),
                     reinterpret_cast<CArray<FrameModel*>*>(t.extra), FRAME_TEXT_LAYER);
}

void CtlBtnMeasure(uint32_t frameId, const CtlBtnRec& r, const FrameMsgMeasure& msg) {
    // Minimum width as a multiple of the height, chosen by the two style bits from bit 20 up.
    static const float WIDTH_FACTORS[4] = {1, 3, 4.5f, 6};
    const CtlBtnMarkMetrics m = CtlBtnMetrics(frameId);
    const bool mark = CtlBtnIsMark(frameId);
    // Room the mark takes to the left of the caption; the caption is measured in what remains and
    // the room is added back at the end.
    const float extent = mark ? m.gap + m.width : 0;
    Coord2f size{0, 0};
    if (const char16_t* caption = CtlBtnCaption(r)) {
        size = CtlTextMeasureText(
            frameId, caption, CTL_TEXT_LENGTH_ALL, Rect2f{extent, 0, msg.w, msg.h},
            mark ? 0u : uint32_t(FRAME_TEXT_SINGLE_LINE), CTL_TEXT_STYLE_FRAME, 0, nullptr);
    } else if (r.imageList) {
        size = FrameImageListGetImageDims(r.imageList);
    } else {
        // With neither caption nor image, the base size is a square one text line high.
        const float line = FrameGetTextHeight(frameId);
        size = Coord2f{line, line};
    }
    const uint32_t factor = FrameTestStyles(frameId, CTLBTN_STYLE_WIDTH_MASK) >> 20;
    // The minimum applies before the mark is added. A caption of 30 by 14 with factor index 1
    // becomes 42 wide; a mark 12 wide with a gap of 4 then makes it 58.
    size.x = MathMax(size.x, size.y * WIDTH_FACTORS[factor & 3]);
    if (mark) {
        size.x += extent;
        size.y = MathMax(size.y, m.height);
    }
    *msg.result = size;
}

void CtlBtnSetTextLiteral(uint32_t frameId, CtlBtnRec* r, const char16_t* text) {
    // The key belongs to the old caption and has to go before that caption is replaced.
    CtlBtnUnregisterMnemonic(frameId, r);
    // Offset 0 makes the whole buffer the caption and also tells the language handler to leave it
    // alone.
    r->decodedStart = 0;
    r->text.Clear();
    r->text.AddArray(text, StrLen(text) + 1);
    FrameInvalidateContentLayers(frameId, CTLBTN_MASK_CAPTION);
    FrameUpdateSize(frameId);
    CtlBtnRegisterMnemonic(frameId, r);
}

void CtlBtnSetTextCoded(uint32_t frameId, CtlBtnRec* r, const char16_t* coded) {
    CtlBtnUnregisterMnemonic(frameId, r);
    // There is no caption from here until FRAME_MSG_TEXT_DECODED appends one; that handler also
    // updates the size and registers the new mnemonic.
    r->decodedStart = -1;
    r->text.Clear();
    r->text.AddArray(coded, StrLen(coded) + 1);
    FrameTextDecode(frameId, r->text.Ptr(), 0);
}

void CtlBtnSetBlink(uint32_t frameId, CtlBtnRec* r, const float* period) {
    // Blinking starts with the caption hidden. If it is already running, only the stored period
    // changes, and the next tick picks it up when it sets the timer again.
    if (period && r->blinkPeriod == 0) {
        r->state |= CTLBTN_STATE_HIDDEN;
        FrameSetTimer(frameId, CTLBTN_BLINK_TIMER, *period);
    } else if (!period && r->blinkPeriod != 0) {
        FrameKillTimer(frameId, CTLBTN_BLINK_TIMER);
        // The caption must come back whichever phase the blinking stopped in.
        r->state &= ~CTLBTN_STATE_HIDDEN;
    }
    r->blinkPeriod = period ? *period : 0;
    FrameInvalidateContentLayers(frameId, CTLBTN_MASK_CAPTION);
}

// Control messages; false for ids the button does not answer.
bool CtlBtnControlMsg(const FrameMsgHdr* hdr, CtlBtnRec* r, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case CTLBTN_MSG_CLICK:
        // A click message is dropped while the mouse holds the button down, but still counts as
        // answered.
        if (!(r->state & CTLBTN_STATE_PUSHED))
            CtlBtnClick(frameId, r);
        return true;
    case CTLBTN_MSG_SET_CHECKED:
        // The pointer serves as a flag: null unchecks, anything else checks.
        CtlBtnSetChecked(frameId, r, p1 != nullptr);
        return true;
    case CTLBTN_MSG_SET_IMAGE_INDEX:
        r->imageIndex = uint32_t(reinterpret_cast<uintptr_t>(p1));
        FrameInvalidateContentLayers(frameId, CTLBTN_MASK_MARK);
        return true;
    case CTLBTN_MSG_SET_IMAGE_LIST: {
        // Duplicated before the old handle is closed, so passing the list already in use works.
        // Null removes the image.
        HANDLE list = p1 ? HandleDuplicate(static_cast<HANDLE>(p1)) : nullptr;
        HandleCloseSafe(r->imageList);
        r->imageList = list;
        FrameInvalidateContentLayers(frameId, CTLBTN_MASK_MARK);
        FrameUpdateSize(frameId);
        return true;
    }
    case CTLBTN_MSG_SET_CODED_TEXT:
        ASSERTMSG(p1, "codedText");
        CtlBtnSetTextCoded(frameId, r, static_cast<const char16_t*>(p1));
        return true;
    case CTLBTN_MSG_SET_BLINK:
        CtlBtnSetBlink(frameId, r, static_cast<const float*>(p1));
        return true;
    case CTLBTN_MSG_SET_TEXT:
        ASSERTMSG(p1, "text");
        CtlBtnSetTextLiteral(frameId, r, static_cast<const char16_t*>(p1));
        return true;
    case CTLBTN_MSG_DRAW_CAPTION:
        CtlBtnDrawCaption(frameId, *static_cast<const FrameMsgText*>(p1));
        return true;
    default:
        (void)p2;
        return false;
    }
}

} // namespace

int CtlBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    // Answered before the record is looked up, since the query needs none.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The record is built in place in MemAlloc memory, so destroy has to run the destructor by
        // hand and then call MemFree.
        auto* r = new (MemAlloc(sizeof(CtlBtnRec), MEM_FLAG_ZERO, MEM_HERE)) CtlBtnRec{};
        *hdr->param = reinterpret_cast<uintptr_t>(r);
        // p1 points to the creation parameter, which is the coded caption or null for a button
        // without one.
        if (const auto* coded = static_cast<const char16_t*>(*static_cast<void**>(p1)))
            CtlBtnSetTextCoded(frameId, r, coded);
        // Needed for a coded caption to be decoded again when the language changes.
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
        if (hdr->styles & CTLBTN_STYLE_ENTER) {
            FrameRegisterHotkey(frameId, KEY_ENTER, 0);
            FrameRegisterHotkey(frameId, KEY_PAD_ENTER, 0);
            FrameRegisterHotkey(frameId, KEY_SPACE, 0);
        }
        // Same keys as above, but Enter goes in at priority 1 while Space stays at 0.
        if (hdr->styles & CTLBTN_STYLE_DEFAULT) {
            FrameRegisterHotkey(frameId, KEY_ENTER, CTLBTN_HOTKEY_PRIORITY);
            FrameRegisterHotkey(frameId, KEY_PAD_ENTER, CTLBTN_HOTKEY_PRIORITY);
            FrameRegisterHotkey(frameId, KEY_SPACE, 0);
        }
        if (hdr->styles & CTLBTN_STYLE_CANCEL)
            FrameRegisterHotkey(frameId, KEY_ESCAPE, CTLBTN_HOTKEY_PRIORITY);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    // Without a record, as after destroy, messages go straight to the base procedure.
    auto* r = hdr->param ? reinterpret_cast<CtlBtnRec*>(*hdr->param) : nullptr;
    if (!r)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& add = *static_cast<const FrameMsgBuildElement*>(p1);
        // Element 0 is the background and is finished here; other elements, the mark among them,
        // fall through to the base procedure.
        if (add.element == 0)
            return CtlBtnBuildBackground(frameId, add);
        break;
    }
    case FRAME_MSG_UPDATE_CONTENT:
        CtlBtnBuildContent(frameId, r, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    case FRAME_MSG_DESTROY:
        // The handle is closed while the record still exists. The param slot is zeroed last, so a
        // later message finds no record instead of freed memory.
        HandleCloseSafe(r->imageList);
        r->~CtlBtnRec();
        MemFree(r);
        *hdr->param = 0;
        break;
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_FOCUS:
    case FRAME_MSG_MOUSE_OVER:
    case FRAME_MSG_SHOW:
        FrameInvalidateContent(frameId);
        break;
    case CTLBTN_FRAME_MSG_PRESS: {
        const auto* words = static_cast<const uint32_t*>(p1);
        // Only a press whose second word is 1 clicks; the caller learns of it through p2 when it
        // passed one.
        if (words && words[1] == 1) {
            CtlBtnClick(frameId, r);
            if (p2)
                *static_cast<uint32_t*>(p2) = 1;
            return FrameCallBaseProc(hdr, p1, p2);
        }
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = FrameInsets{4, 4, 4, 4};
        return 1;
    case FRAME_MSG_KEY_DOWN:
        // The key reached the button as the focus frame or through one of its hotkeys.
        CtlBtnClick(frameId, r);
        // The click may have destroyed the frame, and the base procedure must not be called for it
        // then.
        if (!FrameIsValid(frameId))
            return 1;
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        if (m.button != FRAME_MOUSE_BUTTON_LEFT)
            break;
        if (FrameIsEnabled(frameId) && !(r->state & CTLBTN_STATE_PUSHED)) {
            r->state |= CTLBTN_STATE_PUSHED;
            CtlBtnInvalidate(frameId);
        }
        // With this style the click comes on the press, and the release below skips its own, so
        // one press gives one click.
        if (FrameTestStyles(frameId, CTLBTN_STYLE_CLICK_ON_PRESS)) {
            CtlBtnClick(frameId, r);
            if (!FrameIsValid(frameId))
                return 1;
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        if (!(m.buttonState & FRAME_MOUSE_LEFT))
            break;
        // A disabled button cannot become pushed, but it can still lose the pushed state when the
        // mouse leaves it.
        if (m.over && !FrameIsEnabled(frameId))
            break;
        const bool pushed = (r->state & CTLBTN_STATE_PUSHED) != 0;
        // While the left button is held, pushed follows the pointer: dragging off clears it and
        // dragging back sets it again.
        if (pushed != (m.over != 0)) {
            r->state ^= CTLBTN_STATE_PUSHED;
            CtlBtnInvalidate(frameId);
        }
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        if (m.button != FRAME_MOUSE_BUTTON_LEFT || !(r->state & CTLBTN_STATE_PUSHED))
            break;
        // Cleared before the click, since r may be gone afterwards. A release outside the button
        // ends here without a click.
        r->state &= ~CTLBTN_STATE_PUSHED;
        CtlBtnInvalidate(frameId);
        if (m.over && !FrameTestStyles(frameId, CTLBTN_STYLE_CLICK_ON_PRESS)) {
            CtlBtnClick(frameId, r);
            if (!FrameIsValid(frameId))
                return 1;
        }
        break;
    }
    case FRAME_MSG_MEASURE:
        CtlBtnMeasure(frameId, *r, *static_cast<const FrameMsgMeasure*>(p1));
        break;
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidateContentLayers(frameId, CTLBTN_MASK_MARK | CTLBTN_MASK_CAPTION);
        FrameUpdateSize(frameId);
        break;
    case FRAME_MSG_TEXT_DECODED: {
        const auto& msg = *static_cast<const FrameMsgTextDecoded*>(p1);
        // Taken before the append: the count covers the coded text and its terminator, so the
        // caption begins right behind them.
        r->decodedStart = int32_t(r->text.Count());
        CtlTextAppend(&r->text, msg.text);
        FrameInvalidateContentLayers(frameId, CTLBTN_MASK_CAPTION);
        FrameUpdateSize(frameId);
        // Has to follow the append, as the mnemonic is read from the caption.
        CtlBtnRegisterMnemonic(frameId, r);
        break;
    }
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer*>(p1)->code == CTLBTN_BLINK_TIMER &&
            r->blinkPeriod != 0) {
            // Each tick flips the phase and sets the timer again, so a full cycle of hidden and
            // shown lasts two periods.
            r->state ^= CTLBTN_STATE_HIDDEN;
            FrameSetTimer(frameId, CTLBTN_BLINK_TIMER, r->blinkPeriod);
            FrameInvalidateContentLayers(frameId, CTLBTN_MASK_CAPTION);
        }
        break;
    case FRAME_MSG_LANGUAGE:
        // Literal captions do not depend on the language, and an empty buffer has nothing to
        // decode.
        if (!r->text.Count() || r->decodedStart == 0)
            break;
        if (r->decodedStart > 0) {
            CtlBtnUnregisterMnemonic(frameId, r);
            // Cuts the old caption off and keeps the coded text with its terminator, ready to be
            // decoded again.
            r->text.Truncate(uint32_t(r->decodedStart));
            r->decodedStart = -1;
        }
        FrameTextDecode(frameId, r->text.Ptr(), 0);
        break;
    // The checked state is bit 0, so the masked value is already 0 or 1; pushed is 0x4 and is
    // converted below.
    case CTLBTN_MSG_GET_CHECKED:
        ASSERTMSG(p2, "checked");
        *static_cast<uint32_t*>(p2) = r->state & CTLBTN_STATE_CHECKED;
        break;
    case CTLBTN_MSG_GET_PUSHED:
        ASSERTMSG(p2, "pushed");
        *static_cast<uint32_t*>(p2) = (r->state & CTLBTN_STATE_PUSHED) ? 1 : 0;
        break;
    default:
        // Messages the button answers still go on to the base procedure, unless handling them
        // destroyed the frame.
        if (hdr->msgId >= FRAME_MSG_EX && CtlBtnControlMsg(hdr, r, p1, p2))
            return FrameIsValid(frameId) ? FrameCallBaseProc(hdr, p1, p2) : 1;
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void CtlBtnSetCodedText(uint32_t frameId, const char16_t* codedText) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(codedText, "codedText");
    // The caption changes only once the text has been decoded, and it follows later language
    // changes.
    FrameSendMsg(frameId, CTLBTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(codedText), nullptr);
}

void CtlBtnSetText(uint32_t frameId, const char16_t* text) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(text, "text");
    // The text is shown as it stands, without decoding, and stays the same when the language
    // changes.
    FrameSendMsg(frameId, CTLBTN_MSG_SET_TEXT, const_cast<char16_t*>(text), nullptr);
}
