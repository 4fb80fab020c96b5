/*
 * Carries the water's drawing calls to the renderer. Each function takes handles as plain words,
 * turns them back into the renderer's handle types, makes the Gr calls and returns a new handle as
 * a word, 0 when there is none. The functions are reached through one constant table, which
 * InstallWaterServices hands to the water and ResetWaterServices withdraws. Nothing is remembered
 * between calls, so whoever asked for a handle keeps it and gives it back through the table's
 * close. The transform setters borrow the renderer's matrix stacks and leave them as they found
 * them.
 */
#include "mapdraw/waterdraw.h"

#include "base/rtl/handle.h"
#include "gr/devframe.h"
#include "gr/geoset.h"
#include "gr/grdevice.h"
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
#include "img/imgfmt.h"
#include "mapdraw/watergrdraw.h"

#include <cstring>
#include <vector>

namespace {

// The water names the renderer's metrics and formats by their numbers.
constexpr bool WaterDrawSame(uint32_t a, uint32_t b) {
    // Taking both sides as uint32_t lets enumerators of two different enums be compared without a
    // mixed-enum comparison.
    return a == b;
}
// The metric number goes to GrDeviceGetMetric unchanged, so a renumbering on either side must stop
// the build here.
static_assert(WaterDrawSame(WATER_METRIC_WIDTH, GR_METRIC_WIDTH) &&
              WaterDrawSame(WATER_METRIC_HEIGHT, GR_METRIC_HEIGHT) &&
              WaterDrawSame(WATER_METRIC_CAPS, GR_METRIC_CAPS) &&
              WaterDrawSame(WATER_METRIC_MEMORY, GR_METRIC_VIDEO_MEMORY));
// Image formats also cross over as bare numbers: WaterDrawTexture passes its format straight to
// GrImageAlloc and GrTextureCreate.
static_assert(WaterDrawSame(WATER_FORMAT_L8, GR_FORMAT_L8) &&
              WaterDrawSame(WATER_FORMAT_A8, GR_FORMAT_A8) &&
              WaterDrawSame(WATER_FORMAT_VU88, GR_FORMAT_VU88));

HANDLE WaterDrawHandle(uintptr_t h) {
    // A pointer survives the trip through uintptr_t and back unchanged, and the null handle and
    // the word 0 stand for each other in both directions.
    return reinterpret_cast<HANDLE>(h);
}
uintptr_t WaterDrawWord(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}
HGrModel WaterDrawModel(uintptr_t h) {
    // The cast only changes the static type: nothing here checks that the word names a model, so
    // the caller must not mix up its words.
    return static_cast<HGrModel>(WaterDrawHandle(h));
}
HGrMaterial WaterDrawMaterialOf(uintptr_t h) {
    return static_cast<HGrMaterial>(WaterDrawHandle(h));
}

// Builds a real handle array, as the material calls want one and the words cannot be read in place
// as another type. A word of 0 becomes a null handle and keeps its position, so stage numbers do
// not shift.
std::vector<HGrTexture> WaterDrawTextures(uint32_t count, const uintptr_t* words) {
    std::vector<HGrTexture> out(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = WaterDrawHandle(words[i]);
    return out;
}

uint32_t WaterDrawMetric(uint32_t metric) {
    // Without a device every metric reads 0, the same answer the water gets when no renderer is
    // installed.
    return GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, metric) : 0;
}

uintptr_t WaterDrawFromFile(const std::u16string& name) {
    return WaterDrawWord(GrTextureCreateFromFile(name.c_str(), 0));
}

uintptr_t WaterDrawSolid(uint32_t color, uint32_t flags) {
    return WaterDrawWord(GrTextureCreateSolidColorEx(&color, flags));
}

// Copies a one-colour texture over an existing one. The handle stays the same, so what already
// refers to the texture need not be remade for a new colour. If the temporary cannot be made, the
// old contents stay.
void WaterDrawRefill(uintptr_t texture, uint32_t color) {
    HGrTexture solid = GrTextureCreateSolidColor(&color);
    if (!solid)
        return;
    GrTextureCopy(WaterDrawHandle(texture), Coord2u{0, 0}, solid, 0);
    // The temporary is needed only for the copy and is ours to close.
    HandleClose(solid);
}

uint32_t WaterDrawTexelBytes(uint32_t format) {
    switch (format) {
    case GR_FORMAT_L8:
    case GR_FORMAT_A8:
        return 1;
    case GR_FORMAT_VU88:
        return 2;
    default:
        // 0 marks a format whose size is not known here, which WaterDrawTexture refuses.
        return 0;
    }
}

// Makes a texture from texels packed level after level, largest first, with no padding. The byte
// count must fit the chain exactly: an L8 image of 4 x 2 with 3 levels needs 8 + 2 + 1 = 11 bytes,
// and 10 or 12 give 0.
uintptr_t WaterDrawTexture(uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                           const uint8_t* texels, size_t bytes) {
    const uint32_t texel = WaterDrawTexelBytes(format);
    if (!texel || !width || !height || !levels)
        return 0;
    size_t total = 0;
    for (uint32_t l = 0, w = width, h = height; l < levels; ++l) {
        // Widening before the multiplication keeps the product from being cut to 32 bits.
        total += size_t(w) * h * texel;
        // A side stops at 1 while the other goes on halving, so 4 x 1 is followed by 2 x 1 and 1 x
        // 1.
        w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
    }
    // This equality is what lets the copy below run without checks: it reads neither past the
    // texels nor leaves some unused.
    if (total != bytes)
        return 0;
    uint8_t** bits = GrImageAlloc(format, Coord2u{width, height}, levels, nullptr);
    if (!bits)
        return 0;
    size_t at = 0;
    // Must step through the same sizes as the sum above, or the offsets of the later levels drift.
    for (uint32_t l = 0, w = width, h = height; l < levels; ++l) {
        const size_t level = size_t(w) * h * texel;
        std::memcpy(bits[l], texels + at, level);
        at += level;
        w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
    }
    HGrTexture t = GrTextureCreate(bits, format, Coord2u{width, height}, levels, 0);
    // Freed whether or not the texture was made; a failed creation then returns 0.
    GrImageFree(bits);
    return WaterDrawWord(t);
}

uintptr_t WaterDrawTarget(uint32_t width, uint32_t height) {
    return WaterDrawWord(GrTextureCreateRenderTarget(Coord2u{width, height}, false));
}

void WaterDrawPrecache(uintptr_t texture) {
    // Precaching is only a head start for the device, so without one the request is dropped.
    if (!GrDeviceIsCreated())
        return;
    HGrTexture t = WaterDrawHandle(texture);
    GrDevicePrecacheTextures(nullptr, 1, &t);
}

uintptr_t WaterDrawProgram(bool vertex, uint32_t bytes, const void* code, uint32_t names,
                           const char* const* name) {
    return WaterDrawWord(GrMaterialProgramCreate(vertex, bytes, code, names, name));
}

uintptr_t WaterDrawLayers(const MapGrLayers& l) {
    // Checked before the textures are read, so an empty or oversized description gives 0.
    if (!l.count || l.count > MAP_GR_STAGES_MAX)
        return 0;
    const std::vector<HGrTexture> t = WaterDrawTextures(l.count, l.textures);
    return WaterDrawWord(GrMaterialCreate(l.count, t.data(), l.texOps, l.modes, l.values, l.indices,
                                          l.materialFlags, l.sortOrder));
}

// The textures of all passes lie in one run, so p.textures must hold stageTotal words.
uintptr_t WaterDrawPasses(const WaterGrPasses& p) {
    const std::vector<HGrTexture> t = WaterDrawTextures(p.stageTotal, p.textures);
    return WaterDrawWord(GrMaterialCreatePasses(
        p.passCount, p.bufferOps, p.stageCounts, p.stageTotal, p.stageArgs, t.data(), p.colorOps,
        p.alphaOps, p.stageFlags, p.arrays, p.transforms, p.materialFlags, p.sortOrder));
}

// Here the number of textures is not given but summed over the passes: counts of 2 and 3 mean that
// five words are read from p.textures. Each pass needs a pixel program, while a vertex program of
// 0 is passed on as a null handle.
uintptr_t WaterDrawPrograms(const WaterGrProgramPasses& p) {
    uint32_t total = 0;
    std::vector<HGrMaterialProgram> pixel(p.passCount), vertex(p.passCount);
    for (uint32_t i = 0; i < p.passCount; ++i) {
        total += p.textureCounts[i];
        // Nothing has been created yet, so leaving here has nothing to close.
        if (!p.pixelPrograms[i])
            return 0;
        pixel[i] = static_cast<HGrMaterialProgram>(WaterDrawHandle(p.pixelPrograms[i]));
        vertex[i] = static_cast<HGrMaterialProgram>(WaterDrawHandle(p.vertexPrograms[i]));
    }
    const std::vector<HGrTexture> t = WaterDrawTextures(total, p.textures);
    return WaterDrawWord(GrMaterialCreateWithProgram(
        p.passCount, pixel.data(), vertex.data(), p.textureCounts, t.data(), p.states, p.arrays,
        p.transforms, p.frameBlends, p.materialFlags, p.sortOrder));
}

uintptr_t WaterDrawFromData(uint32_t bytes, const void* data, uint32_t count,
                            const uintptr_t* textures, uint32_t transformCount,
                            const int32_t* transforms) {
    const std::vector<HGrTexture> t = WaterDrawTextures(count, textures);
    return WaterDrawWord(
        GrMaterialCreateFromData(bytes, data, count, t.data(), transformCount, transforms, 0));
}

// Without a device nothing can be checked, so nothing is taken as drawable.
bool WaterDrawValidate(uintptr_t material) {
    if (!GrDeviceIsCreated())
        return false;
    return GrDeviceValidateMaterial(nullptr, WaterDrawMaterialOf(material));
}

uintptr_t WaterDrawGeoset(uint32_t count, uint32_t fvf, const void* vertices, uint32_t indexCount,
                          const uint16_t* indices) {
    return WaterDrawWord(GrGeosetCreate(count, fvf, vertices, indexCount, indices, 0));
}

uintptr_t WaterDrawModelCreate(uintptr_t geoset, uintptr_t material) {
    HANDLE g = WaterDrawHandle(geoset);
    HGrMaterial m = WaterDrawMaterialOf(material);
    // With a count of 1 the addresses of the two locals serve as arrays of one geoset and one
    // material.
    return WaterDrawWord(GrModelCreate(1, &g, &m, nullptr, nullptr));
}

void WaterDrawLayer(uintptr_t model, uint32_t layer) {
    GrModelSetLayer(WaterDrawModel(model), layer);
}

void WaterDrawMaterial(uintptr_t model, uint32_t submodel, uintptr_t material) {
    GrModelSetMaterial(WaterDrawModel(model), submodel, WaterDrawMaterialOf(material));
}

void WaterDrawSubmodelColor(uintptr_t model, uint32_t submodel, uint32_t color) {
    GrModelSetSubmodelColor(WaterDrawModel(model), submodel, &color);
}

// The model call takes no matrix as an argument and reads the current world transform. So the
// matrix is built on a pushed entry, started from identity to drop what the caller had there,
// handed over and only then popped.
void WaterDrawWorld(uintptr_t model, const Coord3f& t) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, t);
    GrModelSetWorldTransform(WaterDrawModel(model), 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
}

