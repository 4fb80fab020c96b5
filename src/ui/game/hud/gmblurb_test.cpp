/*
 * Runs the blurb box inside the frame queue with a fake entry store and a sound counter. Entries
 * placed in s_blurb before Enqueue are the stored ones the box loads on creation, while Post
 * delivers later ones by broadcast. Time moves on just when a test advances the timers, so fades
 * and the showing time can be checked exactly.
 */
#include "ui/game/hud/gmblurb.h"

#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "ui/game/hud/gmqueueitem_test_util.h"

#include <string>
#include <vector>

using namespace gmqueueitemtest;

namespace {
namespace gmblurbtest {

// The fake service: stored pairs of text and flags, and the number of sounds asked for.
struct BlurbWorld {
    std::vector<std::pair<std::u16string, uint32_t>> entries;
    int sounds = 0;
};
BlurbWorld s_blurb;

const GmBlurbProcs s_blurbTestProcs = {
    .Enum =
        [](uint32_t* index, const char16_t** text, uint32_t* flags) {
            // Ends the enumeration; without it the loading loop in the box would not stop.
            if (*index >= s_blurb.entries.size())
                return false;
            // The index moves on here, as the box relies on the callback to do that. The text
            // pointer handed out stays valid as long as the entries are left unchanged.
            const auto& e = s_blurb.entries[(*index)++];
            *text = e.first.c_str();
            *flags = e.second;
            return true;
        },
    .PlaySound = [] { ++s_blurb.sounds; },
};

class GmBlurbTest : public GmQueueItemTest {
  protected:
    void SetUp() override {
        GmQueueItemTest::SetUp();
        // Cleared before the fakes are installed, so a test starts without entries and with a
        // count of 0.
        s_blurb = {};
        GmBlurbInstall(&s_blurbTestProcs);
    }
    void TearDown() override {
        GmQueueItemTest::TearDown();
        GmBlurbInstall(nullptr);
    }
    // The message borrows the text's pointer, which is enough because the broadcast is finished
    // before the caller's string goes. The layout run then settles the frames for the checks.
    static void Post(const std::u16string& text, uint32_t flags) {
        UiMsgCharNamedValueAdded added = {text.c_str(), flags};
        FrameBroadcastMsg(UI_MSG_CHAR_NAMED_VALUE_ADDED, &added, nullptr);
        FrameLayoutRun();
    }
    // Each line's decoded text, with '*' in front when its bullet shows.
    static std::vector<std::u16string> Lines(uint32_t blurb) {
        std::vector<std::u16string> out;
        const uint32_t list = FrameGetChild(blurb, GM_BLURB_CHILD_LIST);
        uint32_t line = 0, code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &line, &code);
        while (line) {
            CArray<char16_t> text(16);
            CtlTextMlGetCodedText(FrameGetChild(line, GM_BLURB_LINE_CHILD_TEXT), &text);
            const uint32_t bullet = FrameGetChild(line, GM_BLURB_LINE_CHILD_BULLET);
            std::u16string s = bullet && FrameIsShown(bullet) ? u"*" : u"";
            out.push_back(s + std::u16string(text.Count() ? text.Ptr() : u""));
            // Steps on by the code of the current item; when none follows, the line becomes 0 and
            // the loop ends.
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, code, &line, &code);
        }
        return out;
    }
};

} // namespace gmblurbtest
} // namespace

using namespace gmblurbtest;

TEST_F(GmBlurbTest, WithoutStoredEntriesTheBoxLeavesAtOnce) {
    const uint32_t blurb = Enqueue(GmBlurbProc, nullptr);
    // With nothing to list, the box asks to leave during its creation, so it is neither faded in
    // nor heard.
    EXPECT_FALSE(FadedIn(blurb));
    EXPECT_NE(UiFrameQueueGetActive(), blurb);
    EXPECT_EQ(s_blurb.sounds, 0);
}

TEST_F(GmBlurbTest, ShowsTheStoredLinesWithSoundForTwentyOneSecondsThenFades) {
    const std::u16string head = TextEncodeId(801), line = TextEncodeId(802);
    s_blurb.entries = {{head, GM_BLURB_HEADING}, {line, 0}};
    const uint32_t blurb = Enqueue(GmBlurbProc, nullptr);
    ASSERT_NE(blurb, 0u);
    EXPECT_TRUE(FadedIn(blurb));
    EXPECT_EQ(s_blurb.sounds, 1);
    // A heading has no bullet at all; the later line shows its own.
    EXPECT_EQ(Lines(blurb), (std::vector<std::u16string>{head, u"*" + line}));
    // Code 0 belongs to the first line added, here the heading.
    EXPECT_EQ(FrameGetChild(CtlFrameListGetItemFrameId(FrameGetChild(blurb, 0), 0),
                            GM_BLURB_LINE_CHILD_BULLET),
              0u);
    // The two steps end at 20.9 and 21.1 seconds, on either side of the 21 second limit.
    FrameTimerAdvance(20.9f);
    EXPECT_FALSE(FadedOut(blurb));
    FrameTimerAdvance(0.2f);
    EXPECT_TRUE(FadedOut(blurb));
}

