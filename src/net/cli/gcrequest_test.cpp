// Requests of the authentication server against the Python server of tests/net.
#include "net/cli/gcrequest.h"

#include <gtest/gtest.h>

#include "base/rtl/mem.h"
#include "net/pncencrypt/gmentropy.h"
#include "net/cli/gcsession_test_util.h"

namespace {

using gctest::Bytes;
using gctest::PostsOf;
using nettest::Hex;

uint32_t IdOf(const std::string& msg) {
    const size_t open = msg.find('[');
    return open == std::string::npos ? 0 : uint32_t(std::stoul(msg.substr(open + 1)));
}

class GcRequestTest : public gctest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        ConnectAuth();
        MakeReady(0x1234);
    }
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
    void Finish(uint32_t id, uint32_t error, uint32_t code) {
        m_peer.Send("3 int4 int4", "[" + std::to_string(id) + ", " + std::to_string(error) + "]");
        ASSERT_TRUE(PumpPosts(code));
    }
};

TEST_F(GcRequestTest, PasswordChangeProvesTheOldPasswordAgainstTheChallenge) {
    GcSetAccountName(u"Me@Example.com");
    GcAccountChangePassword(u"old", u"new");
    const std::string msg = Expect();
    ASSERT_EQ(msg.substr(0, 8), "msg 25 [") << msg;
    // [id, nonce, "challenge", "new digest"]
    const size_t q1 = msg.find('"'), q2 = msg.find('"', q1 + 1);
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
    EXPECT_EQ(other.substr(other.size() - 22), ", \"other@example.com\"]");
}

TEST_F(GcRequestTest, DistrictCountsAddEveryCountButStoreOnlyKnownIndexes) {
    GcQueryDistrictCounts(1, 2, 3);
    const std::string msg = Expect();
    const uint32_t id = IdOf(msg);
    EXPECT_EQ(msg, "msg 11 [" + std::to_string(id) + ", 1, 3, 2]");
    m_peer.Send("26 int4 {int1 int1}11",
                "[" + std::to_string(id) + ", [[0, 5], [10, 6], [11, 7], [200, 8]]]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_DISTRICT_COUNTS));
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
    Finish(IdOf(msg), 0, GC_APP_MSG_LOGGED_IN);
    EXPECT_EQ(std::u16string(GcGetCurrentCharacterName()), u"");
    GcCharacter c;
    GcFindCharacter(u"Hero", &c);
    EXPECT_EQ(c.status, GC_CHARACTER_DELETED_STATUS);
}

TEST_F(GcRequestTest, NameRequestTakesTheIdFromTheAccountReply) {
    GcCharacterNameRequest(u"Newbie");
    const std::string msg = Expect();
    const uint32_t id = IdOf(msg);
    EXPECT_EQ(msg, "msg 10 [" + std::to_string(id) + ", \"Newbie\"]");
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
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_LOGGED_IN));
    struct {
        uint32_t error, gameType, b, c, territory, value;
        uint8_t characterId[16], extra[16];
        NetAddr addr;
        uint32_t serverValue;
    } r = Last<decltype(r)>(GC_APP_MSG_GAME_LOGIN);
    EXPECT_EQ(r.error, 0u);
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
    EXPECT_EQ(std::u16string(GcGetCurrentCharacterName()), u"Hero");
}

// Values of a catalogue entry: a value, twelve floats and a name.
std::string CatalogEntry(uint32_t id, uint32_t value, float base) {
    float floats[12];
    for (int k = 0; k < 12; ++k)
        floats[k] = base + float(k);
    const auto* bytes = reinterpret_cast<const uint8_t*>(floats);
    return "[" + std::to_string(id) + ", " + std::to_string(value) + ", \"" + Hex(bytes, 16) +
           "\", \"" + Hex(bytes + 16, 16) + "\", \"" + Hex(bytes + 32, 16) + "\", \"Item" +
           std::to_string(value) + "\"]";
}
constexpr const char* CATALOG_ENTRY = "35 int4 int4 blob16 blob16 blob16 str16";

float FloatAt(const Bytes& data, uint32_t offset) {
    float f;
    memcpy(&f, data.data() + offset, 4);
    return f;
}
uint32_t WordAt(const Bytes& data, uint32_t offset) {
    uint32_t v;
    memcpy(&v, data.data() + offset, 4);
    return v;
}

