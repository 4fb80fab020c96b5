#include "mapdraw/scenedraw.h"

#include "base/rtl/handle.h"
#include "gr/grdevice.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/xform.h"
#include "map/mapgr.h"

namespace {

HANDLE MapGrDrawHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
uintptr_t MapGrDrawWord(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}
} // namespace

// Without a device nothing can be checked, so nothing is taken as drawable.
bool MapGrDrawValidateMaterial(uintptr_t material) {
    if (!GrDeviceIsCreated())
        return false;
    return GrDeviceValidateMaterial(nullptr, static_cast<HGrMaterial>(MapGrDrawHandle(material)));
}

uint32_t MapGrDrawCaps() {
    return GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}

uintptr_t MapGrDrawProgram(const MapGrProgram& p) {
    if (!p.words || !p.tokens || (p.constantCount && !p.constants))
        return 0;
    return MapGrDrawWord(
        GrMaterialProgramCreate(p.isVertex, p.words * 4, p.tokens, p.constantCount, p.constants));
}

// The renderer asserts on a malformed description; refuse one here instead.
uintptr_t MapGrDrawPrograms(const MapGrPrograms& m) {
    if (!m.passes || m.passes > MAP_GR_PROGRAM_PASSES || m.sortOrder >= GR_SORTS)
        return 0;
    HGrMaterialProgram pixel[MAP_GR_PROGRAM_PASSES], vertex[MAP_GR_PROGRAM_PASSES];
    uint32_t total = 0;
    for (uint32_t p = 0; p < m.passes; ++p) {
        if (!m.pixel[p] || m.frameBlend[p] >= GR_TEXOPS ||
            m.textureCount[p] > MAP_GR_PROGRAM_TEXTURES)
            return 0;
        pixel[p] = MapGrDrawHandle(m.pixel[p]);
        vertex[p] = MapGrDrawHandle(m.vertex[p]);
        total += m.textureCount[p];
    }
    if (total > MAP_GR_PROGRAM_TEXTURES)
        return 0;
    HGrTexture textures[MAP_GR_PROGRAM_TEXTURES];
    int32_t transforms[MAP_GR_PROGRAM_TEXTURES];
    for (uint32_t i = 0; i < total; ++i) {
        if (!m.textures[i])
            return 0;
        textures[i] = MapGrDrawHandle(m.textures[i]);
        transforms[i] = -1;
    }
    return MapGrDrawWord(GrMaterialCreateWithProgram(
        m.passes, pixel, vertex, m.textureCount, textures, m.samplerFlags, m.coordSets, transforms,
        m.frameBlend, m.materialFlags, m.sortOrder));
}

// Creation flags a stored material may not take (the renderer asserts on them).
constexpr uint32_t MAP_GR_SEAM_FILE_FLAGS_REFUSED = 0x718418;

namespace {
// The texture transforms a material file's header asks for (its third byte), at most 8; 0 for
// bytes too short to hold the header (the renderer refuses those itself).
constexpr uint32_t MAP_GR_SEAM_FILE_TRANSFORMS = 8;
uint32_t MapGrDrawFileTransforms(uint32_t bytes, const void* data) {
    constexpr uint32_t at = 18; // signature, version, chunk tag and length, then the header
    if (bytes <= at)
        return 0;
    const uint32_t n = static_cast<const uint8_t*>(data)[at];
    return n < MAP_GR_SEAM_FILE_TRANSFORMS ? n : MAP_GR_SEAM_FILE_TRANSFORMS;
}
} // namespace

uintptr_t MapGrDrawFromData(uint32_t bytes, const void* data, uint32_t count,
                            const uintptr_t* textures, uint32_t flags) {
    HGrTexture t[MAP_GR_PROGRAM_TEXTURES];
    if (!bytes || !data || count > MAP_GR_PROGRAM_TEXTURES || (count && !textures) ||
        (flags & MAP_GR_SEAM_FILE_FLAGS_REFUSED))
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!textures[i])
            return 0;
        t[i] = MapGrDrawHandle(textures[i]);
    }
    // The file's transform indices name the model's texture transform slots.
    static const int32_t s_mapGrDrawSlots[MAP_GR_SEAM_FILE_TRANSFORMS] = {0, 1, 2, 3, 4, 5, 6, 7};
    const uint32_t transforms = MapGrDrawFileTransforms(bytes, data);
    return MapGrDrawWord(GrMaterialCreateFromData(bytes, data, count, t, transforms,
                                                  transforms ? s_mapGrDrawSlots : nullptr, flags));
}

void MapDrawTextureTransform(HANDLE model, uint32_t slot, const float scale[2],
                             const float offset[2]) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, Coord3f{scale[0], scale[1], 1},
                           Coord3f{offset[0], offset[1], 0});
    GrModelSetTextureTransform(model, slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}
