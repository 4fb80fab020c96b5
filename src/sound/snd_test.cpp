#include "sound/snd.h"

#include "base/rtl/log.h"
#include "base/rtl/osprocs_test_util.h"
#include "base/util/exefile.h"
#include "os/os_test_util.h"
#include "os/registry.h"
#include "sound/musiclib/musiclib.h"
#include "sound/snd_local.h"
#include "sound/snddecode.h"
#include "sound/sndenv.h"
#include "sound/sndkitvoice.h"
#include "sound/sndscript.h"
#include "tests/sound/snd_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace sndtest;

namespace {

uint32_t s_now = 1000;
uint32_t FakeClock() {
    return s_now;
}

std::vector<std::u16string> s_log;
void CaptureLog(uint32_t, const char16_t* text) {
    s_log.push_back(text);
}

bool Logged(const std::u16string& text) {
    for (const std::u16string& line : s_log)
        if (line.find(text) != std::u16string::npos)
            return true;
    return false;
}

class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        archtest::Disk().Reset();
        ExeDiskInstall(&archtest::MemDiskProcs());
        s_log.clear();
        ASSERT_TRUE(LogAddHandler(CaptureLog));
        s_now = 1000;
        SndSetClock(FakeClock);
        SndSetCodec(&PcmCodec());
        SndResetOptions();
        SndSetWindow(1);
        SndSetDeviceKind(SND_DEVICE_MUTE);
    }
    void TearDown() override {
        SndShutdown();
        EXPECT_EQ(SndMuteVoiceCount(), 0u);
        EXPECT_EQ(SndCacheBytes(), 0u);
        SndSetCodec(nullptr);
        SndSetClock(nullptr);
        ExeDiskInstall(nullptr);
        LogRemoveHandler(CaptureLog);
    }
    // One frame of `ms`, after the decode thread finished what it could.
    // The frame loop moves the listener every frame.
    void Frame(uint32_t ms = 40) {
        s_now += ms;
        SndSetListener(m_listener, SndVec3{0, 1, 0});
        SndDecodeThreadDrain();
        SndCollectFinishedTasksNow();
        SndUpdate();
    }
    void Frames(uint32_t count, uint32_t ms = 40) {
        for (uint32_t i = 0; i < count; ++i)
            Frame(ms);
    }
    SndVec3 m_listener{0, 0, 0};
    static void Put(const char* path, const Bytes& bytes) { archtest::SetFile(path, bytes); }
};

// ------------------------------------------------------------------------------------------------
// Volumes, names and options

TEST(SoundVolumeTest, AttenuationsAndNameIds) {
    struct Case {
        float volume;
        int32_t atten;
    } cases[] = {{0.5f, -602}, {0.8f, -193}, {0.009f, -10000}, {1.0f, 0}, {0.01f, -4000}};
    for (const Case& c : cases)
        EXPECT_EQ(SndVolumeToAttenuation(c.volume), c.atten) << c.volume;

    // Known ids: "music" is the music category; letters of equal value share an id; a capital
    // letter counts as 0 with weight 1.
    EXPECT_EQ(SndNameId("music"), 0x300A2B5Bu);
    EXPECT_EQ(SndNameId("a"), 0x30000000u);
    EXPECT_EQ(SndNameId("ab"), 0x30000000u + 23u);
    EXPECT_EQ(SndNameId("j"), SndNameId("k"));
    EXPECT_EQ(SndNameId("q"), SndNameId("v")); // v counts 15, as q does
    EXPECT_EQ(SndNameId("x"), SndNameId("z"));
    EXPECT_NE(SndNameId("Music"), SndNameId("music"));
    EXPECT_EQ(SndNameId("Mb"), 0x30000000u + 1u);
    EXPECT_EQ(SndNameId("musical!"), SndNameId("musical"));
}

TEST_F(SoundTest, VolumesQualityAndListenerFollowTheirRules) {
    SndSetVolume(SND_TYPE_EFFECT, 1.5f);
    EXPECT_EQ(SndGetTypeAttenuation(SND_TYPE_EFFECT), 0);
    SndSetVolume(SND_TYPE_EFFECT, 0.005f);
    EXPECT_FLOAT_EQ(SndGetVolume(SND_TYPE_EFFECT), 0.00001f);
    EXPECT_EQ(SndGetTypeAttenuation(SND_TYPE_UI), -193);

    struct {
        int32_t set, got;
    } quality[] = {{7, 4}, {-3, 0}, {2, 2}, {3, 3}};
    for (auto q : quality) {
        SndSetQuality(q.set);
        EXPECT_EQ(SndGetQuality(), q.got);
    }
    SndSetQuality(2);
    EXPECT_EQ(SndGetVoiceBudget(), 44u);

    // A 10-unit move at quality 2 (threshold 24 units) keeps the stored listener.
    SndSetListener(SndVec3{0, 0, 0}, SndVec3{0, 1, 0});
    SndSetListener(SndVec3{10, 0, 0}, SndVec3{0, 1, 0});
    EXPECT_EQ(SndListenerPosition().x, 0.0f);
    SndSetListener(SndVec3{30, 0, 0}, SndVec3{0, 1, 0});
    EXPECT_EQ(SndListenerPosition().x, 30.0f);
    // A turn past the threshold replaces it even without a move.
    SndSetListener(SndVec3{31, 0, 0}, SndVec3{1, 0, 0});
    EXPECT_EQ(SndListenerPosition().x, 31.0f);
    // The turn threshold at quality 2 is cos 12 degrees (0.97814763), not 0.9781: a front
    // whose dot product lies between the two is a turn.
    SndSetListener(SndVec3{32, 0, 0}, SndVec3{0.97812f, 0, 0});
    EXPECT_EQ(SndListenerPosition().x, 32.0f);
}

TEST_F(SoundTest, TypeFadeOfZeroFinishesAtTheNextStep) {
    SndTypeSettings t;
    t.SetScale(0.5f, 0);
    s_now += 1;
    t.Step();
    EXPECT_FALSE(t.IsFading());
    EXPECT_EQ(t.GetAttenuation(), -602);
    t.SetScale(1.0f, 1000);
    s_now += 500;
    t.Step();
    EXPECT_TRUE(t.IsFading());
    EXPECT_EQ(t.GetAttenuation(), SndVolumeToAttenuation(0.75f));
}

