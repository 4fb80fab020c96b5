/*
 * Drives the agent views' entry points against a live view manager with real character views, and
 * judges each call by what it leaves behind: return values, UI notices, log lines, the view's
 * action queue and its fields. One fixture starts the views and records notices; a second, built
 * on it, also records body rebuilds. Much of the state touched here is global (the manager, the
 * shadow quality and its procs, the property context, the character procs), so a test that
 * replaces a piece puts it back before it ends. Agents 5 and 6 usually have a view, while agent 9
 * has none and stands for an id the views do not know.
 */
#include "agentview/avapi.h"

#include "base/rtl/prop.h"
#include "agent/agent.h"
#include "agentview/avcharaction.h"
#include "agentview/avcharentry.h"
#include "agentview/avchardata.h"
#include "agentview/avcharview.h"
#include "agentview/avmgr.h"
#include "agentview/avshadow.h"
#include "agentview/avshadowpool.h"
#include "agentview/avtrigger.h"
#include "agentview/avview_test_util.h"
#include "game/char/chcliapi.h"
#include "game/char/chcliview.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace IAgentView;
using avviewtest::AvViewTest;
using avviewtest::TakeCalls;

// Gives the word a float takes in an action: its bit pattern, not its value converted to an
// integer. The 32 bits are widened to `uintptr_t`, so the upper half is zero on a 64-bit build.
// For example 1.5f becomes 0x3FC00000 and 2.5f becomes 0x40200000.
uintptr_t ApiFloatWord(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A class id that the create calls accept for NPCs and players alike. The leading 2 matters:
// `AvSetModelClass` takes ids of this form but refuses 0x10000001 and 0x30000001.
constexpr uint32_t API_CLASS = 0x20000001;

// Fixture for the entry points. The base `SetUp` has to run first, since the watches are placed on
// the `ui` it provides. Tests read the agent of a created notice from `value`, and that of the
// destroyed and controlled notices, which are watched with a 1, from `words[0]`.
class AvApiTest : public avviewtest::AvCharViewsTest {
  protected:
    void SetUp() override {
        AvCharViewsTest::SetUp();
        ui.Watch(UI_MSG_AGENT_CHAR_CREATED);
        ui.Watch(UI_MSG_AGENT_DESTROYED, 1);
        ui.Watch(UI_MSG_AGENT_CONTROLLED, 1);
    }
    // Makes an NPC view when `player` is 0, otherwise a player view with that number. A failed
    // creation is reported by `EXPECT_TRUE`, because an `ASSERT` cannot be used in a function that
    // returns a value. The result can then be null, so a test that dereferences it should check it
    // first.
    static CCharView* NewChar(uint32_t agent, uint32_t player = 0) {
        EXPECT_TRUE(player ? AvCreatePlayerView(agent, API_CLASS, player)
                           : AvCreateNpcView(agent, API_CLASS));
        return AvGetCharView(agent);
    }
};

TEST_F(AvApiTest, AnAgentWithoutAViewGetsTheNeutralAnswers) {
    const uint32_t agent = 9;
    EXPECT_EQ(AvGetAllegiance(agent), AV_ALLEGIANCE_NONE);
    EXPECT_EQ(AvGetLevel(agent), AV_CHAR_LEVEL_UNKNOWN);
    EXPECT_EQ(AvGetViewType(agent), 0u);
    EXPECT_EQ(AvGetPlayerId(agent), 0u);
    EXPECT_FALSE(AvIsPlayer(agent));
    EXPECT_FALSE(AvIsAgentKnown(agent));
    EXPECT_FALSE(AvValidate(agent));
    EXPECT_FALSE(AvMatchAgent(agent, 0xFFFFFFFF));
    EXPECT_FALSE(AvTestCharFlag10(agent));
    EXPECT_EQ(AvGetCharView(agent), nullptr);
    EXPECT_EQ(AvGetAgentFlags(agent), 0u);
    EXPECT_FALSE(AvSetTrackedValue(agent, 0.5f, 0));
    // Starts away from zero, so the check below proves that the failing call wrote to it.
    Coord3f position = {1, 2, 3};
    EXPECT_FALSE(AvGetPosition(&position, agent));
    EXPECT_EQ(position.x, 0.0f);
    // What needs a view logs instead of stopping the program.
    svckit::LogCapture::lines.clear();
    EXPECT_EQ(AvGetStatusKind(agent), 0u);
    EXPECT_EQ(AvGetCharByte5(0), 0u);
    EXPECT_EQ(AvGetHeight(agent), 0.0f);
    AvSetOpacityLimit(agent, 10);
    AvQueueAction9(agent, 0, 5);
    // One line for each of the five calls since the log was cleared: status kind, the byte of
    // agent 0, height, opacity limit and the queued action. The quiet queries above the clear are
    // not part of the count.
    EXPECT_EQ(svckit::LogCapture::lines.size(), 5u);
    AvCharBarStatus status;
    AvGetStatus(agent, &status);
    // With nothing known about the agent its bar reads as full, with a maximum of 0, rather than
    // as empty.
    EXPECT_EQ(status.fraction, 1.0f);
    EXPECT_EQ(status.max, 0u);
    // Set to 1 beforehand so that the zeros must come from the call.
    uint8_t primary = 1, secondary = 1;
    AvGetProfessions(agent, &primary, &secondary);
    EXPECT_EQ(primary, 0);
    EXPECT_EQ(secondary, 0);
}

TEST_F(AvApiTest, CreatingAndDestroyingCharacterViews) {
    // Agent 5 is made as an NPC and agent 6 as player 3, so the player queries are seen to tell
    // two live character views apart.
    CCharView* npc = NewChar(5);
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(AvGetViewType(5), uint32_t(AV_VIEW_TYPE_CHAR));
    EXPECT_FALSE(AvIsPlayer(5));
    CCharView* player = NewChar(6, 3);
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(AvIsPlayer(6));
    EXPECT_EQ(AvGetPlayerId(6), 3u);
    EXPECT_TRUE(AvIsAgentKnown(6));
    EXPECT_NE(AvGetAllegiance(6), AV_ALLEGIANCE_NONE);

    // A second view for the agent, agent 0 and ids past the table are refused.
    for (uint32_t agent : {5u, 0u, AV_CHAR_DATA_MAX_AGENT, 0xFFFFFFFFu})
        EXPECT_FALSE(AvCreateNpcView(agent, API_CLASS)) << agent;
    // So is a class id of no kind.
    for (uint32_t classId : {0u, 1u, 0xFFFFFFFFu})
        EXPECT_FALSE(AvCreatePlayerView(7, classId, 2)) << classId;
    // The refused class ids must not leave a half-made view behind for agent 7.
    EXPECT_EQ(AvGetViewType(7), 0u);
    // The refused second creation must leave the first view in place, not replace it.
    EXPECT_EQ(AvGetCharView(5), npc);
    // Exactly two notices, in order of creation: none of the seven refused creations may announce
    // a view to the windows.
    auto created = Notices(UI_MSG_AGENT_CHAR_CREATED);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].value, 5u);
    EXPECT_EQ(created[1].value, 6u);

    AvDestroyAgent(5);
    AvDestroyAgent(77); // never had a view: still announced
    EXPECT_EQ(AvGetViewType(5), 0u);
    EXPECT_EQ(AvGetViewType(6), uint32_t(AV_VIEW_TYPE_CHAR));
    auto destroyed = Notices(UI_MSG_AGENT_DESTROYED);
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[0].words[0], 5u);
    EXPECT_EQ(destroyed[1].words[0], 77u);
}

