/*
 * Drives the friends window through a real frame tree while recording functions take the place of
 * the account server. Server traffic enters as raw app messages to FriendOnAppMessage, which
 * update the friend table and through it an open window; the tests then read the result back from
 * the child frames. Player input is imitated by setting a control's state and sending its parent
 * the notification by hand. What the window asks for ends up in s_requests and s_whispers, which
 * the fixture empties before each test. The usual order is to fill the table, open the window,
 * act, and compare; a window must be closed before another is opened.
 */
#include "ui/game/social/gmfriendslist.h"

#include "controls/ctldropdown.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/friend/friend.h"
#include "net/cli/gctrans.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/chat/gmchat.h"
#include "ui/game/social/gmcharaction.h"
#include "tests/comm/app_msg.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace gmfriendslisttest {

// One recorded call to the friend request layer, flattened so that a whole list can be compared
// with ==. The meaning of name depends on kind: the friend's name for "name", a single character
// holding the first guid byte for "guid", that character followed by the new name for "rename",
// and empty for "status". The value is the category or the status, and 0 for a rename.
struct Request {
    std::string kind;
    std::u16string name;
    uint32_t value;
    bool operator==(const Request&) const = default;
};
std::vector<Request> s_requests;
std::vector<std::u16string> s_whispers;
// Lives at namespace scope because the procs are plain function pointers, so their lambdas cannot
// capture anything. Changing it sends no message, so an open window learns of it only when
// something makes it ask again.
bool s_loggedIn = true;

// Records requests and answers none of them. A test therefore decides when, and whether, the
// server replies, which is what lets it look at the window while an answer is still pending.
constexpr FriendRequestProcs REQUESTS = {
    .requestByName =
        [](const char16_t*, const char16_t* friendName, uint32_t category) {
            s_requests.push_back({"name", friendName, category});
        },
    .requestByGuid =
        [](const uint8_t guid[FRIEND_GUID_BYTES], const char16_t*, uint32_t category) {
            // Only the first guid byte is kept, because the helpers below set no other byte.
            // Entries in one test need distinct first bytes to be told apart.
            s_requests.push_back({"guid", std::u16string(1, char16_t(guid[0])), category});
        },
    .rename =
        [](const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* newName) {
            s_requests.push_back({"rename", std::u16string(1, char16_t(guid[0])) + newName, 0});
        },
    .sendStatus =
        [](uint32_t status) {
            s_requests.push_back({"status", {}, status});
        },
};

// Fixed answers apart from the log-in flag. A map's name text is 5000 plus its number, so map 12
// gives 5012, and map 0 gives 0 for no map.
constexpr GmFriendsProcs PROCS = {
    .isLoggedIn = [] { return s_loggedIn; },
    .ownName = []() -> const char16_t* { return u"Own Name"; },
    .mapNameText = [](uint32_t map) { return map ? 5000 + map : 0u; },
    .territory = [] { return 0u; },
    .filterLevel = [] { return 0u; },
};

// Fills a fixed-width name field as the messages carry it: zero padded, cut at FRIEND_NAME_CHARS,
// and without a terminator when the name takes the whole width.
void Field(char16_t (&dest)[FRIEND_NAME_CHARS], const char16_t* name) {
    std::memset(dest, 0, sizeof dest);
    std::u16string(name).copy(dest, FRIEND_NAME_CHARS);
}

// The account server's answers and presence notices.
void Answer(uint32_t category, uint8_t guid, const char16_t* name, const char16_t* character) {
    // Sent as raw bytes, so the order and width of the members are the message layout and must
    // match what FriendOnAppMessage reads for message 38. The character name comes before the
    // friend name here, the reverse of the presence notice. The error stays 0 from the value
    // initialization, which makes this a success.
    struct {
        uint32_t error, category;
        uint8_t guid[16];
        char16_t characterName[FRIEND_NAME_CHARS], friendName[FRIEND_NAME_CHARS];
    } a{};
    a.category = category;
    a.guid[0] = guid;
    Field(a.characterName, character);
    Field(a.friendName, name);
    commtest::DeliverApp(FriendOnAppMessage, 38, &a, sizeof a);
}
// The same message 38 with a nonzero error, which turns it into a refusal. The guid and category
// stay zero, so no existing entry is named.
void Refuse() {
    struct {
        uint32_t error, category;
        uint8_t guid[16];
        char16_t characterName[FRIEND_NAME_CHARS], friendName[FRIEND_NAME_CHARS];
    } a{};
    a.error = 7;
    Field(a.friendName, u"Nobody");
    commtest::DeliverApp(FriendOnAppMessage, 38, &a, sizeof a);
}
// Message 44, the one that carries a status. Its layout puts the friend name before the character
// name, so the struct cannot be shared with Answer.
void Presence(uint8_t guid, const char16_t* name, const char16_t* character, uint32_t status) {
    struct {
        uint8_t guid[16];
        char16_t friendName[FRIEND_NAME_CHARS], characterName[FRIEND_NAME_CHARS];
        uint32_t status;
    } p{};
    p.guid[0] = guid;
    Field(p.friendName, name);
    Field(p.characterName, character);
    p.status = status;
    commtest::DeliverApp(FriendOnAppMessage, 44, &p, sizeof p);
}
// Message 39, the reply to a rename: error 0 applies the new name to the entry with that guid, and
// another value reports a failure.
void Renamed(uint32_t error, uint8_t guid, const char16_t* name) {
    struct {
        uint32_t error;
        uint8_t guid[16];
        char16_t name[FRIEND_NAME_CHARS];
    } r{};
    r.error = error;
    r.guid[0] = guid;
    Field(r.name, name);
    commtest::DeliverApp(FriendOnAppMessage, 39, &r, sizeof r);
}

