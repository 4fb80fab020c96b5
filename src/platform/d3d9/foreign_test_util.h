// Test support for both devices: a texture object that no device made, which every call that
// takes a texture must refuse.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace d9test {

class ForeignTexture final : public ID9Texture {
  public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    uint32_t GetLevelCount() override { return 1; }
    uint32_t SetLOD(uint32_t) override { return 0; }
    uint32_t SetPriority(uint32_t) override { return 0; }
    void PreLoad() override {}
    D9Result GetLevelDesc(uint32_t, D9SurfaceDesc*) override { return Refused(); }
    D9Result LockRect(uint32_t, D9LockedRect*, const D9Rect*, uint32_t) override {
        return Refused();
    }
    D9Result UnlockRect(uint32_t) override { return Refused(); }
    D9Result AddDirtyRect(const D9Rect*) override { return Refused(); }
    D9Result GetSurfaceLevel(uint32_t, ID9Surface**) override { return Refused(); }

  private:
    static D9Result Refused() { return D9Result(D9_ERR_INVALIDCALL); }
};

} // namespace d9test
