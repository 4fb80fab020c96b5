/*
 * Exercises links, markers, dancers, water ripples and waiting ghosts on a view of agent 5 whose
 * models are built in memory. The base fixture sets up the view, its body and a prop that is not
 * an archive file, so that ghosts made from it appear at once. AvCharPendingTest adds an archive
 * whose reads are held back until ReadAll, which lets a test look at the state between a request
 * and the end of its load. Time moves only when a test advances it, so a ghost that was told to
 * end stays active until AvTriggerUpdate runs.
 */
#include "agentview/avcharlink.h"

#include "base/rtl/osprocs_test_util.h"
#include "base/util/archive.h"
#include "base/util/file.h"
#include "model/mdlfile.h"
#include "model/mdlpreload.h"
#include "model/mdlsubmodels.h"
#include "agentview/av_test_util.h"
#include "agentview/avchar_test_util.h"
#include "agentview/avcharview.h"
#include "agentview/avchartrigger.h"
#include "agentview/avghost.h"
#include "tests/archive/archive_fixture.h"
#include "tests/model/submodel_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace avcharlinktest {

using IAgentView::CCharView;
using IAgentView::LinkObject;

constexpr const char16_t* PROP = u"/mem/av/prop.mdl";

// Base fixture: one character view of agent 5 with a loaded body and no links.
class AvCharLinkTest : public avtest::AvClockModelTest {
  protected:
    void SetUp() override {
        AvClockModelTest::SetUp();
        AvCharInstall(&avchartest::BODYLESS);
        AvCharInit();
        ManagerCreate();
        using namespace mdltest;
        Buf s = SkeletonHeader(1, 1);
        s.Zero(16).Add(BoneRecord({}));
        // The 7 here is the sequence that the ghost tests ask for.
        s.Add(SequenceRecord(0, 7, 0, 1000));
        archtest::SetFile("/mem/av/body.mdl", avtest::ModelWith(s).b);
        archtest::SetFile("/mem/av/prop.mdl", avtest::ModelWith(s).b);
        m_body = Open(u"/mem/av/body.mdl");
        ASSERT_TRUE(ModelIsLoaded(m_body));
        // The test never deletes the view itself: after ManagerAddAgent it is left to the manager.
        m_view = new CCharView(5, IAgentView::AV_VIEW_TYPE_CHAR, 0x20000001, 1, 0);
        ASSERT_TRUE(ManagerAddAgent(m_view));
        m_view->SetModel(m_body);
    }
    void TearDown() override {
        // Links go first, while the view and its body still exist and before AvCharLinkShutdown
        // drops their pool. The ghosts' own shutdown follows that of the links, which still
        // destroys dancers through the ghost functions.
        AvCharRemoveLinksExcept(m_view, true, 0xFFFFFFFF);
        ManagerDestroy();
        AvCharLinkShutdown();
        AvGhostShutdown();
        AvCharShutdown();
        AvCharInstall(nullptr);
        AvClockModelTest::TearDown();
    }
    // Walks the list itself instead of using AvCharFindLink, which stops at the first match and
    // would hide duplicates. It reads the list directly, so a call such as AvCharAddLink has to
    // have set the list's offset before.
    unsigned Links(uint32_t kind, uint32_t key, bool fading) {
        unsigned n = 0;
        for (auto* l = static_cast<LinkObject*>(m_view->m_linkList.Head()); l;
             l = static_cast<LinkObject*>(m_view->m_linkList.Next(l)))
            n += l->kind == kind && l->key == key && (l->fading != 0) == fading;
        return n;
    }

