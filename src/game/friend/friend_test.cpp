/*
 * Drives the friend list through its public calls and through hand-built server messages, then
 * checks the table, the UI notices and the outgoing requests. Recording procedures take the place
 * of the account server, so a request is never answered by itself: a test sends the answer it
 * wants through SendAnswer, SendPresence or Deliver. The friend table and the request log are
 * shared by the whole program, so the fixture empties both before each test. Within a test the
 * requests pile up, and the expected counts depend on the order of the steps.
 */
#include "game/friend/friend.h"

#include <cstring>
#include <string>
#include <vector>

#include "event/event.h"
#include "game/comm/commcli.h"
#include "tests/comm/app_msg.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::NoticeRecorder;

struct FriendRequest {
    std::string kind;
    // For a request by name these are the character name and the friend name. For the two that
    // carry a guid, a holds the guid's first byte as a single character and b the friend name or
    // the new name.
    std::u16string a, b;
    uint32_t value;
};
std::vector<FriendRequest> s_requests;

void FriendTestByName(const char16_t* characterName, const char16_t* friendName,
                      uint32_t category) {
    s_requests.push_back({"name", characterName, friendName, category});
}
void FriendTestByGuid(const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* friendName,
                      uint32_t category) {
    // One byte is enough to tell contacts apart here, because the helpers below set only the first
    // guid byte and leave the other 15 zero.
    s_requests.push_back({"guid", std::u16string(1, char16_t(guid[0])), friendName, category});
}
void FriendTestRename(const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* newName) {
    s_requests.push_back({"rename", std::u16string(1, char16_t(guid[0])), newName, 0});
}
void FriendTestStatus(uint32_t status) {
    s_requests.push_back({"status", {}, {}, status});
}
constexpr FriendRequestProcs FRIEND_TEST_PROCS = {
    .requestByName = FriendTestByName,
    .requestByGuid = FriendTestByGuid,
    .rename = FriendTestRename,
    .sendStatus = FriendTestStatus,
};

void Deliver(uint32_t code, const void* body, uint32_t bytes) {
    commtest::DeliverApp(FriendOnAppMessage, code, body, bytes);
}

// The terminator comes from the zero fill, not from the copy, so a name may have at most 19
// characters.
void Name(char16_t (&dest)[FRIEND_NAME_CHARS], const char16_t* name) {
    std::memset(dest, 0, sizeof(dest));
    std::char_traits<char16_t>::copy(dest, name, std::char_traits<char16_t>::length(name));
}

// The body of message 38. It has no padding: 4 + 4 + 16 + 40 + 40 = 104 bytes. The character name
// comes before the friend name, the reverse of Presence.
struct Answer {
    uint32_t error;
    uint32_t category;
    uint8_t guid[16];
    char16_t characterName[FRIEND_NAME_CHARS];
    char16_t friendName[FRIEND_NAME_CHARS];
};
// The body of message 44, 16 + 40 + 40 + 4 = 100 bytes, with the status last.
struct Presence {
    uint8_t guid[16];
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    uint32_t status;
};

void SendAnswer(uint32_t error, uint32_t category, uint8_t guid, const char16_t* character,
                const char16_t* name) {
    Answer a{};
    a.error = error;
    a.category = category;
    a.guid[0] = guid;
    Name(a.characterName, character);
    Name(a.friendName, name);
    Deliver(38, &a, sizeof(a));
}

void SendPresence(uint8_t guid, const char16_t* name, const char16_t* character, uint32_t status) {
    Presence p{};
    p.guid[0] = guid;
    Name(p.friendName, name);
    Name(p.characterName, character);
    p.status = status;
    Deliver(44, &p, sizeof(p));
}

class FriendTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        s_requests.clear();
        FriendSetRequestProcs(&FRIEND_TEST_PROCS);
        FriendClear();
        ui.Watch(UI_MSG_FRIEND_ADDED, 1);
        ui.Watch(UI_MSG_FRIEND_REMOVED, 1);
        ui.Watch(UI_MSG_FRIEND_UPDATED, 3);
        ui.Watch(UI_MSG_FRIEND_STATUS_TEXT);
        // Word 0 is the name pointer, which is valid only during the broadcast. It is recorded as
        // text so that a test can read it afterwards.
        ui.Watch(UI_MSG_FRIEND_RENAME_RESULT, 2, {0});
    }
    // The table is emptied while the recorder is still installed, so nothing done in clearing can
    // reach the real request services.
    void TearDown() override {
        FriendClear();
        FriendSetRequestProcs(nullptr);
        SvcTest::TearDown();
    }
};

