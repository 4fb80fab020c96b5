// The select-mission dialog: the party picks the mission it will play, or a random one of the
// offered missions, and the foe it will face, or a random foe option.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

struct FrameMsgHdr;

struct GmFoeOption {
    uint32_t value;    // reported when this option is chosen
    uint32_t nameText; // the drop-list entry
    uint32_t descText; // the option's description
};
static_assert(sizeof(GmFoeOption) == 12);

struct GmSelectMissionList {
    CArray<uint32_t> missions; // the offered missions
    CArray<GmFoeOption> foeOptions;
};
// The create parameter: its first word points to the list.
struct GmSelectMissionCreate {
    const GmSelectMissionList* list;
};
// Parameter of notify 6.
struct GmSelectMissionResult {
    uint32_t mission;
    uint32_t foe;
};

enum : uint32_t {
    GM_SELECT_MISSION_CHILD_CONFIRM = 0,
    GM_SELECT_MISSION_CHILD_CANCEL = 1,
    GM_SELECT_MISSION_CHILD_LIST = 2,
    GM_SELECT_MISSION_CHILD_FOE = 3,
};
enum : uint32_t {
    GM_SELECT_FOE_CHILD_DROP = 0,
    GM_SELECT_FOE_CHILD_DESC = 1,
    GM_SELECT_FOE_CHILD_LABEL = 2,
    GM_SELECT_FOE_CHILD_MISSION = 3,
};
constexpr uint32_t GM_SELECT_MISSION_NOTIFY_CHOSEN = 6;
constexpr uint32_t GM_SELECT_FOE_MSG_GET_VALUE = 70;   // p2: uint32_t* receiving the value
constexpr uint32_t GM_SELECT_FOE_MSG_SET_MISSION = 71; // p1: the mission, 0 for random

int GmSelectMissionProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// One entry of the mission list; create parameter: the mission id, 0 for the random entry.
int GmSelectMissionItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The foe panel; create parameter: a pointer to the foe options.
int GmSelectMissionFoeProc(const FrameMsgHdr* hdr, void* param1, void* param2);
