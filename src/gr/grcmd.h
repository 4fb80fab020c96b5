// Command records: the renderer core never calls its driver layer operation by operation. It
// writes records into the device's three byte queues and hands a whole queue to the layer's
// entry at a flush; a few queries go straight to the entry without a queue.
#pragma once

#include "base/rtl/handle.h"

#include <cstdint>

enum DdiCmd : uint32_t {
    DDI_CMD_CLEAR = 0,
    DDI_CMD_CLIP_PLANES = 1,
    DDI_CMD_DESTROY_WINDOW = 2, // the back end's own; the core never sends it
    DDI_CMD_COPY_TO_TEXTURE = 3,
    DDI_CMD_CURSOR = 4,
    DDI_CMD_DESTROY_DEVICE = 5,
    DDI_CMD_DISABLE_CAPS = 6,
    DDI_CMD_GET_DESCRIPTION = 7, // the back end's own; the core never sends it
    DDI_CMD_GET_WINDOW = 8,
    DDI_CMD_FOG = 9,
    DDI_CMD_HAZE = 10,
    DDI_CMD_IME = 11,
    DDI_CMD_CREATE_DEVICE = 12,
    DDI_CMD_PRESENT = 13,
    DDI_CMD_PERF_HUD = 14,
    DDI_CMD_END_FRAME = 15,
    DDI_CMD_READ_BACK_BUFFER = 16,
    DDI_CMD_SETTINGS = 17,
    DDI_CMD_RENDER_TARGET = 18,
    DDI_CMD_VIEWPORT = 20,
    DDI_CMD_DRAW_BATCH = 21,
    DDI_CMD_SET_MATERIAL = 22, // 22 to 25 only inside a draw batch
    DDI_CMD_DRAW_DYNAMIC = 23,
    DDI_CMD_DRAW_GEOSET = 24,
    DDI_CMD_SET_PROGRAM = 25,
    DDI_CMD_QUERY_DISPLAY = 26,
    DDI_CMD_ENUM_MODES = 27,
    DDI_CMD_DESTROY_OBJECT = 28,
    DDI_CMD_LIGHT = 29,
    DDI_CMD_PERF_GRAPH = 30,
    DDI_CMD_VALIDATE_MATERIAL = 32,
    DDI_CMD_TEXTURE_UPLOAD = 33,
    DDI_CMD_TEXTURE_OP = 34,
};

// Results of the entry and of each record.
enum DdiResult : uint32_t {
    DDI_OK = 0,
    DDI_ERR_DEVICE_LOST = 2,     // the entry turns it into success
    DDI_ERR_SKIPPED = 3,         // drawing skipped while the device cannot draw; also success
    DDI_ERR_NO_DEVICE = 4,       // no device context, or an adapter index beyond the last
    DDI_ERR_NO_D3D = 5,          // no Direct3D
    DDI_ERR_UNSUPPORTED = 7,     // every command of the stub layer
    DDI_ERR_UNKNOWN_COMMAND = 9, // an unknown record type
};

constexpr uint32_t GR_QUEUES = 3;
enum GrQueue : uint32_t {
    GR_QUEUE_DESTROY = 0, // object destruction
    GR_QUEUE_TEXTURE = 1, // texture creation and updates, the performance overlay switch
    GR_QUEUE_DEVICE = 2,  // everything else
};

// The queues grow by this many bytes at a time and keep their memory across flushes.
constexpr unsigned GR_QUEUE_CHUNK = 65536;

// The layer's entry: handles the records of `bytes` bytes from `records` in order and returns
// the result of the last one handled.
using DdiEntryProc = uint32_t (*)(uint32_t deviceId, uint32_t bytes, void* records);

// The read-back callback the back end calls during the flush of DDI_CMD_READ_BACK_BUFFER.
using GrReadBackProc = void (*)(void* destBits, uint32_t destFormat, const uint32_t* destSize,
                                const void* sourceBits, uint32_t sourceFormat,
                                const uint32_t* sourceSize, uint32_t sourcePitch);

// One entry of the renderer services table (each slot has its own real signature).
using GrServiceProc = void (*)();

