/*
 * Manages the guild client's record and gives access to it in three ways: lifecycle calls that
 * create, reset or partly clear it, queries that read it, and requests that go to the server. The
 * public functions reach the record through GuildCliGetContext, and the queries answer with a
 * neutral value while there is none. Guilds, members and invites sit in tables indexed by number,
 * with null for an empty slot, and a guid map leads to a guild's index. Where a request needs a
 * rank it is checked here before sending, and requests change nothing in the record.
 */
#include "game/guild/gucliapi.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "game/guild/gucli_local.h"
#include "game/mission/mscliapi.h"
#include "game/svc/svc.h"

namespace {

// Guild 0 stands for the own guild here, unlike in GuildCliFindGuild. Without an own guild that
// index is 0 as well, and the lookup gives null.
const GuildCliGuild* GuildQueryGuild(uint32_t guild) {
    GuildCliContext* ctx = GuildCliGetContext();
    if (!ctx)
        return nullptr;
    return GuildCliFindGuild(ctx, guild ? guild : ctx->ownGuildIndex);
}

void GuildPostRefused(uint32_t txn, uint32_t code) {
    const UiMsgGuildNotAllowed notice = {txn, code};
    SvcPostUiRecord(UI_MSG_GUILD_NOT_ALLOWED, notice);
}

// Requests that only ranks above `minRank` may make; a lower rank is refused on the client.
bool GuildRankAllows(uint32_t txn, int32_t minRank) {
    // The comparison is strict: minRank 3 lets rank 4 through, while minRank 4 refuses rank 4 and
    // passes rank 5. Without a record the rank is 0 and the request is refused. The notice is
    // posted here, so callers just return.
    if (GuildCliGetOwnRank() > minRank)
        return true;
    GuildPostRefused(txn, GUILD_RESULT_RANK_TOO_LOW);
    return false;
}

// The limit in chars must not exceed GUILD_ANNOUNCEMENT_CHARS, the size of the buffer. A null name
// is sent as an empty text. The words carry a pointer to this local buffer, which is gone once the
// function returns.
void GuildSendName(uint32_t msgId, uint32_t txn, const char16_t* name, uint32_t chars) {
    char16_t text[GUILD_ANNOUNCEMENT_CHARS];
    StrCopy(text, name ? name : u"", chars);
    const uintptr_t words[] = {msgId, txn, reinterpret_cast<uintptr_t>(text)};
    SvcSendWords(words, 3);
}

// The server is given the invite's guid and kind, not the slot, which only numbers the client's
// table. The invite stays in the table after the answer; an empty or out-of-range slot is refused
// with a notice and nothing is sent.
void GuildSendInviteAnswer(uint32_t msgId, uint32_t slot, uint32_t txn) {
    const GuildCliInvite* invite = GuildCliGetInvite(slot);
    if (!invite) {
        GuildPostRefused(txn, GUILD_RESULT_NO_INVITE);
        return;
    }
    const uintptr_t words[] = {msgId, txn, reinterpret_cast<uintptr_t>(invite->guid), invite->kind};
    SvcSendWords(words, 4);
}

// Null covers both an id past the table and a slot that has been emptied.
template <class T> T* GuildTableGet(const std::vector<std::unique_ptr<T>>& table, uint32_t id) {
    return id < table.size() ? table[id].get() : nullptr;
}

// Start with a cursor of 0. For a table {null, A, null, B} the calls give A with cursor 2, B with
// cursor 4, then null. The cursor is an index, not a pointer, so entries may be removed between
// calls.
template <class T>
T* GuildTableEnum(const std::vector<std::unique_ptr<T>>& table, uint32_t* cursor) {
    for (uint32_t id = *cursor; id < table.size(); ++id) {
        if (table[id]) {
            *cursor = id + 1;
            return table[id].get();
        }
    }
    *cursor = uint32_t(table.size());
    return nullptr;
}

} // namespace

// ---- Record ----

GuildCliContext* GuildCliGetContext() {
    return SvcGetRecord<GuildCliContext>(PROP_SLOT_GUILDCLI);
}

uintptr_t GuildCliCreateContext() {
    auto* ctx = new GuildCliContext{};
    // MISSIONS means no hall, and GuildCliGetHallMission returns the same value when it has none
    // to give.
    ctx->hallMission = MISSIONS;
    // Slot 0 of both tables stays null, so 0 can stand for no member and no invite.
    ctx->members.resize(1);
    ctx->invites.resize(1);
    return reinterpret_cast<uintptr_t>(ctx);
}

