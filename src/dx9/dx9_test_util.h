// Test support of the back end: every test starts from one default checking adapter, no
// binding and no cached video-memory figure, and ends with every device object freed.
#pragma once

#include "os/ime/osime.h"
#include "os/osinput.h"
#include "base/rtl/handle.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9compat.h"
#include "dx9/dx9ddi.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9enum.h"
#include "dx9/dx9shader.h"
#include "dx9/dx9shcache.h"
#include "dx9/dx9shconst.h"
#include "gr/perf.h"
#include "platform/d3d9/d3d9check.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace dxtest {

constexpr uint64_t Ver(uint64_t p, uint64_t v, uint64_t s, uint64_t b) {
    return p << 48 | v << 32 | s << 16 | b;
}

// Sets the matrix constants `map` names as the draw code does for an item of one transform
// group (3x4, by rows) under a view and projection met for the first time.
inline void SetItemMatrices(DxDeviceContext* context, const uint32_t* map, uint32_t transformId,
                            const float view[4][4], const float proj[4][4],
                            const float groups[12]) {
    DxItemTransforms item = {};
    item.transformId = transformId;
    memcpy(item.view, view, sizeof item.view);
    memcpy(item.projection, proj, sizeof item.projection);
    item.groups = groups;
    item.groupCount = 1;
    DxDrawMatrices state = {};
    state.transformId = 0xFFFFFFFFu;
    IDxDrawSetMatrices(context, &state, &item, map);
}

class DxTest : public testing::Test {
  protected:
    void SetUp() override {
        DxBindUnload();
        D9CheckReset();
        DxEnumResetVideoMemory();
        DxDiagSetProbe(nullptr);
        DxCompatSetOsVersion(0);
    }
    void TearDown() override {
        // What the device windows filed in the input queue, and the input-method layer.
        ImeResetForTest();
        OsInputResetForTest();
        EXPECT_EQ(DxBindRefCount(), 0u);
        DxBindUnload();
        DxDiagSetProbe(nullptr);
        DxCompatSetOsVersion(0);
        EXPECT_EQ(D9CheckLiveObjects(), 0u);
    }
    D9CheckAdapter* Adapter(uint32_t index = 0) { return D9CheckGetAdapter(index); }
    // The list as a fresh binding builds it.
    DxDeviceDesc Desc(uint32_t index = 0) {
        DxBindUnload();
        EXPECT_NE(DxBindGet(), nullptr);
        DxDeviceDesc d = {};
        EXPECT_TRUE(DxEnumGetAdapter(index, &d));
        return d;
    }
};

// A renderer device over the back end with its Direct3D device made and a shader cache.
class DxContextTest : public DxTest {
  protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
        GrDdiResetChoice();
        DxInstall();
        m_device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
        m_c = DxContextGet(DxContextTableSize() - 1);
        ASSERT_NE(m_c, nullptr);
        ASSERT_TRUE(GrDeviceValidate(m_device)); // the first settings make the device
        ASSERT_NE(m_c->device, nullptr);
        if (!m_c->shaderCache)
            m_c->shaderCache = IDxShaderCacheCreate(m_c->device);
        D9CheckLogClear();
    }
    void TearDown() override {
        if (m_c && m_c->device) {
            m_c->device->SetVertexShader(nullptr);
            m_c->device->SetPixelShader(nullptr);
            m_c->curVertexShader = nullptr;
            m_c->curPixelShader = nullptr;
        }
        if (m_c)
            IDxShaderDestroyAll(m_c); // the shader objects, then the cache they hold data in
        if (m_device)
            HandleClose(m_device);
        GrDdiSetEntry(GR_INTERFACE_D3D9, nullptr);
        GrDdiResetChoice();
        WndShutdown();
        DxTest::TearDown();
    }
    // Sets a device metric in every mode.
    void SetMetric(uint32_t metric, uint32_t value) {
        for (uint32_t mode : {GR_MODE_FULLSCREEN, GR_MODE_HIDDEN, GR_MODE_WINDOWED})
            GrDeviceSetModeMetric(m_device, mode, metric, value);
    }

    HGrDevice m_device = nullptr;
    DxDeviceContext* m_c = nullptr;
};

// Builds a command buffer of records back to back.
class Buffer {
  public:
    template <class T> T* Add(uint32_t type, uint32_t bytes = sizeof(T)) {
        size_t at = m_bytes.size();
        m_bytes.resize(at + bytes);
        auto* head = reinterpret_cast<DdiCmdHead*>(m_bytes.data() + at);
        head->bytes = bytes;
        head->type = type;
        m_offsets.push_back(at);
        return reinterpret_cast<T*>(head);
    }
    template <class T> T* At(size_t index) {
        return reinterpret_cast<T*>(m_bytes.data() + m_offsets[index]);
    }
    uint32_t Run(uint32_t ddiId) {
        return DdiEntry(ddiId, uint32_t(m_bytes.size()), m_bytes.data());
    }

  private:
    std::vector<uint8_t> m_bytes;
    std::vector<size_t> m_offsets;
};

// A renderer device over this back end, its Direct3D device made by the first settings.
class DxDeviceTest : public DxTest {
  protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
        GrDdiResetChoice();
        DxInstall();
        GrPerfReset();
    }
    void TearDown() override {
        if (m_device)
            HandleClose(m_device);
        EXPECT_EQ(DxContextTableSize(), 0u);
        GrDdiSetEntry(GR_INTERFACE_D3D9, nullptr);
        GrDdiResetChoice();
        WndShutdown();
        DxTest::TearDown();
    }
    DxDeviceContext* Open(uint32_t width = 800, uint32_t height = 600) {
        m_device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
        EXPECT_TRUE(m_device);
        DxDeviceContext* c = DxContextGet(DxContextTableSize() - 1);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
        EXPECT_TRUE(GrDeviceValidate(m_device));
        EXPECT_NE(c->device, nullptr);
        return c;
    }
    uint32_t EndFrame(DxDeviceContext* c, uint32_t skip = 0) {
        Buffer b;
        b.Add<DdiCmdEndFrame>(DDI_CMD_END_FRAME)->deviceReset = skip;
        return b.Run(c->ddiId);
    }

    HGrDevice m_device = nullptr;
};

} // namespace dxtest
