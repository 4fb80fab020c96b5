// Teams of a game map, score entries and the game-type table.
#include "game/mission/msnteam.h"

#include <algorithm>
#include <iterator>

#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "text/coded.h"
#include "net/proto/protomission.h"
#include "game/mission/mscli_local.h"
#include "game/svc/svc.h"
#include "game/svc/svcconst.h"

namespace {

// Parties of one game map; the server names them by a 16-bit id.
constexpr size_t TEAM_MAX_PARTIES = 1024;
// The tables indexed by a server's party id or score index, each bounded on its own so that a
// wider field in the message tables cannot make them grow past it.
constexpr uint32_t TEAM_MAX_PARTY_ID = 0x10000;
// Valid indexes are 0 to 255. OnScoreSet grows the score table to index + 1 slots, so this bound
// also caps the table at 256 slots.
constexpr uint32_t MISSION_MAX_SCORES = 256;
constexpr uint32_t TEAM_KIND_UNKNOWN = 7;

// One step of the mapping from a mission type and a flag to a game type. MissionGameTypeOf reduces
// the flag to 0 or 1 before comparing, so rows must hold exactly those values.
struct GameTypeRow {
    uint32_t gameType;
    uint32_t flag;
    uint32_t missionType;
};
// Searched in order: the first row whose flag and mission type match wins.
constexpr GameTypeRow s_gameTypes[] = {
    {5, 0, 1},  {5, 0, 0}, {5, 0, 6},  {5, 0, 7},  {5, 0, 15}, {15, 0, 19}, {0, 0, 13}, {3, 0, 5},
    {3, 0, 8},  {3, 0, 9}, {3, 0, 10}, {3, 0, 11}, {3, 0, 13}, {2, 0, 4},   {7, 0, 12}, {16, 1, 20},
    {6, 1, 16}, {6, 1, 1}, {6, 1, 0},  {6, 1, 6},  {6, 1, 7},  {4, 1, 5},   {4, 1, 8},  {4, 1, 9},
    {4, 1, 11}, {1, 1, 2}, {1, 1, 14}, {1, 1, 18}, {10, 1, 3}, {8, 1, 12},
};
static_assert(std::size(s_gameTypes) == 30);

// Null for an id past the table and for a gap in it. The table owns the party; the pointer stays
// good while the table grows, because each party is its own heap object, and dies in
// MissionCliTeamReset.
MissionCliTeamParty* TeamFind(const MissionCliContext& ctx, uint32_t party) {
    return party < ctx.teams.byPartyId.size() ? ctx.teams.byPartyId[party].get() : nullptr;
}

// The team lookups belong to a game map; asked elsewhere they answer none.
const MissionCliContext* TeamGameMap(const char* lookup) {
    const MissionCliContext& ctx = MissionCliView();
    if (ctx.map != MISSION_MAP_GAME) {
        LogMsg(LOG_ERROR, "MissionCli: %s outside a game map (map kind %u)", lookup, ctx.map);
        return nullptr;
    }
    return &ctx;
}

// Null has two causes, the wrong map kind or an unknown party, and just the first is logged here.
const MissionCliTeamParty* TeamGameParty(const char* lookup, uint32_t party) {
    const MissionCliContext* ctx = TeamGameMap(lookup);
    return ctx ? TeamFind(*ctx, party) : nullptr;
}

// The limit counts char16_t units without the terminator, so callers pass 19 for a field read with
// size 20.
std::u16string TeamText(const char16_t* text, size_t maxChars) {
    std::u16string s(text);
    if (s.size() > maxChars)
        s.resize(maxChars);
    return s;
}

// Returns true for a dropped message too, as the other handlers here do. The reads must follow the
// field order of the message, since each one moves the reader on.
bool OnTeamAddParty(const void* record, uintptr_t) { // 0x1b3
    MissionCliContext* ctx = MissionCliMsgContext(0x1b3);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t partyId = in.U32();
    // The range test comes first because the id sizes the table below. A repeated id keeps the
    // party already there, so pointers to it in the list stay valid. The count is bounded apart
    // from the id: ids run to 65535, but at most 1024 parties are held.
    if (partyId >= TEAM_MAX_PARTY_ID || TeamFind(*ctx, partyId) ||
        ctx->teams.list.size() >= TEAM_MAX_PARTIES) {
        LogMsg(LOG_ERROR, "MissionCli: team party %u cannot be added, dropped", partyId);
        return true;
    }
    auto party = std::make_unique<MissionCliTeamParty>();
    party->party = partyId;
    party->team = in.U32();
    party->flags = in.U32();
    party->color = in.U32();
    party->kind = in.U32();
    party->name = TeamText(in.Str(20), 19);
    if (ctx->teams.byPartyId.size() <= partyId)
        ctx->teams.byPartyId.resize(partyId + 1);
    // The list borrows the pointer and the table takes ownership, so this must precede the move,
    // which leaves the local pointer null. The list keeps arrival order, and
    // MissionCliGetTeamParty counts in that order.
    ctx->teams.list.push_back(party.get());
    ctx->teams.byPartyId[partyId] = std::move(party);
    return true;
}

// The party a message names, or null (logged) when it is unknown or lacks the flag.
MissionCliTeamParty* TeamOfMessage(MissionCliContext* ctx, uint32_t msgId, uint32_t partyId,
                                   uint32_t flag) {
    MissionCliTeamParty* party = TeamFind(*ctx, partyId);
    // The flags were set by 0x1b3, so a party must have been added with the matching flag before
    // its account or guild details are accepted.
    if (!party || !(party->flags & flag)) {
        LogMsg(LOG_ERROR, "MissionCli: message %#x for team party %u without flag %#x, dropped",
               msgId, partyId, flag);
        return nullptr;
    }
    return party;
}

bool OnTeamAccountInfo(const void* record, uintptr_t) { // 0x1b2
    MissionCliContext* ctx = MissionCliMsgContext(0x1b2);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    // The party id is the first field and is consumed inside this call; the reads below go on from
    // the field after it.
    MissionCliTeamParty* party = TeamOfMessage(ctx, 0x1b2, in.U32(), TEAM_PARTY_FLAG_ACCOUNT);
    if (!party)
        return true;
    party->hasAccount = true;
    party->accountA = in.U32();
    party->accountB = in.U32();
    party->accountName = TeamText(in.Str(20), 19);
    return true;
}

bool OnTeamGuildInfo(const void* record, uintptr_t) { // 0x1b4
    MissionCliContext* ctx = MissionCliMsgContext(0x1b4);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    MissionCliTeamParty* party = TeamOfMessage(ctx, 0x1b4, in.U32(), TEAM_PARTY_FLAG_GUILD);
    if (!party)
        return true;
    party->hasGuild = true;
    for (uint32_t& word : party->tabard)
        word = in.U32();
    party->guildA = in.U32();
    party->guildB = in.U32();
    party->guildName = TeamText(in.Str(32), 31);
    // The tag is read with size 6 but cut to 4 characters, a tighter cut than the
    // one-less-than-size used for the names.
    party->guildTag = TeamText(in.Str(6), 4);
    return true;
}

// ---- Scores ----

uint32_t ScoreShown(const MissionCliScore& s) {
    // The timer field has two meanings: the clock value at the start while running, the elapsed
    // milliseconds while stopped. Unsigned subtraction keeps the elapsed time right when the clock
    // wraps. Without a limit the score counts up; with one it counts down and stays at 0. A limit
    // of 60000 with 15000 elapsed shows 45000, with 70000 elapsed 0.
    if (!(s.flags & SCORE_FLAG_TIMER))
        return 0;
    const uint32_t elapsed = (s.flags & SCORE_FLAG_RUNNING) ? TimeGetClockMs() - s.timer : s.timer;
    if (!s.limit)
        return elapsed;
    return elapsed < s.limit ? s.limit - elapsed : 0;
}

MissionCliScore* ScoreFind(MissionCliContext* ctx, uint32_t index) {
    return index < ctx->scores.size() ? ctx->scores[index].get() : nullptr;
}

// A set for an index already in use replaces the whole score, its timer included.
bool OnScoreSet(const void* record, uintptr_t) { // 0x1ac
    MissionCliContext* ctx = MissionCliMsgContext(0x1ac);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t index = in.U32();
    if (index >= MISSION_MAX_SCORES) {
        LogMsg(LOG_ERROR, "MissionCli: score %u past %u, dropped", index, MISSION_MAX_SCORES);
        return true;
    }
    // The values as received, passed on to the windows: flags, limit, text1, b, text2, c, d, e.
    UiMsgMissionScoreBox received{};
    received.flags = in.U32();
    received.timerLimit = in.U32();
    const char16_t* text1 = in.Str(122);
    received.caption = text1;
    received.captionColor = in.U32();
    const char16_t* text2 = in.Str(122);
    received.label = text2;
    received.labelColor = in.U32();
    received.icon = in.U32();
    received.iconColor = in.U32();
    auto score = std::make_unique<MissionCliScore>();
    score->flags = uint32_t(received.flags);
    score->limit = uint32_t(received.timerLimit);
    score->text1 = text1;
    score->b = uint32_t(received.captionColor);
    score->text2 = text2;
    score->c = uint32_t(received.labelColor);
    score->d = uint32_t(received.icon);
    score->e = uint32_t(received.iconColor);
    // The running bit is added to the stored score alone; the windows get the flags as the server
    // sent them.
    if (score->flags & SCORE_FLAG_TIMER) {
        score->flags |= SCORE_FLAG_RUNNING;
        score->timer = TimeGetClockMs(); // a fresh timer starts at elapsed 0
    }
    // Slots skipped by the growth stay null, so every lookup has to test the slot as well as the
    // size.
    if (ctx->scores.size() <= index)
        ctx->scores.resize(index + 1);
    ctx->scores[index] = std::move(score);
    // Posted after the score is stored, so a window that asks for it in response finds the new
    // one. The message points at a local variable, which is gone once this handler returns.
    SvcPostUiRecord(UI_MSG_MISSION_SRV1AC, UiMsgMissionSrv1AC{index, &received});
    return true;
}

bool OnScoreRemove(const void* record, uintptr_t) { // 0x1ad
    MissionCliContext* ctx = MissionCliMsgContext(0x1ad);
    if (!ctx)
        return true;
    const uint32_t index = CSvcRecordReader(record).U32();
    // The slot is emptied, not erased, so that the other scores keep their indexes.
    if (index < ctx->scores.size())
        ctx->scores[index].reset();
    // The windows are told even when the index held no score.
    const uintptr_t words[] = {index};
    SvcPostUi(UI_MSG_MISSION_SRV1AD, words);
    return true;
}

bool OnScoreStart(const void* record, uintptr_t) { // 0x1ae
    MissionCliContext* ctx = MissionCliMsgContext(0x1ae);
    if (!ctx)
        return true;
    MissionCliScore* s = ScoreFind(ctx, CSvcRecordReader(record).U32());
    // A running timer must be left alone: its field already holds a start time, and the
    // subtraction would turn that back into an elapsed time.
    if (s && (s->flags & SCORE_FLAG_TIMER) && !(s->flags & SCORE_FLAG_RUNNING)) {
        // Turns the elapsed time into a start time that lies that far back. Stopped at 15000 and
        // restarted at clock 100000, the timer becomes 85000, so at clock 101000 the elapsed time
        // is 16000.
        s->timer = TimeGetClockMs() - s->timer;
        s->flags |= SCORE_FLAG_RUNNING;
    }
    return true;
}

bool OnScoreStop(const void* record, uintptr_t) { // 0x1af
    MissionCliContext* ctx = MissionCliMsgContext(0x1af);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    MissionCliScore* s = ScoreFind(ctx, in.U32());
    const uint32_t value = in.U32();
    // Both bits are required, so a second stop does not overwrite the value of the first.
    if (s && (s->flags & (SCORE_FLAG_TIMER | SCORE_FLAG_RUNNING)) ==
                 (SCORE_FLAG_TIMER | SCORE_FLAG_RUNNING)) {
        // The server's value becomes the elapsed time, whatever the local clock had reached. With
        // a limit of 60000 and a value of 20000 the score stands at 40000 until it is started
        // again.
        s->timer = value;
        s->flags &= ~SCORE_FLAG_RUNNING;
    }
    return true;
}

constexpr MissionCliHandlerRow s_teamHandlers[] = {
    {0x1ac, OnScoreSet},      {0x1ad, OnScoreRemove},     {0x1ae, OnScoreStart},
    {0x1af, OnScoreStop},     {0x1b2, OnTeamAccountInfo}, {0x1b3, OnTeamAddParty},
    {0x1b4, OnTeamGuildInfo},
};

} // namespace

