/*
 * Checks the programs of the post-processing passes in two ways. Vertex programs are validated and
 * then run one vertex at a time on the CPU, with their outputs compared to hand-computed positions
 * and texture coordinates. Pixel programs are drawn through the device over flat colours, and the
 * middle pixel is compared with the pass's formula worked out in double precision. Both ways rely
 * on the rule that the named constants fill consecutive registers from 0, so the vectors a test
 * passes must stand in the order of the program's names.
 */
#include "model/postproc/postprocprog.h"

#include "platform/d3d9/d3d9gl_test_util.h"
#include "platform/d3d9/d3d9vs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Sizes the register file in PptRun and is also the limit given to the validator, so a program
// that validates fits the array it is run with.
constexpr uint32_t PPT_CONSTS = 96;

// Runs a pass's vertex program over one unit-square vertex with its named constants given in
// name order.
D9VsOutput PptRun(PostProcPass pass, float x, float y,
                  const std::vector<std::vector<float>>& named) {
    const PostProcProgram v = PostProcVertexProgram(pass);
    // Registers without a named constant stay zero, so a test may pass fewer vectors than there
    // are registers.
    float constants[PPT_CONSTS][4] = {};
    // The copy takes 16 bytes whatever the vector's length, so each inner vector must hold at
    // least four floats.
    for (size_t i = 0; i < named.size(); ++i)
        std::memcpy(constants[i], named[i].data(), 16);
    float inputs[D9VS_INPUTS][4] = {};
    // Only input 0 is filled: x and y from the caller, z left at 0 and w set to 1, which is how a
    // three-float position reaches a vertex program.
    inputs[0][0] = x;
    inputs[0][1] = y;
    inputs[0][3] = 1;
    D9VsOutput out;
    D9VsRun(v.tokens, constants, PPT_CONSTS, inputs, &out);
    return out;
}

// The wave of the distortion composite, in double precision: where the grid vertex (x, y)
// lands for the wave (A, F, P).
void PptDistorted(double x, double y, double a, double f, double p, double* ox, double* oy) {
    // s is the distance from the centre of the square and is a divisor below, so the exact centre
    // (0.5, 0.5) must not be passed in.
    const double dx = x - 0.5, dy = y - 0.5, s = std::sqrt(dx * dx + dy * dy);
    const double r2 = std::sqrt(2.0);
    // Three waves are summed: w0 runs outward from the centre, while w1 and w2 run along the two
    // diagonals. Each displaces the vertex along its own direction, which is why w2 enters mx with
    // a minus and my with a plus.
    const double w0 = a * std::sin(f * s + p);
    const double w1 = a * std::sin(f * r2 * (dx + dy) + p);
    const double w2 = a * std::sin(f * r2 * (dy - dx) + p);
    const double mx = w0 * dx / s + r2 * w1 - r2 * w2;
    const double my = w0 * dy / s + r2 * w1 + r2 * w2;
    // The weight e pins the border: it rises from 0 at an edge to 1 a tenth of the way in, and the
    // two axes multiply. At x = 1/39, y = 20/39 it is 10/39, about 0.256. Values below 0.001
    // become exactly 0, so such a vertex does not move at all. The division by 3 averages the
    // three waves.
    double e = std::fmin(10 * std::fmin(x, 1 - x), 1) * std::fmin(10 * std::fmin(y, 1 - y), 1);
    if (e < 0.001)
        e = 0;
    *ox = x + e / 3 * mx;
    *oy = y + e / 3 * my;
}

} // namespace

