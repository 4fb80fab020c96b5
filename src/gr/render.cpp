/*
 * Turns a render call into draw batches in the device's command queue. The models' submodels are
 * collected into sort groups, the nearest depth of each program and material is found, the groups
 * are sorted, and the chain of non-empty groups is cut into batches wherever the light slots run
 * out. The lists and depth tables are one process-wide object shared by all devices, so two calls
 * must not overlap. Sorting and writing index the depth tables by id without a bounds check, so
 * the depths must be worked out first.
 */
#include "gr/render.h"

#include "gr/device_local.h"
#include "gr/dynset.h"
#include "gr/light.h"
#include "gr/material.h"
#include "gr/perf.h"
#include "gr/vertex.h"

#include "base/rtl/mem.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace {

// Indexed by sort group: 1 to 3 go by state and nearest depth, 4 to 11 and 15 to 16 back to front,
// 12 to 14 by state alone.
constexpr uint32_t s_sortType[GR_SORTS] = {
    GR_SORT_RULE_NONE,          GR_SORT_RULE_STATE_DEPTH,   GR_SORT_RULE_STATE_DEPTH,
    GR_SORT_RULE_STATE_DEPTH,   GR_SORT_RULE_BACK_TO_FRONT, GR_SORT_RULE_BACK_TO_FRONT,
    GR_SORT_RULE_BACK_TO_FRONT, GR_SORT_RULE_BACK_TO_FRONT, GR_SORT_RULE_BACK_TO_FRONT,
    GR_SORT_RULE_BACK_TO_FRONT, GR_SORT_RULE_BACK_TO_FRONT, GR_SORT_RULE_BACK_TO_FRONT,
    GR_SORT_RULE_STATE,         GR_SORT_RULE_STATE,         GR_SORT_RULE_STATE,
    GR_SORT_RULE_BACK_TO_FRONT, GR_SORT_RULE_BACK_TO_FRONT,
};
static_assert(sizeof s_sortType / sizeof s_sortType[0] == GR_SORTS);

constexpr float INF = std::numeric_limits<float>::infinity();

// Process-wide and kept between calls, so that a call allocates nothing per submodel.
struct Submission {
    // Borrowed pointers, one list per sort group. A call clears the lists before it fills them, so
    // pointers left by an earlier call are not followed.
    CArray<Submodel*> groups[GR_SORTS]{
        CArray<Submodel*>(64), CArray<Submodel*>(64), CArray<Submodel*>(64), CArray<Submodel*>(64),
        CArray<Submodel*>(64), CArray<Submodel*>(64), CArray<Submodel*>(64), CArray<Submodel*>(64),
        CArray<Submodel*>(64), CArray<Submodel*>(64), CArray<Submodel*>(64), CArray<Submodel*>(64),
        CArray<Submodel*>(64), CArray<Submodel*>(64), CArray<Submodel*>(64), CArray<Submodel*>(64),
        CArray<Submodel*>(64)};
    // Indexed by program id, and the next table by material id. They grow to the largest id met
    // and shrink only in IGrRenderReset.
    CArray<float> programDepth{64};
    CArray<float> materialDepth{64};
};
Submission& S() {
    static Submission s_submission;
    return s_submission;
}

// Grows the table so that id is a valid index and fills only the new entries. With 3 entries and
// id 5 the count becomes 6 and entries 3 to 5 get the fill; an id already covered changes nothing.
void Cover(CArray<float>* table, uint32_t id, float fill) {
    const unsigned old = table->Count();
    if (id < old)
        return;
    table->SetCount(id + 1);
    std::fill(table->Ptr() + old, table->End(), fill);
}

// Takes the minimum depth over the submodels of each program and material, starting from infinity
// so that the first depth met replaces it. With keep, covered entries stay as they are and new ids
// get 0, which sorts them as nearest.
void NearestDepths(bool keep) {
    Submission& sub = S();
    if (!keep) {
        std::fill(sub.programDepth.begin(), sub.programDepth.end(), INF);
        std::fill(sub.materialDepth.begin(), sub.materialDepth.end(), INF);
    }
    const float fill = keep ? 0.0f : INF;
    // The decrement happens inside the test, so g runs from GR_SORTS - 1 down to 1 and leaves out
    // group 0.
    for (uint32_t g = GR_SORTS; g-- > 1;) {
        for (const Submodel* s : sub.groups[g]) {
            Cover(&sub.programDepth, s->programId, fill);
            Cover(&sub.materialDepth, s->materialId, fill);
            if (keep)
                continue;
            // The references are taken after Cover, because growing a table may move its storage.
            float& p = sub.programDepth[s->programId];
            float& m = sub.materialDepth[s->materialId];
            p = s->depth < p ? s->depth : p;
            m = s->depth < m ? s->depth : m;
        }
    }
}

// Ties broken by program, material and snapshot ids, ascending.
bool StateLess(const Submodel* a, const Submodel* b) {
    if (a->programId != b->programId)
        return a->programId < b->programId;
    if (a->materialId != b->materialId)
        return a->materialId < b->materialId;
    return a->frustumId < b->frustumId;
}

