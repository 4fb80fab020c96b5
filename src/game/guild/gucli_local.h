// The guild client's record and the table operations its message handlers share.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/guild/gucliapi.h"

// Bounds on what a server can make the client keep; past them an entry is logged and dropped.
constexpr uint32_t GUILD_MAX_MEMBERS = 0x4000;
constexpr uint32_t GUILD_MAX_INVITES = 0x1000;
constexpr uint32_t GUILD_MAX_EVENTS = 0x4000;
constexpr uint32_t GUILD_MAX_ALLIANCE = 0x1000;
constexpr uint32_t GUILD_MAX_HOLDERS = 0x4000;
constexpr uint32_t GUILD_MAX_INDEX = 0x10000;

using GuildGuid = std::array<uint8_t, GUILD_GUID_BYTES>;

struct GuildCliContext {
    // Alliance: the own guild's entry and the list of further entries, the leader first.
    std::unique_ptr<GuildCliAllianceEntry> allianceOwn;
    std::vector<std::unique_ptr<GuildCliAllianceEntry>> allianceList;

    char16_t ownName[GUILD_PERSON_CHARS] = {};
    uint32_t loaded = 0;
    uint32_t ownGuildIndex = 0;
    uint8_t ownGuildGuid[GUILD_GUID_BYTES] = {};
    uint32_t hallMission = 0;
    char16_t announcement[GUILD_ANNOUNCEMENT_CHARS] = {};
    char16_t announcementAuthor[GUILD_PERSON_CHARS] = {};
    int32_t ownRank = 0;
    uint32_t maxValue = 0;

    // Location holders.
    std::vector<GuildCliLocationHolder> holders;
    uint32_t holderSideCount[GUILD_HOLDER_SIDES] = {};
    uint32_t holderLevel = 0;
    uint32_t holderComplete = 1;
    uint32_t holderValue = 0;

    std::vector<std::unique_ptr<GuildCliEvent>> events;

    uint32_t hostGuild = 0;
    std::vector<std::unique_ptr<GuildCliGuild>> guilds; // by guild index
    std::map<GuildGuid, uint32_t> guildByGuid;

    std::vector<std::unique_ptr<GuildCliInvite>> invites; // by slot, slot 0 unused
    std::vector<uint32_t> freeInviteSlots;
    uint32_t inviteCount[GUILD_INVITE_KINDS] = {};

    std::vector<std::unique_ptr<GuildCliMember>> members; // by member id, id 0 unused
    std::vector<uint32_t> freeMemberIds;
    uint32_t memberCount = 0;
    uint32_t rankCount[GUILD_RANKS] = {};
    std::unordered_map<std::u16string, uint32_t> memberByName;

    std::unique_ptr<GuildCliMemberUpdate> memberUpdate;
};

GuildCliContext* GuildCliGetContext();
GuildGuid GuildGuidOf(const uint8_t* guid);
// The record of a guild index, null when absent (0 is not the own guild here).
GuildCliGuild* GuildCliFindGuild(GuildCliContext* ctx, uint32_t index);
GuildCliGuild* GuildCliFindGuildByGuid(GuildCliContext* ctx, const uint8_t* guid);
GuildCliGuild* GuildCliMakeGuild(GuildCliContext* ctx, uint32_t index);
void GuildCliCopyTag(char16_t* dest, const char16_t* source);
void GuildCliClearOwnGuild(GuildCliContext* ctx, bool refreshName);
void GuildCliFreeInvites(GuildCliContext* ctx);
// Frees an occupied slot.
void GuildCliRemoveInvite(GuildCliContext* ctx, uint32_t slot, bool post);
void GuildCliRemoveInvitesOfKind(GuildCliContext* ctx, uint32_t kind, bool post);
void GuildCliRefreshOwnName(GuildCliContext* ctx);

// Alliance and location holders.
void GuildCliAllianceAdd(GuildCliContext* ctx, uint32_t guildIndex, const uint8_t* guid,
                         uint32_t rank, uint32_t value);
void GuildCliAllianceRemove(GuildCliContext* ctx, const uint8_t* guid);
void GuildCliAllianceSetOwn(GuildCliContext* ctx);
void GuildCliAllianceOnRecord(GuildCliContext* ctx, GuildCliGuild* guild);
void GuildCliAllianceClear(GuildCliContext* ctx);
void GuildCliHolderAppend(GuildCliContext* ctx, const GuildCliLocationHolder& entry);
void GuildCliHolderComplete(GuildCliContext* ctx, uint32_t value, uint32_t level);
