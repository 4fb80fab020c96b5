/*
 * Tests which models a sequence's events spawn, how they are linked and what stops them.
 * EventSkeleton() and EventModelFile() build model files on the in-memory disk, and Parent() loads
 * one whose sub-models a.mdl to d.mdl the fixture has set up. A test then either fires a window
 * directly or lets frames pass, and reads the result from the parent's children and the global
 * model counts. The last two tests feed in bad or self-spawning files and check that closing the
 * parent brings the counts back to zero.
 */
#include "model/mdlevents.h"

#include "model/mdlcompose.h"
#include "tests/model/combine_writer.h"
#include "tests/model/mdl_writer.h"
#include "tests/model/model_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mdltest;

namespace {

constexpr uint32_t EVT_POINT = 0x55;
// Times are in ticks of 1/100000 second. Ten seconds outlast the frames run here, so no sub-model
// finishes before it is counted.
constexpr int32_t EVT_TEN_SECONDS = 1000000;

struct WEvent {
    int32_t time;
    uint32_t kind;
    uint32_t file;
};

// Sequence 7 of `end` ticks (looping from its start) over one moving bone that carries an
// action point with EVT_POINT; the skeleton links to a parent at `attachKey` and ends with the
// event track.
Buf EventSkeleton(uint32_t attachKey, int32_t end, const std::vector<WEvent>& events,
                  uint8_t source = 0) {
    Buf s = SkeletonHeader(1, 1);
    // Head word 36 holds the link key, where 0 means none; the 16-bit field at 62 holds the number
    // of events.
    s.Set32(36, attachKey);
    s.Set32(52, 1);
    s.Set16(62, uint32_t(events.size()));
    s.U32(EVT_POINT).F32(0).F32(0).F32(5).U32(1).U32(0);
    s.F32(0).F32(0).F32(0).U32(1u << MODEL_BONE_ACTION_SHIFT);
    s.Add(BoneTracks({{0, 0, 0, 0}, {uint32_t(end), 0, 0, 1}}, {}, {}));
    s.Add(SequenceRecord(source, 7, 0, uint32_t(end)));
    // All times come first and then all pairs of kind and file, as the reader expects; the times
    // must be given in ascending order because the window search is binary.
    for (const WEvent& e : events)
        s.U32(uint32_t(e.time));
    for (const WEvent& e : events)
        s.U32(e.kind).U32(e.file);
    return s;
}

Buf EventModelFile(const Buf& skeleton, const std::vector<std::u16string>& subModels) {
    return Container(2, {{MODEL_CHUNK_GEOMETRY, MinimalGeometry()},
                         {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"a.tex"})},
                         {MODEL_CHUNK_SKELETON, skeleton},
                         {MODEL_CHUNK_SKELETON_NAMES2, NameList(subModels)}});
}

// Lists the children attachment by attachment and, within one, in the order they were linked,
// which lets a test check the spawn order.
std::vector<std::u16string> ChildNames(const CModel* m) {
    std::vector<std::u16string> names;
    for (unsigned a = 0; a < m->m_attachCount; ++a)
        for (const CModel* c : m->m_attach[a].children)
            names.push_back(c->m_name);
    return names;
}

class ModelEventsTest : public ModelFixture {
  protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // Sub-models that link at EVT_POINT and play for ten seconds.
        for (const char* name : {"/mem/e/a.mdl", "/mem/e/b.mdl", "/mem/e/c.mdl", "/mem/e/d.mdl"})
            archtest::SetFile(name,
                              EventModelFile(EventSkeleton(EVT_POINT, EVT_TEN_SECONDS, {}), {}).b);
    }
    CModel* Parent(const char* path, int32_t end, const std::vector<WEvent>& events,
                   const std::vector<std::u16string>& subModels) {
        // The parent has link key 0, as nothing links it; only its sub-models need one.
        archtest::SetFile(path, EventModelFile(EventSkeleton(0, end, events), subModels).b);
        // Widens the path byte by byte, which is right for ASCII names only.
        const std::u16string name(path, path + std::char_traits<char>::length(path));
        m_parent = Keep(ModelCreate(name.c_str(), {0, 0, 0}, 0, nullptr));
        CModel* m = ModelGet(m_parent);
        EXPECT_TRUE(ModelIsLoaded(m_parent));
        return m;
    }

    HModel m_parent = nullptr;
    const std::vector<std::u16string> m_abcd{u"a.mdl", u"b.mdl", u"c.mdl", u"d.mdl"};
};

} // namespace

