/*
 * Queues what characters are told to do and carries out each action when its moment comes. An
 * action joins its view's queue and one sequence shared by all views; stepping or flushing the
 * view passes the queue's head to Handle, which either plays and frees it or parks it on a trigger
 * until that fires. Finishing an action lets deferred callbacks run once nothing is ahead of them
 * in the sequence. The pending cast time, the heavy flag and the attach marker are also shared by
 * all views, so the order of queueing and handling matters. Effects on a view go mostly through
 * the AvChar() record, while the tables and planners only compute.
 */
#include "agentview/avcharaction.h"

#include "base/rtl/blockalloc.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "agentview/avcharlink.h"
#include "agentview/avchartrigger.h"
#include "agentview/avcharview.h"
#include "agentview/avmgr.h"
#include "agentview/avseq.h"
#include "agentview/avtrigger.h"
#include "game/char/chcliapi.h"
#include "composite/compapi.h"
#include "const/const.h"

#include <cmath>
#include <cstring>
#include <new>

using IAgentView::ActionChar;
using IAgentView::CCharView;
using IAgentView::CTrigger;

namespace avcharaction {

constexpr float CONGESTION_AGE = 5.0f;
constexpr double CONGESTION_CLOCK = 30.0;

// Ages of a queue's head on the trigger clock: past 6 a waiting view stops waiting, from 2 on
// AvCharQueueStep fires triggers early, and it goes on until the head is less than 0.05 old.
constexpr float WAIT_LIMIT = 6.0f;
constexpr float LAG_LIMIT = 2.0f;
constexpr float CAUGHT_UP = 0.05f;
constexpr unsigned DISPATCH_LIMIT = 500;
constexpr uint32_t NO_TRIGGER = 0xFFFFFFFF;
// Link kinds are plain numbers for linkProp but bit positions for removeLinks, so this kind is
// passed there as 1u << 0.
constexpr uint32_t LINK_NOCKED = 0;
constexpr int32_t ANIM_ATTACK_SPECIAL = 35;
constexpr int32_t ANIM_ATTACK_FIRST = 41;
constexpr int32_t ANIM_ATTACK_LAST = 44;
constexpr int32_t ANIM_SKILL = 45;
constexpr uint32_t ANIM_DEAD = 61;
constexpr int32_t ANIM_EMOTE = 12;
constexpr int32_t ANIM_PICK_UP = 33;
constexpr uint32_t LINK_DANCE_PROP = 1;
constexpr uint32_t LINK_PROFESSION_PROP = 5;
// Classes whose profession counts when the character shows none.
constexpr uint32_t CLASS_FLAGS_OWN_PROFESSION = 0x2030;

// State shared by all views. The sequence keeps actions in the order they were queued, whichever
// view they belong to; INFINITY as the pending activation means that no cast time was announced,
// and a marker with agent 0 names no view.
struct ActionState {
    CList<ActionChar> sequence{LINK_OFFSET(ActionChar, sequenceLink)};
    CBlockAlloc pool;
    AvCharAttachMarker marker = {0, 0};
    float pendingActivation = INFINITY;
    bool pendingHeavy = false;
};
ActionState s_action;

// Runs callbacks only while one stands at the very front, so each waits for the actions queued
// before it. With the sequence hit, A, B, hit, finishing the first hit runs A and B and stops at
// the second hit.
void RunLeadingCallbacks() {
    while (ActionChar* head = s_action.sequence.Head()) {
        if (head->code != IAgentView::AV_CHAR_ACTION_CALLBACK)
            return;
        // Out of the sequence before the call, so that a callback that defers another one or
        // finishes an action sees the sequence as it now is.
        const auto callback = reinterpret_cast<AvCharDeferredProc>(head->w[0]);
        AvCharActionFree(head);
        if (callback)
            callback();
    }
}

// The action is built inside a pool block, so it must be released through AvCharActionFree and not
// with delete. It joins only the shared sequence here; putting it in a view's queue is up to the
// caller.
ActionChar* NewAction(uint32_t code, uint32_t agent) {
    void* block = s_action.pool.Alloc(sizeof(ActionChar), "IAgentView::ActionChar");
    auto* action = new (block) ActionChar();
    action->code = code;
    action->agent = agent;
    action->queueTime = float(AvTriggerGetClock());
    s_action.sequence.LinkTail(action);
    return action;
}

// Gives the moment an action has to wait for. NO_TRIGGER means that it does not wait at all, which
// AvCharQueueDispatch uses to decide what may join a wait.
uint32_t ParkKind(uint32_t code) {
    switch (code) {
    case IAgentView::AV_CHAR_ACTION_HIT:
    case IAgentView::AV_CHAR_ACTION_SKILL_HIT:
        return AV_CHAR_TRIGGER_PRE_HIT;
    case IAgentView::AV_CHAR_ACTION_HIT_SECOND:
    case IAgentView::AV_CHAR_ACTION_SKILL_HIT_SECOND:
        return AV_CHAR_TRIGGER_SECOND_HIT;
    case IAgentView::AV_CHAR_ACTION_LAUNCH_PROJECTILE:
    case IAgentView::AV_CHAR_ACTION_SKILL_RESULT:
        return AV_CHAR_TRIGGER_HIT;
    case IAgentView::AV_CHAR_ACTION_PROJECTILE_IMPACT:
        return AV_CHAR_TRIGGER_IMPACT;
    default:
        return NO_TRIGGER;
    }
}

// Reuses the first unfired trigger of the kind, so several actions can share one moment. If there
// is none, a trigger with no delay is added, which leaves no parked action without something to
// release it.
CTrigger* PendingTrigger(CCharView* view, uint32_t kind, bool matchData, uintptr_t data) {
    for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t)) {
        if (t->m_type == kind && !t->m_fired && (!matchData || t->m_data == data))
            return t;
    }
    return AvCharAddTrigger(view, 0, kind, data);
}

