/*
 * Builds a layout tree and walks it twice, first to measure child frames and then to place them.
 * The tree is one flat array in build order: a row or column entry is followed by its children and
 * closed by a null entry, so each opened group needs its own End. Both walks recurse and share one
 * index, which a call leaves on the last entry of its node. Measuring hands the remaining room
 * down and sizes back up; arranging passes one rectangle from child to child, and each consuming
 * child cuts its part off. The y axis grows upwards, so the top edge is y1.
 */
#include "controls/ctllayout.h"

#include "base/rtl/blockalloc.h"
#include "base/rtl/err.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"

#include <limits>
#include <new>

namespace Ui {

namespace {

// Stands for "no limit": SetDims puts it in place of a zero maximum, and Measure in place of a
// zero available size.
constexpr float LAYOUT_UNBOUNDED = 100000.0f;
constexpr uint8_t DIMS_FLAG_MAXIMUM = 0x1;
constexpr uint8_t DIMS_FLAG_MINIMUM = 0x2;
constexpr uint8_t DIMS_FLAG_FIXED = 0x4;
constexpr uint8_t DIMS_FLAG_KEEP_HIDDEN = 0x8;
constexpr uint32_t CONSUME_MASK = CLayout::FLAG_CONSUME_H | CLayout::FLAG_CONSUME_V;

CBlockAlloc s_nodePool;

// The literal masks are pairs of opposite edges: 0x0C is left with right, 0x11 is bottom with top.
// Centre lies in both direction masks, so it satisfies the first two checks alone and can be
// combined with an edge or a fill of the other direction.
void CheckFlags(uint32_t f) {
    ASSERTMSG(f & CLayout::HORIZONTAL_MASK, "marginFlags & HORIZONTAL_MASK");
    ASSERTMSG(f & CLayout::VERTICAL_MASK, "marginFlags & VERTICAL_MASK");
    ASSERTMSG((f & 0x0C) != 0x0C, "!(LEFT && RIGHT)");
    ASSERTMSG((f & 0x11) != 0x11, "!(BOTTOM && TOP)");
    ASSERTMSG(!((f & CLayout::FLAG_FILL_H) && (f & 0x0C)), "!(FILL_H && (LEFT || RIGHT))");
    ASSERTMSG(!((f & CLayout::FLAG_FILL_V) && (f & 0x11)), "!(FILL_V && (BOTTOM || TOP))");
}

Coord2f MarginSums(const CLayout::SizeNode& n) {
    return Coord2f{n.margins[0] + n.margins[2], n.margins[1] + n.margins[3]};
}

} // namespace

// Replaces the lengths and the limit type together, so a node has one of maximum, minimum or fixed
// at a time; a fixed size on a frame item drops the maximum that AddFrame gave it. For minimum and
// fixed a zero stays zero and leaves that axis unconstrained.
void CLayout::SizeNode::SetDims(const float d[2], uint32_t dimsType) {
    uint8_t bit = 0;
    dims = Coord2f{d[0], d[1]};
    switch (dimsType) {
    case DIMS_MAXIMUM:
        bit = DIMS_FLAG_MAXIMUM;
        if (dims.x == 0)
            dims.x = LAYOUT_UNBOUNDED;
        if (dims.y == 0)
            dims.y = LAYOUT_UNBOUNDED;
        break;
    case DIMS_MINIMUM:
        bit = DIMS_FLAG_MINIMUM;
        break;
    case DIMS_FIXED:
        bit = DIMS_FLAG_FIXED;
        break;
    default:
        ErrAssertFail("dimsType", __FILE__, __LINE__);
    }
    // Only the keep-hidden bit survives, because SetKeepHidden controls it independently of the
    // limits.
    dimsFlags = uint8_t((dimsFlags & DIMS_FLAG_KEEP_HIDDEN) | bit);
}

void CLayout::SizeNode::SetMargins(const float m[4]) {
    for (unsigned i = 0; i < 4; ++i)
        margins[i] = m[i];
}

void CLayout::SizeNode::SetKeepHidden(bool keep) {
    dimsFlags =
        uint8_t(keep ? dimsFlags | DIMS_FLAG_KEEP_HIDDEN : dimsFlags & ~DIMS_FLAG_KEEP_HIDDEN);
}

CLayout::CLayout() = default;

CLayout::~CLayout() {
    Clear();
}

// Centre belongs to both masks, so dropping either direction removes it too. A space added as left
// and centre has flags 0x86: in a row it ends as 0x84, left with its consume bit, while in a
// column, where that bit was masked off beforehand, nothing remains.
uint32_t CLayout::FilterSpaceFlags(uint32_t flags) const {
    if (!(flags & FLAG_CONSUME_H))
        flags &= ~uint32_t(HORIZONTAL_MASK);
    if (!(flags & FLAG_CONSUME_V))
        flags &= ~uint32_t(VERTICAL_MASK);
    return flags;
}

// Nodes are made by placement new in pool memory, so the destructor runs by hand before the block
// goes back. Node pointers handed out by the building calls are dead afterwards.
void CLayout::Clear() {
    for (SizeNode* node : m_nodes) {
        if (node) {
            node->~SizeNode();
            s_nodePool.Free(node);
        }
    }
    m_nodes.Clear();
}

// A centred direction gets no consume bit even when consume is asked for. Left and vertical fill
// with consume give 0x04 | 0x40 | 0x180 = 0x1C4.
uint32_t CLayout::CalcMarginFlags(uint32_t hPlace, uint32_t vPlace, bool consume) {
    static const uint32_t H[4] = {FLAG_LEFT, FLAG_CENTER, FLAG_RIGHT, FLAG_FILL_H};
    static const uint32_t V[4] = {FLAG_TOP, FLAG_CENTER, FLAG_BOTTOM, FLAG_FILL_V};
    ASSERTMSG(hPlace < 4, "hPlace < 4");
    ASSERTMSG(vPlace < 4, "vPlace < 4");
    uint32_t flags = H[hPlace] | V[vPlace];
    if (consume) {
        if (hPlace != 1)
            flags |= FLAG_CONSUME_H;
        if (vPlace != 1)
            flags |= FLAG_CONSUME_V;
    }
    return flags;
}

// The root is exempt from the flag check because the array is still empty when it is made. The
// infinite dims carry no limit flag; row, column and frame calls replace them at once with an
// unbounded maximum, while a space keeps them.
CLayout::SizeNode* CLayout::NewNode(uint32_t type, uint32_t flags) {
    if (m_nodes.Count())
        CheckFlags(flags);
    auto* node = new (s_nodePool.Alloc(sizeof(SizeNode), "Ui::CLayout::SizeNode")) SizeNode();
    const float inf = std::numeric_limits<float>::infinity();
    node->dims = Coord2f{inf, inf};
    node->m_nodeType = type;
    node->m_marginFlags = flags;
    m_nodes.Add(node);
    return node;
}

CLayout::SizeNode* CLayout::BeginColumn(uint32_t hPlace, uint32_t vPlace, bool consume) {
    SizeNode* node = NewNode(CODE_COLUMN, CalcMarginFlags(hPlace, vPlace, consume));
    const float zero[2] = {0, 0};
    node->SetDims(zero, DIMS_MAXIMUM);
    return node;
}

CLayout::SizeNode* CLayout::BeginRow(uint32_t hPlace, uint32_t vPlace, bool consume) {
    SizeNode* node = NewNode(CODE_ROW, CalcMarginFlags(hPlace, vPlace, consume));
    const float zero[2] = {0, 0};
    node->SetDims(zero, DIMS_MAXIMUM);
    return node;
}

// Only the child code is stored. The frame is looked up again on each walk, so the child may be
// created after its item.
CLayout::SizeNode* CLayout::AddFrame(uint32_t childCode, uint32_t hPlace, uint32_t vPlace,
                                     bool consume) {
    ASSERTMSG(m_nodes.Count() != 0, "m_nodes.Count() != 0");
    SizeNode* node = NewNode(CODE_FRAME, CalcMarginFlags(hPlace, vPlace, consume));
    node->code = childCode;
    const float zero[2] = {0, 0};
    node->SetDims(zero, DIMS_MAXIMUM);
    return node;
}

// The axis of the enclosing group later decides which direction counts: a space of 4 added as left
// and top is 4 wide in a row and 4 high in a column.
CLayout::SizeNode* CLayout::AddSpace(float size, uint32_t hPlace, uint32_t vPlace) {
    ASSERTMSG(m_nodes.Count() != 0, "m_nodes.Count() != 0");
    uint32_t flags = CalcMarginFlags(hPlace, vPlace, true);
    ASSERTMSG(flags, "marginFlags");
    ASSERTMSG(!(flags & (FLAG_FILL_H | FLAG_FILL_V)), "!(marginFlags & (FILL_H | FILL_V))");
    if (flags & (FLAG_LEFT | FLAG_RIGHT))
        flags |= FLAG_CONSUME_H;
    if (flags & (FLAG_BOTTOM | FLAG_TOP))
        flags |= FLAG_CONSUME_V;
    SizeNode* node = NewNode(CODE_SPACE, flags);
    node->size = size;
    return node;
}

void CLayout::End() {
    ASSERTMSG(m_nodes.Count(), "m_nodes.Count()");
    m_nodes.Add(nullptr);
}

// A child that does not exist counts as hidden even with keep-hidden set, because the lookup fails
// before that flag is read.
bool CLayout::IsVisible(const SizeNode& node) const {
    if (node.m_nodeType != CODE_FRAME)
        return true;
    const uint32_t frame = FrameGetChild(m_frameId, node.code);
    if (!frame)
        return false;
    return FrameIsShown(frame) || (node.dimsFlags & DIMS_FLAG_KEEP_HIDDEN);
}

// One End too many leaves the index short of the last entry and is caught here. A group left open
// runs off the array instead and fails the bounds check inside the walk.
void CLayout::CheckWalkEnd(unsigned index) {
    ASSERTMSG(index == m_nodes.Count() - 1, "index == m_nodes.Count() - 1");
    ASSERTMSG(*m_nodes.Top() == nullptr, "*m_nodes.Top() == NULL");
}

// Leaves *index on the node's last entry: the node itself, or a group's closing null.
Coord2f CLayout::MeasureNode(unsigned* index, Coord2f avail, uint32_t axis) {
    ASSERTMSG(*index < m_nodes.Count(), "index < m_nodes.Count()");
    const SizeNode& node = *m_nodes[*index];
    const bool fixed = node.dimsFlags & DIMS_FLAG_FIXED;
    Coord2f room = avail;
    bool known = false;
    if (node.dimsFlags & DIMS_FLAG_MAXIMUM)
        room = Coord2f{MathMin(room.x, node.dims.x), MathMin(room.y, node.dims.y)};
    // With both lengths fixed the frame is not measured at all. With one, that length replaces the
    // offered room on its axis, and only the other axis is taken from the frame's answer.
    if (fixed) {
        if (node.dims.x != 0 && node.dims.y != 0)
            known = true;
        else if (node.dims.x != 0)
            room.x = node.dims.x;
        else if (node.dims.y != 0)
            room.y = node.dims.y;
    }
    const Coord2f sums = MarginSums(node);
    room = Coord2f{MathMax(0.0f, room.x - sums.x), MathMax(0.0f, room.y - sums.y)};
    Coord2f r{0, 0};
    bool finish = true;
    switch (node.m_nodeType) {
    case CODE_FRAME:
        if (!IsVisible(node))
            finish = false;
        else if (!known)
            r = FrameMeasure(FrameGetChild(m_frameId, node.code), room);
        break;
    case CODE_SPACE: {
        // Keeps just the consume bit of the enclosing group's axis, so the space has a length
        // along that axis and none across it.
        const uint32_t f = FilterSpaceFlags((axis | ~uint32_t(CONSUME_MASK)) & node.m_marginFlags);
        if (f & (FLAG_LEFT | FLAG_RIGHT))
            r.x = node.size;
        else if (f & (FLAG_BOTTOM | FLAG_TOP))
            r.y = node.size;
        break;
    }
    default: {
        const bool row = node.m_nodeType == CODE_ROW;
        const uint32_t groupAxis = row ? FLAG_CONSUME_H : FLAG_CONSUME_V;
        for (++*index;; ++*index) {
            ASSERTMSG(*index < m_nodes.Count(), "index < m_nodes.Count()");
            const SizeNode* child = m_nodes[*index];
            if (!child)
                break;
            // The recursive call also moves the index over the child's whole subtree, so it must
            // run even when the group's size is already known.
            Coord2f c = MeasureNode(index, room, groupAxis);
            c = Coord2f{MathMin(c.x, room.x), MathMin(c.y, room.y)};
            if (known)
                continue;
            if (row) {
                ASSERTMSG(child->m_marginFlags & HORIZONTAL_MASK, "marginFlags & HORIZONTAL_MASK");
                // In a row 200 wide, a consuming item of 20 and a space of 4 leave 176 for the
                // next child. A child that does not consume adds nothing along the row, though its
                // height still counts.
                if (child->m_marginFlags & FLAG_CONSUME_H) {
                    r.x += c.x;
                    room.x -= c.x;
                }
                r.y = MathMax(r.y, c.y);
            } else {
                ASSERTMSG(child->m_marginFlags & VERTICAL_MASK, "marginFlags & VERTICAL_MASK");
                r.x = MathMax(r.x, c.x);
                if (child->m_marginFlags & FLAG_CONSUME_V) {
                    r.y += c.y;
                    room.y -= c.y;
                }
            }
        }
        break;
    }
    }
    // A hidden frame skips its limits and margins here.
    if (finish) {
        if (fixed) {
            if (node.dims.x != 0)
                r.x = node.dims.x;
            if (node.dims.y != 0)
                r.y = node.dims.y;
        } else if (node.dimsFlags & DIMS_FLAG_MINIMUM) {
            if (node.dims.x != 0)
                r.x = MathMax(r.x, node.dims.x);
            if (node.dims.y != 0)
                r.y = MathMax(r.y, node.dims.y);
        }
        r = Coord2f{r.x + sums.x, r.y + sums.y};
    }
    // When nothing is left inside, the node reports all that it was offered: margins of 40 and 40
    // in a width of 50 leave max(0, 50 - 80) = 0, so the width is 50 and not the content plus 80.
    if (room.x == 0)
        r.x = avail.x;
    if (room.y == 0)
        r.y = avail.y;
    return r;
}

// The rectangle is both input and output. Work happens on the copy w, which is written back at the
// end as the room for the next sibling.
void CLayout::ArrangeNode(unsigned* index, Rect2f* margins, uint32_t axis) {
    ASSERTMSG(*index < m_nodes.Count(), "index < m_nodes.Count()");
    const SizeNode& node = *m_nodes[*index];
    ASSERTMSG(MathRectIsValid(*margins), "MathRectIsValid(localMargins)");
    Rect2f w = *margins;
    Coord2f room{w.x1 - w.x0, w.y1 - w.y0};
    if (node.dimsFlags & DIMS_FLAG_MAXIMUM)
        room = Coord2f{MathMin(room.x, node.dims.x), MathMin(room.y, node.dims.y)};
    // Only the consume bit of the enclosing group's axis is kept, so f holds at most one of the
    // two; the either-or shrinking after the children relies on that.
    const uint32_t placement = node.m_marginFlags & ~CONSUME_MASK;
    // A centred node never consumes.
    const uint32_t f =
        placement == FLAG_CENTER ? FLAG_CENTER : placement | (node.m_marginFlags & axis);
    const bool visible = IsVisible(node);
    const float ml = node.margins[0], mb = node.margins[1], mr = node.margins[2],
                mt = node.margins[3];
    if (visible) {
        if (f & FLAG_LEFT)
            w.x0 += ml;
        else if (f & FLAG_RIGHT)
            w.x1 -= mr;
        else if (f & (FLAG_CENTER | FLAG_FILL_H)) {
            w.x0 += ml;
            w.x1 -= mr;
        }
        if (f & FLAG_BOTTOM)
            w.y0 += mb;
        else if (f & FLAG_TOP)
            w.y1 -= mt;
        else if (f & (FLAG_CENTER | FLAG_FILL_V)) {
            w.y0 += mb;
            w.y1 -= mt;
        }
    }
    switch (node.m_nodeType) {
    case CODE_FRAME:
        if (visible) {
            FrameMarginsParams params{};
            const bool fixed = node.dimsFlags & DIMS_FLAG_FIXED;
            const bool minimum = node.dimsFlags & DIMS_FLAG_MINIMUM;
            if (node.dims.x != 0) {
                // A fixed length on an axis that the frame fills falls through to the last branch,
                // shared with maximum limits, where the margins come off and the result stops at
                // 0.
                if (fixed && !(f & FLAG_FILL_H)) {
                    params.inputMask |= 0x1;
                    params.inputDims.x = node.dims.x;
                } else if (minimum) {
                    params.inputMask |= 0x4;
                    params.inputDims.x = node.dims.x;
                } else {
                    params.inputMask |= 0x2;
                    params.inputDims.x = MathMax(node.dims.x - (ml + mr), 0.0f);
                }
            }
            if (node.dims.y != 0) {
                if (fixed && !(f & FLAG_FILL_V)) {
                    params.inputMask |= 0x8;
                    params.inputDims.y = node.dims.y;
                } else if (minimum) {
                    params.inputMask |= 0x20;
                    params.inputDims.y = node.dims.y;
                } else {
                    params.inputMask |= 0x10;
                    params.inputDims.y = MathMax(node.dims.y - (mb + mt), 0.0f);
                }
            }
            FrameLayoutInMargins(FrameGetChild(m_frameId, node.code), f, &w, &params);
        }
        break;
    case CODE_SPACE: {
        const uint32_t sf = FilterSpaceFlags(f);
        ASSERTMSG(sf & EDGE_FLAGS, "spaceFlags & EDGE_FLAGS");
        FrameMarginsShrink(node.size, sf, &w);
        break;
    }
    default: {
        const bool row = node.m_nodeType == CODE_ROW;
        const uint32_t groupAxis = row ? FLAG_CONSUME_H : FLAG_CONSUME_V;
        // A copy of the index is used, so that measuring does not move the real one past the
        // children still to be arranged.
        unsigned probe = *index;
        Coord2f s = MeasureNode(&probe, room, groupAxis);
        const Coord2f sums = MarginSums(node);
        s = Coord2f{MathMax(0.0f, s.x - sums.x), MathMax(0.0f, s.y - sums.y)};
        Rect2f g = w;
        // With w from 0 to 100 and a group 30 high, bottom gives 0 to 30, top 70 to 100 and centre
        // 35 to 65; fill keeps the whole height.
        if (f & FLAG_BOTTOM)
            g.y1 = g.y0 + s.y;
        else if (f & FLAG_TOP)
            g.y0 = w.y1 - s.y;
        else if (!(f & FLAG_FILL_V) && (f & FLAG_CENTER)) {
            const float mid = 0.5f * (w.y0 + w.y1);
            g.y0 = mid - 0.5f * s.y;
            g.y1 = mid + 0.5f * s.y;
        }
        if (f & FLAG_LEFT)
            g.x1 = g.x0 + s.x;
        else if (f & FLAG_RIGHT)
            g.x0 = w.x1 - s.x;
        else if (!(f & FLAG_FILL_H) && (f & FLAG_CENTER)) {
            const float mid = 0.5f * (w.x0 + w.x1);
            g.x0 = mid - 0.5f * s.x;
            g.x1 = mid + 0.5f * s.x;
        }
        ASSERTMSG(MathRectIsValid(g), "MathRectIsValid(fixedRect)");
        for (++*index;; ++*index) {
            ASSERTMSG(*index < m_nodes.Count(), "index < m_nodes.Count()");
            const SizeNode* child = m_nodes[*index];
            if (!child)
                break;
            if (row)
                ASSERTMSG(child->m_marginFlags & HORIZONTAL_MASK, "marginFlags & HORIZONTAL_MASK");
            else
                ASSERTMSG(child->m_marginFlags & VERTICAL_MASK, "marginFlags & VERTICAL_MASK");
            // Children cut their parts from g; w stays as it is until the group as a whole is
            // taken off below.
            ArrangeNode(index, &g, groupAxis);
        }
        if (f & FLAG_CONSUME_V) {
            if (f & (FLAG_BOTTOM | FLAG_TOP))
                FrameMarginsShrink(s.y, f & (FLAG_BOTTOM | FLAG_TOP), &w);
        } else if (f & FLAG_CONSUME_H) {
            if (f & (FLAG_LEFT | FLAG_RIGHT))
                FrameMarginsShrink(s.x, f & (FLAG_LEFT | FLAG_RIGHT), &w);
        }
        break;
    }
    }
    if (visible) {
        // On the consumed axis the margin facing the next sibling is taken now. On the other axis
        // the caller's edges are restored, so that one child's margins do not narrow its siblings.
        if (f & FLAG_CONSUME_H) {
            if (f & FLAG_LEFT)
                FrameMarginsShrink(mr, FLAG_LEFT, &w);
            else if (f & FLAG_RIGHT)
                FrameMarginsShrink(ml, FLAG_RIGHT, &w);
        } else if (ml + mr != 0) {
            w.x0 = margins->x0;
            w.x1 = margins->x1;
        }
        if (f & FLAG_CONSUME_V) {
            if (f & FLAG_BOTTOM)
                FrameMarginsShrink(mt, FLAG_BOTTOM, &w);
            else if (f & FLAG_TOP)
                FrameMarginsShrink(mb, FLAG_TOP, &w);
        } else if (mb + mt != 0) {
            w.y0 = margins->y0;
            w.y1 = margins->y1;
        }
    }
    ASSERTMSG(MathRectIsValid(w), "MathRectIsValid(localMargins)");
    *margins = w;
}

Coord2f CLayout::Measure(Coord2f availDims) {
    ASSERTMSG(m_frameId, "m_frameId");
    if (!m_nodes.Count())
        return Coord2f{0, 0};
    if (availDims.x == 0)
        availDims.x = LAYOUT_UNBOUNDED;
    if (availDims.y == 0)
        availDims.y = LAYOUT_UNBOUNDED;
    unsigned index = 0;
    const Coord2f r = MeasureNode(&index, availDims, FLAG_CONSUME_V);
    CheckWalkEnd(index);
    return r;
}

void CLayout::Arrange(Rect2f* rect) {
    ASSERTMSG(m_frameId, "m_frameId");
    ASSERTMSG(rect, "rect");
    if (!m_nodes.Count())
        return;
    unsigned index = 0;
    // The root is treated like the child of a column, so only its vertical consume bit has an
    // effect on rect.
    ArrangeNode(&index, rect, FLAG_CONSUME_V);
    CheckWalkEnd(index);
}

} // namespace Ui
