/*
 * Turns material files, named by path or passed as bytes, into shared reference-counted objects
 * whose chunks are looked up on demand. A path request creates a loader on a pending list and
 * opens the file; the per-frame poll or the first chunk lookup then copies the finished read into
 * the owner's data and takes the loader off the list. Bytes passed in memory skip the loader and
 * are registered by content hash. The header and layer readers go through the chunk lookup, so
 * they wait for an unfinished read and get a range-checked chunk.
 */
#include "gr/materialfile.h"

#include "gr/device_hooks.h"

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/util/file.h"

#include <cstring>

// Outlives the read: the owning file keeps it so that later requests can be matched by name, and
// deletes it in its own destructor.
class CIGrMaterialLoader {
  public:
    explicit CIGrMaterialLoader(const char16_t* name, CIGrMaterialFile* owner);
    ~CIGrMaterialLoader();

    char16_t* m_name;
    HFile m_openFile = nullptr;
    // Held without a reference, since the owner deletes the loader and a counted pointer back
    // would keep both alive.
    CIGrMaterialFile* m_owner;
    CHashLink m_hashLink;
    // Being linked here marks an unfinished load; GrMaterialLoadFile does nothing once the link is
    // clear.
    CLink m_pendingLink;
};

namespace {

constexpr uint32_t CONTENT_HASH_SEED = 0x325D1EAE;

struct Registry {
    CHashTable<CIGrMaterialLoader> loaders;
    CList<CIGrMaterialLoader> pending{LINK_OFFSET(CIGrMaterialLoader, m_pendingLink)};
    CHashTable<CIGrMaterialFile> blobs;
    Registry() {
        loaders.Initialize(LINK_OFFSET(CIGrMaterialLoader, m_hashLink), 8);
        loaders.SetMaxSlots(1024);
        blobs.Initialize(LINK_OFFSET(CIGrMaterialFile, m_hashLink), 8);
        blobs.SetMaxSlots(1024);
    }
};
Registry& Reg() {
    static Registry s_registry;
    return s_registry;
}

constexpr uint8_t s_sortFromClass[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};

uint32_t ContentHash(uint32_t bytes, const void* data) {
    HashRecord record = {CONTENT_HASH_SEED};
    return HashBytes(&record, data, bytes);
}

// The file reference name for messages: the archive file id when the path encodes one.
void LogName(const char16_t* path, char* out, unsigned chars) {
    const uint32_t fileId = ExtractArchiveFileId(path, nullptr);
    if (fileId)
        StrPrintf(out, chars, "%#08x", fileId);
    else
        StrPrintf(out, chars, "%S", path);
}

void LogError(CIGrMaterialLoader* loader, const char* reason) {
    char name[512];
    LogName(loader->m_name, name, sizeof name);
    LogMsg(LOG_ERROR, "Failed to load material from '%s': %s", name, reason);
}

// The first chunk with the tag inside `bytes`, as an offset of its header; -1 when none.
int64_t FindChunk(const CArray<uint8_t>& data, uint32_t tag) {
    const uint32_t end = data.Count();
    if (end < 16)
        return -1;
    // The 64-bit position cannot wrap: at offset 8 a size of 0xFFFFFFFF leads to 0x10000000F, past
    // the end, where 32 bits would give 15 and walk on inside the same chunk.
    uint64_t pos = GR_MATERIAL_FILE_HEADER_BYTES;
    while (pos + 4 <= end) {
        // A match is reported before the size word is known to fit, so the caller has to check the
        // range.
        if (ByteLoadLe32(data.Ptr() + pos) == tag)
            return int64_t(pos);
        if (pos + 8 > end)
            break;
        // No padding is skipped: a chunk at 8 with 3 data bytes puts the next one at 19.
        pos += 8 + uint64_t(ByteLoadLe32(data.Ptr() + pos + 4));
    }
    return -1;
}

void BlockingLoad(CIGrMaterialFile* file) {
    if (file->m_loader && !GrMaterialLoadFile(file->m_loader, true))
        IGrMaterialFileSetData(file, 0, nullptr);
}

} // namespace

