/*
 * Checks each change to a character, packs it into an AvCharChange and offers it to the agent's
 * view. A false answer from the view hook sends most setters on to the agent's data record, so a
 * change lands in one place or the other, not both. Agent and bar numbers are checked before
 * either is touched, and a bad one ends the call with a log line. The callback table at the end
 * exposes these functions to the character client, and there a single callback may cover several
 * of them.
 */
#include "agentview/avcharentry.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "agentview/avapi.h"
#include "agentview/avchardata.h"
#include "agentview/avcharframe.h"
#include "agentview/aveffect.h"
#include "agentview/avitem.h"
#include "agentview/avmgr.h"
#include "agentview/avviews.h"
#include "game/char/chcliview.h"
#include "composite/compapi.h"

namespace {

// Agent ids come from the server: 0 names no character and is refused like an id beyond the
// table, with a log line instead of a stop.
bool AgentOk(uint32_t agent, const char* what) {
    // Valid ids run from 1 to AV_CHAR_DATA_MAX_AGENT - 1.
    if (agent && agent < AV_CHAR_DATA_MAX_AGENT)
        return true;
    LogMsg(LOG_ERROR, "%s: no character can have agent id %u, dropped", what, unsigned(agent));
    return false;
}

// Unlike agent 0, bar 0 is valid. The number is unsigned, so a negative value passed by a caller
// arrives as a huge one and is refused too.
bool EntryBarOk(uint32_t bar, const char* what) {
    if (bar < AV_CHAR_STATS)
        return true;
    LogMsg(LOG_ERROR, "%s: bar %u does not exist, dropped", what, unsigned(bar));
    return false;
}

// True when the agent's character view took the change.
bool ToView(uint32_t agent, AvCharChange change) {
    // False is what makes a caller write the record instead, so a hook must return true only when
    // it has really taken the change.
    return AvViews().charChange(agent, change);
}

// Builds a change that carries whole numbers. The struct is value-initialised first, so the bar,
// source and flags of such a change hold no leftover data.
AvCharChange Word(AvCharChangeKind kind, uint32_t word, uint32_t word2 = 0) {
    AvCharChange c{};
    c.kind = kind;
    c.word = word;
    c.word2 = word2;
    return c;
}

// Builds a change that carries a bar number and floats. Callers with more to say, such as source,
// skill or flags, fill those fields in afterwards.
AvCharChange BarChange(AvCharChangeKind kind, uint32_t bar, float value, float rate = 0) {
    AvCharChange c{};
    c.kind = kind;
    c.bar = bar;
    c.value = value;
    c.rate = rate;
    return c;
}

} // namespace

// The order of the conditions matters: a refused id stops before the view is asked, and the record
// is written only when the view did not take the change. The other setters with a fallback follow
// the same pattern.
void AvSetCharWord0(uint32_t agent, uint32_t guild) {
    if (AgentOk(agent, "AvSetCharWord0") && !ToView(agent, Word(AV_CHAR_CHANGE_GUILD, guild)))
        AvCharDataSetGuild(agent, guild);
}

void AvSetCharWord0AndRefresh(uint32_t agent, uint32_t guild) {
    if (AgentOk(agent, "AvSetCharWord0AndRefresh"))
        ToView(agent, Word(AV_CHAR_CHANGE_GUILD_REFRESH, guild));
}

void AvSetLevel(uint32_t agent, uint32_t level) {
    if (AgentOk(agent, "AvSetLevel") && !ToView(agent, Word(AV_CHAR_CHANGE_LEVEL, level)))
        AvCharDataSetLevel(agent, level);
}

// Differs from AvSetLevel only in the kind the view receives. Without a view both store the plain
// level, so a view created later cannot tell that a level-up took place.
void AvLevelUp(uint32_t agent, uint32_t level) {
    if (AgentOk(agent, "AvLevelUp") && !ToView(agent, Word(AV_CHAR_CHANGE_LEVEL_UP, level)))
        AvCharDataSetLevel(agent, level);
}

// The primary profession travels in word and the secondary in word2; swapping them would swap the
// professions in the view but not in the record.
void AvSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary) {
    if (AgentOk(agent, "AvSetProfessions") &&
        !ToView(agent, Word(AV_CHAR_CHANGE_PROFESSIONS, primary, secondary)))
        AvCharDataSetProfessions(agent, primary, secondary);
}

// The agent is checked before the bar, so a call wrong in both logs only the agent. Without a view
// this sets the bar's second value, whereas AvSetBarRange stores a value together with its rate.
void AvSetBarValue(uint32_t agent, uint32_t bar, float value) {
    if (AgentOk(agent, "AvSetBarValue") && EntryBarOk(bar, "AvSetBarValue") &&
        !ToView(agent, BarChange(AV_CHAR_CHANGE_BAR_VALUE, bar, value)))
        AvCharDataSetBarSecond(agent, bar, value);
}

