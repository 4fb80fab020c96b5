/*
 * Runs the drawing helpers and frame class procedures on a small test frame and compares what they
 * ask to be drawn with expected values. Picture art is collected in s_art and button images in
 * uiskintest::s_images, so a case empties the list before it draws and compares the whole list
 * afterwards. The loading bar's model test goes a level lower: it swaps renderer entries for
 * recording lambdas that write to s_bar, then puts the saved tables back. The bar's vertices and
 * the quad's geoset are read directly as numbers.
 */
#include "ui/root/uiart.h"

#include "controls/ctlbutton.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/framemodel.h"
#include "gr/geoset.h"
#include "gr/vertex.h"
#include "ui/controls/uictl_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace uiarttest {

using uiskintest::Art;
using uiskintest::s_art;

// Hands every message on to the base procedure and draws nothing itself, so any art recorded on
// such a frame comes from the helper under test.
int PlainProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

// What the loading bar asked of the renderer.
struct BarCalls {
    uint32_t fileId = 0, texFlags = 0;
    uint32_t blend = 0, stageOp = 0, materialFlags = 0;
    std::vector<FrameModelVertex> vertices;
    std::vector<uint16_t> indices;
    // Stays at ~0u until a model is put on a frame, which lets a test tell "never drawn" from
    // layer 0.
    unsigned layer = ~0u;
    bool artMissing = false;
};
// The recording lambdas capture nothing, so whatever they note has to live at namespace scope.
BarCalls s_bar;
// Its address doubles as the fake FrameModel pointer: the add-ref and release lambdas cast the
// pointer back to int and count here.
int s_barModel = 0; // the model's references

class UiArtTest : public uiskintest::UiCtlSkinTest {
  protected:
    // A 200 x 100 frame with the class procedure added.
    uint32_t Framed(FrameProc proc) {
        // The counter gives each frame made within one test its own code: the first gets 11, the
        // next 12.
        const uint32_t id = Ctl(ctltest::CtlTestParentProc, 0, 10, 10, 200, 100, nullptr, ++m_code);
        FrameAddClass(id, proc, 0);
        FrameLayoutRun();
        return id;
    }
    uint32_t m_code = 10;
};

} // namespace uiarttest
} // namespace

using namespace uiarttest;

// The art file follows the two flags; the rect grows by 2 on every side; neither flag draws
// nothing and hands back no model.
TEST_F(UiArtTest, SelectionFrameByState) {
    const uint32_t id = Framed(PlainProc);
    struct Case {
        bool selected, highlighted;
        uint32_t art; // 0: none
    };
    // With both flags set the art is a third picture, not one of the two single-flag ones drawn
    // over the other.
    const Case cases[] = {
        {true, false, 122681}, {true, true, 122683}, {false, true, 122679}, {false, false, 0}};
    for (const Case& c : cases) {
        s_art.clear();
        // A non-null junk value that is never dereferenced: only a helper that really writes null
        // to outModel can pass the check below.
        FrameModel* model = reinterpret_cast<FrameModel*>(uintptr_t(1));
        // The model is asked for only in the case that draws nothing, so no case leaves the test
        // with a model to release.
        UiArtSetSelectionFrame(id, Rect2f{10, 20, 50, 40}, 3, c.selected, c.highlighted,
                               c.art ? nullptr : &model);
        if (!c.art) {
            EXPECT_TRUE(s_art.empty());
            EXPECT_EQ(model, nullptr);
            continue;
        }
        // {10, 20, 50, 40} moved out by 2 on each side gives {8, 18, 52, 42}.
        Art want{c.art, Rect2f{8, 18, 52, 42}};
        want.layer = 3;
        EXPECT_EQ(s_art, std::vector<Art>{want}) << c.selected << c.highlighted;
    }
}

TEST_F(UiArtTest, BannerAndMarkerArt) {
    const uint32_t id = Framed(PlainProc);
    s_art.clear();
    UiArtSetBanner(id, 300, 2);
    Art banner{164426, Rect2f{0, 0, 300, 64}};
    banner.layer = 2;
    banner.texFlags = 18;
    EXPECT_EQ(s_art, std::vector<Art>{banner});

    const uint32_t marker = Framed(UiArtMarkerProc);
    // A 16 x 16 square against the frame's right edge: x runs from 200 - 16 = 184 to 200, and y
    // from -12 to 4, so 12 units of it lie outside the frame.
    Art corner{192402, Rect2f{184, -12, 200, 4}};
    corner.layer = 0;
    corner.texFlags = 4;
    EXPECT_EQ(DrawArt(marker, 0x1, 200, 100), std::vector<Art>{corner});
    EXPECT_TRUE(DrawArt(marker, 0x2, 200, 100).empty());
}

