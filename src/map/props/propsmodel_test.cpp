#include "map/cubemap/cubemap.h"
#include "map/map_test_util.h"
#include "map/props/props.h"
#include "map/props/props_local.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

const float LOOKS_RECT[4] = {0, 0, 12288, 12288};

// A model layer that writes every call as a line. Model m (prop index + 1) has the blit textures
// in `textures[m]`; texture id k of model m is m * 100 + k * 10 + the restores of that slot, so
// a restore hands out a new texture as the real one does.
struct LooksLog {
    std::vector<std::string> calls;
    std::map<uintptr_t, std::vector<uint32_t>> textures;
    std::map<std::pair<uintptr_t, uint32_t>, uint32_t> restores;
    uintptr_t target = 0;
    bool failCreate = false;
    uint32_t creates = 0;
};
LooksLog* s_looks;

void LooksAdd(const char* format, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0,
              unsigned long d = 0) {
    char line[96];
    snprintf(line, sizeof line, format, a, b, c, d);
    s_looks->calls.emplace_back(line);
}

uintptr_t LooksTexture(uintptr_t model, uint32_t id) {
    for (uint32_t have : s_looks->textures[model])
        if (have == id)
            return model * 100 + id * 10 + s_looks->restores[{model, id}];
    return 0;
}

const PropModelServices LOOKS_MODELS = {
    .create = [](MapProps*, const Prop& prop, const std::u16string& name, const uintptr_t* blit,
                 PropModelBounds* b) -> uintptr_t {
        ++s_looks->creates;
        const std::string narrow(name.begin(), name.end());
        char line[96];
        snprintf(line, sizeof line, "create %s %lu %lu %lu", narrow.c_str(), (unsigned long)blit[3],
                 (unsigned long)blit[4], (unsigned long)blit[5]);
        s_looks->calls.emplace_back(line);
        if (s_looks->failCreate)
            return 0;
        *b = {50.0f, 100.0f, 0.0f, false, 0x190};
        return prop.index + 1;
    },
    .intersectRay = [](uintptr_t, const Coord3f&, const Coord3f&, float*,
                       uint32_t*) { return false; },
    .queryHeight = [](uintptr_t, const Coord3f&, uint32_t, float, float*) { return false; },
};

const PropModelLooks LOOKS = {
    .loadTexture = [](const std::u16string& name) -> uintptr_t {
        LooksAdd("load %lu", name.size());
        return 300;
    },
    .duplicateTexture = [](uintptr_t t) -> uintptr_t {
        LooksAdd("dup %lu", t);
        return t + 1000;
    },
    .closeTexture = [](uintptr_t t) { LooksAdd("close %lu", t); },
    .renderTarget = []() { return s_looks->target; },
    .setBlitTexture = [](uintptr_t m, uint32_t id,
                         uintptr_t t) { LooksAdd("blit %lu %lu %lu", m, id, t); },
    .getTexture = [](uintptr_t m, uint32_t id) { return LooksTexture(m, id); },
    .restoreBlitTexture =
        [](uintptr_t m, uint32_t id) {
            LooksAdd("restore %lu %lu", m, id);
            ++s_looks->restores[{m, id}];
        },
    .adjustColor =
        [](uintptr_t t, const float v[5]) {
            char line[96];
            snprintf(line, sizeof line, "adjust %lu %g %g", (unsigned long)t, double(v[0]),
                     double(v[4]));
            s_looks->calls.emplace_back(line);
        },
    .playSequence = [](uintptr_t m, uint32_t id,
                       uint32_t flags) { LooksAdd("sequence %lu %lu %lu", m, id, flags); },
};

void LooksPaintA(uintptr_t texture, uintptr_t data, uint32_t secondary) {
    LooksAdd("paint A %lu %lu %lu", texture, data, secondary);
}
void LooksPaintB(uintptr_t texture, uintptr_t data, uint32_t secondary) {
    LooksAdd("paint B %lu %lu %lu", texture, data, secondary);
}

using Calls = std::vector<std::string>;

class PropsModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_looks = &log;
        PropsSetModelServices(&LOOKS_MODELS);
        PropsSetModelLooks(&LOOKS);
        props = PropsCreate(LOOKS_RECT);
        props->modelData.push_back(PropModelData{u"tree.mdl"});
    }
    void TearDown() override {
        PropsDestroy(props);
        PropsSetModelLooks(nullptr);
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
    LooksLog log;
    MapProps* props = nullptr;
};

} // namespace

