/*
 * Hands out small ids per object type and keeps, for each device, bit arrays of the ids its back
 * end holds and of the textures waiting for upload. An object takes its id from its type's manager
 * in Register and gives it back in Unregister or its destructor, both of which first queue destroy
 * commands to the devices marked as holders. Invalidation, texture updates and flushes turn the
 * marks into commands on the device queues. The managers lock their changes and publish slots
 * through atomics, while the device records are plain process-wide state.
 */
#include "gr/idmgr.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "gr/grcmd.h"

namespace {

struct IdDeviceRecord {
    CArray<uint32_t> created[DDI_IDS]; // bit n of array t: the back end holds (t, n)
    CArray<uint32_t> upload;           // textures to create at the next flush
    uint64_t markEpoch = 0;            // see GrIdTextureMarkEpoch
};

struct IdState {
    CArray<IdDeviceRecord*> records; // by device id; null until used or after release
    // Set by the first mark and never cleared, so true means that a device held such an object at
    // some time, not that one does now.
    bool created[DDI_IDS] = {};      // some device has marked an object of the type
    ~IdState() {
        for (IdDeviceRecord* record : records)
            delete record;
    }
};

IdState s_id;

// Bumped after the id is written, so a reader that sees the new count sees the new id.
std::atomic<uint32_t> s_renumbered{0};
// Process-wide, so that no two sets of marks of any device share a value.
uint64_t s_markEpochs = 0;

IdDeviceRecord* RecordGet(uint32_t deviceId) {
    return deviceId < s_id.records.Count() ? s_id.records[deviceId] : nullptr;
}

// Makes the device's record on first use. Ids skipped on the way get null: a first call for device
// 3 sets the count to 4, nulls slots 0 to 3 and then allocates slot 3.
IdDeviceRecord* RecordGrow(uint32_t deviceId) {
    ASSERTMSG(deviceId != DDI_INVALID_ID, "deviceId != DDI_INVALID_ID");
    if (deviceId >= s_id.records.Count()) {
        const unsigned old = s_id.records.Count();
        s_id.records.SetCount(deviceId + 1);
        for (unsigned i = old; i <= deviceId; ++i)
            s_id.records[i] = nullptr;
    }
    IdDeviceRecord*& record = s_id.records[deviceId];
    if (!record) {
        record = new IdDeviceRecord;
        record->markEpoch = ++s_markEpochs;
    }
    return record;
}

// Grows a bit array to cover `bit`, the new words zero.
void BitsCover(CArray<uint32_t>* bits, uint32_t bit) {
    // Bit 40 needs 40 / 32 + 1 = 2 words. The array only grows here, so words already present keep
    // their marks.
    const unsigned words = bit / 32 + 1;
    const unsigned old = bits->Count();
    if (words > old) {
        bits->SetCount(words);
        for (unsigned i = old; i < words; ++i)
            (*bits)[i] = 0;
    }
}

// A bit past the end of the array reads as clear, so a query never has to grow it.
bool BitTest(const CArray<uint32_t>& bits, uint32_t bit) {
    return bit / 32 < bits.Count() && (bits[bit / 32] >> (bit % 32)) & 1;
}

} // namespace

CIdMgr::CIdMgr() : m_freeList(64) {
    // The trailing () nulls every slot. Slot 0 stays null for good, because the count starts at 1
    // and Add therefore hands out 1 first.
    m_pages[0] = new std::atomic<CIGrIdObject*>[PAGE_SLOTS]();
    m_count.store(1, std::memory_order_release); // the null entry
}

// Frees the pages, not the objects they point to. Pages that were never needed are null, which
// delete[] accepts.
CIdMgr::~CIdMgr() {
    for (std::atomic<CIGrIdObject*>* page : m_pages)
        delete[] page;
}

