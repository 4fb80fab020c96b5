// The log-in server session against the Python server of tests/net: every message the client
// sends is decoded there with the protocol's own layouts and checked field by field here.
#include "net/cli/gcauth.h"

#include <gtest/gtest.h>

#include <bit>
#include <zlib.h>

#include "base/compress/compress.h"
#include "os/systime.h"
#include "base/rtl/str.h"
#include "net/cli/gcsession_test_util.h"

namespace {

using gctest::Bytes;
using gctest::PostsOf;
using nettest::Hex;

// Builds a string as the peer prints it, so expected lines can be made from the machine's own
// names.
std::string Quoted(const char16_t* text) {
    std::string s = "\"";
    for (; *text; ++text)
        s += char(*text);
    return s + "\"";
}

// Computed with zlib, so the checksums in these tests do not depend on CrcCompute, which they
// check.
uint32_t ZlibCrc(const Bytes& data) {
    return uint32_t(crc32(0, data.data(), uInt(data.size())));
}

// A request that records what the generic replies gave it.
class ProbeTrans final : public GcTrans {
  public:
    ProbeTrans() : GcTrans(TRANS_KIND_NET | 99, GC_PROTOCOL_AUTH) {}
    // Sends the request's id, so a test can see that the request went out and address replies to
    // it.
    void Send() override {
        const uintptr_t words[] = {23, m_id};
        GcAuthSendWords(words, 2);
    }
    void Complete() override { s_done.push_back(m_error); }
    void OnText(const char16_t* text) override { s_text = std::u16string(text); }
    void OnAddress(const NetAddr& addr, uint32_t value) override {
        s_addr = addr;
        s_value = value;
    }
    // Static, so a test can read the results without holding on to a request that has completed.
    static inline std::vector<uint32_t> s_done;
    static inline std::u16string s_text;
    static inline NetAddr s_addr;
    static inline uint32_t s_value;
};

class GcAuthTest : public gctest::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Static results would otherwise carry over from one test to the next.
        ProbeTrans::s_done.clear();
        ProbeTrans::s_text.clear();
        ProbeTrans::s_value = 0;
    }
};

