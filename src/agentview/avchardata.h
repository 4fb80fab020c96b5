// Character data: the level, professions, guild, team colour, health and energy bars and status
// word the game services report for each character, kept per agent id whether or not the agent
// has a view, so that windows can read agents far away. A character view keeps a reference to
// its agent's record and shows a copy of it.
#pragma once

#include "game/char/chcliapi.h"

#include <cstdint>

// Agent ids index the table; a server id at or above this is refused, not grown to (the
// character client's own limit).
constexpr uint32_t AV_CHAR_DATA_MAX_AGENT = CHAR_MAX_AGENT_ID;

enum : uint32_t {
    AV_CHAR_STAT_ENERGY = 0,
    AV_CHAR_STAT_HEALTH = 1,
    AV_CHAR_STATS = 2,
};

constexpr uint8_t AV_CHAR_LEVEL_UNKNOWN = 255;

// Status word bits (the dead bit is the character client's CHAR_STATUS_DEAD).
enum : uint32_t {
    AV_CHAR_STATUS_MATERIAL_VARIANT = 0x4,
    AV_CHAR_STATUS_STATUS_MODEL = 0x200,
    AV_CHAR_STATUS_SPECIAL_ANIMATION = 0x1000,
    AV_CHAR_STATUS_ANIMATIONS_10_11 = 0x2000,
    AV_CHAR_STATUS_ANIMATIONS_8_9 = 0x4000,
    AV_CHAR_STATUS_WEAPON_AWAY = 0x8000,
    // The bits the windows are told about.
    AV_CHAR_STATUS_UI_MASK = 0x80008892,
};

// UI notices of the character data.
enum : uint32_t {
    UI_MSG_AGENT_STATE_FLAGS = 0x10000009, // {agent, status & mask, changed bits of the mask}
    UI_MSG_AGENT_STATUS_KIND = 0x1000000a, // {agent, kind}
    UI_MSG_AGENT_LEVEL = 0x10000014,       // p1 = UiMsgAgentLevel*
    UI_MSG_AGENT_PROFESSIONS = 0x1000001d, // p1 = UiMsgAgentProfessions*
};
// The words of UI_MSG_AGENT_LEVEL, as the character data and the agent's effects post them and
// every window reads them.
struct UiMsgAgentLevel {
    uintptr_t agent;
    uintptr_t level;
};
// The words of UI_MSG_AGENT_PROFESSIONS, as the character data posts them and every window
// reads them.
struct UiMsgAgentProfessions {
    uintptr_t agent;
    uintptr_t primary;
    uintptr_t secondary;
};
// The words of UI_MSG_AGENT_STATE_FLAGS, as the character data posts them and every window
// reads them.
struct UiMsgAgentStateFlags {
    uintptr_t agent;
    uintptr_t flags;   // the status bits the windows show
    uintptr_t changed; // which of those bits changed
};
// The words of UI_MSG_AGENT_STATUS_KIND, as the agent's effects post them.
struct UiMsgAgentStatusKind {
    uintptr_t agent;
    uintptr_t kind; // 0 when the status effect ends
};

namespace IAgentView {

// A bar's value is the smaller of its two: the server's reports set the first value and its
// rate, the effects of the character view move the second.
struct CharBar {
    float rate1;  // per second
    float rate2;  // per second
    float value1; // fraction 0..1
    float value2; // fraction 0..1
    uint32_t max; // points
};

struct CCharData {
    uint16_t m_guild;     // 0 none
    uint8_t m_primary;    // profession, 0 none
    uint8_t m_secondary;  // profession, 0 none
    uint8_t m_level;      // AV_CHAR_LEVEL_UNKNOWN until reported
    uint8_t m_teamColour; // 1..7, 0 none
    uint8_t m_spare;
    uint8_t m_specialAnimation;
    CharBar m_bars[AV_CHAR_STATS];
    uint32_t m_status;

    // Back to the values of a new record, keeping the special animation and the spare byte.
    void Reset();
};

} // namespace IAgentView

// What a window reads of a bar.
struct AvCharBarStatus {
    float fraction; // min(first, second) in [0, 1]; 0 when dead
    uint32_t max;
    float rate2;  // 0 when dead
    float value1; // never below 0
    uint32_t status;
};

// ---- The table ----

// The agent's record, made on demand; null (logged) for an id beyond the table's limit.
IAgentView::CCharData* AvCharDataGet(uint32_t agent);
// The record when the agent has one, else null; never makes one.
IAgentView::CCharData* AvCharDataFind(uint32_t agent);
uint8_t AvCharDataGetLevel(uint32_t agent);
uint8_t AvCharDataGetProfession(uint32_t agent, uint32_t slot);
// What a window reads of a bar given the character's status (dead: empty and not moving).
AvCharBarStatus AvCharBarStatusOf(const IAgentView::CharBar& bar, uint32_t status);
// {1, 0, 0, 0, 0} for an agent without a record.
AvCharBarStatus AvCharDataGetBar(uint32_t agent, uint32_t bar);
uint32_t AvCharDataGetStatus(uint32_t agent);
// True when the agent has a record whose level was reported.
bool AvCharDataIsKnown(uint32_t agent);
// Advances the bars of every record.
void AvCharStepData(float dt);
// Frees every record and the table.
void AvCharDataShutdown();
unsigned AvCharDataGetCount();

// ---- Bar arithmetic, shared with the character views ----

// old + change, at most 1 and not below min(old, 0) when old is at or below 0, else not below
// 0; *applied (optional) receives the change made.
float AvCharClampedMove(float old, float change, float* applied);
// The second value becomes min(first, second) moved by the change.
void AvCharBarMoveSecond(IAgentView::CharBar* bar, float change, float* applied);
void AvCharBarStep(IAgentView::CharBar* bar, float dt);
// Rescales both values and their rates for a new maximum in points.
void AvCharBarRescale(IAgentView::CharBar* bar, uint32_t max);
// Status kept with the dead bit's zeroing of both bars; returns the bits that changed.
uint32_t AvCharDataApplyStatus(IAgentView::CCharData* data, uint32_t status, bool onlyNewlyDead);

// ---- Setters for an agent without a view: they change only its record ----

void AvCharDataSetGuild(uint32_t agent, uint32_t guild);
void AvCharDataSetLevel(uint32_t agent, uint32_t level);
void AvCharDataSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary);
// Flag 0x1 leaves the bar alone.
void AvCharDataBarChange(uint32_t agent, uint32_t bar, float change, uint32_t flags);
// Flag 0x2 leaves the health bar alone.
void AvCharDataDamage(uint32_t agent, float amount, uint32_t flags);
void AvCharDataSetBarValueRate(uint32_t agent, uint32_t bar, float value, float rate);
void AvCharDataSetBarSecond(uint32_t agent, uint32_t bar, float value);
void AvCharDataSetBarMax(uint32_t agent, uint32_t bar, uint32_t max);
void AvCharDataSetBarRate(uint32_t agent, uint32_t bar, float rate);
void AvCharDataEnergyChange(uint32_t agent, uint32_t bar, float change);
void AvCharDataSetStatus(uint32_t agent, uint32_t status, bool notify);
void AvCharDataUpdateStatus(uint32_t agent, uint32_t status, bool notify);
void AvCharDataSetTeamColour(uint32_t agent, uint32_t colour);
void AvCharDataSetSpecialAnimation(uint32_t agent, uint32_t index);
