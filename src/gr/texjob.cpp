/*
 * Applies changes to 2-D texture images, either at once or through queued jobs. A job is linked
 * into the list of its target and, for blits and copies, of its source as well, so a list keeps
 * the order of requests on its data. IGrTextureRunJobs takes jobs from the head of a list,
 * executes and frees them, then carries on with the other texture involved. The frame step does
 * this for the shared pending list until the shared work count reaches the limit;
 * IGrTextureResetModificationCount has to zero that count before more unforced work can run.
 */
#include "gr/texjob.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "img/imgadj.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "img/imgmip.h"
#include "img/imgsample.h"
#include "gr/teximage.h"
#include "gr/texture_local.h"

enum : uint32_t {
    MOD_ADJUST_COLOR = 1,
    MOD_BLT = 3,
    MOD_COPY = 4,
    MOD_REMOVE_LEVEL = 7,
    MOD_UNPACK = 8,
};

// A job's place in the list of one data. The neighbours are jobs rather than links, because the
// next job may have as its source the data that is this one's target.
struct CIGrTextureModLink {
    CIGrTexture2dData* data = nullptr;
    CIGrTextureMod* prev = nullptr;
    CIGrTextureMod* next = nullptr;
};

class CIGrTextureMod {
  public:
    CIGrTexture2dData* m_held = nullptr; // a reference on the source
    CIGrTextureModLink m_linkSource;
    CIGrTextureModLink m_linkTarget;
    uint32_t m_modType = 0;
    union {
        struct {
            float brightness, contrast, hue, saturation, luminance;
        } adjust;
        struct {
            Coord2u destPos;
            Rect2u sourceRect;
            uint32_t levelOffset;
            uint32_t bltFlags;
        } blt;
        bool notify;
        bool variant;
    } m_payload = {};

    // Expects one of the job's own two data: anything but the target yields the source link
    // unchecked. The two must differ, or the source link could not be reached.
    CIGrTextureModLink* LinkFor(const CIGrTexture2dData* data) {
        return m_linkTarget.data == data ? &m_linkTarget : &m_linkSource;
    }
};

