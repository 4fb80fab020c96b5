// The "Game" frame under the root, which holds the screens of the current phase.
#pragma once

#include "engine/frame/frame.h"

int UiGameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
