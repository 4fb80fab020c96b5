/*
 * Compiles materials into fixed-function Direct3D passes and applies them while sending the device
 * just the states that change. DxStageShader turns each pass into one run of words: a header,
 * per-stage tables, then blocks of texture-stage, sampler and render states, each a mask followed
 * by values. Applying a block goes through ApplyGroup, which compares it with the context's state
 * cache, sets what differs and returns states the block leaves out to their defaults. Shaders live
 * in a per-context table, are built on first lookup and deleted through the table. The cache is
 * right only while device and cache change together, so IDxShaderResetStates must run after a
 * reset or after the shader cache is destroyed.
 */
#include "dx9/dx9shader.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "gr/grdevice.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9binshader.h"
#include "dx9/dx9compat.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9shcache.h"
#include "gr/idmgr.h"
#include "gr/material.h"
#include "gr/texop.h"

#include <bit>
#include <cstring>

// Holds each shader twice: the array finds it by material id, with null for none, and the list
// reaches every registered shader for deletion, even one whose array slot has been cleared.
struct DxShaderTable {
    CArray<DxShader*> array{64};
    CList<DxShader> list;
    DxShaderTable();
};

DxShaderTable::DxShaderTable() {
    // The list is threaded through the shaders' own m_link, so it must know that member's offset
    // before the first shader is linked.
    list.SetLinkOffset(LINK_OFFSET(DxShader, m_link));
}