namespace {

struct JobState {
    CList<CIGrTexture2dData> pending{LINK_OFFSET(CIGrTexture2dData, m_modLink)};
    uint32_t count = 0;
    uint32_t limit = GR_TEXTURE_MODIFICATION_LIMIT;
};
JobState s_job;

// Halves the size per level but keeps at least 1: 256 x 64 at level 7 gives 2 x 1. Shifting a
// 32-bit value by 32 or more is undefined, hence the test on the level.
Coord2u LevelDims(Coord2u dims, uint32_t level) {
    Coord2u d = {level < 32 ? dims.x >> level : 0, level < 32 ? dims.y >> level : 0};
    return {d.x ? d.x : 1, d.y ? d.y : 1};
}

// Tested before a job without regard to its cost, so the count may pass the limit: at 59 of 60 a
// blit worth 10 still runs and leaves 69.
bool BelowLimit() {
    return s_job.count < s_job.limit;
}

// ---- Job lists ----

void LinkJob(CIGrTextureMod* job, CIGrTextureModLink* link, CIGrTexture2dData* data) {
    link->data = data;
    s_job.pending.Unlink(data);
    s_job.pending.LinkTail(data);
    CIGrTextureMod* prev = data->m_modTail;
    if (!prev) {
        ASSERTMSG(!data->m_modHead, "!data->m_modHead");
        data->m_modHead = job;
    } else {
        prev->LinkFor(data)->next = job;
    }
    link->prev = prev;
    link->next = nullptr;
    data->m_modTail = job;
}

void UnlinkJob(CIGrTextureModLink* link) {
    CIGrTexture2dData* data = link->data;
    if (!data) {
        ASSERTMSG(!link->prev, "!prev");
        ASSERTMSG(!link->next, "!next");
        return;
    }
    if (link->prev)
        link->prev->LinkFor(data)->next = link->next;
    else
        data->m_modHead = link->next;
    if (link->next)
        link->next->LinkFor(data)->prev = link->prev;
    else
        data->m_modTail = link->prev;
    ASSERTMSG(!data->m_modHead || data->m_modTail, "!data->m_modHead || data->m_modTail");
    // A data whose list ran empty leaves the pending list, whoever emptied it.
    if (!data->m_modHead)
        s_job.pending.Unlink(data);
    *link = {};
}

// Unlinks a job from both lists, releases its reference and frees it.
void DropJob(CIGrTextureMod* job) {
    UnlinkJob(&job->m_linkSource);
    UnlinkJob(&job->m_linkTarget);
    // Released after both unlinks, since this can be the last reference to the source and
    // unlinking writes to it.
    if (job->m_held)
        job->m_held->Release();
    delete job;
}

// Appends a job to the lists of both data. Its place in the source's list makes later queued
// changes to the source wait until this job has read it. The job holds a reference on the source
// but none on the target. The caller fills in the payload afterwards.
CIGrTextureMod* QueueJob(uint32_t type, CIGrTexture2dData* target, CIGrTexture2dData* source) {
    ASSERTMSG(target, "target");
    if (type == MOD_BLT || type == MOD_COPY) {
        ASSERTMSG(target != source, "target != source");
        ASSERTMSG(!target->IsRenderTarget(), "!target->IsRenderTarget()");
        ASSERTMSG(!source || !source->IsRenderTarget(), "!source || !source->IsRenderTarget()");
    }
    auto* job = new CIGrTextureMod;
    if (source) {
        source->AddRef();
        job->m_held = source;
        LinkJob(job, &job->m_linkSource, source);
    }
    LinkJob(job, &job->m_linkTarget, target);
    job->m_modType = type;
    target->MarkChanged();
    return job;
}

// ---- Executors ----

void CheckTarget(const CIGrTexture2dData* t) {
    ASSERTMSG(t->m_flags & GR_TEXTURE_ENABLE_MODIFICATION,
              "m_flags & GR_TEXTURE_ENABLE_MODIFICATION");
    ASSERTMSG(!t->IsRenderTarget(), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
}

void WholeDirty(CIGrTexture2dData* t) {
    t->AddDirtyRect({0, 0, t->m_dims.x, t->m_dims.y});
}

// Levels from `from` on, each made from the one above; formats without a reducer keep theirs.
void GenerateFrom(CIGrTexture2dData* t, uint32_t from) {
    // Level 0 has none above it to be made from. With five levels and `from` at 3, levels 3 and 4
    // are rebuilt.
    if (from && from < t->m_levels && ImgMipFindReducer(t->m_format))
        ImgMipGenerate(t->m_bits, t->m_format, &t->m_dims, nullptr, from, t->m_levels);
}

void AdjustColor(CIGrTexture2dData* t, float brightness, float contrast, float hue,
                 float saturation, float luminance) {
    CheckTarget(t);
    if (!t->m_valid || !t->m_bits)
        return; // nothing to change until the texture has an image
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    // 0 for brightness and hue and 1 for contrast, saturation and luminance change nothing, so a
    // step with just these values is left out of the matrix.
    if (brightness != 0 || contrast != 1)
        ImgAdjMatrixBrightnessContrast(brightness, contrast, &m);
    if (hue != 0 || saturation != 1 || luminance != 1)
        ImgAdjMatrixHueSaturation(hue, saturation, luminance, &m);
    ImgAdjustColor(t->m_bits, t->m_format, t->m_dims, t->m_levels, &m);
    WholeDirty(t);
    ++s_job.count;
}

// Copies a rectangle of source level `offset`, and of the levels below it, to `pos` in the target.
// The rectangle is cut to both images first. Once an image has been allocated here, every later
// exit calls MarkChanged, even if the blit is refused, because the target then has new storage.
void ProcessBlt(CIGrTexture2dData* t, CIGrTexture2dData* s, Coord2u pos, Rect2u rect,
                uint32_t offset, uint32_t bltFlags) {
    CheckTarget(t);
    if (!t->m_valid)
        return;
    ASSERTMSG(t->m_ready, "m_ready");
    bool allocated = false;
    if (!t->m_bits) {
        t->m_bits = ImgMemAlloc(t->m_format, t->m_dims, t->m_levels, nullptr);
        allocated = true;
        if (rect.x1 - rect.x0 != t->m_dims.x || rect.y1 - rect.y0 != t->m_dims.y)
            for (uint32_t level = 0; level < t->m_levels; ++level)
                MemZero(t->m_bits[level], ImgFmtCalcLevelSize(t->m_format, t->m_dims, level));
    }
    ASSERTMSG(s->m_bits, "source.m_bits");
    ASSERTMSG(s->m_ready, "source.m_ready");
    if (!s->m_valid) {
        if (allocated)
            t->MarkChanged();
        return;
    }
    // A texture from a file may hold any format: one the blit cannot convert is refused.
    if (!ImgBltCanConvert(t->m_format, s->m_format, bltFlags, true)) {
        LogMsg(LOG_ERROR, "ProcessBlt(): No conversion from format %u to %u with operation %u",
               s->m_format, t->m_format, bltFlags);
        if (allocated)
            t->MarkChanged();
        return;
    }
    if (offset >= s->m_levels) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Level offset beyond available level data");
        if (allocated)
            t->MarkChanged();
        return;
    }
    const Coord2u sourceDims = LevelDims(s->m_dims, offset);
    // With pos no larger than the target, the sums below cannot drop under zero.
    if (pos.x > t->m_dims.x)
        pos.x = t->m_dims.x;
    if (pos.y > t->m_dims.y)
        pos.y = t->m_dims.y;
    if (rect.x1 > sourceDims.x)
        rect.x1 = sourceDims.x;
    if (rect.y1 > sourceDims.y)
        rect.y1 = sourceDims.y;
    // Widths in 64 bits: the rectangle's start may lie anywhere.
    if (uint64_t(rect.x1) > uint64_t(t->m_dims.x) + rect.x0 - pos.x)
        rect.x1 = uint32_t(uint64_t(t->m_dims.x) + rect.x0 - pos.x);
    // For a target 64 high, pos.y 48 and rect.y0 8, y1 is cut to 64 + 8 - 48 = 24, so 16 rows go
    // to rows 48 to 63.
    if (uint64_t(rect.y1) > uint64_t(t->m_dims.y) + rect.y0 - pos.y)
        rect.y1 = uint32_t(uint64_t(t->m_dims.y) + rect.y0 - pos.y);
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Rectangle entirely outside bounds");
        if (allocated)
            t->MarkChanged();
        return;
    }
    uint32_t n = s->m_levels - offset;
    if (n > t->m_levels)
        n = t->m_levels;
    // pos needs no test here: a value above zero has already cut the rectangle below the full
    // size.
    const bool whole = sourceDims.x == t->m_dims.x && sourceDims.y == t->m_dims.y && !rect.x0 &&
                       !rect.y0 && rect.x1 == sourceDims.x && rect.y1 == sourceDims.y;
    if (whole) {
        GrImageBlt(t->m_bits, nullptr, t->m_format, s->m_bits + offset, nullptr, s->m_format,
                   t->m_dims, n, bltFlags);
    } else {
        // Only the levels both images hold; the target's smaller levels are then rebuilt from
        // the last level written, so the chain stays consistent.
        if (n >= MAX_LEVEL_COUNT)
            n = MAX_LEVEL_COUNT - 1;
        ImgBlt(t->m_bits, nullptr, t->m_format, pos, t->m_dims, nullptr, s->m_bits + offset,
               nullptr, s->m_format, rect, sourceDims, nullptr, n, bltFlags, nullptr);
    }
    GenerateFrom(t, n);
    // The exact rectangle is reported only if source level 0 was used and all target levels were
    // written directly. It is given in target coordinates, with the size left after clipping.
    if (allocated)
        t->MarkChanged();
    else if (offset || n < t->m_levels)
        WholeDirty(t);
    else
        t->AddDirtyRect({pos.x, pos.y, pos.x + (rect.x1 - rect.x0), pos.y + (rect.y1 - rect.y0)});
    // Blits without bit 0 are free. The cost follows the source's full size, not the rectangle:
    // 128 x 32 costs 10 units, 64 x 64 costs 1.
    if (bltFlags & 1)
        s_job.count += (s->m_dims.x > 64 || s->m_dims.y > 64) ? 10 : 1;
}