// Each vertex program must write its whole position and all four components of every texture
// coordinate that its pixel program's stages use, because a stage would otherwise sample at an
// undefined place.
TEST(PostProcProgramTest, VertexProgramsAreValidAndWriteWhatTheirPixelProgramsRead) {
    for (unsigned p = 0; p < POSTPROC_PASSES; ++p) {
        SCOPED_TRACE(p);
        const PostProcProgram v = PostProcVertexProgram(PostProcPass(p));
        D9VsInfo info;
        char error[160] = "";
        // The validator gets the length in tokens, hence bytes / 4. A failure ends the test here,
        // since info is read next.
        ASSERT_TRUE(D9VsValidate(v.tokens, v.bytes / 4, PPT_CONSTS, &info, error, sizeof error))
            << error;
        // The validated length must equal the declared one, so nothing may follow the end token
        // within the stated size.
        EXPECT_EQ(info.tokenCount, v.bytes / 4);
        EXPECT_EQ(info.writtenPos, 0xFu);
        for (uint32_t t = 0; t < PostProcProgramStages(PostProcPass(p)); ++t)
            EXPECT_EQ(info.writtenTex[t], 0xFu) << "t" << t;
        // Pixel programs end with the end token and read the composites' constants in order.
        const PostProcProgram px = PostProcPixelProgram(PostProcPass(p));
        // 0xFFFF0101 is the ps_1_1 version token.
        EXPECT_EQ(px.tokens[0], 0xFFFF0101u);
        EXPECT_EQ(px.tokens[px.bytes / 4 - 1], 0x0000FFFFu);
    }
    const PostProcProgram tint = PostProcPixelProgram(POSTPROC_PASS_TINT);
    // Asserted rather than expected, because names[3] is read below.
    ASSERT_EQ(tint.nameCount, 4u);
    EXPECT_STREQ(tint.names[0], "BloomAmount");
    EXPECT_STREQ(tint.names[3], "PostProcTintColorComp");
    // Compares pointers, not contents: the distortion and tint passes must share one token array.
    EXPECT_EQ(PostProcPixelProgram(POSTPROC_PASS_DISTORT).tokens, tint.tokens);
}

// The position maps the unit square to clip space as 2x - 1 and 1 - 2y, so (0.25, 0.75) gives
// (-0.5, -0.5). The first coordinate set is shifted by half a texel of the given size and the
// second by an eighth.
TEST(PostProcProgramTest, CopyAndCompositeCoordinatesAreOffsetByTheScreenTexel) {
    const std::vector<float> dims = {1.0f / 1024, 1.0f / 768, 0, 0};
    for (PostProcPass pass : {POSTPROC_PASS_COPY, POSTPROC_PASS_BLOOM, POSTPROC_PASS_TINT}) {
        const D9VsOutput o = PptRun(pass, 0.25f, 0.75f, {dims});
        EXPECT_FLOAT_EQ(o.pos[0], -0.5f);
        EXPECT_FLOAT_EQ(o.pos[1], -0.5f);
        EXPECT_FLOAT_EQ(o.pos[2], 0);
        EXPECT_FLOAT_EQ(o.pos[3], 1);
        EXPECT_FLOAT_EQ(o.tex[0][0], 0.25f + 0.5f / 1024);
        EXPECT_FLOAT_EQ(o.tex[0][1], 0.75f + 0.5f / 768);
        EXPECT_FLOAT_EQ(o.tex[1][0], 0.25f + 0.125f / 1024);
        EXPECT_FLOAT_EQ(o.tex[1][1], 0.75f + 0.125f / 768);
    }
    // The unit square's corners land on the clip square's, y turned down.
    const D9VsOutput corner = PptRun(POSTPROC_PASS_COPY, 1, 0, {dims});
    EXPECT_FLOAT_EQ(corner.pos[0], 1);
    EXPECT_FLOAT_EQ(corner.pos[1], 1);
}

TEST(PostProcProgramTest, DownsampleAndBlurSampleAtTheirOffsets) {
    const D9VsOutput d =
        PptRun(POSTPROC_PASS_DOWNSAMPLE, 0.5f, 0.5f, {{1.0f / 1024, 1.0f / 768, 0, 0}});
    // Offsets in texels from the vertex's own coordinate, one pair for each of the four stages.
    const float down[4][2] = {{1, 1}, {3, 1}, {1, 3}, {3, 3}};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(d.tex[i][0], 0.5f + down[i][0] / 1024) << i;
        EXPECT_FLOAT_EQ(d.tex[i][1], 0.5f + down[i][1] / 768) << i;
    }
    // Strength 2 doubles the offsets; B moves along y what A moves along x.
    const float offsets[4] = {-2.24766f, -0.444672f, 1.33924f, 3};
    // The fourth component is the strength. With 2, the first sample lies 0.5 + 2 * -2.24766 =
    // -3.99532 texels along the blurred axis, while the other axis keeps the plain half-texel
    // shift.
    const std::vector<float> blur = {1.0f / 256, 1.0f / 192, 0, 2};
    const D9VsOutput a = PptRun(POSTPROC_PASS_BLUR_A, 0.5f, 0.25f, {blur});
    const D9VsOutput b = PptRun(POSTPROC_PASS_BLUR_B, 0.5f, 0.25f, {blur});
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(a.tex[i][0], 0.5f + (0.5f + 2 * offsets[i]) / 256, 1e-6f);
        EXPECT_NEAR(a.tex[i][1], 0.25f + 0.5f / 192, 1e-6f);
        EXPECT_NEAR(b.tex[i][0], 0.5f + 0.5f / 256, 1e-6f);
        EXPECT_NEAR(b.tex[i][1], 0.25f + (0.5f + 2 * offsets[i]) / 192, 1e-6f);
    }
}

