/*
 * Runs the stage compiler, the op and flag tables, the flag rules and the named shader constants
 * against worked expectations. CompileAll plays the part of the back end: it asks for pass after
 * pass and hands the counts of earlier passes back in. ExpectPass then compares the op and layer
 * columns of a pass with a short table, using K for a stage's alpha op and B for the buffer stage.
 * Broken rules are checked with death tests, which match the assertion text. The constant tests
 * catch the error log through Capture and s_errors.
 */
#include "gr/texop.h"

#include "gr/grdevice.h"

#include "base/rtl/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The three columns a compiled pass is judged by; flags and arguments are checked separately where
// a test needs them.
struct Expected {
    uint32_t colorOp;
    uint32_t alphaOp;
    int32_t texLayer;
};

// Compiles every pass at the given capacity, as the back end asks for them.
std::vector<std::vector<GrTexStage>> CompileAll(const std::vector<uint32_t>& ops,
                                                const std::vector<uint32_t>& flags,
                                                uint32_t capacity) {
    std::vector<std::vector<GrTexStage>> passes;
    std::vector<uint32_t> counts;
    // The bound of 16 ends the loop even if isLast is never set, so a compiler error shows up as a
    // wrong pass count rather than a hang.
    for (unsigned pass = 0; pass < 16; ++pass) {
        // The new entry goes in as a capacity and comes back as a record count. The vector is kept
        // across passes because pass p reads the entries before it to find where its layers begin.
        counts.push_back(capacity);
        std::vector<GrTexStage> stages(capacity);
        bool isLast = false;
        GrStageCompile(unsigned(ops.size()), ops.data(), flags.data(), pass, counts.data(),
                       stages.data(), &isLast);
        // Cuts the unused tail, so size() is the record count and back() is the buffer stage.
        stages.resize(counts[pass]);
        passes.push_back(stages);
        if (isLast)
            break;
    }
    return passes;
}

// The size check comes first because the loop indexes got by want's size. A failing ASSERT leaves
// only this function, so the calling test carries on with its later checks.
void ExpectPass(const std::vector<GrTexStage>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].colorOp, want[i].colorOp);
        EXPECT_EQ(got[i].alphaOp, want[i].alphaOp);
        EXPECT_EQ(got[i].texLayer, want[i].texLayer);
    }
}

constexpr uint32_t K = GR_TEXOP_KEEP;
constexpr uint32_t B = GR_TEXOPS; // marks the buffer stage

// The buffer stage takes one record of the capacity. Capacity 3 leaves two stages, so both layers
// share a pass; capacity 2 leaves one, so layer 1 is loaded alone in a second pass and the
// modulate (13) moves to that pass's buffer blend.
TEST(StageCompile, LoadThenModulateFitsOrSplits) {
    const std::vector<uint32_t> ops = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE};
    const std::vector<uint32_t> flags = {0, 0};
    auto one = CompileAll(ops, flags, 3);
    ASSERT_EQ(one.size(), 1u);
    ExpectPass(one[0], {{0, K, 0}, {13, K, 1}, {0, B, -1}});

    auto two = CompileAll(ops, flags, 2);
    ASSERT_EQ(two.size(), 2u);
    ExpectPass(two[0], {{0, K, 0}, {0, B, -1}});
    ExpectPass(two[1], {{0, K, 1}, {13, B, -1}});
}

// The first layer of a pass is loaded (0) and its add becomes the buffer blend (3). The frame
// buffer thus receives the sum of the textures, the same result as adding them one at a time.
TEST(StageCompile, CommutativeAddsShareAPass) {
    const std::vector<uint32_t> ops = {GR_TEXOP_ADD, GR_TEXOP_ADD, GR_TEXOP_ADD};
    auto passes = CompileAll(ops, {0, 0, 0}, 8);
    ASSERT_EQ(passes.size(), 1u);
    ExpectPass(passes[0], {{0, K, 0}, {3, K, 1}, {3, K, 2}, {3, B, -1}});
    // Two stages and the buffer: the third texture goes to a second pass added to the first.
    auto split = CompileAll(ops, {0, 0, 0}, 3);
    ASSERT_EQ(split.size(), 2u);
    ExpectPass(split[0], {{0, K, 0}, {3, K, 1}, {3, B, -1}});
    ExpectPass(split[1], {{0, K, 2}, {3, B, -1}});
}

