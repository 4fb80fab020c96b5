// The guild client: the client's copy of what the game server says about guilds (the guilds
// heard of, the player's own guild with its rank, roster, history, announcement and alliance,
// invitations, and the map locations held by guilds) and the player's guild requests. The
// record lives in the guild slot of the calling thread's property context.
#pragma once

#include <cstdint>

constexpr uint32_t GUILD_RANKS = 6;
constexpr uint32_t GUILD_RANK_LEADER = 5;
constexpr uint32_t GUILD_INVITE_KINDS = 3;
constexpr uint32_t GUILD_HOLDER_SIDES = 2;
constexpr uint32_t GUILD_GUID_BYTES = 16;
constexpr uint32_t GUILD_NAME_CHARS = 32;
constexpr uint32_t GUILD_TAG_CHARS = 6;
constexpr uint32_t GUILD_TAG_COPY_CHARS = 5; // every tag keeps at most 4 characters
constexpr uint32_t GUILD_PERSON_CHARS = 20;
constexpr uint32_t GUILD_TEXT_CHARS = 64;
constexpr uint32_t GUILD_ANNOUNCEMENT_CHARS = 256;
constexpr uint32_t GUILD_ALLEGIANCE_NONE = 4;
constexpr uint32_t GUILD_CODE_NONE = 7;
constexpr uint32_t GUILD_STATE_TABARD = 20;
constexpr uint32_t GUILD_STATE_HALL = 40;

// Result codes of a request refused on the client.
constexpr uint32_t GUILD_RESULT_NO_INVITE = 17;
constexpr uint32_t GUILD_RESULT_RANK_TOO_LOW = 25;

enum : uint32_t {
    GUILD_FLAG_ALLIANCE = 0x1,
    GUILD_FLAG_EXTENDED = 0x2,
    GUILD_FLAG_HALL = 0x4,
    GUILD_FLAG_HOST = 0x8,
};

struct GuildTabard {
    uint32_t values[7];
};

struct GuildCliGuild {
    uint8_t guid[GUILD_GUID_BYTES];
    uint32_t index;
    uint32_t valueA;
    uint32_t state;
    char16_t name[GUILD_NAME_CHARS];
    uint32_t valueB;
    int32_t allegiance;
    int32_t factionPoints;
    uint32_t valueC;
    char16_t tag[GUILD_TAG_CHARS];
    uint32_t flags;
    GuildTabard tabard;
    uint32_t code;
};

struct GuildCliMember {
    char16_t memberName[GUILD_PERSON_CHARS];
    char16_t characterName[GUILD_PERSON_CHARS];
    char16_t thirdName[GUILD_PERSON_CHARS];
    char16_t text[GUILD_TEXT_CHARS];
    uint32_t minutesOffline;
    uint32_t receivedAt;
    uint32_t joinDate;
    uint32_t rank;
    uint32_t status;
    uint32_t memberId;
};

struct GuildCliMemberUpdate {
    uint32_t flags; // 1 character name, 2 text, 4 presence, 8 rank
    char16_t characterName[GUILD_PERSON_CHARS];
    char16_t text[GUILD_TEXT_CHARS];
    uint32_t minutesOffline;
    uint32_t rank;
    uint32_t status;
};

struct GuildCliInvite {
    char16_t guildName[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_COPY_CHARS];
    char16_t inviterName[GUILD_NAME_CHARS];
    uint32_t value2;
    uint32_t receivedAt;
    uint32_t value1;
    uint32_t slot;
    uint32_t kind; // 0 alliance invitation for the player's guild, 1 and 2 for the character
    uint8_t guid[GUILD_GUID_BYTES];
};

struct GuildCliEvent {
    uint32_t date;
    char16_t text[GUILD_TEXT_CHARS];
    uint32_t eventId;
};

struct GuildCliAllianceEntry {
    uint32_t guildIndex;
    uint32_t value;
    uint32_t allianceRank; // 3 marks the alliance leader
    uint8_t guid[GUILD_GUID_BYTES];
};

