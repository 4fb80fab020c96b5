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
