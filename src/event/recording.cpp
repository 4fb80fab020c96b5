#include "event/recording.h"

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "event/event_local.h"
#include "os/osinput.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> s_noReplayProcs{false};
void NoWhileWaiting() {
    if (UpcallFirstMiss(&s_noReplayProcs))
        LogMissingService("Event replay: nothing runs while a request is awaited");
}
constexpr EventReplayProcs s_nullReplayProcs = {
    .whileWaiting = NoWhileWaiting,
};
constinit CUpcall<EventReplayProcs> s_replayProcs(&s_nullReplayProcs);

constexpr uint32_t EVENT_LOG_IDS = EVENT_LOG_SOURCE_FLAG; // ids fit the header byte's 7 bits
static_assert(EVENT_IDS <= EVENT_LOG_IDS);

EventLogChunk* ChunkAlloc(uint32_t bytes) {
    uint32_t dataSize = EVENT_LOG_CHUNK_BYTES;
    if (bytes > dataSize)
        dataSize = (bytes + EVENT_LOG_CHUNK_ROUND - 1) & ~(EVENT_LOG_CHUNK_ROUND - 1);
    auto* chunk = new (MemAlloc(sizeof(EventLogChunk) + dataSize, 0, MEM_HERE)) EventLogChunk();
    chunk->used = 0;
    chunk->dataSize = dataSize;
    return chunk;
}

// A variable payload that starts with a count of the bytes after its fixed part must agree
// with its own size: handlers trust that count.
bool CountsAgree(uint32_t id, const uint8_t* payload, uint32_t bytes) {
    uint32_t fixed;
    uint32_t countAt;
    if (id == EVENT_CONTEXT_CREATE) {
        fixed = sizeof(EventCreatePayload);
        countAt = offsetof(EventCreatePayload, bytes);
    } else if (id == EVENT_APP_MSG) {
        fixed = sizeof(EventAppMsgPayload);
        countAt = offsetof(EventAppMsgPayload, bytes);
    } else {
        return true;
    }
    return bytes >= fixed && ByteLoadLe32(payload + countAt) == bytes - fixed;
}

// --- Playback source --------------------------------------------------------------------

class CEventPlaybackReader {
  public:
    CEventPlaybackReader()
        : m_context(nullptr), m_curr(nullptr), m_data(nullptr), m_file(nullptr), m_name{},
          m_term(nullptr) {}

    void Destroy();
    // False, with the reason logged, for a file that cannot be replayed.
    bool Open(EventContext* context, const char16_t* filename);
    bool Read(uint32_t pendingBytes);

  private:
    bool Refuse(const char* format, uint32_t found = 0, uint32_t expected = 0);

    EventContext* m_context;
    const uint8_t* m_curr;
    uint8_t* m_data;
    HFile m_file;
    char16_t m_name[EVENT_RECORD_NAME_CHARS];
    const uint8_t* m_term;
};

// A log is outside data: one that cannot be replayed is refused with a clear line, and the
// playback context, left without a source, ends at once.
bool CEventPlaybackReader::Refuse(const char* format, uint32_t found, uint32_t expected) {
    char name[257 * 3];
    StrToUtf8(name, m_name, 256 * 3 + 1);
    char text[1024];
    StrPrintf(text, sizeof text, format, name, found, expected);
    LogMsg(LOG_ERROR, "%s", text);
    m_curr = m_term; // nothing of it is to be replayed, nor reported as cut short
    return false;
}

bool CEventPlaybackReader::Open(EventContext* context, const char16_t* filename) {
    ASSERTMSG(!m_context, "!m_context");
    ASSERTMSG(!m_file, "!m_file");
    m_context = context;
    StrCopy(m_name, filename ? filename : u"", EVENT_RECORD_NAME_CHARS);

    m_file = FileOpen(m_name, FILE_OPEN_READ, nullptr);
    if (!m_file)
        return Refuse("Failed to open playback file '%s'");
    uint32_t bytes = 0;
    m_data = static_cast<uint8_t*>(FileLock(m_file, &bytes));
    ASSERTMSG(m_data || !bytes, "m_data");
    m_curr = m_data;
    m_term = m_data + (m_data ? bytes : 0);

    uint32_t buildId = 0;
    if (!EventLogCheckHeader(&m_curr, m_term, &buildId))
        return Refuse("Invalid playback file '%s'");
    if (buildId != GetBuildId())
        return Refuse("Incorrect build id for playback file '%s': found %u, expected %u", buildId,
                      GetBuildId());
    return true;
}

