/*
 * Turns the mission service's tournament and party records into the window's own structures, and
 * derives from them the list order, the phase, the detail texts and the layout of the parties
 * view. The public functions read the service through one replaceable table, so installing another
 * table redirects them all. For the parties view, a caller fetches the parties, takes the phase
 * from the tournament and passes both on for placement. Placements hold indices into that party
 * array, so it must stay unchanged while they are in use.
 */
#include "ui/game/pvp/autotourn/atntourn.h"

#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "text/coded.h"
#include "const/constkey.h"
#include "const/consttext.h"
#include "game/mission/msclitourn.h"
#include "pref/pref.h"

#include <algorithm>

namespace atntourn {

constexpr uint32_t TEXT_TYPE0_DESC[3] = {76871, 76873, 76875};
constexpr uint32_t TEXT_MONTH_JOIN = 88057;
constexpr uint32_t TEXT_SIZE_TYPE0 = 59856, TEXT_SIZE_TYPE1 = 61748;
constexpr uint32_t TEXT_PERIOD_OPEN = 59861, TEXT_PERIOD_THIRD = 59862;
constexpr uint32_t TEXT_PERIOD_STATUS = 73510, TEXT_PERIOD_LAST = 73511, TEXT_PERIOD_DONE = 59879;
constexpr uint32_t TEXT_SCHEDULE = 62465;
// Two parties that are both in this state are not shown as a pair, even when they name each other.
constexpr uint32_t STATE_BYE = 5;

// clang-format off
constexpr uint32_t s_monthTexts[13][5] = {
    {10666, 10666, 10666, 10666, 10666},
    {10666, 10690, 10696, 41160, 39732},
    {10696, 22078, 22072, 39738, 22084},
    {10690, 39732, 41564, 10660, 10666},
    {39738, 22084, 22078, 10702, 41564},
    {10666, 10690, 22072, 39738, 22078},
    {39732, 22078, 10690, 22066, 22084},
    {39738, 41564, 39732, 10660, 22078},
    {41160, 10666, 22072, 10702, 10690},
    {39732, 22066, 41160, 41564, 10696},
    {41564, 10702, 22084, 22072, 39732},
    {22084, 22072, 10678, 41160, 22078},
    {39732, 10666, 10690, 10660, 10696},
};
// Indexed by party state; states 0 and 11 have no wording, and AtnPartyStateText gives the same
// answer for 14 and above.
constexpr uint32_t s_stateTexts[14] = {
    ATN_TEXT_NONE, 61760, 61761, 61762, 61763, 63121, 63126,
    61764, 61765, 63123, 63122, ATN_TEXT_NONE, 63125, 63247,
};
// clang-format on

} // namespace atntourn

// The mission service keeps the server's words in their order under its own names.
AtnTournament AtnFromRecord(const MissionTournament& m) {
    AtnTournament t{};
    t.id = m.id;
    t.type = m.kind;
    t.name = m.nameText;
    t.description = m.a;
    t.startTime = m.b;
    t.endTime = m.c;
    // The service keeps this word as a delay from the record's arrival.
    t.thirdTime = m.receivedAt + m.startDelay;
    t.roundCount = m.value1;
    t.state = m.f;
    t.currentRound = m.value2;
    t.instanceCount = m.g2;
    t.size1 = m.g3;
    t.size2 = m.g4;
    t.extra = m.h;
    t.fee = m.j; // the service keeps j before i
    t.ticket = m.i;
    // The record's state word becomes the period, while the state field above is filled from f;
    // swapping the two would break both the phase and the status text.
    t.period = m.state;
    return t;
}