// The panel draws its grid, reports its insets although the base procedure never sees the
// query, and takes no mouse hits.
TEST_F(UiArtTest, PanelArtInsetsAndHits) {
    const uint32_t id = Framed(UiArtPanelProc);
    Art grid{164437, Rect2f{0, 0, 200, 100}};
    grid.layer = 0;
    EXPECT_EQ(DrawArt(id, 0x1, 200, 100), std::vector<Art>{grid});
    EXPECT_TRUE(DrawArt(id, 0x2, 200, 100).empty());

    const FrameInsets in = FrameGetClientInsets(id);
    EXPECT_EQ(in.left, 8);
    EXPECT_EQ(in.top, 14);
    EXPECT_EQ(in.right, 16);
    EXPECT_EQ(in.bottom, 10);

    // Starts at 1 so that the 0 expected below must have been written by the panel. The point is
    // the middle of the frame, where a miss cannot be put down to an edge.
    int result = 1;
    FrameMsgHitTest hit{Coord2f{100, 50}, Coord2f{200, 100}, &result};
    Deliver(id, FRAME_MSG_HIT_TEST, &hit, nullptr);
    EXPECT_EQ(result, 0);
}

// Columns at 0, the cap, w - cap and w, each the y = h vertex then the y = h - 128 one; a rect
// too narrow for a middle gets two half-width caps meeting in the middle.
TEST_F(UiArtTest, LoadingBarColumns) {
    // The cap is the smaller of 384 and half the width. 1000 leaves a middle of 1000 - 2 * 384 =
    // 232, 768 is the exact limit where the middle has no width, 600 gives two caps of 300, and 0
    // collapses all columns onto x = 0.
    struct Case {
        float w;
        float cap, capU;
    } cases[] = {{1000, 384, 0.75f}, {768, 384, 0.75f}, {600, 300, 300.0f / 384}, {0, 0, 0}};
    for (const Case& c : cases) {
        FrameModelVertex v[UI_ART_LOADING_BAR_VERTICES];
        UiArtLoadingBarVertices(Coord2f{c.w, 200}, v);
        const float x[4] = {0, c.cap, c.w - c.cap, c.w};
        // Both inner columns share one u, so the middle stretches a single texture column, and u
        // falls back towards 0 on the right, which mirrors the cap.
        const float u[4] = {1.0f / 1024, c.capU, c.capU, 0};
        for (unsigned col = 0; col < 4; ++col) {
            const FrameModelVertex& bottom = v[2 * col];
            const FrameModelVertex& top = v[2 * col + 1];
            EXPECT_FLOAT_EQ(bottom.x, x[col]) << c.w << " " << col;
            EXPECT_FLOAT_EQ(top.x, x[col]) << c.w << " " << col;
            EXPECT_FLOAT_EQ(bottom.y, 200);
            // 200 - 128 = 72: the bar's height is fixed and does not follow the rect.
            EXPECT_FLOAT_EQ(top.y, 72);
            EXPECT_FLOAT_EQ(bottom.u, u[col]);
            EXPECT_FLOAT_EQ(top.u, u[col]);
            EXPECT_FLOAT_EQ(bottom.v, 1.0f / 256);
            EXPECT_FLOAT_EQ(top.v, 255.0f / 256);
        }
    }
}

// The outer columns and both rows land on whole pixels at or past the rect's edges; the inner
// columns stay exactly one cap in from each end.
TEST_F(UiArtTest, LoadingBarSnapsOnlyItsOuterEdges) {
    const float scale = FrameGetScale();
    ASSERT_GT(scale, 0);
    // 1000.3 and 200.6 pixels, deliberately fractional so that snapping has to move the edges. At
    // a scale of 1 the right edge goes to 1001, the y = h row to 201 and the other row from 72.6
    // to 73.
    const float w = 1000.3f * scale, h = 200.6f * scale;
    FrameModelVertex v[UI_ART_LOADING_BAR_VERTICES];
    UiArtLoadingBarVertices(Coord2f{w, h}, v);
    // Dividing by the scale turns frame units into pixels; the tolerance of a thousandth of a
    // pixel absorbs float rounding.
    const auto wholePixel = [scale](float x) {
        return std::fabs(x / scale - std::nearbyint(x / scale)) < 1e-3f;
    };
    EXPECT_FLOAT_EQ(v[0].x, 0);
    EXPECT_FLOAT_EQ(v[2].x, 384);
    EXPECT_FLOAT_EQ(v[4].x, w - 384);
    EXPECT_FALSE(wholePixel(v[4].x));
    EXPECT_TRUE(wholePixel(v[6].x));
    // Together with the next check this pins the direction: the edge is rounded up by less than
    // one pixel, never down.
    EXPECT_GT(v[6].x, w);
    EXPECT_LT(v[6].x, w + scale);
    for (unsigned col = 0; col < 4; ++col) {
        const float bottom = v[2 * col].y, top = v[2 * col + 1].y;
        EXPECT_TRUE(wholePixel(bottom) && wholePixel(top)) << col;
        EXPECT_GT(bottom, h) << col;
        EXPECT_LT(bottom, h + scale) << col;
        // The second row is snapped from h - 128 by itself, so it too must lie less than a pixel
        // past its unsnapped place.
        EXPECT_GT(top, h - 128) << col;
        EXPECT_LT(top, h - 128 + scale) << col;
        EXPECT_FLOAT_EQ(v[2 * col + 1].x, v[2 * col].x) << col;
    }
}

