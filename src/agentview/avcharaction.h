// Character actions: the deeds the game services report before the client can show them, queued
// on a character view and worked off in order at the pace of its animations. Every queued action
// is also in one global sequence, in queue order, which paces the deferred callbacks and tells the
// view manager when the views lag behind.
#pragma once

#include "base/rtl/list.h"
#include "game/char/chcliapi.h"

#include <cstddef>
#include <cstdint>

namespace IAgentView {

class CCharView;
class CTrigger;

enum : uint32_t {
    AV_CHAR_ACTION_HIT = 0,
    AV_CHAR_ACTION_HIT_SECOND = 1,
    AV_CHAR_ACTION_ATTACK_STOP = 2,
    AV_CHAR_ACTION_ATTACK = 3,
    AV_CHAR_ACTION_EMOTE = 5,
    AV_CHAR_ACTION_GESTURE = 6,
    AV_CHAR_ACTION_SEQUENCE_GHOST_A = 7,
    AV_CHAR_ACTION_SEQUENCE_GHOST_B = 8,
    AV_CHAR_ACTION_EQUIP = 9,
    AV_CHAR_ACTION_LAUNCH_PROJECTILE = 11,
    AV_CHAR_ACTION_PROJECTILE_IMPACT = 12,
    AV_CHAR_ACTION_PICK_UP = 13,
    AV_CHAR_ACTION_REFRESH_LOOK = 15,
    AV_CHAR_ACTION_CALLBACK = 16,
    AV_CHAR_ACTION_SKILL_HIT = 17,
    AV_CHAR_ACTION_SKILL_HIT_SECOND = 18,
    AV_CHAR_ACTION_SKILL_STOP = 19,
    AV_CHAR_ACTION_SKILL_ATTACK = 21,
    AV_CHAR_ACTION_SKILL_RESULT = 22,
    AV_CHAR_ACTION_SKILL_INTERRUPT = 23,
    AV_CHAR_ACTION_SET_CAST_TIME = 24,
    AV_CHAR_ACTION_SKILL_ACTIVATE = 25,
    AV_CHAR_ACTION_UNEQUIP = 27,
};

struct ActionChar {
    uint32_t code;
    uint32_t agent; // 0 for a deferred callback
    float queueTime;
    CLink queueLink;    // the view's queue or sideline queue
    CLink sequenceLink; // the global sequence
    CLink triggerLink;  // the trigger it is parked on
    CListCore effects;  // effects waiting for this action
    uintptr_t w[6];
};

} // namespace IAgentView

// What the skill windows hear of an agent's skills, the agent first.
enum : uint32_t {
    UI_MSG_AGENT_SEQUENCE = 0x10000024, // UiMsgAgentSkillUse: the skill's result landed
    UI_MSG_AGENT_ACTION = 0x10000026,   // UiMsgAgentSkillUse: the skill was stopped or interrupted
    UI_MSG_AGENT_SKILL = 0x10000027,    // UiMsgAgentSkillStarted
};
// A skill started: its hit time and its duration in seconds, floats' bit patterns
// (SvcWordFloat); both the activation time unless the skill is an attack.
struct UiMsgAgentSkillStarted {
    UiMsgAgentSkillUse use;
    uintptr_t hit;
    uintptr_t duration;
};
static_assert(sizeof(UiMsgAgentSkillStarted) == 4 * sizeof(uintptr_t));
static_assert(offsetof(UiMsgAgentSkillStarted, use) == 0);

using AvCharDeferredProc = void (*)();

// Runs the callback now when no action is in the global sequence, else once every action queued
// before it has finished.
void AvCharRunDeferred(AvCharDeferredProc callback);
// True when the head of the global sequence was queued more than 5 seconds ago and the view
// clock is past 30 seconds.
bool AvCharIsCongested();
unsigned AvCharActionGetSequenceCount();
// Drops every record of the global sequence without running it (shutdown).
void AvCharActionShutdown();

// Back to no marker, no pending values (a new map).
void AvCharActionReset();

// The view's per-frame step: works the queue off at the pace of its triggers, and catches up
// by firing them early when its head has waited 2 seconds or more.
void AvCharQueueStep(IAgentView::CCharView* view);
// Works the queue off from its head; an action with a moment of its own parks on a trigger.
void AvCharQueueDispatch(IAgentView::CCharView* view);
// Completes every trigger and action of the view at once.
void AvCharQueueFlush(IAgentView::CCharView* view);
// A fired trigger of the view: the actions parked on it are carried out.
void AvCharQueueTrigger(IAgentView::CCharView* view, IAgentView::CTrigger* trigger);