TEST_F(GcAuthTest, IntroducesItselfThenKeepsTheReadySessionAlive) {
    GcSetLanguage(3);
    ConnectAuth();
    // Starts as 1, so the 0 expected below proves that the call wrote it.
    uint32_t session = 1;
    EXPECT_EQ(GcAuthCheckReady(&session), NET_PENDING);
    EXPECT_EQ(session, 0u);

    char16_t user[32] = {}, computer[32] = {};
    OsGetUserName(32, user);
    OsGetComputerName(32, computer);
    // SendHello also cuts both names at 31 characters.
    user[31] = computer[31] = 0;
    EXPECT_EQ(Expect(), "msg 1 [" + Quoted(user) + ", " + Quoted(computer) + "]");
    uint8_t guid[16];
    GcGetMachineGuid(guid);
    EXPECT_EQ(Expect(), "msg 2 [41207, \"" + Hex(guid, 16) + "\"]");
    // Sent only because the language was set before connecting; at 0 this message would be missing
    // and the next Expect would see another one.
    EXPECT_EQ(Expect(), "msg 22 [3]");

    // The fields are the challenge, the status and two values that OnSessionReady does not read.
    m_peer.Send("1 int4 int4 int4 int4", "[123456, 9, 1, 2]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_AUTH_STATUS));
    EXPECT_EQ(PostsOf(GC_APP_MSG_AUTH_STATUS)[0], (Bytes{9, 0, 0, 0}));
    ASSERT_EQ(GcAuthCheckReady(&session), 0u);
    EXPECT_NE(session, 0u);
    EXPECT_EQ(GcAuthGetChallenge(), 123456u);
    uint32_t status = 0;
    EXPECT_EQ(GcGetAuthStatus(&status), 0u);
    EXPECT_EQ(status, 9u);

    // The keep-alive runs at once (an odd clock value), then every 120 seconds.
    const std::string keepAlive = Expect();
    ASSERT_EQ(keepAlive.substr(0, 7), "msg 0 [");
    // The clock value cannot be predicted, so only its low bit is checked. The prefix takes 7
    // characters, and stoul stops at the closing bracket.
    EXPECT_EQ(std::stoul(keepAlive.substr(7)) & 1, 1u);
    // No chat-filter file at start-up: its checksum is 0.
    EXPECT_EQ(Expect(), "msg 35 [0]");
    ASSERT_EQ(gctest::s_timers.size(), 1u);
    EXPECT_EQ(std::bit_cast<uint32_t>(gctest::s_timers[0].seconds), 0x42F00001u);
    EXPECT_EQ(gctest::s_timers[0].param, session);
    // Fired by hand instead of waiting two minutes. It must send again and leave one timer, not
    // two.
    FireTimer(gctest::s_timers[0].proc, session);
    EXPECT_EQ(Expect().substr(0, 7), "msg 0 [");
    EXPECT_EQ(gctest::s_timers.size(), 1u);

    // A second session-ready message updates only the challenge and the status.
    m_peer.Send("1 int4 int4 int4 int4", "[5, 11, 0, 0]");
    // Waits for a count of 2 because the first post is still recorded.
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_AUTH_STATUS, 2));
    EXPECT_EQ(GcAuthGetChallenge(), 5u);
    EXPECT_EQ(GcGetAuthStatus(&status), 0u);
    EXPECT_EQ(status, 11u);

    // Commands and the language.
    EXPECT_EQ(GcAuthCommand38(0x1FF), 0u);
    EXPECT_EQ(Expect(), "msg 38 [255]");
    EXPECT_EQ(GcAuthCommand17(u"note"), 0u);
    EXPECT_EQ(Expect(), "msg 17 [\"note\"]");
    EXPECT_EQ(GcSendAuthCommand14(7), 0u);
    EXPECT_EQ(Expect(), "msg 14 [7]");
    // 11 is above GC_LANGUAGE_MAX and 3 is already set, so neither sends anything; the next
    // message seen must be the one for 4.
    GcSetLanguage(11);
    GcSetLanguage(3);
    GcSetLanguage(4);
    EXPECT_EQ(Expect(), "msg 22 [4]");
    EXPECT_EQ(GcGetLanguage(), 4u);
}

TEST_F(GcAuthTest, CommandsWithoutAReadySessionReturnTheReadinessError) {
    // Registered and initialized but never connected. No session is connecting, so
    // GcAuthCheckReady passes on the idle error, and every command returns that same error.
    GcAuthRegister();
    GcConnInitialize(7130);
    uint32_t session = 0;
    EXPECT_EQ(GcAuthCheckReady(&session), GC_ERROR_AUTH_NO_ADDRESS);
    EXPECT_EQ(GcAuthCommand38(1), GC_ERROR_AUTH_NO_ADDRESS);
    EXPECT_EQ(GcAuthCommand17(u"x"), GC_ERROR_AUTH_NO_ADDRESS);
    EXPECT_EQ(GcSendAuthCommand14(1), GC_ERROR_AUTH_NO_ADDRESS);
    // Starts as 0, so 0xFFFFFFFF proves that the failing call writes the value too.
    uint32_t status = 0;
    EXPECT_EQ(GcGetAuthStatus(&status), GC_ERROR_AUTH_NO_ADDRESS);
    EXPECT_EQ(status, 0xFFFFFFFFu);
    EXPECT_FALSE(GcIsLoggedIn());
    GcAuthLogout(0); // nothing to do
}

