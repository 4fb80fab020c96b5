// The visibility heights, Light and CubeMap chunks of map files. The first byte chooses the
// reader: 0 the visibility heights, applied to every chunk of a small map and then run through
// the visibility grid from an eye the input places, with a view of every column; 1 the
// lights; 2 the cube maps, asked for the entry near a point and by index.
#include "map/cubemap/cubemap.h"
#include "map/mapdata.h"
#include "map/mapvis.h"
#include "map/mapvisdata.h"
#include "map/terrain/terrain.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t reader = in.U8() % 3;
    const float eye[3] = {float(int16_t(in.U16())), float(int16_t(in.U16())), -float(in.U16())};
    size_t bytes;
    const uint8_t* payload = in.Rest(&bytes);
    if (reader == 0) {
        MapData map{};
        map.params = MapParams{-6144, -6144, 6144, 6144, 0x03000000, {}};
        map.visData = MapVisDataLoad(map.params, uint32_t(bytes), payload);
        if (!map.visData)
            return 0;
        MapVisCell cells[256];
        for (uint32_t cy = 0; cy < 5; ++cy)
            for (uint32_t cx = 0; cx < 5; ++cx) {
                for (MapVisCell& c : cells)
                    c = {0, 0};
                MapVisDataApply(map.visData, cx, cy, cells);
            }
        map.terrain = TerrainCreate(TerrainRect{-6144, -6144, 6144, 6144}, 0x03000000);
        MapVisReset();
        // The view handed as the drawing would, for the rows of the input's eye: every column.
        MapVisView view;
        view.firstRow = MapVisViewFirstRow(&map, eye);
        for (MapVisRowRange& row : view.rows)
            row = {-1000000, 1000000};
        MapVisSetView(view);
        bool changed, water;
        MapVisUpdate(&map, eye, 0, &changed, &water);
        TerrainDestroy(map.terrain);
        MapVisDataDestroy(map.visData);
        MapVisReset();
    } else if (reader == 1) {
        MapLight* lights = MapLightsCreate();
        // Reading makes no renderer light, and no more records than the bytes hold.
        if (MapLightsLoad(lights, uint32_t(bytes), payload) &&
            (lights->drawing || lights->lights.Count() > bytes / 24))
            __builtin_trap();
        MapLightsDestroy(lights);
    } else {
        MapCubeMap* set = CubeMapLoad(uint32_t(bytes), payload, nullptr);
        if (!set)
            return 0;
        // Each entry's image lies inside what the set kept, and the answers name entries.
        for (uint32_t i = 0; i < set->entries.Count(); ++i) {
            uint32_t length;
            const uint8_t* image = CubeMapEntryImage(set, i, &length);
            if (size_t(image - set->images.data()) + length > set->images.size())
                __builtin_trap();
        }
        const uint32_t near = CubeMapNearestEntry(set, eye);
        if ((near == CUBEMAP_NO_ENTRY) != (set->entries.Count() == 0))
            __builtin_trap();
        const uint32_t first = CubeMapIndexEntry(set, 1);
        if (first != CUBEMAP_NO_ENTRY && first != 0)
            __builtin_trap();
        CubeMapDestroy(set);
    }
    return 0;
}
