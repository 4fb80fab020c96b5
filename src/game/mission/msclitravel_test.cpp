#include "game/mission/msclitravel.h"

#include <zlib.h>

#include <cstring>

#include "os/netaddr.h"
#include "base/rtl/bytes.h"
#include "game/mission/mscli_local.h"
#include "game/svc/svcconst.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Bytes;
using svckit::GcRecorder;
using svckit::Msg;
using svckit::NoticeRecorder;
using svckit::SendRecorder;
using svckit::TimerRecorder;

// Missions 2 and 14 are of resumable types (2 and 14), mission 3 of type 0.
bool TravelTestMission(uint32_t mission, SvcMissionConst* out) {
    *out = {};
    if (mission >= MISSIONS)
        return false;
    out->mapType = mission == 2 ? 2 : mission == 14 ? 14 : 0;
    return true;
}
uint32_t TravelTestSkillCount() {
    return 3;
}
bool TravelTestSkillIcons(uint32_t skill, uint32_t files[2]) {
    files[0] = skill ? 100 + skill : 0;
    files[1] = skill == 2 ? 200 : 0;
    return true;
}
constexpr SvcConstProcs s_travelTestConst = {
    .missionGet = TravelTestMission,
    .skillCount = TravelTestSkillCount,
    .skillIconFiles = TravelTestSkillIcons,
};

// A window that loads the map.
int s_mapLoadAnswer = 0;

class MissionTravelTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        svckit::SvcTest::SetUp();
        SvcConstInstall(&s_travelTestConst);
        ui.Watch(UI_MSG_MISSION_GAME_STATE, 3);
        ui.Watch(UI_MSG_MISSION_GAME_INFO, 8);
        ui.Watch(UI_MSG_MISSION_GAME, 1);
        s_mapLoadAnswer = 0;
    }
    void TearDown() override {
        SvcConstInstall(nullptr);
        svckit::SvcTest::TearDown();
    }
    MissionCliContext& Ctx() { return *MissionCliGetContext(); }

    static Bytes Server(uint8_t first) {
        Bytes b(24);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = uint8_t(first + i);
        return b;
    }
    // The application messages of the game-client layer.
    static void LoginResult(uint32_t result, uint32_t mapValue, uint32_t mission,
                            const Bytes& server, uint32_t value) {
        uint8_t d[84] = {};
        ByteStoreLe32(d, result);
        ByteStoreLe32(d + 4, mapValue);
        ByteStoreLe32(d + 8, mission);
        memcpy(d + 56, server.data(), 24);
        ByteStoreLe32(d + 80, value);
        MissionCliHandleAppMsg(MISSION_APP_MSG_LOGIN_RESULT, d, sizeof(d));
    }
    static void ConnResult(uint32_t result) {
        uint8_t d[48] = {};
        ByteStoreLe32(d, result);
        for (uint32_t i = 0; i < 6; ++i)
            ByteStoreLe32(d + 12 + 4 * i, 0x100 + i);
        MissionCliHandleAppMsg(MISSION_APP_MSG_CONN_RESULT, d, sizeof(d));
    }
    static void ConnClosed(uint32_t reason) {
        uint8_t d[4];
        ByteStoreLe32(d, reason);
        MissionCliHandleAppMsg(MISSION_APP_MSG_CONN_CLOSED, d, sizeof(d));
    }
    static Msg TravelOrder(uint8_t serverFirst, uint32_t mission, uint32_t resumable) {
        return Msg(0x1ab).Blob(Server(serverFirst)).U(7).U(0xFD).U(mission).U(resumable).U(9);
    }
    static Msg MapInfo(uint32_t mission, uint32_t map, uint32_t observer) {
        return Msg(0x19f).U(55).U(mission).U(map).U(3).U(2).U(observer);
    }
    // A map entry of the mission (14 unless given) whose map is file mapFile.
    static Msg MapEntry(uint32_t player, uint32_t mapFile, uint32_t mission = 14) {
        return Msg(0x1aa)
            .U(player)
            .U(mission)
            .U(0)
            .U(1)
            .U(0)
            .U(0)
            .U(mapFile)
            .F(0)
            .F(0)
            .U(0)
            .U(0)
            .U(0)
            .Str(u"Traveller")
            .Blob(Bytes(8));
    }
    static bool ResumeFileExists() { return ArchiveFileExists(nullptr, MISSION_RESUME_FILE_ID, 0); }
};

