/*
 * Checks the vertex shader code from four sides: the validator's verdict and the facts it reports,
 * the interpreter's numeric results, the length found for a program, and what a device accepts
 * when asked to create a shader. Programs are token streams put together with Program, whose
 * parameter words come from Dst and Src; the tests hand the finished words to Validate, and those
 * that run them pass the same words on to D9VsRun. The two device tests end by releasing what they
 * made and expecting a live object count of zero, so a shader left behind by a refused creation
 * fails them.
 */
#include "platform/d3d9/d3d9check.h"
#include "platform/d3d9/d3d9vs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Register types, placed by Dst and Src in the field from bit 28. Among the outputs, RAST 0 is the
// position and RAST 1 the fog, ATTR holds the colours and TEX the texture coordinates.
enum : uint32_t { R = 0, V = 1, C = 2, A = 3, RAST = 4, ATTR = 5, TEX = 6 };
// Op stores the opcode word bare, with no parameter count in it, so a reader must know how many
// words each opcode takes.
enum : uint32_t {
    MOV = 1,
    ADD = 2,
    MAD = 4,
    MUL = 5,
    RCP = 6,
    RSQ = 7,
    DP3 = 8,
    MIN = 10,
    MAX = 11,
    SLT = 12,
    SGE = 13,
    M4X4 = 20,
    M4X3 = 21,
    END = 0x0000FFFF,
};

// Bit 31 marks a parameter word, the register type sits at bit 28, and the mask at bit 16 has x =
// 1, y = 2, z = 4, w = 8. Dst(RAST, 0) gives 0xC00F0000, the oPos word spelled out in the first
// test.
uint32_t Dst(uint32_t type, uint32_t reg, uint32_t mask = 0xF) {
    return 0x80000000u | type << 28 | mask << 16 | reg;
}
// A swizzle has two bits for each component, x lowest, naming the component to read: 0xE4 is 11 10
// 01 00, so xyzw unchanged. 0x00, 0x55, 0xAA and 0xFF replicate x, y, z and w, and 0x1B gives
// wzyx. Negate sets bit 24; relative sets bit 13, which adds a0.x to the register number.
uint32_t Src(uint32_t type, uint32_t reg, uint32_t swizzle = 0xE4, bool negate = false,
             bool relative = false) {
    return 0x80000000u | type << 28 | (negate ? 1u : 0u) << 24 | swizzle << 16 |
           (relative ? 0x2000u : 0u) | reg;
}
// Copies the bits rather than converting, since def carries its floats as raw words; memcpy does
// this without breaking the aliasing rules.
uint32_t F(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return bits;
}

// A program under construction: version first, end token on Finish.
struct Program {
    // The upper half 0xFFFE marks a vertex shader, and 0x0101 is version 1.1.
    std::vector<uint32_t> t{0xFFFE0101};
    // Three words: the opcode, the usage with its index from bit 16, and the v register with a
    // full mask. Position on v0 gives 31, 0x80000000, 0x900F0000.
    Program& Dcl(uint32_t usage, uint32_t reg, uint32_t index = 0) {
        t.insert(t.end(), {31, 0x80000000u | index << 16 | usage, Dst(V, reg)});
        return *this;
    }
    // Six words, of which the last four are raw floats and not parameter words, so a reader has to
    // step over them by count.
    Program& Def(uint32_t reg, float x, float y, float z, float w) {
        t.insert(t.end(), {81, Dst(C, reg), F(x), F(y), F(z), F(w)});
        return *this;
    }
    // Nothing checks the parameters against the opcode, which lets the refusal tests write
    // malformed instructions.
    Program& Op(uint32_t op, std::initializer_list<uint32_t> params) {
        t.push_back(op);
        t.insert(t.end(), params);
        return *this;
    }
    // Works on a copy, so t itself stays open; tests that need a program without its end token
    // take t directly.
    std::vector<uint32_t> Finish() {
        std::vector<uint32_t> done = t;
        done.push_back(END);
        return done;
    }
};

// Turns the validator's answer into one string to compare: "ok" on success, else its message. A
// caller that does not want the info has it written to a local.
std::string Validate(const std::vector<uint32_t>& tokens, uint32_t constants = 96,
                     D9VsInfo* info = nullptr) {
    char error[128];
    D9VsInfo local;
    if (D9VsValidate(tokens.data(), tokens.size(), constants, info ? info : &local, error,
                     sizeof(error))) {
        return "ok";
    }
    return error;
}

