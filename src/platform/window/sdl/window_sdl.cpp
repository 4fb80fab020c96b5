// The SDL2 back end: SDL events become Windows-equivalent messages in the common queue.
#include "platform/window/window_local.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>
#include <map>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <poll.h>
#endif

static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_LCTRL == 0xE0 && SDL_SCANCODE_LANG1 == 0x90,
              "SDL scancodes are USB HID usages");

namespace {

struct SdlWindow {
    SDL_Window* window;
    bool stowed = false; // reported with an empty size: minimised or hidden
};

struct SdlGlContext {
    SDL_GLContext context;
    uintptr_t window;
};

struct SdlState {
    std::map<uintptr_t, SdlWindow> windows;
    std::map<uintptr_t, SdlGlContext> contexts;
    uintptr_t nextContext = 1;
    Uint32 timerEvent = 0;
    bool active = false;          // one of our windows has the keyboard focus
    SDL_Cursor* cursor = nullptr; // the picture set last, or none
    uintptr_t clipWindow = 0;     // the window the cursor is confined to, 0 none
    WndClickCounter clicks;
    // The display server's time of the press SDL reports next, when it told us.
    bool pressStamped = false;
    uint32_t pressTime = 0;
    WndQuietPump quiet;
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr; // the X connection of our windows, when SDL draws on X
#endif
};
SdlState s_sdl;

SDL_Window* Find(uintptr_t window) {
    auto it = s_sdl.windows.find(window);
    return it == s_sdl.windows.end() ? nullptr : it->second.window;
}

int32_t Point(int32_t x, int32_t y) {
    return int32_t((uint32_t(x) & 0xFFFF) | (uint32_t(y) & 0xFFFF) << 16);
}

void Push(uintptr_t window, uint32_t message, uint32_t wParam, int32_t lParam) {
    WndQueuePush(WndMsg{window, message, wParam, lParam});
}

void NoteDisplay(SDL_Window* w) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!s_sdl.display && SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11)
        s_sdl.display = info.info.x11.display;
#else
    (void)w;
#endif
}

// True when neither SDL nor the display has anything waiting: nothing queued in SDL, no event
// read from the display but not yet handled, and nothing to read on its connection. Without
// an X display it cannot be told, and the answer is false.
bool NothingWaiting() {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* d = s_sdl.display;
    if (!d || SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 0 ||
        QLength(d) != 0)
        return false;
    pollfd connection{ConnectionNumber(d), POLLIN, 0};
    return poll(&connection, 1, 0) == 0;
#else
    return false;
#endif
}

bool SdlInit() {
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Pictures of the plain windows arrive as finished pixels and go to the window's own
    // framebuffer. A GL-backed one would first make a trial GL context current on the
    // presenting thread, taking the drawing device's context from it (the server refuses the
    // switch on some displays). The game window draws through a GL context of its own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return false;
    // Committed text flows from the start, as character messages always do.
    SDL_StartTextInput();
    s_sdl = SdlState{};
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
}