CIGrMaterialLoader::CIGrMaterialLoader(const char16_t* name, CIGrMaterialFile* owner)
    : m_owner(owner) {
    const unsigned chars = StrLen(name) + 1;
    m_name = static_cast<char16_t*>(MemAlloc(chars * sizeof(char16_t), 0, MEM_HERE));
    MemCopy(m_name, name, chars * sizeof(char16_t));
    Reg().loaders.Add(this, StrHash(name));
    Reg().pending.LinkTail(this);
}

// May run in mid-read if the last reference goes early, so the handle is closed and both links are
// removed before the memory goes.
CIGrMaterialLoader::~CIGrMaterialLoader() {
    if (m_openFile)
        HandleClose(m_openFile);
    Reg().loaders.Remove(this);
    m_pendingLink.Unlink();
    MemFree(m_name);
}

CIGrMaterialFile::~CIGrMaterialFile() {
    if (m_data)
        m_data->Release();
    delete m_loader;
}

// There is no range check: the layer must be below the count that came with the array.
uint32_t GrMaterialFileLayerValue(const uint8_t* array, uint32_t layer) {
    return ByteLoadLe32(array + size_t(layer) * 4);
}

uint32_t GrMaterialSortFromClass(uint8_t sortClass) {
    return sortClass < 12 ? s_sortFromClass[sortClass] : 2;
}

// Several file bits can share a result: 0x9 gives 0x4000 | 0x100000 | 0x200000, and adding the
// TEXGEN bit 0x40 to that changes nothing.
uint32_t GrMaterialShaderFlagsFromFile(uint16_t f) {
    uint32_t flags = 0;
    if (f & GR_MATERIAL_FILE_BUMP)
        flags |= 0x4000;
    if (f & (GR_MATERIAL_FILE_LIT | GR_MATERIAL_FILE_LIT2))
        flags |= 0x80000;
    if (f & GR_MATERIAL_FILE_TEXGEN_FILE)
        flags |= 0x100000 | 0x200000;
    if (f & GR_MATERIAL_FILE_WIREFRAME)
        flags |= 0x40000000;
    if (f & GR_MATERIAL_FILE_CONSTANT_COLOR)
        flags |= 0x20000;
    if (f & GR_MATERIAL_FILE_TEXGEN)
        flags |= 0x100000;
    if (f & GR_MATERIAL_FILE_TRANSLUCENT)
        flags |= 0x4000000;
    if (f & GR_MATERIAL_FILE_TRANSLUCENT_ORDERED)
        flags |= 0x400000;
    return flags;
}

CIGrMaterialLoader* IGrMaterialFileFind(const char16_t* name) {
    return Reg().loaders.FindByHash(StrHash(name), [name](const CIGrMaterialLoader* loader) {
        return StrCmp(loader->m_name, name) == 0;
    });
}

// When an ordinary path cannot be opened, the loader is deleted and its name with it, so the
// caller gets a file without data and the next request tries again. A missing archive file keeps
// its loader, so later requests share the empty file.
CIGrMaterialFile* IGrMaterialFileFromName(const char16_t* name) {
    if (CIGrMaterialLoader* found = IGrMaterialFileFind(name)) {
        found->m_owner->AddRef();
        return found->m_owner;
    }
    auto* file = new CIGrMaterialFile;
    file->AddRef();
    auto* loader = new CIGrMaterialLoader(name, file);
    if (GrMaterialLoadFile(loader, false)) {
        ASSERTMSG(!file->m_loader, "!m_file");
        file->m_loader = loader;
    } else {
        delete loader;
    }
    return file;
}

