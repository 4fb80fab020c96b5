/*
 * Turns a character's actions into animation, sound and a timeline of triggers, then carries out
 * each trigger when it comes due. AvCharStartAction begins an action and queues its moments
 * through AvCharAddTrigger; AvCharOnTrigger later receives them one at a time. Results parked as
 * actions on the pre-hit trigger move to the hit trigger, so their effects show with the blow. The
 * view carries the shared state: its trigger list, the pending bits in m_state that mirror unfired
 * triggers, and m_skillId and m_trailKind, which must last until the final blow has used them.
 */
#include "agentview/avchartrigger.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "map/mapquery.h"
#include "model/mdlmodel.h"
#include "agentview/avanimset.h"
#include "agentview/avcharaction.h"
#include "agentview/avcharbody.h"
#include "agentview/avcharlink.h"
#include "agentview/avcharview.h"
#include "agentview/aveffect.h"
#include "agentview/avmgr.h"
#include "agentview/avproj.h"
#include "agentview/avseq.h"
#include "agentview/avsound.h"
#include "agentview/avtrigger.h"
#include "game/char/chcliapi.h"
#include "composite/compapi.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "game/svc/svc.h"

#include <cmath>
#include <cstring>

using IAgentView::ActionChar;
using IAgentView::CCharView;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

namespace avchartrigger {

// Counted from the latest AvCharEnterAlert, since each call replaces the running timer.
constexpr float ALERT_SECONDS = 4.0f;
constexpr uint32_t ANIM_RELAXED = 2;
constexpr uint32_t ANIM_ALERT = 3;
constexpr uint32_t ANIM_FIDGET = 6;
constexpr uint32_t ANIM_ALERT_FIDGET = 7;
constexpr uint32_t ANIM_READY = 35;
constexpr uint32_t ANIM_ATTACK = 41;
constexpr uint32_t ANIM_ATTACK_HEAVY = 42;
constexpr uint32_t ANIM_ATTACK_ALTERNATIVE = 43;
constexpr uint32_t ANIM_ATTACK_AGAIN = 44;
constexpr uint32_t ANIM_FLINCH = 53;
constexpr uint32_t ANIM_FLINCH_SECOND = 54;
constexpr uint32_t ANIM_RISE = 58;
constexpr uint32_t NOCKED_LINK = 0;
constexpr uint32_t NOCKED_FILE = 8502;
constexpr uint32_t MATERIAL_HIT_FLASH = 8;
constexpr uint32_t SOUND_SWING = 5;
constexpr uint32_t LINK_POINT_LAUNCH = 0xAFF10225;
constexpr uint32_t ACTION_POINT_HAND = 0x5F19EA9B;
// Subtracted from the ground height to raise a projectile's end point, because z grows downward.
constexpr float TARGET_LIFT = 24.0f;
constexpr uint32_t EFFECT_OWN_MODEL = 143;
// Indexed by spark kind, which AvCharSpawnSpark limits to 0..2. Hit reactions use 0 for a normal
// blow and 2 for a heavy one.
constexpr uint32_t SPARK_FILES[3] = {9172, 284021, 80843};
constexpr uint32_t STATUS_SECOND_FLINCH = 0x4000;

constexpr uint32_t ANIM_SKILL_ATTACK = 45;
constexpr uint32_t SKILL_TYPE_ATTACK = 14;
constexpr uint32_t SKILL_TYPE_WARM_UP = 27;
constexpr uint32_t EFFECT_ATTACK_SKILL = 620;
constexpr uint32_t EFFECT_WARM_UP_SHORT = 1587;
constexpr uint32_t EFFECT_WARM_UP_LONG = 1588;
// Exclusive upper bound for a skill's own cast effect: 0 and values from 2077 up spawn no ghost.
constexpr uint32_t EFFECT_NONE = 2077;
constexpr float WARM_UP_SHORT = 1.5f;
constexpr float INSTANT_CAST = 0.1f;
constexpr uint32_t TRAIL_SKILL_DEFAULT = 2;
// Heroes and henchmen show the warm-up ghost as players do.
constexpr uint32_t CLASS_FLAGS_PARTY_NPC = 0x30;
constexpr uint32_t SOUND_EFFECT_INTERRUPT = 0;

// Accepts null, so the result of a failed CharView lookup can be passed straight in.
bool Controlled(const CCharView* v) {
    return v && (v->m_charFlags & AV_CHAR_CONTROLLED);
}

// Agent 0 stands for no agent. The result can be null and callers test it before use.
CCharView* CharView(uint32_t agent) {
    return agent ? static_cast<CCharView*>(ManagerFindCharAgent(agent)) : nullptr;
}

// The agentless view has no agent to deliver its triggers to.
void DeliverToAgentless(CTrigger* trigger) {
    if (CCharView* view = AvCharGetAgentless())
        AvCharQueueTrigger(view, trigger);
}

// Whether the view holds an unfired trigger of the kind (with parked actions, when asked).
bool HasPending(const CCharView* v, uint32_t kind, bool withActions) {
    for (CTrigger* t = v->m_triggerList.Head(); t; t = v->m_triggerList.Next(t)) {
        if (t->m_type == kind && !t->m_fired && (!withActions || t->m_actions.Head()))
            return true;
    }
    return false;
}

// Kinds without a pending bit give a zero mask, so clearing them changes nothing.
void ClearStateBits(CCharView* v, uint32_t kind) {
    v->m_state &= ~AvCharTriggerStateBits(kind);
}

// Infinity means there is no such moment. Callers test for it and choose their own fallback, so it
// must not be replaced by 0, which would be a real time.
float Marker(HModel model, unsigned index, uint32_t marker) {
    return model ? AvSeqMarkerTime(model, int(index), marker) : INFINITY;
}

void RunAndFinish(CTrigger* t) {
    // Reads the head afresh on each pass, so the loop ends only because AvCharActionFinish takes
    // the action off the list.
    while (ActionChar* action = t->m_actions.Head()) {
        AvCharRunActionEffects(action);
        AvCharActionFinish(action);
    }
}

// Prefers the launch link point when the animation set has one, else the hand point.
Coord3f LaunchPoint(CCharView* v) {
    const uint32_t kind =
        v->GetAnimSet() && AnimSetHasLinkPoint(v->GetAnimSet(), LINK_POINT_LAUNCH)
            ? LINK_POINT_LAUNCH
            : ACTION_POINT_HAND;
    // Starts from the character's position, so p holds a usable value even if GetActionPoint
    // leaves it unwritten.
    Coord3f p = v->m_position;
    v->GetActionPoint(kind, &p);
    // With ground at z 100, a point at 130 lies below it and becomes 99, while a point at 60 is
    // above it and stays.
    const float ground = MapGetAltitude({p.x, p.y, v->m_plane, 0}, p.z);
    // Below the ground (z grows downward): lifted to just above it.
    if (p.z > ground)
        p.z = ground - 1.0f;
    return p;
}

// With main item type 36 and the own-model effect, the item itself flies, using its own model
// file. If the item no longer validates or has no data, the effect's file is used instead.
uint32_t ProjectileFile(const CCharView* v, uint32_t effect) {
    if (v->m_mainItemType == 36 && effect == EFFECT_OWN_MODEL && ItemCliValidate(v->m_mainItem)) {
        if (const ItemData* item = ItemCliGetData(v->m_mainItem))
            return item->fileId;
    }
    return AvCharEffectModelFile(effect);
}

// The action's words are: w[0] the projectile id, w[1] the flight time, w[2] the effect, w[3] and
// w[4] the target x and y, and w[5] its plane. The impact trigger is added even when no model file
// or projectile object is available, so the impact does not depend on the visual.
void LaunchProjectile(CCharView* v, const ActionChar* a) {
    const auto projectile = uint32_t(a->w[0]);
    const float flight = AvEffectFloat(uint32_t(a->w[1]));
    const Coord3f start = LaunchPoint(v);
    // The nocked object leaves the hand as the projectile takes its place.
    AvChar().removeLinks(v, 1u << NOCKED_LINK);
    const uint32_t file = ProjectileFile(v, uint32_t(a->w[2]));
    const AgentPoint at = {AvEffectFloat(uint32_t(a->w[3])), AvEffectFloat(uint32_t(a->w[4])),
                           uint32_t(a->w[5]), 0};
    const Coord3f end = {at.x, at.y, MapGetAltitude(at, start.z) - TARGET_LIFT};
    if (file) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(file, path);
        if (CProjectile* p = AvProjectileCreate(path, start, end, flight)) {
            // Hit clears m_trailKind only after its action loop, so the value set when the attack
            // started is still here.
            if (v->m_trailKind)
                AvProjectileSetStreakClass(p, v->m_trailKind);
        }
    }
    if (v->m_stance == 4 && flight > 0.25f)
        AvSoundPlayFlight(flight, start, end, Controlled(v));
    // A flight time that is not a number arrives at once rather than never.
    AvCharAddTrigger(v, std::isfinite(flight) && flight > 0 ? flight : 0,
                     AV_CHAR_TRIGGER_IMPACT, projectile);
}

