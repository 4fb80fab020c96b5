/*
 * Checks the backdrop's choices, spring timing, drawing order and handle ownership without a real
 * engine. An Engine object installs a table of recording calls, the test drives a StoreBackdrop
 * through its usual steps, and the records are then compared. The Engine has to be declared before
 * the backdrop is used and must outlive that use, since its destructor puts the real calls back.
 * The aim and alpha tests call pure functions and need no Engine.
 */
#include "ui/store/storebackdrop.h"

#include "ui/store/storecart.h"
#include "ui/store/storeexchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {
namespace storebackdroptest {

// Records what the backdrop asks of the engine; handles are small fake numbers.
struct Engine {
    std::vector<uint32_t> created;
    std::vector<uintptr_t> closed;
    std::vector<std::pair<int32_t, uint32_t>> soundStates;
    // One entry per model in drawing order, so with two models per backdrop, backdrop i owns
    // entries 2i and 2i + 1.
    std::vector<uint8_t> alphas;
    std::vector<uint32_t> rendered; // model counts
    uint32_t clearColor = 0;
    std::vector<float> quadHeights;
    uint32_t quadsRendered = 0;
    // May be changed between renders; 0 makes ModelPrepare leave the list empty.
    uint32_t modelsPerBackdrop = 2;

    // The table holds plain function pointers, so its lambdas can capture nothing and reach the
    // live Engine through this one pointer. Two Engines at once would both record into the later
    // one.
    static Engine*& Current() {
        static Engine* s_engine;
        return s_engine;
    }
    static HANDLE Fake(uintptr_t v) { return reinterpret_cast<HANDLE>(v); }
    Engine() {
        Current() = this;
        static constexpr StoreBackdropProcs PROCS{
            .ModelCreate =
                [](uint32_t fileId) {
                    Current()->created.push_back(fileId);
                    // The push comes first, so handles run from 0x101 upwards and none is null,
                    // which CreateModels would take for an empty slot.
                    return Fake(0x100 + Current()->created.size());
                },
            .ModelPrepare =
                [](HANDLE, float, CArray<HANDLE>* list) {
                    for (uint32_t i = 0; i < Current()->modelsPerBackdrop; ++i)
                        list->Add(Fake(0x900 + i));
                },
            .ModelSetAlpha = [](HANDLE, uint8_t alpha) { Current()->alphas.push_back(alpha); },
            .BeginScene = [](uint32_t, const Rect2f&,
                             uint32_t color) { Current()->clearColor = color; },
            .RenderModels = [](uint32_t count,
                               const HANDLE*) { Current()->rendered.push_back(count); },
            .QuadCreate =
                [](Coord2f, float texHeight) {
                    Current()->quadHeights.push_back(texHeight);
                    // Every quad gets the same handle, so a test can count the closings but not
                    // tell the quads apart.
                    return Fake(0x500);
                },
            .QuadRender = [](HANDLE, Coord2f) { ++Current()->quadsRendered; },
            .HandleClose =
                [](HANDLE h) { Current()->closed.push_back(reinterpret_cast<uintptr_t>(h)); },
            .SndSetStateVariables =
                [](int32_t value, int32_t key) {
                    Current()->soundStates.push_back({value, uint32_t(key)});
                },
        };
        StoreBackdropInstall(&PROCS);
    }
    // After this the real calls are back, and they must not be given the fake handles, so a
    // backdrop still holding some is not to be used again.
    ~Engine() {
        StoreBackdropInstall(nullptr);
        Current() = nullptr;
    }
};

TEST(StoreBackdrop, AimFollowsTheShownItemOutsideTheStartPageAndTheStateRowOtherwise) {
    struct Case {
        uint32_t state, item;
        uint32_t backdrop;
        uint8_t red, green, blue;
        bool fromItem;
        uint32_t soundKey;
    };
    const Case cases[] = {
        {STORE_STATE_STORE_START, 7, 1, 22, 66, 95, true, 0x41BDBC26},
        {STORE_STATE_STORE_START, 28, 1, 22, 66, 95, true, 0x41BDBC26},
        {STORE_STATE_CONFIRM, 0, 0, 97, 16, 4, true, 0xA916DEDA},
        {STORE_STATE_PROMO, 48, 0, 97, 16, 4, true, 0xA916DEDA},
        {STORE_STATE_STORE_LAST, 17, 2, 39, 25, 60, true, 0xF1145736},
        {STORE_STATE_CHECKOUT, 29, 3, 106, 63, 113, true, 0x6838B489},
        // The start page always shows its own row; items without a scene, and none, leave
        // the state's backdrop, always on black.
        {STORE_STATE_START, 7, 0, 0, 0, 0, false, 0},
        {STORE_STATE_STORE_LAST, 19, 4, 0, 0, 0, false, 0},
        {STORE_STATE_STORE_START, 30, 1, 0, 0, 0, false, 0},
        {STORE_STATE_CONFIRM, STORE_ITEM_NONE, 4, 0, 0, 0, false, 0},
        {STORE_STATE_PROMO, STORE_ITEM_NONE, 2, 0, 0, 0, false, 0},
        {STORE_STATE_LINK, 0xFFFFFFFF, 0, 0, 0, 0, false, 0},
        {STORE_STATE_PHONE_PAY, 49, 0, 0, 0, 0, false, 0},
        {STORE_STATE_CHECKOUT, STORE_ITEM_NONE, 0, 0, 0, 0, false, 0},
        {STORE_STATE_CREATE_LOGIN, STORE_ITEM_NONE, 0, 0, 0, 0, false, 0},
        {STORE_STATE_LINK_LOGIN, STORE_ITEM_NONE, 0, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        const StoreBackdropAim aim = StoreBackdropAimFor(c.state, c.item);
        EXPECT_EQ(aim.backdrop, c.backdrop) << c.state << "/" << c.item;
        EXPECT_EQ(aim.red, c.red) << c.state << "/" << c.item;
        EXPECT_EQ(aim.green, c.green) << c.state << "/" << c.item;
        EXPECT_EQ(aim.blue, c.blue) << c.state << "/" << c.item;
        EXPECT_EQ(aim.fromItem, c.fromItem) << c.state << "/" << c.item;
        // The key means something only when the item picked the scene, so state aims are not
        // compared on it.
        if (c.fromItem) {
            EXPECT_EQ(aim.soundKey, c.soundKey) << c.state << "/" << c.item;
        }
    }
}

TEST(StoreBackdrop, AnItemFadesItsSceneInQuicklyAndItsColourSlowly) {
    Engine engine;
    StoreBackdrop b;
    b.SetShownItem(7);
    b.Aim(STORE_STATE_STORE_START);
    EXPECT_EQ(engine.soundStates, (std::vector<std::pair<int32_t, uint32_t>>{{4, 0x41BDBC26}}));
    for (int i = 0; i < 15; ++i) // a quarter second at 60 steps a second
        b.Update(1.0f / 60);
    // One smooth time of the weight spring has passed, after which a critically damped spring
    // stands at about 0.594 of its way.
    EXPECT_GT(b.Blend(1).value[0], 0.5f);
    EXPECT_LT(b.Blend(1).value[0], 0.7f);
    // Start and target are both 0 for these springs, so the result is exactly 0 and needs no
    // tolerance.
    for (uint32_t i : {0u, 2u, 3u, 4u})
        EXPECT_EQ(b.Blend(i).value[0], 0.0f);
    // Held blue, green, red; after a quarter second the colour has barely begun to move.
    EXPECT_LT(b.Color().value[2], 22.0f * 0.2f);
    // Brings the total to 60 steps, one second, which is one smooth time of the colour. The factor
    // 0.594 is 1 - 3 / e^2, so red should stand near 13.07.
    for (int i = 0; i < 45; ++i)
        b.Update(1.0f / 60);
    EXPECT_NEAR(b.Color().value[2], 22.0f * 0.594f, 0.5f);
    for (int i = 0; i < 600; ++i)
        b.Update(1.0f / 60);
    EXPECT_NEAR(b.Color().value[0], 95.0f, 0.01f);
    EXPECT_NEAR(b.Color().value[1], 66.0f, 0.01f);
    EXPECT_NEAR(b.Color().value[2], 22.0f, 0.01f);
    EXPECT_NEAR(b.Blend(1).value[0], 1.0f, 0.001f);
    // A bad step moves nothing.
    b.Update(-1.0f);
    EXPECT_NEAR(b.Blend(1).value[0], 1.0f, 0.001f);
}

TEST(StoreBackdrop, AlphaIsFortyPercentOfTheWeightAsAByte) {
    // The 0.999 case tells truncation from rounding: 101.898 becomes 101, where rounding would
    // give 102. The -0.001 case is a spring just under its lower bound, cut to 0.
    const std::pair<float, uint8_t> cases[] = {
        {0.0f, 0}, {1.0f, 102}, {0.5f, 51}, {0.999f, 101}, {-0.001f, 0},
    };
    for (const auto& [blend, alpha] : cases)
        EXPECT_EQ(StoreBackdropAlpha(blend), alpha) << blend;
}

TEST(StoreBackdrop, RendersEachVisibleSceneAtItsAlphaOverTheColourThenTheOverlay) {
    Engine engine;
    StoreBackdrop b;
    b.CreateModels();
    EXPECT_EQ(engine.created, (std::vector<uint32_t>{193159, 193156, 296983, 272066, 200569}));
    b.SetShownItem(14);
    b.Aim(STORE_STATE_STORE_START);
    // Ten seconds let both kinds of spring settle, so that colour and alpha can be held against
    // their targets.
    for (int i = 0; i < 600; ++i)
        b.Update(1.0f / 60);
    b.Build(STORE_STATE_STORE_START, Coord2f{800, 700});
    b.Render(1, Rect2f{0, 0, 1, 1}, Coord2f{800, 700}, 0.016f);
    // Alpha 255 and each channel truncated from the colour spring (106, 63, 113 by now).
    EXPECT_EQ(engine.clearColor >> 24, 0xFFu);
    EXPECT_NEAR(double((engine.clearColor >> 16) & 0xFF), 106, 1);
    EXPECT_NEAR(double((engine.clearColor >> 8) & 0xFF), 63, 1);
    EXPECT_NEAR(double(engine.clearColor & 0xFF), 113, 1);
    // Scenes at weight 0 are drawn too, at alpha 0, so all five show up here.
    EXPECT_EQ(engine.rendered.size(), 5u);
    ASSERT_EQ(engine.alphas.size(), 10u);
    // Backdrop 3, both of its models; the spring settles a hair below 1 in floats.
    EXPECT_GE(engine.alphas[6], 101);
    EXPECT_EQ(engine.alphas[7], engine.alphas[6]);
    EXPECT_EQ(engine.alphas[0], 0);
    EXPECT_EQ(engine.quadsRendered, 1u);
    ASSERT_EQ(engine.quadHeights.size(), 1u);
    EXPECT_FLOAT_EQ(engine.quadHeights[0], 1.0f - 105.0f / 700.0f);

    // Scenes with nothing to draw are skipped.
    engine.modelsPerBackdrop = 0;
    engine.rendered.clear();
    b.Render(1, Rect2f{0, 0, 1, 1}, Coord2f{800, 700}, 0.016f);
    EXPECT_TRUE(engine.rendered.empty());
}

TEST(StoreBackdrop, OverlayIsLeftOutOnThePromotionAndStartPagesAndReleasedWithTheModels) {
    Engine engine;
    StoreBackdrop b;
    b.CreateModels();
    const std::pair<uint32_t, bool> cases[] = {
        {STORE_STATE_PROMO, false},     {STORE_STATE_START, false}, {STORE_STATE_CHECKOUT, true},
        {STORE_STATE_STORE_LAST, true}, {STORE_STATE_LINK, true},
    };
    // Each Build closes the quad made before it: the checkout quad goes when the next state is
    // built, and the last one is left for Release.
    for (const auto& [state, quad] : cases) {
        b.Build(state, Coord2f{800, 600});
        EXPECT_EQ(b.Quad() != nullptr, quad) << state;
    }
    // The promotion and start pages ask for no quad, so five builds leave three heights; the
    // middle one is 0.825.
    EXPECT_EQ(engine.quadHeights, (std::vector<float>{1.0f, 1.0f - 105.0f / 600.0f, 1.0f}));
    b.Release();
    // Every quad made is closed once, then the five models; the closed store's music state.
    EXPECT_EQ(engine.closed.size(), 3u + 5u);
    EXPECT_EQ(engine.soundStates.back(), (std::pair<int32_t, uint32_t>{4, 0xF1145736}));
    EXPECT_EQ(b.Quad(), nullptr);
}

} // namespace storebackdroptest
} // namespace
