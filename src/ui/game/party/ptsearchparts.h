// Small pieces the party search window and its pages share: placing children in margins,
// answering the layout pass, walking a frame list and passing a list's selection up.
#pragma once

#include "controls/ctlframelist.h"
#include "event/frame/frame.h"
#include "ui/game/party/ptsearchsvc.h"

#include <cstdint>

// Lays children out (or, with used, measures them) in a rect, one placement at a time.
class CPtSearchPlacer {
  public:
    CPtSearchPlacer(uint32_t frame, Coord2f size, Coord2f* used)
        : m_frame(frame), m_rect{0, 0, size.x, size.y}, m_used(used) {}
    void Place(uint32_t code, uint32_t flags, FrameMarginsParams* params = nullptr) {
        const uint32_t child = FrameGetChild(m_frame, code);
        if (!child || !FrameIsShown(child))
            return;
        if (m_used)
            FrameMeasureInMargins(child, MeasureFlags(flags), &m_rect, m_used, params);
        else
            FrameLayoutInMargins(child, flags, &m_rect, params);
    }
    // Takes room from an edge, counted in the measure.
    void Gap(float amount, uint32_t edge) {
        if (m_used)
            FrameMarginsConsume(amount, edge, &m_rect, m_used);
        else
            FrameMarginsShrink(amount, edge, &m_rect);
    }
    void Shrink(float amount, uint32_t edges) { FrameMarginsShrink(amount, edges, &m_rect); }
    Rect2f& Rect() { return m_rect; }

  private:
    // Measuring, a child that fills the height answers its own height: filling would answer
    // whatever height was offered, and a measure that offers none offers no bound.
    static uint32_t MeasureFlags(uint32_t flags) {
        if (!(flags & FRAME_MARGINS_FILL_HEIGHT))
            return flags;
        return (flags & ~uint32_t(FRAME_MARGINS_FILL_HEIGHT)) | FRAME_MARGINS_TOP;
    }
    uint32_t m_frame;
    Rect2f m_rect;
    Coord2f* m_used;
};

inline FrameMarginsParams PtSearchWidth(float w) {
    return FrameMarginsParams{0x1, Coord2f{w, 0}, {}, {}};
}

// The layout pass as one arrange(size, used): used is null when placing and the measure to fill
// when measuring.
template <class F> void PtSearchArrange(const FrameMsgRectChanged* m, F&& arrange) {
    if (m)
        arrange(m->clientSize, nullptr);
}
template <class F> void PtSearchMeasure(const FrameMsgMeasure* m, F&& arrange) {
    if (!m || !m->result)
        return;
    Coord2f used{0, 0};
    arrange(Coord2f{m->w, m->h}, &used);
    *m->result = used;
}

// Calls fn(frame, code) for every item of a frame list, in list order.
template <class F> void PtSearchForEachItem(uint32_t list, F&& fn) {
    uint32_t frame = 0, code = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    while (frame) {
        const uint32_t current = code;
        uint32_t next = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, current, &next, &code);
        fn(frame, current);
        frame = next;
    }
}

// Passes a selectable list's notification up from frame: a selection as notify 7 with the
// id, a selection that went as notify 7 with 0 (unless quiet) and an item's double click
// (its notify 8) as notify 6 after selecting it.
void PtSearchPassListNotify(uint32_t frame, const FrameNotify& n, bool quietDeselect);

// The answer to a message an object handled: UI messages go on to the lower classes as well
// (the dialog and page classes listen for some), the object's own messages stop there.
inline int PtSearchHandled(const FrameMsgHdr* hdr, void* p1, void* p2, int answer) {
    if (hdr->msgId < PT_SEARCH_UI_MSG_FIRST)
        return answer;
    const int below = FrameCallBaseProc(hdr, p1, p2);
    return answer ? answer : below;
}
