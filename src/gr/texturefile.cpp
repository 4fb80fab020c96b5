/*
 * Turns requests for an image file into shared texture data. There are two caches, one for 2-D and
 * one for cube textures; each pairs a hash table, which finds the record of a file, with a load
 * list of the records whose contents are still due. A request finds or makes the record, wraps its
 * data in a texture and a handle, and tries a new record's load at once. A record that could not
 * finish stays listed, and the frame step tries it again from the head. Decoding hands the data
 * either the image or the placeholder.
 */
#include "gr/texturefile.h"

#include "base/rtl/err.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "gr/cubetex.h"
#include "img/imgfmt.h"
#include "gr/teximage.h"
#include "gr/texjob.h"
#include "gr/texture_local.h"

// Being on the load list is itself the mark that a load is due. `file` is set only between the
// opening and the locking of the contents, so a listed record without a file has yet to be opened.
struct CIGrTextureFile {
    char16_t* name = nullptr;
    uint32_t mipKey = 0;
    uint32_t frameStamp = 0;
    // This is a plain pointer with no reference counted for it, so the frame step takes a
    // reference of its own for the length of a load.
    CIGrTextureData* data = nullptr;
    HFile file = nullptr;
    CHashLink hashLink;
    CLink loadLink;
    bool cube = false;
    // Cleared when the record is taken out of the table early, so that destroying it does not
    // remove it a second time.
    bool hashed = false;
};

