// The frame system drawing through the renderer on the GL drawing device: frames are laid out,
// built and drawn by the frame system's own handlers, and the back buffer is read back.
#include "main/assembly.h"
#include "main/seams_framegr.h"

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "controls/ctlmodelview.h"
#include "event/event.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameimagelist.h"
#include "gr/cloth.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/device_hooks.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9ddi.h"
#include "gr/geoset.h"
#include "gr/grreg.h"
#include "gr/idmgr.h"
#include "img/imgfmt.h"
#include "gr/model.h"
#include "gr/texture.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "text/font.h"
#include "text/fontramp.h"
#include "platform/d3d9/d3d9gl.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

// Mesa's software GL driver keeps a few blocks of its shader compiler and JIT to the end of
// the process for some of the states these pictures need; they are the driver's, not ours.
// The fonts' page cache lives while any font does, and the performance overlay's font lives
// until the assembly stops, which no test does: the pages placed by text tests outlive them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libLLVM\nleak:PlacePage\n";
}

namespace {

constexpr uint32_t FG_WIDTH = 1024, FG_HEIGHT = 768; // one UI unit per pixel

// What a test frame puts on its layers when they are rebuilt; its non-client insets.
std::function<void(uint32_t frameId, const FrameUpdateContentParams&)> s_build;
FrameInsets s_insets;

// Built on the default element class, without its background: only what the test builds
// shows.
int TestFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS)
        static_cast<FrameBaseQuery*>(p1)->baseProc = FrameDefElementProc;
    if (hdr->msgId == FRAME_MSG_GET_INSETS) {
        *static_cast<FrameInsets*>(p2) = s_insets;
        return 1;
    }
    if (hdr->msgId == FRAME_MSG_BUILD_ELEMENT &&
        static_cast<const FrameMsgBuildElement*>(p1)->layer == 0)
        return 1;
    if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT && s_build) {
        s_build(hdr->frameId, *static_cast<const FrameUpdateContentParams*>(p1));
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// A white flat quad over the whole frame (the default element class's colour of layer 3).
void WhiteQuad(uint32_t frameId, const FrameUpdateContentParams& c) {
    FrameBuildElement(frameId, 0, 0, c.outerRect, 3, nullptr);
}

// A white quad whose material takes the model's alpha, as art does.
HANDLE s_solidMaterial;
void SolidLayer(uint32_t frameId, const FrameUpdateContentParams& c) {
    FrameSetLayerModel(frameId, c.outerRect, s_solidMaterial, Coord2f{1, 1}, Coord2f{0, 0}, 1,
                       nullptr);
}

// The device cursor of the test: the display flags it answers, what it was asked.
struct CursorLog {
    uint32_t display = 0;
    unsigned sets = 0;
    HANDLE texture = nullptr;
    Coord2u hot{99, 99};
};
CursorLog s_cursorLog;

// The renderer as the assembly leaves it: renderer tests in this program reset its device hooks
// and driver layer when they end.
void RendererAsAssembled() {
    GrDeviceHooksReset();
    IGrModulesInstall();
    IGrClothInstall();
    GrDeviceHooks& hooks = GrDeviceHooksGet();
    hooks.fontEndFrame = GrFontEndFrame;
    hooks.fontPageCacheTrim = FontRampCacheTrim;
    GrDdiResetChoice();
    DxInstall();
}

class FrameGrSeamTest : public testing::Test {
  protected:
    void SetUp() override {
        AssemblyStart();
        m_saved = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeContextSet(130000000000000000ull, 1000);
        s_build = nullptr;
        s_insets = FrameInsets{0, 0, 0, 0};
        s_cursorLog = CursorLog{};
        if (!WndBackendBuilt(WND_BACKEND_SDL) || !D9GlAvailable())
            GTEST_SKIP() << "no SDL window stand-in or no GL context here";
        if (DxBindRefCount())
            GTEST_SKIP() << "another renderer device is alive";
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        WndShutdown();
        const bool sdl = WndInit(WND_BACKEND_SDL);
        unsetenv("SDL_VIDEODRIVER");
        if (!sdl) {
            WndInit(WND_BACKEND_HEADLESS);
            GTEST_SKIP() << "SDL cannot start here";
        }
        m_sdl = true;
        RendererAsAssembled();
        DxBindUnload(); // the next device binds to GL
        m_device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, FG_WIDTH);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, FG_HEIGHT);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        m_handlesBefore = HandleGetStats().allocCount;
    }
    void TearDown() override {
        s_build = nullptr;
        if (FrameIsInitialized())
            FrameShutdown();
        if (EventGrGetDevice())
            EventGrRelease();
        if (m_device)
            HandleClose(m_device);
        if (m_sdl) {
            DxBindUnload();
            WndShutdown();
            WndInit(WND_BACKEND_HEADLESS);
        }
        if (m_capture) {
            FrameSeamsGet().captureFrame = m_capture;
            FrameSeamsGet().drawTree = m_drawTree;
        }
        FrameDeviceCursorInstall(FrameGrSeamDeviceCursor());
        PropContextSet(m_saved);
        PropContextDestroy(m_context);
    }

    // The frame system on the device, with a software cursor unless the device cursor is
    // asked for.
    void Start(bool hardwareCursor = false) {
        static const FrameDeviceCursorProcs procs = {
            .grDeviceQueryDisplay = [](HANDLE) { return s_cursorLog.display; },
            .grDeviceSetCursor =
                [](HANDLE device, HANDLE texture, Coord2u hot) {
                    ++s_cursorLog.sets;
                    s_cursorLog.texture = texture;
                    s_cursorLog.hot = hot;
                    FrameGrSeamDeviceCursor()->grDeviceSetCursor(device, texture, hot);
                },
        };
        s_cursorLog.display = hardwareCursor ? 0x40u : 0u;
        FrameDeviceCursorInstall(&procs);
        FrameInit(m_device);
        m_capture = FrameSeamsGet().captureFrame;
        // The picture is read where the frame system would take its screenshot: drawn, not yet
        // presented.
        FrameSeamsGet().captureFrame = [] {
            Current()->m_picture.assign(size_t(FG_WIDTH) * FG_HEIGHT, 0);
            const Coord2u size{FG_WIDTH, FG_HEIGHT};
            Current()->m_read = GrDeviceReadBackBuffer(EventGrGetDevice(), GR_FORMAT_ARGB8888,
                                                       &size, Current()->m_picture.data());
        };
        // Each tick starts on black: the frame system's own clear after a size change keeps
        // the colour.
        m_drawTree = FrameSeamsGet().drawTree;
        FrameSeamsGet().drawTree = [](float elapsed) {
            const uint32_t black = 0xFF000000u;
            GrDeviceClear(EventGrGetDevice(), 3, &black);
            Current()->m_drawTree(elapsed);
        };
        Current() = this;
        if (!hardwareCursor)
            FrameShowCursor(0); // the arrow stays off the frames until a test shows it
    }
    static FrameGrSeamTest*& Current() {
        static FrameGrSeamTest* s_current;
        return s_current;
    }

    // An image list of 16 x 16 images holding one green image.
    static HANDLE GreenList(uint32_t* image) {
        HANDLE list = FrameImageListCreateEmpty(FRAME_GR_FORMAT_ARGB8888, 7, 0, Coord2u{16, 16});
        if (!list)
            return nullptr;
        *image = FrameImageListNewImage(list);
        std::vector<uint32_t> green(16 * 16, 0xFF00FF00u);
        HANDLE source = FrameGrSeamRenderer()->grTextureCreate(FRAME_GR_FORMAT_ARGB8888, 16, 16,
                                                               0x32, green.data());
        EXPECT_TRUE(source);
        FrameImageListSetImage(list, *image, source, Coord2u{0, 0}, 0, 0);
        HandleClose(source);
        return list;
    }
    static EventHdr Hdr(uint32_t id, uint32_t bytes, void* result = nullptr) {
        static int stop;
        return EventHdr{EVENT_MODE_SOURCE, id, bytes, &stop, result};
    }
    // One tick of the interactive context: the window size (which lays every frame out and
    // rebuilds its content; sent unless a test keeps the content), an update and a render.
    void Draw(bool resize = true) {
        const uint32_t size[2] = {FG_WIDTH, FG_HEIGHT};
        const EventHdr sizeHdr = Hdr(EVENT_WINDOW_SIZE, 8);
        if (resize)
            FrameOnWindowSize(&sizeHdr, size);
        const uint32_t ms = 16;
        const EventHdr update = Hdr(EVENT_UPDATE, 4);
        FrameOnUpdate(&update, &ms);
        uint32_t result[2] = {0, 0};
        const EventHdr render = Hdr(EVENT_RENDER, 4, result);
        m_read = false;
        FrameOnRender(&render, nullptr);
        ASSERT_TRUE(m_read) << "the back buffer was not read";
    }
    // The pixel at UI point (x, y), y upward.
    uint32_t At(int x, int y) const {
        return m_picture[size_t(FG_HEIGHT - 1 - y) * FG_WIDTH + size_t(x)] & 0xFFFFFF;
    }
    static int Green(uint32_t pixel) { return int(pixel >> 8 & 0xFF); }
    uint32_t Frame(float x, float y, float w, float h) {
        const uint32_t id = FrameCreate(0, 0, ++m_code, TestFrameProc, nullptr, nullptr);
        FrameSetRect(id, Coord2f{x, y}, Coord2f{w, h});
        return id;
    }
    // The extent of pixels brighter than the threshold along a row and along a column.
    struct Extent {
        int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    };
    Extent Lit(int x, int y, int threshold = 0x40) const {
        Extent e;
        for (int i = 0; i < int(FG_WIDTH); ++i)
            if (Green(At(i, y)) > threshold) {
                e.x0 = e.x0 < 0 ? i : e.x0;
                e.x1 = i;
            }
        for (int j = 0; j < int(FG_HEIGHT); ++j)
            if (Green(At(x, j)) > threshold) {
                e.y0 = e.y0 < 0 ? j : e.y0;
                e.y1 = j;
            }
        return e;
    }

    PropContext* m_saved = nullptr;
    PropContext* m_context = nullptr;
    HANDLE m_device = nullptr;
    bool m_sdl = false;
    void (*m_capture)() = nullptr;
    void (*m_drawTree)(float) = nullptr;
    std::vector<uint32_t> m_picture;
    bool m_read = false;
    uint32_t m_code = 0;
    uint32_t m_handlesBefore = 0;
};

