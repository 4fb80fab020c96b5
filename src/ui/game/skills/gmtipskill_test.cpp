/*
 * Checks the skill tooltip from the inside out: first the plain functions that choose the stats
 * and the description, then the frame procedure that shows them. The fixture loads a sample skill
 * table and installs a fake level and key name, which tests steer through two globals that SetUp
 * resets. Expected descriptions come from the skill functions the tooltip has to agree with, so
 * the tests pin which text is chosen, not its wording. The frame tests create the tooltip, read
 * its children by their codes and destroy it.
 */
#include "ui/game/skills/gmtipskill.h"

#include "base/rtl/array.h"
#include "base/rtl/time.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlmarkuptok.h"
#include "event/event.h"
#include "event/frame/frameapi.h"
#include "text/text_test_util.h"
#include "const/const.h"
#include "pref/pref.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/skills/controls/gmctlskstat.h"
#include "ui/game/skills/gmskill.h"
#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace gmtipskilltest {

// What the fake SkillLevel answers. A test sets it before asking for a description, and SetUp puts
// it back to 0 so that no value leaks into the next test.
uint32_t s_tipLevel = 0;
bool s_tipLevelKnown = true;
const GmTipSkillProcs s_tipTestProcs = {
    .SkillLevel =
        [](uint32_t, uint32_t, uint32_t* level) {
            *level = s_tipLevel;
            // The level is written even when it is reported as unknown, so code that ignored the
            // return value would show the description at level 9 where the range is expected.
            return s_tipLevelKnown;
        },
    .HintKeyName = [] { return TextEncodeId(777); },
};

class SkillTipTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        // The concise-text preference is read from the saved preferences, whose save timer
        // needs the context's event slot: registered before the fixture makes the context.
        EventRegister();
        UiCtlTextTest::SetUp();
        TimeContextSet(130000000000000000ull, 1000);
        PrefResetForTest();
        PrefInit();
        CtlMarkupTokensInit();
        // Skill 1, used throughout, comes from this table. A failed load stops the test here,
        // before a body can dereference a skill record that is not there.
        const consttest::Bytes file = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
        s_tipLevel = 0;
        s_tipLevelKnown = true;
        GmTipSkillInstall(&s_tipTestProcs);
    }
    // The test procs, preferences and constants are process-wide, so they are put back before the
    // base fixture takes down its own state.
    void TearDown() override {
        GmTipSkillInstall(nullptr);
        PrefResetForTest();
        ConstUnload();
        UiCtlTextTest::TearDown();
    }
    // Reads a child's text in coded form, so that comparisons do not depend on decoding. It is
    // empty when nothing was copied out.
    static std::u16string Coded(uint32_t id, uint32_t code) {
        CArray<char16_t> text(32);
        CtlTextMlGetCodedText(FrameGetChild(id, code), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // Building a string from null is undefined behaviour. The marker turns an unexpected refusal
    // into a failed comparison with a readable message.
    static std::u16string TipStr(const char16_t* s) { return s ? std::u16string(s) : u"<null>"; }
};

} // namespace gmtipskilltest
} // namespace

using namespace gmtipskilltest;

TEST(GmTipSkill, StatsShownByWhatTheRecordHas) {
    ConstSkillData none = {};
    none.energyIndex = 0xFF; // outside the table: no energy
    uint32_t stats[7];
    EXPECT_EQ(GmTipSkillStats(none, stats), 0u);

    ConstSkillData all = none;
    all.adrenaline = 1;
    all.healthSacrifice = 2;
    all.costB = 3;
    all.flags = 0x1;
    all.recharge = 4;
    all.activation = 0.25f;
    // With this value the record yields stat 7; the case below uses a value one higher and the
    // stat is gone.
    all.duration0 = 0x20000;
    ASSERT_EQ(GmTipSkillStats(all, stats), 6u);
    // Creation order is not numeric: adrenaline gives 1, sacrifice 4, the flagged cost 9, recharge
    // 6, activation 5 and duration 7. Energy would be the seventh stat, but its index is still
    // 0xFF from the empty record, so the count is 6.
    const uint32_t order[] = {1, 4, 9, 6, 5, 7};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(stats[i], order[i]) << i;

    // The stat-9 cost needs record flag 0x1; a recharge of 0x7FFFFFFF means none.
    ConstSkillData some = all;
    some.flags = 0;
    some.recharge = 0x7FFFFFFF;
    // Three of the six stats drop out: 9 through the flag, 6 through the recharge and 7 through
    // the duration. That leaves 1, 4 and 5 in their former order.
    some.duration0 = 0x20001;
    ASSERT_EQ(GmTipSkillStats(some, stats), 3u);
    EXPECT_EQ(stats[0], 1u);
    EXPECT_EQ(stats[1], 4u);
    EXPECT_EQ(stats[2], 5u);
}

