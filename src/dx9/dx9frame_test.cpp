/*
 * Checks the frame commands against a device whose calls are logged and whose state can be
 * queried. Records go either through Buffer::Run, which answers 0 even when a command reports a
 * lost device, or straight to the command function, which shows its own result. Tests set fields
 * of the context directly to reach cases such as a missing stencil or a compat flag, and clear the
 * log before counting calls.
 */
#include "dx9/dx9_test_util.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9frame.h"
#include "gr/idmgr.h"
#include "gr/perf.h"
#include "platform/window/window.h"

#include <cmath>
#include <vector>

namespace {

using dxtest::Buffer;

class DxFrameTest : public dxtest::DxDeviceTest {
  protected:
    uint32_t Clear(DxDeviceContext* c, uint32_t flags, uint32_t color = 0xFF102030) {
        Buffer b;
        auto* r = b.Add<DdiCmdClear>(DDI_CMD_CLEAR);
        r->flags = flags;
        r->color = color;
        return b.Run(c->ddiId);
    }
    // Walks the log backwards to find the newest clear. The answer ~0u means none was logged and
    // matches no expected value in the table.
    uint32_t LastClearFlags() {
        for (uint32_t i = D9CheckLogCount(); i-- > 0;)
            if (D9CheckLogAt(i)->call == D9_CALL_CLEAR)
                return D9CheckLogAt(i)->args[0];
        return ~0u;
    }
};

TEST_F(DxFrameTest, ClearFlags) {
    DxDeviceContext* c = Open();
    struct Case {
        uint32_t flags;
        bool hasStencil;
        uint32_t compat;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, true, 0, 0},
        {0, true, COMPAT_CLEAR_COLOR, D9_CLEAR_TARGET},
        {1, true, 0, D9_CLEAR_TARGET},
        {7, true, 0, D9_CLEAR_TARGET | D9_CLEAR_ZBUFFER | D9_CLEAR_STENCIL},
        {6, false, 0, D9_CLEAR_ZBUFFER}, // no stencil on D16: the bit is dropped
    };
    // The flags the device opened with are kept as a base, so a flag added for one case does not
    // carry over into the next.
    uint32_t compat = c->desc.compatFlags;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        c->hasStencil = k.hasStencil;
        c->desc.compatFlags = compat | k.compat;
        EXPECT_EQ(Clear(c, k.flags), 0u);
        EXPECT_EQ(LastClearFlags(), k.expected);
    }
    EXPECT_TRUE(D9CheckInScene(c->device));
    // The death test runs its statement in a child process, so the assert does not end this one.
    // Bit 2 asks for a depth clear, which depthDisabled forbids.
    c->depthDisabled = 1;
    EXPECT_DEATH(DxCmdClear(c,
                            [] {
                                // Static, so the pointer the lambda returns still points at a live
                                // record when DxCmdClear reads it.
                                static DdiCmdClear r = {{16, DDI_CMD_CLEAR}, 2, 0};
                                return &r;
                            }()),
                 "!context->depthDisabled");
}

