/*
 * Hands a limited set of render textures to the shadows nearest a point and leaves the rest on a
 * shared blob texture. The state sits in one Pool: the quality picks a table of groups, BuildPool
 * makes its textures, and slots refer to them by index, with unowned indices in a free list per
 * group. Rank turns positions into a wanted group per shadow; AvShadowUpdateProximity starts fades
 * where that differs from the current group, and AvShadowStepTransitions swaps the textures
 * afterwards. AvShadowReassign does both without a fade. A quality set before AvShadowPoolInit is
 * stored and built at the start.
 */
#include "agentview/avshadowpool.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "gr/grdevice.h"
#include "gr/material.h"
#include "gr/prim.h"
#include "gr/xform.h"
#include "agentview/avmgr.h"

#include <algorithm>
#include <cmath>

namespace avshadowpool {
namespace {

constexpr uint32_t METRIC_CAPS = 19;
constexpr uint32_t CAPS_SHADOW_TEXTURES = 0x80000;
constexpr float OWN_KEY = 0.0f;
// Keeps another shadow standing exactly on the point behind the player's own: its key is 0 +
// 0.0001, above OWN_KEY.
constexpr float KEY_BIAS = 0.0001f;
constexpr unsigned GROUPS_MAX = 4;

constexpr float COPY_QUAD_HALF = 1.0f / 1024;
constexpr uint32_t COPY_MATERIAL_FLAGS = 0x100;

// A one-layer quad over the scratch target, placed with identity transforms.
HGrModel BuildCopyQuad(HGrTexture scratch) {
    const uint32_t op = 0, layerFlags = 0;
    const HGrMaterial material =
        GrMaterialCreate(1, &scratch, &op, &layerFlags, nullptr, nullptr, COPY_MATERIAL_FLAGS, 0);
    if (!material)
        return nullptr;
    const HGrModel quad =
        GrBuildQuadModel({-COPY_QUAD_HALF, -COPY_QUAD_HALF, COPY_QUAD_HALF, COPY_QUAD_HALF},
                         COPY_QUAD_HALF, 1, material);
    // Closed before the quad is tested, so the material handle is released when the build fails as
    // well.
    HandleClose(material);
    if (!quad)
        return nullptr;
    // Identity goes on top of all three stacks, so the caller's transforms do not affect the quad;
    // the pops below take one entry off each and bring them back.
    for (uint32_t kind : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION}) {
        GrTransformPush(kind);
        GrTransformIdentity(kind);
    }
    GrModelSetWorldTransform(quad, 0);
    GrModelSetTransformRef(quad);
    for (uint32_t kind : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD})
        GrTransformPop(kind, 1);
    return quad;
}

// SetGroups compares pointers to these tables to tell whether the groups changed, so they need
// static storage.
constexpr AvShadowGroup QUALITY_2[] = {{1, 128, 128}};
constexpr AvShadowGroup QUALITY_3[] = {{9, 128, 128}};
constexpr AvShadowGroup QUALITY_4[] = {{32, 256, 256}};

constexpr AvShadowPoolProcs DEVICE_PROCS = {
    .deviceHasShadowTextures =
        [] { return (GrDeviceGetMetric(nullptr, METRIC_CAPS) & CAPS_SHADOW_TEXTURES) != 0; },
    .createTarget =
        [](uint32_t width, uint32_t height) {
            return GrTextureCreateRenderTarget({width, height}, false);
        },
    .precache =
        [](unsigned count, const HGrTexture* textures) {
            GrDevicePrecacheTextures(nullptr, count, textures);
        },
    .closeTexture = [](HGrTexture texture) { HandleCloseSafe(texture); },
    .showTexture = [](HMapOverlay overlay,
                      HGrTexture texture) { MapOverlaySetLayer(overlay, 0, uintptr_t(texture)); },
    .buildCopyQuad = BuildCopyQuad,
    .closeModel = [](HGrModel model) { HandleCloseSafe(model); },
};

// Initialised at compile time, so code running during static construction already finds the
// default procs.
constinit CUpcall<AvShadowPoolProcs> s_poolProcs(&DEVICE_PROCS);

const AvShadowPoolProcs& P() {
    return s_poolProcs.Get();
}

struct ShadowRankEntry {
    float key;
    unsigned index;
};

