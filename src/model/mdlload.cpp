/*
 * Loads the geometry and the skeleton of a model file as two separate, reference-counted halves
 * cached by kind and name. ModelLoadFile finds or creates the halves and parses the container's
 * chunks into them; a skeleton loads the skeletons it names as lineage through the same function.
 * Halves come back without a reference: a holder calls ModelAcquireData, and the last
 * ModelReleaseData destroys the half or queues it for ModelPurgeUnused. Derived skeletons are
 * copies outside the cache that keep their source alive.
 */
#include "model/mdlload.h"

#include "os/path.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/util/pathstr.h"
#include "base/util/riff.h"
#include "model/mdlbloat.h"
#include "model/mdlpath.h"
#include "model/mdlread.h"
#include "model/mdlskelx.h"

#include <new>

namespace {

// The cache holds no references: a half can be in it while held, while waiting on the unused list,
// or before anyone has acquired it. count covers uncached copies as well.
struct LoadState {
    bool initialized = false;
    CHashTable<ModelFileData> cache;
    CList<ModelFileData> unused{LINK_OFFSET(ModelFileData, m_unusedLink)};
    uint32_t retain = 0;
    unsigned count = 0;
    unsigned lineageDepth = 0; // lineage loads now running, one inside the other
};

// Lineages of lineages are followed only this deep. A failed lineage is destroyed and the
// skeleton step is run a second time, so each level of a failing chain doubles the work, and
// every level takes stack: a file that names an endless chain must not hang or overflow.
constexpr unsigned MAX_LINEAGE_DEPTH = 8;

LoadState& S() {
    static LoadState s_load;
    if (!s_load.initialized) {
        s_load.cache.Initialize(LINK_OFFSET(ModelFileData, m_hashLink));
        s_load.initialized = true;
    }
    return s_load;
}

// Both halves of a file share one name, so the kind has to match as well.
ModelFileData* CacheFind(uint32_t kind, const char16_t* name) {
    return S().cache.FindByHash(StrHashI(name), [kind, name](const ModelFileData* d) {
        return d->m_kind == kind && StrCmpI(d->m_name, name) == 0;
    });
}

void Destroy(ModelFileData* data) {
    data->~ModelFileData(); // leaves the cache and the unused list through its links
    MemFree(data);
}

// The half enters the cache before anything is read into it. A lineage chain that comes back to
// the name thus finds the entry, and a failed load is not tried again while its entry stays there.
template <class T> T* Create(const char16_t* name) {
    T* data = new (MemAlloc(sizeof(T), 0, MEM_HERE)) T(name);
    S().cache.Add(data, StrHashI(name));
    return data;
}

// A chunk copied out of the container, so that the half outlives the file; false when absent.
bool CopyChunk(HRiff riff, uint32_t id, CArray<uint8_t>* bytes) {
    bytes->SetCount(0);
    uint32_t size = 0;
    const void* chunk = RiffChunkLock(riff, id, &size);
    if (!chunk)
        return false;
    bytes->AddArray(static_cast<const uint8_t*>(chunk), size);
    RiffChunkUnlock(riff, id);
    return true;
}

void ReadNameList(HRiff riff, uint32_t id, CArray<uint8_t>* bytes, MdlNameList* list) {
    list->offsets.SetCount(0);
    list->data = nullptr;
    if (CopyChunk(riff, id, bytes))
        MdlNameListParse(bytes->Ptr(), bytes->Count(), list);
}

void LogFile(uint32_t severity, const char16_t* format, const char16_t* fileName, uint32_t code) {
    char16_t display[MODEL_PATH_CHARS];
    MdlDecompFileName(fileName, display, MODEL_PATH_CHARS);
    LogMsg(severity, format, display, code);
}

// Tables of the parsed skeleton that the animation reads as records.
void BuildSequences(ModelSkeleton* s) {
    const MdlSkeletonFile& f = s->m_file;
    const uint8_t* base = s->m_chunk.Ptr();
    s->m_events.SetCount(f.eventCount);
    // The chunk stores the events as two parallel arrays, all 4-byte times and then all 1-byte
    // codes. With 3 events the codes start 12 bytes behind the times. A raw time of 250000 becomes
    // 2.5.
    const uint8_t* times = base + f.events.offset;
    const uint8_t* codes = times + 4 * f.eventCount;
    for (uint32_t i = 0; i < f.eventCount; ++i)
        s->m_events[i] = {codes[i], float(MdlLoad32(times + 4 * i)) * 0.00001f};
    // Sequences point into m_events, so that array must have its final size before this loop;
    // resizing it later means building the sequences again.
    s->m_seqs.SetCount(f.sequences.Count());
    for (unsigned i = 0; i < f.sequences.Count(); ++i) {
        const MdlSequence& q = f.sequences[i];
        ModelSequence& out = s->m_seqs[i];
        out = {q.id,
               q.source,
               q.start,
               q.end,
               q.speed,
               q.loopStart,
               uint32_t(q.endEvent - q.firstEvent),
               f.eventCount ? s->m_events.Ptr() + q.firstEvent : nullptr};
    }
}

// Returns 0 on success and also when the file has no skeleton chunk; another value sends
// ModelLoadFile into its second attempt. Failures clear s, which a second run relies on, because
// it overwrites the entries of m_lineage with null without releasing them.
uint32_t LoadSkeleton(ModelSkeleton* s, HRiff riff, const char16_t* fileName) {
    ReadNameList(riff, MODEL_CHUNK_SOUND_NAMES, &s->m_soundNameBytes, &s->m_soundNames);
    ReadNameList(riff, MODEL_CHUNK_LINEAGE_NAMES, &s->m_lineageNameBytes, &s->m_lineageNames);
    ReadNameList(riff, MODEL_CHUNK_SKELETON_NAMES2, &s->m_names2Bytes, &s->m_names2);
    s->m_lineage.SetCount(s->m_lineageNames.Count());
    for (ModelSkeleton*& entry : s->m_lineage)
        entry = nullptr;

    if (!CopyChunk(riff, MODEL_CHUNK_SKELETON, &s->m_chunk))
        return 0;
    const uint32_t bytes = s->m_chunk.Count();
    uint32_t result = MDL_LOAD_VERSION;
    if (bytes >= 4 && MdlLoad32(s->m_chunk.Ptr()) == MODEL_VERSION)
        result = MdlParseSkeleton(s->m_chunk.Ptr(), bytes, &s->m_file);
    if (result) {
        LogFile(LOG_ERROR, u"Model: load failed on '%s' (%u)", fileName, result);
        s->Clear();
        return result;
    }
    // The flags are copied out of m_file because CheckImpostor may clear one of them later; the
    // parsed value stays as it was.
    s->m_skeletonFlags = s->m_file.skeletonFlags;
    for (int i = 0; i < 3; ++i)
        s->m_bounds[i] = s->m_file.bounds[i];
    BuildSequences(s);

    char16_t folder[MODEL_PATH_CHARS];
    if (!PathGetDir(folder, fileName, MODEL_PATH_CHARS))
        folder[0] = 0;
    for (unsigned i = 0; i < s->m_lineageNames.Count(); ++i) {
        char16_t name[MODEL_PATH_CHARS], path[MODEL_PATH_CHARS];
        const unsigned length = MdlNameListGet(s->m_lineageNames, i, name, MODEL_PATH_CHARS);
        bool ok = length < MODEL_PATH_CHARS;
        if (ok && ExtractArchiveFileId(name, nullptr)) {
            StrCopy(path, name, MODEL_PATH_CHARS);
        } else if (ok) {
            // Lineage files live beside the model; a name reaching elsewhere is refused.
            ok = PathIsRelative(name) && PathJoin(path, folder, name, MODEL_PATH_CHARS);
        }
        ModelSkeleton* lineage = nullptr;
        if (ok && S().lineageDepth >= MAX_LINEAGE_DEPTH)
            ok = false;
        if (ok) {
            ++S().lineageDepth;
            ModelLoadFile(path, nullptr, &lineage, nullptr);
            --S().lineageDepth;
            // A lineage that names this skeleton again is still loading: refused.
            ok = lineage && !lineage->m_loading && lineage->SeqCount();
        }
        // A lineage without sequences is refused too, which covers one whose own load failed and
        // was cleared.
        if (!ok) {
            LogFile(LOG_ERROR, u"Model: load failed on '%s' (%u)", fileName, 2);
            // Only a half nobody else holds may go at once.
            if (lineage && !lineage->m_loading && !lineage->m_instanceCount)
                Destroy(lineage);
            s->m_lineage[i] = nullptr;
            // Gives back the lineages acquired in earlier rounds; the entries from i on are null.
            s->Clear();
            return MDL_LOAD_TRAILING;
        }
        ModelAcquireData(lineage);
        s->m_lineage[i] = lineage;
    }
    return 0;
}

// Texture names are read before the geometry because the parser is given their count. A file
// without a geometry chunk also returns 0, but m_loaded is not set for it.
uint32_t LoadGeometry(ModelGeometry* g, HRiff riff, const char16_t* fileName, bool fromPath) {
    ReadNameList(riff, MODEL_CHUNK_TEXTURE_NAMES, &g->m_textureNameBytes, &g->m_textureNames);
    ReadNameList(riff, MODEL_CHUNK_EFFECT_NAMES, &g->m_effectNameBytes, &g->m_effectNames);
    if (!CopyChunk(riff, MODEL_CHUNK_GEOMETRY, &g->m_chunk))
        return 0;
    const uint32_t bytes = g->m_chunk.Count();
    uint32_t result = MDL_LOAD_VERSION;
    if (bytes >= 4 && MdlLoad32(g->m_chunk.Ptr()) == MODEL_VERSION)
        result = MdlParseGeometry(g->m_chunk.Ptr(), bytes, g->m_textureNames.Count(), &g->m_file);
    if (result) {
        LogFile(LOG_ERROR, u"Model: load failed on '%s' (%u)", fileName, result);
        g->Clear();
        return result;
    }
    g->m_geometryFlags = g->m_file.geometryFlags;
    if (fromPath)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_FROM_PATH;
    g->m_loaded = true;
    return 0;
}

// Small or flat models are not worth an impostor.
void CheckImpostor(ModelGeometry* g, ModelSkeleton* s) {
    const MdlGeometryFile& f = g->m_file;
    if (!f.geosets.Count() || !(s->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR))
        return;
    uint64_t indices = 0;
    for (const MdlGeoset& geo : f.geosets)
        indices += geo.indexCount[2];
    const uint64_t parts = uint64_t(f.cloudCount) + f.geosets.Count() + f.clothCount +
                           f.lightningCount + f.streakSystemCount;
    // At least one geoset is present here, so fewer than 2 parts means one geoset and nothing
    // else. A single geoset of 240 indices loses the flag; two of them keep it unless the height
    // is under 2.
    const bool small = indices < 300 && parts < 2;
    const float height = s->m_bounds[0].top - s->m_bounds[0].bottom;
    const bool flat = (height < 0 ? -height : height) < 2.0f;
    if (small || flat)
        s->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_IMPOSTOR;
}

bool ExpandStream0(uint32_t fileId) {
    HFile compact = FileOpenById(nullptr, fileId, MODEL_STREAM_COMPACT, FILE_OPEN_READ, nullptr);
    if (!compact)
        return false;
    uint32_t bytes = 0;
    void* data = FileLock(compact, &bytes);
    const int ok = data ? ModelBloatFile(fileId, bytes, data, nullptr) : 0;
    if (data)
        FileUnlock(compact, data);
    HandleClose(compact);
    return ok != 0;
}

// On success the file data stays locked, because the container was opened on it: the caller closes
// the container first and then unlocks. *data can be set even when null is returned, so the unlock
// must depend on *data.
HRiff OpenContainer(HFile file, void** data, const char16_t* fileName) {
    uint32_t bytes = 0;
    *data = FileLock(file, &bytes);
    const uint32_t type = *data ? RiffGetType(bytes, *data) : 0;
    HRiff riff = (type == 2 || type == 5) ? RiffOpen(3, bytes, *data) : nullptr;
    if (!riff)
        LogFile(LOG_ERROR, u"Model: invalid model file '%s'", fileName, 0);
    return riff;
}

} // namespace

