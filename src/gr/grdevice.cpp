/*
 * Keeps the renderer's devices: their creation and destruction, their metrics for each window
 * mode, and the services through which a driver layer reads them back. Setters store a value and
 * collect bits in m_dirty; IGrDeviceSendSettings later sends those bits in one record and clears
 * them once the layer accepts. The layer then fetches the values by device id through the services
 * table. Callers use handles, where null mostly means the default device, while the layer uses
 * ids. The default device, the device count, the hooks and the frame-time smoothing are shared by
 * the whole process.
 */
#include "gr/grdevice.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "gr/device_local.h"
#include "gr/perf.h"
#include "gr/vertex.h"
#include "gr/vertexconv.h"

namespace {

// The bit each metric adds to the pending settings when set in the current mode.
constexpr uint32_t s_metricDirtyBits[GR_METRICS] = {
    0x1,
    0x4,
    0x8,
    0x10,
    0x20,
    0x100,
    0x400,
    0x400,
    0x800,
    0x1000,
    0x2000,
    0x2000,
    0x4000,
    0x8000,
    0x20000,
    0x800,
    0x82400, // vsync; borderless (also
             // moves and sizes the window)
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
};
static_assert(sizeof(s_metricDirtyBits) / sizeof(s_metricDirtyBits[0]) == GR_METRICS);

// defaultDevice holds no reference, so the destructor has to clear it. deviceCount follows
// construction and destruction, and so briefly includes a device whose creation the layer then
// refuses.
struct DeviceState {
    CIGrDevice* defaultDevice = nullptr;
    unsigned deviceCount = 0;
};
DeviceState s_device;

void EmptyService() {}

// ---- Hooks ----

void NoDevice(uint32_t) {}
void NoArgs() {}
void NoTrim(uint32_t) {}
void NoTexture(CIGrIdObject*) {}
// With this default GrDeviceValidateMaterial returns false before it queues anything.
bool NoProgram(CRefObject*, uint32_t*) {
    return false;
}
// The null result leaves the device without a debug set, so there is nothing to release later.
IGrDebugSet* DefaultDebugSet(uint32_t mode) {
    IGrDebugQueuePerfHud(mode);
    return nullptr;
}

// Bits per pixel of the uncompressed formats (ARGB 8888 to VU 88); 0 for the block formats.
constexpr uint32_t s_formatBits[] = {32, 32, 16, 16, 24, 16, 16, 32, 16, 8, 8, 8, 8, 8, 16};

bool CopyBlt(void* dest, uint32_t destFormat, uint32_t destPitch, const void* source,
             uint32_t sourceFormat, uint32_t sourcePitch, uint32_t width, uint32_t height) {
    // This default copies but does not convert: the formats must match and lie inside the table, 0
    // to 14. Otherwise it returns false and leaves the destination untouched.
    if (destFormat != sourceFormat || destFormat >= sizeof s_formatBits / sizeof s_formatBits[0])
        return false;
    // A row of 5 pixels in format 4, at 24 bits each, is 15 bytes. Only these bytes are copied, so
    // any padding up to the destination pitch keeps its contents.
    const size_t rowBytes = size_t(width) * s_formatBits[destFormat] / 8;
    for (uint32_t y = 0; y < height; ++y)
        MemCopy(static_cast<uint8_t*>(dest) + size_t(y) * destPitch,
                static_cast<const uint8_t*>(source) + size_t(y) * sourcePitch, rowBytes);
    return true;
}

// The hooks named here all have a function, so the code below calls them without a null check. A
// module that installs its own must not leave null behind.
constexpr GrDeviceHooks s_defaultHooks = {
    .releaseRenderQueue = NoDevice,
    .lightResetSubFrame = NoDevice,
    .lightFrameStats = NoArgs,
    .fontEndFrame = NoArgs,
    .fontPageCacheTrim = NoTrim,
    .textureResetModificationCount = NoArgs,
    .textureFrameUpdate = NoArgs,
    .textureCubeFrameUpdate = NoArgs,
    .textureFlushDirtyRects = NoArgs,
    .texturePrepare = NoTexture,
    .materialFrameUpdate = NoArgs,
    .materialGetProgram = NoProgram,
    .transformReleaseSpares = NoArgs,
    .debugSetCreate = DefaultDebugSet,
    .imageBlt = CopyBlt,
};
GrDeviceHooks s_hooks = s_defaultHooks;

// ---- Services table ----

template <class F> GrServiceProc Service(F* proc) {
    // The cast drops the signature. Whoever calls a slot must cast it back to the function's exact
    // type, so changing a service's parameters means changing its callers in the back end as well.
    return reinterpret_cast<GrServiceProc>(proc);
}

// Built on first use: the modules register their slots from static initialisers, which may
// run before this file's own.
GrServiceProc* Services() {
    // An entry's position is its GrService number, so an entry added or removed in the middle
    // would shift the ones after it. The 23 entries given here fill slots 0 to 22; the other 21
    // start as null.
    static GrServiceProc s_services[GR_SERVICES] = {
        nullptr,
        EmptyService,
        Service(IGrDeviceGetShaderConstants),
        Service(IGrDeviceGetMetric),
        Service(IGrDeviceGetMode),
        Service(IGrDeviceGetParentWindow),
        Service(IGrDeviceGetTitle),
        Service(IGrDeviceSetMetric),
        Service(IGrDeviceSetMode),
        Service(IGrDeviceNotifyReset),
        nullptr, // dynamic geometry: vertex format, index count, vertex count, output
        nullptr,
        nullptr,
        nullptr,
        Service(GrFvfPlaneDistances),
        Service(static_cast<void (*)(void*, uint32_t, const void*, uint32_t, unsigned,
                                     const GrMatrix*)>(ConvertFvf)), // without a destination offset
        nullptr,                                                     // geosets: indices, vertices
        nullptr,
        Service(GrIdMarkCreated),
        nullptr, // models: debug id
        Service(GrPerfAddCounter),
        Service(IGrPerfGraphGetInfo),
        Service(IGrPerfGraphSetToggles),
        // Materials, textures and transforms register their own slots.
    };
    return s_services;
}

// Stores the value and marks it as set, since 0 is also a legal value. A bit becomes pending only
// for the current mode: width, metric 10, adds 0x2000. Values for another mode can wait, because
// GrDeviceSetMode marks everything when that mode is chosen. The old value is not compared, so
// storing the same value again still makes it pending.
void MetricSet(CIGrDevice* device, uint32_t mode, uint32_t metric, uint32_t value, bool markDirty) {
    device->m_metric[mode][metric] = value;
    device->m_metricValid[mode] |= 1u << metric;
    if (markDirty && mode == device->m_mode)
        device->m_dirty |= s_metricDirtyBits[metric];
}

} // namespace