bool Hit(CCharView* v, CTrigger* t) {
    using namespace IAgentView;
    // The wait ends when the moment arrives, whether or not a result was parked on the trigger.
    v->m_state &= ~AV_CHAR_STATE_WAITING;
    bool any = false;
    while (ActionChar* a = t->m_actions.Head()) {
        any = true;
        switch (a->code) {
        case AV_CHAR_ACTION_HIT:
            AvChar().removeLinks(v, 1u << NOCKED_LINK);
            break;
        // Second-blow actions do not belong on the first hit's trigger. If the assert returns, the
        // action still runs its effects and is finished like the others, which keeps the loop
        // moving.
        case AV_CHAR_ACTION_HIT_SECOND:
        case AV_CHAR_ACTION_SKILL_HIT_SECOND:
            ErrAssertFail("0", __FILE__, __LINE__);
            break;
        case AV_CHAR_ACTION_LAUNCH_PROJECTILE:
            LaunchProjectile(v, a);
            break;
        case AV_CHAR_ACTION_SKILL_HIT:
        case AV_CHAR_ACTION_SKILL_RESULT: {
            // Uses the view's m_skillId, which is why the reset below waits until the loop is
            // done.
            SvcPostUiRecord(UI_MSG_AGENT_SEQUENCE,
                            UiMsgAgentSkillUse{.agent = v->m_agentId, .skill = v->m_skillId});
            break;
        }
        default:
            break;
        }
        AvCharRunActionEffects(a);
        AvCharActionFinish(a);
    }
    // The skill and trail are kept while a second blow is still to come, because SecondHit ends
    // that attack. They are also kept when this hit carried no actions.
    if (any && !HasPending(v, AV_CHAR_TRIGGER_SECOND_HIT, false)) {
        v->m_skillId = 0;
        v->m_trailKind = 0;
    }
    return true;
}

bool SecondHit(CCharView* v, CTrigger* t) {
    // m_data holds the victim that PreHit stored here, or 0 if it stored none. The second blow
    // repeats the sound and spark but not the flinch.
    if (t->m_data)
        AvCharPlayHitReaction(v, uint32_t(t->m_data), IAgentView::AV_CHAR_DAMAGE_NO_FLINCH, 0);
    v->m_state &= ~AV_CHAR_STATE_WAITING;
    const bool any = t->m_actions.Head() != nullptr;
    RunAndFinish(t);
    // As in Hit, a trigger without actions leaves the skill and trail in place. No further blow is
    // checked for, since this is the last one.
    if (any) {
        v->m_skillId = 0;
        v->m_trailKind = 0;
    }
    return true;
}

