// The water's renderer objects: the technique's textures, materials and programs, the disc's
// model, the reflection target, and the frame's state on them.
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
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
#include "gr/vertex.h"
#include "gr/xform.h"
#include "img/imgfmt.h"
#include "map/mapdrawing.h"
#include "mapdraw/waterdraw.h"

#include <cmath>
#include <cstring>

// Turns the water's parameters into renderer objects and keeps them current from update to update.
// WaterDrawPrepare is the gate: once for each new update count it drops everything if the names
// changed, lets WaterChooseTechnique build or keep the objects, then has WaterFrameState write
// transforms, colours and constants onto the model. Building tries the wanted technique first and
// goes down until the device accepts a material, with a plain pattern as the last resort.
// WaterDrawing holds all the handles and the scroll and noise state, and a handle of 0 means not
// made. WaterDrawCollect prepares by itself, while the reflection calls use what the last
// preparation left.
static_assert(uint32_t(WATER_FORMAT_L8) == GR_FORMAT_L8 &&
              uint32_t(WATER_FORMAT_A8) == GR_FORMAT_A8 &&
              uint32_t(WATER_FORMAT_VU88) == GR_FORMAT_VU88);

namespace {

constexpr uint32_t WATER_SORT_ORDER = 5;
// Must describe WaterVertex exactly, because WaterBuildModel passes the vertices as raw memory.
constexpr uint32_t WATER_FVF = GR_FVF_POSITION | GR_FVF_NORMAL; // 24 bytes a vertex
constexpr uint32_t WATER_COLOR_TEXTURE_FLAGS = 0x40; // modifiable: refilled when colour A moves

// The order must follow the WATER_CONST_ numbers: the constant found for name i is stored at i and
// later picked by those numbers.
const char* const WATER_CONSTANT_NAMES[WATER_CONSTANTS] = {"waterAbsorption", "waterFresnel",
                                                           "waterPattern", "waterSpecularColor"};

// A hostile environment value must not reach a matrix or a texture as NaN or infinity.
float WaterFinite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// The drawing keeps the renderer's handles as words, as the map's model lists carry them.
HANDLE WaterH(uintptr_t word) {
    return reinterpret_cast<HANDLE>(word);
}
uintptr_t WaterWord(HANDLE handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

// Zeroes the word after closing, so closing twice or closing something never made does nothing.
// The release functions below rely on this and can run in whatever state a build stopped.
void WaterClose(uintptr_t* handle) {
    if (*handle)
        HandleClose(WaterH(*handle));
    *handle = 0;
}

// 0 when there is no device or the mode lacks the metric.
uint32_t WaterMetric(uint32_t metric) {
    return GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, metric) : 0;
}

uintptr_t WaterFromFile(const std::u16string& name) {
    return WaterWord(GrTextureCreateFromFile(name.c_str(), 0));
}

uintptr_t WaterSolid(uint32_t color, uint32_t flags) {
    return WaterWord(GrTextureCreateSolidColorEx(&color, flags));
}

// Makes the modifiable solid texture show another colour.
void WaterRefill(uintptr_t texture, uint32_t color) {
    // A temporary texture of the new colour is copied into the kept one. The handle stays the
    // same, so the materials made on it need no rebuild. If the temporary cannot be made, the old
    // colour stays.
    HGrTexture solid = GrTextureCreateSolidColor(&color);
    if (!solid)
        return;
    GrTextureCopy(WaterH(texture), Coord2u{0, 0}, solid, 0);
    HandleClose(solid);
}

// Without a device nothing can be checked, so nothing is taken as drawable.
bool WaterValidate(uintptr_t material) {
    return GrDeviceIsCreated() && GrDeviceValidateMaterial(nullptr, WaterH(material));
}

void WaterSetWorld(uintptr_t model, const Coord3f& t) {
    // The model call takes no matrix; it reads the current one from the stack. The push and pop
    // keep the caller's transform intact, and the identity stops it from leaking into the model.
    // The other transform setters work the same way.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, t);
    GrModelSetWorldTransform(WaterH(model), 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
}

// Texture slot: translation by `offset`, then a uniform scale.
void WaterSetScroll(uintptr_t model, uint32_t slot, const float offset[2], float scale) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{offset[0], offset[1], 0});
    GrTransformScale3(GR_TRANSFORM_TEXTURE, Coord3f{scale, scale, 1});
    GrModelSetTextureTransform(WaterH(model), slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}

// Texture slot: the projective mapping of (-r0, -r1, r0, r1) onto (0, 0, 1, 1) with an offset
// and a scale.
void WaterSetRect(uintptr_t model, uint32_t slot, const float rect[2], const float offset[2],
                  const float scale[2]) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    // The source rectangle is symmetric, so with an offset of 0 and a scale of 1 its middle lands
    // on (0.5, 0.5) of the texture.
    GrTransformMapRect(GR_TRANSFORM_TEXTURE, Rect2f{-rect[0], -rect[1], rect[0], rect[1]},
                       Rect2f{0, 0, 1, 1}, Coord2f{offset[0], offset[1]},
                       Coord2f{scale[0], scale[1]}, true);
    GrModelSetTextureTransform(WaterH(model), slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}

// Perturbation slot: a uniform scale.
void WaterSetPerturbation(uintptr_t model, uint32_t slot, float scale) {
    GrTransformPush(GR_TRANSFORM_PERTURBATION);
    GrTransformIdentity(GR_TRANSFORM_PERTURBATION);
    // The uniform scale takes only 0 < scale < 10000; the environment's strength may be 0,
    // negative or huge, which the perturbation matrix takes as it is.
    if (scale > 0 && scale < 10000.0f)
        GrTransformScale(GR_TRANSFORM_PERTURBATION, scale);
    else
        GrTransformScale3(GR_TRANSFORM_PERTURBATION, Coord3f{scale, scale, scale});
    GrModelSetPerturbationTransform(WaterH(model), slot);
    GrTransformPop(GR_TRANSFORM_PERTURBATION);
}

// A world point through the view and the projection, divided by w; false when w is 0.
bool WaterProject(const Coord3f& point, float out[2]) {
    // The view transform works in place, so it gets a copy of the point.
    Coord3f p = point;
    GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &p);
    Coord4f h{p.x, p.y, p.z, 1};
    GrTransformProjectPoints(1, &h);
    // The output is left untouched on failure, so the caller supplies its own fallback.
    if (h.w == 0)
        return false;
    out[0] = h.x / h.w;
    out[1] = h.y / h.w;
    return true;
}

