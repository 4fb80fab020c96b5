/*
 * Runs a selectable text item as a frame procedure, keeping its state in a SelText block that
 * lives from the create message to the destroy message. A literal text is shown at once, while a
 * coded text is kept and sent for decoding, and appears when the decoded message arrives. The item
 * does not select itself: mouse input notifies the parent, and the select and deselect messages
 * that come back change the flag. Drawing likewise goes through messages to the item's own frame.
 * A notified parent may destroy the frame, so Proc tests the frame id before it goes on. The
 * comparison functions at the end order items by their texts.
 */
#include "controls/ctlseltext.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "controls/ctlcommon.h"
#include "controls/ctldef.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"

#include <cstdio>
#include <new>

namespace {
namespace ctlseltext {

constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t TEXT_LAYER_MASK = 0x40;
constexpr uint32_t BACKGROUND_LAYER_MASK = 0x1;
constexpr uint32_t SINGLE_LINE = 0x10;

// For a coded text the array holds the coded string first and the decoded one behind it, so that
// it can be decoded again later. If the coded part fills three elements, resolved becomes 3 and
// the decoded text starts there.
struct SelText {
    uint32_t frameId = 0;
    bool selected = false;
    bool selectable = true;
    CArray<char16_t> text{128};
    uint32_t resolved = NONE; // index of the shown text; 0 for a literal text
    bool literal = false;
    uint32_t textFlags = 0;
    int32_t number = -1;
    // Space kept for the number at the left edge; the text starts after it. It counts only while
    // number is not -1.
    float numberWidth = 0;
};

// Null while there is no text or a decode is still awaited. The pointer leads into the array, so
// it must not be kept across a change of the text.
const char16_t* Shown(const SelText& s) {
    return s.resolved != NONE ? &s.text[s.resolved] : nullptr;
}

void RedrawText(const SelText& s) {
    FrameInvalidateContentLayers(s.frameId, TEXT_LAYER_MASK);
}

void Notify(const SelText& s, uint32_t id, void* p1 = nullptr) {
    FrameNotifyParent(s.frameId, id, p1, nullptr);
}

void Clear(SelText* s) {
    s->text.Clear();
    s->resolved = NONE;
    s->literal = false;
}

// Expects the array to hold just the coded string. The index is reset before the request, so that
// an answer which sets it is not overwritten afterwards.
void RequestDecode(SelText* s) {
    s->resolved = NONE;
    FrameTextDecode(s->frameId, s->text.Ptr(), 0);
}

// Null empties the item. A new text asks for no redraw here, because there is nothing to show
// until the decoded message arrives, and that handler redraws and resizes.
void SetCoded(SelText* s, const char16_t* coded) {
    if (!coded) {
        Clear(s);
        RedrawText(*s);
        FrameUpdateSize(s->frameId);
        return;
    }
    // Setting the same coded text again keeps the decoded text and saves a request. A literal with
    // the same characters does not count as the same, since it has not been decoded.
    if (!s->literal && s->text.Count() && CtlTextEquals(s->text, coded))
        return;
    Clear(s);
    CtlTextAppend(&s->text, coded);
    RequestDecode(s);
}

void SetLiteral(SelText* s, const char16_t* text) {
    if (!text) {
        Clear(s);
    } else {
        if (s->literal && CtlTextEquals(s->text, text))
            return;
        Clear(s);
        CtlTextAppend(&s->text, text);
        // A literal has no coded part in front, so the shown text starts at index 0. An empty
        // literal still counts as shown, unlike a null one.
        s->resolved = 0;
        s->literal = true;
    }
    RedrawText(*s);
    FrameUpdateSize(s->frameId);
}

// Draws the number first and gives the text what is left of the rectangle. With x from 0 to 100
// and a number width of 30, the number gets 0 to 30 and the text 30 to 100.
void Draw(const SelText& s, const FrameUpdateContentParams& p) {
    if (p.layerMask & TEXT_LAYER_MASK) {
        Rect2f rect = p.outerRect;
        if (s.number != -1) {
            char narrow[20];
            std::snprintf(narrow, sizeof narrow, "%i", int(s.number));
            // Zeroed so that the copied digits are terminated. The longest number, -2147483648,
            // takes 11 characters and fits.
            char16_t digits[20] = {};
            for (unsigned i = 0; narrow[i] && i + 1 < 20; ++i)
                digits[i] = char16_t(narrow[i]);
            // Capped at the right edge: a width of 30 in a rectangle 25 wide leaves the text an
            // empty rectangle, not an inverted one.
            const float right = MathMin(rect.x0 + s.numberWidth, rect.x1);
            FrameSendMsgText(s.frameId, CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER, digits, 0xFFFFFFFFu,
                             Rect2f{rect.x0, rect.y0, right, rect.y1}, s.textFlags, 0, 0, nullptr,
                             0);
            if (!FrameIsValid(s.frameId))
                return;
            rect.x0 = right;
        }
        if (const char16_t* text = Shown(s))
            FrameSendMsgText(s.frameId, CTL_TEXTSELECTABLE_MSG_DRAW_TEXT, text, 0xFFFFFFFFu, rect,
                             s.textFlags, 0, 0, nullptr, 0);
        if (!FrameIsValid(s.frameId))
            return;
    }
    // Sent whatever layers were asked for; DrawBackground tests the mask itself.
    FrameSendMsg(s.frameId, CTL_TEXTSELECTABLE_MSG_DRAW_BACKGROUND,
                 const_cast<FrameUpdateContentParams*>(&p), nullptr);
}

// Color 0 stands for no quad, so an item that is neither selected nor under the mouse gets no
// background. An unselectable item gets none either, even if it is still marked as selected.
void DrawBackground(const SelText& s, const FrameUpdateContentParams& p) {
    if (!(p.layerMask & BACKGROUND_LAYER_MASK) || !s.selectable)
        return;
    const bool hovered = FrameIsMouseOver(s.frameId);
    uint32_t color = 0;
    if (s.selected)
        color = hovered ? 0xFF969696 : 0xFF808080;
    else if (hovered)
        color = 0xFF404040;
    if (color)
        CtlBuildSolidQuad(s.frameId, p.clientRect, 0, color, nullptr);
}

// Keeps the result within the offered size. A text 16 wide beside a number 30 wide asks for 46, or
// for the offered width if that is smaller.
void Measure(const SelText& s, FrameMsgMeasure* m) {
    const float line = FrameGetTextHeight(s.frameId);
    Coord2f size{0, 0};
    // Without a shown text, the line height style keeps the item one line high, so its height does
    // not collapse while a decode is awaited.
    if (const char16_t* text = Shown(s))
        size = FrameMeasureText(s.frameId, text, Rect2f{0, 0, m->w, m->h}, s.textFlags);
    else if (FrameTestStyles(s.frameId, CTL_TEXTSELECTABLE_STYLE_LINE_HEIGHT))
        size = Coord2f{0, MathMin(m->h, line)};
    // A number alone still needs a full line, whatever the text measured.
    if (s.number != -1) {
        size.x = MathMin(size.x + s.numberWidth, m->w);
        size.y = MathMin(MathMax(size.y, line), m->h);
    }
    *m->result = size;
}

// Works in two stages: the first switch takes the messages that come without an instance, the
// second those that need one. Cases that break go on to the base class, while those that return
// end here.
int Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CREATE: {
        // The block belongs to the frame through the header's parameter slot and is freed on
        // destroy.
        auto* s = new (MemAlloc(sizeof(SelText), MEM_FLAG_ZERO, MEM_HERE)) SelText{};
        s->frameId = hdr->frameId;
        s->textFlags = (hdr->styles & CTL_TEXTSELECTABLE_STYLE_LINE_HEIGHT) ? SINGLE_LINE : 0;
        *hdr->param = reinterpret_cast<uintptr_t>(s);
        // Needed to hear of language changes, on which a coded text is decoded again.
        FrameRegisterMsg(s->frameId, FRAME_MSG_LANGUAGE);
        // The creation parameter is taken as coded text. A literal has to be set by message after
        // creation.
        if (const auto* coded = static_cast<const char16_t*>(*static_cast<void* const*>(p1))) {
            CtlTextAppend(&s->text, coded);
            RequestDecode(s);
        }
        return 0;
    }
    default:
        break;
    }
    auto* s = CtlInstance<SelText>(hdr);
    if (!s)
        return FrameCallBaseProc(hdr, p1, p2);
    // Copied out because destroying the frame frees the block, and the checks after a notification
    // need the id.
    const uint32_t frameId = s->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // The block was built with placement new, so its destructor has to be called by hand
        // before the memory is given back.
        s->~SelText();
        MemFree(s);
        *hdr->param = 0;
        return 0;
    // This message and the next are the only places that change the selected flag. The sender must
    // alternate them, since selecting twice or deselecting an unselected item fails the assertion.
    case CTL_FRAMELIST_ITEM_MSG_DESELECT:
        ASSERTMSG(s->selected, "m_selected");
        s->selected = false;
        FrameInvalidateContent(frameId);
        return 1;
    case CTL_FRAMELIST_ITEM_MSG_SELECT:
        ASSERTMSG(!s->selected, "!m_selected");
        ASSERTMSG(s->selectable, "m_selectable");
        s->selected = true;
        FrameInvalidateContent(frameId);
        return 1;
    case CTL_TEXTSELECTABLE_MSG_GET_NUMBER:
        ASSERTMSG(p2, "param");
        *static_cast<CtlTextSelectableNumber*>(p2) =
            CtlTextSelectableNumber{s->number, s->numberWidth};
        return 1;
    case CTL_TEXTSELECTABLE_MSG_GET_SELECTABLE:
        ASSERTMSG(p2, "selectable");
        *static_cast<bool*>(p2) = s->selectable;
        return 1;
    case CTL_TEXTSELECTABLE_MSG_GET_SELECTED:
        ASSERTMSG(p2, "selected");
        *static_cast<bool*>(p2) = s->selected;
        return 1;
    case CTL_TEXTSELECTABLE_MSG_GET_TEXT: {
        ASSERTMSG(p2, "unencodedText");
        auto* out = static_cast<CArray<char16_t>*>(p2);
        out->Clear();
        CtlTextAppend(out, Shown(*s) ? Shown(*s) : u"");
        return 1;
    }
    case CTL_TEXTSELECTABLE_MSG_SET_NUMBER: {
        const auto& n = *static_cast<const CtlTextSelectableNumber*>(p1);
        if (n.number != s->number || n.width != s->numberWidth) {
            s->number = n.number;
            s->numberWidth = n.width;
            RedrawText(*s);
            FrameUpdateSize(frameId);
        }
        return 1;
    }
    case CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE: {
        const bool selectable = p1 != nullptr;
        if (selectable != s->selectable) {
            s->selectable = selectable;
            FrameInvalidateContent(frameId);
            // The flag is not dropped here; the parent is asked to take the selection away. By
            // then selectable is already false, so a query from the parent gets the new state.
            if (!selectable && s->selected)
                Notify(*s, CTL_FRAMELIST_ITEM_NOTIFY_RELEASE);
        }
        return 1;
    }
    case CTL_TEXTSELECTABLE_MSG_SET_CODED_TEXT:
        SetCoded(s, static_cast<const char16_t*>(p1));
        return 1;
    case CTL_TEXTSELECTABLE_MSG_SET_TEXT:
        SetLiteral(s, static_cast<const char16_t*>(p1));
        return 1;
    case CTL_TEXTSELECTABLE_MSG_DRAW_TEXT:
    case CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER: {
        // The style's own colour while enabled, grey while disabled.
        const auto& t = *static_cast<const FrameMsgText*>(p1);
        CtlTextLayerText(frameId, t.text, t.value, t.rect, t.word1, CTL_TEXT_STYLE_FRAME, t.word2,
                         FrameIsEnabled(frameId) ? 0 : 0xFF808080u, nullptr,
                         static_cast<CArray<FrameModel*>*>(t.data), FRAME_TEXT_LAYER);
        return 1;
    }
    case CTL_TEXTSELECTABLE_MSG_DRAW_BACKGROUND:
        DrawBackground(*s, *static_cast<const FrameUpdateContentParams*>(p1));
        return 1;
    case FRAME_MSG_UPDATE_CONTENT:
        Draw(*s, *static_cast<const FrameUpdateContentParams*>(p1));
        if (!FrameIsValid(frameId))
            return 0;
        break;
    case FRAME_MSG_MEASURE:
        Measure(*s, static_cast<FrameMsgMeasure*>(p1));
        return 1;
    case FRAME_MSG_GET_INSETS: {
        auto* insets = static_cast<FrameInsets*>(p2);
        *insets = FrameInsets{1, 0, 1, 2}; // left, bottom, right, top
        return 1;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        if (m.button != FRAME_MOUSE_BUTTON_LEFT || !s->selectable)
            break;
        // Selection comes before activation, so the parent can already have selected the item when
        // it hears of the activation. Pressing a selected item skips straight to activation.
        if (!s->selected) {
            Notify(*s, CTL_FRAMELIST_ITEM_NOTIFY_SELECT);
            if (!FrameIsValid(frameId))
                return 0;
        }
        if (!FrameTestStyles(frameId, CTL_TEXTSELECTABLE_STYLE_ACTIVATE_ON_RELEASE)) {
            // The parent gets a copy, so nothing it writes there reaches the message passed on to
            // the base class.
            FrameMsgMouse copy = m;
            Notify(*s, CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE, &copy);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        if (m.button == FRAME_MOUSE_BUTTON_LEFT && m.over && s->selectable &&
            FrameTestStyles(frameId, CTL_TEXTSELECTABLE_STYLE_ACTIVATE_ON_RELEASE)) {
            FrameMsgMouse copy = m;
            Notify(*s, CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE, &copy);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE:
        // Asking only while unselected keeps further movement over a selected item from repeating
        // the notification.
        if (s->selectable && !s->selected &&
            FrameTestStyles(frameId, CTL_TEXTSELECTABLE_STYLE_SELECT_ON_HOVER) &&
            static_cast<const FrameMsgMouse*>(p1)->over) {
            Notify(*s, CTL_FRAMELIST_ITEM_NOTIFY_SELECT);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    case FRAME_MSG_MOUSE_OVER:
        // The background depends on hovering only for selectable items, so the others need no
        // repaint.
        if (s->selectable)
            FrameInvalidateContent(frameId);
        break;
    case FRAME_MSG_ENABLE:
        // The text color depends on the enabled state.
        RedrawText(*s);
        if (!p1 && s->selected) {
            Notify(*s, CTL_FRAMELIST_ITEM_NOTIFY_RELEASE);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    case FRAME_MSG_TEXT_DECODED: {
        const auto& t = *static_cast<const FrameMsgTextDecoded*>(p1);
        // The text may have been cleared or replaced by a literal since the request, and then the
        // answer is dropped.
        if (s->literal || !s->text.Count())
            break;
        // Cuts off an earlier decoded text, leaving the coded one. Without this a second answer
        // would be appended behind the first.
        if (s->resolved != NONE)
            s->text.Truncate(s->resolved);
        s->resolved = s->text.Count();
        CtlTextAppend(&s->text, t.text);
        RedrawText(*s);
        FrameUpdateSize(frameId);
        // Comes after the new text is stored, so a parent that asks for the text in its handler
        // gets the decoded one.
        Notify(*s, CTL_TEXTSELECTABLE_NOTIFY_TEXT_DECODED,
               reinterpret_cast<void*>(uintptr_t(t.value)));
        if (!FrameIsValid(frameId))
            return 0;
        break;
    }
    case FRAME_MSG_LANGUAGE:
        if (!s->literal && s->text.Count()) {
            // Back to the coded string alone. Until the answer comes the item has no shown text,
            // and a literal is left as it is.
            if (s->resolved != NONE)
                s->text.Truncate(s->resolved);
            RequestDecode(s);
        }
        break;
    case FRAME_MSG_TEXT_STYLE:
        RedrawText(*s);
        FrameUpdateSize(frameId);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    // Larger than any base used, so ReadNumber stops at other characters and at the terminator.
    return 99;
}

// An unsigned number of base 0, as C reads one; saturates at the 32-bit maximum.
uint32_t ReadNumber(const char16_t** text) {
    const char16_t* p = *text;
    int base = 10;
    // The prefix counts only with a hexadecimal digit after it: "0x10" gives 16, but "0xg" gives 0
    // and leaves the text at the x.
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == u'0') {
        // "010" gives 8, while "09" gives 0 and stops at the 9, which is then compared as a
        // character.
        base = 8;
    }
    uint64_t value = 0;
    for (; DigitValue(*p) < base; ++p) {
        value = value * uint64_t(base) + uint64_t(DigitValue(*p));
        // Capping at each digit also keeps the 64-bit product from overflowing, however long the
        // run is.
        if (value > 0xFFFFFFFFu)
            value = 0xFFFFFFFFu;
    }
    *text = p;
    return uint32_t(value);
}

} // namespace ctlseltext
} // namespace

int CtlTextSelectableProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctlseltext::Proc(hdr, p1, p2);
}

void CtlTextSelectableGetText(uint32_t frameId, CArray<char16_t>* text) {
    ASSERTMSG(text, "unencodedText");
    text->Clear();
    // Leaves a valid empty string if the frame does not answer the message; the handler clears it
    // before writing.
    text->Add(0);
    FrameSendMsg(frameId, CTL_TEXTSELECTABLE_MSG_GET_TEXT, nullptr, text);
}

void CtlTextSelectableSetNumber(uint32_t frameId, int32_t number, float width) {
    CtlTextSelectableNumber n{number, width};
    FrameSendMsg(frameId, CTL_TEXTSELECTABLE_MSG_SET_NUMBER, &n, nullptr);
}

// A difference between two numbers is held back while the characters after them are compared.
// "x10a" orders before "x9b" because a comes before b, and "a2" before "a10" because both end
// right after the number.
int CtlTextSelectableCompare(const char16_t* str1, const char16_t* str2) {
    ASSERTMSG(str1, "str1");
    ASSERTMSG(str2, "str2");
    uint32_t na = 0, nb = 0;
    for (;;) {
        if (ctlseltext::IsDigit(*str1) && ctlseltext::IsDigit(*str2)) {
            // The texts have matched since the previous pair of numbers, so that pair decides now,
            // before it is overwritten.
            if (na != nb)
                return na > nb ? 1 : -1;
            na = ctlseltext::ReadNumber(&str1);
            nb = ctlseltext::ReadNumber(&str2);
        }
        if (*str1 != *str2)
            return *str1 > *str2 ? 1 : -1;
        if (!*str1)
            return na == nb ? 0 : (na > nb ? 1 : -1);
        ++str1;
        ++str2;
    }
}

int CtlTextSelectableSortHandler(uint32_t itemA, uint32_t itemB) {
    CArray<char16_t> a(100), b(100);
    CtlTextSelectableGetText(itemA, &a);
    CtlTextSelectableGetText(itemB, &b);
    // Equal texts give 0 whichever way round they are passed.
    return CtlTextSelectableCompare(a.Ptr(), b.Ptr()) > 0;
}
