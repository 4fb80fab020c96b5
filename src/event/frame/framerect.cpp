// Frame rectangles: the UI scale and screen size, positions and their anchors, the layout
// queue and pass, measuring, hit testing, point conversions and the margins calls.
#include "event/frame/frame_local.h"

#include <cmath>

namespace {

// State shared by the whole module: the current scale and screen size in UI units, the pixel size
// last broadcast, and the queue of frames awaiting layout. Each frame is threaded onto the queue
// through its own m_queueLink, so no separate node is allocated.
struct FrameRectState {
    float m_scale = 1.0f;
    Coord2f m_screen{1024.0f, 768.0f};
    Coord2u m_lastPixels{0, 0};
    CList<Frame> m_queue{LINK_OFFSET(Frame, rect.m_queueLink)};
    uint32_t m_epoch = 0; // counts changes of any frame's client or clip rect, scale or screen
};
FrameRectState s_rect;

// Tolerance in UI units for float comparisons of rects, so rounding noise does not trigger
// messages and further layout. An edge that moves from 10.0 to 10.05 counts as unmoved.
constexpr float RECT_EPSILON = 0.1f;

Rect2f ScreenRect() {
    return Rect2f{0, 0, s_rect.m_screen.x, s_rect.m_screen.y};
}

Coord2f Dims(const Rect2f& r) {
    return Coord2f{r.x1 - r.x0, r.y1 - r.y0};
}

bool SizeEqual(Coord2f a, Coord2f b) {
    return std::fabs(a.x - b.x) <= RECT_EPSILON && std::fabs(a.y - b.y) <= RECT_EPSILON;
}

// Collapses an inverted axis onto its upper coordinate instead of swapping the ends: x0 = 10, x1 =
// 4 becomes 4..4. An impossible rect therefore ends up with zero extent, which the layout code
// reads as a size still to be found.
void Normalize(Rect2f* r) {
    r->x0 = MathMin(r->x0, r->x1);
    r->y0 = MathMin(r->y0, r->y1);
}

float RoundUnit(float v) {
    return std::nearbyint(v);
}

// Asks the frame for its border widths by message and leaves zeros when nothing is written. The
// handler can destroy the frame, so callers that go on using the pointer save the id first and
// check it afterwards.
FrameInsets GetInsets(Frame* frame) {
    FrameInsets insets{0, 0, 0, 0};
    IFrameSend(frame, FRAME_MSG_GET_INSETS, nullptr, &insets);
    return insets;
}

// Queues direct children only. Deeper levels follow when each child is laid out and its own client
// or clip rect turns out to have changed.
void QueueChildren(Frame* frame) {
    CList<FrameRelation>& children = frame->relation.m_childList;
    for (FrameRelation* child = children.Head(); child; child = children.Next(child)) {
        if (child->m_frame)
            FrameQueueLayout(child->m_frame, false);
    }
}

bool SamePosition(const FramePosition& a, const FramePosition& b) {
    return a.anchorFlags == b.anchorFlags && a.left == b.left && a.bottom == b.bottom &&
           a.right == b.right && a.top == b.top;
}

// Common end of the position setters. An identical position, compared exactly and without the rect
// tolerance, queues nothing; otherwise the change takes effect in the next FrameLayoutRun, so the
// computed rects stay old until then.
void StorePosition(Frame* frame, const FramePosition& position) {
    if (SamePosition(frame->rect.m_position, position))
        return;
    frame->rect.m_position = position;
    FrameQueueLayout(frame, false);
}

// One axis of FrameSetSize: near/far are left/right or bottom/top.
void ResizeAxis(uint32_t anchors, uint32_t nearBit, uint32_t farBit, float size, float* nearValue,
                float* farValue) {
    // Zero passes through unchanged, because a zero extent asks the layout to size that axis from
    // the form or by measuring. Only negative sizes are replaced by 1.
    if (size < 0)
        size = 1;
    // An axis anchored at both ends takes its extent from the parent, so a requested size has
    // nothing to change and the values are left alone.
    const bool hasNear = anchors & nearBit, hasFar = anchors & farBit;
    if (hasNear && hasFar)
        return;
    if (hasNear) {
        *farValue = *nearValue + size;
    } else if (hasFar) {
        *nearValue = *farValue + size;
    } else {
        // With neither anchor the values are distances from the parent's middle, so the extent is
        // near + far and half their difference is how far the frame sits off centre. Keeping that
        // offset resizes about the frame's own centre: near 40, far 60, size 200 gives offset 10,
        // then 90 and 110.
        const float offset = (*farValue - *nearValue) / 2;
        *nearValue = size / 2 - offset;
        *farValue = size / 2 + offset;
    }
}

// Declared early because IFrameRectCompute needs it. Measuring sends messages that can destroy the
// frame; *alive comes back false in that case and the returned size is zero.
Coord2f IFrameMeasure(Frame* frame, Coord2f available, bool* alive);

} // namespace

bool FrameRectEqual(const Rect2f& a, const Rect2f& b) {
    return std::fabs(a.x0 - b.x0) <= RECT_EPSILON && std::fabs(a.y0 - b.y0) <= RECT_EPSILON &&
           std::fabs(a.x1 - b.x1) <= RECT_EPSILON && std::fabs(a.y1 - b.y1) <= RECT_EPSILON;
}

// ---------------------------------------------------------------------------------------
// Scale and screen size.

void FrameSetScreenSize(uint32_t pixelWidth, uint32_t pixelHeight) {
    // The virtual screen is at least 792 by 536 before the font scale is applied. A smaller window
    // is enlarged by one factor for both axes, keeping its shape: 396x268 gives k = 0.5 and so
    // 792x536.
    float f = FrameSeamsGet().fontScale();
    float w = float(pixelWidth), h = float(pixelHeight);
    if (pixelWidth < 792 || pixelHeight < 536) {
        const float k = MathMin(h / 536.0f, w / 792.0f);
        // A zero width or height gives k = 0, and dividing by it would spread infinities or NaN
        // through every rect derived from the screen size.
        if (k > 0) {
            w /= k;
            h /= k;
        }
    } else if (uint64_t(pixelWidth) * pixelWidth + uint64_t(pixelHeight) * pixelHeight < 1638400u) {
        f *= 0.9f;
    }
    // The scale is UI units per scaled pixel, the inverse of the font factor. At 800x600 with a
    // font scale of 1 the squared diagonal is 1000000, below the limit, so f = 0.9 and the screen
    // becomes about 889x667 units.
    s_rect.m_scale = 1.0f / f;
    s_rect.m_screen = Coord2f{w * s_rect.m_scale, h * s_rect.m_scale};
    // Counted even when the pixel size is unchanged, since the font scale may have moved and
    // altered the unit size of the screen.
    ++s_rect.m_epoch;
    // The broadcast goes out on a real change of pixel size, after the new scale and screen are
    // stored, so handlers that query them read the new values.
    if (pixelWidth != s_rect.m_lastPixels.x || pixelHeight != s_rect.m_lastPixels.y) {
        s_rect.m_lastPixels = Coord2u{pixelWidth, pixelHeight};
        IFrameBroadcast(FRAME_MSG_SCREEN_SIZE, nullptr, nullptr);
    }
}

