// The guild window's alliance page: the allied guilds by standing (leading guild, members,
// invited guilds) in collapsible categories, the leading guild's tabard, the incoming alliance
// invitations, and the buttons that remove or uninvite a guild, leave the alliance, leave a
// guild hall or travel to an allied guild's hall.
#pragma once

#include "base/rtl/array.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    GUILD_STANDING_INVITED = 1,
    GUILD_STANDING_MEMBER = 2,
    GUILD_STANDING_LEADER = 3,
};

enum : uint32_t {
    GUILD_ALLIANCE_CHILD_LIST = 0,
    GUILD_ALLIANCE_CHILD_TABARD = 1,
    GUILD_ALLIANCE_CHILD_INVITES = 2,
    GUILD_ALLIANCE_BTN_KICK = 3,
    GUILD_ALLIANCE_BTN_LEAVE = 4,
    GUILD_ALLIANCE_BTN_LEAVE_HALL = 5,
    GUILD_ALLIANCE_BTN_CANCEL_INVITE = 6,
    GUILD_ALLIANCE_BTN_TRAVEL = 7,
    GUILD_ALLIANCE_CHILD_CONFIRM = 8,
};
constexpr uint32_t GUILD_ALLIANCE_BUTTONS = 8; // indexed by child code, 3..7 used

// Messages of the alliance's category list (GuildAllianceListProc).
enum : uint32_t {
    GUILD_ALLIANCE_LIST_MSG_ADD = 70,          // p1: const GuildCliAllianceEntry*
    GUILD_ALLIANCE_LIST_MSG_REMOVE = 71,       // p1: the guild index
    GUILD_ALLIANCE_LIST_MSG_UPDATE = 72,       // p1: const GuildCliAllianceEntry*
    GUILD_ALLIANCE_LIST_MSG_CLEAR_SELECT = 73, //
    GUILD_ALLIANCE_LIST_MSG_MAY_INVITE = 74,   // p1: nonzero while the page may invite
    GUILD_ALLIANCE_LIST_MSG_GET_SELECTED = 75, // p1: uint32_t* the selected guild (0 none)
    GUILD_ALLIANCE_LIST_MSG_CLEAR = 76,        // every category and its guilds go
};
enum : uint32_t {
    GUILD_ALLIANCE_LIST_NOTIFY_ACTIVATE = 6,
    GUILD_ALLIANCE_LIST_NOTIFY_SELECT = 7, // p1: the guild index
};
enum : uint32_t {
    GUILD_ALLIANCE_MEMBER_CHILD_SELECTION = 0,
    GUILD_ALLIANCE_MEMBER_CHILD_TABARD = 1,
    GUILD_ALLIANCE_MEMBER_CHILD_FACTION = 2,
    GUILD_ALLIANCE_MEMBER_CHILD_TITLE = 3,
    GUILD_ALLIANCE_MEMBER_CHILD_JOIN_DATE = 4,
};

int GuildAlliancePageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GuildAllianceListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the standing (uintptr_t).
int GuildAllianceCategoryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: const GuildCliAllianceEntry*; the item code is the guild index.
int GuildAllianceMemberProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// What the page's buttons depend on.
struct GuildAllianceInputs {
    bool ready;     // a guild selected and no request under way
    bool leader;    // the player leads the leading guild
    bool own;       // the selection is the own guild
    uint32_t word;  // the selection's standing word: 1 invited, 3 leading
    uint32_t state; // the selection's guild state
    int32_t rank;   // the own rank
    bool leaveHallExists, travelExists;
};
struct GuildAllianceButtonsShown {
    bool shown[GUILD_ALLIANCE_BUTTONS];
    bool enabled[GUILD_ALLIANCE_BUTTONS];
};
GuildAllianceButtonsShown GuildAllianceButtons(const GuildAllianceInputs& in);

// The header text of a standing's category and the hint of the invited guilds' category.
void GuildAllianceHeader(uint32_t standing, uint32_t count, CArray<char16_t>* out);
uint32_t GuildAllianceHintText(bool leader, uint32_t ownState, int32_t ownAllegiance);
bool GuildAllianceInviteAllowed(bool leader, uint32_t ownState, int32_t ownAllegiance);