bool CEventPlaybackReader::Read(uint32_t) {
    ASSERTMSG(m_context, "m_context");
    ASSERTMSG(m_file, "m_file");
    uint32_t bytes = uint32_t(m_term - m_curr);
    if (!EventContextFeedLog(m_context, m_curr, &bytes))
        return false;
    m_curr += bytes;
    ASSERTMSG(m_curr <= m_term, "m_curr <= m_term");
    return bytes != 0;
}

void CEventPlaybackReader::Destroy() {
    // A cut-off last record is never replayed; say so rather than end quietly.
    if (m_curr != m_term)
        LogMsg(LOG_ERROR, "Event log file cut short: %u bytes not replayed",
               uint32_t(m_term - m_curr));
    if (m_file) {
        if (m_data)
            FileUnlock(m_file, m_data);
        HandleClose(m_file);
    }
    this->~CEventPlaybackReader();
    MemFree(this);
}

// --- Hooks ------------------------------------------------------------------------------

// Keys that type a character: recorded as the '*' key while a secret is typed. The others
// (Enter, Tab, Escape, the editing and modifier keys) are recorded as they are.
bool TypesCharacter(uint32_t key) {
    switch (key) {
    case KEY_QUOTE:
    case KEY_BACKSLASH:
    case KEY_COMMA:
    case KEY_MINUS:
    case KEY_EQUALS:
    case KEY_LEFT_BRACKET:
    case KEY_PERIOD:
    case KEY_RIGHT_BRACKET:
    case KEY_SEMICOLON:
    case KEY_SLASH:
    case KEY_GRAVE:
    case KEY_SPACE:
    case KEY_PAD_PLUS:
    case KEY_PAD_POINT:
    case KEY_PAD_SLASH:
    case KEY_PAD_STAR:
    case KEY_PAD_MINUS:
        return true;
    default:
        return (key >= KEY_0 && key < KEY_0 + 10) || (key >= KEY_A && key < KEY_A + 26) ||
               (key >= KEY_PAD_0 && key < KEY_PAD_0 + 10) || key == KEY_HANGUL ||
               key == KEY_HANJA || key >= KEY_UNKNOWN;
    }
}

void RecordHook(EventContext* context, uint32_t mode, uint32_t id, uint32_t bytes,
                const void* data) {
    if (!context->recordFile[0])
        return;
    EventCharPayload masked;
    EventKeyPayload key;
    if (data && (id == EVENT_KEY_DOWN || id == EVENT_KEY_UP) &&
        bytes == sizeof(EventKeyPayload)) {
        std::memcpy(&key, data, sizeof key);
        // The key code came from outside: only a known key is remembered.
        bool* held = key.key < KEYS ? &context->secretKeyDown[key.key] : nullptr;
        bool* plain = key.key < KEYS ? &context->plainKeyDown[key.key] : nullptr;
        if (id == EVENT_KEY_DOWN && context->secretInput && TypesCharacter(key.key)) {
            // A repeat of a key pressed before the secret began would name the key, and as
            // the '*' key it would leave that press without its release.
            if (!held || *plain)
                return;
            // Recorded as the key that types the '*' recorded for its character: a field
            // takes characters only while it holds a key it received the press of.
            *held = true;
            key.key = KEY_PAD_STAR;
            data = &key;
        } else if (held && *held) {
            // A key whose press was recorded as the '*' key stays so, even once the field has
            // lost the focus: its repeats and its release, or a replay would hold the key
            // itself down for ever.
            if (id == EVENT_KEY_UP)
                *held = false;
            key.key = KEY_PAD_STAR;
            data = &key;
        } else if (plain) {
            // Recorded as itself. A key pressed before the secret began is released as
            // itself: its press is recorded.
            *plain = id == EVENT_KEY_DOWN;
        }
    } else if (context->secretInput && data) {
        if ((id == EVENT_CHAR || id == EVENT_APP_CHAR) && bytes == sizeof masked) {
            // The field still receives as many characters, so the replay goes the same way.
            std::memcpy(&masked, data, sizeof masked);
            if ((masked.code & 0xFFFF) >= 0x20)
                masked.code = (masked.code & ~0xFFFFu) | u'*';
            data = &masked;
        }
    }
    if (EventLogAppend(&context->recorder, id, bytes, data, (mode & EVENT_MODE_SOURCE) != 0))
        return;
    // Too long to keep: the recording is dropped whole and stops for good.
    LogMsg(LOG_ERROR,
           "Event log: nothing is recorded into '%S': the session's events are more "
           "than the %u bytes a recording may hold",
           context->recordFile, context->recorder.limit);
    EventLogFree(&context->recorder);
    context->recordFile[0] = 0;
}