TEST_F(MissionTravelTest, ResumeRecordHasItsLayoutAndCrc) {
    MissionCliContext& ctx = Ctx();
    ctx.travel.mapValue = 0x11223344;
    ctx.travel.mission = 14;
    ctx.travel.resumable = 1;
    const Bytes server = Server(0xA0);
    memcpy(ctx.travel.server, server.data(), 24);
    ctx.travel.value = 0x55;
    ctx.travel.value2 = 0x66;
    for (uint8_t i = 0; i < 16; ++i)
        ctx.characterId[i] = uint8_t(0xC0 + i);
    uint8_t rec[MISSION_RESUME_FILE_BYTES];
    MissionCliResumeEncode(0x01020304, 0x0A0B0C0D, rec);
    const std::string hex = GcRecorder::Hex(rec, 69);
    EXPECT_EQ(hex.substr(0, 2), "01");
    EXPECT_EQ(hex.substr(2, 8), "04030201");
    EXPECT_EQ(hex.substr(10, 8), "44332211");
    EXPECT_EQ(hex.substr(18, 8), "0e000000");
    EXPECT_EQ(hex.substr(26, 8), "01000000");
    EXPECT_EQ(hex.substr(34, 48), GcRecorder::Hex(server.data(), 24));
    EXPECT_EQ(hex.substr(82, 16), "5500000066000000");
    EXPECT_EQ(hex.substr(98, 32), "c0c1c2c3c4c5c6c7c8c9cacbcccdcecf");
    EXPECT_EQ(hex.substr(130, 8), "0d0c0b0a");
    // zlib's CRC-32 is the independent oracle.
    EXPECT_EQ(ByteLoadLe32(rec + 69), uint32_t(crc32(0, rec, 69)));
}

TEST_F(MissionTravelTest, ResumeRecordValidityRules) {
    uint8_t rec[MISSION_RESUME_FILE_BYTES];
    MissionCliResumeEncode(77, 1000, rec);
    struct Case {
        const char* what;
        int size;       // bytes handed over
        int flipByte;   // -1 none
        uint32_t build; // build asked for
        uint32_t minutes;
        bool valid;
    };
    const Case cases[] = {
        {"same minute", 73, -1, 77, 1000, true},
        {"ten minutes on", 73, -1, 77, 1010, true},
        {"eleven minutes on", 73, -1, 77, 1011, false},
        {"dated in the future", 73, -1, 77, 999, false},
        {"other build", 73, -1, 78, 1000, false},
        {"short", 72, -1, 77, 1000, false},
        {"flipped data", 73, 20, 77, 1000, false},
        {"flipped crc", 73, 70, 77, 1000, false},
    };
    for (const Case& c : cases) {
        Bytes b(rec, rec + 73);
        if (c.flipByte >= 0)
            b[size_t(c.flipByte)] ^= 0x40;
        b.resize(size_t(c.size), 0);
        EXPECT_EQ(MissionCliResumeIsValid(b.data(), uint32_t(b.size()), c.build, c.minutes),
                  c.valid)
            << c.what;
    }
    // A wrong version with a matching CRC is refused too.
    Bytes v2(rec, rec + 73);
    v2[0] = 2;
    ByteStoreLe32(v2.data() + 69, uint32_t(crc32(0, v2.data(), 69)));
    EXPECT_FALSE(MissionCliResumeIsValid(v2.data(), 73, 77, 1000));
}

