/*
 * Checks the template summary at two levels. The first group calls the text and rule helpers
 * directly, feeding them small hand-made records and comparing coded strings, so no frame is
 * needed. The second group builds real summary and tip frames, drives them with the messages other
 * frames would send, and looks at which children exist, are shown or carry which text. Fake world
 * and store data come from shared statics of the test utilities, and two spy procedures record
 * what the summary tells its skill pictures and its screen. Expected texts are built with the same
 * encoder the code uses, so comparisons are on coded text, not on translated words.
 */
#include "ui/game/skills/templates/templatessummary.h"

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "text/text_test_util.h"
#include "const/const.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/chat/gmchatlog.h"
#include "ui/game/skills/templates/templatesframes_test_util.h"
#include "ui/game/skills/templates/templateshelpers.h"
#include "ui/game/skills/templates/templateshelpers_test_util.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"
#include "ui/game/skills/templates/templatestip.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {
namespace templatessummarytest {

// Gives the text helpers a text context. The encoded text buffers are released before the base
// class takes its context down, so the order in TearDown matters.
class TemplatesSummaryTest : public TextContextTest {
  protected:
    void TearDown() override {
        TextReleaseBuffers();
        TextContextTest::TearDown();
    }
};

// Stands in for the attribute name lookup. Each attribute gets its own text id, such as 2004 for
// attribute 4, so a mixed-up name shows in the comparison.
uint32_t AttribName(uint32_t attrib) {
    return 2000 + attrib;
}

// One expected entry of the attribute line: the rank as a number and the attribute name as nested
// coded text. The closing 0u ends the variable parameter list.
std::u16string Entry(uint32_t rank, uint32_t attrib) {
    return TextEncode(47348, TEXT_PARAM_NUM1, rank, TEXT_PARAM_CODED1,
                      TextEncodeId(AttribName(attrib)), 0u);
}

// Grows one record step by step: no attributes, one, four unsorted, then a count that is too
// large.
TEST_F(TemplatesSummaryTest, AttributeLineRunsFromTheLowestRankToTheHighest) {
    AccountTemplateDataSkill data{};
    // No attributes gives null, not an empty string, so callers must check before they build a
    // string from it.
    EXPECT_EQ(TemplatesSummaryAttribText(data, AttribName), nullptr);

    data.attribCount = 1;
    data.attrib[0] = 4;
    data.attribValue[0] = 9;
    EXPECT_EQ(std::u16string(TemplatesSummaryAttribText(data, AttribName)), Entry(9, 4))
        << "one attribute has no separator";

    // The ranks are stored as 9, 12, 5, 3. Attribute 77 is dropped with its rank 5, and the rest
    // come out as 3, 9, 12, which are attributes 3, 4 and 7.
    data.attribCount = 4;
    data.attrib[1] = 7, data.attribValue[1] = 12;
    data.attrib[2] = 77, data.attribValue[2] = 5; // no such attribute
    data.attrib[3] = 3, data.attribValue[3] = 3;
    std::u16string expected = Entry(3, 3);
    // Text id 9 goes between entries: it is appended to what has been gathered before each further
    // entry, so there is none at either end.
    expected = TextConcatCoded(TextEncodeAppendId(expected.c_str(), 9), Entry(9, 4).c_str());
    expected = TextConcatCoded(TextEncodeAppendId(expected.c_str(), 9), Entry(12, 7).c_str());
    EXPECT_EQ(std::u16string(TemplatesSummaryAttribText(data, AttribName)), expected);

    data.attribCount = 200; // a count out of range reads no further than the array
    EXPECT_NE(TemplatesSummaryAttribText(data, AttribName), nullptr);
}

// The warning is three coded pieces joined in order: the opening colour tag as a literal, the
// inner text untouched, and the closing tag as a literal. The inner text stays coded and is not
// resolved here.
TEST_F(TemplatesSummaryTest, WarningTextWrapsTheCodedText) {
    const std::u16string inner = TextEncodeId(700);
    std::u16string expected = TextEncode(8, TEXT_PARAM_LITERAL1, u"<c=@Warning>", 0u);
    expected = TextConcatCoded(expected.c_str(), inner.c_str());
    expected = TextConcatCoded(expected.c_str(), TextEncode(8, TEXT_PARAM_LITERAL1, u"</c>", 0u));
    EXPECT_EQ(std::u16string(TemplatesSummaryWarningText(inner.c_str())), expected);
}

// The data and file errors have texts of their own. The name error and the no-error value share
// 47350.
TEST(TemplatesSummaryRulesTest, LoadErrorsHaveTheirTexts) {
    EXPECT_EQ(TemplatesSummaryLoadErrorText(ACCT_TEMPLATE_ERROR_DATA), 47349u);
    EXPECT_EQ(TemplatesSummaryLoadErrorText(ACCT_TEMPLATE_ERROR_FILE), 47351u);
    EXPECT_EQ(TemplatesSummaryLoadErrorText(ACCT_TEMPLATE_ERROR_NAME), 47350u);
    EXPECT_EQ(TemplatesSummaryLoadErrorText(ACCT_TEMPLATE_ERROR_NONE), 47350u);
}

// Skill table of the rule test below. It outlives the test, so the test fills it at its start and
// empties it at its end.
std::map<uint32_t, ConstSkillData> s_skills;
// Returns null for an id that is not in the table, which is how the cases with 411 and 999 run
// without skill data. The pointer leads into the map and lasts only as long as its entry.
const ConstSkillData* SkillData(uint32_t skill) {
    auto it = s_skills.find(skill);
    return it == s_skills.end() ? nullptr : &it->second;
}

// Covers the choice of the skill id to show, given the context flags and a lookup function for the
// skill data.
TEST(TemplatesSummaryRulesTest, PvpContextShowsThePvpVersions) {
    ConstSkillData ordinary{};
    ordinary.linkedSkill = 2000;
    ConstSkillData pvp{};
    pvp.flags = TEMPLATES_SKILLFLAG_PVP_VERSION;
    pvp.linkedSkill = 23;
    // A link equal to SKILLS means there is no other version, so 24 stays 24 even in the PvP
    // context.
    ConstSkillData single{};
    single.linkedSkill = SKILLS;
    // 23 and 2000 link to each other, and only 2000 has the PvP flag. That flag is what keeps 2000
    // from being turned back into 23 when it is looked up in the PvP context.
    s_skills = {{23, ordinary}, {2000, pvp}, {24, single}};
    struct Case {
        uint32_t skill;
        bool pvpContext;
        bool codexMap;
        uint32_t shown;
    };
    // Skill 23 becomes 2000 only in the PvP context. Skill 411 becomes 3068 only when the PvP
    // context and the codex map are both set; with just one of them it stays 411. Empty slot 0 and
    // the unknown skill 999 come back unchanged.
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

// Two results are checked together: the number of columns and the largest number of upgrades among
// the records that get a column.
TEST(TemplatesSummaryRulesTest, EquipmentColumnsSkipCostumesAndRecordsWithoutAnItem) {
    AccountTemplateDataEquip data{};
    data.count = 5;
    // The first value of a record is its slot, the second its item and the third its upgrade
    // count. Slots 7 and 8 are skipped, as is the record with item 0, which leaves records 0 and
    // 3.
    data.items[0] = {2, 10, 1, {1, 0, 0}, 0};
    data.items[1] = {7, 11, 3, {1, 2, 3}, 0}; // costume
    data.items[2] = {3, 0, 3, {1, 2, 3}, 0};  // upgrades only
    data.items[3] = {4, 12, 2, {1, 2, 0}, 0};
    data.items[4] = {8, 13, 3, {1, 2, 3}, 0};
    // Starts at a value that cannot be the answer, so the check fails if the function leaves the
    // output unwritten.
    uint32_t unlocks = 99;
    EXPECT_EQ(TemplatesSummaryEquipColumns(data, &unlocks), 2u);
    // The counted records have 1 and 2 upgrades, so the result is 2. The skipped records have 3,
    // which would show here if one of them were counted.
    EXPECT_EQ(unlocks, 2u);
    // Counts beyond their range: 90 records still give two columns, and 50 upgrades are cut to
    // ACCT_TEMPLATE_UNLOCKS.
    data.count = 90;
    data.items[3].unlockCount = 50;
    EXPECT_EQ(TemplatesSummaryEquipColumns(data, &unlocks), 2u);
    EXPECT_EQ(unlocks, ACCT_TEMPLATE_UNLOCKS);
}

using namespace templatestest;

// Runs the profession lines against the fake world, whose s_world holds the characters,
// professions and items that the helpers ask for.
class TemplatesSummaryLineTest : public TemplatesWorldTest {};

// Name text of a profession as the line is expected to use it, for example id 1003 for profession
// 3.
std::u16string Name(uint32_t profession) {
    return TextEncodeId(1000 + profession);
}
// Uses the function that WarningTextWrapsTheCodedText checks by itself, so the line tests only
// have to show which names get the warning.
std::u16string Warn(const std::u16string& coded) {
    return TemplatesSummaryWarningText(coded.c_str());
}

// The first argument is the target agent. Target 0 gives plain names here, while agent 1 is
// checked against its own professions and gets both names wrapped in warnings.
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

    // The secondary profession is still set to 2 in the record. It leaves the line because no
    // attribute of it is used any more, so the line is the primary name alone.
    data.attrib[0] = 10; // monk attribute: the secondary profession goes unused
    EXPECT_EQ(std::u16string(TemplatesSummarySkillProfessionText(0, data)), Name(3));
    data.profPrimary = 0;
    EXPECT_EQ(std::u16string(TemplatesSummarySkillProfessionText(0, data)),
              std::u16string(TextEncodeId(3)));
    // A primary profession of 0 and one out of range, such as 60, both give the text with id 3 in
    // place of a name.
    data.profPrimary = 60;
    EXPECT_EQ(std::u16string(TemplatesSummarySkillProfessionText(0, data)),
              std::u16string(TextEncodeId(3)));
}

// The required profession is taken from the items of the template, here a single armour piece for
// profession 3.
TEST_F(TemplatesSummaryLineTest, EquipmentProfessionLineNamesTheRequiredProfession) {
    ConstItemPvpItem monkArmour{};
    monkArmour.profession = 3;
    s_world.items[5] = monkArmour;
    AccountTemplateDataEquip data{};
    data.count = 1;
    data.items[0] = {2, 5, 0, {0, 0, 0}, 0};
    // Unlike the skill line, target 0 is checked here too, and the name carries the warning.
    EXPECT_EQ(std::u16string(TemplatesSummaryEquipProfessionText(0, data)), Warn(Name(3)));
    // Agent 2 now has the required primary profession, so the same data gives the plain name.
    s_world.primary[2] = 3;
    EXPECT_EQ(std::u16string(TemplatesSummaryEquipProfessionText(2, data)), Name(3));
    data.items[0].pvpItem = 0;
    // Without an item there is no requirement and the result is null, which callers must handle as
    // with the attribute line.
    EXPECT_EQ(TemplatesSummaryEquipProfessionText(2, data), nullptr) << "nothing required";
    // The player's own character that is not a PvP character stops the check early.
    s_world.pvpCharacter = false;
    // The record still has no item, yet the result is the name for profession 0 and not null: the
    // character check comes before the items are looked at.
    EXPECT_EQ(std::u16string(TemplatesSummaryEquipProfessionText(0, data)), Name(0));
}

} // namespace templatessummarytest
} // namespace

