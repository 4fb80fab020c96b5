/*
 * Drives the mission client with injected server messages and checks what comes out: the record's
 * fields through the lookups, the UI notices, the messages sent back, the log and the calls made
 * to the map. The base fixture supplies a live record and a controllable clock. Two derived
 * fixtures add a recording world table and a small table of mission constants, each installed
 * after the base set-up and removed before the base tear-down. Several tests inject messages in
 * sequence against one record, so the order of their steps matters.
 */
#include "game/mission/mscliapi.h"

#include "game/mission/mscli_local.h"
#include "game/svc/svcconst.h"
#include "game/svc/svcworld.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Bytes;
using svckit::Msg;

// Ctx() dereferences the context unchecked, so it may be used only while a record is set for the
// thread. It gives tests direct write access to fields that would otherwise need a server message.
class MissionCliTest : public svckit::SvcTest {
  protected:
    MissionCliContext& Ctx() { return *MissionCliGetContext(); }
};

TEST_F(MissionCliTest, StartsWithNoMapAndTheLocalClock) {
    ASSERT_NE(MissionCliGetContext(), nullptr);
    EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS);
    EXPECT_EQ(MissionCliGetMissionId(), MISSIONS);
    EXPECT_EQ(MissionCliGetHomeMissionId(), MISSIONS);
    EXPECT_EQ(MissionCliGetDistrict(), -1);
    EXPECT_EQ(MissionCliGetLanguage(), 18);
    EXPECT_EQ(MissionCliGetPlayerId(), 0u);
    EXPECT_EQ(MissionCliIsObserver(), 0u);
    // The clock offset of a new record is 0, so server time equals the local clock.
    EXPECT_EQ(MissionCliGetServerTime(), kStartFileTime);
    Advance(250);
    // File time counts 100-ns ticks, 10000 to the millisecond, so 250 ms add 2,500,000.
    EXPECT_EQ(MissionCliGetServerTime(), kStartFileTime + 250 * 10000);
}

// Takes the record away from the thread and puts it back. The last check runs after the restore,
// so it also proves that the name set in between did not land in the real record.
TEST_F(MissionCliTest, AThreadWithoutARecordSeesTheInitialValues) {
    PropContextSet(nullptr);
    EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS);
    EXPECT_EQ(MissionCliGetMissionId(), MISSIONS);
    EXPECT_EQ(MissionCliGetLanguage(), 18);
    EXPECT_EQ(MissionCliGetName20()[0], u'\0');
    MissionCliSetName20(u"Nobody"); // nowhere to keep it: ignored
    PropContextSet(m_context);
    EXPECT_EQ(MissionCliGetName20()[0], u'\0');
}

