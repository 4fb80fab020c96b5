// Text styles and text decoding for frames: a style names a font, font flags, a colour and
// the markup tag that selects it; every frame has a style. Coded strings are decoded for a
// frame and delivered to it later as message 54.
#pragma once

#include <cstdint>

struct Frame;

struct FrameTextStyle {
    uint32_t fontIndex;
    uint32_t fontFlags;
    uint32_t color;      // 0xAARRGGBB
    const char16_t* tag; // own copy, or null
};

// param1 of FRAME_MSG_TEXT_DECODED.
struct FrameMsgTextDecoded {
    uint32_t value;
    const char16_t* text;
};

void FrameTextStyleDefine(uint32_t style, uint32_t fontIndex, uint32_t fontFlags, uint32_t color,
                          const char16_t* tag);
// The first style with the tag (ASCII case ignored), or -1.
int FrameTextStyleFindByTag(const char16_t* textMlFontTag);
const FrameTextStyle& IFrameTextGetStyle(uint32_t style);
// The line height of the style's font in UI units.
float IFrameTextStyleHeight(uint32_t style);
void IFrameTextStylesClear();

void FrameTextDecode(uint32_t frameId, const char16_t* codedString, uint32_t value);
void IFrameTextCancelFrame(Frame* frame);
unsigned IFrameTextPendingDecodes();

// Installs the styles and decoding into the frame seams.
void FrameTextInstall();
