/*
 * Checks character animation in three layers: decision functions run over tables of cases,
 * operations on views that have no body, and operations on views with a one-sequence model built
 * in memory. The view tests call the animation operations directly, then read the animation
 * number, sequence, flags and state word left on the view. Nothing waits for time to pass: ends,
 * footsteps and fidgets are checked as pending triggers, whose due time minus the trigger clock
 * gives the seconds left. Animations are written as plain numbers, so a renumbered table shows up
 * here as failures.
 */
#include "agentview/avcharanim.h"
#include "agentview/avapi.h"

#include "model/mdlmodel.h"
#include "agentview/av_test_util.h"
#include "agentview/avchar_test_util.h"
#include "agentview/avcharframe.h"
#include "agentview/avchardata.h"
#include "agentview/avcharview.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace avcharanimtest {

using namespace avchartest;

// ---- decisions ----

TEST(AvCharAnimDecision, MovementBySectorAndSpeed) {
    // The five flags of a row are, in order, turning left, turning right, slowed, player and
    // alert. Facing is +x in each row, so vx is the speed ahead and vy the speed sideways: {0,
    // -200} is sector 2 and {0, 200} is sector 6.
    const struct {
        const char* name;
        AvCharMoveInput in;
        uint32_t animation;
    } cases[] = {
        {"standing", {0, 0, 1, 0, false, false, false, false, false}, CHAR_ANIMATION_NONE},
        {"turning one way", {0, 0, 1, 0, true, false, false, false, false}, 31},
        {"turning the other", {0, 0, 1, 0, false, true, false, false, false}, 32},
        {"walking ahead", {100, 0, 1, 0, false, false, false, false, false}, 17},
        {"walking back", {-100, 0, 1, 0, false, false, false, false, false}, 18},
        {"player sprints at 320", {320, 0, 1, 0, false, false, false, true, false}, 30},
        {"NPC runs at 320", {320, 0, 1, 0, false, false, false, false, false}, 24},
        {"alert NPC runs ahead", {320, 0, 1, 0, false, false, false, false, true}, 21},
        {"sideways right runs sector 2", {0, -200, 1, 0, false, false, false, false, false}, 26},
        {"sideways left runs sector 6", {0, 200, 1, 0, false, false, false, false, false}, 25},
        {"slowed runs nowhere", {320, 0, 1, 0, false, false, true, true, false}, 29},
        {"slowed backs away", {-320, 0, 1, 0, false, false, true, true, false}, 18},
        {"a broken velocity stands",
         {NAN, 0, 1, 0, false, false, false, false, false},
         CHAR_ANIMATION_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvCharMoveChoice(c.in), c.animation) << c.name;
}

// Angles run counter-clockwise while sector numbers run the other way, so the expected list counts
// down after 0. The step 0.785398 is an eighth of a turn: i = 2 gives the direction (0, 1), which
// must be sector 6, the same side as the sideways 200 case above.
TEST(AvCharAnimDecision, SectorsAroundTheFacing) {
    // Facing +x: each of the eight directions, counter-clockwise from ahead.
    const uint32_t expected[8] = {0, 7, 6, 5, 4, 3, 2, 1};
    for (unsigned i = 0; i < 8; ++i) {
        const float angle = float(i) * 0.785398f;
        EXPECT_EQ(AvCharMoveSector(std::cos(angle), std::sin(angle), 1, 0), expected[i]) << i;
    }
}

// The outcome depends on the animation being replaced as well as on the next one. Replacing 46
// removes the 0x1 that it held but leaves an unrelated 0x4, so 0x5 becomes 0x4, and a state of 0x8
// passes through untouched when there was no animation before.
TEST(AvCharAnimDecision, StateBitsFollowTheAnimation) {
    const struct {
        const char* name;
        uint32_t state;
        int32_t current;
        uint32_t next;
        uint32_t after;
    } cases[] = {
        {"attack sets 0x20", 0, 2, 41, 0x20},
        {"alert stance keeps 0x20", 0x20, 41, 3, 0x20},
        {"rest clears 0x20", 0x20, 41, 2, 0},
        {"cast holds 0x1 until the next", 0, 2, 46, 0x1},
        {"the next drops the cast's 0x1", 0x1 | 0x4, 46, 2, 0x4},
        {"knock-down holds 0x410", 0, 2, 56, 0x410},
        {"from none", 0x8, int32_t(CHAR_ANIMATION_NONE), 17, 0x8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvCharAnimState(c.state, c.current, c.next), c.after) << c.name;
}

// The factor is natural length divided by wanted length: 2 s played in 1 s gives 2, and in 4 s
// gives 0.5. Ten seconds in 0.1 s would need 100, above the limit of 50, so the call returns false
// with a factor of 1. A length that is not a number counts as natural speed and succeeds.
TEST(AvCharAnimDecision, SpeedFactor) {
    const struct {
        float natural, length;
        bool ok;
        float factor;
    } cases[] = {
        {2, INFINITY, true, 1}, {2, 1, true, 2},   {2, 4, true, 0.5f},
        {10, 0.1f, false, 1},   {10, 0, false, 1}, {1, NAN, true, 1},
    };
    for (const auto& c : cases) {
        // Starts at a value that no row expects, so a call that returns without writing the factor
        // fails the comparison.
        float factor = -1;
        EXPECT_EQ(AvCharAnimSpeed(c.natural, c.length, &factor), c.ok)
            << c.natural << " " << c.length;
        EXPECT_FLOAT_EQ(factor, c.factor) << c.natural << " " << c.length;
    }
}

// A fraction of 0.5 makes the delays exact. The three calls show that the delay depends on the
// kind of character, and for an NPC also on whether it has variations: 230 s with them and 10 s
// without.
TEST(AvCharAnimDecision, FidgetDelaysAndSpecialSequences) {
    EXPECT_FLOAT_EQ(AvCharFidgetDelay(true, true, 0.5f), 12.5f);
    EXPECT_FLOAT_EQ(AvCharFidgetDelay(false, true, 0.5f), 230);
    EXPECT_FLOAT_EQ(AvCharFidgetDelay(false, false, 0.5f), 10);
    EXPECT_EQ(AvCharSpecialSequence(1), 0xB0C99972u);
    EXPECT_EQ(AvCharSpecialSequence(5), 0x34EEBC0Bu);
    EXPECT_EQ(AvCharSpecialSequence(0), 0u);
    EXPECT_EQ(AvCharSpecialSequence(6), 0u);
}

// ---- the view ----

using AvCharAnimTest = AvCharBodylessTest;

TEST_F(AvCharAnimTest, APlayedAnimationEndsByItsTrigger) {
    CCharView* view = AddChar(5);
    // With no model to ask, an infinite length leaves the sequence at one second. The end trigger
    // checked below is due after that same second.
    AvCharPlayAnimation(view, 41, 0x1234, AV_CHAR_SEQ_INDEX_NONE, INFINITY);
    EXPECT_EQ(view->m_animation, 41);
    EXPECT_EQ(view->m_seqId, 0x1234u);
    EXPECT_FLOAT_EQ(view->m_seqLength, 1);
    // Playing only marks the sequence as new. Animate, called below, hands it over, clears the
    // marks and sets the end trigger, so the flags are checked on both sides of that call.
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_NEW_SEQUENCE);
    EXPECT_TRUE(view->m_state & AV_CHAR_STATE_ATTACKING);
    view->Animate(true, 0, nullptr);
    EXPECT_FALSE(view->m_charFlags & (AV_CHAR_NEW_SEQUENCE | AV_CHAR_APPLY_PLAY_FLAGS));
    EXPECT_FALSE(view->m_state & AV_CHAR_STATE_NO_RESTART) << "play flag 4";
    CTrigger* end = nullptr;
    ASSERT_EQ(Pending(view, AV_CHAR_TRIGGER_ANIMATION_END, &end), 1u);
    EXPECT_EQ(end->m_data, 41u);
    EXPECT_FLOAT_EQ(end->DueTime() - float(AvTriggerGetClock()), 1);

    // A new sequence replaces the end trigger of the old one.
    AvCharPlayAnimation(view, 2, 0x99, AV_CHAR_SEQ_INDEX_NONE, INFINITY);
    view->Animate(true, 0, nullptr);
    ASSERT_EQ(Pending(view, AV_CHAR_TRIGGER_ANIMATION_END, &end), 1u);
    EXPECT_EQ(end->m_data, 2u);
    EXPECT_TRUE(view->m_state & AV_CHAR_STATE_NO_RESTART) << "no play flag 4";
    EXPECT_FALSE(view->m_state & AV_CHAR_STATE_ATTACKING);
}

// All rows share one view, so each sets the flags, animation and sequence again; otherwise the
// alert flag left by the attack row would leak into the next. A next of -1 stands for the alert
// outcome, where either 3 or 7 is accepted.
TEST_F(AvCharAnimTest, WhatFollowsTheEnd) {
    CCharView* view = AddChar(5);
    const struct {
        const char* name;
        uint32_t ended;
        uint32_t charFlags;
        int32_t next;
    } cases[] = {
        {"a looping emote plays on", 13, 0, 13},
        {"a single emote rests", 12, 0, 2},
        {"a fidget returns to its stance", 5, 0, 1},
        {"an attack turns alert", 41, 0, -1},
        {"the dead rest dead", 58, AV_CHAR_DEAD, 61},
        {"a fall with nothing to lie in stays", 56, 0, 56},
    };
    for (const auto& c : cases) {
        view->m_charFlags = c.charFlags;
        view->m_animation = int32_t(c.ended);
        view->m_seqId = 0x777;
        // The end is reported by hand instead of through a fired trigger, so the row alone decides
        // which animation has ended.
        AvCharOnAnimationEnd(view, c.ended);
        if (c.next < 0) {
            EXPECT_TRUE(view->m_charFlags & AV_CHAR_ALERT) << c.name;
            EXPECT_TRUE(view->m_animation == 3 || view->m_animation == 7) << c.name;
        } else {
            EXPECT_EQ(view->m_animation, c.next) << c.name;
        }
    }
    // The sequence id is not set again here: it is the 0x777 left by the last row, which a looping
    // emote has to keep when it starts over.
    view->m_charFlags = 0;
    view->m_animation = 13;
    AvCharOnAnimationEnd(view, 13);
    EXPECT_EQ(view->m_seqId, 0x777u) << "the emote's own sequence again";
}

TEST_F(AvCharAnimTest, ScriptedAnimations) {
    CCharView* view = AddChar(5);
    view->m_animation = 61;
    // Animation 61 is the one the dead rest in, and a script must not replace it. From 2 the same
    // call succeeds, with 60 for a looping script and 59 for one played once.
    AvCharPlayScripted(view, 0x4444, true, 0);
    EXPECT_EQ(view->m_animation, 61) << "the dead do not act";
    view->m_animation = 2;
    AvCharPlayScripted(view, 0x4444, true, 0);
    EXPECT_EQ(view->m_animation, 60);
    EXPECT_EQ(view->m_seqId, 0x4444u);
    AvCharEndScripted(view);
    EXPECT_EQ(view->m_animation, 2);
    AvCharPlayScripted(view, 0x4444, false, 0);
    EXPECT_EQ(view->m_animation, 59);
    AvCharEndScripted(view);
    EXPECT_EQ(view->m_animation, 59) << "only a looping script is ended";

    // The character views rebuilt after a cinematic end its looping scripts.
    view->m_animation = 2;
    AvCharPlayScripted(view, 0x4444, true, 0);
    ASSERT_EQ(view->m_animation, 60);
    AvRebuildCharViews();
    EXPECT_EQ(view->m_animation, 2);
}

TEST_F(AvCharAnimTest, OneFidgetAtATime) {
    // The view made with the second argument is the player, which the delay ranges below tell
    // apart from the NPC.
    CCharView* player = AddChar(5, 7);
    CCharView* npc = AddChar(6);
    AvCharArmFidget(player);
    // Arming twice must still leave a single pending fidget, or fidgets would pile up each time
    // the character comes to rest.
    AvCharArmFidget(player);
    AvCharArmFidget(npc);
    CTrigger* t = nullptr;
    ASSERT_EQ(Pending(player, AV_CHAR_TRIGGER_FIDGET, &t), 1u);
    const float delay = t->DueTime() - float(AvTriggerGetClock());
    // The range agrees with the 12.5 s expected for a fraction of 0.5 above, halfway between 5 and
    // 20. The random fraction stays below 1, so the upper bound itself is not reached.
    EXPECT_GE(delay, 5);
    EXPECT_LT(delay, 20);
    ASSERT_EQ(Pending(npc, AV_CHAR_TRIGGER_FIDGET, &t), 1u);
    EXPECT_LT(t->DueTime() - float(AvTriggerGetClock()), 15);

    // The fidget follows the stance being shown: 1 leads to 5 and 2 leads to 6. The end test above
    // covers the way back from 5 to 1.
    player->m_animation = 1;
    AvCharOnFidget(player);
    EXPECT_EQ(player->m_animation, 5);
    EXPECT_EQ(Pending(player, AV_CHAR_TRIGGER_FIDGET), 1u) << "armed again";
    player->m_animation = 2;
    AvCharOnFidget(player);
    EXPECT_EQ(player->m_animation, 6) << "no variations without a set";
}

TEST_F(AvCharAnimTest, RestingAndTheSpecialStatus) {
    CCharView* view = AddChar(5);
    const struct {
        uint32_t status, charFlags;
        int32_t rest;
    } cases[] = {{0, 0, 2},
                 {AV_CHAR_STATUS_ANIMATIONS_8_9, 0, 0},
                 {AV_CHAR_STATUS_ANIMATIONS_10_11, 0, 1},
                 {0, AV_CHAR_DEAD, 61}};
    for (const auto& c : cases) {
        view->m_dataVisible.m_status = c.status;
        view->m_charFlags = c.charFlags;
        AvCharPlayResting(view);
        EXPECT_EQ(view->m_animation, c.rest) << c.status << " " << c.charFlags;
    }
    // The last row left the view dead, so the flag is cleared before the special status starts on
    // a living character.
    view->m_charFlags = 0;
    view->m_dataVisible.m_specialAnimation = 3;
    AvCharStartSpecialStatus(view);
    EXPECT_EQ(view->m_animation, 16);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_SPECIAL_STARTED);
}