TEST_F(ModelEventsTest, WindowSpawnsItsEventsInTrackOrderAsTransientLinks) {
    // Events at 0.2 s, 0.6 s, 0.9 s and 1.0 s.
    CModel* m = Parent("/mem/e/parent.mdl", 200000,
                       {{20000, 0, 0}, {60000, 0, 1}, {90000, 0, 2}, {100000, 0, 3}}, m_abcd);
    // The window starts after the first event and ends on the last, so of the four only b and c
    // fall inside.
    ModelFireModelEvents(m, m->m_anim.primary.seq, 50000, 100000);
    EXPECT_EQ(ChildNames(m), (std::vector<std::u16string>{u"/mem/e/b.mdl", u"/mem/e/c.mdl"}));
    EXPECT_EQ(m->m_childCount, 2u);
    for (const CModel* c : m->m_attach[0].children)
        EXPECT_TRUE(c->m_flags & MODEL_FLAG_TRANSIENT);
    // The event at the end of the window waits for the next one, which starts there.
    ModelFireModelEvents(m, m->m_anim.primary.seq, 100000, 150000);
    ASSERT_EQ(m->m_childCount, 3u);
    EXPECT_EQ(ChildNames(m)[2], u"/mem/e/d.mdl");
    EXPECT_EQ(ModelGetCount(), 4u); // nothing else was kept
}

TEST_F(ModelEventsTest, LoopStartEventSpawnsOncePerLoopAsFramesPass) {
    CModel* m = Parent("/mem/e/loop.mdl", 100000, {{0, 0, 1}}, m_abcd);
    // A quarter second a frame: three loops of one second, the last frame landing on the end.
    for (int frame = 0; frame < 12; ++frame)
        Frame(m_parent, 0.25f);
    EXPECT_EQ(m->m_childCount, 3u);
    EXPECT_EQ(ModelGetCount(), 4u);
}

TEST_F(ModelEventsTest, PermanentAttachmentIsSpawnedAtBuildAndNeverByAWindow) {
    CModel* m =
        Parent("/mem/e/perm.mdl", 200000, {{50000, 0, 0}, {MODEL_EVENT_PERMANENT, 0, 2}}, m_abcd);
    ASSERT_EQ(ChildNames(m), (std::vector<std::u16string>{u"/mem/e/c.mdl"}));
    // The permanent link is told from the event links by the missing transient flag.
    EXPECT_FALSE(m->m_attach[0].children[0]->m_flags & MODEL_FLAG_TRANSIENT);
    // The widest window there is: its end is exclusive, so the permanent key at that very time
    // stays out and only the event at 50000 adds a child.
    ModelFireModelEvents(m, m->m_anim.primary.seq, 0, MODEL_EVENT_PERMANENT);
    EXPECT_EQ(ChildNames(m), (std::vector<std::u16string>{u"/mem/e/c.mdl", u"/mem/e/a.mdl"}));
}