// Any nonzero flag counts as 1. Row order matters for mission type 13 with flag 0: {0, 0, 13}
// stands before {3, 0, 13}, so the answer is 0. A pair without a row, such as type 14 with flag 0,
// gives GAME_TYPES.
uint32_t MissionGameTypeOf(uint32_t missionType, uint32_t flag) {
    const uint32_t f = flag ? 1 : 0;
    for (const GameTypeRow& row : s_gameTypes)
        if (row.flag == f && row.missionType == missionType)
            return row.gameType;
    return GAME_TYPES;
}

// GAME_TYPES stands both for a mission without a record and for a type without a row; callers must
// test for it before using the result as an index.
uint32_t MissionCliGetGameType(uint32_t mission, uint32_t flag) {
    SvcMissionConst rec;
    if (!SvcConst().missionGet(mission, &rec))
        return GAME_TYPES;
    return MissionGameTypeOf(rec.mapType, flag);
}

// Counts parties, not distinct teams: two parties on one team count as 2.
uint32_t MissionCliGetTeamCount() {
    const MissionCliContext* ctx = TeamGameMap("MissionCliGetTeamCount");
    return ctx ? uint32_t(ctx->teams.list.size()) : 0;
}

uint32_t MissionCliGetTeamParty(uint32_t team, uint32_t n) {
    const MissionCliContext* ctx = TeamGameMap("MissionCliGetTeamParty");
    if (!ctx)
        return 0;
    // The && lowers n just for parties of the wanted team. With parties 10, 11 and 12 on teams 1,
    // 2 and 1, team 1 and n = 1 give party 12.
    for (const MissionCliTeamParty* party : ctx->teams.list)
        if (party->team == team && n-- == 0)
            return party->party;
    return 0;
}

