#include "net/cli/gctrans.h"

#include "tests/model/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The world the transactions see, set by each test.
struct World {
    uint32_t authResult = 0;
    uint32_t session = 100;
    uint32_t gameError = 0;
    bool loggedIn = false;
    int connects = 0;
    int gameCloses = 0;
    std::vector<std::string> log;
    // Running timers: {proc, param}.
    std::vector<std::pair<GcTimerProc, uint32_t>> timers;
};
World* s_world;

uint32_t AuthCheckReady(uint32_t* session) {
    *session = s_world->session;
    return s_world->authResult;
}
uint32_t GameError() {
    return s_world->gameError;
}
void AuthConnect() {
    ++s_world->connects;
}
bool LoggedIn() {
    return s_world->loggedIn;
}
void DisconnectGame() {
    ++s_world->gameCloses;
}
bool Post(uint32_t code, const void* data, uint32_t bytes) {
    uint32_t value = 0;
    EXPECT_EQ(bytes, 4u);
    memcpy(&value, data, 4);
    s_world->log.push_back("post " + std::to_string(code) + ":" + std::to_string(value));
    return true;
}

void SetTimer(float seconds, GcTimerProc proc, uint32_t param) {
    EXPECT_EQ(seconds, GC_TRANS_REPLY_SECONDS);
    s_world->timers.push_back({proc, param});
}
void KillTimer(GcTimerProc proc, uint32_t param) {
    auto& t = s_world->timers;
    t.erase(std::remove(t.begin(), t.end(), std::make_pair(proc, param)), t.end());
}

class TestTrans : public GcTrans {
  public:
    TestTrans(const char* name, uint32_t kind, uint32_t protocol = GC_PROTOCOL_AUTH)
        : GcTrans(kind, protocol), m_name(name) {}
    int Start() override {
        s_world->log.push_back(std::string("start ") + m_name);
        if (m_startLater)
            return 0;
        return m_protocol == GC_PROTOCOL_AUTH ? GcTrans::Start() : 1;
    }
    void Send() override { s_world->log.push_back(std::string("send ") + m_name); }
    void Complete() override {
        s_world->log.push_back(std::string("complete ") + m_name + " " + std::to_string(m_error));
    }
    const char* m_name;
    bool m_startLater = false;
};

class GcTransTest : public testing::Test {
  protected:
    void SetUp() override {
        s_world = &m_world;
        static constexpr GcTransServices services = {
            .authCheckReady = AuthCheckReady,
            .gameError = GameError,
            .authConnect = AuthConnect,
            .loggedIn = LoggedIn,
            .disconnectGame = DisconnectGame,
            .post = Post,
            .setTimer = SetTimer,
            .killTimer = KillTimer,
        };
        GcTransInstall(&services);
    }
    void TearDown() override {
        GcTransDestroyAll();
        GcTransInstall(nullptr);
        s_world = nullptr;
    }
    std::vector<std::string> TakeLog() {
        std::vector<std::string> log;
        log.swap(m_world.log);
        return log;
    }
    World m_world;
};

using Log = std::vector<std::string>;

TEST_F(GcTransTest, RequestsRunOneAtATimeInOrder) {
    auto* a = new TestTrans("a", TRANS_KIND_NET | 1);
    auto* b = new TestTrans("b", TRANS_KIND_NET | 2);
    EXPECT_EQ(b->m_id, a->m_id + 1);
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"start a", "send a"}));
    EXPECT_EQ(a->m_state, TRANS_STATE_WAIT);
    EXPECT_EQ(a->m_session, 100u);
    EXPECT_EQ(b->m_state, TRANS_STATE_START); // waits behind a
    EXPECT_EQ(m_world.connects, 1);

    // Replies that do not fit change nothing.
    EXPECT_EQ(GcTransFinish(b->m_id, 0), 0); // not waiting
    EXPECT_EQ(GcTransFinish(12345, 0), 0);   // no such id
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), Log{});

    const uint32_t aId = a->m_id;
    EXPECT_EQ(GcTransFinish(aId, 0), 1);
    GcTransUpdateAll(); // a finishes, b starts and sends
    EXPECT_EQ(TakeLog(), (Log{"complete a 0", "start b", "send b"}));
    EXPECT_EQ(GcTransFind(aId), nullptr);
    EXPECT_EQ(GcTransGetHead(), b);
    // A server error is passed on; it is not success.
    EXPECT_EQ(GcTransFinish(b->m_id, 42), 0);
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"complete b 42"}));
    EXPECT_EQ(GcTransGetHead(), nullptr);
}

