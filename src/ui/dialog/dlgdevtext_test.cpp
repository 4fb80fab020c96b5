/*
 * Tests the description text by itself with hand-made style records, then the built viewer through
 * its frames. The text tests need no window. The viewer test creates the dialog under the
 * fixture's parent, finds the list through the view child and addresses items by code, so it
 * depends on the order in which the viewer adds them.
 */
#include "ui/dialog/dlgdevtext.h"

#include "base/rtl/array.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictldlg.h"
#include "ui/dialog/dlg_test_util.h"

#include <string>

namespace {
namespace dlgdevtexttest {

// An empty array gives an empty string, so Ptr() is not read when nothing was written.
std::u16string Describe(uint32_t style, const DlgDevTextStyleInfo* info) {
    CArray<char16_t> out;
    DlgDevTextDescribe(style, info, &out);
    return out.Count() ? out.Ptr() : u"";
}

TEST(DlgDevTextDescribe, NamesTheStyleFontEffectsColourAndHeight) {
    // By position: font 2, effects 0x9, red 171, green 5, blue 16 and height 13.
    const DlgDevTextStyleInfo info{2, 0x9, 0xAB, 0x5, 0x10, 13.0f};
    EXPECT_EQ(Describe(7, &info), u"    * Style: HEADER_1 (7)\n"
                                  u"    * Font: TITLEBAR (2)\n"
                                  u"    * Effects: 0x9 (Bold, Outline)\n"
                                  u"    * Color (RGB): 0xAB510 (171, 5, 16)\n"
                                  u"    * Height: 13.0\n\n");
}

TEST(DlgDevTextDescribe, EffectBitsListTheirNamesAndAQuestionMarkForTheRest) {
    struct Case {
        uint32_t effects;
        const char16_t* line;
    };
    // 0x200 is the first bit past the named ones, alone and mixed with Bold. 0x1A0 is 0x20 + 0x80
    // + 0x100 and checks that the last name gets the bracket instead of a comma.
    const Case cases[] = {
        {0, u"    * Effects: 0\n"},
        {0x9, u"    * Effects: 0x9 (Bold, Outline)\n"},
        {0x200, u"    * Effects: 0x200 (?)\n"},
        {0x201, u"    * Effects: 0x201 (Bold, ?)\n"},
        {0x1A0, u"    * Effects: 0x1a0 (Shadow Inverse, Strikeout, Underline)\n"},
    };
    for (const Case& c : cases) {
        const DlgDevTextStyleInfo info{0, c.effects, 0, 0, 0, 0};
        const std::u16string text = Describe(0, &info);
        EXPECT_NE(text.find(c.line), std::u16string::npos) << std::hex << c.effects;
    }
}

TEST(DlgDevTextDescribe, UnknownStylesAndFontsShowAQuestionMark) {
    // Font 8 and style 12 are each one past the end of their name tables, the nearest index that
    // must give the question mark.
    const DlgDevTextStyleInfo info{8, 0, 0, 0, 0, 0};
    const std::u16string text = Describe(12, &info);
    EXPECT_EQ(text.find(u"    * Style: ? (12)\n    * Font: ? (8)\n"), 0u) << text.size();
    // A style the tables lack says so instead of reading a record.
    EXPECT_EQ(Describe(3, nullptr), u"    * Style: CONTROL (3)\n    * (no record)\n\n");
}

class DlgDevTextTest : public DlgTest {};

TEST_F(DlgDevTextTest, TheViewerListsEveryStyleAndMarkupColour) {
    const uint32_t viewer = FrameCreate(m_parent, 0, 17, DlgDevTextProc, nullptr, u"DevText");
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(FrameHasClass(viewer, UiCtlDlgProc));
    EXPECT_TRUE(FrameTestStyles(viewer, 0x20));
    const uint32_t view = FrameGetChild(viewer, DLG_DEV_TEXT_CHILD_VIEW);
    ASSERT_TRUE(view);
    const uint32_t list = CtlViewGetPage(view);
    ASSERT_TRUE(list);
    // Per style a sample in that style and its description; then one line per colour.
    for (uint32_t i = 0; i < DLG_DEV_TEXT_STYLES; ++i) {
        const uint32_t sample = CtlFrameListGetItemFrameId(list, 2 * i);
        ASSERT_TRUE(sample) << i;
        EXPECT_EQ(FrameGetTextStyle(sample), i);
        CArray<char16_t> coded;
        CtlTextGetCodedText(sample, &coded);
        EXPECT_EQ(std::u16string(coded.Ptr()), TextEncodeId(41)) << i;
        CArray<char16_t> about;
        CtlTextGetDecodedText(CtlFrameListGetItemFrameId(list, 2 * i + 1), &about);
        EXPECT_EQ(std::u16string(about.Ptr()).find(u"    * Style: "), 0u) << i;
    }
    // The 15 styles take codes 0 to 29 and the 15 colours 30 to 44, so this is 44, the line for
    // @Warning.
    const uint32_t last = CtlFrameListGetItemFrameId(list, 2 * DLG_DEV_TEXT_STYLES + 14);
    ASSERT_TRUE(last);
    EXPECT_EQ(FrameGetTextStyle(last), 9u);
    CArray<char16_t> markup;
    CtlTextMlGetCodedText(last, &markup);
    EXPECT_NE(std::u16string(markup.Ptr()).find(u"<c=@Warning>@Warning</c>"), std::u16string::npos);
    // A colour line is a whole coded string, which the text system decodes.
    EXPECT_TRUE(TextValidateCoded(markup.Ptr()));
    // Code 45 must be free: a colour added to the viewer makes this fail until the counts here are
    // raised.
    EXPECT_FALSE(CtlFrameListGetItemFrameId(list, 2 * DLG_DEV_TEXT_STYLES + 15));
    FrameDestroy(viewer);
}

} // namespace dlgdevtexttest
} // namespace