// Keeps the text of each whisper request, then passes every message on to the base procedure so
// that the frame still behaves as an ordinary one.
int WhisperRecorderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_START_WHISPER && p1)
        s_whispers.emplace_back(static_cast<const char16_t*>(p1));
    return FrameCallBaseProc(hdr, p1, p2);
}

// Packs a number into the pointer-sized message parameter that the frame calls take.
void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Gives each test an empty friend table, the recording procs and a listener for whispers, and
// offers helpers that find the window's nested frames by group number and friend name. The frame
// helpers look their target up again on each call, because entries move between groups and their
// frames change with them.
class GmFriendsTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_requests.clear();
        s_whispers.clear();
        s_loggedIn = true;
        FriendSetRequestProcs(&REQUESTS);
        FriendClear();
        GmFriendsInstall(&PROCS);
        // The expanded set outlives every window, so a test that collapses a group would otherwise
        // change the starting point of the next one. It is put back in TearDown as well.
        GmFriendsSetExpanded(GM_FRIENDS_EXPANDED_ALL);
        const uint32_t recorder =
            FrameCreate(m_parent, 0, 99, WhisperRecorderProc, nullptr, nullptr);
        // Whisper requests reach the recorder only through this registration, as it is neither the
        // window nor one of its children.
        FrameRegisterMsg(recorder, UI_MSG_START_WHISPER);
    }
    void TearDown() override {
        // The window goes first, while the table and the procs it uses are still in place. The
        // checks cover tests that never opened one, where the id is 0, and windows that have
        // already gone.
        if (m_window && FrameIsValid(m_window))
            FrameDestroy(m_window);
        FriendClear();
        FriendSetRequestProcs(nullptr);
        GmFriendsInstall(nullptr);
        GmFriendsSetExpanded(GM_FRIENDS_EXPANDED_ALL);
        UiCtlTextTest::TearDown();
    }

    // Replaces m_window without destroying the previous window, so Close has to come first when a
    // test opens a second one.
    uint32_t Open() {
        m_window = Ctl(GmFriendsProc, 0, 0, 0, 300, 500, nullptr, 31);
        return m_window;
    }
    void Close() {
        FrameDestroy(m_window);
        m_window = 0;
    }
    // The frame that holds the status row and the groups, two levels below the window. Gives 0
    // while logged out, since the list child does not exist then.
    uint32_t Page() const {
        const uint32_t list = FrameGetChild(m_window, GM_FRIENDS_CHILD_LIST);
        return list ? CtlViewGetPage(FrameGetChild(list, GM_FRIENDS_LIST_CHILD_VIEW)) : 0;
    }
    // Turns a group number into its content item code through the group table; group 2, for
    // example, is item 4. A group outside the table gives 0.
    uint32_t Group(uint32_t group) const {
        GmFriendsGroupDef def{};
        return GmFriendsGroupGet(group, &def) ? CtlFrameListGetItemFrameId(Page(), def.itemCode)
                                              : 0;
    }
    uint32_t GroupItem(uint32_t group, uint32_t code) const {
        return CtlFrameListGetItemFrameId(FrameGetChild(Group(group), GM_FRIENDS_GROUP_CHILD_LIST),
                                          code);
    }
    // The add edits have different item codes: group 2 holds the one for ignored names, and any
    // other group is asked for the friend edit.
    uint32_t Edit(uint32_t group) const {
        const uint32_t code = group == 2 ? GM_FRIENDS_GROUP_ITEM_ADD_IGNORED
                                         : GM_FRIENDS_GROUP_ITEM_ADD_FRIEND;
        return GroupItem(group, code);
    }
    // The friend names listed by a group, in list order.
    std::vector<std::u16string> Names(uint32_t group) const {
        std::vector<std::u16string> names;
        // The item codes of the entries are friend ids, so each one leads straight back to its
        // record. The record is used without a check, which requires that every listed entry still
        // be in the friend table.
        for (uint32_t code :
             ctltest::FrameListCodes(GroupItem(group, GM_FRIENDS_GROUP_ITEM_FRIENDS)))
            names.emplace_back(FriendGet(code)->friendName);
        return names;
    }
    // Looks the name up in the friend table first and then asks the group for that friend id. The
    // result is 0 both for an unknown name and for a friend listed in another group, which makes
    // it a test of membership too.
    uint32_t Entry(uint32_t group, const char16_t* name) const {
        const FriendRecord* record = FriendFindByName(name);
        return record ? CtlFrameListGetItemFrameId(GroupItem(group, GM_FRIENDS_GROUP_ITEM_FRIENDS),
                                                   record->friendId)
                      : 0;
    }
    // Reports a choice as if the entry's action button had made it, without opening the menu. This
    // allows actions the menu would not offer, so the check made by the receiving side is tested
    // as well. A failed assertion leaves only this helper, not the calling test.
    void Choose(uint32_t group, const char16_t* name, uint32_t action) {
        const uint32_t entry = Entry(group, name);
        ASSERT_TRUE(entry) << group;
        FrameNotifyParent(FrameGetChild(entry, GM_FRIENDS_ENTRY_CHILD_ACTION),
                          GM_CHAR_ACTION_NOTIFY_CHOSEN, W(action), nullptr);
    }
    // Setting the text is followed by an explicit change notification to the parent, which is what
    // makes the owner look at the new text.
    static void Type(uint32_t edit, const char16_t* text) {
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    // Like Type, but reports the Enter key, which submits an add edit instead of merely checking
    // its text.
    static void Enter(uint32_t edit, const char16_t* text) {
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr);
    }
    static std::u16string Coded(uint32_t frame) {
        CArray<char16_t> text;
        CtlTextGetCodedText(frame, &text);
        return text.Count() ? text.Ptr() : u"";
    }
    // Ada online, Bo offline, Cy ignored, Di of category 3.
    static void Seed() {
        // The answer adds the entry but carries no status, so Ada counts as offline until the
        // presence notice that follows. Bo gets no notice and stays in the offline group.
        Answer(1, 1, u"Ada", u"Ada Lorn");
        Presence(1, u"Ada", u"Ada Lorn", 1);
        Answer(1, 2, u"Bo", u"Bo");
        Answer(2, 3, u"Cy", u"Cy");
        // Di is added directly and not by a server answer, so the entry has no guid. Requests
        // about it go by name, unlike those for the other three.
        FriendAdd(u"Di", u"Di", 3);
        // Drops anything recorded while seeding, so a test can compare s_requests with just its
        // own actions.
        s_requests.clear();
    }

    uint32_t m_window = 0;
};

