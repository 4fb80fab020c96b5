/*
 * Keeps one record per agent id in a table of pointers and does the arithmetic on the bars in
 * those records. Setters check their input, then reach the record through AvCharDataGet, directly
 * or by way of Bar, which makes it on first use; refused input therefore leaves no new record
 * behind. Readers go through AvCharDataFind and answer with defaults when there is no record. The
 * bar functions work on whatever bar or record they are handed, so they need no entry in the
 * table.
 */
#include "agentview/avchardata.h"

#include "base/rtl/array.h"
#include "base/rtl/blockalloc.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "agentview/avviews.h"
#include "game/svc/svc.h"

#include <cmath>
#include <initializer_list>
#include <new>

using IAgentView::CCharData;
using IAgentView::CharBar;

namespace {

// Full and at rest, with a maximum of 0, which AvCharBarRescale takes to mean that no maximum is
// known yet.
constexpr CharBar NEW_BAR = {0, 0, 1, 1, 0};

// The count is of records, not slots: asking only for agent 9 leaves a table of ten slots and a
// count of 1.
struct CharDataState {
    CArray<CCharData*> table{256}; // by agent id; null until asked for
    CBlockAlloc pool;
    unsigned count = 0;
};
CharDataState s_data;

bool BarOk(uint32_t bar, const char* what) {
    if (bar < AV_CHAR_STATS)
        return true;
    LogMsg(LOG_ERROR, "Character data: %s of bar %u, which does not exist, dropped", what,
           unsigned(bar));
    return false;
}

// Values the record keeps in bytes or words; a larger one is refused rather than cut.
bool FitsOk(uint32_t value, uint32_t limit, const char* what, uint32_t agent) {
    if (value <= limit)
        return true;
    LogMsg(LOG_ERROR, "Character data: %s %u of agent %u out of range, dropped", what,
           unsigned(value), unsigned(agent));
    return false;
}

// Bar values and rates come from the server; one of no number would reach the windows as a
// fraction.
bool FiniteOk(float value, const char* what, uint32_t agent) {
    // Infinities are refused as well as NaN. A NaN would pass both limits of AvCharClampedMove,
    // since its comparisons are false, and then stay in the bar.
    if (std::isfinite(value))
        return true;
    LogMsg(LOG_ERROR, "Character data: %s of agent %u is no number, dropped", what,
           unsigned(agent));
    return false;
}

// The bar index is checked before the record is asked for, so a bad index neither reaches m_bars
// nor makes a record.
CharBar* Bar(uint32_t agent, uint32_t bar, const char* what) {
    if (!BarOk(bar, what))
        return nullptr;
    CCharData* data = AvCharDataGet(agent);
    return data ? &data->m_bars[bar] : nullptr;
}

// Masks only the status; the caller passes changed bits that are already within the mask.
void PostStatus(uint32_t agent, uint32_t status, uint32_t changed) {
    const UiMsgAgentStateFlags notice = {agent, status & AV_CHAR_STATUS_UI_MASK, changed};
    SvcPostUiRecord(UI_MSG_AGENT_STATE_FLAGS, notice);
}

} // namespace

namespace IAgentView {

void CCharData::Reset() {
    m_guild = 0;
    m_primary = 0;
    m_secondary = 0;
    m_level = AV_CHAR_LEVEL_UNKNOWN;
    m_teamColour = 0;
    m_bars[AV_CHAR_STAT_ENERGY] = NEW_BAR;
    m_bars[AV_CHAR_STAT_HEALTH] = NEW_BAR;
    m_status = 0;
}

} // namespace IAgentView

CCharData* AvCharDataGet(uint32_t agent) {
    // This check also keeps agent + 1 below from wrapping to 0 for an id of 0xFFFFFFFF.
    if (agent >= AV_CHAR_DATA_MAX_AGENT) {
        LogMsg(LOG_ERROR, "Character data: agent %u beyond the table's limit, dropped",
               unsigned(agent));
        return nullptr;
    }
    CArray<CCharData*>& table = s_data.table;
    // Null marks a slot without a record, so each new slot is set to it here: going from 10 slots
    // to agent 12 sets the count to 13 and clears slots 10 to 12. Only pointers live in the table,
    // so records keep their address when it grows.
    if (agent >= table.Count()) {
        const unsigned old = table.Count();
        table.SetCount(agent + 1);
        for (unsigned i = old; i <= agent; ++i)
            table[i] = nullptr;
    }
    if (!table[agent]) {
        void* block = s_data.pool.Alloc(sizeof(CCharData), "IAgentView::CCharData");
        // The braces zero the whole record first. Reset skips the special animation and the spare
        // byte, which would otherwise start with whatever the block held.
        CCharData* data = new (block) CCharData{};
        data->Reset();
        table[agent] = data;
        ++s_data.count;
    }
    return table[agent];
}

