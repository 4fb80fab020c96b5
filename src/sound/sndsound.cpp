// Sounds: one playing instance of a cached file or script. Voices, the importance heap, the
// one-shot list, the voice budget of looping 3-D sounds, envelopes and attenuation.
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "sound/snd_local.h"
#include "sound/snddecode.h"
#include "sound/sndscript.h"

#include <algorithm>
#include <cmath>
#include <vector>

constexpr uint32_t SND_HANDLE_KEY = HANDLE_KEY('a', 's', 'n', 'd');
constexpr uint32_t SND_MAX_SOUNDS = 255;

class CSoundHandle;

// One sound from creation to destruction. SndSoundCreate puts it in the heap with waiting set;
// later SndSoundStart gives it a voice or SndSoundStartScript gives it a script context. A looping
// 3-D sound can also be virtual: it counts as playing but stays out of the heap until
// SndSoundsPrioritize finds room for it. SndSoundDestroy deletes it and takes it off the lists.
// The handle and the sound point at each other, and whichever goes first clears the other's
// pointer.
class CSoundImp {
  public:
    CSoundHandle* handle = nullptr;
    CSndCacheImp* entry = nullptr;
    SndVoice* voice = nullptr;
    SndScriptContext* script = nullptr;
    bool isVirtual = false;
    bool waiting = true;
    bool inHeap = false;
    bool inScriptHeap = false;
    bool inOneShot = false;
    bool inLooping3d = false;
    bool inEnvList = false;
    uint32_t runAt = 0;
    uint32_t firstPass = 0; // the first script pass that may run it
    uint32_t startMs = 0, lastEnvTick = 0, lastFilterTick = 0;
    HDecodeTask streamTask = nullptr;
    bool streamCounted = false;
    uint32_t streamBytes = 0;
    SndPlayInfo info;
    float distSq = 0.0f;
    SndOcclusion occlusion{};
    float occTarget = 1.0f;
    float occNextCheck = 0.0f;
    SndCategory* category = nullptr;
    int32_t heapKey = -1;

    SndType Type() const { return info.flags & SND_FLAG_TYPE_MASK; }
};

class CSoundHandle final : public CRefObject {
  public:
    CSoundImp* sound = nullptr;
    ~CSoundHandle() override {
        if (CSoundImp* s = sound) {
            // Both links are cut before the destroy, so SndSoundDestroy does not write into the
            // handle that is being destructed.
            s->handle = nullptr;
            sound = nullptr;
            // A looping or scripted sound ends with its handle; a one-shot plays out.
            if ((s->info.flags & SND_FLAG_LOOPING) || s->script)
                SndSoundDestroy(s);
        }
    }
};

// The lists overlap: a playing one-shot with an envelope is in heap, oneShots and envList at once.
// Here heap is a plain unsorted vector that HeapTop scans, and scriptPass numbers the calls of
// SndSoundsServiceScripts.
static struct {
    std::vector<CSoundImp*> heap;
    std::vector<CSoundImp*> scriptHeap;
    std::vector<CSoundImp*> oneShots;
    std::vector<CSoundImp*> looping3d;
    std::vector<CSoundImp*> envList;
    uint32_t streaming = 0;
    uint32_t scriptPass = 0;
} s_sounds;

static void Remove(std::vector<CSoundImp*>& list, CSoundImp* sound) {
    auto it = std::find(list.begin(), list.end(), sound);
    if (it != list.end())
        list.erase(it);
}

// ------------------------------------------------------------------------------------------------
// Importance

static int32_t HeapKey(const CSoundImp* s) {
    // The first match wins, so a loop gets -7 whatever its type, and the important flag counts
    // only for types other than dialog, music and UI. A plain effect gets -2, an important one -3.
    uint32_t flags = s->info.flags;
    if (flags & SND_FLAG_LOOPING)
        return -7;
    switch (flags & SND_FLAG_TYPE_MASK) {
    case SND_TYPE_DIALOG:
        return -6;
    case SND_TYPE_MUSIC:
        return -5;
    case SND_TYPE_UI:
        return -4;
    default:
        break;
    }
    if (flags & SND_FLAG_IMPORTANT)
        return -3;
    if ((flags & SND_FLAG_TYPE_MASK) == SND_TYPE_EFFECT)
        return -2;
    return -1;
}

