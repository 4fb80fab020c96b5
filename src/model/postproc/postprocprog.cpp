#include "model/postproc/postprocprog.h"

#include <bit>

namespace {

// --- Token words ------------------------------------------------------------------------------

enum : uint32_t {
    PPG_MOV = 1,
    PPG_ADD = 2,
    PPG_MAD = 4,
    PPG_MUL = 5,
    PPG_RSQ = 7,
    PPG_DP3 = 8,
    PPG_MIN = 10,
    PPG_SGE = 13,
    PPG_LRP = 18,
    PPG_FRC = 19,
    PPG_DCL = 31,
    PPG_TEX = 66,
    PPG_DEF = 81,
    PPG_END = 0x0000FFFF,
    PPG_VS11 = 0xFFFE0101,
    PPG_PS11 = 0xFFFF0101,

    // Register types.
    PPG_R = 0, // temporary
    PPG_V = 1, // vertex input
    PPG_C = 2, // constant
    PPG_T = 3, // pixel texture register
    PPG_OPOS = 4,
    PPG_OT = 6, // vertex texture-coordinate output

    // Write masks.
    PPG_X = 0x1,
    PPG_Y = 0x2,
    PPG_Z = 0x4,
    PPG_XY = 0x3,
    PPG_XYZ = 0x7,
    PPG_ZW = 0xC,
    PPG_A = 0x8,
    PPG_ALL = 0xF,

    // Swizzles.
    PPG_XYZW = 0xE4,
    PPG_XXXX = 0x00,
    PPG_YYYY = 0x55,
    PPG_ZZZZ = 0xAA,
    PPG_WWWW = 0xFF,
    PPG_ZWZW = 0xEE,

    // Source modifiers.
    PPG_NEG = 1,
    PPG_COMP = 6, // 1 - x