ModelFileData::ModelFileData(uint32_t kind, const char16_t* name) : m_kind(kind) {
    const unsigned chars = StrLen(name) + 1;
    m_name = static_cast<char16_t*>(MemAlloc(chars * sizeof(char16_t), 0, MEM_HERE));
    std::memcpy(m_name, name, chars * sizeof(char16_t));
    ++S().count;
}

ModelFileData::~ModelFileData() {
    MemFree(m_name);
    --S().count;
}

ModelGeometry::~ModelGeometry() {
    ModelGeometryReleaseRender(this);
}

// m_file is destroyed and built again in the same memory, which resets its members at once; the
// chunk it describes is emptied after it. The name lists stay.
void ModelGeometry::Clear() {
    ModelGeometryReleaseRender(this);
    m_file.~MdlGeometryFile();
    new (&m_file) MdlGeometryFile;
    m_chunk.SetCount(0);
    m_loaded = false;
}

ModelSkeleton::ModelSkeleton(const char16_t* name) : ModelFileData(MODEL_DATA_SKELETON, name) {
    MdlSkeletonDefaultBounds(m_bounds);
}

// References go back with now = false, so a lineage or parent that loses its last one waits on the
// unused list and is not destroyed in a nested call.
ModelSkeleton::~ModelSkeleton() {
    for (ModelSkeleton* lineage : m_lineage)
        if (lineage)
            ModelReleaseData(lineage, false);
    if (m_parent)
        ModelReleaseData(m_parent, false);
}

