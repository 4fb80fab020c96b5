/*
 * Implements the two windows of an input method: a candidate window built from child controls, and
 * a reading window that places its texts itself. In the first, a candidates message goes to
 * ShowPage, which fills the item slots and decides which children are shown; CandMeasure and
 * CandLayout then work from the shown children and the stored layout. OnNotify turns clicks and
 * scrolling into requests and leaves the stored page alone until the next candidates message. The
 * reading window keeps copies of its strings and measures and draws from them. Messages to a frame
 * can end in its destruction, so the instance must not be touched after one until FrameIsValid has
 * been checked.
 */
#include "controls/ctlime.h"

#include "os/osinput.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "controls/ctlbutton.h"
#include "controls/ctlcommon.h"
#include "controls/ctldef.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlscroll.h"
#include "controls/ctlseltext.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {
namespace ctlime {

// Item codes are contiguous, so slot s is the child with code CTL_IMECAND_CHILD_FIRST + s.
constexpr unsigned SLOTS = CTL_IMECAND_CHILD_TERM - CTL_IMECAND_CHILD_FIRST;
constexpr float UNBOUNDED = std::numeric_limits<float>::max();
constexpr uint32_t BACKGROUND = 0x80000000u;
constexpr uint32_t SELECTION_BAR = 0xC8C83232u;

// The strings packed in an input-method record: at most `bytes` bytes, read without trusting
// any terminator to be there.
class CPackedTexts {
  public:
    // Halving the byte count drops an odd last byte, and null data counts as zero characters, so
    // Next returns false at once.
    CPackedTexts(const void* data, uint32_t bytes)
        : m_data(static_cast<const uint8_t*>(data)), m_chars(data ? bytes / 2 : 0) {}
    // The next string into out (terminated); false when the record has no more.
    bool Next(CArray<char16_t>* out) {
        out->Clear();
        if (m_at >= m_chars)
            return false;
        // A string ends at a zero or at the end of the record. The four characters a, b, 0, c give
        // "ab", then "c", then false. Two zeros in a row give an empty string, which still counts
        // as one.
        while (m_at < m_chars) {
            char16_t c;
            // Copied bytewise because the data is a byte pointer that need not be aligned for
            // char16_t.
            std::memcpy(&c, m_data + 2 * size_t(m_at++), sizeof c);
            if (!c)
                break;
            out->Add(c);
        }
        out->Add(0);
        return true;
    }

  private:
    const uint8_t* m_data;
    uint32_t m_chars;
    uint32_t m_at = 0;
};

// Carries an integer in a message's pointer parameter.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// ---------------------------------------------------------------------------------------
// Default child classes.

// A button whose caption is the one character it was made for.
template <char16_t CAPTION> int ArrowBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlBtnProc;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    // The base runs first, so the button has handled its own creation before the caption is set.
    const int result = FrameCallBaseProc(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATED && FrameIsValid(hdr->frameId)) {
        const char16_t caption[2] = {CAPTION, 0};
        CtlBtnSetText(hdr->frameId, caption);
    }
    return result;
}

