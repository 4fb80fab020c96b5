// The chat log control: the chat service's lines in a scrolling view, one frame per line, with
// a channel colour, an optional time stamp, channel filters, lines that fade some seconds after
// they arrive while the chat window is inactive, a clickable speaker name and clickable template
// links. The chat window creates it as a child and tells it whether it is active.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t CHAT_LOG_SIZE = 512;
constexpr float GM_CHAT_LOG_FADE_DELAY = 18.5f;
constexpr float GM_CHAT_LOG_FADE_SECONDS = 2.5f;

// Messages of the control.
enum : uint32_t {
    GM_CHAT_LOG_MSG_SET_ACTIVE = 70, // p1 = active
};
// Notifications to the control's parent.
enum : uint32_t {
    GM_CHAT_LOG_NOTIFY_LINK = 6, // p1 = the clicked name text
};
// Messages of a line frame.
enum : uint32_t {
    GM_CHAT_LOG_LINE_MSG_DECODE_AGAIN = 70,
    GM_CHAT_LOG_LINE_MSG_IS_AGED = 71,
    GM_CHAT_LOG_LINE_MSG_SET_AGED = 72, // p1 = aged
    GM_CHAT_LOG_LINE_MSG_SET_LINE = 73, // p1 = GmChatLogLineRecord
    GM_CHAT_LOG_LINE_MSG_HAS_TEXT = 74,
};
// UI messages the control listens to or sends.
enum : uint32_t {
    UI_MSG_CHAT_REDECODE = 0x1000013d,
    UI_MSG_TEMPLATE_LINK = 0x100001b9,
};

struct GmChatLogLineRecord {
    const char16_t* codedText;
    uint32_t commType;
    uint64_t timeStamp; // 100-ns units since 1601
};

// p1 of UI_MSG_TEMPLATE_LINK.
struct UiMsgTemplateLink {
    uintptr_t agent; // whose build the code dialog shows; 0 for the given code
    uintptr_t templateType;
    const char16_t* code;
    const char16_t* name;
};

// What the control asks of the services around it. They default to the real services, the
// channel colours and bubble times to the chat window's.
// Only tests install their own. The default, `s_chatLogDefaults` in `gmchatlog.cpp`, calls the real
// services.
struct GmChatLogProcs {
    uint32_t (*channelColor)(uint32_t commType);     // 0 = none
    uint32_t (*channelTextColor)(uint32_t commType); // 0 = none
    float (*bubbleSeconds)(uint32_t language);
    // Makes the agent the target; false when it has no view to target.
    bool (*setTarget)(uint32_t agentId);
    uint32_t (*templateCodeType)(const char16_t* code);
    void (*filterText)(char16_t* text);
    uint32_t (*getFlag)(uint32_t flagPref);
    bool (*isChannelHidden)(uint32_t commType);
    uint32_t (*playerFindByCharName)(const char16_t* name); // player id, 0 = none
    uint32_t (*playerGetAgent)(uint32_t playerId);          // agent id, 0 = none
    const char16_t* (*playerGetName)(uint32_t playerId);    // null = unknown
    bool (*isObserving)();
    uint64_t (*fileTime)();
    const char16_t* (*clockText)(uint64_t fileTime);
    uint32_t (*textLanguage)();
    // The chat service's stored lines, oldest first (as ChatLogGetLine).
    const char16_t* (*storedLine)(uint32_t* position, uint32_t* type, uint64_t* time);
};
void GmChatLogSetProcs(const GmChatLogProcs* procs); // null puts the defaults back
const GmChatLogProcs& GmChatLogGetProcs();
const GmChatLogProcs& GmChatLogDefaultProcs();

int GmChatLogProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmChatLogLineProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The control's view, its frame list, the number of line frames and the line frame of a code.
uint32_t GmChatLogGetView(uint32_t frameId);
uint32_t GmChatLogGetList(uint32_t frameId);
uint32_t GmChatLogGetLineCount(uint32_t frameId);
uint32_t GmChatLogGetLine(uint32_t frameId, uint32_t code);