// Reads the list without the map check, so asking outside a game map logs nothing.
uint32_t MissionCliValidateTeam(uint32_t team) {
    for (const MissionCliTeamParty* party : MissionCliView().teams.list)
        if (party->team == team)
            return 1;
    return 0;
}

// Writes one entry per party, so a team can repeat. The result is the full count even when max is
// smaller: 5 parties with max 3 write 3 entries and return 5, and a caller must not read past max.
uint32_t MissionCliEnumTeams(uint32_t* teams, uint32_t max) {
    const MissionCliContext* ctx = TeamGameMap("MissionCliEnumTeams");
    if (!ctx)
        return 0;
    const uint32_t count = uint32_t(ctx->teams.list.size());
    for (uint32_t i = 0; i < count && i < max; ++i)
        teams[i] = ctx->teams.list[i]->team;
    return count;
}

// The account flag wins over the guild flag, and the party's own name is used when neither is set.
// The choice goes by the flags from 0x1b3, not by whether the details have arrived.
const char16_t* MissionCliGetPartyName(uint32_t partyId) {
    const MissionCliTeamParty* party = TeamGameParty("MissionCliGetPartyName", partyId);
    if (!party)
        return TextEncodeId(3);
    if (party->flags & TEAM_PARTY_FLAG_ACCOUNT)
        return TextEncode(8, TEXT_PARAM_LITERAL1, party->accountName.c_str(), 0);
    if (party->flags & TEAM_PARTY_FLAG_GUILD)
        return TextEncode(2654, TEXT_PARAM_LITERAL1, party->guildName.c_str(),
                          TEXT_PARAM_LITERAL1 + 1, party->guildTag.c_str(), 0);
    return TextEncode(2656, TEXT_PARAM_LITERAL1, party->name.c_str(), 0);
}