TEST_F(GcAuthTest, GenericRepliesReachTheirWaitingRequest) {
    ConnectAuth();
    MakeReady();
    auto* probe = new ProbeTrans;
    const uint32_t id = probe->m_id;
    // Runs the requests, which calls Send; only after that does the probe wait for replies.
    GcTransUpdateAll();
    EXPECT_EQ(Expect(), "msg 23 [" + std::to_string(id) + "]");

    // Replies for another id change nothing; a text reaches the request.
    m_peer.Send("3 int4 int4", "[" + std::to_string(id + 1) + ", 99]");
    m_peer.Send("4 int4 str2048", "[" + std::to_string(id) + ", \"hello\"]");
    NetAddr addr{};
    ASSERT_TRUE(NetAddrParse(&addr, "10.1.2.3:6112", 0));
    // The address goes over as the raw 24 bytes of NetAddr, which OnTransAddress copies from
    // offset 12 of the record. The 12 at the end is the error the request finishes with.
    m_peer.Send("8 int4 int4 blob24 int4", "[" + std::to_string(id) + ", 31, \"" +
                                               Hex(reinterpret_cast<const uint8_t*>(&addr), 24) +
                                               "\", 12]");
    ASSERT_TRUE(PumpUntil([] { return !ProbeTrans::s_done.empty(); }));
    // Exactly one completion, with 12: the 99 sent for the other id did not finish the request,
    // and the text left it waiting.
    EXPECT_EQ(ProbeTrans::s_done, std::vector<uint32_t>{12});
    EXPECT_EQ(ProbeTrans::s_text, u"hello");
    EXPECT_EQ(ProbeTrans::s_value, 31u);
    EXPECT_EQ(memcmp(&ProbeTrans::s_addr, &addr, 24), 0);

    // Message 3 finishes the next one.
    auto* second = new ProbeTrans;
    // Taken before the request runs, since the object need not outlive its completion.
    const uint32_t id2 = second->m_id;
    GcTransUpdateAll();
    EXPECT_EQ(Expect(), "msg 23 [" + std::to_string(id2) + "]");
    m_peer.Send("3 int4 int4", "[" + std::to_string(id2) + ", 0]");
    ASSERT_TRUE(PumpUntil([] { return ProbeTrans::s_done.size() == 2; }));
    EXPECT_EQ(ProbeTrans::s_done[1], 0u);
}

TEST_F(GcAuthTest, FirstAccountReplyReportsTheMachineOnceAndLogsIn) {
    ConnectAuth();
    MakeReady();
    const std::string reply = "17 int4 int4 int4 blob8 blob8 blob16 blob16 int4 arr200*1 int1 int4";
    const std::string values = "[1, 2, 3, \"0000000000000000\", \"0000000000000000\", \"" +
                               std::string(32, '0') + "\", \"" + std::string(32, '0') +
                               "\", 4, [], 5, 6]";
    // The values are arbitrary: the session's own part of the reply reads no field of the record.
    m_peer.Send(reply, values);
    ASSERT_TRUE(PumpUntil([] { return GcIsLoggedIn(); }));
    const std::string sysInfo = Expect();
    ASSERT_EQ(sysInfo.substr(0, 8), "msg 15 [");
    uint8_t guid[16];
    GcGetMachineGuid(guid);
    // The identifier is the last field, so its closing quote is followed directly by the bracket.
    EXPECT_NE(sysInfo.find("\"" + Hex(guid, 16) + "\"]"), std::string::npos);
    // 92 bytes of system description.
    EXPECT_EQ(std::count(sysInfo.begin(), sysInfo.end(), ','), 92);

    m_peer.Send(reply, values);
    GcAuthLogout(3);
    // The flag is cleared by the call itself, without waiting for an answer from the server.
    EXPECT_FALSE(GcIsLoggedIn());
    EXPECT_EQ(Expect(), "msg 13 [3]"); // no second system description
}

