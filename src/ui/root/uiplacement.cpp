/*
 * Positions child frames inside a container from anchor flags kept in the container's class word.
 * A move message recomputes those flags and invalidates the layout when they differ; a rect change
 * measures the children and places them by the stored flags. The two functions at the end are
 * senders that pack their arguments into a message and read the child's id back through a local.
 */
#include "ui/root/uiplacement.h"

#include "base/rtl/err.h"
#include "event/frame/frameinput.h"
#include "ui/root/uiutil.h"

namespace {
namespace uiplacement {

// Child codes travel in the pointer argument itself, so this undoes the cast made in
// UiPlacementContainerGet.
uint32_t Word(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// The near flag wins if both are set. With whole 200 and part 50, near gives 0, far gives 150 and
// neither gives 75.
float Place(uint32_t flags, uint32_t nearFlag, uint32_t farFlag, float whole, float part) {
    if (flags & nearFlag)
        return 0.0f;
    if (flags & farFlag)
        return whole - part;
    return whole / 2 - part / 2;
}

void Arrange(uint32_t frame, uint32_t flags, Coord2f size) {
    for (uint32_t child = FrameGetRelative(frame, FRAME_REL_FIRST_CHILD, 0); child;
         child = FrameGetRelative(frame, FRAME_REL_NEXT_CHILD, child)) {
        const Coord2f want = FrameMeasure(child, size);
        const float x = Place(flags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, size.x, want.x);
        const float y = Place(flags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, size.y, want.y);
        FrameSetRect(child, {x, y}, want);
    }
}

} // namespace uiplacement
} // namespace

int UiPlacementContainerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uiplacement;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(frame, 0, ~0u);
        return 0;
    case FRAME_MSG_MOVED: {
        const auto* m = static_cast<const FrameMsgMoved*>(p1);
        const uint32_t flags = UiCalcAnchorFlags(m->pos, m->size, m->parentSize, false);
        // The new flags are stored before the layout is invalidated, because Arrange reads them
        // from the class word. An unchanged result costs no new layout.
        if (flags != uint32_t(*hdr->param)) {
            *hdr->param = flags;
            FrameInvalidateLayout(frame);
        }
        break;
    }
    case FRAME_MSG_RECT_CHANGED:
        Arrange(frame, uint32_t(*hdr->param),
                static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE: {
        // Answers with the offered size, so the children have no influence on how large the
        // container is.
        const auto* m = static_cast<const FrameMsgMeasure*>(p1);
        *m->result = Coord2f{m->w, m->h};
        return 1;
    }
    case PLACEMENT_MSG_ADD: {
        if (!p1)
            return 0;
        const auto* item = static_cast<const UiPlacementItem*>(p1);
        const uint32_t child = FrameCreate(frame, item->styles | UI_PLACEMENT_CHILD_STYLES,
                                           item->code, item->proc, item->createParam, nullptr);
        if (p2)
            *static_cast<uint32_t*>(p2) = child;
        return 1;
    }
    case PLACEMENT_MSG_REMOVE:
        // Removing a child that is already gone changes nothing.
        if (const uint32_t child = FrameGetChild(frame, Word(p1)))
            FrameDestroy(child);
        return 1;
    case PLACEMENT_MSG_GET:
        ASSERTMSG(p2, "itemFrame");
        if (p2)
            *static_cast<uint32_t*>(p2) = FrameGetChild(frame, Word(p1));
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

uint32_t UiPlacementContainerAdd(uint32_t container, uint32_t styles, uint32_t code, FrameProc proc,
                                 void* createParam) {
    using namespace uiplacement;
    const UiPlacementItem item{styles, code, proc, createParam};
    // Stays 0 if the message is not answered, so callers can test the result.
    uint32_t child = 0;
    FrameSendMsg(container, PLACEMENT_MSG_ADD, const_cast<UiPlacementItem*>(&item), &child);
    return child;
}

uint32_t UiPlacementContainerGet(uint32_t container, uint32_t code) {
    using namespace uiplacement;
    uint32_t child = 0;
    FrameSendMsg(container, PLACEMENT_MSG_GET, reinterpret_cast<void*>(uintptr_t(code)), &child);
    return child;
}