// A solid layer lands on the frame's rectangle within a pixel; its shade follows the frame's
// opacity; a hidden frame draws nothing.
TEST_F(FrameGrSeamTest, SolidLayerCoversTheFrameAndFollowsItsOpacity) {
    Start();
    const FrameRendererProcs& gr = *FrameGrSeamRenderer();
    HANDLE white = gr.grTextureCreateSolid(0xFFFFFFFFu);
    s_solidMaterial = gr.grMaterialCreate(white, 7, 0x12, 0x3E0, 0);
    gr.grTextureRelease(white);
    ASSERT_TRUE(s_solidMaterial);
    s_build = SolidLayer;
    const uint32_t id = Frame(200, 300, 120, 60);
    struct Case {
        float opacity;
        bool shown;
        int green, tolerance;
    };
    const Case cases[] = {
        {1, true, 255, 2}, {0.5f, true, 128, 8}, {0.25f, true, 64, 8}, {1, false, 0, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.opacity);
        SCOPED_TRACE(k.shown);
        FrameSetOpacity(id, k.opacity);
        FrameShow(id, k.shown);
        Draw();
        EXPECT_NEAR(Green(At(260, 330)), k.green, k.tolerance);
        EXPECT_EQ(At(195, 330), 0u);
        EXPECT_EQ(At(260, 365), 0u);
        if (!k.shown || k.opacity < 1)
            continue;
        const Extent e = Lit(260, 330);
        EXPECT_NEAR(e.x0, 200, 1);
        EXPECT_NEAR(e.x1, 319, 1);
        EXPECT_NEAR(e.y0, 300, 1);
        EXPECT_NEAR(e.y1, 359, 1);
    }
    FrameShutdown();
    gr.grMaterialRelease(s_solidMaterial);
}

