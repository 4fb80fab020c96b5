/*
 * Turns lists of texture layers, pass descriptions and material files into renderer materials, and
 * keeps one shared set of built-in textures, materials and a glow program. The layer builders
 * rewrite a ModelLayers into the arrays that ModelCreateLayerMaterial or ModelCreatePassMaterial
 * check and hand to the renderer. Null means that a form was refused, which lets the caller try
 * another. Built-ins are made on first use and kept until ModelTexShutdown. The mode value is read
 * while a material is built, so it must be set beforehand.
 */
#include "model/mdlmtlbuild.h"

#include "os/path.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/pathstr.h"
#include "gr/grdevice.h"
#include "gr/prim.h"
#include "gr/texop.h"
#include "model/mdleffects.h"
#include "model/mdlload.h"
#include "model/mdlmtls.h"
#include "model/mdlpath.h"

namespace {

// The handles are owned here and null until ModelTexInitialize fills them. The mode has its own
// lifetime: ModelTexShutdown leaves it as it is.
struct MtlBuildState {
    bool initialized = false;
    HGrTexture textures[MODEL_BUILTIN_TEXS] = {};
    HGrMaterial materials[MODEL_BUILTIN_MTLS] = {};
    HGrMaterialProgram glow = nullptr;
    int32_t mode = 0;
};

MtlBuildState s_mtlBuild;

constexpr uint32_t s_builtinColors[MODEL_BUILTIN_TEXS] = {
    0x00000000, 0xFFA0A0A0, 0xFFC8C8C8, 0xFF300000, 0xFFFF0000, 0xFF003000,
    0xFF00FF00, 0xFFFFFFFF, 0x99000000, 0x60FF0000, 0x6000FF00, 0x600000FF,
};

struct BuiltinMtlDef {
    ModelBuiltinTex texture;
    uint32_t layerFlags;
    uint32_t op;
    uint32_t flags;
};
// Indexed by ModelBuiltinMtl, so the rows must keep the order of that enum.
constexpr BuiltinMtlDef s_builtinMtls[MODEL_BUILTIN_MTLS] = {
    {MODEL_TEX_RED, 0, 0, 0x80},
    {MODEL_TEX_GREEN, 0, 0, 0x80},
    {MODEL_TEX_WHITE, 0, 0, 0x80},
    {MODEL_TEX_WHITE, 0x400000, 0, 0x80},
    {MODEL_TEX_WHITE, MODEL_FALLBACK_LAYER_FLAGS, 0, 0x80},
    {MODEL_TEX_TRANSLUCENT_RED, 0, 7, 0x80},
    {MODEL_TEX_TRANSLUCENT_GREEN, 0, 7, 0x80},
    {MODEL_TEX_TRANSLUCENT_BLUE, 0, 7, 0x80},
    {MODEL_TEX_WHITE, 0x1A, 7, 0},
};

// Looks back for the last GR_TEXOP_LOAD after layer 0 and tests only the layers behind it. Load,
// effect, load, plain stops at index 2, tests index 3 and passes; load, effect leaves first at 0
// and fails at index 1. An empty list is refused first because count - 1 would wrap.
bool MtlBuildOpsAcceptable(unsigned count, const uint32_t* ops) {
    if (!count || ops[0] >= GR_TEXOPS)
        return false;
    // Only the layers from the last plain load on are kept, and those may not be effect ops.
    unsigned first = 0;
    for (unsigned i = count - 1; i > 0; --i)
        if (ops[i] == GR_TEXOP_LOAD) {
            first = i;
            break;
        }
    for (unsigned i = first + 1; i < count; ++i)
        if (ops[i] >= GR_TEXOP_FIRST_EFFECT)
            return false;
    return true;
}

} // namespace

bool ModelLayerFlagsAcceptable(unsigned count, const uint32_t* flags) {
    return !IGrTexFlagsFault(count, flags);
}

void ModelTexInitialize() {
    // The arrays below are overwritten without closing what they hold, so a second call needs a
    // shutdown first.
    ASSERTMSG(!s_mtlBuild.initialized, "!s_texInitialized");
    for (unsigned i = 0; i < MODEL_BUILTIN_TEXS; ++i)
        s_mtlBuild.textures[i] = GrTextureCreateSolidColor(&s_builtinColors[i]);
    for (unsigned i = 0; i < MODEL_BUILTIN_MTLS; ++i) {
        const BuiltinMtlDef& d = s_builtinMtls[i];
        ModelLayers l;
        l.count = 1;
        l.textures[0] = s_mtlBuild.textures[d.texture];
        l.ops[0] = d.op;
        l.flags[0] = d.layerFlags;
        s_mtlBuild.materials[i] = ModelCreateLayerMaterial(l, true, d.flags, 0);
    }
    s_mtlBuild.glow = ModelGlowProgramCreate();
    s_mtlBuild.initialized = true;
}

