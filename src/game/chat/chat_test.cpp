/*
 * Exercises the chat state through its public functions, with a procedure record that a test may
 * alter. The fixture installs that record by address before ChatInit, so a test can swap in
 * own-name, party or guild answers afterwards. Preferences come from a map emptied before each
 * test. Recall, fragments and whisper partners share one static state in the code under test, so
 * setup and teardown bring it back to empty.
 */
#include "game/chat/chat.h"

#include <map>
#include <string>

#include "base/rtl/array.h"
#include "game/chat/chatlog.h"
#include "game/friend/friend.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::NoticeRecorder;

std::map<uint32_t, uint32_t> s_flags;
uint32_t ChatTestFlag(uint32_t pref) {
    return s_flags.count(pref) ? s_flags[pref] : 0;
}
const char16_t* ChatTestOwnName() {
    return u"Me";
}
// The suffix is there to be trimmed before the name enters the completion set.
void ChatTestParty(ChatNameProc proc, void* context) {
    proc(context, u"Partner (Warrior)", 1);
}
// Only Guildie should pass: Sleeper has status 0 and Me is the player's own name.
void ChatTestGuild(ChatNameProc proc, void* context) {
    proc(context, u"Guildie", 1);
    proc(context, u"Sleeper", 0);
    proc(context, u"Me", 1);
}

class ChatTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        s_flags.clear();
        m_procs = ChatGetProcs();
        m_procs.getFlag = ChatTestFlag;
        ChatSetProcs(&m_procs);
        ChatInit();
    }
    void TearDown() override {
        // Tracking ends first, so the rebuild inside ChatTerm does nothing.
        ChatEditEndUpdate();
        ChatTerm();
        FriendClear();
        // The installed record is a member of this fixture, so the defaults must return before it
        // is destroyed.
        ChatSetProcs(nullptr);
        SvcTest::TearDown();
    }
    static std::u16string Str(const char16_t* text) { return text ? text : u"(null)"; }
    ChatProcs m_procs;
};

TEST_F(ChatTest, CopyNameDropsTheSuffixWords) {
    struct Case {
        const char16_t* source;
        unsigned chars;
        const char16_t* expect;
    } cases[] = {
        {u"Name (Title)", 64, u"Name"}, {u"A(b) c", 64, u"A(b) c"},
        {u"  Name", 64, u"  Name"},     {u"Two Words [Guild] more", 64, u"Two Words"},
        {u"Name \t ", 64, u"Name"},     {u"(all)", 64, u""},
        {u"Longer Name", 5, u"Long"},
    };
    for (const Case& c : cases) {
        char16_t dest[64];
        ChatCopyName(dest, c.source, c.chars);
        // The message reads five units of the source, so a new case needs at least four characters
        // and the terminator.
        EXPECT_EQ(std::u16string(dest), c.expect) << std::string(c.source, c.source + 5);
    }
}

TEST_F(ChatTest, HiddenChannelsFollowTheirPreferences) {
    // Written out as numbers, so a change to the table must be made here as well; 93 is
    // CHAT_PREF_NONE.
    const uint32_t prefs[COMM_TYPES] = {4, 9, 93, 8, 93, 93, 6, 93, 93, 7, 93, 9, 10, 93, 93};
    for (uint32_t type = 0; type < COMM_TYPES; ++type)
        EXPECT_EQ(ChatGetChannelHidePref(type), prefs[type]) << type;
    EXPECT_EQ(ChatGetChannelHidePref(COMM_TYPES), CHAT_PREF_NONE);
    s_flags[9] = 1;
    EXPECT_TRUE(ChatIsChannelHidden(1));
    EXPECT_TRUE(ChatIsChannelHidden(11));
    EXPECT_FALSE(ChatIsChannelHidden(0));
    EXPECT_FALSE(ChatIsChannelHidden(2));
}

