/*
 * Runs start-up, mode selection, the hardware check and the frame-rate cap against recorders
 * instead of a real device. A test sets preferences, the command line and the answers in UiRec,
 * calls the UI function, then compares the recorded calls, mode metrics and stored preferences.
 * UiRec::Reset forgets calls and scripted answers but not preferences, so loops set their mode
 * list again after it, while values stored before a loop still hold. A test that shuts down by
 * itself clears m_started, which keeps TearDown from doing it a second time.
 */
#include "ui/root/uiapi.h"

#include "event/frame/frameapi.h"
#include "event/frame/framefont.h"
#include "event/frame/frametext.h"
#include "const/const.h"
#include "const/constfile.h"
#include "const/consttext.h"
#include "ui/root/ui_test_util.h"
#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The VALUE_ and FLAG_ numbers go to the preference calls, the METRIC_ numbers to GetModeMetric.
// The two sets are separate: the refresh rate is preference value 13 but mode metric 8.
enum : uint32_t {
    VALUE_REFRESH = 13,
    VALUE_SCREEN_BORDERLESS = 38,
    FLAG_WINDOWED = 46,
    FLAG_WINDOWED_FULLSCREEN = 83,
    METRIC_REFRESH = 8,
    METRIC_WIDTH = 10,
    METRIC_HEIGHT = 11,
    METRIC_COLOR_BITS = 0,
    METRIC_BORDERLESS = 16,
};

// Holds the record each test passes to start-up and remembers whether a shutdown is still owed.
class UiStartTest : public UiTest {
  protected:
    // The record is zeroed so that a test sets only the fields it is about. The stored 1280 x 1024
    // at 75 is one of the offered modes, so start-up succeeds unless a test spoils something. The
    // base set-up runs first, before the preferences and modes are filled in.
    void SetUp() override {
        UiTest::SetUp();
        std::memset(&m_record, 0, sizeof m_record);
        PrefStoreValue(PREF_VALUE_SCREEN_SIZE_X, 1280, false);
        PrefStoreValue(PREF_VALUE_SCREEN_SIZE_Y, 1024, false);
        PrefStoreValue(VALUE_REFRESH, 75, false);
        UiRec::modes = {{1280, 1024, 24, 60}, {1280, 1024, 24, 75}, {800, 600, 24, 60}};
    }
    // The UI has to go down before the base class takes its own set-up away. After a failed start
    // m_started is false and nothing is shut down here.
    void TearDown() override {
        if (m_started)
            UiShutdown();
        UiTest::TearDown();
    }
    // Every start in these tests goes through here, so the rule that the caller is left without a
    // device is checked for good and failed starts alike.
    uint32_t Start() {
        HGrDevice device = nullptr;
        const uint32_t ok = UiStartup(&device, &m_record);
        EXPECT_EQ(device, nullptr); // released or closed in every case
        m_started = ok != 0;
        return ok;
    }
    // Mode 0 is full screen and mode 2 the window; this reads back what was set for mode 0.
    static uint32_t FullScreen(uint32_t metric) { return UiRec::GetModeMetric(nullptr, 0, metric); }

    UiLoginRecord m_record;
    bool m_started = false;
};

