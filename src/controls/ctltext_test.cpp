#include "controls/ctltext.h"

#include "controls/ctl_test_util.h"

using namespace ctltest;

namespace {

class CtlTextTest : public CtlTest {
  protected:
    // The array ends in a terminator even when nothing is decoded yet, so building the string from
    // the bare pointer is fine.
    static std::u16string Decoded(uint32_t id) {
        CArray<char16_t> out(16);
        CtlTextGetDecodedText(id, &out);
        return std::u16string(out.Ptr());
    }
    static std::u16string Coded(uint32_t id) {
        CArray<char16_t> out(16);
        CtlTextGetCodedText(id, &out);
        return std::u16string(out.Ptr());
    }
};

// Holds decodes back so that the pending state can be seen.
struct TextPendingDecode {
    void (*done)(uintptr_t, const char16_t*);
    uintptr_t param;
    std::u16string text;
};
// Outlives a single test, so it is emptied before the hook that fills it is installed.
std::vector<TextPendingDecode> s_textPending;

} // namespace

TEST_F(CtlTextTest, EmptyControlMeasuresNothingOrOneLineAndDrawsNothing) {
    const uint32_t plain = Ctl(CtlTextProc, 0, 0, 0, 100, 20);
    const uint32_t single = Ctl(CtlTextProc, CTLTEXT_STYLE_SINGLE_LINE, 0, 0, 100, 20, nullptr, 2);
    EXPECT_EQ(Measure(plain, 100, 100), (Coord2f{0, 0}));
    // No text is set, yet the single-line style keeps the height of one line, 12.
    EXPECT_EQ(Measure(single, 100, 100), (Coord2f{0, 12}));
    EXPECT_TRUE(Draw(plain, 0x40, 100, 20).empty());
    EXPECT_EQ(Decoded(plain), u"");
    EXPECT_EQ(Coded(plain), u"");
}

TEST_F(CtlTextTest, CodedTextIsDecodedAndTheParentTold) {
    const uint32_t id = Ctl(CtlTextProc, 0, 0, 0, 100, 40, u"Hello");
    EXPECT_EQ(Decoded(id), u"Hello");
    EXPECT_EQ(Coded(id), u"Hello");
    // Creation with a coded string already leads to one decoded notice; its value is 0, as given
    // to FrameTextDecode on creation.
    ASSERT_EQ(s_ctlNotes.size(), 1u);
    EXPECT_EQ(s_ctlNotes[0], (CtlNote{1, CTLTEXT_NOTIFY_DECODED, 0, 0}));
    // Five characters of 10 give 50, in one line of 12.
    EXPECT_EQ(Measure(id, 100, 100), (Coord2f{50, 12}));
    const auto drawn = Draw(id, 0x40, 100, 40);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, u"Hello");
    EXPECT_FLOAT_EQ(drawn[0].rect.y1, 40); // top edge without alignment styles
}

TEST_F(CtlTextTest, PreviousTextStaysUntilTheDecodedTextArrives) {
    const uint32_t id = Ctl(CtlTextProc, 0, 0, 0, 100, 40);
    CtlTextSetText(id, u"old");
    s_textPending.clear();
    frametest::TestFontText().textDecode =
        [](const char16_t* coded, void (*done)(uintptr_t, const char16_t*), uintptr_t param) {
            // Copies the coded string and keeps the callback with its param, which must be handed
            // back unchanged when the answer is delivered.
            s_textPending.push_back(TextPendingDecode{done, param, coded});
        };
    CtlTextSetCodedText(id, u"new");
    // While the answer is pending the getter returns an empty string, not "old", because setting
    // coded text resets decodedStart to -1. The coded string can be read at once.
    EXPECT_EQ(Decoded(id), u"");
    EXPECT_EQ(Coded(id), u"new");
    ASSERT_EQ(s_textPending.size(), 1u);
    // Delivers the answer by hand. It lands behind the coded string, so both getters now return
    // their own part.
    s_textPending[0].done(s_textPending[0].param, u"NEW");
    EXPECT_EQ(Decoded(id), u"NEW");
    EXPECT_EQ(Coded(id), u"new");
}

TEST_F(CtlTextTest, LanguageChangeDecodesCodedTextAgainButNotLiteralText) {
    const uint32_t coded = Ctl(CtlTextProc, 0, 0, 0, 100, 40, u"abc");
    const uint32_t literal = Ctl(CtlTextProc, 0, 0, 50, 100, 40, nullptr, 2);
    CtlTextSetText(literal, u"lit");
    // Creating the coded control has already produced a notice, which would spoil the count below.
    s_ctlNotes.clear();
    FrameSetLanguage(1, FRAME_LANGUAGE_FLAG);
    // A single notice, from the control with code 1, shows that the literal text was not decoded
    // again.
    ASSERT_EQ(s_ctlNotes.size(), 1u);
    EXPECT_EQ(s_ctlNotes[0].code, 1u);
    EXPECT_EQ(s_ctlNotes[0].p1, 1u); // the broadcast's second word
    EXPECT_EQ(Decoded(coded), u"abc");
    EXPECT_EQ(Decoded(literal), u"lit");
}