// Content is laid out in client coordinates: a quad over the client rect lands on the client
// area, inside the frame's non-client insets, in the frame viewport and in the client one.
TEST_F(FrameGrSeamTest, ContentSitsOnTheClientArea) {
    Start();
    struct Case {
        FrameInsets insets;
        unsigned layer;
    };
    const Case cases[] = {
        {{10, 20, 0, 0}, 3}, {{10, 20, 0, 0}, 5}, {{0, 0, 30, 15}, 2}, {{25, 5, 5, 10}, 6}};
    static unsigned s_layer;
    s_build = [](uint32_t frameId, const FrameUpdateContentParams& c) {
        FrameBuildElement(frameId, 0, 0, c.clientRect, s_layer, nullptr);
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.layer);
        s_insets = k.insets;
        s_layer = k.layer;
        const uint32_t id = Frame(200, 300, 120, 60);
        Draw();
        const FrameInsets& i = k.insets;
        const Extent e = Lit(260, 330);
        EXPECT_NEAR(e.x0, 200 + i.left, 1);
        EXPECT_NEAR(e.x1, 319 - i.right, 1);
        EXPECT_NEAR(e.y0, 300 + i.bottom, 1);
        EXPECT_NEAR(e.y1, 359 - i.top, 1);
        FrameDestroy(id);
    }
}

