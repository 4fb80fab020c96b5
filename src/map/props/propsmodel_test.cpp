#include "map/cubemap/cubemap.h"
#include "map/map_test_util.h"
#include "map/props/props.h"
#include "map/props/props_local.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

const float LOOKS_RECT[4] = {0, 0, 12288, 12288};

// A model layer that writes every call as a line. Model m is prop index + 1.
struct LooksLog {
    std::vector<std::string> calls;
    bool failCreate = false;
    uint32_t creates = 0;
    bool askWhileMade = false; // the model asks for changes of its prop as it is made
};
LooksLog* s_looks;

void LooksAdd(const char* format, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0,
              unsigned long d = 0) {
    char line[96];
    snprintf(line, sizeof line, format, a, b, c, d);
    s_looks->calls.emplace_back(line);
}

const PropModelServices LOOKS_MODELS = {
    .create = [](MapProps* props, const Prop& prop, const std::u16string& name,
                 PropModelBounds* b) -> uintptr_t {
        ++s_looks->creates;
        const std::string narrow(name.begin(), name.end());
        char line[96];
        snprintf(line, sizeof line, "create %s", narrow.c_str());
        s_looks->calls.emplace_back(line);
        if (s_looks->askWhileMade) {
            // As a painter dressing the new model may.
            PropsPlaySequence(props, prop.index, 9, 1);
            PropsRestoreBlitTexture(props, prop.index, 2);
            const float tint[5] = {0.5f, 1, 0, 1, 1};
            PropsSetColorAdjust(props, prop.index, tint);
        }
        if (s_looks->failCreate)
            return 0;
        *b = {50.0f, 100.0f, 0.0f, false, 0x190};
        return prop.index + 1;
    },
    .intersectRay = [](uintptr_t, const Coord3f&, const Coord3f&, float*,
                       uint32_t*) { return false; },
    .queryHeight = [](uintptr_t, const Coord3f&, uint32_t, float, float*) { return false; },
};

void LooksPaintA(uintptr_t texture, uintptr_t data, uint32_t secondary) {
    LooksAdd("paint A %lu %lu %lu", texture, data, secondary);
}
void LooksPaintB(uintptr_t texture, uintptr_t data, uint32_t secondary) {
    LooksAdd("paint B %lu %lu %lu", texture, data, secondary);
}

using Calls = std::vector<std::string>;
// The waiting changes as (prop, kind, a, b).
using Looks = std::vector<std::array<uint32_t, 4>>;

class PropsModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_looks = &log;
        PropsSetModelServices(&LOOKS_MODELS);
        props = PropsCreate(LOOKS_RECT);
        props->modelData.push_back(PropModelData{u"tree.mdl"});
    }
    void TearDown() override {
        PropsDestroy(props);
        PropsSetModelServices(nullptr);
    }
    uint32_t Add(float x, float y, uint32_t flags = 0) {
        return maptest::AddTestProp(props, {x, y, 0}, 200, flags);
    }
    // Lists every prop and runs a main pass: props without models get them.
    void Draw(uint32_t frame = 1) {
        PropsUpdate(props, {6000, 6000, -500}, {6100, 6000, 0}, 1e9f, {});
        std::vector<PropsRenderItem> items;
        PropsPrepareRender(props, 0, 0.1f, frame, &items);
    }
    Calls Take() {
        Calls out;
        out.swap(log.calls);
        return out;
    }
    Looks TakeLooks() {
        Looks out;
        for (const PropLook& look : props->looks)
            out.push_back({look.prop, uint32_t(look.kind), look.a, look.b});
        props->looks.clear();
        return out;
    }
    LooksLog log;
    MapProps* props = nullptr;
};

} // namespace

// A shiny, post-processed, keyed prop's model is made with no texture lent: the nearest cube
// map, its own texture, the post-processing target, the sequence, the painter, the visibility
// mode's effect and the impostor are the drawing's, as it makes the model. The props name the
// cube maps it takes the nearest texture of.
TEST_F(PropsModelTest, AModelIsMadeWithItsTexturesAndDressedInOrder) {
    MapCubeMap cubes;
    cubes.entries.Add({6000, 6000, 0, 1, 0, 0});
    props->cubeMaps = &cubes;
    EXPECT_EQ(PropsGetCubeMaps(props), &cubes);
    const uint32_t p = Add(6000, 6000, 0x20 | 0x40 | 0x10);
    props->props[p].textureName = u"bark.tex";
    PropsPlaySequence(props, p, 5, 2);
    PropsSetPainter(props, p, 42, LooksPaintA);
    EXPECT_EQ(Take(), Calls{}); // no model yet: only remembered
    Draw();
    EXPECT_EQ(Take(), (Calls{"create tree.mdl"}));
    EXPECT_EQ(TakeLooks(), Looks{}); // made dressed: nothing waits
    EXPECT_EQ(props->modelData[0].radius, 50.0f);

    // Drawn again: the model is made once.
    Draw(2);
    EXPECT_EQ(Take(), Calls{});
}