// A texture index, in a slot or in a free list, counts through textures across the groups and
// stays valid until FreePool, since textures are not removed singly. An index belongs either to
// one free list or to one slot.
struct Pool {
    int32_t quality = 0;
    const AvShadowGroup* groups = nullptr;
    unsigned groupCount = 0;
    CArray<HGrTexture> textures{32};
    // Per group; the tables have at most GROUPS_MAX groups.
    CArray<int32_t> freeIndices[GROUPS_MAX];
    // Textures promised to the arriving shadows of a cross-fade; AvShadowPoolTakeFree leaves that
    // many alone.
    uint32_t reserved[GROUPS_MAX] = {};
    // The textures the device made per group; the ranking hands out no more than these.
    uint32_t made[GROUPS_MAX] = {};
    CArray<AvShadowSlot*> shadows{32};
    CArray<AvShadowSlot*> transition{32};
    // The ranking's work arrays, kept: the ranking runs every drawn frame.
    CArray<ShadowRankEntry> rankOrder{32};
    CArray<int32_t> ranked{32};
    HGrTexture blobTexture = nullptr;
    HGrTexture scratch = nullptr;
    HGrModel copyQuad = nullptr;
    bool initialised = false;
};

Pool& S() {
    static Pool s_pool;
    return s_pool;
}

// Reads slot->texture, so Take or GiveBack has to settle it first. A slot without an overlay is
// skipped.
void Show(AvShadowSlot* slot) {
    Pool& s = S();
    if (!slot->overlay)
        return;
    const HGrTexture texture =
        slot->texture >= 0 ? AvShadowPoolTexture(slot->texture) : s.blobTexture;
    P().showTexture(slot->overlay, texture);
}

// Returns the index to the free list of slot->group, so it has to run before the group is
// overwritten; the group itself is left to the caller. A slot without a texture returns nothing,
// which lets a swap call this for arriving blobs too.
void GiveBack(AvShadowSlot* slot) {
    Pool& s = S();
    const int32_t group = slot->group, index = slot->texture;
    slot->texture = -1;
    if (group < 0 || index < 0)
        return;
    // Take would hand out whatever is stored here, so an index or group outside the pool is logged
    // and dropped.
    if (unsigned(group) >= s.groupCount || unsigned(index) >= s.textures.Count()) {
        LogMsg(LOG_ERROR, "Shadows: texture %d of group %d is not the pool's", index, group);
        return;
    }
    s.freeIndices[unsigned(group)].Add(index);
}

// Takes a texture of the slot's group; a group with none left (or none at all) leaves a blob.
void Take(AvShadowSlot* slot) {
    Pool& s = S();
    // The old index is overwritten without being returned, so a slot that still owns a texture
    // must go through GiveBack first.
    slot->texture = -1;
    if (slot->group < 0)
        return;
    if (unsigned(slot->group) >= s.groupCount || !s.freeIndices[unsigned(slot->group)].Count()) {
        LogMsg(LOG_ERROR, "Shadows: no free texture in group %d", slot->group);
        // With the group cleared, the next ranking sees a difference again and can retry.
        slot->group = -1;
        slot->blobDirty = true;
        return;
    }
    CArray<int32_t>& free = s.freeIndices[unsigned(slot->group)];
    // The last index goes out first, so the others need not move: of 4 and 7, 7 is taken and 4
    // stays.
    slot->texture = free[free.Count() - 1];
    free.SetCount(free.Count() - 1);
}

// Drops a cross-fade without swapping: the slots keep their group and texture and return to a
// steady fade of 1.
void EndTransition() {
    Pool& s = S();
    for (unsigned i = 0; i < s.transition.Count(); ++i) {
        AvShadowSlot* slot = s.transition[i];
        slot->pendingGroup = -1;
        slot->inTransition = false;
        slot->fade = {1.0f, 0.0f};
    }
    s.transition.Clear();
}

