/*
 * Applies changed settings to one context's window and Direct3D device, guided by a word of dirty
 * bits. DxCmdSettings passes the core's bits to DxDeviceUpdate, which adds the bits pending in the
 * context, takes the mode from the core and then either lays out the window and resets the device
 * or does the smaller jobs the bits ask for. Clip planes, cursor, gamma and viewport follow the
 * reset, and are left out while the device is lost. Shaders are thrown away when a setting they
 * were built with changes. The shared flag s_dxUpdating marks an update in progress, and updates
 * must not nest.
 */
#include "dx9/dx9settings.h"

#include "base/rtl/err.h"
#include "base/rtl/math.h"
#include "base/rtl/mem.h"
#include "gr/grdevice.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9compat.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9frame.h"
#include "dx9/dx9tex.h"
#include "dx9/dx9window.h"
#include "platform/window/window.h"

#include <cmath>

namespace {

constexpr uint32_t GR_METRIC_DESKTOP_REFRESH = 22;
constexpr uint32_t GR_METRIC_TRILINEAR = 14;

} // namespace

// Raises each step to the power 1/gamma and scales it to 16 bits. For gamma 2.0 (131072) the
// exponent is 0.5, so entry 64 becomes sqrt(64 / 255) * 65535, rounded down to 32831. Entries 0
// and 255 come out as 0 and 65535 whatever the gamma, so results fit 16 bits.
void DxGammaRamp(uint32_t gamma, uint16_t ramp[256]) {
    float g = gamma ? float(gamma) / 65536.0f : 1.0f;
    float e = 1.0f / g;
    for (uint32_t i = 0; i < 256; ++i) {
        float x = float(i) / 255.0f;
        float p = std::pow(x, e);
        float v = p * 65535.0f;
        ramp[i] = uint16_t(MathFloorToUnsigned(v));
    }
}

void DxDeviceApplyGamma(DxDeviceContext* context) {
    uint32_t gamma;
    // The metric is read last, after the capability and the device are known to be there; if any
    // of the three is missing, the device keeps its ramp.
    if (!(context->desc.caps & DX_CAP_FULLSCREEN_GAMMA) || !context->device ||
        !IGrDeviceGetMetric(context->ddiId, GR_METRIC_GAMMA, &gamma))
        return;
    D9GammaRamp current;
    context->device->GetGammaRamp(&current);
    D9GammaRamp ramp;
    DxGammaRamp(gamma, ramp.red);
    MemCopy(ramp.green, ramp.red, sizeof ramp.red);
    MemCopy(ramp.blue, ramp.red, sizeof ramp.red);
    // A ramp equal to the current one would not be taken up: make it differ.
    if (!MemCmp(&ramp, &current, sizeof ramp)) {
        // Entry 255 is 65535 by construction, so the flipped bit makes it 65534. Applying an
        // unchanged gamma repeatedly therefore alternates between two nearly equal ramps.
        ramp.red[255] ^= 1;
        ramp.green[255] ^= 1;
        ramp.blue[255] ^= 1;
    }
    context->device->SetGammaRamp(&ramp);
}

void DxDeviceQueryDesktop(DxDeviceContext* context) {
    ID9Object* d3d = DxBindGet();
    ASSERTMSG(d3d, "d3d");
    D9Result result =
        d3d->GetAdapterDisplayMode(context->desc.adapterOrdinal, &context->desktopMode);
    if (result == D9Result(D9_ERR_DEVICELOST))
        context->desktopMode = {1024, 768, 0, D9_FMT_X8R8G8B8};
    else
        DX_CHECK(result);
    WndRect monitor, work;
    if (WndGetDisplayRects(0, &monitor, &work)) {
        context->workArea[0] = work.left;
        context->workArea[1] = work.top;
        context->workArea[2] = work.right;
        context->workArea[3] = work.bottom;
    }
    // The rate is stored under devMode, so DxDeviceUpdate assigns the new mode before it calls
    // this. A devMode outside the mode range stores nothing.
    if (context->devMode < GR_MODES)
        IGrDeviceSetMetric(context->ddiId, context->devMode, GR_METRIC_DESKTOP_REFRESH,
                           context->desktopMode.refreshRate, false);
}