TEST_F(AvCharAnimTest, AttackTimingRefusesZeroNegativeAndWhatIsNoNumber) {
    CCharView* view = AddChar(5);
    // These accepted values must survive all the refused calls below, which shows that one bad
    // value rejects the pair and that neither half is stored.
    EXPECT_TRUE(AvCharSetAttack(view, 1.5f, 0.8f));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each kind of bad value is tried in either position where that matters. The pair {-1, -1}
    // would slip past a check on the product alone, and -0.0 compares equal to zero although its
    // sign bit is set.
    const float refused[][2] = {{0, 1},   {1, 0},     {inf, 1},   {1, -inf},  {nan, 1},
                                {1, nan}, {-1.5f, 1}, {1, -0.8f}, {-0.0f, 1}, {-1, -1}};
    for (const auto& r : refused)
        EXPECT_FALSE(AvCharSetAttack(view, r[0], r[1])) << r[0] << " " << r[1];
    EXPECT_FLOAT_EQ(view->m_attackInterval, 1.5f);
    EXPECT_FLOAT_EQ(view->m_attackModifier, 0.8f);
}

// ---- on a model ----

// One walking sequence (id 7) of one second whose feet land at 0.2 s (marker 2) and 0.6 s
// (marker 6).
class AvCharAnimModelTest : public avtest::AvClockModelTest {
  protected:
    // The procs are installed before AvCharInit and are the bodyless ones, so the tests give each
    // view its model themselves through SetModel.
    void SetUp() override {
        AvClockModelTest::SetUp();
        AvCharInstall(&BODYLESS);
        AvCharInit();
        using namespace mdltest;
        Buf skeleton = SkeletonHeader(1, 1);
        skeleton.Set16(60, 2);
        skeleton.Zero(16).Add(BoneRecord({}));
        // The two event times come first and then their two markers. Times count in 1/100000 s:
        // 20000 is 0.2 s and 60000 is 0.6 s, within a sequence of 100000, which is one second.
        skeleton.U32(20000).U32(60000).U8(2).U8(6);
        skeleton.Add(SequenceRecord(0, 7, 0, 100000, 0, 2));
        archtest::SetFile("/mem/av/walker.mdl", avtest::ModelWith(skeleton).b);
        m_model = Open(u"/mem/av/walker.mdl");
    }
    // Undoes SetUp in reverse order, with the procs still installed while AvCharShutdown runs.
    void TearDown() override {
        AvCharShutdown();
        AvCharInstall(nullptr);
        AvClockModelTest::TearDown();
    }
    // The view's unfired triggers of the kind: their data words, and that each is due at the
    // time given with it (seconds from now).
    static void ExpectDue(CCharView* view, uint32_t kind,
                          const std::vector<std::pair<float, uintptr_t>>& due) {
        // The data of each match is collected, but times are compared only while `due` has an
        // entry. A surplus or missing trigger therefore fails in the comparison of the two vectors
        // at the end, without reading past `due`. The order in the trigger list has to match as
        // well.
        std::vector<uintptr_t> data, expected;
        size_t i = 0;
        for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t)) {
            if (t->m_type != kind || t->m_fired)
                continue;
            data.push_back(t->m_data);
            if (i < due.size()) {
                EXPECT_NEAR(t->DueTime() - float(AvTriggerGetClock()), due[i].first, 1e-5f)
                    << "trigger " << i << " of kind " << kind;
            }
            ++i;
        }
        for (const auto& d : due)
            expected.push_back(d.second);
        EXPECT_EQ(data, expected) << "kind " << kind;
    }

    HModel m_model = nullptr;
};

