#include "os/ime/osime.h"
#include "os/osinput.h"
#include "os/winmsg.h"
#include "os/winsys.h"
#include "dx9/dx9_test_util.h"
#include "dx9/dx9settings.h"
#include "dx9/dx9window.h"
#include "gr/gr_test_util.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "gr/texture.h"
#include "platform/ime/ime.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using dxtest::Buffer;

class DxWindowTest : public dxtest::DxDeviceTest {
  protected:
    void SetUp() override {
        ImeSimReset();
        DxDeviceTest::SetUp();
        IGrTextureInstall();
    }
    void TearDown() override {
        for (HGrTexture t : m_textures)
            HandleClose(t);
        DxDeviceTest::TearDown();
        ImeSimReset();
    }
    void Send(DxDeviceContext* c, uint32_t message, uint32_t wParam, int32_t lParam) {
        const OsWinMsg msg = {c->devWindow, message, wParam, lParam, 0};
        DxWindowProc(c, &msg);
    }
    uint32_t FullScreenMetric(uint32_t metric) {
        return GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, metric);
    }
    // A 32 x 32 ARGB cursor texture of one pixel value.
    uint32_t CursorTexture(uint32_t pixel) {
        uint8_t** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {32, 32}, 1, nullptr);
        auto* words = reinterpret_cast<uint32_t*>(bits[0]);
        for (uint32_t i = 0; i < 32 * 32; ++i)
            words[i] = pixel;
        HGrTexture t = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {32, 32}, 1,
                                       GR_TEXTURE_CURSOR | GR_TEXTURE_TRANSFER_OWNERSHIP);
        EXPECT_TRUE(t);
        m_textures.push_back(t);
        return grtest::IdOf(t, GR_KEY_TEXTURE);
    }
    uint32_t Cursor(DxDeviceContext* c, uint32_t id, int32_t x, int32_t y) {
        Buffer b;
        auto* r = b.Add<DdiCmdCursor>(DDI_CMD_CURSOR);
        r->textureId = id;
        r->hotX = x;
        r->hotY = y;
        return b.Run(c->ddiId);
    }
    uint32_t Ime(DxDeviceContext* c, uint32_t request, uint32_t arg1, uint32_t arg2) {
        Buffer b;
        auto* r = b.Add<DdiCmdIme>(DDI_CMD_IME);
        r->request = request;
        r->arg1 = arg1;
        r->arg2 = arg2;
        return b.Run(c->ddiId);
    }

    std::vector<HGrTexture> m_textures;
};

// Alt+Enter (a system character that the default procedure turns into the keyboard's menu
// request) toggles full screen; Alt alone and Alt with another key are swallowed; a
// maximise request restores a minimised window and goes full screen.
TEST_F(DxWindowTest, AltEnterAndMaximiseSwitchTheMode) {
    DxDeviceContext* c = Open(800, 600);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->devMode, uint32_t(GR_MODE_WINDOWED));
    const struct {
        uint32_t message, wParam;
        int32_t lParam;
        uint32_t mode; // after the message
        uint32_t resets;
    } steps[] = {
        {WND_MSG_SYSCHAR, '\r', 0, GR_MODE_FULLSCREEN, 1},
        {WND_MSG_SYSCOMMAND, WND_SC_KEYMENU, 0, GR_MODE_FULLSCREEN, 0}, // Alt alone
        {WND_MSG_SYSCHAR, 'x', 0, GR_MODE_FULLSCREEN, 0},
        {WND_MSG_SYSCOMMAND, WND_SC_KEYMENU | 3, '\r', GR_MODE_WINDOWED, 1},
        {WND_MSG_SYSCOMMAND, WND_SC_MAXIMIZE, 0, GR_MODE_FULLSCREEN, 1},
    };
    for (const auto& s : steps) {
        if (s.wParam == WND_SC_MAXIMIZE)
            WndMinimize(c->devWindow);
        D9CheckLogClear();
        const uint32_t queued = OsInputQueueBytesForTest();
        Send(c, s.message, s.wParam, s.lParam);
        EXPECT_EQ(c->devMode, s.mode) << s.message << " " << s.lParam;
        EXPECT_EQ(GrDeviceGetMode(m_device), s.mode);
        EXPECT_EQ(D9CheckCallCount(D9_CALL_RESET), s.resets);
        EXPECT_EQ(D9CheckPresentParams(c->device).windowed, s.mode == GR_MODE_WINDOWED ? 1u : 0u);
        EXPECT_FALSE(WndIsMinimized(c->devWindow));
        // The game sees every message of its shown window.
        EXPECT_GT(OsInputQueueBytesForTest(), queued);
    }
}