// The words are spelled out here instead of built, so the encoding is checked apart from Dst and
// Src.
TEST(D9VsTest, PositionOnlyProgramValidatesAndTransforms) {
    // dcl v0; m4x4 oPos, v0, c0
    const std::vector<uint32_t> tokens = {0xFFFE0101, 31,         0x80000000, 0x900F0000, 20,
                                          0xC00F0000, 0x90E40000, 0xA0E40000, 0x0000FFFF};
    D9VsInfo info;
    ASSERT_EQ(Validate(tokens, 96, &info), "ok");
    // Counts the version and the end token too: 1 + 3 for dcl + 4 for m4x4 + 1.
    EXPECT_EQ(info.tokenCount, 9u);
    // The matrix multiply costs one slot for each of its four rows, and the dcl costs none.
    EXPECT_EQ(info.slots, 4u);
    EXPECT_EQ(info.tempCount, 0u);
    // One past the last register read: m4x4 from c0 reaches c3.
    EXPECT_EQ(info.highestConstant, 4u);
    EXPECT_EQ(info.inputs[0], uint32_t(D9_DECLUSAGE_POSITION));
    EXPECT_EQ(info.inputs[1], uint32_t(D9VS_NO_INPUT));

    // Each row is dotted with v0 = (1, 2, 3, 1): 1 + 10 = 11, 2 x 2 = 4, 3 x 3 = 9, and the last
    // row picks z = 3 for w.
    const float constants[4][4] = {{1, 0, 0, 10}, {0, 2, 0, 0}, {0, 0, 3, 0}, {0, 0, 1, 0}};
    float inputs[16][4] = {};
    inputs[0][0] = 1;
    inputs[0][1] = 2;
    inputs[0][2] = 3;
    inputs[0][3] = 1;
    D9VsOutput out;
    D9VsRun(tokens.data(), constants, 4, inputs, &out);
    EXPECT_EQ(out.pos[0], 11.0f);
    EXPECT_EQ(out.pos[1], 4.0f);
    EXPECT_EQ(out.pos[2], 9.0f);
    EXPECT_EQ(out.pos[3], 3.0f);
    EXPECT_FALSE(out.relativeOutOfRange);
}

// The skinned position path: bone index scaled by 768 into a0.x, bone rows relative to it.
std::vector<uint32_t> SkinnedProgram() {
    // Bone n arrives in v1.z as n / 255. Times 768 that is a little over 3n, so rounding down
    // lands on the first of the bone's three rows: n = 2 gives 6.02, hence 53 + 6 = c59. The m4x3
    // leaves r1.w unwritten, so c4.y = 1 fills it before the m4x4 reads all of r1.
    return Program()
        .Def(4, 768.0f, 1.0f, 0.0f, 0.0f)
        .Dcl(D9_DECLUSAGE_POSITION, 0)
        .Dcl(D9_DECLUSAGE_BLENDINDICES, 1)
        .Op(MUL, {Dst(R, 0, 1), Src(V, 1, 0xAA), Src(C, 4, 0x00)})
        .Op(MOV, {Dst(A, 0, 1), Src(R, 0, 0x00)})
        .Op(M4X3, {Dst(R, 1, 7), Src(V, 0), Src(C, 53, 0xE4, false, true)})
        .Op(MOV, {Dst(R, 1, 8), Src(C, 4, 0x55)})
        .Op(M4X4, {Dst(RAST, 0), Src(R, 1), Src(C, 0)})
        .Finish();
}