    // A body with one action point of key 0x8EBF at (0, 0, 0), posed once.
    HModel MarkedBody() {
        using namespace mdltest;
        Buf s = SkeletonHeader(1, 1);
        s.Set32(52, 1);
        s.U32(0x8EBF).F32(0).F32(0).F32(0).U32(1).U32(0);
        s.F32(0).F32(0).F32(0).U32(1u << MODEL_BONE_ACTION_SHIFT);
        s.Add(BoneTracks({}, {}, {}));
        s.Add(SequenceRecord(0, 3, 0, 100000));
        archtest::SetFile("/mem/av/marked.mdl", avtest::ModelWith(s).b);
        HModel body = Open(u"/mem/av/marked.mdl");
        // One frame is run so that the body has a pose before a test links to it or asks for its
        // action point.
        Frame(body, 0.01f);
        return body;
    }

    HModel m_body = nullptr;
    CCharView* m_view = nullptr;
};

// Takes one kind and key through all its states: live, fading beside a new live one, fading alone
// and gone.
TEST_F(AvCharLinkTest, OnceMeansOneLinkThatIsNotFading) {
    EXPECT_TRUE(AvCharAddLink(m_view, 1, 44, PROP, 1, AV_LINK_ONCE | AV_LINK_NO_WAIT));
    EXPECT_TRUE(AvCharAddLink(m_view, 1, 44, PROP, 1, AV_LINK_ONCE | AV_LINK_NO_WAIT));
    EXPECT_EQ(Links(1, 44, false), 1u);
    // Without the flag a second one is made; another key is another link.
    EXPECT_TRUE(AvCharAddLink(m_view, 1, 45, PROP, 1, AV_LINK_NO_WAIT));
    EXPECT_EQ(AvCharLinkCount(m_view), 2u);

    // While the first fades a new one of the same kind and key is linked, and the faded
    // trigger takes only the fading one.
    AvCharFindLink(m_view, 1, 44, false)->fading = 1;
    // The only match is fading now, so AV_LINK_ONCE does not hold the new link back.
    EXPECT_TRUE(AvCharAddLink(m_view, 1, 44, PROP, 1, AV_LINK_ONCE | AV_LINK_NO_WAIT));
    EXPECT_EQ(Links(1, 44, true), 1u);
    EXPECT_EQ(Links(1, 44, false), 1u);
    AvCharRemoveLink(m_view, 1, 44); // no particles: the live one goes at once
    EXPECT_EQ(Links(1, 44, false), 0u);
    EXPECT_EQ(Links(1, 44, true), 1u);
    AvCharRemoveFadedLinks(m_view, 1, 44);
    EXPECT_EQ(Links(1, 44, true), 0u);
    // What is left is the link with key 45, which neither removal named.
    EXPECT_EQ(AvCharLinkCount(m_view), 1u);
}

TEST_F(AvCharLinkTest, ModelsPerKindAndNoLinksWhenDeadOrBodiless) {
    // Kind 5 carries two models and kind 9 one, which the slot checks below tell apart.
    ASSERT_TRUE(AvCharAddLink(m_view, 5, 0, PROP, 2.0f, AV_LINK_NO_WAIT));
    ASSERT_TRUE(AvCharAddLink(m_view, 9, 0, PROP, 1, AV_LINK_NO_WAIT));
    const LinkObject* prop = AvCharFindLink(m_view, 5, 0, false);
    const LinkObject* held = AvCharFindLink(m_view, 9, 0, false);
    ASSERT_TRUE(prop && held);
    EXPECT_TRUE(prop->models[0] && prop->models[1]);
    // The caller's 2 arrives unchanged because the body's geometry scale does not replace it.
    EXPECT_FLOAT_EQ(ModelGetScale(prop->models[0]), 2.0f);
    EXPECT_TRUE(held->models[0] && !held->models[1]);

    m_view->m_charFlags |= AV_CHAR_DEAD;
    EXPECT_FALSE(AvCharAddLink(m_view, 2, 0, PROP, 1, AV_LINK_NO_WAIT));
    m_view->m_charFlags &= ~AV_CHAR_DEAD;
    HANDLE body = m_view->m_model;
    // The body is taken away by hand and not through SetModel, so the links made above stay
    // untouched. It is put back before they are removed, because unlinking needs it.
    m_view->m_model = nullptr;
    EXPECT_FALSE(AvCharAddLink(m_view, 2, 0, PROP, 1, AV_LINK_NO_WAIT));
    m_view->m_model = body;
    // The two refused calls left no record behind.
    EXPECT_EQ(AvCharLinkCount(m_view), 2u);

    // By a mask of kinds, then all at once.
    AvCharRemoveLinkKinds(m_view, 1u << 9);
    EXPECT_EQ(AvCharLinkCount(m_view), 1u);
    AvCharAddLink(m_view, 9, 0, PROP, 1, AV_LINK_NO_WAIT);
    // Marked by hand, so that the full mask meets one live link, of kind 5, and one fading link. A
    // mask of single kinds would have left the fading one.
    AvCharFindLink(m_view, 9, 0, false)->fading = 1;
    AvCharRemoveLinkKinds(m_view, 0xFFFFFFFF);
    EXPECT_EQ(AvCharLinkCount(m_view), 0u);
}

