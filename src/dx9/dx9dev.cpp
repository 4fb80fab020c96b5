/*
 * Carries one Direct3D 9 device through creation, reset, loss, the end of each frame and release,
 * with all per-device state held in DxDeviceContext. The create command only takes a reference on
 * the Direct3D binding and makes the window; the device itself comes from the first DxDeviceReset,
 * and later calls reset that same device. A failed attempt or a lost present sets devLost, and
 * DxDeviceBeginScene then tries to recover before it opens a scene. Whatever holds device objects
 * has to let go of them before a reset or the final release, so the release functions run first on
 * both paths.
 */
#include "dx9/dx9dev.h"

#include "os/clock.h"
#include "os/errdump/errdump.h"
#include "os/exe/exe.h"
#include "os/ime/osime.h"
#include "os/osinput.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "gr/grdevice.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9compat.h"
#include "dx9/dx9ddi.h"
#include "dx9/dx9fvf.h"
#include "dx9/dx9perfhud.h"
#include "dx9/dx9settings.h"
#include "dx9/dx9tex.h"
#include "dx9/dx9window.h"
#include "gr/idmgr.h"
#include "gr/perf.h"

#include <cstdio>

// Set while the back end itself is changing or tearing down the window, so that sizes caused by
// that work are not taken for the user's.
bool s_dxUpdating = false;
uint32_t s_dxDeviceWindowCount = 0;

namespace {

// Messages to the input queue.
constexpr uint32_t DX_MSG_RECREATE = 0x8000;
constexpr uint32_t DX_MSG_RESET = 0x8001;

// One report note per process is enough, so devices created later leave it alone.
bool s_deviceInfoWritten = false;

uint64_t SystemNowMs() {
    return TimeGetMs();
}
void SystemSleepMs(uint32_t ms) {
    OsSleep(ms);
}
DxClock s_clock = {
    .nowMs = SystemNowMs,
    .sleepMs = SystemSleepMs,
};

// Tells 32-bit from 16-bit handling; R8G8B8 counts as deep too, so callers treat it as 4 bytes per
// pixel.
bool IsDeep(uint32_t format) {
    return format == D9_FMT_R8G8B8 || format == D9_FMT_A8R8G8B8 || format == D9_FMT_X8R8G8B8;
}

uint32_t Metric(const DxDeviceContext* context, uint32_t metric, uint32_t fallback) {
    uint32_t value = fallback;
    IGrDeviceGetMetric(context->ddiId, metric, &value);
    return value;
}

// The stencil bit is not kept in desc.caps but follows from the depth format in use, so this has
// to run again after either changes.
void PublishCaps(DxDeviceContext* context) {
    uint32_t word = context->desc.caps | (context->hasStencil ? uint32_t(DX_CAP_STENCIL) : 0u);
    for (uint32_t mode = 0; mode < GR_MODES; ++mode)
        IGrDeviceSetMetric(context->ddiId, mode, GR_METRIC_CAPS, word, false);
}

void WriteDeviceInfo(const DxDeviceContext* context) {
    ID9Object* d3d = DxBindGet();
    D9AdapterIdentifier id;
    DX_CHECK(d3d->GetAdapterIdentifier(context->desc.adapterOrdinal, &id));
    // The text is printed with %s below, so a terminator is forced in case the description fills
    // its array.
    id.description[sizeof id.description - 1] = 0;
    // Holds four 16-bit parts, highest first: 0x0005000D000103E8 prints as 5.13.0001.1000.
    uint64_t v = id.driverVersion;
    char text[1024];
    // Adding 0x80000, half a megabyte, before the shift rounds to the nearest megabyte: 127.5 MB
    // prints as 128.
    snprintf(text, sizeof text,
             "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
             "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
             id.vendorId, id.deviceId, uint32_t(v >> 48 & 0xFFFF), uint32_t(v >> 32 & 0xFFFF),
             uint32_t(v >> 16 & 0xFFFF), uint32_t(v & 0xFFFF), id.description,
             context->desc.compatFlags, (context->desc.videoMemory + 0x80000) >> 20);
    ErrAddReportNote("DirectX Device Info", text);
}

// Makes one attempt with the given behaviour flags and touches the context only on success.
// CreateDevice may write to params, so each attempt needs a fresh copy.
bool DeviceCreate(DxDeviceContext* context, uint32_t behaviour, D9PresentParams* params) {
    ID9Object* d3d = DxBindGet();
    ID9Device* device = nullptr;
    if (D9Failed(d3d->CreateDevice(context->desc.adapterOrdinal, context->desc.deviceType,
                                   context->devWindow, behaviour, params, &device)) ||
        !device)
        return false;
    context->device = device;
    // Hardware facts are the same in each mode, so they are written to all of them and survive a
    // mode switch.
    for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
        IGrDeviceSetMetric(context->ddiId, mode, GR_METRIC_VIDEO_MEMORY, context->desc.videoMemory,
                           false);
        IGrDeviceSetMetric(context->ddiId, mode, 20, context->desc.chipLevelA, false);
        IGrDeviceSetMetric(context->ddiId, mode, 21, context->desc.chipLevelB, false);
        IGrDeviceSetMetric(context->ddiId, mode, 17, context->desc.deviceId, false);
        IGrDeviceSetMetric(context->ddiId, mode, 18, context->desc.vendorId, false);
    }
    if (!s_deviceInfoWritten) {
        s_deviceInfoWritten = true;
        WriteDeviceInfo(context);
    }
    return true;
}