uint32_t MissionCliGetPartyColor(uint32_t partyId) {
    const MissionCliTeamParty* party = TeamGameParty("MissionCliGetPartyColor", partyId);
    return party ? party->color : 0;
}

// Follows the same precedence as the name, account before guild, so that value and name describe
// the same thing.
uint32_t MissionCliGetPartyInfoValue(uint32_t partyId) {
    const MissionCliTeamParty* party = TeamGameParty("MissionCliGetPartyInfoValue", partyId);
    if (!party)
        return 0;
    if (party->flags & TEAM_PARTY_FLAG_ACCOUNT)
        return party->accountA;
    return (party->flags & TEAM_PARTY_FLAG_GUILD) ? party->guildA : 0;
}

uint32_t MissionCliGetPartyInfoValue2(uint32_t partyId) {
    const MissionCliTeamParty* party = TeamGameParty("MissionCliGetPartyInfoValue2", partyId);
    if (!party)
        return 0;
    if (party->flags & TEAM_PARTY_FLAG_ACCOUNT)
        return party->accountB;
    return (party->flags & TEAM_PARTY_FLAG_GUILD) ? party->guildB : 0;
}

// Points into the party itself, so it must not be kept across MissionCliTeamReset. The words come
// with 0x1b4, which needs the guild flag, while this lookup tests the tabard flag.
const uint32_t* MissionCliGetPartyGuild(uint32_t partyId) {
    const MissionCliTeamParty* party = TeamGameParty("MissionCliGetPartyGuild", partyId);
    return party && (party->flags & TEAM_PARTY_FLAG_TABARD) ? party->tabard : nullptr;
}

uint32_t MissionCliGetPartyKind(uint32_t partyId) {
    const MissionCliTeamParty* party = TeamGameParty("MissionCliGetPartyKind", partyId);
    return party ? party->kind : TEAM_KIND_UNKNOWN;
}

// Goes straight to TeamFind, so unlike the neighbouring lookups it answers on any map kind without
// logging.
uint32_t MissionCliGetPartyTeam(uint32_t partyId) {
    const MissionCliTeamParty* party = TeamFind(MissionCliView(), partyId);
    return party ? party->team : 0;
}

uint32_t MissionCliGetScore(uint32_t index) {
    const MissionCliContext& ctx = MissionCliView();
    if (index >= ctx.scores.size() || !ctx.scores[index])
        return 0;
    return ScoreShown(*ctx.scores[index]);
}

// The list goes first because its pointers refer to parties that clearing the table destroys. The
// three must be emptied together: a list left behind would dangle.
void MissionCliTeamReset(MissionCliContext* ctx) {
    ctx->teams.list.clear();
    ctx->teams.byPartyId.clear();
    ctx->scores.clear();
}

void MissionCliTeamSetHandlers(bool remove) {
    MissionCliSetHandlerRows(s_teamHandlers, std::size(s_teamHandlers), remove);
}