TEST_F(FriendTest, ServerContactsArriveAndChangeStatus) {
    FriendAdd(u"Char A", u"Alice", FRIEND_CATEGORY_FRIEND);
    ASSERT_EQ(s_requests.size(), 1u);
    EXPECT_EQ(s_requests[0].kind, "name");
    EXPECT_EQ(s_requests[0].value, FRIEND_CATEGORY_FRIEND);
    EXPECT_EQ(FriendFindByName(u"Alice"), nullptr); // nothing until the server answers

    SendAnswer(0, FRIEND_CATEGORY_FRIEND, 9, u"Char A", u"Alice");
    // The pointer is kept across the presence messages below, so the test also checks that a
    // record is updated in place.
    const FriendRecord* alice = FriendFindByName(u"Alice");
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->status, FRIEND_STATUS_UNKNOWN);
    EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_FRIEND), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_FRIEND_ADDED).size(), 1u);

    SendPresence(9, u"Alice", u"New Char", 2);
    EXPECT_EQ(alice->status, 2u);
    EXPECT_EQ(std::u16string(alice->characterName), u"New Char");
    // Guid 0 does not match the stored 9, so the record is found by its friend name. Status 7 is
    // not below FRIEND_STATUSES (4) and is stored as unknown.
    SendPresence(0, u"Alice", u"", 7); // out of range: no status known
    EXPECT_EQ(alice->status, FRIEND_STATUS_UNKNOWN);
    const auto updated = NoticeRecorder::Of(UI_MSG_FRIEND_UPDATED);
    // One for each presence message; the first arrival was announced as added, not as updated.
    ASSERT_EQ(updated.size(), 2u);
    EXPECT_EQ(updated[1].words[2], 2u); // the previous status

    // Moved to ignored, then removed by the server.
    SendAnswer(0, FRIEND_CATEGORY_IGNORED, 0, u"", u"Alice");
    EXPECT_TRUE(FriendIsIgnored(u"New Char"));
    EXPECT_FALSE(FriendIsIgnored(u"Alice")); // by character name only
    SendAnswer(0, FRIEND_CATEGORY_NONE, 0, u"", u"Alice");
    EXPECT_EQ(FriendFindByName(u"Alice"), nullptr);
    // The move to ignored announced no removal; only the answer with category none did.
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_FRIEND_REMOVED).size(), 1u);
    EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_IGNORED), 0u);
}

// Words below the first character code are markup inside a coded text: names carrying them are
// kept as sent, and the lines that show them stay well-formed.
TEST_F(FriendTest, MarkupWordsInNamesAreKeptAndShownAsBlanks) {
    ui.Watch(UI_MSG_CHAT_TEXT, 2);
    SendAnswer(23, FRIEND_CATEGORY_FRIEND, 0, u"", u"Bad\x01Name");
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAT_TEXT).size(), 1u);
    // The literals are split because a hex escape takes every hex digit that follows: "\x02ar" in
    // one piece would begin with character 0x2A. "\x01Name" above needs no split, as N is not a
    // hex digit.
    SendAnswer(0, FRIEND_CATEGORY_FRIEND, 4,
               u"Ch\x02"
               u"ar",
               u"Bo\x09"
               u"b");
    const FriendRecord* bob = FriendFindByName(u"Bo\x09"
                                               u"b");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(std::u16string(bob->characterName), u"Ch\x02"
                                                  u"ar");
    EXPECT_TRUE(svckit::LogCapture::Has("shown as blanks"));
}

TEST_F(FriendTest, AnswersThatChangeNothing) {
    SendAnswer(0, FRIEND_CATEGORY_NONE, 0, u"X", u"Nobody"); // removal of an unknown name
    SendAnswer(0, 9, 1, u"X", u"Stranger");                  // a category outside 0..2
    SendPresence(1, u"Nobody", u"X", 1);
    uint32_t cursor = 0;
    EXPECT_EQ(FriendEnum(&cursor), nullptr);
    EXPECT_TRUE(NoticeRecorder::notices.empty());

    SendAnswer(23, FRIEND_CATEGORY_FRIEND, 0, u"X", u"Busy"); // an error: shown as text
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_FRIEND_STATUS_TEXT).size(), 1u);
    cursor = 0;
    EXPECT_EQ(FriendEnum(&cursor), nullptr);

    // Short or lying messages are refused.
    Answer a{};
    // 10 bytes is far short of the 104 that an answer takes.
    Deliver(38, &a, 10);
    Deliver(44, &a, 0);
    // The header is built by hand, without Deliver, so that it can state a size of 4 that does not
    // agree with the data behind it.
    EventHdr hdr{};
    hdr.bytes = 4;
    FriendOnAppMessage(&hdr, &a);
    EXPECT_TRUE(svckit::LogCapture::Has("application message 38"));
}