namespace {

// --- Defaults -----------------------------------------------------------------------------

struct Defaults {
    // One default per state, or NODEF where there is none. Stage 0 has its own texture-stage table
    // because its operations start out enabled, while those of later stages start out disabled.
    uint32_t rs[SHADER_RS_COUNT];
    uint32_t sampler[SHADER_SAMPLER_STATE_COUNT];
    uint32_t tss0[SHADER_TSS_COUNT];
    uint32_t tss[SHADER_TSS_COUNT];
};

constexpr Defaults MakeDefaults() {
    Defaults d = {};
    for (auto& v : d.rs)
        v = NODEF;
    for (auto& v : d.sampler)
        v = NODEF;
    for (uint32_t i = 0; i < SHADER_TSS_COUNT; ++i)
        d.tss0[i] = d.tss[i] = NODEF;
    // These are Direct3D's own numbers. Compiled blocks omit values equal to these, so changing
    // one changes what every omitted state means, both here and in the reset.
    d.rs[D9_RS_FILLMODE] = 3;
    d.rs[D9_RS_ALPHATESTENABLE] = 0;
    d.rs[D9_RS_SRCBLEND] = 2;
    d.rs[D9_RS_DESTBLEND] = 1;
    d.rs[D9_RS_CULLMODE] = 3;
    d.rs[D9_RS_ALPHAREF] = 0;
    d.rs[D9_RS_ALPHAFUNC] = 8;
    d.rs[D9_RS_ALPHABLENDENABLE] = 0;
    d.rs[D9_RS_FOGCOLOR] = 0;
    d.rs[D9_RS_STENCILPASS] = 1;
    d.rs[D9_RS_STENCILFUNC] = 8;
    d.sampler[D9_SAMP_ADDRESSU] = 1;
    d.sampler[D9_SAMP_ADDRESSV] = 1;
    d.sampler[D9_SAMP_MAGFILTER] = 1;
    d.sampler[D9_SAMP_MINFILTER] = 1;
    d.sampler[D9_SAMP_MIPFILTER] = 0;
    d.sampler[D9_SAMP_MIPMAPLODBIAS] = 0;
    d.sampler[D9_SAMP_MAXANISOTROPY] = 1;
    // Stage 0 modulates (4) and the other stages are disabled (1), so a stage that no block
    // mentions ends the texture cascade.
    d.tss0[D9_TSS_COLOROP] = 4;
    d.tss[D9_TSS_COLOROP] = 1;
    d.tss0[D9_TSS_COLORARG1] = d.tss[D9_TSS_COLORARG1] = 2;
    d.tss0[D9_TSS_COLORARG2] = d.tss[D9_TSS_COLORARG2] = 1;
    d.tss0[D9_TSS_ALPHAOP] = 2;
    d.tss[D9_TSS_ALPHAOP] = 1;
    d.tss0[D9_TSS_ALPHAARG1] = d.tss[D9_TSS_ALPHAARG1] = 2;
    d.tss0[D9_TSS_ALPHAARG2] = d.tss[D9_TSS_ALPHAARG2] = 1;
    for (uint32_t s = D9_TSS_BUMPENVMAT00; s <= D9_TSS_BUMPENVMAT11; ++s)
        d.tss0[s] = d.tss[s] = 0;
    // The 0 just marks the state as having a default; TssDefault supplies the real value.
    d.tss0[D9_TSS_TEXCOORDINDEX] = d.tss[D9_TSS_TEXCOORDINDEX] = 0; // the stage number
    d.tss0[D9_TSS_TEXTURETRANSFORMFLAGS] = d.tss[D9_TSS_TEXTURETRANSFORMFLAGS] = 0;
    return d;
}

constexpr Defaults s_defaults = MakeDefaults();

// The texture coordinate index defaults to the stage's own number, which a table shared by several
// stages cannot express, so it is answered before the lookup.
uint32_t TssDefault(uint32_t stage, uint32_t state) {
    if (state == D9_TSS_TEXCOORDINDEX)
        return stage;
    return stage ? s_defaults.tss[state] : s_defaults.tss0[state];
}

// Creates the table on first use. Functions that must not create one, such as IDxShaderDestroy and
// IDxShaderPeek, read context->shaders directly.
DxShaderTable* Table(DxDeviceContext* context) {
    if (!context->shaders)
        context->shaders = new DxShaderTable;
    return context->shaders;
}

// --- Blocks -------------------------------------------------------------------------------

// Applies one mask-and-values block on a cached group of 32 states; `def` gives defaults.
template <class Set, class Def>
const uint32_t* ApplyGroup(uint32_t* cacheMask, uint32_t* cache, uint32_t newMask,
                           const uint32_t* values, uint32_t base, Set set, Def def) {
    // A bit in the cache mask means that the last block set this state. With an old mask of 0110
    // and a new one of 0011, state 2 goes back to its default, state 0 is set, and state 1 is set
    // only if its value changed.
    uint32_t leaving = *cacheMask & ~newMask;
    while (leaving) {
        uint32_t bit = uint32_t(std::countr_zero(leaving));
        leaving &= leaving - 1;
        uint32_t value = def(base + bit);
        // A state without a default could not be put back once a block had set it, so blocks may
        // hold only states that have one.
        ASSERTMSG(value != NODEF, "result != NODEF");
        DX_CHECK(set(base + bit, value));
        cache[bit] = value;
    }
    uint32_t entering = newMask;
    while (entering) {
        uint32_t bit = uint32_t(std::countr_zero(entering));
        entering &= entering - 1;
        // Values are packed in ascending state order, one per mask bit, so one is consumed for
        // each bit even when the device already has it.
        uint32_t value = *values++;
        if (!(*cacheMask & (1u << bit)) || cache[bit] != value) {
            DX_CHECK(set(base + bit, value));
            cache[bit] = value;
        }
    }
    *cacheMask = newMask;
    // Points behind the last value used: the caller goes on from there with the next group and can
    // check the block's length.
    return values;
}

// Appends the states that differ from their defaults as one block (masks, then values).
struct BlockBuilder {
    // Room for 64 states in two mask words. Set may be called in any order, since the packing
    // happens in Append.
    uint32_t mask[2] = {0, 0};
    uint32_t value[64] = {};
    void Set(uint32_t state, uint32_t v) {
        mask[state >> 5] |= 1u << (state & 31);
        value[state] = v;
    }
    // Removes states whose value is the default. Nothing is lost by it, because applying the block
    // returns every cached state that is missing from the mask to its default.
    void DropDefaults(uint32_t (*def)(uint32_t, uint32_t), uint32_t stage, uint32_t states) {
        for (uint32_t s = 0; s < states; ++s)
            if ((mask[s >> 5] & (1u << (s & 31))) && value[s] == def(stage, s))
                mask[s >> 5] &= ~(1u << (s & 31));
    }
    // Writes the masks first and then the values in ascending state order, the order ApplyGroup
    // reads. Setting state 2 to 7 and then state 0 to 9 gives the words 5, 9, 7.
    void Append(CArray<uint32_t>& words, uint32_t masks) const {
        for (uint32_t m = 0; m < masks; ++m)
            words.Add(mask[m]);
        for (uint32_t s = 0; s < 32 * masks; ++s)
            if (mask[s >> 5] & (1u << (s & 31)))
                words.Add(value[s]);
    }
};

// The unused stage argument gives this the same signature as TssDefault, so DropDefaults can take
// either.
uint32_t RsDefaultOf(uint32_t, uint32_t state) {
    return s_defaults.rs[state];
}
uint32_t SamplerDefaultOf(uint32_t, uint32_t state) {
    return s_defaults.sampler[state];
}

// --- Stage shaders ------------------------------------------------------------------------

struct TexOpInfo {
    // How one engine operation maps to a Direct3D one: swap exchanges the two arguments, and
    // complement inverts the texture-side argument once more.
    uint32_t op;
    bool swap;
    bool complement;
};
// In the table below this number marks an engine operation with no fixed-function equivalent;
// BuildStage fails when it meets one.
constexpr uint32_t TOP_DISABLE = 1;
// Indexed by engine operation. Entries 5 and 19 use the same Direct3D operation, 18, with the
// arguments exchanged; entries 13 and 15 are both 4, the latter with the texture side
// complemented.
constexpr TexOpInfo s_texOps[GR_TEXOPS] = {
    {2, false, false}, {1, false, false},  {1, false, false},  {7, false, false},
    {1, false, false}, {18, false, false}, {11, false, false}, {13, false, false},
    {1, false, false}, {1, false, false},  {1, false, false},  {15, false, false},
    {1, false, false}, {4, false, false},  {5, false, false},  {4, false, true},
    {3, false, false}, {1, false, false},  {1, false, false},  {18, true, false},
    {1, false, false}, {16, false, false}, {16, true, false},  {22, false, false},
};

enum : uint32_t {
    BL_ZERO = 1,
    BL_ONE = 2,
    BL_SRCCOLOR = 3,
    BL_INVSRCCOLOR = 4,
    BL_SRCALPHA = 5,
    BL_INVSRCALPHA = 6,
    BL_DESTCOLOR = 9,
};
constexpr uint32_t FOG_CONTEXT = 0x12345678; // marks "the context's fog colour"
// What an output operation needs from the device: blend factors, whether to alpha test, and the
// fog colour to use in its passes.
struct BufferOpInfo {
    uint32_t src, dest;
    bool alphaTest;
    uint32_t fog;
};
// Indexed by the output stage's operation. The fog colour is chosen so that full fog leaves the
// frame as it is where a pass combines with it: black for adding, white for multiplying by the
// destination, and mid grey for the doubled multiply, since 2 * 0.5 = 1. Row 0 is not used for
// blending, as BuildRenderStates skips operation 0.
constexpr BufferOpInfo s_bufferOps[GR_TEXOPS] = {
    {0, 0, false, FOG_CONTEXT},
    {BL_ONE, BL_ZERO, true, FOG_CONTEXT},
    {BL_ONE, BL_ZERO, true, FOG_CONTEXT},
    {BL_ONE, BL_ONE, false, 0},
    {BL_SRCALPHA, BL_ONE, true, 0},
    {BL_ONE, BL_SRCALPHA, true, 0},
    {BL_ONE, BL_INVSRCCOLOR, false, 0},
    {BL_SRCALPHA, BL_INVSRCALPHA, true, FOG_CONTEXT},
    {BL_INVSRCALPHA, BL_SRCALPHA, true, FOG_CONTEXT},
    {BL_SRCCOLOR, BL_INVSRCCOLOR, false, 0},
    {BL_INVSRCCOLOR, BL_SRCCOLOR, false, 0xFFFFFFFF},
    {BL_ONE, BL_INVSRCALPHA, false, 0},
    {BL_INVSRCALPHA, BL_ONE, true, 0},
    {BL_DESTCOLOR, BL_ZERO, false, 0xFFFFFFFF},
    {BL_DESTCOLOR, BL_SRCCOLOR, false, 0xFF7F7F7F},
    {BL_ZERO, BL_INVSRCCOLOR, false, 0},
    {BL_ZERO, BL_ONE, false, FOG_CONTEXT},
    {BL_ONE, BL_ZERO, true, FOG_CONTEXT},
    {BL_ONE, BL_ZERO, true, FOG_CONTEXT},
    {BL_SRCALPHA, BL_ONE, true, 0},
    {BL_ONE, BL_SRCALPHA, true, 0},
    {BL_SRCALPHA, BL_INVSRCALPHA, true, FOG_CONTEXT},
    {BL_INVSRCALPHA, BL_SRCALPHA, true, FOG_CONTEXT},
    {BL_ZERO, BL_ZERO, false, FOG_CONTEXT},
};

// Header words of a compiled pass, before the per-stage tables.
enum : uint32_t { PASS_BUFFER_OP, PASS_FLAGS, PASS_LIGHT_FLAGS, PASS_HEADER };

// A material compiled to fixed-function passes. With n stages, the last being the output stage, a
// pass holds 3 header words, n texture-generation words, n layers, n transforms, a texture-stage
// block and a sampler block for each of the n stages, and one render-state block.
class DxStageShader final : public DxShader {
  public:
    DxStageShader(DxDeviceContext* context, uint32_t shaderId);
    ~DxStageShader() override;
    bool ApplyPass(uint32_t pass, DxPassOutputs* out) override;
    uint32_t GetPassCount() override { return m_passCount; }
    void GetPassInfo(uint32_t pass, uint32_t* vertexProgramId, uint32_t* lightFlags,
                     uint32_t* texGenCount, const uint32_t** texGen) override;
    bool IsValid() override { return m_passCount != 0; }

