/*
 * Sends the player's chat lines to the game server, keeps a full copy of each in a small ring, and
 * turns coded texts into chat notices for the windows. CommCliSendChat fills the ring; once
 * CommCliRegister has installed the handler, server message 0x109 picks a slot and that line goes
 * out through GcAuthCommand17. The ring and the name resolver are plain file-level state with no
 * lock.
 */
#include "game/comm/commcli.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "text/coded.h"
#include "text/parser.h"
#include "net/proto/protocomm.h"
#include "net/cli/gcauth.h"
#include "game/svc/svc.h"

#include <cstring>

namespace {

// Each slot is null or owns a StrDup copy that MemFree releases. Once the ring is full, next
// points at the oldest line.
struct CommSentRing {
    char16_t* lines[COMM_SENT_LINES];
    uint32_t next;
};
CommSentRing s_commSent;

const char16_t* CommNullResolver(uint32_t) {
    static bool s_logged;
    if (!s_logged) {
        s_logged = true;
        LogMissingService("CommCliDisplayCoded: no player names to resolve references");
    }
    return nullptr;
}
CommCliNameResolver s_commResolver = CommNullResolver;

void CommFreeLines() {
    for (char16_t*& line : s_commSent.lines) {
        MemFree(line);
        line = nullptr;
    }
}

// The index follows the first four bytes and arrives unchecked; CommCliReportSentLine does the
// range check.
bool CommOnForwardLine(const void* record, uintptr_t) {
    uint32_t index;
    std::memcpy(&index, static_cast<const uint8_t*>(record) + 4, 4);
    CommCliReportSentLine(index);
    return true;
}

struct CommResultText {
    uint32_t code;
    uint32_t text;
};
constexpr CommResultText COMM_RESULT_TEXTS[] = {
    {2, 1646},  {23, 501},   {28, 715},   {31, 1275},  {36, 499},    {37, 500},
    {44, 1268}, {52, 1922},  {53, 1920},  {54, 1921},  {55, 1918},   {65, 1924},
    {91, 502},  {117, 1919}, {118, 1646}, {123, 1294}, {231, 83574},
};

} // namespace

void CommCliSendChat(const char16_t* text, uint32_t target) {
    if (!text)
        return;
    char16_t*& slot = s_commSent.lines[s_commSent.next];
    MemFree(slot);
    slot = StrDup(text);
    // After slot 15 comes slot 0, so the 17th line replaces the first.
    s_commSent.next = (s_commSent.next + 1) % COMM_SENT_LINES;

    // Zeroing the whole record keeps stray stack bytes out of the unused end of the text field.
    CommChatMsg msg{};
    msg.msgId = COMM_MSG_CHAT;
    msg.target = target;
    StrCopy(msg.text, text, COMM_CHAT_CHARS);
    SvcSendRecord(msg);
}

// The fill index stays where it was: after 17 sends and a reset, the next line lands in slot 1.
void CommCliReset() {
    CommFreeLines();
}

void CommCliClearSentLines() {
    CommFreeLines();
    s_commSent.next = 0;
}

void CommCliReportSentLine(uint32_t index) {
    if (index < COMM_SENT_LINES && s_commSent.lines[index])
        GcAuthCommand17(s_commSent.lines[index]);
}

const char16_t* CommCliGetSentLine(uint32_t index) {
    return index < COMM_SENT_LINES ? s_commSent.lines[index] : nullptr;
}

void CommCliDisplayCoded(uint32_t channel, const char16_t* codedText) {
    if (!codedText || !TextValidateCoded(codedText)) {
        LogMsg(LOG_ERROR, "CommCliDisplayCoded: channel %u text is not a coded string", channel);
        return;
    }
    const char16_t* resolved =
        TextResolveParams(codedText, TEXT_PARAM_REF1, TEXT_PARAM_REF3, s_commResolver);
    const UiMsgChatText notice = {channel, resolved};
    SvcPostUiRecord(UI_MSG_CHAT_TEXT, notice);
}

uint32_t CommCliGetResultText(uint32_t resultCode) {
    for (const CommResultText& entry : COMM_RESULT_TEXTS)
        if (entry.code == resultCode)
            return entry.text;
    return 0;
}

void CommCliRegister() {
    ProtoCommSetHandler(0x109, CommOnForwardLine);
}

void CommCliUnregister() {
    ProtoCommSetHandler(0x109, nullptr);
}

CommCliNameResolver CommCliGetNameResolver() {
    return s_commResolver;
}

void CommCliSetNameResolver(CommCliNameResolver resolver) {
    // Null brings back the fallback, so s_commResolver can be called without a check.
    s_commResolver = resolver ? resolver : CommNullResolver;
}
