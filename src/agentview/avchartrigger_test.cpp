/*
 * Checks the trigger and attack timing code at two levels: pure decisions compared with tables of
 * numbers, and whole views driven through queue and clock. A view test queues actions, calls
 * Update to start them, then steps the clock with AvTriggerUpdate so that due triggers fire and
 * carry out the actions parked on them. That order matters, since the moments are created by
 * Update and a clock step taken before it would find none of them. What a view shows is read from
 * its fields, from the kinds still pending and from a shared call log that the replaced procs
 * append to. Three proc records serve three fixtures: one logs animations, one passes triggers on
 * to their real handlers, and one adds ghosts, equipment and loaded sample skills.
 */
#include "agentview/avchartrigger.h"

#include "agentview/avcharaction.h"
#include "agentview/avcharentry.h"
#include "agentview/avcharview.h"
#include "agentview/aveffect.h"
#include "agentview/avmgr.h"
#include "agentview/avtrigger.h"
#include "agentview/avchar_test_util.h"
#include "const/const.h"
#include "game/svc/svc.h"
#include "tests/const/const_writer.h"

#include <cmath>
#include <string>
#include <vector>

namespace avchartriggertest {

using namespace IAgentView;
using avchartest::Calls;
using avchartest::Rec;

// Starts from the quiet defaults and replaces three entries. Both animation entries also write
// m_animation, because the alert and attack code goes by the current animation; a hook that merely
// logged would leave the view in its old stance.
AvCharProcs Recording() {
    AvCharProcs p = avchartest::QuietDefaults();
    p.playAnimation = [](CCharView* v, uint32_t a) {
        v->m_animation = int32_t(a);
        Rec::calls.push_back("play " + std::to_string(a));
    };
    // The suffix "stretched" tells this timed entry from the plain one, so a test also sees which
    // of the two was used. The timing arguments themselves are not logged.
    p.playAnimationFor = [](CCharView* v, uint32_t a, uint32_t, int32_t, float) {
        v->m_animation = int32_t(a);
        Rec::calls.push_back("play " + std::to_string(a) + " stretched");
    };
    // Logs the trigger's kind and does nothing else, so "other 3" stands for an animation end that
    // reached this entry.
    p.otherTrigger = [](CCharView*, CTrigger* t) {
        Rec::calls.push_back("other " + std::to_string(t->m_type));
    };
    return p;
}

// Hands the recording record to the base fixture through MakeProcs.
class AvCharTriggerTest : public avchartest::AvCharFixture {
  protected:
    AvCharProcs MakeProcs() override { return Recording(); }
};

TEST(AvCharTriggerDecision, AttackTiming) {
    const float inf = INFINITY;
    const struct {
        const char* name;
        AvCharAttackInput in;
        bool ready;
        float readyDelay, length, hit, release, secondHit;
    } cases[] = {
        {"blow too early: the ready stance first", {1.0f, false, 0.3f, inf, inf, 0.9f}, true,
         0.2f, 0, 0.5f, inf, inf},
        {"blow late: the sequence is stretched", {1.0f, false, 0.6f, inf, inf, 0.9f}, false, 0,
         0.9f * 0.5f / 0.6f, 0.5f, inf, inf},
        {"heavy without marker 21 hits twice", {1.0f, true, 0.4f, inf, inf, 1.0f}, false, 0,
         1.0f, 0.4f, inf, 0.7f},
        {"a bow nocks at its marker, shifted", {1.0f, false, 0.3f, 0.25f, inf, 0.9f}, true, 0.2f,
         0, 0.5f, 0.45f, inf},
        {"no blow marker", {1.0f, false, inf, inf, inf, 0.9f}, true, 0.499f, 0, 0.5f, inf, inf},
    };
    for (const auto& c : cases) {
        const AvCharAttackPlan p = AvCharPlanAttack(c.in);
        EXPECT_EQ(p.ready, c.ready) << c.name;
        EXPECT_NEAR(p.readyDelay, c.readyDelay, 1e-5) << c.name;
        EXPECT_NEAR(p.length, c.length, 1e-5) << c.name;
        EXPECT_NEAR(p.hit, c.hit, 1e-5) << c.name;
        // Infinity means that there is no such moment. It gets its own branch because infinity
        // minus infinity is NaN, which a tolerance cannot judge.
        if (std::isinf(c.release))
            EXPECT_TRUE(std::isinf(p.release)) << c.name;
        else
            EXPECT_NEAR(p.release, c.release, 1e-5) << c.name;
        if (std::isinf(c.secondHit))
            EXPECT_TRUE(std::isinf(p.secondHit)) << c.name;
        else
            EXPECT_NEAR(p.secondHit, c.secondHit, 1e-5) << c.name;
    }
}

// Half of the pick radius 20 moves the point 10 along x, and 0.45 of the height 50 is 22.5. The
// height is subtracted, so a smaller z is higher up.
TEST(AvCharTriggerDecision, SparkPoint) {
    Coord3f p = AvCharSparkPoint({0, 0, 100}, {10, 0, 100}, 20, 50);
    EXPECT_FLOAT_EQ(p.x, 10);
    EXPECT_FLOAT_EQ(p.y, 0);
    EXPECT_FLOAT_EQ(p.z, 100 - 22.5f);
    // Both at one place: the direction is +x.
    p = AvCharSparkPoint({3, 4, 0}, {3, 4, 0}, 8, 0);
    // The two positions coincide, so there is no direction to normalise; with the fallback, half
    // of radius 8 gives x = 3 + 4 = 7 and y stays 4.
    EXPECT_FLOAT_EQ(p.x, 7);
    EXPECT_FLOAT_EQ(p.y, 4);
}

// The two columns are independent: kind 10 sets a state bit but is dropped by a flush, while kind
// 1 fires on a flush without having a bit. Kinds 0, 17 and 20 have no enumerator and must give no
// bits and no firing.
TEST(AvCharTriggerDecision, KindTable) {
    const struct {
        uint32_t kind, bits;
        bool flush;
    } cases[] = {{0, 0, false},     {1, 0, true},     {3, 0x40, true},   {4, 0x100, true},
                 {5, 0x200, true},  {6, 0, true},     {9, 0, false},     {10, 0x80, false},
                 {13, 0, true},     {17, 0, false},   {19, 0, true},     {20, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(AvCharTriggerStateBits(c.kind), c.bits) << c.kind;
        EXPECT_EQ(AvCharTriggerFiresOnFlush(c.kind), c.flush) << c.kind;
    }
}

TEST_F(AvCharTriggerTest, AlertTwiceKeepsOneTimeout) {
    CCharView* view = AddChar(5);
    // The view starts in stance 2, so that entering the alert has a stance to change (to 3) and
    // leaving it has one to return to.
    view->m_animation = 2;
    AvCharEnterAlert(view);
    AvTriggerUpdate(3.0f);
    // The first timeout was due at 4 s. Entering again at 3 s moves it to 7 s instead of adding a
    // second trigger, and the stance is not played again. The clock then stands at 6 s, still
    // alert, and at 7.1 s, when the stance has ended.
    AvCharEnterAlert(view);
    EXPECT_EQ(Kinds(view), std::vector<uint32_t>{AV_CHAR_TRIGGER_ALERT_END});
    EXPECT_EQ(Rec::calls, Calls{"play 3"});
    AvTriggerUpdate(3.0f);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_ALERT) << "4 s after the last";
    AvTriggerUpdate(1.1f);
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_ALERT);
    EXPECT_EQ(Rec::calls, (Calls{"play 3", "play 2"}));
    EXPECT_TRUE(Kinds(view).empty());
}

