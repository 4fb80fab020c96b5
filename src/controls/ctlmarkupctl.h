// The markup text control: a localised text in the markup language, decoded by the frame text
// service and laid out by CtlTextMl::Markup (runs wrapped by the frame text layout, breaks,
// fonts, colours, indentation with bullets, images with text flowing beside them). Images are
// image-control children and each line of anchor text a text-button child that reports its
// clicks with the anchor's id. The class takes no keyboard focus.
#pragma once

#include "base/rtl/array.h"
#include "controls/ctlmarkup.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    CTL_TEXTML_STYLE_SINGLE_LINE = 0x2000,
    CTL_TEXTML_STYLE_COLLECT_ANCHORS = 0x4000,
    CTL_TEXTML_STYLE_CLICK_ON_PRESS = 0x8000,
};

enum : uint32_t {
    CTL_TEXTML_MSG_DECODE_AGAIN = 70,
    CTL_TEXTML_MSG_GET_ANCHOR_TEXT = 71,
    CTL_TEXTML_MSG_GET_ANCHOR_PARAM = 72,
    CTL_TEXTML_MSG_GET_DECODED_TEXT = 73,
    CTL_TEXTML_MSG_GET_CODED_TEXT = 74,
    CTL_TEXTML_MSG_SET_ANCHOR_COLOR = 75,
    CTL_TEXTML_MSG_SET_ANCHOR_TEXT_STYLE = 76,
    CTL_TEXTML_MSG_SET_ANCHOR_HOVER_COLOR = 77,
    CTL_TEXTML_MSG_SET_TEXT_COLOR = 78,
    CTL_TEXTML_MSG_SET_FILTER_DECODED = 79,
    CTL_TEXTML_MSG_SET_EFFECTS = 80,
    CTL_TEXTML_MSG_SET_CODED_TEXT = 82,
    CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES = 83,
};

enum : uint32_t {
    CTL_TEXTML_NOTIFY_ANCHORS = 6,
    CTL_TEXTML_NOTIFY_ANCHOR_CLICK = 7,
    CTL_TEXTML_NOTIFY_FILTER = 8,
    CTL_TEXTML_NOTIFY_DECODED = 9,
};

// Child codes.
enum : uint32_t {
    CTL_TEXTML_CHILD_IMAGE = 0,
    CTL_TEXTML_CHILD_ANCHOR_IMAGE = 1,
    CTL_TEXTML_CHILD_ANCHOR = 2,
};

namespace CtlTextMl {
struct AnchorParam {
    uint32_t anchorId;
    char16_t anchorText[CTL_MARKUP_TEXT_CHARS];
};
struct Segment {
    uint32_t anchorId;
    char16_t* text; // owned, terminated
};
// p1 of CTL_TEXTML_NOTIFY_ANCHORS.
struct SegmentList {
    const Segment* segments;
    uint32_t count;
};

// p1 of messages 71 and 72.
struct AnchorQuery {
    uint32_t anchorId;
    uint32_t maxChars;
};
// p1 of message 83.
struct CodedTextImages {
    const char16_t* codedText;
    uint32_t imageCount;
    const char16_t* const* imageFilenames;
};

using ImageCallback = void (*)(const MarkupStyle& style, HANDLE material, Coord2f position,
                               Coord2f size, Coord2f artSize, Coord2f viewPos, Coord2f viewSize,
                               void* instance);
// Lays out at most *count characters from the pen (offset: x from the rect's left edge, y the
// line offset from its top, 0 or negative), reports in *count how many it used, advances the
// offset and writes the bounds of what it laid out.
using RunCallback = void (*)(const MarkupStyle& style, const Rect2f& runRect, Coord2f* offset,
                             Rect2f* bounds, uint32_t* count, const char16_t* text, void* instance);

// Walks a decoded text. A null image callback skips images entirely.
void Markup(const MarkupStyle& base, float baseLineHeight, const Rect2f& rect, Rect2f* outBounds,
            const char16_t* text, const HANDLE* images, uint32_t imageCount,
            ImageCallback imageCallback, RunCallback runCallback, void* instance);
} // namespace CtlTextMl

int CtlTextMlProc(const FrameMsgHdr* hdr, void* param1, void* param2);

void CtlTextMlGetDecodedText(uint32_t frameId, CArray<char16_t>* out);
void CtlTextMlGetCodedText(uint32_t frameId, CArray<char16_t>* out);
void CtlTextMlGetAnchorText(uint32_t frameId, uint32_t anchorId, char16_t* buffer,
                            uint32_t maxChars);
void CtlTextMlGetAnchorParam(uint32_t frameId, uint32_t anchorId, char16_t* buffer,
                             uint32_t maxChars);
void CtlTextMlSetCodedText(uint32_t frameId, const char16_t* codedText);