void AvSetCharByte5(uint32_t agent, uint32_t teamColour) {
    if (AgentOk(agent, "AvSetCharByte5") &&
        !ToView(agent, Word(AV_CHAR_CHANGE_TEAM_COLOUR, teamColour)))
        AvCharDataSetTeamColour(agent, teamColour);
}

void AvSetCharByte7(uint32_t agent, uint32_t specialAnimation) {
    if (AgentOk(agent, "AvSetCharByte7") &&
        !ToView(agent, Word(AV_CHAR_CHANGE_SPECIAL_ANIMATION, specialAnimation)))
        AvCharDataSetSpecialAnimation(agent, specialAnimation);
}

// The bar is fixed to health, so no bar check is needed. Source and skill reach only a view; the
// record is given just the amount and the flags.
void AvSetFloatStat(uint32_t agent, uint32_t source, float amount, uint32_t skill, uint32_t flags) {
    if (!AgentOk(agent, "AvSetFloatStat"))
        return;
    AvCharChange c = BarChange(AV_CHAR_CHANGE_DAMAGE, AV_CHAR_STAT_HEALTH, amount);
    c.source = source;
    c.word = skill;
    c.flags = flags;
    if (!ToView(agent, c))
        AvCharDataDamage(agent, amount, flags);
}

void AvResetStatus(uint32_t agent, uint32_t kind) {
    if (AgentOk(agent, "AvResetStatus"))
        ToView(agent, Word(AV_CHAR_CHANGE_STATUS_KIND, kind));
}

// As with damage, the record never learns the source or the skill. The skill rides in word, the
// field that AvSetBarFlagValue uses for a maximum.
void AvSetBarTarget(uint32_t agent, uint32_t source, uint32_t bar, float change, uint32_t skill,
                    uint32_t flags) {
    if (!AgentOk(agent, "AvSetBarTarget") || !EntryBarOk(bar, "AvSetBarTarget"))
        return;
    AvCharChange c = BarChange(AV_CHAR_CHANGE_BAR_CHANGE, bar, change);
    c.source = source;
    c.word = skill;
    c.flags = flags;
    if (!ToView(agent, c))
        AvCharDataBarChange(agent, bar, change, flags);
}

void AvSetBarRange(uint32_t agent, uint32_t bar, float value, float rate) {
    if (AgentOk(agent, "AvSetBarRange") && EntryBarOk(bar, "AvSetBarRange") &&
        !ToView(agent, BarChange(AV_CHAR_CHANGE_BAR_RANGE, bar, value, rate)))
        AvCharDataSetBarValueRate(agent, bar, value, rate);
}

// The maximum is a whole number and goes in word; the float value stays 0.
void AvSetBarFlagValue(uint32_t agent, uint32_t bar, uint32_t max) {
    if (!AgentOk(agent, "AvSetBarFlagValue") || !EntryBarOk(bar, "AvSetBarFlagValue"))
        return;
    AvCharChange c = BarChange(AV_CHAR_CHANGE_BAR_MAX, bar, 0);
    c.word = max;
    if (!ToView(agent, c))
        AvCharDataSetBarMax(agent, bar, max);
}

void AvSetBarRate(uint32_t agent, uint32_t bar, float rate) {
    if (AgentOk(agent, "AvSetBarRate") && EntryBarOk(bar, "AvSetBarRate") &&
        !ToView(agent, BarChange(AV_CHAR_CHANGE_BAR_RATE, bar, 0, rate)))
        AvCharDataSetBarRate(agent, bar, rate);
}

// The stat is asserted, not range-checked like the other bars: callers must pass
// AV_CHAR_STAT_ENERGY and nothing else. The amount is a change, not a new level.
void AvSetEnergy(uint32_t agent, uint32_t stat, float change) {
    ASSERTMSG(stat == AV_CHAR_STAT_ENERGY, "stat == AV_CHAR_STAT_ENERGY");
    if (AgentOk(agent, "AvSetEnergy") &&
        !ToView(agent, BarChange(AV_CHAR_CHANGE_ENERGY, stat, change)))
        AvCharDataEnergyChange(agent, stat, change);
}

void AvSetStateFlags(uint32_t agent, uint32_t status) {
    if (AgentOk(agent, "AvSetStateFlags") &&
        !ToView(agent, Word(AV_CHAR_CHANGE_STATUS_SET, status)))
        AvCharDataSetStatus(agent, status, true);
}

// A set and an update stay apart on both paths, with a change kind and a record function of their
// own, so one cannot stand in for the other.
void AvUpdateStateFlags(uint32_t agent, uint32_t status) {
    if (AgentOk(agent, "AvUpdateStateFlags") &&
        !ToView(agent, Word(AV_CHAR_CHANGE_STATUS_UPDATE, status)))
        AvCharDataUpdateStatus(agent, status, true);
}

