#include "mapdraw/zonesdraw.h"

#include "base/rtl/handle.h"
#include "gr/geoset.h"
#include "img/imgfmt.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texjob.h"
#include "gr/texture.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "map/terrain/terrain.h"
#include "map/zones/zonecovermtl.h"
#include "map/zones/zones.h"
#include "mapdraw/terraindraw.h"
#include "model/mdlcluster.h"
#include "model/mdlcollide.h"
#include "model/mdlmodel.h"

#include <cstring>
#include <vector>

namespace {

HANDLE ZoneDrawHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
uintptr_t ZoneDrawWord(const void* h) {
    return reinterpret_cast<uintptr_t>(h);
}
HModel ZoneDrawModel(uintptr_t h) {
    return static_cast<HModel>(ZoneDrawHandle(h));
}
HGrModel ZoneDrawGrModel(uintptr_t h) {
    return static_cast<HGrModel>(ZoneDrawHandle(h));
}

// ---- Placed models ----

void ZoneDrawPrepare(uintptr_t model, float seconds, CArray<uintptr_t>* out, uint32_t mode) {
    CArray<HGrModel> list;
    ModelPrepareRender(ZoneDrawModel(model), seconds, &list, mode);
    for (uint32_t i = 0; i < list.Count(); ++i)
        out->Add(ZoneDrawWord(list[i]));
}
void ZoneDrawOpacity(uintptr_t model, uint32_t opacity) {
    ModelSetOpacity(ZoneDrawModel(model), opacity);
}
void ZoneDrawClose(uintptr_t h) {
    HandleClose(ZoneDrawHandle(h));
}
bool ZoneDrawRay(uintptr_t grModel, const Coord3f& origin, const Coord3f& direction,
                 float distance) {
    float d = distance;
    return GrModelIntersectRay(ZoneDrawGrModel(grModel), origin, direction, 0, &d, 0);
}
uintptr_t ZoneDrawCreate(const char16_t* fileName, const Coord3f& position, uint32_t flags) {
    return ZoneDrawWord(ModelCreate(fileName, position, flags, nullptr));
}
void ZoneDrawPlace(uintptr_t model, const Coord3f& position, const Coord3f& forward,
                   const Coord3f& up, float scale, float impostorDistance) {
    ModelSetPositionAndUp(ZoneDrawModel(model), position, forward, up);
    ModelSetScale(ZoneDrawModel(model), scale);
    ModelSetImpostorDistance(ZoneDrawModel(model), impostorDistance);
}
void ZoneDrawRenderMode(uintptr_t model, uint32_t mode) {
    ModelSetRenderMode(ZoneDrawModel(model), mode);
}
bool ZoneDrawCollision(const char16_t* fileName, uint32_t* typeWord, CArray<uint8_t>* records) {
    uint32_t error = 0;
    HFile file = ModelLoadCollisionData(fileName, &error);
    if (!file)
        return false;
    uint32_t classValue = 0;
    const bool read = ModelReadCollisionData(file, &classValue, typeWord, nullptr, records);
    HandleClose(file);
    return read;
}
// The zones hold the terrain they were handed as a word.
bool ZoneDrawLit(uintptr_t terrain, float x, float y) {
    return TerrainIsPointLit(reinterpret_cast<MapTerrain*>(terrain), x, y);
}

constexpr ZonesModelServices s_zoneDrawModels = {
    .prepareRender = ZoneDrawPrepare,
    .setOpacity = ZoneDrawOpacity,
    .release = ZoneDrawClose,
    .intersectRay = ZoneDrawRay,
    .create = ZoneDrawCreate,
    .place = ZoneDrawPlace,
    .readCollision = ZoneDrawCollision,
    .pointLit = ZoneDrawLit,
    .setRenderMode = ZoneDrawRenderMode,
};

// ---- Ground cover ----

uint32_t ZoneDrawLoad(uint32_t count, const char16_t* const* names, uintptr_t* geosets,
                      uint32_t* textureOf, uintptr_t* textures, uint32_t* flags) {
    std::vector<HGrGeoset> g(count, nullptr);
    std::vector<HGrTexture> t(count, nullptr);
    uint32_t textureCount = 0;
    ModelCreateCluster(count, names, g.data(), textureOf, t.data(), flags, &textureCount);
    for (uint32_t i = 0; i < count; ++i) {
        geosets[i] = ZoneDrawWord(g[i]);
        textures[i] = ZoneDrawWord(t[i]);
    }
    return textureCount;
}

// A quad of 32 x 32 units standing on the ground: position, normal, one coordinate pair.
uintptr_t ZoneDrawQuad() {
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    static const Vertex vertices[4] = {{-16, 0, 0, 0, 0, -1, 0, 1},
                                       {-16, 0, -32, 0, 0, -1, 0, 0},
                                       {16, 0, 0, 0, 0, -1, 1, 1},
                                       {16, 0, -32, 0, 0, -1, 1, 0}};
    static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return ZoneDrawWord(GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0,
                                       vertices, 6, indices, 0));
}

// Opaque white DXT3: every block's alpha all ones, colour 0 white, colour 1 black, indices 0.
uintptr_t ZoneDrawWhite(uint32_t width, uint32_t height) {
    const uint32_t blocks = (width / 4) * (height / 4);
    std::vector<uint8_t> bits(size_t(blocks) * 16, 0);
    for (uint32_t b = 0; b < blocks; ++b) {
        std::memset(&bits[size_t(b) * 16], 0xFF, 8);
        bits[size_t(b) * 16 + 8] = 0xFF;
        bits[size_t(b) * 16 + 9] = 0xFF;
    }
    uint8_t* level[1] = {bits.data()};
    return ZoneDrawWord(GrTextureCreate(level, GR_FORMAT_DXT3, Coord2u{width, height}, 1, 0));
}

