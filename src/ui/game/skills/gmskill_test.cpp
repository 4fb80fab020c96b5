/*
 * Tests the skill texts, the hot-key use, the availability rules and the title levels, mostly
 * through tables of cases with their expected results. Text tests build a record by hand, encode
 * the expected text with the same encoder and compare the two strings. The hot-key tests install a
 * table of substitute services that read from and write to one shared `World`, then put the
 * defaults back. Ids that name no record are also passed through the public entry points to check
 * the fallbacks.
 */
#include "ui/game/skills/gmskill.h"

#include "text/text_test_util.h"
#include "agentview/avapi.h"
#include "agentview/avselect.h"
#include "const/const.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace {
namespace gmskilltest {

// A minimal record for the text tests. The attribute and title have to be set, because a zeroed
// title would count as title 0 rather than none. The two description ids differ so that a test can
// tell which one was chosen.
ConstSkillData Skill(uint32_t type, uint32_t flags) {
    ConstSkillData s = {};
    s.id = 77;
    s.type = type;
    s.flags = flags;
    s.attribute = GM_SKILL_NO_ATTRIBUTE;
    s.title = GM_SKILL_NO_TITLE;
    s.description = 5000;
    s.conciseDescription = 5001;
    return s;
}

using GmSkillTest = TextContextTest;

} // namespace gmskilltest
} // namespace

using namespace gmskilltest;

// Checks the choice of type text with the preference and mission kind passed in, so no service has
// to be set up. An expected 1 is the empty text and 3 the missing one; title 48 means no title.
TEST(GmSkillTypeText, FollowsTypeFlagsAndPreference) {
    constexpr uint32_t T = SKILLFLAG_TOUCH, E = SKILLFLAG_ELITE, H = SKILLFLAG_HALF_RANGE;
    struct Case {
        uint32_t type, flags, attack, combo, profession, title;
        bool plain, concise, kind5;
        uint32_t expected;
    } cases[] = {
        {17, E, 0, 0, 0, 48, false, true, false, 1},
        {29, 0, 0, 0, 0, 48, false, true, true, 1},
        {29, 0, 0, 0, 0, 48, false, true, false, 51773},
        {3, E, 0, 0, 0, 48, false, false, false, 957},
        {3, E, 0, 0, 0, 48, true, false, false, 956}, // plain drops elite
        {4, H, 0, 0, 0, 48, false, false, false, 948}, // half range needs the preference
        {4, H | E, 0, 0, 0, 48, false, true, false, 71977},
        {4, T, 0, 0, 0, 48, false, true, false, 64891},
        {10, T | E, 0, 0, 0, 48, false, true, false, 64894},
        {6, 0x800000, 0, 0, 0, 48, false, true, false, 92313},
        {6, 0x800000 | E, 0, 0, 0, 48, false, true, false, 92312},
        {26, E, 0, 0, 0, 48, false, true, false, 39729},
        {22, E, 0, 0, 0, 40, false, true, false, 73527},
        {22, 0, 0, 0, 8, 48, false, true, false, 934},
        {22, 0, 0, 0, 3, 48, false, true, false, 3},
        {14, H | E, 2, 0, 0, 48, false, true, false, 71973},
        {14, T, 64, 0, 0, 48, false, true, false, 71975},
        {14, E, 255, 0, 0, 48, false, true, false, 912},
        {14, 0, 3, 0, 0, 48, false, true, false, 3},
        {14, E, 8, 2, 0, 48, false, true, false, 930},
        {14, 0, 185, 3, 0, 48, false, true, false, 919},
        {14, 0, 8, 4, 0, 48, false, true, false, 3},
        {99, 0, 0, 0, 0, 48, false, true, false, 3},
        // Flag sets that no text covers: logged, never fatal.
        {1, E, 0, 0, 0, 48, false, true, false, 3},
        {5, H | T, 0, 0, 0, 48, false, true, false, 3},
        {15, H, 0, 0, 0, 48, false, true, false, 3},
        {14, H, 1, 0, 0, 48, false, true, false, 3},
    };
    // Each case starts from a fresh record, so the attack, combo, profession and title values of
    // one case cannot leak into the next.
    for (const Case& c : cases) {
        ConstSkillData s = Skill(c.type, c.flags);
        s.attackCompat = c.attack;
        s.comboState = uint8_t(c.combo);
        s.profession = uint8_t(c.profession);
        s.title = uint8_t(c.title);
        EXPECT_EQ(GmSkillTypeTextIdFor(s, c.plain, c.concise, c.kind5), c.expected)
            << "type " << c.type << " flags " << c.flags << " attack " << c.attack;
    }
}