// A child of a clipping frame is cut at its parent's client area: the device viewport and the
// projection over it put each layer where the frame is.
TEST_F(FrameGrSeamTest, ChildrenDrawInsideTheirParentsViewport) {
    Start();
    const uint32_t parent =
        FrameCreate(0, FRAME_STYLE_CLIP_CHILDREN, ++m_code, TestFrameProc, nullptr, nullptr);
    FrameSetRect(parent, Coord2f{100, 100}, Coord2f{200, 100});
    const uint32_t child = FrameCreate(parent, 0, 1, TestFrameProc, nullptr, nullptr);
    FrameSetRect(child, Coord2f{150, 50}, Coord2f{100, 100}); // runs past the parent
    s_build = [&](uint32_t frameId, const FrameUpdateContentParams& c) {
        if (frameId == child)
            WhiteQuad(frameId, c);
    };
    Draw();
    const Extent e = Lit(275, 175);
    EXPECT_NEAR(e.x0, 250, 1);
    EXPECT_NEAR(e.x1, 299, 1); // cut at the parent's right edge
    EXPECT_NEAR(e.y0, 150, 1);
    EXPECT_NEAR(e.y1, 199, 1); // and at its top
}

// A text line draws some glyph pixels inside its line rect and none beside the frame.
TEST_F(FrameGrSeamTest, TextDrawsInsideItsLine) {
    Start();
    HGrFont font = GrFontCreateDefault();
    const bool glyphs = GrFontLayout(font, u"Hello", 5, 0, UINT64_MAX).width > 0;
    HandleClose(font);
    if (!glyphs)
        GTEST_SKIP() << "the built-in font has no glyphs in this build";
    s_build = [](uint32_t frameId, const FrameUpdateContentParams& c) {
        FrameSetLayerText(frameId, u"Hello frames", c.clientRect, 0, nullptr, FRAME_TEXT_LAYER);
    };
    Frame(300, 400, 300, 40);
    Draw();
    unsigned inked = 0, outside = 0;
    for (int y = 380; y < 460; ++y)
        for (int x = 280; x < 620; ++x) {
            const bool in = x >= 300 && x < 600 && y >= 400 && y < 440;
            if (At(x, y))
                ++(in ? inked : outside);
        }
    EXPECT_GT(inked, 30u);
    EXPECT_EQ(outside, 0u);
}

// An image of an image list shows its pixels over the rect it is given.
TEST_F(FrameGrSeamTest, ImageListImageShowsItsPixels) {
    Start();
    static HANDLE s_list;
    static uint32_t s_image;
    s_list = GreenList(&s_image);
    ASSERT_TRUE(s_list);
    s_build = [](uint32_t frameId, const FrameUpdateContentParams& c) {
        FrameSetLayerImage(frameId, c.outerRect, s_list, s_image, 2, nullptr);
    };
    Frame(500, 100, 64, 64);
    Draw();
    EXPECT_EQ(At(532, 132), 0x00FF00u);
    EXPECT_EQ(At(490, 132), 0u);
    HandleClose(s_list);
}

