/*
 * Runs a scroll bar as a message handler: CtlScrollProc keeps one heap-allocated Scroll per frame,
 * reached through hdr->param, and answers input, timer, update and content messages from it.
 * Measure turns that state into a Geometry shared by drawing, hit testing and dragging, so the
 * picture and the mouse agree. User actions and smooth scrolling end in Notify to the parent; the
 * position changes only in the SET cases, which send no notification, so a parent can answer one
 * without a loop. The mouse cases rely on the width and height stored by the last content update.
 */
#include "controls/ctlscroll.h"

#include "os/osinput.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "controls/ctlcommon.h"
#include "controls/ctldef.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace {

constexpr float SCROLL_THICKNESS = 12.0f;
// Room for two default arrows: with no arrow length given, an arrow is as long as the bar is
// thick, 12.
constexpr float SCROLL_MIN_LENGTH = 24.0f;
constexpr float SCROLL_MIN_THUMB = 32.0f;
constexpr float SCROLL_REPEAT_FIRST = 0.5f;
constexpr float SCROLL_REPEAT_NEXT = 0.1f;
constexpr float SCROLL_SMOOTH_SECONDS = 0.25f;
constexpr uint32_t SCROLL_TIMER = 0;
// A mask has one bit per layer: 0x10 is 1 << 4 for the arrows and track, 0x20 is 1 << 5 for the
// thumb.
constexpr uint32_t LAYER_MASK_ARROWS = 0x10;
constexpr uint32_t LAYER_MASK_THUMB = 0x20;
constexpr unsigned LAYER_ARROWS = 4;
constexpr unsigned LAYER_THUMB = 5;

// One scroll in progress: amount is the whole distance in positions, elapsed the seconds already
// played, from 0 to SCROLL_SMOOTH_SECONDS.
struct SmoothScroll {
    int32_t amount;
    float elapsed;
};

struct Scroll {
    // The element held by the mouse, NONE between presses. While it is THUMB, Measure places the
    // thumb by mouse and grab instead of pos.
    int32_t element;
    uint32_t frameId;
    float width, height;
    // Pointer coordinate along the axis, from the last press or left-button move; the repeat timer
    // tests it again.
    float mouse;
    uint32_t size;
    // Clamped again whenever size, position or range is set, so it stays within range.min..MaxPos.
    int32_t pos;
    CtlScrollRange range;
    uint32_t axis; // 0 horizontal, 1 vertical
    // Owned; null while no smooth scroll runs.
    SmoothScroll* smooth;
    // Distance from the thumb's start to the point pressed, which keeps the thumb from jumping
    // when a drag begins.
    float grab;
};

// Geometry along the axis. Distances d run from the track start toward larger positions;
// a bar coordinate c is trackStart + sign * d (frame y grows upward, positions downward).
struct Geometry {
    float length;     // of the bar along its axis
    float across;     // of the bar across it
    float arrow;      // covered by each arrow
    float trackStart; // bar coordinate
    float sign;
    float track;
    float thumb;
    // Bar length per position; 0 when the page holds the whole range.
    float step;
    float thumbStart; // distance
};

bool Reversed(const Scroll& s) {
    return FrameTestStyles(s.frameId, CTL_SCROLL_STYLE_REVERSED) != 0;
}
bool ArrowsOnly(const Scroll& s) {
    return FrameTestStyles(s.frameId, CTL_SCROLL_STYLE_ARROWS_ONLY) != 0;
}
// Both ends count, so 0..99 has 100 positions. The 64-bit type is needed because a full int32
// range has 2^32.
int64_t Count(const Scroll& s) {
    return int64_t(s.range.max) - s.range.min + 1;
}
int64_t MaxPos(const Scroll& s) {
    return int64_t(s.range.max) - s.size + 1;
}
int32_t Clamp(const Scroll& s, int64_t pos) {
    if (int64_t(s.size) >= Count(s))
        return s.range.min;
    if (pos < s.range.min)
        return s.range.min;
    if (pos > MaxPos(s))
        return int32_t(MaxPos(s));
    return int32_t(pos);
}