    const uint32_t* Words(uint32_t pass, uint32_t* count, uint32_t* stageCount) const {
        // Passes lie back to back, so a pass ends where the next one starts, and the last ends
        // with the array.
        uint32_t end = pass + 1 < m_passCount ? m_stateOffset[pass + 1] : m_words.Count();
        *count = end - m_stateOffset[pass];
        *stageCount = m_stageCount[pass];
        return m_words.Ptr() + m_stateOffset[pass];
    }

  private:
    bool BuildPass(uint32_t pass, uint32_t n, const GrTexStage* stages, uint32_t materialFlags);
    bool BuildStage(uint32_t stage, const GrTexStage& def, bool* alphaTestHigh);
    void BuildRenderStates(const GrTexStage& output, uint32_t materialFlags, bool alphaTestHigh);

    // Not owned. The destructor still reaches the shader table through it, so the context has to
    // outlive the shader.
    DxDeviceContext* m_context;
    // Stays 0 until the last pass has been compiled, so a material that fails part way counts as
    // having no passes and is invalid.
    uint32_t m_passCount = 0;
    uint32_t m_shaderId;
    uint32_t m_stageCount[SHADER_MAX_PASSES] = {};
    uint32_t m_stateOffset[SHADER_MAX_PASSES] = {};
    CArray<uint32_t> m_words{64};
};

// Compiles pass after pass, each first with as many stages as the device allows and then with
// fewer until it builds. If a pass cannot be built even so, the object stays registered with no
// passes, which spares later lookups another attempt.
DxStageShader::DxStageShader(DxDeviceContext* context, uint32_t shaderId)
    : m_context(context), m_shaderId(shaderId) {
    IDxShaderRegister(context, shaderId, this);
    uint32_t limit = context->desc.textureStages;
    for (uint32_t pass = 0; !m_passCount && pass < SHADER_MAX_PASSES; ++pass) {
        // One more than the device's texture stages, to make room for the output stage: a device
        // with 2 stages starts at 3, unless SHADER_MAX_STAGES is lower.
        uint32_t first = limit + 1 < SHADER_MAX_STAGES ? limit + 1 : SHADER_MAX_STAGES;
        m_stageCount[pass] = first;
        m_stateOffset[pass] = m_words.Count();
        bool isLast = false;
        bool built = false;
        while (!built) {
            GrTexStage stages[SHADER_MAX_STAGES + 1];
            uint32_t materialFlags = 0;
            if (!IGrShaderGetPass(shaderId, pass, m_stageCount, stages, &materialFlags, &isLast))
                break;
            // Read after the call, since IGrShaderGetPass receives the count array and may have
            // changed the entry.
            uint32_t n = m_stageCount[pass];
            ASSERTMSG(n >= 1 && n <= SHADER_MAX_STAGES, "stageCount <= SHADER_MAX_STAGES");
            if (n - 1 <= limit && BuildPass(pass, n, stages, materialFlags)) {
                built = true;
                break;
            }
            // A failed build may have left words behind; they are cut off so that the next attempt
            // starts at the pass's recorded offset.
            m_words.Truncate(m_stateOffset[pass]);
            if (n <= 1)
                break;
            // One stage fewer on the next attempt, so 3 is followed by 2 and then 1. A lone output
            // stage is refused by BuildPass, which ends the loop.
            m_stageCount[pass] = n - 1;
        }
        if (!built)
            break;
        // The pass count is set here and nowhere else, which also ends the outer loop. Running out
        // of passes before the last one is seen leaves the shader invalid.
        if (isLast) {
            m_passCount = pass + 1;
            m_words.Truncate(m_words.Count());
        }
    }
    GrIdMarkCreated(context->ddiId, DDI_ID_SHADER, shaderId);
}

// Clears its own slot and insists that the slot still points here, so callers must delete the
// shader before they null the slot.
DxStageShader::~DxStageShader() {
    DxShaderTable* table = m_context->shaders;
    ASSERTMSG(table->array[m_shaderId] == this, "shaderArray[m_shaderId] == this");
    table->array[m_shaderId] = nullptr;
}

// Appends one pass to m_words in the layout ApplyPass walks. On false it may leave a partial pass
// behind, which the constructor removes.
bool DxStageShader::BuildPass(uint32_t pass, uint32_t n, const GrTexStage* stages,
                              uint32_t materialFlags) {
    const GrTexStage& output = stages[n - 1];
    ASSERTMSG(output.colorOp < GR_TEXOPS, "bufferOp < GR_TEXOPS");
    uint32_t passFlags = 0;
    if (pass && (materialFlags & 0x44000000))
        passFlags |= 0x10;
    if (materialFlags & 0x1800020)
        passFlags |= 0x4;
    else if (materialFlags & 0x40)
        passFlags |= 0x8;
    uint32_t lightFlags = 0;
    for (uint32_t s = 0; s < n; ++s) {
        const GrTexStage& d = stages[s];
        // One textured stage with this mark is enough to cancel the 0x10 flag given above.
        if (d.texLayer != -1 && (d.texFlags & GR_TEXFLAG_PASS_MARK))
            passFlags &= ~0x10u;
        // The output stage carries no texture, so its transform field means nothing.
        if (d.texLayer != -1 && d.texTransform != -1) {
            passFlags |= 0x800;
            if (d.texFlags & GR_TEXFLAG_BUMP)
                passFlags |= 0x400;
        }
        // The 0x30 in args covers the diffuse bits of both s_colorArgs and s_alphaArgs: a stage
        // that reads the diffuse colour makes the pass ask for lighting.
        if ((d.texFlags & 0x60) || (d.args & 0x30))
            lightFlags = 1;
    }
    // These three words must stay in the order of PASS_BUFFER_OP, PASS_FLAGS and PASS_LIGHT_FLAGS.
    m_words.Add(output.colorOp);
    m_words.Add(passFlags);
    m_words.Add(lightFlags);
    // One word per stage says where its coordinates come from, with bits added for projection and
    // transform. A texArray of -1 without a transform gives 0x2C + 0x200 = 0x22C; a texArray of 2
    // with an ordinary transform gives 0x8002. A stage without a texture gets all ones.
    for (uint32_t s = 0; s < n; ++s) {
        const GrTexStage& d = stages[s];
        if (d.texLayer == -1) {
            m_words.Add(0xFFFFFFFF);
            continue;
        }
        uint32_t word;
        switch (d.texArray) {
        case -1:
            word = 0x2C;
            break;
        case -2:
            word = 0x2B;
            break;
        case -3:
            word = 0x2028;
            break;
        default:
            if (d.texArray < 0)
                ErrAssertFail("No valid case for switch variable 'texArray'", __FILE__, __LINE__);
            word = uint32_t(d.texArray);
        }
        if (d.texFlags & GR_TEXFLAG_PROJECTED) {
            ASSERTMSG((d.texFlags & DDI_TEXFLAG_PROCEDURAL_3D) && d.texArray < 0,
                      "(texFlags & DDI_TEXFLAG_PROCEDURAL_3D) && texArray < 0");
            word += 0x100;
        }
        if (d.texTransform != -1)
            word += (d.texFlags & DDI_TEXFLAG_PROCEDURAL_3D) ? 0x10000 : 0x8000;
        else if (d.texArray < 0)
            word += 0x200;
        m_words.Add(word);
    }
    // Layers are signed numbers stored in unsigned words. ApplyPass hands them out as int32_t
    // again, so a missing layer reads as -1.
    for (uint32_t s = 0; s < n; ++s)
        m_words.Add(uint32_t(stages[s].texLayer));
    for (uint32_t s = 0; s < n; ++s)
        m_words.Add(uint32_t(stages[s].texTransform) +
                    ((stages[s].texFlags & GR_TEXFLAG_BUMP) ? 0x100 : 0));
    // The fixed-function path cannot run programs, so an output stage that names one makes the
    // pass fail.
    if (output.pixelProgram != 0xFFFFFFFF || output.vertexProgram != 0xFFFFFFFF)
        return false;
    // At least one texture stage is needed besides the output stage.
    if (n < 2)
        return false;
    bool alphaTestHigh = false;
    for (uint32_t s = 0; s + 1 < n; ++s)
        if (!BuildStage(s, stages[s], &alphaTestHigh))
            return false;
    // Empty texture-stage and sampler blocks for stage n - 1, just past the last textured one.
    // Applying them returns that stage to its defaults, which disables it and ends the cascade
    // there.
    m_words.Add(0);
    m_words.Add(0);
    BuildRenderStates(output, materialFlags, alphaTestHigh);
    return true;
}

// The texture-side and other arguments of a colour or alpha operation.
struct ArgBits {
    // The bits of a stage's argument word that belong to one channel. The fields starting with
    // "other" describe the second argument, the rest the first.
    uint32_t texture, diffuse, factor, complement;
    uint32_t otherDiffuse, otherFactor, otherComplement;
};
// Each alpha bit is the matching colour bit shifted left by one, so both channels share one word.
constexpr ArgBits s_colorArgs = {0x1, 0x10, 0x4, 0x40, 0x400, 0x100, 0x1000};
constexpr ArgBits s_alphaArgs = {0x2, 0x20, 0x8, 0x80, 0x800, 0x200, 0x2000};

// Translates argument bits to Direct3D's argument numbers: 0 diffuse, 1 current, 2 texture, 3
// factor, plus 0x10 for complement. If several bits are set, texture wins over diffuse and diffuse
// over factor; with none the argument is the current colour.
void StageArgs(const ArgBits& bits, uint32_t args, uint32_t stage, const TexOpInfo& op,
               uint32_t* arg1, uint32_t* arg2) {
    uint32_t tex = (args & bits.texture)   ? 2u
                   : (args & bits.diffuse) ? 0u
                   : (args & bits.factor)  ? 3u
                                           : 1u;
    // Stage 0 has no earlier stage whose result its first argument could take.
    ASSERTMSG(stage || tex != 1, "stage");
    // Two complements cancel out. Colour arguments of 0x41 give 0x12 with a plain operation, but 2
    // with one that already complements.
    if (((args & bits.complement) != 0) != op.complement)
        tex |= 0x10;
    uint32_t other = (args & bits.otherDiffuse) ? 0u : (args & bits.otherFactor) ? 3u : 1u;
    if (args & bits.otherComplement)
        other |= 0x10;
    *arg1 = op.swap ? other : tex;
    *arg2 = op.swap ? tex : other;
}

// Sampler states are passed as 32-bit words, so a float travels as its bit pattern: -0.5f becomes
// 0xBF000000. Copying the bytes avoids reading the float through a pointer of another type.
uint32_t FloatBits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Compiles one texture stage into a texture-stage block and a sampler block. Words are appended at
// the very end, so a refused stage adds none of its own.
bool DxStageShader::BuildStage(uint32_t stage, const GrTexStage& d, bool* alphaTestHigh) {
    ASSERTMSG(d.colorOp < GR_TEXOPS && d.alphaOp < GR_TEXOPS, "op < GR_TEXOPS");
    const DxDeviceContext* context = m_context;
    if ((d.colorOp == GR_TEXOP_BUMP || d.alphaOp == GR_TEXOP_BUMP) &&
        (context->desc.compatFlags & COMPAT_MATERIAL_VALIDATION))
        return false;
    const TexOpInfo& color = s_texOps[d.colorOp];
    if (color.op == TOP_DISABLE)
        return false;
    BlockBuilder tss;
    uint32_t a1, a2;
    tss.Set(D9_TSS_COLOROP, color.op);
    StageArgs(s_colorArgs, d.args, stage, color, &a1, &a2);
    tss.Set(D9_TSS_COLORARG1, a1);
    tss.Set(D9_TSS_COLORARG2, a2);
    // Operation 3 selects the second argument, which is left at its default, the current colour:
    // alpha from the stage before passes through unchanged.
    if (d.alphaOp == GR_TEXOP_KEEP) {
        tss.Set(D9_TSS_ALPHAOP, 3);
    } else {
        const TexOpInfo& alpha = s_texOps[d.alphaOp];
        if (alpha.op == TOP_DISABLE)
            return false;
        tss.Set(D9_TSS_ALPHAOP, alpha.op);
        StageArgs(s_alphaArgs, d.args, stage, alpha, &a1, &a2);
        tss.Set(D9_TSS_ALPHAARG1, a1);
        tss.Set(D9_TSS_ALPHAARG2, a2);
    }
    // Only ever set, never cleared, so one such stage raises the alpha threshold of the whole
    // pass.
    if (d.texFlags & GR_TEXFLAG_ALPHA_TEST)
        *alphaTestHigh = true;

    // The metric is read at compile time and ends up in the words, so existing shaders do not
    // follow a later change until they are destroyed and built again.
    uint32_t filtering = 0;
    IGrDeviceGetMetric(context->ddiId, GR_METRIC_TEXTURE_FILTER, &filtering);
    BlockBuilder samp;
    samp.Set(D9_SAMP_MAGFILTER, D9_TEXF_LINEAR);
    uint32_t caps = context->desc.caps;
    bool bump = d.colorOp == GR_TEXOP_BUMP || d.alphaOp == GR_TEXOP_BUMP;
    // Anisotropic filtering needs the material's flag or the metric, a device offering at least 4
    // samples, and a stage that does no bump mapping. The highest level among 16, 8 and 4 that the
    // device has is then used.
    if (((d.texFlags & GR_TEXFLAG_ANISOTROPIC) || filtering == 1) && (caps & DX_CAP_ANISOTROPY_4) &&
        !bump) {
        samp.Set(D9_SAMP_MINFILTER, D9_TEXF_ANISOTROPIC);
        samp.Set(D9_SAMP_MAXANISOTROPY, (caps & DX_CAP_ANISOTROPY_16)  ? 16u
                                        : (caps & DX_CAP_ANISOTROPY_8) ? 8u
                                                                       : 4u);
    } else {
        samp.Set(D9_SAMP_MINFILTER, D9_TEXF_LINEAR);
    }
    // Linear mip filtering may come from the context, the stage or the metric, but the stage's
    // GR_TEXFLAG_MIP_POINT overrules all three.
    bool linearMip = context->trilinear || (d.texFlags & GR_TEXFLAG_MIP_LINEAR) || filtering == 1;
    samp.Set(D9_SAMP_MIPFILTER,
             linearMip && !(d.texFlags & GR_TEXFLAG_MIP_POINT) ? D9_TEXF_LINEAR : D9_TEXF_POINT);
    if (d.texFlags & GR_TEXFLAG_LOD_BIAS_DOWN)
        samp.Set(D9_SAMP_MIPMAPLODBIAS, FloatBits(-0.5f));
    else if (d.texFlags & GR_TEXFLAG_LOD_BIAS_UP)
        samp.Set(D9_SAMP_MIPMAPLODBIAS, FloatBits(0.5f));
    if (d.texLayer != -1) {
        if (d.texFlags & GR_TEXFLAG_PROJECTED)
            tss.Set(D9_TSS_TEXTURETRANSFORMFLAGS, 0x100);
        if (d.texFlags & GR_TEXFLAG_CLAMP_U)
            samp.Set(D9_SAMP_ADDRESSU, 3);
        if (d.texFlags & GR_TEXFLAG_CLAMP_V)
            samp.Set(D9_SAMP_ADDRESSV, 3);
    }
    // Defaults are removed last, after every Set, so that the blocks hold just the differences and
    // stay short.
    tss.DropDefaults(TssDefault, stage, SHADER_TSS_COUNT);
    samp.DropDefaults(SamplerDefaultOf, stage, SHADER_SAMPLER_STATE_COUNT);
    tss.Append(m_words, 1);
    samp.Append(m_words, 1);
    return true;
}

// Turns the output operation and the material flags into the block that ends a pass. With
// operation 0 blending and alpha testing keep their defaults, which are off.
void DxStageShader::BuildRenderStates(const GrTexStage& output, uint32_t materialFlags,
                                      bool alphaTestHigh) {
    BlockBuilder rs;
    uint32_t b = output.colorOp;
    if (b) {
        const BufferOpInfo& op = s_bufferOps[b];
        rs.Set(D9_RS_SRCBLEND, op.src);
        rs.Set(D9_RS_DESTBLEND, op.dest);
        rs.Set(D9_RS_ALPHABLENDENABLE, 1);
        if (op.alphaTest) {
            rs.Set(D9_RS_ALPHATESTENABLE, 1);
            // Comparison 7 passes alpha greater than or equal to the reference, so with reference
            // 0 every pixel passes. Operation 5 scales the destination by alpha, and pixels with
            // alpha 0 must still darken it.
            if (b == 5) {
                rs.Set(D9_RS_ALPHAFUNC, 7);
                rs.Set(D9_RS_ALPHAREF, 0);
            } else {
                // The threshold is 192 if a stage asked for the high test, 128 for operations 1
                // and 2, and otherwise 1, which rejects just alpha 0.
                uint32_t r = alphaTestHigh ? 192 : (b == 1 || b == 2) ? 128 : 1;
                // These two operations use alpha the other way round, so the test is mirrored to
                // "at most 255 - r": operation 2 with r = 128 keeps alpha up to 127, operation 8
                // with r = 1 keeps it up to 254.
                if (b == 2 || b == 8) {
                    rs.Set(D9_RS_ALPHAFUNC, 4);
                    rs.Set(D9_RS_ALPHAREF, 255 - r);
                } else {
                    rs.Set(D9_RS_ALPHAFUNC, 7);
                    rs.Set(D9_RS_ALPHAREF, r);
                }
            }
        }
    }
    // With neither flag the value is 1, which is no culling.
    rs.Set(D9_RS_CULLMODE, (materialFlags & 0x4) ? 3u : (materialFlags & 0x8) ? 2u : 1u);
    // The first matching flag decides and a single stencil state is set. A material with none of
    // the three replaces the stencil value; the third flag changes the comparison and leaves the
    // pass operation at its default.
    if (materialFlags & 0x800000)
        rs.Set(D9_RS_STENCILPASS, 4);
    else if (materialFlags & 0x1000000)
        rs.Set(D9_RS_STENCILPASS, 5);
    else if (materialFlags & 0x2000000)
        rs.Set(D9_RS_STENCILFUNC, 2);
    else
        rs.Set(D9_RS_STENCILPASS, 3);
    if (output.texFlags & GR_TEXFLAG_WIREFRAME)
        rs.Set(D9_RS_FILLMODE, 2);
    rs.DropDefaults(RsDefaultOf, 0, SHADER_RS_COUNT);
    rs.Append(m_words, 2);
}

// Sends a compiled pass to the device. The pointers put in out lead into m_words, so they hold
// only as long as this shader exists.
bool DxStageShader::ApplyPass(uint32_t pass, DxPassOutputs* out) {
    ASSERTMSG(pass < m_passCount, "pass < m_passCount");
    const uint32_t* w = m_words.Ptr() + m_stateOffset[pass];
    uint32_t n = m_stageCount[pass];
    // The offsets mirror BuildPass: with n = 3 the texture-generation words start at 3, the layers
    // at 6, the transforms at 9 and the state blocks at 12.
    const uint32_t* texGen = w + PASS_HEADER;
    out->psBindings = nullptr;
    out->stageCount = n - 1;
    out->texGenCount = n - 1;
    out->texGen = texGen;
    out->layers = reinterpret_cast<const int32_t*>(texGen + n);
    out->transforms = reinterpret_cast<const int32_t*>(texGen + 2 * n);
    out->passFlags = w[PASS_FLAGS];
    DxDeviceContext* context = m_context;
    // The fog colour depends on how the pass blends, so it is chosen anew for each pass; without
    // fog the device's colour is left alone.
    if (context->fogEnabled) {
        uint32_t fog = s_bufferOps[w[PASS_BUFFER_OP]].fog;
        if (fog == FOG_CONTEXT)
            fog = context->fogColorWord;
        IDxShaderSetFogColor(context, fog);
    }
    const uint32_t* block = texGen + 3 * n;
    // Blocks store no length: each takes one mask word plus one word per set bit, which gives the
    // start of the next. The loop runs over n stages, not n - 1, to reach the empty blocks that
    // end the cascade.
    for (uint32_t s = 0; s < n; ++s) {
        uint32_t count = 1 + uint32_t(std::popcount(block[0]));
        IDxShaderApplyTextureStageStates(context, s, count, block);
        block += count;
        count = 1 + uint32_t(std::popcount(block[0]));
        IDxShaderApplySamplerStates(context, s, count, block);
        block += count;
    }
    uint32_t count = 2 + uint32_t(std::popcount(block[0]) + std::popcount(block[1]));
    IDxShaderApplyRenderStates(context, count, block);
    IDxShaderSetPixelShader(context, nullptr);
    return true;
}

// There is no vertex program to report, as BuildPass refuses passes that name one. The returned
// table belongs to the shader.
void DxStageShader::GetPassInfo(uint32_t pass, uint32_t* vertexProgramId, uint32_t* lightFlags,
                                uint32_t* texGenCount, const uint32_t** texGen) {
    ASSERTMSG(pass < m_passCount, "pass < m_passCount");
    const uint32_t* w = m_words.Ptr() + m_stateOffset[pass];
    *vertexProgramId = DDI_INVALID_ID;
    *lightFlags = w[PASS_LIGHT_FLAGS];
    *texGenCount = m_stageCount[pass] - 1;
    *texGen = w + PASS_HEADER;
}

} // namespace