// Without a device cursor the arrow is drawn after the frames with its tip on the cursor.
TEST_F(FrameGrSeamTest, SoftwareCursorTipSitsOnTheCursor) {
    Start();
    FrameShowCursor(1);
    s_build = WhiteQuad;
    Frame(0, 0, float(FG_WIDTH), float(FG_HEIGHT)); // the arrow's black outline shows on white
    const int x = 400, y = 300;
    const EventMousePayload mouse{0, 0, float(x) / FG_WIDTH, float(y) / FG_HEIGHT, 0, 0};
    FrameSeamsGet().cursorSetPos(&mouse);
    Draw();
    int left = FG_WIDTH, top = -1;
    for (int j = y - 40; j < y + 40; ++j)
        for (int i = x - 40; i < x + 40; ++i)
            if (Green(At(i, j)) < 0x80) {
                left = i < left ? i : left;
                top = j > top ? j : top;
            }
    EXPECT_NEAR(left, x, 1);
    EXPECT_NEAR(top, y, 1);
    EXPECT_EQ(s_cursorLog.sets, 0u);
}

// With a device cursor the frame system hands it the arrow's texture and hot spot once, and
// takes it away when the cursor hides.
TEST_F(FrameGrSeamTest, HardwareCursorGetsTheArtAndHotSpot) {
    Start(true);
    Draw();
    ASSERT_EQ(s_cursorLog.sets, 1u);
    ASSERT_TRUE(s_cursorLog.texture);
    auto* texture = HandleGetObjectT<CIGrIdObject>(s_cursorLog.texture, GR_KEY_TEXTURE);
    Coord2u dims{0, 0};
    uint32_t levels, flags;
    DdiTextureGetUploadInfo(texture->m_id, &dims, &levels, &flags);
    EXPECT_EQ(dims.x, 32u);
    EXPECT_EQ(dims.y, 32u);
    EXPECT_EQ(s_cursorLog.hot.x, 0u);
    EXPECT_EQ(s_cursorLog.hot.y, 0u);
    Draw();
    EXPECT_EQ(s_cursorLog.sets, 1u); // nothing changed
    FrameShowCursor(0);
    EXPECT_EQ(s_cursorLog.sets, 2u);
    EXPECT_EQ(s_cursorLog.texture, nullptr);
}

// The drag frame shows its owner's renderer model where the cursor is, and lets go of it when
// it closes.
TEST_F(FrameGrSeamTest, DraggedModelDrawsUnderTheCursor) {
    Start();
    const FrameRendererProcs& gr = *FrameGrSeamRenderer();
    HANDLE white = gr.grTextureCreateSolid(0xFFFFFFFFu);
    HANDLE material = gr.grMaterialCreate(white, 7, 0x12, 0x3E0, 0);
    gr.grTextureRelease(white);
    ASSERT_TRUE(material);
    const FrameModelVertex v[4] = {
        {0, 0, 0, 0, 1}, {64, 0, 0, 1, 1}, {0, 48, 0, 0, 0}, {64, 48, 0, 1, 0}};
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, v, 6, indices, 0);
    ASSERT_TRUE(geoset);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    gr.grMaterialRelease(material);
    ASSERT_TRUE(model);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
    const uint32_t handles = HandleGetStats().allocCount;

    const int x = 400, y = 300;
    const EventMousePayload mouse{0, 0, float(x) / FG_WIDTH, float(y) / FG_HEIGHT, 0, 0};
    FrameSeamsGet().cursorSetPos(&mouse);
    const unsigned models = FrameGrSeamModelCount();
    ASSERT_TRUE(FrameDragFrameCreate(0, CtlDragModelProc, &model, Coord2f{64, 48}, Coord2f{16, 8}));
    Draw();
    const Extent e = Lit(x + 10, y + 10);
    EXPECT_NEAR(e.x0, x - 16, 1);
    EXPECT_NEAR(e.x1, x - 16 + 63, 1);
    EXPECT_NEAR(e.y0, y - 8, 1);
    EXPECT_NEAR(e.y1, y - 8 + 47, 1);
    EXPECT_EQ(FrameGrSeamModelCount(), models + 1);

    FrameDragFrameClose();
    Draw();
    EXPECT_EQ(At(x + 10, y + 10), 0u);
    EXPECT_EQ(FrameGrSeamModelCount(), models);
    EXPECT_EQ(HandleGetStats().allocCount, handles);
    HandleClose(model);
}

