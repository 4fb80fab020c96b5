/*
 * Builds small effect models from files set up in memory, runs frames of known length over them
 * and compares the renderer objects with values worked out beforehand. A test fills an
 * EffectGeometry, has it written out together with a skeleton chunk, creates the model, and then
 * lets frames carry the pose into clouds, bolts and streaks. The checks go past the model
 * interface: ModelGet gives the handle arrays, and the FromHandle functions give the renderer
 * objects whose fields are read. Settings such as opacity, material parameters and links are made
 * before the frame that has to pick them up. Frame lengths are in seconds, at 100000 ticks to the
 * second.
 */
#include "model/mdlsubmodels.h"

#include "base/rtl/crtrand.h"
#include "gr/cloud_local.h"
#include "gr/lightning_local.h"
#include "model/mdlplace.h"
#include "tests/model/model_fixture.h"
#include "tests/model/submodel_writer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mdltest;

namespace {

class SubmodelTest : public ModelFixture {
  protected:
    // Every call writes the same path, so a test that needs a second model beside this one sets up
    // a file under another name, as the parent models and fx2.mdl do. The model is created at the
    // origin; a test that needs another position calls ModelCreate itself.
    HModel OpenEffects(const EffectGeometry& e, const Buf& skeleton) {
        archtest::SetFile("/mem/m/fx.mdl", EffectModelFile(e, skeleton).b);
        return Keep(ModelCreate(u"/mem/m/fx.mdl", {0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR, nullptr));
    }
    // The index is into the model's cloud list, not the renderer's submodel list, where the
    // geosets come first: cloud 0 of a model with one geoset is submodel 1. The range is not
    // checked here.
    static CIGrCloud* Cloud(HModel h, unsigned i) {
        return IGrCloudFromHandle(ModelGet(h)->m_clouds[i]);
    }
    // Runs n separate frames instead of one long one, because the clouds count ticks frame by
    // frame and the number of steps depends on how the time is cut. The same flags go to each
    // frame.
    void Frames(HModel h, unsigned n, float seconds, uint32_t flags = 0) {
        for (unsigned i = 0; i < n; ++i)
            Frame(h, seconds, flags);
    }
};

// The C runtime's generator, written out: the rotations of spawned particles draw from it.
struct RefRand {
    // Unsigned, so that the multiplication wraps modulo 2^32 as the generator requires; a signed
    // overflow would be undefined.
    uint32_t x;
    int Next() {
        x = x * 214013 + 2531011;
        // Only bits 16 to 30 of the state are handed out, which gives 0 to 32767; the low bits
        // stay inside.
        return int((x >> 16) & 0x7FFF);
    }
};

} // namespace

TEST_F(SubmodelTest, CloudFollowsTheGeosetsAndEmitsKnownParticlesFromASeed) {
    EffectGeometry e;
    e.materials = {Layered{}, Layered{}};
    e.clouds.resize(1);
    // The second material, so that a submodel wrongly given the geoset's material 0 would show in
    // the check below.
    e.clouds[0].material = 1;
    e.clouds[0].emitters[0].velocity = {0, 0, -100};
    HModel h = OpenEffects(e, PointSkeletonChunk({{0, 0, 5}}));
    CModel* m = ModelGet(h);
    ASSERT_TRUE(m->m_flags & MODEL_FLAG_BUILT);
    CIGrModel* gr = Obj(ModelGetGrModel(h));
    ASSERT_EQ(gr->m_submodel.Count(), 2u);
    EXPECT_TRUE(gr->m_submodel[0].geoset);
    EXPECT_EQ(gr->m_submodel[1].dynamic, Cloud(h, 0));
    EXPECT_EQ(gr->m_submodel[1].material, IGrMaterialFromHandle(m->m_iOpaqueMtls->mtls[1]));

    // Seeded after the model is created, so draws made during creation cannot shift the sequence.
    // The reference starts from the same 77 and has to be drawn once per particle, in order of
    // birth.
    CrtSrand(77);
    RefRand ref{77};
    // The emitter starts a full period in: particles leave at 0, 0.1, 0.2 and 0.3 s. Frames of
    // 3125 ticks exactly.
    Frames(h, 11, 0.03125f);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_PARTICLES);
    const CArray<IGrParticle>& p = Cloud(h, 0)->m_particleArray;
    ASSERT_EQ(p.Count(), 4u);
    // Eleven frames make 0.34375 s, and each age is that time less the moment of birth: 0.34375 -
    // 0.1 = 0.24375 for the second particle. The next one would leave at 0.4 s, so there are four.
    const float ages[4] = {0.34375f, 0.24375f, 0.14375f, 0.04375f};
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(p[i].age, ages[i], 1e-4f);
        EXPECT_NEAR(p[i].position.x, 0, 1e-4f);
        // Straight fall from the action point at height 5 with speed 100: the oldest particle is
        // at 5 - 34.375 = -29.375.
        EXPECT_NEAR(p[i].position.z, 5 - 100 * ages[i], 1e-2f);
        EXPECT_EQ(p[i].rotation, uint32_t(ref.Next() & 15));
    }
    // The longest remaining life belongs to the youngest particle, 0.04375 s into a life of 10 s,
    // so 9.95625 s are left.
    EXPECT_NEAR(ModelGetParticleDuration(h, false), 10 - 0.04375f, 1e-4f);
}

