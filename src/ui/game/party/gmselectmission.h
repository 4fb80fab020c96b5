// The select-mission dialog: the party picks the mission it will play, or a random one of the
// offered missions, and the foe it will face, or a random foe option.
#pragma once

#include "game/party/pycliparty.h"

#include <cstdint>

struct FrameMsgHdr;

// The create parameter is the party service's information notice (UiMsgPartyInfo) as the party
// window and the game screen hand it on: its values are the offered missions, its entries the
// foe options.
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
// The foe panel; create parameter: the information block whose entries are the foe options.
int GmSelectMissionFoeProc(const FrameMsgHdr* hdr, void* param1, void* param2);