namespace {
namespace templatessummaryframetest {

using Skills = std::vector<uint32_t>;

// What the skill pictures of a summary were told, latest first by slot.
std::map<uint32_t, Skills> s_pictures;
// Added on top of a skill picture, it notes each skill id sent to that frame and then passes the
// message on, so the picture still works. The id travels as the value of p1 itself. New ids go to
// the end of the list, so the last one is the current one.
int PictureSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == GM_CTL_SKILL_IMAGE_MSG_SET_SKILL)
        s_pictures[hdr->frameId].push_back(uint32_t(reinterpret_cast<uintptr_t>(p1)));
    return FrameCallBaseProc(hdr, p1, p2);
}

// Code dialog requests caught by ScreenProc, with the code texts kept apart as strings of their
// own so that comparisons do not depend on link->code after the message.
std::vector<UiMsgTemplateLink> s_codes;
std::vector<std::u16string> s_codeTexts;
// Stands in for the screen that opens the code dialog. It handles the code message itself and
// leaves the others to the base procedure.
int ScreenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_TEMPLATES_CODE) {
        const auto* link = static_cast<const UiMsgTemplateLink*>(p1);
        s_codes.push_back(*link);
        s_codeTexts.push_back(link->code);
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Summary frames with helpers to reach their children. The recording statics are shared by the
// tests and are therefore emptied before each one.
class TemplatesSummaryFrameTest : public templatesframestest::TemplatesFrameTest {
  protected:
    void SetUp() override {
        TemplatesFrameTest::SetUp();
        s_pictures.clear();
        s_codes.clear();
        s_codeTexts.clear();
    }
    uint32_t Summary(uint32_t styles) { return Ctl(TemplatesSummaryProc, styles, 0, 0, 400, 300); }
    static uint32_t Child(uint32_t frame, uint32_t code) { return FrameGetChild(frame, code); }
    // Reads back the coded text of a text control. A control without text leaves the array empty,
    // so the count is checked before the pointer is used.
    static std::u16string Coded(uint32_t text) {
        CArray<char16_t> out;
        CtlTextGetCodedText(text, &out);
        return out.Count() ? out.Ptr() : u"";
    }
    // Spies on the skill pictures of a summary's skill part.
    static void Spy(uint32_t summary) {
        // The skill part must exist already, so a skill template has to be shown before this is
        // called. Pictures told their skill earlier are not recorded, which is why tests send data
        // again afterwards.
        const uint32_t skills = Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL);
        for (uint32_t n = 0; n < ACCT_TEMPLATE_SKILLS; ++n)
            FrameAddClass(Child(skills, n), PictureSpyProc, 0);
    }
    // The latest skill id of each slot, or ~0u for a slot that was told nothing since the last
    // clear. Indexing the map adds an empty entry for each picture, so s_pictures is no longer
    // empty after this call.
    static Skills Shown(uint32_t summary) {
        Skills shown;
        const uint32_t skills = Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL);
        for (uint32_t n = 0; n < ACCT_TEMPLATE_SKILLS; ++n) {
            const Skills& told = s_pictures[Child(skills, n)];
            shown.push_back(told.empty() ? ~0u : told.back());
        }
        return shown;
    }
};

