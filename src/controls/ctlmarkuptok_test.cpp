/*
 * Checks that the four token tables take the longest match, ignore letter case and move the text
 * pointer past exactly the matched characters, and that Find and Reset behave.
 */
#include "controls/ctlmarkuptok.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    // The accessor and not the table, so the table is fetched when the case runs.
    const CTokenTable& (*table)();
    const char16_t* text;
    uint32_t value;
    // Characters matched, without what follows: "<brx>" gives 4, as the ">" is left for the
    // caller.
    unsigned consumed;
};

TEST(CtlMarkupTokensTest, TablesParseTheLongestMatch) {
    CtlMarkupTokensInit();
    CtlMarkupTokensInit(); // a second call changes nothing
    const Case cases[] = {
        {CtlMarkupTagTokens, u"<brx>", 1, 4},
        {CtlMarkupTagTokens, u"<br>", 0, 3},
        {CtlMarkupTagTokens, u"<b>", CTL_MARKUP_TAG_OPEN + 6, 2},
        {CtlMarkupTagTokens, u"</FONT>", CTL_MARKUP_TAG_CLOSE + 8, 6},
        {CtlMarkupTagTokens, u"<quote>", 4, 6},
        {CtlMarkupTagTokens, u"<s>", CTL_MARKUP_TAG_OPEN + 12, 2},
        {CtlMarkupAttributeTokens, u"hoverColor=1", 6, 11},
        {CtlMarkupAttributeTokens, u"=x", 10, 1},
        {CtlMarkupAlignTokens, u"right", 3, 5},
        {CtlMarkupColorTokens, u"ItemRare", 0xFFFFD24F, 8},
        {CtlMarkupColorTokens, u"warning", 0xFFED0002, 7},
    };
    for (const Case& c : cases) {
        const char16_t* p = c.text;
        uint32_t value;
        EXPECT_TRUE(c.table().Parse(&p, &value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(unsigned(p - c.text), c.consumed);
    }
    uint32_t value;
    // A failed Find still writes its output, so the caller gets TOKEN_NOT_FOUND and not an unset
    // value.
    EXPECT_FALSE(CtlMarkupColorTokens().Find(u"ItemLegendary", &value));
    EXPECT_EQ(value, TOKEN_NOT_FOUND);
    EXPECT_TRUE(CtlMarkupColorTokens().Find(u"Quest", &value));
    EXPECT_EQ(value, 0xFF00FF00u);
    CtlMarkupTokensReset();
    EXPECT_FALSE(CtlMarkupTokensReady());
}

} // namespace
