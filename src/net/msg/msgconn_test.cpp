/*
 * Drives message connections against a scripted server and checks the handshake, decoding,
 * sending, logging and queued flushing. Record catches the socket-bound bytes in s_sent, while the
 * receive handlers and Notify write what they are given to s_log as text, so that a test can
 * compare whole lists. Server plays the other end of the key exchange: it answers a connection's
 * first packet with a seed packet, then seals and opens bytes with two cipher streams. Those
 * streams advance with use and restart in SeedPacket, so the order of calls matters. The fixture
 * swaps in the test channel, send procedure and clock around each test.
 */
#include "net/msg/msgconn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/crypt/bignum.h"
#include "base/rtl/osprocs_test_util.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgcrypt.h"
#include "net/msg/msgdef.h"
#include "net/msg/msgprop.h"
#include "tests/net/net_test_util.h"

namespace {

using nettest::Bytes;
using nettest::Hex;

// The logging test spells this number out in its expected lines, so the two must change together.
constexpr uint32_t CH = 41;

// Wire bytes written by hand, little-endian.
struct Wire {
    Bytes b;
    // Keeps the low byte only, which lets U16 and U32 pass wider values down: U16(0x8001) appends
    // 01 80.
    Wire& U8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Wire& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Wire& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    // The prefix counts 16-bit units rather than bytes, and no terminator follows: u"ab" becomes
    // 02 00 61 00 62 00.
    Wire& Str(const std::u16string& s) {
        U16(uint32_t(s.size()));
        for (char16_t c : s)
            U16(c);
        return *this;
    }
    Wire& Raw(const Bytes& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
};

// Shared by the handlers, Notify and the tests; the entries stand in the order of the callbacks,
// so comparing the list also checks that order.
std::vector<std::string> s_log;
// What Notify returns. The refusal test sets it to 0, and SetUp puts it back to 1.
int s_notifyResult = 1;

using nettest::Load32;
using nettest::Text;

// A decoded record starts with the id in four bytes, so the integer lies at 4 and the text at 8.
// The parameter is logged to show that the last argument of MsgConnReceive reaches the handler.
bool OnMsg2(const void* record, uintptr_t param) {
    const uint8_t* r = static_cast<const uint8_t*>(record);
    s_log.push_back("2:" + std::to_string(Load32(r + 4)) + ":" + Text(r + 8) + "@" +
                    std::to_string(param));
    return true;
}
// The one-byte field and the group count each take four bytes in the record, which puts the first
// item at 12. An item is a widened two-byte integer and a string slot of four characters, 4 + 8 =
// 12 bytes, hence the stride.
bool OnMsg3(const void* record, uintptr_t) {
    const uint8_t* r = static_cast<const uint8_t*>(record);
    std::string s = "3:" + std::to_string(Load32(r + 4)) + ":" + std::to_string(Load32(r + 8));
    const uint8_t* item = r + 12;
    for (uint32_t i = 0; i < Load32(r + 8); ++i, item += 12)
        s += ":" + std::to_string(Load32(item)) + "/" + Text(item + 4);
    s_log.push_back(s);
    return true;
}
bool OnMsg4(const void* record, uintptr_t) {
    const uint8_t* r = static_cast<const uint8_t*>(record);
    std::string s = "4:" + std::to_string(Load32(r + 4));
    for (uint32_t i = 0; i < Load32(r + 4); ++i) {
        // Array elements keep their two bytes in the record, unlike the single integers, so
        // element 2 lies at 8 + 4 = 12.
        uint16_t e;
        memcpy(&e, r + 8 + 2 * i, 2);
        s += ":" + std::to_string(e);
    }
    s_log.push_back(s);
    return true;
}
// A false result from a handler ends the connection, which the "handler refuses" row relies on.
bool OnMsg5(const void*, uintptr_t) {
    s_log.push_back("5:refused");
    return false;
}

// Code 0 reports a completed handshake; a refusal packet brings its own code.
int Notify(uintptr_t, uint32_t code) {
    s_log.push_back("notify:" + std::to_string(code));
    return s_notifyResult;
}

// MsgStr(8) takes 16 bytes of the record whatever the text, so 4 + 4 + 16 = 24; on the wire only
// the length and the characters in use travel.
const uint32_t SEND10[] = {10, MSG_INT4, MsgStr(8)}; // record 24
const uint32_t SEND11[] = {11, MsgBlob(498)};        // 500 bytes on the wire
const uint32_t RECV2[] = {2, MSG_INT4, MsgStr(8)};
// The words after MsgStruct(3) describe one item, which can occur up to three times.
const uint32_t RECV3[] = {3, MSG_INT1, MsgStruct(3), MSG_INT2, MsgStr(4)};
const uint32_t RECV4[] = {4, MsgArrCount(8, 2), MSG_ARR_DATA};
const uint32_t RECV5[] = {5};
// The number beside a definition is its length in words with the id included, here and in RECVS;
// it must follow when a definition grows.
const MsgSendDef SENDS[] = {{SEND10, 3}, {SEND11, 2}};
const MsgDef RECVS[] = {
    {RECV2, 3, OnMsg2}, {RECV3, 5, OnMsg3}, {RECV4, 3, OnMsg4}, {RECV5, 1, OnMsg5}};

// Socket-bound bytes, one entry per socket send.
std::vector<Bytes> s_sent;
// A marker that is not null. Record compares it and never reads through it.
CIoSocket* const FAKE_SOCKET = reinterpret_cast<CIoSocket*>(uintptr_t(0x1000));
// Copies the bytes, since the tests look at them long after the call has returned.
uint32_t Record(CIoSocket* socket, const void* data, uint32_t bytes) {
    EXPECT_EQ(socket, FAKE_SOCKET);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    s_sent.emplace_back(p, p + bytes);
    return 1;
}

// SetUp does not reset the clock, so time runs on from one test to the next and only differences
// mean anything. Tests move it by hand, which makes the queue's times exact.
std::atomic<uint32_t> s_nowMs{0x40000};

// The server's end: its key pair, the seed it hands out, and its two cipher streams.
struct Server {
    MsgKeyParams params;
    CBigNum y{0x1234567u};
    CBigNum prime;
    uint8_t seed[20];
    uint8_t key[20];
    MsgCipher toClient, fromClient;

