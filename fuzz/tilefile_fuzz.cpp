// Terrain tile texture files through the image library: the first byte chooses between the
// expansion of a plain tile image and the load of a tile file (plain or expanded, with its
// trailer, container, low-detail image and average colour) into a terrain's tile set, from a
// store that keeps what the load writes back.
#include "map/terrain/terrain.h"
#include "fuzz_input.h"
#include "mapdraw/terraindraw.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

CArray<uint8_t> s_tileFuzzFile;

bool TileFuzzRead(const char16_t*, CArray<uint8_t>* data) {
    data->Assign(s_tileFuzzFile.Ptr(), s_tileFuzzFile.Count());
    return s_tileFuzzFile.Count() != 0;
}

bool TileFuzzWrite(const char16_t*, const uint8_t* data, uint32_t bytes) {
    s_tileFuzzFile.Assign(data, bytes);
    return true;
}

constexpr TerrainTileFiles s_tileFuzzFiles = {
    .read = TileFuzzRead,
    .write = TileFuzzWrite,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t entry = in.U8();
    size_t bytes = 0;
    const uint8_t* file = in.Rest(&bytes);
    InstallTerrainImageServices();
    if (entry % 2 == 0) {
        CArray<uint8_t> out;
        TerrainExpandTile(uint32_t(bytes), file, &out);
        return 0;
    }
    s_tileFuzzFile.Assign(file, uint32_t(bytes));
    TerrainSetTileFiles(&s_tileFuzzFiles);
    // Twice: the second terrain reads what the first one's load wrote back.
    for (int round = 0; round < 2; ++round) {
        MapTerrain* t = TerrainCreate(TerrainRect{0, -3072, 3072, 0}, 0);
        if (!t)
            break;
        const char16_t* names[] = {u"tile", u"TILE"};
        TerrainSetTileTextures(t, 2, names);
        TerrainDestroy(t);
    }
    TerrainSetTileFiles(nullptr);
    return 0;
}