TEST_F(SoundTest, DeviceKindFromOptionsTakesTheFirstInOrder) {
    EXPECT_EQ(SndDeviceKindFromOptions(true, true, true, false, false, false), SND_DEVICE_NONE);
    EXPECT_EQ(SndDeviceKindFromOptions(false, true, true, false, false, false), SND_DEVICE_MUTE);
    EXPECT_EQ(SndDeviceKindFromOptions(false, false, true, true, false, false), SND_DEVICE_DSOUND);
    EXPECT_EQ(SndDeviceKindFromOptions(false, false, false, true, true, false), SND_DEVICE_KIT);
    EXPECT_EQ(SndGetVariable(SND_VAR_ASIO), 1);
    EXPECT_EQ(SndDeviceKindFromOptions(false, false, false, false, false, true), SND_DEVICE_AUTO);
    EXPECT_EQ(SndGetVariable(SND_VAR_FASTBUF), 1);
}

// ------------------------------------------------------------------------------------------------
// Categories

TEST_F(SoundTest, CategoryLimitsFollowTheLoadFactor) {
    Put("/mem/cat.ini", Utf16File(u"[steps]\nMinSounds=4\nMaxSounds=8\nVolume=-300\n"
                                  u"[toolongname]\nMaxSounds=1\n"));
    SndLoadCategories(u"/mem/cat.ini");
    EXPECT_TRUE(Logged(u"Category name 'toolongname' is longer than seven characters"));
    SndCategory* cat = SndGetCategory(SndNameId("steps"));
    EXPECT_EQ(cat->volume, -300);
    EXPECT_EQ(cat->effects, -10000);
    EXPECT_EQ(cat->limit, 8u);
    struct {
        float factor;
        uint32_t limit;
    } steps[] = {{0.7f, 8}, {0.6f, 6}, {0.0f, 4}, {0.2f, 4}, {1.0f, 8}};
    for (auto s : steps) {
        SndSetLoadFactor(s.factor);
        SndUpdateCategoryLimits();
        EXPECT_EQ(cat->limit, s.limit) << s.factor;
    }
    SndDestroyCategories();

    // Counts are the file's to choose: a limit of -1 reads as the largest count, and the
    // limit moves across the whole range without overflowing.
    Put("/mem/huge.ini", Utf16File(u"[huge]\nMinSounds=0\nMaxSounds=-1\n"));
    SndLoadCategories(u"/mem/huge.ini");
    SndCategory* huge = SndGetCategory(SndNameId("huge"));
    EXPECT_EQ(huge->limit, 0xFFFFFFFFu);
    struct {
        float factor;
        uint32_t limit;
    } wide[] = {{0.5f, 0x80000000u}, {0.0f, 0}, {1.0f, 0xFFFFFFFFu}};
    for (auto s : wide) {
        SndSetLoadFactor(s.factor);
        SndUpdateCategoryLimits();
        EXPECT_EQ(huge->limit, s.limit) << s.factor;
    }
    SndDestroyCategories();
}

TEST_F(SoundTest, SoloSilencesTheOthersAndAMissingFileGivesFallbackLimits) {
    Put("/mem/solo.ini", Utf16File(u"[a]\nMaxSounds=5\n[b]\nSolo=1\nMaxSounds=3\n[c]\nMute=1\n"));
    SndLoadCategories(u"/mem/solo.ini");
    EXPECT_EQ(SndGetCategory(SndNameId("a"))->limit, 0u);
    EXPECT_EQ(SndGetCategory(SndNameId("b"))->limit, 3u);
    EXPECT_EQ(SndGetCategory(SndNameId("c"))->limit, 0u);
    SndDestroyCategories();

    SndLoadCategories(u"/mem/none.ini");
    EXPECT_TRUE(Logged(u"Sound: Failed to load category init file /mem/none.ini"));
    SndCategory* cat = SndFindOrCreateCategory(SndNameId("new"));
    EXPECT_EQ(cat->minSounds, 4u);
    EXPECT_EQ(cat->limit, 8u);
    EXPECT_EQ(cat->maxSounds, 12u);
    SndDestroyCategories();
}

// ------------------------------------------------------------------------------------------------
// Devices