// A colour adjustment set before the model is kept with the prop for the drawing to recolour
// the model with as it makes it; nothing waits.
TEST_F(PropsModelTest, ColourAdjustmentAtCreationTakesTextureOne) {
    const uint32_t p = Add(6000, 6000);
    const float tint[5] = {0.25f, 1, 0, 1, 0.5f};
    PropsSetColorAdjust(props, p, tint);
    Draw();
    EXPECT_EQ(Take(), (Calls{"create tree.mdl"}));
    EXPECT_EQ(props->props[p].colorAdjust, 1u);
    EXPECT_EQ(props->colorAdjusts[1].values[0], 0.25f);
    EXPECT_EQ(TakeLooks(), Looks{});
}

TEST_F(PropsModelTest, EqualAdjustmentsShareAnEntryAndOnlyChangesRecolour) {
    const uint32_t a = Add(6000, 6000), b = Add(6100, 6000);
    Draw();
    Take();
    const float tint[5] = {0.1f, 1.2f, 0.3f, 1, 1};
    PropsSetColorAdjust(props, a, tint);
    PropsSetColorAdjust(props, b, tint);
    ASSERT_EQ(props->colorAdjusts.size(), 2u);
    // 0x3DCCCCCD ^ 0x3F99999A ^ 0x3E99999A; the two 1.0s cancel.
    EXPECT_EQ(props->colorAdjusts[1].hash, 0x3CCCCCCDu);
    EXPECT_EQ(props->props[a].colorAdjust, 1u);
    EXPECT_EQ(props->props[b].colorAdjust, 1u);
    // Both models are recoloured at the next draw, with the shared entry.
    const uint32_t R = PROP_LOOK_REDRESS;
    EXPECT_EQ(TakeLooks(), (Looks{{a, R, 0, 1}, {b, R, 0, 1}}));

    // The same again changes nothing; another recolours again.
    PropsSetColorAdjust(props, a, tint);
    EXPECT_EQ(TakeLooks(), Looks{});
    const float other[5] = {0.7f, 1, 0, 1, 1};
    PropsSetColorAdjust(props, a, other);
    EXPECT_EQ(props->props[a].colorAdjust, 2u);
    EXPECT_EQ(TakeLooks(), (Looks{{a, R, 0, 2}}));
    EXPECT_EQ(Take(), Calls{});

    // A NaN never equals itself: each setting takes a new entry and recolours again. Signed
    // zeros differ in their bits, so they hash apart.
    const float odd[5] = {NAN, 1, 0, 1, 1};
    PropsSetColorAdjust(props, a, odd);
    PropsSetColorAdjust(props, a, odd);
    EXPECT_EQ(props->colorAdjusts.size(), 5u);
    EXPECT_EQ(props->props[a].colorAdjust, 4u);
    const float zero[5] = {0.0f, 1, 0, 1, 1}, negativeZero[5] = {-0.0f, 1, 0, 1, 1};
    PropsSetColorAdjust(props, b, zero);
    PropsSetColorAdjust(props, b, negativeZero);
    EXPECT_EQ(props->colorAdjusts.size(), 7u);
}

