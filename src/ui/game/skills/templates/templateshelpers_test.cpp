/*
 * Runs the template rules against s_world, a fake of the services they ask, and checks verdicts,
 * flags, texts, captured records and the list of what was sent. Small builders make the templates
 * and register item records, and most rules are then tried through tables of cases. A test sets up
 * s_world before it calls a rule, since the rules read it during the call. Outputs start from
 * markers such as 0xdead and 77, which show whether a rule wrote to them.
 */
#include "ui/game/skills/templates/templateshelpers.h"

#include "ui/game/skills/templates/templateshelpers_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {
namespace templateshelperstest {

using namespace templatestest;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class TemplatesHelpersTest : public TemplatesWorldTest {};

// A warrior build; with useSecondary one monk attribute (15) makes the secondary profession used.
AccountTemplateDataSkill SkillTemplate(uint32_t primary, uint32_t secondary, bool useSecondary) {
    AccountTemplateDataSkill d{};
    d.profPrimary = primary;
    d.profSecondary = secondary;
    // The second attribute is filled in either way, and the count alone decides whether it belongs
    // to the template.
    d.attribCount = useSecondary ? 2 : 1;
    // Ids go up in fives per profession: WARRIOR (1) gives 0, RANGER (2) gives 5 and MONK (3)
    // gives 10.
    d.attrib[0] = 5 * (primary - 1);
    d.attribValue[0] = 12;
    d.attrib[1] = 5 * (secondary ? secondary - 1 : 0);
    d.attribValue[1] = 3;
    d.skill[0] = 12; // profession 1
    return d;
}

AccountTemplateItem Item(uint32_t slot, uint32_t pvpItem, std::vector<uint32_t> unlocks = {},
                         uint32_t color = 0) {
    AccountTemplateItem item{};
    item.slot = slot;
    item.pvpItem = pvpItem;
    // Keeps the full size even where the copy below stops at the end of the array, so an overlong
    // list still reaches the rules as an overlong count.
    item.unlockCount = uint32_t(unlocks.size());
    for (size_t i = 0; i < unlocks.size() && i < ACCT_TEMPLATE_UNLOCKS; ++i)
        item.unlocks[i] = unlocks[i];
    item.color = color;
    return item;
}
AccountTemplateDataEquip EquipTemplate(std::vector<AccountTemplateItem> items) {
    AccountTemplateDataEquip d{};
    // Not cut to the array size either, for the same reason as the unlocks.
    d.count = uint32_t(items.size());
    for (size_t i = 0; i < items.size() && i < ACCT_TEMPLATE_ITEMS; ++i)
        d.items[i] = items[i];
    return d;
}
// An index that a test does not register stands for an id without a record.
void AddPvpItem(uint32_t index, uint32_t profession) {
    ConstItemPvpItem item{};
    item.profession = profession;
    s_world.items[index] = item;
}
void AddUnlock(uint32_t index, uint32_t profession) {
    ConstItemPvpUnlock unlock{};
    unlock.profession = profession;
    s_world.unlocks[index] = unlock;
}

TEST_F(TemplatesHelpersTest, SkillCheckSetsTheFlagsOfEachRule) {
    struct Case {
        const char* name;
        bool observer;
        uint32_t map;
        uint32_t target;
        AccountTemplateDataSkill data;
        bool ok;
        uint32_t flags;
    };
    // The malformed templates start from one that fits, so the edited field is the only reason for
    // a refusal.
    AccountTemplateDataSkill tooManyAttribs = SkillTemplate(WARRIOR, 0, false);
    tooManyAttribs.attribCount = ACCT_TEMPLATE_ATTRIBS + 1;
    AccountTemplateDataSkill badSecondary = SkillTemplate(WARRIOR, 0, false);
    // Out of range as a profession, and too large for a 32-bit shift as well.
    badSecondary.profSecondary = 40;
    // The observer case also has the wrong primary, so a bare location flag shows that the check
    // ended first. The locked and unused secondary cases differ only in attribCount: MONK is
    // locked in both, but matters only when an attribute needs it. The last two are refused with
    // flags of 0.
    const Case cases[] = {
        {"fits", false, MISSION_MAP_OUTPOST, PLAYER, SkillTemplate(WARRIOR, 0, false), true, 0},
        {"observer before all", true, MISSION_MAP_GAME, PLAYER, SkillTemplate(MONK, RANGER, true),
         false, TEMPLATE_ERROR_LOCATION},
        {"not in an outpost", false, MISSION_MAP_GAME, PLAYER, SkillTemplate(WARRIOR, 0, false),
         false, TEMPLATE_ERROR_LOCATION},
        {"other primary", false, MISSION_MAP_OUTPOST, PLAYER, SkillTemplate(MONK, 0, false), false,
         TEMPLATE_ERROR_PROFESSION},
        {"locked secondary", false, MISSION_MAP_OUTPOST, PLAYER, SkillTemplate(WARRIOR, MONK, true),
         false, TEMPLATE_ERROR_SECONDARY},
        {"hero has every secondary", false, MISSION_MAP_OUTPOST, HERO,
         SkillTemplate(WARRIOR, MONK, true), true, 0},
        {"unused secondary", false, MISSION_MAP_OUTPOST, PLAYER,
         SkillTemplate(WARRIOR, MONK, false), true, 0},
        {"everything wrong", false, MISSION_MAP_GAME, PLAYER, SkillTemplate(RANGER, MONK, true),
         false, TEMPLATE_ERROR_LOCATION | TEMPLATE_ERROR_PROFESSION | TEMPLATE_ERROR_SECONDARY},
        {"too many attributes", false, MISSION_MAP_OUTPOST, PLAYER, tooManyAttribs, false, 0},
        {"no such secondary", false, MISSION_MAP_OUTPOST, PLAYER, badSecondary, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every case, so nothing carries over from the one before.
        s_world.observer = c.observer;
        s_world.map = c.map;
        uint32_t flags = 0xdead;
        const bool ok = TemplatesSkillsCanApply(c.target, c.data, &flags);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(ok, c.ok);
        // The verdict must not depend on whether the caller asks for the flags.
        EXPECT_EQ(TemplatesSkillsCanApply(c.target, c.data, nullptr), ok);
    }
}

TEST_F(TemplatesHelpersTest, EquipmentCheckNamesTheRequiredProfession) {
    // In the cases below slots 0 and 1 hold weapons, and slots from 2 up hold armour.
    AddPvpItem(5, MONK);
    AddPvpItem(6, TEMPLATES_ANY_PROFESSION);
    AddPvpItem(7, RANGER);
    AddUnlock(30, RANGER);
    AddUnlock(31, MONK);
    AddUnlock(32, TEMPLATES_ANY_PROFESSION);
    struct Case {
        const char* name;
        uint32_t target;
        AccountTemplateDataEquip data;
        bool ok;
        uint32_t flags;
        uint32_t profession;
    };
    AccountTemplateDataEquip tooMany = EquipTemplate({Item(2, 6)});
    tooMany.count = ACCT_TEMPLATE_ITEMS + 1;
    AccountTemplateDataEquip badSlot = EquipTemplate({Item(40, 6)});
    AccountTemplateDataEquip badUnlocks = EquipTemplate({Item(2, 0, {30})});
    // Raises only the count, so the refusal has to come from the bound and not from the single
    // unlock present.
    badUnlocks.items[0].unlockCount = 9;
    // Items are read first to last, so MONK from item 5 gives way to RANGER from item 7. In the
    // unlocks 31, 30, 32 the walk starts at 32, which writes nothing, then 30 writes RANGER and 31
    // writes MONK, which stays. A 77 in the last column means that the profession must not be
    // written.
    const Case cases[] = {
        {"any profession", PLAYER, EquipTemplate({Item(2, 6), Item(3, 0, {32})}), true, 0,
         TEMPLATES_ANY_PROFESSION},
        {"armour of another profession", HERO, EquipTemplate({Item(2, 5)}), false,
         TEMPLATE_ERROR_PROFESSION, MONK},
        {"weapons are not checked", HERO, EquipTemplate({Item(0, 5), Item(1, 7)}), true, 0,
         TEMPLATES_ANY_PROFESSION},
        {"the last profession written wins", HERO, EquipTemplate({Item(2, 5), Item(4, 7)}), false,
         TEMPLATE_ERROR_PROFESSION, RANGER},
        // Unlocks are read from the last to the first, so the first one is written last.
        {"unlocks last to first", HERO, EquipTemplate({Item(3, 0, {31, 30, 32})}), false,
         TEMPLATE_ERROR_PROFESSION, MONK},
        {"unknown records count as any", HERO, EquipTemplate({Item(2, 339, {389})}), true, 0,
         TEMPLATES_ANY_PROFESSION},
        {"too many records", HERO, tooMany, false, 0, 77},
        {"no such slot", HERO, badSlot, false, 0, 77},
        {"too many unlocks", HERO, badUnlocks, false, 0, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t flags = 0xdead;
        uint32_t profession = 77;
        EXPECT_EQ(TemplatesEquipmentCanApply(c.target, c.data, &flags, &profession), c.ok);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(profession, c.profession);
        EXPECT_EQ(TemplatesEquipmentCanApply(c.target, c.data, nullptr, nullptr), c.ok);
    }
}

TEST_F(TemplatesHelpersTest, EquipmentCheckStopsEarlyWithoutTouchingTheProfession) {
    AddPvpItem(5, MONK);
    // Monk armour for a warrior: it would be flagged if the check got as far as the items, so the
    // outputs tell where it stopped.
    const AccountTemplateDataEquip data = EquipTemplate({Item(2, 5)});
    uint32_t flags = 0xdead;
    uint32_t profession = 77;

    s_world.observer = true;
    EXPECT_FALSE(TemplatesEquipmentCanApply(HERO, data, &flags, &profession));
    EXPECT_EQ(flags, TEMPLATE_ERROR_LOCATION);
    EXPECT_EQ(profession, 77u);

    // The player's own character takes equipment templates only when it is a PvP character.
    s_world.observer = false;
    s_world.pvpCharacter = false;
    EXPECT_FALSE(TemplatesEquipmentCanApply(PLAYER, data, &flags, &profession));
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(profession, 77u);
    // A refusal without a flag has no text to show.
    EXPECT_EQ(TemplatesGetCanApplyErrorText(PLAYER, flags, profession, 0), nullptr);
    // The PvP rule concerns the controlled character only, so for the hero the check goes on to
    // the armour and writes MONK.
    EXPECT_FALSE(TemplatesEquipmentCanApply(HERO, data, &flags, &profession));
    EXPECT_EQ(flags, TEMPLATE_ERROR_PROFESSION);

    s_world.map = MISSION_MAP_GAME;
    // Unlike observing, the wrong map does not end the check. With no items to write a profession,
    // the MONK left from the call above is reset to the any value.
    EXPECT_FALSE(TemplatesEquipmentCanApply(HERO, EquipTemplate({}), &flags, &profession));
    EXPECT_EQ(flags, TEMPLATE_ERROR_LOCATION);
    EXPECT_EQ(profession, TEMPLATES_ANY_PROFESSION);
}

TEST_F(TemplatesHelpersTest, ErrorTextExplainsTheFirstFlagWithAText) {
    // The text ids are spelled out instead of taken from the code under test, so a changed
    // constant fails here. In the fake world a profession's name is 1000 plus its id, and 902 is
    // the hero's name.
    const std::u16string mismatch =
        TextEncode(47356, TEXT_PARAM_CODED1, TextEncodeId(1000 + MONK), TEXT_PARAM_CODED1 + 1,
                   TextEncodeId(1000 + WARRIOR), TEXT_PARAM_CODED3, TextEncodeId(902), 0u);
    const std::u16string locked =
        TextEncode(47352, TEXT_PARAM_CODED1, TextEncodeId(1000 + RANGER), 0u);
    struct Case {
        uint32_t target;
        uint32_t flags;
        const std::u16string* text;
    };
    // With all three flags set the mismatch text wins. The locked text is asked for PLAYER because
    // the function asserts that its target is the controlled agent.
    const Case cases[] = {
        {HERO, TEMPLATE_ERROR_PROFESSION | TEMPLATE_ERROR_SECONDARY | TEMPLATE_ERROR_LOCATION,
         &mismatch},
        {PLAYER, TEMPLATE_ERROR_SECONDARY | TEMPLATE_ERROR_LOCATION, &locked},
        {PLAYER, TEMPLATE_ERROR_LOCATION, nullptr},
        {PLAYER, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const char16_t* text = TemplatesGetCanApplyErrorText(c.target, c.flags, MONK, RANGER);
        if (!c.text) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), *c.text);
    }
    // A profession out of range from a template names nothing.
    EXPECT_EQ(TemplatesGetCanApplyErrorText(HERO, TEMPLATE_ERROR_PROFESSION, 90, 0), nullptr);
}

TEST_F(TemplatesHelpersTest, TypeNamesAreTheKindsTexts) {
    // Turned into strings so that the characters are compared and not the pointers.
    EXPECT_EQ(std::u16string(
                  TemplatesGetTypeName(ACCOUNT_TEMPLATE_STORE_LOCAL, ACCOUNT_TEMPLATE_TYPE_SKILL)),
              std::u16string(TextEncodeId(54246)));
    EXPECT_EQ(std::u16string(
                  TemplatesGetTypeName(ACCOUNT_TEMPLATE_STORE_LOCAL, ACCOUNT_TEMPLATE_TYPE_EQUIP)),
              std::u16string(TextEncodeId(54245)));
}

TEST_F(TemplatesHelpersTest, SkillApplySendsSecondaryOnlyWhenTheTemplateUsesIt) {
    // Without this bit the first template would fail the check, and the assert in the apply would
    // end the test.
    s_world.professionBits |= 1u << MONK;
    TemplatesSkillsApply(PLAYER, SkillTemplate(WARRIOR, MONK, true));
    TemplatesSkillsApply(HERO, SkillTemplate(WARRIOR, MONK, false));
    // The hero's template names MONK as well but counts one attribute, so there is no secondary
    // line for agent 2 and its second attribute is not sent. Empty skill slots go out as 0.
    EXPECT_EQ(s_world.sent, (std::vector<std::string>{
                                "secondary 1 3",
                                "attribs 1 0,10 / 12,3",
                                "bar 1 12,0,0,0,0,0,0,0",
                                "attribs 2 0 / 12",
                                "bar 2 12,0,0,0,0,0,0,0",
                            }));
}

TEST_F(TemplatesHelpersTest, EquipmentApplyKeepsItemsFromOutsideThePvpLists) {
    constexpr uint32_t PVP_HELM = 500;
    constexpr uint32_t FOUND_BOOTS = 501;
    // Slots are the keys here, so player and hero are both tried against a PvP helm in slot 4 and
    // ordinary boots in slot 5.
    s_world.equipped = {{4, PVP_HELM}, {5, FOUND_BOOTS}};
    s_world.itemFlags = {{PVP_HELM, TEMPLATES_ITEM_FLAG_PVP}, {FOUND_BOOTS, 0}};
    s_world.itemPvpIndex = {{PVP_HELM, 88}};
    // None of these items and unlocks is registered, so the check counts them as fit for any
    // profession and the apply can run.
    const AccountTemplateDataEquip data = EquipTemplate({
        Item(2, 0),           // empty slot, no item of its own
        Item(4, 0, {31}, 3),  // upgrades for the PvP helm in place
        Item(5, 9),           // boots found in the world stay
        Item(6, 12, {30}, 2), // gloves
    });
    TemplatesEquipmentApply(PLAYER, data);
    TemplatesEquipmentApply(HERO, data);
    // The player skips slot 2, where neither the record nor the slot supplies an item, and takes
    // index 88 for slot 4 from the helm. The hero sends both with index 0. Slot 5 is missing for
    // both because of the boots.
    EXPECT_EQ(s_world.sent, (std::vector<std::string>{
                                "pvp 40 item 88 unlocks 31 color 3 slot 4",
                                "pvp 40 item 12 unlocks 30 color 2 slot 6",
                                "pvp 41 item 0 unlocks  color 0 slot 2",
                                "pvp 41 item 0 unlocks 31 color 3 slot 4",
                                "pvp 41 item 12 unlocks 30 color 2 slot 6",
                            }));
}

TEST_F(TemplatesHelpersTest, SkillCaptureKeepsOrdinaryVersionsAndRankedAttributes) {
    ConstSkillData pvpVersion{};
    pvpVersion.flags = TEMPLATES_SKILLFLAG_PVP_VERSION;
    pvpVersion.linkedSkill = 23;
    ConstSkillData unlinked = pvpVersion;
    // The lowest id that the bound on links rejects, so 2001 has to stay 2001.
    unlinked.linkedSkill = SKILLS;
    ConstSkillData ordinary{};
    // Has a link but no PvP flag; if the link were followed, 23 would turn into 2000.
    ordinary.linkedSkill = 2000;
    s_world.skills = {{2000, pvpVersion}, {2001, unlinked}, {23, ordinary}};
    s_world.primary[PLAYER] = WARRIOR;
    s_world.secondary[PLAYER] = RANGER;
    // Attribute 1 has rank 0 and must drop out without leaving a gap, giving 0,16 with ranks 12,4.
    s_world.attribs = {{0, 12}, {1, 0}, {16, 4}};
    // Two ids change: 2000 becomes 23 through its link, and 3068 becomes 411. The others, zeros
    // included, keep their value and place.
    const uint32_t bar[8] = {2000, 2001, 23, TEMPLATES_SKILL_CODEX_VARIANT, 0, 34, 0, 1};
    std::copy(bar, bar + 8, s_world.bar);

    AccountTemplateDataSkill data;
    TemplatesGetSkillData(PLAYER, &data);
    EXPECT_EQ(data.profPrimary, WARRIOR);
    EXPECT_EQ(data.profSecondary, 0u) << "no ranger attribute or skill";
    EXPECT_EQ(Join(data.attribCount, data.attrib), "0,16");
    EXPECT_EQ(Join(data.attribCount, data.attribValue), "12,4");
    EXPECT_EQ(Join(8, data.skill), "23,2001,23,411,0,34,0,1");

    // The only change from the first capture, and one ranger skill is enough to keep the
    // secondary.
    s_world.bar[5] = 35; // profession 2
    TemplatesGetSkillData(PLAYER, &data);
    EXPECT_EQ(data.profSecondary, RANGER);
}

TEST_F(TemplatesHelpersTest, SkillCaptureCutsAnOverlongAttributeList) {
    // Ids 0 to 19 in order, all ranked, so each one kept has its own position as its id.
    for (uint32_t a = 0; a < 20; ++a)
        s_world.attribs.push_back({a, 1});
    AccountTemplateDataSkill data;
    TemplatesGetSkillData(HERO, &data);
    EXPECT_EQ(data.attribCount, ACCT_TEMPLATE_ATTRIBS);
    EXPECT_EQ(data.attrib[ACCT_TEMPLATE_ATTRIBS - 1], ACCT_TEMPLATE_ATTRIBS - 1);
}

TEST_F(TemplatesHelpersTest, StoredTemplatesAreCheckedByTheirKind) {
    AddPvpItem(5, MONK);
    // Template 99 holds the same build as 10, which fits the player, so its refusal has to come
    // from reading the store and not from the skill rules.
    s_world.storedSkills = {{10, SkillTemplate(WARRIOR, 0, false)},
                            {11, SkillTemplate(MONK, 0, false)},
                            {99, SkillTemplate(WARRIOR, 0, false)}};
    // Template 20 has neither an item nor unlocks in its armour slot, so it requires no
    // profession; 21 brings monk armour for a warrior.
    s_world.storedEquips = {{20, EquipTemplate({Item(2, 0)})}, {21, EquipTemplate({Item(2, 5)})}};
    struct Case {
        uint32_t id;
        uint32_t agent;
        bool usable;
    };
    // Id 50 is in neither list, yet it counts as usable for agent 0, because without an agent
    // nothing is looked up.
    const Case cases[] = {
        {10, PLAYER, true}, {11, PLAYER, false}, {99, PLAYER, false}, {20, HERO, true},
        {21, HERO, false},  {50, PLAYER, false}, {11, 0, true},       {50, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemplatesStoredCanApply(c.id, c.agent), c.usable) << c.id << " " << c.agent;
}

TEST_F(TemplatesHelpersTest, ApplyWithoutAPassingCheckIsAProgrammingError) {
    // The map is the only rule these two templates break, so the assert on the check is what must
    // end the run. EXPECT_DEATH makes the call in a child process and looks for the given text,
    // part of the asserted expression, in its error output.
    s_world.map = MISSION_MAP_GAME;
    EXPECT_DEATH(TemplatesSkillsApply(PLAYER, SkillTemplate(WARRIOR, 0, false)),
                 "TemplatesSkillsCanApply");
    EXPECT_DEATH(TemplatesEquipmentApply(HERO, EquipTemplate({})), "TemplatesEquipmentCanApply");
}

} // namespace templateshelperstest
} // namespace
