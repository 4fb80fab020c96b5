// The devices over the platform's sound kit, rendered through its loopback output.
#include "sound/sndkitvoice.h"

#include "base/rtl/log.h"
#include "base/util/exefile.h"
#include "sound/snd.h"
#include "sound/snd_local.h"
#include "sound/snddecode.h"
#include "tests/sound/snd_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <vector>

using namespace sndtest;

namespace {

// Read by the decode thread while the test moves it on.
std::atomic<uint32_t> s_now{1000};
uint32_t FakeClock() {
    return s_now.load();
}

constexpr uint32_t RATE = 44100;

struct Rms {
    double left, right;
};

// Renders `frames` frames and measures each channel.
Rms Render(uint32_t frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    EXPECT_TRUE(SndKitRender(out.data(), frames));
    double l = 0, r = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        l += double(out[2 * i]) * out[2 * i];
        r += double(out[2 * i + 1]) * out[2 * i + 1];
    }
    return Rms{std::sqrt(l / frames), std::sqrt(r / frames)};
}

class KitDeviceTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        s_now = 1000;
        SndSetClock(FakeClock);
        SndKitDeviceSetOutput(SndKitDeviceOutput{SNDKIT_OUTPUT_LOOPBACK, RATE, 2});
        SndSetWindow(1);
        m_dev = GetParam() == 0 ? SndGetKitDevice() : DsDeviceGet();
        if (!m_dev->Initialize())
            GTEST_SKIP() << "no loopback output";
        m_fmt = SndMakePcmFormat(RATE, 1);
        // One second of a 1 kHz sine at amplitude 10000 (RMS 7071).
        Bytes file = PcmFile(RATE, 1, RATE, 1000.0, 10000.0);
        m_sine = m_dev->CreateSound(SND_FLAG_LOOPING, m_fmt, RATE * 2, file.data() + 10);
        ASSERT_NE(m_sine, nullptr);
    }
    void TearDown() override {
        if (m_sine)
            m_dev->ReleaseSound(m_sine);
        m_dev->Shutdown();
        SndKitDeviceSetOutput(SndKitDeviceOutput{});
        SndSetClock(nullptr);
    }
    Rms Play(int32_t atten, uint32_t extraFlags, float pan) {
        SndPlayInfo info;
        info.flags = SND_FLAG_LOOPING | extraFlags;
        info.currentAtten = atten;
        info.pan = pan;
        m_dev->PlaySound(info, m_fmt, m_sine);
        Render(2048); // let the mixer's gain ramps settle
        return Render(RATE / 10);
    }
    SndDevice* m_dev = nullptr;
    SndWaveFormat m_fmt{};
    SndVoice* m_sine = nullptr;
};

TEST_P(KitDeviceTest, VolumeInMillibelsAndPanReachTheChannels) {
    Rms full = Play(0, 0, 0.0f);
    EXPECT_NEAR(full.left, full.right, full.left * 0.01);
    EXPECT_GT(full.left, 7071.0 * 0.5);
    // -602 mB is half the amplitude; -2000 mB a tenth.
    struct {
        int32_t atten;
        double ratio;
    } cases[] = {{-602, 0.5}, {-2000, 0.1}, {-10000, 0.00001}};
    for (auto c : cases) {
        Rms r = Play(c.atten, 0, 0.0f);
        EXPECT_NEAR(r.left / full.left, c.ratio, 0.01) << c.atten;
        EXPECT_NEAR(r.right / full.right, c.ratio, 0.01) << c.atten;
    }
    Rms left = Play(0, SND_FLAG_PAN, -1.0f);
    Rms right = Play(0, SND_FLAG_PAN, 1.0f);
    EXPECT_GT(left.left, 10 * left.right);
    EXPECT_GT(right.right, 10 * right.left);
    EXPECT_NEAR(left.left, right.right, left.left * 0.01);
}