TEST_F(SoundTest, MuteVoicesAdvanceWithFramesAndTheScratchBufferGrows) {
    SndInitialize(1);
    SndDevice* dev = SndGetDevice();
    ASSERT_EQ(dev, SndGetMuteDevice());
    SndWaveFormat fmt = SndMakePcmFormat(22050, 1);
    SndVoice* voice = dev->CreateSound(0, fmt, fmt.avgBytesPerSec, nullptr);
    SndPlayInfo info;
    dev->PlaySound(info, fmt, voice);
    uint32_t elapsedMs = 0;
    while (dev->IsSoundPlaying(voice) && elapsedMs < 5000) {
        Frame(40);
        elapsedMs += 40;
    }
    // Positions advance whenever the listener is updated, by the time since the last update.
    EXPECT_GE(elapsedMs, 1000u);
    EXPECT_LE(elapsedMs, 1120u);
    uint32_t pos = 0;
    EXPECT_TRUE(dev->GetPlayPosition(voice, &pos));
    EXPECT_EQ(pos, fmt.avgBytesPerSec - 1);
    dev->ReleaseSound(voice);

    void *p1, *p2;
    uint32_t b1, b2;
    ASSERT_TRUE(dev->LockSound(nullptr, 0, 5000000, &p1, &b1, &p2, &b2));
    EXPECT_EQ(b1, 5000000u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(b2, 0u);
    EXPECT_GT(SndMuteScratchBytes(), 4410000u);
    dev->UnlockSound(nullptr, p1, b1, p2, b2);
}

TEST_F(SoundTest, NoSoundPlaysHandlesThatNeverSound) {
    SndSetDeviceKind(SND_DEVICE_NONE);
    SndInitialize(1);
    EXPECT_TRUE(SndIsOff());
    SndDevice* dev = SndGetNullDevice();
    EXPECT_EQ(dev->CreateSound(0, SndMakePcmFormat(44100, 2), 100, nullptr), nullptr);
    EXPECT_STREQ(dev->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(dev->GetVendorName(), "Unknown Vendor");
    Put("/mem/a.snd", PcmFile(44100, 1, 4410));
    HSound h = SndPlay(u"/mem/a.snd", SND_TYPE_EFFECT);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(SndIsPlaying(h));
    EXPECT_EQ(SndPlay(u"/mem/a.snd", SND_TYPE_EFFECT | SND_FLAG_NO_HANDLE), nullptr);
    HandleClose(h);
}

// ------------------------------------------------------------------------------------------------
// Sound off

unsigned CountLogged(const std::u16string& text) {
    unsigned count = 0;
    for (const std::u16string& line : s_log)
        count += line.find(text) != std::u16string::npos;
    return count;
}

// Headless there is no window: no output is opened, and the failure names the kit in use.
TEST(SoundOffTest, WithoutAWindowNoOutputOpensAndTheLineNamesTheKitInUse) {
    s_log.clear();
    ASSERT_TRUE(LogAddHandler(CaptureLog));
    SndResetOptions();
    SndSetWindow(0);
    for (uint32_t kind : {SND_DEVICE_KIT, SND_DEVICE_DSOUND}) {
        SndSetDeviceKind(kind);
        SndInitialize(1);
        EXPECT_TRUE(SndIsOff());
        EXPECT_FALSE(SndKitIsOpen());
        SndShutdown();
    }
    const std::string kit = std::string("Unable to initialize ") + SndKitName() + ".";
    EXPECT_EQ(CountLogged(std::u16string(kit.begin(), kit.end())), 1u);
    EXPECT_EQ(CountLogged(u"FMod"), 0u);
    EXPECT_EQ(CountLogged(u"Sound failed to init"), 2u);
    SndSetDeviceKind(SND_DEVICE_AUTO);
    LogRemoveHandler(CaptureLog);
}

// The libraries' own log settings: the program's quiet one only where the user set neither.
TEST(SoundOffTest, TheUsersOwnLogSettingsForTheAudioLibrariesWin) {
    if (std::string(SndKitName()) != "OpenAL Soft")
        GTEST_SKIP() << "built without OpenAL Soft";
    const char* const saved = getenv("ALSOFT_LOGLEVEL");
    const std::string savedLevel = saved ? saved : "";
    const struct {
        const char* level;
        const char* file;
        const char* expected;
    } cases[] = {{nullptr, nullptr, "0"}, {"3", nullptr, "3"}, {nullptr, "/tmp/al.log", nullptr}};
    for (const auto& c : cases) {
        c.level ? setenv("ALSOFT_LOGLEVEL", c.level, 1) : unsetenv("ALSOFT_LOGLEVEL");
        c.file ? setenv("ALSOFT_LOGFILE", c.file, 1) : unsetenv("ALSOFT_LOGFILE");
        SndPrepareProcess();
        const char* level = getenv("ALSOFT_LOGLEVEL");
        EXPECT_STREQ(level, c.expected) << (c.level ? c.level : "-") << " " << (c.file ? c.file : "-");
    }
    unsetenv("ALSOFT_LOGFILE");
    saved ? setenv("ALSOFT_LOGLEVEL", savedLevel.c_str(), 1) : unsetenv("ALSOFT_LOGLEVEL");
}

// A machine without a sound card: the audio libraries under the kit print nothing on the
// terminal, and the log says once that sound is off. Runs in a fresh process, as the libraries
// read their settings once per process. With a sound card the output opens, quietly too.
TEST(SoundOffTest, WithoutASoundCardNothingReachesTheTerminalAndTheLogSaysSoOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SndPrepareProcess();
            LogAddHandler(CaptureLog);
            SndResetOptions();
            SndSetWindow(1);
            SndSetDeviceKind(SND_DEVICE_KIT);
            SndKitDeviceSetOutput(SndKitDeviceOutput{});
            bool on = false;
            for (int start = 0; start < 2; ++start) {
                SndInitialize(1);
                on = !SndIsOff();
                SndShutdown();
            }
            const unsigned said = CountLogged(u"sound is off");
            // Without the leak check's report at exit, which would reach standard error too.
            _exit(on ? (said == 0 ? 0 : 2) : (said == 1 ? 0 : 3));
        },
        ::testing::ExitedWithCode(0), "^$");
}

// ------------------------------------------------------------------------------------------------
// Playing through the cache

TEST_F(SoundTest, OneFileDecodesOnceForManyPlaysAndCaseDoesNotSplitEntries) {
    SndInitialize(1);
    Put("/mem/step.snd", PcmFile(44100, 1, 22050));
    HSound a = SndPlay(u"/mem/step.snd", SND_TYPE_EFFECT);
    HSound b = SndPlay(u"/mem/STEP.snd", SND_TYPE_EFFECT);
    EXPECT_EQ(SndCacheEntryCount(), 1u);
    EXPECT_LE(SndDecodesInProgress(), 1u);
    Frame();
    EXPECT_TRUE(SndIsPlaying(a));
    EXPECT_TRUE(SndIsPlaying(b));
    EXPECT_EQ(SndGetInfo(0), 2u);
    EXPECT_EQ(SndCacheBytes(), 44100u);
    // Once: nothing new while the file plays. A positioned play is another entry.
    HSound c = SndPlay(u"/mem/step.snd", SND_TYPE_EFFECT | SND_FLAG_ONCE);
    EXPECT_FALSE(SndIsPlaying(c));
    HSound d = SndPlayAt(u"/mem/step.snd", SND_TYPE_EFFECT, SndVec3{1, 1, 1}, 0.0f);
    EXPECT_EQ(SndCacheEntryCount(), 2u);
    // Fire and forget: no handle, the sound still plays.
    EXPECT_EQ(SndPlay(u"/mem/step.snd", SND_TYPE_EFFECT | SND_FLAG_NO_HANDLE), nullptr);
    Frame();
    EXPECT_EQ(SndGetInfo(0), 4u);
    // The half-second sounds end by themselves.
    Frames(20);
    EXPECT_FALSE(SndIsPlaying(a));
    EXPECT_EQ(SndGetInfo(0), 0u);
    for (HSound h : {a, b, c, d})
        HandleClose(h);
}

TEST_F(SoundTest, MissingFilesAreLoggedOnceAndNeverPlay) {
    SndInitialize(1);
    HSound a = SndPlay(u"/mem/missing.snd", SND_TYPE_EFFECT);
    HSound b = SndPlay(u"/mem/missing.snd", SND_TYPE_EFFECT);
    Frame();
    EXPECT_FALSE(SndIsPlaying(a));
    EXPECT_FALSE(SndIsPlaying(b));
    unsigned count = 0;
    for (const std::u16string& line : s_log)
        count += line.find(u"Sound '/mem/missing.snd' not found") != std::u16string::npos;
    EXPECT_EQ(count, 1u);
    // Data the decoder refuses gives no voice either.
    Put("/mem/bad.snd", Bytes{'n', 'o', 'p', 'e', 0, 0, 0, 0, 0, 0, 0, 0});
    HSound c = SndPlay(u"/mem/bad.snd", SND_TYPE_EFFECT);
    Frames(2);
    EXPECT_FALSE(SndIsPlaying(c));
    for (HSound h : {a, b, c})
        HandleClose(h);
}

