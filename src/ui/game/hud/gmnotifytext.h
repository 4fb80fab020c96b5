// The notify text: one line of outlined text that the game screen queues in its "NotifyText"
// queue; it shows for its reading time (at least four seconds), then fades out.
#pragma once

#include "event/frame/frame.h"
#include "game/mission/mscliapi.h"

enum : uint32_t {
    GM_NOTIFY_TEXT_CHILD = 0,
    GM_NOTIFY_TEXT_TIMER = 0,
};

// Create parameter: the notice as the mission service announces it (UiMsgMissionNoticeText).

int GmNotifyTextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
