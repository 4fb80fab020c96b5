// The decode thread and its three kinds of task: whole decodes, streams and fades.
#include "sound/snddecode.h"

#include "os/osevent.h"
#include "os/thread.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "sound/mp3/mp3api.h"
#include "sound/musiclib/musiclib.h"
#include "sound/snd_local.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t WAIT_INFINITE = 0xFFFFFFFF;
constexpr uint32_t STREAM_FRAMES = 152;
// Bytes a refill leaves free before the play position, so that it stops short of the sound being
// played.
constexpr uint32_t STREAM_GUARD = 32;

class Task;

} // namespace

// Links the holder of an HDecodeTask with its task. The holder owns it and frees it through
// SndCloseDecodeTask; DestroyTask clears the pointer if the task goes first, and a poll then
// reports the end without a voice.
struct SndTaskHandle {
    std::atomic<Task*> task{nullptr};
};

namespace {

// One job of the decode thread. The thread runs Process outside the lock until it returns false
// and then moves the task to the finished list, where Collect deletes it once it has no owner or
// has a callback. The voice, its size and its format are filled in before done is set, so
// SndPollDecodeTask reads them only after seeing done.
class Task {
  public:
    virtual ~Task() {
        if (filter)
            SndLevelFilterRelease(filter);
        if (voice)
            SndDev()->ReleaseSound(voice);
    }
    // True: keep the task.
    virtual bool Process() = 0;
    virtual uint32_t WaitMs() const = 0;
    virtual bool IsStream() const { return false; }
    // Has work to do now, whatever its wait says (tests drain such tasks).
    virtual bool Ready() const { return false; }

    std::atomic<SndTaskHandle*> owner{nullptr};
    uint32_t flags = 0;
    SndVoice* voice = nullptr;
    std::atomic<bool> done{false};
    uint32_t bufferBytes = 0;
    SndWaveFormat format{};
    SndLevelFilter* filter = nullptr;
    std::atomic<SndTaskCallback> callback{nullptr};
    uintptr_t callbackArg = 0;
};

// ------------------------------------------------------------------------------------------------

class FadeTask final : public Task {
  public:
    uint32_t fadeMs = 0;
    uint32_t startMs = 0;
    int32_t startAtten = 0;

    bool Process() override {
        uint32_t now = SndNow();
        // The volume falls in a line from 1 to 0: 50 ms into a 200 ms fade, t is 0.75. A length of
        // zero divides by 1 instead, so such a fade ends at the first pass at least one
        // millisecond after its start.
        float t = 1.0f - float(now - startMs) / float(fadeMs ? fadeMs : 1);
        if (t < 0)
            t = 0;
        int32_t atten = SndVolumeToAttenuation(t > 1 ? 1 : t) + startAtten;
        SndDev()->SetAttenuation(voice, atten < SND_ATTEN_MIN ? SND_ATTEN_MIN : atten);
        appliedAt = now;
        applied = true;
        return t > 0;
    }
    uint32_t WaitMs() const override { return 50; }
    // Behind the clock: the level of the present moment is not applied yet.
    bool Ready() const override { return !applied.load() || appliedAt.load() != SndNow(); }

