/*
 * Runs the music module against a fake sound table that records what it is told, with character
 * views added to the view manager as party and enemies. Each test sets levels, distances, alert
 * and blows, advances time through AvMusicUpdate and then reads the danger, the combat flag and
 * the recorded calls. The records are static and shared by the tests, so SetUp clears them before
 * it installs the table and starts the module.
 */
#include "agentview/avmusic.h"

#include "agentview/avapi.h"
#include "agentview/avchar_test_util.h"
#include "agentview/avmap.h"
#include "agentview/avmgr.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscli_local.h"

#include <map>
#include <utility>
#include <vector>

namespace avmusictest {

using namespace IAgentView;

// Static members, because the procs are plain function pointers and their lambdas can capture
// nothing.
struct FakeSnd {
    static inline int32_t state = 0;
    static inline std::map<uint32_t, int32_t> vars;
    // Keeps the whole sequence of setState calls, so a test can also prove that no call or just
    // one was made.
    static inline std::vector<std::pair<int32_t, uint32_t>> states;
    static inline std::map<uint32_t, void (*)(int32_t)> funcs;
};

constexpr AvMusicProcs FAKE_SND = {
    .setVariable = [](uint32_t key, int32_t value) { FakeSnd::vars[key] = value; },
    .setState =
        [](int32_t state, int32_t argument) {
            // getState returns this value, so the module sees its own earlier writes when it
            // decides whether to switch.
            FakeSnd::state = state;
            FakeSnd::states.push_back({state, uint32_t(argument)});
        },
    .getState = [] { return FakeSnd::state; },
    .registerFunc = [](void (*fn)(int32_t), uint32_t key, int32_t) { FakeSnd::funcs[key] = fn; },
    .unregisterFunc = [](uint32_t key) { FakeSnd::funcs.erase(key); },
};

class AvMusicTest : public avchartest::AvCharModuleTest {
  protected:
    const AvCharProcs* Procs() const override { return &avchartest::QUIET_PROCS; }
    void SetUp() override {
        AvCharModuleTest::SetUp();
        FakeSnd::state = 0;
        FakeSnd::vars.clear();
        FakeSnd::states.clear();
        FakeSnd::funcs.clear();
        // Installed before AvMusicInit, so that the script callback lands in FakeSnd::funcs.
        AvMusicInstall(&FAKE_SND);
        AvMusicInit();
        AvMapEnd(); // off any outpost: the danger is weighed
        // With the camera at the origin, the x coordinate given by Enemy is the distance that gets
        // weighed.
        AvSetCameraRay({0, 0, 0}, {1, 0, 0});
    }
    void TearDown() override {
        // A test may leave alerts raised, or stop early at a failed assertion; releasing until
        // none is left keeps them out of the next test.
        while (ManagerIsAlert())
            ManagerAlertRelease();
        // Runs while the fake table is still installed, so the callback is removed from the table
        // that holds it.
        AvMusicShutdown();
        AvMusicInstall(nullptr);
        AvCharModuleTest::TearDown();
    }
    static CCharView* Party(uint32_t agent, uint8_t level) {
        CCharView* view = AddChar(agent, CHAR_ALLEGIANCE_SAME_SIDE);
        view->m_dataVisible.m_level = level;
        // ComputeDanger skips views without this mark when it adds up the player's side.
        view->m_charFlags |= AV_CHAR_PARTY_MARK;
        return view;
    }
    static CCharView* Enemy(uint32_t agent, uint8_t level, float distance, bool boss = false) {
        CCharView* view = AddChar(agent, CHAR_ALLEGIANCE_ENEMY);
        view->m_dataVisible.m_level = level;
        view->m_position = {distance, 0, 0};
        if (boss)
            view->m_charFlags |= AV_CHAR_GLOW;
        return view;
    }
};

TEST_F(AvMusicTest, DangerWeighsTheEnemiesNearTheCameraAgainstTheParty) {
    // The party 12 and 8 gives 20. A far enemy of level 20 counts 20 / 3 = 6, so 6 / 20 = 0.3; a
    // near boss counts 80, so 4.0; a far boss counts 80 / 3 = 26, so 1.3.
    const struct {
        const char* name;
        std::vector<uint8_t> party;
        uint8_t level;
        float distance;
        bool boss;
        float danger;
    } cases[] = {
        {"a lone enemy beyond 1200", {12, 8}, 20, 1500, false, 0.3f},
        {"a boss within 1200", {12, 8}, 20, 1000, true, 4.0f},
        {"a far boss", {12, 8}, 20, 1500, true, 1.3f},
        {"out of range", {12, 8}, 20, 2400, true, 0.0f},
        {"no party: own strength is 1", {}, 5, 100, false, 5.0f},
        {"a party below 2 counts as 1", {1}, 5, 100, false, 5.0f},
    };
    for (const auto& c : cases) {
        std::vector<CCharView*> views;
        uint32_t agent = 10;
        for (uint8_t level : c.party)
            views.push_back(Party(agent++, level));
        views.push_back(Enemy(agent++, c.level, c.distance, c.boss));
        // The first half second only fills the tick; the second brings it to exactly 1 and
        // triggers the weighing.
        AvMusicUpdate(0.5f);
        AvMusicUpdate(0.5f); // once a second
        EXPECT_FLOAT_EQ(AvMusicDanger(), c.danger) << c.name;
        // Views left behind would add to the sums of the next case, which also reuses the ids from
        // 10 up.
        for (CCharView* v : views)
            ManagerRemoveAgent(v);
    }
}

TEST_F(AvMusicTest, AnOutpostHasNoDanger) {
    MissionCliContext* mission = MissionCliGetContext();
    ASSERT_NE(mission, nullptr);
    const uint32_t before = mission->map;
    Enemy(11, 20, 100, true);
    const struct {
        uint32_t map;
        // With no party the own strength is 1, so the near boss of level 20 yields 20 * 4 / 1 =
        // 80.
        float danger;
    } cases[] = {{MISSION_MAP_OUTPOST, 0}, {MISSION_MAP_GAME, 80}};
    for (const auto& c : cases) {
        mission->map = c.map;
        AvMapStart();
        EXPECT_EQ(AvMapGetKind(), c.map);
        AvMusicUpdate(1);
        EXPECT_EQ(AvMusicDanger(), c.danger) << c.map;
    }
    AvMapEnd();
    EXPECT_EQ(AvMapGetKind(), AV_MAP_NONE);
    EXPECT_EQ(AvMapGetMissionType(), 0u);
    // Puts the shared mission context back as it was found.
    mission->map = before;
}

TEST_F(AvMusicTest, CombatMusicNeedsAlertDangerAndARecentBlow) {
    Party(10, 20);
    CCharView* boss = Enemy(11, 20, 1000, true);
    // Danger alone does not start it.
    AvMusicUpdate(1);
    // The danger is 80 / 20 = 4, far above the starting threshold, yet there is no alert and the
    // blow timer stands at 31 s.
    EXPECT_FALSE(AvMusicInCombat());
    EXPECT_EQ(FakeSnd::vars[AV_MUSIC_VAR_IN_COMBAT], 0);
    // Alert but the last blow is 30 s old.
    ManagerAlertAdd();
    AvMusicUpdate(1);
    EXPECT_FALSE(AvMusicInCombat());
    // A blow: combat music.
    AvMusicResetCombatTime();
    AvMusicUpdate(1);
    EXPECT_TRUE(AvMusicInCombat());
    // Exactly one state call so far: the two updates before the blow made none, since the state
    // was already quiet.
    EXPECT_EQ(FakeSnd::states, (std::vector<std::pair<int32_t, uint32_t>>{{AV_MUSIC_COMBAT, 0}}));
    EXPECT_EQ(FakeSnd::vars[AV_MUSIC_VAR_IN_COMBAT], 1);
    // Zero although a boss is near, because entering combat clears this variable; its real value
    // is written when combat ends.
    EXPECT_EQ(FakeSnd::vars[AV_MUSIC_VAR_BOSS], 0);
    // The enemy goes: still alert, but once 5 s have passed since the blow the music calms.
    ManagerRemoveAgent(boss);
    AvMusicUpdate(1);
    AvMusicUpdate(1);
    AvMusicUpdate(1);
    // The danger is already 0, but the timer has run 1 + 3 = 4 s, short of the calm window.
    EXPECT_TRUE(AvMusicInCombat()); // 4 s
    AvMusicUpdate(1);
    // The timer reaches 5 s, and the window's bound is inclusive.
    EXPECT_FALSE(AvMusicInCombat());
    EXPECT_EQ(FakeSnd::states.back(), (std::pair<int32_t, uint32_t>{AV_MUSIC_QUIET, 0}));
    EXPECT_EQ(FakeSnd::vars[AV_MUSIC_VAR_IN_COMBAT], 0);
}

TEST_F(AvMusicTest, CombatEndingTellsTheScriptsOfTheBossAndTheDanger) {
    Party(10, 10);
    Enemy(11, 20, 1000, true); // danger 8
    ManagerAlertAdd();
    AvMusicResetCombatTime();
    AvMusicUpdate(1);
    ASSERT_TRUE(AvMusicInCombat());
    // The alert ends and no blow lands for 30 s: the music goes quiet on a computing update,
    // which carries the boss flag and the high danger.
    ManagerAlertRelease();
    // One second has passed since the blow, so 29 more bring the timer to exactly 30. The
    // whole-second steps make the last update a weighing one, which finds the boss again.
    for (int i = 0; i < 29; ++i)
        AvMusicUpdate(1);
    EXPECT_FALSE(AvMusicInCombat());
    EXPECT_EQ(FakeSnd::vars[AV_MUSIC_VAR_BOSS], 1);
    EXPECT_EQ(FakeSnd::vars[AV_MUSIC_VAR_HIGH_DANGER], 1);
    EXPECT_EQ(FakeSnd::state, AV_MUSIC_QUIET);
}

TEST_F(AvMusicTest, ThemesAndTheScriptCheck) {
    ASSERT_EQ(FakeSnd::funcs.count(AV_MUSIC_SCRIPT_CHECK), 1u);
    // Theme 22 is the last valid index and 23 the first refused one; refused themes must leave the
    // record empty.
    const struct {
        uint32_t theme;
        std::vector<std::pair<int32_t, uint32_t>> states;
    } cases[] = {
        {0, {{4, 0x3060A72D}}},
        {11, {{4, 0xF87CE8BA}}},
        {21, {{4, 0x5443E1CD}}},
        {22, {{0, 0x3000074B}}},
        {23, {}},
        {0xFFFFFFFF, {}},
    };
    for (const auto& c : cases) {
        FakeSnd::states.clear();
        AvMusicPlayTheme(c.theme);
        EXPECT_EQ(FakeSnd::states, c.states) << c.theme;
    }
    // The scripts end combat music once the danger is low.
    Party(10, 20);
    CCharView* enemy = Enemy(11, 20, 100); // danger 1
    ManagerAlertAdd();
    AvMusicResetCombatTime();
    // Combat music starts only from state 0, so the themes played above must not linger.
    FakeSnd::state = 0;
    AvMusicUpdate(1);
    ASSERT_TRUE(AvMusicInCombat());
    FakeSnd::funcs[AV_MUSIC_SCRIPT_CHECK](0);
    EXPECT_TRUE(AvMusicInCombat());   // still dangerous
    // 4 / 20 equals the script threshold, which is inclusive, but stays above the 0.1 that the
    // update itself needs. Combat therefore survives the next update and ends in the callback.
    enemy->m_dataVisible.m_level = 4; // danger 0.2
    AvMusicUpdate(1);
    ASSERT_TRUE(AvMusicInCombat());
    FakeSnd::funcs[AV_MUSIC_SCRIPT_CHECK](0);
    EXPECT_FALSE(AvMusicInCombat());
    EXPECT_EQ(FakeSnd::state, AV_MUSIC_QUIET);
    AvMusicShutdown();
    EXPECT_EQ(FakeSnd::funcs.count(AV_MUSIC_SCRIPT_CHECK), 0u);
    // Starts the module again so that the shutdown in TearDown has a running one to stop.
    AvMusicInit();
}

} // namespace avmusictest