// One model of the bar's art on the asked layer; missing art or a broken size draws nothing.
TEST_F(UiArtTest, LoadingBarModel) {
    const uint32_t id = Framed(PlainProc);
    FrameRendererProcs& gr = frametest::TestRenderer();
    // A copy by value, since the lambdas below overwrite entries of the shared table. From here on
    // only EXPECT checks are used, so a failing one still reaches the restoring lines at the end.
    const FrameRendererProcs saved = gr;
    FrameSeams& seams = FrameSeamsGet();
    const auto savedAdd = seams.contentAddModels;
    s_bar = BarCalls{};
    gr.grTextureLoad = [](const char16_t* path, uint32_t flags) -> HANDLE {
        s_bar.fileId = ExtractArchiveFileId(path, nullptr);
        s_bar.texFlags = flags;
        // The handle is an arbitrary non-null number. That works because the replaced release and
        // material calls never look behind it.
        return s_bar.artMissing ? nullptr : reinterpret_cast<HANDLE>(uintptr_t(0x10));
    };
    gr.grTextureRelease = [](HANDLE) {};
    gr.grMaterialCreate = [](HANDLE, uint32_t op, uint32_t flags, uint32_t materialFlags,
                             uint32_t) -> HANDLE {
        s_bar.blend = op;
        s_bar.stageOp = flags;
        s_bar.materialFlags = materialFlags;
        return reinterpret_cast<HANDLE>(uintptr_t(0x20));
    };
    gr.grMaterialRelease = [](HANDLE) {};
    gr.grModelCreate = [](const FrameModelVertex* v, unsigned nv, const uint16_t* idx, unsigned ni,
                          HANDLE, uint32_t, uint32_t) -> FrameModel* {
        // Copied during the call, because the arrays belong to the caller and need not outlive it.
        s_bar.vertices.assign(v, v + nv);
        s_bar.indices.assign(idx, idx + ni);
        // The count of 1 is the creator's own reference.
        s_barModel = 1;
        return reinterpret_cast<FrameModel*>(&s_barModel);
    };
    gr.modelAddRef = [](FrameModel* m) { ++*reinterpret_cast<int*>(m); };
    gr.modelRelease = [](FrameModel* m) { --*reinterpret_cast<int*>(m); };
    seams.contentAddModels = [](Frame*, unsigned layer, unsigned count, FrameModel* const* m) {
        // The layer is noted only when exactly one model arrives and it is the one made above, so
        // a wrong pointer or an extra model leaves ~0u and fails the test.
        if (count == 1 && m[0] == reinterpret_cast<FrameModel*>(&s_barModel))
            s_bar.layer = layer;
    };

    UiArtSetLoadingBar(id, Coord2f{1000, 200}, 4);
    EXPECT_EQ(s_bar.fileId, 205455u);
    EXPECT_EQ(s_bar.texFlags, 32u);
    EXPECT_EQ(s_bar.blend, 7u);
    EXPECT_EQ(s_bar.stageOp, 18u);
    EXPECT_EQ(s_bar.materialFlags, 992u);
    EXPECT_EQ(s_bar.vertices.size(), 8u);
    // Three quads of two triangles each. The quad starting at vertex n uses n, n+2, n+3 and n,
    // n+3, n+1; n is 0, 2 and 4, so neighbouring quads share a column.
    EXPECT_EQ(s_bar.indices,
              (std::vector<uint16_t>{0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5}));
    EXPECT_EQ(s_bar.layer, 4u);
    // Creation set the count to 1, so 0 shows that the helper gave up its own reference after
    // handing the model over.
    EXPECT_EQ(s_barModel, 0); // the frame's content took no reference in this stand-in

    // Two separate reasons to draw nothing: a good size without the art, then available art with a
    // NaN width.
    for (const bool missing : {true, false}) {
        // Cleared first, or the vertices and layer of the successful call would still be there.
        s_bar = BarCalls{};
        s_bar.artMissing = missing;
        UiArtSetLoadingBar(id, missing ? Coord2f{1000, 200} : Coord2f{NAN, 200}, 4);
        EXPECT_TRUE(s_bar.vertices.empty()) << missing;
        EXPECT_EQ(s_bar.layer, ~0u) << missing;
    }
    seams.contentAddModels = savedAdd;
    gr = saved;
}

