#include "ui/game/chat/gmchat.h"

#include "os/osinput.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlmarkuptok.h"
#include "controls/ctlpage.h"
#include "event/event.h"
#include "event/input.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/chat/chat.h"
#include "game/guild/gucliapi.h"
#include "pref/pref.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/chat/gmchatcmd.h"
#include "ui/game/chat/gmchatlog.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {
namespace gmchattest {

// One line handed to sendChat, with its target agent. The defaulted comparison lets a test match
// the whole list of sent lines at once, so an extra or missing line fails too.
struct ChatSentLine {
    std::u16string line;
    uint32_t target;
    bool operator==(const ChatSentLine&) const = default;
};
struct ChatW {
    static inline bool observer = false;
    static inline uint32_t map = 1;
    static inline std::map<uint32_t, uint32_t> flags;
    static inline std::map<uint32_t, uint32_t> values;
    // Preference writes made through setValue, in order. Tests put starting values straight into
    // `values`, so an entry here proves that the window itself did the write.
    static inline std::vector<std::pair<uint32_t, uint32_t>> valueSets;
    static inline std::vector<ChatSentLine> sent;
    static inline std::vector<uint32_t> displayed; // comm types of shown notices
    static inline std::vector<uint32_t> broadcasts;
    static inline bool gameMaster = false;
    static inline bool anyScript = true;
    // Gives each test the same start: a player who is not observing, on map 1, with all scripts
    // allowed. The emptied maps make every preference read as 0, which for the window state means
    // closed.
    static void Reset() {
        anyScript = true;
        observer = false;
        map = 1;
        flags.clear();
        values.clear();
        valueSets.clear();
        sent.clear();
        displayed.clear();
        broadcasts.clear();
        gameMaster = false;
    }
};

// Reads use the map's operator[], so a preference that no test has set reads as 0 instead of
// failing. Both target calls answer 0, which is why the sent lines in these tests carry target 0.
const GmChatProcs s_chatProcs = {
    .isObserver = [] { return ChatW::observer; },
    .getMap = [] { return ChatW::map; },
    .testChatRule = [] { return ChatW::anyScript; },
    .territory = [] { return 0u; },
    .getFlag = [](uint32_t pref) { return ChatW::flags[pref]; },
    .setFlag = [](uint32_t pref, uint32_t value) { ChatW::flags[pref] = value; },
    .getValue = [](uint32_t pref) { return ChatW::values[pref]; },
    .setValue =
        [](uint32_t pref, uint32_t value) {
            // The map holds the latest value for later reads, while the list keeps every write,
            // including one that stores the value already there.
            ChatW::values[pref] = value;
            ChatW::valueSets.push_back({pref, value});
        },
    .sendChat =
        [](const char16_t* line, uint32_t target) {
            ChatW::sent.push_back({line, target});
        },
    .displayCoded = [](uint32_t commType,
                       const char16_t*) { ChatW::displayed.push_back(commType); },
    .manualTarget = [] { return 0u; },
    .target = [] { return 0u; },
};
// Broadcasts from client commands are recorded by message id and not passed on, so a test can tell
// a command run in the client from a line that reached sendChat.
const GmChatCmdProcs s_cmdProcs = {
    .isGameMaster = [] { return ChatW::gameMaster; },
    .hasManualTarget = [] { return false; },
    .broadcast = [](uint32_t msg, void*) { ChatW::broadcasts.push_back(msg); },
    .launchUrl = [](const char*) {},
    .chatLogDump = [] {},
};

// These two tables are filled in during SetUp but handed over by address, so they live at
// namespace scope and not on SetUp's stack.
ChatProcs s_chatServiceProcs;
GmChatLogProcs s_logProcs;

class GmChatTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        EventRegister(); // the chat service registers event handlers in the context
        UiCtlTextTest::SetUp();
        CtlMarkupTokensInit();
        ChatW::Reset();
        // Starts from a copy of the current table and replaces selected entries, so the entries
        // not named here keep their existing functions. Fixed flags, filter level and a silent
        // playSound keep the results independent of the player's settings.
        s_chatServiceProcs = ChatGetProcs();
        s_chatServiceProcs.getFlag = [](uint32_t) { return 0u; };
        s_chatServiceProcs.getFilterLevel = [] { return 0u; };
        s_chatServiceProcs.playSound = [](const char16_t*, uint32_t) {};
        // The table goes in before ChatInit, so the service already runs on the replaced functions
        // while it starts.
        ChatSetProcs(&s_chatServiceProcs);
        ChatInit();
        // The log is treated the same way: no channel is hidden, nobody is observing, and the text
        // filter leaves its buffer unchanged.
        s_logProcs = GmChatLogDefaultProcs();
        s_logProcs.getFlag = [](uint32_t) { return 0u; };
        s_logProcs.isChannelHidden = [](uint32_t) { return false; };
        s_logProcs.isObserving = [] { return false; };
        s_logProcs.filterText = [](char16_t*) {};
        GmChatLogSetProcs(&s_logProcs);
        GmChatSetProcs(&s_chatProcs);
        GmChatCmdSetProcs(&s_cmdProcs);
    }
    void TearDown() override {
        if (m_chat && FrameIsValid(m_chat))
            FrameDestroy(m_chat);
        GmChatCmdSetProcs(nullptr);
        GmChatSetProcs(nullptr);
        GmChatLogSetProcs(nullptr);
        // The service is shut down while its test table is still installed; only then does the
        // default table return.
        ChatTerm();
        ChatSetProcs(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Call this after setting the preferences a test depends on, since changing the saved state or
    // tab in the record later does not move an existing window. With nothing set the window starts
    // closed.
    uint32_t Open() {
        m_chat = Ctl(GmChatFrameProc, 0, 0, 0, 400, 300, nullptr, 12);
        return m_chat;
    }
    uint32_t Message() const { return FrameGetChild(m_chat, GM_CHAT_CHILD_MESSAGE); }
    uint32_t Name() const { return FrameGetChild(m_chat, GM_CHAT_CHILD_NAME); }
    uint32_t Tabs() const { return FrameGetChild(m_chat, GM_CHAT_CHILD_TABS); }
    // The zeroed buffer of 256 characters is longer than any text these tests put into an edit, so
    // the comparison sees the whole content.
    static std::u16string Text(uint32_t edit) {
        char16_t buffer[256] = {};
        CtlEditGetText(edit, 256, buffer);
        return buffer;
    }
    // Delivers the key straight to the given frame, without going through focus or visibility. A
    // test can therefore press a key in an edit whose window is closed.
    static void Press(uint32_t edit, uint32_t key, uint32_t modifiers = 0) {
        FrameMsgKey k{key, 0, modifiers};
        Deliver(edit, FRAME_MSG_KEY_DOWN, &k, nullptr);
    }
    // Types a line into the message edit and presses Enter.
    void Say(const char16_t* text) {
        // Replaces whatever the edit held, so text left from an earlier step never mixes with the
        // new line.
        CtlEditSetText(Message(), text);
        Press(Message(), 20);
    }
    bool IsClosed() const {
        // Starts at -1, which is neither answer, so an unanswered query is not taken for a closed
        // window.
        int closed = -1;
        FrameSendMsg(m_chat, GM_CHAT_MSG_IS_CLOSED, &closed, nullptr);
        return closed == 1;
    }
    int32_t CurrentPage() const {
        // No tab has index -1, so a missing reply cannot match an expected page.
        int32_t page = -1;
        FrameSendMsg(Tabs(), CTL_PAGE_MSG_GET_CURRENT, nullptr, &page);
        return page;
    }
    static void Broadcast(uint32_t msg, uintptr_t word0 = 0, uintptr_t word1 = 0) {
        // The two words stand in for the message's payload struct. For inserted text the first
        // word is the text pointer, the sole member of UiMsgChatInsertText. The array lives only
        // until the broadcast returns.
        uintptr_t words[2] = {word0, word1};
        FrameBroadcastMsg(msg, words, nullptr);
    }
    // Id of the window under test, 0 when there is none. The child lookups start from it, so they
    // need an open window and find the current child even after a rebuild.
    uint32_t m_chat = 0;
};

} // namespace gmchattest
} // namespace

