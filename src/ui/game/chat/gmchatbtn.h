// The chat channel button (a game button that shows the image of a chat channel) and the chat
// page (a page whose content is the chat window's framed art).
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t GM_CHAT_CHANNEL_NONE = 3;

enum : uint32_t {
    GM_CHAT_BTN_MSG_SET_CHANNEL = 81, // p1 = channel index (GM_CHAT_CHANNEL_NONE: no image)
    GM_CHAT_PAGE_MSG_SET_CHANNEL = 79,
};

int GmChatBtnProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmChatPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The chat page's content: the framed art, with no insets.
int GmChatPageArtProc(const FrameMsgHdr* hdr, void* param1, void* param2);
