// The observer's team ranking and the score history by time slice.
#include <algorithm>

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "game/char/chcli_local.h"
#include "game/char/chcliview.h"

namespace {

// Squared limits, compared with dx * dx + dy * dy so that no square root is needed: 1250 becomes
// 1,562,500 and 2000 becomes 4,000,000.
constexpr float OBS_NEAR_SQ = 1250.0f * 1250.0f;
constexpr float OBS_MID_SQ = 2000.0f * 2000.0f;
constexpr float OBS_SCORE_OBSERVED = 100.0f;

// The search is by token, so `teams` must be in ascending token order. On a miss `at` receives the
// place where the token belongs.
CharCliTeamScore* ObsFindTeam(CArray<CharCliTeamScore>& teams, uint32_t token, unsigned* at) {
    return CharCliSortedFind(teams, token, &CharCliTeamScore::token, at);
}

bool ObsCharCounts(const CharClient::CChar* character) {
    using CharClient::CChar;
    return character->IsPlayer() ||
           (character->m_flags &
            (CChar::FLAG_NPC_SIDE_A | CChar::FLAG_NPC_SIDE_B | CChar::FLAG_GAME_LISTED));
}

} // namespace

namespace CharClient {

// The timer is registered by this object's address, so it must be gone before the object is.
CObserver::~CObserver() {
    AgentTimerUnschedule(this);
}

// With agent and marker both 0 there is no reference point, so a later SortTeams returns before it
// scores, posts or starts the timer.
void CObserver::Reset() {
    AgentTimerUnschedule(this);
    m_teams.SetCount(0);
    m_timerFlags = 0;
    m_rankDue = 0;
    m_agent = 0;
    m_marker = 0;
}

// Agent and marker exclude each other. Both are set before SortTeams, which reads them to choose
// its reference point.
void CObserver::ObserveAgent(uint32_t agent) {
    m_agent = agent;
    m_marker = 0;
    CharCliViews().setControlledAgent(agent);
    SortTeams();
}

// The agent must be zeroed here: SortTeams prefers a valid agent, so one left over would hide the
// marker.
void CObserver::ObserveMarker(uint32_t marker) {
    m_agent = 0;
    m_marker = marker;
    CharCliViews().placeMarker(marker);
    SortTeams();
}

// Rebuilds the teams from the players, scores them by characters near the reference point, posts
// the tokens from highest to lowest score and sets up the next pass. When no reference point is
// found, the teams stay listed with score 0 and nothing is posted.
void CObserver::SortTeams() {
    CharCliContext* context = CharCliCtx();
    // Ranking reads agents: without the agent layer there is nothing to rank.
    if (!context || !PropContextGetSlot(PROP_SLOT_AGENT))
        return;
    m_teams.SetCount(0);
    for (const CharCliPlayerEntry& player : context->players) {
        if (!player.agent || !AgentIsValid(player.agent))
            continue;
        const uint32_t token = AgentGetTeamToken(player.agent);
        unsigned at = 0;
        // Inserting at the found place keeps token order and drops duplicates: tokens 7, 3, 7 give
        // 3, 7. Token 0 is no team.
        if (token && !ObsFindTeam(m_teams, token, &at))
            m_teams.InsertAt(at, CharCliTeamScore{0.0f, token});
    }
    float refX = 0.0f, refY = 0.0f;
    // An agent that is no longer valid falls through to the marker test. ObserveAgent zeroed the
    // marker, so the pass then ends in the last branch.
    if (m_agent && AgentIsValid(m_agent)) {
        AgentGetPositionXy(&refX, &refY, m_agent);
    } else if (m_marker) {
        AgentPoint point;
        if (m_marker >= CharCliMarkerCount() || !CharCliMarkerPointGet(m_marker, &point)) {
            LogMsg(LOG_ERROR, "Observer: marker %u is not in the marker table", unsigned(m_marker));
            return;
        }
        refX = point.x;
        refY = point.y;
    } else {
        return;
    }
    for (CharCliTeamScore& team : m_teams)
        team.score = 0.0f;
    const uint32_t target = CharCliViews().getManualTarget();
    for (const CChar* character : context->chars) {
        const uint32_t agent = character->m_agent;
        if (!ObsCharCounts(character) || !AgentIsValid(agent))
            continue;
        // Only teams with a listed player have an entry, so an NPC of another team, or one with
        // token 0, adds nothing.
        CharCliTeamScore* team = ObsFindTeam(m_teams, AgentGetTeamToken(agent), nullptr);
        if (!team)
            continue;
        // The observed agent and the manual target get the flat score in place of a distance
        // score; an agent that is both gets it once. With one more member at 1500, the team scores
        // 100.5.
        if (agent == m_agent || (target && agent == target)) {
            team->score += OBS_SCORE_OBSERVED;
            continue;
        }
        float x, y;
        AgentGetPositionXy(&x, &y, agent);
        const float dx = x - refX, dy = y - refY;
        const float d2 = dx * dx + dy * dy;
        // At distance 1500 the square is 2,250,000, between the two limits, so the character adds
        // 0.5. Beyond 2000 it still adds 0.25.
        team->score += d2 <= OBS_NEAR_SQ ? 1.0f : d2 <= OBS_MID_SQ ? 0.5f : 0.25f;
    }
    std::sort(
        m_teams.begin(), m_teams.end(),
        [](const CharCliTeamScore& a, const CharCliTeamScore& b) { return a.score > b.score; });
    // The message points into this local array, which is gone once the function returns.
    CArray<uint32_t> tokens(16);
    for (const CharCliTeamScore& team : m_teams)
        tokens.Add(team.token);
    CharCliPost(UI_MSG_CHAR_OBSERVE_TEAMS,
                {tokens.Count(), reinterpret_cast<uintptr_t>(tokens.Ptr())});
    // Back to token order, which ObsFindTeam depends on.
    std::sort(
        m_teams.begin(), m_teams.end(),
        [](const CharCliTeamScore& a, const CharCliTeamScore& b) { return a.token < b.token; });
    // Each completed pass sets up the next. If a timer pass returns early above, the repetition
    // stops until SortTeams is called from elsewhere.
    m_timerFlags |= TIMER_RANK;
    m_rankDue = AgentGetTime() + CHAR_OBSERVE_RANK_MS;
    const uint32_t due[2] = {0, m_rankDue};
    CharCliTimerReschedule(this, m_timerFlags, 2, due);
}

void CObserver::OnTimer() {
    // Only the expiry that matches the current due time ranks. The flag is cleared first because
    // SortTeams sets it again; clearing it afterwards would cancel the new pass.
    if ((m_timerFlags & TIMER_RANK) && m_rankDue == Target()) {
        m_timerFlags &= ~TIMER_RANK;
        SortTeams();
    }
    const uint32_t due[2] = {0, m_rankDue};
    CharCliTimerReschedule(this, m_timerFlags, 2, due);
}

// Score table.

void CScoreTable::Clear() {
    for (CArray<uint32_t>& kind : m_kinds)
        kind.SetCount(0);
    m_kindCount = 0;
    m_timeSliceCount = 0;
}

// Can be less than m_timeSliceCount: a kind absent from the latest slices is not extended.
uint32_t CScoreTable::SliceCount(uint32_t kind) const {
    return kind < m_kindCount ? m_kinds[kind].Count() / CHAR_SCORE_SLICE_VALUES : 0;
}

// Values come kind by kind, lowest mask bit first, with all slices of a kind together. Mask 0x5
// with 3 slices fills kind 0 from the first half and kind 2 from the second. The check precedes
// Clear, so a rejected message leaves the old table intact.
bool CScoreTable::SetAll(uint32_t sliceCount, uint32_t kindMask, uint32_t valueCount,
                         const uint32_t* values) {
    // Computed in 64 bits so that a huge slice count cannot wrap round to match valueCount.
    const uint64_t needed =
        uint64_t(CHAR_SCORE_SLICE_VALUES) * sliceCount * uint32_t(__builtin_popcount(kindMask));
    if (needed != valueCount) {
        LogMsg(LOG_ERROR, "Score history: %u values for %u slices of mask %#x, dropped",
               unsigned(valueCount), unsigned(sliceCount), unsigned(kindMask));
        return false;
    }
    Clear();
    const uint32_t* next = values;
    // `mask & (mask - 1)` drops the lowest set bit: 0x5, then 0x4, then 0.
    for (uint32_t mask = kindMask; mask; mask &= mask - 1) {
        const uint32_t kind = MathLowBitPos(mask);
        // This is the highest kind plus one, not the number of kinds with data; kinds in between
        // may be empty.
        if (kind + 1 > m_kindCount)
            m_kindCount = kind + 1;
        m_kinds[kind].Assign(next, sliceCount * CHAR_SCORE_SLICE_VALUES);
        next += sliceCount * CHAR_SCORE_SLICE_VALUES;
    }
    m_timeSliceCount = sliceCount;
    return true;
}

// Slices must arrive in order: a repeated or skipped index differs from m_timeSliceCount and is
// dropped.
bool CScoreTable::AddSlice(uint32_t slice, uint32_t kindMask, uint32_t valueCount,
                           const uint32_t* values) {
    const uint32_t kinds = uint32_t(__builtin_popcount(kindMask));
    if (valueCount != CHAR_SCORE_SLICE_VALUES * kinds || slice != m_timeSliceCount) {
        LogMsg(LOG_ERROR, "Score slice %u (of %u): %u values for mask %#x, dropped",
               unsigned(slice), unsigned(m_timeSliceCount), unsigned(valueCount),
               unsigned(kindMask));
        return false;
    }
    if ((uint64_t(slice) + 1) * CHAR_SCORE_SLICE_VALUES > CHAR_MAX_SCORE_VALUES) {
        LogMsg(LOG_ERROR, "Score slice %u beyond the score table's limit, dropped",
               unsigned(slice));
        return false;
    }
    const uint32_t* next = values;
    for (uint32_t mask = kindMask; mask; mask &= mask - 1) {
        const uint32_t kind = MathLowBitPos(mask);
        if (kind + 1 > m_kindCount)
            m_kindCount = kind + 1;
        CArray<uint32_t>& data = m_kinds[kind];
        const unsigned old = data.Count();
        const unsigned want = (slice + 1) * CHAR_SCORE_SLICE_VALUES;
        // Pads with zeros the slices this kind missed, so a slice has the same offset in each
        // kind. A kind first seen in slice 2 gets two zero slices before its values.
        if (old < want) {
            data.SetCount(want);
            MemZero(data.Ptr() + old, (want - old) * sizeof(uint32_t));
        }
        MemCopy(data.Ptr() + slice * CHAR_SCORE_SLICE_VALUES, next,
                CHAR_SCORE_SLICE_VALUES * sizeof(uint32_t));
        next += CHAR_SCORE_SLICE_VALUES;
    }
    ++m_timeSliceCount;
    return true;
}

// Leaves the cursor one past the kind found. With data in kinds 0 and 2 it stops at 1, then 3,
// then returns false.
bool CScoreTable::NextKind(uint32_t* cursor) const {
    while (*cursor < m_kindCount) {
        if (m_kinds[(*cursor)++].Count())
            return true;
    }
    *cursor = m_kindCount;
    return false;
}

// Slices lie end to end, so stepping by the slice size stays in one column. Returns how many
// values were written, at most `max`.
uint32_t CScoreTable::GetColumn(uint32_t kind, uint32_t column, uint32_t* out, uint32_t max) const {
    if (kind >= m_kindCount || column >= CHAR_SCORE_SLICE_VALUES)
        return 0;
    const CArray<uint32_t>& data = m_kinds[kind];
    uint32_t n = 0;
    for (unsigned i = column; i < data.Count() && n < max; i += CHAR_SCORE_SLICE_VALUES)
        out[n++] = data[i];
    return n;
}

} // namespace CharClient

// Returns nothing itself: the ranking reaches the windows through the message SortTeams posts.
void CharCliObserverGetState() {
    if (CharCliNotes* notes = CharCliNotesGet())
        notes->observer.SortTeams();
}

void CharCliOnObserveAgent(uint32_t agent, uint32_t select) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    notes->observer.ObserveAgent(agent);
    if (select)
        CharCliViews().setTarget(agent);
}

void CharCliOnObserveMarker(uint32_t marker) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    notes->observer.ObserveMarker(marker);
    CharCliViews().setTarget(0);
}

// Start with the cursor at 0. `kind` is written only when the result is true.
bool CharCliScoreEnum(uint32_t* cursor, uint32_t* kind) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return false;
    if (!notes->scores.NextKind(cursor))
        return false;
    *kind = *cursor - 1;
    return true;
}

uint32_t CharCliScoreSetChoice(uint32_t kind, uint32_t column, uint32_t* out, uint32_t max) {
    CharCliNotes* notes = CharCliNotesGet();
    return notes ? notes->scores.GetColumn(kind, column, out, max) : 0;
}

uint32_t CharCliScoreGetSliceCount() {
    CharCliNotes* notes = CharCliNotesGet();
    return notes ? notes->scores.m_timeSliceCount : 0;
}
