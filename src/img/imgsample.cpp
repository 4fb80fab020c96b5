/*
 * Reads single alpha values straight from DXT5 blocks and expands one half of the alpha range in
 * place. Unpacking picks a routine by format and runs it over each level, halving the dimensions
 * as it goes. Both format routines use the same mapping of alpha values.
 */
#include "img/imgsample.h"

#include "base/rtl/err.h"
#include "img/imgdxt.h"
#include "img/imgfmt.h"

#include <cmath>

namespace {

// In the lower half 100 becomes 200 and anything from 128 up becomes 255. In the upper half 200
// becomes 144 and anything below 128 becomes 0.
uint32_t MapAlpha(uint32_t a, bool lowerHalf) {
    if (lowerHalf)
        return a < 128 ? 2 * a : 255;
    return a < 128 ? 0 : 2 * (a - 128);
}

using UnpackProc = void (*)(uint8_t* bits, Coord2u dims, bool lowerHalf);

void UnpackArgb(uint8_t* p, Coord2u dims, bool lowerHalf) {
    for (uint64_t i = 0, n = uint64_t(dims.x) * dims.y; i < n; ++i)
        p[4 * i + 3] = uint8_t(MapAlpha(p[4 * i + 3], lowerHalf));
}

void UnpackDxt5(uint8_t* p, Coord2u dims, bool lowerHalf) {
    // Partial blocks at the edges count as whole ones: a 5 by 5 level has 2 by 2 blocks of 16
    // bytes.
    const uint64_t n = uint64_t((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    for (uint64_t i = 0; i < n; ++i, p += 16) {
        // Blocks with alpha0 = 0 are the engine's solid transparent blocks: left alone.
        if (p[0] == 0)
            continue;
        uint32_t texels[16] = {};
        ImgDxtDecodeAlpha8(texels, p);
        for (uint32_t& t : texels)
            t = MapAlpha(t >> 24, lowerHalf) << 24;
        ImgDxtEncodeAlpha8(p, texels);
    }
}

} // namespace

uint32_t ImgSampleAlpha(const uint8_t* bits, uint32_t format, Coord2u dims, Coord2f uv) {
    ASSERT(bits);
    ASSERT(format == GR_FORMAT_DXT5);
    ASSERT(dims.x && dims.y);
    ASSERT(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1);
    // Scaling by the size less one keeps coordinate 1 on the last texel. No blending takes place:
    // 0.5 on a width of 256 gives 127.5, hence texel 127.
    const uint32_t x = uint32_t(std::floor(uv.x * float(dims.x - 1)));
    const uint32_t y = uint32_t(std::floor(uv.y * float(dims.y - 1)));
    const uint8_t* block = bits + (size_t(y / 4) * ((dims.x + 3) / 4) + x / 4) * 16;
    uint64_t idx = 0;
    // Bytes 2 to 7 form a little-endian 48-bit number with 3 bits per texel, so they are gathered
    // from the last one down.
    for (int i = 5; i >= 0; --i)
        idx = idx << 8 | block[2 + i];
    // Texel (5, 2) is number 4 * 2 + 1 = 9 in its block, so its index starts at bit 27.
    const uint32_t k = uint32_t(idx >> (3 * (4 * (y % 4) + x % 4))) & 7;
    uint32_t values[8];
    ImgDxtAlpha8Values(values, block[0], block[1]);
    return values[k];
}

void ImgUnpack(uint8_t* const* levels, uint32_t format, Coord2u dims, uint32_t levelCount,
               bool lowerHalf) {
    UnpackProc unpack = nullptr;
    if (format == GR_FORMAT_ARGB8888)
        unpack = &UnpackArgb;
    else if (format == GR_FORMAT_DXT5)
        unpack = &UnpackDxt5;
    ASSERT(unpack);
    for (uint32_t level = 0; level < levelCount; ++level) {
        unpack(levels[level], dims, lowerHalf);
        // Neither side drops below 1: 8 by 2 is followed by 4 by 1, 2 by 1 and 1 by 1.
        dims.x = dims.x > 1 ? dims.x >> 1 : 1;
        dims.y = dims.y > 1 ? dims.y >> 1 : 1;
    }
}