void WriteHook(EventContext* context) {
    if (!EventLogWriteFile(&context->recorder, context->recordFile))
        LogMsg(LOG_ERROR, "Event log: the recording could not be written to '%S'",
               context->recordFile);
    EventLogFree(&context->recorder);
}

void* OpenHook(EventContext* context, const char16_t* filename) {
    auto* reader = new (MemAlloc(sizeof(CEventPlaybackReader), 0, MEM_HERE)) CEventPlaybackReader();
    if (reader->Open(context, filename))
        return reader;
    reader->Destroy();
    return nullptr;
}

void DestroyHook(EventContext*, void* source) {
    static_cast<CEventPlaybackReader*>(source)->Destroy();
}

void SetAwaited(EventContext* context, uint32_t id) {
    std::lock_guard<std::mutex> guard(context->lock);
    context->awaitedId = id;
}

bool IsSignalled(EventContext* context, uint32_t id) {
    std::lock_guard<std::mutex> guard(context->lock);
    const uint32_t word = id / 32;
    return word < context->signalled.Count() && (context->signalled[word] >> (id % 32) & 1);
}

// A record the context cannot take from a log: the recorded create comes first and once, with
// a start time, and a request completion names its request. Such a record is skipped.
bool ReplayRefuses(const EventContext* context, const EventQueueRecord& record) {
    const bool created = (context->flags & EVENT_CONTEXT_CREATED) != 0;
    const char* why = nullptr;
    if (record.id == EVENT_CONTEXT_CREATE) {
        EventCreatePayload payload = {};
        if (created) {
            why = "a second create";
        } else if (record.bytes < sizeof(payload)) {
            why = "a create cut short";
        } else {
            std::memcpy(&payload, record.data, sizeof(payload));
            if (!payload.fileTime)
                why = "a create without a start time";
        }
    } else if (!created) {
        why = "an event before the create";
    } else if (record.id == EVENT_REQUEST_DONE && record.bytes < sizeof(uint32_t)) {
        why = "a request completion without its request";
    }
    if (!why)
        return false;
    LogMsg(LOG_ERROR, "Event log: %s (event %u, %u bytes) skipped", why, record.id, record.bytes);
    return true;
}

void ReplayHook(EventContext* context) {
    CEventQueueReader reader;
    reader.BeginRead(&context->replayQueue);
    EventQueueRecord record;
    while (reader.Next(&record)) {
        const uint32_t mode =
            EVENT_MODE_REPLAYED | (record.source ? uint32_t(EVENT_MODE_SOURCE) : 0u);
        if (record.id == EVENT_CLOSE || record.id == EVENT_TICK || record.id == EVENT_PLAYBACK_END)
            continue;
        if (ReplayRefuses(context, record))
            continue;
        if (record.id == EVENT_REQUEST_DONE) {
            uint32_t requestId = 0;
            std::memcpy(&requestId, record.data, sizeof(requestId));
            if (context->awaitedId != requestId)
                context->awaitSince = context->stepTime;
            SetAwaited(context, requestId);
            if (!IsSignalled(context, requestId)) {
                reader.Unget(record.bytes); // waits for the completion
                if (context->stepTime - context->awaitSince >= EVENT_REPLAY_WAIT_LIMIT) {
                    LogMsg(LOG_ERROR,
                           "Event log: request %u did not complete within %u seconds; the "
                           "replay ends",
                           requestId, EVENT_REPLAY_WAIT_LIMIT / 1000);
                    EventProcess(context, 0, EVENT_CLOSE, 0, nullptr);
                    break;
                }
                s_replayProcs.Get().whileWaiting();
                break;
            }
            SetAwaited(context, 0);
            EventProcess(context, mode, record.id, record.bytes, record.data);
            continue;
        }
        if (record.id == EVENT_RENDER) {
            EventDrainQueue(context);
            if (context->flags & EVENT_CONTEXT_CLOSED) {
                reader.Unget(record.bytes);
                break;
            }
            // One recorded frame per step.
            EventProcess(context, mode, record.id, record.bytes, record.data);
            break;
        }
        EventProcess(context, mode, record.id, record.bytes, record.data);
    }
    reader.EndRead();

    if (auto* source = static_cast<CEventPlaybackReader*>(context->playbackSource)) {
        if (!source->Read(context->replayQueue.PendingBytes())) {
            context->playbackSource = nullptr;
            source->Destroy();
        }
    }
}

} // namespace