// The attach marker: code and agent of the last queued action that the following effects attach
// to; agent 0 when none.
struct AvCharAttachMarker {
    uint32_t code;
    uint32_t agent;
};
AvCharAttachMarker AvCharGetAttachMarker();
// The newest action of the marker's code in the marker agent's queue, or null.
IAgentView::ActionChar* AvCharFindAttachTarget();
// The cast time set for the next skill activation; +infinity when none.
float AvCharGetPendingActivation();
bool AvCharGetPendingHeavy();

// Queues `code` on the view with up to six argument words and sets the attach marker as the code
// asks; codes 3 and 21 take the pending heavy flag into w4. When code 25 starts, w3 holds the
// bits of its cast time (the one a code 24 set before it, else the skill's activation), and its
// result trigger is set for the end of the cast.
IAgentView::ActionChar* AvCharQueueAction(IAgentView::CCharView* view, uint32_t code,
                                          uintptr_t w1 = 0, uintptr_t w2 = 0, uintptr_t w3 = 0,
                                          uintptr_t w4 = 0, uintptr_t w5 = 0, uintptr_t w6 = 0);
void AvCharSetNextAttackHeavy();
// A projectile impact that concerns no agent: queued on the agentless view.
void AvCharQueueImpact(uint32_t projectile, uint32_t value);
// The gadget view's impact trigger fired: the first matching impact of the agentless view is
// carried out and finished.
void AvCharCompleteImpact(uint32_t projectile);

// ---- What the actions show, by the character's class (for the module that shows them) ----

// The gesture sequence of a profession; `variant`: appearance slot 6 of the class is 1.
uint32_t AvCharGestureSequence(uint32_t profession, bool variant);
// The ghost model file of a sequence-ghost action (codes 7 and 8) for its level, or of a gesture
// (code 6) for its ghost index; 0 when none is shown.
uint32_t AvCharActionGhostFile(uint32_t code, uint32_t value);
constexpr uint32_t AV_CHAR_SKILL_END_GHOST = 22223;
// The prop an emote with flag 0x1 links (two models) for a profession.
uint32_t AvCharProfessionProp(uint32_t profession);
// The dance prop of professions 9 and 10, and the dancer ghost of 7 and 8; 0 for the others.
uint32_t AvCharDanceProp(uint32_t profession);
uint32_t AvCharDancerFile(uint32_t profession, bool variant);

// What an emote action (code 5) does, decided from the character as it is.
constexpr uint32_t AV_CHAR_SEQ_DANCE = 0x43394F1D;
constexpr uint32_t AV_CHAR_SEQ_DANCE_PROP = 0x31939CBB;
enum : uint32_t {
    AV_CHAR_EMOTE_PROFESSION_PROP = 0x1,
    AV_CHAR_EMOTE_DANCER = 0x2,
    AV_CHAR_EMOTE_DANCE_PROP = 0x4,
    AV_CHAR_EMOTE_CONTINUE = 0x8,
    AV_CHAR_EMOTE_LOOP = 0x10,
};
struct AvCharEmoteInput {
    uint32_t sequence;
    uint32_t flags;
    uint32_t currentSequence;
    uint32_t profession;      // shown primary profession, else the class's for some classes
    uint32_t classProfession; // the class record's primary profession
    bool variant;             // appearance slot 6 of the class is 1
    bool transformed;
    uint32_t charFlags;
};
struct AvCharEmotePlan {
    bool play; // false: the action is only finished
    bool endDancer;
    uint32_t setCharFlags;
    uint32_t animation; // 12, or 13 looping
    uint32_t sequence;
    uint32_t dancerFile;     // 0: none spawned
    uint32_t danceProp;      // link kind 1; 0: none
    uint32_t professionProp; // link kind 5; 0: none
};
AvCharEmotePlan AvCharPlanEmote(const AvCharEmoteInput& in);

// The animations of a skill cast of t seconds: the lead-in and the cast itself.
struct AvCharCastAnimations {
    uint32_t leadIn;
    uint32_t cast;
};
constexpr uint32_t AV_CHAR_SKILL_FLAG_OWN_CAST = 0x100;
AvCharCastAnimations AvCharChooseCast(float seconds, uint32_t skillFlags, uint32_t skillType,
                                      bool onSelf);

// The action a view's queue operations make: taken from the pool, stamped with the view clock and
// appended to the view's queue and the global sequence.
IAgentView::ActionChar* AvCharActionQueue(CList<IAgentView::ActionChar>* viewQueue, uint32_t code,
                                          uint32_t agent);
// Frees the action without running it: out of every list, its effects detached.
void AvCharActionFree(IAgentView::ActionChar* action);
// Frees the action, then runs the deferred callbacks that now lead the global sequence.
void AvCharActionFinish(IAgentView::ActionChar* action);
// Runs the deferred callbacks that lead the global sequence (after actions left it unrun).
void AvCharActionRunDeferred();
