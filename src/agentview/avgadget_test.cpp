#include "agentview/avgadget.h"

#include "agentview/avchar_test_util.h"
#include "agentview/avcharaction.h"
#include "agentview/avmgr.h"
#include "agentview/avselect.h"
#include "agentview/avtrigger.h"
#include "agentview/avview_test_util.h"
#include "game/gadget/gdcliapi.h"
#include "game/mission/mscli_local.h"

namespace {

using namespace IAgentView;
using svckit::LogCapture;

constexpr uint32_t GADGET_KIND = 3;
constexpr uint32_t GADGET_KIND_HALF = 4;
constexpr uint32_t GADGET_TARGETABLE = 0x2;

// Gadgets over the started character views (the agentless view takes the impacts); the real
// selection marks them.
class AvGadgetTest : public avchartest::AvCharModuleTest {
  protected:
    const AvCharProcs* Procs() const override { return &avchartest::QUIET_PROCS; }
    void SetUp() override {
        AvCharModuleTest::SetUp();
        AvSelectInit();
        GadgetCliSetRecord(GADGET_KIND, 0, GADGET_TARGETABLE, 100, u"Chest");
        GadgetCliSetRecord(GADGET_KIND_HALF, 0, 0, 50, u"Door");
    }
    void TearDown() override {
        AvCharModuleTest::TearDown();
        AvSelectFreeArt();
        AvGadgetShutdown();
    }
    static CGadgetView* Make(uint32_t agent, uint32_t kind = GADGET_KIND) {
        EXPECT_TRUE(AvCreateGadgetView(agent, kind));
        return static_cast<CGadgetView*>(ManagerFindGadgetAgent(agent));
    }
};

TEST_F(AvGadgetTest, CreationChecksTheAgentAndTheRecord) {
    CGadgetView* chest = Make(5);
    ASSERT_NE(chest, nullptr);
    EXPECT_EQ(chest->Type(), AV_VIEW_TYPE_GADGET);
    EXPECT_EQ(AvGadgetGetData(5), GADGET_TARGETABLE);
    EXPECT_EQ(chest->Model(), nullptr); // a kind without a model file shows nothing
    EXPECT_TRUE(LogCapture::Has("kind 3 has no model"));
    EXPECT_FALSE(AvCreateGadgetView(5, GADGET_KIND));     // taken
    EXPECT_FALSE(AvCreateGadgetView(6, GADGET_MAX_KINDS)); // no such record
    EXPECT_FALSE(AvCreateGadgetView(0, GADGET_KIND));
    EXPECT_EQ(ManagerFindAgent(6), nullptr);
    EXPECT_TRUE(LogCapture::Has("which does not exist"));
    CGadgetView* door = Make(7, GADGET_KIND_HALF);
    EXPECT_FLOAT_EQ(door->m_scale, 0.5f);
    // Commands for an agent without a gadget view are dropped.
    AvGadgetPlaySeqA(99, 0);
    AvGadgetSetParty(99, 1);
    AvGadgetLaunch(99);
    EXPECT_EQ(AvGadgetGetData(99), 0u);
    AvDestroyGadget(5);
    EXPECT_EQ(ManagerFindAgent(5), nullptr);
}

TEST_F(AvGadgetTest, OnlyTargetableSelectableGadgetsMatch) {
    CGadgetView* chest = Make(5);
    CGadgetView* door = Make(6, GADGET_KIND_HALF);
    const struct {
        const char* name;
        CGadgetView* view;
        uint32_t query;
        bool match;
    } cases[] = {
        {"targetable", chest, AV_VIEW_TYPE_GADGET, true},
        {"another type", chest, AV_VIEW_TYPE_ITEM | AV_VIEW_TYPE_CHAR, false},
        {"not targetable", door, AV_VIEW_TYPE_GADGET, false},
    };
    for (const auto& c : cases) {
        float weight = -1;
        EXPECT_EQ(c.view->MatchFlags(c.query, &weight), c.match) << c.name;
        EXPECT_EQ(weight, 0.0f) << c.name;
    }
    // Made unselectable while selected: the marks go and nothing matches any more.
    AvSelectSetTargets(5, 5);
    EXPECT_TRUE(chest->Flags() & AV_VIEW_SELECTED);
    AvGadgetSetSelectable(5, true);
    EXPECT_EQ(chest->Flags() & (AV_VIEW_SELECTED | AV_VIEW_AUTO_TARGET), 0u);
    float weight = 0;
    EXPECT_FALSE(chest->MatchFlags(0xFFFFFFFF, &weight));
    AvGadgetSetSelectable(5, false);
    EXPECT_TRUE(chest->MatchFlags(AV_VIEW_TYPE_GADGET, &weight));
}

TEST_F(AvGadgetTest, OpeningReleasesOnlyItsOwnItems) {
    Make(5);
    Make(6);
    AvGadgetExpectItem(100, 5);
    AvGadgetExpectItem(101, 6);
    AvGadgetExpectItem(102, 6);
    AvGadgetExpectItem(102, 5); // repeated: the later gadget counts
    EXPECT_EQ(AvGadgetPendingItemCount(), 3u);
    AvGadgetPlaySeqA(5, 0);
    EXPECT_TRUE(ManagerFindAgent(5)->Flags() & AV_GADGET_BUSY);
    AvTriggerUpdate(0.01f); // without a model the open marker is at once
    EXPECT_EQ(AvGadgetPendingItemCount(), 1u);
    AvGadgetPlaySeqB(5, 0);
    EXPECT_FALSE(ManagerFindAgent(5)->Flags() & AV_GADGET_BUSY);
}

TEST_F(AvGadgetTest, LaunchesAndImpactsWaitOnTheTriggersAndAreFreed) {
    Make(5);
    const unsigned before = AvCharActionGetSequenceCount();
    AvGadgetTrigger15(5, {100, 0, 0, 0}, 1.0f, 0, 42);
    AvGadgetTrigger14(5, 42, 7);
    EXPECT_EQ(AvCharActionGetSequenceCount(), before + 3); // two parked, one on the agentless view
    AvTriggerUpdate(0.01f); // both are due at once; the launch sets an impact trigger
    EXPECT_EQ(AvCharActionGetSequenceCount(), before);
    AvGadgetLaunch(5);
    EXPECT_TRUE(LogCapture::Has("Gadget lacks launch animation"));
    // Work left at destruction goes with the view.
    AvGadgetTrigger15(5, {100, 0, 0, 0}, 1.0f, 0, 43);
    AvDestroyGadget(5);
    EXPECT_EQ(AvCharActionGetSequenceCount(), before);
    AvTriggerUpdate(2.0f);
}

TEST_F(AvGadgetTest, FlushFiresWhatWaitsAndLeavesNothing) {
    CGadgetView* chest = Make(5);
    const unsigned before = AvCharActionGetSequenceCount();
    AvGadgetLaunch(5);
    AvGadgetTrigger15(5, {100, 0, 0, 0}, 1.0f, 0, 42);
    chest->ProcessQueues();
    EXPECT_EQ(chest->m_triggerList.Head(), nullptr);
    EXPECT_EQ(chest->m_actionList.Head(), nullptr);
    EXPECT_EQ(AvCharActionGetSequenceCount(), before);
    AvTriggerUpdate(2.0f);
}

} // namespace