// A dynamic model on a frame's layer is drawn from its latest fill: refilled between ticks it
// moves, with the frame's content built once; a refused fill leaves the last one drawn, and
// the model's handles go with it.
TEST_F(FrameGrSeamTest, DynamicModelDrawsItsLatestFillInPlace) {
    Start();
    const FrameRendererProcs& gr = *FrameGrSeamRenderer();
    const uint32_t handles = HandleGetStats().allocCount;
    HANDLE white = gr.grTextureCreateSolid(0xFFFFFFFFu);
    // The texture is modulated by the vertices' colour (lit colour and alpha).
    HANDLE material = gr.grMaterialCreate(white, 7, 0x1E2, 0x3E0, 0);
    gr.grTextureRelease(white);
    ASSERT_TRUE(material);
    static FrameModel* s_model;
    static unsigned s_builds;
    s_model = gr.grDynasetModelCreate(material, 6, 0);
    gr.grMaterialRelease(material);
    ASSERT_TRUE(s_model);
    s_builds = 0;
    s_build = [](uint32_t frameId, const FrameUpdateContentParams&) {
        ++s_builds;
        FrameSetLayerModels(frameId, 1, &s_model, 3);
    };
    const uint32_t id = Frame(100, 100, 400, 300);
    // A green square of side 40 with its lower-left corner at (x, y) of the frame.
    static FrameDynasetVertex s_v[4];
    static const uint16_t s_quad[6] = {0, 1, 2, 2, 1, 3};
    const auto fill = [&gr](float x, float y) {
        const uint32_t green = 0xFF00FF00u;
        s_v[0] = {x, y + 40, 0, green, 0, 0};
        s_v[1] = {x + 40, y + 40, 0, green, 1, 0};
        s_v[2] = {x, y, 0, green, 0, 1};
        s_v[3] = {x + 40, y, 0, green, 1, 1};
        return gr.modelSetDynaset(s_model, s_v, 4, s_quad, 6, Coord3f{x, y, 0},
                                  Coord3f{x + 40, y + 40, 0});
    };
    Draw(); // nothing filled yet: nothing drawn
    EXPECT_EQ(At(140, 150), 0u);
    ASSERT_TRUE(fill(20, 30));
    Draw(false);
    EXPECT_EQ(At(140, 150), 0x00FF00u);
    const Extent e = Lit(140, 150);
    EXPECT_NEAR(e.x0, 120, 1);
    EXPECT_NEAR(e.x1, 159, 1);
    EXPECT_NEAR(e.y0, 130, 1);
    EXPECT_NEAR(e.y1, 169, 1);

    ASSERT_TRUE(fill(200, 100));
    Draw(false);
    EXPECT_EQ(At(140, 150), 0u);
    EXPECT_EQ(At(320, 220), 0x00FF00u);

    FrameModel* plain = nullptr;
    {
        const FrameModelVertex v[3] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
        const uint16_t i[3] = {0, 1, 2};
        HANDLE t = gr.grTextureCreateSolid(0xFFFFFFFFu);
        HANDLE m = gr.grMaterialCreate(t, 7, 0x12, 0x3E0, 0);
        plain = gr.grModelCreate(v, 3, i, 3, m, 6, 0);
        gr.grMaterialRelease(m);
        gr.grTextureRelease(t);
    }
    ASSERT_TRUE(plain);
    const uint16_t past[6] = {0, 1, 2, 2, 1, 4};
    struct Refused {
        FrameModel* model;
        const FrameDynasetVertex* vertices;
        unsigned vertexCount;
        const uint16_t* indices;
        unsigned indexCount;
    };
    const Refused refused[] = {
        {s_model, s_v, 4, past, 6},
        {s_model, s_v, 4, s_quad, 4},
        {s_model, s_v, 0, s_quad, 6},
        {s_model, nullptr, 4, s_quad, 6},
        {s_model, s_v, FRAME_DYNASET_MAX_VERTICES + 1, s_quad, 6},
        {plain, s_v, 4, s_quad, 6}, // not a dynamic model
        {nullptr, s_v, 4, s_quad, 6},
    };
    for (const Refused& r : refused)
        EXPECT_FALSE(gr.modelSetDynaset(r.model, r.vertices, r.vertexCount, r.indices, r.indexCount,
                                        Coord3f{}, Coord3f{}))
            << r.vertexCount << " " << r.indexCount;
    gr.modelRelease(plain);
    Draw(false);
    EXPECT_EQ(At(320, 220), 0x00FF00u);
    // An empty fill draws nothing.
    ASSERT_TRUE(gr.modelSetDynaset(s_model, nullptr, 0, nullptr, 0, Coord3f{}, Coord3f{}));
    Draw(false);
    EXPECT_EQ(At(320, 220), 0u);
    EXPECT_EQ(s_builds, 1u);

    const unsigned models = FrameGrSeamModelCount();
    FrameDestroy(id);
    Draw();
    gr.modelRelease(s_model);
    EXPECT_EQ(FrameGrSeamModelCount(), models - 1);
    EXPECT_EQ(HandleGetStats().allocCount, handles);
}

