/*
 * Rules for chat tabs, filters and channels, held in constant tables and read through small
 * lookups. A tab row names a comm type, and the comm type's row gives its designator, colors and
 * bubble time. Composing a line follows that path: tab to comm type to designator, then the typed
 * text. The work is done in the Impl functions, which call one another through the global
 * functions at the end of the file. No function here keeps state between calls.
 */
#include "ui/game/chat/gmchatchannel.h"

#include "event/frame/frameinput.h"
#include "game/chat/chat.h"
#include "game/mission/mscliapi.h"

namespace gmchatchannel {

// Describes one comm type. The type is not stored in the row, since the row's position in
// s_commTypes is the type.
struct CommTypeInfo {
    char16_t designator; // 0: none
    uint32_t lineColor;
    uint32_t textColor;
    float bubbleSeconds;
};

// The order of rows must match the comm type numbers: row 3 holds '!', row 11 holds '#'. A new
// designator also has to be added to GmChatTypedIsRawImpl, or text typed with it would get a
// second prefix.
constexpr CommTypeInfo s_commTypes[COMM_TYPES] = {
    {u'%', 0xffe0e0e0, 0xffffc060, 2.0f}, {0, 0xffe0e0e0, 0xff60a0ff, 6.0f},
    {0, 0xffc0d0ff, 0xffc0d0ff, 2.0f},    {u'!', 0xffffffff, 0xffffff80, 2.0f},
    {0, 0xffb0b0b0, 0xffcccccc, 2.0f},    {0, 0xff50ffdf, 0xff50ffdf, 2.0f},
    {0, 0xffffffff, 0xffffffff, 6.0f},    {0, 0xffcccccc, 0xffcccccc, 6.0f},
    {0, 0xff50ffdf, 0xffcccccc, 6.0f},    {u'@', 0xffe0e0e0, 0xff00ff60, 2.0f},
    {0, 0xff80ff80, 0xff80ff80, 2.0f},    {u'#', 0xffe0e0e0, 0xff80c0ff, 2.0f},
    {u'$', 0xffffc4c0, 0xffffc0c4, 2.0f}, {0, 0xffff9020, 0xffff9020, 2.0f},
    {u'"', 0xffe0e0e0, 0xff80c0ff, 2.0f},
};
// Used for comm types at or past COMM_TYPES, so the lookups never index outside the table.
constexpr uint32_t UNKNOWN_COLOR = 0xffcccccc;
constexpr float UNKNOWN_BUBBLE_SECONDS = 2.0f;

// Rows stand in tab order, which is not the tab number: order 1 is tab 2, and order 4 is tab 1.
// Use GmChatTabByOrder for a position and GmChatTabInfoOf for a tab number.
constexpr GmChatTabInfo s_tabs[CHAT_TABS] = {
    {0, 3, 722, 722, GM_CHAT_TAB_NOT_OBSERVING, 49, 0xffffffff},
    {2, 9, 723, 723, GM_CHAT_TAB_NEEDS_GUILD, 50, 0xff00ff60},
    {3, 11, 725, 724, GM_CHAT_TAB_ALWAYS, 51, 0xff80c0ff},
    {4, 12, 726, 726, GM_CHAT_TAB_NOT_OBSERVING, 52, 0xffffc0c4},
    {1, 0, 16194, 16194, GM_CHAT_TAB_NEEDS_GUILD, 53, 0xffffc060},
    {GM_CHAT_TAB_WHISPER, 14, 727, 727, GM_CHAT_TAB_ALWAYS, 3, 0xffe0e0e0},
};

constexpr GmChatFilterInfo s_filters[GM_CHAT_FILTERS] = {
    {3, 718, 718}, {9, 717, 717}, {11, 720, 719}, {12, 721, 721}, {0, 27504, 27504}, {6, 716, 716},
};

// Covers the control characters 9 to 13 and the plain space; other Unicode spaces count as text.
bool IsSpace(char16_t c) {
    return (c >= 9 && c <= 13) || c == 32;
}
uint32_t Length(const char16_t* text) {
    uint32_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}

const GmChatTabInfo& GmChatTabByOrderImpl(uint32_t order) {
    // An order past the end gives the last row, the whisper tab, so the reference is always valid.
    return s_tabs[order < CHAT_TABS ? order : CHAT_TABS - 1];
}

const GmChatTabInfo* GmChatTabInfoOfImpl(uint32_t tab) {
    for (const GmChatTabInfo& info : s_tabs) {
        if (info.tab == tab)
            return &info;
    }
    // Unlike the lookup by order, an unknown tab gives null, and callers have to check for it.
    return nullptr;
}

uint32_t GmChatTabOfHotKeyImpl(uint32_t key) {
    for (const GmChatTabInfo& info : s_tabs) {
        if (info.hotKey == key)
            return info.tab;
    }
    return GM_CHAT_TAB_NONE;
}

// An unknown tab counts as disabled. A known one is disabled by at most one condition, so
// observing has no effect on a guild tab.
bool GmChatTabIsDisabledImpl(uint32_t tab, bool observing, bool guildChannels) {
    const GmChatTabInfo* info = GmChatTabInfoOf(tab);
    if (!info)
        return true;
    switch (info->disabledWhen) {
    case GM_CHAT_TAB_NOT_OBSERVING:
        return observing;
    case GM_CHAT_TAB_NEEDS_GUILD:
        return !guildChannels;
    default:
        return false;
    }
}

const GmChatFilterInfo& GmChatFilterOfImpl(uint32_t button) {
    // A button out of range falls back to the first filter, not the last as with tabs.
    return s_filters[button < GM_CHAT_FILTERS ? button : 0];
}

// Returns 0 both for a type without a designator and for one outside the table, so callers need a
// single check.
char16_t GmChatDesignatorOfImpl(uint32_t commType) {
    return commType < COMM_TYPES ? s_commTypes[commType].designator : 0;
}

bool GmChatIsRuledChannelImpl(uint32_t commType) {
    return commType == 3 || commType == 11 || commType == 12;
}

uint32_t GmChatGetChannelColorImpl(uint32_t commType) {
    return commType < COMM_TYPES ? s_commTypes[commType].lineColor : UNKNOWN_COLOR;
}

uint32_t GmChatGetChannelTextColorImpl(uint32_t commType) {
    return commType < COMM_TYPES ? s_commTypes[commType].textColor : UNKNOWN_COLOR;
}

float GmChatGetBubbleSecondsImpl(uint32_t commType) {
    return commType < COMM_TYPES ? s_commTypes[commType].bubbleSeconds : UNKNOWN_BUBBLE_SECONDS;
}

// True while at least one key bound to the announce control is held. Observers get false before
// any key is looked at.
bool GmChatIsAnnounceKeyDownImpl() {
    if (MissionCliIsObserver())
        return false;
    unsigned index = 0;
    uint32_t osKey = 0;
    // The index carries the position in the enumeration from call to call, so it must start at 0
    // and stay outside the loop.
    while (FrameEnumOsKeys(CONTROL_KEY_CHAT_ANNOUNCE, &index, &osKey)) {
        if (FrameKeyIsDown(osKey))
            return true;
    }
    return false;
}

// Text is raw when it already starts with a designator or a slash. Null and empty text both reach
// the default and are not raw.
bool GmChatTypedIsRawImpl(const char16_t* typed) {
    switch (typed ? typed[0] : 0) {
    case u'!':
    case u'#':
    case u'$':
    case u'%':
    case u'/':
    case u'@':
    case u'"':
        return true;
    default:
        return false;
    }
}

// Builds the line to send. With tab 3, "hi" becomes "#hi", because the tab's comm type is 11. A
// whisper of "hi" to abc becomes the quote designator followed by "abc,hi". Raw text such as "/x"
// is copied as it is, whatever the tab. On failure, a buffer with room holds an empty string,
// never a partial line.
bool GmChatComposeLineImpl(uint32_t tab, const char16_t* typed, const char16_t* name,
                           char16_t* line, uint32_t lineChars) {
    if (!line || !lineChars)
        return false;
    line[0] = 0;
    uint32_t used = 0;
    auto append = [&](const char16_t* text, uint32_t count) {
        // Keeps one place for the terminator: with 5 places and 1 used, 3 more characters fit and
        // 4 are refused. This also keeps used below lineChars, so the subtraction cannot wrap.
        if (count >= lineChars - used)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            line[used++] = text[i];
        line[used] = 0;
        return true;
    };
    if (!GmChatTypedIsRaw(typed)) {
        const GmChatTabInfo* info = GmChatTabInfoOf(tab);
        const char16_t designator = info ? GmChatDesignatorOf(info->commType) : 0;
        // Nothing has been appended yet when this fails, so the line is still empty and needs no
        // clearing.
        if (!designator || !append(&designator, 1))
            return false;
        if (tab == GM_CHAT_TAB_WHISPER) {
            if (!append(name ? name : u"", Length(name)) || !append(u",", 1)) {
                line[0] = 0;
                return false;
            }
        }
    }
    if (!append(typed ? typed : u"", Length(typed))) {
        line[0] = 0;
        return false;
    }
    return true;
}

// The first character is not examined, because a composed line opens with a designator or a slash.
// So "#  " is blank, "# a" is not, and a line of one character is blank whatever it is.
bool GmChatLineIsBlankImpl(const char16_t* line) {
    if (!line || !line[0])
        return true;
    for (const char16_t* c = line + 1; *c; ++c) {
        if (!IsSpace(*c))
            return false;
    }
    return true;
}

// A whisper shares its limit with the name, so each name character takes one from the message. The
// comparison comes before the subtraction because the values are unsigned and a long name would
// wrap to a huge limit.
uint32_t GmChatMessageMaxCharsImpl(uint32_t tab, uint32_t nameChars) {
    if (tab != GM_CHAT_TAB_WHISPER)
        return GM_CHAT_MESSAGE_MAX_CHARS;
    // The edit needs room for one character; the name edit holds at most 20.
    return nameChars < GM_CHAT_INSERT_MAX_CHARS ? GM_CHAT_INSERT_MAX_CHARS - nameChars : 1;
}

// Marks each typed character that the checked text changed or cut off, and returns how many. For
// "abcd" checked as "axc" with a count of 4, the marks are 0, 1, 0, 1 and the result is 2.
uint32_t GmChatMarkRefusedImpl(const char16_t* typed, const char16_t* checked, uint32_t* marks,
                               uint32_t count) {
    uint32_t marked = 0;
    bool ended = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!ended && !checked[i])
            ended = true;
        // Testing ended first keeps both texts from being read past the end of the checked one.
        marks[i] = ended || checked[i] != typed[i] ? 1 : 0;
        marked += marks[i];
    }
    return marked;
}

} // namespace gmchatchannel

