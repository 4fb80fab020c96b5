// The announcement window: floating game window 7, a dialog that shows a text the server sent
// in a scrolling view. A new announcement closes the open window and opens it with its text.
#pragma once

#include "event/frame/frame.h"

// The scrolling view's child code.
constexpr uint32_t GM_ANNOUNCEMENT_CHILD_VIEW = 0;

// Create parameter: the character client's account notice (UiMsgCharAccountNotice), the coded
// text itself.
int GmAnnouncementProc(const FrameMsgHdr* hdr, void* param1, void* param2);
