// The sound cache: one entry per file variant holding its decoded voice (that every sound of the
// file duplicates), its compiled script, or the data of a streamed file. Idle entries stay in
// LRU order until the cached bytes exceed the budget.
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/riff.h"
#include "sound/snd_local.h"
#include "sound/snddecode.h"
#include "sound/sndscript.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

// Turns a play request into an entry in s_cache, loads its file in steps and starts the sounds
// that wait on it. SndCachePlay finds or creates the entry and runs ServiceEntry, whose LoadStep
// takes the file from open to read to decoded; SndCacheServicePending repeats this while a load is
// still running. Sounds attach and detach through SndCacheAddSound and SndCacheRemoveSound, which
// decide whether an entry sits in the LRU list that SndCacheTrim empties from the front. Bytes
// charged to an entry are also added to s_cache.bytes, so the two have to change together.
constexpr uint32_t SND_PATH_CHARS = 260;

struct CSndCacheImp {
    uint32_t hash = 0;
    std::vector<CSoundImp*> sounds;
    bool inLru = false;
    bool inPending = false;
    // False once the file proves missing, empty or impossible to turn into a voice or script. The
    // entry stays in the table, so later plays do not open the file again until the entry is
    // destroyed.
    bool usable = true;
    HFile file = nullptr;
    SndWaveFormat format{};
    uint32_t flags = 0;
    SndVoice* voice = nullptr;
    uint32_t cacheBytes = 0;
    SndScriptCode* script = nullptr;
    // The locked view of the file, which decode tasks read in place. It needs the open file, so it
    // is unlocked before the close.
    void* data = nullptr;
    uint32_t dataBytes = 0;
    uint32_t bufferBytes = 0;
    HDecodeTask task = nullptr;
    SndLevelFilter* filter = nullptr;
    float level = 0.0f;
    char16_t path[SND_PATH_CHARS] = {};
};

static struct {
    std::unordered_multimap<uint32_t, CSndCacheImp*> table;
    std::vector<CSndCacheImp*> lru;
    std::vector<CSndCacheImp*> pending;
    uint32_t bytes = 0;
    uint32_t budget = 0x4000000;
} s_cache;

static void ListRemove(std::vector<CSndCacheImp*>& list, CSndCacheImp* e) {
    auto it = std::find(list.begin(), list.end(), e);
    if (it != list.end())
        list.erase(it);
}

void SndCacheSetBudgetFromMemory(uint32_t physicalMb) {
    if (!physicalMb) {
        OsMemoryStatus status{};
        OsGetMemoryStatus(&status);
        physicalMb = status.totalPhys;
    }
    // The steps are 16 MiB below 272, 32 MiB below 400 and 64 MiB from there on: 256 gives 16 MiB,
    // 384 gives 32 MiB and 512 gives 64 MiB.
    if (physicalMb < 272)
        s_cache.budget = 0x1000000;
    else if (physicalMb < 400)
        s_cache.budget = 0x2000000;
    else
        s_cache.budget = 0x4000000;
}

uint32_t SndCacheBytes() {
    return s_cache.bytes;
}
uint32_t SndCacheBudget() {
    return s_cache.budget;
}
uint32_t SndCacheEntryCount() {
    return uint32_t(s_cache.table.size());
}
uint32_t SndCachePendingCount() {
    return uint32_t(s_cache.pending.size());
}

static void UnlockData(CSndCacheImp* e) {
    if (e->data) {
        ASSERTMSG(e->file, "m_file");
        FileUnlock(e->file, e->data);
        e->data = nullptr;
        e->dataBytes = 0;
    }
}

static void CloseFile(CSndCacheImp* e) {
    UnlockData(e);
    e->file = HandleCloseSafe(e->file);
}

static void SubtractBytes(CSndCacheImp* e, uint32_t bytes) {
    ASSERTMSG(s_cache.bytes >= bytes, "s_cacheBytes >= m_cacheBytes");
    s_cache.bytes -= bytes;
    e->cacheBytes -= bytes;
}

