/*
 * Checks the equipment set dialog against preferences kept in a map. The fixture installs its own
 * functions and seeds flags 13 to 16 before a test creates the dialog, which reads them on
 * creation, and puts the defaults back afterwards.
 */
#include "ui/game/items/inventory/invequipset.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictl_test_util.h"

#include <map>

namespace {
namespace invequipsettest {

std::map<uint32_t, uint32_t> s_esFlags;
const InvEquipSetProcs s_esProcs = {
    .prefGetFlag = [](uint32_t pref) { return s_esFlags.count(pref) ? s_esFlags[pref] : 0u; },
    .prefSetFlag = [](uint32_t pref, uint32_t value) { s_esFlags[pref] = value; },
};

class InvEquipSetTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        InvEquipSetInstall(&s_esProcs);
        s_esFlags = {{13, 1}, {14, 0}, {15, 1}, {16, 0}};
    }
    void TearDown() override {
        InvEquipSetInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
};

} // namespace invequipsettest
} // namespace

using namespace invequipsettest;

TEST_F(InvEquipSetTest, CheckBoxesShowAndSetTheSetPreferences) {
    const uint32_t dlg = FrameCreate(m_parent, 0, 39, InvEquipSetProc, nullptr, nullptr);
    ASSERT_TRUE(dlg);
    for (uint32_t i = 1; i <= 4; ++i) {
        const uint32_t check = FrameGetChild(dlg, i);
        ASSERT_TRUE(check) << i;
        // Starts at 2 so that a box that leaves the result alone reads as checked and fails for
        // sets 2 and 4, whose flags are 0.
        uint32_t checked = 2;
        FrameSendMsg(check, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        EXPECT_EQ(checked != 0, s_esFlags[12 + i] != 0) << i;
    }
    FrameNotifyParent(FrameGetChild(dlg, 1), CTLBTN_NOTIFY_UNCHECKED, nullptr, nullptr);
    FrameNotifyParent(FrameGetChild(dlg, 4), CTLBTN_NOTIFY_CHECKED, nullptr, nullptr);
    // The prompt text's notifications are not a set's.
    FrameNotifyParent(FrameGetChild(dlg, 0), CTLBTN_NOTIFY_CHECKED, nullptr, nullptr);
    // Comparing the whole map also catches a stray entry, such as 12 from the prompt's code 0.
    EXPECT_EQ(s_esFlags, (std::map<uint32_t, uint32_t>{{13, 0}, {14, 0}, {15, 1}, {16, 1}}));
}
