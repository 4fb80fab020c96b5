/*
 * Exercises the image and image-list controls through frame messages, with the seam that builds
 * model quads replaced by a recorder. SetUp installs a lambda that stores each quad in s_imgQuads
 * and hands back the address of a dummy int as the model, so nothing is really built. A test makes
 * a control, draws it or sends it messages, and compares the recorded quads, converted points,
 * measured sizes or notifications. The tests share the list, so SetUp and Build empty it before
 * use.
 */
#include "controls/ctlimage.h"

#include "controls/ctl_test_util.h"

using namespace ctltest;

namespace {

struct ImgQuad {
    Rect2f rect;
    Coord2f uvOrigin, uvSize;
};
std::vector<ImgQuad> s_imgQuads;
int s_imgFakeModel;

class ImgTestMaterial : public CRefObject {};

class CtlImageTest : public CtlTest {
  protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_imgQuads.clear();
        FrameSeamsGet().modelQuad = [](const Rect2f& rect, HANDLE, Coord2f uvOrigin, Coord2f uvSize,
                                       uint32_t) {
            s_imgQuads.push_back(ImgQuad{rect, uvOrigin, uvSize});
            return reinterpret_cast<FrameModel*>(&s_imgFakeModel);
        };
        m_material = HandleCreate(new ImgTestMaterial, "HGrMaterial", HANDLE_KEY('g', 'r', 'm', 't'),
                                  nullptr, nullptr);
    }
    void TearDown() override {
        HandleClose(m_material);
        CtlTest::TearDown();
    }
    // An image control of size (w, h) showing an image of natural size (nw, nh).
    uint32_t Image(uint32_t styles, float w, float h, float nw, float nh) {
        // Each control gets a code of its own, since one test may make several.
        const uint32_t id = Ctl(CtlImgProc, styles, 0, 0, w, h, nullptr, ++m_code);
        const float natural[2] = {nw, nh}, uvSize[2] = {1, 1}, uvPos[2] = {0, 0};
        CtlImgSetImage(id, m_material, natural, uvSize, uvPos);
        return id;
    }
    // The list is emptied first, so the expected count of one concerns this draw alone. If nothing
    // was recorded, an empty quad is returned instead of indexing an empty vector.
    static ImgQuad Build(uint32_t id, float w, float h) {
        s_imgQuads.clear();
        Draw(id, 0x20, w, h);
        EXPECT_EQ(s_imgQuads.size(), 1u);
        return s_imgQuads.empty() ? ImgQuad{} : s_imgQuads[0];
    }
    static Coord2f Convert(uint32_t id, uint32_t msg, Coord2f in) {
        // Starting at (-1, -1) shows whether the message wrote an answer, because the origin is
        // itself an expected result.
        Coord2f out{-1, -1};
        CtlImgPointQuery q{in, &out};
        FrameSendMsg(id, msg, &q, nullptr);
        return out;
    }
    HANDLE m_material = nullptr;
    uint32_t m_code = 0;
};

} // namespace

TEST_F(CtlImageTest, WithoutMaterialNothingIsDrawnAndTheNaturalSizeIsMeasured) {
    const uint32_t id = Ctl(CtlImgProc, 0, 0, 0, 50, 50);
    Draw(id, 0x20, 50, 50);
    EXPECT_TRUE(s_imgQuads.empty());
    EXPECT_EQ(Measure(id, 100, 100), (Coord2f{0, 0}));
}

// The smaller of the two ratios sets the scale, capped at 1. For 200x100 in 50x100 the ratios are
// 0.25 and 1, giving 50x25; in 400x50 they are 2 and 0.5, giving 100x50; in 400x400 both exceed 1,
// so the size stays.
TEST_F(CtlImageTest, MeasureScalesDownKeepingTheAspectButNeverUp) {
    const uint32_t id = Image(0, 10, 10, 200, 100);
    EXPECT_EQ(Measure(id, 50, 100), (Coord2f{50, 25}));
    EXPECT_EQ(Measure(id, 400, 400), (Coord2f{200, 100}));
    EXPECT_EQ(Measure(id, 400, 50), (Coord2f{100, 50}));
}

