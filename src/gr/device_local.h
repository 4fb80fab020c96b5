// The device record and the helpers shared by the device, queue, frame and performance files.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "gr/grcmd.h"
#include "gr/grdevice.h"
#include "gr/device_hooks.h"
#include "gr/idmgr.h"

class CIGrPerfGraph;

struct GrFogEntry {
    uint32_t color; // only RGB used
    float fogStart;
    float fogEnd;
    float hazeEnd;
    float hazeStart;
};

class CIGrDevice : public CIGrIdObject {
  public:
    CIGrDevice();
    ~CIGrDevice() override;

    bool InFrame() const { return m_inFrame != 0; }
    bool InSubFrame() const { return m_inSubFrame != 0; }

    IGrDebugSet* m_debugSet = nullptr;
    uint32_t m_debugMode = 0;
    uint32_t m_deviceReset = 0;
    CArray<GrFogEntry> m_fogStack{12};
    uint32_t m_inFrame = 0;
    uint32_t m_inSubFrame = 0;
    int32_t m_interfaceId = -1;
    CArray<Coord4f> m_shaderConstants{16};
    uint32_t m_metric[GR_MODES][GR_METRICS] = {};
    uint32_t m_metricValid[GR_MODES] = {};
    uint32_t m_mode = GR_MODE_NONE;
    CArray<uint8_t> m_queue[GR_QUEUES]{CArray<uint8_t>(GR_QUEUE_CHUNK),
                                       CArray<uint8_t>(GR_QUEUE_CHUNK),
                                       CArray<uint8_t>(GR_QUEUE_CHUNK)};
    uint32_t m_queueFlushing = GR_QUEUES;
    CIGrIdObject* m_cursorTexture = nullptr; // held references
    CIGrIdObject* m_renderTarget = nullptr;
    uint32_t m_frameCount = 0;
    char* m_title = nullptr;
    uint32_t m_dirty = GR_DIRTY_ALL;
    uint64_t m_lastFrameTime = 0;
    CIGrPerfGraph* m_frameTimeGraph = nullptr;
    // Triangles drawn per model layer; kept for diagnostics only.
    float m_layerTriangles[GR_MODEL_LAYERS] = {};
    // Graphs whose values a queued record points at, held until the record is handed over.
    CArray<CIGrPerfGraph*> m_pendingGraphs{16};
};

// The device of a handle (null: the default device); fails "ptr" when none resolves.
CIGrDevice* IGrDeviceFromHandle(HGrDevice device);
// The same without the assertion: null when nothing resolves.
CIGrDevice* IGrDeviceFindHandle(HGrDevice device);
// The live device of a DDI id; fails "ptr" for a dead id.
CIGrDevice* IGrDeviceDeref(uint32_t deviceId);
CIGrDevice* IGrDeviceGetDefault();

// A new record of the queue, its size and type written.
void* IGrQueueAlloc(CIGrDevice* device, uint32_t queue, uint32_t bytes);
template <class T> T* IGrQueueNew(CIGrDevice* device, uint32_t queue, uint32_t type) {
    auto* cmd = static_cast<T*>(IGrQueueAlloc(device, queue, uint32_t(sizeof(T))));
    cmd->head.type = type;
    return cmd;
}
bool IGrDeviceFlush(CIGrDevice* device);
// Sends a record straight to the entry of a layer.
uint32_t IGrDdiSend(int32_t interfaceId, uint32_t deviceId, void* record);

// Sends pending settings: SETTINGS on queue 2 and a flush; the bits stay set when it fails.
bool IGrDeviceSendSettings(CIGrDevice* device);
// Opening of the frame and sub-frame, done by every drawing operation.
void IGrDeviceBegin(CIGrDevice* device);
// Flush, release of the model queue and light marks, end of the sub-frame.
bool IGrDeviceCloseSubFrame(CIGrDevice* device);
// Releases the graphs held for queued records, after a flush.
void IGrDeviceReleasePendingGraphs(CIGrDevice* device);
// The frame-time graph's update at frame end.
void IGrDeviceUpdateFrameTime(CIGrDevice* device);
// The process-wide smoothing state of the frame-time graph, for tests.
void IGrDeviceResetFrameTimeSmoothing();