// Follows one device through loss, commands while lost, and recovery. The order matters: each step
// relies on the devLost and inScene values left by the one before.
TEST_F(DxFrameTest, LossMidFrameNeverFailsTheBuffer) {
    DxDeviceContext* c = Open();
    ID9Device* device = c->device;
    ASSERT_EQ(Clear(c, 3), 0u);
    D9CheckLoseDevice(device);
    // The frame ends on a lost device: present fails, the buffer does not.
    Buffer end;
    end.Add<DdiCmdEndFrame>(DDI_CMD_END_FRAME);
    EXPECT_EQ(end.Run(c->ddiId), 0u);
    EXPECT_EQ(c->devLost, 1);
    // Still lost: the clear cannot bring it back and answers 2, which the entry hides.
    EXPECT_EQ(Clear(c, 3), 0u);
    EXPECT_EQ(c->devLost, 1);
    Buffer rt;
    rt.Add<DdiCmdRenderTarget>(DDI_CMD_RENDER_TARGET)->textureId = DDI_INVALID_ID;
    EXPECT_EQ(rt.Run(c->ddiId), 0u);
    // The same record sent directly shows the error that Run hid just above.
    EXPECT_EQ(DxCmdRenderTarget(c, rt.At<DdiCmdRenderTarget>(0)), uint32_t(DDI_ERR_DEVICE_LOST));
    // A batch met while lost inside a scene is skipped whole; the record after it runs.
    c->inScene = 1;
    Buffer batch;
    auto* db = batch.Add<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH, 16 + 48);
    db->batchBytes = 16 + 48;
    batch.Add<DdiCmdFog>(DDI_CMD_FOG)->end = 10.0f;
    EXPECT_EQ(batch.Run(c->ddiId), 0u);
    // The fog record comes after the batch, so this flag shows that the skip ended at the right
    // record.
    EXPECT_EQ(c->fogEnabled, 1u);
    c->inScene = 0;
    // Once the platform allows it the next clear resets the device and clears.
    D9CheckAllowReset(device);
    // Cleared here so that the counts of one reset and one clear cover only the next command.
    D9CheckLogClear();
    EXPECT_EQ(Clear(c, 1), 0u);
    EXPECT_EQ(c->devLost, 0);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_RESET), 1u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_CLEAR), 1u);
    // The viewport was re-applied after the reset.
    EXPECT_EQ(D9CheckViewport(device).width, 800u);
    EXPECT_EQ(end.Run(c->ddiId), 0u);
    // Only the second end of frame counts, as the first one failed to present.
    EXPECT_EQ(D9CheckFrames(device), 1u);
}

TEST_F(DxFrameTest, FogAndHaze) {
    DxDeviceContext* c = Open();
    // The range is 110 - 10 = 100, so the constants are 1 / 100 = 0.01 and 110 / 100 = 1.1.
    DdiCmdFog fog = {{24, DDI_CMD_FOG}, 0xFF336699, 10.0f, 110.0f, 1};
    DxCmdFog(c, &fog);
    EXPECT_EQ(c->fogEnabled, 1u);
    EXPECT_FLOAT_EQ(c->fogConst[2], 0.01f);
    EXPECT_FLOAT_EQ(c->fogConst[3], 1.1f);
    EXPECT_FLOAT_EQ(c->fogColor[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(c->fogColor[2], 0x99 / 255.0f);
    EXPECT_EQ(c->fogColorWord, 0xFF336699u);
    fog.start = 5;
    fog.end = 0; // off whatever the start; the stored values stay
    DxCmdFog(c, &fog);
    EXPECT_EQ(c->fogEnabled, 0u);
    EXPECT_FLOAT_EQ(c->fogConst[0], 10.0f);
    // Equal ends still count as fog, and the range of 0 makes 1 / range infinite.
    fog.start = fog.end = 50;
    DxCmdFog(c, &fog);
    EXPECT_EQ(c->fogEnabled, 1u);
    EXPECT_TRUE(std::isinf(c->fogConst[2]));

    // The range is 60 - 20 = 40, so the constants are 1 / (2 * 40) = 1 / 80 and 60 / 40 = 1.5.
    DdiCmdHaze haze = {{20, DDI_CMD_HAZE}, 20.0f, 60.0f, 1};
    DxCmdHaze(c, &haze);
    EXPECT_EQ(c->hazeEnabled, 1u);
    EXPECT_FLOAT_EQ(c->hazeConst[1], 1.0f / 80.0f);
    EXPECT_FLOAT_EQ(c->hazeConst[3], 1.5f);
    // Haze needs an end above its start, so equal ends turn it off where fog stays on.
    haze.start = haze.end = 30;
    DxCmdHaze(c, &haze);
    EXPECT_EQ(c->hazeEnabled, 0u);
    c->desc.compatFlags |= COMPAT_IGNORE_HAZE;
    // 30 to 90 would turn haze on; the compat flag makes the command return first, so the 0 from
    // before remains.
    haze.end = 90;
    DxCmdHaze(c, &haze);
    EXPECT_EQ(c->hazeEnabled, 0u);
}

TEST_F(DxFrameTest, Viewport) {
    DxDeviceContext* c = Open();
    struct Case {
        float x0, y0, x1, y1;
        uint32_t x, y, w, h;
    };
    // Fractions count y from the bottom and pixels from the top. In the last row the top edge 1
    // gives y = 0, and the height is (1 - 0.5) * 600 = 300.
    const Case cases[] = {{0, 0, 1, 1, 0, 0, 800, 600},
                          {0.5f, 0, 1, 0.5f, 400, 300, 400, 300},
                          {0.25f, 0.5f, 0.75f, 1, 200, 0, 400, 300}};
    for (const Case& k : cases) {
        DdiCmdViewport v = {{28, DDI_CMD_VIEWPORT}, k.x0, k.y0, k.x1, k.y1, 1};
        EXPECT_EQ(DxCmdViewport(c, &v), 0u);
        D9Viewport got = D9CheckViewport(c->device);
        EXPECT_EQ(got.x, k.x);
        EXPECT_EQ(got.y, k.y);
        EXPECT_EQ(got.width, k.w);
        EXPECT_EQ(got.height, k.h);
    }
    // Outside a frame the values are only stored; the settings update applies them.
    D9CheckLogClear();
    DdiCmdViewport later = {{28, DDI_CMD_VIEWPORT}, 0, 0, 0.5f, 0.5f, 0};
    DxCmdViewport(c, &later);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_VIEWPORT), 0u);
    EXPECT_FLOAT_EQ(c->viewport[2], 0.5f);
}