TEST_F(SkillTipTest, DescriptionByPowerTypeWithTheHeroHint) {
    const std::u16string range = GmSkillGetDescription(1);
    const std::u16string at5 = GmSkillGetDescriptionAtLevel(1, 5);
    const std::u16string at9 = GmSkillGetDescriptionAtLevel(1, 9);
    // If the range and the level texts were equal, the comparisons below could not tell which one
    // was chosen.
    ASSERT_NE(range, at5);
    s_tipLevel = 9;
    // The record's own level is 0 here. With power type 0 it must be ignored and the level 9 taken
    // from the service for agent 10.
    EXPECT_EQ(TipStr(GmTipSkillDescription({1, 0, 0, 10, 0})), at9);
    s_tipLevelKnown = false; // the level is not known: the range
    EXPECT_EQ(TipStr(GmTipSkillDescription({1, 0, 0, 10, 0})), range);
    EXPECT_EQ(TipStr(GmTipSkillDescription({1, 0, 1, 0, 0})), range);
    EXPECT_EQ(TipStr(GmTipSkillDescription({1, 0, 2, 0, 5})), at5);

    // The hint is built the way the tooltip must build it: the description, then text 7, then the
    // hint text with the coded key name as its parameter. The two hint flags differ in the hint's
    // text id alone.
    const std::u16string disable = TextEncodeAppend(TextEncodeAppendId(at5.c_str(), 7), 54515,
                                                    TEXT_PARAM_CODED1, TextEncodeId(777), 0);
    EXPECT_EQ(TipStr(GmTipSkillDescription({1, 0x1, 2, 0, 5})), disable);
    const std::u16string enable = TextEncodeAppend(TextEncodeAppendId(at5.c_str(), 7), 56680,
                                                   TEXT_PARAM_CODED1, TextEncodeId(777), 0);
    EXPECT_EQ(TipStr(GmTipSkillDescription({1, 0x2, 2, 0, 5})), enable);

    // Records out of range are refused.
    const TipSkillMsgCreate bad[] = {{0, 0, 1, 0, 0},
                                     {SKILLS, 0, 1, 0, 0},
                                     {1, 0x3, 1, 0, 0},
                                     {1, 0, 3, 0, 0},
                                     {1, 0, 0xFFFFFFFF, 0, 0}};
    for (const TipSkillMsgCreate& c : bad)
        EXPECT_EQ(GmTipSkillDescription(c), nullptr) << c.skillId << " " << c.powerType;
}

TEST_F(SkillTipTest, DescriptionFollowsTheConcisePreferenceSetOrCleared) {
    const TipSkillMsgCreate create = {1, 0, 1, 0, 0};
    const uint32_t id = Ctl(GmTipSkillProc, 0, 0, 0, 400, 200, &create, 5);
    ASSERT_NE(id, 0u);
    const uint32_t start = PrefGetFlag(GM_PREF_FLAG_SKILL_CONCISE_TEXT);
    // The flag is flipped from whatever it starts as, four times, so setting and clearing are both
    // seen twice. The tooltip stays open throughout, so its text has to be renewed by the change
    // and not by a new create.
    for (uint32_t value : {start ^ 1u, start, start ^ 1u, start}) {
        PrefSetFlag(GM_PREF_FLAG_SKILL_CONCISE_TEXT, value);
        EXPECT_EQ(Coded(id, GM_TIP_SKILL_CHILD_DESCRIPTION),
                  std::u16string(GmSkillGetDescription(1)))
            << "set to " << value;
    }
    FrameDestroy(id);
}