// Full screen at a refresh rate the display refuses is tried again at the display's rate; when
// that fails too, the window goes back to windowed and the stored rate is kept.
TEST_F(DxWindowTest, AltEnterRetriesAtTheDisplaysRefreshRate) {
    DxDeviceContext* c = Open(800, 600);
    ASSERT_NE(c, nullptr);
    GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 75);
    // Both depth formats are tried for each attempt.
    D9CheckFailCall(D9_CALL_RESET, 1, D9Result(D9_ERR_NOTAVAILABLE), 2);
    Send(c, WND_MSG_SYSCHAR, '\r', 0);
    EXPECT_EQ(c->devMode, uint32_t(GR_MODE_FULLSCREEN));
    EXPECT_EQ(c->devLost, 0);
    EXPECT_EQ(D9CheckPresentParams(c->device).fullScreenRefreshRate, 0u);
    EXPECT_EQ(FullScreenMetric(GR_METRIC_REFRESH_RATE), 0u);

    Send(c, WND_MSG_SYSCHAR, '\r', 0);
    ASSERT_EQ(c->devMode, uint32_t(GR_MODE_WINDOWED));
    GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 75);
    D9CheckFailCall(D9_CALL_RESET, 1, D9Result(D9_ERR_NOTAVAILABLE), 4);
    Send(c, WND_MSG_SYSCHAR, '\r', 0);
    EXPECT_EQ(c->devMode, uint32_t(GR_MODE_WINDOWED));
    EXPECT_EQ(GrDeviceGetMode(m_device), uint32_t(GR_MODE_WINDOWED));
    EXPECT_EQ(c->devLost, 0);
    EXPECT_EQ(D9CheckPresentParams(c->device).windowed, 1u);
    EXPECT_EQ(FullScreenMetric(GR_METRIC_REFRESH_RATE), 75u);
}

// A change of the desktop's display mode resets a windowed device at once, or after the update
// that is running; a full-screen device only reads the desktop again.
TEST_F(DxWindowTest, DisplayChangeResetsAWindowedDevice) {
    DxDeviceContext* c = Open(800, 600);
    ASSERT_NE(c, nullptr);
    const struct {
        bool fullScreen, updating;
        uint32_t resets, pending;
    } cases[] = {
        {false, false, 1, 0},
        {false, true, 0, DX_SET_DISPLAY_CHANGE},
        {true, false, 0, 0},
    };
    for (const auto& k : cases) {
        c->pendingSettings = 0;
        if (k.fullScreen && c->devMode != GR_MODE_FULLSCREEN)
            Send(c, WND_MSG_SYSCHAR, '\r', 0);
        ASSERT_EQ(c->devMode, uint32_t(k.fullScreen ? GR_MODE_FULLSCREEN : GR_MODE_WINDOWED));
        D9CheckLogClear();
        s_dxUpdating = k.updating;
        Send(c, WND_MSG_DISPLAYCHANGE, 32, 768 << 16 | 1024);
        s_dxUpdating = false;
        EXPECT_EQ(D9CheckCallCount(D9_CALL_RESET), k.resets) << k.fullScreen << k.updating;
        EXPECT_EQ(c->pendingSettings, k.pending) << k.fullScreen << k.updating;
        EXPECT_GE(D9CheckCallCount(D9_CALL_GET_ADAPTER_DISPLAY_MODE), k.updating ? 0u : 1u);
    }
    c->pendingSettings = 0;
}

