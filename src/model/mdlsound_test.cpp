/*
 * Tests the sound events of a model against a recording sound system and a small skeleton file
 * built in memory. The fixture loads that file, installs the recorder and lends its own flags,
 * orientation and sound lists to the calls under test. Each test then fires time windows or
 * changes parameters and compares the recorded starts, signals and closes. Teardown must release
 * the sounds while the recorder is still installed, or their closes would go to the silent
 * built-in interface.
 */
#include "model/mdlsound.h"

#include "base/rtl/log.h"
#include "base/util/exefile.h"
#include "tests/archive/archive_fixture.h"
#include "tests/model/mdl_writer.h"
#include "tests/model/mem_disk.h"

#include "tests/model/log_capture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace mdltest;

namespace {

std::vector<std::u16string>& s_log = mdltest::LogCapture::Lines();

// Records each call and hands out made-up handles. A handle is its number cast to a pointer, so
// tests can compare handles as integers.
struct FakeSound final : IModelSound {
    struct Played {
        std::u16string path;
        uint32_t flags;
        Coord3f at;
        float param;
        uintptr_t id;
    };
    HModelSound PlayAt(const char16_t* path, uint32_t flags, const Coord3f& at,
                       float param) override {
        played.push_back({path, flags, at, param, next});
        // Numbers start at 0x100, so the first sound is 256 in the signal strings, the second 257,
        // and no start looks like a failed one.
        return reinterpret_cast<HModelSound>(next++);
    }
    bool SetPosition(HModelSound s, const Coord3f& at) override {
        moved.push_back({uintptr_t(s), at});
        // A sound plays on until a test puts its number in the ended set; the move is recorded in
        // both cases.
        return !ended.count(uintptr_t(s));
    }
    void ScriptSignal(HModelSound s, uint32_t id, int32_t value) override {
        signals.push_back(std::to_string(uintptr_t(s)) + ":" + std::to_string(id) + "=" +
                          std::to_string(value));
    }
    void Close(HModelSound s) override { closed.push_back(uintptr_t(s)); }

    uintptr_t next = 0x100;
    std::vector<Played> played;
    std::vector<std::pair<uintptr_t, Coord3f>> moved;
    std::vector<std::string> signals;
    std::vector<uintptr_t> closed;
    std::set<uintptr_t> ended;
};

// Two sequences (ids 1 and 2); sequence 0 has sound events at 100, 500 and 900 ticks from its
// start, sequence 1 one at 0.
Buf SoundSkeleton() {
    Buf s = SkeletonHeader(1, 2);
    // The 4 equals the number of sequence indices and of event entries appended below; the reader
    // finds the entries by skipping that many indices.
    s.Set32(64, 4);
    s.Zero(16).Add(BoneRecord({}));
    s.Add(SequenceRecord(0, 1, 0, 1000)).Add(SequenceRecord(0, 2, 2000, 3000));
    // The indices must ascend, because the events of a sequence are found by binary search.
    for (uint32_t seq : {0u, 0u, 0u, 1u})
        s.U32(seq);
    struct E {
        int32_t t;
        uint32_t path;
        float param;
        int16_t x, y, z;
    } events[] = {{100, 0, 0.5f, 1, 2, 3},
                  {500, 1, 1.5f, 0, 0, 0},
                  {900, 0, 2.5f, -4, 0, 0},
                  {0, 1, 0, 0, 0, 0}};
    // Written field by field, since the file's entry has 18 bytes (three words and three 16-bit
    // values) while the struct would normally be padded to 20.
    for (const E& e : events)
        s.U32(uint32_t(e.t))
            .U32(e.path)
            .F32(e.param)
            .U16(uint16_t(e.x))
            .U16(uint16_t(e.y))
            .U16(uint16_t(e.z));
    return s;
}

// The sound half of a model's event routing.
class SoundWindows final : public IModelSeqEvents {
  public:
    explicit SoundWindows(const ModelSoundOwner& owner) : m_owner(owner) {}
    void OnSoundWindow(const ModelSequence* seq, int32_t from, int32_t to) override {
        ModelFireSoundEvents(m_owner, seq, from, to);
    }
    void OnEventWindow(const ModelSequence*, int32_t, int32_t) override {}

  private:
    // Held by reference, so the owner must be a named object that outlives this one; a temporary
    // from Owner() would not do.
    const ModelSoundOwner& m_owner;
};

class ModelSoundTest : public ::testing::Test {
  protected:
    mdltest::MemDiskScope m_disk;
    mdltest::LogCapture m_logCapture;
    // The file must be registered before the load, and the check on the sequence count guards the
    // tests that index m_seqs directly.
    void SetUp() override {
        s_log.clear();
        archtest::SetFile(
            "/mem/npc/guard.mdl",
            Container(2, {{MODEL_CHUNK_SKELETON, SoundSkeleton()},
                          {MODEL_CHUNK_SOUND_NAMES, NameList({u"step.wav", u"/abs/shout.wav"})}})
                .b);
        ModelLoadFile(u"/mem/npc/guard.mdl", nullptr, &m_skel, nullptr);
        ASSERT_EQ(m_skel->SeqCount(), 2u);
        ModelSetSoundInterface(&m_fake);
    }
    void TearDown() override {
        // Comes before the interface reset so that sounds left by a test are closed through the
        // recorder that returned them.
        ModelSoundsRelease(&m_sounds);
        ModelResetSoundInterface();
        ModelLoadShutdown();
    }
    // The result points into the fixture, so a later change to m_flags or m_sounds shows through
    // an owner made earlier.
    ModelSoundOwner Owner() {
        return {m_skel, u"/mem/npc/guard.mdl", &m_flags, m_orient, &m_sounds};
    }

