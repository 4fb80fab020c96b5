/*
 * Drives the performance overlay and the back end's command dispatch by running small command
 * buffers against a Direct3D device whose calls and states can be read back. The overlay tests
 * create graphs through the renderer core, switch the overlay on, feed samples by graph id and end
 * a frame, because the series have no vertices until the overlay has been drawn once. They then
 * check vertex positions, the current graph, toggle masks, and the order of draws and copies in
 * the device's call log. The dispatch tests check that records reach their handlers, and that a
 * skipped batch does not stop the records behind it.
 */
#include "os/ime/osime.h"
#include "os/winmsg.h"
#include "dx9/dx9_test_util.h"
#include "dx9/dx9perfhud.h"
#include "dx9/dx9shcache.h"
#include "dx9/dx9shconst.h"
#include "dx9/dx9window.h"
#include "gr/idmgr.h"
#include "gr/light.h"
#include "gr/perf.h"
#include "platform/window/window.h"

#include <vector>

namespace {

using dxtest::Buffer;

// Every text line becomes a solid bar, so that textures are made and filled.
bool SolidText(const char16_t* const*, uint32_t count, uint8_t* coverage, uint32_t) {
    // Sixteen rows of 128 bytes per line: two lines fill 2 * 16 * 128 = 4096 bytes. The height is
    // ignored, so the bitmap must have at least 16 rows for each line.
    for (uint32_t i = 0; i < count * 16 * 128; ++i)
        coverage[i] = 0xFF;
    return true;
}

// Owns the graph handles its tests create, so a test can work with ids alone and leave the closing
// to TearDown.
class DxPerfHudTest : public dxtest::DxDeviceTest {
  protected:
    void SetUp() override {
        DxDeviceTest::SetUp();
        DxPerfSetTextRenderer(SolidText);
    }
    // The graph handles are closed before the base class tears its part down, and the text
    // renderer, which is global, is taken out last so that no later test inherits the solid bars.
    void TearDown() override {
        for (HGrPerfGraph g : m_graphs)
            HandleClose(g);
        DxDeviceTest::TearDown();
        DxPerfSetTextRenderer(nullptr);
    }
    // Returns the id and not the handle, because command records name a graph by id. Both series
    // share the range 10 to 30, which the expected heights in the tests depend on. The toggle
    // count may be at most 2, the length of toggleNames.
    uint32_t Graph(unsigned toggles = 2) {
        static const char16_t* names[2] = {u"frame", u"draw"};
        static const uint32_t colors[2] = {0xFFFF0000, 0xFF00FF00};
        static const char16_t* toggleNames[2] = {u"one", u"two"};
        GrPerfRange range = {10.0f, 30.0f};
        HGrPerfGraph g =
            GrPerfGraphCreate(u"Graph", 2, names, colors, &range, toggles, toggleNames);
        EXPECT_TRUE(g);
        m_graphs.push_back(g);
        return static_cast<CIGrIdObject*>(HandleGetObject(g, GR_KEY_PERF_GRAPH))->m_id;
    }
    uint32_t Hud(DxDeviceContext* c, uint32_t show) {
        Buffer b;
        b.Add<DdiCmdPerfHud>(DDI_CMD_PERF_HUD)->show = show;
        return b.Run(c->ddiId);
    }
    // The record carries just the pointer to the values. The buffer runs before this returns, so
    // the caller's array needs to live no longer than the call; it must hold one float for each of
    // the graph's two series.
    uint32_t Sample(DxDeviceContext* c, uint32_t id, const float* values) {
        Buffer b;
        auto* r = b.Add<DdiCmdPerfGraph>(DDI_CMD_PERF_GRAPH);
        r->graphId = id;
        r->values = values;
        return b.Run(c->ddiId);
    }
    std::vector<HGrPerfGraph> m_graphs;
};

TEST_F(DxPerfHudTest, SweepsSamplesAcrossTheGraph) {
    DxDeviceContext* c = Open(800, 600);
    uint32_t id = Graph();
    // 0 lies below the range's minimum of 10 and 20 is its middle, so the two series test clamping
    // and scaling separately.
    const float first[2] = {0.0f, 20.0f};
    // Without an overlay samples are dropped.
    EXPECT_EQ(Sample(c, id, first), DDI_OK);
    EXPECT_EQ(Hud(c, 1), DDI_OK);
    ASSERT_NE(c->perfOverlay, nullptr);
    // Before the first draw the series have no vertices and samples are dropped.
    EXPECT_EQ(Sample(c, id, first), DDI_OK);
    // Clearing the log first makes the draw count below belong to this one frame.
    D9CheckLogClear();
    EndFrame(c);
    EXPECT_GT(D9CheckCallCount(D9_CALL_DRAW_PRIMITIVE_UP), 0u);
    EXPECT_EQ(DxPerfOverlayCurrent(c->perfOverlay), id);
    const float* xy;
    uint32_t count, stride;
    ASSERT_TRUE(DxPerfGraphSeries(c->perfOverlay, id, 0, &xy, &count, &stride));
    // One vertex for every two pixels of the width left after 192: (800 - 192) / 2 = 304.
    EXPECT_EQ(count, (800u - 192) / 2);
    // Graph from y 120 (top) to 480 (bottom); values clamp to the range.
    const float second[2] = {40.0f, 20.0f};
    // The two samples dropped earlier took no place in the sweep, so this one lands in vertex 0
    // and the next in vertex 1. The pointer fetched above is read again after both, so it must
    // refer to the overlay's live vertices.
    EXPECT_EQ(Sample(c, id, first), DDI_OK);
    EXPECT_EQ(Sample(c, id, second), DDI_OK);
    // 0 clamps to 10, the bottom at 480; 40 clamps to 30, the top at 120.
    EXPECT_EQ(xy[0 * stride + 1], 480.0f);
    EXPECT_EQ(xy[1 * stride + 1], 120.0f);
    // The sweep starts at x 4 and moves 2 pixels with each sample.
    EXPECT_EQ(xy[0 * stride], 4.0f);
    EXPECT_EQ(xy[1 * stride], 6.0f);
    ASSERT_TRUE(DxPerfGraphSeries(c->perfOverlay, id, 1, &xy, &count, &stride));
    // 20 is halfway through the range: 480 - (20 - 10) / (30 - 10) * 360 = 300.
    EXPECT_EQ(xy[0 * stride + 1], 300.0f);
    // Switched off, nothing is drawn, yet samples keep coming.
    EXPECT_EQ(Hud(c, 0), DDI_OK);
    D9CheckLogClear();
    EndFrame(c);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_DRAW_PRIMITIVE_UP), 0u);
}

