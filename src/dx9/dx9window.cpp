#include "dx9/dx9window.h"

#include "os/dialog.h"
#include "os/ime/osime.h"
#include "os/osinput.h"
#include "os/winmsg.h"
#include "os/winsys.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "gr/grdevice.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9compat.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9perfhud.h"
#include "dx9/dx9settings.h"
#include "gr/idmgr.h"
#include "img/imgfmt.h"
#include "gr/texture.h"
#include "platform/window/window.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int32_t DX_WINDOW_WIDTH = 640;
constexpr int32_t DX_WINDOW_HEIGHT = 480;
// The window procedure runs the floating-point unit at single precision, as the back end does.
constexpr uint32_t DX_WINDOW_FPU_SINGLE = 0x000;
constexpr uint32_t DX_CURSOR_PIXELS = GR_CURSOR_DIM * GR_CURSOR_DIM;

// The cursor picture the back end handed to the window system last: a mouse move over a
// window whose picture is not the one shown puts its own back.
const uint32_t* s_dxCursorShown = nullptr;
// The context whose picture the window system shows. Its picture outlives the copy the context
// frees at a reset, so the context must still take it off the screen when it ends up with none.
const DxDeviceContext* s_dxCursorOwner = nullptr;

void DxWindowShowCursor(const DxDeviceContext* context) {
    WndSetCursorImage(context->cursorIcon, GR_CURSOR_DIM, GR_CURSOR_DIM, context->cursorHotX,
                      context->cursorHotY);
    s_dxCursorShown = context->cursorIcon;
    s_dxCursorOwner = context;
}

bool DxWindowIsDeep(uint32_t format) {
    return format == D9_FMT_R8G8B8 || format == D9_FMT_A8R8G8B8 || format == D9_FMT_X8R8G8B8;
}

int32_t DxWindowLow(int32_t lParam) {
    return int32_t(int16_t(uint32_t(lParam) & 0xFFFF));
}
int32_t DxWindowHigh(int32_t lParam) {
    return int32_t(int16_t(uint32_t(lParam) >> 16));
}

// A mode switch through the settings update; false when the device cannot take the mode.
bool DxWindowSwitchMode(DxDeviceContext* context, uint32_t mode) {
    IGrDeviceSetMode(context->ddiId, mode, false);
    return DxDeviceUpdate(context, DX_SET_MODE) != 0;
}

void DxWindowMaximize(DxDeviceContext* context, uintptr_t window) {
    if (WndIsMinimized(window))
        WndRestore(window);
    const uint32_t old = context->devMode;
    if (!DxWindowSwitchMode(context, GR_MODE_FULLSCREEN))
        DxWindowSwitchMode(context, old);
}

// Alt+Enter toggles between windowed and full screen. Full screen at a refresh rate the display
// refuses is tried once more at the display's own rate; the stored rate stays when that fails
// too.
void DxWindowToggleFullScreen(DxDeviceContext* context) {
    const uint32_t old = context->devMode;
    if (old == GR_MODE_FULLSCREEN) {
        if (!DxWindowSwitchMode(context, GR_MODE_WINDOWED))
            DxWindowSwitchMode(context, old);
        return;
    }
    if (old != GR_MODE_WINDOWED || DxWindowSwitchMode(context, GR_MODE_FULLSCREEN))
        return;
    uint32_t refresh = 0;
    const bool hadRefresh = IGrDeviceGetMetric(context->ddiId, GR_METRIC_REFRESH_RATE, &refresh);
    IGrDeviceSetMetric(context->ddiId, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0, false);
    if (DxDeviceUpdate(context, DX_SET_MODE))
        return;
    if (hadRefresh)
        IGrDeviceSetMetric(context->ddiId, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, refresh,
                           false);
    DxWindowSwitchMode(context, old);
}

// The window is going: the context stops counting as shown, and the last shown device window
// puts the process priority back and ends the message loop.
void DxWindowOnDestroy(DxDeviceContext* context, uintptr_t window) {
    if (context->devMode != GR_MODE_HIDDEN) {
        if (s_dxDeviceWindowCount)
            --s_dxDeviceWindowCount;
        context->devMode = GR_MODE_HIDDEN;
        if (!s_dxDeviceWindowCount) {
            WndSetNormalPriority();
            WndPostQuit(0);
        }
    }
    ImeShutdown(window);
    context->devWindow = 0;
    context->monitor = 0;
    WndClipCursor(0, nullptr);
}