TEST_F(MissionTravelTest, ResumeTimerWritesTheFileThatResumesTheTravel) {
    const Bytes server = Server(0x10);
    MissionCliTravel(4, 14, 1, server.data(), 21, 1, 1);
    for (uint8_t i = 0; i < 16; ++i)
        Ctx().characterId[i] = i;
    ASSERT_TRUE(svckit::Inject(Msg(0x194)));
    ASSERT_EQ(TimerRecorder::timers.size(), 1u);
    EXPECT_EQ(TimerRecorder::timers[0].seconds, 60.0f);
    ASSERT_TRUE(ResumeFileExists());
    uint8_t id[16];
    for (uint8_t i = 0; i < 16; ++i)
        id[i] = i;
    EXPECT_EQ(MissionCliMatchesStoredKey(id), 1u);
    id[3] = 0xFF;
    EXPECT_EQ(MissionCliMatchesStoredKey(id), 0u);
    uint8_t info[24];
    MissionCliGetGameInfo(info);
    EXPECT_EQ(Bytes(info, info + 24), server);

    // The timer rewrites the file and runs again.
    Advance(60000);
    ASSERT_TRUE(TimerRecorder::FireNext());
    EXPECT_EQ(TimerRecorder::timers.size(), 1u);

    GcRecorder::calls.clear();
    NoticeRecorder::notices.clear();
    EXPECT_EQ(MissionCliResumeFromFile(), 1u);
    ASSERT_EQ(GcRecorder::calls.size(), 1u);
    EXPECT_EQ(GcRecorder::calls[0],
              "travel 4 14 " + GcRecorder::Hex(server.data(), 24) + " 21 0 1");
    auto state = NoticeRecorder::Of(UI_MSG_MISSION_GAME_STATE);
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state[0].words, (std::vector<uintptr_t>{14, 0, 0})); // not interactive

    // Eleven minutes later the file is stale.
    Advance(11 * 60000);
    EXPECT_EQ(MissionCliResumeFromFile(), 0u);
    EXPECT_TRUE(svckit::LogCapture::Has("resume file of 73 bytes refused"));

    // Once the map is ready the file goes.
    ASSERT_TRUE(svckit::Inject(Msg(0x18f)));
    ASSERT_TRUE(TimerRecorder::FireNext());
    EXPECT_FALSE(ResumeFileExists());
}

// The loading screen asks for the kept game's server while it waits: a file that cannot resume
// (cut, or too old) answers no server without a log line per frame; resuming from it still
// says why it is refused.
TEST_F(MissionTravelTest, TheGameInfoQueryIsQuietAboutARefusedFile) {
    struct Case {
        const char* what;
        uint32_t bytes;
        uint32_t ageMinutes;
    };
    const Case cases[] = {
        {"cut", 40, 0},
        {"stale", MISSION_RESUME_FILE_BYTES, MISSION_RESUME_MAX_AGE_MINUTES + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HFile file = FileOpenById(MISSION_RESUME_FILE_ID, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        uint8_t rec[MISSION_RESUME_FILE_BYTES];
        MissionCliResumeEncode(GetBuildId(), TimeGetMinutes(), rec);
        FileWrite(file, rec, c.bytes);
        HandleClose(file);
        Advance(c.ageMinutes * 60000);
        svckit::LogCapture::lines.clear();
        for (int frame = 0; frame < 3; ++frame) {
            uint8_t info[24];
            memset(info, 0xAB, sizeof(info));
            MissionCliGetGameInfo(info);
            EXPECT_EQ(Bytes(info, info + 24), Bytes(24, 0));
        }
        EXPECT_TRUE(svckit::LogCapture::lines.empty());
        EXPECT_EQ(MissionCliResumeFromFile(), 0u);
        EXPECT_TRUE(svckit::LogCapture::Has("resume file of"));
        MissionCliDeleteResumeFile();
    }
}

TEST_F(MissionTravelTest, ATruncatedResumeFileIsRefused) {
    HFile file = FileOpenById(MISSION_RESUME_FILE_ID, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    uint8_t rec[MISSION_RESUME_FILE_BYTES];
    MissionCliResumeEncode(GetBuildId(), TimeGetMinutes(), rec);
    FileWrite(file, rec, 40);
    HandleClose(file);
    EXPECT_EQ(MissionCliResumeFromFile(), 0u);
    EXPECT_TRUE(GcRecorder::calls.empty());
    EXPECT_TRUE(svckit::LogCapture::Has("resume file of 40 bytes refused"));
}

// The game server is the one of the travel under way: none before the first, and a travel
// held back does not change it until it starts.
TEST_F(MissionTravelTest, TheServerAddressIsTheStartedTravelsServer) {
    auto address = [] {
        NetAddr a;
        memset(&a, 0xAB, sizeof(a));
        MissionCliGetServerAddress(&a);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&a);
        return Bytes(p, p + sizeof(a));
    };
    EXPECT_EQ(address(), Bytes(24, 0));
    ASSERT_TRUE(svckit::Inject(TravelOrder(0x20, 2, 1)));
    EXPECT_EQ(address(), Server(0x20));
    ASSERT_TRUE(svckit::Inject(TravelOrder(0x40, 3, 0)));
    EXPECT_EQ(address(), Server(0x20));
    ConnResult(0);
    EXPECT_EQ(address(), Server(0x40));
    // Left the game: no current server, though the travel record keeps it.
    MissionCliResetContext();
    EXPECT_EQ(address(), Bytes(24, 0));
}

TEST_F(MissionTravelTest, ATravelOrderDuringATravelWaitsForItsConnection) {
    ASSERT_TRUE(svckit::Inject(TravelOrder(0x20, 2, 1)));
    ASSERT_EQ(GcRecorder::calls.size(), 2u);
    EXPECT_EQ(GcRecorder::calls[0], "territory -3");
    EXPECT_EQ(GcRecorder::calls[1].substr(0, 11), "travel 7 2 ");
    EXPECT_EQ(TimerRecorder::contextValues, (std::vector<uint32_t>{2}));
    EXPECT_EQ(MissionCliTestMapFlags220(), 1u);

    ASSERT_TRUE(svckit::Inject(TravelOrder(0x40, 3, 0)));
    EXPECT_EQ(GcRecorder::calls.size(), 3u); // territory only
    EXPECT_TRUE(Ctx().gameFlags & GAME_FLAG_TRAVEL_DEFERRED);

    ConnResult(0);
    EXPECT_EQ(MissionCliTestStateBit1(), 1u);
    ASSERT_EQ(GcRecorder::calls.size(), 4u);
    EXPECT_EQ(GcRecorder::calls[3],
              "travel 7 3 " + GcRecorder::Hex(Server(0x40).data(), 24) + " 9 0 0");
    EXPECT_FALSE(Ctx().gameFlags & GAME_FLAG_CONNECT_DONE);
    EXPECT_FALSE(Ctx().gameFlags & GAME_FLAG_TRAVEL_DEFERRED);
    auto info = NoticeRecorder::Of(UI_MSG_MISSION_GAME_INFO);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].words,
              (std::vector<uintptr_t>{0, 0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0}));
    // The connection start collected the skills' icon files.
    EXPECT_EQ(Ctx().skillFiles, (std::vector<uint32_t>{101, 102, 200}));
}

