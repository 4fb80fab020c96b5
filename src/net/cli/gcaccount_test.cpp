// The account log-in from the log-in library's token to the stored account state, against the
// Python server of tests/net, and the account messages that change the state later.
#include "net/cli/gcaccount.h"

#include <gtest/gtest.h>

#include "net/gamelib/gmterritory.h"
#include "platform/portal/portal.h"
#include "net/cli/gcportal.h"
#include "net/cli/gcsession_test_util.h"

namespace {

using gctest::Bytes;
using gctest::PostsOf;
using nettest::Hex;

const uint8_t USER_ID[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The count 1 in the account initialiser is the length of this list. Login derives the expected
// token from the same name, so the two must stay equal.
const char16_t* const ONE_ACCOUNT[] = {u"qv1acct"};

// The peer takes and reports blobs as quoted hex, so the bytes 1, 2 become "0102" with the quotes
// included.
std::string HexOf(const uint8_t* p, size_t n) {
    return "\"" + Hex(p, n) + "\"";
}
// Byte arrays travel as decimal lists: 9, 8, 7 gives [9, 8, 7] and an empty input gives [].
std::string Ids(const Bytes& b) {
    std::string s = "[";
    for (size_t i = 0; i < b.size(); ++i)
        s += (i ? ", " : "") + std::to_string(b[i]);
    return s + "]";
}

// Each test starts with the portal loaded and one known account, but with no log-in. Those that
// talk to the server call ConnectAuth and MakeReady before Login, and then play the server's side
// through m_peer with the request id that Login returned.
class GcAccountTest : public gctest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        const PortalTestAccount account = {u"Player@Example.com", u"secret", {},
                                           ONE_ACCOUNT,           1,         false};
        PortalTestAccount a = account;
        memcpy(a.userId, USER_ID, 16);
        PortalStandInConfigure(&a, 1);
        // Starts as true so that the check below proves that GcPortalLoad wrote the flag.
        bool elevation = true;
        ASSERT_TRUE(GcPortalLoad(nullptr, &elevation));
        EXPECT_FALSE(elevation);
    }
    // Undoes SetUp in reverse: the library goes first, then its account table, then the session
    // base.
    void TearDown() override {
        GcPortalUnload();
        PortalStandInConfigure(nullptr, 0);
        SessionTest::TearDown();
    }
    // Logs in through the stand-in; returns the request id that the server saw.
    uint32_t Login(const char16_t* characterName) {
        GcLogin(u"Player@Example.com", u"secret", characterName, u"Second");
        const std::string sent = Expect();
        uint8_t token[16];
        // The expected token is computed here rather than taken from the message, so the
        // comparison below also checks that the token reached the server unchanged.
        PortalStandInToken(USER_ID, u"qv1acct", token);
        EXPECT_EQ(sent.substr(0, 8), "msg 56 [") << sent;
        // Skips the eight characters of "msg 56 [" and stops at the comma after the id. The id is
        // the one field that the test cannot predict, so it is read back and reused in the
        // expected text.
        const uint32_t id = uint32_t(std::stoul(sent.substr(8)));
        // Exactly four characters are copied, so a name passed here must have four, as "Hero"
        // does; a longer one would be cut and fail the comparison. A null name is expected on the
        // wire as an empty string.
        const std::string name =
            characterName ? std::string(characterName, characterName + 4) : std::string();
        EXPECT_EQ(sent, "msg 56 [" + std::to_string(id) + ", " + HexOf(USER_ID, 16) + ", " +
                            HexOf(token, 16) + ", \"" + name + "\", \"Second\"]");
        return id;
    }
    // Message 17 carries most of the account: home territory 4, second value 77, the two access
    // masks, the game entry value (e), the character id (c), account info 9, the value list, byte
    // value 200 and account count 3. The masks are little-endian, so 01 00 .. 40 reads as
    // 0x4000000000000001.
    void AccountReply(uint32_t id, const Bytes& values) {
        m_peer.Send("17 int4 int4 int4 blob8 blob8 blob16 blob16 int4 arr200*1 int1 int4",
                    "[" + std::to_string(id) +
                        ", 4, 77, \"0100000000000040\", \"0200000000000000\", \"" +
                        std::string(32, 'e') + "\", \"" + std::string(32, 'c') + "\", 9, " +
                        Ids(values) + ", 200, 3]");
    }
    // The fill byte is repeated over the 16-byte id so that entries can be told apart, and value
    // comes back as listValue. The three data bytes give a dataBytes of 3.
    void CharacterEntry(uint32_t id, const char* name, uint8_t fill, uint32_t value) {
        m_peer.Send("7 int4 blob16 int4 str20 arr64*1",
                    "[" + std::to_string(id) + ", \"" + Hex(Bytes(16, fill).data(), 16) + "\", " +
                        std::to_string(value) + ", \"" + name + "\", [1, 2, 3]]");
    }
    // Reads the newest message 14, since posts of earlier log-ins stay in the list. With none
    // posted, the check fails and a zeroed result is returned, because a function with a return
    // value cannot use the ASSERT forms.
    static GcLoginResult LastLogin() {
        GcLoginResult r{};
        const std::vector<Bytes> posts = PostsOf(GC_APP_MSG_LOGIN);
        EXPECT_FALSE(posts.empty());
        if (!posts.empty()) {
            EXPECT_EQ(posts.back().size(), sizeof(r));
            memcpy(&r, posts.back().data(), sizeof(r));
        }
        return r;
    }
};