TEST_F(DxPerfHudTest, TogglesAndSelection) {
    DxDeviceContext* c = Open(800, 600);
    uint32_t a = Graph();
    const float v[2] = {15.0f, 15.0f};
    EXPECT_EQ(Hud(c, 1), DDI_OK);
    EXPECT_EQ(Sample(c, a, v), DDI_OK);
    EndFrame(c);
    // One graph: Tab keeps it.
    DxPerfOverlaySelect(c->perfOverlay, false);
    EXPECT_EQ(DxPerfOverlayCurrent(c->perfOverlay), a);
    // The starting mask is read and not assumed; the checks below compare flipped bits against it.
    const uint32_t start = DxPerfGraphToggles(c->perfOverlay, a);
    DxPerfOverlayToggle(c->perfOverlay, u'0');
    EXPECT_EQ(DxPerfGraphToggles(c->perfOverlay, a), start ^ 1u);
    DxPerfOverlayToggle(c->perfOverlay, u'w'); // 'w' is bit 32, that is bit 0
    EXPECT_EQ(DxPerfGraphToggles(c->perfOverlay, a), start);
    // Letters follow the digits, so 'b' is 10 + 1 = 11. The bit flips although the graph names
    // just two toggles.
    DxPerfOverlayToggle(c->perfOverlay, u'b');
    EXPECT_EQ(DxPerfGraphToggles(c->perfOverlay, a), start ^ (1u << 11));

    uint32_t b = Graph(0);
    EXPECT_EQ(Sample(c, b, v), DDI_OK);
    DxPerfOverlaySelect(c->perfOverlay, false);
    EXPECT_EQ(DxPerfOverlayCurrent(c->perfOverlay), b);
    DxPerfOverlaySelect(c->perfOverlay, true);
    EXPECT_EQ(DxPerfOverlayCurrent(c->perfOverlay), a);
    // Destroying the current graph selects the next one.
    Buffer d;
    auto* r = d.Add<DdiCmdDestroyObject>(DDI_CMD_DESTROY_OBJECT);
    r->idType = DDI_ID_PERF_GRAPH;
    r->id = a;
    // The record names the graph by id in the back end; its handle stays in m_graphs and is still
    // closed by TearDown.
    EXPECT_EQ(d.Run(c->ddiId), DDI_OK);
    EXPECT_EQ(DxPerfOverlayCurrent(c->perfOverlay), b);
}