TEST(StageCompile, OpArgumentAndCompletion) {
    const std::vector<uint32_t> ops = {GR_TEXOP_LOAD};
    const std::vector<uint32_t> flags = {GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_LIT_COLOR};
    auto passes = CompileAll(ops, flags, 4);
    ASSERT_EQ(passes.size(), 1u);
    ExpectPass(passes[0], {{13, K, 0}, {0, B, -1}});
    const int32_t texArray[1] = {2};
    const int32_t texTransform[1] = {-1};
    GrStageCompleteLayers(passes[0].data(), 2, texArray, texTransform);
    // 0x401 is the colour texture bit 0x1 plus the second-argument lit colour bit 0x400: the
    // texture is multiplied by the lit colour in the one stage, which is why its op reads 13 and
    // not 0.
    EXPECT_EQ(passes[0][0].args, 0x401u);
    EXPECT_EQ(passes[0][0].colorOp, 13u);
    EXPECT_EQ(passes[0][0].texArray, 2);
    EXPECT_EQ(passes[0][0].pixelProgram, 0xFFFFFFFFu);
}

// Three layers and a buffer stage need only 4 of the 8 records, so the split into two passes comes
// from the flags and not from the capacity.
TEST(StageCompile, WireframeAndPassMarksCarry) {
    const std::vector<uint32_t> ops = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE, GR_TEXOP_MODULATE};
    const std::vector<uint32_t> flags = {GR_TEXFLAG_PASS_MARK, 0, GR_TEXFLAG_WIREFRAME};
    auto passes = CompileAll(ops, flags, 8);
    ASSERT_EQ(passes.size(), 2u);
    ExpectPass(passes[0], {{0, K, 0}, {13, K, 1}, {0, B, -1}});
    // The mark reaches the later stages and the buffer stages of this and later passes.
    EXPECT_EQ(passes[0][1].texFlags & GR_TEXFLAG_PASS_MARK, GR_TEXFLAG_PASS_MARK);
    // An exact comparison: the wireframe bit of layer 2 must not travel back into the earlier
    // pass.
    EXPECT_EQ(passes[0][2].texFlags, uint32_t(GR_TEXFLAG_PASS_MARK));
    EXPECT_EQ(passes[1].back().alphaOp, B);
    EXPECT_EQ(passes[1].back().texFlags & GR_TEXFLAG_WIREFRAME, GR_TEXFLAG_WIREFRAME);
    EXPECT_EQ(passes[1].back().texFlags & GR_TEXFLAG_PASS_MARK, GR_TEXFLAG_PASS_MARK);
}

// Finding the start of a pass depends on the counts given for the passes before it, so a count
// that differs from what that pass really produced has to be fatal.
TEST(StageCompile, AnEarlierPassMustKeepItsCount) {
    const std::vector<uint32_t> ops = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE};
    const std::vector<uint32_t> flags = {0, 0};
    uint32_t counts[2] = {2, 4}; // pass 0 took 2 records at capacity 2
    GrTexStage stages[4];
    bool isLast;
    GrStageCompile(2, ops.data(), flags.data(), 1, counts, stages, &isLast);
    EXPECT_TRUE(isLast);
    EXPECT_EQ(counts[1], 2u);
    // Pass 0 at capacity 4 ends after 3 records, not the 4 claimed.
    uint32_t wrong[2] = {4, 4};
    EXPECT_DEATH(GrStageCompile(2, ops.data(), flags.data(), 1, wrong, stages, &isLast),
                 "stage count of an earlier pass");
    // A pass past the last has no records.
    uint32_t past[3] = {3, 4, 4};
    // With 3 records pass 0 already holds both layers and its buffer stage, so nothing is left for
    // pass 1.
    GrStageCompile(2, ops.data(), flags.data(), 1, past, stages, &isLast);
    EXPECT_TRUE(isLast);
    EXPECT_EQ(past[1], 0u);
}

