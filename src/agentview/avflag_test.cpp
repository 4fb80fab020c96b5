/*
 * Runs the flag functions together with the ghost module and the view manager on a test map. It
 * checks which ghost an index holds and how many ghosts remain after showing, replacing,
 * suspending, hiding and self-ending. The count catches a ghost that was forgotten instead of
 * destroyed, which the flag entries alone would not reveal.
 */
#include "agentview/avflag.h"

#include "map/map.h"
#include "map/map_test_util.h"
#include "agentview/av_test_util.h"
#include "agentview/avghost.h"
#include "agentview/avmgr.h"

#include <gtest/gtest.h>

namespace avflagtest {

class AvFlagTest : public avtest::AvMapModelTest {
  protected:
    void SetUp() override {
        AvMapModelTest::SetUp();
        ManagerCreate();
    }
    // The flags drop their pointers before the ghost module shuts down; the base fixture, set up
    // first, goes last.
    void TearDown() override {
        ManagerDestroy();
        AvFlagShutdown();
        AvGhostShutdown();
        AvMapModelTest::TearDown();
    }
};

TEST_F(AvFlagTest, ShowReplacesHideRemovesAndSuspensionShowsNothing) {
    EXPECT_FALSE(AvFlagHide(3)); // never shown
    AvFlagShow(2, {100, 200, 0, 0});
    CGhost* first = AvFlagGetGhost(2);
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(first->position.x, 100);
    EXPECT_FLOAT_EQ(first->position.y, 200);
    EXPECT_FALSE(first->triggers.Head()); // it stays until replaced or hidden
    EXPECT_EQ(AvFlagGetGhost(0), nullptr);

    AvFlagShow(2, {300, 400, 0, 0});
    CGhost* second = AvFlagGetGhost(2);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(AvGhostIsActive(first));
    EXPECT_EQ(AvGhostCount(), 1u);

    // Suspended views: the old ghost goes and nothing new shows.
    ManagerSuspend();
    AvFlagShow(2, {1, 1, 0, 0});
    EXPECT_EQ(AvFlagGetGhost(2), nullptr);
    EXPECT_EQ(AvGhostCount(), 0u);
    ManagerResume();

    AvFlagShow(7, {5, 5, 0, 0});
    EXPECT_TRUE(AvFlagHide(7));
    EXPECT_FALSE(AvFlagHide(7));
    EXPECT_EQ(AvGhostCount(), 0u);

    // A flag that does not exist is refused.
    AvFlagShow(AV_FLAGS, {5, 5, 0, 0});
    // Showing flag 7 grew the array to eight entries, so index 8 is still past its end.
    EXPECT_FALSE(AvFlagHide(AV_FLAGS));
    EXPECT_EQ(AvGhostCount(), 0u);
}

TEST_F(AvFlagTest, AFlagGhostEndingByItselfClearsItsEntry) {
    AvFlagShow(1, {0, 0, 0, 0});
    CGhost* ghost = AvFlagGetGhost(1);
    ASSERT_TRUE(ghost);
    // A fade of length 0 ends the ghost on the next update, which must reach FlagOnEnd.
    AvGhostFadeOut(ghost, 0);
    AvTriggerUpdate(0.01f);
    EXPECT_EQ(AvFlagGetGhost(1), nullptr);
    EXPECT_FALSE(AvFlagHide(1));
}

} // namespace avflagtest
