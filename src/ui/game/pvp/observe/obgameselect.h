// The "ObserveSelect" window: the running matches of other players, grouped by the game list,
// refreshed every 15 seconds, with the request to observe the selected one; auto-observe picks
// one at random when its countdown runs out.
#pragma once

#include "event/frame/frame.h"
#include "game/mission/mscliconfig.h"

#include <cstdint>

enum : uint32_t {
    OB_SELECT_CHILD_HEADING = 0,
    OB_SELECT_CHILD_LIST = 1,
    OB_SELECT_CHILD_EMPTY = 2,
    OB_SELECT_CHILD_CLOSE = 3,
    OB_SELECT_CHILD_OBSERVE = 4,
    OB_SELECT_CHILD_AUTO = 5,
};
// UI messages the window follows.
enum : uint32_t {
    UI_MSG_OBSERVE_REQUEST_DONE = UI_MSG_MISSION_OBSERVE_DONE, // a request was refused or ended
    UI_MSG_OBSERVE_LIST_CHANGED = UI_MSG_MISSION_OBSERVE_LIST,
};
constexpr float OB_SELECT_REFRESH_SECONDS = 15.0f;

// The auto-observe panel: its check box, the countdown text and its messages.
enum : uint32_t {
    OB_AUTO_CHILD_CHECK = 0,
    OB_AUTO_CHILD_COUNTDOWN = 1,
    OB_AUTO_MSG_RESTART = 70,
    OB_AUTO_NOTIFY_EXPIRED = 6,
};
constexpr int32_t OB_AUTO_COUNTDOWN_SECONDS = 15;

int ObGameSelectProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int ObAutoObserveProc(const FrameMsgHdr* hdr, void* param1, void* param2);