TEST_F(AvApiTest, ViewsAreNotMadeBeforeTheSystemStarts) {
    // Creation needs both the manager and the character part running. Each is taken down in turn
    // while the other is up, so both conditions are tested separately; only the last call, with
    // both running, succeeds.
    ManagerDestroy();
    EXPECT_FALSE(AvCreateNpcView(5, API_CLASS));
    ManagerCreate();
    AvCharShutdown();
    EXPECT_FALSE(AvCreateNpcView(5, API_CLASS));
    AvCharInit();
    EXPECT_TRUE(AvCreateNpcView(5, API_CLASS));
}

// Pins the contract between the entry points and the code that plays the actions: which code each
// one queues and which argument lands in which word. The order often differs from the parameter
// list. An attack on target 8 with alternative 1 gives {8, 0, 1}, with word 1 left 0. A launch
// puts the projectile 44 first, then flight time, effect, x, y and plane, with the three floats
// stored as bit patterns.
TEST_F(AvApiTest, EachQueueEntryPutsItsCodeAndWords) {
    CCharView* view = NewChar(5);
    ASSERT_NE(view, nullptr);
    // The names only label failures. `std::function` lets plain entry points, which take just the
    // agent, sit beside lambdas that fix the other arguments.
    const struct {
        const char* name;
        std::function<void(uint32_t)> call;
        uint32_t code;
        std::vector<uintptr_t> words;
    } cases[] = {
        {"hit", AvQueueAction0, AV_CHAR_ACTION_HIT, {}},
        {"hit second", AvQueueAction1, AV_CHAR_ACTION_HIT_SECOND, {}},
        {"attack stop", AvQueueAction2, AV_CHAR_ACTION_ATTACK_STOP, {}},
        {"attack", [](uint32_t a) { AvQueueAction3(a, 8, 1); }, AV_CHAR_ACTION_ATTACK, {8, 0, 1}},
        {"emote",
         [](uint32_t a) { AvQueueAction5(a, 40, 2, 1); },
         AV_CHAR_ACTION_EMOTE,
         {40, 2, 1}},
        {"gesture", [](uint32_t a) { AvQueueAction6(a, 3, 4); }, AV_CHAR_ACTION_GESTURE, {3, 4}},
        {"ghost A",
         [](uint32_t a) { AvQueueAction7(a, 11, 2); },
         AV_CHAR_ACTION_SEQUENCE_GHOST_A,
         {11, 2}},
        {"ghost B",
         [](uint32_t a) { AvQueueAction8(a, 12, 3); },
         AV_CHAR_ACTION_SEQUENCE_GHOST_B,
         {12, 3}},
        {"equip", [](uint32_t a) { AvQueueAction9(a, 1, 900); }, AV_CHAR_ACTION_EQUIP, {1, 900}},
        {"launch",
         [](uint32_t a) { AvQueueAction11(a, 1.5f, -2, 1, 0.75f, 33, 44); },
         AV_CHAR_ACTION_LAUNCH_PROJECTILE,
         {44, ApiFloatWord(0.75f), 33, ApiFloatWord(1.5f), ApiFloatWord(-2.0f), 1}},
        {"impact",
         [](uint32_t a) { AvQueueAction12(a, 44, 6); },
         AV_CHAR_ACTION_PROJECTILE_IMPACT,
         {44, 6}},
        {"pick up", [](uint32_t a) { AvQueueAction13(a, 7); }, AV_CHAR_ACTION_PICK_UP, {7}},
        {"refresh look", AvQueueAction15, AV_CHAR_ACTION_REFRESH_LOOK, {}},
        {"skill hit", AvQueueAction17, AV_CHAR_ACTION_SKILL_HIT, {}},
        {"skill hit second", AvQueueAction18, AV_CHAR_ACTION_SKILL_HIT_SECOND, {}},
        {"skill stop", AvQueueAction19, AV_CHAR_ACTION_SKILL_STOP, {}},
        {"skill attack",
         [](uint32_t a) { AvQueueAction21(a, 8, 99); },
         AV_CHAR_ACTION_SKILL_ATTACK,
         {8, 0, 99}},
        {"skill result", AvQueueAction22, AV_CHAR_ACTION_SKILL_RESULT, {}},
        {"skill interrupt", AvQueueAction23, AV_CHAR_ACTION_SKILL_INTERRUPT, {}},
        {"cast time",
         [](uint32_t a) { AvQueueAction24(a, 2.5f); },
         AV_CHAR_ACTION_SET_CAST_TIME,
         {ApiFloatWord(2.5f)}},
        {"skill activate",
         [](uint32_t a) { AvQueueAction25(a, 8, 99); },
         AV_CHAR_ACTION_SKILL_ACTIVATE,
         {8, 99}},
        {"unequip", [](uint32_t a) { AvQueueAction27(a, 1); }, AV_CHAR_ACTION_UNEQUIP, {1}},
    };
    for (const auto& c : cases) {
        // The sequence count is global, so an unchanged count shows that the call for agent 9
        // queued nothing on any view, not just nothing on agent 5.
        const unsigned before = AvCharActionGetSequenceCount();
        c.call(9); // no view: dropped
        EXPECT_EQ(AvCharActionGetSequenceCount(), before) << c.name;
        c.call(5);
        // New actions go to the tail, so this is the one just queued although the earlier cases
        // are still in the queue.
        const ActionChar* action = view->m_actionQueue.Tail();
        ASSERT_NE(action, nullptr) << c.name;
        EXPECT_EQ(action->code, c.code) << c.name;
        EXPECT_EQ(action->agent, 5u) << c.name;
        // Compares only the words listed for the case; words past the end of the list are not
        // looked at.
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(action->w[i], c.words[i]) << c.name << " word " << i;
    }
}

