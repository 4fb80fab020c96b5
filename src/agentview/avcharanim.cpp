/*
 * Picks the animation a character view shows and carries it from one animation to the next. Choice
 * functions turn velocity, facing, status and flags into an animation number, and the play
 * functions record that number, its sequence, length and speed on the view. The model is not
 * touched until AvCharApplySequence runs, which hands the recorded sequence over and sets the
 * footstep and end triggers. AvCharOnAnimationEnd then decides what follows a finished animation,
 * usually by playing again through the same functions. Fidget triggers run beside this cycle and
 * renew themselves.
 */
#include "agentview/avcharanim.h"

#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "model/mdlmodel.h"
#include "agentview/avanimmon.h"
#include "agentview/avanimset.h"
#include "agentview/avcharaction.h"
#include "agentview/avcharview.h"
#include "agentview/avmgr.h"
#include "agentview/avseq.h"
#include "agentview/avshadow.h"
#include "agentview/avtrigger.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "game/svc/svc.h"

#include <cmath>

using IAgentView::CCharView;
using IAgentView::CTrigger;

namespace avcharanim {

// Cosines of 22.5 and 67.5 degrees: they cut the circle around the facing into eight sectors of 45
// degrees each, centred on ahead, behind, the sides and the diagonals.
constexpr float CA_SECTOR_AHEAD = 0.92388f;
constexpr float CA_SECTOR_SIDE_FRONT = 0.382683f;
// Squared speeds, 315 * 315 and 150 * 150, so the choice of a table compares without a square
// root.
constexpr float CA_SPRINT_SPEED2 = 99225.0f;
constexpr float CA_RUN_SPEED2 = 22500.0f;
constexpr uint32_t CA_STATUS_SLOWED = 0x8;
constexpr uint32_t CA_CLASS_RESTLESS = 0x8000;
constexpr uint32_t CA_CLASS_VARIATIONS = 0x200;
constexpr uint32_t CA_MODEL_PLAY_NOT_PREPARED = 0x2;
constexpr uint32_t CA_MODEL_PLAY_NO_RESTART = 0x4;
constexpr uint32_t CA_MARKER_FOOT_LEFT = 2;
constexpr uint32_t CA_MARKER_FOOT_RIGHT = 6;
constexpr float CA_SHADOW_FADE_SECONDS = 5.0f;
constexpr uint32_t CA_UI_MSG_AGENT_PLAYER_EVENT = 0x1000008B;

// These numbers index the rows that AvCharAnimGet returns, and AvCharOnAnimationEnd tests many of
// them as plain numbers, so a renumbering has to change both.
enum : uint32_t {
    CA_REST_4000 = 0,
    CA_REST_2000 = 1,
    CA_RELAXED = 2,
    CA_ALERT = 3,
    CA_FIDGET_RELAXED = 6,
    CA_ALERT_B = 7,
    CA_EMOTE = 12,
    CA_SPECIAL = 16,
    CA_KNOCKED_FALL = 56,
    CA_KNOCKED_LYING = 57,
    CA_SCRIPTED = 59,
    CA_SCRIPTED_LOOP = 60,
    CA_DEAD = 61,
    CA_DYING = 62,
};

// Sequence index by direction sector, table by motion.
constexpr uint8_t CA_MOVE_SLOWED[8] = {29, 29, 29, 20, 18, 19, 29, 29};
// Sector 0 is straight ahead and 4 straight behind. Sectors 3 to 5 hold 20, 18 and 19 in all five
// tables, so speed, alertness and slowing only change how a character moves forwards or sideways.
constexpr uint8_t CA_MOVE_SPRINT[8] = {30, 30, 26, 20, 18, 19, 25, 30};
constexpr uint8_t CA_MOVE_RUN_ALERT[8] = {21, 23, 26, 20, 18, 19, 25, 22};
constexpr uint8_t CA_MOVE_RUN[8] = {24, 28, 26, 20, 18, 19, 25, 27};
constexpr uint8_t CA_MOVE_WALK[8] = {17, 17, 17, 20, 18, 19, 17, 17};

constexpr uint32_t CA_SPECIAL_SEQUENCES[5] = {0xB0C99972, 0xD5AA4667, 0x592F606E, 0x3597DD74,
                                              0x34EEBC0B};

bool AnimAlert(const CCharView* view) {
    return (view->m_charFlags & AV_CHAR_ALERT) != 0;
}

// AnimAlert stances: the second one in five of eight draws.
uint32_t AnimAlertStance() {
    return (RandomUnsigned() & 7) < 5 ? CA_ALERT_B : CA_ALERT;
}

// Triggers of the view, delivered back to it.
void AnimCancelFirst(CCharView* view, uint32_t kind) {
    for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t)) {
        if (t->m_type == kind && !t->m_fired) {
            AvTriggerCancel(t);
            return;
        }
    }
}

