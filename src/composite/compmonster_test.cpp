#include "composite/compmonster.h"

#include "gr/gr_test_util.h"
#include "gr/prim.h"
#include "model/mdlmodel.h"
#include "composite/composite_test_util.h"
#include "composite/comptex.h"

#include <cstdlib>
#include <string>

namespace {

using namespace comptest;

constexpr uint32_t MODEL_FILE = 0x6000, SKIN_FILE = 0x6010;
// Red half a turn round the renderer's hue circle.
constexpr uint32_t RED_HALF_TURN = 0xFF00AAAA;

class CompositeMonsterTest : public grtest::GrTextureTest {
  protected:
    void SetUp() override {
        GrTextureTest::SetUp();
        GrTextureSetModificationLimit(false);
        m_archive.Open();
        // The file holds no model: the model system stands an empty one in.
        ScratchArchive::Write(MODEL_FILE, {1, 2, 3, 4});
        // A single colour makes any texel a valid sample, and red responds visibly to hue,
        // saturation and luminance changes.
        ScratchArchive::Write(SKIN_FILE, Solid({64, 64}, RED));
        s_errors.clear();
        ASSERT_TRUE(LogAddHandler(CaptureErrors));
    }
    void TearDown() override {
        LogRemoveHandler(CaptureErrors);
        // The probe table may be a local of the test just finished, so the default is put back
        // first. The cache is emptied before the model system shuts down, and the base fixture
        // goes last, mirroring SetUp.
        CompositeSetMonsterProcs(nullptr);
        CompositeCacheClear();
        ModelShutdown();
        m_archive.Close();
        GrTextureTest::TearDown();
    }
    // Runs a colour through the decoded shift using the test helper, so the byte decoding can be
    // checked without a model or a texture.
    static uint32_t Shifted(uint32_t color, uint32_t appearance) {
        ColorAdjust a;
        CompositeMonsterGetShift(appearance, &a);
        return Adjusted(color, a);
    }