GrDeviceHooks& GrDeviceHooksGet() {
    return s_hooks;
}

void GrDeviceHooksReset() {
    s_hooks = s_defaultHooks;
}

// The record goes to the default device and is only queued here, so it waits for a later flush.
// Without a default device the request is dropped. Mode 1 shows the display and any other mode
// hides it.
void IGrDebugQueuePerfHud(uint32_t mode) {
    CIGrDevice* device = s_device.defaultDevice;
    if (!device)
        return;
    auto* cmd = IGrQueueNew<DdiCmdPerfHud>(device, GR_QUEUE_TEXTURE, DDI_CMD_PERF_HUD);
    cmd->show = mode == 1 ? 1 : 0;
}

// This is the live table, so slots registered later can be seen through a pointer fetched earlier.
const GrServiceProc* GrServicesGet() {
    return Services();
}

// A slot that is already filled is replaced without complaint.
void GrServicesRegister(unsigned slot, GrServiceProc proc) {
    ASSERTMSG(slot < GR_SERVICES, "slot < GR_SERVICES");
    Services()[slot] = proc;
}

uint32_t GrDeviceMetricDirtyBit(uint32_t metric) {
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    return s_metricDirtyBits[metric];
}

// ---- The device object ----

CIGrDevice::CIGrDevice() : CIGrIdObject(DDI_ID_DEVICE) {
    m_fogStack.Add(GrFogEntry{});
    // The shader level counts as set in all three modes from the start, so the getters report 3
    // for it and not the 0 of an unset metric. Nothing is marked as pending for it.
    for (uint32_t mode = 0; mode < GR_MODES; ++mode)
        MetricSet(this, mode, GR_METRIC_SHADER_LEVEL, GR_SHADER_LEVEL_DEFAULT, false);
    ++s_device.deviceCount;
}

