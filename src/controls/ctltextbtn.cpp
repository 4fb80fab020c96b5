/*
 * Draws one line of text and tells the parent when it is clicked, hovered over or decoded.
 * CtlTextBtnProc keeps a CtlTextBtnRec from create to destroy and hands the control's own messages
 * to CtlTextBtnControl. Literal text shows at once; coded text shows only when its decoded form
 * comes back as a message. A notification can make the parent destroy the frame, and the record
 * with it, so the code that sends one leaves the record alone afterwards and calls the base class
 * only if the frame is still valid.
 */
#include "controls/ctltextbtn.h"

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
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"

#include <new>

namespace {

constexpr uint32_t CTL_TEXTBTN_PRESSED = 0x1;
constexpr uint32_t CTL_TEXTBTN_HAND_CURSOR = 1;

// One array serves both forms of the text. For coded "ab" it holds a, b and 0, then the decoded
// characters from index 3 on, with shown set to 3. shown is -1 while there is nothing to show, and
// 0 for literal text, which has no coded form in front of it.
struct CtlTextBtnRec {
    uint32_t flags = 0;
    CArray<char16_t> text{128};
    int32_t shown = -1;
    uint32_t color = 0xFF64BEEB;
    uint32_t hoverColor = 0xFF78D2FF;
    uint32_t effects = CTL_TEXT_EFFECT_UNDERLINE;
    // Filled only under the override colour style. The record owns these models and releases them
    // before a rebuild and on destroy.
    CArray<FrameModel*> models{64};
    uint32_t overrideColor = 0;
};

// The pointer leads into the array, so it holds only until the text is next changed or appended
// to. Null means there is nothing to show.
const char16_t* CtlTextBtnShown(const CtlTextBtnRec& r) {
    return r.shown < 0 || !r.text.Count() ? nullptr : r.text.Ptr() + r.shown;
}

bool CtlTextBtnIsClickKey(uint32_t key) {
    return key == KEY_ENTER || key == KEY_SPACE || key == KEY_PAD_ENTER;
}

// Pass resize when the measured size can change, as with new text or effects; a change of colour
// needs the redraw only.
void CtlTextBtnRedraw(uint32_t frameId, bool resize) {
    FrameInvalidateContent(frameId);
    if (resize)
        FrameUpdateSize(frameId);
}

// doubleClick travels as a number inside the pointer argument; only a mouse press under the
// click-on-press style can send 1.
void CtlTextBtnClick(uint32_t frameId, uintptr_t doubleClick) {
    FrameNotifyParent(frameId, CTL_TEXTBTN_NOTIFY_CLICK, nullptr,
                      reinterpret_cast<void*>(doubleClick));
}

void CtlTextBtnBuild(uint32_t frameId, CtlTextBtnRec* r, const FrameUpdateContentParams& p) {
    const bool keep = FrameTestStyles(frameId, CTL_TEXTBTN_STYLE_OVERRIDE_COLOR) != 0;
    // The old models go first, even when nothing gets drawn below, so the list does not mix two
    // builds.
    if (keep)
        CtlTextReleaseModels(&r->models);
    const char16_t* shown = CtlTextBtnShown(*r);
    if (!shown || !(p.layerMask & (1u << FRAME_TEXT_LAYER)))
        return;
    // The colour is picked at build time, which is why a mouse-over change has to invalidate the
    // content.
    const uint32_t color = FrameIsMouseOver(frameId) ? r->hoverColor : r->color;
    CtlTextLayerText(frameId, shown, CTL_TEXT_LENGTH_ALL, Rect2f{0, 0, p.size.x, p.size.y},
                     FRAME_TEXT_VCENTER, CTL_TEXT_STYLE_FRAME, r->effects, color, nullptr,
                     keep ? &r->models : nullptr, FRAME_TEXT_LAYER);
    // Models come out of the build in the normal colours and get the override here. Without the
    // style the list is empty and the loop does nothing.
    for (FrameModel* model : r->models)
        FrameRendererGet().modelSetColor(model, r->overrideColor);
}

// The terminator is counted, so an empty string leaves a count of 1 and differs from having no
// text. Callers set shown themselves.
void CtlTextBtnAssign(CtlTextBtnRec* r, const char16_t* text, uint32_t length) {
    r->text.Clear();
    r->text.AddArray(text, length);
    r->text.Add(0);
}

// Control messages; true when answered.
bool CtlTextBtnControl(const FrameMsgHdr* hdr, CtlTextBtnRec* r, void* p1) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case CTL_TEXTBTN_MSG_CLICK:
        // A click asked for by message is dropped, though answered, while the button is held down.
        if (!(r->flags & CTL_TEXTBTN_PRESSED))
            CtlTextBtnClick(frameId, 0);
        return true;
    case CTL_TEXTBTN_MSG_GET_COLOR:
        *static_cast<uint32_t*>(p1) = r->color;
        return true;
    case CTL_TEXTBTN_MSG_GET_HOVER_COLOR:
        *static_cast<uint32_t*>(p1) = r->hoverColor;
        return true;
    case CTL_TEXTBTN_MSG_GET_TEXT: {
        const auto& b = *static_cast<const CtlTextBtnBuffer*>(p1);
        ASSERTMSG(b.buffer, "text");
        // A length of 0 has no room even for the terminator, so nothing is written.
        if (b.length)
            StrCopy(b.buffer, CtlTextBtnShown(*r) ? CtlTextBtnShown(*r) : u"", b.length);
        return true;
    }
    case CTL_TEXTBTN_MSG_GET_TEXT_LENGTH:
        // The terminator is left out here but counted in the buffer length of
        // CTL_TEXTBTN_MSG_GET_TEXT, so a full copy needs this value plus 1.
        ASSERTMSG(p1, "textLen");
        *static_cast<uint32_t*>(p1) = CtlTextBtnShown(*r) ? StrLen(CtlTextBtnShown(*r)) : 0;
        return true;
    case CTL_TEXTBTN_MSG_SET_COLOR:
        r->color = *static_cast<const uint32_t*>(p1);
        CtlTextBtnRedraw(frameId, false);
        return true;
    case CTL_TEXTBTN_MSG_SET_EFFECTS:
        r->effects = *static_cast<const uint32_t*>(p1);
        // Measuring uses the effects too, so the size is worked out again.
        CtlTextBtnRedraw(frameId, true);
        return true;
    case CTL_TEXTBTN_MSG_SET_HOVER_COLOR:
        r->hoverColor = *static_cast<const uint32_t*>(p1);
        CtlTextBtnRedraw(frameId, false);
        return true;
    case CTL_TEXTBTN_MSG_SET_OVERRIDE_COLOR:
        r->overrideColor = *static_cast<const uint32_t*>(p1);
        // Recolours the kept models in place, without a rebuild.
        for (FrameModel* model : r->models)
            FrameRendererGet().modelSetColor(model, r->overrideColor);
        return true;
    case CTL_TEXTBTN_MSG_SET_CODED_TEXT: {
        const auto* coded = static_cast<const char16_t*>(p1);
        ASSERTMSG(coded, "codedText");
        CtlTextBtnAssign(r, coded, StrLen(coded));
        // Reset before the decode is asked for: an answer delivered within the call would
        // otherwise be hidden again. The redraw comes with the decoded message.
        r->shown = -1;
        FrameTextDecode(frameId, r->text.Ptr(), 0);
        return true;
    }
    case CTL_TEXTBTN_MSG_SET_TEXT: {
        const auto& t = *static_cast<const CtlTextBtnText*>(p1);
        ASSERTMSG(t.text, "text");
        uint32_t length = 0;
        // The limit is tested before the character is read, so text without a terminator is fine
        // if it has maxLength characters. "ab" with a limit of 1 gives "a".
        while (length < t.maxLength && t.text[length])
            ++length;
        CtlTextBtnAssign(r, t.text, length);
        r->shown = 0;
        CtlTextBtnRedraw(frameId, true);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

int CtlTextBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // Built in place in allocated memory, so destroy has to run the destructor by hand before
        // MemFree.
        auto* r = new (MemAlloc(sizeof(CtlTextBtnRec), MEM_FLAG_ZERO, MEM_HERE)) CtlTextBtnRec{};
        *hdr->param = reinterpret_cast<uintptr_t>(r);
        // p1 points to the create argument, which is coded text or null. The record is already
        // stored, so a decode answered within the call finds it.
        if (const auto* coded = static_cast<const char16_t*>(*static_cast<void**>(p1))) {
            CtlTextBtnAssign(r, coded, StrLen(coded));
            FrameTextDecode(frameId, r->text.Ptr(), 0);
        }
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
        FrameSetSysCursor(frameId, CTL_TEXTBTN_HAND_CURSOR);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    auto* r = hdr->param ? reinterpret_cast<CtlTextBtnRec*>(*hdr->param) : nullptr;
    if (!r)
        return FrameCallBaseProc(hdr, p1, p2);
    const bool clickOnPress = FrameTestStyles(frameId, CTL_TEXTBTN_STYLE_CLICK_ON_PRESS) != 0;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        CtlTextReleaseModels(&r->models);
        r->~CtlTextBtnRec();
        MemFree(r);
        *hdr->param = 0;
        break;
    case FRAME_MSG_UPDATE_CONTENT:
        CtlTextBtnBuild(frameId, r, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    case FRAME_MSG_MEASURE: {
        const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
        const char16_t* shown = CtlTextBtnShown(*r);
        *m.result =
            shown ? CtlTextMeasureText(frameId, shown, CTL_TEXT_LENGTH_ALL, Rect2f{0, 0, m.w, m.h},
                                       0, CTL_TEXT_STYLE_FRAME, r->effects, nullptr)
                  : Coord2f{0, 0};
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        if (m.button != FRAME_MOUSE_BUTTON_LEFT)
            break;
        // Set before the click goes out, so a click message sent back by the parent's handler is
        // dropped.
        r->flags |= CTL_TEXTBTN_PRESSED;
        if (clickOnPress) {
            CtlTextBtnClick(frameId, m.doubleClick & 1);
            if (!FrameIsValid(frameId))
                return 1;
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        if (!(m.buttonState & FRAME_MOUSE_LEFT))
            break;
        // While the left button is held the flag follows the mouse: dragging out gives up the
        // click, dragging back in restores it.
        r->flags = m.over ? (r->flags | CTL_TEXTBTN_PRESSED) : (r->flags & ~CTL_TEXTBTN_PRESSED);
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        if (m.button != FRAME_MOUSE_BUTTON_LEFT || !(r->flags & CTL_TEXTBTN_PRESSED))
            break;
        // Cleared before the notification, because the record may be gone after it.
        r->flags &= ~CTL_TEXTBTN_PRESSED;
        if (m.over && !clickOnPress) {
            CtlTextBtnClick(frameId, 0);
            if (!FrameIsValid(frameId))
                return 1;
        }
        break;
    }
    case FRAME_MSG_KEY_DOWN: {
        const auto& k = *static_cast<const FrameMsgKey*>(p1);
        if (!CtlTextBtnIsClickKey(k.key))
            break;
        r->flags |= CTL_TEXTBTN_PRESSED;
        // No validity check is needed, since neither the record nor the base class is used after
        // this.
        if (clickOnPress)
            CtlTextBtnClick(frameId, 0);
        return 1; // consumed
    }
    case FRAME_MSG_KEY_UP: {
        const auto& k = *static_cast<const FrameMsgKey*>(p1);
        // Without the flag, a key that went down elsewhere and comes up here makes no click.
        if (!CtlTextBtnIsClickKey(k.key) || !(r->flags & CTL_TEXTBTN_PRESSED))
            break;
        r->flags &= ~CTL_TEXTBTN_PRESSED;
        if (!clickOnPress) {
            CtlTextBtnClick(frameId, 0);
            if (!FrameIsValid(frameId))
                return 1;
        }
        break;
    }
    case FRAME_MSG_MOUSE_OVER:
        CtlTextBtnRedraw(frameId, false);
        FrameNotifyParent(frameId, CTL_TEXTBTN_NOTIFY_HOVER, p1, nullptr);
        if (!FrameIsValid(frameId))
            return 1;
        break;
    case FRAME_MSG_FOCUS:
        CtlTextBtnRedraw(frameId, false);
        break;
    case FRAME_MSG_TEXT_STYLE:
        CtlTextBtnRedraw(frameId, true);
        break;
    case FRAME_MSG_TEXT_DECODED: {
        const auto& msg = *static_cast<const FrameMsgTextDecoded*>(p1);
        // The decoded text goes behind the coded text and its terminator, which keeps the coded
        // form for the next language change.
        r->shown = int32_t(r->text.Count());
        CtlTextAppend(&r->text, msg.text);
        CtlTextBtnRedraw(frameId, true);
        FrameNotifyParent(frameId, CTL_TEXTBTN_NOTIFY_TEXT_DECODED,
                          reinterpret_cast<void*>(uintptr_t(msg.value)), nullptr);
        if (!FrameIsValid(frameId))
            return 1;
        break;
    }
    case FRAME_MSG_LANGUAGE:
        // Literal text has no coded form to decode again, so it stays as it is.
        if (!r->text.Count() || r->shown == 0)
            break;
        if (r->shown > 0) {
            // Cuts off the old decoded text; for coded "ab" the first 3 entries stay, terminator
            // included.
            r->text.Truncate(uint32_t(r->shown));
            r->shown = -1;
        }
        FrameTextDecode(frameId, r->text.Ptr(), 0);
        break;
    default:
        if (hdr->msgId >= FRAME_MSG_EX && CtlTextBtnControl(hdr, r, p1))
            return FrameIsValid(frameId) ? FrameCallBaseProc(hdr, p1, p2) : 1;
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void CtlTextBtnGetText(uint32_t frameId, char16_t* buffer, uint32_t length) {
    ASSERTMSG(buffer, "text");
    // Leaves the caller an empty string even if the frame does not answer.
    if (length)
        buffer[0] = 0;
    CtlTextBtnBuffer b{buffer, length};
    FrameSendMsg(frameId, CTL_TEXTBTN_MSG_GET_TEXT, &b, nullptr);
}

void CtlTextBtnSetCodedText(uint32_t frameId, const char16_t* codedText) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, CTL_TEXTBTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(codedText),
                 nullptr);
}

// The pair can live on the stack because the handler copies the characters before the send
// returns.
void CtlTextBtnSetText(uint32_t frameId, const char16_t* text, uint32_t maxLength) {
    ASSERTMSG(text, "text");
    CtlTextBtnText t{text, maxLength};
    FrameSendMsg(frameId, CTL_TEXTBTN_MSG_SET_TEXT, &t, nullptr);
}
