// The guild add-service page of the vendor window: the services that the character sells to
// guilds, those the guild owns already marked, the selected one in detail, bought for the
// guild at its fixed price.
#pragma once

#include "event/frame/frame.h"
#include "const/consttext.h"
#include "ui/game/items/vendor/vendor.h"

#include <cstdint>

// GUILD_SERVICES also stands for no service.

// Children of the page.
enum : uint32_t {
    VN_GUILD_SERVICE_CHILD_HELP = 0,
    VN_GUILD_SERVICE_CHILD_ADD = 1,
    VN_GUILD_SERVICE_CHILD_LEAVE = 2,
    VN_GUILD_SERVICE_CHILD_LIST = 3, // a scrolling view holding the list
    VN_GUILD_SERVICE_CHILD_DETAIL = 4,
    VN_GUILD_SERVICE_CHILD_MSGBOX = 5,
};

// Children of a service entry; the detail (frame style VN_GUILD_SERVICE_ENTRY_STYLE_DETAIL)
// has the description, a list entry the highlight.
enum : uint32_t {
    VN_GUILD_ENTRY_CHILD_ICON = 0,
    VN_GUILD_ENTRY_CHILD_OWNED = 1,
    VN_GUILD_ENTRY_CHILD_NAME = 2,
    VN_GUILD_ENTRY_CHILD_DESCRIPTION = 3,
    VN_GUILD_ENTRY_CHILD_GOLD = 4,
    VN_GUILD_ENTRY_CHILD_HIGHLIGHT = 5,
};
constexpr uint32_t VN_GUILD_SERVICE_ENTRY_STYLE_DETAIL = 0x1000;
enum : uint32_t {
    VN_GUILD_ENTRY_MSG_DESELECT = 70,
    VN_GUILD_ENTRY_MSG_SELECT = 71,
    VN_GUILD_ENTRY_MSG_SET_OWNED = 72,   // p1: owned 0/1
    VN_GUILD_ENTRY_MSG_SET_SERVICE = 73, // p1: service
};
enum : uint32_t {
    VN_GUILD_ENTRY_NOTIFY_CLICK = 7,
    VN_GUILD_ENTRY_NOTIFY_DOUBLE_CLICK = 8,
};

// Create parameter of a list entry.
struct GuildServiceEntryParam {
    uint32_t service;
    uint32_t owned; // non-zero when owned
};

// The text ids and icon of a service; false out of range.
struct VnGuildServiceRow {
    uint32_t name, description;
    int32_t icon; // -1: none
};
bool VnGuildServiceGet(uint32_t service, VnGuildServiceRow* row);

// What the page asks the game; the defaults are the character, item and chat services.
// Only tests install their own. The default, `s_defaults` in `vnguildaddservice.cpp`, calls the
// real services.
struct VnGuildServiceProcs {
    void (*sendAddService)(uint32_t service, uint32_t price);
    void (*displayCoded)(uint32_t channel, const char16_t* coded);
    const char16_t* (*formatGold)(uint32_t amount, uint32_t flag); // a coded amount
};
void VnGuildServiceInstall(const VnGuildServiceProcs* procs); // null puts the defaults back
const VnGuildServiceProcs& VnGuildServiceSvc();

int GuildAddServicePageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GuildServiceEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
