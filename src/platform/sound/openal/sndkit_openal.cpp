// The sound kit over OpenAL Soft. Buffers are AL buffers, sources AL sources; a streamed source
// plays a queue of AL buffers that are recycled as they finish. The environment reverb is one
// EFX auxiliary slot with an EAX reverb effect.
#include "platform/sound/sndkit.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// Plays sounds through one device and context held in s_kit, where a non-null device means the kit
// is open. SndKitPrepare has to come before the first SndKitOpen, and buffers and sources can be
// made once that has succeeded. A source plays either a whole SndKitBuffer, which stays the
// caller's, or a queue of blocks that the source owns; Unqueue clears the source between the two
// uses and counts finished bytes. SndKitSetReverb fills the shared effect slot, and
// SndKitSourceSetFilters sets how much of a source reaches it.
struct SndKitBuffer {
    ALuint id = 0;
};

struct SndKitSource {
    ALuint id = 0;
    bool streamed = false;
    uint64_t consumed = 0; // bytes of finished queue blocks
    // The AL name and size in bytes of each block still on the AL queue, oldest first. The source
    // owns these buffers and deletes them in Unqueue.
    std::vector<std::pair<ALuint, uint32_t>> queued;
    // Both filters stay 0 when the source is made without EFX, and SndKitSourceDestroy relies on
    // that to skip them.
    ALuint directFilter = 0;
    ALuint sendFilter = 0;
};

