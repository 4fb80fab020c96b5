/*
 * Checks the vertex-shader generator by running its output. Each test builds a lighting key, a
 * vertex format and texture-coordinate words and generates the program. It then either compares
 * raw tokens and bindings or has Execute validate the program, load a constant file from the
 * bindings and interpret it over one vertex. The expected values come from plain float arithmetic
 * over the same Scene and Vertex, so generator and tests share the formulas but no code.
 * Generation must come first, because its bindings decide which registers are filled.
 */
#include "dx9/dx9vsgen.h"

#include "dx9/dx9fvf.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9vs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// --- Reference arithmetic, written from the lighting and projection formulas ---------------

struct V4 {
    float v[4];
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};
// Indexed [row][column] for row vectors: a point is multiplied from the left, the translation sits
// in row 3, and Mul(a, b) applies a first and then b.
struct M4 {
    float m[4][4];
};

// Uses all four components, so w decides whether row 3, the translation, takes part: 1 for points,
// 0 for directions.
V4 Mul(const V4& p, const M4& a) { // row vector times matrix
    V4 r = {};
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            r[j] += p[i] * a.m[i][j];
    return r;
}
M4 Mul(const M4& a, const M4& b) {
    M4 r = {};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}
// Leaves w at 0 and ignores the translation. Lengths change with the matrix scale, so callers that
// need a unit vector pass the result to Norm3.
V4 Rot3(const V4& n, const M4& a) { // the 3x3 part only
    V4 r = {};
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            r[j] += n[i] * a.m[i][j];
    return r;
}
// For a rotation this undoes Rot3. With a uniform scale s the round trip multiplies by s squared:
// the scene's world matrix has scale 2, so a vector comes back four times as long.
V4 RotT3(const V4& n, const M4& a) { // by the transpose of the 3x3 part
    V4 r = {};
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            r[j] += n[i] * a.m[j][i];
    return r;
}
float Dot3(const V4& a, const V4& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// The input must not have zero length, since the division has no guard. The result's w is set to 0
// whatever the input held.
V4 Norm3(V4 a) {
    const float s = 1.0f / std::sqrt(Dot3(a, a));
    return {{a[0] * s, a[1] * s, a[2] * s, 0}};
}
V4 Sub(const V4& a, const V4& b) {
    return {{a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}};
}
V4 Scale(const V4& a, float s) {
    return {{a[0] * s, a[1] * s, a[2] * s, a[3] * s}};
}
V4 Add(const V4& a, const V4& b) {
    return {{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}};
}

// Uniform scale and rotation about one axis, followed by a translation. With axis 2, a is 0 and b
// is 1, so the x axis maps to (cos, sin, 0) times scale. Because the scale is uniform, normals can
// go through the same matrix and need just a normalisation afterwards, not an inverse transpose.
M4 Affine(float angle, float scale, float tx, float ty, float tz, int axis) {
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    M4 r = {};
    // The two other axes in cyclic order, which keeps the sense of rotation the same for each
    // choice of axis.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    r.m[axis][axis] = scale;
    r.m[a][a] = c;
    r.m[a][b] = s;
    r.m[b][a] = -s;
    r.m[b][b] = c;
    r.m[3][0] = tx;
    r.m[3][1] = ty;
    r.m[3][2] = tz;
    r.m[3][3] = 1;
    return r;
}

// --- The world the programs run in --------------------------------------------------------

struct Scene {
    // Execute loads these values into the registers the program asks for, and the tests read the
    // same values for their reference results.
    M4 world, view, proj, bone[2];
    // Not the eye point implied by the view matrix, whose x would be 1. World-space eye vectors
    // come from this constant and view-space ones from the view position, so using the wrong
    // source changes the result.
    V4 camera = {{3, -2, 10, 1}};
    V4 ambient = {{0.1f, 0.15f, 0.2f, 0}};
    // The w components of point lights carry data: ptPos.w scales the falloff over distance and
    // ptColor.w is the range beyond which the light is cut off.
    V4 dirDir[8], dirColor[8], ptPos[8], ptColor[8];
    M4 texTrans[8];
    // Distance haze is w - z * depth, here 1.1 - 0.02 * depth.
    V4 hazeParams = {{0, 0, 0.02f, 1.1f}};
    // Height haze is w - z * world height, and y is the slope of a lower bound, 1 - y * depth.
    V4 hazeHeight = {{0, 0.01f, 0.05f, 0.9f}};

    Scene() {
        world = Affine(0.5f, 2.0f, 1, 2, 3, 2);
        view = Affine(-0.3f, 1.0f, -1, 0.5f, 8, 0);
        // Column 3 copies view z into clip w, so clip w equals the view depth; m[3][3] stays 0.
        proj = {};
        proj.m[0][0] = 1.5f;
        proj.m[1][1] = 2.0f;
        proj.m[2][2] = 1.01f;
        proj.m[2][3] = 1;
        proj.m[3][2] = -0.1f;
        bone[0] = Affine(1.1f, 1.0f, -4, 0, 1, 1);
        bone[1] = Affine(-0.7f, 0.5f, 2, 5, -1, 0);
        // Each light and texture stage gets values of its own, so a program that reads the
        // register of a neighbouring index gives a visibly different result.
        for (int i = 0; i < 8; i++) {
            const float a = 0.9f * float(i);
            dirDir[i] = Norm3({{std::cos(a), std::sin(a), -0.6f - 0.1f * float(i), 0}});
            dirColor[i] = {{0.2f + 0.05f * float(i), 0.3f, 0.1f * float(i % 3), 0}};
            ptPos[i] = {{2.0f * std::cos(a) + 1, 3.0f * std::sin(a) + 2, 4.0f + float(i), 6.0f}};
            ptColor[i] = {{0.4f, 0.1f * float(i), 0.25f, 30.0f}};
            texTrans[i] =
                Affine(0.2f * float(i + 1), 1.0f + 0.1f * float(i), 0.3f, -0.2f, 0.1f, i % 3);
        }
    }
};

// Vectors are held here as plain signed values; Execute packs them when the vertex format calls
// for it. The bone index matters just to skinned formats.
struct Vertex {
    V4 pos = {{0.5f, -1.0f, 2.0f, 1}};
    V4 normal = Norm3({{0.3f, 0.4f, 0.85f, 0}});
    V4 tangent = Norm3({{1, 0, -0.35f, 0}});
    V4 binormal = Norm3({{0, 1, -0.47f, 0}});
    V4 color = {{0.9f, 0.8f, 0.7f, 0.6f}};
    V4 tex[2] = {{{0.25f, 0.75f, 0.5f, 1}}, {{-0.5f, 2.0f, 0.125f, 1}}};
    uint32_t bone = 1;
};

// Fills the registers a program's bindings name, registers holding matrix columns.
void FillMatrix(float (*c)[4], uint32_t reg, uint32_t rows, const M4& m) {
    // Register reg + k receives column k, so a four-component dot product of a row vector with
    // that register gives component k of the product. With rows = 3 the last column is left out,
    // which for an affine matrix is the constant (0, 0, 0, 1).
    for (uint32_t k = 0; k < rows; k++)
        for (int i = 0; i < 4; i++)
            c[reg + k][i] = m.m[i][k];
}

// One generated program with its bindings. Execute also fills info from the validator and out from
// the interpreter; Generate alone leaves both untouched.
struct Program {
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> bindings;
    D9VsInfo info;
    D9VsOutput out;
};

class DxVsGenTest : public testing::Test {
  protected:
    // The default of two bones matches Scene::bone and the six palette registers that Execute
    // insists on. Tests that pass another count inspect the tokens without running them.
    static void Generate(Program* run, uint32_t lightKey, uint32_t fvf,
                         std::vector<uint32_t> texGen = {}, uint32_t bones = 2) {
        CArray<uint32_t> tokens, bindings;
        IDxShaderGenerate(&tokens, &bindings, lightKey, fvf, uint32_t(texGen.size()), texGen.data(),
                          bones);
        run->tokens.assign(tokens.begin(), tokens.end());
        run->bindings.assign(bindings.begin(), bindings.end());
    }

    // Generates, validates and runs the program over the scene's vertex.
    static void Execute(Program* run, uint32_t lightKey, uint32_t fvf, std::vector<uint32_t> texGen,
                        const Scene& s, const Vertex& v) {
        Generate(run, lightKey, fvf, texGen);
        char error[200];
        // A failed assertion returns from here, so a program that does not validate is not handed
        // to the interpreter.
        ASSERT_TRUE(D9VsValidate(run->tokens.data(), run->tokens.size(), 256, &run->info, error,
                                 sizeof(error)))
            << error;
        static float c[256][4];
        // The array is static and keeps its contents between runs. Clearing it makes a register
        // that the program reads but did not bind hold zero, not a value left by the previous
        // program.
        memset(c, 0, sizeof(c));
        const M4 wv = Mul(s.world, s.view);
        // Bindings are pairs of id and register word. For example 0x00030004 means three registers
        // starting at c4.
        for (size_t i = 0; i + 1 < run->bindings.size(); i += 2) {
            const uint32_t id = run->bindings[i];
            const uint32_t reg = run->bindings[i + 1] & 0xFFFF;
            // Matrices are filled for as many columns as the program bound, so a three-register
            // binding does not spill into the constant that follows it.
            const uint32_t count = run->bindings[i + 1] >> 16;
            auto put = [&](const V4& value) { memcpy(c[reg], value.v, sizeof(value.v)); };
            if (id == DX_CONST_VIEW)
                FillMatrix(c, reg, count, s.view);
            else if (id == DX_CONST_VIEW_PROJ)
                FillMatrix(c, reg, count, Mul(s.view, s.proj));
            else if (id == DX_CONST_WORLD)
                FillMatrix(c, reg, count, s.world);
            else if (id == DX_CONST_WORLD_VIEW)
                FillMatrix(c, reg, count, wv);
            else if (id == DX_CONST_WORLD_VIEW_PROJ)
                FillMatrix(c, reg, count, Mul(wv, s.proj));
            else if (id == DX_CONST_LIGHT_AMBIENT)
                put(s.ambient);
            else if (id >= DX_CONST_LIGHT_DIR_DIFFUSE0 && id < DX_CONST_LIGHT_DIR_DIR0)
                put(s.dirColor[id - DX_CONST_LIGHT_DIR_DIFFUSE0]);
            else if (id >= DX_CONST_LIGHT_DIR_DIR0 && id < DX_CONST_LIGHT_PT_DIFFUSE0)
                put(s.dirDir[id - DX_CONST_LIGHT_DIR_DIR0]);
            else if (id >= DX_CONST_LIGHT_PT_DIFFUSE0 && id < DX_CONST_LIGHT_PT_POS0)
                put(s.ptColor[id - DX_CONST_LIGHT_PT_DIFFUSE0]);
            else if (id >= DX_CONST_LIGHT_PT_POS0 && id < DX_CONST_TEX_TRANS0)
                put(s.ptPos[id - DX_CONST_LIGHT_PT_POS0]);
            else if (id >= DX_CONST_TEX_TRANS0 && id < DX_CONST_CAMERA_POSITION)
                FillMatrix(c, reg, count, s.texTrans[id - DX_CONST_TEX_TRANS0]);
            else if (id == DX_CONST_CAMERA_POSITION)
                put(s.camera);
            else if (id == DX_CONST_HAZE_PARAMS)
                put(s.hazeParams);
            else if (id == DX_CONST_HAZE_HEIGHT)
                put(s.hazeHeight);
            else if (id == DX_CONST_BONES) {
                // The palette has a fixed place above the named constants and takes three
                // registers per bone: bone 0 in c53..c55, bone 1 in c56..c58.
                ASSERT_EQ(reg, 53u);
                ASSERT_EQ(count, 6u);
                FillMatrix(c, 53, 3, s.bone[0]);
                FillMatrix(c, 56, 3, s.bone[1]);
            } else
                ADD_FAILURE() << "unexpected constant " << id;
        }
        float in[16][4] = {};
        // Formats with a packed tangent frame store components mapped from -1..1 to 0..1, and the
        // program must expand them with 2 * x - 1. All four components are mapped, so a w of 0
        // arrives as 0.5.
        const bool packed = (fvf & D3DFVF_TANGENT_FRAME) != 0;
        auto pack = [packed](const V4& a) {
            V4 r = a;
            if (packed)
                for (int i = 0; i < 4; i++)
                    r[i] = 0.5f * a[i] + 0.5f;
            return r;
        };
        // The input register numbers are fixed: position in v0, bone index in v1, normal, tangent
        // and binormal in v2..v4, colour in v5 and the texture sets from v7.
        memcpy(in[0], v.pos.v, 16);
        // The program multiplies v1.z by 768 to get a register offset. Bone 1 is stored as 3 /
        // 768, becomes offset 3 and so addresses c56.
        in[1][2] = float(3 * v.bone) / 768.0f;
        memcpy(in[2], pack(v.normal).v, 16);
        memcpy(in[3], pack(v.tangent).v, 16);
        memcpy(in[4], pack(v.binormal).v, 16);
        memcpy(in[5], v.color.v, 16);
        memcpy(in[7], v.tex[0].v, 16);
        memcpy(in[8], v.tex[1].v, 16);
        D9VsRun(run->tokens.data(), c, 256, in, &run->out);
        // Catches a bone offset that leads a relative read outside the 256 constants.
        EXPECT_FALSE(run->out.relativeOutOfRange);
    }
};

// Compares the components whose mask bit is set. The tolerance is absolute near zero and grows
// with the value: 0.0002 for an expected 0, 0.002 for an expected 9.
void ExpectNear(const float* got, const V4& want, uint32_t mask, const char* what) {
    for (int i = 0; i < 4; i++) {
        if (mask & (1u << i)) {
            EXPECT_NEAR(got[i], want[i], 2e-4f * (1.0f + std::fabs(want[i])))
                << what << " component " << i;
        }
    }
}

// The vertex in world space: by the world matrix, or by its bone when skinned.
M4 VertexWorld(const Scene& s, const Vertex& v, bool skinned) {
    // The bone matrix replaces the world matrix and is not combined with it; the view follows
    // directly.
    return skinned ? s.bone[v.bone] : s.world;
}

// The colour outputs the lighting formulas give.
void ExpectedLighting(const Scene& s, const Vertex& v, uint32_t key, bool skinned, V4* od0,
                      V4* od1) {
    const M4 w = VertexWorld(s, v, skinned);
    const V4 pw = Mul(v.pos, w);
    const V4 nw = Norm3(Rot3(v.normal, w));
    const V4 eye = Norm3(Sub(s.camera, pw));
    const bool diffuse = key & DX_LIGHTKEY_DIFFUSE, dual = key & DX_LIGHTKEY_DUAL;
    const bool eyeMod = key & DX_LIGHTKEY_EYE_MODULATE;
    const float nde = Dot3(eye, nw);
    // In dual mode the ambient term goes to the second colour alone, so the first starts from
    // black and collects just directional light 0.
    V4 acc = dual ? V4{} : s.ambient;
    V4 accDual = s.ambient;
    const uint32_t dirs = key & 7, points = (key >> 3) & 7;
    // Without the diffuse flag light 0 is skipped, since its contribution belongs to an output
    // that is not written.
    for (uint32_t i = diffuse ? 0 : 1; i < dirs; i++) {
        // Stored directions point the way the light travels, hence the minus sign.
        float t = -Dot3(nw, s.dirDir[i]);
        // Maps -1..1 to 0..1 and squares it: a surface edge-on to the light gets 0.25 where the
        // plain term gives 0. This applies to directional lights and not to point lights.
        if (key & DX_LIGHTKEY_HALF_LAMBERT)
            t = (0.5f * t + 0.5f) * (0.5f * t + 0.5f);
        // Eye modulation takes the place of the clamp, so this term can be negative.
        t = eyeMod ? t * nde : std::max(t, 0.0f);
        V4& a = dual && i ? accDual : acc;
        a = Add(a, Scale(s.dirColor[i], t));
    }
    for (uint32_t i = 0; i < points; i++) {
        const V4 l = Sub(s.ptPos[i], pw);
        const float d = std::sqrt(Dot3(l, l));
        float t = Dot3(nw, Scale(l, 1 / d));
        t = eyeMod ? t * nde : std::max(t, 0.0f);
        // Falloff is ptPos.w / d with a strict cut-off, so a light exactly at its range adds
        // nothing. With d = 4 and w = 2 a light inside its range is halved.
        t = t / d * s.ptPos[i][3] * (d < s.ptColor[i][3] ? 1.0f : 0.0f);
        V4& a = dual ? accDual : acc;
        a = Add(a, Scale(s.ptColor[i], t));
    }
    // Halving comes before alpha is set, so an alpha of 1 stays 1.
    const float half = (key & DX_LIGHTKEY_HALF_SCALE) ? 0.5f : 1.0f;
    if (!dual) {
        *od0 = Scale(acc, half);
        (*od0)[3] = 1;
        return;
    }
    // The negative part of the second colour is moved into the first, unless there is exactly one
    // light. With 0.5 in the first and -0.2 in the second, the first becomes 0.3 while the second
    // keeps -0.2. The first colour's alpha is not set to 1 here, unlike in single mode.
    V4 o0 = acc;
    if (dirs + points != 1)
        for (int i = 0; i < 4; i++)
            o0[i] += std::min(accDual[i], 0.0f);
    *od0 = Scale(o0, half);
    *od1 = Scale(accDual, half);
    (*od1)[3] = 1;
}

constexpr uint32_t FVF_LIT = D9_FVF_XYZ | D9_FVF_NORMAL | 0x200; // two texture sets
constexpr uint32_t FVF_SKIN = D9_FVF_XYZB1 | D9_FVF_NORMAL | 0x200;
constexpr uint32_t FVF_FRAME = uint32_t(D9_FVF_XYZ) | D3DFVF_TANGENT_FRAME | 0x200;
constexpr uint32_t FVF_TANGENTS = FVF_LIT | D3DFVF_TANGENT | D3DFVF_BITANGENT;
// Haze mode 0 is distance haze, so a key of plain 0 would add a fog output; tests without haze
// have to ask for mode 2.
constexpr uint32_t NO_HAZE = DX_HAZE_NONE << DX_LIGHTKEY_HAZE_SHIFT;

// Nothing is masked: dirs and points must stay within 0..7 and haze within 0..3, or they run into
// the neighbouring fields. Key(3, 2, 0) gives 3 | 0x10 | 0x80 = 0x93.
uint32_t Key(uint32_t dirs, uint32_t points, uint32_t flags, uint32_t haze = DX_HAZE_NONE) {
    return dirs | points << 3 | haze << 6 | flags;
}

// --- Program layout -----------------------------------------------------------------------

TEST_F(DxVsGenTest, PositionOnlyProgramIsExactlyOneTransform) {
    Program run;
    Generate(&run, NO_HAZE, D9_FVF_XYZ);
    // No literal is used, so the declaration follows the version token at once with no def between
    // them.
    const std::vector<uint32_t> want = {0xFFFE0101,
                                        31,
                                        0x80000000,
                                        0x900F0000, // vs_1_1; dcl_position v0
                                        20,
                                        0x800F0000 | 4u << 28,
                                        0x80E40000 | 1u << 28,
                                        0x80E40000 | 2u << 28, // m4x4
                                        0x0000FFFF};
    EXPECT_EQ(run.tokens, want);
    EXPECT_EQ(run.bindings, (std::vector<uint32_t>{DX_CONST_WORLD_VIEW_PROJ, 0x00040000}));
}

TEST_F(DxVsGenTest, SkinnedProgramLoadsTheBoneOffsetAndPoolsItsLiteralsIntoOneDef) {
    Program run;
    // Five bones at three registers each make the count of 15.
    Generate(&run, NO_HAZE, D9_FVF_XYZB1, {}, 5);
    // The palette is bound first at c53 for all bones, then the view-projection from c0.
    EXPECT_EQ(run.bindings, (std::vector<uint32_t>{DX_CONST_BONES, 15u << 16 | 53,
                                                   DX_CONST_VIEW_PROJ, 0x00040000}));
    ASSERT_GE(run.tokens.size(), 8u);
    // def c4 = (768, 1, 0, 0) right after the version token.
    EXPECT_EQ(run.tokens[1], 81u);
    // Literals are placed after the named constants: the view-projection takes c0..c3, so the
    // first def lands in c4. The palette at c53 does not push it up.
    EXPECT_EQ(run.tokens[2], 0xA00F0004u);
    const float want[4] = {768, 1, 0, 0};
    EXPECT_EQ(memcmp(&run.tokens[3], want, 16), 0);
    // A def takes six tokens, the opcode, the register and four floats, so tokens 1..6 are used.
    // Two declarations of three tokens each then fill 7..12 and the first instruction starts at
    // 13.
    EXPECT_EQ(run.tokens[7], 31u); // then the declarations
    // mul r0.x, v1.z, c4.x; mov a0.x, r0.x follow the two dcl.
    const uint32_t mul[] = {5, 0x80010000, 0x90AA0001, 0xA0000004};
    EXPECT_EQ(memcmp(&run.tokens[13], mul, sizeof(mul)), 0);
    EXPECT_EQ(run.tokens[17], 1u);
    EXPECT_EQ(run.tokens[18], 0xB0010000u);
}

TEST_F(DxVsGenTest, FiveLiteralsTakeTwoDefsTheSecondPaddedWithZeros) {
    Program run;
    // Skin offset, frame expansion, the world position and the lighting's zero.
    Generate(&run, Key(1, 0, DX_LIGHTKEY_DIFFUSE), uint32_t(D9_FVF_XYZB1) | D3DFVF_TANGENT_FRAME);
    ASSERT_TRUE(D9VsValidate(run.tokens.data(), run.tokens.size(), 256, nullptr, nullptr, 0));
    // Counts the registers of the named constants apart from the palette. They are packed from c0,
    // so the sum is also the register of the first def.
    uint32_t named = 0;
    for (size_t i = 1; i < run.bindings.size(); i += 2)
        if (run.bindings[i - 1] != DX_CONST_BONES)
            named += run.bindings[i] >> 16;
    // The values appear in order of first use. The fifth literal is itself 0, and three padding
    // zeros follow it.
    const float first[4] = {768, 2, -1, 1}, second[4] = {0, 0, 0, 0};
    EXPECT_EQ(run.tokens[1], 81u);
    EXPECT_EQ(run.tokens[2], 0xA00F0000u | named);
    EXPECT_EQ(memcmp(&run.tokens[3], first, 16), 0);
    EXPECT_EQ(run.tokens[7], 81u);
    EXPECT_EQ(run.tokens[8], 0xA00F0000u | (named + 1));
    EXPECT_EQ(memcmp(&run.tokens[9], second, 16), 0);
    EXPECT_EQ(run.tokens[13], 31u);
}

TEST_F(DxVsGenTest, EachConstantIsBoundOnceInOrderOfFirstUse) {
    Program run;
    // The eye vector in tangent and world space and the half angle all share the camera and
    // the world matrix.
    Generate(&run, NO_HAZE, FVF_TANGENTS, {0x218, 0x38, 0x239});
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < run.bindings.size(); i += 2)
        ids.push_back(run.bindings[i]);
    // The transform takes c0..c3 and the world matrix three registers from c4, which puts the
    // camera at c7 and the light direction at c8.
    EXPECT_EQ(ids, (std::vector<uint32_t>{DX_CONST_WORLD_VIEW_PROJ, DX_CONST_WORLD,
                                          DX_CONST_CAMERA_POSITION, DX_CONST_LIGHT_DIR_DIR0}));
    // Registers follow one another from c0.
    EXPECT_EQ(run.bindings[3], 3u << 16 | 4);
    EXPECT_EQ(run.bindings[5], 1u << 16 | 7);
    EXPECT_EQ(run.bindings[7], 1u << 16 | 8);
}

