// The process's GL context: EGL without a surface (Mesa's surfaceless platform, else the
// default display), so that drawing needs no window and works without a display. Devices draw
// into their own framebuffers and hand finished pictures to the window stand-in. A device
// whose window can carry a GL context (the host makes it) draws there instead.
#include "platform/d3d9/gl/gl_local.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace d9gl {

namespace {

struct GlContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    bool tried = false;
    bool ok = false;
    uint32_t devices = 0;
    uint32_t windowDevices = 0; // devices drawing in a window's own context
    // The renderer's name, read while the context was first current.
    char renderer[128] = {};
};
GlContext s_gl;
// The threads that probe the context and the one that draws are not the same.
std::recursive_mutex s_glLock;

void DefaultLog(const char* text) {
    fprintf(stderr, "%s\n", text);
}
bool DefaultPresent(uintptr_t, const uint8_t*, uint32_t, uint32_t, uint32_t) {
    static bool s_said = false;
    if (!s_said) {
        s_said = true;
        GlLog("GL device: no window to show pictures in");
    }
    return false;
}
bool DefaultScreen(uint32_t*, uint32_t*) {
    return false;
}
const D9GlHost DEFAULT_HOST = {
    .log = DefaultLog,
    .present = DefaultPresent,
    .screen = DefaultScreen,
    .contextCreate = nullptr,
    .contextDestroy = nullptr,
    .swapInterval = nullptr,
    .swap = nullptr,
    .drawableSize = nullptr,
};
const D9GlHost* s_host = &DEFAULT_HOST;

EGLDisplay OpenDisplay() {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
        EGLDisplay display =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major, minor;
        if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) {
            return display;
        }
    }
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major, minor;
    if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) {
        return display;
    }
    return EGL_NO_DISPLAY;
}

} // namespace

void GlLog(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    s_host->log(text);
}

const D9GlHost& GlHost() {
    return *s_host;
}

bool GlContextMake() {
    std::lock_guard<std::recursive_mutex> hold(s_glLock);
    if (s_gl.windowDevices) {
        // Made current here, it would take the thread from the window's context.
        GlLog("GL device: a device draws into a window; no off-screen device beside it");
        return false;
    }
    if (s_gl.tried) {
        if (s_gl.ok && eglGetCurrentContext() != s_gl.context &&
            !eglMakeCurrent(s_gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s_gl.context)) {
            // Drawing without the context would fail call by call with no reason given.
            GlLog("GL device: the GL context is in use on another thread (error 0x%x)",
                  unsigned(eglGetError()));
            return false;
        }
        return s_gl.ok;
    }
    s_gl.tried = true;
    s_gl.display = OpenDisplay();
    if (s_gl.display == EGL_NO_DISPLAY) {
        GlLog("GL device: no EGL display (error 0x%x)", unsigned(eglGetError()));
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        GlLog("GL device: EGL has no desktop GL");
        GlContextDrop();
        return false;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    s_gl.context = eglCreateContext(s_gl.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (s_gl.context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(s_gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s_gl.context)) {
        GlLog("GL device: no GL 3.3 core context without a surface (error 0x%x)",
              unsigned(eglGetError()));
        GlContextDrop();
        return false;
    }
    s_gl.ok = true;
    if (const GLubyte* name = glGetString(GL_RENDERER)) {
        snprintf(s_gl.renderer, sizeof(s_gl.renderer), "%s", reinterpret_cast<const char*>(name));
    }
    return true;
}

std::unique_lock<std::recursive_mutex> GlContextHold() {
    return std::unique_lock<std::recursive_mutex>(s_glLock);
}

bool GlContextProbe() {
    std::lock_guard<std::recursive_mutex> hold(s_glLock);
    // A live device keeps the context on its own thread: it works, and is not taken from it.
    // One drawing in a window's context shows that GL works as well.
    if ((s_gl.ok && s_gl.devices) || s_gl.windowDevices) {
        return true;
    }
    const bool made = GlContextMake();
    GlContextLetGo();
    return made;
}

bool GlContextRenderer(char* out, size_t size) {
    std::lock_guard<std::recursive_mutex> hold(s_glLock);
    if (!s_gl.ok || !s_gl.renderer[0] || !size)
        return false;
    snprintf(out, size, "%s", s_gl.renderer);
    return true;
}

void GlContextLetGo() {
    std::lock_guard<std::recursive_mutex> hold(s_glLock);
    if (!s_gl.devices && s_gl.ok && eglGetCurrentContext() == s_gl.context) {
        eglMakeCurrent(s_gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

void GlContextDeviceAdded() {
    std::lock_guard<std::recursive_mutex> hold(s_glLock);
    ++s_gl.devices;
}

void GlContextDeviceRemoved() {
    std::lock_guard<std::recursive_mutex> hold(s_glLock);
    if (s_gl.devices) {
        --s_gl.devices;
    }
    GlContextLetGo();
}

void GlContextDrop() {
    std::lock_guard<std::recursive_mutex> hold(s_glLock);
    if (s_gl.display != EGL_NO_DISPLAY) {
        eglMakeCurrent(s_gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (s_gl.context != EGL_NO_CONTEXT) {
            eglDestroyContext(s_gl.display, s_gl.context);
        }
        eglTerminate(s_gl.display);
    }
    s_gl.display = EGL_NO_DISPLAY;
    s_gl.context = EGL_NO_CONTEXT;
    s_gl.ok = false;
    s_gl.renderer[0] = 0;
}

uintptr_t GlWindowContextMake(uintptr_t window) {
    std::lock_guard<std::recursive_mutex> hold(s_glLock);
    if (!window || s_gl.devices || !s_host->contextCreate) {
        return 0;
    }
    // The process's context leaves this thread first: the window's takes its place.
    GlContextLetGo();
    const uintptr_t context = s_host->contextCreate(window);
    if (context) {
        ++s_gl.windowDevices;
    }
    return context;
}

void GlWindowContextDrop(uintptr_t context) {
    std::lock_guard<std::recursive_mutex> hold(s_glLock);
    if (s_host->contextDestroy) {
        s_host->contextDestroy(context);
    }
    if (s_gl.windowDevices) {
        --s_gl.windowDevices;
    }
}

bool GlHostSwapInterval(int32_t interval) {
    return s_host->swapInterval && s_host->swapInterval(interval);
}

bool GlHostSwap(uintptr_t window) {
    return s_host->swap && s_host->swap(window);
}

bool GlHostDrawableSize(uintptr_t window, uint32_t* width, uint32_t* height) {
    return window && s_host->drawableSize && s_host->drawableSize(window, width, height);
}

bool GlContextExists() {
    std::lock_guard<std::recursive_mutex> hold(s_glLock);
    return s_gl.ok;
}

} // namespace d9gl

void D9GlSetHost(const D9GlHost* host) {
    d9gl::s_host = host ? host : &d9gl::DEFAULT_HOST;
}

const D9GlHost* D9GlGetHost() {
    return d9gl::s_host;
}