// The group each shadow of the shadow list belongs to, by its rank around the point.
void Rank(const Coord3f& point, CArray<int32_t>* ranked) {
    Pool& s = S();
    CArray<ShadowRankEntry>& order = s.rankOrder;
    order.SetCount(s.shadows.Count());
    for (unsigned i = 0; i < s.shadows.Count(); ++i) {
        AvShadowSlot* slot = s.shadows[i];
        const float dx = slot->position.x - point.x, dy = slot->position.y - point.y,
                    dz = slot->position.z - point.z;
        // The squared distance gives the same order without a root: 3 off in x and 4 in y makes
        // 25.0001. A NaN is replaced because it compares false with everything, which would break
        // the ordering the sort relies on.
        const float key = dx * dx + dy * dy + dz * dz + KEY_BIAS;
        // A position that is not a number ranks last.
        slot->sortKey = slot->own ? OWN_KEY : (std::isnan(key) ? HUGE_VALF : key);
        order[i] = {slot->sortKey, i};
    }
    // Only the shadows that get a group need their order: a crowd has many more shadows than
    // textures. Equal keys go by list order.
    unsigned owned = 0;
    for (unsigned g = 0; g < s.groupCount; ++g)
        owned += s.made[g];
    // The index makes the order total, so while the list is unchanged, equally distant shadows do
    // not trade places between frames.
    const auto before = [](const ShadowRankEntry& a, const ShadowRankEntry& b) {
        return a.key < b.key || (a.key == b.key && a.index < b.index);
    };
    // With 9 textures and 50 shadows, just the first 9 places are sorted; the rest become blobs in
    // whatever order they lie.
    if (owned < order.Count())
        std::partial_sort(order.begin(), order.begin() + owned, order.end(), before);
    else
        std::sort(order.begin(), order.end(), before);
    ranked->SetCount(s.shadows.Count());
    for (unsigned i = 0; i < ranked->Count(); ++i)
        (*ranked)[i] = -1;
    // Runs on across the groups, so the nearest fill group 0 and the following ones group 1. With
    // 9 textures made in one group and 12 shadows, 9 get group 0 and 3 keep -1.
    unsigned next = 0;
    for (unsigned g = 0; g < s.groupCount; ++g)
        for (uint32_t k = 0; k < s.made[g] && next < order.Count(); ++k, ++next)
            (*ranked)[order[next].index] = int32_t(g);
}

// Does not touch the slots, so callers detach them: an index left in one would point into an empty
// or rebuilt pool.
void FreePool() {
    Pool& s = S();
    for (unsigned i = 0; i < s.textures.Count(); ++i)
        P().closeTexture(s.textures[i]);
    s.textures.Reallocate(0, 0);
    s.rankOrder.Reallocate(0, 0);
    s.ranked.Reallocate(0, 0);
    for (unsigned g = 0; g < GROUPS_MAX; ++g) {
        s.freeIndices[g].Reallocate(0, 0);
        s.reserved[g] = 0;
        s.made[g] = 0;
    }
}

// Appends to the textures and free lists, so it expects them empty, as FreePool leaves them.
void BuildPool() {
    Pool& s = S();
    for (unsigned g = 0; g < s.groupCount; ++g) {
        for (uint32_t k = 0; k < s.groups[g].count; ++k) {
            const HGrTexture texture = P().createTarget(s.groups[g].width, s.groups[g].height);
            // A target the device cannot make is one texture fewer: no shadow is ranked for it.
            if (!texture)
                continue;
            ++s.made[g];
            // The count before the Add below is the new texture's index, so failed targets leave
            // no gaps in the numbering.
            s.freeIndices[g].Add(int32_t(s.textures.Count()));
            s.textures.Add(texture);
        }
    }
    if (s.textures.Count())
        P().precache(s.textures.Count(), s.textures.Ptr());
}

// The scratch target and its quad exist while the pool is started above quality 1.
void FitScratch() {
    Pool& s = S();
    // Follows the flag and the quality, so callers set those first. Repeated calls keep an
    // existing target or quad and retry a missing one.
    if (s.initialised && s.quality > 1) {
        if (!s.scratch)
            s.scratch = P().createTarget(AV_SHADOW_SCRATCH_SIZE, AV_SHADOW_SCRATCH_SIZE);
        if (s.scratch && !s.copyQuad)
            s.copyQuad = P().buildCopyQuad(s.scratch);
        return;
    }
    if (s.copyQuad)
        P().closeModel(s.copyQuad);
    if (s.scratch)
        P().closeTexture(s.scratch);
    s.copyQuad = nullptr;
    s.scratch = nullptr;
}

// Before the start this just records the table. Afterwards it turns the owners into blobs, closes
// the old textures and makes the new ones, which shadows then get through a later ranking or
// AvShadowPoolTakeFree.
void SetGroups(int32_t quality) {
    Pool& s = S();
    const AvShadowGroup* groups = nullptr;
    unsigned count = AvShadowQualityGroups(quality, &groups);
    if (count && !P().deviceHasShadowTextures())
        count = 0;
    count = std::min(count, GROUPS_MAX);
    if (!count)
        groups = nullptr;
    // Qualities 0 and 1 both give no groups and a null table, so a change between them stops here.
    if (count == s.groupCount && groups == s.groups)
        return;
    if (s.initialised) {
        for (unsigned i = 0; i < s.shadows.Count(); ++i) {
            AvShadowSlot* slot = s.shadows[i];
            if (slot->group < 0 && slot->texture < 0)
                continue;
            // Has to precede the change of groups and FreePool: GiveBack checks against the old
            // group count, and Show puts the blob on the overlay before the texture is closed.
            GiveBack(slot);
            slot->group = -1;
            slot->blobDirty = true;
            Show(slot);
        }
        EndTransition();
        FreePool();
    }
    s.groups = groups;
    s.groupCount = count;
    if (s.initialised)
        BuildPool();
}

} // namespace
} // namespace avshadowpool