void SdlShutdown() {
    for (auto& entry : s_sdl.contexts)
        SDL_GL_DeleteContext(entry.second.context);
    s_sdl.contexts.clear();
    if (s_sdl.cursor) {
        SDL_SetCursor(SDL_GetDefaultCursor());
        SDL_FreeCursor(s_sdl.cursor);
        s_sdl.cursor = nullptr;
    }
    for (auto& entry : s_sdl.windows)
        SDL_DestroyWindow(entry.second.window);
    s_sdl.windows.clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// What a window drawn with GL is made for: the drawing device draws into textures of its own and
// copies the finished picture into the window, so the window needs colour only. No alpha:
// a compositor would show the window through what the picture leaves in it.
void GlWindowAttributes() {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
}

uintptr_t SdlCreate(const WndCreateParams* params) {
    Uint32 flags = (params->flags & WND_FLAG_HIDDEN) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (params->flags & WND_FLAG_RESIZABLE)
        flags |= SDL_WINDOW_RESIZABLE;
    const char* title = params->title ? params->title : "";
    SDL_Window* w = nullptr;
    if (params->flags & WND_FLAG_GL) {
        GlWindowAttributes();
        w = SDL_CreateWindow(title, params->x, params->y, params->width, params->height,
                             flags | SDL_WINDOW_OPENGL);
    }
    // Without GL the window is made all the same: its pictures then come as pixels.
    if (!w)
        w = SDL_CreateWindow(title, params->x, params->y, params->width, params->height, flags);
    if (!w)
        return 0;
    const uintptr_t id = SDL_GetWindowID(w);
    s_sdl.windows[id] = SdlWindow{w};
    NoteDisplay(w);
    return id;
}

void SdlDestroy(uintptr_t window) {
    if (SDL_Window* w = Find(window)) {
        // A context cannot outlive the window it draws into.
        for (auto it = s_sdl.contexts.begin(); it != s_sdl.contexts.end();) {
            if (it->second.window == window) {
                SDL_GL_DeleteContext(it->second.context);
                it = s_sdl.contexts.erase(it);
            } else {
                ++it;
            }
        }
        SDL_DestroyWindow(w);
        s_sdl.windows.erase(window);
    }
}

bool SdlExists(uintptr_t window) {
    return Find(window) != nullptr;
}

bool SdlGetScreenRect(WndRect* rect) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(0, &r) != 0)
        return false;
    *rect = {r.x, r.y, r.x + r.w, r.y + r.h};
    return true;
}

bool SdlGetClientRect(uintptr_t window, WndRect* rect) {
    SDL_Window* w = Find(window);
    if (!w)
        return false;
    int x, y, width, height;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    *rect = {x, y, x + width, y + height};
    return true;
}

bool SdlSetClientPos(uintptr_t window, int32_t x, int32_t y) {
    SDL_Window* w = Find(window);
    if (!w)
        return false;
    SDL_SetWindowPosition(w, x, y);
    return true;
}

bool SdlIsMinimized(uintptr_t window) {
    SDL_Window* w = Find(window);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED);
}

void SdlMinimize(uintptr_t window) {
    if (SDL_Window* w = Find(window))
        SDL_MinimizeWindow(w);
}

void SdlRestore(uintptr_t window) {
    if (SDL_Window* w = Find(window))
        SDL_RestoreWindow(w);
}

void SdlShow(uintptr_t window, bool show) {
    if (SDL_Window* w = Find(window)) {
        if (show)
            SDL_ShowWindow(w);
        else
            SDL_HideWindow(w);
    }
}

bool SdlIsVisible(uintptr_t window) {
    SDL_Window* w = Find(window);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN);
}

int32_t SdlWindowDisplay(uintptr_t window) {
    SDL_Window* w = Find(window);
    if (!w)
        return -1;
    const int index = SDL_GetWindowDisplayIndex(w);
    return index < 0 ? 0 : index;
}

void SdlPresent(uintptr_t window, const uint8_t* pixels, uint32_t width, uint32_t height,
                uint32_t stride) {
    SDL_Window* w = Find(window);
    if (!w)
        return;
    SDL_Surface* target = SDL_GetWindowSurface(w);
    SDL_Surface* source =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), int(width), int(height),
                                           24, int(stride), SDL_PIXELFORMAT_BGR24);
    if (target && source) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_UpdateWindowSurface(w);
    }
    if (source)
        SDL_FreeSurface(source);
}

// --- GL contexts --------------------------------------------------------------------------

uintptr_t SdlGlCreateContext(uintptr_t window, uint32_t major, uint32_t minor) {
    SDL_Window* w = Find(window);
    if (!w || !(SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL))
        return 0;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, int(major));
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, int(minor));
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(w);
    if (!context)
        return 0;
    const uintptr_t id = s_sdl.nextContext++;
    s_sdl.contexts[id] = SdlGlContext{context, window};
    return id;
}