// The planes sit directly behind the header in one struct, as DxCmdClipPlanes reads them from cmd
// + 1.
TEST_F(DxFrameTest, ClipPlanes) {
    DxDeviceContext* c = Open();
    struct {
        DdiCmdClipPlanes head;
        float planes[2][4];
    } cmd = {{{sizeof cmd, DDI_CMD_CLIP_PLANES}, 1, 2}, {{1, 0, 0, -5}, {0, 1, 0, 2}}};
    // Every HAL adapter applies the planes in the draw code: the device is not touched.
    D9CheckLogClear();
    EXPECT_EQ(DxCmdClipPlanes(c, &cmd.head), 0u);
    EXPECT_EQ(c->clipPlanes, 2u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_CLIP_PLANE), 0u);
    // Without the flag the same record reaches the device: one call per plane and the mask (1 <<
    // 2) - 1 = 3.
    c->desc.compatFlags &= ~COMPAT_APPLY_CLIP_PLANES;
    EXPECT_EQ(DxCmdClipPlanes(c, &cmd.head), 0u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_CLIP_PLANE), 2u);
    EXPECT_EQ(D9CheckRenderState(c->device, D9_RS_CLIPPLANEENABLE), 3u);
    // Through a matrix: a translation by (0, 0, 3) moves d by the plane's c.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1};
    cmd.planes[0][2] = 1;
    DxCmdClipPlanes(c, &cmd.head);
    // The command above already set both planes as stored, so the log is cleared to count only the
    // calls made with the matrix.
    D9CheckLogClear();
    EXPECT_EQ(DxDeviceApplyClipPlanes(c, m), 0u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_CLIP_PLANE), 2u);
    // A count the record does not hold is refused.
    cmd.head.count = 3;
    EXPECT_DEATH(DxCmdClipPlanes(c, &cmd.head), "cmd.count <= planes in the record");
}

