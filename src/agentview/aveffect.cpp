/*
 * Carries changes to characters from the entry points to what the player sees. A change to
 * character data is written to the live record at once, and many kinds also queue an effect that
 * later updates the visible copy and plays the sounds, ghosts and notices. An effect sits in its
 * view's queue, which fixes the order, and may also sit in an action's list, which holds it back
 * until that action runs its effects. Running an effect frees it. Once a view's queue has been run
 * empty, its visible energy and health are set from the live record.
 */
#include "agentview/aveffect.h"

#include "base/rtl/blockalloc.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "map/mapquery.h"
#include "model/mdlmodel.h"
#include "text/coded.h"
#include "agentview/avcharaction.h"
#include "agentview/avchartrigger.h"
#include "agentview/avcharview.h"
#include "agentview/avchardata.h"
#include "agentview/avmgr.h"
#include "agentview/avmusic.h"
#include "agentview/avseq.h"
#include "agentview/avsound.h"
#include "game/char/chcliapi.h"
#include "const/consttext.h"
#include "game/mission/mscliapi.h"
#include "game/svc/svc.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

using IAgentView::ActionChar;
using IAgentView::CCharView;
using IAgentView::EffectChar;

namespace aveffect {

constexpr uint32_t UI_MSG_AGENT_FLOAT_SCALED_NOTICE = 0x10000072; // {a, b, agent}
constexpr uint32_t GHOST_LEVEL_UP = 9190;
constexpr uint32_t GHOST_ENERGY = 9185;
constexpr uint32_t GHOST_HEAL = 9185;
constexpr uint32_t GHOST_HURT = 9182;
constexpr uint32_t LINK_AURA = 1;
// A pick radius of 28 gives an aura scale of 2.
constexpr float AURA_SCALE = 1.0f / 14.0f;
constexpr float HIT_FLASH_SECONDS = 0.15f;
constexpr uint32_t MATERIAL_HIT_FLASH = 8;
constexpr uint32_t ANIM_FALL = 56;
constexpr uint32_t ANIM_DOWN = 57;
constexpr uint32_t ANIM_RISE = 58;
constexpr float GROUND_SEARCH = 5.0f;
constexpr uint8_t ENEMY_ALLEGIANCE = 3;

// Effects are allocated from this pool and built in place, so they must go back through
// AvCharFreeEffect, not through delete.
CBlockAlloc s_pool;

void PostNotice(uint32_t msg, std::initializer_list<uintptr_t> words) {
    // The words are handed over as a pointer to the list's own array, which lasts only until the
    // caller's statement ends.
    SvcPostUi(msg, words.begin());
}

// The effect's action while it still waits for one.
ActionChar* Owner(const EffectChar* e) {
    // The owner pointer is not cleared when the effect leaves the action's list, so the link, not
    // the pointer, tells whether the effect still waits.
    return e->effectLink.IsLinked() ? e->owner : nullptr;
}

CCharView* AgentCharView(uint32_t agent) {
    if (!agent)
        return nullptr;
    return static_cast<CCharView*>(ManagerFindCharAgent(agent));
}

// The view an effect was queued on; null when it is gone.
CCharView* ViewOf(const EffectChar* e) {
    // An effect keeps the agent's id rather than a view pointer, so a view that has gone is found
    // as null here. Id 0 stands for the agentless view.
    return e->agent ? AgentCharView(e->agent) : AvCharGetAgentless();
}

bool IsControlledView(const CCharView* v) {
    return v && (v->m_charFlags & AV_CHAR_CONTROLLED);
}
bool Dead(const CCharView* v) {
    // Reads the visible status, which lags behind the live one while a status effect is still
    // queued.
    return (v->m_dataVisible.m_status & CHAR_STATUS_DEAD) != 0;
}

// A random fraction in [0, 1).
float RandomFraction() {
    // Dropping 8 bits leaves 24, which a float holds exactly, so the largest result is 16777215 /
    // 16777216. Converting all 32 bits could round up to 1.0.
    return float(RandomUnsigned() >> 8) * (1.0f / 16777216.0f);
}

uint32_t EffectFileOf(uint32_t effect) {
    const ConstEffectData* data = ConstEffectGet(effect);
    if (!data)
        return 0;
    // The territory variant has its own file only where value is set; an effect with value 0 keeps
    // the common file.
    if (MissionCliIsTerritoryVariant() && data->value)
        return data->value;
    return data->file;
}

void HitFlash(CCharView* v) {
    // The flag allows one flash at a time: a second hit while it is set adds neither another
    // material variant nor another end trigger.
    if (!ManagerIsActive() || (v->m_charFlags & AV_CHAR_HIT_FLASH))
        return;
    v->m_charFlags |= AV_CHAR_HIT_FLASH;
    if (v->m_model)
        ModelAddMaterialVariant(v->m_model, MATERIAL_HIT_FLASH);
    AvCharAddTrigger(v, HIT_FLASH_SECONDS, AV_CHAR_TRIGGER_HIT_FLASH_END);
}

void Ghost(CCharView* v, uint32_t file, uint32_t flags) {
    AvCharGhost g = {};
    g.file = file;
    g.flags = flags;
    AvChar().spawnEffectGhost(v, g);
}

void ShowHealthChange(CCharView* v, uint32_t source, float change, float applied, uint32_t skill,
                      uint32_t style) {
    const CCharView* sourceView = AgentCharView(source);
    AvCharHealthInput in = {};
    in.own = (v->m_charFlags & AV_CHAR_OWN) != 0;
    in.observing = IsControlledView(v) && MissionCliIsObserver();
    in.sourceOwn = sourceView && (sourceView->m_charFlags & AV_CHAR_OWN);
    in.allegiance = v->m_allegiance;
    in.style = style;
    in.change = change;
    // This is the visible maximum, so the number matches the bar as shown even while a new maximum
    // is still queued.
    in.maximum = v->m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH].max;
    in.opaque = v->m_opacity != 0;
    const AvCharHealthPlan plan = AvCharPlanHealth(in);
    if (plan.numbers) {
        // postNumber is set only for points of zero or below, so the negated value posted is not
        // negative: -40 points go out as 40.
        if (plan.postNumber)
            PostNotice(UI_MSG_AGENT_FLOAT_NUMBER, {uintptr_t(uint32_t(-plan.points)), skill});
        if (plan.icon) {
            if (skill)
                v->PostSkillIcon(skill, uint32_t(plan.points), source, 0);
            else
                v->PostFloatIcon(uint32_t(plan.points), source, 0);
        }
    }
    // The visible bar moves by applied, the amount reported by the live bar's move when the change
    // arrived, not by the requested change. A character already shown as dead keeps its bar where
    // it is.
    if (!Dead(v))
        AvCharBarMoveSecond(&v->m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH], applied, nullptr);
}

