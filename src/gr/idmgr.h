// Renderer ids: every object that the driver layer may keep a copy of carries, besides its
// handle, a small DDI id unique within its id type. Commands name objects by (type, id) and
// the back end finds them again through the id managers; the per-device records say which
// objects each device's back end holds, so that the core can tell it to drop or refresh them.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr uint32_t DDI_IDS = 11; // in an object's type field: no id held
constexpr uint32_t DDI_INVALID_ID = 0xFFFFFFFF;

enum DdiIdType : uint32_t {
    DDI_ID_COLLAGE = 0,
    DDI_ID_DEVICE = 1,
    DDI_ID_DYNAMIC = 2,
    DDI_ID_TRANSFORM = 3,
    DDI_ID_GEOSET = 4,
    DDI_ID_MODEL = 5,
    DDI_ID_PERF_GRAPH = 6,
    DDI_ID_SHADER = 7,
    DDI_ID_PROGRAM_PIXEL = 8,
    DDI_ID_PROGRAM_VERTEX = 9,
    DDI_ID_TEXTURE = 10,
};

// Access keys of the renderer's handle types.
constexpr uint32_t GR_KEY_DEVICE = HANDLE_KEY('g', 'r', 'd', 'v');
constexpr uint32_t GR_KEY_GEOMETRY = HANDLE_KEY('g', 'r', 'g', 'm');
constexpr uint32_t GR_KEY_MODEL = HANDLE_KEY('g', 'r', 'm', 'd');
constexpr uint32_t GR_KEY_PERF_GRAPH = HANDLE_KEY('g', 'r', 'p', 'g');
constexpr uint32_t GR_KEY_MATERIAL = HANDLE_KEY('g', 'r', 'm', 't');
constexpr uint32_t GR_KEY_PROGRAM = HANDLE_KEY('g', 'r', 'm', 'p');
constexpr uint32_t GR_KEY_LIGHT = HANDLE_KEY('g', 'r', 'l', 't');
constexpr uint32_t GR_KEY_LIGHT_ZONE = HANDLE_KEY('g', 'r', 'l', 'z');
constexpr uint32_t GR_KEY_TEXTURE = HANDLE_KEY('g', 'r', 't', 'x');

class CIGrIdObject;

// One manager per id type. Id 0 is never handed out and always resolves to null; freed ids
// are reused last in, first out. Changes hold the manager's lock; look-ups take none, since
// renderer commands find their objects by id on every draw: slots live in pages that never
// move, so a look-up from any thread sees either the old or the new object of a slot.
class CIdMgr {
  public:
    CIdMgr();
    ~CIdMgr();
    CIdMgr(const CIdMgr&) = delete;
    CIdMgr& operator=(const CIdMgr&) = delete;

    uint32_t Add(CIGrIdObject* object);
    void Remove(uint32_t id);
    bool IsValid(uint32_t id);
    CIGrIdObject* Get(uint32_t id);
    // The object of a live id, or null for id 0, a dead id or one never handed out.
    CIGrIdObject* Find(uint32_t id) {
        if (id >= m_count.load(std::memory_order_acquire))
            return nullptr;
        return m_pages[id >> PAGE_BITS][id & (PAGE_SLOTS - 1)].load(std::memory_order_acquire);
    }
    // Slots, the null one included.
    unsigned Count() { return m_count.load(std::memory_order_acquire); }

  private:
    static constexpr uint32_t PAGE_BITS = 10;
    static constexpr uint32_t PAGE_SLOTS = 1u << PAGE_BITS;
    static constexpr uint32_t PAGES = 4096; // about four million ids of a type

    std::recursive_mutex m_lock;
    std::atomic<uint32_t> m_count{0};
    std::atomic<CIGrIdObject*>* m_pages[PAGES] = {};
    CArray<uint32_t> m_freeList;
};

uint32_t IdMgrAdd(CIdMgr* mgr, CIGrIdObject* object);
void IdMgrRemove(CIdMgr* mgr, uint32_t id);
bool IdMgrIsValid(CIdMgr* mgr, uint32_t id);
CIGrIdObject* IdMgrGet(CIdMgr* mgr, uint32_t id);

