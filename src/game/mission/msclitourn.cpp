// Tournaments: the two tables of a batch, registrations, round rows and the notice.
#include "game/mission/msclitourn.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "text/coded.h"
#include "net/proto/protomission.h"
#include "const/consttext.h"
#include "game/mission/mscli_local.h"
#include "game/party/pycliparty.h"
#include "game/svc/svc.h"

namespace {

// Tournament ids and round numbers index growable arrays; the server cannot push them past
// these. Registrations and waiting rows are capped for the same reason.
constexpr uint32_t TOURN_MAX_ID = 4096;
// Valid round numbers are 0 to 255, which keeps the rounds list of a tournament at 256 entries or
// fewer.
constexpr uint32_t TOURN_MAX_ROUND = 256;
constexpr size_t TOURN_MAX_REGISTRATIONS = 256;
constexpr size_t TOURN_MAX_PENDING_ROWS = 1024;

// Both limits apply to MissionCliTouchTournament: below the first no message is sent, and from the
// second on the round's stored value is sent as 0.
constexpr uint32_t TOURN_TOUCH_REPEAT_MS = 2000;
constexpr uint32_t TOURN_TOUCH_STALE_MS = 60001;
constexpr uint32_t TOURN_UNKNOWN = 0xFFFFFFFF;

// The getters read the current table and the messages write the building one. Outside a batch both
// indices name the same table, so a change shows at once; inside one it stays hidden until the
// batch ends.
bool TournIsBatching(const MissionCliTournState& s) {
    return s.current != s.building;
}

// Null means either an id past the end or an empty slot; callers need not tell them apart.
MissionCliTourn* TournSlot(MissionCliTournTable& table, uint32_t id) {
    return id < table.slots.size() ? table.slots[id].get() : nullptr;
}
const MissionCliTourn* TournCurrent(const MissionCliTournState& s, uint32_t id) {
    const MissionCliTournTable& table = s.tables[s.current];
    return id < table.slots.size() ? table.slots[id].get() : nullptr;
}

// The table owns its tournaments, so this ends their rounds and rows too, and pointers handed out
// by the getters go stale. The used count must match the number of filled slots.
void TournEmptyTable(MissionCliTournTable* table) {
    table->slots.clear();
    table->used = 0;
}

// Copies at most chars - 1 characters and fills the rest with zeros, so the result is terminated:
// room for 4 turns "abcdef" into "abc". The source must not be null.
void TournCopyName(char16_t* dst, uint32_t chars, const char16_t* src) {
    uint32_t n = 0;
    for (; n + 1 < chars && src[n]; ++n)
        dst[n] = src[n];
    memset(dst + n, 0, (chars - n) * sizeof(char16_t));
}

void TournPostBatchDone(const MissionCliTournState& s) {
    // Inside a batch the notice is held back; the end of the batch posts it once for all the
    // changes.
    if (!TournIsBatching(s))
        SvcPostUiValue(UI_MSG_TOURN_BATCH_DONE, 0);
}

void TournPostChanged() {
    SvcPostUiValue(UI_MSG_TOURN_CHANGED, 0);
}

// The first registration of a tournament, or null.
const MissionTournRegistration* TournFirstRegistration(const MissionCliTournState& s,
                                                       uint32_t tournament) {
    for (const auto& r : s.registrations)
        if (r->tournament == tournament)
            return r.get();
    return nullptr;
}

// Removes at most one registration, the first that matches; type 0 matches any type. Filling the
// gap from the back changes the order, so removing A from A, B, C leaves C, B, and this can change
// which registration is found first for a tournament.
bool TournRemoveRegistration(MissionCliTournState* s, uint32_t tournament, uint32_t type) {
    for (size_t i = 0; i < s->registrations.size(); ++i) {
        const MissionTournRegistration& r = *s->registrations[i];
        if (r.tournament != tournament || (type && r.type != type))
            continue;
        // The last registration takes the removed one's place.
        s->registrations[i] = std::move(s->registrations.back());
        // If the match was the last entry, the move above was onto itself, which leaves a
        // unique_ptr as it was, and the entry is destroyed here.
        s->registrations.pop_back();
        TournPostChanged();
        MissionCliRecomputeTournamentNotice();
        return true;
    }
    return false;
}

// Reads a tournament record of 0x177 or 0x17a; false (logged) for an id past the table.
bool TournRead(uint32_t msgId, const void* record, std::unique_ptr<MissionCliTourn>* out) {
    CSvcRecordReader in(record);
    auto tourn = std::make_unique<MissionCliTourn>();
    MissionTournament& t = tourn->info;
    t = {};
    t.id = in.U32();
    // The id is checked before the other fields are read because TournPut later grows the slots to
    // id + 1; this holds a table to 4096 slots.
    if (t.id >= TOURN_MAX_ID) {
        LogMsg(LOG_ERROR, "MissionCli: message %#x names tournament %u, dropped", msgId, t.id);
        return false;
    }
    // Each read moves on through the record, so these lines must stay in the order of the message,
    // whatever the order of the struct.
    t.kind = in.U32();
    t.nameText = in.U32();
    t.a = in.U32();
    const uint32_t age = in.U32();
    t.b = in.U32();
    t.c = in.U32();
    t.startDelay = in.U32();
    t.d = in.U32();
    t.e = in.U32();
    t.value1 = in.U32();
    t.f = in.U32();
    t.value2 = in.U32();
    t.g1 = in.U32();
    t.g2 = in.U32();
    t.g3 = in.U32();
    t.g4 = in.U32();
    t.g5 = in.U32();
    t.h = in.U32();
    t.i = in.U32();
    t.j = in.U32();
    t.k = in.U32();
    t.state = in.U32();
    // The server sends how old the data is, and this turns it into a local time: at 1000 with an
    // age of 30 the result is 970. The notice adds startDelay to it to find the time left.
    t.receivedAt = uint32_t(TimeGetUnix()) - age;
    *out = std::move(tourn);
    return true;
}

// Takes ownership and stores into the building table, over any tournament with the same id.
void TournPut(MissionCliTournState* s, std::unique_ptr<MissionCliTourn> tourn) {
    MissionCliTournTable& table = s->tables[s->building];
    const uint32_t id = tourn->info.id;
    // Ids index the slots directly, so id 5 in an empty table makes six slots, five of them null.
    // Code that walks the slots must skip the null ones.
    if (table.slots.size() <= id)
        table.slots.resize(id + 1);
    // Counted only when the slot was empty, since a replacement leaves the number of tournaments
    // the same.
    if (!table.slots[id])
        ++table.used;
    // A tournament that was here before is destroyed with its rounds; the new one comes with none.
    table.slots[id] = std::move(tourn);
    TournPostBatchDone(*s);
    MissionCliRecomputeTournamentNotice();
}

// The building table's tournament a message names, or null (logged).
MissionCliTourn* TournOfMessage(MissionCliTournState* s, uint32_t msgId, uint32_t id) {
    MissionCliTourn* tourn = TournSlot(s->tables[s->building], id);
    if (!tourn)
        LogMsg(LOG_ERROR, "MissionCli: message %#x names no tournament %u, dropped", msgId, id);
    return tourn;
}

// The slot must be filled: callers check with TournOfMessage first, as an id past the end would
// index outside the table and an empty slot would still lower the count. The slot list keeps its
// length.
void TournFree(MissionCliTournState* s, uint32_t id) {
    MissionCliTournTable& table = s->tables[s->building];
    table.slots[id].reset();
    --table.used;
}

bool OnTournBegin(const void*, uintptr_t) { // 0x175
    MissionCliContext* ctx = MissionCliMsgContext(0x175);
    if (!ctx)
        return true;
    MissionCliTournState& s = ctx->tourn;
    if (TournIsBatching(s)) {
        LogMsg(LOG_ERROR, "MissionCli: tournament batch begun twice, dropped");
        return true;
    }
    // The indices are only 0 and 1, so this picks the table not being shown. From here until the
    // end message the two indices differ, which is what marks a batch as open.
    s.building = 1 - s.current;
    TournEmptyTable(&s.tables[s.building]);
    // Registrations are not kept per table, so the old ones vanish at the start of the batch,
    // while the old tournaments stay readable until its end.
    s.registrations.clear();
    return true;
}

bool OnTournEnd(const void*, uintptr_t) { // 0x176
    MissionCliContext* ctx = MissionCliMsgContext(0x176);
    if (!ctx)
        return true;
    MissionCliTournState& s = ctx->tourn;
    if (!TournIsBatching(s)) {
        LogMsg(LOG_ERROR, "MissionCli: tournament batch ended outside one, dropped");
        return true;
    }
    // The old table has to be emptied while current still names it. The assignment below then
    // shows the new table and closes the batch in one step.
    TournEmptyTable(&s.tables[s.current]);
    s.current = s.building;
    TournPostChanged();
    SvcPostUiValue(UI_MSG_TOURN_BATCH_DONE, 0);
    // This must follow the switch, because the notice is not worked out while a batch is open.
    MissionCliRecomputeTournamentNotice();
    return true;
}

bool OnTournStore(const void* record, uintptr_t) { // 0x177
    MissionCliContext* ctx = MissionCliMsgContext(0x177);
    std::unique_ptr<MissionCliTourn> tourn;
    // Without a mission record the message is not even read; a refused id leaves the pointer empty
    // and nothing is stored.
    if (ctx && TournRead(0x177, record, &tourn))
        TournPut(&ctx->tourn, std::move(tourn));
    return true;
}

bool OnTournRemove(const void* record, uintptr_t) { // 0x178
    MissionCliContext* ctx = MissionCliMsgContext(0x178);
    if (!ctx)
        return true;
    MissionCliTournState& s = ctx->tourn;
    const uint32_t id = CSvcRecordReader(record).U32();
    // The registration goes even if the building table has no such tournament, because the two are
    // kept apart.
    TournRemoveRegistration(&s, id, 0);
    if (!TournOfMessage(&s, 0x178, id))
        return true;
    TournFree(&s, id);
    TournPostBatchDone(s);
    return true;
}

bool OnTournDropRounds(const void* record, uintptr_t) { // 0x179
    MissionCliContext* ctx = MissionCliMsgContext(0x179);
    if (!ctx)
        return true;
    MissionCliTournState& s = ctx->tourn;
    const uint32_t id = CSvcRecordReader(record).U32();
    MissionCliTourn* tourn = TournOfMessage(&s, 0x179, id);
    if (!tourn)
        return true;
    // Only the rounds and one registration go; the tournament itself keeps its slot and its data.
    tourn->rounds.clear();
    TournRemoveRegistration(&s, id, 0);
    TournPostBatchDone(s);
    MissionCliRecomputeTournamentNotice();
    return true;
}

bool OnTournReplace(const void* record, uintptr_t) { // 0x17a
    MissionCliContext* ctx = MissionCliMsgContext(0x17a);
    std::unique_ptr<MissionCliTourn> tourn;
    if (!ctx || !TournRead(0x17a, record, &tourn))
        return true;
    MissionCliTournState& s = ctx->tourn;
    // Unlike 0x177, this message stores nothing unless the tournament is already in the building
    // table.
    if (!TournOfMessage(&s, 0x17a, tourn->info.id))
        return true;
    // Freeing first lowers the count that TournPut raises again, so a table of 3 goes to 2 and
    // back to 3.
    TournFree(&s, tourn->info.id);
    TournPut(&s, std::move(tourn));
    return true;
}

// The fields of 0x17b and 0x17d.
struct TournRegFields {
    uint32_t tournament, type, kind;
    const char16_t* name;
};
// The name is still the reader's pointer and not a copy, so callers copy it into their
// registration before they return.
TournRegFields TournReadReg(const void* record) {
    CSvcRecordReader in(record);
    TournRegFields f;
    f.tournament = in.U32();
    f.type = in.U32();
    f.kind = in.U32();
    f.name = in.Str(64);
    return f;
}

// The tournament need not be known yet, and a second registration for it is added beside the
// first; lookups take the earliest in the list.
bool OnTournAddRegistration(const void* record, uintptr_t) { // 0x17b
    MissionCliContext* ctx = MissionCliMsgContext(0x17b);
    if (!ctx)
        return true;
    MissionCliTournState& s = ctx->tourn;
    const TournRegFields f = TournReadReg(record);
    if (s.registrations.size() >= TOURN_MAX_REGISTRATIONS) {
        LogMsg(LOG_ERROR, "MissionCli: over %zu tournament registrations, one dropped",
               TOURN_MAX_REGISTRATIONS);
        return true;
    }
    auto r = std::make_unique<MissionTournRegistration>();
    r->tournament = f.tournament;
    r->type = f.type;
    r->kind = f.kind;
    TournCopyName(r->name, MISSION_TOURN_NAME_CHARS, f.name);
    s.registrations.push_back(std::move(r));
    TournPostChanged();
    MissionCliRecomputeTournamentNotice();
    return true;
}

bool OnTournRemoveRegistration(const void* record, uintptr_t) { // 0x17c
    if (MissionCliContext* ctx = MissionCliMsgContext(0x17c)) {
        CSvcRecordReader in(record);
        const uint32_t tournament = in.U32();
        // The type is the second field of the record, and a 0 there removes the first registration
        // of any type.
        TournRemoveRegistration(&ctx->tourn, tournament, in.U32());
    }
    return true;
}

bool OnTournUpdateRegistration(const void* record, uintptr_t) { // 0x17d
    MissionCliContext* ctx = MissionCliMsgContext(0x17d);
    if (!ctx)
        return true;
    const TournRegFields f = TournReadReg(record);
    // Only the first registration of the tournament is changed, the same one the notice looks up.
    // An unknown tournament is passed over without a log line.
    for (const auto& r : ctx->tourn.registrations) {
        if (r->tournament != f.tournament)
            continue;
        r->type = f.type;
        r->kind = f.kind;
        TournCopyName(r->name, MISSION_TOURN_NAME_CHARS, f.name);
        TournPostChanged();
        MissionCliRecomputeTournamentNotice();
        break;
    }
    return true;
}

// A row names neither tournament nor round. It waits in a shared queue until the next 0x17f claims
// the whole queue, so the order of the messages decides where a row ends up.
bool OnTournQueueRow(const void* record, uintptr_t) { // 0x17e
    MissionCliContext* ctx = MissionCliMsgContext(0x17e);
    if (!ctx)
        return true;
    if (ctx->tourn.pendingRows.size() >= TOURN_MAX_PENDING_ROWS) {
        LogMsg(LOG_ERROR, "MissionCli: over %zu waiting tournament rows, one dropped",
               TOURN_MAX_PENDING_ROWS);
        return true;
    }
    CSvcRecordReader in(record);
    auto row = std::make_unique<MissionTournRow>();
    *row = {};
    row->party = in.U32();
    TournCopyName(row->name, MISSION_TOURN_NAME_CHARS, in.Str(64));
    TournCopyName(row->tag, MISSION_TOURN_TAG_CHARS, in.Str(6));
    const uint32_t value = in.U32();
    // 0xFFFF stands for the full-width 0xFFFFFFFF here; 65534 and other values pass unchanged.
    row->value = value == 0xFFFF ? 0xFFFFFFFF : value;
    row->s1 = in.U32();
    row->s2 = in.U32();
    row->s3 = in.U32();
    row->s4 = in.U32();
    // Here and at the w pair the second field comes first in the message, so the reads must not be
    // sorted by name.
    row->u2 = in.U32();
    row->u1 = in.U32();
    row->t1 = in.U32();
    row->t2 = in.U32();
    row->t3 = in.U32();
    row->t4 = in.U32();
    row->w2 = in.U32();
    row->w1 = in.U32();
    row->x1 = in.U32();
    row->x2 = in.U32();
    row->x3 = in.U32();
    row->y = in.U32();
    ctx->tourn.pendingRows.push_back(std::move(row));
    return true;
}

bool OnTournFillRound(const void* record, uintptr_t) { // 0x17f
    MissionCliContext* ctx = MissionCliMsgContext(0x17f);
    if (!ctx)
        return true;
    MissionCliTournState& s = ctx->tourn;
    CSvcRecordReader in(record);
    const uint32_t id = in.U32();
    const uint32_t roundNumber = in.U32();
    const uint32_t value = in.U32();
    MissionCliTourn* tourn = TournSlot(s.tables[s.building], id);
    if (!tourn || roundNumber >= TOURN_MAX_ROUND) {
        if (tourn)
            LogMsg(LOG_ERROR, "MissionCli: tournament round %u dropped", roundNumber);
        // The waiting rows were meant for the refused round; left in the queue they would turn up
        // in the next one.
        s.pendingRows.clear();
        return true;
    }
    // Round 2 of a tournament without rounds makes three entries, of which 0 and 1 stay null until
    // their own message arrives.
    if (tourn->rounds.size() <= roundNumber)
        tourn->rounds.resize(roundNumber + 1);
    if (!tourn->rounds[roundNumber])
        tourn->rounds[roundNumber] = std::make_unique<MissionCliTournRound>();
    MissionCliTournRound& round = *tourn->rounds[roundNumber];
    // A fill restarts the clock that MissionCliTouchTournament reads, so a touch shortly after
    // fresh data sends nothing.
    round.time = TimeGetClockMs();
    round.value = value;
    // The old rows must go before the swap, or they would land in the waiting queue and join the
    // next round. The swap hands over the new rows and leaves the queue empty.
    round.rows.clear();
    round.rows.swap(s.pendingRows);
    // Positions count from 1 in the order in which the rows arrived.
    for (size_t i = 0; i < round.rows.size(); ++i)
        round.rows[i]->position = uint32_t(i + 1);
    const uintptr_t words[] = {id, roundNumber};
    SvcPostUi(UI_MSG_TOURN_UPDATED, words);
    return true;
}

// Null covers an unknown tournament, a round past the end and a round not yet filled. Only the
// current table is searched, so rounds filled during a batch stay out of sight.
const MissionCliTournRound* TournRound(uint32_t id, uint32_t round) {
    const MissionCliTourn* tourn = TournCurrent(MissionCliView().tourn, id);
    if (!tourn || round >= tourn->rounds.size())
        return nullptr;
    return tourn->rounds[round].get();
}

// Tested against the kind of the registration, not of the tournament. Kinds 0, 2, 3, 5 and those
// above 12 give no notice.
bool TournNoticeKind(uint32_t kind) {
    switch (kind) {
    case 1:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
        return true;
    default:
        return false;
    }
}

constexpr MissionCliHandlerRow s_tournHandlers[] = {
    {0x175, OnTournBegin},
    {0x176, OnTournEnd},
    {0x177, OnTournStore},
    {0x178, OnTournRemove},
    {0x179, OnTournDropRounds},
    {0x17a, OnTournReplace},
    {0x17b, OnTournAddRegistration},
    {0x17c, OnTournRemoveRegistration},
    {0x17d, OnTournUpdateRegistration},
    {0x17e, OnTournQueueRow},
    {0x17f, OnTournFillRound},
};

} // namespace

