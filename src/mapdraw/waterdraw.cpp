#include "mapdraw/waterdraw.h"

#include "base/rtl/handle.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/geoset.h"
#include "img/imgfmt.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/render.h"
#include "gr/teximage.h"
#include "gr/texjob.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "map/water/watergr.h"

#include <cstring>
#include <vector>

namespace {

// The water names the renderer's metrics and formats by their numbers.
constexpr bool WaterSeamSame(uint32_t a, uint32_t b) {
    return a == b;
}
static_assert(WaterSeamSame(WATER_METRIC_WIDTH, GR_METRIC_WIDTH) &&
              WaterSeamSame(WATER_METRIC_HEIGHT, GR_METRIC_HEIGHT) &&
              WaterSeamSame(WATER_METRIC_CAPS, GR_METRIC_CAPS) &&
              WaterSeamSame(WATER_METRIC_MEMORY, GR_METRIC_VIDEO_MEMORY));
static_assert(WaterSeamSame(WATER_FORMAT_L8, GR_FORMAT_L8) &&
              WaterSeamSame(WATER_FORMAT_A8, GR_FORMAT_A8) &&
              WaterSeamSame(WATER_FORMAT_VU88, GR_FORMAT_VU88));

HANDLE WaterSeamHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
uintptr_t WaterSeamWord(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}
HGrModel WaterSeamModel(uintptr_t h) {
    return static_cast<HGrModel>(WaterSeamHandle(h));
}
HGrMaterial WaterSeamMaterialOf(uintptr_t h) {
    return static_cast<HGrMaterial>(WaterSeamHandle(h));
}

std::vector<HGrTexture> WaterSeamTextures(uint32_t count, const uintptr_t* words) {
    std::vector<HGrTexture> out(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = WaterSeamHandle(words[i]);
    return out;
}

uint32_t WaterSeamMetric(uint32_t metric) {
    return GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, metric) : 0;
}

uintptr_t WaterSeamFromFile(const std::u16string& name) {
    return WaterSeamWord(GrTextureCreateFromFile(name.c_str(), 0));
}

uintptr_t WaterSeamSolid(uint32_t color, uint32_t flags) {
    return WaterSeamWord(GrTextureCreateSolidColorEx(&color, flags));
}

void WaterSeamRefill(uintptr_t texture, uint32_t color) {
    HGrTexture solid = GrTextureCreateSolidColor(&color);
    if (!solid)
        return;
    GrTextureCopy(WaterSeamHandle(texture), Coord2u{0, 0}, solid, 0);
    HandleClose(solid);
}

uint32_t WaterSeamTexelBytes(uint32_t format) {
    switch (format) {
    case GR_FORMAT_L8:
    case GR_FORMAT_A8:
        return 1;
    case GR_FORMAT_VU88:
        return 2;
    default:
        return 0;
    }
}

uintptr_t WaterSeamTexture(uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                           const uint8_t* texels, size_t bytes) {
    const uint32_t texel = WaterSeamTexelBytes(format);
    if (!texel || !width || !height || !levels)
        return 0;
    size_t total = 0;
    for (uint32_t l = 0, w = width, h = height; l < levels; ++l) {
        total += size_t(w) * h * texel;
        w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
    }
    if (total != bytes)
        return 0;
    uint8_t** bits = GrImageAlloc(format, Coord2u{width, height}, levels, nullptr);
    if (!bits)
        return 0;
    size_t at = 0;
    for (uint32_t l = 0, w = width, h = height; l < levels; ++l) {
        const size_t level = size_t(w) * h * texel;
        std::memcpy(bits[l], texels + at, level);
        at += level;
        w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
    }
    HGrTexture t = GrTextureCreate(bits, format, Coord2u{width, height}, levels, 0);
    GrImageFree(bits);
    return WaterSeamWord(t);
}

uintptr_t WaterSeamTarget(uint32_t width, uint32_t height) {
    return WaterSeamWord(GrTextureCreateRenderTarget(Coord2u{width, height}, false));
}

void WaterSeamPrecache(uintptr_t texture) {
    if (!GrDeviceIsCreated())
        return;
    HGrTexture t = WaterSeamHandle(texture);
    GrDevicePrecacheTextures(nullptr, 1, &t);
}

uintptr_t WaterSeamProgram(bool vertex, uint32_t bytes, const void* code, uint32_t names,
                           const char* const* name) {
    return WaterSeamWord(GrMaterialProgramCreate(vertex, bytes, code, names, name));
}

uintptr_t WaterSeamLayers(const MapGrLayers& l) {
    if (!l.count || l.count > MAP_GR_STAGES_MAX)
        return 0;
    const std::vector<HGrTexture> t = WaterSeamTextures(l.count, l.textures);
    return WaterSeamWord(GrMaterialCreate(l.count, t.data(), l.texOps, l.modes, l.values, l.indices,
                                          l.materialFlags, l.sortOrder));
}

uintptr_t WaterSeamPasses(const WaterGrPasses& p) {
    const std::vector<HGrTexture> t = WaterSeamTextures(p.stageTotal, p.textures);
    return WaterSeamWord(GrMaterialCreatePasses(
        p.passCount, p.bufferOps, p.stageCounts, p.stageTotal, p.stageArgs, t.data(), p.colorOps,
        p.alphaOps, p.stageFlags, p.arrays, p.transforms, p.materialFlags, p.sortOrder));
}

uintptr_t WaterSeamPrograms(const WaterGrProgramPasses& p) {
    uint32_t total = 0;
    std::vector<HGrMaterialProgram> pixel(p.passCount), vertex(p.passCount);
    for (uint32_t i = 0; i < p.passCount; ++i) {
        total += p.textureCounts[i];
        if (!p.pixelPrograms[i])
            return 0;
        pixel[i] = static_cast<HGrMaterialProgram>(WaterSeamHandle(p.pixelPrograms[i]));
        vertex[i] = static_cast<HGrMaterialProgram>(WaterSeamHandle(p.vertexPrograms[i]));
    }
    const std::vector<HGrTexture> t = WaterSeamTextures(total, p.textures);
    return WaterSeamWord(GrMaterialCreateWithProgram(
        p.passCount, pixel.data(), vertex.data(), p.textureCounts, t.data(), p.states, p.arrays,
        p.transforms, p.frameBlends, p.materialFlags, p.sortOrder));
}

uintptr_t WaterSeamFromData(uint32_t bytes, const void* data, uint32_t count,
                            const uintptr_t* textures, uint32_t transformCount,
                            const int32_t* transforms) {
    const std::vector<HGrTexture> t = WaterSeamTextures(count, textures);
    return WaterSeamWord(
        GrMaterialCreateFromData(bytes, data, count, t.data(), transformCount, transforms, 0));
}

// Without a device nothing can be checked, so nothing is taken as drawable.
bool WaterSeamValidate(uintptr_t material) {
    if (!GrDeviceIsCreated())
        return false;
    return GrDeviceValidateMaterial(nullptr, WaterSeamMaterialOf(material));
}

uintptr_t WaterSeamGeoset(uint32_t count, uint32_t fvf, const void* vertices, uint32_t indexCount,
                          const uint16_t* indices) {
    return WaterSeamWord(GrGeosetCreate(count, fvf, vertices, indexCount, indices, 0));
}

uintptr_t WaterSeamModelCreate(uintptr_t geoset, uintptr_t material) {
    HANDLE g = WaterSeamHandle(geoset);
    HGrMaterial m = WaterSeamMaterialOf(material);
    return WaterSeamWord(GrModelCreate(1, &g, &m, nullptr, nullptr));
}

void WaterSeamLayer(uintptr_t model, uint32_t layer) {
    GrModelSetLayer(WaterSeamModel(model), layer);
}

void WaterSeamMaterial(uintptr_t model, uint32_t submodel, uintptr_t material) {
    GrModelSetMaterial(WaterSeamModel(model), submodel, WaterSeamMaterialOf(material));
}

void WaterSeamSubmodelColor(uintptr_t model, uint32_t submodel, uint32_t color) {
    GrModelSetSubmodelColor(WaterSeamModel(model), submodel, &color);
}

void WaterSeamWorld(uintptr_t model, const Coord3f& t) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, t);
    GrModelSetWorldTransform(WaterSeamModel(model), 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
}

