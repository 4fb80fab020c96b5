// Requests of the authentication server against the Python server of tests/net.
#include "qv/net/cli/gcrequest.h"

#include <gtest/gtest.h>

#include "net/services/pncencrypt/gmentropy.h"
#include "qv/net/cli/gcsession_test_util.h"

namespace {

using gctest::Bytes;
using gctest::PostsOf;
using nettest::Hex;

// Messages read like "msg 25 [7, ...": the number after the first bracket is the request id, and
// stoul stops at the comma. Text without a bracket gives 0.
uint32_t IdOf(const std::string& msg) {
    const size_t open = msg.find('[');
    return open == std::string::npos ? 0 : uint32_t(std::stoul(msg.substr(open + 1)));
}

class GcRequestTest : public gctest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        ConnectAuth();
        // The password test feeds this same value into its challenge digest, so the two must
        // change together.
        MakeReady(0x1234);
    }
    // Reads the newest post with this code as a T. The size check reports a mismatch, and the min
    // keeps the copy inside both buffers, with unfilled bytes left zero. EXPECT is used because
    // ASSERT cannot return from a function with a result.
    template <typename T> static T Last(uint32_t code) {
        T r{};
        const std::vector<Bytes> posts = PostsOf(code);
        EXPECT_FALSE(posts.empty());
        if (!posts.empty()) {
            EXPECT_EQ(posts.back().size(), sizeof(T));
            memcpy(&r, posts.back().data(), std::min(sizeof(T), posts.back().size()));
        }
        return r;
    }
    // Plays the server's closing message 3 for a request, then pumps until a post with the given
    // code arrives.
    void Finish(uint32_t id, uint32_t error, uint32_t code) {
        m_peer.Send("3 int4 int4", "[" + std::to_string(id) + ", " + std::to_string(error) + "]");
        ASSERT_TRUE(PumpPosts(code));
    }
};

// The account name is set in mixed case while the expected digests use lower case, so the name
// must be lowered before hashing. The old password appears only inside the challenge digest; the
// new one goes out as its plain password digest.
TEST_F(GcRequestTest, PasswordChangeProvesTheOldPasswordAgainstTheChallenge) {
    GcSetAccountName(u"Me@Example.com");
    GcAccountChangePassword(u"old", u"new");
    const std::string msg = Expect();
    ASSERT_EQ(msg.substr(0, 8), "msg 25 [") << msg;
    // [id, nonce, "challenge", "new digest"]
    const size_t q1 = msg.find('"'), q2 = msg.find('"', q1 + 1);
    // The four quotes enclose the two hex texts: q1 to q2 the challenge, q3 to q4 the new digest.
    const size_t q3 = msg.find('"', q2 + 1), q4 = msg.find('"', q3 + 1);
    const uint32_t nonce = uint32_t(std::stoul(msg.substr(msg.find(',') + 1)));
    uint8_t oldDigest[20], challenge[20], newDigest[20];
    GmPasswordDigest(u"me@example.com", u"old", oldDigest);
    GmChallengeDigest(nonce, 0x1234, oldDigest, challenge);
    GmPasswordDigest(u"me@example.com", u"new", newDigest);
    EXPECT_EQ(msg.substr(q1 + 1, q2 - q1 - 1), Hex(challenge, 20));
    EXPECT_EQ(msg.substr(q3 + 1, q4 - q3 - 1), Hex(newDigest, 20));
    Finish(IdOf(msg), 0, GC_APP_MSG_PASSWORD_CHANGED);
    EXPECT_EQ(PostsOf(GC_APP_MSG_PASSWORD_CHANGED)[0].size(), 132u);
}

TEST_F(GcRequestTest, ChangingTheEmailToTheSameAddressSendsAnEmptyText) {
    GcSetAccountName(u"me@example.com");
    GcAccountChangeEmail(u"ME@Example.COM", u"pw");
    const std::string msg = Expect();
    ASSERT_EQ(msg.substr(0, 7), "msg 5 [");
    EXPECT_EQ(msg.substr(msg.size() - 5), ", \"\"]");
    Finish(IdOf(msg), 0, GC_APP_MSG_EMAIL_CHANGED);

    GcAccountChangeEmail(u"Other@Example.com", u"pw");
    const std::string other = Expect();
    // A different address goes out in lower case; the tail is 22 characters, 17 of them the
    // address.
    EXPECT_EQ(other.substr(other.size() - 22), ", \"other@example.com\"]");
}

