/*
 * Drives the pool through fake device procs and checks which shadows own textures afterwards.
 * FakeDevice logs device calls and remembers the texture last shown on an overlay; the fixture
 * installs the fakes, starts an empty pool and owns the slots. A typical test sets a quality,
 * places shadows and calls AvShadowReassign for a settled start, then moves one and runs
 * AvShadowUpdateProximity, FadeAll and AvShadowStepTransitions in that order. The pool is one
 * global object, so SetUp and TearDown bring quality, procs and slots back to a known state.
 */
#include "agentview/avshadowpool.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Static because the procs are plain function pointers made from captureless lambdas, with nowhere
// else to keep state. SetUp resets the members except nextTexture, which keeps rising so that
// handles differ across tests.
struct FakeDevice {
    static inline bool capable = true;
    static inline unsigned targetsLeft = ~0u; // render targets the device can still make
    static inline uintptr_t nextTexture = 0x1000;
    static inline std::vector<std::string> log;
    static inline std::map<HMapOverlay, HGrTexture> shown; // each overlay's layer 0
};

HGrTexture FakeTexture(uintptr_t value) {
    return reinterpret_cast<HGrTexture>(value);
}
const HGrTexture BLOB = FakeTexture(0xB10B);

constexpr AvShadowPoolProcs FAKE_POOL_PROCS = {
    .deviceHasShadowTextures = [] { return FakeDevice::capable; },
    .createTarget =
        [](uint32_t width, uint32_t) {
            // Logged before the check, so a failed attempt counts as a creation too.
            FakeDevice::log.push_back("create " + std::to_string(width));
            if (!FakeDevice::targetsLeft)
                return HGrTexture(nullptr);
            // Closing a texture does not raise this again: it limits creations, not live targets.
            --FakeDevice::targetsLeft;
            return FakeTexture(FakeDevice::nextTexture++);
        },
    .precache = [](unsigned count,
                   const HGrTexture*) { FakeDevice::log.push_back("precache " + std::to_string(count)); },
    .closeTexture = [](HGrTexture) { FakeDevice::log.push_back("close"); },
    .showTexture = [](HMapOverlay overlay, HGrTexture texture) { FakeDevice::shown[overlay] = texture; },
    .buildCopyQuad =
        [](HGrTexture) {
            FakeDevice::log.push_back("quad");
            return reinterpret_cast<HGrModel>(uintptr_t(0x0ad));
        },
    .closeModel = [](HGrModel) { FakeDevice::log.push_back("close quad"); },
};

// Compares whole lines, so counting "close" leaves out "close quad".
unsigned Count(const std::string& what) {
    unsigned n = 0;
    for (const std::string& line : FakeDevice::log)
        n += line == what;
    return n;
}

class AvShadowPoolTest : public testing::Test {
  protected:
    void SetUp() override {
        FakeDevice::capable = true;
        FakeDevice::targetsLeft = ~0u;
        FakeDevice::log.clear();
        FakeDevice::shown.clear();
        // Installed before the pool starts, so that its device calls reach the fakes. At quality 0
        // the start makes nothing and the log stays empty.
        AvShadowPoolInstall(&FAKE_POOL_PROCS);
        AvShadowSetQuality(0);
        AvShadowPoolInit(BLOB);
    }
    // The pool holds raw pointers to the slots, so they leave it before they are destroyed. The
    // fakes stay installed until the shutdown has closed what they made.
    void TearDown() override {
        for (auto& slot : m_slots)
            AvShadowPoolRemove(slot.get());
        AvShadowPoolShutdown();
        AvShadowSetQuality(0);
        AvShadowPoolInstall(nullptr);
    }
    // A ranked shadow at distance x on the x axis.
    AvShadowSlot* Shadow(float x, bool own = false) {
        // Held by unique_ptr so that the address given to the pool survives growth of the vector.
        // The shadow is a blob until a ranking gives it a texture.
        m_slots.push_back(std::make_unique<AvShadowSlot>());
        AvShadowSlot* slot = m_slots.back().get();
        slot->position = {x, 0, 0};
        slot->own = own;
        AvShadowPoolAdd(slot);
        return slot;
    }
    unsigned Textured() const {
        unsigned n = 0;
        for (const auto& slot : m_slots)
            n += slot->texture >= 0;
        return n;
    }
    // Lets the running fades reach their end, as the shadows' updates do.
    void FadeAll(float seconds) {
        // A steady shadow has rate 0 and keeps its fade. A fading one loses 4 per second, so 0.25
        // s takes it from 1 to 0.
        for (auto& slot : m_slots)
            AvShadowApplyFade(&slot->fade, seconds, 1);
    }
    std::vector<std::unique_ptr<AvShadowSlot>> m_slots;
};