TEST_F(SkillTipTest, ShowsNameStatsAndDescriptionAndFollowsThePreference) {
    const TipSkillMsgCreate create = {1, 0, 1, 0, 0};
    const uint32_t id = Ctl(GmTipSkillProc, 0, 0, 0, 400, 200, &create, 5);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Coded(id, GM_TIP_SKILL_CHILD_NAME), std::u16string(TextEncodeId(1001)));
    const std::u16string before = Coded(id, GM_TIP_SKILL_CHILD_DESCRIPTION);
    EXPECT_EQ(before, std::u16string(GmSkillGetDescription(1)));
    uint32_t stats[7];
    const uint32_t count = GmTipSkillStats(*ConstSkillGet(1), stats);
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_NE(FrameGetChild(id, stats[i]), 0u) << stats[i];

    // Stats are at least 35 wide; the description sits below the name and the stats.
    const Coord2f size = FrameMeasure(id, Coord2f{1000, 1000});
    FrameSetRect(id, Coord2f{0, 0}, size);
    FrameLayoutRun();
    Coord2f pos, dims;
    for (uint32_t i = 0; i < count; ++i) {
        FrameGetRect(FrameGetChild(id, stats[i]), &pos, &dims, nullptr, nullptr);
        EXPECT_GE(dims.x, GM_TIP_SKILL_STAT_MIN_WIDTH) << stats[i];
    }
    // From the right edge leftward: recharge, activation, adrenaline, energy, stat 9,
    // sacrifice, upkeep; the name stands at the left.
    float right = size.x + 1e-3f;
    for (uint32_t code : {6u, 5u, 1u, 3u, 9u, 4u, 7u}) {
        // A stat the skill lacks has no child and leaves the edge where it was, so the check goes
        // on with its neighbour.
        if (!FrameGetChild(id, code))
            continue;
        FrameGetRect(FrameGetChild(id, code), &pos, &dims, nullptr, nullptr);
        EXPECT_LE(pos.x + dims.x, right) << code;
        right = pos.x + 1e-3f;
    }
    FrameGetRect(FrameGetChild(id, GM_TIP_SKILL_CHILD_NAME), &pos, &dims, nullptr, nullptr);
    EXPECT_EQ(pos.x, 0.0f);
    EXPECT_LE(pos.x + dims.x, right);
    // Y grows upward, so pos.y is the lower edge of the name. The description's upper edge, pos.y
    // + dims.y, must lie at least 5 below it.
    const float nameBottom = pos.y;
    FrameGetRect(FrameGetChild(id, GM_TIP_SKILL_CHILD_DESCRIPTION), &pos, &dims, nullptr, nullptr);
    EXPECT_LE(pos.y + dims.y, nameBottom - 5.0f + 1e-3f);

    // Switching the concise preference (which tells the frames) redraws the description; news
    // of another preference does not.
    PrefChangeMsg other = {49, 1};
    FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &other, nullptr);
    EXPECT_EQ(Coded(id, GM_TIP_SKILL_CHILD_DESCRIPTION), before);
    // The text must match a fresh fetch and also differ from the one before the switch; the first
    // check alone would pass if both settings gave the same text.
    PrefSetFlag(GM_PREF_FLAG_SKILL_CONCISE_TEXT,
                PrefGetFlag(GM_PREF_FLAG_SKILL_CONCISE_TEXT) ? 0 : 1);
    EXPECT_EQ(Coded(id, GM_TIP_SKILL_CHILD_DESCRIPTION), std::u16string(GmSkillGetDescription(1)));
    EXPECT_NE(Coded(id, GM_TIP_SKILL_CHILD_DESCRIPTION), before);
    FrameDestroy(id);

    // A bad record makes an empty tip.
    const TipSkillMsgCreate bad = {1, 0x3, 1, 0, 0};
    const uint32_t empty = Ctl(GmTipSkillProc, 0, 0, 0, 400, 200, &bad, 6);
    EXPECT_EQ(FrameGetChild(empty, GM_TIP_SKILL_CHILD_DESCRIPTION), 0u);
    FrameDestroy(empty);
    const uint32_t none = Ctl(GmTipSkillProc, 0, 0, 0, 400, 200, nullptr, 7);
    EXPECT_EQ(FrameGetChild(none, GM_TIP_SKILL_CHILD_NAME), 0u);
    FrameDestroy(none);
}