void CloseScene(DxDeviceContext* context) {
    if (context->inScene) {
        context->device->EndScene();
        context->inScene = 0;
    }
}

// Clears the pointer as well, so a second call does nothing.
void ReleaseSurface(ID9Surface** surface) {
    if (*surface) {
        (*surface)->Release();
        *surface = nullptr;
    }
}

uint32_t SurfaceBytes(ID9Surface* surface) {
    if (!surface)
        return 0;
    D9SurfaceDesc desc;
    DX_CHECK(surface->GetDesc(&desc));
    return IDxSurfaceCalcBytes(desc);
}

} // namespace

// Copies the caller's record, so that need not outlive the call; the functions it points to must.
void DxSetClock(const DxClock* clock) {
    s_clock = clock ? *clock
                    : DxClock{
                          .nowMs = SystemNowMs,
                          .sleepMs = SystemSleepMs,
                      };
}

// Leaves context->device null: the Direct3D device is made later, by DxDeviceReset, once the
// settings are known.
uint32_t DxCmdCreateDevice(DxDeviceContext* context, const DdiCmdCreateDevice* cmd) {
    // Stays hidden until the window exists; DxCmdDestroyDevice asserts this for a context without
    // a window.
    context->devMode = GR_MODE_HIDDEN;
    if (!DxBindAddRef())
        return DDI_ERR_NO_D3D;
    if (!DxEnumGetAdapter(cmd->adapter, &context->desc) || !DxWindowCreate(context))
        return DDI_ERR_NO_DEVICE;
    ++s_dxDeviceWindowCount;
    context->viewport[0] = 0;
    context->viewport[1] = 0;
    context->viewport[2] = 1;
    context->viewport[3] = 1;
    // Frame numbers start at 1, and DxCmdEndFrame skips 0 when the counter wraps.
    context->frameNumber = 1;
    context->clipFrustum = DDI_INVALID_ID;
    context->cursorTexture = DDI_INVALID_ID;
    context->devRenderTarget = DDI_INVALID_ID;
    context->devMode = GR_MODE_WINDOWED;
    // Each matrix takes three of the constants left after 53: with 96 constants, 43 / 3 gives 14
    // matrices.
    if (context->desc.caps & DX_CAP_VS_11)
        context->boneMatrixCount = (context->desc.vsConstants - 53) / 3;
    return DDI_OK;
}