// The low three message bits map to STATE0, STATE2 and GAME_MASTER in that order, while CONNECTED
// and OBSERVER belong to the client and must survive each message. So 0x04 sets player flag 0x08,
// not 0x04.
TEST_F(MissionCliTest, PlayerFlagsMessageSetsItsThreeBitsOnly) {
    ui.Watch(UI_MSG_MISSION_SRV174);
    Ctx().playerFlags = PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER | PLAYER_FLAG_GAME_MASTER;
    struct Case {
        uint32_t flags;
        uint32_t expect;
    };
    // The cases build on one another, because playerFlags is not restored between them. 0x00
    // follows 0x07, which set all five flags, and so shows that bits are cleared as well as set;
    // 0xF9 shows that message bits above the third are ignored.
    const Case cases[] = {
        {0x07, 0x1F},
        {0x00, PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER},
        {0x04, PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER | PLAYER_FLAG_GAME_MASTER},
        {0xF9, PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER | PLAYER_FLAG_STATE0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(svckit::Inject(Msg(0x174).U(c.flags)));
        EXPECT_EQ(Ctx().playerFlags, c.expect) << c.flags;
        EXPECT_EQ(MissionCliIsGameMaster(), (c.expect & PLAYER_FLAG_GAME_MASTER) ? 1u : 0u);
    }
    // One notice is expected for each message, four in all.
    EXPECT_EQ(svckit::NoticeRecorder::Of(UI_MSG_MISSION_SRV174).size(), std::size(cases));
}

// Message 0x1b5 only collects text; 0x180 and 0x181 post what has been collected and empty the
// buffer. That gives "abcd" for the first 0x180, an empty text for the 0x181 right after it, and
// "x" alone for the second 0x180.
TEST_F(MissionCliTest, TextPiecesAreJoinedAndPostedOnce) {
    // Five words are recorded for this notice, and word 0 is read as a text during the broadcast,
    // since its pointer is not good afterwards.
    ui.Watch(UI_MSG_MISSION_FLOAT_TEXT, 5, {0});
    ui.Watch(UI_MSG_MISSION_SRV181, 1, {0});
    ASSERT_TRUE(svckit::Inject(Msg(0x1b5).Str(u"ab")));
    ASSERT_TRUE(svckit::Inject(Msg(0x1b5).Str(u"cd")));
    ASSERT_TRUE(svckit::Inject(Msg(0x180).U(1)));
    ASSERT_TRUE(svckit::Inject(Msg(0x181)));
    ASSERT_TRUE(svckit::Inject(Msg(0x1b5).Str(u"x")));
    ASSERT_TRUE(svckit::Inject(Msg(0x180).U(0)));

    auto floats = svckit::NoticeRecorder::Of(UI_MSG_MISSION_FLOAT_TEXT);
    ASSERT_EQ(floats.size(), 2u);
    EXPECT_EQ(floats[0].texts[0], u"abcd");
    EXPECT_EQ(floats[0].words[1], 0u);
    EXPECT_EQ(floats[0].words[2], 0u);
    // The seconds word holds a float's bit pattern, so it has to be converted back before
    // comparing; -1 leaves the duration to the label.
    EXPECT_EQ(svckit::WordFloat(floats[0].words[3]), -1.0f);
    // The value of message 0x180 picks the colour: 1 gives opaque green here and 0 gives opaque
    // red below.
    EXPECT_EQ(floats[0].words[4], 0xFF00FF00u);
    EXPECT_EQ(floats[1].texts[0], u"x");
    EXPECT_EQ(floats[1].words[4], 0xFFFF0000u);
    auto plain = svckit::NoticeRecorder::Of(UI_MSG_MISSION_SRV181);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].texts[0], u""); // the buffer was emptied by the first post
    EXPECT_TRUE(Ctx().textBuffer.empty());
}

// 600 pieces of 121 characters make 72,600, more than the 65,536 allowed, so some must be dropped.
// A dropped piece still counts as a handled message: each injection has to succeed.
TEST_F(MissionCliTest, EndlessTextPiecesStopAtTheCap) {
    const std::u16string piece(121, u'a');
    size_t accepted = 0;
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(svckit::Inject(Msg(0x1b5).Str(piece)));
        // Counts a piece only if the buffer grew by its full length. Were a piece cut to fit, the
        // final size would differ from accepted, so the check after the loop demands that pieces
        // are taken whole or not at all.
        if (Ctx().textBuffer.size() == accepted + piece.size())
            accepted += piece.size();
    }
    EXPECT_LE(Ctx().textBuffer.size(), 0x10000u);
    EXPECT_EQ(Ctx().textBuffer.size(), accepted);
    EXPECT_TRUE(svckit::LogCapture::Has("notice text over"));
}

