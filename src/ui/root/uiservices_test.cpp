#include "ui/root/uiservices.h"

#include "agentview/avmgr.h"

#include <gtest/gtest.h>

namespace {

// Hiding the UI and taking the loading picture suspend the agent views and resume them after;
// the default peer reaches the views' manager, so the pair must leave it as it was.
TEST(UiPeerDefaults, SuspendAndResumeReachTheAgentViews) {
    UiPeerInstall(nullptr);
    ASSERT_TRUE(ManagerIsActive());
    UiPeer().AvSuspendViews();
    EXPECT_FALSE(ManagerIsActive());
    UiPeer().AvSuspendViews();
    UiPeer().AvResumeViews();
    EXPECT_FALSE(ManagerIsActive()) << "a nested resume must not wake the views";
    UiPeer().AvResumeViews();
    EXPECT_TRUE(ManagerIsActive());
}

} // namespace
