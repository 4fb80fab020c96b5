#include "agentview/avseq.h"

#include "model/mdlpose.h"
#include "model/mdlseq.h"
#include "agentview/av_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

using namespace mdltest;

namespace {

constexpr uint32_t HAND = 0x1234;
constexpr uint32_t MOUTH = 0x5678;

// One bone with two action points of key HAND and one of MOUTH; two events (marker 0xE0 at
// 0.0002 s, marker 0xE1 at 0.0004 s); sequences (index: id) 0: 3, 1..3: 5, 4: 9, 5: the global
// fallback, where only sequence 2 carries the events.
Buf ActionSkeleton() {
    Buf s = SkeletonHeader(1, 6);
    s.Set32(52, 3);
    s.Set16(60, 2);
    const struct {
        uint32_t key;
        float x, y, z;
    } points[] = {{HAND, 1, 2, 3}, {MOUTH, 7, 8, 9}, {HAND, 4, 5, 6}};
    for (const auto& p : points)
        s.U32(p.key).F32(p.x).F32(p.y).F32(p.z).U32(1).U32(0);
    s.F32(0).F32(0).F32(0).U32(3u << MODEL_BONE_ACTION_SHIFT);
    s.Add(BoneTracks({}, {}, {}));
    s.U32(20).U32(40).U8(0xE0).U8(0xE1);
    s.Add(SequenceRecord(0, 3, 0, 100000));
    s.Add(SequenceRecord(0, 5, 0, 50000));
    s.Add(SequenceRecord(0, 5, 0, 50000, 0, 2));
    s.Add(SequenceRecord(0, 5, 0, 50000));
    s.Add(SequenceRecord(0, 9, 0, 250000));
    s.Add(SequenceRecord(0, 0x9F04883F, 0, 1000));
    return s;
}

class AvSeqTest : public avtest::AvModelTest {
  protected:
    void SetUp() override {
        AvModelTest::SetUp();
        archtest::SetFile("/mem/av/actor.mdl", avtest::ModelWith(ActionSkeleton()).b);
        m_model = Open(u"/mem/av/actor.mdl");
        ASSERT_TRUE(ModelIsLoaded(m_model));
    }