using namespace gmchattest;

TEST_F(GmChatTest, EnterSendsTheTabsLine) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_OPEN;
    ChatW::values[PREF_VALUE_CHAT_TAB] = 0;
    Open();
    ASSERT_FALSE(IsClosed());
    Say(u"hello");
    // The first Enter has already closed the window, but the key goes directly to the edit and the
    // line is still sent. It starts with a channel designator of its own, so tab 0's "!" is not
    // put in front.
    Say(u"@to the guild");
    EXPECT_EQ(ChatW::sent, (std::vector<ChatSentLine>{{u"!hello", 0}, {u"@to the guild", 0}}));
    // Enter clears the edit and closes state 2; the first send stored the tab.
    EXPECT_EQ(Text(Message()), u"");
    EXPECT_TRUE(IsClosed());
    // The last write is the state going to 0, closed: sending from state 2 also saves the closing.
    EXPECT_EQ(ChatW::valueSets.back(), (std::pair<uint32_t, uint32_t>{PREF_VALUE_CHAT_STATE, 0}));
    // The saved tab was 0 to begin with, so looking at the value would prove nothing. The list of
    // writes shows that it really was stored.
    EXPECT_NE(std::find(ChatW::valueSets.begin(), ChatW::valueSets.end(),
                        std::pair<uint32_t, uint32_t>{PREF_VALUE_CHAT_TAB, 0}),
              ChatW::valueSets.end());
    // Both lines are in the history, newest last.
    EXPECT_EQ(std::u16string(ChatEditHistoryOlder()), u"@to the guild");
    // The history holds the text as typed: "hello", not the sent "!hello".
    EXPECT_EQ(std::u16string(ChatEditHistoryOlder()), u"hello");
}