// Every frame model goes with its frames: no renderer handle is left when the frames are
// destroyed and the frame system shuts down (a modal frame's dimmer and an image list's page
// material included).
TEST_F(FrameGrSeamTest, ModelReferencesBalance) {
    Start();
    static HANDLE s_list;
    uint32_t image;
    s_list = GreenList(&image);
    ASSERT_TRUE(s_list);
    ASSERT_EQ(image, 0u);
    s_build = [](uint32_t frameId, const FrameUpdateContentParams& c) {
        WhiteQuad(frameId, c);
        FrameSetLayerImage(frameId, c.outerRect, s_list, 0, 2, nullptr);
    };
    const uint32_t a = Frame(10, 10, 100, 100);
    const uint32_t modal =
        FrameCreate(0, FRAME_STYLE_MODAL, ++m_code, TestFrameProc, nullptr, nullptr);
    FrameSetRect(modal, Coord2f{200, 10}, Coord2f{100, 100});
    FrameSetOpacity(a, 0.5f);
    Draw();
    Draw();
    EXPECT_GT(FrameGrSeamModelCount(), 0u);
    FrameDestroy(a);
    Draw();
    FrameShutdown();
    EXPECT_EQ(FrameGrSeamModelCount(), 0u);
    HandleClose(s_list);
    EventGrRelease();
    EXPECT_EQ(HandleGetStats().allocCount, m_handlesBefore);
}

// A control that draws a frame model in its own scene holds the renderer model by a second
// handle: the model stays while that handle is open, and goes with it.
TEST_F(FrameGrSeamTest, RendererHandleOfAFrameModelIsASecondReference) {
    const FrameRendererProcs& gr = *FrameGrSeamRenderer();
    const uint32_t handles = HandleGetStats().allocCount;
    const uint32_t pixels[16] = {};
    HANDLE white = gr.grTextureCreate(GR_FORMAT_ARGB8888, 4, 4, 0, pixels);
    HANDLE material = gr.grMaterialCreate(white, 7, 0, 0x3E0, 0);
    ASSERT_TRUE(material);
    const FrameModelVertex v[3] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
    const uint16_t idx[3] = {0, 1, 2};
    FrameModel* model = gr.grModelCreate(v, 3, idx, 3, material, 6, 0);
    ASSERT_TRUE(model);
    gr.grMaterialRelease(material);
    gr.grTextureRelease(white);
    const uint32_t withModel = HandleGetStats().allocCount;
    HANDLE second = gr.modelGrHandle(model);
    ASSERT_TRUE(second);
    EXPECT_EQ(HandleGetStats().allocCount, withModel + 1);
    gr.modelRelease(model);
    GrModelSetWorldTransform(second, 0); // still a model
    EXPECT_EQ(HandleGetStats().allocCount, withModel);
    HandleClose(second);
    EXPECT_EQ(HandleGetStats().allocCount, handles);
    EXPECT_EQ(gr.modelGrHandle(nullptr), nullptr);
}