EventLogRecorder::~EventLogRecorder() {
    EventLogFree(this);
}

bool EventLogAppend(EventLogRecorder* recorder, uint32_t id, uint32_t bytes, const void* payload,
                    bool source) {
    ASSERTMSG(id < EVENT_IDS, "id < arrsize(s_sizeof)");
    if (id >= EVENT_IDS)
        return false;
    const uint32_t size = EventPayloadSize(id);
    const bool variable = size == EVENT_SIZE_VAR;
    ASSERTMSG(variable || size == bytes, "s_sizeof[id] == (unsigned)-1 || s_sizeof[id] == bytes");
    // The size field of a variable record is 16 bits.
    if ((!variable && size != bytes) || bytes > EVENT_MAX_PAYLOAD)
        return false;
    const uint32_t recordBytes = bytes + 1 + (variable ? 2 : 0);
    if (uint64_t(recorder->used) + recordBytes > recorder->limit)
        return false;

    EventLogChunk* chunk = recorder->chunks.Tail();
    if (!chunk || chunk->dataSize - chunk->used < recordBytes) {
        chunk = ChunkAlloc(recordBytes);
        recorder->chunks.LinkTail(chunk);
    }
    ASSERTMSG(id < EVENT_LOG_SOURCE_FLAG, "id < HDR_ID_FLAG_SOURCE");
    uint8_t* out = chunk->Data() + chunk->used;
    *out++ = uint8_t(id | (source ? EVENT_LOG_SOURCE_FLAG : 0));
    if (variable) {
        ByteStoreLe16(out, uint16_t(bytes));
        out += 2;
    }
    if (bytes)
        std::memcpy(out, payload, bytes);
    chunk->used += recordBytes;
    recorder->used += recordBytes;
    return true;
}

bool EventLogWriteFile(EventLogRecorder* recorder, const char16_t* filename) {
    // Written through the disk procedures, which report every write and the final flush: the
    // result is true only when the header and the records reached the file.
    const ExeDiskProcs& disk = ExeGetDiskProcs();
    const unsigned pathBytes = StrUtf8Bytes(filename);
    char* path = static_cast<char*>(MemAlloc(pathBytes, 0, MEM_HERE));
    StrToUtf8(path, filename, pathBytes);
    for (char* c = path; *c; ++c)
        if (*c == '\\')
            *c = '/';
    uint32_t error = 0;
    uint64_t size = 0, time = 0;
    // Made anew, the user's alone: it holds the recorded connections' keys with what the
    // servers sent. The old name goes first (a link itself, never what it points at), and the
    // create fails on whatever takes the name in between.
    disk.remove(path);
    const uintptr_t conn =
        disk.open(path, EXE_DISK_WRITE | EXE_DISK_PRIVATE | EXE_DISK_NEW, &error, &size, &time);
    MemFree(path);
    if (!conn)
        return false;
    uint8_t header[EVENT_LOG_HEADER_BYTES];
    ByteStoreLe32(header, EVENT_LOG_MAGIC);
    ByteStoreLe32(header + 4, GetBuildId());
    uint64_t offset = EVENT_LOG_HEADER_BYTES;
    // The length first: a longer old file loses its tail.
    bool written = disk.truncate(conn, EVENT_LOG_HEADER_BYTES + uint64_t(recorder->used)) &&
                   disk.write(conn, 0, header, EVENT_LOG_HEADER_BYTES);
    for (EventLogChunk* chunk = recorder->chunks.Head(); chunk && written;
         chunk = recorder->chunks.Next(chunk)) {
        written = disk.write(conn, offset, chunk->Data(), chunk->used);
        offset += chunk->used;
    }
    // The flush stands for the close's own result, which the procedures do not report.
    written = written && disk.sync(conn);
    disk.close(conn);
    return written;
}

void EventLogFree(EventLogRecorder* recorder) {
    while (EventLogChunk* chunk = recorder->chunks.Head()) {
        // The records hold the connections' key-exchange seeds: cleared before release.
        explicit_bzero(chunk->Data(), chunk->used);
        chunk->~EventLogChunk();
        MemFree(chunk);
    }
    recorder->used = 0;
}

