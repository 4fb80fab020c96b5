/*
 * Shows a page through a clipping frame and scrolls it with bars that come and go as the page
 * outgrows the room. The view owns the clip, the bars and an optional header as child frames,
 * found by their codes; the page is child 0 of the clip. Layout measures the page, makes or
 * destroys the bars, gives them size and range, and places everything. The bars hold the scroll
 * positions, and MovePage turns them into the clip's offset, so it has to run after a position or
 * the layout changes. Messages the view does not know go to the page.
 */
#include "controls/ctlview.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "controls/ctlcommon.h"
#include "controls/ctlscroll.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"

#include <cmath>
#include <new>

namespace {
namespace ctlview {

constexpr int32_t LINE_STEP_INITIAL = 32;
constexpr float BAR_GAP = 4;
// A page may exceed the room by this much before a bar appears: with room for 100, a page of
// 100.05 gets none and one of 100.2 does.
constexpr float FIT_SLACK = 0.1f;
constexpr uint32_t CHILD_STYLES = 0x300;

// Holds no child ids: the children are looked up by code each time, so replacing one leaves no
// stale id here.
struct View {
    int32_t lineStep;
    uint32_t frameId;
    bool showBars;
    Coord2f pageSize; // as the last layout set it
};

// Carries a signed number in a message's pointer argument; going through intptr_t keeps the sign,
// so a step of -32 arrives as -32.
void* Word(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

uint32_t Clip(const View& v) {
    return FrameGetChild(v.frameId, CTL_VIEW_CODE_CLIP);
}
// Gives 0 when there is no clip or no page in it, and callers use that as the sign of an empty
// view.
uint32_t Page(const View& v) {
    const uint32_t clip = Clip(v);
    return clip ? FrameGetChild(clip, 0) : 0;
}
uint32_t Bar(const View& v, uint32_t code) {
    return FrameGetChild(v.frameId, code);
}

// A bar that does not exist reads as all zeros, so callers need not ask first whether the axis
// scrolls.
CtlViewScrollData BarData(uint32_t bar) {
    CtlViewScrollData d{0, 0, 0, 0};
    if (!bar)
        return d;
    CtlScrollRange range{0, 0};
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_SIZE, nullptr, &d.size);
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &d.pos);
    d.rangeMin = range.min;
    d.rangeMax = range.max;
    return d;
}

int32_t BarPos(uint32_t bar) {
    int32_t pos = 0;
    if (bar)
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
    return pos;
}

// The page moves against the positions; frame y grows upward, so a larger vertical
// position lifts the page.
void MovePage(const View& v) {
    // A missing bar counts as position 0, so an axis that loses its bar returns to its start.
    // Positions 30 across and 50 down give the offset (-30, 50).
    if (const uint32_t clip = Clip(v))
        FrameSetScrollOffset(clip, Coord2f{-float(BarPos(Bar(v, CTL_VIEW_CODE_HORZ_SCROLL))),
                                           float(BarPos(Bar(v, CTL_VIEW_CODE_VERT_SCROLL)))});
}

void SetBarPos(const View& v, uint32_t code, int32_t pos) {
    const uint32_t bar = Bar(v, code);
    // Without a bar there is nothing to scroll, and an unchanged position needs no move.
    if (!bar || BarPos(bar) == pos)
        return;
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, Word(pos), nullptr);
    // The page follows the position read back from the bar, not the pos that was asked for.
    MovePage(v);
}

void CreateChild(uint32_t parent, uint32_t code, const CtlViewContent& c) {
    FrameCreate(parent, c.styles | CHILD_STYLES, code, c.proc, c.param, nullptr);
}

// The page's parent is the clip, so its notifications stop here unless they are passed on. The
// view passes them on once more, and its own parent sees them as sent by the view.
int ClipProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId >= FRAME_NOTIFY_EX)
            FrameNotifyParent(hdr->frameId, n.notifyId, n.param1, n.param2);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Creates, shows and places one bar along an edge, or destroys it when it is not wanted.