TEST(D9VsTest, RelativeBonesRoundDownAndStayInRange) {
    const std::vector<uint32_t> tokens = SkinnedProgram();
    D9VsInfo info;
    ASSERT_EQ(Validate(tokens, 256, &info), "ok");
    EXPECT_TRUE(info.relative);
    // One term each for mul, mov, m4x3, mov and m4x4, in program order; def and dcl take no slots.
    EXPECT_EQ(info.slots, 1u + 1 + 3 + 1 + 4);

    // c4 stays zero in this array, yet the program reads (768, 1, 0, 0) there, since its own def
    // supplies that register.
    std::vector<float> c(256 * 4, 0.0f);
    auto set = [&](uint32_t reg, float x, float y, float z, float w) {
        c[reg * 4] = x;
        c[reg * 4 + 1] = y;
        c[reg * 4 + 2] = z;
        c[reg * 4 + 3] = w;
    };
    for (uint32_t i = 0; i < 4; i++) {
        set(i, i == 0, i == 1, i == 2, i == 3); // identity view-projection
    }
    set(59, 1, 0, 0, 5); // bone 2: a translation by (5, 6, 7)
    set(60, 0, 1, 0, 6);
    set(61, 0, 0, 1, 7);
    const auto* constants = reinterpret_cast<const float(*)[4]>(c.data());
    // v0 is (1, 1, 1, 1); v1 starts as zeros and gets its z from each case.
    float inputs[16][4] = {{1, 1, 1, 1}};
    // With v0.x = 1, bone 2 gives x = 1 + 5 = 6. The index 84 / 255 scales to 252.99, rounds down
    // to 252 and reaches 53 + 252 = 305, past the 256 constants, which must set the flag without
    // failing the run.
    struct Case {
        float index; // v1.z
        float x;
        bool outside;
    };
    // 0.0085 x 768 = 6.53: rounding down gives bone 2 (register 59), to nearest would not.
    const Case cases[] = {{2.0f / 255.0f, 6.0f, false},
                          {0.0085f, 6.0f, false},
                          {0.0f, 0.0f, false},           // bone 0 is all zeros here
                          {84.0f / 255.0f, 0.0f, true}}; // register 305: read as zeros
    for (const Case& k : cases) {
        inputs[1][2] = k.index;
        D9VsOutput out;
        D9VsRun(tokens.data(), constants, 256, inputs, &out);
        EXPECT_EQ(out.pos[0], k.x) << k.index;
        // w holds in the out-of-range case as well, because it comes from c4.y and not from the
        // bone rows.
        EXPECT_EQ(out.pos[3], 1.0f);
        EXPECT_EQ(out.relativeOutOfRange, k.outside) << k.index;
    }
}

TEST(D9VsTest, ArithmeticKnownAnswers) {
    // With c10 = (0, 4, -2, 0.5) and v0 = (1, 2, 3, 4), r0 collects rcp 0 = infinity, rsq 4 = 0.5,
    // slt -2 < 0.5 = 1 and sge -2 >= 0.5 = 0, one component for each instruction, then moves to
    // TEX 0. TEX 1 gathers dp3, mad, min and max the same way: min(3, -2) and max(-4, -2) both
    // give -2.
    const std::vector<uint32_t> tokens =
        Program()
            .Def(10, 0.0f, 4.0f, -2.0f, 0.5f)
            .Dcl(D9_DECLUSAGE_POSITION, 0)
            .Op(RCP, {Dst(R, 0, 1), Src(C, 10, 0x00)})
            .Op(RSQ, {Dst(R, 0, 2), Src(C, 10, 0x55)})
            .Op(SLT, {Dst(R, 0, 4), Src(C, 10, 0xAA), Src(C, 10, 0xFF)})
            .Op(SGE, {Dst(R, 0, 8), Src(C, 10, 0xAA), Src(C, 10, 0xFF)})
            .Op(MOV, {Dst(TEX, 0), Src(R, 0)})
            .Op(DP3, {Dst(TEX, 1, 1), Src(V, 0), Src(C, 10)})
            .Op(MAD, {Dst(TEX, 1, 2), Src(V, 0, 0x55), Src(C, 10, 0xFF), Src(V, 0, 0x00, true)})
            .Op(MIN, {Dst(TEX, 1, 4), Src(V, 0, 0xAA), Src(C, 10, 0xAA)})
            .Op(MAX, {Dst(TEX, 1, 8), Src(V, 0, 0xFF, true), Src(C, 10, 0xAA)})
            .Op(ADD, {Dst(ATTR, 1, 3), Src(V, 0, 0x1B), Src(C, 10)}) // v0.wzyx + c10
            .Op(MOV, {Dst(RAST, 1), Src(C, 10, 0xFF)})
            .Op(MOV, {Dst(RAST, 0), Src(V, 0)})
            .Finish();
    D9VsInfo info;
    ASSERT_EQ(Validate(tokens, 16, &info), "ok");
    // Four writes with the masks 1, 2, 4 and 8 add up to the full mask.
    EXPECT_EQ(info.writtenTex[1], 0xFu);
    EXPECT_EQ(info.writtenColor[1], 3u);
    const float inputs[16][4] = {{1, 2, 3, 4}};
    D9VsOutput out;
    // The constant array can be null here: the one constant read is c10, which the def supplies.
    D9VsRun(tokens.data(), nullptr, 16, inputs, &out);
    EXPECT_TRUE(std::isinf(out.tex[0][0]) && out.tex[0][0] > 0);
    EXPECT_EQ(out.tex[0][1], 0.5f);
    EXPECT_EQ(out.tex[0][2], 1.0f);
    EXPECT_EQ(out.tex[0][3], 0.0f);
    EXPECT_EQ(out.tex[1][0], 2.0f); // 0 + 8 - 6
    EXPECT_EQ(out.tex[1][1], 0.0f); // 2 x 0.5 - 1
    EXPECT_EQ(out.tex[1][2], -2.0f);
    EXPECT_EQ(out.tex[1][3], -2.0f);
    // v0.wzyx starts 4, 3; adding 0 and 4 from c10 gives 4 and 7.
    EXPECT_EQ(out.color[1][0], 4.0f);
    EXPECT_EQ(out.color[1][1], 7.0f);
    EXPECT_EQ(out.color[1][2], 0.0f); // not written
    EXPECT_EQ(out.fog, 0.5f);
    EXPECT_EQ(out.pos[3], 4.0f);
}