// Entries are nulled as they are released, so that the destructor or another Clear does not
// release them twice. The name lists and the parent are kept.
void ModelSkeleton::Clear() {
    for (ModelSkeleton*& lineage : m_lineage) {
        if (lineage)
            ModelReleaseData(lineage, false);
        lineage = nullptr;
    }
    m_file.~MdlSkeletonFile();
    new (&m_file) MdlSkeletonFile;
    m_chunk.SetCount(0);
    m_seqs.SetCount(0);
    m_events.SetCount(0);
    m_skeletonFlags = 0;
    MdlSkeletonDefaultBounds(m_bounds);
}

// The fallbacks are for reading only. An archive file whose full stream does not open is expanded
// from the compact one and tried again; a path is retried in its resolved form if that differs. A
// failed open for writing returns null without a message here.
HFile ModelOpenFile(const char16_t* fileName, uint32_t openFlags) {
    uint32_t error = 0;
    HFile file = nullptr;
    const uint32_t fileId = ExtractArchiveFileId(fileName, nullptr);
    if (fileId) {
        file = FileOpenById(nullptr, fileId, MODEL_STREAM_FULL, openFlags, &error);
        if (!file && !(openFlags & FILE_OPEN_WRITE) && ExpandStream0(fileId))
            file = FileOpenById(nullptr, fileId, MODEL_STREAM_FULL, openFlags, &error);
    } else {
        file = FileOpen(fileName, openFlags, &error);
        char16_t real[MODEL_PATH_CHARS];
        if (!file && !(openFlags & FILE_OPEN_WRITE) &&
            ModelResolvePath(real, fileName, MODEL_PATH_CHARS) && StrCmp(real, fileName))
            file = FileOpen(real, openFlags, &error);
    }
    if (!file && !(openFlags & FILE_OPEN_WRITE))
        LogFile(LOG_ERROR, u"Model: file '%s' could not be opened (%u)", fileName, error);
    return file;
}