struct GuildCliLocationHolder {
    uint32_t value;
    uint32_t side;
    uint32_t amount;
    char16_t guildName[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_COPY_CHARS];
    GuildTabard tabard;
    uint32_t missionId;
};

// UI messages.
enum : uint32_t {
    UI_MSG_GUILD_ALLIANCE_CHANGED = 0x100000c6, // {alliance entry}
    UI_MSG_GUILD_ALLIANCE_REMOVED = 0x100000c7, // {guild index}
    UI_MSG_GUILD_ALLIANCE_CLEARED = 0x100000c8,
    UI_MSG_GUILD_INFO = 0x100000c9, // UiMsgGuildInfo
    UI_MSG_GUILD_RESET = 0x100000ca,
    UI_MSG_GUILD_LIST = 0x100000cb,
    UI_MSG_GUILD_LOADED = 0x100000cc,
    UI_MSG_GUILD_OWN_RANK = 0x100000cd,       // {rank}
    UI_MSG_GUILD_RECORD_EXT = 0x100000ce,     // UiMsgGuildRecord
    UI_MSG_GUILD_RECORD = 0x100000cf,         // UiMsgGuildRecord
    UI_MSG_GUILD_SRV121 = 0x100000d0,         // {value}
    UI_MSG_GUILD_EVENT = 0x100000d1,          // {event}
    UI_MSG_GUILD_SRV125 = 0x100000d2,         // {allegiance, faction points}
    UI_MSG_GUILD_INVITE_ADDED = 0x100000d3,   // {invitation}
    UI_MSG_GUILD_INVITE_REMOVED = 0x100000d4, // {slot}
    UI_MSG_GUILD_SRV129 = 0x100000d5,         // UiMsgGuildState
    UI_MSG_GUILD_MEMBER_ADDED = 0x100000d6,   // {member}
    UI_MSG_GUILD_MEMBER_REMOVED = 0x100000d7, // {member id}
    UI_MSG_GUILD_MEMBER_UPDATED = 0x100000d8, // UiMsgGuildMemberUpdated
    UI_MSG_GUILD_SRV131 = 0x100000d9,         // {hall mission id}
    UI_MSG_GUILD_ANNOUNCEMENT = 0x100000da,   // UiMsgGuildAnnouncement
    UI_MSG_GUILD_SRV128 = 0x100000db,         // {value}
    UI_MSG_GUILD_SRV133 = 0x100000dc,         // {value}
    UI_MSG_GUILD_NOT_ALLOWED = 0x100000dd,    // UiMsgGuildNotAllowed
    UI_MSG_GUILD_SRV137 = 0x100000de,
};
// The player's own guild arrived: its name and tag (the guild client's own texts) and tabard.
struct UiMsgGuildInfo {
    const char16_t* name;
    const char16_t* tag;
    uintptr_t tabard[sizeof(GuildTabard::values) / sizeof(uint32_t)];
};
// A member changed; the record is the guild client's and the values are those before the change.
struct UiMsgGuildMemberUpdated {
    const GuildCliMember* member;
    uintptr_t receivedAt;
    uintptr_t status;
};
// The guild's announcement and its author, both coded texts the guild client keeps.
struct UiMsgGuildAnnouncement {
    const char16_t* text;
    const char16_t* author;
};
// The words of the guild notices read by several windows, as the service posts them.
struct UiMsgGuildRecord {
    uintptr_t guild;             // the guild's index
    const GuildCliGuild* record; // the service's own record, valid during the broadcast
};
struct UiMsgGuildState {
    uintptr_t guild;
    uintptr_t state;
};
struct UiMsgGuildNotAllowed {
    uintptr_t transaction;
    uintptr_t code;
};
static_assert(sizeof(UiMsgGuildRecord) == 2 * sizeof(uintptr_t));

// ---- Record and lifecycle ----
uintptr_t GuildCliCreateContext();
void GuildCliDestroyContext(uintptr_t context);
void GuildCliRegisterContext();
void GuildCliRegisterMessages();
void GuildCliUnregisterMessages();
void GuildCliReset();
void GuildCliOnConnect();
void GuildCliOnDisconnect();