// Takes the id freed last if there is one, whose page must already exist; otherwise the count
// becomes the new id. Id 1024 is the first to need a second page: 1024 >> 10 = 1 and 1024 & 1023 =
// 0.
uint32_t CIdMgr::Add(CIGrIdObject* object) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ASSERTMSG(object, "object");
    if (m_freeList.Count()) {
        const uint32_t id = m_freeList.Pop();
        m_pages[id >> PAGE_BITS][id & (PAGE_SLOTS - 1)].store(object, std::memory_order_release);
        return id;
    }
    const uint32_t id = m_count.load(std::memory_order_relaxed);
    ASSERTMSG(id >> PAGE_BITS < PAGES, "id < PAGES * PAGE_SLOTS");
    std::atomic<CIGrIdObject*>*& page = m_pages[id >> PAGE_BITS];
    if (!page)
        page = new std::atomic<CIGrIdObject*>[PAGE_SLOTS]();
    page[id & (PAGE_SLOTS - 1)].store(object, std::memory_order_release);
    // Published last: a look-up that sees the new count sees the page and the slot.
    m_count.store(id + 1, std::memory_order_release);
    return id;
}

// The count never falls; the slot turns null and the id waits on the free list. The null check
// stops a second removal, which would list the id twice and let two objects share it.
void CIdMgr::Remove(uint32_t index) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ASSERTMSG(index < m_count.load(std::memory_order_relaxed), "index < m_refArray.Count()");
    std::atomic<CIGrIdObject*>& slot = m_pages[index >> PAGE_BITS][index & (PAGE_SLOTS - 1)];
    ASSERTMSG(slot.load(std::memory_order_relaxed), "m_refArray[index]");
    slot.store(nullptr, std::memory_order_release);
    m_freeList.Add(index);
}

bool CIdMgr::IsValid(uint32_t index) {
    return Find(index) != nullptr;
}

// Stricter than Find: an id at or past the count and a dead id both assert, and only id 0 may
// resolve to null.
CIGrIdObject* CIdMgr::Get(uint32_t index) {
    ASSERTMSG(index < Count(), "index < m_refArray.Count()");
    CIGrIdObject* object = Find(index);
    ASSERTMSG(!index || object, "!index || m_refArray[index]");
    return object;
}

uint32_t IdMgrAdd(CIdMgr* mgr, CIGrIdObject* object) {
    return mgr->Add(object);
}
void IdMgrRemove(CIdMgr* mgr, uint32_t id) {
    mgr->Remove(id);
}
bool IdMgrIsValid(CIdMgr* mgr, uint32_t id) {
    return mgr->IsValid(id);
}
CIGrIdObject* IdMgrGet(CIdMgr* mgr, uint32_t id) {
    return mgr->Get(id);
}

CIdMgr* IGrIdMgrGet(uint32_t type) {
    // Built on first use, so that objects constructed by other start-up code find them.
    static CIdMgr s_mgrs[DDI_IDS];
    ASSERTMSG(type < DDI_IDS, "type < DDI_IDS");
    return &s_mgrs[type];
}

CIGrIdObject::CIGrIdObject() = default;

CIGrIdObject::CIGrIdObject(uint32_t type) {
    Register(type);
}

CIGrIdObject::~CIGrIdObject() {
    // Id and type are set and reset together, so one without the other means that a member was
    // written from outside Register and Unregister.
    ASSERTMSG((m_id != DDI_INVALID_ID) == (m_type < DDI_IDS),
              "(m_id != DDI_INVALID_ID) == (m_type < DDI_IDS)");
    if (m_id != DDI_INVALID_ID) {
        GrIdInvalidate(m_type, m_id);
        IdMgrRemove(IGrIdMgrGet(m_type), m_id);
    }
}

// An object holds at most one id, so it must Unregister before it can register again, even under
// the same type.
void CIGrIdObject::Register(uint32_t type) {
    ASSERTMSG(type < DDI_IDS, "type < DDI_IDS");
    ASSERTMSG(m_id == DDI_INVALID_ID, "m_id == DDI_INVALID_ID");
    ASSERTMSG(m_type == DDI_IDS, "m_type == DDI_IDS");
    m_id = IdMgrAdd(IGrIdMgrGet(type), this);
    m_type = type;
    if (type == DDI_ID_TEXTURE)
        IGrIdNoteTextureRenumbered();
}

