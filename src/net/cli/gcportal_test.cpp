// The log-in library's flow over the local stand-in: what the game sees for each outcome.
#include "net/cli/gcportal.h"

#include <gtest/gtest.h>

#include "event/event.h"
#include "platform/portal/portal.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcsession_test_util.h"

namespace {

using gctest::Bytes;
using gctest::PostsOf;

const char16_t* const NONE[] = {u""};
const char16_t* const ONE[] = {u"solo"};
const char16_t* const TWO[] = {u"first", u"second"};

// The connection layer's events while a recording replays.
constexpr GcConnEventProcs REPLAYING = {
    .post = gctest::PostToMailbox,
    .postActive = gctest::PostToMailbox,
    .isPlayback = [] { return true; },
};

class GcPortalTest : public gctest::SessionTest {
  protected:
    void TearDown() override {
        GcPortalUnload();
        PortalStandInConfigure(nullptr, 0);
        SessionTest::TearDown();
    }
    static void Configure(const char16_t* const* accounts, uint32_t count, bool secondary) {
        PortalTestAccount a = {u"me@example.com", u"pw", {}, accounts, count, secondary};
        a.userId[0] = 0x5A;
        PortalStandInConfigure(&a, 1);
    }
    static void Load() {
        bool elevation = false;
        ASSERT_TRUE(GcPortalLoad(nullptr, &elevation));
    }
    static GcLoginResult Result() {
        GcLoginResult r{};
        const std::vector<Bytes> posts = PostsOf(GC_APP_MSG_LOGIN);
        EXPECT_EQ(posts.size(), 1u);
        if (!posts.empty() && posts.back().size() == sizeof(r))
            memcpy(&r, posts.back().data(), sizeof(r));
        return r;
    }
    static bool LoginPending() {
        GcTrans* head = GcTransGetHead();
        return head && head->m_kind == GC_TRANS_KIND_LOGIN;
    }
};

TEST_F(GcPortalTest, FailuresOfTheFlowReachTheGameAsLoginResults) {
    struct Row {
        const char* name;
        bool load;
        const char16_t* const* accounts;
        uint32_t count;
        const char16_t* password;
        uint32_t error;
        uint16_t status0;
    } rows[] = {
        {"library not loaded", false, ONE, 1, u"pw", GC_PORTAL_ERROR_NOT_LOADED, 0},
        {"no portal", true, nullptr, 0, u"pw", GC_PORTAL_ERROR_LOGIN, 42},
        {"wrong password", true, ONE, 1, u"bad", PORTAL_ERROR_BAD_CREDENTIALS,
         PORTAL_ERROR_BAD_CREDENTIALS},
        {"no game account", true, NONE, 0, u"pw", GC_PORTAL_ERROR_NO_ACCOUNT, 0},
        {"two game accounts", true, TWO, 2, u"pw", GC_PORTAL_ERROR_TOO_MANY_ACCOUNTS, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        gctest::s_posted.clear();
        if (r.accounts)
            Configure(r.accounts, r.count, false);
        else
            PortalStandInConfigure(nullptr, 0);
        if (r.load)
            Load();
        GcSetAccountName(u"old@example.com");
        GcLogin(u"me@example.com", r.password, u"Hero", u"");
        const GcLoginResult result = Result();
        EXPECT_EQ(result.error, r.error);
        EXPECT_EQ(result.portalStatus[0], r.status0);
        if (r.load) {
            EXPECT_EQ(std::u16string(result.accountName), u"old@example.com");
        }
        EXPECT_FALSE(LoginPending());
        GcPortalUnload();
    }
    EXPECT_EQ(gctest::LogCount("Too many Qv1 accounts associated with this portal account (n=2)"),
              1);
    EXPECT_EQ(gctest::LogCount("No Qv1 account associated with this portal account"), 1);
}

TEST_F(GcPortalTest, OneGameAccountGetsATokenAndTheLoginRequest) {
    Configure(ONE, 1, false);
    Load();
    GcLogin(u"ME@example.com", u"pw", nullptr, u"Two");
    EXPECT_TRUE(PostsOf(GC_APP_MSG_LOGIN).empty());
    ASSERT_TRUE(LoginPending());
    EXPECT_EQ(std::u16string(GcGetSecondName()), u"Two");
    GcTransDestroyAll();

    // A null password asks again for a token of the account already chosen.
    GcLogin(nullptr, nullptr, u"Hero", nullptr);
    EXPECT_TRUE(LoginPending());
}

TEST_F(GcPortalTest, SeveralGameAccountsLetThePlayerChoose) {
    Configure(TWO, 2, false);
    Load();
    GcLogin(u"me@example.com", u"pw", u"Hero", u"");
    EXPECT_EQ(Result().error, GC_PORTAL_ERROR_TOO_MANY_ACCOUNTS);
    const char16_t* const* list = nullptr;
    uint32_t count = 0;
    GcPortalGetGameAccounts(&list, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::u16string(list[1]), u"second");
    GcSetAccountEmail(u"second");
    EXPECT_TRUE(LoginPending());
}

// Only the failures of the library's own calls carry its status words; a list of several game
// accounts is not one.
TEST_F(GcPortalTest, SeveralGameAccountsReportNoStatusWords) {
    PortalNotifyRecord rec{};
    rec.error = 7;
    rec.status[0] = 8;
    rec.status[2] = 9;
    rec.accounts = TWO;
    rec.accountCount = 2;
    GcPortalNotifyProc(PORTAL_NOTIFY_GAME_ACCOUNTS, 0, &rec);
    const GcLoginResult result = Result();
    EXPECT_EQ(result.error, GC_PORTAL_ERROR_TOO_MANY_ACCOUNTS);
    for (uint16_t word : result.portalStatus)
        EXPECT_EQ(word, 0);
}

TEST_F(GcPortalTest, ASecondFactorIsAskedOfTheGame) {
    Configure(ONE, 1, true);
    Load();
    GcLogin(u"me@example.com", u"pw", u"Hero", u"");
    EXPECT_EQ(PostsOf(GC_APP_MSG_SECONDARY_AUTH), std::vector<Bytes>{(Bytes{1, 0, 0, 0})});
    EXPECT_FALSE(LoginPending());
    GcPortalLoginSecondaryAuth(u"123456", 1);
    EXPECT_TRUE(LoginPending());
}

// The application message that marks where the game token started the log-in; true when a
// handler took it.
bool DeliverTokenMark() {
    const EventAppMsgPayload msg = {GC_APP_MSG_PORTAL_TOKEN, 0, 0};
    int stop = 0;
    const EventHdr hdr = {EVENT_MODE_REPLAYED, EVENT_APP_MSG, sizeof(msg), &stop, nullptr};
    GcPortalAppMessage(&hdr, &msg);
    return stop != 0;
}

// Live, the token marks the event stream ahead of the log-in request it starts (a recording
// keeps where the log-in began); a flow that fails marks nothing, and the mark itself starts
// nothing.
TEST_F(GcPortalTest, TheTokenMarksWhereTheLiveLoginBegan) {
    Configure(ONE, 1, false);
    Load();
    GcLogin(u"me@example.com", u"bad", u"Hero", u"");
    EXPECT_EQ(Result().error, PORTAL_ERROR_BAD_CREDENTIALS);
    EXPECT_TRUE(PostsOf(GC_APP_MSG_PORTAL_TOKEN).empty());
    GcLogin(u"me@example.com", u"pw", u"Hero", u"");
    ASSERT_EQ(PostsOf(GC_APP_MSG_PORTAL_TOKEN), std::vector<Bytes>{Bytes{}});
    EXPECT_TRUE(LoginPending());
    GcTransDestroyAll();
    EXPECT_TRUE(DeliverTokenMark());
    EXPECT_FALSE(LoginPending());
}

// A replay's typed password is the recording's '*'s, which the library would refuse: the
// replay asks the library nothing. Where the live run asked it, the replayed token mark starts
// the log-in request (the servers' recorded answers follow from the log); a mark the replay
// did not ask for, or a second one, starts none, nor does one after a cancelled log-in.
TEST_F(GcPortalTest, AReplayLogsInWhereTheRecordingMarksTheToken) {
    Configure(TWO, 2, true);
    Load();
    GcConnEventInstall(&REPLAYING);
    const struct {
        const char* name;
        void (*ask)();
        bool started;
    } rows[] = {
        {"nothing asked", [] {}, false},
        {"log-in", [] { GcLogin(u"me@example.com", u"**", u"Hero", u"Two"); }, true},
        {"new token", [] { GcLogin(nullptr, nullptr, u"Hero", nullptr); }, true},
        {"chosen account", [] { GcSetAccountEmail(u"second"); }, true},
        {"second factor", [] { GcPortalLoginSecondaryAuth(u"123456", 1); }, true},
        {"cancelled", [] {
             GcLogin(u"me@example.com", u"**", u"Hero", u"");
             GcPortalCancelLogin();
         }, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        gctest::s_posted.clear();
        r.ask();
        if (&r == &rows[1]) { // the log-in keeps its second name
            EXPECT_EQ(std::u16string(GcGetSecondName()), u"Two");
        }
        // The library answered nothing: no failure, no second-factor request, no log-in yet.
        EXPECT_TRUE(gctest::s_posted.empty());
        EXPECT_FALSE(LoginPending());
        EXPECT_TRUE(DeliverTokenMark());
        EXPECT_EQ(LoginPending(), r.started);
        GcTransDestroyAll();
        DeliverTokenMark();
        EXPECT_FALSE(LoginPending());
    }

    // Live again, the library answers as before: the replay's '*'s are a wrong password.
    static constexpr GcConnEventProcs live = {
        .post = gctest::PostToMailbox,
        .postActive = gctest::PostToMailbox,
        .isPlayback = gctest::NotPlayback,
    };
    GcConnEventInstall(&live);
    gctest::s_posted.clear();
    GcLogin(u"me@example.com", u"**", u"Hero", u"");
    EXPECT_EQ(Result().error, PORTAL_ERROR_BAD_CREDENTIALS);
    EXPECT_FALSE(LoginPending());
}

// What a replay's request, started at the recorded token mark, carries: no user id and no token.
// The stand-in here would accept the replay's password, so a request that asked the library
// would carry its user id and token.
TEST_F(GcPortalTest, AReplaysLoginRequestCarriesNoUserIdOrToken) {
    PortalTestAccount a = {u"me@example.com", u"**", {}, ONE, 1, false};
    a.userId[0] = 0x5A;
    PortalStandInConfigure(&a, 1);
    Load();
    ConnectAuth();
    MakeReady();
    GcConnEventInstall(&REPLAYING);
    const std::string zeros = "\"" + std::string(32, '0') + "\"";
    for (const char16_t* password : {u"**", static_cast<const char16_t*>(nullptr)}) {
        GcLogin(password ? u"me@example.com" : nullptr, password, u"Hero", u"Two");
        ASSERT_TRUE(DeliverTokenMark());
        const std::string sent = Expect();
        ASSERT_EQ(sent.substr(0, 8), "msg 56 [") << sent;
        const std::string id = std::to_string(std::stoul(sent.substr(8)));
        EXPECT_EQ(sent, "msg 56 [" + id + ", " + zeros + ", " + zeros + ", \"Hero\", \"Two\"]");
        EXPECT_TRUE(PostsOf(GC_APP_MSG_LOGIN).empty());
        GcTransDestroyAll();
    }
}

TEST_F(GcPortalTest, UnknownReportsAreLoggedByNameAndFail) {
    Load();
    PortalNotifyRecord rec{};
    const struct {
        uint32_t code;
        const char* name;
    } rows[] = {
        {3, "PORTAL_NOTIFY_UNKNOWN_CODE"},
        {5, "PORTAL_NOTIFY_MIGRATE_ACCOUNT"},
        {16, "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK"},
        {17, "PORTAL_NOTIFY_UNKNOWN_CODE"},
    };
    for (const auto& r : rows) {
        gctest::s_posted.clear();
        GcPortalNotifyProc(r.code, 0, &rec);
        EXPECT_EQ(Result().error, GC_PORTAL_ERROR_UNKNOWN_NOTIFY) << r.code;
        EXPECT_GE(gctest::LogCount(std::string("Unknown PortalNotify code = ") + r.name), 1);
    }
    gctest::s_posted.clear();
    GcPortalNotifyProc(PORTAL_NOTIFY_IGNORED, 0, &rec);
    EXPECT_TRUE(gctest::s_posted.empty());
}

TEST(GcPortalLanguageTest, TagsByTextLanguage) {
    EXPECT_STREQ(GcPortalLanguageTag(0), "en");
    EXPECT_STREQ(GcPortalLanguageTag(6), "zh-Hant");
    EXPECT_STREQ(GcPortalLanguageTag(7), "zh-Hans");
    EXPECT_STREQ(GcPortalLanguageTag(10), "ru");
    EXPECT_EQ(GcPortalLanguageTag(11), nullptr);
}

} // namespace
