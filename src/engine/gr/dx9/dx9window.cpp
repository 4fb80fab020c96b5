#include "engine/gr/dx9/dx9window.h"

#include "engine/gr/device.h"
#include "engine/gr/dx9/dx9dev.h"
#include "platform/window/window.h"

namespace {
constexpr int32_t DX_WINDOW_WIDTH = 640;
constexpr int32_t DX_WINDOW_HEIGHT = 480;
} // namespace

bool DxWindowCreate(DxDeviceContext* context) {
    WndCreateParams params = {};
    params.title = "";
    params.width = DX_WINDOW_WIDTH;
    params.height = DX_WINDOW_HEIGHT;
    params.flags = WND_FLAG_RESIZABLE | WND_FLAG_HIDDEN;
    uintptr_t window = WndCreate(&params);
    if (!window)
        return false;
    context->devWindow = window;
    WndRect rect;
    if (WndGetClientRect(window, &rect)) {
        context->windowRect[0] = rect.left;
        context->windowRect[1] = rect.top;
        context->windowRect[2] = rect.right;
        context->windowRect[3] = rect.bottom;
    } else {
        context->windowRect[2] = DX_WINDOW_WIDTH;
        context->windowRect[3] = DX_WINDOW_HEIGHT;
    }
    return true;
}

void DxWindowDestroy(DxDeviceContext* context) {
    if (!context->devWindow)
        return;
    WndDestroy(context->devWindow);
    context->devWindow = 0;
    if (context->devMode != GR_MODE_HIDDEN && s_dxDeviceWindowCount)
        --s_dxDeviceWindowCount;
    context->devMode = GR_MODE_HIDDEN;
}

void DxDeviceCalcWindowRect(DxDeviceContext* context, uint32_t word) {
    int32_t* r = context->windowRect;
    uint32_t width = uint32_t(r[2] - r[0] > 0 ? r[2] - r[0] : DX_WINDOW_WIDTH);
    uint32_t height = uint32_t(r[3] - r[1] > 0 ? r[3] - r[1] : DX_WINDOW_HEIGHT);
    IGrDeviceGetMetric(context->ddiId, GR_METRIC_WIDTH, &width);
    IGrDeviceGetMetric(context->ddiId, GR_METRIC_HEIGHT, &height);
    width = width ? width : 1;
    height = height ? height : 1;
    int32_t x = r[0];
    int32_t y = r[1];
    if (context->devMode == GR_MODE_FULLSCREEN) {
        x = 0;
        y = 0;
    } else {
        uint32_t style = 0;
        IGrDeviceGetMetric(context->ddiId, GR_METRIC_BORDERLESS, &style);
        WndRect screen;
        if ((word & 0x80000) && style && WndGetScreenRect(&screen)) {
            x = screen.left;
            y = screen.top;
        } else {
            uint32_t value;
            if (IGrDeviceGetMetric(context->ddiId, GR_METRIC_WINDOW_X, &value))
                x = int32_t(value);
            if (IGrDeviceGetMetric(context->ddiId, GR_METRIC_WINDOW_Y, &value))
                y = int32_t(value);
        }
    }
    r[0] = x;
    r[1] = y;
    r[2] = x + int32_t(width > 0x7FFF ? 0x7FFF : width);
    r[3] = y + int32_t(height > 0x7FFF ? 0x7FFF : height);
}

void DxDeviceMoveWindow(DxDeviceContext* context) {
    WndSetClientPos(context->devWindow, context->windowRect[0], context->windowRect[1]);
}
