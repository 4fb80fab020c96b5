// The agent views and the map behind the character, cinematic and gadget clients' calls, as the
// assembly installs them.
#include "main/seams_views.h"

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "agentview/avapi.h"
#include "agentview/avcharaction.h"
#include "agentview/avcharview.h"
#include "agentview/avfootprint.h"
#include "agentview/avghost.h"
#include "agentview/avmgr.h"
#include "agentview/avview_test_util.h"
#include "main/assembly.h"
#include "pref/pref.h"
#include "game/char/chcliview.h"
#include "game/cinematic/cicliapi.h"
#include "composite/composite_test_util.h"
#include "game/gadget/gdcliapi.h"
#include "ui/game/map/gmmapview.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using IAgentView::ActionChar;
using IAgentView::CCharView;

constexpr uint32_t VIEWS_CLASS = 0x20000001;

uintptr_t ViewsFloatWord(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The program's assembly with an interactive context, an empty map and the character views
// started, as the game screen has them.
class ViewsSeamTest : public testing::Test {
  protected:
    void SetUp() override {
        AssemblyStart();
        m_archive.Open(); // the game's data archive, empty here
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeContextSet(134116992000000000ull, 100000); // as the event layer sets it
        PrefInit();
        ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
        ManagerCreate();
        avviewtest::AvCharViewsStart();
    }
    void TearDown() override {
        avviewtest::AvCharViewsStop();
        AvGhostShutdown(); // ghosts the queued actions spawned
        MapDestroy();
        PrefResetForTest();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        m_archive.Close();
    }
    static std::vector<uint32_t> Codes(const CCharView* view) {
        return avviewtest::AvActionCodes(view);
    }
    comptest::ScratchArchive m_archive;
    PropContext* m_context = nullptr;
    PropContext* m_previous = nullptr;
};

// The character client's numbered actions land on the agent's view with the words each entry
// takes; an action no entry takes and an agent without a view queue nothing.
TEST_F(ViewsSeamTest, CharacterClientActionsReachTheViewQueue) {
    const CharCliViewProcs& views = *MainCharCliViews();
    views.createNpcView(5, VIEWS_CLASS);
    CCharView* view = AvGetCharView(5);
    ASSERT_NE(view, nullptr);
    const struct {
        uint32_t action, a, b, c;
        uint32_t code;
        std::vector<uintptr_t> words;
    } cases[] = {
        {0, 0, 0, 0, IAgentView::AV_CHAR_ACTION_HIT, {}},
        {2, 0, 0, 0, IAgentView::AV_CHAR_ACTION_ATTACK_STOP, {}},
        {3, 8, 1, 0, IAgentView::AV_CHAR_ACTION_ATTACK, {8, 0, 1}},
        {5, 40, 2, 0x11, IAgentView::AV_CHAR_ACTION_EMOTE, {40, 2, 0x11}},
        {6, 3, 4, 0, IAgentView::AV_CHAR_ACTION_GESTURE, {3, 4}},
        {7, 11, 2, 0, IAgentView::AV_CHAR_ACTION_SEQUENCE_GHOST_A, {11, 2}},
        {8, 12, 3, 0, IAgentView::AV_CHAR_ACTION_SEQUENCE_GHOST_B, {12, 3}},
        {9, 1, 900, 0, IAgentView::AV_CHAR_ACTION_EQUIP, {1, 900}},
        {12, 44, 6, 0, IAgentView::AV_CHAR_ACTION_PROJECTILE_IMPACT, {44, 6}},
        {13, 7, 0, 0, IAgentView::AV_CHAR_ACTION_PICK_UP, {7}},
        {15, 0, 0, 0, IAgentView::AV_CHAR_ACTION_REFRESH_LOOK, {}},
        {19, 0, 0, 0, IAgentView::AV_CHAR_ACTION_SKILL_STOP, {}},
        {21, 8, 99, 0, IAgentView::AV_CHAR_ACTION_SKILL_ATTACK, {8, 0, 99}},
        {23, 0, 0, 0, IAgentView::AV_CHAR_ACTION_SKILL_INTERRUPT, {}},
        {25, 8, 99, 0, IAgentView::AV_CHAR_ACTION_SKILL_ACTIVATE, {8, 99}},
        {27, 1, 0, 0, IAgentView::AV_CHAR_ACTION_UNEQUIP, {1}},
    };
    for (const auto& c : cases) {
        views.queueAction(c.action, 9, c.a, c.b, c.c); // no view: dropped
        views.queueAction(c.action, 5, c.a, c.b, c.c);
        const ActionChar* action = view->m_actionQueue.Tail();
        ASSERT_NE(action, nullptr) << c.action;
        EXPECT_EQ(action->code, c.code) << c.action;
        EXPECT_EQ(action->agent, 5u) << c.action;
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(action->w[i], c.words[i]) << c.action << " word " << i;
    }
    const size_t queued = Codes(view).size();
    EXPECT_EQ(queued, std::size(cases));

    // The cast time carries a float; the launch the target point, the flight time, the effect
    // and the projectile.
    views.queueActionFloat(24, 5, 2.5f);
    ASSERT_EQ(view->m_actionQueue.Tail()->code, uint32_t(IAgentView::AV_CHAR_ACTION_SET_CAST_TIME));
    EXPECT_EQ(view->m_actionQueue.Tail()->w[0], ViewsFloatWord(2.5f));
    views.queuePointAction(5, AgentPoint{1.5f, -2.0f, 1, 0}, 0.75f, 33, 44, 7);
    const ActionChar* launch = view->m_actionQueue.Tail();
    ASSERT_EQ(launch->code, uint32_t(IAgentView::AV_CHAR_ACTION_LAUNCH_PROJECTILE));
    const std::vector<uintptr_t> words = {44, ViewsFloatWord(0.75f), 33, ViewsFloatWord(1.5f),
                                          ViewsFloatWord(-2.0f), 1};
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(launch->w[i], words[i]) << "launch word " << i;

    // Numbers no entry takes are dropped.
    views.queueAction(4, 5, 1, 2, 3);
    views.queueActionFloat(7, 5, 1.0f);
    EXPECT_EQ(Codes(view).size(), queued + 2);
}

// The views the character client makes and removes, its visibility switch, its attack timing
// and its target are the agent views' own.
TEST_F(ViewsSeamTest, CharacterClientMakesRemovesAndTargetsViews) {
    const CharCliViewProcs& views = *MainCharCliViews();
    views.createNpcView(5, VIEWS_CLASS);
    views.createPlayerView(6, VIEWS_CLASS, 3);
    ASSERT_NE(AvGetCharView(5), nullptr);
    ASSERT_NE(AvGetCharView(6), nullptr);
    EXPECT_FALSE(AvIsPlayer(5));
    EXPECT_EQ(AvGetPlayerId(6), 3u);

    // A zero timing from the server is refused and the old one kept; a view-less agent is
    // dropped.
    views.setBaseAndModifier(6, 2.0f, 0.5f);
    EXPECT_EQ(AvGetCharView(6)->m_attackInterval, 2.0f);
    views.setBaseAndModifier(6, 0.0f, 0.5f);
    EXPECT_EQ(AvGetCharView(6)->m_attackInterval, 2.0f);
    views.setBaseAndModifier(9, 1.0f, 1.0f);

    views.setTarget(6);
    EXPECT_EQ(views.getManualTarget(), 6u);
    views.setTarget(0);
    EXPECT_EQ(views.getManualTarget(), 0u);

    views.destroyAgent(5);
    EXPECT_EQ(AvGetCharView(5), nullptr);
    EXPECT_NE(AvGetCharView(6), nullptr);
}

// The server's look changes reach the agent's view: an NPC model chosen for it, its own look
// again and a changed composite each build its body anew; a view-less agent is refused.
TEST_F(ViewsSeamTest, CharacterClientLookChangesRebuildTheBody) {
    const CharCliViewProcs& views = *MainCharCliViews();
    EXPECT_NE(views.setModelClass, CharCliViewNull().setModelClass);
    EXPECT_NE(views.refreshComposite, CharCliViewNull().refreshComposite);
    EXPECT_NE(views.updateComposite, CharCliViewNull().updateComposite);
    // No debug switch of the views is on: the character client reports its camera turns.
    EXPECT_NE(views.testDebugFlags, CharCliViewNull().testDebugFlags);
    EXPECT_FALSE(views.testDebugFlags(~0u));
    views.createNpcView(5, VIEWS_CLASS);
    CCharView* view = AvGetCharView(5);
    ASSERT_NE(view, nullptr);

    // The character service knows no class here: each build names the class it asked a model
    // for.
    struct Step {
        const char* name;
        void (*call)();
        const char16_t* asked;
    };
    const Step steps[] = {
        {"model class", [] { MainCharCliViews()->setModelClass(5, 0x20000004); },
         u"class 0x20000004"},
        {"update keeps it", [] { MainCharCliViews()->updateComposite(5); }, u"class 0x20000004"},
        {"own look", [] { MainCharCliViews()->refreshComposite(5); }, u"class 0x20000001"},
        {"update", [] { MainCharCliViews()->updateComposite(5); }, u"class 0x20000001"},
    };
    for (const Step& step : steps) {
        maptest::LogCapture log;
        step.call();
        bool asked = false;
        for (const std::u16string& line : log.Lines())
            asked |= line.find(u"Monster composite: agent 5 or ") != std::u16string::npos &&
                     line.find(step.asked) != std::u16string::npos;
        EXPECT_TRUE(asked) << step.name;
    }
    EXPECT_EQ(view->m_modelClass, 0u);
    views.setModelClass(5, 0x20000004);
    EXPECT_EQ(view->m_modelClass, 0x20000004u);

    views.setModelClass(9, 0x20000004);
    views.refreshComposite(9);
    views.updateComposite(9);
    EXPECT_EQ(AvGetCharView(9), nullptr);
}

// A cinematic reads the views' positions and heights, plays and ends scripted animations on
// them and places its points on the terrain, which it finds only on the map.
TEST_F(ViewsSeamTest, CinematicScriptsDriveTheViewsAndReadTheTerrain) {
    const CinematicCliWorldProcs& world = *MainCinematicWorld();
    MainCharCliViews()->createNpcView(5, VIEWS_CLASS);
    CCharView* view = AvGetCharView(5);
    ASSERT_NE(view, nullptr);
    view->m_position = {10, 20, -30};
    float at[3] = {};
    EXPECT_TRUE(world.getPosition(5, at));
    EXPECT_EQ(at[0], 10.0f);
    EXPECT_EQ(at[1], 20.0f);
    EXPECT_EQ(at[2], -30.0f);
    EXPECT_FALSE(world.getPosition(9, at));
    EXPECT_EQ(world.getRotation(5), AvGetHeight(5));
    EXPECT_EQ(world.getRotation(9), 0.0f);

    // Animation 60 is the looping scripted one, 59 the one played once.
    world.startAnim(5, 0x1234, 1, 2);
    EXPECT_EQ(view->m_animation, 60);
    world.endAnim(5);
    EXPECT_NE(view->m_animation, 60);
    world.startAnim(5, 0x1234, 0, 2);
    EXPECT_EQ(view->m_animation, 59);
    world.startAnim(9, 0x1234, 1, 2); // no view: nothing
    world.endAnim(9);

    world.queueAction9Or27(5, 1);
    EXPECT_EQ(Codes(view), (std::vector<uint32_t>{IAgentView::AV_CHAR_ACTION_UNEQUIP, IAgentView::AV_CHAR_ACTION_UNEQUIP}));

    float altitude = -1;
    EXPECT_TRUE(world.terrainAltitude(100, 100, &altitude));
    EXPECT_FALSE(world.terrainAltitude(-1e6f, -1e6f, &altitude));
    EXPECT_EQ(altitude, 0.0f);
    world.enterCinematic();
    EXPECT_TRUE(AvIsCinematic());
    world.rebuildCharViews();
    EXPECT_FALSE(AvIsCinematic());
}

// The world map reads the trail the controlled character leaves as it walks.
TEST_F(ViewsSeamTest, TheWorldMapReadsTheOwnCharactersTrail) {
    MainCharCliViews()->createNpcView(5, VIEWS_CLASS);
    CCharView* view = AvGetCharView(5);
    ASSERT_NE(view, nullptr);
    view->m_charFlags |= AV_CHAR_OWN;
    float rect[4];
    MapGetRect(rect);
    // Near the map's lower left corner: the grid's rows count up from its lower edge.
    view->m_position = {rect[0] + 10, rect[1] + 10, 0};
    view->Update(0.1f);
    GmMapFootprintGrid grid = {};
    ASSERT_TRUE(GmMapViewServices().AvGetFootprintGrid(&grid));
    ASSERT_GT(grid.cellCount, 0u);
    EXPECT_EQ(grid.cellCount, grid.width * grid.height);
    EXPECT_TRUE(grid.cells[0] & AV_FOOTPRINT_GRID_MARK);
    AvFootprintFree();
}

// The server may name a gadget's prop or a terrain point before a map is loaded: nothing
// changes and nothing stops the program.
TEST_F(ViewsSeamTest, WithoutAMapPropCallsAndTerrainPointsDoNothing) {
    MapDestroy();
    const GadgetCliWorldProcs& gadgets = *MainGadgetWorld();
    gadgets.propPlaySequence(3, 0x55, 3);
    EXPECT_TRUE(gadgets.propSetTeamColor(3, 2));
    gadgets.propRestoreBlitTexture(3, 1);
    EXPECT_NE(gadgets.propPaint, GadgetCliWorldNull()->propPaint);
    // Only that nothing breaks: which painter a prop gets needs a map with props.
    gadgets.propPaint(3, 2);
    gadgets.propPaint(3, 0);
    gadgets.setPropPathable(3, 0, 1);
    gadgets.setSightEnabled(3, 2);
    EXPECT_FALSE(gadgets.validateTeam(4));
    float altitude = -1;
    EXPECT_FALSE(MainCinematicWorld()->terrainAltitude(100, 100, &altitude));
    EXPECT_EQ(altitude, 0.0f);
    MainCinematicWorld()->setTerrainUpdates(1);
}

} // namespace