void CIGrIdObject::Unregister() {
    ASSERTMSG(m_id != DDI_INVALID_ID, "m_id != DDI_INVALID_ID");
    ASSERTMSG(m_type < DDI_IDS, "m_type < DDI_IDS");
    // Destroy commands go out before the id can be handed out again.
    GrIdInvalidate(m_type, m_id);
    IdMgrRemove(IGrIdMgrGet(m_type), m_id);
    // Remembered here because m_type is reset before the count may be bumped.
    const bool texture = m_type == DDI_ID_TEXTURE;
    m_id = DDI_INVALID_ID;
    m_type = DDI_IDS;
    if (texture)
        IGrIdNoteTextureRenumbered();
}

void IGrIdNoteTextureRenumbered() {
    s_renumbered.fetch_add(1, std::memory_order_release);
}

uint32_t IGrIdTextureRenumberCount() {
    return s_renumbered.load(std::memory_order_acquire);
}

void IGrIdTypeMismatch(const CIGrIdObject* ptr, uint32_t type) {
    // The assertion text carries no values, so the log line gives both types first.
    LogMsg(LOG_ERROR, "Unexpected type on id object.  Expected %u, got %u.\n", type, ptr->m_type);
    ASSERTMSG(ptr->m_type == type, "ptr->m_type == type");
}

CIGrIdObject* IGrIdFromHandle(HANDLE handle, uint32_t accessKey, uint32_t type) {
    auto* ptr = static_cast<CIGrIdObject*>(HandleGetObject(handle, accessKey));
    ASSERTMSG(ptr, "ptr");
    IGrIdCheckType(ptr, type);
    return ptr;
}

CIGrIdObject* IGrIdFind(uint32_t type, uint32_t id) {
    ASSERTMSG(type < DDI_IDS, "type < DDI_IDS");
    CIGrIdObject* ptr = IGrIdMgrGet(type)->Find(id);
    if (ptr)
        IGrIdCheckType(ptr, type);
    return ptr;
}

CIGrIdObject* IGrIdDeref(uint32_t type, uint32_t id) {
    // A dead or unknown id reports itself here rather than in the manager's own checks.
    CIGrIdObject* ptr = IGrIdFind(type, id);
    if (!ptr) {
        LogMsg(LOG_ERROR, "Dereferenced id object of type %u is null.\n", type);
        ASSERTMSG(ptr, "ptr");
    }
    return ptr;
}

void GrIdMarkCreated(uint32_t deviceId, uint32_t type, uint32_t id) {
    ASSERTMSG(type < DDI_IDS, "type < DDI_IDS");
    IdDeviceRecord* record = RecordGrow(deviceId);
    // Must precede the write, since the word may not exist yet: id 40 lives in word 1, bit 8.
    BitsCover(&record->created[type], id);
    record->created[type][id / 32] |= 1u << (id % 32);
    s_id.created[type] = true;
}

namespace {

// Runs `queue(deviceId)` for every device, highest id first, whose back end holds (type, id),
// and drops the mark.
template <class Queue> void ForEachHolder(uint32_t type, uint32_t id, bool clear, Queue queue) {
    if (!s_id.created[type])
        return; // no back end ever copied an object of the type
    // Counts down and stops before record 0: with three records the body sees 2, then 1. With
    // none, 0 > 1 fails at once.
    for (unsigned deviceId = s_id.records.Count(); deviceId-- > 1;) {
        IdDeviceRecord* record = s_id.records[deviceId];
        if (!record || !BitTest(record->created[type], id))
            continue;
        // Dropping the mark makes a repeated invalidation find no holder and queue nothing.
        // Updates pass false, as the back end keeps its copy.
        if (clear)
            record->created[type][id / 32] &= ~(1u << (id % 32));
        queue(deviceId);
    }
}

} // namespace

void GrIdInvalidate(uint32_t type, uint32_t id) {
    ASSERTMSG(type < DDI_IDS, "type < DDI_IDS");
    ForEachHolder(type, id, true, [type, id](uint32_t deviceId) {
        auto* cmd = static_cast<DdiCmdDestroyObject*>(
            IGrDeviceQueueAlloc(deviceId, GR_QUEUE_DESTROY, sizeof(DdiCmdDestroyObject)));
        cmd->head.type = DDI_CMD_DESTROY_OBJECT;
        cmd->idType = type;
        cmd->id = id;
    });
}

