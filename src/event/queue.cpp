/*
 * Keeps posted events as packed records in chunks of memory and hands them to readers in order.
 * Posts append to the last active chunk under the queue's lock. A reader takes the whole active
 * list at once and walks it without the lock, so new posts can arrive meanwhile in other chunks.
 * Chunks it has read through are wiped and go to the free list for reuse, and whatever it leaves
 * unread returns to the front of the active list. After a close event has been accepted, the queue
 * refuses further posts.
 */
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "event/event_local.h"

#include <cstring>

namespace {

// Rounds up to a multiple of 4, so 9 gives 12 and 12 stays. Writing and reading must step by the
// same rounding, or the reader would look for the next header in the wrong place.
uint32_t Align4(uint32_t bytes) {
    return (bytes + 3) & ~uint32_t(3);
}

// One block holds the chunk's head and its data. Records too big for the usual size get a chunk
// rounded up to EVENT_CHUNK_ROUND, which must be a power of two for the mask to work.
EventQueueChunk* ChunkAlloc(uint32_t total) {
    uint32_t dataSize = EVENT_CHUNK_BYTES;
    if (total > dataSize)
        dataSize = (total + EVENT_CHUNK_ROUND - 1) & ~(EVENT_CHUNK_ROUND - 1);
    void* block = MemAlloc(sizeof(EventQueueChunk) + dataSize, 0, MEM_HERE);
    auto* chunk = new (block) EventQueueChunk();
    chunk->dataSize = dataSize;
    // curr is where reading goes on and end is where writing goes on; a chunk is read through when
    // they meet.
    chunk->curr = chunk->end = chunk->Data();
    return chunk;
}

// Payloads can carry key material (a connection's key-exchange seed) and typed text: what has
// been read is cleared before its memory is reused or released.
void ChunkWipe(EventQueueChunk* chunk) {
    // Clearing up to end covers all that was written since the last reset. explicit_bzero is used
    // because a plain memset before a free may be optimised away.
    explicit_bzero(chunk->Data(), size_t(chunk->end - chunk->Data()));
    chunk->curr = chunk->end = chunk->Data();
}

// The chunk was built by placement new, so its destructor is called by hand. That also takes it
// off its list, which FreeAll's loop needs in order to end.
void ChunkFree(EventQueueChunk* chunk) {
    ChunkWipe(chunk);
    chunk->~EventQueueChunk();
    MemFree(chunk);
}

void FreeAll(CList<EventQueueChunk>* list) {
    while (EventQueueChunk* chunk = list->Head())
        ChunkFree(chunk);
}

} // namespace

// The lists run through a link inside the chunk itself, and both chunk lists use the same one. A
// chunk is therefore on one list at a time, and moving it allocates nothing.
CEventQueue::CEventQueue()
    : m_flags(0), m_active(LINK_OFFSET(EventQueueChunk, link)),
      m_free(LINK_OFFSET(EventQueueChunk, link)),
      m_readers(LINK_OFFSET(CEventQueueReader, m_link)) {}

CEventQueue::~CEventQueue() {
    // A reader still holding chunks frees them itself once it is unlinked.
    while (CEventQueueReader* reader = m_readers.Head()) {
        // With m_queue cleared, Next frees read-through chunks instead of recycling them, and the
        // reader's destructor skips EndRead.
        m_readers.Unlink(reader);
        reader->m_queue = nullptr;
    }
    FreeAll(&m_active);
    FreeAll(&m_free);
}

// The caller must hold m_lock. Only the last active chunk is tried, since filling a gap in an
// earlier one would put the new record ahead of older ones. Otherwise the first free chunk that is
// large enough is taken, and a new one is allocated only if there is none.
EventQueueChunk* CEventQueue::ChunkFor(uint32_t total) {
    EventQueueChunk* last = m_active.Tail();
    if (last && last->Free() >= total)
        return last;
    EventQueueChunk* chunk = m_free.Head();
    while (chunk && chunk->dataSize < total)
        chunk = m_free.Next(chunk);
    if (!chunk)
        chunk = ChunkAlloc(total);
    ASSERTMSG(chunk->dataSize >= total, "ptr->dataSize >= totalBytes");
    chunk->curr = chunk->end = chunk->Data();
    m_active.LinkTail(chunk); // also takes it off the free list
    return chunk;
}