TEST_F(FriendTest, ClientOnlyContactsAndIdReuse) {
    FriendAdd(u"C1", u"One", FRIEND_CATEGORY_LOCAL_A);
    FriendAdd(u"C2", u"Two", FRIEND_CATEGORY_LOCAL_B);
    FriendAdd(u"C3", u"Three", FRIEND_CATEGORY_LOCAL_A);
    FriendAdd(u"Other", u"One", FRIEND_CATEGORY_LOCAL_B); // listed already: nothing
    EXPECT_TRUE(s_requests.empty());
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_FRIEND_ADDED).size(), 3u);
    EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_LOCAL_A), 2u);
    const uint32_t one = FriendFindByName(u"One")->friendId;
    const uint32_t two = FriendFindByName(u"Two")->friendId;
    // A contact kept only here starts at status 1, whereas one from the server starts as unknown
    // until a presence arrives.
    EXPECT_EQ(FriendFindByName(u"One")->status, 1u);

    // Freed ids are reused last in, first out: "two" is freed last, so Four gets it and Five gets
    // "one".
    FriendRemove(one);
    FriendRemove(two);
    FriendAdd(u"C4", u"Four", FRIEND_CATEGORY_LOCAL_A);
    EXPECT_EQ(FriendFindByName(u"Four")->friendId, two);
    FriendAdd(u"C5", u"Five", FRIEND_CATEGORY_LOCAL_A);
    EXPECT_EQ(FriendFindByName(u"Five")->friendId, one);

    // Promoting a client-only contact asks the server and drops the local record.
    const uint32_t three = FriendFindByName(u"Three")->friendId;
    FriendUpdate(three, FRIEND_CATEGORY_FRIEND);
    ASSERT_EQ(s_requests.size(), 1u);
    EXPECT_EQ(s_requests[0].kind, "name");
    EXPECT_EQ(s_requests[0].a, u"C3");
    // No answer has been sent, so the contact is now in no category at all; it would return only
    // with the server's answer.
    EXPECT_EQ(FriendFindByName(u"Three"), nullptr);

    // Renaming is for server contacts only.
    FriendRename(FriendFindByName(u"Four")->friendId, u"Vier");
    EXPECT_EQ(s_requests.size(), 1u);
}

TEST_F(FriendTest, RenameAndStatus) {
    SendAnswer(0, FRIEND_CATEGORY_FRIEND, 5, u"Char B", u"Bob");
    const FriendRecord* bob = FriendFindByName(u"Bob");
    ASSERT_NE(bob, nullptr);
    FriendRename(bob->friendId, u"Robert");
    ASSERT_EQ(s_requests.back().kind, "rename");
    EXPECT_EQ(s_requests.back().b, u"Robert");

    // The body of message 39. It carries the new name but not the old one, so the contact has to
    // be found by guid.
    struct {
        uint32_t error;
        uint8_t guid[16];
        char16_t name[FRIEND_NAME_CHARS];
    } renamed{};
    renamed.guid[0] = 5;
    Name(renamed.name, u"Robert");
    Deliver(39, &renamed, sizeof(renamed));
    EXPECT_EQ(std::u16string(bob->friendName), u"Robert");
    EXPECT_EQ(FriendFindByGuid(renamed.guid), bob);
    const auto results = NoticeRecorder::Of(UI_MSG_FRIEND_RENAME_RESULT);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].texts.at(0), u"Robert");

    // The player's own status changes at once, without waiting for an answer, and clearing the
    // list sets it back to unknown.
    FriendSetMyStatus(3);
    EXPECT_EQ(FriendGetMyStatus(), 3u);
    EXPECT_EQ(s_requests.back().kind, "status");
    FriendClear();
    EXPECT_EQ(FriendGetMyStatus(), FRIEND_STATUS_UNKNOWN);
}

} // namespace
