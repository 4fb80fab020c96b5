// The state bar of character creation: one step per creation state, the current one with its
// label. A click on a step jumps to that state; the bar also tells the pre-game scene which
// camera suits the state. Create parameter: the creation context.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Class message of a step: p1 is the current creation state.
constexpr uint32_t CR_STATE_ITEM_MSG_SET_STATE = 70;

// The step's create parameter.
struct CrStateItemParams {
    uint32_t index;
    uint32_t state;
    uint32_t layoutType;
};
constexpr uint32_t CR_STATE_LAYOUT_TYPES = 2;
// Child code of a step's label.
constexpr uint32_t CR_STATE_ITEM_CHILD_LABEL = 1;

int CrStateBarProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CrStateItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The pre-game scene's camera mode for a creation state; closeViewSeen tells whether one of
// the appearance, body or name states has been shown.
uint32_t CrStateCameraMode(uint32_t state, bool closeViewSeen);