// The view of the action's agent: the attacker of a hit.
CCharView* Attacker(const EffectChar* e) {
    const ActionChar* action = Owner(e);
    return action ? AgentCharView(action->agent) : nullptr;
}

// Words: source, change, applied, skill, flags, in the order AvCharApplyChange queues them. The
// no-bar flag skips only the number and the bar; the flash and the alert follow either way.
void Damage(CCharView* v, EffectChar* e) {
    const float amount = AvEffectFloat(e->w[1]);
    const uint32_t flags = e->w[4];
    if (!(flags & IAgentView::AV_CHAR_DAMAGE_NO_BAR)) {
        // The server reports damage as a loss; a gain here is a broken report and shows nothing.
        if (amount > 0)
            LogMsg(LOG_ERROR, "Character view %u: damage of %g is not a loss, not shown",
                   unsigned(v->m_agentId), double(amount));
        else
            ShowHealthChange(v, e->w[0], amount, AvEffectFloat(e->w[2]), e->w[3],
                             flags & IAgentView::AV_CHAR_DAMAGE_HEAVY);
    }
    HitFlash(v);
    AvCharEnterAlert(v);
    // The chance of a cry is twice the lost fraction: a loss of 0.25 cries half the time, and one
    // of 0.5 or more always does, since the random fraction stays below 1.
    if (amount < 0 && RandomFraction() < -2.0f * amount && v->m_model)
        AvSoundPlayModelSound(v->m_model, AvCharPainStrength(amount), v->m_position,
                              IsControlledView(v));
    CCharView* attacker = Attacker(e);
    if (!attacker)
        return;
    AvCharEnterAlert(attacker);
    // A blow between the player's side and another side keeps the combat music going.
    if (((attacker->m_charFlags ^ v->m_charFlags) & AV_CHAR_PARTY_MARK) != 0)
        AvMusicResetCombatTime();
    if (flags & IAgentView::AV_CHAR_DAMAGE_REACTED)
        return;
    const ActionChar* action = Owner(e);
    uint32_t reaction = flags;
    uint32_t projectileSound = 0;
    if (action->code == IAgentView::AV_CHAR_ACTION_SKILL_RESULT)
        reaction |= IAgentView::AV_CHAR_DAMAGE_NO_HIT_SOUND;
    if (action->code == IAgentView::AV_CHAR_ACTION_PROJECTILE_IMPACT) {
        reaction |= IAgentView::AV_CHAR_DAMAGE_PROJECTILE_SOUND;
        projectileSound = uint32_t(action->w[1]);
    }
    AvCharPlayHitReaction(attacker, v->m_agentId, reaction, projectileSound);
}

// Words: source, bar, change, applied, skill, flags. The source comes first, so the bar is in
// w[1], unlike the other bar effects, which have it in w[0].
void BarChange(CCharView* v, const EffectChar* e) {
    const uint32_t bar = e->w[1];
    const float change = AvEffectFloat(e->w[2]);
    const float applied = AvEffectFloat(e->w[3]);
    const uint32_t flags = e->w[5];
    if (bar == AV_CHAR_STAT_ENERGY) {
        // Bit 0x1 keeps the visible bar still and, for health, the number away as well; the ghost
        // below appears regardless.
        if (!(flags & 0x1))
            AvCharBarMoveSecond(&v->m_dataVisible.m_bars[AV_CHAR_STAT_ENERGY], applied, nullptr);
        Ghost(v, GHOST_ENERGY, IsControlledView(v) ? 4 : 0);
        return;
    }
    uint32_t style = 0;
    uint32_t ghost = 0;
    if (change > 0) {
        ghost = GHOST_HEAL;
        style = 2;
    } else if (change < 0) {
        AvCharEnterAlert(v);
        HitFlash(v);
        ghost = GHOST_HURT;
    }
    if (!(flags & 0x1))
        ShowHealthChange(v, e->w[0], change, applied, e->w[4], style);
    // A change of exactly 0 has no ghost. Flag 4 is passed when the controlled character is on
    // either end, the one changed or the source; a source without a view counts as not controlled.
    if (ghost)
        Ghost(v, ghost, IsControlledView(v) || IsControlledView(AgentCharView(e->w[0])) ? 4 : 0);
}

void AttackResult(CCharView* v, const EffectChar* e) {
    AvCharEnterAlert(v);
    const uint32_t result = e->w[1];
    if (CCharView* attacker = Attacker(e)) {
        AvCharEnterAlert(attacker);
        const uint32_t material = AvChar().materialMask(v, AvCharRandomArmourSlot());
        AvSoundPlayHitFeedback(int32_t(attacker->m_weaponSoundClass), material, int32_t(result),
                               v->m_position, IsControlledView(v) || IsControlledView(attacker));
        if (result == 0)
            AvCharSpawnSpark(v, e->w[0], 1);
    }
    // The test for 0 keeps a result without an agent from matching when no agent is controlled and
    // the manager's answer is 0 too.
    if (e->w[0] && e->w[0] == ManagerGetControlledAgent())
        v->PostFloatModel(TextEncodeId(AvCharResultText(result)), 0xFFFFFF00, 9, 2);
}