// The order matters. The layer is told first, while the device and its id can still be looked up
// by the accessors it may call. After that the ids are released, and then the objects and memory
// the device owns.
CIGrDevice::~CIGrDevice() {
    s_hooks.releaseRenderQueue(m_id);
    s_hooks.fontEndFrame();
    // The interface is set before the create command is sent, so a device whose creation was
    // refused also sends a destroy command.
    if (m_interfaceId != -1) {
        IGrQueueNew<DdiCmdDestroyDevice>(this, GR_QUEUE_DEVICE, DDI_CMD_DESTROY_DEVICE);
        IGrDeviceFlush(this);
    }
    IGrDeviceReleasePendingGraphs(this);
    GrIdReleaseDevice(m_id);
    if (m_debugSet)
        m_debugSet->Release();
    if (m_cursorTexture)
        m_cursorTexture->Release();
    if (m_renderTarget)
        m_renderTarget->Release();
    MemFree(m_title);
    if (m_frameTimeGraph)
        IGrPerfGraphRelease(m_frameTimeGraph);
    // No other device takes over as default. Null handles then resolve to nothing until
    // GrDeviceSetDefault is given a device or the next one is created.
    if (s_device.defaultDevice == this)
        s_device.defaultDevice = nullptr;
    // The last device to go also releases what the transform and font modules share between
    // devices.
    if (!--s_device.deviceCount) {
        s_hooks.transformReleaseSpares();
        s_hooks.fontPageCacheTrim(1);
    }
}

// Returns null when there is no default device or the handle does not resolve, so callers can
// answer with a value such as GR_MODE_NONE. IGrDeviceFromHandle is the variant that treats this as
// fatal.
CIGrDevice* IGrDeviceFindHandle(HGrDevice device) {
    if (!device)
        return s_device.defaultDevice;
    auto* ptr = static_cast<CIGrIdObject*>(HandleGetObject(device, GR_KEY_DEVICE));
    if (ptr)
        IGrIdCheckType(ptr, DDI_ID_DEVICE);
    return static_cast<CIGrDevice*>(ptr);
}