uint32_t IFrameRectEpoch() {
    return s_rect.m_epoch;
}

Coord2f FrameGetScreenSize() {
    return s_rect.m_screen;
}

float FrameGetScale() {
    return s_rect.m_scale;
}

Coord2f FrameSnapPoint(Coord2f point) {
    const float scale = s_rect.m_scale;
    return Coord2f{std::nearbyint(point.x / scale) * scale,
                   std::nearbyint(point.y / scale) * scale};
}

// Rounds up to the pixel grid but forgives a hundredth of a pixel, so a value that is on the grid
// apart from float error does not jump a whole pixel. With scale 0.5, 1.502 is pixel 3.004 and
// stays at 1.5, while 1.51 is 3.02 and goes to 2.0.
float FrameRoundUpToPixel(float v) {
    const float scale = s_rect.m_scale;
    return std::ceil(v / scale - 0.01f) * scale;
}

// All four edges round in the same direction, so two rects that share an edge still share it after
// snapping.
Rect2f FrameSnapRect(const Rect2f& rect) {
    return Rect2f{FrameRoundUpToPixel(rect.x0), FrameRoundUpToPixel(rect.y0),
                  FrameRoundUpToPixel(rect.x1), FrameRoundUpToPixel(rect.y1)};
}

// Low edges go down and high edges go up, so the result covers the input to within the
// hundredth-of-a-pixel tolerance. Without that tolerance, an edge already on the grid could grow
// by a pixel through float error.
Rect2f FrameSnapRectOutward(const Rect2f& rect) {
    const float scale = s_rect.m_scale;
    return Rect2f{
        std::floor(rect.x0 / scale + 0.01f) * scale, std::floor(rect.y0 / scale + 0.01f) * scale,
        std::ceil(rect.x1 / scale - 0.01f) * scale, std::ceil(rect.y1 / scale - 0.01f) * scale};
}

// ---------------------------------------------------------------------------------------
// Positions.

Rect2f FrameRectFromPosition(const FramePosition& p, Coord2f parentSize) {
    const float W = parentSize.x, H = parentSize.y;
    const uint32_t a = p.anchorFlags;
    // The meaning of the stored values depends on the anchors. For a parent 800 wide: both anchors
    // with 10 and 20 give 10..780; left alone with 10 and 110 gives 10..110; right alone with 110
    // and 10 gives 690..790; neither with 50 and 50 gives 350..450. The vertical axis follows the
    // same scheme with y growing upward.
    Rect2f r;
    if ((a & FRAME_ANCHOR_LEFT) && (a & FRAME_ANCHOR_RIGHT)) {
        r.x0 = p.left;
        // When the parent is too narrow for both distances the far edge stops at the near one,
        // leaving zero width instead of an inverted rect.
        r.x1 = MathMax(p.left, W - p.right);
    } else if (a & FRAME_ANCHOR_LEFT) {
        r.x0 = p.left;
        r.x1 = p.right;
    } else if (a & FRAME_ANCHOR_RIGHT) {
        r.x0 = W - p.left;
        r.x1 = W - p.right;
    } else {
        r.x0 = W / 2 - p.left;
        r.x1 = p.right + W / 2;
    }
    if ((a & FRAME_ANCHOR_BOTTOM) && (a & FRAME_ANCHOR_TOP)) {
        r.y0 = p.bottom;
        r.y1 = MathMax(p.bottom, H - p.top);
    } else if (a & FRAME_ANCHOR_BOTTOM) {
        r.y0 = p.bottom;
        r.y1 = p.top;
    } else if (a & FRAME_ANCHOR_TOP) {
        r.y0 = H - p.bottom;
        r.y1 = H - p.top;
    } else {
        r.y0 = H / 2 - p.bottom;
        r.y1 = p.top + H / 2;
    }
    Normalize(&r);
    return r;
}

FramePosition FramePositionFromRect(const Rect2f& r, Coord2f parentSize, uint32_t anchorFlags) {
    const float W = parentSize.x, H = parentSize.y;
    const uint32_t a = anchorFlags;
    // Inverse of FrameRectFromPosition for the same parent size and anchors, so each branch here
    // must stay matched with its counterpart there. With a right anchor alone, 690..790 in a
    // parent 800 wide is stored as left 110 and right 10.
    FramePosition p{anchorFlags, 0, 0, 0, 0};
    if ((a & FRAME_ANCHOR_LEFT) && (a & FRAME_ANCHOR_RIGHT)) {
        p.left = r.x0;
        p.right = W - r.x1;
    } else if (a & FRAME_ANCHOR_LEFT) {
        p.left = r.x0;
        p.right = r.x1;
    } else if (a & FRAME_ANCHOR_RIGHT) {
        p.left = W - r.x0;
        p.right = W - r.x1;
    } else {
        p.left = W / 2 - r.x0;
        p.right = r.x1 - W / 2;
    }
    if ((a & FRAME_ANCHOR_BOTTOM) && (a & FRAME_ANCHOR_TOP)) {
        p.bottom = r.y0;
        p.top = H - r.y1;
    } else if (a & FRAME_ANCHOR_BOTTOM) {
        p.bottom = r.y0;
        p.top = r.y1;
    } else if (a & FRAME_ANCHOR_TOP) {
        p.bottom = H - r.y0;
        p.top = H - r.y1;
    } else {
        p.bottom = H / 2 - r.y0;
        p.top = r.y1 - H / 2;
    }
    return p;
}

// Size that positions are resolved against. A frame without a parent uses the screen; the others
// use the parent's last computed client rect, which is still zero before the parent's first
// layout.
Coord2f IFrameParentClientSize(const Frame* frame) {
    const Frame* parent = IFrameParent(frame);
    return parent ? Dims(parent->rect.m_client) : s_rect.m_screen;
}