    ScratchArchive m_archive;
};

// Hue 50 is 50 * 0.0628 = 3.14 radians and the byte 0xCE is -50, or -3.14. Both land about half a
// turn away, which is why their expected colours differ by just a few units of blue.
TEST_F(CompositeMonsterTest, AppearanceBytesShiftKnownColoursAndScaleTheModel) {
    struct Case {
        uint32_t appearance;
        bool wanted;
        uint32_t from, to;
    } cases[] = {
        {0x64000000, false, RED, RED},          // a scale alone shifts nothing
        {0x00000064, true, RED, RED},           // hue 100: about one whole turn
        {0x00000032, true, RED, RED_HALF_TURN}, // hue 50: half a turn
        {0x000000CE, true, RED, 0xFF00AAAD},    // hue -50
        {0x00009C00, true, RED, 0xFF525552},    // saturation -100 %: grey
        {0x009C0000, true, RED, 0xFFAD0000},    // luminance -100 %
        {0x00320000, true, BLUE, 0xFF292CFF},   // luminance +50 %
    };
    for (const Case& c : cases) {
        ColorAdjust shift;
        EXPECT_EQ(CompositeMonsterGetShift(c.appearance, &shift), c.wanted) << Hex(c.appearance);
        const uint32_t got = Shifted(c.from, c.appearance);
        // The comparison allows a tolerance because the steps do not add up to an exact turn: 100
        // of them make 6.28 radians, slightly less than two pi.
        EXPECT_TRUE(Near(got, c.to)) << Hex(c.appearance) << ": " << Hex(got);
    }
    // Covers a plain 100 percent, the unset byte that counts as 100, a reduction, and the largest
    // byte, 255 percent. The last one also carries colour bytes, which must not affect the scale.
    struct Scale {
        uint32_t appearance;
        float scale;
    } scales[] = {{0x64000000, 1.0f}, {0, 1.0f}, {0x32000000, 0.5f}, {0xFF123456, 2.55f}};
    for (const Scale& s : scales) {
        EXPECT_FLOAT_EQ(CompositeMonsterGetScale(s.appearance), s.scale) << Hex(s.appearance);
        CompositeMonsterSource source = {};
        source.classId = 1;
        source.modelFile = MODEL_FILE;
        // Keeps the scale byte alone, so that 0xFF123456 asks for no colour shift and the model is
        // checked for its scale only.
        source.appearance = s.appearance & 0xFF000000;
        HModel model = nullptr;
        float scale = 0;
        CICompositeMonster* monster = CompositeCreateMonsterFrom(source, {0, 0, 0}, &model, &scale);
        ASSERT_NE(monster, nullptr);
        // The scale is checked twice: as reported to the caller and as set on the model.
        EXPECT_FLOAT_EQ(scale, s.scale);
        EXPECT_FLOAT_EQ(ModelGetScale(model), s.scale);
        HandleClose(model);
        monster->Release();
    }
}

// The cases depend on their order. The second reuses class 7 with hue 16, about one radian, and
// passes only if the skin left by the first case is used unchanged.
TEST_F(CompositeMonsterTest, AClassSkinIsShiftedOnceAndSharedByItsAgents) {
    struct Case {
        const char* what;
        uint32_t classId, skinFile, appearance;
        uint32_t skin; // texel of the class's cached skin, 0 for none
        const char* logged;
    } cases[] = {
        {"first agent: the skin shifted by half a turn", 7, SKIN_FILE, 0x32, RED_HALF_TURN,
         nullptr},
        {"second agent: the cached skin, its own shift ignored", 7, SKIN_FILE, 0x10, RED_HALF_TURN,
         nullptr},
        {"a skin without a shift: cached as it is", 8, SKIN_FILE, 0, RED, nullptr},
        {"neither a skin nor a shift: nothing cached", 9, 0, 0, 0, nullptr},
        {"a shift without a skin: logged, nothing cached", 10, 0, 0x32, 0,
         "Monster class 10 specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN."},
    };
    // The cache is emptied with the last composite: they all live to the end.
    std::vector<CICompositeMonster*> monsters;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Captured errors are dropped for each case, so a message from an earlier one cannot
        // satisfy or spoil the checks below.
        s_errors.clear();
        CompositeMonsterSource source = {};
        source.classId = c.classId;
        source.modelFile = MODEL_FILE;
        source.skinFile = c.skinFile;
        source.appearance = c.appearance;
        HModel model = nullptr;
        CICompositeMonster* monster =
            CompositeCreateMonsterFrom(source, {0, 0, 0}, &model, nullptr);
        ASSERT_NE(monster, nullptr);
        HGrTexture cached = CompositeCacheFindSkin(c.classId);
        // A skin colour of 0 in the table stands for no cache entry, which is expected when the
        // class has no skin file and the empty model offers no skin to recolour.
        EXPECT_EQ(cached != nullptr, c.skin != 0);
        if (cached) {
            EXPECT_TRUE(Near(Texel(cached, 4, 4), c.skin)) << Hex(Texel(cached, 4, 4));
            HGrTexture used = nullptr, paired = nullptr;
            ModelGetTexture(model, 0, &used, &paired);
            // Equal colours would not prove sharing. This checks that the model uses the cached
            // texture itself and not a copy.
            EXPECT_TRUE(SameTexture(used, cached));
            HandleCloseSafe(used);
            HandleCloseSafe(paired);
        }
        // The lookup hands out a handle that the caller closes, separate from the one the cache
        // keeps.
        HandleCloseSafe(cached);
        // Checked in both directions: cases without an expected message must not log the hue shift
        // error.
        EXPECT_EQ(Logged("specifies a hue shift"), c.logged != nullptr);
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged));
        }
        HandleClose(model);
        monsters.push_back(monster);
    }
    for (CICompositeMonster* monster : monsters)
        monster->Release();
}