// Replaces the target's format, size and level count as well as its pixels. It needs no earlier
// image in the target and sets m_ready itself, which is why IGrTextureRunJobs lets it run on a
// target that is not ready. No work is charged.
void CopyFrom(CIGrTexture2dData* t, CIGrTexture2dData* s) {
    MemFree(t->m_bits);
    t->m_bits = nullptr;
    t->m_format = s->m_format;
    t->m_dims = s->m_dims;
    t->m_levels = (t->m_flags & GR_TEXTURE_NO_MIPS) ? 1 : ImgCalcLevelCount(s->m_dims);
    t->m_valid = s->m_valid;
    if (s->m_bits) {
        // If the target should have 9 levels and the source holds 3, those 3 are copied and levels
        // 3 to 8 are generated. Without a reducer they cannot be made, so the count falls to 3.
        const uint32_t copied = t->m_levels < s->m_levels ? t->m_levels : s->m_levels;
        if (!ImgMipFindReducer(t->m_format))
            t->m_levels = copied;
        t->m_bits = ImgMemAlloc(t->m_format, t->m_dims, t->m_levels, nullptr);
        GrImageBlt(t->m_bits, nullptr, t->m_format, s->m_bits, nullptr, s->m_format, t->m_dims,
                   copied, 0);
        GenerateFrom(t, copied);
    }
    t->m_ready = true;
    t->MarkChanged();
}