// Words: aura, and whether it is on. Unlinking needs no data lookup, so an aura can be taken off
// even when its data has no file.
void Aura(CCharView* v, const EffectChar* e) {
    const uint32_t aura = e->w[0];
    if (!e->w[1]) {
        AvChar().unlinkObject(v, LINK_AURA, aura);
        return;
    }
    const ConstAuraData* data = ConstAuraGet(aura);
    if (!data || !data->file) {
        LogMsg(LOG_ERROR, "Character view %u: aura %u has no model", unsigned(v->m_agentId),
               unsigned(aura));
        return;
    }
    AvChar().linkObject(v, LINK_AURA, aura, data->file, v->PickRadius() * AURA_SCALE);
}

// Words: the target agent, then the effect. An effect that has no model file shows nothing.
void GhostOn(CCharView* v, const EffectChar* e) {
    const uint32_t file = AvCharEffectModelFile(e->w[1]);
    if (!file)
        return;
    AvCharGhost g = {};
    g.file = file;
    g.target = e->w[0];
    AvChar().spawnEffectGhost(v, g);
}

void GhostAt(CCharView* v, const EffectChar* e) {
    const uint32_t file = AvCharEffectModelFile(e->w[1]);
    if (!file)
        return;
    AvCharGhost g = {};
    g.file = file;
    g.atPoint = true;
    // Unpacks w[4] as AvQueueControlledEffect10 packed it: plane in the low 16 bits, size in the
    // next 8, extra in the top 8. 0x01FF0002 is plane 2, size 255, extra 1.
    const AgentPoint point = {AvEffectFloat(e->w[2]), AvEffectFloat(e->w[3]), e->w[4] & 0xFFFF,
                              0};
    // The altitude is not carried in the effect; it is looked up when the effect runs.
    g.point = {point.x, point.y, MapGetAltitude(point, GROUND_SEARCH)};
    g.plane = point.plane;
    g.scale = float((e->w[4] >> 16) & 0xFF);
    g.colour = (e->w[4] >> 24) & 0xFF;
    AvChar().spawnEffectGhost(v, g);
}

void LevelUp(CCharView* v, const EffectChar* e) {
    // The cast loses nothing for a level that came through AvCharApplyChange, which refuses
    // anything past 255. The live record got the level there; only the visible copy is still
    // behind.
    const auto level = uint8_t(e->w[0]);
    v->m_dataVisible.m_level = level;
    Ghost(v, GHOST_LEVEL_UP, IsControlledView(v) ? 5 : 1);
    const UiMsgAgentLevel notice = {v->m_agentId, level};
    SvcPostUiRecord(UI_MSG_AGENT_LEVEL, notice);
}

void BarMax(CCharView* v, const EffectChar* e) {
    // The index is used unchecked because AvCharRunEffect asks BarArgumentOk before it calls Run.
    IAgentView::CharBar& bar = v->m_dataVisible.m_bars[e->w[0]];
    // A dead character's bar only takes the new maximum, while a living one's goes through the
    // rescale. AvCharApplyChange makes the same choice for the live bar.
    if (Dead(v))
        bar.max = e->w[1];
    else
        AvCharBarRescale(&bar, e->w[1]);
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
        bar.value2 = 1.0f;
}

// Returns 0 for a sequence that is not found and for a duration that is zero, negative or not
// finite; AvCharPlanKnockdown takes 0 as a missing animation.
float SeqLength(CCharView* v, uint32_t animation) {
    const AvCharSequence seq = AvCharPickSequence(v, animation);
    if (!seq.found)
        return 0;
    const float d = AvSeqDuration(v->m_model, int(seq.index));
    return d > 0 && std::isfinite(d) ? d : 0;
}

void Knockdown(CCharView* v, const EffectChar* e) {
    const float t = AvEffectFloat(e->w[0]);
    // Written as a negated range test so that a NaN, which fails every comparison, is refused
    // along with negative and infinite times.
    if (!(t >= 0 && std::isfinite(t))) {
        LogMsg(LOG_ERROR, "Character view %u: knock-down of %g s refused", unsigned(v->m_agentId),
               double(t));
        return;
    }
    // An animation of higher priority than the fall keeps playing, and the knock-down is then
    // dropped whole, with no rise trigger either.
    if (AvCharAnimPriority(v->m_animation) > AvCharAnimPriority(int32_t(ANIM_FALL)))
        return;
    const AvCharKnockdownPlan plan =
        AvCharPlanKnockdown(t, SeqLength(v, ANIM_FALL), SeqLength(v, ANIM_RISE));
    // With the fall or the rise missing there is nothing to split, so the rise animation is given
    // the whole time.
    if (!plan.fallAndRise) {
        AvChar().playAnimationFor(v, ANIM_RISE, 0, -1, t);
        return;
    }
    // A character already falling or lying down does not start the fall again: its old rise is
    // cancelled, and the trigger added below sets the new time for getting up.
    if ((v->m_state & AV_CHAR_STATE_KNOCKED_DOWN) &&
        (v->m_animation == int32_t(ANIM_FALL) || v->m_animation == int32_t(ANIM_DOWN)))
        AvCharCancelTrigger(v, AV_CHAR_TRIGGER_RISE);
    else
        AvChar().playAnimationFor(v, ANIM_FALL, 0, -1, plan.fall);
    // The trigger's argument is the length of the rise, as float bits, since the plan itself is
    // gone by the time it fires.
    AvCharAddTrigger(v, plan.riseAt, AV_CHAR_TRIGGER_RISE, AvEffectBits(plan.rise));
}