// ---- Queries (a guild index of 0 names the own guild) ----
uint32_t GuildCliGetOwnGuildId();
const uint8_t* GuildCliGetOwnGuildGuid();
int32_t GuildCliGetOwnRank();
const char16_t* GuildCliGetOwnName(); // null when empty
uint32_t GuildCliIsLoaded();
const char16_t* GuildCliGetGuildName(uint32_t guild);
const char16_t* GuildCliGetGuildTag(uint32_t guild);
uint32_t GuildCliGetGuildState(uint32_t guild);
const GuildTabard* GuildCliGetTabard(uint32_t guild);
void GuildCliGetGuildValues(uint32_t guild, int32_t* allegiance, int32_t* points);
uint32_t GuildCliGetGuildValueA(uint32_t guild);
uint32_t GuildCliGetGuildValueB(uint32_t guild);
uint32_t GuildCliGetGuildValueC(uint32_t guild);
uint32_t GuildCliGetGuildCode(uint32_t guild);
uint32_t GuildCliIsInAlliance(uint32_t guild);
uint32_t GuildCliHasHall(uint32_t guild);
uint32_t GuildCliGetHallGuildId();
uint32_t GuildCliGetHallMission();
uint32_t GuildCliGetMaxValue();
const char16_t* GuildCliGetAnnouncement();
const char16_t* GuildCliGetAnnouncementAuthor();
const GuildCliEvent* GuildCliGetEvent(uint32_t index);
const GuildCliMember* GuildCliGetMember(uint32_t memberId);
// The first member whose id is at or after *cursor; the cursor moves past it. Null at the end.
const GuildCliMember* GuildCliEnumMembers(uint32_t* cursor);
uint32_t GuildCliCountRanksAbove3();
const GuildCliInvite* GuildCliGetInvite(uint32_t slot);
const uint8_t* GuildCliGetInviteGuid(uint32_t slot);
const GuildCliInvite* GuildCliEnumInvites(uint32_t* cursor);
uint32_t GuildCliGetInviteCount(uint32_t kind);

// ---- Alliance and location holders ----
uint32_t GuildCliGetAllianceLeader();
bool GuildCliIsAllianceLeader();
const GuildCliAllianceEntry* GuildCliEnumAlliance(const GuildCliAllianceEntry* prev);
const uint8_t* GuildCliGetAllianceGuid(uint32_t guild);
uint32_t GuildCliGetAllianceRank(uint32_t guild);
void GuildCliGetFactionValues(int32_t* allegiance, int32_t* points);
const GuildCliLocationHolder* GuildCliFindLocationHolder(uint32_t missionId);
uint32_t GuildCliGetHolderLevel();

// ---- Requests (each answered by UI_MSG_GUILD_NOT_ALLOWED with the transaction id) ----
void GuildCliLeaderRequestA(const char16_t* name, uint32_t txn);
void GuildCliLeaderRequestB(const char16_t* name, uint32_t txn);
void GuildCliLeaderRequest0(const char16_t* guildName, uint32_t txn);
void GuildCliOfficerRequest1(const char16_t* name, uint32_t txn);
void GuildCliOfficerRequest2(const char16_t* name, uint32_t txn);
void GuildCliAcceptInvite(uint32_t slot, uint32_t txn);
void GuildCliDeclineInvite(uint32_t slot, uint32_t txn);
void GuildCliOfficerRequestC(const char16_t* name, uint32_t txn);
void GuildCliLeaderRequestC(uint32_t guild, uint32_t txn);
void GuildCliOfficerRequestD(const char16_t* name, uint32_t txn);
void GuildCliSendMsgC3(uint32_t txn);
void GuildCliSendMsgC4(uint32_t txn);
void GuildCliOfficerRequestE(const char16_t* name, uint32_t txn);
void GuildCliOfficerRequestF(const char16_t* announcement, uint32_t txn);
void GuildCliOfficerRequestG0(const char16_t* guildName, uint32_t txn);
void GuildCliOfficerRequestG2(const char16_t* name, uint32_t txn);
