#include "model/mdlvis.h"

#include "gr/cloud_local.h"
#include "model/mdloverlay.h"
#include "model/mdlsubmodels.h"
#include "tests/model/model_fixture.h"
#include "tests/model/submodel_writer.h"

#include <gtest/gtest.h>

#include <string>

using namespace mdltest;

namespace {

using VisGroup = std::vector<std::pair<uint32_t, uint32_t>>;

class VisibilityTest : public ModelFixture {
  protected:
    HModel Open(const EffectGeometry& e, const std::vector<WVisTrack>& tracks,
                std::vector<F3> points = {{0, 0, 5}}) {
        // A new name each time: the halves of a name stay cached while a model holds them.
        const std::string name = "/mem/m/vis" + std::to_string(m_files++) + ".mdl";
        archtest::SetFile(name.c_str(),
                          EffectModelFile(e, PointSkeletonChunk(points, {}, {}, tracks, 200000)).b);
        const std::u16string wide(name.begin(), name.end());
        return Keep(ModelCreate(wide.c_str(), {0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR, nullptr));
    }
    static bool Shown(HModel h, unsigned submodel) {
        return Obj(ModelGetGrModel(h))->m_submodel[submodel].visibility != 0;
    }
    // Runs frames of 3125 ticks until the primary time reaches the tick.
    void RunTo(HModel h, int32_t tick) {
        while (ModelGet(h)->m_anim.primary.time < tick)
            Frame(h, 0.03125f);
    }
    unsigned m_files = 0;
};

} // namespace

TEST_F(VisibilityTest, GeosetFollowsItsTrackAtKnownTimes) {
    // Keys at 0, 0.25 s and 0.5 s: the floor key's parity says shown from 0.25 s to 0.5 s;
    // the inverted track says the opposite.
    struct Case {
        uint32_t invert;
        int32_t tick;
        bool shown;
    };
    const Case cases[] = {
        {0, 12500, false}, {0, 25000, true}, {0, 46875, true},  {0, 50000, false},
        {0, 93750, false}, {1, 12500, true}, {1, 31250, false}, {1, 62500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "invert " << c.invert << " tick " << c.tick);
        EffectGeometry e;
        e.visibility = {VisGroup{{0, 0}}};
        HModel h = Open(e, {WVisTrack{31, c.invert, {0, 25000, 50000}}});
        RunTo(h, c.tick);
        ASSERT_EQ(ModelGet(h)->m_anim.primary.time, c.tick);
        EXPECT_EQ(Shown(h, 0), c.shown);
        EXPECT_EQ((ModelGet(h)->m_visibility & 1) != 0, c.shown);
    }
}

TEST_F(VisibilityTest, TrackWithoutKeysAndAMaskedTrackStayHidden) {
    // Track 0 has no keys: hidden from the first frame. Track 1 would be shown but waits on
    // bit 0, which track 0 keeps clear; track 2 waits on bit 31, which no track owns.
    EffectGeometry e;
    e.clouds.resize(2);
    e.visibility = {VisGroup{{0, 0}}, VisGroup{{2, 0}}, VisGroup{{2, 1}}};
    HModel h = Open(e, {WVisTrack{31, 0, {}}, WVisTrack{0, 0, {0, 10}}, WVisTrack{31, 0, {0, 10}}});
    for (int i = 0; i < 3; ++i)
        Frame(h, 0.01f);
    CModel* m = ModelGet(h);
    EXPECT_FALSE(Shown(h, 0));
    EXPECT_EQ(m->m_visibility & 7, 4u);
    EXPECT_EQ(m->m_cloudEnabled[0], 0u);
    EXPECT_EQ(m->m_cloudEnabled[1], 1u);
    // The disabled cloud emits nothing; the enabled one does.
    Frame(h, 0.05f);
    EXPECT_EQ(IGrCloudFromHandle(m->m_clouds[0])->m_particleArray.Count(), 0u);
    EXPECT_GT(IGrCloudFromHandle(m->m_clouds[1])->m_particleArray.Count(), 0u);
}

TEST_F(VisibilityTest, HiddenActionPointKeepsItsLinkedModelOutOfTheList) {
    EffectGeometry e;
    e.visibility = {VisGroup{{3, 0}}};
    HModel parent = Open(e, {WVisTrack{31, 0, {0, 20000}}}, {{0, 0, 5}});
    archtest::SetFile("/mem/m/child.mdl",
                      EffectModelFile(EffectGeometry{}, PointSkeletonChunk({})).b);
    HModel child =
        Keep(ModelCreate(u"/mem/m/child.mdl", {0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR, nullptr));
    ASSERT_EQ(ModelLink(parent, 0x100, child, 0), 0);
    const HGrModel childGr = ModelGetGrModel(child);
    auto listed = [&] {
        for (HGrModel g : m_list)
            if (g == childGr)
                return true;
        return false;
    };
    Frame(parent, 0.03125f);
    Frame(parent, 0.03125f);
    EXPECT_FALSE(ModelActionPointShown(ModelGet(parent), 0));
    EXPECT_FALSE(listed());
    RunTo(parent, 20000);
    Frame(parent, 0.03125f);
    EXPECT_TRUE(ModelActionPointShown(ModelGet(parent), 0));
    EXPECT_TRUE(listed());
}

TEST_F(VisibilityTest, EntriesNamingWhatTheModelLacksAreSkippedWithOneLogLine) {
    // Group 0 names geoset 5 (there is one), an unknown type 9 and a cloth the model lacks, then
    // the real geoset; track 1 has no group in the geometry; the file gives 33 tracks.
    EffectGeometry e;
    e.visibility = {VisGroup{{0, 5}, {9, 0}, {4, 0}, {1, 3}, {3, 7}, {2, 2}, {0, 0}}};
    std::vector<WVisTrack> tracks(33, WVisTrack{31, 0, {}});
    HModel h = Open(e, tracks);
    m_log.Clear();
    Frame(h, 0.01f);
    Frame(h, 0.01f);
    EXPECT_FALSE(Shown(h, 0));
    EXPECT_EQ(ModelGet(h)->m_visibility, 0u);
    EXPECT_EQ(LogCapture::Lines().size(), 1u);
    EXPECT_EQ(LogCapture::Count(u"visibility"), 1);
}

TEST_F(VisibilityTest, SkinnedOverlaySwitchesOnlyTheSubmodelsItHas) {
    // The vertex and influence overlays copy the geosets only: a cloth (and anything past the
    // overlay's own submodels) is switched on the model alone.
    for (uint32_t kind : {5u, 6u}) {
        SCOPED_TRACE(testing::Message() << "overlay " << kind);
        EffectGeometry e;
        e.cloths.resize(1);
        e.visibility = {VisGroup{{4, 0}, {0, 0}}};
        HModel h = Open(e, {WVisTrack{31, 0, {}}});
        ModelSetEffect(h, kind);
        CModel* m = ModelGet(h);
        ASSERT_TRUE(m->m_flags & MODEL_FLAG_EFFECT_SKINNED);
        ASSERT_TRUE(m->m_grEffectModel);
        ASSERT_EQ(Obj(m->m_grEffectModel)->m_submodel.Count(), 1u);
        Frame(h, 0.01f);
        EXPECT_FALSE(Shown(h, ModelSubmodelFirst(m, MODEL_GROUP_CLOTHS)));
        EXPECT_FALSE(Shown(h, 0));
        EXPECT_EQ(Obj(m->m_grEffectModel)->m_submodel[0].visibility, 0u);
    }
}
