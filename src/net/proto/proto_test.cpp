/*
 * Tests the message sets together and the path from wire bytes to an installed handler. One part
 * gathers the definitions of the game sets and looks for ids claimed twice; the others feed
 * encoded messages through a decoder and watch a recording handler. Handler tables outlive a
 * single test, so tests that install a handler set it back to null before they end.
 */
#include "net/proto/proto.h"

#include <gtest/gtest.h>

#include <map>

#include "net/msg/msgchannel.h"

#include "net/proto/proto_test_util.h"
#include "net/proto/protoaccount.h"
#include "net/proto/protoauth.h"
#include "net/proto/protochar.h"
#include "net/proto/protocinematic.h"
#include "net/proto/protocomm.h"
#include "net/proto/protoconn.h"
#include "net/proto/protogadget.h"
#include "net/proto/protoguild.h"
#include "net/proto/protoitem.h"
#include "net/proto/protomission.h"
#include "net/proto/protoparty.h"
#include "net/proto/prototrade.h"

namespace {

using namespace proto_test;

struct NamedSet {
    const char* name;
    ProtoMsgSet set;
};

std::vector<NamedSet> GameSets() {
    return {
        {"char", ProtoCharGetMsgSet()},       {"conn", ProtoConnGetMsgSet()},
        {"account", ProtoAccountGetMsgSet()}, {"cinematic", ProtoCinematicGetMsgSet()},
        {"comm", ProtoCommGetMsgSet()},       {"gadget", ProtoGadgetGetMsgSet()},
        {"item", ProtoItemGetMsgSet()},       {"trade", ProtoTradeGetMsgSet()},
        {"mission", ProtoMissionGetMsgSet()}, {"party", ProtoPartyGetMsgSet()},
        {"guild", ProtoGuildGetMsgSet()},
    };
}

// The sets share the game channel, whose tables take each id once per direction.
TEST(ProtoTest, GameSetsShareTheChannelWithoutClashing) {
    // Maps each id to the name of the set that first claimed it, one map per direction, since the
    // same id may be both sent and received.
    std::map<uint32_t, const char*> send, recv;
    uint32_t largest = 0, sendCount = 0, recvCount = 0;
    for (const NamedSet& s : GameSets()) {
        for (uint32_t i = 0; i < s.set.sendCount; ++i) {
            // emplace leaves an existing entry alone and returns it with fresh false, so the
            // failure text can name both sets.
            auto [it, fresh] = send.emplace(s.set.sendDefs[i].cmds[0], s.name);
            EXPECT_TRUE(fresh) << s.name << " sends " << it->first << " as " << it->second
                               << " does";
        }
        for (uint32_t i = 0; i < s.set.recvCount; ++i) {
            const MsgDef& d = s.set.recvDefs[i];
            auto [it, fresh] = recv.emplace(d.cmds[0], s.name);
            EXPECT_TRUE(fresh) << s.name << " receives " << it->first << " as " << it->second
                               << " does";
            // Keeps the largest size computed for a receive definition, with field sizes bounded
            // by the receive limit.
            largest = std::max(largest, MsgDefCalcBytes(d.cmds, d.count, MSG_MAX_FIELD_BYTES_RECV));
        }
        sendCount += s.set.sendCount;
        recvCount += s.set.recvCount;
    }
    // These sums come to 186 sent and 462 received definitions, so adding or removing a message in
    // a set means changing them.
    EXPECT_EQ(sendCount, 85u + 2 + 1 + 1 + 34 + 8 + 15 + 27 + 13);
    EXPECT_EQ(recvCount, 202u + 5 + 15 + 8 + 1 + 15 + 56 + 10 + 67 + 52 + 31);
    // The agent layer's set (31 to 48 received, 12 and 13 sent) fits in the gaps.
    for (uint32_t id = 31; id <= 48; ++id)
        EXPECT_EQ(recv.count(id), 0u) << id;
    EXPECT_EQ(send.count(12) + send.count(13), 0u);
    EXPECT_EQ(largest, 1092u);
    // std::map keeps its keys in order, so the last entry is the highest received id.
    EXPECT_EQ(recv.rbegin()->first, 492u);
}

// What the test handler saw last, and the answer it is to give; true lets decoding go on.
struct Seen {
    uint32_t calls = 0;
    uint32_t id = 0;
    uintptr_t param = 0;
    bool answer = true;
};
// Global because a handler is a plain function pointer and can carry no state of its own; tests
// reset it before counting.
Seen s_seen;

bool Handler(const void* record, uintptr_t param) {
    ++s_seen.calls;
    // A decoded record begins with its id in host order, whatever its width on the wire.
    memcpy(&s_seen.id, record, 4);
    s_seen.param = param;
    return s_seen.answer;
}

TEST(ProtoTest, HandlersReachTheRecordAndCanEndTheConnection) {
    ProtoMsgSet set = ProtoTradeGetMsgSet();
    s_seen = {};
    // Without a handler the message is dropped and decoding goes on.
    {
        Receiver rx(set);
        // Two messages that are just an id, 6 and then 7, each written as two bytes, least
        // significant first.
        EXPECT_TRUE(rx.Feed(FromHex("0600"
                                    "0700")));
        EXPECT_EQ(s_seen.calls, 0u);
    }
    // Installed in the service's own table rather than in a receiver, so it also serves the
    // receivers created further down.
    ProtoTradeSetHandler(6, Handler);
    {
        Receiver rx(set);
        EXPECT_TRUE(rx.Feed(FromHex("0600"
                                    "0700"
                                    "0600"),
                            0x5150));
        // Messages 6, 7 and 6 arrive, but 7 has no handler, so two calls are counted.
        EXPECT_EQ(s_seen.calls, 2u);
        EXPECT_EQ(s_seen.id, 6u);
        EXPECT_EQ(s_seen.param, 0x5150u);
    }
    // A handler that answers false ends decoding at its message.
    s_seen.answer = false;
    {
        Receiver rx(set);
        EXPECT_FALSE(rx.Feed(FromHex("0600"
                                     "0600")));
        // The count goes from 2 to 3, not 4: the second message is not reached once the first is
        // refused.
        EXPECT_EQ(s_seen.calls, 3u);
    }
    ProtoTradeSetHandler(6, nullptr);
    {
        Receiver rx(set);
        EXPECT_TRUE(rx.Feed(FromHex("0600")));
        // With the handler removed the message is accepted again and the count stays at 3.
        EXPECT_EQ(s_seen.calls, 3u);
    }
}

// The transaction layer adds the connection-control and authentication sets when it starts.
TEST(ProtoTest, TransactionLayerSetsJoinTheirChannels) {
    MsgChannelListDestroy();
    // Both sets have to join before the channels are acquired below, because a held channel takes
    // no more sets.
    ProtoConnRegister();
    ProtoAuthRegister();
    uint32_t largest = 0;
    MsgChannel* auth = MsgChannelAcquire(MSG_CHANNEL_AUTH, nullptr, &largest);
    ASSERT_NE(auth, nullptr);
    EXPECT_EQ(largest, 4104u);
    EXPECT_EQ(MsgChannelGetRecvDef(auth, 5), nullptr);
    EXPECT_EQ(MsgChannelGetSendDef(auth, 56)->count, 6u);
    MsgChannel* game = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &largest);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(largest, 1036u);
    // A reply decoded through the channel's table reaches the installed handler.
    s_seen = {};
    ProtoConnSetHandler(10, Handler);
    // As large as the size the game channel has just reported, so any record of its table fits.
    uint8_t buffer[1036];
    MsgDecodeState state{};
    MsgReader reader{};
    // Id 10 in two bytes, followed by the 32-bit values 1 and 2, least significant byte first.
    Bytes wire = FromHex("0a00"
                         "01000000"
                         "02000000");
    MsgReaderSet(&reader, wire.data(), uint32_t(wire.size()));
    EXPECT_TRUE(
        MsgDecode(&state, &reader, MsgChannelGetRecvTable(game), buffer, sizeof(buffer), 7));
    EXPECT_EQ(s_seen.calls, 1u);
    EXPECT_EQ(s_seen.id, 10u);
    ProtoConnSetHandler(10, nullptr);
    // Both channels are released before the list is destroyed, so nothing holds them by then.
    MsgChannelRelease(game);
    MsgChannelRelease(auth);
    MsgChannelListDestroy();
}

TEST(ProtoDeathTest, HandlerForAMessageTheSetDoesNotReceiveIsFatal) {
    // The lookup covers receive definitions, so an id without one is fatal at installation instead
    // of leaving a handler that is not called.
    EXPECT_DEATH(ProtoCharSetHandler(79, Handler), "ProtoSetHandler: no receive definition");
    EXPECT_DEATH(ProtoTradeSetHandler(10, Handler), "ProtoSetHandler: no receive definition");
    // This id does have a receive definition, but its dispatch procedure is not the one the set's
    // handlers hang on, so the second check stops it.
    EXPECT_DEATH(ProtoItemSetHandler(320, Handler),
                 "ProtoSetHandler: message is accepted and ignored");
    EXPECT_DEATH(ProtoAuthSetHandler(0, Handler),
                 "ProtoSetHandler: message is accepted and ignored");
}

} // namespace