  private:
    std::atomic<uint32_t> appliedAt{0};
    std::atomic<bool> applied{false};
};

// ------------------------------------------------------------------------------------------------

std::atomic<uint32_t> s_decodesInProgress{0};

const SndCodecProcs* CurrentCodec();

class DecodeTask final : public Task {
  public:
    DecodeTask(const void* data, uint32_t bytes) : m_bytes(bytes) {
        // Counted from construction to destruction, so a finished decode still counts against
        // maxDecodes until Collect deletes it.
        s_decodesInProgress++;
        const SndCodecProcs* codec = CurrentCodec();
        m_codec = codec;
        m_state = calloc(1, codec->stateBytes ? codec->stateBytes : 1);
        uint32_t startSkip = 0, endSkip = 0;
        const uint8_t* start = static_cast<const uint8_t*>(data);
        uint32_t size = bytes;
        if (SndReadGaplessHeader(data, bytes, &startSkip, &endSkip)) {
            start += 11;
            size -= 11;
        }
        m_startSkip = startSkip;
        m_endSkip = endSkip;
        // The open runs on the caller's thread, so the format is known before the task is queued
        // and SetFilter can set up the filter with it.
        m_open = codec->open(m_state, start, size, &format);
        // Room for 16 times the file size, at most 64 MiB: a 1 MiB file reserves 16 MiB, and the
        // cap is reached at 4 MiB. Longer output still makes the buffer grow.
        m_pcm.reserve(size_t(bytes) * 16 > (64u << 20) ? (64u << 20) : size_t(bytes) * 16);
        if (filter)
            SndLevelFilterInit(filter, format, bytes);
    }
    ~DecodeTask() override {
        s_decodesInProgress--;
        free(m_state);
    }

    void SetFilter(SndLevelFilter* f) {
        filter = f;
        if (filter)
            SndLevelFilterInit(filter, format, m_bytes);
    }

    bool Process() override {
        // A closed owner may free the data at once: not another byte of it is read.
        if (!m_open || !owner.load()) {
            // Set on failure as well, with voice still null, or a poll would wait for ever.
            done = true;
            return false;
        }
        // A pass decodes at most decodeFrames frames. The task then goes to the back of the queue,
        // so that streams and fades get their turn.
        uint32_t frames = SndGetPreset().decodeFrames;
        uint32_t frameBytes = 4608;
        for (uint32_t i = 0; i < frames; ++i) {
            size_t at = m_pcm.size();
            m_pcm.resize(at + frameBytes);
            uint8_t* dst = m_pcm.data() + at;
            uint32_t room = frameBytes;
            // The codec lowers room by what it writes, and the buffer is cut back to that: 608
            // left of 4608 keeps 4000 bytes. dst is taken anew each time because the resize may
            // move the buffer.
            int result = m_codec->decode(m_state, &dst, &room);
            m_pcm.resize(at + (frameBytes - room));
            if (result <= 0)
                return Finish();
        }
        return true;
    }
    uint32_t WaitMs() const override { return 1; }
    bool Ready() const override { return !done.load(); }

  private:
    bool Finish() {
        // Skips are turned from samples into bytes: at 16 bits, skips of 1000 and 500 cut 2000 and
        // 1000 bytes from 10000 decoded ones and keep 7000. The 64-bit sums cannot wrap for large
        // skips.
        uint32_t bps = format.bitsPerSample / 8;
        uint64_t head = uint64_t(m_startSkip) * bps;
        uint64_t tail = uint64_t(m_endSkip) * bps;
        // Skips longer than the decoded data leave nothing rather than reading before it.
        uint64_t size = m_pcm.size();
        uint64_t keep = head + tail >= size ? 0 : size - head - tail;
        if (keep) {
            voice = SndDev()->CreateSound(flags, format, uint32_t(keep), m_pcm.data() + head);
            if (voice) {
                bufferBytes = uint32_t(keep);
                if (filter)
                    SndLevelFilterProcess(filter, m_pcm.data() + head, uint32_t(keep));
            }
        }
        // The swap frees the memory now, where clear would hold it until the task is deleted.
        std::vector<uint8_t>().swap(m_pcm);
        done = true;
        return false;
    }

    uint32_t m_bytes;
    const SndCodecProcs* m_codec;
    void* m_state = nullptr;
    bool m_open = false;
    uint32_t m_startSkip = 0;
    uint32_t m_endSkip = 0;
    std::vector<uint8_t> m_pcm;
};

// ------------------------------------------------------------------------------------------------

class StreamTask final : public Task {
  public:
    // An MPEG source.
    StreamTask(const void* data, uint32_t bytes) : m_data(data), m_bytes(bytes) {
        m_codec = CurrentCodec();
        m_state = calloc(1, m_codec->stateBytes ? m_codec->stateBytes : 1);
    }
    // An outside-library source.
    StreamTask(uint32_t instance, const SndMusicSourceProcs* procs)
        : m_instance(instance), m_music(procs) {}
    ~StreamTask() override { free(m_state); }