TEST_F(GmChatTest, BlankLinesAreNotSentExceptAWhisper) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
    Open();
    for (const char16_t* blank : {u"   ", u"/", u"/   "})
        Say(blank);
    // Spaces alone, a bare slash, and a slash followed by spaces all count as blank. They are
    // neither sent nor, as the next check shows, added to the history.
    EXPECT_TRUE(ChatW::sent.empty());
    EXPECT_EQ(ChatEditHistoryOlder(), nullptr);
    // On the whisper tab the line holds the name.
    FrameSendMsg(m_chat, GM_CHAT_MSG_WHISPER, const_cast<char16_t*>(u"Anna Lee (guest)"), nullptr);
    // The part in parentheses is cut off together with the space before it, leaving a name that
    // can be whispered to.
    EXPECT_EQ(Text(Name()), u"Anna Lee");
    Say(u"  ");
    // A whisper goes out as a quote mark, the name, a comma and the text. The two typed spaces are
    // kept after the comma.
    EXPECT_EQ(ChatW::sent, (std::vector<ChatSentLine>{{u"\"Anna Lee,  ", 0}}));
}

TEST_F(GmChatTest, ClientCommandsRunAndOthersGoToTheServer) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
    Open();
    Say(u"/help");
    // A help command ends as a broadcast inside the client; the list of sent lines checked below
    // has no entry for it.
    EXPECT_EQ(ChatW::broadcasts, (std::vector<uint32_t>{UI_MSG_CHAT_HELP}));
    Say(u"/.chatDump"); // not a game master: an ordinary line
    Say(u"/wave");
    EXPECT_EQ(ChatW::sent, (std::vector<ChatSentLine>{{u"/.chatDump", 0}, {u"/wave", 0}}));
    // "report" with a name argument goes to the server too.
    FrameSendMsg(m_chat, GM_CHAT_MSG_WHISPER, const_cast<char16_t*>(u"Bo"), nullptr);
    Say(u"/report Bo");
    ASSERT_EQ(ChatW::sent.size(), 3u);
    // Although the whisper tab is current, the slash line goes out as typed, without the quote
    // mark and name.
    EXPECT_EQ(ChatW::sent[2].line, u"/report Bo");
    Say(u"/report");
    EXPECT_EQ(ChatW::broadcasts.back(), UI_MSG_CHAT_REPORT_PLAYER);
    // Without an argument the same word is a client command: it adds a broadcast and leaves the
    // count of sent lines at 3.
    EXPECT_EQ(ChatW::sent.size(), 3u);
}

TEST_F(GmChatTest, WhisperNameLimitsTheMessage) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
    Open();
    // 1 + 19 characters make a name of 20, the longest case for the message limit.
    const std::u16string name = u"N" + std::u16string(19, u'n');
    FrameSendMsg(m_chat, GM_CHAT_MSG_WHISPER, const_cast<char16_t*>(name.c_str()), nullptr);
    ASSERT_EQ(Text(Name()), name);
    const std::u16string longText(130, u'x');
    CtlEditSetText(Message(), longText.c_str());
    // The name's length is taken off 120: 120 - 20 leaves 100, so 30 of the 130 characters are
    // cut.
    EXPECT_EQ(CtlEditGetTextLength(Message()), 100u);
    Say(longText.c_str());
    ASSERT_EQ(ChatW::sent.size(), 1u);
    // 1 quote mark + 20 name + 1 comma + 100 text = 122 characters.
    EXPECT_EQ(ChatW::sent[0].line.size(), 122u);
    // Off the whisper tab the limit is 121.
    Press(Message(), 49, EVENT_MOD_SHIFT);
    CtlEditSetText(Message(), longText.c_str());
    EXPECT_EQ(CtlEditGetTextLength(Message()), 121u);
}