TEST_F(CtlTextTest, StylesChooseTheLayoutFlags) {
    struct Case {
        uint32_t styles;
        // "abc" is 30 x 12 in a control of 100 x 40. Centred, x0 is (100 - 30) / 2 = 35; at the
        // right it is 70. At the top y0 is 40 - 12 = 28, and vertically centred (40 - 12) / 2 =
        // 14.
        float x0, y0;
    } cases[] = {
        {0, 0, 28},
        {CTLTEXT_STYLE_CENTER, 35, 28},
        {CTLTEXT_STYLE_RIGHT, 70, 28},
        {CTLTEXT_STYLE_BOTTOM, 0, 0},
        {CTLTEXT_STYLE_VCENTER | CTLTEXT_STYLE_RIGHT, 70, 14},
    };
    uint32_t code = 10;
    for (const Case& c : cases) {
        // Each control gets a code of its own, because they all stay alive under the same parent.
        const uint32_t id = Ctl(CtlTextProc, c.styles, 0, 0, 100, 40, nullptr, ++code);
        CtlTextSetText(id, u"abc");
        const auto drawn = Draw(id, 0x40, 100, 40);
        ASSERT_EQ(drawn.size(), 1u) << c.styles;
        EXPECT_FLOAT_EQ(drawn[0].rect.x0, c.x0) << c.styles;
        EXPECT_FLOAT_EQ(drawn[0].rect.y0, c.y0) << c.styles;
    }
}

TEST_F(CtlTextTest, ColourAndEffectsReachTheTextAndSameValuesChangeNothing) {
    const uint32_t id = Ctl(CtlTextProc, 0, 0, 0, 100, 40);
    CtlTextSetText(id, u"x");
    const uint32_t red = 0xFFFF0000;
    CtlTextSetColor(id, &red);
    CtlTextSetEffects(id, CTL_TEXT_EFFECT_UNDERLINE);
    const auto drawn = Draw(id, 0x40, 100, 40);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].color, red);
    EXPECT_EQ(drawn[0].effects & CTL_TEXT_EFFECT_UNDERLINE, CTL_TEXT_EFFECT_UNDERLINE);
    Frame* frame = IFrameFromId(id);
    // Cleared by hand, so that any bit found below comes from the calls that follow.
    frame->content->invalid = 0;
    CtlTextSetColor(id, &red);
    CtlTextSetEffects(id, CTL_TEXT_EFFECT_UNDERLINE);
    EXPECT_EQ(IFrameContentInvalidMask(frame), 0u);
    const uint32_t blue = 0xFF0000FF;
    CtlTextSetColor(id, &blue);
    // A different colour invalidates the text layer and no other.
    EXPECT_EQ(IFrameContentInvalidMask(frame), 0x40u);
}

TEST_F(CtlTextTest, ModelKindKeepsItsModelsAndRecoloursThemAtOnce) {
    const uint32_t id = Ctl(CtlTextProc, CTLTEXT_STYLE_MODEL, 0, 0, 100, 40);
    CtlTextSetText(id, u"ab cd");
    FrameGrLog& log = FrameGrLogGet();
    Draw(id, 0x40, 100, 40);
    // Read after the draw, because building the models sets their colour too and would be counted.
    const unsigned before = log.modelColorSets;
    const uint32_t green = 0xFF00FF00;
    FrameSendMsg(id, CTLTEXT_MSG_SET_MODEL_COLOR, const_cast<uint32_t*>(&green), nullptr);
    // The whole text, space included, is one model here, so a new colour makes one call.
    EXPECT_EQ(log.modelColorSets, before + 1);
    EXPECT_EQ(log.lastModelColor, green);
    // A content update that does not rebuild the text drops the kept models.
    Draw(id, 0x10, 100, 40);
    // White differs from the green set before, so the message is not cut short as unchanged; the
    // count stays because no kept model is left to colour.
    const uint32_t white = 0xFFFFFFFF;
    FrameSendMsg(id, CTLTEXT_MSG_SET_MODEL_COLOR, const_cast<uint32_t*>(&white), nullptr);
    EXPECT_EQ(log.modelColorSets, before + 1);
}

TEST_F(CtlTextTest, ModelColourOnAPlainTextIsAProgrammingError) {
    const uint32_t id = Ctl(CtlTextProc, 0, 0, 0, 100, 40);
    const uint32_t c = 0xFF000000;
    // The assertion comes before the colour is read, and its text names the style that the pattern
    // looks for.
    EXPECT_DEATH(FrameSendMsg(id, CTLTEXT_MSG_SET_MODEL_COLOR, const_cast<uint32_t*>(&c), nullptr),
                 "CTLTEXT_STYLE_MODEL");
}