// Resources and surfaces go before the window they were made over, and the binding's reference
// goes last because the device came from it.
uint32_t DxCmdDestroyDevice(DxDeviceContext* context) {
    ASSERTMSG(!s_dxUpdating, "!s_updating");
    s_dxUpdating = true;
    DxDeviceReleaseResources(context, true);
    DxDeviceReleaseSurfaces(context, true);
    if (context->devWindow) {
        DxWindowDestroy(context);
        ASSERTMSG(!context->devWindow, "!context->devWindow");
    } else {
        ASSERTMSG(context->devMode == GR_MODE_HIDDEN, "context->devMode == GR_MODE_HIDDEN");
    }
    s_dxUpdating = false;
    DxBindRelease();
    return DDI_OK;
}

void DxDeviceFreeContext(DxDeviceContext* context) {
    IDxShaderFreeTable(context);
    MemFree(context->clipPlaneData);
    context->clipPlaneData = nullptr;
    context->clipPlaneCount = 0;
    context->clipPlaneAlloc = 0;
}

// With all false, as before a reset, shader objects are kept, since Direct3D 9 lets them survive
// one. Default-pool resources do not, and Reset fails while any are alive.
void DxDeviceReleaseResources(DxDeviceContext* context, bool all) {
    DxDeviceReleaseCursor(context);
    if (all)
        IDxShaderDestroyAll(context);
    DxFvfReleaseDeclarations(context);
    DxBufferReleaseAll(context);
    IDxTextureReleaseAll(context, all);
    ReleaseSurface(&context->targetDepthSurface);
    context->targetDepthWidth = 0;
    context->targetDepthHeight = 0;
}

// With all false only the surface references go and the device stays usable for Reset; with all
// true the overlay goes before the device it was created on.
void DxDeviceReleaseSurfaces(DxDeviceContext* context, bool all) {
    ReleaseSurface(&context->backBuffer);
    ReleaseSurface(&context->savedDepthSurface);
    ReleaseSurface(&context->readBackSurface);
    if (all) {
        DxPerfOverlayDestroy(context->perfOverlay);
        context->perfOverlay = nullptr;
    }
    if (all && context->device) {
        // The scene is dropped along with the device, so no EndScene is sent.
        context->inScene = 0;
        context->device->Release();
        context->device = nullptr;
    }
}