void AnimCancelAll(CCharView* view, uint32_t kind) {
    CTrigger* t = view->m_triggerList.Head();
    while (t) {
        // The next trigger is read before the cancel, so the walk does not depend on t still being
        // in the list afterwards.
        CTrigger* next = view->m_triggerList.Next(t);
        if (t->m_type == kind && !t->m_fired)
            AvTriggerCancel(t);
        t = next;
    }
}

// On a game map footsteps follow the party mark, on other maps only the view's own character.
// Views that fail the test get no footstep triggers at all.
bool AnimFootstepsWanted(const CCharView* view) {
    if (MissionCliGetMap() == MISSION_MAP_GAME)
        return (view->m_charFlags & AV_CHAR_PARTY_MARK) != 0;
    return (view->m_charFlags & AV_CHAR_OWN) != 0;
}

bool AnimCinematicRuns() {
    return ManagerTestFlags(AV_MGR_CINEMATIC) != 0;
}

HModel AnimModel(const CCharView* view) {
    return view->Model();
}

} // namespace avcharanim

using namespace avcharanim;

// ---- decisions ----

uint32_t AvCharMoveSector(float vx, float vy, float fx, float fy) {
    // Needs a velocity other than zero, since it divides by its length, and a facing of length 1,
    // since d is taken as the cosine of the angle between them. AvCharMoveChoice refuses zero
    // speeds before it calls here.
    const float length = std::sqrt(vx * vx + vy * vy);
    const float ux = vx / length;
    const float uy = vy / length;
    const float d = fx * ux + fy * uy;
    if (d > CA_SECTOR_AHEAD)
        return 0;
    if (d < -CA_SECTOR_AHEAD)
        return 4;
    // The cross product of facing and movement; its sign tells the two sides apart, which the
    // cosine cannot. Facing (1, 0) and moving along (0, 1) gives d = 0 and c = 1, so sector 6;
    // moving along (0, -1) gives c = -1 and sector 2.
    const float c = uy * fx - ux * fy;
    if (d > CA_SECTOR_SIDE_FRONT)
        return c >= 0 ? 7 : 1;
    if (d > -CA_SECTOR_SIDE_FRONT)
        return c >= 0 ? 6 : 2;
    return c >= 0 ? 5 : 3;
}