// Separates an empty blob from an unknown one: both have a count of 0, and only the return value
// of GcGetAuthData tells them apart.
TEST_F(GcAccountTest, AnEmptyAccountDataBlobIsKnownAndEmpty) {
    ConnectAuth();
    MakeReady();
    const uint32_t id = Login(u"Hero");
    m_peer.Send("22 int4 arr2048*1", "[" + std::to_string(id) + ", []]");
    AccountReply(id, Bytes{});
    // Message 3 with error 0 completes the request. Whatever should be part of the log-in has to
    // be sent before it.
    m_peer.Send("3 int4 int4", "[" + std::to_string(id) + ", 0]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_LOGIN));
    EXPECT_EQ(LastLogin().error, 0u);
    CArray<uint8_t> blob;
    EXPECT_TRUE(GcGetAuthData(&blob));
    EXPECT_EQ(blob.Count(), 0u);
    // Known and empty: storing nothing sends nothing.
    EXPECT_TRUE(GcStoreAuthData(0, nullptr));
}

TEST_F(GcAccountTest, LoginStoresWhatTheServerAnswered) {
    ConnectAuth();
    MakeReady();
    const uint32_t id = Login(u"Hero");
    CharacterEntry(id, "Hero", 0x11, 5);
    CharacterEntry(id, "Alt", 0x22, 6);
    CharacterEntry(id + 1, "Stranger", 0x33, 7); // another request: ignored
    m_peer.Send("20 int4 int4", "[" + std::to_string(id) + ", 2]");
    m_peer.Send("22 int4 arr2048*1", "[" + std::to_string(id) + ", [9, 8, 7]]");
    m_peer.Send("34 int4 blob12", "[" + std::to_string(id) + ", \"0102030405060708090a0b0c\"]");
    // The values are little-endian 16-bit pairs of id and value: 5, 0, 50, 0 is value 50 for id 5.
    // They are sent out of id order (5, 2, 9) so that the lookups below do not depend on a sorted
    // list.
    AccountReply(id, Bytes{5, 0, 50, 0, 2, 0, 20, 0, 9, 0, 90, 0});
    m_peer.Send("3 int4 int4", "[" + std::to_string(id) + ", 0]");
    // Message 14 is read right after this wait, so the test relies on it having been posted by the
    // time the logged-in message arrives.
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_LOGGED_IN));

    const GcLoginResult r = LastLogin();
    EXPECT_EQ(r.error, 0u);
    EXPECT_EQ(std::u16string(r.accountName), u"Player@Example.com");
    EXPECT_EQ(std::u16string(r.characterName), u"Hero");
    EXPECT_EQ(std::u16string(r.secondName), u"Second");
    EXPECT_EQ(r.homeTerritory, 4u);
    EXPECT_EQ(r.emailStatus, 2u);
    EXPECT_EQ(r.secondValue, 77u);
    EXPECT_EQ(r.accountInfo, 9u);
    EXPECT_EQ(Bytes(r.gameEntryValue, r.gameEntryValue + 16), Bytes(16, 0xEE));
    EXPECT_EQ(Bytes(r.characterId, r.characterId + 16), Bytes(16, 0xCC));
    EXPECT_EQ(r.accessA, 0x4000000000000001u);
    EXPECT_EQ(r.accessB, 2u);
    EXPECT_EQ(r.byteValue, 200u);
    EXPECT_EQ(r.accountCount, 3u);
    EXPECT_EQ(r.has34, 1u);
    EXPECT_EQ(r.bytes34[11], 12);
    // Comparing the whole list also proves that the status was posted only once.
    EXPECT_EQ(PostsOf(GC_APP_MSG_EMAIL_STATUS), std::vector<Bytes>{(Bytes{2, 0, 0, 0})});
    EXPECT_EQ(PostsOf(GC_APP_MSG_LOGGED_IN), std::vector<Bytes>{(Bytes{1, 0, 0, 0})});

    // The state the windows read.
    EXPECT_TRUE(GcIsCharacterLoggedIn());
    EXPECT_EQ(GcGetHomeTerritory(), 4u);
    EXPECT_EQ(GcGetTerritory(), 4u);
    // The keep value is not stored as a territory; the current one stays 4.
    GcSetTerritory(GC_TERRITORY_KEEP);
    EXPECT_EQ(GcGetTerritory(), 4u);
    EXPECT_EQ(GcGetAccountValue(2), 20u);
    EXPECT_EQ(GcGetAccountValue(5), 50u);
    EXPECT_EQ(GcGetAccountValue(9), 90u);
    // An id that the server did not send reads as 0.
    EXPECT_EQ(GcGetAccountValue(3), 0u);
    uint64_t a = 0x4000000000000001u, b = 2;
    // The third argument is the account info 9 from message 17. The getters expand the masks the
    // same way when asked to, and return them as received for 0.
    GmAccountAccessExpand(&a, &b, 9);
    EXPECT_EQ(GcGetAccountAccessA(1), a);
    EXPECT_EQ(GcGetAccountAccessB(1), b);
    EXPECT_EQ(GcGetAccountAccessA(0), 0x4000000000000001u);
    char16_t account[64];
    GcGetAccountName(account, 64);
    EXPECT_EQ(std::u16string(account), u"Player@Example.com");
    GcCharacter c;
    ASSERT_TRUE(GcGetCharacter(1, &c));
    EXPECT_EQ(std::u16string(c.name), u"Alt");
    EXPECT_EQ(c.listValue, 6u);
    EXPECT_EQ(c.dataBytes, 3u);
    EXPECT_EQ(c.id[0], 0x22);
    // Only two entries exist, so the stranger's was not stored. The failed call also clears the
    // entry, which still held a dataBytes of 3 from the call before.
    EXPECT_FALSE(GcGetCharacter(2, &c));
    EXPECT_EQ(c.dataBytes, 0u);
    // A null name stands for the current character, here the one named at log-in.
    GcFindCharacter(nullptr, &c);
    EXPECT_EQ(std::u16string(c.name), u"Hero");
    uint8_t entry[16];
    GcGetGameEntryValue(entry);
    EXPECT_EQ(Bytes(entry, entry + 16), Bytes(16, 0xEE));
    EXPECT_EQ(Expect().substr(0, 8), "msg 15 ["); // the machine report after the account reply

    // The account data blob: the same bytes send nothing; new ones go in pieces of 512.
    CArray<uint8_t> blob;
    EXPECT_TRUE(GcGetAuthData(&blob));
    EXPECT_EQ(blob.Count(), 3u);
    const uint8_t same[3] = {9, 8, 7};
    // No message is expected here. If one were sent, the next Expect would return it in place of
    // message 33.
    EXPECT_TRUE(GcStoreAuthData(3, same));
    Bytes upload(600);
    for (size_t i = 0; i < upload.size(); ++i)
        upload[i] = uint8_t(i);
    EXPECT_TRUE(GcStoreAuthData(uint32_t(upload.size()), upload.data()));
    const std::string head = Expect();
    // Stops the test on a mismatch, because std::stoul throws when the text holds no number.
    ASSERT_EQ(head.substr(0, 8), "msg 33 [");
    const uint32_t uploadId = uint32_t(std::stoul(head.substr(8)));
    EXPECT_EQ(head, "msg 33 [" + std::to_string(uploadId) + ", 600]");
    EXPECT_EQ(Expect(), "msg 32 [" + std::to_string(uploadId) + ", " +
                            Ids(Bytes(upload.begin(), upload.begin() + 512)) + "]");
    // The second piece holds the remaining 88 bytes: 600 - 512.
    EXPECT_EQ(Expect(), "msg 32 [" + std::to_string(uploadId) + ", " +
                            Ids(Bytes(upload.begin() + 512, upload.end())) + "]");
    // Uploads complete by message 3 just as log-ins do, matched by their own request id.
    m_peer.Send("3 int4 int4", "[" + std::to_string(uploadId) + ", 0]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_AUTH_DATA));
    EXPECT_EQ(PostsOf(GC_APP_MSG_AUTH_DATA)[0], Bytes(4, 0));

    // Later changes: masks and values, records and notices.
    m_peer.Send("24 int4 blob8 blob8 arr200*1",
                "[0, \"0800000000000000\", \"0000000000000000\", [7, 0, 70, 0, 1, 0, 10, 0]]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_ACCESS_CHANGED));
    // Message 24 replaces the mask instead of adding to it: the earlier 0x4000000000000001 is gone
    // and only 8 is left.
    EXPECT_EQ(GcGetAccountAccessA(0), 8u);
    EXPECT_EQ(GcGetAccountValue(1), 10u);
    EXPECT_EQ(GcGetAccountValue(7), 70u);
    // Id 5 had the value 50 since the log-in. It is missing from the new list and so reads as 0,
    // which shows that the list is replaced as a whole.
    EXPECT_EQ(GcGetAccountValue(5), 0u);
    m_peer.Send("16 int4 int4 blob16 str20 str20 str256",
                "[1, 0, \"" + std::string(32, 'a') + "\", \"Ann\", \"Bee\", \"hi\"]");
    m_peer.Send("18 int4 int4 blob16 str20 str20 str256",
                "[2, 0, \"" + std::string(32, 'b') + "\", \"Cid\", \"Dee\", \"yo\"]");
    m_peer.Send("19 int4", "[0]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_RECORD_COUNT));
    // The first post carries the id of message 18 (b), not that of message 16 (a), although
    // message 16 came first. Both add a record, but only message 18 announces it.
    EXPECT_EQ(PostsOf(GC_APP_MSG_RECORD_ADDED)[0], Bytes(16, 0xBB));
    EXPECT_EQ(PostsOf(GC_APP_MSG_RECORD_COUNT)[0], (Bytes{2, 0, 0, 0}));
    GcAccountRecord rec;
    ASSERT_TRUE(GcGetFriendInfo(Bytes(16, 0xAA).data(), &rec));
    EXPECT_EQ(std::u16string(rec.firstName), u"Ann");
    EXPECT_EQ(std::u16string(rec.text), u"hi");
    m_peer.Send("12 int4 str20 str256", "[3, \"Eve\", \"hello\"]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_TEXT_NOTICE));
    const Bytes notice = PostsOf(GC_APP_MSG_TEXT_NOTICE)[0];
    // The text starts at offset 44, after a 4-byte value and 20 characters of 2 bytes. "hello" and
    // its terminator take 12 more, which makes 56, and the posted size is two larger: 58.
    EXPECT_EQ(notice.size(), 46u + 12u); // "hello" and its terminator
    EXPECT_EQ(notice[0], 3);
    // The longest text: the posted size reaches two bytes past its terminator, all zero.
    m_peer.Send("12 int4 str20 str256", "[4, \"Eve\", \"" + std::string(255, 'x') + "\"]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_TEXT_NOTICE, 2));
    const Bytes longest = PostsOf(GC_APP_MSG_TEXT_NOTICE).back();
    ASSERT_EQ(longest.size(), 46u + 512u);
    // The last of the 255 characters is at index 254, byte 552; the terminator follows at 554 and
    // the final byte is 557.
    EXPECT_EQ(longest[44 + 254 * 2], 'x');
    EXPECT_EQ(longest[44 + 255 * 2], 0);
    EXPECT_EQ(longest[longest.size() - 1], 0);

    // Log-out empties the account.
    GcLogout();
    EXPECT_EQ(Expect(), "msg 13 [0]");
    EXPECT_FALSE(GcIsCharacterLoggedIn());
    EXPECT_FALSE(GcGetCharacter(0, &c));
    EXPECT_EQ(GcGetAccountAccessA(0), 0u);
    // The same message that reported 1 at log-in now reports 0.
    EXPECT_EQ(PostsOf(GC_APP_MSG_LOGGED_IN).back(), Bytes(4, 0));
}

TEST_F(GcAccountTest, WithoutACharacterNameTheFirstOfTheListBecomesCurrent) {
    ConnectAuth();
    MakeReady();
    const uint32_t id = Login(nullptr);
    CharacterEntry(id, "First", 0x11, 1);
    CharacterEntry(id, "Second", 0x22, 2);
    AccountReply(id, Bytes{});
    m_peer.Send("3 int4 int4", "[" + std::to_string(id) + ", 0]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_LOGIN));
    EXPECT_EQ(std::u16string(GcGetCurrentCharacterName()), u"First");
    EXPECT_EQ(Expect().substr(0, 8), "msg 15 [");
    // Sent because the client picked the character itself. After the log-in with a name, the
    // message following 15 is the upload's 33, with no message 14 between.
    EXPECT_EQ(Expect(), "msg 14 [1]");
}

// A server may send entries without end: the character list and the account records stop at
// their limits (logged), and what was kept stays usable.
TEST_F(GcAccountTest, CharacterEntriesAndAccountRecordsStopAtTheirLimits) {
    ConnectAuth();
    MakeReady();
    const uint32_t id = Login(nullptr);
    // Sends 260 entries: C0 to C255 are kept and C256 to C259 are refused.
    for (uint32_t i = 0; i < GC_MAX_CHARACTERS + 4; ++i)
        CharacterEntry(id, ("C" + std::to_string(i)).c_str(), 0x11, i);
    CharacterEntry(id, "C3", 0x44, 99); // a known name is still updated at the limit
    AccountReply(id, Bytes{});
    m_peer.Send("3 int4 int4", "[" + std::to_string(id) + ", 0]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_LOGIN));
    GcCharacter c;
    EXPECT_TRUE(GcGetCharacter(GC_MAX_CHARACTERS - 1, &c));
    EXPECT_FALSE(GcGetCharacter(GC_MAX_CHARACTERS, &c));
    ASSERT_TRUE(GcGetCharacter(3, &c));
    // C3 was first stored with listValue 3, so 99 proves that the update got through although the
    // list was full.
    EXPECT_EQ(c.listValue, 99u);
    // Sends 1027 records, even turns as message 16 and odd ones as 18. They share one id and still
    // count separately, so records are not merged by id.
    for (uint32_t i = 0; i < GC_MAX_ACCOUNT_RECORDS + 3; ++i)
        m_peer.Send(i % 2 ? "18 int4 int4 blob16 str20 str20 str256"
                          : "16 int4 int4 blob16 str20 str20 str256",
                    "[1, 0, \"" + std::string(32, 'a') + "\", \"Ann\", \"Bee\", \"hi\"]");
    m_peer.Send("19 int4", "[0]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_RECORD_COUNT));
    const uint32_t count = GC_MAX_ACCOUNT_RECORDS;
    EXPECT_EQ(PostsOf(GC_APP_MSG_RECORD_COUNT)[0], Bytes(reinterpret_cast<const uint8_t*>(&count),
                                                        reinterpret_cast<const uint8_t*>(&count) + 4));
    // Of the 1024 records kept, the 512 odd ones came as message 18. Turn 1025 is also odd but is
    // past the limit, so a refused record is not announced.
    EXPECT_EQ(PostsOf(GC_APP_MSG_RECORD_ADDED).size(), size_t(GC_MAX_ACCOUNT_RECORDS / 2));
}

TEST_F(GcAccountTest, ASecondLoginCancelsTheFirstAndClosesTheConnection) {
    ConnectAuth();
    MakeReady();
    const uint32_t id = Login(u"Hero");
    // Had this error been taken for the running request, the log-in would have ended before the
    // second one could cancel it.
    m_peer.Send("27 int4 int4 int4 int4", "[" + std::to_string(id + 5) + ", 1, 2, 0]"); // ignored
    // Called directly because Login would wait for a message 56 from the second request.
    GcLogin(u"Player@Example.com", u"secret", u"Hero", u"Second");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_LOGIN));
    EXPECT_EQ(LastLogin().error, GC_ERROR_CANCELLED);
    EXPECT_EQ(m_peer.Command("waitclose"), "closed");
}

TEST_F(GcAccountTest, ServerErrorsAndLostSessionsReachTheLoginResult) {
    ConnectAuth();
    MakeReady();
    uint32_t id = Login(u"Hero");
    // After the request id come two values that are passed through to values27, and then the
    // error.
    m_peer.Send("27 int4 int4 int4 int4", "[" + std::to_string(id) + ", 31, 32, 14]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_LOGIN));
    GcLoginResult r = LastLogin();
    EXPECT_EQ(r.error, 14u);
    EXPECT_EQ(r.values27[0], 31u);
    EXPECT_EQ(r.values27[1], 32u);
    EXPECT_EQ(PostsOf(GC_APP_MSG_LOGGED_IN).size(), 1u); // error 14 reports the state too

    id = Login(u"Hero");
    EXPECT_EQ(m_peer.Command("close"), "closed");
    // Waits for two posts because the result of the first log-in is still in the list.
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_LOGIN, 2));
    // Nothing reconnects by itself: the known server is now unreachable.
    EXPECT_EQ(LastLogin().error, GC_ERROR_AUTH_UNREACHABLE);
}

// A log-in that ends without the account's data (or with data naming another request) leaves
// it unknown: reading it says so, and nothing is uploaded over it. Reading it ended the program.
TEST_F(GcAccountTest, ALoginWithoutTheAccountDataLeavesItUnknown) {
    ConnectAuth();
    MakeReady();
    const uint32_t id = Login(u"Hero");
    // The data names a request that is not waiting, so it is dropped and does not count as the
    // account's blob.
    m_peer.Send("22 int4 arr2048*1", "[" + std::to_string(id + 9) + ", [1, 2]]");
    AccountReply(id, Bytes{});
    m_peer.Send("3 int4 int4", "[" + std::to_string(id) + ", 0]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_LOGIN));
    EXPECT_EQ(LastLogin().error, 0u);
    CArray<uint8_t> blob;
    // Filled beforehand so that the count of 0 below shows that the failing call empties the
    // array.
    blob.Add(uint8_t(5));
    EXPECT_FALSE(GcGetAuthData(&blob));
    EXPECT_EQ(blob.Count(), 0u);
    const uint8_t data[2] = {1, 2};
    EXPECT_FALSE(GcStoreAuthData(2, data));
}

TEST_F(GcAccountTest, AnUploadWhileTheBlobIsUnknownIsRefused) {
    const uint8_t data[2] = {1, 2};
    EXPECT_FALSE(GcStoreAuthData(2, data));
    // The refusal comes before a transaction is made, so nothing is left queued to be sent once a
    // session exists.
    EXPECT_EQ(GcTransGetHead(), nullptr);
}

} // namespace
