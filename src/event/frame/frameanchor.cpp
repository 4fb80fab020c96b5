/*
 * Positions a frame's children from an ordered list of anchors and works out the client size that
 * list needs. Both passes build a fresh FrameLayoutState and call Place on the items in list
 * order, so an item can sit against children already recorded. Placed rectangles also grow one of
 * nine zones, a grid of left, centre and right by bottom, middle and top. The measuring pass
 * combines the zones by row and column, then lets AddExtent widen the result; the applying pass
 * moves and sizes the children. Calls into frames can destroy them, so ids are saved first and
 * tested afterwards.
 */
#include "event/frame/frameanchor.h"

#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"

#include <new>

namespace {

// The REF flags work across the side's axis: beside a sibling its height is the reference, above
// or below it its width.
constexpr uint32_t HORIZONTAL_SIDES = FRAME_ANCHOR_RIGHT_OF | FRAME_ANCHOR_LEFT_OF;
constexpr uint32_t VERTICAL_SIDES = FRAME_ANCHOR_ABOVE | FRAME_ANCHOR_BELOW;

// Centre comes first: column 0 is centre, 1 is left, 2 is right.
unsigned ZoneColumn(unsigned zone) {
    return zone % 3;
}
// Row 0 is bottom, 1 is middle, 2 is top; y grows upwards.
unsigned ZoneRow(unsigned zone) {
    return zone / 3;
}
// A zone with no extent in either direction counts as empty, so it adds no gap to a line.
bool ZoneEmpty(const Rect2f& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}
float RectW(const Rect2f& r) {
    return r.x1 - r.x0;
}
float RectH(const Rect2f& r) {
    return r.y1 - r.y0;
}

// The last placed entry with the code, searched from the end; -1 when there is none.
int IFrameZoneFind(const FrameLayoutState& state, uint32_t code, unsigned before) {
    // The decrement sits in the test, so the unsigned index stops after 0 and a count of 0 goes
    // straight to -1. With duplicate codes the latest entry wins.
    for (unsigned i = before; i-- > 0;) {
        if (state.codes[i] == code)
            return int(i);
    }
    return -1;
}

uint32_t SiblingFlags(const FrameLayoutState& state, unsigned siblingIndex) {
    ASSERTMSG(siblingIndex < state.anchorFlags.Count(), "siblingIndex < state.anchorFlags.Count()");
    return state.anchorFlags[siblingIndex];
}

// The union of the three zones of the zone's column (column true) or row, reaching the area's
// edge on the outer side.
Rect2f IFrameZoneBand(const FrameLayoutState& state, unsigned zone, bool column) {
    Rect2f band{0, 0, 0, 0};
    for (unsigned k = 0; k < 3; ++k) {
        const unsigned z = column ? k * 3 + ZoneColumn(zone) : ZoneRow(zone) * 3 + k;
        const Rect2f& r = state.zones[z];
        if (!k) {
            band = r;
            continue;
        }
        band.x0 = MathMin(band.x0, r.x0);
        band.y0 = MathMin(band.y0, r.y0);
        band.x1 = MathMax(band.x1, r.x1);
        band.y1 = MathMax(band.y1, r.y1);
    }
    // Only the outer side is stretched: a left column starts at 0 and a right one ends at the
    // area's width, while the centre keeps its union.
    if (column) {
        if (ZoneColumn(zone) == 1)
            band.x0 = 0;
        if (ZoneColumn(zone) == 2)
            band.x1 = state.w;
    } else {
        if (ZoneRow(zone) == 0)
            band.y0 = 0;
        if (ZoneRow(zone) == 2)
            band.y1 = state.h;
    }
    return band;
}

// The span of a line of three zones {a, m, b} by width or height.
float IFrameZoneLine(const FrameLayoutState& state, const unsigned (&line)[3], bool width) {
    auto ext = [&](unsigned z) {
        return width ? IFrameZoneWidth(state, z) : IFrameZoneHeight(state, z);
    };
    // The gap count n - 1 cannot wrap: a filled middle zone makes n at least 1, and an empty line
    // returns early.
    unsigned n = 0;
    for (unsigned z : line)
        n += !ZoneEmpty(state.zones[z]);
    float span;
    if (ZoneEmpty(state.zones[line[1]])) {
        if (!n)
            return 0;
        span = ext(line[0]) + ext(line[2]);
    } else {
        // The middle zone stays centred, so the larger neighbour is reserved on both sides.
        // Extents 30, 40, 20 with gap 5 give 40 + 2 * 30 + 2 * 5 = 110.
        span = ext(line[1]) + 2 * MathMax(ext(line[0]), ext(line[2]));
    }
    return float(n - 1) * state.gap + span;
}

// Both passes take their spacing from here, so the measured and applied gaps come from the same
// text style.
float LineGap() {
    return FrameGetTextStyleHeight(0);
}

} // namespace