void SortGroup(uint32_t group) {
    Submission& sub = S();
    CArray<Submodel*>& list = sub.groups[group];
    switch (s_sortType[group]) {
    case GR_SORT_RULE_STATE_DEPTH: {
        const float* pd = sub.programDepth.Ptr();
        const float* md = sub.materialDepth.Ptr();
        // The id follows each depth so that two programs with the same nearest depth stay in
        // separate runs. Without it their submodels could interleave and WriteBatches would write
        // more state changes.
        std::sort(list.begin(), list.end(), [pd, md](const Submodel* a, const Submodel* b) {
            if (pd[a->programId] != pd[b->programId])
                return pd[a->programId] < pd[b->programId];
            if (a->programId != b->programId)
                return a->programId < b->programId;
            if (md[a->materialId] != md[b->materialId])
                return md[a->materialId] < md[b->materialId];
            if (a->materialId != b->materialId)
                return a->materialId < b->materialId;
            return a->frustumId < b->frustumId;
        });
        break;
    }
    case GR_SORT_RULE_BACK_TO_FRONT:
        std::sort(list.begin(), list.end(), [](const Submodel* a, const Submodel* b) {
            if (a->depth != b->depth)
                return a->depth > b->depth;
            return StateLess(a, b);
        });
        break;
    case GR_SORT_RULE_STATE:
        std::sort(list.begin(), list.end(), StateLess);
        break;
    // Only group 0 has no rule, and the caller starts at group 1.
    default:
        ASSERTMSG(false, "No valid case for switch variable 's_sortType[sortGroup]'");
        break;
    }
}

// A position in the chain of non-empty groups.
struct Cursor {
    uint32_t group;
    unsigned index;
};

// The end of the chain is the cursor whose group is GR_SORTS, which FirstFrom yields when no later
// group has entries. Advance and At need a valid cursor.
bool Valid(const Cursor& c) {
    return c.group < GR_SORTS;
}

// The first non-empty group from `group` on.
Cursor FirstFrom(const CArray<Submodel*>* groups, uint32_t group) {
    while (group < GR_SORTS && !groups[group].Count())
        ++group;
    return Cursor{group, 0};
}

void Advance(const CArray<Submodel*>* groups, Cursor* c) {
    if (c->index + 1 < groups[c->group].Count())
        ++c->index;
    else
        *c = FirstFrom(groups, c->group + 1);
}

Submodel* At(const CArray<Submodel*>* groups, const Cursor& c) {
    return groups[c.group].Ptr()[c.index];
}

// A debug set may replace the program, so the program's own lit flag is not consulted then.
// Dynamic geometry without normals takes no lights in either case.
bool NeedsLights(const CIGrDevice* device, const Submodel& s) {
    if (!device->m_debugSet && !(s.programFlags & GR_PROGRAM_LIT))
        return false;
    return !s.dynamic || (s.dynamic->GetVertexFvf() & GR_FVF_NORMAL);
}

// Binds lights for the submodels from `start` on; returns how many go into the batch.
unsigned LightPass(CIGrDevice* device, const CArray<Submodel*>* groups, Cursor start) {
    // Slots taken so far by this batch, carried from one selection to the next. With 32 slots and
    // 12 separate lights per submodel, two submodels take 24, the third fails and 2 is returned;
    // the next pass starts with the third and no slots used. The result is at least 1 for a valid
    // start, or the loop in WriteBatches would not move on.
    uint32_t used = 0;
    unsigned count = 0;
    for (Cursor c = start; Valid(c); Advance(groups, &c)) {
        Submodel& s = *At(groups, c);
        if (!NeedsLights(device, s)) {
            s.lightMask = 0;
        } else if (!IGrLightSelect(device->m_id, s.lightZone, s.secondLightZone, s.bound, true,
                                   &s.lightMask, &used)) {
            // Out of slots: a new batch starts here, unless nothing would go into this one.
            return count ? count : 1;
        }
        ++count;
    }
    return count;
}

// WriteBatches measures and patches the batch head in this queue, so the answer has to agree with
// where IGrQueueNew puts a GR_QUEUE_DEVICE record during a flush.
uint32_t QueueUsed(const CIGrDevice* device) {
    return device->m_queueFlushing == GR_QUEUE_DEVICE ? GR_QUEUE_DESTROY : GR_QUEUE_DEVICE;
}