    // Destination modifiers: saturate, and the shifts x2 and d2.
    PPG_SAT = 0x1,
    PPG_X2 = 0x10,
    PPG_D2 = 0xF0,
};

constexpr uint32_t PpgDst(uint32_t type, uint32_t reg, uint32_t mask = PPG_ALL, uint32_t mod = 0) {
    return 0x80000000u | (type & 7) << 28 | mask << 16 | (mod & 0xF) << 20 | (mod >> 4) << 24 | reg;
}
constexpr uint32_t PpgSrc(uint32_t type, uint32_t reg, uint32_t swizzle = PPG_XYZW,
                          uint32_t mod = 0) {
    return 0x80000000u | (type & 7) << 28 | mod << 24 | swizzle << 16 | reg;
}
constexpr uint32_t PpgF(float f) {
    return std::bit_cast<uint32_t>(f);
}

// Shorthand registers.
constexpr uint32_t R(uint32_t n, uint32_t swizzle = PPG_XYZW, uint32_t mod = 0) {
    return PpgSrc(PPG_R, n, swizzle, mod);
}
constexpr uint32_t C(uint32_t n, uint32_t swizzle = PPG_XYZW, uint32_t mod = 0) {
    return PpgSrc(PPG_C, n, swizzle, mod);
}
constexpr uint32_t T(uint32_t n, uint32_t mod = 0) {
    return PpgSrc(PPG_T, n, PPG_XYZW, mod);
}
constexpr uint32_t V0 = PpgSrc(PPG_V, 0);
constexpr uint32_t V0NEG = PpgSrc(PPG_V, 0, PPG_XYZW, PPG_NEG);
constexpr uint32_t DR(uint32_t n, uint32_t mask = PPG_ALL, uint32_t mod = 0) {
    return PpgDst(PPG_R, n, mask, mod);
}
constexpr uint32_t DT(uint32_t n, uint32_t mask = PPG_ALL) {
    return PpgDst(PPG_OT, n, mask);
}
constexpr uint32_t DPOS(uint32_t mask) {
    return PpgDst(PPG_OPOS, 0, mask);
}

// One instruction a line in the tables below.
// clang-format off
// Every vertex program opens with the position input and its two constants: c10 = (2, -2, 0,
// 1) and c11 = (-1, 1, 0.5, 0.125).
#define PPG_VS_HEAD                                                                              \
    PPG_VS11, PPG_DCL, 0x80000000u, 0x900F0000u, PPG_DEF, PpgDst(PPG_C, 10), PpgF(2), PpgF(-2),  \
        PpgF(0), PpgF(1), PPG_DEF, PpgDst(PPG_C, 11), PpgF(-1), PpgF(1), PpgF(0.5f),             \
        PpgF(0.125f)
// The unit-square vertex (x, y) to the clip position (2x - 1, 1 - 2y), from the temporary that
// holds (x, y).
#define PPG_VS_CLIP(reg)                                                                         \
    PPG_MUL, DR(reg, PPG_XY), R(reg), C(10), PPG_ADD, DPOS(PPG_XY), R(reg), C(11), PPG_MOV,      \
        DPOS(PPG_ZW), C(10)

constexpr float PPG_LUMA[3] = {0.2125f, 0.7154f, 0.0721f};
constexpr float PPG_SQRT2 = 1.41421356f;

// --- Vertex programs ---------------------------------------------------------------------------

// Scene and bloom coordinates: (x, y) + 0.5 D into t0, (x, y) + 0.125 D into t1, with D the
// screen's inverse dimensions (c0).
constexpr uint32_t PPG_VS_COPY[] = {
    PPG_VS_HEAD,
    PPG_MOV, DR(0), V0,
    PPG_VS_CLIP(0),
    PPG_MOV, DR(2), C(11),
    PPG_MAD, DT(0), C(0), R(2, PPG_ZZZZ), V0,
    PPG_MAD, DT(1), C(0), R(2, PPG_WWWW), V0,
    PPG_END,
};

// Four samples at (x, y) + 2 D + (+-1, +-1) D.
constexpr uint32_t PPG_VS_DOWNSAMPLE[] = {
    PPG_VS_HEAD,
    PPG_DEF, PpgDst(PPG_C, 12), PpgF(1), PpgF(1), PpgF(3), PpgF(1),
    PPG_DEF, PpgDst(PPG_C, 13), PpgF(1), PpgF(3), PpgF(3), PpgF(3),
    PPG_MOV, DR(0), V0,
    PPG_VS_CLIP(0),
    PPG_MOV, DR(2), C(12),
    PPG_MOV, DR(3), C(13),
    PPG_MAD, DT(0, PPG_XY), C(0), R(2), V0,
    PPG_MAD, DT(1, PPG_XY), C(0), R(2, PPG_ZWZW), V0,
    PPG_MAD, DT(2, PPG_XY), C(0), R(3), V0,
    PPG_MAD, DT(3, PPG_XY), C(0), R(3, PPG_ZWZW), V0,
    PPG_MOV, DT(0, PPG_ZW), C(10),
    PPG_MOV, DT(1, PPG_ZW), C(10),
    PPG_MOV, DT(2, PPG_ZW), C(10),
    PPG_MOV, DT(3, PPG_ZW), C(10),
    PPG_END,
};

// Four samples along one axis at the offsets x strength, from the texel's centre; c0 is
// (1 / w, 1 / h, 0, strength). `axis` is the component the offsets move.
#define PPG_VS_BLUR(axis, across)                                                                \
    PPG_VS_HEAD, PPG_DEF, PpgDst(PPG_C, 12), PpgF(-2.24766f), PpgF(-0.444672f), PpgF(1.33924f),  \
        PpgF(3), PPG_MOV, DR(0), V0, PPG_VS_CLIP(0), PPG_MOV, DR(2), C(12), PPG_MUL, DR(2),      \
        R(2), C(0, PPG_WWWW), PPG_MOV, DR(3), C(11), PPG_ADD, DR(4), R(2), R(3, PPG_ZZZZ),       \
        PPG_MOV, DR(5, across), R(3, PPG_ZZZZ), PPG_MOV, DR(5, axis), R(4, PPG_XXXX), PPG_MAD,   \
        DT(0, PPG_XY), R(5), C(0), V0, PPG_MOV, DR(5, axis), R(4, PPG_YYYY), PPG_MAD,            \
        DT(1, PPG_XY), R(5), C(0), V0, PPG_MOV, DR(5, axis), R(4, PPG_ZZZZ), PPG_MAD,            \
        DT(2, PPG_XY), R(5), C(0), V0, PPG_MOV, DR(5, axis), R(4, PPG_WWWW), PPG_MAD,            \
        DT(3, PPG_XY), R(5), C(0), V0, PPG_MOV, DT(0, PPG_ZW), C(10), PPG_MOV, DT(1, PPG_ZW),    \
        C(10), PPG_MOV, DT(2, PPG_ZW), C(10), PPG_MOV, DT(3, PPG_ZW), C(10), PPG_END

constexpr uint32_t PPG_VS_BLUR_A[] = {PPG_VS_BLUR(PPG_X, PPG_Y)};
constexpr uint32_t PPG_VS_BLUR_B[] = {PPG_VS_BLUR(PPG_Y, PPG_X)};

// A zoom about the centre: ((x, y) + 0.5 D) (1 - 2k) + k, with c1 = (k, 1 - 2k, 0, amount).
constexpr uint32_t PPG_VS_MOTION[] = {
    PPG_VS_HEAD,
    PPG_MOV, DR(0), V0,
    PPG_VS_CLIP(0),
    PPG_MOV, DR(2), C(11),
    PPG_MAD, DR(3), C(0), R(2, PPG_ZZZZ), V0,
    PPG_MOV, DR(4), C(1),
    PPG_MAD, DT(0, PPG_XY), R(3), R(4, PPG_YYYY), R(4, PPG_XXXX),
    PPG_MOV, DT(0, PPG_ZW), C(10),
    PPG_END,
};

// The grid vertex moves by a third of e (w0 u + sqrt2 w1 (1, 1) + sqrt2 w2 (-1, 1)), where
// d = (x, y) - 0.5, u = d / |d|, wi = A sin(F si + P) for s = |d|, sqrt2 (dx + dy) and
// sqrt2 (dy - dx), and e fades the wave out towards the screen's edges. c1 is (A, F, P, 0).
// The sine is a polynomial of degree 13 after reducing its argument to [-pi, pi). The texture
// coordinates stay those of the vertex as it was.
constexpr uint32_t PPG_VS_DISTORT[] = {
    PPG_VS_HEAD,
    PPG_DEF, PpgDst(PPG_C, 12), PpgF(-0.5f), PpgF(-0.5f), PpgF(0), PpgF(0),
    PPG_DEF, PpgDst(PPG_C, 13), PpgF(PPG_SQRT2), PpgF(PPG_SQRT2), PpgF(0), PpgF(0),
    PPG_DEF, PpgDst(PPG_C, 14), PpgF(-PPG_SQRT2), PpgF(PPG_SQRT2), PpgF(0), PpgF(0),
    PPG_DEF, PpgDst(PPG_C, 15), PpgF(0.159154943f), PpgF(0.5f), PpgF(6.28318531f),
        PpgF(-3.14159265f),
    PPG_DEF, PpgDst(PPG_C, 16), PpgF(1.0f / 6227020800.0f), PpgF(-1.0f / 39916800.0f),
        PpgF(1.0f / 362880.0f), PpgF(-1.0f / 5040.0f),
    PPG_DEF, PpgDst(PPG_C, 17), PpgF(1.0f / 120.0f), PpgF(-1.0f / 6.0f), PpgF(1), PpgF(10),
    PPG_DEF, PpgDst(PPG_C, 18), PpgF(0.001f), PpgF(1.0f / 3.0f), PpgF(1), PpgF(0),
    PPG_DEF, PpgDst(PPG_C, 19), PpgF(0), PpgF(PPG_SQRT2), PpgF(-PPG_SQRT2), PpgF(0),
    PPG_DEF, PpgDst(PPG_C, 20), PpgF(0), PpgF(PPG_SQRT2), PpgF(PPG_SQRT2), PpgF(0),
    // d, |d| and the three wave arguments
    PPG_ADD, DR(0), V0, C(12),
    PPG_DP3, DR(1, PPG_X), R(0), R(0),
    PPG_RSQ, DR(1, PPG_Y), R(1, PPG_XXXX),
    PPG_MUL, DR(1, PPG_Z), R(1, PPG_XXXX), R(1, PPG_YYYY),
    PPG_MOV, DR(2, PPG_X), R(1, PPG_ZZZZ),
    PPG_DP3, DR(2, PPG_Y), R(0), C(13),
    PPG_DP3, DR(2, PPG_Z), R(0), C(14),
    PPG_MOV, DR(3), C(1),
    PPG_MAD, DR(2, PPG_XYZ), R(2), R(3, PPG_YYYY), R(3, PPG_ZZZZ),
    // into [-pi, pi)
    PPG_MOV, DR(4), C(15),
    PPG_MAD, DR(2, PPG_XYZ), R(2), R(4, PPG_XXXX), R(4, PPG_YYYY),
    PPG_FRC, DR(5, PPG_XY), R(2),
    PPG_FRC, DR(6, PPG_XY), R(2, PPG_ZZZZ),
    PPG_MOV, DR(5, PPG_Z), R(6, PPG_XXXX),
    PPG_MAD, DR(5, PPG_XYZ), R(5), R(4, PPG_ZZZZ), R(4, PPG_WWWW),
    // the sines, times A
    PPG_MUL, DR(6, PPG_XYZ), R(5), R(5),
    PPG_MOV, DR(7), C(16),
    PPG_MOV, DR(8), C(17),
    PPG_MAD, DR(9, PPG_XYZ), R(6), R(7, PPG_XXXX), R(7, PPG_YYYY),
    PPG_MAD, DR(9, PPG_XYZ), R(9), R(6), R(7, PPG_ZZZZ),
    PPG_MAD, DR(9, PPG_XYZ), R(9), R(6), R(7, PPG_WWWW),
    PPG_MAD, DR(9, PPG_XYZ), R(9), R(6), R(8, PPG_XXXX),
    PPG_MAD, DR(9, PPG_XYZ), R(9), R(6), R(8, PPG_YYYY),
    PPG_MAD, DR(9, PPG_XYZ), R(9), R(6), R(8, PPG_ZZZZ),
    PPG_MUL, DR(9, PPG_XYZ), R(9), R(5),
    PPG_MUL, DR(9, PPG_XYZ), R(9), R(3, PPG_XXXX),
    // the displacement
    PPG_MUL, DR(10, PPG_XY), R(0), R(1, PPG_YYYY),
    PPG_MUL, DR(10, PPG_XY), R(10), R(9, PPG_XXXX),
    PPG_DP3, DR(11, PPG_X), R(9), C(19),
    PPG_DP3, DR(11, PPG_Y), R(9), C(20),
    PPG_ADD, DR(10, PPG_XY), R(10), R(11),
    // the edge factor, cut below 0.001, and a third of it
    PPG_ADD, DR(11, PPG_XY), V0NEG, R(8, PPG_ZZZZ),
    PPG_MIN, DR(11, PPG_XY), R(11), V0,
    PPG_MUL, DR(11, PPG_XY), R(11), R(8, PPG_WWWW),
    PPG_MIN, DR(11, PPG_XY), R(11), R(8, PPG_ZZZZ),
    PPG_MUL, DR(11, PPG_X), R(11, PPG_XXXX), R(11, PPG_YYYY),
    PPG_MOV, DR(7), C(18),
    PPG_SGE, DR(11, PPG_Y), R(11, PPG_XXXX), R(7, PPG_XXXX),
    PPG_MUL, DR(11, PPG_X), R(11, PPG_XXXX), R(11, PPG_YYYY),
    PPG_MUL, DR(11, PPG_X), R(11, PPG_XXXX), R(7, PPG_YYYY),
    PPG_MAD, DR(10, PPG_XY), R(10), R(11, PPG_XXXX), V0,
    PPG_VS_CLIP(10),
    PPG_MOV, DR(2), C(11),
    PPG_MAD, DT(0), C(0), R(2, PPG_ZZZZ), V0,
    PPG_MAD, DT(1), C(0), R(2, PPG_WWWW), V0,
    PPG_END,
};

// --- Pixel programs ----------------------------------------------------------------------------

#define PPG_DEF_LUMA(reg)                                                                        \
    PPG_DEF, PpgDst(PPG_C, reg), PpgF(PPG_LUMA[0]), PpgF(PPG_LUMA[1]), PpgF(PPG_LUMA[2]), PpgF(0)
#define PPG_DEF_SPLAT(reg, v) PPG_DEF, PpgDst(PPG_C, reg), PpgF(v), PpgF(v), PpgF(v), PpgF(v)

constexpr uint32_t PPG_PS_COPY[] = {
    PPG_PS11,
    PPG_TEX, PpgDst(PPG_T, 0),
    PPG_MOV, DR(0), T(0),
    PPG_END,
};

// The previous frame's colour with the amount (c0.a) as its alpha.
constexpr uint32_t PPG_PS_MOTION[] = {
    PPG_PS11,
    PPG_TEX, PpgDst(PPG_T, 0),
    PPG_MOV, DR(0), T(0),
    PPG_MOV, DR(0, PPG_A), C(0),
    PPG_END,
};

// scene + 2 bloom B (c0 = B).
constexpr uint32_t PPG_PS_BLOOM[] = {
    PPG_PS11,
    PPG_TEX, PpgDst(PPG_T, 0),
    PPG_TEX, PpgDst(PPG_T, 1),
    PPG_MUL, DR(1, PPG_ALL, PPG_X2), T(1), C(0),
    PPG_ADD, DR(0), T(0), R(1),
    PPG_END,
};

// 1 - (1 - 2 bloom B) (1 - scene): a screen blend.
constexpr uint32_t PPG_PS_BLOOM_SMOOTH[] = {
    PPG_PS11,
    PPG_TEX, PpgDst(PPG_T, 0),
    PPG_TEX, PpgDst(PPG_T, 1),
    PPG_MUL, DR(1, PPG_ALL, PPG_X2), T(1), C(0),
    PPG_MUL, DR(0), R(1, PPG_XYZW, PPG_COMP), T(0, PPG_COMP),
    PPG_MOV, DR(0), R(0, PPG_XYZW, PPG_COMP),
    PPG_END,
};

// lerp(Y, scene, saturate(S)) + 2 bloom B, Y the scene's luminance; c0 = B, c1 = S.
constexpr uint32_t PPG_PS_SATURATION[] = {
    PPG_PS11,
    PPG_DEF_LUMA(2),
    PPG_TEX, PpgDst(PPG_T, 0),
    PPG_TEX, PpgDst(PPG_T, 1),
    PPG_DP3, DR(1), T(0), C(2),
    PPG_MOV, DR(0, PPG_ALL, PPG_SAT), C(1),
    PPG_LRP, DR(0), R(0), T(0), R(1),
    PPG_MUL, DR(1, PPG_ALL, PPG_X2), T(1), C(0),
    PPG_ADD, DR(0), R(0), R(1),
    PPG_END,
};

// d = lerp(Y, scene, S); m = d T where dark, n = 1 - (1 - d) T' where bright, c = lerp(m, n,
// Y^2); out = lerp(d, c, T.a) + 2 bloom B. c0 = B, c1 = S, c2 = T, c3 = T' (1 - T in colour).
// Eight instructions: c - d is d (T - 1) + Y^2 (n - m) = -d T' + Y^2 (1 - lerp(d, T, T')), and
// the last two halve and double so that the bloom term joins in one step.
constexpr uint32_t PPG_PS_TINT[] = {
    PPG_PS11,
    PPG_DEF_LUMA(4),
    PPG_TEX, PpgDst(PPG_T, 0),
    PPG_TEX, PpgDst(PPG_T, 1),
    PPG_DP3, DR(1), T(0), C(4),
    PPG_LRP, PpgDst(PPG_T, 0), C(1), T(0), R(1),
    PPG_MUL, DR(1), R(1), R(1),
    PPG_LRP, DR(0), T(0), C(2), C(3),
    PPG_MUL, DR(0), R(0, PPG_XYZW, PPG_COMP), R(1),
    PPG_MAD, DR(0), T(0), C(3, PPG_XYZW, PPG_NEG), R(0),
    PPG_MAD, DR(0, PPG_ALL, PPG_D2), C(2, PPG_WWWW), R(0), T(0),
    PPG_MAD, DR(0, PPG_ALL, PPG_X2), T(1), C(0), R(0),
    PPG_END,
};

// The average of four samples, times its own luminance: a brightness pass.
constexpr uint32_t PPG_PS_DOWNSAMPLE[] = {
    PPG_PS11,
    PPG_DEF_LUMA(0),
    PPG_TEX, PpgDst(PPG_T, 0),
    PPG_TEX, PpgDst(PPG_T, 1),
    PPG_TEX, PpgDst(PPG_T, 2),
    PPG_TEX, PpgDst(PPG_T, 3),
    PPG_ADD, DR(0, PPG_ALL, PPG_D2), T(0), T(1),
    PPG_ADD, DR(1, PPG_ALL, PPG_D2), T(2), T(3),
    PPG_ADD, DR(0, PPG_ALL, PPG_D2), R(0), R(1),
    PPG_DP3, DR(1), R(0), C(0),
    PPG_MUL, DR(0), R(0), R(1),
    PPG_END,
};

// Four weighted samples (the weights sum to 1).
constexpr uint32_t PPG_PS_BLUR[] = {
    PPG_PS11,
    PPG_DEF_SPLAT(0, 0.147914f),
    PPG_DEF_SPLAT(1, 0.487427f),
    PPG_DEF_SPLAT(2, 0.328026f),
    PPG_DEF_SPLAT(3, 0.0366328f),
    PPG_TEX, PpgDst(PPG_T, 0),
    PPG_TEX, PpgDst(PPG_T, 1),
    PPG_TEX, PpgDst(PPG_T, 2),
    PPG_TEX, PpgDst(PPG_T, 3),
    PPG_MUL, DR(0), T(0), C(0),
    PPG_MAD, DR(0), T(1), C(1), R(0),
    PPG_MAD, DR(0), T(2), C(2), R(0),
    PPG_MAD, DR(0), T(3), C(3), R(0),
    PPG_END,
};

// clang-format on
#undef PPG_VS_HEAD
#undef PPG_VS_CLIP
#undef PPG_VS_BLUR
#undef PPG_DEF_LUMA
#undef PPG_DEF_SPLAT

// --- Constant names ----------------------------------------------------------------------------

constexpr const char* PPG_NAMES_DIMS[] = {"ScreenDimsInv"};
constexpr const char* PPG_NAMES_BLUR[] = {"BlurParams"};
constexpr const char* PPG_NAMES_MOTION_VS[] = {"ScreenDimsInv", "MotionBlur"};
constexpr const char* PPG_NAMES_DISTORT_VS[] = {"ScreenDimsInv", "DistortAFT"};
constexpr const char* PPG_NAMES_MOTION_PS[] = {"MotionBlur"};
constexpr const char* PPG_NAMES_BLOOM[] = {"BloomAmount"};
constexpr const char* PPG_NAMES_SATURATION[] = {"BloomAmount", "PostProcSaturation"};
constexpr const char* PPG_NAMES_TINT[] = {"BloomAmount", "PostProcSaturation", "PostProcTintColor",
                                          "PostProcTintColorComp"};

template <size_t N, size_t M>
constexpr PostProcProgram PpgMake(const uint32_t (&tokens)[N], const char* const (&names)[M]) {
    return {tokens, uint32_t(N * 4), names, uint32_t(M)};
}
template <size_t N> constexpr PostProcProgram PpgMake(const uint32_t (&tokens)[N]) {
    return {tokens, uint32_t(N * 4), nullptr, 0};
}

struct PpgPassPrograms {
    PostProcProgram vertex;
    PostProcProgram pixel;
    uint32_t stages;
};

// By PostProcPass.
const PpgPassPrograms PPG_PASSES[POSTPROC_PASSES] = {
    {PpgMake(PPG_VS_COPY, PPG_NAMES_DIMS), PpgMake(PPG_PS_BLOOM, PPG_NAMES_BLOOM), 2},
    {PpgMake(PPG_VS_COPY, PPG_NAMES_DIMS), PpgMake(PPG_PS_BLOOM_SMOOTH, PPG_NAMES_BLOOM), 2},
    {PpgMake(PPG_VS_COPY, PPG_NAMES_DIMS), PpgMake(PPG_PS_SATURATION, PPG_NAMES_SATURATION), 2},
    {PpgMake(PPG_VS_COPY, PPG_NAMES_DIMS), PpgMake(PPG_PS_TINT, PPG_NAMES_TINT), 2},
    {PpgMake(PPG_VS_DISTORT, PPG_NAMES_DISTORT_VS), PpgMake(PPG_PS_TINT, PPG_NAMES_TINT), 2},
    {PpgMake(PPG_VS_BLUR_A, PPG_NAMES_BLUR), PpgMake(PPG_PS_BLUR), 4},
    {PpgMake(PPG_VS_BLUR_B, PPG_NAMES_BLUR), PpgMake(PPG_PS_BLUR), 4},
    {PpgMake(PPG_VS_COPY, PPG_NAMES_DIMS), PpgMake(PPG_PS_COPY), 1},
    {PpgMake(PPG_VS_DOWNSAMPLE, PPG_NAMES_DIMS), PpgMake(PPG_PS_DOWNSAMPLE), 4},
    {PpgMake(PPG_VS_MOTION, PPG_NAMES_MOTION_VS), PpgMake(PPG_PS_MOTION, PPG_NAMES_MOTION_PS), 1},
};

} // namespace

PostProcProgram PostProcVertexProgram(PostProcPass pass) {
    return PPG_PASSES[pass].vertex;
}

PostProcProgram PostProcPixelProgram(PostProcPass pass) {
    return PPG_PASSES[pass].pixel;
}

uint32_t PostProcProgramStages(PostProcPass pass) {
    return PPG_PASSES[pass].stages;
}
