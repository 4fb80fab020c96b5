// Markup text: a hostile marked-up text (server text and player-typed text reach the markup
// layout) walked by the layout engine with a fixed-width run layout and an image list of two
// entries, in a rect whose size the first four bytes give. The rest is UTF-16LE text.
#include "controls/ctlmarkup.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlmarkuptok.h"
#include "fuzz_input.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Turns the input into a rect size and null-terminated text, then lays the text out twice in that
// rect, with an image callback and without one. The layout engine calls Run to place text and
// Image to place pictures; both use or check plain numbers instead of drawing, and abort when
// handed values the engine must not produce.
constexpr float MARKUP_CHAR_WIDTH = 10, MARKUP_LINE = 12, MARKUP_ADVANCE = 14;

void Run(const MarkupStyle&, const Rect2f& rect, Coord2f* offset, Rect2f* bounds, uint32_t* count,
         const char16_t* text, void*) {
    if (offset->y > 0 || !text)
        std::abort();
    const float top = rect.y1 + offset->y;
    // The added 2 is the advance less the line height, so the last line needs only 12 units: a
    // rect 30 high at offset 0 gives floor(32 / 14) = 2 lines.
    const float lines = std::floor((top - rect.y0 + 2) / MARKUP_ADVANCE);
    const float width = rect.x1 - rect.x0;
    // At least 1 even in a rect narrower than a character, because the row count below divides by
    // it.
    const uint32_t perLine = width >= MARKUP_CHAR_WIDTH ? uint32_t(width / MARKUP_CHAR_WIDTH) : 1;
    if (lines < 1) {
        *count = 0;
        *bounds = Rect2f{0, 0, 0, 0};
        return;
    }
    const uint64_t room = uint64_t(lines) * perLine;
    const uint32_t used = uint32_t(room < *count ? room : *count);
    const uint32_t rows = used ? (used + perLine - 1) / perLine : 0;
    *bounds = Rect2f{rect.x0, top - float(rows) * MARKUP_ADVANCE,
                     rect.x0 + float(used < perLine ? used : perLine) * MARKUP_CHAR_WIDTH, top};
    if (rows > 1)
        offset->y -= float(rows - 1) * MARKUP_ADVANCE;
    // The pen stops after the last row's characters: with 10 per line and 25 asked in 2 lines, 20
    // fit, y drops by 14 and x becomes 100.
    offset->x = float(used - (rows ? (rows - 1) * perLine : 0)) * MARKUP_CHAR_WIDTH;
    *count = used;
}

void Image(const MarkupStyle&, HANDLE material, Coord2f, Coord2f size, Coord2f artSize, Coord2f,
           Coord2f viewSize, void*) {
    if (!material || !(size.x > 0) || !(artSize.x > 0) || !(viewSize.x > 0))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CtlMarkupTokensInit();
    qvfuzz::Input in(data, size);
    const float w = float(in.U16() % 2048), h = float(in.U16() % 2048);
    size_t got = 0;
    const uint8_t* rest = in.Rest(&got);
    std::vector<char16_t> text;
    for (size_t i = 0; i + 1 < got; i += 2)
        text.push_back(char16_t(rest[i] | rest[i + 1] << 8));
    // Ends the text, and gives the layout a readable pointer even when the input holds no
    // characters.
    text.push_back(0);
    int a = 0, b = 0;
    const HANDLE images[2] = {reinterpret_cast<HANDLE>(&a), reinterpret_cast<HANDLE>(&b)};
    const MarkupStyle base{0, 0xFF64BEEB, 256, 0xFF78D2FF, 0, 0, -1, 0, 0, {}};
    Rect2f bounds{0, 0, 0, 0};
    CtlTextMl::Markup(base, MARKUP_LINE, Rect2f{0, 0, w, h}, &bounds, text.data(), images, 2, Image,
                      Run, nullptr);
    CtlTextMl::Markup(base, MARKUP_LINE, Rect2f{0, 0, w, h}, &bounds, text.data(), images, 2,
                      nullptr, Run, nullptr);
    return 0;
}