// Walks one summary through a good template, a broken one, none, and one that is removed while
// shown.
TEST_F(TemplatesSummaryFrameTest, StoredTemplatesShowTheirKindOrTheirLoadError) {
    StoreSkill(3, u"Fire\\Mine", templatestest::WARRIOR);
    templatestest::s_world.storedSkills[99] = {}; // holds no valid template
    templatesframestest::s_store.paths[99] = u"Broken";
    const uint32_t summary = Summary(TEMPLATES_SUMMARY_STYLE_CODE_BUTTON);
    // The code button style alone makes no button; a template must be shown first.
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_CODE));

    // The children now match a skill template. The title takes only the part after the last
    // backslash of the stored path, so Fire\Mine shows as Mine.
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_TEMPLATE, W(3), nullptr);
    EXPECT_TRUE(Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL));
    EXPECT_TRUE(Child(summary, TEMPLATES_SUMMARY_CHILD_CODE));
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_ERROR));
    EXPECT_EQ(Coded(Child(summary, TEMPLATES_SUMMARY_CHILD_TITLE)),
              std::u16string(TextEncode(8, TEXT_PARAM_LITERAL1, u"Mine", 0u)));

    // The same summary must drop the skill part and the button of the previous template and put
    // the error in their place. The title stays, since the template still has a name.
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_TEMPLATE, W(99), nullptr);
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL));
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_CODE));
    EXPECT_TRUE(Child(summary, TEMPLATES_SUMMARY_CHILD_ERROR));
    EXPECT_TRUE(Child(summary, TEMPLATES_SUMMARY_CHILD_TITLE));

    // Template id 0 empties the summary: no child of the last template may remain.
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_TEMPLATE, W(0), nullptr);
    for (uint32_t code : {TEMPLATES_SUMMARY_CHILD_CODE, TEMPLATES_SUMMARY_CHILD_SKILL,
                          TEMPLATES_SUMMARY_CHILD_EQUIP, TEMPLATES_SUMMARY_CHILD_ERROR,
                          TEMPLATES_SUMMARY_CHILD_TITLE})
        EXPECT_FALSE(Child(summary, code)) << code;

    // A template the store drops is no longer asked for.
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_TEMPLATE, W(3), nullptr);
    // The removal notice names template 3, the one on show, and the summary takes its skill part
    // away without being told to show something else.
    FrameBroadcastMsg(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, W(3), nullptr);
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL));
}

