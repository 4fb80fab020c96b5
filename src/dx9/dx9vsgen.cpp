/*
 * Builds a Direct3D 9 vertex shader as a raw token stream, chosen by a lighting key, a vertex
 * format and one word per texture stage. Generate appends the instructions in a fixed order:
 * declarations, position, lighting, texture coordinates, haze. The Get methods emit a derived
 * vector on first request and keep its register in m_temp, so later stages reuse what lighting
 * computed. Named constants get registers as they are first asked for and are reported through the
 * bindings list. Float literals carry placeholder numbers until Finalize, which must run last,
 * gives them real registers and inserts their definitions behind the version token.
 */
#include "dx9/dx9vsgen.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "dx9/dx9fvf.h"
#include "platform/d3d9/d3d9.h"

#include <cstring>

namespace {

// The values are Direct3D 9 bytecode encodings and go into the stream unchanged. In shader model
// 1.1 an instruction token carries no length, so the bare opcode is enough.
enum : uint32_t {
    OP_MOV = 1,
    OP_ADD = 2,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_RCP = 6,
    OP_RSQ = 7,
    OP_DP3 = 8,
    OP_DP4 = 9,
    OP_MIN = 10,
    OP_MAX = 11,
    OP_SLT = 12,
    OP_M4X4 = 20,
    OP_M4X3 = 21,
    OP_M3X3 = 23,
    OP_DCL = 31,
    OP_DEF = 81,

    TOKEN_VERSION = 0xFFFE0101u,
    TOKEN_END = 0x0000FFFFu,
    // Bit 31 marks an operand word and is clear in opcodes. Finalize relies on this to find
    // operands while it walks the flat stream.
    PARAM = 0x80000000u,

    // Register words: the register type in bits 28-30 and the number in bits 0-10.
    REG_TEMP = 0u << 28,
    REG_INPUT = 1u << 28,
    REG_CONST = 2u << 28,
    REG_ADDR = 3u << 28,
    REG_RASTOUT = 4u << 28,
    REG_ATTROUT = 5u << 28,
    REG_TEXOUT = 6u << 28,
    REG_TYPE_MASK = 7u << 28,
    REG_NUM_MASK = 0x7FF,
    // Adds the address register a0.x to the constant's number. EmitSkinIndex has to load a0.x
    // before an operand with this bit is executed.
    REG_RELATIVE = 0x2000,
    REG_OPOS = REG_RASTOUT | 0,
    REG_OFOG = REG_RASTOUT | 1,
    NEGATE = 1u << 24,

    // Write masks, one bit per component. Dst moves them to bits 16-19.
    X = 1,
    Y = 2,
    Z = 4,
    W = 8,
    XY = 3,
    XYZ = 7,
    XYZW = 15,
    ZW = 12,

    // Swizzles use two bits per component, with x in the lowest pair. 0xE4 is 11 10 01 00, the
    // identity; 0x27 is 00 10 01 11, which exchanges x and w and leaves y and z in place.
    SWZ_XYZW = 0xE4,
    SWZ_X = 0x00,
    SWZ_Y = 0x55,
    SWZ_Z = 0xAA,
    SWZ_W = 0xFF,
    SWZ_WYZX = 0x27,

    USAGE_POSITION = 0,
    USAGE_BLENDINDICES = 2,
    USAGE_NORMAL = 3,
    USAGE_TEXCOORD = 5,
    USAGE_TANGENT = 6,
    USAGE_BINORMAL = 7,
    USAGE_COLOR = 10,

    // Means that no register has been assigned. It must stay all ones, because the constructor
    // fills m_temp bytewise with 0xFF.
    UNSET = 0xFFFFFFFFu,
};

// One source operand: a register word with its swizzle and negation.
struct Src {
    uint32_t token;
};

// Takes a bare register word and adds the operand bit and the swizzle. S(REG_TEMP | 3, SWZ_W)
// gives 0x80FF0003.
Src S(uint32_t reg, uint32_t swizzle = SWZ_XYZW) {
    return {PARAM | reg | swizzle << 16};
}
// Sets the bit and does not toggle it, so negating an operand twice leaves it negated.
Src Neg(Src s) {
    return {s.token | NEGATE};
}
// Drops the relative bit, which has meaning just for constant sources here. Dst(REG_OPOS) gives
// 0xC00F0000.
uint32_t Dst(uint32_t reg, uint32_t mask = XYZW) {
    return PARAM | (reg & ~REG_RELATIVE) | mask << 16;
}

// Cache of the registers that hold derived vectors, with UNSET for those not computed yet. The
// words are bare, without the operand bit. tangent, binormal and normal may name input registers,
// so code that uses them cannot assume a temporary.
struct Temps {
    uint32_t oPos, tangent, binormal, normal, normalDotEye, eyeDirTangent, eyeDirView, eyeDirWorld,
        halfAngleTangent, halfAngleView, halfAngleWorld, lightAccum, lightAccumDual, lightDirObject,
        lightDirTangent, lightDirWorld, normalTangent, normalView, normalWorld, posView, posWorld;
};

// Holds the state of one program. An object serves a single Generate call, since the caches, the
// literal pool and the register counters are not reset between runs.
class DxShaderGen {
  public:
    DxShaderGen(CArray<uint32_t>* tokens, CArray<uint32_t>* bindings, uint32_t lightKey,
                uint32_t fvf, uint32_t boneCount)
        : m_bindings(bindings), m_boneCount(boneCount), m_tokens(tokens),
          m_skinned((fvf & D9_FVF_POSITION_MASK) == D9_FVF_XYZB1), m_fvf(fvf),
          m_lightKey(lightKey) {
        for (uint32_t& reg : m_constReg)
            reg = UNSET;
        // Works because the fields are plain uint32_t and UNSET is all ones; a field of another
        // type would need its own initial value.
        memset(&m_temp, 0xFF, sizeof(m_temp));
    }

    void Generate(uint32_t texGenCount, const uint32_t* texGen);

  private:
    uint32_t AllocTemp();
    void FreeTemp(uint32_t reg);
    uint32_t ConstReg(uint32_t id, uint32_t size);
    uint32_t LiteralReg(float value);
    // Returns the first row of the palette with relative addressing, so adding 1 or 2 reaches the
    // other rows of the bone that a0.x selects.
    uint32_t Bones() { return ConstReg(DX_CONST_BONES, 3 * m_boneCount) | REG_RELATIVE; }
    // The world matrix, or the vertex's bone matrix.
    uint32_t WorldMatrix() { return m_skinned ? Bones() : ConstReg(DX_CONST_WORLD, 3); }

    void Emit(uint32_t op, uint32_t dst, Src a);
    void Emit(uint32_t op, uint32_t dst, Src a, Src b);
    void Emit(uint32_t op, uint32_t dst, Src a, Src b, Src c);
    void Normalise(uint32_t reg);

    void EmitDeclarations();
    void EmitSkinIndex();
    void EmitPosition(bool depthNeeded);
    void EmitLighting();
    void EmitDirLights(uint32_t count);
    void EmitPointLights(uint32_t count);
    void EmitLightOutput();
    void EmitLightOutputDual(uint32_t count);
    void EmitTexCoords(uint32_t count, const uint32_t* texGen);
    void EmitHaze(uint32_t dst);
    void EmitHeightHaze(uint32_t dst);
    void Finalize();