// Takes a lower-left corner and size in parent client units and converts them with the parent's
// present size. The anchors then decide how the frame follows later changes of that size.
void FrameSetRectAnchored(uint32_t frameId, Coord2f pos, Coord2f size, uint32_t anchorFlags) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    const Rect2f rect{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    StorePosition(frame, FramePositionFromRect(rect, IFrameParentClientSize(frame), anchorFlags));
}

void FrameSetRect(uint32_t frameId, Coord2f pos, Coord2f size) {
    FrameSetRectAnchored(frameId, pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Keeps the size that the present position resolves to, but replaces the anchors with left and
// bottom. A frame stretched between two edges therefore stops following its parent. A zero,
// self-sizing axis stays zero.
void FrameSetPos(uint32_t frameId, Coord2f pos) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    const Coord2f size =
        Dims(FrameRectFromPosition(frame->rect.m_position, IFrameParentClientSize(frame)));
    FrameSetRectAnchored(frameId, pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Here pos.y is the distance down from the parent's top edge. With a top anchor both vertical
// values are measured from the top, so the lower edge stores the larger one: y 20 and height 30
// give bottom 50 and top 20, or 550..580 in a parent 600 high.
void FrameSetPosLeftTop(Frame* frame, Coord2f pos) {
    const Coord2f size =
        Dims(FrameRectFromPosition(frame->rect.m_position, IFrameParentClientSize(frame)));
    StorePosition(frame, FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, pos.x, pos.y + size.y,
                                       pos.x + size.x, pos.y});
}

// Reads the rects of the last layout, not the stored position, so a position set since then is not
// reflected until the queue has run.
Coord2f FrameGetPosLeftTop(Frame* frame) {
    const Frame* parent = IFrameParent(frame);
    if (!parent)
        return Coord2f{0, 0};
    return Coord2f{frame->rect.m_outer.x0 - parent->rect.m_client.x0,
                   parent->rect.m_client.y1 - frame->rect.m_outer.y1};
}

void FrameSetSize(uint32_t frameId, Coord2f size) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    FramePosition p = frame->rect.m_position;
    ResizeAxis(p.anchorFlags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, size.x, &p.left, &p.right);
    ResizeAxis(p.anchorFlags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, size.y, &p.bottom, &p.top);
    StorePosition(frame, p);
}

void FrameSetWidth(uint32_t frameId, float w) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    FramePosition p = frame->rect.m_position;
    ResizeAxis(p.anchorFlags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, w, &p.left, &p.right);
    StorePosition(frame, p);
}

void FrameSetHeight(uint32_t frameId, float h) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    FramePosition p = frame->rect.m_position;
    ResizeAxis(p.anchorFlags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, h, &p.bottom, &p.top);
    StorePosition(frame, p);
}

void FrameSetPosition(uint32_t frameId, const FramePosition* position) {
    ASSERTMSG(position, "position");
    StorePosition(IFrameFromNonZeroId(frameId), *position);
}

void FrameGetPosition(uint32_t frameId, FramePosition* position) {
    ASSERTMSG(position, "position");
    *position = IFrameFromNonZeroId(frameId)->rect.m_position;
}

void FrameSetMinSize(uint32_t frameId, Coord2u size) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    // Sizes are kept as the low 16 bits and widened as unsigned when read, so 40000 survives the
    // signed field while 65536 wraps to 0. For a minimum size, 0 on an axis means unset.
    const int16_t w = int16_t(uint16_t(size.x)), h = int16_t(uint16_t(size.y));
    if (frame->rect.m_minSize[0] == w && frame->rect.m_minSize[1] == h)
        return;
    frame->rect.m_minSize[0] = w;
    frame->rect.m_minSize[1] = h;
    FrameQueueLayout(frame, false);
}

void FrameSetMaxSize(uint32_t frameId, Coord2u size) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    const int16_t w = int16_t(uint16_t(size.x)), h = int16_t(uint16_t(size.y));
    if (frame->rect.m_maxSize[0] == w && frame->rect.m_maxSize[1] == h)
        return;
    frame->rect.m_maxSize[0] = w;
    frame->rect.m_maxSize[1] = h;
    FrameQueueLayout(frame, false);
}

// Fills each axis left at zero from the form's minimum, independently of the other. An explicit
// width of 50 with no height keeps the 50 and takes the height from the form; if the form has none
// either, the axis stays 0 and imposes no minimum.
static Coord2u MinSizeOrDef(Frame* frame) {
    Coord2u size{uint16_t(frame->rect.m_minSize[0]), uint16_t(frame->rect.m_minSize[1])};
    if (size.x && size.y)
        return size;
    Coord2u form{0, 0};
    if (!FrameSeamsGet().formMinSize(frame, &form))
        form = Coord2u{0, 0};
    if (!size.x)
        size.x = form.x;
    if (!size.y)
        size.y = form.y;
    return size;
}

Coord2u FrameGetMinSizeOrDef(uint32_t frameId) {
    return MinSizeOrDef(IFrameFromNonZeroId(frameId));
}

Coord2u FrameGetMaxSize(uint32_t frameId) {
    const Frame* frame = IFrameFromNonZeroId(frameId);
    return Coord2u{uint16_t(frame->rect.m_maxSize[0]), uint16_t(frame->rect.m_maxSize[1])};
}

void FrameSetScrollOffset(uint32_t frameId, Coord2f offset) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    const int16_t x = int16_t(std::lrint(offset.x)), y = int16_t(std::lrint(offset.y));
    const bool scrolled = frame->TestState(FRAME_STATE_SCROLLED);
    // The first call goes on even for offset 0, 0, because turning the scrolled state on is itself
    // a change.
    if (scrolled && frame->rect.m_scroll[0] == x && frame->rect.m_scroll[1] == y)
        return;
    frame->rect.m_scroll[0] = x;
    frame->rect.m_scroll[1] = y;
    // A scrolled frame clips its children to its own client rect, so entering the state needs a
    // layout of the frame to recompute m_clip. It is queued before the children so that they see
    // the new clip.
    if (!scrolled) {
        FrameStateChange(frame, FRAME_STATE_SCROLLED, 0, 0);
        FrameQueueLayout(frame, false);
    }
    // The offset is added to the children's origins in IFrameRectCompute, so they must be laid out
    // again even when this frame's own rects stay the same.
    QueueChildren(frame);
}