// The pointer leads into the current table, so it must not be kept past a message that replaces or
// removes the tournament or ends a batch.
const MissionTournament* MissionCliGetTournament(uint32_t id) {
    const MissionCliTourn* tourn = TournCurrent(MissionCliView().tourn, id);
    return tourn ? &tourn->info : nullptr;
}

// Start with a cursor of 0 and call until null. With tournaments 2 and 5 the calls return 2 and
// leave the cursor at 3, then 5 and 6, then null.
const MissionTournament* MissionCliEnumTournaments(uint32_t* cursor) {
    const MissionCliTournState& s = MissionCliView().tourn;
    const MissionCliTournTable& table = s.tables[s.current];
    for (uint32_t id = *cursor; id < table.slots.size(); ++id) {
        if (table.slots[id]) {
            *cursor = id + 1;
            return &table.slots[id]->info;
        }
    }
    *cursor = uint32_t(table.slots.size());
    return nullptr;
}

uint32_t MissionCliGetTournamentCount() {
    const MissionCliTournState& s = MissionCliView().tourn;
    return s.tables[s.current].used;
}

const MissionTournRow* MissionCliGetTournamentEntry(uint32_t id, uint32_t round, uint32_t row) {
    const MissionCliTournRound* r = TournRound(id, round);
    return r && row < r->rows.size() ? r->rows[row].get() : nullptr;
}

