#include "agentview/avchardata.h"

#include "agentview/avcharentry.h"
#include "agentview/avviews.h"
#include "game/char/chcliview.h"
#include "tests/svc/svc_kit.h"

#include <gtest/gtest.h>

#include <cmath>

#include <vector>

using IAgentView::CCharData;
using IAgentView::CharBar;

namespace {

// Covers a lone clamped move, a move of the second value and a timed step, each with the numbers
// that tell right from nearly right.
TEST(AvCharBars, ClampedMoves) {
    const struct {
        float old, change, value, applied;
    } cases[] = {
        {0.3f, -0.5f, 0, -0.3f},   // a hit larger than the bar empties it
        {0, -0.5f, 0, 0},          // an empty bar stays empty
        {-0.2f, -0.5f, -0.2f, 0},  // below 0 (set directly) it never drops further
        {-0.2f, 0.5f, 0.3f, 0.5f}, // but it rises
        {0.9f, 0.5f, 1, 0.1f},     // full is the top
        {0.5f, 0.25f, 0.75f, 0.25f},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a call that failed to write it would show.
        float applied = 99;
        EXPECT_FLOAT_EQ(AvCharClampedMove(c.old, c.change, &applied), c.value) << c.old;
        EXPECT_FLOAT_EQ(applied, c.applied) << c.old;
    }
    // The second value moves from the smaller of the two.
    CharBar bar{0, 0, 0.4f, 0.9f, 100};
    // Counting from the second value, 0.9, would give 0.8 here instead of 0.3.
    float applied = 0;
    AvCharBarMoveSecond(&bar, -0.1f, &applied);
    EXPECT_FLOAT_EQ(bar.value2, 0.3f);
    EXPECT_FLOAT_EQ(applied, -0.1f);
    // A step moves each value by its own rate, clamped the same way.
    bar = {0.5f, -1.0f, 0.75f, 0.25f, 100};
    // Half a second takes the first value from 0.75 by +0.25 to exactly 1, and the second from
    // 0.25 by -0.5 to -0.25, which is clamped to 0.
    AvCharBarStep(&bar, 0.5f);
    EXPECT_FLOAT_EQ(bar.value1, 1.0f);
    EXPECT_FLOAT_EQ(bar.value2, 0.0f);
}

// Each row gives the old and new maximum, the value and rate before, and the value and rate wanted
// after.
TEST(AvCharBars, RescaleToANewMaximum) {
    const struct {
        uint32_t oldMax, newMax;
        float value, rate;
        float wantValue, wantRate;
    } cases[] = {
        {100, 150, 1.0f, 0.3f, 1.0f, 0.2f},         // full stays full
        {100, 150, 0.5f, 0, (50.0f + 50) / 150, 0}, // the gain is added in points
        {150, 100, 0.2f, 0.1f, -0.2f, 0.15f},       // a loss can go below 0
        {100, 100, 0.4f, 0.5f, 0.4f, 0.5f},
        {0, 80, 0.4f, 0.5f, 0.4f, 0.5f}, // no old maximum: only the maximum
    };
    for (const auto& c : cases) {
        // Both halves of the bar get the same numbers, so one row checks the scaling of the first
        // and the second alike.
        CharBar bar{c.rate, c.rate, c.value, c.value, c.oldMax};
        AvCharBarRescale(&bar, c.newMax);
        EXPECT_FLOAT_EQ(bar.value1, c.wantValue) << c.oldMax << " " << c.newMax;
        EXPECT_FLOAT_EQ(bar.value2, c.wantValue);
        EXPECT_FLOAT_EQ(bar.rate1, c.wantRate);
        EXPECT_FLOAT_EQ(bar.rate2, c.wantRate);
        EXPECT_EQ(bar.max, c.newMax);
    }
    // A new maximum of 0 must give a full bar at rest, whatever it held before.
    CharBar bar{0.5f, 0.5f, 0.25f, 0.25f, 100};
    AvCharBarRescale(&bar, 0);
    EXPECT_EQ(bar.max, 0u);
    EXPECT_EQ(bar.value1, 1.0f);
    EXPECT_EQ(bar.value2, 1.0f);
    EXPECT_EQ(bar.rate1, 0.0f);
}

// Changes the character views took: agents in s_charViewAgents have one.
std::vector<uint32_t> s_charViewAgents;
// Holds the changes in the order they came, so tests can pick them by index.
std::vector<std::pair<uint32_t, AvCharChange>> s_changes;
std::vector<uint32_t> s_selectRefreshed;

// True means a view took the change and the table must stay untouched; false sends the change on
// to the agent's record.
bool Change(uint32_t agent, const AvCharChange& change) {
    for (uint32_t a : s_charViewAgents)
        if (a == agent) {
            s_changes.push_back({agent, change});
            return true;
        }
    return false;
}

// The trigger and item handlers do nothing, as no test here depends on them. The refresh handler
// records the call AvCharDataSetTeamColour makes.
constexpr AvViewProcs s_charViews = {
    .deliverTrigger = [](uint32_t, IAgentView::CTrigger*) { return false; },
    .charChange = Change,
    .selectRefreshAgent = [](uint32_t agent) { s_selectRefreshed.push_back(agent); },
    .itemAppear = [](IAgentView::CAgentView*) {},
};

// Gives each test an empty table, empty lists and a recorder that watches three of the character
// data's notices.
class AvCharDataTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        svckit::SvcTest::SetUp();
        // The number is how many words the notice's record has, which is also the length of the
        // vector that Words returns.
        ui.Watch(UI_MSG_AGENT_LEVEL, 2);
        ui.Watch(UI_MSG_AGENT_PROFESSIONS, 3);
        ui.Watch(UI_MSG_AGENT_STATE_FLAGS, 3);
        s_charViewAgents.clear();
        s_changes.clear();
        s_selectRefreshed.clear();
        AvViewInstall(&s_charViews);
    }
    // The handlers go first and the base class last, undoing SetUp in reverse. Without the
    // shutdown, records would carry over and upset the counts of the next test.
    void TearDown() override {
        AvViewInstall(nullptr);
        AvCharDataShutdown();
        svckit::SvcTest::TearDown();
    }
    // Gives the words of the notice at that index among those with this id. A missing notice gives
    // an empty vector, so the comparison fails instead of reading past the end.
    static std::vector<uintptr_t> Words(uint32_t id, size_t index = 0) {
        const std::vector<svckit::Notice> n = svckit::NoticeRecorder::Of(id);
        return index < n.size() ? n[index].words : std::vector<uintptr_t>{};
    }
};