// Opens a 64 x 32 device, so the routine must see the size of the source and not the 4 x 4 that
// the command asks for.
TEST_F(DxFrameTest, ReadBackHandsThePixelsToTheRoutine) {
    DxDeviceContext* c = Open(64, 32);
    struct Seen {
        int calls = 0;
        bool pixels = false;
        // Starting at 99 tells a real format 0 from a routine that never ran.
        uint32_t format = 99, width = 0, height = 0, pitch = 0;
        void* dest = nullptr;
    };
    // Static because a lambda used as a plain function pointer cannot capture. It is reset on the
    // next line, since it would otherwise keep values when the test is repeated.
    static Seen s_seen;
    s_seen = Seen{};
    uint8_t dest[4];
    Buffer b;
    auto* r = b.Add<DdiCmdReadBackBuffer>(DDI_CMD_READ_BACK_BUFFER);
    r->callback = [](void* destBits, uint32_t, const uint32_t*, const void* source,
                     uint32_t sourceFormat, const uint32_t* size, uint32_t pitch) {
        ++s_seen.calls;
        s_seen.dest = destBits;
        s_seen.pixels = source != nullptr;
        s_seen.format = sourceFormat;
        s_seen.width = size[0];
        s_seen.height = size[1];
        s_seen.pitch = pitch;
    };
    r->bits = dest;
    r->format = 0;
    r->width = 4;
    r->height = 4;
    // Opens a scene, which gives the read-back one to close; the check further down finds it
    // ended.
    ASSERT_EQ(Clear(c, 1), 0u);
    EXPECT_EQ(b.Run(c->ddiId), 0u);
    EXPECT_EQ(s_seen.calls, 1);
    EXPECT_TRUE(s_seen.pixels);
    EXPECT_EQ(s_seen.dest, dest);
    EXPECT_EQ(s_seen.format, 0u); // X8R8G8B8 display: ARGB 8888
    EXPECT_EQ(s_seen.width, 64u);
    EXPECT_EQ(s_seen.height, 32u);
    // A row holds 64 pixels of 4 bytes, or 256 bytes, and the pitch may add padding.
    EXPECT_GE(s_seen.pitch, 256u);
    EXPECT_FALSE(D9CheckInScene(c->device));
    // A back buffer of no size reads nothing.
    c->backBufferWidth = 0;
    EXPECT_EQ(DxCmdReadBack(c, b.At<DdiCmdReadBackBuffer>(0)), 0u);
    // Still 1 from the first read-back: the zero width returned before the routine was called.
    EXPECT_EQ(s_seen.calls, 1);
    EXPECT_EQ(DxReadBackFormat(D9_FMT_R5G6B5), 5u);
    EXPECT_EQ(DxReadBackFormat(D9_FMT_A1R5G5B5), 3u);
    EXPECT_EQ(DxReadBackFormat(D9_FMT_X4R4G4B4), 2u);
    EXPECT_EQ(DxReadBackFormat(D9_FMT_R8G8B8), 4u);
}

// Setting the back buffer as target makes the context take references to it and to the depth
// surface; the end of the frame must drop both.
TEST_F(DxFrameTest, RenderTargetHoldsTheBackBufferUntilTheFrameEnds) {
    DxDeviceContext* c = Open();
    Buffer b;
    b.Add<DdiCmdRenderTarget>(DDI_CMD_RENDER_TARGET)->textureId = DDI_INVALID_ID;
    EXPECT_EQ(b.Run(c->ddiId), 0u);
    EXPECT_NE(c->backBuffer, nullptr);
    EXPECT_NE(c->savedDepthSurface, nullptr);
    EXPECT_EQ(D9CheckRenderTarget(c->device), c->backBuffer);
    uintptr_t window = 0;
    Buffer w;
    w.Add<DdiCmdGetWindow>(DDI_CMD_GET_WINDOW)->window = &window;
    EXPECT_EQ(w.Run(c->ddiId), 0u);
    EXPECT_EQ(window, c->devWindow);
    Buffer end;
    end.Add<DdiCmdEndFrame>(DDI_CMD_END_FRAME);
    EXPECT_EQ(end.Run(c->ddiId), 0u);
    EXPECT_EQ(c->backBuffer, nullptr);
    EXPECT_EQ(c->savedDepthSurface, nullptr);
}

} // namespace