static int32_t Importance(int32_t key) {
    return -1 - key;
}

// The least important sound: the largest key as an unsigned value.
static CSoundImp* HeapTop() {
    CSoundImp* top = nullptr;
    // As unsigned values -1 is 0xFFFFFFFF and -7 is 0xFFFFFFF9, so -1 wins the comparison. Among
    // equal keys the one nearest the front stays, because only a larger key replaces it.
    for (CSoundImp* s : s_sounds.heap)
        if (!top || uint32_t(s->heapKey) > uint32_t(top->heapKey))
            top = s;
    return top;
}

static void HeapInsert(CSoundImp* s) {
    if (!s->inHeap) {
        s_sounds.heap.push_back(s);
        s->inHeap = true;
    }
}

static void HeapRemove(CSoundImp* s) {
    if (s->inHeap) {
        Remove(s_sounds.heap, s);
        s->inHeap = false;
    }
}

// ------------------------------------------------------------------------------------------------
// Attenuation

static int32_t ComputeAtten(const CSoundImp* s) {
    return SndComputeAttenuation(s->Type(), s->info.handleAtten, s->info.scriptAtten,
                                 s->category->volume);
}

static void Reapply(CSoundImp* s) {
    int32_t a = ComputeAtten(s);
    if (a == s->info.currentAtten)
        return;
    s->info.currentAtten = a;
    if (s->voice)
        SndDev()->SetAttenuation(s->voice, a);
}

static bool IsAudible(const CSoundImp* s) {
    if (!(s->info.flags & SND_FLAG_3D))
        return true;
    const SndVec3& l = SndListenerPosition();
    float dx = s->info.position.x - l.x, dy = s->info.position.y - l.y,
          dz = s->info.position.z - l.z;
    float d2 = dx * dx + dy * dy + dz * dz;
    // Distances are compared squared, so the scale is squared too: with a squared limit of 100 and
    // a distScale of 2 the limit becomes 400, which is 20 units instead of 10.
    float limit = SndMaxDistanceSquared();
    if ((s->info.flags & SND_FLAG_DISTANCE) && s->info.distScale != 0.0f)
        limit *= s->info.distScale * s->info.distScale;
    return d2 < limit;
}

// Takes a sound out of the heap without ending it, so it no longer uses one of the SND_MAX_SOUNDS
// places. A voice that is not a stream is released, and SndSoundsPrioritize makes a new one when
// the loop is heard again.
static void MakeVirtual(CSoundImp* s) {
    if (s->script || s->isVirtual)
        return;
    s->isVirtual = true;
    HeapRemove(s);
    if (s->inScriptHeap) {
        Remove(s_sounds.scriptHeap, s);
        s->inScriptHeap = false;
    }
    if (s->voice && !(s->info.flags & SND_FLAG_STREAMING)) {
        SndDev()->ReleaseSound(s->voice);
        s->voice = nullptr;
    }
}

static void ComputeEnvironment(CSoundImp* s) {
    SndComputeVoiceEnvironment(s->info.position, s->category->effects, &s->occlusion, &s->occTarget,
                               &s->occNextCheck);
}

// ------------------------------------------------------------------------------------------------
// Life of a sound