TEST_P(KitDeviceTest, PositionsFollowTheLeftHandedWorld) {
    // Listener at the origin facing +y with up (0, 0, -1): +x is on the right in the game's
    // left-handed world.
    m_dev->UpdateListener(SndVec3{0, 0, 0}, SndVec3{0, 1, 0});
    m_dev->Set3dSettings(1.0f, 0.3f, 100.0f, 10.0f);
    SndPlayInfo info;
    info.flags = SND_FLAG_LOOPING | SND_FLAG_3D;
    info.position = SndVec3{5, 0, 0};
    m_dev->PlaySound(info, m_fmt, m_sine);
    Render(2048);
    Rms r = Render(RATE / 10);
    EXPECT_GT(r.right, 2 * r.left);
    info.position = SndVec3{-5, 0, 0};
    m_dev->PlaySound(info, m_fmt, m_sine);
    Render(2048);
    r = Render(RATE / 10);
    EXPECT_GT(r.left, 2 * r.right);
}

TEST_P(KitDeviceTest, DuplicatesPlayOnAfterTheSourceIsReleased) {
    SndVoice* dup = m_dev->DuplicateSound(m_sine);
    ASSERT_NE(dup, nullptr);
    m_dev->ReleaseSound(m_sine);
    m_sine = nullptr;
    SndPlayInfo info;
    info.flags = SND_FLAG_LOOPING;
    m_dev->PlaySound(info, m_fmt, dup);
    Render(2048);
    EXPECT_GT(Render(4410).left, 1000.0);
    EXPECT_TRUE(m_dev->IsSoundPlaying(dup));
    m_dev->ReleaseSound(dup);
}

TEST_P(KitDeviceTest, SilentVoicesFillThroughLocksAndWrappingLocksGiveTwoParts) {
    SndVoice* v = m_dev->CreateSound(0, m_fmt, 100000, nullptr);
    ASSERT_NE(v, nullptr);
    void *p1, *p2;
    uint32_t b1, b2;
    ASSERT_TRUE(m_dev->LockSound(v, 90000, 20000, &p1, &b1, &p2, &b2));
    EXPECT_EQ(b1, 10000u);
    EXPECT_EQ(b2, 10000u);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 0);
    m_dev->UnlockSound(v, p1, b1, p2, b2);
    m_dev->ReleaseSound(v);
}

INSTANTIATE_TEST_SUITE_P(Devices, KitDeviceTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Kit" : "Ds"; });

// ------------------------------------------------------------------------------------------------
// Choosing devices

class DeviceChoiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_now = 1000;
        StartFrontEnd(FakeClock, SND_DEVICE_AUTO);
    }
    void TearDown() override { StopFrontEnd(); }
    void Frame() { RunFrame(&s_now, 40); }
};

TEST_F(DeviceChoiceTest, MuteStaysMuteAcrossARestart) {
    SndSetWindow(1);
    SndSetDeviceKind(SND_DEVICE_MUTE);
    SndInitialize(1);
    ASSERT_EQ(SndGetDevice(), SndGetMuteDevice());
    SndSetHardware3d(true);
    EXPECT_EQ(SndGetDevice(), SndGetMuteDevice());
    SndSetOptimizeStereo(true);
    EXPECT_EQ(SndGetDevice(), SndGetMuteDevice());
    SndSetHardware3d(false);
    SndSetOptimizeStereo(false);
}

TEST_F(DeviceChoiceTest, NoOutputFallsBackToTheNullDevice) {
    // Without a window the kit refuses to open, as without an audio device.
    SndSetWindow(0);
    SndSetDeviceKind(SND_DEVICE_KIT);
    SndInitialize(1);
    EXPECT_TRUE(SndIsOff());
    HSound h = SndPlay(u"/mem/x.snd", SND_TYPE_EFFECT);
    EXPECT_FALSE(SndIsPlaying(h));
    HandleClose(h);
}