void WaterSeamScroll(uintptr_t model, uint32_t slot, const float offset[2], float scale) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{offset[0], offset[1], 0});
    GrTransformScale3(GR_TRANSFORM_TEXTURE, Coord3f{scale, scale, 1});
    GrModelSetTextureTransform(WaterSeamModel(model), slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}

void WaterSeamRect(uintptr_t model, uint32_t slot, const float rect[2], const float offset[2],
                   const float scale[2]) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformMapRect(GR_TRANSFORM_TEXTURE, Rect2f{-rect[0], -rect[1], rect[0], rect[1]},
                       Rect2f{0, 0, 1, 1}, Coord2f{offset[0], offset[1]},
                       Coord2f{scale[0], scale[1]}, true);
    GrModelSetTextureTransform(WaterSeamModel(model), slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}

void WaterSeamPerturbation(uintptr_t model, uint32_t slot, float scale) {
    GrTransformPush(GR_TRANSFORM_PERTURBATION);
    GrTransformIdentity(GR_TRANSFORM_PERTURBATION);
    GrTransformScale(GR_TRANSFORM_PERTURBATION, scale);
    GrModelSetPerturbationTransform(WaterSeamModel(model), slot);
    GrTransformPop(GR_TRANSFORM_PERTURBATION);
}