// The total takes every pair, 5 + 6 + 7 + 8 = 26, while indexes 11 and 200 fall outside the 11
// stored counts and leave no entry.
TEST_F(GcRequestTest, DistrictCountsAddEveryCountButStoreOnlyKnownIndexes) {
    GcQueryDistrictCounts(1, 2, 3);
    const std::string msg = Expect();
    const uint32_t id = IdOf(msg);
    // The message carries the second and third arguments swapped, 1, 3, 2, but the posted result
    // returns them in call order.
    EXPECT_EQ(msg, "msg 11 [" + std::to_string(id) + ", 1, 3, 2]");
    m_peer.Send("26 int4 {int1 int1}11",
                "[" + std::to_string(id) + ", [[0, 5], [10, 6], [11, 7], [200, 8]]]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_DISTRICT_COUNTS));
    // Mirrors the posted data: 5 words and 11 counts, 64 bytes, which Last compares with the
    // post's size.
    struct {
        uint32_t error, a, b, c, total, counts[11];
    } r = Last<decltype(r)>(GC_APP_MSG_DISTRICT_COUNTS);
    EXPECT_EQ(r.error, 0u);
    EXPECT_EQ(r.a, 1u);
    EXPECT_EQ(r.b, 2u);
    EXPECT_EQ(r.c, 3u);
    EXPECT_EQ(r.total, 26u);
    EXPECT_EQ(r.counts[0], 5u);
    EXPECT_EQ(r.counts[10], 6u);
}

TEST_F(GcRequestTest, DeletingTheCurrentCharacterReportsTheLoggedInState) {
    GcSetCurrentCharacter(u"Hero", nullptr);
    GcDeleteCharacter(u"Other");
    std::string msg = Expect();
    EXPECT_EQ(msg, "msg 7 [" + std::to_string(IdOf(msg)) + ", \"Other\"]");
    Finish(IdOf(msg), 0, GC_APP_MSG_CHARACTER_DELETED);
    EXPECT_EQ(std::u16string(GcGetCurrentCharacterName()), u"Hero");
    EXPECT_TRUE(PostsOf(GC_APP_MSG_LOGGED_IN).empty());

    GcDeleteCharacter(u"Hero");
    msg = Expect();
    // Deleting the current character is awaited through the logged-in post, which the deletion of
    // "Other" did not cause.
    Finish(IdOf(msg), 0, GC_APP_MSG_LOGGED_IN);
    EXPECT_EQ(std::u16string(GcGetCurrentCharacterName()), u"");
    GcCharacter c;
    GcFindCharacter(u"Hero", &c);
    // The deleted character can still be looked up, now with the deleted status.
    EXPECT_EQ(c.status, GC_CHARACTER_DELETED_STATUS);
}

TEST_F(GcRequestTest, NameRequestTakesTheIdFromTheAccountReply) {
    GcCharacterNameRequest(u"Newbie");
    const std::string msg = Expect();
    const uint32_t id = IdOf(msg);
    EXPECT_EQ(msg, "msg 10 [" + std::to_string(id) + ", \"Newbie\"]");
    // The account reply comes before the closing message and carries the same request id. Its last
    // blob, 32 hex sevens, is the character id expected below as 16 bytes of 0x77.
    m_peer.Send("17 int4 int4 int4 blob8 blob8 blob16 blob16 int4 arr200*1 int1 int4",
                "[" + std::to_string(id) +
                    ", 0, 0, \"0000000000000000\", \"0000000000000000\", \"" +
                    std::string(32, '0') + "\", \"" + std::string(32, '7') + "\", 0, [], 0, 0]");
    Finish(id, 0, GC_APP_MSG_CHARACTER_NAME);
    uint8_t charId[16];
    GcGetCurrentCharacterId(charId);
    EXPECT_EQ(Bytes(charId, charId + 16), Bytes(16, 0x77));
    EXPECT_EQ(PostsOf(GC_APP_MSG_CHARACTER_NAME)[0].size(), 88u);
}

TEST_F(GcRequestTest, GameLoginEndsWithTheServerAndSetsTheTerritory) {
    GcGameLogin();
    const std::string msg = Expect();
    const uint32_t id = IdOf(msg);
    EXPECT_EQ(msg, "msg 41 [" + std::to_string(id) + ", 11, 0, 0, 0, 0]");
    NetAddr addr{};
    ASSERT_TRUE(NetAddrParse(&addr, "10.0.0.7:6112", 0));
    m_peer.Send("9 int4 int4 int4 blob24 int4",
                "[" + std::to_string(id) + ", 21, 22, \"" +
                    Hex(reinterpret_cast<const uint8_t*>(&addr), 24) + "\", 23]");
    // Waits for the logged-in post, by which time the game login result must have been posted too.
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_LOGGED_IN));
    struct {
        uint32_t error, gameType, b, c, territory, value;
        uint8_t characterId[16], extra[16];
        NetAddr addr;
        uint32_t serverValue;
    } r = Last<decltype(r)>(GC_APP_MSG_GAME_LOGIN);
    EXPECT_EQ(r.error, 0u);
    // The result holds the reply's 21 and 22 rather than the 11 and 0 that were sent.
    EXPECT_EQ(r.gameType, 21u);
    EXPECT_EQ(r.b, 22u);
    EXPECT_EQ(r.serverValue, 23u);
    EXPECT_EQ(memcmp(&r.addr, &addr, 24), 0);

    // The second form for game type 2.
    uint8_t extra[16];
    memset(extra, 0xE1, 16);
    GcLoginCharacter(2, 5, 6, 4, u"Hero", nullptr, extra, 9);
    const std::string second = Expect();
    EXPECT_EQ(second, "msg 37 [" + std::to_string(IdOf(second)) + ", 2, 5, 6, 4, \"" +
                          Hex(extra, 16) + "\"]");
    // The name is current although no reply to this request was sent.
    EXPECT_EQ(std::u16string(GcGetCurrentCharacterName()), u"Hero");
}

} // namespace