// Compares whole descriptions, so the order of the parameters, the colour tags and the choice of
// template are all checked together.
TEST_F(GmSkillTest, DescriptionColoursGrowingNumbersAndNamesTheType) {
    ConstSkillData s = Skill(3, 0);
    // Equal end points are what make this number uncoloured, whatever levels are requested.
    s.number1At0 = s.number1At15 = 5; // fixed: plain number
    s.number2At0 = 10;                // grows: coloured range
    // At level 12 this gives 10 + 15 x 12 / 15 = 22, the upper end of the expected range.
    s.number2At15 = 25;
    s.duration0 = 0; // the duration is the third number
    // With end points 0 and 15 the value equals the level, so 12 is expected at level 12 and 5 at
    // level 5.
    s.duration15 = 15;
    // Any real attribute would do: it makes the attribute line appear, while the name itself comes
    // from the id passed in.
    s.attribute = 7;
    // Copied into a string because coded texts point into scratch buffers, and more texts are
    // encoded before the comparison.
    const std::u16string fixed = TextEncode(4, TEXT_PARAM_NUM1, 5u, 0);
    std::u16string range = TextEncode(8, TEXT_PARAM_LITERAL1, u"<c=#8fff8f>", 0);
    range = TextEncodeAppend(range.c_str(), 859, TEXT_PARAM_NUM1, 10u, TEXT_PARAM_NUM1 + 1, 22u, 0);
    range = TextEncodeAppend(range.c_str(), 8, TEXT_PARAM_LITERAL1, u"</c>", 0);
    // The duration as it looks at level 5, used in the second half of the test: still coloured,
    // but one number.
    std::u16string single = TextEncode(8, TEXT_PARAM_LITERAL1, u"<c=#8fff8f>", 0);
    single = TextEncodeAppend(single.c_str(), 4, TEXT_PARAM_NUM1, 5u, 0);
    single = TextEncodeAppend(single.c_str(), 8, TEXT_PARAM_LITERAL1, u"</c>", 0);
    const std::u16string line = TextEncode(878, TEXT_PARAM_CODED1, TextEncodeId(2007), 0);

    // Built from the inside out: type text, then the body with its three numbers, then the
    // attribute line. The duration comes last among the numbers, after both others.
    const std::u16string expected =
        TextEncode(876, TEXT_PARAM_CODED1, TextEncodeId(956), TEXT_PARAM_CODED1 + 1,
                   TextEncode(5000, TEXT_PARAM_CODED1, fixed.c_str(), TEXT_PARAM_CODED1 + 1,
                              range.c_str(), TEXT_PARAM_CODED1 + 2,
                              TextEncodeAppend(
                                  TextEncodeAppend(
                                      TextEncode(8, TEXT_PARAM_LITERAL1, u"<c=#8fff8f>", 0), 859,
                                      TEXT_PARAM_NUM1, 0u, TEXT_PARAM_NUM1 + 1, 12u, 0),
                                  8, TEXT_PARAM_LITERAL1, u"</c>", 0),
                              0),
                   TEXT_PARAM_CODED1 + 2, line.c_str(), 0);
    EXPECT_EQ(std::u16string(GmSkillDescriptionFor(s, 0, 12, false, 956, 2007)), expected);

    // One level: a single number even for a growing range; concise body; no type text.
    const std::u16string untyped = TextEncode(
        877, TEXT_PARAM_CODED1,
        TextEncode(5001, TEXT_PARAM_CODED1, fixed.c_str(), TEXT_PARAM_CODED1 + 1,
                   TextEncodeAppend(TextEncodeAppend(TextEncode(8, TEXT_PARAM_LITERAL1,
                                                                u"<c=#8fff8f>", 0),
                                                     4, TEXT_PARAM_NUM1, 15u, 0),
                                    8, TEXT_PARAM_LITERAL1, u"</c>", 0),
                   TEXT_PARAM_CODED1 + 2, single.c_str(), 0),
        TEXT_PARAM_CODED1 + 1, line.c_str(), 0);
    // Passing 1 as the type text selects the template without a type, and the concise flag selects
    // body 5001. The second number is 10 + 15 x 5 / 15 = 15.
    EXPECT_EQ(std::u16string(GmSkillDescriptionFor(s, 5, 5, true, 1, 2007)), untyped);
}