// ---------------------------------------------------------------------------------------

FrameLayoutState::FrameLayoutState(Coord2f area, float lineGap)
    : w(area.x), h(area.y), gap(lineGap) {
    // Each zone starts as a point on its own edge or centre line. Growing it by union then counts
    // the distance from that edge: a left child at x 10 with width 50 makes the zone 60 wide.
    for (unsigned z = 0; z < FRAME_ZONES; ++z) {
        const unsigned col = ZoneColumn(z), row = ZoneRow(z);
        const float x = col == 0 ? w / 2 : col == 1 ? 0 : w;
        const float y = row == 0 ? 0 : row == 1 ? h / 2 : h;
        zones[z] = Rect2f{x, y, x, y};
    }
}

// Blocks from here must go back through MemFree, which the matching operator delete does.
void* FrameLayoutItem::operator new(size_t bytes) {
    return MemAlloc(bytes, 0, MEM_HERE);
}

void FrameLayoutItem::operator delete(void* block) {
    MemFree(block);
}

// Left wins over right and bottom over top when both are set; neither means centred. Top with
// right gives 2 * 3 + 2 = 8, and no flags give 3, the centre of the grid.
unsigned IFrameZoneOf(uint32_t flags) {
    const unsigned col = (flags & FRAME_ANCHOR_ALIGN_LEFT)    ? 1
                         : (flags & FRAME_ANCHOR_ALIGN_RIGHT) ? 2
                                                              : 0;
    const unsigned row = (flags & FRAME_ANCHOR_ALIGN_BOTTOM) ? 0
                         : (flags & FRAME_ANCHOR_ALIGN_TOP)  ? 2
                                                             : 1;
    return row * 3 + col;
}

// A centre zone is as wide as twice its longer reach from the centre line. In an area 200 wide, a
// zone from 80 to 150 reaches 20 and 50, so its width is 100, not 70.
float IFrameZoneWidth(const FrameLayoutState& state, unsigned zone) {
    const Rect2f& r = state.zones[zone];
    if (ZoneColumn(zone) == 0) {
        const float c = state.w / 2;
        return 2 * MathMax(r.x1 - c, c - r.x0);
    }
    return r.x1 - r.x0;
}

// The middle row is measured symmetrically about h / 2, as the centre column is about w / 2.
float IFrameZoneHeight(const FrameLayoutState& state, unsigned zone) {
    const Rect2f& r = state.zones[zone];
    if (ZoneRow(zone) == 1) {
        const float c = state.h / 2;
        return 2 * MathMax(r.y1 - c, c - r.y0);
    }
    return r.y1 - r.y0;
}

FrameAnchor::FrameAnchor(uint32_t code, uint32_t flags, int32_t relCode)
    : m_code(code), m_flags(flags), m_relCode(relCode) {}

