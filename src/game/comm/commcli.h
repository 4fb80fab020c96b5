// The communication client: sends the player's chat and slash-command lines to the game server,
// remembers the last sixteen it sent, shows coded texts of the services in a chat channel and
// maps result codes of chat and social requests to texts. Runs on the interactive thread.
#pragma once

#include <cstdint>

// Chat channels named by the services.
enum : uint32_t {
    COMM_CHANNEL_FRIENDS = 7,
    COMM_CHANNEL_INFO = 10,
    COMM_CHANNEL_ACCOUNT = 13,
    COMM_CHANNEL_WHISPER = 14,
};

constexpr uint32_t UI_MSG_CHAT_TEXT = 0x1000007e; // p1 = UiMsgChatText*
// The words of UI_MSG_CHAT_TEXT, as the services post them and every window reads them.
struct UiMsgChatText {
    uintptr_t channel;
    const char16_t* text; // coded, valid during the broadcast
};

constexpr uint32_t COMM_SENT_LINES = 16;
// Characters of a chat line on the wire, terminator included.
constexpr uint32_t COMM_CHAT_CHARS = 138;
constexpr uint32_t COMM_MSG_CHAT = 0x6b;

// Client message 0x6b.
struct CommChatMsg {
    uint32_t msgId;
    uint32_t target; // agent id, 0 for none
    char16_t text[COMM_CHAT_CHARS];
};
static_assert(sizeof(CommChatMsg) == 284);

void CommCliSendChat(const char16_t* text, uint32_t target);
void CommCliReset();
// Shows a coded text in a channel; a text that is not a well-formed coded string is dropped
// with a log line.
void CommCliDisplayCoded(uint32_t channel, const char16_t* codedText);
uint32_t CommCliGetResultText(uint32_t resultCode);

// The remembered lines: empty the ring and restart it, and forward line n to the
// authentication server.
void CommCliClearSentLines();
void CommCliReportSentLine(uint32_t index);
// The line in ring slot n, null when none (tests and the chat).
const char16_t* CommCliGetSentLine(uint32_t index);

// Installs the handler of server message 0x109 (null removes it).
void CommCliRegister();
void CommCliUnregister();

// Resolves the player references (kinds 13 to 15) of a displayed text to names; installed by
// the character client. The null resolver answers no name and logs once.
using CommCliNameResolver = const char16_t* (*)(uint32_t playerId);
void CommCliSetNameResolver(CommCliNameResolver resolver);
CommCliNameResolver CommCliGetNameResolver();