TEST_F(GcRequestTest, CatalogueEntriesFillPlanesByFloatAndTheEndStoresBThenA) {
    GcStoreRequestCatalogAlt();
    std::string msg = Expect();
    uint32_t id = IdOf(msg);
    EXPECT_EQ(msg, "msg 48 [" + std::to_string(id) + "]");
    m_peer.Send(CATALOG_ENTRY, CatalogEntry(id, 501, 10.0f));
    m_peer.Send(CATALOG_ENTRY, CatalogEntry(id, 502, 20.0f));
    m_peer.Send("29 int4 int4 int4", "[" + std::to_string(id) + ", 7, 8]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_STORE_CATALOG));
    const Bytes r = PostsOf(GC_APP_MSG_STORE_CATALOG)[0];
    ASSERT_EQ(r.size(), size_t(GC_CATALOG_BYTES));
    EXPECT_EQ(WordAt(r, 0), 0u);
    EXPECT_EQ(WordAt(r, GC_CATALOG_OFS_B), 8u);
    EXPECT_EQ(WordAt(r, GC_CATALOG_OFS_A), 7u);
    EXPECT_EQ(WordAt(r, GC_CATALOG_OFS_COUNT), 2u);
    EXPECT_EQ(WordAt(r, GC_CATALOG_OFS_VALUES + 4), 502u);
    // Plane 5 holds float 1 of the second 16-byte value: the entry's sixth float.
    EXPECT_EQ(FloatAt(r, GC_CATALOG_OFS_PLANES + 5 * 512 + 0), 15.0f);
    EXPECT_EQ(FloatAt(r, GC_CATALOG_OFS_PLANES + 11 * 512 + 4), 31.0f);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(r.data() + GC_CATALOG_OFS_NAME)),
              u"Item502");

    // 128 entries fit; the 129th ends the request with error 10.
    for (uint32_t extra : {0u, 1u}) {
        GcStoreRequestCatalog();
        msg = Expect();
        id = IdOf(msg);
        EXPECT_EQ(msg, "msg 39 [" + std::to_string(id) + "]");
        for (uint32_t i = 0; i < GC_CATALOG_ENTRIES + extra; ++i)
            m_peer.Send(CATALOG_ENTRY, CatalogEntry(id, i, 0.0f));
        if (!extra)
            m_peer.Send("29 int4 int4 int4", "[" + std::to_string(id) + ", 1, 2]");
        ASSERT_TRUE(PumpPosts(GC_APP_MSG_STORE_CATALOG, 2 + extra));
        const Bytes full = PostsOf(GC_APP_MSG_STORE_CATALOG).back();
        EXPECT_EQ(WordAt(full, 0), extra ? GC_ERROR_CATALOG_FULL : 0u);
        EXPECT_EQ(WordAt(full, GC_CATALOG_OFS_COUNT), GC_CATALOG_ENTRIES);
    }
}