TEST_F(ModelEventsTest, LineageSequenceTakesTheLineageTrackAndTheModelsOwnNames) {
    // The lineage file's track names file 1 at 30000, while the heir's own track below names file
    // 0 at 20000. Which child appears therefore tells which track was read.
    archtest::SetFile(
        "/mem/e/anim.mdl",
        Container(2, {{MODEL_CHUNK_SKELETON, EventSkeleton(0, 200000, {{30000, 0, 1}})}}).b);
    archtest::SetFile(
        "/mem/e/heir.mdl",
        Container(2, {{MODEL_CHUNK_GEOMETRY, MinimalGeometry()},
                      {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"a.tex"})},
                      {MODEL_CHUNK_SKELETON, EventSkeleton(0, 200000, {{20000, 0, 0}}, 1)},
                      {MODEL_CHUNK_LINEAGE_NAMES, NameList({u"anim.mdl"})},
                      {MODEL_CHUNK_SKELETON_NAMES2, NameList(m_abcd)}})
            .b);
    HModel h = Keep(ModelCreate(u"/mem/e/heir.mdl", {0, 0, 0}, 0, nullptr));
    CModel* m = ModelGet(h);
    ASSERT_TRUE(ModelIsLoaded(h));
    ASSERT_EQ(m->m_anim.primary.seq->source, 1u);
    ModelFireModelEvents(m, m->m_anim.primary.seq, 0, 100000);
    // Index 1 of the lineage track, looked up in the heir's list, gives b.mdl. Reading the heir's
    // own track would have given a.mdl.
    EXPECT_EQ(ChildNames(m), (std::vector<std::u16string>{u"/mem/e/b.mdl"}));
}

TEST_F(ModelEventsTest, ComposingAgainKeepsOnePermanentAttachment) {
    Buf skel = CombineSkeletonChunk({0}, {{EVT_POINT, 0, 0, 1, 0, 0}});
    // Adds one event behind the skeleton: time, kind 0 and file 0. With a single event, the times
    // and the entries simply follow each other.
    skel.Set16(62, 1);
    skel.U32(uint32_t(MODEL_EVENT_PERMANENT)).U32(0).U32(0);
    archtest::SetFile("/mem/e/body.mdl",
                      Container(2, {{MODEL_CHUNK_SKELETON, skel},
                                    {MODEL_CHUNK_SKELETON_NAMES2, NameList({u"a.mdl"})}})
                          .b);
    CPart part;
    CGeoset g;
    g.vertices = {
        {0, 0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 0, 1, 0, 0}, {2, 0, 0, 0, 0, 0, 1, 0, 0}};
    g.groups = {{0}};
    part.geosets = {g};
    archtest::SetFile("/mem/e/torso.mdl",
                      Container(2, {{MODEL_CHUNK_GEOMETRY, CombinePartChunk(part)},
                                    {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"skin.tex"})}})
                          .b);
    HModel h = Keep(ModelCreateSkeleton(u"/mem/e/body.mdl", {0, 0, 0}, 0, nullptr));
    CModel* m = ModelGet(h);
    EXPECT_EQ(m->m_childCount, 0u); // nothing is built before the parts come
    const char16_t* parts[] = {u"/mem/e/torso.mdl"};
    // The second round builds the same model again, which must neither lose the attachment nor add
    // another.
    for (int round = 0; round < 2; ++round) {
        ModelComposeGeometry(h, 1, parts, nullptr);
        ASSERT_TRUE(ModelIsLoaded(h));
        EXPECT_EQ(ChildNames(m), (std::vector<std::u16string>{u"/mem/e/a.mdl"}));
        EXPECT_EQ(m->m_childCount, 1u);
    }
}

namespace {

struct BadEventCase {
    const char* what;
    std::vector<WEvent> events;
    std::vector<std::u16string> subModels;
    bool viaFrame;       // fired by a frame's advance, else by the window [0, 1 s)
    unsigned models;     // alive afterwards, the parent included
    const char16_t* log; // expected once, or null for none
};

} // namespace