bool CEventQueue::Post(uint32_t id, uint32_t bytes, const void* data, uint32_t bytes2,
                       const void* data2, bool source) {
    ASSERTMSG(!bytes || data, "!bytes || data");
    ASSERTMSG(!bytes2 || data2, "!bytes2 || data2");
    ASSERTMSG(id < EVENT_SOURCE_FLAG, "hdr.id < SOURCE_FLAG");
    // The size field is 16 bits; a larger payload would wrap it and misframe every later record.
    const uint64_t payload = uint64_t(bytes) + bytes2;
    if (payload > EVENT_MAX_PAYLOAD) {
        LogMsg(LOG_ERROR, "Event %u refused: payload of %I64u bytes exceeds %u", id, payload,
               EVENT_MAX_PAYLOAD);
        return false;
    }
    EventQueueHdr hdr;
    // The source mark shares the 16-bit id field, which is why ids must stay below
    // EVENT_SOURCE_FLAG.
    hdr.id = uint16_t(id | (source ? EVENT_SOURCE_FLAG : 0));
    hdr.size = uint16_t(payload);
    const uint32_t total = uint32_t(sizeof(hdr) + payload);

    std::lock_guard<std::mutex> guard(m_lock);
    if (m_flags & FLAG_CLOSED)
        return false;
    // Set under the same lock that places the record, so no other post can slip in behind the
    // close event.
    if (id == EVENT_CLOSE)
        m_flags |= FLAG_CLOSED;
    EventQueueChunk* chunk = ChunkFor(total);
    uint8_t* write = chunk->end;
    std::memcpy(write, &hdr, sizeof(hdr));
    if (bytes)
        std::memcpy(write + sizeof(hdr), data, bytes);
    if (bytes2)
        std::memcpy(write + sizeof(hdr) + bytes, data2, bytes2);
    chunk->end = write + Align4(total);
    return true;
}

bool CEventQueue::Post(uint32_t id, uint32_t bytes, const void* data) {
    bool source;
    {
        // The inner block drops the lock before the other Post takes it; std::mutex is not
        // recursive, so holding it across the call would deadlock.
        std::lock_guard<std::mutex> guard(m_lock);
        source = (m_flags & FLAG_SOURCE) != 0;
    }
    return Post(id, bytes, data, 0, nullptr, source);
}

// Joins the pieces into a single application message behind a small head with the code, the
// playback word and the total size. An empty piece may have a null pointer.
bool CEventQueue::PostPieces(uint32_t postInPlayback, uint32_t code, unsigned count,
                             const uint32_t* sizes, const void* const* pieces) {
    // Summed in 64 bits: two sizes such as 0xFFFFFFFF and 2 would wrap to 1 in 32 and get past the
    // limit below.
    uint64_t sum = 0;
    for (unsigned i = 0; i < count; ++i) {
        ASSERTMSG(!sizes[i] || pieces[i], "!bytes || data");
        sum += sizes[i];
    }
    if (sum > EVENT_MAX_APP_MSG_DATA) {
        LogMsg(LOG_ERROR, "Event %u refused: message %#x of %I64u bytes exceeds %u",
               uint32_t(EVENT_APP_MSG), code, sum, EVENT_MAX_APP_MSG_DATA);
        return false;
    }
    const EventAppMsgPayload msg = {code, postInPlayback, uint32_t(sum)};
    // The whole size is known up front, so the record is placed once in a chunk that holds it.
    const uint32_t total = uint32_t(sizeof(EventQueueHdr) + sizeof(msg) + sum);

    std::lock_guard<std::mutex> guard(m_lock);
    if (m_flags & FLAG_CLOSED)
        return false;
    EventQueueHdr hdr;
    hdr.id = uint16_t(EVENT_APP_MSG | ((m_flags & FLAG_SOURCE) ? EVENT_SOURCE_FLAG : 0));
    // Fits only while EVENT_MAX_APP_MSG_DATA plus the message head stays within 16 bits.
    hdr.size = uint16_t(sizeof(msg) + sum);
    EventQueueChunk* chunk = ChunkFor(total);
    uint8_t* write = chunk->end;
    std::memcpy(write, &hdr, sizeof(hdr));
    std::memcpy(write + sizeof(hdr), &msg, sizeof(msg));
    uint8_t* out = write + sizeof(hdr) + sizeof(msg);
    for (unsigned i = 0; i < count; ++i) {
        if (sizes[i])
            std::memcpy(out, pieces[i], sizes[i]);
        out += sizes[i];
    }
    chunk->end = write + Align4(total);
    return true;
}

// Looks at active chunks only; records a reader has taken are not seen until it puts them back.
// The same goes for PendingBytes.
bool CEventQueue::IsEmpty() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (EventQueueChunk* chunk = m_active.Head(); chunk; chunk = m_active.Next(chunk)) {
        if (chunk->curr != chunk->end)
            return false;
    }
    return true;
}

bool CEventQueue::IsClosed() {
    std::lock_guard<std::mutex> guard(m_lock);
    return (m_flags & FLAG_CLOSED) != 0;
}

// Counts headers and padding as well as payloads.
uint32_t CEventQueue::PendingBytes() {
    std::lock_guard<std::mutex> guard(m_lock);
    uint32_t bytes = 0;
    for (EventQueueChunk* chunk = m_active.Head(); chunk; chunk = m_active.Next(chunk))
        bytes += uint32_t(chunk->end - chunk->curr);
    return bytes;
}