bool ModelTexIsInitialized() {
    return s_mtlBuild.initialized;
}

// Handles are nulled as they are closed and the flag is dropped, so a later accessor builds new
// ones instead of returning closed ones.
void ModelTexShutdown() {
    for (HGrMaterial& m : s_mtlBuild.materials) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    for (HGrTexture& t : s_mtlBuild.textures) {
        HandleCloseSafe(t);
        t = nullptr;
    }
    s_mtlBuild.glow = HandleCloseSafe(s_mtlBuild.glow);
    ModelShaderFormsRelease();
    s_mtlBuild.initialized = false;
    ModelEffectsTableClear(ModelEffectsGetTable(1));
    ModelEffectsTableClear(ModelEffectsGetTable(2));
    ModelMtlsPurgeAll();
}

// The handle stays owned by the built-in state, so the caller must not close it.
HGrTexture ModelBuiltinTexture(ModelBuiltinTex which) {
    if (!s_mtlBuild.initialized)
        ModelTexInitialize();
    return s_mtlBuild.textures[which];
}

HGrMaterial ModelBuiltinMaterial(ModelBuiltinMtl which) {
    if (!s_mtlBuild.initialized)
        ModelTexInitialize();
    return s_mtlBuild.materials[which];
}

HGrMaterialProgram ModelGlowProgram() {
    if (!s_mtlBuild.initialized)
        ModelTexInitialize();
    return s_mtlBuild.glow;
}

// For owners that close what they get, such as a material set, which closes its whole list when it
// is destroyed.
HGrMaterial ModelBuiltinMaterialRef(ModelBuiltinMtl which) {
    HGrMaterial m = ModelBuiltinMaterial(which);
    return m ? HandleDuplicate(m) : nullptr;
}

void ModelMtlSetModeValue(int32_t mode) {
    s_mtlBuild.mode = mode;
}

int32_t ModelMtlGetModeValue() {
    return s_mtlBuild.mode;
}

// Edits a copy of the flags, so the caller can use the same layers for another attempt. Without
// flagsGiven the flags in layers are ignored and count as 0.
HGrMaterial ModelCreateLayerMaterial(const ModelLayers& layers, bool flagsGiven,
                                     uint32_t materialFlags, uint32_t sort) {
    uint32_t flags[16];
    const unsigned n = layers.count;
    for (unsigned i = 0; i < n; ++i)
        flags[i] = flagsGiven ? layers.flags[i] : 0;
    if (s_mtlBuild.mode && flagsGiven) {
        // A layer with both 0x20 and 0x02 swaps 0x02 for 0x04: MODEL_FALLBACK_LAYER_FLAGS,
        // 0x400062, becomes 0x400064. One such layer is enough to give the whole material
        // GR_MATERIAL_HALF_COLOR.
        for (unsigned i = 0; i < n; ++i)
            if ((flags[i] & 0x22) == 0x22) {
                flags[i] = (flags[i] & ~0x02u) | 0x04;
                materialFlags |= GR_MATERIAL_HALF_COLOR;
            }
    }
    if (!n || n > 16 || sort >= GR_SORTS || !MtlBuildOpsAcceptable(n, layers.ops) ||
        !ModelLayerFlagsAcceptable(n, flags)) {
        LogMsg(LOG_ERROR, "Model: a material of %u layers is not one the renderer can draw", n);
        return nullptr;
    }
    for (unsigned i = 0; i < n; ++i)
        if (!layers.textures[i])
            return nullptr;
    return GrMaterialCreate(n, layers.textures, layers.ops, flags, layers.coords, layers.transforms,
                            materialFlags, sort);
}

// The model's folder is put in front only if the model is not named by an archive id, its path has
// a folder and the name is relative. Otherwise the name is used unchanged, which is how the path
// of an effect entry arrives, with a null modelFile.
HGrMaterial ModelCreateMaterialFromFile(const char16_t* modelFile, const char16_t* name,
                                        uint32_t textureCount, const HGrTexture* textures,
                                        uint32_t valueCount, const int32_t* values,
                                        uint32_t materialFlags) {
    char16_t path[MODEL_PATH_CHARS];
    StrCopy(path, name, MODEL_PATH_CHARS);
    char16_t folder[MODEL_PATH_CHARS];
    if (modelFile && !ExtractArchiveFileId(modelFile, nullptr) &&
        PathGetDir(folder, modelFile, MODEL_PATH_CHARS) && folder[0] && PathIsRelative(name)) {
        char16_t joined[MODEL_PATH_CHARS];
        if (!PathJoin(joined, folder, name, MODEL_PATH_CHARS) ||
            !PathFromString(joined, joined, MODEL_PATH_CHARS)) {
            LogMsg(LOG_ERROR, u"Model: material path of '%s' is too long", name);
            return nullptr;
        }
        StrLower(joined, MODEL_PATH_CHARS);
        // Names were written for a file system without case.
        ModelResolvePath(path, joined, MODEL_PATH_CHARS);
    }
    for (uint32_t i = 0; i < textureCount; ++i)
        if (!textures[i])
            return nullptr;
    if (!s_mtlBuild.mode)
        materialFlags |= 0x4000;
    return GrMaterialCreateFromFile(path, textureCount, textures, valueCount, values,
                                    materialFlags);
}