// Sets the three sources of the title one after another and then takes the strongest away again.
TEST_F(TemplatesSummaryFrameTest, ATitleBeatsANameWhichBeatsTheStoredName) {
    StoreSkill(3, u"Mine", templatestest::WARRIOR);
    const uint32_t summary = Summary(0);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_TEMPLATE, W(3), nullptr);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_NAME, const_cast<char16_t*>(u"Typed"), nullptr);
    // The name waits for the next refresh.
    EXPECT_EQ(Coded(Child(summary, TEMPLATES_SUMMARY_CHILD_TITLE)),
              std::u16string(TextEncode(8, TEXT_PARAM_LITERAL1, u"Mine", 0u)));
    // Setting the target refreshes the summary, and that is when the typed name replaces the
    // stored one.
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, W(templatestest::PLAYER), nullptr);
    EXPECT_EQ(Coded(Child(summary, TEMPLATES_SUMMARY_CHILD_TITLE)),
              std::u16string(TextEncode(8, TEXT_PARAM_LITERAL1, u"Typed", 0u)));
    const std::u16string title = TextEncodeId(58904);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TITLE, const_cast<char16_t*>(title.c_str()),
                 nullptr);
    EXPECT_EQ(Coded(Child(summary, TEMPLATES_SUMMARY_CHILD_TITLE)), title);
    // A null title removes the title. The typed name was kept meanwhile and shows again.
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TITLE, nullptr, nullptr);
    EXPECT_EQ(Coded(Child(summary, TEMPLATES_SUMMARY_CHILD_TITLE)),
              std::u16string(TextEncode(8, TEXT_PARAM_LITERAL1, u"Typed", 0u)));
}