// Each record field gets a value that can be recognised in the recorded calls: Reflections 2 shows
// up as MapSetPref(1,2), TerrainQuality 3 as MapSetPref(2,3), ShadowQuality 4 as AvPrefSet(0,4),
// and TextureLod 2 as metric 13 of both modes, 2 and 0.
TEST_F(UiStartTest, StartUpRunsItsStepsInOrderFromTheRecord) {
    m_record.PostProcess = 1;
    m_record.Reflections = 2;
    m_record.TerrainQuality = 3;
    m_record.NoLod = 7; // any non-zero word counts as on
    m_record.ShadowQuality = 4;
    // The volumes all differ, so a value sent to the wrong channel breaks the list below: music 10
    // belongs to channel 3, background 20 to 0, effects 30 to 1, dialog 40 to 4 and interface 50
    // to 2.
    m_record.VolMaster = 80;
    m_record.VolMusic = 10;
    m_record.VolBackground = 20;
    m_record.VolEffect = 30;
    m_record.VolDialog = 40;
    m_record.VolUi = 50;
    m_record.SoundQuality = 3;
    m_record.SoundEax = 1;
    m_record.TextureLod = 2;
    // Sixteen bytes are seven characters of two bytes each and the terminating zero.
    std::memcpy(m_record.password, u"hunter2", 16);
    PrefStoreValue(PREF_VALUE_CAMERA_FOV, 70, false);
    // The camera takes ten times the stored speed: 150 is expected as GmCamSetRotationSpeed(1500).
    PrefStoreValue(37, 150, false); // CameraRotationSpeed
    ASSERT_EQ(Start(), 1u);

    // The order carries the rules: the device is validated before FrameInit, the start-up's device
    // handle is closed only after the sound system has its window, and the map, camera and sound
    // settings follow once the frames stand. A new start-up step belongs in this list at its
    // place.
    const std::vector<std::string> order = {"DistrictCountsCreate",
                                            "GmContextCreate",
                                            "GrDeviceCreate",
                                            "SetTitle",
                                            "SetMode(0)",
                                            "Validate",
                                            "RegisterHandler(8)",
                                            "SetDefault",
                                            "FrameInit",
                                            "TextSetDownloadFunc(1024)",
                                            "SndSetWindow(77)",
                                            "HandleClose",
                                            "PostProcInitCaps",
                                            "MapSetPref(1,2)",
                                            "MapSetPref(2,3)",
                                            "MapSetPref(3,1)",
                                            "MapApplyTerrainPrefs",
                                            "GmCamSetFovDegrees(70)",
                                            "GmCamSetRotationSpeed(1500)",
                                            "AvPrefSet(0,4)",
                                            "SndSetMasterVolume(80)",
                                            "SndSetVolume(3,10)",
                                            "SndSetVolume(0,20)",
                                            "SndSetVolume(1,30)",
                                            "SndSetVolume(4,40)",
                                            "SndSetVolume(2,50)",
                                            "SndSetQuality(3)",
                                            "SndSetOptimizeStereo(0)",
                                            "SndSetHardware3d(0)",
                                            "SndSetEax(1)",
                                            "SndSetGlobalFocus(0)",
                                            "SetModeMetric(2,13,2)",
                                            "SetModeMetric(0,13,2)",
                                            "ModelImpostorsCreate",
                                            "ModelInitEffects(206255)"};
    // Each call must come later than the one before it, but need not follow it directly, so extra
    // calls in between do not fail the test.
    long last = -1;
    for (const std::string& call : order) {
        const long at = UiRec::Index(call);
        EXPECT_GT(at, last) << call;
        last = at;
    }
    EXPECT_FALSE(UiRec::Called("AvSuspendViews"));
    EXPECT_FALSE(UiRec::Called("EventContextClose"));
    // The copy is the module's own, password and all, until shutdown wipes it.
    EXPECT_EQ(UiGetLoginRecord()->VolDialog, 40u);
    EXPECT_EQ(std::u16string(UiGetLoginRecord()->password), u"hunter2");
    ASSERT_TRUE(UiContextExists());
    EXPECT_EQ(UiContextGet()->startMinute, UiContextGet()->lastNoticeMinute);

    // Start-up's calls are dropped so that the comparison below sees those of the shutdown alone.
    UiRec::calls.clear();
    UiShutdown();
    m_started = false;
    // Compared as a whole list, so an additional or missing call fails too. The handler goes first
    // and the sound system lets go of the window before the frames go down; the counts and the
    // game context, made before the device, go last.
    EXPECT_EQ(UiRec::calls,
              (std::vector<std::string>{"UnregisterHandler(8)", "SndSetWindow(0)",
                                        "PostProcRelease", "ModelImpostorsRelease", "FrameShutdown",
                                        "DistrictCountsDestroy", "GmContextDestroy"}));
    EXPECT_FALSE(UiContextExists());
    EXPECT_EQ(UiGetLoginRecord()->password[0], 0);
}