void GuildCliDestroyContext(uintptr_t context) {
    delete reinterpret_cast<GuildCliContext*>(context);
}

void GuildCliRegisterContext() {
    SvcRegisterSlot(PROP_SLOT_GUILDCLI, GuildCliCreateContext, GuildCliDestroyContext);
}

GuildGuid GuildGuidOf(const uint8_t* guid) {
    // An array compares by content, which a raw pointer would not, so it can serve as the key of
    // guildByGuid.
    GuildGuid key;
    std::memcpy(key.data(), guid, key.size());
    return key;
}

GuildCliGuild* GuildCliFindGuild(GuildCliContext* ctx, uint32_t index) {
    return index && index < ctx->guilds.size() ? ctx->guilds[index].get() : nullptr;
}

GuildCliGuild* GuildCliFindGuildByGuid(GuildCliContext* ctx, const uint8_t* guid) {
    auto it = ctx->guildByGuid.find(GuildGuidOf(guid));
    return it == ctx->guildByGuid.end() ? nullptr : GuildCliFindGuild(ctx, it->second);
}

// Returns an existing record unchanged, or makes one with its defaults; entering the guid in
// guildByGuid is left to the caller. Growing the table moves only the owning pointers, so records
// handed out earlier keep their addresses. The highest index accepted is 65535.
GuildCliGuild* GuildCliMakeGuild(GuildCliContext* ctx, uint32_t index) {
    // The table is indexed by the server's guild index: its own bound holds whatever width the
    // field gets.
    if (index >= GUILD_MAX_INDEX) {
        LogMsg(LOG_ERROR, "GuildCli: guild index %u past %u, dropped", index, GUILD_MAX_INDEX);
        return nullptr;
    }
    if (index >= ctx->guilds.size())
        ctx->guilds.resize(index + 1);
    if (!ctx->guilds[index]) {
        ctx->guilds[index] = std::make_unique<GuildCliGuild>();
        GuildCliGuild* guild = ctx->guilds[index].get();
        guild->index = index;
        guild->allegiance = int32_t(GUILD_ALLEGIANCE_NONE);
        guild->code = GUILD_CODE_NONE;
    }
    return ctx->guilds[index].get();
}

void GuildCliCopyTag(char16_t* dest, const char16_t* source) {
    StrCopy(dest, source, GUILD_TAG_COPY_CHARS);
}

void GuildCliRefreshOwnName(GuildCliContext* ctx) {
    StrCopy(ctx->ownName, MissionCliGetName20(), GUILD_PERSON_CHARS);
}

// The free list has to go with the table, or it would offer slots that the table no longer has. No
// removal notices are posted.
void GuildCliFreeInvites(GuildCliContext* ctx) {
    ctx->invites.clear();
    ctx->invites.resize(1);
    ctx->freeInviteSlots.clear();
    std::fill(std::begin(ctx->inviteCount), std::end(ctx->inviteCount), 0u);
}

// Removal empties a slot but does not shrink the table, so the loop can carry on across it.
void GuildCliRemoveInvitesOfKind(GuildCliContext* ctx, uint32_t kind, bool post) {
    for (uint32_t slot = 1; slot < ctx->invites.size(); ++slot) {
        if (ctx->invites[slot] && ctx->invites[slot]->kind == kind)
            GuildCliRemoveInvite(ctx, slot, post);
    }
}

void GuildCliRemoveInvite(GuildCliContext* ctx, uint32_t slot, bool post) {
    // The kind is read from the invite, so the count has to drop before the invite is freed. The
    // notice comes last, when the slot is already empty.
    --ctx->inviteCount[ctx->invites[slot]->kind];
    ctx->invites[slot].reset();
    ctx->freeInviteSlots.push_back(slot);
    if (post)
        SvcPostUiValue(UI_MSG_GUILD_INVITE_REMOVED, slot);
}