// Tab and Shift+Tab in the device window choose the graph; Alt with a character flips one of
// its toggles (and, not being Enter, leaves the mode alone).
TEST_F(DxPerfHudTest, WindowKeysDriveTheOverlay) {
    DxDeviceContext* c = Open(800, 600);
    const uint32_t one = Graph(), two = Graph();
    const float v[2] = {15.0f, 15.0f};
    EXPECT_EQ(Hud(c, 1), DDI_OK);
    EXPECT_EQ(Sample(c, one, v), DDI_OK);
    EXPECT_EQ(Sample(c, two, v), DDI_OK);
    EndFrame(c);
    // Which of the two graphs comes up first is left open: a is whichever is current and b the
    // other one.
    const uint32_t a = DxPerfOverlayCurrent(c->perfOverlay);
    const uint32_t b = a == one ? two : one;
    ASSERT_TRUE(a == one || a == two);
    // Hands the message straight to the window procedure, without going through a queue.
    auto send = [&](uint32_t message, uint32_t wParam) {
        const OsWinMsg msg = {c->devWindow, message, wParam, 0, 0};
        DxWindowProc(c, &msg);
    };
    // The Tab message looks the same with and without Shift, so the key's state has to come from
    // the window layer. The key message is posted and taken off again at once, which keeps it from
    // waiting in the queue. ASSERT_EQ needs a function returning void, as this lambda does; a
    // failure leaves just the lambda.
    auto shift = [&](bool down) {
        const WndMsg key = {c->devWindow,
                            down ? uint32_t(WND_MSG_KEYDOWN) : uint32_t(WND_MSG_KEYUP), OS_VK_SHIFT,
                            0};
        WndPostMessage(&key);
        WndMsg taken;
        ASSERT_EQ(WndGetMessage(&taken), 1);
    };
    send(OS_WM_CHAR, OS_VK_TAB);
    EXPECT_EQ(DxPerfOverlayCurrent(c->perfOverlay), b);
    send(OS_WM_CHAR, 'a'); // other characters are the game's
    EXPECT_EQ(DxPerfOverlayCurrent(c->perfOverlay), b);
    shift(true);
    send(OS_WM_CHAR, OS_VK_TAB);
    shift(false);
    EXPECT_EQ(DxPerfOverlayCurrent(c->perfOverlay), a);
    const uint32_t start = DxPerfGraphToggles(c->perfOverlay, a);
    // '1' stands for bit 1, so the mask changes by 2.
    send(WND_MSG_SYSCHAR, '1');
    EXPECT_EQ(DxPerfGraphToggles(c->perfOverlay, a), start ^ 2u);
    EXPECT_EQ(c->devMode, uint32_t(GR_MODE_WINDOWED));
}