// Every step of a shiny, post-processed, keyed prop's model, in order: its three blit textures,
// the model, its sequence, the painter on the restored texture 2 and the textures closed again
// (the visibility mode's effect and the impostor are the drawing's).
TEST_F(PropsModelTest, AModelIsMadeWithItsTexturesAndDressedInOrder) {
    MapCubeMap cubes;
    cubes.entries.Add({6000, 6000, 0, 77, 1});
    props->cubeMaps = &cubes;
    log.target = 900;
    const uint32_t p = Add(6000, 6000, 0x20 | 0x40 | 0x10);
    props->props[p].textureName = u"bark.tex";
    log.textures[p + 1] = {1, 2};
    PropsPlaySequence(props, p, 5, 2);
    PropsSetPainter(props, p, 42, LooksPaintA);
    EXPECT_EQ(Take(), Calls{}); // no model yet: only remembered
    Draw();
    EXPECT_EQ(Take(), (Calls{"load 8", "dup 77", "dup 900", "create tree.mdl 300 1077 1900",
                             "sequence 1 5 2", "close 120", "restore 1 2", "paint A 121 42 1",
                             "close 121", "close 300", "close 1077", "close 1900"}));
    EXPECT_EQ(props->modelData[0].radius, 50.0f);

    // Drawn again with the same target: nothing to hand out. A new target reaches the prop.
    Draw(2);
    EXPECT_EQ(Take(), Calls{});
    log.target = 901;
    Draw(3);
    EXPECT_EQ(Take(), Calls{"blit 1 5 901"});
}

// With a colour adjustment and no painter the restored texture is recoloured; without texture 2
// texture 1 is taken.
TEST_F(PropsModelTest, ColourAdjustmentAtCreationTakesTextureOne) {
    const uint32_t p = Add(6000, 6000);
    log.textures[p + 1] = {1};
    const float tint[5] = {0.25f, 1, 0, 1, 0.5f};
    PropsSetColorAdjust(props, p, tint);
    Draw();
    EXPECT_EQ(Take(), (Calls{"create tree.mdl 0 0 0", "sequence 1 0 0", "close 110", "restore 1 1",
                             "adjust 111 0.25 0.5", "close 111"}));
}

TEST_F(PropsModelTest, EqualAdjustmentsShareAnEntryAndOnlyChangesRecolour) {
    const uint32_t a = Add(6000, 6000), b = Add(6100, 6000);
    log.textures[a + 1] = {1, 2};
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
    // Prop b's model has no textures: nothing to restore or recolour.
    EXPECT_EQ(Take(), (Calls{"close 120", "restore 1 2", "adjust 121 0.1 1", "close 121"}));

    // The same again changes nothing; another restores before recolouring.
    PropsSetColorAdjust(props, a, tint);
    EXPECT_EQ(Take(), Calls{});
    const float other[5] = {0.7f, 1, 0, 1, 1};
    PropsSetColorAdjust(props, a, other);
    EXPECT_EQ(props->props[a].colorAdjust, 2u);
    EXPECT_EQ(Take(), (Calls{"close 121", "restore 1 2", "adjust 122 0.7 1", "close 122"}));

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
    log.textures[a + 1] = {1, 2};
    log.textures[b + 1] = {1};
    Draw();
    Take();
    PropsSetPainter(props, a, 7, LooksPaintA);
    // The same data with another function reuses the first entry, function included.
    PropsSetPainter(props, b, 7, LooksPaintB);
    EXPECT_EQ(props->painters.size(), 2u);
    EXPECT_EQ(Take(), (Calls{"close 120", "restore 1 2", "paint A 121 7 1", "close 121",
                             "close 210", "restore 2 1", "paint A 211 7 0", "close 211"}));
    // Set again: painted again. Data 0 takes the painter off and only restores.
    PropsSetPainter(props, b, 7, LooksPaintA);
    PropsSetPainter(props, b, 0, LooksPaintB);
    EXPECT_EQ(props->props[b].painter, 0u);
    EXPECT_EQ(Take(), (Calls{"close 211", "restore 2 1", "paint A 212 7 0", "close 212",
                             "close 212", "restore 2 1", "close 213"}));
    // Data without a function is kept but paints nothing.
    PropsSetPainter(props, a, 9, nullptr);
    EXPECT_EQ(props->painters.size(), 3u);
    EXPECT_EQ(Take(), (Calls{"close 121", "restore 1 2", "close 122"}));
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
    EXPECT_EQ(Take(), Calls{"create tree.mdl 0 0 0"});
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
    EXPECT_EQ(Take(), (Calls{"restore 1 2", "sequence 1 8 1"}));
    EXPECT_EQ(props->props[p].sequenceId, 8u);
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