// An impact is matched by its projectile in w[0], so it waits for that projectile's own trigger;
// the other kinds take whichever trigger of their kind is pending.
void Park(CCharView* view, ActionChar* action) {
    const uint32_t kind = ParkKind(action->code);
    const bool impact = action->code == IAgentView::AV_CHAR_ACTION_PROJECTILE_IMPACT;
    CTrigger* trigger = PendingTrigger(view, kind, impact, impact ? action->w[0] : 0);
    // The link offset is set only while the list is empty, before the first action is linked
    // through triggerLink.
    if (!trigger->m_actions.Head())
        trigger->m_actions.SetLinkOffset(LINK_OFFSET(ActionChar, triggerLink));
    trigger->m_actions.LinkTail(action);
    // This takes the action out of the view's main queue, which lets the dispatch loop see the
    // next one as its head.
    view->m_actionSidelineQueue.LinkTail(action);
    AvCharEnterAlert(view);
    view->m_state |= AV_CHAR_STATE_WAITING;
}

// What a character does once an attack or a cast is cut short.
void PlayFollowUp(CCharView* view) {
    // Death comes first, so a dead character never gets up into a movement or resting animation.
    // Otherwise the movement choice wins, and resting is what remains when there is none.
    if (view->IsDead()) {
        AvChar().playAnimation(view, ANIM_DEAD);
        return;
    }
    const uint32_t choice = AvChar().movementChoice(view);
    if (choice != CHAR_ANIMATION_NONE)
        AvChar().playAnimation(view, choice);
    else
        AvChar().playResting(view);
}

void Emote(CCharView* view, const ActionChar* action) {
    // Anything more pressing than an emote keeps playing.
    if (AvCharAnimPriority(view->m_animation) > AvCharAnimPriority(ANIM_EMOTE))
        return;
    const CharCliClassRecord* record = CharCliCharacterGetData(view->m_classId);
    AvCharEmoteInput in = {};
    in.sequence = uint32_t(action->w[0]);
    // Only the low 8 bits of the word count as emote flags.
    in.flags = uint32_t(action->w[1]) & 0xFF;
    in.currentSequence = view->m_seqId;
    in.classProfession = record ? record->primary : 0;
    in.profession = view->m_dataVisible.m_primary;
    // A shown profession of 0 is replaced by the class's own only for classes with one of these
    // flags; for others it stays 0 and the profession-bound parts of the plan do not apply.
    if (!in.profession && record && (record->flags & CLASS_FLAGS_OWN_PROFESSION))
        in.profession = record->primary;
    in.variant = (view->m_charFlags & AV_CHAR_APPEARANCE_VARIANT) != 0;
    in.transformed = view->m_transformClass != 0;
    in.charFlags = view->m_charFlags;
    const AvCharEmotePlan plan = AvCharPlanEmote(in);
    if (!plan.play)
        return;
    // The old dancer goes and its flag is cleared before the plan's flags are added. The plan may
    // set AV_CHAR_DANCER again for a new dancer, and clearing afterwards would lose it.
    if (plan.endDancer) {
        AvChar().endDancer(view);
        view->m_charFlags &= ~AV_CHAR_DANCER;
    }
    view->m_charFlags |= plan.setCharFlags;
    if (plan.dancerFile)
        AvChar().spawnDancer(view, plan.dancerFile, in.sequence);
    if (plan.danceProp)
        AvChar().linkProp(view, LINK_DANCE_PROP, plan.danceProp);
    if (plan.professionProp)
        AvChar().linkProp(view, LINK_PROFESSION_PROP, plan.professionProp);
    if (!AvChar().playEmote(view, plan.animation, plan.sequence, uint32_t(action->w[2])))
        PlayFollowUp(view);
}

