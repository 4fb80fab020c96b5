#include "ui/game/agents/gmprofessiontext.h"

#include "text/coded.h"
#include "const/consttext.h"
#include "ui/controls/uictledit_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace gmprofessiontexttest {

std::u16string Abbrev(uint32_t profession) {
    return TextEncodeId(ConstCharGetProfessionAbbrev(profession));
}

// The coded texts need the frame system's text context.
class GmProfessionText : public uiskintest::UiCtlTextTest {};

// Which text is chosen, which abbreviations fill it and whether the level is carried; an
// unknown profession (from a peer or a stale record) shows as none instead of reading past the
// profession table.
TEST_F(GmProfessionText, ChoosesTextByProfessionsAndLevel) {
    const std::u16string war = Abbrev(1), mon = Abbrev(3), none = Abbrev(0);
    struct Case {
        uint32_t primary, secondary, level;
        std::u16string expected;
    };
    const Case cases[] = {
        {3, 0, 20, TextEncode(825, TEXT_PARAM_CODED1, mon.c_str(), TEXT_PARAM_NUM1, 20u, 0)},
        {3, 0, GM_PROFESSION_NO_LEVEL, TextEncode(825, TEXT_PARAM_CODED1, mon.c_str(), 0)},
        {1, 3, 7,
         TextEncode(826, TEXT_PARAM_CODED1, war.c_str(), TEXT_PARAM_CODED1 + 1, mon.c_str(),
                    TEXT_PARAM_NUM1, 7u, 0)},
        {1, 3, GM_PROFESSION_NO_LEVEL,
         TextEncode(826, TEXT_PARAM_CODED1, war.c_str(), TEXT_PARAM_CODED1 + 1, mon.c_str(), 0)},
        {0, 3, 0,
         TextEncode(826, TEXT_PARAM_CODED1, none.c_str(), TEXT_PARAM_CODED1 + 1, mon.c_str(),
                    TEXT_PARAM_NUM1, 0u, 0)},
        {0, 0, 12, TextEncode(705, TEXT_PARAM_NUM1, 12u, 0)},
        {0, 0, GM_PROFESSION_NO_LEVEL, TextEncodeId(1)},
        {200, 0xFFFFFFFE, GM_PROFESSION_NO_LEVEL, TextEncodeId(1)},
        {3, 11, 5, TextEncode(825, TEXT_PARAM_CODED1, mon.c_str(), TEXT_PARAM_NUM1, 5u, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.primary << "/" << c.secondary << " level " << c.level);
        const char16_t* text = GmFormatProfessionText(c.primary, c.secondary, c.level);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(TextValidateCoded(text));
        EXPECT_EQ(std::u16string(text), c.expected);
    }
    TextReleaseBuffers();
}

} // namespace gmprofessiontexttest
} // namespace