// While the game is active the sticky-keys hot key is off (five Shift presses would otherwise
// drop the player onto the desktop), and in full screen the cursor stays in the window.
void DxWindowOnActivateApp(DxDeviceContext* context, uintptr_t window, bool active) {
    if (active) {
        uint32_t flags;
        if (WndGetStickyKeys(&flags) && (flags & WND_STICKY_HOTKEYACTIVE) &&
            WndSetStickyKeys(flags & ~WND_STICKY_HOTKEYACTIVE)) {
            context->stickyKeys = flags;
            context->stickyKeysSaved = true;
        }
        WndRect screen;
        if (context->devMode == GR_MODE_FULLSCREEN && WndGetClientRect(window, &screen)) {
            const WndRect client = {0, 0, screen.right - screen.left, screen.bottom - screen.top};
            WndClipCursor(window, &client);
        } else {
            WndClipCursor(0, nullptr);
        }
        return;
    }
    if (context->stickyKeysSaved) {
        WndSetStickyKeys(context->stickyKeys);
        context->stickyKeysSaved = false;
    }
    WndClipCursor(0, nullptr);
}

void DxWindowHandle(DxDeviceContext* context, const OsWinMsg& msg);

// What the system's default procedure would do with the messages the device window passes
// on: a character typed with Alt becomes the keyboard's system-menu request.
void DxWindowDefault(DxDeviceContext* context, const OsWinMsg& msg) {
    if (msg.message == WND_MSG_SYSCHAR) {
        const OsWinMsg menu = {msg.window, WND_MSG_SYSCOMMAND, WND_SC_KEYMENU,
                               int32_t(msg.wParam & 0xFFFF), msg.time};
        DxWindowHandle(context, menu);
    }
}