namespace atntourn {

const char16_t* Clock(uint32_t time) {
    return ConstTimeGetClockText(TimeUnixToFileTime(time), CONST_TIME_AM_PM);
}
const char16_t* Date(uint32_t time, bool form) {
    return ConstTimeFormatDate(TimeUnixToFileTime(time), form);
}

// Only section 1 filters. When one party of a pair is out, the other is still added and keeps the
// slot it had in the pair.
void Send(const CArray<AtnParty>& parties, uint32_t section, uint32_t index, uint32_t slot,
          CArray<AtnPlacement>* out) {
    // Only parties still in the tournament take part in the current round.
    if (section == 1 && !parties[index].active)
        return;
    out->Add(AtnPlacement{section, index, slot});
}

void Flat(const CArray<AtnParty>& parties, uint32_t section, CArray<AtnPlacement>* out) {
    for (uint32_t i = 0; i < parties.Count(); ++i)
        Send(parties, section, i, ATN_SLOT_SINGLE, out);
}

// Places mutual opponents side by side and everyone else after them. With opponents {1, 0, 0, -1},
// parties 0 and 1 get slots 0 and 1; party 2 names 0, which is already placed, and party 3 names
// nobody, so both follow in ATN_SLOT_SINGLE.
void Paired(const CArray<AtnParty>& parties, uint32_t section, CArray<AtnPlacement>* out) {
    const uint32_t n = parties.Count();
    CArray<uint8_t> placed(32);
    for (uint32_t i = 0; i < n; ++i)
        placed.Add(0);
    CArray<uint32_t> leftOver(32);
    uint32_t slot = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (placed[i])
            continue;
        // The opponent index comes from the server: it must name another party of the
        // instance that names this one back.
        const int32_t opp = parties[i].opponent;
        // A negative index becomes n, so the o < n test below fails before parties[o] is read.
        // That test has to stay first in the condition.
        const uint32_t o = opp >= 0 ? uint32_t(opp) : n;
        const bool paired = o < n && o != i && !placed[o] && parties[o].opponent == int32_t(i) &&
                            !(parties[i].state == STATE_BYE && parties[o].state == STATE_BYE);
        if (!paired) {
            placed[i] = 1;
            leftOver.Add(i);
            continue;
        }
        Send(parties, section, i, slot, out);
        Send(parties, section, o, slot + 1, out);
        placed[i] = placed[o] = 1;
        // Successive pairs alternate between slots 0/1 and 2/3, so a third pair is back at 0/1.
        slot = slot ? 0 : 2;
    }
    for (uint32_t k = 0; k < leftOver.Count(); ++k)
        Send(parties, section, leftOver[k], ATN_SLOT_SINGLE, out);
}

void Section(const CArray<AtnParty>& parties, uint32_t section, uint32_t filter,
             CArray<AtnPlacement>* out) {
    if (filter)
        Flat(parties, section, out);
    else
        Paired(parties, section, out);
}

} // namespace atntourn
namespace atntourn {

bool GetTournament(uint32_t id, AtnTournament* out) {
    const MissionTournament* m = id ? MissionCliGetTournament(id) : nullptr;
    // A record whose id differs from the one asked for counts as unknown, and out is left
    // untouched.
    if (!m || m->id != id)
        return false;
    *out = AtnFromRecord(*m);
    return true;
}

bool EnumTournaments(uint32_t* cursor, AtnTournament* out) {
    const MissionTournament* m = MissionCliEnumTournaments(cursor);
    if (m)
        *out = AtnFromRecord(*m);
    return m != nullptr;
}

bool GetParty(uint32_t id, uint32_t instance, uint32_t index, AtnParty* out) {
    const MissionTournRow* r = MissionCliGetTournamentEntry(id, instance, index);
    if (!r)
        return false;
    // Only the pointers to name and tag are kept, so the strings must outlive the AtnParty.
    // Opponent values above 0x7FFFFFFF, such as 0xFFFFFFFF, become -1 instead of overflowing the
    // signed index.
    AtnParty p{};
    p.name = r->name;
    p.tag = r->tag;
    p.opponent = r->value > 0x7FFFFFFF ? -1 : int32_t(r->value);
    const uint32_t whole[4] = {r->s1, r->s2, r->s3, r->s4};
    const uint32_t round[4] = {r->t1, r->t2, r->t3, r->t4};
    std::copy(whole, whole + 4, p.whole);
    std::copy(round, round + 4, p.round);
    p.wholeScore[0] = r->u1;
    p.wholeScore[1] = r->u2;
    p.roundScore[0] = r->w1;
    p.roundScore[1] = r->w2;
    p.number = r->x1;
    p.active = r->x2;
    p.rank = r->position;
    p.state = r->y;
    *out = p;
    return true;
}

void Touch(uint32_t id, uint32_t instance) {
    MissionCliTouchTournament(id, instance);
}

constexpr AtnSvcProcs s_defaults = {
    .getTournament = GetTournament,
    .enumTournaments = EnumTournaments,
    .partyCount = MissionCliGetRoundRowCount,
    .getParty = GetParty,
    .touch = Touch,
    .ownInstance = MissionCliGetRegistrationType,
    .prefGetValue = PrefGetValue,
    .prefSetValue = PrefSetValue,
    .prefGetFlag = PrefGetFlag,
    .prefSetFlag = PrefSetFlag,
};
// Initialized statically, so the default table is already in place when initializers in other
// source files run.
constinit CUpcall<AtnSvcProcs> s_svc(&s_defaults);

} // namespace atntourn

