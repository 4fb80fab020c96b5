/*
 * Plays, blends and queries the sequences of one small skeleton held on a memory disk and checks
 * which sequence, time and flags result. The fixture builds the skeleton chunk, loads it through
 * the model loader and hands the same animation state to the calls of a test, so later checks in a
 * body depend on the plays and advances before them. Times are in ticks of 0.00001, and expected
 * values follow from the id times 100 layout of the sequences. Fallbacks and loaded models are
 * global, so they are dropped after each test.
 */
#include "model/mdlseq.h"

#include "base/rtl/log.h"
#include "base/util/exefile.h"
#include "tests/archive/archive_fixture.h"
#include "tests/model/mdl_writer.h"
#include "tests/model/mem_disk.h"

#include "tests/model/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace mdltest;

namespace {

std::vector<std::u16string>& s_log = mdltest::LogCapture::Lines();

// Sequences (index: id) 0: 3, 1: 5, 2: 5, 3: 7, each from 100 x id to 100 x id + 50; sequence 7
// drives deformers 3 and 1, sequence 5 none.
Buf Skeleton() {
    // The two event times are 10 and 20. Each triple is an id and a half-open event range, so
    // sequence 1 owns just the event at 20.
    Buf s = FullSkeleton(4, {10, 20}, {{3, 0, 1}, {5, 1, 2}, {5, 0, 0}, {7, 0, 0}});
    // Offset 82 is the 16-bit deformer count. The record appended next is four words, the last of
    // them the entry count 2, and then the entries 3 and 1.
    s.Set16(82, 1);
    s.U32(0).U32(7).U32(0).U32(2).U32(3).U32(1);
    return s;
}

class ModelSeqTest : public ::testing::Test {
  protected:
    mdltest::MemDiskScope m_disk;
    mdltest::LogCapture m_logCapture;
    // The count is asserted here because the tests index the four sequences directly; a fatal
    // failure in SetUp keeps the body from running.
    void SetUp() override {
        s_log.clear();
        archtest::SetFile("/mem/s.mdl", Container(2, {{MODEL_CHUNK_SKELETON, Skeleton()}}).b);
        ModelLoadFile(u"/mem/s.mdl", nullptr, &m_skel, nullptr);
        ASSERT_EQ(m_skel->SeqCount(), 4u);
        m_anim.modelFlags = &m_flags;
    }
    void TearDown() override {
        ModelResetFallbackSequences();
        ModelLoadShutdown();
    }
    // Turns the state's pointer into a table index by subtraction. 99 stands for no sequence and
    // cannot match a real index, which runs from 0 to 3.
    unsigned Index(const ModelSeqState& s) const {
        return s.seq ? unsigned(s.seq - m_skel->m_seqs.Ptr()) : 99u;
    }

    ModelSkeleton* m_skel = nullptr;
    uint32_t m_flags = 0;
    ModelAnim m_anim;
};

} // namespace