// Applies one effect to its view. What the words mean depends on the code and must match the order
// used where that code is queued. The bar cases index without a check and rely on BarArgumentOk.
void Run(CCharView* v, EffectChar* e) {
    using namespace IAgentView;
    switch (e->code) {
    case AV_CHAR_EFFECT_AURA:
        Aura(v, e);
        break;
    case AV_CHAR_EFFECT_NOTICE:
        PostNotice(UI_MSG_AGENT_FLOAT_SCALED_NOTICE,
             {AvEffectBits(16.0f), AvEffectBits(0.25f), v->m_agentId});
        break;
    case AV_CHAR_EFFECT_DAMAGE:
        Damage(v, e);
        break;
    case AV_CHAR_EFFECT_STATUS_KIND:
        v->m_statusKind = uint8_t(e->w[0]);
        SvcPostUiRecord(UI_MSG_AGENT_STATUS_KIND,
                        UiMsgAgentStatusKind{v->m_agentId, v->m_statusKind});
        break;
    case AV_CHAR_EFFECT_TEXT_GREEN:
        v->PostFloatText(2, TextEncode(1149, TEXT_PARAM_NUM1, e->w[0], 0u), 0xFF00FF00, 8, 0);
        break;
    case AV_CHAR_EFFECT_TEXT_COLOURED:
        // Here w[0] is the colour kind and the number is in w[1]; the green text has its number in
        // w[0].
        v->PostFloatText(2, TextEncode(1150, TEXT_PARAM_NUM1, e->w[1], 0u),
                         AvCharTextColour(e->w[0]), 8, 0);
        break;
    case AV_CHAR_EFFECT_LEVEL_UP:
        LevelUp(v, e);
        break;
    case AV_CHAR_EFFECT_ATTACK_RESULT:
        AttackResult(v, e);
        break;
    case AV_CHAR_EFFECT_ALLEGIANCE:
        v->m_allegiance = uint8_t(e->w[0]);
        // The new allegiance is stored before the selection and the bar are refreshed, so that
        // both can find it on the view.
        AvViews().selectRefreshAgent(v->m_agentId);
        AvChar().rebuildBar(v);
        break;
    case AV_CHAR_EFFECT_GHOST_ON:
        GhostOn(v, e);
        break;
    case AV_CHAR_EFFECT_GHOST_AT:
        GhostAt(v, e);
        break;
    case AV_CHAR_EFFECT_HEALTH:
        BarChange(v, e);
        break;
    case AV_CHAR_EFFECT_BAR_RANGE: {
        CharBar& bar = v->m_dataVisible.m_bars[e->w[0]];
        bar.value1 = AvEffectFloat(e->w[1]);
        bar.rate1 = AvEffectFloat(e->w[2]);
        break;
    }
    case AV_CHAR_EFFECT_FLOAT_ICON:
        v->PostFloatIcon(e->w[1], v->m_agentId, 1);
        break;
    case AV_CHAR_EFFECT_BAR_MAX:
        BarMax(v, e);
        break;
    case AV_CHAR_EFFECT_BAR_RATE:
        v->m_dataVisible.m_bars[e->w[0]].rate2 = AvEffectFloat(e->w[1]);
        break;
    case AV_CHAR_EFFECT_ENERGY:
        // The amount is in w[1]; w[0] holds the bar index, which is always energy for this code.
        AvCharBarMoveSecond(&v->m_dataVisible.m_bars[AV_CHAR_STAT_ENERGY],
                            AvEffectFloat(e->w[1]), nullptr);
        break;
    case AV_CHAR_EFFECT_STATUS_SET:
    case AV_CHAR_EFFECT_STATUS_UPDATE:
        AvChar().applyStatus(v, e->w[0], e->code == AV_CHAR_EFFECT_STATUS_UPDATE);
        break;
    case AV_CHAR_EFFECT_KNOCKDOWN:
        Knockdown(v, e);
        break;
    default:
        ErrAssertFail("No valid case for switch variable 'effect->code'", __FILE__, __LINE__);
    }
}

// Bar indexes come from the entry points, which refuse any other; a record of a bar beyond them
// would be a programming error.
bool BarArgumentOk(const EffectChar* e) {
    using namespace IAgentView;
    switch (e->code) {
    case AV_CHAR_EFFECT_BAR_RANGE:
    case AV_CHAR_EFFECT_BAR_MAX:
    case AV_CHAR_EFFECT_BAR_RATE:
        return e->w[0] < AV_CHAR_STATS;
    case AV_CHAR_EFFECT_HEALTH:
        // The first word of a health effect is the source agent, so the bar to check is the
        // second.
        return e->w[1] < AV_CHAR_STATS;
    default:
        return true;
    }
}

// Called once the queue is empty, when no queued move is left to be counted twice. It removes any
// drift that the separate moves left between the visible and the live bars.
void FollowLive(CCharView* v) {
    if (!v->m_data)
        return;
    for (uint32_t bar : {AV_CHAR_STAT_ENERGY, AV_CHAR_STAT_HEALTH}) {
        const IAgentView::CharBar& live = v->m_data->m_bars[bar];
        // The lower of the two live values is shown: value1 of 0.8 and value2 of 0.9 give 0.8.
        v->m_dataVisible.m_bars[bar].value2 = std::fmin(live.value1, live.value2);
    }
}

} // namespace aveffect

using namespace aveffect;

// Copies the bits unchanged so that a float can travel in an effect's integer words; 1.0f becomes
// 0x3F800000, and AvEffectFloat gives back exactly 1.0f.
uint32_t AvEffectBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float AvEffectFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t AvCharEffectModelFile(uint32_t effect) {
    return EffectFileOf(effect);
}