// One row for each way of choosing: fixed points, the two-model kinds with both values of the last
// argument, and kinds 1, 6 and 12, which ask the model.
TEST_F(AvCharLinkTest, LinkPointsByKind) {
    const struct {
        uint32_t kind;
        unsigned which;
        uint32_t point;
    } cases[] = {
        {0, 0, 0x5F19EA9B}, {2, 0, 0x9A20},     {3, 0, 0x8EBF},     {5, 0, 0x932B878},
        {5, 1, 0x5F19EA9B}, {7, 1, 0x5F19EA9B}, {8, 0, 0x932B878},  {9, 0, 0x5F19EA9B},
        {10, 0, 0x2AE38F},  {1, 0, 0x8EBF},     {6, 0, 0x8EBF},     {12, 0, 0x8EBF},
    };
    // The prop has no link id of its own: kinds that use it ride the default point.
    HModel prop = Open(PROP);
    // The kind is printed with a failure, since the rows share one expectation.
    for (const auto& c : cases)
        EXPECT_EQ(AvCharGetLinkPoint(m_view, c.kind, prop, c.which), c.point) << c.kind;
}

// The prop's path has no archive file id, so each request is either carried out or dropped within
// the call and nothing is left waiting.
TEST_F(AvCharLinkTest, GhostsOfFilesOutsideTheArchiveAreMadeAtOnce) {
    AvPendingGhost at = AvCharNewPendingGhost(m_view, 0, 100, AV_GHOST_PLACE_AT_POINT);
    at.point = {10, 20, 30};
    at.scale = 3;
    AvCharRequestGhost(at, PROP);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    ASSERT_EQ(AvGhostCount(), 1u);

    // On the agent, a water ripple follows it and is found, moved and ended through the view.
    AvPendingGhost ripple = AvCharNewPendingGhost(m_view, 7, INFINITY, AV_GHOST_PLACE_FOLLOW);
    ripple.ghostFlags = GHOST_FLAG_WATER_EFFECT;
    AvCharRequestGhost(ripple, PROP);
    CGhost* g = AvGhostFindWater(5);
    ASSERT_TRUE(g);
    // The water effect ghost is on the agent and asks to follow, so both the flag and the followed
    // agent must be set.
    EXPECT_TRUE(g->flags & GHOST_FLAG_FOLLOW_AGENT);
    EXPECT_EQ(g->followed, 5u);
    AvCharSetRippleSequence(m_view, 7);
    AvCharLeaveWater(m_view);
    // The ripple can no longer be found straight after the call, yet the ghost itself ends only
    // when the triggers run in the next step.
    EXPECT_EQ(AvGhostFindWater(5), nullptr);
    AvTriggerUpdate(0.01f);
    EXPECT_FALSE(AvGhostIsActive(g));
    // The ghost left over is the first one, made at the point with a lifetime of 100.
    EXPECT_EQ(AvGhostCount(), 1u);

    // A request for a view that has gone makes nothing.
    AvPendingGhost gone = AvCharNewPendingGhost(m_view, 0, 0, AV_GHOST_PLACE_AT_POINT);
    // No view exists for agent 6, so the lookup by agent gives null and the request is dropped.
    gone.agent = 6;
    AvCharRequestGhost(gone, PROP);
    EXPECT_EQ(AvGhostCount(), 1u);
}

