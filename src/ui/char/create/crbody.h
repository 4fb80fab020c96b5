// The body page of character creation: a vertical slider beside the character that sets its
// height, placed along the character as the pre-game scene reports it on screen and hidden
// while the character is not wholly in view. Create parameter: the creation context.
#pragma once

#include "controls/ctlslider.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"

#include <cstdint>

enum : uint32_t {
    CR_BODY_CHILD_LABEL = 0,
    CR_BODY_CHILD_SLIDER = 1,
    CR_BODY_CHILD_MARKER = 2,
};
// The slider tells the page of the track model it built (p1: a new reference the page takes).
constexpr uint32_t CR_BODY_MSG_TRACK_MODEL = 71;
constexpr int32_t CR_HEIGHT_MIN = -8;
constexpr int32_t CR_HEIGHT_MAX = 7;

int CrBodyScaleProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The signed height of the packed height field.
int32_t CrHeightFromField(uint32_t field);

// The slider's place for the character's extent {low, high} on screen (-1..1 on y), given the
// page's coordinates of both and half the screen's width; false when the slider hides.
struct CrBodyPlace {
    Coord2f sliderPos, sliderSize;
    Coord2f markerPos, markerSize;
    Coord2f labelPos;
};
bool CrBodyExtentShown(const float extent[2]);
CrBodyPlace CrBodyPlaceFor(float y0, float y1, float halfWidth);

// The page's slider: the track runs across the page and its thumb is the page's width.
CtlSliderMetrics CrBodySliderMetrics(float screenWidth);

// The track strip over the element's rect: three columns (left edge, 87 before the right edge,
// right edge) of two vertices each (top, bottom), `thickness` high about the rect's middle. False
// when the rect has no length.
constexpr unsigned CR_BODY_TRACK_VERTICES = 6;
bool CrBodyTrackStrip(const Rect2f& rect, float thickness,
                      FrameModelVertex out[CR_BODY_TRACK_VERTICES]);
// The track's texture offset along u after the page has lived `seconds`.
float CrBodyTrackScroll(float seconds);