// Status matters only for category 1, where 1 to 3 go to group 0 while 0 and 4 go to group 1.
// Categories 2, 3 and 4 go to the group of the same number whatever the status, and 0 and 5 are
// not listed.
TEST(GmFriendsRules, GroupsTakeCategoriesAndStatuses) {
    struct Case {
        uint32_t category, status;
        bool listed;
        uint32_t group;
    } cases[] = {
        {0, 1, false, 0}, {1, 1, true, 0}, {1, 2, true, 0}, {1, 3, true, 0},
        {1, 0, true, 1},  {1, 4, true, 1}, {2, 1, true, 2}, {3, 0, true, 3},
        {4, 2, true, 4},  {5, 1, false, 0},
    };
    for (const Case& c : cases) {
        // Starts at a number no group has, so a call that reports success without writing the
        // group fails the comparison below.
        uint32_t group = 99;
        EXPECT_EQ(GmFriendsGroupOf(c.category, c.status, &group), c.listed)
            << c.category << " " << c.status;
        if (c.listed) {
            EXPECT_EQ(group, c.group) << c.category << " " << c.status;
        }
    }
    // The sixth value is for group 5, one past the table; the loop runs up to and including
    // GM_FRIENDS_GROUPS to reach it. Groups 0 and 1 both ask for category 1, as they differ only
    // in status.
    const uint32_t categories[] = {1, 1, 2, 3, 4, 0};
    for (uint32_t group = 0; group <= GM_FRIENDS_GROUPS; ++group)
        EXPECT_EQ(GmFriendsAddCategory(group), categories[group]) << group;
    GmFriendsGroupDef def{};
    EXPECT_FALSE(GmFriendsGroupGet(GM_FRIENDS_GROUPS, &def));
    ASSERT_TRUE(GmFriendsGroupGet(2, &def));
    EXPECT_EQ(def.itemCode, 4u);
    EXPECT_EQ(def.title, 488u);
    // 0xb2 is 0x80, the edit for ignored names, plus 0x32, which has bits 1, 4 and 5 set:
    // befriend, unignore and rename. Bit 0 is clear, so neither whispering nor the double click is
    // offered.
    EXPECT_EQ(def.flags, 0xb2u);
}

TEST(GmFriendsRules, StatusListIndexesAndStatusesMapBothWays) {
    // The list order is not the numeric order: index 1 is status 3 and index 3 is status 0. Index
    // 2 is the one place where both numbers agree.
    const uint32_t statuses[] = {1, 3, 2, 0};
    for (uint32_t index = 0; index < GM_FRIENDS_STATUS_ITEMS; ++index) {
        EXPECT_EQ(GmFriendsStatusOfIndex(index), statuses[index]);
        EXPECT_EQ(GmFriendsIndexOfStatus(statuses[index]), int32_t(index));
    }
    EXPECT_EQ(GmFriendsStatusOfIndex(4), FRIEND_STATUS_UNKNOWN);
    EXPECT_EQ(GmFriendsIndexOfStatus(4), -1);
}