// Runs 0.05 s before the hit: it plays the victim's reaction early, then passes the parked actions
// on so that their effects wait for the hit itself.
bool PreHit(CCharView* v, CTrigger* t) {
    using namespace IAgentView;
    if ((v->m_viewFlags & AV_VIEW_PREPARED) && t->m_actions.Head()) {
        EffectChar* q = nullptr;
        bool lethal = false;
        // Looks through the effects of every parked action before reacting. The last damage effect
        // found supplies the victim and flags, while a knockdown or death in any of them marks the
        // blow as lethal.
        for (ActionChar* a = t->m_actions.Head(); a; a = t->m_actions.Next(a)) {
            for (auto* e = static_cast<EffectChar*>(a->effects.Head()); e;
                 e = static_cast<EffectChar*>(a->effects.Next(e))) {
                if (e->code == AV_CHAR_EFFECT_DAMAGE)
                    q = e;
                if (e->code == AV_CHAR_EFFECT_KNOCKDOWN ||
                    (e->code == AV_CHAR_EFFECT_STATUS_UPDATE && (e->w[0] & CHAR_STATUS_DEAD)))
                    lethal = true;
            }
        }
        if (q) {
            // A blow that fells or kills adds the no-flinch flag, so the victim gets sound and
            // spark but no flinch.
            AvCharPlayHitReaction(v, q->agent, q->w[4] | (lethal ? uint32_t(AV_CHAR_DAMAGE_NO_FLINCH) : 0u),
                                  0);
            // Leaves the victim with the first unfired second-hit trigger, so SecondHit can react
            // even if no further action reaches it.
            for (CTrigger* s = v->m_triggerList.Head(); s; s = v->m_triggerList.Next(s)) {
                if (s->m_type == AV_CHAR_TRIGGER_SECOND_HIT && !s->m_fired) {
                    s->m_data = q->agent;
                    s->m_object = nullptr;
                    break;
                }
            }
            // Records on the effect that its reaction has been played, before the action moves on
            // to the hit trigger.
            q->w[4] |= AV_CHAR_DAMAGE_REACTED;
        }
    }
    if (!t->m_actions.Head())
        return true;
    // If the hit has already fired or was cancelled, a new one with no delay is made so the
    // actions are not stranded here.
    CTrigger* hit = AvCharFindPendingTrigger(v, AV_CHAR_TRIGGER_HIT);
    if (!hit)
        hit = AvCharAddTrigger(v, 0, AV_CHAR_TRIGGER_HIT);
    while (ActionChar* a = t->m_actions.Head()) {
        // The list has to know where the link sits inside ActionChar before its first element is
        // added. A list that already holds actions has been set up.
        if (!hit->m_actions.Head())
            hit->m_actions.SetLinkOffset(LINK_OFFSET(ActionChar, triggerLink));
        // Taking from the head and adding at the tail keeps the order in which the actions
        // arrived. Linking into the new list also removes the action from this one, which is what
        // ends the loop.
        hit->m_actions.LinkTail(a);
    }
    return true;
}

// Delayed attack (bits 23, 16..22) or cast (bits 24, 16..23) start.
void DelayedStart(CCharView* v, const CTrigger* t, bool cast) {
    // The trigger's object pointer carries packed numbers, not an address. For an attack,
    // 0x29010007 means animation 41, not transformed, trail 1, sequence index 7. Any change to
    // this layout must also be made where AvCharStartAttackTiming or ActivateSkill packs it.
    const auto packed = uint32_t(reinterpret_cast<uintptr_t>(t->m_object));
    const uint32_t animation = cast ? (packed >> 16) & 0xFF : packed >> 24;
    const bool transformed = ((packed >> (cast ? 24 : 23)) & 1) != 0;
    const auto sequence = uint32_t(t->m_data);
    // The saved sequence was picked for the form the character had when the trigger was queued. If
    // it has since transformed or changed back, only the animation number is passed and the
    // sequence is left open.
    if (transformed == (v->m_transformClass != 0)) {
        // The index is read as a signed 16-bit number. A sequence id of 0 means none was found, so
        // -1 is passed whatever the low bits hold.
        const int32_t index = sequence ? int32_t(int16_t(packed & 0xFFFF)) : -1;
        AvChar().playAnimationFor(v, animation, sequence, index, 0);
    } else {
        AvChar().playAnimationFor(v, animation, 0, -1, 0);
    }
    // In a cast's layout these bits belong to the animation number, so a cast has no trail to read
    // here.
    const uint32_t trail = cast ? 0 : (packed >> 16) & 0x7F;
    if (!trail || v->m_opacity == 0)
        return;
    if (const CTrigger* hit = AvCharFindPendingTrigger(v, AV_CHAR_TRIGGER_HIT)) {
        // The trail lasts from now until the blow, so it is measured against the hit trigger's due
        // time. A hit that is already due gets no trail.
        const float ahead = hit->DueTime() - float(AvTriggerGetClock());
        if (ahead > 0)
            AvChar().drawTrail(v, trail, ahead);
    }
}

void Swing(CCharView* v) {
    if (!(v->m_viewFlags & IAgentView::AV_VIEW_PREPARED))
        return;
    // Without a main item the swing sound comes from the body's own model, otherwise from the
    // weapon linked in slot 0.
    if (v->m_mainItemType == AV_CHAR_ITEM_TYPE_NONE) {
        if (v->m_model)
            AvSoundPlayModelSound(v->m_model, SOUND_SWING, v->m_position, Controlled(v));
        return;
    }
    if (!v->m_composite)
        return;
    // The link model is a handle this function has to give back. The close below is outside the
    // test, so it runs whether or not a weapon model was found.
    HModel weapon = CompositeGetSlotLinkModel(v->m_composite, 0);
    if (weapon)
        AvSoundPlayModelSound(weapon, SOUND_SWING, v->m_position, Controlled(v));
    HandleCloseSafe(weapon);
}

// Does nothing if the character is no longer knocked down or is playing an animation of higher
// priority than rising. The trigger's data carries the length for the rise; without a rise
// sequence the character goes straight to its resting animation.
void Rise(CCharView* v, const CTrigger* t) {
    if (!(v->m_state & AV_CHAR_STATE_KNOCKED_DOWN) ||
        AvCharAnimPriority(v->m_animation) > AvCharAnimPriority(int32_t(ANIM_RISE)))
        return;
    if (AvCharPickSequence(v, ANIM_RISE).found)
        AvChar().playAnimationFor(v, ANIM_RISE, 0, -1, AvEffectFloat(uint32_t(t->m_data)));
    else
        AvChar().playResting(v);
}

