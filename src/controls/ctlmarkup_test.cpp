/*
 * Checks the markup parser from single values up to whole texts folded into a style. The fixture
 * sets up the token tables, clears the frame text styles and hooks a log handler, so each test
 * starts with an empty log and can check which error a bad input caused. Fold drives the same
 * chain as a real walk: parse a tag, apply it to the stack, collect the styles at the end. Params
 * feeds the parameter parser alone, without a tag name.
 */
#include "controls/ctlmarkup.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctlmarkuptok.h"
#include "event/frame/frametext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Filled by the handler and shared by all tests, so SetUp empties it, and tests that check several
// inputs in turn clear it themselves.
std::vector<std::u16string> s_markupLog;
void MarkupLogHandler(uint32_t severity, const char16_t* text) {
    // Keeps errors only. The parser's warnings arrive here too, because CtlTextMlReport logs
    // everything at LOG_ERROR.
    if (severity == LOG_ERROR)
        s_markupLog.emplace_back(text);
}

class CtlMarkupTest : public testing::Test {
  protected:
    void SetUp() override {
        CtlMarkupTokensInit();
        IFrameTextStylesClear();
        s_markupLog.clear();
        LogAddHandler(MarkupLogHandler);
    }
    void TearDown() override {
        // Undoes SetUp's registration, so handlers do not pile up from test to test and record a
        // line twice.
        LogRemoveHandler(MarkupLogHandler);
        IFrameTextStylesClear();
    }
    // Walks a text's tags as the layout engine does and folds the style at its end.
    static MarkupStyle Fold(const char16_t* text) {
        CtlMarkupState state;
        // The text colour of 0 tells an untouched style from a "<c>" without a value, which folds
        // to 0xFFFFFFFF.
        state.base = MarkupStyle{0, 0xFF64BEEB, 256, 0xFF78D2FF, 0, 0, -1, 0, 0, {}};
        for (const char16_t* p = text; *p;) {
            if (*p != u'<') {
                ++p;
                continue;
            }
            uint32_t token = 0;
            TagParams params;
            p = CtlTextMl::ParseTag(p, &token, &params);
            // Closing tokens must pass this test as well, since ApplyPairedTag handles both kinds;
            // single tags such as "<br>" never reach the stack.
            if (token & CTL_MARKUP_TAG_OPEN)
                CtlTextMl::ApplyPairedTag(&state, token, params);
        }
        CtlTextMlCollectStyles(&state);
        return state.current;
    }
    static TagParams Params(const char16_t* text) {
        // Zeroed by hand because ConvertParamSeries, unlike ParseTag, does not clear the record,
        // and stray bits would make parameters look redundant.
        TagParams params{};
        CtlTextMl::ConvertParamSeries(text, &params);
        return params;
    }
    static bool Logged(const char16_t* part) {
        for (const auto& line : s_markupLog)
            if (line.find(part) != std::u16string::npos)
                return true;
        return false;
    }
};

} // namespace

TEST_F(CtlMarkupTest, TagNamesMatchWithoutCaseAndLongestFirst) {
    struct Case {
        const char16_t* text;
        uint32_t token;
    } cases[] = {
        {u"<br>", CTL_MARKUP_BR},
        {u"<BR>", CTL_MARKUP_BR},
        {u"<brx>", CTL_MARKUP_BRX},
        {u"<b>", CTL_MARKUP_TAG_OPEN + CTL_MARKUP_B},
        {u"</B>", CTL_MARKUP_TAG_CLOSE + CTL_MARKUP_B},
        {u"<quote=3>", CTL_MARKUP_QUOTE},
        {u"<zz>", CTL_MARKUP_UNKNOWN},
    };
    for (const Case& c : cases) {
        uint32_t token = 0;
        TagParams params;
        const char16_t* end = CtlTextMl::ParseTag(c.text, &token, &params);
        EXPECT_EQ(token, c.token) << std::string(c.text, c.text + StrLen(c.text));
        // The whole input must be consumed, the '>' included, even for the unknown tag.
        EXPECT_EQ(*end, 0);
    }
    // "<bold>" is "<b" with the bad parameter "old".
    uint32_t token = 0;
    TagParams params;
    CtlTextMl::ParseTag(u"<bold>", &token, &params);
    EXPECT_EQ(token, CTL_MARKUP_TAG_OPEN + CTL_MARKUP_B);
    EXPECT_TRUE(Logged(u"Invalid parameter name"));
}