TEST_F(GcAuthTest, LosingALoggedInSessionIsReportedOnce) {
    ConnectAuth();
    MakeReady();
    m_peer.Send("17 int4 int4 int4 blob8 blob8 blob16 blob16 int4 arr200*1 int1 int4",
                "[1, 2, 3, \"0000000000000000\", \"0000000000000000\", \"" + std::string(32, '0') +
                    "\", \"" + std::string(32, '0') + "\", 4, [], 5, 6]");
    ASSERT_TRUE(PumpUntil([] { return GcIsLoggedIn(); }));
    EXPECT_EQ(m_peer.Command("close"), "closed");
    // NET_PENDING is passed over, so the wait ends only with a final error.
    ASSERT_TRUE(PumpUntil([] { return GcAuthIsReady() != 0 && GcAuthIsReady() != NET_PENDING; }));
    EXPECT_EQ(gctest::LogCount("Login server connection lost"), 1);
    // Four zero bytes are the state 0: no character is logged in. SessionError clears the
    // logged-in flag before it posts, so a second pass for the same session could not add another
    // post.
    EXPECT_EQ(PostsOf(GC_APP_MSG_LOGGED_IN), std::vector<Bytes>{Bytes(4, 0)});
    EXPECT_TRUE(gctest::s_timers.empty()); // the keep-alive stopped
    EXPECT_EQ(GcAuthIsReady(), GC_ERROR_AUTH_UNREACHABLE);
}