// Gestures and the two sequence-ghost actions: a random variant of the sequence as animation 12,
// then the ghost their value picks.
void SequenceWithGhost(CCharView* view, const ActionChar* action) {
    // A gesture ignores w[0] and takes its sequence from the class's profession; the two
    // sequence-ghost actions use w[0] as it is.
    uint32_t sequence = uint32_t(action->w[0]);
    if (action->code == IAgentView::AV_CHAR_ACTION_GESTURE) {
        const CharCliClassRecord* record = CharCliCharacterGetData(view->m_classId);
        sequence = AvCharGestureSequence(record ? record->primary : 0,
                                         (view->m_charFlags & AV_CHAR_APPEARANCE_VARIANT) != 0);
    }
    AvChar().playEmote(view, uint32_t(ANIM_EMOTE), sequence, 0);
    // w2: the gesture's ghost index, or the sequence ghost's level.
    if (const uint32_t file = AvCharActionGhostFile(action->code, uint32_t(action->w[1])))
        AvChar().spawnGhost(view, file);
}

// The bend to pick something up; the items are taken when the hand reaches the ground.
void PickUp(CCharView* view) {
    // An animation of equal or higher priority keeps playing, but the pick-up trigger is added all
    // the same, so the items are still taken.
    if (AvCharAnimPriority(view->m_animation) < AvCharAnimPriority(ANIM_PICK_UP))
        AvChar().playAnimation(view, uint32_t(ANIM_PICK_UP));
    // The delay is the marker's time in the current sequence divided by the animation scale: a
    // marker at 1.2 with scale 2 gives 0.6. Without a model or a finite marker time it is 0.
    float t = view->m_model ? AvSeqMarkerTime(view->m_model, view->m_seqIndex, 1) : INFINITY;
    if (!std::isfinite(t))
        t = 0;
    // A stopped sequence would never reach the marker: take it at the sequence's own pace.
    t /= view->m_animScale > 0 ? view->m_animScale : 1.0f;
    AvCharAddTrigger(view, t, AV_CHAR_TRIGGER_PICK_UP);
}

// Attack stop, skill stop and skill interrupt.
void EndSkill(CCharView* view, ActionChar* action) {
    // Whether a follow-up is due is settled from the animation and state as they are now, before
    // startAction gets a chance to change them. A stop whose own animation is no longer playing
    // leaves the current one alone.
    const int32_t anim = view->m_animation;
    bool followUp = false;
    switch (action->code) {
    case IAgentView::AV_CHAR_ACTION_ATTACK_STOP:
        followUp =
            anim == ANIM_ATTACK_SPECIAL || (anim >= ANIM_ATTACK_FIRST && anim <= ANIM_ATTACK_LAST);
        break;
    case IAgentView::AV_CHAR_ACTION_SKILL_STOP:
        followUp = anim == ANIM_SKILL;
        break;
    default:
        followUp = (view->m_state & AV_CHAR_STATE_CASTING) != 0;
        break;
    }
    // An interrupt keeps the nocked link; both kinds of stop remove it.
    if (action->code != IAgentView::AV_CHAR_ACTION_SKILL_INTERRUPT)
        AvChar().removeLinks(view, 1u << LINK_NOCKED);
    // Triggers to cancel, ghosts, notices and sounds.
    AvChar().startAction(view, action);
    if (followUp)
        PlayFollowUp(view);
    if (action->code != IAgentView::AV_CHAR_ACTION_ATTACK_STOP)
        AvChar().spawnGhost(view, AV_CHAR_SKILL_END_GHOST);
    // The action is gone after this call, so its code must be read before it. Deferred callbacks
    // may also run here, while the view still has its skill id and trail kind.
    AvCharActionFinish(action);
    view->m_skillId = 0;
    view->m_trailKind = 0;
}