uint32_t AvCharMoveChoice(const AvCharMoveInput& in) {
    const float speed2 = in.vx * in.vx + in.vy * in.vy;
    // A velocity that is not a number (a broken report) counts as standing.
    if (!(speed2 > 0) || std::isinf(speed2)) {
        // Turning on the spot matters only while standing; with neither turn the caller gets
        // CHAR_ANIMATION_NONE and falls back to a resting choice.
        if (in.turningLeft)
            return 31;
        if (in.turningRight)
            return 32;
        return CHAR_ANIMATION_NONE;
    }
    const uint32_t sector = AvCharMoveSector(in.vx, in.vy, in.fx, in.fy);
    const uint8_t* table = CA_MOVE_WALK;
    // The order decides: slowed wins over every speed, and only players sprint, so another
    // character at 315 or more still runs. A player facing (1, 0) with velocity (300, 0) has
    // 90000, below the sprint limit but above the run limit, and gets 24, or 21 when alert.
    if (in.slowed)
        table = CA_MOVE_SLOWED;
    else if (in.player && speed2 >= CA_SPRINT_SPEED2)
        table = CA_MOVE_SPRINT;
    else if (speed2 >= CA_RUN_SPEED2)
        table = in.alert ? CA_MOVE_RUN_ALERT : CA_MOVE_RUN;
    return table[sector];
}

uint32_t AvCharAnimState(uint32_t state, int32_t current, uint32_t next) {
    // The outgoing animation gives up the bits it held, and the attacking bit falls too unless the
    // incoming row keeps it. Set bits differ from held bits in that they are not cleared merely
    // because their animation is replaced. A current animation of -1 holds nothing.
    const CharAnimRow& row = AvCharAnimGet(next);
    uint32_t clear = row.keepsAttacking ? 0 : uint32_t(AV_CHAR_STATE_ATTACKING);
    if (current >= 0 && uint32_t(current) < CHAR_ANIMATIONS)
        clear |= AvCharAnimGet(uint32_t(current)).heldBits;
    return (state & ~clear) | row.heldBits | row.setBits;
}

bool AvCharAnimSpeed(float natural, float length, float* factor) {
    // The factor is a playback speed: a sequence of 2 seconds stretched to 4 gives 0.5. An
    // infinite length is the callers' way to ask for natural speed. False means the limit was
    // exceeded, and the factor is then 1.
    float f = std::isinf(length) && length > 0 ? 1.0f : natural / length;
    if (f > AV_CHAR_ANIM_SCALE_LIMIT) {
        *factor = 1.0f;
        return false;
    }
    // A length of 0 or one that is not a number leaves no sensible speed: natural speed.
    if (!(f > 0) || std::isinf(f))
        f = 1.0f;
    *factor = f;
    return true;
}

float AvCharFidgetDelay(bool player, bool variations, float r) {
    // For r from 0 to 1 a player waits 5 to 20 seconds, a class with variations 60 to 400, and the
    // others 5 to 15.
    if (player)
        return 5.0f + 15.0f * r;
    return variations ? 60.0f + 340.0f * r : 5.0f + 10.0f * r;
}

uint32_t AvCharSpecialSequence(uint32_t kind) {
    // Kinds count from 1, so kind 1 reads the first entry; 0 means no sequence, and
    // AvCharStartSpecialStatus then uses the animation set.
    return kind >= 1 && kind <= 5 ? CA_SPECIAL_SEQUENCES[kind - 1] : 0;
}

// ---- playing ----

void AvCharStartSequence(CCharView* view, uint32_t sequenceId, int32_t sequenceIndex,
                         float length) {
    // Only records the request: these two flags tell AvCharApplySequence what is left to do, so
    // several starts before it runs leave just the last one to be played.
    view->m_charFlags |= AV_CHAR_NEW_SEQUENCE;
    // Compared before m_seqIndex is overwritten below. When the same sequence repeats while the
    // state bit is set, the model is not told to play it again, but the new-sequence flag still
    // renews the triggers.
    if (!(sequenceIndex == view->m_seqIndex && (view->m_state & AV_CHAR_STATE_NO_RESTART)))
        view->m_charFlags |= AV_CHAR_APPLY_PLAY_FLAGS;
    float factor = 1.0f;
    if (sequenceIndex < 0 || !AnimModel(view)) {
        // Without a sequence or a model the length is 1 second, so the end trigger still has a
        // time to fire and the character does not stay stuck in the animation.
        view->m_seqLength = 1.0f;
    } else {
        view->m_seqLength = AvSeqDuration(AnimModel(view), sequenceIndex);
        if (!AvCharAnimSpeed(view->m_seqLength, length, &factor)) {
            const char16_t* name = CharCliAgentGetName(view->m_agentId);
            AvLogAgentF(LOG_ERROR, name ? name : u"", u"Animation scale limit exceeded");
        }
    }
    view->m_animScale = factor;
    view->m_seqIndex = sequenceIndex;
    view->m_seqId = sequenceId;
}