// If nothing fills m, the zeros stay and the callers fall back to their defaults.
CtlScrollMetrics Metrics(const Scroll& s) {
    CtlScrollMetrics m{0, 0};
    FrameSendMsg(s.frameId, CTL_SCROLL_MSG_GET_METRICS, &m, nullptr);
    return m;
}

Geometry Measure(const Scroll& s) {
    const CtlScrollMetrics m = Metrics(s);
    Geometry g{};
    const bool vertical = s.axis == 1;
    g.length = vertical ? s.height : s.width;
    g.across = vertical ? s.width : s.height;
    const float arrowLength = m.arrowLength != 0 ? m.arrowLength : g.across;
    // The arrows split a short bar evenly: on a length of 16, arrows of 12 shrink to 8 and the
    // track is 0.
    g.arrow = MathMin(arrowLength, g.length / 2);
    g.sign = vertical ? -1.0f : 1.0f;
    g.trackStart = vertical ? g.length - g.arrow : g.arrow;
    g.track = std::fabs(g.length - 2 * g.arrow);
    const int64_t count = Count(s);
    if (int64_t(s.size) < count) {
        g.thumb = g.track * float(s.size) / float(count);
        // For 0..99 with size 10 on a track of 200, the share of 20 becomes 32. On a track of 40
        // the share of 4 becomes 20, leaving half the track to move in.
        if (g.thumb < SCROLL_MIN_THUMB)
            g.thumb = MathMin(g.track / 2, SCROLL_MIN_THUMB);
        // There are count - size moves, not count, so the last position puts the thumb exactly at
        // the track end: (200 - 32) / 90 per position.
        g.step = (g.track - g.thumb) / float(count - s.size);
    } else {
        g.thumb = g.track;
        g.step = 0;
    }
    // A dragged thumb follows the mouse even between positions, or when the parent sets none, but
    // stops at the track ends.
    if (s.element == CTL_SCROLL_ELEMENT_THUMB) {
        const float d = g.sign * (s.mouse - g.trackStart) - s.grab;
        g.thumbStart = MathMax(0.0f, MathMin(d, g.track - g.thumb));
    } else {
        // Reversed mirrors the position: with 0..99 and size 10, position 0 is placed as 90.
        const int64_t p = Reversed(s) ? MaxPos(s) + s.range.min - s.pos : s.pos;
        g.thumbStart = float(p - s.range.min) * g.step;
    }
    return g;
}

float Distance(const Geometry& g, float c) {
    return g.sign * (c - g.trackStart);
}

// Sorts c by its distance along the track, and on a thumb hit also stores s->grab. Callers measure
// g with element NONE, so that the thumb tested is the one at pos.
int32_t HitTest(Scroll* s, const Geometry& g, float c) {
    if (c < 0 || c > g.length)
        return CTL_SCROLL_ELEMENT_NONE;
    const float d = Distance(g, c);
    if (d < 0)
        return CTL_SCROLL_ELEMENT_DEC_ARROW;
    if (d > g.track)
        return CTL_SCROLL_ELEMENT_INC_ARROW;
    if (d < g.thumbStart)
        return CTL_SCROLL_ELEMENT_PAGE_DEC;
    if (d > g.thumbStart + g.thumb)
        return CTL_SCROLL_ELEMENT_PAGE_INC;
    s->grab = std::fabs(g.thumbStart - d);
    return CTL_SCROLL_ELEMENT_THUMB;
}

// Inverts the placement in Measure: removes the grab offset, rounds to the nearest step, then
// mirrors if reversed. A step of 0 would divide by zero, so it yields range.min.
int32_t PosFromMouse(const Scroll& s, const Geometry& g, float c) {
    const float d = Distance(g, c);
    int64_t p =
        g.step > 0 ? int64_t(std::lround((d - s.grab) / g.step)) + s.range.min : s.range.min;
    if (Reversed(s))
        p = MaxPos(s) + s.range.min - p;
    return Clamp(s, p);
}