// The flag is read from the view at each call, so the same view gives 0 before it is controlled
// and 8 after.
TEST_F(AvCharLinkTest, ControlledCharactersGhostsUseTheirModelFlags) {
    EXPECT_EQ(AvCharGhostModelFlags(m_view), 0u);
    m_view->m_charFlags |= AV_CHAR_CONTROLLED;
    EXPECT_EQ(AvCharGhostModelFlags(m_view), 8u);
    // File 0 spawns nothing and removing an unknown dancer does nothing.
    AvCharSpawnGhostFile(m_view, 0, 0);
    AvCharRemoveDancer(5);
    EXPECT_EQ(AvCharFindDancer(5), nullptr);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    EXPECT_EQ(AvGhostCount(), 0u);
}

} // namespace avcharlinktest

namespace avcharlinktest {

TEST_F(AvCharLinkTest, NpcMarkersComeAndGo) {
    // A marker id without a record links nothing.
    m_view->m_charFlags &= ~AV_CHAR_NPC_MARKER;
    AvCharSetNpcMarker(m_view, 0xFFFF);
    EXPECT_EQ(AvCharLinkCount(m_view), 0u);
    // An unknown marker returns before the flag is set, so neither link nor flag may appear.
    EXPECT_FALSE(m_view->m_charFlags & AV_CHAR_NPC_MARKER);

    // Clearing removes every marker link and only those.
    AvCharAddLink(m_view, 3, 4, PROP, 1, AV_LINK_NO_WAIT);
    // Two markers with different keys show that clearing goes by kind alone: of three links, one
    // remains.
    AvCharAddLink(m_view, 3, 5, PROP, 1, AV_LINK_NO_WAIT);
    AvCharAddLink(m_view, 2, 0, PROP, 1, AV_LINK_NO_WAIT);
    m_view->m_charFlags |= AV_CHAR_NPC_MARKER;
    AvCharClearNpcMarker(m_view);
    EXPECT_EQ(AvCharLinkCount(m_view), 1u);
    EXPECT_TRUE(AvCharFindLink(m_view, 2, 0, false));
    EXPECT_FALSE(m_view->m_charFlags & AV_CHAR_NPC_MARKER);
}

// Uses a model with real particles, so that the removal has something to wait for and must leave a
// trigger.
TEST_F(AvCharLinkTest, ALinkWithParticlesFadesUntilItsTrigger) {
    using namespace mdltest;
    EffectGeometry e;
    e.clouds.resize(1);
    // The particles live 2.5 seconds, which is where the bound of 2 seconds further down comes
    // from.
    e.clouds[0].life = {2.5f, 2.5f};
    e.clouds[0].emitters[0].period = 0.01f;
    archtest::SetFile("/mem/av/aura.mdl", EffectModelFile(e, PointSkeletonChunk({{0, 0, 5}})).b);
    ASSERT_TRUE(AvCharAddLink(m_view, 1, 12, u"/mem/av/aura.mdl", 1, AV_LINK_NO_WAIT));
    HModel aura = AvCharFindLink(m_view, 1, 12, false)->models[0];
    // Five steps of 0.02 seconds make 0.1 seconds, ten of the emitter's periods, so particles
    // exist and have most of their life left when the link is removed.
    for (int i = 0; i < 5; ++i) {
        ModelAdvanceTime(0.02f);
        m_list.Clear();
        ModelPrepareRender(aura, 0.02f, &m_list, 0);
    }
    const float left = ModelGetParticleDuration(aura, false);
    ASSERT_GT(left, 2.0f);

    AvCharRemoveLink(m_view, 1, 12);
    ASSERT_TRUE(AvCharFindLink(m_view, 1, 12, true));
    IAgentView::CTrigger* t = m_view->m_triggerList.Head();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->m_type, AV_CHAR_TRIGGER_LINK_FADED);
    // The trigger holds kind 1 as its data and key 12 in its object field, which here carries a
    // number and not an address.
    EXPECT_EQ(t->m_data, 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t->m_object), 12u);
    // The due time is absolute, so the clock is taken off before it is compared with the time the
    // particles have left.
    EXPECT_NEAR(t->DueTime() - float(AvTriggerGetClock()), left, 0.05f);

    // A new link of the same kind and key meanwhile; the trigger takes only the fading one.
    ASSERT_TRUE(AvCharAddLink(m_view, 1, 12, PROP, 1, AV_LINK_ONCE | AV_LINK_NO_WAIT));
    AvCharRemoveFadedLinks(m_view, 1, 12);
    EXPECT_FALSE(AvCharFindLink(m_view, 1, 12, true));
    EXPECT_TRUE(AvCharFindLink(m_view, 1, 12, false));
}