// Class 2 with op 3 gives 11, with op 7 gives 15. ModelCreateAllOp3Rewrite passes op 3, so there
// the class alone decides.
uint32_t ModelTranslucentSort(uint32_t sortClass, uint32_t firstOp) {
    if (sortClass == 11 || firstOp == 1 || firstOp == 2 || firstOp == 7 || firstOp == 8)
        return 15;
    return 11;
}

// Stage arrays are flat, one pass after the other, so the stage counts must add up to stageTotal:
// counts of 1, 2 and 2 need 5.
HGrMaterial ModelCreatePassMaterial(uint32_t passCount, const uint32_t* blend,
                                    const uint32_t* stageCounts, uint32_t stageTotal,
                                    const uint32_t* stageArgs, const HGrTexture* textures,
                                    const uint32_t* colorOps, const uint32_t* alphaOps,
                                    const uint32_t* layerFlags, const int32_t* coords,
                                    const int32_t* transforms, uint32_t materialFlags,
                                    uint32_t sort) {
    uint32_t sum = 0;
    for (uint32_t p = 0; p < passCount; ++p) {
        sum += stageCounts[p];
        if (blend[p] >= GR_TEXOPS)
            return nullptr;
    }
    if (!passCount || sum != stageTotal || sort >= GR_SORTS ||
        !ModelLayerFlagsAcceptable(stageTotal, layerFlags))
        return nullptr;
    for (uint32_t s = 0; s < stageTotal; ++s)
        if (colorOps[s] >= GR_TEXOPS || alphaOps[s] >= GR_TEXOPS)
            return nullptr;
    // Without a device nothing can say that the passes draw.
    if (!GrDeviceIsCreated())
        return nullptr;
    HGrMaterial m = GrMaterialCreatePasses(passCount, blend, stageCounts, stageTotal, stageArgs,
                                           textures, colorOps, alphaOps, layerFlags, coords,
                                           transforms, materialFlags, sort);
    // A material can be created and still be refused by the device; it is closed here so that the
    // caller only sees null.
    if (m && !GrDeviceValidateMaterial(nullptr, m)) {
        HandleClose(m);
        return nullptr;
    }
    return m;
}

// Layer 0 is not used. Two layers give one pass with layer 1 as its only stage. With more, layer 1
// has the first pass alone, then layer 2, and layer 3 if present, get a pass of two stages: the
// layer itself and layer 1 again. Three layers make 2 passes and 3 stages; four or more make 3
// passes and 5 stages, which is what the fixed arrays hold.
HGrMaterial ModelCreatePassFallback(const ModelLayers& l, uint32_t materialFlags,
                                    uint32_t sortClass, bool translucent, bool effectFlag) {
    const unsigned n = l.count;
    if (n < 2)
        return nullptr;
    const uint32_t b = (sortClass == 2 && !translucent) ? 0 : 7;
    const uint32_t m = s_mtlBuild.mode ? 14 : 13;
    auto opPrime = [&](unsigned i) { return l.ops[i] == 3 ? 4u : l.ops[i]; };
    if (n == 2) {
        const uint32_t blend[1] = {b}, counts[1] = {1}, args[1] = {0x603}, colour[1] = {14},
                       alpha[1] = {14}, flags[1] = {l.flags[1]};
        const HGrTexture tex[1] = {l.textures[1]};
        const int32_t coords[1] = {l.coords[1]}, xf[1] = {l.transforms[1]};
        return ModelCreatePassMaterial(1, blend, counts, 1, args, tex, colour, alpha, flags, coords,
                                       xf, materialFlags, sortClass);
    }
    struct Stage {
        uint32_t args;
        unsigned layer;
        uint32_t colour, alpha, flags;
    };
    auto sideAlpha = [&](unsigned i) { return l.ops[i] == 7 ? 0x15u : 0x10u; };
    Stage st[5];
    unsigned count = 0;
    uint32_t blend[3], counts[3], passes = 0;
    st[count++] = {0xC03, 1, m, 0xE, l.flags[1]};
    blend[passes] = b;
    counts[passes++] = 1;
    const unsigned last = n >= 4 ? 3 : 2;
    for (unsigned layer = 2; layer <= last; ++layer) {
        const bool withEffect = effectFlag && layer == last;
        st[count++] = {withEffect ? 0x303u : 3u, layer, withEffect ? 13u : 0u, sideAlpha(layer),
                       l.flags[layer] | 0x80000};
        st[count++] = {2, 1, 0x10, 0xE, l.flags[1] | 0x80000};
        blend[passes] = opPrime(layer);
        counts[passes++] = 2;
    }
    uint32_t args[5], colour[5], alpha[5], flags[5];
    HGrTexture tex[5];
    int32_t coords[5], xf[5];
    for (unsigned s = 0; s < count; ++s) {
        args[s] = st[s].args;
        colour[s] = st[s].colour;
        alpha[s] = st[s].alpha;
        flags[s] = st[s].flags;
        tex[s] = l.textures[st[s].layer];
        coords[s] = l.coords[st[s].layer];
        xf[s] = l.transforms[st[s].layer];
    }
    return ModelCreatePassMaterial(passes, blend, counts, count, args, tex, colour, alpha, flags,
                                   coords, xf, materialFlags, sortClass);
}

