/*
 * Checks the chat window's channel rules as plain functions, with no frames or services behind
 * them. Rows of input and expected output are walked by a loop where many values share one rule,
 * and the row's own value is streamed into the message so that a failing row can be found.
 * Composing is tested at its exact limits: a line that does not fit is refused and left empty, and
 * a length limit stays at 1 or above.
 */
#include "ui/game/chat/gmchatchannel.h"

#include "game/chat/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(GmChatChannel, ColoursAndBubbleTimesByCommType) {
    // Types 0 to 15 are followed by 0xffffffff, a value beyond the known types, which gets
    // 0xffcccccc for both colours and 2 seconds. Type 8 shows why line and text are separate
    // columns: 0xff50ffdf against 0xffcccccc.
    struct Case {
        uint32_t commType;
        uint32_t line, text;
        float seconds;
    } cases[] = {
        {0, 0xffe0e0e0, 0xffffc060, 2},          {1, 0xffe0e0e0, 0xff60a0ff, 6},
        {2, 0xffc0d0ff, 0xffc0d0ff, 2},          {3, 0xffffffff, 0xffffff80, 2},
        {4, 0xffb0b0b0, 0xffcccccc, 2},          {5, 0xff50ffdf, 0xff50ffdf, 2},
        {6, 0xffffffff, 0xffffffff, 6},          {7, 0xffcccccc, 0xffcccccc, 6},
        {8, 0xff50ffdf, 0xffcccccc, 6},          {9, 0xffe0e0e0, 0xff00ff60, 2},
        {10, 0xff80ff80, 0xff80ff80, 2},         {11, 0xffe0e0e0, 0xff80c0ff, 2},
        {12, 0xffffc4c0, 0xffffc0c4, 2},         {13, 0xffff9020, 0xffff9020, 2},
        {14, 0xffe0e0e0, 0xff80c0ff, 2},         {15, 0xffcccccc, 0xffcccccc, 2},
        {0xffffffff, 0xffcccccc, 0xffcccccc, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmChatGetChannelColor(c.commType), c.line) << c.commType;
        EXPECT_EQ(GmChatGetChannelTextColor(c.commType), c.text) << c.commType;
        // An exact float compare works because 2 and 6 have exact float values.
        EXPECT_EQ(GmChatGetBubbleSeconds(c.commType), c.seconds) << c.commType;
    }
}

TEST(GmChatChannel, TabsHotKeysAndDisabling) {
    // A tab's number is not its place in the bar: the fifth place holds tab 1.
    const uint32_t order[CHAT_TABS] = {0, 2, 3, 4, 1, 5};
    for (uint32_t i = 0; i < CHAT_TABS; ++i)
        EXPECT_EQ(GmChatTabByOrder(i).tab, order[i]);
    // Keys 49 to 53 follow the bar order, not the tab numbers, so 53 gives tab 1. Key 54, just
    // past that run, belongs to no tab.
    struct Case {
        uint32_t key, tab;
    } keys[] = {{49, 0}, {50, 2}, {51, 3}, {52, 4}, {53, 1}, {3, 5}, {54, GM_CHAT_TAB_NONE}};
    for (const Case& c : keys)
        EXPECT_EQ(GmChatTabOfHotKey(c.key), c.tab) << c.key;
    // {tab, observing, guild} -> disabled
    struct Dis {
        // Observing disables tabs 0 and 4, missing guild channels disable 1 and 2. Tab 2 stays
        // enabled while observing if the guild channels are there, and 6, which is no tab, answers
        // disabled.
        uint32_t tab;
        bool observing, guild, disabled;
    } dis[] = {
        {0, true, true, true},   {0, false, false, false}, {4, true, true, true},
        {1, false, false, true}, {2, false, false, true},  {2, true, true, false},
        {3, true, false, false}, {5, true, false, false},  {6, false, true, true},
    };
    for (const Dis& d : dis)
        EXPECT_EQ(GmChatTabIsDisabled(d.tab, d.observing, d.guild), d.disabled) << d.tab;
}