TEST_F(UiStartTest, CommandLineFlagsSwitchShadersAndTheInterfaceOff) {
    CommandLine({u"-noshaders", u"-noui"});
    ASSERT_EQ(Start(), 1u);
    // 12615680 is UI_NOSHADERS_CAPS, 0xc08000, in decimal. The capabilities have to be off before
    // the frame system starts on the device.
    EXPECT_LT(UiRec::Index("SetDisabledCaps(12615680)"), UiRec::Index("FrameInit"));
    EXPECT_TRUE(UiRec::Called("AvSuspendViews"));
    EXPECT_FALSE(FrameIsUiShown());
}

// The stored languages when the language module takes them; else the first of 0..10 it takes,
// and none at all when it takes none.
TEST_F(UiStartTest, LanguagesFallBackToTheFirstAccepted) {
    // 0xFFFFFFFF in a want column means that no language was accepted.
    struct Case {
        int32_t installTerritory;
        uint32_t text, audio;
        uint32_t wantText, wantAudio;
    };
    const Case cases[] = {
        {-1, 4, 9, 4, 0},         // 9 has no speech
        {-1, 7, 3, 0, 3},         // 7 has no texts
        {5, 4, 4, 0xFFFFFFFF, 0}, // the region offers only 7, which has no texts
        {6, 2, 7, 0xFFFFFFFF, 7},
    };
    for (const Case& c : cases) {
        UiRec::Reset();
        UiRec::modes = {{1280, 1024, 24, 75}};
        // Forgets the languages of the previous case, which would otherwise still be the chosen
        // ones when this case starts.
        UiLanguageResetForTest();
        UiRec::installTerritory = c.installTerritory;
        PrefStoreValue(PREF_VALUE_LANGUAGE, c.text, false);
        PrefStoreValue(PREF_VALUE_LANGUAGE_AUDIO, c.audio, false);
        // Off, so that text and speech are judged separately: in the second row the texts fall
        // back from 7 to 0 while the speech stays at 3.
        PrefStoreFlag(19, 0, false); // LanguageAudioMatchText
        ASSERT_EQ(Start(), 1u);
        EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), c.wantText) << c.text;
        EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), c.wantAudio) << c.audio;
        // When no text language is accepted, the marker 0xFFFFFFFF must not reach the text system
        // as if it were a language, so the count wanted is 0.
        EXPECT_EQ(UiRec::Count(UiRec::N("TextSetLanguage", c.wantText)),
                  c.wantText == 0xFFFFFFFF ? 0 : 1);
        EXPECT_EQ(UiRec::Count(UiRec::N("MissionCliSendMsg9D", c.wantAudio)), 1);
        // Each case needs a start-up of its own, so the UI goes down inside the loop and TearDown
        // is told that nothing is left to do.
        UiShutdown();
        m_started = false;
    }
}

// A start-up after a shutdown tells the new text system, frames and servers the stored
// languages again, although they are the ones chosen before.
TEST_F(UiStartTest, EachStartUpAppliesTheStoredLanguages) {
    PrefStoreValue(PREF_VALUE_LANGUAGE, 4, false);
    PrefStoreValue(PREF_VALUE_LANGUAGE_AUDIO, 3, false);
    PrefStoreFlag(19, 0, false); // LanguageAudioMatchText
    // The language module is deliberately not reset between the runs. In the second run it still
    // holds 4 and 3, and a shortcut for an unchanged language would leave the new text system and
    // the servers without them.
    for (int run = 0; run < 2; ++run) {
        UiRec::Reset();
        UiRec::modes = {{1280, 1024, 24, 75}};
        ASSERT_EQ(Start(), 1u);
        for (const char* call : {"TextSetLanguage", "GcSetLanguage", "MissionCliSendMsg9C"})
            EXPECT_EQ(UiRec::Count(UiRec::N(call, 4)), 1) << call << " run " << run;
        EXPECT_EQ(UiRec::Count(UiRec::N("MissionCliSendMsg9D", 3)), 1) << "run " << run;
        UiShutdown();
        m_started = false;
    }
}