// Checks the step threshold from both sides: 19 x 25 = 475 ticks must leave the cloud untouched,
// and 20 x 25 = 500 must run it. The counter is back at 0 afterwards because the step takes all
// the ticks gathered.
TEST_F(SubmodelTest, CloudStepsWaitFor500TicksAndCountAsAlive) {
    EffectGeometry e;
    e.clouds.resize(1);
    HModel h = OpenEffects(e, PointSkeletonChunk({{0, 0, 5}}));
    CModel* m = ModelGet(h);
    // 19 frames of 25 ticks: no step yet, yet the model keeps counting as alive.
    Frames(h, 19, 0.00025f);
    EXPECT_EQ(Cloud(h, 0)->m_particleArray.Count(), 0u);
    EXPECT_EQ(Cloud(h, 0)->m_updated, 0u);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_PARTICLES);
    // The 20th reaches 500 ticks: one step of 5 ms, the first particle.
    Frame(h, 0.00025f);
    ASSERT_EQ(Cloud(h, 0)->m_particleArray.Count(), 1u);
    EXPECT_NEAR(Cloud(h, 0)->m_particleArray[0].age, 0.005f, 1e-5f);
    EXPECT_EQ(m->m_cloudTicks, 0);
}

TEST_F(SubmodelTest, EmitterOnABoneSlotEmitsInThatSlotsSpace) {
    // The cloud hangs on bone 0, whose skinning matrix moves the model by its position: the
    // emitter placement comes back through the slot, so particles start at the action point
    // relative to the bone.
    EffectGeometry e;
    e.clouds.resize(1);
    e.clouds[0].bone = 0;
    archtest::SetFile("/mem/m/fx.mdl", EffectModelFile(e, PointSkeletonChunk({{1, 2, 3}})).b);
    // Created at x = 100 so that the two spaces differ: a particle placed in world space would
    // start at x = 101, one in the slot's space at x = 1.
    HModel h = Keep(ModelCreate(u"/mem/m/fx.mdl", {100, 0, 0}, MODEL_CREATE_NO_IMPOSTOR, nullptr));
    Frame(h, 0.03f);
    const CArray<IGrParticle>& p = Cloud(h, 0)->m_particleArray;
    ASSERT_EQ(p.Count(), 1u);
    EXPECT_NEAR(p[0].position.x, 1, 1e-4f);
    EXPECT_NEAR(p[0].position.y, 2, 1e-4f);
    EXPECT_NEAR(p[0].position.z, 3, 1e-4f);
}

TEST_F(SubmodelTest, HideCloudsFlagHidesAndShowsTheCloudSubmodels) {
    EffectGeometry e;
    e.clouds.resize(2);
    HModel h = OpenEffects(e, PointSkeletonChunk({{0, 0, 5}}));
    CIGrModel* gr = Obj(ModelGetGrModel(h));
    ASSERT_EQ(gr->m_submodel.Count(), 3u);
    // The flag holds for the frame it is passed to: the next frame, run without it, has to bring
    // both clouds back. Submodel 0 is the geoset and stays visible throughout.
    Frame(h, 0.01f, MODEL_RENDER_HIDE_CLOUDS);
    EXPECT_NE(gr->m_submodel[0].visibility, 0u);
    EXPECT_EQ(gr->m_submodel[1].visibility, 0u);
    EXPECT_EQ(gr->m_submodel[2].visibility, 0u);
    Frame(h, 0.01f);
    EXPECT_NE(gr->m_submodel[1].visibility, 0u);
    EXPECT_NE(gr->m_submodel[2].visibility, 0u);
}