// A name typed after the text can leave a line too long to send: Enter keeps the text, the
// window stays open and the player is told why.
TEST_F(GmChatTest, ALineTooLongToSendStaysInTheEdit) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_OPEN;
    Open();
    FrameSendMsg(m_chat, GM_CHAT_MSG_WHISPER, const_cast<char16_t*>(u"Bo"), nullptr);
    // With "Bo" as the name, 110 characters still fit. Once the name grows to 20, the line would
    // be 1 + 20 + 1 + 110 = 132, past the 122 reached by a full whisper. Changing the name does
    // not shorten the message, so the check has to come at Enter.
    const std::u16string text(110, u'x');
    CtlEditSetText(Message(), text.c_str());
    ASSERT_EQ(Text(Message()), text);
    CtlEditSetText(Name(), std::u16string(GM_CHAT_NAME_MAX_CHARS, u'n').c_str());
    // Drops earlier notices, so the one found below must come from this Enter.
    ChatW::displayed.clear();
    Press(Message(), 20);
    EXPECT_TRUE(ChatW::sent.empty());
    EXPECT_EQ(Text(Message()), text);
    EXPECT_FALSE(IsClosed());
    EXPECT_EQ(ChatW::displayed, std::vector<uint32_t>{GM_CHAT_COMM_REFUSAL});
}

TEST_F(GmChatTest, LeavingTheGuildFallsBackToAnEnabledTab) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
    ChatW::values[PREF_VALUE_CHAT_TAB] = 2;
    Open();
    EXPECT_EQ(CurrentPage(), 2);
    Broadcast(UI_MSG_GUILD_RESET);
    // Pages 1 and 2 both depend on the guild. Losing it disables the current page, so the
    // selection moves to page 0 and that choice is saved.
    EXPECT_EQ(CurrentPage(), 0);
    EXPECT_FALSE(CtlPageIsPageEnabled(Tabs(), 1));
    EXPECT_FALSE(CtlPageIsPageEnabled(Tabs(), 2));
    EXPECT_EQ(ChatW::values[PREF_VALUE_CHAT_TAB], 0u);
    Say(u"x");
    EXPECT_EQ(ChatW::sent.back().line, u"!x");
    Broadcast(UI_MSG_GUILD_INFO);
    EXPECT_TRUE(CtlPageIsPageEnabled(Tabs(), 2));
    // Getting the guild back enables the page again but does not return the player to it.
    EXPECT_EQ(CurrentPage(), 0);
    // A channel's hide preference rebuilds the bar; other flags leave it.
    const uint32_t bar = Tabs();
    PrefChangeMsg other{5, 1};
    FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &other, nullptr);
    EXPECT_EQ(Tabs(), bar);
    PrefChangeMsg hide{8, 1};
    FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &hide, nullptr);
    // The bar is looked up again by its child id, and a different frame id shows that it was
    // replaced. The chosen page must be carried over to the new bar.
    EXPECT_NE(Tabs(), bar);
    EXPECT_EQ(CurrentPage(), 0);
}

TEST_F(GmChatTest, SavedWhisperTabWithoutANameStartsOnTabZero) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
    ChatW::values[PREF_VALUE_CHAT_TAB] = 5;
    Open();
    // Page 5 needs a name to whisper to. The edit store has none here, so the saved tab is passed
    // over; TypedTextSurvivesTheWindowsRebuild covers the case where a name was kept.
    EXPECT_EQ(CurrentPage(), 0);
    Say(u"x");
    EXPECT_EQ(ChatW::sent.back().line, u"!x");
}

TEST_F(GmChatTest, RefusedCharactersBlockEnterUntilRemoved) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
    ChatW::anyScript = false; // the map holds the ruled channels to the territory's scripts
    Open();
    CtlEditSetText(Message(), u"bad\uAC00");
    ASSERT_EQ(Text(Message()), u"bad\uAC00");
    // The window checks the text when it is told of a change, so the test delivers that notice
    // itself after setting the text. The record names only the edit and the event, which lets the
    // same one serve again for the corrected text.
    FrameNotify change{Message(), GM_CHAT_CHILD_MESSAGE, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr};
    Deliver(m_chat, FRAME_MSG_NOTIFY, &change, nullptr);
    ASSERT_NE(FrameGetChild(Message(), GM_CHAT_CHILD_TIP), 0u);
    Press(Message(), 20);
    // While the tip is up, Enter neither sends nor clears, so the player can correct the line.
    EXPECT_TRUE(ChatW::sent.empty());
    EXPECT_EQ(Text(Message()), u"bad\uAC00");
    CtlEditSetText(Message(), u"good");
    Deliver(m_chat, FRAME_MSG_NOTIFY, &change, nullptr);
    EXPECT_EQ(FrameGetChild(Message(), GM_CHAT_CHILD_TIP), 0u);
    Press(Message(), 20);
    EXPECT_EQ(ChatW::sent, (std::vector<ChatSentLine>{{u"!good", 0}}));
}