// The hit action alerts the view as soon as Update starts it, before its trigger has fired. The
// timeout must therefore exist whether or not an attack came first, or the view would stay alert.
TEST_F(AvCharTriggerTest, AParkedHitEndsItsAlertStanceToo) {
    CCharView* view = AddChar(5);
    AvCharQueueAction(view, AV_CHAR_ACTION_HIT);
    view->Update(0);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_ALERT);
    // A step of zero still fires the triggers that are due now, which completes the hit without
    // moving the clock.
    AvTriggerUpdate(0);
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
    AvTriggerUpdate(4.01f);
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_ALERT);
}

TEST_F(AvCharTriggerTest, AProjectileLeavesAtTheHitAndItsImpactShowsOnArrival) {
    CCharView* archer = AddChar(5);
    CCharView* victim = AddChar(6);
    // The action's words are integers, so floats travel as their bit patterns. The 0.5 is the
    // flight time, which becomes the delay of the impact trigger, and 44 identifies the projectile
    // so that its impact action can find that trigger.
    AvCharQueueAction(archer, AV_CHAR_ACTION_LAUNCH_PROJECTILE, 44, AvEffectBits(0.5f), 0,
                      AvEffectBits(100.0f), AvEffectBits(0.0f), 0);
    archer->Update(0);
    AvTriggerUpdate(0); // the hit: launched
    CTrigger* impact = AvCharFindPendingTrigger(archer, AV_CHAR_TRIGGER_IMPACT);
    ASSERT_NE(impact, nullptr);
    EXPECT_EQ(impact->m_data, 44u);
    EXPECT_NEAR(impact->DueTime() - AvTriggerGetClock(), 0.5, 1e-5);
    // The impact parks on the flight's trigger and brings its effects with it.
    AvCharQueueAction(archer, AV_CHAR_ACTION_PROJECTILE_IMPACT, 44, 0);
    // Queued on the victim after the archer's impact action, so the new level has to wait for that
    // impact although the two belong to different views.
    EffectChar* e = AvCharQueueEffect(victim, AV_CHAR_EFFECT_LEVEL_UP);
    e->w[0] = 12;
    archer->Update(0);
    victim->Update(0);
    // Both views have been updated, but the flight still has 0.5 s to go, so the level must not
    // show yet.
    EXPECT_NE(victim->m_dataVisible.m_level, 12);
    AvTriggerUpdate(0.5f);
    EXPECT_EQ(victim->m_dataVisible.m_level, 12);
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
}