// A window moved onto another display asks for a reset there at the next settings; a move on
// the same display only moves.
TEST_F(DxWindowTest, MovingOntoAnotherDisplayAsksForAReset) {
    const WndRect second = {1024, 0, 2048, 768};
    WndHeadlessSetDisplays(&second, 1);
    DxDeviceContext* c = Open(400, 300);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->monitor, DX_MONITOR_PRIMARY);
    const struct {
        int32_t x, y;
        uint32_t resets;
        uintptr_t monitor;
    } moves[] = {
        {100, 50, 0, DX_MONITOR_PRIMARY},
        {1300, 40, 1, DX_MONITOR_PRIMARY + 1},
        {1500, 60, 0, DX_MONITOR_PRIMARY + 1},
    };
    for (const auto& m : moves) {
        ASSERT_TRUE(WndSetClientPos(c->devWindow, m.x, m.y));
        D9CheckLogClear();
        Send(c, OS_WM_MOVE, 0, m.y << 16 | m.x);
        EXPECT_TRUE(GrDeviceValidate(m_device)); // sends the settings the move marked
        EXPECT_EQ(D9CheckCallCount(D9_CALL_RESET), m.resets) << m.x;
        EXPECT_EQ(c->monitor, m.monitor) << m.x;
        EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WINDOW_X), uint32_t(m.x));
        EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WIDTH), 400u);
    }
    // Without the window every monitor query answers the primary display, unless asked not to.
    EXPECT_EQ(DxMonitorFromWindow(0x7777, DX_MONITOR_DEFAULTTONEAREST), DX_MONITOR_PRIMARY);
    EXPECT_EQ(DxMonitorFromWindow(0x7777, DX_MONITOR_DEFAULTTOPRIMARY), DX_MONITOR_PRIMARY);
    EXPECT_EQ(DxMonitorFromWindow(0x7777, DX_MONITOR_DEFAULTTONULL), 0u);
}

// The window system destroying the device window (the end of the frame that consumed a close)
// leaves the context hidden and windowless, ends the message loop with the last shown window,
// and the device can still be destroyed.
TEST_F(DxWindowTest, DestroyingTheLastShownWindowEndsTheMessageLoop) {
    DxDeviceContext* c = Open(400, 300);
    ASSERT_NE(c, nullptr);
    const uintptr_t window = c->devWindow;
    ASSERT_EQ(s_dxDeviceWindowCount, 1u);
    Send(c, OS_WM_CLOSE, 0, 0);
    EXPECT_TRUE(WndExists(window)); // the engine decides
    OsWindowDestroy(window);
    EXPECT_FALSE(WndExists(window));
    EXPECT_EQ(c->devWindow, 0u);
    EXPECT_EQ(c->monitor, 0u);
    EXPECT_EQ(c->devMode, uint32_t(GR_MODE_HIDDEN));
    EXPECT_EQ(s_dxDeviceWindowCount, 0u);
    WndHeadlessStats stats;
    WndHeadlessGetStats(&stats);
    EXPECT_EQ(stats.normalPriority, 1u);
    WndMsg msg;
    ASSERT_EQ(WndPeekMessage(&msg), 1);
    EXPECT_EQ(msg.message, uint32_t(WND_MSG_QUIT));
    EXPECT_EQ(msg.wParam, 0u);
    // Commands that need the window do nothing now.
    Buffer b;
    b.Add<DdiCmdHead>(DDI_CMD_DESTROY_WINDOW);
    EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    EXPECT_EQ(Ime(c, IME_CMD_ENABLE, 0, 0), DDI_OK);
    EXPECT_FALSE(ImeIsEnabledForTest());
}