// The global functions from here on pass their arguments unchanged to the Impl functions, so
// limits and fallbacks belong there.
const GmChatTabInfo& GmChatTabByOrder(uint32_t order) {
    return gmchatchannel::GmChatTabByOrderImpl(order);
}

const GmChatTabInfo* GmChatTabInfoOf(uint32_t tab) {
    return gmchatchannel::GmChatTabInfoOfImpl(tab);
}

uint32_t GmChatTabOfHotKey(uint32_t key) {
    return gmchatchannel::GmChatTabOfHotKeyImpl(key);
}

bool GmChatTabIsDisabled(uint32_t tab, bool observing, bool guildChannels) {
    return gmchatchannel::GmChatTabIsDisabledImpl(tab, observing, guildChannels);
}

const GmChatFilterInfo& GmChatFilterOf(uint32_t button) {
    return gmchatchannel::GmChatFilterOfImpl(button);
}

char16_t GmChatDesignatorOf(uint32_t commType) {
    return gmchatchannel::GmChatDesignatorOfImpl(commType);
}

bool GmChatIsRuledChannel(uint32_t commType) {
    return gmchatchannel::GmChatIsRuledChannelImpl(commType);
}

uint32_t GmChatGetChannelColor(uint32_t commType) {
    return gmchatchannel::GmChatGetChannelColorImpl(commType);
}

