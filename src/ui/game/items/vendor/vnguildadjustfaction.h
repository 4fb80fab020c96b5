// The guild faction page of the vendor window: a member of a guild that stands with one of the
// two factions gives 5000 of his own points with it to his guild, after typing his character
// name as confirmation. One of six texts explains where he stands.
#pragma once

#include "event/frame/frame.h"
#include "ui/game/items/vendor/vendor.h"

#include <cstdint>

constexpr uint32_t VN_FACTIONS = 2;
constexpr uint32_t VN_FACTION_NONE = 4;        // no faction set; also "both counters equal"
constexpr uint32_t VN_FACTION_NAME_CHARS = 20; // of the typed name and the compared name
constexpr uint32_t VN_FACTION_AMOUNT = 5000;

// What a faction is to the page: its statistics and texts.
struct VnFactionRecord {
    uint32_t pointsStat, secondStat, otherPointsStat;
    uint32_t title, enoughPoints, otherFaction, fewPoints, guildElsewhere, somePoints, noGuild;
    uint32_t confirmExplain, confirmPrompt;
};
// False for a faction other than 0 and 1.
bool VnFactionGet(uint32_t faction, VnFactionRecord* out);

// Children of the page.
enum : uint32_t {
    VN_FACTION_CHILD_EXPLAIN = 0,
    VN_FACTION_CHILD_TITLE = 1,
    VN_FACTION_CHILD_EXECUTE = 2,
    VN_FACTION_CHILD_LEAVE = 3,
    VN_FACTION_CHILD_CONFIRM = 4,
    VN_FACTION_CHILD_MSGBOX = 5,
};
// Children and messages of the confirm control (created with the faction).
enum : uint32_t {
    VN_FACTION_CONFIRM_CHILD_EXPLAIN = 0,
    VN_FACTION_CONFIRM_CHILD_PROMPT = 1,
    VN_FACTION_CONFIRM_CHILD_EDIT = 2,
};
enum : uint32_t {
    VN_FACTION_CONFIRM_MSG_GET_MATCH = 70, // p2: uint32_t* out 0/1
    VN_FACTION_CONFIRM_MSG_SET_NAME = 71,  // p1: the player's name
};
enum : uint32_t {
    VN_FACTION_CONFIRM_NOTIFY_MATCH = 6,    // p1: match 0/1
    VN_FACTION_CONFIRM_NOTIFY_COMMIT = 7,   // the typed name was entered while it matches
    VN_FACTION_CONFIRM_NOTIFY_GET_NAME = 8, // p2: const char16_t** that receives the name
};

// What the page asks the game; the defaults are the guild, character and mission services.
// Only tests install their own. The default, `s_defaults` in `vnguildadjustfaction.cpp`, calls the
// real services.
struct VnGuildFactionProcs {
    uint32_t (*ownGuildId)(); // 0: no guild
    void (*guildFactionValues)(int32_t* allegiance, int32_t* points);
    uint32_t (*allianceLeader)();
    const char16_t* (*guildName)(uint32_t guild); // null when unknown
    uint32_t (*factionCompare)();                 // 0, 1, or 4 when equal
    uint32_t (*stat)(uint32_t stat);
    const char16_t* (*ownCodedName)(); // null when unknown
    void (*sendAdjustFaction)(uint32_t a, uint32_t faction, uint32_t amount);
};
void VnGuildFactionInstall(const VnGuildFactionProcs* procs); // null puts the defaults back

int GuildFactionPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GuildFactionConfirmProc(const FrameMsgHdr* hdr, void* param1, void* param2);