// One entry point handles slots 0 and 1 together. Equipping queues an action only for a slot with
// an item, so nothing is queued here. Unequipping does not depend on items and queues one action
// per slot, slot 0 first.
TEST_F(AvApiTest, EquipOrUnequipBothSlots) {
    CCharView* view = NewChar(5);
    ASSERT_NE(view, nullptr);
    AvQueueAction9Or27(5, false); // the character service reports no items
    EXPECT_TRUE(Codes(view).empty());
    AvQueueAction9Or27(5, true);
    ASSERT_EQ(Codes(view), (std::vector<uint32_t>{AV_CHAR_ACTION_UNEQUIP, AV_CHAR_ACTION_UNEQUIP}));
    EXPECT_EQ(view->m_actionQueue.Head()->w[0], 0u);
    EXPECT_EQ(view->m_actionQueue.Tail()->w[0], 1u);
    AvQueueAction9Or27(9, true); // no view
    EXPECT_EQ(Codes(view).size(), 2u);
}

// The pending heavy flag is a single global value, not one per agent. It is therefore refused for
// an agent without a character view, where it would otherwise end up on somebody else's attack.
// The next attack moves it into word 3 of its action and clears it, so it counts once.
TEST_F(AvApiTest, TheHeavyFlagNeedsACharacterAndGoesToTheNextAttack) {
    CCharView* view = NewChar(5);
    ASSERT_NE(view, nullptr);
    AvSetNextAttackHeavy(9);
    EXPECT_FALSE(AvCharGetPendingHeavy());
    AvSetNextAttackHeavy(5);
    EXPECT_TRUE(AvCharGetPendingHeavy());
    AvQueueAction21(5, 8, 99);
    EXPECT_EQ(view->m_actionQueue.Tail()->w[3], 1u);
    EXPECT_FALSE(AvCharGetPendingHeavy());
}