uint32_t GmChatGetChannelTextColor(uint32_t commType) {
    return gmchatchannel::GmChatGetChannelTextColorImpl(commType);
}

float GmChatGetBubbleSeconds(uint32_t commType) {
    return gmchatchannel::GmChatGetBubbleSecondsImpl(commType);
}

bool GmChatIsAnnounceKeyDown() {
    return gmchatchannel::GmChatIsAnnounceKeyDownImpl();
}

bool GmChatTypedIsRaw(const char16_t* typed) {
    return gmchatchannel::GmChatTypedIsRawImpl(typed);
}

// The line buffer must not overlap typed or name, since it is cleared before they are read.
bool GmChatComposeLine(uint32_t tab, const char16_t* typed, const char16_t* name, char16_t* line,
                       uint32_t lineChars) {
    return gmchatchannel::GmChatComposeLineImpl(tab, typed, name, line, lineChars);
}

bool GmChatLineIsBlank(const char16_t* line) {
    return gmchatchannel::GmChatLineIsBlankImpl(line);
}

uint32_t GmChatMessageMaxChars(uint32_t tab, uint32_t nameChars) {
    return gmchatchannel::GmChatMessageMaxCharsImpl(tab, nameChars);
}

// The marks array needs room for count entries, and each of them is written, as 0 or 1.
uint32_t GmChatMarkRefused(const char16_t* typed, const char16_t* checked, uint32_t* marks,
                           uint32_t count) {
    return gmchatchannel::GmChatMarkRefusedImpl(typed, checked, marks, count);
}