TEST_F(GcTransTest, ReadinessDecidesWhenToSendAndEndsLostSessions) {
    m_world.authResult = NET_PENDING; // still looking the server up
    auto* a = new TestTrans("a", TRANS_KIND_NET | 1);
    GcTransUpdateAll();
    EXPECT_EQ(a->m_state, TRANS_STATE_SEND);
    m_world.authResult = 0;
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"start a", "send a"}));
    // A reconnect replaced the session: the answer can no longer come.
    m_world.session = 101;
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"complete a 7"}));

    struct Row {
        uint32_t result;
        uint32_t error;
    } rows[] = {{NET_PENDING, 7}, {58, 58}, {26, 26}};
    for (const Row& r : rows) {
        m_world.authResult = 0;
        new TestTrans("w", TRANS_KIND_NET | 1);
        GcTransUpdateAll();
        m_world.authResult = r.result; // the connection went while waiting
        GcTransUpdateAll();
        EXPECT_EQ(TakeLog(), (Log{"start w", "send w", "complete w " + std::to_string(r.error)}));
    }
    // Nothing to reach: ends before sending.
    m_world.authResult = 26;
    new TestTrans("n", TRANS_KIND_NET | 1);
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"start n", "complete n 26"}));
}

// A reply that never comes (or names another request) ends the request at its deadline with
// error 7, and the requests behind it run; it held them for ever.
TEST_F(GcTransTest, ARequestWithoutAReplyEndsAtItsDeadline) {
    auto* a = new TestTrans("a", TRANS_KIND_NET | 1);
    new TestTrans("b", TRANS_KIND_NET | 2);
    GcTransUpdateAll();
    ASSERT_EQ(m_world.timers.size(), 1u);
    EXPECT_EQ(m_world.timers[0].second, a->m_id);
    EXPECT_EQ(GcTransFinish(a->m_id + 7, 0), 0); // a reply for another request
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"start a", "send a"}));
    const auto [proc, param] = m_world.timers[0];
    m_world.timers.clear(); // one shot
    mdltest::LogCapture said;
    proc(nullptr, &param);
    EXPECT_EQ(TakeLog(), (Log{"complete a 7", "start b", "send b"}));
    EXPECT_EQ(said.Count(u"no reply to request"), 1);
    // b's reply comes: its deadline goes with it.
    ASSERT_EQ(m_world.timers.size(), 1u);
    GcTransFinish(GcTransGetHead()->m_id, 0);
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"complete b 0"}));
    EXPECT_TRUE(m_world.timers.empty());
    // A deadline that fires late, for a request already done, changes nothing.
    proc(nullptr, &param);
    EXPECT_EQ(TakeLog(), Log{});
    // The game protocol's requests wait on the game connection, which has its own ends.
    new TestTrans("g", TRANS_KIND_NET | TRANS_KIND_GAME | 7, GC_PROTOCOL_GAME);
    GcTransUpdateAll();
    EXPECT_TRUE(m_world.timers.empty());
}

// A session that connects but never becomes ready held the request that waits for it (the log-in
// on "Waiting for the server" with no end): that wait ends at the same deadline; once the
// request is sent, its reply has a deadline of its own.
TEST_F(GcTransTest, ARequestWaitingForTheSessionEndsAtItsDeadline) {
    m_world.authResult = NET_PENDING;
    new TestTrans("a", TRANS_KIND_NET | 1);
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"start a"}));
    ASSERT_EQ(m_world.timers.size(), 1u);
    GcTransUpdateAll(); // still waiting: the same deadline
    ASSERT_EQ(m_world.timers.size(), 1u);
    auto [proc, param] = m_world.timers[0];
    m_world.timers.clear();
    {
        // Never sent, so the log does not speak of a reply.
        mdltest::LogCapture said;
        proc(nullptr, &param);
        EXPECT_EQ(said.Count(u"no session ready to send request"), 1);
        EXPECT_EQ(said.Count(u"no reply"), 0);
    }
    EXPECT_EQ(TakeLog(), (Log{"complete a 7"}));

    auto* b = new TestTrans("b", TRANS_KIND_NET | 2);
    GcTransUpdateAll();
    ASSERT_EQ(m_world.timers.size(), 1u);
    m_world.authResult = 0; // ready: sent, with a fresh deadline for the reply
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"start b", "send b"}));
    ASSERT_EQ(m_world.timers.size(), 1u);
    EXPECT_EQ(m_world.timers[0].second, b->m_id);
    EXPECT_EQ(b->m_state, TRANS_STATE_WAIT);
}