// Holds alpha within 1 to 254 and leaves the other channels alone: 0x00102030 becomes 0x01102030
// and 0xFF102030 becomes 0xFE102030.
uint32_t WaterAlphaClamped(uint32_t color) {
    uint32_t a = color >> 24;
    a = a < 1 ? 1 : a > 254 ? 254 : a;
    return (color & 0x00FFFFFF) | a << 24;
}

void WaterReleaseMaterials(WaterDrawing* w) {
    for (uintptr_t& m : w->materials)
        WaterClose(&m);
}

// The model goes before the geoset it was made on.
void WaterReleaseModel(WaterDrawing* w) {
    WaterClose(&w->model);
    WaterClose(&w->geoset);
}

void WaterReleasePrograms(WaterDrawing* w) {
    for (int i = 0; i < 2; ++i) {
        WaterClose(&w->programs[i]);
        WaterClose(&w->vertexPrograms[i]);
    }
}

// The dimensions describe the target only while there is one, so they are cleared with it.
void WaterReleaseReflection(WaterDrawing* w) {
    WaterClose(&w->textureReflection);
    w->reflectionDims[0] = w->reflectionDims[1] = 0;
}

// The model, every material, texture and program; the next update rebuilds what it needs.
void WaterReleaseAll(WaterDrawing* w) {
    WaterReleaseModel(w);
    WaterReleaseMaterials(w);
    WaterClose(&w->textureColor);
    WaterClose(&w->textureFresnel);
    for (uintptr_t& t : w->textureNoise)
        WaterClose(&t);
    WaterClose(&w->texturePattern);
    WaterClose(&w->texturePerturbation);
    WaterReleaseReflection(w);
    WaterClose(&w->textureSpecular);
    WaterReleasePrograms(w);
    // This value is what makes WaterChooseTechnique build again. The allowed flags, the scrolls,
    // the stored colour and the found constants are left as they are, so a technique the device
    // refused stays refused across a rebuild and the water's motion does not jump.
    w->technique = WATER_TECHNIQUE_NONE;
}

// The values index the array of images in WaterGeneratedTexture, so both must keep the same order.
enum EWaterImage : uint32_t { WATER_IMAGE_FRESNEL, WATER_IMAGE_PERTURBATION, WATER_IMAGE_SPECULAR };

// The generated images never change: they are computed once and kept for every rebuild.
uintptr_t WaterGeneratedTexture(EWaterImage which) {
    // The first call computes all three, whichever one is asked for. Only the pixels are shared:
    // each call makes a new texture that the caller has to close.
    static const WaterImage s_images[3] = {
        [] {
            WaterImage i;
            WaterFresnelImage(&i);
            return i;
        }(),
        [] {
            WaterImage i;
            WaterPerturbationImage(&i);
            return i;
        }(),
        [] {
            WaterImage i;
            WaterSpecularImage(&i);
            return i;
        }(),
    };
    return WaterImageTexture(s_images[which]);
}

// Makes the reflection target match the screen; true when it was (re)made.
bool WaterEnsureReflection(WaterDrawing* w, const MapWater* water) {
    uint32_t width, height;
    // Without a device all three metrics are 0.
    WaterReflectionDims(water->reflectQuality, WaterMetric(GR_METRIC_WIDTH),
                        WaterMetric(GR_METRIC_HEIGHT), WaterMetric(GR_METRIC_VIDEO_MEMORY), &width,
                        &height);
    if (w->textureReflection && width == w->reflectionDims[0] && height == w->reflectionDims[1])
        return false;
    // The old target goes even when no new one can follow. False therefore means either that
    // nothing changed or that there is no target now, and textureReflection tells which. A later
    // call that finds room makes a target and returns true, which is the caller's sign to rebuild
    // its materials.
    WaterReleaseReflection(w);
    if (!width || !height)
        return false;
    HGrTexture target = GrTextureCreateRenderTarget(Coord2u{width, height}, false);
    if (!target)
        return false;
    w->textureReflection = WaterWord(target);
    // The size is stored only after the target exists, so a failed creation is tried again at the
    // next call.
    w->reflectionDims[0] = width;
    w->reflectionDims[1] = height;
    if (GrDeviceIsCreated())
        GrDevicePrecacheTextures(nullptr, 1, &target);
    return true;
}