// Reads finish only when the test performs them, as they do later on a real disk.
class SoundDeferredReadTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        SndInitialize(1);
        BaseOsTestChange(&BaseOsProcs::ioSubmit, archtest::ManualExecutor::Submit);
    }
    void TearDown() override {
        FinishReads();
        BaseOsTestRestore();
        SoundTest::TearDown();
    }
    static void FinishReads() { archtest::ManualExecutor::Get().RunAll(); }
    static bool HasVoice(HSound h) {
        CSoundImp* sound = SndHandleSound(h);
        return sound && SndSoundHasVoice(sound);
    }
};

TEST_F(SoundDeferredReadTest, SoundsWaitForTheirFileAndStartOnceItIsRead) {
    Put("/mem/late.snd", PcmFile(44100, 1, 22050));
    Put("/mem/hum.snd", PcmFile(22050, 1, 22050));
    HSound a = SndPlay(u"/mem/late.snd", SND_TYPE_EFFECT);
    HSound b = SndPlay(u"/mem/LATE.snd", SND_TYPE_EFFECT);
    HSound loop =
        SndPlayAt(u"/mem/hum.snd", SND_TYPE_EFFECT | SND_FLAG_LOOPING, SndVec3{1, 0, 0}, 0.0f);
    // A script waits for its file as a sound does.
    Script script;
    script.strings = {u"hum.snd"};
    script.Push(0).Op(13).Op(27).Op(10);
    Put("/mem/tune.scr", script.Image());
    HSound tune = SndPlay(u"/mem/tune.scr", SND_TYPE_EFFECT);
    ASSERT_EQ(archtest::ManualExecutor::Get().Pending(), 3u);
    Frames(3);
    // Nothing is read yet: every sound still waits, none has a voice or runs a script.
    EXPECT_EQ(SndSoundsCount(), 4u);
    for (HSound h : {a, b, loop, tune}) {
        EXPECT_TRUE(SndIsPlaying(h));
        EXPECT_FALSE(HasVoice(h));
    }
    EXPECT_EQ(SndGetInfo(2), 0u);
    EXPECT_EQ(SndCachePendingCount(), 3u);
    FinishReads();
    Frames(3);
    // The looping sound starts virtual; the listener's next move gives it a voice.
    m_listener = SndVec3{0, 0, 40};
    Frame();
    for (HSound h : {a, b, loop})
        EXPECT_TRUE(HasVoice(h)) << (h == loop ? "loop" : "one-shot");
    EXPECT_TRUE(SndIsPlaying(tune));
    EXPECT_EQ(SndGetInfo(2), 1u);
    EXPECT_EQ(SndCachePendingCount(), 0u);
    for (HSound h : {a, b, loop, tune})
        HandleClose(h);
}

// A sound that ends before its file is read (stopped, or by a device restart), or a read that
// fails, leaves no entry pending, no decode running and nothing playing; the cache still gives
// back every byte at shutdown.
TEST_F(SoundDeferredReadTest, AFailedReadOrAnEarlyEndLeavesNothingRunning) {
    enum Early { NONE, STOP, RESTART };
    struct Case {
        const char* name;
        bool failRead;
        Early early;
        uint32_t cachedBytes; // what the entry holds afterwards
    } cases[] = {
        {"/mem/fail.snd", true, NONE, 0},
        {"/mem/restart.snd", false, RESTART, 0},
        {"/mem/stop.snd", false, STOP, 44100},
        {"/mem/both.snd", true, STOP, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.name, PcmFile(22050, 1, 22050));
        const std::u16string path(c.name, c.name + strlen(c.name));
        const uint32_t bytesBefore = SndCacheBytes();
        if (c.failRead)
            archtest::Disk().failReadAt = archtest::Disk().reads; // the next read fails
        HSound h = SndPlay(path.c_str(), SND_TYPE_BACKGROUND | SND_FLAG_LOOPING);
        Frame();
        EXPECT_TRUE(SndIsPlaying(h));
        if (c.early == STOP)
            HandleClose(h);
        if (c.early == RESTART)
            SndReinitDevice();
        FinishReads();
        Frames(3);
        EXPECT_EQ(SndSoundsCount(), 0u);
        EXPECT_EQ(SndCachePendingCount(), 0u);
        EXPECT_EQ(SndDecodesInProgress(), 0u);
        EXPECT_EQ(SndCacheBytes() - bytesBefore, c.cachedBytes);
        if (c.early != STOP) {
            EXPECT_FALSE(SndIsPlaying(h));
            HandleClose(h);
        }
    }
    // A file read for a sound that went is cached: its next play starts at once.
    HSound again = SndPlay(u"/mem/stop.snd", SND_TYPE_BACKGROUND | SND_FLAG_LOOPING);
    EXPECT_TRUE(HasVoice(again));
    HandleClose(again);
}

TEST_F(SoundTest, HandlesOfLoopingSoundsStopThemAndOneShotsPlayOn) {
    SndInitialize(1);
    // Mute duplicates share one play state: two files, so that the one-shot does not loop.
    Put("/mem/loop.snd", PcmFile(44100, 2, 4410));
    Put("/mem/shot.snd", PcmFile(44100, 2, 4410));
    HSound loop = SndPlay(u"/mem/loop.snd", SND_TYPE_BACKGROUND | SND_FLAG_LOOPING);
    HSound shot = SndPlay(u"/mem/shot.snd", SND_TYPE_EFFECT);
    Frame();
    ASSERT_EQ(SndGetInfo(0), 2u);
    HandleClose(loop);
    EXPECT_EQ(SndGetInfo(0), 1u);
    HandleClose(shot);
    EXPECT_EQ(SndGetInfo(0), 1u);
    Frames(5);
    EXPECT_EQ(SndGetInfo(0), 0u);
}

TEST_F(SoundTest, MutedCategoriesAndInactiveWindowsSilence) {
    Put("/mem/cat.ini", Utf16File(u"[quiet]\nMute=1\n"));
    SndLoadCategories(u"/mem/cat.ini");
    SndInitialize(1);
    Put("/mem/x.snd", PcmFile(44100, 1, 44100));
    // A script sets the category of its sounds; a plain play goes to the default category.
    HSound h = SndPlay(u"/mem/x.snd", SND_TYPE_EFFECT);
    Frame();
    ASSERT_TRUE(SndIsPlaying(h));
    SndCategory* quiet = SndGetCategory(SndNameId("quiet"));
    EXPECT_EQ(quiet->limit, 0u);
    // Focus lost with global focus off: every sound reapplies to silence and back.
    SndSetAppActive(false);
    EXPECT_FALSE(SndIsAppAudible());
    SndSetAppActive(true);
    EXPECT_TRUE(SndIsAppAudible());
    HandleClose(h);
}