TEST_F(PropsModelTest, PaintersAreFoundByTheirDataAndRunEveryTime) {
    const uint32_t a = Add(6000, 6000), b = Add(6100, 6000);
    Draw();
    Take();
    PropsSetPainter(props, a, 7, LooksPaintA);
    // The same data with another function reuses the first entry, function included.
    PropsSetPainter(props, b, 7, LooksPaintB);
    EXPECT_EQ(props->painters.size(), 2u);
    EXPECT_EQ(props->painters[1].paint, LooksPaintA);
    const uint32_t R = PROP_LOOK_REDRESS;
    EXPECT_EQ(TakeLooks(), (Looks{{a, R, 1, 1}, {b, R, 1, 1}}));
    // Set again: painted again. Data 0 takes the painter off and only restores.
    PropsSetPainter(props, b, 7, LooksPaintA);
    PropsSetPainter(props, b, 0, LooksPaintB);
    EXPECT_EQ(props->props[b].painter, 0u);
    EXPECT_EQ(TakeLooks(), (Looks{{b, R, 1, 1}, {b, R, 1, 0}}));
    // Data without a function is kept; the drawing paints nothing with it.
    PropsSetPainter(props, a, 9, nullptr);
    EXPECT_EQ(props->painters.size(), 3u);
    EXPECT_EQ(TakeLooks(), (Looks{{a, R, 1, 2}}));
    EXPECT_EQ(Take(), Calls{}); // painters run only in the drawing
}

TEST(PropsVisModeTest, EffectTableByModeAndFlags) {
    // Columns: no flags, 0x01, 0x80, 0x81.
    const uint32_t expected[7][4] = {{2, 0, 2, 0},     {1, 1, 0, 0}, {3, 0, 0, 0}, {9, 9, 9, 9},
                                     {10, 10, 10, 10}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    const uint32_t flags[4] = {0, 0x01, 0x80, 0x81};
    for (uint32_t mode = 0; mode < 7; ++mode)
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(PropsVisModeEffect(mode, flags[f] | 0x04), expected[mode][f])
                << mode << " " << flags[f];
}

// The modes go round from 6; the models take them when the drawing next draws.
TEST_F(PropsModelTest, CyclingVisModesGoesRoundAndLeavesTheModelsToTheDrawing) {
    const uint32_t a = Add(6000, 6000, 0x01);
    Add(6100, 6000); // no model
    props->props[a].model = a + 1;
    for (uint32_t i = 0; i < 7; ++i) {
        PropsCycleVisMode(props);
        EXPECT_EQ(props->visMode, i == 6 ? 6u : i);
        EXPECT_EQ(Take(), Calls{}) << i;
    }
    props->props[a].model = 0;
}

TEST_F(PropsModelTest, ARefusedModelIsAskedForOnceAndLoggedOnce) {
    maptest::LogCapture lines;
    log.failCreate = true;
    const uint32_t p = Add(6000, 6000);
    PropsPlaySequence(props, p, 3, 0);
    Draw(1);
    Draw(2);
    EXPECT_EQ(log.creates, 1u);
    EXPECT_EQ(props->props[p].model, 0u);
    EXPECT_EQ(PropsGetModelName(props, p), nullptr);
    EXPECT_EQ(PropsGetModelFlags(props, p), 0u);
    PropsRestoreBlitTexture(props, p, 1);
    const float tint[5] = {1, 1, 1, 1, 1};
    PropsSetColorAdjust(props, p, tint);
    EXPECT_EQ(Take(), Calls{"create tree.mdl"});
    EXPECT_TRUE(props->looks.empty());
    const auto logged = lines.Lines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], u"Props: no model for prop 0 from 'tree.mdl'");
}

TEST_F(PropsModelTest, QueriesAnswerForPropsWithModels) {
    const uint32_t p = Add(6000, 6000);
    EXPECT_EQ(PropsGetCount(props), 1u);
    EXPECT_EQ(PropsGetModelName(props, p), nullptr);
    EXPECT_EQ(PropsGetModelName(props, 5), nullptr);
    EXPECT_EQ(PropsGetModelFlags(props, p), 0u); // no model yet
    Draw();
    Take();
    EXPECT_EQ(std::u16string(PropsGetModelName(props, p)), u"tree.mdl");
    // The model file's flag word, kept with the bounds of its first model.
    EXPECT_EQ(props->modelData[0].fileFlags, 0x190u);
    EXPECT_EQ(PropsGetModelFlags(props, p), 0x190u);
    EXPECT_EQ(PropsGetModelFlags(props, 5), 0u);
    PropsRestoreBlitTexture(props, p, 2);
    PropsPlaySequence(props, p, 8, 1);
    PropsPlaySequence(props, 9, 8, 1); // no such prop
    EXPECT_EQ(Take(), Calls{});
    EXPECT_EQ(props->props[p].sequenceId, 8u);
    // Both wait for the drawing, in order; the prop that does not exist left nothing.
    EXPECT_EQ(TakeLooks(), (Looks{{p, PROP_LOOK_RESTORE, 2, 0}, {p, PROP_LOOK_SEQUENCE, 8, 1}}));
    // A blit texture past a model's slots is refused with a log line.
    maptest::LogCapture lines;
    PropsRestoreBlitTexture(props, p, 6);
    PropsRestoreBlitTexture(props, p, 0xFFFFFFFF);
    EXPECT_EQ(TakeLooks(), Looks{});
    EXPECT_EQ(lines.Lines(),
              (std::vector<std::u16string>{u"Props: no blit texture 6 to restore",
                                           u"Props: no blit texture 4294967295 to restore"}));
}