TEST_F(MissionCliTest, ValueNoticesCarryTheirFields) {
    ui.Watch(UI_MSG_MISSION_SRV19A, 2);
    ui.Watch(UI_MSG_MISSION_SRV1B7, 3);
    ui.Watch(UI_MSG_MISSION_DISTRICT);
    struct Case {
        uint32_t value;
        uintptr_t second;
    };
    // Only the value 2 turns the second word into 1. 255 is there to show that other non-zero
    // values do not.
    for (const Case c : {Case{2, 1}, Case{1, 0}, Case{0, 0}, Case{255, 0}}) {
        // Without this the notices of earlier cases would add up and the size check would fail
        // from the second case on.
        svckit::NoticeRecorder::notices.clear();
        ASSERT_TRUE(svckit::Inject(Msg(0x19a).U(c.value)));
        auto n = svckit::NoticeRecorder::Of(UI_MSG_MISSION_SRV19A);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].words, (std::vector<uintptr_t>{0, c.second})) << c.value;
    }
    // 0xDEADBEEF has its top bit set, so where words are 64 bits wide a sign-extended field would
    // not compare equal.
    ASSERT_TRUE(svckit::Inject(Msg(0x1b7).U(0xBEEF).U(0x7F).U(0xDEADBEEF)));
    EXPECT_EQ(svckit::NoticeRecorder::Of(UI_MSG_MISSION_SRV1B7)[0].words,
              (std::vector<uintptr_t>{0xBEEF, 0x7F, 0xDEADBEEF}));
    ASSERT_TRUE(svckit::Inject(Msg(0x1b6).U(4)));
    EXPECT_EQ(MissionCliGetDistrict(), 4);
    // This notice's payload is the district number itself and not a pointer to words, hence value
    // in place of words.
    EXPECT_EQ(svckit::NoticeRecorder::Of(UI_MSG_MISSION_DISTRICT)[0].value, 4u);
}

TEST_F(MissionCliTest, Message190IsAnsweredWith91) {
    ui.Watch(UI_MSG_MISSION_SRV190);
    ASSERT_TRUE(svckit::Inject(Msg(0x190)));
    EXPECT_EQ(svckit::SendRecorder::Ids(), (std::vector<uint32_t>{0x91}));
    // The reply has no fields: its wire form is just the two-byte id, low byte first.
    EXPECT_EQ(svckit::SendRecorder::sent[0].wire, (Bytes{0x91, 0x00}));
    EXPECT_EQ(svckit::NoticeRecorder::Of(UI_MSG_MISSION_SRV190).size(), 1u);
}

TEST_F(MissionCliTest, Message92CarriesTheNameCutTo19Characters) {
    const uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MissionCliSendMsg92(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", value);
    auto sent = svckit::SendRecorder::Of(0x92);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].fields.size(), 2u);
    EXPECT_EQ(sent[0].fields[0].s, u"ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(sent[0].fields[1].b, Bytes(value, value + 8));
    // Known wire bytes: id, text length 19, the characters, then the blob.
    const Bytes& wire = sent[0].wire;
    // Two bytes of id, two of length, 19 characters of two bytes each and the 8-byte blob make 50.
    // The text therefore starts at offset 4 and the blob at 2 + 2 + 38 = 42, which the checks
    // below rely on.
    ASSERT_EQ(wire.size(), 2u + 2u + 38u + 8u);
    EXPECT_EQ(wire[0], 0x92);
    EXPECT_EQ(wire[2], 19);
    EXPECT_EQ(wire[4], 'A');
    EXPECT_EQ(wire[42], 1);
}

TEST_F(MissionCliTest, MalformedMessagesAreRefusedAndChangeNothing) {
    // A known name is stored first, so that a partial write by the refused message would show.
    MissionCliSetName20(u"Keep");
    // 0x183 with a name of 20 characters: one more than its field holds.
    Bytes tooLong = {0x83, 0x01, 20, 0};
    // Each character is two bytes, low byte first, which makes the payload match the announced
    // length of 20; the length alone is what gets the message refused.
    for (int i = 0; i < 20; ++i)
        tooLong.insert(tooLong.end(), {'Z', 0});
    EXPECT_FALSE(svckit::InjectBytes(tooLong));
    EXPECT_EQ(std::u16string(MissionCliGetName20()), u"Keep");
    // An id the channel does not know.
    EXPECT_FALSE(svckit::InjectBytes({0xFF, 0x7F, 0}));
    // A message cut short waits for its rest and changes nothing.
    Bytes cut = svckit::Wire(Msg(0x1b6).U(7));
    cut.pop_back();
    // Incomplete input is not an error, so the injection reports success; the district still at -1
    // shows that the handler has not run.
    EXPECT_TRUE(svckit::InjectBytes(cut));
    EXPECT_EQ(MissionCliGetDistrict(), -1);
    // The well-formed one goes through.
    ASSERT_TRUE(svckit::Inject(Msg(0x183).Str(u"Ann")));
    EXPECT_EQ(std::u16string(MissionCliGetName20()), u"Ann");
}