// Every case that returns has either finished the action or parked it, so callers must not use the
// pointer afterwards. A case that left it at the head of the queue would make AvCharQueueDispatch
// handle it again.
void Handle(CCharView* view, ActionChar* action) {
    using namespace IAgentView;
    switch (action->code) {
    case AV_CHAR_ACTION_PROJECTILE_IMPACT:
        // Callbacks queued after an impact do not wait for the projectile to arrive.
        action->sequenceLink.Unlink();
        RunLeadingCallbacks();
        // Being out of the shared sequence, a parked impact no longer counts for AvCharIsCongested
        // or AvCharActionGetSequenceCount.
        Park(view, action);
        return;
    case AV_CHAR_ACTION_HIT:
    case AV_CHAR_ACTION_SKILL_HIT:
    case AV_CHAR_ACTION_HIT_SECOND:
    case AV_CHAR_ACTION_SKILL_HIT_SECOND:
    case AV_CHAR_ACTION_LAUNCH_PROJECTILE:
    case AV_CHAR_ACTION_SKILL_RESULT:
        Park(view, action);
        return;
    case AV_CHAR_ACTION_ATTACK_STOP:
    case AV_CHAR_ACTION_SKILL_STOP:
    case AV_CHAR_ACTION_SKILL_INTERRUPT:
        // A cast time announced for the skill that ends here must not pass to the next one.
        s_action.pendingActivation = INFINITY;
        EndSkill(view, action);
        return;
    case AV_CHAR_ACTION_SET_CAST_TIME: {
        // The word carries the bits of a float, so they are copied and not converted. The
        // comparison below is false for NaN, which therefore ends as INFINITY too and replaces an
        // earlier pending time.
        float seconds;
        const auto bits = uint32_t(action->w[0]);
        std::memcpy(&seconds, &bits, sizeof(seconds));
        // A cast time that is not a number or negative (a broken report) sets nothing.
        s_action.pendingActivation = seconds >= 0 ? seconds : INFINITY;
        AvCharActionFinish(action);
        return;
    }
    case AV_CHAR_ACTION_SKILL_ACTIVATE: {
        view->m_skillId = uint16_t(action->w[1]);
        AvCharPreloadSkillEffects(view->m_skillId);
        // An announced cast time is used once and beats the skill's own: with 0.75 pending and 2
        // in the skill data, the cast takes 0.75. With none pending, the skill data decides, and a
        // missing skill or an unusable time gives 0.
        float seconds = s_action.pendingActivation;
        s_action.pendingActivation = INFINITY;
        if (std::isinf(seconds)) {
            const ConstSkillData* skill = ConstSkillGet(view->m_skillId);
            seconds = skill && std::isfinite(skill->activation) && skill->activation >= 0
                          ? skill->activation
                          : 0;
        }
        uint32_t bits;
        std::memcpy(&bits, &seconds, sizeof(bits));
        // startAction receives the chosen time as float bits in w[2], replacing what was queued
        // there.
        action->w[2] = bits;
        // The skill's result lands when the cast ends, whatever the cast looks like.
        AvCharAddTrigger(view, seconds, AV_CHAR_TRIGGER_HIT);
        // The hit trigger already exists at this point. An AV_CHAR_ACTION_SKILL_RESULT handled
        // before it fires finds it through PendingTrigger and so waits for the end of the cast.
        AvChar().startAction(view, action);
        AvCharActionFinish(action);
        return;
    }
    case AV_CHAR_ACTION_ATTACK:
        // The interval and modifier come from the server; an attack without them cannot be
        // timed and is dropped.
        if (view->m_attackInterval == 0 || view->m_attackModifier == 0) {
            LogMsg(LOG_ERROR, "Character view %u: attack without an attack interval",
                   unsigned(view->m_agentId));
            AvCharActionFinish(action);
            return;
        }
        AvChar().startAction(view, action);
        AvCharActionFinish(action);
        return;
    case AV_CHAR_ACTION_EMOTE:
        Emote(view, action);
        AvCharActionFinish(action);
        return;
    case AV_CHAR_ACTION_GESTURE:
    case AV_CHAR_ACTION_SEQUENCE_GHOST_A:
    case AV_CHAR_ACTION_SEQUENCE_GHOST_B:
        SequenceWithGhost(view, action);
        AvCharActionFinish(action);
        return;
    case AV_CHAR_ACTION_PICK_UP:
        PickUp(view);
        AvCharActionFinish(action);
        return;
    case AV_CHAR_ACTION_REFRESH_LOOK:
        if (view->m_composite)
            CompositeSetAgentGeometry(view->m_composite, view->m_agentId);
        AvCharActionFinish(action);
        return;
    case AV_CHAR_ACTION_SKILL_ATTACK:
        // This action carries its skill id in w[2], whereas AV_CHAR_ACTION_SKILL_ACTIVATE carries
        // it in w[1].
        view->m_skillId = uint16_t(action->w[2]);
        AvCharPreloadSkillEffects(view->m_skillId);
        AvChar().startAction(view, action);
        AvCharActionFinish(action);
        return;
    case AV_CHAR_ACTION_EQUIP:
    case AV_CHAR_ACTION_UNEQUIP:
        // The hands change with the item module; an equip neither bends nor takes anything.
        AvChar().startAction(view, action);
        AvCharActionFinish(action);
        return;
    default:
        ErrAssertFail("No valid case for switch variable 'action->code'", __FILE__, __LINE__);
    }
}

// Fires a trigger of the view here, whether or not the view is still registered (the manager
// flushes a view it is removing).
void FireOwned(CCharView* view, CTrigger* trigger) {
    // The trigger leaves the view's list first, so the loops that keep taking the list's head move
    // on. It is cancelled only after its parked actions have been delivered.
    trigger->m_ownerLink.Unlink();
    AvCharQueueTrigger(view, trigger);
    AvTriggerCancel(trigger);
}

} // namespace avcharaction

using namespace avcharaction;