    void GetPosWorld();
    void GetPosView();
    void GetNormalWorld();
    void GetNormalView();
    void GetNormalTangent();
    void GetEyeDirWorld();
    void GetEyeDirView();
    void GetEyeDirTangent();
    void GetHalfAngleWorld();
    void GetHalfAngleView();
    void GetHalfAngleTangent();
    void GetLightDirWorld();
    void GetLightDirTangent();
    void GetLightDirObject();
    uint32_t GetViewDepth();
    void ToObjectSpace(Src source, uint32_t dst);
    void Reflect(uint32_t dst, Src v, uint32_t normal);
    uint32_t SpaceNormal(uint32_t space);
    // Gives a temporary's components that were never written a defined value (0, and 1 in w),
    // so that any output of it is a valid read.
    void CompleteTemp(uint32_t reg, uint32_t mask);

    // Register word for each named constant, indexed by its id, or UNSET while the program has not
    // asked for it.
    uint32_t m_constReg[DX_CONST_BUILTIN_COUNT];
    // Distinct literal values in order of first use. A value's index decides both its register and
    // its component: four neighbours share one register.
    CArray<float> m_literals{64};
    uint32_t m_constRegIndex = 0;
    // Receives two words per named constant: the id, then the register count in the high half and
    // the first register in the low half.
    CArray<uint32_t>* m_bindings;
    uint32_t m_boneCount;
    CArray<uint32_t>* m_tokens;
    bool m_skinned;
    // One bit per temporary register, set while it is in use.
    uint32_t m_tempRegisters = 0;
    uint32_t m_fvf;
    uint32_t m_lightKey;
    Temps m_temp;
    // Write mask gathered for each temporary since it was allocated. CompleteTemp uses it to find
    // components that hold nothing yet.
    uint32_t m_tempWritten[32] = {};
    bool m_overflow = false;
};

// Takes the lowest free register, which keeps the numbers small and makes prompt freeing
// worthwhile. With 5 bits of state 10111 in use, the next one handed out is r3.
uint32_t DxShaderGen::AllocTemp() {
    ASSERTMSG(m_tempRegisters != 0xFFFFFFFFu, "m_tempRegisters != (unsigned)-1");
    const uint32_t reg = MathLowBitPos(~m_tempRegisters);
    m_tempRegisters |= 1u << reg;
    // Forgets the previous owner's writes; otherwise CompleteTemp would take stale components for
    // valid ones.
    m_tempWritten[reg] = 0;
    return REG_TEMP | reg;
}

// Clears the pool bit and nothing else. If a field of m_temp still names the register, the caller
// has to set that field to UNSET, or a later stage would read a register that has been given away.
void DxShaderGen::FreeTemp(uint32_t reg) {
    const uint32_t bit = 1u << (reg & 31);
    ASSERTMSG(bit & m_tempRegisters, "bit & m_tempRegisters");
    m_tempRegisters &= ~bit;
}

// Allocates on the first request and returns the same register afterwards, so the size passed
// first is the one that counts. In an unskinned program the 4-register world-view-projection
// matrix lands on c0; if the ambient colour is requested next, it gets c4 and the binding word
// 0x00010004.
uint32_t DxShaderGen::ConstReg(uint32_t id, uint32_t size) {
    ASSERT(id < DX_CONST_BUILTIN_COUNT);
    if (m_constReg[id] != UNSET)
        return m_constReg[id];
    uint32_t reg;
    if (id == DX_CONST_BONES) {
        // The palette sits at a fixed place above the other named constants and does not advance
        // m_constRegIndex.
        reg = SHADER_MAX_VS_CONST;
    } else {
        reg = m_constRegIndex;
        // Too many named constants for the space below the palette: the program is refused
        // at the end instead of overlapping the bones, and the cache reduces the key.
        if (reg + size > SHADER_MAX_VS_CONST) {
            // c0 is a filler that lets generation run on to Finalize. It is neither cached nor
            // bound, and the tokens are discarded there.
            m_overflow = true;
            return REG_CONST;
        }
        m_constRegIndex += size;
    }
    m_bindings->Add(id);
    m_bindings->Add(size << 16 | reg);
    m_constReg[id] = REG_CONST | reg;
    return m_constReg[id];
}

// Returns a placeholder number, not a usable register. Finalize replaces the whole operand word,
// so a swizzle or negation put on a literal is lost; the component is always replicated instead.
// The equality test also makes 0 and -0 share one entry.
uint32_t DxShaderGen::LiteralReg(float value) {
    unsigned index = 0;
    while (index < m_literals.Count() && !(m_literals[index] == value))
        index++;
    if (index == m_literals.Count())
        m_literals.Add(value);
    return REG_CONST | (CONST_FLOAT_OFFSET + index);
}

// The longer overloads go through this one, so the write to a temporary is recorded once and the
// extra sources follow in order.
void DxShaderGen::Emit(uint32_t op, uint32_t dst, Src a) {
    if ((dst & REG_TYPE_MASK) == REG_TEMP && (dst & PARAM))
        m_tempWritten[dst & 31] |= (dst >> 16) & XYZW;
    m_tokens->Add(op);
    m_tokens->Add(dst);
    m_tokens->Add(a.token);
}

void DxShaderGen::Emit(uint32_t op, uint32_t dst, Src a, Src b) {
    Emit(op, dst, a);
    m_tokens->Add(b.token);
}

void DxShaderGen::Emit(uint32_t op, uint32_t dst, Src a, Src b, Src c) {
    Emit(op, dst, a, b);
    m_tokens->Add(c.token);
}

// Uses w as scratch space, so w ends as 1 / length and any earlier w is lost. For (3, 0, 4) the
// dot product is 25, the reciprocal root 0.2, and xyz becomes (0.6, 0, 0.8). A zero vector has no
// defined direction and is not handled specially.
void DxShaderGen::Normalise(uint32_t reg) {
    Emit(OP_DP3, Dst(reg, W), S(reg), S(reg));
    Emit(OP_RSQ, Dst(reg, W), S(reg, SWZ_W));
    Emit(OP_MUL, Dst(reg, XYZ), S(reg), S(reg, SWZ_W));
}

// The order matters. The address register is loaded before anything reads a bone, the tangent
// frame is ready before the vectors built on it, and position comes before texture coordinates
// because the depth stage reads its copy in m_temp.oPos.
void DxShaderGen::Generate(uint32_t texGenCount, const uint32_t* texGen) {
    m_tokens->SetCount(512, 0);
    m_tokens->Add(TOKEN_VERSION);
    EmitDeclarations();
    if (m_skinned)
        EmitSkinIndex();

    if (m_fvf & D3DFVF_TANGENT_FRAME) {
        // An instruction can read just one constant register, and both literals occur in the same
        // MAD, so they must fall in the same group of four. Pooled this early they do: indices 0
        // and 1, or 1 and 2 when the skinning factor 768 came first.
        const uint32_t two = LiteralReg(2.0f);
        const uint32_t minusOne = LiteralReg(-1.0f);
        m_temp.tangent = AllocTemp();
        m_temp.binormal = AllocTemp();
        m_temp.normal = AllocTemp();
        // Expands components from 0..1 to -1..1: 0.5 becomes 0 and 1 stays 1. The w component is
        // left unwritten.
        Emit(OP_MAD, Dst(m_temp.tangent, XYZ), S(REG_INPUT | 3), S(two), S(minusOne));
        Emit(OP_MAD, Dst(m_temp.binormal, XYZ), S(REG_INPUT | 4), S(two), S(minusOne));
        Emit(OP_MAD, Dst(m_temp.normal, XYZ), S(REG_INPUT | 2), S(two), S(minusOne));
    } else {
        // Without the packed frame the input registers are used directly and cost no instruction
        // or temporary.
        m_temp.tangent = REG_INPUT | 3;
        m_temp.binormal = REG_INPUT | 4;
        m_temp.normal = REG_INPUT | 2;
    }

    bool depthNeeded = false;
    // Compares the whole word, as EmitTexCoords does, so m_temp.oPos exists exactly when a depth
    // stage will read it.
    for (uint32_t i = 0; i < texGenCount; i++)
        depthNeeded = depthNeeded || texGen[i] == DX_TEXGEN_DEPTH;
    EmitPosition(depthNeeded);
    EmitLighting();
    if (texGenCount)
        EmitTexCoords(texGenCount, texGen);
    EmitHaze(REG_OFOG);
    m_tokens->Add(TOKEN_END);
    Finalize();
}

// Fixes the input layout that the other methods rely on: v0 position, v1 blend indices, v2 normal,
// v3 tangent, v4 binormal, v5 colour, and texture sets from v7 up. A register number changed here
// must also change where it is read.
void DxShaderGen::EmitDeclarations() {
    auto dcl = [this](uint32_t usage, uint32_t index, uint32_t reg) {
        m_tokens->Add(OP_DCL);
        m_tokens->Add(PARAM | index << 16 | usage);
        // 0x900F0000 is the operand bit, the input register type and a full write mask.
        m_tokens->Add(0x900F0000u | reg);
    };
    dcl(USAGE_POSITION, 0, 0);
    if (m_skinned)
        dcl(USAGE_BLENDINDICES, 0, 1);
    if (m_fvf & (uint32_t(D9_FVF_NORMAL) | D3DFVF_TANGENT_FRAME))
        dcl(USAGE_NORMAL, 0, 2);
    if (m_fvf & (D3DFVF_TANGENT | D3DFVF_TANGENT_FRAME))
        dcl(USAGE_TANGENT, 0, 3);
    if (m_fvf & (D3DFVF_BITANGENT | D3DFVF_TANGENT_FRAME))
        dcl(USAGE_BINORMAL, 0, 4);
    if (m_fvf & D9_FVF_DIFFUSE)
        dcl(USAGE_COLOR, 0, 5);
    const uint32_t sets = (m_fvf & D9_FVF_TEXCOUNT_MASK) >> D9_FVF_TEXCOUNT_SHIFT;
    for (uint32_t i = 0; i < sets; i++)
        dcl(USAGE_TEXCOORD, i, 7 + i);
}

// The blend value times 768 is the bone's offset in the palette (three registers a bone).
void DxShaderGen::EmitSkinIndex() {
    const uint32_t t = AllocTemp();
    // A blend value of 10/256 gives 30, the first row of bone 10. The temporary can go at once,
    // since a0.x keeps the offset for the rest of the program.
    Emit(OP_MUL, Dst(t, X), S(REG_INPUT | 1, SWZ_Z), S(LiteralReg(768.0f)));
    Emit(OP_MOV, Dst(REG_ADDR, X), S(t, SWZ_X));
    FreeTemp(t);
}

// The palette takes a skinned vertex to world space, so that path multiplies by view-projection
// afterwards; an unskinned one goes to clip space in a single step.
void DxShaderGen::EmitPosition(bool depthNeeded) {
    if (m_skinned)
        GetPosWorld();
    uint32_t dst = REG_OPOS;
    // Output registers cannot be read back. When a depth stage needs clip-space z and w, the
    // position is computed in a temporary and then copied out.
    if (depthNeeded) {
        m_temp.oPos = AllocTemp();
        dst = m_temp.oPos;
    }
    if (m_skinned)
        Emit(OP_M4X4, Dst(dst), S(m_temp.posWorld), S(ConstReg(DX_CONST_VIEW_PROJ, 4)));
    else
        Emit(OP_M4X4, Dst(dst), S(REG_INPUT | 0), S(ConstReg(DX_CONST_WORLD_VIEW_PROJ, 4)));
    if (depthNeeded)
        Emit(OP_MOV, Dst(REG_OPOS), S(dst));
}

// --- Derived vectors ----------------------------------------------------------------------

void DxShaderGen::GetPosWorld() {
    // The register doubles as the "already done" flag; the other cached getters follow the same
    // pattern.
    if (m_temp.posWorld != UNSET)
        return;
    const uint32_t one = LiteralReg(1.0f);
    m_temp.posWorld = AllocTemp();
    Emit(OP_M4X3, Dst(m_temp.posWorld, XYZ), S(REG_INPUT | 0), S(WorldMatrix()));
    // M4X3 writes xyz. With w at 1, the later four-component products pick up the translation.
    Emit(OP_MOV, Dst(m_temp.posWorld, W), S(one));
}

void DxShaderGen::GetPosView() {
    if (m_temp.posView != UNSET)
        return;
    if (m_skinned)
        GetPosWorld();
    m_temp.posView = AllocTemp();
    const uint32_t one = LiteralReg(1.0f);
    if (m_skinned)
        Emit(OP_M4X3, Dst(m_temp.posView, XYZ), S(m_temp.posWorld), S(ConstReg(DX_CONST_VIEW, 3)));
    else
        Emit(OP_M4X3, Dst(m_temp.posView, XYZ), S(REG_INPUT | 0),
             S(ConstReg(DX_CONST_WORLD_VIEW, 3)));
    Emit(OP_MOV, Dst(m_temp.posView, W), S(one));
}

// Guarantees depth in z and nothing more. It returns posView when that exists, otherwise a new
// temporary computed from the third matrix row alone. The caller must free the result unless it
// equals m_temp.posView.
uint32_t DxShaderGen::GetViewDepth() {
    if (m_temp.posView != UNSET)
        return m_temp.posView;
    const uint32_t t = AllocTemp();
    // A skinned vertex already has posWorld from EmitPosition, so the untransformed input is used
    // just for unskinned ones.
    if (m_temp.posWorld == UNSET)
        Emit(OP_DP4, Dst(t, Z), S(REG_INPUT | 0), S(ConstReg(DX_CONST_WORLD_VIEW, 3) + 2));
    else
        Emit(OP_DP4, Dst(t, Z), S(m_temp.posWorld), S(ConstReg(DX_CONST_VIEW, 3) + 2));
    return t;
}

void DxShaderGen::GetNormalWorld() {
    if (m_temp.normalWorld != UNSET)
        return;
    m_temp.normalWorld = AllocTemp();
    // The 3x3 product leaves out translation, and the normalisation that follows removes any scale
    // in the matrix.
    Emit(OP_M3X3, Dst(m_temp.normalWorld, XYZ), S(m_temp.normal), S(WorldMatrix()));
    Normalise(m_temp.normalWorld);
}

void DxShaderGen::GetNormalView() {
    if (m_temp.normalView != UNSET)
        return;
    if (m_skinned)
        GetNormalWorld();
    m_temp.normalView = AllocTemp();
    if (m_skinned)
        Emit(OP_M3X3, Dst(m_temp.normalView, XYZ), S(m_temp.normalWorld),
             S(ConstReg(DX_CONST_VIEW, 3)));
    else
        Emit(OP_M3X3, Dst(m_temp.normalView, XYZ), S(m_temp.normal),
             S(ConstReg(DX_CONST_WORLD_VIEW, 3)));
    Normalise(m_temp.normalView);
}

// In tangent space the surface normal is the z axis, so the result is the constant (0, 0, 1, 1),
// whatever the vertex holds.
void DxShaderGen::GetNormalTangent() {
    if (m_temp.normalTangent != UNSET)
        return;
    const uint32_t zero = LiteralReg(0.0f);
    const uint32_t one = LiteralReg(1.0f);
    m_temp.normalTangent = AllocTemp();
    Emit(OP_MOV, Dst(m_temp.normalTangent, XY), S(zero));
    Emit(OP_MOV, Dst(m_temp.normalTangent, ZW), S(one));
}

// By the transpose of the world (or bone) rotation: the sum of the rows weighted by the
// source's components.
void DxShaderGen::ToObjectSpace(Src source, uint32_t dst) {
    // dst must not be the source register: the first MUL overwrites dst while the source's y and z
    // are still to be read. The source must not be a constant either, because the matrix row
    // already takes the one constant register an instruction may read.
    const uint32_t m = WorldMatrix();
    // Removes the swizzle but keeps the negation bit, so a source passed through Neg stays negated
    // in the three steps.
    const uint32_t keep = source.token & ~(0xFFu << 16);
    Emit(OP_MUL, Dst(dst), Src{keep | SWZ_X << 16}, S(m));
    Emit(OP_MAD, Dst(dst), Src{keep | SWZ_Y << 16}, S(m + 1), S(dst));
    Emit(OP_MAD, Dst(dst), Src{keep | SWZ_Z << 16}, S(m + 2), S(dst));
}

void DxShaderGen::GetEyeDirWorld() {
    if (m_temp.eyeDirWorld != UNSET)
        return;
    GetPosWorld();
    m_temp.eyeDirWorld = AllocTemp();
    Emit(OP_ADD, Dst(m_temp.eyeDirWorld, XYZ), S(ConstReg(DX_CONST_CAMERA_POSITION, 1)),
         Neg(S(m_temp.posWorld)));
    Normalise(m_temp.eyeDirWorld);
}

// The camera is the origin of view space, so the direction to it is the negated position. The
// negation is folded into the last MUL.
void DxShaderGen::GetEyeDirView() {
    if (m_temp.eyeDirView != UNSET)
        return;
    GetPosView();
    const uint32_t e = m_temp.eyeDirView = AllocTemp();
    Emit(OP_DP3, Dst(e, W), S(m_temp.posView), S(m_temp.posView));
    Emit(OP_RSQ, Dst(e, W), S(e, SWZ_W));
    Emit(OP_MUL, Dst(e, XYZ), Neg(S(m_temp.posView)), S(e, SWZ_W));
}

// Unlike eyeDirWorld, which runs from the vertex to the camera, the result here is turned round by
// the negated sources and runs from the camera to the vertex.
void DxShaderGen::GetEyeDirTangent() {
    if (m_temp.eyeDirTangent != UNSET)
        return;
    GetEyeDirWorld();
    const uint32_t b = AllocTemp();
    ToObjectSpace(S(m_temp.eyeDirWorld), b);
    const uint32_t e = m_temp.eyeDirTangent = AllocTemp();
    Emit(OP_DP3, Dst(e, X), S(m_temp.tangent), Neg(S(b)));
    Emit(OP_DP3, Dst(e, Y), S(m_temp.binormal), Neg(S(b)));
    Emit(OP_DP3, Dst(e, Z), S(m_temp.normal), Neg(S(b)));
    FreeTemp(b);
    Normalise(e);
}

// Sums the direction to the camera and the direction to directional light 0. The light constant is
// negated, as it is in the lighting code, because it points away from the light.
void DxShaderGen::GetHalfAngleWorld() {
    if (m_temp.halfAngleWorld != UNSET)
        return;
    GetEyeDirWorld();
    const uint32_t dir = ConstReg(DX_CONST_LIGHT_DIR_DIR0, 1);
    m_temp.halfAngleWorld = AllocTemp();
    Emit(OP_ADD, Dst(m_temp.halfAngleWorld, XYZ), S(m_temp.eyeDirWorld), Neg(S(dir)));
    Normalise(m_temp.halfAngleWorld);
}

void DxShaderGen::GetHalfAngleView() {
    if (m_temp.halfAngleView != UNSET)
        return;
    GetHalfAngleWorld();
    const uint32_t view = ConstReg(DX_CONST_VIEW, 3);
    const uint32_t h = m_temp.halfAngleView = AllocTemp();
    // Rotates the world vector row by row; the result is not normalised again.
    Emit(OP_DP3, Dst(h, X), S(m_temp.halfAngleWorld), S(view));
    Emit(OP_DP3, Dst(h, Y), S(m_temp.halfAngleWorld), S(view + 1));
    Emit(OP_DP3, Dst(h, Z), S(m_temp.halfAngleWorld), S(view + 2));
}

// Keeps the sign of halfAngleWorld, where GetEyeDirTangent reverses its vector.
void DxShaderGen::GetHalfAngleTangent() {
    if (m_temp.halfAngleTangent != UNSET)
        return;
    GetHalfAngleWorld();
    const uint32_t b = AllocTemp();
    ToObjectSpace(S(m_temp.halfAngleWorld), b);
    const uint32_t h = m_temp.halfAngleTangent = AllocTemp();
    Emit(OP_DP3, Dst(h, X), S(m_temp.tangent), S(b));
    Emit(OP_DP3, Dst(h, Y), S(m_temp.binormal), S(b));
    Emit(OP_DP3, Dst(h, Z), S(m_temp.normal), S(b));
    FreeTemp(b);
    Normalise(h);
}

void DxShaderGen::GetLightDirWorld() {
    if (m_temp.lightDirWorld != UNSET)
        return;
    const uint32_t dir = ConstReg(DX_CONST_LIGHT_DIR_DIR0, 1);
    const uint32_t l = m_temp.lightDirWorld = AllocTemp();
    Emit(OP_MOV, Dst(l), S(dir));
    Emit(OP_MOV, Dst(l), Neg(S(l)));
}

void DxShaderGen::GetLightDirTangent() {
    if (m_temp.lightDirTangent != UNSET)
        return;
    const uint32_t dir = ConstReg(DX_CONST_LIGHT_DIR_DIR0, 1);
    const uint32_t l = m_temp.lightDirTangent = AllocTemp();
    const uint32_t b = AllocTemp();
    // The direction goes into a temporary first, because ToObjectSpace multiplies its source by a
    // constant row. Register l can be reused for the result, since ToObjectSpace has finished
    // reading it by then.
    Emit(OP_MOV, Dst(l), S(dir));
    ToObjectSpace(Neg(S(l)), b);
    Emit(OP_DP3, Dst(l, X), S(m_temp.tangent), S(b));
    Emit(OP_DP3, Dst(l, Y), S(m_temp.binormal), S(b));
    Emit(OP_DP3, Dst(l, Z), S(m_temp.normal), S(b));
    FreeTemp(b);
    Normalise(l);
}

void DxShaderGen::GetLightDirObject() {
    if (m_temp.lightDirObject != UNSET)
        return;
    const uint32_t dir = ConstReg(DX_CONST_LIGHT_DIR_DIR0, 1);
    m_temp.lightDirObject = AllocTemp();
    const uint32_t b = AllocTemp();
    Emit(OP_MOV, Dst(b), S(dir));
    ToObjectSpace(Neg(S(b)), m_temp.lightDirObject);
    FreeTemp(b);
}

// Computes v - 2(v.n)n. For v = (1, -1, 0) and n = (0, 1, 0) the dot product is -1, doubled -2,
// and the result is (1, 1, 0). dst must differ from both inputs, as it is written before they are
// last read; its w keeps the doubled dot product.
void DxShaderGen::Reflect(uint32_t dst, Src v, uint32_t normal) {
    Emit(OP_DP3, Dst(dst), v, S(normal));
    Emit(OP_ADD, Dst(dst), S(dst), S(dst));
    Emit(OP_MAD, Dst(dst, XYZ), Neg(S(dst)), S(normal), v);
}

uint32_t DxShaderGen::SpaceNormal(uint32_t space) {
    switch (space) {
    case DX_TEXGEN_SPACE_OBJECT:
        return m_temp.normal;
    case DX_TEXGEN_SPACE_TANGENT:
        GetNormalTangent();
        return m_temp.normalTangent;
    case DX_TEXGEN_SPACE_VIEW:
        GetNormalView();
        return m_temp.normalView;
    default:
        GetNormalWorld();
        return m_temp.normalWorld;
    }
}

// Inputs and constants are left alone. If a temporary has xy written and xyzw is wanted, z becomes
// 0 and w becomes 1. It may fill a register cached in m_temp, which is harmless because the
// components had no value, and Emit records them as written.
void DxShaderGen::CompleteTemp(uint32_t reg, uint32_t mask) {
    if ((reg & REG_TYPE_MASK) != REG_TEMP || (reg & PARAM))
        return;
    const uint32_t missing = mask & ~m_tempWritten[reg & 31];
    if (missing & XYZ)
        Emit(OP_MOV, Dst(reg, missing & XYZ), S(LiteralReg(0.0f)));
    if (missing & W)
        Emit(OP_MOV, Dst(reg, W), S(LiteralReg(1.0f)));
}

// --- Lighting -----------------------------------------------------------------------------

void DxShaderGen::EmitLighting() {
    const bool diffuse = (m_lightKey & DX_LIGHTKEY_DIFFUSE) != 0;
    const bool dual = (m_lightKey & DX_LIGHTKEY_DUAL) != 0;
    if (!diffuse && !dual)
        return;
    // A vertex colour replaces the computed lighting altogether and is copied to the requested
    // outputs.
    if (m_fvf & D9_FVF_DIFFUSE) {
        if (diffuse)
            Emit(OP_MOV, Dst(REG_ATTROUT | 0), S(REG_INPUT | 5));
        if (dual)
            Emit(OP_MOV, Dst(REG_ATTROUT | 1), S(REG_INPUT | 5));
        return;
    }
    // With no normal there is nothing to light, so the outputs are constant 1.
    if (!(m_fvf & (uint32_t(D9_FVF_NORMAL) | D3DFVF_TANGENT_FRAME))) {
        const uint32_t one = LiteralReg(1.0f);
        if (diffuse)
            Emit(OP_MOV, Dst(REG_ATTROUT | 0), S(one));
        if (dual)
            Emit(OP_MOV, Dst(REG_ATTROUT | 1), S(one));
        return;
    }
    // The light loops multiply by this dot product where they would otherwise clamp at zero. A
    // light's contribution can then be negative, which EmitLightOutputDual takes into account.
    if ((m_lightKey & DX_LIGHTKEY_EYE_MODULATE) && m_temp.normalDotEye == UNSET) {
        GetNormalWorld();
        GetEyeDirWorld();
        m_temp.normalDotEye = AllocTemp();
        Emit(OP_DP3, Dst(m_temp.normalDotEye, X), S(m_temp.eyeDirWorld), S(m_temp.normalWorld));
    }
    const uint32_t ambient = ConstReg(DX_CONST_LIGHT_AMBIENT, 1);
    const uint32_t zero = LiteralReg(0.0f);
    if (diffuse)
        m_temp.lightAccum = AllocTemp();
    if (dual)
        m_temp.lightAccumDual = AllocTemp();
    // With two outputs the ambient term belongs to the second accumulator and the first starts
    // from 0. With one output, ambient goes into the first; the early return above ensures that it
    // was allocated.
    if (dual) {
        if (diffuse)
            Emit(OP_MOV, Dst(m_temp.lightAccum), S(zero));
        Emit(OP_MOV, Dst(m_temp.lightAccumDual), S(ambient));
    } else {
        Emit(OP_MOV, Dst(m_temp.lightAccum), S(ambient));
    }
    const uint32_t dirCount = m_lightKey & DX_LIGHTKEY_DIR_MASK;
    const uint32_t pointCount = (m_lightKey & DX_LIGHTKEY_POINT_MASK) >> DX_LIGHTKEY_POINT_SHIFT;
    if (dirCount)
        EmitDirLights(dirCount);
    if (pointCount)
        EmitPointLights(pointCount);
    if (dual)
        EmitLightOutputDual(dirCount + pointCount);
    else
        EmitLightOutput();
    // Returns the accumulators to the pool for the texture stages. The normals and positions
    // computed for lighting stay cached.
    if (m_temp.lightAccum != UNSET)
        FreeTemp(m_temp.lightAccum);
    if (m_temp.lightAccumDual != UNSET)
        FreeTemp(m_temp.lightAccumDual);
    m_temp.lightAccum = UNSET;
    m_temp.lightAccumDual = UNSET;
}

void DxShaderGen::EmitDirLights(uint32_t count) {
    const bool diffuse = (m_lightKey & DX_LIGHTKEY_DIFFUSE) != 0;
    const bool dual = (m_lightKey & DX_LIGHTKEY_DUAL) != 0;
    ASSERTMSG(!diffuse || m_temp.lightAccum != UNSET, "m_temp.lightAccum != (unsigned)-1");
    ASSERTMSG(!dual || m_temp.lightAccumDual != UNSET, "m_temp.lightAccumDual != (unsigned)-1");
    GetNormalWorld();
    const uint32_t t = AllocTemp();
    const uint32_t zero = LiteralReg(0.0f);
    // With only the second output, the main light is left to the pixel stage entirely.
    for (uint32_t i = diffuse ? 0 : 1; i < count; i++) {
        const uint32_t dir = ConstReg(DX_CONST_LIGHT_DIR_DIR0 + i, 1);
        const uint32_t colour = ConstReg(DX_CONST_LIGHT_DIR_DIFFUSE0 + i, 1);
        Emit(OP_DP3, Dst(t, X), S(m_temp.normalWorld), Neg(S(dir)));
        // Maps the cosine d to (d / 2 + 1/2) squared: -1 gives 0, 0 gives 0.25 and 1 gives 1, so
        // light wraps softly past the edge.
        if (m_lightKey & DX_LIGHTKEY_HALF_LAMBERT) {
            const uint32_t half = LiteralReg(0.5f);
            Emit(OP_MAD, Dst(t, X), S(t, SWZ_X), S(half), S(half));
            Emit(OP_MUL, Dst(t, X), S(t, SWZ_X), S(t, SWZ_X));
        }
        if (m_temp.normalDotEye == UNSET)
            Emit(OP_MAX, Dst(t, X), S(t, SWZ_X), S(zero));
        else
            Emit(OP_MUL, Dst(t, X), S(t, SWZ_X), S(m_temp.normalDotEye, SWZ_X));
        // With both outputs and three lights, light 0 goes to the first accumulator and lights 1
        // and 2 to the second. With a single output they share the first.
        const uint32_t acc = dual && i != 0 ? m_temp.lightAccumDual : m_temp.lightAccum;
        Emit(OP_MAD, Dst(acc), S(t, SWZ_X), S(colour), S(acc));
    }
    FreeTemp(t);
}

// Adds N.L x pos.w / distance x colour per light, and nothing from colour.w outward. At distance
// 2, facing the light, with pos.w = 4 and colour.w = 10, the factor is 1 x 0.5 x 4 = 2. With
// colour.w = 1.5 the SLT yields 0 and the light drops out.
void DxShaderGen::EmitPointLights(uint32_t count) {
    GetPosWorld();
    GetNormalWorld();
    const uint32_t a = AllocTemp();
    const uint32_t b = AllocTemp();
    const uint32_t c = AllocTemp();
    const uint32_t zero = LiteralReg(0.0f);
    // Point lights all go to the second accumulator when there is one, including the first of
    // them.
    const uint32_t out =
        (m_lightKey & DX_LIGHTKEY_DUAL) ? m_temp.lightAccumDual : m_temp.lightAccum;
    ASSERTMSG(out != UNSET, "outReg != (unsigned)-1");
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t pos = ConstReg(DX_CONST_LIGHT_PT_POS0 + i, 1);
        const uint32_t colour = ConstReg(DX_CONST_LIGHT_PT_DIFFUSE0 + i, 1);
        Emit(OP_ADD, Dst(c), S(pos), Neg(S(m_temp.posWorld)));
        // c.w goes through three meanings: squared distance, then 1 / distance for normalising and
        // attenuation, then the distance itself for the range test. The attenuation MUL therefore
        // has to come before the RCP.
        Emit(OP_DP3, Dst(c, W), S(c), S(c));
        Emit(OP_RSQ, Dst(c, W), S(c, SWZ_W));
        Emit(OP_MUL, Dst(c, XYZ), S(c), S(c, SWZ_W));
        Emit(OP_DP3, Dst(b), S(m_temp.normalWorld), S(c));
        if (m_temp.normalDotEye == UNSET)
            Emit(OP_MAX, Dst(b), S(b), S(zero));
        else
            Emit(OP_MUL, Dst(b), S(b), S(m_temp.normalDotEye, SWZ_X));
        Emit(OP_MUL, Dst(b), S(b), S(c, SWZ_W));
        Emit(OP_RCP, Dst(c, W), S(c, SWZ_W));
        Emit(OP_MUL, Dst(b), S(b), S(pos, SWZ_W));
        Emit(OP_SLT, Dst(a, X), S(c, SWZ_W), S(colour, SWZ_W));
        Emit(OP_MUL, Dst(b), S(b), S(a, SWZ_X));
        Emit(OP_MAD, Dst(out), S(b), S(colour), S(out));
    }
    FreeTemp(a);
    FreeTemp(b);
    FreeTemp(c);
}