TEST(PostProcProgramTest, MotionBlurZoomsAboutTheCentre) {
    // k = 0.1: the corner's coordinate moves a tenth of the way in; the centre stays.
    const std::vector<float> dims = {1.0f / 1024, 1.0f / 768, 0, 0};
    // For a zoom k the constant starts with k and 1 - 2k, here 0.1 and 0.8. The coordinate is
    // scaled by the second and moved by the first, so 0.5 maps to 0.5 * 0.8 + 0.1 = 0.5.
    const std::vector<float> motion = {0.1f, 0.8f, 0, 0.5f};
    const D9VsOutput corner = PptRun(POSTPROC_PASS_MOTION, 0, 0, {dims, motion});
    EXPECT_NEAR(corner.tex[0][0], (0.5f / 1024) * 0.8f + 0.1f, 1e-6f);
    EXPECT_NEAR(corner.tex[0][1], (0.5f / 768) * 0.8f + 0.1f, 1e-6f);
    // The vertex starts half a texel before the centre because the program adds that half texel
    // before it zooms.
    const D9VsOutput centre =
        PptRun(POSTPROC_PASS_MOTION, 0.5f - 0.5f / 1024, 0.5f - 0.5f / 768, {dims, motion});
    EXPECT_NEAR(centre.tex[0][0], 0.5f, 1e-6f);
    EXPECT_NEAR(centre.tex[0][1], 0.5f, 1e-6f);
}

TEST(PostProcProgramTest, DistortionMovesGridVerticesByTheWave) {
    struct Case {
        float x, y;
        float a, f, p;
    };
    const float pi = 3.1415927f;
    // The cases cover an interior vertex, two partly weighted ones near the edges, one beside the
    // centre with a large phase, a pinned corner, a point under the 0.001 cut-off (10 * 0.00005 =
    // 0.0005) and a wave of zero amplitude.
    const Case cases[] = {
        {13.0f / 39, 7.0f / 39, 0.02f, 3 * pi, 0.7f},
        {1.0f / 39, 20.0f / 39, 0.02f, 3 * pi, 0.7f},
        {38.0f / 39, 2.0f / 39, 0.05f, 10 * pi, -4},
        {20.0f / 39, 19.0f / 39, 0.03f, pi, 12.5f},
        {0, 0, 0.05f, 3 * pi, 0.7f},
        {0.00005f, 0.5f, 0.05f, 3 * pi, 0.7f},
        {0.3f, 0.6f, 0, 3 * pi, 0.7f},
    };
    const std::vector<float> dims = {1.0f / 800, 1.0f / 600, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const D9VsOutput o = PptRun(POSTPROC_PASS_DISTORT, c.x, c.y, {dims, {c.a, c.f, c.p, 0}});
        double ex, ey;
        PptDistorted(c.x, c.y, c.a, c.f, c.p, &ex, &ey);
        // The expected point is still in the unit square, so it goes through the same clip-space
        // mapping, with y turned over, before the comparison.
        EXPECT_NEAR(o.pos[0], 2 * ex - 1, 2e-6);
        EXPECT_NEAR(o.pos[1], 1 - 2 * ey, 2e-6);
        // The image warps: the coordinates stay those of the vertex as it was.
        EXPECT_FLOAT_EQ(o.tex[0][0], c.x + 0.5f / 800);
        EXPECT_FLOAT_EQ(o.tex[1][1], c.y + 0.125f / 600);
    }
}