void SdlGlDestroyContext(uintptr_t context) {
    auto it = s_sdl.contexts.find(context);
    if (it == s_sdl.contexts.end())
        return;
    SDL_GL_DeleteContext(it->second.context);
    s_sdl.contexts.erase(it);
}

bool SdlGlSwapInterval(int32_t interval) {
    return SDL_GL_GetCurrentContext() && SDL_GL_SetSwapInterval(interval) == 0;
}

bool SdlGlSwap(uintptr_t window) {
    SDL_Window* w = Find(window);
    if (!w || !(SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL))
        return false;
    SDL_GL_SwapWindow(w);
    return true;
}

bool SdlDrawableSize(uintptr_t window, uint32_t* width, uint32_t* height) {
    SDL_Window* w = Find(window);
    if (!w)
        return false;
    int x = 0, y = 0;
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL)
        SDL_GL_GetDrawableSize(w, &x, &y);
    else
        SDL_GetWindowSize(w, &x, &y);
    *width = uint32_t(std::max(x, 0));
    *height = uint32_t(std::max(y, 0));
    return true;
}

// --- Events -------------------------------------------------------------------------------

void KeyEvent(const SDL_KeyboardEvent& e) {
    WndKeyRow row;
    if (!WndKeyFromUsage(uint32_t(e.keysym.scancode), &row))
        row = WndKeyRow{uint16_t(e.keysym.scancode), 0, 0, 0};
    // Letters and digits follow the user's layout; other keys keep the US virtual key.
    // The modifiers as they were when the key was pressed: the state now can lag behind keys
    // sent in one burst (Alt+Enter from another program) or be read afresh on a focus change.
    const Uint16 mods = e.keysym.mod;
    uint32_t vk = WndKeypadVk(row, (mods & KMOD_NUM) != 0);
    const SDL_Keycode code = e.keysym.sym;
    if (code >= 'a' && code <= 'z')
        vk = uint32_t(code - 'a' + 'A');
    else if (code >= '0' && code <= '9')
        vk = uint32_t(code);
    const bool down = e.state == SDL_PRESSED;
    const bool previous = !down || e.repeat;
    const bool alt = (mods & KMOD_ALT) != 0;
    // Alt itself and keys pressed with Alt (not with Ctrl too) are system keys, and so is F10.
    const bool sys = (alt && !(mods & KMOD_CTRL)) || vk == 0x12 || vk == 0x79;
    const uint32_t lParam = 1u | uint32_t(row.scan) << 16 | (row.extended ? 1u << 24 : 0u) |
                            (alt ? 1u << 29 : 0u) | (previous ? 1u << 30 : 0u) |
                            (down ? 0u : 1u << 31);
    const uint32_t message = sys ? (down ? WND_MSG_SYSKEYDOWN : WND_MSG_SYSKEYUP)
                                 : (down ? WND_MSG_KEYDOWN : WND_MSG_KEYUP);
    Push(e.windowID, message, vk, int32_t(lParam));
    // Text input leaves out what is typed with Alt: the system character comes from here.
    if (sys && down && alt && vk != 0x12 && code > 0 && code < 0x7F &&
        (code == '\r' || code >= ' '))
        Push(e.windowID, WND_MSG_SYSCHAR, uint32_t(code), int32_t(lParam));
}

// SDL counts clicks by when it reads them; the display server's own stamp is kept instead
// where there is one.
void StampPress(const SDL_SysWMmsg* msg) {
#if defined(SDL_VIDEO_DRIVER_X11)
    // Buttons 4 to 7 are the wheel's, which SDL reports as no press.
    if (msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == ButtonPress &&
        (msg->msg.x11.event.xbutton.button < 4 || msg->msg.x11.event.xbutton.button > 7)) {
        s_sdl.pressStamped = true;
        s_sdl.pressTime = uint32_t(msg->msg.x11.event.xbutton.time);
    }
#else
    (void)msg;
#endif
}