TEST_F(AvCharAnimModelTest, FootstepsAndTheEndFollowTheSequence) {
    ASSERT_TRUE(ModelIsLoaded(m_model));
    CCharView own(0, IAgentView::AV_VIEW_TYPE_CHAR, 0, 1, 3);
    own.m_charFlags |= AV_CHAR_OWN;
    own.SetModel(m_model);

    AvCharPlayAnimation(&own, 17, 7, 0, INFINITY);
    EXPECT_FLOAT_EQ(own.m_seqLength, 1);
    AvCharApplySequence(&own);
    // The data word tells the two footsteps apart: the event with marker 2 gives 0 and the one
    // with marker 6 gives 1. The data of the end trigger is the animation number.
    ExpectDue(&own, AV_CHAR_TRIGGER_FOOTSTEP, {{0.2f, 0}, {0.6f, 1}});
    ExpectDue(&own, AV_CHAR_TRIGGER_ANIMATION_END, {{1.0f, 17}});

    // Played again in half the time: the end comes at half a second, the feet stay where the
    // sequence has them, and the old triggers are gone.
    AvCharPlayAnimation(&own, 17, 7, 0, 0.5f);
    EXPECT_FLOAT_EQ(own.m_animScale, 2);
    AvCharApplySequence(&own);
    ExpectDue(&own, AV_CHAR_TRIGGER_FOOTSTEP, {{0.2f, 0}, {0.6f, 1}});
    ExpectDue(&own, AV_CHAR_TRIGGER_ANIMATION_END, {{0.5f, 17}});
}