TEST_F(GmFriendsTest, EntryNamesShowTheCharacterAndMapOnlyWhereTheGroupKnowsThem) {
    FriendRecord r{};
    Field(r.friendName, u"Ada");
    Field(r.characterName, u"Ada Lorn");
    r.extraValue = 12;
    const std::u16string map = TextEncodeId(5012);
    const std::u16string both = TextEncode(489, TEXT_PARAM_LITERAL1, u"Ada",
                                           TEXT_PARAM_LITERAL1 + 1u, u"Ada Lorn", 0u);
    const std::u16string plain = TextEncode(8, TEXT_PARAM_LITERAL1, u"Ada", 0u);
    // The map part is appended to the finished two-name text. The map name goes in as a coded
    // parameter because it is itself an encoded text id, while the player names are literals.
    const std::u16string withMap = TextEncodeAppend(both.c_str(), 2067, TEXT_PARAM_LITERAL1, u"",
                                                    TEXT_PARAM_CODED1 + 1u, map.c_str(), 0u);
    // The record is the same in each case, so only the group and the map text decide the result:
    // groups 1 and 2 show the plain friend name even when a map text is passed in.
    struct Case {
        uint32_t group, mapText;
        std::u16string expected;
    } cases[] = {
        {0, 5012, withMap}, {0, 0, both}, {1, 5012, plain}, {2, 5012, plain}, {3, 5012, withMap},
    };
    for (const Case& c : cases) {
        CArray<char16_t> out;
        GmFriendsEntryName(r, c.group, c.mapText, &out);
        EXPECT_EQ(std::u16string(out.Ptr()), c.expected) << c.group;
    }
    // The same name twice shows once; a full-width name is read within its field.
    Field(r.characterName, u"Ada");
    r.extraValue = 0;
    CArray<char16_t> out;
    GmFriendsEntryName(r, 0, 0, &out);
    EXPECT_EQ(std::u16string(out.Ptr()), plain);
    // Fills the field to its last character, leaving no terminator. Reading it as an ordinary
    // string would run on into whatever follows in the record.
    for (char16_t& c : r.friendName)
        c = u'z';
    GmFriendsEntryName(r, 1, 0, &out);
    const std::u16string full(FRIEND_NAME_CHARS, u'z');
    EXPECT_EQ(std::u16string(out.Ptr()),
              std::u16string(TextEncode(8, TEXT_PARAM_LITERAL1, full.c_str(), 0u)));
}

TEST_F(GmFriendsTest, LoggedOutShowsTheReauthPanelUntilTheLogInChanges) {
    s_loggedIn = false;
    Open();
    EXPECT_FALSE(FrameGetChild(m_window, GM_FRIENDS_CHILD_LIST));
    EXPECT_TRUE(FrameGetChild(m_window, GM_FRIENDS_CHILD_REAUTH));
    s_loggedIn = true;
    // The flag is already true here, yet the panel must stay: the window changes over on
    // GC_APP_MSG_LOGGED_IN and not on just any app message.
    FrameMsgAppMsg other{GC_APP_MSG_LOGGED_IN + 1, 0, 0, nullptr};
    IFrameBroadcast(FRAME_MSG_APP_MSG, &other, nullptr);
    EXPECT_TRUE(FrameGetChild(m_window, GM_FRIENDS_CHILD_REAUTH));
    FrameMsgAppMsg loggedIn{GC_APP_MSG_LOGGED_IN, 0, 0, nullptr};
    IFrameBroadcast(FRAME_MSG_APP_MSG, &loggedIn, nullptr);
    EXPECT_TRUE(FrameGetChild(m_window, GM_FRIENDS_CHILD_LIST));
    EXPECT_FALSE(FrameGetChild(m_window, GM_FRIENDS_CHILD_REAUTH));
    // A second window may open once the first has gone.
    Close();
    Open();
    EXPECT_TRUE(FrameGetChild(m_window, GM_FRIENDS_CHILD_LIST));
}