// Works out the present parameters from the metrics and the window, then resets the existing
// device or creates one, trying each depth format in turn. On success it sets the device states
// again, because a new or reset device starts from defaults.
uint32_t DxDeviceReset(DxDeviceContext* context) {
    DxDeviceReleaseResources(context, false);
    ID9Object* d3d = DxBindGet();
    ASSERTMSG(d3d, "d3d");
    const DxDeviceDesc& desc = context->desc;
    DX_CHECK(d3d->GetAdapterDisplayMode(desc.adapterOrdinal, &context->desktopMode));
    bool fullScreen = context->devMode == GR_MODE_FULLSCREEN;
    // The system cannot draw composition and candidates over a full-screen device.
    ImeSetUiLess(fullScreen ? 1 : 0);

    // A windowed device takes the desktop's format; only full screen chooses its own below.
    uint32_t colorBits = IsDeep(context->desktopMode.format) ? 32 : 16;
    uint32_t format = context->desktopMode.format;
    uint32_t refresh = 0;
    if (fullScreen) {
        // Anything above 16 becomes 32, so a request for 24 is written back as 32 and the metric
        // shows what is really used.
        colorBits = Metric(context, GR_METRIC_COLOR_BITS, colorBits) > 16 ? 32 : 16;
        IGrDeviceSetMetric(context->ddiId, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, colorBits,
                           false);
        format = colorBits == 32 ? D9_FMT_X8R8G8B8 : D9_FMT_R5G6B5;
        refresh = Metric(context, GR_METRIC_REFRESH_RATE, 0);
    }
    uint32_t interval = D9_PRESENT_INTERVAL_DEFAULT;
    uint32_t vsync;
    if (IGrDeviceGetMetric(context->ddiId, GR_METRIC_VSYNC, &vsync))
        interval = vsync ? D9_PRESENT_INTERVAL_ONE : D9_PRESENT_INTERVAL_IMMEDIATE;

    uint32_t msType = D9_MULTISAMPLE_NONE;
    uint32_t msQuality = 0;
    if (!(desc.compatFlags & COMPAT_NO_MULTISAMPLE)) {
        uint32_t level = Metric(context, GR_METRIC_MULTISAMPLE, 0);
        // The level indexes both tables below, so it is held to the last entry.
        if (level >= DX_AA_LEVELS)
            level = DX_AA_LEVELS - 1;
        static const uint32_t samples[DX_AA_LEVELS] = {0, 2, 3, 4, 8};
        // Drivers with non-maskable sampling get a quality from their own table; the others get a
        // sample count, so level 3 means 4 samples.
        if (level && desc.nonMaskable && desc.qualityTable) {
            msType = D9_MULTISAMPLE_NONMASKABLE;
            msQuality = desc.qualityTable[level];
        } else if (level) {
            msType = samples[level];
        }
    }
    // Dialog-box mode is honoured up to NT 5 only; this platform counts as later.
    uint32_t osWord = DxCompatGetOsVersion();
    bool oldOs = osWord && ((osWord & 0xFF) <= 5);
    uint32_t dialogMode = oldOs ? Metric(context, GR_METRIC_LOCKABLE_BACK_BUFFER, 0) : 0;

    D9PresentParams params = {};
    int32_t width = context->windowRect[2] - context->windowRect[0];
    int32_t height = context->windowRect[3] - context->windowRect[1];
    // An empty rectangle still gives 1 x 1, because Direct3D takes a zero windowed size to mean
    // the window's own.
    params.backBufferWidth = width < 1 ? 1 : uint32_t(width);
    params.backBufferHeight = height < 1 ? 1 : uint32_t(height);
    params.backBufferFormat = format;
    params.backBufferCount = 0;
    params.multiSampleType = msType;
    params.multiSampleQuality = msQuality;
    params.swapEffect = D9_SWAPEFFECT_DISCARD;
    params.deviceWindow = context->devWindow;
    params.windowed = fullScreen ? 0 : 1;
    params.enableAutoDepthStencil = 1;
    params.flags = dialogMode ? uint32_t(D9_PRESENTFLAG_LOCKABLE_BACKBUFFER) : 0u;
    // Direct3D requires a refresh rate of 0 for a windowed device.
    params.fullScreenRefreshRate = fullScreen ? refresh : 0;
    params.presentationInterval = interval;

    // D24S8 comes first because it brings a stencil buffer; D16 is the fallback without one.
    uint32_t depthFormats[2] = {D9_FMT_D24S8, D9_FMT_D16};
    uint32_t depthCount = 2;
    if (!fullScreen && (desc.compatFlags & COMPAT_WINDOWED_D16)) {
        depthFormats[0] = D9_FMT_D16;
        depthCount = 1;
    }
    bool resetPath = context->device != nullptr;
    // Reset fails while references to the old back buffer or depth surface are held.
    if (resetPath)
        DxDeviceReleaseSurfaces(context, false);
    uint32_t used = 0;
    for (uint32_t i = 0; i < depthCount && !used; ++i) {
        params.autoDepthStencilFormat = depthFormats[i];
        if (resetPath) {
            context->device->TestCooperativeLevel();
            D9PresentParams p = params;
            if (!D9Failed(context->device->Reset(&p)))
                used = depthFormats[i];
            continue;
        }
        // DxCmdDisableCaps can clear DX_CAP_VS_11, so a device created after that uses software
        // processing as well.
        bool software = (desc.compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING) ||
                        !(desc.caps & DX_CAP_VS_11);
        uint32_t behaviour =
            software ? D9_CREATE_SOFTWARE_VERTEXPROCESSING : D9_CREATE_HARDWARE_VERTEXPROCESSING;
        D9PresentParams p = params;
        // Tries a pure device, then a plain one, then software vertex processing, restoring p
        // before each. With two depth formats, a HAL adapter can see six attempts before creation
        // fails.
        if (desc.deviceType == D9_DEVTYPE_HAL &&
            (DeviceCreate(context, behaviour | D9_CREATE_PUREDEVICE, &(p = params)) ||
             DeviceCreate(context, behaviour, &(p = params)))) {
            used = depthFormats[i];
        } else if (DeviceCreate(context, D9_CREATE_SOFTWARE_VERTEXPROCESSING, &(p = params))) {
            context->softwareVertexProcessing = 1;
            used = depthFormats[i];
        }
    }
    // An existing device is kept, so a later call can reset it again.
    if (!used) {
        context->devLost = 1;
        return 0;
    }
    context->hasStencil = used == D9_FMT_D24S8;
    context->devLost = 0;
    ID9Device* device = context->device;
    if (fullScreen)
        device->SetDialogBoxMode(dialogMode);
    DX_CHECK(device->GetDisplayMode(&context->displayMode));
    context->depthFormat = used;
    context->multiSampleType = msType;
    context->multiSampleQuality = msQuality;
    context->texBudget = desc.videoMemory;

    DX_CHECK(device->SetRenderState(D9_RS_NORMALIZENORMALS, (desc.caps & DX_CAP_HW_TNL) ? 1u : 0u));
    // Dithering hides banding in 16-bit colour and has no use at 32 bits.
    DX_CHECK(device->SetRenderState(D9_RS_DITHERENABLE, colorBits == 16 ? 1 : 0));
    DX_CHECK(device->SetRenderState(D9_RS_LOCALVIEWER, 0));
    D9Material material = {};
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {1, 1, 1, 1};
    DX_CHECK(device->SetMaterial(&material));
    // The cached states must be forgotten with the device's own, or calls would be skipped as
    // repeats of values it no longer holds.
    context->drawState = {};
    IDxDrawResetState(context);
    IDxShaderResetStates(context);
    IDxTextureRestore(context);
    DxDeviceApplyGamma(context);
    PublishCaps(context);
    // Only a reset is announced; a first creation has nothing earlier to invalidate.
    if (resetPath) {
        OsInputPost(context->devWindow, DX_MSG_RESET, 0, 0);
        IGrDeviceNotifyReset(context->ddiId);
    }
    return 1;
}

