// The markup language of localised texts: line breaks, paragraphs, bold, underline,
// strike-through, colours, fonts, indentation with bullets, inline images and anchors. This
// module parses tags and their parameters, folds the open tags into the current text style and
// makes image materials; ctlmarkupctl lays marked-up text out. Malformed markup is logged and
// skipped, never fatal.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "controls/ctlmarkuptok.h"

#include <cstdint>

constexpr unsigned TAG_PARAMS = 12;
constexpr unsigned CTL_MARKUP_TEXT_CHARS = 128;

// Tag kinds; the token of a paired tag adds CTL_MARKUP_TAG_OPEN or CTL_MARKUP_TAG_CLOSE.
enum : uint32_t {
    CTL_MARKUP_BR = 0,
    CTL_MARKUP_BRX = 1,
    CTL_MARKUP_IMG = 2,
    CTL_MARKUP_P = 3,
    CTL_MARKUP_QUOTE = 4,
    CTL_MARKUP_A = 5,
    CTL_MARKUP_B = 6,
    CTL_MARKUP_C = 7,
    CTL_MARKUP_FONT = 8,
    CTL_MARKUP_INDENT = 9,
    CTL_MARKUP_LI = 10,
    CTL_MARKUP_U = 11,
    CTL_MARKUP_S = 12,
    CTL_MARKUP_UNKNOWN = 13,
};

// Parameter mask bits, by index.
enum : uint32_t {
    CTL_MARKUP_PARAM_HALIGN = 0x001,
    CTL_MARKUP_PARAM_ART_SIZE = 0x002,
    CTL_MARKUP_PARAM_CONSUME_V = 0x004,
    CTL_MARKUP_PARAM_FILE_ID = 0x008,
    CTL_MARKUP_PARAM_COLOR = 0x010,
    CTL_MARKUP_PARAM_SIZE = 0x020,
    CTL_MARKUP_PARAM_HOVER_COLOR = 0x040,
    CTL_MARKUP_PARAM_TEXT_FLOW = 0x080,
    CTL_MARKUP_PARAM_VIEW_POS = 0x100,
    CTL_MARKUP_PARAM_VIEW_SIZE = 0x200,
    CTL_MARKUP_PARAM_VALUE = 0x400,
    CTL_MARKUP_PARAM_TEXT = 0x800,
};

enum : uint32_t {
    CTL_MARKUP_ALIGN_CENTER = 1,
    CTL_MARKUP_ALIGN_LEFT = 2,
    CTL_MARKUP_ALIGN_RIGHT = 3,
};

struct TagParams {
    uint32_t specified;
    Coord2f artSize;
    uint32_t halign;
    uint32_t consumeV;
    uint32_t fileId;
    uint32_t textFlow;
    uint32_t color;
    Coord2f size;
    uint32_t hoverColor;
    Coord2f viewPos;
    Coord2f viewSize;
    uint32_t value;
    char16_t text[CTL_MARKUP_TEXT_CHARS];
};

struct MarkupStyle {
    uint32_t anchorId;
    uint32_t anchorColor;
    uint32_t anchorTextStyle;
    uint32_t anchorHoverColor;
    uint32_t textColor;
    uint32_t effects;
    int32_t textStyle;
    uint32_t indentLevel;
    uint32_t inAnchor;
    char16_t anchorText[CTL_MARKUP_TEXT_CHARS];
};

struct CtlMarkupStyleRec {
    uint32_t kind;
    TagParams params;
};

// The style state of one walk over a text: the base, the stack of open tags and the style
// they fold into.
struct CtlMarkupState {
    MarkupStyle base;
    MarkupStyle current;
    CArray<CtlMarkupStyleRec> stack{16};
    bool changed = true;
};

namespace CtlTextMl {
// Parameters from just after a tag's name up to its '>' (not consumed) or the end.
const char16_t* ConvertParamSeries(const char16_t* text, TagParams* out);
// A value: the text after it, or null on failure.
const char16_t* ConvertParamUnsigned(const char16_t* text, uint32_t* out, bool warnSeparators);
// "(a, b)": the text after the ')', or null on failure (missing values are zeroed).
const char16_t* ConvertParamCoordinateFloat(const char16_t* text, unsigned count, float* out);
// One tag at its '<': *token receives the tag's token (CTL_MARKUP_UNKNOWN for an unknown
// name), params its parameters; returns the text after the tag's '>' (or the end).
const char16_t* ParseTag(const char16_t* text, uint32_t* token, TagParams* params);
// Applies a parsed paired tag to the stack: an opening tag is pushed, a closing one removes
// the innermost open tag of its kind (none: nothing). Marks the style changed.
void ApplyPairedTag(CtlMarkupState* state, uint32_t token, const TagParams& params);
} // namespace CtlTextMl

// Rebuilds the current style from the base and the whole stack.
void CtlTextMlCollectStyles(CtlMarkupState* state);
// Logs a markup error (severity 2), cut just after its first '>' so that the context shows
// only the offending tag. The format is the program's own; texts go in as arguments.
void CtlTextMlReport(const char16_t* format, ...);
// A material for an image file, or null (logged) when the file gives no texture.
HANDLE CtlTextMlCreateMaterial(const char16_t* fileName);

// The '<li>' bullet, shared by every markup text; null fileName releases it.
struct CtlMarkupBullet {
    HANDLE material;
    Coord2f artSize, viewPos, viewSize, offset;
};
void CtlTextMlSetBulletImage(const char16_t* fileName, const float artSize[2],
                             const float viewPos[2], const float viewSize[2],
                             const float offset[2]);
const CtlMarkupBullet& CtlTextMlGetBullet();

// Wraps text that must be shown as it stands (a player's words) so that none of it is read as
// markup: "<quote=N>" followed by the text, appended to out (terminated).
void CtlTextMlQuote(const char16_t* text, CArray<char16_t>* out);
