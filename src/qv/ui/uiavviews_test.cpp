// The UI's default records reach the agent views.
#include "qv/agentview/avapi.h"
#include "qv/agentview/avcharview.h"
#include "qv/agentview/avmgr.h"
#include "qv/agentview/avshadow.h"
#include "qv/agentview/avshadowpool.h"
#include "qv/ui/dialog/dlgoptadvgfx.h"
#include "qv/ui/uiservices.h"
#include "qv/ui/uistate.h"
#include "tests/svc/svc_kit.h"

#include <gtest/gtest.h>

namespace {

// Installing null for the three service records before each test puts the UI's defaults in force,
// so what the tests observe is the default path into the agent views.
class UiAvViewsTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        svckit::SvcTest::SetUp();
        UiGameSvcInstall(nullptr);
        UiPeerInstall(nullptr);
        DlgOptGfxInstall(nullptr);
    }
    void TearDown() override {
        // The first test has normally taken both down through AvFreeResources by now. Checking
        // first avoids a second shutdown and still cleans up when a test leaves them running.
        if (ManagerIsCreated())
            ManagerDestroy();
        if (AvCharIsInitialised())
            AvCharShutdown();
        AvShadowShutdownSystem();
        svckit::SvcTest::TearDown();
    }
};

TEST_F(UiAvViewsTest, TheGameScreenStartsAndStopsTheViews) {
    UiGameSvc().AvInitArt();
    EXPECT_TRUE(ManagerIsCreated());
    EXPECT_TRUE(AvCharIsInitialised());
    UiPeer().AvSuspendViews();
    EXPECT_FALSE(ManagerIsActive());
    UiPeer().AvResumeViews();
    EXPECT_TRUE(ManagerIsActive());
    UiGameSvc().AvFreeResources();
    EXPECT_FALSE(ManagerIsCreated());
    EXPECT_FALSE(AvCharIsInitialised());
}

TEST_F(UiAvViewsTest, TheGraphicsPagesReadTheShadowPreference) {
    // The two readings are compared with each other and not with a constant, so the test holds
    // whatever quality the shadows start with.
    EXPECT_EQ(DlgOptGfx().AvPrefGet(AV_PREF_SHADOW_QUALITY), uint32_t(AvShadowGetQuality()));
    EXPECT_EQ(DlgOptGfx().AvPrefGet(1), DLG_OPT_AV_PREF_UNKNOWN);
    // A value the shadows refuse leaves the setting as it was.
    const int32_t before = AvShadowGetQuality();
    UiPeer().AvPrefSet(AV_PREF_SHADOW_QUALITY, 99);
    EXPECT_EQ(AvShadowGetQuality(), before);
}

} // namespace
