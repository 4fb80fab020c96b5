/*
 * These tests drive the button and page procedures with frame messages and check what reaches the
 * recorded state in uiskintest. Image requests and invalidations are collected there, so a test
 * clears them before the step it measures.
 */
#include "ui/game/chat/gmchatbtn.h"

#include "controls/ctlpage.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictlpage.h"
#include "ui/controls/uictl_test_util.h"

#include <vector>

namespace {
namespace gmchatbtntest {

using uiskintest::Art;

class GmChatBtnTest : public uiskintest::UiCtlSkinTest {};

} // namespace gmchatbtntest
} // namespace

using namespace gmchatbtntest;

TEST_F(GmChatBtnTest, ChannelImageByIndex) {
    // One button serves every case, so each row also tests the change from the row before it.
    // Going from 1 to 2 changes the index but keeps image 1, and 3 and 9 both draw nothing.
    const uint32_t btn = Ctl(GmChatBtnProc, 0, 0, 0, 40, 32);
    struct Case {
        uint32_t index;
        std::vector<uint32_t> images; // channel images asked for on its layer
    } cases[] = {
        {0, {0}}, {1, {1}}, {2, {1}}, {3, {}}, {9, {}},
    };
    for (const Case& c : cases) {
        FrameSendMsg(btn, GM_CHAT_BTN_MSG_SET_CHANNEL, reinterpret_cast<void*>(uintptr_t(c.index)),
                     nullptr);
        // Cleared between the message and the draw, so only images requested by this draw are
        // compared.
        uiskintest::s_images.clear();
        Draw(btn, 0x20, 40, 32);
        EXPECT_EQ(uiskintest::s_images, c.images) << c.index;
    }
    // An unchanged index does not redraw.
    uiskintest::s_invalidations = 0;
    // The last case left the index at 9, so sending 9 again must take the early return, while 1 is
    // a real change.
    FrameSendMsg(btn, GM_CHAT_BTN_MSG_SET_CHANNEL, reinterpret_cast<void*>(uintptr_t(9)), nullptr);
    EXPECT_EQ(uiskintest::s_invalidations, 0);
    FrameSendMsg(btn, GM_CHAT_BTN_MSG_SET_CHANNEL, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_GT(uiskintest::s_invalidations, 0);
}

TEST_F(GmChatBtnTest, PageArtIsAFramedGrid) {
    const uint32_t page = Ctl(GmChatPageArtProc, 0, 0, 0, 200, 100);
    const std::vector<Art> art = DrawArt(page, 0x1, 200, 100);
    // Stops the test here when nothing was drawn, since art[0] is read next.
    ASSERT_FALSE(art.empty());
    EXPECT_EQ(art[0].fileId, 134756u);
    EXPECT_EQ(art[0].layer, 7u);
    // Starts at ones so that the zeros expected below prove the procedure wrote the insets.
    FrameInsets insets{1, 1, 1, 1};
    Deliver(page, FRAME_MSG_GET_INSETS, nullptr, &insets);
    uiskintest::ExpectInsets(insets, FrameInsets{0, 0, 0, 0});
}

// The chat's pages are drawn with the chat's art; the tabs keep the game's look.
TEST_F(GmChatBtnTest, ChatPagesGetTheChatArt) {
    const uint32_t pages = Ctl(GmChatPageProc, 0, 0, 0, 300, 200);
    // Runs with a null and a non-null first parameter: the tab class must follow it, while the
    // page class must be the chat's both times.
    for (void* tabsHidden : {static_cast<void*>(nullptr), reinterpret_cast<void*>(1)}) {
        CtlPageMetrics metrics{};
        FrameSendMsg(pages, CTL_PAGE_MSG_GET_METRICS, tabsHidden, &metrics);
        EXPECT_EQ(metrics.pageClass, GmChatPageArtProc) << tabsHidden;
        EXPECT_EQ(metrics.tabClass, tabsHidden ? nullptr : UiCtlTabProc) << tabsHidden;
    }
}