// With a character view the status comes from the data the view shows; without one it comes from
// the agent's record. Death overrides the stored bar: 0.25 and 0.1 read as 0 while the maximum of
// 480 stays. The stored 0.5 turns into 1 through the view but stays 0.5 from the record.
TEST_F(AvApiTest, StatusReadsTheShownDataOrTheRecord) {
    const uint32_t DEAD = CHAR_STATUS_DEAD;
    const struct {
        const char* name;
        bool view;
        uint32_t status;
        AvCharBarStatus health;
    } cases[] = {
        {"view alive", true, 0, {0.25f, 480, 0.1f, 0.5f, 0}},
        {"view dead", true, DEAD, {0, 480, 0, 1.0f, DEAD}},
        {"record alive", false, 0, {0.25f, 480, 0.1f, 0.5f, 0}},
        {"record dead", false, DEAD, {0, 480, 0, 0.5f, DEAD}},
    };
    for (const auto& c : cases) {
        // Agent 5 has the view and agent 6 only a record. The view is made in the first case and
        // reused in the second, since a second creation would be refused.
        const uint32_t agent = c.view ? 5 : 6;
        if (c.view && !AvGetCharView(agent))
            NewChar(agent);
        CCharData* data =
            c.view ? &AvGetCharView(agent)->m_dataVisible : AvCharDataGet(agent);
        ASSERT_NE(data, nullptr);
        data->m_bars[AV_CHAR_STAT_HEALTH] = {0, 0.1f, 0.5f, 0.25f, 480};
        data->m_status = c.status;
        AvCharBarStatus s{};
        AvGetStatus(agent, &s);
        EXPECT_FLOAT_EQ(s.fraction, c.health.fraction) << c.name;
        EXPECT_EQ(s.max, c.health.max) << c.name;
        EXPECT_FLOAT_EQ(s.rate2, c.health.rate2) << c.name;
        EXPECT_FLOAT_EQ(s.value1, c.health.value1) << c.name;
        EXPECT_EQ(s.status, c.health.status) << c.name;
        // The flags follow the same source as the bar, so both ways must return the status just
        // written.
        EXPECT_EQ(AvGetAgentFlags(agent), c.status) << c.name;
    }
}

// The camera direction is the horizontal part of eye to target, scaled to length 1: a ray to (3,
// 4, -10) gives (3/5, 4/5), and the height has no influence. The distance is measured from the eye
// in all three dimensions: from (1, 1, 1) to (1, 1, 3) it is 2.
TEST_F(AvApiTest, CameraRayDirections) {
    const struct {
        Coord3f eye, target;
        Coord2f direction;
        Coord3f point;
        float distance;
    } cases[] = {
        {{0, 0, 0}, {3, 4, -10}, {0.6f, 0.8f}, {3, 4, 0}, 5},
        {{1, 1, 1}, {1, -1, 1}, {0, -1}, {1, 1, 3}, 2},
        // Straight down and a zero-length ray: no horizontal direction, and no NaN.
        {{0, 0, -5}, {0, 0, 0}, {0, 0}, {0, 0, -5}, 0},
        {{2, 2, 2}, {2, 2, 2}, {0, 0}, {2, 2, 2}, 0},
    };
    for (const auto& c : cases) {
        AvSetCameraRay(c.eye, c.target);
        EXPECT_FLOAT_EQ(AvGetCameraDirection2d()->x, c.direction.x);
        EXPECT_FLOAT_EQ(AvGetCameraDirection2d()->y, c.direction.y);
        EXPECT_EQ(AvGetCameraEye()->z, c.eye.z);
        EXPECT_FLOAT_EQ(AvDistanceToCamera(c.point), c.distance);
    }
}

// No render targets: the preference is kept without any texture behind it.
constexpr AvShadowPoolProcs NO_SHADOW_TEXTURES = {
    .deviceHasShadowTextures = [] { return false; },
    .createTarget = [](uint32_t, uint32_t) { return HGrTexture(nullptr); },
    .precache = [](unsigned, const HGrTexture*) {},
    .closeTexture = [](HGrTexture) {},
    .showTexture = [](HMapOverlay, HGrTexture) {},
    .buildCopyQuad = [](HGrTexture) { return HGrModel(nullptr); },
    .closeModel = [](HGrModel) {},
};

// Cinematic mode suspends the views and lowers the shadow quality to 1 for its duration.
// `AvRebuildCharViews` ends it and must bring back the user's 3, so the preference has to be
// remembered while the mode runs.
TEST_F(AvApiTest, ShadowPreferenceAndCinematicMode) {
    AvShadowPoolInstall(&NO_SHADOW_TEXTURES);
    AvPrefSet(AV_PREF_SHADOW_QUALITY, 3);
    EXPECT_EQ(AvPrefGet(AV_PREF_SHADOW_QUALITY), 3u);
    svckit::LogCapture::lines.clear();
    // Preference 1 does not exist: setting and reading it each log a line, and the refused quality
    // below adds at least a third.
    AvPrefSet(1, 2);
    EXPECT_EQ(AvPrefGet(1), AV_PREF_NONE);
    AvPrefSet(AV_PREF_SHADOW_QUALITY, 0x80000000u); // refused by the shadows
    EXPECT_EQ(AvPrefGet(AV_PREF_SHADOW_QUALITY), 3u);
    EXPECT_GE(svckit::LogCapture::lines.size(), 3u);

    AvEnterCinematic();
    EXPECT_TRUE(AvIsCinematic());
    EXPECT_FALSE(ManagerIsActive());
    EXPECT_EQ(AvPrefGet(AV_PREF_SHADOW_QUALITY), 1u);
    AvRebuildCharViews();
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_TRUE(ManagerIsActive());
    EXPECT_EQ(AvPrefGet(AV_PREF_SHADOW_QUALITY), 3u);
    // Quality and procs outlive the test. The quality is lowered while the fake record is still
    // installed, and only then does the default record return.
    AvShadowSetQuality(0);
    AvShadowPoolInstall(nullptr);
}