void AtnSvcInstall(const AtnSvcProcs* procs) {
    atntourn::s_svc.Install(procs);
}
const AtnSvcProcs& AtnSvc() {
    return atntourn::s_svc.Get();
}

using namespace atntourn;

// The id settles equal start times; std::sort is not stable, so without it such tournaments could
// change places between refreshes.
bool AtnListBefore(const AtnTournament& a, const AtnTournament& b) {
    if (a.startTime != b.startTime)
        return a.startTime < b.startTime;
    return a.id < b.id;
}

void AtnListTournaments(CArray<AtnTournament>* out) {
    out->Clear();
    uint32_t cursor = 0;
    AtnTournament t;
    // The cursor only moves forward; the bound keeps a faulty source from looping.
    for (uint32_t n = 0; n < 0x10000 && AtnSvc().enumTournaments(&cursor, &t); ++n)
        if (t.id)
            out->Add(t);
    std::sort(out->Ptr(), out->Ptr() + out->Count(), AtnListBefore);
}

// The order of the tests matters. Period 1 means registration whatever the rounds say, and round 0
// is tested before the comparison so that a tournament with 0 rounds is not started rather than
// finished. With 4 rounds, round 3 is still playing and round 4 is finished.
uint32_t AtnPhaseOf(const AtnTournament& t) {
    if (t.period == 1)
        return ATN_PHASE_REGISTRATION;
    if (t.currentRound == 0)
        return ATN_PHASE_NOT_STARTED;
    if (t.currentRound >= t.roundCount)
        return ATN_PHASE_FINISHED;
    return ATN_PHASE_PLAYING;
}

const char16_t* AtnFormatStatus(const AtnTournament& t) {
    return ConstTournamentFormatStatus(t.state, t.roundCount, t.currentRound);
}

void AtnMonthTexts(uint32_t month, uint32_t out[5]) {
    const uint32_t row = month >= 1 && month <= 12 ? month : 0;
    std::copy(s_monthTexts[row], s_monthTexts[row] + 5, out);
}

// Counts days in years that begin on 1 March, which puts the leap day at the end of the year. For
// time 0, z is 719468, era 4, doe 135080, yoe 369 and doy 306, so mp is 10 and the result is month
// 1. The unsigned input keeps z positive, so plain division is enough.
uint32_t AtnMonthOf(uint32_t unixSeconds) {
    // Civil date from a day count (proleptic Gregorian calendar).
    const int64_t z = int64_t(unixSeconds / 86400) + 719468;
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    return uint32_t(mp < 10 ? mp + 3 : mp - 9);
}

const char16_t* AtnFormatDescription(const AtnTournament& t) {
    if (t.description == ATN_TEXT_NONE)
        return nullptr;
    if (t.type != 1)
        return TextEncode(t.description, TEXT_PARAM_CODED1, TextEncodeId(TEXT_TYPE0_DESC[0]),
                          TEXT_PARAM_CODED1 + 1, TextEncodeId(TEXT_TYPE0_DESC[1]),
                          TEXT_PARAM_CODED1 + 2, TextEncodeId(TEXT_TYPE0_DESC[2]), 0);
    // The end time picks the month row. For month 3 the row is {10690, 39732, 41564, 10660,
    // 10666}: 10660 fills the first parameter, 10666, 41564 and 39732 are joined for the second,
    // and 10690 fills the third.
    uint32_t m[5];
    AtnMonthTexts(AtnMonthOf(t.endTime), m);
    const char16_t* joined =
        TextEncode(TEXT_MONTH_JOIN, TEXT_PARAM_CODED1, TextEncodeId(m[4]), TEXT_PARAM_CODED1 + 1,
                   TextEncodeId(m[2]), TEXT_PARAM_CODED1 + 2, TextEncodeId(m[1]), 0);
    return TextEncode(t.description, TEXT_PARAM_CODED1, TextEncodeId(m[3]), TEXT_PARAM_CODED1 + 1,
                      joined, TEXT_PARAM_CODED1 + 2, TextEncodeId(m[0]), 0);
}