// The windowed rectangle stays on the window's display: no wider than the work area, its title
// bar within it, at the work area's corner when asked, or the whole work area or display for
// the frameless styles; the rectangle is published back as the mode's metrics.
TEST_F(DxWindowTest, WindowedRectangleKeepsToTheWorkArea) {
    WndHeadlessSetWorkArea({0, 0, 1024, 728}); // a 40-pixel panel below
    WndHeadlessSetFrameMargins({8, 31, 8, 8});
    DxDeviceContext* c = Open(400, 300);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->frameMargins[1], 31);
    const struct {
        const char* name;
        int32_t x, y;
        uint32_t width, height, windowStyle, word;
        WndRect rect;
    } cases[] = {
        {"fits", 100, 80, 400, 300, 0, 0x400, {100, 80, 500, 380}},
        {"larger than the work area", 0, 0, 2000, 2000, 0, 0x400, {0, 31, 1024, 728}},
        {"off the top left", -5000, -300, 400, 300, 0, 0x400, {-369, 31, 31, 331}},
        {"off the bottom right", 5000, 5000, 400, 300, 0, 0x400, {993, 728, 1393, 1028}},
        {"at the work area's corner", 500, 500, 400, 300, 0, 0x80000 | 0x2400, {0, 31, 400, 331}},
        {"frameless over the work area", 100, 80, 400, 300, 1, 0x400, {0, 0, 1024, 728}},
        {"frameless over the display", 100, 80, 400, 300, 2, 0x400, {0, 0, 1024, 768}},
    };
    for (const auto& k : cases) {
        // A change of the windowed style also asks for the work area's corner: it goes first.
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, k.windowStyle);
        ASSERT_TRUE(GrDeviceValidate(m_device)) << k.name;
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, uint32_t(k.x));
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, uint32_t(k.y));
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, k.width);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, k.height);
        ASSERT_TRUE(GrDeviceValidate(m_device)) << k.name;
        DxDeviceCalcWindowRect(c, k.word);
        DxDeviceMoveWindow(c);
        const int32_t* r = c->windowRect;
        EXPECT_EQ((std::vector<int32_t>{r[0], r[1], r[2], r[3]}),
                  (std::vector<int32_t>{k.rect.left, k.rect.top, k.rect.right, k.rect.bottom}))
            << k.name;
        WndRect client;
        ASSERT_TRUE(WndGetClientRect(c->devWindow, &client));
        EXPECT_EQ(client.left, k.rect.left) << k.name;
        EXPECT_EQ(client.bottom, k.rect.bottom) << k.name;
        EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WINDOW_Y), uint32_t(k.rect.top)) << k.name;
        EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WIDTH),
                  uint32_t(k.rect.right - k.rect.left))
            << k.name;
        uint32_t style = 99;
        ASSERT_TRUE(WndHeadlessGetWindow(c->devWindow, &style, nullptr));
        EXPECT_EQ(style, k.windowStyle ? uint32_t(WND_STYLE_PLAIN) : uint32_t(WND_STYLE_FRAMED))
            << k.name;
    }
}

// The game learns the window's size from every placement, in both modes, even when the window
// system has no change to report (the window was made at that size): until then it draws
// nothing.
TEST_F(DxWindowTest, EveryPlacementTellsTheGameTheClientSize) {
    OsInputResetForTest();
    DxDeviceContext* c = Open(400, 300);
    ASSERT_NE(c, nullptr);
    const auto lastSize = [] {
        OsInputRecord record = {};
        WndPoint size = {-1, -1};
        while (OsInputGet(&record)) {
            if (record.type == OS_INPUT_WINDOW_SIZE)
                size = {record.x, record.y};
            record = OsInputRecord{};
        }
        return size;
    };
    WndPoint size = lastSize();
    EXPECT_EQ(size.x, 400);
    EXPECT_EQ(size.y, 300);
    // Placed again at the same size: the window system says nothing, the device does.
    DxDeviceCalcWindowRect(c, 0x400);
    DxDeviceMoveWindow(c);
    size = lastSize();
    EXPECT_EQ(size.x, 400);
    EXPECT_EQ(size.y, 300);
    // Minimised, a placement (a settings change) must not tell the game a size to draw at.
    WndMinimize(c->devWindow);
    ASSERT_TRUE(WndIsMinimized(c->devWindow));
    lastSize();
    DxDeviceCalcWindowRect(c, 0x400);
    DxDeviceMoveWindow(c);
    size = lastSize();
    EXPECT_EQ(size.x, -1) << size.y;
    WndRestore(c->devWindow);
    GrDeviceSetMode(m_device, GR_MODE_FULLSCREEN);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    size = lastSize();
    EXPECT_EQ(uint32_t(size.x), FullScreenMetric(GR_METRIC_WIDTH));
    EXPECT_EQ(uint32_t(size.y), FullScreenMetric(GR_METRIC_HEIGHT));
    OsInputResetForTest();
}