    ModelSkeleton* m_skel = nullptr;
    uint32_t m_flags = 0;
    // Turned a quarter about z and moved to (100, 0, 0).
    float m_orient[3][4] = {{0, -1, 0, 100}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    ModelSounds m_sounds;
    FakeSound m_fake;
};

} // namespace

TEST_F(ModelSoundTest, WindowPlaysItsSequencesEventsBesideTheModel) {
    // The window takes in its start and leaves out its end: the events at 100 and 500 play, the
    // one at 900 does not.
    ModelFireSoundEvents(Owner(), &m_skel->m_seqs[0], 100, 900);
    ASSERT_EQ(m_fake.played.size(), 2u);
    EXPECT_EQ(m_fake.played[0].path, u"/mem/npc/step.wav");
    EXPECT_EQ(m_fake.played[0].flags, 0x801u);
    EXPECT_FLOAT_EQ(m_fake.played[0].param, 0.5f);
    EXPECT_EQ(m_fake.played[0].at.x, 98.0f); // (1, 2, 3) turned and moved
    EXPECT_EQ(m_fake.played[0].at.y, 1.0f);
    EXPECT_EQ(m_fake.played[0].at.z, 3.0f);
    EXPECT_EQ(m_fake.played[1].path, u"/abs/shout.wav");
    EXPECT_TRUE(m_flags & MODEL_FLAG_SOUNDS_ALIVE);
    EXPECT_EQ(m_sounds.events.Count(), 2u);

    // Assigning the whole word also clears the alive flag that the first window set.
    m_flags = MODEL_FLAG_SOUND_ALT;
    ModelFireSoundEvents(Owner(), &m_skel->m_seqs[1], 0, 1);
    ASSERT_EQ(m_fake.played.size(), 3u);
    EXPECT_EQ(m_fake.played[2].flags, 0x2801u);

    m_flags = MODEL_FLAG_NO_SOUND_EVENTS;
    ModelFireSoundEvents(Owner(), &m_skel->m_seqs[0], 0, 1000);
    EXPECT_EQ(m_fake.played.size(), 3u);
}

TEST_F(ModelSoundTest, LoopingAdvanceFiresTheLoopStartEventOncePerLoop) {
    ModelSoundOwner owner = Owner();
    SoundWindows events(owner);
    ModelSeqState state{0, 0, &m_skel->m_seqs[0]};
    // Neighbouring windows share an edge, and the events at 100, 500 and 900 all fall on such
    // edges; a window closed at both ends would play them twice.
    for (int frame = 0; frame < 30; ++frame)
        ModelAdvanceSeqState(&state, 100, &events); // 3000 ticks: three loops of 1000
    // The events at 100, 500 and 900 fire once in each of the three loops.
    EXPECT_EQ(m_fake.played.size(), 9u);
}

TEST_F(ModelSoundTest, ParametersGoToPlayingAndLaterSounds) {
    // Starts just the event at 100, whose handle 256 receives the signals that follow.
    ModelFireSoundEvents(Owner(), &m_skel->m_seqs[0], 0, 200);
    ModelSetSoundParam(&m_sounds, 7, 1);
    ModelSetSoundParam(&m_sounds, 3, 5);
    ModelSetSoundParam(&m_sounds, 7, 1); // unchanged: nothing sent
    ModelSetSoundParam(&m_sounds, 7, 2);
    EXPECT_EQ(m_fake.signals, (std::vector<std::string>{"256:7=1", "256:3=5", "256:7=2"}));
    ASSERT_EQ(m_sounds.params.Count(), 2u);
    EXPECT_EQ(m_sounds.params[0].id, 3u);
    m_fake.signals.clear();
    // The event at 500 starts as 257 and is sent the stored parameters in id order, with the
    // latest value 2 for id 7.
    ModelFireSoundEvents(Owner(), &m_skel->m_seqs[0], 400, 600);
    EXPECT_EQ(m_fake.signals, (std::vector<std::string>{"257:3=5", "257:7=2"}));
}

TEST_F(ModelSoundTest, EndedSoundsAreClosedAndTheFlagClears) {
    ModelFireSoundEvents(Owner(), &m_skel->m_seqs[0], 0, 1000); // 0x100, 0x101, 0x102
    m_fake.ended = {0x100};
    // The first entry has ended, so the last one takes index 0 and is examined there before the
    // index advances.
    ModelUpdateSounds(Owner());
    EXPECT_EQ(m_fake.closed, (std::vector<uintptr_t>{0x100}));
    ASSERT_EQ(m_sounds.events.Count(), 2u);
    EXPECT_EQ(uintptr_t(m_sounds.events[0].sound), 0x102u); // the last moved into its place
    EXPECT_TRUE(m_flags & MODEL_FLAG_SOUNDS_ALIVE);
    m_fake.ended = {0x101, 0x102};
    ModelUpdateSounds(Owner());
    EXPECT_EQ(m_sounds.events.Count(), 0u);
    EXPECT_FALSE(m_flags & MODEL_FLAG_SOUNDS_ALIVE);
}

TEST_F(ModelSoundTest, WithoutASoundSystemNothingIsKept) {
    ModelResetSoundInterface();
    ModelFireSoundEvents(Owner(), &m_skel->m_seqs[0], 0, 1000);
    // Six starts fail over the two calls, yet the message is logged once.
    ModelFireSoundEvents(Owner(), &m_skel->m_seqs[0], 0, 1000);
    EXPECT_EQ(mdltest::LogCapture::Count(u"no sound system"), 1);
    // The failed starts were stored as null handles; this update is what empties the list.
    ModelUpdateSounds(Owner());
    EXPECT_EQ(m_sounds.events.Count(), 0u);
    EXPECT_FALSE(m_flags & MODEL_FLAG_SOUNDS_ALIVE);
}