uint32_t DxDeviceUpdate(DxDeviceContext* context, uint32_t word) {
    if (!context->devWindow)
        return 0;
    // Pending bits are taken over once. Without a window the function has already returned, so
    // they stay pending for a later update.
    word |= context->pendingSettings;
    context->pendingSettings = 0;
    // The scene has to be closed before the device can be reset; the flag is cleared even when
    // there is no device left to tell.
    if (context->inScene) {
        context->inScene = 0;
        if (context->device)
            context->device->EndScene();
    }
    ASSERTMSG(!s_dxUpdating, "!s_updating");
    s_dxUpdating = true;

    // Takes this window out of the count of visible device windows under its old mode; it is
    // counted again below under the new one. Going from windowed to full screen leaves the total
    // as it was, going to hidden lowers it by one.
    if (context->devMode != GR_MODE_HIDDEN && s_dxDeviceWindowCount)
        --s_dxDeviceWindowCount;
    uint32_t mode = context->devMode;
    IGrDeviceGetMode(context->ddiId, &mode);
    // Only windowed mode is overridden, so a hidden window stays hidden. The result is written
    // back to the core below so that both sides hold the same mode.
    if ((context->desc.compatFlags & COMPAT_FORCE_FULLSCREEN) && mode == GR_MODE_WINDOWED)
        mode = GR_MODE_FULLSCREEN;
    context->devMode = mode;
    IGrDeviceSetMode(context->ddiId, mode, false);
    if (mode != GR_MODE_HIDDEN)
        ++s_dxDeviceWindowCount;
    // The window is made hidden; the mode's first update shows it.
    WndShow(context->devWindow, mode != GR_MODE_HIDDEN);

    if (mode == GR_MODE_WINDOWED || (word & DX_SET_DESKTOP_GROUP))
        DxDeviceQueryDesktop(context);
    if (word & 0x1000)
        IDxShaderDestroyAll(context);
    if (word & 0x10000)
        WndSetTitle(context->devWindow, IGrDeviceGetTitle(context->ddiId));
    if (word & 0x10) {
        uint32_t fps = 0;
        IGrDeviceGetMetric(context->ddiId, GR_METRIC_MAX_FPS, &fps);
        // Milliseconds per frame in whole numbers: 60 frames a second gives 16. A limit of 0 gives
        // an interval of 0.
        context->frameInterval = fps ? 1000 / fps : 0;
    }
    // Kept to the work area, a moved window may take a new size: the back buffer follows.
    if ((word & 0x400) && !(word & DX_SET_RESET_GROUP) && context->device &&
        !WndIsMinimized(context->devWindow)) {
        DxDeviceCalcWindowRect(context, word);
        // Bit 0x2000 belongs to the reset group and also to the clip, cursor, gamma and viewport
        // groups. Adding it turns a plain move into a full reset with those settings applied
        // again, for instance when the window is now 800 wide and the back buffer 1024.
        if (uint32_t(context->windowRect[2] - context->windowRect[0]) != context->backBufferWidth ||
            uint32_t(context->windowRect[3] - context->windowRect[1]) != context->backBufferHeight)
            word |= 0x2000;
    }
    // A minimised window is not reset; its update takes the other branch, which handles just
    // moving and shader states.
    if ((word & DX_SET_RESET_GROUP) && !WndIsMinimized(context->devWindow)) {
        ASSERTMSG(context->devWindow, "context->devWindow");
        ASSERTMSG(WndExists(context->devWindow), "IsWindow(context->devWindow)");
        DxDeviceSetWindowStyle(context);
        DxDeviceCalcWindowRect(context, word);
        uint32_t ok = DxDeviceReset(context);
        // Zeroed first, so that a failed query leaves no stale size behind. The size is then read
        // from the real back buffer and reported to the core.
        context->backBufferWidth = 0;
        context->backBufferHeight = 0;
        if (context->device) {
            ID9Surface* back = nullptr;
            if (!D9Failed(context->device->GetBackBuffer(0, 0, &back)) && back) {
                D9SurfaceDesc desc;
                DX_CHECK(back->GetDesc(&desc));
                // GetBackBuffer adds a reference, and Direct3D 9 refuses to reset a device while a
                // back buffer is still referenced.
                back->Release();
                context->backBufferWidth = desc.width;
                context->backBufferHeight = desc.height;
                context->backBufferMultiSample = desc.multiSampleType;
                IGrDeviceSetMetric(context->ddiId, mode, GR_METRIC_WIDTH, desc.width, false);
                IGrDeviceSetMetric(context->ddiId, mode, GR_METRIC_HEIGHT, desc.height, false);
            }
        }
        if (!ok) {
            ASSERTMSG(context->devLost, "context->devLost");
            s_dxUpdating = false;
            return 0;
        }
        DxDeviceMoveWindow(context);
    } else {
        if (word & 0x400) {
            DxDeviceCalcWindowRect(context, word);
            DxDeviceMoveWindow(context);
        }
        // The shaders and their cache were destroyed near the top for this bit; this call makes a
        // new cache and puts the device's states back to their defaults.
        if ((word & 0x1000) && context->device)
            IDxShaderResetStates(context);
    }
    if (!context->devLost) {
        if (word & DX_SET_CLIP_GROUP)
            DxDeviceApplyClipPlanes(context, nullptr);
        if (word & DX_SET_CURSOR_GROUP)
            DxDeviceBuildCursor(context);
        if (word & DX_SET_GAMMA_GROUP)
            DxDeviceApplyGamma(context);
        if (word & DX_SET_VIEWPORT_GROUP)
            DxDeviceApplyViewport(context);
    }
    // Stage shaders have the mip filter compiled into their words, so a change of filtering
    // discards them; each is rebuilt when it is next looked up.
    if (word & DX_SET_FILTER_GROUP) {
        uint32_t trilinear = 0;
        IGrDeviceGetMetric(context->ddiId, GR_METRIC_TRILINEAR, &trilinear);
        context->trilinear = trilinear && (context->desc.caps & DX_CAP_TRILINEAR) ? 1 : 0;
        IDxShaderDestroyAll(context);
        if (context->device)
            IDxShaderResetStates(context);
    }
    if (word & 0x1000) {
        uint32_t quality = GR_SHADER_LEVEL_DEFAULT;
        IGrDeviceGetMetric(context->ddiId, GR_METRIC_SHADER_LEVEL, &quality);
        context->shaderQuality = int32_t(quality);
    }
    if (word & 0x8000) {
        uint32_t skip = 0;
        IGrDeviceGetMetric(context->ddiId, GR_METRIC_TEXTURE_REDUCE, &skip);
        IDxTextureSetSkipLevels(context, skip);
    }
    s_dxUpdating = false;
    return 1;
}

uint32_t DxCmdSettings(DxDeviceContext* context, const DdiCmdSettings* cmd) {
    ASSERTMSG(DxBindGet(), "d3d");
    if (!context->devWindow)
        return 0;
    // The result is turned round: a completed update answers 0, a failed one 1. A missing window
    // also answers 0, above, and so is no error.
    return DxDeviceUpdate(context, cmd->dirty) ? 0 : 1;
}
