// The attribute list: one row per attribute of one agent (the own character or a hero) with
// the attribute's name, its shown level and two point buttons that lower and raise the level
// bought with points. The list keeps no point rule: the character service owns the entries,
// applies a change at once and posts the notices from which every row redraws.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    ATTRIB_LIST_MSG_SET_AGENT = 70, // p1: agent id, 0 none
};

enum : uint32_t {
    ATTRIB_LIST_CHILD_VIEW = 0,
};

// The list frame's style that leaves the view without its framed background.
constexpr uint32_t ATTRIB_LIST_STYLE_NO_FRAME = 0x1000;

enum : uint32_t {
    ATTRIB_ROW_CHILD_DEC = 0,
    ATTRIB_ROW_CHILD_INC = 1,
    ATTRIB_ROW_CHILD_LEVEL = 2,
    ATTRIB_ROW_CHILD_NAME = 3,
};

enum : uint32_t {
    ATTRIB_BTN_KIND_DEC = 0,
    ATTRIB_BTN_KIND_INC = 1,
};

// The create parameter of a row, passed on to its buttons and level text.
struct AttribRowParam {
    uint32_t agent;
    uint32_t attrib;
};
static_assert(sizeof(AttribRowParam) == 8);

// One attribute as the list reads it from the service.
struct AttribListEntry {
    uint32_t baseValue; // level bought with points
    int32_t value;      // level shown; below the base level under a penalty, maybe negative
    uint32_t points;    // points that the current level cost
    int32_t pointsNext; // points of the next level, -1 when it can't be raised
};

// What a point button shows for an entry.
struct AttribBtnLook {
    bool shown;
    bool enabled;
    uint32_t caption; // the points written on the button
};
struct AttribBtnWorld {
    uint32_t pointsAvail;
    uint32_t map;
    uint32_t mapFlag;
    uint32_t missionFlags;
};
AttribBtnLook AttribBtnLookOf(uint32_t kind, const AttribListEntry& entry,
                              const AttribBtnWorld& world);

// The level text: the shown level (never below 0) and its colour.
struct AttribLevelLook {
    uint32_t level;
    uint32_t color;
};
AttribLevelLook AttribLevelLookOf(const AttribListEntry& entry);

int AttribListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AttribListItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AttribBtnDecProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AttribBtnIncProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AttribBtnArtProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AttribLevelProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The services the list reads and calls. The defaults call the character and mission
// services; tests install recorders. Null puts the defaults back.
// Only tests install their own. The default, `s_attribListDefaults` in `attriblist.cpp`, calls the
// real services.
struct AttribListProcs {
    // The next attribute of the agent's list from *index; CHAR_ATTRIBS or more at the end.
    uint32_t (*Find)(uint32_t agent, uint32_t* index);
    // False when the agent has no attribute state.
    bool (*Get)(uint32_t agent, uint32_t attrib, AttribListEntry* out);
    uint32_t (*PointsAvail)(uint32_t agent);
    void (*Increase)(uint32_t agent, uint32_t attrib);
    void (*Decrease)(uint32_t agent, uint32_t attrib);
    uint32_t (*Map)();
    uint32_t (*MapFlag)();
    uint32_t (*MissionFlags)();
    uint32_t (*AttribName)(uint32_t attrib);
    // The attribute tooltip; null for none.
    FrameProc AttribTip;
};
void AttribListInstall(const AttribListProcs* procs);