CIGrMaterialFile* IGrMaterialFileFromData(uint32_t bytes, const void* data) {
    const uint32_t hash = ContentHash(bytes, data);
    CIGrMaterialFile* found =
        Reg().blobs.FindByHash(hash, [bytes, data](const CIGrMaterialFile* file) {
            // A file without data counts as zero bytes, so d is dereferenced only when the sizes
            // match and are not zero.
            const CIGrMaterialData* d = file->m_data;
            const uint32_t count = d ? d->m_bytes.Count() : 0;
            return count == bytes && (!bytes || std::memcmp(d->m_bytes.Ptr(), data, bytes) == 0);
        });
    if (found) {
        found->AddRef();
        return found;
    }
    auto* file = new CIGrMaterialFile;
    file->AddRef();
    IGrMaterialFileSetData(file, bytes, data);
    Reg().blobs.Add(file, hash);
    return file;
}

// Opens the file if needed, then takes the bytes once the read is done or when told to wait. True
// means only that the open did not fail on an ordinary path: the load may still be running, or its
// content may have been refused.
bool GrMaterialLoadFile(CIGrMaterialLoader* loader, bool wait) {
    if (!loader->m_pendingLink.IsLinked())
        return true;
    if (!loader->m_openFile) {
        loader->m_openFile = FileOpen(loader->m_name, FILE_OPEN_READ, nullptr);
        if (loader->m_openFile) {
            Reg().pending.LinkTail(loader);
        } else {
            loader->m_pendingLink.Unlink();
            if (ExtractArchiveFileId(loader->m_name, nullptr))
                return true;
            char name[512];
            LogName(loader->m_name, name, sizeof name);
            LogMsg(LOG_ERROR, "Material '%s' file not found", name);
            return false;
        }
    }
    if (!wait && !FileIsReadDone(loader->m_openFile))
        return true;
    uint32_t bytes = 0;
    void* content = FileLock(loader->m_openFile, &bytes);
    const auto* p = static_cast<const uint8_t*>(content);
    // The size test comes first because the next two read bytes 0 to 7. A refused file keeps null
    // data and is not retried, as the loader leaves the pending list below.
    if (!content || bytes < GR_MATERIAL_FILE_HEADER_BYTES)
        LogError(loader, "No or insufficient data");
    else if (ByteLoadLe32(p) != GR_MATERIAL_FILE_SIGNATURE)
        LogError(loader, "Incorrect signature");
    else if (ByteLoadLe32(p + 4) != GR_MATERIAL_FILE_VERSION)
        LogError(loader, "Incorrect version");
    else
        IGrMaterialFileSetData(loader->m_owner, bytes, content);
    // The content may be released now because IGrMaterialFileSetData has made its own copy.
    FileUnlock(loader->m_openFile, content);
    HandleClose(loader->m_openFile);
    loader->m_openFile = nullptr;
    loader->m_pendingLink.Unlink();
    return true;
}

const uint8_t* IGrMaterialFileFindChunk(CIGrMaterialFile* file, uint32_t tag) {
    const uint8_t* data;
    uint32_t bytes;
    if (!IGrMaterialFileGetChunk(file, tag, &data, &bytes))
        return nullptr;
    return data - 8;
}

bool IGrMaterialFileGetChunk(CIGrMaterialFile* file, uint32_t tag, const uint8_t** data,
                             uint32_t* bytes) {
    BlockingLoad(file);
    if (!file->m_data)
        return false;
    const CArray<uint8_t>& all = file->m_data->m_bytes;
    const int64_t pos = FindChunk(all, tag);
    // A chunk whose header or data runs past the end is treated as missing.
    if (pos < 0 || uint64_t(pos) + 8 > all.Count())
        return false;
    const uint32_t size = ByteLoadLe32(all.Ptr() + pos + 4);
    if (uint64_t(pos) + 8 + size > all.Count())
        return false;
    *data = all.Ptr() + pos + 8;
    *bytes = size;
    return true;
}

