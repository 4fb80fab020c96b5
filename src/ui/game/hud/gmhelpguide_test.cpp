/*
 * Drives the help guide's memory of recent missions and skills and checks what it keeps, in what
 * order and what it announces. The fixture installs a broadcast hook that records message ids in
 * s_sent, then builds a fresh context; TearDown frees the context and takes the hook out. Tests
 * feed ids in through the Find calls and read them back, newest first, through the helpers
 * Missions and Skills. The last test replaces the fixture's context with the one that the
 * game-screen context makes.
 */
#include "ui/game/hud/gmhelpguide.h"

#include "ui/game/screen/gmcontext.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> s_sent;

class HelpGuideContext : public ::testing::Test {
  protected:
    void SetUp() override {
        s_sent.clear();
        // Static, so the pointer handed to HelpGuideInstall stays valid after SetUp returns.
        static constexpr HelpGuideProcs procs = {
            .broadcast = [](uint32_t msg) { s_sent.push_back(msg); }};
        HelpGuideInstall(&procs);
        HelpGuideDestroyContext(); // another test may have left the game-screen context up
        HelpGuideCreateContext();
    }
    void TearDown() override {
        HelpGuideDestroyContext();
        HelpGuideInstall(nullptr);
    }
    static std::vector<uint32_t> Missions() {
        // One slot more than the limit, so a list that grew too long would show up in the
        // comparison.
        HelpRecentMission m[HELP_RECENT_MISSIONS_MAX + 1];
        const uint32_t n = HelpGuideGetRecentMissions(m, HELP_RECENT_MISSIONS_MAX + 1);
        std::vector<uint32_t> out;
        // Packs id and kind into one number: mission 7 gives 71 for the game kind and 70 for the
        // outpost.
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(m[i].missionId * 10 + m[i].missionMap);
        return out;
    }
    static std::vector<uint32_t> Skills() {
        uint32_t s[HELP_RECENT_SKILLS_MAX + 1];
        return std::vector<uint32_t>(s,
                                     s + HelpGuideGetRecentSkills(s, HELP_RECENT_SKILLS_MAX + 1));
    }
};

TEST_F(HelpGuideContext, MissionsMoveToFrontAndTheOldestDrops) {
    GmHelpGuideFindMission(7, MISSION_MAP_OUTPOST);
    GmHelpGuideFindMission(7, MISSION_MAP_GAME); // same map, other kind: a new entry
    EXPECT_EQ(Missions(), (std::vector<uint32_t>{71, 70}));
    EXPECT_EQ(s_sent.size(), 2u);

    GmHelpGuideFindMission(7, MISSION_MAP_GAME); // already first: nothing, no broadcast
    EXPECT_EQ(s_sent.size(), 2u);
    GmHelpGuideFindMission(7, MISSION_MAP_OUTPOST); // moves back to the front
    EXPECT_EQ(Missions(), (std::vector<uint32_t>{70, 71}));
    EXPECT_EQ(s_sent, (std::vector<uint32_t>(3, UI_MSG_HELP_RECENT_MISSIONS)));

    for (uint32_t id = 1; id <= 4; ++id)
        GmHelpGuideFindMission(id, MISSION_MAP_GAME);
    // The list was 70, 71 before the loop; adding 1, 2 and 3 fills it to five, and 4 pushes 71 off
    // the end.
    EXPECT_EQ(Missions(), (std::vector<uint32_t>{41, 31, 21, 11, 70}));
}

TEST_F(HelpGuideContext, NineteenthSkillDropsTheOldest) {
    for (uint32_t id = 0; id < HELP_RECENT_SKILLS_MAX + 1; ++id)
        GmHelpGuideFindSkill(id);
    std::vector<uint32_t> want;
    // Counts down from HELP_RECENT_SKILLS_MAX to 1; id 0 went in first, so it is the one missing.
    for (uint32_t id = HELP_RECENT_SKILLS_MAX + 1; id-- > 1;)
        want.push_back(id);
    EXPECT_EQ(Skills(), want);
    GmHelpGuideFindSkill(5);
    EXPECT_EQ(Skills().front(), 5u);
    EXPECT_EQ(Skills().size(), HELP_RECENT_SKILLS_MAX);
    // One broadcast for each id added, plus one for moving 5 to the front.
    EXPECT_EQ(s_sent,
              (std::vector<uint32_t>(HELP_RECENT_SKILLS_MAX + 2, UI_MSG_HELP_RECENT_SKILLS)));
}

// Ids come from the server: out of range they are refused, never asserted.
TEST_F(HelpGuideContext, OutOfRangeIdsAndMissingContextAreIgnored) {
    GmHelpGuideFindMission(MISSIONS, MISSION_MAP_GAME);
    GmHelpGuideFindMission(3, 2);
    GmHelpGuideFindSkill(SKILLS);
    GmHelpGuideFindSkill(0xFFFFFFFFu);
    EXPECT_TRUE(Missions().empty());
    EXPECT_TRUE(Skills().empty());
    // The highest valid ids must still be accepted, which pins the bound exactly.
    GmHelpGuideFindMission(MISSIONS - 1, MISSION_MAP_GAME);
    GmHelpGuideFindSkill(SKILLS - 1);
    EXPECT_EQ(Missions().size(), 1u);
    EXPECT_EQ(Skills().size(), 1u);

    HelpGuideResetContext();
    EXPECT_TRUE(Missions().empty() && Skills().empty());
    HelpGuideDestroyContext();
    // Cleared after the context is gone, so what follows proves that calls without a context
    // broadcast nothing.
    s_sent.clear();
    GmHelpGuideFindSkill(1);
    GmHelpGuideFindMission(1, MISSION_MAP_GAME);
    HelpGuideResetContext();
    EXPECT_TRUE(s_sent.empty());
    EXPECT_TRUE(Skills().empty());
}

// The memory lives with the game-screen context: made, emptied and freed with it.
TEST_F(HelpGuideContext, FollowsTheGameScreenContext) {
    HelpGuideDestroyContext();
    GmContextCreate();
    GmHelpGuideFindSkill(9);
    EXPECT_EQ(Skills(), (std::vector<uint32_t>{9}));
    GmContextReset();
    EXPECT_TRUE(Skills().empty());
    GmHelpGuideFindSkill(9);
    GmContextDestroy();
    EXPECT_TRUE(Skills().empty());
}

} // namespace