// A state bit stands for at least one pending trigger of its kind, not for a particular one.
// Cancelling the first of two must leave the bit set, and cancelling the last must clear it;
// otherwise the view would misjudge what is still to come.
TEST_F(AvCharTriggerTest, CancellingKeepsTheBitsOfWhatRemains) {
    CCharView* view = AddChar(5);
    AvCharAddTrigger(view, 1, AV_CHAR_TRIGGER_ATTACK_START);
    AvCharAddTrigger(view, 2, AV_CHAR_TRIGGER_ATTACK_START);
    EXPECT_TRUE(view->m_state & AV_CHAR_STATE_ATTACK_START_PENDING);
    AvCharCancelTrigger(view, AV_CHAR_TRIGGER_ATTACK_START);
    EXPECT_TRUE(view->m_state & AV_CHAR_STATE_ATTACK_START_PENDING);
    AvCharCancelTrigger(view, AV_CHAR_TRIGGER_ATTACK_START);
    EXPECT_FALSE(view->m_state & AV_CHAR_STATE_ATTACK_START_PENDING);
    AvCharAddTrigger(view, 1, AV_CHAR_TRIGGER_FOOTSTEP);
    AvCharAddTrigger(view, 2, AV_CHAR_TRIGGER_FOOTSTEP);
    // The plural form removes both footsteps in one call, so the bit goes at once.
    AvCharCancelTriggers(view, AV_CHAR_TRIGGER_FOOTSTEP);
    EXPECT_FALSE(view->m_state & AV_CHAR_STATE_FOOTSTEP_PENDING);
    EXPECT_TRUE(Kinds(view).empty());
}