TEST_F(DeviceChoiceTest, TheKitPlaysSoundsAndFadesThemOut) {
    if (!StartKitLoopback(RATE))
        GTEST_SKIP() << "no loopback output";
    archtest::SetFile("/mem/tone.snd", PcmFile(RATE, 1, RATE, 500.0, 12000.0));
    SndSetVolume(SND_TYPE_UI, 1.0f);
    HSound h = SndPlay(u"/mem/tone.snd", SND_TYPE_UI | SND_FLAG_LOOPING);
    // Output starts once the file is read and decoded.
    for (int i = 0; i < 50 && Render(256).left < 100.0; ++i)
        Frame();
    Render(2048);
    Rms full = Render(4410);
    // A centred 2-D sound at full volume: both channels alike.
    EXPECT_GT(full.left, 12000.0 * 0.7071 * 0.5);
    EXPECT_NEAR(full.left, full.right, full.left * 0.01);

    // Stopped with a fade: the decode thread lowers the voice on the stated schedule.
    uint32_t start = s_now.load();
    SndStop(h, 500);
    EXPECT_FALSE(SndIsPlaying(h));
    struct {
        uint32_t at;
        double ratio;
    } steps[] = {{250, 0.5}, {400, 0.2}, {500, 0.0}};
    for (auto step : steps) {
        s_now = start + step.at;
        // The thread applies the level of the moment; a short render lets the gain settle.
        SndDecodeThreadDrain();
        Render(441);
        EXPECT_NEAR(Render(4410).left / full.left, step.ratio, 0.02) << step.at;
    }
    HandleClose(h);
}

// Streamed files reach the output through the ring buffer without gaps; a one-shot stream
// ends with its data, a looping one starts over.
TEST_F(DeviceChoiceTest, StreamsPlayThroughTheRingBuffer) {
    if (!StartKitLoopback(RATE))
        GTEST_SKIP() << "no loopback output";
    // Six seconds of stereo: more than 256 KiB and longer than the four-second ring.
    archtest::SetFile("/mem/long.snd", PcmFile(RATE, 2, RATE * 6, 400.0, 10000.0));
    SndSetVolume(SND_TYPE_MUSIC, 1.0f);
    for (uint32_t flags : {0u, SND_FLAG_LOOPING}) {
        HSound h = SndPlay(u"/mem/long.snd", SND_TYPE_MUSIC | flags);
        for (int i = 0; i < 50 && !SndGetInfo(1); ++i)
            Frame();
        ASSERT_EQ(SndGetInfo(1), 1u);
        // Quarter-second blocks for nine seconds; the thread refills between them.
        int loud = 0, quiet = 0;
        for (int block = 0; block < 36; ++block) {
            double rms = Render(RATE / 4).left;
            (rms > 3000.0 ? loud : quiet)++;
            if (rms <= 3000.0 && block < 23)
                ADD_FAILURE() << "gap in block " << block << " of stream " << flags;
            RunFrame(&s_now, 250);
        }
        if (flags) {
            EXPECT_EQ(quiet, 0);
            EXPECT_TRUE(SndIsPlaying(h));
        } else {
            EXPECT_GE(quiet, 10);
            EXPECT_FALSE(SndIsPlaying(h));
        }
        SndStop(h, 0);
        HandleClose(h);
    }
}

