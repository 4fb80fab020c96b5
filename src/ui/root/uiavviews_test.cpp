// The UI's default records reach the agent views.
#include "agentview/avapi.h"
#include "agentview/avchardata.h"
#include "agentview/avcharview.h"
#include "agentview/avmgr.h"
#include "agentview/avshadow.h"
#include "agentview/avshadowpool.h"
#include "ui/dialog/dlgoptadvgfx.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/camera/gmcam.h"
#include "ui/game/camera/gmcamctl.h"
#include "ui/game/screen/gmview.h"
#include "ui/game/screen/gmwalk.h"
#include "ui/root/uiav_test_util.h"
#include "ui/root/uiservices.h"
#include "ui/root/uistate.h"
#include "tests/svc/svc_kit.h"

#include <gtest/gtest.h>

namespace {

// Runs the UI's service records against the real agent views: the tests call through a record and
// then look at the views' own state, or the other way round.
class UiAvViewsTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        svckit::SvcTest::SetUp();
        // Installing null selects a record's defaults, so these tests do not depend on procedures
        // that another test installed.
        UiGameSvcInstall(nullptr);
        UiPeerInstall(nullptr);
        DlgOptGfxInstall(nullptr);
        GmApiInstall(nullptr);
        GmCamObjInstall(nullptr);
        GmCamCtlInstall(nullptr);
        GmWalkInstall(nullptr);
        GmViewSvcInstall(nullptr);
    }
    void TearDown() override {
        // The views go before the base fixture is torn down. The helper checks what exists, so it
        // also works after a test that already freed them or stopped at a failed assertion.
        uiavtest::StopAgentViews();
        svckit::SvcTest::TearDown();
    }
};

TEST_F(UiAvViewsTest, TheGameScreenStartsAndStopsTheViews) {
    UiGameSvc().AvInitArt();
    EXPECT_TRUE(ManagerIsCreated());
    EXPECT_TRUE(AvCharIsInitialised());
    // Suspending only makes the manager inactive, which is why resuming needs no second AvInitArt.
    UiPeer().AvSuspendViews();
    EXPECT_FALSE(ManagerIsActive());
    UiPeer().AvResumeViews();
    EXPECT_TRUE(ManagerIsActive());
    UiGameSvc().AvFreeResources();
    EXPECT_FALSE(ManagerIsCreated());
    EXPECT_FALSE(AvCharIsInitialised());
}

TEST_F(UiAvViewsTest, TheGraphicsPagesReadTheShadowPreference) {
    EXPECT_EQ(DlgOptGfx().AvPrefGet(AV_PREF_SHADOW_QUALITY), uint32_t(AvShadowGetQuality()));
    // An id the views do not answer for gives a marker value, which the caller must tell apart
    // from a real setting.
    EXPECT_EQ(DlgOptGfx().AvPrefGet(1), DLG_OPT_AV_PREF_UNKNOWN);
    // A value the shadows refuse leaves the setting as it was.
    const int32_t before = AvShadowGetQuality();
    UiPeer().AvPrefSet(AV_PREF_SHADOW_QUALITY, 99);
    EXPECT_EQ(AvShadowGetQuality(), before);
}

TEST_F(UiAvViewsTest, TheGameScreenAndCameraAskTheViews) {
    UiGameSvc().AvInitArt();
    // ASSERT, not EXPECT: the lines below dereference the views of agents 5 and 6.
    ASSERT_TRUE(AvCreatePlayerView(5, 0x30000001, 4));
    ASSERT_TRUE(AvCreateNpcView(6, 0x20000001));
    // Written straight into the view, so the queries below have to read the view itself to see it.
    AvGetCharView(5)->m_dataVisible.m_status = CHAR_STATUS_DEAD;
    EXPECT_EQ(GmApi().AvGetPlayerId(5), 4u);
    // Agent 6 is a non-player view, for which the player number is 0 and not an error.
    EXPECT_EQ(GmApi().AvGetPlayerId(6), 0u);
    EXPECT_EQ(GmApi().AvGetAgentFlags(5), CHAR_STATUS_DEAD);
    EXPECT_EQ(GmApi().AvGetAgentFlags(6), 0u);

    AvSetControlledAgent(5);
    EXPECT_EQ(GmCamObjSvc().AvGetControlledAgent(), 5u);
    GmCamObjSvc().AvSetViewOpacity(5, 40);
    EXPECT_EQ(AvGetCharView(5)->m_opacityLimit, 40);
    GmCamObjSvc().AvSetViewOpacity(99, 40); // no view: logged, nothing else

    AvGetCharView(6)->m_position = {10, 20, -30};
    // The view height is read from this one bound, so 150 comes back unchanged below.
    AvGetCharView(6)->m_bounds[1][1] = 150;
    Coord3f position = {0, 0, 0};
    EXPECT_TRUE(GmCamCtlSvc().AvGetPosition(6, &position));
    EXPECT_EQ(position.y, 20.0f);
    EXPECT_EQ(GmCamCtlSvc().AvGetViewHeight(6), 150.0f);
    EXPECT_EQ(GmCamCtlSvc().AvGetAgentFlags(5), CHAR_STATUS_DEAD);
    CArray<uint32_t> agents;
    // Finds both views, as the player and the non-player one are of the same character view type.
    GmCamCtlSvc().AvEnumAgents(IAgentView::AV_VIEW_TYPE_CHAR, &agents);
    EXPECT_EQ(agents.Count(), 2u);
    // Views whose agents the agent layer does not know are not valid, nor is an agent without
    // a view; asking the camera about one logs nothing.
    svckit::LogCapture::lines.clear();
    EXPECT_FALSE(GmCamCtlSvc().AvValidate(6));
    EXPECT_FALSE(GmWalkSvc().AvValidate(6));
    EXPECT_FALSE(GmCamCtlSvc().AvGetPosition(99, &position));
    EXPECT_EQ(GmCamCtlSvc().AvGetViewHeight(99), 0.0f);
    // The capture was emptied after the opacity call on agent 99, which does log, so a line found
    // here would come from the camera or walk queries.
    EXPECT_TRUE(svckit::LogCapture::lines.empty());

    const GmViewSvcProcs& view = GmViewSvc();
    // Asks only whether a view exists, so agent 6 passes here although AvValidate refused it
    // above.
    EXPECT_TRUE(view.AvAgentHasView(6));
    EXPECT_FALSE(view.AvAgentHasView(99));
    EXPECT_EQ(view.AvGetViewType(6), uint32_t(IAgentView::AV_VIEW_TYPE_CHAR));
    EXPECT_EQ(view.AvGetAllegiance(6), uint32_t(AvGetAllegiance(6)));
    EXPECT_EQ(view.AvGetAllegiance(99), uint32_t(AV_ALLEGIANCE_NONE));
    view.AvSetDebugAgent(6);
    EXPECT_EQ(ManagerGetDebugAgent(), 6u);
    view.AvSuspendViews();
    EXPECT_FALSE(ManagerIsActive());
    // Undoes the suspend, so that teardown starts with a running manager.
    AvResumeViews();
}

} // namespace
