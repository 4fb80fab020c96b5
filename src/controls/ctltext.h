// The text control: one block of static text in a frame, either a coded string that the frame
// text service decodes (again on every language change) or a literal text. Also the text
// helpers every control of this library draws and measures with.
#pragma once

#include "base/rtl/array.h"
#include "controls/ctlcommon.h"
#include "event/frame/frame.h"
#include "event/frame/frametextbuild.h"

#include <cstdint>

enum : uint32_t {
    CTLTEXT_STYLE_CENTER = 0x4000,
    CTLTEXT_STYLE_RIGHT = 0x8000,
    CTLTEXT_STYLE_BOTTOM = 0x10000,
    CTLTEXT_STYLE_VCENTER = 0x20000,
    CTLTEXT_STYLE_SINGLE_LINE = 0x80000,
    CTLTEXT_STYLE_MODEL = 0x100000,
};

enum : uint32_t {
    CTLTEXT_MSG_GET_CODED_TEXT = 70,
    CTLTEXT_MSG_GET_COLOR = 71,
    CTLTEXT_MSG_GET_DECODED_TEXT = 72,
    CTLTEXT_MSG_SET_MODEL_COLOR = 73,
    CTLTEXT_MSG_SET_COLOR = 74,
    CTLTEXT_MSG_SET_EFFECTS = 75,
    CTLTEXT_MSG_SET_CODED_TEXT = 76,
    CTLTEXT_MSG_SET_TEXT = 77,
};

constexpr uint32_t CTLTEXT_NOTIFY_DECODED = 6;

// Text effect bits of the font layer.
enum : uint32_t {
    CTL_TEXT_EFFECT_BOLD = 0x1,
    CTL_TEXT_EFFECT_HOTKEY = 0x2,
    CTL_TEXT_EFFECT_STRIKEOUT = 0x80,
    CTL_TEXT_EFFECT_UNDERLINE = 0x100,
};

constexpr uint32_t CTL_TEXT_LENGTH_ALL = 0xFFFFFFFFu;
constexpr uint32_t CTL_TEXT_STYLE_FRAME = 0xFFFFFFFFu; // the frame's own text style

int CtlTextProc(const FrameMsgHdr* hdr, void* param1, void* param2);

void CtlTextGetCodedText(uint32_t frameId, CArray<char16_t>* out);
void CtlTextGetDecodedText(uint32_t frameId, CArray<char16_t>* out);
void CtlTextSetColor(uint32_t frameId, const uint32_t* color);
void CtlTextSetEffects(uint32_t frameId, uint32_t effects);
void CtlTextSetCodedText(uint32_t frameId, const char16_t* codedText);
void CtlTextSetText(uint32_t frameId, const char16_t* text);

// Lays a text out in the frame's text style (or `style`) and puts its models on a content
// layer; `outModels`, when given, receives the models with a reference of their own. False when
// nothing could be laid out.
bool CtlTextLayerText(uint32_t frameId, const char16_t* text, uint32_t length, const Rect2f& rect,
                      uint32_t layoutFlags, uint32_t style, uint32_t effects, uint32_t color,
                      const FrameTextParams* params, CArray<FrameModel*>* outModels,
                      unsigned layer);
// The size the text takes in rect; params may ask for more (lines, characters, bounds, pen).
Coord2f CtlTextMeasureText(uint32_t frameId, const char16_t* text, uint32_t length,
                           const Rect2f& rect, uint32_t layoutFlags, uint32_t style,
                           uint32_t effects, const FrameTextParams* params);
// The shown part of a stored text (coded text, then its decoded text from `start`) with its
// terminator, or one terminator while start is -1; out is emptied first.
void CtlTextGetShown(CArray<char16_t>* out, const CArray<char16_t>& text, int32_t start);
// Releases every model of the array and empties it.
void CtlTextReleaseModels(CArray<FrameModel*>* models);
