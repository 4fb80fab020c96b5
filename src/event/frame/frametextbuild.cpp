/*
 * Lays text out into lines inside a rectangle and, on request, builds a model per line and fills
 * in bounds, line data, consumed characters and a pen position. IFrameTextBuild settles style,
 * colour and font, then lets BreakLine cut the text until the lines or the characters run out, and
 * places the lines from top to bottom with y pointing up. A pen lets one call go on where the last
 * ended, by indenting the first line. FrameTextBuildInstall offers the builder through the frame
 * seams.
 */
#include "event/frame/frametextbuild.h"

#include "base/rtl/str.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framefont.h"
#include "event/frame/frametext.h"

#include <algorithm>
#include <cmath>

namespace {

// Characters that may not start a line. In does a binary search, so this table and NO_END must
// stay in ascending order, and a new entry also changes the counts asserted below.
constexpr char16_t NO_BEGIN[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D,
    0x00B0, 0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045,
    0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0};
constexpr char16_t NO_END[] = {0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C,
                               0x2035, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x301D,
                               0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6};
static_assert(std::size(NO_BEGIN) == 71 && std::size(NO_END) == 23);

bool In(const char16_t* table, size_t count, char16_t c) {
    return std::binary_search(table, table + count, c);
}

// Takes in control characters such as newline and tab as well as the blank.
bool Space(char16_t c) {
    return c < 33;
}

struct LineBreak {
    uint32_t chars;   // drawn
    uint32_t advance; // consumed
    float width;
};

// Cuts one line from p. With "ab cd" and room for four characters, the search goes back from d to
// the blank at 2: two characters are drawn and three consumed, so the next line starts at c. With
// single set, the text is cut where it stops fitting, and newlines are not looked for.
LineBreak BreakLine(HANDLE font, const char16_t* p, uint32_t remaining, float w, float indent,
                    bool single) {
    uint32_t fit = 0;
    float width = 0;
    FrameFontTextGet().grFontMeasureText(font, p, remaining, w - indent, &fit, &width);
    fit = std::min(fit, remaining);
    if (single)
        return LineBreak{fit, fit, width};
    uint32_t e = fit;
    for (uint32_t i = 0; i < fit; ++i) {
        if (p[i] == u'\n') {
            e = i;
            break;
        }
    }
    LineBreak line{e, e, width};
    // Also true when the newline is the first character that no longer fits, so it does not cause
    // an empty extra line. For "ab \ncd" this gives two drawn and four consumed.
    if (e < remaining && p[e] == u'\n') {
        // A newline ends the line and is not drawn, nor are the blanks before it (they would
        // shift a right-aligned or centred line).
        line.advance = e + 1;
        while (line.chars > 0 && Space(p[line.chars - 1]))
            --line.chars;
    } else if (e < remaining && fit < remaining) {
        uint32_t q = e;
        while (q > 0 && !IFrameTextCanBreakBefore(p, q))
            --q;
        if (q > 0) {
            line.advance = Space(p[q]) ? q + 1 : q;
            uint32_t end = q;
            while (end > 0 && p[end - 1] <= 32)
                --end;
            line.chars = end;
        } else if (indent > 0) {
            line.chars = line.advance = 0; // the whole word goes to the next line
        } else {
            // A word wider than a whole line is cut where it stops fitting.
            line.chars = line.advance = e;
        }
    }
    // Every line of a fresh row takes at least one character, so the layout always advances.
    if (!line.advance && indent <= 0 && remaining) {
        line.chars = line.advance = 1;
    }
    // The width so far belongs to fit characters, so a shortened or forced line is measured again
    // for alignment.
    if (line.chars != fit) {
        uint32_t measured = 0;
        FrameFontTextGet().grFontMeasureText(font, p, line.chars, w, &measured, &line.width);
    }
    return line;
}

// Rounds to a multiple of scale: 10.3 at scale 0.5 becomes 10.5. A scale of 0 or less leaves the
// value alone.
float Snap(float v, float scale) {
    return scale > 0 ? std::round(v / scale) * scale : v;
}

// Keeps the first of the four effect bits in table order and drops the rest, leaving other bits
// alone: 0x5A becomes 0x0A.
uint32_t OneEffect(uint32_t flags) {
    static const uint32_t EFFECTS[4] = {0x1, 0x8, 0x40, 0x10};
    bool kept = false;
    for (uint32_t bit : EFFECTS) {
        if (!(flags & bit))
            continue;
        if (kept)
            flags &= ~bit;
        kept = true;
    }
    return flags;
}

} // namespace