TEST_F(DxVsGenTest, TooManyNamedConstantsGiveAnEmptyProgram) {
    Program run;
    // Seven texture transforms (21 registers) with view-space vectors and seven lights of
    // each kind need more than the 53 registers below the palette.
    std::vector<uint32_t> words(7, 0x8000 | 0x10000 | 0x239);
    // The count passes the limit even before the world, view and haze constants: 21 for the
    // texture transforms, 28 for the lights, 4 for the position and 1 for ambient make 54.
    words[0] = 0x8000 | 0x22B;
    Generate(&run, Key(7, 7, DX_LIGHTKEY_DIFFUSE, DX_HAZE_HEIGHT), FVF_LIT, words);
    EXPECT_TRUE(run.tokens.empty());
}

// --- What the programs compute ------------------------------------------------------------

TEST_F(DxVsGenTest, PositionIsTransformedWholeOrThroughTheVertexBone) {
    const Scene s;
    Vertex v;
    for (uint32_t fvf : {uint32_t(D9_FVF_XYZ), uint32_t(FVF_SKIN)}) {
        for (uint32_t bone : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << fvf << " bone " << bone);
            v.bone = bone;
            Program run;
            Execute(&run, NO_HAZE, fvf, {}, s, v);
            const bool skinned = fvf == FVF_SKIN;
            // Multiplied step by step, whereas the program uses one combined matrix, or the bone
            // followed by the view-projection. The unskinned format must give the same position
            // for both bone indices.
            const V4 want = Mul(Mul(Mul(v.pos, VertexWorld(s, v, skinned)), s.view), s.proj);
            ExpectNear(run.out.pos, want, 0xF, "oPos");
            // Relative addressing is expected exactly when the position goes through the palette.
            EXPECT_EQ(run.info.relative, skinned);
        }
    }
}