// Only halves created by this call are read; cached ones are returned as they are, even if still
// loading or left by a failed load. When nothing needs loading, no file is opened and *fileOut
// stays null. A cached half may still be on the unused list, so acquire it before the next purge.
void ModelLoadFile(const char16_t* fileName, ModelGeometry** geometryOut,
                   ModelSkeleton** skeletonOut, HFile* fileOut) {
    if (fileOut)
        *fileOut = nullptr;
    ModelGeometry* geometry = nullptr;
    ModelSkeleton* skeleton = nullptr;
    if (geometryOut) {
        *geometryOut = static_cast<ModelGeometry*>(CacheFind(MODEL_DATA_GEOMETRY, fileName));
        if (!*geometryOut)
            *geometryOut = geometry = Create<ModelGeometry>(fileName);
    }
    if (skeletonOut) {
        *skeletonOut = static_cast<ModelSkeleton*>(CacheFind(MODEL_DATA_SKELETON, fileName));
        if (!*skeletonOut)
            *skeletonOut = skeleton = Create<ModelSkeleton>(fileName);
    }
    if (!geometry && !skeleton)
        return;
    // Set on both halves before any reading, so that a lineage leading back here is recognised as
    // unfinished.
    if (geometry)
        geometry->m_loading = true;
    if (skeleton)
        skeleton->m_loading = true;

    const uint32_t fileId = ExtractArchiveFileId(fileName, nullptr);
    HFile file = ModelOpenFile(fileName, FILE_OPEN_READ);
    void* data = nullptr;
    HRiff riff = file ? OpenContainer(file, &data, fileName) : nullptr;
    if (riff) {
        // A failed skeleton gets one more attempt, from a newly expanded full stream for an
        // archive file and from the same file for a path. If that fails too, the skeleton stays
        // empty and the load goes on.
        if (skeleton && LoadSkeleton(skeleton, riff, fileName)) {
            LogFile(LOG_INFO, u"Model: rebloating '%s'", fileName, 0);
            skeleton->Clear();
            HandleClose(riff);
            riff = nullptr;
            FileUnlock(file, data);
            data = nullptr;
            if (fileId) {
                // The stored full form is stale: expand again and read the new one.
                ExpandStream0(fileId);
                HandleClose(file);
                file = ModelOpenFile(fileName, FILE_OPEN_READ);
            }
            if (file) {
                riff = OpenContainer(file, &data, fileName);
                if (riff)
                    LoadSkeleton(skeleton, riff, fileName);
            }
        }
        // Read after the skeleton, so that the geometry comes from the container the second
        // attempt left open, if there was one.
        if (geometry && riff)
            LoadGeometry(geometry, riff, fileName, fileId == 0);
        if (geometry && skeleton)
            CheckImpostor(geometry, skeleton);
    }
    if (riff)
        HandleClose(riff);
    if (data)
        FileUnlock(file, data);
    // With fileOut the open handle passes to the caller, who must close it.
    if (file) {
        if (fileOut)
            *fileOut = file;
        else
            HandleClose(file);
    }
    if (geometry)
        geometry->m_loading = false;
    if (skeleton)
        skeleton->m_loading = false;
}

