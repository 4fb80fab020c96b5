/*
 * Recognises typed slash commands and runs them in the client. The parser cuts the token out of
 * the text and looks it up in one of two tables; the two run functions then check the command's
 * own conditions and act through a replaceable set of procedures. An answer of false means nothing
 * was done, so the caller can treat the text as an ordinary line. The token tables are shared and
 * are filled on the first lookup.
 */
#include "ui/game/chat/gmchatcmd.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/token.h"
#include "base/util/url.h"
#include "event/frame/frame.h"
#include "agentview/avselect.h"
#include "game/char/chclinote.h"
#include "game/chat/chatlog.h"
#include "game/mission/mscliapi.h"
#include "ui/root/uiutil.h"

#include <atomic>

namespace gmchatcmd {

// The dot belongs to the token, so the typed form is "/.examine".
constexpr TokenEntry s_gmEntries[] = {
    {u".chatDump", GM_CHAT_GM_CHAT_DUMP},
    {u".examine", GM_CHAT_GM_EXAMINE},
    {u".toggleexamine", GM_CHAT_GM_TOGGLE_EXAMINE},
};
// The help words of several languages share one value, so a further translation needs only a row
// here.
constexpr TokenEntry s_clientEntries[] = {
    {u"wiki", GM_CHAT_CMD_WIKI},
    {u"report", GM_CHAT_CMD_REPORT},
    {u"help", GM_CHAT_CMD_HELP},
    {u"\uB3C4\uC6C0", GM_CHAT_CMD_HELP},
    {u"\uB3C4\uC6C0\uC918", GM_CHAT_CMD_HELP},
    {u"aide", GM_CHAT_CMD_HELP},
    {u"hilfe", GM_CHAT_CMD_HELP},
    {u"aiuto", GM_CHAT_CMD_HELP},
    {u"ayuda", GM_CHAT_CMD_HELP},
    {u"\u5E6B\u52A9", GM_CHAT_CMD_HELP},
    {u"\u5E2E\u52A9", GM_CHAT_CMD_HELP},
    {u"\u30D8\u30EB\u30D7", GM_CHAT_CMD_HELP},
    {u"pomoc", GM_CHAT_CMD_HELP},
};

// Built on first use, on the interactive thread.
const CTokenTable& Table(GmChatCmdTable which) {
    static CTokenTable s_gm, s_client;
    static bool s_built = false;
    // The flag has no lock, which is why the first use is tied to one thread. Both tables are
    // filled together, whichever is asked for.
    if (!s_built) {
        s_gm.Init(sizeof(s_gmEntries) / sizeof(s_gmEntries[0]), s_gmEntries);
        s_client.Init(sizeof(s_clientEntries) / sizeof(s_clientEntries[0]), s_clientEntries);
        s_built = true;
    }
    return which == GM_CHAT_CMD_TABLE_GM ? s_gm : s_client;
}


bool IsGameMaster() {
    return MissionCliIsGameMaster() != 0;
}
bool HasManualTarget() {
    return AvSelectGetManualTarget() != 0;
}
void Broadcast(uint32_t msg, void* payload) {
    FrameBroadcastMsg(msg, payload, nullptr);
}

constexpr GmChatCmdProcs s_defaults = {
    .isGameMaster = IsGameMaster,
    .hasManualTarget = HasManualTarget,
    .broadcast = Broadcast,
    .launchUrl = UiLaunchUrlString,
    .chatLogDump = ChatLogDump,
};
// Constant initialisation makes the defaults available before any dynamic initialiser runs, so P()
// does not depend on start-up order.
constinit CUpcall<GmChatCmdProcs> s_procs(&s_defaults);

const GmChatCmdProcs& P() {
    return s_procs.Get();
}
// The commands without a value post two zero words.
void BroadcastBare(uint32_t msg) {
    // The words live on the stack, so a receiver can read them only during the broadcast.
    uintptr_t words[2] = {0, 0};
    P().broadcast(msg, words);
}

void GmChatCmdSetProcsImpl(const GmChatCmdProcs* procs) {
    s_procs.Install(procs ? procs : &s_defaults);
}

bool GmChatCmdParseImpl(GmChatCmdTable table, const char16_t* typed, uint32_t* value,
                        const char16_t** argument) {
    if (!typed || typed[0] != u'/')
        return false;
    const char16_t* start = typed + 1;
    uint32_t length = 0;
    // The length is checked while counting, before anything is copied: a 123rd character ends the
    // parse, so token[] holds at most 122 characters and the terminator.
    while (start[length] && start[length] != u' ') {
        if (++length > GM_CHAT_CMD_TOKEN_CHARS)
            return false;
    }
    // Both "/" and "/ wiki" end here with a length of 0.
    if (!length)
        return false;
    char16_t token[GM_CHAT_CMD_TOKEN_CHARS + 1];
    for (uint32_t i = 0; i < length; ++i)
        token[i] = start[i];
    token[length] = 0;
    uint32_t found = TOKEN_NOT_FOUND;
    if (!Table(table).Find(token, &found))
        return false;
    // The argument points into the typed text and keeps its inner and trailing spaces: "/wiki
    // fire  storm " gives "fire  storm ". With no argument it points at the terminator, so callers
    // can test argument[0]. The outputs are written only on success.
    const char16_t* rest = start + length;
    while (*rest == u' ')
        ++rest;
    *value = found;
    *argument = rest;
    return true;
}

bool GmChatRunGmCommandImpl(const char16_t* typed, const GmChatCmdContext&) {
    const GmChatCmdProcs& p = P();
    // Checked before parsing, so for other players even a known token is left as an ordinary line.
    if (!p.isGameMaster())
        return false;
    uint32_t value = 0;
    const char16_t* argument = nullptr;
    if (!GmChatCmdParse(GM_CHAT_CMD_TABLE_GM, typed, &value, &argument))
        return false;
    switch (value) {
    case GM_CHAT_GM_CHAT_DUMP:
        p.chatLogDump();
        return true;
    case GM_CHAT_GM_EXAMINE:
        // Examine takes no argument and needs a manually chosen target; the other two commands
        // ignore whatever follows the token.
        if (argument[0] || !p.hasManualTarget())
            return false;
        BroadcastBare(UI_MSG_CHAT_EXAMINE);
        return true;
    case GM_CHAT_GM_TOGGLE_EXAMINE:
        BroadcastBare(UI_MSG_CHAT_TOGGLE_EXAMINE);
        return true;
    default:
        return false;
    }
}

bool GmChatRunClientCommandImpl(const char16_t* typed, const GmChatCmdContext& context) {
    const GmChatCmdProcs& p = P();
    uint32_t value = 0;
    const char16_t* argument = nullptr;
    if (!GmChatCmdParse(GM_CHAT_CMD_TABLE_CLIENT, typed, &value, &argument))
        return false;
    switch (value) {
    case GM_CHAT_CMD_WIKI: {
        char url[GM_CHAT_CMD_URL_CHARS];
        // Any argument turns the command into a search; a bare "/wiki" opens the default page.
        if (argument[0])
            UrlBuildSearch(argument, GM_CHAT_CMD_URL_CHARS, url);
        else
            UrlBuild(GM_CHAT_WIKI_URL_ID, "", GM_CHAT_CMD_URL_CHARS, url);
        p.launchUrl(url);
        return true;
    }
    case GM_CHAT_CMD_REPORT: {
        const char16_t* name = context.whisperName;
        // The player to report comes from the whisper name alone, so the command is refused off
        // tab 5, without a name, or with an argument such as "/report Bo".
        if (argument[0] || context.tab != 5 || !name || !name[0])
            return false;
        // The message borrows the window's name text, which must stay valid until the broadcast
        // returns.
        UiMsgCharNotice6D report = {.value = 0, .name = name};
        p.broadcast(UI_MSG_CHAT_REPORT_PLAYER, &report);
        return true;
    }
    case GM_CHAT_CMD_HELP:
        BroadcastBare(UI_MSG_CHAT_HELP);
        return true;
    default:
        return false;
    }
}

} // namespace gmchatcmd

void GmChatCmdSetProcs(const GmChatCmdProcs* procs) {
    gmchatcmd::GmChatCmdSetProcsImpl(procs);
}

bool GmChatCmdParse(GmChatCmdTable table, const char16_t* typed, uint32_t* value,
                    const char16_t** argument) {
    return gmchatcmd::GmChatCmdParseImpl(table, typed, value, argument);
}

bool GmChatRunGmCommand(const char16_t* typed, const GmChatCmdContext& context) {
    return gmchatcmd::GmChatRunGmCommandImpl(typed, context);
}

bool GmChatRunClientCommand(const char16_t* typed, const GmChatCmdContext& context) {
    return gmchatcmd::GmChatRunClientCommandImpl(typed, context);
}
