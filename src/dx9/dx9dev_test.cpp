#include "os/winmsg.h"
#include "dx9/dx9_test_util.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9settings.h"
#include "dx9/dx9window.h"
#include "gr/perf.h"
#include "platform/d3d9/d3d9gl.h"
#include "platform/window/window.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using dxtest::Buffer;

// A renderer device over this back end: the core's metrics and modes are the real ones.
class DxDevTest : public dxtest::DxDeviceTest {
  protected:
    void TearDown() override {
        DxSetClock(nullptr);
        DxDeviceTest::TearDown();
    }
    // Creates the renderer device; `validate` sends its first settings, which make the
    // Direct3D device.
    DxDeviceContext* Open(bool validate = true) {
        m_device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
        EXPECT_TRUE(m_device);
        if (!m_device)
            return nullptr;
        DxDeviceContext* c = DxContextGet(DxContextTableSize() - 1);
        EXPECT_NE(c, nullptr);
        if (validate) {
            EXPECT_TRUE(GrDeviceValidate(m_device));
        }
        return c;
    }
    uint32_t Send(DxDeviceContext* c, Buffer& b) { return b.Run(c->ddiId); }
    uint32_t Settings(DxDeviceContext* c, uint32_t word) {
        Buffer b;
        b.Add<DdiCmdSettings>(DDI_CMD_SETTINGS)->dirty = word;
        return Send(c, b);
    }
    void SetMetric(uint32_t mode, uint32_t metric, uint32_t value) {
        GrDeviceSetModeMetric(m_device, mode, metric, value);
    }
};

TEST_F(DxDevTest, FirstSettingsCreateTheDevice) {
    DxDeviceContext* c = Open(false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->device, nullptr);
    D9CheckLogClear();
    ASSERT_TRUE(GrDeviceValidate(m_device));
    ASSERT_NE(c->device, nullptr);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_CREATE_DEVICE), 1u);
    // Hardware vertex processing on a pure device first.
    EXPECT_EQ(D9CheckBehaviour(c->device),
              uint32_t(D9_CREATE_HARDWARE_VERTEXPROCESSING | D9_CREATE_PUREDEVICE));
    D9PresentParams p = D9CheckPresentParams(c->device);
    EXPECT_EQ(p.windowed, 1u);
    EXPECT_EQ(p.backBufferFormat, uint32_t(D9_FMT_X8R8G8B8));
    EXPECT_EQ(p.autoDepthStencilFormat, uint32_t(D9_FMT_D24S8));
    // Without a size of its own the window keeps the work area it was made over.
    EXPECT_EQ(p.backBufferWidth, 1024u);
    EXPECT_EQ(p.backBufferHeight, 768u);
    EXPECT_EQ(p.deviceWindow, c->devWindow);
    EXPECT_EQ(p.presentationInterval, uint32_t(D9_PRESENT_INTERVAL_DEFAULT));
    EXPECT_EQ(c->hasStencil, 1u);
    EXPECT_EQ(c->devLost, 0);
    EXPECT_EQ(c->texBudget, c->desc.videoMemory);
    EXPECT_EQ(D9CheckRenderState(c->device, D9_RS_NORMALIZENORMALS), 1u);
    EXPECT_EQ(D9CheckRenderState(c->device, D9_RS_DITHERENABLE), 0u);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_CAPS), c->desc.caps | DX_CAP_STENCIL);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WIDTH), 1024u);
    EXPECT_EQ(GrDeviceGetMetric(m_device, 18), 0x10DEu);
    EXPECT_EQ(GrDeviceGetMetric(m_device, 22), 60u); // desktop refresh rate
}

// The window is made hidden and shown by the mode's first settings; its procedure keeps the
// user's moves and sizes in the mode's metrics, but not a maximise or our own updates.
TEST_F(DxDevTest, DeviceWindowShowsAndKeepsTheUsersPlacement) {
    DxDeviceContext* c = Open(false);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(WndIsVisible(c->devWindow));
    ASSERT_TRUE(GrDeviceValidate(m_device));
    EXPECT_TRUE(WndIsVisible(c->devWindow));
    const struct {
        uint32_t message, wParam;
        int32_t lParam;
        bool updating;
        uint32_t width, height, x, y;
    } cases[] = {
        {OS_WM_SIZE, 0, (300 << 16) | 400, false, 400, 300, 0, 0},
        {OS_WM_SIZE, 2, (100 << 16) | 200, false, 400, 300, 0, 0}, // maximised
        {OS_WM_SIZE, 0, (100 << 16) | 200, true, 400, 300, 0, 0},  // during an update
        {OS_WM_MOVE, 0, int32_t(0x0010u << 16 | 25), false, 400, 300, 25, 16},
        // A title bar above the work area is brought back into it by the next settings.
        {OS_WM_MOVE, 0, int32_t(0xFFF6u << 16 | 25), false, 400, 300, 25, 0},
    };
    for (const auto& k : cases) {
        const OsWinMsg msg = {c->devWindow, k.message, k.wParam, k.lParam, 0};
        s_dxUpdating = k.updating;
        DxWindowProc(c, &msg);
        s_dxUpdating = false;
        EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WIDTH), k.width);
        EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_HEIGHT), k.height);
        if (k.message == OS_WM_MOVE) {
            EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WINDOW_X), k.x);
            EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WINDOW_Y), k.y);
        }
    }
}