// Reading must not create anything: the count is still 0 after every getter has been asked, and
// becomes 1 only with AvCharDataGet.
TEST_F(AvCharDataTest, AgentsWithoutARecordAnswerNeutrally) {
    EXPECT_EQ(AvCharDataGetLevel(9), AV_CHAR_LEVEL_UNKNOWN);
    EXPECT_EQ(AvCharDataGetProfession(9, 0), 0);
    EXPECT_EQ(AvCharDataGetStatus(9), 0u);
    EXPECT_FALSE(AvCharDataIsKnown(9));
    const AvCharBarStatus bar = AvCharDataGetBar(9, AV_CHAR_STAT_HEALTH);
    EXPECT_EQ(bar.fraction, 1.0f);
    EXPECT_EQ(bar.max, 0u);
    EXPECT_EQ(AvCharDataGetCount(), 0u);

    // A record is made on demand, as new, and asking again gives the same one.
    CCharData* data = AvCharDataGet(9);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(AvCharDataGet(9), data);
    EXPECT_EQ(data->m_level, AV_CHAR_LEVEL_UNKNOWN);
    EXPECT_EQ(data->m_bars[AV_CHAR_STAT_ENERGY].value1, 1.0f);
    EXPECT_EQ(data->m_bars[AV_CHAR_STAT_HEALTH].value2, 1.0f);
    EXPECT_FALSE(AvCharDataIsKnown(9));
    // Slot 8 now exists, because the table grew to reach 9, but it holds no record.
    EXPECT_EQ(AvCharDataFind(8), nullptr);
    EXPECT_EQ(AvCharDataGetCount(), 1u);
}

