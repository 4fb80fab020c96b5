// The sound-kit device, the default one: every sound is PCM mixed in software by the platform's
// kit; reverb and per-voice environments are not used. Every kit call is serialised by the kit.
#include "os/errdump/errdump.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "sound/snd_local.h"
#include "sound/sndkitvoice.h"

#include <cstdio>
#include <cstring>

namespace {

// Adapts the SndDevice interface to the platform's sound kit, mostly by checking the voice pointer
// and forwarding to a SndKitVoice function. What the device itself remembers sits in the single
// s_kd record: names, speaker setup, the stereo choice and the 3-D settings. Initialize opens the
// kit with the chosen output and fills in the names, and Shutdown closes it while leaving the
// other settings for the next start. Hardware voice and reverb queries answer 0, in line with the
// environment calls that do nothing.
struct KitDeviceState {
    bool open = false;
    char deviceName[48] = "Unknown Device";
    char vendorName[48] = "Unknown Vendor";
    uint32_t hw2d = 0, hw3d = 0;
    uint32_t maxEax = 3;
    uint32_t speaker = 0;
    bool forceStereo = false;
    bool fatal = false;
    bool reported = false;
    SndKit3dSettings s3d;
};
KitDeviceState s_kd;

constexpr uint32_t SILENCE_BYTES = 1411200;

// The cast is unchecked, so the voice must have been created by the kit; a pointer from another
// kind of device would be misread.
SndKitVoice* V(SndVoice* voice) {
    ASSERTMSG(voice, "fmodsound");
    return static_cast<SndKitVoice*>(voice);
}

class KitDevice final : public SndDevice {
  public:
    void AddRefSound(SndVoice* voice) override { V(voice)->refs++; }
    SndVoice* CreateSound(uint32_t flags, const SndWaveFormat& format, uint32_t bytes,
                          const void* data) override {
        // The size limit applies only to voices created without data, which start silent and are
        // filled through LockSound. A voice that brings its own samples may be larger.
        if (!data)
            ASSERTMSG(bytes <= SILENCE_BYTES, "arrsize(buffer) >= bytes");
        return SndKitVoiceCreate(flags, format, bytes, data);
    }
    void Shutdown() override {
        SndKitClose();
        s_kd.open = false;
    }
    SndVoice* DuplicateSound(SndVoice* voice) override { return SndKitVoiceDuplicate(V(voice)); }
    bool HasFatalError() override { return s_kd.fatal; }
    uint32_t GetHardwareBuffersInUse() override { return 0; }
    const char* GetDeviceName() override { return s_kd.deviceName; }
    uint32_t GetEaxLevel() override { return 0; }
    uint32_t GetHardware2dVoices() override { return s_kd.hw2d; }
    uint32_t GetHardware3dVoices() override { return s_kd.hw3d; }
    bool GetPlayPosition(SndVoice* voice, uint32_t* position) override {
        return SndKitVoicePosition(V(voice), position);
    }
    uint32_t GetSpeakerConfig() override { return s_kd.speaker; }
    const char* GetVendorName() override { return s_kd.vendorName; }
    // Fails before touching the kit when no window is set, which lets the caller fall back to
    // another device. A failed open leaves the stored names and settings as they were.
    bool Initialize() override {
        if (!SndGetWindow()) {
            LogMsg(LOG_ERROR, "Unable to initialize %s.", SndKitName());
            return false;
        }
        const SndKitDeviceOutput& out = SndKitDeviceGetOutput();
        // This is the only place the stereo choice is read, so SetOptimizeStereo takes effect at
        // the next Initialize, not on an open device.
        SndKitOpenParams params{out.output, out.rate, out.channels, s_kd.forceStereo};
        SndKitInfo info{};
        if (!SndKitOpen(params, &info)) {
            LogMsg(LOG_ERROR, "Unable to initialize %s.", SndKitName());
            return false;
        }
        s_kd.open = true;
        // Names longer than 47 characters are cut off; snprintf still ends them with a zero.
        snprintf(s_kd.deviceName, sizeof s_kd.deviceName, "%s", info.deviceName);
        snprintf(s_kd.vendorName, sizeof s_kd.vendorName, "%s", info.vendorName);
        // Software mixing only: the kit offers no voices in sound-card memory.
        s_kd.hw2d = 0;
        s_kd.hw3d = 0;
        s_kd.speaker = 0;
        // The flag outlives Shutdown, so restarting the device does not add the same note to the
        // error report again.
        if (!s_kd.reported) {
            s_kd.reported = true;
            char text[256];
            snprintf(text, sizeof text,
                     "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice "
                     "count = %i\r\n",
                     int(s_kd.hw3d), int(s_kd.hw2d), SND_EAX_LEVEL_NAMES[0], 1);
            ErrAddReportNote("DirectSound Device Info", text);
        }
        return true;
    }
    // A range that runs past the end of the buffer comes back in two parts: 20000 bytes at offset
    // 90000 of a 100000-byte voice give 10000 at the end and 10000 at the start. Pass both parts
    // back to UnlockSound.
    bool LockSound(SndVoice* voice, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                   void** part2, uint32_t* bytes2) override {
        return SndKitVoiceLock(V(voice), offset, bytes, part1, bytes1, part2, bytes2);
    }
    // The format argument is ignored, since the voice received its format in CreateSound. The
    // stored 3-D settings go along with each start.
    void PlaySound(const SndPlayInfo& info, const SndWaveFormat&, SndVoice* voice) override {
        SndKitVoicePlay(V(voice), info, s_kd.s3d);
    }
    bool IsSoundPlaying(SndVoice* voice) override { return SndKitVoiceIsPlaying(V(voice)); }
    void ReleaseSound(SndVoice* voice) override { SndKitVoiceRelease(V(voice)); }
    void SetMaxEaxLevel(uint32_t level) override { s_kd.maxEax = level; }
    // Nothing to limit, because this device has no hardware voices.
    void SetMaxHardwareVoices(uint32_t) override {}
    void SetOptimizeStereo(bool on) override { s_kd.forceStereo = on; }
    // Only stores the values; they reach the kit with the next PlaySound.
    void Set3dSettings(float rolloff, float minFactor, float maxFactor,
                       float baseDistance) override {
        s_kd.s3d = SndKit3dSettings{rolloff, minFactor, maxFactor, baseDistance};
    }
    void ClearFatalError() override { s_kd.fatal = false; }
    void StopLooping(SndVoice* voice) override { SndKitVoiceStopLooping(V(voice)); }
    void Update() override {}
    void SetFrequency(SndVoice* voice, uint32_t hertz) override {
        SndKitVoiceSetFrequency(V(voice), hertz);
    }
    // Passes on position and facing only, so the up direction is left to the kit side.
    void UpdateListener(const SndVec3& p, const SndVec3& f) override {
        SndKitSetListener(p.x, p.y, p.z, f.x, f.y, f.z);
    }
    void SetEnvironment(const SndReverbPreset&) override {}
    void SetPan(SndVoice* voice, float pan) override { SndKitVoiceSetPan(V(voice), pan); }
    void SetSoundPosition(SndVoice* voice, const SndVec3& p) override {
        SndKitVoiceSetPosition(V(voice), p);
    }
    void SetSoundEnvironment(SndVoice*, const SndOcclusion&) override {}
    // The value is in hundredths of a decibel, with 0 as full level: -602 is about half the
    // amplitude and -2000 a tenth.
    void SetAttenuation(SndVoice* voice, int32_t millibels) override {
        SndKitVoiceSetAttenuation(V(voice), millibels);
    }
    void UnlockSound(SndVoice* voice, void* part1, uint32_t bytes1, void* part2,
                     uint32_t bytes2) override {
        SndKitVoiceUnlock(V(voice), part1, bytes1, part2, bytes2);
    }
};

KitDevice s_kitDevice;

} // namespace

// Returns the one static device, which the caller must not delete. Fetching it opens nothing;
// Initialize has to succeed before voices are created.
SndDevice* SndGetKitDevice() {
    return &s_kitDevice;
}