uint32_t AvCharTextColour(uint32_t kind) {
    static constexpr uint32_t COLOURS[4] = {0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96};
    // A kind past the table gets 0xFFFFFFFF instead of reading beyond it.
    return kind < 4 ? COLOURS[kind] : 0xFFFFFFFF;
}

uint32_t AvCharResultText(uint32_t result) {
    static constexpr uint32_t TEXTS[5] = {471, 473, 475, 476, 478};
    // Results 0 to 4 have their own text; any other number falls back to 480.
    return result < 5 ? TEXTS[result] : 480;
}

uint32_t AvCharPainStrength(float amount) {
    // Losses are negative, so the largest is tested first: -0.6 gives 4, -0.3 gives 3 and -0.1
    // gives 2.
    if (amount <= -0.5f)
        return 4;
    if (amount <= -0.25f)
        return 3;
    return 2;
}

// Decides without touching a view what a health change shows. Numbers appear only for the player's
// own character, for the controlled one while observing, or when the source is the player's own;
// otherwise the plan stays all zero.
AvCharHealthPlan AvCharPlanHealth(const AvCharHealthInput& in) {
    AvCharHealthPlan plan = {};
    plan.numbers = in.own || in.observing || in.sourceOwn;
    if (!plan.numbers)
        return plan;
    // The change is a fraction of the maximum: -0.125 of 480 is -60 points.
    plan.points = MathRoundToInt(in.change * float(in.maximum));
    const bool healing = (in.style & 0x2) != 0;
    if (healing)
        plan.colour = 0xFF00FFFF;
    else if (in.allegiance == ENEMY_ALLEGIANCE && !in.observing)
        plan.colour = 0xFFFFFF00;
    else
        plan.colour = 0xFFFF8080;
    // Outside observing, this leaves out heals and losses on the enemy allegiance, which have
    // other colours. A loss that rounds to 0 points is still posted, but a heal that rounds to 0
    // is not.
    plan.postNumber = (in.observing || plan.colour == 0xFFFF8080) &&
                      (plan.points < 0 || (plan.points == 0 && !healing));
    plan.icon = in.opaque;
    return plan;
}

// Splits a knock-down of t seconds into a fall, a time lying down and a rise that ends exactly at
// t. If either animation has no length, fallAndRise stays false and the caller must do without the
// split.
AvCharKnockdownPlan AvCharPlanKnockdown(float t, float fall, float rise) {
    AvCharKnockdownPlan plan = {};
    if (fall <= 0 || rise <= 0)
        return plan;
    plan.fallAndRise = true;
    // Too short a time shrinks both in proportion: t = 1 with a fall of 1.5 and a rise of 0.5
    // gives s = 0.5, so 0.75 and 0.25. The sum is above 0 here, so the division holds.
    if (fall + rise > t) {
        const float s = t / (fall + rise);
        fall *= s;
        rise *= s;
    }
    plan.fall = fall;
    plan.rise = rise;
    // With t = 4, a fall of 1.5 and a rise of 0.5, the rise starts at 3.5 and the character lies
    // still for 2 s. When the two were shrunk, it starts just as the fall ends.
    plan.riseAt = t - rise;
    return plan;
}

// Appends an effect to the view's queue and returns it with its words still to be filled in. The
// caller must do that before anything runs the queue. The queue owns the effect until it is run or
// freed.
EffectChar* AvCharQueueEffect(CCharView* view, uint32_t code) {
    ASSERTMSG(view, "view");
    ASSERTMSG(code < IAgentView::AV_CHAR_EFFECT_CODES, "code < AV_CHAR_EFFECT_CODES");
    void* block = s_pool.Alloc(sizeof(EffectChar), "IAgentView::EffectChar");
    auto* e = new (block) EffectChar();
    e->code = code;
    e->agent = view->m_agentId;
    e->owner = nullptr;
    // The list needs to know where the link lies in an effect before the first one is linked, so
    // the offset is set whenever the list is empty.
    if (!view->m_effectQueue.Head())
        view->m_effectQueue.SetLinkOffset(LINK_OFFSET(EffectChar, queueLink));
    view->m_effectQueue.LinkTail(e);
    // With an action to attach to, the effect joins a second list and waits for that action;
    // without one it is due as soon as it reaches the head of the queue.
    if (ActionChar* action = AvCharFindAttachTarget()) {
        if (!action->effects.Head())
            action->effects.SetLinkOffset(LINK_OFFSET(EffectChar, effectLink));
        action->effects.LinkTail(e);
        e->owner = action;
    }
    return e;
}

// Takes the effect out of both lists before its memory goes back, so neither the view nor an
// action is left pointing at it. An effect may have no action, but it must be in a queue.
void AvCharFreeEffect(EffectChar* effect) {
    ASSERTMSG(effect, "effect");
    effect->effectLink.Unlink();
    ASSERTMSG(effect->queueLink.IsLinked(), "effect->queueLink.IsLinked()");
    effect->queueLink.Unlink();
    // The effect was built in place in a pool block, so its destructor is called by hand.
    effect->~EffectChar();
    s_pool.Free(effect);
}

// Runs one effect and frees it, also when its bar index is refused; the caller must not use the
// pointer afterwards.
void AvCharRunEffect(CCharView* view, EffectChar* effect) {
    // Out of the owner's list first: what runs may finish actions of other views.
    effect->effectLink.Unlink();
    if (BarArgumentOk(effect))
        Run(view, effect);
    else
        LogMsg(LOG_ERROR, "Character view %u: effect %u names a bar that does not exist",
               unsigned(view->m_agentId), unsigned(effect->code));
    AvCharFreeEffect(effect);
}

// Runs the effects at the front of the queue that wait for no action. The head is read afresh each
// time, because running an effect may change the queue.
void AvCharRunDueEffects(CCharView* view) {
    while (auto* head = static_cast<EffectChar*>(view->m_effectQueue.Head())) {
        // A waiting effect also holds back all those behind it, which keeps the order. FollowLive
        // is skipped then, because the live bars already include changes that have not been shown
        // yet.
        if (head->effectLink.IsLinked())
            return;
        AvCharRunEffect(view, head);
    }
    FollowLive(view);
}