namespace {

// The function pointers, slot and effect below may be used only while efx is true.
struct Kit {
    // Held for the whole of a call that touches the device, so that clearing the AL error, the
    // calls after it and the check at the end are not mixed with another thread's calls.
    std::recursive_mutex lock;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // Set by SndKitOpen; SndKitRender refuses to work without it, since an ordinary device plays
    // by itself.
    bool loopback = false;
    bool efx = false;
    ALuint slot = 0;
    ALuint effect = 0;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    LPALGENFILTERS genFilters = nullptr;
    LPALDELETEFILTERS deleteFilters = nullptr;
    LPALFILTERI filteri = nullptr;
    LPALFILTERF filterf = nullptr;
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALEFFECTFV effectfv = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI sloti = nullptr;
};
Kit s_kit;

using Guard = std::lock_guard<std::recursive_mutex>;

// Samples are 16-bit in both cases, and any channel count other than 2 is taken as mono.
ALenum Format(uint32_t channels) {
    return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

template <class T> T Proc(const char* name) {
    return reinterpret_cast<T>(alGetProcAddress(name));
}

// Needs the new context to be current, because the lookups and the objects made here belong to it.
// Without the extension the kit still opens, just with no reverb and no filters.
void LoadEfx() {
    s_kit.efx = alcIsExtensionPresent(s_kit.device, "ALC_EXT_EFX") == ALC_TRUE;
    if (!s_kit.efx)
        return;
    s_kit.genFilters = Proc<LPALGENFILTERS>("alGenFilters");
    s_kit.deleteFilters = Proc<LPALDELETEFILTERS>("alDeleteFilters");
    s_kit.filteri = Proc<LPALFILTERI>("alFilteri");
    s_kit.filterf = Proc<LPALFILTERF>("alFilterf");
    s_kit.genEffects = Proc<LPALGENEFFECTS>("alGenEffects");
    s_kit.deleteEffects = Proc<LPALDELETEEFFECTS>("alDeleteEffects");
    s_kit.effecti = Proc<LPALEFFECTI>("alEffecti");
    s_kit.effectf = Proc<LPALEFFECTF>("alEffectf");
    s_kit.effectfv = Proc<LPALEFFECTFV>("alEffectfv");
    s_kit.genSlots = Proc<LPALGENAUXILIARYEFFECTSLOTS>("alGenAuxiliaryEffectSlots");
    s_kit.deleteSlots = Proc<LPALDELETEAUXILIARYEFFECTSLOTS>("alDeleteAuxiliaryEffectSlots");
    s_kit.sloti = Proc<LPALAUXILIARYEFFECTSLOTI>("alAuxiliaryEffectSloti");
    if (!s_kit.genFilters || !s_kit.genEffects || !s_kit.genSlots || !s_kit.effectf ||
        !s_kit.sloti || !s_kit.filterf) {
        // Later calls test this flag alone before they use the pointers, so it has to be withdrawn
        // here.
        s_kit.efx = false;
        return;
    }
    // AL keeps the first error until it is read, so an old one is cleared here to make the check
    // below speak for these calls alone.
    alGetError();
    s_kit.genEffects(1, &s_kit.effect);
    s_kit.effecti(s_kit.effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    s_kit.genSlots(1, &s_kit.slot);
    if (alGetError() != AL_NO_ERROR) {
        s_kit.efx = false;
        return;
    }
    // The slot stays empty (and costs nothing to mix) until a reverb is set.
}

// The game's world is left-handed; the kit's is right-handed with -z ahead.
void ToKit(float* x, float* y, float* z) {
    (void)x;
    (void)y;
    *z = -*z;
}

// The last message of the libraries under the kit that was kept off the terminal.
std::mutex s_messageLock;
// Zero at start, so it reads as an empty string until the first message arrives.
char s_lastMessage[200];

// ALSA (OpenAL Soft's output on most systems) prints its errors on standard error unless the
// program hands it a handler: without a sound card, eight lines on every start.
void KeepAlsaMessage(const char*, int, const char*, int, const char* format, ...) {
    // This lock is separate from the kit's, so SndKitLastMessage can read the text without waiting
    // for a kit call in progress.
    std::lock_guard<std::mutex> guard(s_messageLock);
    va_list args;
    va_start(args, format);
    // A new message replaces the one before and is cut to 199 characters plus the terminator.
    vsnprintf(s_lastMessage, sizeof s_lastMessage, format, args);
    va_end(args);
}
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler);

// Set by SndKitPrepare when the user left the libraries' messages to us.
bool s_quietAlsa = false;

// ALSA's messages are kept before the first output opens (a run that never opens one, headless,
// loads nothing for it): the same ALSA that OpenAL Soft uses, already loaded with it or loaded
// here once and kept, so that the handler stays in place for the process's life.
void QuietAlsaOnce() {
    // The initialiser of a local static runs once even if two threads arrive together, so
    // s_quietAlsa counts only if it was set before the first open. A missing library or symbol
    // just leaves ALSA's own handler in place.
    static const bool s_done = [] {
        void* alsa = s_quietAlsa ? dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL) : nullptr;
        auto set = alsa ? reinterpret_cast<AlsaSetErrorHandler>(
                              dlsym(alsa, "snd_lib_error_set_handler"))
                        : nullptr;
        if (set)
            set(KeepAlsaMessage);
        return true;
    }();
    (void)s_done;
}

} // namespace

const char* SndKitName() {
    return "OpenAL Soft";
}

// Call it before the first SndKitOpen: the variable set here and s_quietAlsa are each read once,
// and a later change has no effect.
void SndKitPrepare() {
    // OpenAL Soft reads its log settings once, at its first call; a user who set either asked
    // for its messages, and for ALSA's with them.
    if (getenv("ALSOFT_LOGLEVEL") || getenv("ALSOFT_LOGFILE"))
        return;
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    s_quietAlsa = true;
}

// The text is cut to fit chars with its terminator, and it is not cleared by reading, so a second
// call gives the same message again.
void SndKitLastMessage(char* text, uint32_t chars) {
    std::lock_guard<std::mutex> guard(s_messageLock);
    if (chars)
        snprintf(text, chars, "%s", s_lastMessage);
}

