// The impostor manager: records, shared target sets, the sheets their views live in, the
// half-second rebalance and the reaction to a device that lost its render targets.
#include "model/mdlimpostor.h"

#include "base/rtl/err.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/prim.h"
#include "gr/texture.h"
#include "model/mdlimpostor_local.h"

#include <algorithm>
#include <cmath>

namespace {

// Horizontal eye directions of the eight views (a_k = -22.5 - 45 k degrees), times cos 15.
constexpr float IMP_VIEW_DIRS[MODEL_IMPOSTOR_ANGLES][2] = {
    {0.89239913f, -0.36964381f},  {0.36964381f, -0.89239913f}, {-0.36964381f, -0.89239913f},
    {-0.89239913f, -0.36964381f}, {-0.89239913f, 0.36964381f}, {-0.36964381f, 0.89239913f},
    {0.36964381f, 0.89239913f},   {0.89239913f, 0.36964381f},
};

// Made by the first ImpMgr() call and null again after ModelImpostorsDestroy. Functions that test
// it directly do so to avoid creating a manager just to find it empty.
ImpManager* s_imp = nullptr;

// The last entry of a free list, reused before a new one is made; null when it is empty.
template <class T> T* ImpTakeFree(CArray<T*>* list) {
    if (!list->Count())
        return nullptr;
    T* t = (*list)[list->Count() - 1];
    list->SetCount(list->Count() - 1);
    return t;
}

} // namespace

// The subtraction is unsigned because signed overflow is undefined. With earlier = 0x7FFFFFFB and
// later = 0x80000005 the result is 10, although later is negative as a signed number. It holds
// while the two times are less than 2^31 ticks apart.
int32_t ImpClockDiff(int32_t later, int32_t earlier) {
    // The model clock wraps after some six hours of play: compare by signed difference.
    return int32_t(uint32_t(later) - uint32_t(earlier));
}

ImpManager& ImpMgr() {
    if (!s_imp) {
        s_imp = new ImpManager;
        // Sets are chained through their own hashLink member, so a set must leave the hash before
        // it is reused or freed.
        s_imp->hash.Initialize(offsetof(ImpTargetSet, hashLink));
        s_imp->hash.SetMaxSlots(1024);
        s_imp->records.Add(nullptr); // id 0 means none
        s_imp->sets.Add(nullptr);
    }
    return *s_imp;
}

// A zero, infinite or NaN length gives the fixed direction (0, 1); writing the test as !(len > 0)
// is what catches NaN. (3, 4) becomes (0.6, 0.8).
Coord2f ImpNormalize2(float x, float y) {
    const float len = std::sqrt(x * x + y * y);
    if (!(len > 0) || !std::isfinite(len))
        return {0, 1};
    return {x / len, y / len};
}

ImpRecord* ImpostorGetRecord(uint32_t id) {
    ImpManager& m = ImpMgr();
    ASSERTMSG(id && id < m.records.Count(), "impostorId < m_impostors.Count()");
    ImpRecord* r = m.records[id];
    ASSERTMSG(r && r->inUse, "*imp");
    return r;
}

ImpTargetSet* ImpostorGetTargetSet(uint32_t id) {
    ImpManager& m = ImpMgr();
    ASSERTMSG(id && id < m.sets.Count(), "targetId < m_targetSetRef.Count()");
    ImpTargetSet* t = m.sets[id];
    ASSERTMSG(t && t->angles == MODEL_IMPOSTOR_ANGLES,
              "(*imp)->numAngles == MODEL_IMPOSTOR_ANGLES");
    return t;
}

uint32_t ImpostorGetCounter(ImpCounter which) {
    return ImpMgr().counters[which];
}

unsigned ImpostorSheetCount(bool full) {
    ImpManager& m = ImpMgr();
    return full ? m.fullSheets.Count() : m.freeSheets.Count();
}

HGrMaterial ImpostorDummyMaterial() {
    return ImpMgr().dummy;
}

int ImpostorsAvailable() {
    return s_imp ? s_imp->available : 0;
}

// Picks one of eight 45-degree sectors by the signs of x and y and by which is larger. The view
// chosen has its eye on the side opposite to d: (1, 0.1) gives 3, whose eye direction is (-0.89,
// -0.37). Equal sizes take the second branch and y = 0 counts as down, so (1, 0) gives 4 and (0,
// 0) gives 5.
uint32_t ImpostorViewIndex(const Coord2f& d) {
    const bool up = d.y > 0, right = d.x >= 0;
    if (std::fabs(d.x) > std::fabs(d.y))
        return up ? (right ? 3 : 0) : (right ? 4 : 7);
    return up ? (right ? 2 : 1) : (right ? 5 : 6);
}