// A screen with no room for a target (a minimised window) has no reflection to draw.
bool WaterReflectionPossible(const MapWater* water) {
    uint32_t width, height;
    // Asks with the same inputs as WaterEnsureReflection, so both agree on whether there is room,
    // but this one makes and releases nothing.
    WaterReflectionDims(water->reflectQuality, WaterMetric(GR_METRIC_WIDTH),
                        WaterMetric(GR_METRIC_HEIGHT), WaterMetric(GR_METRIC_VIDEO_MEMORY), &width,
                        &height);
    return width && height;
}

// Uses one stage and no reflection, which lets it serve as the fallback. Its transform entry 0 is
// the model's texture slot that WaterFrameState scrolls as the pattern.
uintptr_t WaterPatternMaterial(const WaterDrawing* w) {
    static constexpr uint32_t texOps[1] = {8}, modes[1] = {0xE12};
    static constexpr int32_t arrays[1] = {-1}, transforms[1] = {0};
    const HGrTexture textures[1] = {WaterH(w->texturePattern)};
    return WaterWord(
        GrMaterialCreate(1, textures, texOps, modes, arrays, transforms, 0, WATER_SORT_ORDER));
}

// The arrays are read by column, one column a stage: reflection and colour in the first pass,
// pattern and noise in the second. The transform row ties them to the slots WaterFrameState fills,
// 1 for the reflection, 0 for the pattern and 2 for the noise; the solid colour has -1, no slot.
// Only the noise texture depends on the frame, so the noise is animated by swapping whole
// materials.
uintptr_t WaterNoiseMaterial(const WaterDrawing* w, uint32_t frame) {
    static constexpr uint32_t bufferOps[2] = {7, 7}, stageCounts[2] = {2, 2};
    static constexpr uint32_t args[4] = {9, 3, 0x109, 9}, colorOps[4] = {0, 13, 13, 14};
    static constexpr uint32_t alphaOps[4] = {0, 0, 0, 0};
    static constexpr uint32_t flags[4] = {0x1980, 0x600, 0xE00, 0xE00};
    static constexpr int32_t arrays[4] = {-1, -2, -1, -1}, transforms[4] = {1, -1, 0, 2};
    const HGrTexture textures[4] = {WaterH(w->textureReflection), WaterH(w->textureColor),
                                    WaterH(w->texturePattern), WaterH(w->textureNoise[frame])};
    return WaterWord(GrMaterialCreatePasses(2, bufferOps, stageCounts, 4, args, textures, colorOps,
                                            alphaOps, flags, arrays, transforms, 0,
                                            WATER_SORT_ORDER));
}

// Three stages in the first pass and two in the second, so each stage array has 3 + 2 = 5 entries.
// The perturbation texture opens both passes, at entries 0 and 3, and both use slot 2, so one
// scroll moves them together.
uintptr_t WaterPerturbationMaterial(const WaterDrawing* w) {
    static constexpr uint32_t bufferOps[2] = {7, 7}, stageCounts[2] = {3, 2};
    static constexpr uint32_t args[5] = {9, 9, 3, 1, 0x303}, colorOps[5] = {23, 0, 13, 23, 13};
    static constexpr uint32_t alphaOps[5] = {16, 0, 0, 16, 13};
    static constexpr uint32_t flags[5] = {0xE00, 0x1980, 0x600, 0xE00, 0xE00};
    static constexpr int32_t arrays[5] = {-1, -1, -2, -1, -1}, transforms[5] = {2, 1, -1, 2, 0};
    const HGrTexture textures[5] = {WaterH(w->texturePerturbation), WaterH(w->textureReflection),
                                    WaterH(w->textureColor), WaterH(w->texturePerturbation),
                                    WaterH(w->texturePattern)};
    return WaterWord(GrMaterialCreatePasses(2, bufferOps, stageCounts, 5, args, textures, colorOps,
                                            alphaOps, flags, arrays, transforms, 0,
                                            WATER_SORT_ORDER));
}