// The process's manager of an id type.
CIdMgr* IGrIdMgrGet(uint32_t type);

// Base of every id object: a reference-counted handle object with its DDI id and type.
class CIGrIdObject : public CRefObject {
  public:
    // No id until Register.
    CIGrIdObject();
    // Takes an id of `type` at once.
    explicit CIGrIdObject(uint32_t type);
    ~CIGrIdObject() override;

    void Register(uint32_t type);
    // Drops the id: every device is told to destroy its copy and the id goes back.
    void Unregister();

    uint32_t m_id = DDI_INVALID_ID;
    uint32_t m_type = DDI_IDS;
};

// The object behind a handle, checked against its id type. A handle that does not resolve
// fails "ptr", an object of another type "ptr->m_type == type".
CIGrIdObject* IGrIdFromHandle(HANDLE handle, uint32_t accessKey, uint32_t type);
// The object of a DDI id, checked likewise; id 0 and dead ids fail "ptr".
CIGrIdObject* IGrIdDeref(uint32_t type, uint32_t id);
// The object of a DDI id, or null when the id is not live (no assertion for a dead id).
CIGrIdObject* IGrIdFind(uint32_t type, uint32_t id);
// Checks an object's type; logs and fails "ptr->m_type == type" on a mismatch. Every look-up
// by handle or id checks, so the match is decided here and only a mismatch makes a call.
void IGrIdTypeMismatch(const CIGrIdObject* ptr, uint32_t type);
inline void IGrIdCheckType(const CIGrIdObject* ptr, uint32_t type) {
    if (ptr->m_type != type)
        IGrIdTypeMismatch(ptr, type);
}

// Counts every change of a live texture's id (objects of other types come and go every
// frame). A list that copied texture ids (a collage's) reads them again only when the count
// has moved since it last did.
void IGrIdNoteTextureRenumbered();
uint32_t IGrIdTextureRenumberCount();

template <class T> T* IGrIdFromHandleT(HANDLE handle, uint32_t accessKey, uint32_t type) {
    return static_cast<T*>(IGrIdFromHandle(handle, accessKey, type));
}
template <class T> T* IGrIdDerefT(uint32_t type, uint32_t id) {
    return static_cast<T*>(IGrIdDeref(type, id));
}

// Per-device records of the back ends' copies. Device ids index the records; record 0 is
// never a device.

// Services slot 18: the back end of `deviceId` has made its copy of object (type, id).
void GrIdMarkCreated(uint32_t deviceId, uint32_t type, uint32_t id);
// Every device holding a copy of (type, id) drops the mark and gets DDI_CMD_DESTROY_OBJECT on
// its queue 0.
void GrIdInvalidate(uint32_t type, uint32_t id);
// Marks textures for creation at the next flush of the device. Entries of -1 are skipped;
// below 32 entries only those whose bit in `mask` is set count.
void GrIdMarkTextures(uint32_t deviceId, unsigned count, const uint32_t* textureIds, uint32_t mask,
                      int depth);
// At the start of every flush: the upload marks as one DDI_CMD_TEXTURE_UPLOAD on queue 1, once
// the device has ever marked a texture.
void GrIdEmitTextureUploads(uint32_t deviceId);
// After the flush: zeroes the marks (their word count stays).
void GrIdClearTextureMarks(uint32_t deviceId);
// DDI_CMD_TEXTURE_OP for the rectangle {x0, y0, x1, y1} on queue 1 of every device holding
// the texture.
void GrIdQueueTextureUpdate(uint32_t textureId, const uint32_t rect[4]);
// At device destruction: frees the device's record.
void GrIdReleaseDevice(uint32_t deviceId);

// Inspection for tests: whether the device's back end holds (type, id); the device's upload
// mark words (null and 0 when none).
bool GrIdIsMarkedCreated(uint32_t deviceId, uint32_t type, uint32_t id);
const uint32_t* GrIdGetTextureMarks(uint32_t deviceId, unsigned* wordCount);
// Names the device's current set of marks: it changes whenever they are cleared or the
// device's record is made anew, so marks made under an unchanged value are still in place.
// 0 while the device has no record.
uint64_t GrIdTextureMarkEpoch(uint32_t deviceId);
