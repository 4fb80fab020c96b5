/*
 * Draws a frame's models and, where the device allows it, runs full-screen passes over the
 * picture: blur and bloom, saturation, tint, distortion and motion blur. PostProcApply is the
 * per-frame entry: it masks the requested effects with the allowed bits, has PpCheckTargets keep
 * the render targets at window size, gets the scene into target 3 and chains PpRun calls towards
 * the back buffer. PpRun takes a cached model from PpSlotModel, sets the shader constants and
 * draws. The shared state is s_post, which PostProcInitCaps must fill before effects can run;
 * until then, or after the targets fail, the scene is drawn directly.
 */
#include "model/postproc/postproc.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/geoset.h"
#include "img/imgfmt.h"
#include "gr/material.h"
#include "gr/prim.h"
#include "gr/render.h"
#include "gr/texop.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "model/mdlblob.h"
#include "model/postproc/postprocprog.h"
#include "model/postproc/postprocstate.h"

#include <cmath>

namespace {

// With this as the allowed mask, no requested effect bit is filtered out.
constexpr uint32_t PP_ALL = 0xFFFFFFFF;
constexpr uint32_t PP_PASS_MATERIAL_FLAGS = 0x3E0;
constexpr unsigned PP_GRID = 40; // vertices a side of the distortion grid
constexpr float PP_PI = 3.1415927f;
// Pixel shaders 1.1 and vertex shaders 1.1: what the pass programs need.
constexpr uint32_t PP_CAPS_PROGRAMS = 0x8000 | 0x800000;

// Indexed by PostProcConst: PostProcInitCaps resolves entry i into consts[i] and PpSetConst reads
// consts[which], so the names must stay in the enum's order.
constexpr const char* PP_CONST_NAMES[POSTPROC_CONSTS] = {
    "BloomAmount",
    "BlurParams",
    "DistortAFT",
    "MotionBlur",
    "Levels",
    "PostProcSaturation",
    "ScreenDimsInv",
    "PostProcTintColor",
    "PostProcTintColorComp",
    "TransferAmount",
};

// The passes' material descriptions: the scene (texture 0) with the blurred quarter image
// (texture 1) added for the composites, one texture read for the others.
constexpr ModelBlobLayer PP_LAYERS_COMPOSITE[2] = {{0, 0, -1, 0xC0, 0}, {3, 0, -1, 0xC0, 1}};
constexpr ModelBlobLayer PP_LAYERS_SMOOTH[2] = {{0, 0, -1, 0xC0, 0}, {15, 0, -1, 0xC0, 1}};
constexpr ModelBlobLayer PP_LAYERS_SINGLE[1] = {{0, 0, -1, 0xC0, 0}};
constexpr ModelBlobLayer PP_LAYERS_MOTION[1] = {{6, 0, -1, 0xC0, 0}};

// How one pass is drawn: the slot that caches its model, whether it needs the distortion grid
// instead of the plain quad, and the layer description used when its programs are not.
struct PpPassDef {
    unsigned slot;
    bool grid;
    ModelBlobDesc blob;
};
// Indexed by PostProcPass. The first four passes share slot 0, since one frame runs at most one of
// them. A slot keeps the geoset of its first model and later only swaps materials, so passes that
// share a slot must agree on grid; distortion therefore has slot 1 to itself.
constexpr PpPassDef PP_PASS_DEFS[POSTPROC_PASSES] = {
    {0, false, {2, 0, 0, 0, 2, PP_LAYERS_COMPOSITE}},  // bloom
    {0, false, {2, 0, 0, 0, 2, PP_LAYERS_SMOOTH}},     // bloom, smooth add
    {0, false, {2, 0, 1, 0, 2, PP_LAYERS_COMPOSITE}},  // saturation
    {0, false, {2, 0, 2, 0, 2, PP_LAYERS_COMPOSITE}},  // tint
    {1, true, {2, 0, 3, 0, 2, PP_LAYERS_COMPOSITE}},   // distortion
    {2, false, {1, 0, 0, 0, 1, PP_LAYERS_SINGLE}},     // blur A
    {3, false, {1, 0, 1, 0, 1, PP_LAYERS_SINGLE}},     // blur B
    {6, false, {1, 0, 2, 0, 1, PP_LAYERS_SINGLE}},     // copy
    {8, false, {1, 0, 3, 0, 1, PP_LAYERS_SINGLE}},     // downsample
    {10, false, {1, 0, 0, 0x80, 1, PP_LAYERS_MOTION}}, // motion blur over the frame
};

// A cached model with the pass and source textures its material was made for. POSTPROC_PASSES
// marks an empty slot. The texture handles are kept only for comparison and are not closed through
// the slot.
struct PpSlot {
    PostProcPass pass = POSTPROC_PASSES;
    HGrModel model = nullptr;
    HGrTexture textures[2] = {};
};

struct PpState {
    // Set when the render targets could not be used. It stops further attempts until
    // PostProcInitCaps finds a capable device again.
    int32_t failed = 0;
    uint32_t width = 0, height = 0;
    // Entry 0 stays null, because target number 0 means the back buffer.
    HGrTexture targets[POSTPROC_TARGETS] = {};
    // Bit t asks PpCheckTargets to create target t.
    uint32_t wanted = 0;
    // The device's frame count when the targets were last tested.
    uint32_t frameCount = 0;
    // The target bound through PpBind, 0 for the back buffer. It must be 0 whenever PpCheckTargets
    // runs.
    unsigned active = 0;
    HGrGeoset quad = nullptr;
    HGrGeoset grid = nullptr;
    PpSlot slots[POSTPROC_SLOTS];
    HGrModel brightness = nullptr;
    int32_t caps = 0;
    uint32_t allowed = 0;
    int32_t initialized = 0;
    uint32_t consts[POSTPROC_CONSTS] = {};
    // Built on first use and kept through PostProcRelease, since they are plain bytes and not
    // device objects.
    CArray<uint8_t> blobs[POSTPROC_PASSES];
    // Passes the device draws with their programs; the others use texture layers.
    bool programs[POSTPROC_PASSES] = {};
    HGrMaterialProgram vertex[POSTPROC_PASSES] = {};
    HGrMaterialProgram pixel[POSTPROC_PASSES] = {};
};

PpState s_post;

// Targets 1 and 2 are a quarter of the window on each side: 1024 x 768 gives 256 x 192. The others
// are full size.
Coord2u PpDims(unsigned target) {
    if (target == 1 || target == 2)
        return {s_post.width >> 2, s_post.height >> 2};
    return {s_post.width, s_post.height};
}

void PpBind(unsigned target, bool depth) {
    // Nothing changes when the target is already bound, so depth is ignored in that case.
    if (target == s_post.active)
        return;
    // Models queued so far belong to the old target, so they are flushed before the switch.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, target ? s_post.targets[target] : nullptr, depth);
    s_post.active = target;
}

void PpReleaseTextures() {
    for (HGrTexture& t : s_post.targets)
        t = HandleCloseSafe(t);
    s_post.width = s_post.height = 0;
    // With no target wanted, none is recreated until PostProcInitCaps asks for them again.
    s_post.wanted = 0;
}

// Closes the programs, geosets and slot models and marks each slot empty, so a later PpSlotModel
// builds from nothing. The handles become null, which is what the make functions test before
// creating.
void PpReleasePasses() {
    for (unsigned p = 0; p < POSTPROC_PASSES; ++p) {
        s_post.vertex[p] = HandleCloseSafe(s_post.vertex[p]);
        s_post.pixel[p] = HandleCloseSafe(s_post.pixel[p]);
        s_post.programs[p] = false;
    }
    s_post.quad = HandleCloseSafe(s_post.quad);
    s_post.grid = HandleCloseSafe(s_post.grid);
    for (PpSlot& slot : s_post.slots) {
        slot.model = HandleCloseSafe(slot.model);
        slot.pass = POSTPROC_PASSES;
        slot.textures[0] = slot.textures[1] = nullptr;
    }
}

void PpMakeQuad() {
    if (s_post.quad)
        return;
    // A unit square of two triangles, 0 1 2 and 2 1 3, which share the edge between corners 1 and
    // 2.
    const float v[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    s_post.quad = GrGeosetCreate(4, GR_FVF_POSITION, v, 6, indices, 0);
}

void PpMakeGrid() {
    if (s_post.grid)
        return;
    CArray<float> v{PP_GRID * PP_GRID * 3};
    for (unsigned row = 0; row < PP_GRID; ++row)
        for (unsigned col = 0; col < PP_GRID; ++col) {
            // Dividing by 39 rather than 40 puts the last column at exactly 1, so the grid covers
            // the same unit square as the quad.
            v.Add(float(col) / float(PP_GRID - 1));
            v.Add(float(row) / float(PP_GRID - 1));
            v.Add(0);
        }
    CArray<uint16_t> idx{(PP_GRID - 1) * (PP_GRID - 1) * 6};
    for (unsigned row = 0; row + 1 < PP_GRID; ++row)
        for (unsigned col = 0; col + 1 < PP_GRID; ++col) {
            // The cell's first corner. Cell (0, 0) yields 0, 1, 40 and 40, 1, 41, the same winding
            // as the quad. The largest vertex number is 1599, well within 16 bits.
            const uint16_t d = uint16_t(row * PP_GRID + col);
            const uint16_t tri[6] = {d,
                                     uint16_t(d + 1),
                                     uint16_t(d + PP_GRID),
                                     uint16_t(d + PP_GRID),
                                     uint16_t(d + 1),
                                     uint16_t(d + PP_GRID + 1)};
            for (uint16_t i : tri)
                idx.Add(i);
        }
    s_post.grid =
        GrGeosetCreate(PP_GRID * PP_GRID, GR_FVF_POSITION, v.Ptr(), idx.Count(), idx.Ptr(), 0);
}

// Flushes, binds each made target and flushes again; false at the first flush that fails.
bool PpTestTargets() {
    static constexpr unsigned order[4] = {3, 4, 1, 2};
    bool ok = true;
    for (unsigned t : order) {
        if (!s_post.targets[t])
            continue;
        // The result of this flush is ignored: it clears out earlier work, so that a failure of
        // the next flush belongs to the target just bound.
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, s_post.targets[t], false);
        if (!GrDeviceFlush(nullptr)) {
            ok = false;
            break;
        }
    }
    // Runs after success and failure alike, because the binding above bypasses PpBind and
    // s_post.active still says back buffer.
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    return ok;
}

// Makes the targets match the window and reports whether effects can be drawn. An unchanged size
// is accepted at once if already tested at this frame count, and is tested again at a new count. A
// changed size, or a failed test, leads to a rebuild; if that fails too, failed is set and the
// targets are given up.
bool PpCheckTargets() {
    ASSERTMSG(!s_post.active, "!s_activeRenderTarget");
    if (s_post.failed)
        return false;
    const uint32_t frames = GrDeviceGetFrameCount(nullptr);
    const uint32_t w = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    const uint32_t h = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    // The check for a non-zero size matters because released targets leave 0 x 0 behind, which
    // would otherwise match a window without area.
    if (w == s_post.width && h == s_post.height && w && h) {
        if (frames == s_post.frameCount)
            return true;
        if (PpTestTargets()) {
            s_post.frameCount = frames;
            return true;
        }
    }
    s_post.width = w;
    s_post.height = h;
    s_post.frameCount = frames;
    // A window without area has nothing to draw into; the next frame with a size rebuilds.
    if (!w || !h)
        return false;
    // Starts at 1 because target 0 is the back buffer.
    for (unsigned t = 1; t < POSTPROC_TARGETS; ++t) {
        if (!(s_post.wanted >> t & 1))
            continue;
        const Coord2u dims = PpDims(t);
        // Resizing in place keeps the handle, so slot materials made over this target still match
        // in PpSlotModel.
        if (s_post.targets[t])
            GrTextureResizeRenderTarget(s_post.targets[t], dims, GR_FORMAT_XRGB8888);
        else
            s_post.targets[t] = GrTextureCreateRenderTargetEx(dims, GR_FORMAT_XRGB8888, true);
    }
    if (PpTestTargets()) {
        GrDevicePresent(nullptr);
        // Read again after the present, so that a count changed by it does not force another test
        // in the same frame.
        s_post.frameCount = GrDeviceGetFrameCount(nullptr);
        return true;
    }
    LogMsg(LOG_ERROR, "Post-processing: render targets of %ux%u failed; drawing directly", w, h);
    s_post.failed = 1;
    PpReleaseTextures();
    return false;
}

void PpSetConst(PostProcConst which, float a, float b, float c, float d) {
    const float v[4] = {a, b, c, d};
    GrDeviceSetShaderConstant(nullptr, s_post.consts[which], v);
}

// Passes the size of one source texel: for a 256 x 192 source, x is 1/256 and y is 1/192.
void PpSetDimsConst(PostProcConst which, unsigned source, float z, float w) {
    const Coord2u dims = PpDims(source);
    PpSetConst(which, 1.0f / float(dims.x), 1.0f / float(dims.y), z, w);
}

const CArray<uint8_t>& PpBlob(PostProcPass pass) {
    CArray<uint8_t>& b = s_post.blobs[pass];
    // An empty blob means not built yet. The reference returned points into s_post.
    if (!b.Count())
        ModelBlobBuild(PP_PASS_DEFS[pass].blob, &b);
    return b;
}

// The pass's material over its programs: the pixel program samples one stage per texture read,
// so a target read several times fills several stages.
HGrMaterial PpProgramMaterial(PostProcPass pass, HGrTexture t0, HGrTexture t1) {
    // Programs are made once per pass and kept in s_post. A failed creation leaves null, so the
    // next call tries again. The material returned below is new each time and is the caller's to
    // close.
    if (!s_post.vertex[pass]) {
        const PostProcProgram v = PostProcVertexProgram(pass);
        s_post.vertex[pass] =
            GrMaterialProgramCreate(true, v.bytes, v.tokens, v.nameCount, v.names);
    }
    if (!s_post.pixel[pass]) {
        const PostProcProgram p = PostProcPixelProgram(pass);
        s_post.pixel[pass] =
            GrMaterialProgramCreate(false, p.bytes, p.tokens, p.nameCount, p.names);
    }
    if (!s_post.vertex[pass] || !s_post.pixel[pass])
        return nullptr;
    const uint32_t stages[1] = {PostProcProgramStages(pass)};
    HGrTexture textures[4];
    const int32_t coords[4] = {0, 1, 2, 3};
    for (unsigned i = 0; i < 4; ++i)
        textures[i] = stages[0] == 2 && i == 1 ? t1 : t0;
    // Motion blur is blended over the picture already in the back buffer; the other passes replace
    // what is there.
    const uint32_t blend[1] = {pass == POSTPROC_PASS_MOTION ? uint32_t(GR_TEXOP_BLEND_ALPHA)
                                                            : uint32_t(GR_TEXOP_LOAD)};
    return GrMaterialCreateWithProgram(1, &s_post.pixel[pass], &s_post.vertex[pass], stages,
                                       textures, nullptr, coords, nullptr, blend,
                                       PP_PASS_MATERIAL_FLAGS, GR_SORT_DEFAULT);
}

// Decides, pass by pass, whether the device draws the programs; one log line when it refuses
// any, which then draw with texture layers.
void PpChoosePrograms() {
    // Cleared first, so that either early return below leaves the passes on texture layers.
    for (bool& p : s_post.programs)
        p = false;
    if ((GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & PP_CAPS_PROGRAMS) != PP_CAPS_PROGRAMS)
        return;
    const uint32_t white = 0xFFFFFFFF;
    // One white texture serves as both sources, so the programs can be validated without any
    // render target.
    HGrTexture probe = GrTextureCreateSolidColor(&white);
    if (!probe)
        return;
    unsigned refused = 0;
    for (unsigned p = 0; p < POSTPROC_PASSES; ++p) {
        HGrMaterial mtl = PpProgramMaterial(PostProcPass(p), probe, probe);
        s_post.programs[p] = mtl && GrDeviceValidateMaterial(nullptr, mtl);
        refused += s_post.programs[p] ? 0 : 1;
        // The material was needed only for the check. It may be null here if a program could not
        // be created.
        HandleCloseSafe(mtl);
    }
    HandleClose(probe);
    if (refused)
        LogMsg(LOG_ERROR,
               "Post-processing: %u pass programs refused; they draw with texture layers", refused);
}

// Makes or reuses the slot's model for the pass over these sources; false when the renderer
// refused it.
bool PpSlotModel(PostProcPass pass, HGrTexture t0, HGrTexture t1) {
    const PpPassDef& def = PP_PASS_DEFS[pass];
    PpSlot& slot = s_post.slots[def.slot];
    // Handles are compared, not contents: a target redrawn since the last frame still counts as
    // the same source and the model is reused.
    if (slot.model && slot.pass == pass && slot.textures[0] == t0 && slot.textures[1] == t1)
        return true;
    HGrMaterial mtl;
    if (s_post.programs[pass]) {
        mtl = PpProgramMaterial(pass, t0, t1);
    } else {
        const HGrTexture textures[2] = {t0, t1};
        const CArray<uint8_t>& blob = PpBlob(pass);
        mtl = GrMaterialCreateFromData(blob.Count(), blob.Ptr(), def.blob.textureCount, textures, 0,
                                       nullptr, PP_PASS_MATERIAL_FLAGS);
    }
    if (!mtl)
        return false;
    // An existing model only gets the new material. Its geoset and transforms stay as first built.
    if (slot.model) {
        GrModelSetMaterialAll(slot.model, mtl);
    } else {
        if (def.grid)
            PpMakeGrid();
        PpMakeQuad();
        const HANDLE geoset = def.grid ? s_post.grid : s_post.quad;
        // The model is built and given its transform reference while these transforms are
        // identity, so the caller's current ones do not enter it. The pops below restore them. The
        // loop needs the kinds from projection to world to be consecutive.
        for (uint32_t kind = GR_TRANSFORM_PROJECTION; kind <= GR_TRANSFORM_WORLD; ++kind) {
            GrTransformPush(kind);
            GrTransformIdentity(kind);
        }
        slot.model = geoset ? GrModelCreate(1, &geoset, &mtl, nullptr, nullptr) : nullptr;
        if (slot.model) {
            GrModelSetWorldTransform(slot.model, 0);
            GrModelSetTransformRef(slot.model);
        }
        for (uint32_t kind = GR_TRANSFORM_PROJECTION; kind <= GR_TRANSFORM_WORLD; ++kind)
            GrTransformPop(kind, 1);
    }
    // The local handle is closed whether or not a model was made.
    HandleClose(mtl);
    if (!slot.model)
        return false;
    // Recorded only after success, so a failed attempt cannot look like a match on the next call.
    slot.pass = pass;
    slot.textures[0] = t0;
    slot.textures[1] = t1;
    return true;
}

// Draws one pass from the source targets into dest, where 0 is the back buffer. If the model
// cannot be made, the pass is logged and skipped and dest keeps what it held.
void PpRun(PostProcPass pass, unsigned dest, unsigned source0, unsigned source1) {
    HGrTexture t0 = s_post.targets[source0];
    // A one-texture pass gets null whatever source1 says, so that argument cannot disturb the slot
    // comparison.
    HGrTexture t1 = PP_PASS_DEFS[pass].blob.textureCount > 1 ? s_post.targets[source1] : nullptr;
    if (!PpSlotModel(pass, t0, t1)) {
        LogMsg(LOG_ERROR, "Post-processing: pass %u could not be made", unsigned(pass));
        return;
    }
    const PostProcValues& v = PostProcGetValues();
    // Squeezes 0..1 into 0.008..0.988; a level of 0.5 becomes 0.498.
    const float level = v.level * 0.98f + 0.008f;
    const float sat = v.saturation * 0.98f + 0.008f;
    // The composite cases build on one another through the fallthroughs: distortion also sets the
    // tint, saturation and bloom constants, tint sets the last two, and saturation sets bloom.
    // Their order therefore matters.
    switch (pass) {
    case POSTPROC_PASS_DISTORT:
        PpSetConst(POSTPROC_CONST_DISTORT_AFT, v.amplitude * v.master, v.frequency * PP_PI, v.phase,
                   0);
        [[fallthrough]];
    case POSTPROC_PASS_TINT:
        PpSetConst(POSTPROC_CONST_TINT_COLOR, v.color[0], v.color[1], v.color[2], v.tintAmount);
        // The complement of the tint: a channel of 0.25 gives 0.75 here.
        PpSetConst(POSTPROC_CONST_TINT_COLOR_COMP, 1 - v.color[0], 1 - v.color[1], 1 - v.color[2],
                   v.tintAmount);
        [[fallthrough]];
    case POSTPROC_PASS_SATURATION:
        PpSetConst(POSTPROC_CONST_SATURATION, sat, sat, sat, sat);
        [[fallthrough]];
    case POSTPROC_PASS_BLOOM:
    case POSTPROC_PASS_BLOOM_SMOOTH:
        PpSetConst(POSTPROC_CONST_BLOOM_AMOUNT, level, level, level, level);
        break;
    case POSTPROC_PASS_BLUR_A:
    case POSTPROC_PASS_BLUR_B:
        PpSetDimsConst(POSTPROC_CONST_BLUR_PARAMS, source0, 0, 1);
        break;
    case POSTPROC_PASS_COPY:
    case POSTPROC_PASS_DOWNSAMPLE:
        PpSetDimsConst(POSTPROC_CONST_SCREEN_DIMS_INV, source0, 0, 0);
        break;
    case POSTPROC_PASS_MOTION: {
        // A scale of 1 gives k = 0 and 1 - 2k = 1. A scale of 1.1 gives 0.05 and 0.9, the start
        // and width of a centred part of the 0..1 range.
        const float k = (v.motionScale - 1) * 0.5f;
        PpSetConst(POSTPROC_CONST_MOTION_BLUR, k, 1 - 2 * k, 0, v.motionAmount);
        break;
    }
    case POSTPROC_PASSES:
        break;
    }
    // Depth is requested only for the back buffer.
    PpBind(dest, dest == 0);
    const HGrModel model = s_post.slots[PP_PASS_DEFS[pass].slot].model;
    GrDeviceRenderModels(nullptr, 1, &model, 1);
    // Constants are set on the device and not stored with the model, so the pass is flushed before
    // the next one overwrites them.
    GrDeviceFlush(nullptr);
}

// Copies the back buffer into a full-size target.
void PpCopyBackBuffer(unsigned dest) {
    // Targets 1 and 2 are refused because their size differs from the back buffer's.
    ASSERTMSG(dest == 3 || dest == 4,
              "s_renderTargets.GetDims(source) == s_renderTargets.GetDims(dest)");
    GrDeviceFlush(nullptr);
    GrDeviceCopyToTexture(nullptr, s_post.targets[dest]);
}

// Returns a full-screen quad that brightens the scene when the passes cannot run. The model is
// built once and stays owned by s_post; each call only sets its colour.
HGrModel PpBrightnessQuad(float level, bool addSmooth) {
    if (!s_post.brightness) {
        const uint32_t white = 0xFFFFFFFF;
        HGrTexture tex = GrTextureCreateSolidColor(&white);
        const uint32_t op = GR_TEXOP_MODULATE_2X, flags = 0x1A;
        HGrMaterial mtl = tex ? GrMaterialCreate(1, &tex, &op, &flags, nullptr, nullptr,
                                                 PP_PASS_MATERIAL_FLAGS, 15)
                              : nullptr;
        HandleCloseSafe(tex);
        for (uint32_t kind = GR_TRANSFORM_PROJECTION; kind <= GR_TRANSFORM_WORLD; ++kind) {
            GrTransformPush(kind);
            GrTransformIdentity(kind);
        }
        // Maps the rectangle 0..1 to the whole view, matching the quad built on the next line.
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, 1, 1}, 1);
        s_post.brightness = mtl ? GrBuildQuadModel({0, 0, 1, 1}, 0, 0, mtl) : nullptr;
        if (s_post.brightness)
            GrModelSetTransformRef(s_post.brightness);
        for (uint32_t kind = GR_TRANSFORM_PROJECTION; kind <= GR_TRANSFORM_WORLD; ++kind)
            GrTransformPop(kind, 1);
        HandleCloseSafe(mtl);
        if (!s_post.brightness)
            return nullptr;
    }
    const float f = addSmooth ? 0.125f : 0.25f;
    // Level 0 gives 128, which the doubling modulate leaves nearly neutral. Level 1 gives
    // floor(191.75) = 191, or 159 with smooth add. fmin keeps high levels within one byte.
    const uint32_t g = uint32_t(std::fmin(255.0f, std::floor(level * f * 255.0f + 128.0f)));
    const uint32_t colour = g << 24 | g << 16 | g << 8 | g;
    GrModelSetColor(s_post.brightness, &colour);
    return s_post.brightness;
}