namespace {

struct Cache {
    CHashTable<CIGrTextureFile> table;
    CList<CIGrTextureFile> load{LINK_OFFSET(CIGrTextureFile, loadLink)};
    uint32_t frame = 0;
    Cache() { table.Initialize(LINK_OFFSET(CIGrTextureFile, hashLink)); }
};

// Both caches are built on the first call, whichever kind it asks for.
Cache& CacheOf(bool cube) {
    static Cache s_textureFileCache;
    static Cache s_textureCubeFileCache;
    return cube ? s_textureCubeFileCache : s_textureFileCache;
}

// Names are matched without case, so the hash folds case too.
uint32_t KeyOf(const char16_t* name, uint32_t mipKey) {
    // The key is 0 or 1, so the two variants of one name differ in the lowest bit of their hash.
    // Different names can still collide, which is why the look-up compares both the name and the
    // key.
    return StrHashI(name) ^ mipKey;
}

CIGrTextureFile* Find(Cache& cache, const char16_t* name, uint32_t mipKey) {
    return cache.table.FindByHash(KeyOf(name, mipKey), [name, mipKey](const CIGrTextureFile* r) {
        return r->mipKey == mipKey && !StrCmpI(r->name, name);
    });
}

bool InLoadList(const CIGrTextureFile* record) {
    return record->loadLink.IsLinked();
}

// Logs the failure and gives the data something to show. The message must hold one %s, which
// receives the name, or the file id when the name is an archive path.
void ReportError(CIGrTextureFile* record, const char16_t* message) {
    // The longest id takes "0x", eight digits and the terminator, 11 characters in all. The width
    // of 8 counts the prefix, so id 0x123 is shown as 0x000123.
    char16_t idText[11];
    const char16_t* shown = record->name;
    if (const uint32_t fileId = ExtractArchiveFileId(record->name, nullptr)) {
        StrPrintf(idText, 11, u"%#08x", fileId);
        shown = idText;
    }
    LogMsg(LOG_ERROR, message, shown);
    if (record->cube) {
        static_cast<CIGrTextureCubeData*>(record->data)->SetPlaceholder();
        return;
    }
    auto* data = static_cast<CIGrTexture2dData*>(record->data);
    // Data marked invalid has no image worth reading again, so AddFlags does not queue a reload
    // for it.
    data->m_valid = false;
    bool rejected = false;
    data->SetBits(IGrTextureGetPlaceholder(), GR_FORMAT_DXT1, {4, 4}, 1, 0, false, &rejected);
    ASSERTMSG(!rejected, "!transferRejected");
}

// `which` is 0 for not found, 1 for format, 2 for too small and 3 for not a power of two. It is
// not range-checked.
const char16_t* Message(bool cube, int which) {
    static const char16_t* const s_messages[2][4] = {
        {u"Texture '%s' file not found", u"Texture '%s' format unrecognized",
         u"Texture '%s' dimensions too small", u"Texture '%s' dimensions not a power of two"},
        {u"Cube texture '%s' file not found", u"Cube texture '%s' format unrecognized",
         u"Cube texture '%s' dimensions too small",
         u"Cube texture '%s' dimensions not a power of two"},
    };
    return s_messages[cube ? 1 : 0][which];
}

void Decode(CIGrTextureFile* record, const void* contents, uint32_t bytes) {
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {0, 0};
    uint8_t** bits = nullptr;
    uint8_t*** faces = nullptr;
    uint32_t result;
    if (record->cube) {
        result = GrImageDecodeCube(bytes, contents, &faces, &format, &dims, &levels);
        ASSERTMSG(result == (faces != nullptr), "result == (bits != NULL)");
    } else {
        result = GrImageDecode(bytes, contents, &bits, nullptr, &format, &dims, &levels);
        ASSERTMSG(result == (bits != nullptr), "result == (bits != NULL)");
    }
    // Both decoders return one block that a single free releases, so the checks below can treat
    // the two kinds alike.
    void* block = record->cube ? static_cast<void*>(faces) : static_cast<void*>(bits);
    if (!block) {
        ReportError(record, Message(record->cube, 1));
        return;
    }
    // The size test decides the message first: 12x8 passes it and fails as not a power of two,
    // while 3x8 is reported as too small. The block still belongs to this function here, so it is
    // freed before reporting.
    if (dims.x < 4 || dims.y < 4 || !MathIsPow2(dims.x) || !MathIsPow2(dims.y)) {
        GrImageFree(block);
        ReportError(record, Message(record->cube, dims.x < 4 || dims.y < 4 ? 2 : 3));
        return;
    }
    // The decoders' blocks hold the full chain: kept as they are unless fewer levels are
    // wanted (no mips, forced levels), when the levels are copied and the block freed.
    if (record->cube)
        static_cast<CIGrTextureCubeData*>(record->data)
            ->SetBits(faces, format, dims, levels, levels, true, nullptr);
    else
        static_cast<CIGrTexture2dData*>(record->data)
            ->SetBits(bits, format, dims, levels, levels, true, nullptr);
}

// Expects that a look-up has just failed, since it does not check for a duplicate. The name is
// copied, and the current frame is stamped, so the frame step leaves the record alone for its
// first GR_TEXTURE_POLL_FRAMES frames.
CIGrTextureFile* NewRecord(Cache& cache, const char16_t* name, uint32_t mipKey,
                           CIGrTextureData* data, bool cube) {
    auto* record = new CIGrTextureFile;
    record->name = StrDup(name);
    record->mipKey = mipKey;
    record->frameStamp = cache.frame;
    record->data = data;
    record->cube = cube;
    cache.table.Add(record, KeyOf(name, mipKey));
    record->hashed = true;
    cache.load.LinkTail(record);
    return record;
}

void FrameUpdate(bool cube) {
    Cache& cache = CacheOf(cube);
    ++cache.frame;
    uint32_t bytes = 0;
    while (CIGrTextureFile* record = cache.load.Head()) {
        // The head decides for the whole list: if it was tried too recently, the records behind it
        // wait as well. The unsigned difference survives a wrap of the counter: frame 3 minus
        // stamp 0xFFFFFFFB is 8.
        if (cache.frame - record->frameStamp < GR_TEXTURE_POLL_FRAMES)
            break;
        // Stamping and moving the record before the load is what ends the loop. A record whose
        // read is unfinished stays listed, but when it comes round to the head its age is 0.
        record->frameStamp = cache.frame;
        cache.load.Unlink(record);
        cache.load.LinkTail(record);
        // The data may go while its file is decoded (nothing holds it but its owners).
        record->data->AddRef();
        const bool result = IGrTextureFileLoad(record, false, &bytes);
        record->data->Release();
        ASSERTMSG(result, "result");
        // The total is tested after a load, so one file may overshoot the limit. With files just
        // over 32 KiB, the second reaches 65536 bytes and the third waits for the next frame. A
        // read still under way adds nothing.
        if (bytes >= GR_TEXTURE_FRAME_BYTES)
            break;
    }
}

} // namespace