// Opens the default output, or a loopback device whose mix is fetched with SndKitRender. If the
// kit is already open it returns false and leaves both the open device and info alone.
bool SndKitOpen(const SndKitOpenParams& params, SndKitInfo* info) {
    Guard guard(s_kit.lock);
    if (s_kit.device)
        return false;
    QuietAlsaOnce();
    // From here on a failed open leaves info all zero, because its fields are filled only after
    // the context is current.
    memset(info, 0, sizeof *info);
    std::vector<ALCint> attrs;
    if (params.output == SNDKIT_OUTPUT_LOOPBACK) {
        // The extension belongs to the library and not to a device, so it is asked for with a null
        // device before one is opened.
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
            return false;
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        s_kit.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
            alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!open || !s_kit.render)
            return false;
        s_kit.device = open(nullptr);
        s_kit.loopback = true;
        // A loopback device has no hardware to take a format from, so the context must be told
        // channels, sample type and rate. HRTF is turned off so that the samples are a plain mix.
        attrs = {ALC_FORMAT_CHANNELS_SOFT,
                 params.channels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT,
                 ALC_FORMAT_TYPE_SOFT,
                 ALC_SHORT_SOFT,
                 ALC_FREQUENCY,
                 ALCint(params.rate),
                 ALC_HRTF_SOFT,
                 ALC_FALSE};
    } else {
        s_kit.device = alcOpenDevice(nullptr);
        s_kit.loopback = false;
        if (params.forceStereo)
            attrs = {ALC_HRTF_SOFT, ALC_FALSE};
    }
    if (!s_kit.device)
        return false;
    // Attributes are pairs of key and value ended by a single 0, so these lines must stay last.
    // With forceStereo the list becomes HRTF, false, sends, 1, 0. One send is enough, as
    // SndKitSourceSetFilters uses send 0 alone.
    attrs.push_back(ALC_MAX_AUXILIARY_SENDS);
    attrs.push_back(1);
    attrs.push_back(0);
    s_kit.context = alcCreateContext(s_kit.device, attrs.data());
    if (!s_kit.context || !alcMakeContextCurrent(s_kit.context)) {
        // The context goes before its device, and both pointers are reset because a device left
        // set would make the kit look open.
        if (s_kit.context)
            alcDestroyContext(s_kit.context);
        alcCloseDevice(s_kit.device);
        s_kit.context = nullptr;
        s_kit.device = nullptr;
        return false;
    }
    // The distance model is state of the current context, so it is set again at each open;
    // SndKitSourceSetDistances depends on it.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    LoadEfx();
    const ALCchar* name = alcGetString(s_kit.device, ALC_DEVICE_SPECIFIER);
    snprintf(info->deviceName, sizeof info->deviceName, "%s", name ? name : "Unknown Device");
    const ALchar* vendor = alGetString(AL_VENDOR);
    snprintf(info->vendorName, sizeof info->vendorName, "%s", vendor ? vendor : "Unknown Vendor");
    ALCint mono = 0;
    alcGetIntegerv(s_kit.device, ALC_MONO_SOURCES, 1, &mono);
    info->maxSources = uint32_t(mono > 0 ? mono : 0);
    info->speakerChannels = params.output == SNDKIT_OUTPUT_LOOPBACK ? params.channels : 2;
    info->reverb = s_kit.efx;
    return true;
}

// The slot and effect are deleted while their context is still current, then the context is
// released, destroyed, and its device closed. Buffers and sources that callers still hold are not
// freed here; destroying them while the kit is closed frees just their structs.
void SndKitClose() {
    Guard guard(s_kit.lock);
    if (!s_kit.device)
        return;
    if (s_kit.efx) {
        s_kit.sloti(s_kit.slot, AL_EFFECTSLOT_EFFECT, 0);
        s_kit.deleteSlots(1, &s_kit.slot);
        s_kit.deleteEffects(1, &s_kit.effect);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(s_kit.context);
    alcCloseDevice(s_kit.device);
    s_kit.context = nullptr;
    s_kit.device = nullptr;
    s_kit.efx = false;
    s_kit.slot = s_kit.effect = 0;
}

bool SndKitIsOpen() {
    Guard guard(s_kit.lock);
    return s_kit.device != nullptr;
}

// Mixes on the caller's thread and moves the loopback device forward by that many frames. The room
// needed in out is frames times channels: 256 stereo frames write 512 samples, or 1024 bytes.
bool SndKitRender(int16_t* out, uint32_t frames) {
    Guard guard(s_kit.lock);
    if (!s_kit.device || !s_kit.loopback)
        return false;
    s_kit.render(s_kit.device, out, ALCsizei(frames));
    return true;
}

// AL copies the samples, so the caller may free pcm on return. On any AL error nothing is kept and
// the result is null.
SndKitBuffer* SndKitBufferCreate(uint32_t rate, uint32_t channels, const void* pcm,
                                 uint32_t bytes) {
    Guard guard(s_kit.lock);
    if (!s_kit.device)
        return nullptr;
    alGetError();
    SndKitBuffer* b = new SndKitBuffer;
    alGenBuffers(1, &b->id);
    alBufferData(b->id, Format(channels), pcm, ALsizei(bytes), ALsizei(rate));
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &b->id);
        delete b;
        return nullptr;
    }
    return b;
}