uint32_t IDxShaderGetRsDefault(uint32_t state) {
    ASSERTMSG(state < SHADER_RS_COUNT, "state < SHADER_RS_COUNT");
    uint32_t result = s_defaults.rs[state];
    // Logged before the assertion, whose text does not say which state was asked for.
    if (result == NODEF)
        LogMsg(LOG_ERROR, "index %u", state);
    ASSERTMSG(result != NODEF, "result != NODEF");
    return result;
}

// Bit s stands for state 32 * word + s. The second condition stops at the table's end, since the
// number of states need not fill the last word.
uint32_t IDxShaderRsDefaultMask(uint32_t word) {
    uint32_t mask = 0;
    for (uint32_t s = 0; s < 32 && 32 * word + s < SHADER_RS_COUNT; ++s)
        if (s_defaults.rs[32 * word + s] != NODEF)
            mask |= 1u << s;
    return mask;
}

uint32_t IDxShaderSamplerDefaultMask() {
    uint32_t mask = 0;
    for (uint32_t s = 0; s < SHADER_SAMPLER_STATE_COUNT; ++s)
        if (s_defaults.sampler[s] != NODEF)
            mask |= 1u << s;
    return mask;
}

uint32_t IDxShaderGetSamplerDefault(uint32_t, uint32_t state) {
    ASSERTMSG(state < SHADER_SAMPLER_STATE_COUNT, "state < SHADER_SAMPLER_STATE_COUNT");
    uint32_t result = s_defaults.sampler[state];
    ASSERTMSG(result != NODEF, "result != NODEF");
    return result;
}

