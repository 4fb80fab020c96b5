// Shore chunks from map files: imported, then walked by a camera that the input moves across
// the map, so that hostile chains run through the cell window and the strips of its cells.
#include "fuzz_input.h"
#include "map/shore/shore.h"
#include "mapdraw/shoredraw.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Splits the input into up to seven camera points and a chunk, then checks what the shore code
// reports after each update. The window must fit the grid, each cell in it must count as visible,
// and each strip built must keep its buffer sizes in bounds. A broken rule traps, so the fuzzer
// records the input, while a refused chunk ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    // The mask gives 0 to 7, inside steps[8]; with 0 the chunk is only loaded and destroyed.
    const uint32_t moves = in.U8() & 7;
    Coord3f steps[8];
    for (uint32_t i = 0; i < moves; ++i)
        steps[i] = {float(int32_t(in.U32())), float(int32_t(in.U32())), 0};
    size_t bytes;
    const uint8_t* payload = in.Rest(&bytes);
    const float rect[4] = {-15360, -15360, 15360, 15360};
    MapShore* shore = ShoreLoad(rect, uint32_t(bytes), payload, u"a.dds\0b.dds\0");
    if (!shore)
        return 0;
    std::vector<ShoreChain*> chains;
    ShoreStrip strip;
    for (uint32_t i = 0; i < moves; ++i) {
        ShoreUpdate(shore, 0.25f, -1, steps[i]);
        const ShoreCellRect w = shore->window;
        if (w.x1 - w.x0 > SHORE_GRID_DIMS || w.y1 - w.y0 > SHORE_GRID_DIMS)
            __builtin_trap();
        // The window is half-open: x0 = 2 and x1 = 5 visit cells 2, 3 and 4.
        for (int32_t y = w.y0; y < w.y1; ++y)
            for (int32_t x = w.x0; x < w.x1; ++x) {
                if (!ShoreCellVisible(shore, x, y, nullptr))
                    __builtin_trap();
                ShoreCellChains(shore, x, y, &chains);
                for (const ShoreChain* c : chains)
                    if (ShoreBuildStripGeometry(ShoreCellWorldRect(shore, x, y),
                                                uint32_t(c->points.size()), c->points.data(),
                                                c->height, c->loop, SHORE_DEFAULT_TEXTURE_SIZE,
                                                c->alpha, &strip) &&
                        (strip.vertices.size() > 0xFFFF || strip.indices.size() % 6))
                        __builtin_trap();
            }
    }
    ShoreDestroy(shore);
    return 0;
}