    bool IsStream() const override { return true; }
    uint32_t WaitMs() const override { return 166; }
    bool Ready() const override {
        // The voice and the chunk are the thread's until it marks the open done.
        if (!done.load() || !owner.load() || callback.load())
            return true;
        if (!voice)
            return false;
        uint32_t pos = 0;
        if (m_ended.load() || !SndDev()->GetPlayPosition(voice, &pos))
            return false;
        // This is the test of Refill and has to change with it, or SndDecodeThreadDrain would wait
        // for a stream that has nothing to write.
        uint32_t free = (pos + bufferBytes - m_cursor.load()) % bufferBytes;
        return free >= m_chunk + STREAM_GUARD;
    }

    bool Process() override {
        // A closed owner may free the data at once: not another byte of it is read.
        if (!owner.load()) {
            done = true;
            return false;
        }
        bool ok;
        // The first pass opens the source and fills the whole buffer, and later ones refill it.
        // done marks the open as over even if it failed, in which case voice is null.
        if (!voice) {
            ok = Open();
            done = true;
        } else {
            ok = Refill();
        }
        // A close or a callback that came in during the pass ends the task now rather than at the
        // next one.
        return ok && owner.load() && !callback.load();
    }

  private:
    bool OpenSource() {
        if (m_music)
            return m_music->getFormat(m_instance, &format);
        const uint8_t* start = static_cast<const uint8_t*>(m_data);
        uint32_t size = m_bytes;
        uint32_t s0, s1;
        if (SndReadGaplessHeader(m_data, m_bytes, &s0, &s1)) {
            start += 11;
            size -= 11;
        }
        // Clearing the state lets the same code serve the first open and the restarts made by
        // AtEnd.
        memset(m_state, 0, m_codec->stateBytes);
        return m_codec->open(m_state, start, size, &format);
    }

    bool Open() {
        if (!OpenSource())
            return false;
        flags |= SND_FLAG_STREAMING;
        if (m_music) {
            // An outside source gets four seconds of buffer, cut to whole blocks and refilled in
            // hundredths: 176400 bytes a second give 705600 bytes and chunks of 7056.
            bufferBytes = format.avgBytesPerSec * 4;
            if (format.blockAlign)
                bufferBytes -= bufferBytes % format.blockAlign;
            m_chunk = bufferBytes / 100;
        } else {
            m_chunk = m_codec->frameBytes(format.samplesPerSec, format.channels, 2);
            bufferBytes = STREAM_FRAMES * m_chunk;
        }
        // Refill divides by both values, so a format that yields zero fails the open here.
        if (!bufferBytes || !m_chunk)
            return false;
        SndVoice* v = SndDev()->CreateSound(flags, format, bufferBytes, nullptr);
        if (!v)
            return false;
        if (filter)
            SndLevelFilterInit(filter, format, bufferBytes);
        void* part = nullptr;
        uint32_t partBytes = 0;
        if (!SndDev()->LockSound(v, 0, bufferBytes, &part, &partBytes, nullptr, nullptr)) {
            // The voice member is not set yet, so the destructor would not release this one.
            SndDev()->ReleaseSound(v);
            return false;
        }
        uint32_t got = Read(static_cast<uint8_t*>(part), partBytes);
        if (filter)
            SndLevelFilterProcess(filter, part, got);
        memset(static_cast<uint8_t*>(part) + got, 0, partBytes - got);
        SndDev()->UnlockSound(v, part, partBytes, nullptr, 0);
        m_cursor = 0;
        voice = v;
        // A source that fits into the buffer has already ended, and a looping buffer would play it
        // again.
        if (m_ended)
            SndDev()->StopLooping(v);
        return true;
    }