// Fills both kinds of fields, those tied to the connection and those that outlive it, then
// disconnects through the service layer and not by calling the mission client's reset directly.
TEST_F(MissionCliTest, ResetKeepsIdentityAndClearsTheMap) {
    const uint8_t id[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    MissionCliSetRecord100(id);
    MissionCliSetText64(u"account@example");
    MissionCliSetName20(u"Player");
    // This reference is used again after the disconnect, which works because the reset clears the
    // record in place and does not replace it.
    MissionCliContext& ctx = Ctx();
    ctx.playerFlags = PLAYER_FLAG_OBSERVER | PLAYER_FLAG_CONNECTED;
    // Current and home values are set alike, so the checks at the end can tell a cleared field
    // from a kept one: mission returns to MISSIONS while homeMission is still 12.
    ctx.mission = 12;
    ctx.homeMission = 12;
    ctx.map = MISSION_MAP_GAME;
    ctx.homeMap = MISSION_MAP_GAME;
    ctx.district = 3;
    ctx.language = 2;
    ctx.gameFlags = GAME_FLAG_MAP_READY;
    ctx.serverClockOffset = 5000;
    ctx.textBuffer = u"pending";
    SvcResetForDisconnect();
    EXPECT_EQ(MissionCliIsObserver(), 0u);
    EXPECT_EQ(MissionCliGetMissionId(), MISSIONS);
    EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS);
    EXPECT_EQ(MissionCliGetDistrict(), -1);
    EXPECT_EQ(MissionCliGetLanguage(), 18);
    EXPECT_EQ(MissionCliGetGameFlags(), 0u);
    // The offset of 5000 ticks must be gone, which leaves the start time of the test clock.
    EXPECT_EQ(MissionCliGetServerTime(), kStartFileTime);
    EXPECT_TRUE(ctx.textBuffer.empty());
    EXPECT_EQ(MissionCliGetName20()[0], u'\0');
    EXPECT_EQ(memcmp(MissionCliGetRecord100(), id, 16), 0);
    EXPECT_EQ(std::u16string(MissionCliGetText64()), u"account@example");
    EXPECT_EQ(MissionCliGetHomeMissionId(), 12u);
    EXPECT_EQ(MissionCliGetHomeMap(), uint32_t(MISSION_MAP_GAME));
}

} // namespace