CSoundImp* SndSoundCreate(CSndCacheImp* entry, HSound handle, const SndPlayInfo& info) {
    CSoundImp* s = new CSoundImp;
    SndPlayInfoCopy(&s->info, info);
    s->entry = entry;
    s->occlusion = SndDefaultOcclusion();
    if (handle) {
        CSoundHandle* h = HandleGetObjectT<CSoundHandle>(handle, SND_HANDLE_KEY);
        h->sound = s;
        s->handle = h;
    }
    SndCacheAddSound(entry, s);
    if (!(s->info.flags & SND_FLAG_CATEGORY)) {
        s->info.category = SND_CATEGORY_DEFAULT;
        s->info.flags |= SND_FLAG_CATEGORY;
    }
    s->category = SndGetCategory(s->info.category);
    if (!(s->info.flags & SND_FLAG_VOLUME))
        s->info.scriptAtten = 0;
    constexpr uint32_t ENV_FLAGS =
        SND_FLAG_VOLUME_ENV | SND_FLAG_PITCH_ENV | SND_FLAG_PAN_ENV | SND_FLAG_FILTER;
    // Advancing by 0 ms gives the envelope's value at the start, so the sound begins there. This
    // has to come before ComputeAtten below, which uses scriptAtten; an envelope with no points
    // leaves the plain setting in place.
    if (s->info.flags & ENV_FLAGS) {
        s_sounds.envList.push_back(s);
        s->inEnvList = true;
        bool fin;
        if ((s->info.flags & SND_FLAG_VOLUME_ENV) && s->info.volumeEnv.count)
            s->info.scriptAtten = int32_t(SndEnvelopeAdvance(&s->info.volumeEnv, 0, &fin));
        if ((s->info.flags & SND_FLAG_PITCH_ENV) && s->info.pitchEnv.count)
            s->info.pitch = SndEnvelopeAdvance(&s->info.pitchEnv, 0, &fin);
        if ((s->info.flags & SND_FLAG_PAN_ENV) && s->info.panEnv.count)
            s->info.pan = SndEnvelopeAdvance(&s->info.panEnv, 0, &fin);
    }
    // A background sound takes its type from its category. The type has to be settled before
    // ComputeAtten and HeapKey, which both depend on it.
    if (s->Type() == SND_TYPE_BACKGROUND)
        s->info.flags |= s->category->soundType & SND_FLAG_TYPE_MASK;
    // A type outside the five volume classes plays as an effect.
    if (s->Type() >= SND_NUM_TYPES)
        s->info.flags = (s->info.flags & ~SND_FLAG_TYPE_MASK) | SND_TYPE_EFFECT;
    s->info.currentAtten = ComputeAtten(s);
    s->heapKey = HeapKey(s);
    HeapInsert(s);
    return s;
}

// Afterwards the pointer is dead and the lists have shifted, so a loop that destroys sounds must
// read its list afresh, as SndSoundsDestroyAll does.
void SndSoundDestroy(CSoundImp* s) {
    if (s->handle) {
        s->handle->sound = nullptr;
        s->handle = nullptr;
    }
    if (s->streamCounted) {
        SndCacheReleaseStreamBuffer(s->entry, s->streamBytes);
        s_sounds.streaming--;
    }
    SndCacheRemoveSound(s->entry, s);
    if (s->voice)
        SndDev()->ReleaseSound(s->voice);
    // Only sounds that SndSoundStart counted give a place back; 3-D loops and refused sounds took
    // none.
    if (s->info.flags & SND_FLAG_COUNTED) {
        ASSERTMSG(s->category->playing, "m_category->GetNumPlaying()");
        s->category->playing--;
    }
    if (s->script)
        SndScriptContextDestroy(s->script);
    SndCloseDecodeTask(s->streamTask);
    HeapRemove(s);
    Remove(s_sounds.scriptHeap, s);
    Remove(s_sounds.oneShots, s);
    Remove(s_sounds.looping3d, s);
    Remove(s_sounds.envList, s);
    SndRemoveEnvironmentSound(s);
    SndPlayInfoFree(&s->info);
    delete s;
}

bool SndSoundIsWaiting(CSoundImp* s) {
    return s->waiting && !s->voice && !s->script && !s->isVirtual;
}

// Only makes sure that there is a voice; SndSoundStart does the playing. A stream gets its voice
// in SndSoundPrepareStream, so a missing one here means that the stream did not open, and the
// start fails.
static bool TakeVoiceAndPlay(CSoundImp* s) {
    if (s->info.flags & SND_FLAG_STREAMING)
        return s->voice != nullptr;
    {
        ASSERTMSG(!s->voice, "!m_buffer");
        s->voice = SndCacheCreateVoice(s->entry);
        if (!s->voice)
            return false;
    }
    return true;
}

