// The alliance (the own guild's entry and the allied guilds, the leader first) and the table of
// map locations held by guilds.
#include <algorithm>
#include <cstring>

#include "base/rtl/log.h"
#include "game/guild/gucli_local.h"
#include "game/svc/svc.h"

namespace {

// A guild's rank within its alliance, separate from a member's rank within a guild
// (GUILD_RANK_LEADER).
constexpr uint32_t GUILD_ALLIANCE_RANK_LEADER = 3;

void AlliancePostChanged(const GuildCliAllianceEntry* entry) {
    SvcPostUiValue(UI_MSG_GUILD_ALLIANCE_CHANGED, reinterpret_cast<uintptr_t>(entry));
}

bool AllianceGuidIs(const GuildCliAllianceEntry& entry, const uint8_t* guid) {
    return !std::memcmp(entry.guid, guid, GUILD_GUID_BYTES);
}

// Unlinks a list entry with its two notices.
void AllianceDropListEntry(GuildCliContext* ctx, size_t at) {
    // Moved out before the erase, so the entry stays alive for the reads below. When a leader
    // goes, the own entry is announced again, which makes up for the removal notice
    // GuildCliAllianceAdd posted for it.
    std::unique_ptr<GuildCliAllianceEntry> entry = std::move(ctx->allianceList[at]);
    ctx->allianceList.erase(ctx->allianceList.begin() + ptrdiff_t(at));
    SvcPostUiValue(UI_MSG_GUILD_ALLIANCE_REMOVED, entry->guildIndex);
    if (entry->allianceRank == GUILD_ALLIANCE_RANK_LEADER && ctx->allianceOwn)
        AlliancePostChanged(ctx->allianceOwn.get());
}

// Searches the list but not the own entry, and returns the list's size when the guid is absent;
// callers test the result against that size.
size_t AllianceFind(const GuildCliContext* ctx, const uint8_t* guid) {
    for (size_t i = 0; i < ctx->allianceList.size(); ++i)
        if (AllianceGuidIs(*ctx->allianceList[i], guid))
            return i;
    return ctx->allianceList.size();
}

// A listed leader is looked for only at the front, where GuildCliAllianceAdd puts it. Without one
// the own entry leads, since GuildCliAllianceSetOwn gives it the leader rank; the result is null
// when there is no own entry either.
const GuildCliAllianceEntry* AllianceLeaderEntry(const GuildCliContext* ctx) {
    if (!ctx->allianceList.empty() &&
        ctx->allianceList.front()->allianceRank == GUILD_ALLIANCE_RANK_LEADER)
        return ctx->allianceList.front().get();
    return ctx->allianceOwn.get();
}

const GuildCliAllianceEntry* AllianceByGuildIndex(const GuildCliContext* ctx, uint32_t guild) {
    for (const auto& entry : ctx->allianceList)
        if (entry->guildIndex == guild)
            return entry.get();
    if (ctx->allianceOwn && ctx->allianceOwn->guildIndex == guild)
        return ctx->allianceOwn.get();
    return nullptr;
}

} // namespace

void GuildCliAllianceAdd(GuildCliContext* ctx, uint32_t guildIndex, const uint8_t* guid,
                         uint32_t rank, uint32_t value) {
    // A guid already listed is dropped first, so its entry is replaced with the new rank and
    // position, and a full list can still take an update.
    const size_t at = AllianceFind(ctx, guid);
    if (at < ctx->allianceList.size())
        AllianceDropListEntry(ctx, at);
    else if (ctx->allianceList.size() >= GUILD_MAX_ALLIANCE) {
        LogMsg(LOG_ERROR, "GuildCli: alliance over %u guilds, entry dropped",
               unsigned(GUILD_MAX_ALLIANCE));
        return;
    }
    auto entry = std::make_unique<GuildCliAllianceEntry>();
    entry->guildIndex = guildIndex;
    entry->value = value;
    entry->allianceRank = rank;
    std::memcpy(entry->guid, guid, GUILD_GUID_BYTES);
    // Kept because the owning pointer is moved into the list below; the entry itself stays at the
    // same address.
    const GuildCliAllianceEntry* added = entry.get();
    if (rank == GUILD_ALLIANCE_RANK_LEADER) {
        // A listed leader takes the own entry's place, so the UI is told that the own entry is
        // gone. It stays in allianceOwn as the fallback.
        if (ctx->allianceOwn)
            SvcPostUiValue(UI_MSG_GUILD_ALLIANCE_REMOVED, ctx->allianceOwn->guildIndex);
        ctx->allianceList.insert(ctx->allianceList.begin(), std::move(entry));
    } else {
        ctx->allianceList.push_back(std::move(entry));
    }
    AlliancePostChanged(added);
}