void GrIdMarkTextures(uint32_t deviceId, unsigned count, const uint32_t* textureIds, uint32_t mask,
                      int depth) {
    ASSERTMSG(depth >= 0, "depth >= 0");
    IdDeviceRecord* record = RecordGrow(deviceId);
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t id = textureIds[i];
        if (id == DDI_INVALID_ID)
            continue;
        // Entry i answers to bit i, so mask 5 admits entries 0 and 2. From 32 entries on the mask
        // is ignored; testing the count first also keeps the shift within the mask's 32 bits.
        if (count < 32 && !(mask >> i & 1))
            continue;
        BitsCover(&record->upload, id);
        record->upload[id / 32] |= 1u << (id % 32);
    }
}

// Sends the whole array even when every bit is clear, since clearing keeps the word count. The
// marks stay set here, so GrIdClearTextureMarks has to follow or the next flush would name the
// same textures again.
void GrIdEmitTextureUploads(uint32_t deviceId) {
    IdDeviceRecord* record = RecordGet(deviceId);
    if (!record || !record->upload.Count())
        return;
    const unsigned words = record->upload.Count();
    // The mark words follow the command directly, so two words add 8 bytes to its size.
    const uint32_t bytes = uint32_t(sizeof(DdiCmdTextureUpload)) + 4 * words;
    auto* cmd =
        static_cast<DdiCmdTextureUpload*>(IGrDeviceQueueAlloc(deviceId, GR_QUEUE_TEXTURE, bytes));
    cmd->head.type = DDI_CMD_TEXTURE_UPLOAD;
    cmd->wordCount = words;
    MemCopy(cmd + 1, record->upload.Ptr(), size_t(words) * 4);
}

void GrIdClearTextureMarks(uint32_t deviceId) {
    IdDeviceRecord* record = RecordGet(deviceId);
    if (!record)
        return;
    if (record->upload.Count())
        MemZero(record->upload.Ptr(), record->upload.Bytes());
    // Renewed even when there were no words to zero. Whoever remembered the old value sees that
    // its marks are gone and must be made again.
    record->markEpoch = ++s_markEpochs;
}

uint64_t GrIdTextureMarkEpoch(uint32_t deviceId) {
    const IdDeviceRecord* record = RecordGet(deviceId);
    // The counter is incremented before each use, so real epochs start at 1 and 0 can stand for no
    // record.
    return record ? record->markEpoch : 0;
}

void GrIdQueueTextureUpdate(uint32_t textureId, const uint32_t rect[4]) {
    // rect is captured as a pointer, which holds because the lambda runs only before this function
    // returns.
    ForEachHolder(DDI_ID_TEXTURE, textureId, false, [textureId, rect](uint32_t deviceId) {
        auto* cmd = static_cast<DdiCmdTextureOp*>(
            IGrDeviceQueueAlloc(deviceId, GR_QUEUE_TEXTURE, sizeof(DdiCmdTextureOp)));
        cmd->head.type = DDI_CMD_TEXTURE_OP;
        cmd->textureId = textureId;
        cmd->x0 = rect[0];
        cmd->y0 = rect[1];
        cmd->x1 = rect[2];
        cmd->y1 = rect[3];
    });
}

// Queues no commands. The array keeps its length and the slot turns null, so a later device with
// this id gets a new record with no marks and a new epoch.
void GrIdReleaseDevice(uint32_t deviceId) {
    if (deviceId < s_id.records.Count()) {
        delete s_id.records[deviceId];
        s_id.records[deviceId] = nullptr;
    }
}

bool GrIdIsMarkedCreated(uint32_t deviceId, uint32_t type, uint32_t id) {
    ASSERTMSG(type < DDI_IDS, "type < DDI_IDS");
    IdDeviceRecord* record = RecordGet(deviceId);
    return record && BitTest(record->created[type], id);
}

const uint32_t* GrIdGetTextureMarks(uint32_t deviceId, unsigned* wordCount) {
    IdDeviceRecord* record = RecordGet(deviceId);
    *wordCount = record ? record->upload.Count() : 0;
    // Points into the record's own array, so it must not be kept past a release of the device or a
    // marking that can grow the array.
    return *wordCount ? record->upload.Ptr() : nullptr;
}
