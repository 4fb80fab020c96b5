/*
 * Exercises the queued character effects at two levels. The decision functions are called directly
 * with plain values, while the fixture tests queue effects through the setters and then step the
 * views and triggers by hand. A change lands in the live record `m_data` at once and reaches the
 * shown copy `m_dataVisible` when its effect runs, so many tests look at both before and after an
 * update. What an effect causes outside the records is seen as strings in a shared call list or as
 * watched notices.
 */
#include "agentview/aveffect.h"

#include "agentview/avcharaction.h"
#include "agentview/avcharentry.h"
#include "agentview/avchartrigger.h"
#include "agentview/avcharview.h"
#include "agentview/avmgr.h"
#include "agentview/avtrigger.h"
#include "agentview/avchar_test_util.h"
#include "game/mission/mscliapi.h"

#include <cstdio>
#include <string>
#include <vector>

namespace aveffecttest {

using namespace IAgentView;
using avchartest::Calls;
using avchartest::Rec;

// Appends to the one shared list that `Take()` returns and empties, so the order of strings is the
// order of the calls.
void Say(const std::string& s) {
    Rec::calls.push_back(s);
}

// The calls into the modules not built yet that the effects make, recorded.
AvCharProcs Recording() {
    AvCharProcs p = avchartest::QuietDefaults();
    p.applyColours = [](CCharView*) { Say("colours"); };
    p.playResting = [](CCharView*) { Say("rest"); };
    p.playAnimation = [](CCharView* v, uint32_t a) {
        // Stores the number on the view as well as recording it, so code that reads `m_animation`
        // afterwards sees the animation as playing.
        v->m_animation = int32_t(a);
        Say("play " + std::to_string(a));
    };
    p.playAnimationFor = [](CCharView* v, uint32_t a, uint32_t, int32_t, float seconds) {
        v->m_animation = int32_t(a);
        char buf[64];
        // Three fixed decimals make the text exact: 1.5 seconds for animation 58 gives "play 58
        // for 1.500".
        std::snprintf(buf, sizeof(buf), "play %u for %.3f", unsigned(a), double(seconds));
        Say(buf);
    };
    p.applyStatus = [](CCharView*, uint32_t s, bool update) {
        Say((update ? "update " : "set ") + std::to_string(s));
    };
    p.spawnEffectGhost = [](CCharView*, const AvCharGhost& g) {
        Say("ghost " + std::to_string(g.file) + " flags " + std::to_string(g.flags));
    };
    return p;
}

class AvEffectTest : public avchartest::AvCharFixture {
  protected:
    AvCharProcs MakeProcs() override { return Recording(); }
    void SetUp() override {
        AvCharFixture::SetUp();
        // Both messages carry two words: agent and level for the first, the negated points and the
        // skill for the second. They are watched before any test body runs, so no early notice is
        // missed.
        ui.Watch(UI_MSG_AGENT_LEVEL, 2);
        ui.Watch(UI_MSG_AGENT_FLOAT_NUMBER, 2);
    }
    // Counts whole-string matches, so a ghost with the same file but other flags is not counted.
    static size_t CountOf(const Calls& calls, const std::string& what) {
        size_t n = 0;
        for (const std::string& c : calls)
            n += c == what;
        return n;
    }
};

// ---- decisions ----

TEST(AvEffectDecision, HealthNumbers) {
    // Each input row follows the field order of `AvCharHealthInput`: own, observing, sourceOwn,
    // allegiance, style, change, maximum, opaque. Points are change times maximum, rounded to
    // nearest: -0.25 of 200 is -50, and -0.0126 of 200 is -2.52, which becomes -3.
    const struct {
        const char* name;
        AvCharHealthInput in;
        bool numbers;
        int32_t points;
        uint32_t colour;
        bool postNumber;
    } cases[] = {
        {"a stranger's hit on a stranger shows nothing",
         {false, false, false, 1, 0, -0.25f, 200, true},
         false, 0, 0, false},
        {"own character hurt", {true, false, false, 1, 0, -0.25f, 200, true}, true, -50,
         0xFFFF8080, true},
        {"own hit on an enemy is yellow and not counted",
         {false, false, true, 3, 0, -0.1f, 200, true}, true, -20, 0xFFFFFF00, false},
        {"observing an enemy counts it", {false, true, false, 3, 0, -0.1f, 200, true}, true,
         -20, 0xFFFF8080, true},
        {"zero damage is counted", {true, false, false, 1, 0, 0, 200, true}, true, 0,
         0xFFFF8080, true},
        {"healing is not counted", {true, false, false, 1, 2, 0.1f, 200, true}, true, 20,
         0xFF00FFFF, false},
        {"healing of nothing is not counted", {true, false, false, 1, 2, 0, 200, true}, true,
         0, 0xFF00FFFF, false},
        {"rounded to the nearest point", {true, false, false, 1, 0, -0.0126f, 200, true},
         true, -3, 0xFFFF8080, true},
    };
    for (const auto& c : cases) {
        const AvCharHealthPlan plan = AvCharPlanHealth(c.in);
        EXPECT_EQ(plan.numbers, c.numbers) << c.name;
        // With `numbers` false only the bar moves, so the remaining plan fields carry no promise
        // and are not compared.
        if (!c.numbers)
            continue;
        EXPECT_EQ(plan.points, c.points) << c.name;
        EXPECT_EQ(plan.colour, c.colour) << c.name;
        EXPECT_EQ(plan.postNumber, c.postNumber) << c.name;
    }
}

TEST(AvEffectDecision, KnockdownScalesFallAndRiseIntoItsTime) {
    // Fall and rise need 1.4 seconds but only 1.0 is given, so both shrink by 1/1.4 to about 0.571
    // and 0.429. The rise starts at 0.571 and ends exactly with the knock-down.
    AvCharKnockdownPlan p = AvCharPlanKnockdown(1.0f, 0.8f, 0.6f);
    ASSERT_TRUE(p.fallAndRise);
    EXPECT_FLOAT_EQ(p.fall, 0.8f / 1.4f);
    EXPECT_FLOAT_EQ(p.rise, 0.6f / 1.4f);
    EXPECT_FLOAT_EQ(p.riseAt, 1.0f - 0.6f / 1.4f);
    // Time to spare: both at their own length, the rise at the end.
    p = AvCharPlanKnockdown(3.0f, 0.8f, 0.6f);
    EXPECT_FLOAT_EQ(p.fall, 0.8f);
    // The rise is placed backwards from the end, 3.0 - 0.6 = 2.4, which leaves the character down
    // from 0.8 to 2.4.
    EXPECT_FLOAT_EQ(p.riseAt, 2.4f);
    // Without a fall sequence only the rise plays.
    EXPECT_FALSE(AvCharPlanKnockdown(1.0f, 0, 0.6f).fallAndRise);
}

TEST(AvEffectDecision, ColoursTextsAndPain) {
    const uint32_t colours[] = {0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96, 0xFFFFFFFF};
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(AvCharTextColour(k), colours[k]) << k;
    // A kind outside the table falls back to opaque white instead of reading past it.
    EXPECT_EQ(AvCharTextColour(99), 0xFFFFFFFFu);
    const uint32_t texts[] = {471, 473, 475, 476, 478, 480, 480};
    for (uint32_t r = 0; r < 7; ++r)
        EXPECT_EQ(AvCharResultText(r), texts[r]) << r;
    EXPECT_EQ(AvCharPainStrength(-0.6f), 4u);
    // The bound is inclusive: exactly half already gives the strongest sound, 4.
    EXPECT_EQ(AvCharPainStrength(-0.5f), 4u);
    EXPECT_EQ(AvCharPainStrength(-0.25f), 3u);
    EXPECT_EQ(AvCharPainStrength(-0.1f), 2u);
}

// ---- the queue ----

TEST_F(AvEffectTest, AnUnattachedEffectRunsInTheNextUpdate) {
    CCharView* view = AddChar(5);
    AvLevelUp(5, 7);
    EXPECT_EQ(view->m_data->m_level, 7) << "the live record at once";
    EXPECT_NE(view->m_dataVisible.m_level, 7) << "the shown one waits";
    EXPECT_EQ(AvCharEffectCount(view), 1u);
    // No action was queued, so the effect waits for nothing and an update of zero time is enough
    // to run it.
    view->Update(0);
    EXPECT_EQ(view->m_dataVisible.m_level, 7);
    EXPECT_EQ(AvCharEffectCount(view), 0u);
    EXPECT_EQ(CountOf(Take(), "ghost 9190 flags 1"), 1u);
    ASSERT_EQ(Notices(UI_MSG_AGENT_LEVEL).size(), 1u);
    EXPECT_EQ(Notices(UI_MSG_AGENT_LEVEL)[0].words, (std::vector<uintptr_t>{5, 7}));
}

TEST_F(AvEffectTest, DamageWaitsForItsHitAndHoldsBackLaterEffects) {
    CCharView* attacker = AddChar(5);
    CCharView* victim = AddChar(6);
    victim->m_charFlags |= AV_CHAR_OWN; // its numbers show
    // The hit has to be queued before the damage, because an effect attaches to the newest action.
    // In the other order the damage would run in the victim's next update.
    AvCharQueueAction(attacker, AV_CHAR_ACTION_HIT);
    AvSetFloatStat(6, 5, -0.25f, 0, 0); // attaches to the hit
    AvLevelUp(6, 9);                     // does not, but may not overtake
    // The live bar drops from 1.0 to 0.75 in the setter, while the shown bar stays at 1.0 until
    // the blow lands.
    EXPECT_FLOAT_EQ(victim->m_data->m_bars[AV_CHAR_STAT_HEALTH].value2, 0.75f);
    // The victim is updated both before and after the attacker starts the hit, showing that
    // neither update releases the damage or the level-up queued behind it.
    victim->Update(0);
    attacker->Update(0); // the hit parks on its pre-hit trigger
    victim->Update(0);
    EXPECT_EQ(AvCharEffectCount(victim), 2u);
    EXPECT_FLOAT_EQ(victim->m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH].value2, 1.0f);
    EXPECT_TRUE(Notices(UI_MSG_AGENT_LEVEL).empty());