TEST_F(MissionTravelTest, LoginResultsByRedirectKind) {
    MissionCliSetName20(u"Hero");
    // Result 20 after a plain login is shown to the player.
    MissionCliBeginRedirect(1);
    EXPECT_EQ(GcRecorder::calls, (std::vector<std::string>{"login"}));
    LoginResult(20, 0, 0, Server(0), 0x77);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_GAME_INFO).size(), 1u);
    EXPECT_EQ(MissionCliTestMapFlags220(), 0u);

    // After a command it redirects to game type 1.
    GcRecorder::calls.clear();
    const uint32_t args[4] = {1, 2, 3, 4};
    MissionCliHandleCommand(6, args);
    LoginResult(20, 0, 0, Server(0), 0);
    const std::string id = std::string(32, '0');
    ASSERT_EQ(GcRecorder::calls.size(), 2u);
    EXPECT_EQ(GcRecorder::calls[0],
              "loginCharacter 6 0 0 -3 Hero " + id + " " + "01000000020000000300000004000000 -1");
    EXPECT_EQ(GcRecorder::calls[1],
              "loginCharacter 1 0 0 -3 Hero " + id + " " + std::string(32, '0') + " -1");
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_GAME_INFO).size(), 1u);
    EXPECT_EQ(MissionCliRetryRedirect(), 3u);
    EXPECT_EQ(GcRecorder::calls.size(), 3u);

    // Result 0 travels, resumable by the mission's type, with the kept flag as value2.
    GcRecorder::calls.clear();
    MissionCliBeginRedirect(1);
    LoginResult(0, 8, 14, Server(0x30), 0x99);
    ASSERT_EQ(GcRecorder::calls.size(), 2u);
    EXPECT_EQ(GcRecorder::calls[1],
              "travel 8 14 " + GcRecorder::Hex(Server(0x30).data(), 24) + " 153 0 1");
    EXPECT_EQ(Ctx().travel.resumable, 1u);
    // Result 1 is a cancel: nothing.
    const size_t notices = NoticeRecorder::notices.size();
    LoginResult(1, 0, 0, Server(0), 0);
    EXPECT_EQ(NoticeRecorder::notices.size(), notices);
}