const void* EventLogParseRecord(const uint8_t** pos, const uint8_t* term, uint32_t* id,
                                uint32_t* bytes, bool* source) {
    ASSERTMSG(pos && *pos, "ptr");
    ASSERTMSG(term, "term");
    ASSERTMSG(id, "id");
    ASSERTMSG(bytes, "bytes");
    const uint8_t* p = *pos;
    if (p >= term)
        return nullptr;
    const uint32_t header = *p++;
    const uint32_t recordId = header & ~EVENT_LOG_SOURCE_FLAG;
    if (recordId >= EVENT_IDS) {
        LogMsg(LOG_ERROR, "Event log file invalid");
        return nullptr;
    }
    uint32_t size = EventPayloadSize(recordId);
    if (size == EVENT_SIZE_VAR) {
        if (term - p < 2)
            return nullptr;
        size = ByteLoadLe16(p);
        p += 2;
    }
    if (uint32_t(term - p) < size)
        return nullptr;
    if (!CountsAgree(recordId, p, size)) {
        LogMsg(LOG_ERROR, "Event log file invalid");
        return nullptr;
    }
    *id = recordId;
    *bytes = size;
    if (source)
        *source = (header & EVENT_LOG_SOURCE_FLAG) != 0;
    *pos = p + size;
    return p;
}

bool EventLogCheckHeader(const uint8_t** pos, const uint8_t* term, uint32_t* buildId) {
    ASSERTMSG(buildId, "buildId");
    const uint8_t* p = *pos;
    if (!p || term - p < int(EVENT_LOG_HEADER_BYTES) || ByteLoadLe32(p) != EVENT_LOG_MAGIC)
        return false;
    *buildId = ByteLoadLe32(p + 4);
    *pos = p + EVENT_LOG_HEADER_BYTES;
    return true;
}

bool EventContextFeedLog(EventContext* context, const void* data, uint32_t* bytes) {
    ASSERTMSG(context, "contextPtr");
    ASSERTMSG(data || (bytes && !*bytes), "streamData");
    ASSERTMSG(bytes, "streamBytes");
    if (!context || !bytes || (!data && *bytes))
        return false;
    if (context->replayQueue.IsClosed()) {
        *bytes = 0;
        return false;
    }
    const uint8_t* const start = static_cast<const uint8_t*>(data);
    const uint8_t* pos = start;
    const uint8_t* const term = start ? start + *bytes : nullptr;
    uint32_t id = 0;
    uint32_t size = 0;
    bool source = false;
    while (pos != term) {
        const uint8_t* at = pos;
        const void* payload = EventLogParseRecord(&pos, term, &id, &size, &source);
        if (!payload)
            break;
        if (!context->replayQueue.Post(id, size, size ? payload : nullptr, 0, nullptr, source)) {
            pos = at; // the queue closed behind a recorded close
            break;
        }
    }
    *bytes = uint32_t(pos - start);
    EventWakeContext(context, TimeGetOsMs());
    return true;
}

void EventReplayInstall(const EventReplayProcs* procs) {
    s_replayProcs.Install(procs);
    if (!procs)
        s_noReplayProcs.store(false, std::memory_order_relaxed);
}

void EventContextSignal(EventContext* context, uint32_t requestId) {
    ASSERTMSG(context, "context");
    if (!context)
        return;
    if (!(context->kind & EVENT_CONTEXT_PLAYBACK)) {
        context->queue.Post(EVENT_REQUEST_DONE, sizeof(requestId), &requestId);
        return;
    }
    bool wake;
    {
        std::lock_guard<std::mutex> guard(context->lock);
        const uint32_t word = requestId / 32;
        const unsigned count = context->signalled.Count();
        if (word >= count) {
            context->signalled.SetCount(word + 1);
            for (unsigned i = count; i <= word; ++i)
                context->signalled[i] = 0;
        }
        context->signalled[word] |= 1u << (requestId % 32);
        wake = context->awaitedId == requestId;
    }
    // The scheduler lock is taken only after the context's lock is released.
    if (wake)
        EventWakeContext(context, TimeGetOsMs());
}

void EventSetSecretInput(bool on) {
    if (EventContext* context = EventGetContext())
        context->secretInput = on;
}

void EventRecordingFillHooks(EventHooks* hooks) {
    hooks->record = RecordHook;
    hooks->writeRecording = WriteHook;
    hooks->playbackOpen = OpenHook;
    hooks->playbackDestroy = DestroyHook;
    hooks->replay = ReplayHook;
}