CIGrDevice* IGrDeviceFromHandle(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFindHandle(device);
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

CIGrDevice* IGrDeviceDeref(uint32_t deviceId) {
    return IGrIdDerefT<CIGrDevice>(DDI_ID_DEVICE, deviceId);
}

CIGrDevice* IGrDeviceGetDefault() {
    return s_device.defaultDevice;
}

// Sends the pending bits to the layer and returns true at once when there are none. The record
// carries the bits alone; the layer gets the values through services such as IGrDeviceGetMetric
// and IGrDeviceGetTitle.
bool IGrDeviceSendSettings(CIGrDevice* device) {
    if (!device->m_dirty)
        return true;
    auto* cmd = IGrQueueNew<DdiCmdSettings>(device, GR_QUEUE_DEVICE, DDI_CMD_SETTINGS);
    cmd->dirty = device->m_dirty;
    // A refused set stays pending and goes again whole with the next attempt.
    if (!IGrDeviceFlush(device))
        return false;
    // This clears the whole mask, including bits set through IGrDeviceSetMetric while the flush
    // was running.
    device->m_dirty = 0;
    return true;
}

// ---- Creation and choice ----

HGrDevice GrDeviceCreate(int32_t interfaceId, uint32_t adapter, HGrDevice source) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    if (interfaceId == GR_INTERFACE_CHOOSE)
        interfaceId = GrDdiChooseInterface();
    GrDdiGetEntry(interfaceId); // an unknown layer fails here, before anything is made
    // A null source means that nothing is copied. It does not stand for the default device here.
    CIGrDevice* sourcePtr = source ? IGrDeviceFromHandle(source) : nullptr;

    auto* device = new CIGrDevice;
    device->AddRef();
    // Must be set before the flush below, which needs to know the layer, and before any Release,
    // because the destructor tells the layer only when this is not -1.
    device->m_interfaceId = interfaceId;
    static const char16_t* const s_series[] = {u"Time", u"Smooth time"};
    static const uint32_t s_colors[] = {0xFF4040FF, 0xFFFFFF00};
    static const GrPerfRange s_range = {0.0f, 100.0f};
    device->m_frameTimeGraph =
        IGrPerfGraphCreate(u"Frame Time (ms)", 2, s_series, s_colors, &s_range, 0, nullptr);
    // The copy brings over the metrics, their set bits, the mode and the title, and replaces the
    // constructor's shader levels. Other state, such as shader constants and the debug mode, is
    // not taken from the source.
    if (sourcePtr) {
        MemCopy(device->m_metric, sourcePtr->m_metric, sizeof device->m_metric);
        MemCopy(device->m_metricValid, sourcePtr->m_metricValid, sizeof device->m_metricValid);
        device->m_mode = sourcePtr->m_mode;
        ASSERTMSG(!device->m_title, "!m_title");
        // Each device frees its own title, so the text is duplicated, not shared.
        if (sourcePtr->m_title)
            device->m_title = StrDup(sourcePtr->m_title);
    }

    auto* cmd = IGrQueueNew<DdiCmdCreateDevice>(device, GR_QUEUE_DEVICE, DDI_CMD_CREATE_DEVICE);
    cmd->adapter = adapter;
    cmd->services = Services();
    if (!IGrDeviceFlush(device)) {
        // Drops the only reference, so the destructor runs here. The default device is set further
        // down and is not affected by a refused creation.
        device->Release();
        return nullptr;
    }
    if (!s_device.defaultDevice)
        s_device.defaultDevice = device;
    HGrDevice handle = HandleCreate(device, "HGrDevice", GR_KEY_DEVICE, nullptr, nullptr);
    device->Release(); // the handle holds the object now
    return handle;
}

bool GrDeviceIsCreated() {
    return s_device.defaultDevice != nullptr;
}

// A null handle resolves to the current default, so it changes nothing, and it is fatal when there
// is none. No reference is taken: the device stays the default only as long as it lives.
void GrDeviceSetDefault(HGrDevice device) {
    s_device.defaultDevice = IGrDeviceFromHandle(device);
}

int32_t GrDeviceGetInterface(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFindHandle(device);
    return ptr ? ptr->m_interfaceId : GR_INTERFACE_NONE;
}