// Frees an entry that has no sounds left, even while its load is still running, and takes it out
// of the table and both lists. Erasing invalidates the table iterator, so callers that walk the
// table collect the entries first.
static void DestroyEntry(CSndCacheImp* e) {
    ASSERTMSG(e->sounds.empty(), "!m_sounds.Head()");
    if (e->voice) {
        SndDev()->ReleaseSound(e->voice);
        e->voice = nullptr;
    }
    SubtractBytes(e, e->cacheBytes);
    // The task goes before the data it reads.
    SndCloseDecodeTask(e->task);
    e->task = nullptr;
    CloseFile(e);
    if (e->script)
        SndScriptCodeRelease(e->script);
    if (e->filter)
        SndLevelFilterRelease(e->filter);
    auto range = s_cache.table.equal_range(e->hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == e) {
            s_cache.table.erase(it);
            break;
        }
    }
    ListRemove(s_cache.lru, e);
    ListRemove(s_cache.pending, e);
    delete e;
}

static void ReportMissing(const char16_t* path) {
    char text[300];
    SndPathText(path, text, sizeof text);
    LogMsg(LOG_ERROR, "Sound '%s' not found", text);
}

// An entry plays from decoded data it does not hold yet: no voice, script or stream of its own.
static bool WantsData(const CSndCacheImp* e) {
    return e->usable && !e->voice && !e->script && !(e->flags & SND_FLAG_STREAMING);
}

// Loads or polls the entry's data; the file stays open while its read or decode runs.
static void LoadStep(CSndCacheImp* e) {
    if (!WantsData(e))
        return;
    // Without a task the file is still being read; with one, only the poll below runs. Neither
    // waits: an unfinished read or decode returns, and a later service tries again.
    if (!e->task) {
        if (!e->file) {
            e->usable = false;
            return;
        }
        if (!FileIsReadDone(e->file))
            return;
        uint32_t bytes = 0;
        void* data = FileLock(e->file, &bytes);
        if (RiffGetType(bytes, data) == SND_SCRIPT_RIFF_TYPE) {
            e->script = SndScriptCodeLoad(e->path, data, bytes);
            if (e->script) {
                e->cacheBytes += bytes;
                s_cache.bytes += bytes;
            } else {
                e->usable = false;
            }
            FileUnlock(e->file, data);
            e->file = HandleCloseSafe(e->file);
            return;
        }
        SndType type = e->flags & SND_FLAG_TYPE_MASK;
        // Looping sounds, music and dialogue load in any case. Others need an audible type volume
        // and a free decode: with maxDecodes 4, a sound at volume 0.5 loads while three decodes
        // are in progress and is skipped while four are.
        bool load = (e->flags & SND_FLAG_LOOPING) || type == SND_TYPE_MUSIC ||
                    type == SND_TYPE_DIALOG ||
                    ((type >= SND_NUM_TYPES || SndGetVolume(type) >= 0.01f) &&
                     SndDecodesInProgress() < SndGetPreset().maxDecodes);
        if (!load || !bytes) {
            // A skipped play closes the file; the next play of this entry opens it again.
            FileUnlock(e->file, data);
            e->file = HandleCloseSafe(e->file);
            if (!bytes)
                e->usable = false;
            return;
        }
        e->data = data;
        e->dataBytes = bytes;
        if ((e->flags & SND_FLAG_FILTER) && !e->filter)
            e->filter = SndCreateLevelFilter(0);
        // No task is made for a streamed file here; SndCacheNewStreamTask does that later. The
        // file therefore stays open and its data locked until the entry is destroyed.
        if (SndMustStream(data, bytes, e->flags)) {
            e->flags |= SND_FLAG_STREAMING;
            return;
        }
        e->task = SndNewDecodeTask(data, bytes, e->flags, e->filter);
    }
    SndVoice* voice = nullptr;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    // A finished poll clears e->task. With no task left to read the data, CloseFile may unlock it
    // below.
    if (!SndPollDecodeTask(&e->task, &voice, &bytes, &format))
        return;
    e->usable = voice != nullptr;
    if (voice) {
        e->voice = voice;
        e->bufferBytes = bytes;
        e->format = format;
        e->cacheBytes += bytes;
        s_cache.bytes += bytes;
    }
    CloseFile(e);
}