void DxWindowHandle(DxDeviceContext* context, const OsWinMsg& msg) {
    bool passOn = true;
    if (context) {
        const bool shown = context->devMode != GR_MODE_HIDDEN;
        switch (msg.message) {
        case OS_WIN_MSG_DESTROY:
            DxWindowOnDestroy(context, msg.window);
            break;
        case OS_WM_MOVE:
            // While settings are applied the window moves by our own hand: the metrics stay.
            if (shown && !s_dxUpdating && !WndIsMinimized(msg.window)) {
                IGrDeviceSetMetric(context->ddiId, context->devMode, GR_METRIC_WINDOW_X,
                                   uint32_t(DxWindowLow(msg.lParam)), true);
                IGrDeviceSetMetric(context->ddiId, context->devMode, GR_METRIC_WINDOW_Y,
                                   uint32_t(DxWindowHigh(msg.lParam)), true);
                // On another monitor the device is reset there at the next settings.
                uint32_t width;
                if (context->devMode == GR_MODE_WINDOWED &&
                    DxMonitorFromWindow(msg.window, DX_MONITOR_DEFAULTTONEAREST) !=
                        context->monitor &&
                    IGrDeviceGetMetric(context->ddiId, GR_METRIC_WIDTH, &width))
                    IGrDeviceSetMetric(context->ddiId, context->devMode, GR_METRIC_WIDTH, width,
                                       true);
            }
            break;
        case OS_WM_SIZE:
            if (shown && !s_dxUpdating && msg.wParam != WND_SIZE_MINIMIZED &&
                msg.wParam != WND_SIZE_MAXIMIZED) {
                // A frameless window covers its area; one the window manager gave another size
                // becomes an ordinary window of that size, as the restore button makes it.
                uint32_t windowStyle = 0;
                const int32_t* r = context->windowRect;
                if (context->devMode == GR_MODE_WINDOWED &&
                    IGrDeviceGetMetric(context->ddiId, GR_METRIC_BORDERLESS, &windowStyle) &&
                    windowStyle &&
                    (DxWindowLow(msg.lParam) != r[2] - r[0] ||
                     DxWindowHigh(msg.lParam) != r[3] - r[1]))
                    IGrDeviceSetMetric(context->ddiId, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 0,
                                       false);
                IGrDeviceSetMetric(context->ddiId, context->devMode, GR_METRIC_WIDTH,
                                   uint32_t(DxWindowLow(msg.lParam)), true);
                IGrDeviceSetMetric(context->ddiId, context->devMode, GR_METRIC_HEIGHT,
                                   uint32_t(DxWindowHigh(msg.lParam)), true);
            }
            break;
        case WND_MSG_ERASEBKGND:
            passOn = false;
            break;
        case OS_WM_ACTIVATEAPP:
            DxWindowOnActivateApp(context, msg.window, msg.wParam != 0);
            break;
        case WND_MSG_SETCURSOR:
            passOn = !(context->desc.compatFlags & COMPAT_SWALLOW_SETCURSOR);
            break;
        case WND_MSG_DISPLAYCHANGE:
            if (context->devMode == GR_MODE_WINDOWED) {
                if (s_dxUpdating)
                    context->pendingSettings |= DX_SET_DISPLAY_CHANGE;
                else
                    DxDeviceUpdate(context, DX_SET_DISPLAY_CHANGE);
            } else if (DxBindGet()) {
                DxDeviceQueryDesktop(context);
            }
            break;
        case WND_MSG_NCHITTEST:
            passOn = context->devMode != GR_MODE_FULLSCREEN;
            break;
        case OS_WM_CHAR:
            if (context->perfOverlay && msg.wParam == OS_VK_TAB)
                DxPerfOverlaySelect(context->perfOverlay,
                                    (WndGetKeyState(OS_VK_SHIFT) & 0x8000) != 0);
            break;
        case WND_MSG_SYSCHAR:
            if (context->perfOverlay)
                DxPerfOverlayToggle(context->perfOverlay, char16_t(msg.wParam & 0xFFFF));
            break;
        case WND_MSG_SYSCOMMAND:
            // A switch asked for while an update runs would nest it: the request is dropped.
            if ((msg.wParam & 0xFFF0) == WND_SC_MAXIMIZE) {
                passOn = false;
                if (!s_dxUpdating)
                    DxWindowMaximize(context, msg.window);
            } else if ((msg.wParam & 0xFFF0) == WND_SC_KEYMENU) {
                // Every keyboard menu request is swallowed: the system menu never opens.
                passOn = false;
                if (msg.lParam == '\r' && !s_dxUpdating &&
                    (context->devMode == GR_MODE_WINDOWED ||
                     context->devMode == GR_MODE_FULLSCREEN))
                    DxWindowToggleFullScreen(context);
            }
            break;
        case OS_WM_CLOSE:
            passOn = false; // the engine decides through the input queue
            break;
        case OS_WM_MOUSEMOVE:
            if (context->cursorIcon && s_dxCursorShown != context->cursorIcon)
                DxWindowShowCursor(context);
            break;
        default:
            break;
        }
    }
    int consumed = 0;
    // A hidden device window keeps its messages from the game.
    if (context && context->devMode != GR_MODE_HIDDEN)
        consumed = OsInputPost(msg.window, msg.message, msg.wParam, msg.lParam);
    if (passOn && !consumed)
        DxWindowDefault(context, msg);
}

} // namespace

void DxWindowProc(void* procContext, const OsWinMsg* msg) {
    const uint32_t precision = OsFpuSetPrecision(DX_WINDOW_FPU_SINGLE);
    DxWindowHandle(static_cast<DxDeviceContext*>(procContext), *msg);
    OsFpuSetPrecision(precision);
}

bool DxWindowCreate(DxDeviceContext* context) {
    ImeInitialize();
    // Made hidden and framed over the work area; the first settings update gives it the mode's
    // style, place and size and shows it.
    WndRect monitor, work;
    if (!WndGetDisplayRects(0, &monitor, &work) || work.right <= work.left ||
        work.bottom <= work.top)
        work = {0, 0, DX_WINDOW_WIDTH, DX_WINDOW_HEIGHT};
    context->workArea[0] = work.left;
    context->workArea[1] = work.top;
    context->workArea[2] = work.right;
    context->workArea[3] = work.bottom;
    WndCreateParams params = {};
    // A device made by the driver commands alone has no renderer record to name it.
    params.title =
        IGrIdFind(DDI_ID_DEVICE, context->ddiId) ? IGrDeviceGetTitle(context->ddiId) : "";
    params.x = work.left;
    params.y = work.top;
    params.width = work.right - work.left;
    params.height = work.bottom - work.top;
    // The drawing device draws into the window through a GL context of its own where it can.
    params.flags = WND_FLAG_RESIZABLE | WND_FLAG_HIDDEN | WND_FLAG_GL;
    uintptr_t window = WndCreate(&params);
    if (!window)
        return false;
    context->devWindow = window;
    OsWindowSetProc(window, DxWindowProc, context);
    ImeSetWindow(window);
    WndRect margins = {0, 0, 0, 0};
    WndGetFrameMargins(window, &margins);
    context->frameMargins[0] = margins.left;
    context->frameMargins[1] = margins.top;
    context->frameMargins[2] = margins.right;
    context->frameMargins[3] = margins.bottom;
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
    const uintptr_t window = context->devWindow;
    if (!window)
        return;
    OsWindowDestroy(window);
    // A window the window system took away without a word (its shutdown) is forgotten here.
    if (context->devWindow == window) {
        OsWindowSetProc(window, nullptr, nullptr);
        DxWindowOnDestroy(context, window);
    }
}