void DxShaderGen::EmitLightOutput() {
    ASSERTMSG(m_temp.lightAccum != UNSET, "m_temp.lightAccum != (unsigned)-1");
    const uint32_t one = LiteralReg(1.0f);
    const uint32_t od0 = REG_ATTROUT | 0;
    // Colour outputs are limited to 0..1, so halving lets sums up to 2 through: 1.6 leaves as 0.8.
    // Alpha is written separately and is not halved.
    if (m_lightKey & DX_LIGHTKEY_HALF_SCALE)
        Emit(OP_MUL, Dst(od0, XYZ), S(m_temp.lightAccum), S(LiteralReg(0.5f)));
    else
        Emit(OP_MOV, Dst(od0, XYZ), S(m_temp.lightAccum));
    Emit(OP_MOV, Dst(od0, W), S(one));
}

void DxShaderGen::EmitLightOutputDual(uint32_t count) {
    const bool halfScale = (m_lightKey & DX_LIGHTKEY_HALF_SCALE) != 0;
    const bool diffuse = (m_lightKey & DX_LIGHTKEY_DIFFUSE) != 0;
    const uint32_t half = halfScale ? LiteralReg(0.5f) : 0;
    ASSERTMSG(!diffuse || m_temp.lightAccum != UNSET, "m_temp.lightAccum != (unsigned)-1");
    ASSERTMSG(m_temp.lightAccumDual != UNSET, "m_temp.lightAccumDual != (unsigned)-1");
    const uint32_t od0 = REG_ATTROUT | 0;
    const uint32_t od1 = REG_ATTROUT | 1;
    if (diffuse) {
        // With one directional light the second accumulator holds just the ambient term, so there
        // is no light contribution to carry over.
        if (count == 1) {
            if (halfScale)
                Emit(OP_MUL, Dst(od0), S(m_temp.lightAccum), S(half));
            else
                Emit(OP_MOV, Dst(od0), S(m_temp.lightAccum));
        } else {
            // The negative part of the second accumulator darkens the first output.
            const uint32_t t = AllocTemp();
            // The second output cannot show a negative value, so that part is moved to the first.
            // With 0.8 in the first accumulator and -0.3 in the second, the first output is 0.5,
            // or 0.25 at half scale.
            Emit(OP_MIN, Dst(t), S(m_temp.lightAccumDual), S(LiteralReg(0.0f)));
            if (halfScale) {
                Emit(OP_ADD, Dst(t), S(m_temp.lightAccum), S(t));
                Emit(OP_MUL, Dst(od0), S(t), S(half));
            } else {
                Emit(OP_ADD, Dst(od0), S(m_temp.lightAccum), S(t));
            }
            FreeTemp(t);
        }
    }
    if (halfScale)
        Emit(OP_MUL, Dst(od1, XYZ), S(m_temp.lightAccumDual), S(half));
    else
        Emit(OP_MOV, Dst(od1, XYZ), S(m_temp.lightAccumDual));
    Emit(OP_MOV, Dst(od1, W), S(LiteralReg(1.0f)));
}