void ButtonEvent(const SDL_MouseButtonEvent& e) {
    const bool down = e.state == SDL_PRESSED;
    bool twice = false;
    if (down) {
        const uint32_t time = s_sdl.pressStamped ? s_sdl.pressTime : e.timestamp;
        twice = s_sdl.clicks.Press(e.button, time, e.x, e.y);
        s_sdl.pressStamped = false;
    }
    uint32_t message = 0;
    uint32_t wParam = 0;
    switch (e.button) {
    case SDL_BUTTON_LEFT:
        message = down ? (twice ? WND_MSG_LBUTTONDBLCLK : WND_MSG_LBUTTONDOWN) : WND_MSG_LBUTTONUP;
        break;
    case SDL_BUTTON_MIDDLE:
        message = down ? (twice ? WND_MSG_MBUTTONDBLCLK : WND_MSG_MBUTTONDOWN) : WND_MSG_MBUTTONUP;
        break;
    case SDL_BUTTON_RIGHT:
        message = down ? (twice ? WND_MSG_RBUTTONDBLCLK : WND_MSG_RBUTTONDOWN) : WND_MSG_RBUTTONUP;
        break;
    case SDL_BUTTON_X1:
    case SDL_BUTTON_X2:
        message = down ? (twice ? WND_MSG_XBUTTONDBLCLK : WND_MSG_XBUTTONDOWN) : WND_MSG_XBUTTONUP;
        wParam = (e.button == SDL_BUTTON_X1 ? 1u : 2u) << 16;
        break;
    default:
        return;
    }
    Push(e.windowID, message, wParam, Point(e.x, e.y));
}

