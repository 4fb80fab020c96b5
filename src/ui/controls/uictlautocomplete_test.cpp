#include "ui/controls/uictlautocomplete.h"

#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictl_test_util.h"

#include <vector>

namespace {
namespace uiautolisttest {

using uiskintest::Art;
using uiskintest::ExpectInsets;
using uiskintest::s_art;

std::vector<std::vector<float>> s_matrices;

class UiCtlAutoListTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        s_matrices.clear();
        frametest::TestRenderer().modelSetWorldMatrix = [](FrameModel*, const float m[12]) {
            s_matrices.emplace_back(m, m + 12);
        };
    }
};

// Screen y grows upward: a list placed above the centre of its edit opens upward and turns
// its box and its vertical insets over.
TEST_F(UiCtlAutoListTest, ListAboveItsEditIsDrawnUpsideDown) {
    const uint32_t edit = Ctl(ctltest::CtlTestParentProc, 0, 100, 300, 200, 24, nullptr, 60);
    struct Case {
        float y; // the list's bottom in the edit's coordinates
        bool upward;
    };
    const Case cases[] = {{-80, false}, {24, true}, {-30, false}};
    for (const Case& c : cases) {
        CtlViewContent page{0, CtlFrameListSelectProc, nullptr};
        const uint32_t list = FrameCreate(edit, 0, 1, UiCtlAutoListProc, &page, nullptr);
        ASSERT_NE(list, 0u);
        FrameSetRect(list, Coord2f{0, c.y}, Coord2f{200, 80});
        FrameLayoutRun();
        ExpectInsets(FrameGetClientInsets(list),
                     c.upward ? FrameInsets{4, 2, 4, 4} : FrameInsets{4, 4, 4, 2});
        s_art.clear();
        s_matrices.clear();
        EXPECT_EQ(FrameBuildElement(list, 0, 0, Rect2f{0, 10, 200, 80}, 1, nullptr), 1);
        // Upside down: built mirrored below the axis and turned over onto the rect.
        const Rect2f want = c.upward ? Rect2f{0, -80, 200, -10} : Rect2f{0, 10, 200, 80};
        EXPECT_EQ(s_art, (std::vector<Art>{{142998, want, 1}})) << c.y;
        const std::vector<std::vector<float>> flips =
            c.upward ? std::vector<std::vector<float>>{{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0}}
                     : std::vector<std::vector<float>>{};
        EXPECT_EQ(s_matrices, flips) << c.y;
        FrameDestroy(list);
    }
}

} // namespace uiautolisttest
} // namespace