void CEventQueue::SetSourceMode(bool on) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (on)
        m_flags |= FLAG_SOURCE;
    else
        m_flags &= ~uint32_t(FLAG_SOURCE);
}

unsigned CEventQueue::ActiveChunkCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    unsigned n = 0;
    for (EventQueueChunk* chunk = m_active.Head(); chunk; chunk = m_active.Next(chunk))
        ++n;
    return n;
}

unsigned CEventQueue::FreeChunkCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    unsigned n = 0;
    for (EventQueueChunk* chunk = m_free.Head(); chunk; chunk = m_free.Next(chunk))
        ++n;
    return n;
}

// Searches the whole data area and not just up to end, because wiping sets end back to the start
// and old bytes would lie beyond it.
bool CEventQueue::FreeChunksHoldForTest(const void* bytes, uint32_t size) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (EventQueueChunk* chunk = m_free.Head(); chunk; chunk = m_free.Next(chunk)) {
        if (size <= chunk->dataSize &&
            memmem(chunk->Data(), chunk->dataSize, bytes, size) != nullptr)
            return true;
    }
    return false;
}

uint32_t CEventQueue::TailChunkSize() {
    std::lock_guard<std::mutex> guard(m_lock);
    EventQueueChunk* chunk = m_active.Tail();
    return chunk ? chunk->dataSize : 0;
}

// Takes the lock itself, so callers must not hold it.
void CEventQueue::Recycle(EventQueueChunk* chunk) {
    ChunkWipe(chunk); // the reader's own until it is linked back
    std::lock_guard<std::mutex> guard(m_lock);
    m_free.LinkTail(chunk);
}

// EndRead gives unread chunks back to a living queue. If the queue has gone, they are freed here.
CEventQueueReader::~CEventQueueReader() {
    if (m_queue)
        EndRead();
    FreeAll(&m_chunks);
}

void CEventQueueReader::BeginRead(CEventQueue* queue) {
    ASSERT(queue && !m_queue);
    m_queue = queue;
    std::lock_guard<std::mutex> guard(queue->m_lock);
    // When there is something to read, chunks left free by earlier reads are released, so a burst
    // of events does not hold its memory for good.
    if (queue->m_active.Head())
        FreeAll(&queue->m_free);
    queue->m_readers.LinkTail(this);
    m_chunks.MoveRange(&queue->m_active, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
}

// The data pointer leads into the chunk and is good only until the next call of Next or EndRead,
// either of which may wipe it. A chunk is recycled on the call after its last record was returned,
// not at once, so that record stays readable and Unget can still step back to it.
bool CEventQueueReader::Next(EventQueueRecord* record) {
    EventQueueChunk* chunk = m_chunks.Head();
    while (chunk && chunk->curr == chunk->end) {
        // Read through: back to the queue's free list, or freed when the queue is gone.
        if (m_queue) {
            m_queue->Recycle(chunk);
        } else {
            ChunkFree(chunk);
        }
        chunk = m_chunks.Head();
    }
    if (!chunk)
        return false;
    ASSERTMSG(chunk->curr != nullptr, "node->curr != NULL");
    EventQueueHdr hdr;
    std::memcpy(&hdr, chunk->curr, sizeof(hdr));
    record->id = hdr.id & ~uint32_t(EVENT_SOURCE_FLAG);
    record->source = (hdr.id & EVENT_SOURCE_FLAG) != 0;
    record->bytes = hdr.size;
    record->data = hdr.size ? chunk->curr + sizeof(hdr) : nullptr;
    chunk->curr += Align4(uint32_t(sizeof(hdr)) + hdr.size);
    ASSERTMSG(chunk->curr <= chunk->end, "data");
    return true;
}

void CEventQueueReader::Unget(uint32_t bytes) {
    EventQueueChunk* chunk = m_chunks.Head();
    ASSERT(chunk);
    ASSERTMSG(int(bytes + sizeof(EventQueueHdr)) <= chunk->curr - chunk->Data(),
              "(int)(bytes + sizeof(Hdr)) <= node->curr - node->data");
    chunk->curr -= bytes + sizeof(EventQueueHdr);
}

void CEventQueueReader::EndRead() {
    ASSERT(m_queue);
    EventQueueChunk* chunk = m_chunks.Head();
    // Only the first chunk can be read through, as Next has already dropped those before it. This
    // must come before the lock below, which Recycle takes too.
    if (chunk && chunk->curr == chunk->end)
        m_queue->Recycle(chunk);
    std::lock_guard<std::mutex> guard(m_queue->m_lock);
    // Unread records stay ahead of those posted meanwhile.
    m_queue->m_active.MoveRange(&m_chunks, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
    m_link.Unlink();
    m_queue = nullptr;
}