uintptr_t DxMonitorFromWindow(uintptr_t window, uint32_t flags) {
    const int32_t display = WndGetWindowDisplay(window);
    if (display < 0)
        return flags == DX_MONITOR_DEFAULTTONULL ? 0 : DX_MONITOR_PRIMARY;
    return DX_MONITOR_PRIMARY + uintptr_t(display);
}

void DxDeviceSetWindowStyle(DxDeviceContext* context) {
    if (context->devMode == GR_MODE_FULLSCREEN) {
        WndSetStyle(context->devWindow, WND_STYLE_FULLSCREEN);
    } else if (context->devMode == GR_MODE_WINDOWED) {
        WndClipCursor(0, nullptr);
        uint32_t windowStyle = 0;
        IGrDeviceGetMetric(context->ddiId, GR_METRIC_BORDERLESS, &windowStyle);
        WndSetStyle(context->devWindow, windowStyle ? WND_STYLE_PLAIN : WND_STYLE_FRAMED);
    }
}

namespace {

// x kept in [lo, hi]; a range that turned over keeps hi, as the last bound applied.
int32_t DxWindowClamp(int64_t x, int64_t lo, int64_t hi) {
    if (x < lo)
        x = lo;
    if (x > hi)
        x = hi;
    return int32_t(x < INT32_MIN ? INT32_MIN : x > INT32_MAX ? INT32_MAX : x);
}

} // namespace

