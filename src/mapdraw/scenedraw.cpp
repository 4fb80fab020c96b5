#include "mapdraw/scenedraw.h"

#include "base/rtl/handle.h"
#include "gr/geoset.h"
#include "gr/grdevice.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/teximage.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"
#include "map/mapgr.h"

#include <cstring>
#include <vector>

namespace {

HANDLE MapGrDrawHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
uintptr_t MapGrDrawWord(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}
HGrModel MapGrDrawModel(uintptr_t h) {
    return static_cast<HGrModel>(MapGrDrawHandle(h));
}

uintptr_t MapGrDrawFromFile(const std::u16string& name) {
    return MapGrDrawWord(GrTextureCreateFromFile(name.c_str(), 0));
}

// The renderer's texture handles of a material's layers or stages; false for a count the
// renderer's arrays cannot take.
bool MapGrDrawTextures(uint32_t count, const uintptr_t* words, HGrTexture* out) {
    if (!count || count > MAP_GR_STAGES_MAX)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = MapGrDrawHandle(words[i]);
    return true;
}

uintptr_t MapGrDrawLayers(const MapGrLayers& l) {
    HGrTexture textures[MAP_GR_STAGES_MAX];
    if (!MapGrDrawTextures(l.count, l.textures, textures))
        return 0;
    return MapGrDrawWord(GrMaterialCreate(l.count, textures, l.texOps, l.modes, l.values, l.indices,
                                          l.materialFlags, l.sortOrder));
}

uintptr_t MapGrDrawStages(const MapGrStages& s) {
    HGrTexture textures[MAP_GR_STAGES_MAX];
    if (!MapGrDrawTextures(s.count, s.textures, textures))
        return 0;
    return MapGrDrawWord(GrMaterialCreatePasses(1, &s.bufferOp, &s.count, s.count, s.args, textures,
                                                s.colorOps, s.alphaOps, s.flags, s.arrays,
                                                s.transforms, s.materialFlags, s.sortOrder));
}

// Without a device nothing can be checked, so nothing is taken as drawable.
bool MapGrDrawValidate(uintptr_t material) {
    if (!GrDeviceIsCreated())
        return false;
    return GrDeviceValidateMaterial(nullptr, static_cast<HGrMaterial>(MapGrDrawHandle(material)));
}

uintptr_t MapGrDrawGeoset(uint32_t count, uint32_t fvf, const void* vertices, uint32_t indexCount,
                          const uint16_t* indices) {
    return MapGrDrawWord(GrGeosetCreate(count, fvf, vertices, indexCount, indices, 0));
}

uintptr_t MapGrDrawModelCreate(uint32_t count, const uintptr_t* geometry,
                               const uintptr_t* materials) {
    // No cap: a model holds as many submodels as it is given.
    if (!count)
        return 0;
    std::vector<HANDLE> g(count);
    std::vector<HGrMaterial> m(count);
    for (uint32_t i = 0; i < count; ++i) {
        g[i] = MapGrDrawHandle(geometry[i]);
        m[i] = static_cast<HGrMaterial>(MapGrDrawHandle(materials[i]));
    }
    return MapGrDrawWord(GrModelCreate(count, g.data(), m.data(), nullptr, nullptr));
}

void MapGrDrawLayer(uintptr_t model, uint32_t layer) {
    GrModelSetLayer(MapGrDrawModel(model), layer);
}

void MapGrDrawWorld(uintptr_t model, float scale, const Coord3f& t) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleOffset(GR_TRANSFORM_WORLD, Coord3f{scale, scale, scale}, t);
    GrModelSetWorldTransform(MapGrDrawModel(model), 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
}

void MapGrDrawTexture(uintptr_t model, uint32_t slot, const float scale[2], const float offset[2]) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, Coord3f{scale[0], scale[1], 1},
                           Coord3f{offset[0], offset[1], 0});
    GrModelSetTextureTransform(MapGrDrawModel(model), slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}

void MapGrDrawSubmodelColor(uintptr_t model, uint32_t submodel, uint32_t color) {
    GrModelSetSubmodelColor(MapGrDrawModel(model), submodel, &color);
}

void MapGrDrawClose(uintptr_t h) {
    HandleClose(MapGrDrawHandle(h));
}

uintptr_t MapGrDrawSolid(uint32_t color) {
    return MapGrDrawWord(GrTextureCreateSolidColor(&color));
}

void MapGrDrawColor(uintptr_t model, uint32_t color) {
    GrModelSetColor(MapGrDrawModel(model), &color);
}

void MapGrDrawMaterialAll(uintptr_t model, uintptr_t material) {
    GrModelSetMaterialAll(MapGrDrawModel(model),
                          static_cast<HGrMaterial>(MapGrDrawHandle(material)));
}

uintptr_t MapGrDrawAlphaTexture(uint32_t width, uint32_t height, const uint32_t* texels) {
    const Coord2u dims{width, height};
    if (width < 4 || height < 4)
        return 0;
    const uint32_t levels = GrImageCalcLevelCount(dims);
    uint8_t** argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
    uint8_t** dxt = GrImageAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
    uintptr_t texture = 0;
    if (argb && dxt) {
        std::memcpy(argb[0], texels, size_t(width) * height * 4);
        GrImageGenerateMips(argb, nullptr, GR_FORMAT_ARGB8888, dims, 1, levels, 0.5f);
        GrImageBlt(dxt, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB8888, dims, levels,
                   0);
        texture = MapGrDrawWord(GrTextureCreate(dxt, GR_FORMAT_DXT5, dims, levels, 0));
    }
    if (argb)
        GrImageFree(argb);
    if (dxt)
        GrImageFree(dxt);
    return texture;
}
} // namespace