static void ServiceEntry(CSndCacheImp* e) {
    // An entry whose earlier play was skipped reopens its file for this one.
    if (WantsData(e) && !e->file && !e->task) {
        bool waiting = false;
        for (CSoundImp* s : e->sounds)
            waiting |= SndSoundIsWaiting(s);
        if (waiting)
            e->file = FileOpen(e->path, FILE_OPEN_READ, nullptr);
    }
    LoadStep(e);
    // Until the data is read and decoded the sounds wait; starting them now would find no voice
    // and end them. The entry stays pending while its load runs, with or without sounds, so that
    // a sound stopped early leaves no read or decode behind to finish unpolled.
    const bool loading = WantsData(e) && (e->task || e->file);
    bool keepPending = loading;
    // Starting or destroying a sound can take it out of e->sounds, so the loop walks a copy.
    std::vector<CSoundImp*> sounds = e->sounds;
    for (CSoundImp* s : sounds) {
        if (!SndSoundIsWaiting(s) || loading)
            continue;
        // A stream that is not ready keeps the entry pending, so that SndCacheServicePending comes
        // back to this sound.
        if ((e->flags & SND_FLAG_STREAMING) && !SndSoundPrepareStream(s)) {
            keepPending = true;
            continue;
        }
        bool ok = e->script ? SndSoundStartScript(s, e->script) : SndSoundStart(s);
        // Sounds of a skipped or unusable file end here too, as there is no voice to start.
        if (!ok)
            SndSoundDestroy(s);
    }
    if (!keepPending) {
        ListRemove(s_cache.pending, e);
        e->inPending = false;
    } else if (!e->inPending) {
        s_cache.pending.push_back(e);
        e->inPending = true;
    }
    if (e->filter)
        SndLevelFilterReset(e->filter);
}

// An entry matches by path without regard to case and by the 0x700 bits of the flags, so plays of
// one path with 0x100 and 0x200 get two entries. A found entry keeps the flags of its first play,
// and those steer its loading.
void SndCachePlay(const char16_t* path, HSound handle, uint32_t flags, const SndPlayInfo& info) {
    char16_t copy[SND_PATH_CHARS];
    StrCopy(copy, path, SND_PATH_CHARS);
    uint32_t hash = StrHashI(copy);
    CSndCacheImp* entry = nullptr;
    auto range = s_cache.table.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        CSndCacheImp* e = it->second;
        if ((e->flags & 0x700) == (flags & 0x700) && !StrCmpI(e->path, copy)) {
            entry = e;
            break;
        }
    }
    if (entry) {
        // While the entry has a sound, playing or waiting, a once request is dropped before a
        // sound is made for the handle.
        if ((flags & SND_FLAG_ONCE) && !entry->sounds.empty())
            return;
    } else {
        entry = new CSndCacheImp;
        entry->hash = hash;
        entry->flags = flags;
        StrCopy(entry->path, copy, SND_PATH_CHARS);
        s_cache.table.emplace(hash, entry);
        uint32_t error = 0;
        entry->file = FileOpen(copy, FILE_OPEN_READ, &error);
        if (!entry->file) {
            ReportMissing(copy);
            entry->usable = false;
        }
        s_cache.pending.push_back(entry);
        entry->inPending = true;
    }
    SndSoundCreate(entry, handle, info);
    ServiceEntry(entry);
}

void SndCacheServicePending() {
    // Servicing one entry can change the list, so a copy is walked and each pointer is looked up
    // again before it is used.
    std::vector<CSndCacheImp*> pending = s_cache.pending;
    for (CSndCacheImp* e : pending)
        if (std::find(s_cache.pending.begin(), s_cache.pending.end(), e) != s_cache.pending.end())
            ServiceEntry(e);
}

void SndCacheTrim() {
    // Only entries without sounds are listed, so the total can stay over the budget while the
    // sounds in use need it. The front is the entry that has been idle longest.
    while (s_cache.bytes >= s_cache.budget && !s_cache.lru.empty())
        DestroyEntry(s_cache.lru.front());
}

void SndCacheOnTypeVolume(SndType type) {
    for (auto& [hash, e] : s_cache.table)
        for (CSoundImp* s : std::vector<CSoundImp*>(e->sounds))
            SndSoundOnTypeVolume(s, type);
}

// Destroys the entries that may hold a device voice and keeps compiled scripts. The sounds of the
// dropped entries have to be gone before the call, as DestroyEntry asserts.
void SndCacheDropVoices() {
    std::vector<CSndCacheImp*> drop;
    for (auto& [hash, e] : s_cache.table)
        if (!e->script)
            drop.push_back(e);
    for (CSndCacheImp* e : drop)
        DestroyEntry(e);
}