// Leaving the unused list is what keeps a purge or flush from destroying a half that is held
// again.
void ModelAcquireData(ModelFileData* data) {
    data->m_unusedLink.Unlink();
    ++data->m_instanceCount;
}

void ModelReleaseData(ModelFileData* data, bool now) {
    ASSERT(data->m_instanceCount);
    if (--data->m_instanceCount)
        return;
    if (now) {
        Destroy(data);
        return;
    }
    // The delay is the same for each half and new entries join at the tail, so the list is in
    // order of expiry and the purge can stop at the first half still waiting.
    data->m_expiry = TimeGetClockMs() + MODEL_UNUSED_EXPIRY_MS;
    S().unused.LinkTail(data);
}

void ModelPurgeUnused() {
    // With now = 5 and an expiry of 0xFFFFFFF0 the signed difference is 21, so the half has
    // expired although its number is larger. The head is read anew each round, because a destroyed
    // skeleton may append its lineages to the tail.
    const uint32_t now = TimeGetClockMs();
    while (ModelFileData* data = S().unused.Head()) {
        // The clock wraps: compare by signed difference.
        if (int32_t(now - data->m_expiry) < 0)
            break;
        Destroy(data);
    }
}

bool ModelExpandStored(uint32_t fileId) {
    return ExpandStream0(fileId);
}

// True as soon as an entry exists, even one still loading or left by a failed load.
bool ModelIsGeometryCached(const char16_t* fileName) {
    return CacheFind(MODEL_DATA_GEOMETRY, fileName) != nullptr;
}

// Ignores the expiry. Lineages released by a destroyed skeleton join the same list and are taken
// by the same loop.
void ModelFlushUnused() {
    while (ModelFileData* data = S().unused.Head())
        Destroy(data);
}

void ModelSetRetainData(uint32_t value) {
    S().retain = value;
}

uint32_t ModelGetRetainData() {
    return S().retain;
}

unsigned ModelDataCount() {
    return S().count;
}