namespace {

// Every call the mission client makes of the map and the views, as one line.
std::vector<std::string> s_worldCalls;
// The answer the fake map gives to the path question. 1 is the quiet case; 0 makes message 0x174
// log its warning.
uint32_t s_pathIsEmpty = 1;

// The lambdas capture nothing, as they must to convert to plain function pointers, so what they
// record goes to the file-level variables above.
constexpr SvcWorldProcs s_missionTestWorld = {
    .mapPathIsEmpty =
        [] {
            s_worldCalls.push_back("pathIsEmpty");
            return s_pathIsEmpty;
        },
    .mapIsCreated = [] { return false; },
    .mapEnvFade =
        [](uint32_t env, uint32_t mode, float seconds) {
            s_worldCalls.push_back("fade " + std::to_string(env) + " " + std::to_string(mode) +
                                   " " + std::to_string(seconds));
        },
    .mapEnvStartFireworks =
        [](const uint32_t refs[12], uint32_t action) {
            std::string line = "fireworks " + std::to_string(action);
            // Each entry needs 10 characters: a space, eight hex digits and the terminator.
            char word[12];
            for (int i = 0; i < 12; ++i) {
                snprintf(word, sizeof(word), " %08X", refs[i]);
                line += word;
            }
            s_worldCalls.push_back(line);
        },
    .mapEnvStopFireworks = [] { s_worldCalls.push_back("stopFireworks"); },
    .avSoundTileType = [](uint32_t v) { s_worldCalls.push_back("soundTile " + std::to_string(v)); },
};

// Calls and the path answer are file-level state shared by the tests, so both are put back before
// each one. Removing the table in TearDown keeps its fakes from serving later tests.
class MissionWorldTest : public MissionCliTest {
  protected:
    void SetUp() override {
        MissionCliTest::SetUp();
        s_worldCalls.clear();
        s_pathIsEmpty = 1;
        SvcWorldInstall(&s_missionTestWorld);
    }
    void TearDown() override {
        SvcWorldInstall(nullptr);
        MissionCliTest::TearDown();
    }
};

TEST_F(MissionWorldTest, WorldMessagesReachTheMap) {
    // The twelve words in the fake's own print format, with a leading space before each, so that
    // the string can be appended directly to "fireworks 0" or "fireworks 1".
    const std::string refs = " 01026D89 00000000 01043F75 00000000 010082F0 00000000 01043F75 "
                             "00000000 01043F75 00000000 01026D95 00000000";
    struct Case {
        Msg msg;
        std::vector<std::string> calls;
    };
    // The fade time arrives in milliseconds and is passed on in seconds: 2500 becomes 2.5, which
    // std::to_string prints with six decimals. For 0x1b0, the values 0 and 1 start fireworks with
    // that action, 2 stops them and 3 must cause no call.
    const Case cases[] = {
        {Msg(0x195).U(3).U(1).U(2500), {"fade 3 1 2.500000"}},
        {Msg(0x1b0).U(0), {"fireworks 0" + refs}},
        {Msg(0x1b0).U(1), {"fireworks 1" + refs}},
        {Msg(0x1b0).U(2), {"stopFireworks"}},
        {Msg(0x1b0).U(3), {}},
        {Msg(0x1a1).U(22), {"soundTile 22"}},
        {Msg(0x174).U(0), {"pathIsEmpty"}},
    };
    for (const Case& c : cases) {
        s_worldCalls.clear();
        ASSERT_TRUE(svckit::Inject(c.msg));
        EXPECT_EQ(s_worldCalls, c.calls) << c.msg.Id();
    }
    // The loop has already sent 0x174 with the path answer at 1, so the same message can be
    // repeated with 0 and the log line be put down to that change alone.
    EXPECT_FALSE(svckit::LogCapture::Has("pathing data out of sync"));
    s_pathIsEmpty = 0;
    ASSERT_TRUE(svckit::Inject(Msg(0x174).U(0)));
    EXPECT_TRUE(svckit::LogCapture::Has("Client pathing data out of sync with server.  You may "
                                        "observe your character 'warping' during movement."));
}

TEST_F(MissionWorldTest, ServerValuesPassedOn) {
    ui.Watch(UI_MSG_MISSION_SRV18E, 8, {4});
    ui.Watch(UI_MSG_MISSION_SRV1DA, 1, {0});
    // Bytes 1 to 16 are all different, so a swapped or shifted key word would show. Read low byte
    // first, the first four give 0x04030201 and the last four 0x100F0E0D.
    Bytes key(16);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i + 1);
    ASSERT_TRUE(svckit::Inject(Msg(0x18e).Blob(key).Str(u"Name").U(0xABCD).Data({7, 8, 9})));
    auto n = svckit::NoticeRecorder::Of(UI_MSG_MISSION_SRV18E);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].words[0], 0x04030201u);
    EXPECT_EQ(n[0].words[3], 0x100F0E0Du);
    EXPECT_EQ(n[0].texts[4], u"Name");
    EXPECT_EQ(n[0].words[5], 0xABCDu);
    // Word 6 is the summary's byte count, 3 for the data {7, 8, 9}. Word 7 is left unchecked
    // because it is a pointer that lives only during the broadcast.
    EXPECT_EQ(n[0].words[6], 3u);
    ASSERT_TRUE(svckit::Inject(Msg(0x1a2).Str(u"Notice")));
    EXPECT_EQ(svckit::NoticeRecorder::Of(UI_MSG_MISSION_SRV1DA)[0].texts[0], u"Notice");
    ASSERT_TRUE(svckit::Inject(Msg(0x1b1).U(42)));
    EXPECT_EQ(MissionCliGetItemServiceValue(), 42u);
    ASSERT_TRUE(svckit::Inject(Msg(0x18d).U(17)));
    EXPECT_EQ(MissionCliGetNoticeNumber(), 17u);
}

