// The model render queue: queuing pins a model until its device hands the queued commands to
// the back end, because the draw records point into the model's submodel records.
#include "gr/model.h"

#include "gr/dynset.h"
#include "gr/geoset.h"
#include "gr/material.h"
#include "gr/perf.h"
#include "gr/xform.h"

namespace {

constexpr uint32_t LAST_PASS_SORT = 16;

// One list per device id; the lists are elements that own memory.
struct RenderQueues {
    // One inner list per device, grown by QueueOf, which constructs the new elements itself; the
    // destructor therefore destroys them by hand.
    CArray<CArray<CIGrModel*>> lists{4};
    ~RenderQueues() { CArray<CArray<CIGrModel*>>::DestroyElements(lists.Ptr(), lists.Count()); }
};

CArray<CArray<CIGrModel*>>& Queues() {
    static RenderQueues s_queues;
    return s_queues.lists;
}

// Returns the device's list, growing the outer array on demand. With no lists yet, deviceId 2
// takes the count from 0 to 3 and constructs lists 0 to 2; lists that already exist are left
// alone.
CArray<CIGrModel*>& QueueOf(uint32_t deviceId) {
    CArray<CArray<CIGrModel*>>& queues = Queues();
    const unsigned old = queues.Count();
    if (deviceId >= old) {
        queues.SetCount(deviceId + 1);
        CArray<CArray<CIGrModel*>>::ConstructElements(queues.Ptr() + old, deviceId + 1 - old, 16u);
    }
    return queues[deviceId];
}

} // namespace

void IGrModelQueueRender(uint32_t deviceId, CIGrModel* model, float* layerTriangles,
                         uint32_t layerMask, uint32_t renderFlags, CArray<Submodel*>* sortGroups) {
    // The count and the list entry go together and come before the early returns below, so a model
    // that draws nothing is still pinned. IGrModelReleaseRenderQueue takes one count back per
    // entry, so a model queued twice is released twice.
    ++model->m_renderRefCount;
    QueueOf(deviceId).Add(model);
    // The mask keeps the shift below 32: layer 33 tests bit 1.
    if (!((layerMask >> (model->m_layer & 31)) & 1))
        return;
    // Runs before the loop, which reads the submodel records.
    if (model->m_combinedDirty || model->m_dynasetToBound.Count())
        IGrModelCombinerUpdate(model);
    ASSERTMSG(model->m_frustum, "m_frustum");
    if (!model->m_frustum)
        return;
    uint32_t frustumId;
    const Coord4f* planes;
    float farDistance;
    unsigned occluderCount;
    const Coord4f* occluders;
    IGrTransformGetSnapshotInfo(model->m_frustum, &frustumId, &planes, &farDistance, &occluderCount,
                                &occluders);
    const uint32_t shaderLevel = IGrDeviceGetShaderLevel(deviceId);
    const bool lastPass = renderFlags & 0x2;
    uint32_t queued = 0, modelTriangles = 0, modelVertices = 0;
    for (Submodel& s : model->m_submodel) {
        if (!s.visibility || !IGrMaterialIsReadyObj(s.material))
            continue;
        float depth = 0;
        const bool visible =
            GrBoundInFrustum(s.bound, planes, farDistance, occluderCount, occluders, &depth);
        // Stored before the visibility test, so culled submodels get a depth as well. A depth of
        // -3 becomes 0, which also keeps the int conversion below defined for NaN.
        s.depth = depth >= 0 ? depth : 0; // NaN fails the test too
        if (!visible)
            continue;
        // With flag 0x2 set, just the submodels of sort order 16 pass; without it, all the others
        // do.
        if (lastPass != (s.sortOrder == LAST_PASS_SORT))
            continue;
        uint32_t triangles, vertices;
        if (s.geoset) {
            triangles = IGrGeosetGetIndexCount(s.geoset) / 3;
            vertices = IGrGeosetGetVertexCount(s.geoset);
        } else {
            vertices = s.dynamic->GetVertexCount();
            const uint32_t indices = s.dynamic->GetIndexCount();
            // Without indices the vertices form the triangles directly: 36 indices give 12
            // triangles, 0 indices and 6 vertices give 2.
            triangles = (indices ? indices : vertices) / 3;
        }
        if (!triangles)
            continue;
        ASSERTMSG(vertices, "vertexCount");
        s.frustumId = frustumId;
        s.lightZone = model->m_lightZone;
        s.secondLightZone = nullptr;
        ASSERTMSG(s.sortOrder < GR_SORTS, "submodel->sortOrder < GR_SORTS");
        if (s.sortOrder >= GR_SORTS)
            continue;
        // The caller supplies an array of GR_SORTS groups, indexed by sort order.
        sortGroups[s.sortOrder].Add(&s);
        ++queued;
        IGrMaterialRecordTextureUse(s.material, deviceId, shaderLevel, int(s.depth));
        // A layer beyond the table still queues its submodels but adds nothing to the layer
        // totals.
        if (model->m_layer < GR_MODEL_LAYERS)
            layerTriangles[model->m_layer] += float(triangles);
        modelTriangles += triangles;
        modelVertices += vertices;
    }
    IGrPerfAdd(GR_COUNTER_TRIANGLES, modelTriangles);
    IGrPerfAdd(GR_COUNTER_VERTICES, modelVertices);
    // Counts the whole model, including submodels skipped above.
    IGrPerfAdd(GR_COUNTER_SUBMODELS_CONSIDERED, model->m_submodel.Count());
    IGrPerfAdd(GR_COUNTER_SUBMODELS_QUEUED, queued);
    IGrPerfAdd(GR_COUNTER_TRANSFORMS,
               model->m_textureTransform.Count() + model->m_worldToCombined.Count());
}

// Drops the pins taken while queuing, one per entry, then empties the list. A device that never
// queued a model has no list and is left without one.
void IGrModelReleaseRenderQueue(uint32_t deviceId) {
    CArray<CArray<CIGrModel*>>& queues = Queues();
    if (deviceId >= queues.Count())
        return;
    CArray<CIGrModel*>& queue = queues[deviceId];
    for (CIGrModel* model : queue) {
        ASSERTMSG(model->m_renderRefCount, "m_renderRefCount");
        --model->m_renderRefCount;
    }
    queue.Clear();
}

// Counts entries, not distinct models, and includes models whose layer was masked out.
unsigned IGrModelQueuedCount(uint32_t deviceId) {
    CArray<CArray<CIGrModel*>>& queues = Queues();
    return deviceId < queues.Count() ? queues[deviceId].Count() : 0;
}