// Sizes the child, positions it, records the result in the state and, when apply is set, moves the
// real frame. While measuring, a top-level child returns before anything is recorded, so later
// items cannot refer to it and the frame's size ignores it.
void FrameAnchor::Place(FrameLayoutState* state, Frame* frame, bool apply) const {
    const uint32_t flags = m_flags;
    const float W = state->w, H = state->h;
    Frame* child = FrameFindByCode(frame, m_code);
    if (!apply && child && (child->styles & FRAME_STYLE_TOP_LEVEL_MASK))
        return;

    const Coord2f offset = (flags & FRAME_ANCHOR_OFFSET_PAIR) ? m_pair1 : Coord2f{0, 0};
    const float gap = (flags & FRAME_ANCHOR_GAP) ? state->gap : 0;

    // The reference: an earlier placed child.
    const unsigned placed = state->codes.Count();
    // A relative code of -1 means the entry placed just before this one. Without a match, R stays
    // at zero and refFlags at 0, which selects the centre zone.
    int refIndex;
    if (m_relCode == -1)
        refIndex = placed ? int(placed - 1) : -1;
    else
        refIndex = IFrameZoneFind(*state, uint32_t(m_relCode), placed);
    Rect2f R{0, 0, 0, 0};
    uint32_t refFlags = 0;
    if (refIndex >= 0) {
        R = state->rects[unsigned(refIndex)];
        refFlags = SiblingFlags(*state, unsigned(refIndex));
        // Pushes only the edge the child will touch out to the whole column or row, so the child
        // clears the widest or tallest neighbour there and not just its reference.
        if (flags & FRAME_ANCHOR_BAND) {
            const unsigned refZone = IFrameZoneOf(refFlags);
            if (flags & (FRAME_ANCHOR_RIGHT_OF | FRAME_ANCHOR_LEFT_OF)) {
                const Rect2f band = IFrameZoneBand(*state, refZone, true);
                if (flags & FRAME_ANCHOR_RIGHT_OF)
                    R.x1 = band.x1;
                if (flags & FRAME_ANCHOR_LEFT_OF)
                    R.x0 = band.x0;
            }
            if (flags & (FRAME_ANCHOR_ABOVE | FRAME_ANCHOR_BELOW)) {
                const Rect2f band = IFrameZoneBand(*state, refZone, false);
                if (flags & FRAME_ANCHOR_ABOVE)
                    R.y1 = band.y1;
                if (flags & FRAME_ANCHOR_BELOW)
                    R.y0 = band.y0;
            }
        }
    }

    // A missing child, or a hidden one under the skip flag, keeps size 0 but is still recorded
    // below, so the chain of relative anchors is unbroken.
    float w = 0, h = 0;
    const bool hidden = child && (child->state & FRAME_STATE_INVISIBLE_MASK);
    if (child && !((flags & FRAME_ANCHOR_SKIP_HIDDEN) && hidden)) {
        // With no pair flag set, the first pair is a fixed size, and a 0 in either direction
        // leaves that direction to the measure.
        if (!(flags & FRAME_ANCHOR_PAIR_FLAGS)) {
            w = m_pair1.x;
            h = m_pair1.y;
        }
        // The available size.
        float aw, ah;
        if (child->styles & FRAME_STYLE_TOP_LEVEL_MASK) {
            aw = ah = 1;
        } else if (flags & FRAME_ANCHOR_CLIENT) {
            aw = W;
            ah = H;
        } else {
            // The room left from the reference to the area's edge, tested in the same flag order
            // as the position below; keep the two in step. With W 800, R.x1 300 and gap 10, a
            // child to the right is offered 490.
            if (flags & FRAME_ANCHOR_RIGHT_OF)
                aw = W - R.x1 - offset.x - gap;
            else if (flags & FRAME_ANCHOR_LEFT_OF)
                aw = offset.x + R.x0 - gap;
            else if (flags & FRAME_ANCHOR_ALIGN_LEFT)
                aw = W - R.x0 - offset.x;
            else if (flags & FRAME_ANCHOR_CENTER) {
                const float c = (R.x0 + R.x1) / 2;
                // A centred child can grow only until it meets the nearer edge: with W 800, centre
                // 300 and no offset that is 2 * 300 = 600.
                aw = 2 * MathMin(c + offset.x, W - c - offset.x);
            } else if (flags & FRAME_ANCHOR_ALIGN_RIGHT)
                aw = offset.x + R.x1;
            else
                aw = W;
            if (flags & FRAME_ANCHOR_ABOVE)
                ah = H - R.y1 - offset.y - gap;
            else if (flags & FRAME_ANCHOR_BELOW)
                ah = offset.y + R.y0 - gap;
            else if (flags & FRAME_ANCHOR_ALIGN_BOTTOM)
                ah = H - R.y0 - offset.y;
            else if (flags & FRAME_ANCHOR_CENTER) {
                const float c = (R.y0 + R.y1) / 2;
                ah = 2 * MathMin(c + offset.y, H - c - offset.y);
            } else if (flags & FRAME_ANCHOR_ALIGN_TOP)
                ah = offset.y + R.y1;
            else
                ah = H;
        }
        aw = MathMin(aw, W);
        ah = MathMin(ah, H);

        // Filling applies only when placing for real, so a filling child is measured by its
        // natural size and does not claim all the room offered. It is taken before the maxima
        // below, which therefore do not limit a filled direction.
        if (apply && (flags & FRAME_ANCHOR_FILL_WIDTH))
            w = aw;
        if (apply && (flags & FRAME_ANCHOR_FILL_HEIGHT))
            h = ah;
        if (flags & FRAME_ANCHOR_MAX_PAIR) {
            // The first pair is the maximum unless a minimum is also given, which moves the
            // maximum to the second pair. A 0 means no limit.
            const Coord2f& max = (flags & FRAME_ANCHOR_MIN_PAIR) ? m_pair2 : m_pair1;
            if (max.x != 0)
                aw = MathMin(aw, max.x);
            if (max.y != 0)
                ah = MathMin(ah, max.y);
        }
        if (flags & FRAME_ANCHOR_MAX_REF) {
            if (flags & HORIZONTAL_SIDES)
                ah = MathMin(ah, RectH(R));
            if (flags & VERTICAL_SIDES)
                aw = MathMin(aw, RectW(R));
        }
        // Minima come after maxima, so the minimum wins where they conflict.
        if (flags & FRAME_ANCHOR_MIN_PAIR) {
            aw = MathMax(aw, m_pair1.x);
            ah = MathMax(ah, m_pair1.y);
        }
        if (flags & FRAME_ANCHOR_MIN_REF) {
            if (flags & HORIZONTAL_SIDES)
                ah = MathMax(ah, RectH(R));
            if (flags & VERTICAL_SIDES)
                aw = MathMax(aw, RectW(R));
        }
        // Matching replaces a fixed or filled size across the side's axis; a reference of size 0
        // there still leads to a measure.
        if (flags & FRAME_ANCHOR_MATCH_REF) {
            if (flags & HORIZONTAL_SIDES)
                h = RectH(R);
            if (flags & VERTICAL_SIDES)
                w = RectW(R);
        }

        if (w == 0 || h == 0) {
            // The measure may run frame procedures, so both ids are read while the pointers are
            // still good. A direction already known is passed as it is; only the unknown one gets
            // the available size.
            const uint32_t childId = child->msg.m_id, frameId = frame->msg.m_id;
            const Coord2f size = FrameMeasure(childId, Coord2f{w != 0 ? w : aw, h != 0 ? h : ah});
            // A measure that destroyed the frame or the child ends the entry here.
            if (!FrameIdValid(frameId) || !FrameIdValid(childId))
                return;
            if (w == 0)
                w = size.x;
            if (h == 0)
                h = size.y;
            child->styles |= FRAME_STYLE_LAYOUT_PARENT | FRAME_STYLE_SIZE_PARENT;
        }

        // The measured, fixed or filled size may still be under the minimum, so it is raised again
        // here. There is no matching cut to the maximum: a larger measured size stands.
        if (flags & FRAME_ANCHOR_MIN_PAIR) {
            w = MathMax(w, m_pair1.x);
            h = MathMax(h, m_pair1.y);
        }
        if (flags & FRAME_ANCHOR_MIN_REF) {
            if (flags & HORIZONTAL_SIDES)
                h = MathMax(h, RectH(R));
            if (flags & VERTICAL_SIDES)
                w = MathMax(w, RectW(R));
        }
    }
    // The child keeps its place in the chain while measuring but adds nothing to the frame's size
    // in a flagged direction.
    if (!apply) {
        if (flags & FRAME_ANCHOR_NO_MEASURE_WIDTH)
            w = 0;
        if (flags & FRAME_ANCHOR_NO_MEASURE_HEIGHT)
            h = 0;
    }
    // A fill can go negative when no room is left: W 100, R.x1 95 and gap 10 give -5, which
    // becomes 0 here.
    w = MathMax(w, 0);
    h = MathMax(h, 0);

    // The position.
    float x, y;
    uint32_t zoneFlags;
    if (flags & FRAME_ANCHOR_CLIENT) {
        x = (flags & FRAME_ANCHOR_ALIGN_LEFT)    ? 0
            : (flags & FRAME_ANCHOR_ALIGN_RIGHT) ? W - w
                                                 : (W - w) / 2;
        y = (flags & FRAME_ANCHOR_ALIGN_BOTTOM) ? 0
            : (flags & FRAME_ANCHOR_ALIGN_TOP)  ? H - h
                                                : (H - h) / 2;
        // A child placed in the client area joins the zone of its own alignment.
        zoneFlags = flags;
    } else {
        // A child placed against a sibling joins the sibling's zone whatever its own alignment
        // flags say, so a chain grows a single zone.
        zoneFlags = refFlags;
        if (flags & FRAME_ANCHOR_RIGHT_OF)
            x = R.x1 + gap;
        else if (flags & FRAME_ANCHOR_LEFT_OF)
            x = R.x0 - w - gap;
        else if (flags & FRAME_ANCHOR_ALIGN_LEFT)
            x = R.x0;
        else if (flags & FRAME_ANCHOR_CENTER)
            x = (R.x0 + R.x1) / 2 - w / 2;
        else if (flags & FRAME_ANCHOR_ALIGN_RIGHT)
            x = R.x1 - w;
        else
            x = (refFlags & FRAME_ANCHOR_ALIGN_LEFT)    ? 0
                : (refFlags & FRAME_ANCHOR_ALIGN_RIGHT) ? W - w
                                                        : (W - w) / 2;
        // Without a vertical flag the child follows the reference's alignment within the whole
        // area, not the reference's rectangle: beside a top-aligned sibling it gets H - h.
        if (flags & FRAME_ANCHOR_ABOVE)
            y = R.y1 + gap;
        else if (flags & FRAME_ANCHOR_BELOW)
            y = R.y0 - h - gap;
        else if (flags & FRAME_ANCHOR_ALIGN_BOTTOM)
            y = R.y0;
        else if (flags & FRAME_ANCHOR_CENTER)
            y = (R.y0 + R.y1) / 2 - h / 2;
        else if (flags & FRAME_ANCHOR_ALIGN_TOP)
            y = R.y1 - h;
        else
            y = (refFlags & FRAME_ANCHOR_ALIGN_BOTTOM) ? 0
                : (refFlags & FRAME_ANCHOR_ALIGN_TOP)  ? H - h
                                                       : (H - h) / 2;
    }
    x += offset.x;
    y += offset.y;
    if (child && !(child->styles & FRAME_STYLE_POPUP)) {
        // The lower bound is applied last, so a child too large for the area starts at 0 and
        // overflows at the right or top. Popups may lie outside.
        x = MathMax(0, MathMin(x, W - w));
        y = MathMax(0, MathMin(y, H - h));
    }

    Rect2f& zone = state->zones[IFrameZoneOf(zoneFlags)];
    zone.x0 = MathMin(zone.x0, x);
    zone.y0 = MathMin(zone.y0, y);
    zone.x1 = MathMax(zone.x1, x + w);
    zone.y1 = MathMax(zone.y1, y + h);
    // The three arrays share one index per entry and must grow together; the searches and
    // SiblingFlags rely on it.
    state->codes.Add(m_code);
    state->rects.Add(Rect2f{x, y, x + w, y + h});
    state->anchorFlags.Add(zoneFlags);

    if (apply && child) {
        const uint32_t childId = child->msg.m_id;
        // Moving may destroy the child, hence the id test before sizing. Only locals are used from
        // here on.
        FrameSetPos(childId, Coord2f{x, y});
        if (FrameIdValid(childId))
            FrameSetSize(childId, Coord2f{w, h});
    }
}