// The voice budget of looping 3-D sounds: the nearest ones of a category get the voices.
TEST_F(SoundTest, LoopingPositionedSoundsShareTheirCategorysVoicesByDistance) {
    SndInitialize(1);
    SndCategory* cat = SndGetCategory(SND_CATEGORY_DEFAULT);
    cat->minSounds = cat->maxSounds = cat->limit = 1;
    Put("/mem/fire.snd", PcmFile(22050, 1, 22050));
    HSound a =
        SndPlayAt(u"/mem/fire.snd", SND_TYPE_EFFECT | SND_FLAG_LOOPING, SndVec3{100, 0, 0}, 0.0f);
    HSound b =
        SndPlayAt(u"/mem/fire.snd", SND_TYPE_EFFECT | SND_FLAG_LOOPING, SndVec3{-1000, 0, 0}, 0.0f);
    Frames(4);
    EXPECT_TRUE(SndSoundHasVoice(SndHandleSound(a)));
    EXPECT_FALSE(SndSoundHasVoice(SndHandleSound(b)));
    // Both still count as playing: the other waits for a voice.
    EXPECT_TRUE(SndIsPlaying(b));
    m_listener = SndVec3{-900, 0, 0};
    Frames(4);
    EXPECT_FALSE(SndSoundHasVoice(SndHandleSound(a)));
    EXPECT_TRUE(SndSoundHasVoice(SndHandleSound(b)));
    // Out of hearing (100 x 1080 units) nothing has a voice.
    m_listener = SndVec3{0, 500000, 0};
    Frames(4);
    EXPECT_FALSE(SndSoundHasVoice(SndHandleSound(a)));
    EXPECT_FALSE(SndSoundHasVoice(SndHandleSound(b)));
    HandleClose(a);
    HandleClose(b);
}

// Stereo data cannot be placed: a positioned play of it plays unplaced.
TEST_F(SoundTest, StereoFilesPlayedAtAPositionPlayUnplaced) {
    SndInitialize(1);
    Put("/mem/wide.snd", PcmFile(22050, 2, 22050));
    HSound h = SndPlayAt(u"/mem/wide.snd", SND_TYPE_EFFECT, SndVec3{1e9f, 0, 0}, 0.0f);
    Frame();
    // Far beyond hearing, yet it plays, as a 2-D sound.
    EXPECT_TRUE(SndIsPlaying(h));
    EXPECT_TRUE(SndSoundHasVoice(SndHandleSound(h)));
    HandleClose(h);
}

TEST_F(SoundTest, EnvelopesInterpolateAndHoldTheLastKey) {
    SndEnvelope env;
    SndEnvelopeAddKey(&env, 0.0f, 0);
    SndEnvelopeAddKey(&env, -1000.0f, 1000);
    EXPECT_FALSE(SndEnvelopeAddKey(&env, -5.0f, 500));
    bool fin = false;
    EXPECT_EQ(int32_t(SndEnvelopeAdvance(&env, 500, &fin)), -500);
    EXPECT_FALSE(fin);
    EXPECT_EQ(int32_t(SndEnvelopeAdvance(&env, 1500, &fin)), -1000);
    EXPECT_TRUE(fin);
    SndPlayInfo info;
    info.volumeEnv = env;
    SndPlayInfoFree(&info);

    // A first key after 0 gets a key of the same value at 0.
    SndEnvelope late;
    SndEnvelopeAddKey(&late, 0.5f, 200);
    ASSERT_EQ(late.count, 2u);
    EXPECT_EQ(late.keys[0].timeMs, 0u);
    EXPECT_EQ(late.keys[0].value, 0.5f);
    free(late.keys);
}

TEST_F(SoundTest, CacheBudgetFollowsMemoryAndTrimsIdleEntries) {
    struct {
        uint32_t mb, budget;
    } cases[] = {{1024, 0x4000000}, {300, 0x2000000}, {200, 0x1000000}, {400, 0x4000000}};
    for (auto c : cases) {
        SndCacheSetBudgetFromMemory(c.mb);
        EXPECT_EQ(SndCacheBudget(), c.budget) << c.mb;
    }
    SndInitialize(1);
    SndCacheSetBudgetFromMemory(200);
    // Idle entries beyond 16 MiB go, oldest first. A gapless looping file decodes whole.
    Bytes big = {'A', 'M', 'P', 1, 0, 0, 0, 1, 0, 0, 0};
    Bytes pcm = PcmFile(48000, 2, 48000 * 90, 0.0);
    big.insert(big.end(), pcm.begin(), pcm.end());
    Put("/mem/big.snd", big);
    HSound h = SndPlay(u"/mem/big.snd", SND_TYPE_DIALOG | SND_FLAG_LOOPING);
    Frames(3);
    EXPECT_TRUE(SndIsPlaying(h));
    EXPECT_GE(SndCacheBytes(), 0x1000000u);
    HandleClose(h);
    EXPECT_EQ(SndCacheEntryCount(), 1u);
    Frame();
    EXPECT_EQ(SndCacheEntryCount(), 0u);
    EXPECT_EQ(SndCacheBytes(), 0u);
}

// ------------------------------------------------------------------------------------------------
// Decode thread

TEST_F(SoundTest, WhatStreamsAndWhatDecodesWhole) {
    Bytes plain(300 * 1024, 0);
    Bytes gapless = plain;
    const uint8_t header[11] = {'A', 'M', 'P', 0x51, 0x04, 0, 0, 0xE8, 0x03, 0, 0};
    memcpy(gapless.data(), header, sizeof header);
    EXPECT_FALSE(SndMustStream(gapless.data(), uint32_t(gapless.size()), SND_FLAG_LOOPING));
    EXPECT_TRUE(SndMustStream(plain.data(), uint32_t(plain.size()), SND_FLAG_LOOPING));
    EXPECT_TRUE(SndMustStream(gapless.data(), uint32_t(gapless.size()), 0));
    EXPECT_FALSE(SndMustStream(plain.data(), 200 * 1024, 0));
    uint32_t s0, s1;
    ASSERT_TRUE(SndReadGaplessHeader(gapless.data(), 11, &s0, &s1));
    EXPECT_EQ(s0, 1105u);
    EXPECT_EQ(s1, 1000u);
    EXPECT_FALSE(SndReadGaplessHeader(gapless.data(), 10, &s0, &s1));
}