void LayoutBar(const View& v, uint32_t code, bool wanted, FrameProc skin, uint32_t edge,
               Rect2f* margins) {
    // Margins hold the room still free; each bar placed takes its share, so the order of the calls
    // decides who gets a corner.
    uint32_t bar = Bar(v, code);
    if (!wanted) {
        if (bar)
            FrameDestroy(bar);
        return;
    }
    const bool horizontal = code == CTL_VIEW_CODE_HORZ_SCROLL;
    if (!bar) {
        bar = FrameCreate(v.frameId, horizontal ? (CTL_SCROLL_STYLE_HORIZONTAL | 0x100) : 0x100,
                          code, CtlScrollProc, nullptr, nullptr);
        // The skin is added only when the bar is made; a bar that stays through a later layout
        // keeps the one it has.
        if (skin)
            FrameAddClass(bar, skin, 0);
    }
    // With bars switched off a wanted bar is hidden, not destroyed, so it keeps its position and
    // the view can still be scrolled by message.
    FrameShow(bar, v.showBars);
    const uint32_t fill = horizontal ? (FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT)
                                     : (FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_CONSUME_WIDTH);
    FrameLayoutInMargins(bar, edge | fill, margins, nullptr);
    // Leaves a gap between the bar and whatever is placed next.
    FrameMarginsShrink(BAR_GAP, edge, margins);
}

CtlViewSizeState SizeState(const View& v, Coord2f page) {
    return CtlViewSizeState{page.x, page.y, BarData(Bar(v, CTL_VIEW_CODE_HORZ_SCROLL)),
                            BarData(Bar(v, CTL_VIEW_CODE_VERT_SCROLL))};
}