// Covers the ways the last line is chosen: empty without an attribute, empty for type 8 even with
// one, the attribute template, and the title template when a title is set.
TEST_F(GmSkillTest, AttributeLineByTitleAndType) {
    struct Case {
        uint32_t type;
        uint8_t attribute, title;
        std::u16string line;
    } cases[] = {
        {3, 51, 48, TextEncodeId(1)},
        {8, 7, 48, TextEncodeId(1)},
        {3, 7, 48, TextEncode(878, TEXT_PARAM_CODED1, TextEncodeId(900), 0)},
        {3, 51, 12, TextEncode(97702, TEXT_PARAM_CODED1, TextEncodeId(900), 0)},
    };
    for (const Case& c : cases) {
        ConstSkillData s = Skill(c.type, 0);
        s.attribute = c.attribute;
        s.title = c.title;
        // The record's ranges are all zero, so the three numbers are a plain 0 without colour
        // tags.
        const std::u16string zero = TextEncode(4, TEXT_PARAM_NUM1, 0u, 0);
        const std::u16string body =
            TextEncode(5000, TEXT_PARAM_CODED1, zero.c_str(), TEXT_PARAM_CODED1 + 1, zero.c_str(),
                       TEXT_PARAM_CODED1 + 2, zero.c_str(), 0);
        // The empty type text is passed in, which leaves the attribute line as the only part that
        // differs between cases.
        const std::u16string expected = TextEncode(877, TEXT_PARAM_CODED1, body.c_str(),
                                                   TEXT_PARAM_CODED1 + 1, c.line.c_str(), 0);
        EXPECT_EQ(std::u16string(GmSkillDescriptionFor(s, 0, 12, false, 1, 900)), expected)
            << c.type << " " << int(c.attribute) << " " << int(c.title);
    }
}