uintptr_t WaterShaderMaterial(const WaterDrawing* w, uint32_t technique) {
    // With this capability bit clear the material comes from stored bytes. The same bytes and the
    // same four textures then serve both program techniques, and the programs in the drawing are
    // not used.
    if (!(WaterMetric(GR_METRIC_CAPS) & WATER_CAP_NO_STORED_MATERIAL)) {
        std::vector<uint8_t> bytes;
        WaterStoredMaterial(&bytes);
        const HGrTexture textures[4] = {WaterH(w->texturePerturbation),
                                        WaterH(w->textureReflection), WaterH(w->textureFresnel),
                                        WaterH(w->texturePattern)};
        static constexpr int32_t transforms[3] = {2, 1, 0};
        return WaterWord(GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), 4, textures,
                                                  3, transforms, 0));
    }
    // The first pass takes entries 0 to 3 of the seven and the second takes 4 to 6. Without the
    // highlight one pass is made, so the last three entries are not reached.
    static constexpr uint32_t textureCounts[2] = {4, 3}, frameBlends[2] = {0xB, 3};
    static constexpr uint32_t states[7] = {0xE00, 0x801980, 0x180, 0x800E00,
                                           0xE00, 0x801980, 0x180};
    static constexpr int32_t arrays[7] = {-1, -1, -1, -1, -1, -1, -1};
    static constexpr int32_t transforms[7] = {2, 1, -1, 0, 2, 3, -1};
    const HGrTexture textures[7] = {WaterH(w->texturePerturbation), WaterH(w->textureReflection),
                                    WaterH(w->textureFresnel),      WaterH(w->texturePattern),
                                    WaterH(w->textureSpecular),     WaterH(w->texturePerturbation),
                                    WaterH(w->textureFresnel)};
    const uint32_t passes = technique == WATER_TECHNIQUE_HIGHLIGHT ? 2 : 1;
    // Only the first `passes` elements are filled, and the same count is passed on with them.
    HGrMaterialProgram pixel[2], vertex[2];
    for (uint32_t i = 0; i < passes; ++i) {
        // A pass without its pixel program makes no material.
        if (!w->programs[i])
            return 0;
        pixel[i] = WaterH(w->programs[i]);
        vertex[i] = WaterH(w->vertexPrograms[i]);
    }
    return WaterWord(GrMaterialCreateWithProgram(passes, pixel, vertex, textureCounts, textures,
                                                 states, arrays, transforms, frameBlends, 1,
                                                 WATER_SORT_ORDER));
}

// The technique's first material (all 32 for the noise technique once the first is made).
uintptr_t WaterFirstMaterial(const WaterDrawing* w, uint32_t technique) {
    // Each case returns a new material the caller owns, or 0. The default covers the pattern
    // technique.
    switch (technique) {
    case WATER_TECHNIQUE_NOISE:
        return WaterNoiseMaterial(w, 0);
    case WATER_TECHNIQUE_PERTURBATION:
        return WaterPerturbationMaterial(w);
    case WATER_TECHNIQUE_SHADER:
    case WATER_TECHNIQUE_HIGHLIGHT:
        return WaterShaderMaterial(w, technique);
    default:
        return WaterPatternMaterial(w);
    }
}

void WaterBuildNoiseMaterials(WaterDrawing* w) {
    // Starts at 1 because material 0 already exists. These differ from it by their noise texture
    // alone and are not validated again. One that could not be made stays 0, and WaterFrameState
    // skips that frame.
    for (uint32_t k = 1; k < WATER_NOISE_TEXTURES; ++k)
        w->materials[k] = WaterNoiseMaterial(w, k);
}