// The tests run in order and the first match wins. r = 30, h = 80 gives 32 x 32; r = 100, h = 40
// gives 64 x 32 because 100 > 80; r = 20, h = 100 gives 32 x 64 because 100 > 80; r = 50, h = 120
// gives 64 x 64.
Coord2u ImpostorViewSize(float r, float top, float bottom) {
    const float h = std::fabs(top - bottom);
    if (r <= 45 && h <= 90)
        return {32, 32};
    if (r > 2 * h)
        return {64, 32};
    if (h > 4 * r)
        return {32, 64};
    return {64, 64};
}

void ImpostorRollQuats(const Coord3f& u, const Coord2f& f, ModelQuat out[2]) {
    // c is the part of the up vector sideways to the forward direction and s the part along it.
    // Both are squared with their sign kept: for u = (0.6, 0, 0.8) and f = (0, 1), c = 0.6, cc =
    // 0.36 and ss = 0.
    const float c = f.y * u.x - u.y * f.x, s = u.x * f.x + f.y * u.y;
    const float cc = c * std::fabs(c), ss = s * std::fabs(s);
    if (u.z > 0) {
        out[0] = {0, -1, 0, cc};
        out[1] = {0, -1, 0, ss};
    } else {
        out[0] = {0, cc, 0, -1};
        out[1] = {0, ss, 0, -1};
    }
    for (int i = 0; i < 2; ++i) {
        ModelQuat& q = out[i];
        // One of y and w is -1 before this, so the length is at least 1 and the division cannot
        // fail for a finite up vector.
        const float len = std::sqrt(q.y * q.y + q.w * q.w);
        q.y /= len;
        q.w /= len;
    }
}

namespace {

// Looks only at freeSheets, so ImpTidySheets must run first if a release may have made room in a
// sheet listed as full.
bool ImpSheetCanTake(Coord2u dims) {
    for (HGrTextureSheet sheet : ImpMgr().freeSheets)
        if (GrTextureSheetCanFit(sheet, dims))
            return true;
    return false;
}

// Each texture counts three times: in the total, in one size class and in one kind. A delta of -1
// becomes 0xFFFFFFFF and wraps round to a subtraction. The view's size and the set's kind must
// therefore not change while a texture is held, or the wrong counter goes down.
void ImpCount(const ImpTargetSet* set, const ImpView& v, int delta) {
    uint32_t* c = ImpMgr().counters;
    c[IMP_COUNTER_TARGETS] += uint32_t(delta);
    const ImpCounter size = v.width == 32 && v.height == 32   ? IMP_COUNTER_SIZE_32
                            : v.width == 64 && v.height == 64 ? IMP_COUNTER_SIZE_64
                                                              : IMP_COUNTER_SIZE_MIX;
    c[size] += uint32_t(delta);
    c[set->kind ? IMP_COUNTER_KIND1 : IMP_COUNTER_KIND0] += uint32_t(delta);
}

} // namespace

bool ImpSheetRoomFor(const ImpView& v) {
    return ImpSheetCanTake({v.width, v.height});
}

// Moves each sheet to the list that matches its state. The index stays put after a removal,
// because another sheet then occupies that slot.
void ImpTidySheets() {
    ImpManager& m = ImpMgr();
    for (unsigned i = 0; i < m.freeSheets.Count();) {
        if (GrTextureSheetIsFull(m.freeSheets[i])) {
            m.fullSheets.Add(m.freeSheets[i]);
            m.freeSheets.RemoveAt(i);
        } else {
            ++i;
        }
    }
    for (unsigned i = 0; i < m.fullSheets.Count();) {
        if (!GrTextureSheetIsFull(m.fullSheets[i])) {
            m.freeSheets.Add(m.fullSheets[i]);
            m.fullSheets.RemoveAt(i);
        } else {
            ++i;
        }
    }
}