TEST_F(GcRequestTest, CardPurchaseSendsThePaymentTextsOnlyEncrypted) {
    const uint32_t ids[] = {11, 12}, counts[] = {1, 3}, values[] = {1, 2, 3, 4, 5};
    struct Case {
        const char16_t* date;
        const char* sent;
    } cases[] = {{u"1/23", "01/23"}, {u"12/23", "12/23"}};
    for (const Case& c : cases) {
        GcStoreCardText text{};
        text.s1 = u"Given";
        text.paymentA = u"4111222233334444";
        text.paymentB = u"987";
        text.date = c.date;
        text.s11 = u"eleven";
        GcStoreCardPurchase(2, ids, counts, values, text);
        const std::string msg = Expect();
        const uint32_t id = IdOf(msg);
        // [id, five values, "256 bytes", tail, s1, s2, s3, s4, s5, s6, date, s7 .. s11, ids, counts]
        const std::string head = "msg 54 [" + std::to_string(id) + ", 1, 2, 3, 4, 5, \"";
        ASSERT_EQ(msg.substr(0, head.size()), head) << msg;
        const size_t blobEnd = msg.find('"', head.size());
        EXPECT_EQ(blobEnd - head.size(), 512u);
        EXPECT_EQ(msg.substr(blobEnd + 1),
                  ", \"44\", \"Given\", \"\", \"\", \"\", \"\", \"\", \"" + std::string(c.sent) +
                      "\", \"\", \"\", \"\", \"\", \"eleven\", [11, 12], [1, 3]]");
        // The card number is only inside the encrypted blob, whose hex may hold any digits.
        EXPECT_EQ(msg.substr(blobEnd).find("4111"), std::string::npos);

        // Message 30 fills the price block with B and the third float negated.
        const float f[5] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
        uint32_t w[5];
        memcpy(w, f, sizeof(w));
        std::string price = "[" + std::to_string(id) + ", 100, 200, 300";
        for (uint32_t x : w)
            price += ", " + std::to_string(x);
        m_peer.Send("30 int4 int4 int4 int4 int4 int4 int4 int4 int4", price + "]");
        m_peer.Send("28 int4 int4", "[" + std::to_string(id) + ", 9]");
        Finish(id, 0, GC_APP_MSG_STORE_CARD_PURCHASE);
    }
    const Bytes r = PostsOf(GC_APP_MSG_STORE_CARD_PURCHASE).back();
    ASSERT_EQ(r.size(), 36u);
    EXPECT_EQ(WordAt(r, 4), 100u);  // A
    EXPECT_EQ(WordAt(r, 8), 300u);  // C
    EXPECT_EQ(WordAt(r, 12), 200u); // B
    EXPECT_EQ(FloatAt(r, 24), -3.5f);
    EXPECT_EQ(FloatAt(r, 32), 5.5f);
}

TEST_F(GcRequestTest, CheckoutPutsTheSecondListFirstAndLeavesBOut) {
    const uint32_t ids[] = {5, 6, 7}, values[] = {50, 60, 70};
    GcStoreCheckout(3, ids, values);
    std::string msg = Expect();
    uint32_t id = IdOf(msg);
    EXPECT_EQ(msg, "msg 43 [" + std::to_string(id) + ", [5, 6, 7], [50, 60, 70]]");
    m_peer.Send("30 int4 int4 int4 int4 int4 int4 int4 int4 int4",
                "[" + std::to_string(id) + ", 1, 2, 3, 0, 0, 0, 0, 0]");
    m_peer.Send("31 int4 arr16*4 arr16*4", "[" + std::to_string(id) + ", [1, 2], [3, 4]]");
    Finish(id, 0, GC_APP_MSG_STORE_CHECKOUT);
    const Bytes r = PostsOf(GC_APP_MSG_STORE_CHECKOUT)[0];
    ASSERT_EQ(r.size(), 168u);
    EXPECT_EQ(WordAt(r, 4), 1u);
    EXPECT_EQ(WordAt(r, 8), 3u);
    EXPECT_EQ(WordAt(r, 12), 0u); // no B for a checkout
    EXPECT_EQ(WordAt(r, 36), 2u);
    EXPECT_EQ(WordAt(r, 40), 3u);
    EXPECT_EQ(WordAt(r, 44), 4u);
    EXPECT_EQ(WordAt(r, 104), 1u);
    EXPECT_EQ(WordAt(r, 108), 2u);

    // Lists of different lengths break the protocol: the session ends and so does the request.
    GcStoreCheckout(1, ids, values);
    msg = Expect();
    id = IdOf(msg);
    m_peer.Send("31 int4 arr16*4 arr16*4", "[" + std::to_string(id) + ", [1, 2], [3]]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_STORE_CHECKOUT, 2));
    EXPECT_NE(WordAt(PostsOf(GC_APP_MSG_STORE_CHECKOUT)[1], 0), 0u);
}

TEST_F(GcRequestTest, PhoneInstanceAndPurchaseRequestsCarryTheirFields) {
    GcStorePhoneRequest(3, 4);
    std::string msg = Expect();
    uint32_t id = IdOf(msg);
    EXPECT_EQ(msg, "msg 52 [" + std::to_string(id) + ", 3, 4]");
    m_peer.Send("36 int4 int4 int4 str4 str20 str16",
                "[" + std::to_string(id) + ", 7, 8, \"abc\", \"phone\", \"code\"]");
    Finish(id, 0, GC_APP_MSG_STORE_PHONE);
    const Bytes phone = PostsOf(GC_APP_MSG_STORE_PHONE)[0];
    ASSERT_EQ(phone.size(), 92u);
    EXPECT_EQ(WordAt(phone, 4), 7u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(phone.data() + 12)), u"abc");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(phone.data() + 20)), u"phone");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(phone.data() + 60)), u"code");

    GcStoreRequestInstance(1, 2, 3, u"inst");
    msg = Expect();
    EXPECT_EQ(msg, "msg 51 [" + std::to_string(IdOf(msg)) + ", 1, 2, 3, \"inst\"]");
    Finish(IdOf(msg), 0, GC_APP_MSG_STORE_INSTANCE);
    EXPECT_EQ(PostsOf(GC_APP_MSG_STORE_INSTANCE)[0].size(), 36u);

    GcStoreRequestCard(u"card", u"x");
    msg = Expect();
    id = IdOf(msg);
    EXPECT_EQ(msg, "msg 36 [" + std::to_string(id) + ", \"card\", \"x\"]");
    m_peer.Send("28 int4 int4", "[" + std::to_string(id) + ", 77]");
    Finish(id, 0, GC_APP_MSG_STORE_OFFER);
    EXPECT_EQ(WordAt(PostsOf(GC_APP_MSG_STORE_OFFER)[0], 4), 77u);

    const uint32_t five[] = {1, 2, 3, 4, 5};
    const char16_t* texts[GC_STORE_PURCHASE_TEXTS] = {};
    texts[2] = u"third";
    GcStorePurchase(five, texts);
    msg = Expect();
    EXPECT_EQ(msg.substr(0, 8), "msg 31 [");
    EXPECT_NE(msg.find(", 1, 2, 3, 4, 5, \"\", \"\", \"third\", \"\""), std::string::npos) << msg;
}

} // namespace