// The rect between two distances along the track, across the whole bar.
Rect2f Stretch(const Scroll& s, const Geometry& g, float d0, float d1) {
    // On a vertical bar sign is -1 and the larger distance is the smaller coordinate, hence the
    // ordering.
    const float c0 = g.trackStart + g.sign * d0, c1 = g.trackStart + g.sign * d1;
    const float lo = MathMin(c0, c1), hi = MathMax(c0, c1);
    if (s.axis == 1)
        return Rect2f{0, lo, s.width, hi};
    return Rect2f{lo, 0, hi, s.height};
}

void Notify(const Scroll& s, uint32_t notifyId, intptr_t value = 0) {
    FrameNotifyParent(s.frameId, notifyId, reinterpret_cast<void*>(value), nullptr);
}

// Exchanges the two directions on a reversed bar. Pass only line and page ids: the default case
// turns whatever else arrives, POSITION included, into PAGE_INC.
uint32_t Swap(const Scroll& s, uint32_t notifyId) {
    if (!Reversed(s))
        return notifyId;
    switch (notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_INC:
        return CTL_SCROLL_NOTIFY_LINE_DEC;
    case CTL_SCROLL_NOTIFY_LINE_DEC:
        return CTL_SCROLL_NOTIFY_LINE_INC;
    case CTL_SCROLL_NOTIFY_PAGE_INC:
        return CTL_SCROLL_NOTIFY_PAGE_DEC;
    default:
        return CTL_SCROLL_NOTIFY_PAGE_INC;
    }
}

// Sends the one step that the held element stands for. The thumb and NONE have no step and end in
// the assert, so callers rule them out first.
void Act(const Scroll& s) {
    switch (s.element) {
    case CTL_SCROLL_ELEMENT_INC_ARROW:
        Notify(s, Swap(s, CTL_SCROLL_NOTIFY_LINE_INC));
        break;
    case CTL_SCROLL_ELEMENT_DEC_ARROW:
        Notify(s, Swap(s, CTL_SCROLL_NOTIFY_LINE_DEC));
        break;
    case CTL_SCROLL_ELEMENT_PAGE_INC:
        Notify(s, Swap(s, CTL_SCROLL_NOTIFY_PAGE_INC));
        break;
    case CTL_SCROLL_ELEMENT_PAGE_DEC:
        Notify(s, Swap(s, CTL_SCROLL_NOTIFY_PAGE_DEC));
        break;
    default:
        ErrAssertFail("No valid case for switch variable 'm_element'", __FILE__, __LINE__);
    }
}

void StopSmooth(Scroll* s) {
    if (s->smooth) {
        MemFree(s->smooth);
        s->smooth = nullptr;
    }
}

void BuildContent(Scroll* s, const FrameUpdateContentParams& p) {
    // Stored before Measure, which reads them, and kept for later hit tests.
    s->width = p.size.x;
    s->height = p.size.y;
    const Geometry g = Measure(*s);
    const bool arrowsOnly = ArrowsOnly(*s);
    const auto build = [s](uint32_t element, const Rect2f& rect, unsigned layer) {
        if (!MathRectIsEmpty(rect))
            FrameBuildElement(s->frameId, element, 0, rect, layer, nullptr);
    };
    if ((p.layerMask & LAYER_MASK_THUMB) && !arrowsOnly)
        build(4, Stretch(*s, g, g.thumbStart, g.thumbStart + g.thumb), LAYER_THUMB);
    if (p.layerMask & LAYER_MASK_ARROWS) {
        if (!arrowsOnly)
            build(3, Stretch(*s, g, 0, g.track), LAYER_ARROWS);
        // Distances below 0 and beyond g.track lie on the arrows, so Stretch serves for them too.
        build(2, Stretch(*s, g, -g.arrow, 0), LAYER_ARROWS);
        build(1, Stretch(*s, g, g.track, g.track + g.arrow), LAYER_ARROWS);
    }
}

