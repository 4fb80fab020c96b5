// The roster's member entries: a member's name, online state or time since last online, and an
// action button whose menu holds what the player may do to that member, each guild action
// confirmed and started as a guild transaction; and the member details tooltip. Entries keep
// only the member's key and read the rest from the guild service.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct GuildCliMember;

enum : uint32_t {
    GUILD_MEMBER_MSG_IS_ONLINE = 72,    // -> the online state shown
    GUILD_MEMBER_MSG_SET = 73,          // p1: const GuildCliMember*
    GUILD_MEMBER_MSG_REFRESH_TIME = 74, // p1: the clock (ms)
};
constexpr uint32_t GUILD_MEMBER_NOTIFY_ACTIVATE = 6;
enum : uint32_t {
    GUILD_MEMBER_CHILD_ACTION = 0,
    GUILD_MEMBER_CHILD_NAME = 1,
    GUILD_MEMBER_CHILD_STATUS = 2,
    GUILD_MEMBER_CHILD_CONFIRM = 3,
};
// Menu codes: the transaction types, and the whisper.
constexpr uint32_t GUILD_MEMBER_ACTION_WHISPER = 19;
constexpr uint32_t GUILD_MEMBER_MENU_MAX = 8;
constexpr uint32_t GUILD_MEMBER_GROUP_NONE = 4;

struct GuildMenuItem {
    uint32_t group;
    uint32_t code;
    uint32_t text;
    bool disabled;
    bool ownGuildName; // the parameter is the own guild's name, not the member's
};

// The menu of a member's action button; the number of items.
uint32_t GuildMemberBuildMenu(const GuildCliMember& member, GuildMenuItem* out);
bool GuildMemberActionEnabled(const GuildCliMember& member);
// Whether the member is the local player.
bool GuildMemberIsSelf(const GuildCliMember& member);
// The confirmation text of a menu code (0 for one that needs none).
uint32_t GuildMemberConfirmText(uint32_t code);
// The status line: the status text id of an online member, else the elapsed time; offline with
// an unknown time shows the offline text.
struct GuildMemberShown {
    bool online;
    uint32_t unit;
    uint32_t count;
};
GuildMemberShown GuildMemberShownState(const GuildCliMember& member, uint32_t nowMs);
uint32_t GuildMemberStatusText(uint32_t status);

// Create parameter: const GuildCliMember*.
int GuildMemberProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The details tooltip; its create parameter is a copy of the member's key.
int GuildMemberTipProc(const FrameMsgHdr* hdr, void* param1, void* param2);