// Links the action into both the view's queue and the shared sequence, but leaves its words and
// the attach marker alone; AvCharQueueAction takes care of those.
ActionChar* AvCharActionQueue(CList<ActionChar>* viewQueue, uint32_t code, uint32_t agent) {
    ActionChar* action = NewAction(code, agent);
    viewQueue->LinkTail(action);
    return action;
}

void AvCharActionFree(ActionChar* action) {
    ASSERTMSG(action, "action");
    // Effects stay in their views' queues and run there in order; they only lose their action.
    if (action->effects.Head())
        action->effects.UnlinkAll();
    // All three links are undone before the block returns to the pool, because a queue, trigger or
    // sequence would otherwise still lead to freed memory.
    action->queueLink.Unlink();
    action->triggerLink.Unlink();
    action->sequenceLink.Unlink();
    action->~ActionChar();
    s_action.pool.Free(action);
}

// Freeing comes first, since this action may be the one that holds the callbacks back. The
// callbacks can queue or finish other actions, so the caller should look at the queues afresh
// afterwards.
void AvCharActionFinish(ActionChar* action) {
    AvCharActionFree(action);
    RunLeadingCallbacks();
}

// AvCharActionFree alone runs no callbacks; this starts those that such a removal has brought to
// the front.
void AvCharActionRunDeferred() {
    RunLeadingCallbacks();
}

// With an empty sequence the callback runs before this returns; otherwise it becomes an action
// with agent 0 that is in the shared sequence but in no view's queue.
void AvCharRunDeferred(AvCharDeferredProc callback) {
    if (!s_action.sequence.Head()) {
        if (callback)
            callback();
        return;
    }
    NewAction(IAgentView::AV_CHAR_ACTION_CALLBACK, 0)->w[0] = reinterpret_cast<uintptr_t>(callback);
}

// Both conditions must hold. A head queued at 40 counts as congestion at 45.5, while one queued at
// 10 does not at 20, because the clock has not yet passed 30.
bool AvCharIsCongested() {
    const ActionChar* head = s_action.sequence.Head();
    if (!head)
        return false;
    const double clock = AvTriggerGetClock();
    return clock - double(head->queueTime) > double(CONGESTION_AGE) && clock > CONGESTION_CLOCK;
}

// Callbacks that are still waiting are counted as well.
unsigned AvCharActionGetSequenceCount() {
    return ListCountNodes(s_action.sequence);
}

uint32_t AvCharGestureSequence(uint32_t profession, bool variant) {
    // {slot 6 is 1, otherwise} by profession 1..10.
    static constexpr uint32_t GESTURES[10][2] = {
        {0x3730E013, 0x3730E023}, {0x3730E013, 0x3730E013}, {0x4EF90442, 0x51A96BA6},
        {0x352AB742, 0x3730E013}, {0x4FA342D5, 0x352AB742}, {0x51A96BB6, 0x3730E013},
        {0x3730E015, 0x352AB742}, {0x3730E015, 0x3730E015}, {0xD18C4B39, 0xD18C4B3A},
        {0xD559E6F2, 0xD559E6F2},
    };
    if (profession < 1 || profession > 10)
        return 0x3730E023;
    return GESTURES[profession - 1][variant ? 0 : 1];
}

// Returns 0 when no ghost is to be spawned, which SequenceWithGhost checks for.
uint32_t AvCharActionGhostFile(uint32_t code, uint32_t value) {
    static constexpr uint32_t TABLE_A[5] = {143808, 143811, 151825, 157995, 345363};
    static constexpr uint32_t TABLE_B[12] = {344776, 344787, 344798, 344801, 344804, 344807,
                                             344810, 344813, 344816, 344819, 344822, 344825};
    static constexpr uint32_t GESTURE[2] = {352171, 352174};
    switch (code) {
    // Each step of three levels moves one entry on: 3 to 5 give index 0, 6 gives 1, and 15 or more
    // stay at 4. The signed 64-bit type keeps the subtraction from wrapping for levels below 3.
    case IAgentView::AV_CHAR_ACTION_SEQUENCE_GHOST_A: {
        // The level is the server's: a low one picks the first entry, not a negative index.
        const int64_t index = (int64_t(value) - 3) / 3;
        return TABLE_A[index < 0 ? 0 : (index > 4 ? 4 : index)];
    }
    case IAgentView::AV_CHAR_ACTION_SEQUENCE_GHOST_B:
        // Values count from 1: 0 means no ghost, 1 is the first entry, and anything above 12 uses
        // the last.
        return value == 0 ? 0 : TABLE_B[(value > 12 ? 12 : value) - 1];
    case IAgentView::AV_CHAR_ACTION_GESTURE:
        return value == 0 ? 0 : GESTURE[(value > 2 ? 2 : value) - 1];
    default:
        return 0;
    }
}

// A profession outside 1 to 10 gets the same prop as profession 3.
uint32_t AvCharProfessionProp(uint32_t profession) {
    static constexpr uint32_t PROPS[10] = {144781, 144782, 144780, 144779, 144776,
                                           175338, 175337, 175343, 275022, 275021};
    return profession >= 1 && profession <= 10 ? PROPS[profession - 1] : 144780;
}