TEST_F(SubmodelTest, CloudRampsComeFromTheScaleCurveAndTheMaterialCurve) {
    EffectGeometry e;
    e.materials[0].animKey = 0x55;
    e.clouds.resize(1);
    e.clouds[0].scaleKey = 0x66;
    e.clouds[0].life = {2, 2};
    uint32_t half, three;
    const float fh = 0.5f, ft = 3.0f;
    // The skeleton chunk takes the key values of both curve lists as 32-bit integers, so the
    // scales go in as the bit patterns of the floats. Copying the bytes avoids both a numeric
    // conversion and an aliasing cast.
    std::memcpy(&half, &fh, 4);
    std::memcpy(&three, &ft, 4);
    // Key times are in ticks: the colour curve ends at 1 s and the scale curve at 2 s, the cloud's
    // whole life.
    HModel h = OpenEffects(e, PointSkeletonChunk({{0, 0, 5}},
                                                 {{0x55, {0, 100000}, {0xFF0000FF, 0x8000FF00}}},
                                                 {{0x66, {0, 200000}, {half, three}}}));
    CIGrCloud* c = Cloud(h, 0);
    // Colours baked by life step from the ticks made seconds: the first and the last step.
    ASSERT_GT(c->m_colorTable.Count(), 1u);
    EXPECT_EQ(c->m_colorTable[0], 0xFF0000FFu);
    EXPECT_EQ(c->m_colorTable[c->m_colorTable.Count() - 1], 0x8000FF00u);
    ASSERT_GT(c->m_sizeTable.Count(), 1u);
    EXPECT_FLOAT_EQ(c->m_sizeTable[0], 0.5f);
    EXPECT_FLOAT_EQ(c->m_scale, 3.0f);

    // A key that no scale curve has is said and the cloud is still made.
    e.clouds[0].scaleKey = 0x67;
    archtest::SetFile("/mem/m/fx2.mdl", EffectModelFile(e, PointSkeletonChunk({{0, 0, 5}})).b);
    HModel h2 = Keep(ModelCreate(u"/mem/m/fx2.mdl", {0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR, nullptr));
    // The log has not been cleared since the first model, so a count of one also shows that the
    // first cloud, whose key 0x66 exists, logged nothing.
    EXPECT_EQ(m_log.Count(u"missing cloud scale anim"), 1);
    EXPECT_EQ(ModelGet(h2)->m_clouds.Count(), 1u);
}

// Records the renderer cannot make: the model is refused with a log line and shows the
// placeholder, never an assertion.
TEST_F(SubmodelTest, RecordsThatCannotBeMadeGiveThePlaceholderAndALogLine) {
    // Pairs one damaging edit with the record name that the log line must contain. The lambdas
    // capture nothing, so they convert to plain function pointers.
    struct Case {
        const char* what;
        void (*edit)(EffectGeometry*);
    };
    const Case cases[] = {
        {"particle cloud",
         [](EffectGeometry* e) {
             e->clouds[0].life = {0, 1};
         }},
        {"particle cloud",
         [](EffectGeometry* e) {
             // A life range whose minimum is above its maximum; the case before has a minimum of
             // zero.
             e->clouds[0].life = {3, 1};
         }},
        {"particle cloud",
         [](EffectGeometry* e) {
             e->clouds[0].force = {NAN, 0, 0};
         }},
        {"particle cloud", [](EffectGeometry* e) { e->clouds[0].bone = 5000; }},
        {"particle emitter", [](EffectGeometry* e) { e->clouds[0].emitters[0].period = 0; }},
        {"particle emitter", [](EffectGeometry* e) { e->clouds[0].emitters[0].shape = 9; }},
        {"particle emitter",
         [](EffectGeometry* e) {
             e->clouds[0].emitters[0].mass = {0, 1};
         }},
        {"cloth", [](EffectGeometry* e) { e->cloths.resize(1), e->cloths[0].rigidness = 0; }},
        {"cloth", [](EffectGeometry* e) { e->cloths.resize(1), e->cloths[0].rigidness = 32; }},
        {"cloth", [](EffectGeometry* e) { e->cloths.resize(1), e->cloths[0].mass = 0; }},
        {"cloth",
         [](EffectGeometry* e) {
             // The comma keeps this in order: the cloth has to exist before its fields are set.
             e->cloths.resize(1), e->cloths[0].indices = {0, 1, 7};
         }},
        {"lightning system",
         [](EffectGeometry* e) { e->lightnings.resize(1), e->lightnings[0].segments = 0; }},
        {"lightning source",
         [](EffectGeometry* e) {
             e->lightnings.resize(1), e->lightnings[0].sources[0].extent = {0, INFINITY};
         }},
        {"streak system",
         [](EffectGeometry* e) {
             e->streakSystems.resize(1), e->streaks.resize(1), e->streakSystems[0].material = 9;
         }},
        {"streak", [](EffectGeometry* e) {
             e->streakSystems.resize(1), e->streaks.resize(1), e->streaks[0].period = 0;
         }}};
    unsigned n = 0;
    for (const Case& c : cases) {
        // Read before the increment below, so the traced number matches the file name: case 3
        // opens bad3.mdl.
        SCOPED_TRACE(n);
        EffectGeometry e;
        // Every case has a good cloud before the edit. When a cloth, lightning or streak record is
        // the one refused, the cloud ahead of it in group order has already been made, and the
        // zero total below shows it was freed again.
        e.clouds.resize(1);
        c.edit(&e);
        // Several cases expect the same text, so without this a line left by an earlier case could
        // satisfy a later one.
        m_log.Clear();
        const std::string name = "/mem/m/bad" + std::to_string(n++) + ".mdl";
        archtest::SetFile(name.c_str(), EffectModelFile(e, PointSkeletonChunk({{0, 0, 5}})).b);
        // Widening character by character is enough because the name is plain ASCII; the expected
        // log text below is widened the same way.
        std::u16string wide(name.begin(), name.end());
        HModel h = Keep(ModelCreate(wide.c_str(), {0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR, nullptr));
        CModel* m = ModelGet(h);
        EXPECT_FALSE(m->m_flags & MODEL_FLAG_BUILT);
        EXPECT_GT(m_log.Count(std::u16string(c.what, c.what + std::strlen(c.what))), 0);
        EXPECT_EQ(m->m_clouds.Count() + m->m_cloths.Count() + m->m_lightnings.Count() +
                      m->m_streaks.Count(),
                  0u);
        ASSERT_TRUE(ModelGetGrModel(h));
        EXPECT_EQ(Obj(ModelGetGrModel(h))->m_submodel.Count(), 1u); // the cylinder
        // The per-frame updates must also cope with a model whose effect lists are empty.
        Frame(h, 0.01f);
    }
}

// The header can count more emitters than the clouds own; the spare records belong to none.
TEST_F(SubmodelTest, EmittersNoCloudOwnsAreLeftOut) {
    EffectGeometry e;
    e.clouds.resize(1);
    e.clouds[0].emitters.resize(2);
    // Two emitter records are written but the cloud claims one, so the second has no owner. The
    // model must still build, and its cloud must still emit.
    e.clouds[0].claimedEmitters = 1;
    HModel h = OpenEffects(e, PointSkeletonChunk({{0, 0, 5}}));
    CModel* m = ModelGet(h);
    ASSERT_TRUE(m->m_flags & MODEL_FLAG_BUILT);
    EXPECT_EQ(Cloud(h, 0)->m_emitters.Count(), 1u);
    Frames(h, 4, 0.03125f);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_PARTICLES);
}

TEST_F(SubmodelTest, SubmodelsFollowInGroupOrderWithTheirMaterials) {
    EffectGeometry e;
    e.materials = {Layered{}, Layered{}, Layered{}, Layered{}};
    e.clouds.resize(1);
    e.clouds[0].material = 3;
    e.cloths.resize(1);
    e.cloths[0].material = 2;
    e.lightnings.resize(1);
    e.lightnings[0].material = 1;
    e.streakSystems.resize(1);
    e.streakSystems[0].material = 3;
    e.streaks.resize(2);
    HModel h = OpenEffects(e, PointSkeletonChunk({{0, 0, 5}, {10, 0, 5}}));
    CModel* m = ModelGet(h);
    ASSERT_TRUE(m->m_flags & MODEL_FLAG_BUILT);
    CIGrModel* gr = Obj(ModelGetGrModel(h));
    ASSERT_EQ(gr->m_submodel.Count(), 5u);
    // Material indices in submodel order: geoset, cloud, cloth, lightning, streak. The order
    // differs from the indices, so a mix-up of groups shows.
    const unsigned want[5] = {0, 3, 2, 1, 3};
    // The objects have different types, so they are compared by address. Entry 0 stands for the
    // geoset and is skipped in the loop.
    const void* objects[5] = {nullptr, Cloud(h, 0), IGrClothFromHandle(m->m_cloths[0]),
                              IGrLightningFromHandle(m->m_lightnings[0]),
                              IGrStreakFromHandle(m->m_streaks[0])};
    for (unsigned i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gr->m_submodel[i].material,
                  IGrMaterialFromHandle(m->m_iOpaqueMtls->mtls[want[i]]));
        if (i) {
            EXPECT_EQ(static_cast<const void*>(gr->m_submodel[i].dynamic), objects[i]);
        }
    }
    // One geoset, one cloud and one cloth come before it: 1 + 1 + 1 = 3. The two streaks below
    // share one system, and so one submodel.
    EXPECT_EQ(ModelSubmodelFirst(m, MODEL_GROUP_LIGHTNINGS), 3u);
    EXPECT_EQ(IGrStreakFromHandle(m->m_streaks[0])->m_emitters.Count(), 2u);
    // The material level 2 colour reaches the geosets and the cloths only.
    ASSERT_EQ(ModelSetMaterialLevel(h, 2), 1);
    const uint32_t complexity = ModelComplexityColor(5);
    EXPECT_EQ(gr->m_submodel[0].color, complexity);
    EXPECT_EQ(gr->m_submodel[2].color, complexity);
    EXPECT_NE(gr->m_submodel[1].color, complexity);
    EXPECT_NE(gr->m_submodel[3].color, complexity);
    Frames(h, 3, 0.02f);
}

