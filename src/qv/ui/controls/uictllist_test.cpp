/*
 * Tests the list look by driving a real list frame through the engine's frame messages and reading
 * back what the skin fixture recorded. Rows go in by insert messages, a selection message picks
 * one, and a draw pass yields the text items with their colours, while the art requests land in
 * the shared s_art. That record accumulates, so it is cleared before each pass that is checked.
 */
#include "qv/ui/controls/uictllist.h"

#include "engine/controls/ctllist.h"
#include "engine/frame/frameapi.h"
#include "qv/ui/controls/uictl_test_util.h"
#include "qv/ui/controls/uictlscroll.h"

#include <string>
#include <vector>

namespace {
namespace uilisttest {

using uiskintest::Art;
using uiskintest::s_art;

constexpr uint32_t ART_SELECTION = 122681;

class UiCtlListTest : public uiskintest::UiCtlSkinTest {
  protected:
    uint32_t List() {
        static const CtlListCreate create{1, nullptr, nullptr};
        return Ctl(UiCtlListProc, 0, 0, 0, 200, 120, &create, 50);
    }
    // The text is taken by value, so the pointer stored in the item stays valid until the send
    // returns.
    static void Insert(uint32_t list, std::u16string text, uint32_t state) {
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_STATE;
        item.text = text.data();
        item.state = state;
        FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
    }
    static void Select(uint32_t list, int32_t row) {
        // The row number travels inside the pointer parameter. Going through intptr_t keeps the
        // sign, so -1, which clears the selection, survives the trip.
        FrameSendMsg(list, CTL_LIST_MSG_SET_SELECTION, reinterpret_cast<void*>(intptr_t(row)),
                     nullptr);
    }
    static std::vector<ctltest::CtlDrawn> Build(uint32_t list) {
        // Art left from an earlier pass would otherwise be added to the count in SelectionFrames.
        s_art.clear();
        return Draw(list, 0xFFFFFFFF, 200, 120);
    }
    static unsigned SelectionFrames() {
        unsigned n = 0;
        for (const Art& a : s_art)
            n += a.fileId == ART_SELECTION;
        return n;
    }
};

TEST_F(UiCtlListTest, RowsTakeGameColoursAndTheSelectedRowItsFrame) {
    const uint32_t list = List();
    Insert(list, u"plain", 0);
    Insert(list, u"off", CTL_LIST_STATE_DISABLED);
    Insert(list, u"other", 0);
    struct Case {
        int32_t selection;
        std::vector<uint32_t> colors; // rows 0, 1, 2
        unsigned frames;
    };
    // The disabled row keeps its grey in every case, while the selected row alone changes from
    // 0xFFF0F0F0 to 0xFFFFEAB8.
    const Case cases[] = {
        {-1, {0xFFF0F0F0, 0xFFA0A0A0, 0xFFF0F0F0}, 0},
        {0, {0xFFFFEAB8, 0xFFA0A0A0, 0xFFF0F0F0}, 1},
        {2, {0xFFF0F0F0, 0xFFA0A0A0, 0xFFFFEAB8}, 1},
    };
    for (const Case& c : cases) {
        Select(list, c.selection);
        const auto drawn = Build(list);
        std::vector<uint32_t> colors;
        // Colours are gathered by row text, not by draw order. A row that is drawn twice or not at
        // all changes the length of the vector and fails the comparison.
        for (const std::u16string row : {u"plain", u"off", u"other"})
            for (const auto& d : drawn)
                if (d.text == row)
                    colors.push_back(d.color);
        EXPECT_EQ(colors, c.colors) << c.selection;
        EXPECT_EQ(SelectionFrames(), c.frames) << c.selection;
    }
}

TEST_F(UiCtlListTest, SelectionFrameSitsWiderOnTheRight) {
    const uint32_t list = List();
    s_art.clear();
    // Builds the row element directly, without rows or a selection. The left edge goes 10 - 3 - 2
    // = 5 and the right edge 110 + 5 + 2 = 117.
    EXPECT_EQ(FrameBuildElement(list, 1, 1, Rect2f{10, 20, 110, 40}, 3, nullptr), 1);
    ASSERT_EQ(s_art.size(), 1u);
    EXPECT_EQ(s_art[0].fileId, ART_SELECTION);
    // Grown by 3, 1, 5, 1, then by the selection frame's own margin of 2.
    EXPECT_EQ(s_art[0].rect, (Rect2f{5, 17, 117, 43}));
}

TEST_F(UiCtlListTest, MetricsNameTheGameBar) {
    const uint32_t list = List();
    CtlListMetrics m{};
    FrameSendMsg(list, CTL_LIST_MSG_GET_METRICS, nullptr, &m);
    EXPECT_EQ(m.scrollClass, UiCtlScrollProc);
    const float want[6] = {4, 2, 4, 2, 2, 2};
    const float got[6] = {m.leftBorder, m.bottomBorder, m.rightBorder,
                          m.topBorder,  m.rowSpacing,   m.columnSpacing};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(got[i], want[i]) << i;
}

} // namespace uilisttest
} // namespace