// Each output pointer may be null. Position and size come from the last layout, with the position
// relative to the parent's client corner, while the anchor flags come from the stored position.
void FrameGetRect(uint32_t frameId, Coord2f* outPos, Coord2f* outSize, Coord2f* outParentSize,
                  uint32_t* outAnchorFlags) {
    Frame* frame = IFrameFromIdOrRoot(frameId);
    const Frame* parent = IFrameParent(frame);
    const Rect2f& outer = frame->rect.m_outer;
    if (outPos)
        *outPos = parent ? Coord2f{outer.x0 - parent->rect.m_client.x0,
                                   outer.y0 - parent->rect.m_client.y0}
                         : Coord2f{0, 0};
    if (outSize)
        *outSize = Dims(outer);
    if (outParentSize)
        *outParentSize = IFrameParentClientSize(frame);
    if (outAnchorFlags)
        *outAnchorFlags = frame->rect.m_position.anchorFlags;
}

FrameInsets FrameGetClientInsets(uint32_t frameId) {
    return GetInsets(IFrameFromNonZeroId(frameId));
}

Rect2f FrameGetClipRect(uint32_t frameId) {
    return IFrameFromIdOrRoot(frameId)->rect.m_clip;
}

Rect2f FrameGetClientRect(uint32_t frameId) {
    return IFrameFromIdOrRoot(frameId)->rect.m_client;
}

Rect2f FrameGetOuterRect(uint32_t frameId) {
    return IFrameFromIdOrRoot(frameId)->rect.m_outer;
}

// The area in which the frame itself may show, as opposed to its m_clip, which it passes on to its
// children. Top-level styles escape the parent's clip and are limited by the screen instead.
Rect2f FrameGetOwnClipRect(const Frame* frame) {
    const Frame* parent = IFrameParent(frame);
    if (!parent || (frame->styles & FRAME_STYLE_TOP_LEVEL_MASK))
        return ScreenRect();
    return parent->rect.m_clip;
}

// ---------------------------------------------------------------------------------------
// The layout queue.

void IFrameRectInit(Frame* frame) {
    // A new frame has no computed rects yet, so it enters the queue at once and gets them in the
    // next pass.
    s_rect.m_queue.LinkTail(frame);
    ++s_rect.m_epoch; // an id may come back with another frame's rects
}

void IFrameRectTeardown(Frame* frame) {
    // The queue holds raw links into frames, so a frame must leave it before it is freed or
    // FrameLayoutRun would reach a dead one.
    frame->rect.m_queueLink.Unlink();
    ++s_rect.m_epoch;
}

void IFrameRectReset() {
    s_rect.m_queue.UnlinkAll();
    // Forgetting the pixel size makes the next FrameSetScreenSize with a non-zero size broadcast
    // again, even for the same resolution as before.
    s_rect.m_lastPixels = Coord2u{0, 0};
}

// Queueing alone recomputes the rects, and messages then follow only from actual changes. With
// dirty set, the next layout also sends FRAME_MSG_RECT_CHANGED when the client size is unchanged,
// for frames that must rearrange their content. The mark persists until IFrameLayoutApply clears
// it.
void FrameQueueLayout(Frame* frame, bool dirty) {
    s_rect.m_queue.LinkTail(frame);
    if (dirty && !frame->TestState(FRAME_STATE_RECT_DIRTY))
        FrameStateChange(frame, FRAME_STATE_RECT_DIRTY, 0, 0);
}

void FrameInvalidateLayout(uint32_t frameId) {
    FrameQueueLayout(IFrameFromNonZeroId(frameId), true);
}

static void IFrameUpdateSize(Frame* frame) {
    // The id is saved because the notifications below can destroy the frame; after each one the
    // pointer may be used only if the id is still valid.
    const uint32_t id = frame->msg.m_id;
    if (IFrameParent(frame)) {
        if (frame->styles & FRAME_STYLE_SIZE_PARENT) {
            // The size change climbs to the ancestors before this frame is notified, and continues
            // upward as long as each frame on the way has the size-parent style. The parent is
            // fetched again below since these notifications may have changed it.
            IFrameUpdateSize(IFrameParent(frame));
            if (!FrameIdValid(id))
                return;
        }
        if (frame->styles & FRAME_STYLE_LAYOUT_PARENT) {
            if (Frame* parent = IFrameParent(frame))
                FrameQueueLayout(parent, true);
        }
    }
    IFrameNotify(frame, FRAME_NOTIFY_SIZE, nullptr, nullptr);
    if (!FrameIdValid(id))
        return;
    const Rect2f r = FrameRectFromPosition(frame->rect.m_position, IFrameParentClientSize(frame));
    Coord2f form{0, 0};
    if (!FrameSeamsGet().formSize(frame, Coord2f{0, 0}, &form))
        form = Coord2f{0, 0};
    // Content affects the rect only on an axis that neither the position nor the form fixes. A
    // frame with both extents given is therefore not queued, as its layout would come out the
    // same.
    if ((r.x1 - r.x0 == 0 && form.x == 0) || (r.y1 - r.y0 == 0 && form.y == 0))
        FrameQueueLayout(frame, false);
}

void FrameUpdateSize(uint32_t frameId) {
    IFrameUpdateSize(IFrameFromNonZeroId(frameId));
}

// The parent's reaction to a child that arrives or leaves.
void IFrameParentReact(Frame* frame, Frame* parent) {
    // Resizing the parent can run handlers that destroy it, so its id is saved to check before it
    // is queued.
    const uint32_t parentId = parent->msg.m_id;
    if (frame->styles & FRAME_STYLE_SIZE_PARENT) {
        IFrameUpdateSize(parent);
        if (!FrameIdValid(parentId))
            return;
    }
    if (frame->styles & FRAME_STYLE_LAYOUT_PARENT)
        FrameQueueLayout(parent, true);
}

// ---------------------------------------------------------------------------------------
// Computing and applying rects.

