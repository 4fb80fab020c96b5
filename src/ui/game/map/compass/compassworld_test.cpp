// The compass's default services reach the agent views: placed flags get their ghosts in the
// world and the agents part follows the selection's current target.
#include "agentview/avflag.h"
#include "agentview/avghost.h"
#include "agentview/avselect.h"
#include "agentview/avview_test_util.h"
#include "ui/game/map/compass/compassint.h"
#include "ui/game/map/compass/compasstarget.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CompassWorldTest : public avviewtest::AvViewTest {
  protected:
    void SetUp() override {
        AvViewTest::SetUp();
        AvSelectSetTargets(0, 0); // an earlier test of the program may have left a target
        CompassIntSetProcs(nullptr);
        CompassTargetInstall(nullptr);
    }
    void TearDown() override {
        AvSelectSetTargets(0, 0);
        for (uint32_t n = 0; n < AV_FLAGS; ++n)
            AvFlagHide(n);
        AvFlagShutdown();
        AvViewTest::TearDown();
    }
};

TEST_F(CompassWorldTest, FlagGhostsFollowTheDefaults) {
    const struct {
        uint32_t flag;
        AgentPoint point;
    } cases[] = {{0, {10, 20, 0, 0}}, {1, {-40, 5, 0, 0}}, {7, {300, -300, 0, 0}}};
    for (const auto& c : cases) {
        CompassInt().flagGhostShow(c.flag, c.point);
        CGhost* ghost = AvFlagGetGhost(c.flag);
        ASSERT_TRUE(ghost) << c.flag;
        EXPECT_FLOAT_EQ(ghost->position.x, c.point.x);
        EXPECT_FLOAT_EQ(ghost->position.y, c.point.y);
    }
    for (const auto& c : cases) {
        CompassInt().flagGhostRemove(c.flag);
        EXPECT_EQ(AvFlagGetGhost(c.flag), nullptr) << c.flag;
    }
    EXPECT_EQ(AvGhostCount(), 0u);
}

TEST_F(CompassWorldTest, TheTargetIsTheSelectionsManualElseAutomaticTarget) {
    Add(5, IAgentView::AV_VIEW_TYPE_GADGET); // a character view would have to be a real one
    Add(8, IAgentView::AV_VIEW_TYPE_GADGET);
    EXPECT_EQ(CompassTarget().selectedTarget(), 0u);
    AvSelectSetTargets(0, 8);
    EXPECT_EQ(CompassTarget().selectedTarget(), 8u);
    AvSelectSetTargets(5, 8);
    EXPECT_EQ(CompassTarget().selectedTarget(), 5u);
    AvSelectSetTargets(0, 0);
    EXPECT_EQ(CompassTarget().selectedTarget(), 0u);
}

} // namespace