// Works in two passes. The first finds the room under the header as if there were no bars and
// decides from it which bars are needed; the second places the bars, the header and the clip for
// real and measures the page again if the room has changed.
void Layout(View* v, Coord2f size) {
    const uint32_t page = Page(*v);
    // Without a page there is nothing to measure the bars against, so the children stay as they
    // are.
    if (!page)
        return;
    const uint32_t styles = FrameTestStyles(v->frameId, 0xFFFFFFFFu);
    const bool allowH = styles & (CTL_VIEW_STYLE_SCROLL_ON_BOTTOM | CTL_VIEW_STYLE_SCROLL_ON_TOP);
    const bool allowV = styles & (CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    const bool always = styles & CTL_VIEW_STYLE_ALWAYS_SCROLL;
    const uint32_t header = FrameGetChild(v->frameId, CTL_VIEW_CODE_HEADER);
    const bool headerShown = header && FrameIsShown(header);
    const uint32_t headerFlags =
        FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;

    Rect2f margins{0, 0, size.x, size.y};
    // This pass only takes the header's height out of the margins; a hidden header takes none.
    if (headerShown) {
        Coord2f used{0, 0};
        FrameMeasureInMargins(header, headerFlags, &margins, &used, nullptr);
    }
    const Coord2f avail{margins.x1 - margins.x0, margins.y1 - margins.y0};
    // On an axis that may scroll the page is given 0 instead of the room, and its answer may be
    // larger than the room. On the other axis it is given the room there is.
    Coord2f measured = FrameMeasure(page, Coord2f{allowH ? 0 : avail.x, allowV ? 0 : avail.y});

    // The margins start again from the full size, because the first pass used part of them up for
    // the header.
    margins = Rect2f{0, 0, size.x, size.y};
    // Taken before the bars are touched, so that the notification at the end can report the old
    // ranges and positions.
    const CtlViewSizeState before = SizeState(*v, v->pageSize);
    // Stays null, which gives bars without an added class, unless something answers the message;
    // Proc itself has no case for it.
    FrameProc skin = nullptr;
    FrameSendMsg(v->frameId, CTL_VIEW_MSG_GET_SCROLL_CLASS, nullptr, &skin);

    const bool wantV = allowV && (always || measured.y > avail.y + FIT_SLACK);
    // The vertical bar is placed first and gets the full height; the horizontal bar then fills
    // only the width left beside it.
    LayoutBar(*v, CTL_VIEW_CODE_VERT_SCROLL, wantV, skin,
              (styles & CTL_VIEW_STYLE_SCROLL_ON_LEFT) ? FRAME_MARGINS_LEFT : FRAME_MARGINS_RIGHT,
              &margins);
    const bool wantH = allowH && (always || measured.x > avail.x + FIT_SLACK);
    LayoutBar(*v, CTL_VIEW_CODE_HORZ_SCROLL, wantH, skin,
              (styles & CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) ? FRAME_MARGINS_BOTTOM : FRAME_MARGINS_TOP,
              &margins);
    // The header comes after the bars, so it spans what they leave of the width.
    if (headerShown)
        FrameLayoutInMargins(header, headerFlags, &margins, nullptr);

    const Coord2f rest{margins.x1 - margins.x0, margins.y1 - margins.y0};
    const uint32_t vbar = Bar(*v, CTL_VIEW_CODE_VERT_SCROLL);
    const uint32_t hbar = Bar(*v, CTL_VIEW_CODE_HORZ_SCROLL);
    // Once a bar has taken room the first measure no longer fits; a page that wraps may grow
    // taller in the narrower space. Only an axis that really has a bar gets 0 now.
    if (rest.x != avail.x || rest.y != avail.y)
        measured = FrameMeasure(page, Coord2f{hbar ? 0 : rest.x, vbar ? 0 : rest.y});
    // Size is the visible length and range the whole page, rounded up so that its last fraction
    // can be reached. A page 250.3 high in a room of 100 gives size 100 and range 0 to 251.
    if (vbar) {
        FrameSendMsg(vbar, CTL_SCROLL_MSG_SET_SIZE, Word(std::lround(rest.y)), nullptr);
        CtlScrollRange range{0, int32_t(std::ceil(measured.y))};
        FrameSendMsg(vbar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
    }
    if (hbar) {
        FrameSendMsg(hbar, CTL_SCROLL_MSG_SET_SIZE, Word(std::lround(rest.x)), nullptr);
        CtlScrollRange range{0, int32_t(std::ceil(measured.x))};
        FrameSendMsg(hbar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
    }
    FrameLayoutInMargins(Clip(*v), FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins,
                         nullptr);

    // A page narrower than the room moves to the right edge if the style asks for it; otherwise it
    // starts at the left.
    const float x =
        (styles & CTL_VIEW_STYLE_ALIGN_RIGHT) && measured.x < rest.x ? rest.x - measured.x : 0;
    // Frame y grows upward, so keeping the page's top at the clip's top takes the difference of
    // the heights. With a room of 100, a page of 40 sits at y 60 and one of 250 at -150, its lower
    // part hanging out below. Only a short page under the bottom style sits at 0.
    const float y =
        (styles & CTL_VIEW_STYLE_ALIGN_BOTTOM) && measured.y < rest.y ? 0 : rest.y - measured.y;
    FrameSetRect(page, Coord2f{x, y}, measured);
    v->pageSize = measured;
    // The bars may have been made, destroyed or given a new range above, so the offset is set
    // again from their present positions.
    MovePage(*v);

    // The view takes the wheel only while a bar can be seen.
    const bool barShown = (vbar && FrameIsShown(vbar)) || (hbar && FrameIsShown(hbar));
    if (barShown)
        FrameSetMouseFlags(v->frameId, FRAME_MOUSE_WHEEL, 0);
    else
        FrameSetMouseFlags(v->frameId, 0, FRAME_MOUSE_WHEEL);

    // Sent only when the page's size differs from the last layout's, with the state before and
    // after. It comes last, when bars and page already agree.
    if (measured.x != before.pageWidth || measured.y != before.pageHeight) {
        CtlViewContentSize change{before, SizeState(*v, measured)};
        FrameNotifyParent(v->frameId, CTL_VIEW_NOTIFY_CONTENT_SIZE, &change, nullptr);
    }
}

// Turns a bar's request into a scroll amount. Line and page steps go back to the bar as a smooth
// scroll and do not move the page here; a position notification sets the bar and moves the page at
// once.
void OnBarNotify(const View& v, const FrameNotify& n) {
    const uint32_t bar = n.frameId;
    uint32_t size = 0;
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_SIZE, nullptr, &size);
    int32_t amount = 0;
    switch (n.notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_INC:
        amount = v.lineStep;
        break;
    case CTL_SCROLL_NOTIFY_LINE_DEC:
        amount = -v.lineStep;
        break;
    case CTL_SCROLL_NOTIFY_PAGE_INC:
        // A page step is one line step short of the visible length, so a strip of the old view
        // stays in sight: size 100 and step 32 give 68.
        amount = int32_t(size) - v.lineStep;
        break;
    case CTL_SCROLL_NOTIFY_PAGE_DEC:
        amount = v.lineStep - int32_t(size);
        break;
    case CTL_SCROLL_NOTIFY_POSITION:
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, n.param1, nullptr);
        MovePage(v);
        return;
    default:
        return;
    }
    FrameSendMsg(bar, CTL_SCROLL_MSG_SCROLL_SMOOTH, Word(amount), nullptr);
}

// Takes a rectangle in page coordinates and asks each existing bar to bring its span into view; an
// axis without a bar is left out.
void ScrollToRect(const View& v, const Rect2f& r) {
    ASSERTMSG(MathRectIsValid(r), "MathRectIsValid(data)");
    if (const uint32_t hbar = Bar(v, CTL_VIEW_CODE_HORZ_SCROLL)) {
        // Rounded outward so that the edges are covered: 10.4 to 20.2 becomes 10 to 21.
        CtlScrollRange span{int32_t(std::floor(r.x0)), int32_t(std::ceil(r.x1))};
        FrameSendMsg(hbar, CTL_SCROLL_MSG_ENSURE_VISIBLE, &span, nullptr);
    }
    if (const uint32_t vbar = Bar(v, CTL_VIEW_CODE_VERT_SCROLL)) {
        CtlScrollRange range{0, 0};
        FrameSendMsg(vbar, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
        const float max = float(range.max);
        // Page y counts up from the bottom while bar positions count down from the top, so the
        // span is turned over. On a range up to 250, y 200 to 220 becomes 30 to 50.
        CtlScrollRange span{int32_t(std::ceil(max - r.y1)), int32_t(std::floor(max - r.y0))};
        FrameSendMsg(vbar, CTL_SCROLL_MSG_ENSURE_VISIBLE, &span, nullptr);
    }
}

int Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const uint32_t styles = hdr->styles;
        // An axis has at most one bar, so opposite edges cannot both be asked for.
        ASSERTMSG(!((styles & CTL_VIEW_STYLE_SCROLL_ON_LEFT) &&
                    (styles & CTL_VIEW_STYLE_SCROLL_ON_RIGHT)),
                  "!(CTL_VIEW_STYLE_SCROLL_ON_LEFT && CTL_VIEW_STYLE_SCROLL_ON_RIGHT)");
        ASSERTMSG(!((styles & CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) &&
                    (styles & CTL_VIEW_STYLE_SCROLL_ON_TOP)),
                  "!(CTL_VIEW_STYLE_SCROLL_ON_BOTTOM && CTL_VIEW_STYLE_SCROLL_ON_TOP)");
        auto* v = new (MemAlloc(sizeof(View), MEM_FLAG_ZERO, MEM_HERE))
            View{LINE_STEP_INITIAL, hdr->frameId, true, Coord2f{0, 0}};
        *hdr->param = reinterpret_cast<uintptr_t>(v);
        const uint32_t clip =
            FrameCreate(hdr->frameId, CHILD_STYLES, CTL_VIEW_CODE_CLIP, ClipProc, nullptr, nullptr);
        FrameSetScrollOffset(clip, Coord2f{0, 0});
        // The clip itself gives up all mouse input.
        FrameSetMouseFlags(clip, 0, 0xFFFFFFFFu);
        const void* create = *static_cast<void* const*>(p1);
        // p1 points to the create argument; null starts the view without a page, and
        // CTL_VIEW_MSG_SET_CONTENT can bring one later.
        if (create)
            CreateChild(clip, 0, *static_cast<const CtlViewContent*>(create));
        return FrameCallBaseProc(hdr, p1, p2);
    }
    auto* v = CtlInstance<View>(hdr);
    if (!v)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // View has nothing to destruct, so freeing the memory is enough. The stored pointer is
        // cleared so that later messages go straight to the base class.
        MemFree(v);
        *hdr->param = 0;
        break;
    case FRAME_MSG_MOUSE_WHEEL: {
        // For this message the button field carries the wheel's movement. Only its sign counts: a
        // positive one scrolls back by one line step, whatever its size.
        const int32_t delta = int32_t(static_cast<const FrameMsgMouse*>(p1)->button);
        // The vertical bar is preferred; the wheel moves the horizontal one only when there is no
        // vertical bar.
        uint32_t bar = Bar(*v, CTL_VIEW_CODE_VERT_SCROLL);
        if (!bar)
            bar = Bar(*v, CTL_VIEW_CODE_HORZ_SCROLL);
        if (bar)
            FrameSendMsg(bar, CTL_SCROLL_MSG_SCROLL_SMOOTH,
                         Word(delta > 0 ? -v->lineStep : v->lineStep), nullptr);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        // Only the page's own notifications, passed up by ClipProc, go on to the parent. Those of
        // the bars are handled here.
        if (n.code == CTL_VIEW_CODE_CLIP) {
            if (n.notifyId >= FRAME_NOTIFY_EX)
                FrameNotifyParent(v->frameId, n.notifyId, n.param1, n.param2);
        } else if (n.code == CTL_VIEW_CODE_HORZ_SCROLL || n.code == CTL_VIEW_CODE_VERT_SCROLL) {
            OnBarNotify(*v, n);
        }
        break;
    }
    case FRAME_MSG_RECT_CHANGED:
        Layout(v, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE: {
        auto* m = static_cast<FrameMsgMeasure*>(p1);
        if (const uint32_t page = Page(*v)) {
            // The view asks for the page's size but never for more than it was offered, since the
            // rest can be scrolled to.
            const Coord2f s = FrameMeasure(page, Coord2f{m->w, m->h});
            *m->result = Coord2f{MathMin(s.x, m->w), MathMin(s.y, m->h)};
        }
        FrameCallBaseProc(hdr, p1, p2);
        return 1;
    }
    case CTL_VIEW_MSG_SHOW_HEADER: {
        const uint32_t header = FrameGetChild(v->frameId, CTL_VIEW_CODE_HEADER);
        ASSERTMSG(header, "headerId");
        FrameShow(header, p1 != nullptr);
        // Layout checks whether the header is shown, so the room has to be divided again.
        FrameInvalidateLayout(v->frameId);
        return 1;
    }
    case CTL_VIEW_MSG_SET_VERT_POS:
        SetBarPos(*v, CTL_VIEW_CODE_VERT_SCROLL, int32_t(reinterpret_cast<intptr_t>(p1)));
        return 1;
    case CTL_VIEW_MSG_SET_HORZ_POS:
        SetBarPos(*v, CTL_VIEW_CODE_HORZ_SCROLL, int32_t(reinterpret_cast<intptr_t>(p1)));
        return 1;
    case CTL_VIEW_MSG_SET_CONTENT:
        // The old page goes first, because the new one takes the same child code 0.
        if (const uint32_t page = Page(*v))
            FrameDestroy(page);
        // The next layout then compares with an empty page and reports the new page's size as a
        // change, even if it equals the old one.
        v->pageSize = Coord2f{0, 0};
        if (p1)
            CreateChild(Clip(*v), 0, *static_cast<const CtlViewContent*>(p1));
        FrameInvalidateLayout(v->frameId);
        return 1;
    case CTL_VIEW_MSG_SET_LINE_STEP:
        v->lineStep = int32_t(reinterpret_cast<intptr_t>(p1));
        return 1;
    case CTL_VIEW_MSG_SET_HEADER:
        if (const uint32_t header = FrameGetChild(v->frameId, CTL_VIEW_CODE_HEADER))
            FrameDestroy(header);
        if (p1)
            CreateChild(v->frameId, CTL_VIEW_CODE_HEADER, *static_cast<const CtlViewContent*>(p1));
        FrameInvalidateLayout(v->frameId);
        return 1;
    case CTL_VIEW_MSG_SCROLL_TO_RECT:
        ScrollToRect(*v, *static_cast<const Rect2f*>(p1));
        return 1;
    case CTL_VIEW_MSG_SHOW_SCROLL_BARS:
        // Only stored here; the next layout shows or hides the bars and switches the wheel to
        // match.
        v->showBars = p1 != nullptr;
        FrameInvalidateLayout(v->frameId);
        return 1;
    case CTL_VIEW_MSG_GET_VERT_SCROLL:
    case CTL_VIEW_MSG_GET_HORZ_SCROLL:
        ASSERTMSG(p2, "scrollData");
        *static_cast<CtlViewScrollData*>(p2) = BarData(
            Bar(*v, hdr->msgId == CTL_VIEW_MSG_GET_VERT_SCROLL ? CTL_VIEW_CODE_VERT_SCROLL
                                                               : CTL_VIEW_CODE_HORZ_SCROLL));
        return 1;
    case CTL_VIEW_MSG_GET_PAGE:
        ASSERTMSG(p2, "pageId");
        *static_cast<uint32_t*>(p2) = Page(*v);
        return 1;
    case CTL_VIEW_MSG_GET_HEADER:
        ASSERTMSG(p2, "headerId");
        *static_cast<uint32_t*>(p2) = FrameGetChild(v->frameId, CTL_VIEW_CODE_HEADER);
        return 1;
    default:
        // Other control messages go to the page, so a caller can address the view as if it were
        // the page. The page's result is returned, or 0 without a page; the base class sees the
        // message too, but its result is dropped.
        if (hdr->msgId >= FRAME_MSG_EX) {
            const uint32_t page = Page(*v);
            const int result = page ? FrameSendMsg(page, hdr->msgId, p1, p2) : 0;
            FrameCallBaseProc(hdr, p1, p2);
            return result;
        }
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace ctlview
} // namespace

int CtlViewProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctlview::Proc(hdr, p1, p2);
}

