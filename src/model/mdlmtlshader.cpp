// The shader forms of layered materials: the glow program over two layers on devices with
// pixel programs, else the built-in material descriptions of two and three layers.
#include "base/rtl/log.h"
#include "gr/grdevice.h"
#include "model/mdlblob.h"
#include "model/mdlmtlbuild.h"

namespace {

// ps_1_1: colour t1 x v + t0 x g with g = saturate(2 (t1.a - 0.5)); alpha
// saturate(2 t1.a) x c0.a. The two-layer formula with the roles of its textures swapped.
constexpr uint32_t MTL_GLOW_TOKENS[26] = {
    0xFFFF0101,                                                 // ps_1_1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000042, 0xB00F0001,                                     // tex t1
    0x00000001, 0x801F0001, 0xB4FF0001,                         // mov_sat r1, t1_bx2.a
    0x00000005, 0x800F0000, 0xB0E40001, 0x90E40000,             // mul r0, t1, v0
    0x00000004, 0x80070000, 0xB0E40000, 0x80E40001, 0x80E40000, // mad r0.rgb, t0, r1, r0
    0x00000001, 0x81180001, 0xB0FF0001,                         // mov_x2_sat r1.a, t1.a
    0x00000005, 0x80080000, 0x80FF0001, 0xA0FF0000,             // mul r0.a, r1.a, c0.a
    0x00000000,                                                 // nop
    0x0000FFFF,                                                 // end
};
static_assert(sizeof MTL_GLOW_TOKENS == 104);

constexpr const char* MTL_GLOW_CONSTANTS[12] = {
    "grConstColor", "mdlGlowExtrude", "grCamera",     "mdlGlowAnim",  "mdlGlowColor", "grZhot",
    "grViewProjT0", "grViewProjT1",   "grViewProjT2", "grViewProjT3", "grOne",        "grHalf",
};

// File flags of the layers: lit colour modulated (1x or 2x) for the base, added glow, and
// the third layer modulating 2x.
constexpr uint32_t MTL_FILE_LIT = 0x10 | 0x2;
constexpr uint32_t MTL_FILE_LIT_2X = 0x10 | 0x200000;

constexpr ModelBlobLayer MTL_TWO_MODE0[2] = {{0, 0, -1, MTL_FILE_LIT, 0}, {3, 0, -1, 0, 1}};
constexpr ModelBlobLayer MTL_TWO_MODE1[2] = {{0, 0, -1, MTL_FILE_LIT_2X, 0}, {3, 0, -1, 0, 1}};
constexpr ModelBlobLayer MTL_THREE_MODE1[3] = {
    {0, 0, -1, MTL_FILE_LIT_2X, 0}, {3, 0, -1, 0, 1}, {13, 0, -1, 0x200000, 2}};

enum MtlBlob : unsigned {
    MTL_BLOB_TWO_MODE0,
    MTL_BLOB_TWO_MODE1,
    MTL_BLOB_SORT2_MODE0,
    MTL_BLOB_SORT2_MODE1,
    MTL_BLOB_THREE_MODE1,
    MTL_BLOBS
};
// The sort-2 forms are opaque; the others blend by the first texture's alpha.
constexpr ModelBlobDesc MTL_BLOB_DESCS[MTL_BLOBS] = {
    {2, 0, 0, 0x80, 2, MTL_TWO_MODE0},   {2, 0, 0, 0x80, 2, MTL_TWO_MODE1},
    {2, 0, 2, 0, 2, MTL_TWO_MODE0},      {2, 0, 2, 0, 2, MTL_TWO_MODE1},
    {3, 0, 0, 0x80, 3, MTL_THREE_MODE1},
};

struct MtlShaderState {
    CArray<uint8_t> blobs[MTL_BLOBS];
};
MtlShaderState s_mtlShader;

HGrMaterial MtlShaderFromBlob(MtlBlob which, const ModelLayers& l, uint32_t materialFlags) {
    CArray<uint8_t>& b = s_mtlShader.blobs[which];
    if (!b.Count())
        ModelBlobBuild(MTL_BLOB_DESCS[which], &b);
    for (unsigned i = 0; i < l.count; ++i)
        if (!l.textures[i])
            return nullptr;
    return GrMaterialCreateFromData(b.Count(), b.Ptr(), l.count, l.textures, 0, nullptr,
                                    materialFlags);
}

} // namespace

HGrMaterialProgram ModelGlowProgramCreate() {
    return GrMaterialProgramCreate(false, sizeof MTL_GLOW_TOKENS, MTL_GLOW_TOKENS, 12,
                                   MTL_GLOW_CONSTANTS);
}

HGrMaterial ModelCreateShaderForm(const ModelLayers& l, uint32_t materialFlags, uint32_t sortClass,
                                  bool translucent, bool* tried) {
    *tried = false;
    if (!GrDeviceIsCreated())
        return nullptr;
    const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    if (!(caps & MODEL_CAP_SHADER_MATERIALS))
        return nullptr;
    const unsigned n = l.count;
    const bool mode = ModelMtlGetModeValue() != 0;
    if ((caps & MODEL_CAP_PIXEL_PROGRAMS) && n == 2) {
        *tried = true;
        HGrMaterialProgram glow = ModelGlowProgram();
        if (!glow || !l.textures[0] || !l.textures[1] || sortClass >= GR_SORTS ||
            !ModelLayerFlagsAcceptable(2, l.flags))
            return nullptr;
        const uint32_t textureCount[1] = {2};
        const uint32_t blend[1] = {(sortClass == 2 && !translucent) ? 0u : 7u};
        return GrMaterialCreateWithProgram(1, &glow, nullptr, textureCount, l.textures, l.flags,
                                           l.coords, l.transforms, blend, materialFlags | 0x1800000,
                                           sortClass);
    }
    if (caps & MODEL_CAP_PIXEL_PROGRAMS)
        return nullptr;
    if (n == 2) {
        *tried = true;
        const bool sort2 = sortClass == 2 && !translucent;
        const MtlBlob which = sort2 ? (mode ? MTL_BLOB_SORT2_MODE1 : MTL_BLOB_SORT2_MODE0)
                                    : (mode ? MTL_BLOB_TWO_MODE1 : MTL_BLOB_TWO_MODE0);
        return MtlShaderFromBlob(which, l, materialFlags);
    }
    if (n == 3 && l.ops[2] == 14 && mode) {
        *tried = true;
        return MtlShaderFromBlob(MTL_BLOB_THREE_MODE1, l, materialFlags);
    }
    return nullptr;
}

void ModelShaderFormsRelease() {
    for (CArray<uint8_t>& b : s_mtlShader.blobs)
        b.SetCount(0);
}
