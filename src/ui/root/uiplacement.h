// The placement container: an invisible, click-through frame that keeps its children aligned
// to the parent edge it sits nearest to, so that a window dragged to the right side grows
// towards the left. Its class word holds its anchor flags (FRAME_ANCHOR_*; none on an axis
// means centred).
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    PLACEMENT_MSG_ADD = 70,    // p1: const UiPlacementItem*; p2: uint32_t* the child, or null
    PLACEMENT_MSG_REMOVE = 71, // p1: the child code
    PLACEMENT_MSG_GET = 72,    // p1: the child code; p2: uint32_t* the child or 0 (required)
};

// Styles every child gets: it lays itself out and takes its size from the container.
constexpr uint32_t UI_PLACEMENT_CHILD_STYLES = 0x300;

struct UiPlacementItem {
    uint32_t styles;
    uint32_t code;
    FrameProc proc;
    void* createParam;
};

int UiPlacementContainerProc(const FrameMsgHdr* hdr, void* param1, void* param2);
uint32_t UiPlacementContainerAdd(uint32_t container, uint32_t styles, uint32_t code, FrameProc proc,
                                 void* createParam);
uint32_t UiPlacementContainerGet(uint32_t container, uint32_t code);