// Runs the whole queue, including effects that still wait for an action. Each one leaves its
// action's list as it runs, so the action will not run it again.
void AvCharRunAllEffects(CCharView* view) {
    while (auto* head = static_cast<EffectChar*>(view->m_effectQueue.Head()))
        AvCharRunEffect(view, head);
    FollowLive(view);
}

// Releases the effects that waited for this action. Whatever stands before such an effect in its
// view's queue runs first, even if it waits for another action. With a queue of A (other action),
// B (this one), C (none) and D (other action), A, B and C run and D stays.
void AvCharRunActionEffects(ActionChar* action) {
    using namespace IAgentView;
    while (auto* effect = static_cast<EffectChar*>(action->effects.Head())) {
        CCharView* v = ViewOf(effect);
        if (!v) {
            AvCharFreeEffect(effect);
            continue;
        }
        // A blow that kills or knocks down plays no flinch.
        bool lethalBefore = false;
        // Searches from the head up to and including this effect, which is exactly the stretch
        // about to run; a knock-down or death further back does not count.
        for (auto* e = static_cast<EffectChar*>(v->m_effectQueue.Head()); e;
             e = static_cast<EffectChar*>(v->m_effectQueue.Next(e))) {
            if (e->code == AV_CHAR_EFFECT_KNOCKDOWN ||
                (e->code == AV_CHAR_EFFECT_STATUS_UPDATE && (e->w[0] & CHAR_STATUS_DEAD)))
                lethalBefore = true;
            if (e == effect)
                break;
        }
        if (lethalBefore) {
            for (auto* e = static_cast<EffectChar*>(v->m_effectQueue.Head()); e;
                 e = static_cast<EffectChar*>(v->m_effectQueue.Next(e))) {
                // All damage in the stretch is marked, whether it stands before or after the
                // knock-down or death. w[4] is the flags word of a damage effect.
                if (e->code == AV_CHAR_EFFECT_DAMAGE)
                    e->w[4] |= AV_CHAR_DAMAGE_NO_FLINCH;
                if (e == effect)
                    break;
            }
        }
        // Up to this effect; a module that drops the view's effects on the way ends the run.
        while (auto* head = static_cast<EffectChar*>(v->m_effectQueue.Head())) {
            const bool last = head == effect;
            AvCharRunEffect(v, head);
            if (last)
                break;
        }
        // Effects behind this one that wait for nothing were blocked only by it, so they can run
        // now.
        AvCharRunDueEffects(v);
    }
}

// Drops the view's effects without running them. Those that waited for an action leave its list
// too, so the action finds nothing stale later.
void AvCharFreeViewEffects(CCharView* view) {
    while (auto* head = static_cast<EffectChar*>(view->m_effectQueue.Head()))
        AvCharFreeEffect(head);
}

// Gives the memory back without unlinking anything, so no view queue or action list may still be
// in use when this is called.
void AvCharEffectShutdown() {
    s_pool.FreeAll();
}

// Counts by walking the queue, both the due and the waiting effects.
unsigned AvCharEffectCount(const CCharView* view) {
    unsigned n = 0;
    for (void* e = view->m_effectQueue.Head(); e; e = view->m_effectQueue.Next(e))
        ++n;
    return n;
}

void AvCharQueueGroundGhost(uint32_t effect, const Coord3f& point, uint32_t plane, uint32_t size,
                            uint32_t extra) {
    AvQueueControlledEffect10({point.x, point.y, plane, 0}, 0, effect, size, extra);
}

namespace aveffect {

// Queues an effect and copies the words into w[0] onwards. The list must fit the effect's words;
// the longest one used here is the six words of a bar change.
EffectChar* Queue(CCharView* v, uint32_t code, std::initializer_list<uint32_t> words) {
    EffectChar* e = AvCharQueueEffect(v, code);
    unsigned i = 0;
    for (uint32_t w : words)
        e->w[i++] = w;
    return e;
}

// The status kind shown waits for no earlier kind: a pending one is dropped.
void StatusKind(CCharView* v, uint32_t kind) {
    for (auto* e = static_cast<EffectChar*>(v->m_effectQueue.Head()); e;
         e = static_cast<EffectChar*>(v->m_effectQueue.Next(e))) {
        if (e->code == IAgentView::AV_CHAR_EFFECT_STATUS_KIND) {
            // The loop has to stop here, since the freed effect can no longer lead to the next
            // one. One removal is enough as long as kinds are queued through this function.
            AvCharFreeEffect(e);
            break;
        }
    }
    // Kind 0 clears the shown kind at once rather than waiting behind earlier effects; any other
    // kind takes its turn in the queue.
    if (kind) {
        Queue(v, IAgentView::AV_CHAR_EFFECT_STATUS_KIND, {kind & 0xFF});
        return;
    }
    v->m_statusKind = 0;
    SvcPostUiRecord(UI_MSG_AGENT_STATUS_KIND, UiMsgAgentStatusKind{v->m_agentId, 0});
}

// Returns true because the change has been dealt with; false from AvCharApplyChange is kept for an
// agent without a view.
bool Refused(uint32_t agent, uint32_t kind, const char* what) {
    LogMsg(LOG_ERROR, "Character view %u: change %u with %s dropped", unsigned(agent),
           unsigned(kind), what);
    return true;
}

void Status(CCharView* v, uint32_t status, bool update) {
    const uint32_t agent = v->m_agentId;
    if (update) {
        AvCharDataUpdateStatus(agent, status, true);
    } else {
        // Setting a status also brings the view's dead flag and its alignment to the ground up to
        // date at once. An update leaves both alone here, and in both cases the visible status
        // waits for the queued effect.
        AvCharDataSetStatus(agent, status, true);
        const bool dead = (status & CHAR_STATUS_DEAD) != 0;
        v->m_charFlags = dead ? (v->m_charFlags | AV_CHAR_DEAD) : (v->m_charFlags & ~AV_CHAR_DEAD);
        v->SetAlignToGround(dead);
    }
    Queue(v,
          update ? IAgentView::AV_CHAR_EFFECT_STATUS_UPDATE : IAgentView::AV_CHAR_EFFECT_STATUS_SET,
          {status});
}

} // namespace aveffect

