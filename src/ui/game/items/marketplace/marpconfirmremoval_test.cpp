/*
 * Opens the dialog on a fake item name table and checks it from outside: the encoded message, the
 * notifies its parent receives, the context values it hands back and the rectangles of its
 * children. The fixture refills the names and installs the fake before each test and restores the
 * default afterwards. Open creates a dialog under code 7, which is why 7 leads each expected
 * notify.
 */
#include "ui/game/items/marketplace/marpconfirmremoval.h"

#include "base/rtl/array.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictledit_test_util.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace marpconfirmtest {

using ctltest::CtlNote;
using ctltest::s_ctlNotes;

// Shared because the fake below is a plain function pointer and cannot capture; SetUp assigns it
// anew for each test.
inline std::map<uint32_t, std::u16string> s_names;
const MarpConfirmRemovalProcs s_fakeItems = {.ItemName = [](uint32_t item) -> const char16_t* {
    auto it = s_names.find(item);
    // The pointer stays valid as long as the map entry is neither changed nor removed.
    return it == s_names.end() ? nullptr : it->second.c_str();
}};

std::u16string Coded(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

class MarpConfirmRemovalTest : public uiskintest::UiCtlPrefTest {
  protected:
    void SetUp() override {
        UiCtlPrefTest::SetUp();
        // Items 500 and 600 have names; 501 is absent and so gives the nameless case.
        s_names = {{500, TextEncodeId(1001)}, {600, TextEncodeId(1002)}};
        MarpConfirmRemovalInstall(&s_fakeItems);
    }
    void TearDown() override {
        MarpConfirmRemovalInstall(nullptr);
        UiCtlPrefTest::TearDown();
    }
    // The parameter is a local that dies on return, so the dialog has to copy what it needs during
    // creation.
    uint32_t Open(uint32_t target, uint32_t context, uint32_t reason) {
        const MarpConfirmRemovalParam p{target, context, reason};
        return Ctl(MarpConfirmRemovalProc, 0, 10, 10, 300, 300, &p, 7);
    }
    static std::u16string Message(uint32_t dialog) {
        CArray<char16_t> text;
        CtlTextMlGetCodedText(FrameGetChild(dialog, MARP_CONFIRM_CHILD_MESSAGE), &text);
        // An empty array becomes an empty string without its pointer being read.
        return text.Count() ? Coded(text.Ptr()) : std::u16string();
    }
    // Builds the message the way the dialog does, with the coded name as the first coded parameter
    // of the reason's text.
    static std::u16string Expected(uint32_t textId, uint32_t nameId) {
        const std::u16string name = Coded(TextEncodeId(nameId));
        return Coded(TextEncode(textId, TEXT_PARAM_CODED1, name.c_str(), 0u));
    }
};

TEST_F(MarpConfirmRemovalTest, MessageFollowsTheReasonAndNamesTheShownItem) {
    struct Case {
        // Reasons 6 to 9 share one text, sampled here by 6, 7 and 9. The two rows with context 600
        // expect that item's name, 1002, although the target stays 500.
        uint32_t context, reason, text, nameId;
    } cases[] = {
        {0, 0, 78775, 1001}, {0, 2, 79421, 1001},   {0, 3, 78776, 1001},
        {0, 4, 78777, 1001}, {0, 5, 78778, 1001},   {0, 6, 78779, 1001},
        {0, 9, 78779, 1001}, {600, 0, 78775, 1002}, {600, 7, 78779, 1002},
    };
    for (const Case& c : cases) {
        const uint32_t d = Open(500, c.context, c.reason);
        ASSERT_NE(d, 0u);
        EXPECT_EQ(Message(d), Expected(c.text, c.nameId)) << "reason " << c.reason;
        FrameDestroy(d);
    }
}

TEST_F(MarpConfirmRemovalTest, ReasonWithoutTextOrItemWithoutNameStillAsks) {
    // Reason 1 has no text, yet the confirm button must exist.
    const uint32_t none = Open(500, 0, 1);
    EXPECT_EQ(Message(none), u"");
    EXPECT_NE(FrameGetChild(none, MARP_CONFIRM_CHILD_CONFIRM), 0u);
    const uint32_t unnamed = Open(501, 0, 3);
    // Without a name the message is the bare reason text, with no parameter encoded into it.
    EXPECT_EQ(Message(unnamed), Coded(TextEncodeId(78776)));
}

TEST_F(MarpConfirmRemovalTest, ButtonsAnswerWithTheItemAndDestroyTheDialog) {
    struct Case {
        uint32_t button, notify;
    } cases[] = {
        {MARP_CONFIRM_CHILD_CONFIRM, MARP_CONFIRM_NOTIFY_CONFIRMED},
        {MARP_CONFIRM_CHILD_CANCEL, MARP_CONFIRM_NOTIFY_CANCELLED},
    };
    for (const Case& c : cases) {
        // Clearing per pass lets the comparison below prove that one click gives exactly one
        // notify.
        s_ctlNotes.clear();
        const uint32_t d = Open(500, 0, 0);
        // Stands in for a click: the button itself sends notify 6 to the dialog.
        FrameNotifyParent(FrameGetChild(d, c.button), 6, nullptr, nullptr);
        EXPECT_EQ(s_ctlNotes, (std::vector<CtlNote>{{7, c.notify, 500, 0}}));
        EXPECT_FALSE(FrameIsValid(d));
    }
}

TEST_F(MarpConfirmRemovalTest, ClosingCountsAsCancelled) {
    const uint32_t d = Open(500, 0, 0);
    FrameClose(d);
    ASSERT_FALSE(s_ctlNotes.empty());
    // Only the first note is compared, so later notes caused by the close do not matter.
    EXPECT_EQ(s_ctlNotes.front(), (CtlNote{7, MARP_CONFIRM_NOTIFY_CANCELLED, 500, 0}));
}

TEST_F(MarpConfirmRemovalTest, ContextAttachedByTheParentIsReadBack) {
    const uint32_t d = Open(500, 0, 0);
    FrameSendMsg(d, MARP_CONFIRM_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(42)), nullptr);
    uint32_t slot[2] = {3, 17};
    FrameSendMsg(d, MARP_CONFIRM_MSG_SET_SLOT, slot, nullptr);
    slot[0] = slot[1] = 0; // the dialog keeps its own copy
    uint32_t item = 0, agent = 0, read[2] = {};
    FrameSendMsg(d, MARP_CONFIRM_MSG_GET_ITEM, nullptr, &item);
    FrameSendMsg(d, MARP_CONFIRM_MSG_GET_AGENT, nullptr, &agent);
    FrameSendMsg(d, MARP_CONFIRM_MSG_GET_SLOT, nullptr, read);
    EXPECT_EQ(item, 500u);
    EXPECT_EQ(agent, 42u);
    EXPECT_EQ(read[0], 3u);
    EXPECT_EQ(read[1], 17u);
}

TEST_F(MarpConfirmRemovalTest, LayoutPutsTheButtonsUnderTheMessageCancelOutermost) {
    const uint32_t d = Open(500, 0, 0);
    // The rectangles are meaningful only after a layout pass.
    FrameLayoutRun();
    const Rect2f confirm = FrameGetOuterRect(FrameGetChild(d, MARP_CONFIRM_CHILD_CONFIRM));
    const Rect2f cancel = FrameGetOuterRect(FrameGetChild(d, MARP_CONFIRM_CHILD_CANCEL));
    const Rect2f text = FrameGetOuterRect(FrameGetChild(d, MARP_CONFIRM_CHILD_MESSAGE));
    EXPECT_LE(confirm.x1, cancel.x0 + 0.01f);
    EXPECT_LE(cancel.y1, text.y0 + 0.01f); // y grows upwards: the message is above
    // The measured width must hold at least both buttons side by side as they were laid out.
    const Coord2f size = FrameMeasure(d, Coord2f{1000, 1000});
    EXPECT_GE(size.x, (confirm.x1 - confirm.x0) + (cancel.x1 - cancel.x0));
}

} // namespace marpconfirmtest
} // namespace
