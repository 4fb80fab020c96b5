/*
 * Drives live buttons through simulated mouse, key and timer input or direct messages, then checks
 * what comes out: the notes gathered in s_ctlNotes, the state read back by message, the drawn
 * captions and the measured sizes. The fixture builds each button and wraps the queries. Notes
 * pile up over a whole test, so a test with several steps clears them before the step whose notes
 * it compares.
 */
#include "controls/ctlbutton.h"

#include "controls/ctl_test_util.h"

using namespace ctltest;

namespace {

class CtlBtnTest : public CtlTest {
  protected:
    // Each button is 80 by 20, so with the default position (110, 110) lies inside it and (300,
    // 300) outside. The code tells siblings apart in the notes.
    uint32_t Button(uint32_t styles, float x = 100, float y = 100, uint32_t code = 1) {
        const uint32_t id = Ctl(CtlBtnProc, styles, x, y, 80, 20, nullptr, code);
        FrameSetMouseFlags(id, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
        return id;
    }
    static uint32_t Checked(uint32_t id) {
        // Starts at 9, which is neither state, so a message nobody answers fails the comparison
        // instead of passing for unchecked.
        uint32_t v = 9;
        FrameSendMsg(id, CTLBTN_MSG_GET_CHECKED, nullptr, &v);
        return v;
    }
    static uint32_t Pushed(uint32_t id) {
        uint32_t v = 9;
        FrameSendMsg(id, CTLBTN_MSG_GET_PUSHED, nullptr, &v);
        return v;
    }
    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const CtlNote& n : s_ctlNotes)
            ids.push_back(n.id);
        return ids;
    }
    // Draws at the same 80 by 20 that Button lays out, so the expected centring can be worked out
    // from those numbers.
    static std::vector<CtlDrawn> Caption(uint32_t id) { return Draw(id, 0x40, 80, 20); }
};

} // namespace

TEST_F(CtlBtnTest, ClickNeedsPressAndReleaseOverTheButton) {
    const uint32_t b = Button(0);
    Move(110, 110);
    Press(0, 110, 110, 1);
    EXPECT_EQ(Pushed(b), 1u);
    Move(300, 300, 1); // dragged out
    EXPECT_EQ(Pushed(b), 0u);
    Release(0, 300, 300, 0);
    EXPECT_TRUE(s_ctlNotes.empty());

    Move(110, 110);
    Press(0, 110, 110, 1);
    Move(300, 300, 1);
    Move(110, 110, 1); // and back in
    EXPECT_EQ(Pushed(b), 1u);
    Release(0, 110, 110, 0);
    EXPECT_EQ(Pushed(b), 0u);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTLBTN_NOTIFY_CLICK});
}

TEST_F(CtlBtnTest, DisabledButtonNeitherPushesNorClicks) {
    const uint32_t b = Button(FRAME_STYLE_DISABLED);
    // The click message must be refused as well, not just the mouse input that follows.
    FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
    Move(110, 110);
    Press(0, 110, 110, 1);
    Release(0, 110, 110, 0);
    EXPECT_EQ(Pushed(b), 0u);
    EXPECT_TRUE(s_ctlNotes.empty());
}

TEST_F(CtlBtnTest, ClickOnPressClicksOnceOnThePress) {
    Button(CTLBTN_STYLE_CLICK_ON_PRESS);
    Move(110, 110);
    Press(0, 110, 110, 1);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTLBTN_NOTIFY_CLICK});
    // The release must add nothing: the list still holds the one click from the press.
    Release(0, 110, 110, 0);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTLBTN_NOTIFY_CLICK});
}

TEST_F(CtlBtnTest, CheckBoxTogglesAndSetCheckedNeverNotifies) {
    const uint32_t b = Button(CTLBTN_STYLE_CHECKBOX);
    FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Checked(b), 1u);
    FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Checked(b), 0u);
    // Each click reports the new state first and the click after it, so two clicks give four
    // notes.
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{CTLBTN_NOTIFY_CHECKED, CTLBTN_NOTIFY_CLICK,
                                            CTLBTN_NOTIFY_UNCHECKED, CTLBTN_NOTIFY_CLICK}));
    s_ctlNotes.clear();
    // The new state travels in the pointer value itself; nothing is pointed to.
    FrameSendMsg(b, CTLBTN_MSG_SET_CHECKED, reinterpret_cast<void*>(1), nullptr);
    EXPECT_EQ(Checked(b), 1u);
    EXPECT_TRUE(s_ctlNotes.empty());
}

TEST_F(CtlBtnTest, RadioClickUnchecksItsGroupOnly) {
    const uint32_t r = CTLBTN_STYLE_RADIO;
    // Creation order is sibling order, and the group style opens a new group, giving a1 to a3 and
    // b1 to b2.
    const uint32_t a1 = Button(r | CTLBTN_STYLE_GROUP, 0, 0, 1);
    const uint32_t a2 = Button(r, 0, 30, 2);
    const uint32_t a3 = Button(r, 0, 60, 3);
    const uint32_t b1 = Button(r | CTLBTN_STYLE_GROUP, 0, 90, 4);
    const uint32_t b2 = Button(r, 0, 120, 5);
    // Setting a radio button by message leaves its siblings alone: b1 and b2 are both still
    // checked at the end.
    for (uint32_t id : {a1, a2, b1, b2})
        FrameSendMsg(id, CTLBTN_MSG_SET_CHECKED, reinterpret_cast<void*>(1), nullptr);
    FrameSendMsg(a3, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(
        (std::vector<uint32_t>{Checked(a1), Checked(a2), Checked(a3), Checked(b1), Checked(b2)}),
        (std::vector<uint32_t>{0, 0, 1, 1, 1}));
    // The group members that lose their mark, a1 and a2, send no note of their own.
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{CTLBTN_NOTIFY_CHECKED, CTLBTN_NOTIFY_CLICK}));
    s_ctlNotes.clear();
    // This button is already checked, so no state changes and only the click is reported.
    FrameSendMsg(a3, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTLBTN_NOTIFY_CLICK});
}

