#include "agentview/avanimset.h"

#include "model/mdlpose.h"
#include "agentview/av_test_util.h"
#include "agentview/avanimtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace mdltest;
using IAgentView::CAnimSet;

namespace {

constexpr uint32_t RELAXED = 0x33E46F23;    // animation 2
constexpr uint32_t REST_A = 0x33E48DF5;     // animation 0
constexpr uint32_t REST_B = 0x33E48D3C;     // animation 1; falls back to RELAXED
constexpr uint32_t ATTACK = 0x337C96C1;     // animation 41; the fallback of animation 44
constexpr uint32_t OWN_ATTACK = 0x34D2901F; // animation 44, searched in its own stance only
constexpr uint32_t VARIATION_A = 0x3036F616;
constexpr uint32_t VARIATION_B = 0x313AC9D1;

uint32_t V(uint32_t name, char letter) {
    return AvSeqVariantId(name, letter);
}

// The sequence ids of the test model, in file order (ascending, as model files keep them).
std::vector<uint32_t> SequenceIds() {
    std::vector<uint32_t> ids = {
        V(RELAXED, 'u'), V(RELAXED, 'u'),    V(RELAXED, 'u'), V(REST_A, 's'), V(REST_B, 'p'),
        V(ATTACK, 'u'),  V(OWN_ATTACK, 'h'), VARIATION_A,     VARIATION_B,    7};
    std::sort(ids.begin(), ids.end());
    return ids;
}

unsigned FirstIndexOf(uint32_t id) {
    const std::vector<uint32_t> ids = SequenceIds();
    return unsigned(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

// One bone with action points of keys 0x55 and 0x22, and the sequences above.
Buf SetSkeleton() {
    const std::vector<uint32_t> ids = SequenceIds();
    Buf s = SkeletonHeader(1, uint32_t(ids.size()));
    s.Set32(52, 2);
    s.U32(0x55).F32(0).F32(0).F32(1).U32(1).U32(0);
    s.U32(0x22).F32(0).F32(0).F32(2).U32(1).U32(0);
    s.F32(0).F32(0).F32(0).U32(2u << MODEL_BONE_ACTION_SHIFT);
    s.Add(BoneTracks({}, {}, {}));
    for (uint32_t id : ids)
        s.Add(SequenceRecord(0, id, 0, 1000));
    return s;
}

class AnimSetTest : public avtest::AvModelTest {
  protected:
    void SetUp() override {
        AvModelTest::SetUp();
        AnimSetInit();
        archtest::SetFile("/mem/av/body.mdl", avtest::ModelWith(SetSkeleton()).b);
        archtest::SetFile("/mem/av/other.mdl", avtest::ModelWith(MinimalSkeleton()).b);
    }
    void TearDown() override {
        AnimSetShutdown();
        AvModelTest::TearDown();
    }
};

TEST_F(AnimSetTest, PicksSearchStancesThenFallbackNames) {
    CAnimSet* set = AnimSetGet(Open(u"/mem/av/body.mdl"), false);
    const struct {
        uint32_t stance, animation, id;
    } cases[] = {
        {0, 0, V(REST_A, 's')},      // 'u' lacks it; stance 1 is second in the order of 0
        {10, 0, V(REST_A, 's')},     // fifth in the order of stance 10
        {6, 1, V(REST_B, 'p')},      // its own stance
        {0, 1, V(REST_B, 'p')},      // stance 6 is not in the order of 0: tried after the eight,
                                     // before the fallback name
        {11, 2, V(RELAXED, 'u')},    // only 'u' has it: every order reaches stance 0
        {3, 44, V(OWN_ATTACK, 'h')}, // its own stance has it
        {0, 44, V(ATTACK, 'u')},     // not in its own stance: the fallback name in any stance
        {5, 41, V(ATTACK, 'u')},
    };
    for (int pass = 0; pass < 2; ++pass) { // the second pass answers from the cache
        for (const auto& c : cases) {
            uint32_t id = 0;
            unsigned index = 99;
            ASSERT_TRUE(AnimSetPick(set, c.stance, c.animation, &id, &index))
                << c.stance << " " << c.animation;
            EXPECT_EQ(id, c.id) << c.stance << " " << c.animation;
            if (c.animation != 2) {
                EXPECT_EQ(index, FirstIndexOf(c.id));
            }
        }
    }
    // Nothing for the pair: none, and none again from the cache.
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t id = 0;
        unsigned index = 99;
        EXPECT_FALSE(AnimSetPick(set, 4, 57, &id, &index));
        EXPECT_EQ(id, AV_SEQ_NONE);
        EXPECT_EQ(index, 0u);
    }
    // Three variants of one id: each pick takes one of them at random.
    std::set<unsigned> seen;
    for (int i = 0; i < 60; ++i) {
        uint32_t id;
        unsigned index;
        ASSERT_TRUE(AnimSetPick(set, 2, 2, &id, &index));
        seen.insert(index);
    }
    const unsigned first = FirstIndexOf(V(RELAXED, 'u'));
    EXPECT_EQ(seen, (std::set<unsigned>{first, first + 1, first + 2}));
    AnimSetRelease(set);
}

TEST_F(AnimSetTest, NamedLookupsLinkPointsAndVariations) {
    HModel model = Open(u"/mem/av/body.mdl");
    CAnimSet* plain = AnimSetGet(model, false);
    unsigned index = 99;
    EXPECT_TRUE(AnimSetFindNamed(plain, 3, OWN_ATTACK, &index));
    EXPECT_EQ(index, FirstIndexOf(V(OWN_ATTACK, 'h')));
    EXPECT_TRUE(AnimSetFindNamed(plain, 9, RELAXED, &index)); // through 'u' at the end
    EXPECT_EQ(index, FirstIndexOf(V(RELAXED, 'u')));
    // Stance 10 looks at 'y', 'h', 'c' and 'u' only: the 's' variant is not among them.
    EXPECT_FALSE(AnimSetFindNamed(plain, 10, REST_A, &index));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(AnimSetHasLinkPoint(plain, 0x22));
    EXPECT_TRUE(AnimSetHasLinkPoint(plain, 0x55));
    EXPECT_FALSE(AnimSetHasLinkPoint(plain, 0x33));
    // Made without the variations flag, the set has none, also for a later caller that asks.
    EXPECT_EQ(AnimSetRandomVariation(plain), AV_SEQ_NONE);
    AnimSetRelease(plain);
    AnimSetShutdown();
    AnimSetInit();

    CAnimSet* resting = AnimSetGet(model, true);
    std::set<uint32_t> seen;
    for (int i = 0; i < 40; ++i)
        seen.insert(AnimSetRandomVariation(resting));
    EXPECT_EQ(seen, (std::set<uint32_t>{VARIATION_A, VARIATION_B}));
    AnimSetRelease(resting);
}

TEST_F(AnimSetTest, SetsAreSharedByFileAndKeptIdleForAMinute) {
    HModel a = Open(u"/mem/av/body.mdl");
    HModel b = Open(u"/mem/av/body.mdl");
    CAnimSet* first = AnimSetGet(a, false);
    CAnimSet* second = AnimSetGet(b, false);
    EXPECT_EQ(first, second);
    EXPECT_EQ(AnimSetGetRefCount(first), 3); // the table's and two users'
    EXPECT_EQ(AnimSetGetCount(), 1u);
    AnimSetRelease(first);
    EXPECT_EQ(AnimSetGetIdleCount(), 0u);
    AnimSetRelease(second);
    EXPECT_EQ(AnimSetGetIdleCount(), 1u);

    // Back within the minute: the same set, out of the idle list.
    TimeContextAdvance(59000);
    CAnimSet* again = AnimSetGet(a, false);
    EXPECT_EQ(again, first);
    EXPECT_EQ(AnimSetGetIdleCount(), 0u);
    AnimSetRelease(again);

    // Idle for more than a minute: the next purge drops it; purges run at most every 15 s.
    TimeContextAdvance(60001);
    CAnimSet* other = AnimSetGet(Open(u"/mem/av/other.mdl"), false);
    EXPECT_EQ(AnimSetGetCount(), 1u);
    EXPECT_EQ(AnimSetGetIdleCount(), 0u);
    AnimSetRelease(other);
    TimeContextAdvance(61000);
    CAnimSet* body = AnimSetGet(a, false); // purged 'other' on the way in
    EXPECT_EQ(AnimSetGetCount(), 1u);
    TimeContextAdvance(1000);
    AnimSetRelease(body);
    EXPECT_EQ(AnimSetGetIdleCount(), 1u); // no purge yet: the last was 1 s ago
}

} // namespace

namespace {

// A model whose found record sits at index 255: the cache must not read it as "no sequence".
TEST_F(AnimSetTest, AnswersFromTheCacheForAnyRecordIndex) {
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= 255; ++id)
        ids.push_back(id);
    ids.push_back(V(RELAXED, 'u'));
    ASSERT_GT(ids.back(), 255u);
    Buf s = SkeletonHeader(1, uint32_t(ids.size()));
    s.Zero(16).Add(BoneRecord({}));
    for (uint32_t id : ids)
        s.Add(SequenceRecord(0, id, 0, 1000));
    archtest::SetFile("/mem/av/many.mdl", avtest::ModelWith(s).b);
    CAnimSet* set = AnimSetGet(Open(u"/mem/av/many.mdl"), false);
    for (int pass = 0; pass < 3; ++pass) {
        uint32_t id = 0;
        unsigned index = 0;
        ASSERT_TRUE(AnimSetPick(set, 0, 2, &id, &index)) << pass;
        EXPECT_EQ(id, V(RELAXED, 'u'));
        EXPECT_EQ(index, 255u);
    }
    AnimSetRelease(set);
}

} // namespace
