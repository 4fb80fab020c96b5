// Terrain chunks from map files: imported, then drawn and textured around a camera that the
// input places, so that hostile heights, dims, view distances, tile ids, tile types,
// variations, shadows and cell masks run through the whole chunk pipeline; then asked for
// rays, normals and the ground under a disc and a quad that the input places.
#include "fuzz_input.h"
#include "map/terrain/terrain.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The bytes of a whole chain of square block-compressed levels.
size_t FuzzChainBytes(const TerrainImage& image) {
    size_t bytes = 0;
    for (uint32_t l = 0, side = image.side; l < image.levels; ++l, side /= 2)
        bytes += size_t(side >= 4 ? side / 4 : 1) * (side >= 4 ? side / 4 : 1) *
                 (image.format == 15 ? 8 : 16);
    return bytes;
}

// A plan's images are whole chains: a light map always, a colour image for low detail only.
void FuzzCheckImages(MapTerrain* t, Coord2u chunk) {
    TerrainChunkImages images;
    if (!TerrainGetChunkImages(t, chunk, TERRAIN_PLAN_CURRENT, &images) || !images.stamp)
        std::abort();
    for (const TerrainImage& image : images.images)
        if (image.side && (!image.levels || (image.bits && image.bytes != FuzzChainBytes(image))))
            std::abort();
    TerrainDropChunkImage(t, chunk, images.stamp, TERRAIN_IMAGE_LIGHT);
    TerrainChunkImages dropped;
    if (!TerrainGetChunkImages(t, chunk, TERRAIN_PLAN_CURRENT, &dropped) ||
        dropped.stamp != images.stamp || dropped.images[TERRAIN_IMAGE_LIGHT].bits ||
        dropped.images[TERRAIN_IMAGE_LIGHT].side != images.images[TERRAIN_IMAGE_LIGHT].side)
        std::abort();
}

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
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, quality);
    const TerrainRect rect{0, 0, 6144, 6144};
    // A shine texture name (used with flag 0x8) and three tiles, one named twice.
    static const char16_t deps[] = u"shine\0tile0\0Tile1\0TILE0\0";
    MapTerrain* t = TerrainImport(rect, flags, uint32_t(bytes), payload, deps, nullptr);
    if (!t)
        return 0;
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
        // A texture named by a role has no handle beside it, every role is one the drawing
        // knows, and no handle is given (no overlay or cube texture here, none of the map's own
        // marks).
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t k = 0; k < MAP_GR_PROGRAM_TEXTURES; ++k) {
                const uintptr_t given = choices[i].programs ? choices[i].layout.textures[k]
                                                            : (k < 6 ? choices[i].textures[k] : 0);
                const uint8_t role = choices[i].roles[k];
                if (role > TERRAIN_TEXTURE_LIGHT || given)
                    std::abort();
            }
        for (uint32_t i = 0; c.hasModel && i < layered.count; ++i)
            if (layered.roles[i] > TERRAIN_TEXTURE_LIGHT || layered.textures[i])
                std::abort();
        if (c.hasModel)
            FuzzCheckImages(t, c.coord);
    }
    // The environment named by the map file is kept only as an archive reference.
    uint64_t stamp = 0;
    const char16_t* environment = TerrainGetEnvironment(t, &stamp);
    if (environment[0] && (environment[3] || !stamp))
        std::abort();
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
    TerrainLightSample sample;
    if (TerrainGetLightSample(t, x, y, &sample) &&
        (sample.chunk.x >= t->chunkDims.x || sample.chunk.y >= t->chunkDims.y || sample.level > 2))
        std::abort();
    TerrainSetDisplayMode(t, 3);
    TerrainDestroy(t);
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 2);
    return 0;
}