uint32_t IDxShaderGetTssDefault(uint32_t stage, uint32_t state) {
    ASSERTMSG(state < SHADER_TSS_COUNT, "state < SHADER_TSS_COUNT");
    uint32_t result = TssDefault(stage, state);
    ASSERTMSG(result != NODEF, "result != NODEF");
    return result;
}

// Takes two masks and their values, covering render states 0 to 63. The count must match the mask
// bits exactly, or the values would be assigned to the wrong states.
void IDxShaderApplyRenderStates(DxDeviceContext* context, uint32_t count, const uint32_t* block) {
    ASSERTMSG(count >= 2, "count >= 2");
    ASSERTMSG(count == 2 + uint32_t(std::popcount(block[0]) + std::popcount(block[1])),
              "count == 2 + bits");
    DxStateCache& c = context->states;
    ID9Device* device = context->device;
    auto set = [device](uint32_t state, uint32_t value) {
        return device->SetRenderState(state, value);
    };
    auto def = [](uint32_t state) { return IDxShaderGetRsDefault(state); };
    const uint32_t* values = block + 2;
    values = ApplyGroup(&c.rsMask[0], c.rs, block[0], values, 0, set, def);
    // Continues where the first group stopped reading, as the values of both groups lie in one
    // run.
    values = ApplyGroup(&c.rsMask[1], c.rs + 32, block[1], values, 32, set, def);
    ASSERTMSG(values == block + count, "state == term");
}