// Returns false only when a file outside the archive cannot be opened. True covers a finished
// load, one still pending, a record with nothing due and even an image that failed to decode. A
// blocking call goes to FileLock without asking whether the read is done. `byteCounter` may be
// null and is added to, not set.
bool IGrTextureFileLoad(CIGrTextureFile* record, bool blocking, uint32_t* byteCounter) {
    if (!InLoadList(record))
        return true;
    Cache& cache = CacheOf(record->cube);
    if (!record->file) {
        record->file = FileOpen(record->name, FILE_OPEN_READ, nullptr);
        if (!record->file) {
            // An archive file may still be on its way: try again later, quietly.
            if (ExtractArchiveFileId(record->name, nullptr))
                return true;
            cache.load.Unlink(record);
            ReportError(record, Message(record->cube, 0));
            return false;
        }
        cache.load.Unlink(record);
        cache.load.LinkTail(record);
    }
    if (!blocking && !FileIsReadDone(record->file))
        return true;
    uint32_t bytes = 0;
    void* contents = FileLock(record->file, &bytes);
    if (byteCounter)
        *byteCounter += bytes;
    // Decoding can end with the record destroyed, as its data may lose its last owner. The handle
    // therefore moves to a local, so that destroying the record does not close a file still
    // locked, and only locals are used after Decode.
    HFile file = record->file;
    record->file = nullptr;
    cache.load.Unlink(record);
    Decode(record, contents, bytes);
    if (contents)
        FileUnlock(file, contents);
    HandleClose(file);
    return true;
}

// Works in any state of the record: with a read under way, listed or not, hashed or not. The data
// is left alone because the record owns no reference to it.
void IGrTextureFileDestroy(CIGrTextureFile* record) {
    if (record->file)
        HandleClose(record->file);
    record->loadLink.Unlink();
    if (record->hashed)
        CacheOf(record->cube).table.Remove(record);
    MemFree(record->name);
    delete record;
}

bool IGrTextureFileHasOpenFile(const CIGrTextureFile* record) {
    return record->file != nullptr;
}

// Separates data from its cache entry so that it can change without later requests seeing it.
// `m_file` must be set. A finished record has no further use and goes at once.
void IGrTextureFileDetach(CIGrTexture2dData* data) {
    CIGrTextureFile* record = data->m_file;
    if (!InLoadList(record)) {
        IGrTextureFileDestroy(record);
        data->m_file = nullptr;
        return;
    }
    // Still loading for this data: only later requests must not find it.
    CacheOf(false).table.Remove(record);
    record->hashed = false;
}

// Only marks the contents as due and puts the record at the tail. The stamp is kept, so a record
// last tried ten or more frames ago can load as soon as it reaches the head.
void IGrTextureFileReload(CIGrTexture2dData* data, bool blocking) {
    CIGrTextureFile* record = data->m_file;
    ASSERTMSG(record, "m_file");
    data->m_ready = false;
    Cache& cache = CacheOf(false);
    cache.load.Unlink(record);
    cache.load.LinkTail(record);
    if (blocking && record->file && !data->m_ready)
        IGrTextureFileLoad(record, true, nullptr);
}

namespace {

// Applies a further request's flags to data that is already shared. If the bits were given up to
// the device and the new use needs them, the file is queued to be read again.
void AddFlags(CIGrTexture2dData* data, uint32_t flags) {
    if ((data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) &&
        (flags & (GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_BLIT_SOURCE))) {
        // The engine copy is needed from now on.
        if (data->m_valid && !data->m_bits) {
            ASSERTMSG(data->m_file, "m_file");
            data->m_ready = false;
            Cache& cache = CacheOf(false);
            cache.load.Unlink(data->m_file);
            cache.load.LinkTail(data->m_file);
        }
        data->m_flags &= ~DDI_TEXTURE_TRANSFER_DEVICE;
    }
    // Flags are merged, so what one request asks for holds for everyone who shares the data.
    data->m_flags |= IGrTextureDeriveFlags(flags);
}

} // namespace