TEST_F(MissionTravelTest, RedirectToAGameTypeBeyondTheTableIsRefused) {
    MissionCliRedirect(0x11, 5, -3, 0, -1);
    EXPECT_TRUE(GcRecorder::calls.empty());
    EXPECT_TRUE(svckit::LogCapture::Has("RedirectMission: 5 00000011"));
    MissionCliRedirect(0x30, 5, 2, 9, 4); // the low five bits are 16
    EXPECT_EQ(GcRecorder::calls.size(), 1u);
    EXPECT_TRUE(MissionCliTestMapFlags220());
}

TEST_F(MissionTravelTest, ReadyCheckSendsTheLanguagePreferences) {
    // The preferences keep only languages the client has; both pass through.
    struct Case {
        uint32_t text, audio, sentText, sentAudio;
    };
    const Case cases[] = {{3, 2, 3, 2}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        PrefSetValue(10, c.text);
        PrefSetValue(11, c.audio);
        SendRecorder::sent.clear();
        Ctx().gameFlags = GAME_FLAG_CONNECT_DONE;
        ASSERT_TRUE(svckit::Inject(MapInfo(14, MISSION_MAP_OUTPOST, 0)));
        ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x99})) << c.text;
        EXPECT_EQ(SendRecorder::sent[0].fields[0].u, c.sentText) << c.text;
        EXPECT_EQ(SendRecorder::sent[0].fields[1].u, c.sentAudio) << c.audio;
    }
}

TEST_F(MissionTravelTest, MapInfoAndTheReadyCheck) {
    ConnResult(0);
    EXPECT_TRUE(SendRecorder::sent.empty()); // no map information yet
    ASSERT_TRUE(svckit::Inject(MapInfo(14, MISSION_MAP_OUTPOST, 0)));
    EXPECT_EQ(MissionCliGetMissionId(), 14u);
    EXPECT_EQ(MissionCliGetHomeMissionId(), 14u);
    EXPECT_EQ(MissionCliGetPlayerId(), 55u);
    EXPECT_EQ(MissionCliGetDistrict(), 3);
    EXPECT_EQ(MissionCliGetLanguage(), 2);
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x99}));
    EXPECT_EQ(SendRecorder::sent[0].fields.size(), 2u);

    // Observing another map leaves the home map as it is.
    ASSERT_TRUE(svckit::Inject(MapInfo(3, MISSION_MAP_GAME, 1)));
    EXPECT_EQ(MissionCliGetMissionId(), 3u);
    EXPECT_EQ(MissionCliGetHomeMissionId(), 14u);
    EXPECT_EQ(MissionCliGetHomeMap(), uint32_t(MISSION_MAP_OUTPOST));
    EXPECT_EQ(MissionCliIsObserver(), 1u);

    SendRecorder::sent.clear();
    ASSERT_TRUE(svckit::Inject(Msg(0x18f)));
    EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x90}));
}

TEST_F(MissionTravelTest, MapValuesNoMapCanHaveAreDropped) {
    // The player id of every window's lookups: one at or past the player table's limit (a
    // class base in the top bits) names no player. The game connection ends, or the travel
    // waited on its "Connecting" screen for ever.
    for (const Msg& m :
         {MapInfo(878, 0, 0), MapInfo(2, 3, 0), Msg(0x19f).U(1).U(2).U(0).U(0).U(19).U(0),
          Msg(0x19f).U(0x30000001).U(2).U(0).U(0).U(0).U(0),
          Msg(0x19f).U(0x10000).U(2).U(0).U(0).U(0).U(0),
          MapEntry(0xF0000008, 500)}) {
        svckit::LogCapture::lines.clear();
        GcRecorder::calls.clear();
        ASSERT_TRUE(svckit::Inject(m));
        EXPECT_EQ(MissionCliGetMissionId(), MISSIONS);
        EXPECT_EQ(MissionCliGetPlayerId(), 0u);
        EXPECT_TRUE(svckit::LogCapture::Has("dropped"));
        EXPECT_EQ(GcRecorder::calls, (std::vector<std::string>{"end game 5"}));
    }
}

int MapLoadWindow(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId == UI_MSG_MISSION_MAP_LOAD) {
        *static_cast<UiMsgMissionMapLoad*>(p1)->result = uint32_t(s_mapLoadAnswer);
    }
    return 0;
}