static Rect2f IFrameRectCompute(Frame* frame, bool* alive) {
    *alive = true;
    Frame* parent = IFrameParent(frame);
    if (!parent)
        return ScreenRect();
    if (frame->styles & FRAME_STYLE_FILL_PARENT)
        return parent->rect.m_client;
    FrameSeams& seams = FrameSeamsGet();
    const Coord2f parentSize = Dims(parent->rect.m_client);
    const FramePosition& position = frame->rect.m_position;
    const Rect2f r = FrameRectFromPosition(position, parentSize);
    float w = r.x1 - r.x0, h = r.y1 - r.y0;
    // An extent of zero means automatic. The sources are tried in order, the position, then the
    // form, then measuring, and each fills only the axis still at zero, so a fixed width of 200 is
    // kept while the height is found from content.
    if (w == 0 || h == 0) {
        Coord2f form{0, 0};
        if (seams.formSize(frame, Coord2f{RoundUnit(parentSize.x), RoundUnit(parentSize.y)},
                           &form)) {
            if (w == 0)
                w = form.x;
            if (h == 0)
                h = form.y;
        }
    }
    if (w == 0 || h == 0) {
        // The known extent is passed as the available space, so content can find the height that
        // belongs to a given width. An unknown axis is offered the whole screen instead.
        const Coord2f measured = IFrameMeasure(
            frame, Coord2f{w != 0 ? w : s_rect.m_screen.x, h != 0 ? h : s_rect.m_screen.y}, alive);
        if (!*alive)
            return Rect2f{0, 0, 0, 0};
        if (w == 0)
            w = measured.x;
        if (h == 0)
            h = measured.y;
        // Handlers run during measuring may have moved the frame to another parent, so the pointer
        // is fetched again before the parent's client rect is used.
        parent = IFrameParent(frame);
    }
    const Coord2u minSize = MinSizeOrDef(frame);
    w = MathMax(w, float(minSize.x));
    h = MathMax(h, float(minSize.y));

    const Rect2f& pc = parent->rect.m_client;
    float dx = 0, dy = 0;
    if (!(position.anchorFlags & FRAME_ANCHOR_FORM)) {
        dx = r.x0;
        dy = r.y0;
        // With no height in the position, y0 is the top edge and the measured height must extend
        // below it. In a parent 600 high with bottom and top both 20, y0 is 580; a height of 30
        // gives dy 550, so the frame covers 550..580.
        if ((position.anchorFlags & FRAME_ANCHOR_TOP) && r.y1 - r.y0 == 0)
            dy = r.y0 - h; // hangs down from its top edge
    } else {
        // Forms measure y downward from the top.
        Coord2f placed{0, 0};
        const Coord2f topLeft{RoundUnit(pc.x0), RoundUnit(s_rect.m_screen.y - pc.y1)};
        const Coord2f parentUnits{RoundUnit(parentSize.x), RoundUnit(parentSize.y)};
        if (seams.formPlace(frame, topLeft, parentUnits, Coord2f{RoundUnit(w), RoundUnit(h)},
                            &placed)) {
            dx = placed.x;
            // Flips the form's downward y to the upward y used here and moves from the top edge to
            // the bottom one: parent height 600, placed y 40 and height 30 give dy 530, with the
            // top edge at 560.
            dy = parentSize.y - placed.y - h;
        }
    }
    Rect2f out;
    // Both bits are required. A modal popup is centred on the screen, ignoring its anchors and the
    // parent's scroll offset.
    if ((frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_MODAL)) ==
        (FRAME_STYLE_POPUP | FRAME_STYLE_MODAL)) {
        out.x0 = (s_rect.m_screen.x - w) / 2;
        out.y0 = (s_rect.m_screen.y - h) / 2;
    } else {
        out.x0 = pc.x0 + parent->rect.m_scroll[0] + dx;
        out.y0 = pc.y0 + parent->rect.m_scroll[1] + dy;
    }
    out.x1 = out.x0 + w;
    out.y1 = out.y0 + h;
    Normalize(&out);
    return out;
}

// Computing can send messages, so the frame may be gone on return. The result is then a zero rect,
// and callers that need to tell must check the id.
Rect2f FrameRectCompute(Frame* frame) {
    bool alive;
    return IFrameRectCompute(frame, &alive);
}

// Applies a new outer rect; false when a message destroyed the frame.
static bool IFrameLayoutApply(Frame* frame, Rect2f rect) {
    ASSERTMSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
    const uint32_t id = frame->msg.m_id;
    FrameRectPart& part = frame->rect;
    if (frame->styles & FRAME_STYLE_POPUP) {
        const float W = s_rect.m_screen.x, H = s_rect.m_screen.y;
        // Shifts a popup back on screen before trimming it, so its size is kept where it fits. On
        // an 800 wide screen, -20..180 moves to 0..200, while 0..1000 moves to -200..800 and is
        // then cut to 0..800.
        const float dx = rect.x0 < 0 ? -rect.x0 : rect.x1 > W ? W - rect.x1 : 0;
        const float dy = rect.y0 < 0 ? -rect.y0 : rect.y1 > H ? H - rect.y1 : 0;
        rect.x0 = MathMax(rect.x0 + dx, 0);
        rect.x1 = MathMin(rect.x1 + dx, W);
        rect.y0 = MathMax(rect.y0 + dy, 0);
        rect.y1 = MathMin(rect.y1 + dy, H);
    }
    // Differences are taken against the stored rect, and a change within tolerance leaves the
    // stored rect in place. Small steps thus add up until they pass the tolerance instead of
    // drifting by unnoticed. Everything below works from the stored rect.
    const bool outerChanged = !FrameRectEqual(rect, part.m_outer);
    const bool outerSizeChanged = !SizeEqual(Dims(rect), Dims(part.m_outer));
    if (outerChanged)
        part.m_outer = rect;

    Rect2f overlap;
    MathRectIntersect(&overlap, part.m_outer, FrameGetOwnClipRect(frame));
    const bool clipped = MathRectIsEmpty(overlap);
    if (clipped != frame->TestState(FRAME_STATE_CLIPPED))
        FrameStateChange(frame, clipped ? uint32_t(FRAME_STATE_CLIPPED) : 0u,
                         clipped ? 0u : uint32_t(FRAME_STATE_CLIPPED), 0);

    const FrameInsets insets = GetInsets(frame);
    if (!FrameIdValid(id))
        return false;
    // The y axis points up, so the bottom inset raises y0 and the top inset lowers y1. Insets
    // larger than the frame would invert the rect; Normalize collapses it to zero extent.
    Rect2f client{part.m_outer.x0 + insets.left, part.m_outer.y0 + insets.bottom,
                  part.m_outer.x1 - insets.right, part.m_outer.y1 - insets.top};
    Normalize(&client);
    const bool clientChanged = !FrameRectEqual(client, part.m_client);
    const bool clientSizeChanged = !SizeEqual(Dims(client), Dims(part.m_client));
    if (clientChanged) {
        part.m_client = client;
        ++s_rect.m_epoch;
    }

    Rect2f clip;
    const Frame* parent = IFrameParent(frame);
    if (parent) {
        // Scrolling forces clipping to the client rect, since children may be shifted outside it.
        // This test comes before the top-level one, so a top-level frame that clips its children
        // is still bounded by its parent's clip.
        if ((frame->styles & FRAME_STYLE_CLIP_CHILDREN) || frame->TestState(FRAME_STATE_SCROLLED))
            MathRectIntersect(&clip, part.m_client, parent->rect.m_clip);
        else if (frame->styles & FRAME_STYLE_TOP_LEVEL_MASK)
            clip = ScreenRect();
        else
            clip = parent->rect.m_clip;
    } else {
        clip = ScreenRect();
    }
    Normalize(&clip);
    const bool clipChanged = !FrameRectEqual(clip, part.m_clip);
    if (clipChanged) {
        part.m_clip = clip;
        ++s_rect.m_epoch;
    }

    FrameSeams& seams = FrameSeamsGet();
    // This call is made on every layout, with 2 or 3 telling whether the outer size changed. The
    // following one goes out only for client or clip changes: 0 for a new client size, 1 for a
    // move or clip change alone.
    seams.contentOnLayout(frame, outerSizeChanged ? 2 : 3);
    if (clientSizeChanged)
        seams.contentOnLayout(frame, 0);
    else if (clientChanged || clipChanged)
        seams.contentOnLayout(frame, 1);

    // Children are placed in the client rect and inherit the clip, so a change in either passes
    // down the tree through the queue, one level at a time.
    if (clientChanged || clipChanged)
        QueueChildren(frame);

    if (clientSizeChanged || frame->TestState(FRAME_STATE_RECT_DIRTY)) {
        // Cleared before the message is sent, so a handler that invalidates the layout again sets
        // the mark anew and is served by a later pass.
        FrameStateChange(frame, 0, FRAME_STATE_RECT_DIRTY, 0);
        const Rect2f& c = part.m_client;
        // The outer rect is given relative to the client corner, so its low edges are zero or
        // negative: a left inset of 4 gives x0 = -4.
        FrameMsgRectChanged changed{Dims(c),
                                    Rect2f{part.m_outer.x0 - c.x0, part.m_outer.y0 - c.y0,
                                           part.m_outer.x1 - c.x0, part.m_outer.y1 - c.y0}};
        IFrameSend(frame, FRAME_MSG_RECT_CHANGED, &changed, nullptr);
        if (!FrameIdValid(id))
            return false;
    }
    // The moved message is sent when the outer rect changes, and also on the first layout, when a
    // frame might happen to match its initial rect and would otherwise hear nothing.
    if (!outerChanged && frame->TestState(FRAME_STATE_LAID_OUT))
        return true;
    if ((parent = IFrameParent(frame)) != nullptr) {
        const Rect2f& pc = parent->rect.m_client;
        FrameMsgMoved moved{Coord2f{part.m_outer.x0 - pc.x0, part.m_outer.y0 - pc.y0},
                            Dims(part.m_outer), Dims(pc)};
        IFrameSend(frame, FRAME_MSG_MOVED, &moved, nullptr);
        if (!FrameIdValid(id))
            return false;
    }
    return true;
}

