// The slider: picks an integer in a range by dragging a thumb along a track, by holding the
// mouse beside the thumb (it walks toward the mouse one value at a time) or with the arrow
// keys. It changes its own value and tells the parent afterwards.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t CTL_SLIDER_STYLE_VERTICAL = 0x2000;

enum : uint32_t {
    CTL_SLIDER_MSG_SET_RANGE = 70,
    CTL_SLIDER_MSG_SET_VALUE = 71,
    CTL_SLIDER_MSG_GET_VALUE = 72,
    CTL_SLIDER_MSG_GET_METRICS = 73,
};

enum : uint32_t {
    CTL_SLIDER_NOTIFY_PRESSED = 6,
    CTL_SLIDER_NOTIFY_CHANGED = 7,
    CTL_SLIDER_NOTIFY_RELEASED = 8,
};

// Elements the slider builds.
enum : uint32_t {
    CTL_SLIDER_ELEMENT_TRACK = 1,
    CTL_SLIDER_ELEMENT_THUMB = 2,
};

struct CtlSliderRange {
    int32_t min, max;
};

// p1 of CTL_SLIDER_MSG_GET_METRICS; the getters of the slider write through p1.
struct CtlSliderMetrics {
    float trackThickness;
    float thumbHeight;
    float thumbWidth;
};

int CtlSliderProc(const FrameMsgHdr* hdr, void* param1, void* param2);

int32_t CtlSliderGetValue(uint32_t frameId);
void CtlSliderSetValue(uint32_t frameId, int32_t value);
void CtlSliderSetRange(uint32_t frameId, int32_t min, int32_t max);