// No device or no mode that validates: the alert with text 59, the context closed, nothing of
// the frame system started.
TEST_F(UiStartTest, WithoutAUsableDeviceStartUpFailsWithItsAlert) {
    struct Case {
        bool createDevice;
        std::vector<bool> validate;
        bool closesDevice;
    };
    // The first row makes no device at all. The second makes one and refuses ten validations, more
    // than the seven the selection tries, so no mode can get through.
    const Case cases[] = {
        {false, {}, false},
        {true, std::vector<bool>(10, false), true},
    };
    for (const Case& c : cases) {
        UiRec::Reset();
        UiRec::modes = {{1280, 1024, 24, 75}};
        UiRec::createDevice = c.createDevice;
        UiRec::validate = c.validate;
        EXPECT_EQ(Start(), 0u);
        EXPECT_TRUE(UiRec::Called("Alert(1)"));
        EXPECT_TRUE(UiRec::Called("EventContextClose"));
        // There is a handle to close only where a device was made.
        EXPECT_EQ(UiRec::Called("HandleClose"), c.closesDevice);
        EXPECT_FALSE(UiRec::Called("FrameInit"));
        // TearDown shuts down only after a good start, so the case drops the UI context itself.
        // With no context left the call does nothing.
        UiContextDestroy();
    }
}

// Full screen, then the window, then the fixed list of modes with multisampling off.
TEST_F(UiStartTest, ModeSelectionFallsBackThroughTheFixedList) {
    // The first two refusals use up the full screen and the window; the next two go to the first
    // entries of the fixed list. The fifth validation passes, so its third entry is in force: 800
    // x 600 at 32 bits with refresh 0.
    UiRec::validate = {false, false, false, false, true};
    HGrDevice device = nullptr;
    ASSERT_TRUE(UiSelectDisplayMode(false, &device));
    EXPECT_EQ(UiRec::Count("Validate"), 5);
    EXPECT_EQ(UiRec::mode, 0u);
    EXPECT_EQ(FullScreen(METRIC_WIDTH), 800u);
    EXPECT_EQ(FullScreen(METRIC_HEIGHT), 600u);
    EXPECT_EQ(FullScreen(METRIC_COLOR_BITS), 32u);
    EXPECT_EQ(FullScreen(METRIC_REFRESH), 0u);
    EXPECT_EQ(UiRec::GetModeMetric(nullptr, 2, 5), 0u);

    UiRec::Reset();
    // Seven refusals cover everything there is to try: full screen, window and the five fixed
    // modes. An entry added to or taken from the fixed list changes this number.
    UiRec::validate = std::vector<bool>(7, false);
    EXPECT_FALSE(UiSelectDisplayMode(false, &device));
    EXPECT_EQ(UiRec::Count("Validate"), 7);
    EXPECT_EQ(device, UiRec::Device()); // the caller closes it
}

// Size and refresh are checked in two steps. A size that is not offered takes the refresh down
// with it, while a refresh that is not offered leaves the size alone.
TEST_F(UiStartTest, StoredSizeAndRefreshAreUsedOnlyWhenOffered) {
    struct Case {
        uint32_t width, height, refresh;
        bool safeStart;
        uint32_t wantWidth, wantHeight, wantRefresh;
    };
    const Case cases[] = {
        {1280, 1024, 75, false, 1280, 1024, 75},
        {1280, 1024, 85, false, 1280, 1024, 0}, // the size stays, the refresh goes
        {1600, 1200, 60, false, 800, 600, 0},   // not listed at depth 24
        {1280, 1024, 75, true, 800, 600, 0},    // Alt, Ctrl and Shift held at start
    };
    for (const Case& c : cases) {
        UiRec::Reset();
        // 1280 x 1024 at 75 is listed twice, which must not disturb the choice. 1600 x 1200 exists
        // only at depth 16, so the third case finds no match even though its size and refresh are
        // both in the list.
        UiRec::modes = {
            {1280, 1024, 24, 75}, {1280, 1024, 24, 60}, {1280, 1024, 24, 75}, {1600, 1200, 16, 60}};
        PrefStoreValue(PREF_VALUE_SCREEN_SIZE_X, c.width, false);
        PrefStoreValue(PREF_VALUE_SCREEN_SIZE_Y, c.height, false);
        PrefStoreValue(VALUE_REFRESH, c.refresh, false);
        HGrDevice device = nullptr;
        ASSERT_TRUE(UiSelectDisplayMode(c.safeStart, &device));
        EXPECT_EQ(FullScreen(METRIC_WIDTH), c.wantWidth) << c.width;
        EXPECT_EQ(FullScreen(METRIC_HEIGHT), c.wantHeight) << c.width;
        EXPECT_EQ(FullScreen(METRIC_REFRESH), c.wantRefresh) << c.refresh;
        // The fallback to 800 x 600 stays at 24 bits. This sets it apart from the 32-bit 800 x 600
        // entry of the fixed list, which is reached only after refused validations.
        EXPECT_EQ(FullScreen(METRIC_COLOR_BITS), 24u);
        EXPECT_EQ(UiRec::mode, 0u);
    }
}