bool GrDeviceQueryDisplay(int32_t interfaceId, uint32_t adapter, uint32_t nameChars, char16_t* name,
                          uint32_t* flags, uint32_t* videoMemory) {
    if (!name)
        nameChars = 0; // nothing for the layer to write into
    if (nameChars)
        name[0] = 0;
    // The outputs are cleared before the layer is asked, so a refused query leaves zeros and an
    // empty name, not old values. Each output may be null.
    if (flags)
        *flags = 0;
    if (videoMemory)
        *videoMemory = 0;
    if (interfaceId == GR_INTERFACE_CHOOSE)
        interfaceId = GrDdiChooseInterface();
    // This query works without a device: the record is built on the stack and sent straight to the
    // layer, past the queues.
    DdiCmdQueryDisplay cmd{};
    cmd.head = {uint32_t(sizeof cmd), DDI_CMD_QUERY_DISPLAY};
    cmd.adapter = adapter;
    cmd.nameChars = nameChars;
    cmd.name = name;
    cmd.flags = flags;
    cmd.videoMemory = videoMemory;
    // Only DDI_OK counts as success here, whereas a queue flush also accepts a lost device or
    // skipped drawing.
    return IGrDdiSend(interfaceId, 0, &cmd) == DDI_OK;
}

// Asks the layer directly for one display mode by its index, again without a device. All four
// outputs are required and are zeroed first, so they stay 0 unless the layer fills them.
bool GrDeviceEnumDisplayModes(int32_t interfaceId, uint32_t adapter, uint32_t mode, uint32_t* width,
                              uint32_t* height, uint32_t* colorBits, uint32_t* refreshRate) {
    ASSERTMSG(width, "width");
    ASSERTMSG(height, "height");
    ASSERTMSG(refreshRate, "refreshRate");
    ASSERTMSG(colorBits, "colorBits");
    *width = *height = *colorBits = *refreshRate = 0;
    if (interfaceId == GR_INTERFACE_CHOOSE)
        interfaceId = GrDdiChooseInterface();
    DdiCmdEnumModes cmd{};
    cmd.head = {uint32_t(sizeof cmd), DDI_CMD_ENUM_MODES};
    cmd.adapter = adapter;
    cmd.mode = mode;
    cmd.width = width;
    cmd.height = height;
    cmd.colorBits = colorBits;
    cmd.refreshRate = refreshRate;
    return IGrDdiSend(interfaceId, 0, &cmd) == DDI_OK;
}

// ---- Modes and metrics ----

uint32_t GrDeviceGetMode(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFindHandle(device);
    if (!ptr)
        return GR_MODE_NONE;
    // The layer can change the mode through IGrDeviceSetMode while it handles the settings, so
    // they go first and the mode is read afterwards. If they are refused, the stored mode is
    // returned all the same.
    if (!ptr->InFrame())
        IGrDeviceSendSettings(ptr);
    return ptr->m_mode;
}

void GrDeviceSetMode(HGrDevice device, uint32_t mode) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    if (mode != ptr->m_mode) {
        ptr->m_mode = mode;
        // This assigns and does not add: GR_DIRTY_ALL takes the place of whatever was pending. If
        // borderless had left 0x82400, then 0x2000 and 0x400 are still in the new mask, but
        // 0x80000 is not.
        ptr->m_dirty = GR_DIRTY_ALL;
    }
}

uint32_t GrDeviceGetMetric(HGrDevice device, uint32_t metric) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    if (!ptr->InFrame())
        IGrDeviceSendSettings(ptr);
    // Read only after the settings went out, since sending them may change the mode.
    const uint32_t mode = ptr->m_mode;
    // GR_MODE_NONE is 3, one past the last row of the metric table, so it must be caught before
    // the lookup. A result of 0 can mean unset or a stored 0; IGrDeviceGetMetric tells the two
    // apart.
    if (mode >= GR_MODES || !(ptr->m_metricValid[mode] >> metric & 1))
        return 0;
    return ptr->m_metric[mode][metric];
}

uint32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    if (!ptr->InFrame())
        IGrDeviceSendSettings(ptr);
    if (!(ptr->m_metricValid[mode] >> metric & 1))
        return 0;
    return ptr->m_metric[mode][metric];
}

void GrDeviceSetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric, uint32_t value) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    // The two texture limits are reported by the back end, so callers may not set them.
    // IGrDeviceSetMetric has no such check and is the way in for them.
    ASSERTMSG(metric != GR_METRIC_TEXTURE_MAX_CX, "metric != GR_METRIC_TEXTURE_MAX_CX");
    ASSERTMSG(metric != GR_METRIC_TEXTURE_MAX_CY, "metric != GR_METRIC_TEXTURE_MAX_CY");
    MetricSet(ptr, mode, metric, value, true);
}

bool GrDeviceValidate(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERTMSG(!ptr->InSubFrame(), "!ptr->InSubFrame()");
    return IGrDeviceSendSettings(ptr);
}

// ---- Other device state ----

void GrDeviceSetTitle(HGrDevice device, const char16_t* title) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERTMSG(title, "title");
    const unsigned bytes = StrUtf8Bytes(title);
    char* narrow = MemAllocT<char>(bytes, 0, MEM_HERE);
    StrToUtf8(narrow, title, bytes);
    // The device owns the UTF-8 copy. Freeing the old one ends the life of any pointer that
    // IGrDeviceGetTitle gave out before.
    MemFree(ptr->m_title);
    ptr->m_title = narrow;
    ptr->m_dirty |= GR_DIRTY_TITLE;
}

uintptr_t GrDeviceGetWindow(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERTMSG(!ptr->InSubFrame(), "!ptr->InSubFrame()");
    // Pending settings can move and resize the window, so they are applied before it is asked for.
    IGrDeviceSendSettings(ptr);
    uintptr_t window = 0;
    auto* cmd = IGrQueueNew<DdiCmdGetWindow>(ptr, GR_QUEUE_DEVICE, DDI_CMD_GET_WINDOW);
    // The record points at a local variable, so it must be handed over by the flush below before
    // this function returns. If the layer does not write to it, the result is 0.
    cmd->window = &window;
    IGrDeviceFlush(ptr);
    return window;
}

bool GrDeviceSendImeCommand(HGrDevice device, uint32_t request, uint32_t arg1, uint32_t arg2) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERTMSG(!ptr->InSubFrame(), "!ptr->InSubFrame()");
    auto* cmd = IGrQueueNew<DdiCmdIme>(ptr, GR_QUEUE_DEVICE, DDI_CMD_IME);
    cmd->request = request;
    cmd->arg1 = arg1;
    cmd->arg2 = arg2;
    return IGrDeviceFlush(ptr);
}

// The mask is passed on and not kept: the device cannot report it later, and GrDeviceCreate cannot
// copy it from a source device.
void GrDeviceSetDisabledCaps(HGrDevice device, uint32_t mask) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    auto* cmd = IGrQueueNew<DdiCmdDisableCaps>(ptr, GR_QUEUE_DEVICE, DDI_CMD_DISABLE_CAPS);
    cmd->caps = mask;
    IGrDeviceFlush(ptr);
}

void GrDeviceSetDebugMode(HGrDevice device, uint32_t mode) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERTMSG(mode < GR_DEBUGS, "debugMode < GR_DEBUGS");
    // The pointer is cleared before the hook runs, so nothing called from there finds the released
    // set. The device owns the set the hook returns and releases it on the next change or on
    // destruction.
    if (ptr->m_debugSet) {
        ptr->m_debugSet->Release();
        ptr->m_debugSet = nullptr;
    }
    ptr->m_debugSet = s_hooks.debugSetCreate(mode);
    ptr->m_debugMode = mode;
}

uint32_t GrDeviceGetDebugMode(HGrDevice device) {
    return IGrDeviceFromHandle(device)->m_debugMode;
}

void GrDeviceSetShaderConstant(HGrDevice device, uint32_t index, const float values[4]) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    CArray<Coord4f>& constants = ptr->m_shaderConstants;
    const unsigned old = constants.Count();
    // Setting index 5 when there are 2 constants grows the array to 6 and zeroes entries 2 to 5
    // before entry 5 is filled, so gaps read as zero. The array does not shrink here, and growth
    // may move it. No settings bit is added.
    if (index >= old) {
        constants.SetCount(index + 1);
        MemZero(constants.Ptr() + old, size_t(index + 1 - old) * sizeof(Coord4f));
    }
    Coord4f& entry = constants[index];
    entry.x = values[0];
    entry.y = values[1];
    entry.z = values[2];
    entry.w = values[3];
}