void WaterSeamProjectionScale(float out[2]) {
    const Coord2f s = GrTransformGetProjectionScale();
    out[0] = s.x;
    out[1] = s.y;
}

bool WaterSeamProject(const Coord3f& point, float out[2]) {
    Coord3f p = point;
    GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &p);
    Coord4f h{p.x, p.y, p.z, 1};
    GrTransformProjectPoints(1, &h);
    if (h.w == 0)
        return false;
    out[0] = h.x / h.w;
    out[1] = h.y / h.w;
    return true;
}

uint32_t WaterSeamConstantFind(const char* name) {
    return GrMaterialConstFindVec(name);
}

void WaterSeamConstantSet(uint32_t constant, const float values[4]) {
    if (GrDeviceIsCreated())
        GrDeviceSetShaderConstant(nullptr, constant, values);
}

void WaterSeamSetTarget(uintptr_t texture) {
    GrDeviceSetRenderTarget(nullptr, static_cast<HGrTexture>(WaterSeamHandle(texture)), true);
}

void WaterSeamPlanes(uint32_t count, const float* planes) {
    std::vector<Coord4f> p(count);
    for (uint32_t i = 0; i < count; ++i)
        p[i] = Coord4f{planes[4 * i], planes[4 * i + 1], planes[4 * i + 2], planes[4 * i + 3]};
    GrDeviceSetClipPlanes(nullptr, count, count ? p.data() : nullptr);
}

void WaterSeamClear(uint32_t flags, uint32_t color) {
    GrDeviceClear(nullptr, flags, &color);
}

void WaterSeamRender(uint32_t count, const uintptr_t* models) {
    std::vector<HGrModel> m(count);
    for (uint32_t i = 0; i < count; ++i)
        m[i] = WaterSeamModel(models[i]);
    GrDeviceRenderModels(nullptr, count, m.data(), 0);
}

void WaterSeamClose(uintptr_t handle) {
    HandleClose(WaterSeamHandle(handle));
}

constexpr WaterGrServices s_waterSeam = {
    .metric = WaterSeamMetric,
    .textureFromFile = WaterSeamFromFile,
    .textureSolid = WaterSeamSolid,
    .textureRefill = WaterSeamRefill,
    .textureCreate = WaterSeamTexture,
    .renderTargetCreate = WaterSeamTarget,
    .precache = WaterSeamPrecache,
    .programCreate = WaterSeamProgram,
    .materialLayers = WaterSeamLayers,
    .materialPasses = WaterSeamPasses,
    .materialPrograms = WaterSeamPrograms,
    .materialFromData = WaterSeamFromData,
    .materialValidate = WaterSeamValidate,
    .geosetCreate = WaterSeamGeoset,
    .modelCreate = WaterSeamModelCreate,
    .modelSetLayer = WaterSeamLayer,
    .modelSetMaterial = WaterSeamMaterial,
    .modelSetSubmodelColor = WaterSeamSubmodelColor,
    .modelSetWorld = WaterSeamWorld,
    .modelSetTextureScroll = WaterSeamScroll,
    .modelSetTextureRect = WaterSeamRect,
    .modelSetPerturbation = WaterSeamPerturbation,
    .projectionScale = WaterSeamProjectionScale,
    .projectPoint = WaterSeamProject,
    .constantFind = WaterSeamConstantFind,
    .constantSet = WaterSeamConstantSet,
    .setRenderTarget = WaterSeamSetTarget,
    .setClipPlanes = WaterSeamPlanes,
    .clear = WaterSeamClear,
    .renderModels = WaterSeamRender,
    .close = WaterSeamClose,
};

} // namespace

const WaterGrServices* WaterSeamServices() {
    return &s_waterSeam;
}

void InstallWaterServices() {
    WaterGrInstall(&s_waterSeam);
}

void ResetWaterServices() {
    WaterGrInstall(nullptr);
}