    AvTriggerUpdate(0); // pre-hit, then the hit
    // The level-up went through as well, without another update of the victim: once the damage at
    // the head is gone, nothing holds it back.
    EXPECT_EQ(AvCharEffectCount(victim), 0u);
    EXPECT_FLOAT_EQ(victim->m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH].value2, 0.75f);
    EXPECT_EQ(victim->m_dataVisible.m_level, 9);
    ASSERT_EQ(Notices(UI_MSG_AGENT_FLOAT_NUMBER).size(), 1u);
    // A quarter of the default maximum of 100 is 25 points, sent as a positive number with skill
    // 0.
    EXPECT_EQ(Notices(UI_MSG_AGENT_FLOAT_NUMBER)[0].words, (std::vector<uintptr_t>{25, 0}));
    EXPECT_TRUE(victim->m_charFlags & AV_CHAR_ALERT);
    EXPECT_TRUE(attacker->m_charFlags & AV_CHAR_ALERT);
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
}

TEST_F(AvEffectTest, ALethalBlowReactsOnceAtThePreHit) {
    CCharView* attacker = AddChar(5);
    CCharView* victim = AddChar(6);
    attacker->m_viewFlags |= AV_VIEW_PREPARED;
    AvCharQueueAction(attacker, AV_CHAR_ACTION_HIT);
    AvSetFloatStat(6, 5, -1.0f, 0, 0);
    AvUpdateStateFlags(6, CHAR_STATUS_DEAD);
    attacker->Update(0);
    // Drops what the set-up recorded, so the counts below cover the trigger update alone.
    Take();
    AvTriggerUpdate(0);
    const Calls calls = Take();
    // One spark on the victim from the pre-hit's reaction; the damage does not react again.
    EXPECT_EQ(CountOf(calls, "ghost 9172 flags 0"), 1u);
    EXPECT_EQ(CountOf(calls, "update 16"), 1u);
    EXPECT_EQ(AvCharEffectCount(victim), 0u);
}