bool IGrMaterialFileGetHeader(CIGrMaterialFile* file, GrMaterialFileHeader* header) {
    const uint8_t* p;
    uint32_t bytes;
    if (!IGrMaterialFileGetChunk(file, GR_MATERIAL_CHUNK_GRMT, &p, &bytes) ||
        bytes < GR_MATERIAL_GRMT_BYTES)
        return false;
    header->texArrayRange = p[0];
    header->textureCount = p[1];
    header->texTransformRange = p[2];
    header->sortClass = p[3];
    header->flags = ByteLoadLe16(p + 4);
    header->textureTypeMask = ByteLoadLe16(p + 6);
    for (int k = 0; k < 4; ++k)
        header->textureUseMasks[k] = ByteLoadLe32(p + 8 + 4 * k);
    return true;
}

// The output is written only after all five arrays pass. With two layers packed back to back, the
// arrays start at 24, 32, 40, 48 and 56, and the first stored position is 20, counted from its
// field at 4.
bool IGrMaterialFileGetLayers(CIGrMaterialFile* file, GrMaterialFileLayers* layers) {
    const uint8_t* p;
    uint32_t bytes;
    if (!IGrMaterialFileGetChunk(file, GR_MATERIAL_CHUNK_GRSN, &p, &bytes) || bytes < 24)
        return false;
    const uint32_t count = ByteLoadLe32(p);
    // Widened before multiplying: a count of 0x40000002 needs 0x100000008 bytes, which 32 bits
    // would cut to 8.
    const uint64_t arrayBytes = uint64_t(count) * 4;
    const uint8_t* arrays[5];
    for (uint32_t k = 0; k < 5; ++k) {
        // Each position is relative to its own field, at 4 + 4k.
        const uint64_t field = 4 + 4 * uint64_t(k);
        const uint64_t start = field + ByteLoadLe32(p + field);
        if (start + arrayBytes > bytes)
            return false;
        arrays[k] = p + start;
    }
    layers->count = count;
    layers->ops = arrays[0];
    layers->texArray = arrays[1];
    layers->texTransform = arrays[2];
    layers->flags = arrays[3];
    layers->texIndex = arrays[4];
    return true;
}

// A file whose path could not be opened has lost its loader, so its name is empty too.
void IGrMaterialFileGetRefName(CIGrMaterialFile* file, char* out, unsigned chars) {
    if (file->m_loader)
        LogName(file->m_loader->m_name, out, chars);
    else if (chars)
        out[0] = 0;
}

// The old block is released before the copy, so data must not point into it, and chunk pointers
// taken earlier may dangle. Zero bytes still leave an empty block rather than null.
void IGrMaterialFileSetData(CIGrMaterialFile* file, uint32_t bytes, const void* data) {
    if (file->m_data)
        file->m_data->Release();
    file->m_data = nullptr;
    auto* d = new CIGrMaterialData;
    d->AddRef();
    if (bytes)
        d->m_bytes.Assign(static_cast<const uint8_t*>(data), bytes);
    file->m_data = d;
}

// No step deletes a loader, so the saved next pointer stays valid. Results are ignored because a
// failed open has already been logged and unlinked.
void IGrMaterialPollLoads() {
    CList<CIGrMaterialLoader>& pending = Reg().pending;
    // A step may move the current loader to the tail or unlink it: take the next one first,
    // and stop at the loader that was last when the walk began.
    CIGrMaterialLoader* last = pending.Tail();
    for (CIGrMaterialLoader* loader = pending.Head(); loader;) {
        CIGrMaterialLoader* next = loader == last ? nullptr : pending.Next(loader);
        GrMaterialLoadFile(loader, false);
        loader = next;
    }
}

unsigned IGrMaterialPendingCount() {
    unsigned count = 0;
    for (CIGrMaterialLoader* l = Reg().pending.Head(); l; l = Reg().pending.Next(l))
        ++count;
    return count;
}

void IGrMaterialFileInstall() {
    GrDeviceHooksGet().materialFrameUpdate = IGrMaterialPollLoads;
}