void IFrameLayout(Frame* frame, const Rect2f& rect) {
    IFrameLayoutApply(frame, rect);
}

void FrameLayoutRun() {
    // Takes frames from the head until the queue is empty, including those that handlers and
    // QueueChildren append meanwhile. Handlers that keep queueing frames on every pass would keep
    // the loop running.
    while (Frame* frame = s_rect.m_queue.Head()) {
        // Unlinked before any work, so that a request made for this frame during its own layout is
        // kept as a new entry and not removed with the old one.
        s_rect.m_queue.Unlink(frame);
        const Frame* parent = IFrameParent(frame);
        if (parent && !parent->TestState(FRAME_STATE_LAID_OUT))
            continue; // queued again when the parent's client rect changes
        // Each stage below can run handlers that destroy the frame, so the id is checked before
        // the pointer is used again.
        const uint32_t id = frame->msg.m_id;
        bool alive;
        const Rect2f rect = IFrameRectCompute(frame, &alive);
        if (!alive || !FrameIdValid(id))
            continue;
        if (!IFrameLayoutApply(frame, rect))
            continue;
        FrameSeamsGet().layoutAnchoredChildren(frame, Dims(frame->rect.m_client));
        if (!FrameIdValid(id))
            continue;
        // Set after the frame's rects are in place. Children wait for this state, and the ones
        // queued during the apply step come up in later turns of the loop, when it is already set.
        if (!frame->TestState(FRAME_STATE_LAID_OUT))
            FrameStateChange(frame, FRAME_STATE_LAID_OUT, 0, 0);
    }
}

static void RelayoutTree(Frame* frame) {
    if (frame->TestState(FRAME_STATE_LAID_OUT))
        FrameStateChange(frame, 0, FRAME_STATE_LAID_OUT, 0);
    // Zeroed rects make the next layout see a difference for any frame of real size, so the
    // messages go out and children get queued again. Clearing the laid-out state also makes
    // descendants wait for their parents.
    frame->rect.m_client = frame->rect.m_clip = frame->rect.m_outer = Rect2f{0, 0, 0, 0};
    ++s_rect.m_epoch;
    // Parents are queued ahead of their children, so each level has fresh rects before the next is
    // computed.
    FrameQueueLayout(frame, false);
    CList<FrameRelation>& children = frame->relation.m_childList;
    for (FrameRelation* child = children.Head(); child; child = children.Next(child)) {
        if (child->m_frame)
            RelayoutTree(child->m_frame);
    }
}

void FrameRelayoutAll() {
    if (Frame* root = IFrameRoot())
        RelayoutTree(root);
}

// ---------------------------------------------------------------------------------------
// Measuring and hit testing.