TEST_F(AvCharTriggerTest, AnAttackIsTimedAndItsTargetAlerted) {
    CCharView* view = AddChar(5);
    CCharView* target = AddChar(6);
    AvCharQueueAction(view, AV_CHAR_ACTION_ATTACK, 6);
    view->Update(0);
    // Without a model the blow comes at once: the ready stance, then the attack at the hit.
    EXPECT_EQ(Rec::calls, Calls{"play 35"});
    EXPECT_EQ(Kinds(view), (std::vector<uint32_t>{AV_CHAR_TRIGGER_ATTACK_START,
                                                  AV_CHAR_TRIGGER_SWING, AV_CHAR_TRIGGER_PRE_HIT,
                                                  AV_CHAR_TRIGGER_HIT}));
    EXPECT_TRUE(target->m_charFlags & AV_CHAR_ALERT);
    // Queued while the attack's hit trigger is pending, so Update parks this action on it instead
    // of carrying it out.
    AvCharQueueAction(view, AV_CHAR_ACTION_HIT);
    view->Update(0);
    AvTriggerUpdate(0.3f);
    EXPECT_EQ(Rec::calls, Calls{"play 35"});
    EXPECT_EQ(AvCharActionGetSequenceCount(), 1u) << "the hit waits for its moment";
    // Brings the clock to 0.5 s, by which the attack animation has started and the hit has fired.
    // Firing carries out the parked action, which empties the queue and clears the waiting state.
    AvTriggerUpdate(0.2f);
    EXPECT_EQ(Rec::calls, (Calls{"play 35", "play 41 stretched"}));
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
    EXPECT_FALSE(view->m_state & AV_CHAR_STATE_WAITING);
}

TEST_F(AvCharTriggerTest, AHeavyAttackHitsTwice) {
    CCharView* view = AddChar(5);
    // Takes no view: it marks the next attack, so it has to come before the attack is queued and
    // started.
    AvCharSetNextAttackHeavy();
    AvCharQueueAction(view, AV_CHAR_ACTION_ATTACK, 6);
    view->Update(0);
    // Duration 1.25: hit at 0.5, the second hit 0.375 later.
    CTrigger* hit = AvCharFindPendingTrigger(view, AV_CHAR_TRIGGER_HIT);
    CTrigger* second = AvCharFindPendingTrigger(view, AV_CHAR_TRIGGER_SECOND_HIT);
    // The pointers are dereferenced below, so a missing trigger has to end the test here.
    ASSERT_TRUE(hit && second);
    // A heavy hit falls at 0.4 of the duration, 0.4 * 1.25 = 0.5, and the second blow 0.3 of it
    // later, 0.5 + 0.375 = 0.875.
    EXPECT_NEAR(hit->DueTime() - AvTriggerGetClock(), 0.5, 1e-5);
    EXPECT_NEAR(second->DueTime() - AvTriggerGetClock(), 0.875, 1e-5);
}

// The three triggers are due after 4, 1 and 2 s, and the clock is not moved. The flush fires the
// alert end and the animation end early and drops the footstep, which is why "other 10" is absent
// from the log. Fired or dropped, a trigger must take its state bit with it.
TEST_F(AvCharTriggerTest, AFlushFiresTheMomentsAndDropsTheRest) {
    CCharView* view = AddChar(5);
    AvCharEnterAlert(view);
    AvCharAddTrigger(view, 1, AV_CHAR_TRIGGER_FOOTSTEP, 1);
    AvCharAddTrigger(view, 2, AV_CHAR_TRIGGER_ANIMATION_END);
    view->ProcessQueues();
    EXPECT_EQ(Rec::calls, Calls{"other 3"});
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_ALERT);
    EXPECT_FALSE(view->m_state & (AV_CHAR_STATE_FOOTSTEP_PENDING | AV_CHAR_STATE_END_PENDING));
    EXPECT_TRUE(Kinds(view).empty());
}

// ---- The default record joins the modules: what the triggers and status effects reach ----

// The defaults, with the animation and footstep triggers and the status changes their own; the
// footprints a footstep leaves are recorded.
AvCharProcs Joined() {
    // Installing null puts the default record in place, and it has to happen before AvChar() is
    // read, or the copy below would hold whatever record was installed before.
    AvCharInstall(nullptr);
    const AvCharProcs own = AvChar();
    AvCharProcs p = avchartest::QuietDefaults();
    // The default handler goes into an otherwise quiet record, so triggers run their real code
    // while other effects stay silent.
    p.otherTrigger = own.otherTrigger;
    p.addFootprint = [](const AgentPoint&, const Coord3f&, const float*, float, uint32_t index) {
        Rec::calls.push_back("footprint " + std::to_string(index));
    };
    return p;
}

class AvCharJoinedTest : public avchartest::AvCharFixture {
  protected:
    AvCharProcs MakeProcs() override { return Joined(); }
};