// With a window that reaches a screen (SDL, here its dummy driver) and a GL context, the back
// end draws with GL: its frames are presented into the device window.
TEST_F(DxDevTest, DrawsWithGlWhenTheWindowReachesAScreen) {
    if (!WndBackendBuilt(WND_BACKEND_SDL) || !D9GlAvailable())
        GTEST_SKIP() << "no SDL window stand-in or no GL context here";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    WndShutdown();
    const bool sdl = WndInit(WND_BACKEND_SDL);
    unsetenv("SDL_VIDEODRIVER");
    if (!sdl) {
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
        GTEST_SKIP() << "SDL cannot start here";
    }
    static uintptr_t s_window;
    static uint32_t s_pixel;
    D9GlHost host = {
        .log = [](const char*) {},
        .present = nullptr,
        .screen = [](uint32_t*, uint32_t*) { return false; },
        .contextCreate = nullptr,
        .contextDestroy = nullptr,
        .swapInterval = nullptr,
        .swap = nullptr,
        .drawableSize = nullptr,
    };
    host.present = [](uintptr_t window, const uint8_t* bgr, uint32_t, uint32_t, uint32_t) {
        s_window = window;
        s_pixel = uint32_t(bgr[0]) | uint32_t(bgr[1]) << 8 | uint32_t(bgr[2]) << 16;
        return true;
    };
    D9GlSetHost(&host);
    DxBindUnload();
    DxDeviceContext* c = Open();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->device, nullptr);
    D9AdapterIdentifier id;
    ASSERT_EQ(DxBindGet()->GetAdapterIdentifier(0, &id), D9_OK);
    EXPECT_EQ(strncmp(id.description, "OpenGL", 6), 0) << id.description;
    EXPECT_EQ(c->device->Clear(D9_CLEAR_TARGET, 0xFF336699u, 1.0f, 0), D9_OK);
    EXPECT_EQ(EndFrame(c), 0u);
    EXPECT_EQ(s_window, c->devWindow);
    EXPECT_EQ(s_pixel, 0x336699u);
    HandleClose(m_device);
    m_device = nullptr;
    DxBindUnload();
    D9GlSetHost(nullptr);
}

TEST_F(DxDevTest, CreationFallsBackAndFailsSoftly) {
    // Neither depth format works: the settings are refused and the device stays lost.
    D9CheckFailCall(D9_CALL_CREATE_DEVICE, 1, D9Result(D9_ERR_NOTAVAILABLE), 6);
    DxDeviceContext* c = Open(false);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(GrDeviceValidate(m_device));
    EXPECT_EQ(c->device, nullptr);
    EXPECT_EQ(c->devLost, 1);
    // The next attempt succeeds; the pure device fails once so the plain one is taken.
    D9CheckFailCall(D9_CALL_CREATE_DEVICE, 1, D9Result(D9_ERR_NOTAVAILABLE), 1);
    EXPECT_TRUE(GrDeviceValidate(m_device));
    ASSERT_NE(c->device, nullptr);
    EXPECT_EQ(D9CheckBehaviour(c->device), uint32_t(D9_CREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_EQ(c->devLost, 0);
}

TEST_F(DxDevTest, WindowedD16OnlyAndSoftwareVertexProcessing) {
    D9CheckAdapter* a = Adapter();
    a->identifier.vendorId = 0x10DE;
    a->identifier.driverVersion = dxtest::Ver(5, 13, 1, 1000); // below 6.0: 16-bit depth
    a->caps.vertexShaderVersion = 0;
    DxDeviceContext* c = Open();
    ASSERT_NE(c->device, nullptr);
    EXPECT_EQ(D9CheckPresentParams(c->device).autoDepthStencilFormat, uint32_t(D9_FMT_D16));
    EXPECT_EQ(c->hasStencil, 0u);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & DX_CAP_STENCIL, 0u);
    // The platform refuses a pure device with software vertex processing; the plain one is
    // taken.
    EXPECT_EQ(D9CheckBehaviour(c->device), uint32_t(D9_CREATE_SOFTWARE_VERTEXPROCESSING));
}

TEST_F(DxDevTest, FullScreenColourDepthAndMultisampling) {
    DxDeviceContext* c = Open();
    struct Case {
        uint32_t bits, written, format, dither;
    };
    for (Case k : {Case{24, 32, D9_FMT_X8R8G8B8, 0}, Case{16, 16, D9_FMT_R5G6B5, 1}}) {
        SCOPED_TRACE(k.bits);
        SetMetric(GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, k.bits);
        SetMetric(GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, 3); // 4 samples
        GrDeviceSetMode(m_device, GR_MODE_FULLSCREEN);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        D9PresentParams p = D9CheckPresentParams(c->device);
        EXPECT_EQ(p.windowed, 0u);
        EXPECT_EQ(p.backBufferFormat, k.format);
        EXPECT_EQ(p.multiSampleType, 4u);
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS),
                  k.written);
        EXPECT_EQ(D9CheckRenderState(c->device, D9_RS_DITHERENABLE), k.dither);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
    }
}

