// The DirectSound-shaped device over the platform's sound kit: voices in "hardware" while the
// budget of hardware voices lasts (duplicates beyond it, or none in 3-D mode 0), the listener
// reverb and per-voice reverb sends and occlusion, and a description of the output for the crash
// report, written once per process.
#include "os/errdump/errdump.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "sound/snd_local.h"
#include "sound/sndkitvoice.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

// One record serves the single device. The limits, the stereo choice and the 3-D settings survive
// Shutdown, while Initialize resets the voice count and derives the voice and reverb figures
// afresh.
struct DsState {
    bool open = false;
    char deviceName[48] = "Unknown Device";
    char vendorName[48] = "Unknown Vendor";
    uint32_t maxHardware = 256;
    // Streams take hardware voices on the decode thread; copies take them on the frame thread.
    std::atomic<uint32_t> hardwareInUse{0};
    uint32_t hw2d = 0, hw3d = 0;
    // The detected level is what callers are told; eaxInUse decides whether reverb calls do
    // anything and can fall to 0 while the device is open.
    uint32_t eaxDetected = 0;
    uint32_t eaxInUse = 0;
    uint32_t maxEax = 5;
    uint32_t speaker = 0;
    bool forceStereo = false;
    bool fatal = false;
    bool reported = false;
    SndKit3dSettings s3d;
};
DsState s_ds;

// Asserts that the voice is present, naming the argument, then casts without a check: voices
// passed in must be ones this device made.
SndKitVoice* V(SndVoice* voice, const char* what) {
    ASSERTMSG(voice, what);
    return static_cast<SndKitVoice*>(voice);
}

