// A map picture as the archive hands it over: hostile dimensions and any number of DXT1 block
// bytes, cut into every tile the dimensions claim.
#include "fuzz_input.h"
#include "ui/game/map/gmmapwindow.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input input(data, size);
    const Coord2u dims{input.U32() & 0x3FFF, input.U32() & 0x3FFF};
    size_t got = 0;
    const uint8_t* blocks = input.Rest(&got);
    static std::vector<uint8_t> tile(GM_MAP_PICTURE_TILE_BYTES);
    const Coord2u tiles = GmMapPictureTiles(dims);
    for (uint32_t r = 0; r <= tiles.y && r < 8; ++r)
        for (uint32_t c = 0; c <= tiles.x && c < 8; ++c)
            GmMapCutPictureTile(blocks, got, dims, c, r, tile.data());
    return 0;
}