TEST_F(CompositeMonsterTest, SpecialModelsSetTheirSoundSwitch) {
    // Static because a lambda has to be free of captures to convert to the plain function pointer
    // in the table. It is cleared first so that a repeated run starts empty.
    static std::vector<uint32_t> s_switches;
    s_switches.clear();
    const CompositeMonsterProcs procs = {.setSoundSwitch = [](HModel, uint32_t id, uint32_t value) {
        s_switches.push_back(id);
        s_switches.push_back(value);
    }};
    // The table is kept by address, so it has to outlive the loop; TearDown restores the default
    // afterwards.
    CompositeSetMonsterProcs(&procs);
    // Geometry flag without ids: the plain model.
    for (uint32_t flags :
         {0u, uint32_t(COMPOSITE_MONSTER_FLAG_SPECIAL | COMPOSITE_MONSTER_FLAG_GEOMETRY)}) {
        CompositeMonsterSource source = {};
        source.classId = 1;
        source.modelFile = MODEL_FILE;
        source.flags = flags;
        CICompositeMonster* monster =
            CompositeCreateMonsterFrom(source, {0, 0, 0}, nullptr, nullptr);
        ASSERT_NE(monster, nullptr);
        monster->Release();
    }
    // One id and value pair in total: the run with flags 0 adds nothing, and the special one calls
    // the probe once.
    EXPECT_EQ(s_switches, (std::vector<uint32_t>{0xD0997AE3, 1}));
}

// Without a probe the switch lands in the model's own sound parameters; a plain model has none.
TEST_F(CompositeMonsterTest, SpecialModelsKeepTheSwitchAsASoundParameter) {
    // TearDown resets the table after each test, so the default procs are in effect here whichever
    // test ran before.
    for (uint32_t flags : {0u, uint32_t(COMPOSITE_MONSTER_FLAG_SPECIAL)}) {
        CompositeMonsterSource source = {};
        source.classId = 1;
        source.modelFile = MODEL_FILE;
        source.flags = flags;
        HModel model = nullptr;
        CICompositeMonster* monster =
            CompositeCreateMonsterFrom(source, {0, 0, 0}, &model, nullptr);
        ASSERT_NE(monster, nullptr);
        ASSERT_NE(model, nullptr);
        // Reads the parameter list inside the model, since the switch has to arrive there and not
        // just be passed on.
        const CArray<ModelSoundParam>& params = ModelGet(model)->m_sounds.params;
        if (flags) {
            ASSERT_EQ(params.Count(), 1u);
            EXPECT_EQ(params[0].id, 0xD0997AE3u);
            EXPECT_EQ(params[0].value, 1);
        } else {
            EXPECT_EQ(params.Count(), 0u);
        }
        HandleClose(model);
        monster->Release();
    }
}

TEST_F(CompositeMonsterTest, ModelsFromFilesAndRefusedAgents) {
    // 0 takes the direct path, while 0x6001 goes by way of a skeleton. No file is written for that
    // id, and a composite must still come back.
    for (uint32_t geometry : {0u, 0x6001u}) {
        HModel model = nullptr;
        float scale = 0;
        CICompositeMonster* monster =
            CompositeMonsterCreate(MODEL_FILE, geometry, {0, 0, 0}, &model, &scale);
        ASSERT_NE(monster, nullptr) << geometry;
        EXPECT_NE(model, nullptr);
        EXPECT_EQ(scale, 1.0f);
        HandleCloseSafe(model);
        monster->Release();
    }
    // Class ids of neither kind, as a damaged message may carry.
    for (uint32_t classId : {0u, 0x10000001u, 0xF0000000u}) {
        s_errors.clear();
        // Starts from a non-null dummy so that the null check proves the refusal wrote to it. The
        // handle is never used or closed.
        HModel model = reinterpret_cast<HModel>(1);
        // The refusal happens before the agent is looked up, so no agent 3 has to exist. The null
        // scale shows that this output is optional.
        EXPECT_EQ(CompositeMonsterCreateForAgent(3, classId, {0, 0, 0}, &model, nullptr), nullptr);
        EXPECT_EQ(model, nullptr);
        EXPECT_TRUE(Logged("Monster composite: agent 3 or class")) << classId;
    }
}

} // namespace
