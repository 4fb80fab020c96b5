// The chat commands the client runs itself instead of sending them: a typed text "/token
// argument" whose token is one of the game master's or every player's commands. A text whose
// command's conditions are not met is left to go to the server as an ordinary line.
#pragma once

#include <cstdint>

// The UI messages the commands broadcast; p1 points to two words {0, 0}, but for the report's
// UiMsgCharNotice6D (game/char/chclinote.h).
enum : uint32_t {
    UI_MSG_CHAT_REPORT_PLAYER = 0x1000006d, // UiMsgCharNotice6D {0, name}
    UI_MSG_CHAT_EXAMINE = 0x10000191,
    UI_MSG_CHAT_TOGGLE_EXAMINE = 0x10000192,
    UI_MSG_CHAT_HELP = 0x10000196,
};

// The game master's commands.
enum : uint32_t {
    GM_CHAT_GM_EXAMINE = 1,
    GM_CHAT_GM_TOGGLE_EXAMINE = 2,
    GM_CHAT_GM_CHAT_DUMP = 4,
};
// Every player's commands.
enum : uint32_t {
    GM_CHAT_CMD_WIKI = 0,
    GM_CHAT_CMD_REPORT = 1,
    GM_CHAT_CMD_HELP = 2,
};
constexpr uint32_t GM_CHAT_CMD_TOKEN_CHARS = 122;
constexpr uint32_t GM_CHAT_CMD_URL_CHARS = 256;
constexpr uint32_t GM_CHAT_WIKI_URL_ID = 20;

enum GmChatCmdTable : uint32_t {
    GM_CHAT_CMD_TABLE_GM = 0,
    GM_CHAT_CMD_TABLE_CLIENT = 1,
};

// Reads "/token argument" from a typed text: the token (up to the first space, at most 122
// characters) must be a whole entry of the table; the argument starts after the spaces that
// follow it. False for a text without "/", without a token, or with an unknown one.
bool GmChatCmdParse(GmChatCmdTable table, const char16_t* typed, uint32_t* value,
                    const char16_t** argument);

// What the commands see of the window and do to the game.
struct GmChatCmdContext {
    uint32_t tab;
    const char16_t* whisperName; // the name edit's text
};
// Only tests install their own. The default, `s_defaults` in `gmchatcmd.cpp`, calls the real
// services.
struct GmChatCmdProcs {
    bool (*isGameMaster)();
    bool (*hasManualTarget)();
    void (*broadcast)(uint32_t msg, void* payload);
    void (*launchUrl)(const char* url);
    void (*chatLogDump)();
};
// Null puts the defaults back (the mission service, the UI's web launch, the chat log and the
// agent selection).
void GmChatCmdSetProcs(const GmChatCmdProcs* procs);

// True when the text was a command and has been run.
bool GmChatRunGmCommand(const char16_t* typed, const GmChatCmdContext& context);
bool GmChatRunClientCommand(const char16_t* typed, const GmChatCmdContext& context);