void DxDeviceCalcWindowRect(DxDeviceContext* context, uint32_t word) {
    int32_t* r = context->windowRect;
    int64_t x = 0, y = 0;
    uint32_t width = 256, height = 256;
    uint32_t value;
    WndRect client;
    const bool fullScreen = context->devMode == GR_MODE_FULLSCREEN;
    if (fullScreen) {
        // The display keeps its own mode: a full-screen window covers the display it is on at
        // that display's size, and that is the back buffer's size whatever size was asked for.
        width = context->desktopMode.width;
        height = context->desktopMode.height;
        if (WndGetClientRect(context->devWindow, &client) && client.right > client.left &&
            client.bottom > client.top) {
            width = uint32_t(client.right - client.left);
            height = uint32_t(client.bottom - client.top);
        }
    } else {
        if (r[2] > r[0] && r[3] > r[1]) {
            width = uint32_t(r[2] - r[0]);
            height = uint32_t(r[3] - r[1]);
        }
        if (IGrDeviceGetMetric(context->ddiId, GR_METRIC_WINDOW_X, &value))
            x = int32_t(value);
        if (IGrDeviceGetMetric(context->ddiId, GR_METRIC_WINDOW_Y, &value))
            y = int32_t(value);
    }
    if (!fullScreen && IGrDeviceGetMetric(context->ddiId, GR_METRIC_WIDTH, &value))
        width = value;
    if (!fullScreen && IGrDeviceGetMetric(context->ddiId, GR_METRIC_HEIGHT, &value))
        height = value;
    // A window manager frames a window only once it is shown: the margins measured when the
    // window was made may still be zero, and a title bar would push the window off the work area.
    WndRect margins;
    if (WndIsVisible(context->devWindow) && WndGetFrameMargins(context->devWindow, &margins) &&
        (margins.left || margins.top || margins.right || margins.bottom)) {
        context->frameMargins[0] = margins.left;
        context->frameMargins[1] = margins.top;
        context->frameMargins[2] = margins.right;
        context->frameMargins[3] = margins.bottom;
    }
    const uintptr_t parent = IGrDeviceGetParentWindow(context->ddiId);
    uint32_t windowStyle = 0;
    IGrDeviceGetMetric(context->ddiId, GR_METRIC_BORDERLESS, &windowStyle);
    context->monitor = DxMonitorFromWindow(context->devWindow, DX_MONITOR_DEFAULTTONEAREST);

    int64_t w = width ? width : 1, h = height ? height : 1;
    if (context->devMode == GR_MODE_WINDOWED) {
        const int32_t* stored = context->workArea;
        WndRect monitor, work;
        const bool known =
            context->monitor &&
            WndGetDisplayRects(int32_t(context->monitor - DX_MONITOR_PRIMARY), &monitor, &work);
        if (!known) {
            monitor = {0, 0, int32_t(context->desktopMode.width),
                       int32_t(context->desktopMode.height)};
            work = {stored[0], stored[1], stored[2], stored[3]};
        }
        if (windowStyle == 1 || windowStyle == 2) {
            const WndRect& area = windowStyle == 1 ? work : monitor;
            x = area.left;
            y = area.top;
            w = int64_t(area.right) - area.left;
            h = int64_t(area.bottom) - area.top;
        } else {
            const int64_t title = parent ? 0 : context->frameMargins[1];
            const int64_t maxWidth =
                std::max(int64_t(work.right) - work.left, int64_t(stored[2]) - stored[0]);
            w = std::min(w, maxWidth);
            h = std::min(h, int64_t(work.bottom) - work.top - title);
            if (word & 0x80000) {
                x = work.left;
                y = work.top + title;
            } else {
                if (known)
                    x = DxWindowClamp(x, work.left + title - w, work.right - title);
                y = DxWindowClamp(y, work.top + title, work.bottom);
            }
        }
        w = std::max<int64_t>(w, 1);
        h = std::max<int64_t>(h, 1);
    }
    // The rectangle's corners stay 32-bit numbers.
    w = std::min<int64_t>(w, 0x7FFF);
    h = std::min<int64_t>(h, 0x7FFF);
    r[0] = DxWindowClamp(x, INT32_MIN, INT32_MAX - w);
    r[1] = DxWindowClamp(y, INT32_MIN, INT32_MAX - h);
    r[2] = r[0] + int32_t(w);
    r[3] = r[1] + int32_t(h);
    const uint32_t mode = context->devMode;
    IGrDeviceSetMetric(context->ddiId, mode, GR_METRIC_WINDOW_X, uint32_t(r[0]), false);
    IGrDeviceSetMetric(context->ddiId, mode, GR_METRIC_WINDOW_Y, uint32_t(r[1]), false);
    IGrDeviceSetMetric(context->ddiId, mode, GR_METRIC_WIDTH, uint32_t(w), false);
    IGrDeviceSetMetric(context->ddiId, mode, GR_METRIC_HEIGHT, uint32_t(h), false);
}

// The window stand-in places windows by their client area, so the frame margins that would
// grow the outer rectangle are left to it.
void DxDeviceMoveWindow(DxDeviceContext* context) {
    if (context->devMode == GR_MODE_HIDDEN)
        return;
    const int32_t width = context->windowRect[2] - context->windowRect[0];
    const int32_t height = context->windowRect[3] - context->windowRect[1];
    // The full-screen style covers the display; the game learns the size as the size of a
    // maximised window.
    uint32_t sizeKind = WND_SIZE_MAXIMIZED;
    if (context->devMode == GR_MODE_FULLSCREEN) {
        ASSERTMSG(!context->windowRect[0], "!x");
        ASSERTMSG(!context->windowRect[1], "!y");
    } else {
        WndSetClientPos(context->devWindow, context->windowRect[0], context->windowRect[1]);
        WndSetClientSize(context->devWindow, width, height);
        sizeKind = WND_SIZE_RESTORED;
    }
    // The window systems report only changes of size: a window shown at the size it was made
    // with would never tell the game its size, and the game draws nothing until it knows it.
    // A minimised window keeps the empty size it reported, so the game does not draw into it.
    if (WndIsMinimized(context->devWindow))
        return;
    const OsWinMsg size = {context->devWindow, OS_WM_SIZE, sizeKind,
                           int32_t(uint32_t(width & 0xFFFF) | uint32_t(height) << 16), 0};
    DxWindowProc(context, &size);
}