void SndCacheDestroy() {
    std::vector<CSndCacheImp*> all;
    for (auto& [hash, e] : s_cache.table)
        all.push_back(e);
    for (CSndCacheImp* e : all) {
        // Sounds still waiting in an entry cannot outlive it.
        while (!e->sounds.empty())
            SndSoundDestroy(e->sounds.back());
        DestroyEntry(e);
    }
    ASSERTMSG(s_cache.pending.empty(), "!s_pending.Head()");
    ASSERTMSG(s_cache.lru.empty(), "!s_lru.Head()");
    ASSERTMSG(!s_cache.bytes, "!s_cacheBytes");
}

// ------------------------------------------------------------------------------------------------
// Entry operations used by sounds

void SndCacheAddSound(CSndCacheImp* e, CSoundImp* sound) {
    e->sounds.push_back(sound);
    if (e->inLru) {
        ListRemove(s_cache.lru, e);
        e->inLru = false;
    }
}

// The last sound to leave puts the entry at the back of the LRU list, where it keeps its data for
// the next play.
void SndCacheRemoveSound(CSndCacheImp* e, CSoundImp* sound) {
    auto it = std::find(e->sounds.begin(), e->sounds.end(), sound);
    if (it != e->sounds.end())
        e->sounds.erase(it);
    if (e->sounds.empty() && !e->inLru) {
        s_cache.lru.push_back(e);
        e->inLru = true;
    }
}

SndVoice* SndCacheCreateVoice(CSndCacheImp* e) {
    if (!e->usable || !e->voice)
        return nullptr;
    ASSERT(!(e->flags & SND_FLAG_STREAMING));
    SndVoice* dup = SndDev()->DuplicateSound(e->voice);
    // When the device cannot duplicate the voice, the entry gives it up along with its bytes. It
    // stays usable, so WantsData is true again and a later play loads the file anew.
    if (!dup) {
        SndDev()->ReleaseSound(e->voice);
        e->voice = nullptr;
        SubtractBytes(e, e->cacheBytes);
    }
    return dup;
}

const SndWaveFormat& SndCacheGetFormat(CSndCacheImp* e) {
    return e->format;
}

const char16_t* SndCacheGetPath(CSndCacheImp* e) {
    return e->path;
}

bool SndCacheIsScript(CSndCacheImp* e) {
    return e->script != nullptr;
}

// The stream loops or ends as the sound that plays it asks, whatever the entry's first play was.
uintptr_t SndCacheNewStreamTask(CSndCacheImp* e, uint32_t soundFlags) {
    if (!e->data)
        return 0;
    return reinterpret_cast<uintptr_t>(
        SndNewDecodeTask(e->data, e->dataBytes, soundFlags | SND_FLAG_STREAMING, e->filter));
}

bool SndCachePollStreamTask(CSndCacheImp* e, uintptr_t* task, SndVoice** voice, uint32_t* bytes) {
    HDecodeTask h = reinterpret_cast<HDecodeTask>(*task);
    *voice = nullptr;
    if (!h)
        return true;
    SndWaveFormat format{};
    // A stream that opened keeps its handle after done, so *task stays set until its holder closes
    // it; a failed open leaves zero.
    bool done = SndPollDecodeTask(&h, voice, bytes, &format);
    *task = reinterpret_cast<uintptr_t>(h);
    if (done && *voice)
        e->format = format;
    return done;
}

// Charges a stream's buffer against the budget. SndCacheReleaseStreamBuffer has to follow with the
// same size, or the entry stays charged until it is destroyed.
void SndCacheAddStreamBuffer(CSndCacheImp* e, uint32_t bytes) {
    e->bufferBytes = bytes;
    e->cacheBytes += bytes;
    s_cache.bytes += bytes;
}

void SndCacheReleaseStreamBuffer(CSndCacheImp* e, uint32_t bytes) {
    ASSERTMSG(s_cache.bytes >= bytes, "s_cacheBytes >= m_bufferSize");
    ASSERTMSG(e->cacheBytes >= bytes, "m_cacheBytes >= m_bufferSize");
    s_cache.bytes -= bytes;
    e->cacheBytes -= bytes;
}

void SndCacheFilterTick(CSndCacheImp* e, uint32_t ms) {
    if (!e->filter)
        return;
    SndLevelFilterSetStep(e->filter, ms);
    // The level is read once per tick and kept, so calls of SndCacheGetLevel between ticks agree.
    e->level = SndLevelFilterRead(e->filter);
}

float SndCacheGetLevel(CSndCacheImp* e) {
    return e->filter ? e->level : 0.0f;
}
