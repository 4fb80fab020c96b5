// Terrain chunks from map files: imported, then drawn and textured around a camera that the
// input places, so that hostile heights, dims, view distances, tile ids, tile types,
// variations, shadows and cell masks run through the whole chunk pipeline; then asked for
// rays, normals and the ground under a disc and a quad that the input places.
#include "map/terrain/terrain.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A renderer that makes every texture, so that chunks plan their materials over textures and
// get render models, and their kept ground is read back.
uintptr_t FuzzHandle() {
    return 1;
}
const TerrainGrServices FUZZ_GR = {
    .close = [](uintptr_t) {},
    .textureCreate = [](uint32_t, uint32_t, uint32_t, uint32_t,
                        const uint8_t*) { return FuzzHandle(); },
    .textureCreateFromFile = [](const char16_t*) { return FuzzHandle(); },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const float fx = float(in.U8()) / 255.0f, fy = float(in.U8()) / 255.0f;
    const uint32_t quality = in.U8() % 5;
    const uint32_t flags = in.U8() & 0x29;
    const float q[4] = {float(in.U8()) / 255.0f, float(in.U8()) / 255.0f, float(in.U8()) / 255.0f,
                        float(in.U8()) / 255.0f};
    size_t bytes;
    const uint8_t* payload = in.Rest(&bytes);
    TerrainInit();
    TerrainSetGrServices(&FUZZ_GR);
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, quality);
    const TerrainRect rect{0, 0, 6144, 6144};
    // A shine texture name (used with flag 0x8) and three tiles, one named twice.
    static const char16_t deps[] = u"shine\0tile0\0Tile1\0TILE0\0";
    MapTerrain* t = TerrainImport(rect, flags, uint32_t(bytes), payload, deps, nullptr);
    if (!t) {
        TerrainSetGrServices(nullptr);
        return 0;
    }
    TerrainSetBudget(t, 0);
    const float w = t->rect.x1 - t->rect.x0, h = t->rect.y1 - t->rect.y0;
    for (int frame = 0; frame < 4; ++frame) {
        const float camera[3] = {t->rect.x0 + fx * w + 700.0f * float(frame), t->rect.y1 - fy * h,
                                 -1000.0f};
        TerrainUpdateCamera(t, camera, 1);
    }
    // The debug ridges read the heights along each built chunk's edges; the drawing reads
    // each modelled chunk's ground.
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, nullptr, &chunks);
    static TerrainDebugRidge ridges[4];
    for (const TerrainChunkDrawn& c : chunks) {
        TerrainGetDebugRidges(t, c.coord, ridges);
        TerrainChunkGeometry g;
        // A modelled chunk's triangles stay within the vertices they use.
        const bool kept = TerrainGetChunkGeometry(t, c.coord, &g);
        if (c.hasModel != kept || (c.hasModel && !TerrainChunkModelStamp(t, c.coord)) ||
            g.verticesUsed > g.vertexCount)
            std::abort();
        for (uint32_t i = 0; i < g.indexCount; ++i)
            if (g.indices[i] >= g.verticesUsed)
                std::abort();
        // A modelled chunk has the plan its material is made from, listed for a device that
        // takes every kind.
        static TerrainMaterialChoice choices[TERRAIN_MATERIAL_CHOICES];
        uint32_t count = 0;
        TerrainLayeredMaterial layered;
        if (c.hasModel && (!TerrainGetChunkMaterial(t, c.coord, 0xC08200, &count, choices) ||
                           count > TERRAIN_MATERIAL_CHOICES ||
                           !TerrainGetChunkLayeredMaterial(t, c.coord, &layered) ||
                           layered.count > TERRAIN_LAYERED_MAX))
            std::abort();
    }
    const float x = t->rect.x0 + q[0] * w, y = t->rect.y1 - q[1] * h;
    float length = 50000.0f * q[2];
    TerrainQueryRay(t, Coord3f{x, y, -2000.0f}, Coord3f{q[3] - 0.5f, 0.25f, 1.0f}, &length);
    float at;
    TerrainQuerySegment(t, Coord3f{x, y, -5000.0f}, Coord3f{x + 9000.0f * q[3], y, 5000.0f}, &at);
    float normal[3];
    TerrainQueryNormal(t, TerrainCircle{x, y, 2000.0f * q[2]}, normal);
    CArray<Coord3f> triangles;
    TerrainQueryCircleTriangles(t, TerrainCircle{x, y, 600.0f * q[3]}, &triangles);
    const Coord2f quad[4] = {{x, y}, {x + 500 * q[2], y}, {x + 500 * q[2], y - 300}, {x, y - 400}};
    TerrainQueryQuadTriangles(t, quad, &triangles);
    TerrainSetDisplayMode(t, 3);
    TerrainDestroy(t);
    TerrainSetGrServices(nullptr);
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 2);
    return 0;
}