TEST_F(ModelEventsTest, BadEventDataIsRefusedLoggedAndLeavesNothingBehind) {
    // Links at EVT_POINT and spawns itself at its start, for ever.
    archtest::SetFile(
        "/mem/e/self.mdl",
        EventModelFile(EventSkeleton(EVT_POINT, EVT_TEN_SECONDS, {{0, 0, 0}}), {u"self.mdl"}).b);
    archtest::SetFile(
        "/mem/e/selfperm.mdl",
        EventModelFile(EventSkeleton(EVT_POINT, EVT_TEN_SECONDS, {{MODEL_EVENT_PERMANENT, 0, 0}}),
                       {u"selfperm.mdl"})
            .b);
    archtest::SetFile("/mem/e/loose.mdl",
                      EventModelFile(EventSkeleton(0, EVT_TEN_SECONDS, {}), {}).b);
    // Both self-spawning cases end with nine models: the parent at depth 0 and children at depths
    // 1 to 8. Only the one at depth 8 is refused a further spawn, so there is a single log line
    // and its value is 8.
    const BadEventCase cases[] = {
        {"index past the list", {{100, 0, 4}}, m_abcd, false, 1, u"(no sub-model file 4)"},
        {"file missing", {{100, 0, 0}}, {u"gone.mdl"}, false, 1, u"did not load, file 0"},
        {"no link key", {{100, 0, 0}}, {u"loose.mdl"}, false, 1, nullptr},
        {"other kind", {{100, 1, 0}}, m_abcd, false, 1, nullptr},
        {"self at build",
         {{MODEL_EVENT_PERMANENT, 0, 0}},
         {u"selfperm.mdl"},
         false,
         1 + MODEL_MAX_SPAWN_DEPTH,
         u"(sub-models nested 8)"},
        {"self in a frame",
         {{0, 0, 0}},
         {u"self.mdl"},
         true,
         1 + MODEL_MAX_SPAWN_DEPTH,
         u"(sub-models nested 8)"},
    };
    int n = 0;
    for (const BadEventCase& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture::Clear();
        // Each case gets a path of its own, so none can meet the model file of an earlier one.
        const std::string path = "/mem/e/bad" + std::to_string(n++) + ".mdl";
        CModel* m = Parent(path.c_str(), 100000, c.events, c.subModels);
        // The permanent case has already spawned its chain while Parent() loaded it, and the
        // window then finds nothing more to fire.
        if (c.viaFrame)
            Frame(m_parent, 0.01f);
        else
            ModelFireModelEvents(m, m->m_anim.primary.seq, 0, 100000);
        EXPECT_EQ(ModelGetCount(), c.models);
        EXPECT_EQ(LogCapture::Count(u"model event skipped"), c.log ? 1 : 0);
        if (c.log) {
            EXPECT_EQ(LogCapture::Count(c.log), 1);
        }
        HandleClose(m_parent);
        // The handle was closed by hand above, so it must also leave the list of open ones.
        m_open.pop_back();
        EXPECT_EQ(ModelGetCount(), 0u);
    }
}

// A file whose events spawn it four times over would build a tree of 4^8 models in one frame.
TEST_F(ModelEventsTest, SpawnedModelsAliveAtOnceAreCapped) {
    archtest::SetFile("/mem/e/four.mdl",
                      EventModelFile(EventSkeleton(EVT_POINT, EVT_TEN_SECONDS,
                                                   {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}),
                                     {u"four.mdl"})
                          .b);
    LogCapture::Clear();
    // Two events at the parent and four at each child would make 2 + 8 + 32 and so on down to
    // depth 8, 43690 models in all, so the live cap is reached long before the nesting limit could
    // end the growth.
    Parent("/mem/e/fourparent.mdl", 100000, {{0, 0, 0}, {0, 0, 0}}, {u"four.mdl"});
    Frame(m_parent, 0.01f);
    EXPECT_EQ(ModelGetSpawnedCount(), MODEL_MAX_SPAWNED_LIVE);
    // The parent was not spawned by an event, so it comes on top of the cap.
    EXPECT_EQ(ModelGetCount(), 1 + MODEL_MAX_SPAWNED_LIVE);
    // Many spawns are refused in this frame, but the count stays at the cap and the flag keeps it
    // to one line.
    EXPECT_EQ(LogCapture::Count(u"further spawns are skipped"), 1);
    HandleClose(m_parent);
    m_open.pop_back();
    EXPECT_EQ(ModelGetCount(), 0u);
    // The spawned count has to fall with the models, or the cap would go on blocking spawns after
    // they are gone.
    EXPECT_EQ(ModelGetSpawnedCount(), 0u);
}