// Full screen is a window over the whole display, above the others; going back puts the framed
// window where it was. The title follows the device's.
TEST_F(DxWindowTest, FullScreenCoversTheDisplayAndBackRestoresTheWindow) {
    const WndRect second = {1024, 0, 2304, 1024};
    WndHeadlessSetDisplays(&second, 1);
    DxDeviceContext* c = Open(400, 300);
    ASSERT_NE(c, nullptr);
    const char* title = nullptr;
    ASSERT_TRUE(WndHeadlessGetWindow(c->devWindow, nullptr, &title));
    EXPECT_STREQ(title, "Untitled");
    GrDeviceSetTitle(m_device, u"Halcyra");
    // The player drags the window onto the second display.
    ASSERT_TRUE(WndSetClientPos(c->devWindow, 1300, 100));
    Send(c, OS_WM_MOVE, 0, 100 << 16 | 1300);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    ASSERT_TRUE(WndHeadlessGetWindow(c->devWindow, nullptr, &title));
    EXPECT_STREQ(title, "Halcyra");
    const WndRect placed = {1300, 100, 1700, 400};
    const struct {
        uint32_t mode, style;
        WndRect client;
    } steps[] = {
        {GR_MODE_FULLSCREEN, WND_STYLE_FULLSCREEN, second},
        {GR_MODE_WINDOWED, WND_STYLE_FRAMED, placed},
        {GR_MODE_FULLSCREEN, WND_STYLE_FULLSCREEN, second},
        {GR_MODE_WINDOWED, WND_STYLE_FRAMED, placed},
    };
    for (const auto& k : steps) {
        Send(c, WND_MSG_SYSCHAR, '\r', 0);
        ASSERT_EQ(c->devMode, k.mode);
        uint32_t style = 99;
        ASSERT_TRUE(WndHeadlessGetWindow(c->devWindow, &style, nullptr));
        EXPECT_EQ(style, k.style);
        WndRect client;
        ASSERT_TRUE(WndGetClientRect(c->devWindow, &client));
        EXPECT_EQ(
            (std::vector<int32_t>{client.left, client.top, client.right, client.bottom}),
            (std::vector<int32_t>{k.client.left, k.client.top, k.client.right, k.client.bottom}))
            << k.mode;
        EXPECT_TRUE(WndIsVisible(c->devWindow));
    }
}

// The display keeps its own mode: in full screen the back buffer is the size of the display the
// window covers, whatever full-screen size the metrics ask for, and the game learns that size.
TEST_F(DxWindowTest, FullScreenBackBufferIsTheDisplaysSize) {
    const WndRect second = {1024, 0, 2304, 1024};
    WndHeadlessSetDisplays(&second, 1);
    DxDeviceContext* c = Open(400, 300);
    ASSERT_NE(c, nullptr);
    GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 800);
    GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, 600);
    const struct {
        int32_t x;
        uint32_t width, height;
    } cases[] = {{100, 1024, 768}, {1300, 1280, 1024}};
    for (const auto& k : cases) {
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        ASSERT_TRUE(WndSetClientPos(c->devWindow, k.x, 100));
        Send(c, OS_WM_MOVE, 0, 100 << 16 | k.x);
        GrDeviceSetMode(m_device, GR_MODE_FULLSCREEN);
        ASSERT_TRUE(GrDeviceValidate(m_device)) << k.x;
        const D9PresentParams p = D9CheckPresentParams(c->device);
        EXPECT_EQ(p.backBufferWidth, k.width) << k.x;
        EXPECT_EQ(p.backBufferHeight, k.height) << k.x;
        EXPECT_EQ(FullScreenMetric(GR_METRIC_WIDTH), k.width) << k.x;
        EXPECT_EQ(FullScreenMetric(GR_METRIC_HEIGHT), k.height) << k.x;
    }
}