// Returns false when the sound cannot play: out of range, no room in the heap or the category, or
// no voice. The sound is not destroyed then; that is left to the caller.
bool SndSoundStart(CSoundImp* s) {
    s->waiting = false;
    uint32_t now = SndNow();
    s->startMs = s->lastEnvTick = s->lastFilterTick = now;
    const SndWaveFormat& format = SndCacheGetFormat(s->entry);
    // Sound with more than one channel loses its 3-D flags. This must come before looping and is3d
    // are read, so that a stereo loop plays as an ordinary 2-D sound.
    if ((s->info.flags & (SND_FLAG_3D | SND_FLAG_MOVING)) && format.channels > 1)
        s->info.flags &= ~(SND_FLAG_3D | SND_FLAG_MOVING);
    bool looping = (s->info.flags & SND_FLAG_LOOPING) != 0;
    bool is3d = (s->info.flags & SND_FLAG_3D) != 0;
    // A 3-D loop starts out virtual and reports success. It takes no place in category->playing;
    // SndSoundsPrioritize applies the category limit to such loops with a count of its own.
    if (looping && is3d) {
        s_sounds.looping3d.push_back(s);
        s->inLooping3d = true;
        MakeVirtual(s);
        return true;
    }
    if (is3d && !(s->info.flags & SND_FLAG_STREAMING) && !IsAudible(s))
        return false;
    // The new sound has been in the heap since SndSoundCreate, so the test is for more than
    // SND_MAX_SOUNDS. It must beat the least important sound outright: a tie, such as effect
    // against effect, refuses the newcomer and leaves the other sound alone.
    if (s_sounds.heap.size() > SND_MAX_SOUNDS) {
        CSoundImp* top = HeapTop();
        if (!top || top == s || Importance(s->heapKey) <= Importance(top->heapKey))
            return false;
        SndSoundDestroy(top);
    }
    if (s->category->playing >= s->category->limit)
        return false;
    if (!TakeVoiceAndPlay(s))
        return false;
    s->info.flags |= SND_FLAG_COUNTED;
    s->category->playing++;
    if (!looping) {
        s_sounds.oneShots.push_back(s);
        s->inOneShot = true;
    }
    s->info.currentAtten = ComputeAtten(s);
    if (is3d) {
        ComputeEnvironment(s);
        SndMarkVoicesDirty();
    }
    SndDev()->PlaySound(s->info, format, s->voice);
    return true;
}

bool SndSoundStartScript(CSoundImp* s, SndScriptCode* code) {
    s->waiting = false;
    s->script = SndScriptContextCreate(code, s->info.position, s->info.distScale, s->info.flags);
    // A script sound holds no voice itself, so it leaves the heap and uses none of its places.
    HeapRemove(s);
    s->runAt = SndNow();
    // A script started by a running one waits for the next pass, so a script that plays
    // itself cannot keep a pass going for ever.
    s->firstPass = s_sounds.scriptPass + 1;
    s_sounds.scriptHeap.push_back(s);
    s->inScriptHeap = true;
    return true;
}

// To be called until it returns true. The first call opens the task, sets SND_FLAG_STREAMING and
// returns false; later calls poll the task. True means that polling is over, not that it worked:
// on failure voice is still null.
bool SndSoundPrepareStream(CSoundImp* s) {
    if (!s->streamTask && !(s->info.flags & SND_FLAG_STREAMING)) {
        s->streamTask =
            reinterpret_cast<HDecodeTask>(SndCacheNewStreamTask(s->entry, s->info.flags));
        s->info.flags |= SND_FLAG_STREAMING;
        return false;
    }
    ASSERTMSG(s->streamTask || s->voice, "!(m_info.flags & SND_FLAG_STREAMING)");
    if (s->voice)
        return true;
    uintptr_t task = reinterpret_cast<uintptr_t>(s->streamTask);
    SndVoice* voice = nullptr;
    uint32_t bytes = 0;
    bool done = SndCachePollStreamTask(s->entry, &task, &voice, &bytes);
    s->streamTask = reinterpret_cast<HDecodeTask>(task);
    if (!done)
        return false;
    if (!voice) {
        // The stream could not open: the sound ends without a voice.
        s->isVirtual = false;
        return true;
    }
    s->voice = voice;
    s->streamBytes = bytes;
    s->streamCounted = true;
    s_sounds.streaming++;
    SndCacheAddStreamBuffer(s->entry, bytes);
    return true;
}

bool SndSoundIsPlaying(CSoundImp* s) {
    // A script between two waits and a virtual loop have no voice to ask, yet both are alive until
    // they are destroyed.
    if (s->script || s->isVirtual)
        return true;
    return s->voice && SndDev()->IsSoundPlaying(s->voice);
}