uint32_t AvCharDanceProp(uint32_t profession) {
    return profession == 9 ? 272500 : (profession == 10 ? 272495 : 0);
}

uint32_t AvCharDancerFile(uint32_t profession, bool variant) {
    if (profession == 7)
        return variant ? 193192 : 193187;
    if (profession == 8)
        return variant ? 193194 : 193193;
    return 0;
}

// Works only on its input and changes no view; Emote carries the plan out. The shown profession
// decides whether a dancer or dance prop is possible, while the class's profession picks the file,
// so a plan can still end without one.
AvCharEmotePlan AvCharPlanEmote(const AvCharEmoteInput& in) {
    AvCharEmotePlan plan = {};
    const bool looping = (in.flags & AV_CHAR_EMOTE_LOOP) != 0;
    plan.animation = looping ? 13 : 12;
    // A repeated report of a loop that is already playing must not restart it, so play stays false
    // and the rest of the plan is empty.
    if ((in.flags & AV_CHAR_EMOTE_CONTINUE) && looping && in.sequence == in.currentSequence)
        return plan;
    plan.play = true;
    // A working copy of the flags as they will be once the plan is carried out. Ending the old
    // dancer clears the bit here, which allows a new one to be planned in the same call.
    uint32_t flags = in.charFlags;
    if (!(in.flags & AV_CHAR_EMOTE_CONTINUE)) {
        if (flags & AV_CHAR_DANCER) {
            plan.endDancer = true;
            flags &= ~AV_CHAR_DANCER;
        }
        if (looping)
            plan.setCharFlags |= AV_CHAR_APPLY_PLAY_FLAGS;
    }
    plan.sequence = in.sequence;
    bool dancer = false;
    if (in.sequence == AV_CHAR_SEQ_DANCE && (in.flags & AV_CHAR_EMOTE_DANCER) &&
        (in.profession == 7 || in.profession == 8) && !in.transformed &&
        !(flags & AV_CHAR_DANCER)) {
        plan.dancerFile = AvCharDancerFile(in.classProfession, in.variant);
        if (plan.dancerFile) {
            dancer = true;
            plan.setCharFlags |= AV_CHAR_DANCER;
        }
    }
    if ((in.flags & AV_CHAR_EMOTE_DANCE_PROP) && (in.profession == 9 || in.profession == 10)) {
        plan.sequence = AV_CHAR_SEQ_DANCE_PROP;
        const uint32_t prop = AvCharDanceProp(in.classProfession);
        if (!in.transformed && !(flags & AV_CHAR_EMOTE_PROPS) && prop) {
            plan.danceProp = prop;
            plan.setCharFlags |= AV_CHAR_EMOTE_PROPS;
            // Noting the prop in the working copy keeps the profession prop below from being added
            // on top of it.
            flags |= AV_CHAR_EMOTE_PROPS;
            plan.sequence = in.sequence;
        }
    }
    if (in.sequence == AV_CHAR_SEQ_DANCE && !dancer)
        plan.sequence = AV_CHAR_SEQ_DANCE_PROP;
    if ((in.flags & AV_CHAR_EMOTE_PROFESSION_PROP) && in.sequence != AV_CHAR_SEQ_DANCE &&
        !in.transformed && !(flags & AV_CHAR_EMOTE_PROPS)) {
        plan.professionProp = AvCharProfessionProp(in.classProfession);
        plan.setCharFlags |= AV_CHAR_EMOTE_PROPS;
    }
    return plan;
}

// Picks a pair of animations from the cast's length, with both limits inclusive: 0.667 still gives
// 52, 1.5 on oneself gives 36 and 50, and 2 on another gives 37 and 49. Skills with the own-cast
// flag ignore length and target.
AvCharCastAnimations AvCharChooseCast(float seconds, uint32_t skillFlags, uint32_t skillType,
                                      bool onSelf) {
    if (skillFlags & AV_CHAR_SKILL_FLAG_OWN_CAST)
        return skillType != 22 ? AvCharCastAnimations{39, 47} : AvCharCastAnimations{38, 46};
    const uint32_t leadIn = onSelf ? 36 : 37;
    if (seconds <= 0.667f)
        return {leadIn, 52};
    if (seconds <= 1.5f)
        return {leadIn, onSelf ? 50u : 51u};
    return {leadIn, onSelf ? 48u : 49u};
}

// Forgets what was announced for coming actions; actions already queued stay in the sequence.
void AvCharActionReset() {
    s_action.marker = {0, 0};
    s_action.pendingActivation = INFINITY;
    s_action.pendingHeavy = false;
}

AvCharAttachMarker AvCharGetAttachMarker() {
    return s_action.marker;
}