TEST_F(SubmodelTest, LightningEndsFollowTheActionPointsOrTheMaterialParameters) {
    EffectGeometry e;
    e.lightnings.resize(2);
    // With this flag the second system takes its bolt ends from material parameters 1 and 2
    // instead of the action points.
    e.lightnings[1].flags = 0x2;
    HModel h = OpenEffects(e, PointSkeletonChunk({{0, 0, 5}, {0, 30, 5}}));
    const float from[4] = {7, 8, 9, 0}, to[4] = {-7, -8, -9, 0};
    ModelSetMaterialParam(h, 1, from);
    ModelSetMaterialParam(h, 2, to);
    ModelSetPositionOnly(h, {100, 0, 0});
    Frame(h, 0.1f);
    CModel* m = ModelGet(h);
    CIGrLightning* a = IGrLightningFromHandle(m->m_lightnings[0]);
    CIGrLightning* b = IGrLightningFromHandle(m->m_lightnings[1]);
    // World space: the action points moved with the model.
    EXPECT_FLOAT_EQ(a->m_sources[0].end.position.x, 100);
    EXPECT_FLOAT_EQ(a->m_sources[0].end.position.z, 5);
    EXPECT_FLOAT_EQ(a->m_targets[0].position.y, 30);
    EXPECT_FALSE(a->m_bolts.Count() == 0); // the source fired at its period
    // The parameters are used as given: x stays 7 and does not become 107, although the model
    // stands at x = 100.
    EXPECT_FLOAT_EQ(b->m_sources[0].end.position.x, 7);
    EXPECT_FLOAT_EQ(b->m_targets[0].position.z, -9);
}