// Ids past the end of the table, even those beyond the limit, give null without a log entry.
CCharData* AvCharDataFind(uint32_t agent) {
    return agent < s_data.table.Count() ? s_data.table[agent] : nullptr;
}

uint8_t AvCharDataGetLevel(uint32_t agent) {
    const CCharData* data = AvCharDataFind(agent);
    return data ? data->m_level : AV_CHAR_LEVEL_UNKNOWN;
}

// Slot 0 is the primary profession; any other slot reads the secondary one.
uint8_t AvCharDataGetProfession(uint32_t agent, uint32_t slot) {
    const CCharData* data = AvCharDataFind(agent);
    if (!data)
        return 0;
    return slot ? data->m_secondary : data->m_primary;
}

// Values may lie outside 0..1 because setters store them as given, so the limits are applied on
// reading. With a first value of 0.5 and a second of -0.2 the fraction is 0 while value1 still
// reads 0.5. Death empties the fraction and stops rate2, but leaves the maximum and value1
// readable.
AvCharBarStatus AvCharBarStatusOf(const CharBar& b, uint32_t status) {
    AvCharBarStatus out;
    const float f = b.value1 < b.value2 ? b.value1 : b.value2;
    out.fraction = f < 0 ? 0 : f > 1 ? 1 : f;
    out.max = b.max;
    out.rate2 = b.rate2;
    out.value1 = b.value1 < 0 ? 0 : b.value1;
    out.status = status;
    if (status & CHAR_STATUS_DEAD) {
        out.fraction = 0;
        out.rate2 = 0;
    }
    return out;
}

AvCharBarStatus AvCharDataGetBar(uint32_t agent, uint32_t bar) {
    ASSERTMSG(bar < AV_CHAR_STATS, "bar < AV_CHAR_STATS");
    const CCharData* data = AvCharDataFind(agent);
    // An unknown character reads as a full bar with a maximum of 0, not as an empty one.
    if (!data)
        return {1, 0, 0, 0, 0};
    return AvCharBarStatusOf(data->m_bars[bar], data->m_status);
}

uint32_t AvCharDataGetStatus(uint32_t agent) {
    const CCharData* data = AvCharDataFind(agent);
    return data ? data->m_status : 0;
}

bool AvCharDataIsKnown(uint32_t agent) {
    const CCharData* data = AvCharDataFind(agent);
    return data && data->m_level != AV_CHAR_LEVEL_UNKNOWN;
}

// Visits every slot up to the highest id asked for, so the cost follows that id and not the number
// of records. The time is in seconds, as the rates are per second.
void AvCharStepData(float dt) {
    for (CCharData* data : s_data.table) {
        if (!data)
            continue;
        for (CharBar& bar : data->m_bars)
            AvCharBarStep(&bar, dt);
    }
}

// The records were built by placement new, so their destructors are called by hand, and before the
// pool takes the memory back. Pointers handed out by AvCharDataGet or AvCharDataFind dangle
// afterwards.
void AvCharDataShutdown() {
    for (CCharData*& data : s_data.table) {
        if (data) {
            data->~CCharData();
            data = nullptr;
        }
    }
    s_data.table.Reallocate(0, 0);
    s_data.pool.FreeAll();
    s_data.count = 0;
}

unsigned AvCharDataGetCount() {
    return s_data.count;
}

// ---- Bar arithmetic ----