// What the renderer would assert on is refused with a logged failure.
TEST_F(FrameGrSeamTest, RefusesWhatTheRendererWouldAssertOn) {
    const FrameRendererProcs& gr = *FrameGrSeamRenderer();
    const uint32_t pixels[64] = {};
    struct TextureCase {
        uint32_t format;
        unsigned w, h;
    };
    for (const TextureCase& k :
         {TextureCase{GR_FORMATS, 4, 4}, TextureCase{GR_FORMAT_P8, 4, 4},
          TextureCase{GR_FORMAT_ARGB8888, 3, 4}, TextureCase{GR_FORMAT_ARGB8888, 4, 6},
          TextureCase{GR_FORMAT_ARGB8888, 0, 0}})
        EXPECT_EQ(gr.grTextureCreate(k.format, k.w, k.h, 0, pixels), nullptr) << k.format;
    HANDLE fixed = gr.grTextureCreate(GR_FORMAT_ARGB8888, 4, 4, 0, pixels);
    HANDLE open = gr.grTextureCreate(GR_FORMAT_ARGB8888, 4, 4, 0x40, pixels);
    ASSERT_TRUE(fixed && open);
    EXPECT_FALSE(gr.grTextureCopy(fixed, open, 0)); // not modifiable
    EXPECT_FALSE(gr.grTextureCopy(open, open, 0));
    EXPECT_FALSE(gr.grTextureCopy(open, nullptr, 0));
    EXPECT_FALSE(gr.grTextureBlt(nullptr, Coord2u{0, 0}, open, Rect2u{0, 0, 4, 4}, 0, 0));
    EXPECT_TRUE(gr.grTextureCopy(open, fixed, 0));
    EXPECT_EQ(gr.grTextureClone(nullptr), nullptr);

    EXPECT_EQ(gr.grMaterialCreate(nullptr, 7, 0, 0x3E0, 0), nullptr);
    EXPECT_EQ(gr.grMaterialCreate(fixed, 7, 0, 0x3E0, 17), nullptr);
    EXPECT_EQ(gr.grMaterialCreate(fixed, 24, 0, 0x3E0, 0), nullptr);
    const HANDLE two[2] = {fixed, open};
    const uint32_t ops[2] = {0, 16}, flags[2] = {0, 0};
    EXPECT_EQ(gr.grMaterialCreateLayers(2, two, ops, flags, 0x3E0, 0), nullptr);
    EXPECT_EQ(gr.grMaterialCreateLayers(0, two, ops, flags, 0x3E0, 0), nullptr);
    HANDLE material = gr.grMaterialCreate(fixed, 7, 0, 0x3E0, 0);
    ASSERT_TRUE(material);

    const FrameModelVertex v[3] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
    const uint16_t good[3] = {0, 1, 2}, past[3] = {0, 1, 3};
    EXPECT_EQ(gr.grModelCreate(v, 0, good, 3, material, 6, 0), nullptr);
    EXPECT_EQ(gr.grModelCreate(v, 3, good, 0, material, 6, 0), nullptr);
    EXPECT_EQ(gr.grModelCreate(v, 3, past, 3, material, 6, 0), nullptr);
    EXPECT_EQ(gr.grModelCreate(v, 3, good, 3, nullptr, 6, 0), nullptr);
    EXPECT_EQ(gr.grModelCreate(nullptr, 3, good, 3, material, 6, 0), nullptr);
    EXPECT_EQ(gr.grDynasetModelCreate(nullptr, 6, 0), nullptr);
    EXPECT_EQ(gr.grDynasetModelCreate(material, 32, 0), nullptr);
    FrameModel* model = gr.grModelCreate(v, 3, good, 3, material, 6, 0x66726D65);
    ASSERT_TRUE(model);
    const unsigned before = FrameGrSeamModelCount();
    gr.modelSetMaterial(model, 1, material); // no submodel 1
    gr.modelSetMaterial(model, 0, nullptr);
    const float m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    gr.modelSetTextureTransform(model, 1000000, m);
    gr.grRenderModels(m_device, &model, 0, 1);
    gr.grSetViewport(m_device, Rect2f{0.5f, 0, 0.25f, 1});
    FrameGrSeamDeviceCursor()->grDeviceSetCursor(m_device, open, Coord2u{32, 0});
    gr.modelAddRef(model);
    gr.modelRelease(model);
    EXPECT_EQ(FrameGrSeamModelCount(), before);
    gr.modelRelease(model);
    EXPECT_EQ(FrameGrSeamModelCount(), before - 1);
    EXPECT_EQ(FrameGrSeamBuildText(nullptr, u"x", 1, 10, Coord3f{0, 0, 0}, Rect2f{0, 0, 9, 9},
                                   0xFFFFFFFF, 0),
              nullptr);
    gr.grMaterialRelease(material);
    gr.grTextureRelease(fixed);
    gr.grTextureRelease(open);
}

} // namespace