// Once the shader form reports tried, its answer is final even when null; the pass form runs only
// if it was not tried.
HGrMaterial ModelCreateShaderMaterial(const ModelLayers& layers, uint32_t materialFlags,
                                      uint32_t sortClass, bool translucent, bool effectFlag) {
    bool tried = false;
    HGrMaterial m = ModelCreateShaderForm(layers, materialFlags, sortClass, translucent, &tried);
    if (tried)
        return m;
    return ModelCreatePassFallback(layers, materialFlags, sortClass, translucent, effectFlag);
}

HGrMaterial ModelCreateOnePassCombination(const ModelLayers& l, uint32_t materialFlags,
                                          uint32_t sortClass) {
    const unsigned n = l.count;
    if (!n || n > 4)
        return nullptr;
    const uint32_t o0 = l.ops[0];
    if (o0 != 0 && o0 != 1 && o0 != 2 && o0 != 7 && o0 != 8)
        return nullptr;
    for (unsigned i = 1; i < n; ++i)
        if (l.ops[i] != 13 && l.ops[i] != 14)
            return nullptr;
    bool g = false;
    // Covers the layers skipped below as well, since they still change the arguments and colour op
    // of stage 0.
    for (unsigned i = 0; i < n; ++i)
        g = g || (l.flags[i] & 0x22) == 0x22;
    uint32_t args[4], colour[4], alpha[4], flags[4];
    HGrTexture tex[4];
    int32_t coords[4], xf[4];
    unsigned count = 0;
    args[0] = (g ? 0x601u : 0x201u) | (o0 ? 2u : 0x20u);
    colour[0] = g ? (s_mtlBuild.mode ? 14u : 13u) : 0u;
    alpha[0] = 13;
    flags[0] = l.flags[0] & ~0x4007Bu;
    tex[0] = l.textures[0];
    coords[0] = l.coords[0];
    xf[0] = l.transforms[0];
    count = 1;
    for (unsigned i = 1; i < n; ++i) {
        // Such a layer gets no stage and acts only through g. count then falls behind i: if layer
        // 1 of three is skipped, layer 2 becomes stage 1 and two stages are passed on.
        if ((l.flags[i] & 0x200022) == 0x200022)
            continue;
        args[count] = 1;
        colour[count] = l.ops[i];
        alpha[count] = 16;
        flags[count] = l.flags[i] & ~0x4007Bu;
        tex[count] = l.textures[i];
        coords[count] = l.coords[i];
        xf[count] = l.transforms[i];
        ++count;
    }
    const uint32_t blend[1] = {7}, counts[1] = {count};
    return ModelCreatePassMaterial(1, blend, counts, count, args, tex, colour, alpha, flags, coords,
                                   xf, materialFlags, ModelTranslucentSort(sortClass, o0));
}

// One layer with another op, or with any of the low three flag bits, refuses the whole material.
HGrMaterial ModelCreateAllOp3Rewrite(const ModelLayers& l, uint32_t materialFlags,
                                     uint32_t sortClass) {
    if (!l.count)
        return nullptr;
    ModelLayers r = l;
    for (unsigned i = 0; i < l.count; ++i) {
        if (l.ops[i] != 3 || (l.flags[i] & 0x7))
            return nullptr;
        r.ops[i] = 4;
        // The added 0x12 contains 0x02, so a layer that has 0x20 now meets the mode rewrite in
        // ModelCreateLayerMaterial: 0x20 becomes 0x32 here and, with the mode on, 0x34 there.
        r.flags[i] = l.flags[i] | 0x12;
    }
    return ModelCreateLayerMaterial(r, true, materialFlags, ModelTranslucentSort(sortClass, 3));
}