// One render target: the shadow nearest the controlled character gets it.
constexpr AvShadowPoolProcs ONE_SHADOW_TEXTURE = [] {
    // Starts from the record without textures, so the calls not replaced here still do nothing.
    // The handle 0x5AD is an arbitrary non-null value that no proc of this record dereferences.
    // The cast is allowed in this constexpr initialiser because it sits inside a lambda that only
    // runs later.
    AvShadowPoolProcs p = NO_SHADOW_TEXTURES;
    p.deviceHasShadowTextures = [] { return true; };
    p.createTarget = [](uint32_t, uint32_t) {
        return reinterpret_cast<HGrTexture>(uintptr_t(0x5AD));
    };
    return p;
}();

// Each drawn frame ranks the shadows around the controlled character (the origin without one)
// and each frame step swaps the textures once the shadows concerned have faded out.
TEST_F(AvApiTest, FramesRankShadowsAroundTheControlledCharacter) {
    // The procs go in before the quality is set and the pool starts, so both already work with the
    // fake texture. Slots are added once the pool is up. A slot's group is 0 when it holds the one
    // texture and -1 when it has none.
    AvShadowPoolInstall(&ONE_SHADOW_TEXTURE);
    AvShadowSetQuality(2);
    AvShadowPoolInit(nullptr);
    AvShadowSlot nearOrigin, far;
    nearOrigin.position = {10, 0, 0};
    far.position = {1000, 0, 0};
    AvShadowPoolAdd(&nearOrigin);
    AvShadowPoolAdd(&far);
    // The slots live on this stack: out of the pool before they go, however the test ends.
    struct PoolGuard {
        AvShadowSlot* slots[2];
        // Declared after the slots, the guard is destroyed before them, also when an `ASSERT`
        // leaves the test early. The slots leave the pool before it shuts down, and the default
        // procs come back last.
        ~PoolGuard() {
            for (AvShadowSlot* slot : slots)
                AvShadowPoolRemove(slot);
            AvShadowPoolShutdown();
            AvShadowSetQuality(0);
            AvShadowPoolInstall(nullptr);
        }
    } guard{{&nearOrigin, &far}};
    // Ranks from the origin: the slot at 10 beats the one at 1000 and takes the texture.
    AvShadowReassign({0, 0, 0});
    ASSERT_EQ(nearOrigin.group, 0);
    ASSERT_EQ(far.group, -1);

    CArray<HANDLE> models;
    // One drawn frame. `AvCollectModels` appends to the array, so the lambda empties it after
    // closing the handles; entries left behind would be closed a second time on the next call.
    // Null is accepted for the two range outputs.
    auto collect = [&models] {
        AvCollectModels(0.1f, &models, nullptr, nullptr);
        for (unsigned i = 0; i < models.Count(); ++i)
            HandleClose(models[i]);
        models.SetCount(0);
    };
    collect(); // nobody controlled: the origin's ranking stands
    EXPECT_FALSE(AvShadowPoolInTransition());

    CCharView* view = NewChar(5);
    ASSERT_NE(view, nullptr);
    // From 990 the far slot is 10 away and the near one 980, so the ranking turns round as soon as
    // this character is controlled.
    view->m_position = {990, 0, 0};
    AvSetControlledAgent(5);
    collect();
    // Drawing only decides the swap. The new groups wait in `pendingGroup` while the shadows fade,
    // and the old ones stay in force until a frame step finds the fade finished.
    ASSERT_TRUE(AvShadowPoolInTransition());
    EXPECT_EQ(far.pendingGroup, 0);
    EXPECT_EQ(nearOrigin.pendingGroup, -1);

    AvUpdateFrame(0.1f); // still fading out
    EXPECT_EQ(far.group, -1);
    // Ends both fades by hand, so the next step can swap the textures without running the whole
    // fade.
    nearOrigin.fade.fade = far.fade.fade = 0;
    AvUpdateFrame(0.1f);
    EXPECT_FALSE(AvShadowPoolInTransition());
    EXPECT_EQ(far.group, 0);
    EXPECT_EQ(nearOrigin.group, -1);
}

