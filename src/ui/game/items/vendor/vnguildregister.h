// The guild register page of the vendor window: the player founds a guild by entering its name
// and tag and paying the fee that the character asks. A player who already has a guild sees
// only a line naming it.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children of the page.
enum : uint32_t {
    VN_GUILD_REGISTER_CHILD_REGISTER = 0,
    VN_GUILD_REGISTER_CHILD_EXIT = 1,
    VN_GUILD_REGISTER_CHILD_FORM = 2, // a scrolling view holding the form
    VN_GUILD_REGISTER_CHILD_GUILD = 3,
    VN_GUILD_REGISTER_CHILD_GOLD = 4,
    VN_GUILD_REGISTER_CHILD_MSGBOX = 5,
};
// Children of the form.
enum : uint32_t {
    VN_GUILD_FORM_CHILD_NAME = 0,
    VN_GUILD_FORM_CHILD_TAG = 1,
    VN_GUILD_FORM_CHILD_NAME_LABEL = 2,
    VN_GUILD_FORM_CHILD_TAG_LABEL = 3,
};
// Messages of the form.
enum : uint32_t {
    VN_GUILD_FORM_MSG_GET_NAME = 70, // p1: characters with the terminator, p2: destination
    VN_GUILD_FORM_MSG_GET_TAG = 71,  // p1: characters with the terminator, p2: destination
    VN_GUILD_FORM_MSG_IS_VALID = 72, // p2: uint32_t* out 0/1
};
// Buffers the page reads into, each with its terminator; the request carries 32 and 6.
constexpr uint32_t VN_GUILD_NAME_CHARS = 32;
constexpr uint32_t VN_GUILD_TAG_CHARS = 5;
constexpr uint32_t VN_GUILD_TAG_SEND_CHARS = 6;

// What the page asks the game; the defaults are the guild and character services.
// Only tests install their own. The default, `s_defaults` in `vnguildregister.cpp`, calls the real
// services.
struct VnGuildRegisterProcs {
    uint32_t (*ownGuildId)();                       // 0: no guild
    const char16_t* (*guildName)(uint32_t guildId); // null when unknown
    void (*sendRegister)(uint32_t fee, const char16_t* name, const char16_t* tag);
};
void VnGuildRegisterInstall(const VnGuildRegisterProcs* procs); // null puts the defaults back

int GuildRegisterPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GuildRegisterFormProc(const FrameMsgHdr* hdr, void* param1, void* param2);