// The flag of an earlier version becomes ScreenBorderless 2 once; later starts keep what the
// player chose since.
TEST_F(UiStartTest, WindowedFullscreenIsConvertedOnce) {
    // Both flags are stored, as a player with a borderless window would have left them. The
    // conversion writes value 2 and clears FLAG_WINDOWED_FULLSCREEN, and that cleared flag is what
    // keeps it from running again.
    PrefStoreFlag(FLAG_WINDOWED, 1, false);
    PrefStoreFlag(FLAG_WINDOWED_FULLSCREEN, 1, false);
    HGrDevice device = nullptr;
    ASSERT_TRUE(UiSelectDisplayMode(false, &device));
    EXPECT_EQ(UiRec::mode, 2u);
    EXPECT_EQ(PrefGetValue(VALUE_SCREEN_BORDERLESS), 2u);
    EXPECT_EQ(PrefGetFlag(FLAG_WINDOWED_FULLSCREEN), 0u);
    EXPECT_EQ(UiRec::GetModeMetric(nullptr, 2, METRIC_BORDERLESS), 2u);

    // The player's later choice of 0. If the old flag were still set, the next selection would
    // turn this back into 2.
    PrefStoreValue(VALUE_SCREEN_BORDERLESS, 0, false);
    UiRec::Reset();
    ASSERT_TRUE(UiSelectDisplayMode(false, &device));
    EXPECT_EQ(PrefGetValue(VALUE_SCREEN_BORDERLESS), 0u);
    EXPECT_EQ(UiRec::GetModeMetric(nullptr, 2, METRIC_BORDERLESS), 0u);
}

// The rows probe the ends of the ranges and the numbers just past them: 0x15f is still in the
// warn-once table and 0x160 is not. The last row pairs a listed device number with another vendor,
// so a match needs both.
TEST_F(UiStartTest, HardwareTablesAreInclusiveRanges) {
    struct Case {
        uint32_t vendor, device;
        bool always, once;
    };
    const Case cases[] = {
        {0x10de, 0x20, true, false},    {0x10de, 0x21, false, false},
        {0x10de, 0x28, true, false},    {0x10de, 0x2d, true, false},
        {0x10de, 0x2f, true, false},    {0x10de, 0x30, false, false},
        {0x10de, 0xa0, true, false},    {0x5333, 0x8a26, true, false},
        {0x5333, 0x8d04, true, false},  {0x1002, 0x4c5a, false, true},
        {0x1002, 0x4c5b, false, false}, {0x1002, 0x5157, false, true},
        {0x8086, 0x7120, false, true},  {0x8086, 0x712a, false, true},
        {0x8086, 0x712b, false, false}, {0x8086, 0x2572, false, true},
        {0x10de, 0x100, false, true},   {0x10de, 0x15f, false, true},
        {0x10de, 0x160, false, false},  {0x1002, 0x20, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UiHardwareAlwaysWarns(c.vendor, c.device), c.always)
            << c.vendor << " " << c.device;
        EXPECT_EQ(UiHardwareWarnsOnce(c.vendor, c.device), c.once) << c.vendor << " " << c.device;
    }
}

