#include "model/mdlmtls.h"

#include "gr/texop.h"
#include "gr/texture_local.h"
#include "model/mdleffects.h"
#include "model/mdlmodel.h"
#include "model/mdlmtlbuild.h"
#include "model/mdlpath.h"
#include "tests/model/effects_writer.h"
#include "tests/model/model_fixture.h"
#include "tests/model/submodel_writer.h"

#include <gtest/gtest.h>

using namespace mdltest;

namespace {

// One layered material (0) and one binary material (1) of one texture and one constant, named
// "b.mat"; the one geoset uses the binary material.
Buf BinaryGeometry() {
    Buf g = GeometryHeader();
    g.Set8(GH_LAYERED, 1);
    g.Set8(GH_STAGES, 1);
    g.Set8(GH_BINARY, 1);
    g.Set8(GH_BINARY_TEXS, 1);
    g.Set16(GH_BINARY_CONSTS, 1);
    g.Set32(GH_GEOSETS, 1);
    g.Add(LayeredBlock({Layered{}}, false));
    g.U8(0).U8(0).U32(0).U8(1).U8(1).U8(0);
    g.U16(0x5).U8(0);     // texture flags, texture ref
    g.U32(0xAB).U32(0x4); // constant key, flags
    g.Str("c0");
    Geoset gs;
    gs.material = 1;
    g.Add(GeosetRecord(gs));
    return g;
}

constexpr uint32_t kVariant = 5;

// Key 5: the binary material "m/b.mat" gets "fx/x.mat" with a shader constant (FxTint =
// value 1) and a material constant (offset 0).
EffectsFile BinaryEffects() {
    EffectsFile f;
    f.keys = {kVariant};
    f.effects = {Effect{0, {}}};
    f.columns = {u"m/b.mat"};
    EffectEntry e;
    e.file = u"fx/x.mat";
    e.textures = {{2, 0}};
    e.params = {{0, 3, 1}, {1, 4, 0}, {2, 4, 7}};
    f.rows = {{e}};
    f.constNames = {"FxTint", "FxGlow", "FxFar"};
    f.constValues = {0, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1.0f};
    return f;
}

class MtlsEffectTest : public ModelFixture {
  protected:
    void SetUp() override {
        ModelFixture::SetUp();
        ModelSetArtRoot(u"/mem/art/");
        archtest::SetFile("/mem/art/m/fx.mdl", Container(2, {{4000, BinaryGeometry()},
                                                             {4005, NameList({u"a.tex"})},
                                                             {4013, NameList({u"b.mat"})},
                                                             {4001, MinimalSkeleton()}})
                                                   .b);
    }
    void TearDown() override {
        ModelEffectsTableClear(ModelEffectsGetTable(2));
        ModelResetArtRoot();
        ModelFixture::TearDown();
    }
    // The model is named by a path, so its materials look in the second table.
    void LoadEffects(const EffectsFile& f) {
        archtest::SetFile("/mem/fx.hmet", EffectsWriter().Write(f).b);
        ASSERT_TRUE(ModelEffectsInitialize(ModelEffectsGetTable(2), u"/mem/fx.hmet"));
        // Loading takes the art root from the environment.
        ModelSetArtRoot(u"/mem/art/");
    }
    HModel Open() {
        return Keep(
            ModelCreate(u"/mem/art/m/fx.mdl", {0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR, nullptr));
    }
    static const GrSubmodelConstant* Find(const Submodel& s, uint32_t id) {
        for (const GrSubmodelConstant& c : s.constants)
            if (c.id == id)
                return &c;
        return nullptr;
    }
};

} // namespace

TEST_F(MtlsEffectTest, VariantWritesTheEntrysShaderConstantsIntoTheSubmodel) {
    LoadEffects(BinaryEffects());
    HModel h = Open();
    CModel* m = ModelGet(h);
    ASSERT_TRUE(m->m_flags & MODEL_FLAG_BUILT);
    const uint32_t tint = GrMaterialConstFindVec("FxTint");
    const Submodel& sub = Obj(ModelGetGrModel(h))->m_submodel[0];
    // Without a variant the material is its own file's and has no entry.
    ASSERT_EQ(m->m_iOpaqueMtls->effects.Count(), 1u);
    EXPECT_EQ(m->m_iOpaqueMtls->effects[0], nullptr);
    EXPECT_EQ(Find(sub, tint), nullptr);
    // Every constant of the material is animated then.
    ASSERT_EQ(m->m_iOpaqueMtls->animIndices.Count(), 1u);

    ModelAddMaterialVariant(h, kVariant);
    ModelMtls* set = m->m_iOpaqueMtls;
    ASSERT_EQ(set->type, int32_t(kVariant));
    EXPECT_NE(set->effects[0], nullptr);
    const GrSubmodelConstant* c = Find(sub, tint);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->value[0], 0.25f);
    EXPECT_FLOAT_EQ(c->value[1], 0.5f);
    EXPECT_FLOAT_EQ(c->value[2], 0.75f);
    EXPECT_FLOAT_EQ(c->value[3], 1.0f);
    // The material constants of the entry: offset 0 is the material's constant; offset 7 lies
    // past the geometry's constants and stands as constant 0.
    ASSERT_EQ(set->animFirst[0], 0u);
    ASSERT_EQ(set->animEnd[0], 2u);
    EXPECT_EQ(set->animIndices[0], 0u);
    EXPECT_EQ(set->animIndices[1], 0u);
    // Material constants (kind 4) are not shader constants of the submodel.
    EXPECT_EQ(Find(sub, GrMaterialConstFindVec("FxGlow")), nullptr);
}