TEST_F(SubmodelTest, StreakEdgesAreTheActionPointsWithTheirCurveColour) {
    EffectGeometry e;
    e.streakSystems.resize(1);
    e.streaks.resize(1);
    e.streaks[0].curveKey = 0x77;
    e.streaks[0].flags = 0x8; // on the sequence time
    e.streaks[0].offsetA = {0, 0, 1};
    // Both keys hold the same colour, so the expected value does not depend on where in the
    // sequence the curve is sampled.
    HModel h = OpenEffects(e, PointSkeletonChunk({{1, 0, 5}, {2, 0, 5}},
                                                 {{0x77, {0, 1000}, {0xFF102030, 0xFF102030}}}));
    Frame(h, 0.05f);
    IGrStreakEmitter* em = IGrStreakFromHandle(ModelGet(h)->m_streaks[0])->m_emitters[0];
    EXPECT_FLOAT_EQ(em->curA.x, 1);
    EXPECT_FLOAT_EQ(em->curB.x, 2);
    EXPECT_EQ(em->color, 0xFF102030u);
}

TEST_F(SubmodelTest, StreakColourOfASingleKeyTakesTheOpacity) {
    EffectGeometry e;
    e.streakSystems.resize(1);
    e.streaks.resize(1);
    e.streaks[0].curveKey = 0x77;
    HModel h =
        OpenEffects(e, PointSkeletonChunk({{1, 0, 5}, {2, 0, 5}}, {{0x77, {0}, {0xFF102030}}}));
    // Set before the frame, since the emitter's colour is written during the update. 51 is 0x33,
    // and a full alpha in the key makes the product exact; red, green and blue stay as they were.
    ModelSetOpacity(h, 51);
    Frame(h, 0.05f);
    IGrStreakEmitter* em = IGrStreakFromHandle(ModelGet(h)->m_streaks[0])->m_emitters[0];
    EXPECT_EQ(em->color, 0x33102030u); // alpha 255 x 51 / 255
}

