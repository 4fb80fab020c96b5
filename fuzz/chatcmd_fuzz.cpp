// Chat commands: a hostile typed line (pasted or inserted text) through the command parser of
// both tables, the commands themselves and the line composition of every tab.
#include "fuzz_input.h"
#include "game/char/chclinote.h"
#include "ui/game/chat/gmchatchannel.h"
#include "ui/game/chat/gmchatcmd.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The entry point sets these two flags afresh from one input byte before any command runs, and the
// two callbacks below only hand them back.
bool s_gameMaster = false;
bool s_manualTarget = false;

bool IsGameMaster() {
    return s_gameMaster;
}
bool HasManualTarget() {
    return s_manualTarget;
}
void Broadcast(uint32_t msg, void* payload) {
    // A report's name must be terminated.
    if (msg != UI_MSG_CHAT_REPORT_PLAYER)
        return;
    // The payload is read as this record only for the report message; any other message has
    // already returned, so its payload is never cast.
    const char16_t* name = static_cast<const UiMsgCharNotice6D*>(payload)->name;
    // The volatile counter keeps the loop from being optimised away, so a name without its
    // terminator really is read past its end.
    volatile size_t n = 0;
    while (name[n])
        n = n + 1;
}
void LaunchUrl(const char* url) {
    // The address must be terminated within its buffer.
    volatile size_t n = 0;
    while (url[n])
        n = n + 1;
}
void Dump() {}

constexpr GmChatCmdProcs s_procs = {
    .isGameMaster = IsGameMaster,
    .hasManualTarget = HasManualTarget,
    .broadcast = Broadcast,
    .launchUrl = LaunchUrl,
    .chatLogDump = Dump,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t tab = in.U8() % 8;
    const uint32_t flags = in.U8();
    s_gameMaster = flags & 1;
    s_manualTarget = flags & 2;
    // Gives 0 to 23 characters. The name is a prefix of the typed text, cut to what there is: 23
    // asked of 10 typed gives 10.
    const uint32_t nameChars = in.U8() % 24;
    const std::u16string typed = in.RestText();
    std::vector<char16_t> text(typed.begin(), typed.end());
    std::vector<char16_t> name(text.begin(),
                               text.begin() + (nameChars < text.size() ? nameChars : text.size()));
    // The terminators go on after the name is copied, so the clamp above counts typed characters
    // only.
    name.push_back(0);
    text.push_back(0);
    GmChatCmdSetProcs(&s_procs);
    uint32_t value = 0;
    const char16_t* argument = nullptr;
    GmChatCmdParse(GM_CHAT_CMD_TABLE_GM, text.data(), &value, &argument);
    GmChatCmdParse(GM_CHAT_CMD_TABLE_CLIENT, text.data(), &value, &argument);
    const GmChatCmdContext context{tab, name.data()};
    // The client table's commands run only when the game master's run returns false.
    if (!GmChatRunGmCommand(text.data(), context))
        GmChatRunClientCommand(text.data(), context);
    char16_t line[GM_CHAT_LINE_CHARS + 1];
    // The line starts uninitialised, so it is read only after composing reports success.
    if (GmChatComposeLine(tab, text.data(), name.data(), line, GM_CHAT_LINE_CHARS + 1))
        GmChatLineIsBlank(line);
    GmChatCmdSetProcs(nullptr);
    return 0;
}