uint32_t MissionCliGetRoundRowCount(uint32_t id, uint32_t round) {
    const MissionCliTournRound* r = TournRound(id, round);
    return r ? uint32_t(r->rows.size()) : 0;
}

// A result of 0 means no registration, or one whose type is 0.
uint32_t MissionCliGetRegistrationType(uint32_t id) {
    const MissionTournRegistration* r = TournFirstRegistration(MissionCliView().tourn, id);
    return r ? r->type : 0;
}

// Returns TOURN_UNKNOWN without a record or tournament, the milliseconds since the last touch or
// fill if that was under 2000 ago, and otherwise 0 after sending.
uint32_t MissionCliTouchTournament(uint32_t id, uint32_t roundNumber) {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return TOURN_UNKNOWN;
    MissionCliTournState& s = ctx->tourn;
    MissionCliTournTable& table = s.tables[s.current];
    MissionCliTourn* tourn = TournSlot(table, id);
    if (!tourn)
        return TOURN_UNKNOWN;
    uint32_t value = 0;
    // A round that is not held yet does not stop the message; it goes out with a value of 0.
    if (roundNumber < tourn->rounds.size() && tourn->rounds[roundNumber]) {
        MissionCliTournRound& round = *tourn->rounds[roundNumber];
        const uint32_t now = TimeGetClockMs();
        // Unsigned subtraction gives the right span when the millisecond clock wraps: from
        // 0xFFFFFFFB to 5 is 10.
        const uint32_t since = now - round.time;
        // A stored time of 0 counts as none. The early return leaves the time alone, so repeated
        // calls do not push the next message further away.
        if (round.time && since < TOURN_TOUCH_REPEAT_MS)
            return since;
        // After 60000 ms the stored value still goes out; from 60001 on it is 0.
        value = since >= TOURN_TOUCH_STALE_MS ? 0 : round.value;
        round.time = now;
    }
    // Only the low 16 bits of the round and the low 8 of the value are sent, so a value of 0x1FF
    // goes out as 0xFF.
    const uint32_t msg[] = {0x9e, id, roundNumber & 0xFFFF, value & 0xFF};
    SvcSendRecord(msg);
    return 0;
}