// A selectable text whose number is centred in its column.
int ItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlTextSelectableProc;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    if (hdr->msgId == CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER) {
        // A copy is changed, so the flag reaches the base's drawing while the sender's record
        // stays as it was.
        FrameMsgText text = *static_cast<const FrameMsgText*>(p1);
        text.word1 |= 1;
        return FrameCallBaseProc(hdr, &text, p2);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// ---------------------------------------------------------------------------------------
// The candidate window.

struct Cand {
    uint32_t frameId = 0;
    // Index in the whole candidate list of the candidate in slot 0, taken from the last record
    // shown.
    uint32_t pageStart = 0;
    // Slot on the page, not an index in the list; -1 when no slot is highlighted.
    int32_t highlighted = -1;
    // Zero places the items side by side; any other value stacks them.
    uint32_t layout = 0;
};

// Fills in the defaults and then sends them to the frame itself, so a handler need change only the
// entries it wants. This runs at every use, and as it sends a message, callers check the frame
// before going on.
CtlImeCandClasses Classes(uint32_t frameId) {
    CtlImeCandClasses c{.nextProc = ArrowBtnProc<u'>'>,
                        .prevProc = ArrowBtnProc<u'<'>,
                        .itemProc = ItemProc,
                        .scrollProc = CtlScrollProc,
                        .counterProc = CtlTextProc,
                        .prevGap = 2,
                        .scrollGap = 0,
                        .counterGap = 6,
                        .numberWidth = 16,
                        .minWidth = 60,
                        .lineNumberWidth = 24};
    FrameSendMsg(frameId, CTL_IMECAND_MSG_GET_CLASSES, nullptr, &c);
    return c;
}

uint32_t Child(const Cand& c, uint32_t code) {
    return FrameGetChild(c.frameId, code);
}

void ShowChild(uint32_t child, bool show) {
    if (child)
        FrameShow(child, show);
}

void Created(const FrameMsgHdr* hdr) {
    const uint32_t frameId = hdr->frameId;
    // The instance is stored in the frame's word before Classes sends its message, so that a
    // destroy arriving during that message can find it and free it.
    auto* c = new (MemAlloc(sizeof(Cand), MEM_FLAG_ZERO, MEM_HERE)) Cand{};
    c->frameId = frameId;
    *hdr->param = reinterpret_cast<uintptr_t>(c);
    const CtlImeCandClasses classes = Classes(frameId);
    if (!FrameIsValid(frameId))
        return;
    FrameCreate(frameId, CTLBTN_STYLE_NO_MARK, CTL_IMECAND_CHILD_NEXT, classes.nextProc, nullptr,
                nullptr);
    FrameCreate(frameId, CTLBTN_STYLE_NO_MARK, CTL_IMECAND_CHILD_PREV, classes.prevProc, nullptr,
                nullptr);
    for (uint32_t code = CTL_IMECAND_CHILD_FIRST; code < CTL_IMECAND_CHILD_TERM; ++code)
        FrameCreate(frameId, 0x4300, code, classes.itemProc, nullptr, nullptr);
    FrameCreate(frameId, 0, CTL_IMECAND_CHILD_SCROLL, classes.scrollProc, nullptr, nullptr);
    FrameCreate(frameId, CTLTEXT_STYLE_BOTTOM | CTLTEXT_STYLE_SINGLE_LINE,
                CTL_IMECAND_CHILD_COUNTER, classes.counterProc, nullptr, nullptr);
}

// The value starts as false, so an item that does not answer counts as not having the flag.
bool ItemFlag(uint32_t item, uint32_t msg) {
    bool value = false;
    FrameSendMsg(item, msg, nullptr, &value);
    return value;
}

// The record's header gives the layout, the total count, the number of the first slot, the
// selection (-1 for none), the page start, the page size, the slots filled and the byte length of
// the texts. The page start and layout are stored at the end, after the children are updated.
void ShowPage(Cand* c, const FrameMsgImeCandidates& r) {
    const uint32_t frameId = c->frameId;
    const uint32_t layout = r.header[0], count = r.header[1], first = r.header[2];
    const int32_t selection = int32_t(r.header[3]);
    const uint32_t pageStart = r.header[4];
    uint32_t pageSize = r.header[5], curPageSize = r.header[6];
    // The record comes from the input method: a page larger than the window is cut.
    if (pageSize > SLOTS || curPageSize > SLOTS) {
        LogMsg(LOG_ERROR, "Input-method candidates: page of %u (%u shown) cut to %u", pageSize,
               curPageSize, SLOTS);
        pageSize = std::min(pageSize, SLOTS);
        curPageSize = std::min(curPageSize, SLOTS);
    }
    // The filled slots must fit on the page: 7 on a page of 5 become 5. This holds even when both
    // values are within the window's slots.
    if (curPageSize > pageSize) {
        LogMsg(LOG_ERROR, "Input-method candidates: %u on a page of %u", curPageSize, pageSize);
        curPageSize = pageSize;
    }
    const CtlImeCandClasses classes = Classes(frameId);
    if (!FrameIsValid(frameId))
        return;
    const float numberWidth = layout ? classes.lineNumberWidth : classes.numberWidth;
    const bool selectable = selection != -1;
    CPackedTexts texts(r.data, r.header[7]);
    CArray<char16_t> text(64);
    for (unsigned s = 0; s < SLOTS; ++s) {
        const uint32_t item = Child(*c, CTL_IMECAND_CHILD_FIRST + s);
        if (!item)
            continue;
        // With a page size of 5 and 3 filled, slots 0 to 2 are enabled with text, slots 3 and 4
        // are shown but disabled and empty, and the rest are hidden.
        FrameShow(item, s < pageSize);
        if (s >= pageSize)
            continue;
        FrameEnable(item, s < curPageSize);
        FrameSendMsg(item, CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE, Word(selectable), nullptr);
        const uint32_t n = first + s;
        // The tenth candidate is numbered 0, like the keys of the digit row: a first number of 1
        // and slot 9 give n = 10.
        CtlTextSelectableSetNumber(item, n == 10 ? 0 : int32_t(n), numberWidth);
        // The slot test comes first, so no string is taken from the record for an unfilled slot.
        // If the record runs out early, the item gets a null text.
        const bool has = s < curPageSize && texts.Next(&text);
        FrameSendMsg(item, CTL_TEXTSELECTABLE_MSG_SET_TEXT, has ? text.Ptr() : nullptr, nullptr);
        if (!FrameIsValid(frameId))
            return;
    }
    const uint32_t next = Child(*c, CTL_IMECAND_CHILD_NEXT);
    const uint32_t prev = Child(*c, CTL_IMECAND_CHILD_PREV);
    const uint32_t bar = Child(*c, CTL_IMECAND_CHILD_SCROLL);
    const uint32_t counter = Child(*c, CTL_IMECAND_CHILD_COUNTER);
    // Paging buttons belong to the side-by-side layout and the scroll bar to the stacked one. Both
    // need a selection, while the counter depends on the layout alone.
    const bool buttons = selectable && !layout;
    ShowChild(next, buttons);
    ShowChild(prev, buttons);
    ShowChild(bar, selectable && layout);
    ShowChild(counter, !layout);
    if (buttons) {
        // The sum is made in 64 bits so that a large page start cannot wrap. A start of 10 with 5
        // shown out of 15 reaches the end, so the button is disabled.
        if (next)
            FrameEnable(next, uint64_t(pageStart) + curPageSize < count);
        if (prev)
            FrameEnable(prev, pageStart > 0);
    }
    if (bar && selectable && layout) {
        // Positions run from 0 to count - 1. Raising the count to at least 1 keeps an empty list
        // from wrapping below zero, and the upper cap keeps the cast to int32_t in range.
        CtlScrollRange range{0, int32_t(std::min(std::max(count, 1u) - 1, uint32_t(INT32_MAX)))};
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_SIZE, Word(pageSize), nullptr);
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, Word(uintptr_t(intptr_t(int32_t(pageStart)))),
                     nullptr);
    }
    if (counter && !layout) {
        char narrow[32] = "";
        // With a selection the counter gives its one-based place: selection 3 of 23 reads "4/23".
        // Without one it gives pages: start 10, size 5 and count 23 read "3/5", as 10 / 5 + 1 = 3
        // and (23 + 4) / 5 = 5.
        if (selectable)
            std::snprintf(narrow, sizeof narrow, "%u/%u", uint32_t(selection) + 1, count);
        else if (pageSize) // no page size, no pages to count
            std::snprintf(narrow, sizeof narrow, "%u/%u", pageStart / pageSize + 1,
                          uint32_t((uint64_t(count) + pageSize - 1) / pageSize));
        char16_t wide[32] = {};
        // The text holds just digits and a slash, so widening each character is enough. Two 32-bit
        // numbers and the slash take at most 21 characters.
        for (unsigned i = 0; narrow[i] && i < 31; ++i)
            wide[i] = char16_t(narrow[i]);
        FrameSendMsg(counter, CTLTEXT_MSG_SET_TEXT, wide, nullptr);
    }
    int32_t slot = -1;
    // Turns the list index into a slot. With start 10 and 5 shown, selection 12 is slot 2 and
    // selection 16 gives -1.
    if (selectable && int64_t(pageStart) <= selection &&
        int64_t(selection) < int64_t(pageStart) + curPageSize)
        slot = int32_t(int64_t(selection) - pageStart);
    // The old slot is deselected before the new one is selected. A record that leaves the slot
    // unchanged sends neither message.
    if (slot != c->highlighted) {
        // Items answer for their own state: only a selected one is deselected, only a
        // selectable one selected.
        if (c->highlighted >= 0)
            if (const uint32_t old = Child(*c, CTL_IMECAND_CHILD_FIRST + uint32_t(c->highlighted)))
                if (ItemFlag(old, CTL_TEXTSELECTABLE_MSG_GET_SELECTED))
                    FrameSendMsg(old, CTL_FRAMELIST_ITEM_MSG_DESELECT, nullptr, nullptr);
        if (slot >= 0)
            if (const uint32_t item = Child(*c, CTL_IMECAND_CHILD_FIRST + uint32_t(slot)))
                if (ItemFlag(item, CTL_TEXTSELECTABLE_MSG_GET_SELECTABLE) &&
                    !ItemFlag(item, CTL_TEXTSELECTABLE_MSG_GET_SELECTED))
                    FrameSendMsg(item, CTL_FRAMELIST_ITEM_MSG_SELECT, nullptr, nullptr);
        c->highlighted = slot;
    }
    // Compared while the old layout is still stored; after the assignment below the two would be
    // equal and the children would keep their old arrangement.
    if (layout != c->layout)
        FrameInvalidateLayout(frameId);
    c->pageStart = pageStart;
    c->layout = layout;
}