bool IFrameTextIsCjk(char16_t c) {
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFDC);
}

// Says whether a line may end before text[q]. It needs a blank at q or a CJK character on either
// side, and then neither table may object, so 0x4E00 followed by 0x3002 stays together.
bool IFrameTextCanBreakBefore(const char16_t* text, uint32_t q) {
    const char16_t c = text[q];
    if (q == 0)
        return Space(c);
    const char16_t b = text[q - 1];
    if (!Space(c) && !IFrameTextIsCjk(c) && !IFrameTextIsCjk(b))
        return false;
    if (In(NO_BEGIN, std::size(NO_BEGIN), c) || In(NO_END, std::size(NO_END), b))
        return false;
    return true;
}

// Returns false, with no output written, when the style's font has no height. The text must be
// null-terminated even when length is given, because its length is measured too.
bool IFrameTextBuild(uint32_t frameStyle, const char16_t* text, uint32_t length,
                     const Rect2f& rectIn, uint32_t layoutFlags, uint32_t style, uint32_t fontFlags,
                     uint32_t color, const FrameTextParams* paramsIn, CArray<FrameModel*>* models) {
    ASSERTMSG(text, "text");
    ASSERTMSG(paramsIn || models, "params || models");
    const FrameTextParams none{0, nullptr, nullptr, nullptr, nullptr};
    const FrameTextParams& params = paramsIn ? *paramsIn : none;
    const FrameTextStyle& st =
        IFrameTextGetStyle(style == FRAME_TEXT_STYLE_DEFAULT ? frameStyle : style);
    // A colour with zero alpha asks for the style's own.
    if (!(color >> 24))
        color = st.color;
    ASSERTMSG(color >> 24, "color.a");
    HANDLE font = nullptr;
    float h = 0;
    uint32_t defFlags = 0;
    IFrameGetFont(st.fontIndex, &font, &h, &defFlags);
    if (!h) {
        HandleCloseSafe(font);
        return false;
    }
    fontFlags = OneEffect(fontFlags | st.fontFlags | defFlags);
    const float scale = FrameGetScale();
    const bool usePen = (params.flags & FRAME_TEXT_USE_PEN) && params.pen;

    Rect2f rect = rectIn;
    // The pen's y is an offset from the top, negative going down: a top of 100 with y at -20
    // starts at 80, but never below y0.
    if (usePen)
        rect.y1 = MathMax(rect.y0, params.pen->y + rect.y1);
    if (rect.x1 < rect.x0 || rect.y1 < rect.y0)
        rect.x1 = rect.x0, rect.y1 = rect.y0;
    const float w = rect.x1 - rect.x0, height = rect.y1 - rect.y0;
    unsigned maxLines = 1;
    if (!(layoutFlags & FRAME_TEXT_SINGLE_LINE)) {
        // n lines need n * h plus 2 between neighbours, so height 40 with h 12 gives 42 / 14 = 3.
        // Rounding lets in a last line that fits at least half, and the cap also keeps an infinite
        // height out of the conversion.
        maxLines =
            height > 4194303.0f ? 1000u : unsigned(MathMax(std::round((height + 2) / (h + 2)), 1));
    }

    const uint32_t total = std::min(length, StrLen(text));
    CArray<LineBreak> lines(16);
    CArray<uint32_t> starts(16);
    uint32_t pos = 0;
    while (lines.Count() < maxLines && pos < total) {
        // Just the first line is indented. If its word does not fit, the line comes back empty,
        // and the next starts without indent, so the loop still moves on.
        const float indent = usePen && !lines.Count() ? params.pen->x : 0;
        const LineBreak line = BreakLine(font, text + pos, total - pos, w, indent,
                                         layoutFlags & FRAME_TEXT_SINGLE_LINE);
        starts.Add(pos);
        lines.Add(line);
        pos += line.advance;
        if (!line.advance && indent <= 0)
            break;
    }
    if ((params.flags & FRAME_TEXT_FILL_CHARS) && params.chars)
        *params.chars = pos;
    const unsigned n = lines.Count();
    // A side without limit (a caller measuring the text's natural size) ends where the text
    // does: placed from an infinite top or centre, every line would land at infinity and the
    // text would measure nothing.
    if (std::isinf(rect.x1) && std::isfinite(rect.x0)) {
        float widest = 0;
        for (const LineBreak& line : lines)
            widest = MathMax(widest, line.width);
        rect.x1 = rect.x0 + widest;
    }
    if (std::isinf(rect.y1) && std::isfinite(rect.y0))
        rect.y1 = rect.y0 + (n ? float(n) * (h + 2) - 2 : 0);
    // Starts inside out so that the lines widen it; without lines the caller gets it in this form.
    Rect2f bounds{rect.x1, rect.y1, rect.x0, rect.y0};
    float y;
    // y is the bottom edge of the first line. Centring three lines of h 12 in 0 to 100 gives 50 +
    // 20 - 12 = 58, so at scale 1 they fill 30 to 70.
    if (layoutFlags & FRAME_TEXT_BOTTOM)
        y = rect.y0 + float(n - 1) * (h + 2);
    else if (layoutFlags & FRAME_TEXT_VCENTER)
        y = (rect.y0 + rect.y1) / 2 + (float(n) * (h + 2) - 2) / 2 - h;
    else
        y = rect.y1 - h;
    for (unsigned i = 0; i < n; ++i) {
        const LineBreak& line = lines[i];
        const float lw = line.width;
        float x = (layoutFlags & FRAME_TEXT_RIGHT)    ? rect.x1 - lw
                  : (layoutFlags & FRAME_TEXT_CENTER) ? (rect.x0 + rect.x1) / 2 - lw / 2
                                                      : rect.x0;
        // Afterwards the pen's x is the end of the last line measured from rect.x0, and its y has
        // dropped by one step per further line, ready for the next call. A centred line moves by
        // half the indent.
        if (usePen) {
            if (i == 0) {
                bounds.x0 = x;
                x += (layoutFlags & FRAME_TEXT_CENTER) ? params.pen->x / 2 : params.pen->x;
            } else {
                params.pen->y -= h + 2 * scale;
            }
            params.pen->x = x + lw - rect.x0;
        }
        const float sx = Snap(x, scale), sy = Snap(y, scale);
        const Rect2f lr{sx, sy, sx + lw, sy + h};
        bounds.x0 = MathMin(bounds.x0, lr.x0);
        bounds.y0 = MathMin(bounds.y0, lr.y0);
        bounds.x1 = MathMax(bounds.x1, lr.x1);
        bounds.y1 = MathMax(bounds.y1, lr.y1);
        const char16_t* lineText = text + starts[i];
        if ((params.flags & FRAME_TEXT_FILL_LINES) && params.lineData)
            params.lineData->Add(
                FrameTextLine{lineText, line.chars, line.advance, lr.x0, lr.y0, lr.x1, lr.y1});
        if (models) {
            if (FrameModel* model = FrameFontTextGet().grFontBuildText(
                    font, lineText, line.chars, h, Coord3f{sx, sy, 0}, lr, color, fontFlags))
                models->Add(model);
        }
        // Steps on from the snapped position, so rounding does not drift from line to line.
        y = sy - (h + 2 * scale);
    }
    if ((params.flags & FRAME_TEXT_FILL_BOUNDS) && params.bounds)
        *params.bounds = bounds;
    HandleCloseSafe(font);
    return true;
}

void FrameTextBuildInstall() {
    // The style goes in as the frame's and FRAME_TEXT_STYLE_DEFAULT selects it. The huge length is
    // cut to the text's own, and a null extent is skipped.
    FrameSeamsGet().textBuild = [](uint32_t style, const char16_t* text, const Rect2f& rect,
                                   uint32_t flags, uint32_t color, CArray<FrameModel*>* models,
                                   Rect2f* extent) {
        FrameTextParams params{FRAME_TEXT_FILL_BOUNDS, extent, nullptr, nullptr, nullptr};
        return IFrameTextBuild(style, text, 0xFFFFFFFFu, rect, flags, FRAME_TEXT_STYLE_DEFAULT, 0,
                               color, &params, models);
    };
}