// A window manager frames the window only once it is shown: the title bar measured then keeps
// the window inside the work area.
TEST_F(DxWindowTest, TitleBarMeasuredOnceShownKeepsTheWindowOnTheWorkArea) {
    WndHeadlessSetWorkArea({0, 0, 1024, 728});
    DxDeviceContext* c = Open(1024, 728);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->windowRect[3], 728);
    WndHeadlessSetFrameMargins({4, 24, 4, 4});
    Send(c, OS_WM_MOVE, 0, 24 << 16 | 4);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    EXPECT_EQ(c->frameMargins[1], 24);
    EXPECT_EQ(c->windowRect[1], 24);
    EXPECT_EQ(c->windowRect[3], 728);
    EXPECT_EQ(D9CheckPresentParams(c->device).backBufferHeight, 704u);
}

// A frameless window covers its area; when the window manager gives it another size it becomes
// an ordinary window of that size, with a back buffer of that size.
TEST_F(DxWindowTest, FramelessWindowResizedByTheUserBecomesAnOrdinaryWindow) {
    DxDeviceContext* c = Open(400, 300);
    ASSERT_NE(c, nullptr);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 2);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    EXPECT_EQ(D9CheckPresentParams(c->device).backBufferWidth, 1024u);
    // Placed again at its own size (our own report), it stays frameless.
    Send(c, OS_WM_SIZE, 0, 768 << 16 | 1024);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_BORDERLESS), 2u);
    ASSERT_TRUE(WndSetClientSize(c->devWindow, 640, 480));
    Send(c, OS_WM_SIZE, 0, 480 << 16 | 640);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_BORDERLESS), 0u);
    const D9PresentParams p = D9CheckPresentParams(c->device);
    EXPECT_EQ(p.backBufferWidth, 640u);
    EXPECT_EQ(p.backBufferHeight, 480u);
    uint32_t style = 99;
    ASSERT_TRUE(WndHeadlessGetWindow(c->devWindow, &style, nullptr));
    EXPECT_EQ(style, uint32_t(WND_STYLE_FRAMED));
}

// While the game is active the sticky-keys hot key is off and, in full screen, the cursor stays
// in the window; deactivating puts both back. Without sticky keys (Linux) nothing is touched.
TEST_F(DxWindowTest, ActivationTakesTheStickyKeysHotKeyAndClipsInFullScreen) {
    DxDeviceContext* c = Open(400, 300);
    ASSERT_NE(c, nullptr);
    const WndRect screen = {0, 0, 1024, 768};
    const uint32_t on = 0x1 | WND_STICKY_HOTKEYACTIVE;
    const struct {
        bool present, fullScreen;
        uint32_t initial, whileActive;
        WndRect clip; // while active
    } cases[] = {
        {true, false, on, 0x1, screen},
        {true, false, 0x1, 0x1, screen},
        {true, true, on, 0x1, {0, 0, 1024, 768}},
        {false, true, 0, 0, {0, 0, 1024, 768}},
    };
    const WndRect second = {1024, 0, 2304, 1024};
    for (const auto& k : cases) {
        WndHeadlessSetStickyKeys(k.present, k.initial);
        if (k.fullScreen != (c->devMode == GR_MODE_FULLSCREEN))
            Send(c, WND_MSG_SYSCHAR, '\r', 0);
        ASSERT_EQ(c->devMode, k.fullScreen ? uint32_t(GR_MODE_FULLSCREEN) : GR_MODE_WINDOWED);
        Send(c, WND_MSG_ACTIVATEAPP, 1, 0);
        uint32_t flags = 0;
        EXPECT_EQ(WndGetStickyKeys(&flags), k.present);
        EXPECT_EQ(flags, k.whileActive) << k.initial;
        WndRect clip;
        ASSERT_EQ(WndGetClipCursor(&clip), 1);
        EXPECT_EQ(clip.right, k.clip.right);
        EXPECT_EQ(clip.bottom, k.clip.bottom);
        Send(c, WND_MSG_ACTIVATEAPP, 0, 0);
        flags = 0;
        WndGetStickyKeys(&flags);
        EXPECT_EQ(flags, k.initial);
        ASSERT_EQ(WndGetClipCursor(&clip), 1);
        EXPECT_EQ(clip.right, screen.right);
    }
    // The clip follows a full-screen window onto another display; going windowed frees it.
    WndHeadlessSetDisplays(&second, 1);
    Send(c, WND_MSG_SYSCHAR, '\r', 0);
    ASSERT_EQ(c->devMode, uint32_t(GR_MODE_WINDOWED));
    ASSERT_TRUE(WndSetClientPos(c->devWindow, 1300, 100));
    Send(c, WND_MSG_SYSCHAR, '\r', 0);
    ASSERT_EQ(c->devMode, uint32_t(GR_MODE_FULLSCREEN));
    Send(c, WND_MSG_ACTIVATEAPP, 1, 0);
    WndRect clip;
    ASSERT_EQ(WndGetClipCursor(&clip), 1);
    EXPECT_EQ((std::vector<int32_t>{clip.left, clip.top, clip.right, clip.bottom}),
              (std::vector<int32_t>{1024, 0, 2304, 1024}));
    Send(c, WND_MSG_SYSCHAR, '\r', 0);
    ASSERT_EQ(WndGetClipCursor(&clip), 1);
    EXPECT_EQ(clip.left, 0);
    EXPECT_EQ(clip.right, 1024);
}

