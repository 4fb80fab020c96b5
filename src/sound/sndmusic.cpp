// Music: one streamed voice at a time. A new music fades the current one out first; the outside
// music library, when present, generates the music instead of the file.
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/riff.h"
#include "sound/musiclib/musiclib.h"
#include "sound/snd_local.h"
#include "sound/snddecode.h"
#include "sound/sndscript.h"

#include <algorithm>
#include <vector>

// Keeps a list of music in which only the front entry runs and the others wait. SndPlayMusic
// appends an entry and normally asks the front one to stop; repeated calls of SndMusicUpdate then
// move the front one through opening, preparing, playing and stopping. When it ends, the newest
// waiting entry takes over and the ones between are dropped. A handle and its music point at each
// other and either may go first, so each clears the other's pointer on its way out.
constexpr uint32_t MUSIC_HANDLE_KEY = HANDLE_KEY('a', 'm', 'u', 's');
constexpr uint32_t MUSIC_MAX_FADE_MS = 3500;

namespace {

// Stop can jump from any of the first three to one of the last two. MUSIC_STOPPING waits for the
// decode task to go; MUSIC_DONE makes the next StepMusic return false, which gets the music
// destroyed.
enum : uint32_t {
    MUSIC_OPENING = 0,
    MUSIC_PREPARING = 1,
    MUSIC_PLAYING = 2,
    MUSIC_STOPPING = 3,
    MUSIC_DONE = 4,
};

struct Music;

class CMusicHandle final : public CRefObject {
  public:
    // Null once the music is destroyed, or from the start when sound is off. SndIsMusicPlaying
    // depends on this.
    Music* music = nullptr;
    ~CMusicHandle() override;
};

struct Music {
    CMusicHandle* handle = nullptr;
    HDecodeTask task = nullptr;
    SndPlayInfo info;
    SndVoice* voice = nullptr;
    uint32_t state = MUSIC_OPENING;
    HFile file = nullptr;
    SndWaveFormat format{};
    void* data = nullptr;
    uint32_t dataBytes = 0;
    uint32_t lastTick = 0;
    // Used when a newer music or SndStopAllMusic ends this one; SndStopMusic puts its own time
    // here first.
    uint32_t fadeMs = 1000;
    uint32_t instance = 0;
    SndCategory* category = nullptr;
    std::vector<char16_t> path;
};

struct MusicState {
    std::vector<Music*> list; // the current music first
    // Passed to MusicLibStart when a music opens, so a value has to be set before that step to
    // count for it.
    int32_t params[6] = {1, 0, 0, 0, 0, 0};
};
MusicState s_music;

const SndMusicSourceProcs MUSICLIB_SOURCE = {
    .getFormat = MusicLibGetFormat,
    .getData = MusicLibGetData,
};

// Dropping the handle does not stop the music. It only keeps Destroy from writing to a handle that
// no longer exists.
CMusicHandle::~CMusicHandle() {
    if (music)
        music->handle = nullptr;
}

int32_t ComputeAtten(const Music* m) {
    return SndComputeAttenuation(SND_TYPE_MUSIC, m->info.handleAtten, m->info.scriptAtten,
                                 m->category->volume);
}

// Works without a voice too: the new value is stored, and the attenuation is computed again when
// playing starts. The device is called only if the result changed.
void Reapply(Music* m) {
    int32_t a = ComputeAtten(m);
    if (a != m->info.currentAtten) {
        m->info.currentAtten = a;
        if (m->voice)
            SndDev()->SetAttenuation(m->voice, a);
    }
}

void Destroy(Music* m) {
    if (m->handle) {
        m->handle->music = nullptr;
        m->handle = nullptr;
    }
    // The task may outlive this music; its callback must not reach it, and it goes before the
    // data it reads.
    if (m->task)
        SndSetTaskCallback(m->task, nullptr, 0);
    SndCloseDecodeTask(m->task);
    m->task = nullptr;
    // The lock was taken through the file, so it is given back before the file handle is closed.
    if (m->data) {
        FileUnlock(m->file, m->data);
        m->data = nullptr;
    }
    m->file = HandleCloseSafe(m->file);
    if (m->voice)
        SndDev()->ReleaseSound(m->voice);
    if (m->instance)
        MusicLibStop(m->instance);
    SndPlayInfoFree(&m->info);
    auto it = std::find(s_music.list.begin(), s_music.list.end(), m);
    if (it != s_music.list.end())
        s_music.list.erase(it);
    delete m;
}

// The argument is compared with the front of the list before it is dereferenced, so only the music
// now running can be marked done.
void OnTaskGone(uintptr_t arg) {
    Music* m = reinterpret_cast<Music*>(arg);
    if (!s_music.list.empty() && s_music.list.front() == m && m->state == MUSIC_STOPPING)
        m->state = MUSIC_DONE;
}

// Does nothing on a second call, so a fade that has begun keeps its length. The music itself stays
// in the list until SndMusicUpdate destroys it.
void Stop(Music* m) {
    if (m->state == MUSIC_STOPPING || m->state == MUSIC_DONE)
        return;
    if (m->voice) {
        // The fade has to be handed the voice before this music gives up its own reference to it.
        if (SndDev()->IsSoundPlaying(m->voice))
            SndFadeOutVoice(m->voice, m->fadeMs, m->info.currentAtten);
        SndDev()->ReleaseSound(m->voice);
        m->voice = nullptr;
    }
    if (m->task) {
        SndSetTaskCallback(m->task, OnTaskGone, reinterpret_cast<uintptr_t>(m));
        m->state = MUSIC_STOPPING;
    } else {
        m->state = MUSIC_DONE;
    }
}

bool StepMusic(Music* m) {
    switch (m->state) {
    case MUSIC_OPENING: {
        // The library is tried first unless SND_FLAG_AS_MUSIC asks for the file. An instance of 0
        // means that it did not start, and the file is opened in this same step.
        if (!(m->info.flags & SND_FLAG_AS_MUSIC)) {
            m->instance = MusicLibStart(s_music.params);
            if (m->instance) {
                m->task = SndNewMusicStreamTask(m->instance, &MUSICLIB_SOURCE);
                m->info.scriptAtten = MusicLibGetVolume(m->instance);
                m->state = MUSIC_PREPARING;
                return true;
            }
        }
        uint32_t error = 0;
        m->file = FileOpen(m->path.data(), FILE_OPEN_READ, &error);
        if (!m->file) {
            char text[300];
            SndPathText(m->path.data(), text, sizeof text);
            LogMsg(LOG_ERROR, "Music '%s' failed to open (%d)", text, int(error));
            return false;
        }
        m->state = MUSIC_PREPARING;
        return true;
    }
    case MUSIC_PREPARING:
        // Library music arrives here with a task already made. File music first comes through the
        // lower half, which waits for the read to finish and then makes the task.
        if (m->task) {
            SndVoice* voice = nullptr;
            uint32_t bytes = 0;
            if (!SndPollDecodeTask(&m->task, &voice, &bytes, &m->format))
                return true;
            // The task finished without giving a voice, so there is nothing to play and the caller
            // destroys the music.
            if (!voice)
                return false;
            m->voice = voice;
            m->info.currentAtten = ComputeAtten(m);
            SndDev()->PlaySound(m->info, m->format, m->voice);
            m->lastTick = SndNow();
            m->state = MUSIC_PLAYING;
            return true;
        }
        if (FileIsReadDone(m->file)) {
            m->data = FileLock(m->file, &m->dataBytes);
            // A sound script can't be decoded as music; like an empty file, it ends this entry.
            if (!m->dataBytes || RiffGetType(m->dataBytes, m->data) == SND_SCRIPT_RIFF_TYPE)
                return false;
            m->task = SndNewDecodeTask(m->data, m->dataBytes, m->info.flags, nullptr);
            ASSERTMSG(m->task, "m_decodeTask");
        }
        return true;
    case MUSIC_PLAYING: {
        uint32_t now = SndNow();
        // Envelope steps are at least 50 ms apart. The unsigned difference stays right when the
        // tick counter wraps, and the whole elapsed time is passed on, so late updates do not slow
        // the envelope.
        if (now - m->lastTick >= 50) {
            if ((m->info.flags & SND_FLAG_VOLUME_ENV) && m->info.volumeEnv.count) {
                bool fin;
                int32_t a =
                    int32_t(SndEnvelopeAdvance(&m->info.volumeEnv, now - m->lastTick, &fin));
                if (a != m->info.scriptAtten) {
                    m->info.scriptAtten = a;
                    Reapply(m);
                }
                if (fin)
                    m->info.flags &= ~SND_FLAG_VOLUME_ENV;
            }
            m->lastTick = now;
        }
        if (!SndDev()->IsSoundPlaying(m->voice))
            Stop(m);
        return true;
    }
    case MUSIC_STOPPING:
        return true;
    default:
        return false;
    }
}

} // namespace

