/*
 * Stacks the panes of the carried bags in one scrolling view and keeps the stack up to date. Build
 * makes the chain of window, view and list and hands the list two handlers, MeasureList and
 * ArrangeList, which must agree on the height a pane takes. Rebuild then fills the list with one
 * InvBagProc pane for each slot up to INV_AGGREGATE_LAST_BAG that has a bag. Bag notices and a
 * change of the continuous preference run Rebuild again, while a pane that changed its own size
 * only causes a new layout. No bag content is kept here; the panes read it themselves.
 */
#include "ui/game/items/inventory/invaggregate.h"

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/item/itinv.h"
#include "pref/pref.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/inventory/invbag.h"

#include <algorithm>

namespace invaggregate {

constexpr uint32_t VIEW_STYLES = 0x20000;
constexpr uint32_t MOUSE_FLAGS_SET = 8;
constexpr Coord2u MIN_SIZE{240, 200}, MAX_SIZE{665, 765};
constexpr uint32_t SEPARATE_STYLES = INV_BAG_STYLE_FIT_WIDTH;
constexpr uint32_t CONTINUOUS_STYLES =
    INV_BAG_STYLE_NO_HEADER | INV_BAG_STYLE_FIT_WIDTH | INV_BAG_STYLE_CONTINUOUS;
// Must equal the height InvBagMeasure gives a pane with no rows; if that changed alone, such a
// pane would take space and push the next bag down, away from the row it continues.
constexpr float NO_ROW_HEIGHT = 1; // a continuous pane whose cells all sit in the row before

bool Continuous() {
    return PrefGetFlag(INV_PREF_FLAG_CONTINUOUS_BAGS) != 0;
}

// The height a pane takes in the stack: a continuous pane without a row of its own takes none,
// so the next bag goes on filling the same row.
float StackHeight(float h, bool continuous) {
    return continuous && h <= NO_ROW_HEIGHT ? 0.0f : h;
}

// Places panes from the top down: y grows upward, so the first pane ends at size.y and top moves
// down by what the pane takes. With separate panes of 56 and 106 in a height of 200, the first
// stands at y 144 and the second at 34.
void ArrangeList(const CArray<uint32_t>& items, Coord2f size) {
    const bool continuous = Continuous();
    float top = size.y;
    for (uint32_t i = 0; i < items.Count(); ++i) {
        const float h = FrameMeasure(items[i], Coord2f{size.x, 0}).y;
        FrameSetRect(items[i], Coord2f{0, top - h}, Coord2f{size.x, h});
        top -= StackHeight(h, continuous) + (continuous ? 0.0f : INV_AGGREGATE_GAP);
    }
}

void MeasureList(const CArray<uint32_t>& items, FrameMsgMeasure* m) {
    if (!m || !m->result)
        return;
    const bool continuous = Continuous();
    float sum = 0, width = 0;
    for (uint32_t i = 0; i < items.Count(); ++i) {
        const Coord2f s = FrameMeasure(items[i], Coord2f{m->w, 0});
        sum += StackHeight(s.y, continuous) + (continuous ? 0.0f : INV_AGGREGATE_GAP);
        width = std::max(width, s.x);
    }
    // Each separate pane added a gap, the last one too, which is taken off here; an empty list
    // would come to -4 and is held at 0.
    if (!continuous)
        sum = std::max(0.0f, sum - INV_AGGREGATE_GAP);
    *m->result = Coord2f{std::max(width, m->w), sum};
}

uint32_t View(uint32_t window) {
    return FrameGetChild(window, INV_AGGREGATE_CHILD_VIEW);
}

void Rebuild(uint32_t window) {
    const uint32_t list = InvAggregateList(window);
    if (!list)
        return;
    // The list is emptied first so that slots keep their order and no slot appears twice. Styles
    // are given to a pane when it is added, which is why a changed preference needs new panes
    // rather than a new layout.
    FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    const uint32_t styles = Continuous() ? CONTINUOUS_STYLES : SEPARATE_STYLES;
    // The slot number serves as the item code and, cast to a pointer, as the create parameter;
    // slot 0 thus arrives as null, which InvBag::OnCreate reads as slot 0.
    for (uint32_t slot = 0; slot <= INV_AGGREGATE_LAST_BAG; ++slot)
        if (GmItem().bagSlotId(int32_t(slot)) != 0)
            CtlFrameListAddItem(list, styles, slot, InvBagProc,
                                reinterpret_cast<void*>(uintptr_t(slot)));
    FrameUpdateSize(list);
    FrameInvalidateLayout(list);
}

void Build(uint32_t window) {
    FrameSetMouseFlags(window, MOUSE_FLAGS_SET, 0);
    if (const uint32_t view = FrameCreate(window, VIEW_STYLES, INV_AGGREGATE_CHILD_VIEW,
                                          UiCtlViewProc, nullptr, nullptr)) {
        const CtlViewContent content{0, CtlFrameListProc, nullptr};
        CtlViewSetContent(view, &content);
        if (const uint32_t list = CtlViewGetPage(view)) {
            FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_ARRANGE_HANDLER,
                         reinterpret_cast<void*>(ArrangeList), nullptr);
            CtlFrameListSetMeasureHandler(list, MeasureList);
        }
    }
    FrameSetMinSize(window, MIN_SIZE);
    FrameSetMaxSize(window, MAX_SIZE);
    for (uint32_t msg : {uint32_t(UI_MSG_ITEM_BAG_SLOT), uint32_t(UI_MSG_ITEM_BAGS_SWAPPED),
                         uint32_t(UI_MSG_ITEM_BAG_REMOVED), uint32_t(UI_MSG_PREF_FLAG_CHANGED)})
        FrameRegisterMsg(window, msg);
    Rebuild(window);
}