    bool Refill() {
        // The pass that meets the end still returns true; the next one stops here and retires the
        // task.
        if (m_ended)
            return false;
        uint32_t pos = 0;
        if (!SndDev()->GetPlayPosition(voice, &pos))
            return true;
        // Free space runs from the write cursor forward to the play position. In a ring of 152000
        // bytes with chunks of 1000, a cursor at 150000 and a position of 5000 give 7000 free;
        // 6000 are written, in two parts across the end, and the cursor moves to 4000. Adding
        // bufferBytes first keeps the unsigned difference from wrapping.
        uint32_t free = (pos + bufferBytes - m_cursor) % bufferBytes;
        if (free < m_chunk + STREAM_GUARD)
            return true;
        uint32_t bytes = (free - STREAM_GUARD) / m_chunk * m_chunk;
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t b1 = 0, b2 = 0;
        if (!SndDev()->LockSound(voice, m_cursor, bytes, &p1, &b1, &p2, &b2))
            return true;
        FillPart(p1, b1);
        if (p2 && b2)
            FillPart(p2, b2);
        SndDev()->UnlockSound(voice, p1, b1, p2, b2);
        m_cursor = (m_cursor + bytes) % bufferBytes;
        if (m_ended)
            SndDev()->StopLooping(voice);
        return true;
    }

    void FillPart(void* part, uint32_t bytes) {
        // If the source ends in the first part, the second is still zeroed, so that no old sound
        // stays in the locked range.
        uint32_t got = m_ended ? 0 : Read(static_cast<uint8_t*>(part), bytes);
        if (filter && got)
            SndLevelFilterProcess(filter, part, got);
        memset(static_cast<uint8_t*>(part) + got, 0, bytes - got);
    }

    // Fills as much of dest as the source gives; sets m_ended when the source stops.
    uint32_t Read(uint8_t* dest, uint32_t bytes) {
        ASSERT(dest);
        if (m_music) {
            // For an outside source a short read is not the end, only an empty one is. The caller
            // zeroes what is missing.
            uint32_t got = m_music->getData(m_instance, dest, bytes);
            if (!got)
                m_ended = true;
            return got;
        }
        uint32_t done = 0;
        bool restarted = false;
        while (done < bytes) {
            // Bytes left from the last frame go out first: if 1000 are wanted and a frame gives
            // 4608, 1000 are copied and 3608 wait for the next call.
            if (m_carryBytes > m_carryAt) {
                uint32_t have = m_carryBytes - m_carryAt;
                uint32_t take = have < bytes - done ? have : bytes - done;
                memcpy(dest + done, m_carry + m_carryAt, take);
                m_carryAt += take;
                done += take;
                continue;
            }
            // Frames decode whole into the carry, which spills over part boundaries.
            uint8_t* dst = m_carry;
            uint32_t room = sizeof m_carry;
            if (m_codec->decode(m_state, &dst, &room) > 0) {
                m_carryAt = 0;
                m_carryBytes = uint32_t(sizeof m_carry) - room;
                restarted = false;
                continue;
            }
            if (!AtEnd(&restarted))
                break;
        }
        return done;
    }

    // End of the data: a looping or timed sound starts over, any other stops.
    bool AtEnd(bool* restarted) {
        // Only a decoded frame clears the restarted flag, so a source that reopens but yields
        // nothing ends the stream instead of looping for ever.
        if ((flags & (SND_FLAG_LOOPING | SND_FLAG_DURATION)) && !*restarted) {
            *restarted = true;
            if (OpenSource())
                return true;
        }
        m_ended = true;
        return false;
    }