bool PpDeviceCapable() {
    if (!GrDeviceIsCreated())
        return false;
    // The masked bits must equal the needed value exactly, so a masked bit that is not in it has
    // to be clear.
    return (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & POSTPROC_CAPS_MASK) ==
               POSTPROC_CAPS_NEEDED &&
           GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY) >= POSTPROC_MIN_VIDEO_MEMORY;
}

} // namespace

// Finds out what the device can do and prepares the passes. wanted must be set and failed cleared
// before PpCheckTargets, which reads both. On a device that falls short, allowed stays 0, so
// PostProcApply draws directly, yet initialized is still set.
void PostProcInitCaps() {
    s_post.caps = 0;
    s_post.allowed = 0;
    if (PpDeviceCapable()) {
        s_post.caps = 1;
        s_post.allowed = PP_ALL;
        PpMakeQuad();
        // 14 is 2 + 4 + 8, the bits of targets 1, 2 and 3.
        s_post.wanted |= 14;
        s_post.failed = 0;
        // The result can be ignored, because PostProcApply checks again before it uses the
        // targets.
        PpCheckTargets();
        for (unsigned i = 0; i < POSTPROC_CONSTS; ++i)
            s_post.consts[i] = GrMaterialConstFindVec(PP_CONST_NAMES[i]);
        PpChoosePrograms();
    }
    s_post.initialized = 1;
}

