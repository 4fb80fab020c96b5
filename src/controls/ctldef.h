// The control framework: the two default class procedures under every engine control and
// dialog, the tab-order search that moves the keyboard focus, enable propagation through a
// dialog, and the shared thin senders of control messages.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// The control takes the focus on a primary click and is a stop of Tab navigation.
constexpr uint32_t CTL_STYLE_TAB_STOP = 0x1000;
// The frame keeps its own enabled state when its dialog is enabled or disabled.
constexpr uint32_t CTL_STYLE_OWN_ENABLE = 0x20;

enum : uint32_t {
    CTL_FIND_BACKWARD = 0x1,
    CTL_FIND_SKIP_START = 0x2,
};

using CtlFindTest = int (*)(uint32_t frameId, void* userData);

int CtlDefProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CtlDefDlgProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Offers the controls after the start frame in tab order to `test` until one accepts; the
// accepting answer, else 0.
int CtlDefFindControl(uint32_t startFrameId, uint32_t flags, CtlFindTest test, void* userData);
int CtlDefTrySetFocus(uint32_t frameId, void* userData);
int CtlDefEnableChildren(uint32_t frameId, bool enabled);

// Shared senders: the meaning of each number is the receiving control's.
int CtlSendMsg70(uint32_t frameId);
int CtlSendMsg71(uint32_t frameId, uintptr_t value);
uintptr_t CtlSendMsg71Get(uint32_t frameId);
uintptr_t CtlSendMsg72Get(uint32_t frameId);
int CtlSendMsg72PairGet(uint32_t frameId, const uintptr_t* pair, void* out);
uintptr_t CtlSendMsg73Get(uint32_t frameId);
uintptr_t CtlSendMsg73GetZero(uint32_t frameId);
uintptr_t CtlSendMsg74GetZero(uint32_t frameId);
int CtlSendMsg76Ptr(uint32_t frameId, const void* args);
int CtlSendMsg77(uint32_t frameId, uintptr_t value);
int CtlSendMsg78(uint32_t frameId, const void* ptr);
int CtlSendMsg79(uint32_t frameId, const void* ptr);
int CtlSendMsg80(uint32_t frameId, uintptr_t value);
int CtlSendMsg80Ptr(uint32_t frameId, const void* args);
int CtlSendMsg82(uint32_t frameId, uintptr_t value);
int CtlSendMsg83Pair(uint32_t frameId, const uintptr_t* pair);