// Overwrites the model and geoset words, so both must have been released before, and materials[0]
// must be set. A failed geoset leaves the model at 0, which the later steps test for.
void WaterBuildModel(WaterDrawing* w) {
    std::vector<WaterVertex> vertices;
    std::vector<uint16_t> indices;
    WaterBuildDisc(w->discDistance, &vertices, &indices);
    w->geoset = WaterWord(GrGeosetCreate(uint32_t(vertices.size()), WATER_FVF, vertices.data(),
                                         uint32_t(indices.size()), indices.data(), 0));
    if (w->geoset) {
        HANDLE geoset = WaterH(w->geoset);
        HGrMaterial material = WaterH(w->materials[0]);
        w->model = WaterWord(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
    }
    if (w->model)
        GrModelSetLayer(WaterH(w->model), WATER_RENDER_LAYER);
    // A new model carries materials[0]. Keeping the old frame number would make WaterFrameState
    // think another noise material was already set.
    w->noiseFrame = 0;
}

// Makes the technique's materials again (the reflection target changed) and the model on them.
void WaterRebuildMaterials(WaterDrawing* w) {
    // The model is released before the materials it draws with. The technique was accepted when it
    // was chosen, so its material is made again without another validation.
    WaterReleaseModel(w);
    WaterReleaseMaterials(w);
    w->materials[0] = WaterFirstMaterial(w, w->technique);
    if (w->technique == WATER_TECHNIQUE_NOISE)
        WaterBuildNoiseMaterials(w);
    WaterBuildModel(w);
}

void WaterBuildPrograms(WaterDrawing* w) {
    for (uint32_t pass = 0; pass < 2; ++pass) {
        uint32_t bytes;
        const uint32_t* code = WaterPixelProgram(pass, &bytes);
        // The 25 has to match the number of names in WATER_PROGRAM_CONSTANTS. A program that fails
        // is 0; WaterShaderMaterial then returns no material on the program path, and the search
        // moves down to a lower technique.
        w->programs[pass] =
            WaterWord(GrMaterialProgramCreate(false, bytes, code, 25, WATER_PROGRAM_CONSTANTS));
        // The vertices go through the fixed pipeline: the texture slots carry the mappings.
        w->vertexPrograms[pass] = 0;
    }
}

// Drops what the chosen technique does not draw with.
void WaterReleaseUnused(WaterDrawing* w) {
    // Everything is made before the choice, as the device's answer is not known until then. The
    // tests with "less than" depend on the technique numbers rising from pattern through noise,
    // perturbation and shader to highlight. The pattern texture is kept in each case because each
    // material draws with it.
    const uint32_t t = w->technique;
    if (!WaterTechniqueUsesReflection(t))
        WaterReleaseReflection(w);
    if (t != WATER_TECHNIQUE_NOISE && t != WATER_TECHNIQUE_PERTURBATION)
        WaterClose(&w->textureColor);
    if (t != WATER_TECHNIQUE_NOISE)
        for (uintptr_t& n : w->textureNoise)
            WaterClose(&n);
    if (t < WATER_TECHNIQUE_PERTURBATION)
        WaterClose(&w->texturePerturbation);
    if (t < WATER_TECHNIQUE_SHADER) {
        WaterClose(&w->textureFresnel);
        WaterReleasePrograms(w);
    }
    if (t != WATER_TECHNIQUE_HIGHLIGHT)
        WaterClose(&w->textureSpecular);
}

// Expects all handles to be 0, since it assigns them without closing; WaterChooseTechnique
// releases everything just before.
void WaterBuildAll(WaterDrawing* w, const MapWater* water, uint32_t wanted) {
    w->textureColor = WaterSolid(w->storedColor, WATER_COLOR_TEXTURE_FLAGS);
    w->textureFresnel = WaterGeneratedTexture(WATER_IMAGE_FRESNEL);
    // The names count only as a full set. With one missing, all the textures become the same mid
    // grey instead of a mix of files and grey.
    for (uint32_t k = 0; k < WATER_NOISE_TEXTURES; ++k)
        w->textureNoise[k] = water->noiseNames.size() == WATER_NOISE_TEXTURES
                                 ? WaterFromFile(water->noiseNames[k])
                                 : WaterSolid(0xFF808080, 0);
    w->texturePattern =
        water->patternName.empty() ? WaterSolid(0xFF000000, 0) : WaterFromFile(water->patternName);
    w->texturePerturbation = water->perturbationName.empty()
                                 ? WaterGeneratedTexture(WATER_IMAGE_PERTURBATION)
                                 : WaterFromFile(water->perturbationName);
    // May leave no target, for instance on a screen without room. The search below then passes
    // over the techniques that reflect.
    WaterEnsureReflection(w, water);
    w->textureSpecular = WaterGeneratedTexture(WATER_IMAGE_SPECULAR);
    WaterBuildPrograms(w);

    // Without a device this reads as 0, so the techniques from noise upward are ruled out and the
    // pattern remains.
    const uint32_t caps = WaterMetric(GR_METRIC_CAPS);
    if (!(caps & WATER_CAP_STAGES))
        for (uint32_t t = WATER_TECHNIQUE_NOISE; t < WATER_TECHNIQUES; ++t)
            w->techniqueAllowed[t] = 0;
    // Both bits are needed; one alone still rules out the two program techniques.
    if (!(caps & WATER_CAP_PROGRAMS_A) || !(caps & WATER_CAP_PROGRAMS_B))
        w->techniqueAllowed[WATER_TECHNIQUE_SHADER] =
            w->techniqueAllowed[WATER_TECHNIQUE_HIGHLIGHT] = 0;

    w->technique = WATER_TECHNIQUE_NONE;
    // Goes from the richest technique down and skips those above the wanted one: if the shader is
    // wanted, the highlight is passed over, then shader, perturbation and noise are tried in turn.
    // The unsigned counter cannot wrap as long as WATER_TECHNIQUE_NOISE is above 0.
    for (uint32_t t = WATER_TECHNIQUE_HIGHLIGHT; t >= WATER_TECHNIQUE_NOISE; --t) {
        if (t > wanted || !w->techniqueAllowed[t])
            continue;
        // Without its target a technique that reflects cannot be made now; it is not refused.
        if (WaterTechniqueUsesReflection(t) && !w->textureReflection)
            continue;
        w->materials[0] = WaterFirstMaterial(w, t);
        if (w->materials[0] && WaterValidate(w->materials[0])) {
            w->technique = t;
            if (t == WATER_TECHNIQUE_NOISE)
                WaterBuildNoiseMaterials(w);
            break;
        }
        LogMsg(LOG_INFO, "Water: technique %u refused by the device", t);
        // Remembering the refusal matters beyond this loop: WaterChooseTechnique rebuilds only
        // towards an allowed technique, so a refused one does not cause a full rebuild at each
        // update.
        w->techniqueAllowed[t] = 0;
        // The next candidate is written into the same slot, so the refused material has to be
        // closed first.
        WaterClose(&w->materials[0]);
    }
    // The pattern is taken without asking the device. After a build the technique is therefore
    // never NONE, which is what keeps the next update from building again.
    if (w->technique == WATER_TECHNIQUE_NONE) {
        w->technique = WATER_TECHNIQUE_PATTERN;
        w->materials[0] = WaterPatternMaterial(w);
    }
    WaterReleaseUnused(w);
    WaterBuildModel(w);
}

void WaterChooseTechnique(WaterDrawing* w, const MapWater* water) {
    // Ends in one of three ways: keep everything, remake only the materials because the target
    // changed, or build from nothing. If the highlight is wanted but was refused and the shader is
    // in use, the allowed flag is 0, so the first test fails and the shader stays.
    const uint32_t wanted = WaterWantedTechnique(water->params);
    // The map keeps the disc it has for a distance that is not a positive number.
    // A technique waiting for a screen with room for its target is tried once there is one.
    if ((w->technique != wanted && w->techniqueAllowed[wanted] &&
         (!WaterTechniqueUsesReflection(wanted) || WaterReflectionPossible(water))) ||
        water->farDistance != w->discDistance) {
        WaterReleaseAll(w);
        w->discDistance = water->farDistance;
    }
    // Built once per reset, even when the renderer could not make the model.
    if (w->technique != WATER_TECHNIQUE_NONE) {
        // A changed screen size or quality shows up here as a new target. The materials hold the
        // old one, so they are remade together with the model.
        if (w->model && WaterTechniqueUsesReflection(w->technique) &&
            WaterEnsureReflection(w, water))
            WaterRebuildMaterials(w);
        return;
    }
    // Makes sure the build starts with empty handles, on the first update too, when nothing was
    // released above.
    WaterReleaseAll(w);
    WaterBuildAll(w, water, wanted);
}

void WaterSetTexture(uintptr_t model, uint32_t slot, const float scroll[2], float scale) {
    const float offset[2] = {WaterFinite(scroll[0]), WaterFinite(scroll[1])};
    WaterSetScroll(model, slot, offset, WaterFinite(scale));
}

// Advances a scroll; one that ran off to infinity starts again.
void WaterScroll(float scroll[2], float dx, float dy) {
    // The scroll is not wrapped into a range and simply grows. If either part stops being finite
    // both go back to 0, so the two stay a matching pair.
    scroll[0] += dx;
    scroll[1] += dy;
    if (!std::isfinite(scroll[0]) || !std::isfinite(scroll[1]))
        scroll[0] = scroll[1] = 0;
}

// The constant's number must have been looked up before; WaterFrameState does that ahead of its
// first call here.
void WaterSetConstant(WaterDrawing* w, uint32_t which, float a, float b, float c, float d) {
    const float v[4] = {WaterFinite(a), WaterFinite(b), WaterFinite(c), WaterFinite(d)};
    if (GrDeviceIsCreated())
        GrDeviceSetShaderConstant(nullptr, w->constants[which], v);
}

// Order matters inside: the technique decides which slots and constants are written, and a freshly
// built model has none of them, so they are all set again at each update.
void WaterFrameState(WaterDrawing* w, const MapWater* water, float dt) {
    const WaterParams& p = water->params;
    const uint32_t sunColor = water->sunColor;
    const uintptr_t model = w->model;
    const uint32_t t = w->technique;
    // Done before the visibility test, so hidden water also takes a new colour.
    if (model)
        GrModelSetSubmodelColor(WaterH(model), 0, &p.colorB);
    // Hidden water stands still. Its time has already been taken by WaterDrawPrepare, so it goes
    // on from where it stopped when it shows again.
    if (!water->visible || !model)
        return;
    WaterSetWorld(model, Coord3f{0, 0, water->altitude});

    const float wx = WaterFinite(p.windX), wy = WaterFinite(p.windY);
    // With 0.1 seconds, a value of 10 and a wind of 2, the step is 0.1 * 0.01 * 10 = 0.01 and the
    // pattern moves by 0.02.
    const float patternStep = dt * 0.01f * WaterFinite(p.values[5]);
    WaterScroll(w->patternScroll, wx * patternStep, wy * patternStep);
    WaterSetTexture(model, 0, w->patternScroll, p.values[4] * 0.00025f);

    if (WaterTechniqueUsesReflection(t)) {
        const Coord2f scale = GrTransformGetProjectionScale();
        // A projection scale of (1.5, 2) makes the rectangle from (-1.5, -2) to (1.5, 2) the part
        // that spans the whole reflection texture.
        const float rect[2] = {WaterFinite(scale.x), WaterFinite(scale.y)};
        const float zero[2] = {0, 0}, one[2] = {1, 1};
        WaterSetRect(model, 1, rect, zero, one);
        if (t == WATER_TECHNIQUE_HIGHLIGHT) {
            const Coord3f s = water->sunPoint;
            float projected[2] = {0, 0};
            // A disc too large for the sun's point to be a number centres the highlight.
            const bool finite = std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z);
            if (!finite || !WaterProject(s, projected))
                projected[0] = projected[1] = 0;
            // A value of 2 gives f = 0.25, and a sun projected to (0.25, -0.5) then gives the
            // offset (-0.03125, 0.0625). A value of 0 divides to infinity, which WaterFinite turns
            // into 0.
            const float f = WaterFinite(1.0f / (2.0f * p.values[8]));
            const float offset[2] = {WaterFinite(-projected[0] * f / 2),
                                     WaterFinite(-projected[1] * f / 2)};
            const float scale[2] = {f, f};
            WaterSetRect(model, 3, rect, offset, scale);
        }
    }

    if (t >= WATER_TECHNIQUE_PERTURBATION && t <= WATER_TECHNIQUE_HIGHLIGHT) {
        const float step = dt * 0.02f * WaterFinite(p.values[3]);
        // The perturbation drifts against the wind while the pattern above goes with it, so the
        // two layers slide across each other.
        WaterScroll(w->perturbationScroll, -wx * step, -wy * step);
        WaterSetTexture(model, 2, w->perturbationScroll, p.values[1] * 0.0005f);
        const float strength = WaterFinite(p.values[2] * 0.04f);
        // The stage technique takes the strength in slot 2. The program techniques take it in
        // slots 0 and 1, and slot 3 is added with the highlight's second pass.
        if (t == WATER_TECHNIQUE_PERTURBATION) {
            WaterSetPerturbation(model, 2, strength);
        } else {
            WaterSetPerturbation(model, 1, strength);
            WaterSetPerturbation(model, 0, strength);
            if (t == WATER_TECHNIQUE_HIGHLIGHT)
                WaterSetPerturbation(model, 3, strength);
        }
    } else if (t == WATER_TECHNIQUE_NOISE) {
        // The noise does not scroll; its movement comes from the material swap at the end, so only
        // the scale is set here.
        const float zero[2] = {0, 0};
        WaterSetTexture(model, 2, zero, p.values[1] * 0.001f);
    }

    // Clamped before the comparison because the stored colour is the clamped one. Comparing the
    // raw colour would find an alpha of 0 or 255 different each time and refill the texture at
    // every update.
    const uint32_t colorA = WaterAlphaClamped(p.colorA);
    if (w->textureColor && colorA != w->storedColor) {
        // Stored as well as drawn, because WaterBuildAll paints a new colour texture from this
        // value.
        w->storedColor = colorA;
        WaterRefill(w->textureColor, colorA);
    }

    if (t == WATER_TECHNIQUE_SHADER || t == WATER_TECHNIQUE_HIGHLIGHT) {
        // The lookup by name runs once for each drawing, as a release of the objects does not
        // clear the flag.
        if (!w->constantsFound) {
            for (uint32_t i = 0; i < WATER_CONSTANTS; ++i)
                w->constants[i] = GrMaterialConstFindVec(WATER_CONSTANT_NAMES[i]);
            w->constantsFound = true;
        }
        // Maps a byte to 0 through 1, so 0x80 becomes 128 / 255, about 0.502. The shifts 16, 8, 0
        // and 24 pick red, green, blue and alpha.
        auto channel = [](uint32_t c, int shift) { return float((c >> shift) & 0xFF) / 255.0f; };
        WaterSetConstant(w, WATER_CONST_ABSORPTION, channel(colorA, 16), channel(colorA, 8),
                         channel(colorA, 0), channel(colorA, 24));
        WaterSetConstant(w, WATER_CONST_PATTERN, channel(p.colorB, 16), channel(p.colorB, 8),
                         channel(p.colorB, 0), channel(p.colorB, 24));
        const float fresnel = p.values[6];
        WaterSetConstant(w, WATER_CONST_FRESNEL, fresnel, fresnel, fresnel, fresnel);
        if (t == WATER_TECHNIQUE_HIGHLIGHT) {
            // Folds the division by 255 into the strength. A channel of 128 with a value of 2
            // gives about 1.004, so the result can pass 1. The top byte of the sun's colour is not
            // used.
            const float k = p.values[7] / 255.0f;
            WaterSetConstant(w, WATER_CONST_SPECULAR_COLOR, float((sunColor >> 16) & 0xFF) * k,
                             float((sunColor >> 8) & 0xFF) * k, float(sunColor & 0xFF) * k, 1);
        }
    }

    if (t == WATER_TECHNIQUE_NOISE && p.values[1] != 0) {
        // Runs through 32 frames in three seconds: 1.5 seconds add 16. The remainder keeps the
        // sign of the sum, so a negative time step can leave it below 0, and -1 is then brought
        // back to 31.
        float counter = std::fmod(w->noiseCounter + dt * 32.0f / 3.0f, 32.0f);
        if (!std::isfinite(counter))
            counter = 0;
        if (counter < 0)
            counter += 32.0f;
        w->noiseCounter = counter;
        // The modulo still matters after the wrap: a tiny negative counter plus 32 can round to
        // exactly 32, which becomes frame 0 instead of an index past the end.
        const uint32_t frame = uint32_t(std::floor(counter)) % WATER_NOISE_TEXTURES;
        // Swaps only when the frame really changes. Where that frame's material is missing, the
        // model keeps the last one it had.
        if (frame != w->noiseFrame && w->materials[frame]) {
            w->noiseFrame = frame;
            GrModelSetMaterial(WaterH(model), 0, WaterH(w->materials[frame]));
        }
    }
}

} // namespace