// One agent goes through every setter in turn, so later numbers build on earlier ones and the
// order of the calls matters.
TEST_F(AvCharDataTest, SettersWithoutAViewKeepTheValuesInTheRecordAndTellTheWindows) {
    AvSetLevel(5, 20);
    AvSetProfessions(5, 3, 7);
    AvSetCharWord0(5, 1234);
    AvSetCharByte5(5, 4);
    AvSetCharByte7(5, 2);
    AvSetBarFlagValue(5, AV_CHAR_STAT_HEALTH, 480);
    AvSetBarRange(5, AV_CHAR_STAT_HEALTH, 0.5f, 0.25f);
    AvSetBarRate(5, AV_CHAR_STAT_HEALTH, -0.5f);
    AvSetBarValue(5, AV_CHAR_STAT_ENERGY, 0.75f);
    AvSetEnergy(5, AV_CHAR_STAT_ENERGY, -0.25f);

    // The names of the calls above say little about their fields: word 0 lands in the guild, byte
    // 5 in the team colour, byte 7 in the special animation, the flag value in the maximum, and
    // the range in the first value and its rate.
    const CCharData* data = AvCharDataFind(5);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(AvCharDataIsKnown(5));
    EXPECT_EQ(data->m_level, 20);
    EXPECT_EQ(AvCharDataGetProfession(5, 0), 3);
    EXPECT_EQ(AvCharDataGetProfession(5, 1), 7);
    EXPECT_EQ(data->m_guild, 1234);
    EXPECT_EQ(data->m_teamColour, 4);
    EXPECT_EQ(data->m_specialAnimation, 2);
    EXPECT_EQ(s_selectRefreshed, (std::vector<uint32_t>{5}));
    EXPECT_EQ(Words(UI_MSG_AGENT_LEVEL), (std::vector<uintptr_t>{5, 20}));
    EXPECT_EQ(Words(UI_MSG_AGENT_PROFESSIONS), (std::vector<uintptr_t>{5, 3, 7}));

    // The second value is still 1 from the new record, so the first, 0.5, decides the fraction.
    AvCharBarStatus health = AvCharDataGetBar(5, AV_CHAR_STAT_HEALTH);
    EXPECT_FLOAT_EQ(health.fraction, 0.5f);
    EXPECT_EQ(health.max, 480u);
    EXPECT_FLOAT_EQ(health.rate2, -0.5f);
    // The second value was set to 0.75 and then moved by -0.25; the first is still 1, so the move
    // counts from 0.75.
    EXPECT_FLOAT_EQ(data->m_bars[AV_CHAR_STAT_ENERGY].value2, 0.5f);

    // Damage and changes move the second value; their flags keep the record as it is.
    AvSetFloatStat(5, 77, -0.125f, 0, 0);
    // This call and the next carry the flag that holds them back, so the second value goes from
    // 0.5 to 0.375 by the damage above and then to 0.4375 by the last change.
    AvSetFloatStat(5, 77, -0.125f, 0, 0x2);
    AvSetBarTarget(5, 77, AV_CHAR_STAT_HEALTH, -0.125f, 0, 0x1);
    AvSetBarTarget(5, 77, AV_CHAR_STAT_HEALTH, 0.0625f, 0, 0);
    EXPECT_FLOAT_EQ(data->m_bars[AV_CHAR_STAT_HEALTH].value2, 0.4375f);

    // The bars run at their rates.
    AvCharStepData(0.25f);
    // In a quarter of a second the first value gains 0.25 * 0.25 = 0.0625 and the second loses 0.5
    // * 0.25 = 0.125.
    EXPECT_FLOAT_EQ(data->m_bars[AV_CHAR_STAT_HEALTH].value1, 0.5625f);
    EXPECT_FLOAT_EQ(data->m_bars[AV_CHAR_STAT_HEALTH].value2, 0.3125f);

    // Death zeroes both bars' second values and rates; a dead bar reads 0.
    AvSetStateFlags(5, CHAR_STATUS_DEAD | 0x1);
    // Bit 0x1 is outside the mask, so it is missing from the notice. The changed word is the whole
    // mask, as setting the status, unlike updating it, does not compare with the old word.
    EXPECT_EQ(Words(UI_MSG_AGENT_STATE_FLAGS),
              (std::vector<uintptr_t>{5, CHAR_STATUS_DEAD, AV_CHAR_STATUS_UI_MASK}));
    for (const CharBar& bar : data->m_bars) {
        EXPECT_EQ(bar.value2, 0.0f);
        EXPECT_EQ(bar.rate2, 0.0f);
    }
    health = AvCharDataGetBar(5, AV_CHAR_STAT_HEALTH);
    EXPECT_EQ(health.fraction, 0.0f);
    // A reader of the bar gets the status unmasked, unlike the windows' notice.
    EXPECT_EQ(health.status, CHAR_STATUS_DEAD | 0x1);

    // An update tells only of changed bits of the mask, and of none when none changed.
    AvSetBarValue(5, AV_CHAR_STAT_HEALTH, 0.5f);
    // The second value has just been put back to 0.5, so that an update which wrongly emptied the
    // bars again would show. The word goes from dead and 0x1 to dead and 0x2: two bits differ, and
    // the mask leaves 0x2.
    AvUpdateStateFlags(5, CHAR_STATUS_DEAD | 0x2);
    EXPECT_EQ(data->m_bars[AV_CHAR_STAT_HEALTH].value2, 0.5f); // not newly dead
    EXPECT_EQ(Words(UI_MSG_AGENT_STATE_FLAGS, 1),
              (std::vector<uintptr_t>{5, CHAR_STATUS_DEAD | 0x2, 0x2}));
    // Only 0x1 differs this time, which the mask drops, so the number of notices stays at two.
    AvUpdateStateFlags(5, CHAR_STATUS_DEAD | 0x2 | 0x1);
    EXPECT_EQ(svckit::NoticeRecorder::Of(UI_MSG_AGENT_STATE_FLAGS).size(), 2u);

    // Forgetting the agent keeps its special animation.
    AvResetCharData(5);
    // The reset works on the record in place, so the pointer fetched earlier can still be read.
    EXPECT_EQ(data->m_level, AV_CHAR_LEVEL_UNKNOWN);
    EXPECT_EQ(data->m_status, 0u);
    EXPECT_EQ(data->m_guild, 0);
    EXPECT_EQ(data->m_specialAnimation, 2);
}