// Does nothing with the pixels: the tests using it look at the device's calls and states, not at
// the image.
void IgnoreReadBack(void*, uint32_t, const uint32_t*, const void*, uint32_t, const uint32_t*,
                    uint32_t) {}

TEST_F(DxPerfHudTest, ReadBacksContainTheOverlay) {
    DxDeviceContext* c = Open(800, 600);
    uint32_t id = Graph();
    const float v[2] = {15.0f, 15.0f};
    EXPECT_EQ(Hud(c, 1), DDI_OK);
    EXPECT_EQ(Sample(c, id, v), DDI_OK);
    // No frame is ended here, so the draws logged from now on come from the read-back command
    // itself.
    D9CheckLogClear();
    Buffer b;
    b.Add<DdiCmdReadBackBuffer>(DDI_CMD_READ_BACK_BUFFER)->callback = IgnoreReadBack;
    EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    uint32_t lastDraw = 0, copy = 0;
    // Positions are stored plus one, so that 0 can mean "not found". A last draw at index 7 gives
    // 8 and a copy at index 9 gives 10, which satisfies the order checked below.
    for (uint32_t i = 0; i < D9CheckLogCount(); ++i) {
        if (D9CheckLogAt(i)->call == D9_CALL_DRAW_PRIMITIVE_UP)
            lastDraw = i + 1;
        if (D9CheckLogAt(i)->call == D9_CALL_GET_RENDER_TARGET_DATA)
            copy = i + 1;
    }
    EXPECT_NE(lastDraw, 0u);
    EXPECT_GT(copy, lastDraw);
    // The overlay's states: blending by source alpha, stage 1 off.
    EXPECT_EQ(D9CheckRenderState(c->device, D9_RS_SRCBLEND), 5u);
    EXPECT_EQ(D9CheckRenderState(c->device, D9_RS_DESTBLEND), 6u);
    EXPECT_EQ(D9CheckTextureStageState(c->device, 1, D9_TSS_COLOROP), 1u);
}

TEST_F(DxPerfHudTest, ItemsAfterAMidFrameReadBackSetTheirShaderAgain) {
    DxDeviceContext* c = Open(800, 600);
    const uint32_t id = Graph();
    const float v[2] = {15.0f, 15.0f};
    EXPECT_EQ(Hud(c, 1), DDI_OK);
    EXPECT_EQ(Sample(c, id, v), DDI_OK);
    const DxVertexPassInfo pass = {DX_SHADER_NONE, 0, 0, nullptr};
    uint32_t map[DX_REG_MAP_WORDS];
    // Sets a shader the normal way first, so that the context has a current shader and format on
    // record before the overlay draws.
    ASSERT_TRUE(IDxShaderSetVertexShader(c, &pass, 0, D9_FVF_XYZ, 0, 0, nullptr, 0, map));
    ID9VertexShader* shader = D9CheckVertexShader(c->device);
    ASSERT_NE(shader, nullptr);
    // The overlay draws with no vertex shader and its own vertex formats.
    Buffer b;
    b.Add<DdiCmdReadBackBuffer>(DDI_CMD_READ_BACK_BUFFER)->callback = IgnoreReadBack;
    EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    // The same request as before the read-back. It has to reach the device again: a record still
    // naming the old shader would make the call look unnecessary and leave the overlay's setting
    // in place.
    ASSERT_TRUE(IDxShaderSetVertexShader(c, &pass, 0, D9_FVF_XYZ, 0, 0, nullptr, 0, map));
    EXPECT_EQ(D9CheckVertexShader(c->device), shader);
    EXPECT_EQ(D9CheckFvf(c->device), uint32_t(D9_FVF_XYZ));
    // Device and context are cleared together, so that they still agree when the fixture closes
    // the device.
    c->device->SetVertexShader(nullptr);
    c->curVertexShader = nullptr;
}

using DxDispatchTest = dxtest::DxDeviceTest;