void GuildCliAllianceRemove(GuildCliContext* ctx, const uint8_t* guid) {
    // Done before the lookup, so the flag goes even when no alliance entry matches.
    if (GuildCliGuild* guild = GuildCliFindGuildByGuid(ctx, guid))
        guild->flags &= ~GUILD_FLAG_ALLIANCE;
    const size_t at = AllianceFind(ctx, guid);
    const GuildCliAllianceEntry* entry =
        at < ctx->allianceList.size()                                 ? ctx->allianceList[at].get()
        : ctx->allianceOwn && AllianceGuidIs(*ctx->allianceOwn, guid) ? ctx->allianceOwn.get()
                                                                      : nullptr;
    if (!entry)
        return;
    // When the own guild leaves, the whole list goes and the own entry is announced alone. The
    // index must be nonzero: after GuildCliOnDisconnect both sides are 0, and a match on 0 would
    // clear the alliance whichever guild was named.
    if (entry->guildIndex && entry->guildIndex == ctx->ownGuildIndex) {
        ctx->allianceList.clear();
        SvcPostUiValue(UI_MSG_GUILD_ALLIANCE_CLEARED, 0);
        if (ctx->allianceOwn)
            AlliancePostChanged(ctx->allianceOwn.get());
        return;
    }
    if (at < ctx->allianceList.size())
        AllianceDropListEntry(ctx, at);
}

// Needs ownGuildIndex and ownGuildGuid filled in first. The own guild gets the leader rank because
// it leads itself until a leader is listed. No notice is posted.
void GuildCliAllianceSetOwn(GuildCliContext* ctx) {
    ctx->allianceOwn.reset();
    if (!ctx->ownGuildIndex)
        return;
    ctx->allianceOwn = std::make_unique<GuildCliAllianceEntry>();
    ctx->allianceOwn->guildIndex = ctx->ownGuildIndex;
    ctx->allianceOwn->allianceRank = GUILD_ALLIANCE_RANK_LEADER;
    std::memcpy(ctx->allianceOwn->guid, ctx->ownGuildGuid, GUILD_GUID_BYTES);
}

// Links an alliance entry to a guild record by guid, since the entry's index is 0 after a
// disconnect. Until then GuildCliGetFactionValues cannot reach the record through the entry.
void GuildCliAllianceOnRecord(GuildCliContext* ctx, GuildCliGuild* guild) {
    const size_t at = AllianceFind(ctx, guild->guid);
    GuildCliAllianceEntry* entry =
        at < ctx->allianceList.size() ? ctx->allianceList[at].get()
        : ctx->allianceOwn && AllianceGuidIs(*ctx->allianceOwn, guild->guid)
            ? ctx->allianceOwn.get()
            : nullptr;
    if (!entry)
        return;
    entry->guildIndex = guild->index;
    guild->flags |= GUILD_FLAG_ALLIANCE;
}

void GuildCliAllianceClear(GuildCliContext* ctx) {
    ctx->allianceList.clear();
    ctx->allianceOwn.reset();
    SvcPostUiValue(UI_MSG_GUILD_ALLIANCE_CLEARED, 0);
}

void GuildCliHolderAppend(GuildCliContext* ctx, const GuildCliLocationHolder& entry) {
    // holderComplete marks the end of a batch, so the first entry after it clears the old table
    // and its counts. It starts at 1, so the very first batch begins the same way.
    if (ctx->holderComplete) {
        ctx->holders.clear();
        std::fill(std::begin(ctx->holderSideCount), std::end(ctx->holderSideCount), 0u);
        ctx->holderComplete = 0;
    }
    if (ctx->holders.size() >= GUILD_MAX_HOLDERS) {
        LogMsg(LOG_ERROR, "GuildCli: location holders over %u, entry dropped",
               unsigned(GUILD_MAX_HOLDERS));
        return;
    }
    ctx->holders.push_back(entry);
    // The side indexes the counts directly, so the caller has to pass one below
    // GUILD_HOLDER_SIDES.
    ++ctx->holderSideCount[entry.side];
}

void GuildCliHolderComplete(GuildCliContext* ctx, uint32_t value, uint32_t level) {
    ctx->holderValue = value;
    ctx->holderLevel = level;
    ctx->holderComplete = 1;
    // GuildCliFindLocationHolder does a binary search and needs this order; the stable sort keeps
    // entries of one mission in order of arrival.
    std::stable_sort(ctx->holders.begin(), ctx->holders.end(),
                     [](const GuildCliLocationHolder& a, const GuildCliLocationHolder& b) {
                         return a.missionId < b.missionId;
                     });
    SvcPostUiValue(UI_MSG_GUILD_LIST, 0);
}