// The pixel programs drawn by the GL device over flat-coloured targets: each pixel is the
// pass's formula of the two colours.
class PostProcPixelTest : public d9gltest::PixelTest {
  protected:
    // Draws the pass over the whole target with the scene and bloom colours and the constants
    // (in the programs' name order), and reads the middle pixel back as 0xAARRGGBB.
    uint32_t Draw(PostProcPass pass, uint32_t scene, uint32_t bloom,
                  const std::vector<std::vector<float>>& pixelConsts) {
        const PostProcProgram v = PostProcVertexProgram(pass);
        const PostProcProgram p = PostProcPixelProgram(pass);
        ID9VertexShader* vs;
        ID9PixelShader* ps;
        if (!MakePrograms(v.tokens, p.tokens, &vs, &ps))
            return 0;
        const D9VertexElement elements[] = {{0, 0, D9_DECLTYPE_FLOAT3, 0, D9_DECLUSAGE_POSITION, 0},
                                            D9_DECL_END};
        ID9VertexDeclaration* decl = nullptr;
        EXPECT_EQ(m_dev->CreateVertexDeclaration(elements, &decl), D9_OK);
        ID9Texture* textures[2] = {Flat(scene), Flat(bloom)};
        // A two-stage pass gets scene, bloom, scene, bloom, so its stages 0 and 1 see the two
        // colours. Any other pass gets the scene colour in every stage.
        for (uint32_t s = 0; s < 4; ++s)
            m_dev->SetTexture(s, textures[PostProcProgramStages(pass) == 2 ? s & 1 : 0]);
        // Register 0 holds the texel size and register 1 the motion constants. For the blur passes
        // the fourth value of register 0 is their strength; it is zero here, which makes no
        // difference over a flat target.
        const float dims[2][4] = {{1.0f / 16, 1.0f / 16, 0, 0}, {0.1f, 0.8f, 0, 0.5f}};
        m_dev->SetVertexShaderConstantF(0, &dims[0][0], 2);
        for (size_t i = 0; i < pixelConsts.size(); ++i)
            m_dev->SetPixelShaderConstantF(uint32_t(i), pixelConsts[i].data(), 1);
        m_dev->SetVertexDeclaration(decl);
        m_dev->SetVertexShader(vs);
        m_dev->SetPixelShader(ps);
        // Clearing to zero first means an uncovered middle pixel reads back as 0 instead of an
        // earlier draw's colour.
        m_dev->Clear(D9_CLEAR_TARGET, 0, 1.0f, 0);
        // Two triangles over the unit square, which the vertex program stretches over the whole
        // target. The stride of 12 is three floats.
        const float quad[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
        EXPECT_EQ(m_dev->DrawPrimitiveUP(D9_PT_TRIANGLELIST, 2, quad, 12), D9_OK);
        // Unbinds the programs, declaration and textures before the references held here are
        // released, so the next draw starts with none of them set.
        m_dev->SetPixelShader(nullptr);
        m_dev->SetVertexShader(nullptr);
        m_dev->SetVertexDeclaration(nullptr);
        for (uint32_t s = 0; s < 4; ++s)
            m_dev->SetTexture(s, nullptr);
        const uint32_t pixel = Middle();
        textures[0]->Release();
        textures[1]->Release();
        decl->Release();
        ps->Release();
        vs->Release();
        return pixel;
    }
};

struct PptRgb {
    double r, g, b;
};
// Drops the alpha byte; PptPack takes alpha as a separate argument.
PptRgb PptColour(uint32_t c) {
    return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0};
}
// Clamps each channel before rounding, as a colour written to an 8-bit target is, so formulas may
// run past 1. A value of 0.5 becomes 127.5 and rounds to 128.
uint32_t PptPack(PptRgb c, uint32_t alpha) {
    auto byte = [](double v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0), 1) * 255)); };
    return alpha << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}