// Picks the registered tournament that starts soonest and posts it as the one notice entry. It
// works from the stored state alone, so handlers call it after they have made their change.
void MissionCliRecomputeTournamentNotice() {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    MissionCliTournState& s = ctx->tourn;
    const MissionCliTournTable& table = s.tables[s.current];
    // These early returns, and the one for the mission type, leave a shown entry as it is; the
    // entry is taken down only after a full search finds nothing.
    if (TournIsBatching(s) || !table.used || ctx->mission >= MISSIONS)
        return;
    const uint32_t missionType = MissionCliGetMissionType();
    if (missionType != 4 && missionType != 15)
        return;
    const int64_t now = int64_t(TimeGetUnix());
    // Remaining times are held to 0xFFFFFFFE, so the first fitting tournament always beats this
    // start value.
    uint32_t best = 0xFFFFFFFF;
    const MissionCliTourn* chosen = nullptr;
    const MissionTournRegistration* chosenReg = nullptr;
    for (const auto& slot : table.slots) {
        if (!slot)
            continue;
        const MissionTournament& t = slot->info;
        const MissionTournRegistration* r = TournFirstRegistration(s, t.id);
        if (!r)
            continue;
        // Kind 1 fits only mission type 4 and kind 0 only type 15; other kinds pass in both.
        if ((t.kind == 1 && missionType != 4) || (t.kind == 0 && missionType != 15))
            continue;
        // Worked out in 64 bits so that the sum cannot wrap and a start in the past comes out
        // negative: received at 970 with a delay of 100 leaves 70 at time 1000, and a past start
        // becomes 0 below.
        const int64_t left = int64_t(t.receivedAt) + int64_t(t.startDelay) - now;
        const uint32_t remaining = left > 0 ? uint32_t(std::min<int64_t>(left, 0xFFFFFFFE)) : 0;
        // An equal time does not replace the earlier choice, so of two that start together the
        // lower id wins.
        if (remaining >= best || !TournNoticeKind(r->kind) || t.state < 1 || t.state > 3)
            continue;
        best = remaining;
        chosen = slot.get();
        chosenReg = r;
    }
    if (!chosen) {
        // The empty entry is posted once, and only if there was something to take down.
        if (s.noticeShown) {
            SvcPostUiRecord(UI_MSG_TOURN_ENTRY, UiMsgTournEntry{});
            s.noticeShown = false;
        }
        return;
    }
    const MissionTournament& t = chosen->info;
    const char16_t* name = TextEncodeId(t.nameText);
    const char16_t* text = nullptr;
    uint32_t severity = 4;
    if (t.state == 1) {
        text = TextEncode(59884, TEXT_PARAM_CODED1, name, 0);
    } else if (t.state == 3) {
        // The status is the word between the two round numbers; state only picks the text.
        const char16_t* status = ConstTournamentFormatStatus(t.f, t.value1, t.value2);
        text = TextEncode(59901, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED3, status,
                          TEXT_PARAM_NUM1, t.value1, TEXT_PARAM_NUM1 + 1, t.value2, 0);
    } else {
        // Only state 2 gets here, as the search let through 1 to 3. Registration kind 1 keeps this
        // text and severity 4; for the others the party decides.
        uint32_t id = 63053;
        if (chosenReg->kind != 1) {
            if (PartyCliTestActivityRule()) {
                id = 59885;
                // Severity 6 needs both the activity and the state bit; if either is missing it
                // stays 4.
                severity = PartyCliHasActivity() && PartyCliTestStateBit7() ? 6 : 4;
            } else {
                id = 61782;
                severity = 5;
            }
        }
        const char16_t* status = ConstTournamentFormatStatus(t.f, t.value1, t.value2);
        // The tournament name is passed as coded text, but the registration's name came as plain
        // characters and is passed as a literal.
        text = TextEncode(id, TEXT_PARAM_NUM1, t.value1, TEXT_PARAM_NUM1 + 1, t.value2,
                          TEXT_PARAM_CODED1, name, TEXT_PARAM_LITERAL1 + 1, chosenReg->name,
                          TEXT_PARAM_CODED3, status, 0);
    }
    // The time left goes along as the last field. An entry is posted on each call that finds one,
    // even if nothing changed since the last.
    SvcPostUiRecord(UI_MSG_TOURN_ENTRY, UiMsgTournEntry{text, severity, t.id, best});
    s.noticeShown = true;
}

// Drops an open batch along with the data by setting both indices to 0. No notices are posted, and
// with noticeShown cleared a later search will not post an empty entry either.
void MissionCliTournReset(MissionCliContext* ctx) {
    MissionCliTournState& s = ctx->tourn;
    TournEmptyTable(&s.tables[0]);
    TournEmptyTable(&s.tables[1]);
    s.current = s.building = 0;
    s.registrations.clear();
    s.pendingRows.clear();
    s.noticeShown = false;
}

void MissionCliTournSetHandlers(bool remove) {
    MissionCliSetHandlerRows(s_tournHandlers, std::size(s_tournHandlers), remove);
}