// The DirectSound-shaped device: hardware voices while the budget lasts, reverb through the
// kit's environment with per-voice sends.
TEST_F(DeviceChoiceTest, DsDeviceCountsHardwareVoicesAndSendsToTheReverb) {
    SndKitDeviceSetOutput(SndKitDeviceOutput{SNDKIT_OUTPUT_LOOPBACK, RATE, 2});
    SndSetDeviceKind(SND_DEVICE_DSOUND);
    SndSetHardware3d(true);
    SndInitialize(1);
    if (SndIsOff())
        GTEST_SKIP() << "no loopback output";
    SndDevice* dev = SndGetDevice();
    ASSERT_EQ(dev, DsDeviceGet());
    ASSERT_EQ(SndGet3dMode(), 0u);
    SndWaveFormat fmt = SndMakePcmFormat(RATE, 1);
    Bytes burst = PcmFile(RATE, 1, RATE / 20, 0.0);
    std::mt19937 rng(5);
    for (size_t i = 10; i + 1 < burst.size(); i += 2) {
        int16_t v = int16_t(int(rng() % 40000) - 20000);
        burst[i] = uint8_t(v);
        burst[i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    SndVoice* source =
        dev->CreateSound(SND_FLAG_3D, fmt, uint32_t(burst.size() - 10), burst.data() + 10);
    ASSERT_NE(source, nullptr);
    // In mode 0 a copy needs a hardware voice: none once the budget is spent.
    dev->SetMaxHardwareVoices(2);
    SndVoice* a = dev->DuplicateSound(source);
    SndVoice* b = dev->DuplicateSound(source);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dev->GetHardwareBuffersInUse(), 2u);
    EXPECT_EQ(dev->DuplicateSound(source), nullptr);
    dev->ReleaseSound(b);
    EXPECT_EQ(dev->GetHardwareBuffersInUse(), 1u);

    // A long hall; the burst's tail rings on only with the voice's send open.
    ASSERT_GE(dev->GetEaxLevel(), 2u);
    SndReverbPreset hall = SndDefaultReverbPreset();
    hall.room = 0;
    hall.decayTime = 8.0f;
    hall.reverb = 1000;
    dev->SetEnvironment(hall);
    dev->UpdateListener(SndVec3{0, 0, 0}, SndVec3{0, 1, 0});
    double tails[2];
    for (int open = 0; open < 2; ++open) {
        SndPlayInfo info;
        info.flags = SND_FLAG_3D;
        info.position = SndVec3{0, 10, 0};
        dev->PlaySound(info, fmt, a);
        SndOcclusion occ = SndDefaultOcclusion();
        occ.room = open ? 0 : -10000;
        dev->SetSoundEnvironment(a, occ);
        Render(RATE / 10); // the burst and then some
        tails[open] = Render(RATE / 5).left;
        Render(RATE * 2); // let the hall die away
        Render(RATE * 2);
        Render(RATE * 2);
        Render(RATE * 2);
        Render(RATE * 2);
    }
    EXPECT_LT(tails[0], 5.0);
    EXPECT_GT(tails[1], 10 * (tails[0] + 1.0));
    dev->ReleaseSound(a);
    dev->ReleaseSound(source);
    SndSetHardware3d(false);
}

// Volume changes reach the voices that play: type volume, focus and type scale.
TEST_F(DeviceChoiceTest, VolumeFocusAndTypeScaleReachPlayingVoices) {
    if (!StartKitLoopback(RATE))
        GTEST_SKIP() << "no loopback output";
    archtest::SetFile("/mem/tone.snd", PcmFile(RATE, 1, RATE, 500.0, 12000.0));
    SndSetVolume(SND_TYPE_UI, 1.0f);
    HSound h = SndPlay(u"/mem/tone.snd", SND_TYPE_UI | SND_FLAG_LOOPING);
    for (int i = 0; i < 50 && Render(256).left < 100.0; ++i)
        Frame();
    auto level = [] {
        Render(2048);
        return Render(4410).left;
    };
    double full = level();
    ASSERT_GT(full, 1000.0);
    SndSetVolume(SND_TYPE_UI, 0.5f);
    EXPECT_NEAR(level() / full, 0.5, 0.01);
    // Focus lost without global focus: silence until it returns.
    SndSetAppActive(false);
    EXPECT_LT(level(), 5.0);
    SndSetAppActive(true);
    EXPECT_NEAR(level() / full, 0.5, 0.01);
    // A script's ducking of the type, applied at the next type-fade tick.
    SndSetTypeScale(SND_TYPE_UI, 0.5f, 0);
    Frame();
    Frame();
    EXPECT_NEAR(level() / full, 0.25, 0.01);
    SndStop(h, 0);
    HandleClose(h);
}

} // namespace