float AvCharClampedMove(float old, float change, float* applied) {
    float value = old + change;
    // A value at or below 0 (set so directly) never drops further.
    const float floor = old > 0 ? 0.0f : old;
    // The two limits cannot conflict, as the floor is at most 0. The applied change is what is
    // left after them: 0.9 moved by 0.5 stops at 1 and reports 0.1.
    if (value > 1)
        value = 1;
    if (value < floor)
        value = floor;
    if (applied)
        *applied = value - old;
    return value;
}

// Starts from the smaller value so that a hit shows at once. With values 0.4 and 0.9, a change of
// -0.1 makes the second 0.3; counted from 0.9 it would become 0.8 and the bar would still show
// 0.4.
void AvCharBarMoveSecond(CharBar* bar, float change, float* applied) {
    const float shown = bar->value1 < bar->value2 ? bar->value1 : bar->value2;
    bar->value2 = AvCharClampedMove(shown, change, applied);
}

// A rate of 0 skips the move altogether, so a value set directly outside the limits stays as it is
// instead of being clamped.
void AvCharBarStep(CharBar* bar, float dt) {
    if (bar->rate2 != 0)
        bar->value2 = AvCharClampedMove(bar->value2, bar->rate2 * dt, nullptr);
    if (bar->rate1 != 0)
        bar->value1 = AvCharClampedMove(bar->value1, bar->rate1 * dt, nullptr);
}

namespace {

// A change of maximum is added in points, not in proportion. From 100 to 150, a value of 0.5 is 50
// points, gains 50 and becomes 100/150; from 150 to 100, a value of 0.2 is 30 points, loses 50 and
// becomes -0.2. The rate keeps its points per second, so 0.3 of 100 becomes 0.2 of 150. The new
// maximum must not be 0, as it is the divisor.
void RescaleValue(float* value, float* rate, uint32_t oldMax, uint32_t newMax) {
    const float o = float(oldMax);
    const float m = float(newMax);
    const float points = o * *value;
    float extra = m - o;
    // Takes effect only for a value above 1: at 1.2 of 100 points, going to 150, the gain is cut
    // from 50 to 30 and the bar ends exactly full.
    if (extra > 0 && m - points < extra)
        extra = m - points;
    *value = (points + extra) / m;
    *rate = *rate * o / m;
}

} // namespace

void AvCharBarRescale(CharBar* bar, uint32_t max) {
    // Handled before any scaling, which would divide by it; the bar loses its values and rates
    // too.
    if (!max) {
        *bar = NEW_BAR;
        return;
    }
    // Without an old maximum there are no points to convert, so the fractions stay. The maximum is
    // stored last because both calls need the old one.
    if (bar->max) {
        RescaleValue(&bar->value1, &bar->rate1, bar->max, max);
        RescaleValue(&bar->value2, &bar->rate2, bar->max, max);
    }
    bar->max = max;
}

uint32_t AvCharDataApplyStatus(CCharData* data, uint32_t status, bool onlyNewlyDead) {
    const uint32_t old = data->m_status;
    const bool dead = status & CHAR_STATUS_DEAD;
    // With onlyNewlyDead, a repeated report of death keeps a second value set since the character
    // died; without it, each such report empties the bars again. Clearing the dead bit refills
    // nothing.
    if (dead && !(onlyNewlyDead && (old & CHAR_STATUS_DEAD))) {
        for (CharBar& bar : data->m_bars) {
            bar.value2 = 0;
            bar.rate2 = 0;
        }
    }
    data->m_status = status;
    return old ^ status;
}

// ---- Setters for an agent without a view ----

void AvCharDataSetGuild(uint32_t agent, uint32_t guild) {
    if (!FitsOk(guild, 0xFFFF, "guild", agent))
        return;
    if (CCharData* data = AvCharDataGet(agent))
        data->m_guild = uint16_t(guild);
}

void AvCharDataSetLevel(uint32_t agent, uint32_t level) {
    if (!FitsOk(level, 0xFF, "level", agent))
        return;
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    data->m_level = uint8_t(level);
    // Posted after the record is changed, so a window that reads the level back on this notice
    // finds the new one.
    const UiMsgAgentLevel notice = {agent, level};
    SvcPostUiRecord(UI_MSG_AGENT_LEVEL, notice);
}

void AvCharDataSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary) {
    // Both are checked before either is stored, so the pair changes together or not at all.
    if (!FitsOk(primary, 0xFF, "primary profession", agent) ||
        !FitsOk(secondary, 0xFF, "secondary profession", agent))
        return;
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    data->m_primary = uint8_t(primary);
    data->m_secondary = uint8_t(secondary);
    const UiMsgAgentProfessions notice = {agent, primary, secondary};
    SvcPostUiRecord(UI_MSG_AGENT_PROFESSIONS, notice);
}

// The flag is tested first, so a change it holds back is neither logged nor given a record.
void AvCharDataBarChange(uint32_t agent, uint32_t bar, float change, uint32_t flags) {
    if ((flags & 0x1) || !FiniteOk(change, "a change", agent))
        return;
    if (CharBar* b = Bar(agent, bar, "a change"))
        AvCharBarMoveSecond(b, change, nullptr);
}

// The amount is added as it comes, so a loss of health has to be negative: -0.125 takes an eighth
// of the bar.
void AvCharDataDamage(uint32_t agent, float amount, uint32_t flags) {
    if ((flags & 0x2) || !FiniteOk(amount, "damage", agent))
        return;
    if (CharBar* b = Bar(agent, AV_CHAR_STAT_HEALTH, "damage"))
        AvCharBarMoveSecond(b, amount, nullptr);
}

// Stored without clamping, since only a later step or move applies the limits.
void AvCharDataSetBarValueRate(uint32_t agent, uint32_t bar, float value, float rate) {
    if (!FiniteOk(value, "a value", agent) || !FiniteOk(rate, "a rate", agent))
        return;
    if (CharBar* b = Bar(agent, bar, "a value and rate")) {
        b->value1 = value;
        b->rate1 = rate;
    }
}

void AvCharDataSetBarSecond(uint32_t agent, uint32_t bar, float value) {
    if (!FiniteOk(value, "a second value", agent))
        return;
    if (CharBar* b = Bar(agent, bar, "a second value"))
        b->value2 = value;
}

// Keeps the fractions, unlike AvCharBarRescale: half of 100 points becomes half of 480.
void AvCharDataSetBarMax(uint32_t agent, uint32_t bar, uint32_t max) {
    if (CharBar* b = Bar(agent, bar, "a maximum"))
        b->max = max;
}

void AvCharDataSetBarRate(uint32_t agent, uint32_t bar, float rate) {
    if (!FiniteOk(rate, "a rate", agent))
        return;
    if (CharBar* b = Bar(agent, bar, "a rate"))
        b->rate2 = rate;
}

void AvCharDataEnergyChange(uint32_t agent, uint32_t bar, float change) {
    ASSERTMSG(bar == AV_CHAR_STAT_ENERGY, "stat == AV_CHAR_STAT_ENERGY");
    if (!FiniteOk(change, "an energy change", agent))
        return;
    if (CharBar* b = Bar(agent, bar, "an energy change"))
        AvCharBarMoveSecond(b, change, nullptr);
}

// Reports the whole mask as changed, whatever the record held before, and empties the bars on
// every report of death.
void AvCharDataSetStatus(uint32_t agent, uint32_t status, bool notify) {
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    AvCharDataApplyStatus(data, status, false);
    if (notify)
        PostStatus(agent, status, AV_CHAR_STATUS_UI_MASK);
}

// Reports only masked bits that differ, and posts nothing when there are none: going from 0x1 to
// 0x3 reports 0x2, going from 0x2 to 0x3 nothing.
void AvCharDataUpdateStatus(uint32_t agent, uint32_t status, bool notify) {
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    const uint32_t changed = AvCharDataApplyStatus(data, status, true) & AV_CHAR_STATUS_UI_MASK;
    if (notify && changed)
        PostStatus(agent, status, changed);
}

void AvCharDataSetTeamColour(uint32_t agent, uint32_t colour) {
    if (!FitsOk(colour, 0xFF, "team colour", agent))
        return;
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    data->m_teamColour = uint8_t(colour);
    AvViews().selectRefreshAgent(agent);
}

void AvCharDataSetSpecialAnimation(uint32_t agent, uint32_t index) {
    if (!FitsOk(index, 0xFF, "special animation", agent))
        return;
    if (CCharData* data = AvCharDataGet(agent))
        data->m_specialAnimation = uint8_t(index);
}