// Applies one change to the live record at once and, where it should be seen in order with other
// events, queues an effect for the visible copy. Returns false only when the agent has no view; a
// refused or unknown change still returns true.
bool AvCharApplyChange(uint32_t agent, const AvCharChange& c) {
    using namespace IAgentView;
    CCharView* v = AgentCharView(agent);
    if (!v)
        return false;
    // The live record is the agent's record in the table.
    CCharData* live = v->m_data;
    if (!live) {
        LogMsg(LOG_ERROR, "Character view %u: no character data, change %u dropped",
               unsigned(agent), unsigned(c.kind));
        return true;
    }
    const bool barOk = c.bar < AV_CHAR_STATS;
    // Values from the server: a bar never holds a value or rate of no number (the windows show
    // it as a fraction), and a guild or level that does not fit is refused as the agent form
    // refuses it.
    switch (c.kind) {
    // The checks come before the switch that writes, so a refused change leaves no trace in the
    // live record. Both of these kinds need a finite value as well as a finite rate, because they
    // fall through to the next check.
    case AV_CHAR_CHANGE_BAR_RANGE:
    case AV_CHAR_CHANGE_BAR_RATE:
        if (!std::isfinite(c.rate))
            return aveffect::Refused(agent, c.kind, "a rate of no number");
        [[fallthrough]];
    case AV_CHAR_CHANGE_BAR_CHANGE:
    case AV_CHAR_CHANGE_DAMAGE:
    case AV_CHAR_CHANGE_BAR_VALUE:
    case AV_CHAR_CHANGE_ENERGY:
        if (!std::isfinite(c.value))
            return aveffect::Refused(agent, c.kind, "a value of no number");
        break;
    case AV_CHAR_CHANGE_GUILD:
    case AV_CHAR_CHANGE_GUILD_REFRESH:
        if (c.word > 0xFFFF)
            return aveffect::Refused(agent, c.kind, "a guild past 16 bits");
        break;
    case AV_CHAR_CHANGE_LEVEL_UP:
        if (c.word > 0xFF)
            return aveffect::Refused(agent, c.kind, "a level past 255");
        break;
    default:
        break;
    }
    switch (c.kind) {
    case AV_CHAR_CHANGE_GUILD:
    case AV_CHAR_CHANGE_GUILD_REFRESH: {
        // Compared before the write, since afterwards the two would be equal. A refresh applies
        // the colours even when the guild is the same.
        const bool changed = live->m_guild != uint16_t(c.word);
        live->m_guild = uint16_t(c.word);
        v->m_dataVisible.m_guild = uint16_t(c.word);
        if (changed || c.kind == AV_CHAR_CHANGE_GUILD_REFRESH)
            AvChar().applyColours(v);
        break;
    }
    case AV_CHAR_CHANGE_LEVEL:
        AvCharDataSetLevel(agent, c.word);
        // Copied back from the live record rather than from c.word, so the view shows whatever the
        // setter stored.
        v->m_dataVisible.m_level = live->m_level;
        break;
    case AV_CHAR_CHANGE_LEVEL_UP:
        live->m_level = uint8_t(c.word);
        Queue(v, AV_CHAR_EFFECT_LEVEL_UP, {c.word});
        break;
    case AV_CHAR_CHANGE_PROFESSIONS:
        AvCharDataSetProfessions(agent, c.word, c.word2);
        v->m_dataVisible.m_primary = live->m_primary;
        v->m_dataVisible.m_secondary = live->m_secondary;
        break;
    case AV_CHAR_CHANGE_BAR_CHANGE: {
        if (!barOk)
            return true;
        float applied = 0;
        // The live bar moves now and reports the amount as applied; both that and the requested
        // change travel in the effect, one for the visible bar and one for the number.
        AvCharBarMoveSecond(&live->m_bars[c.bar], c.value, &applied);
        Queue(v, AV_CHAR_EFFECT_HEALTH,
              {c.source, c.bar, AvEffectBits(c.value), AvEffectBits(applied), c.word, c.flags});
        break;
    }
    case AV_CHAR_CHANGE_DAMAGE: {
        float applied = 0;
        // With the no-bar flag the live health stays as it is and applied remains 0.
        if (!(c.flags & AV_CHAR_DAMAGE_NO_BAR))
            AvCharBarMoveSecond(&live->m_bars[AV_CHAR_STAT_HEALTH], c.value, &applied);
        Queue(v, AV_CHAR_EFFECT_DAMAGE,
              {c.source, AvEffectBits(c.value), AvEffectBits(applied), c.word, c.flags});
        break;
    }
    case AV_CHAR_CHANGE_BAR_RANGE:
        if (!barOk)
            return true;
        live->m_bars[c.bar].value1 = c.value;
        live->m_bars[c.bar].rate1 = c.rate;
        Queue(v, AV_CHAR_EFFECT_BAR_RANGE, {c.bar, AvEffectBits(c.value), AvEffectBits(c.rate)});
        break;
    case AV_CHAR_CHANGE_BAR_VALUE:
        if (!barOk)
            return true;
        // Both copies are set directly, with nothing queued, so this value does not wait for
        // earlier effects.
        live->m_bars[c.bar].value2 = c.value;
        v->m_dataVisible.m_bars[c.bar].value2 = c.value;
        break;
    case AV_CHAR_CHANGE_BAR_MAX: {
        if (!barOk)
            return true;
        CharBar& bar = live->m_bars[c.bar];
        // The live status decides here, while BarMax goes by the visible one when the effect runs,
        // so the two can take different branches around a death.
        if (live->m_status & CHAR_STATUS_DEAD)
            bar.max = c.word;
        else
            AvCharBarRescale(&bar, c.word);
        // A visible bar that has no maximum yet gets it at once, so it can be drawn before the
        // queued effect runs.
        if (v->m_dataVisible.m_bars[c.bar].max == 0)
            v->m_dataVisible.m_bars[c.bar].max = c.word;
        if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
            bar.value2 = 1.0f;
        Queue(v, AV_CHAR_EFFECT_BAR_MAX, {c.bar, c.word});
        break;
    }
    case AV_CHAR_CHANGE_BAR_RATE:
        if (!barOk)
            return true;
        live->m_bars[c.bar].rate2 = c.rate;
        Queue(v, AV_CHAR_EFFECT_BAR_RATE, {c.bar, AvEffectBits(c.rate)});
        break;
    case AV_CHAR_CHANGE_ENERGY:
        AvCharBarMoveSecond(&live->m_bars[AV_CHAR_STAT_ENERGY], c.value, nullptr);
        // The applied amount is not needed: the visible bar will later be moved by the same
        // requested value.
        Queue(v, AV_CHAR_EFFECT_ENERGY, {AV_CHAR_STAT_ENERGY, AvEffectBits(c.value)});
        break;
    case AV_CHAR_CHANGE_STATUS_SET:
    case AV_CHAR_CHANGE_STATUS_UPDATE:
        Status(v, c.word, c.kind == AV_CHAR_CHANGE_STATUS_UPDATE);
        break;
    case AV_CHAR_CHANGE_TEAM_COLOUR: {
        if (c.word > 0xFF)
            return true;
        // Colours are worked out again only when the team colour differs; a number past 8 bits was
        // ignored above without a message.
        const bool changed = live->m_teamColour != uint8_t(c.word);
        live->m_teamColour = uint8_t(c.word);
        if (changed)
            AvChar().applyColours(v);
        break;
    }
    case AV_CHAR_CHANGE_SPECIAL_ANIMATION:
        if (c.word > 0xFF)
            return true;
        live->m_specialAnimation = uint8_t(c.word);
        v->m_dataVisible.m_specialAnimation = uint8_t(c.word);
        break;
    case AV_CHAR_CHANGE_STATUS_KIND:
        StatusKind(v, c.word);
        break;
    default:
        LogMsg(LOG_ERROR, "Character view %u: change %u does not exist", unsigned(agent),
               unsigned(c.kind));
        break;
    }
    return true;
}