void DxDeviceReleaseCursor(DxDeviceContext* context) {
    if (!context->cursorIcon)
        return;
    if (s_dxCursorShown == context->cursorIcon)
        s_dxCursorShown = nullptr;
    MemFree(context->cursorIcon);
    context->cursorIcon = nullptr;
}

namespace {

// The context's cursor picture from its cursor texture; none without a usable texture.
void DxWindowBuildCursorIcon(DxDeviceContext* context) {
    const uint32_t id = context->cursorTexture;
    if (id == DDI_INVALID_ID)
        return;
    // The renderer makes cursor textures 32 x 32; anything else would overrun the buffers.
    Coord2u dims = {0, 0};
    uint32_t levels = 0, flags = 0;
    if (!DdiTextureIsValid(id) || DdiTextureGetType(id) != DDI_TEXTURE_2D ||
        (DdiTextureGetUploadInfo(id, &dims, &levels, &flags),
         dims.x != GR_CURSOR_DIM || dims.y != GR_CURSOR_DIM)) {
        LogMsg(LOG_ERROR, "Cursor texture 0x%x is not a %ux%u texture: no cursor", id,
               GR_CURSOR_DIM, GR_CURSOR_DIM);
        return;
    }
    uint8_t alpha[DX_CURSOR_PIXELS];
    DdiTextureBlt(id, alpha, GR_FORMAT_A8, GR_CURSOR_DIM, 0);
    const bool deep = DxWindowIsDeep(context->displayMode.format);
    uint32_t colour[DX_CURSOR_PIXELS];
    DdiTextureBlt(id, colour, deep ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB565,
                  GR_CURSOR_DIM * (deep ? 4 : 2), 0);
    auto* icon = static_cast<uint32_t*>(MemAlloc(sizeof colour, 0, MEM_HERE));
    const auto* colour16 = reinterpret_cast<const uint16_t*>(colour);
    for (uint32_t i = 0; i < DX_CURSOR_PIXELS; ++i) {
        // The cursor's mask: a pixel of alpha below one half shows what lies under it.
        if (alpha[i] < 128) {
            icon[i] = 0;
            continue;
        }
        uint32_t rgb;
        if (deep) {
            rgb = colour[i] & 0xFFFFFF;
        } else {
            const uint32_t p = colour16[i];
            const uint32_t r = p >> 11 & 0x1F, g = p >> 5 & 0x3F, b = p & 0x1F;
            rgb = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        }
        icon[i] = 0xFF000000u | rgb;
    }
    context->cursorIcon = icon;
}

} // namespace

void DxDeviceBuildCursor(DxDeviceContext* context) {
    DxDeviceReleaseCursor(context);
    DxWindowBuildCursorIcon(context);
    if (context->cursorIcon) {
        DxWindowShowCursor(context);
    } else if (s_dxCursorOwner == context) {
        WndSetCursorImage(nullptr, 0, 0, 0, 0);
        s_dxCursorOwner = nullptr;
    }
}

uint32_t DxCmdCursor(DxDeviceContext* context, const DdiCmdCursor* cmd) {
    if (!(context->desc.caps & DX_CAP_HAL))
        return DDI_ERR_UNSUPPORTED;
    context->cursorTexture = cmd->textureId;
    context->cursorHotX = cmd->hotX;
    context->cursorHotY = cmd->hotY;
    DxDeviceBuildCursor(context);
    return DDI_OK;
}

uint32_t DxCmdIme(DxDeviceContext* context, const DdiCmdIme* cmd) {
    if (!context->devWindow)
        return DDI_OK;
    if (cmd->request > IME_CMD_COMPLETE_COMPOSITION)
        ErrAssertFail("No valid case for switch variable 'command'", __FILE__, __LINE__);
    ImeCommand(cmd->request, cmd->arg1, cmd->arg2);
    return DDI_OK;
}

uint32_t DxCmdDestroyWindow(DxDeviceContext* context) {
    if (context->devWindow) {
        DxWindowDestroy(context);
        ASSERTMSG(!context->devWindow, "!context->devWindow");
    }
    return DDI_OK;
}