TEST_F(AvCharLinkTest, GhostsFollowAndFaceTheirAgents) {
    auto* other = new CCharView(6, IAgentView::AV_VIEW_TYPE_CHAR, 0x20000001, 1, 0);
    ASSERT_TRUE(ManagerAddAgent(other));
    m_view->m_position = {100, 200, -50};
    // Half of this 40 goes up from the view's -50, which gives the -70 expected for the ghost
    // centred on the body.
    m_view->m_bounds[1][1] = 40;
    m_view->m_direction[0] = 0;
    m_view->m_direction[1] = 1;
    other->m_position = {100, 230, 0};
    CArray<HGrModel> list;

    CGhost* body = AvGhostCreateOnAgent(m_body, 7, INFINITY, 5, GHOST_FLAG_CENTER_ON_BODY);
    EXPECT_FLOAT_EQ(body->position.z, -70); // half the height up (z grows downward)
    AvGhostAttach(body, 5);
    // It stands at y 190 and agent 6 at y 230 with the same x, so facing that agent means the
    // direction (0, 1).
    CGhost* facing = AvGhostCreateFromModel(m_body, 7, INFINITY, {100, 190, 0}, 0);
    AvGhostFaceAgent(facing, 6);
    // Only x changes, so a following ghost has to move to 110 and keep its height.
    m_view->m_position = {110, 200, -50};
    AvGhostUpdateAll(0.01f, &list);
    EXPECT_FLOAT_EQ(body->position.x, 110);
    EXPECT_FLOAT_EQ(body->position.z, -70);
    EXPECT_FLOAT_EQ(body->direction[0], 0); // the agent's own facing
    EXPECT_FLOAT_EQ(body->direction[1], 1);
    EXPECT_FLOAT_EQ(facing->direction[0], 0);
    EXPECT_FLOAT_EQ(facing->direction[1], 1);

    // The followed view goes: the ghost stays where it last was.
    ManagerRemoveAgent(other);
    AvGhostFaceAgent(body, 6);
    // The view moves to the origin, so x would become 0 if the ghost still followed agent 5.
    // Staying at 110 shows that it now follows the view that is gone and keeps its last place.
    m_view->m_position = {0, 0, 0};
    AvGhostAttach(body, 6);
    AvGhostUpdateAll(0.01f, &list);
    EXPECT_FLOAT_EQ(body->position.x, 110);
}

