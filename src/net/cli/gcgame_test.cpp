// The game-server connection against the Python server of tests/net in its game mode.
#include "net/cli/gcgame.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/cli/gcsession_test_util.h"

namespace {

using gctest::Bytes;
using gctest::PostsOf;
using nettest::Hex;

// Each sink call in order, so the last entry is the connection the sink currently holds, or null
// after a close.
std::vector<MsgConn*> s_sinks;
uint32_t s_counter;

uint32_t Counter() {
    return s_counter;
}
void Sink(MsgConn* conn) {
    s_sinks.push_back(conn);
}

class GcGameTest : public gctest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        s_sinks.clear();
        s_counter = 0;
        // Static storage keeps the pointer given to GcGameInstall valid after SetUp returns.
        static constexpr GcGameServices services = {
            .perfCounter = Counter,
            .trackSink = Sink,
        };
        GcGameInstall(&services);
        GcAuthRegister();
        GcGameRegister();
        GcAccountInstallHandlers();
        GcInstallTransServices();
    }
    void TearDown() override {
        // Goes first, so a close during the base teardown no longer lands in s_sinks.
        GcGameInstall(nullptr);
        SessionTest::TearDown();
    }
    // Travels to the peer (the address's port is replaced by the layer's).
    void Travel() {
        // A failed ASSERT_TRUE leaves only this helper, not the calling test, so a test that
        // depends on the connection checks GcGetGameConn itself.
        ASSERT_TRUE(m_peer.Start("game"));
        // Pumps the client and flushes its queue, so that it can make progress while the test
        // waits for the peer.
        m_peer.SetIdle([this] {
            PumpReady();
            MsgQueueFlush(m_queue);
        });
        GcSetKeyParams(&m_peer.Params());
        GcConnInitialize(m_peer.Port());
        NetAddr addr{};
        ASSERT_TRUE(NetAddrParse(&addr, "127.0.0.1:1", 0));
        m_addr = addr;
        // Each number differs, so two swapped fields would show up in the header or the result;
        // the address takes the third place.
        GcGameTravel(0x11, 0x22, addr, 0x44, 0x55, 0x66);
        // Already true here because GcGameTravel starts the transaction before it returns.
        EXPECT_TRUE(GcIsGameConnecting());
        m_header = m_peer.ReadLine();
        ASSERT_TRUE(PumpPosts(GC_APP_MSG_GAME_TRAVEL));
    }
    std::string ExpectGame() {
        MsgConn* conn = GcGetGameConn();
        // Flushes what the client has queued, or the peer could wait for a message that was never
        // sent.
        if (conn)
            MsgConnFlush(conn);
        return m_peer.Command("expect");
    }
    NetAddr m_addr{};
    std::string m_header;
};