// ---- Program materials and stored materials (the terrain's record uses these too) ----

bool MapGrDrawValidateMaterial(uintptr_t material) {
    return MapGrDrawValidate(material);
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

// Without a render device there is nothing to set.
void MapGrDrawConstant(const char* name, const float values[4]) {
    if (GrDeviceIsCreated())
        GrDeviceSetShaderConstant(nullptr, GrMaterialConstFindVec(name), values);
}

// ---- Images for the sky's textures without shaders ----

// The map's names for these are the renderer's values, handed through as they are.
static_assert(MAP_GR_FORMAT_RGB565 == GR_FORMAT_RGB565);
static_assert(MAP_GR_TEXTURE_TAKE_BITS == GR_TEXTURE_TRANSFER_OWNERSHIP);

namespace {

uint8_t** MapGrDrawBits(const MapGrImage& image) {
    return reinterpret_cast<uint8_t**>(image.bits);
}

// Sizes and level counts the renderer's images and textures take without asserting.
bool MapGrDrawImageFits(const MapGrImage& image) {
    const Coord2u dims{image.width, image.height};
    return image.bits && image.format < GR_FORMATS && image.width >= 4 && image.height >= 4 &&
           MathIsPow2(image.width) && MathIsPow2(image.height) && image.levels &&
           image.levels <= GrImageCalcLevelCount(dims) &&
           !(ImgFmtClassify(image.format) & IMG_FMT_PALETTED);
}

void MapGrDrawImageFree(const MapGrImage& image) {
    if (image.bits)
        GrImageFree(MapGrDrawBits(image));
}

bool MapGrDrawImageLoad(const std::u16string& name, MapGrImage* image) {
    uint8_t** bits = nullptr;
    Coord2u dims{0, 0};
    uint32_t format = GR_FORMATS, levels = 0;
    if (!GrImageLoadFile(name.c_str(), &bits, nullptr, &format, &dims, &levels) || !bits)
        return false;
    *image = {reinterpret_cast<uintptr_t>(bits), format, dims.x, dims.y, levels};
    return true;
}

bool MapGrDrawImageConvert(const MapGrImage& source, uint32_t format, MapGrImage* out) {
    if (!MapGrDrawImageFits(source) || format >= GR_FORMATS ||
        (ImgFmtClassify(format) & IMG_FMT_PALETTED))
        return false;
    // The blit asserts on a pair it has no road for: directly, or through ARGB 8888.
    if (!ImgBltFindConverter(format, source.format, 0) &&
        (!ImgBltFindConverter(GR_FORMAT_ARGB8888, source.format, 0) ||
         !ImgBltFindConverter(format, GR_FORMAT_ARGB8888, 0)))
        return false;
    const Coord2u dims{source.width, source.height};
    uint8_t** bits = GrImageAlloc(format, dims, source.levels, nullptr);
    if (!bits)
        return false;
    GrImageBlt(bits, nullptr, format, MapGrDrawBits(source), nullptr, source.format, dims,
               source.levels, 0);
    *out = {reinterpret_cast<uintptr_t>(bits), format, source.width, source.height, source.levels};
    return true;
}

uintptr_t MapGrDrawTextureFromImage(const MapGrImage& image, uint32_t flags) {
    if (!MapGrDrawImageFits(image)) {
        if (flags & MAP_GR_TEXTURE_TAKE_BITS)
            MapGrDrawImageFree(image);
        return 0;
    }
    return MapGrDrawWord(GrTextureCreate(MapGrDrawBits(image), image.format,
                                         Coord2u{image.width, image.height}, image.levels, flags));
}

uintptr_t MapGrDrawHandleDuplicate(uintptr_t h) {
    return h ? MapGrDrawWord(HandleDuplicate(MapGrDrawHandle(h))) : 0;
}

} // namespace

namespace {

constexpr MapGrServices s_mapGrDraw = {
    .textureFromFile = MapGrDrawFromFile,
    .materialLayers = MapGrDrawLayers,
    .materialStages = MapGrDrawStages,
    .materialValidate = MapGrDrawValidate,
    .geosetCreate = MapGrDrawGeoset,
    .modelCreate = MapGrDrawModelCreate,
    .modelSetLayer = MapGrDrawLayer,
    .modelSetWorld = MapGrDrawWorld,
    .modelSetTexture = MapGrDrawTexture,
    .modelSetSubmodelColor = MapGrDrawSubmodelColor,
    .close = MapGrDrawClose,
    .textureSolid = MapGrDrawSolid,
    .modelSetColor = MapGrDrawColor,
    .modelSetMaterialAll = MapGrDrawMaterialAll,
    .alphaTextureCreate = MapGrDrawAlphaTexture,
    .deviceCaps = MapGrDrawCaps,
    .programCreate = MapGrDrawProgram,
    .materialPrograms = MapGrDrawPrograms,
    .materialFromData = MapGrDrawFromData,
    .setShaderConstant = MapGrDrawConstant,
    .imageLoad = MapGrDrawImageLoad,
    .imageConvert = MapGrDrawImageConvert,
    .textureFromImage = MapGrDrawTextureFromImage,
    .imageFree = MapGrDrawImageFree,
    .duplicate = MapGrDrawHandleDuplicate,
};

} // namespace

const MapGrServices* MapGrDrawServices() {
    return &s_mapGrDraw;
}

void InstallMapGrServices() {
    MapGrInstall(&s_mapGrDraw);
}
void ResetMapGrServices() {
    MapGrInstall(nullptr);
}