void SndSoundOnTypeVolume(CSoundImp* s, SndType type) {
    if (s->Type() == type)
        Reapply(s);
}

void SndSoundStop(CSoundImp* s, uint32_t fadeMs) {
    if (s->script)
        SndScriptStop(s->script, fadeMs);
    // The fade is given the voice before SndSoundDestroy releases it. The sound object and its
    // handle link go at once, whatever the fade time.
    if (fadeMs && s->voice)
        SndFadeOutVoice(s->voice, fadeMs, s->info.currentAtten);
    SndSoundDestroy(s);
}

// Lets the sound play on without its handle: the CSoundHandle destructor then finds no sound, so
// closing the handle no longer ends a loop or a script.
void SndSoundDetach(CSoundImp* s) {
    if (s->handle) {
        s->handle->sound = nullptr;
        s->handle = nullptr;
    }
}

void SndSoundSetVolume(CSoundImp* s, float volume) {
    s->info.handleAtten = SndVolumeToAttenuation(volume);
    Reapply(s);
    if (s->script)
        SndScriptSetVolume(s->script, volume);
}

bool SndSoundSetPosition(CSoundImp* s, const SndVec3& p) {
    if (!(s->info.flags & SND_FLAG_MOVING))
        return false;
    float dx = p.x - s->info.position.x, dy = p.y - s->info.position.y,
          dz = p.z - s->info.position.z;
    // The threshold is compared with a squared distance, so 4 stands for two units. An ignored
    // move leaves the stored position alone, so small steps add up: after one unit is ignored, a
    // second in the same direction reaches 4 and is taken.
    if (dx * dx + dy * dy + dz * dz < SndGetPreset().moveThreshold)
        return false;
    s->info.position = p;
    SndMarkVoicesDirty();
    if (s->voice)
        SndDev()->SetSoundPosition(s->voice, p);
    if (s->script)
        SndScriptSetPosition(s->script, p);
    return true;
}

float SndSoundGetLevel(CSoundImp* s) {
    if (s->script)
        return SndScriptGetLevel(s->script);
    return SndCacheGetLevel(s->entry);
}

SndScriptContext* SndSoundScript(CSoundImp* s) {
    return s->script;
}

bool SndSoundHasVoice(CSoundImp* s) {
    return s->voice != nullptr;
}

int32_t SndSoundHandleAtten(CSoundImp* s) {
    return s->info.handleAtten;
}

// ------------------------------------------------------------------------------------------------
// Handles

HSound SndPlayEx(const char16_t* path, SndPlayInfo* info) {
    HSound handle = nullptr;
    if (info->flags & SND_FLAG_NO_HANDLE) {
        ASSERT((info->flags & SND_FLAG_LOOPING) == 0);
        info->flags |= SND_FLAG_NO_HANDLE_INTERNAL;
    } else {
        handle = HandleCreate(new CSoundHandle, "HSound", SND_HANDLE_KEY, nullptr, nullptr);
    }
    // With sound off the caller still gets a handle, one that refers to no sound.
    if (!SndIsOff()) {
        if ((info->flags & SND_FLAG_DISTANCE) && info->distScale == 0.0f)
            info->flags &= ~SND_FLAG_DISTANCE;
        if ((info->flags & SND_FLAG_PAN) && (info->flags & SND_FLAG_3D))
            info->flags &= ~SND_FLAG_3D;
        SndCachePlay(path, handle, info->flags, *info);
    }
    return handle;
}

CSoundImp* SndHandleSound(HSound handle) {
    if (!handle)
        return nullptr;
    return HandleGetObjectT<CSoundHandle>(handle, SND_HANDLE_KEY)->sound;
}

// ------------------------------------------------------------------------------------------------
// Per-frame services

void SndSoundsCheckOneShots() {
    uint32_t now = SndNow();
    // Meets at most one live sound per call. Finished ones at the front are destroyed until a live
    // one turns up, which goes to the back and ends the loop. With A live, B finished and C live,
    // the first call moves A; the second destroys B and moves C. A finished sound may therefore
    // linger for some calls.
    while (!s_sounds.oneShots.empty()) {
        CSoundImp* s = s_sounds.oneShots.front();
        // With a set duration the time alone decides, whatever the voice is doing. The unsigned
        // difference stays right when the clock wraps.
        bool playing = (s->info.flags & SND_FLAG_DURATION) ? now - s->startMs < s->info.durationMs
                                                           : SndSoundIsPlaying(s);
        if (!playing) {
            SndSoundDestroy(s);
            continue;
        }
        s_sounds.oneShots.erase(s_sounds.oneShots.begin());
        s_sounds.oneShots.push_back(s);
        break;
    }
}