// Four corners with one coordinate pair per set, each set spanning its own offset and size;
// a count the vertex format cannot hold gives no geoset.
TEST_F(UiArtTest, QuadCoordinateSets) {
    const Coord2f offsets[2] = {{0.25f, 0.5f}, {0, 0}};
    const Coord2f sizes[2] = {{0.5f, 0.25f}, {1, 1}};
    HANDLE quad = UiArtMakeQuad(Coord2f{64, 32}, 2, offsets, sizes);
    ASSERT_NE(quad, nullptr);
    CIGrGeoset* g = IGrGeosetFromHandle(quad);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_data->m_vertexFvf, GR_FVF_POSITION | GR_FVF_TEXCOORDS(2));
    EXPECT_EQ(g->m_data->m_vertexCount, 4u);
    EXPECT_EQ(g->m_data->m_indexCount, 6u);
    const float* v = reinterpret_cast<const float*>(g->m_data->m_vertices);
    // Seven floats a vertex: x, y, z, then u and v of each set. Set 0 runs from 0.25 to 0.25 + 0.5
    // = 0.75 in u and from 0.5 to 0.5 + 0.25 = 0.75 in v. The v offset belongs to the y = 32
    // corners, so v grows as y falls.
    const float want[4][7] = {
        {0, 32, 0, 0.25f, 0.5f, 0, 0},
        {64, 32, 0, 0.75f, 0.5f, 1, 0},
        {0, 0, 0, 0.25f, 0.75f, 0, 1},
        {64, 0, 0, 0.75f, 0.75f, 1, 1},
    };
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned k = 0; k < 7; ++k)
            EXPECT_FLOAT_EQ(v[i * 7 + k], want[i][k]) << i << " " << k;
    // The geoset belongs to the caller, so the test has to close it.
    HandleClose(quad);

    // The nearest counts on either side of 1 to 8. The arrays hold just two sets, so 9 must be
    // refused before any set is read.
    for (const unsigned count : {0u, 9u})
        EXPECT_EQ(UiArtMakeQuad(Coord2f{64, 32}, count, offsets, sizes), nullptr) << count;
}

// The toggle measures 32 x 16, reports no insets and shows image 2 disabled, 1 checked and 0
// otherwise.
TEST_F(UiArtTest, ToggleButtonImages) {
    const uint32_t id = Ctl(CtlBtnProc, CTLBTN_STYLE_CHECKBOX, 10, 10, 32, 16, nullptr, 40);
    // Added on top of the button class, which keeps the checked and enabled state that the
    // toggle's image depends on.
    FrameAddClass(id, UiArtToggleButtonProc, 0);
    FrameLayoutRun();

    Coord2f size{};
    FrameMsgMeasure measure{100, 100, &size};
    Deliver(id, FRAME_MSG_MEASURE, &measure, nullptr);
    EXPECT_EQ(size.x, 32);
    EXPECT_EQ(size.y, 16);
    // Starts at 1 on every side so that zeros can only come from the procedure's answer.
    FrameInsets insets{1, 1, 1, 1};
    Deliver(id, FRAME_MSG_GET_INSETS, nullptr, &insets);
    uiskintest::ExpectInsets(insets, FrameInsets{0, 0, 0, 0});

    struct Case {
        bool enabled, checked;
        uint32_t image;
    } cases[] = {{true, false, 0}, {true, true, 1}, {false, true, 2}, {false, false, 2}};
    // The one frame goes through all the cases, so both states are set each time. Disabled wins
    // over checked: {false, true} gives 2, not 1.
    for (const Case& c : cases) {
        FrameEnable(id, c.enabled);
        FrameSendMsg(id, CTLBTN_MSG_SET_CHECKED, reinterpret_cast<void*>(uintptr_t(c.checked)),
                     nullptr);
        uiskintest::s_images.clear();
        Draw(id, 0x1, 32, 16);
        EXPECT_EQ(uiskintest::s_images, std::vector<uint32_t>{c.image}) << c.enabled << c.checked;
    }
}
