// Character triggers and attack timing: the kinds of trigger a character view sets to time what
// it shows (the blow landing, the projectile released and arriving, the end of an animation, a
// footstep, the end of a hit flash or of the alert stance), how the view adds, finds and cancels
// them and what it does when one fires; the alert stance; the timing of an attack with its
// pre-hit, hit, projectile launch and hit reaction.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

namespace IAgentView {
class CCharView;
class CTrigger;
struct ActionChar;
} // namespace IAgentView

enum : uint32_t {
    AV_CHAR_TRIGGER_ALERT_END = 1,
    AV_CHAR_TRIGGER_NOCK = 2,
    AV_CHAR_TRIGGER_ANIMATION_END = 3,
    AV_CHAR_TRIGGER_ATTACK_START = 4,
    AV_CHAR_TRIGGER_CAST_START = 5,
    AV_CHAR_TRIGGER_HIT = 6,
    AV_CHAR_TRIGGER_SECOND_HIT = 7,
    AV_CHAR_TRIGGER_PRE_HIT = 8,
    AV_CHAR_TRIGGER_FIDGET = 9,
    AV_CHAR_TRIGGER_FOOTSTEP = 10,
    AV_CHAR_TRIGGER_HIT_FLASH_END = 13,
    AV_CHAR_TRIGGER_IMPACT = 14,
    AV_CHAR_TRIGGER_PICK_UP = 16,
    AV_CHAR_TRIGGER_SWING = 18,
    AV_CHAR_TRIGGER_RISE = 19,
    AV_CHAR_TRIGGER_LINK_FADED = 21,
};

// The m_state bits set while a trigger of the kind is pending.
uint32_t AvCharTriggerStateBits(uint32_t kind);
// Whether a flush fires (true) or drops the kind's triggers.
bool AvCharTriggerFiresOnFlush(uint32_t kind);

// A sequence of the view's animation set for an animation in its stance.
struct AvCharSequence {
    bool found;
    uint32_t id;
    unsigned index;
};
AvCharSequence AvCharPickSequence(const IAgentView::CCharView* view, uint32_t animation);

// ---- Triggers of a view ----

IAgentView::CTrigger* AvCharAddTrigger(IAgentView::CCharView* view, float delay, uint32_t kind,
                                       uintptr_t data = 0, uintptr_t object = 0);
IAgentView::CTrigger* AvCharFindTrigger(const IAgentView::CCharView* view, uint32_t kind);
IAgentView::CTrigger* AvCharFindPendingTrigger(const IAgentView::CCharView* view, uint32_t kind);
// The first unfired trigger of the kind without parked actions.
void AvCharCancelTrigger(IAgentView::CCharView* view, uint32_t kind);
// Every unfired trigger of the kind without parked actions.
void AvCharCancelTriggers(IAgentView::CCharView* view, uint32_t kind);

// ---- Alert stance: it ends 4 seconds after the last attack, hit, damage or skill ----

IAgentView::CTrigger* AvCharEnterAlert(IAgentView::CCharView* view);
void AvCharLeaveAlert(IAgentView::CCharView* view, bool keepTimer);

// ---- Attack timing ----

struct AvCharAttackInput {
    float duration;
    bool heavy;
    float blow;          // marker 1 of the sequence; +infinity when it has none
    float release;       // marker 19 for a bow, else +infinity
    float secondBlow;    // marker 21; +infinity when it has none
    float naturalLength; // of the sequence
};
struct AvCharAttackPlan {
    bool ready;        // the sequence starts late: the ready stance plays first for readyDelay
    float readyDelay;
    float length;      // the sequence's played length when it starts now
    float hit;
    float release;     // +infinity: no release
    float secondHit;   // +infinity: no second hit
    float outDuration;
};
AvCharAttackPlan AvCharPlanAttack(const AvCharAttackInput& in);

// Times an attack of the view; *trailWord is the action's trail word. The outputs are optional.
void AvCharStartAttackTiming(IAgentView::CCharView* view, uint32_t animation,
                             const AvCharSequence& sequence, bool heavy, float duration,
                             uint32_t trailKind, uint32_t releaseTrailKind, float* outDuration,
                             float* outHit, uintptr_t* trailWord);
// The attacker's view reacts to its blow on the victim: hit sound, spark and the victim's flinch.
void AvCharPlayHitReaction(IAgentView::CCharView* attacker, uint32_t victim, uint32_t flags,
                           uint32_t projectileSound);
// An armour slot hit: 2 with chance 3/8, 3 with 2/8, 4, 5 and 6 with 1/8 each.
uint32_t AvCharRandomArmourSlot();
// A spark ghost of kind 0..2 on the view, towards the other agent.
void AvCharSpawnSpark(IAgentView::CCharView* view, uint32_t other, uint32_t kind);
// Where a spark shows: half the pick radius towards the other position, 0.45 of the height up.
Coord3f AvCharSparkPoint(const Coord3f& at, const Coord3f& other, float pickRadius, float height);

// ---- The view's entries ----

// The view's handling of a fired trigger; true when it carried out the parked actions.
bool AvCharOnTrigger(IAgentView::CCharView* view, IAgentView::CTrigger* trigger);
// What an action shows as the queue starts it.
void AvCharStartAction(IAgentView::CCharView* view, const IAgentView::ActionChar* action);
