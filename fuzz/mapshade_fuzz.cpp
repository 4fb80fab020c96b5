// The world map's shading and frontier on hostile input: an explored grid whose size, words
// and length disagree, read for a chunk's shading, the satellite's blocks and the update
// copies; then a frontier field from arbitrary control points traced and turned into ribbons.
#include "fuzz_input.h"
#include "ui/game/map/gmmapfrontier.h"
#include "ui/game/map/gmmapviewchunks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const Coord2u dims = {in.U32(), in.U32()};
    const Coord2u origin = {in.U32(), in.U32()};
    const uint32_t x0 = in.U32(), y0 = in.U32(), x1 = in.U32(), y1 = in.U32();
    const Coord2u tiles = {in.U8() % 9, in.U8() % 9};
    const uint32_t texels = in.U16();
    const uint32_t points = in.U8() % 6;
    std::vector<float> coords;
    for (uint32_t k = 0; k < points * 2; ++k) {
        const uint32_t bits = in.U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        coords.push_back(f);
    }
    size_t bytes = 0;
    const uint8_t* rest = in.Rest(&bytes);
    std::vector<uint32_t> words(bytes / 4);
    if (!words.empty())
        std::memcpy(words.data(), rest, words.size() * 4);
    const GmMapExploredGrid grid = {words.empty() ? nullptr : words.data(), dims,
                                    uint32_t(words.size())};

    std::vector<GmMapShadeVertex> vertices(GM_MAP_SHADE_VERTICES);
    std::vector<uint16_t> indices(GM_MAP_SHADE_INDICES);
    GmMapChunkShadingVertices({0, 512, 512, 0}, grid, origin, vertices.data(), indices.data());
    std::vector<GmMapSatelliteCopy> copies;
    GmMapSatelliteCopies(x0, y0, x1, y1, tiles, texels, &copies);
    uint64_t sum = 0;
    for (const GmMapSatelliteCopy& c : copies)
        for (uint32_t by = 0; by < c.h / 4 && by < 64; ++by)
            for (uint32_t bx = 0; bx < c.w / 4 && bx < 64; ++bx)
                sum += GmMapExploredBlockAlpha(GmMapExploredMask(grid, c.sx / 4 + bx, c.sy / 4 + by));

    CGmMapFrontierField field;
    field.SetFalloff(20, 500, 1000, 0);
    field.SetCellSize(25);
    field.SetThresholds(0.17f, 0.18f);
    for (uint32_t k = 0; k < points; ++k)
        field.SetControlPoint(k, k & 1, {coords[2 * k], coords[2 * k + 1]});
    Rect2f rect;
    Coord2u raster;
    field.CalculateRasterBounds(&rect, &raster);
    // Far-flung points make a huge raster; the fuzzer only needs the small ones.
    if (uint64_t(raster.x) * raster.y <= 40000) {
        std::vector<GmMapFrontierNode*> chains;
        field.TraceChains(0, rect, raster, &chains);
        std::vector<GmMapRibbonVertex> ribbon;
        std::vector<uint16_t> ribbonIndices;
        field.BuildRibbon(chains, 0.5f, &ribbon, &ribbonIndices);
        for (uint16_t i : ribbonIndices)
            if (i >= ribbon.size())
                __builtin_trap();
    }
    (void)sum;
    return 0;
}