TEST_F(DxDispatchTest, EveryCommandReachesItsHandler) {
    DxDeviceContext* c = Open();
    Buffer b;
    auto* batch = b.Add<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH);
    // A batch as long as its own header has no items behind it.
    batch->batchBytes = sizeof *batch;
    auto* light = b.Add<DdiCmdLight>(DDI_CMD_LIGHT);
    light->slot = 3;
    light->type = GR_LIGHT_OMNI;
    light->color[2] = 0.75f; // red comes last
    light->farDistance = 8;
    auto* cursor = b.Add<DdiCmdCursor>(DDI_CMD_CURSOR);
    cursor->textureId = DDI_INVALID_ID;
    cursor->hotX = 5;
    cursor->hotY = 6;
    b.Add<DdiCmdIme>(DDI_CMD_IME)->request = IME_CMD_ENABLE;
    EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    // The empty batch went to the draw code, which drew nothing.
    EXPECT_EQ(D9CheckCallCount(D9_CALL_DRAW_PRIMITIVE), 0u);
    EXPECT_EQ(c->cursorHotX, 5);
    EXPECT_EQ(c->cursorHotY, 6);
    EXPECT_TRUE(ImeIsEnabledForTest());
    // The light reached the context's slot in the vertex shaders' form.
    EXPECT_EQ(c->lights[3].type, uint32_t(GR_LIGHT_OMNI));
    EXPECT_EQ(c->lights[3].color[0], 0.75f);
    EXPECT_EQ(c->lights[3].invRange, 4.0f);

    struct Case {
        uint32_t type;
        uint32_t answer;
    } cases[] = {{DDI_CMD_PERF_HUD, DDI_OK},
                 {DDI_CMD_PERF_GRAPH, DDI_OK},
                 {DDI_CMD_TEXTURE_OP, DDI_OK},
                 {19, DDI_ERR_UNKNOWN_COMMAND},
                 {35, DDI_ERR_UNKNOWN_COMMAND}};
    // Each record runs in a buffer of its own, so the answer belongs to that record alone.
    for (const Case& k : cases) {
        Buffer one;
        one.Add<DdiCmdTextureOp>(k.type); // large enough for each payload
        EXPECT_EQ(one.Run(c->ddiId), k.answer) << k.type;
    }
    Buffer w;
    w.Add<DdiCmdHead>(DDI_CMD_DESTROY_WINDOW);
    EXPECT_EQ(w.Run(c->ddiId), DDI_OK);
    EXPECT_EQ(c->devWindow, 0u);
    EXPECT_EQ(c->devMode, uint32_t(GR_MODE_HIDDEN));
}

TEST_F(DxDispatchTest, ABatchSkippedWhileLostLeavesLaterRecordsRunning) {
    DxDeviceContext* c = Open();
    Buffer open;
    // The clear is there to open a scene, which the assertion below confirms, so that the device
    // is lost in the middle of one.
    open.Add<DdiCmdClear>(DDI_CMD_CLEAR)->flags = 1;
    EXPECT_EQ(open.Run(c->ddiId), DDI_OK);
    ASSERT_EQ(c->inScene, 1);
    c->devLost = 1;
    Buffer b;
    // The batch has 32 bytes of payload counted in batchBytes. The fog record starts behind them,
    // so it is found only if the skip covers header and payload together.
    auto* batch = b.Add<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH, sizeof(DdiCmdDrawBatch) + 32);
    batch->batchBytes = sizeof(DdiCmdDrawBatch) + 32;
    batch->ambient = 0xFF102030;
    auto* fog = b.Add<DdiCmdFog>(DDI_CMD_FOG);
    fog->color = 0xFF204060;
    fog->start = 1;
    fog->end = 2;
    EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    EXPECT_NE(D9CheckRenderState(c->device, D9_RS_AMBIENT), 0xFF102030u); // not even begun
    EXPECT_EQ(c->fogEnabled, 1u);
    EXPECT_EQ(c->fogColorWord, 0xFF204060u);
    // Undone by hand, since the loss was faked by hand: the teardown should see a working device.
    c->devLost = 0;
}

} // namespace