// One view serves the whole table, so each row sets the current animation first and Take empties
// the log after it. The footprint index is the foot plus 2: foot 0 leaves 2 and foot 1 leaves 3.
TEST_F(AvCharJoinedTest, AnimationFidgetAndFootstepTriggersReachTheirHandlers) {
    const struct {
        uint32_t kind;
        uintptr_t data;
        int32_t before, after; // the current animation
        Calls calls;
    } cases[] = {
        // The end of animation 5 (a fidget) goes back to its stance, 1.
        {AV_CHAR_TRIGGER_ANIMATION_END, 5, 5, 1, {}},
        // The relaxed stance fidgets (6).
        {AV_CHAR_TRIGGER_FIDGET, 0, 2, 6, {}},
        {AV_CHAR_TRIGGER_FOOTSTEP, 0, 2, 2, {"footprint 2"}},
        {AV_CHAR_TRIGGER_FOOTSTEP, 1, 2, 2, {"footprint 3"}},
        // A foot beyond the two leaves nothing.
        {AV_CHAR_TRIGGER_FOOTSTEP, 2, 2, 2, {}},
    };
    CCharView* view = AddChar(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " data " << c.data);
        view->m_animation = c.before;
        // With a delay of 0 the trigger is due at once, and the zero step below fires it.
        AvCharAddTrigger(view, 0, c.kind, c.data);
        AvTriggerUpdate(0);
        EXPECT_EQ(view->m_animation, c.after);
        EXPECT_EQ(Take(), c.calls);
    }
}

// Both entry points must end in the same dead view and differ only in when the dead flag appears.
// The status shown stays unchanged until the queued effect runs in Update.
TEST_F(AvCharJoinedTest, AStatusEffectWithTheDeadBitKillsTheView) {
    const struct {
        void (*entry)(uint32_t agent, uint32_t status);
        bool deadAtOnce; // the set form marks the view when the report arrives
    } cases[] = {{AvSetStateFlags, true}, {AvUpdateStateFlags, false}};
    uint32_t agent = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deadAtOnce ? "set" : "update");
        // A new agent for each row, because the one before is dead by the end of its row.
        CCharView* view = AddChar(++agent);
        c.entry(agent, CHAR_STATUS_DEAD);
        EXPECT_EQ((view->m_charFlags & AV_CHAR_DEAD) != 0, c.deadAtOnce);
        EXPECT_FALSE(view->m_dataVisible.m_status & CHAR_STATUS_DEAD) << "shown when it runs";
        view->Update(0); // the effect starts the death, the queue step carries it out
        EXPECT_TRUE(view->m_dataVisible.m_status & CHAR_STATUS_DEAD);
        EXPECT_TRUE(view->m_charFlags & AV_CHAR_DEAD);
        // Dying is a passing state between the effect and the queue step; a single Update goes
        // through both, so it must be gone again.
        EXPECT_FALSE(view->m_charFlags & AV_CHAR_DYING);
        EXPECT_EQ(view->m_animation, 62);
    }
}

// ---- Skills and attacks as they show: casts, attack skills, stops and interrupts ----

// The recording record with the ghosts and the equipment recorded, over the sample skills: 1 an
// attack skill, 2 a plain one, both of 0.75 s.
AvCharProcs SkillRecording() {
    // Builds on Recording, so animation calls land in the same log and their order relative to
    // ghosts and equipment can be compared.
    AvCharProcs p = Recording();
    p.spawnGhost = [](CCharView*, uint32_t file) {
        Rec::calls.push_back("ghost " + std::to_string(file));
    };
    p.equip = [](CCharView*, uint32_t slot, uint32_t item) {
        Rec::calls.push_back("equip " + std::to_string(slot) + " " + std::to_string(item));
    };
    return p;
}

constexpr uint32_t ATTACK_SKILL = 1;
constexpr uint32_t CAST_SKILL = 2;