TEST_F(AvEffectTest, EffectsOfAViewThatIsGoneAreDropped) {
    CCharView* attacker = AddChar(5);
    AddChar(6);
    AvCharQueueAction(attacker, AV_CHAR_ACTION_HIT);
    AvSetFloatStat(6, 5, -0.5f, 0, 0);
    attacker->Update(0);
    // The damage is linked both in the victim's queue and in the attacker's waiting hit. Removing
    // the agent must take it out of both, or the hit would later reach a freed effect.
    ManagerRemoveAgent(ManagerFindAgent(6));
    AvTriggerUpdate(0);
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
    EXPECT_TRUE(Notices(UI_MSG_AGENT_FLOAT_NUMBER).empty());
}

TEST_F(AvEffectTest, ABrokenDamageReportShowsNothing) {
    CCharView* view = AddChar(5);
    // The own character's damage posts a number, so the empty notice list below shows that the
    // report was refused and not merely hidden.
    view->m_charFlags |= AV_CHAR_OWN;
    EffectChar* e = AvCharQueueEffect(view, AV_CHAR_EFFECT_DAMAGE);
    // The change travels in `w[1]` as the bits of a float; a plain assignment would convert the
    // value to an integer.
    e->w[1] = AvEffectBits(0.5f); // a gain reported as damage
    view->Update(0);
    EXPECT_TRUE(Notices(UI_MSG_AGENT_FLOAT_NUMBER).empty());
    EXPECT_FLOAT_EQ(view->m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH].value2, 1.0f);
}