// Queues an effect that carries no character data. w1 and w2 become w[0] and w[1], so for the
// coloured text w1 is the colour kind and w2 the number.
void AvQueueEffect(uint32_t code, uint32_t agent, uint32_t w1, uint32_t w2) {
    using namespace IAgentView;
    switch (code) {
    case AV_CHAR_EFFECT_AURA:
    case AV_CHAR_EFFECT_NOTICE:
    case AV_CHAR_EFFECT_TEXT_GREEN:
    case AV_CHAR_EFFECT_TEXT_COLOURED:
    case AV_CHAR_EFFECT_ATTACK_RESULT:
    case AV_CHAR_EFFECT_ALLEGIANCE:
    case AV_CHAR_EFFECT_GHOST_ON:
    case AV_CHAR_EFFECT_FLOAT_ICON:
        break;
    default:
        // The others carry character data and come through its setters.
        LogMsg(LOG_ERROR, "Character view %u: effect %u is not queued directly, dropped",
               unsigned(agent), unsigned(code));
        return;
    }
    // An agent without a view is passed over silently.
    if (CCharView* v = AgentCharView(agent))
        Queue(v, code, {w1, w2});
}

// Takes only the knock-down, whose single word is a time in seconds. The time is not checked here;
// Knockdown refuses a negative or non-finite one when the effect runs.
void AvQueueEffectFloat(uint32_t code, uint32_t agent, float value) {
    if (code != IAgentView::AV_CHAR_EFFECT_KNOCKDOWN) {
        LogMsg(LOG_ERROR, "Character view %u: effect %u takes no time, dropped", unsigned(agent),
               unsigned(code));
        return;
    }
    if (CCharView* v = AgentCharView(agent))
        Queue(v, code, {AvEffectBits(value)});
}

// Queues a ghost at a point on the ground. It belongs to no character, so it goes to the agentless
// view, which must already exist.
void AvQueueControlledEffect10(const AgentPoint& point, uint32_t carried, uint32_t effect,
                               uint32_t size, uint32_t extra) {
    CCharView* view = AvCharGetAgentless();
    if (!view) {
        LogMsg(LOG_ERROR, "Effect %u: ground ghost before the character views exist",
               unsigned(effect));
        return;
    }
    EffectChar* e = AvCharQueueEffect(view, IAgentView::AV_CHAR_EFFECT_GHOST_AT);
    e->w[0] = carried;
    e->w[1] = effect;
    e->w[2] = AvEffectBits(point.x);
    e->w[3] = AvEffectBits(point.y);
    // Size is capped at 255 because a larger one would spill into the bits of extra: plane 2, size
    // 300 and extra 1 pack to 0x01FF0002.
    e->w[4] = (point.plane & 0xFFFF) | ((size > 255 ? 255 : size) << 16) | ((extra & 0xFF) << 24);
    // With no action to wait for, the effect runs straight away, ahead of anything else in the
    // agentless queue, and e is freed by that. Otherwise it stays queued until its action releases
    // it.
    if (!Owner(e))
        AvCharRunEffect(view, e);
}