TEST_F(CtlMarkupTest, ValueForms) {
    // Gives "$title" something to find: the tag is defined as "Title", so the lookup has to ignore
    // case, and the expected value is the index 3.
    FrameTextStyleDefine(3, 0, 0, 0xFFFFFFFF, u"Title");
    struct Case {
        const char16_t* text;
        uint32_t value;
        bool ok;
    } cases[] = {
        {u"#32F00d", 0xFF32F00D, true},
        {u"#ff8000", 0xFFFF8000, true},
        {u"@warning", 0xFFED0002, true},
        {u"@Quest", 0xFF00FF00, true},
        {u"$title", 3, true},
        {u"0x1Fz", 0x1F, true},
        {u"1337>", 1337, true},
        {u"#12345", 0, false},
        {u"@nothing", 0, false},
        {u"$none", 0, false},
        {u"x", 0, false},
    };
    for (const Case& c : cases) {
        uint32_t value = 0;
        const char16_t* end = CtlTextMl::ConvertParamUnsigned(c.text, &value, true);
        EXPECT_EQ(end != nullptr, c.ok) << std::string(c.text, c.text + StrLen(c.text));
        // The value is compared only on success; on failure the pointer alone carries the result.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << std::string(c.text, c.text + StrLen(c.text));
        }
    }
    EXPECT_TRUE(Logged(u"non-hex character"));
}

TEST_F(CtlMarkupTest, ThousandsSeparatorEndsTheNumberWithAWarning) {
    uint32_t value = 0;
    const char16_t* end = CtlTextMl::ConvertParamUnsigned(u"1,000", &value, true);
    EXPECT_EQ(value, 1u);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(*end, u',');
    EXPECT_TRUE(Logged(u"digit separator"));
    s_markupLog.clear();
    // The same text without warnings still parses the 1 but must log nothing, as coordinates need.
    CtlTextMl::ConvertParamUnsigned(u"1,000", &value, false);
    EXPECT_TRUE(s_markupLog.empty());
}

TEST_F(CtlMarkupTest, CoordinatesAcceptBlanksAndRefuseOtherForms) {
    for (const char16_t* good : {u"(32,32)", u"( 32 , 32 )", u"(0x20,32)", u"(\t32,\r\n32)"}) {
        // Starting from -1 shows that both numbers were really written. 0x20 is 32, so the hex
        // form expects the same result as the others.
        float v[2] = {-1, -1};
        EXPECT_NE(CtlTextMl::ConvertParamCoordinateFloat(good, 2, v), nullptr);
        EXPECT_EQ(v[0], 32);
        EXPECT_EQ(v[1], 32);
    }
    struct Bad {
        const char16_t* text;
        const char16_t* message;
    } bad[] = {
        {u"(32)", u"only 1 dimension"},
        {u"32,32", u"left parenthesis"},
        {u"(1,2,3)", u"end was not found"},
        {u"(1;2)", u"delimeter"},
    };
    for (const Bad& b : bad) {
        s_markupLog.clear();
        float v[2] = {-1, -1};
        EXPECT_EQ(CtlTextMl::ConvertParamCoordinateFloat(b.text, 2, v), nullptr);
        EXPECT_TRUE(Logged(b.message)) << std::string(b.text, b.text + StrLen(b.text));
    }
}

TEST_F(CtlMarkupTest, ParametersAreReadOnceAndBadOnesSkipped) {
    // The text parameter comes last because it takes everything up to '>', blanks included. The
    // blank inside "(8, 9)" belongs to the coordinate and does not end the parameter.
    const TagParams p = Params(u"=7 color=#000000 size=(8, 9) halign=right text=say hi>");
    EXPECT_EQ(p.specified, CTL_MARKUP_PARAM_VALUE | CTL_MARKUP_PARAM_COLOR | CTL_MARKUP_PARAM_SIZE |
                               CTL_MARKUP_PARAM_HALIGN | CTL_MARKUP_PARAM_TEXT);
    EXPECT_EQ(p.value, 7u);
    EXPECT_EQ(p.halign, uint32_t(CTL_MARKUP_ALIGN_RIGHT));
    EXPECT_EQ(std::u16string(p.text), u"say hi");
    // The second "=" is refused as redundant, and its 2 is then read as a name and skipped, so the
    // first value stays.
    const TagParams twice = Params(u"=1 =2>");
    EXPECT_EQ(twice.value, 1u);
    EXPECT_TRUE(Logged(u"Redundant tag parameter"));
    // The failed alignment leaves its bit clear, and parsing picks up again at the blank before
    // the colour.
    const TagParams bad = Params(u"halign=middle color=#00FF00>");
    EXPECT_EQ(bad.specified, uint32_t(CTL_MARKUP_PARAM_COLOR));
    EXPECT_TRUE(Logged(u"Unknown alignment name"));
}

