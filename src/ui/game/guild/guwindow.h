// The guild window: the own guild's header, travel button and pages, or the invitations of a
// player without a guild; the context that keeps the window's choices across game screens; and
// the transactions through which every change the
// window asks of the guild service is numbered, sent and answered. The pages show guild tabards
// with the tabard control's outer procedure (UiTabardCtlProc), which follows the own guild's.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct ConstMissionClientData;
struct GuildCliAllianceEntry;
struct GuildCliEvent;
struct GuildCliInvite;
struct GuildCliMember;
struct GuildTabard;

// Lives with the game-screen context; zeroed at creation and on every reset.
struct GuildContext {
    uint32_t page; // 0..3, the page last chosen
    uint32_t collapsedAllianceCategories;
    uint32_t collapsedMemberCategories; // bit n: member category (rank) n collapsed
};
void GuildCreateContext();
void GuildDestroyContext();
void GuildResetContext();
GuildContext* GuildGetContext();

enum GuildTransactionType : int32_t {
    TRANSACTION_NONE = 0,
    TRANSACTION_DEMOTE = 1,
    TRANSACTION_MAKE_LEADER = 2,
    TRANSACTION_DISBAND = 3,
    TRANSACTION_ACCEPT_INVITE = 4,
    TRANSACTION_ACCEPT_MEMBERSHIP = 5,
    TRANSACTION_INVITE_ALLIANCE = 6,
    TRANSACTION_DECLINE_INVITE = 7,
    TRANSACTION_DECLINE_MEMBERSHIP = 8,
    TRANSACTION_INVITE_GUEST = 9,
    TRANSACTION_INVITE_MEMBER = 10,
    TRANSACTION_KICK_GUEST = 11,
    TRANSACTION_ALLIANCE_KICK = 12,
    TRANSACTION_KICK = 13,
    TRANSACTION_ALLIANCE_LEAVE = 14,
    TRANSACTION_LEAVE = 15,
    TRANSACTION_PROMOTE = 16,
    TRANSACTION_CANCEL_ALLIANCE_INVITE = 17,
    TRANSACTION_CANCEL_INVITE = 18,
    TRANSACTIONS = 19,
};
constexpr uint32_t GUILD_TRANSACTION_NAME_CHARS = 32;

// The answer to every guild request (UI_MSG_GUILD_NOT_ALLOWED carries it as two
// pointer-wide words).
struct GuildTransactionResult {
    uint32_t transactionId;
    uint32_t code;
};

// Starts a transaction while the guild window exists. Types that pass an index (4, 5, 7, 8, 12)
// send `index`; types 3, 14 and 15 send nothing and take index 0 (their name, shown with the
// answer, is the caller's or else the own guild's); the others send `name`, which they require.
// Answers the id, or 0 when the service refused at once (the refusal has been reported) or no
// window exists.
uint32_t GuildTransactionStart(int32_t type, uint32_t index, const char16_t* name);
void GuildTransactionComplete(const GuildTransactionResult& result);
// Transactions still awaiting their answer (0 without a window).
uint32_t GuildTransactionPending();

// The texts the family shows for a transaction: the chat line of a success, the error box of a
// failed (type, code), and the name text of a type; 0 for a type outside 1..18.
uint32_t GuildTransactionSuccessText(int32_t type);
uint32_t GuildTransactionErrorText(int32_t type, uint32_t code, bool* generic);
uint32_t GuildTransactionNameText(int32_t type);

constexpr uint32_t GUILD_PAGES = 4;
enum : uint32_t {
    GUILD_PAGE_ROSTER = 0,
    GUILD_PAGE_STATUS = 1,
    GUILD_PAGE_INVITATIONS = 2,
    GUILD_PAGE_ALLIANCE = 3,
};
enum : uint32_t {
    GUILD_CHILD_CONTENT = 0,
    GUILD_CHILD_ERROR_BOX = 1, // the box of a failed transaction
    GUILD_PAGE_CHILD_TITLE = 0,
    GUILD_PAGE_CHILD_STATUS = 1,
    GUILD_PAGE_CHILD_TRAVEL = 2,
    GUILD_PAGE_CHILD_PAGES = 3,
};

int GuildWindowProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GuildPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The content of a player without a guild and the four pages; tests install their own. A null
// page is an empty panel (logged once).
// Only tests install their own. The default is `s_pagesBuilt` in `guwindow.cpp`.
struct GuildPageProcs {
    FrameProc invitationPage;
    FrameProc pages[GUILD_PAGES];
};
// Null puts the built record back.
void GuildPageProcsInstall(const GuildPageProcs* procs);

// What the guild windows read and ask of the services. The defaults are the real services;
// tests install their own.
// Only tests install their own. The default is `s_svcDefaults` in `guwindow.cpp`.
struct GuildWindowSvcProcs {
    uint32_t (*GetOwnGuildId)();
    uint32_t (*IsLoaded)();
    int32_t (*GetOwnRank)();
    const char16_t* (*GetOwnName)();
    const char16_t* (*GetGuildName)(uint32_t guild);
    const char16_t* (*GetGuildTag)(uint32_t guild);
    uint32_t (*GetGuildState)(uint32_t guild);
    const GuildTabard* (*GetTabard)(uint32_t guild);
    uint32_t (*HasHall)(uint32_t guild);
    const uint8_t* (*GetOwnGuildGuid)(); // the key that travels to the own guild's hall
    void (*GetFactionValues)(int32_t* allegiance, int32_t* points);
    uint32_t (*GetGuildValue133)(uint32_t guild);
    uint32_t (*GetGuildValue121)(uint32_t guild);
    uint32_t (*GetGuildValue128)(uint32_t guild);
    uint32_t (*GetGuildTypeCode)(uint32_t guild);
    const GuildCliMember* (*GetMember)(uint32_t key);
    const GuildCliMember* (*EnumMembers)(uint32_t* cursor);
    uint32_t (*CountRanksAbove3)();
    bool (*IsAllianceLeader)();
    const GuildCliAllianceEntry* (*EnumAlliance)(const GuildCliAllianceEntry* prev);
    // The requests, each answered by UI_MSG_GUILD_NOT_ALLOWED.
    void (*SendByName[TRANSACTIONS])(const char16_t* name, uint32_t txn);
    void (*SendByIndex[TRANSACTIONS])(uint32_t index, uint32_t txn);
    void (*SendPlain[TRANSACTIONS])(uint32_t txn);
    uint32_t (*MissionType)();
    uint32_t (*MissionWorld)();
    uint32_t (*IsObserver)();
    uint32_t (*HomeMissionId)();
    const ConstMissionClientData* (*MissionGet)(uint32_t mission);
    uint32_t (*ItemGetGold)();
    void (*DisplayCoded)(uint32_t channel, const char16_t* coded);
    void (*PlaySoundFile)(uint32_t fileId);
    uint32_t (*TypeTextId)(uint32_t code);
    uint32_t (*FactionNameText)(uint32_t faction);
    uint32_t (*ClockMs)();
    // Invitations, announcement and history.
    const GuildCliInvite* (*EnumInvites)(uint32_t* cursor);
    const GuildCliInvite* (*GetInvite)(uint32_t slot);
    uint32_t (*GetInviteCount)(uint32_t kind);
    const char16_t* (*GetAnnouncement)();
    const char16_t* (*GetAnnouncementAuthor)();
    void (*SendAnnouncement)(const char16_t* text, uint32_t txn);
    const GuildCliEvent* (*GetEvent)(uint32_t index);
    // The alliance.
    uint32_t (*GetAllianceLeader)();
    uint32_t (*GetAllianceRank)(uint32_t guild); // 1 invited, 3 leading, 0 not allied
    const uint8_t* (*GetAllianceGuid)(uint32_t guild);
    void (*GetGuildValues)(uint32_t guild, int32_t* allegiance, int32_t* points);
};
// Null puts the defaults back.
void GuildWindowSvcInstall(const GuildWindowSvcProcs* procs);
const GuildWindowSvcProcs& GuildWindowSvc();

// Whether the player stands in a guild hall that is not his guild's own (the travel buttons
// then leave it).
bool GuildInGuildHall();
// Whether the map's world (the home map's while observing) lets the player travel to a hall.
bool GuildWorldAllowsTravel();
// Whether the travel button shows for the own guild in this state: a guild hall exists (state
// 40 and up) and the map's world (the home map's while observing) is not 1.
bool GuildTravelShown(uint32_t guildState);