// Adds the sample skill table and the watched interface messages to the base fixture. The base is
// set up first and torn down last, with the table unloaded before it.
class AvCharSkillTest : public avchartest::AvCharFixture {
  protected:
    AvCharProcs MakeProcs() override { return SkillRecording(); }
    void SetUp() override {
        AvCharFixture::SetUp();
        const consttest::Bytes file = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
        // The number given with a message matches the count of words in the rows compared below:
        // four for a skill, two for the others.
        ui.Watch(UI_MSG_AGENT_SKILL, 4);
        ui.Watch(UI_MSG_AGENT_ACTION, 2);
        ui.Watch(UI_MSG_AGENT_SEQUENCE, 2);
    }
    void TearDown() override {
        ConstUnload();
        AvCharFixture::TearDown();
    }
    // Collects the words of the recorded notices with this id. It does not clear them, so a test
    // that loops has to empty the recorder itself.
    static std::vector<std::vector<uintptr_t>> Words(uint32_t id) {
        std::vector<std::vector<uintptr_t>> out;
        for (const auto& n : Notices(id))
            out.push_back(n.words);
        return out;
    }
    // Messages carry floats as words, so expected values are converted the same way and compared
    // exactly.
    static uintptr_t F(float value) { return SvcFloatWord(value); }
};

TEST_F(AvCharSkillTest, ACastPlaysItsLeadInThenTheCastAndReportsItsResult) {
    CCharView* view = AddChar(5);
    AddChar(6);
    AvCharQueueAction(view, AV_CHAR_ACTION_SKILL_ACTIVATE, 6, CAST_SKILL);
    view->Update(0);
    // No sequence has a moment of its own: the lead-in (on another) until the cast starts.
    EXPECT_EQ(Take(), Calls{"play 37"});
    EXPECT_EQ(Kinds(view),
              (std::vector<uint32_t>{AV_CHAR_TRIGGER_HIT, AV_CHAR_TRIGGER_CAST_START}));
    EXPECT_EQ(Words(UI_MSG_AGENT_SKILL),
              (std::vector<std::vector<uintptr_t>>{{5, CAST_SKILL, F(0.75f), F(0.75f)}}));
    EXPECT_EQ(view->m_skillId, CAST_SKILL);
    // The result is parked on the cast's hit at 0.75 s. When that fires, the view posts the
    // sequence message and resets its skill id to 0.
    AvCharQueueAction(view, AV_CHAR_ACTION_SKILL_RESULT);
    view->Update(0);
    AvTriggerUpdate(0.75f);
    EXPECT_EQ(Take(), Calls{"play 51 stretched"});
    EXPECT_EQ(Words(UI_MSG_AGENT_SEQUENCE), (std::vector<std::vector<uintptr_t>>{{5, CAST_SKILL}}));
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
    EXPECT_EQ(view->m_skillId, 0u);
}

TEST_F(AvCharSkillTest, AShortCastShowsNoAnimation) {
    CCharView* view = AddChar(5);
    // Queued ahead of the skill, so the 0.05 s replaces the sample skill's 0.75 s in both times of
    // the message. At that length there is no lead-in and no cast start trigger, just the hit.
    AvCharQueueAction(view, AV_CHAR_ACTION_SET_CAST_TIME, F(0.05f));
    AvCharQueueAction(view, AV_CHAR_ACTION_SKILL_ACTIVATE, 0, CAST_SKILL);
    view->Update(0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Kinds(view), std::vector<uint32_t>{AV_CHAR_TRIGGER_HIT});
    EXPECT_EQ(Words(UI_MSG_AGENT_SKILL),
              (std::vector<std::vector<uintptr_t>>{{5, CAST_SKILL, F(0.05f), F(0.05f)}}));
}

TEST_F(AvCharSkillTest, AnAttackSkillIsTimedLikeAnAttack) {
    CCharView* view = AddChar(5);
    CCharView* target = AddChar(6);
    AvCharQueueAction(view, AV_CHAR_ACTION_SKILL_ATTACK, 6, 0, ATTACK_SKILL);
    view->Update(0);
    // The ready stance until animation 45 starts; the blow at half the activation.
    EXPECT_EQ(Take(), Calls{"play 35"});
    EXPECT_EQ(Kinds(view), (std::vector<uint32_t>{AV_CHAR_TRIGGER_ATTACK_START,
                                                  AV_CHAR_TRIGGER_SWING, AV_CHAR_TRIGGER_PRE_HIT,
                                                  AV_CHAR_TRIGGER_HIT}));
    EXPECT_TRUE(target->m_charFlags & AV_CHAR_ALERT);
    EXPECT_EQ(Words(UI_MSG_AGENT_SKILL),
              (std::vector<std::vector<uintptr_t>>{{5, ATTACK_SKILL, F(0.375f), F(0.75f)}}));
    // The blow is due at 0.375 s, half of 0.75, so a step of 0.4 s passes the start of the
    // animation as well.
    AvTriggerUpdate(0.4f);
    EXPECT_EQ(Take(), Calls{"play 45 stretched"});
}