// The cases run in order on one pool, so each starts from what the one before left: the two
// refused values still see the 32 textures of quality 4.
TEST_F(AvShadowPoolTest, QualityDecidesThePool) {
    const struct {
        const char* name;
        bool capable;
        int32_t quality;
        int32_t stored;
        uint32_t textures;
        uint32_t width;
        bool scratch;
    } cases[] = {
        {"blobs only", true, 1, 1, 0, 0, false},
        {"one small", true, 2, 2, 1, 128, true},
        {"nine small", true, 3, 3, 9, 128, true},
        {"many large", true, 4, 4, 32, 256, true},
        {"refused above 4", true, 5, 4, 32, 256, true},
        {"refused below 0", true, -1, 4, 32, 256, true},
        {"none without the device", false, 3, 3, 0, 0, true},
        {"back to none", true, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        FakeDevice::capable = c.capable;
        FakeDevice::log.clear();
        AvShadowSetQuality(c.quality);
        EXPECT_EQ(AvShadowGetQuality(), c.stored) << c.name;
        EXPECT_EQ(AvShadowPoolTextureCount(), c.textures) << c.name;
        EXPECT_EQ(AvShadowPoolFreeCount(0), c.textures) << c.name;
        // The scratch target and its quad depend on the quality and not on the shadow capability,
        // so they exist at quality 3 even without textures.
        EXPECT_EQ(AvShadowPoolScratch() != nullptr, c.scratch) << c.name;
        EXPECT_EQ(AvShadowPoolCopyQuad() != nullptr, c.scratch) << c.name;
        // A refused quality makes no device calls and leaves the log empty, so the log is checked
        // for accepted ones.
        if (c.textures && c.quality == c.stored) {
            ASSERT_FALSE(FakeDevice::log.empty()) << c.name;
            EXPECT_EQ(FakeDevice::log.back(), "precache " + std::to_string(c.textures)) << c.name;
        }
        // Quality 4 makes textures as wide as the scratch target, yet the count is exactly 32,
        // because the scratch target dates from the quality 2 case and is kept.
        if (c.width && c.quality == c.stored) {
            EXPECT_EQ(Count("create " + std::to_string(c.width)), c.textures) << c.name;
        }
    }
}

TEST_F(AvShadowPoolTest, NearestShadowsOwnTheTexturesAndSwapThroughAFade) {
    AvShadowSetQuality(3);
    // Farther away than the others, so it gets a texture by its flag alone. That leaves eight of
    // the nine for the shadows at 100 to 800.
    AvShadowSlot* own = Shadow(3000, true);
    std::vector<AvShadowSlot*> others;
    for (int i = 1; i <= 11; ++i)
        others.push_back(Shadow(100.0f * float(i)));
    AvShadowReassign({0, 0, 0});
    EXPECT_EQ(Textured(), 9u);
    EXPECT_GE(own->texture, 0); // ranks first wherever it stands
    for (int i = 0; i < 8; ++i)
        EXPECT_GE(others[size_t(i)]->texture, 0) << i;
    EXPECT_EQ(others[8]->texture, -1);
    EXPECT_EQ(AvShadowPoolFreeCount(0), 0u);

    // The tenth comes nearer than the eighth: the two change places through a fade.
    AvShadowSlot* leaving = others[7];
    AvShadowSlot* arriving = others[9];
    // The pool is full, so the index given up here is the one the arriving shadow must end up
    // with.
    const int32_t texture = leaving->texture;
    // Now the shadows at 50 and at 100 to 700 fill the eight places beside the own one, and the
    // one at 800 drops to tenth.
    arriving->position = {50, 0, 0};
    AvShadowUpdateProximity(0);
    EXPECT_TRUE(AvShadowPoolInTransition());
    for (AvShadowSlot* slot : {leaving, arriving}) {
        EXPECT_TRUE(slot->inTransition);
        EXPECT_EQ(slot->fade.rate, AV_SHADOW_SWAP_RATE);
    }
    EXPECT_EQ(arriving->pendingGroup, 0);
    EXPECT_EQ(leaving->pendingGroup, -1);
    // While it runs nothing is ranked again.
    others[10]->position = {10, 0, 0};
    // At 10 the moved shadow would rank second, so a new ranking would make it join the fade.
    AvShadowUpdateProximity(0);
    EXPECT_FALSE(others[10]->inTransition);

    // At 4 per second, 0.2 s leaves 0.2 of the fade; the further 0.05 s uses that up.
    FadeAll(0.2f);
    AvShadowStepTransitions(); // not faded out yet
    EXPECT_EQ(arriving->texture, -1);
    FadeAll(0.05f);
    AvShadowStepTransitions();
    EXPECT_FALSE(AvShadowPoolInTransition());
    EXPECT_EQ(arriving->texture, texture);
    EXPECT_EQ(arriving->group, 0);
    EXPECT_EQ(leaving->texture, -1);
    EXPECT_EQ(leaving->group, -1);
    for (AvShadowSlot* slot : {leaving, arriving}) {
        EXPECT_FALSE(slot->inTransition);
        EXPECT_EQ(slot->fade.fade, 0.0f);
        EXPECT_EQ(slot->fade.rate, -AV_SHADOW_SWAP_RATE); // fading back in
    }
    EXPECT_EQ(Textured(), 9u);
}

// A crowd holds many more shadows than the pool has textures: exactly the nearest own them,
// and of two at the same distance across the last place, the one listed first.
TEST_F(AvShadowPoolTest, TheNearestOfACrowdOwnTheTextures) {
    // Both crowds are larger than their pool, 4 for 1 and 14 for 9, so the ranking goes through
    // its partial sort.
    const struct {
        const char* name;
        int32_t quality;
        std::vector<float> distances;
        std::vector<bool> textured;
    } cases[] = {
        {"one texture, a tie for it", 2, {200, 100, 100, 300}, {false, true, false, false}},
        {"nine textures, a tie for the ninth", 3,
         {900, 50, 1200, 400, 700, 100, 750, 300, 800, 800, 1100, 200, 600, 1300},
         {false, true, false, true, true, true, true, true, true, false, false, true, true,
          false}},
    };
    for (const auto& c : cases) {
        AvShadowSetQuality(c.quality);
        std::vector<AvShadowSlot*> crowd;
        // Added in the order of the table, which settles the ties: of the two at 800, index 8
        // takes the ninth place and index 9 stays a blob.
        for (float d : c.distances)
            crowd.push_back(Shadow(d));
        AvShadowReassign({0, 0, 0});
        for (size_t i = 0; i < crowd.size(); ++i)
            EXPECT_EQ(crowd[i]->texture >= 0, c.textured[i]) << c.name << " " << i;
        // Taken out of the pool before the slots are freed, so the next case ranks just its own
        // crowd.
        for (AvShadowSlot* slot : crowd)
            AvShadowPoolRemove(slot);
        m_slots.clear();
    }
}

// A shadow of a cross-fade that is put back to steady midway (a character getting up) does not
// hold the swap for good, whichever of the two it is.
TEST_F(AvShadowPoolTest, ASteadiedShadowDoesNotStallTheSwap) {
    // The leaving shadow is added first and so heads the transition list, whose first fade decides
    // the swap. Round 0 steadies that one, round 1 the other.
    for (int steadied = 0; steadied < 2; ++steadied) {
        AvShadowSetQuality(2);
        AvShadowSlot* leaving = Shadow(100);
        AvShadowSlot* arriving = Shadow(500);
        AvShadowReassign({0, 0, 0});
        arriving->position = {50, 0, 0};
        AvShadowUpdateProximity(0);
        ASSERT_TRUE(AvShadowPoolInTransition()) << steadied;
        FadeAll(0.1f);
        (steadied ? arriving : leaving)->fade = {1.0f, 0.0f};
        // With the 0.1 s before, this exceeds the 0.25 s of a fade, so the shadow not steadied has
        // reached 0 while the steadied one is still at 1.
        FadeAll(0.2f);
        AvShadowStepTransitions();
        EXPECT_FALSE(AvShadowPoolInTransition()) << steadied;
        EXPECT_EQ(arriving->group, 0) << steadied;
        EXPECT_EQ(leaving->group, -1) << steadied;
        for (auto& slot : m_slots)
            AvShadowPoolRemove(slot.get());
        m_slots.clear();
        AvShadowSetQuality(0);
    }
}

TEST_F(AvShadowPoolTest, LoweringTheQualityTurnsTexturesIntoBlobs) {
    AvShadowSetQuality(4);
    AvShadowSlot* near = Shadow(10);
    AvShadowSlot* far = Shadow(20);
    AvShadowReassign({0, 0, 0});
    ASSERT_EQ(Textured(), 2u);
    FakeDevice::log.clear();
    AvShadowSetQuality(2);
    EXPECT_EQ(Textured(), 0u);
    EXPECT_EQ(near->group, -1);
    EXPECT_TRUE(near->blobDirty);
    // Just the pool's own textures: the scratch target stays open, as quality 2 uses it as well.
    EXPECT_EQ(Count("close"), 32u);
    EXPECT_EQ(AvShadowPoolTextureCount(), 1u);
    // near ranks into group 0 and far stays at -1, so the fade holds a single, arriving shadow.
    AvShadowUpdateProximity(0);
    FadeAll(0.25f);
    AvShadowStepTransitions();
    EXPECT_GE(near->texture, 0);
    EXPECT_EQ(far->texture, -1);
}

TEST_F(AvShadowPoolTest, AShadowThatGoesAwayGivesItsTextureBack) {
    AvShadowSetQuality(2);
    AvShadowSlot* first = Shadow(10);
    AvShadowSlot* second = Shadow(20);
    AvShadowReassign({0, 0, 0});
    ASSERT_GE(first->texture, 0);
    second->position = {5, 0, 0};
    AvShadowUpdateProximity(0); // both fade
    AvShadowPoolRemove(second); // mid-fade: leaves the cross-fade too
    // The removed shadow was still arriving and owned nothing, while first keeps the one texture
    // until the swap.
    EXPECT_EQ(AvShadowPoolFreeCount(0), 0u);
    FadeAll(0.25f);
    AvShadowStepTransitions();
    // first turns into a blob although its rival is gone, because its pending group was fixed when
    // the fade began. The next ranking brings the texture back to it.
    EXPECT_EQ(first->texture, -1);
    EXPECT_EQ(AvShadowPoolFreeCount(0), 1u);
    AvShadowUpdateProximity(0);
    FadeAll(0.25f);
    AvShadowStepTransitions();
    EXPECT_GE(first->texture, 0);
    // A position that is not a number ranks last.
    Shadow(NAN);
    // There is one texture, so a NaN sorted ahead of 10 would take it from first.
    AvShadowReassign({0, 0, 0});
    EXPECT_GE(first->texture, 0);
}

TEST_F(AvShadowPoolTest, TargetsTheDeviceCouldNotMakeAreNotPromised) {
    FakeDevice::targetsLeft = 3; // the scratch target and two of the nine
    // The scratch target is requested before the pool's textures and uses up the first of the
    // three, so seven of the nine attempts fail.
    AvShadowSetQuality(3);
    ASSERT_EQ(AvShadowPoolTextureCount(), 2u);
    std::vector<AvShadowSlot*> shadows;
    for (int i = 1; i <= 4; ++i)
        shadows.push_back(Shadow(100.0f * float(i)));
    AvShadowReassign({0, 0, 0});
    EXPECT_EQ(Textured(), 2u);
    // Ranking by the nine in the table instead of the two made would put all four shadows in group
    // 0, two of them without a texture to take.
    EXPECT_EQ(shadows[2]->group, -1);
    // The ranking is settled: no shadow fades for a texture that does not exist.
    for (int frame = 0; frame < 3; ++frame) {
        AvShadowUpdateProximity(0);
        EXPECT_FALSE(AvShadowPoolInTransition()) << frame;
        FadeAll(0.25f);
        AvShadowStepTransitions();
    }
    // Through a cross-fade too: the nearer of the blobs takes the texture given up.
    shadows[3]->position = {50, 0, 0};
    // The order is now 50, 100, 200, 300, so the shadow at 200 falls to third and gives up its
    // texture.
    AvShadowUpdateProximity(0);
    FadeAll(0.25f);
    AvShadowStepTransitions();
    EXPECT_GE(shadows[3]->texture, 0);
    EXPECT_EQ(shadows[1]->texture, -1);
    AvShadowUpdateProximity(0);
    EXPECT_FALSE(AvShadowPoolInTransition());
}

TEST_F(AvShadowPoolTest, OverlaysShowTheTextureTheShadowOwns) {
    AvShadowSetQuality(2);
    AvShadowSlot* first = Shadow(10);
    AvShadowSlot* second = Shadow(20);
    // Distinct made-up handles that serve as map keys and are not dereferenced.
    first->overlay = reinterpret_cast<HMapOverlay>(uintptr_t(0x0F1));
    second->overlay = reinterpret_cast<HMapOverlay>(uintptr_t(0x0F2));
    // Null means nothing was shown on the overlay, which is distinct from showing BLOB.
    const auto shown = [](const AvShadowSlot* slot) {
        const auto it = FakeDevice::shown.find(slot->overlay);
        return it == FakeDevice::shown.end() ? nullptr : it->second;
    };
    AvShadowReassign({0, 0, 0});
    EXPECT_EQ(shown(first), AvShadowPoolTexture(first->texture));
    // Rules out a match of two nulls: an untouched overlay and a slot without a texture would
    // compare equal above.
    ASSERT_NE(shown(first), nullptr);
    second->position = {5, 0, 0};
    AvShadowUpdateProximity(0);
    FadeAll(0.25f);
    AvShadowStepTransitions();
    EXPECT_EQ(shown(first), BLOB);
    EXPECT_EQ(shown(second), AvShadowPoolTexture(second->texture));
    ASSERT_NE(shown(second), nullptr);
    AvShadowSetQuality(1); // no textures: the owner goes back to the blob
    EXPECT_EQ(shown(second), BLOB);
}

TEST_F(AvShadowPoolTest, QualitySetBeforeStartBuildsAtStart) {
    // SetUp has already started the pool, so it is stopped to let the quality come first.
    AvShadowPoolShutdown();
    AvShadowSetQuality(3);
    // The quality is stored, but no target is made until the start.
    EXPECT_EQ(AvShadowPoolTextureCount(), 0u);
    AvShadowPoolInit(BLOB);
    EXPECT_EQ(AvShadowPoolTextureCount(), 9u);
    EXPECT_EQ(Count("quad"), 1u);
    AvShadowPoolShutdown();
    EXPECT_EQ(AvShadowPoolTextureCount(), 0u);
    EXPECT_EQ(Count("close"), 10u); // the pool and the scratch target
    EXPECT_EQ(Count("close quad"), 1u);
    EXPECT_EQ(AvShadowPoolScratch(), nullptr);
    // Leaves a started pool for TearDown, as the other tests do.
    AvShadowPoolInit(BLOB);
}

} // namespace