TEST_F(SoundTest, GaplessSkipsTrimTheDecodedDataAndOverlongSkipsLeaveNothing) {
    SndInitialize(1);
    struct {
        uint32_t start, end;
        uint32_t bytes; // expected voice bytes
    } cases[] = {{100, 50, (4410 - 150) * 2}, {4000, 1000, 0}};
    for (auto c : cases) {
        Bytes file = {'A', 'M', 'P'};
        PutU32(&file, c.start);
        PutU32(&file, c.end);
        Bytes pcm = PcmFile(44100, 1, 4410);
        file.insert(file.end(), pcm.begin(), pcm.end());
        HDecodeTask task = SndNewDecodeTask(file.data(), uint32_t(file.size()), 0, nullptr);
        SndVoice* voice = nullptr;
        uint32_t bytes = 0;
        SndWaveFormat fmt{};
        while (!SndPollDecodeTask(&task, &voice, &bytes, &fmt))
            SndDecodeThreadDrain();
        EXPECT_EQ(task, nullptr);
        if (c.bytes) {
            ASSERT_NE(voice, nullptr);
            EXPECT_EQ(bytes, c.bytes);
            EXPECT_EQ(fmt.samplesPerSec, 44100u);
            SndGetDevice()->ReleaseSound(voice);
        } else {
            EXPECT_EQ(voice, nullptr);
        }
        SndCollectFinishedTasksNow();
    }
}

// The owner frees the data as soon as it closes its task: from then on the task never reads it.
TEST_F(SoundTest, ClosedTasksNeverReadTheirOwnersData) {
    SndInitialize(1);
    Bytes file = PcmFile(44100, 2, 44100, 220.0);
    for (uint32_t flags : {0u, SND_FLAG_STREAMING | SND_FLAG_LOOPING}) {
        for (int round = 0; round < 8; ++round) {
            uint8_t* data = static_cast<uint8_t*>(malloc(file.size()));
            memcpy(data, file.data(), file.size());
            HDecodeTask task =
                SndNewDecodeTask(data, uint32_t(file.size()), SND_TYPE_MUSIC | flags, nullptr);
            for (int i = 0; i < round % 4; ++i)
                SndDecodeThreadDrain();
            SndCloseDecodeTask(task);
            free(data);
        }
        SndDecodeThreadDrain();
        SndCollectFinishedTasksNow();
        EXPECT_EQ(SndDecodesInProgress(), 0u);
    }
}

// A completion callback runs once when its task goes, unless its owner cleared it first.
TEST_F(SoundTest, TaskCallbacksRunWhenTheTaskGoesUnlessCleared) {
    SndInitialize(1);
    Bytes file = PcmFile(44100, 2, 44100 * 2, 220.0);
    static int s_calls[2];
    s_calls[0] = s_calls[1] = 0;
    for (int clear = 0; clear < 2; ++clear) {
        HDecodeTask task = SndNewDecodeTask(file.data(), uint32_t(file.size()),
                                            SND_TYPE_MUSIC | SND_FLAG_STREAMING, nullptr);
        SndVoice* voice = nullptr;
        uint32_t bytes = 0;
        SndWaveFormat fmt{};
        while (!SndPollDecodeTask(&task, &voice, &bytes, &fmt))
            SndDecodeThreadDrain();
        ASSERT_NE(task, nullptr); // a stream keeps running for its owner
        ASSERT_NE(voice, nullptr);
        SndSetTaskCallback(
            task, [](uintptr_t i) { s_calls[i]++; }, uintptr_t(clear));
        if (clear)
            SndSetTaskCallback(task, nullptr, 0);
        SndCloseDecodeTask(task);
        SndGetDevice()->ReleaseSound(voice);
        SndDecodeThreadDrain();
        SndCollectFinishedTasksNow();
    }
    EXPECT_EQ(s_calls[0], 1);
    EXPECT_EQ(s_calls[1], 0);
}

TEST_F(SoundTest, StreamedFilesStreamAndEndWhenTheirDataEnds) {
    SndInitialize(1);
    // Over 256 KiB and not gapless: a stream of 152 frames of buffer.
    Put("/mem/long.snd", PcmFile(44100, 2, 44100 * 2, 220.0));
    HSound h = SndPlay(u"/mem/long.snd", SND_TYPE_MUSIC);
    for (int i = 0; i < 5 && !SndGetInfo(1); ++i)
        Frame();
    EXPECT_EQ(SndGetInfo(1), 1u);
    EXPECT_EQ(SndCacheBytes(), 152u * 4608u);
    EXPECT_TRUE(SndIsPlaying(h));
    SndStop(h, 0);
    EXPECT_FALSE(SndIsPlaying(h));
    EXPECT_EQ(SndGetInfo(1), 0u);
    HandleClose(h);
}

// ------------------------------------------------------------------------------------------------
// Level filter

TEST(SoundFilterTest, LevelsFollowThePeaksWithinTheirLimits) {
    SndWaveFormat fmt = SndMakePcmFormat(44100, 1);
    SndLevelFilter* f = SndCreateLevelFilter(0);
    SndLevelFilterInit(f, fmt, 1000);
    std::vector<int16_t> silence(44100, 0);
    SndLevelFilterProcess(f, silence.data(), uint32_t(silence.size() * 2));
    SndLevelFilterSetStep(f, 0);
    EXPECT_EQ(SndLevelFilterRead(f), 0.0f);

    SndLevelFilterInit(f, fmt, 100000);
    std::vector<int16_t> square(44100 * 5);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 ? 32767 : -32768;
    // Window by window: the level's velocity grows by at most 0.00009 per window.
    float last = 0.0f, lastVelocity = 0.0f;
    for (size_t w = 0; w < 400; ++w) {
        SndLevelFilterProcess(f, square.data() + w * 44, 88);
        SndLevelFilterSetStep(f, 0);
        float level = SndLevelFilterRead(f);
        float velocity = level - last;
        EXPECT_LE(velocity - lastVelocity, 0.00009f + 1e-7f);
        last = level;
        lastVelocity = velocity;
    }
    SndLevelFilterProcess(f, square.data(), uint32_t(square.size() * 2));
    SndLevelFilterSetStep(f, 0);
    EXPECT_FLOAT_EQ(SndLevelFilterRead(f), 0.4f);
    SndLevelFilterRelease(f);
}