// Covers items aligned in the client area that also name a side of a sibling. Place positions
// these by alignment alone, so the room needed to keep the pair apart is added here from the
// finished zones.
void FrameAnchor::AddExtent(const FrameLayoutState& state, Coord2f* size) const {
    const uint32_t flags = m_flags;
    if (!(flags & FRAME_ANCHOR_CLIENT) || !(flags & FRAME_ANCHOR_SIDES))
        return;
    const unsigned placed = state.codes.Count();
    int refIndex;
    if (m_relCode == -1) {
        // The whole list is placed by now, so the previous entry is found through this item's own.
        // An index of 0 has no predecessor, and -1 means the item was not recorded.
        const int own = IFrameZoneFind(state, m_code, placed);
        refIndex = own > 0 ? own - 1 : -1;
    } else {
        refIndex = IFrameZoneFind(state, uint32_t(m_relCode), placed);
    }
    // An anchor with nothing before it has no pair to widen.
    if (refIndex < 0)
        return;
    const unsigned rz = IFrameZoneOf(SiblingFlags(state, unsigned(refIndex)));
    const unsigned oz = IFrameZoneOf(flags);
    if (flags & HORIZONTAL_SIDES) {
        const float e1 = IFrameZoneWidth(state, rz), e2 = IFrameZoneWidth(state, oz);
        // If one of the pair is centred, the other's extent and the gap are reserved on both sides
        // to keep it centred. With e1 40, e2 100 and gap 10, a centred own zone needs 2 * 50 + 100
        // = 200; with neither centred, 150 is enough.
        float total;
        if (ZoneColumn(oz) == 0)
            total = 2 * (e1 + state.gap) + e2;
        else if (ZoneColumn(rz) == 0)
            total = 2 * (e2 + state.gap) + e1;
        else
            total = e1 + e2 + state.gap;
        size->x = MathMax(size->x, total);
    }
    if (flags & VERTICAL_SIDES) {
        const float e1 = IFrameZoneHeight(state, rz), e2 = IFrameZoneHeight(state, oz);
        float total;
        if (ZoneRow(oz) == 1)
            total = 2 * (e1 + state.gap) + e2;
        else if (ZoneRow(rz) == 1)
            total = 2 * (e2 + state.gap) + e1;
        else
            total = e1 + e2 + state.gap;
        size->y = MathMax(size->y, total);
    }
}