// A frame step advances the predicted world by the step's milliseconds, rounded, and then fires
// the view triggers that have fallen due, before the views update; a zero step does nothing.
// Without an agent context (no map) the rest still steps.
TEST_F(AvApiTest, FrameStepsAdvanceTheAgentsAndFireDueTriggers) {
    avviewtest::TestView* view = Add(7);
    const uint32_t start = AgentGetPredictedTime();
    // Due at 0.15 s and 0.25 s. Two steps of 0.0996 s bring the clock to 0.1992 s, which reaches
    // the first trigger but not the second.
    AvTriggerCreate(1, 0.15f, 0, nullptr, 7);
    AvTriggerCreate(1, 0.25f, 0, nullptr, 7);
    // Drops the calls recorded so far, so the lists below hold only what the frame steps cause.
    TakeCalls();

    AvUpdateFrame(0);
    EXPECT_EQ(AgentGetPredictedTime(), start);
    EXPECT_EQ(AvTriggerGetClock(), 0.0);
    EXPECT_TRUE(TakeCalls().empty());

    AvUpdateFrame(0.0996f); // 99.6 ms: 100, not 99
    EXPECT_EQ(AgentGetPredictedTime(), start + 100);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"update 7"});
    AvUpdateFrame(0.0996f);
    EXPECT_EQ(AgentGetPredictedTime(), start + 200);
    // The order is the point: the trigger's event reaches the view before the same step updates
    // it.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"event 7", "update 7"}));

    // Views live in a map; with neither, the clock still runs.
    ManagerRemoveAgent(view);
    // The callback captures nothing, so its counter has to be static. The separate reset keeps a
    // repeated run of the test from starting with an old count.
    static unsigned s_fired;
    s_fired = 0;
    AvTriggerCreateCallback(1, 0.05f, 0, nullptr, [](CTrigger*) { ++s_fired; });
    // Without a property context there are no agents to advance. It is restored before the checks,
    // because reading the predicted time needs it again; that time must still be 200 ms past the
    // start.
    PropContextSet(nullptr);
    AvUpdateFrame(0.0996f);
    PropContextSet(m_context);
    EXPECT_EQ(AgentGetPredictedTime(), start + 200);
    EXPECT_EQ(s_fired, 1u);
    // The clock now stands at about 0.2988 s, so the 0.25 s trigger must be gone as well, although
    // its view was removed before it came due.
    EXPECT_EQ(AvTriggerGetQueuedCount(), 0u);
}

// The UI's copy of a body: nothing without a character view; otherwise a new composite of the
// class the view shows (its transformation while it lasts), asked of the composite layer, which
// knows no class here. Only the monster path is reached: a player's copy needs class data that
// this fixture does not load.
TEST_F(AvApiTest, BodyCopiesAreMadeForCharacterViewsOnly) {
    // Both handles start non-null, which shows that a refused call clears them instead of leaving
    // the caller something to close by mistake.
    HANDLE model = HANDLE(uintptr_t(1)), composite = HANDLE(uintptr_t(1));
    for (uint32_t agent : {0u, 9u}) {
        EXPECT_FALSE(AvGetModelAndFrame(agent, &model, &composite)) << agent;
        EXPECT_EQ(model, nullptr) << agent;
        EXPECT_EQ(composite, nullptr) << agent;
    }
    CCharView* view = NewChar(5);
    ASSERT_NE(view, nullptr);
    const struct {
        uint32_t transform;
        const char* asked;
    } cases[] = {
        {0, "Monster composite: agent 5 or class 0x20000001 unknown"},
        {0x20000009, "Monster composite: agent 5 or class 0x20000009 unknown"},
    };
    for (const auto& c : cases) {
        // Written straight into the field, without `AvTransform`, so only the choice of class is
        // tested: 0 falls back to the view's own class, any other value replaces it in the
        // request.
        view->m_transformClass = c.transform;
        svckit::LogCapture::lines.clear();
        // True means that the agent has a character view, not that a body was made. Both handles
        // are null here, so a caller must check them as well.
        EXPECT_TRUE(AvGetModelAndFrame(5, &model, &composite)) << c.asked;
        EXPECT_TRUE(svckit::LogCapture::Has(c.asked)) << c.asked;
        EXPECT_EQ(composite, nullptr);
        EXPECT_EQ(model, nullptr);
    }
    // Takes the hand-set transformation back, so that the view is torn down in its normal form.
    view->m_transformClass = 0;
}

// Control is announced once, with the agent as its word. A marker that does not exist must not
// take control away: the marker stays 0 and agent 5 stays controlled.
TEST_F(AvApiTest, ControlAndSuspension) {
    NewChar(5);
    AvSetControlledAgent(5);
    EXPECT_EQ(AvGetControlledAgent(), 5u);
    auto controlled = Notices(UI_MSG_AGENT_CONTROLLED);
    ASSERT_EQ(controlled.size(), 1u);
    EXPECT_EQ(controlled[0].words[0], 5u);
    AvSuspendViews();
    EXPECT_FALSE(ManagerIsActive());
    AvResumeViews();
    EXPECT_TRUE(ManagerIsActive());
    EXPECT_FALSE(AvPlaceMarker(12345)); // no such marker: nothing changes
    EXPECT_EQ(AvGetMarker(), 0u);
    EXPECT_EQ(AvGetControlledAgent(), 5u);
}

TEST_F(AvApiTest, StartAndStopTheSystem) {
    CCharView* view = NewChar(5);
    ASSERT_NE(view, nullptr);
    // Leaves a view and a queued action alive, so that stopping has something to clear away.
    AvQueueAction0(5);
    AvFreeResources();
    EXPECT_FALSE(ManagerIsCreated());
    EXPECT_FALSE(AvCharIsInitialised());
    // Stopping also resets the action numbering and the triggers, so nothing of the old session
    // carries over into the next start.
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
    EXPECT_EQ(AvTriggerGetQueuedCount(), 0u);
    EXPECT_EQ(AvGetViewType(5), 0u);
    EXPECT_FALSE(AvCreateNpcView(5, API_CLASS)); // between the two, no views are made

    AvInitArt();
    EXPECT_TRUE(ManagerIsCreated());
    EXPECT_TRUE(AvCharIsInitialised());
    EXPECT_EQ(AvTriggerGetClock(), 0.0);
    EXPECT_TRUE(AvCreateNpcView(5, API_CLASS));
    AvUpdateFrame(0); // nothing
    CArray<HANDLE> models;
    // An entry already in the array shows that the call appends: the first view model is then at
    // index 1. Nothing else is drawn here, so all entries after the null one are the views'. The
    // loop that closes them starts at 1 to skip it.
    models.Add(nullptr);
    unsigned first = 99, count = 99;
    AvCollectModels(0.1f, &models, &first, &count);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(count, models.Count() - 1);
    for (unsigned i = 1; i < models.Count(); ++i)
        HandleClose(models[i]);
}

