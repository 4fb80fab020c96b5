/*
 * Tests the chat commands against a fake set of procedures that records each broadcast, launched
 * address and log dump instead of performing it. The fixture clears the records and installs the
 * fake before each test, then puts the defaults back. The tests go from parsing alone to the
 * commands' conditions, and check both the answer and that a refused command leaves no record.
 */
#include "ui/game/chat/gmchatcmd.h"

#include "base/util/url.h"
#include "game/char/chclinote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace gmchatcmdtest {

// Keeps its own copy of the name, because the payload belongs to the caller and may be gone once
// the broadcast returns.
struct CmdSent {
    uint32_t msg;
    std::u16string value; // the name of a report
};
// The procedures are plain function pointers and their lambdas can capture nothing, so what they
// read and record has to be static.
struct CmdW {
    static inline bool gameMaster = false;
    static inline bool manualTarget = false;
    static inline std::vector<CmdSent> broadcasts;
    static inline std::vector<std::string> urls;
    static inline int dumps = 0;
};

const GmChatCmdProcs s_fake = {
    .isGameMaster = [] { return CmdW::gameMaster; },
    .hasManualTarget = [] { return CmdW::manualTarget; },
    .broadcast =
        [](uint32_t msg, void* payload) {
            std::u16string name;
            // Only the report carries this structure; the other messages point to two zero words,
            // which must not be read as a name.
            if (msg == UI_MSG_CHAT_REPORT_PLAYER) {
                const auto* report = static_cast<const UiMsgCharNotice6D*>(payload);
                EXPECT_EQ(report->value, 0u);
                name = report->name;
            }
            CmdW::broadcasts.push_back({msg, name});
        },
    .launchUrl = [](const char* url) { CmdW::urls.push_back(url); },
    .chatLogDump = [] { ++CmdW::dumps; },
};

class GmChatCmdTest : public testing::Test {
  protected:
    void SetUp() override {
        // Static state outlives a test, so each one starts by clearing what the last one left.
        CmdW::gameMaster = false;
        CmdW::manualTarget = false;
        CmdW::broadcasts.clear();
        CmdW::urls.clear();
        CmdW::dumps = 0;
        GmChatCmdSetProcs(&s_fake);
    }
    // Without this, tests that run later in the same process would still reach the fake.
    void TearDown() override { GmChatCmdSetProcs(nullptr); }
};

} // namespace gmchatcmdtest
} // namespace

using namespace gmchatcmdtest;

TEST_F(GmChatCmdTest, ParsesAWholeTokenAndItsArgument) {
    // The second row shows that spaces before the argument are skipped while those inside and
    // after it stay. The rows with "/.chatDump" and "/help" ask the wrong table on purpose.
    struct Case {
        GmChatCmdTable table;
        const char16_t* typed;
        bool found;
        uint32_t value;
        const char16_t* argument;
    } cases[] = {
        {GM_CHAT_CMD_TABLE_CLIENT, u"/wiki", true, GM_CHAT_CMD_WIKI, u""},
        {GM_CHAT_CMD_TABLE_CLIENT, u"/wiki   fire  storm ", true, GM_CHAT_CMD_WIKI,
         u"fire  storm "},
        {GM_CHAT_CMD_TABLE_CLIENT, u"/report", true, GM_CHAT_CMD_REPORT, u""},
        {GM_CHAT_CMD_TABLE_CLIENT, u"/hilfe", true, GM_CHAT_CMD_HELP, u""},
        {GM_CHAT_CMD_TABLE_CLIENT, u"/\u30D8\u30EB\u30D7 x", true, GM_CHAT_CMD_HELP, u"x"},
        {GM_CHAT_CMD_TABLE_CLIENT, u"/\uB3C4\uC6C0\uC918", true, GM_CHAT_CMD_HELP, u""},
        {GM_CHAT_CMD_TABLE_GM, u"/.chatDump", true, GM_CHAT_GM_CHAT_DUMP, u""},
        {GM_CHAT_CMD_TABLE_GM, u"/.toggleexamine", true, GM_CHAT_GM_TOGGLE_EXAMINE, u""},
        // Not commands: no slash, no token, a longer or shorter word, the other table's.
        {GM_CHAT_CMD_TABLE_CLIENT, u"wiki", false, 0, nullptr},
        {GM_CHAT_CMD_TABLE_CLIENT, u"/", false, 0, nullptr},
        {GM_CHAT_CMD_TABLE_CLIENT, u"/ wiki", false, 0, nullptr},
        {GM_CHAT_CMD_TABLE_CLIENT, u"/wikis", false, 0, nullptr},
        {GM_CHAT_CMD_TABLE_CLIENT, u"/wik", false, 0, nullptr},
        {GM_CHAT_CMD_TABLE_CLIENT, u"/.chatDump", false, 0, nullptr},
        {GM_CHAT_CMD_TABLE_GM, u"/help", false, 0, nullptr},
        {GM_CHAT_CMD_TABLE_CLIENT, u"", false, 0, nullptr},
    };
    for (const Case& c : cases) {
        // 99 is no command's value, so a match that forgot to write its result would fail even for
        // the wiki command, whose value is 0.
        uint32_t value = 99;
        const char16_t* argument = nullptr;
        // An assert, since the argument is still null after a failed parse and must not be read
        // below.
        ASSERT_EQ(GmChatCmdParse(c.table, c.typed, &value, &argument), c.found)
            << std::u16string(c.typed).size();
        if (c.found) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(std::u16string(argument), c.argument);
        }
    }
    // A token longer than a line is no command, however it begins.
    const std::u16string longToken = u"/" + std::u16string(GM_CHAT_CMD_TOKEN_CHARS + 1, u'w');
    // The token has 123 letters, one more than the parser accepts.
    uint32_t value = 0;
    const char16_t* argument = nullptr;
    EXPECT_FALSE(GmChatCmdParse(GM_CHAT_CMD_TABLE_CLIENT, longToken.c_str(), &value, &argument));
    EXPECT_FALSE(GmChatCmdParse(GM_CHAT_CMD_TABLE_CLIENT, nullptr, &value, &argument));
}