TEST_F(GcTransTest, GameProtocolUsesTheGameErrorWord) {
    auto* g = new TestTrans("g", TRANS_KIND_NET | TRANS_KIND_GAME | 7, GC_PROTOCOL_GAME);
    g->m_startLater = true;
    GcTransUpdateAll();
    EXPECT_EQ(g->m_state, TRANS_STATE_START);
    g->m_startLater = false;
    GcTransUpdateAll();
    EXPECT_EQ(g->m_session, 0u);
    EXPECT_EQ(g->m_state, TRANS_STATE_WAIT);
    m_world.gameError = 5;
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"start g", "start g", "send g", "complete g 5"}));
    EXPECT_EQ(m_world.connects, 0);
}

TEST_F(GcTransTest, CancelMatchesFlagsOrKindNumber) {
    new TestTrans("auth1", TRANS_KIND_NET | 1);
    new TestTrans("auth2", TRANS_KIND_NET | 2);
    new TestTrans("game", TRANS_KIND_NET | TRANS_KIND_GAME | 3);
    GcTransCancel(2); // the kind number alone
    GcTransCancel(TRANS_KIND_GAME);
    EXPECT_EQ(m_world.gameCloses, 0);
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"start auth1", "send auth1"}));
    GcTransFinish(GcTransGetHead()->m_id, 0);
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"complete auth1 0", "complete auth2 1", "complete game 1"}));

    new TestTrans("x", TRANS_KIND_NET | 4);
    GcTransCancel(0xFFFFFFFF); // log-out: everything, and the game connection
    EXPECT_EQ(m_world.gameCloses, 1);
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"complete x 1"}));
}

TEST_F(GcTransTest, LoggedInStateIsPostedAfterReportingKindsAndError14) {
    m_world.loggedIn = true;
    auto* a = new TestTrans("a", TRANS_KIND_NET | TRANS_KIND_REPORT_LOGIN | 1);
    GcTransUpdateAll();
    GcTransFinish(a->m_id, 0);
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"start a", "send a", "complete a 0", "post 43:1"}));
    m_world.loggedIn = false;
    auto* b = new TestTrans("b", TRANS_KIND_NET | 2);
    GcTransUpdateAll();
    GcTransFinish(b->m_id, 14);
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(), (Log{"start b", "send b", "complete b 14", "post 43:0"}));
}

// A Complete that makes the next request and steps the list.
class ChainTrans : public TestTrans {
  public:
    using TestTrans::TestTrans;
    void Complete() override {
        TestTrans::Complete();
        new TestTrans("next", TRANS_KIND_NET | 9);
        GcTransUpdateAll();
    }
};

TEST_F(GcTransTest, CompleteRunsOnceEvenWhenItStepsTheList) {
    auto* c = new ChainTrans("chain", TRANS_KIND_NET | 8);
    GcTransUpdateAll();
    GcTransFinish(c->m_id, 0);
    GcTransUpdateAll();
    EXPECT_EQ(TakeLog(),
              (Log{"start chain", "send chain", "complete chain 0", "start next", "send next"}));
}

TEST_F(GcTransTest, IdsSkipZero) {
    GcTransSetLastId(0xFFFFFFFE);
    auto* a = new TestTrans("a", TRANS_KIND_NET | 1);
    auto* b = new TestTrans("b", TRANS_KIND_NET | 1);
    EXPECT_EQ(a->m_id, 0xFFFFFFFFu);
    EXPECT_EQ(b->m_id, 1u);
    EXPECT_EQ(GcTransFind(1), b);
}

TEST_F(GcTransTest, ProgrammingErrorsAreFatal) {
    auto* bad = new TestTrans("bad", TRANS_KIND_NET | 1, 5);
    bad->m_state = TRANS_STATE_SEND;
    EXPECT_DEATH(GcTransUpdate(bad), "No valid case for switch variable 'protocol'");
    // The default Start serves the authentication protocol only.
    class GameDefault : public GcTrans {
      public:
        GameDefault() : GcTrans(TRANS_KIND_NET | 3, GC_PROTOCOL_GAME) {}
        void Send() override {}
        void Complete() override {}
    };
    GcTransDestroyAll();
    new GameDefault;
    EXPECT_DEATH(GcTransUpdateAll(), "m_protocol == GC_PROTOCOL_AUTH");
}

} // namespace