void WindowEvent(const SDL_WindowEvent& e) {
    const uintptr_t window = e.windowID;
    switch (e.event) {
    case SDL_WINDOWEVENT_MOVED:
        Push(window, WND_MSG_MOVE, 0, Point(e.data1, e.data2));
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        Push(window, WND_MSG_SIZE, 0, Point(e.data1, e.data2));
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        Push(window, WND_MSG_SYSCOMMAND, WND_SC_MAXIMIZE, 0);
        break;
    // A window nobody can see reports an empty size, as a minimised one does, so that the game
    // draws nothing into it; seen again, it reports its size.
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN: {
        auto it = s_sdl.windows.find(window);
        if (it != s_sdl.windows.end() && !it->second.stowed) {
            it->second.stowed = true;
            Push(window, WND_MSG_SIZE, WND_SIZE_MINIMIZED, 0);
        }
        break;
    }
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN: {
        auto it = s_sdl.windows.find(window);
        if (it == s_sdl.windows.end() || !it->second.stowed)
            break;
        const Uint32 flags = SDL_GetWindowFlags(it->second.window);
        if ((flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_MINIMIZED)) {
            it->second.stowed = false;
            int width, height;
            SDL_GetWindowSize(it->second.window, &width, &height);
            Push(window, WND_MSG_SIZE, WND_SIZE_RESTORED, Point(width, height));
        }
        break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
        Push(window, WND_MSG_PAINT, 0, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Push(window, WND_MSG_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_LEAVE:
        if (WndTakeLeaveRequest(window))
            Push(window, WND_MSG_MOUSELEAVE, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (!s_sdl.active)
            Push(window, WND_MSG_ACTIVATEAPP, 1, 0);
        s_sdl.active = true;
        Push(window, WND_MSG_ACTIVATE, 1, 0);
        Push(window, WND_MSG_SETFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Push(window, WND_MSG_KILLFOCUS, 0, 0);
        Push(window, WND_MSG_ACTIVATE, 0, 0);
        // Focus moving to another of our windows arrives as a gain right after.
        s_sdl.active = false;
        Push(window, WND_MSG_ACTIVATEAPP, 0, 0);
        break;
    default:
        break;
    }
}

void SdlPump() {
    // SDL's own pump reads the display's connection four times over when nothing came; a
    // frame of an idle player asks the connection once, and SDL's timed work still runs.
    const uint32_t now = SDL_GetTicks();
    if (!s_sdl.quiet.Due(now, NothingWaiting()))
        return;
    bool any = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        any = true;
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            KeyEvent(e.key);
            break;
        case SDL_TEXTINPUT:
            WndFeedText(e.text.windowID, e.text.text);
            break;
        case SDL_TEXTEDITING:
            WndFeedComposition(e.edit.windowID, e.edit.text);
            break;
        case SDL_MOUSEMOTION:
            Push(e.motion.windowID, WND_MSG_MOUSEMOVE, 0, Point(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            ButtonEvent(e.button);
            break;
        case SDL_SYSWMEVENT:
            StampPress(e.syswm.msg);
            break;
        case SDL_MOUSEWHEEL: {
            int x, y;
            SDL_GetGlobalMouseState(&x, &y);
            const int32_t delta = e.wheel.y * 120;
            Push(e.wheel.windowID, WND_MSG_MOUSEWHEEL, uint32_t(delta & 0xFFFF) << 16, Point(x, y));
            break;
        }
        case SDL_WINDOWEVENT:
            WindowEvent(e.window);
            break;
        case SDL_DISPLAYEVENT:
            // A display came, went or turned: every window hears of it, as on the system.
            for (const auto& entry : s_sdl.windows)
                Push(entry.first, WND_MSG_DISPLAYCHANGE, 0, 0);
            break;
        default:
            break;
        }
    }
    s_sdl.quiet.Pumped(now, any);
}

bool SdlWait(uint32_t ms) {
    SDL_WaitEventTimeout(nullptr, int(ms));
    return true;
}

uint32_t SdlNow() {
    return SDL_GetTicks();
}

void SdlSetCapture(uintptr_t window) {
    if (Find(window))
        SDL_CaptureMouse(SDL_TRUE);
}

void SdlReleaseCapture() {
    SDL_CaptureMouse(SDL_FALSE);
}

int SdlGetCursorPos(WndPoint* point) {
    int x, y;
    SDL_GetGlobalMouseState(&x, &y);
    *point = {x, y};
    return 1;
}

int SdlSetCursorPos(int32_t x, int32_t y) {
    return SDL_WarpMouseGlobal(x, y) == 0 ? 1 : 0;
}

void SdlShowCursor(int show) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void SdlSetCursorImage(const uint32_t* argb, uint32_t width, uint32_t height, int32_t hotX,
                       int32_t hotY) {
    SDL_Cursor* cursor = nullptr;
    if (argb) {
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), int(width), int(height),
                                               32, int(width * 4), SDL_PIXELFORMAT_ARGB8888);
        if (!surface)
            return;
        cursor = SDL_CreateColorCursor(surface, hotX, hotY);
        SDL_FreeSurface(surface);
        if (!cursor)
            return;
    }
    SDL_SetCursor(cursor ? cursor : SDL_GetDefaultCursor());
    if (s_sdl.cursor)
        SDL_FreeCursor(s_sdl.cursor);
    s_sdl.cursor = cursor;
}

uint32_t SdlAsyncKeyState(uint32_t vk) {
    // Modifiers and the few keys asked for, by their physical keys.
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    auto down = [&](SDL_Scancode a, SDL_Scancode b) {
        return (a < count && keys[a]) || (b < count && keys[b]);
    };
    bool isDown = false;
    switch (vk) {
    case 0x10:
        isDown = down(SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT);
        break;
    case 0x11:
        isDown = down(SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL);
        break;
    case 0x12:
        isDown = down(SDL_SCANCODE_LALT, SDL_SCANCODE_RALT);
        break;
    case 0x20:
        isDown = down(SDL_SCANCODE_SPACE, SDL_SCANCODE_SPACE);
        break;
    case 0x27:
        isDown = down(SDL_SCANCODE_RIGHT, SDL_SCANCODE_RIGHT);
        break;
    default:
        return WndGetKeyState(vk) & 0x8000;
    }
    return isDown ? 0x8000 : 0;
}

void SdlTextInput(bool on) {
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

bool SdlSetClipboard(const char* utf8) {
    return SDL_SetClipboardText(utf8) == 0;
}

size_t SdlGetClipboard(char* out, size_t capacity) {
    char* text = SDL_GetClipboardText();
    if (!text)
        return 0;
    const size_t length = WndCopyUtf8(text, out, capacity);
    SDL_free(text);
    return length;
}

int SdlMessageBox(uintptr_t owner, const char* title, const char* text, uint32_t type) {
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if ((type & 0xF) == WND_MB_YESNO) {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, WND_ID_YES, "Yes"};
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, WND_ID_NO, "No"};
    } else if ((type & 0xF) == WND_MB_OKCANCEL) {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, WND_ID_OK, "OK"};
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, WND_ID_CANCEL, "Cancel"};
    } else {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
                                SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                            WND_ID_OK, "OK"};
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if ((type & 0xF0) == WND_MB_ICONERROR)
        flags = SDL_MESSAGEBOX_ERROR;
    else if ((type & 0xF0) == WND_MB_ICONWARNING)
        flags = SDL_MESSAGEBOX_WARNING;
    const SDL_MessageBoxData data = {flags, Find(owner), title, text, count, buttons, nullptr};
    int chosen = 0;
    if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0)
        return buttons[count - 1].buttonid; // no box or closed: the escape answer
    return chosen;
}