// The plain coloured art for a bar no skin class draws.
int BuildDefaultArt(uint32_t frameId, const FrameMsgBuildElement& add) {
    // Indexed by element id; the caller lets only 1 to 4 through.
    static const uint32_t COLORS[5] = {0, 0xFF606060, 0xFF606060, 0xFFC8C8C8, 0xFF808080};
    CtlBuildSolidQuad(frameId, add.rect, add.layer, COLORS[add.element], add.outModel);
    return 1;
}

void Redraw(const Scroll& s, uint32_t mask) {
    FrameInvalidateContentLayers(s.frameId, mask);
}

float AxisCoord(const Scroll& s, const FrameMsgMouse& m) {
    return s.axis == 1 ? m.y : m.x;
}

// Undoes the widening of an int32 into a pointer argument; the low 32 bits keep the sign of
// negative values.
int32_t PointerWord(void* p) {
    return int32_t(reinterpret_cast<intptr_t>(p));
}

} // namespace

int CtlScrollProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        auto* s = new (MemAlloc(sizeof(Scroll), MEM_FLAG_ZERO, MEM_HERE)) Scroll{};
        s->frameId = hdr->frameId;
        // The smallest size SET_SIZE accepts. With the zeroed range 0..0 the page holds
        // everything, so the position is pinned at 0.
        s->size = 1;
        s->axis = (hdr->styles & CTL_SCROLL_STYLE_HORIZONTAL) ? 0 : 1;
        *hdr->param = reinterpret_cast<uintptr_t>(s);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    // No Scroll exists before CREATE or after DESTROY has cleared the slot; such messages go
    // straight to the base.
    auto* s = hdr->param ? reinterpret_cast<Scroll*>(*hdr->param) : nullptr;
    if (!s)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        StopSmooth(s);
        s->~Scroll();
        MemFree(s);
        *hdr->param = 0;
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& add = *static_cast<const FrameMsgBuildElement*>(p1);
        if (add.element >= 1 && add.element <= 4)
            return BuildDefaultArt(hdr->frameId, add);
        break;
    }
    case FRAME_MSG_UPDATE_CONTENT:
        BuildContent(s, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    case FRAME_MSG_MEASURE: {
        auto* m = static_cast<FrameMsgMeasure*>(p1);
        const CtlScrollMetrics metrics = Metrics(*s);
        const float thick = metrics.thickness != 0 ? metrics.thickness : SCROLL_THICKNESS;
        float length = metrics.arrowLength != 0 ? 2 * metrics.arrowLength : SCROLL_MIN_LENGTH;
        const float avail = s->axis == 1 ? m->h : m->w;
        // The full bar takes the length on offer but no less than its two arrows; arrows alone
        // need nothing more.
        if (!ArrowsOnly(*s))
            length = MathMax(length, avail);
        *m->result = s->axis == 1 ? Coord2f{thick, length} : Coord2f{length, thick};
        return 1;
    }
    case FRAME_MSG_KEY_DOWN: {
        uint32_t notify = 0;
        switch (static_cast<const FrameMsgKey*>(p1)->key) {
        case KEY_PAGE_DOWN:
            notify = CTL_SCROLL_NOTIFY_PAGE_INC;
            break;
        case KEY_PAGE_UP:
            notify = CTL_SCROLL_NOTIFY_PAGE_DEC;
            break;
        case KEY_DOWN:
        case KEY_RIGHT:
            notify = CTL_SCROLL_NOTIFY_LINE_INC;
            break;
        case KEY_LEFT:
        case KEY_UP:
            notify = CTL_SCROLL_NOTIFY_LINE_DEC;
            break;
        default:
            break;
        }
        if (notify)
            Notify(*s, Swap(*s, notify));
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        if (m.button != FRAME_MOUSE_BUTTON_LEFT || m.buttonState != FRAME_MOUSE_LEFT)
            break;
        // A press takes over from a running smooth scroll, which would otherwise keep asking for
        // positions.
        StopSmooth(s);
        s->mouse = AxisCoord(*s, m);
        // Cleared first because a leftover THUMB would make Measure place the thumb by the mouse.
        s->element = CTL_SCROLL_ELEMENT_NONE;
        const Geometry g = Measure(*s);
        s->element = HitTest(s, g, s->mouse);
        FrameInvalidateContent(s->frameId);
        if (s->element >= CTL_SCROLL_ELEMENT_INC_ARROW &&
            s->element <= CTL_SCROLL_ELEMENT_PAGE_DEC) {
            // The first step comes at once; holding the button then waits 0.5 s before repeating.
            Act(*s);
            FrameSetTimer(s->frameId, SCROLL_TIMER, SCROLL_REPEAT_FIRST);
        }
        break;
    }
    case FRAME_MSG_TIMER: {
        if (static_cast<const FrameMsgTimer*>(p1)->code != SCROLL_TIMER || !s->element)
            break;
        const int32_t held = s->element;
        // Hidden during the measurement so the thumb is placed by pos; held is restored before
        // Act, which reads it.
        s->element = CTL_SCROLL_ELEMENT_NONE;
        const Geometry g = Measure(*s);
        // HitTest overwrites grab when the thumb has arrived under the mouse, so the old value is
        // put back.
        const float grab = s->grab;
        const int32_t hit = HitTest(s, g, s->mouse);
        s->grab = grab;
        s->element = held;
        // Paging stops once the thumb covers the mouse, or while the pointer is off the held
        // element. The timer is set again regardless, so stepping resumes if the pointer returns.
        if (hit == held)
            Act(*s);
        FrameSetTimer(s->frameId, SCROLL_TIMER, SCROLL_REPEAT_NEXT);
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        if (!(m.buttonState & FRAME_MOUSE_LEFT))
            break;
        const float c = AxisCoord(*s, m);
        if (s->element == CTL_SCROLL_ELEMENT_THUMB) {
            const Geometry g = Measure(*s);
            // Both coordinates go through the same geometry, so the parent hears only of moves
            // that reach another position.
            const int32_t before = PosFromMouse(*s, g, s->mouse);
            const int32_t after = PosFromMouse(*s, g, c);
            s->mouse = c;
            if (before != after)
                Notify(*s, CTL_SCROLL_NOTIFY_POSITION, after);
            // Needed even without a new position, since the thumb also moves by fractions of a
            // step.
            Redraw(*s, LAYER_MASK_THUMB);
        } else {
            s->mouse = c;
        }
        break;
    }
    case FRAME_MSG_MOUSE_UP:
        if (static_cast<const FrameMsgMouse*>(p1)->button == FRAME_MOUSE_BUTTON_LEFT) {
            // With the drag over, the redraw puts the thumb back at pos, wherever the mouse left
            // it.
            s->element = CTL_SCROLL_ELEMENT_NONE;
            FrameInvalidateContent(s->frameId);
            FrameKillTimer(s->frameId, SCROLL_TIMER);
        }
        break;
    case FRAME_MSG_UPDATE: {
        // The update after the last step finds nothing to play and ends the registration.
        if (!s->smooth) {
            FrameUnregisterMsg(s->frameId, FRAME_MSG_UPDATE);
            break;
        }
        const float e = static_cast<const FrameMsgUpdate*>(p1)->elapsed;
        // Runs from 0 at t = 0 to 1 at t = 0.25, fast at first and slowing down.
        const auto eased = [](float t) { return 1 - (1 - 4 * t) * (1 - 4 * t); };
        SmoothScroll& sm = *s->smooth;
        const float before = eased(sm.elapsed);
        sm.elapsed = MathMin(sm.elapsed + e, SCROLL_SMOOTH_SECONDS);
        // Only this update's share is added to pos, so the parent has to store each position for
        // the shares to add up. An amount of 100 moves 36 in the first 0.05 s and 28 in the next.
        const int64_t delta = std::lround((eased(sm.elapsed) - before) * float(sm.amount));
        const bool done = sm.elapsed >= SCROLL_SMOOTH_SECONDS;
        // Freed after the last use of sm and before Notify, so a new smooth scroll started by the
        // parent's handler is not the one freed.
        if (done)
            StopSmooth(s);
        Notify(*s, CTL_SCROLL_NOTIFY_POSITION, Clamp(*s, int64_t(s->pos) + delta));
        break;
    }
    case CTL_SCROLL_MSG_GET_ELEMENT:
        ASSERTMSG(p2, "element");
        *static_cast<int32_t*>(p2) = s->element;
        return 1;
    case CTL_SCROLL_MSG_GET_SIZE:
        ASSERTMSG(p2, "size");
        *static_cast<uint32_t*>(p2) = s->size;
        return 1;
    case CTL_SCROLL_MSG_GET_POS:
        ASSERTMSG(p2, "pos");
        *static_cast<int32_t*>(p2) = s->pos;
        return 1;
    case CTL_SCROLL_MSG_GET_RANGE:
        ASSERTMSG(p2, "range");
        *static_cast<CtlScrollRange*>(p2) = s->range;
        return 1;
    case CTL_SCROLL_MSG_SCROLL_SMOOTH:
        // A new request replaces the running one; what was left of the old amount is dropped.
        StopSmooth(s);
        s->smooth = new (MemAlloc(sizeof(SmoothScroll), MEM_FLAG_ZERO, MEM_HERE))
            SmoothScroll{PointerWord(p1), 0};
        FrameRegisterMsg(s->frameId, FRAME_MSG_UPDATE);
        return 1;
    case CTL_SCROLL_MSG_ENSURE_VISIBLE: {
        const auto& r = *static_cast<const CtlScrollRange*>(p1);
        ASSERTMSG(r.max >= r.min, "range.max >= range.min");
        // A span sticking out on both sides, or on neither, gives equal flags and needs no move.
        const bool before = r.min < s->pos;
        const bool after = int64_t(r.max) > int64_t(s->pos) + s->size;
        if (before == after)
            return 1;
        // Picks the nearer edge. At position 50 with size 10, 40..45 fits and asks for its start,
        // 40; 30..45 is too long and asks for 45 - 10 = 35, the shorter way.
        const bool fits = int64_t(r.max) - r.min <= int64_t(s->size);
        const int64_t wanted = before != fits ? int64_t(r.max) - s->size : r.min;
        Notify(*s, CTL_SCROLL_NOTIFY_POSITION, Clamp(*s, wanted));
        return 1;
    }
    case CTL_SCROLL_MSG_SET_SIZE: {
        const uintptr_t size = reinterpret_cast<uintptr_t>(p1);
        // 0 becomes 1 and anything above UINT32_MAX is capped before narrowing.
        s->size = size > 1 ? uint32_t(size > UINT32_MAX ? UINT32_MAX : size) : 1;
        s->pos = Clamp(*s, s->pos);
        Redraw(*s, LAYER_MASK_THUMB);
        return 1;
    }
    case CTL_SCROLL_MSG_SET_POS:
        s->pos = Clamp(*s, PointerWord(p1));
        Redraw(*s, LAYER_MASK_THUMB);
        return 1;
    case CTL_SCROLL_MSG_SET_RANGE: {
        const auto& r = *static_cast<const CtlScrollRange*>(p1);
        ASSERTMSG(r.max >= r.min, "range.max >= range.min");
        s->range = r;
        // The old position may lie outside the new range.
        s->pos = Clamp(*s, s->pos);
        Redraw(*s, LAYER_MASK_THUMB);
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

CtlScrollRange* CtlScrollGetRange(CtlScrollRange* out, uint32_t frameId) {
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_RANGE, nullptr, out);
    return out;
}

// True when the range has more positions than the page: for 0..9, size 1 can scroll and size 10
// cannot.
bool CtlScrollCanScroll(uint32_t frameId) {
    uint32_t size = 0;
    CtlScrollRange range{0, 0};
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_SIZE, nullptr, &size);
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
    return int64_t(size) < int64_t(range.max) - range.min + 1;
}