// Works on the model directly rather than through playAnimationFor, so the view's m_animation is
// not changed here.
void Flinch(CCharView* victim, bool heavy) {
    if (!victim->m_model)
        return;
    const uint32_t anim =
        (victim->m_dataVisible.m_status & STATUS_SECOND_FLINCH) ? ANIM_FLINCH_SECOND : ANIM_FLINCH;
    const AvCharSequence seq = AvCharPickSequence(victim, anim);
    if (!seq.found)
        return;
    if (heavy)
        ModelBlendSequence(victim->m_model, seq.index, 0, 0.4f, 0.1f, 0.3f, 0.8f);
    else
        ModelBlendSequence(victim->m_model, seq.index, 0, 0.25f, 0.05f, 0.2f, 0.5f);
}

void Attack(CCharView* v, const ActionChar* a) {
    using namespace IAgentView;
    // The choice has an order of precedence: heavy first, then the alternative flag in w[2], then
    // the follow-up animation if an attack is already under way.
    const bool heavy = a->w[3] != 0;
    uint32_t animation = ANIM_ATTACK;
    if (heavy)
        animation = ANIM_ATTACK_HEAVY;
    else if (a->w[2])
        animation = ANIM_ATTACK_ALTERNATIVE;
    else if (v->m_state & AV_CHAR_STATE_ATTACKING)
        animation = ANIM_ATTACK_AGAIN;
    const AvCharSequence seq = AvCharPickSequence(v, animation);
    // With an interval of 1.5 s and a modifier of 1, a normal attack lasts 1.5 s and a heavy one
    // 1.875 s.
    const float duration = v->m_attackModifier * v->m_attackInterval * (heavy ? 1.25f : 1.0f);
    // This is the trail the projectile will use. It starts from the action's word, but the case
    // below or AvCharStartAttackTiming may replace it before it is stored in m_trailKind.
    uintptr_t trailWord = a->w[1];
    uint32_t trail = 1;
    uint32_t release = 2;
    // Bits 24..30 of the visible status hold a small number, and the value 2 together with item
    // type 36 puts kind 10 on all three trails.
    if (((v->m_dataVisible.m_status >> 24) & 0x7F) == 2 && v->m_mainItemType == 36) {
        trailWord = 10;
        trail = release = 10;
    } else {
        if (v->m_mainItemType == 27)
            trail = 10;
        else if (v->m_mainItemType == 35)
            trail = 9;
        if (v->m_mainItemType == 15)
            trail = 11;
    }
    AvCharStartAttackTiming(v, animation, seq, heavy, duration, trail, release, nullptr, nullptr,
                            &trailWord);
    v->m_trailKind = uint8_t(trailWord);
    // The target goes on alert when the attack starts, before it is known whether the blow lands.
    if (CCharView* target = CharView(uint32_t(a->w[0])))
        AvCharEnterAlert(target);
}

// An attack cut short: its pending moments never come (a heavy blow has two swings).
void StopAttack(CCharView* v) {
    // The pending bit saves a walk through the list when no delayed start is queued.
    if (v->m_state & AV_CHAR_STATE_ATTACK_START_PENDING)
        AvCharCancelTrigger(v, AV_CHAR_TRIGGER_ATTACK_START);
    // Cancelling passes over triggers that already carry actions, so a result that arrived before
    // the stop still shows at its time.
    for (uint32_t kind : {AV_CHAR_TRIGGER_NOCK, AV_CHAR_TRIGGER_SWING, AV_CHAR_TRIGGER_PRE_HIT,
                          AV_CHAR_TRIGGER_HIT, AV_CHAR_TRIGGER_SECOND_HIT})
        AvCharCancelTriggers(v, kind);
}

// Reports the view's current m_skillId, so it must run before that is cleared. Neither the stop
// nor the interrupt path clears it first.
void PostSkillEnded(const CCharView* v) {
    SvcPostUiRecord(UI_MSG_AGENT_ACTION,
                    UiMsgAgentSkillUse{.agent = v->m_agentId, .skill = v->m_skillId});
}

// hit is when the blow lands and duration is the length of the whole action. A cast passes its
// cast time for both.
void PostSkillStarted(const CCharView* v, uint32_t skill, float hit, float duration) {
    SvcPostUiRecord(UI_MSG_AGENT_SKILL,
                    UiMsgAgentSkillStarted{.use = {.agent = v->m_agentId, .skill = skill},
                                           .hit = SvcFloatWord(hit),
                                           .duration = SvcFloatWord(duration)});
}

// The constant table is outside data: an activation that is not a time is none.
float SkillActivation(const ConstSkillData* s) {
    return s && std::isfinite(s->activation) && s->activation >= 0 ? s->activation : 0;
}

void SpawnEffectGhost(CCharView* v, uint32_t effect) {
    if (const uint32_t file = AvCharEffectModelFile(effect))
        AvChar().spawnGhost(v, file);
}

// The warm-up ghost (players, heroes and henchmen), the attack-skill ghost and the skill's own
// cast effect.
void SkillGhosts(CCharView* v, const ConstSkillData* s) {
    if (s->type == SKILL_TYPE_WARM_UP) {
        const CharCliClassRecord* record = CharCliCharacterGetData(v->m_classId);
        // A warm-up of exactly 1.5 s already gets the long ghost. The class record may be missing,
        // in which case only players qualify.
        if (v->IsPlayer() || (record && (record->flags & CLASS_FLAGS_PARTY_NPC)))
            SpawnEffectGhost(v, SkillActivation(s) < WARM_UP_SHORT ? EFFECT_WARM_UP_SHORT
                                                                    : EFFECT_WARM_UP_LONG);
    }
    if (s->type == SKILL_TYPE_ATTACK)
        SpawnEffectGhost(v, EFFECT_ATTACK_SKILL);
    if (s->effects[0] >= 1 && s->effects[0] < EFFECT_NONE)
        SpawnEffectGhost(v, s->effects[0]);
}