// When the player is warned and how LastDevice follows the device.
TEST_F(UiStartTest, HardwareCheckWarnsByTableVendorAndLastDevice) {
    // LastDevice holds the device number alone, without the vendor. It is what silences the second
    // warning for an unknown vendor or a warn-once device; for an always-warn device it is neither
    // consulted nor written, as the row that keeps 7 shows. The declined row stores the new number
    // all the same.
    struct Case {
        uint32_t vendor, device, lastDevice;
        int choice;
        bool warns, passes;
        uint32_t lastDeviceAfter;
    };
    const Case cases[] = {
        {0x10de, 0x0400, 0, 1, false, true, 0x0400},      // a new known device: no warning
        {0x10de, 0x0400, 0x0400, 1, false, true, 0x0400}, // the same device again
        {0x1234, 0x0042, 0, 1, true, true, 0x0042},       // unknown vendor: warned once
        {0x1234, 0x0042, 0x0042, 1, false, true, 0x0042}, // ... not on the second start
        {0x8086, 0x2562, 0, 1, true, true, 0x2562},       // warn-once table
        {0x8086, 0x2562, 0x2562, 1, false, true, 0x2562},
        {0x10de, 0x0028, 0x0028, 1, true, true, 0x0028}, // always-warn, whatever LastDevice
        {0x5333, 0x8a26, 7, 1, true, true, 7},           // always-warn leaves LastDevice alone
        {0x1234, 0x0043, 0, 0, true, false, 0x0043},     // declined
    };
    for (const Case& c : cases) {
        UiRec::Reset();
        // Metric 17 is the device number and 18 the vendor, the pair that the tables are searched
        // for.
        UiRec::metrics = {{17, c.device}, {18, c.vendor}};
        UiRec::choice = c.choice;
        PrefStoreValue(PREF_VALUE_LAST_DEVICE, c.lastDevice, false);
        EXPECT_EQ(UiCheckHardware(UiRec::Device()), c.passes) << c.vendor << " " << c.device;
        EXPECT_EQ(UiRec::Called("AlertChoice(2)"), c.warns) << c.vendor << " " << c.device;
        // The window is minimised while the question is up. It comes back only when the player
        // goes on, because a declined warning ends start-up.
        EXPECT_EQ(UiRec::Called("Minimize"), c.warns);
        EXPECT_EQ(UiRec::Called("Restore"), c.warns && c.passes);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_DEVICE), c.lastDeviceAfter);
    }
}

TEST_F(UiStartTest, DecliningTheHardwareWarningEndsStartUp) {
    // This pair is in the always-warn table, so the question comes whatever LastDevice holds.
    UiRec::metrics = {{17, 0x20}, {18, 0x10de}};
    UiRec::choice = 0;
    EXPECT_EQ(Start(), 0u);
    EXPECT_TRUE(UiRec::Called("HandleClose"));
    EXPECT_TRUE(UiRec::Called("EventContextClose"));
    EXPECT_FALSE(UiRec::Called("FrameInit"));
    UiContextDestroy();

    // Accepted, but the device does not validate after the window came back.
    UiRec::Reset();
    UiRec::metrics = {{17, 0x20}, {18, 0x10de}};
    UiRec::modes = {{1280, 1024, 24, 75}};
    // The first answer lets the mode selection succeed at its first try. The second is for the
    // validation after the warning, and its refusal must end start-up although the player agreed
    // to go on.
    UiRec::validate = {true, false};
    EXPECT_EQ(Start(), 0u);
    EXPECT_TRUE(UiRec::Called("EventContextClose"));
    UiContextDestroy();
}