// Only queues the music; the file is opened by a later SndMusicUpdate. With sound off the caller
// still gets a valid handle, one that reports nothing playing.
HMusic SndPlayMusic(const char16_t* path, const SndPlayInfo& info) {
    ASSERT(!(info.flags & SND_FLAG_NO_HANDLE));
    CMusicHandle* h = new CMusicHandle;
    HMusic handle = HandleCreate(h, "HMusic", MUSIC_HANDLE_KEY, nullptr, nullptr);
    if (SndIsOff())
        return handle;
    Music* m = new Music;
    SndPlayInfoCopy(&m->info, info);
    m->info.flags = (m->info.flags & ~(SND_FLAG_TYPE_MASK | SND_FLAG_NO_HANDLE_INTERNAL)) |
                    SND_TYPE_MUSIC | SND_FLAG_STREAMING | SND_FLAG_CATEGORY;
    m->info.category = SND_CATEGORY_MUSIC;
    m->category = SndFindOrCreateCategory(SND_CATEGORY_MUSIC);
    // The copy includes the terminating zero, since the path is later read as a plain string.
    m->path.assign(path, path + StrLen(path) + 1);
    m->handle = h;
    h->music = m;
    // A front music with SND_FLAG_KEEP plays to its end and the new one waits behind it.
    if (!s_music.list.empty() && !(s_music.list.front()->info.flags & SND_FLAG_KEEP))
        Stop(s_music.list.front());
    s_music.list.push_back(m);
    return handle;
}