namespace {

// One stage's block (a mask and its values) on the stage's cache.
template <class Set, class Def>
void ApplyStageBlock(uint32_t stage, uint32_t count, const uint32_t* block, uint32_t* mask,
                     uint32_t* cache, Set set, Def def) {
    ASSERTMSG(stage < SHADER_MAX_STAGES, "stage < SHADER_MAX_STAGES");
    ASSERTMSG(count >= 1 && count == 1 + uint32_t(std::popcount(block[0])), "count == 1 + bits");
    // A stage has fewer than 33 states of each kind, so one mask word and base 0 are enough.
    const uint32_t* values = ApplyGroup(mask, cache, block[0], block + 1, 0, set, def);
    ASSERTMSG(values == block + count, "state == term");
}

} // namespace

void IDxShaderApplySamplerStates(DxDeviceContext* context, uint32_t stage, uint32_t count,
                                 const uint32_t* block) {
    ID9Device* device = context->device;
    ApplyStageBlock(
        stage, count, block, &context->states.samplerMask[stage], context->states.sampler[stage],
        [device, stage](uint32_t state, uint32_t value) {
            return device->SetSamplerState(stage, state, value);
        },
        [stage](uint32_t state) { return IDxShaderGetSamplerDefault(stage, state); });
}

void IDxShaderApplyTextureStageStates(DxDeviceContext* context, uint32_t stage, uint32_t count,
                                      const uint32_t* block) {
    ID9Device* device = context->device;
    ApplyStageBlock(
        stage, count, block, &context->states.tssMask[stage], context->states.tss[stage],
        [device, stage](uint32_t state, uint32_t value) {
            return device->SetTextureStageState(stage, state, value);
        },
        [stage](uint32_t state) { return IDxShaderGetTssDefault(stage, state); });
}