void ProcessRemoveLevel(CIGrTexture2dData* t, bool notify) {
    CheckTarget(t);
    if (!t->m_valid)
        return;
    const Coord2u block = ImgFmtGetBlockDims(t->m_format);
    // Stops as soon as either side equals the block size: with 4 x 4 blocks, 8 x 4 is refused
    // although its width could still halve.
    if (t->m_levels > 1 && t->m_dims.x != block.x && t->m_dims.y != block.y) {
        --t->m_levels;
        t->m_dims = LevelDims(t->m_dims, 1);
        if (t->m_bits)
            t->m_bits = ImgMemSetLevelCount(t->m_bits, t->m_format, t->m_dims, t->m_levels);
        if (notify)
            t->MarkChanged();
    } else {
        LogMsg(LOG_ERROR, "ProcessRemoveLevel(): Attempted to remove last level");
    }
}

void Unpack(CIGrTexture2dData* t, bool variant) {
    CheckTarget(t);
    if (!t->m_valid || !t->m_bits)
        return;
    ImgUnpack(t->m_bits, t->m_format, t->m_dims, t->m_levels, variant);
    WholeDirty(t);
    ++s_job.count;
}

void Execute(CIGrTextureMod* job) {
    CIGrTexture2dData* t = job->m_linkTarget.data;
    CIGrTexture2dData* s = job->m_linkSource.data;
    switch (job->m_modType) {
    case MOD_ADJUST_COLOR: {
        const auto& a = job->m_payload.adjust;
        AdjustColor(t, a.brightness, a.contrast, a.hue, a.saturation, a.luminance);
        break;
    }
    case MOD_BLT: {
        const auto& b = job->m_payload.blt;
        ProcessBlt(t, s, b.destPos, b.sourceRect, b.levelOffset, b.bltFlags);
        break;
    }
    case MOD_COPY:
        CopyFrom(t, s);
        break;
    case MOD_REMOVE_LEVEL:
        ProcessRemoveLevel(t, job->m_payload.notify);
        break;
    case MOD_UNPACK:
        Unpack(t, job->m_payload.variant);
        break;
    default:
        ErrAssertFail("No valid case for switch variable 'm_modType'", __FILE__, __LINE__);
    }
}

CIGrTexture2dData* Modifiable(HGrTexture texture) {
    CIGrTexture* object = nullptr;
    IGrTexture2dFromHandle(texture, &object);
    IGrTextureEnsureExclusive(object);
    auto* data = static_cast<CIGrTexture2dData*>(object->m_data);
    ASSERTMSG(data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION,
              "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    return data;
}

} // namespace