void AvCharPlayAnimation(CCharView* view, uint32_t a, uint32_t sequenceId, int32_t sequenceIndex,
                         float length) {
    ASSERTMSG(a < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    // The state has to be worked out while m_animation still names the outgoing animation, whose
    // held bits are cleared, and before AvCharStartSequence reads it.
    view->m_state = AvCharAnimState(view->m_state, view->m_animation, a);
    view->m_animation = int32_t(a);
    AvCharStartSequence(view, sequenceId, sequenceIndex, length);
}

void AvCharPlayStretched(CCharView* view, uint32_t a, float length) {
    uint32_t id = AV_SEQ_NONE;
    unsigned index = 0;
    int32_t played = AV_CHAR_SEQ_INDEX_NONE;
    // Without a sequence for the pair the animation still runs its course, on no sequence
    // (not on whatever the model holds first).
    if (IAgentView::CAnimSet* set = view->GetAnimSet();
        set && AnimSetPick(set, view->m_stance, a, &id, &index))
        played = int32_t(index);
    AvCharPlayAnimation(view, a, id, played, length);
}

void AvCharPlayFromSet(CCharView* view, uint32_t a) {
    // An infinite length plays the sequence at its natural speed.
    AvCharPlayStretched(view, a, INFINITY);
}

void AvCharApplySequence(CCharView* view) {
    // Carries out what AvCharStartSequence recorded. The two flags are independent: a repeat may
    // need new triggers without a new play on the model.
    uint32_t flags = 0;
    if (view->m_animation >= 0 && uint32_t(view->m_animation) < CHAR_ANIMATIONS)
        flags = AvCharAnimGet(uint32_t(view->m_animation)).playFlags;
    HModel model = AnimModel(view);
    if ((view->m_charFlags & AV_CHAR_APPLY_PLAY_FLAGS) && view->m_seqIndex >= 0 && model) {
        uint32_t play = flags;
        if (!(view->Flags() & IAgentView::AV_VIEW_PREPARED))
            play |= CA_MODEL_PLAY_NOT_PREPARED;
        ModelPlaySequenceIndex(model, unsigned(view->m_seqIndex), play);
    }
    if (view->m_charFlags & AV_CHAR_NEW_SEQUENCE) {
        AvAnimMonitorReport(view);
        // The state bit is the reverse of the row's play flag, and it is what AvCharStartSequence
        // reads when the same sequence is asked for again.
        if (flags & CA_MODEL_PLAY_NO_RESTART)
            view->m_state &= ~AV_CHAR_STATE_NO_RESTART;
        else
            view->m_state |= AV_CHAR_STATE_NO_RESTART;
        // Triggers of the previous sequence must go before new ones are set, or an old end would
        // cut the new animation short. The pending bits spare the walk through the trigger list
        // when there is nothing to cancel.
        if (view->m_state & AV_CHAR_STATE_END_PENDING)
            AnimCancelAll(view, AV_CHAR_TRIGGER_ANIMATION_END);
        if (view->m_state & AV_CHAR_STATE_FOOTSTEP_PENDING)
            AnimCancelAll(view, AV_CHAR_TRIGGER_FOOTSTEP);
        view->m_state &= ~(AV_CHAR_STATE_END_PENDING | AV_CHAR_STATE_FOOTSTEP_PENDING);
        if (AnimFootstepsWanted(view) && model && view->m_seqIndex >= 0) {
            const uint32_t markers[2] = {CA_MARKER_FOOT_LEFT, CA_MARKER_FOOT_RIGHT};
            for (uintptr_t foot = 0; foot < 2; ++foot) {
                const float at = AvSeqMarkerTime(model, view->m_seqIndex, markers[foot]);
                // An infinite marker time gets no trigger for that foot; the trigger's argument is
                // 0 for the left marker and 1 for the right.
                if (std::isinf(at))
                    continue;
                AvCharAddTrigger(view, at, AV_CHAR_TRIGGER_FOOTSTEP, foot);
                view->m_state |= AV_CHAR_STATE_FOOTSTEP_PENDING;
            }
        }
        if (view->m_animation >= 0 && uint32_t(view->m_animation) < CHAR_ANIMATIONS) {
            // Length divided by speed is the time really shown: 2 seconds at factor 0.5 end after
            // 4. The trigger carries the animation number, so its end can be told from that of a
            // later animation.
            AvCharAddTrigger(view, view->m_seqLength / view->m_animScale,
                             AV_CHAR_TRIGGER_ANIMATION_END, uintptr_t(view->m_animation));
            view->m_state |= AV_CHAR_STATE_END_PENDING;
        }
    }
    view->m_charFlags &= ~(AV_CHAR_APPLY_PLAY_FLAGS | AV_CHAR_NEW_SEQUENCE);
}

// ---- choices ----

uint32_t AvCharMovementChoice(CCharView* view) {
    AvCharMoveInput in = {};
    in.vx = view->m_velocity.x;
    in.vy = view->m_velocity.y;
    in.fx = view->m_direction[0];
    in.fy = view->m_direction[1];
    in.turningLeft = (view->Flags() & IAgentView::AV_VIEW_TURN_UP) != 0;
    in.turningRight = (view->Flags() & IAgentView::AV_VIEW_TURN_DOWN) != 0;
    in.slowed = (view->m_dataVisible.m_status & CA_STATUS_SLOWED) != 0;
    in.player = view->IsPlayer();
    in.alert = AnimAlert(view);
    return AvCharMoveChoice(in);
}

uint32_t AvCharRestingChoice(CCharView* view) {
    // The order is the precedence: death, then the two status bits, then the alert stance. A
    // restless class that is not alert takes an alert stance in one of four draws.
    if (view->IsDead())
        return CA_DEAD;
    const uint32_t status = view->m_dataVisible.m_status;
    if (status & AV_CHAR_STATUS_ANIMATIONS_8_9)
        return CA_REST_4000;
    if (status & AV_CHAR_STATUS_ANIMATIONS_10_11)
        return CA_REST_2000;
    if (AnimAlert(view) ||
        ((view->ClassFlags() & CA_CLASS_RESTLESS) && (RandomUnsigned() & 3) == 3))
        return AnimAlertStance();
    return CA_RELAXED;
}

uint32_t AvCharNextChoice(CCharView* view) {
    // Death is tested before movement, because a dead character's velocity could otherwise still
    // choose a walk or a run.
    if (view->IsDead())
        return CA_DEAD;
    const uint32_t move = AvCharMovementChoice(view);
    return move != CHAR_ANIMATION_NONE ? move : AvCharRestingChoice(view);
}

void AvCharPlayResting(CCharView* view) {
    if (view->IsPlayer())
        AvCharArmFidget(view);
    AvCharPlayFromSet(view, AvCharRestingChoice(view));
}

// ---- what follows ----

void AvCharOnAnimationEnd(CCharView* view, uint32_t a) {
    switch (a) {
    case 0:
    case 1:
    case 2:
        AvCharPlayFromSet(view, a);
        return;
    case 3:
        // While alert, a new stance is drawn each time this one ends, so the two alert stances
        // keep mixing.
        AvCharPlayFromSet(view, AnimAlert(view) ? AnimAlertStance() : AvCharRestingChoice(view));
        return;
    case 4:
    case 5:
    case 6:
    case 7:
        // Each of these returns to the stance four below it: the fidget 6 goes back to 2, and the
        // alert stance 7 to 3.
        AvCharPlayFromSet(view, a - 4);
        return;
    case 12:
    case 58:
    case 59:
        AvCharPlayFromSet(view, AvCharRestingChoice(view));
        return;
    case 13:
    case 60:
        // Loops repeat the recorded sequence itself, since it came from a script or an emote and
        // cannot be picked again from the animation set.
        AvCharPlayAnimation(view, a, view->m_seqId, view->m_seqIndex, INFINITY);
        return;
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
        // Goes on with the view's current animation, which need not be the one that ended.
        if (view->m_animation >= 0 && uint32_t(view->m_animation) < CHAR_ANIMATIONS)
            AvCharPlayFromSet(view, uint32_t(view->m_animation));
        return;
    case 56: {
        uint32_t id = AV_SEQ_NONE;
        unsigned index = 0;
        IAgentView::CAnimSet* set = view->GetAnimSet();
        // Lying follows the fall only if nothing of higher priority has taken over meanwhile. The
        // pick is made here, not through AvCharPlayFromSet, so that a set without a lying sequence
        // leaves the fall in place instead of playing on no sequence.
        if (AvCharAnimPriority(view->m_animation) <= AvCharAnimPriority(CA_KNOCKED_LYING) && set &&
            AnimSetPick(set, view->m_stance, CA_KNOCKED_LYING, &id, &index))
            AvCharPlayAnimation(view, CA_KNOCKED_LYING, id, int32_t(index), INFINITY);
        return;
    }
    case 57:
        AvCharPlayFromSet(view, CA_KNOCKED_LYING);
        return;
    case CA_DYING:
        // A dead character works off no more actions, so all that is still queued is completed at
        // once. No further animation is started here.
        AvCharQueueFlush(view);
        if (view->m_charFlags & AV_CHAR_CONTROLLED)
            SvcPostUi(CA_UI_MSG_AGENT_PLAYER_EVENT, nullptr);
        if (view->m_shadow)
            AvShadowFadeOut(view->m_shadow, CA_SHADOW_FADE_SECONDS);
        return;
    default:
        break;
    }
    if ((a >= 17 && a <= 20) || (a >= 24 && a <= 30)) {
        // Moves restart only the sequence: the animation and its state bits stay as they are, so
        // the attacking bit is not cleared by a mere repeat.
        AvCharStartSequence(view, view->m_seqId, view->m_seqIndex, INFINITY);
        return;
    }
    if (a >= 41 && a <= 52) {
        // Alert is entered before the choice, because both the running table and the resting
        // stance depend on it.
        AvCharEnterAlert(view);
        AvCharPlayFromSet(view, AvCharNextChoice(view));
        return;
    }
    if ((a >= 8 && a <= 11) || (a >= 14 && a <= 16) || a == 33 || a == 34 || a == 55)
        AvCharPlayFromSet(view, AvCharNextChoice(view));
}

void AvCharArmFidget(CCharView* view) {
    // The earlier trigger is cancelled first, so arming again puts the fidget off instead of
    // adding a second one. During a cinematic the old one is dropped and none is set.
    AnimCancelFirst(view, AV_CHAR_TRIGGER_FIDGET);
    if (AnimCinematicRuns())
        return;
    const bool variations = (view->ClassFlags() & CA_CLASS_VARIATIONS) != 0;
    AvCharAddTrigger(view, AvCharFidgetDelay(view->IsPlayer(), variations, RandomFloat()),
                     AV_CHAR_TRIGGER_FIDGET);
}

void AvCharOnFidget(CCharView* view) {
    // Returns without arming again, so fidgets stay off after a cinematic until AvCharArmFidget is
    // called anew, as AvCharPlayResting does for players.
    if (AnimCinematicRuns())
        return;
    switch (view->m_animation) {
    case CA_REST_2000:
        AvCharPlayFromSet(view, 5);
        break;
    case CA_REST_4000:
        AvCharPlayFromSet(view, 4);
        break;
    case CA_RELAXED: {
        IAgentView::CAnimSet* set = view->GetAnimSet();
        const uint32_t variation = (view->ClassFlags() & CA_CLASS_VARIATIONS) && set
                                       ? AnimSetRandomVariation(set)
                                       : AV_SEQ_NONE;
        // The variations come from the body's own file; a model that lacks one (a
        // transformation) fidgets the plain way.
        if (variation == AV_SEQ_NONE || !AvCharPlayEmote(view, CA_EMOTE, variation, 0))
            AvCharPlayFromSet(view, CA_FIDGET_RELAXED);
        break;
    }
    // In any other animation the fidget is skipped, but the next one is still armed below.
    default:
        break;
    }
    AvCharArmFidget(view);
}

// ---- scripts, special status, attack timing ----

void AvCharPlayScripted(CCharView* view, uint32_t sequenceId, bool looping, uint32_t variant) {
    // A script replaces animations of equal or lower priority, so a new script can follow a
    // running one.
    if (AvCharAnimPriority(view->m_animation) > AvCharAnimPriority(CA_SCRIPTED))
        return;
    // A missing sequence does not stop the script: with a negative index it runs for 1 second on
    // no sequence and ends normally. AvCharPlayEmote instead returns false and leaves the view
    // unchanged.
    const int index = AnimModel(view) ? AvSeqFind(AnimModel(view), sequenceId, variant) : -1;
    AvCharPlayAnimation(view, looping ? CA_SCRIPTED_LOOP : CA_SCRIPTED, sequenceId, index,
                        INFINITY);
}

bool AvCharPlayEmote(CCharView* view, uint32_t animation, uint32_t sequenceId, uint32_t variant) {
    const int index = AnimModel(view) ? AvSeqFind(AnimModel(view), sequenceId, variant) : -1;
    if (index < 0)
        return false;
    AvCharPlayAnimation(view, animation, sequenceId, index, INFINITY);
    return true;
}

void AvCharEndScripted(CCharView* view) {
    // Only the looping script needs ending from outside; the single one moves on by its own end
    // trigger.
    if (view->m_animation != int32_t(CA_SCRIPTED_LOOP))
        return;
    AvCharPlayFromSet(view, view->IsDead() ? CA_DEAD : AvCharNextChoice(view));
}

void AvCharStartSpecialStatus(CCharView* view) {
    view->m_charFlags |= AV_CHAR_SPECIAL_STARTED;
    const uint32_t sequence = AvCharSpecialSequence(view->m_dataVisible.m_specialAnimation);
    const int index = sequence && AnimModel(view) ? AvSeqFind(AnimModel(view), sequence, 0) : -1;
    // With a kind outside 1 to 5, or a model without the sequence, the animation set's own choice
    // for 16 is played.
    if (index < 0) {
        AvCharPlayFromSet(view, CA_SPECIAL);
        return;
    }
    view->m_animation = int32_t(CA_SPECIAL);
    AvCharStartSequence(view, sequence, index, INFINITY);
}

bool AvCharSetAttack(CCharView* view, float interval, float modifier) {
    // Both come from the server: a zero or an infinity would leave the attack timing no
    // number, and a negative one an attack that is over before it starts.
    if (!(interval > 0) || !(modifier > 0) || !std::isfinite(interval) ||
        !std::isfinite(modifier)) {
        LogMsg(LOG_ERROR, "Character view %u: attack interval %g or modifier %g refused",
               unsigned(view->m_agentId), double(interval), double(modifier));
        return false;
    }
    view->m_attackInterval = interval;
    view->m_attackModifier = modifier;
    return true;
}