void CtlViewShowHeader(uint32_t frameId, bool show) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SHOW_HEADER, reinterpret_cast<void*>(uintptr_t(show)),
                 nullptr);
}
// Has no effect while the view has no vertical bar; 0 is the top of the page.
void CtlViewSetVertScrollPos(uint32_t frameId, int32_t pos) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_VERT_POS, reinterpret_cast<void*>(intptr_t(pos)),
                 nullptr);
}
void CtlViewSetHorzScrollPos(uint32_t frameId, int32_t pos) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_HORZ_POS, reinterpret_cast<void*>(intptr_t(pos)),
                 nullptr);
}
// Null removes the page and leaves the view empty. The struct is read before the call returns, so
// it may live on the caller's stack.
void CtlViewSetContent(uint32_t frameId, const CtlViewContent* content) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_CONTENT, const_cast<CtlViewContent*>(content), nullptr);
}
// Null removes the header and gives its room back at the next layout.
void CtlViewSetHeader(uint32_t frameId, const CtlViewContent* header) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_HEADER, const_cast<CtlViewContent*>(header), nullptr);
}
void CtlViewSetLineStep(uint32_t frameId, int32_t step) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_LINE_STEP, reinterpret_cast<void*>(intptr_t(step)),
                 nullptr);
}
// The rectangle is in page coordinates, with y growing upward, and must be valid.
void CtlViewScrollToRect(uint32_t frameId, const Rect2f& rect) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SCROLL_TO_RECT, const_cast<Rect2f*>(&rect), nullptr);
}
void CtlViewShowScrollBars(uint32_t frameId, bool show) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SHOW_SCROLL_BARS, reinterpret_cast<void*>(uintptr_t(show)),
                 nullptr);
}
// All zeros when there is no vertical bar.
CtlViewScrollData CtlViewGetVertScrollData(uint32_t frameId) {
    CtlViewScrollData d{0, 0, 0, 0};
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_VERT_SCROLL, nullptr, &d);
    return d;
}
CtlViewScrollData CtlViewGetHorzScrollData(uint32_t frameId) {
    CtlViewScrollData d{0, 0, 0, 0};
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_HORZ_SCROLL, nullptr, &d);
    return d;
}
// Gives 0 when the view has no page. The id stops being good once CtlViewSetContent replaces the
// page.
uint32_t CtlViewGetPage(uint32_t frameId) {
    uint32_t id = 0;
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_PAGE, nullptr, &id);
    return id;
}
uint32_t CtlViewGetHeader(uint32_t frameId) {
    uint32_t id = 0;
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_HEADER, nullptr, &id);
    return id;
}