// The cases cover zero, a value raised to the smallest quarter, a fraction alone, a whole number,
// both together, and values outside the accepted range.
TEST_F(GmSkillTest, QuartersRoundAndRefuseBadTimes) {
    struct Case {
        float value;
        std::u16string text;
    } cases[] = {
        {0.0f, TextEncodeId(1)},
        {0.1f, TextEncodeAppend(TextEncodeId(1), 8, TEXT_PARAM_LITERAL1, u"\u00BC", 0)},
        {0.75f, TextEncodeAppend(TextEncodeId(1), 8, TEXT_PARAM_LITERAL1, u"\u00BE", 0)},
        {1.0f, TextEncode(4, TEXT_PARAM_NUM1, 1u, 0)},
        {2.5f, TextEncodeAppend(TextEncode(4, TEXT_PARAM_NUM1, 2u, 0), 8, TEXT_PARAM_LITERAL1,
                                u"\u00BD", 0)},
        {-1.0f, TextEncodeId(3)},
        {1e30f, TextEncodeId(3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(GmSkillFormatQuarters(c.value)), c.text) << c.value;
    // NaN fails every ordered comparison, so it is refused only because the range check is written
    // as a negated `>=`.
    EXPECT_EQ(std::u16string(GmSkillFormatQuarters(std::nanf(""))), TextEncodeId(3));
}

// `SKILLS` is the first id past the end. The attribute name differs from the others in giving the
// empty text, and the activation time falls back to 0.
TEST_F(GmSkillTest, UnknownSkillIdsGiveTheMissingText) {
    EXPECT_EQ(std::u16string(GmSkillFormatDescription(SKILLS, 0, 12, false)), TextEncodeId(3));
    EXPECT_EQ(GmSkillGetTypeTextId(SKILLS + 5, false), 3u);
    EXPECT_EQ(std::u16string(GmSkillGetAttributeName(SKILLS)), TextEncodeId(1));
    EXPECT_EQ(GmSkillGetActivation(SKILLS), 0.0f);
}

namespace {
namespace gmskillusetest {

// The arguments of one `CheckUse` call, kept so that a test can inspect what was sent.
struct Use {
    uint32_t agent, hotKey, target, announce;
};
// What the substitute services answer and what they were told. The default kind is nonzero, so a
// target is looked for unless a case sets it to 0.
struct World {
    uint32_t manual = 0, autoTarget = 0, kind = 3, skill = 40;
    uint32_t accepts[4] = {}; // agents the skill's target kind accepts
    // Separate from `accepts`, so a case can have a target that is valid but rejected, or accepted
    // but no longer valid.
    uint32_t valid[4] = {};
    // Stays 0 unless `SetTarget` is called, which shows whether the selection was moved.
    uint32_t setTarget = 0;
    std::vector<Use> uses;
};
// The service table holds plain function pointers, which a capturing lambda cannot become, so the
// lambdas reach their state through this. It must point to a live `World` before most of them are
// called.
World* s_world = nullptr;

// Zero entries are unused places in the list, so agent 0 is never found even though the arrays are
// filled with zeros.
bool In(const uint32_t (&list)[4], uint32_t agent) {
    for (uint32_t a : list)
        if (a && a == agent)
            return true;
    return false;
}

// Agent 5 is the controlled one and hot key 7 is empty; the tests below rely on both.
const GmSkillUseProcs s_useProcs = {
    .ControlledAgent = [] { return 5u; },
    .GetSlot =
        [](uint32_t, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
            *skill = hotKey == 7 ? 0 : s_world->skill;
            *copy = 0;
        },
    .AnnounceKeyDown = [] { return true; },
    .TargetKind = [](uint32_t) { return s_world->kind; },
    .ManualTarget = [] { return s_world->manual; },
    .AutoTarget = [] { return s_world->autoTarget; },
    .Validate = [](uint32_t agent) { return In(s_world->valid, agent); },
    .CheckTarget = [](uint32_t, uint32_t target) { return In(s_world->accepts, target) ? 1u : 0u; },
    .SetTarget = [](uint32_t agent) { s_world->setTarget = agent; },
    .CheckUse =
        [](uint32_t agent, uint32_t hotKey, uint32_t target, uint32_t announce) {
            s_world->uses.push_back({agent, hotKey, target, announce});
        },
};

} // namespace gmskillusetest
} // namespace

using namespace gmskillusetest;

// Runs the choice of target through its order: manual, the agent itself, automatic, then the
// fallback. Agent 5 is the user, 9 the manual target and 11 the automatic one, and `setTarget` is
// nonzero only where the automatic target was taken.
TEST(GmSkillUse, ChoosesManualSelfThenAutoTarget) {
    struct Case {
        const char* name;
        uint32_t kind, manual, autoTarget;
        uint32_t valid[4], accepts[4];
        uint32_t target, setTarget;
    } cases[] = {
        {"no target kind", 0, 9, 11, {9, 11}, {9, 11, 5}, 0, 0},
        {"manual accepted", 3, 9, 11, {9, 11}, {9, 11, 5}, 9, 0},
        {"self before auto", 3, 9, 11, {9, 11}, {11, 5}, 5, 0},
        {"invalid manual, auto accepted", 3, 9, 11, {11}, {9, 11}, 11, 11},
        {"nothing accepted keeps the manual", 3, 9, 11, {9, 11}, {}, 9, 0},
        {"nothing valid", 3, 9, 11, {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        // A new `World` for each case, so the count of uses starts at zero and an earlier
        // `setTarget` is not carried over.
        gmskillusetest::World w;
        w.kind = c.kind;
        w.manual = c.manual;
        w.autoTarget = c.autoTarget;
        std::copy(std::begin(c.valid), std::end(c.valid), w.valid);
        std::copy(std::begin(c.accepts), std::end(c.accepts), w.accepts);
        s_world = &w;
        GmSkillUseInstall(&s_useProcs);
        // True even in the cases where no target is accepted, because the use is still sent.
        EXPECT_TRUE(GmSkillUseHotkey(5, 2)) << c.name;
        ASSERT_EQ(w.uses.size(), 1u) << c.name;
        EXPECT_EQ(w.uses[0].target, c.target) << c.name;
        EXPECT_EQ(w.uses[0].announce, 1u) << c.name;
        EXPECT_EQ(w.setTarget, c.setTarget) << c.name;
    }
    // An empty `World` for the refusals. The substitute services are still installed from the
    // loop.
    gmskillusetest::World w;
    s_world = &w;
    EXPECT_FALSE(GmSkillUseHotkey(5, 7)); // empty hot key
    // 8 equals `GM_SKILL_HOTKEYS`, the first index past the valid ones.
    EXPECT_FALSE(GmSkillUseHotkey(5, 8)); // out of range: refused, not fatal
    EXPECT_FALSE(GmSkillUseHotkey(6, 0)); // not the controlled agent
    EXPECT_FALSE(GmSkillUseHotkey(0, 0));
    // The refusals must stop before `CheckUse`, so nothing may have been recorded.
    EXPECT_TRUE(w.uses.empty());
    // Later tests in the same process would otherwise keep using the substitutes, whose state is a
    // local of this test.
    GmSkillUseInstall(nullptr);
    s_world = nullptr;
}

// Compares function addresses without calling them, so no selection or agent has to exist.
TEST(GmSkillUse, DefaultsAskTheSelectionForTargets) {
    // The use reads and moves the selection's targets, never a stand-in answering "none".
    const GmSkillUseProcs& p = *GmSkillUseDefaultProcs();
    EXPECT_EQ(p.ManualTarget, &AvSelectGetManualTarget);
    EXPECT_EQ(p.AutoTarget, &AvSelectGetAutoTarget);
    EXPECT_EQ(p.Validate, &AvValidate);
    EXPECT_EQ(p.SetTarget, &AvSetTarget);
}

// Tests the mission rules on hand-made records. Each case changes one condition: either barring
// bit, the mission's flag, the map type, or the top of the level range.
TEST(GmSkillAvailable, MissionsBarFlaggedSkillsAndElitesBelowTheCap) {
    // Leaves all but the flags at zero; with no deck rules in play, nothing else in the record is
    // read.
    auto skill = [](uint32_t flags) {
        ConstSkillData s = {};
        s.flags = flags;
        return s;
    };
    auto mission = [](uint32_t mapType, uint32_t flags, uint32_t rangeHigh) {
        ConstMissionClientData m = {};
        m.mapType = mapType;
        m.missionFlags = flags;
        m.rangeHigh = rangeHigh;
        return m;
    };
    // The bar needs both sides: a flagged skill passes where the mission does not bar, and an
    // unflagged one passes where it does. For elites, map type 1 refuses at 10 and allows at 20,
    // and type 2 does not limit them.
    struct Case {
        uint32_t skillFlags;
        ConstMissionClientData mission;
        bool available;
    } cases[] = {
        {0x80000, mission(0, 0x40000, 20), false},
        {0x2000000, mission(0, 0x40000, 20), false},
        {0x80000, mission(0, 0, 20), true},
        {0, mission(0, 0x40000, 20), true},
        {SKILLFLAG_ELITE, mission(1, 0, 10), false},
        {SKILLFLAG_ELITE, mission(1, 0, 20), true},
        {SKILLFLAG_ELITE, mission(2, 0, 10), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmSkillAvailableFor(skill(c.skillFlags), &c.mission), c.available)
            << std::hex << c.skillFlags << " " << c.mission.missionFlags;
    // With a null mission neither bar applies, even to an elite skill that also carries a barring
    // flag.
    EXPECT_TRUE(GmSkillAvailableFor(skill(SKILLFLAG_ELITE | 0x80000), nullptr)); // no mission
    EXPECT_TRUE(GmSkillIsAvailable(0));
    EXPECT_FALSE(GmSkillIsAvailable(SKILLS)); // no record: refused, logged
}

// Tests the deck rules with a null mission, so the deck alone decides until the last check.
TEST(GmSkillAvailable, SealedAndCodexDecks) {
    auto skill = [](uint32_t id, uint32_t profession, uint32_t flags) {
        ConstSkillData s = {};
        s.id = id;
        s.profession = uint8_t(profession);
        s.flags = flags;
        // Out of range on purpose, so no variant replaces the record and the deck is asked about
        // this id.
        s.linkedSkill = SKILLS;
        return s;
    };
    GmSkillDeckRules all;
    all.allowsAll = true;
    GmSkillDeckRules codex;
    codex.codex = true;
    codex.seed = 5;
    codex.primaryProfession = 1;
    // Differs from the codex rules in its seed alone, which shows that a seed of 0 switches the
    // deck test off.
    GmSkillDeckRules unseeded = codex;
    unseeded.seed = 0;
    // The elite case shares id 1 with the fixed skill but has profession 2 against a primary
    // profession of 1, so it is refused before the deck is looked at.
    struct Case {
        const char* what;
        ConstSkillData skill;
        GmSkillDeckRules deck;
        bool available;
    } cases[] = {
        {"every skill on a sealed-deck map", skill(3000, 1, 0), all, true},
        {"a skill outside the codex deck", skill(3000, 1, 0), codex, false},
        {"a fixed skill of the profession", skill(1, 1, 0), codex, true},
        {"a skill of every deck", skill(2, 3, 0), codex, true},
        {"another profession's elite", skill(1, 2, SKILLFLAG_ELITE), codex, false},
        {"a codex map without a seed", skill(3000, 1, 0), unseeded, true},
        {"no deck", skill(3000, 1, 0), GmSkillDeckRules{}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmSkillAvailableFor(c.skill, nullptr, c.deck), c.available) << c.what;
    // The mission's bars come first.
    ConstMissionClientData barring = {};
    // Paired with rules that allow everything, so a refusal can come only from the mission.
    barring.missionFlags = 0x40000;
    EXPECT_FALSE(GmSkillAvailableFor(skill(1, 1, 0x80000), &barring, all));
}

// Checks the scaling at its edges: 1 of 10 gives 30 / 10 = 3, 5 of 10 reaches 15 exactly, 10 of 10
// would be 30 and is capped, and a maximum of 0 gives 0 instead of dividing.
TEST(GmSkillLevel, TitlesScaleTheirTierToFifteen) {
    struct Case {
        uint32_t value, maximum, level;
    } cases[] = {{0, 10, 0}, {1, 10, 3}, {3, 10, 9}, {5, 10, 15}, {10, 10, 15}, {7, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GmSkillTitleLevelFor(c.value, c.maximum), c.level) << c.value << "/" << c.maximum;
    // Both ids are refused before any agent data is read, so agent 5 does not have to exist.
    EXPECT_EQ(GmSkillGetLevel(0, 5), 0u); // refused, logged
    EXPECT_EQ(GmSkillGetLevel(SKILLS, 5), 0u);
}