TEST_F(GmFriendsTest, EntriesGoToTheirGroupsSortedByNameAndEmptyGroupsHide) {
    Answer(1, 4, u"zed", u"zed");
    Presence(4, u"zed", u"zed", 2);
    Seed();
    Answer(1, 5, u"Amy", u"Amy");
    Presence(5, u"Amy", u"Amy", 3);
    Answer(0, 9, u"Gone", u"Gone"); // category 0 is never listed
    Open();
    // The entry zed was added first and still comes last, so the order is by name and not by
    // arrival.
    EXPECT_EQ(Names(0), (std::vector<std::u16string>{u"Ada", u"Amy", u"zed"}));
    EXPECT_EQ(Names(1), std::vector<std::u16string>{u"Bo"});
    EXPECT_EQ(Names(2), std::vector<std::u16string>{u"Cy"});
    EXPECT_EQ(Names(3), std::vector<std::u16string>{u"Di"});
    EXPECT_TRUE(Names(4).empty());
    EXPECT_TRUE(FrameIsShown(Group(3)));
    // Group 4 is empty and has no add edit, so nothing would be left in it to show.
    EXPECT_FALSE(FrameIsShown(Group(4)));
    // The status texts: away and busy only.
    EXPECT_EQ(Coded(FrameGetChild(Entry(0, u"zed"), GM_FRIENDS_ENTRY_CHILD_STATUS)),
              std::u16string(TextEncodeId(496)));
    EXPECT_EQ(Coded(FrameGetChild(Entry(0, u"Amy"), GM_FRIENDS_ENTRY_CHILD_STATUS)),
              std::u16string(TextEncodeId(495)));
    EXPECT_FALSE(FrameGetChild(Entry(0, u"Ada"), GM_FRIENDS_ENTRY_CHILD_STATUS));
    EXPECT_EQ(Coded(FrameGetChild(Entry(0, u"Ada"), GM_FRIENDS_ENTRY_CHILD_NAME)),
              std::u16string(TextEncode(489, TEXT_PARAM_LITERAL1, u"Ada", TEXT_PARAM_LITERAL1 + 1u,
                                        u"Ada Lorn", 0u)));
    // Removing the last entry of a group without an edit hides it.
    FriendRemove(FriendFindByName(u"Di")->friendId);
    EXPECT_FALSE(FrameIsShown(Group(3)));
    // Groups 0 and 2 have edits and stay.
    for (const char16_t* name : {u"Ada", u"Amy", u"zed"})
        Answer(0, FriendFindByName(name)->guid[0], name, name);
    EXPECT_TRUE(Names(0).empty());
    EXPECT_TRUE(FrameIsShown(Group(0)));
}

TEST_F(GmFriendsTest, AwayAndBusyShowInEveryGroupThatListsThem) {
    Seed();
    Presence(3, u"Cy", u"Cy", 3);
    // Di has no guid, so the notice carries guid byte 0 and the friend name identifies the entry.
    Presence(0, u"Di", u"Di", 2);
    Open();
    // Status does not choose the group for these categories, but it must still give the entry its
    // text: 495 for status 3 and 496 for status 2.
    struct Case {
        uint32_t group;
        const char16_t* name;
        uint32_t text;
    } cases[] = {{2, u"Cy", 495}, {3, u"Di", 496}};
    for (const Case& c : cases) {
        const uint32_t status =
            FrameGetChild(Entry(c.group, c.name), GM_FRIENDS_ENTRY_CHILD_STATUS);
        ASSERT_NE(status, 0u) << c.group;
        EXPECT_EQ(Coded(status), std::u16string(TextEncodeId(c.text))) << c.group;
    }
}

TEST_F(GmFriendsTest, AnEntryLaysOutButtonNameAndStatusInARow) {
    Answer(1, 4, u"zed", u"zed");
    Presence(4, u"zed", u"zed", 2);
    Open();
    // The rectangles read below are settled by a layout pass, so it has to run after the window is
    // opened and before they are read.
    FrameLayoutRun();
    const uint32_t entry = Entry(0, u"zed");
    const Rect2f client = FrameGetClientRect(entry);
    const Rect2f outer = FrameGetOuterRect(entry);
    const Rect2f action = FrameGetOuterRect(FrameGetChild(entry, GM_FRIENDS_ENTRY_CHILD_ACTION));
    const Rect2f name = FrameGetOuterRect(FrameGetChild(entry, GM_FRIENDS_ENTRY_CHILD_NAME));
    const Rect2f status = FrameGetOuterRect(FrameGetChild(entry, GM_FRIENDS_ENTRY_CHILD_STATUS));
    EXPECT_EQ(action.x0, client.x0);
    EXPECT_EQ(name.x0, action.x1);
    // The name takes the width left between the button and the status, and the status is exactly
    // as wide as its own measured size.
    EXPECT_EQ(name.x1, status.x0);
    EXPECT_EQ(status.x1, client.x1);
    EXPECT_EQ(status.x1 - status.x0,
              FrameMeasure(FrameGetChild(entry, GM_FRIENDS_ENTRY_CHILD_STATUS), Coord2f{0, 0}).x);
    // One line of the tallest child, with a unit above and below.
    EXPECT_EQ(client.y0 - outer.y0, 1.0f);
    EXPECT_EQ(outer.y1 - client.y1, 1.0f);
    EXPECT_EQ(name.y1 - name.y0, client.y1 - client.y0);
    EXPECT_GT(client.y1 - client.y0, 0.0f);
}

TEST_F(GmFriendsTest, AFriendGoingOfflineMovesToTheOfflineGroup) {
    Seed();
    Open();
    // The window is already open, so this checks that a notice moves the entry between live
    // groups, not just that a new window sorts it correctly.
    Presence(1, u"Ada", u"Ada Lorn", 0);
    EXPECT_TRUE(Names(0).empty());
    EXPECT_EQ(Names(1), (std::vector<std::u16string>{u"Ada", u"Bo"}));
    Presence(2, u"Bo", u"Bo", 1);
    EXPECT_EQ(Names(0), std::vector<std::u16string>{u"Bo"});
    EXPECT_EQ(Names(1), std::vector<std::u16string>{u"Ada"});
}

