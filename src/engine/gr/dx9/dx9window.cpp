/*
 * Gives a device context its own window, created hidden, and keeps the window and the device
 * metrics in step. Creation stores the window in the context and attaches the procedure, which
 * writes moves and resizes into the metrics and forwards input. In the other direction the metrics
 * are turned into windowRect, and a separate call then moves the window there, so the rectangle
 * has to be calculated before the move. The context's devMode decides whether the window counts as
 * shown.
 */
#include "engine/gr/dx9/dx9window.h"

#include "base/os/input.h"
#include "base/os/winsys.h"
#include "engine/gr/device.h"
#include "engine/gr/dx9/dx9dev.h"
#include "platform/window/window.h"

namespace {
// The size of a new window, and the fallback when the stored rectangle has no width or height.
constexpr int32_t DX_WINDOW_WIDTH = 640;
constexpr int32_t DX_WINDOW_HEIGHT = 480;
// The wParam values of a size message for a minimized and a maximized window.
constexpr uint32_t DX_SIZE_MINIMIZED = 1;
constexpr uint32_t DX_SIZE_MAXIMIZED = 2;
} // namespace

void DxWindowProc(void* procContext, const OsWinMsg* msg) {
    auto* context = static_cast<DxDeviceContext*>(procContext);
    // The procedure may be called with no context; a destroy message is dropped before it can
    // touch metrics or input.
    if (!context || msg->message == OS_WIN_MSG_DESTROY)
        return;
    const bool shown = context->devMode != GR_MODE_HIDDEN;
    switch (msg->message) {
    case OS_WM_MOVE:
        // While settings are applied the window moves by our own hand: the metrics stay.
        if (shown && !s_dxUpdating && !WndIsMinimized(msg->window)) {
            // Each half of lParam is a signed 16-bit coordinate. Widening through int16_t keeps
            // negatives: 0xFFF6 becomes -10, as for a window left of the main screen.
            IGrDeviceSetMetric(context->ddiId, context->devMode, GR_METRIC_WINDOW_X,
                               uint32_t(int32_t(int16_t(msg->lParam & 0xFFFF))), true);
            IGrDeviceSetMetric(context->ddiId, context->devMode, GR_METRIC_WINDOW_Y,
                               uint32_t(int32_t(int16_t(uint32_t(msg->lParam) >> 16))), true);
        }
        break;
    case OS_WM_SIZE:
        // Minimizing or maximizing does not overwrite the metrics, so they keep the size of the
        // normal window.
        if (shown && !s_dxUpdating && msg->wParam != DX_SIZE_MINIMIZED &&
            msg->wParam != DX_SIZE_MAXIMIZED) {
            IGrDeviceSetMetric(context->ddiId, context->devMode, GR_METRIC_WIDTH,
                               uint32_t(int32_t(int16_t(msg->lParam & 0xFFFF))), true);
            IGrDeviceSetMetric(context->ddiId, context->devMode, GR_METRIC_HEIGHT,
                               uint32_t(int32_t(int16_t(uint32_t(msg->lParam) >> 16))), true);
        }
        break;
    default:
        break;
    }
    // A hidden device window keeps its messages from the game.
    if (shown)
        OsInputPost(msg->window, msg->message, msg->wParam, msg->lParam);
}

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
    OsWindowSetProc(window, DxWindowProc, context);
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
    // Detached before the window is destroyed, so messages raised by the destruction no longer
    // arrive with this context.
    OsWindowSetProc(context->devWindow, nullptr, nullptr);
    WndDestroy(context->devWindow);
    context->devWindow = 0;
    // Only a shown window was counted, and the count is never taken below zero. This must run
    // before devMode is set to hidden.
    if (context->devMode != GR_MODE_HIDDEN && s_dxDeviceWindowCount)
        --s_dxDeviceWindowCount;
    context->devMode = GR_MODE_HIDDEN;
}

void DxDeviceCalcWindowRect(DxDeviceContext* context, uint32_t word) {
    int32_t* r = context->windowRect;
    // The present size, or the default where it is empty, stands in before the metrics are read
    // over it.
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
        // The screen's corner is used only if the bit in word, the borderless metric and the
        // screen query all agree; otherwise the stored window position applies.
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
    // Sizes stop at 0x7FFF, the largest the signed 16-bit halves of a size message can carry:
    // 40000 becomes 32767.
    r[2] = x + int32_t(width > 0x7FFF ? 0x7FFF : width);
    r[3] = y + int32_t(height > 0x7FFF ? 0x7FFF : height);
}

void DxDeviceMoveWindow(DxDeviceContext* context) {
    // Only the left and top edges are used; the size is not changed here.
    WndSetClientPos(context->devWindow, context->windowRect[0], context->windowRect[1]);
}