namespace {

Coord2f IFrameMeasure(Frame* frame, Coord2f available, bool* alive) {
    const uint32_t id = frame->msg.m_id;
    *alive = true;
    const Coord2u minSize = MinSizeOrDef(frame);
    // No available space, zero or negative, means unlimited and is stood in for by a very large
    // size. The minimum then raises the space offered, so content is not measured in less room
    // than the frame will get.
    float aw = available.x <= 0 ? 100000.0f : available.x;
    float ah = available.y <= 0 ? 100000.0f : available.y;
    aw = MathMax(aw, float(minSize.x));
    ah = MathMax(ah, float(minSize.y));
    const FrameInsets insets = GetInsets(frame);
    if (!FrameIdValid(id)) {
        *alive = false;
        return Coord2f{0, 0};
    }
    // Content is measured without the insets, which are added back at the end. With 200 available
    // and insets of 5 on either side, the handler is offered 190; an answer of 120 gives an outer
    // width of 130.
    const Coord2f inner{MathMax(aw - insets.left - insets.right, 0),
                        MathMax(ah - insets.bottom - insets.top, 0)};
    Coord2f result{0, 0};
    FrameMsgMeasure measure{inner.x, inner.y, &result};
    IFrameSend(frame, FRAME_MSG_MEASURE, &measure, nullptr);
    if (!FrameIdValid(id)) {
        *alive = false;
        return Coord2f{0, 0};
    }
    FrameSeams& seams = FrameSeamsGet();
    // A zero left by the handler means no answer for that axis. The form's default size comes
    // next, limited to the inner space, and then the extent of the anchored children; an axis that
    // was answered is not overwritten.
    if (result.x == 0 || result.y == 0) {
        Coord2f def{0, 0};
        if (seams.formDefSize(frame, &def)) {
            if (result.x == 0)
                result.x = MathMin(def.x, inner.x);
            if (result.y == 0)
                result.y = MathMin(def.y, inner.y);
        }
    }
    if (result.x == 0 || result.y == 0) {
        Coord2f extent = inner;
        if (seams.anchoredExtent(frame, &extent)) {
            if (result.x == 0)
                result.x = extent.x;
            if (result.y == 0)
                result.y = extent.y;
        }
    }
    return Coord2f{result.x + insets.left + insets.right, result.y + insets.bottom + insets.top};
}

} // namespace

Coord2f FrameMeasure(uint32_t frameId, Coord2f available) {
    bool alive;
    return IFrameMeasure(IFrameFromNonZeroId(frameId), available, &alive);
}

// Zero available space makes the measurement unlimited, giving the size the content would take
// with no constraint.
Coord2f FrameGetDesiredSize(uint32_t frameId) {
    return FrameMeasure(frameId, Coord2f{0, 0});
}