// Searches from the tail, so the newest action with the marker's code is found. Only the main
// queue is searched: once the action is parked or finished, it is no longer a target.
ActionChar* AvCharFindAttachTarget() {
    const AvCharAttachMarker marker = s_action.marker;
    if (!marker.agent)
        return nullptr;
    auto* view = static_cast<CCharView*>(ManagerFindCharAgent(marker.agent));
    if (!view)
        return nullptr;
    for (ActionChar* a = view->m_actionQueue.Tail(); a; a = view->m_actionQueue.Prev(a)) {
        if (a->code == marker.code)
            return a;
    }
    return nullptr;
}

float AvCharGetPendingActivation() {
    return s_action.pendingActivation;
}
bool AvCharGetPendingHeavy() {
    return s_action.pendingHeavy;
}

// The flag belongs to no view: the next attack or skill attack queued for any character takes it
// and clears it.
void AvCharSetNextAttackHeavy() {
    s_action.pendingHeavy = true;
}

// Only queues the action; it plays when the view is stepped or flushed. Callbacks are refused here
// because they belong in the shared sequence alone and Handle has no case for them.
ActionChar* AvCharQueueAction(CCharView* view, uint32_t code, uintptr_t w1, uintptr_t w2,
                              uintptr_t w3, uintptr_t w4, uintptr_t w5, uintptr_t w6) {
    using namespace IAgentView;
    ASSERTMSG(view, "view");
    ASSERTMSG(code != AV_CHAR_ACTION_CALLBACK, "code != AV_CHAR_ACTION_CALLBACK");
    ActionChar* action = AvCharActionQueue(&view->m_actionQueue, code, view->m_agentId);
    const uintptr_t words[6] = {w1, w2, w3, w4, w5, w6};
    std::memcpy(action->w, words, sizeof(words));
    switch (code) {
    case AV_CHAR_ACTION_ATTACK:
    case AV_CHAR_ACTION_SKILL_ATTACK:
        // This must follow the copying of the words: for attacks the heavy flag replaces whatever
        // was passed as w4.
        action->w[3] = s_action.pendingHeavy ? 1 : 0;
        s_action.pendingHeavy = false;
        s_action.marker.agent = 0;
        break;
    case AV_CHAR_ACTION_HIT:
    case AV_CHAR_ACTION_HIT_SECOND:
    case AV_CHAR_ACTION_LAUNCH_PROJECTILE:
    case AV_CHAR_ACTION_PROJECTILE_IMPACT:
    case AV_CHAR_ACTION_SKILL_HIT:
    case AV_CHAR_ACTION_SKILL_HIT_SECOND:
    case AV_CHAR_ACTION_SKILL_RESULT:
        s_action.marker = {code, view->m_agentId};
        break;
    // Stops and cast times leave the marker as it is, so effects can still attach to the action
    // queued before them.
    case AV_CHAR_ACTION_ATTACK_STOP:
    case AV_CHAR_ACTION_SKILL_STOP:
    case AV_CHAR_ACTION_SKILL_INTERRUPT:
    case AV_CHAR_ACTION_SET_CAST_TIME:
        break;
    default:
        s_action.marker.agent = 0;
        break;
    }
    return action;
}

void AvCharQueueImpact(uint32_t projectile, uint32_t value) {
    CCharView* view = AvCharGetAgentless();
    if (!view) {
        LogMsg(LOG_ERROR, "Projectile %u: impact before the character views exist",
               unsigned(projectile));
        return;
    }
    AvCharQueueAction(view, IAgentView::AV_CHAR_ACTION_PROJECTILE_IMPACT, projectile, value);
    // Replaces the marker that AvCharQueueAction has just set. The code still names an impact, but
    // with agent 0 AvCharFindAttachTarget returns null.
    s_action.marker = {IAgentView::AV_CHAR_ACTION_PROJECTILE_IMPACT, 0};
}

// Plays the projectile's impact at once, whether it is still queued or already parked. Without a
// matching action nothing happens.
void AvCharCompleteImpact(uint32_t projectile) {
    CCharView* view = AvCharGetAgentless();
    if (!view)
        return;
    for (CList<ActionChar>* list : {&view->m_actionQueue, &view->m_actionSidelineQueue}) {
        for (ActionChar* a = list->Head(); a; a = list->Next(a)) {
            if (a->code == IAgentView::AV_CHAR_ACTION_PROJECTILE_IMPACT && a->w[0] == projectile) {
                AvChar().startAction(view, a);
                AvCharActionFinish(a);
                // Other impacts may still be parked on this view, so the wait ends only with the
                // last of them. The return that follows is needed because the action the loop
                // stands on has been freed.
                if (!view->m_actionSidelineQueue.Head())
                    view->m_state &= ~AV_CHAR_STATE_WAITING;
                return;
            }
        }
    }
}