// Textures made earlier are closed through the procs installed at that time, so a change belongs
// where the pool is stopped.
void AvShadowPoolInstall(const AvShadowPoolProcs* procs) {
    avshadowpool::s_poolProcs.Install(procs);
}

unsigned AvShadowQualityGroups(int32_t quality, const AvShadowGroup** groups) {
    switch (quality) {
    case 2:
        *groups = avshadowpool::QUALITY_2;
        return 1;
    case 3:
        *groups = avshadowpool::QUALITY_3;
        return 1;
    case 4:
        *groups = avshadowpool::QUALITY_4;
        return 1;
    default:
        *groups = nullptr;
        return 0;
    }
}

void AvShadowPoolInit(HGrTexture blobTexture) {
    avshadowpool::Pool& s = avshadowpool::S();
    // A second start also empties the shadow list through the shutdown, so the shadows have to be
    // added again.
    if (s.initialised)
        AvShadowPoolShutdown();
    s.blobTexture = blobTexture;
    s.initialised = true;
    // Needs the flag set above. The scratch target is requested ahead of the pool's textures, so
    // it goes first when the device can make just a few.
    avshadowpool::FitScratch();
    avshadowpool::BuildPool();
}

// Quality and groups survive, so the next AvShadowPoolInit builds the same pool again.
void AvShadowPoolShutdown() {
    avshadowpool::Pool& s = avshadowpool::S();
    avshadowpool::EndTransition();
    // Shadows that outlive the pool go on as blobs.
    for (unsigned i = 0; i < s.shadows.Count(); ++i) {
        // Cleared directly rather than through GiveBack, since FreePool discards the free lists
        // next.
        s.shadows[i]->group = s.shadows[i]->texture = -1;
        s.shadows[i]->blobDirty = true;
    }
    avshadowpool::FreePool();
    s.initialised = false;
    avshadowpool::FitScratch();
    s.shadows.Reallocate(0, 0);
    s.transition.Reallocate(0, 0);
    s.blobTexture = nullptr;
}

bool AvShadowPoolIsInitialised() {
    return avshadowpool::S().initialised;
}

void AvShadowSetQuality(int32_t quality) {
    avshadowpool::Pool& s = avshadowpool::S();
    if (quality == s.quality)
        return;
    if (quality < 0 || quality > AV_SHADOW_QUALITY_MAX) {
        LogMsg(LOG_ERROR, "Shadows: quality %d refused", quality);
        return;
    }
    // Stored first because FitScratch reads it. Between two qualities above 1 the scratch target
    // stays open.
    s.quality = quality;
    avshadowpool::FitScratch();
    avshadowpool::SetGroups(quality);
}

int32_t AvShadowGetQuality() {
    return avshadowpool::S().quality;
}

// Keeps the pointer, so the slot has to be removed before it is destroyed. A second add is
// ignored, as a duplicate would take two places in the ranking.
void AvShadowPoolAdd(AvShadowSlot* slot) {
    avshadowpool::Pool& s = avshadowpool::S();
    for (unsigned i = 0; i < s.shadows.Count(); ++i)
        if (s.shadows[i] == slot)
            return;
    s.shadows.Add(slot);
}

// Takes the slot out of the cross-fade first, or a later step would write to a slot that may be
// gone.
void AvShadowPoolRemove(AvShadowSlot* slot) {
    avshadowpool::Pool& s = avshadowpool::S();
    for (unsigned i = 0; i < s.transition.Count(); ++i)
        if (s.transition[i] == slot) {
            s.transition.RemoveAt(i);
            break;
        }
    for (unsigned i = 0; i < s.shadows.Count(); ++i)
        if (s.shadows[i] == slot) {
            avshadowpool::GiveBack(slot);
            slot->group = slot->pendingGroup = -1;
            slot->inTransition = false;
            // This changes the list order, and with it which of two equally distant shadows wins.
            s.shadows.RemoveAtUnordered(i);
            return;
        }
}

// With 3 free textures and 2 reserved, one new shadow gets a texture; for the next, 2 > 2 fails.
// Expects a slot without a texture and leaves showing it to the caller.
bool AvShadowPoolTakeFree(AvShadowSlot* slot) {
    avshadowpool::Pool& s = avshadowpool::S();
    for (unsigned g = 0; g < s.groupCount; ++g)
        if (s.freeIndices[g].Count() > s.reserved[g]) {
            slot->group = int32_t(g);
            avshadowpool::Take(slot);
            return slot->texture >= 0;
        }
    return false;
}

