// Terrain chunks from map files: imported, then drawn around a camera that the input places,
// so that hostile heights, dims and view distances run through the whole chunk pipeline.
#include "engine/map/terrain/terrain.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const float fx = float(in.U8()) / 255.0f, fy = float(in.U8()) / 255.0f;
    const uint32_t quality = in.U8() % 5;
    size_t bytes;
    const uint8_t* payload = in.Rest(&bytes);
    TerrainInit();
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, quality);
    const TerrainRect rect{0, 0, 6144, 6144};
    MapTerrain* t = TerrainImport(rect, 0, uint32_t(bytes), payload, u"", nullptr);
    if (!t)
        return 0;
    TerrainSetBudget(t, 0);
    const float w = t->rect.x1 - t->rect.x0, h = t->rect.y1 - t->rect.y0;
    for (int frame = 0; frame < 4; ++frame) {
        const float camera[3] = {t->rect.x0 + fx * w + 700.0f * float(frame), t->rect.y1 - fy * h,
                                 -1000.0f};
        TerrainUpdateCamera(t, camera, 1);
    }
    CArray<uintptr_t> models;
    TerrainCollectModels(t, nullptr, &models);
    TerrainDestroy(t);
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 2);
    return 0;
}
