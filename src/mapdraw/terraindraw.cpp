#include "main/seams_terrain.h"

#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "gr/grdevice.h"
#include "gr/geoset.h"
#include "gr/idmgr.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/teximage.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "map/terrain/terrain.h"
#include "main/seams_mapgr.h"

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

// ---- The image library behind the terrain's tile files ----

constexpr uint32_t TERRAIN_SEAM_MAX_LEVELS = 16;

// Level pointers into a chain laid level after level; false when the chain is not one the
// image library can hold.
bool TerrainSeamLevels(uint32_t format, Coord2u dims, uint32_t levels, const uint8_t* bits,
                       uint8_t* out[TERRAIN_SEAM_MAX_LEVELS]) {
    if (format >= GR_FORMATS || !dims.x || !dims.y || !levels || !bits ||
        levels > TERRAIN_SEAM_MAX_LEVELS || levels > GrImageCalcLevelCount(dims))
        return false;
    uint64_t offset = 0;
    for (uint32_t l = 0; l < levels; ++l) {
        out[l] = const_cast<uint8_t*>(bits) + offset;
        offset += ImgFmtCalcLevelSize(format, dims, l);
    }
    return true;
}

bool TerrainSeamDecode(uint32_t bytes, const void* data, uint32_t* format, Coord2u* dims,
                       uint32_t* levels, CArray<uint8_t>* bits) {
    uint8_t** image = nullptr;
    if (!GrImageDecode(bytes, data, &image, nullptr, format, dims, levels) || !image)
        return false;
    uint64_t total = 0;
    for (uint32_t l = 0; l < *levels; ++l)
        total += ImgFmtCalcLevelSize(*format, *dims, l);
    const bool ok = total < MAX_ALLOC;
    if (ok) {
        bits->SetCount(uint32_t(total));
        uint64_t offset = 0;
        for (uint32_t l = 0; l < *levels; ++l) {
            const uint32_t size = ImgFmtCalcLevelSize(*format, *dims, l);
            std::memcpy(bits->Ptr() + offset, image[l], size);
            offset += size;
        }
    }
    GrImageFree(image);
    return ok;
}

bool TerrainSeamEncode(const char16_t* extension, uint32_t format, Coord2u dims, uint32_t levels,
                       const uint8_t* bits, CArray<uint8_t>* out) {
    uint8_t* level[TERRAIN_SEAM_MAX_LEVELS];
    char16_t name[16] = u"tile.";
    for (uint32_t i = 0; extension && extension[i] && i < 8; ++i)
        name[5 + i] = extension[i];
    return TerrainSeamLevels(format, dims, levels, bits, level) &&
           GrImageEncode(out, name, level, nullptr, format, dims, levels);
}

bool TerrainSeamMips(uint32_t format, Coord2u dims, uint32_t levels, uint8_t* bits) {
    uint8_t* level[TERRAIN_SEAM_MAX_LEVELS];
    if (!TerrainSeamLevels(format, dims, levels, bits, level))
        return false;
    GrImageGenerateMips(level, nullptr, format, dims, 1, levels, 0.5f);
    return true;
}

bool TerrainSeamBlend(uint32_t format, Coord2u destDims, uint8_t* dest, Coord2u destPos,
                      Coord2u sourceDims, const uint8_t* source, Rect2u rect, uint32_t levels) {
    uint8_t* to[TERRAIN_SEAM_MAX_LEVELS];
    uint8_t* from[TERRAIN_SEAM_MAX_LEVELS];
    if (!TerrainSeamLevels(format, destDims, levels, dest, to) ||
        !TerrainSeamLevels(format, sourceDims, levels, source, from) || rect.x1 <= rect.x0 ||
        rect.y1 <= rect.y0 || rect.x1 > sourceDims.x || rect.y1 > sourceDims.y ||
        destPos.x + (rect.x1 - rect.x0) > destDims.x ||
        destPos.y + (rect.y1 - rect.y0) > destDims.y)
        return false;
    GrImageBlt(to, nullptr, format, destPos, destDims, from, nullptr, format, rect, sourceDims,
               levels, GR_BLT_BLEND);
    return true;
}

constexpr TerrainImageServices s_terrainImageSeam = {.decode = TerrainSeamDecode,
                                                     .encode = TerrainSeamEncode,
                                                     .generateMips = TerrainSeamMips,
                                                     .blend = TerrainSeamBlend};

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

void InstallTerrainImageServices() {
    TerrainSetImageServices(&s_terrainImageSeam);
}
void ResetTerrainImageServices() {
    TerrainSetImageServices(nullptr);
}