bool SdlDisplayRects(int32_t display, WndRect* monitor, WndRect* work) {
    SDL_Rect m, u;
    if (display >= SDL_GetNumVideoDisplays() || SDL_GetDisplayBounds(display, &m) != 0)
        return false;
    if (SDL_GetDisplayUsableBounds(display, &u) != 0)
        u = m;
    *monitor = {m.x, m.y, m.x + m.w, m.y + m.h};
    *work = {u.x, u.y, u.x + u.w, u.y + u.h};
    return true;
}

// The window manager draws the frame: before the window is first shown some do not say how
// large it is, and the margins read as zero.
bool SdlFrameMargins(uintptr_t window, WndRect* margins) {
    SDL_Window* w = Find(window);
    if (!w)
        return false;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    *margins = {left, top, right, bottom};
    return true;
}

bool SdlSetClientSize(uintptr_t window, int32_t width, int32_t height) {
    SDL_Window* w = Find(window);
    if (!w || (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP))
        return false;
    SDL_SetWindowSize(w, width, height);
    return true;
}

// Full screen takes the display's own mode, so the desktop is not switched; SDL keeps the
// windowed place and size and gives them back when the window leaves full screen.
bool SdlSetStyle(uintptr_t window, uint32_t style) {
    SDL_Window* w = Find(window);
    if (!w)
        return false;
    if (style == WND_STYLE_FULLSCREEN) {
        // Without a window manager nothing carries out the full-screen request: the window is
        // first made a frameless one over its display, which is what full screen looks like.
        SDL_Rect bounds;
        const int display = SDL_GetWindowDisplayIndex(w);
        if (!(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) &&
            SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) == 0) {
            SDL_SetWindowBordered(w, SDL_FALSE);
            SDL_SetWindowPosition(w, bounds.x, bounds.y);
            SDL_SetWindowSize(w, bounds.w, bounds.h);
        }
        return SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    }
    if (SDL_SetWindowFullscreen(w, 0) != 0)
        return false;
    SDL_SetWindowBordered(w, style == WND_STYLE_FRAMED ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(w, SDL_FALSE);
    return true;
}

