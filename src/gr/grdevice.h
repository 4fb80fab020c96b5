// The renderer device: the root object of the renderer core. It owns the connection to one
// driver layer, the display settings of three window modes, the settings still to be sent,
// the command queues and the frame state. A null device handle means the default device, the
// first one created. Everything here runs on the interactive thread.
#pragma once

#include "base/rtl/handle.h"
#include "gr/grcmd.h"

#include <cstdint>

using HGrDevice = HANDLE;
using HGrTexture = HANDLE;
using HGrMaterial = HANDLE;

// Driver layers. The stub answers every command with DDI_ERR_UNSUPPORTED.
enum : int32_t {
    GR_INTERFACE_CHOOSE = 0, // the process-wide choice
    GR_INTERFACE_D3D9 = 1,
    GR_INTERFACE_STUB = 2,
};
// GrDeviceGetInterface of a handle that does not resolve.
constexpr int32_t GR_INTERFACE_NONE = 3;

// Adapter flag of QUERY_DISPLAY: the adapter cannot render into a window.
constexpr uint32_t GR_ADAPTER_NO_WINDOW = 0x40000;

constexpr uint32_t GR_MODES = 3;
enum GrMode : uint32_t {
    GR_MODE_FULLSCREEN = 0,
    GR_MODE_HIDDEN = 1, // the device window exists but is not shown
    GR_MODE_WINDOWED = 2,
    GR_MODE_NONE = 3, // before a mode is set
};

constexpr uint32_t GR_METRICS = 26;
enum GrMetric : uint32_t {
    GR_METRIC_COLOR_BITS = 0,
    GR_METRIC_LOCKABLE_BACK_BUFFER = 2,
    GR_METRIC_MAX_FPS = 3,
    GR_METRIC_GAMMA = 4, // 16.16 fixed point, 0 meaning 1.0
    GR_METRIC_MULTISAMPLE = 5,
    GR_METRIC_WINDOW_X = 6,
    GR_METRIC_WINDOW_Y = 7,
    GR_METRIC_REFRESH_RATE = 8,
    GR_METRIC_SHADER_LEVEL = 9, // 3 in every mode unless changed
    GR_METRIC_WIDTH = 10,
    GR_METRIC_HEIGHT = 11,
    GR_METRIC_TEXTURE_FILTER = 12,
    GR_METRIC_TEXTURE_REDUCE = 13,
    GR_METRIC_VSYNC = 15,
    GR_METRIC_BORDERLESS = 16,
    GR_METRIC_CAPS = 19,
    GR_METRIC_TEXTURE_MAX_CX = 23,
    GR_METRIC_TEXTURE_MAX_CY = 24,
    GR_METRIC_VIDEO_MEMORY = 25,
};
constexpr uint32_t GR_SHADER_LEVEL_DEFAULT = 3;

// Settings not yet sent (the payload of DDI_CMD_SETTINGS): the metrics' bits
// (GrDeviceMetricDirtyBit) and these.
enum : uint32_t {
    GR_DIRTY_CLIP_PLANES = 0x2, // set outside a frame
    GR_DIRTY_FOG = 0x40,        // fog or haze set outside a frame
    GR_DIRTY_TITLE = 0x10000,
    GR_DIRTY_VIEWPORT = 0x40000, // set outside a frame
    GR_DIRTY_ALL = 0xFFF7FFFF,   // creation and a mode change: everything but 0x80000
};

constexpr uint32_t GR_DEBUGS = 6;

// Render layers of models; the device keeps a triangle total for each.
constexpr uint32_t GR_MODEL_LAYERS = 9;

// The renderer services table handed to the back end in DDI_CMD_CREATE_DEVICE.
constexpr unsigned GR_SERVICES = 44;
enum GrService : unsigned {
    GR_SERVICE_COLLAGE_GET_TEXTURES = 0,
    GR_SERVICE_EMPTY = 1,
    GR_SERVICE_DEVICE_GET_SHADER_CONSTANTS = 2,
    GR_SERVICE_DEVICE_GET_METRIC = 3,
    GR_SERVICE_DEVICE_GET_MODE = 4,
    GR_SERVICE_DEVICE_GET_PARENT_WINDOW = 5,
    GR_SERVICE_DEVICE_GET_TITLE = 6,
    GR_SERVICE_DEVICE_SET_METRIC = 7,
    GR_SERVICE_DEVICE_SET_MODE = 8,
    GR_SERVICE_DEVICE_NOTIFY_RESET = 9,
    GR_SERVICE_DYNAMIC_GET_VERTEX_FVF = 10,
    GR_SERVICE_DYNAMIC_GET_INDEX_COUNT = 11,
    GR_SERVICE_DYNAMIC_GET_VERTEX_COUNT = 12,
    GR_SERVICE_DYNAMIC_OUTPUT_VERTICES = 13,
    GR_SERVICE_FVF_PLANE_DISTANCES = 14,
    GR_SERVICE_CONVERT_FVF = 15,
    GR_SERVICE_GEOSET_GET_INDICES = 16,
    GR_SERVICE_GEOSET_GET_VERTICES = 17,
    GR_SERVICE_ID_MARK_CREATED = 18,
    GR_SERVICE_MODEL_GET_DEBUG_ID = 19,
    GR_SERVICE_PERF_ADD_COUNTER = 20,
    GR_SERVICE_PERF_GRAPH_GET_INFO = 21,
    GR_SERVICE_PERF_GRAPH_SET_TOGGLES = 22,
    GR_SERVICE_SHADER_GET_PASS = 23,
    GR_SERVICE_MATERIAL_CONST_FIND = 24,
    GR_SERVICE_MATERIAL_CONST_GET_NAME = 25,
    GR_SERVICE_SHADER_GET_BINARY = 26,
    GR_SERVICE_PROGRAM_GET_INFO_PIXEL = 27,
    GR_SERVICE_PROGRAM_GET_INFO_VERTEX = 28,
    GR_SERVICE_SHADER_IS_BINARY = 29,
    GR_SERVICE_TEXTURE_FREE_BITS = 30,
    GR_SERVICE_TEXTURE_BLT = 31,
    GR_SERVICE_TEXTURE_COPY_BITS = 32,
    GR_SERVICE_TEXTURE_CUBE_BLT = 33,
    GR_SERVICE_TEXTURE_GET_UPLOAD_INFO = 34,
    GR_SERVICE_TEXTURE_GET_FALLBACK_FORMAT = 35,
    GR_SERVICE_TEXTURE_GET_TYPE = 36,
    GR_SERVICE_TEXTURE_IS_VALID = 37,
    GR_SERVICE_TRANSFORM_GET_MATRICES = 38,
    GR_SERVICE_TRANSFORM_GET_DEPTH_ROWS = 39,
    GR_SERVICE_MODEL_GET_GROUP_TRANSFORMS = 40,
    GR_SERVICE_MODEL_GET_GROUP_MATRICES = 41,
    GR_SERVICE_MODEL_GET_PERTURBATION_MATRICES = 42,
    GR_SERVICE_MODEL_GET_TEXTURE_MATRICES = 43,
};