// Works on the record directly and does not ask the view, unlike the setters above.
void AvResetCharData(uint32_t agent) {
    if (!AgentOk(agent, "AvResetCharData"))
        return;
    // Only a record that exists has anything to forget.
    if (IAgentView::CCharData* data = AvCharDataFind(agent))
        data->Reset();
}

namespace {

// Spreads one callback over eight entry points by kind. The value is ignored for clearing links
// and for marking the view changed, which need only the agent. An unlisted kind goes on to the
// null table's handler.
void CharData(CharCliViewData what, uint32_t agent, uint32_t value) {
    switch (what) {
    case CHAR_VIEW_DATA_WORD0:
        AvSetCharWord0(agent, value);
        break;
    case CHAR_VIEW_DATA_WORD0_AND_PLAY:
        AvSetCharWord0AndRefresh(agent, value);
        break;
    case CHAR_VIEW_DATA_BYTE5:
        AvSetCharByte5(agent, value);
        break;
    case CHAR_VIEW_DATA_BYTE7:
        AvSetCharByte7(agent, value);
        break;
    case CHAR_VIEW_DATA_VALUE:
        AvSetCharDataValue(agent, value);
        break;
    case CHAR_VIEW_DATA_CLEAR_LINKS:
        AvClearLinks(agent);
        break;
    case CHAR_VIEW_DATA_GLOW:
        AvStartGlow(agent, value);
        break;
    case CHAR_VIEW_DATA_MARK_CHANGED:
        AvMarkViewChanged(agent);
        break;
    default:
        // A kind no report carries.
        CharCliViewNull().setCharData(what, agent, value);
        break;
    }
}

// Starts as a copy of the null table, so a callback not assigned below keeps the null behaviour. A
// callback added to CharCliViewProcs therefore does nothing here until it is assigned.
CharCliViewProcs MakeCharCliViews() {
    CharCliViewProcs v = CharCliViewNull();
    v.resetCharData = AvResetCharData;
    // The map window and the game screen hear of both.
    v.setControlledAgent = AvSetControlledAgent;
    v.placeMarker = [](uint32_t marker) { AvPlaceMarker(marker); };
    v.compositeGetSummary = [](uint32_t* summary) {
        uint32_t words[COMPOSITE_SUMMARY_WORDS];
        const bool known = CompositeGetSummary(nullptr, words) != 0;
        *summary = words[0];
        return known;
    };
    v.setBarValue = AvSetBarValue;
    v.setBarRate = AvSetBarRate;
    v.setBarFlagValue = AvSetBarFlagValue;
    v.setBarTarget = AvSetBarTarget;
    v.setBarRange = AvSetBarRange;
    v.setFloatStat = AvSetFloatStat;
    v.setEnergy = AvSetEnergy;
    v.setCharData = CharData;
    // The flag chooses between two entry points: level 10 with levelUp set reaches
    // AvLevelUp(agent, 10), and without it AvSetLevel(agent, 10).
    v.setLevel = [](uint32_t agent, uint32_t level, bool levelUp) {
        if (levelUp)
            AvLevelUp(agent, level);
        else
            AvSetLevel(agent, level);
    };
    // True means update, false means set; reversing the branches would send every status word down
    // the wrong path.
    v.setStateFlags = [](uint32_t agent, uint32_t status, bool update) {
        if (update)
            AvUpdateStateFlags(agent, status);
        else
            AvSetStateFlags(agent, status);
    };
    v.resetStatus = AvResetStatus;
    v.queueEffect = [](uint32_t code, uint32_t agent, uint32_t a, uint32_t b) {
        AvQueueEffect(code, agent, a, b);
    };
    v.queueEffectFloat = AvQueueEffectFloat;
    v.queueControlledEffect10 = [](const AgentPoint& point, uint32_t carried, uint32_t effect,
                                   uint32_t size, uint32_t extra) {
        AvQueueControlledEffect10(point, carried, effect, size, extra);
    };
    v.setProfessions = AvSetProfessions;
    v.playLipSyncSound = [](uint32_t agent, const char16_t* path, uint32_t flags) {
        AvPlayLipSyncSound(agent, path, flags);
    };
    v.mannequinBuild = AvMannequinBuild;
    v.mannequinClear = AvMannequinClear;
    v.mannequinSet = AvMannequinSet;
    v.testDebugFlags = AvTestDebugFlags;
    return v;
}

} // namespace

// The table is built on the first call, not at program start, so it does not depend on the order
// in which other files' globals are set up. Later calls return the same object, and callers may
// keep the reference.
const CharCliViewProcs& AvCharCliViews() {
    static const CharCliViewProcs s_procs = MakeCharCliViews();
    return s_procs;
}