TEST_F(GcGameTest, TravelPresentsTheCharacterAndKeepsTheConnection) {
    uint8_t charId[16];
    // Bytes A0 to AF, all different, so a shifted or reordered id would fail the comparison.
    for (int i = 0; i < 16; ++i)
        charId[i] = uint8_t(0xA0 + i);
    GcSetCurrentCharacter(u"Hero", charId);
    Travel();
    // 0x000C0500, build, program 1, arguments 1, 2 and 4, game entry value (none yet), the
    // character id, arguments 5 and 6.
    EXPECT_EQ(m_header, "header 00050c00f7a0000001000000110000002200000044000000" +
                            std::string(32, '0') + Hex(charId, 16) + "5500000066000000");
    const std::vector<Bytes> travel = PostsOf(GC_APP_MSG_GAME_TRAVEL);
    ASSERT_EQ(travel.size(), 1u);
    GcTravelResult result;
    ASSERT_EQ(travel[0].size(), sizeof(result));
    memcpy(&result, travel[0].data(), sizeof(result));
    EXPECT_EQ(result.error, 0u);
    EXPECT_EQ(result.first, 0x11u);
    EXPECT_EQ(result.second, 0x22u);
    EXPECT_EQ(memcmp(&result.addr, &m_addr, sizeof(NetAddr)), 0);
    EXPECT_EQ(result.fourth, 0x44u);
    EXPECT_EQ(result.fifth, 0x55u);
    EXPECT_EQ(result.sixth, 0x66u);
    ASSERT_NE(GcGetGameConn(), nullptr);
    // Exactly one sink call, made with the live connection.
    EXPECT_EQ(s_sinks, std::vector<MsgConn*>{GcGetGameConn()});
    EXPECT_EQ(GcGameError(), 0u);

    // Round-trip samples: one over 5,000 ms is posted but not kept.
    m_peer.Send("13 int4", "[250]");
    m_peer.Send("13 int4", "[5001]");
    m_peer.Send("13 int4", "[150]");
    // Three posts for three samples, the rejected one included; waiting for all of them ensures
    // that the history is complete before it is read.
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_PING_SAMPLE, 3));
    uint32_t last = 0, average = 0;
    GcGetPing(&last, &average);
    EXPECT_EQ(last, 150u);
    // (150 + 250) / 2 = 200; had 5001 been kept, the average would be 1800.
    EXPECT_EQ(average, 200u);

    // The performance query: 1000 / counter, or 40 for a counter of 0.
    s_counter = 16;
    m_peer.Send("12", "[]");
    EXPECT_EQ(ExpectGame(), "msg 11 [62]");
    s_counter = 0;
    m_peer.Send("12", "[]");
    EXPECT_EQ(ExpectGame(), "msg 11 [40]");

    m_peer.Send("14 int4 int4 str256 str256", "[7, 8, \"server going down\", \"soon\"]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_NOTICE));
    GcNotice notice;
    ASSERT_EQ(PostsOf(GC_APP_MSG_NOTICE)[0].size(), sizeof(notice));
    memcpy(&notice, PostsOf(GC_APP_MSG_NOTICE)[0].data(), sizeof(notice));
    EXPECT_EQ(notice.value1, 7u);
    EXPECT_EQ(notice.value2, 8u);
    EXPECT_EQ(std::u16string(notice.text1), u"server going down");
    EXPECT_EQ(std::u16string(notice.text2), u"soon");

    // Leaving: one leave message and one timer however often it is asked.
    GcDisconnectGame();
    GcDisconnectGame();
    EXPECT_EQ(ExpectGame(), "msg 9 []");
    EXPECT_EQ(GcGameError(), GC_GAME_ERROR_CLOSED);
    ASSERT_EQ(gctest::s_timers.size(), 1u);
    EXPECT_EQ(gctest::s_timers[0].seconds, GC_GAME_CLOSE_SECONDS);
    // Runs CloseTimer by hand instead of waiting out the four seconds.
    FireTimer(gctest::s_timers[0].proc, gctest::s_timers[0].param);
    EXPECT_EQ(m_peer.Command("waitclose"), "closed");
    ASSERT_TRUE(PumpUntil([] { return !GcGetGameConn(); }));
    EXPECT_FALSE(GcIsGameConnecting());
    EXPECT_EQ(s_sinks.back(), nullptr);
    // The test accepts a close with or without an error notification, but one that is posted has
    // to carry the client's own close, 1 in little-endian bytes.
    EXPECT_TRUE(PostsOf(GC_APP_MSG_GAME_CONN_ERROR).empty() ||
                PostsOf(GC_APP_MSG_GAME_CONN_ERROR)[0] == (Bytes{1, 0, 0, 0}));
}

