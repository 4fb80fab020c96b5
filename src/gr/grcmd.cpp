#include "gr/grcmd.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "gr/device_local.h"

const DdiCmdHead* DdiCmdNext(const DdiCmdHead* record, uint32_t* bytesLeft) {
    ASSERTMSG(*bytesLeft >= sizeof(DdiCmdHead), "bytesLeft >= sizeof(DdiCmdHead)");
    uint32_t size = record->bytes;
    if (record->type == DDI_CMD_DRAW_BATCH) {
        ASSERTMSG(record->bytes >= sizeof(DdiCmdDrawBatch),
                  "record->bytes >= sizeof(DdiCmdDrawBatch)");
        size = reinterpret_cast<const DdiCmdDrawBatch*>(record)->batchBytes;
    }
    // A record shorter than its head would never move the walk on.
    ASSERTMSG(size >= sizeof(DdiCmdHead), "size >= sizeof(DdiCmdHead)");
    if (*bytesLeft <= size)
        return nullptr;
    *bytesLeft -= size;
    return reinterpret_cast<const DdiCmdHead*>(reinterpret_cast<const uint8_t*>(record) + size);
}

void* IGrQueueAlloc(CIGrDevice* device, uint32_t queue, uint32_t bytes) {
    ASSERTMSG(queue < GR_QUEUES, "type < GR_QUEUES");
    ASSERTMSG(bytes >= sizeof(DdiCmdHead) && bytes % 4 == 0,
              "bytes >= sizeof(DdiCmdHead) && !(bytes & 3)");
    // What the back end queues while a queue is handed over goes to a queue still to come (or
    // to the next flush), never into the one being read.
    if (queue == device->m_queueFlushing)
        queue = (queue + 1) % GR_QUEUES;
    uint8_t* record = device->m_queue[queue].Extend(bytes);
    MemZero(record, bytes);
    MemCopy(record, &bytes, sizeof bytes);
    return record;
}

void* IGrDeviceQueueAlloc(uint32_t deviceId, uint32_t queue, uint32_t bytes) {
    ASSERTMSG(queue < GR_QUEUES, "type < GR_QUEUES");
    return IGrQueueAlloc(IGrDeviceDeref(deviceId), queue, bytes);
}

bool IGrDeviceFlush(CIGrDevice* device) {
    ASSERTMSG(device->m_queueFlushing == GR_QUEUES, "m_queueFlushing == GR_QUEUES");
    GrIdEmitTextureUploads(device->m_id);
    GrDeviceHooksGet().textureFlushDirtyRects();
    bool result = true;
    for (uint32_t q = 0; q < GR_QUEUES; ++q) {
        device->m_queueFlushing = q;
        CArray<uint8_t>& queue = device->m_queue[q];
        if (!queue.Count())
            continue;
        const DdiEntryProc entry = GrDdiGetEntry(device->m_interfaceId);
        // Every queue is sent; a failure in any of them fails the flush.
        if (entry(device->m_id, queue.Count(), queue.Ptr()) != DDI_OK)
            result = false;
        queue.Clear();
    }
    device->m_queueFlushing = GR_QUEUES;
    GrIdClearTextureMarks(device->m_id);
    IGrDeviceReleasePendingGraphs(device);
    return result;
}

bool GrDeviceFlushQueues(HANDLE device) {
    return IGrDeviceFlush(IGrDeviceFromHandle(device));
}