TEST_F(GmFriendsTest, AddingByNameAsksForTheGroupsCategoryAndWaitsForTheAnswer) {
    Seed();
    Open();
    const uint32_t edit = Edit(0);
    ASSERT_TRUE(edit);
    Enter(edit, u"  new   friend ");
    ASSERT_EQ(s_requests.size(), 1u);
    EXPECT_EQ(s_requests[0].kind, "name");
    EXPECT_EQ(s_requests[0].value, 1u);
    // The edit stays disabled from the request until an answer arrives, which prevents a second
    // request in the meantime.
    EXPECT_FALSE(FrameIsEnabled(edit));
    // A refusal re-enables the edit and keeps the text.
    Refuse();
    EXPECT_TRUE(FrameIsEnabled(edit));
    EXPECT_NE(CtlEditGetTextLength(edit), 0u);
    // An added entry re-enables and empties it.
    Enter(edit, u"Eve");
    Answer(1, 6, u"Eve", u"Eve");
    EXPECT_TRUE(FrameIsEnabled(edit));
    EXPECT_EQ(CtlEditGetTextLength(edit), 0u);
    // Eve was typed into the edit of group 0 but appears in group 1, because the answer brings no
    // status and she counts as offline.
    EXPECT_EQ(Names(1), (std::vector<std::u16string>{u"Bo", u"Eve"}));
    // Blank names ask for nothing.
    s_requests.clear();
    Enter(edit, u"   ");
    EXPECT_TRUE(s_requests.empty());
    EXPECT_TRUE(FrameIsEnabled(edit));
}

TEST_F(GmFriendsTest, AddingAnIgnoredNameAsAFriendMovesIt) {
    Seed();
    Open();
    Enter(Edit(0), u"Cy");
    ASSERT_EQ(s_requests.size(), 1u);
    // Cy is already in the table, so the request is a change of category to 1 by guid and not an
    // add by name.
    EXPECT_EQ(s_requests[0], (Request{"guid", std::u16string(1, char16_t(3)), 1}));
    // The same guid with another category moves the existing entry, so it leaves group 2 instead
    // of appearing twice.
    Answer(1, 3, u"Cy", u"Cy");
    EXPECT_TRUE(Names(2).empty());
    EXPECT_EQ(Names(1), (std::vector<std::u16string>{u"Bo", u"Cy"}));
    // Category 3 entries are the list's own: the ignore edit of group 2 adds by name.
    s_requests.clear();
    Enter(Edit(2), u"Pest");
    EXPECT_EQ(s_requests, (std::vector<Request>{{"name", u"Pest", 2}}));
}

TEST_F(GmFriendsTest, TheAddEditsCloseAtTheirLimitsAndReopenBelowThem) {
    // Stops one below the limit. The two letters keep the names distinct: i = 98 gives 98 / 26 = 3
    // and 98 % 26 = 20, hence "FDu". Guid bytes run from 1 to 99, and the ignored entries below
    // use 200 to 219, so 150 is free for the last friend.
    for (uint32_t i = 0; i < GM_FRIENDS_MAX_FRIENDS - 1; ++i) {
        const std::u16string name = u"F" + std::u16string(1, char16_t(u'A' + i / 26)) +
                                    std::u16string(1, char16_t(u'a' + i % 26));
        Answer(1, uint8_t(i + 1), name.c_str(), name.c_str());
    }
    for (uint32_t i = 0; i < GM_FRIENDS_MAX_IGNORED; ++i) {
        const std::u16string name = u"I" + std::u16string(1, char16_t(u'a' + i));
        Answer(2, uint8_t(200 + i), name.c_str(), name.c_str());
    }
    Open();
    EXPECT_TRUE(FrameIsEnabled(Edit(0)));
    // All 20 ignored places are taken, so this edit starts closed, while 99 of 100 friends leave
    // the other one open.
    EXPECT_FALSE(FrameIsEnabled(Edit(2)));
    EXPECT_FALSE(FrameIsShown(Edit(2)));
    Answer(1, 150, u"Last", u"Last");
    EXPECT_FALSE(FrameIsEnabled(Edit(0)));
    EXPECT_FALSE(FrameIsShown(Edit(0)));
    EXPECT_FALSE(FrameIsShown(Group(0))); // no one online and no edit
    // Category 0 for the same guid frees the hundredth place, so the count is 99 again and the
    // edit returns, bringing its group back with it.
    Answer(0, 150, u"Last", u"Last");
    EXPECT_TRUE(FrameIsEnabled(Edit(0)));
    EXPECT_TRUE(FrameIsShown(Edit(0)));
    EXPECT_TRUE(FrameIsShown(Group(0)));
}