TEST_F(GmChatCmdTest, WikiOpensTheDefaultPageOrASearch) {
    // Tab 0 and an empty name show that the wiki command needs nothing from the window.
    const GmChatCmdContext context{0, u""};
    ASSERT_TRUE(GmChatRunClientCommand(u"/wiki", context));
    ASSERT_TRUE(GmChatRunClientCommand(u"/wiki fire storm", context));
    char page[GM_CHAT_CMD_URL_CHARS], search[GM_CHAT_CMD_URL_CHARS];
    // The expected addresses come from the same builders the command uses, so the test pins which
    // builder runs and with what input, not the text of an address.
    UrlBuild(GM_CHAT_WIKI_URL_ID, "", sizeof(page), page);
    UrlBuildSearch(u"fire storm", sizeof(search), search);
    EXPECT_EQ(CmdW::urls, (std::vector<std::string>{page, search}));
    // If both builders gave the same text, the comparison above could not tell them apart.
    EXPECT_NE(std::string(page), std::string(search));
}

TEST_F(GmChatCmdTest, ReportNeedsTheWhisperTabANameAndNoArgument) {
    // Each refused row breaks a single condition: an argument, the wrong tab, an empty name, a
    // null name.
    struct Case {
        uint32_t tab;
        const char16_t* name;
        const char16_t* typed;
        bool handled;
    } cases[] = {
        {5, u"Anna", u"/report", true},  {5, u"Anna", u"/report Bo", false},
        {0, u"Anna", u"/report", false}, {5, u"", u"/report", false},
        {5, nullptr, u"/report", false},
    };
    for (const Case& c : cases) {
        CmdW::broadcasts.clear();
        EXPECT_EQ(GmChatRunClientCommand(c.typed, GmChatCmdContext{c.tab, c.name}), c.handled);
        EXPECT_EQ(CmdW::broadcasts.size(), c.handled ? 1u : 0u);
    }
    // The loop ends with a refused row after a clear, so the list is empty here and this call's
    // broadcast is the only one.
    GmChatRunClientCommand(u"/report", GmChatCmdContext{5, u"Anna"});
    ASSERT_EQ(CmdW::broadcasts.size(), 1u);
    EXPECT_EQ(CmdW::broadcasts[0].msg, UI_MSG_CHAT_REPORT_PLAYER);
    EXPECT_EQ(CmdW::broadcasts[0].value, u"Anna");
    CmdW::broadcasts.clear();
    // Help has no conditions: a translated word works on tab 0 without a name.
    EXPECT_TRUE(GmChatRunClientCommand(u"/aiuto", GmChatCmdContext{0, u""}));
    ASSERT_EQ(CmdW::broadcasts.size(), 1u);
    EXPECT_EQ(CmdW::broadcasts[0].msg, UI_MSG_CHAT_HELP);
}

TEST_F(GmChatCmdTest, GameMasterCommandsOnlyForAGameMaster) {
    const GmChatCmdContext context{0, u""};
    // The same two texts are run again below, so only the game master flag makes the difference.
    EXPECT_FALSE(GmChatRunGmCommand(u"/.chatDump", context));
    EXPECT_FALSE(GmChatRunGmCommand(u"/.toggleexamine", context));
    EXPECT_EQ(CmdW::dumps, 0);
    EXPECT_TRUE(CmdW::broadcasts.empty());
    CmdW::gameMaster = true;
    EXPECT_TRUE(GmChatRunGmCommand(u"/.chatDump", context));
    // A dump is a direct call and not a broadcast, so it takes no place in the list checked at the
    // end.
    EXPECT_EQ(CmdW::dumps, 1);
    EXPECT_TRUE(GmChatRunGmCommand(u"/.toggleexamine", context));
    // Examine needs a manual target and no argument.
    EXPECT_FALSE(GmChatRunGmCommand(u"/.examine", context));
    // With the target set, the argument is the only reason left for the next refusal.
    CmdW::manualTarget = true;
    EXPECT_FALSE(GmChatRunGmCommand(u"/.examine now", context));
    EXPECT_TRUE(GmChatRunGmCommand(u"/.examine", context));
    // Two entries, not four: the refused examines sent nothing.
    ASSERT_EQ(CmdW::broadcasts.size(), 2u);
    EXPECT_EQ(CmdW::broadcasts[0].msg, UI_MSG_CHAT_TOGGLE_EXAMINE);
    EXPECT_EQ(CmdW::broadcasts[1].msg, UI_MSG_CHAT_EXAMINE);
    // Being a game master does not open the other table to this function.
    EXPECT_FALSE(GmChatRunGmCommand(u"/help", context));
}