TEST_F(AvCharLinkTest, LinkedModelsRideTheBodyUntilRemoved) {
    m_view->SetModel(MarkedBody());

    ASSERT_TRUE(AvCharAddLink(m_view, 3, 9, PROP, 1, AV_LINK_NO_WAIT));
    LinkObject* marker = AvCharFindLink(m_view, 3, 9, false);
    EXPECT_EQ(marker->points[0], 0x8EBFu);
    // A second handle keeps the model reachable after the record has closed its own, so that its
    // flags can still be read when the link is gone.
    HModel child = Keep(HandleDuplicate(marker->models[0]));
    EXPECT_TRUE(ModelGet(child)->m_flags & MODEL_FLAG_LINKED);
    AvCharRemoveLink(m_view, 3, 9);
    EXPECT_FALSE(ModelGet(child)->m_flags & MODEL_FLAG_LINKED);
}

// Spawns twice for the same agent: the second dancer has to replace the first in the record and
// also end it.
TEST_F(AvCharLinkTest, OneDancerPerAgent) {
    m_view->m_direction[0] = 0;
    m_view->m_direction[1] = -1;
    AvCharSpawnDancer(m_view, 193187, 0x43394F1D);
    CGhost* first = AvCharFindDancer(5);
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(first->direction[1], -1);
    // A finite lifetime would have left a trigger that ends the ghost.
    EXPECT_FALSE(first->triggers.Head()); // endless
    AvCharSpawnDancer(m_view, 193192, 0x43394F1D);
    CGhost* second = AvCharFindDancer(5);
    EXPECT_FALSE(AvGhostIsActive(first));
    // Both ghosts are checked through the pointers kept from the lookups, since the record holds
    // just the latest one.
    EXPECT_TRUE(AvGhostIsActive(second));
    AvCharRemoveDancer(5);
    EXPECT_EQ(AvCharFindDancer(5), nullptr);
    EXPECT_FALSE(AvGhostIsActive(second));
}