// An emote plays the model's sequence as the animation asked for at its natural length; a
// sequence the model lacks, or a view without a body, plays nothing and says so.
TEST_F(AvCharAnimModelTest, EmotesPlayTheModelsSequenceOrReportItMissing) {
    ASSERT_TRUE(ModelIsLoaded(m_model));
    CCharView view(0, IAgentView::AV_VIEW_TYPE_CHAR, 0, 1, 0);
    EXPECT_FALSE(AvCharPlayEmote(&view, 12, 7, 0)) << "no body";
    view.SetModel(m_model);
    // Starts from an animation other than the emote's, so the change to 13 is visible. The later
    // request for 0x999, which the model lacks, must leave both 13 and sequence 7 in place.
    view.m_animation = 2;
    ASSERT_TRUE(AvCharPlayEmote(&view, 13, 7, 0));
    EXPECT_EQ(view.m_animation, 13);
    EXPECT_EQ(view.m_seqId, 7u);
    EXPECT_EQ(view.m_seqIndex, 0);
    EXPECT_FLOAT_EQ(view.m_animScale, 1);
    EXPECT_FALSE(AvCharPlayEmote(&view, 12, 0x999, 0));
    EXPECT_EQ(view.m_animation, 13);
    EXPECT_EQ(view.m_seqId, 7u);
}

