// The attributes window: the character sheet of the own character with its portrait, name,
// professions, an experience pane and the faction, title and account pages. It reopens on the
// page last shown.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    ATTRIB_FRAME_CHILD_STATS = 0,
    ATTRIB_FRAME_CHILD_DOLL = 1,
    ATTRIB_FRAME_CHILD_PAGES = 2,
    ATTRIB_FRAME_CHILD_NAME = 3,
    ATTRIB_FRAME_CHILD_PROFESSIONS = 4,
};
enum : uint32_t {
    ATTRIB_PAGE_ACCOUNT = 0,
    ATTRIB_PAGE_FACTION = 1,
    ATTRIB_PAGE_TITLES = 2,
};
enum : uint32_t {
    ATTRIB_STATS_CHILD_BAR = 0,
    ATTRIB_STATS_CHILD_LEVEL = 1,
    ATTRIB_STATS_CHILD_SKILL_POINTS = 2,
    ATTRIB_ACCOUNT_CHILD_NAME = 1,
    ATTRIB_ACCOUNT_CHILD_TEXT = 2,
    ATTRIB_ACCOUNT_CHILD_GROUP = 4,
    ATTRIB_GROUP_CHILD_TITLE = 0,
    ATTRIB_GROUP_CHILD_LIST = 1,
    ATTRIB_GROUP_STAT_CODE = 2,
};

int AttribFrameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AttribStatsProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AttribAccountProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AttribAccountGroupProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AttribAccountStatProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The page the window opens on.
uint32_t AttribFrameLastPage();
void AttribFrameSetLastPage(uint32_t page);

// The coded profession line for a primary and secondary profession (0 = none); empty for none.
const char16_t* AttribProfessionText(uint32_t primary, uint32_t secondary);

// The services the window reads; tests install recorders, null puts the defaults back.
// Only tests install their own. The default, `s_attribFrameDefaults` in `attribframe.cpp`, calls
// the real services.
struct AttribFrameProcs {
    uint32_t (*ControlledAgent)();
    uint32_t (*PlayerId)();
    const char16_t* (*PlayerName)(uint32_t player);
    void (*Professions)(uint32_t agent, uint8_t* primary, uint8_t* secondary);
    uint32_t (*ProfessionName)(uint32_t profession);
    uint32_t (*GetStat)(uint32_t stat);
    void (*ExperienceBounds)(uint32_t experience, uint32_t* start, uint32_t* term);
    // The account name; null or empty for none.
    const char16_t* (*AccountName)();
    // The account's sixth value; false without account name data.
    bool (*AccountValue)(uint32_t* out);
};
void AttribFrameInstall(const AttribFrameProcs* procs);
