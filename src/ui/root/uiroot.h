// The root frame "Root": the top of the game's frame tree. It owns what concerns the whole
// window rather than one screen: the window buttons and window-mode preferences, the interface
// size, the housekeeping while no game view runs, the play-time and rating notices, the global
// hot keys, the options window and quit dialog, the confirmation before a web page opens, and
// the routing of chat lines into the chat log.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Child codes of the root.
enum : uint32_t {
    UI_ROOT_CHILD_OPTIONS = 0,
    UI_ROOT_CHILD_QUIT = 1,
    UI_ROOT_CHILD_GAME = 2,
    UI_ROOT_CHILD_BTN_EXIT = 3,
    UI_ROOT_CHILD_BTN_RESTORE = 4,
    UI_ROOT_CHILD_BTN_MIN = 5,
    UI_ROOT_CHILD_RATING = 6,
    UI_ROOT_CHILD_WEB_PAGE = 8,
    UI_ROOT_CHILD_EXIT_CONFIRM = 9,
};

// UI messages the root answers or sends.
enum : uint32_t {
    UI_MSG_GAME_VIEW_LIVE = 0x10000013,
    UI_MSG_PLAY_STATE = 0x10000050,
    UI_MSG_GAME_VIEW_READY = 0x1000006f,
    UI_MSG_CHAT_LINE = 0x1000007e,              // p1 = UiMsgChatText* (game/comm/commcli.h)
    UI_MSG_CHAT_LINE_CODED_SENDER = 0x1000007f, // p1 = UiMsgChatAgent* (game/char/chclinote.h)
    UI_MSG_CHAT_LINE_SENDER = 0x10000080,       // p1 = UiMsgChatNamed*
    UI_MSG_CHAT_LINE_PLAYER = 0x10000081,       // p1 = UiMsgChatPlayer*
    UI_MSG_LEAVE_GAME = 0x1000009b,
    UI_MSG_GUILD_C9 = 0x100000c9,
    UI_MSG_GUILD_CA = 0x100000ca,
    UI_MSG_GUILD_D6 = 0x100000d6,
    UI_MSG_GUILD_D7 = 0x100000d7,
    UI_MSG_GUILD_D8 = 0x100000d8,
    UI_MSG_CLOSE_ROOT_DIALOGS = 0x1000010f,
    UI_MSG_PARTY_112 = 0x10000112,
    UI_MSG_PARTY_121 = 0x10000121,
    UI_MSG_PARTY_126 = 0x10000126,
    UI_MSG_RATING_START = 0x10000142,
    UI_MSG_RATING_STOP = 0x10000143,
    UI_MSG_QUIT_REQUEST = 0x1000016c,
    UI_MSG_OPTIONS_REQUEST = 0x1000016d,
    UI_MSG_OPEN_URL = 0x1000017b,
    UI_MSG_URL_DECLINED = 0x1000017c,
    UI_MSG_URL_OPENED = 0x1000017d,
    UI_MSG_EXIT_PENDING = 0x1000017e,
    UI_MSG_EXIT_QUERY = 0x10000180,
};

// Payloads of the root's UI messages (param1 points to them): words of pointer size, as the
// services post them. Senders fill them and every receiver reads them by member.
struct UiMsgUrl {
    const char* url;
};
struct UiMsgFlag {
    uintptr_t flag;
};
// The play state changed: {1, 0} when connecting to a game, {0, 0} when leaving play.
struct UiMsgPlayState {
    uintptr_t w0, w1;
};
// Leaving the game (also the general close request): the Game frame and the pre-game scene act
// only on a nonzero leaving flag, while the root and the store act on any; keepLogin zero logs
// out once the map is left.
struct UiMsgLeaveGame {
    uintptr_t leaving;
    uintptr_t keepLogin;
};

// Control keys the root reacts to.
enum : uint32_t {
    UI_KEY_OPTIONS_GAME = 193,
    UI_KEY_OPTIONS = 141,
    UI_KEY_QUIT = 135,
    UI_KEY_SCREENSHOT = 174,
    UI_KEY_LANGUAGE = 187,
    UI_KEY_F10 = 41,
    UI_KEY_H = 72,
};

int UiRootProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiRootOptionsProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiWindowButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiRatingNoticeProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Hands an http or https URL to the system's browser (minimising a full-screen window first)
// and tells the windows; any other URL is refused with a log line. False when refused.
bool UiRootLaunchUrl(const char* url);
bool UiIsWikiUrl(const char* url);

// Tests: whether the debug mode and the hidden UI are on; forget the module state.
bool UiRootDebugModeForTest();
bool UiRootUiHiddenForTest();
void UiRootResetForTest();