void WaterDrawPrepare(MapWater* water) {
    // A count of 0 means the water has not been updated yet, so not even the drawing is allocated.
    if (!water->updates)
        return;
    if (!water->drawing)
        water->drawing = new WaterDrawing;
    WaterDrawing* w = water->drawing;
    // Several calls for one update do the work once, so the elapsed time is not applied twice.
    if (w->updates == water->updates)
        return;
    // Comes before the technique is chosen, so that the rebuild there loads the textures by their
    // new names.
    if (w->nameChanges != water->nameChanges) {
        WaterReleaseAll(w);
        w->nameChanges = water->nameChanges;
    }
    w->updates = water->updates;
    // Taken and cleared together, so the same seconds do not move the water again at the next
    // update.
    const float dt = water->pendingSeconds;
    water->pendingSeconds = 0;
    WaterChooseTechnique(w, water);
    WaterFrameState(w, water, dt);
}

// Prepares nothing: the answer is about the state after the last WaterDrawPrepare. A technique
// that reflects can be without a target for a while, so both are tested.
bool WaterDrawReflects(const MapWater* water) {
    const WaterDrawing* w = water->drawing;
    return w && WaterTechniqueUsesReflection(w->technique) && w->textureReflection;
}

// The list receives the drawing's own handle, which the drawing goes on owning and may close at a
// later preparation.
void WaterDrawCollect(MapWater* water, CArray<uintptr_t>* models) {
    WaterDrawPrepare(water);
    // No model exists before the first update or without a renderer: nothing to draw.
    const WaterDrawing* w = water->drawing;
    if (w && water->visible && w->model)
        models->Add(w->model);
}