TEST_F(GmBlurbTest, BulletsShowOnceASecondLineComes) {
    const std::u16string a = TextEncodeId(811), b = TextEncodeId(812), c = TextEncodeId(813);
    s_blurb.entries = {{a, 0}};
    const uint32_t blurb = Enqueue(GmBlurbProc, nullptr);
    // A lone line shows no bullet, so the star is missing until the second line comes.
    EXPECT_EQ(Lines(blurb), (std::vector<std::u16string>{a}));
    Post(b, 0);
    EXPECT_EQ(Lines(blurb), (std::vector<std::u16string>{u"*" + a, u"*" + b}));
    // A new list replaces what was shown.
    Post(c, GM_BLURB_NEW_LIST);
    // The new list has one line again, so its bullet is hidden too.
    EXPECT_EQ(Lines(blurb), (std::vector<std::u16string>{c}));
}

TEST_F(GmBlurbTest, AfterWithdrawalTheNextLineStartsAFreshListAndSoundsAgain) {
    const std::u16string a = TextEncodeId(821), b = TextEncodeId(822);
    s_blurb.entries = {{a, 0}};
    const uint32_t blurb = Enqueue(GmBlurbProc, nullptr);
    EXPECT_EQ(s_blurb.sounds, 1);
    FrameBroadcastMsg(UI_MSG_CHAR_NAMED_VALUES_CLEARED, nullptr, nullptr);
    EXPECT_TRUE(FadedOut(blurb));
    // The old line is still there while the box fades; it is dropped when the next line arrives.
    EXPECT_EQ(Lines(blurb), (std::vector<std::u16string>{a}));
    Post(b, 0);
    EXPECT_EQ(Lines(blurb), (std::vector<std::u16string>{b}));
    // The second sound comes from the fresh list, although the same box was already heard once.
    EXPECT_EQ(s_blurb.sounds, 2);
}

TEST_F(GmBlurbTest, BadServerTextsAreLeftOutAndADoubleClickDismisses) {
    const std::u16string a = TextEncodeId(831);
    const std::u16string broken = u"\x8105"; // a continued digit at the end: not whole
    s_blurb.entries = {{a, 0}};
    const uint32_t blurb = Enqueue(GmBlurbProc, nullptr);
    // Three notices that must add nothing: a broken text, an empty one and a message without data.
    Post(broken, 0);
    Post(u"", 0);
    FrameBroadcastMsg(UI_MSG_CHAR_NAMED_VALUE_ADDED, nullptr, nullptr);
    EXPECT_EQ(Lines(blurb), (std::vector<std::u16string>{a}));
    EXPECT_EQ(UiFrameQueueGetActive(), blurb);
    // A zeroed message passes for a press of the left button, so setting doubleClick is all that
    // separates the two deliveries.
    FrameMsgMouse mouse{};
    Deliver(blurb, FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    EXPECT_EQ(UiFrameQueueGetActive(), blurb);
    mouse.doubleClick = 1;
    Deliver(blurb, FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    EXPECT_NE(UiFrameQueueGetActive(), blurb);
    // Dismissal skips the fade and sets the opacity to 0 at once.
    EXPECT_EQ(FrameGetOpacity(blurb), 0.0f);
    // The frame itself survives, since the box leaves its removal to the queue.
    EXPECT_TRUE(FrameIsValid(blurb));
}

TEST_F(GmBlurbTest, ABadLineAfterWithdrawalDoesNotBringBackTheOldLines) {
    const std::u16string a = TextEncodeId(841);
    s_blurb.entries = {{a, 0}};
    const uint32_t blurb = Enqueue(GmBlurbProc, nullptr);
    FrameBroadcastMsg(UI_MSG_CHAR_NAMED_VALUES_CLEARED, nullptr, nullptr);
    // Goes past the one second fade, so the box is fully hidden before the bad line arrives.
    FrameTimerAdvance(1.1f);
    FrameLayoutRun();
    // Forgets the fades recorded so far; otherwise the first fade-in would satisfy the check
    // below.
    s_queueFades.clear();
    Post(u"\x8105", 0); // not a whole coded text
    FrameTimerAdvance(0.1f);
    FrameLayoutRun();
    EXPECT_FALSE(FadedIn(blurb));
    // The one sound is from the first showing; the rejected line adds none.
    EXPECT_EQ(s_blurb.sounds, 1);
    EXPECT_NE(UiFrameQueueGetActive(), blurb);
}