    const void* m_data = nullptr;
    uint32_t m_bytes = 0;
    uint32_t m_instance = 0;
    const SndMusicSourceProcs* m_music = nullptr;
    const SndCodecProcs* m_codec = nullptr;
    void* m_state = nullptr;
    uint32_t m_chunk = 0;
    std::atomic<uint32_t> m_cursor{0};
    std::atomic<bool> m_ended{false};
    uint8_t m_carry[4608];
    uint32_t m_carryAt = 0;
    uint32_t m_carryBytes = 0;
};

// ------------------------------------------------------------------------------------------------

struct DecodeThreadState {
    // Guards both lists, busy and processing. It is not held while Process or a callback runs.
    std::mutex lock;
    std::condition_variable idle;
    std::list<Task*> queue;
    std::list<Task*> finished;
    std::atomic<bool> running{false};
    bool busy = false;
    Task* processing = nullptr; // the task the thread runs outside the lock
    HThread thread = 0;
    COsEvent* wake = nullptr;
    uint32_t lastCollect = 0;
    bool collectedOnce = false;
    const SndCodecProcs* codec = nullptr;
};

DecodeThreadState s_dt;

const SndCodecProcs MP3_CODEC = {
    .stateBytes = uint32_t(sizeof(Mp3Stream)),
    .open =
        [](void* state, const void* data, uint32_t bytes, SndWaveFormat* format) {
            return Mp3Open(static_cast<Mp3Stream*>(state), data, bytes, format) != 0;
        },
    .decode =
        [](void* state, uint8_t** dst, uint32_t* dstBytes) {
            return Mp3Decode(static_cast<Mp3Stream*>(state), dst, dstBytes);
        },
    .frameBytes = Mp3GetFrameBytes,
};

const SndCodecProcs* CurrentCodec() {
    return s_dt.codec ? s_dt.codec : &MP3_CODEC;
}

uint32_t RunQueue() {
    std::unique_lock<std::mutex> guard(s_dt.lock);
    uint32_t wait = WAIT_INFINITE;
    // The count is taken first, so tasks put back at the end run once per pass. The result is the
    // shortest wait of the tasks kept: a decode (1), a fade (50) and a stream (166) give 1, and
    // none gives an infinite wait.
    size_t count = s_dt.queue.size();
    s_dt.busy = true;
    for (size_t i = 0; i < count && !s_dt.queue.empty(); ++i) {
        Task* task = s_dt.queue.front();
        s_dt.queue.pop_front();
        s_dt.processing = task;
        guard.unlock();
        bool keep = task->Process();
        guard.lock();
        // Cleared before the notify, so that a SndCloseDecodeTask waiting for this task sees that
        // the pass is over.
        s_dt.processing = nullptr;
        s_dt.idle.notify_all();
        if (keep) {
            s_dt.queue.push_back(task);
            uint32_t w = task->WaitMs();
            if (w < wait)
                wait = w;
        } else {
            s_dt.finished.push_back(task);
        }
    }
    s_dt.busy = false;
    s_dt.idle.notify_all();
    return wait;
}

uint32_t ThreadProcDecode(ThreadRecord*) {
    uint32_t wait = WAIT_INFINITE;
    for (;;) {
        s_dt.wake->Wait(wait);
        if (!s_dt.running.load() || SndDev()->HasFatalError())
            break;
        wait = RunQueue();
    }
    return 0;
}

void Queue(Task* task) {
    {
        std::lock_guard<std::mutex> guard(s_dt.lock);
        s_dt.queue.push_back(task);
    }
    if (s_dt.wake)
        s_dt.wake->Set();
}

// The callback is copied before the delete and runs after it, so the task no longer uses its data
// by then. Once running is false, as in SndDecodeThreadStop, it is not called.
void DestroyTask(Task* task) {
    if (SndTaskHandle* owner = task->owner.load())
        owner->task = nullptr;
    SndTaskCallback cb = task->callback.load();
    uintptr_t arg = task->callbackArg;
    delete task;
    if (cb && s_dt.running.load())
        cb(arg);
}

HDecodeTask MakeHandle(Task* task) {
    SndTaskHandle* h = new SndTaskHandle;
    h->task = task;
    task->owner = h;
    return h;
}

} // namespace

void SndSetCodec(const SndCodecProcs* procs) {
    // The table is not copied and has to outlive its tasks, which keep the pointer they took at
    // construction. Null brings the MP3 codec back for tasks made later.
    s_dt.codec = procs;
}

const SndCodecProcs& SndGetCodec() {
    return *CurrentCodec();
}