// ---------------------------------------------------------------------------------------

void IFrameAddLayoutItem(Frame* frame, FrameLayoutItem* item) {
    ASSERTMSG(item, "item");
    // The list owns the item from here; IFrameAnchorsFree deletes it.
    frame->anchors.Add(item);
    const uint32_t id = frame->msg.m_id;
    // Updating the size can destroy the frame, so the pointer is used again only if the saved id
    // is still valid.
    FrameUpdateSize(id);
    if (FrameIdValid(id))
        FrameQueueLayout(frame, false);
}

void IFrameAddAnchor(Frame* frame, uint32_t code, uint32_t flags, uint32_t relCode) {
    // The first anchor is always placed in the client area.
    if (!frame->anchors.Count())
        flags |= FRAME_ANCHOR_CLIENT;
    // A relCode of 0xFFFFFFFF becomes -1 here, the value for the previously placed entry.
    IFrameAddLayoutItem(frame, new FrameAnchor(code, flags, int32_t(relCode)));
}

// The frame's procedures may add anchors or destroy the frame while the list runs: the list is
// read by index and the pass ends with the frame.
void IFrameAnchorsApply(Frame* frame, Coord2f clientSize) {
    if (!frame->anchors.Count())
        return;
    const uint32_t id = frame->msg.m_id;
    FrameLayoutState state(clientSize, LineGap());
    for (unsigned i = 0; i < frame->anchors.Count(); ++i) {
        frame->anchors[i]->Place(&state, frame, true);
        if (!FrameIdValid(id))
            return;
    }
}

