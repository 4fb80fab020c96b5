// The chat channels as the chat window sees them: each comm type's designator, colours, bubble
// time and hide preference, the six tabs of the window, and the rules that turn a typed text
// into the line sent on a tab. Pure data and text work, so the window and its tests share it.
#pragma once

#include <cstdint>

constexpr uint32_t CHAT_TABS = 6;
constexpr uint32_t GM_CHAT_TAB_NONE = 6;
constexpr uint32_t GM_CHAT_TAB_WHISPER = 5;

// A composed line holds at most this many characters; the message edit's limit keeps it there.
constexpr uint32_t GM_CHAT_LINE_CHARS = 122;
constexpr uint32_t GM_CHAT_MESSAGE_MAX_CHARS = 121;
constexpr uint32_t GM_CHAT_INSERT_MAX_CHARS = 120;
constexpr uint32_t GM_CHAT_NAME_MAX_CHARS = 20;

// Control keys of the key remap table.
constexpr uint32_t CONTROL_KEY_CHAT_ANNOUNCE = 148;
constexpr uint32_t CONTROL_KEY_CHAT_COMMAND = 192;

// Why a tab is disabled.
enum : uint32_t {
    GM_CHAT_TAB_ALWAYS = 0,
    GM_CHAT_TAB_NOT_OBSERVING = 1,
    GM_CHAT_TAB_NEEDS_GUILD = 2,
};

struct GmChatTabInfo {
    uint32_t tab;
    uint32_t commType;
    uint32_t caption;
    uint32_t captionObserving;
    uint32_t disabledWhen;
    uint32_t hotKey; // engine key code
    uint32_t editColor;
};
// The tabs in the order the tab bar adds them.
const GmChatTabInfo& GmChatTabByOrder(uint32_t order);
// The entry of a tab 0..5 (null for any other value).
const GmChatTabInfo* GmChatTabInfoOf(uint32_t tab);
// The tab whose hot key this is, GM_CHAT_TAB_NONE when none.
uint32_t GmChatTabOfHotKey(uint32_t key);
bool GmChatTabIsDisabled(uint32_t tab, bool observing, bool guildChannels);

struct GmChatFilterInfo {
    uint32_t commType;
    uint32_t caption;
    uint32_t captionObserving;
};
constexpr uint32_t GM_CHAT_FILTERS = 6;
const GmChatFilterInfo& GmChatFilterOf(uint32_t button);

// The designator character of a comm type, 0 when it has none.
char16_t GmChatDesignatorOf(uint32_t commType);
bool GmChatIsRuledChannel(uint32_t commType);

// Services offered to the rest of the UI.
uint32_t GmChatGetChannelColor(uint32_t commType);
uint32_t GmChatGetChannelTextColor(uint32_t commType);
float GmChatGetBubbleSeconds(uint32_t commType);
bool GmChatIsAnnounceKeyDown();

// True when the typed text begins with a designator or "/" and goes out unchanged.
bool GmChatTypedIsRaw(const char16_t* typed);
// Builds the line a typed text makes on a tab (name: the whisper name, used on the whisper
// tab). False, with an empty line, when it would not fit lineChars characters with the
// terminator: a line is refused, never cut.
bool GmChatComposeLine(uint32_t tab, const char16_t* typed, const char16_t* name, char16_t* line,
                       uint32_t lineChars);
// True when nothing but white space follows the line's first character.
bool GmChatLineIsBlank(const char16_t* line);
// The message edit's length limit on a tab with a whisper name of nameChars characters.
uint32_t GmChatMessageMaxChars(uint32_t tab, uint32_t nameChars);
// Marks each character of typed that the check changed (or dropped) with 1, the others with 0;
// count characters. Answers how many are marked.
uint32_t GmChatMarkRefused(const char16_t* typed, const char16_t* checked, uint32_t* marks,
                           uint32_t count);