// The character summary of the current map carries the server's value word; a value of a map
// left behind must not travel with the next summary.
TEST_F(MissionWorldTest, SummaryValueFollowsTheServerUntilTheConnectionEnds) {
    EXPECT_EQ(MissionCliGetSummaryValue(), 0u);
    ASSERT_TRUE(svckit::Inject(Msg(0x1b1).U(0x6E657762)));
    EXPECT_EQ(MissionCliGetSummaryValue(), 0x6E657762u);
    // A second value replaces the first and is not added to it.
    ASSERT_TRUE(svckit::Inject(Msg(0x1b1).U(7)));
    EXPECT_EQ(MissionCliGetSummaryValue(), 7u);
    // Another game message leaves it alone.
    ASSERT_TRUE(svckit::Inject(Msg(0x18d).U(9)));
    EXPECT_EQ(MissionCliGetSummaryValue(), 7u);
    SvcResetForDisconnect();
    EXPECT_EQ(MissionCliGetSummaryValue(), 0u);
}

} // namespace

namespace {

// Mission 5: chapter 5, type 4; mission 6: type 6; mission 7: flags 0x40000; mission 8: plain.
bool MissionRecordTestConst(uint32_t mission, SvcMissionConst* out) {
    *out = {};
    if (mission >= MISSIONS)
        return false;
    // World is ten times the mission id, so a wrong record shows in the result. The flags of the
    // other missions are 0x10 and not 0, a set bit that the chat rule has to ignore.
    out->chapter = mission == 5 ? 5 : 1;
    out->mapType = mission == 5 ? 4 : mission == 6 ? 6 : 0;
    out->missionFlags = mission == 7 ? 0x40000 : 0x10;
    out->world = mission * 10;
    return true;
}
uint32_t MissionRecordTestSkills() {
    return 0;
}
bool MissionRecordTestIcons(uint32_t, uint32_t files[2]) {
    files[0] = files[1] = 0;
    return false;
}
constexpr SvcConstProcs s_missionRecordConst = {
    .missionGet = MissionRecordTestConst,
    .skillCount = MissionRecordTestSkills,
    .skillIconFiles = MissionRecordTestIcons,
};

// Replaces the constant table, so the lookups can be checked against a handful of made-up
// missions.
class MissionRecordTest : public MissionCliTest {
  protected:
    void SetUp() override {
        MissionCliTest::SetUp();
        SvcConstInstall(&s_missionRecordConst);
    }
    void TearDown() override {
        SvcConstInstall(nullptr);
        MissionCliTest::TearDown();
    }
};

TEST_F(MissionRecordTest, CurrentMissionLookups) {
    struct Case {
        uint32_t mission;
        uint32_t map;
        uint32_t kind5, type, world, chatRule;
    };
    // Mission 6 appears twice with only the map changed, which isolates the game-map condition of
    // the chat rule. The rows expecting chat rule 0 also rely on the test account's territory not
    // being -2, since that value alone would answer 1.
    const Case cases[] = {
        {5, MISSION_MAP_OUTPOST, 1, 4, 50, 1}, // type 4 always
        {6, MISSION_MAP_GAME, 0, 6, 60, 1},    // type 6 inside a game map
        {6, MISSION_MAP_OUTPOST, 0, 6, 60, 0},
        {7, MISSION_MAP_GAME, 0, 0, 70, 1}, // flag 0x40000 inside a game map
        {8, MISSION_MAP_GAME, 0, 0, 80, 0},
    };
    for (const Case& c : cases) {
        // Writing the fields directly avoids a map entry by message; the lookups read the record
        // afresh on each call, so no further step is needed.
        Ctx().mission = c.mission;
        Ctx().map = c.map;
        EXPECT_EQ(MissionCliIsMissionKind5(), c.kind5) << c.mission;
        EXPECT_EQ(MissionCliGetMissionType(), c.type) << c.mission;
        EXPECT_EQ(MissionCliGetWorld(), c.world) << c.mission;
        EXPECT_EQ(MissionCliTestChatRule(), c.chatRule) << c.mission << " " << c.map;
    }
    // Without a current mission the lookups answer 0 and say why.
    Ctx().mission = MISSIONS;
    // The lookup has to run before the log is searched, as it is what writes the line.
    EXPECT_EQ(MissionCliGetMissionFlags(), 0u);
    EXPECT_TRUE(svckit::LogCapture::Has("no current mission"));
}

} // namespace