// The skill's own sequence (its first, else its second) when the animation set has it for the
// stance, else the set's choice for the animation.
AvCharSequence SkillSequence(const CCharView* v, const ConstSkillData* s, uint32_t animation) {
    if (IAgentView::CAnimSet* set = v->GetAnimSet()) {
        // A name of 0 is an empty entry and is skipped. On a match the name itself is returned as
        // the sequence id.
        for (uint32_t name : {s->carried1[0], s->carried1[1]}) {
            unsigned index = 0;
            if (name && AnimSetFindNamed(set, v->m_stance, name, &index))
                return {true, name, index};
        }
    }
    return AvCharPickSequence(v, animation);
}

void SkillAttack(CCharView* v, const ActionChar* a) {
    const uint32_t skill = v->m_skillId;
    const ConstSkillData* s = ConstSkillGet(skill);
    const float activation = SkillActivation(s);
    // These defaults are reported for skills that are not attacks and for an unknown skill, where
    // both are 0. For attack skills AvCharStartAttackTiming overwrites them with the planned
    // times.
    float hit = activation;
    float duration = activation;
    if (s) {
        SkillGhosts(v, s);
        if (s->type == SKILL_TYPE_ATTACK) {
            const bool heavy = a->w[3] != 0;
            const AvCharSequence seq = SkillSequence(v, s, heavy ? ANIM_ATTACK_HEAVY : ANIM_ATTACK);
            // A skill without its own activation time takes the weapon's attack interval. For
            // example, an activation of 2 s with modifier 1 gives 2 s, or 2.5 s when heavy.
            const float base = activation > 0 ? activation : v->m_attackInterval;
            const float length = base * v->m_attackModifier * (heavy ? 1.25f : 1.0f);
            const uint32_t trail = s->carried2 ? s->carried2 : TRAIL_SKILL_DEFAULT;
            uintptr_t trailWord = a->w[1];
            // The sequence is looked up under the normal or heavy attack animation, but it is
            // played as the skill-attack animation.
            AvCharStartAttackTiming(v, ANIM_SKILL_ATTACK, seq, heavy, length, trail, trail,
                                    &duration, &hit, &trailWord);
            v->m_trailKind = uint8_t(trailWord);
            if (CCharView* target = CharView(uint32_t(a->w[0])))
                AvCharEnterAlert(target);
        }
    }
    PostSkillStarted(v, skill, hit, duration);
}

// A cast: the result trigger is already set for its end; the lead-in plays until the cast
// sequence, started late, reaches its moment just as the cast ends.
void ActivateSkill(CCharView* v, const ActionChar* a) {
    const uint32_t skill = v->m_skillId;
    const ConstSkillData* s = ConstSkillGet(skill);
    float t;
    // The low 32 bits of w[2] are the bit pattern of a float, so they are copied rather than
    // converted as an integer.
    const auto bits = uint32_t(a->w[2]);
    std::memcpy(&t, &bits, sizeof(t));
    if (s)
        SkillGhosts(v, s);
    // Written as a negation so that a time that is not a number also ends here. Such casts show
    // their ghosts and are reported, but play no animation.
    if (!(t >= INSTANT_CAST)) {
        PostSkillStarted(v, skill, t, t);
        return;
    }
    const auto target = uint32_t(a->w[0]);
    // The last argument says whether the skill is aimed at the caster; having no target counts as
    // that too.
    const AvCharCastAnimations cast = AvCharChooseCast(
        t, s ? s->flags : 0, s ? s->type : 0, target == 0 || target == v->m_agentId);
    const AvCharSequence seq =
        s ? SkillSequence(v, s, cast.cast) : AvCharPickSequence(v, cast.cast);
    const HModel model = seq.found ? v->m_model : nullptr;
    float r = Marker(model, seq.index, 1);
    // Without a marker the cast sequence is treated as reaching its moment on its first frame, so
    // the lead-in fills the whole cast time.
    if (!std::isfinite(r))
        r = 0;
    // With t = 2 s and the marker 0.5 s into the sequence, the lead-in plays for 1.5 s, then the
    // sequence starts and reaches its marker at 2 s.
    const float d = t - r;
    if (d > INSTANT_CAST) {
        AvChar().playAnimation(v, cast.leadIn);
        // Bits 0..15 hold the sequence index, 16..23 the cast animation and 24 the transformed
        // flag. An attack is packed differently, so DelayedStart must be told which kind it has.
        const uint32_t packed =
            (((uint32_t(v->m_transformClass != 0) << 8) | (cast.cast & 0xFF)) << 16) |
            (seq.index & 0xFFFF);
        AvCharAddTrigger(v, d, AV_CHAR_TRIGGER_CAST_START, seq.found ? seq.id : 0, packed);
    } else {
        // With too little time for a lead-in, the sequence is stretched or squeezed so its marker
        // falls at t. A 1.6 s sequence with its marker at 1 s and a 0.5 s cast plays in 0.8 s.
        const float natural = model ? AvSeqDuration(model, int(seq.index)) : 0;
        AvChar().playAnimationFor(v, cast.cast, seq.found ? seq.id : 0,
                                  seq.found ? int32_t(seq.index) : -1,
                                  r > 0 ? natural * t / r : 0);
    }
    PostSkillStarted(v, skill, t, t);
}

} // namespace avchartrigger

using namespace avchartrigger;

uint32_t AvCharRandomArmourSlot() {
    // The repeats are weights: slot 2 comes up 3 times in 8, slot 3 twice, and slots 4, 5 and 6
    // once each.
    static constexpr uint8_t SLOTS[8] = {2, 2, 2, 3, 3, 4, 5, 6};
    return SLOTS[RandomUnsigned() % 8];
}

// The kinds listed have an m_state bit that says one is queued. The rest return 0, so setting and
// clearing their bits has no effect.
uint32_t AvCharTriggerStateBits(uint32_t kind) {
    switch (kind) {
    case AV_CHAR_TRIGGER_ANIMATION_END:
        return AV_CHAR_STATE_END_PENDING;
    case AV_CHAR_TRIGGER_ATTACK_START:
        return AV_CHAR_STATE_ATTACK_START_PENDING;
    case AV_CHAR_TRIGGER_CAST_START:
        return AV_CHAR_STATE_CAST_START_PENDING;
    case AV_CHAR_TRIGGER_FOOTSTEP:
        return AV_CHAR_STATE_FOOTSTEP_PENDING;
    default:
        return 0;
    }
}