TEST_F(DxDevTest, EndFramePresentsCountsAndCapsTheRate) {
    DxDeviceContext* c = Open();
    static uint64_t s_now;
    static std::vector<uint32_t> s_sleeps;
    s_now = 1000;
    s_sleeps.clear();
    DxClock clock = {
        .nowMs = [] { return s_now; },
        .sleepMs = [](uint32_t ms) { s_sleeps.push_back(ms); },
    };
    DxSetClock(&clock);
    SetMetric(GR_MODE_WINDOWED, GR_METRIC_MAX_FPS, 60);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    EXPECT_EQ(c->frameInterval, 16u);
    EXPECT_EQ(EndFrame(c), 0u);
    EXPECT_EQ(D9CheckFrames(c->device), 1u);
    s_now += 5;
    EXPECT_EQ(EndFrame(c), 0u);
    EXPECT_EQ(s_sleeps, std::vector<uint32_t>{11});
    // Skipping the present neither presents nor sleeps, but counts the frame.
    uint32_t frame = c->frameNumber;
    EXPECT_EQ(EndFrame(c, 1), 0u);
    EXPECT_EQ(D9CheckFrames(c->device), 2u);
    EXPECT_EQ(s_sleeps.size(), 1u);
    EXPECT_EQ(c->frameNumber, frame + 1);
    c->frameNumber = 0xFFFFFFFF;
    EndFrame(c, 1);
    EXPECT_EQ(c->frameNumber, 1u);
    SetMetric(GR_MODE_WINDOWED, GR_METRIC_MAX_FPS, 0);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    EXPECT_EQ(c->frameInterval, 0u);
}

TEST_F(DxDevTest, LostDeviceIsResetAtTheNextScene) {
    DxDeviceContext* c = Open();
    ID9Device* device = c->device;
    ASSERT_EQ(DxDeviceBeginScene(c), 0u);
    D9CheckLoseDevice(device);
    // The present finds the loss; the buffer does not fail.
    EXPECT_EQ(EndFrame(c), 0u);
    EXPECT_EQ(c->devLost, 1);
    // While the platform refuses the reset the scene cannot open.
    EXPECT_EQ(DxDeviceBeginScene(c), uint32_t(DDI_ERR_DEVICE_LOST));
    EXPECT_EQ(c->devLost, 1);
    D9CheckAllowReset(device);
    D9CheckLogClear();
    EXPECT_EQ(DxDeviceBeginScene(c), 0u);
    EXPECT_EQ(c->devLost, 0);
    EXPECT_EQ(c->device, device); // reset, not recreated
    EXPECT_EQ(D9CheckCallCount(D9_CALL_RESET), 1u);
    EXPECT_FALSE(D9CheckIsLost(device));
    EXPECT_TRUE(D9CheckInScene(device));
    EXPECT_EQ(EndFrame(c), 0u);
}

TEST_F(DxDevTest, ResetDeviceCommand) {
    DxDeviceContext* c = Open();
    ASSERT_EQ(DxDeviceBeginScene(c), 0u);
    D9CheckLogClear();
    Buffer b;
    b.Add<DdiCmdPresent>(DDI_CMD_PRESENT);
    EXPECT_EQ(Send(c, b), 0u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_RESET), 1u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_PRESENT), 0u);
    EXPECT_FALSE(D9CheckInScene(c->device));
    // With the no-reset flag only the scene ends.
    ASSERT_EQ(DxDeviceBeginScene(c), 0u);
    c->desc.compatFlags |= COMPAT_NO_RESET;
    D9CheckLogClear();
    EXPECT_EQ(Send(c, b), 0u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_RESET), 0u);
    EXPECT_FALSE(D9CheckInScene(c->device));
}