TEST_F(AvApiTest, NameColourAndFacingReadTheCharacterView) {
    CCharView* view = NewChar(5);
    ASSERT_NE(view, nullptr);
    // Allegiance 3 is a foe's: red.
    view->m_allegiance = 3;
    // A heading of pi gives (cos, sin) = (-1, about 0). The float nearest to pi has a sine of
    // roughly -9e-8, hence the tolerance in place of an exact comparison.
    view->m_facing = float(M_PI);
    uint32_t colour = 0;
    ASSERT_TRUE(AvGetNameColor(&colour, 5, 0));
    EXPECT_EQ(colour, 0xFFFF0000u);
    // The secondary colour is compared with the view's own answer, so this checks that the flag is
    // passed on and does not fix a colour value.
    ASSERT_TRUE(AvGetNameColor(&colour, 5, 1));
    EXPECT_EQ(colour, view->GetNameColour(true));
    Coord2f facing{0, 0};
    ASSERT_TRUE(AvGetFacingVector(&facing, 5));
    EXPECT_NEAR(facing.x, -1.0f, 1e-6f);
    EXPECT_NEAR(facing.y, 0.0f, 1e-6f);
    // Without a view: no colour, and (1, 0) rather than garbage for a caller that reads on.
    colour = 7;
    EXPECT_FALSE(AvGetNameColor(&colour, 9, 0));
    EXPECT_EQ(colour, 0u);
    EXPECT_FALSE(AvGetNameColor(&colour, 0, 0));
    EXPECT_FALSE(AvGetFacingVector(&facing, 9));
    EXPECT_EQ(facing.x, 1.0f);
    EXPECT_EQ(facing.y, 0.0f);
}

// ---- the body built again ----

struct Rebuilt {
    // A recorded rebuild: whose body it was and the model class the view held at that moment, with
    // 0 for the agent's own look. The defaulted comparison lets whole lists be compared.
    uint32_t agent;
    uint32_t modelClass;
    bool operator==(const Rebuilt&) const = default;
};
// The recording lambda has no captures and cannot reach the fixture, so the list is a
// function-local static shared by the tests. `SetUp` empties it.
std::vector<Rebuilt>& RebuiltBodies() {
    static std::vector<Rebuilt> s_rebuilt;
    return s_rebuilt;
}

// The real character views, with each rebuild of a body noted with the model class it shows.
class AvApiBodyTest : public AvApiTest {
  protected:
    void SetUp() override {
        AvApiTest::SetUp();
        // Copies the current record and replaces a single entry, so everything else about the
        // views behaves as usual. The replacement only takes notes and builds no body. `m_procs`
        // is a member so that it outlives the time it is installed.
        m_procs = AvChar();
        m_procs.rebuildBody = [](CCharView* view) {
            RebuiltBodies().push_back({view->m_agentId, view->m_modelClass});
        };
        AvCharInstall(&m_procs);
        RebuiltBodies().clear();
    }
    void TearDown() override {
        // The base tears the views down while the recording procs are still installed; only after
        // that is the record uninstalled.
        AvApiTest::TearDown();
        AvCharInstall(nullptr);
    }
    AvCharProcs m_procs{};
};

// A changed look rebuilds the body; an NPC model chosen by the server stays through later look
// changes until the agent's own look is asked back.
TEST_F(AvApiBodyTest, LookChangesRebuildTheBody) {
    ASSERT_NE(NewChar(4), nullptr);
    ASSERT_NE(NewChar(6, 2), nullptr);
    // The steps run in order and build on each other: the class given to agent 4 in the second
    // step is what the third expects to survive, and only the refresh sets it back to 0.
    struct Step {
        const char* name;
        bool (*call)();
        Rebuilt expected;
    };
    const Step steps[] = {
        {"update", [] { return AvUpdateComposite(4); }, {4, 0}},
        {"model class", [] { return AvSetModelClass(4, 0x20000007); }, {4, 0x20000007}},
        {"update keeps the class", [] { return AvUpdateComposite(4); }, {4, 0x20000007}},
        {"other agent", [] { return AvUpdateComposite(6); }, {6, 0}},
        {"player takes a class", [] { return AvSetModelClass(6, 0x20000002); }, {6, 0x20000002}},
        {"refresh", [] { return AvRefreshComposite(4); }, {4, 0}},
        {"update after refresh", [] { return AvUpdateComposite(4); }, {4, 0}},
    };
    for (const Step& step : steps) {
        // Emptied before each step, so the comparison also fails if one call rebuilds the body
        // twice or touches the other agent.
        RebuiltBodies().clear();
        EXPECT_TRUE(step.call()) << step.name;
        EXPECT_EQ(RebuiltBodies(), std::vector<Rebuilt>{step.expected}) << step.name;
    }
    // The refresh of agent 4 must not have reset the class of agent 6.
    EXPECT_EQ(AvGetCharView(6)->m_modelClass, 0x20000002u);
}