namespace {

void CopyNameList(const CArray<uint8_t>& from, CArray<uint8_t>* bytes, MdlNameList* list) {
    bytes->SetCount(0);
    bytes->AddArray(from.Ptr(), from.Count());
    list->offsets.SetCount(0);
    list->data = nullptr;
    if (bytes->Count())
        MdlNameListParse(bytes->Ptr(), bytes->Count(), list);
}

// The parent's parsed data in the derived copy: the same bytes parsed again, so that every
// offset and table is the copy's own. The parent parsed these bytes before, so they parse.
void CopySkeleton(ModelSkeleton* d, const ModelSkeleton* p) {
    CopyNameList(p->m_soundNameBytes, &d->m_soundNameBytes, &d->m_soundNames);
    CopyNameList(p->m_lineageNameBytes, &d->m_lineageNameBytes, &d->m_lineageNames);
    CopyNameList(p->m_names2Bytes, &d->m_names2Bytes, &d->m_names2);
    d->m_chunk.SetCount(0);
    d->m_chunk.AddArray(p->m_chunk.Ptr(), p->m_chunk.Count());
    d->m_file.~MdlSkeletonFile();
    new (&d->m_file) MdlSkeletonFile;
    if (d->m_chunk.Count() &&
        MdlParseSkeleton(d->m_chunk.Ptr(), d->m_chunk.Count(), &d->m_file) != MDL_LOAD_OK) {
        d->m_chunk.SetCount(0);
        d->m_file.~MdlSkeletonFile();
        new (&d->m_file) MdlSkeletonFile;
    }
    // Taken from the parent's members and not from m_file, so that a change made after parsing,
    // such as a cleared impostor flag, carries over.
    d->m_skeletonFlags = p->m_skeletonFlags;
    for (int i = 0; i < 3; ++i)
        d->m_bounds[i] = p->m_bounds[i];
    // The sequence table keeps its storage, so that a model's playing states stay valid.
    if (d->m_chunk.Count())
        BuildSequences(d);
    else
        d->m_seqs.SetCount(0);
}

// A copy of one skeleton that holds it as its parent; its lineage is the parent's, shared.
ModelSkeleton* DeriveSkeletonCopy(ModelSkeleton* parent) {
    // The copy is not entered in the cache, so a lookup by name still finds the parent. It is
    // returned without a reference of its own.
    auto* d = new (MemAlloc(sizeof(ModelSkeleton), 0, MEM_HERE)) ModelSkeleton(parent->m_name);
    ModelAcquireData(parent);
    d->m_parent = parent;
    d->m_lineage.SetCount(parent->m_lineage.Count());
    for (unsigned i = 0; i < parent->m_lineage.Count(); ++i) {
        d->m_lineage[i] = parent->m_lineage[i];
        if (d->m_lineage[i])
            ModelAcquireData(d->m_lineage[i]);
    }
    CopySkeleton(d, parent);
    return d;
}

} // namespace

ModelSkeleton* ModelDeriveSkeleton(ModelSkeleton* parent) {
    // The parent must not be a derived copy itself. With two lineages the call builds three
    // copies: the skeleton and one for each lineage.
    ASSERTMSG(parent && !parent->m_parent, "!m_parent");
    ModelSkeleton* d = DeriveSkeletonCopy(parent);
    // A combine rewrites the skeleton and its own lineage only. Deeper lineage stays shared:
    // copying it too would make one copy per path, which a file naming the same lineage
    // several times at each level turns into an exponential number.
    for (ModelSkeleton*& kin : d->m_lineage)
        if (kin) {
            ASSERTMSG(!kin->m_parent, "!m_lineage[i]->m_parent");
            ModelSkeleton* shared = kin;
            // The new copy holds shared as its parent, so shared survives the release below; the
            // release must stay after this line.
            kin = DeriveSkeletonCopy(shared);
            ModelAcquireData(kin);
            ModelReleaseData(shared, false);
        }
    return d;
}

// Restores d and its lineage copies from their parents in place. d must come from
// ModelDeriveSkeleton, which is what gives the lineages parents of their own.
void ModelRederiveSkeleton(ModelSkeleton* d) {
    ASSERTMSG(d->m_parent, "m_parent");
    CopySkeleton(d, d->m_parent);
    for (ModelSkeleton* kin : d->m_lineage)
        if (kin) {
            ASSERTMSG(kin->m_parent, "m_lineage[i]->m_parent");
            CopySkeleton(kin, kin->m_parent);
        }
}

ModelGeometry* ModelCreateEmptyGeometry() {
    return new (MemAlloc(sizeof(ModelGeometry), 0, MEM_HERE)) ModelGeometry(u"");
}

void ModelLoadShutdown() {
    LoadState& s = S();
    // Destroying one half may release others, so each round flushes the list and searches the
    // cache from its head again.
    for (;;) {
        ModelFlushUnused();
        // Halves never handed to a model (a failed create) go first; their lineage follows
        // through the unused list.
        ModelFileData* free = nullptr;
        for (ModelFileData* d = s.cache.Head(); d && !free; d = s.cache.Next(d))
            if (!d->m_instanceCount)
                free = d;
        if (!free)
            break;
        Destroy(free);
    }
    // What is left is still held: reported, then freed without the holders' releases.
    for (ModelFileData* d = s.cache.Head(); d; d = s.cache.Next(d)) {
        LogMsg(LOG_ERROR, u"Model: '%s' still held at shutdown", d->m_name);
        // The lineage tables are dropped in the cached skeletons before the first Destroy below;
        // otherwise a destructor could release a lineage that is already freed.
        if (d->m_kind == MODEL_DATA_SKELETON)
            static_cast<ModelSkeleton*>(d)->m_lineage.SetCount(0);
    }
    while (ModelFileData* d = s.cache.Head())
        Destroy(d);
}