bool SdlSetTitle(uintptr_t window, const char* utf8) {
    SDL_Window* w = Find(window);
    if (!w)
        return false;
    SDL_SetWindowTitle(w, utf8);
    return true;
}

bool SdlClipCursor(uintptr_t window, const WndRect* client) {
    if (!client) {
        for (auto& entry : s_sdl.windows)
            SDL_SetWindowMouseRect(entry.second.window, nullptr);
        s_sdl.clipWindow = 0;
        return true;
    }
    SDL_Window* w = Find(window);
    if (!w)
        return false;
    const SDL_Rect r = {client->left, client->top, client->right - client->left,
                        client->bottom - client->top};
    if (SDL_SetWindowMouseRect(w, &r) != 0)
        return false;
    s_sdl.clipWindow = window;
    return true;
}

bool SdlGetClip(WndRect* screen) {
    SDL_Window* w = s_sdl.clipWindow ? Find(s_sdl.clipWindow) : nullptr;
    const SDL_Rect* r = w ? SDL_GetWindowMouseRect(w) : nullptr;
    if (!r)
        return false;
    int x, y;
    SDL_GetWindowPosition(w, &x, &y);
    *screen = {x + r->x, y + r->y, x + r->x + r->w, y + r->y + r->h};
    return true;
}

// Linux desktops keep their accessibility settings to themselves: there is no sticky-keys hot
// key here to switch off, and saying so lets the caller leave the settings alone.
bool SdlGetStickyKeys(uint32_t*) {
    return false;
}
bool SdlSetStickyKeys(uint32_t) {
    return false;
}

// Nothing lowers this program's scheduling priority on Linux, so it is normal already; raising
// it back from a lower one would need a privilege the program does not have.
void SdlNormalPriority() {}

void SdlRaise(uintptr_t window) {
    if (SDL_Window* w = Find(window))
        SDL_RaiseWindow(w);
}

} // namespace

const WndBackendProcs g_wndSdl = {
    .init = SdlInit,
    .shutdown = SdlShutdown,
    .create = SdlCreate,
    .destroy = SdlDestroy,
    .exists = SdlExists,
    .getScreenRect = SdlGetScreenRect,
    .getClientRect = SdlGetClientRect,
    .setClientPos = SdlSetClientPos,
    .isMinimized = SdlIsMinimized,
    .minimize = SdlMinimize,
    .restore = SdlRestore,
    .present = SdlPresent,
    .pump = SdlPump,
    .wait = SdlWait,
    .nowMs = SdlNow,
    .skipTo = nullptr,
    .setCapture = SdlSetCapture,
    .releaseCapture = SdlReleaseCapture,
    .getCursorPos = SdlGetCursorPos,
    .setCursorPos = SdlSetCursorPos,
    .showCursor = SdlShowCursor,
    .asyncKeyState = SdlAsyncKeyState,
    .textInput = SdlTextInput,
    .setClipboard = SdlSetClipboard,
    .getClipboard = SdlGetClipboard,
    .messageBox = SdlMessageBox,
    .setCursorImage = SdlSetCursorImage,
    .show = SdlShow,
    .isVisible = SdlIsVisible,
    .windowDisplay = SdlWindowDisplay,
    .displayRects = SdlDisplayRects,
    .frameMargins = SdlFrameMargins,
    .setClientSize = SdlSetClientSize,
    .setStyle = SdlSetStyle,
    .setTitle = SdlSetTitle,
    .clipCursor = SdlClipCursor,
    .getClip = SdlGetClip,
    .getStickyKeys = SdlGetStickyKeys,
    .setStickyKeys = SdlSetStickyKeys,
    .normalPriority = SdlNormalPriority,
    .raise = SdlRaise,
    .glCreateContext = SdlGlCreateContext,
    .glDestroyContext = SdlGlDestroyContext,
    .glSwapInterval = SdlGlSwapInterval,
    .glSwap = SdlGlSwap,
    .drawableSize = SdlDrawableSize,
};