// Changes asked of a model as it is made wait for the next draw like any other, for its prop
// only; the model it would otherwise miss exists by then.
TEST_F(PropsModelTest, ChangesAskedWhileAModelIsMadeWaitForTheDraw) {
    const uint32_t p = Add(6000, 6000), other = Add(6100, 6000);
    log.askWhileMade = true;
    PropsCreateModel(props, &props->props[p]);
    ASSERT_NE(props->props[p].model, 0u);
    EXPECT_EQ(props->props[p].sequenceId, 9u);
    EXPECT_EQ(TakeLooks(), (Looks{{p, PROP_LOOK_SEQUENCE, 9, 1},
                                  {p, PROP_LOOK_RESTORE, 2, 0},
                                  {p, PROP_LOOK_REDRESS, 0, 1}}));
    // Once made, a prop without a model only remembers.
    PropsPlaySequence(props, other, 4, 0);
    EXPECT_EQ(TakeLooks(), Looks{});
}

// Changes wait in order for the drawing. Without a draw they fold past a few per prop: each
// prop keeps its latest change of a kind (and of a blit texture), the changes kept stay in
// their order, and the props going take the waiting changes with their models.
TEST_F(PropsModelTest, WaitingChangesKeepTheirOrderAndFoldPastTheBudget) {
    const uint32_t a = Add(6000, 6000), b = Add(6100, 6000), none = Add(6200, 6000);
    props->props[a].model = 1;
    props->props[b].model = 2;
    PropsPlaySequence(props, none, 4, 0); // no model: only remembered
    PropsPlaySequence(props, b, 3, 0);
    PropsPlaySequence(props, a, 1, 0);
    EXPECT_EQ(props->props[none].sequenceId, 4u);
    const auto order = [&]() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const PropLook& look : props->looks)
            out.emplace_back(look.prop, look.a);
        return out;
    };
    EXPECT_EQ(order(), (std::vector<std::pair<uint32_t, uint32_t>>{{b, 3}, {a, 1}}));
    // 8 per prop and 64 more: 88 changes wait before the next one folds them.
    for (uint32_t id = 2; id <= 87; ++id)
        PropsPlaySequence(props, id % 2 ? a : b, id, 1);
    EXPECT_EQ(props->looks.size(), 88u);
    PropsPlaySequence(props, a, 500, 2);
    EXPECT_EQ(order(), (std::vector<std::pair<uint32_t, uint32_t>>{{b, 86}, {a, 500}}));
    EXPECT_EQ(props->looks[1].b, 2u);
    EXPECT_EQ(Take(), Calls{});

    // Restores of each blit texture fold apart; a recolouring folds with the one before it.
    props->looks.clear();
    const float tint[5] = {0.5f, 1, 0, 1, 1}, other[5] = {0.25f, 1, 0, 1, 1};
    PropsRestoreBlitTexture(props, a, 1);
    PropsSetColorAdjust(props, a, tint);
    PropsRestoreBlitTexture(props, a, 2);
    PropsRestoreBlitTexture(props, a, 1);
    PropsSetColorAdjust(props, a, other);
    for (uint32_t id = 1; id <= 84; ++id)
        PropsPlaySequence(props, b, id, 0);
    EXPECT_EQ(TakeLooks(), (Looks{{a, PROP_LOOK_RESTORE, 2, 0},
                                  {a, PROP_LOOK_RESTORE, 1, 0},
                                  {a, PROP_LOOK_REDRESS, 0, 2},
                                  {b, PROP_LOOK_SEQUENCE, 84, 0}}));
    props->props[a].model = props->props[b].model = 0;
    PropsReleaseModels(props);
    EXPECT_TRUE(props->looks.empty());
}