// Every call must arrive as exactly one change with its arguments intact, in the order it was
// made.
TEST_F(AvCharDataTest, AgentsWithAViewHandTheChangeToIt) {
    s_charViewAgents = {7};
    AvSetLevel(7, 20);
    AvLevelUp(7, 21);
    // The flag that would hold the change back in the table is passed along unjudged, leaving the
    // decision to the view.
    AvSetBarTarget(7, 77, AV_CHAR_STAT_HEALTH, -0.25f, 12, 0x1);
    AvSetFloatStat(7, 78, -0.5f, 13, 0x2);
    AvSetBarFlagValue(7, AV_CHAR_STAT_ENERGY, 300);
    AvSetCharWord0AndRefresh(7, 5);
    AvResetStatus(7, 3);
    ASSERT_EQ(s_changes.size(), 7u);
    EXPECT_EQ(s_changes[0].second.kind, AV_CHAR_CHANGE_LEVEL);
    EXPECT_EQ(s_changes[1].second.kind, AV_CHAR_CHANGE_LEVEL_UP);
    EXPECT_EQ(s_changes[1].second.word, 21u);
    const AvCharChange& hit = s_changes[2].second;
    EXPECT_EQ(hit.kind, AV_CHAR_CHANGE_BAR_CHANGE);
    EXPECT_EQ(hit.source, 77u);
    EXPECT_EQ(hit.bar, AV_CHAR_STAT_HEALTH);
    EXPECT_EQ(hit.value, -0.25f);
    EXPECT_EQ(hit.word, 12u);
    EXPECT_EQ(hit.flags, 0x1u);
    EXPECT_EQ(s_changes[3].second.kind, AV_CHAR_CHANGE_DAMAGE);
    EXPECT_EQ(s_changes[3].second.flags, 0x2u);
    EXPECT_EQ(s_changes[4].second.word, 300u);
    EXPECT_EQ(s_changes[6].second.kind, AV_CHAR_CHANGE_STATUS_KIND);
    // The view keeps the live record itself: the table was not touched and nothing was posted.
    EXPECT_EQ(AvCharDataFind(7), nullptr);
    EXPECT_TRUE(svckit::NoticeRecorder::Of(UI_MSG_AGENT_LEVEL).empty());

    // Without a view the view-only commands are dropped and make no record.
    AvSetCharWord0AndRefresh(8, 5);
    AvResetStatus(8, 3);
    EXPECT_EQ(AvCharDataFind(8), nullptr);
}