// Shows data once, changes the context, and then sends changed and unchanged data to see when the
// pictures are told again.
TEST_F(TemplatesSummaryFrameTest, SkillPicturesShowPvpVersionsAndIgnoreIdenticalData) {
    ConstSkillData ordinary{};
    ordinary.linkedSkill = 2000;
    ordinary.attribute = 4;
    templatestest::s_world.skills[23] = ordinary;
    const uint32_t summary = Summary(0);
    AccountTemplateDataSkill data{};
    data.profPrimary = templatestest::WARRIOR;
    data.skill[0] = 23;
    data.skill[2] = TEMPLATES_SKILL_CODEX_BASE;
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_SKILL, &data, nullptr);
    // Placed after the first show because the pictures do not exist before it.
    Spy(summary);
    const uint32_t skills = Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL);
    // Only a slot with a skill offers a tooltip; slot 1 is still empty.
    EXPECT_TRUE(FrameHasTooltip(Child(skills, 0)));
    EXPECT_FALSE(FrameHasTooltip(Child(skills, 1)));

    // The context changes without a message to the summary, and identical data would be ignored,
    // so the next line has to alter the record.
    templatesframestest::s_store.pvpContext = true;
    templatesframestest::s_store.codexMap = true;
    data.skill[1] = 23; // new data: shown again in the PvP context
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_SKILL, &data, nullptr);
    // Both slots with 23 show 2000 and the codex base shows its variant. The empty slots are told
    // 0, which clears a picture.
    EXPECT_EQ(Shown(summary), (Skills{2000, 2000, TEMPLATES_SKILL_CODEX_VARIANT, 0, 0, 0, 0, 0}));
    // Emptied because both the last show and the Shown call left entries; after this, one message
    // to one picture would make the check fail.
    s_pictures.clear();
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_SKILL, &data, nullptr);
    EXPECT_TRUE(s_pictures.empty());
    // The attribute line is hidden without attributes.
    EXPECT_FALSE(FrameIsShown(Child(skills, TEMPLATES_SKILL_CHILD_ATTRIBS)));
}

// Records that get no column still keep their index: child codes are the record index added to a
// base, so records 0 and 3 use columns 0 and 3.
TEST_F(TemplatesSummaryFrameTest, EquipmentColumnsShowItemsAndTheirUpgrades) {
    AccountTemplateDataEquip data{};
    data.count = 4;
    data.items[0] = {2, 5, 2, {7, 8, 0}, 3}; // armour with two upgrades
    data.items[1] = {3, 0, 1, {9, 0, 0}, 0}; // no item: no column
    data.items[2] = {7, 6, 0, {0, 0, 0}, 0}; // costume: left alone
    data.items[3] = {0, 4, 3, {1, 2, 3}, 0}; // weapon with three upgrades
    const uint32_t summary = Summary(0);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_EQUIP, &data, nullptr);
    const uint32_t equip = Child(summary, TEMPLATES_SUMMARY_CHILD_EQUIP);
    ASSERT_TRUE(equip);
    auto shown = [&](uint32_t code) { return FrameIsShown(Child(equip, code)); };
    // What each column should show, by record index. Column 4 lies beyond the count of 4 and must
    // be hidden as well.
    const struct {
        uint32_t column;
        bool item, first, second, third;
    } cases[] = {{0, true, true, true, false},
                 {1, false, false, false, false},
                 {2, false, false, false, false},
                 {3, true, true, true, true},
                 {4, false, false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(shown(TEMPLATES_EQUIP_CHILD_ITEM + c.column), c.item);
        EXPECT_EQ(shown(TEMPLATES_EQUIP_CHILD_UPGRADE + c.column), c.first);
        // Upgrade rows are 10 codes apart, so the second upgrade of column 3 has the base code
        // plus 13.
        EXPECT_EQ(shown(TEMPLATES_EQUIP_CHILD_UPGRADE + 10 + c.column), c.second);
        EXPECT_EQ(shown(TEMPLATES_EQUIP_CHILD_UPGRADE + 20 + c.column), c.third);
    }
    // Two columns, four pictures high, below the profession line.
    const Coord2f size = FrameMeasure(equip, Coord2f{400, 400});
    // Only the two shown columns take up width, each as wide as a picture is high. The four
    // pictures of height are the item and its three upgrades.
    EXPECT_FLOAT_EQ(size.x, 2 * TEMPLATES_EQUIP_PICTURE_HEIGHT);
    EXPECT_GE(size.y, 4 * TEMPLATES_EQUIP_PICTURE_HEIGHT + 2);
}