// The table itself. Slots of modules that have not registered stay null.
const GrServiceProc* GrServicesGet();
// For the owning modules, before the first device is created.
void GrServicesRegister(unsigned slot, GrServiceProc proc);
// Every module's services and the image converters, registered by one explicit call at
// start-up (the program's assembly; tests in their set-up). Later calls change nothing.
void GrRegister();
// The engine modules' start-up in link order, renderer then images: the light slots, the
// image library's precision tables, then GrRegister. The assembly calls it before any thread
// starts; GrShutdown takes back what outlives a run (the slots' owners).
void GrStartup();
void GrShutdown();

// Creation and choice.
HGrDevice GrDeviceCreate(int32_t interfaceId, uint32_t adapter, HGrDevice source);
bool GrDeviceIsCreated();
void GrDeviceSetDefault(HGrDevice device);
int32_t GrDeviceGetInterface(HGrDevice device);
bool GrDeviceQueryDisplay(int32_t interfaceId, uint32_t adapter, uint32_t nameChars, char16_t* name,
                          uint32_t* flags, uint32_t* videoMemory);
bool GrDeviceEnumDisplayModes(int32_t interfaceId, uint32_t adapter, uint32_t mode, uint32_t* width,
                              uint32_t* height, uint32_t* colorBits, uint32_t* refreshRate);

// Modes and metrics. The getters send pending settings first when not inside a frame.
uint32_t GrDeviceGetMode(HGrDevice device);
void GrDeviceSetMode(HGrDevice device, uint32_t mode);
uint32_t GrDeviceGetMetric(HGrDevice device, uint32_t metric);
uint32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric);
void GrDeviceSetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric, uint32_t value);
// True when the driver layer accepts the settings; they stay pending otherwise.
bool GrDeviceValidate(HGrDevice device);
// The bit a metric adds to the pending settings (0 for the metrics the back end reports).
uint32_t GrDeviceMetricDirtyBit(uint32_t metric);

// Other device state.
void GrDeviceSetTitle(HGrDevice device, const char16_t* title);
uintptr_t GrDeviceGetWindow(HGrDevice device);
bool GrDeviceSendImeCommand(HGrDevice device, uint32_t request, uint32_t arg1, uint32_t arg2);
void GrDeviceSetDisabledCaps(HGrDevice device, uint32_t mask);
void GrDeviceSetDebugMode(HGrDevice device, uint32_t mode);
uint32_t GrDeviceGetDebugMode(HGrDevice device);
void GrDeviceSetShaderConstant(HGrDevice device, uint32_t index, const float values[4]);
bool GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material);
void GrDevicePrecacheTextures(HGrDevice device, unsigned count, const HGrTexture* textures);

// The back end's accessors, by device DDI id.
bool IGrDeviceGetMetric(uint32_t deviceId, uint32_t metric, uint32_t* value);
void IGrDeviceSetMetric(uint32_t deviceId, uint32_t mode, uint32_t metric, uint32_t value,
                        bool markDirty);
bool IGrDeviceGetMode(uint32_t deviceId, uint32_t* mode);
void IGrDeviceSetMode(uint32_t deviceId, uint32_t mode, bool markAllDirty);
const char* IGrDeviceGetTitle(uint32_t deviceId);
void IGrDeviceGetShaderConstants(uint32_t deviceId, unsigned* count, const float** values);
void IGrDeviceNotifyReset(uint32_t deviceId);
uintptr_t IGrDeviceGetParentWindow(uint32_t deviceId);
uint32_t IGrDeviceGetShaderLevel(uint32_t deviceId);
// -1 when there is no default device.
uint32_t IGrDeviceGetDefaultId();

// Driver layers. Interface 1's entry is installed by the Direct3D 9 back end (tests install a
// recording layer there); until then it answers DDI_ERR_NO_D3D. Null restores that default.
void GrDdiSetEntry(int32_t interfaceId, DdiEntryProc entry);
DdiEntryProc GrDdiGetEntry(int32_t interfaceId);
// The process-wide choice of layer, made on first use; the reset is for tests.
int32_t GrDdiChooseInterface();
void GrDdiResetChoice();