// A streamed sound's filter is set up again by every new stream on the decode thread while the
// frame thread reads it for a sound already playing.
TEST(SoundFilterTest, ReadingWhileAStreamSetsTheFilterUpIsSafe) {
    SndWaveFormat fmt = SndMakePcmFormat(44100, 1);
    SndLevelFilter* f = SndCreateLevelFilter(0);
    SndLevelFilterInit(f, fmt, 64);
    std::vector<int16_t> pcm(441, 12000);
    std::atomic<bool> done{false};
    std::thread stream([&] {
        for (uint32_t i = 0; i < 5000; ++i) {
            SndLevelFilterInit(f, fmt, 64 + i % 512);
            SndLevelFilterProcess(f, pcm.data(), uint32_t(pcm.size() * 2));
        }
        done = true;
    });
    float most = 0.0f;
    while (!done.load()) {
        SndLevelFilterSetStep(f, 7);
        most = std::max(most, SndLevelFilterRead(f));
        SndLevelFilterReset(f);
    }
    stream.join();
    EXPECT_LE(most, 0.4f);
    SndLevelFilterRelease(f);
}

// ------------------------------------------------------------------------------------------------
// Environment

// A voice far from the listener is occluded when the installed map says the line is blocked
// enough; the null map occludes nothing.
struct SndTestMap {
    static inline bool blocked = false;
    static inline float value = 1.0f;
    static inline std::vector<uint32_t> flags;
    static bool IsCreated() { return true; }
    static bool LineOfSight(const SndVec3& from, const SndVec3& to, uint32_t f, float* out) {
        EXPECT_EQ(from.z, -120.0f); // the ear sits below the listener
        EXPECT_EQ(to.y, 1000.0f);
        flags.push_back(f);
        *out = value;
        return blocked;
    }
};
constexpr SndMapProcs SND_TEST_MAP = {
    .isCreated = SndTestMap::IsCreated,
    .lineOfSight = SndTestMap::LineOfSight,
};

TEST_F(SoundTest, OcclusionAsksTheInstalledMap) {
    SndInitialize(1);
    SndSetEax(true);
    SndSetQuality(3);
    SndSetListener(SndVec3{0, 0, 0}, SndVec3{0, 1, 0});
    const float blockedLevel = 0.4f - 0.2f * (1000.0f * 1000.0f / 35942400.0f);
    struct Case {
        const char* name;
        const SndMapProcs* map;
        bool blocked;
        float value;
        int32_t occlusion;
        size_t asked;
    } cases[] = {
        {"no map", nullptr, true, 0.0f, 0, 0},
        {"clear line", &SND_TEST_MAP, false, 0.0f, 0, 1},
        {"blocked", &SND_TEST_MAP, true, 0.5f, SndVolumeToAttenuation(blockedLevel), 1},
        {"barely blocked", &SND_TEST_MAP, true, 0.75f, 0, 1},
    };
    for (const Case& c : cases) {
        SndMapInstall(c.map);
        SndTestMap::blocked = c.blocked;
        SndTestMap::value = c.value;
        SndTestMap::flags.clear();
        SndOcclusion occ = SndDefaultOcclusion();
        float target = 0, nextCheck = 0;
        SndComputeVoiceEnvironment(SndVec3{0, 1000, -120}, 0, &occ, &target, &nextCheck);
        EXPECT_EQ(occ.occlusion, c.occlusion) << c.name;
        EXPECT_EQ(SndTestMap::flags, std::vector<uint32_t>(c.asked, 0x1Cu)) << c.name;
        SndEnvironmentFrame();
    }
    SndMapInstall(nullptr);
    SndSetEax(false);
}

TEST_F(SoundTest, AnEnvironmentFadeEndsWithTheSoundSystem) {
    auto occlusion = [] {
        SndOcclusion occ = SndDefaultOcclusion();
        float target = 0, nextCheck = 0;
        SndComputeVoiceEnvironment(SndVec3{0, 1000, 0}, 0, &occ, &target, &nextCheck);
        return occ.occlusion;
    };
    SndInitialize(1);
    SndFadeEnvironmentLevel(0.0f, 0);
    s_now += 1;
    SndEnvironmentFrame();
    EXPECT_LT(occlusion(), 0);
    SndShutdown();
    SndInitialize(1);
    EXPECT_EQ(occlusion(), 0);
}

TEST(SoundEnvTest, OneEnvironmentGivesItsPresetAndHalfWeightTheMidpoint) {
    SndReverbPreset p = SndDefaultReverbPreset();
    p.room = -2000;
    p.decayTime = 5.0f;
    const SndReverbPreset* list[1] = {&p};
    float full = 1.0f;
    SndReverbPreset r = SndBlendPresets(list, &full, 1);
    EXPECT_EQ(r.room, -2000);
    EXPECT_FLOAT_EQ(r.decayTime, 5.0f);
    float half = 0.5f;
    r = SndBlendPresets(list, &half, 1);
    EXPECT_EQ(r.room, -6000);
    EXPECT_FLOAT_EQ(r.decayTime, 0.1f + 0.5f * 4.9f);
    // Every field stays within its range.
    SndReverbPreset wild = p;
    wild.reverb = 50000;
    wild.airAbsorptionHF = 10.0f;
    list[0] = &wild;
    r = SndBlendPresets(list, &full, 1);
    EXPECT_EQ(r.reverb, 2000);
    EXPECT_EQ(r.airAbsorptionHF, 0.0f);

    // A file may hold any 32-bit value: the sums stay exact until the final clamp.
    SndReverbPreset top = p, bottom = p;
    top.room = INT32_MAX;
    top.reflections = INT32_MAX;
    bottom.room = INT32_MIN;
    bottom.reflections = -9000;
    const SndReverbPreset* extremes[4] = {&top, &top, &bottom, &top};
    float weights[4] = {1.0f, 1.0f, 1.0f, 0.5f};
    r = SndBlendPresets(extremes, weights, 4);
    EXPECT_EQ(r.room, 0);
    EXPECT_EQ(r.reflections, 1000);
    const SndReverbPreset* lows[2] = {&bottom, &bottom};
    r = SndBlendPresets(lows, weights, 2);
    EXPECT_EQ(r.room, -10000);
    EXPECT_EQ(r.reflections, -8000);
}