HGrTexture GrTextureCreateFromFile(const char16_t* fileName, uint32_t flags) {
    ASSERTMSG(fileName, "filename");
    ASSERTMSG(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP), "!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP)");
    Cache& cache = CacheOf(false);
    const uint32_t mipKey = (flags & GR_TEXTURE_NO_MIPS) ? 0 : 1;
    CIGrTextureFile* record = Find(cache, fileName, mipKey);
    CIGrTexture2dData* data;
    bool fresh = false;
    if (record) {
        data = static_cast<CIGrTexture2dData*>(record->data);
        AddFlags(data, flags);
    } else {
        data = new CIGrTexture2dData(flags);
        record = NewRecord(cache, fileName, mipKey, data, false);
        fresh = true;
    }
    // Keeps the data alive to the end of this function, across the load below.
    data->AddRef();
    CIGrTexture* texture;
    // Requests that may modify get a texture object of their own over the shared data; all others
    // share the one read-only object.
    if ((flags & GR_TEXTURE_ENABLE_MODIFICATION) || !data->m_readOnlyTexture) {
        texture = IGrTextureNew(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    } else {
        texture = data->m_readOnlyTexture;
        texture->AddRef();
    }
    HGrTexture handle = IGrTextureCreateHandle(texture, "HGrTexture");
    // `m_file` is set only after the load succeeds or is left pending. On failure it is still
    // null, so destroying the record leaves no stale pointer in the data.
    if (fresh) {
        if (IGrTextureFileLoad(record, false, nullptr)) {
            ASSERTMSG(!data->m_file, "!m_file");
            data->m_file = record;
        } else {
            // Missing: the data keeps the placeholder, and a later request tries again.
            IGrTextureFileDestroy(record);
        }
    }
    data->Release();
    return handle;
}

HGrTextureCube GrTextureCubeCreateFromFile(const char16_t* fileName, uint32_t flags) {
    ASSERTMSG(fileName, "filename");
    ASSERTMSG(!(flags & GR_TEXTURE_CURSOR), "!(flags & GR_TEXTURE_CURSOR)");
    ASSERTMSG(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP), "!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP)");
    ASSERTMSG(!(flags & GR_TEXTURE_ENABLE_MODIFICATION),
              "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    Cache& cache = CacheOf(true);
    const uint32_t mipKey = (flags & GR_TEXTURE_NO_MIPS) ? 0 : 1;
    CIGrTextureFile* record = Find(cache, fileName, mipKey);
    CIGrTextureCubeData* data;
    bool fresh = false;
    if (record) {
        data = static_cast<CIGrTextureCubeData*>(record->data);
        data->m_flags |= IGrTextureDeriveFlags(flags);
    } else {
        data = new CIGrTextureCubeData(flags);
        record = NewRecord(cache, fileName, mipKey, data, true);
        fresh = true;
    }
    data->AddRef();
    // Modification is ruled out above, so an existing read-only object can serve any cube request.
    CIGrTexture* texture = data->m_readOnlyTexture;
    if (texture)
        texture->AddRef();
    else
        texture = IGrTextureNew(data, true);
    HGrTextureCube handle = IGrTextureCreateHandle(texture, "HGrTextureCube");
    if (fresh) {
        if (IGrTextureFileLoad(record, false, nullptr))
            data->m_file = record;
        else
            IGrTextureFileDestroy(record);
    }
    data->Release();
    return handle;
}

void IGrTextureFrameUpdate() {
    FrameUpdate(false);
    IGrTextureJobFrameStep();
}

void IGrTextureCubeFrameUpdate() {
    FrameUpdate(true);
}

// Walks the list, so the cost grows with its length. Records polled for a missing archive file
// count too.
uint32_t IGrTextureFileGetLoadCount(bool cube) {
    uint32_t n = 0;
    const Cache& cache = CacheOf(cube);
    for (CIGrTextureFile* r = cache.load.Head(); r; r = cache.load.Next(r))
        ++n;
    return n;
}