// Each row pairs a program with a piece of the message expected for it. The validator reports a
// single message, so a new row must not trip some other check before the one it is meant for.
TEST(D9VsTest, ValidationRefusesWhatThePlatformRefuses) {
    const uint32_t oPos = Dst(RAST, 0);
    // Gives a row its own program with v0 already declared, so that reading v0 is not the fault
    // found.
    auto base = [] { return Program().Dcl(D9_DECLUSAGE_POSITION, 0); };
    // 33 matrix multiplies at 4 slots each make 132, where vs_1_1 allows 128; 32 of them would
    // just fit.
    std::vector<uint32_t> longProgram = base().t;
    for (int i = 0; i < 33; i++) {
        longProgram.insert(longProgram.end(), {M4X4, oPos, Src(V, 0), Src(C, 0)});
    }
    longProgram.push_back(END);
    // The vector is copied out before the temporary Program goes away at the end of the statement.
    std::vector<uint32_t> noEnd = base().Op(MOV, {oPos, Src(V, 0)}).t;
    struct Case {
        std::vector<uint32_t> tokens;
        const char* error;
    };
    // Writes are tracked by component: writing r0.x does not allow r0.y to be read. Ranges count
    // each register touched, so m4x4 from c94 reaches c97 and fails against 96. A matrix multiply
    // that writes r0 while reading r0 would change its own source between rows. In the last rows
    // END sits where a parameter belongs, and the instruction must be refused as cut short.
    const Case cases[] = {
        {base().Op(MOV, {Dst(R, 0), Src(R, 1)}).Op(MOV, {oPos, Src(V, 0)}).Finish(),
         "r1 read before it is written"},
        {base().Op(MOV, {Dst(R, 0, 1), Src(V, 0)}).Op(MOV, {oPos, Src(R, 0, 0x55)}).Finish(),
         "r0 read before it is written"},
        {base().Op(ADD, {oPos, Src(C, 0), Src(C, 1)}).Finish(), "two constant registers"},
        {base().Op(ADD, {oPos, Src(V, 0), Src(V, 1)}).Finish(), "v1 read without"},
        {base().Dcl(D9_DECLUSAGE_NORMAL, 1).Op(ADD, {oPos, Src(V, 0), Src(V, 1)}).Finish(),
         "two input registers"},
        {base().Op(MOV, {Dst(ATTR, 0), Src(V, 0)}).Finish(), "oPos is not fully written"},
        {base().Op(MOV, {Dst(R, 12), Src(V, 0)}).Op(MOV, {oPos, Src(V, 0)}).Finish(),
         "beyond the 12 temporaries"},
        {base().Op(MOV, {oPos, Src(V, 0)}).Dcl(D9_DECLUSAGE_NORMAL, 2).Finish(),
         "dcl after the first instruction"},
        {base().Dcl(D9_DECLUSAGE_POSITION, 1).Op(MOV, {oPos, Src(V, 0)}).Finish(),
         "declared twice"},
        {base().Op(RCP, {Dst(R, 0), Src(V, 0)}).Op(MOV, {oPos, Src(V, 0)}).Finish(),
         "replicate swizzle"},
        {base().Op(M4X4, {oPos, Src(V, 0), Src(C, 94)}).Finish(), "c97 beyond the 96"},
        {base().Def(96, 1, 1, 1, 1).Op(MOV, {oPos, Src(V, 0)}).Finish(), "def c96 beyond"},
        {base().Op(M4X3, {Dst(R, 0), Src(V, 0), Src(C, 0)}).Op(MOV, {oPos, Src(V, 0)}).Finish(),
         "write mask"},
        {base()
             .Op(MOV, {Dst(R, 0), Src(V, 0)})
             .Op(M4X4, {Dst(R, 0), Src(R, 0), Src(C, 0)})
             .Op(MOV, {oPos, Src(R, 0)})
             .Finish(),
         "writes its own vector source"},
        {base().Op(MOV, {oPos, Src(C, 0, 0xE4, false, true)}).Finish(), "a0.x read before"},
        {base().Op(ADD, {Dst(A, 0, 1), Src(V, 0), Src(V, 0)}).Op(MOV, {oPos, Src(V, 0)}).Finish(),
         "a0 is written only by mov"},
        {base().Op(MOV, {oPos, Src(ATTR, 0)}).Finish(), "cannot be read"},
        {base().Op(0x1F0, {}).Finish(), "not supported"},
        {longProgram, "132 instruction slots"},
        {noEnd, "no end token"},
        {{0xFFFE0101, 31, END}, "dcl cut short by the end token"},
        {{0xFFFE0101, 81, END}, "def runs past the end"},
        {base().Op(MOV, {oPos, END}).t, "instruction cut short by the end token"},
    };
    // Matching a fragment leaves the rest of the message free to change; both texts are printed on
    // a mismatch.
    for (const Case& c : cases) {
        const std::string error = Validate(c.tokens);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.error << " / " << error;
    }
    std::vector<uint32_t> version = base().Op(MOV, {oPos, Src(V, 0)}).Finish();
    // Swapping just the version word of a valid program leaves the version as its sole fault.
    version[0] = 0xFFFE0200;
    EXPECT_NE(Validate(version).find("not vs_1_1"), std::string::npos);
    // With no tokens and nowhere to put the info or the message, the call must still return false.
    EXPECT_FALSE(D9VsValidate(nullptr, 0, 96, nullptr, nullptr, 0));
}

