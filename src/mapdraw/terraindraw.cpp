#include "mapdraw/terraindraw.h"

#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "gr/geoset.h"
#include "gr/grdevice.h"
#include "gr/idmgr.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/teximage.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"
#include "map/terrain/terrain.h"
#include "mapdraw/scenedraw.h"

#include <cstring>

namespace {

HANDLE TerrainSeamHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
uintptr_t TerrainSeamWord(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}

// The terrain's buffers are its own: the renderer always copies them.
uintptr_t TerrainSeamGeoset(uint32_t count, uint32_t fvf, const void* vertices, uint32_t indexCount,
                            const uint16_t* indices, uint32_t) {
    return TerrainSeamWord(GrGeosetCreate(count, fvf, vertices, indexCount, indices, 0));
}
void TerrainSeamSetIndices(uintptr_t geoset, uint32_t count, const uint16_t* indices,
                           uint32_t verticesUsed) {
    GrGeosetSetIndices(TerrainSeamHandle(geoset), count, indices, verticesUsed, 0);
}
uintptr_t TerrainSeamMaterial(uint32_t color) {
    return TerrainSeamWord(GrMaterialCreateSolidColor(&color));
}
uintptr_t TerrainSeamModel(uint32_t count, const uintptr_t* geosets, const uintptr_t* materials) {
    HANDLE g[8];
    HGrMaterial m[8];
    if (count > 8)
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        g[i] = TerrainSeamHandle(geosets[i]);
        m[i] = static_cast<HGrMaterial>(TerrainSeamHandle(materials[i]));
    }
    return TerrainSeamWord(GrModelCreate(count, g, m, nullptr, nullptr));
}
void TerrainSeamSetGeoset(uintptr_t model, uint32_t i, uintptr_t geoset) {
    GrModelSetGeoset(static_cast<HGrModel>(TerrainSeamHandle(model)), i, TerrainSeamHandle(geoset));
}
void TerrainSeamSetMaterial(uintptr_t model, uint32_t i, uintptr_t material) {
    GrModelSetMaterial(static_cast<HGrModel>(TerrainSeamHandle(model)), i,
                       static_cast<HGrMaterial>(TerrainSeamHandle(material)));
}
void TerrainSeamPlace(uintptr_t model, uint32_t layer) {
    HGrModel m = static_cast<HGrModel>(TerrainSeamHandle(model));
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(m, 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
    GrModelSetLayer(m, layer);
}
void TerrainSeamTexture(uintptr_t model, const float translate[2], const float scale[2]) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{translate[0], translate[1], 0});
    GrTransformScale3(GR_TRANSFORM_TEXTURE, Coord3f{scale[0], scale[1], 0});
    GrModelSetTextureTransform(static_cast<HGrModel>(TerrainSeamHandle(model)), 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}
uintptr_t TerrainSeamDuplicate(uintptr_t h) {
    return TerrainSeamWord(HandleDuplicate(TerrainSeamHandle(h)));
}
void TerrainSeamClose(uintptr_t h) {
    HandleClose(TerrainSeamHandle(h));
}

// The terrain's images are whole chains of square block-compressed levels.
uintptr_t TerrainSeamTextureCreate(uint32_t format, uint32_t width, uint32_t height,
                                   uint32_t levels, const uint8_t* bits) {
    if (!width || !height || !levels || levels > 16)
        return 0;
    uint8_t* level[16];
    const uint32_t blockBytes = format == 15 ? 8 : 16;
    uint32_t offset = 0;
    for (uint32_t l = 0, w = width, h = height; l < levels; ++l, w /= 2, h /= 2) {
        level[l] = const_cast<uint8_t*>(bits) + offset;
        offset += (w >= 4 ? w / 4 : 1) * (h >= 4 ? h / 4 : 1) * blockBytes;
    }
    return TerrainSeamWord(GrTextureCreate(level, format, Coord2u{width, height}, levels, 0));
}
uintptr_t TerrainSeamMaterialCreate(uint32_t layers, const uintptr_t* textures, const uint32_t* ops,
                                    const uint32_t* samplerFlags, const int32_t* coordSets) {
    HGrTexture t[8];
    if (!layers || layers > 8)
        return 0;
    for (uint32_t i = 0; i < layers; ++i)
        t[i] = static_cast<HGrTexture>(TerrainSeamHandle(textures[i]));
    return TerrainSeamWord(
        GrMaterialCreate(layers, t, ops, samplerFlags, coordSets, nullptr, 0, 1));
}

// Without a render device there is nothing to set.
void TerrainSeamSetConstant(const char* name, const float values[4]) {
    if (IGrDeviceGetDefaultId() != DDI_INVALID_ID)
        GrDeviceSetShaderConstant(nullptr, GrMaterialConstFindVec(name), values);
}
uintptr_t TerrainSeamTextureFromFile(const char16_t* name) {
    if (!name || !ExtractArchiveFileId(name, nullptr))
        return 0;
    return TerrainSeamWord(GrTextureCreateFromFile(name, 0));
}

// Chunk materials take the renderer's default creation flags.
uintptr_t TerrainSeamFromData(uint32_t bytes, const void* data, uint32_t count,
                              const uintptr_t* textures) {
    return MapGrSeamFromData(bytes, data, count, textures, 0);
}

uint32_t TerrainSeamSampleAlpha(uintptr_t texture, float u, float v, uint32_t level) {
    return GrTextureSampleAlpha(static_cast<HGrTexture>(TerrainSeamHandle(texture)), Coord2f{u, v},
                                level);
}

constexpr TerrainGrServices s_terrainSeam = {
    .geosetCreate = TerrainSeamGeoset,
    .geosetSetIndices = TerrainSeamSetIndices,
    .materialCreateSolidColor = TerrainSeamMaterial,
    .modelCreate = TerrainSeamModel,
    .modelSetGeoset = TerrainSeamSetGeoset,
    .modelSetMaterial = TerrainSeamSetMaterial,
    .modelPlace = TerrainSeamPlace,
    .modelSetTextureTransform = TerrainSeamTexture,
    .duplicate = TerrainSeamDuplicate,
    .close = TerrainSeamClose,
    .textureCreate = TerrainSeamTextureCreate,
    .materialCreate = TerrainSeamMaterialCreate,
    .setShaderConstant = TerrainSeamSetConstant,
    .textureCreateFromFile = TerrainSeamTextureFromFile,
    .deviceCaps = MapGrSeamCaps,
    .materialValidate = MapGrSeamValidateMaterial,
    .programCreate = MapGrSeamProgram,
    .materialPrograms = MapGrSeamPrograms,
    .materialFromData = TerrainSeamFromData,
    .textureSampleAlpha = TerrainSeamSampleAlpha,
};

} // namespace

const TerrainGrServices* TerrainSeamServices() {
    return &s_terrainSeam;
}

void InstallTerrainServices() {
    TerrainSetGrServices(&s_terrainSeam);
}
void ResetTerrainServices() {
    TerrainSetGrServices(nullptr);
}