// --- Texture coordinates ------------------------------------------------------------------

void DxShaderGen::EmitTexCoords(uint32_t count, const uint32_t* texGen) {
    const uint32_t inputSets = (m_fvf & D9_FVF_TEXCOUNT_MASK) >> D9_FVF_TEXCOUNT_SHIFT;
    // t numbers the texture outputs and k the colour outputs, separately from the stage index i.
    // Stages texture, colour, texture write oT0, oD0 and oT1.
    uint32_t t = 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t word = texGen[i];
        // An empty stage still takes a texture output, so the stages after it keep their numbers.
        if (word == DX_TEXGEN_NONE) {
            Emit(OP_MOV, Dst(REG_TEXOUT | t, XY), S(LiteralReg(0.0f)));
            t++;
            continue;
        }
        bool three = (word & DX_TEXGEN_THREE) != 0;
        // True when cur is a temporary belonging to this stage, which must free it. Inputs and
        // vectors cached in m_temp are not owned, because later stages and the haze code may read
        // them.
        bool owned = false;
        uint32_t cur = UNSET;
        const uint32_t index = word & DX_TEXGEN_INDEX_MASK;
        const uint32_t space = (word >> DX_TEXGEN_SPACE_SHIFT) & 0xF;
        if (index < 8) {
            // A texture set the vertex format lacks was never declared, so zero is written in
            // place of reading it.
            if (index >= inputSets) {
                const uint32_t zero = LiteralReg(0.0f);
                if (word & DX_TEXGEN_COLOR)
                    Emit(OP_MOV, Dst(REG_ATTROUT | k++), S(zero));
                else
                    Emit(OP_MOV, Dst(REG_TEXOUT | t++, XY), S(zero));
                continue;
            }
            cur = REG_INPUT | (7 + index);
        } else if (index == DX_TEXGEN_DEPTH && word == DX_TEXGEN_DEPTH) {
            ASSERTMSG(m_temp.oPos != UNSET, "m_temp.oPos != (unsigned)-1");
            cur = AllocTemp();
            owned = true;
            // Yields (z / w, 1 / w): clip z = 3 and w = 4 give (0.75, 0.25).
            Emit(OP_RCP, Dst(cur, Y), S(m_temp.oPos, SWZ_W));
            Emit(OP_MUL, Dst(cur, X), S(m_temp.oPos, SWZ_Z), S(cur, SWZ_Y));
        } else {
            bool xyz = false;
            // The space takes four bits, so index and space combine into one case value without
            // collisions. Cases that set xyz output three components even when the word does not
            // ask for them.
            switch (index << 4 | space) {
            case DX_TEXGEN_EYE << 4 | DX_TEXGEN_SPACE_TANGENT:
                GetEyeDirTangent();
                cur = m_temp.eyeDirTangent;
                xyz = true;
                break;
            case DX_TEXGEN_EYE << 4 | DX_TEXGEN_SPACE_VIEW:
                GetEyeDirView();
                cur = m_temp.eyeDirView;
                break;
            case DX_TEXGEN_EYE << 4 | DX_TEXGEN_SPACE_WORLD:
                GetEyeDirWorld();
                cur = m_temp.eyeDirWorld;
                break;
            case DX_TEXGEN_HALF_ANGLE << 4 | DX_TEXGEN_SPACE_TANGENT:
                GetHalfAngleTangent();
                cur = m_temp.halfAngleTangent;
                xyz = true;
                break;
            case DX_TEXGEN_HALF_ANGLE << 4 | DX_TEXGEN_SPACE_VIEW:
                GetHalfAngleView();
                cur = m_temp.halfAngleView;
                xyz = true;
                break;
            case DX_TEXGEN_HALF_ANGLE << 4 | DX_TEXGEN_SPACE_WORLD:
                GetHalfAngleWorld();
                cur = m_temp.halfAngleWorld;
                xyz = true;
                break;
            case DX_TEXGEN_LIGHT << 4 | DX_TEXGEN_SPACE_OBJECT:
                GetLightDirObject();
                cur = m_temp.lightDirObject;
                xyz = true;
                break;
            case DX_TEXGEN_LIGHT << 4 | DX_TEXGEN_SPACE_TANGENT:
                GetLightDirTangent();
                cur = m_temp.lightDirTangent;
                xyz = true;
                break;
            case DX_TEXGEN_LIGHT << 4 | DX_TEXGEN_SPACE_WORLD:
                GetLightDirWorld();
                cur = m_temp.lightDirWorld;
                xyz = true;
                break;
            case DX_TEXGEN_NORMAL << 4 | DX_TEXGEN_SPACE_OBJECT:
                cur = m_temp.normal;
                break;
            case DX_TEXGEN_NORMAL << 4 | DX_TEXGEN_SPACE_TANGENT:
                GetNormalTangent();
                cur = m_temp.normalTangent;
                break;
            case DX_TEXGEN_NORMAL << 4 | DX_TEXGEN_SPACE_VIEW:
                GetNormalView();
                cur = m_temp.normalView;
                break;
            case DX_TEXGEN_NORMAL << 4 | DX_TEXGEN_SPACE_WORLD:
                GetNormalWorld();
                cur = m_temp.normalWorld;
                break;
            case DX_TEXGEN_POSITION << 4 | DX_TEXGEN_SPACE_OBJECT:
            case DX_TEXGEN_POSITION << 4 | DX_TEXGEN_SPACE_TANGENT:
                cur = REG_INPUT | 0;
                break;
            case DX_TEXGEN_POSITION << 4 | DX_TEXGEN_SPACE_VIEW:
                GetPosView();
                cur = m_temp.posView;
                break;
            case DX_TEXGEN_POSITION << 4 | DX_TEXGEN_SPACE_WORLD:
                GetPosWorld();
                cur = m_temp.posWorld;
                break;
            default:
                // Material data can name anything: a word the stage cannot make (a depth word
                // with other bits, the two unused indices) is a zero vector like any other
                // unhandled combination.
                cur = LiteralReg(0.0f);
                LogMsg(LOG_ERROR, "Unhandled vector / space combination %u, %u.", index, space);
                break;
            }
            three = three || xyz;
        }

        if (word & DX_TEXGEN_REFLECT) {
            if (space <= DX_TEXGEN_SPACE_WORLD) {
                const uint32_t normal = SpaceNormal(space);
                // One instruction reads one input register: an input vector reflected about
                // an input normal is copied first.
                const uint32_t input = REG_INPUT;
                // The same register read twice counts as one, so a normal reflected about itself
                // needs no copy.
                if ((cur & REG_TYPE_MASK) == input && (normal & REG_TYPE_MASK) == input &&
                    cur != normal) {
                    const uint32_t copy = AllocTemp();
                    Emit(OP_MOV, Dst(copy), S(cur));
                    cur = copy;
                    owned = true;
                }
                // r is allocated before cur is freed, so the two cannot be the same register, as
                // Reflect requires. Passing the negated vector gives 2(c.n)n - c, the mirror image
                // about the normal: (0.6, 0.8, 0) about (0, 1, 0) becomes (-0.6, 0.8, 0).
                const uint32_t r = AllocTemp();
                Reflect(r, Neg(S(cur)), normal);
                if (owned)
                    FreeTemp(cur);
                cur = r;
                owned = true;
            } else {
                LogMsg(LOG_ERROR, "Unhandled vector / space combination %u, %u.", index, space);
            }
        }
        // A pooled literal meeting another literal could land in a second def register, which
        // one instruction cannot read: such a vector is moved to a temporary first.
        const bool literal = (cur & REG_TYPE_MASK) == REG_CONST;
        if (literal && (word & (DX_TEXGEN_SCREEN | DX_TEXGEN_COLOR))) {
            const uint32_t r = AllocTemp();
            Emit(OP_MOV, Dst(r), S(cur));
            cur = r;
            owned = true;
        }
        if (word & DX_TEXGEN_SCREEN) {
            const uint32_t half = LiteralReg(0.5f);
            const uint32_t r = AllocTemp();
            // Maps -1..1 to 0..1 with y flipped, since texture rows run downward: (-1, 1) becomes
            // (0, 0) and (1, -1) becomes (1, 1). There is no division by w.
            Emit(OP_MAD, Dst(r, X), S(cur, SWZ_X), S(half), S(half));
            Emit(OP_MAD, Dst(r, Y), Neg(S(cur, SWZ_Y)), S(half), S(half));
            if (owned)
                FreeTemp(cur);
            cur = r;
            owned = true;
            three = false;
        }
        if (word & (DX_TEXGEN_TRANSFORM_2D | DX_TEXGEN_TRANSFORM_3D)) {
            // The matrix is chosen by the stage index i, not by the output number, so a colour
            // stage in between does not shift it.
            const uint32_t trans = ConstReg(DX_CONST_TEX_TRANS0 + i, 3);
            const uint32_t one = LiteralReg(1.0f);
            const uint32_t a = AllocTemp();
            const uint32_t b = AllocTemp();
            if (word & DX_TEXGEN_TRANSFORM_2D) {
                // The input becomes (x, y, 1, 1), so the third and fourth elements of a row are
                // both added as offsets. With x = 0.5 and the row (2, 0, 0.25, 0) the result is
                // 1.25. If both transform bits are set, this branch wins.
                Emit(OP_MOV, Dst(a, XY), S(cur));
                Emit(OP_MOV, Dst(a, ZW), S(one));
                three = false;
            } else {
                CompleteTemp(cur, XYZ);
                Emit(OP_MOV, Dst(a, XYZ), S(cur));
                Emit(OP_MOV, Dst(a, W), S(one));
            }
            Emit(OP_DP4, Dst(b, X), S(a), S(trans));
            Emit(OP_DP4, Dst(b, Y), S(a), S(trans + 1));
            // z and w receive the same value from the third row, so a four-component output has
            // that value as its w.
            if (three || (word & DX_TEXGEN_FOUR))
                Emit(OP_DP4, Dst(b, ZW), S(a), S(trans + 2));
            if (owned)
                FreeTemp(cur);
            FreeTemp(a);
            cur = b;
            owned = true;
        }
        if (word & DX_TEXGEN_COLOR) {
            const uint32_t half = LiteralReg(0.5f);
            // The MAD below reads four components, so those this vector never wrote are filled in
            // first.
            CompleteTemp(cur, XYZW);
            const uint32_t swizzle = (word & DX_TEXGEN_COLOR_SWIZZLE) ? SWZ_WYZX : SWZ_XYZW;
            // Packs -1..1 into the 0..1 range a colour output can hold.
            Emit(OP_MAD, Dst(REG_ATTROUT | k++), S(cur, swizzle), S(half), S(half));
        } else {
            // Four components take precedence over three, and two are the default.
            const uint32_t mask = (word & DX_TEXGEN_FOUR) ? XYZW : three ? XYZ : XY;
            CompleteTemp(cur, mask);
            Emit(OP_MOV, Dst(REG_TEXOUT | t++, mask), S(cur));
        }
        if (owned)
            FreeTemp(cur);
    }
}