int IFrameHitTest(Frame* frame, Coord2f point) {
    const Rect2f clip = FrameGetOwnClipRect(frame);
    const Rect2f& outer = frame->rect.m_outer;
    if (!(point.x >= clip.x0 && point.x < clip.x1 && point.y >= clip.y0 && point.y < clip.y1))
        return 0;
    // Starts as 1 inside the outer rect and 0 elsewhere, and the handler may overwrite it through
    // the pointer. The message is sent for points outside the outer rect too, provided they are
    // within the clip, so a frame can claim those. Low edges are inclusive and high edges
    // exclusive, so a point on a shared edge falls in one frame.
    int result =
        point.x >= outer.x0 && point.x < outer.x1 && point.y >= outer.y0 && point.y < outer.y1;
    const uint32_t id = frame->msg.m_id;
    FrameMsgHitTest hit{Coord2f{point.x - outer.x0, point.y - outer.y0}, Dims(outer), &result};
    IFrameSend(frame, FRAME_MSG_HIT_TEST, &hit, nullptr);
    // The client test gets a say only while the result is exactly 1; other values from the first
    // handler stand as they are. The id check covers a handler that destroyed the frame.
    if (result == 1 && FrameIdValid(id)) {
        const Rect2f& client = frame->rect.m_client;
        FrameMsgHitTest clientHit{Coord2f{point.x - client.x0, point.y - client.y0}, Dims(client),
                                  &result};
        IFrameSend(frame, FRAME_MSG_HIT_TEST_CLIENT, &clientHit, nullptr);
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Points.

Coord2f FrameConvertPoint(uint32_t srcId, Coord2f point, uint32_t dstId) {
    ASSERTMSG(srcId != dstId, "srcFrameId != dstFrameId");
    const Frame* src = IFrameFromIdOrRoot(srcId);
    const Frame* dst = IFrameFromIdOrRoot(dstId);
    // Goes from source client units through screen units to destination client units. With client
    // corners at 100, 50 and 30, 20, the point 5, 5 becomes 75, 35. The rects are those of the
    // last layout.
    return Coord2f{point.x + src->rect.m_client.x0 - dst->rect.m_client.x0,
                   point.y + src->rect.m_client.y0 - dst->rect.m_client.y0};
}

// Maps -1..1 on each axis to the client size, with -1 at the left and bottom: 0, 0.5 in a 200x100
// client gives 100, 75.
Coord2f FrameMapNormalizedPoint(uint32_t frameId, Coord2f point) {
    const Coord2f size = Dims(IFrameFromNonZeroId(frameId)->rect.m_client);
    return Coord2f{(point.x + 1) / 2 * size.x, (point.y + 1) / 2 * size.y};
}

// Inverse of FrameMapNormalizedPoint for a point in client units. The client rect must have a
// non-zero width and height, since both are divisors.
Coord2f FramePointToNormalized(Frame* frame, Coord2f point) {
    const Coord2f size = Dims(frame->rect.m_client);
    return Coord2f{point.x / size.x * 2 - 1, point.y / size.y * 2 - 1};
}

Coord2f FrameScreenToClient(Frame* frame, Coord2f point) {
    return Coord2f{point.x - frame->rect.m_client.x0, point.y - frame->rect.m_client.y0};
}

void FrameSetPerspective(uint32_t frameId, float fov, float zFar, uint32_t type) {
    ASSERTMSG(fov > 0.0f, "fov > 0.0f");
    ASSERTMSG(zFar > 0.0f, "zFar > 0.0f");
    const Rect2f clip = IFrameFromNonZeroId(frameId)->rect.m_clip;
    // An empty clip has nothing to draw in, and its height could be zero, which the aspect ratio
    // below divides by.
    if (MathRectIsEmpty(clip))
        return;
    const float f = type ? FrameRendererGet().grCalcPerspective(fov, 4.0f / 3.0f) : fov;
    FrameRendererGet().grSetPerspective(f, zFar, (clip.x1 - clip.x0) / (clip.y1 - clip.y0), type);
}

// ---------------------------------------------------------------------------------------
// Margins.

void FrameMarginsShrink(float amount, uint32_t marginsFlags, Rect2f* margins) {
    ASSERTMSG(margins, "margins");
    ASSERTMSG(marginsFlags & EDGE_FLAGS, "marginsFlags & EDGE_FLAGS");
    // Each edge stops at the opposite one, so a positive amount cannot invert the margins. With
    // left and right both set, 30 taken from 0..50 moves x0 to 30 and then x1 to 30 instead of 20.
    if (marginsFlags & FRAME_MARGINS_BOTTOM)
        margins->y0 = MathMin(margins->y0 + amount, margins->y1);
    if (marginsFlags & FRAME_MARGINS_LEFT)
        margins->x0 = MathMin(margins->x0 + amount, margins->x1);
    if (marginsFlags & FRAME_MARGINS_RIGHT)
        margins->x1 = MathMax(margins->x1 - amount, margins->x0);
    if (marginsFlags & FRAME_MARGINS_TOP)
        margins->y1 = MathMax(margins->y1 - amount, margins->y0);
}

void FrameMarginsConsume(float amount, uint32_t marginsFlags, Rect2f* margins,
                         Coord2f* occupiedDims) {
    ASSERTMSG(margins, "margins");
    ASSERTMSG(occupiedDims, "occupiedDims");
    const Rect2f before = *margins;
    FrameMarginsShrink(amount, marginsFlags, margins);
    // Adds the space actually taken, not the amount asked for: 30 requested from a side with 20
    // left adds 20.
    occupiedDims->x += (before.x1 - margins->x1) + (margins->x0 - before.x0);
    occupiedDims->y += (before.y1 - margins->y1) + (margins->y0 - before.y0);
}

static void IFrameMarginsPlace(uint32_t frameId, uint32_t flags, Rect2f* margins,
                               FrameMarginsParams* params, bool layout, Coord2f* outDims) {
    ASSERTMSG(margins, "margins");
    ASSERTMSG(MathRectIsValid(*margins), "MathRectIsValid(*margins)");
    const uint32_t mask = params ? params->inputMask : 0;
    ASSERTMSG(mask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST,
              "inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST");
    const Coord2f input = params ? params->inputDims : Coord2f{0, 0};
    const Coord2f marginDims = Dims(*margins);
    const bool fillW = flags & FRAME_MARGINS_FILL_WIDTH, fillH = flags & FRAME_MARGINS_FILL_HEIGHT;

    Coord2f measured{0, 0};
    // Measuring is skipped when fill or an exact input fixes both axes. Otherwise an exact extent
    // is passed as the available space, and the remaining margin is used for the other axis.
    if ((!(mask & 0x1) && !fillW) || (!(mask & 0x8) && !fillH))
        measured = FrameMeasure(frameId, Coord2f{mask & 0x1 ? input.x : marginDims.x,
                                                 mask & 0x8 ? input.y : marginDims.y});
    float w, h;
    // Fill wins over any input. After it, bit 0x1 takes the input as given, 0x2 uses it as an
    // upper limit and 0x4 as a lower limit: with input 100 and measured 140 these give 100, 100
    // and 140. Bits 0x8, 0x10 and 0x20 do the same for the height.
    if (fillW)
        w = marginDims.x;
    else if (mask & 0x1)
        w = input.x;
    else if (mask & 0x2)
        w = MathMin(input.x, measured.x);
    else if (mask & 0x4)
        w = MathMax(input.x, measured.x);
    else
        w = measured.x;
    if (fillH)
        h = marginDims.y;
    else if (mask & 0x8)
        h = input.y;
    else if (mask & 0x10)
        h = MathMin(input.y, measured.y);
    else if (mask & 0x20)
        h = MathMax(input.y, measured.y);
    else
        h = measured.y;

    float x, y;
    // Left wins over right and right over centre when several are set. A filling frame starts at
    // the low edge and needs no placement flag on that axis.
    if (flags & (FRAME_MARGINS_LEFT | FRAME_MARGINS_FILL_WIDTH))
        x = margins->x0;
    else if (flags & FRAME_MARGINS_RIGHT)
        x = margins->x1 - w;
    else if (flags & FRAME_MARGINS_CENTER)
        x = margins->x0 + 0.5f * (marginDims.x - w);
    else
        ErrAssertFail("No horizontal placement flags were specified.", __FILE__, __LINE__);
    if (flags & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_HEIGHT))
        y = margins->y0;
    else if (flags & FRAME_MARGINS_TOP)
        y = margins->y1 - h;
    else if (flags & FRAME_MARGINS_CENTER)
        y = margins->y0 + 0.5f * (marginDims.y - h);
    else
        ErrAssertFail("No vertical placement flags were specified.", __FILE__, __LINE__);

    // The measurement above can destroy the frame, so the id is checked again. The margins and
    // outputs are still updated, whether or not the rect was set.
    if (layout && FrameIdValid(frameId))
        FrameSetRectAnchored(frameId, Coord2f{x, y}, Coord2f{w, h},
                             FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    if (flags & FRAME_MARGINS_CONSUME_WIDTH) {
        if (fillW)
            margins->x0 = margins->x1 = (margins->x0 + margins->x1) / 2;
        else
            FrameMarginsShrink(w, flags & 0xC, margins);
    }
    if (flags & FRAME_MARGINS_CONSUME_HEIGHT) {
        if (fillH)
            margins->y0 = margins->y1 = (margins->y0 + margins->y1) / 2;
        else
            FrameMarginsShrink(h, flags & 0x11, margins);
    }
    if (params) {
        params->outPos = Coord2f{x, y};
        params->outDims = Coord2f{w, h};
    }
    *outDims = Coord2f{w, h};
}

void FrameLayoutInMargins(uint32_t frameId, uint32_t marginsFlags, Rect2f* margins,
                          FrameMarginsParams* params) {
    Coord2f dims;
    IFrameMarginsPlace(frameId, marginsFlags, margins, params, true, &dims);
}

void FrameMeasureInMargins(uint32_t frameId, uint32_t marginsFlags, Rect2f* margins,
                           Coord2f* occupiedDims, FrameMarginsParams* params) {
    ASSERTMSG(margins, "margins");
    ASSERTMSG(occupiedDims, "occupiedDims");
    Coord2f dims;
    IFrameMarginsPlace(frameId, marginsFlags, margins, params, false, &dims);
    // Consumed axes stack, so their sizes add up, while on the others frames lie side by side and
    // the largest counts. Widths 30 and 50 give 80 when consumed and 50 when not. The margins
    // shrink as in a real layout, so a sequence of calls must start from a copy if the caller
    // needs them afterwards.
    if (marginsFlags & FRAME_MARGINS_CONSUME_WIDTH)
        occupiedDims->x += dims.x;
    else
        occupiedDims->x = MathMax(occupiedDims->x, dims.x);
    if (marginsFlags & FRAME_MARGINS_CONSUME_HEIGHT)
        occupiedDims->y += dims.y;
    else
        occupiedDims->y = MathMax(occupiedDims->y, dims.y);
}