uintptr_t ZoneDrawAtlas(uint32_t width, uint32_t height, uint32_t count, const uintptr_t* textures,
                        const uint32_t (*positions)[2]) {
    HGrTexture atlas = GrTextureCreateEmpty(GR_FORMAT_DXT3, Coord2u{width, height}, 0, 64);
    if (!atlas)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (textures[i])
            GrTextureCopy(atlas, Coord2u{positions[i][0], positions[i][1]},
                          static_cast<HGrTexture>(ZoneDrawHandle(textures[i])), 0);
    return ZoneDrawWord(atlas);
}

// The merge's texture-coordinate modes: pair 1 cleared and pair 2 the tuft's origin for tufts
// cut out by alpha; the light map of the stored materials reads pair 2 as well.
constexpr uint32_t ZONE_SEAM_COORDS_ALPHA = 288, ZONE_SEAM_COORDS_ORIGIN = 0x100;

uintptr_t ZoneDrawCluster(uint32_t count, const ZoneClusterInstance* instances, uintptr_t atlas,
                          uint32_t mapFlags, uintptr_t terrain, int32_t chunkX, int32_t chunkY,
                          uint32_t* shaderState, uint32_t* flags) {
    if (!count || !atlas)
        return 0;
    const uintptr_t light = ZonesClusterLight(terrain, chunkX, chunkY);
    const uintptr_t materialWord = ZonesClusterMaterial(atlas, light, mapFlags, shaderState, flags);
    if (!materialWord) {
        if (light)
            ZoneDrawClose(light);
        *flags &= ~uint32_t(ZONE_CLUSTER_FLAG_MULTITEXTURED);
        return 0;
    }
    HGrMaterial material = static_cast<HGrMaterial>(ZoneDrawHandle(materialWord));
    std::vector<HANDLE> geosets(count);
    std::vector<float> rows[5];
    for (auto& r : rows)
        r.reserve(size_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i) {
        const ZoneClusterInstance& in = instances[i];
        geosets[i] = ZoneDrawHandle(in.geoset);
        for (int k = 0; k < 3; ++k)
            rows[k].insert(rows[k].end(), in.world[k], in.world[k] + 4);
        rows[3].insert(rows[3].end(), in.u, in.u + 3);
        rows[4].insert(rows[4].end(), in.v, in.v + 3);
    }
    auto rows4 = [](const std::vector<float>& r) {
        return reinterpret_cast<const float(*)[4]>(r.data());
    };
    auto rows3 = [](const std::vector<float>& r) {
        return reinterpret_cast<const float(*)[3]>(r.data());
    };
    HGrModel model = GrModelCreateTransformed(
        count, geosets.data(), material, rows4(rows[0]), rows4(rows[1]), rows4(rows[2]),
        rows3(rows[3]), rows3(rows[4]),
        (*flags & ZONE_CLUSTER_FLAG_ALPHA)           ? ZONE_SEAM_COORDS_ALPHA
        : (*flags & ZONE_CLUSTER_FLAG_MULTITEXTURED) ? ZONE_SEAM_COORDS_ORIGIN
                                                     : 0);
    HandleClose(material);
    if (light)
        ZoneDrawClose(light);
    if (!model) {
        *flags &= ~uint32_t(ZONE_CLUSTER_FLAG_MULTITEXTURED);
        return 0;
    }
    const uint32_t white = 0xFFFFFFFF;
    GrModelSetSubmodelColor(model, 0, &white);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
    GrModelSetLayer(model, 8);
    return ZoneDrawWord(model);
}

void ZoneDrawAlpha(uintptr_t model, uint32_t alpha) {
    const uint32_t color = 0xFFFFFFu | alpha << 24;
    GrModelSetSubmodelColor(ZoneDrawGrModel(model), 0, &color);
}

// The light map of a 3072-unit terrain chunk, v counted from the chunk's top.
void ZoneDrawTextureTransform(uintptr_t model, float offsetX, float offsetY) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScale3(GR_TRANSFORM_TEXTURE, Coord3f{1.0f / 3072.0f, -1.0f / 3072.0f, 1});
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{0, 1, 0});
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{offsetX, offsetY, 0});
    GrModelSetTextureTransform(ZoneDrawGrModel(model), 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}

void ZoneDrawWind(float phase) {
    ZonesCoverSetWind(phase);
}

constexpr ZonesCoverServices s_zoneDrawCover = {
    .load = ZoneDrawLoad,
    .placeholderGeoset = ZoneDrawQuad,
    .placeholderTexture = ZoneDrawWhite,
    .createAtlas = ZoneDrawAtlas,
    .createCluster = ZoneDrawCluster,
    .setAlpha = ZoneDrawAlpha,
    .setTextureTransform = ZoneDrawTextureTransform,
    .setWind = ZoneDrawWind,
    .release = ZoneDrawClose,
};

} // namespace

const ZonesModelServices* ZonesDrawModels() {
    return &s_zoneDrawModels;
}
const ZonesCoverServices* ZonesDrawCover() {
    return &s_zoneDrawCover;
}

void InstallZonesServices() {
    ZonesSetModelServices(&s_zoneDrawModels);
    ZonesSetCoverServices(&s_zoneDrawCover);
}
void ResetZonesServices() {
    ZonesSetModelServices(nullptr);
    ZonesSetCoverServices(nullptr);
}
