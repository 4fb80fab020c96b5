#include "text/fontframe.h"

#include "base/rtl/log.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "text/decode.h"
#include "text/font.h"

namespace {

HANDLE FrameFontCreate(uint32_t flags, Coord2u extents) {
    return GrFontCreate(flags != 0, extents.x, extents.y);
}

// A frame font's range includes its last character; the font takes [first, term).
void FrameFontSetCharRange(HANDLE font, uint32_t first, uint32_t last, const char16_t* path) {
    if (first && first <= last && last < 0x10000 && path)
        GrFontSetCharRange(font, first, last + 1, path);
    else
        LogMsg(LOG_ERROR, "Font range 0x%x - 0x%x ignored: not a range of characters", first,
               last);
}

void FrameFontGetMetrics(HANDLE font, uint32_t metrics[4]) {
    uint32_t m[2];
    GrFontGetMetrics(font, m);
    metrics[0] = m[0];
    metrics[1] = m[1];
    metrics[2] = metrics[3] = 0;
}

// Frame text is drawn one glyph pixel to a UI pixel at the current scale.
void FrameFontMeasureText(HANDLE font, const char16_t* text, uint32_t count, float maxWidth,
                          uint32_t* chars, float* width) {
    uint32_t m[2];
    GrFontGetMetrics(font, m);
    const float height = float(m[1]) * FrameGetScale();
    if (!(height > 0) || !text) {
        if (chars)
            *chars = 0;
        if (width)
            *width = 0;
        return;
    }
    GrFontMeasureText(font, text, count, maxWidth, height, 0, chars, width);
}

} // namespace

const FrameFontTextProcs* FontFrameProcs() {
    static const FrameFontTextProcs procs = {
        .grFontCreateDefault = GrFontCreateDefault,
        .grFontCreate = FrameFontCreate,
        .grFontSetCharRange = FrameFontSetCharRange,
        .grFontGetMetrics = FrameFontGetMetrics,
        .grFontMeasureText = FrameFontMeasureText,
        // Replaced by the assembly, which makes frame models of the renderer's models.
        .grFontBuildText = FrameHostFontText()->grFontBuildText,
        .textDecode = TextDecode,
        .textCancelDecodes = TextDecodeCancel,
    };
    return &procs;
}
