// Character effects: the visible consequences of what happens to a character (numbers, bar
// changes, level-ups, status changes, auras, floating texts, knock-downs). They are queued on the
// view of the agent they concern; one queued right after an action attaches to it and waits until
// the action executes, so that numbers appear when the blow lands. A view works its effects off
// strictly in queue order.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/math.h"
#include "map/mappoint.h"
#include "agentview/avviews.h"

#include <cstdint>

namespace IAgentView {

class CCharView;
struct ActionChar;

enum : uint32_t {
    AV_CHAR_EFFECT_AURA = 0,
    AV_CHAR_EFFECT_NOTICE = 1,
    AV_CHAR_EFFECT_DAMAGE = 2,
    AV_CHAR_EFFECT_STATUS_KIND = 3,
    AV_CHAR_EFFECT_TEXT_GREEN = 4,
    AV_CHAR_EFFECT_TEXT_COLOURED = 5,
    AV_CHAR_EFFECT_LEVEL_UP = 6,
    AV_CHAR_EFFECT_ATTACK_RESULT = 7,
    AV_CHAR_EFFECT_ALLEGIANCE = 8,
    AV_CHAR_EFFECT_GHOST_ON = 9,
    AV_CHAR_EFFECT_GHOST_AT = 10,
    AV_CHAR_EFFECT_HEALTH = 11,
    AV_CHAR_EFFECT_BAR_RANGE = 12,
    AV_CHAR_EFFECT_FLOAT_ICON = 13,
    AV_CHAR_EFFECT_BAR_MAX = 14,
    AV_CHAR_EFFECT_BAR_RATE = 15,
    AV_CHAR_EFFECT_ENERGY = 16,
    AV_CHAR_EFFECT_STATUS_SET = 17,
    AV_CHAR_EFFECT_STATUS_UPDATE = 18,
    AV_CHAR_EFFECT_KNOCKDOWN = 19,
    AV_CHAR_EFFECT_CODES = 20,
};

// Damage flags.
enum : uint32_t {
    AV_CHAR_DAMAGE_HEAVY = 0x1,
    AV_CHAR_DAMAGE_NO_BAR = 0x2,
    AV_CHAR_DAMAGE_NO_FLINCH = 0x10000,
    AV_CHAR_DAMAGE_REACTED = 0x20000,
    AV_CHAR_DAMAGE_NO_HIT_SOUND = 0x40000,
    AV_CHAR_DAMAGE_PROJECTILE_SOUND = 0x80000,
};

struct EffectChar {
    uint32_t code;
    uint32_t agent;      // the view it was queued on (0: the agentless view)
    ActionChar* owner;   // valid only while effectLink is linked
    CLink queueLink;     // the view's effect queue
    CLink effectLink;    // the owning action's effect list
    uint32_t w[6];
};

} // namespace IAgentView

constexpr uint32_t UI_MSG_AGENT_FLOAT_NUMBER = 0x1000000b; // {-points, skill id}

// Float arguments travel as their bits.
uint32_t AvEffectBits(float value);
float AvEffectFloat(uint32_t bits);

// ---- Decisions ----

// The colour of a coloured floating text by its colour kind.
uint32_t AvCharTextColour(uint32_t kind);
// The coded text of an attack result shown to the controlled character.
uint32_t AvCharResultText(uint32_t result);
// The pain sound's strength (model sound event 2..4) for a damage amount (not positive).
uint32_t AvCharPainStrength(float amount);

struct AvCharHealthInput {
    bool own;          // this view is the own character
    bool observing;    // this view is the controlled one and the client observes a match
    bool sourceOwn;    // the source's view is the own character
    uint8_t allegiance;
    uint32_t style;    // 0x2 healing
    float change;      // fraction of the maximum
    uint32_t maximum;  // health points
    bool opaque;       // the base view's opacity is not 0
};
struct AvCharHealthPlan {
    bool numbers; // false: only the bar moves
    int32_t points;
    uint32_t colour;
    bool postNumber; // UI_MSG_AGENT_FLOAT_NUMBER {-points, skill}
    bool icon;       // a floating icon (with a skill: the skill's)
};
AvCharHealthPlan AvCharPlanHealth(const AvCharHealthInput& in);

// Knock-down of t seconds with fall and rise sequences of f and r seconds (0: the set lacks it).
struct AvCharKnockdownPlan {
    bool fallAndRise; // false: only the rise, stretched to t
    float fall;
    float rise;
    float riseAt;
};
AvCharKnockdownPlan AvCharPlanKnockdown(float t, float fall, float rise);

// The model file of an effect (the territory variant's when it has one); 0 when none.
uint32_t AvCharEffectModelFile(uint32_t effect);

// ---- The queue ----

// A new effect of the code on the view, appended to its queue and attached to the newest action
// of the attach marker; the caller fills the arguments.
IAgentView::EffectChar* AvCharQueueEffect(IAgentView::CCharView* view, uint32_t code);
// Runs the effect by its code, then frees it.
void AvCharRunEffect(IAgentView::CCharView* view, IAgentView::EffectChar* effect);
// Runs the head effects while they wait for no action, then lets the shown bars follow the live
// ones when it got through.
void AvCharRunDueEffects(IAgentView::CCharView* view);
// Runs every effect of the view in order, attached or not (the view is flushed).
void AvCharRunAllEffects(IAgentView::CCharView* view);
// The action executes: its effects run, with every effect queued before them on their views.
void AvCharRunActionEffects(IAgentView::ActionChar* action);
void AvCharFreeEffect(IAgentView::EffectChar* effect);
// Drops every effect of the view without running it.
void AvCharFreeViewEffects(IAgentView::CCharView* view);
void AvCharEffectShutdown();
unsigned AvCharEffectCount(const IAgentView::CCharView* view);

// A ground ghost of an effect on the agentless view; it runs at once unless it waits for an
// action.
void AvCharQueueGroundGhost(uint32_t effect, const Coord3f& point, uint32_t plane, uint32_t size,
                            uint32_t extra);

// ---- Entry points of the effects that only show (dropped without a character view) ----

// Codes 0, 1, 4, 5, 7, 8, 9 and 13 with their first two words.
void AvQueueEffect(uint32_t code, uint32_t agent, uint32_t w1, uint32_t w2);
// Code 19 with its seconds.
void AvQueueEffectFloat(uint32_t code, uint32_t agent, float value);
// A ground ghost of an effect for the controlled character's notice: the word carried, the
// effect, its size and its extra byte.
void AvQueueControlledEffect10(const AgentPoint& point, uint32_t carried, uint32_t effect,
                               uint32_t size, uint32_t extra);

// The view form of a character-data change: the live record changes now, the shown copy when
// the queued effect runs. False when the agent has no character view.
bool AvCharApplyChange(uint32_t agent, const AvCharChange& change);
