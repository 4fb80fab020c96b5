// The two silent devices: the null device (sound is off: nothing happens) and the mute device
// (voices exist and run their course in silence, advanced by the front end's frames).
#include "base/rtl/err.h"
#include "sound/snd_local.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The device of "sound is off" keeps no state. Creation yields null and the queries give zero,
// false or a fixed name, so a caller learns from CreateSound, LockSound or Initialize that there
// is nothing to drive.
class NullDevice final : public SndDevice {
  public:
    void AddRefSound(SndVoice*) override {}
    SndVoice* CreateSound(uint32_t, const SndWaveFormat&, uint32_t, const void*) override {
        return nullptr;
    }
    void Shutdown() override {}
    SndVoice* DuplicateSound(SndVoice*) override { return nullptr; }
    bool HasFatalError() override { return false; }
    uint32_t GetHardwareBuffersInUse() override { return 0; }
    const char* GetDeviceName() override { return "Unknown Device"; }
    uint32_t GetEaxLevel() override { return 0; }
    uint32_t GetHardware2dVoices() override { return 0; }
    uint32_t GetHardware3dVoices() override { return 0; }
    // The position is written even though the call fails, so a caller that ignores the result
    // still reads 0.
    bool GetPlayPosition(SndVoice*, uint32_t* position) override {
        *position = 0;
        return false;
    }
    uint32_t GetSpeakerConfig() override { return 0; }
    const char* GetVendorName() override { return "Unknown Vendor"; }
    bool Initialize() override { return false; }
    // None of the output pointers are written here, so the caller must test the result before it
    // touches a part or a byte count.
    bool LockSound(SndVoice*, uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*) override {
        return false;
    }
    void PlaySound(const SndPlayInfo&, const SndWaveFormat&, SndVoice*) override {}
    bool IsSoundPlaying(SndVoice*) override { return false; }
    void ReleaseSound(SndVoice*) override {}
    void SetMaxEaxLevel(uint32_t) override {}
    void SetMaxHardwareVoices(uint32_t) override {}
    void SetOptimizeStereo(bool) override {}
    void Set3dSettings(float, float, float, float) override {}
    void ClearFatalError() override {}
    void StopLooping(SndVoice*) override {}
    void Update() override {}
    void SetFrequency(SndVoice*, uint32_t) override {}
    void UpdateListener(const SndVec3&, const SndVec3&) override {}
    void SetEnvironment(const SndReverbPreset&) override {}
    void SetPan(SndVoice*, float) override {}
    void SetSoundPosition(SndVoice*, const SndVec3&) override {}
    void SetSoundEnvironment(SndVoice*, const SndOcclusion&) override {}
    void SetAttenuation(SndVoice*, int32_t) override {}
    void UnlockSound(SndVoice*, void*, uint32_t, void*, uint32_t) override {}
};

// A silent voice is only a play cursor: a byte position that moves through a length at the
// format's byte rate. No PCM is kept. It is born with one reference, owned by whoever created it.
struct MuteVoice {
    std::atomic<int32_t> refs{1};
    SndWaveFormat format{};
    uint32_t flags = 0;
    uint32_t playing = 0;
    // While this is set the position wraps at the end and the voice keeps playing; once cleared,
    // the voice ends when it next reaches its length.
    uint32_t looping = 0;
    uint32_t length = 0;
    uint32_t position = 0;
};

constexpr uint32_t MUTE_SCRATCH_BYTES = 4410000;

// Frame thread and decode thread both reach the voice list.
static struct {
    // Guards the fields below and also the playing, looping and position fields of listed voices.
    // The reference count stays outside it because it is atomic.
    std::mutex lock;
    std::vector<uint8_t> scratch;
    // One flag for the single scratch buffer, whichever voice asked: a lock must be paired with
    // its unlock before the next lock on any voice.
    bool bufferLocked = false;
    std::vector<MuteVoice*> voices;
    // False until the first listener update after Initialize; until then lastAdvance holds no
    // usable time.
    bool advanced = false;
    uint32_t lastAdvance = 0;
} s_mute;