// A kind not listed here counts as firing on a flush, so a new kind that should not fire has to be
// added.
bool AvCharTriggerFiresOnFlush(uint32_t kind) {
    switch (kind) {
    case 0:
    case AV_CHAR_TRIGGER_FIDGET:
    case AV_CHAR_TRIGGER_FOOTSTEP:
    case 11:
    case 12:
    case 17:
    case 20:
        return false;
    default:
        return true;
    }
}

// Callers must check found before using id or index. It stays false when the view has no animation
// set.
AvCharSequence AvCharPickSequence(const CCharView* view, uint32_t animation) {
    AvCharSequence seq = {false, 0, 0};
    IAgentView::CAnimSet* set = view->GetAnimSet();
    if (set)
        seq.found = AnimSetPick(set, view->m_stance, animation, &seq.id, &seq.index);
    return seq;
}

// Sets the kind's pending bit and puts the trigger at the tail of the view's list. What data and
// object mean depends on the kind. A view with agent id 0 cannot be reached by agent, so its
// triggers come back through a callback.
CTrigger* AvCharAddTrigger(CCharView* view, float delay, uint32_t kind, uintptr_t data,
                           uintptr_t object) {
    view->m_state |= AvCharTriggerStateBits(kind);
    void* obj = reinterpret_cast<void*>(object);
    CTrigger* t = view->m_agentId
                      ? AvTriggerCreate(kind, delay, data, obj, view->m_agentId)
                      : AvTriggerCreateCallback(kind, delay, data, obj, DeliverToAgentless);
    view->m_triggerList.LinkTail(t);
    return t;
}

// Also returns triggers that have already fired; use AvCharFindPendingTrigger to leave those out.
CTrigger* AvCharFindTrigger(const CCharView* view, uint32_t kind) {
    for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
        if (t->m_type == kind)
            return t;
    return nullptr;
}

// Returns the first one in the order they were added, which need not be the one due soonest.
CTrigger* AvCharFindPendingTrigger(const CCharView* view, uint32_t kind) {
    for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
        if (t->m_type == kind && !t->m_fired)
            return t;
    return nullptr;
}

void AvCharCancelTrigger(CCharView* view, uint32_t kind) {
    for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t)) {
        // A trigger with parked actions is spared, because cancelling it would lose results that
        // have yet to be shown.
        if (t->m_type == kind && !t->m_fired && !t->m_actions.Head()) {
            AvTriggerCancel(t);
            break;
        }
    }
    // Another unfired trigger of this kind keeps the pending bit set, including one spared for its
    // actions.
    if (!HasPending(view, kind, false))
        ClearStateBits(view, kind);
}

void AvCharCancelTriggers(CCharView* view, uint32_t kind) {
    CTrigger* t = view->m_triggerList.Head();
    while (t) {
        // The next trigger is read first, because cancelling may take the current one off the
        // list.
        CTrigger* next = view->m_triggerList.Next(t);
        if (t->m_type == kind && !t->m_fired && !t->m_actions.Head())
            AvTriggerCancel(t);
        t = next;
    }
    // The loop spared only triggers with parked actions, so only those count as still pending
    // here.
    if (!HasPending(view, kind, true))
        ClearStateBits(view, kind);
}

// Renews an alert that is already running instead of stacking a second one: entered at 0 s and
// again at 3 s, it ends at 7 s.
CTrigger* AvCharEnterAlert(CCharView* view) {
    if (view->m_charFlags & AV_CHAR_ALERT) {
        AvCharCancelTrigger(view, AV_CHAR_TRIGGER_ALERT_END);
    } else {
        // Paired with the release in AvCharLeaveAlert. AV_CHAR_ALERT guards both sides, so a
        // marked character is added once per alert, not once per call.
        if (view->m_charFlags & AV_CHAR_PARTY_MARK)
            ManagerAlertAdd();
        // Only a relaxed stand or its fidget changes to the alert stand, so an attack or other
        // animation is not cut off.
        if (view->m_animation == int32_t(ANIM_RELAXED) || view->m_animation == int32_t(ANIM_FIDGET))
            AvChar().playAnimation(view, ANIM_ALERT);
        view->m_charFlags |= AV_CHAR_ALERT;
    }
    return AvCharAddTrigger(view, ALERT_SECONDS, AV_CHAR_TRIGGER_ALERT_END);
}

// keepTimer is true when the alert-end trigger itself calls this, as that timer has just fired and
// there is nothing to cancel.
void AvCharLeaveAlert(CCharView* view, bool keepTimer) {
    if (!(view->m_charFlags & AV_CHAR_ALERT))
        return;
    view->m_charFlags &= ~AV_CHAR_ALERT;
    if (!keepTimer)
        AvCharCancelTrigger(view, AV_CHAR_TRIGGER_ALERT_END);
    if (view->m_charFlags & AV_CHAR_PARTY_MARK)
        ManagerAlertRelease();
    if (view->m_animation == int32_t(ANIM_ALERT) || view->m_animation == int32_t(ANIM_ALERT_FIDGET))
        AvChar().playAnimation(view, ANIM_RELAXED);
}