// Only raises a flag; DxCmdEndFrame posts the message, so nothing is recreated in the middle of a
// frame.
void DxDeviceRequestRecreate(DxDeviceContext* context) {
    context->recreateRequested = 1;
}

uint32_t DxDeviceBeginScene(DxDeviceContext* context) {
    if (context->inScene)
        return DDI_OK;
    if (context->devLost && !DxDeviceUpdate(context, DX_SET_MODE))
        return DDI_ERR_DEVICE_LOST;
    if (!context->device || D9Failed(context->device->BeginScene()))
        return DDI_ERR_DEVICE_LOST;
    context->inScene = 1;
    return DDI_OK;
}

uint32_t DxCmdEndFrame(DxDeviceContext* context, const DdiCmdEndFrame* cmd) {
    ASSERTMSG(context->device, "context->device");
    if (!context->devWindow)
        return DDI_OK;
    // Direct3D does not allow a present inside an open scene.
    CloseScene(context);
    // Estimates the displayed image first: 1024 x 768 at 4 bytes is 3145728. The surfaces are
    // added before their references are released below.
    uint32_t frameBytes = context->displayMode.width * context->displayMode.height *
                          (IsDeep(context->displayMode.format) ? 4 : 2);
    frameBytes += SurfaceBytes(context->backBuffer) + SurfaceBytes(context->savedDepthSurface) +
                  SurfaceBytes(context->targetDepthSurface);
    GrPerfAddCounter(GR_COUNTER_VIDMEM_RESOURCES, context->texFrameBytes);
    GrPerfAddCounter(GR_COUNTER_VIDMEM_TOTAL, frameBytes + context->texFrameBytes);
    ReleaseSurface(&context->backBuffer);
    ReleaseSurface(&context->savedDepthSurface);
    DxPerfHudDraw(context);
    // With deviceReset set, the present and the rate cap are skipped, but the frame is still
    // counted and the per-frame cleanup still runs.
    if (!cmd->deviceReset) {
        // A loss is only recorded here and the command still answers DDI_OK; the next
        // DxDeviceBeginScene deals with it.
        if (context->device->Present() == D9Result(D9_ERR_DEVICELOST))
            context->devLost = 1;
        // Sleeps for what is left of the interval: with 16 ms set and 5 passed, 11 ms.
        if (context->frameInterval) {
            uint64_t now = s_clock.nowMs();
            uint64_t passed = now - context->lastPresentTime;
            if (passed < context->frameInterval)
                s_clock.sleepMs(uint32_t(context->frameInterval - passed));
            context->lastPresentTime = now;
        }
    }
    DxBufferEndFrame(context);
    IDxTextureManageBudget(context, frameBytes);
    if (++context->frameNumber == 0)
        context->frameNumber = 1;
    context->texFrameBytes = 0;
    OsInputCompact(context->devWindow);
    if (context->recreateRequested) {
        context->recreateRequested = 0;
        OsInputPost(context->devWindow, DX_MSG_RECREATE, 0, 0);
    }
    return DDI_OK;
}