// Guild records, invites and location holders stay, and the own name is touched only when
// refreshName is set. The member table, free ids, name map and counts must be cleared together,
// since the last three describe the first. The alliance notice goes out when the own index and
// rank are already 0.
void GuildCliClearOwnGuild(GuildCliContext* ctx, bool refreshName) {
    std::memset(ctx->ownGuildGuid, 0, sizeof(ctx->ownGuildGuid));
    ctx->ownGuildIndex = 0;
    ctx->ownRank = 0;
    ctx->hallMission = MISSIONS;
    ctx->announcement[0] = 0;
    ctx->announcementAuthor[0] = 0;
    GuildCliAllianceClear(ctx);
    ctx->events.clear();
    ctx->members.clear();
    ctx->members.resize(1);
    ctx->freeMemberIds.clear();
    ctx->memberByName.clear();
    ctx->memberCount = 0;
    std::fill(std::begin(ctx->rankCount), std::end(ctx->rankCount), 0u);
    if (refreshName)
        GuildCliRefreshOwnName(ctx);
}

// ---- Lifecycle ----

void GuildCliReset() {
    GuildCliContext* ctx = GuildCliGetContext();
    if (!ctx)
        return;
    // No name refresh, because a reset leaves the name empty. The reset notice is posted last,
    // once the tables are cleared.
    GuildCliClearOwnGuild(ctx, false);
    ctx->ownName[0] = 0;
    ctx->maxValue = 0;
    GuildCliFreeInvites(ctx);
    ctx->guilds.clear();
    ctx->guildByGuid.clear();
    ctx->memberUpdate.reset();
    ctx->loaded = 0;
    SvcPostUiValue(UI_MSG_GUILD_RESET, 0);
}

void GuildCliOnConnect() {
    if (GuildCliContext* ctx = GuildCliGetContext()) {
        ctx->ownGuildIndex = 0;
        ctx->ownRank = 0;
    }
}

void GuildCliOnDisconnect() {
    GuildCliContext* ctx = GuildCliGetContext();
    if (!ctx)
        return;
    // Guild indexes are dropped here along with the records they point to, since an old index
    // could match a different guild later. Alliance entries keep their guids, by which
    // GuildCliAllianceOnRecord sets their index again. Members, invites and the own guid are kept.
    ctx->ownGuildIndex = 0;
    ctx->ownRank = 0;
    if (ctx->allianceOwn)
        ctx->allianceOwn->guildIndex = 0;
    for (auto& entry : ctx->allianceList)
        entry->guildIndex = 0;
    ctx->guilds.clear();
    ctx->guildByGuid.clear();
}

// ---- Queries ----

uint32_t GuildCliGetOwnGuildId() {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? ctx->ownGuildIndex : 0;
}

// Null only when there is no record; without an own guild a pointer still comes back, so use
// GuildCliGetOwnGuildId to test for one.
const uint8_t* GuildCliGetOwnGuildGuid() {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? ctx->ownGuildGuid : nullptr;
}

int32_t GuildCliGetOwnRank() {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? ctx->ownRank : 0;
}

const char16_t* GuildCliGetOwnName() {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx && ctx->ownName[0] ? ctx->ownName : nullptr;
}

uint32_t GuildCliIsLoaded() {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? ctx->loaded : 0;
}

const char16_t* GuildCliGetGuildName(uint32_t guild) {
    const GuildCliGuild* g = GuildQueryGuild(guild);
    return g ? g->name : nullptr;
}

const char16_t* GuildCliGetGuildTag(uint32_t guild) {
    const GuildCliGuild* g = GuildQueryGuild(guild);
    return g ? g->tag : nullptr;
}

uint32_t GuildCliGetGuildState(uint32_t guild) {
    const GuildCliGuild* g = GuildQueryGuild(guild);
    return g ? g->state : 0;
}

const GuildTabard* GuildCliGetTabard(uint32_t guild) {
    const GuildCliGuild* g = GuildQueryGuild(guild);
    return g && g->state >= GUILD_STATE_TABARD ? &g->tabard : nullptr;
}

void GuildCliGetGuildValues(uint32_t guild, int32_t* allegiance, int32_t* points) {
    const GuildCliGuild* g = GuildQueryGuild(guild);
    *allegiance = g ? g->allegiance : int32_t(GUILD_ALLEGIANCE_NONE);
    *points = g ? g->factionPoints : 0;
}

uint32_t GuildCliGetGuildValueA(uint32_t guild) {
    const GuildCliGuild* g = GuildQueryGuild(guild);
    return g ? g->valueA : 0;
}

uint32_t GuildCliGetGuildValueB(uint32_t guild) {
    const GuildCliGuild* g = GuildQueryGuild(guild);
    return g ? g->valueB : 0;
}