void WriteBatches(CIGrDevice* device) {
    Submission& sub = S();
    const CArray<Submodel*>* groups = sub.groups;
    const float* materialDepth = sub.materialDepth.Ptr();
    Cursor c = FirstFrom(groups, GR_SORT_DEFAULT + 1);
    if (!Valid(c))
        return;
    const uint32_t ambient = IGrLightGetAmbient();
    while (Valid(c)) {
        // Comes before the draw records are written, since they copy the light masks it sets.
        const unsigned items = LightPass(device, groups, c);
        const uint32_t queue = QueueUsed(device);
        auto* head = IGrQueueNew<DdiCmdDrawBatch>(device, GR_QUEUE_DEVICE, DDI_CMD_DRAW_BATCH);
        head->ambient = ambient;
        const CArray<uint8_t>& bytes = device->m_queue[queue];
        // The head has just been appended, so it starts its own size before the end of the queue.
        const unsigned headOffset = bytes.Count() - unsigned(sizeof(DdiCmdDrawBatch));
        // The invalid ids make each batch set its program and material again. Group 0 matches no
        // drawn group, so the first item gets sequence 1.
        uint32_t program = DDI_INVALID_ID, material = DDI_INVALID_ID, group = 0, sequence = 0;
        for (unsigned i = 0; i < items; ++i, Advance(groups, &c)) {
            const Submodel& s = *At(groups, c);
            // A debug mode draws the item with its debug material instead.
            uint32_t programId = s.programId, programFlags = s.programFlags;
            uint32_t materialId = s.materialId, materialFlags = s.materialFlags;
            if (device->m_debugSet)
                device->m_debugSet->Select(&programId, &programFlags, &materialId, &materialFlags);
            if (programId != program) {
                program = programId;
                auto* cmd =
                    IGrQueueNew<DdiCmdSetProgram>(device, GR_QUEUE_DEVICE, DDI_CMD_SET_PROGRAM);
                cmd->programId = programId;
                cmd->programFlags = programFlags;
            }
            if (materialId != material) {
                material = materialId;
                auto* cmd =
                    IGrQueueNew<DdiCmdSetMaterial>(device, GR_QUEUE_DEVICE, DDI_CMD_SET_MATERIAL);
                cmd->materialId = materialId;
                // The depth is kept per submitted material.
                cmd->nearestDepth = materialDepth[s.materialId];
            }
            // Items of a back-to-front group get a number each, those of other groups share one.
            // Two items in group 2 followed by two in group 4 are numbered 1, 1, 2, 3.
            if (c.group != group || s_sortType[c.group] == GR_SORT_RULE_BACK_TO_FRONT)
                ++sequence;
            group = c.group;
            auto* draw = IGrQueueNew<DdiCmdDraw>(
                device, GR_QUEUE_DEVICE, s.dynamic ? DDI_CMD_DRAW_DYNAMIC : DDI_CMD_DRAW_GEOSET);
            draw->modelId = s.modelId;
            draw->submodel = s.index;
            draw->geometryId = s.dynamic ? s.dynamicId : s.geosetId;
            draw->frustumId = s.frustumId;
            draw->materialFlags = materialFlags;
            // The shift halves all four channels at once and the mask drops the bit each one
            // passes to its neighbour: 0xFF8040FF becomes 0x7FC0207F and then 0x7F40207F.
            draw->color =
                (materialFlags & GR_MATERIAL_HALF_COLOR) ? (s.color >> 1) & 0x7F7F7F7F : s.color;
            draw->sequence = sequence;
            draw->lightMask = s.lightMask;
            // The record holds the address, not a copy, so the constants must stay in place until
            // the queue has been consumed.
            draw->constants = s.constants.Ptr();
            draw->constantCount = s.constants.Count();
        }
        // The queue may have moved while it grew: the total goes in through the offset.
        const uint32_t total = bytes.Count() - headOffset;
        MemCopy(device->m_queue[queue].Ptr() + headOffset + offsetof(DdiCmdDrawBatch, batchBytes),
                &total, sizeof total);
    }
}

} // namespace

uint32_t GrSortGetRule(uint32_t sortGroup) {
    return sortGroup < GR_SORTS ? s_sortType[sortGroup] : GR_SORT_RULE_NONE;
}

void GrDeviceRenderModels(HGrDevice handle, uint32_t count, const HGrModel* models,
                          uint32_t flags) {
    CIGrDevice* device = IGrDeviceFromHandle(handle);
    if (!device)
        return;
    IGrDeviceBegin(device);
    IGrPerfAdd(GR_COUNTER_RENDER_CALLS, 1);
    IGrPerfAdd(GR_COUNTER_MODELS, count);
    Submission& sub = S();
    for (CArray<Submodel*>& group : sub.groups)
        group.Clear();
    for (uint32_t i = 0; i < count; ++i)
        IGrModelQueueRender(device->m_id, IGrModelFromHandle(models[i]), device->m_layerTriangles,
                            0xFFFFFFFF, flags, sub.groups);
    NearestDepths(flags & GR_RENDER_KEEP_DEPTHS);
    // Group 0 is neither sorted nor written, so a submodel left there would not be drawn.
    ASSERTMSG(!sub.groups[GR_SORT_DEFAULT].Count(), "!array[GR_SORT_DEFAULT].Count()");
    for (uint32_t g = 1; g < GR_SORTS; ++g)
        SortGroup(g);
    WriteBatches(device);
}

void IGrRenderReset() {
    Submission& sub = S();
    sub.programDepth.Clear();
    sub.materialDepth.Clear();
}

const float* IGrDeviceGetLayerTriangles(HGrDevice handle) {
    return IGrDeviceFromHandle(handle)->m_layerTriangles;
}
