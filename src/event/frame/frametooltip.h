// Tooltips: a frame may carry the procedure and create parameter of a tooltip frame and where
// to place it. When the mouse reaches the frame its tooltip frame is created at once (timing
// and content belong to the tooltip's own procedure), measured and placed beside the frame.
// At most one tooltip frame exists: a popup child of the root with child code 0xFFFFFFFF.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

struct Frame;

// One block: the copied create parameter follows the fixed fields.
struct FrameTipRecord {
    uint32_t styles;
    FrameProc proc;
    const void* createParam;
    uint32_t createBytes;
    uint32_t capacity;    // bytes of create parameter the block can hold
    uint32_t anchorFlags; // the point of the frame: 0x2 left, 0x4 right, 0x1 bottom, 0x8 top
    uint32_t alignFlags;  // the point of the tooltip put there, by the same bits
    Coord2f offset;
};

// Installs the part into the frame seams.
void FrameTooltipInstall();

void IFrameTipSet(Frame* frame, uint32_t styles, FrameProc proc, const void* createParam,
                  uint32_t createBytes);
void IFrameTipSetPlacement(Frame* frame, uint32_t anchorFlags, uint32_t alignFlags, Coord2f offset);
void IFrameTipClear(Frame* frame);
bool IFrameTipHas(Frame* frame);
void IFrameTipActivate(Frame* frame);
bool IFrameTipIsTipFrame(const Frame* frame);
void IFrameTipFree(Frame* frame);
const FrameTipRecord* IFrameTipRecord(const Frame* frame);
// The showing tooltip frame's id, or 0.
uint32_t IFrameTipFrameId();