void WaterDrawRenderReflection(const MapWater* water, uint32_t count, const uintptr_t* models) {
    const WaterDrawing* w = water->drawing;
    // A device gone since the target was made leaves nothing to render into.
    if (!w || !w->textureReflection || !GrDeviceIsCreated())
        return;
    // At height z the plane's value is altitude + 1 - z. For water at 10 it is 1 on the surface, 0
    // at 11 and negative above, so the cut lies one unit above the water.
    const Coord4f plane{0, 0, -1, water->altitude + 1};
    GrDeviceSetRenderTarget(nullptr, WaterH(w->textureReflection), true);
    GrDeviceSetClipPlanes(nullptr, 1, &plane);
    const uint32_t black = 0;
    // The clear runs even when there are no models, so the reflection becomes empty instead of
    // keeping the last picture.
    GrDeviceClear(nullptr, 2, &black);
    if (count && models) {
        // The models arrive as words and the renderer wants an array of its handle type, so they
        // are converted one by one.
        std::vector<HGrModel> m(count);
        for (uint32_t i = 0; i < count; ++i)
            m[i] = WaterH(models[i]);
        GrDeviceRenderModels(nullptr, count, m.data(), 0);
    }
    // Puts back the back buffer and no clip planes, whatever was set before. Left in place, they
    // would send later drawing into the reflection and clip it.
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}