bool SndReadGaplessHeader(const void* data, uint32_t bytes, uint32_t* startSkip,
                          uint32_t* endSkip) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    *startSkip = *endSkip = 0;
    // The header takes 11 bytes: three letters and two 32-bit counts, low byte first, so that 0x51
    // 0x04 0 0 reads as 1105. Shorter data or other letters leave both skips at 0.
    if (bytes <= 10 || p[0] != 'A' || p[1] != 'M' || p[2] != 'P')
        return false;
    *startSkip = uint32_t(p[3]) | uint32_t(p[4]) << 8 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 24;
    *endSkip = uint32_t(p[7]) | uint32_t(p[8]) << 8 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 24;
    return true;
}

bool SndDecodeThreadStart() {
    Mp3Startup();
    MusicLibLoad();
    ASSERT(!s_dt.thread);
    if (!s_dt.wake)
        s_dt.wake = new COsEvent(false);
    s_dt.running = true;
    s_dt.collectedOnce = false;
    s_dt.thread = ThreadCreate(ThreadProcDecode, 0, u"DsDecodeThread");
    return s_dt.thread != 0;
}

void SndDecodeThreadStop() {
    if (s_dt.thread) {
        // The flag goes down before the event is set, because the thread checks it on waking.
        // After the join no pass is running, so the tasks can be deleted below, owned ones
        // included.
        s_dt.running = false;
        s_dt.wake->Set();
        ThreadWaitAndClose(s_dt.thread);
        s_dt.thread = 0;
    }
    std::list<Task*> all;
    {
        std::lock_guard<std::mutex> guard(s_dt.lock);
        all.splice(all.end(), s_dt.queue);
        all.splice(all.end(), s_dt.finished);
    }
    for (Task* task : all)
        DestroyTask(task);
    MusicLibUnload();
}

bool SndDecodeThreadRunning() {
    return s_dt.thread != 0;
}

HDecodeTask SndNewDecodeTask(const void* data, uint32_t bytes, uint32_t flags,
                             SndLevelFilter* filter) {
    ASSERTMSG(data, "fileDataPtr");
    Task* task;
    if (flags & SND_FLAG_STREAMING) {
        task = new StreamTask(data, bytes);
        task->filter = filter;
    } else {
        DecodeTask* d = new DecodeTask(data, bytes);
        d->SetFilter(filter);
        task = d;
    }
    // The destructor of the task releases the filter, so the task needs a reference of its own.
    if (filter)
        SndLevelFilterAddRef(filter);
    task->flags = flags;
    HDecodeTask h = MakeHandle(task);
    Queue(task);
    return h;
}

HDecodeTask SndNewMusicStreamTask(uint32_t instance, const SndMusicSourceProcs* procs) {
    ASSERTMSG(instance && procs, "m_context");
    Task* task = new StreamTask(instance, procs);
    task->flags = SND_FLAG_STREAMING;
    HDecodeTask h = MakeHandle(task);
    Queue(task);
    return h;
}

bool SndPollDecodeTask(HDecodeTask* handle, SndVoice** voice, uint32_t* bytes,
                       SndWaveFormat* format) {
    ASSERT(handle && *handle);
    ASSERTMSG(format, "wfx");
    *voice = nullptr;
    Task* task = (*handle)->task.load();
    if (!task) {
        SndCloseDecodeTask(*handle);
        *handle = nullptr;
        return true;
    }
    if (!task->done.load())
        return false;
    if (task->voice) {
        SndDev()->AddRefSound(task->voice);
        *voice = task->voice;
        *bytes = task->bufferBytes;
        *format = task->format;
    }
    // A stream that opened keeps its handle, as closing it would stop the refills. Whole decodes
    // and failed opens need no further poll and give theirs up.
    if (!(task->IsStream() && task->voice)) {
        SndCloseDecodeTask(*handle);
        *handle = nullptr;
    }
    return true;
}

