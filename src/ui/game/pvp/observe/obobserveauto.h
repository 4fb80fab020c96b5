// The observer camera panel the game screen shows while the player observes a match: whether
// the observer camera follows the action by itself, and a second observer display option.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    OB_CAMERA_CHILD_AUTO = 0,
    OB_CAMERA_CHILD_OPTION = 1,
};
constexpr uint32_t OB_CAMERA_MODE_AUTO = 8;
constexpr float OB_CAMERA_PANEL_WIDTH = 130.0f;

int ObObserveAutoProc(const FrameMsgHdr* hdr, void* param1, void* param2);