// The image is 200x100 and the frame 100x100. Covering needs scale 1, so 100 of the 200 units are
// cut: 50 on each side when centred (u from 0.25 to 0.75), or all on the right with the origin
// style. Fitting needs scale 0.5, giving 100x50 with 25 left free below and above.
TEST_F(CtlImageTest, PlacementModesOfAWideImageInASquareFrame) {
    struct Case {
        uint32_t styles;
        Rect2f quad;
        Coord2f uvOrigin, uvSize;
        Rect2f drawn;
    } cases[] = {
        {0, {0, 0, 100, 100}, {0, 0}, {1, 1}, {0, 0, 100, 100}},
        {CTL_IMG_STYLE_COVER, {0, 0, 100, 100}, {0.25f, 0}, {0.5f, 1}, {-50, 0, 150, 100}},
        {CTL_IMG_STYLE_COVER | CTL_IMG_STYLE_COVER_ORIGIN,
         {0, 0, 100, 100},
         {0, 0},
         {0.5f, 1},
         {0, 0, 200, 100}},
        {CTL_IMG_STYLE_FIT, {0, 25, 100, 75}, {0, 0}, {1, 1}, {0, 25, 100, 75}},
    };
    for (const Case& c : cases) {
        const uint32_t id = Image(c.styles, 100, 100, 200, 100);
        const ImgQuad q = Build(id, 100, 100);
        EXPECT_EQ(q.rect, c.quad) << c.styles;
        EXPECT_EQ(q.uvOrigin, c.uvOrigin) << c.styles;
        EXPECT_EQ(q.uvSize, c.uvSize) << c.styles;
        // The corners of the image map to the corners of the drawn rect.
        EXPECT_EQ(Convert(id, CTL_IMG_MSG_IMAGE_TO_FRAME, Coord2f{0, 1}),
                  (Coord2f{c.drawn.x0, c.drawn.y0}))
            << c.styles;
        EXPECT_EQ(Convert(id, CTL_IMG_MSG_IMAGE_TO_FRAME, Coord2f{1, 0}),
                  (Coord2f{c.drawn.x1, c.drawn.y1}))
            << c.styles;
        // With the centred cover style this point has x = -50 + 30 = -20, outside the frame, so
        // the round trip also covers the cropped part of the image.
        const Coord2f inside{c.drawn.x0 + 30, c.drawn.y0 + 20};
        const Coord2f uv = Convert(id, CTL_IMG_MSG_FRAME_TO_IMAGE, inside);
        const Coord2f back = Convert(id, CTL_IMG_MSG_IMAGE_TO_FRAME, uv);
        EXPECT_NEAR(back.x, inside.x, 1e-3) << c.styles;
        EXPECT_NEAR(back.y, inside.y, 1e-3) << c.styles;
    }
}

// No material is set here, so there is no drawn rect to divide by, and the answer must be the
// origin.
TEST_F(CtlImageTest, EmptyDrawnRectConvertsToOrigin) {
    const uint32_t id = Ctl(CtlImgProc, 0, 0, 0, 50, 50);
    EXPECT_EQ(Convert(id, CTL_IMG_MSG_FRAME_TO_IMAGE, Coord2f{5, 5}), (Coord2f{0, 0}));
}

TEST_F(CtlImageTest, TransformsAreGivenToTheDrawnModel) {
    const uint32_t id = Image(0, 100, 100, 10, 10);
    CtlImgTransform t{3, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0.5f}};
    CtlImgTransforms list{1, &t};
    FrameSendMsg(id, CTL_IMG_MSG_SET_TRANSFORMS, &list, nullptr);
    // The log's count is compared with its value before the draw, so earlier entries do not
    // matter. Element 11 is the last of the third row, the 0.5 set above.
    const unsigned before = FrameGrLogGet().textureTransforms;
    Build(id, 100, 100);
    EXPECT_EQ(FrameGrLogGet().textureTransforms, before + 1);
    EXPECT_EQ(FrameGrLogGet().lastTransformSlot, 3u);
    EXPECT_FLOAT_EQ(FrameGrLogGet().lastTransform[11], 0.5f);
}

TEST_F(CtlImageTest, MouseEventsBecomeNotificationsOfBothControls) {
    const uint32_t img = Ctl(CtlImgProc, 0, 10, 10, 50, 50, nullptr, 1);
    const uint32_t list = Ctl(CtlImageListProc, 0, 100, 10, 50, 50, nullptr, 2);
    FrameSetMouseFlags(img, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
    FrameSetMouseFlags(list, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
    // The controls span x from 10 to 60 and from 100 to 150, so x = 20 hits the first and x = 120
    // the second. A press and release at one point is expected to give no drag end.
    Move(20, 20);
    Press(0, 20, 20, 1);
    Release(0, 20, 20, 0);
    Move(120, 20);
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (const CtlNote& n : s_ctlNotes)
        seen.emplace_back(n.code, n.id);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{1, CTL_IMG_NOTIFY_MOUSE_OVER},
                                                                 {1, CTL_IMG_NOTIFY_MOUSE_DOWN},
                                                                 {1, CTL_IMG_NOTIFY_MOUSE_OVER},
                                                                 {2, CTL_IMG_NOTIFY_MOUSE_OVER}};
    EXPECT_EQ(seen, expected);
}

TEST_F(CtlImageTest, ImageListIndexWithoutAListIsAProgrammingError) {
    const uint32_t id = Ctl(CtlImageListProc, 0, 0, 0, 50, 50);
    EXPECT_EQ(CtlImageListGetImageIndex(id), 0xFFFFFFFFu);
    EXPECT_EQ(Measure(id, 100, 100), (Coord2f{0, 0}));
    // The death test matches the text of the failed assertion, so dying for another reason does
    // not pass.
    EXPECT_DEATH(FrameSendMsg(id, CTL_IMAGELIST_MSG_SET_INDEX, nullptr, nullptr), "m_imageList");
}