bool GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material) {
    CIGrDevice* devicePtr = IGrDeviceFindHandle(device);
    ASSERTMSG(devicePtr, "devicePtr");
    CRefObject* materialPtr = HandleGetObject(material, GR_KEY_MATERIAL);
    ASSERTMSG(materialPtr, "materialPtr");
    ASSERTMSG(!devicePtr->InSubFrame(), "!devicePtr->InSubFrame()");
    uint32_t programId = 0;
    // A material without a program gives false without asking the layer, so false does not always
    // mean that the layer refused it.
    if (!s_hooks.materialGetProgram(materialPtr, &programId))
        return false;
    auto* cmd =
        IGrQueueNew<DdiCmdValidateMaterial>(devicePtr, GR_QUEUE_DEVICE, DDI_CMD_VALIDATE_MATERIAL);
    cmd->programId = programId;
    return IGrDeviceFlush(devicePtr);
}

void GrDevicePrecacheTextures(HGrDevice device, unsigned count, const HGrTexture* textures) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    CArray<uint32_t> ids(64);
    for (unsigned i = 0; i < count; ++i) {
        // All handles are resolved before any texture is marked, so a bad handle stops the program
        // before the marking starts.
        auto* texturePtr = static_cast<CIGrIdObject*>(HandleGetObject(textures[i], GR_KEY_TEXTURE));
        ASSERTMSG(texturePtr, "texturePtr");
        IGrIdCheckType(texturePtr, DDI_ID_TEXTURE);
        ids.Add(texturePtr->m_id);
    }
    GrIdMarkTextures(ptr->m_id, ids.Count(), ids.Ptr(), 0xFFFFFFFF, 0);
    IGrDeviceFlush(ptr);
}

// ---- The back end's accessors ----

bool IGrDeviceGetMetric(uint32_t deviceId, uint32_t metric, uint32_t* value) {
    CIGrDevice* ptr = IGrDeviceDeref(deviceId);
    const uint32_t mode = ptr->m_mode;
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    // Unlike GrDeviceGetMetric, this sends no pending settings, as the layer may call it while it
    // is handling them. For an unset metric it returns false and leaves the output untouched.
    if (!(ptr->m_metricValid[mode] >> metric & 1))
        return false;
    *value = ptr->m_metric[mode][metric];
    return true;
}

// Any mode can be written, not just the current one. The back end passes false for markDirty to
// record a value without having it sent back in the next settings record.
void IGrDeviceSetMetric(uint32_t deviceId, uint32_t mode, uint32_t metric, uint32_t value,
                        bool markDirty) {
    CIGrDevice* ptr = IGrDeviceDeref(deviceId);
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    MetricSet(ptr, mode, metric, value, markDirty);
}

bool IGrDeviceGetMode(uint32_t deviceId, uint32_t* mode) {
    CIGrDevice* ptr = IGrDeviceDeref(deviceId);
    if (ptr->m_mode >= GR_MODES)
        return false;
    *mode = ptr->m_mode;
    return true;
}

// With markAllDirty false the mode changes and the pending bits stay as they are, so the new
// mode's settings are not sent on account of this call.
void IGrDeviceSetMode(uint32_t deviceId, uint32_t mode, bool markAllDirty) {
    CIGrDevice* ptr = IGrDeviceDeref(deviceId);
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    if (mode != ptr->m_mode) {
        ptr->m_mode = mode;
        if (markAllDirty)
            ptr->m_dirty = GR_DIRTY_ALL;
    }
}