// The cap comes from the "fps" parameter if there is one, else from FpsLimit: 0 gives 400, 1 gives
// 30, 2 gives 60 and 3 the refresh rate. A request can only lower it, and the result stays within
// 15 to 400. With FpsLimit 1, a request of 20 gives 20 and a request of 10 is raised to 15.
TEST_F(UiStartTest, FrameRateCap) {
    struct Case {
        const char16_t* fps; // the command line's "fps", or null
        int32_t fpsLimit;
        uint32_t refresh; // 0: none reported
        uint32_t vsync;
        bool device;
        uint32_t request, want;
    };
    const Case cases[] = {
        {nullptr, 0, 60, 0, true, 0, 400},
        {nullptr, 1, 60, 0, true, 0, 30},
        {nullptr, 1, 60, 0, true, 20, 20},
        {nullptr, 1, 60, 0, true, 10, 15},
        {nullptr, 2, 60, 0, true, 0, 60},
        // Reaching the refresh with vsync on keeps the refresh as the cap: never unpaced.
        {nullptr, 2, 60, 1, true, 0, 60},
        {nullptr, 3, 75, 1, true, 0, 75},
        {nullptr, 0, 75, 1, true, 0, 75},
        {nullptr, 0, 0, 1, true, 0, 60},
        {nullptr, 3, 75, 0, true, 0, 75},
        {nullptr, 3, 0, 0, true, 0, 60}, // no refresh reported counts as 60
        {nullptr, 3, 75, 1, false, 0, 60},
        {nullptr, 0, 60, 0, true, 60, 60}, // the inactive window's request
        {nullptr, 0, 60, 0, true, 500, 400},
        {u"-fps=10", 0, 60, 0, true, 0, 15},
        {u"-fps=45", 1, 60, 0, true, 0, 45}, // the parameter wins over FpsLimit
        {u"-fps=45", 0, 60, 0, true, 30, 30},
    };
    for (const Case& c : cases) {
        UiRec::Reset();
        // A case without the parameter passes an empty list, which removes the "fps" that an
        // earlier case may have set.
        CommandLine(c.fps ? std::vector<std::u16string>{c.fps} : std::vector<std::u16string>{});
        PrefSetEnumIndex(PREF_ENUM_FPS_LIMIT, uint32_t(c.fpsLimit), false);
        // Metric 22 is the refresh rate and 15 the vsync setting. With vsync on, FpsLimit 0 is
        // held to the refresh: 75 instead of 400.
        UiRec::metrics = {{22, c.refresh}, {15, c.vsync}};
        UiRec::deviceCreated = c.device;
        UiApplyFrameRateLimit(c.request);
        EXPECT_EQ(UiRec::tickRate, c.want)
            << (c.fps ? "fps " : "") << c.fpsLimit << " " << c.refresh << " " << c.request;
    }
}

// A driver error during play shows its alert, logs and closes the event context; the handler
// goes with the shutdown.
TEST_F(UiStartTest, DriverErrorShowsItsAlertAndEndsTheContext) {
    ASSERT_EQ(Start(), 1u);
    // Checked with an assertion that stops the test, because the lookup below would otherwise add
    // an empty handler and call it.
    ASSERT_TRUE(UiRec::handlers.count(8));
    EXPECT_FALSE(UiRec::Called("EventContextClose"));
    UiRec::handlers[8](nullptr, nullptr);
    // The alert has to be on screen before the context closes. The next line makes sure that it
    // was shown at all, which the comparison of positions does not say by itself.
    EXPECT_LT(UiRec::Index("Alert(6)"), UiRec::Index("EventContextClose"));
    EXPECT_TRUE(UiRec::Called("Alert(6)"));
    UiShutdown();
    m_started = false;
    EXPECT_FALSE(UiRec::handlers.count(8));
}