// The server names the agent and the class: an agent without a character view, and a class that
// is no NPC class, are refused and logged; the body stays as it was.
TEST_F(AvApiBodyTest, UnknownAgentsAndClassesAreRefused) {
    ASSERT_NE(NewChar(4), nullptr);
    // Gives the view a known class first, so the last check can tell an untouched view from one
    // that was reset. This call itself causes a rebuild, which is why the list is cleared after
    // it.
    ASSERT_TRUE(AvSetModelClass(4, 0x20000003));
    RebuiltBodies().clear();
    svckit::LogCapture::lines.clear();
    for (uint32_t agent : {0u, 9u}) {
        EXPECT_FALSE(AvSetModelClass(agent, 0x20000007)) << agent;
        EXPECT_FALSE(AvRefreshComposite(agent)) << agent;
        // A look may change before the view exists: nothing to show, nothing to log.
        EXPECT_FALSE(AvUpdateComposite(agent)) << agent;
    }
    // Two agents times the two calls that log; `AvUpdateComposite` refuses without a line.
    EXPECT_EQ(svckit::LogCapture::lines.size(), 4u);
    // Zero and ids starting with 3, 1 and F, none of which is an NPC class. Each refusal logs
    // exactly one line and rebuilds nothing.
    for (uint32_t classId : {0u, 0x30000001u, 0x10000001u, 0xF0000000u}) {
        svckit::LogCapture::lines.clear();
        EXPECT_FALSE(AvSetModelClass(4, classId)) << classId;
        EXPECT_EQ(svckit::LogCapture::lines.size(), 1u) << classId;
    }
    EXPECT_TRUE(RebuiltBodies().empty());
    EXPECT_EQ(AvGetCharView(4)->m_modelClass, 0x20000003u);
}

// The character client reaches the views through a record of procs. Going through that record must
// have the same effect as calling the entry points directly, including the notice to the windows.
TEST_F(AvApiTest, TheCharacterClientsControlReachesTheWindows) {
    NewChar(5);
    const CharCliViewProcs& views = AvCharCliViews();
    views.setControlledAgent(5);
    EXPECT_EQ(AvGetControlledAgent(), 5u);
    auto controlled = Notices(UI_MSG_AGENT_CONTROLLED);
    ASSERT_EQ(controlled.size(), 1u);
    EXPECT_EQ(controlled[0].words[0], 5u);
    // A marker that does not exist changes nothing and tells nobody.
    views.placeMarker(12345);
    EXPECT_EQ(AvGetMarker(), 0u);
    EXPECT_TRUE(Notices(UI_MSG_AGENT_MARKER).empty());
}

// Each data kind sent through the record must arrive at an entry point of the views. The log line
// "no owner" would reveal a kind that nobody handles, and the glow flag confirms that at least
// that kind reached the view itself.
TEST_F(AvApiTest, CharacterDataKindsReachTheirViews) {
    CCharView* view = NewChar(5);
    const CharCliViewProcs& views = AvCharCliViews();
    svckit::LogCapture::lines.clear();
    for (CharCliViewData what : {CHAR_VIEW_DATA_VALUE, CHAR_VIEW_DATA_CLEAR_LINKS,
                                 CHAR_VIEW_DATA_MARK_CHANGED, CHAR_VIEW_DATA_GLOW})
        views.setCharData(what, 5, 1);
    EXPECT_FALSE(svckit::LogCapture::Has("no owner")) << "a kind went to the null record";
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_GLOW);
    // A view that does not exist drops them with a line.
    svckit::LogCapture::lines.clear();
    views.setCharData(CHAR_VIEW_DATA_GLOW, 9, 1);
    EXPECT_TRUE(svckit::LogCapture::Has("AvStartGlow: agent 9 has no character view"));
}

// For agent 9, which has no view, the calls only have to return without harm; there is no state to
// check.
TEST_F(AvApiTest, TransformAndPartyEntriesFindTheirView) {
    CCharView* view = NewChar(5);
    AvTransform(5, 0x20000003);
    EXPECT_EQ(view->m_transformClass, 0x20000003u);
    AvEndTransform(5);
    AvTransform(9, 0x20000003); // no view: dropped
    AvReapplyEquipment(9);
    // A mark that no party backs goes, whether asked for the one or for all.
    for (void (*update)() :
         {+[] { AvUpdatePartyMembership(5); }, +[] { AvUpdateAllPartyMembership(); }}) {
        // Set by hand with no party behind it, so either update has to remove it. The unary plus
        // on the lambdas turns them into plain function pointers, giving the list a single element
        // type.
        view->m_charFlags |= AV_CHAR_PARTY_MARK;
        update();
        EXPECT_FALSE(view->m_charFlags & AV_CHAR_PARTY_MARK);
    }
    AvUpdatePartyMembership(9);
}

} // namespace