// Closes the device objects, slot models before the textures they draw, and resets the effects.
// active returns to 0, as the next PpCheckTargets requires.
void PostProcRelease() {
    PpReleasePasses();
    PpReleaseTextures();
    s_post.brightness = HandleCloseSafe(s_post.brightness);
    s_post.active = 0;
    PostProcResetEffects();
    s_post.caps = 0;
    s_post.allowed = 0;
    s_post.initialized = 0;
}

int32_t PostProcIsInitialized() {
    return s_post.initialized;
}

// Null for the back buffer's number 0, for a target not created and for an index out of range.
HGrTexture PostProcGetRenderTarget(unsigned index) {
    return index < POSTPROC_TARGETS ? s_post.targets[index] : nullptr;
}

void PostProcApply(const CArray<HGrModel>& scene, const CArray<HGrModel>* overlay, bool colorClear,
                   uint32_t clearColor) {
    if (!GrDeviceIsCreated())
        return;
    const PostProcValues& v = PostProcGetValues();
    const bool withOverlay = overlay && overlay->Count();
    // An overlay asks for bit 2 by itself, so it can start the passes with no effect active. The
    // allowed mask comes last and can cancel every request.
    uint32_t flags = (v.active | (withOverlay ? 2u : 0u)) & s_post.allowed;
    const uint32_t debug = GrDeviceGetDebugMode(nullptr);
    if (!GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_LEVEL) || debug > 1)
        flags = 0;
    else if (flags && !PpCheckTargets())
        flags = 0;
    const uint32_t clear = colorClear ? 3 : 2;
    if (!flags) {
        // Leaves room for the brightness quad, which goes after the scene so that it is drawn over
        // it.
        CArray<HGrModel> list{scene.Count() + 1};
        for (HGrModel m : scene)
            list.Add(m);
        if (v.level > 0 && debug <= 1)
            if (HGrModel quad = PpBrightnessQuad(v.level, PostProcGetAddSmooth()))
                list.Add(quad);
        GrDeviceClear(nullptr, clear, &clearColor);
        GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
        GrDeviceFlush(nullptr);
        return;
    }
    // With multisampling or motion blur the scene goes to the back buffer first and is then copied
    // into target 3. Otherwise it is drawn straight into target 3.
    if (GrDeviceGetMetric(nullptr, GR_METRIC_MULTISAMPLE) || (flags & 4)) {
        PpBind(0, true);
        GrDeviceClear(nullptr, clear, &clearColor);
        GrDeviceRenderModels(nullptr, scene.Count(), scene.Ptr(), 0);
        // Target 3 still holds the picture of an earlier frame here, which is what gets blended
        // over the new one. The copy must come after, and since it includes the blend, trails
        // carry on from frame to frame.
        if (flags & 4)
            PpRun(POSTPROC_PASS_MOTION, 0, 3, 0);
        PpCopyBackBuffer(3);
    } else {
        PpBind(3, true);
        GrDeviceClear(nullptr, clear, &clearColor);
        GrDeviceRenderModels(nullptr, scene.Count(), scene.Ptr(), 0);
    }
    // Bits 1 and 8 need the blurred image; bit 8 also selects the saturation or tint composite.
    if (flags & 9) {
        // The scene shrinks from target 3 into 1, then two rounds of blur go 1 to 2 and back. No
        // pass reads the target it writes, and the pairs leave the result in 1, where the
        // composite expects it.
        PpRun(POSTPROC_PASS_DOWNSAMPLE, 1, 3, 0);
        PpRun(POSTPROC_PASS_BLUR_A, 2, 1, 0);
        PpRun(POSTPROC_PASS_BLUR_B, 1, 2, 0);
        PpRun(POSTPROC_PASS_BLUR_A, 2, 1, 0);
        PpRun(POSTPROC_PASS_BLUR_B, 1, 2, 0);
        PostProcPass composite;
        // Scripted distortion comes before the other choices. Its pass sets the tint, saturation
        // and bloom constants as well.
        if (v.scripted & 2)
            composite = POSTPROC_PASS_DISTORT;
        else if (flags & 8)
            // A tint wins over the environment's smooth add; the tint pass has no screen blend.
            composite = v.tintAmount > 0 ? POSTPROC_PASS_TINT : POSTPROC_PASS_SATURATION;
        else
            composite = PostProcGetAddSmooth() ? POSTPROC_PASS_BLOOM_SMOOTH : POSTPROC_PASS_BLOOM;
        PpRun(composite, 0, 3, 1);
    } else if (flags & 2) {
        // Without a composite, a plain copy brings the scene from target 3 to the back buffer,
        // where the overlay is drawn.
        PpRun(POSTPROC_PASS_COPY, 0, 3, 0);
    }
    // Leaves the back buffer bound for the overlay and for the next frame's PpCheckTargets, which
    // asserts it. The overlay is drawn after the composite, so it takes no part in this frame's
    // bloom or tint.
    PpBind(0, true);
    if (withOverlay) {
        GrDeviceRenderModels(nullptr, overlay->Count(), overlay->Ptr(), 2);
        GrDeviceFlush(nullptr);
    }
}

PostProcInfo PostProcGetInfo() {
    return {s_post.failed, s_post.width,   s_post.height, s_post.wanted,
            s_post.caps,   s_post.allowed, s_post.active};
}

// Zero until PostProcInitCaps has looked the names up on a capable device.
uint32_t PostProcGetConstId(PostProcConst which) {
    return s_post.consts[which];
}

bool PostProcPassUsesPrograms(PostProcPass pass) {
    return pass < POSTPROC_PASSES && s_post.programs[pass];
}

// POSTPROC_PASSES stands for both an empty slot and a number out of range.
PostProcPass PostProcSlotPass(unsigned slot) {
    return slot < POSTPROC_SLOTS ? s_post.slots[slot].pass : POSTPROC_PASSES;
}

HGrModel PostProcSlotModel(unsigned slot) {
    return slot < POSTPROC_SLOTS ? s_post.slots[slot].model : nullptr;
}

// Null until a directly drawn frame with a level above zero has built it.
HGrModel PostProcGetBrightnessQuad() {
    return s_post.brightness;
}