// Nothing refused may leave a trace, neither a record nor a notice, so the checks have to come
// before the record is made.
TEST_F(AvCharDataTest, BadIdsValuesAndBarsFromTheServerAreRefused) {
    const CharCliViewProcs& v = AvCharCliViews();
    // The three ids are 0, the first one past the limit, and the largest possible. AvCharDataGet
    // by itself would accept 0, so that id has to be turned away before the call reaches it.
    for (uint32_t agent : {0u, AV_CHAR_DATA_MAX_AGENT, 0xFFFFFFFFu}) {
        SCOPED_TRACE(agent);
        v.setLevel(agent, 20, false);
        v.setLevel(agent, 20, true);
        v.setProfessions(agent, 1, 2);
        v.setBarValue(agent, AV_CHAR_STAT_HEALTH, 0.5f);
        v.setBarTarget(agent, 1, AV_CHAR_STAT_HEALTH, -0.5f, 0, 0);
        v.setFloatStat(agent, 1, -0.5f, 0, 0);
        v.setStateFlags(agent, CHAR_STATUS_DEAD, false);
        v.setCharData(CHAR_VIEW_DATA_WORD0, agent, 3);
        v.resetCharData(agent);
    }
    EXPECT_EQ(AvCharDataGetCount(), 0u);
    EXPECT_EQ(AvCharDataGet(0xFFFFFFFF), nullptr);

    // Values that do not fit their field, and bars that do not exist.
    v.setLevel(4, 256, false);
    // The primary profession fits, but the secondary does not, and the pair is refused as a whole.
    v.setProfessions(4, 1, 300);
    v.setCharData(CHAR_VIEW_DATA_WORD0, 4, 0x10000);
    v.setCharData(CHAR_VIEW_DATA_BYTE5, 4, 0x100);
    // Bar 2 is the first that does not exist, just past health.
    v.setBarValue(4, 2, 0.5f);
    v.setBarRate(4, 0xFFFFFFFF, 0.5f);
    v.setBarFlagValue(4, 7, 100);
    v.setBarRange(4, 2, 0.5f, 0.5f);
    v.setBarTarget(4, 1, 2, -0.5f, 0, 0);
    // Values of no number: a bar shows them to the windows as a fraction.
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        v.setBarValue(4, AV_CHAR_STAT_HEALTH, bad);
        v.setBarRate(4, AV_CHAR_STAT_HEALTH, bad);
        // The bad number is tried once as the value and once as the rate, since either alone must
        // stop both from being stored.
        v.setBarRange(4, AV_CHAR_STAT_HEALTH, bad, 0.5f);
        v.setBarRange(4, AV_CHAR_STAT_HEALTH, 0.5f, bad);
        v.setBarTarget(4, 1, AV_CHAR_STAT_HEALTH, bad, 0, 0);
        v.setFloatStat(4, 1, bad, 0, 0);
        v.setEnergy(4, AV_CHAR_STAT_ENERGY, bad);
    }
    // Agent 4 is a valid id, so a single call let through above would have made its record.
    EXPECT_EQ(AvCharDataFind(4), nullptr);
    EXPECT_TRUE(svckit::NoticeRecorder::Of(UI_MSG_AGENT_LEVEL).empty());
    EXPECT_TRUE(svckit::NoticeRecorder::Of(UI_MSG_AGENT_STATE_FLAGS).empty());
}

// Checks the wiring: each entry of the procedure table that the character client calls must end in
// the right field of the record.
TEST_F(AvCharDataTest, TheCharacterClientsCallsReachTheRecords) {
    const CharCliViewProcs& v = AvCharCliViews();
    v.setLevel(3, 10, true);
    v.setProfessions(3, 2, 5);
    v.setBarFlagValue(3, AV_CHAR_STAT_HEALTH, 200);
    v.setBarRange(3, AV_CHAR_STAT_HEALTH, 0.5f, 0.125f);
    v.setBarRate(3, AV_CHAR_STAT_HEALTH, 0.25f);
    v.setBarValue(3, AV_CHAR_STAT_HEALTH, 0.75f);
    v.setFloatStat(3, 9, -0.25f, 0, 0);
    v.setEnergy(3, AV_CHAR_STAT_ENERGY, -0.5f);
    v.setCharData(CHAR_VIEW_DATA_WORD0, 3, 66);
    v.setCharData(CHAR_VIEW_DATA_BYTE5, 3, 2);
    v.setCharData(CHAR_VIEW_DATA_BYTE7, 3, 6);
    v.setStateFlags(3, 0x8000, true);
    const CCharData* data = AvCharDataFind(3);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_level, 10);
    EXPECT_EQ(data->m_secondary, 5);
    const CharBar& health = data->m_bars[AV_CHAR_STAT_HEALTH];
    EXPECT_EQ(health.max, 200u);
    EXPECT_FLOAT_EQ(health.value1, 0.5f);
    EXPECT_FLOAT_EQ(health.rate1, 0.125f);
    EXPECT_FLOAT_EQ(health.rate2, 0.25f);
    EXPECT_FLOAT_EQ(health.value2, 0.25f); // min(0.5, 0.75) - 0.25
    // Energy had no value set, so the move starts from the full bar of a new record.
    EXPECT_FLOAT_EQ(data->m_bars[AV_CHAR_STAT_ENERGY].value2, 0.5f);
    EXPECT_EQ(data->m_guild, 66);
    EXPECT_EQ(data->m_teamColour, 2);
    EXPECT_EQ(data->m_specialAnimation, 6);
    EXPECT_EQ(data->m_status, 0x8000u);
    // The changed word holds only 0x8000 and not the whole mask, so passing true takes the path
    // that updates the status.
    EXPECT_EQ(Words(UI_MSG_AGENT_STATE_FLAGS), (std::vector<uintptr_t>{3, 0x8000, 0x8000}));
    v.resetCharData(3);
    EXPECT_EQ(data->m_level, AV_CHAR_LEVEL_UNKNOWN);
}

} // namespace