// Records are 32-bit words in native order, one after another without padding; pointers are
// in-process pointers, so records that carry one are longer in a 64-bit build than the 32-bit
// sizes. Packing to 4 keeps every record a multiple of 4 bytes and every word aligned.
#pragma pack(push, 4)
struct DdiCmdHead {
    uint32_t bytes; // the whole record, head included
    uint32_t type;  // DdiCmd
};
struct DdiCmdClear {
    DdiCmdHead head;
    uint32_t flags;
    uint32_t color; // 0xAARRGGBB
};
struct DdiCmdClipPlanes {
    DdiCmdHead head;
    uint32_t inFrame;
    uint32_t count; // followed by count planes of 4 floats
};
struct DdiCmdCopyToTexture {
    DdiCmdHead head;
    uint32_t textureId;
};
struct DdiCmdCursor {
    DdiCmdHead head;
    uint32_t textureId; // DDI_INVALID_ID: no cursor image
    int32_t hotX;
    int32_t hotY;
};
struct DdiCmdDestroyDevice {
    DdiCmdHead head;
};
struct DdiCmdDisableCaps {
    DdiCmdHead head;
    uint32_t caps;
};
struct DdiCmdGetWindow {
    DdiCmdHead head;
    uintptr_t* window; // filled by the layer
};
struct DdiCmdFog {
    DdiCmdHead head;
    uint32_t color;
    float start;
    float end;
    uint32_t inFrame;
};
struct DdiCmdHaze {
    DdiCmdHead head;
    float start;
    float end;
    uint32_t inFrame;
};
struct DdiCmdIme {
    DdiCmdHead head;
    uint32_t request;
    uint32_t arg1;
    uint32_t arg2;
};
struct DdiCmdCreateDevice {
    DdiCmdHead head;
    uint32_t adapter;
    const GrServiceProc* services; // the renderer services table
};
struct DdiCmdPresent {
    DdiCmdHead head;
};
struct DdiCmdPerfHud {
    DdiCmdHead head;
    uint32_t show;
};
struct DdiCmdEndFrame {
    DdiCmdHead head;
    uint32_t deviceReset;
};
struct DdiCmdReadBackBuffer {
    DdiCmdHead head;
    GrReadBackProc callback;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    void* bits;
};
struct DdiCmdSettings {
    DdiCmdHead head;
    uint32_t dirty;
};
struct DdiCmdRenderTarget {
    DdiCmdHead head;
    uint32_t textureId; // DDI_INVALID_ID: the back buffer
    uint32_t useDepthBuffer;
};
struct DdiCmdViewport {
    DdiCmdHead head;
    float x0, y0, x1, y1;
    uint32_t inFrame;
};
struct DdiCmdDrawBatch {
    DdiCmdHead head;
    uint32_t ambient;
    uint32_t batchBytes; // the whole batch, its items included
};
// Items of a draw batch.
struct DdiCmdSetProgram {
    DdiCmdHead head;
    uint32_t programId;
    uint32_t programFlags;
};
struct DdiCmdSetMaterial {
    DdiCmdHead head;
    uint32_t materialId;
    float nearestDepth; // the smallest depth of the material's draws in the render call
};
// DDI_CMD_DRAW_DYNAMIC or DDI_CMD_DRAW_GEOSET: one submodel.
struct DdiCmdDraw {
    DdiCmdHead head;
    uint32_t modelId;
    uint32_t submodel;
    uint32_t geometryId; // the dynamic geometry's or the geoset's
    uint32_t frustumId;
    uint32_t materialFlags;
    uint32_t color;
    uint32_t sequence; // draws sharing a number may be drawn together
    uint32_t lightMask;
    const void* constants; // the submodel's {id, 4 floats} records
    uint32_t constantCount;
};
struct DdiCmdQueryDisplay {
    DdiCmdHead head;
    uint32_t adapter;
    uint32_t nameChars;
    char16_t* name;
    uint32_t* flags;
    uint32_t* videoMemory;
};
struct DdiCmdEnumModes {
    DdiCmdHead head;
    uint32_t adapter;
    uint32_t mode;
    uint32_t* width;
    uint32_t* height;
    uint32_t* colorBits;
    uint32_t* refreshRate;
};
struct DdiCmdDestroyObject {
    DdiCmdHead head;
    uint32_t idType;
    uint32_t id;
};
struct DdiCmdPerfGraph {
    DdiCmdHead head;
    uint32_t graphId;
    const float* values;
};
struct DdiCmdValidateMaterial {
    DdiCmdHead head;
    uint32_t programId;
};
struct DdiCmdTextureUpload {
    DdiCmdHead head;
    uint32_t wordCount; // followed by the words of the bit array
};
struct DdiCmdTextureOp {
    DdiCmdHead head;
    uint32_t textureId;
    uint32_t x0, y0, x1, y1;
};
#pragma pack(pop)

static_assert(sizeof(DdiCmdHead) == 8);
static_assert(sizeof(DdiCmdClear) == 16);
static_assert(sizeof(DdiCmdClipPlanes) == 16);
static_assert(sizeof(DdiCmdCopyToTexture) == 12);
static_assert(sizeof(DdiCmdCursor) == 20);
static_assert(sizeof(DdiCmdDestroyDevice) == 8);
static_assert(sizeof(DdiCmdDisableCaps) == 12);
static_assert(sizeof(DdiCmdFog) == 24);
static_assert(sizeof(DdiCmdHaze) == 20);
static_assert(sizeof(DdiCmdIme) == 20);
static_assert(sizeof(DdiCmdPresent) == 8);
static_assert(sizeof(DdiCmdPerfHud) == 12);
static_assert(sizeof(DdiCmdEndFrame) == 12);
static_assert(sizeof(DdiCmdSettings) == 12);
static_assert(sizeof(DdiCmdRenderTarget) == 16);
static_assert(sizeof(DdiCmdViewport) == 28);
static_assert(sizeof(DdiCmdDrawBatch) == 16);
static_assert(sizeof(DdiCmdDestroyObject) == 16);
static_assert(sizeof(DdiCmdSetProgram) == 16);
static_assert(sizeof(DdiCmdSetMaterial) == 16);
static_assert(sizeof(DdiCmdValidateMaterial) == 12);
static_assert(sizeof(DdiCmdTextureUpload) == 12);
static_assert(sizeof(DdiCmdTextureOp) == 28);

// Walking a run of records as a driver layer does: each record advances by its byte size, a
// draw batch by its batch size, and the walk ends at the record whose size reaches the end.
// Returns the record after `record`, or null when `record` was the last; *bytesLeft counts
// from `record` on entry and from the returned record on return.
const DdiCmdHead* DdiCmdNext(const DdiCmdHead* record, uint32_t* bytesLeft);

// A new record of `bytes` bytes at the end of the device's queue, its first word set; the
// caller writes the type and payload. A record aimed at the queue being flushed goes to the
// next one. Valid only until the next allocation on that queue.
void* IGrDeviceQueueAlloc(uint32_t deviceId, uint32_t queue, uint32_t bytes);

// Hands the queues 0, 1 and 2 to the driver layer; true when the last non-empty queue was
// accepted (true with nothing to send).
bool GrDeviceFlushQueues(HANDLE device);