// Null is accepted. The caller must clear its own pointer afterwards, because WaterDrawPrepare
// makes a new drawing only when it finds null.
void WaterDrawRelease(WaterDrawing* drawing) {
    if (!drawing)
        return;
    WaterReleaseAll(drawing);
    delete drawing;
}

uintptr_t WaterImageTexture(const WaterImage& image) {
    // Bytes a texel. It stays 0 for other formats, and those return 0 below.
    uint32_t texel = 0;
    if (image.format == GR_FORMAT_L8 || image.format == GR_FORMAT_A8)
        texel = 1;
    else if (image.format == GR_FORMAT_VU88)
        texel = 2;
    if (!texel || !image.width || !image.height || !image.levels)
        return 0;
    // Adds up the levels, halving each side down to no less than 1. A 4 by 2 image of three levels
    // at one byte has 8 + 2 + 1 = 11 bytes.
    size_t total = 0;
    for (uint32_t l = 0, w = image.width, h = image.height; l < image.levels; ++l) {
        total += size_t(w) * h * texel;
        w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
    }
    // Asks for the exact size, so the copy loop below cannot read past the end of the texels.
    if (total != image.texels.size())
        return 0;
    const Coord2u dims{image.width, image.height};
    uint8_t** bits = GrImageAlloc(image.format, dims, image.levels, nullptr);
    if (!bits)
        return 0;
    // The levels lie one after another in the source while the renderer's image has a pointer for
    // each, so the offset runs on: 0, 8 and 10 in a 4 by 2 image of one byte a texel.
    size_t at = 0;
    for (uint32_t l = 0, w = image.width, h = image.height; l < image.levels; ++l) {
        const size_t level = size_t(w) * h * texel;
        std::memcpy(bits[l], image.texels.data() + at, level);
        at += level;
        w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
    }
    HGrTexture t = GrTextureCreate(bits, image.format, dims, image.levels, 0);
    // The image is freed whether or not the texture was made; a failed texture is null and comes
    // back as 0.
    GrImageFree(bits);
    return WaterWord(t);
}