uint32_t GuildCliGetGuildValueC(uint32_t guild) {
    const GuildCliGuild* g = GuildQueryGuild(guild);
    return g ? g->valueC : 0;
}

uint32_t GuildCliGetGuildCode(uint32_t guild) {
    const GuildCliGuild* g = GuildQueryGuild(guild);
    return g ? g->code : GUILD_CODE_NONE;
}

// Gives the flag bit itself, so test for nonzero; GuildCliHasHall turns its flag into 1.
uint32_t GuildCliIsInAlliance(uint32_t guild) {
    const GuildCliGuild* g = GuildQueryGuild(guild);
    return g ? g->flags & GUILD_FLAG_ALLIANCE : 0;
}

uint32_t GuildCliHasHall(uint32_t guild) {
    const GuildCliGuild* g = GuildQueryGuild(guild);
    return g && (g->flags & GUILD_FLAG_HALL) ? 1 : 0;
}

uint32_t GuildCliGetHallGuildId() {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? ctx->hostGuild : 0;
}

uint32_t GuildCliGetHallMission() {
    const GuildCliContext* ctx = GuildCliGetContext();
    const GuildCliGuild* own = GuildQueryGuild(0);
    return ctx && own && own->state >= GUILD_STATE_HALL ? ctx->hallMission : MISSIONS;
}

uint32_t GuildCliGetMaxValue() {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? ctx->maxValue : 0;
}

const char16_t* GuildCliGetAnnouncement() {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? ctx->announcement : u"";
}

const char16_t* GuildCliGetAnnouncementAuthor() {
    const GuildCliContext* ctx = GuildCliGetContext();
    if (!ctx)
        return u"";
    // Without an announcement the author is withheld too: the empty announcement is returned in
    // its place.
    return ctx->announcement[0] ? ctx->announcementAuthor : ctx->announcement;
}

const GuildCliEvent* GuildCliGetEvent(uint32_t index) {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? GuildTableGet(ctx->events, index) : nullptr;
}

const GuildCliMember* GuildCliGetMember(uint32_t memberId) {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? GuildTableGet(ctx->members, memberId) : nullptr;
}

const GuildCliMember* GuildCliEnumMembers(uint32_t* cursor) {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? GuildTableEnum(ctx->members, cursor) : nullptr;
}

// Adds ranks 3, 4 and 5, so rank 3 itself counts: two members at 3, one at 4 and one at 5 give 4.
uint32_t GuildCliCountRanksAbove3() {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? ctx->rankCount[3] + ctx->rankCount[4] + ctx->rankCount[5] : 0;
}

const GuildCliInvite* GuildCliGetInvite(uint32_t slot) {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? GuildTableGet(ctx->invites, slot) : nullptr;
}

const uint8_t* GuildCliGetInviteGuid(uint32_t slot) {
    const GuildCliInvite* invite = GuildCliGetInvite(slot);
    return invite ? invite->guid : nullptr;
}

const GuildCliInvite* GuildCliEnumInvites(uint32_t* cursor) {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? GuildTableEnum(ctx->invites, cursor) : nullptr;
}

uint32_t GuildCliGetInviteCount(uint32_t kind) {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx && kind < GUILD_INVITE_KINDS ? ctx->inviteCount[kind] : 0;
}

// ---- Requests ----

void GuildCliLeaderRequestA(const char16_t* name, uint32_t txn) {
    if (GuildRankAllows(txn, 4))
        GuildSendName(0xbb, txn, name, GUILD_PERSON_CHARS);
}

void GuildCliLeaderRequestB(const char16_t* name, uint32_t txn) {
    // Asks for exactly the leader's rank instead of a minimum, but refuses with the same notice as
    // GuildRankAllows.
    if (GuildCliGetOwnRank() != int32_t(GUILD_RANK_LEADER)) {
        GuildPostRefused(txn, GUILD_RESULT_RANK_TOO_LOW);
        return;
    }
    GuildSendName(0xbc, txn, name, GUILD_PERSON_CHARS);
}

void GuildCliLeaderRequest0(const char16_t* guildName, uint32_t txn) {
    if (!GuildRankAllows(txn, 4))
        return;
    char16_t text[GUILD_NAME_CHARS];
    StrCopy(text, guildName ? guildName : u"", GUILD_NAME_CHARS);
    // Shares message 0xbd with GuildSendCharacterInvite. Kind 0 goes with a guild name, kinds 1
    // and 2 with a text cut to GUILD_PERSON_CHARS.
    const uintptr_t words[] = {0xbd, txn, reinterpret_cast<uintptr_t>(text), 0};
    SvcSendWords(words, 4);
}

