// The chat window of the game screen: the tab bar of the six chat tabs, the message edit, the
// whisper-name edit, the channel filter row, the state button and the chat log. A typed line
// becomes its tab's outgoing line (the channel's designator in front), a few commands run in
// the client, and everything else goes to the chat layer. The window keeps what was typed in the
// chat service's edit store, so a rebuilt window comes back as it was.
#pragma once

#include "event/frame/frame.h"
#include "ui/game/chat/gmchatchannel.h"

#include <cstdint>

// Window states.
enum : uint32_t {
    GM_CHAT_STATE_CLOSED = 0,
    GM_CHAT_STATE_FILTERS = 1, // open, with the filter row
    GM_CHAT_STATE_OPEN = 2,
    GM_CHAT_STATE_NONE = 3, // only before the first state is set
};

// Children of the window.
enum : uint32_t {
    GM_CHAT_CHILD_STATE_BUTTON = 0,
    GM_CHAT_CHILD_MESSAGE = 1,
    GM_CHAT_CHILD_NAME = 2,
    GM_CHAT_CHILD_FILTERS = 3,
    GM_CHAT_CHILD_LOG = 4,
    GM_CHAT_CHILD_TABS = 5,
    GM_CHAT_CHILD_TIP = 0x1000000, // under an edit
};

// Messages other frames send the window.
enum : uint32_t {
    GM_CHAT_MSG_CLOSE = 70,
    GM_CHAT_MSG_FOCUS = 71,
    GM_CHAT_MSG_IS_CLOSED = 72, // p1: out int
    GM_CHAT_MSG_OPEN_FILTERS = 73,
    GM_CHAT_MSG_OPEN = 74,
    GM_CHAT_MSG_WHISPER = 75, // p1: name or null
};
// Messages of the chat edit class (on both edits).
enum : uint32_t {
    GM_CHAT_EDIT_MSG_INVALIDATE = 84,
    GM_CHAT_EDIT_MSG_SET_TIP = 85, // p1: text id; GM_CHAT_TEXT_NONE removes the tip
};
// Notifications of the chat edit class to the window.
enum : uint32_t {
    GM_CHAT_NOTIFY_COLOR = 12, // p1: out uint32_t colour, 0 = the edit's own
    GM_CHAT_NOTIFY_KEY = 13,   // p1: the FrameMsgKey
};

// UI messages the window follows.
enum : uint32_t {
    UI_MSG_CHAT_INSERT_TEXT = 0x10000189, // p1: UiMsgChatInsertText
};
// A window asks for a whisper to a player; the game view hands the name to the chat window.
enum : uint32_t {
    UI_MSG_START_WHISPER = 0x10000090, // p1: the character name (wide text)
};
// Text to put into the chat edit at its caret, valid during the broadcast.
struct UiMsgChatInsertText {
    const char16_t* text;
};

// Text ids.
constexpr uint32_t GM_CHAT_TEXT_NONE = 100298;
constexpr uint32_t GM_CHAT_TEXT_INSERT_TOO_LONG = 63457;
constexpr uint32_t GM_CHAT_TEXT_HINT = 728;
constexpr uint32_t GM_CHAT_TEXT_HINT_WHISPER = 729;
constexpr uint32_t GM_CHAT_TEXT_NAME_HINT = 730;
constexpr uint32_t GM_CHAT_TEXT_TIP_FOREIGN = 714;
constexpr uint32_t GM_CHAT_TEXT_TIP_BAD_CHAR = 715;

constexpr uint32_t GM_CHAT_PREF_FIRST_USE_HINT = 47;
constexpr uint32_t GM_CHAT_COMM_REFUSAL = 7;

// What the window asks of the services around it. The defaults are the real services.
// Only tests install their own. The default, `s_defaults` in `gmchat.cpp`, calls the real services.
struct GmChatProcs {
    bool (*isObserver)();
    uint32_t (*getMap)();
    bool (*testChatRule)(); // the map lets any script into the ruled channels
    uint32_t (*territory)();
    uint32_t (*getFlag)(uint32_t pref);
    void (*setFlag)(uint32_t pref, uint32_t value);
    uint32_t (*getValue)(uint32_t pref);
    void (*setValue)(uint32_t pref, uint32_t value);
    void (*sendChat)(const char16_t* line, uint32_t targetAgent);
    void (*displayCoded)(uint32_t commType, const char16_t* codedText);
    uint32_t (*manualTarget)(); // 0 = none
    uint32_t (*target)();
};
void GmChatSetProcs(const GmChatProcs* procs); // null puts the defaults back

int GmChatFrameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmChatFiltersProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmChatEditClassProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmChatTipProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmChatPassiveProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmChatActiveProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Whether a chat window exists.
bool GmChatIsWindowPresent();