// A trial placement that moves no child. The result is the widest row by the tallest column,
// enlarged by AddExtent, or zero if there are no anchors or the frame is destroyed on the way.
Coord2f IFrameAnchorsMeasure(Frame* frame, Coord2f availableClientSize) {
    if (!frame->anchors.Count())
        return Coord2f{0, 0};
    const uint32_t id = frame->msg.m_id;
    FrameLayoutState state(availableClientSize, LineGap());
    for (unsigned i = 0; i < frame->anchors.Count(); ++i) {
        frame->anchors[i]->Place(&state, frame, false);
        if (!FrameIdValid(id))
            return Coord2f{0, 0};
    }
    // Rows run left, centre, right and columns bottom, middle, top. The centre zone must stay
    // second, because IFrameZoneLine reserves space on both sides of that entry.
    static const unsigned ROWS[3][3] = {{1, 0, 2}, {4, 3, 5}, {7, 6, 8}};
    static const unsigned COLUMNS[3][3] = {{1, 4, 7}, {0, 3, 6}, {2, 5, 8}};
    Coord2f size{0, 0};
    for (const auto& row : ROWS)
        size.x = MathMax(size.x, IFrameZoneLine(state, row, true));
    for (const auto& column : COLUMNS)
        size.y = MathMax(size.y, IFrameZoneLine(state, column, false));
    // This has to follow the placing loop, since the extents depend on zones that later items may
    // still grow.
    for (const FrameLayoutItem* item : frame->anchors)
        item->AddExtent(state, &size);
    return size;
}

void IFrameAnchorsFree(Frame* frame) {
    CArray<FrameLayoutItem*>& anchors = frame->anchors;
    // Each item is off the list before it is deleted, so the list does not hold a dangling
    // pointer.
    while (anchors.Count())
        delete anchors.Pop();
    anchors.Reallocate(0, 0);
}