TEST_F(ModelSeqTest, PlayByIdTakesOneFallbackStepElseTheFirstSequence) {
    // Each pair is a missing id and its substitute. Id 9 becomes 7, at index 3. Id 10 becomes 11,
    // which the skeleton lacks too, and the further step to 7 is not taken, so index 0 is
    // expected.
    const ModelSeqFallback table[] = {{9, 7}, {10, 11}, {11, 7}, {12, MODEL_NO_FALLBACK}};
    ModelSetFallbackSequences(4, table);
    struct Case {
        uint32_t id;
        unsigned index;
    } cases[] = {{5, 1}, {7, 3}, {9, 3}, {10, 0}, {12, 0}, {42, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ModelPlaySequence(&m_anim, m_skel, c.id, SEQ_NO_CROSSFADE);
        EXPECT_EQ(Index(m_anim.primary), c.index);
        EXPECT_EQ(m_anim.primary.time, int32_t(m_skel->m_seqs[c.index].start));
    }
    ModelPlaySequence(&m_anim, m_skel, 5, SEQ_NO_CROSSFADE | SEQ_START_AT_END);
    EXPECT_EQ(m_anim.primary.time, 550);
    unsigned count, first;
    // Two sequences share id 5 and the first sits at index 1. For the absent id 6 the count is 0
    // and the position is 3, where it would have to be inserted before id 7.
    ModelFindSequences(m_skel, 5, &count, &first);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(first, 1u);
    ModelFindSequences(m_skel, 6, &count, &first);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(first, 3u);
}

TEST_F(ModelSeqTest, SecondPlayCrossFadesOnlyWhenTheFirstHasFadedIn) {
    ModelPlaySequence(&m_anim, m_skel, 3, 0);
    EXPECT_EQ(m_anim.blendTime, 0); // nothing played before
    ModelPlaySequence(&m_anim, m_skel, 5, 0);
    EXPECT_EQ(Index(m_anim.blend), 0u);
    EXPECT_EQ(m_anim.blendTime, MODEL_CROSSFADE_TICKS);
    EXPECT_EQ(m_anim.blendRatio, 1.0f);

    // Early in the fade the new primary weighs 0.25: the next play fades from it.
    ModelAdvanceSequences(&m_anim, 5000, nullptr);
    ModelPlaySequence(&m_anim, m_skel, 7, 0);
    // Sequence 1 was the primary until this play, so it becomes the one faded from, and the
    // elapsed time starts again at 0.
    EXPECT_EQ(Index(m_anim.blend), 1u);
    EXPECT_EQ(m_anim.blendElapsed, 0);

    // Late in the fade it weighs 0.75: the fade in progress is kept.
    ModelAdvanceSequences(&m_anim, 15000, nullptr);
    ModelPlaySequence(&m_anim, m_skel, 3, 0);
    EXPECT_EQ(Index(m_anim.primary), 0u);
    EXPECT_EQ(Index(m_anim.blend), 1u);
    EXPECT_EQ(m_anim.blendElapsed, 15000);

    // Keep: the same sequence only takes the new mode.
    m_anim.primary.time = 333;
    ModelPlaySequence(&m_anim, m_skel, 3, SEQ_KEEP | SEQ_HOLD);
    // 333 lies inside the range 300 to 350 but is not its start, so a restart would be noticed.
    EXPECT_EQ(m_anim.primary.time, 333);
    EXPECT_EQ(m_anim.primary.flags, uint32_t(SEQ_KEEP | SEQ_HOLD));
}

TEST_F(ModelSeqTest, TimedBlendIsIgnoredWhileOneRuns) {
    ModelPlaySequence(&m_anim, m_skel, 3, SEQ_NO_CROSSFADE);
    // The 3 is a sequence index; taken as an id it would select index 0. The length 1.0 becomes
    // 100000 ticks and the ramp 0.25 becomes 25000.
    ModelBlendSequence(&m_anim, m_skel, 3, 1.0f, 1.0f, 0.25f, 0.25f, 0.5f);
    EXPECT_TRUE(m_flags & MODEL_FLAG_BLEND_REQUESTED);
    EXPECT_EQ(Index(m_anim.blend), 3u);
    EXPECT_EQ(m_anim.blend.time, 750); // the offset is past the end
    EXPECT_EQ(m_anim.blendTime, 100000);
    EXPECT_EQ(m_anim.rampIn, 25000);
    // Had this second request been accepted, the blend index would now be 1.
    ModelBlendSequence(&m_anim, m_skel, 1, 0, 2.0f, 0, 0, 1.0f);
    EXPECT_EQ(Index(m_anim.blend), 3u);
    EXPECT_EQ(m_anim.blendTime, 100000);
}

TEST_F(ModelSeqTest, LayersFollowDeformersAndCanBeMovedAndStopped) {
    EXPECT_FALSE(ModelAddSequenceLayer(&m_anim, m_skel, 5, 1, 0)); // no deformer list
    EXPECT_FALSE(ModelAddSequenceLayer(&m_anim, m_skel, 8, 1, 0)); // no sequence
    ASSERT_TRUE(ModelAddSequenceLayer(&m_anim, m_skel, 7, 1.5f, 0));
    ASSERT_EQ(m_anim.layers.Count(), 2u);
    // Entries 3 and 1 come back as bones 0 and 2: one less than listed, and in ascending order.
    EXPECT_EQ(m_anim.layers[0].bone, 0u);
    EXPECT_EQ(m_anim.layers[1].bone, 2u);
    // The requested weight of 1.5 is limited to 1.
    EXPECT_EQ(m_anim.layers[0].weight, 1.0f);
    EXPECT_EQ(m_anim.layers[0].time, 700);
    // The position is a fraction of the range 700 to 750: 0.5 gives 725 and 1.5 stops at the end.
    // NaN compares false with every number, so it gets a case of its own and must give the start.
    ModelSetSequencePosition(&m_anim, m_skel, 7, 1.5f);
    EXPECT_EQ(m_anim.layers[1].time, 750);
    ModelSetSequencePosition(&m_anim, m_skel, 7, 0.5f);
    EXPECT_EQ(m_anim.layers[0].time, 725);
    ModelSetSequencePosition(&m_anim, m_skel, 7, std::nanf(""));
    EXPECT_EQ(m_anim.layers[0].time, 700);
    // Adding again restarts the existing layers.
    ASSERT_TRUE(ModelAddSequenceLayer(&m_anim, m_skel, 7, 1, SEQ_HOLD));
    EXPECT_EQ(m_anim.layers.Count(), 2u);
    EXPECT_EQ(m_anim.layers[0].time, 700);
    EXPECT_EQ(m_anim.layers[0].flags, uint32_t(SEQ_HOLD));
    ModelStopSequence(&m_anim, m_skel, 7);
    EXPECT_EQ(m_anim.layers.Count(), 0u);
}

TEST_F(ModelSeqTest, QueriesReportDurationsEventsAndIds) {
    ModelSequenceInfo info;
    ModelGetSequenceInfo(m_skel, 1, &info);
    EXPECT_EQ(info.id, 5u);
    EXPECT_FLOAT_EQ(info.duration, 0.0005f);
    // An index past the table is answered with sequence 0, whose id is 3, and leaves a log line.
    ModelGetSequenceInfo(m_skel, 9, &info);
    EXPECT_EQ(info.id, 3u);
    ASSERT_FALSE(s_log.empty());
    EXPECT_EQ(s_log.back(), u"Attempt to query invalid sequence 9 on model /mem/s.mdl");
    unsigned count = 0;
    const ModelSequenceEvent* events = ModelGetSequenceEvents(m_skel, 1, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(events[0].code, 0xE1u);
    EXPECT_FLOAT_EQ(events[0].time, 20 * 0.00001f);
    // Index 4 is one past the last sequence, so it yields null and resets the count left at 1 by
    // the previous call.
    EXPECT_EQ(ModelGetSequenceEvents(m_skel, 4, &count), nullptr);
    EXPECT_EQ(count, 0u);
    CArray<uint32_t> ids;
    ModelGetSequenceIds(m_skel, &ids);
    EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.end()), (std::vector<uint32_t>{3, 5, 5, 7}));
}