namespace {

// The team a prop is painted for comes from the server: a token the map has no team for paints
// nothing (the texture is not touched) and is logged each time.
TEST_F(AvGadgetTest, PropPainterRefusesTeamsTheMapDoesNotHave) {
    for (uintptr_t team : {uintptr_t(0), uintptr_t(7), uintptr_t(0x1'0000'0007ull)}) {
        LogCapture::lines.clear();
        AvGadgetPaintPropTexture(0, team, 1);
        EXPECT_TRUE(LogCapture::Has("Gadget prop painter: no team")) << team;
    }
}

// A team whose party has no colour (nor a guild) leaves the texture alone without a word; one
// whose party the map cannot give (not a game map) gets the mission client's line only.
TEST_F(AvGadgetTest, PropPainterLeavesPartiesWithoutAColourAlone) {
    MissionCliGetContext()->map = MISSION_MAP_GAME;
    svckit::Msg party(0x1b3);
    party.U(3).U(5).U(0).U(0).U(3).Str(u"Three"); // party 3, team 5, colour 0
    ASSERT_TRUE(svckit::Inject(party));
    LogCapture::lines.clear();
    AvGadgetPaintPropTexture(0, 5, 0);
    AvGadgetPaintPropTexture(0, 5, 1);
    EXPECT_TRUE(LogCapture::lines.empty());
    MissionCliGetContext()->map = MISSION_MAP_OUTPOST;
    AvGadgetPaintPropTexture(0, 5, 1);
    EXPECT_EQ(LogCapture::lines.size(), 1u);
    EXPECT_TRUE(LogCapture::Has("outside a game map"));
}

} // namespace