// --- Haze ---------------------------------------------------------------------------------

void DxShaderGen::EmitHaze(uint32_t dst) {
    const uint32_t mode = (m_lightKey & DX_LIGHTKEY_HAZE_MASK) >> DX_LIGHTKEY_HAZE_SHIFT;
    switch (mode) {
    case DX_HAZE_DISTANCE: {
        const uint32_t params = ConstReg(DX_CONST_HAZE_PARAMS, 1);
        const uint32_t d = GetViewDepth();
        // A linear ramp over view depth z: with z = 50, params.z = 0.01 and params.w = 1 the
        // factor is 0.5.
        Emit(OP_MAD, Dst(dst), Neg(S(d, SWZ_Z)), S(params, SWZ_Z), S(params, SWZ_W));
        if (d != m_temp.posView)
            FreeTemp(d);
        break;
    }
    case DX_HAZE_HEIGHT:
        EmitHeightHaze(dst);
        break;
    case DX_HAZE_NONE:
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'hazeMode'");
    }
}

// max(min(distance factor, height factor), 1 - slope x depth)
void DxShaderGen::EmitHeightHaze(uint32_t dst) {
    // Requested before GetViewDepth, which can then derive depth from the world position.
    GetPosWorld();
    const uint32_t params = ConstReg(DX_CONST_HAZE_PARAMS, 1);
    const uint32_t height = ConstReg(DX_CONST_HAZE_HEIGHT, 1);
    const uint32_t one = LiteralReg(1.0f);
    const uint32_t t = AllocTemp();
    const uint32_t d = GetViewDepth();
    Emit(OP_MAD, Dst(t, X), Neg(S(d, SWZ_Z)), S(params, SWZ_Z), S(params, SWZ_W));
    Emit(OP_MAD, Dst(t, Y), Neg(S(m_temp.posWorld, SWZ_Z)), S(height, SWZ_Z), S(height, SWZ_W));
    // The 1 is moved to t.w because the next MAD already reads the height constant, and a literal
    // would be a second constant register in that instruction.
    Emit(OP_MOV, Dst(t, W), S(one));
    Emit(OP_MAD, Dst(t, Z), Neg(S(d, SWZ_Z)), S(height, SWZ_Y), S(t, SWZ_W));
    Emit(OP_MIN, Dst(t, X), S(t, SWZ_X), S(t, SWZ_Y));
    // With a distance factor of 0.5, a height factor of 0.2, a slope of 0.002 and a depth of 100,
    // the minimum is 0.2, the floor is 1 - 0.2 = 0.8, and 0.8 is written.
    Emit(OP_MAX, Dst(dst), S(t, SWZ_X), S(t, SWZ_Z));
    FreeTemp(t);
    if (d != m_temp.posView)
        FreeTemp(d);
}