TEST_F(DxVsGenTest, LightingMatchesTheFormulasForEveryVariant) {
    const Scene s;
    const Vertex v;
    struct Case {
        uint32_t key;
        uint32_t fvf;
    };
    const uint32_t D = DX_LIGHTKEY_DIFFUSE, DU = DX_LIGHTKEY_DUAL, E = DX_LIGHTKEY_EYE_MODULATE,
                   H = DX_LIGHTKEY_HALF_LAMBERT, S = DX_LIGHTKEY_HALF_SCALE;
    // The cases cover no lights, one and up to seven of a kind, both colour outputs alone and
    // together, skinned vertices, and a packed frame whose normal must be expanded before it is
    // used.
    const Case cases[] = {
        {Key(1, 0, D), FVF_LIT},          {Key(3, 2, D), FVF_LIT},
        {Key(7, 0, D), FVF_LIT},          {Key(0, 7, D), FVF_LIT},
        {Key(4, 3, D), FVF_SKIN},         {Key(3, 0, D | H), FVF_LIT},
        {Key(3, 2, D | E), FVF_LIT},      {Key(2, 2, D | S), FVF_LIT},
        {Key(3, 0, DU), FVF_LIT},         {Key(1, 1, D | DU), FVF_LIT},
        {Key(1, 0, D | DU | S), FVF_LIT}, {Key(3, 2, D | DU | S | H), FVF_SKIN},
        {Key(2, 1, D | E), FVF_FRAME},    {Key(0, 0, D), FVF_LIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "key 0x" << c.key << " fvf 0x" << c.fvf);
        Program run;
        Execute(&run, c.key, c.fvf, {}, s, v);
        V4 od0 = {}, od1 = {};
        ExpectedLighting(s, v, c.key, c.fvf == FVF_SKIN, &od0, &od1);
        // An output that the key does not ask for must stay unwritten, not merely hold zero.
        if (c.key & D) {
            EXPECT_EQ(run.info.writtenColor[0], 0xFu);
            ExpectNear(run.out.color[0], od0, 0xF, "oD0");
        } else {
            EXPECT_EQ(run.info.writtenColor[0], 0u);
        }
        if (c.key & DU)
            ExpectNear(run.out.color[1], od1, 0xF, "oD1");
        else
            EXPECT_EQ(run.info.writtenColor[1], 0u);
    }
}