TEST_F(CtlBtnTest, CaptionMnemonicIsAHotkeyThatFollowsTheCaption) {
    const uint32_t b = Button(0);
    CtlBtnSetText(b, u"_Save");
    Down(KEY_A + 18); // S
    Up(KEY_A + 18);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTLBTN_NOTIFY_CLICK});
    CtlBtnSetText(b, u"E_xit");
    s_ctlNotes.clear();
    // S belonged to the previous caption and has to stop working once the text is replaced.
    Down(KEY_A + 18);
    Up(KEY_A + 18);
    EXPECT_TRUE(s_ctlNotes.empty());
    Down(KEY_A + 23, 1); // Alt+X
    Up(KEY_A + 23);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTLBTN_NOTIFY_CLICK});
    // No mnemonic at the end or before a punctuation mark.
    for (const char16_t* caption : {u"Exit_", u"E_.xit"}) {
        // X was the hotkey of the caption E_xit, so silence here also shows that the setter
        // dropped the old one.
        CtlBtnSetText(b, caption);
        s_ctlNotes.clear();
        Down(KEY_A + 23);
        Up(KEY_A + 23);
        EXPECT_TRUE(s_ctlNotes.empty());
    }
}

TEST_F(CtlBtnTest, CaptionIsCentredInPushButtonsWithHotkeyEffectAndStateColours) {
    const uint32_t b = Button(0);
    CtlBtnSetText(b, u"Ok");
    auto drawn = Caption(b);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, u"Ok");
    EXPECT_FLOAT_EQ(drawn[0].rect.x0, 30); // (80 - 20) / 2
    EXPECT_EQ(drawn[0].color, 0xFFDCDCDCu);
    EXPECT_TRUE(drawn[0].effects & 0x2);
    FrameEnable(b, false);
    drawn = Caption(b);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].color, 0xFF808080u);
}

TEST_F(CtlBtnTest, BlinkHidesTheCaptionInTurnsAndStoppingShowsIt) {
    const uint32_t b = Button(0);
    CtlBtnSetText(b, u"Go");
    const float period = 0.5f;
    // p1 points to the period, and a null p1 further down ends the blinking. The caption starts
    // out hidden.
    FrameSendMsg(b, CTLBTN_MSG_SET_BLINK, const_cast<float*>(&period), nullptr);
    EXPECT_TRUE(Caption(b).empty());
    // 0.6 is more than one period of 0.5 and less than two, so each advance flips the caption
    // once.
    FrameTimerAdvance(0.6f);
    EXPECT_EQ(Caption(b).size(), 1u);
    FrameTimerAdvance(0.6f);
    EXPECT_TRUE(Caption(b).empty());
    FrameSendMsg(b, CTLBTN_MSG_SET_BLINK, nullptr, nullptr);
    EXPECT_EQ(Caption(b).size(), 1u);
    FrameTimerAdvance(5);
    EXPECT_EQ(Caption(b).size(), 1u);
}

TEST_F(CtlBtnTest, MeasureKeepsTheMinimumWidthFactor) {
    struct Case {
        uint32_t styles;
        float width;
    } cases[] = {{0, 20}, {0x100000, 36}, {0x200000, 54}, {0x300000, 72}};
    uint32_t code = 10;
    for (const Case& c : cases) {
        const uint32_t b = Button(c.styles, 0, 0, ++code);
        // The table holds widths without insets. For style 0 the text is 20 wide, so the button
        // measures 28; the smallest width factor raises 20 to 36 and the button to 44.
        CtlBtnSetText(b, u"ab");
        // The frame adds the button's insets of 4 on every side.
        EXPECT_EQ(Measure(b, 400, 100), (Coord2f{c.width + 8, 20})) << c.styles;
    }
    // Without a caption: a square of one line.
    EXPECT_EQ(Measure(Button(0, 0, 0, 20), 400, 100), (Coord2f{20, 20}));
}

TEST_F(CtlBtnTest, DefaultAndCancelStylesTakeTheirKeys) {
    const uint32_t ok = Button(CTLBTN_STYLE_DEFAULT, 0, 0, 1);
    const uint32_t cancel = Button(CTLBTN_STYLE_CANCEL, 0, 40, 2);
    (void)ok;
    (void)cancel;
    // The test focuses neither button, so the keys have to find them by style; the codes show that
    // Enter clicked the first and Escape the second.
    Down(KEY_ENTER);
    Up(KEY_ENTER);
    Down(KEY_ESCAPE);
    Up(KEY_ESCAPE);
    ASSERT_EQ(s_ctlNotes.size(), 2u);
    EXPECT_EQ(s_ctlNotes[0].code, 1u);
    EXPECT_EQ(s_ctlNotes[1].code, 2u);
}