// Takes a rect from the first sheet with room. On success the view is READY but its picture is not
// drawn yet; ImpEvict calls ImpostorRenderView right afterwards. A sheet filled here stays in
// freeSheets until the next ImpTidySheets, and the rebalance flag asks the half-second step for
// that.
bool ImpAllocViewTexture(ImpTargetSet* set, unsigned k) {
    ImpView& v = set->views[k];
    ASSERTMSG(v.status == IMP_STATUS_NOT_AVAILABLE, "status == IMP_STATUS_NOT_AVAILABLE");
    ImpManager& m = ImpMgr();
    for (HGrTextureSheet sheet : m.freeSheets) {
        Rect2u rect;
        HGrTexture tex = GrTextureSheetAllocTexture(sheet, {v.width, v.height}, &rect);
        if (!tex)
            continue;
        v.texture = tex;
        // Texel edges become fractions of the sheet: a rect from x = 64 to 128 gets u from 0.25 to
        // 0.5.
        const float inv = 1.0f / float(IMP_SHEET_SIZE);
        v.uv[0] = float(rect.x0) * inv;
        v.uv[1] = float(rect.y0) * inv;
        v.uv[2] = float(rect.x1) * inv;
        v.uv[3] = float(rect.y1) * inv;
        v.status = IMP_STATUS_READY;
        ImpCount(set, v, 1);
        m.rebalance = true;
        return true;
    }
    return false;
}

void ImpReleaseViewTexture(ImpTargetSet* set, unsigned k) {
    ImpManager& m = ImpMgr();
    ImpView& v = set->views[k];
    ASSERTMSG(v.texture && m.counters[IMP_COUNTER_TARGETS] > 0 && m.dummy,
              "texture && IMP_COUNTER_TARGETS && s_dummyMtl");
    // Quads are switched to the dummy before the view's material is closed, since a record keeps
    // the handle without owning it. Records do not say which view they show, so every quad of this
    // set is switched, even one showing another view.
    for (unsigned i = 1; i < m.records.Count(); ++i) {
        ImpRecord* r = m.records[i];
        if (r && r->inUse && r->target == set->id && r->quad && r->material != m.dummy) {
            GrModelSetMaterialAll(r->quad, m.dummy);
            r->material = m.dummy;
        }
    }
    v.material = HandleCloseSafe(v.material);
    v.texture = HandleCloseSafe(v.texture);
    v.status = IMP_STATUS_NOT_AVAILABLE;
    v.uses = 0;
    ImpCount(set, v, -1);
}

namespace {

// Does nothing while any sheet exists, or without a device that can render to textures; available
// then keeps its value.
void ImpCreateSheets() {
    ImpManager& m = ImpMgr();
    if (m.freeSheets.Count() || m.fullSheets.Count())
        return;
    if (!GrDeviceIsCreated() ||
        !(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & IMP_CAP_RENDER_TO_TEXTURE))
        return;
    m.available = 1;
    m.rebalance = true;
    CArray<HGrTexture> textures{IMP_SHEET_COUNT};
    for (unsigned i = 0; i < IMP_SHEET_COUNT; ++i) {
        HGrTextureSheet sheet = GrTextureSheetCreate({IMP_SHEET_SIZE, IMP_SHEET_SIZE});
        m.freeSheets.Add(sheet);
        textures.Add(GrTextureSheetGetTexture(sheet));
    }
    // The texture handles are needed only for this call and are closed after it; the sheets
    // themselves stay in freeSheets.
    GrDevicePrecacheTextures(nullptr, textures.Count(), textures.Ptr());
    for (HGrTexture t : textures)
        HandleClose(t);
    if (!m.dummy) {
        const uint32_t white = 0xFFFFFFFF;
        HGrTexture tex = GrTextureCreateSolidColor(&white);
        const uint32_t op = 0;
        m.dummy = GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 0, 0);
        HandleCloseSafe(tex);
    }
}

// Gives back the device objects but keeps records, sets and hash entries, so ids stay valid. Quads
// are closed here instead of being switched to the dummy, and the counters are zeroed at once
// instead of one view at a time. With available at 0, ImpostorFrameStep leaves the device alone
// until ImpCreateSheets succeeds again.
void ImpReleaseAll() {
    ImpManager& m = ImpMgr();
    for (ImpTargetSet* set : m.sets) {
        if (!set)
            continue;
        for (ImpView& v : set->views) {
            v.material = HandleCloseSafe(v.material);
            v.texture = HandleCloseSafe(v.texture);
            v.status = IMP_STATUS_NOT_AVAILABLE;
            v.uses = 0;
        }
    }
    for (ImpRecord* r : m.records)
        if (r) {
            r->quad = HandleCloseSafe(r->quad);
            r->material = nullptr;
        }
    for (HGrTextureSheet s : m.freeSheets)
        HandleClose(s);
    for (HGrTextureSheet s : m.fullSheets)
        HandleClose(s);
    m.freeSheets.SetCount(0);
    m.fullSheets.SetCount(0);
    m.dummy = HandleCloseSafe(m.dummy);
    for (uint32_t& c : m.counters)
        c = 0;
    m.available = 0;
}

