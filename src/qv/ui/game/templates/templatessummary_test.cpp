/*
 * Checks the summary's texts by rebuilding the expected coded strings with the text functions,
 * with text ids written as plain numbers so that a changed constant fails. Some tests need only a
 * text context and some no fixture at all; the profession lines run in the world of
 * TemplatesWorldTest, because they depend on what a character can take.
 */
#include "qv/ui/game/templates/templatessummary.h"

#include "engine/text/coded.h"
#include "engine/text/text_test_util.h"
#include "qv/const/const.h"
#include "qv/ui/game/templates/templateshelpers.h"
#include "qv/ui/game/templates/templateshelpers_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {
namespace templatessummarytest {

class TemplatesSummaryTest : public TextContextTest {
  protected:
    void TearDown() override {
        TextReleaseBuffers();
        TextContextTest::TearDown();
    }
};

// Stands in for the attribute name lookup: attribute 4 becomes text id 2004, so a wrong attribute
// shows in the encoded text.
uint32_t AttribName(uint32_t attrib) {
    return 2000 + attrib;
}

std::u16string Entry(uint32_t rank, uint32_t attrib) {
    return TextEncode(47348, TEXT_PARAM_NUM1, rank, TEXT_PARAM_CODED1,
                      TextEncodeId(AttribName(attrib)), 0u);
}

// The second half stores ranks 9, 12, 5 and 3 for attributes 4, 7, 77 and 3; 77 drops out, and the
// rest must read 3, 9, 12.
TEST_F(TemplatesSummaryTest, AttributeLineRunsFromTheLowestRankToTheHighest) {
    AccountTemplateDataSkill data{};
    EXPECT_EQ(TemplatesSummaryAttribText(data, AttribName), nullptr);

    data.attribCount = 1;
    data.attrib[0] = 4;
    data.attribValue[0] = 9;
    EXPECT_EQ(std::u16string(TemplatesSummaryAttribText(data, AttribName)), Entry(9, 4))
        << "one attribute has no separator";

    data.attribCount = 4;
    data.attrib[1] = 7, data.attribValue[1] = 12;
    data.attrib[2] = 77, data.attribValue[2] = 5; // no such attribute
    data.attrib[3] = 3, data.attribValue[3] = 3;
    std::u16string expected = Entry(3, 3);
    expected = TextConcatCoded(TextEncodeAppendId(expected.c_str(), 9), Entry(9, 4).c_str());
    expected = TextConcatCoded(TextEncodeAppendId(expected.c_str(), 9), Entry(12, 7).c_str());
    EXPECT_EQ(std::u16string(TemplatesSummaryAttribText(data, AttribName)), expected);

    data.attribCount = 200; // a count out of range reads no further than the array
    EXPECT_NE(TemplatesSummaryAttribText(data, AttribName), nullptr);
}

TEST_F(TemplatesSummaryTest, WarningTextWrapsTheCodedText) {
    const std::u16string inner = TextEncodeId(700);
    std::u16string expected = TextEncode(8, TEXT_PARAM_LITERAL1, u"<c=@Warning>", 0u);
    expected = TextConcatCoded(expected.c_str(), inner.c_str());
    expected = TextConcatCoded(expected.c_str(), TextEncode(8, TEXT_PARAM_LITERAL1, u"</c>", 0u));
    EXPECT_EQ(std::u16string(TemplatesSummaryWarningText(inner.c_str())), expected);
}

TEST(TemplatesSummaryRulesTest, LoadErrorsHaveTheirTexts) {
    EXPECT_EQ(TemplatesSummaryLoadErrorText(ACCT_TEMPLATE_ERROR_DATA), 47349u);
    EXPECT_EQ(TemplatesSummaryLoadErrorText(ACCT_TEMPLATE_ERROR_FILE), 47351u);
    EXPECT_EQ(TemplatesSummaryLoadErrorText(ACCT_TEMPLATE_ERROR_NAME), 47350u);
    EXPECT_EQ(TemplatesSummaryLoadErrorText(ACCT_TEMPLATE_ERROR_NONE), 47350u);
}

// Filled by the PvP test and read through SkillData, a plain function pointer that cannot carry
// the map itself; the test clears it at its end.
std::map<uint32_t, ConstSkillData> s_skills;
const ConstSkillData* SkillData(uint32_t skill) {
    auto it = s_skills.find(skill);
    return it == s_skills.end() ? nullptr : &it->second;
}

TEST(TemplatesSummaryRulesTest, PvpContextShowsThePvpVersions) {
    ConstSkillData ordinary{};
    ordinary.linkedSkill = 2000;
    ConstSkillData pvp{};
    pvp.flags = TEMPLATES_SKILLFLAG_PVP_VERSION;
    pvp.linkedSkill = 23;
    ConstSkillData single{};
    single.linkedSkill = SKILLS;
    // 23 and 2000 link to each other, as an ordinary skill and its PvP version; 24 links to
    // SKILLS, the first value that does not count as a link.
    s_skills = {{23, ordinary}, {2000, pvp}, {24, single}};
    struct Case {
        uint32_t skill;
        bool pvpContext;
        bool codexMap;
        uint32_t shown;
    };
    // 2000 stays 2000 although it links to 23, because of its flag. 411 becomes 3068 only when
    // both the PvP context and the codex map are set. 999 has no record, so SkillData returns null
    // and the id passes through.
    const Case cases[] = {
        {23, false, false, 23},  {23, true, false, 2000}, {2000, true, false, 2000},
        {24, true, false, 24},   {0, true, true, 0},      {411, true, true, 3068},
        {411, false, true, 411}, {411, true, false, 411}, {999, true, false, 999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemplatesSummaryShownSkill(c.skill, c.pvpContext, c.codexMap, SkillData), c.shown)
            << c.skill << " " << c.pvpContext << c.codexMap;
    s_skills.clear();
}

// The records in slots 2 and 4 count; 7 and 8 are costume slots, and the one in slot 3 names no
// PvP item. The largest unlock count is 2, since the 3s belong to skipped records.
TEST(TemplatesSummaryRulesTest, EquipmentColumnsSkipCostumesAndRecordsWithoutAnItem) {
    AccountTemplateDataEquip data{};
    data.count = 5;
    data.items[0] = {2, 10, 1, {1, 0, 0}, 0};
    data.items[1] = {7, 11, 3, {1, 2, 3}, 0}; // costume
    data.items[2] = {3, 0, 3, {1, 2, 3}, 0};  // upgrades only
    data.items[3] = {4, 12, 2, {1, 2, 0}, 0};
    data.items[4] = {8, 13, 3, {1, 2, 3}, 0};
    uint32_t unlocks = 99;
    EXPECT_EQ(TemplatesSummaryEquipColumns(data, &unlocks), 2u);
    EXPECT_EQ(unlocks, 2u);
    // A count past the array and an unlock count past its limit must both be clamped; the zeroed
    // records add no columns.
    data.count = 90;
    data.items[3].unlockCount = 50;
    EXPECT_EQ(TemplatesSummaryEquipColumns(data, &unlocks), 2u);
    EXPECT_EQ(unlocks, ACCT_TEMPLATE_UNLOCKS);
}

using namespace templatestest;

class TemplatesSummaryLineTest : public TemplatesWorldTest {};

// The text ids this world is expected to give for profession names: profession 3 is text 1003.
std::u16string Name(uint32_t profession) {
    return TextEncodeId(1000 + profession);
}
std::u16string Warn(const std::u16string& coded) {
    return TemplatesSummaryWarningText(coded.c_str());
}

// Target 0 gives plain names and agent 1 gives both in the warning colour. The later steps reuse
// the same data: an unused secondary leaves the primary name alone, and primary 0 or the nameless
// 60 gives text 3.
TEST_F(TemplatesSummaryLineTest, SkillProfessionLineWarnsWhatTheTargetCannotTake) {
    AccountTemplateDataSkill data{};
    data.profPrimary = 3;   // monk
    data.profSecondary = 2; // ranger, used through attribute 5
    data.attribCount = 1;
    data.attrib[0] = 5;
    data.attribValue[0] = 4;
    const std::u16string both = TextEncode(767, TEXT_PARAM_CODED1, Name(3).c_str(),
                                           TEXT_PARAM_CODED1 + 1, Name(2).c_str(), 0u);
    EXPECT_EQ(std::u16string(TemplatesSummarySkillProfessionText(0, data)), both);
    const std::u16string warned = TextEncode(767, TEXT_PARAM_CODED1, Warn(Name(3)).c_str(),
                                             TEXT_PARAM_CODED1 + 1, Warn(Name(2)).c_str(), 0u);
    EXPECT_EQ(std::u16string(TemplatesSummarySkillProfessionText(1, data)), warned)
        << "the player is a warrior without the ranger profession";

    data.attrib[0] = 10; // monk attribute: the secondary profession goes unused
    EXPECT_EQ(std::u16string(TemplatesSummarySkillProfessionText(0, data)), Name(3));
    data.profPrimary = 0;
    EXPECT_EQ(std::u16string(TemplatesSummarySkillProfessionText(0, data)),
              std::u16string(TextEncodeId(3)));
    data.profPrimary = 60;
    EXPECT_EQ(std::u16string(TemplatesSummarySkillProfessionText(0, data)),
              std::u16string(TextEncodeId(3)));
}

// Armour that requires profession 3 is first checked against the player's own character, which
// fails, then against agent 2, whose primary is set to 3 and passes.
TEST_F(TemplatesSummaryLineTest, EquipmentProfessionLineNamesTheRequiredProfession) {
    ConstItemPvpItem monkArmour{};
    monkArmour.profession = 3;
    s_world.items[5] = monkArmour;
    AccountTemplateDataEquip data{};
    data.count = 1;
    data.items[0] = {2, 5, 0, {0, 0, 0}, 0};
    EXPECT_EQ(std::u16string(TemplatesSummaryEquipProfessionText(0, data)), Warn(Name(3)));
    s_world.primary[2] = 3;
    EXPECT_EQ(std::u16string(TemplatesSummaryEquipProfessionText(2, data)), Name(3));
    data.items[0].pvpItem = 0;
    EXPECT_EQ(TemplatesSummaryEquipProfessionText(2, data), nullptr) << "nothing required";
    // The player's own character that is not a PvP character stops the check early.
    s_world.pvpCharacter = false;
    EXPECT_EQ(std::u16string(TemplatesSummaryEquipProfessionText(0, data)), Name(0));
}

} // namespace templatessummarytest
} // namespace