// Runs the jobs of d in order. A job on two textures also waits for its turn in the other's list,
// which is followed afterwards: with A blitted to B and then B to C, a call for A can finish both.
// Unforced calls stop at the budget; forced ones ignore it and may load the other texture from its
// file.
void IGrTextureRunJobs(CIGrTexture2dData* d, bool forced) {
    CIGrTextureMod* first = d->m_modHead;
    if (!first)
        return;
    // Without an image only a copy into d can begin, as it brings the image; later jobs then find
    // d ready.
    if (!d->m_ready && !(first->m_modType == MOD_COPY && first->m_linkTarget.data == d))
        return;
    if (!forced && !BelowLimit())
        return;
    // Dropping a job releases its source, which may be d, so d is held until the end.
    d->AddRef();
    while (CIGrTextureMod* job = d->m_modHead) {
        if (!forced && !BelowLimit())
            break;
        CIGrTexture2dData* other =
            job->m_linkTarget.data == d ? job->m_linkSource.data : job->m_linkTarget.data;
        if (other) {
            const bool copyInto = other == job->m_linkTarget.data && job->m_modType == MOD_COPY;
            if (!((other->m_modHead == job && other->m_ready) || copyInto)) {
                if (forced && other->m_file && !other->m_ready) {
                    // Decoding runs the other's own jobs, which may drop this one and with it
                    // the last hold on the other.
                    other->AddRef();
                    other->LoadPending();
                    // Read before Release, after which the other may be gone. If loading did not
                    // make it ready, the loop must stop or it would try again without end.
                    const bool ready = other->m_ready;
                    other->Release();
                    if (ready)
                        continue;
                }
                break;
            }
            other->AddRef();
        }
        ASSERTMSG(job->m_linkTarget.data->m_modHead == job, "m_linkTarget.data->m_modHead == this");
        ASSERTMSG(!job->m_linkSource.data || job->m_linkSource.data->m_modHead == job,
                  "!m_linkSource.data || (m_linkSource.data->m_modHead == this)");
        Execute(job);
        DropJob(job);
        if (other) {
            IGrTextureRunJobs(other, forced);
            other->Release();
        }
    }
    if (!d->m_modHead)
        s_job.pending.Unlink(d);
    d->Release();
}

// Drops jobs from the end that change data itself, or a target without owners that has nothing
// queued after them. It stops at the first job another texture still needs, since that one depends
// on the jobs before it. For adjust, blit to an owned texture, adjust, just the last one goes.
void IGrTextureDropTrailingJobs(CIGrTexture2dData* data) {
    while (CIGrTextureMod* job = data->m_modTail) {
        CIGrTexture2dData* target = job->m_linkTarget.data;
        if (target != data && (target->m_ownerCount || target->m_modTail != job))
            break;
        DropJob(job);
    }
}

void IGrTextureDropAllJobs(CIGrTexture2dData* data) {
    while (CIGrTextureMod* job = data->m_modHead)
        DropJob(job);
}

// A queued copy stands behind the source's own jobs, so the clone gets their results; with none
// waiting and the source ready it is made at once.
void IGrTextureCloneInto(CIGrTexture2dData* target, CIGrTexture2dData* source) {
    ASSERTMSG(!(source->m_flags & DDI_TEXTURE_TRANSFER_DEVICE),
              "!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE)");
    target->m_valid = source->m_valid;
    if (source->m_modHead || !source->m_ready) {
        QueueJob(MOD_COPY, target, source);
        target->MarkChanged();
    } else {
        CopyFrom(target, source);
    }
}

// Serves the pending list until it is empty or the budget is spent. Data still at the head after
// its run is blocked and moved aside; left there, it would be picked again for ever and keep the
// others from their turn.
void IGrTextureJobFrameStep() {
    CList<CIGrTexture2dData> blocked(LINK_OFFSET(CIGrTexture2dData, m_modLink));
    while (CIGrTexture2dData* d = s_job.pending.Head()) {
        IGrTextureRunJobs(d, false);
        if (!BelowLimit())
            break;
        if (s_job.pending.Head() == d) {
            s_job.pending.Unlink(d);
            blocked.LinkTail(d);
        }
    }
    // Blocked data go first next time, in their order.
    while (CIGrTexture2dData* d = blocked.Tail()) {
        blocked.Unlink(d);
        s_job.pending.LinkHead(d);
    }
}