TEST(GmChatChannel, ComposeLineByTab) {
    // The first six rows add the tab's prefix; the last four are typed raw, so "#all" on the
    // whisper tab ignores the name Anna.
    struct Case {
        uint32_t tab;
        const char16_t* typed;
        const char16_t* name;
        const char16_t* line;
    } cases[] = {
        {0, u"hi", u"", u"!hi"},        {1, u"hi", u"", u"%hi"},
        {2, u"hi", u"", u"@hi"},        {3, u"hi", u"", u"#hi"},
        {4, u"hi", u"", u"$hi"},        {5, u"hi", u"Anna Lee", u"\"Anna Lee,hi"},
        {0, u"@guild", u"", u"@guild"}, {5, u"#all", u"Anna", u"#all"},
        {3, u"/wave", u"", u"/wave"},   {4, u"\"Bo,x", u"", u"\"Bo,x"},
    };
    for (const Case& c : cases) {
        char16_t line[GM_CHAT_LINE_CHARS + 1];
        ASSERT_TRUE(GmChatComposeLine(c.tab, c.typed, c.name, line, GM_CHAT_LINE_CHARS + 1));
        EXPECT_EQ(std::u16string(line), c.line) << c.tab;
    }
}

TEST(GmChatChannel, ALineThatDoesNotFitIsRefusedNotCut) {
    char16_t line[GM_CHAT_LINE_CHARS + 1];
    // 121 letters and the "!" in front make exactly 122 characters; one letter more is refused.
    const std::u16string fits(GM_CHAT_MESSAGE_MAX_CHARS, u'a');
    ASSERT_TRUE(GmChatComposeLine(0, fits.c_str(), u"", line, GM_CHAT_LINE_CHARS + 1));
    EXPECT_EQ(std::u16string(line).size(), size_t(GM_CHAT_LINE_CHARS));
    const std::u16string tooLong(GM_CHAT_MESSAGE_MAX_CHARS + 1, u'a');
    EXPECT_FALSE(GmChatComposeLine(0, tooLong.c_str(), u"", line, GM_CHAT_LINE_CHARS + 1));
    EXPECT_EQ(line[0], 0);
    // A whisper name that leaves no room fails too.
    const std::u16string name(GM_CHAT_LINE_CHARS, u'n');
    // The quote, 122 name characters, the comma and "x" would need 125 characters.
    EXPECT_FALSE(GmChatComposeLine(5, u"x", name.c_str(), line, GM_CHAT_LINE_CHARS + 1));
    EXPECT_EQ(line[0], 0);
    // Tab 6 has no channel.
    EXPECT_FALSE(GmChatComposeLine(GM_CHAT_TAB_NONE, u"x", u"", line, GM_CHAT_LINE_CHARS + 1));
}

TEST(GmChatChannel, BlankLinesAndLengthLimits) {
    // The first character is skipped whatever it is. A whisper line is not blank even without a
    // message, because the name follows the quote, and a no-break space does not count as white
    // space.
    struct Case {
        const char16_t* line;
        bool blank;
    } cases[] = {
        {u"", true},     {u"!", true},          {u"!  \t\r\n", true}, {u"/", true},
        {u"/   ", true}, {u"\"Anna,  ", false}, {u"! x", false},      {u"!\x00a0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmChatLineIsBlank(c.line), c.blank) << std::u16string(c.line).size();
    EXPECT_EQ(GmChatMessageMaxChars(0, 20), 121u);
    // The quote, the comma and the name come off the 122 characters of a line: 122 - 2 - 20 = 100.
    EXPECT_EQ(GmChatMessageMaxChars(5, 20), 100u);
    EXPECT_EQ(GmChatMessageMaxChars(5, 0), 120u);
    EXPECT_EQ(GmChatMessageMaxChars(5, 500), 1u); // never a limit of 0 or a wrap-around
}

TEST(GmChatChannel, MarksChangedAndMissingCharacters) {
    // Starting at 9 shows up any element the call fails to write, since both 0 and 1 must be
    // stored.
    uint32_t marks[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(GmChatMarkRefused(u"abcde", u"a#cde", marks, 5), 1u);
    EXPECT_EQ(std::vector<uint32_t>(marks, marks + 5), (std::vector<uint32_t>{0, 1, 0, 0, 0}));
    // The checked text ends after "ab", so c, d and e count as missing. The mark left at index 1
    // by the call before must go back to 0.
    EXPECT_EQ(GmChatMarkRefused(u"abcde", u"ab", marks, 5), 3u);
    EXPECT_EQ(std::vector<uint32_t>(marks, marks + 5), (std::vector<uint32_t>{0, 0, 1, 1, 1}));
    EXPECT_EQ(GmChatMarkRefused(u"abc", u"abc", marks, 3), 0u);
}