// True from the moment of queueing until the music is destroyed, so it also covers waiting,
// loading and stopping.
bool SndIsMusicPlaying(HMusic handle) {
    return handle && HandleGetObjectT<CMusicHandle>(handle, MUSIC_HANDLE_KEY)->music != nullptr;
}

void SndSetMusicVolume(HMusic handle, float volume) {
    ASSERT(handle);
    Music* m = HandleGetObjectT<CMusicHandle>(handle, MUSIC_HANDLE_KEY)->music;
    if (!m)
        return;
    m->info.handleAtten = SndVolumeToAttenuation(volume);
    Reapply(m);
}

void SndStopMusic(uint32_t fadeMs) {
    if (s_music.list.empty())
        return;
    // Waiting entries go first, so that none of them starts once the front one has ended. Destroy
    // removes its entry from the list, which is what ends the loop.
    while (s_music.list.size() > 1)
        Destroy(s_music.list.back());
    Music* m = s_music.list.front();
    m->fadeMs = fadeMs > MUSIC_MAX_FADE_MS ? MUSIC_MAX_FADE_MS : fadeMs;
    Stop(m);
}

void SndStopAllMusic() {
    if (s_music.list.empty())
        return;
    while (s_music.list.size() > 1)
        Destroy(s_music.list.back());
    Stop(s_music.list.front());
}

void SndDestroyAllMusic() {
    while (!s_music.list.empty())
        Destroy(s_music.list.back());
}

void SndMusicOnTypeVolume(SndType type) {
    if (type == SND_TYPE_MUSIC && !s_music.list.empty())
        Reapply(s_music.list.front());
}

// The second argument is ignored, and a null pointer leaves its parameter as it was.
void SndMusicSetStateVariables(const int32_t* first, const int32_t*, const int32_t* third) {
    if (first)
        s_music.params[1] = *first;
    if (third)
        s_music.params[2] = *third;
}

void SndMusicSetParameters(int32_t a, int32_t b, int32_t c) {
    s_music.params[3] = a;
    s_music.params[4] = b;
    s_music.params[5] = c;
}

void SndMusicUpdate() {
    if (s_music.list.empty())
        return;
    Music* current = s_music.list.front();
    if (StepMusic(current))
        return;
    Destroy(current);
    if (s_music.list.empty())
        return;
    Music* newest = s_music.list.back();
    // Taken out before the loop so that it survives. With A, B and C in the list, the end of A
    // destroys B and leaves C to open on the next update.
    s_music.list.pop_back();
    while (!s_music.list.empty())
        Destroy(s_music.list.back());
    s_music.list.push_back(newest);
}

uint32_t SndMusicCount() {
    return uint32_t(s_music.list.size());
}