// Sets a single state outside any block. The mask bit is kept in step, set for a changed value and
// clear for a default, so that the next block applied knows whether it has to restore this state.
void IDxShaderSetRenderState(DxDeviceContext* context, uint32_t state, uint32_t value) {
    ASSERTMSG(state < SHADER_RS_COUNT, "state < SHADER_RS_COUNT");
    DxStateCache& c = context->states;
    uint32_t bit = 1u << (state & 31);
    uint32_t& mask = c.rsMask[state >> 5];
    uint32_t def = s_defaults.rs[state];
    uint32_t current = (mask & bit) ? c.rs[state] : def;
    if (current == value)
        return;
    DX_CHECK(context->device->SetRenderState(state, value));
    c.rs[state] = value;
    if (value == def)
        mask &= ~bit;
    else
        mask |= bit;
}

// The comparison trusts curPixelShader, so code that sets a pixel shader on the device directly
// must update that field too.
void IDxShaderSetPixelShader(DxDeviceContext* context, ID9PixelShader* shader) {
    if (context->curPixelShader == shader)
        return;
    DX_CHECK(context->device->SetPixelShader(shader));
    context->curPixelShader = shader;
}

// The mask bit is deliberately not touched: ApplyGroup restores states whose bit is set, so the
// colour survives the next block. The comparison therefore reads the cached value directly, which
// works because IDxShaderResetStates fills it with the default.
void IDxShaderSetFogColor(DxDeviceContext* context, uint32_t colour) {
    if (context->states.rs[D9_RS_FOGCOLOR] == colour)
        return;
    DX_CHECK(context->device->SetRenderState(D9_RS_FOGCOLOR, colour));
    context->states.rs[D9_RS_FOGCOLOR] = colour;
}

// IDxShaderResetStates uploads the constant caches with these counts, so they must equal the sizes
// the constant code keeps.
static_assert(SHADER_VS_CONSTANTS == DX_VS_CONST_CACHED &&
              SHADER_PS_CONSTANTS == DX_PS_CONST_CACHED);

// Brings device and cache to the same known state. Everything is sent without comparing, because
// after a reset the cache says nothing about what the device holds.
void IDxShaderResetStates(DxDeviceContext* context) {
    DxStateCache& c = context->states;
    memset(c.rsMask, 0, sizeof c.rsMask);
    memset(c.samplerMask, 0, sizeof c.samplerMask);
    memset(c.tssMask, 0, sizeof c.tssMask);
    for (uint32_t s = 0; s < SHADER_RS_COUNT; ++s)
        c.rs[s] = s_defaults.rs[s] == NODEF ? 0 : s_defaults.rs[s];
    // IDxShaderDestroyAll leaves this pointer null, so the cache is made again here.
    if (!context->shaderCache)
        context->shaderCache = IDxShaderCacheCreate(context->device);
    ID9Device* device = context->device;
    for (uint32_t s = 0; s < SHADER_RS_COUNT; ++s)
        if (s_defaults.rs[s] != NODEF)
            DX_CHECK(device->SetRenderState(s, s_defaults.rs[s]));
    // The device gets defaults for eight stages, but the cache has room for SHADER_MAX_STAGES,
    // hence the check before each cache write.
    for (uint32_t stage = 0; stage < 8; ++stage) {
        for (uint32_t s = 0; s < SHADER_SAMPLER_STATE_COUNT; ++s) {
            uint32_t value = s_defaults.sampler[s];
            if (value == NODEF)
                continue;
            DX_CHECK(device->SetSamplerState(stage, s, value));
            if (stage < SHADER_MAX_STAGES)
                c.sampler[stage][s] = value;
        }
        for (uint32_t s = 0; s < SHADER_TSS_COUNT; ++s) {
            uint32_t value = TssDefault(stage, s);
            if (value == NODEF)
                continue;
            DX_CHECK(device->SetTextureStageState(stage, s, value));
            if (stage < SHADER_MAX_STAGES)
                c.tss[stage][s] = value;
        }
    }
    context->curPixelShader = nullptr;
    // Called directly, since IDxShaderSetPixelShader would see null as already current and skip
    // the device.
    device->SetPixelShader(nullptr);
    // A reset device holds no vertex shader or format, and the shader last set may have gone
    // with the cache: the next item must set both again.
    context->curVertexShader = nullptr;
    context->curFvf = 0;
    device->SetVertexShader(nullptr);
    // Shader constants are restored from the context's copies and not cleared, so later
    // comparisons against those copies stay right.
    device->SetPixelShaderConstantF(0, &context->psConstCache[0][0], SHADER_PS_CONSTANTS);
    device->SetVertexShaderConstantF(0, &context->vsConstCache[0][0], SHADER_VS_CONSTANTS);
}