// Wraps a text chosen by period in the common schedule text. Period 0 shows the start date once,
// between the start and end clock times. A period above 5 gives null, which callers must handle.
const char16_t* AtnFormatSchedule(const AtnTournament& t) {
    const char16_t* inner = nullptr;
    switch (t.period) {
    case 0:
        inner = TextEncode(TEXT_PERIOD_OPEN, TEXT_PARAM_CODED1, Clock(t.startTime),
                           TEXT_PARAM_CODED1 + 1, Date(t.startTime, true), TEXT_PARAM_CODED1 + 2,
                           Clock(t.endTime), 0);
        break;
    case 1:
        inner = TextEncode(TEXT_PERIOD_THIRD, TEXT_PARAM_CODED1, Clock(t.thirdTime),
                           TEXT_PARAM_CODED1 + 1, Date(t.thirdTime, true), 0);
        break;
    case 2:
    case 3:
        inner = TextEncode(TEXT_PERIOD_STATUS, TEXT_PARAM_CODED1, AtnFormatStatus(t), 0);
        break;
    case 4:
        inner = TextEncode(TEXT_PERIOD_LAST, TEXT_PARAM_CODED1, AtnFormatStatus(t), 0);
        break;
    case 5:
        inner = TextEncodeId(TEXT_PERIOD_DONE);
        break;
    default:
        return nullptr; // no wording for other periods
    }
    return TextEncode(TEXT_SCHEDULE, TEXT_PARAM_CODED1, inner, 0);
}

const char16_t* AtnFormatSize(const AtnTournament& t) {
    return TextEncode(t.type == 1 ? TEXT_SIZE_TYPE1 : TEXT_SIZE_TYPE0, TEXT_PARAM_NUM1, t.size1,
                      TEXT_PARAM_NUM1 + 1, t.size2, 0);
}

uint32_t AtnPartyStateText(uint32_t state) {
    return state < 14 ? s_stateTexts[state] : ATN_TEXT_NONE;
}

// Stops at the first party that cannot be read instead of skipping it, so that a position in out
// equals the index in the instance. The opponent indices depend on this; one that points past a
// shortened list makes its party a single.
void AtnGetParties(uint32_t id, uint32_t instance, CArray<AtnParty>* out) {
    out->Clear();
    const uint32_t n = AtnSvc().partyCount(id, instance);
    AtnParty p;
    for (uint32_t i = 0; i < n && AtnSvc().getParty(id, instance, i, &p); ++i)
        out->Add(p);
}

// While playing, an active party is placed twice, in section 1 for the round and in section 2 for
// the standings; four parties with one out give 3 + 4 = 7 placements. The filter affects section
// 1, and section 2 only once the tournament is finished; a non-zero filter lists parties in index
// order without pairs. An unknown phase or an empty party list leaves out empty.
void AtnPlaceParties(const CArray<AtnParty>& parties, uint32_t phase, uint32_t filter,
                     CArray<AtnPlacement>* out) {
    out->Clear();
    if (!parties.Count())
        return;
    switch (phase) {
    case ATN_PHASE_REGISTRATION:
        Flat(parties, 0, out);
        break;
    case ATN_PHASE_NOT_STARTED:
        Section(parties, 1, filter, out);
        break;
    case ATN_PHASE_PLAYING:
        Section(parties, 1, filter, out);
        Flat(parties, 2, out);
        break;
    case ATN_PHASE_FINISHED:
        Section(parties, 2, filter, out);
        break;
    default:
        break;
    }
}