// The target-set hash: the bytes of the two half pointers.
uint32_t ImpSetHash(const ModelGeometry* g, const ModelSkeleton* s) {
    const uintptr_t key[2] = {reinterpret_cast<uintptr_t>(g), reinterpret_cast<uintptr_t>(s)};
    HashRecord r{0x325D1EAE};
    return HashBytes(&r, key, sizeof key);
}

// The id returned carries one reference, which ImpReleaseSetRef must give back. Position takes no
// part in the match: a shared set keeps the origin and eye points of the model that created it.
uint32_t ImpFindOrCreateSet(ModelGeometry* g, ModelSkeleton* s, const Coord3f& position,
                            const Coord2f& forward, uint32_t kind, uint32_t angles) {
    ImpManager& m = ImpMgr();
    const Coord2f d = ImpNormalize2(forward.x, forward.y);
    const uint32_t c = ImpostorViewIndex(d);
    const uint32_t hash = ImpSetHash(g, s);
    // The hash covers only the geometry and skeleton, so sets that differ in kind or orientation
    // share a hash and must be told apart here.
    ImpTargetSet* found = m.hash.FindByHash(hash, [&](const ImpTargetSet* t) {
        return t->geometry == g && t->skeleton == s && t->kind == kind && t->orientation == c;
    });
    if (found) {
        ASSERTMSG(found->refs >= 1, "refCount >= 1");
        ++found->refs;
        return found->id;
    }
    ImpTargetSet* t = ImpTakeFree(&m.freeSets);
    if (!t) {
        t = new ImpTargetSet;
        t->id = m.sets.Add(t);
    }
    // No handle is lost by this: ImpReleaseSetRef has closed a reused set's textures before
    // putting it on the free list.
    for (ImpView& v : t->views)
        v = ImpView{};
    ASSERTMSG(angles, "numAngles");
    t->hash = hash;
    t->geometry = g;
    t->skeleton = s;
    t->orientation = c;
    t->kind = kind;
    t->refs = 1;
    t->angles = angles;
    t->singlePass = g->m_file.layered.Count() == 0;
    t->origin = position;
    t->forward = {d.x, d.y, 0};
    const MdlBound& b = s->m_bounds[0];
    const float L = s->m_file.impostorDistance;
    ImpostorFitFrustum(b.radius, b.top, b.bottom, L, &t->nearRect, &t->nearDistance);
    const Coord2u size = ImpostorViewSize(b.radius, b.top, b.bottom);
    for (unsigned k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
        ImpView& v = t->views[k];
        v.width = size.x;
        v.height = size.y;
        // The eye is L times cos 15 degrees away horizontally, but its height offset is a fixed
        // -205.4. For L = 1000, view 0 lies at (892.4, -369.6, -205.4) from the position.
        v.eye = {position.x + L * IMP_VIEW_DIRS[k][0], position.y + L * IMP_VIEW_DIRS[k][1],
                 position.z - 76.0f - 129.4f};
    }
    m.hash.Add(t, hash);
    return t->id;
}

void ImpReleaseSetRef(uint32_t id) {
    ImpManager& m = ImpMgr();
    ImpTargetSet* t = ImpostorGetTargetSet(id);
    ASSERTMSG(t->refs > 0, "refCount > 0");
    if (--t->refs)
        return;
    // At the last reference the textures go first, then the sheets are sorted again because full
    // ones may have room now. The set itself stays allocated with its id, ready for reuse.
    for (unsigned k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k)
        if (t->views[k].texture)
            ImpReleaseViewTexture(t, k);
    ImpTidySheets();
    m.hash.Remove(t);
    m.freeSets.Add(t);
}

} // namespace

// Whether a skeleton's bounds and distance frame a picture at all.
bool ImpSkeletonUsable(const ModelSkeleton* s) {
    // The finite tests keep NaN and infinity out of the frustum fit and the eye points. Top and
    // bottom may be equal, but radius and distance must be above 0.
    const MdlBound& b = s->m_bounds[0];
    const float L = s->m_file.impostorDistance;
    return std::isfinite(L) && L > 0 && L < 1.0e6f && std::isfinite(b.radius) && b.radius > 0 &&
           b.radius < 1.0e6f && std::isfinite(b.top) && std::isfinite(b.bottom) &&
           std::fabs(b.top) < 1.0e6f && std::fabs(b.bottom) < 1.0e6f;
}