void Request(uint32_t request, uint32_t index) {
    CtlEditImeSend(request, index, 0);
}

void OnNotify(const Cand& c, const FrameNotify& n) {
    if (n.code == CTL_IMECAND_CHILD_NEXT && n.notifyId == CTLBTN_NOTIFY_CLICK) {
        OsImePageDown();
    } else if (n.code == CTL_IMECAND_CHILD_PREV && n.notifyId == CTLBTN_NOTIFY_CLICK) {
        OsImePageUp();
    } else if (n.code >= CTL_IMECAND_CHILD_FIRST && n.code < CTL_IMECAND_CHILD_TERM &&
               n.notifyId == CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE) {
        // Requests use the index in the whole list, so page start 10 and slot 2 ask for candidate
        // 12. The choice goes out before the close.
        Request(CTL_IMECAND_REQUEST_SELECT, c.pageStart + (n.code - CTL_IMECAND_CHILD_FIRST));
        Request(CTL_IMECAND_REQUEST_CLOSE, 0);
    } else if (n.code == CTL_IMECAND_CHILD_SCROLL) {
        // If the bar does not answer, the size stays 1 and a page step moves by 0.
        uint32_t size = 1;
        FrameSendMsg(n.frameId, CTL_SCROLL_MSG_GET_SIZE, nullptr, &size);
        // Signed 64-bit arithmetic lets a step back from 0 become -1 instead of wrapping to a huge
        // index.
        const int64_t start = c.pageStart;
        int64_t p;
        switch (n.notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_INC:
            p = start + 1;
            break;
        case CTL_SCROLL_NOTIFY_LINE_DEC:
            p = start - 1;
            break;
        case CTL_SCROLL_NOTIFY_PAGE_INC:
            // A page step keeps one candidate in common: from 10 with size 5 it goes to 14, or
            // back to 6.
            p = start + (int64_t(size) - 1);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_DEC:
            p = start - (int64_t(size) - 1);
            break;
        case CTL_SCROLL_NOTIFY_POSITION:
            p = int32_t(reinterpret_cast<intptr_t>(n.param1));
            break;
        // Other notifications leave before the bar is moved or a request is sent.
        default:
            return;
        }
        p = std::clamp(p, int64_t(INT32_MIN), int64_t(INT32_MAX));
        FrameSendMsg(n.frameId, CTL_SCROLL_MSG_SET_POS, Word(uintptr_t(intptr_t(p))), nullptr);
        // The position is read back after being set, so the request carries the value the bar
        // holds and not the one computed here.
        int32_t pos = 0;
        FrameSendMsg(n.frameId, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
        Request(CTL_IMECAND_REQUEST_SELECT_PAGE, uint32_t(pos));
    }
}

// The controls right of the items, from the right edge leftward, with the gap after each.
struct Trailing {
    uint32_t code;
    float gap;
};
// CandLayout and CandMeasure both take their order and gaps from here, so that the measured width
// agrees with the placement.
void TrailingOf(const CtlImeCandClasses& classes, Trailing out[4]) {
    out[0] = {CTL_IMECAND_CHILD_COUNTER, classes.counterGap};
    out[1] = {CTL_IMECAND_CHILD_NEXT, 0};
    out[2] = {CTL_IMECAND_CHILD_PREV, classes.prevGap};
    out[3] = {CTL_IMECAND_CHILD_SCROLL, classes.scrollGap};
}

// Trailing controls are placed first, from the right edge, and the items share what remains
// between left and right. Hidden children take no room, so the result depends on what ShowPage has
// shown.
void CandLayout(const Cand& c, Coord2f size) {
    const CtlImeCandClasses classes = Classes(c.frameId);
    if (!FrameIsValid(c.frameId))
        return;
    Trailing trailing[4];
    TrailingOf(classes, trailing);
    float left = 0, right = size.x, top = size.y;
    for (const Trailing& t : trailing) {
        const uint32_t child = Child(c, t.code);
        if (!child || !FrameIsShown(child))
            continue;
        const float w = FrameMeasure(child, Coord2f{right - left, size.y}).x;
        FrameSetRect(child, Coord2f{right - w, 0}, Coord2f{w, size.y});
        // In a width of 200, a counter 30 wide with gap 6 sits at 170 and leaves 164 for the next
        // control. The floor of 0 keeps the remaining width from going negative.
        right = MathMax(0.0f, right - (w + t.gap));
    }
    for (uint32_t code = CTL_IMECAND_CHILD_FIRST; code < CTL_IMECAND_CHILD_TERM; ++code) {
        const uint32_t item = Child(c, code);
        if (!item || !FrameIsShown(item))
            continue;
        const Coord2f m = FrameMeasure(item, Coord2f{right - left, size.y});
        // Side by side, an item takes the full height and its own width, and left stops at right
        // so later items never get a negative width. Stacked, an item takes the full remaining
        // width and the first has the highest y: in a height of 60, items 20 high start at 40, 20
        // and 0.
        if (!c.layout) {
            FrameSetRect(item, Coord2f{left, 0}, Coord2f{m.x, size.y});
            left = MathMin(left + m.x, right);
        } else {
            FrameSetRect(item, Coord2f{left, top - m.y}, Coord2f{right - left, m.y});
            top = MathMax(0.0f, top - m.y);
        }
    }
}

void CandMeasure(const Cand& c, const FrameMsgMeasure& msg) {
    const CtlImeCandClasses classes = Classes(c.frameId);
    if (!FrameIsValid(c.frameId))
        return;
    // The minimum width applies to the stacked layout alone.
    Coord2f out{c.layout ? classes.minWidth : 0, 0};
    for (uint32_t code = CTL_IMECAND_CHILD_FIRST; code < CTL_IMECAND_CHILD_TERM; ++code) {
        const uint32_t item = Child(c, code);
        if (!item || !FrameIsShown(item))
            continue;
        const Coord2f m = FrameMeasure(item, Coord2f{msg.w, UNBOUNDED});
        // Side by side, widths add up and the tallest item sets the height; stacked, it is the
        // reverse.
        if (!c.layout) {
            out.x += m.x;
            out.y = MathMax(out.y, m.y);
        } else {
            out.x = MathMax(out.x, m.x);
            out.y += m.y;
        }
    }
    Trailing trailing[4];
    TrailingOf(classes, trailing);
    for (const Trailing& t : trailing) {
        const uint32_t child = Child(c, t.code);
        if (!child || !FrameIsShown(child))
            continue;
        // Gaps and trailing widths are added in either layout, while their heights are ignored.
        // Items 40 and 50 wide with a counter of 30 and gap 6 give 126.
        out.x += t.gap;
        out.x += FrameMeasure(child, Coord2f{MathMax(0.0f, msg.w - out.x), msg.h}).x;
    }
    *msg.result = out;
}

int CandProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The instance is made on this message, so those that come earlier find none and take the path
    // below.
    if (hdr->msgId == FRAME_MSG_CREATED) {
        Created(hdr);
        if (!FrameIsValid(hdr->frameId))
            return 0;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    auto* c = CtlInstance<Cand>(hdr);
    // Before the instance exists, and after it is freed, these three messages are answered with 0
    // and the others go to the base.
    if (!c)
        return hdr->msgId == FRAME_MSG_GET_BASE_CLASS || hdr->msgId == FRAME_MSG_CREATE ||
                       hdr->msgId == FRAME_MSG_DESTROY
                   ? 0
                   : FrameCallBaseProc(hdr, p1, p2);
    // Kept in a local because a handler below may lead to the instance being freed, and the
    // validity check afterwards still needs the id.
    const uint32_t frameId = c->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // The instance was built by placement new in MemAlloc memory, so it is destroyed by hand
        // and then freed. Clearing the frame's word makes later messages find no instance.
        c->~Cand();
        MemFree(c);
        *hdr->param = 0;
        return 0;
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto& u = *static_cast<const FrameUpdateContentParams*>(p1);
        if (u.layerMask & 1)
            CtlBuildSolidQuad(frameId, u.clientRect, 0, BACKGROUND, nullptr);
        break;
    }
    case FRAME_MSG_NOTIFY:
        OnNotify(*c, *static_cast<const FrameNotify*>(p1));
        if (!FrameIsValid(frameId))
            return 0;
        break;
    case FRAME_MSG_RECT_CHANGED:
        CandLayout(*c, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        if (!FrameIsValid(frameId))
            return 0;
        break;
    case FRAME_MSG_MEASURE:
        CandMeasure(*c, *static_cast<const FrameMsgMeasure*>(p1));
        return 1;
    case CTL_IMECAND_MSG_SET_CANDIDATES:
        if (!p1)
            return 0;
        ShowPage(c, *static_cast<const FrameMsgImeCandidates*>(p1));
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// ---------------------------------------------------------------------------------------
// The reading window.

constexpr uint32_t READING_TEXT_MASK = 0x40;
constexpr unsigned READING_LAYER = 4;
constexpr uint32_t READING_STACKED_FLAGS = 0x10;
constexpr uint32_t READING_SIDE_FLAGS = 0x14;

struct Reading {
    uint32_t frameId = 0;
    // Zero stacks the readings; any other value puts them side by side.
    uint32_t layout = 0;
    uint32_t count = 0;
    // Compared with the index while drawing, so a value outside the list marks no reading. The
    // side-by-side layout does not use it.
    uint32_t selected = 0;
    CArray<char16_t> texts[CTL_IMEREADING_MAX];
};

void SetReadings(Reading* r, const FrameMsgImeReading& msg) {
    r->layout = msg.header[0];
    // The cap keeps the loop inside the fixed array of texts.
    r->count = std::min(msg.header[1], uint32_t(CTL_IMEREADING_MAX));
    r->selected = msg.header[2];
    CPackedTexts texts(msg.data, msg.header[3]);
    for (uint32_t i = 0; i < r->count; ++i) {
        // The count drops to the strings really present: 3 announced with 2 in the record leaves
        // 2, so measuring and drawing skip stale texts.
        if (!texts.Next(&r->texts[i])) {
            LogMsg(LOG_ERROR, "Input-method reading: %u of %u readings present", i, r->count);
            r->count = i;
            break;
        }
    }
    FrameInvalidateContent(r->frameId);
    FrameUpdateSize(r->frameId);
}

Coord2f ReadingSize(const Reading& r, uint32_t i, float availH) {
    // The width is unbounded, so a reading is measured at its full length whatever room the frame
    // has.
    return FrameMeasureText(r.frameId, r.texts[i].Ptr(), Rect2f{0, 0, UNBOUNDED, availH},
                            READING_STACKED_FLAGS);
}

// Texts are not drawn directly but sent to the frame as draw messages, so a derived class can take
// over the drawing; ReadingProc holds the default. The frame is checked after each one, because
// the readings are freed with it.
void ReadingContent(const Reading& r, const FrameUpdateContentParams& p) {
    const uint32_t frameId = r.frameId;
    const float w = p.size.x, h = p.size.y;
    float x = 0, y = h;
    for (uint32_t i = 0; i < r.count; ++i) {
        const char16_t* text = r.texts[i].Ptr();
        Rect2f rect;
        if (!r.layout) {
            const Coord2f s =
                FrameMeasureText(frameId, text, Rect2f{0, 0, w, y}, READING_STACKED_FLAGS);
            rect = Rect2f{0, y - s.y, s.x, y};
            FrameSendMsgText(frameId, CTL_IMEREADING_MSG_DRAW_TEXT, text, 0, rect,
                             READING_STACKED_FLAGS, 0, 0, nullptr, 0);
            if (!FrameIsValid(frameId))
                return;
            // The bar spans the whole width, not just the text. It is requested as element 1,
            // which ReadingProc builds in the selection colour.
            if (i == r.selected)
                FrameBuildElement(frameId, 1, 0, Rect2f{0, rect.y0, w, rect.y1}, READING_LAYER,
                                  nullptr);
            // Readings go down in y with 2 between them: in a height of 100, two texts 20 high
            // take 80 to 100 and 58 to 78.
            y = rect.y0 - 2;
        } else {
            const Coord2f s =
                FrameMeasureText(frameId, text, Rect2f{x, 0, w, h}, READING_SIDE_FLAGS);
            const float y0 = (h - s.y) / 2;
            rect = Rect2f{x, y0, x + s.x, y0 + s.y};
            FrameSendMsgText(frameId, CTL_IMEREADING_MSG_DRAW_TEXT, text, 0, rect,
                             READING_SIDE_FLAGS, 0, 0, nullptr, 0);
            if (!FrameIsValid(frameId))
                return;
            // This gap of 3, like the 2 above, must match the one ReadingMeasure adds, or the
            // texts would not fit the measured size.
            x = rect.x1 + 3;
        }
    }
}

void ReadingMeasure(const Reading& r, const FrameMsgMeasure& msg) {
    const float t = FrameGetTextHeight(r.frameId);
    Coord2f out{0, 0};
    if (!r.layout) {
        float widest = 0, height = 0;
        for (uint32_t i = 0; i < r.count; ++i) {
            const Coord2f s = ReadingSize(r, i, msg.h);
            widest = MathMax(widest, s.x);
            height += s.y;
        }
        // Room for at least four lines is kept, so the window does not change height while few
        // readings are shown. Two readings 20 high with a text height of 18 give 40 + 36 + 6 = 82.
        const uint32_t lines = std::max(r.count, 4u);
        out =
            Coord2f{MathMax(t, widest), height + t * float(lines - r.count) + 2 * float(lines - 1)};
    } else {
        float width = 0, tallest = 0;
        for (uint32_t i = 0; i < r.count; ++i) {
            const Coord2f s = ReadingSize(r, i, msg.h);
            width += s.x;
            tallest = MathMax(tallest, s.y);
        }
        // The test keeps count - 1 from wrapping when there are no readings.
        if (r.count > 1)
            width += 3 * float(r.count - 1);
        out = Coord2f{width, MathMax(t, tallest)};
    }
    *msg.result = out;
}

int ReadingProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CREATE: {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* r = new (MemAlloc(sizeof(Reading), MEM_FLAG_ZERO, MEM_HERE)) Reading();
        r->frameId = hdr->frameId;
        // Each text starts as a terminated empty string, so its pointer can be used before any
        // reading arrives.
        for (CArray<char16_t>& text : r->texts)
            text.Add(0);
        *hdr->param = reinterpret_cast<uintptr_t>(r);
        return 0;
    }
    default:
        break;
    }
    auto* r = CtlInstance<Reading>(hdr);
    if (!r)
        return FrameCallBaseProc(hdr, p1, p2);
    const uint32_t frameId = r->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        r->~Reading();
        MemFree(r);
        *hdr->param = 0;
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& b = *static_cast<const FrameMsgBuildElement*>(p1);
        // Element 0 is the background and 1 the selection bar; others are left to the base.
        if (b.element > 1)
            break;
        CtlBuildSolidQuad(frameId, b.rect, b.layer, b.element ? SELECTION_BAR : BACKGROUND,
                          b.outModel);
        return 1;
    }
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto& u = *static_cast<const FrameUpdateContentParams*>(p1);
        if (u.layerMask & READING_TEXT_MASK) {
            ReadingContent(*r, u);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_GET_INSETS:
        ASSERTMSG(p2, "clientBorder");
        *static_cast<FrameInsets*>(p2) = FrameInsets{3, 2, 3, 2};
        return 1;
    case FRAME_MSG_MEASURE:
        ReadingMeasure(*r, *static_cast<const FrameMsgMeasure*>(p1));
        return 1;
    case FRAME_MSG_TEXT_STYLE:
        // A new text style changes the measured heights, so both the drawn content and the size
        // are renewed before the base sees the message.
        FrameInvalidateContent(frameId);
        FrameUpdateSize(frameId);
        break;
    case CTL_IMEREADING_MSG_SET_READINGS:
        if (!p1)
            return 0;
        SetReadings(r, *static_cast<const FrameMsgImeReading*>(p1));
        return 1;
    // Default drawing for the message ReadingContent sends: the text goes to the frame's layer
    // with the rect and flags worked out there.
    case CTL_IMEREADING_MSG_DRAW_TEXT: {
        const auto& t = *static_cast<const FrameMsgText*>(p1);
        FrameLayerTextRec rec{t.text, t.rect, t.word1, nullptr};
        FrameSetLayerTextEx(frameId, &rec);
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace ctlime
} // namespace

int CtlImeCandProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctlime::CandProc(hdr, p1, p2);
}

int CtlImeReadingProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctlime::ReadingProc(hdr, p1, p2);
}