// Fits an attack sequence to the attack's duration so that its blow marker falls on the planned
// hit time. A sequence whose blow comes early waits in a ready pose; one whose blow comes late is
// played faster. An infinite release stays non-finite through both branches, which tells the
// caller there is no such moment.
AvCharAttackPlan AvCharPlanAttack(const AvCharAttackInput& in) {
    AvCharAttackPlan plan = {};
    // Without a marker the blow is placed almost at the start of the sequence, which usually
    // selects the waiting branch and keeps the division below finite.
    const float m = std::isinf(in.blow) ? 0.001f : in.blow;
    float r = in.release;
    // For a duration of 2 s the blow lands at 1 s, or at 0.8 s when heavy.
    plan.hit = in.duration * (in.heavy ? 0.4f : 0.5f);
    // Shifted or scaled together with the release. A normal attack without a second marker keeps
    // infinity and so gets no second blow; a heavy one of 2 s then lands at 0.8 s and again at 1.4
    // s.
    float w = in.secondBlow;
    // With a duration of 1.5 s the hit is at 0.75 s. A marker at 0.5 s gives a wait of 0.25 s, and
    // every later moment moves by the same amount. The 0.05 s margin avoids a wait too short to
    // matter.
    if (m + 0.05f < plan.hit) {
        const float d = plan.hit - m;
        plan.ready = true;
        plan.readyDelay = d;
        r += d;
        w += d;
        plan.outDuration = in.duration;
    } else {
        // With the hit at 0.75 s and the marker at 1 s the scale is 0.75, so a 2 s sequence plays
        // in 1.5 s and its other markers shrink to match.
        const float s = plan.hit / m;
        plan.length = s * in.naturalLength;
        r *= s;
        w *= s;
        plan.outDuration = plan.length;
    }
    plan.release = r;
    // Without its own marker a heavy blow lands again 0.3 of the duration after the first, on
    // the clock the hit already keeps.
    plan.secondHit = std::isinf(in.secondBlow) && in.heavy ? plan.hit + 0.3f * in.duration : w;
    return plan;
}

void AvCharStartAttackTiming(CCharView* view, uint32_t animation, const AvCharSequence& sequence,
                             bool heavy, float duration, uint32_t trailKind,
                             uint32_t releaseTrailKind, float* outDuration, float* outHit,
                             uintptr_t* trailWord) {
    // If no sequence was found the model is left out, so every marker below reads as absent.
    HModel model = sequence.found ? view->m_model : nullptr;
    AvCharAttackInput in = {};
    in.duration = duration;
    in.heavy = heavy;
    in.blow = Marker(model, sequence.index, 1);
    in.release = INFINITY;
    // These two item types replace the caller's trail word with the release trail. Only type 5
    // also looks for a release marker, so only it can get a nock trigger.
    if (view->m_mainItemType == 5 || view->m_mainItemType == 28) {
        if (trailWord)
            *trailWord = releaseTrailKind;
        if (view->m_mainItemType == 5)
            in.release = Marker(model, sequence.index, 19);
    }
    in.secondBlow = Marker(model, sequence.index, 21);
    in.naturalLength = model ? AvSeqDuration(model, int(sequence.index)) : 0;
    const AvCharAttackPlan plan = AvCharPlanAttack(in);
    // The attack sequence has to start later, so what it needs is packed into the start trigger
    // for DelayedStart. The trail kind is cut to 7 bits because bit 23 holds the transformed flag.
    if (plan.ready) {
        AvChar().playAnimation(view, ANIM_READY);
        const uint32_t packed = (animation << 24) | ((view->m_transformClass != 0) << 23) |
                                ((trailKind & 0x7F) << 16) | (sequence.index & 0xFFFF);
        AvCharAddTrigger(view, plan.readyDelay, AV_CHAR_TRIGGER_ATTACK_START,
                         sequence.found ? sequence.id : 0, packed);
    } else {
        AvChar().playAnimationFor(view, animation, sequence.found ? sequence.id : 0,
                                  sequence.found ? int32_t(sequence.index) : -1, plan.length);
        // Drawn here only when the sequence starts at once. A delayed start draws its trail in
        // DelayedStart.
        if (trailKind && view->m_opacity != 0)
            AvChar().drawTrail(view, trailKind, plan.hit);
    }
    // For a hit at 0.75 s the swing sound comes at 0.65 s and the victim's reaction at 0.70 s.
    AvCharAddTrigger(view, plan.hit - 0.1f, AV_CHAR_TRIGGER_SWING);
    AvCharAddTrigger(view, plan.hit - 0.05f, AV_CHAR_TRIGGER_PRE_HIT);
    AvCharAddTrigger(view, plan.hit, AV_CHAR_TRIGGER_HIT);
    if (std::isfinite(plan.release))
        AvCharAddTrigger(view, plan.release, AV_CHAR_TRIGGER_NOCK);
    if (std::isfinite(plan.secondHit)) {
        // The second swing leads its blow by 0.05 s, and the delay is kept from going below zero.
        AvCharAddTrigger(view, std::fmax(plan.secondHit - 0.05f, 0.0f), AV_CHAR_TRIGGER_SWING);
        AvCharAddTrigger(view, plan.secondHit, AV_CHAR_TRIGGER_SECOND_HIT);
    }
    if (outDuration)
        *outDuration = plan.outDuration;
    if (outHit)
        *outHit = plan.hit;
}

Coord3f AvCharSparkPoint(const Coord3f& at, const Coord3f& other, float pickRadius,
                         float height) {
    float dx = other.x - at.x;
    float dy = other.y - at.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Two characters on the same spot give no direction, and dividing by zero is avoided by
    // choosing +x.
    if (len > 0) {
        dx /= len;
        dy /= len;
    } else {
        dx = 1;
        dy = 0;
    }
    const float step = 0.5f * pickRadius;
    return {at.x + dx * step, at.y + dy * step, at.z - 0.45f * height};
}

void AvCharSpawnSpark(CCharView* view, uint32_t other, uint32_t kind) {
    // Keeps kind inside SPARK_FILES.
    if (kind > 2)
        return;
    const CCharView* otherView = CharView(other);
    // If the other character cannot be found, the view's own position is used and AvCharSparkPoint
    // falls back to +x.
    const Coord3f target = otherView ? otherView->m_position : view->m_position;
    AvCharGhost g = {};
    g.file = SPARK_FILES[kind];
    g.flags = Controlled(view) || Controlled(otherView) ? 4 : 0;
    g.atPoint = true;
    g.point = AvCharSparkPoint(view->m_position, target, view->PickRadius(), view->Height());
    g.plane = view->m_plane;
    AvChar().spawnEffectGhost(view, g);
}