// Font and text style rows come from the constant file. A row the frame system would assert
// on, or whose font it would grow its tables to, is skipped with a log line; the good rows are
// defined, a style's colour as 0xAARRGGBB from its red, green and blue.
TEST_F(UiStartTest, UnusableFontAndStyleRowsAreSkipped) {
    using consttest::Rec;
    consttest::ConstFileWriter w = consttest::SampleWriter();
    // Both names are two words long. The second has a 0 as its last word, which makes the row that
    // uses it unusable.
    const uint32_t name = w.Pool({u'a', u'b'});
    const uint32_t badName = w.Pool({u'a', 0});
    // Builds one font row: the six head words are language, size step, font, flags, a measure and
    // the height, and after them every list gets its length, 2, and its place in the pool.
    auto font = [&](std::initializer_list<uint32_t> head, uint32_t list) {
        Rec r = Rec().Words(head);
        for (uint32_t l = 0; l < CONST_FONT_LISTS; ++l)
            r.Words({2, list});
        return r;
    };
    w.Add(CONST_TABLE_FONT, sizeof(ConstFontData),
          {
              font({0, 1, 2, 0, 12, 16}, name),    // defined
              font({0, 1, 2, 1, 12, 16}, name),    // the same font again
              font({9, 0, 0, 0, 12, 16}, name),    // no such language
              font({0, 3, 0, 0, 12, 16}, name),    // no such size step
              font({0, 0, 8, 0, 12, 16}, name),    // no such font
              font({0, 0, 0, 2, 12, 16}, name),    // no such flags
              font({0, 0, 1, 0, 12, 0}, name),     // no height
              font({0, 0, 2, 0, 12, 16}, badName), // a name with a 0 word
          });
    // A row is the style number, the font, the font flags, then red, green and blue. Only the
    // first can be used: the next two have style numbers out of range, and the last two name fonts
    // past 7, the highest there is.
    w.Add(CONST_TABLE_TEXT_STYLE, sizeof(ConstTextStyle),
          {
              Rec().Words({3, 7, 0x42, 10, 128, 255, 0, 0}),
              Rec().Words({0x10000, 1, 0, 1, 2, 3, 0, 0}),
              Rec().Words({0xFFFFFFFF, 1, 0, 1, 2, 3, 0, 0}),
              Rec().Words({1, 8, 0, 1, 2, 3, 0, 0}),
              Rec().Words({2, 0xFFFFFFFF, 0, 1, 2, 3, 0, 0}),
          });
    const consttest::Bytes file = w.Write();
    ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    // Styles left by an earlier start could hide a skipped row, so the table is emptied before the
    // rows are read.
    IFrameTextStylesClear();
    // Does not stop the test on failure, so the clean-up at its end still runs and later tests do
    // not inherit these rows.
    EXPECT_EQ(Start(), 1u);

    const FrameTextStyle& good = IFrameTextGetStyle(3);
    EXPECT_EQ(good.fontIndex, 7u);
    EXPECT_EQ(good.fontFlags, 0x42u);
    // 10, 128 and 255 are 0x0A, 0x80 and 0xFF, and the alpha byte is filled with 0xFF.
    EXPECT_EQ(good.color, 0xFF0A80FFu);
    // Styles 1 and 2 were the rows with fonts 8 and 0xFFFFFFFF. A font below 8 shows that neither
    // number got into the table.
    for (uint32_t skipped : {1u, 2u})
        EXPECT_LT(IFrameTextGetStyle(skipped).fontIndex, 8u) << skipped;

    UiShutdown();
    m_started = false;
    IFrameTextStylesClear();
    IFrameFontsClearDefinitions();
    ConstUnload();
}

TEST_F(UiStartTest, ContextResetsOnlyForAnotherAccount) {
    UiContextCreate();
    UiContext* context = UiContextGet();
    // 5 is a marker: a reset writes both fields anew, so a changed value shows that one took
    // place.
    context->startMinute = context->lastNoticeMinute = 5;
    const uint32_t zero[4] = {};
    UiContextSetAccount(zero);
    EXPECT_EQ(context->startMinute, 5u);
    EXPECT_FALSE(UiRec::Called("DistrictCountsReset"));

    const uint32_t key[4] = {1, 2, 3, 4};
    UiContextSetAccount(key);
    EXPECT_NE(context->startMinute, 5u);
    EXPECT_EQ(context->lastNoticeMinute, context->startMinute);
    EXPECT_EQ(std::memcmp(context->accountKey, key, sizeof key), 0);
    EXPECT_EQ(UiRec::Count("DistrictCountsReset"), 1);
    EXPECT_EQ(UiRec::Count("GmContextReset"), 1);
    // The same key a second time must leave the context alone, so the reset count stays at 1.
    UiContextSetAccount(key);
    EXPECT_EQ(UiRec::Count("GmContextReset"), 1);
    UiContextDestroy();
    UiContextDestroy(); // nothing left: nothing done
    EXPECT_EQ(UiRec::Count("GmContextDestroy"), 1);
}

} // namespace