TEST_F(MtlsEffectTest, MaterialsWithoutAnEntryShowTheFallbackAndSaySo) {
    struct Case {
        uint32_t key;
        const char16_t* column;
        const char16_t* artRoot;
        const char16_t* said;
    };
    const Case cases[] = {
        {kVariant, u"m/other.mat", u"/mem/art/",
         u"binary material 'm/b.mat' lacks effect entry for 0x5"},
        {kVariant, u"m/b.mat", u"/elsewhere/",
         u"unable to create effect key for model /mem/art/m/fx.mdl"},
        // A table without the variant's key says so, not that an entry is missing.
        {kVariant + 1, u"m/b.mat", u"/mem/art/", u"no effect found for 0x5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.said, c.said + 20));
        EffectsFile f = BinaryEffects();
        f.keys = {c.key};
        f.columns = {c.column};
        LoadEffects(f);
        ModelSetArtRoot(c.artRoot);
        m_log.Clear();
        HModel h = ModelCreate(u"/mem/art/m/fx.mdl", {0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR, nullptr);
        ModelAddMaterialVariant(h, kVariant);
        CModel* m = ModelGet(h);
        EXPECT_EQ(m->m_iOpaqueMtls->effects[0], nullptr);
        EXPECT_EQ(IGrMaterialFromHandle(m->m_iOpaqueMtls->mtls[1]),
                  IGrMaterialFromHandle(ModelBuiltinMaterial(MODEL_MTL_FALLBACK_WHITE)));
        // Said for the variant's set (the translucent set looks under key 1 and says it too).
        EXPECT_GE(m_log.Count(c.said), 1);
        // The next case builds its sets anew.
        HandleClose(h);
        ModelFlushUnused();
        ModelEffectsTableClear(ModelEffectsGetTable(2));
        ModelMtlsPurgeAll();
    }
}

TEST_F(MtlsEffectTest, AnimatedConstantFollowsItsColourTrackOnTheModelClock) {
    // Constant "c0" (flags 0x4: a colour track on the model clock) named by key 0xAB: black at
    // 0 s, white at 1 s.
    archtest::SetFile(
        "/mem/art/m/anim.mdl",
        Container(2,
                  {{4000, BinaryGeometry()},
                   {4005, NameList({u"a.tex"})},
                   {4013, NameList({u"b.mat"})},
                   {4001, PointSkeletonChunk({}, {{0xAB, {0, 100000}, {0xFF000000, 0xFFFFFFFF}}})}})
            .b);
    HModel h =
        Keep(ModelCreate(u"/mem/art/m/anim.mdl", {0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR, nullptr));
    ASSERT_TRUE(ModelGet(h)->m_flags & MODEL_FLAG_BINARY_MTLS);
    Frame(h, 0.25f);
    Frame(h, 0.25f); // clock 50000 ticks: half way
    const GrSubmodelConstant* c =
        Find(Obj(ModelGetGrModel(h))->m_submodel[0], GrMaterialConstFindVec("c0"));
    ASSERT_NE(c, nullptr);
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(c->value[k], 127.0f / 255);
    EXPECT_FLOAT_EQ(c->value[3], 1.0f);
    Frame(h, 0.5f); // 100000: the track starts again
    EXPECT_FLOAT_EQ(c->value[0], 0.0f);
}

// The stored shader kind is the renderer sort class of a layered material; the material's
// particle bit (stored flags bit 5), not its render bit 3, loads its textures without mips.
TEST_F(ModelFixture, LayeredMaterialsSortByShaderKindAndParticleMaterialsLoadWithoutMips) {
    Buf g = GeometryHeader();
    g.Set8(GH_LAYERED, 2);
    g.Set8(GH_STAGES, 2);
    g.Set32(GH_GEOSETS, 2);
    Layered particle, plain;
    particle.flags = 0x20; // sort flag 0x8
    particle.shader = 3;   // sort class 3
    plain.flags = 0x08;    // render flag 0x40 only
    plain.shader = 1;      // sort class 1
    plain.stages[0].texRef = 1;
    g.Add(LayeredBlock({particle, plain}, false));
    Geoset second;
    second.material = 1;
    g.Add(GeosetRecord(Geoset{})).Add(GeosetRecord(second));
    archtest::SetFile(
        "/mem/m/sort.mdl",
        Container(2, {{4000, g}, {4005, NameList({u"a.tex", u"b.tex"})}, {4001, MinimalSkeleton()}})
            .b);
    HModel h = Keep(ModelCreate(u"/mem/m/sort.mdl", {0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR, nullptr));
    CModel* m = ModelGet(h);
    ASSERT_TRUE(m->m_flags & MODEL_FLAG_BUILT);
    EXPECT_EQ(IGrMaterialFromHandle(m->m_iOpaqueMtls->mtls[0])->m_sortOrder, 3u);
    EXPECT_EQ(IGrMaterialFromHandle(m->m_iOpaqueMtls->mtls[1])->m_sortOrder, 1u);
    const auto flagsOf = [&](unsigned p) {
        return IGrTexture2dFromHandle(m->m_geom->m_baseTexs[p], nullptr)->m_flags;
    };
    EXPECT_TRUE(flagsOf(0) & GR_TEXTURE_NO_MIPS);
    EXPECT_FALSE(flagsOf(1) & GR_TEXTURE_NO_MIPS);
}