// Works like WaterDrawWorld, on the texture stack. The order of translation and scale matters:
// swapped, the offset would count by a different factor whenever scale is not 1.
void WaterDrawScroll(uintptr_t model, uint32_t slot, const float offset[2], float scale) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{offset[0], offset[1], 0});
    GrTransformScale3(GR_TRANSFORM_TEXTURE, Coord3f{scale, scale, 1});
    GrModelSetTextureTransform(WaterDrawModel(model), slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}

// The rect holds half extents around the origin, mapped to the unit square. With rect {100, 50}
// the source spans -100..100 by -50..50, and before offset and scale its centre lands on 0.5, 0.5.
void WaterDrawRect(uintptr_t model, uint32_t slot, const float rect[2], const float offset[2],
                   const float scale[2]) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformMapRect(GR_TRANSFORM_TEXTURE, Rect2f{-rect[0], -rect[1], rect[0], rect[1]},
                       Rect2f{0, 0, 1, 1}, Coord2f{offset[0], offset[1]},
                       Coord2f{scale[0], scale[1]}, true);
    GrModelSetTextureTransform(WaterDrawModel(model), slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}

// A NaN fails the range test too and so takes the second branch, like 0 and negative strengths.
void WaterDrawPerturbation(uintptr_t model, uint32_t slot, float scale) {
    GrTransformPush(GR_TRANSFORM_PERTURBATION);
    GrTransformIdentity(GR_TRANSFORM_PERTURBATION);
    // The uniform scale takes only 0 < scale < 10000; the environment's strength may be 0,
    // negative or huge, which the perturbation matrix takes as it is.
    if (scale > 0 && scale < 10000.0f)
        GrTransformScale(GR_TRANSFORM_PERTURBATION, scale);
    else
        GrTransformScale3(GR_TRANSFORM_PERTURBATION, Coord3f{scale, scale, scale});
    // Has to come before the pop, which brings back the caller's matrix.
    GrModelSetPerturbationTransform(WaterDrawModel(model), slot);
    GrTransformPop(GR_TRANSFORM_PERTURBATION);
}

