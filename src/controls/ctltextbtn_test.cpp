/*
 * Drives the text button by mouse, keys and messages, and checks which notifications it sends and
 * what it draws. Each test makes its button through Button; sent notifications gather in
 * s_ctlNotes, which is cleared where earlier ones would spoil an exact comparison.
 */
#include "controls/ctltextbtn.h"

#include "controls/ctl_test_util.h"

using namespace ctltest;

namespace {

class CtlTextBtnTest : public CtlTest {
  protected:
    uint32_t Button(uint32_t styles = 0) {
        const uint32_t id = Ctl(CtlTextBtnProc, styles, 100, 100, 80, 20, nullptr, 3);
        FrameSetMouseFlags(id, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
        return id;
    }
    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const CtlNote& n : s_ctlNotes)
            ids.push_back(n.id);
        return ids;
    }
    // Has room for 31 characters and the terminator.
    static std::u16string Text(uint32_t id) {
        char16_t buffer[32];
        CtlTextBtnGetText(id, buffer, 32);
        return buffer;
    }
};

} // namespace

TEST_F(CtlTextBtnTest, LiteralTextIsCutToItsMaximumAndSurvivesALanguageChange) {
    const uint32_t id = Button();
    CtlTextBtnSetText(id, u"ab", 1);
    EXPECT_EQ(Text(id), u"a");
    // The text is literal, so a language change must not send it to be decoded.
    FrameSetLanguage(2, 0);
    EXPECT_EQ(Text(id), u"a");
    CtlTextBtnSetCodedText(id, u"coded");
    EXPECT_EQ(Text(id), u"coded");
    // Setting the coded text has already sent one notification; only the one from the language
    // change should be left to compare.
    s_ctlNotes.clear();
    FrameSetLanguage(3, 0);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTL_TEXTBTN_NOTIFY_TEXT_DECODED});
}

TEST_F(CtlTextBtnTest, DragOutLosesTheClickAndBackInRestoresIt) {
    Button();
    Move(110, 110);
    Press(0, 110, 110, 1);
    Move(300, 300, 1);
    Release(0, 300, 300, 0);
    // Hover notifications can land in the same list, so clicks are counted by id.
    const auto clicks = [&] {
        unsigned n = 0;
        for (uint32_t id : Ids())
            n += id == CTL_TEXTBTN_NOTIFY_CLICK;
        return n;
    };
    EXPECT_EQ(clicks(), 0u);
    Move(110, 110);
    Press(0, 110, 110, 1);
    Move(300, 300, 1);
    Move(110, 110, 1);
    Release(0, 110, 110, 0);
    // The list is not cleared between the drags, so the 1 covers both: none from the first, one
    // from the second.
    EXPECT_EQ(clicks(), 1u);
}

TEST_F(CtlTextBtnTest, EnterClicksOnKeyUpOrOnKeyDownByStyle) {
    const uint32_t id = Button();
    FrameSetFocus(id);
    Down(KEY_ENTER);
    // Without the style, key down only marks the button as pressed.
    EXPECT_TRUE(s_ctlNotes.empty());
    Up(KEY_ENTER);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTL_TEXTBTN_NOTIFY_CLICK});
    FrameDestroy(id);
    s_ctlNotes.clear();
    const uint32_t press = Button(CTL_TEXTBTN_STYLE_CLICK_ON_PRESS);
    FrameSetFocus(press);
    Down(KEY_SPACE);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTL_TEXTBTN_NOTIFY_CLICK});
    // The release must add nothing to the click already sent on key down.
    Up(KEY_SPACE);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTL_TEXTBTN_NOTIFY_CLICK});
}

TEST_F(CtlTextBtnTest, DrawsUnderlinedInItsColoursAndKeepsModelsToRecolour) {
    const uint32_t id = Button(CTL_TEXTBTN_STYLE_OVERRIDE_COLOR);
    CtlTextBtnSetText(id, u"link", 10);
    auto drawn = Draw(id, 0x40, 80, 20);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].color, 0xFF64BEEBu);
    EXPECT_TRUE(drawn[0].effects & 0x100);
    Move(110, 110);
    drawn = Draw(id, 0x40, 80, 20);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].color, 0xFF78D2FFu);
    const uint32_t tint = 0xFF123456;
    FrameSendMsg(id, CTL_TEXTBTN_MSG_SET_OVERRIDE_COLOR, const_cast<uint32_t*>(&tint), nullptr);
    // Nothing is drawn between the message and this check, so the colour must have reached the
    // models kept from the last draw.
    EXPECT_EQ(FrameGrLogGet().lastModelColor, tint);
    EXPECT_EQ(Measure(id, 200, 100), (Coord2f{40, 12}));
}