TEST_F(GmChatTest, HistoryKeysAndAnEmptyHistory) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
    Open();
    CtlEditSetText(Message(), u"draft");
    // Key 31 steps to older lines and key 28 to newer ones. With no history the step finds
    // nothing, and the draft must stay in the edit.
    Press(Message(), 31);
    EXPECT_EQ(Text(Message()), u"draft");
    Say(u"one");
    Say(u"two");
    Press(Message(), 31);
    EXPECT_EQ(Text(Message()), u"two");
    Press(Message(), 31);
    EXPECT_EQ(Text(Message()), u"one");
    Press(Message(), 28);
    EXPECT_EQ(Text(Message()), u"two");
}

TEST_F(GmChatTest, InsertingTextIsRefusedPast120Characters) {
    Open();
    ASSERT_TRUE(IsClosed());
    // On the whisper tab the name takes its share: a 20-character name leaves 100.
    const std::u16string name(GM_CHAT_NAME_MAX_CHARS, u'n');
    // The rows without a name come first because the whisper message switches the tab and nothing
    // in the loop switches it back. The insert is 10 characters long: 110 + 10 = 120 fits and 111
    // + 10 does not; beside a 20-character name, 90 + 10 = 100 fits and 91 + 10 does not.
    struct Case {
        const char16_t* whisperTo;
        size_t had;
        bool accepted;
    } cases[] = {{nullptr, 111, false},
                 {nullptr, 110, true},
                 {name.c_str(), 91, false},
                 {name.c_str(), 90, true}};
    for (const Case& c : cases) {
        ChatW::displayed.clear();
        if (c.whisperTo)
            FrameSendMsg(m_chat, GM_CHAT_MSG_WHISPER, const_cast<char16_t*>(c.whisperTo), nullptr);
        const std::u16string had(c.had, u'a');
        CtlEditSetText(Message(), had.c_str());
        const char16_t* insert = u"0123456789";
        Broadcast(UI_MSG_CHAT_INSERT_TEXT, reinterpret_cast<uintptr_t>(insert));
        // The first row is refused and starts from a closed window, so this shows that an insert
        // opens the window even when its text is turned down.
        EXPECT_FALSE(IsClosed());
        // An insert is taken whole or not at all: a refused one leaves the old text as it was,
        // with no part of the new text added.
        EXPECT_EQ(Text(Message()), c.accepted ? had + insert : had) << c.had;
        EXPECT_EQ(ChatW::displayed, c.accepted ? std::vector<uint32_t>{}
                                               : std::vector<uint32_t>{GM_CHAT_COMM_REFUSAL});
    }
}

TEST_F(GmChatTest, ClearingTheMessageClearsItsRefusal) {
    ChatW::anyScript = false; // the ruled tabs refuse the Korean letter
    struct Case {
        const char* what;
        uint32_t target; // 0: the message edit, else the window
        FrameMsgKey key;
        const char16_t* left;
    } cases[] = {
        {"escape", 0, {KEY_ESCAPE, 0, 0}, u""},
        {"tab key", 1, {51, 0, EVENT_MOD_SHIFT}, u""},
        {"command key", 1, {CONTROL_KEY_CHAT_COMMAND, 0, 0}, u"/"},
    };
    for (Case& c : cases) {
        // Set again for each row, because the previous row's keys may have stored another state or
        // tab.
        ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
        ChatW::values[PREF_VALUE_CHAT_TAB] = 0;
        Open();
        CtlEditSetText(Message(), u"bad\uAC00");
        FrameNotify change{Message(), GM_CHAT_CHILD_MESSAGE, CTL_EDIT_NOTIFY_CHANGE, nullptr,
                           nullptr};
        Deliver(m_chat, FRAME_MSG_NOTIFY, &change, nullptr);
        ASSERT_NE(FrameGetChild(Message(), GM_CHAT_CHILD_TIP), 0u) << c.what;
        // Escape goes to the edit, while the tab and command keys go to the window. Whichever way
        // the text is replaced, the tip has to go with it; the command key leaves a slash, which
        // is not refused.
        Deliver(c.target ? m_chat : Message(), FRAME_MSG_KEY_DOWN, &c.key, nullptr);
        EXPECT_EQ(Text(Message()), c.left) << c.what;
        // No refusal is left for text that is gone.
        EXPECT_EQ(FrameGetChild(Message(), GM_CHAT_CHILD_TIP), 0u) << c.what;
        FrameDestroy(m_chat);
        // The next row builds its own window, and a zero id keeps TearDown from touching the one
        // just destroyed.
        m_chat = 0;
    }
}