TEST_F(CtlMarkupTest, LogLinesAreCutAfterTheOffendingTag) {
    // The log context begins at "bogus" and would run to the end of the text if the report did not
    // cut it after the first '>'.
    Params(u"bogus>and the rest of a long text");
    ASSERT_FALSE(s_markupLog.empty());
    const std::u16string& line = s_markupLog.back();
    EXPECT_EQ(line.back(), u'>');
    EXPECT_EQ(line.find(u"rest"), std::u16string::npos);
}

// The three effects combine to 0x1 | 0x100 | 0x80 = 0x181. A stray "</b>" changes nothing, one
// "</b>" closes only one of two open "<b>", and closing the inner colour brings back the outer
// 0xFF010203.
TEST_F(CtlMarkupTest, StackFoldsIntoTheStyle) {
    struct Case {
        const char16_t* text;
        uint32_t textColor, effects, indent;
    } cases[] = {
        {u"<c=#ff8000>", 0xFFFF8000, 0, 0},
        {u"<c=@warning>", 0xFFED0002, 0, 0},
        {u"<c>", 0xFFFFFFFF, 0, 0},
        {u"<b><u><s>", 0, 0x181, 0},
        {u"</b>", 0, 0, 0},
        {u"<b><b>x</b>y", 0, 0x1, 0},
        {u"<b><b>x</b>y</b>z", 0, 0, 0},
        {u"<indent><li>", 0, 0, 2},
        {u"<c=#010203><c=#040506></c>", 0xFF010203, 0, 0},
    };
    for (const Case& c : cases) {
        const MarkupStyle s = Fold(c.text);
        const std::string name(c.text, c.text + StrLen(c.text));
        EXPECT_EQ(s.textColor, c.textColor) << name;
        EXPECT_EQ(s.effects, c.effects) << name;
        EXPECT_EQ(s.indentLevel, c.indent) << name;
    }
}

TEST_F(CtlMarkupTest, AnchorColoursAndText) {
    MarkupStyle s = Fold(u"<a=7 color=#000000>");
    EXPECT_EQ(s.inAnchor, 1u);
    EXPECT_EQ(s.anchorId, 7u);
    EXPECT_EQ(s.anchorColor, 0xFF000000u);
    // Each channel is 0 + 30 = 0x1E. In the next case 0xF0 + 30 is 270, which is capped at 0xFF.
    EXPECT_EQ(s.anchorHoverColor, 0xFF1E1E1Eu);
    s = Fold(u"<a=7 color=#F0F0F0>");
    EXPECT_EQ(s.anchorHoverColor, 0xFFFFFFFFu);
    // An explicit hover colour replaces the derived one, and an anchor without a value gets the id
    // 0xFFFFFFFF.
    s = Fold(u"<a color=#F0F0F0 hoverColor=#010101 text=go>");
    EXPECT_EQ(s.anchorId, 0xFFFFFFFFu);
    EXPECT_EQ(s.anchorHoverColor, 0xFF010101u);
    EXPECT_EQ(std::u16string(s.anchorText), u"go");
    s = Fold(u"<a=1>x</a>");
    EXPECT_EQ(s.inAnchor, 0u);
}

TEST_F(CtlMarkupTest, QuotedPlayerTextCannotOpenTags) {
    CArray<char16_t> out(16);
    CtlTextMlQuote(u"<a=1>click</a><img=0 size=(9,9)>", &out);
    // The count covers the text alone: 14 characters up to "</a>" and 18 for the image tag make
    // 32. Reading through Ptr() also relies on the terminator that the function appends.
    EXPECT_EQ(std::u16string(out.Ptr()), u"<quote=32><a=1>click</a><img=0 size=(9,9)>");
    out.Clear();
    CtlTextMlQuote(u"", &out);
    EXPECT_EQ(std::u16string(out.Ptr()), u"");
}

TEST_F(CtlMarkupTest, TagCutOffByTheEndOfTheTextEndsThere) {
    uint32_t token = 0;
    TagParams params;
    const char16_t* text = u"<c=#ff0000";
    // The returned pointer must rest on the terminator and not one past it, while the value read
    // before the cut is kept.
    EXPECT_EQ(*CtlTextMl::ParseTag(text, &token, &params), 0);
    EXPECT_EQ(params.value, 0xFFFF0000u);
    const char16_t* unknown = u"<nope";
    EXPECT_EQ(*CtlTextMl::ParseTag(unknown, &token, &params), 0);
    EXPECT_EQ(token, uint32_t(CTL_MARKUP_UNKNOWN));
}