TEST_F(DxVsGenTest, UnlitVerticesTakeTheirColourOrWhiteAndNoLightConstants) {
    const Scene s;
    const Vertex v;
    // The key asks for five lights on purpose. A vertex colour takes precedence even when a normal
    // is present, and without a normal or a colour the result is white in both outputs.
    const uint32_t key = Key(3, 2, DX_LIGHTKEY_DIFFUSE | DX_LIGHTKEY_DUAL);
    struct Case {
        uint32_t fvf;
        V4 want;
    } cases[] = {{D9_FVF_XYZ | D9_FVF_NORMAL | D9_FVF_DIFFUSE, v.color},
                 {D9_FVF_XYZ, {{1, 1, 1, 1}}}};
    for (const Case& c : cases) {
        Program run;
        Execute(&run, key, c.fvf, {}, s, v);
        ExpectNear(run.out.color[0], c.want, 0xF, "oD0");
        ExpectNear(run.out.color[1], c.want, 0xF, "oD1");
        EXPECT_EQ(run.bindings.size(), 2u); // the transform alone
    }
    Program none;
    // Light counts alone produce no colour; one of the two output flags has to be set.
    Execute(&none, Key(3, 2, 0), FVF_LIT, {}, s, v);
    EXPECT_EQ(none.info.writtenColor[0] | none.info.writtenColor[1], 0u);
}