    Server() {
        uint32_t bytes = 0;
        // Takes the prime and generator from the built-in block. The public value is then replaced
        // by generator ^ y, because the server can reach the shared number only with a private
        // value it knows.
        memcpy(&params, MsgGetKeyParams(&bytes), sizeof(params));
        prime.SetBytes(sizeof(params.prime), params.prime);
        CBigNum g(params.generator), pub;
        pub.PowMod(g, y, prime);
        uint32_t pubBytes = 0;
        const CBigNum::Val* words = pub.GetData(&pubBytes);
        // The number can be shorter than 64 bytes. With the least significant byte first, clearing
        // the field beforehand leaves the missing high bytes at zero.
        memset(params.serverPublic, 0, sizeof(params.serverPublic));
        memcpy(params.serverPublic, words, pubBytes);
        for (int i = 0; i < 20; ++i)
            seed[i] = uint8_t(0xA0 + i);
    }
    // Answers the client's kind-0 packet with the kind-1 packet and sets up the streams.
    Bytes SeedPacket(const Bytes& hello) {
        EXPECT_GE(hello.size(), 2u);
        EXPECT_EQ(hello[0], 0);
        EXPECT_EQ(hello[1], hello.size());
        // Two header bytes and at most the 64 bytes that a number below the 512-bit prime can
        // need.
        EXPECT_LE(hello.size(), 66u);
        CBigNum clientPublic(uint32_t(hello.size() - 2), hello.data() + 2), shared;
        shared.PowMod(clientPublic, y, prime);
        uint32_t sharedBytes = 0;
        const CBigNum::Val* words = shared.GetData(&sharedBytes);
        memset(key, 0, sizeof(key));
        // The key is the low 20 bytes of the shared number, each XORed with the seed byte in the
        // same place. If the number is shorter, the remaining key bytes are the seed's own.
        memcpy(key, words, sharedBytes < 20 ? sharedBytes : 20);
        for (int i = 0; i < 20; ++i)
            key[i] ^= seed[i];
        // Both streams start from the same key and then move apart, one with the bytes sealed and
        // the other with the bytes opened.
        MsgCipherInit(&toClient, 20, key);
        MsgCipherInit(&fromClient, 20, key);
        // 22 is the size of the whole packet: kind, size and 20 seed bytes.
        Bytes packet = {1, 22};
        packet.insert(packet.end(), seed, seed + 20);
        return packet;
    }
    // Moves toClient on, so a sealed piece must reach the connection once and in order. Leaving
    // one out would put the two ends at different keystream bytes.
    Bytes Seal(const Bytes& plain) {
        Bytes out(plain.size());
        MsgCipherProcess(&toClient, uint32_t(plain.size()), plain.data(), out.data());
        return out;
    }
    // Deciphers the first bytes a connection sent (every connection of the tests shares a key).
    Bytes OpenFirst(const Bytes& sealed) {
        // A cipher of its own leaves fromClient where it is, so the first packets of several
        // connections can be opened in any order.
        MsgCipher fresh;
        MsgCipherInit(&fresh, 20, key);
        Bytes out(sealed.size());
        MsgCipherProcess(&fresh, uint32_t(sealed.size()), sealed.data(), out.data());
        return out;
    }
    // Goes on where the last call stopped, so the sent bytes must be passed in without gaps.
    Bytes Open(const Bytes& sealed) {
        Bytes out(sealed.size());
        MsgCipherProcess(&fromClient, uint32_t(sealed.size()), sealed.data(), out.data());
        return out;
    }
};

// Being fixed, it gives connections the same private value and so the same public value, which
// lets one seed packet complete two of them.
const uint8_t CLIENT_SEED[20] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};

class MsgConnTest : public testing::Test {
  protected:
    void SetUp() override {
        // Drops channels that are still registered, so that the definitions below are the ones in
        // force.
        MsgChannelListDestroy();
        MsgChannelRegister(CH, nullptr, SENDS, 2, RECVS, 4);
        MsgConnSetSocketSendProc(Record);
        BaseOsTestChange(&BaseOsProcs::ms, [] { return s_nowMs.load(); });
        s_sent.clear();
        s_log.clear();
        s_notifyResult = 1;
    }
    void TearDown() override {
        // Connections go first, while the send procedure, the test clock and the channel list are
        // still in place.
        for (MsgConn* c : m_conns)
            MsgConnDestroy(c, false, 0);
        MsgConnSetSocketSendProc(nullptr);
        BaseOsTestRestore();
        MsgChannelListDestroy();
    }
    // With a socket, creation sends the public value at once and s_sent grows by one entry.
    // TearDown destroys what is listed in m_conns.
    MsgConn* Create(CIoSocket* socket = FAKE_SOCKET) {
        MsgConn* c = MsgConnCreate(socket, CH, Notify, sizeof(m_server.params), &m_server.params,
                                   20, CLIENT_SEED);
        EXPECT_NE(c, nullptr);
        m_conns.push_back(c);
        return c;
    }
    // A connection past the handshake, with the server's streams ready.
    MsgConn* Connected() {
        // Without this, at(0) below could be the packet of an older connection and the keys would
        // not match.
        s_sent.clear();
        MsgConn* c = Create();
        EXPECT_EQ(s_sent.size(), 1u);
        Bytes seedPacket = m_server.SeedPacket(s_sent.at(0));
        s_sent.clear();
        EXPECT_TRUE(MsgConnReceive(c, seedPacket.data(), uint32_t(seedPacket.size()), 0));
        EXPECT_EQ(MsgConnGetMode(c), MSGCONN_MODE_ENCRYPTED);
        // Drops the "notify:0" of the handshake, so that a test sees messages only.
        s_log.clear();
        return c;
    }
    // Call it after Connected for the same connection, since a later SeedPacket restarts the
    // server's stream.
    bool Feed(MsgConn* c, const Bytes& plain, uintptr_t param = 0) {
        Bytes sealed = m_server.Seal(plain);
        return MsgConnReceive(c, sealed.data(), uint32_t(sealed.size()), param);
    }