// Goes through the same blocks as a material pass, so render states left by the last item and not
// listed here return to their defaults, and the next item's cache comparisons still hold.
void IDxShaderSetOverlayStates(DxDeviceContext* context) {
    IDxShaderSetPixelShader(context, nullptr);
    // Two masks, the second empty, then three values in ascending state order: source blend,
    // destination blend, blending on.
    static const uint32_t rs[] = {(1u << D9_RS_SRCBLEND) | (1u << D9_RS_DESTBLEND) |
                                      (1u << D9_RS_ALPHABLENDENABLE),
                                  0, BL_SRCALPHA, BL_INVSRCALPHA, 1};
    IDxShaderApplyRenderStates(context, 5, rs);
    static const uint32_t samp[] = {(1u << D9_SAMP_MAGFILTER) | (1u << D9_SAMP_MINFILTER), 1, 1};
    IDxShaderApplySamplerStates(context, 0, 3, samp);
    // Multiplies texture by diffuse for colour and alpha. The second alpha argument is left at its
    // default, the current colour, which in stage 0 is the diffuse one.
    static const uint32_t tss[] = {(1u << D9_TSS_COLOROP) | (1u << D9_TSS_COLORARG1) |
                                       (1u << D9_TSS_COLORARG2) | (1u << D9_TSS_ALPHAOP) |
                                       (1u << D9_TSS_ALPHAARG1),
                                   4,
                                   2,
                                   0,
                                   4,
                                   2};
    IDxShaderApplyTextureStageStates(context, 0, 6, tss);
    // Stage 1 back to its defaults ends the cascade after stage 0, whatever a pass left there.
    static const uint32_t empty[] = {0};
    IDxShaderApplyTextureStageStates(context, 1, 1, empty);
}

// Enters a shader under its id, which must be free. From here on the table is responsible for it:
// IDxShaderDestroy and IDxShaderDestroyAll delete it.
void IDxShaderRegister(DxDeviceContext* context, uint32_t materialId, DxShader* shader) {
    DxShaderTable* table = Table(context);
    unsigned old = table->array.Count();
    if (materialId >= old) {
        table->array.SetCount(materialId + 1);
        // Slots between the old end and the new id must read as empty, because lookups take any
        // non-null slot for a shader.
        for (unsigned i = old; i <= materialId; ++i)
            table->array[i] = nullptr;
    }
    ASSERTMSG(!table->array[materialId], "!shaderArray[materialId]");
    table->array[materialId] = shader;
    table->list.LinkTail(shader);
}

// Clears the slot and does not delete. The shader stays on the list, where IDxShaderDestroyAll
// still finds it.
void IDxShaderUnregister(DxDeviceContext* context, uint32_t materialId) {
    DxShaderTable* table = context->shaders;
    if (table && materialId < table->array.Count())
        table->array[materialId] = nullptr;
}

// Returns the material's shader, building it on first use. The result is never null, but it may
// have no passes, so callers check GetPassCount or IsValid.
DxShader* IDxShaderGet(DxDeviceContext* context, uint32_t materialId) {
    DxShaderTable* table = Table(context);
    if (materialId < table->array.Count() && table->array[materialId])
        return table->array[materialId];
    if (IGrShaderIsBinary(materialId)) {
        DxShader* binary = IDxBinaryShaderCreate(context, materialId);
        // A binary shader without passes is thrown away, which empties the slot and lets the
        // fixed-function version below take its place.
        if (!binary->GetPassCount())
            IDxShaderDestroy(context, materialId);
    }
    // The new object's address is not kept here, because the constructor registers it in the
    // table.
    if (materialId >= table->array.Count() || !table->array[materialId])
        new DxStageShader(context, materialId);
    ASSERTMSG(table->array[materialId], "shaderArray[materialId]");
    return table->array[materialId];
}

// Applies one pass and tells whether it is the last: with 2 passes, pass 1 is. For a material
// without passes it returns false and leaves isLast and out unwritten.
bool IDxShaderSelectPass(DxDeviceContext* context, uint32_t materialId, uint32_t pass,
                         DxPassOutputs* out, bool* isLast) {
    DxShader* shader = IDxShaderGet(context, materialId);
    uint32_t passes = shader->GetPassCount();
    if (!passes)
        return false;
    *isLast = pass + 1 == passes;
    return shader->ApplyPass(pass, out);
}

// Compiles the material if need be, so the answer comes from a real attempt, and the shader stays
// in the table for drawing.
uint32_t IDxShaderValidate(DxDeviceContext* context, uint32_t materialId) {
    return IDxShaderGet(context, materialId)->IsValid() ? DDI_OK : DDI_ERR_UNSUPPORTED;
}

void IDxShaderDestroy(DxDeviceContext* context, uint32_t materialId) {
    DxShaderTable* table = context->shaders;
    if (!table || materialId >= table->array.Count())
        return;
    DxShader* shader = table->array[materialId];
    if (!shader)
        return;
    // Deleted before the slot is cleared, since the stage shader's destructor asserts that the
    // slot still points to it.
    delete shader;
    table->array[materialId] = nullptr;
}

void IDxShaderDestroyAll(DxDeviceContext* context) {
    if (DxShaderTable* table = context->shaders) {
        // Deleting a shader has to take it off the list, or Head would return it again and the
        // loop would not end.
        while (DxShader* shader = table->list.Head()) {
            // The list does not know ids, so the slot is searched for before the delete. A shader
            // whose slot was already cleared runs the search to the end, and then no slot is
            // written.
            unsigned slot = 0;
            while (slot < table->array.Count() && table->array[slot] != shader)
                ++slot;
            delete shader;
            if (slot < table->array.Count())
                table->array[slot] = nullptr;
        }
    }
    if (context->shaderCache)
        IDxShaderCacheDestroy(context->shaderCache);
    context->shaderCache = nullptr;
}

// The shaders go first because the destructor of a stage shader reads the table through the
// context.
void IDxShaderFreeTable(DxDeviceContext* context) {
    IDxShaderDestroyAll(context);
    delete context->shaders;
    context->shaders = nullptr;
}

const uint32_t* IDxStageShaderWords(DxShader* shader, uint32_t pass, uint32_t* count,
                                    uint32_t* stageCount) {
    // The cast gives null for other kinds of shader, which have no such words; null is also the
    // answer for a pass out of range.
    auto* stage = dynamic_cast<DxStageShader*>(shader);
    if (!stage || pass >= stage->GetPassCount())
        return nullptr;
    return stage->Words(pass, count, stageCount);
}

// Looks without building, so a material that was never used gives null, and no table is created.
DxShader* IDxShaderPeek(DxDeviceContext* context, uint32_t materialId) {
    DxShaderTable* table = context->shaders;
    return table && materialId < table->array.Count() ? table->array[materialId] : nullptr;
}