    HModel m_model = nullptr;
};

TEST_F(AvSeqTest, FindPicksTheVariantByChoiceOrAtRandom) {
    const struct {
        uint32_t id, choice;
        int index;
    } cases[] = {{5, 1, 1}, {5, 2, 2}, {5, 3, 3}, {5, 5, 2},  {5, 0xFFFFFFFF, 3},
                 {3, 7, 0}, {3, 0, 0}, {9, 0, 4}, {4, 1, -1}, {0xFFFFFFFF, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(AvSeqFind(m_model, c.id, c.choice), c.index) << c.id << " " << c.choice;
    std::set<int> seen;
    for (int i = 0; i < 60; ++i) {
        const int index = AvSeqFind(m_model, 5, 0);
        ASSERT_GE(index, 1);
        ASSERT_LE(index, 3);
        seen.insert(index);
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(AvSeqTest, MarkerTimesAndDurations) {
    EXPECT_FLOAT_EQ(AvSeqMarkerTime(m_model, 2, 0xE0), 20 * 0.00001f);
    EXPECT_FLOAT_EQ(AvSeqMarkerTime(m_model, 2, 0xE1), 40 * 0.00001f);
    // A missing marker, a sequence without events, no sequence and one past the end.
    for (int index : {2, 1, -1, 5, 1000})
        EXPECT_EQ(AvSeqMarkerTime(m_model, index, index == 2 ? 1 : 0xE0), INFINITY) << index;
    EXPECT_FLOAT_EQ(AvSeqDuration(m_model, 4), 2.5f);
    EXPECT_FLOAT_EQ(AvSeqDuration(m_model, 1), 0.5f);
    EXPECT_FLOAT_EQ(AvSeqDuration(m_model, -1), 1.0f);
}

TEST_F(AvSeqTest, FallbacksFollowTheTableAndTheModelGetsTheSuffixedList) {
    const struct {
        uint32_t id, attempt, want;
    } cases[] = {
        {0x34D2901F, 0, 0x34D2901F},  {0x34D2901F, 1, 0x337C96C1},  {0x34D2901F, 2, 0x3712868A},
        {0x337C96C1, 2, AV_SEQ_NONE}, {0x33E47BF0, 1, AV_SEQ_NONE}, {0x365BE353, 2, 0x337428C9},
        {0x12345678, 0, 0x12345678},  {0x12345678, 1, AV_SEQ_NONE}, {AV_SEQ_NONE, 1, AV_SEQ_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvSeqFallback(c.id, c.attempt), c.want) << std::hex << c.id << " " << c.attempt;
    // Suffix digits: b 1, h 7, w 20, s 17, u 19, t 18, p 14, d 3; 'v' and 'z' skip ahead.
    const struct {
        char letter;
        uint32_t digit;
    } letters[] = {{'a', 0},  {'b', 1},  {'h', 7},  {'k', 9},  {'p', 14},
                   {'u', 19}, {'v', 15}, {'w', 20}, {'y', 22}, {'z', 21}};
    for (const auto& l : letters)
        EXPECT_EQ(AvSeqVariantId(0x30000000, l.letter), 0x30000000u * 23 + l.digit - 0x20000000u)
            << l.letter;

    // The model system plays a suffixed variant of a sequence with a global fallback as that
    // fallback; a variant of a sequence without one is unknown to it (the first plays).
    const struct {
        uint32_t id;
        char letter;
        unsigned index;
    } plays[] = {{0x337C96C1, 'w', 5}, {0x365BE353, 'd', 5}, {0x3712868A, 'w', 0}};
    for (const auto& p : plays) {
        ModelPlaySequence(m_model, AvSeqVariantId(p.id, p.letter), SEQ_NO_CROSSFADE);
        const CModel* m = ModelGet(m_model);
        EXPECT_EQ(m->m_anim.primary.seq - m->m_skel->m_seqs.Ptr(), long(p.index))
            << std::hex << p.id;
    }
}

TEST_F(AvSeqTest, ActionPointsByKey) {
    Frame(m_model, 0.01f);
    Coord3f point{9, 9, 9};
    ASSERT_TRUE(AvGetActionPoint(m_model, HAND, &point));
    EXPECT_FLOAT_EQ(point.x, 1);
    EXPECT_FLOAT_EQ(point.z, 3);
    ASSERT_TRUE(AvGetActionPoint(m_model, MOUTH, &point));
    EXPECT_FLOAT_EQ(point.y, 8);
    EXPECT_FALSE(AvGetActionPoint(m_model, 0x9999, &point));
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.y, 0);
    EXPECT_EQ(point.z, 0);

    Coord3f two[2] = {};
    ASSERT_TRUE(AvGetActionPoints(m_model, HAND, 2, two));
    EXPECT_FLOAT_EQ(two[0].y, 2);
    EXPECT_FLOAT_EQ(two[1].y, 5);
    Coord3f three[3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    EXPECT_FALSE(AvGetActionPoints(m_model, HAND, 3, three));
    EXPECT_EQ(three[0].x, 7);
    // The scratch array is empty between calls: the next call does not assert.
    EXPECT_TRUE(AvGetActionPoint(m_model, HAND, &point));
}

TEST(AvSeqGeometry, AngleWrapAndCylinderRays) {
    const struct {
        float in, out;
    } angles[] = {{0, 0}, {3.0f, 3.0f}, {4.0f, 4.0f - 6.2831853f}, {-4.0f, -4.0f + 6.2831853f}};
    for (const auto& a : angles) {
        float v = a.in;
        AngleWrapPi(&v);
        EXPECT_NEAR(v, a.out, 1e-5f) << a.in;
    }

    // A cylinder of radius 1 around (10, 0) from height -8 (top) to -2 (bottom).
    const struct {
        Coord3f origin, direction;
        float distance;
        bool hit;
        float after;
    } rays[] = {
        {{0, 0, -5}, {1, 0, 0}, 100, true, 9},           // level through the middle
        {{0, 0, -5}, {1, 0, 0}, 8, false, 8},            // stops short
        {{0, 0, -9}, {1, 0, 0}, 100, false, 100},        // passes above the top
        {{0, 0, -1}, {1, 0, 0}, 100, false, 100},        // passes below the bottom
        {{0, 3, -5}, {1, 0, 0}, 100, false, 100},        // misses the circle
        {{10, 0, -20}, {0, 0, 1}, 100, false, 100},      // vertical: no horizontal line
        {{0, 0, -25}, {0.6f, 0, 0.8f}, 100, false, 100}, // descends, both crossings above
        {{0, 0, -17}, {0.6f, 0, 0.8f}, 100, true, 15},   // enters through the side at -5
    };
    for (const auto& r : rays) {
        float distance = r.distance;
        EXPECT_EQ(IntersectRayCylinder({10, 0}, 1, -8, -2, r.origin, r.direction, &distance), r.hit)
            << r.origin.x << " " << r.origin.z;
        EXPECT_NEAR(distance, r.after, 1e-4f);
    }
}

} // namespace

namespace {

TEST(AvSeqLog, LinesAreBoundedAndNamesThatDoNotDecodeAreLeftOut) {
    mdltest::LogCapture log;
    const std::u16string longText(400, u'x');
    AvLogF(LOG_ERROR, u"%s!", longText.c_str());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], std::u16string(AV_LOG_CHARS - 1, u'x'));

    // A name from the server that is no coded text is not handed to the decoder.
    const char16_t notCoded[] = {0x0001, 0};
    for (const char16_t* name :
         {static_cast<const char16_t*>(notCoded), static_cast<const char16_t*>(nullptr)}) {
        log.Clear();
        AvLogAgentF(LOG_ERROR, name, u"(AgentId=%d) equipped unreported item #%d", 5, 9);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0], u"(AgentId=5) equipped unreported item #9");
    }
}

} // namespace