// Follows a click from the button through the summary to the screen that listens for the code
// message.
TEST_F(TemplatesSummaryFrameTest, TheCodeButtonOpensTheCodeDialogWithTheShownData) {
    const uint32_t screen = Ctl(ScreenProc, 0, 0, 0, 10, 10, nullptr, 7);
    FrameRegisterMsg(screen, UI_MSG_TEMPLATES_CODE);
    StoreSkill(3, u"Mine", templatestest::WARRIOR);
    const uint32_t summary = Summary(TEMPLATES_SUMMARY_STYLE_CODE_BUTTON);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_TEMPLATE, W(3), nullptr);
    // Sends the click notice as the button would, so no mouse input is needed.
    FrameNotifyParent(Child(summary, TEMPLATES_SUMMARY_CHILD_CODE), CTLBTN_NOTIFY_CLICK, nullptr,
                      nullptr);
    // Stops here if nothing was caught, because the lines below read the first entry. The agent is
    // 0 since no target was set.
    ASSERT_EQ(s_codes.size(), 1u);
    EXPECT_EQ(s_codes[0].agent, 0u);
    EXPECT_EQ(s_codes[0].templateType, ACCOUNT_TEMPLATE_TYPE_SKILL);
    CArray<char16_t> code;
    // The expected code is made from the stored template itself, which shows that the dialog gets
    // the template that is on display.
    AccountCliTemplateSkillToCode(templatestest::s_world.storedSkills[3], &code);
    EXPECT_EQ(s_codeTexts[0], std::u16string(code.Ptr()));
}

// The tip wraps a summary in its tip style, without a code button, mouse input or tooltips of its
// own.
TEST_F(TemplatesSummaryFrameTest, TheTipIgnoresTheMouseAndFollowsTheStore) {
    StoreSkill(3, u"Mine", templatestest::WARRIOR);
    const TemplatesTipCreate create = {3, templatestest::PLAYER};
    const uint32_t tip = Ctl(TemplatesTipProc, 0, 0, 0, 300, 200, &create);
    const uint32_t summary = Child(tip, TEMPLATES_TIP_CHILD_SUMMARY);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(FrameTestStyles(summary, TEMPLATES_SUMMARY_STYLE_TIP));
    EXPECT_FALSE(Child(summary, TEMPLATES_SUMMARY_CHILD_CODE));
    const uint32_t skills = Child(summary, TEMPLATES_SUMMARY_CHILD_SKILL);
    ASSERT_TRUE(skills);
    // Neither the tip nor the pictures inside it take the mouse.
    EXPECT_EQ(FrameGetMouseFlags(tip), 0u);
    EXPECT_EQ(FrameGetMouseFlags(Child(skills, 0)), 0u);
    EXPECT_FALSE(FrameHasTooltip(Child(skills, 0)));
    // A change in the store shows at once.
    Spy(summary);
    // The store is altered directly, so the summary can only learn of it through the broadcast,
    // after which it reads the template again.
    templatestest::s_world.storedSkills[3].skill[0] = 77;
    FrameBroadcastMsg(UI_MSG_ACCOUNT_TEMPLATE_CHANGED, W(3), nullptr);
    EXPECT_EQ(Shown(summary)[0], 77u);
    // A tip without a template shows nothing.
    const TemplatesTipCreate empty = {0, 0};
    EXPECT_FALSE(
        Child(Ctl(TemplatesTipProc, 0, 0, 0, 300, 200, &empty, 2), TEMPLATES_TIP_CHILD_SUMMARY));
}

} // namespace templatessummaryframetest
} // namespace
