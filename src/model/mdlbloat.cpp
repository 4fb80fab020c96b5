/*
 * Expands a compact model container into a full container and a collision container and writes
 * them back to the archive as separate streams. ModelBloatFile drives the work: it opens the
 * source, has ConvertChunks fill both output containers, saves each to a memory image and hands
 * that to WriteStream. The progress lives in ModelBloatState, whose filled fields tell a second
 * call which stages are done. A chunk that fails to convert is logged and left out while the
 * others are still stored, and the failure shows in the return value.
 */
#include "model/mdlbloat.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "model/mdlfile.h"
#include "model/mdlgeomx.h"
#include "model/mdlread.h"
#include "model/mdlskelx.h"

#include <cstring>
#include <new>

// Mixes in each byte xored with four times itself, then doubles the sum; unsigned arithmetic drops
// what overflows 32 bits. With a count of 0 the pointer is not read and the start value comes
// back.
uint32_t MdlDecompChecksum(const void* bytes, uint32_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t h = 0xA20B56F5;
    for (uint32_t i = 0; i < count; ++i) {
        h ^= uint32_t(p[i]) ^ (uint32_t(p[i]) * 4);
        h *= 2;
    }
    return h;
}

namespace {

// Must be called while the source chunk is still locked, because the checksum reads its bytes. The
// value is the class word for geometry and skeleton failures and 0 for the other chunks.
void ReportFailure(const ModelBloatState& s, uint32_t chunkId, uint32_t bytes, const void* data,
                   uint32_t value) {
    char16_t name[MDL_PATH_CHARS];
    MdlDecompFileName(s.path, name, MDL_PATH_CHARS);
    LogMsg(LOG_ERROR, "Model Decomp failed on '%S' chunk %u size %u flags %x", name, chunkId, bytes,
           value);
    LogMsg(LOG_ERROR, "checksum %x", MdlDecompChecksum(data, bytes));
}

// Holds a source chunk locked for the length of a block. A chunk that is absent leaves data null,
// which callers test before use, and is then not unlocked. Don't copy one: each copy would unlock
// the chunk again.
struct SourceChunk {
    HRiff riff;
    uint32_t id;
    const uint8_t* data;
    uint32_t bytes;
    SourceChunk(HRiff r, uint32_t chunkId) : riff(r), id(chunkId), bytes(0) {
        data = static_cast<const uint8_t*>(RiffChunkLock(riff, id, &bytes));
    }
    ~SourceChunk() {
        if (data)
            RiffChunkUnlock(riff, id);
    }
};

// Runs every conversion; false when any failed (each failure is reported and its chunk left
// empty, so that it is not stored).
bool ConvertChunks(ModelBloatState* s) {
    bool ok = true;
    // Both are filled by the expansions below and stored together in the class chunk, which is why
    // that chunk is written after geometry and skeleton.
    uint32_t geometryClass = 0, skeletonClass = 0;
    {
        SourceChunk c(s->source, MODEL_CHUNK_COMPACT_GEOMETRY);
        CArray<uint8_t>* out = RiffChunkLockWrite(s->fullRiff, MODEL_CHUNK_GEOMETRY);
        if (c.data && !MdlDecompExpandGeometry(c.data, c.data + c.bytes, out, &geometryClass)) {
            // The expansion may have written part of its output before it failed, so that part is
            // dropped. The class is reported first and then zeroed, so that the class chunk does
            // not carry it.
            out->Clear();
            ReportFailure(*s, c.id, c.bytes, c.data, geometryClass);
            geometryClass = 0;
            ok = false;
        }
        RiffChunkUnlockWrite(s->fullRiff, MODEL_CHUNK_GEOMETRY);
    }
    // Pairs of compact and full chunk ids. The four name lists differ from their full form only by
    // a leading version word, which has to be 1 and is cut off. A chunk of just that word is valid
    // and gives an empty list; one under 4 bytes is a failure.
    const uint32_t lists[4][2] = {
        {MODEL_CHUNK_COMPACT_TEXTURE_NAMES, MODEL_CHUNK_TEXTURE_NAMES},
        {MODEL_CHUNK_COMPACT_SOUND_NAMES, MODEL_CHUNK_SOUND_NAMES},
        {MODEL_CHUNK_COMPACT_EFFECT_NAMES, MODEL_CHUNK_EFFECT_NAMES},
        {MODEL_CHUNK_COMPACT_SKELETON_NAMES2, MODEL_CHUNK_SKELETON_NAMES2}};
    for (const auto& l : lists) {
        SourceChunk c(s->source, l[0]);
        if (!c.data)
            continue;
        CArray<uint8_t>* out = RiffChunkLockWrite(s->fullRiff, l[1]);
        if (c.bytes >= 4 && MdlLoad32(c.data) == 1) {
            out->AddArray(c.data + 4, c.bytes - 4);
        } else {
            ReportFailure(*s, c.id, c.bytes, c.data, 0);
            ok = false;
        }
        RiffChunkUnlockWrite(s->fullRiff, l[1]);
    }
    {
        SourceChunk c(s->source, MODEL_CHUNK_COMPACT_EXTRA);
        if (c.data) {
            CArray<uint8_t>* out = RiffChunkLockWrite(s->fullRiff, MODEL_CHUNK_EXTRA);
            if (c.bytes >= 4 && MdlLoad32(c.data) == 1) {
                // Unlike the name lists, this chunk keeps its version word, so a 4-byte source
                // gives a 4-byte result.
                MdlStore32(out->Extend(4), 1);
                out->AddArray(c.data + 4, c.bytes - 4);
            } else {
                ReportFailure(*s, c.id, c.bytes, c.data, 0);
                ok = false;
            }
            RiffChunkUnlockWrite(s->fullRiff, MODEL_CHUNK_EXTRA);
        }
    }
    // Declared outside the skeleton block because the skeleton expansion fills them and the
    // collision records further down store them.
    CArray<uint8_t> bounds;
    uint32_t boundsCount = 0;
    {
        SourceChunk c(s->source, MODEL_CHUNK_COMPACT_SKELETON);
        CArray<uint8_t>* out = RiffChunkLockWrite(s->fullRiff, MODEL_CHUNK_SKELETON);
        CArray<char16_t> names;
        uint32_t lineageCount = 0;
        if (c.data &&
            !MdlDecompExpandSkeleton(c.data, c.data + c.bytes, out, s->path, &skeletonClass,
                                     &boundsCount, s->source, &bounds, &lineageCount, &names)) {
            // The expansion has several outputs, and each one used later is reset here. With
            // lineageCount at 0 the names are ignored, and empty bounds leave the collision
            // records chunk empty.
            out->Clear();
            bounds.Clear();
            lineageCount = 0;
            ReportFailure(*s, c.id, c.bytes, c.data, skeletonClass);
            skeletonClass = 0;
            ok = false;
        }
        RiffChunkUnlockWrite(s->fullRiff, MODEL_CHUNK_SKELETON);
        CArray<uint8_t>* lineage = RiffChunkLockWrite(s->fullRiff, MODEL_CHUNK_LINEAGE_NAMES);
        // Layout: a 32-bit count, then the characters as 16-bit units. With no names the chunk
        // stays empty.
        if (lineageCount) {
            MdlStore32(lineage->Extend(4), lineageCount);
            for (char16_t ch : names)
                MdlStore16(lineage->Extend(2), uint16_t(ch));
        }
        RiffChunkUnlockWrite(s->fullRiff, MODEL_CHUNK_LINEAGE_NAMES);
    }
    {
        // From here the blocks fill the collision container in its stored order: class, path
        // points, collision records, planes. Moving a block would change that order. The class
        // chunk is written even when an expansion failed, with 0 for that class.
        CArray<uint8_t>* out = RiffChunkLockWrite(s->collisionRiff, MODEL_CHUNK_CLASS);
        uint8_t* p = out->Extend(12);
        MdlStore32(p, 1);
        MdlStore32(p + 4, geometryClass);
        MdlStore32(p + 8, skeletonClass);
        RiffChunkUnlockWrite(s->collisionRiff, MODEL_CHUNK_CLASS);
    }
    {
        SourceChunk c(s->source, MODEL_CHUNK_COMPACT_PATH_POINTS);
        // A chunk too short for its two header words is skipped without a report. The check also
        // means that both reads below find their bytes, so version and n are set.
        if (c.data && c.bytes >= 8) {
            CArray<uint8_t>* out = RiffChunkLockWrite(s->collisionRiff, MODEL_CHUNK_PATH_POINTS);
            MdlReader r(c.data, c.bytes);
            uint32_t version, n;
            r.U32(&version);
            r.U32(&n);
            // Another version than 2 leaves records null and so ends in the failure branch, even
            // with a count of 0.
            const uint8_t* records = version == 2 ? r.Take(n, 16) : nullptr;
            if (records) {
                MdlStore32(out->Extend(4), 2);
                MdlStore32(out->Extend(4), n);
                out->AddArray(records, n * 16);
            } else {
                ReportFailure(*s, c.id, c.bytes, c.data, 0);
                ok = false;
            }
            RiffChunkUnlockWrite(s->collisionRiff, MODEL_CHUNK_PATH_POINTS);
        }
    }
    {
        CArray<uint8_t>* out = RiffChunkLockWrite(s->collisionRiff, MODEL_CHUNK_COLLISION_RECORDS);
        if (bounds.Count()) {
            MdlStore32(out->Extend(4), 1);
            MdlStore32(out->Extend(4), boundsCount);
            out->AddArray(bounds.Ptr(), bounds.Count());
        }
        RiffChunkUnlockWrite(s->collisionRiff, MODEL_CHUNK_COLLISION_RECORDS);
    }
    {
        SourceChunk c(s->source, MODEL_CHUNK_COMPACT_PLANES);
        // A chunk that holds no more than its version word counts as having no planes and is not a
        // failure.
        if (c.data && c.bytes > 4) {
            CArray<uint8_t>* out = RiffChunkLockWrite(s->collisionRiff, MODEL_CHUNK_PLANES);
            MdlReader r(c.data, c.bytes);
            uint32_t version = 0, n = 0;
            // A count of 0 is a failure here. The reads stop at the first that fails, so n is not
            // looked at unless the version was 1.
            bool good = r.U32(&version) && version == 1 && r.U32(&n) && n;
            const uint8_t* first = r.cur;
            // The groups vary in size: two words, then m records of 16 bytes. They are walked to
            // check that each fits and to find where the last one ends.
            for (uint32_t i = 0; good && i < n; ++i) {
                uint32_t kind, m;
                good = r.U32(&kind) && r.U32(&m) && r.Skip(m, 16);
            }
            if (good) {
                MdlStore32(out->Extend(4), 1);
                MdlStore32(out->Extend(4), n);
                // Copies just what the walk covered, so trailing bytes are dropped. A 36-byte
                // chunk with one group of one record and a spare word at the end copies 8 + 16 =
                // 24 bytes here and gives 32 with the new header.
                out->AddArray(first, unsigned(r.cur - first));
            } else {
                ReportFailure(*s, c.id, c.bytes, c.data, 0);
                ok = false;
            }
            RiffChunkUnlockWrite(s->collisionRiff, MODEL_CHUNK_PLANES);
        }
    }
    return ok;
}

// Writes a finished image as the whole stream.
void WriteStream(uint32_t fileId, uint8_t stream, HFile* file, const void* data, uint32_t bytes) {
    // The caller owns the handle and closes it. When the stream can't be opened, nothing is
    // written and the handle stays null.
    if (!*file)
        *file = FileOpenById(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
    if (*file)
        FileWrite(*file, data, bytes);
}

// The first image decides: without it the second is not looked for and the result is 0. The second
// is optional and does not change the result.
int CopyImages(uint32_t fileId, HRiff source) {
    uint32_t bytes = 0;
    const void* image = RiffChunkLock(source, MODEL_CHUNK_UI_IMAGE, &bytes);
    if (!image)
        return 0;
    HFile file = nullptr;
    WriteStream(fileId, MODEL_STREAM_UI_IMAGE, &file, image, bytes);
    HandleCloseSafe(file);
    RiffChunkUnlock(source, MODEL_CHUNK_UI_IMAGE);
    const void* image2 = RiffChunkLock(source, MODEL_CHUNK_UI_IMAGE2, &bytes);
    if (image2) {
        // WriteStream opens a stream only for a null handle, so the handle of the first image must
        // not be carried over.
        file = nullptr;
        WriteStream(fileId, MODEL_STREAM_UI_IMAGE2, &file, image2, bytes);
        HandleCloseSafe(file);
        RiffChunkUnlock(source, MODEL_CHUNK_UI_IMAGE2);
    }
    return 1;
}

// Ends a run at whatever stage it has reached, including before the handles were opened. The
// result is read before the state is destroyed, and the caller's pointer is cleared so that its
// next call starts a new run.
int Release(ModelBloatState* s, ModelBloatState** state) {
    const int result = s->failed ? 0 : 1;
    HandleCloseSafe(s->fullFile);
    HandleCloseSafe(s->collisionFile);
    HandleCloseSafe(s->fullRiff);
    HandleCloseSafe(s->collisionRiff);
    HandleCloseSafe(s->source);
    // The state was built by placement new in a MemAlloc block, so it is destroyed by hand, which
    // frees its arrays, before the block is released.
    s->~ModelBloatState();
    MemFree(s);
    if (state)
        *state = nullptr;
    return result;
}

} // namespace

int ModelBloatFile(uint32_t fileId, uint32_t byteCount, const void* bytes,
                   ModelBloatState** state) {
    ModelBloatState* s = state ? *state : nullptr;
    if (!s) {
        s = new (MemAlloc(sizeof(ModelBloatState), MEM_FLAG_ZERO, MEM_HERE)) ModelBloatState;
        s->fileId = fileId;
        if (state)
            *state = s;
    }
    if (!s->source) {
        s->riffType = RiffGetType(byteCount, bytes);
        // Data of another container type is not an error: nothing is written and the result is 1,
        // since no conversion failed.
        if (s->riffType != 2 && s->riffType != 5)
            return Release(s, state);
        FileIdToPath(fileId, s->path);
        // The container is opened without a copy, so the caller's bytes are read until Release
        // closes it.
        s->source = RiffOpen(RIFF_CREATE_NOCOPY, byteCount, bytes);
        s->fullRiff = RiffCreate(s->riffType);
        s->collisionRiff = RiffCreate(2);
        if (!s->source || !s->fullRiff || !s->collisionRiff)
            return Release(s, state);
    }
    // An empty image means that the conversion has not run yet. The second call for a type-5 model
    // finds it filled and goes straight to the images.
    if (!s->fullBytes.Count()) {
        s->failed = !ConvertChunks(s);
        // The streams are opened only now, with whole images ready: a failure before this
        // point leaves the stored full form as it was.
        RiffSave(s->fullRiff, &s->fullBytes);
        WriteStream(fileId, MODEL_STREAM_FULL, &s->fullFile, s->fullBytes.Ptr(),
                    s->fullBytes.Count());
        if (!s->collisionBytes.Count()) {
            RiffSave(s->collisionRiff, &s->collisionBytes);
            WriteStream(fileId, MODEL_STREAM_COLLISION, &s->collisionFile, s->collisionBytes.Ptr(),
                        s->collisionBytes.Count());
        }
        // Leaves the state alive for the call that copies the images. Without a state pointer
        // there is no later call, so the images are copied in this one.
        if (state && s->riffType == 5)
            return s->failed ? 0 : 1;
    }
    if (s->riffType == 5)
        CopyImages(fileId, s->source);
    return Release(s, state);
}

int IMdlDecompUnpackUiImpostor(uint32_t fileId) {
    HFile file = FileOpenById(nullptr, fileId, MODEL_STREAM_COMPACT, FILE_OPEN_READ, nullptr);
    if (!file)
        return 0;
    uint32_t bytes = 0;
    void* data = FileLock(file, &bytes);
    int result = 0;
    if (!data || !bytes) {
        LogMsg(LOG_ERROR, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    } else {
        HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, bytes, data);
        if (riff) {
            result = CopyImages(fileId, riff);
            // Closed before the file is unlocked, because the container still refers to the locked
            // bytes.
            HandleClose(riff);
        }
    }
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return result;
}