void ModelImpostorsCreate() {
    ImpCreateSheets();
}

void ModelImpostorsRelease() {
    if (s_imp)
        ImpReleaseAll();
}

void ModelImpostorsDestroy() {
    if (!s_imp)
        return;
    ImpReleaseAll();
    // The hash links lie inside the sets, so the hash is emptied before they are deleted. Free
    // records and sets are also in the main arrays, so the loops delete each object once, and
    // deleting the null in slot 0 does nothing.
    s_imp->hash.Clear();
    for (ImpRecord* r : s_imp->records)
        delete r;
    for (ImpTargetSet* t : s_imp->sets)
        delete t;
    delete s_imp;
    s_imp = nullptr;
}

void ImpostorsReset() {
    ModelImpostorsDestroy();
}

// Returns the new id, or 0 with nothing allocated when the skeleton is unusable. The forward z is
// ignored, since the views differ only in horizontal direction.
uint32_t ImpostorCreate(ModelGeometry* g, ModelSkeleton* s, const Coord3f& position, float fx,
                        float fy, float fz, const Coord3f& up, uint32_t angles, uint32_t kind) {
    (void)fz;
    if (!ImpSkeletonUsable(s)) {
        LogMsg(LOG_ERROR, u"Model %s: bounds or impostor distance unusable, no impostor",
               s->m_name);
        return 0;
    }
    ImpManager& m = ImpMgr();
    const Coord2f d = ImpNormalize2(fx, fy);
    ImpRecord* r = ImpTakeFree(&m.freeRecords);
    if (!r) {
        r = new ImpRecord;
        r->index = m.records.Add(r);
    }
    ASSERTMSG(r->index, "index");
    // The index is the record's place in m.records and thus its id; it is saved because the reset
    // below wipes the whole record.
    const uint32_t index = r->index;
    *r = ImpRecord{};
    r->index = index;
    r->inUse = true;
    r->angles = angles;
    r->position = position;
    r->lastClock = -1;
    r->fade = -1;
    r->alpha = 255;
    ImpostorRollQuats(up, d, r->roll);
    r->target = ImpFindOrCreateSet(g, s, position, d, kind, angles);
    ImpCreateQuad(r);
    return index;
}

void ImpostorRemove(uint32_t id) {
    if (!id || !s_imp)
        return;
    ImpRecord* r = ImpostorGetRecord(id);
    // Released while the quad is still open and the record in use, because freeing the set's
    // textures may switch this quad to the dummy material.
    ImpReleaseSetRef(r->target);
    r->quad = HandleCloseSafe(r->quad);
    r->material = nullptr;
    r->inUse = false;
    ImpMgr().freeRecords.Add(r);
}

// While the direction stays in the same sector only the position is stored; the target set and
// roll quaternions change only with the sector.
void ImpostorMove(uint32_t id, const Coord3f& position, float fx, float fy, float fz,
                  const Coord3f& up) {
    (void)fz;
    if (!id || !s_imp)
        return;
    ImpRecord* r = ImpostorGetRecord(id);
    r->position = position;
    const Coord2f d = ImpNormalize2(fx, fy);
    ImpTargetSet* t = ImpostorGetTargetSet(r->target);
    if (ImpostorViewIndex(d) == t->orientation)
        return;
    // Copied before the release: if this was the last reference, the set goes to the free list and
    // the next call may take and overwrite it.
    ModelGeometry* g = t->geometry;
    ModelSkeleton* s = t->skeleton;
    const uint32_t kind = t->kind;
    ImpReleaseSetRef(r->target);
    r->target = ImpFindOrCreateSet(g, s, position, d, kind, r->angles);
    ImpostorRollQuats(up, d, r->roll);
    // The quad showed a view of the old set.
    if (r->quad && r->material != ImpMgr().dummy && ImpMgr().dummy) {
        GrModelSetMaterialAll(r->quad, ImpMgr().dummy);
        r->material = ImpMgr().dummy;
    }
}

int32_t ImpostorGetFade(uint32_t id) {
    return id && s_imp ? ImpostorGetRecord(id)->fade : -1;
}

HGrModel ImpostorGetModel(uint32_t id) {
    return ImpostorGetRecord(id)->quad;
}