TEST_F(AvCharSkillTest, StopsAndInterruptsCancelWhatWasPending) {
    const struct {
        uint32_t start;   // 3: an attack, 25: a cast
        uint32_t end;     // 2, 19 or 23
        bool reported;    // UI_MSG_AGENT_ACTION posted
        Calls shown;      // after the end, at once
    } cases[] = {
        {AV_CHAR_ACTION_ATTACK, AV_CHAR_ACTION_ATTACK_STOP, false, {}},
        {AV_CHAR_ACTION_SKILL_ATTACK, AV_CHAR_ACTION_SKILL_STOP, true, {"ghost 22223"}},
        {AV_CHAR_ACTION_SKILL_ACTIVATE, AV_CHAR_ACTION_SKILL_INTERRUPT, true, {"ghost 22223"}},
    };
    uint32_t agent = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        // Words returns whatever has been recorded, so notices of the previous row would otherwise
        // count for this one.
        svckit::NoticeRecorder::notices.clear();
        CCharView* view = AddChar(++agent);
        AvCharSetNextAttackHeavy(); // a second blow too
        // The word layout differs: a cast carries its skill right after the target, an attack
        // skill has another word between them.
        if (c.start == AV_CHAR_ACTION_SKILL_ACTIVATE)
            AvCharQueueAction(view, c.start, 6, CAST_SKILL);
        else
            AvCharQueueAction(view, c.start, 6, 0,
                              c.start == AV_CHAR_ACTION_SKILL_ATTACK ? ATTACK_SKILL : 0);
        view->Update(0);
        AvTriggerUpdate(0.01f); // the actions that came before have left the queue
        ASSERT_FALSE(Kinds(view).empty());
        // Read before the end action, which resets the id to 0, because the stop message is
        // expected to name the skill that was running.
        const uint16_t skill = view->m_skillId;
        // Discards the calls made by the start, so the next check sees just what the end action
        // shows.
        Take();
        AvCharQueueAction(view, c.end);
        view->Update(0);
        EXPECT_EQ(Take(), c.shown);
        // The alert outlives the attack that caused it, so its timeout is the one kind that may
        // remain.
        for (uint32_t kind : Kinds(view))
            EXPECT_EQ(kind, AV_CHAR_TRIGGER_ALERT_END) << "a moment of the attack or cast is left";
        EXPECT_FALSE(view->m_state & (AV_CHAR_STATE_ATTACK_START_PENDING |
                                      AV_CHAR_STATE_CAST_START_PENDING));
        std::vector<std::vector<uintptr_t>> reported;
        if (c.reported)
            reported.push_back({agent, skill});
        EXPECT_EQ(Words(UI_MSG_AGENT_ACTION), reported);
        // Nothing nocks, swings, lands or starts later.
        AvTriggerUpdate(3.0f);
        // This row has run for 3.01 s, well past the 0.75 s of the sample skills but short of the
        // 4 s alert timeout of its own view.
        EXPECT_TRUE(Take().empty());
        EXPECT_TRUE(Words(UI_MSG_AGENT_SEQUENCE).empty());
        EXPECT_EQ(view->m_skillId, 0u);
    }
}

// Both actions leave the queue within one Update. Unequipping does not go through the equip entry,
// so the log holds a single line, slot 2 with item 77.
TEST_F(AvCharSkillTest, EquipmentActionsReachTheBody) {
    CCharView* view = AddChar(5);
    AvCharQueueAction(view, AV_CHAR_ACTION_EQUIP, 2, 77);
    AvCharQueueAction(view, AV_CHAR_ACTION_UNEQUIP, 2);
    view->Update(0);
    EXPECT_EQ(Take(), Calls{"equip 2 77"});
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
}

} // namespace avchartriggertest
