/*
 * Shows a slider and turns mouse, timer and key input into a position between 0 and 1, from which
 * the whole value is rounded. Changes of position go through SetFraction, which moves the thumb
 * and tells the parent when the rounded value changes. Mouse handling relies on the thumb size and
 * travel that BuildContent stores, so the content has to be built before points can be mapped. A
 * press on the thumb starts a drag, while a press elsewhere walks the thumb toward the pointer on
 * a timer. Notifications may destroy the frame, so callers check it before using the state again.
 */
#include "controls/ctlslider.h"

#include "os/osinput.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "controls/ctlcommon.h"
#include "controls/ctldef.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"

#include <cmath>
#include <new>

namespace {
namespace ctlslider {

constexpr CtlSliderMetrics DEFAULT_METRICS{4, 16, 8};
constexpr uint32_t TRACK_MASK = 0x10;
constexpr uint32_t THUMB_MASK = 0x20;
constexpr unsigned TRACK_LAYER = 4;
constexpr unsigned THUMB_LAYER = 5;
constexpr float FIRST_WALK_SECONDS = 0.25f;
constexpr uint32_t DRAGGING = 0x1;

struct Slider {
    uint32_t flags = 0;
    // Distance from the thumb's centre to the pointer when the drag began, along the slider.
    float grab = 0;
    uint32_t frameId = 0;
    CtlSliderRange range{0, 0};
    // The unrounded position, which can lie between two values during a drag even though the thumb
    // is shown on one.
    float fraction = 0;
    // Where a walk is heading; it has a meaning only after a press beside the thumb.
    float target = 0;
    Coord2f thumb{0, 0};
    Coord2f travel{0, 0};
    // Owned here and given back through ReleaseThumb. Null until the thumb has been built.
    FrameModel* thumbModel = nullptr;
};

bool Vertical(const Slider& s) {
    return FrameTestStyles(s.frameId, CTL_SLIDER_STYLE_VERTICAL) != 0;
}
// Done in 64 bits because the full 32-bit range spans 4294967295, which does not fit in an
// int32_t.
int64_t Span(const Slider& s) {
    return int64_t(s.range.max) - s.range.min;
}
// Rounds to the nearest value: 0.26 in a range of 10 to 20 is 2.6 steps, which gives 13.
int32_t ValueOf(const Slider& s, float fraction) {
    return int32_t(int64_t(s.range.min) + std::llround(double(Span(s)) * double(fraction)));
}
// The fraction at which a whole value sits.
float FractionAt(const Slider& s, int32_t value) {
    // An empty range maps to 0 instead of dividing by zero. In 10 to 20, the value 13 sits at 0.3.
    return Span(s) > 0 ? float(double(int64_t(value) - s.range.min) / double(Span(s))) : 0.0f;
}
float Clamp01(float f) {
    return f < 0 ? 0 : (f > 1 ? 1 : f);
}
CtlSliderMetrics Metrics(const Slider& s) {
    // Zeros remain if the message is not answered.
    CtlSliderMetrics m{0, 0, 0};
    FrameSendMsg(s.frameId, CTL_SLIDER_MSG_GET_METRICS, &m, nullptr);
    return m;
}
float Along(const Slider& s, const FrameMsgMouse& m) {
    return Vertical(s) ? m.y : m.x;
}
// Takes the point where the thumb's centre should be. With a thumb of 16 and a travel of 100, the
// point 58 gives (58 - 8) / 100 = 0.5; points beyond the ends are clamped.
float FractionOfPoint(const Slider& s, float c) {
    const float half = Vertical(s) ? s.thumb.y / 2 : s.thumb.x / 2;
    const float travel = Vertical(s) ? s.travel.y : s.travel.x;
    return travel > 0 ? Clamp01((c - half) / travel) : 0.0f;
}

// The thumb snaps to the place of the rounded value.
void MoveThumb(const Slider& s) {
    const float offset =
        FractionAt(s, ValueOf(s, s.fraction)) * (Vertical(s) ? s.travel.y : s.travel.x);
    // The model is built at the start of the track, so the offset is its whole translation and not
    // a step from the last place.
    const Coord3f move = Vertical(s) ? Coord3f{0, offset, 0} : Coord3f{offset, 0, 0};
    FrameRendererGet().modelSetWorldTranslation(s.thumbModel, move);
}

// The parent hears of a change only when the rounded value differs. In a range of 0 to 10, going
// from 0.24 to 0.26 changes 2 to 3 and notifies, while 0.26 to 0.28 stays at 3. The notification
// comes last because it may destroy the frame, so callers must check before touching the state.
void SetFraction(Slider* s, float f, bool notify) {
    f = Clamp01(f);
    if (f == s->fraction)
        return;
    const int32_t old = ValueOf(*s, s->fraction);
    s->fraction = f;
    if (s->thumbModel)
        MoveThumb(*s);
    else
        FrameInvalidateContentLayers(s->frameId, THUMB_MASK);
    const int32_t now = ValueOf(*s, f);
    if (notify && now != old)
        FrameNotifyParent(s->frameId, CTL_SLIDER_NOTIFY_CHANGED,
                          reinterpret_cast<void*>(intptr_t(now)), nullptr);
}

// One value toward the target; true when the thumb moved.
bool Walk(Slider* s) {
    if (Span(*s) <= 0)
        return false;
    const float step = float(1.0 / double(Span(*s)));
    const float candidate =
        Clamp01(s->target > s->fraction ? s->fraction + step : s->fraction - step);
    // Steps only if that brings the thumb closer, which ends the walk and keeps it from swinging
    // around the target. With steps of 0.1 from 0.5, a target of 0.57 is worth a step to 0.6, but
    // 0.54 is not.
    if (!(std::fabs(candidate - s->target) < std::fabs(s->fraction - s->target)))
        return false;
    SetFraction(s, candidate, true);
    return true;
}

void ReleaseThumb(Slider* s) {
    if (s->thumbModel) {
        FrameRendererGet().modelRelease(s->thumbModel);
        // Cleared so that a second call does nothing and SetFraction falls back to asking for a
        // rebuild.
        s->thumbModel = nullptr;
    }
}

void BuildContent(Slider* s, const FrameUpdateContentParams& p) {
    const CtlSliderMetrics m = Metrics(*s);
    const float w = p.size.x, h = p.size.y;
    // Stored whichever layers are being built, since the mouse code needs both sizes.
    s->thumb = Coord2f{m.thumbWidth, m.thumbHeight};
    s->travel = Coord2f{w - m.thumbWidth, h - m.thumbHeight};
    const bool vertical = Vertical(*s);
    if (p.layerMask & THUMB_MASK) {
        // The pointer is about to be overwritten, so the old model has to be released first.
        ReleaseThumb(s);
        // Centred across the slider and placed at its start: a thumb 16 wide in a width of 20 runs
        // from 2 to 18. MoveThumb then shifts it along.
        const Rect2f r =
            vertical
                ? Rect2f{w / 2 - m.thumbWidth / 2, 0, w / 2 + m.thumbWidth / 2, m.thumbHeight}
                : Rect2f{0, h / 2 - m.thumbHeight / 2, m.thumbWidth, h / 2 + m.thumbHeight / 2};
        FrameBuildElement(s->frameId, CTL_SLIDER_ELEMENT_THUMB, 0, r, THUMB_LAYER, &s->thumbModel);
        if (s->thumbModel)
            MoveThumb(*s);
    }
    if (p.layerMask & TRACK_MASK) {
        const float t = m.trackThickness;
        const Rect2f r = vertical ? Rect2f{w / 2 - t / 2, 0, w / 2 + t / 2, h}
                                  : Rect2f{0, h / 2 - t / 2, w, h / 2 + t / 2};
        // The track does not move, so its model is not asked for.
        FrameBuildElement(s->frameId, CTL_SLIDER_ELEMENT_TRACK, 0, r, TRACK_LAYER, nullptr);
    }
}

void MouseDown(Slider* s, const FrameMsgMouse& m) {
    const uint32_t frameId = s->frameId;
    // Sent before anything else, so the parent knows of the press ahead of any change of value.
    FrameNotifyParent(frameId, CTL_SLIDER_NOTIFY_PRESSED, nullptr, nullptr);
    if (!FrameIsValid(frameId))
        return;
    const bool vertical = Vertical(*s);
    const float start = (vertical ? s->travel.y : s->travel.x) * s->fraction;
    const Rect2f hit = vertical ? Rect2f{0, start, s->thumb.x, start + s->thumb.y}
                                : Rect2f{start, 0, start + s->thumb.x, s->thumb.y};
    if (m.x >= hit.x0 && m.x < hit.x1 && m.y >= hit.y0 && m.y < hit.y1) {
        const float centre = start + (vertical ? s->thumb.y : s->thumb.x) / 2;
        // Keeps the thumb from jumping to the pointer. With the centre at 48 and a press at 52 the
        // grab is 4, and later points are lowered by 4 before they are mapped.
        s->grab = Along(*s, m) - centre;
        SetFraction(s, FractionOfPoint(*s, Along(*s, m) - s->grab), true);
        if (FrameIsValid(frameId))
            s->flags |= DRAGGING;
        return;
    }
    // Beside the thumb: one step at once, then a longer first wait before the timer goes on with
    // the walk.
    s->target = FractionOfPoint(*s, Along(*s, m));
    if (Walk(s) && FrameIsValid(frameId))
        FrameSetTimer(frameId, 0, FIRST_WALK_SECONDS);
}

void MouseUp(Slider* s, const FrameMsgMouse& m) {
    int32_t value;
    if (s->flags & DRAGGING) {
        // Rounds the final position and puts the fraction exactly on that value: 0.26 in 0 to 10
        // becomes 3 and then 0.3. No change is notified for this, but the release carries the
        // value.
        value = ValueOf(*s, FractionOfPoint(*s, Along(*s, m) - s->grab));
        SetFraction(s, FractionAt(*s, value), false);
        s->flags &= ~DRAGGING;
    } else {
        value = ValueOf(*s, s->fraction);
        // Ends a walk that may still be running.
        FrameKillTimer(s->frameId, 0);
    }
    FrameNotifyParent(s->frameId, CTL_SLIDER_NOTIFY_RELEASED,
                      reinterpret_cast<void*>(intptr_t(value)), nullptr);
}

int Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CREATE: {
        auto* s = new (MemAlloc(sizeof(Slider), MEM_FLAG_ZERO, MEM_HERE)) Slider{};
        s->frameId = hdr->frameId;
        // The range is optional and copied. Without one it stays 0 to 0, where the value is 0 at
        // any position.
        if (const auto* range = static_cast<const CtlSliderRange*>(*static_cast<void* const*>(p1)))
            s->range = *range;
        *hdr->param = reinterpret_cast<uintptr_t>(s);
        return 0;
    }
    default:
        break;
    }
    auto* s = CtlInstance<Slider>(hdr);
    if (!s)
        return FrameCallBaseProc(hdr, p1, p2);
    const uint32_t frameId = s->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // The model has to go while the block that points to it still exists.
        ReleaseThumb(s);
        s->~Slider();
        MemFree(s);
        *hdr->param = 0;
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& b = *static_cast<const FrameMsgBuildElement*>(p1);
        if (b.element != CTL_SLIDER_ELEMENT_TRACK && b.element != CTL_SLIDER_ELEMENT_THUMB)
            return 0;
        uint32_t color = 0xFFC8C8C8;
        // A disabled thumb keeps the track's color.
        if (b.element == CTL_SLIDER_ELEMENT_THUMB && FrameIsEnabled(frameId))
            color = 0xFF808080;
        CtlBuildSolidQuad(frameId, b.rect, b.layer, color, b.outModel);
        return 1;
    }
    case CTL_SLIDER_MSG_GET_METRICS:
        *static_cast<CtlSliderMetrics*>(p1) = DEFAULT_METRICS;
        return 1;
    case CTL_SLIDER_MSG_SET_RANGE:
        // The fraction is kept, so the value moves with the range: 0.5 is 5 in 0 to 10 and 50 in 0
        // to 100. The parent is not notified. The size is asked for again because the measured
        // length depends on the span.
        s->range = *static_cast<const CtlSliderRange*>(p1);
        FrameInvalidateContentLayers(frameId, THUMB_MASK);
        FrameUpdateSize(frameId);
        return 1;
    case CTL_SLIDER_MSG_SET_VALUE: {
        const int32_t value = int32_t(reinterpret_cast<intptr_t>(p1));
        // The value travels in the pointer itself. One outside the range fails the assertion
        // instead of being clamped.
        ASSERTMSG(value >= s->range.min, "value >= m_range.min");
        ASSERTMSG(value <= s->range.max, "value <= m_range.max");
        // Set without a notification, so a parent that sets the value does not hear its own
        // change.
        SetFraction(s, FractionAt(*s, value), false);
        return 1;
    }
    case CTL_SLIDER_MSG_GET_VALUE:
        ASSERTMSG(p1, "value");
        *static_cast<int32_t*>(p1) = ValueOf(*s, s->fraction);
        return 1;
    case FRAME_MSG_UPDATE_CONTENT:
        BuildContent(s, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    case FRAME_MSG_MEASURE: {
        auto* m = static_cast<FrameMsgMeasure*>(p1);
        const CtlSliderMetrics metrics = Metrics(*s);
        // The length grows by half the thickness per value: a span of 10 and a thickness of 16 ask
        // for 80.
        const float span = float(Span(*s));
        if (Vertical(*s)) {
            const float w = MathMax(metrics.thumbWidth, metrics.trackThickness);
            *m->result = Coord2f{w, span * w / 2};
        } else {
            const float h = MathMax(metrics.thumbHeight, metrics.trackThickness);
            *m->result = Coord2f{span * h / 2, h};
        }
        return 1;
    }
    case FRAME_MSG_MOUSE_DOWN:
        if (static_cast<const FrameMsgMouse*>(p1)->button == FRAME_MOUSE_BUTTON_LEFT) {
            MouseDown(s, *static_cast<const FrameMsgMouse*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        // A drag follows the pointer directly. With the button held but no drag, just the target
        // moves, and the timer's steps follow it.
        if (s->flags & DRAGGING)
            SetFraction(s, FractionOfPoint(*s, Along(*s, m) - s->grab), true);
        else if (m.buttonState & FRAME_MOUSE_LEFT)
            s->target = FractionOfPoint(*s, Along(*s, m));
        if (!FrameIsValid(frameId))
            return 0;
        break;
    }
    case FRAME_MSG_MOUSE_UP:
        if (static_cast<const FrameMsgMouse*>(p1)->button == FRAME_MOUSE_BUTTON_LEFT) {
            MouseUp(s, *static_cast<const FrameMsgMouse*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    case FRAME_MSG_TIMER:
        // Sets the timer again only after a step that moved the thumb. The wait is one second
        // divided by the span, 0.1 for a span of 10, so crossing the full range takes about a
        // second whatever its size.
        if (Walk(s) && FrameIsValid(frameId) && Span(*s) > 0)
            FrameSetTimer(frameId, 0, float(1.0 / double(Span(*s))));
        if (!FrameIsValid(frameId))
            return 0;
        break;
    case FRAME_MSG_KEY_DOWN: {
        const uint32_t key = static_cast<const FrameMsgKey*>(p1)->key;
        // One key press moves by one value, and SetFraction stops it at the ends. With an empty
        // range the step is 0 and nothing changes.
        const float step = Span(*s) > 0 ? float(1.0 / double(Span(*s))) : 0.0f;
        if (key == KEY_DOWN || key == KEY_RIGHT)
            SetFraction(s, s->fraction + step, true);
        else if (key == KEY_LEFT || key == KEY_UP)
            SetFraction(s, s->fraction - step, true);
        if (!FrameIsValid(frameId))
            return 0;
        break;
    }
    case FRAME_MSG_TEXT_STYLE:
        FrameUpdateSize(frameId);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace ctlslider
} // namespace

int CtlSliderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctlslider::Proc(hdr, p1, p2);
}

int32_t CtlSliderGetValue(uint32_t frameId) {
    // Stays 0 if the frame does not answer.
    int32_t value = 0;
    FrameSendMsg(frameId, CTL_SLIDER_MSG_GET_VALUE, &value, nullptr);
    return value;
}
void CtlSliderSetValue(uint32_t frameId, int32_t value) {
    FrameSendMsg(frameId, CTL_SLIDER_MSG_SET_VALUE, reinterpret_cast<void*>(intptr_t(value)),
                 nullptr);
}
void CtlSliderSetRange(uint32_t frameId, int32_t min, int32_t max) {
    // A local is enough here, since the handler copies the range.
    CtlSliderRange range{min, max};
    FrameSendMsg(frameId, CTL_SLIDER_MSG_SET_RANGE, &range, nullptr);
}
