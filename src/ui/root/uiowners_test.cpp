// The status dot, the download indicator and the log-in screen's diagnostic button reach the
// services that own their calls.
#include "os/exe/lookup.h"
#include "os/os_test_util.h"
#include "os/path.h"
#include "base/util/file.h"
#include "model/mdlplace.h"
#include "text/font.h"
#include "net/diaglib/diag.h"
#include "net/filecli/filecli.h"
#include "agentview/avapi.h"
#include "agentview/avchardata.h"
#include "agentview/avcharview.h"
#include "agentview/avmgr.h"
#include "agentview/avshadow.h"
#include "net/download/dntrack.h"
#include "net/download/download.h"
#include "game/mission/mscli_local.h"
#include "game/mission/msclitravel.h"
#include "net/cli/gcaccount.h"
#include "ui/account/actservices.h"
#include "ui/char/uicharselect.h"
#include "ui/controls/uictldnstat.h"
#include "ui/game/agents/gmagentstatusdot.h"
#include "ui/game/screen/gmview.h"
#include "ui/loading/ldframe.h"
#include "ui/root/uiav_test_util.h"
#include "ui/root/uiscreenshot.h"
#include "ui/root/uiservices.h"
#include "ui/root/uistate.h"
#include "ui/root/uiutil.h"
#include "tests/svc/svc_kit.h"
#include "tests/text/glyph_file_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
namespace uiownerstest {

class UiOwnersTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        svckit::SvcTest::SetUp();
        UiGameSvcInstall(nullptr);
        GmStatusDotSetProcs(nullptr);
        UiDnStatInstall(nullptr);
        ActServicesInstall(nullptr);
    }
    void TearDown() override {
        uiavtest::StopAgentViews();
        svckit::SvcTest::TearDown();
    }
};

uint32_t s_received = 0;
EFileCliState Progress(FcProgress* progress) {
    *progress = FcProgress{};
    progress->totalBytes = s_received;
    return FILECLI_STATE_CONNECTED;
}
uint32_t NoPump() {
    return 0;
}

uint32_t NoAddress(const char*, uint32_t, uint32_t*) {
    return 0;
}

std::vector<std::u16string> s_played;
HANDLE RecordPlay(const char16_t* path, uint32_t) {
    s_played.push_back(path);
    return nullptr;
}