// AL refuses to delete a buffer that is still attached to a source, so stop and detach or destroy
// the sources that use it first.
void SndKitBufferDestroy(SndKitBuffer* buffer) {
    if (!buffer)
        return;
    Guard guard(s_kit.lock);
    if (s_kit.device)
        alDeleteBuffers(1, &buffer->id);
    delete buffer;
}

SndKitSource* SndKitSourceCreate() {
    Guard guard(s_kit.lock);
    if (!s_kit.device)
        return nullptr;
    alGetError();
    SndKitSource* s = new SndKitSource;
    alGenSources(1, &s->id);
    if (alGetError() != AL_NO_ERROR) {
        delete s;
        return nullptr;
    }
    if (s_kit.efx) {
        s_kit.genFilters(1, &s->directFilter);
        s_kit.filteri(s->directFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        s_kit.genFilters(1, &s->sendFilter);
        s_kit.filteri(s->sendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        // A new low-pass filter lets everything through at gain 1. That suits the direct path, but
        // the send starts silent until SndKitSourceSetFilters raises it.
        s_kit.filterf(s->sendFilter, AL_LOWPASS_GAIN, 0.0f);
    }
    return s;
}

// Takes finished blocks off the AL queue, adds their sizes to consumed and deletes them. With
// blocks of 4096, 4096 and 2048 bytes and two processed, consumed grows by 8192 and one block
// stays. The loop ends when the source's own list is empty, so a SndKitBuffer played whole is not
// deleted here. With all set, the source must already be stopped.
static void Unqueue(SndKitSource* s, bool all) {
    ALint processed = 0;
    alGetSourcei(s->id, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed && !s->queued.empty(); ++i) {
        ALuint id = 0;
        alSourceUnqueueBuffers(s->id, 1, &id);
        auto it = std::find_if(s->queued.begin(), s->queued.end(),
                               [id](const auto& q) { return q.first == id; });
        if (it != s->queued.end()) {
            s->consumed += it->second;
            s->queued.erase(it);
        }
        alDeleteBuffers(1, &id);
    }
    if (all) {
        // Setting buffer 0 detaches whatever is left, queue or single buffer, which AL allows only
        // on a source that is not playing or paused. It must come before the deletes, since
        // attached buffers cannot be deleted.
        alSourcei(s->id, AL_BUFFER, 0);
        for (auto& q : s->queued)
            alDeleteBuffers(1, &q.first);
        s->queued.clear();
    }
}

// The order matters while the kit is open: stop, release the blocks, then delete the source and
// its filters. Null is accepted.
void SndKitSourceDestroy(SndKitSource* s) {
    if (!s)
        return;
    Guard guard(s_kit.lock);
    if (s_kit.device) {
        alSourceStop(s->id);
        Unqueue(s, true);
        alDeleteSources(1, &s->id);
        if (s->directFilter)
            s_kit.deleteFilters(1, &s->directFilter);
        if (s->sendFilter)
            s_kit.deleteFilters(1, &s->sendFilter);
    }
    delete s;
}

// Replaces whatever the source was doing. AL rejects a new buffer on a playing source, hence the
// stop and the full Unqueue first. The buffer is referred to, not copied, so it must outlive its
// use here, and several sources may share it.
bool SndKitSourcePlay(SndKitSource* s, SndKitBuffer* buffer, bool loop) {
    Guard guard(s_kit.lock);
    if (!s || !buffer)
        return false;
    alGetError();
    alSourceStop(s->id);
    Unqueue(s, true);
    s->streamed = false;
    alSourcei(s->id, AL_BUFFER, ALint(buffer->id));
    alSourcei(s->id, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcePlay(s->id);
    return alGetError() == AL_NO_ERROR;
}

// Adds a block of samples, copied by AL, to the end of the stream. With play false the caller can
// fill the queue first and begin with SndKitSourceStart.
bool SndKitSourceQueue(SndKitSource* s, uint32_t rate, uint32_t channels, const void* pcm,
                       uint32_t bytes, bool play) {
    Guard guard(s_kit.lock);
    if (!s || !bytes)
        return false;
    // The first block after a whole buffer switches the source over. The old buffer must be
    // detached because AL does not queue onto a source that holds a single one, and looping must
    // be off because blocks of a looping queue are never reported as finished. The byte count
    // starts again from 0.
    if (!s->streamed) {
        alSourceStop(s->id);
        Unqueue(s, true);
        alSourcei(s->id, AL_LOOPING, AL_FALSE);
        s->streamed = true;
        s->consumed = 0;
    }
    // Finished blocks are dropped before the error is cleared, so that trouble there is not blamed
    // on the new block.
    Unqueue(s, false);
    alGetError();
    ALuint id = 0;
    alGenBuffers(1, &id);
    alBufferData(id, Format(channels), pcm, ALsizei(bytes), ALsizei(rate));
    alSourceQueueBuffers(s->id, 1, &id);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &id);
        return false;
    }
    // Recorded only once AL has accepted the block, so that the list matches the AL queue.
    s->queued.emplace_back(id, bytes);
    if (play) {
        ALint state = 0;
        alGetSourcei(s->id, AL_SOURCE_STATE, &state);
        // A queue that ran dry has stopped the source, and a new block does not restart it.
        // Playing a source that is already playing would begin the queue again, hence the test.
        if (state != AL_PLAYING)
            alSourcePlay(s->id);
    }
    return true;
}

void SndKitSourceStart(SndKitSource* s) {
    Guard guard(s_kit.lock);
    if (s)
        alSourcePlay(s->id);
}

// For a stream, this is the finished bytes plus the offset into the blocks still queued: 8192
// consumed and an offset of 100 give 8292. For a whole buffer it is the offset inside that buffer,
// which starts over at each loop.
uint64_t SndKitSourcePlayedBytes(SndKitSource* s) {
    Guard guard(s_kit.lock);
    if (!s)
        return 0;
    ALint offset = 0;
    if (s->streamed) {
        Unqueue(s, false);
        ALint state = 0;
        alGetSourcei(s->id, AL_SOURCE_STATE, &state);
        // A stopped source gives no useful offset, so the total is taken from the block sizes
        // instead.
        if (state == AL_STOPPED) {
            // A drained queue: everything queued has been heard.
            uint64_t all = s->consumed;
            for (auto& q : s->queued)
                all += q.second;
            return all;
        }
        alGetSourcei(s->id, AL_BYTE_OFFSET, &offset);
        return s->consumed + uint64_t(offset > 0 ? offset : 0);
    }
    alGetSourcei(s->id, AL_BYTE_OFFSET, &offset);
    return uint64_t(offset > 0 ? offset : 0);
}

bool SndKitSourceIsPlaying(SndKitSource* s) {
    Guard guard(s_kit.lock);
    if (!s)
        return false;
    ALint state = 0;
    alGetSourcei(s->id, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void SndKitSourceStop(SndKitSource* s) {
    Guard guard(s_kit.lock);
    if (s)
        alSourceStop(s->id);
}

// A stream ignores this, because looping would keep its blocks from ever finishing and Unqueue
// would have nothing to release.
void SndKitSourceSetLooping(SndKitSource* s, bool loop) {
    Guard guard(s_kit.lock);
    if (s && !s->streamed)
        alSourcei(s->id, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void SndKitSourceSetGain(SndKitSource* s, float gain) {
    Guard guard(s_kit.lock);
    if (s)
        alSourcef(s->id, AL_GAIN, std::clamp(gain, 0.0f, 1.0f));
}

// AL accepts only positive pitch, so zero or a negative value leaves the last one in force.
void SndKitSourceSetPitch(SndKitSource* s, float pitch) {
    Guard guard(s_kit.lock);
    if (s && pitch > 0.0f)
        alSourcef(s->id, AL_PITCH, pitch);
}

void SndKitSourceSetPan(SndKitSource* s, float pan) {
    Guard guard(s_kit.lock);
    if (!s)
        return;
    pan = std::clamp(pan, -1.0f, 1.0f);
    // On a unit circle ahead of the listener: left at -1, right at 1.
    alSourcei(s->id, AL_SOURCE_RELATIVE, AL_TRUE);
    // Rolloff 0 takes distance out of the loudness. It stays 0 when the source is later given a
    // world position, until SndKitSourceSetDistances sets it again.
    alSourcef(s->id, AL_ROLLOFF_FACTOR, 0.0f);
    // The depth is chosen to keep the distance at 1: a pan of 0.6 gives x 0.6 and z -0.8, and a
    // pan of 0 lies straight ahead.
    alSource3f(s->id, AL_POSITION, pan, 0.0f, -std::sqrt(1.0f - pan * pan));
}

// Makes the position absolute again after a pan. Only z changes sign on the way, so (3, 1, 5)
// becomes (3, 1, -5). Zero velocity means no Doppler shift.
void SndKitSourceSetPosition(SndKitSource* s, float x, float y, float z) {
    Guard guard(s_kit.lock);
    if (!s)
        return;
    ToKit(&x, &y, &z);
    alSourcei(s->id, AL_SOURCE_RELATIVE, AL_FALSE);
    alSource3f(s->id, AL_POSITION, x, y, z);
    alSource3f(s->id, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
}

// Up to minDistance the gain is full, and beyond maxDistance it falls no further. Between them it
// is min / (min + rolloff * (distance - min)): with min 2, rolloff 1 and distance 6 that is 2 / 6,
// a third. A minimum of 0 would make this formula useless, so a tiny one is used, and a maximum
// below the minimum is raised to it.
void SndKitSourceSetDistances(SndKitSource* s, float minDistance, float maxDistance,
                              float rolloff) {
    Guard guard(s_kit.lock);
    if (!s)
        return;
    alSourcef(s->id, AL_REFERENCE_DISTANCE, minDistance > 0.0f ? minDistance : 1e-3f);
    alSourcef(s->id, AL_MAX_DISTANCE, std::max(maxDistance, minDistance));
    alSourcef(s->id, AL_ROLLOFF_FACTOR, rolloff);
}

void SndKitSourceSetFilters(SndKitSource* s, float direct, float directHF, float send,
                            float sendHF) {
    Guard guard(s_kit.lock);
    if (!s || !s_kit.efx)
        return;
    s_kit.filterf(s->directFilter, AL_LOWPASS_GAIN, std::clamp(direct, 0.0f, 1.0f));
    s_kit.filterf(s->directFilter, AL_LOWPASS_GAINHF, std::clamp(directHF, 0.0f, 1.0f));
    // AL copies a filter's values when it is attached, so it has to be attached again after every
    // change.
    alSourcei(s->id, AL_DIRECT_FILTER, ALint(s->directFilter));
    s_kit.filterf(s->sendFilter, AL_LOWPASS_GAIN, std::clamp(send, 0.0f, 1.0f));
    s_kit.filterf(s->sendFilter, AL_LOWPASS_GAINHF, std::clamp(sendHF, 0.0f, 1.0f));
    // A silent send is no send: the source skips the reverb's input.
    if (send > 0.0f)
        alSource3i(s->id, AL_AUXILIARY_SEND_FILTER, ALint(s_kit.slot), 0, ALint(s->sendFilter));
    else
        alSource3i(s->id, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
}

void SndKitSetListener(float x, float y, float z, float fx, float fy, float fz) {
    Guard guard(s_kit.lock);
    if (!s_kit.device)
        return;
    ToKit(&x, &y, &z);
    ToKit(&fx, &fy, &fz);
    // The game's up is (0, 0, -1).
    float ux = 0.0f, uy = 0.0f, uz = -1.0f;
    ToKit(&ux, &uy, &uz);
    // AL expects the forward vector first and then up. After the flip the game's up (0, 0, -1)
    // stands as (0, 0, 1).
    float orientation[6] = {fx, fy, fz, ux, uy, uz};
    alListener3f(AL_POSITION, x, y, z);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alListenerfv(AL_ORIENTATION, orientation);
}

bool SndKitSetReverb(const SndKitReverb& r) {
    Guard guard(s_kit.lock);
    // SndKitClose clears this flag, so the test also covers a kit that is not open.
    if (!s_kit.efx)
        return false;
    // Each value, clamped to the range the kit accepts.
    struct Param {
        ALenum param;
        float value, lo, hi;
    };
// One name builds the property and both its limits, so a row cannot be paired with the limits of
// another property.
#define QV_REVERB(name, field)                                                                     \
    { AL_EAXREVERB_##name, r.field, AL_EAXREVERB_MIN_##name, AL_EAXREVERB_MAX_##name }
    const Param params[] = {
        QV_REVERB(DENSITY, density),
        QV_REVERB(DIFFUSION, diffusion),
        QV_REVERB(GAIN, gain),
        QV_REVERB(GAINHF, gainHF),
        QV_REVERB(GAINLF, gainLF),
        QV_REVERB(DECAY_TIME, decayTime),
        QV_REVERB(DECAY_HFRATIO, decayHFRatio),
        QV_REVERB(DECAY_LFRATIO, decayLFRatio),
        QV_REVERB(REFLECTIONS_GAIN, reflectionsGain),
        QV_REVERB(REFLECTIONS_DELAY, reflectionsDelay),
        QV_REVERB(LATE_REVERB_GAIN, lateReverbGain),
        QV_REVERB(LATE_REVERB_DELAY, lateReverbDelay),
        QV_REVERB(ECHO_TIME, echoTime),
        QV_REVERB(ECHO_DEPTH, echoDepth),
        QV_REVERB(MODULATION_TIME, modulationTime),
        QV_REVERB(MODULATION_DEPTH, modulationDepth),
        QV_REVERB(AIR_ABSORPTION_GAINHF, airAbsorptionGainHF),
        QV_REVERB(HFREFERENCE, hfReference),
        QV_REVERB(LFREFERENCE, lfReference),
        QV_REVERB(ROOM_ROLLOFF_FACTOR, roomRolloffFactor),
    };
#undef QV_REVERB
    // AL rejects a value out of range and keeps the old one, so clamping gives the nearest setting
    // instead: a diffusion of 1.4 is set as 1.0.
    for (const Param& p : params)
        s_kit.effectf(s_kit.effect, p.param, std::clamp(p.value, p.lo, p.hi));
    float reflPan[3], latePan[3];
    for (int i = 0; i < 3; ++i) {
        reflPan[i] = std::clamp(r.reflectionsPan[i], -1.0f, 1.0f);
        latePan[i] = std::clamp(r.lateReverbPan[i], -1.0f, 1.0f);
    }
    // The pan vectors are directions in the game's world and need the same z flip as ToKit makes:
    // (0, 0, 1) becomes (0, 0, -1).
    reflPan[2] = -reflPan[2];
    latePan[2] = -latePan[2];
    s_kit.effectfv(s_kit.effect, AL_EAXREVERB_REFLECTIONS_PAN, reflPan);
    s_kit.effectfv(s_kit.effect, AL_EAXREVERB_LATE_REVERB_PAN, latePan);
    // The slot copies the effect's values when the effect is attached again.
    s_kit.sloti(s_kit.slot, AL_EFFECTSLOT_EFFECT, ALint(s_kit.effect));
    return true;
}
