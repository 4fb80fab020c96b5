#include "dx9/dx9bind.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "dx9/dx9enum.h"
#include "platform/d3d9/d3d9gl.h"
#include "platform/window/window.h"

#include <cstdio>

namespace {

// Draws with GL when the device window can reach a screen (the SDL window stand-in) and a GL
// context can be made; otherwise the checking device, headless.
ID9Object* CreateObject() {
    if (WndGetBackend() == WND_BACKEND_SDL && D9GlAvailable()) {
        if (ID9Object* gl = D9GlCreate()) {
            LogMsg(LOG_INFO, "Drawing with GL");
            return gl;
        }
    }
    return D9Create();
}

class CDxBinding {
  public:
    ~CDxBinding() {
        ASSERTMSG(!m_refCount, "!m_refCount");
        Unload();
    }

    // The platform library is part of the process here; creating the object is the load.
    bool Load() {
        if (!m_d3d) {
            m_d3d = CreateObject();
            if (!m_d3d)
                return false;
            DxEnumAdapters(m_d3d);
        }
        return true;
    }

    void Unload() {
        DxEnumClear();
        if (m_d3d) {
            m_d3d->Release();
            m_d3d = nullptr;
        }
    }

    ID9Object* m_d3d = nullptr;
    uint32_t m_refCount = 0;
};

CDxBinding s_binding;

} // namespace

ID9Object* DxBindGet() {
    return s_binding.Load() ? s_binding.m_d3d : nullptr;
}

uint32_t DxBindAddRef() {
    ++s_binding.m_refCount;
    return s_binding.Load() ? 1 : 0;
}

void DxBindRelease() {
    ASSERTMSG(s_binding.m_refCount, "m_refCount");
    if (!--s_binding.m_refCount)
        s_binding.Unload();
}

uint32_t DxBindRefCount() {
    return s_binding.m_refCount;
}

void DxBindUnload() {
    ASSERTMSG(!s_binding.m_refCount, "!m_refCount");
    s_binding.Unload();
}

void DxCheckResult(D9Result result, const char* file, unsigned line) {
    if (!D9Failed(result))
        return;
    static char s_text[64];
    snprintf(s_text, sizeof s_text, "!FAILED(result), result = 0x%x", uint32_t(result));
    ErrAssertFail(s_text, file, line);
}
