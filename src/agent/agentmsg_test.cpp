/*
 * Checks the agent messages from three sides: their definitions against a listed catalogue, their
 * decoded bytes against the structures in the header, and their place on the game channel beside
 * the other sets. Decoding tests go through Decode, which installs Keep as the handler, feeds the
 * wire bytes and reads back the copy Keep left in s_record. The context tests put FakeLayer behind
 * the property slot and count its calls. Handlers, context procedures and registrations are global
 * to the process, so a test that installs something takes it out again.
 */
#include "agent/agentmsg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "net/msg/msgchannel.h"
#include "net/proto/proto_test_util.h"
#include "net/proto/protoaccount.h"
#include "net/proto/protochar.h"
#include "net/proto/protocinematic.h"
#include "net/proto/protocomm.h"
#include "net/proto/protoconn.h"
#include "net/proto/protogadget.h"
#include "net/proto/protoguild.h"
#include "net/proto/protoitem.h"
#include "net/proto/protomission.h"
#include "net/proto/protoparty.h"
#include "net/proto/protoreg.h"
#include "net/proto/prototrade.h"

namespace {

using namespace proto_test;

// The registrations the program's assembly makes at start-up, made before every test here.
class AgentRegistrations : public testing::Environment {
  public:
    // The test framework calls this once before the first test, so the tests can count on the slot
    // procedures and message sets being registered.
    void SetUp() override {
        ProtoRegisterServiceSets();
        AgentMsgRegister();
    }
};
// The variable exists for its initialiser, which runs before main and so adds the environment in
// time. The framework takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const s_environment =
    testing::AddGlobalTestEnvironment(new AgentRegistrations);

// The agent set as the game protocol's catalogue lists it.
// Client to server.
const std::vector<Row> SEND = {
    {12, "", 4},
    {13, "", 4},
};
// Server to client.
const std::vector<Row> RECV = {
    {31, "int4", 8},
    {32, "int4", 8},
    {33,
     "int4 int4 int1 int1 vec2:1 int2 vec2 int1 vec1:2 vec1 int4 int4 int4 int4 int4 int4 int4 "
     "vec2 vec2:1 int2 int4 vec2:1 int2",
     116},
    {34, "int4", 8},
    {35, "int4 int4", 12},
    {36, "int4 int4", 12},
    {37, "int4 int4", 12},
    {38, "int4 vec2 int1", 20},
    {39, "int4 int1", 12},
    {40, "int4 vec1:2", 12},
    {41, "int4", 8},
    {42, "int4 vec2:1 int2 int2", 24},
    {43, "int4 vec2:1 int2 int2 int4", 28},
    {44, "int4 vec1 int1", 16},
    {45, "int4 vec2:1 int2", 20},
    {46, "int4", 8},
    {47, "int4 int4 int4", 16},
    {48, "int4 int4", 12},
};

TEST(AgentMsgTest, DefinitionsAreTheCatalogue) {
    ProtoMsgSet set = AgentMsgGetMsgSet();
    // The last number of a row is the decoded size, not the wire size. Message 39, "int4 int1",
    // takes 2 + 4 + 1 = 7 bytes on the wire, but in the record the one-byte field fills a whole
    // slot: 3 * 4 = 12.
    CheckSet(set, SEND, RECV);
    // Word counts, id included, in definition order.
    const uint32_t words[] = {2, 2, 24, 2, 3, 3, 3, 4, 3, 3, 2, 5, 6, 4, 4, 2, 4, 3};
    // The counts are of definition words, not record slots: a vector is one word but two slots, so
    // the create message has 24 here and 29 below.
    for (uint32_t i = 0; i < AGENT_MSG_RECV_COUNT; ++i) {
        // Also proves that the ids run without gaps in array order, from 31 at index 0 to 48 at
        // index 17. Other tests rely on it when they take index 2 for the create message.
        EXPECT_EQ(set.recvDefs[i].cmds[0], AGENT_MSG_TIME_ADVANCE + i);
        EXPECT_EQ(set.recvDefs[i].count, words[i]) << i;
    }
    EXPECT_EQ(set.sendDefs[0].cmds[0], AGENT_CLIENT_MSG_TIME_STALLED);
    EXPECT_EQ(set.sendDefs[1].cmds[0], AGENT_CLIENT_MSG_TIME_RESUMED);
    // The create record: 29 slots of 32 bits, id included.
    EXPECT_EQ(MsgDefCalcBytes(set.recvDefs[2].cmds, set.recvDefs[2].count, 4096), 29u * 4);
}

TEST(AgentMsgTest, DecodedRecordsMatchTheirStructures) {
    ProtoMsgSet set = AgentMsgGetMsgSet();
    // Hides the three-column Row of the catalogue tables inside this test. The row for
    // AGENT_MSG_MOVE_TO is 4 bytes short of its structure because that message ends before
    // targetAgentId: its record has 24 bytes, and the member is filled only by
    // AGENT_MSG_MOVE_TO_EX.
    struct Row {
        uint32_t id;
        size_t bytes;
    } rows[] = {
        {AGENT_MSG_TIME_ADVANCE, sizeof(AgentMsgTime)},
        {AGENT_MSG_TIME_SET, sizeof(AgentMsgTime)},
        {AGENT_MSG_CREATE, sizeof(AgentMsgCreate)},
        {AGENT_MSG_DESTROY, sizeof(AgentMsgAgent)},
        {AGENT_MSG_NOTIFY, sizeof(AgentMsgValue)},
        {AGENT_MSG_POSITION_CHECK, sizeof(AgentMsgValue)},
        {AGENT_MSG_SET_PARAM, sizeof(AgentMsgValue)},
        {AGENT_MSG_SET_DIRECTION, sizeof(AgentMsgSetDirection)},
        {AGENT_MSG_SET_FLAGS, sizeof(AgentMsgValue)},
        {AGENT_MSG_SET_MAX_SPEED, sizeof(AgentMsgSetMaxSpeed)},
        {AGENT_MSG_STOP_MOVING, sizeof(AgentMsgAgent)},
        {AGENT_MSG_MOVE_TO, sizeof(AgentMsgMoveTo) - 4},
        {AGENT_MSG_MOVE_TO_EX, sizeof(AgentMsgMoveTo)},
        {AGENT_MSG_SET_MOVE_SPEED, sizeof(AgentMsgSetMoveSpeed)},
        {AGENT_MSG_TELEPORT, sizeof(AgentMsgTeleport)},
        {AGENT_MSG_STOP_ROTATING, sizeof(AgentMsgAgent)},
        {AGENT_MSG_ROTATE_TO, sizeof(AgentMsgRotateTo)},
        {AGENT_MSG_SET_TEAM, sizeof(AgentMsgValue)},
    };
    for (const Row& r : rows) {
        const MsgDef* def = Find(set.recvDefs, set.recvCount, r.id);
        // Has to stop the test on failure, as the next line reads through the pointer.
        ASSERT_NE(def, nullptr) << r.id;
        EXPECT_EQ(MsgDefCalcBytes(def->cmds, def->count, 4096), r.bytes) << r.id;
    }
}

TEST(AgentMsgTest, ClientMessagesAreTheIdAlone) {
    ProtoMsgSet set = AgentMsgGetMsgSet();
    // The id goes out as two bytes, low byte first, so 0x000C becomes 0c 00 and nothing follows
    // it.
    EXPECT_EQ(Hex(Encode(set, Record().U32(AGENT_CLIENT_MSG_TIME_STALLED))), "0c00");
    EXPECT_EQ(Hex(Encode(set, Record().U32(AGENT_CLIENT_MSG_TIME_RESUMED))), "0d00");
}

uint32_t Bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Carries the record from Keep, which runs inside Feed, to Decode, which reads it after Feed has
// returned.
Bytes s_record;
bool Keep(const void* record, uintptr_t) {
    const uint8_t* r = static_cast<const uint8_t*>(record);
    s_record.assign(r, r + sizeof(AgentMsgCreate));
    return true;
}

// Decodes one message and returns its record.
template <typename T> T Decode(const Bytes& wire) {
    ProtoMsgSet set = AgentMsgGetMsgSet();
    // Reads the id from the first two bytes, low byte first, to know which handler to set: 2b 00
    // gives 0x2B. The shift binds tighter than the OR, so no parentheses are needed.
    uint32_t id = uint32_t(wire[0]) | uint32_t(wire[1]) << 8;
    AgentMsgSetHandler(id, Keep);
    // Without this, the record of an earlier message could pass for this one if the handler were
    // not called.
    s_record.clear();
    Receiver rx(set);
    EXPECT_TRUE(rx.Feed(wire));
    // Puts the message back to having no handler, so Keep does not stay behind for later tests.
    AgentMsgSetHandler(id, nullptr);
    T t{};
    // A fatal assertion would need a function returning void, so this one only reports the
    // failure. The check below then skips the copy and the caller gets a zeroed structure.
    EXPECT_FALSE(s_record.empty());
    if (!s_record.empty())
        memcpy(&t, s_record.data(), sizeof(T));
    return t;
}

TEST(AgentMsgTest, CreateDecodesIntoItsRecord) {
    // Neighbouring fields of the same kind get different values, so a swap shows up: the three
    // times, for example, are 1000, 2000 and 900.
    std::string values =
        "[7, 8, 3, 129, [" + std::to_string(Bits(1.5f)) + ", " + std::to_string(Bits(-2.0f)) +
        "], 2, [" + std::to_string(Bits(0.0f)) + ", " + std::to_string(Bits(1.0f)) + "], 5, " +
        std::to_string(Bits(7.25f)) + ", " + std::to_string(Bits(0.5f)) + ", " +
        std::to_string(Bits(30.0f)) + ", 99, " + std::to_string(Bits(20.0f)) +
        ", 1000, 2000, 900, 3, [" + std::to_string(Bits(0.25f)) + ", " +
        std::to_string(Bits(-0.25f)) + "], [" + std::to_string(Bits(10.0f)) + ", " +
        std::to_string(Bits(11.0f)) + "], 4, 12, [" + std::to_string(Bits(5.0f)) + ", " +
        std::to_string(Bits(6.0f)) + "], 65535]";
    // RECV[2] is the row for message 33, as the table starts at 31.
    AgentMsgCreate m = Decode<AgentMsgCreate>(FromHex(Python(33, RECV[2].fields, values)));
    EXPECT_EQ(m.id, AGENT_MSG_CREATE);
    EXPECT_EQ(m.agentId, 7u);
    EXPECT_EQ(m.serverData, 8u);
    EXPECT_EQ(m.def, 3u);
    // 129 has the top bit of its single wire byte set, so this also shows that the byte is widened
    // without a sign.
    EXPECT_EQ(m.flags, 129u);
    EXPECT_EQ(m.position[0], 1.5f);
    EXPECT_EQ(m.position[1], -2.0f);
    EXPECT_EQ(m.plane, 2u);
    EXPECT_EQ(m.direction[0], 0.0f);
    EXPECT_EQ(m.direction[1], 1.0f);
    EXPECT_EQ(m.facing, 5u);
    EXPECT_EQ(m.maxSpeed, 7.25f);
    EXPECT_EQ(m.moveSpeed, 0.5f);
    EXPECT_EQ(m.radius, 30.0f);
    EXPECT_EQ(m.team, 99u);
    EXPECT_EQ(m.teamRadius, 20.0f);
    EXPECT_EQ(m.moveEndTime, 1000u);
    EXPECT_EQ(m.rotateEndTime, 2000u);
    EXPECT_EQ(m.time, 900u);
    EXPECT_EQ(m.detourCount, 3u);
    EXPECT_EQ(m.velocity[0], 0.25f);
    EXPECT_EQ(m.velocity[1], -0.25f);
    EXPECT_EQ(m.target[0], 10.0f);
    EXPECT_EQ(m.target[1], 11.0f);
    EXPECT_EQ(m.targetPlane, 4u);
    EXPECT_EQ(m.targetAgentId, 12u);
    EXPECT_EQ(m.segmentEnd[0], 5.0f);
    EXPECT_EQ(m.segmentEnd[1], 6.0f);
    // The largest value two bytes can hold; it must arrive as 65535 and not as a negative number
    // widened to 32 bits.
    EXPECT_EQ(m.segmentEndPlane, 65535u);
}

TEST(AgentMsgTest, MovesCarryTwoPlanesAndTaggedWordsDecodeAsPlainOnes) {
    // Written by hand: agent 0x0102, point (1.0, 2.0) on plane 3, own plane 4, toward agent 9.
    AgentMsgMoveTo m = Decode<AgentMsgMoveTo>(FromHex("2b00"
                                                      "02010000"
                                                      "0000803f"
                                                      "00000040"
                                                      "0300"
                                                      "0400"
                                                      "09000000"));
    EXPECT_EQ(m.agentId, 0x0102u);
    EXPECT_EQ(m.target[0], 1.0f);
    EXPECT_EQ(m.target[1], 2.0f);
    // The first plane on the wire, 03 00, belongs to the target point and the second, 04 00, to
    // the agent. Using different numbers catches an exchange of the two.
    EXPECT_EQ(m.targetPlane, 3u);
    EXPECT_EQ(m.plane, 4u);
    EXPECT_EQ(m.targetAgentId, 9u);
    // The position word 0x012 and the direction word 0x002 read the same bytes the same way,
    // as do the max-speed word 0x021 and the move-speed word 0x001.
    AgentMsgTeleport t = Decode<AgentMsgTeleport>(FromHex("2d00"
                                                          "05000000"
                                                          "0000803f"
                                                          "00000040"
                                                          "0100"));
    AgentMsgSetDirection d = Decode<AgentMsgSetDirection>(FromHex("2600"
                                                                  "05000000"
                                                                  "0000803f"
                                                                  "00000040"
                                                                  "01"));
    // Compares all 8 bytes of the two floats, so the bits must agree and not just the values.
    EXPECT_EQ(memcmp(t.position, d.direction, 8), 0);
    AgentMsgSetMaxSpeed s = Decode<AgentMsgSetMaxSpeed>(FromHex("2800"
                                                                "05000000"
                                                                "0000c03f"));
    AgentMsgSetMoveSpeed v = Decode<AgentMsgSetMoveSpeed>(FromHex("2c00"
                                                                  "05000000"
                                                                  "0000c03f"
                                                                  "0f"));
    // The wire bytes 00 00 c0 3f are 0x3FC00000 read low byte first, which is 1.5f.
    EXPECT_EQ(s.maxSpeed, 1.5f);
    EXPECT_EQ(v.moveSpeed, 1.5f);
    EXPECT_EQ(v.facing, 15u);
}

TEST(AgentMsgTest, TruncatedAndLyingMessages) {
    ProtoMsgSet set = AgentMsgGetMsgSet();
    Bytes create = FromHex(Python(33, RECV[2].fields,
                                  "[1, 2, 3, 4, [5, 6], 7, [8, 9], 10, 11, 12, 13, 14, 15, 16, "
                                  "17, 18, 19, [20, 21], [22, 23], 24, 25, [26, 27], 28]"));
    // The terms follow the wire fields in order, starting with the 2-byte id, and add up to 99
    // bytes. The decoded record is larger, 116 bytes, because each one-byte and two-byte field
    // widens to a 4-byte slot.
    ASSERT_EQ(create.size(),
              2u + 4 + 4 + 1 + 1 + 8 + 2 + 8 + 1 + 4 + 4 + 4 * 7 + 8 + 8 + 2 + 4 + 8 + 2);
    // Lists the first eight of the 29 slots: the id, agent 1, server data 2, definition 3, flags
    // 4, position 5 and 6, plane 7.
    CheckDecode(set, AgentMsgSetHandler, create,
                Record().U32(33).U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U32(7));
    // 0x31 and 0x1E are the ids just above and just below the agent range, 0x1F to 0x30, so both
    // edges are tested.
    CheckRefused(set, FromHex("3100"), "49 is not an agent message");
    CheckRefused(set, FromHex("1e00"), "30 is not an agent message");
    CheckRefused(set, FromHex("0c00"), "12 is only sent");
}

// The agent set shares the game channel with the services' sets.
TEST(AgentMsgTest, SharesTheGameChannelWithoutClashing) {
    std::vector<ProtoMsgSet> others = {
        ProtoCharGetMsgSet(),      ProtoConnGetMsgSet(),  ProtoAccountGetMsgSet(),
        ProtoCinematicGetMsgSet(), ProtoCommGetMsgSet(),  ProtoGadgetGetMsgSet(),
        ProtoItemGetMsgSet(),      ProtoTradeGetMsgSet(), ProtoMissionGetMsgSet(),
        ProtoPartyGetMsgSet(),     ProtoGuildGetMsgSet(),
    };
    ProtoMsgSet agent = AgentMsgGetMsgSet();
    for (const ProtoMsgSet& s : others) {
        // Sent ids are looked up among sent ones and received ids among received ones; the same
        // number in opposite directions does not count as a clash.
        for (uint32_t i = 0; i < agent.sendCount; ++i)
            EXPECT_EQ(Find(s.sendDefs, s.sendCount, agent.sendDefs[i].cmds[0]), nullptr);
        for (uint32_t i = 0; i < agent.recvCount; ++i)
            EXPECT_EQ(Find(s.recvDefs, s.recvCount, agent.recvDefs[i].cmds[0]), nullptr);
    }
}

// Every set that start-up registers is on the game channel once the registrations ran, and a
// second round adds nothing.
TEST(AgentMsgTest, GameChannelHoldsTheStartUpSets) {
    // Both calls already ran in SetUp, so this is the second round, and the totals below would
    // show anything registered twice.
    ProtoRegisterServiceSets();
    AgentMsgRegister();
    uint32_t largest = 0;
    MsgChannel* game = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &largest);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(largest, 1092u);
    EXPECT_EQ(MsgChannelGetRecvTable(game).count, 493u);
    // Compares addresses, not contents: the channel must refer to the very word array defined for
    // the agent set, not to another set's definition under the same id.
    EXPECT_EQ(MsgChannelGetRecvDef(game, AGENT_MSG_CREATE)->cmds, AGENT_MSG_RECV_DEFS[2].cmds);
    EXPECT_EQ(MsgChannelGetSendDef(game, AGENT_CLIENT_MSG_TIME_STALLED)->cmds,
              AGENT_MSG_SEND_DEFS[0].cmds);
    EXPECT_NE(MsgChannelGetRecvDef(game, 398), nullptr);
    EXPECT_NE(MsgChannelGetSendDef(game, 200), nullptr);
    EXPECT_EQ(MsgChannelGetRecvDef(game, 487), nullptr);
    // The connection-control set waits for the transaction layer.
    EXPECT_EQ(MsgChannelGetRecvDef(game, 10), nullptr);
    MsgChannelRelease(game);
}