TEST_F(MissionTravelTest, MapLoadRequestByWhetherAWindowLoadsTheMap) {
    ui.Watch(UI_MSG_MISSION_MAP_LOAD, 8, {0});
    const uint32_t window = FrameCreate(0, 0, 0, MapLoadWindow, nullptr, nullptr);
    FrameRegisterMsg(window, UI_MSG_MISSION_MAP_LOAD);
    // The map's files are in the archive; nobody loads it: both ends go and 0x93 is sent.
    for (uint32_t id : {500u, 501u}) {
        HFile f = FileOpenById(id, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, "map", 3);
        HandleClose(f);
    }
    uint8_t serverTime[8];
    ByteStoreLe32(serverTime, uint32_t(kStartFileTime + 12345));
    ByteStoreLe32(serverTime + 4, uint32_t((kStartFileTime + 12345) >> 32));
    ASSERT_TRUE(svckit::Inject(Msg(0x19b).U(500).F(1.5f).F(-2.0f).U(7).U(255).U(3).Blob(
        Bytes(serverTime, serverTime + 8))));
    EXPECT_EQ(MissionCliGetServerTime(), kStartFileTime + 12345);
    EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x93}));
    EXPECT_FALSE(ArchiveFileExists(nullptr, 500, 0));
    auto load = NoticeRecorder::Of(UI_MSG_MISSION_MAP_LOAD);
    ASSERT_EQ(load.size(), 1u);
    EXPECT_EQ(svckit::WordFloat(load[0].words[3]), 1.5f);
    EXPECT_EQ(svckit::WordFloat(load[0].words[4]), -2.0f);
    EXPECT_FLOAT_EQ(svckit::WordFloat(load[0].words[5]), 6.2831855f);
    EXPECT_EQ(load[0].words[6], 3u);

    // A window loads it: 0x19b answers with the machine id, 0x1aa does not answer.
    s_mapLoadAnswer = 1;
    SendRecorder::sent.clear();
    for (uint8_t i = 0; i < 16; ++i)
        GcRecorder::machineGuid[i] = uint8_t(0xE0 + i);
    ASSERT_TRUE(svckit::Inject(Msg(0x19b).U(500).F(0).F(0).U(0).U(0).U(0).Blob(Bytes(8))));
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x98}));
    EXPECT_EQ(SendRecorder::sent[0].fields[0].b,
              Bytes(GcRecorder::machineGuid, GcRecorder::machineGuid + 16));
    SendRecorder::sent.clear();
    ASSERT_TRUE(svckit::Inject(MapEntry(8, 500)));
    EXPECT_TRUE(SendRecorder::sent.empty());
    EXPECT_EQ(std::u16string(MissionCliGetName20()), u"Traveller");
    EXPECT_EQ(MissionCliGetPlayerId(), 8u);
    EXPECT_FALSE(Ctx().gameFlags & GAME_FLAG_MAP_INFO);

    // Nobody loads the map of a map entry either: its file goes and 0x93 is sent, though
    // 0x1aa asks for no answer when the map loads.
    s_mapLoadAnswer = 0;
    HFile f = FileOpenById(502, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(f, nullptr);
    FileWrite(f, "map", 3);
    HandleClose(f);
    SendRecorder::sent.clear();
    ASSERT_TRUE(svckit::Inject(MapEntry(8, 502)));
    EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x93}));
    EXPECT_FALSE(ArchiveFileExists(nullptr, 502, 0));

    // A map file id of 0 names no file: dropped.
    ASSERT_TRUE(svckit::Inject(Msg(0x19b).U(0).F(0).F(0).U(0).U(0).U(0).Blob(Bytes(8))));
    EXPECT_TRUE(svckit::LogCapture::Has("names map file 0"));
    FrameDestroy(window);
}