// --- Finalisation -------------------------------------------------------------------------

void DxShaderGen::Finalize() {
    // A definition always holds four floats, so the pool is padded with zeros: 6 literals become 8
    // and take 2 registers.
    while (m_literals.Count() % 4)
        m_literals.Add(0.0f);
    const uint32_t base = m_constRegIndex;
    const uint32_t groups = m_literals.Count() / 4;
    m_constRegIndex += groups;
    ASSERTMSG(m_constRegIndex <= CONST_FLOAT_OFFSET, "m_constRegIndex <= CONST_FLOAT_OFFSET");
    // Literals must not land on the bone palette a skinned program reads from c53 up.
    if (m_overflow || (m_skinned && m_constRegIndex > SHADER_MAX_VS_CONST)) {
        LogMsg(LOG_ERROR, "Vertex shader needs more than %u constant registers.",
               SHADER_MAX_VS_CONST);
        // An empty token list tells the caller that the program was refused. The bindings gathered
        // so far are left in place.
        m_tokens->Clear();
        return;
    }
    static const uint32_t s_replicate[4] = {SWZ_X, SWZ_Y, SWZ_Z, SWZ_W};
    // This pass must precede the insertion of the definitions, whose raw float bits could look
    // like constant operands. The version word also has bit 31 set, but its type bits do not match
    // a constant.
    for (uint32_t& token : *m_tokens) {
        if ((token & PARAM) && (token & REG_TYPE_MASK) == REG_CONST &&
            (token & REG_NUM_MASK) >= CONST_FLOAT_OFFSET) {
            const uint32_t index = (token & REG_NUM_MASK) - CONST_FLOAT_OFFSET;
            // With base 10, literal 5 becomes c11.y, the word 0xA055000B.
            token = 0xA0000000u | (base + index / 4) | s_replicate[index % 4] << 16;
        }
    }
    if (!groups)
        return;
    // Everything after the version token moves up by six words per definition: opcode, destination
    // and four floats.
    const unsigned rest = m_tokens->Count() - 1;
    m_tokens->SetCount(m_tokens->Count() + 6 * groups);
    uint32_t* data = m_tokens->Ptr();
    // Source and destination overlap, so memcpy would not do here.
    memmove(data + 1 + 6 * groups, data + 1, rest * sizeof(uint32_t));
    for (uint32_t g = 0; g < groups; g++) {
        uint32_t* def = data + 1 + 6 * g;
        def[0] = OP_DEF;
        def[1] = 0xA00F0000u | (base + g);
        memcpy(def + 2, &m_literals[4 * g], 4 * sizeof(float));
    }
}

} // namespace

// Runs one generator over the caller's lists. On return, tokens holds the finished program, or is
// empty if it needed too many constants; the binding entries are appended to whatever the list
// already contains.
void IDxShaderGenerate(CArray<uint32_t>* tokens, CArray<uint32_t>* bindings, uint32_t lightKey,
                       uint32_t fvf, uint32_t texGenCount, const uint32_t* texGen,
                       uint32_t boneCount) {
    DxShaderGen gen(tokens, bindings, lightKey, fvf, boneCount);
    gen.Generate(texGenCount, texGen);
}
