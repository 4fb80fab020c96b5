// Glyph files: a hostile range loaded into a glyph table, then every glyph it entered decoded,
// measured for the histogram and profiled, as the font code does with a range it reads.
#include "text/glyph.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t first = 0x20 + in.U8();
    const uint32_t count = 1 + in.U8();
    const uint32_t cell = 1 + (in.U8() & 63);
    size_t bytes = 0;
    const uint8_t* rest = in.Rest(&bytes);
    const std::vector<uint8_t> file(rest, rest + bytes);
    static const uint8_t s_none = 0;
    const uint8_t* range = file.empty() ? &s_none : file.data();

    CGlyphTable table(CGlyphTable::MaskFor(first, first + count));
    GlyphLoadRange(&table, 0, range, uint32_t(file.size()), char16_t(first), first + count);
    GlyphHistogram histogram = {};
    std::vector<uint8_t> pixels(64 * 64);
    for (uint32_t ch = first; ch < first + count; ++ch) {
        const GlyphEntry* entry = table.Find(char16_t(ch));
        if (!entry)
            continue;
        GlyphHeader header;
        GlyphDecode(range, uint32_t(file.size()), entry->offset, &header, pixels.data(),
                    uint32_t(pixels.size()));
        GlyphHistogramAdd(&histogram, range, uint32_t(file.size()), entry->offset);
        GlyphProfile profile;
        GlyphComputeProfile(range, uint32_t(file.size()), entry->offset, cell, 128, ch & 1,
                            &profile);
    }
    GlyphHistogramPercentile(histogram, 1, 255, 90);
    GlyphHistogramPeak(histogram, 1, 255);
    return 0;
}
