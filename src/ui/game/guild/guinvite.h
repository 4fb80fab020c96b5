// The guild window's invitation page (guest invitations, and membership invitations for a
// player without a guild), the invitation list the alliance page shows its incoming alliance
// invitations with, and the status page: the guild announcement, editable by officers, and the
// guild history.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct GuildCliInvite;

enum : uint32_t {
    GUILD_INVITE_KIND_ALLIANCE = 0,
    GUILD_INVITE_KIND_GUEST = 1,
    GUILD_INVITE_KIND_MEMBERSHIP = 2,
};
// Guest invitations run out this long after they were made.
constexpr uint32_t GUILD_GUEST_INVITE_MINUTES = 480;

enum : uint32_t {
    GUILD_INVITE_PAGE_CHILD_CREATE_TITLE = 0,
    GUILD_INVITE_PAGE_CHILD_CREATE = 1,
    GUILD_INVITE_PAGE_CHILD_MEMBERSHIP = 2,
    GUILD_INVITE_PAGE_CHILD_GUEST = 3,
};
enum : uint32_t {
    GUILD_INVITE_LIST_CHILD_HEADER = 0,
    GUILD_INVITE_LIST_CHILD_LIST = 1,
    GUILD_INVITE_LIST_CHILD_ACCEPT = 2,
    GUILD_INVITE_LIST_CHILD_DECLINE = 3,
};
enum : uint32_t {
    GUILD_INVITATION_CHILD_GUILD = 0,
    GUILD_INVITATION_CHILD_INVITER = 1,
    GUILD_INVITATION_CHILD_TIME = 2,
    GUILD_INVITATION_CHILD_SELECT = 3,
};
// An entry's notices to its list.
enum : uint32_t {
    GUILD_INVITATION_NOTIFY_SELECT = 7,
    GUILD_INVITATION_NOTIFY_ACTIVATE = 8,
};
enum : uint32_t {
    GUILD_STATUS_CHILD_MOTD = 0,
    GUILD_STATUS_CHILD_HISTORY = 1,
};
enum : uint32_t {
    GUILD_MOTD_CHILD_TITLE = 0,
    GUILD_MOTD_CHILD_AUTHOR = 1,
    GUILD_MOTD_CHILD_EDIT = 2,
    GUILD_MOTD_CHILD_BTN_EDIT = 3,
    GUILD_MOTD_CHILD_BTN_CANCEL = 4,
    GUILD_MOTD_CHILD_BTN_SUBMIT = 5,
};
enum : uint32_t {
    GUILD_HISTORY_CHILD_TITLE = 0,
    GUILD_HISTORY_CHILD_EVENTS = 1,
};

// The invitation page: the whole window for a player without a guild, else page 2.
int GuildInvitationPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the kind of invitations listed (uintptr_t, below 3).
int GuildInvitationListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: const GuildCliInvite*; the item code is its slot.
int GuildInvitationProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GuildStatusPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GuildMotdProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GuildHistoryProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Which of an invitation list's buttons show and may be pressed.
struct GuildInviteButtons {
    bool acceptShown, declineShown;
    bool acceptEnabled, declineEnabled;
};
// selectedPending: the selected invitation has a request under way; acceptPending: an accept of
// this list is under way.
GuildInviteButtons GuildInvitationButtons(uint32_t kind, int32_t ownRank, bool worldAllowsTravel,
                                          bool selected, bool selectedPending, bool acceptPending);
// Minutes left of a guest invitation at clock time nowMs (0 once run out).
uint32_t GuildInvitationMinutesLeft(const GuildCliInvite& invite, uint32_t nowMs);
// What the time field shows for that many minutes left: hours (rounded up) from an hour on,
// else minutes.
struct GuildInviteTimeShown {
    uint32_t text;
    uint32_t value;
};
GuildInviteTimeShown GuildInvitationTimeShown(uint32_t minutesLeft);