// Handles actions until the queue is empty or the view has to wait. For hit, second hit, emote,
// the first hit parks and starts the wait, the second parks beside it, and the emote stays queued
// until the wait is over.
void AvCharQueueDispatch(CCharView* view) {
    unsigned passes = 0;
    while (ActionChar* head = view->m_actionQueue.Head()) {
        // The rest waits for the next frame.
        if (passes++ >= DISPATCH_LIMIT)
            return;
        Handle(view, head);
        while (view->m_state & AV_CHAR_STATE_WAITING) {
            // Only the actions that wait for the attack's own moments join the wait; an impact
            // keeps its place until the view stops waiting.
            ActionChar* next = view->m_actionQueue.Head();
            if (!next || next->code == IAgentView::AV_CHAR_ACTION_PROJECTILE_IMPACT ||
                ParkKind(next->code) == NO_TRIGGER)
                return;
            Handle(view, next);
        }
    }
}

// When onTrigger returns false, the parked actions are played here in the order they were parked.
// Finishing an action unlinks it from the trigger, which is what brings the loop to its end.
void AvCharQueueTrigger(CCharView* view, CTrigger* trigger) {
    if (!AvChar().onTrigger(view, trigger)) {
        while (ActionChar* action = trigger->m_actions.Head()) {
            if (action->code == IAgentView::AV_CHAR_ACTION_HIT ||
                action->code == IAgentView::AV_CHAR_ACTION_SKILL_HIT)
                AvChar().removeLinks(view, 1u << LINK_NOCKED);
            AvChar().startAction(view, action);
            AvCharActionFinish(action);
        }
    }
    // Actions parked on other triggers keep the view waiting.
    if (!view->m_actionSidelineQueue.Head())
        view->m_state &= ~AV_CHAR_STATE_WAITING;
}

void AvCharQueueStep(CCharView* view) {
    // Death takes the whole step; queued actions are looked at again in the next one.
    if (view->m_charFlags & AV_CHAR_DYING) {
        AvChar().carryOutDeath(view);
        view->m_charFlags &= ~AV_CHAR_DYING;
        return;
    }
    ActionChar* head = view->m_actionQueue.Head();
    if (!head)
        return;
    const double now = AvTriggerGetClock();
    // A waiting view normally does nothing here, since its triggers release the actions. A head
    // that has aged past the limit ends the wait, and the code below then catches up.
    if (view->m_state & AV_CHAR_STATE_WAITING) {
        if (!(now - double(head->queueTime) > double(WAIT_LIMIT)))
            return;
        LogMsg(LOG_ERROR, "ActionChar queue congestion");
        view->m_state &= ~AV_CHAR_STATE_WAITING;
    }
    if (now - double(head->queueTime) < double(LAG_LIMIT)) {
        AvCharQueueDispatch(view);
        return;
    }
    // Behind: fire the triggers early until the head is within a moment of now.
    while ((head = view->m_actionQueue.Head()) &&
           double(head->queueTime) <= now - double(CAUGHT_UP)) {
        // The tail is remembered so that one round fires only what was pending when it began;
        // triggers linked behind it meanwhile are left for a later round. The comparison is made
        // before firing, because the trigger is cancelled by then.
        if (CTrigger* last = view->m_triggerList.Tail()) {
            for (;;) {
                CTrigger* t = view->m_triggerList.Head();
                if (!t)
                    break;
                const bool wasLast = t == last;
                if (t->m_fired) {
                    // Already being delivered further up the stack: leave it to that call.
                    t->m_ownerLink.Unlink();
                } else {
                    FireOwned(view, t);
                }
                if (wasLast)
                    break;
            }
        }
        AvCharQueueDispatch(view);
        // The same head after a dispatch means no progress, so the rest is left to a later step
        // instead of looping here.
        if (view->m_actionQueue.Head() == head)
            break;
    }
}

// Empties the view without waiting for the clock. Triggers and actions alternate because handling
// an action may park it or add a trigger, so it ends only when both lists are empty.
void AvCharQueueFlush(CCharView* view) {
    for (;;) {
        while (CTrigger* t = view->m_triggerList.Head()) {
            if (t->m_fired) {
                t->m_ownerLink.Unlink();
                continue;
            }
            // Footsteps, fidgets and the like only matter while the view keeps running.
            if (!AvCharTriggerFiresOnFlush(t->m_type) && !t->m_actions.Head()) {
                AvCharCancelTrigger(view, t->m_type);
                continue;
            }
            FireOwned(view, t);
        }
        if (!view->m_actionQueue.Head())
            break;
        AvCharQueueDispatch(view);
    }
    view->m_state &= ~AV_CHAR_STATE_WAITING;
}

// Frees the actions directly and not through AvCharActionFinish, so callbacks still waiting are
// dropped without being run. The pool releases its memory last, after the actions have been
// destroyed.
void AvCharActionShutdown() {
    while (ActionChar* head = s_action.sequence.Head())
        AvCharActionFree(head);
    s_action.pool.FreeAll();
}