// The agent layer's context procedures behind the slot's registered ones.
struct FakeLayer {
    static inline int creates = 0;
    static inline std::vector<uintptr_t> destroyed;
    static uintptr_t Create() {
        ++creates;
        // The counter is raised first, so the first context gets 0xA6E1. The values are never 0
        // here, which keeps them apart from the 0 that stands for no agent context.
        return 0xA6E0 + creates;
    }
    static void Destroy(uintptr_t value) { destroyed.push_back(value); }
};

constexpr AgentMsgContextProcs FAKE_LAYER = {
    .create = FakeLayer::Create,
    .destroy = FakeLayer::Destroy,
};

TEST(AgentMsgTest, ContextSlotCallsTheInstalledProcedures) {
    // Without the agent layer a context has no agent context.
    PropContext* bare = PropContextCreate(0);
    EXPECT_EQ(bare->slots[PROP_SLOT_AGENT], 0u);
    // The null destroy procedure asserts when called, so getting past this line shows that a slot
    // holding 0 is not handed to it.
    PropContextDestroy(bare);

    AgentMsgContextInstall(&FAKE_LAYER);
    PropContext* context = PropContextCreate(0);
    EXPECT_EQ(FakeLayer::creates, 1);
    uintptr_t value = context->slots[PROP_SLOT_AGENT];
    EXPECT_EQ(value, 0xA6E1u);
    // Must come before the procedures are removed below; otherwise the value 0xA6E1 would reach
    // the null destroy procedure and its assertion.
    PropContextDestroy(context);
    ASSERT_EQ(FakeLayer::destroyed.size(), 1u);
    EXPECT_EQ(FakeLayer::destroyed[0], value);
    AgentMsgContextInstall(nullptr);
    bare = PropContextCreate(0);
    EXPECT_EQ(bare->slots[PROP_SLOT_AGENT], 0u);
    PropContextDestroy(bare);
    // Still 1, so the last context was created by the null procedure and not by the fake layer.
    EXPECT_EQ(FakeLayer::creates, 1);
}

// The framework runs suites whose names end in DeathTest before the others. Each dying statement
// runs in a child process, so neither leaves anything installed in this one.
TEST(AgentMsgDeathTest, ContextProceduresGoTogether) {
    static constexpr AgentMsgContextProcs HALF = {
        .create = FakeLayer::Create,
        .destroy = nullptr,
    };
    EXPECT_DEATH(AgentMsgContextInstall(&HALF), "create and destroy procedures go together");
    // 0x31 is one past the last agent message, so it has no definition and setting a handler for
    // it must stop the program.
    EXPECT_DEATH(AgentMsgSetHandler(0x31, Keep), "ProtoSetHandler: no receive definition");
}

} // namespace