TEST(TexOps, PropertiesAndFileMappings) {
    EXPECT_EQ(GrTexOpFromFile(15), 6u);
    EXPECT_EQ(GrTexOpFromFile(6), 7u);
    EXPECT_EQ(GrTexOpFromFile(16), 0u);
    EXPECT_EQ(GrTexOpReversed(GR_TEXOP_MODULATE_INV), GR_TEXOPS);
    EXPECT_EQ(GrTexOpReversed(GR_TEXOP_LOAD_ALPHA_TEST), 18u);
    EXPECT_TRUE(GrTexOpNeedsAlpha(GR_TEXOP_BLEND_ALPHA)); // reversed 22
    EXPECT_TRUE(GrTexOpNeedsAlpha(GR_TEXOP_BLEND_PREMULTIPLIED));
    EXPECT_FALSE(GrTexOpNeedsAlpha(GR_TEXOP_MODULATE));
    EXPECT_FALSE(GrTexOpCanStage(GR_TEXOP_ADD_ALPHA));
    EXPECT_TRUE(GrTexOpCanStage(GR_TEXOP_BUMP));

    // In the rows that survive, each file bit maps to its own flag, such as 0x4000 to 0x8000 and
    // 0x10000 to 0x20000. An op argument and its colour or alpha argument are kept only as a
    // matching pair.
    const struct {
        uint32_t file, flags;
    } cases[] = {
        {0x1 | 0x4, GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_CONSTANT_COLOR},
        {0x200000 | 0x10, GR_TEXFLAG_MODULATE_2X_ARG | GR_TEXFLAG_LIT_COLOR},
        {0x1 | 0x2 | 0x4, 0},  // two op arguments: none, then no argument
        {0x4, 0},              // an argument without an op argument
        {0x2, 0},              // an op argument without an argument
        {0x2 | 0x4 | 0x10, 0}, // both colour arguments
        {0x4000 | 0x10000 | 0x20000, 0x8000 | 0x20000 | 0x40000},
        {0x100000 | 0x40000 | 0x80000000, 0x200000}, // other bits dropped
    };
    for (const auto& c : cases)
        EXPECT_EQ(IGrTexFlagsFromFile(c.file), c.flags) << std::hex << c.file;
}

TEST(TexOps, FlagRulesAssert) {
    const uint32_t identity[1] = {GR_TEXFLAG_TEXTURE_IDENTITY};
    EXPECT_DEATH(IGrTexFlagsValidate(1, identity), "identity needs an op argument");
    const uint32_t bare[1] = {GR_TEXFLAG_MODULATE_ARG};
    EXPECT_DEATH(IGrTexFlagsValidate(1, bare), "op argument needs an argument");
    // The two flags sit on different layers, so this rule looks across the whole list and not at
    // one layer.
    const uint32_t dxtl[2] = {GR_TEXFLAG_DXTL, GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_CONSTANT_COLOR};
    EXPECT_DEATH(IGrTexFlagsValidate(2, dxtl), "DXTL with a constant argument");
    const uint32_t fine[2] = {0, GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_LIT_ALPHA};
    // Called without a death test: if a rule fired here, the whole test process would stop.
    IGrTexFlagsValidate(2, fine);
}

std::vector<std::string> s_errors;
// Narrows each UTF-16 unit to a char, which keeps the ASCII text that the test searches for.
void Capture(uint32_t, const char16_t* text) {
    std::string s;
    for (const char16_t* p = text; *p; ++p)
        s.push_back(char(*p));
    s_errors.push_back(s);
}

TEST(MaterialConst, NamesIdsAndRegisterCounts) {
    s_errors.clear();
    LogAddHandler(Capture);
    const uint32_t id = GrMaterialConstFind("texop_test_fog", 4);
    // Asking again with another register count returns the same id, logs one error and lets the
    // newer count win, hence the 1 read back below.
    EXPECT_EQ(GrMaterialConstFind("texop_test_fog", 1), id);
    LogRemoveHandler(Capture);
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_NE(s_errors[0].find("Constant texop_test_fog already specified as 4 registers not 1."),
              std::string::npos);
    EXPECT_EQ(GrMaterialConstGetRegisters(id), 1u);
    // Ids are handed out in sequence, so the next new name gets the id that follows.
    const uint32_t other = GrMaterialConstFindVec("texop_test_wind");
    EXPECT_EQ(other, id + 1);
    EXPECT_STREQ(GrMaterialConstGetName(id), "texop_test_fog");
    EXPECT_STREQ(GrMaterialConstGetName(0xFFFFFF), "");
    auto find = reinterpret_cast<uint32_t (*)(const char*, uint32_t)>(
        GrServicesGet()[GR_SERVICE_MATERIAL_CONST_FIND]);
    IGrTexOpInstall();
    find = reinterpret_cast<uint32_t (*)(const char*, uint32_t)>(
        GrServicesGet()[GR_SERVICE_MATERIAL_CONST_FIND]);
    // Finding a name registered by the direct call shows that the service slot and
    // GrMaterialConstFind use the same table.
    EXPECT_EQ(find("texop_test_wind", 1), other);
}

} // namespace
