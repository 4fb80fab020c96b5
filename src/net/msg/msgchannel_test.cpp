/*
 * Exercises the channel registry: adding message sets, looking definitions up by id, counting
 * references and the fatal checks. The definitions at the top are shared; a test registers some of
 * them under an id, acquires the channel as a connection would, compares what the tables hold and
 * releases its reference. The channel list outlives a single test, so the fixture empties it
 * before and after each one. Fatal cases are death tests, whose failing call runs in a child
 * process and leaves the parent's channels as they were.
 */
#include "net/msg/msgchannel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/net/net_test_util.h"

namespace {

// Channel ids the program itself never registers in the tests.
constexpr uint32_t CH = 40;
constexpr uint32_t CH_WIDE = 0x80 | 40; // bit 7: wide fields in both directions

// A receive definition must have a handler to be registered, so the valid ones here all carry this
// one.
bool Accept(const void*, uintptr_t) {
    return true;
}

using nettest::Literal;

// The first word is the message id and the rest are fields; the count given in the tables below
// includes the id, hence 2 for a single field.
const uint32_t SEND1[] = {1, MSG_INT4};
const uint32_t SEND7[] = {7, MsgStr(4)};
const uint32_t RECV1[] = {1, MSG_INT2};                          // record 8
// The 4-byte id plus 16 two-byte characters give 36. As the highest id used, 492 also fixes the
// table size.
const uint32_t RECV492[] = {492, MsgStr(16)};                    // record 36
const uint32_t RECV3[] = {3, MsgBlob(100)};                      // record 104
// Id, element count, then three elements of 8 bytes each (a 4-byte integer and two characters): 32
// in all, less than the record of id 3.
const uint32_t RECV9[] = {9, MsgStruct(3), MSG_INT4, MsgStr(2)}; // 4 + 4 + 3 * 8

const MsgSendDef SENDS[] = {{SEND1, 2}, {SEND7, 2}};
// The higher id comes first, so the table has to be sized by the largest id and not by the last
// one.
const MsgDef RECVS_A[] = {{RECV492, 2, Accept}, {RECV1, 2, Accept}};
const MsgDef RECVS_B[] = {{RECV3, 2, Accept}, {RECV9, 4, Accept}};

class MsgChannelTest : public testing::Test {
  protected:
    // Tests reuse the same id and sets, and a duplicate registration is fatal, so each must start
    // from an empty list.
    void SetUp() override { MsgChannelListDestroy(); }
    void TearDown() override { MsgChannelListDestroy(); }
};

TEST_F(MsgChannelTest, FieldLimitsByIdBitAndName) {
    // Without bit 7 an unnamed channel is narrow for sending and wide for receiving, and a named
    // one is the reverse; with the bit both directions are wide.
    struct Row {
        uint32_t id;
        const char* name;
        uint32_t send, recv;
    } rows[] = {
        {MSG_CHANNEL_GAME, nullptr, 512, 4096},
        {MSG_CHANNEL_AUTH, nullptr, 512, 4096},
        {0x80, nullptr, 4096, 4096},
        {1, "named", 4096, 512},
        {0x81, "named", 4096, 4096},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(MsgChannelSendFieldLimit(r.id, r.name), r.send) << r.id;
        EXPECT_EQ(MsgChannelRecvFieldLimit(r.id, r.name), r.recv) << r.id;
    }
}

TEST_F(MsgChannelTest, SetsFillTablesIndexedByIdWithGaps) {
    MsgChannelRegister(CH, nullptr, SENDS, 2, RECVS_A, 2);
    uint32_t largest = 0;
    MsgChannel* channel = MsgChannelAcquire(CH, nullptr, &largest);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(largest, 36u);
    MsgRecvTable table = MsgChannelGetRecvTable(channel);
    // Ids index the table directly, so the highest id, 492, needs 493 entries.
    EXPECT_EQ(table.count, 493u);
    uint32_t filled = 0;
    for (uint32_t i = 0; i < table.count; ++i)
        filled += table.defs[i].count != 0;
    EXPECT_EQ(filled, 2u);
    EXPECT_EQ(MsgChannelGetRecvDef(channel, 492)->cmds, RECV492);
    EXPECT_EQ(MsgChannelGetRecvDef(channel, 1)->cmds, RECV1);
    EXPECT_EQ(MsgChannelGetRecvDef(channel, 2), nullptr);   // a gap
    EXPECT_EQ(MsgChannelGetRecvDef(channel, 493), nullptr); // beyond the table
    EXPECT_EQ(MsgChannelGetRecvDef(channel, 0xFFFF), nullptr);
    // The same id once in each direction.
    EXPECT_EQ(MsgChannelGetSendDef(channel, 1)->cmds, SEND1);
    EXPECT_EQ(MsgChannelGetSendDef(channel, 7)->cmds, SEND7);
    MsgChannelRelease(channel);
}

TEST_F(MsgChannelTest, SecondSetKeepsTheFirstAndRaisesTheLargestRecord) {
    MsgChannelRegister(CH, nullptr, SENDS, 2, RECVS_A, 2);
    // The highest id here is 9, so the table must keep its 493 entries while the new definitions
    // fall into gaps.
    MsgChannelRegister(CH, nullptr, nullptr, 0, RECVS_B, 2);
    // Another name or id is another channel.
    MsgChannelRegister(CH, "other", nullptr, 0, RECVS_B, 1);
    uint32_t largest = 0;
    MsgChannel* channel = MsgChannelAcquire(CH, nullptr, &largest);
    ASSERT_NE(channel, nullptr);
    // The maximum over both sets: 36 and 8 from the first, 104 and 32 from the second.
    EXPECT_EQ(largest, 104u);
    EXPECT_EQ(MsgChannelGetRecvTable(channel).count, 493u);
    for (uint32_t id : {1u, 3u, 9u, 492u})
        EXPECT_NE(MsgChannelGetRecvDef(channel, id), nullptr) << id;
    EXPECT_EQ(MsgChannelGetSendDef(channel, 7)->cmds, SEND7);
    // The named channel received only the first entry of the second set, so it has id 3 but not id
    // 1.
    MsgChannel* named = MsgChannelAcquire(CH, "other", &largest);
    ASSERT_NE(named, nullptr);
    EXPECT_NE(named, channel);
    EXPECT_EQ(largest, 104u);
    EXPECT_EQ(MsgChannelGetRecvDef(named, 1), nullptr);
    MsgChannelRelease(named);
    MsgChannelRelease(channel);
}

TEST_F(MsgChannelTest, UnknownChannelGivesNoneAndZero) {
    MsgChannelRegister(CH, nullptr, SENDS, 2, nullptr, 0);
    // Starts at a value other than 0 to prove that a failed acquire writes the output too.
    uint32_t largest = 99;
    EXPECT_EQ(MsgChannelAcquire(5, nullptr, &largest), nullptr);
    EXPECT_EQ(largest, 0u);
    EXPECT_EQ(MsgChannelAcquire(CH, "named", &largest), nullptr);
    MsgChannelUnregister(5, nullptr); // nothing to do
}

TEST_F(MsgChannelTest, UnregisteredChannelLivesWhileAConnectionHoldsIt) {
    MsgChannelRegister(CH, nullptr, SENDS, 2, RECVS_A, 2);
    // The size output may be null when the caller has no use for it.
    MsgChannel* held = MsgChannelAcquire(CH, nullptr, nullptr);
    ASSERT_NE(held, nullptr);
    // This gives up the list's reference only; the one in held keeps the tables alive.
    MsgChannelUnregister(CH, nullptr);
    EXPECT_EQ(MsgChannelAcquire(CH, nullptr, nullptr), nullptr);
    // The holder still reads its tables (the sanitizer build catches a freed channel).
    EXPECT_EQ(MsgChannelGetRecvDef(held, 492)->cmds, RECV492);
    EXPECT_EQ(MsgChannelGetSendDef(held, 1)->cmds, SEND1);
    // A fresh registration makes a new, empty channel.
    MsgChannelRegister(CH, nullptr, nullptr, 0, RECVS_B, 1);
    MsgChannel* fresh = MsgChannelAcquire(CH, nullptr, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, held);
    EXPECT_EQ(MsgChannelGetRecvDef(fresh, 492), nullptr);
    MsgChannelRelease(fresh);
    MsgChannelRelease(held); // destroys the unregistered one
}

TEST_F(MsgChannelTest, FieldLimitOfEachDirection) {
    // 4096-byte fields are received on the program's channels but not sent.
    static const uint32_t bigBlob[] = {5, MsgBlob(4096)};
    static const MsgDef recv[] = {{bigBlob, 2, Accept}};
    static const MsgSendDef send[] = {{bigBlob, 2}};
    MsgChannelRegister(MSG_CHANNEL_AUTH, nullptr, nullptr, 0, recv, 1);
    MsgChannelRegister(CH_WIDE, nullptr, send, 1, nullptr, 0);
    // The same definition that the wide channel took fails here, because 4096 exceeds the 512-byte
    // send limit of an unnamed channel without bit 7.
    EXPECT_DEATH(MsgChannelRegister(CH, nullptr, send, 1, nullptr, 0),
                 Literal("cmdBytes && (cmdBytes <= maxFieldBytes)"));
    uint32_t largest = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_AUTH, nullptr, &largest);
    // The 4-byte id plus the 4096-byte blob.
    EXPECT_EQ(largest, 4100u);
    MsgChannelRelease(channel);
}