namespace {

struct ImpRanked {
    ImpTargetSet* set;
    unsigned k;
    uint32_t use;
};

// Ranks every view by use and tries to leave the textures with the top t views, where t is the
// number held at the start. With 24 views and t = 10, ranks 10 to 23 are over budget. If 7 views
// are in use, all of those are unused and losing their textures is enough. If 12 are in use, the
// walk stops at rank 11 and the swapping below begins.
void ImpEvict(int32_t clock) {
    ImpManager& m = ImpMgr();
    CArray<ImpRanked> views{64};
    for (ImpTargetSet* t : m.sets) {
        if (!t)
            continue;
        ASSERTMSG(t->angles == MODEL_IMPOSTOR_ANGLES || !t->refs,
                  "(*imp)->numAngles == MODEL_IMPOSTOR_ANGLES");
        for (unsigned k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
            const ImpView& v = t->views[k];
            // Uses counted at another clock value, or in a set without references, rank as 0.
            views.Add({t, k, v.lastClock == clock && t->refs ? v.uses : 0});
        }
    }
    std::stable_sort(views.begin(), views.end(),
                     [](const ImpRanked& a, const ImpRanked& b) { return a.use > b.use; });
    const int n = int(views.Count());
    // Read before anything is released, as each release lowers the counter.
    const int t = int(m.counters[IMP_COUNTER_TARGETS]);
    bool reached = true;
    for (int i = n - 1; i >= t; --i) {
        ImpRanked& r = views[unsigned(i)];
        if (r.use) {
            reached = false;
            break;
        }
        if (r.set->views[r.k].texture)
            ImpReleaseViewTexture(r.set, r.k);
    }
    ImpTidySheets();
    if (reached || t < 2)
        return;
    // Only moves downwards, so each victim is taken once. Victims rank at t or beyond and wanted
    // views before t, so the two never overlap.
    int bottom = n - 1;
    for (int i = 0; i <= t - 1 && i < n; ++i) {
        ImpRanked& r = views[unsigned(i)];
        if (!r.use || r.set->views[r.k].texture)
            continue;
        // One victim may not be enough: a freed 32 x 32 rect cannot hold a 64 x 64 view. Releasing
        // goes on until the view fits or no victim is left.
        for (;;) {
            while (bottom >= t &&
                   !views[unsigned(bottom)].set->views[views[unsigned(bottom)].k].texture)
                --bottom;
            if (bottom < t)
                return;
            ImpRanked& victim = views[unsigned(bottom--)];
            ImpReleaseViewTexture(victim.set, victim.k);
            // The victim's sheet may still be listed as full, and ImpAllocViewTexture searches
            // only freeSheets.
            ImpTidySheets();
            if (ImpAllocViewTexture(r.set, r.k)) {
                ImpostorRenderView(r.set, r.k);
                break;
            }
        }
    }
}

} // namespace

// Does two jobs: redraws every held view when the device's frame count has changed, and at most
// once per IMP_STEP_TICKS restarts the render counter and rebalances the sheets if asked to.
void ImpostorFrameStep(int32_t clock) {
    ImpManager& m = ImpMgr();
    // Without sheets there is no picture to lose: the device is not asked.
    if (m.available && GrDeviceIsCreated()) {
        const uint32_t frames = GrDeviceGetFrameCount(nullptr);
        if (frames != m.frameCount) {
            m.frameCount = frames;
            if (!(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & IMP_CAP_RENDER_TO_TEXTURE)) {
                ImpReleaseAll();
            } else {
                if (!m.freeSheets.Count() && !m.fullSheets.Count() && m.available)
                    ImpCreateSheets();
                for (ImpTargetSet* t : m.sets) {
                    if (!t || !t->refs)
                        continue;
                    for (unsigned k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
                        if (!t->views[k].status)
                            continue;
                        // The texture stays and only the material is closed, since
                        // ImpostorRenderView makes a new one.
                        t->views[k].material = HandleCloseSafe(t->views[k].material);
                        ImpostorRenderView(t, k);
                    }
                }
            }
        }
    }
    if (!(ImpClockDiff(clock, m.lastStep) > IMP_STEP_TICKS))
        return;
    // Set to the current clock and not advanced by one step, so a long pause is followed by a
    // single step and not by a burst.
    m.lastStep = clock;
    m.counters[IMP_COUNTER_RENDERS] = 0;
    if (!m.rebalance)
        return;
    ImpTidySheets();
    // 32 x 32 is the smallest view size, so eviction starts only when the free sheets cannot take
    // even that.
    if (!ImpSheetCanTake({32, 32}))
        ImpEvict(clock);
    // Cleared last, because ImpAllocViewTexture sets the flag again during ImpEvict and would
    // cause another pass at the next step.
    m.rebalance = false;
}