void SndSoundsServiceEnvelopes() {
    uint32_t now = SndNow();
    uint32_t interval = SndGetPreset().updateMs;
    // Sounds are taken out of envList inside the loop, so it walks a copy.
    std::vector<CSoundImp*> list = s_sounds.envList;
    for (CSoundImp* s : list) {
        // The last tick stands still while there is no voice, so a loop that was virtual for 3000
        // ms moves its envelopes on by at least that much at its next update.
        if (s->voice && now - s->lastEnvTick >= interval) {
            uint32_t ms = now - s->lastEnvTick;
            s->lastEnvTick = now;
            bool fin;
            if (s->info.flags & SND_FLAG_VOLUME_ENV) {
                int32_t a = int32_t(SndEnvelopeAdvance(&s->info.volumeEnv, ms, &fin));
                if (a != s->info.scriptAtten) {
                    s->info.scriptAtten = a;
                    Reapply(s);
                }
                if (fin)
                    s->info.flags &= ~SND_FLAG_VOLUME_ENV;
            }
            if (s->info.flags & SND_FLAG_PITCH_ENV) {
                float p = SndEnvelopeAdvance(&s->info.pitchEnv, ms, &fin);
                if (p != s->info.pitch) {
                    s->info.pitch = p;
                    SndDev()->SetFrequency(
                        s->voice, uint32_t(p * float(SndCacheGetFormat(s->entry).samplesPerSec)));
                }
                if (fin)
                    s->info.flags &= ~SND_FLAG_PITCH_ENV;
            }
            if (s->info.flags & SND_FLAG_PAN_ENV) {
                float p = SndEnvelopeAdvance(&s->info.panEnv, ms, &fin);
                if (p != s->info.pan) {
                    s->info.pan = p;
                    SndDev()->SetPan(s->voice, p);
                }
                if (fin)
                    s->info.flags &= ~SND_FLAG_PAN_ENV;
            }
        }
        constexpr uint32_t ENV_FLAGS =
            SND_FLAG_VOLUME_ENV | SND_FLAG_PITCH_ENV | SND_FLAG_PAN_ENV | SND_FLAG_FILTER;
        // Finished envelopes have cleared their flags, and the sound leaves the list when none is
        // left. The filter flag is not cleared here, so a filtered sound stays listed.
        if (!(s->info.flags & ENV_FLAGS)) {
            Remove(s_sounds.envList, s);
            s->inEnvList = false;
            continue;
        }
        if ((s->info.flags & SND_FLAG_FILTER) && s->voice && SndSoundIsPlaying(s)) {
            uint32_t ms = now - s->lastFilterTick;
            s->lastFilterTick = now;
            SndCacheFilterTick(s->entry, ms ? ms : 1);
        }
    }
}

void SndSoundsServiceEnvironment() {
    SndEnvironmentFrame();
    for (CSoundImp* s : s_sounds.heap) {
        if (!s->voice)
            continue;
        ComputeEnvironment(s);
        SndDev()->SetSoundEnvironment(s->voice, s->occlusion);
    }
}

