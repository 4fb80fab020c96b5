#include "qv/ui/uiart.h"

#include "engine/frame/frameapi.h"
#include "qv/ui/controls/uictl_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace uiarttest {

using uiskintest::Art;
using uiskintest::s_art;

int PlainProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

class UiArtTest : public uiskintest::UiCtlSkinTest {
  protected:
    // A 200 x 100 frame with the class procedure added.
    uint32_t Framed(FrameProc proc) {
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
    const Case cases[] = {
        {true, false, 122681}, {true, true, 122683}, {false, true, 122679}, {false, false, 0}};
    for (const Case& c : cases) {
        s_art.clear();
        FrameModel* model = reinterpret_cast<FrameModel*>(uintptr_t(1));
        UiArtSetSelectionFrame(id, Rect2f{10, 20, 50, 40}, 3, c.selected, c.highlighted,
                               c.art ? nullptr : &model);
        if (!c.art) {
            EXPECT_TRUE(s_art.empty());
            EXPECT_EQ(model, nullptr);
            continue;
        }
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

    int result = 1;
    FrameMsgHitTest hit{Coord2f{100, 50}, Coord2f{200, 100}, &result};
    Deliver(id, FRAME_MSG_HIT_TEST, &hit, nullptr);
    EXPECT_EQ(result, 0);
}