bool Logged(const char* part) {
    for (const std::string& line : svckit::LogCapture::lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace uiownerstest
} // namespace

using namespace uiownerstest;

TEST_F(UiOwnersTest, TheStatusDotReadsTheAgentViews) {
    UiGameSvc().AvInitArt();
    ASSERT_TRUE(AvCreatePlayerView(5, 0x30000001, 4));
    IAgentView::CCharView* view = AvGetCharView(5);
    view->m_dataVisible.m_status = 0x802;
    view->m_statusKind = 2;
    const GmStatusDotProcs& dot = GmStatusDotSvc();
    EXPECT_EQ(dot.viewType(5), GM_STATUS_DOT_VIEW_CHARACTER);
    EXPECT_EQ(dot.agentFlags(5), 0x802u);
    EXPECT_EQ(dot.statusKind(5), 2u);
    // An agent without a view is no character: the dot hides everything for it.
    EXPECT_EQ(dot.viewType(99), 0u);
}

TEST_F(UiOwnersTest, TheDownloadIndicatorReadsTheDownloadLayer) {
    DownloadFcProcs fc = DownloadFc();
    fc.getProgress = Progress;
    fc.archivePump = NoPump;
    DownloadSetFcProcsForTest(&fc);
    FcProgress start{};
    start.totalBytes = 1000;
    DnTrackStartForTest(start, 0);
    // The figure counts from where tracking began.
    s_received = 5000;
    const UiDnStatProcs& dn = UiDnStatSvc();
    EXPECT_EQ(dn.getProgress(), 4000u);
    DnTrackStartForTest(FcProgress{}, 0);
    // A batch is open while a download mode collects requests.
    EXPECT_FALSE(dn.isBatching());
    fc.setMode = [](uint32_t) {};
    DownloadSetFcProcsForTest(&fc);
    DownloadSetMode(1);
    EXPECT_TRUE(dn.isBatching());
    DownloadSetMode(0);
    EXPECT_FALSE(dn.isBatching());
    // No archive is open here: tracking does not start, and stopping it is harmless.
    dn.track(0, 1);
    EXPECT_FALSE(DownloadIsLoadingScreenActive());
    dn.flushStats();
    DownloadSetFcProcsForTest(nullptr);
    DownloadResetForTest();
}

TEST_F(UiOwnersTest, TheGameViewsRenderTickMovesTheDownloadLayer) {
    static uint32_t s_pumps;
    static std::vector<std::string> s_requests;
    s_pumps = 0;
    s_requests.clear();
    DownloadFcProcs fc = DownloadFc();
    fc.archivePump = [] { return ++s_pumps, 0u; };
    fc.setMode = [](uint32_t) {};
    fc.request = [](const uint32_t* ids, uint32_t count, uint32_t) {
        s_requests.push_back(std::to_string(count) + ":" + std::to_string(ids[0]));
        return 1u;
    };
    DownloadSetFcProcsForTest(&fc);
    DownloadResetForTest();
    DownloadEnable(1);
    GmViewSvcInstall(nullptr);
    // A batch collected in a download mode goes out at the next tick, with the archive writer's
    // step.
    DownloadSetMode(1);
    const uint32_t id = 42;
    DownloadRequestFiles(1, &id, DOWNLOAD_FLAG_HIGH_PRIORITY);
    EXPECT_TRUE(s_requests.empty());
    GmViewSvc().DownloadUpdate();
    EXPECT_EQ(s_requests, std::vector<std::string>{"1:42"});
    EXPECT_EQ(s_pumps, 1u);
    DownloadSetFcProcsForTest(nullptr);
    DownloadResetForTest();
}

TEST_F(UiOwnersTest, TheDiagnosticButtonWritesItsReportInTheDataFolder) {
    OsTempFolder temp;
    OsEnvVar data("XDG_DATA_HOME", temp.Path().c_str());
    OsEnvVar headless("QV_HEADLESS", "1");
    char16_t path[PATH_MAX_CHARS];
    ASSERT_TRUE(ActNetDiagPath(path, PATH_MAX_CHARS));
    const std::string report = temp.Path() + "/Quillvane/NetworkDiag.log";
    EXPECT_EQ(std::u16string(path), std::u16string(report.begin(), report.end()));
    // Too small a buffer gives no path rather than a cut one.
    char16_t small[8];
    EXPECT_FALSE(ActNetDiagPath(small, 8));
    EXPECT_EQ(small[0], 0);

    // No name resolves, so the run probes nothing outside.
    LookupSetResolver(NoAddress);
    DiagSetConfig({{u"nowhere.test", u"nowhere.test", u"nowhere.test", u"nowhere.test"},
                   u"nowhere.test",
                   2000,
                   u"nowhere.test",
                   0});
    ActServices().NetDiagRun(0);
    LookupSetResolver(nullptr);
    LookupResetForTest();
    std::ifstream in(report, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("<EOF>"), std::string::npos) << text;
}

TEST_F(UiOwnersTest, ScreenshotsReadTheAgentViewPreferences) {
    uint32_t value = 99;
    ASSERT_TRUE(UiShotDefaults().AvPrefGet(AV_PREF_SHADOW_QUALITY, &value));
    EXPECT_EQ(value, AvPrefGet(AV_PREF_SHADOW_QUALITY));
    // A preference the views do not have is not known: the shot leaves it alone.
    value = 99;
    EXPECT_FALSE(UiShotDefaults().AvPrefGet(7, &value));
    EXPECT_EQ(value, 99u);
}

TEST_F(UiOwnersTest, ScreenshotsHoldTheModelsImpostorsOff) {
    ASSERT_FALSE(ModelImpostorsDisabled());
    UiShotDefaults().ImpostorsEnable(false);
    EXPECT_TRUE(ModelImpostorsDisabled());
    UiShotDefaults().ImpostorsEnable(true);
    EXPECT_FALSE(ModelImpostorsDisabled());
}

TEST_F(UiOwnersTest, LogInScreensReachTheCardAnswerAndTheOwnName) {
    const ActProcs& act = ActServicesDefaults();
    // The answer goes to the transaction layer, which refuses one it cannot carry whole.
    EXPECT_FALSE(act.GcFriendLogin(u"1234567890"));
    EXPECT_FALSE(Logged("1234567890"));
    char16_t name[GC_CHAR_NAME_CHARS + 1] = {u'x'};
    EXPECT_FALSE(act.PlayerGetOwnName(name, GC_CHAR_NAME_CHARS + 1));
    // The server names the player in the map; the bracketed suffix is not part of the name.
    ASSERT_TRUE(svckit::Inject(svckit::Msg(0xb0).Str(u"Mira Vale (Scout)")));
    ASSERT_TRUE(act.PlayerGetOwnName(name, GC_CHAR_NAME_CHARS + 1));
    EXPECT_EQ(std::u16string(name), u"Mira Vale");
}

// In a map the own player has a name even when the server sent no name of its own for him:
// his entry's character name. The name the server gave wins; outside a map there is none.
TEST_F(UiOwnersTest, TheReauthenticationTakesTheOwnPlayersNameInTheMap) {
    struct Case {
        uint32_t ownPlayer;    // the mission's own player id, 0 outside a map
        const char16_t* given; // the server's name for the player (0xb0), null for none
        const char16_t* name;  // the name expected, null for none
    };
    const Case cases[] = {
        {2, nullptr, u"Mira Vale"},
        {2, u"Mira V (Scout)", u"Mira V"},
        {3, nullptr, nullptr}, // an id the character service has no entry for
        {0, nullptr, nullptr},
    };
    MissionCliContext* mission = MissionCliGetContext();
    ASSERT_NE(mission, nullptr);
    ASSERT_TRUE(svckit::Inject(svckit::Msg(0x58).U(2).Str(u"Mira Vale")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownPlayer);
        ASSERT_TRUE(svckit::Inject(svckit::Msg(0xb0).Str(c.given ? c.given : u"")));
        mission->playerId = c.ownPlayer;
        char16_t name[GC_CHAR_NAME_CHARS + 1] = {u'x'};
        EXPECT_EQ(ActServicesDefaults().PlayerGetOwnName(name, GC_CHAR_NAME_CHARS + 1),
                  c.name != nullptr);
        if (c.name) {
            EXPECT_EQ(std::u16string(name), c.name);
        }
    }
    mission->playerId = 0;
}

TEST_F(UiOwnersTest, CharacterSelectClicksThroughTheInterfaceSounds) {
    UiUtilProcs util = UiUtilDefaults();
    util.SndPlay = RecordPlay;
    UiUtilInstall(&util);
    s_played.clear();
    UiCharSelectDefaults().PlayClick();
    UiUtilInstall(nullptr);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(175328, path);
    EXPECT_EQ(s_played, std::vector<std::u16string>{path});
}

TEST_F(UiOwnersTest, LoadingScreenShowsTheServerTheMissionClientKeeps) {
    LdFrameInstall(nullptr);
    char16_t text[32] = {u'x'};
    // No stored game: no address.
    EXPECT_FALSE(LdFrameSvc().ServerAddress(text, 32));
    NetAddr server{};
    ASSERT_TRUE(NetAddrParse(&server, u"10.1.2.3:6112", 0));
    uint8_t raw[24];
    memcpy(raw, &server, sizeof(raw));
    const uint32_t stamp = LdFrameSvc().ServerAddressStamp();
    MissionCliTravel(4, 14, 1, raw, 21, 1, 1);
    ASSERT_TRUE(svckit::Inject(svckit::Msg(0x194))); // keeps the game to resume
    EXPECT_NE(LdFrameSvc().ServerAddressStamp(), stamp);
    ASSERT_TRUE(LdFrameSvc().ServerAddress(text, 32));
    EXPECT_EQ(std::u16string(text), u"10.1.2.3");
}

// The download indicator's tooltip names the game server the mission client travelled to, and
// none before a travel.
TEST_F(UiOwnersTest, DownloadIndicatorShowsTheGameServerOfTheTravel) {
    UiDnStatInfoInstall(nullptr);
    NetAddr got;
    memset(&got, 0xAB, sizeof(got));
    EXPECT_FALSE(UiDnStatInfo().getServerAddress(&got));
    NetAddr server{};
    ASSERT_TRUE(NetAddrParse(&server, u"10.1.2.3:6112", 0));
    uint8_t raw[24];
    memcpy(raw, &server, sizeof(raw));
    MissionCliTravel(4, 14, 1, raw, 21, 1, 1);
    ASSERT_TRUE(UiDnStatInfo().getServerAddress(&got));
    EXPECT_EQ(memcmp(&got, &server, sizeof(got)), 0);
}

// A glyph range last drawn longer ago than the fonts keep unused ranges is unloaded when the
// player leaves the world; one drawn since stays.
TEST_F(UiOwnersTest, LeavingTheWorldTrimsTheFonts) {
    struct Fonts {
        HGrFont font = GrFontCreate(false, 8, 8);
        char path[32] = "/tmp/qv_uifont_XXXXXX";
        ~Fonts() {
            HandleClose(font);
            std::remove(path);
            GrFontSetClockProc(nullptr);
        }
    } fonts;
    static uint32_t s_now;
    s_now = 1000;
    GrFontSetClockProc([] { return s_now; });
    GrFontEndFrame();
    glyphfile::Glyph block;
    block.width = 4;
    block.height = 8;
    block.pixels.assign(32, 255);
    const std::vector<uint8_t> bytes = glyphfile::EncodeFile({block});
    const int fd = mkstemp(fonts.path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    const std::string narrow(fonts.path);
    const std::u16string path(narrow.begin(), narrow.end());
    GrFontSetCharRange(fonts.font, 'A', 'B', path.c_str());
    GrFontSetCharRange(fonts.font, '1', '2', path.c_str());
    GrFontLayout(fonts.font, u"A", 1, 0, UINT64_MAX);
    s_now += GRFONT_TRIM_MS;
    GrFontEndFrame();
    GrFontLayout(fonts.font, u"1", 1, 0, UINT64_MAX);
    s_now += 1;
    GrFontEndFrame();
    ASSERT_EQ(GrFontGetRangeState(fonts.font, 0), uint32_t(GRFONT_RANGE_LOADED));
    ASSERT_EQ(GrFontGetRangeState(fonts.font, 1), uint32_t(GRFONT_RANGE_LOADED));
    UiGameSvc().GrFontFlushAll();
    EXPECT_EQ(GrFontGetRangeState(fonts.font, 0), uint32_t(GRFONT_RANGE_TRIMMED));
    EXPECT_EQ(GrFontGetRangeState(fonts.font, 1), uint32_t(GRFONT_RANGE_LOADED));
    EXPECT_FALSE(Logged("font"));
}