// Devices get no length with a program: it ends at its end token, wherever a truncated
// instruction puts it, and nothing past it is read (each buffer below ends at its end token).
TEST(D9VsTest, ProgramsCutShortEndAtTheirEndToken) {
    const uint32_t oPos = Dst(RAST, 0);
    const std::vector<uint32_t> whole = Program()
                                            .Dcl(D9_DECLUSAGE_POSITION, 0)
                                            .Def(0, 1, 1, 1, 1)
                                            .Op(MOV, {oPos, Src(V, 0)})
                                            .Finish();
    // The expected length includes the end token, and 0 stands for none found within the given
    // words. In the comment row the upper half of 0x0002FFFE says that two words follow, so the
    // first two END values are skipped and the third ends the program at 5.
    const struct {
        std::vector<uint32_t> tokens;
        size_t length;
    } lengths[] = {
        {whole, whole.size()},
        {{0xFFFE0101, 31, END}, 3},
        {{0xFFFE0101, 31, 0x80000000u, END}, 4},
        {{0xFFFE0101, MOV, oPos, END}, 4},
        {{0xFFFE0101, 81, END}, 3},
        {{0xFFFE0101, 81, Dst(C, 0), F(1), END}, 5},
        {{0xFFFE0101, 0x0002FFFE, END, END, END}, 5}, // a comment's words are skipped whole
        {{0xFFFE0101, MOV, oPos, Src(V, 0)}, 0},
    };
    for (const auto& c : lengths) {
        EXPECT_EQ(D9VsLength(c.tokens.data(), c.tokens.size()), c.length) << c.tokens.size();
    }

    D9CheckReset();
    ID9Object* d3d = D9Create();
    D9PresentParams p = {};
    p.windowed = 1;
    p.swapEffect = D9_SWAPEFFECT_DISCARD;
    ID9Device* device = nullptr;
    ASSERT_EQ(
        d3d->CreateDevice(0, D9_DEVTYPE_HAL, 1, D9_CREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
        D9_OK);
    // The cuts fall after a dcl's opcode, after its usage, after a mov's destination and after a
    // def's register.
    const std::vector<uint32_t> cut[] = {
        {0xFFFE0101, 31, END},
        {0xFFFE0101, 31, 0x80000000u, END},
        {0xFFFE0101, 31, 0x80000000u, Dst(V, 0), MOV, oPos, END},
        {0xFFFE0101, 81, Dst(C, 0), END},
    };
    for (const std::vector<uint32_t>& tokens : cut) {
        ID9VertexShader* vs = nullptr;
        // An exact-sized heap copy, so a read past the end token is caught.
        std::unique_ptr<uint32_t[]> exact(new uint32_t[tokens.size()]);
        memcpy(exact.get(), tokens.data(), tokens.size() * 4);
        EXPECT_EQ(device->CreateVertexShader(exact.get(), &vs), D9Result(D9_ERR_INVALIDCALL))
            << tokens.size();
        EXPECT_EQ(vs, nullptr);
    }
    device->Release();
    d3d->Release();
    EXPECT_EQ(D9CheckLiveObjects(), 0u);
}

TEST(D9VsTest, DeviceCreatesOnlyProgramsItCanRun) {
    D9CheckReset();
    D9CheckGetAdapter(0)->caps.maxVertexShaderConst = 96;
    ID9Object* d3d = D9Create();
    D9PresentParams p = {};
    p.windowed = 1;
    p.swapEffect = D9_SWAPEFFECT_DISCARD;
    ID9Device* hardware = nullptr;
    ASSERT_EQ(
        d3d->CreateDevice(0, D9_DEVTYPE_HAL, 1, D9_CREATE_HARDWARE_VERTEXPROCESSING, &p, &hardware),
        D9_OK);
    ID9Device* software = nullptr;
    ASSERT_EQ(
        d3d->CreateDevice(0, D9_DEVTYPE_HAL, 1, D9_CREATE_SOFTWARE_VERTEXPROCESSING, &p, &software),
        D9_OK);
    // The skinned program fits in 96 constants: its fixed registers reach c55, and what a0.x adds
    // is not known until it runs. The other program reads c100 to c103, past the hardware device's
    // limit but accepted by the software one.
    const std::vector<uint32_t> skinned = SkinnedProgram();
    const std::vector<uint32_t> highConstant = Program()
                                                   .Dcl(D9_DECLUSAGE_POSITION, 0)
                                                   .Op(M4X4, {Dst(RAST, 0), Src(V, 0), Src(C, 100)})
                                                   .Finish();
    ID9VertexShader* vs = nullptr;
    ASSERT_EQ(hardware->CreateVertexShader(skinned.data(), &vs), D9_OK);
    uint32_t count = 0;
    const uint32_t* copy = D9CheckShaderTokens(vs, &count);
    // The tokens kept with the shader must match the source word for word, version and end token
    // included.
    EXPECT_EQ(std::vector<uint32_t>(copy, copy + count), skinned);
    vs->Release();
    EXPECT_EQ(hardware->CreateVertexShader(highConstant.data(), &vs), D9Result(D9_ERR_INVALIDCALL));
    // Before the refused call vs still held the address of the released shader, so this shows that
    // a failure clears the pointer.
    EXPECT_EQ(vs, nullptr);
    ASSERT_EQ(software->CreateVertexShader(highConstant.data(), &vs), D9_OK);
    vs->Release();
    // Later versions are taken by their end token where the device runs them.
    const uint32_t vs20[] = {0xFFFE0200, 0x0000FFFE, 0x0000FFFF};
    EXPECT_EQ(hardware->CreateVertexShader(vs20, &vs), D9Result(D9_ERR_INVALIDCALL));
    ASSERT_EQ(software->CreateVertexShader(vs20, &vs), D9_OK);
    vs->Release();
    // 0xFFFF marks a pixel shader; the low half is the version, 1.4 here and 2.0 below.
    const uint32_t ps14[] = {0xFFFF0104, 0x0000FFFF};
    const uint32_t ps20[] = {0xFFFF0200, 0x0000FFFF};
    ID9PixelShader* ps = nullptr;
    EXPECT_EQ(hardware->CreatePixelShader(ps20, &ps), D9Result(D9_ERR_INVALIDCALL));
    ASSERT_EQ(hardware->CreatePixelShader(ps14, &ps), D9_OK);
    ASSERT_EQ(hardware->SetPixelShader(ps), D9_OK);
    EXPECT_EQ(D9CheckPixelShader(hardware), ps);
    // A shader made by one device is refused by another.
    EXPECT_EQ(software->SetPixelShader(ps), D9Result(D9_ERR_INVALIDCALL));
    // The shader is still set on the hardware device at this point, so the final count covers that
    // case too.
    ps->Release();
    hardware->Release();
    software->Release();
    d3d->Release();
    EXPECT_EQ(D9CheckLiveObjects(), 0u);
}

} // namespace