// A map entry the client refuses leaves it with no map: the server hears that the map did not
// load and the game connection ends; a "map ready" after it (or after a map nobody loaded)
// starts nothing. The game screen used to start with no map and end on the map's assertion.
TEST_F(MissionTravelTest, AMapThatDidNotLoadIsNeverMadeReady) {
    const uint32_t window = FrameCreate(0, 0, 0, MapLoadWindow, nullptr, nullptr);
    FrameRegisterMsg(window, UI_MSG_MISSION_MAP_LOAD);
    ConnResult(0);
    struct Row {
        const char* what;
        Msg entry;
        int loads; // what a window answers
    };
    const Row rows[] = {
        {"a player id out of range", MapEntry(0xF0000008, 500), 1},
        {"an unknown mission", MapEntry(8, 500, MISSIONS + 1), 1},
        {"no map file", MapEntry(8, 0), 1},
        {"a map nobody loads", MapEntry(8, 500), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        s_mapLoadAnswer = row.loads;
        SendRecorder::sent.clear();
        GcRecorder::calls.clear();
        svckit::LogCapture::lines.clear();
        ASSERT_TRUE(svckit::Inject(row.entry));
        EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x93}));
        SendRecorder::sent.clear();
        ASSERT_TRUE(svckit::Inject(Msg(0x18f)));
        EXPECT_EQ(MissionCliGetMapFlag(), 0u);
        EXPECT_TRUE(SendRecorder::sent.empty()); // no 0x90
        EXPECT_TRUE(svckit::LogCapture::Has("map ready for a map that did not load"));
        ASSERT_FALSE(GcRecorder::calls.empty());
        EXPECT_EQ(GcRecorder::calls.back(), "end game 5");
    }
    // A map that loads is made ready by the next "map ready".
    s_mapLoadAnswer = 1;
    SendRecorder::sent.clear();
    ASSERT_TRUE(svckit::Inject(MapEntry(8, 500)));
    ASSERT_TRUE(svckit::Inject(Msg(0x18f)));
    EXPECT_EQ(MissionCliGetMapFlag(), 1u);
    EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x90}));
    FrameDestroy(window);
}

TEST_F(MissionTravelTest, ConnectionEndResetsAndKeepsAResumableTravel) {
    const Bytes server = Server(0x50);
    MissionCliTravel(1, 2, 1, server.data(), 0, 0, 1);
    ConnResult(0);
    ASSERT_TRUE(svckit::Inject(MapInfo(2, MISSION_MAP_GAME, 0)));
    ASSERT_TRUE(svckit::Inject(Msg(0x194)));
    ConnClosed(7);
    EXPECT_TRUE(ResumeFileExists());
    EXPECT_TRUE(TimerRecorder::timers.empty());
    auto closed = NoticeRecorder::Of(UI_MSG_MISSION_GAME);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].words[0], 7u);
    EXPECT_EQ(MissionCliTestStateBit1(), 0u);
    EXPECT_EQ(MissionCliGetMissionId(), MISSIONS);
    EXPECT_EQ(MissionCliGetHomeMissionId(), 2u);

    // Any other reason deletes the file.
    ConnClosed(3);
    EXPECT_FALSE(ResumeFileExists());
}

TEST_F(MissionTravelTest, LeaveAndDisconnectCancelOnce) {
    MissionCliBeginRedirect(0);
    MissionCliTravel(1, 2, 0, Server(0).data(), 0, 0, 1);
    GcRecorder::calls.clear();
    MissionCliLeaveGame();
    MissionCliLeaveGame();
    EXPECT_EQ(GcRecorder::calls, (std::vector<std::string>{"cancel 15", "cancel 16"}));
    GcRecorder::calls.clear();
    MissionCliDisconnect();
    EXPECT_EQ(GcRecorder::calls, (std::vector<std::string>{"disconnect"}));
}

} // namespace

namespace {

TEST_F(MissionTravelTest, ApplicationMessagesAreCheckedForTheirSize) {
    struct Post {
        uint32_t hdrBytes;  // what the event says it carries
        uint32_t dataBytes; // what the application message says
        bool shown;
    };
    for (const Post p : {Post{16, 4, true}, Post{15, 4, false}, Post{16, 5, false},
                         Post{8, 0, false}, Post{12, 0, true}}) {
        NoticeRecorder::notices.clear();
        uint8_t payload[16] = {};
        ByteStoreLe32(payload, MISSION_APP_MSG_CONN_CLOSED);
        ByteStoreLe32(payload + 8, p.dataBytes);
        ByteStoreLe32(payload + 12, 3);
        EventHdr hdr{};
        hdr.id = EVENT_APP_MSG;
        hdr.bytes = p.hdrBytes;
        MissionCliOnAppMsg(&hdr, payload);
        EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_GAME).size(), p.shown ? 1u : 0u)
            << p.hdrBytes << " " << p.dataBytes;
    }
}

} // namespace