// ---- Queries ----

uint32_t GuildCliGetAllianceLeader() {
    const GuildCliContext* ctx = GuildCliGetContext();
    const GuildCliAllianceEntry* leader = ctx ? AllianceLeaderEntry(ctx) : nullptr;
    return leader ? leader->guildIndex : 0;
}

bool GuildCliIsAllianceLeader() {
    const GuildCliContext* ctx = GuildCliGetContext();
    // The nonzero index keeps 0 from matching 0 when there is neither an own guild nor a leader.
    return ctx && ctx->ownGuildIndex && ctx->ownRank == int32_t(GUILD_RANK_LEADER) &&
           GuildCliGetAllianceLeader() == ctx->ownGuildIndex;
}

const GuildCliAllianceEntry* GuildCliEnumAlliance(const GuildCliAllianceEntry* prev) {
    const GuildCliContext* ctx = GuildCliGetContext();
    if (!ctx)
        return nullptr;
    // The own entry is visited only when the list is empty. Further on, comparing i + 1 with the
    // size avoids an underflow on an empty list, and a prev that is last or not listed ends the
    // walk.
    if (!prev)
        return ctx->allianceList.empty() ? ctx->allianceOwn.get() : ctx->allianceList.front().get();
    for (size_t i = 0; i + 1 < ctx->allianceList.size(); ++i)
        if (ctx->allianceList[i].get() == prev)
            return ctx->allianceList[i + 1].get();
    return nullptr;
}

const uint8_t* GuildCliGetAllianceGuid(uint32_t guild) {
    const GuildCliContext* ctx = GuildCliGetContext();
    const GuildCliAllianceEntry* entry = ctx ? AllianceByGuildIndex(ctx, guild) : nullptr;
    return entry ? entry->guid : nullptr;
}

uint32_t GuildCliGetAllianceRank(uint32_t guild) {
    const GuildCliContext* ctx = GuildCliGetContext();
    const GuildCliAllianceEntry* entry = ctx ? AllianceByGuildIndex(ctx, guild) : nullptr;
    return entry ? entry->allianceRank : 0;
}

void GuildCliGetFactionValues(int32_t* allegiance, int32_t* points) {
    *allegiance = int32_t(GUILD_ALLEGIANCE_NONE);
    *points = 0;
    GuildCliContext* ctx = GuildCliGetContext();
    if (!ctx)
        return;
    if (ctx->allianceList.empty()) {
        if (ctx->allianceOwn)
            if (const GuildCliGuild* own = GuildCliFindGuild(ctx, ctx->allianceOwn->guildIndex)) {
                *allegiance = own->allegiance;
                *points = own->factionPoints;
            }
        return;
    }
    const GuildCliGuild* head = GuildCliFindGuild(ctx, ctx->allianceList.front()->guildIndex);
    if (!head)
        return;
    *allegiance = head->allegiance;
    uint32_t sum = 0; // wraps as the server's 32-bit sum does
    // Counts entries of rank 2 or more whose guild shares the front guild's allegiance. Ranks 3, 2
    // and 1 with 100, 50 and 30 points and one allegiance give 150. An entry without a guild
    // record adds nothing.
    for (const auto& entry : ctx->allianceList) {
        const GuildCliGuild* guild = GuildCliFindGuild(ctx, entry->guildIndex);
        if (guild && entry->allianceRank > 1 && guild->allegiance == head->allegiance)
            sum += uint32_t(guild->factionPoints);
    }
    *points = int32_t(sum);
}

const GuildCliLocationHolder* GuildCliFindLocationHolder(uint32_t missionId) {
    const GuildCliContext* ctx = GuildCliGetContext();
    if (!ctx)
        return nullptr;
    // Finds the first holder of the mission, which is the earliest to arrive when several share
    // it.
    auto it = std::lower_bound(
        ctx->holders.begin(), ctx->holders.end(), missionId,
        [](const GuildCliLocationHolder& h, uint32_t id) { return h.missionId < id; });
    return it != ctx->holders.end() && it->missionId == missionId ? &*it : nullptr;
}

uint32_t GuildCliGetHolderLevel() {
    const GuildCliContext* ctx = GuildCliGetContext();
    return ctx ? ctx->holderLevel : 0;
}