class DsDevice final : public SndDevice {
  public:
    // Each reference added here needs its own ReleaseSound.
    void AddRefSound(SndVoice* voice) override { V(voice, "dsb")->refs++; }
    SndVoice* CreateSound(uint32_t flags, const SndWaveFormat& format, uint32_t bytes,
                          const void* data) override {
        SndKitVoice* v = SndKitVoiceCreate(flags, format, bytes, data);
        // A streaming voice in hardware mode holds a hardware voice until it is released.
        if (v && (flags & SND_FLAG_STREAMING) && SndGet3dMode() == 0) {
            // Streams draw on the same count that DuplicateSound tests: with a maximum of 256 and
            // 10 streams held, 246 copies can still get hardware.
            v->hardware = true;
            s_ds.hardwareInUse++;
        }
        return v;
    }
    void Shutdown() override {
        SndKitClose();
        s_ds.open = false;
        s_ds.eaxInUse = 0;
    }
    // The 3-D mode decides where a copy goes. Mode 0 wants hardware for any source and gives null
    // once the budget is spent, so callers must expect null. Mode 2 never takes hardware. In other
    // modes a 3-D source takes hardware while it lasts, and the rest become software copies that
    // aren't counted.
    SndVoice* DuplicateSound(SndVoice* voice) override {
        SndKitVoice* src = V(voice, "old_dsb");
        bool wantHardware =
            SndGet3dMode() != 2 && ((src->flags & SND_FLAG_3D) || SndGet3dMode() == 0);
        if (wantHardware && s_ds.hardwareInUse < s_ds.maxHardware) {
            SndKitVoice* copy = SndKitVoiceDuplicate(src);
            copy->hardware = true;
            s_ds.hardwareInUse++;
            return copy;
        }
        if (SndGet3dMode() == 0)
            return nullptr;
        return SndKitVoiceDuplicate(src);
    }
    bool HasFatalError() override { return s_ds.fatal; }
    uint32_t GetHardwareBuffersInUse() override { return s_ds.hardwareInUse; }
    const char* GetDeviceName() override { return s_ds.deviceName; }
    uint32_t GetEaxLevel() override { return s_ds.eaxDetected; }
    uint32_t GetHardware2dVoices() override { return s_ds.hw2d; }
    uint32_t GetHardware3dVoices() override { return s_ds.hw3d; }
    bool GetPlayPosition(SndVoice* voice, uint32_t* position) override {
        return SndKitVoicePosition(static_cast<SndKitVoice*>(voice), position);
    }
    uint32_t GetSpeakerConfig() override { return s_ds.speaker; }
    const char* GetVendorName() override { return s_ds.vendorName; }
    bool Initialize() override {
        // The count starts again at 0 even if opening then fails. Voices from an earlier session
        // may still be released later, which is why ReleaseSound guards against going below 0.
        s_ds.hardwareInUse = 0;
        if (!SndGetWindow())
            return false;
        const SndKitDeviceOutput& out = SndKitDeviceGetOutput();
        SndKitOpenParams params{out.output, out.rate, out.channels, s_ds.forceStereo};
        SndKitInfo info{};
        if (!SndKitOpen(params, &info))
            return false;
        s_ds.open = true;
        // Both figures come from the same number of sources and aren't separate pools: 64 sources
        // give 64 and 64, 300 give 256 and 256.
        s_ds.hw3d = std::min<uint32_t>(info.maxSources, 256);
        s_ds.hw2d = std::min<uint32_t>(info.maxSources, 256);
        s_ds.speaker = 0;
        // The kit's environment reverb offers what the highest level describes; the level in
        // use stays at 3, as the preset writes of level 3 carry every field.
        uint32_t detected = info.reverb ? 5 : 0;
        // With reverb and the default maximum of 5, the detected level is 5 and the level in use
        // 3. A maximum of 2 makes both 2, and a kit without reverb makes both 0.
        s_ds.eaxDetected = std::min(detected, s_ds.maxEax);
        s_ds.eaxInUse = std::min<uint32_t>(s_ds.eaxDetected, 3);
        // After a reopen the stored names remain those of the first successful open, even if the
        // output has changed since.
        if (!s_ds.reported) {
            s_ds.reported = true;
            // Names longer than 47 characters are cut to fit the buffer and its terminator.
            snprintf(s_ds.deviceName, sizeof s_ds.deviceName, "%s", info.deviceName);
            snprintf(s_ds.vendorName, sizeof s_ds.vendorName, "%s", info.vendorName);
            char text[512];
            snprintf(text, sizeof text,
                     "Description  = %s\r\nCompany      = %s\r\n3D channels  = %i\r\n2D channels "
                     " = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                     s_ds.deviceName, s_ds.vendorName, int(s_ds.hw3d), int(s_ds.hw2d),
                     SND_EAX_LEVEL_NAMES[s_ds.eaxDetected % 6], 1);
            ErrAddReportNote("DirectSound Device Info", text);
        }
        return true;
    }
    bool LockSound(SndVoice* voice, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                   void** part2, uint32_t* bytes2) override {
        return SndKitVoiceLock(static_cast<SndKitVoice*>(voice), offset, bytes, part1, bytes1,
                               part2, bytes2);
    }
    void PlaySound(const SndPlayInfo& info, const SndWaveFormat&, SndVoice* voice) override {
        // The 3-D settings are handed over with each play, so a change made by Set3dSettings takes
        // effect from the next call.
        SndKitVoicePlay(V(voice, "dsb"), info, s_ds.s3d);
    }
    bool IsSoundPlaying(SndVoice* voice) override { return SndKitVoiceIsPlaying(V(voice, "dsb")); }
    void ReleaseSound(SndVoice* voice) override {
        SndKitVoice* v = V(voice, "dsb");
        // The flag is read before the release, because the voice may no longer exist afterwards.
        bool hardware = v->hardware;
        // The hardware voice is given back only when the release reports true, so dropping one of
        // several references leaves the count alone.
        if (SndKitVoiceRelease(v) && hardware) {
            uint32_t n = s_ds.hardwareInUse.load();
            // Lowers the count by one but stops at 0. A plain decrement at 0 would wrap to
            // 4294967295, and DuplicateSound would then find no budget left. A failed exchange
            // reloads n, so a change made by another thread is taken into account.
            while (n && !s_ds.hardwareInUse.compare_exchange_weak(n, n - 1)) {
            }
        }
    }
    // Read only by Initialize, so a new level counts from the next open. The stereo choice below
    // works the same way, while the hardware voice maximum applies from the next copy.
    void SetMaxEaxLevel(uint32_t level) override { s_ds.maxEax = level; }
    void SetMaxHardwareVoices(uint32_t count) override { s_ds.maxHardware = count; }
    void SetOptimizeStereo(bool on) override { s_ds.forceStereo = on; }
    void Set3dSettings(float rolloff, float minFactor, float maxFactor,
                       float baseDistance) override {
        s_ds.s3d = SndKit3dSettings{rolloff, minFactor, maxFactor, baseDistance};
    }
    void ClearFatalError() override { s_ds.fatal = false; }
    void StopLooping(SndVoice* voice) override { SndKitVoiceStopLooping(V(voice, "dsb")); }
    void Update() override {}
    void SetFrequency(SndVoice* voice, uint32_t hertz) override {
        SndKitVoiceSetFrequency(V(voice, "dsb"), hertz);
    }
    // Listener updates while the device is closed are dropped, not kept for the next open.
    void UpdateListener(const SndVec3& p, const SndVec3& f) override {
        if (s_ds.open)
            SndKitSetListener(p.x, p.y, p.z, f.x, f.y, f.z);
    }
    void SetEnvironment(const SndReverbPreset& preset) override {
        if (!s_ds.eaxInUse)
            return;
        // If the kit refuses the reverb, it is turned off for per-voice settings too, until
        // Initialize sets the level again. The detected level still reports what was found.
        if (!SndKitSetReverb(SndKitReverbFromPreset(preset)))
            s_ds.eaxInUse = 0;
    }
    void SetPan(SndVoice* voice, float pan) override { SndKitVoiceSetPan(V(voice, "dsb"), pan); }
    void SetSoundPosition(SndVoice* voice, const SndVec3& p) override {
        SndKitVoiceSetPosition(V(voice, "dsb"), p);
    }
    void SetSoundEnvironment(SndVoice* voice, const SndOcclusion& o) override {
        SndKitVoice* v = static_cast<SndKitVoice*>(voice);
        // Software voices get no per-voice reverb.
        if (!v || !s_ds.eaxInUse || !v->hardware || !v->positional || !v->source)
            return;
        // Occlusion is added to the direct and room levels in millibels, scaled by its ratios, and
        // in full to the direct high frequencies. With occlusion -1000, low-frequency ratio 0.25,
        // room ratio 1.5, direct levels 0 and room -500, the direct level is -250, its high
        // frequencies -1000 and the send -2000. Each sum is then turned into a gain.
        float occl = float(o.occlusion);
        float direct = SndKitMbToGain(o.direct + int32_t(occl * o.occlusionLFRatio));
        float directHF = SndKitMbToGain(o.directHF + o.occlusion);
        float send = SndKitMbToGain(o.room + int32_t(occl * o.occlusionRoomRatio));
        float sendHF = SndKitMbToGain(o.roomHF);
        SndKitSourceSetFilters(v->source, direct, directHF, send, sendHF);
    }
    void SetAttenuation(SndVoice* voice, int32_t millibels) override {
        // The floor is -10000 millibels, which is -100 dB: -12000 becomes -10000. There is no
        // upper limit here.
        SndKitVoiceSetAttenuation(V(voice, "dsb"), millibels < -10000 ? -10000 : millibels);
    }
    void UnlockSound(SndVoice* voice, void* part1, uint32_t bytes1, void* part2,
                     uint32_t bytes2) override {
        SndKitVoiceUnlock(V(voice, "dsb"), part1, bytes1, part2, bytes2);
    }
};

DsDevice s_dsDevice;

} // namespace

// The device is a static object, so callers must not delete it, and each call returns the same
// one.
SndDevice* DsDeviceGet() {
    return &s_dsDevice;
}