// Shares out the voices of 3-D loops. Those out of range go virtual; the rest are sorted by
// category and then distance, and the nearest in a category play, up to its limit. With a limit of
// 2 and loops at squared distances 100, 400 and 900, the first two play and the third goes
// virtual.
void SndSoundsPrioritize() {
    std::vector<CSoundImp*> audible;
    const SndVec3& l = SndListenerPosition();
    for (CSoundImp* s : std::vector<CSoundImp*>(s_sounds.looping3d)) {
        if (IsAudible(s)) {
            float dx = s->info.position.x - l.x, dy = s->info.position.y - l.y,
                  dz = s->info.position.z - l.z;
            s->distSq = dx * dx + dy * dy + dz * dz;
            audible.push_back(s);
        } else {
            MakeVirtual(s);
        }
    }
    std::stable_sort(audible.begin(), audible.end(), [](const CSoundImp* a, const CSoundImp* b) {
        if (a->info.category != b->info.category)
            return a->info.category < b->info.category;
        return a->distSq < b->distSq;
    });
    uint32_t category = 0, count = 0;
    bool first = true;
    for (CSoundImp* s : audible) {
        if (first || s->info.category != category) {
            first = false;
            category = s->info.category;
            count = 0;
        }
        if (count < s->category->limit) {
            ++count;
            if (!s->script && s->isVirtual) {
                s->isVirtual = false;
                HeapInsert(s);
                if (!s->voice) {
                    s->voice = SndCacheCreateVoice(s->entry);
                    if (!s->voice) {
                        // The loop stays virtual and can be tried again at the next call. Its
                        // place in count remains used, so no farther loop fills it this time.
                        MakeVirtual(s);
                        continue;
                    }
                    s->info.currentAtten = ComputeAtten(s);
                    ComputeEnvironment(s);
                    SndMarkVoicesDirty();
                    SndDev()->PlaySound(s->info, SndCacheGetFormat(s->entry), s->voice);
                }
            }
        } else {
            MakeVirtual(s);
        }
    }
}

// Runs due scripts one at a time, earliest runAt first, and searches the list again after each,
// because a run may start scripts and so change the list. The pass number holds back newcomers: a
// script started during pass 7 gets firstPass 8.
void SndSoundsServiceScripts() {
    const uint32_t pass = ++s_sounds.scriptPass;
    for (;;) {
        uint32_t now = SndNow();
        // Differences are read as signed so that the order survives a clock wrap: a runAt of
        // 0xFFFFFFF0 at time 0x10 gives -32, which is due.
        CSoundImp* due = nullptr;
        for (CSoundImp* s : s_sounds.scriptHeap)
            if (int32_t(s->runAt - now) <= 0 && int32_t(pass - s->firstPass) >= 0 &&
                (!due || int32_t(s->runAt - due->runAt) < 0))
                due = s;
        if (!due)
            return;
        uint32_t wait = SndScriptRun(due->script);
        if (SndScriptTakeSignal(due->script))
            SndAddEnvironmentSound(due);
        if (!wait)
            SndSoundDestroy(due);
        else
            due->runAt = now + wait;
    }
}

void SndSoundsFadeAll(uint32_t fadeMs) {
    for (CSoundImp* s : s_sounds.heap)
        if (!s->isVirtual && s->voice)
            SndFadeOutVoice(s->voice, fadeMs, s->info.currentAtten);
}

// Takes the last element afresh each time, because SndSoundDestroy removes the sound from its
// lists; that also ends the loops. The final loop catches virtual sounds, which are not in the
// heap.
void SndSoundsDestroyAll() {
    while (!s_sounds.scriptHeap.empty())
        SndSoundDestroy(s_sounds.scriptHeap.back());
    while (!s_sounds.heap.empty())
        SndSoundDestroy(s_sounds.heap.back());
    while (!s_sounds.looping3d.empty())
        SndSoundDestroy(s_sounds.looping3d.back());
}

// Unlike SndSoundsDestroyAll, this keeps the script sounds and resets their contexts.
void SndSoundsRestartReset() {
    for (CSoundImp* s : s_sounds.scriptHeap)
        if (s->script)
            SndScriptReset(s->script);
    while (!s_sounds.heap.empty())
        SndSoundDestroy(s_sounds.heap.back());
    while (!s_sounds.looping3d.empty())
        SndSoundDestroy(s_sounds.looping3d.back());
}

// Includes sounds still waiting to start, but not scripts or virtual loops.
uint32_t SndSoundsCount() {
    return uint32_t(s_sounds.heap.size());
}

uint32_t SndSoundsStreaming() {
    return s_sounds.streaming;
}

uint32_t SndSoundsWaitingScripts() {
    return uint32_t(s_sounds.scriptHeap.size());
}

// Virtual loops are not reached here; SndSoundsPrioritize works out their attenuation when it
// gives them a new voice.
void SndSoundReapplyAll() {
    for (CSoundImp* s : s_sounds.heap)
        Reapply(s);
}