class MuteDevice final : public SndDevice {
  public:
    void AddRefSound(SndVoice* voice) override { static_cast<MuteVoice*>(voice)->refs++; }
    SndVoice* CreateSound(uint32_t flags, const SndWaveFormat& format, uint32_t bytes,
                          const void*) override {
        MuteVoice* v = new MuteVoice;
        v->format = format;
        v->flags = flags;
        // Streamed and timed sounds wrap like looping ones, since their length is that of a buffer
        // played repeatedly and reaching its end must not finish them.
        v->looping = (flags & (SND_FLAG_STREAMING | SND_FLAG_DURATION | SND_FLAG_LOOPING)) ? 1 : 0;
        v->length = bytes;
        std::lock_guard<std::mutex> guard(s_mute.lock);
        s_mute.voices.push_back(v);
        return v;
    }
    void Shutdown() override {
        std::lock_guard<std::mutex> guard(s_mute.lock);
        // Swapping with an empty vector gives the memory back, which clear() would not do. Voices
        // stay listed until their holders release them.
        std::vector<uint8_t>().swap(s_mute.scratch);
    }
    // The duplicate is the same object with one more reference. Both holders therefore share
    // position and playing state, and each must release it once.
    SndVoice* DuplicateSound(SndVoice* voice) override {
        AddRefSound(voice);
        return voice;
    }
    bool HasFatalError() override { return false; }
    uint32_t GetHardwareBuffersInUse() override { return 0; }
    const char* GetDeviceName() override { return "Unknown Device"; }
    uint32_t GetEaxLevel() override { return 0; }
    uint32_t GetHardware2dVoices() override { return 0; }
    uint32_t GetHardware3dVoices() override { return 0; }
    bool GetPlayPosition(SndVoice* voice, uint32_t* position) override {
        std::lock_guard<std::mutex> guard(s_mute.lock);
        *position = static_cast<MuteVoice*>(voice)->position;
        return true;
    }
    uint32_t GetSpeakerConfig() override { return 0; }
    const char* GetVendorName() override { return "Unknown Vendor"; }
    bool Initialize() override {
        std::lock_guard<std::mutex> guard(s_mute.lock);
        s_mute.advanced = false;
        // Reserving changes the capacity but not the size, so later locks of up to 4405904 bytes
        // (4410000 - 4096) grow the buffer without reallocating.
        s_mute.scratch.reserve(MUTE_SCRATCH_BYTES);
        return true;
    }
    // Hands out scratch memory for the caller to fill; nothing reads it back. The offset is
    // ignored and the whole request fits in the first part, so the second is reported as empty
    // even where a real ring would wrap.
    bool LockSound(SndVoice*, uint32_t, uint32_t bytes, void** part1, uint32_t* bytes1,
                   void** part2, uint32_t* bytes2) override {
        std::lock_guard<std::mutex> guard(s_mute.lock);
        ASSERT(!s_mute.bufferLocked);
        s_mute.bufferLocked = true;
        // The buffer only grows: a request for 100000 bytes makes it at least 104096, and a
        // smaller one later leaves it so.
        if (s_mute.scratch.size() < size_t(bytes) + 4096)
            s_mute.scratch.resize(size_t(bytes) + 4096);
        *part1 = s_mute.scratch.data();
        *bytes1 = bytes;
        if (part2)
            *part2 = nullptr;
        if (bytes2)
            *bytes2 = 0;
        return true;
    }
    // Restarts from the beginning even if the voice is already playing. The looping state is left
    // alone, so an earlier StopLooping still holds.
    void PlaySound(const SndPlayInfo&, const SndWaveFormat&, SndVoice* voice) override {
        std::lock_guard<std::mutex> guard(s_mute.lock);
        MuteVoice* v = static_cast<MuteVoice*>(voice);
        v->position = 0;
        v->playing = 1;
    }
    bool IsSoundPlaying(SndVoice* voice) override {
        std::lock_guard<std::mutex> guard(s_mute.lock);
        return static_cast<MuteVoice*>(voice)->playing != 0;
    }
    void ReleaseSound(SndVoice* voice) override {
        MuteVoice* v = static_cast<MuteVoice*>(voice);
        int32_t prevCount = v->refs.fetch_sub(1);
        ASSERT(prevCount);
        // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
        // reference.
        if (prevCount != 1)
            return;
        // Unlisting and deleting happen under the same lock that UpdateListener holds while
        // walking the list, so the walk cannot meet a deleted voice.
        std::lock_guard<std::mutex> guard(s_mute.lock);
        for (size_t i = 0; i < s_mute.voices.size(); ++i) {
            if (s_mute.voices[i] == v) {
                s_mute.voices.erase(s_mute.voices.begin() + long(i));
                break;
            }
        }
        delete v;
    }
    void SetMaxEaxLevel(uint32_t) override {}
    void SetMaxHardwareVoices(uint32_t) override {}
    void SetOptimizeStereo(bool) override {}
    void Set3dSettings(float, float, float, float) override {}
    void ClearFatalError() override {}
    void StopLooping(SndVoice* voice) override {
        std::lock_guard<std::mutex> guard(s_mute.lock);
        static_cast<MuteVoice*>(voice)->looping = 0;
    }
    void Update() override {}
    void SetFrequency(SndVoice*, uint32_t) override {}
    // This is the mute device's clock: voices move and end only here, not in Update. Without
    // listener updates a playing voice stays at its position.
    void UpdateListener(const SndVec3&, const SndVec3&) override {
        std::lock_guard<std::mutex> guard(s_mute.lock);
        // The listener is not updated every frame: advance by the time since the last update.
        uint32_t now = SndNow();
        // Unsigned subtraction stays right when the millisecond counter wraps. The first update
        // has no earlier time to subtract, so it takes the front end's frame time.
        uint32_t elapsed = s_mute.advanced ? now - s_mute.lastAdvance : SndElapsedMs();
        s_mute.advanced = true;
        s_mute.lastAdvance = now;
        for (MuteVoice* v : s_mute.voices) {
            // A zero length must be skipped, as it would divide by zero in the wrap below and
            // underflow in length - 1.
            if (!v->playing || !v->length)
                continue;
            // 64 bits keep the product from overflowing after a long gap. At 176400 bytes per
            // second, 16 ms advance the voice by 2822 bytes.
            uint64_t pos = v->position + uint64_t(elapsed) * v->format.avgBytesPerSec / 1000;
            if (pos >= v->length) {
                if (v->looping) {
                    // The overshoot carries into the next pass: with length 10000, position 9000
                    // plus 2822 gives 11822 and wraps to 1822. The modulo also covers a gap of
                    // several passes.
                    pos %= v->length;
                } else {
                    v->playing = 0;
                    // An ended voice rests on its last byte, so the reported position stays below
                    // the length.
                    pos = v->length - 1;
                }
            }
            v->position = uint32_t(pos);
        }
    }
    void SetEnvironment(const SndReverbPreset&) override {}
    void SetPan(SndVoice*, float) override {}
    void SetSoundPosition(SndVoice*, const SndVec3&) override {}
    void SetSoundEnvironment(SndVoice*, const SndOcclusion&) override {}
    void SetAttenuation(SndVoice*, int32_t) override {}
    void UnlockSound(SndVoice*, void*, uint32_t, void*, uint32_t) override {
        std::lock_guard<std::mutex> guard(s_mute.lock);
        ASSERT(s_mute.bufferLocked);
        s_mute.bufferLocked = false;
    }
};

NullDevice s_nullDevice;
MuteDevice s_muteDevice;

} // namespace

// Both getters return static objects, which the caller must not delete.
SndDevice* SndGetNullDevice() {
    return &s_nullDevice;
}

SndDevice* SndGetMuteDevice() {
    return &s_muteDevice;
}

// Counts capacity, so the reservation made by Initialize shows before any lock has given the
// buffer a size.
uint32_t SndMuteScratchBytes() {
    std::lock_guard<std::mutex> guard(s_mute.lock);
    return uint32_t(s_mute.scratch.size() > s_mute.scratch.capacity() ? s_mute.scratch.size()
                                                                      : s_mute.scratch.capacity());
}

// Counts voices that still have a holder, whether playing or ended; a voice leaves the count with
// its last release.
uint32_t SndMuteVoiceCount() {
    std::lock_guard<std::mutex> guard(s_mute.lock);
    return uint32_t(s_mute.voices.size());
}