// A script plays the body's sequence by its index, once, at the rate it gives.
TEST_F(AvCharAnimModelTest, AScriptPlaysASequenceByItsIndex) {
    ASSERT_TRUE(ModelIsLoaded(m_model));
    ManagerCreate();
    auto* view = new CCharView(5, IAgentView::AV_VIEW_TYPE_CHAR, 0x20000001, 1, 0);
    // AvPlaySequenceIndex is given an agent id and not a view, so the view has to be registered
    // with the manager before the call can find it.
    ASSERT_TRUE(ManagerAddAgent(view));
    view->SetModel(m_model);
    EXPECT_TRUE(AvPlaySequenceIndex(5, 0, 2.0f));
    EXPECT_EQ(view->m_animation, 59);
    EXPECT_EQ(view->m_seqIndex, 0);
    EXPECT_FLOAT_EQ(view->m_animScale, 2);
    // A rate that is no speed plays the sequence at its own pace; an index the model lacks plays
    // nothing.
    EXPECT_TRUE(AvPlaySequenceIndex(5, 0, NAN));
    EXPECT_FLOAT_EQ(view->m_animScale, 1);
    view->m_animation = 2;
    // The model has one sequence, so index 1 is out of range. The result is still true: it reports
    // that the agent has a view, not that something was played, and false is kept for agent 6,
    // which has none.
    EXPECT_TRUE(AvPlaySequenceIndex(5, 1, 1.0f));
    EXPECT_EQ(view->m_animation, 2);
    EXPECT_FALSE(AvPlaySequenceIndex(6, 0, 1.0f)) << "no view";
    ManagerDestroy();
}