void WaterDrawProjectionScale(float out[2]) {
    const Coord2f s = GrTransformGetProjectionScale();
    out[0] = s.x;
    out[1] = s.y;
}

// Takes the point to view space, projects it and divides by w: a projected x of 2, y of 1 and w of
// 4 give 0.5 and 0.25. When w is 0 the result is false and out is left untouched, so the caller
// must test it first.
bool WaterDrawProject(const Coord3f& point, float out[2]) {
    // The transform works in place, so it gets a copy of the caller's point.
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

uint32_t WaterDrawConstantFind(const char* name) {
    return GrMaterialConstFindVec(name);
}

// The constant is the number WaterDrawConstantFind returned for its name; without a device the
// values are dropped, not kept for later.
void WaterDrawConstantSet(uint32_t constant, const float values[4]) {
    if (GrDeviceIsCreated())
        GrDeviceSetShaderConstant(nullptr, constant, values);
}

void WaterDrawSetTarget(uintptr_t texture) {
    GrDeviceSetRenderTarget(nullptr, static_cast<HGrTexture>(WaterDrawHandle(texture)), true);
}

// Each plane is four floats in a row, so plane 1 is floats 4 to 7. A count of 0 passes an explicit
// null, as data() of an empty vector need not be null.
void WaterDrawPlanes(uint32_t count, const float* planes) {
    std::vector<Coord4f> p(count);
    for (uint32_t i = 0; i < count; ++i)
        p[i] = Coord4f{planes[4 * i], planes[4 * i + 1], planes[4 * i + 2], planes[4 * i + 3]};
    GrDeviceSetClipPlanes(nullptr, count, count ? p.data() : nullptr);
}

void WaterDrawClear(uint32_t flags, uint32_t color) {
    GrDeviceClear(nullptr, flags, &color);
}

void WaterDrawRender(uint32_t count, const uintptr_t* models) {
    std::vector<HGrModel> m(count);
    for (uint32_t i = 0; i < count; ++i)
        m[i] = WaterDrawModel(models[i]);
    GrDeviceRenderModels(nullptr, count, m.data(), 0);
}

void WaterDrawClose(uintptr_t handle) {
    HandleClose(WaterDrawHandle(handle));
}

// Designated initializers must follow the order of the struct's members, and a member left out
// would be a null pointer. Being constant with static storage, the table can be handed out by
// address for the whole run.
constexpr WaterGrServices s_waterDraw = {
    .metric = WaterDrawMetric,
    .textureFromFile = WaterDrawFromFile,
    .textureSolid = WaterDrawSolid,
    .textureRefill = WaterDrawRefill,
    .textureCreate = WaterDrawTexture,
    .renderTargetCreate = WaterDrawTarget,
    .precache = WaterDrawPrecache,
    .programCreate = WaterDrawProgram,
    .materialLayers = WaterDrawLayers,
    .materialPasses = WaterDrawPasses,
    .materialPrograms = WaterDrawPrograms,
    .materialFromData = WaterDrawFromData,
    .materialValidate = WaterDrawValidate,
    .geosetCreate = WaterDrawGeoset,
    .modelCreate = WaterDrawModelCreate,
    .modelSetLayer = WaterDrawLayer,
    .modelSetMaterial = WaterDrawMaterial,
    .modelSetSubmodelColor = WaterDrawSubmodelColor,
    .modelSetWorld = WaterDrawWorld,
    .modelSetTextureScroll = WaterDrawScroll,
    .modelSetTextureRect = WaterDrawRect,
    .modelSetPerturbation = WaterDrawPerturbation,
    .projectionScale = WaterDrawProjectionScale,
    .projectPoint = WaterDrawProject,
    .constantFind = WaterDrawConstantFind,
    .constantSet = WaterDrawConstantSet,
    .setRenderTarget = WaterDrawSetTarget,
    .setClipPlanes = WaterDrawPlanes,
    .clear = WaterDrawClear,
    .renderModels = WaterDrawRender,
    .close = WaterDrawClose,
};

} // namespace

// Gives the same table that InstallWaterServices installs, for callers that want it without
// installing it.
const WaterGrServices* WaterDrawServices() {
    return &s_waterDraw;
}

void InstallWaterServices() {
    WaterGrInstall(&s_waterDraw);
}

// Handles still open can no longer be closed through the water's table after this, so the water's
// drawing has to be released first.
void ResetWaterServices() {
    WaterGrInstall(nullptr);
}