// The hardware cursor: pixels of alpha below one half are transparent, the others opaque in
// the colour the display format keeps; releasing the device's resources frees it and a reset
// builds it again.
TEST_F(DxWindowTest, CursorPictureFromTheTexture) {
    DxDeviceContext* c = Open(400, 300);
    ASSERT_NE(c, nullptr);
    const struct {
        uint32_t displayFormat;
        uint32_t texel;
        int64_t pixel;
    } cases[] = {
        {D9_FMT_X8R8G8B8, 0xC8123456, 0xFF123456},
        {D9_FMT_X8R8G8B8, 0x80ABCDEF, 0xFFABCDEF},
        {D9_FMT_X8R8G8B8, 0x7FABCDEF, 0x00000000},
        {D9_FMT_R5G6B5, 0xFF123456, 0xFF10345A}, // 565 rounds to nearest
        {D9_FMT_R5G6B5, 0x10FFFFFF, 0x00000000},
    };
    for (const auto& k : cases) {
        c->displayMode.format = k.displayFormat;
        EXPECT_EQ(Cursor(c, CursorTexture(k.texel), 3, 7), DDI_OK);
        ASSERT_NE(c->cursorIcon, nullptr);
        WndHeadlessStats stats;
        WndHeadlessGetStats(&stats);
        EXPECT_EQ(stats.cursorWidth, 32u);
        EXPECT_EQ(stats.cursorHotX, 3);
        EXPECT_EQ(stats.cursorHotY, 7);
        EXPECT_EQ(WndHeadlessGetCursorPixel(0, 0), k.pixel) << std::hex << k.texel;
        EXPECT_EQ(WndHeadlessGetCursorPixel(31, 31), k.pixel) << std::hex << k.texel;
    }
    c->displayMode.format = D9_FMT_X8R8G8B8;
    // A reset releases the picture and builds it again from the same texture.
    WndHeadlessStats before, after;
    WndHeadlessGetStats(&before);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 500);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    WndHeadlessGetStats(&after);
    EXPECT_EQ(after.cursorImages, before.cursorImages + 1);
    ASSERT_NE(c->cursorIcon, nullptr);
    EXPECT_EQ(WndHeadlessGetCursorPixel(5, 5), 0x00000000);
    // No texture: the system's arrow.
    EXPECT_EQ(Cursor(c, DDI_INVALID_ID, 0, 0), DDI_OK);
    EXPECT_EQ(c->cursorIcon, nullptr);
    EXPECT_EQ(WndHeadlessGetCursorPixel(0, 0), -1);
    // Without the hardware abstraction layer there is no hardware cursor.
    c->desc.caps &= ~uint32_t(DX_CAP_HAL);
    EXPECT_EQ(Cursor(c, CursorTexture(0xFFFFFFFF), 0, 0), uint32_t(DDI_ERR_UNSUPPORTED));
    EXPECT_EQ(c->cursorIcon, nullptr);
}

