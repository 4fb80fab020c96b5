// Text models for frames: text laid out in lines inside a rectangle, wrapped at word breaks
// and between CJK characters by the usual punctuation rules, one renderer text model per line.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>

struct FrameModel;

enum : uint32_t {
    FRAME_TEXT_CENTER = 0x1,
    FRAME_TEXT_RIGHT = 0x2,
    FRAME_TEXT_VCENTER = 0x4,
    FRAME_TEXT_BOTTOM = 0x8,
    FRAME_TEXT_SINGLE_LINE = 0x10,
};

enum : uint32_t {
    FRAME_TEXT_FILL_BOUNDS = 0x1,
    FRAME_TEXT_FILL_CHARS = 0x2,
    FRAME_TEXT_FILL_LINES = 0x4,
    FRAME_TEXT_USE_PEN = 0x8,
};

struct FrameTextLine {
    const char16_t* text;
    uint32_t chars;   // drawn
    uint32_t advance; // consumed, skipped break characters included
    float x0, y0, x1, y1;
};

struct FrameTextParams {
    uint32_t flags;
    Rect2f* bounds;
    uint32_t* chars;
    CArray<FrameTextLine>* lineData;
    Coord2f* pen;
};

// Builds the lines of text in rect (y grows upward) in a text style (-1: frameStyle). colour
// with alpha 0 takes the style's. models, when given, receives one model per line, the caller
// owning them. False when nothing could be laid out (no font height).
bool IFrameTextBuild(uint32_t frameStyle, const char16_t* text, uint32_t length, const Rect2f& rect,
                     uint32_t layoutFlags, uint32_t style, uint32_t fontFlags, uint32_t color,
                     const FrameTextParams* params, CArray<FrameModel*>* models);
bool IFrameTextIsCjk(char16_t c);
// Whether a line may break before text[q] (q > 0).
bool IFrameTextCanBreakBefore(const char16_t* text, uint32_t q);

// Installs the builder into the frame seams (the frame API's text calls).
void FrameTextBuildInstall();