TEST_F(GcRequestTest, FriendLoginGoesWholeOrNotAtAll) {
    // Refused answers send nothing: the first message the server sees is the good one.
    struct Case {
        const char16_t* answer;
        bool sent;
    };
    const Case cases[] = {
        {u"1234567890", false}, // one past the field: never cut to nine
        {u"12345678901234567890123456789012", false},
        {u"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GcFriendLogin(c.answer), c.sent);
    EXPECT_TRUE(PostsOf(GC_APP_MSG_FRIEND_LOGIN).empty());

    ASSERT_TRUE(GcFriendLogin(u"123456789"));
    std::string msg = Expect();
    uint32_t id = IdOf(msg);
    EXPECT_EQ(msg, "msg 50 [" + std::to_string(id) + ", \"123456789\"]");
    Finish(id, 0, GC_APP_MSG_FRIEND_LOGIN);
    EXPECT_EQ(Last<uint32_t>(GC_APP_MSG_FRIEND_LOGIN), 0u);

    // The server's refusal comes back as the error word.
    ASSERT_TRUE(GcFriendLogin(u"42"));
    msg = Expect();
    id = IdOf(msg);
    EXPECT_EQ(msg, "msg 50 [" + std::to_string(id) + ", \"42\"]");
    m_peer.Send("3 int4 int4", "[" + std::to_string(id) + ", 35]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_FRIEND_LOGIN, 2));
    EXPECT_EQ(Last<uint32_t>(GC_APP_MSG_FRIEND_LOGIN), 35u);
}

TEST_F(GcRequestTest, FriendLoginIsWipedOnceSentWhileTheReplyIsAwaited) {
    const char16_t answer[] = u"918273645";
    ASSERT_TRUE(GcFriendLogin(answer));
    const std::string msg = Expect();
    EXPECT_EQ(msg, "msg 50 [" + std::to_string(IdOf(msg)) + ", \"918273645\"]");
    const GcTrans* pending = GcTransFind(IdOf(msg));
    ASSERT_NE(pending, nullptr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pending);
    const size_t size = MemSize(pending);
    const size_t need = sizeof(answer) - sizeof(char16_t);
    ASSERT_GE(size, need);
    for (size_t at = 0; at + need <= size; ++at)
        ASSERT_NE(memcmp(bytes + at, answer, need), 0) << "answer still held at byte " << at;
    Finish(IdOf(msg), 0, GC_APP_MSG_FRIEND_LOGIN);
}