TEST_F(GmChatTest, StateMessagesAndTheStateButton) {
    Open();
    EXPECT_TRUE(IsClosed());
    EXPECT_FALSE(FrameIsShown(Message()));
    FrameSendMsg(m_chat, GM_CHAT_MSG_OPEN, nullptr, nullptr);
    EXPECT_FALSE(IsClosed());
    EXPECT_TRUE(FrameIsShown(Message()));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_chat, GM_CHAT_CHILD_FILTERS)));
    FrameSendMsg(m_chat, GM_CHAT_MSG_CLOSE, nullptr, nullptr);
    EXPECT_TRUE(IsClosed());
    const uint32_t button = FrameGetChild(m_chat, GM_CHAT_CHILD_STATE_BUTTON);
    FrameNotify click{button, GM_CHAT_CHILD_STATE_BUTTON, CTLBTN_NOTIFY_CLICK, nullptr, nullptr};
    // From closed, the button leads to the state with the filter row, whereas the open message
    // above led to the state without it. The new state is saved as well.
    Deliver(m_chat, FRAME_MSG_NOTIFY, &click, nullptr);
    EXPECT_FALSE(IsClosed());
    EXPECT_TRUE(FrameIsShown(FrameGetChild(m_chat, GM_CHAT_CHILD_FILTERS)));
    EXPECT_EQ(ChatW::values[PREF_VALUE_CHAT_STATE], uint32_t(GM_CHAT_STATE_FILTERS));
    // Escape in state 1 keeps the window open.
    Press(Message(), 9);
    EXPECT_FALSE(IsClosed());
    Deliver(m_chat, FRAME_MSG_NOTIFY, &click, nullptr);
    EXPECT_TRUE(IsClosed());
    // The command key opens the input with a slash.
    FrameMsgKey key{CONTROL_KEY_CHAT_COMMAND, 0, 0};
    Deliver(m_chat, FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_FALSE(IsClosed());
    EXPECT_EQ(Text(Message()), u"/");
}

TEST_F(GmChatTest, FilterButtonsSetTheHidePreferences) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
    Open();
    const uint32_t row = FrameGetChild(m_chat, GM_CHAT_CHILD_FILTERS);
    // Preference set by each button, in button order. They are hide preferences, so the sense is
    // reversed: a ticked button means 0, and unticking it stores 1.
    const uint32_t expected[GM_CHAT_FILTERS] = {8, 7, 9, 10, 4, 6};
    for (uint32_t b = 0; b < GM_CHAT_FILTERS; ++b) {
        const uint32_t button = FrameGetChild(row, b);
        ASSERT_NE(button, 0u);
        // No channel is hidden: every button starts ticked.
        uint32_t checked = 0;
        FrameSendMsg(button, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        EXPECT_NE(checked, 0u) << b;
        FrameNotify off{button, b, CTLBTN_NOTIFY_UNCHECKED, nullptr, nullptr};
        // The notices go to the filter row, which handles its own buttons, not to the chat window.
        Deliver(row, FRAME_MSG_NOTIFY, &off, nullptr);
        EXPECT_EQ(ChatW::flags[expected[b]], 1u) << b;
        FrameNotify on{button, b, CTLBTN_NOTIFY_CHECKED, nullptr, nullptr};
        Deliver(row, FRAME_MSG_NOTIFY, &on, nullptr);
        EXPECT_EQ(ChatW::flags[expected[b]], 0u) << b;
    }
}

TEST_F(GmChatTest, TypedTextSurvivesTheWindowsRebuild) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
    Open();
    EXPECT_TRUE(GmChatIsWindowPresent());
    FrameSendMsg(m_chat, GM_CHAT_MSG_WHISPER, const_cast<char16_t*>(u"Anna"), nullptr);
    CtlEditSetText(Message(), u"half a thought");
    // Only the window goes away. The chat service and the recorded preferences live on until
    // TearDown, so the second window finds the text, the name and tab 5 again.
    FrameDestroy(m_chat);
    EXPECT_FALSE(GmChatIsWindowPresent());
    Open();
    EXPECT_EQ(Text(Message()), u"half a thought");
    EXPECT_EQ(Text(Name()), u"Anna");
    EXPECT_EQ(CurrentPage(), 5);
}