// However often the waiting changes fold, each model ends up as the changes asked one by one
// would leave it: its sequence, and each blit texture as its default, painted or recoloured
// (the redress works on texture 2 when the model has one, else on 1).
TEST_F(PropsModelTest, FoldingLeavesEveryModelAsTheChangesOneByOne) {
    struct Shown {
        uint32_t sequence = 0, flags = 0;
        std::array<uint32_t, PROPS_BLIT_TEXTURES> slots{}; // 0 the default
        bool operator==(const Shown&) const = default;
    };
    const bool hasTwo[2] = {true, false};
    const auto show = [&](Shown* shown, const PropLook& look) {
        Shown& s = shown[look.prop];
        if (look.kind == PROP_LOOK_SEQUENCE) {
            s.sequence = look.a;
            s.flags = look.b;
        } else if (look.kind == PROP_LOOK_RESTORE) {
            s.slots[look.a] = 0;
        } else {
            s.slots[hasTwo[look.prop] ? 2 : 1] = look.b ? (look.a ? 1000 : 2000) + look.b : 0;
        }
    };
    const uint32_t a = Add(6000, 6000), b = Add(6100, 6000);
    ASSERT_EQ(a, 0u);
    ASSERT_EQ(b, 1u);
    props->props[a].model = 1;
    props->props[b].model = 2;
    const float tints[3][5] = {{0.5f, 1, 0, 1, 1}, {0.25f, 1, 0, 1, 1}, {0.75f, 1, 0, 1, 1}};
    Shown oneByOne[2];
    std::mt19937 random(7);
    size_t folds = 0;
    for (int i = 0; i < 3000; ++i) {
        const uint32_t prop = random() % 2, what = random() % 4, n = random() % 6;
        const size_t before = props->looks.size();
        const uint16_t colour = props->props[prop].colorAdjust;
        if (what == 0)
            PropsPlaySequence(props, prop, n, n % 3);
        else if (what == 1)
            PropsRestoreBlitTexture(props, prop, n);
        else if (what == 2)
            PropsSetColorAdjust(props, prop, tints[n % 3]);
        else
            PropsSetPainter(props, prop, n % 4, LooksPaintA);
        if (what == 2 && props->props[prop].colorAdjust == colour)
            continue; // the same colours again ask for nothing
        ASSERT_FALSE(props->looks.empty());
        show(oneByOne, props->looks.back());
        folds += props->looks.size() <= before;
        // What the queue would show at a draw now.
        Shown folded[2];
        for (const PropLook& look : props->looks)
            show(folded, look);
        ASSERT_TRUE(folded[0] == oneByOne[0] && folded[1] == oneByOne[1]) << i;
    }
    EXPECT_GT(folds, 10u);
    props->props[a].model = props->props[b].model = 0;
}

// The insertion radius of 200 gives way to the model's radius times the scale: the prop leaves
// the cells it no longer covers and enters the new ones. Always-listed props stay listed once.
TEST_F(PropsModelTest, PropsAreFiledAgainWithTheirModelsRadius) {
    const uint32_t small = Add(1530, 1530); // four cells
    const uint32_t large = Add(1000, 2304); // one cell
    const uint32_t always = Add(6000, 6000, 0x02);
    props->props[small].scale = 0.5f;
    props->props[large].scale = 20;
    EXPECT_EQ(props->partition.entries, 5u);
    Draw();
    EXPECT_EQ(props->props[small].radius, 25.0f);   // still over the corner of four cells
    EXPECT_EQ(props->props[large].radius, 1000.0f); // now 2 columns by 3 rows
    EXPECT_EQ(props->partition.entries, 10u);
    EXPECT_EQ(std::count(props->always.begin(), props->always.end(), always), 1);
    for (uint32_t p : {small, large}) {
        uint64_t filed = 0;
        for (const auto& cell : props->partition.cells)
            filed += uint64_t(std::count(cell.begin(), cell.end(), p));
        EXPECT_EQ(filed, p == small ? 4u : 6u);
    }
}

TEST(PropsDetailTest, DetailSetsTheViewDistanceOfLaterProps) {
    const float rect[4] = {0, 0, 3072, 3072};
    const std::pair<float, float> cases[] = {{1.5f, 32256}, {2, 36864}, {0, 21504}, {1, 21504}};
    for (const auto& [factor, distance] : cases) {
        PropsSetDetail(factor);
        MapProps* p = PropsCreate(rect);
        EXPECT_EQ(p->viewDistance, distance) << factor;
        PropsDestroy(p);
    }
}