void IGrTextureResetModificationCount() {
    s_job.count = 0;
}

uint32_t IGrTextureGetModificationCount() {
    return s_job.count;
}

// Counts data, not jobs: three jobs on one texture give 1, a single waiting blit gives 2 for its
// source and target.
uint32_t IGrTextureGetPendingCount() {
    uint32_t n = 0;
    for (CIGrTexture2dData* d = s_job.pending.Head(); d; d = s_job.pending.Next(d))
        ++n;
    return n;
}

void GrTextureSetModificationLimit(bool on) {
    s_job.limit = on ? GR_TEXTURE_MODIFICATION_LIMIT : 0xFFFFFFFF;
}

void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue,
                          float saturation, float luminance) {
    CIGrTexture2dData* data = Modifiable(texture);
    // Running now with jobs still queued would overtake earlier requests, so all three conditions
    // must hold.
    if (!data->m_modHead && data->m_ready && BelowLimit()) {
        AdjustColor(data, brightness, contrast, hue, saturation, luminance);
        return;
    }
    CIGrTextureMod* job = QueueJob(MOD_ADJUST_COLOR, data, nullptr);
    job->m_payload.adjust = {brightness, contrast, hue, saturation, luminance};
}

void GrTextureBlt(HGrTexture dest, Coord2u destPos, HGrTexture source, Rect2u sourceRect,
                  uint32_t levelOffset, uint32_t bltFlags) {
    CIGrTexture* destPtr = HandleGetObjectT<CIGrTexture>(dest, GR_KEY_TEXTURE);
    ASSERTMSG(destPtr, "destPtr");
    CIGrTexture* sourcePtr = HandleGetObjectT<CIGrTexture>(source, GR_KEY_TEXTURE);
    ASSERTMSG(sourcePtr, "sourcePtr");
    ASSERTMSG(IGrTextureGetType(destPtr) == DDI_TEXTURE_2D,
              "IGrTextureGetType(destPtr) == DDI_TEXTURE_2D");
    ASSERTMSG(IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D,
              "IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D");
    IGrTextureEnsureExclusive(destPtr);
    auto* destData = static_cast<CIGrTexture2dData*>(destPtr->m_data);
    auto* sourceData = static_cast<CIGrTexture2dData*>(sourcePtr->m_data);
    ASSERTMSG(destData->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION,
              "destData.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    ASSERTMSG(destData != sourceData, "target != source");
    // The source's list must be empty too, or the blit would read pixels before earlier changes to
    // them were made.
    if (!destData->m_modHead && destData->m_ready && !sourceData->m_modHead &&
        sourceData->m_ready && BelowLimit()) {
        ProcessBlt(destData, sourceData, destPos, sourceRect, levelOffset, bltFlags);
        return;
    }
    CIGrTextureMod* job = QueueJob(MOD_BLT, destData, sourceData);
    job->m_payload.blt = {destPos, sourceRect, levelOffset, bltFlags};
}

void GrTextureCopy(HGrTexture dest, Coord2u destPos, HGrTexture source, uint32_t bltFlags) {
    GrTextureBlt(dest, destPos, source, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 0, bltFlags);
}

void GrTextureRemoveLevel(HGrTexture texture, bool notify) {
    CIGrTexture2dData* data = Modifiable(texture);
    // The budget is not asked, as removing a level charges nothing.
    if (!data->m_modHead && data->m_ready) {
        ProcessRemoveLevel(data, notify);
        return;
    }
    QueueJob(MOD_REMOVE_LEVEL, data, nullptr)->m_payload.notify = notify;
}

void GrTextureUnpack(HGrTexture texture, bool variant) {
    CIGrTexture2dData* data = Modifiable(texture);
    if (!data->m_modHead && data->m_ready && BelowLimit()) {
        Unpack(data, variant);
        return;
    }
    QueueJob(MOD_UNPACK, data, nullptr)->m_payload.variant = variant;
}