// These spawns start from file ids and not from a path, so the requests do carry an archive file
// id.
TEST_F(AvCharLinkTest, EffectGhostsByFileId) {
    // Files the archive does not hold have nothing to wait for: made at once.
    HArchive archive =
        ArchiveOpen(u"/mem/av/fx.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(archive);
    PropContextSet(nullptr); // the default archive belongs to the process
    FileSetDefaultArchive(archive);
    PropContextSet(m_context);
    AvCharGhost g = {};
    g.file = 9172;
    g.atPoint = true;
    g.point = {7, 8, 9};
    AvCharSpawnEffectGhost(m_view, g);
    AvCharSpawnGhostAt(m_view, 9167, {1, 2, 3});
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    // Both went to a point, one through the full request and one through the short form.
    EXPECT_EQ(AvGhostCount(), 2u);
    // With file 0 the same request must do nothing, so the count stays at 2.
    g.file = 0;
    AvCharSpawnEffectGhost(m_view, g);
    EXPECT_EQ(AvGhostCount(), 2u);
    PropContextSet(nullptr);
    // The archive stops being the default before its handle is closed.
    FileSetDefaultArchive(nullptr);
    PropContextSet(m_context);
    HandleClose(archive);
}

// An archive holding one model file whose reads wait for the test once it is open.
class AvCharPendingTest : public AvCharLinkTest {
  protected:
    // The one file in the archive; its id is never 0, since 0 stands for no file.
    static constexpr uint32_t FILE_ID = 0x3000;
    void SetUp() override {
        AvCharLinkTest::SetUp();
        m_archive =
            ArchiveOpen(u"/mem/av/pending.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        SetArchive(m_archive);
        const mdltest::Buf file = avtest::ModelWith(mdltest::MinimalSkeleton());
        HFile f = FileOpenById(nullptr, FILE_ID, MODEL_STREAM_FULL, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(f);
        FileWrite(f, file.b.data(), uint32_t(file.b.size()));
        HandleClose(f);
        // Installed last, so that creating the archive and writing the file run normally and only
        // later reads are held back.
        BaseOsTestChange(&BaseOsProcs::ioSubmit, archtest::ManualExecutor::Submit);
    }
    void TearDown() override {
        // Reads still held back are run first, so that none is outstanding when the preloads are
        // cleared and the archive is closed.
        ReadAll();
        ModelPreloadClear();
        SetArchive(nullptr);
        HandleClose(m_archive);
        AvCharLinkTest::TearDown();
    }
    // Also restores normal submission, so a test that wants to hold back a second load has to
    // install the manual executor again.
    static void ReadAll() {
        archtest::ManualExecutor::Get().RunAll();
        BaseOsTestRestore();
    }
    // The default archive belongs to the process, not to the interactive context.
    void SetArchive(HArchive archive) {
        PropContextSet(nullptr);
        FileSetDefaultArchive(archive);
        PropContextSet(m_context);
    }

    HArchive m_archive = nullptr;
};

TEST_F(AvCharPendingTest, AGhostWaitsForItsFileAndIsMadeOnceItIsRead) {
    AvCharSpawnGhostFile(m_view, FILE_ID, 0);
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    // A poll before the read must neither make the ghost nor drop the request.
    AvCharPollPendingGhosts();
    EXPECT_EQ(AvGhostCount(), 0u);
    ReadAll();
    AvCharPollPendingGhosts();
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    // The request asked for linking, which makes no ghost object, so a count of 1 also shows that
    // a model without a link id took the other way.
    EXPECT_EQ(AvGhostCount(), 1u);
}

TEST_F(AvCharPendingTest, LeavingTheWaterDropsARippleStillLoading) {
    // Splash file 0 spawns nothing, so the one waiting request is the ripple.
    AvCharEnterWater(m_view, 0, FILE_ID, 7);
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    AvCharLeaveWater(m_view);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    ReadAll();
    // Even with its file now loaded, the dropped ripple must not come back.
    AvCharPollPendingGhosts();
    EXPECT_EQ(AvGhostCount(), 0u);
    EXPECT_EQ(AvGhostFindWater(5), nullptr);

    // A view that went meanwhile gets no ghost either.
    BaseOsTestChange(&BaseOsProcs::ioSubmit, archtest::ManualExecutor::Submit);
    // Forgets the file that was just loaded. The next request would otherwise be carried out at
    // once and never wait.
    ModelPreloadClear();
    AvPendingGhost p = AvCharNewPendingGhost(m_view, 0, 0, 0);
    p.agent = 6;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FILE_ID, path);
    AvCharRequestGhost(p, path);
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    ReadAll();
    AvCharPollPendingGhosts();
    // The request is freed although no view was found, so it is not tried again on each poll.
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    EXPECT_EQ(AvGhostCount(), 0u);
}

// A view that goes takes the ghosts it was still waiting for, and those aimed at its agent: a
// later view of the same agent gets none of them.
TEST_F(AvCharPendingTest, AViewThatGoesTakesTheGhostsWaitingForIt) {
    // Sets up three requests that differ in why they may go: one spawned by agent 5, one aimed at
    // agent 5, and one that has nothing to do with it.
    AvCharSpawnGhostFile(m_view, FILE_ID, 0);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FILE_ID, path);
    AvPendingGhost aimed = AvCharNewPendingGhost(m_view, 0, 0, 0);
    aimed.agent = 0; // the agentless view
    aimed.target = 5;
    AvCharRequestGhost(aimed, path);
    AvPendingGhost other = aimed;
    other.target = 0;
    AvCharRequestGhost(other, path);
    ASSERT_EQ(AvCharPendingGhostCount(), 3u);

    // The same agent gets a new view straight away, so a request that was wrongly kept would find
    // a view and produce a ghost.
    ManagerRemoveAgent(m_view);
    m_view = new CCharView(5, IAgentView::AV_VIEW_TYPE_CHAR, 0x20000001, 1, 0);
    ASSERT_TRUE(ManagerAddAgent(m_view));
    m_view->SetModel(m_body);
    // The two requests tied to agent 5 are gone; the agentless one without a target stays.
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    ReadAll();
    AvCharPollPendingGhosts();
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    EXPECT_EQ(AvGhostCount(), 1u); // only the agentless view's own
}

// A view that goes ends its ripple: a later view of the agent entering and leaving the water
// would otherwise find the old one and leave its own ripple for ever.
TEST_F(AvCharLinkTest, AViewThatGoesEndsItsRipple) {
    AvPendingGhost ripple = AvCharNewPendingGhost(m_view, 7, INFINITY, AV_GHOST_PLACE_FOLLOW);
    ripple.ghostFlags = GHOST_FLAG_WATER_EFFECT;
    AvCharRequestGhost(ripple, PROP);
    CGhost* old = AvGhostFindWater(5);
    ASSERT_TRUE(old);

    ManagerRemoveAgent(m_view);
    m_view = new CCharView(5, IAgentView::AV_VIEW_TYPE_CHAR, 0x20000001, 1, 0);
    ASSERT_TRUE(ManagerAddAgent(m_view));
    m_view->SetModel(m_body);
    // The new view has the old agent id, so a ripple left over from the old view would be found
    // here.
    EXPECT_EQ(AvGhostFindWater(5), nullptr);
    AvTriggerUpdate(0.01f);
    EXPECT_FALSE(AvGhostIsActive(old));

    // The same request is used again for the new view: it names its view by agent id, so it holds
    // nothing of the old one.
    AvCharRequestGhost(ripple, PROP);
    CGhost* now = AvGhostFindWater(5);
    ASSERT_TRUE(now);
    AvCharLeaveWater(m_view);
    AvTriggerUpdate(0.01f);
    EXPECT_FALSE(AvGhostIsActive(now));
    // Both ripples have ended, the first with its view and the second by leaving the water.
    EXPECT_EQ(AvGhostCount(), 0u);
}

TEST_F(AvCharLinkTest, AttachedGhostsSitAtTheirActionPointOrSpanABeam) {
    auto* other = new CCharView(6, IAgentView::AV_VIEW_TYPE_CHAR, 0x20000001, 1, 0);
    ASSERT_TRUE(ManagerAddAgent(other));
    m_view->SetModel(MarkedBody());
    other->SetModel(MarkedBody());
    // Set by hand, as the test does not run the views' own preparation.
    m_view->m_viewFlags |= IAgentView::AV_VIEW_PREPARED;
    other->m_viewFlags |= IAgentView::AV_VIEW_PREPARED;
    m_view->m_position = {50, 60, 70};
    Coord3f point;
    ASSERT_TRUE(AvGetActionPoint(m_view->m_model, 0x8EBF, &point));
    CArray<HGrModel> list;

    // If the action point had the view's own x, the checks below could not tell a ghost at the
    // point from one at the view.
    ASSERT_NE(point.x, 50.0f);
    // Starts far from everything, so the expected position can only come from the update.
    CGhost* aura = AvGhostCreateFromModel(m_body, 7, INFINITY, {999, 999, 999}, 0);
    AvGhostAttach(aura, 5);
    aura->attachKey = 0x8EBF;
    AvGhostUpdateAll(0.01f, &list);
    EXPECT_FLOAT_EQ(aura->position.x, point.x);
    EXPECT_FLOAT_EQ(aura->position.z, point.z);

    // A beam to an animated view stands at its source view and is stretched by the material.
    CGhost* beam = AvGhostCreateFromModel(m_body, 7, INFINITY, {999, 999, 999}, 0);
    AvGhostAttach(beam, 5);
    beam->attachKey = 0x8EBF;
    AvGhostLinkTo(beam, 6);
    AvGhostUpdateAll(0.01f, &list);
    // The beam has the same attach key as the aura but must stand at the view's position, x 50 and
    // z 70, and not at the action point.
    EXPECT_FLOAT_EQ(beam->position.x, 50);
    EXPECT_FLOAT_EQ(beam->position.z, 70);
}

} // namespace avcharlinktest