void AvShadowUpdateProximity(uint32_t agent) {
    avshadowpool::Pool& s = avshadowpool::S();
    if (!s.shadows.Count() || s.transition.Count())
        return;
    const IAgentView::CAgentView* view = agent ? ManagerFindAgent(agent) : nullptr;
    const Coord3f point = view ? view->m_position : Coord3f{0, 0, 0};
    CArray<int32_t>& ranked = s.ranked;
    avshadowpool::Rank(point, &ranked);
    // Counted afresh for the fade about to start: an arriving shadow claims one texture of its
    // group, one leaving for -1 claims none.
    for (uint32_t& reserved : s.reserved)
        reserved = 0;
    for (unsigned i = 0; i < s.shadows.Count(); ++i) {
        AvShadowSlot* slot = s.shadows[i];
        const int32_t group = ranked[i];
        // Groups are compared, not ranks, so shadows changing places within a group do not fade.
        if (slot->group == group || slot->inTransition)
            continue;
        if (group >= 0 && unsigned(group) < s.groupCount)
            ++s.reserved[unsigned(group)];
        slot->fade = {1.0f, AV_SHADOW_SWAP_RATE};
        slot->pendingGroup = group;
        slot->inTransition = true;
        s.transition.Add(slot);
    }
}

void AvShadowStepTransitions() {
    avshadowpool::Pool& s = avshadowpool::S();
    if (!s.transition.Count())
        return;
    // A first shadow put back to steady (a character getting up) will never reach 0: the swap
    // goes ahead rather than wait for it.
    const AvShadowFadeState& first = s.transition[0]->fade;
    if (first.fade > 0 && first.rate > 0)
        return;
    // Everything is given back before anything is taken, so an arriving shadow finds the texture
    // of a leaving one even when it comes first in the list.
    for (unsigned i = 0; i < s.transition.Count(); ++i) {
        avshadowpool::GiveBack(s.transition[i]);
        s.transition[i]->blobDirty = true;
    }
    for (unsigned i = 0; i < s.transition.Count(); ++i) {
        AvShadowSlot* slot = s.transition[i];
        slot->group = slot->pendingGroup;
        avshadowpool::Take(slot);
        slot->pendingGroup = -1;
        slot->fade = {0.0f, -AV_SHADOW_SWAP_RATE};
        slot->inTransition = false;
        avshadowpool::Show(slot);
    }
    s.transition.Clear();
    for (uint32_t& reserved : s.reserved)
        reserved = 0;
}

// Shadows already in the right group keep their texture. The others are given back together and
// then served, so a full pool can still exchange owners.
void AvShadowReassign(const Coord3f& point) {
    avshadowpool::Pool& s = avshadowpool::S();
    avshadowpool::EndTransition();
    CArray<int32_t> ranked{32};
    avshadowpool::Rank(point, &ranked);
    CArray<AvShadowSlot*> moved{32};
    for (unsigned i = 0; i < s.shadows.Count(); ++i) {
        AvShadowSlot* slot = s.shadows[i];
        if (slot->group == ranked[i])
            continue;
        avshadowpool::GiveBack(slot);
        slot->group = ranked[i];
        if (slot->group < 0)
            slot->blobDirty = true;
        moved.Add(slot);
    }
    for (unsigned i = 0; i < moved.Count(); ++i) {
        avshadowpool::Take(moved[i]);
        avshadowpool::Show(moved[i]);
    }
}

HGrTexture AvShadowPoolScratch() {
    return avshadowpool::S().scratch;
}

HGrModel AvShadowPoolCopyQuad() {
    return avshadowpool::S().copyQuad;
}

HGrTexture AvShadowPoolTexture(int32_t index) {
    avshadowpool::Pool& s = avshadowpool::S();
    return index >= 0 && unsigned(index) < s.textures.Count() ? s.textures[unsigned(index)]
                                                              : nullptr;
}

uint32_t AvShadowPoolTextureCount() {
    return avshadowpool::S().textures.Count();
}

// Includes the reserved textures, so AvShadowPoolTakeFree can refuse while this is above 0.
uint32_t AvShadowPoolFreeCount(int32_t group) {
    avshadowpool::Pool& s = avshadowpool::S();
    return group >= 0 && unsigned(group) < s.groupCount ? s.freeIndices[unsigned(group)].Count()
                                                        : 0;
}

bool AvShadowPoolInTransition() {
    return avshadowpool::S().transition.Count() != 0;
}