uint32_t DxCmdResetDevice(DxDeviceContext* context) {
    ASSERTMSG(context->device, "context->device");
    CloseScene(context);
    // A lost device is left to DxDeviceBeginScene, and a failed reset shows in devLost rather than
    // in the answer.
    if (!context->devLost && !(context->desc.compatFlags & COMPAT_NO_RESET))
        DxDeviceReset(context);
    return DDI_OK;
}

uint32_t DxCmdDisableCaps(DxDeviceContext* context, const DdiCmdDisableCaps* cmd) {
    constexpr uint32_t allowDisable = DX_CAP_VS_11 | DX_CAP_VS_CONSTANTS | DX_CAP_PS_11;
    ASSERTMSG(cmd->caps & allowDisable, "cmd.disabledDevCaps & allowDisable");
    uint32_t bits = cmd->caps & allowDisable;
    // The vertex constants go with the vertex shaders that use them.
    if (bits & DX_CAP_VS_11)
        bits |= DX_CAP_VS_CONSTANTS;
    context->desc.caps &= ~bits;
    PublishCaps(context);
    return DDI_OK;
}

uint32_t DxCmdGetDescription(DxDeviceContext* context, const DxCmdGetDescriptionRecord* cmd) {
    if (cmd->flag)
        *cmd->flag = (context->desc.compatFlags & COMPAT_FLAGGED_DRIVER) ? 0 : 1;
    if (cmd->text && cmd->chars) {
        uint32_t i = 0;
        // Leaves room for the terminator: with chars at 4, at most three characters are copied.
        // DX_VENDOR_CHARS bounds a name that has no terminator.
        for (; i + 1 < cmd->chars && i < DX_VENDOR_CHARS && context->desc.vendorName[i]; ++i)
            cmd->text[i] = context->desc.vendorName[i];
        cmd->text[i] = 0;
    }
    return DDI_OK;
}

uint32_t DxCmdPerfHud(DxDeviceContext* context, const DdiCmdPerfHud* cmd) {
    ASSERTMSG(context->device, "context->device");
    if (context->devLost)
        return DDI_ERR_DEVICE_LOST;
    // The overlay is created on the first show and afterwards only switched on and off, until
    // DxDeviceReleaseSurfaces destroys it with the device.
    if (cmd->show) {
        if (!context->perfOverlay)
            context->perfOverlay = DxPerfOverlayCreate(context->device);
        else
            DxPerfOverlayEnable(context->perfOverlay, true);
    } else if (context->perfOverlay) {
        DxPerfOverlayEnable(context->perfOverlay, false);
    }
    return DDI_OK;
}