// Each row is a message that cannot be decoded. MsgConnReceive must refuse it, after which the
// client closes the connection and stops its keep-alive.
TEST_F(GcAuthTest, HostileRepliesEndTheSessionCleanly) {
    struct Row {
        const char* name;
        // Hex digits that begin with the message number, low byte first: 1700 is 23 and 1a00 is
        // 26.
        const char* raw; // plaintext message bytes
    } rows[] = {
        {"unknown id", "4d00"},
        {"string longer than its field", "0400010000000110"}, // 4104 characters of 2048
        {"chat-filter piece with a lying count", "1700ffff"}, // 65535 bytes of 4096
        {"district list with too many items", "1a0001000000ff"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ConnectAuth();
        MakeReady();
        // 64 zero digits add 32 zero bytes, so there is still input behind the faulty field.
        EXPECT_EQ(m_peer.Command(std::string("raw ") + r.raw + std::string(64, '0')), "sent");
        // The server waits here for the client to close, so the refusal is seen from the other
        // end.
        EXPECT_EQ(m_peer.Command("waitclose"), "closed");
        ASSERT_TRUE(
            PumpUntil([] { return GcAuthIsReady() != 0 && GcAuthIsReady() != NET_PENDING; }));
        EXPECT_TRUE(gctest::s_timers.empty());
        // Gives the next row a fresh module and server. The calls stay paired, because the
        // framework has run SetUp before the first row and runs TearDown after the last.
        TearDown();
        SetUp();
    }
}

// The chat-filter file: pieces collected, then checked and written when the empty piece comes.
class GcChatFilterTest : public GcAuthTest {
  protected:
    // Sends {size, crc, data} in pieces of at most 3000 bytes, then the empty piece.
    void Transfer(const Bytes& blob) {
        // 3000 stays below the 4096 bytes a piece can hold; a longer blob is split, so the client
        // has to join the pieces.
        for (size_t at = 0; at < blob.size(); at += 3000) {
            const size_t n = std::min<size_t>(3000, blob.size() - at);
            std::string list = "[";
            for (size_t i = 0; i < n; ++i)
                list += (i ? "," : "") + std::to_string(blob[at + i]);
            // The outer brackets are the message and the inner ones its single array field; the
            // empty array sent after the loop has count 0 and ends the transfer.
            m_peer.Send("23 arr4096*1", "[" + list + "]]");
        }
        m_peer.Send("23 arr4096*1", "[[]]");
        ASSERT_TRUE(gctest::SessionTest::PumpPosts(GC_APP_MSG_CHAT_FILTER_READY));
    }
    // Size and checksum are given separately from the data, so a test can state false ones.
    static Bytes Blob(uint32_t size, uint32_t crc, const Bytes& packed) {
        Bytes b(8);
        memcpy(b.data(), &size, 4);
        memcpy(b.data() + 4, &crc, 4);
        b.insert(b.end(), packed.begin(), packed.end());
        return b;
    }
    static Bytes Pack(const Bytes& file) {
        // 64 spare bytes leave room for data that does not shrink. The compressor is told the room
        // through bytes, which then holds the length used.
        Bytes out(file.size() + 64);
        uint32_t bytes = uint32_t(out.size());
        CmpCompress(out.data(), &bytes, file.data(), uint32_t(file.size()), nullptr, 0, 0);
        out.resize(bytes);
        return out;
    }
};

TEST_F(GcChatFilterTest, StartUpChecksumThenAReceivedFileReplacesIt) {
    const Bytes old = {'o', 'l', 'd', ' ', 'w', 'o', 'r', 'd', 's'};
    // Written before connecting, because GcAuthRegister opens the file whose checksum message 35
    // reports.
    WriteFile(GC_CHAT_FILTER_FILE_ID, 0, old);
    ConnectAuth();
    EXPECT_EQ(GcGetChatFilterValue(), NET_PENDING);
    EXPECT_EQ(Expect().substr(0, 6), "msg 1 ");
    EXPECT_EQ(Expect().substr(0, 6), "msg 2 ");
    m_peer.Send("1 int4 int4 int4 int4", "[1, 0, 0, 0]");
    ASSERT_TRUE(PumpUntil([] { return GcAuthIsReady() == 0; }));
    EXPECT_EQ(Expect().substr(0, 6), "msg 0 ");
    EXPECT_EQ(Expect(), "msg 35 [" + std::to_string(ZlibCrc(old)) + "]");

    Bytes file(5000);
    // An 8-character pattern that moves up by one every 800 bytes: it repeats enough to compress,
    // yet a misplaced block would show.
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = uint8_t("badword\n"[i % 8] + i / 800);
    Transfer(Blob(uint32_t(file.size()), ZlibCrc(file), Pack(file)));
    EXPECT_EQ(GcGetChatFilterValue(), 0u);
    Bytes stored;
    ASSERT_TRUE(ReadFile(GC_CHAT_FILTER_FILE_ID, 0, &stored));
    EXPECT_EQ(stored, file);
}

TEST_F(GcChatFilterTest, BadTransfersLeaveTheFileAsItWas) {
    const Bytes old = {'k', 'e', 'e', 'p'};
    Bytes file(300, 'a');
    const Bytes packed = Pack(file);
    const uint32_t crc = ZlibCrc(file);
    // One byte over the limit, 32,769, and otherwise correct, so only the size test can reject it.
    Bytes big(GC_CHAT_FILTER_MAX_BYTES + 1, 'b');
    // The rows fail at different steps. The wrong checksum is found only after decompression, 3
    // bytes are too few for the 8-byte head, and the 40 bytes of 0xEE pass the size tests and
    // reach the decompressor.
    struct Row {
        const char* name;
        Bytes blob;
    } rows[] = {
        {"wrong checksum", Blob(300, crc ^ 1, packed)},
        {"larger than 32,768 bytes", Blob(uint32_t(big.size()), ZlibCrc(big), Pack(big))},
        {"shorter than its head", Bytes{1, 2, 3}},
        {"undecompressable", Blob(300, crc, Bytes(40, 0xEE))},
        {"more data than the stated size", Blob(4, crc, packed)},
    };
    ConnectAuth();
    MakeReady();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Restored for each row, so that one row's result cannot hide or cause another's failure.
        WriteFile(GC_CHAT_FILTER_FILE_ID, 0, old);
        // Transfer waits for the ready message, and one left from the row before would end that
        // wait too early.
        gctest::s_posted.clear();
        Transfer(r.blob);
        Bytes stored;
        ASSERT_TRUE(ReadFile(GC_CHAT_FILTER_FILE_ID, 0, &stored));
        EXPECT_EQ(stored, old);
    }
    // An empty file with its checksum deletes the stored one.
    gctest::s_posted.clear();
    // Size 0, checksum 0 and no data form a valid empty file, which FinishChatFilter turns into a
    // deletion.
    Transfer(Blob(0, 0, Bytes{}));
    Bytes stored;
    EXPECT_FALSE(ReadFile(GC_CHAT_FILTER_FILE_ID, 0, &stored));
    // Refused transfers are no protocol errors: the session has survived them all.
    EXPECT_EQ(GcAuthIsReady(), 0u);
}