const char* IGrDeviceGetTitle(uint32_t deviceId) {
    CIGrDevice* ptr = IGrDeviceDeref(deviceId);
    return ptr->m_title ? ptr->m_title : "Untitled";
}

// The count is in constants of four floats, so the values hold four times as many floats. The cast
// relies on Coord4f being exactly x, y, z and w without padding. The pointer is good until
// GrDeviceSetShaderConstant next grows the array.
void IGrDeviceGetShaderConstants(uint32_t deviceId, unsigned* count, const float** values) {
    CIGrDevice* ptr = IGrDeviceDeref(deviceId);
    *count = ptr->m_shaderConstants.Count();
    *values = reinterpret_cast<const float*>(ptr->m_shaderConstants.Ptr());
}

void IGrDeviceNotifyReset(uint32_t deviceId) {
    CIGrDevice* ptr = IGrDeviceDeref(deviceId);
    ++ptr->m_frameCount;
    ptr->m_deviceReset = 1;
}

uintptr_t IGrDeviceGetParentWindow(uint32_t deviceId) {
    // The result of the lookup is not used; the answer is 0 for each device.
    IGrDeviceDeref(deviceId);
    return 0;
}

uint32_t IGrDeviceGetShaderLevel(uint32_t deviceId) {
    CIGrDevice* ptr = IGrDeviceDeref(deviceId);
    const uint32_t mode = ptr->m_mode;
    // Before a mode is chosen there is no row to read, so the default level is given.
    if (mode >= GR_MODES || !(ptr->m_metricValid[mode] >> GR_METRIC_SHADER_LEVEL & 1))
        return GR_SHADER_LEVEL_DEFAULT;
    return ptr->m_metric[mode][GR_METRIC_SHADER_LEVEL];
}

uint32_t IGrDeviceGetDefaultId() {
    return s_device.defaultDevice ? s_device.defaultDevice->m_id : DDI_INVALID_ID;
}

// ---- The frame-time graph ----

namespace {
// Process-wide, as the graph shows one smoothed figure however many devices there are.
float s_frameSmoothed = 0.03f;
// Real time, in seconds, that the smoothed line has not shown yet.
float s_frameCarry = 0.0f;
} // namespace

void IGrDeviceResetFrameTimeSmoothing() {
    s_frameSmoothed = 0.03f;
    s_frameCarry = 0.0f;
}

// Adds one point to the device's graph: the raw frame time and a smoothed one. The time shown plus
// the carry adds up to the real time passed, so smoothing delays time but does not lose it.
void IGrDeviceUpdateFrameTime(CIGrDevice* device) {
    if (!device->m_frameTimeGraph)
        return;
    const uint64_t now = TimeGetClockFileTime();
    const uint64_t elapsed = now - device->m_lastFrameTime;
    // The clock counts in units of 100 nanoseconds, so 10000 of them make a millisecond.
    const float ms = float(elapsed) / 10000.0f;
    const float s = ms / 1000.0f;
    float shown;
    if (s < 0.25f) {
        // Each frame moves the average an eighth of the way and shows an eighth of the carry. From
        // 0.03 with no carry, a frame of 0.05 s gives an average of 0.0325, shows 0.0325 and
        // carries 0.0175. A frame of 0.03 s after that shows about 0.0344 and leaves about 0.0131.
        s_frameSmoothed += (s - s_frameSmoothed) * 0.125f;
        shown = s_frameSmoothed + s_frameCarry * 0.125f;
        s_frameCarry += s - shown;
    } else {
        // A hitch of a quarter second or more shows as it is and leaves the smoothing alone.
        shown = s + s_frameCarry;
        s_frameCarry = 0.0f;
    }
    // The order must match the series names given in GrDeviceCreate, raw time first. Both are in
    // milliseconds, while the smoothing works in seconds.
    const float values[2] = {ms, shown * 1000.0f};
    IGrPerfGraphSetValues(device->m_frameTimeGraph, values);
    device->m_lastFrameTime = now;
}