TEST_F(GmFriendsTest, EntryActionsActOnTheirEntryWhereTheGroupOffersThem) {
    // The expected requests and whispers sit beside each action, and both empty means the action
    // must be ignored. Ada is whispered to by character name, "Ada Lorn", not by friend name.
    // Befriending Cy goes by guid, but Di has none and goes by name. Action 9 is outside the known
    // actions.
    struct Case {
        uint32_t group;
        const char16_t* name;
        uint32_t action;
        std::vector<Request> requests;
        std::vector<std::u16string> whispers;
    } cases[] = {
        {0, u"Ada", 0, {}, {u"Ada Lorn"}},
        {0, u"Ada", 1, {}, {}}, // not offered online
        {0, u"Ada", 2, {{"guid", std::u16string(1, char16_t(1)), 0}}, {}},
        {0, u"Ada", 3, {{"guid", std::u16string(1, char16_t(1)), 2}}, {}},
        {1, u"Bo", 0, {}, {}},
        {1, u"Bo", 2, {{"guid", std::u16string(1, char16_t(2)), 0}}, {}},
        {2, u"Cy", 1, {{"guid", std::u16string(1, char16_t(3)), 1}}, {}},
        {2, u"Cy", 4, {{"guid", std::u16string(1, char16_t(3)), 0}}, {}},
        {2, u"Cy", 9, {}, {}},
        {3, u"Di", 0, {}, {u"Di"}},
        {3, u"Di", 1, {{"name", u"Di", 1}}, {}},
    };
    for (const Case& c : cases) {
        // The table is rebuilt for each case so that no action can affect the next one. Seed also
        // empties s_requests, but s_whispers needs its own clear.
        FriendClear();
        Seed();
        Open();
        s_whispers.clear();
        Choose(c.group, c.name, c.action);
        EXPECT_EQ(s_requests, c.requests) << c.group << " " << c.action;
        EXPECT_EQ(s_whispers, c.whispers) << c.group << " " << c.action;
        Close();
    }
}

TEST_F(GmFriendsTest, DoubleClickWhispersOnlyInGroupsThatSayIt) {
    Seed();
    Open();
    FrameMsgMouse twice{0, 1, 1, 1, 1, FRAME_MOUSE_LEFT, 0};
    // Bo comes first because nothing has been whispered yet, so the empty list shows that the
    // double click in the offline group did nothing.
    IFrameSend(IFrameFromId(Entry(1, u"Bo")), FRAME_MSG_MOUSE_DOWN, &twice, nullptr);
    EXPECT_TRUE(s_whispers.empty());
    IFrameSend(IFrameFromId(Entry(0, u"Ada")), FRAME_MSG_MOUSE_DOWN, &twice, nullptr);
    EXPECT_EQ(s_whispers, std::vector<std::u16string>{u"Ada Lorn"});
}

TEST_F(GmFriendsTest, ACollapsedGroupStaysCollapsedInTheNextWindow) {
    Seed();
    Open();
    const uint32_t header = GroupItem(1, GM_FRIENDS_GROUP_ITEM_HEADER);
    CArray<char16_t> title;
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_GET_NAME, nullptr, &title);
    EXPECT_EQ(std::u16string(title.Ptr()), std::u16string(TextEncodeId(487)));
    FrameNotifyParent(header, UI_GROUP_HEADER_NOTIFY_OPEN, W(0), nullptr);
    // Group 1 is bit 1, so collapsing it turns 0x1f into 0x1d and leaves the other groups
    // expanded.
    EXPECT_EQ(GmFriendsGetExpanded(), GM_FRIENDS_EXPANDED_ALL & ~2u);
    EXPECT_FALSE(FrameIsShown(GroupItem(1, GM_FRIENDS_GROUP_ITEM_FRIENDS)));
    Close();
    Open();
    // Starts as open, so the header has to write 0 for the check to pass; an unanswered message
    // would leave the 1.
    uint32_t open = 1;
    FrameSendMsg(GroupItem(1, GM_FRIENDS_GROUP_ITEM_HEADER), UI_GROUP_HEADER_MSG_IS_OPEN, nullptr,
                 &open);
    EXPECT_EQ(open, 0u);
    EXPECT_FALSE(FrameIsShown(GroupItem(1, GM_FRIENDS_GROUP_ITEM_FRIENDS)));
    EXPECT_TRUE(FrameIsShown(GroupItem(0, GM_FRIENDS_GROUP_ITEM_FRIENDS)));
    FrameNotifyParent(GroupItem(1, GM_FRIENDS_GROUP_ITEM_HEADER), UI_GROUP_HEADER_NOTIFY_OPEN,
                      W(1), nullptr);
    EXPECT_EQ(GmFriendsGetExpanded(), GM_FRIENDS_EXPANDED_ALL);
    EXPECT_TRUE(FrameIsShown(GroupItem(1, GM_FRIENDS_GROUP_ITEM_FRIENDS)));
}