TEST_F(SoundTest, ReverbPresetFileReadsSectionsInOrder) {
    Put("/mem/eax.ini",
        Utf16File(u"[hall]\nRoomEffect=-500\nDecayTime=3.5\nReverbPan=0.5,0.25,-1\n[cave]\n"));
    EXPECT_TRUE(SndLoadReverbPresets(u"/mem/eax.ini"));
    ASSERT_EQ(SndReverbPresetCount(), 2u);
    const SndReverbPreset& hall = SndGetReverbPreset(0);
    EXPECT_EQ(hall.room, -500);
    EXPECT_EQ(hall.decayTime, 3.5f);
    EXPECT_EQ(hall.reverbPan[0], 0.5f);
    EXPECT_EQ(hall.reverbPan[1], 0.25f);
    EXPECT_EQ(hall.reverbPan[2], -1.0f);
    // Missing keys take the defaults, stored exactly as written.
    const SndReverbPreset& cave = SndGetReverbPreset(1);
    EXPECT_EQ(memcmp(&cave, &SndDefaultReverbPreset(), sizeof cave), 0);
    uint32_t bits;
    memcpy(&bits, &cave.reflectionsDelay, 4);
    EXPECT_EQ(bits, 0x3BE56042u);
    memcpy(&bits, &cave.reverbDelay, 4);
    EXPECT_EQ(bits, 0x3C343958u);
    SndClearReverbPresets();
    EXPECT_FALSE(SndLoadReverbPresets(u"/mem/nothing.ini"));
    EXPECT_TRUE(Logged(u"Sound: Failed to load eax init file /mem/nothing.ini"));
}

// ------------------------------------------------------------------------------------------------
// Music

TEST_F(SoundTest, MusicPlaysWithoutTheOutsideLibraryAndANewOneReplacesTheOld) {
    SndInitialize(1);
    EXPECT_EQ(SndGetMusicLibStatus(), uint32_t(MUSICLIB_ABSENT));
    Put("/mem/a.mus", PcmFile(44100, 2, 44100 * 4, 0.0));
    Put("/mem/b.mus", PcmFile(44100, 2, 44100 * 4, 0.0));
    Put("/mem/c.mus", PcmFile(44100, 2, 44100 * 4, 0.0));
    SndPlayInfo info;
    HMusic a = SndPlayMusic(u"/mem/a.mus", info);
    for (int i = 0; i < 10 && SndGetInfo(1) == 0; ++i)
        Frame(200);
    EXPECT_TRUE(SndIsMusicPlaying(a));
    HMusic b = SndPlayMusic(u"/mem/b.mus", info);
    HMusic c = SndPlayMusic(u"/mem/c.mus", info);
    for (int i = 0; i < 20 && SndIsMusicPlaying(a); ++i)
        Frame(200);
    EXPECT_FALSE(SndIsMusicPlaying(a));
    Frame(200);
    // B was queued behind A and is dropped unplayed for the newest request.
    EXPECT_FALSE(SndIsMusicPlaying(b));
    EXPECT_TRUE(SndIsMusicPlaying(c));
    EXPECT_EQ(SndMusicCount(), 1u);
    SndStopMusic(10000);
    for (HMusic h : {a, b, c})
        HandleClose(h);
}

// A generator in the outside library's place: half a second of a tone, then it stops. It runs
// on the decode thread while the test reads how much it made.
std::atomic<uint32_t> s_generated{0};
const MusicLibProcs FAKE_LIB = {
    .initialize = [] { return true; },
    .destroy = [] {},
    .start = [](const int32_t params[6]) { return params[0] == 1; },
    .stop = [] {},
    .getFormat =
        [](SndWaveFormat* fmt) {
            *fmt = SndMakePcmFormat(22050, 1);
            return true;
        },
    .getData =
        [](void* buffer, uint32_t bytes) {
            uint32_t left = 22050 - s_generated.load();
            uint32_t n = bytes < left ? bytes : left;
            memset(buffer, 0x11, n);
            s_generated += n;
            return n;
        },
    .getVolume = [](uint32_t) { return -300; },
};

TEST_F(SoundTest, TheOutsideLibraryGeneratesMusicUnlessAScriptNamesAFile) {
    s_generated = 0;
    MusicLibSetFakeForTest(&FAKE_LIB);
    SndInitialize(1);
    EXPECT_EQ(SndGetMusicLibStatus(), uint32_t(MUSICLIB_LOADED));
    SndPlayInfo info;
    HMusic m = SndPlayMusic(u"/mem/none.mus", info);
    Frame();
    EXPECT_EQ(SndGetMusicLibStatus(), uint32_t(MUSICLIB_PLAYING));
    for (int i = 0; i < 10 && !s_generated; ++i)
        Frame(100);
    EXPECT_GT(s_generated.load(), 0u);
    EXPECT_TRUE(SndIsMusicPlaying(m));
    EXPECT_FALSE(Logged(u"failed to open"));
    SndDestroyAllMusic();
    EXPECT_EQ(SndGetMusicLibStatus(), uint32_t(MUSICLIB_LOADED));

    // A script's music-type play streams its file even with the library present.
    Put("/mem/a.mus", PcmFile(44100, 2, 44100 * 2, 0.0));
    info.flags = SND_FLAG_AS_MUSIC;
    HMusic f = SndPlayMusic(u"/mem/a.mus", info);
    for (int i = 0; i < 10 && !SndGetInfo(1) && SndGetMusicLibStatus() != MUSICLIB_PLAYING; ++i)
        Frame(100);
    EXPECT_EQ(SndGetMusicLibStatus(), uint32_t(MUSICLIB_LOADED));
    EXPECT_TRUE(SndIsMusicPlaying(f));
    HandleClose(m);
    HandleClose(f);
    SndShutdown();
    MusicLibSetFakeForTest(nullptr);
}

TEST_F(SoundTest, AnInstalledOutsideLibraryIsFoundButNotLoaded) {
    OsTempFolder temp;
    const std::string machine = temp.File("machine");
    mkdir(machine.c_str(), 0700);
    OsRegSetRootsForTest(temp.File("user").c_str(), machine.c_str());
    HRegKey key = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software\\MusicLib", OS_REG_ACCESS_ALL);
    ASSERT_TRUE(key);
    ASSERT_TRUE(OsRegWriteString(key, u"MusicPath", u"/opt/musiclib"));
    OsRegCloseKey(key);

    SndInitialize(1);
    EXPECT_EQ(SndGetMusicLibStatus(), uint32_t(MUSICLIB_FOUND));
    SndShutdown();
    EXPECT_EQ(SndGetMusicLibStatus(), uint32_t(MUSICLIB_FOUND));
    OsRegSetRootsForTest(nullptr, nullptr);
}

TEST_F(SoundTest, MissingMusicIsLogged) {
    SndInitialize(1);
    SndPlayInfo info;
    HMusic m = SndPlayMusic(u"/mem/none.mus", info);
    Frame();
    EXPECT_FALSE(SndIsMusicPlaying(m));
    EXPECT_TRUE(Logged(u"Music '/mem/none.mus' failed to open (2)"));
    HandleClose(m);
}

} // namespace
