// The progress bar: a value between 0 and a maximum shown as a filled part of its rect,
// horizontal or vertical by its shape, with an optional caption (an automatic percentage or
// count, or a coded text). It can run by itself and tells its parent when it reaches an end.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct FrameModel;

enum : uint32_t {
    CTL_PROGRESS_STYLE_AUTO_PERCENT = 0x2000,
    CTL_PROGRESS_STYLE_AUTO_COUNT = 0x4000,
};
constexpr uint32_t CTL_PROGRESS_AUTO_TEXT_STYLE_MASK = 0x6000;

enum : uint32_t {
    CTL_PROGRESS_MSG_GET_CURR = 70,
    CTL_PROGRESS_MSG_GET_MAX = 71,
    CTL_PROGRESS_MSG_SET_CURR = 72,
    CTL_PROGRESS_MSG_SET_SPEED = 73,
    CTL_PROGRESS_MSG_SET_MAX = 74,
    CTL_PROGRESS_MSG_SET_PERCENT = 75,
    CTL_PROGRESS_MSG_SET_CAPTION = 76,
    CTL_PROGRESS_MSG_DRAW_TEXT = 77,
    CTL_PROGRESS_MSG_DRAW = 78,
    CTL_PROGRESS_MSG_INVALIDATE = 79,
};

constexpr uint32_t CTL_PROGRESS_NOTIFY_DONE = 6;

// p1 of CTL_PROGRESS_MSG_DRAW.
struct CtlProgressDraw {
    uint32_t layerMask;
    Rect2f frameRect;
    Rect2f clientRect;
    uint32_t curr;
    uint32_t max;
    const char16_t* text; // null when it has fewer than two characters
};

int CtlProgressProc(const FrameMsgHdr* hdr, void* param1, void* param2);

void CtlProgressSetSpeed(uint32_t frameId, float incrementsPerSecond);
// Taller than wide.
bool CtlProgressRectIsVertical(const Rect2f& rect);
// Turns a vertical rect a quarter turn in place: {y0, -x1, y1, -x0}.
void CtlProgressRotateRect(Rect2f* rect);
// Gives each model the world transform that turns it a quarter back (x' = -y, y' = x), so art
// built on a rect turned by CtlProgressRotateRect shows upright in the vertical rect.
void CtlProgressRotateModels(unsigned count, FrameModel* const* models);