TEST_F(GmFriendsTest, TheOwnStatusListShowsAndSetsTheStatus) {
    FriendSetMyStatus(2);
    // Setting the status above may itself send a request, and the comparison below is about the
    // one made by the drop list.
    s_requests.clear();
    Open();
    const uint32_t status = CtlFrameListGetItemFrameId(Page(), GM_FRIENDS_ITEM_STATUS);
    const uint32_t list = FrameGetChild(status, GM_FRIENDS_STATUS_CHILD_LIST);
    EXPECT_EQ(CtlDropListGetSelection(list), 2);
    CArray<char16_t> name;
    CtlTextGetDecodedText(FrameGetChild(status, GM_FRIENDS_STATUS_CHILD_NAME), &name);
    CtlDropListSetSelection(list, 1);
    // Index 1 stands for status 3, so this also shows that the row converts the index before
    // sending it.
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, W(1), nullptr);
    EXPECT_EQ(s_requests, (std::vector<Request>{{"status", {}, 3}}));
    EXPECT_EQ(FriendGetMyStatus(), 3u);
}

TEST_F(GmFriendsTest, RenameChecksTheNameSendsItAndClosesOnSuccess) {
    Seed();
    Open();
    Choose(0, u"Ada", GM_FRIENDS_ACTION_RENAME);
    // The rename dialog is a child of the group, not of the entry whose menu opened it.
    const uint32_t dialog = FrameGetChild(Group(0), GM_FRIENDS_GROUP_CHILD_RENAME);
    ASSERT_TRUE(dialog);
    const uint32_t ok = FrameGetChild(dialog, GM_FRIENDS_RENAME_CHILD_OK);
    const uint32_t edit = FrameGetChild(dialog, GM_FRIENDS_RENAME_CHILD_NEW_NAME);
    const uint32_t error = FrameGetChild(dialog, GM_FRIENDS_RENAME_CHILD_ERROR);
    FrameLayoutRun();
    const Rect2f placed = FrameGetOuterRect(dialog);
    EXPECT_GE(placed.x1 - placed.x0, 250.0f);
    EXPECT_GT(placed.y1 - placed.y0, 0.0f);
    EXPECT_FALSE(FrameIsEnabled(ok));
    EXPECT_FALSE(FrameIsShown(error));
    // A private-use character makes the name unacceptable, so OK stays disabled and the error line
    // quotes the rejected text.
    Type(edit, u"Bad\uE000");
    EXPECT_FALSE(FrameIsEnabled(ok));
    EXPECT_TRUE(FrameIsShown(error));
    EXPECT_EQ(Coded(error), std::u16string(TextEncode(715, TEXT_PARAM_LITERAL1, u"Bad\uE000", 0u)));
    Type(edit, u"Good");
    EXPECT_TRUE(FrameIsEnabled(ok));
    EXPECT_FALSE(FrameIsShown(error));
    FrameNotifyParent(ok, 6, nullptr, nullptr);
    EXPECT_EQ(s_requests, (std::vector<Request>{{"rename", std::u16string(1, char16_t(1)) + u"Good", 0}}));
    // The new name is locked while the answer is pending, so the text on screen stays the one that
    // was sent.
    EXPECT_FALSE(FrameIsEnabled(edit));
    // A refusal names the result and lets the player try again.
    Renamed(5, 1, u"Good");
    EXPECT_TRUE(FrameIsEnabled(edit));
    EXPECT_TRUE(FrameIsShown(error));
    // Error 0 closes the dialog and renames the entry, so the child frame ids taken earlier must
    // not be used after this.
    Renamed(0, 1, u"Good");
    EXPECT_FALSE(FrameGetChild(Group(0), GM_FRIENDS_GROUP_CHILD_RENAME));
    EXPECT_EQ(Names(0), std::vector<std::u16string>{u"Good"});
}

TEST_F(GmFriendsTest, MalformedNoticesChangeNothing) {
    Seed();
    Open();
    const uint32_t list = FrameGetChild(m_window, GM_FRIENDS_CHILD_LIST);
    // These notices go straight to the list frame and bypass the friend table, which would not
    // produce them in this form. An added or updated notice carries a record pointer as its first
    // value, and a removed notice carries a friend id.
    FrameSendMsg(list, UI_MSG_FRIEND_ADDED, nullptr, nullptr);
    FrameSendMsg(list, UI_MSG_FRIEND_UPDATED, nullptr, nullptr);
    const uintptr_t unknown[] = {9999};
    FrameSendMsg(list, UI_MSG_FRIEND_REMOVED, const_cast<uintptr_t*>(unknown), nullptr);
    // A repeated notice for a listed entry lists it once.
    const uintptr_t again[] = {reinterpret_cast<uintptr_t>(FriendFindByName(u"Ada"))};
    // Ada is already listed under her friend id, so the repeated notice must find that entry
    // instead of creating a second one.
    FrameSendMsg(list, UI_MSG_FRIEND_ADDED, const_cast<uintptr_t*>(again), nullptr);
    EXPECT_TRUE(s_requests.empty());
    EXPECT_EQ(Names(0), std::vector<std::u16string>{u"Ada"});
    EXPECT_EQ(Names(1), std::vector<std::u16string>{u"Bo"});
}

} // namespace gmfriendslisttest
} // namespace
