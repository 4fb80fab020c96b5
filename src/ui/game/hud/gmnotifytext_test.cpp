/*
 * Runs notify texts through a real queue with simulated time and watches which item is faded in,
 * faded out or active. It covers the order and duration of showing, notices that cannot be shown,
 * and removal from the queue while on display.
 */
#include "ui/game/hud/gmnotifytext.h"

#include "controls/ctltext.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/hud/gmqueueitem_test_util.h"

#include <algorithm>
#include <string>

using namespace gmqueueitemtest;

namespace {
namespace gmnotifytexttest {

// Works out the expected time from the child's decoded text by the same rule as NotifyShow:
// reading time plus one second, but at least four.
float ShownSeconds(uint32_t item) {
    CArray<char16_t> text(64);
    CtlTextGetDecodedText(FrameGetChild(item, GM_NOTIFY_TEXT_CHILD), &text);
    return std::max(GmTextDisplaySeconds(text.Ptr()) + 1, 4.0f);
}

} // namespace gmnotifytexttest
} // namespace

using namespace gmnotifytexttest;

TEST_F(GmQueueItemTest, NotifyTextsShowOneAfterAnother) {
    std::u16string longText = TextEncode(1213, TEXT_PARAM_LITERAL1,
                                         u"a notice long enough to be read for many seconds", 0);
    std::u16string shortText = TextEncodeId(700);
    const UiMsgMissionNoticeText first{longText.c_str()}, second{shortText.c_str()};
    const uint32_t a = Enqueue(GmNotifyTextProc, &first);
    const uint32_t b = Enqueue(GmNotifyTextProc, &second);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(FadedIn(a));
    EXPECT_FALSE(FadedIn(b)); // waits its turn
    const float seconds = ShownSeconds(a);
    // Makes sure the text is long enough that its reading time, not the four-second minimum,
    // decides.
    EXPECT_GT(seconds, 4.0f);
    // Stops 0.05 seconds short of the end; the next 0.1 crosses it.
    FrameTimerAdvance(seconds - 0.05f);
    EXPECT_FALSE(FadedOut(a));
    FrameTimerAdvance(0.1f);
    EXPECT_TRUE(FadedOut(a));
    EXPECT_TRUE(FadedIn(b));
    EXPECT_EQ(UiFrameQueueGetActive(), b);
    // However short, a notice stays four seconds.
    EXPECT_FLOAT_EQ(ShownSeconds(b), 4.0f);
    // The second item's time starts when the first one ends: 3.9 seconds is still inside its four,
    // and 4.1 is past them.
    FrameTimerAdvance(3.9f);
    EXPECT_FALSE(FadedOut(b));
    FrameTimerAdvance(0.2f);
    EXPECT_TRUE(FadedOut(b));
    EXPECT_EQ(UiFrameQueueGetActive(), 0u);
}

TEST_F(GmQueueItemTest, EmptyOrBrokenNotifyTextsNeverBlockTheQueue) {
    // Neither null nor empty, so it is the coded-text validation that has to reject it.
    const char16_t broken[] = {0x8101, 0};
    const UiMsgMissionNoticeText none{nullptr}, empty{u""}, bad{broken};
    std::u16string good = TextEncodeId(700);
    const UiMsgMissionNoticeText fine{good.c_str()};
    for (const UiMsgMissionNoticeText* r : {&none, &empty, &bad}) {
        const uint32_t item = Enqueue(GmNotifyTextProc, r);
        EXPECT_FALSE(FadedIn(item));
    }
    // A null record must be skipped too, so the good text behind four unusable items shows at
    // once.
    Enqueue(GmNotifyTextProc, nullptr);
    const uint32_t shown = Enqueue(GmNotifyTextProc, &fine);
    EXPECT_TRUE(FadedIn(shown));
    EXPECT_EQ(UiFrameQueueGetActive(), shown);
}

TEST_F(GmQueueItemTest, ADequeuedNotifyTextHidesAtOnce) {
    std::u16string text = TextEncodeId(700);
    const UiMsgMissionNoticeText record{text.c_str()};
    const uint32_t item = Enqueue(GmNotifyTextProc, &record, 5);
    // The 5 given to Enqueue names the item to remove. No time passes afterwards, so an opacity of
    // 0 proves that it does not fade out first.
    FrameSendMsg(m_queue, FRAMEQUEUE_MSG_DEQUEUE, reinterpret_cast<void*>(uintptr_t(5)), nullptr);
    EXPECT_FLOAT_EQ(FrameGetOpacity(item), 0);
    EXPECT_EQ(UiFrameQueueGetActive(), 0u);
}