// Plays impact sound, spark and flinch in turn; the no-sound and no-flinch flags each drop just
// their own part. The attacker must exist, while a victim that cannot be found ends the call
// quietly.
void AvCharPlayHitReaction(CCharView* attacker, uint32_t victim, uint32_t flags,
                           uint32_t projectileSound) {
    using namespace IAgentView;
    CCharView* v = CharView(victim);
    if (!v)
        return;
    const bool controlled = Controlled(attacker);
    const uint8_t stance = attacker->m_stance;
    const float p = controlled && (stance == 4 || stance == 7 || stance == 8) ? 2000.0f : 0.0f;
    // Reads the health bar from m_data when the victim has it, else from m_dataVisible. The lower
    // of its two values decides whether the sound is that of a killing blow.
    const CharBar& health = (v->m_data ? *v->m_data : v->m_dataVisible).m_bars[AV_CHAR_STAT_HEALTH];
    const bool lethal = std::fmin(health.value1, health.value2) <= 0;
    const uint32_t weapon = (flags & AV_CHAR_DAMAGE_PROJECTILE_SOUND)
                                ? AvSoundItemClass(projectileSound)
                                : attacker->m_weaponSoundClass;
    const bool heavy = (flags & AV_CHAR_DAMAGE_HEAVY) != 0;
    if (!(flags & AV_CHAR_DAMAGE_NO_HIT_SOUND)) {
        // The armour slot is drawn at random, so repeated blows can sound different. A slot
        // without a material makes no impact sound.
        const uint32_t material = AvChar().materialMask(v, AvCharRandomArmourSlot());
        if (material)
            AvSoundPlayImpact(attacker->m_model, weapon, material, v->m_position, p, heavy, lethal,
                              controlled || Controlled(v));
    }
    AvCharSpawnSpark(v, attacker->m_agentId, heavy ? 2 : 0);
    // A victim lying down or dead still gets the sound and the spark above, but does not flinch.
    if ((flags & AV_CHAR_DAMAGE_NO_FLINCH) || (v->m_state & AV_CHAR_STATE_KNOCKED_DOWN) ||
        v->IsDead())
        return;
    Flinch(v, heavy);
}

// Returns true for the four kinds that work through parked actions and false for the rest.
bool AvCharOnTrigger(CCharView* view, CTrigger* trigger) {
    const uint32_t kind = trigger->m_type;
    // The fired trigger must already be marked m_fired, or it would count as pending and keep its
    // own bit. Clearing before the handler runs lets a handler that queues the same kind set the
    // bit again.
    if (!HasPending(view, kind, false))
        ClearStateBits(view, kind);
    switch (kind) {
    case AV_CHAR_TRIGGER_ALERT_END:
        AvCharLeaveAlert(view, true);
        return false;
    case AV_CHAR_TRIGGER_NOCK:
        AvChar().linkObject(view, NOCKED_LINK, 0, NOCKED_FILE, 1.0f);
        return false;
    case AV_CHAR_TRIGGER_ATTACK_START:
    case AV_CHAR_TRIGGER_CAST_START:
        DelayedStart(view, trigger, kind == AV_CHAR_TRIGGER_CAST_START);
        return false;
    case AV_CHAR_TRIGGER_HIT:
        return Hit(view, trigger);
    case AV_CHAR_TRIGGER_SECOND_HIT:
        return SecondHit(view, trigger);
    case AV_CHAR_TRIGGER_PRE_HIT:
        return PreHit(view, trigger);
    case AV_CHAR_TRIGGER_HIT_FLASH_END:
        view->m_charFlags &= ~AV_CHAR_HIT_FLASH;
        if (view->m_model)
            ModelRemoveMaterialVariant(view->m_model, MATERIAL_HIT_FLASH);
        return false;
    case AV_CHAR_TRIGGER_IMPACT:
        // The projectile's results are parked on this trigger and show as it lands.
        RunAndFinish(trigger);
        return true;
    case AV_CHAR_TRIGGER_SWING:
        Swing(view);
        return false;
    case AV_CHAR_TRIGGER_RISE:
        Rise(view, trigger);
        return false;
    case AV_CHAR_TRIGGER_LINK_FADED:
        // Both trigger fields carry plain numbers here; the object is not a pointer to follow.
        AvCharRemoveFadedLinks(view, uint32_t(trigger->m_data),
                               uint32_t(reinterpret_cast<uintptr_t>(trigger->m_object)));
        return false;
    default:
        AvChar().otherTrigger(view, trigger);
        return false;
    }
}

// Starts an action but does not finish it. Skill actions read the skill from the view's m_skillId,
// not from the action, so it must be set before this call.
void AvCharStartAction(CCharView* view, const ActionChar* action) {
    using namespace IAgentView;
    switch (action->code) {
    case AV_CHAR_ACTION_ATTACK:
        Attack(view, action);
        return;
    case AV_CHAR_ACTION_PROJECTILE_IMPACT:
        // An impact that concerns no agent arrived: its effects show now.
        AvCharRunActionEffects(const_cast<ActionChar*>(action));
        return;
    case AV_CHAR_ACTION_ATTACK_STOP:
    case AV_CHAR_ACTION_SKILL_STOP:
        StopAttack(view);
        // m_skillId is left untouched by StopAttack, so the report still names the skill that was
        // stopped.
        if (action->code == AV_CHAR_ACTION_SKILL_STOP)
            PostSkillEnded(view);
        return;
    case AV_CHAR_ACTION_SKILL_INTERRUPT:
        if (view->m_state & AV_CHAR_STATE_CAST_START_PENDING)
            AvCharCancelTrigger(view, AV_CHAR_TRIGGER_CAST_START);
        // Withdraws the hit set for the end of the cast, unless a result is already parked on it.
        AvCharCancelTrigger(view, AV_CHAR_TRIGGER_HIT);
        AvSoundPlayEffect(SOUND_EFFECT_INTERRUPT, view->m_position, Controlled(view));
        PostSkillEnded(view);
        return;
    case AV_CHAR_ACTION_SKILL_ATTACK:
        SkillAttack(view, action);
        return;
    case AV_CHAR_ACTION_SKILL_ACTIVATE:
        ActivateSkill(view, action);
        return;
    case AV_CHAR_ACTION_EQUIP:
        AvChar().equip(view, uint32_t(action->w[0]), uint32_t(action->w[1]));
        return;
    case AV_CHAR_ACTION_UNEQUIP:
        AvCharUnequip(view, uint32_t(action->w[0]));
        return;
    default:
        // The queue carries out the other codes itself.
        return;
    }
}
