/*
 * Checks the camera panel against a fake world that holds the camera mode and preferences and logs
 * service calls. The tests open a panel, query or click its children by message, and compare both
 * the button state and the recorded effects. The last one also checks the measured sizes.
 */
#include "ui/game/pvp/observe/obobserveauto.h"

#include "controls/ctlbutton.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/pvp/observe/ob_test_util.h"
#include "ui/game/screen/gmview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace obobserveautotest {

using obtest::s_world;

class ObObserveAutoTest : public obtest::ObTest {
  protected:
    uint32_t Open() { return Ctl(ObObserveAutoProc, 0, 0, 0, 300, 200); }
    // Asks the check box itself, so the result is what the control shows and not what the
    // preference says.
    static uint32_t Checked(uint32_t panel) {
        uint32_t checked = 0;
        FrameSendMsg(FrameGetChild(panel, OB_CAMERA_CHILD_AUTO), CTLBTN_MSG_GET_CHECKED, nullptr,
                     &checked);
        return checked;
    }
};

TEST_F(ObObserveAutoTest, StartsTickedOnlyWhenTheCameraAndThePreferenceAgree) {
    EXPECT_EQ(GmViewPanels().procs[GMVIEW_PANEL_OBSERVE_AUTO], ObObserveAutoProc);
    // Covers the four combinations of camera mode and preference; only 1 and 1 may give a tick.
    struct Case {
        uint32_t camMode, pref, checked;
    } cases[] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        s_world.camMode8 = c.camMode;
        s_world.prefs[OB_PREF_OBSERVE_CAMERA] = c.pref;
        const uint32_t panel = Open();
        EXPECT_EQ(Checked(panel), c.checked) << c.camMode << " " << c.pref;
        FrameDestroy(panel);
    }
    EXPECT_TRUE(s_world.calls.empty()); // opening changes nothing
}

TEST_F(ObObserveAutoTest, TheServerHearsBeforeTheCameraChanges) {
    // Both sources are on, so the box opens ticked and the first click unticks it.
    s_world.camMode8 = 1;
    s_world.prefs[OB_PREF_OBSERVE_CAMERA] = 1;
    const uint32_t panel = Open();
    FrameSendMsg(FrameGetChild(panel, OB_CAMERA_CHILD_AUTO), CTLBTN_MSG_CLICK, nullptr, nullptr);
    // The vector comparison fixes the order as well as the content: send, then camera, then
    // preference.
    EXPECT_EQ(s_world.calls, (std::vector<std::string>{"send 0x23 0", "cam 8=0", "pref 24=0"}));
    // Without this the second comparison would also see the three calls of the first click.
    s_world.calls.clear();
    FrameSendMsg(FrameGetChild(panel, OB_CAMERA_CHILD_AUTO), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_world.calls, (std::vector<std::string>{"send 0x23 1", "cam 8=1", "pref 24=1"}));
}

TEST_F(ObObserveAutoTest, TheSecondOptionIsAPreference) {
    struct Case {
        uint32_t pref, checked;
    } cases[] = {{1, 1}, {0, 0}};
    for (const Case& c : cases) {
        s_world.prefs[OB_PREF_OBSERVE_OPTION] = c.pref;
        const uint32_t panel = Open();
        const uint32_t toggle = FrameGetChild(panel, OB_CAMERA_CHILD_OPTION);
        ASSERT_NE(toggle, 0u);
        // Starts at 7, which is neither expected answer, so a query that writes nothing fails the
        // test.
        uint32_t checked = 7;
        FrameSendMsg(toggle, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        EXPECT_EQ(checked, c.checked) << c.pref;
        // A click turns it over and the preference follows: 7 on, 8 off.
        FrameSendMsg(toggle, CTLBTN_MSG_CLICK, nullptr, nullptr);
        EXPECT_EQ(s_world.prefs[OB_PREF_OBSERVE_OPTION], 1 - c.pref) << c.pref;
        FrameSendMsg(toggle, CTLBTN_MSG_CLICK, nullptr, nullptr);
        EXPECT_EQ(s_world.prefs[OB_PREF_OBSERVE_OPTION], c.pref) << c.pref;
        // The toggle's art is the small two-state button's: 32 by 16.
        const Coord2f want = FrameMeasure(toggle, Coord2f{300, 200});
        EXPECT_EQ(want.x, 32);
        EXPECT_EQ(want.y, 16);
        FrameDestroy(panel);
    }
    const uint32_t panel = Open();
    // The panel's content is 130 wide however much room there is.
    const Coord2f size = FrameMeasure(panel, Coord2f{300, 200});
    // The measured size includes the frame's insets, so they are taken off before comparing with
    // the content width.
    const FrameInsets in = FrameGetClientInsets(panel);
    EXPECT_EQ(size.x - in.left - in.right, OB_CAMERA_PANEL_WIDTH);
    EXPECT_EQ(FrameMeasure(panel, Coord2f{1000, 200}).x, size.x);
    EXPECT_GT(size.y - in.top - in.bottom, 0.0f);
}

} // namespace obobserveautotest
} // namespace