// A pane rebuilt itself for a new bag size: the stack is laid out again. The pane is not
// destroyed from inside its own notice.
void OnNotify(uint32_t window, const FrameNotify* n) {
    if (!n || n->code != INV_AGGREGATE_CHILD_VIEW || n->notifyId != CTL_FRAMELIST_NOTIFY_ITEM)
        return;
    const auto* item = static_cast<const FrameNotify*>(n->param1);
    if (!item || item->notifyId != INV_BAG_NOTIFY_RESIZED)
        return;
    // The pane already has its new cells by now, as RebuildPane notifies last; the list only has
    // to measure and place it again.
    if (const uint32_t list = InvAggregateList(window)) {
        FrameUpdateSize(list);
        FrameInvalidateLayout(list);
    }
}

} // namespace invaggregate

uint32_t InvAggregateList(uint32_t window) {
    const uint32_t view = invaggregate::View(window);
    return view ? CtlViewGetPage(view) : 0;
}

int InvAggregateProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t window = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        invaggregate::Build(window);
        return result;
    }
    case FRAME_MSG_RECT_CHANGED:
        if (const auto* r = static_cast<const FrameMsgRectChanged*>(p1))
            if (const uint32_t view = invaggregate::View(window))
                FrameSetRect(view, Coord2f{0, 0}, r->clientSize);
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1)) {
            if (const uint32_t view = invaggregate::View(window); view && m->result)
                *m->result = FrameMeasure(view, Coord2f{m->w, m->h});
            return 1;
        }
        break;
    case FRAME_MSG_NOTIFY:
        invaggregate::OnNotify(window, static_cast<const FrameNotify*>(p1));
        return 0;
    case UI_MSG_ITEM_BAG_SLOT:
    case UI_MSG_ITEM_BAGS_SWAPPED:
    case UI_MSG_ITEM_BAG_REMOVED:
        invaggregate::Rebuild(window);
        return 0;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (const auto* change = static_cast<const PrefChangeMsg*>(p1);
            change && change->pref == INV_PREF_FLAG_CONTINUOUS_BAGS)
            invaggregate::Rebuild(window);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