TEST_F(GcChatFilterTest, ATransferPastAnyValidSizeIsDroppedWithoutGrowing) {
    ConnectAuth();
    MakeReady();
    std::string list = "[";
    for (int i = 0; i < 4096; ++i)
        list += (i ? ",7" : "7");
    list += "]";
    // 10 * 4096 = 40,960 bytes against a maximum of 32,776. The ninth piece sets m_fileOverflow
    // and the tenth is ignored; the log line appears once because only the end of the transfer
    // writes it.
    for (int piece = 0; piece < 10; ++piece)
        m_peer.Send("23 arr4096*1", "[" + list + "]");
    m_peer.Send("23 arr4096*1", "[[]]");
    ASSERT_TRUE(PumpPosts(GC_APP_MSG_CHAT_FILTER_READY));
    EXPECT_EQ(gctest::LogCount("Chat filter transfer too long"), 1);
    EXPECT_EQ(GcAuthIsReady(), 0u);
}

// The machine identifier in archive file 2, stream 1, without a network.
TEST_F(GcAuthTest, MachineIdentifierIsRecreatedForANewNameAtMostTwice) {
    char16_t name[257] = {};
    OsGetComputerName(257, name);
    // Computed as ReadMachineGuid does it, so a record with this hash counts as made under the
    // present name.
    const uint32_t hash = StrHashI(name, 256);
    auto record = [](uint8_t fill, uint32_t count, uint32_t nameHash) {
        GcMachineRecord r;
        memset(r.guid, fill, 16);
        r.createCount = count;
        r.nameHash = nameHash;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
        return Bytes(p, p + sizeof(r));
    };
    // hash + 1 plays the part of another computer name. newCount is the count expected in a newly
    // created record and is not used for kept ones; 23 bytes is one short of a valid record, so
    // counting starts again at 1.
    struct Row {
        const char* name;
        Bytes stored;
        bool kept;
        uint32_t newCount;
    } rows[] = {
        {"same name", record(0xAB, 1, hash), true, 0},
        {"new name", record(0xAB, 1, hash + 1), false, 2},
        {"new name, created thrice", record(0xAB, 3, hash + 1), true, 0},
        {"wrong size", Bytes(23, 0xAB), false, 1},
        {"none", Bytes{}, false, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Forgets the identifier of the row before; without this the stored record would never be
        // read.
        GcAuthResetForTest();
        if (!r.stored.empty())
            WriteFile(GC_MACHINE_FILE_ID, GC_MACHINE_GUID_STREAM, r.stored);
        else
            ArchiveDeleteFile(nullptr, GC_MACHINE_FILE_ID);
        uint8_t guid[16];
        GcGetMachineGuid(guid);
        Bytes after;
        ASSERT_TRUE(ReadFile(GC_MACHINE_FILE_ID, GC_MACHINE_GUID_STREAM, &after));
        if (r.kept) {
            EXPECT_EQ(Bytes(guid, guid + 16), Bytes(16, 0xAB));
            // A kept record is not written again, so even its count is unchanged.
            EXPECT_EQ(after, r.stored);
        } else {
            EXPECT_NE(Bytes(guid, guid + 16), Bytes(16, 0xAB));
            // The new identifier is not known beforehand, so the expected record is built with the
            // right count and hash and the returned 16 bytes are copied over its start. A record
            // is 24 bytes, so the lambda supplies the expected value.
            EXPECT_EQ(after, record(0, r.newCount, hash).size() == 24
                                 ? [&] {
                                       Bytes b = record(0, r.newCount, hash);
                                       memcpy(b.data(), guid, 16);
                                       return b;
                                   }()
                                 : Bytes{});
        }
        // Later calls do not read again.
        WriteFile(GC_MACHINE_FILE_ID, GC_MACHINE_GUID_STREAM, record(0xCD, 1, hash));
        uint8_t again[16];
        GcGetMachineGuid(again);
        EXPECT_EQ(memcmp(again, guid, 16), 0);
    }
}

} // namespace