TEST_F(ChatTest, HistoryRecallsAndSkipsRepeats) {
    EXPECT_EQ(ChatEditHistoryNewer(), nullptr);
    EXPECT_EQ(ChatEditHistoryOlder(), nullptr);
    // The calls above left the cursor at 0; without this the first newer line below would be A
    // instead of nothing.
    ChatEditUnlinkFragment();
    ChatEditAddHistory(u"A");
    ChatEditAddHistory(u"B");
    ChatEditAddHistory(u"C");
    EXPECT_EQ(Str(ChatEditHistoryNewer()), u"(null)");
    ChatEditUnlinkFragment();
    EXPECT_EQ(Str(ChatEditHistoryOlder()), u"C");
    EXPECT_EQ(Str(ChatEditHistoryOlder()), u"B");
    // B sent again unchanged: nothing added, and it becomes the line to recall first.
    ChatEditAddHistory(u"B");
    ChatEditUnlinkFragment();
    EXPECT_EQ(Str(ChatEditHistoryOlder()), u"B");
    EXPECT_EQ(Str(ChatEditHistoryOlder()), u"A");
    EXPECT_EQ(Str(ChatEditHistoryOlder()), u"A"); // the oldest stays
    EXPECT_EQ(Str(ChatEditHistoryNewer()), u"B");
    EXPECT_EQ(Str(ChatEditHistoryNewer()), u"C");
    EXPECT_EQ(ChatEditHistoryNewer(), nullptr);
    // The cursor is at 3, just after C, so without this the first C would count as a recalled line
    // and not be added.
    ChatEditUnlinkFragment();
    ChatEditAddHistory(u"C");
    ChatEditAddHistory(u"C"); // the cursor is out: added each time
    ChatEditUnlinkFragment();
    EXPECT_EQ(Str(ChatEditHistoryOlder()), u"C");
    EXPECT_EQ(Str(ChatEditHistoryOlder()), u"C");
    EXPECT_EQ(Str(ChatEditHistoryOlder()), u"C");
    EXPECT_EQ(Str(ChatEditHistoryOlder()), u"B");
}

TEST_F(ChatTest, HistoryKeepsFiftyLines) {
    // The 51st line pushes out line0. The suffix runs from '0' to 'b', one character each, so no
    // two lines match.
    for (int i = 0; i < 51; ++i)
        ChatEditAddHistory((u"line" + std::u16string(1, char16_t(u'0' + i))).c_str());
    ChatEditUnlinkFragment();
    const char16_t* oldest = nullptr;
    // Fifty calls reach the oldest line; the other ten check that the cursor stays there.
    for (int i = 0; i < 60; ++i)
        oldest = ChatEditHistoryOlder();
    EXPECT_EQ(Str(oldest), u"line1"); // the first line is gone
}

TEST_F(ChatTest, FragmentsAreKeptWithTheirFocus) {
    CArray<char16_t> text;
    // ChatInit stored only the terminator, hence a count of 1.
    EXPECT_FALSE(ChatEditSetMessage(&text));
    EXPECT_EQ(text.Count(), 1u);
    ChatEditSaveMessage(u"half a line", true);
    ChatEditSaveWhisperName(u"Bo", false);
    EXPECT_TRUE(ChatEditSetMessage(&text));
    EXPECT_EQ(std::u16string(text.Ptr()), u"half a line");
    EXPECT_FALSE(ChatEditSetWhisperName(&text));
    EXPECT_EQ(std::u16string(text.Ptr()), u"Bo");
}

TEST_F(ChatTest, WhisperPartnersAndCompletion) {
    ui.Watch(UI_MSG_CHAT_EDIT_CHANGED);
    ChatEditAddWhisperer(u"Early"); // not tracking: ignored
    EXPECT_EQ(ChatEditGetActive(), nullptr);
    m_procs.ownName = ChatTestOwnName;
    m_procs.enumPartyNames = ChatTestParty;
    m_procs.enumGuildMembers = ChatTestGuild;
    ChatEditBeginUpdate();
    const size_t afterBegin = NoticeRecorder::Of(UI_MSG_CHAT_EDIT_CHANGED).size();
    EXPECT_EQ(afterBegin, 1u); // party and guild names

    // Nine partners for eight places: W9 takes the slot of W1.
    for (int i = 1; i <= 9; ++i)
        ChatEditAddWhisperer((u"W" + std::u16string(1, char16_t(u'0' + i))).c_str());
    EXPECT_EQ(Str(ChatEditGetActive()), u"W9");
    ChatEditAddWhisperer(u"W5"); // again: to the front, no new entry
    EXPECT_EQ(Str(ChatEditGetActive()), u"W5");

    CArray<char16_t> packed;
    ChatEditGetPackedText(&packed);
    // Eight partners, the party member and one online guild member.
    unsigned names = 0;
    for (char16_t ch : packed)
        names += ch == 0;
    EXPECT_EQ(names, 10u);

    // The partner moved to the front after the set was built: the next build differs once.
    ChatEditNotify();
    const size_t before = NoticeRecorder::Of(UI_MSG_CHAT_EDIT_CHANGED).size();
    ChatEditNotify(); // nothing changed: nothing posted
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAT_EDIT_CHANGED).size(), before);

    // A friend coming online joins the set.
    FriendAdd(u"Pal", u"Pal", FRIEND_CATEGORY_LOCAL_A);
    ChatEditNotify();
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAT_EDIT_CHANGED).size(), before + 1);
}

} // namespace