TEST_F(GmChatTest, FirstLineInAnOutpostEndsTheHint) {
    ChatW::map = 0; // an outpost
    ChatW::flags[GM_CHAT_PREF_FIRST_USE_HINT] = 1;
    Open();
    // The saved state is 0, closed, so it is the first-use flag that opens the window here.
    EXPECT_FALSE(IsClosed()); // the hint opens the input
    Say(u"hi");
    EXPECT_EQ(ChatW::flags[GM_CHAT_PREF_FIRST_USE_HINT], 0u);
    ASSERT_EQ(ChatW::sent.size(), 1u);
}

TEST_F(GmChatTest, MessageColourFollowsTheTabCommandsAndRefusals) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
    ChatW::anyScript = false;
    Open();
    auto colour = [&](uint32_t child) {
        // Starts at 7 because 0 is a real answer, meaning the edit's own colour. The check on the
        // name edit would otherwise pass without any reply.
        uint32_t c = 7;
        const uint32_t edit = FrameGetChild(m_chat, child);
        FrameNotify ask{edit, child, GM_CHAT_NOTIFY_COLOR, &c, nullptr};
        Deliver(m_chat, FRAME_MSG_NOTIFY, &ask, nullptr);
        return c;
    };
    // Each plain line takes its tab's colour. The last two rows are the exceptions: a slash
    // command on key 50's tab and a refused letter on key 51's tab both turn white instead of
    // taking the tab's colour.
    struct Case {
        uint32_t hotKey;
        const char16_t* typed;
        uint32_t color;
    } cases[] = {
        {49, u"hi", 0xffffffff},     {50, u"hi", 0xff00ff60}, {51, u"hi", 0xff80c0ff},
        {52, u"hi", 0xffffc0c4},     {53, u"hi", 0xffffc060}, {50, u"/wave", 0xffffffff},
        {51, u"\uAC00", 0xffffffff}, // refused on a ruled channel
    };
    for (const Case& c : cases) {
        // Empties the edit before the tab changes, so the previous row's text plays no part in the
        // switch.
        CtlEditSetText(Message(), u"");
        Press(Message(), c.hotKey, EVENT_MOD_SHIFT);
        CtlEditSetText(Message(), c.typed);
        FrameNotify change{Message(), GM_CHAT_CHILD_MESSAGE, CTL_EDIT_NOTIFY_CHANGE, nullptr,
                           nullptr};
        Deliver(m_chat, FRAME_MSG_NOTIFY, &change, nullptr);
        EXPECT_EQ(colour(GM_CHAT_CHILD_MESSAGE), c.color) << c.hotKey;
    }
    EXPECT_EQ(colour(GM_CHAT_CHILD_NAME), 0u); // the name edit keeps its own
}

TEST_F(GmChatTest, TheMessageIsDrawnInItsColourWithItsOwnEffects) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
    Open();
    Press(Message(), 50, EVENT_MOD_SHIFT); // a tab with a colour of its own
    CtlEditSetText(Message(), u"hi");
    FrameNotify change{Message(), GM_CHAT_CHILD_MESSAGE, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr};
    Deliver(m_chat, FRAME_MSG_NOTIFY, &change, nullptr);
    CtlEditSetText(Name(), u"Anna");
    // The colour travels in the record's colour word: taken as effects it drew the text struck
    // through, underlined and cut short.
    const struct {
        uint32_t edit;
        const char16_t* text;
        uint32_t color;
    } cases[] = {{Message(), u"hi", 0xff00ff60}, {Name(), u"Anna", 0}};
    for (const auto& c : cases) {
        bool found = false;
        for (const ctltest::CtlDrawn& d : Draw(c.edit, ~0u, 200, 20)) {
            // Drawing an edit may yield other pieces of text, so the checks apply to the expected
            // string alone. `found` makes the test fail if that string was never drawn, when the
            // loop would otherwise check nothing.
            if (d.text != c.text)
                continue;
            found = true;
            if (c.color)
                EXPECT_EQ(d.color, c.color);
            else
                EXPECT_NE(d.color, 0xff00ff60u); // the name edit keeps its own
            EXPECT_EQ(d.effects, 0u) << std::hex << d.effects;
        }
        EXPECT_TRUE(found) << c.edit;
    }
}