TEST_F(SubmodelTest, ParticleDurationCountsTheLinkedModels) {
    EffectGeometry e;
    e.clouds.resize(1);
    // Minimum and maximum are equal, so no particle can have more than 0.05 s left, which gives
    // the upper bound below. With a period of 0.01 s, a frame of 0.02 s is enough to have some
    // alive.
    e.clouds[0].life = {0.05f, 0.05f};
    e.clouds[0].emitters[0].period = 0.01f;
    archtest::SetFile("/mem/m/parent.mdl",
                      EffectModelFile(EffectGeometry{}, PointSkeletonChunk({{0, 0, 5}})).b);
    HModel parent =
        Keep(ModelCreate(u"/mem/m/parent.mdl", {0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR, nullptr));
    HModel child = OpenEffects(e, PointSkeletonChunk({{0, 0, 5}}));
    ASSERT_EQ(ModelLink(parent, 0x100, child, 1), 0);
    // Only the parent is run; the linked child gets its update through it.
    Frame(parent, 0.02f);
    // The parent has no clouds; the child's particles count for it.
    EXPECT_GT(ModelGetParticleDuration(parent, false), 0.0f);
    EXPECT_LE(ModelGetParticleDuration(parent, false), 0.05f);
}

TEST_F(SubmodelTest, SurfaceEmittersTakeTheParentsModelWhileLinked) {
    EffectGeometry e;
    e.clouds.resize(1);
    e.clouds[0].emitters.resize(2);
    // Only the second emitter is shaped by a surface; the first keeps its default shape, to show
    // that linking picks emitters by shape.
    e.clouds[0].emitters[1].shape = GR_CLOUD_EMITTER_MODEL;
    EffectGeometry parentGeometry;
    parentGeometry.clouds.resize(1);
    archtest::SetFile("/mem/m/parent.mdl",
                      EffectModelFile(parentGeometry, PointSkeletonChunk({{0, 0, 5}})).b);
    HModel parent =
        Keep(ModelCreate(u"/mem/m/parent.mdl", {0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR, nullptr));
    HModel child = OpenEffects(e, PointSkeletonChunk({{0, 0, 5}}));
    CIGrCloud* c = Cloud(child, 0);
    ASSERT_EQ(c->m_emitters.Count(), 2u);
    ASSERT_EQ(ModelLink(parent, 0x100, child, 0), 0);
    // The parent's geoset and cloud; the ring emitter is left alone.
    EXPECT_EQ(c->m_emitters[1].model, Obj(ModelGetGrModel(parent)));
    ASSERT_TRUE(c->m_emitters[1].submodels);
    EXPECT_EQ(c->m_emitters[1].submodels->Count(), 2u);
    EXPECT_EQ(c->m_emitters[0].model, nullptr);
    // Runs a frame while the emitter still refers to the parent's renderer model, before the
    // unlink takes that reference back.
    Frame(parent, 0.05f);
    ModelUnlink(parent, 0x100, child);
    EXPECT_EQ(c->m_emitters[1].model, nullptr);
}