namespace {
void GuildSendCharacterInvite(const char16_t* name, uint32_t txn, uint32_t kind) {
    if (!GuildRankAllows(txn, 3))
        return;
    char16_t text[GUILD_PERSON_CHARS];
    StrCopy(text, name ? name : u"", GUILD_PERSON_CHARS);
    const uintptr_t words[] = {0xbd, txn, reinterpret_cast<uintptr_t>(text), kind};
    SvcSendWords(words, 4);
}
// Message 0xc7 takes the kind before the text, the reverse of 0xbd, so the two word lists cannot
// be swapped.
void GuildSendKindName(const char16_t* name, uint32_t txn, uint32_t kind) {
    if (!GuildRankAllows(txn, 3))
        return;
    char16_t text[GUILD_NAME_CHARS];
    StrCopy(text, name ? name : u"", GUILD_NAME_CHARS);
    const uintptr_t words[] = {0xc7, txn, kind, reinterpret_cast<uintptr_t>(text)};
    SvcSendWords(words, 4);
}
} // namespace

void GuildCliOfficerRequest1(const char16_t* name, uint32_t txn) {
    GuildSendCharacterInvite(name, txn, 1);
}

void GuildCliOfficerRequest2(const char16_t* name, uint32_t txn) {
    GuildSendCharacterInvite(name, txn, 2);
}

void GuildCliAcceptInvite(uint32_t slot, uint32_t txn) {
    GuildSendInviteAnswer(0xbe, slot, txn);
}

void GuildCliDeclineInvite(uint32_t slot, uint32_t txn) {
    GuildSendInviteAnswer(0xbf, slot, txn);
}

void GuildCliOfficerRequestC(const char16_t* name, uint32_t txn) {
    if (GuildRankAllows(txn, 3))
        GuildSendName(0xc0, txn, name, GUILD_PERSON_CHARS);
}

void GuildCliLeaderRequestC(uint32_t guild, uint32_t txn) {
    if (!GuildRankAllows(txn, 4))
        return;
    // Keeps the low 16 bits: 0x12345 would go out as 0x2345. An index below GUILD_MAX_INDEX
    // (0x10000) passes unchanged.
    const uintptr_t words[] = {0xc1, txn, guild & 0xFFFF};
    SvcSendWords(words, 3);
}

void GuildCliOfficerRequestD(const char16_t* name, uint32_t txn) {
    if (GuildRankAllows(txn, 3))
        GuildSendName(0xc2, txn, name, GUILD_PERSON_CHARS);
}

void GuildCliSendMsgC3(uint32_t txn) {
    const uintptr_t words[] = {0xc3, txn};
    SvcSendWords(words, 2);
}

void GuildCliSendMsgC4(uint32_t txn) {
    const GuildCliContext* ctx = GuildCliGetContext();
    // When the own guild leads its alliance, or leads itself because no leader is listed, nothing
    // is sent and no refusal is posted. The nonzero test keeps 0 from matching 0: without an own
    // guild the message still goes out.
    if (ctx && ctx->ownGuildIndex && GuildCliGetAllianceLeader() == ctx->ownGuildIndex)
        return;
    const uintptr_t words[] = {0xc4, txn};
    SvcSendWords(words, 2);
}

void GuildCliOfficerRequestE(const char16_t* name, uint32_t txn) {
    if (GuildRankAllows(txn, 3))
        GuildSendName(0xc5, txn, name, GUILD_PERSON_CHARS);
}

// The limit here is the full size of GuildSendName's buffer; the other callers stop at
// GUILD_PERSON_CHARS.
void GuildCliOfficerRequestF(const char16_t* announcement, uint32_t txn) {
    if (GuildRankAllows(txn, 3))
        GuildSendName(0xc6, txn, announcement, GUILD_ANNOUNCEMENT_CHARS);
}

void GuildCliOfficerRequestG0(const char16_t* guildName, uint32_t txn) {
    GuildSendKindName(guildName, txn, 0);
}

void GuildCliOfficerRequestG2(const char16_t* name, uint32_t txn) {
    GuildSendKindName(name, txn, 2);
}