// The body every view of the next test is given.
HModel s_body = nullptr;

TEST_F(AvCharAnimModelTest, AViewMadeUnderTheMaterialStatusShowsItsVariant) {
    ASSERT_TRUE(ModelIsLoaded(m_model));
    s_body = m_model;
    AvCharProcs procs = BODYLESS;
    // A lambda that captures nothing can be stored as a plain function, so the model reaches it
    // through s_body and not through a capture.
    procs.buildBody = [](CCharView* v) { v->SetModel(s_body); };
    AvCharInstall(&procs);
    const struct {
        uint32_t agent, status;
        uint8_t variant; // the model's first
    } cases[] = {{7, 0, 0}, {8, AV_CHAR_STATUS_MATERIAL_VARIANT, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The status is stored before the view is constructed, because the test is about a view
        // that finds the status already set while its body is being made.
        AvCharDataSetStatus(c.agent, c.status, false);
        CCharView view(c.agent, IAgentView::AV_VIEW_TYPE_CHAR, 0x20000001, 1, 0);
        ASSERT_TRUE(view.Model());
        EXPECT_EQ(ModelGet(view.Model())->m_variants[0], c.variant);
    }
    // The bodyless procs return before s_body is cleared, so buildBody cannot run with a null
    // model.
    AvCharInstall(&BODYLESS);
    s_body = nullptr;
}

} // namespace avcharanimtest