TEST_F(DxVsGenTest, PointLightAtItsRangeContributesNothing) {
    Scene s;
    s.world = Affine(0, 1, 0, 0, 0, 2); // identity, so that the distance is exactly 4
    Vertex v;
    v.pos = {{1, 2, 3, 1}};
    s.ptPos[0] = {{1, 2, 7, 2}};
    const uint32_t key = Key(0, 1, DX_LIGHTKEY_DIFFUSE);
    const V4 ambient = {{s.ambient[0], s.ambient[1], s.ambient[2], 1}};
    // The second range is the next float above 4, the smallest step that brings the light inside
    // the strict comparison.
    for (float range : {4.0f, std::nextafter(4.0f, 5.0f)}) {
        SCOPED_TRACE(range);
        s.ptColor[0][3] = range;
        Program run;
        Execute(&run, key, FVF_LIT, {}, s, v);
        V4 od0, od1;
        ExpectedLighting(s, v, key, false, &od0, &od1);
        ExpectNear(run.out.color[0], od0, 0xF, "oD0");
        if (range == 4.0f)
            ExpectNear(run.out.color[0], ambient, 0xF, "oD0");
        else
            EXPECT_GT(run.out.color[0][0], ambient[0] + 0.01f);
    }
}

TEST_F(DxVsGenTest, TextureCoordinatesMatchTheirVectors) {
    const Scene s;
    const Vertex v;
    const M4 wv = Mul(s.world, s.view);
    const V4 pw = Mul(v.pos, s.world);
    const V4 pv = Mul(v.pos, wv);
    const V4 clip = Mul(pv, s.proj);
    const V4 nw = Norm3(Rot3(v.normal, s.world));
    const V4 nv = Norm3(Rot3(v.normal, wv));
    const V4 eyeW = Norm3(Sub(s.camera, pw));
    const V4 eyeV = Norm3(Scale(pv, -1));
    // The direction towards the light is the negated stored one, so subtracting it adds the light
    // vector to the eye vector.
    const V4 halfW = Norm3(Sub(eyeW, s.dirDir[0]));
    const V4 lightW = Scale(s.dirDir[0], -1);
    // Not normalised: the world scale of 2 stays in, and the object-space light case expects a
    // vector of length 2. The tangent-space cases normalise it later.
    const V4 lightObj = RotT3(lightW, s.world);
    // Components come out in the order tangent, binormal, normal, and the sum is normalised after
    // the three products.
    auto tangentSpace = [&](const V4& a) {
        return Norm3({{Dot3(v.tangent, a), Dot3(v.binormal, a), Dot3(v.normal, a), 0}});
    };
    // The normal has to be of unit length for this to be a mirror reflection; nw, nv and the
    // vertex normal are.
    auto reflect = [](const V4& a, const V4& n) { return Sub(a, Scale(n, 2 * Dot3(a, n))); };
    auto transform = [&](V4 a, uint32_t stage) { return Mul(a, s.texTrans[stage]); };

    struct Case {
        const char* name;
        uint32_t word;
        uint32_t mask; // components written to the output
        V4 want;
        bool color = false;
    };
    const V4 zero = {};
    // In each word the low four bits choose the source, the next ones the space, and 0x100 or
    // 0x200 asks for four or three components instead of two. So 0x128 is the eye vector in view
    // space with four components, mask 0xF. The 2-D transform replaces z with 1, so matrix row 2
    // acts as a second offset and the vertex's own z of 0.5 must not show.
    const Case cases[] = {
        {"set 0", 0x0, 0x3, v.tex[0]},
        {"set 1, three", 0x201, 0x7, v.tex[1]},
        {"set 1, four", 0x101, 0xF, v.tex[1]},
        {"missing set", 0x5, 0x3, zero},
        {"depth", 13, 0x3, {{clip[2] / clip[3], 1 / clip[3], 0, 0}}},
        {"eye world", 0x38, 0x3, eyeW},
        {"eye view, four", 0x128, 0xF, eyeV},
        {"eye tangent", 0x18, 0x7, tangentSpace(Scale(RotT3(eyeW, s.world), -1))},
        {"eye world reflected", 0x2038, 0x3, reflect(Scale(eyeW, -1), nw)},
        {"set 0 reflected about the object normal", 0x2000, 0x3,
         reflect(Scale(v.tex[0], -1), v.normal)},
        {"position reflected about the view normal", 0x202C, 0x3, reflect(Scale(pv, -1), nv)},
        {"half angle world", 0x39, 0x7, halfW},
        {"half angle view", 0x29, 0x7, Rot3(halfW, s.view)},
        {"half angle tangent", 0x19, 0x7, tangentSpace(RotT3(halfW, s.world))},
        {"light world", 0x3A, 0x7, lightW},
        {"light object", 0x0A, 0x7, lightObj},
        {"light tangent", 0x1A, 0x7, tangentSpace(lightObj)},
        {"normal object", 0x10B, 0xF, v.normal},
        {"normal tangent", 0x11B, 0xF, {{0, 0, 1, 1}}},
        {"normal view", 0x22B, 0x7, nv},
        {"position view", 0x12C, 0xF, pv},
        {"position world", 0x23C, 0x7, pw},
        {"position object", 0x20C, 0x7, v.pos},
        {"screen mapped position", 0x42C, 0x3, {{0.5f * pv[0] + 0.5f, 0.5f - 0.5f * pv[1], 0, 0}}},
        {"2-D transform", 0x8000, 0x3, transform(V4{{v.tex[0][0], v.tex[0][1], 1, 1}}, 0)},
        {"3-D transform, three", 0x10201, 0x7,
         transform(V4{{v.tex[1][0], v.tex[1][1], v.tex[1][2], 1}}, 0)},
        {"normal as colour",
         0x2003B,
         0xF,
         {{0.5f * nw[0] + 0.5f, 0.5f * nw[1] + 0.5f, 0.5f * nw[2] + 0.5f, 0}},
         true},
        {"unhandled eye object", 0x08, 0x3, zero},
        {"unhandled word 14", 0x0E, 0x3, zero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program run;
        Execute(&run, NO_HAZE, FVF_TANGENTS, {c.word}, s, v);
        if (c.color) {
            EXPECT_EQ(run.info.writtenColor[0], 0xFu);
            // normalWorld's w holds 1 / length before normalisation: compare xyz.
            ExpectNear(run.out.color[0], c.want, 0x7, "oD0");
            // A colour word writes oD0 and uses up no texture output, so there is no oT0 to
            // compare.
            continue;
        }
        EXPECT_EQ(run.info.writtenTex[0], c.mask);
        // For four-component words w is checked as written by the mask above, but its value is not
        // compared.
        ExpectNear(run.out.tex[0], c.want, c.mask & 0x7, "oT0");
    }
}

TEST_F(DxVsGenTest, EmptyAndColourEntriesKeepTheTextureOutputsInOrder) {
    const Scene s;
    const Vertex v;
    Program run;
    // Empty; normal to colour with the swizzle; set 1; 2-D transform of set 0 at position 3.
    Execute(&run, NO_HAZE, FVF_LIT, {DX_TEXGEN_NONE, 0x6003B, 0x1, 0x8000}, s, v);
    // An empty entry still takes an output and writes zeros, which keeps later coordinates in
    // their places.
    EXPECT_EQ(run.info.writtenTex[0], 0x3u);
    ExpectNear(run.out.tex[0], {}, 0x3, "oT0");
    ExpectNear(run.out.tex[1], v.tex[1], 0x3, "oT1");
    // The matrix goes by position in the list and the output by the number of texture entries
    // before it. The word at position 3 therefore uses texTrans[3] but lands in oT2, because the
    // colour entry took no output.
    const V4 moved = Mul(V4{{v.tex[0][0], v.tex[0][1], 1, 1}}, s.texTrans[3]);
    ExpectNear(run.out.tex[2], moved, 0x3, "oT2");
    EXPECT_EQ(run.info.writtenTex[3], 0u);
    EXPECT_EQ(run.info.writtenColor[0], 0xFu);
    const V4 nw = Norm3(Rot3(v.normal, s.world));
    // .wyzx: the red channel carries w, which normalisation leaves as 1 / length.
    EXPECT_NEAR(run.out.color[0][1], 0.5f * nw[1] + 0.5f, 1e-4f);
    EXPECT_NEAR(run.out.color[0][2], 0.5f * nw[1 + 1] + 0.5f, 1e-4f);
    EXPECT_NEAR(run.out.color[0][3], 0.5f * nw[0] + 0.5f, 1e-4f);
    // The transform at position 3 binds grTexTrans3.
    bool found = false;
    for (size_t i = 0; i < run.bindings.size(); i += 2)
        found = found || run.bindings[i] == DX_CONST_TEX_TRANS0 + 3;
    EXPECT_TRUE(found);
}

TEST_F(DxVsGenTest, HazeIsDistanceOrHeightOrNothing) {
    const Scene s;
    Vertex v;
    for (bool skinned : {false, true}) {
        SCOPED_TRACE(skinned);
        const uint32_t fvf = skinned ? FVF_SKIN : FVF_LIT;
        const V4 pw = Mul(v.pos, VertexWorld(s, v, skinned));
        const float depth = Mul(pw, s.view)[2];
        const float distance = s.hazeParams[3] - s.hazeParams[2] * depth;
        const float height = s.hazeHeight[3] - s.hazeHeight[2] * pw[2];
        // A lower bound on the height result, so the darker of the two haze terms cannot win
        // without limit. For the unskinned vertex depth is about 14.47, giving distance 0.81,
        // height 0.55 and floor 0.86: the smaller of the first two is 0.55 and the floor decides.
        const float floorTerm = 1 - s.hazeHeight[1] * depth;
        struct Case {
            uint32_t mode;
            std::vector<uint32_t> texGen;
            float want;
        } cases[] = {
            {DX_HAZE_DISTANCE, {}, distance},
            {DX_HAZE_DISTANCE, {0x12C}, distance}, // depth from the view position
            {DX_HAZE_HEIGHT, {}, std::max(std::min(distance, height), floorTerm)},
            {DX_HAZE_NONE, {}, 0},
        };
        for (const Case& c : cases) {
            Program run;
            Execute(&run, Key(0, 0, 0, c.mode), fvf, c.texGen, s, v);
            // Without haze the fog output must not be written at all; with it the full mask is
            // expected.
            EXPECT_EQ(run.info.writtenFog, c.mode == DX_HAZE_NONE ? 0u : 0xFu);
            EXPECT_NEAR(run.out.fog, c.want, 1e-4f);
        }
    }
}

TEST_F(DxVsGenTest, EveryCombinationValidates) {
    const uint32_t fvfs[] = {D9_FVF_XYZ,
                             FVF_LIT,
                             FVF_SKIN,
                             FVF_FRAME,
                             FVF_TANGENTS,
                             FVF_SKIN | D3DFVF_TANGENT_FRAME,
                             FVF_LIT | D9_FVF_DIFFUSE};
    const uint32_t flags[] = {0, DX_LIGHTKEY_DIFFUSE, DX_LIGHTKEY_DUAL,
                              DX_LIGHTKEY_DIFFUSE | DX_LIGHTKEY_DUAL | DX_LIGHTKEY_HALF_SCALE,
                              DX_LIGHTKEY_DIFFUSE | DX_LIGHTKEY_EYE_MODULATE |
                                  DX_LIGHTKEY_HALF_LAMBERT};
    const std::vector<uint32_t> texGens[] = {
        {}, {0x0, 13}, {0x218, 0x119, 0x2A}, {0x2038, 0x842C, 0x20A}, {0x6003B, 0x1, 0x1001B}};
    int count = 0;
    for (uint32_t fvf : fvfs)
        for (uint32_t flag : flags)
            for (uint32_t haze = 0; haze < 3; haze++)
                for (const auto& words : texGens) {
                    Program run;
                    Generate(&run, Key(2, 1, flag, haze), fvf, words);
                    char error[200];
                    // Tangent space needs a tangent frame, the others a normal.
                    const bool tangents = (fvf & (D3DFVF_TANGENT_FRAME | D3DFVF_TANGENT));
                    // The reference loop variable makes &words the address of an array element, so
                    // it tells which list is in use. List 2 holds the tangent-space eye and
                    // half-angle words.
                    if (!tangents && &words == &texGens[2])
                        continue;
                    // A bare position has no normal, which the lists from index 2 on need for
                    // reflection or as a colour source.
                    if (fvf == D9_FVF_XYZ && &words > &texGens[1])
                        continue;
                    EXPECT_TRUE(D9VsValidate(run.tokens.data(), run.tokens.size(), 256, nullptr,
                                             error, sizeof(error)))
                        << std::hex << fvf << " " << flag << " " << haze << ": " << error;
                    count++;
                }
    // Guards against the skips emptying the test. Of 7 * 5 * 3 * 5 = 525 combinations, 60 are
    // dropped for lack of a tangent frame and 30 more for lack of a normal, leaving 435.
    EXPECT_GT(count, 350);
}

} // namespace