TEST_F(GcGameTest, TheServersReasonEndsTheConnectionAndIsKept) {
    Travel();
    ASSERT_NE(GcGetGameConn(), nullptr);
    m_peer.Send("11 int4", "[33]");
    EXPECT_EQ(m_peer.Command("waitclose"), "closed");
    ASSERT_TRUE(PumpUntil([] { return !GcGetGameConn() && !GcIsGameConnecting(); }));
    EXPECT_EQ(GcGameError(), 33u);
    // One post, holding the server's 33: the general session-lost error does not replace a reason
    // already stored.
    EXPECT_EQ(PostsOf(GC_APP_MSG_GAME_CONN_ERROR), std::vector<Bytes>{(Bytes{33, 0, 0, 0})});
}

// A game the client ends for a fault of the server's reports that fault, not a close by the
// client (which the game's end takes for the player's own leaving and explains with nothing).
TEST_F(GcGameTest, AGameEndedForAFaultReportsIt) {
    Travel();
    ASSERT_NE(GcGetGameConn(), nullptr);
    GcEndGame(5);
    EXPECT_EQ(ExpectGame(), "msg 9 []");
    EXPECT_EQ(GcGameError(), 5u);
    // Here the peer closes first, within the grace period, so the timer is never fired.
    EXPECT_EQ(m_peer.Command("close"), "closed");
    ASSERT_TRUE(PumpUntil([] { return !GcGetGameConn(); }));
    EXPECT_EQ(PostsOf(GC_APP_MSG_GAME_CONN_ERROR), std::vector<Bytes>{(Bytes{5, 0, 0, 0})});
}

TEST_F(GcGameTest, HostileMessagesDropTheConnection) {
    // The second row reads as message 14, values 1 and 2, then a text length of 0xFFFF where at
    // most 256 characters fit.
    const char* rows[] = {"0a00", "0e000100000002000000ffff"}; // unknown id; a lying length
    for (const char* raw : rows) {
        SCOPED_TRACE(raw);
        Travel();
        // The 32 zeros add 16 bytes after the row.
        EXPECT_EQ(m_peer.Command(std::string("raw ") + raw + std::string(32, '0')), "sent");
        EXPECT_EQ(m_peer.Command("waitclose"), "closed");
        ASSERT_TRUE(PumpUntil([] { return !GcGetGameConn() && !GcIsGameConnecting(); }));
        EXPECT_EQ(GcGameError(), GC_ERROR_SESSION_LOST);
        // Gives the next row a fresh fixture. SetUp follows so that the framework's own TearDown
        // at the end has a live fixture to take down.
        TearDown();
        SetUp();
    }
}

TEST_F(GcGameTest, AFailedConnectEndsTheTravelWithFive) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero, so the system picks a free one, and getsockname reads which it was.
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    close(fd); // nothing listens there now
    GcConnInitialize(ntohs(local.sin_port));
    NetAddr addr{};
    ASSERT_TRUE(NetAddrParse(&addr, "127.0.0.1:1", 0));
    GcGameTravel(1, 2, addr, 4, 5, 6);
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_GAME_TRAVEL));
    GcTravelResult result;
    memcpy(&result, PostsOf(GC_APP_MSG_GAME_TRAVEL)[0].data(), sizeof(result));
    EXPECT_EQ(result.error, GC_ERROR_GAME_CONNECT);
    // The travel result comes only after the retries are used up, so the count is final here.
    EXPECT_EQ(gctest::LogCount("Retrying game server connection"), 2);
    // The failed connect releases the transaction id, so another travel could start.
    EXPECT_FALSE(GcIsGameConnecting());
}

TEST_F(GcGameTest, DisconnectWithoutAConnectionOnlySetsTheErrorWord) {
    GcConnInitialize(7130);
    GcDisconnectGame();
    EXPECT_EQ(GcGameError(), GC_GAME_ERROR_CLOSED);
    // Without a MsgConn there is no grace period, hence no timer.
    EXPECT_TRUE(gctest::s_timers.empty());
    // Starting from 1 shows that GcGetPing writes both values even when it has no samples.
    uint32_t last = 1, average = 1;
    GcGetPing(&last, &average);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(average, 0u);
}

} // namespace