TEST_F(PostProcPixelTest, PassesComputeTheirFormulas) {
    const uint32_t sceneWord = 0xFF604020, bloomWord = 0xFF40A0C0;
    const PptRgb sc = PptColour(sceneWord), bl = PptColour(bloomWord);
    const double L = 0.3, S = 0.6;
    const double T[4] = {1.0, 0.5, 0.25, 0.75};
    const double luma[3] = {0.2125, 0.7154, 0.0721};
    const double Y = sc.r * luma[0] + sc.g * luma[1] + sc.b * luma[2];
    // Applies a formula per channel and hands it the channel's index, which the lambdas use to
    // pick the matching bloom and tint components.
    auto each = [](PptRgb a, auto f) { return PptRgb{f(a.r, 0), f(a.g, 1), f(a.b, 2)}; };
    const double blv[3] = {bl.r, bl.g, bl.b};
    const std::vector<float> level(4, float(L)), sat(4, float(S));
    const std::vector<float> tint = {float(T[0]), float(T[1]), float(T[2]), float(T[3])};
    const std::vector<float> comp = {float(1 - T[0]), float(1 - T[1]), float(1 - T[2]),
                                     float(T[3])};

    // Bloom is added at twice the level. For red that is 96 + 2 * 64 * 0.3 = 134.4, so 134.
    d9gltest::ExpectNear(Draw(POSTPROC_PASS_BLOOM, sceneWord, bloomWord, {level}),
                         PptPack(each(sc, [&](double s, int i) { return s + 2 * blv[i] * L; }), 0),
                         false);
    // The smooth variant multiplies the inverses instead of adding, so it approaches white without
    // passing it: red comes to about 120 where the plain sum gives 134.
    d9gltest::ExpectNear(
        Draw(POSTPROC_PASS_BLOOM_SMOOTH, sceneWord, bloomWord, {level}),
        PptPack(each(sc, [&](double s, int i) { return 1 - (1 - 2 * blv[i] * L) * (1 - s); }), 0),
        false);
    d9gltest::ExpectNear(
        Draw(POSTPROC_PASS_SATURATION, sceneWord, bloomWord, {level, sat}),
        PptPack(each(sc, [&](double s, int i) { return Y + (s - Y) * S + 2 * blv[i] * L; }), 0),
        false);
    d9gltest::ExpectNear(Draw(POSTPROC_PASS_TINT, sceneWord, bloomWord, {level, sat, tint, comp}),
                         PptPack(each(sc,
                                      [&](double s, int i) {
                                          // d is the scene moved towards its luminance. The tint
                                          // is then a mix of multiply (m) and screen (n), weighted
                                          // by the squared luminance, so dark pixels are mostly
                                          // multiplied. With Y about 0.269 the screen share is
                                          // about 7 percent. Bloom is added last and is itself not
                                          // tinted.
                                          const double d = Y + (s - Y) * S;
                                          const double m = d * T[i], n = 1 - (1 - d) * (1 - T[i]);
                                          const double c = m + (n - m) * Y * Y;
                                          return d + (c - d) * T[3] + 2 * blv[i] * L;
                                      }),
                                 0),
                         false);
    // One flat target read four times: the downsample keeps its brightness, the blur the
    // colour (its weights add up to 1), the copy the colour and motion blur adds its alpha.
    d9gltest::ExpectNear(Draw(POSTPROC_PASS_DOWNSAMPLE, sceneWord, 0, {}),
                         PptPack(each(sc, [&](double s, int) { return s * Y; }), 0), false);
    d9gltest::ExpectNear(Draw(POSTPROC_PASS_BLUR_A, sceneWord, 0, {}), sceneWord, false);
    d9gltest::ExpectNear(Draw(POSTPROC_PASS_BLUR_B, sceneWord, 0, {}), sceneWord, false);
    d9gltest::ExpectNear(Draw(POSTPROC_PASS_COPY, sceneWord, 0, {}), sceneWord, false);
    // The alpha comes from the constant's fourth component: 0.5 * 255 = 127.5, which rounds to
    // 0x80.
    d9gltest::ExpectNear(Draw(POSTPROC_PASS_MOTION, sceneWord, 0, {{0.1f, 0.8f, 0, 0.5f}}),
                         (sceneWord & 0xFFFFFF) | 0x80000000u, true);
}