TEST_F(AvEffectTest, HitFlashEndsAfterItsTime) {
    CCharView* view = AddChar(5);
    AvSetBarTarget(5, 0, AV_CHAR_STAT_HEALTH, -0.1f, 0, 0);
    view->Update(0);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_HIT_FLASH);
    EXPECT_EQ(CountOf(Take(), "ghost 9182 flags 0"), 1u);
    // The flash outlasts the first 0.1 seconds and is gone after the second step, so its length is
    // more than 0.1 and at most about 0.2 seconds.
    AvTriggerUpdate(0.1f);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_HIT_FLASH);
    AvTriggerUpdate(0.1f);
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_HIT_FLASH);
}

TEST_F(AvEffectTest, KnockdownWithoutSequencesOnlyRises) {
    CCharView* view = AddChar(5);
    EffectChar* e = AvCharQueueEffect(view, AV_CHAR_EFFECT_KNOCKDOWN);
    e->w[0] = AvEffectBits(1.5f);
    view->Update(0);
    // The rise alone is stretched over the full 1.5 seconds, as no fall sequence is available to
    // share the time.
    EXPECT_EQ(Take(), Calls{"play 58 for 1.500"});
    // A time that is not a number is refused.
    e = AvCharQueueEffect(view, AV_CHAR_EFFECT_KNOCKDOWN);
    // NaN makes every ordered comparison false, so a check that merely rejects values that are too
    // small or too large would let it through.
    e->w[0] = AvEffectBits(NAN);
    view->Update(0);
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(AvEffectTest, StatusKindKeepsOnlyTheNewestPending) {
    CCharView* view = AddChar(5);
    AvResetStatus(5, 3);
    // The second kind replaces the one still waiting, hence one effect in the queue and not two.
    AvResetStatus(5, 4);
    EXPECT_EQ(AvCharEffectCount(view), 1u);
    view->Update(0);
    EXPECT_EQ(view->m_statusKind, 4);
    AvResetStatus(5, 0);
    EXPECT_EQ(view->m_statusKind, 0) << "kind 0 at once";
    EXPECT_EQ(AvCharEffectCount(view), 0u);
}

TEST_F(AvEffectTest, BarChangesReachTheShownRecordInOrder) {
    CCharView* view = AddChar(5);
    // The three setters touch different fields of the same bar (`max`, then `rate2`, then `value1`
    // with `rate1`), so each change can still be told apart after the single update.
    AvSetBarFlagValue(5, AV_CHAR_STAT_HEALTH, 200);
    AvSetBarRate(5, AV_CHAR_STAT_HEALTH, -0.5f);
    AvSetBarRange(5, AV_CHAR_STAT_HEALTH, 0.8f, 0.1f);
    EXPECT_EQ(view->m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH].max, 100u);
    view->Update(0);
    const CharBar& shown = view->m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH];
    EXPECT_EQ(shown.max, 200u);
    EXPECT_FLOAT_EQ(shown.rate2, -0.5f);
    EXPECT_FLOAT_EQ(shown.value1, 0.8f);
    EXPECT_FLOAT_EQ(shown.rate1, 0.1f);
}

TEST_F(AvEffectTest, EntryPointsQueueOnlyWhatShows) {
    CCharView* view = AddChar(5);
    // Refused with a log line and not queued: this entry point would show the damage without
    // changing the live record.
    AvQueueEffect(AV_CHAR_EFFECT_DAMAGE, 5, 1, 2); // data effects come through their setters
    AvQueueEffect(AV_CHAR_EFFECT_ALLEGIANCE, 77, 3, 0); // no view: dropped
    EXPECT_EQ(AvCharEffectCount(view), 0u);
    EXPECT_TRUE(svckit::LogCapture::Has("effect 2 is not queued directly"));
    AvQueueEffect(AV_CHAR_EFFECT_ALLEGIANCE, 5, 3, 0);
    AvQueueEffectFloat(AV_CHAR_EFFECT_KNOCKDOWN, 5, 0.5f);
    // The float entry point takes the knock-down code alone, so this call adds nothing and the
    // count of 2 is the allegiance and the knock-down.
    AvQueueEffectFloat(AV_CHAR_EFFECT_NOTICE, 5, 0.5f);
    EXPECT_EQ(AvCharEffectCount(view), 2u);
    view->Update(0);
    EXPECT_EQ(view->m_allegiance, 3);
    EXPECT_EQ(Take(), Calls{"play 58 for 0.500"});
}

} // namespace aveffecttest
