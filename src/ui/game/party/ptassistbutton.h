// The assist button beside a player's plate: it stands for the target that player called for
// the party, and a click targets it. It is marked while that player is the latest caller and
// sits on the side of the entry that has more room.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    ASSIST_FLAG_CURRENT = 0x1,
    ASSIST_FLAG_RIGHT = 0x2,
};
enum : uint32_t {
    ASSIST_MSG_GET_RIGHT = 81,   // p1: uint32_t*, the right-side flag
    ASSIST_MSG_SET_RIGHT = 82,   // p1: bool
    ASSIST_MSG_SET_CURRENT = 83, // p1: bool
};
constexpr float PT_ASSIST_WIDTH = 32.0f;
constexpr float PT_ASSIST_HEIGHT = 16.0f;
constexpr uint32_t PT_ASSIST_KEY = 159;

// The image of the button's icon list for its flags.
uint32_t PtAssistImage(uint32_t flags);
uint32_t PtAssistFlags(uint32_t buttonId);

int PtAssistButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