    Server m_server;
    std::vector<MsgConn*> m_conns;
};

// Three server messages: a string, a group of two items, a variable array.
Bytes ServerMessages() {
    // The messages take 18 + 16 + 10 = 44 bytes. 0xFF and 0x8001 would come out as huge numbers if
    // the decoder extended their sign, and the second item has an empty string.
    return Wire()
        .U16(2)
        .U32(0xDEADBEEF)
        .Str(u"hello")
        .U16(3)
        .U8(0xFF)
        .U8(2)
        .U16(0x8001)
        .Str(u"ab")
        .U16(7)
        .Str(u"")
        .U16(4)
        .U16(3)
        .U16(1)
        .U16(0xFFFF)
        .U16(300)
        .b;
}
const std::vector<std::string> SERVER_LOG = {
    "2:3735928559:hello@9",
    "3:255:2:32769/ab:7/",
    "4:3:1:65535:300",
};

TEST_F(MsgConnTest, SeedPacketAndMessagesInOnePiece) {
    MsgConn* c = Create();
    ASSERT_EQ(s_sent.size(), 1u);
    // The seed packet is plain and the messages behind it are enciphered, so the connection has to
    // change mode in the middle of one piece.
    Bytes piece = m_server.SeedPacket(s_sent[0]);
    Bytes sealed = m_server.Seal(ServerMessages());
    piece.insert(piece.end(), sealed.begin(), sealed.end());
    ASSERT_TRUE(MsgConnReceive(c, piece.data(), uint32_t(piece.size()), 9));
    std::vector<std::string> expect = {"notify:0"};
    expect.insert(expect.end(), SERVER_LOG.begin(), SERVER_LOG.end());
    EXPECT_EQ(s_log, expect);

    // And the other way: the server deciphers what the client sends.
    uint8_t record[24] = {};
    const uint32_t id = 10, value = 0x01020304;
    memcpy(record, &id, 4);
    memcpy(record + 4, &value, 4);
    const char16_t text[] = u"ok";
    memcpy(record + 8, text, sizeof(text));
    MsgConnSend(c, sizeof(record), record);
    EXPECT_TRUE(s_sent.size() == 1); // nothing new until a flush
    MsgConnFlush(c);
    ASSERT_EQ(s_sent.size(), 2u);
    EXPECT_EQ(Hex(m_server.Open(s_sent[1])), Hex(Wire().U16(10).U32(value).Str(u"ok").b));
    MsgConnFlush(c); // empty: nothing sent
    EXPECT_EQ(s_sent.size(), 2u);
}

TEST_F(MsgConnTest, MessagesSplitAtEveryBoundaryDecodeTheSame) {
    const Bytes plain = ServerMessages();
    // Cuts run from 0 to 44, so an empty first piece and an empty second piece are tried too.
    // Connected gives each round a new connection and restarts the server's stream.
    for (size_t cut = 0; cut <= plain.size(); ++cut) {
        MsgConn* c = Connected();
        Bytes sealed = m_server.Seal(plain);
        ASSERT_TRUE(MsgConnReceive(c, sealed.data(), uint32_t(cut), 9)) << cut;
        ASSERT_TRUE(MsgConnReceive(c, sealed.data() + cut, uint32_t(sealed.size() - cut), 9))
            << cut;
        EXPECT_EQ(s_log, SERVER_LOG) << "cut at " << cut;
    }
    // One byte at a time.
    MsgConn* c = Connected();
    Bytes sealed = m_server.Seal(plain);
    // Here even ids and length prefixes arrive in halves.
    for (uint8_t b : sealed)
        ASSERT_TRUE(MsgConnReceive(c, &b, 1, 9));
    EXPECT_EQ(s_log, SERVER_LOG);
}

TEST_F(MsgConnTest, BadHandshakePacketsFailAndTheConnectionStaysShut) {
    struct Row {
        const char* name;
        Bytes piece;
    } rows[] = {
        {"seed packet of 21", Wire().U8(1).U8(21).Raw(Bytes(19, 7)).b},
        {"seed packet of 23", Wire().U8(1).U8(23).Raw(Bytes(21, 7)).b},
        {"client packet from the server", Wire().U8(0).U8(4).U16(0).b},
        {"size 0", Wire().U8(1).U8(0).Raw(Bytes(20, 7)).b},
        {"one byte", Wire().U8(1).b},
        {"unknown kind", Wire().U8(3).U8(2).b},
        {"size beyond the piece", Wire().U8(1).U8(22).Raw(Bytes(10, 7)).b},
        {"empty refusal", Wire().U8(2).U8(5).U8(1).U16(0).b},
    };
    // The size byte counts the two header bytes as well. "size beyond the piece" claims 22 but
    // brings 12, and "empty refusal" has three bytes where a refusal code takes four.
    for (const Row& r : rows) {
        s_log.clear();
        MsgConn* c = Create();
        EXPECT_FALSE(MsgConnReceive(c, r.piece.data(), uint32_t(r.piece.size()), 0)) << r.name;
        EXPECT_TRUE(s_log.empty()) << r.name;
        // The mode does not change on failure, so it cannot tell a connection that is shut from
        // one still waiting for its seed packet.
        EXPECT_EQ(MsgConnGetMode(c), MSGCONN_MODE_HANDSHAKE);
        // A proper seed packet afterwards is refused too.
        Bytes good = m_server.SeedPacket(s_sent.back());
        EXPECT_FALSE(MsgConnReceive(c, good.data(), uint32_t(good.size()), 0)) << r.name;
    }
}

TEST_F(MsgConnTest, RefusalReportsItsCode) {
    MsgConn* c = Create();
    // Size 6 is the header and a four-byte code, and 0x1234 is logged as 4660. The packet is well
    // formed, yet the result is false because the connection is over.
    Bytes refusal = Wire().U8(2).U8(6).U32(0x1234).b;
    EXPECT_FALSE(MsgConnReceive(c, refusal.data(), uint32_t(refusal.size()), 0));
    EXPECT_EQ(s_log, std::vector<std::string>{"notify:4660"});

    // A notify procedure that refuses the completed handshake ends the connection.
    s_log.clear();
    s_notifyResult = 0;
    MsgConn* d = Create();
    Bytes seedPacket = m_server.SeedPacket(s_sent.back());
    EXPECT_FALSE(MsgConnReceive(d, seedPacket.data(), uint32_t(seedPacket.size()), 0));
    EXPECT_EQ(s_log, std::vector<std::string>{"notify:0"});
}

TEST_F(MsgConnTest, MessagesThatBreakTheirDefinitionEndTheConnection) {
    struct Row {
        const char* name;
        Bytes plain;
    } rows[] = {
        {"unknown id", Wire().U16(6).U32(0).b},
        {"id beyond the table", Wire().U16(0xFFFF).b},
        {"string as long as its slot", Wire().U16(2).U32(1).U16(8).Raw(Bytes(16, 'a')).b},
        {"string length lies", Wire().U16(2).U32(1).U16(0xFFFF).Raw(Bytes(40, 'a')).b},
        {"array count above its maximum", Wire().U16(4).U16(9).Raw(Bytes(18, 1)).b},
        {"group count above its maximum", Wire().U16(3).U8(1).U8(4).b},
        {"handler refuses", Wire().U16(5).b},
    };
    // A slot of eight characters holds seven and the terminator, so length 8 fails although its 16
    // bytes are there. Array count 9 passes the limit of 8, and group count 4 the limit of 3.
    for (const Row& r : rows) {
        MsgConn* c = Connected();
        // A valid message first: it is dispatched before the bad one is seen.
        Bytes plain = Wire().U16(2).U32(5).Str(u"x").Raw(r.plain).b;
        EXPECT_FALSE(Feed(c, plain)) << r.name;
        ASSERT_GE(s_log.size(), 1u) << r.name;
        EXPECT_EQ(s_log[0], "2:5:x@0") << r.name;
        // Every later piece is refused even when valid.
        s_log.clear();
        EXPECT_FALSE(Feed(c, Wire().U16(2).U32(6).Str(u"y").b)) << r.name;
        EXPECT_TRUE(s_log.empty()) << r.name;
    }
    // A length that promises more than has come is only a shortage.
    MsgConn* c = Connected();
    // Seven characters would fit the slot, but only three of them, 6 bytes, have come, so the
    // connection waits without dispatching.
    EXPECT_TRUE(Feed(c, Wire().U16(2).U32(1).U16(7).Raw(Bytes(6, 'a')).b));
    EXPECT_TRUE(s_log.empty());
}

TEST_F(MsgConnTest, SendsBeforeTheHandshakeAreDropped) {
    MsgConn* c = Create();
    // The id is a little-endian four-byte number, so setting the first byte and leaving the rest
    // zero gives id 10.
    uint8_t record[24] = {10};
    MsgConnSend(c, sizeof(record), record);
    // In the word form each field takes one word after the id, and a string is passed as a
    // pointer.
    const uintptr_t words[] = {10, 1, reinterpret_cast<uintptr_t>(u"w")};
    MsgConnSendWords(c, words, 3);
    EXPECT_EQ(MsgConnGetBufferedBytes(c), 0u);
    MsgConnFlush(c);
    EXPECT_EQ(s_sent.size(), 1u); // only the public value
    // Raw writes cannot go out either.
    uint8_t full[MSGCONN_SEND_BUFFER_BYTES] = {};
    // The write runs in a child process, so the connection here lives on for TearDown.
    EXPECT_DEATH(MsgConnWrite(c, sizeof(full), full), "mc->mode == MSGCONN_MODE_ENCRYPTED");
}

TEST_F(MsgConnTest, FullSegmentsGoOutAtOnceAndTheRestWaitsForAFlush) {
    MsgConn* c = Connected();
    Wire expect;
    // 3,000 = 2 x 1460 + 80, and 1460 is no multiple of 500, so messages are split across segment
    // borders.
    for (int m = 0; m < 6; ++m) { // 6 x 500 = 3,000 bytes
        uint8_t record[502];
        const uint32_t id = 11;
        memcpy(record, &id, 4);
        for (int i = 0; i < 498; ++i)
            record[4 + i] = uint8_t(m * 31 + i);
        MsgConnSend(c, sizeof(record), record);
        // The id shrinks from four bytes in the record to two on the wire, which turns 502 bytes
        // into 500.
        expect.U16(11).Raw(Bytes(record + 4, record + 502));
    }
    ASSERT_EQ(s_sent.size(), 2u);
    EXPECT_EQ(s_sent[0].size(), 1460u);
    EXPECT_EQ(s_sent[1].size(), 1460u);
    EXPECT_EQ(MsgConnGetBufferedBytes(c), 80u);
    MsgConnFlush(c);
    ASSERT_EQ(s_sent.size(), 3u);
    EXPECT_EQ(s_sent[2].size(), 80u);
    Bytes all;
    for (const Bytes& s : s_sent)
        all.insert(all.end(), s.begin(), s.end());
    // One keystream runs through the three sends, so they are joined in order and opened together.
    EXPECT_EQ(Hex(m_server.Open(all)), Hex(expect.b));
    // The word form encodes the same bytes as the record form.
    const uintptr_t words[] = {10, 0x01020304, reinterpret_cast<uintptr_t>(u"ok")};
    MsgConnSendWords(c, words, 3);
    MsgConnFlush(c);
    // Open carries on behind the 3,000 bytes above, so this also shows that the streams are still
    // in step.
    EXPECT_EQ(Hex(m_server.Open(s_sent.back())), Hex(Wire().U16(10).U32(0x01020304).Str(u"ok").b));
}

std::vector<std::string> s_debugLines;
// Narrowing each character is enough for the ASCII lines compared here.
void CaptureDebugLines(uint32_t severity, const char16_t* text) {
    if (severity != LOG_DEBUG)
        return;
    std::string line;
    for (; *text; ++text)
        line += char(*text);
    s_debugLines.push_back(line);
}

// Every message that goes out says so with its channel, id and encoded size (what a replay is
// held against); one dropped before the handshake says nothing. A connection without a socket
// (a replay's) that completes the same handshake sends, and logs, alike.
TEST_F(MsgConnTest, EachSentMessageLogsItsChannelIdAndSize) {
    s_debugLines.clear();
    LogAddHandler(CaptureDebugLines);
    uint8_t record[502] = {11};
    const uintptr_t words[] = {10, 7, reinterpret_cast<uintptr_t>(u"ok")};

    MsgConn* early = Create();
    MsgConnSend(early, sizeof(record), record);
    EXPECT_TRUE(s_debugLines.empty());

    s_sent.clear();
    MsgConn* live = Create();
    // Both connections below use the same client seed and so send or hold the same public value;
    // this one packet gives them the same key.
    const Bytes seedPacket = m_server.SeedPacket(s_sent.at(0));
    MsgConn* replayed = Create(nullptr);
    for (MsgConn* c : {live, replayed}) {
        ASSERT_TRUE(MsgConnReceive(c, seedPacket.data(), uint32_t(seedPacket.size()), 0));
        MsgConnSend(c, sizeof(record), record);
        MsgConnSendWords(c, words, 3);
    }
    LogRemoveHandler(CaptureDebugLines);
    // These are wire sizes, not record sizes: 2 + 498 = 500 for the blob and 2 + 4 + 2 + 4 = 12
    // for "ok".
    const std::vector<std::string> one = {
        "Message sent: channel 41, id 11, 500 bytes",
        "Message sent: channel 41, id 10, 12 bytes",
    };
    std::vector<std::string> both = one;
    both.insert(both.end(), one.begin(), one.end());
    EXPECT_EQ(s_debugLines, both);
}

TEST_F(MsgConnTest, QueueFlushesConnectionsInTheOrderTheySent) {
    MsgQueue* queue = MsgQueueCreate(100);
    // Infinity stands for a queue with nothing waiting, so no flush is due at any time.
    EXPECT_TRUE(std::isinf(MsgQueueTimeToFlush(queue)));
    MsgQueueFlush(queue); // empty: the last flush time stays
    MsgConn* a = Connected();
    MsgConn* b = Connected();
    MsgConnSetQueue(a, queue);
    MsgConnSetQueue(b, queue);
    const uintptr_t words[] = {10, 1, reinterpret_cast<uintptr_t>(u"")};
    const uintptr_t wordsA[] = {10, 0xA, reinterpret_cast<uintptr_t>(u"")};
    const uintptr_t wordsB[] = {10, 0xB, reinterpret_cast<uintptr_t>(u"")};
    MsgConnSendWords(a, wordsA, 3);
    MsgConnSendWords(b, wordsB, 3);
    MsgConnSendWords(a, wordsA, 3); // a moves behind b
    // Never flushed: due since before the queue was made.
    EXPECT_FLOAT_EQ(MsgQueueTimeToFlush(queue), -0.001f);
    s_nowMs += 40;
    // The due time stays put while the clock moves 40 ms on, so 1 ms late becomes 41 ms late.
    EXPECT_FLOAT_EQ(MsgQueueTimeToFlush(queue), -0.041f);
    s_sent.clear();
    MsgQueueFlush(queue);
    ASSERT_EQ(s_sent.size(), 2u);
    // Both connections share a key and these are the first message bytes of each, so OpenFirst
    // fits both, while Open would already have moved on after the first.
    EXPECT_EQ(Hex(m_server.OpenFirst(s_sent[0])), Hex(Wire().U16(10).U32(0xB).Str(u"").b));
    EXPECT_EQ(Hex(m_server.OpenFirst(s_sent[1])),
              Hex(Wire().U16(10).U32(0xA).Str(u"").U16(10).U32(0xA).Str(u"").b));
    EXPECT_EQ(MsgConnGetBufferedBytes(a), 0u);
    EXPECT_EQ(MsgConnGetBufferedBytes(b), 0u);
    EXPECT_TRUE(std::isinf(MsgQueueTimeToFlush(queue)));
    MsgConnSendWords(a, words, 3);
    s_nowMs += 30;
    // Counted from the last flush, 100 - 30 = 70 ms are left. With the interval cut to 20 ms, the
    // same moment is 10 ms late.
    EXPECT_FLOAT_EQ(MsgQueueTimeToFlush(queue), 0.07f);
    MsgQueueSetFlushMs(queue, 20);
    EXPECT_FLOAT_EQ(MsgQueueTimeToFlush(queue), -0.01f);
    // Detached: later sends do not join the list.
    MsgConnSetQueue(b, nullptr);
    MsgConnSendWords(b, words, 3);
    s_sent.clear();
    MsgQueueFlush(queue);
    EXPECT_EQ(s_sent.size(), 1u);
    // One message with an empty string, 2 + 4 + 2 = 8 bytes, still waits in b because the queue no
    // longer reaches it.
    EXPECT_EQ(MsgConnGetBufferedBytes(b), 8u);
    // Puts a back in the list, so that the queue is destroyed with a connection still linked.
    MsgConnSendWords(a, words, 3);
    MsgQueueDestroy(queue); // unlinks a
    MsgConnSetQueue(a, nullptr);
    MsgQueueDestroy(nullptr);
}

TEST_F(MsgConnTest, KeyComesFromTheSeedOrTheEntropyPool) {
    MsgConn* a = Create();
    MsgConn* b = Create();
    ASSERT_EQ(s_sent.size(), 2u);
    EXPECT_EQ(s_sent[0], s_sent[1]); // the same seed, the same public value
    // Without seed bytes the private value is not repeatable, so c and d must differ from a and
    // from each other. They bypass Create and are listed in m_conns by hand.
    MsgConn* c = MsgConnCreate(FAKE_SOCKET, CH, Notify, sizeof(m_server.params), &m_server.params,
                               0, nullptr);
    MsgConn* d = MsgConnCreate(FAKE_SOCKET, CH, Notify, sizeof(m_server.params), &m_server.params,
                               0, nullptr);
    m_conns.push_back(c);
    m_conns.push_back(d);
    ASSERT_EQ(s_sent.size(), 4u);
    EXPECT_NE(s_sent[2], s_sent[0]);
    EXPECT_NE(s_sent[3], s_sent[2]);
    (void)a;
    (void)b;
    // No socket: nothing is sent, but the connection works.
    MsgConn* e = Create(nullptr);
    EXPECT_EQ(s_sent.size(), 4u);
    (void)e;
    // An unregistered channel.
    EXPECT_EQ(MsgConnCreate(FAKE_SOCKET, 99, Notify, 0, nullptr, 0, nullptr), nullptr);
    // A parameter block that is not valid: an empty public value, and the server cannot agree.
    s_sent.clear();
    // 100 is not the 136 bytes of MsgKeyParams, so the key exchange leaves its numbers empty and
    // the packet is just kind 0 and size 2.
    MsgConn* f = MsgConnCreate(FAKE_SOCKET, CH, Notify, 100, &m_server.params, 20, CLIENT_SEED);
    m_conns.push_back(f);
    ASSERT_EQ(s_sent.size(), 1u);
    EXPECT_EQ(Hex(s_sent[0]), "0002");
}

TEST_F(MsgConnTest, DestroyClearsThePlayersEntryAndKeepsTheChannelAlive) {
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    // Not listed in m_conns: the test destroys it below, and TearDown would do so a second time.
    MsgConn* c = MsgConnCreate(FAKE_SOCKET, CH, Notify, sizeof(m_server.params), &m_server.params,
                               20, CLIENT_SEED);
    MsgProp* prop = MsgPropGet();
    prop->msgConns.SetCount(3);
    prop->msgConns[0] = nullptr;
    prop->msgConns[1] = nullptr;
    prop->msgConns[2] = c;
    // The channel goes from the list but lives on with the connection.
    MsgChannelUnregister(CH, nullptr);
    Bytes seedPacket = m_server.SeedPacket(s_sent.back());
    Bytes piece = seedPacket;
    Bytes sealed = m_server.Seal(ServerMessages());
    piece.insert(piece.end(), sealed.begin(), sealed.end());
    s_log.clear();
    EXPECT_TRUE(MsgConnReceive(c, piece.data(), uint32_t(piece.size()), 9));
    // One notify and three messages.
    EXPECT_EQ(s_log.size(), 4u);
    // The 2 is the index of the entry set above. The test's context must still be current here,
    // and prop is read once more before that context goes.
    MsgConnDestroy(c, false, 2);
    EXPECT_EQ(prop->msgConns[2], nullptr);
    PropContextSet(saved);
    PropContextDestroy(context);
}

} // namespace