TEST_F(DxDevTest, DisableCapsAndPublishedCaps) {
    DxDeviceContext* c = Open();
    Buffer b;
    b.Add<DdiCmdDisableCaps>(DDI_CMD_DISABLE_CAPS)->caps = DX_CAP_VS_11;
    EXPECT_EQ(Send(c, b), 0u);
    uint32_t caps = GrDeviceGetMetric(m_device, GR_METRIC_CAPS);
    EXPECT_EQ(caps & (DX_CAP_VS_11 | DX_CAP_VS_CONSTANTS), 0u);
    EXPECT_NE(caps & DX_CAP_PS_11, 0u);
    // Called directly: a death test's child runs on a thread that does not own the back end.
    DdiCmdDisableCaps bad = {{uint32_t(sizeof bad), DDI_CMD_DISABLE_CAPS}, DX_CAP_HAL};
    EXPECT_DEATH(DxCmdDisableCaps(c, &bad), "cmd.disabledDevCaps & allowDisable");
}

TEST_F(DxDevTest, SettingsWordActsByBit) {
    DxDeviceContext* c = Open();
    // Position only: moved, not reset.
    D9CheckLogClear();
    SetMetric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, 40);
    SetMetric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, 30);
    EXPECT_EQ(Settings(c, 0x400), 0u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_RESET), 0u);
    WndRect r;
    ASSERT_TRUE(WndGetClientRect(c->devWindow, &r));
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 30);
    // Size: reset with the new back buffer.
    SetMetric(GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800);
    SetMetric(GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 600);
    EXPECT_EQ(Settings(c, 0x2000), 0u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_RESET), 1u);
    EXPECT_EQ(D9CheckPresentParams(c->device).backBufferWidth, 800u);
    EXPECT_EQ(c->backBufferHeight, 600u);
    // Shader quality and filtering.
    SetMetric(GR_MODE_WINDOWED, GR_METRIC_SHADER_LEVEL, 1);
    SetMetric(GR_MODE_WINDOWED, 14, 1);
    EXPECT_EQ(Settings(c, 0x1000 | 0x20000), 0u);
    EXPECT_EQ(c->shaderQuality, 1);
    EXPECT_EQ(c->trilinear, 1u);
    // A reset the platform refuses answers 1 and leaves the device lost.
    D9CheckFailCall(D9_CALL_RESET, 1, D9Result(D9_ERR_DEVICELOST), 2);
    EXPECT_EQ(Settings(c, 0x2000), 1u);
    EXPECT_EQ(c->devLost, 1);
    D9CheckAllowReset(c->device);
    EXPECT_EQ(Settings(c, DX_SET_MODE), 0u);
    EXPECT_EQ(c->devLost, 0);
}

TEST_F(DxDevTest, ForcedFullScreenIsHandedBack) {
    Adapter()->identifier.vendorId = 0x1234;
    DxDeviceContext* c = Open(false);
    c->desc.compatFlags |= COMPAT_FORCE_FULLSCREEN;
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    EXPECT_EQ(c->devMode, uint32_t(GR_MODE_FULLSCREEN));
    EXPECT_EQ(GrDeviceGetMode(m_device), uint32_t(GR_MODE_FULLSCREEN));
    EXPECT_EQ(D9CheckPresentParams(c->device).windowed, 0u);
}

TEST_F(DxDevTest, GammaRamp) {
    uint16_t ramp[256];
    DxGammaRamp(0x10000, ramp);
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(ramp[i], 257 * i);
    DxGammaRamp(0, ramp);
    EXPECT_EQ(ramp[128], 257u * 128);
    DxGammaRamp(0x20000, ramp); // gamma 2: square root
    EXPECT_EQ(ramp[0], 0u);
    EXPECT_EQ(ramp[255], 65535u);
    EXPECT_NEAR(ramp[64], std::sqrt(64.0 / 255) * 65535, 2.0);

    DxDeviceContext* c = Open();
    D9GammaRamp identity;
    for (uint32_t i = 0; i < 256; ++i)
        identity.red[i] = identity.green[i] = identity.blue[i] = uint16_t(257 * i);
    c->device->SetGammaRamp(&identity);
    SetMetric(GR_MODE_WINDOWED, GR_METRIC_GAMMA, 0x10000);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    D9GammaRamp now;
    c->device->GetGammaRamp(&now);
    EXPECT_EQ(now.red[255], 0xFFFEu);
    EXPECT_EQ(now.blue[255], 0xFFFEu);
    EXPECT_EQ(now.green[254], 257u * 254);
    // Without full-screen gamma nothing is set.
    c->desc.caps &= ~DX_CAP_FULLSCREEN_GAMMA;
    D9CheckLogClear();
    SetMetric(GR_MODE_WINDOWED, GR_METRIC_GAMMA, 0x18000);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_GAMMA_RAMP), 0u);
}

} // namespace
