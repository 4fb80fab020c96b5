// Layout by anchors: a frame may place its children by an ordered list of anchors, each naming
// a child by its code and saying where it goes in the client area (against an edge or the
// centre, or beside, aligned with or centred on a child placed earlier). The list places the
// children after the frame's own rect is settled and yields the client size they need.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstddef>
#include <cstdint>

struct Frame;

enum : uint32_t {
    FRAME_ANCHOR_ABOVE = 0x1,
    FRAME_ANCHOR_RIGHT_OF = 0x2,
    FRAME_ANCHOR_LEFT_OF = 0x4,
    FRAME_ANCHOR_BELOW = 0x8,
    FRAME_ANCHOR_BAND = 0x10,
    FRAME_ANCHOR_GAP = 0x20,
    FRAME_ANCHOR_ALIGN_BOTTOM = 0x40,
    FRAME_ANCHOR_CENTER = 0x80,
    FRAME_ANCHOR_ALIGN_LEFT = 0x100,
    FRAME_ANCHOR_ALIGN_RIGHT = 0x200,
    FRAME_ANCHOR_ALIGN_TOP = 0x400,
    FRAME_ANCHOR_CLIENT = 0x800,
    FRAME_ANCHOR_FILL_WIDTH = 0x10000,
    FRAME_ANCHOR_FILL_HEIGHT = 0x20000,
    FRAME_ANCHOR_NO_MEASURE_HEIGHT = 0x40000,
    FRAME_ANCHOR_NO_MEASURE_WIDTH = 0x80000,
    FRAME_ANCHOR_MATCH_REF = 0x100000,
    FRAME_ANCHOR_MAX_REF = 0x200000,
    FRAME_ANCHOR_MIN_REF = 0x400000,
    FRAME_ANCHOR_MAX_PAIR = 0x800000,
    FRAME_ANCHOR_MIN_PAIR = 0x1000000,
    FRAME_ANCHOR_OFFSET_PAIR = 0x2000000,
    FRAME_ANCHOR_SKIP_HIDDEN = 0x4000000,
};
constexpr uint32_t FRAME_ANCHOR_SIDES = 0xF;
constexpr uint32_t FRAME_ANCHOR_PAIR_FLAGS = 0x3800000;
constexpr unsigned FRAME_ZONES = 9;

// One pass over a frame's anchor list, on the stack. Coordinates are client coordinates: x
// from the client area's left edge, y upward from its bottom edge.
struct FrameLayoutState {
    CArray<uint32_t> anchorFlags{64}; // the flags that define each placed child's zone
    Rect2f zones[FRAME_ZONES];
    float w = 0, h = 0;
    float gap = 0; // the line height of text style 0
    CArray<uint32_t> codes{64};
    CArray<Rect2f> rects{16};

    FrameLayoutState(Coord2f area, float lineGap);
};

// An entry of a frame's anchor list.
class FrameLayoutItem {
  public:
    virtual ~FrameLayoutItem() = default;
    virtual void AddExtent(const FrameLayoutState&, Coord2f*) const {}
    virtual void Place(FrameLayoutState*, Frame*, bool) const {}
    virtual bool IsFor(uint32_t) const { return false; }

    static void* operator new(size_t bytes);
    static void operator delete(void* block);
};

class FrameAnchor final : public FrameLayoutItem {
  public:
    FrameAnchor(uint32_t code, uint32_t flags, int32_t relCode);
    void AddExtent(const FrameLayoutState& state, Coord2f* size) const override;
    void Place(FrameLayoutState* state, Frame* frame, bool apply) const override;
    bool IsFor(uint32_t code) const override { return code == m_code; }

    uint32_t m_code;
    uint32_t m_flags;
    int32_t m_relCode; // -1: the child placed just before
    Coord2f m_pair1{0, 0};
    Coord2f m_pair2{0, 0};
};

// The zone a set of anchor flags names: row * 3 + column.
unsigned IFrameZoneOf(uint32_t flags);
float IFrameZoneWidth(const FrameLayoutState& state, unsigned zone);
float IFrameZoneHeight(const FrameLayoutState& state, unsigned zone);

void IFrameAddAnchor(Frame* frame, uint32_t code, uint32_t flags, uint32_t relCode);
// Appends an entry the caller built (the list owns it from then on).
void IFrameAddLayoutItem(Frame* frame, FrameLayoutItem* item);
void IFrameAnchorsApply(Frame* frame, Coord2f clientSize);
Coord2f IFrameAnchorsMeasure(Frame* frame, Coord2f availableClientSize);
void IFrameAnchorsFree(Frame* frame);
