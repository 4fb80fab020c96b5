/*
 * Checks that the highlight frame shows the art of its two state bits and redraws on real changes
 * alone, that it takes no mouse input, and that the edit box loses the focus on the three
 * notifications that end an entry. The fixture builds frames through the skin test base, sends the
 * messages a list would send, and reads back the recorded art and invalidations.
 */
#include "ui/game/controls/gmctlselection.h"

#include "controls/ctledit.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictl_test_util.h"

#include <vector>

namespace {
namespace gmctlselectiontest {

constexpr uint32_t ART_HIGHLIGHTED = 122679;
constexpr uint32_t ART_SELECTED = 122681;
constexpr uint32_t ART_BOTH = 122683;

class GmCtlSelectionTest : public uiskintest::UiCtlSkinTest {
  protected:
    // The art file of one content build; 0 when nothing is drawn.
    static uint32_t DrawnArt(uint32_t id) {
        const std::vector<uiskintest::Art> art = DrawArt(id, 1, 100, 20);
        return art.empty() ? 0 : art.front().fileId;
    }
    static void Send(uint32_t id, uint32_t msg, bool on) {
        FrameSendMsg(id, msg, reinterpret_cast<void*>(uintptr_t(on)), nullptr);
    }
};

} // namespace gmctlselectiontest
} // namespace

using namespace gmctlselectiontest;

// Walks the state through 0, 1, 1, 3, 2, 2, 0, with 1 for highlighted and 2 for selected. The two
// repeated values are the steps that must not redraw.
TEST_F(GmCtlSelectionTest, DrawsTheLookOfItsStateAndRedrawsOnlyOnChange) {
    const uint32_t id = Ctl(SelectionHighlightProc, 0, 0, 0, 100, 20);
    EXPECT_EQ(DrawnArt(id), 0u);
    struct Step {
        uint32_t msg;
        bool on;
        bool redraws;
        uint32_t art;
    } steps[] = {
        {GM_SELECTION_MSG_SET_HIGHLIGHTED, true, true, ART_HIGHLIGHTED},
        {GM_SELECTION_MSG_SET_HIGHLIGHTED, true, false, ART_HIGHLIGHTED},
        {GM_SELECTION_MSG_SET_SELECTED, true, true, ART_BOTH},
        {GM_SELECTION_MSG_SET_HIGHLIGHTED, false, true, ART_SELECTED},
        {GM_SELECTION_MSG_SET_HIGHLIGHTED, false, false, ART_SELECTED},
        {GM_SELECTION_MSG_SET_SELECTED, false, true, 0},
    };
    for (const Step& s : steps) {
        uiskintest::s_invalidations = 0;
        Send(id, s.msg, s.on);
        // Read before DrawnArt, so that the count covers the message alone.
        EXPECT_EQ(uiskintest::s_invalidations > 0, s.redraws) << s.msg << " " << s.on;
        EXPECT_EQ(DrawnArt(id), s.art) << s.msg << " " << s.on;
    }
}

TEST_F(GmCtlSelectionTest, LetsTheMouseThrough) {
    const uint32_t id = Ctl(SelectionHighlightProc, 0, 0, 0, 100, 20);
    EXPECT_EQ(FrameGetMouseFlags(id), 0u);
}

TEST_F(GmCtlSelectionTest, FocusEditBoxGivesUpTheFocusOnlyWhenTheEntryEnds) {
    const uint32_t id = Ctl(UiCtlFocusEditBoxProc, 0, 0, 0, 100, 20);
    const std::pair<uint32_t, bool> cases[] = {
        {CTL_EDIT_NOTIFY_CHANGE, true}, {CTL_EDIT_NOTIFY_FOCUS, true},
        {CTL_EDIT_NOTIFY_BLUR, true},   {CTL_EDIT_NOTIFY_ENTER, false},
        {CTL_EDIT_NOTIFY_ESCAPE, false}, {CTL_EDIT_NOTIFY_TAB, false},
    };
    for (const auto& [notifyId, keeps] : cases) {
        // Each case starts from a focused box again, because an earlier one may have taken the
        // focus away.
        FrameSetFocus(id);
        ASSERT_EQ(FrameGetFocus(), id);
        FrameNotify n{id, 1, notifyId, nullptr, nullptr};
        Deliver(id, FRAME_MSG_NOTIFY_SELF, &n, nullptr);
        EXPECT_EQ(FrameGetFocus() == id, keeps) << notifyId;
    }
}