void SndCloseDecodeTask(HDecodeTask handle) {
    if (!handle)
        return;
    if (Task* task = handle->task.load()) {
        // Owner is cleared before the wait: a pass that starts later sees the null and leaves the
        // data alone, so only one already running has to be waited for.
        task->owner = nullptr;
        // The owner frees the task's data next: let a pass that already began finish.
        std::unique_lock<std::mutex> guard(s_dt.lock);
        s_dt.idle.wait(guard, [task] { return s_dt.processing != task; });
    }
    delete handle;
}

void SndFadeOutVoice(SndVoice* voice, uint32_t fadeMs, int32_t startAtten) {
    ASSERTMSG(voice, "buffer");
    FadeTask* task = new FadeTask;
    // The fade holds its own reference, so the caller may release the voice at once. With no
    // owner, Collect takes the task as soon as it has finished.
    SndDev()->AddRefSound(voice);
    task->voice = voice;
    task->fadeMs = fadeMs;
    task->startMs = SndNow();
    task->startAtten = startAtten;
    Queue(task);
}

void SndSetTaskCallback(HDecodeTask handle, SndTaskCallback callback, uintptr_t arg) {
    ASSERT(handle);
    Task* task = handle->task.load();
    if (!task) {
        if (callback)
            callback(arg);
        return;
    }
    // The argument is stored before the callback, because a set callback is what tells the thread
    // and Collect to end the task. The wake spares a stream its 166 ms wait.
    task->callbackArg = arg;
    task->callback = callback;
    if (callback && s_dt.wake)
        s_dt.wake->Set();
}

bool SndMustStream(const void* data, uint32_t bytes, uint32_t flags) {
    // Up to 256 KiB are decoded whole. Larger files are too if they have gapless skips and loop or
    // have a duration, since a stream does not apply the skips: 300000 bytes with a skip of 1105
    // stream when played once but not when looped.
    if (bytes <= 262144)
        return false;
    uint32_t s0 = 0, s1 = 0;
    SndReadGaplessHeader(data, bytes, &s0, &s1);
    bool gapless = s0 || s1;
    return !gapless || !(flags & (SND_FLAG_LOOPING | SND_FLAG_DURATION));
}

static void Collect(bool force) {
    uint32_t now = SndNow();
    // Unforced calls within 166 ms of the last collection do nothing. The unsigned difference
    // stays right when the clock wraps.
    if (!force && s_dt.collectedOnce && now - s_dt.lastCollect < 166)
        return;
    s_dt.collectedOnce = true;
    s_dt.lastCollect = now;
    std::vector<Task*> taken;
    {
        std::lock_guard<std::mutex> guard(s_dt.lock);
        // The count bounds the loop, because tasks that are still owned go back to the end of the
        // same list.
        size_t count = s_dt.finished.size();
        for (size_t i = 0; i < count; ++i) {
            Task* task = s_dt.finished.front();
            s_dt.finished.pop_front();
            if (task->owner.load() && !task->callback.load()) {
                s_dt.finished.push_back(task);
                continue;
            }
            taken.push_back(task);
        }
    }
    // Tasks are deleted outside the lock, since a callback may queue or close other tasks and both
    // take it.
    for (Task* task : taken)
        DestroyTask(task);
}

void SndCollectFinishedTasks() {
    Collect(false);
}

void SndCollectFinishedTasksNow() {
    Collect(true);
}

uint32_t SndDecodesInProgress() {
    return s_decodesInProgress.load();
}

// Wakes the thread until no queued task is ready and no pass is running. The wait is limited to 20
// ms because a task can become ready through the clock or the play position, which notify nobody.
void SndDecodeThreadDrain() {
    if (!s_dt.thread)
        return;
    std::unique_lock<std::mutex> guard(s_dt.lock);
    for (;;) {
        bool ready = false;
        for (Task* t : s_dt.queue)
            if (t->Ready())
                ready = true;
        if (!ready && !s_dt.busy)
            return;
        guard.unlock();
        s_dt.wake->Set();
        guard.lock();
        s_dt.idle.wait_for(guard, std::chrono::milliseconds(20));
    }
}