TEST_F(GmChatTest, TabClicksAndNameLinksChooseTheTab) {
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
    Open();
    // The notice carries the page index itself in its pointer field, here 5 for the whisper tab.
    FrameNotify pick{Tabs(), GM_CHAT_CHILD_TABS, CTL_PAGE_NOTIFY_SELECTED,
                     reinterpret_cast<void*>(uintptr_t(5)), nullptr};
    Deliver(m_chat, FRAME_MSG_NOTIFY, &pick, nullptr);
    EXPECT_TRUE(FrameIsShown(Name()));
    EXPECT_EQ(FrameGetFocus(), Name()); // no name yet
    // A page code out of range changes nothing.
    FrameNotify bad{Tabs(), GM_CHAT_CHILD_TABS, CTL_PAGE_NOTIFY_SELECTED,
                    reinterpret_cast<void*>(uintptr_t(9)), nullptr};
    Deliver(m_chat, FRAME_MSG_NOTIFY, &bad, nullptr);
    EXPECT_TRUE(FrameIsShown(Name()));
    // A name clicked in the log opens a whisper to it.
    const uint32_t log = FrameGetChild(m_chat, GM_CHAT_CHILD_LOG);
    FrameNotify link{log, GM_CHAT_CHILD_LOG, GM_CHAT_LOG_NOTIFY_LINK,
                     const_cast<char16_t*>(u"Bo  Ray [Guild]"), nullptr};
    Deliver(m_chat, FRAME_MSG_NOTIFY, &link, nullptr);
    // The bracketed tag is dropped and the double space becomes one. As the name is now known,
    // focus goes to the message and not to the name edit.
    EXPECT_EQ(Text(Name()), u"Bo Ray");
    EXPECT_EQ(FrameGetFocus(), Message());
    Say(u"hey");
    EXPECT_EQ(ChatW::sent.back().line, u"\"Bo Ray,hey");
}

TEST_F(GmChatTest, ObservingDisablesTheRuledTabs) {
    ChatW::observer = true;
    ChatW::values[PREF_VALUE_CHAT_STATE] = GM_CHAT_STATE_FILTERS;
    ChatW::values[PREF_VALUE_CHAT_TAB] = 0;
    Open();
    EXPECT_FALSE(CtlPageIsPageEnabled(Tabs(), 0));
    EXPECT_FALSE(CtlPageIsPageEnabled(Tabs(), 4));
    // Page 0 was saved but is disabled for an observer, so the choice moves on to page 1. The line
    // sent below carries that tab's "%", not tab 0's "!".
    EXPECT_EQ(CurrentPage(), 1);           // the first enabled tab
    Press(Message(), 49, EVENT_MOD_SHIFT); // tab 0's key does nothing
    EXPECT_EQ(CurrentPage(), 1);
    Say(u"x");
    EXPECT_EQ(ChatW::sent.back().line, u"%x");
}

TEST_F(GmChatTest, AnnounceKeyIsAnyKeyMappedToItHeldDown) {
    uint32_t saved[KEYS];
    // The remap table outlives this test, so it is saved here and put back at the end. The checks
    // are all EXPECT, which carry on after a failure; an ASSERT would leave the function before
    // the restore.
    FrameGetKeyRemapTable(KEYS, saved);
    uint32_t table[KEYS];
    for (uint32_t k = 0; k < KEYS; ++k)
        table[k] = k;
    // Every other key maps to itself, so Ctrl is the one key that this change turns into the
    // announce key.
    table[KEY_CTRL] = CONTROL_KEY_CHAT_ANNOUNCE;
    FrameSetKeyRemapTable(KEYS, table);
    // Feeds key events into the input state directly, since the check asks which keys are held
    // down, not which messages a frame received.
    auto key = [](uint32_t id, uint32_t code) {
        const EventKeyPayload payload{code, 0, 0};
        EventInputUpdateState(nullptr, id, sizeof payload, &payload);
    };
    EXPECT_FALSE(GmChatIsAnnounceKeyDown());
    key(EVENT_KEY_DOWN, KEY_SHIFT); // not the announce key
    EXPECT_FALSE(GmChatIsAnnounceKeyDown());
    key(EVENT_KEY_DOWN, KEY_CTRL);
    EXPECT_TRUE(GmChatIsAnnounceKeyDown());
    // Both keys are released before the test ends, so no later test starts with a key held down.
    key(EVENT_KEY_UP, KEY_CTRL);
    key(EVENT_KEY_UP, KEY_SHIFT);
    EXPECT_FALSE(GmChatIsAnnounceKeyDown());
    FrameSetKeyRemapTable(KEYS, saved);
}