TEST_F(MsgChannelTest, ProgrammingErrorsAreFatal) {
    // An array count must be followed by its data field; here the definition ends right after the
    // count.
    static const uint32_t trailingCount[] = {4, MSG_INT1, MsgArrCount(8, 1)};
    // Each blob fits the 4096-byte receive limit, so it is the sum of 8200 bytes that fails.
    static const uint32_t tooBig[] = {6, MsgStruct(2), MsgBlob(4096)}; // 8 + 8192
    static const MsgDef noHandler[] = {{RECV1, 2, nullptr}};
    static const MsgDef badDef[] = {{trailingCount, 3, Accept}};
    static const MsgDef bigDef[] = {{tooBig, 3, Accept}};
    static const MsgDef emptyDef[] = {{RECV1, 0, Accept}};
    MsgChannelRegister(CH, nullptr, SENDS, 2, RECVS_A, 2);
    EXPECT_DEATH(MsgChannelRegister(CH, nullptr, nullptr, 0, RECVS_A + 1, 1),
                 Literal("!dst->count"));
    EXPECT_DEATH(MsgChannelRegister(CH, nullptr, SENDS, 1, nullptr, 0), Literal("!dst->count"));
    // The next id is a channel with no messages yet, so the check under test fires and not the one
    // for duplicates.
    EXPECT_DEATH(MsgChannelRegister(CH + 1, nullptr, nullptr, 0, noHandler, 1),
                 Literal("src->dispatch"));
    EXPECT_DEATH(MsgChannelRegister(CH + 1, nullptr, nullptr, 0, badDef, 1),
                 Literal("!lastFieldMaxVarBytes"));
    EXPECT_DEATH(MsgChannelRegister(CH + 1, nullptr, nullptr, 0, bigDef, 1),
                 Literal("bytes <= MSG_MAX_BUFFER_SIZE"));
    EXPECT_DEATH(MsgChannelRegister(CH + 1, nullptr, nullptr, 0, emptyDef, 1),
                 Literal("msgs[i].count"));
    MsgChannel* channel = MsgChannelAcquire(CH, nullptr, nullptr);
    // The send table has entries 0 to 7. Id 2 is a gap inside it and id 8 lies past its end, which
    // are two separate checks.
    EXPECT_DEATH(MsgChannelGetSendDef(channel, 2), Literal("sendMsg->count"));
    EXPECT_DEATH(MsgChannelGetSendDef(channel, 8),
                 Literal("messageId < channel->m_sendMsgs.Count()"));
    // No set may be added while a connection holds the channel.
    EXPECT_DEATH(MsgChannelRegister(CH, nullptr, nullptr, 0, RECVS_B, 1),
                 Literal("channel->GetRefCount() == 1"));
    MsgChannelRelease(channel);
}

} // namespace
