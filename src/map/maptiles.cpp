#include "map/maptiles.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "map/mapquery.h"

namespace {

// The largest image made: 64 Mi texels (128 MiB).
constexpr uint64_t TILE_IMAGE_MAX_TEXELS = uint64_t(1) << 26;

uint32_t TileNextPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

} // namespace

void MapScaleTileMap(const uint32_t srcDims[2], const uint8_t* src, uint32_t dstDims[2],
                     CArray<uint16_t>* image) {
    const uint32_t sw = srcDims[0], sh = srcDims[1];
    // A tall map makes a square image as wide as it is high: its texel count can pass 32 bits.
    if (sw > 0x10000 || sh > 0x10000) {
        LogMsg(LOG_ERROR, "MapScaleTileMap: tile map of %u x %u tiles is too large", sw, sh);
        dstDims[0] = dstDims[1] = 0;
        image->Clear();
        return;
    }
    const uint32_t pw = TileNextPow2(sw), ph = TileNextPow2(sh);
    dstDims[0] = pw > ph ? pw : ph;
    dstDims[1] = ph;
    const uint32_t dw = dstDims[0], dh = dstDims[1];
    if (uint64_t(dw) * dh > TILE_IMAGE_MAX_TEXELS) {
        LogMsg(LOG_ERROR, "MapScaleTileMap: image of %u x %u texels is too large", dw, dh);
        dstDims[0] = dstDims[1] = 0;
        image->Clear();
        return;
    }
    ASSERTMSG(dw >= sw && dh >= sh, "dstDims.x >= srcDims.x && dstDims.y >= srcDims.y");
    ASSERTMSG(MathIsPow2(dw) && MathIsPow2(dh), "MathIsPow2(dstDims.x) && MathIsPow2(dstDims.y)");
    image->SetCount(dw * dh);
    if (!sw || !sh) {
        for (uint16_t& t : *image)
            t = 0;
        return;
    }
    if (dw == sw && dh == sh) {
        for (uint32_t i = 0; i < dw * dh; ++i)
            (*image)[i] = src[i] ? 0x7800 : 0;
        return;
    }
    // In units of 1 / dw of a tile across and 1 / dh down, a tile spans dw x dh units and a
    // texel sw x sh: every overlap is a whole number.
    const uint64_t area = uint64_t(sw) * sh;
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t x = 0; x < dw; ++x) {
            const uint64_t x0 = uint64_t(x) * sw, x1 = x0 + sw;
            const uint64_t y0 = uint64_t(y) * sh, y1 = y0 + sh;
            uint64_t s = 0;
            for (uint64_t ty = y0 / dh; ty < sh && ty * dh < y1; ++ty) {
                const uint64_t oy =
                    (y1 < (ty + 1) * dh ? y1 : (ty + 1) * dh) - (y0 > ty * dh ? y0 : ty * dh);
                for (uint64_t tx = x0 / dw; tx < sw && tx * dw < x1; ++tx) {
                    const uint64_t ox =
                        (x1 < (tx + 1) * dw ? x1 : (tx + 1) * dw) - (x0 > tx * dw ? x0 : tx * dw);
                    s += 256 * uint64_t(src[ty * sw + tx]) * ox * oy;
                }
            }
            const uint64_t red = ((s + area / 2) / area * 15 + 128) / 256;
            (*image)[y * dw + x] = uint16_t((red > 31 ? 31 : red) << 11);
        }
}

void MapBuildPathTileImage(uint32_t dims[2], CArray<uint16_t>* image) {
    uint32_t tileDims[2];
    CArray<uint8_t> tiles;
    MapGetPathTileMap(tileDims, &tiles);
    MapScaleTileMap(tileDims, tiles.Ptr(), dims, image);
}