// A reset frees the context's copy of the cursor picture while the window system still shows
// it; taking the cursor away before the picture is built again brings back the system's arrow.
TEST_F(DxWindowTest, TakingTheCursorAwayAfterAResetShowsTheArrow) {
    DxDeviceContext* c = Open(400, 300);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Cursor(c, CursorTexture(0xFF102030), 0, 0), DDI_OK);
    ASSERT_EQ(WndHeadlessGetCursorPixel(0, 0), 0xFF102030);
    DxDeviceReleaseResources(c, false); // what a reset does first
    EXPECT_EQ(c->cursorIcon, nullptr);
    EXPECT_EQ(WndHeadlessGetCursorPixel(0, 0), 0xFF102030);
    EXPECT_EQ(Cursor(c, DDI_INVALID_ID, 0, 0), DDI_OK);
    EXPECT_EQ(WndHeadlessGetCursorPixel(0, 0), -1);
    // A texture the cursor cannot use takes the picture away too.
    ASSERT_EQ(Cursor(c, CursorTexture(0xFF102030), 0, 0), DDI_OK);
    DxDeviceReleaseResources(c, false);
    EXPECT_EQ(Cursor(c, 0x7FFFFF, 0, 0), DDI_OK);
    EXPECT_EQ(WndHeadlessGetCursorPixel(0, 0), -1);
}

// The input-method requests reach the input-method manager as its notifications.
TEST_F(DxWindowTest, InputMethodRequests) {
    ImeSimSetTsfAvailable(false); // the manager's path, whose calls the stand-in records
    DxDeviceContext* c = Open(400, 300);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Ime(c, IME_CMD_ENABLE, 0, 0), DDI_OK);
    EXPECT_TRUE(ImeIsEnabledForTest());
    EXPECT_NE(ImeSimAttachedContext(c->devWindow), 0u);
    const struct {
        uint32_t request, arg1, arg2;
        std::vector<std::string> calls;
    } cases[] = {
        {IME_CMD_CLOSE_CANDIDATES, 2, 9, {"notify 0x11 2 0"}},
        {IME_CMD_SELECT_CANDIDATE, 1, 4, {"notify 0x12 1 4"}},
        {IME_CMD_SELECT_CANDIDATE_PAGE, 0, 6, {"notify 0x12 0 6", "notify 0x16 0 6"}},
        {IME_CMD_CANCEL_COMPOSITION, 0, 0, {"notify 0x15 4 0"}},
        {IME_CMD_COMPLETE_COMPOSITION, 0, 0, {"notify 0x15 1 0"}},
    };
    for (const auto& k : cases) {
        ImeSimClearCalls();
        EXPECT_EQ(Ime(c, k.request, k.arg1, k.arg2), DDI_OK);
        std::vector<std::string> calls;
        for (uint32_t i = 0; i < ImeSimCallCount(); ++i)
            calls.emplace_back(ImeSimCall(i));
        EXPECT_EQ(calls, k.calls) << k.request;
    }
    EXPECT_EQ(Ime(c, IME_CMD_DISABLE, 0, 0), DDI_OK);
    EXPECT_FALSE(ImeIsEnabledForTest());
    // Called directly: a death test's child runs on a thread that does not own the back end.
    const DdiCmdIme bad = {{uint32_t(sizeof bad), DDI_CMD_IME}, 7, 0, 0};
    EXPECT_DEATH(DxCmdIme(c, &bad), "No valid case for switch variable 'command'");
}

} // namespace
