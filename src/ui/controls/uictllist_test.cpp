/*
 * Checks the list and drop-down skins by sending messages to real controls and reading back what
 * was drawn. Art calls are collected in the shared s_art and redraw requests are counted in
 * s_invalidations, so a test clears these before the step it measures. Text and its colours come
 * back from Draw, while single elements are built directly with FrameBuildElement to pin down
 * exact rectangles and layers.
 */
#include "ui/controls/uictllist.h"

#include "controls/ctldropdown.h"
#include "controls/ctllist.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictlscroll.h"

#include <string>
#include <vector>

namespace {
namespace uilisttest {

using uiskintest::Art;
using uiskintest::ExpectInsets;
using uiskintest::s_art;

constexpr uint32_t ART_SELECTION = 122681;

class UiCtlListTest : public uiskintest::UiCtlSkinTest {
  protected:
    uint32_t List() {
        static const CtlListCreate create{1, nullptr, nullptr};
        return Ctl(UiCtlListProc, 0, 0, 0, 200, 120, &create, 50);
    }
    // The text is taken by value so that data() gives a writable buffer, which lives until the
    // send has returned.
    static void Insert(uint32_t list, std::u16string text, uint32_t state) {
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_STATE;
        item.text = text.data();
        item.state = state;
        FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
    }
    static void Select(uint32_t list, int32_t row) {
        // Going through intptr_t keeps the sign, so row -1, used for no selection, arrives as -1.
        FrameSendMsg(list, CTL_LIST_MSG_SET_SELECTION, reinterpret_cast<void*>(intptr_t(row)),
                     nullptr);
    }
    // Clears the recorded art first, so a following SelectionFrames counts this build alone.
    static std::vector<ctltest::CtlDrawn> Build(uint32_t list) {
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
    // Row 1 is disabled and stays dim in each case; the selected row alone changes colour and
    // brings one frame.
    const Case cases[] = {
        {-1, {0xFFF0F0F0, 0xFFA0A0A0, 0xFFF0F0F0}, 0},
        {0, {0xFFFFEAB8, 0xFFA0A0A0, 0xFFF0F0F0}, 1},
        {2, {0xFFF0F0F0, 0xFFA0A0A0, 0xFFFFEAB8}, 1},
    };
    for (const Case& c : cases) {
        Select(list, c.selection);
        const auto drawn = Build(list);
        std::vector<uint32_t> colors;
        // Colours are gathered by row name and not in drawing order. A row missing or drawn twice
        // changes the length of the list and fails the comparison.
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
    // Element 1 with value 1 is a selected row, and the result 1 says the skin drew it. On the
    // right edge the sum is 110 + 5 + 2 = 117, on the left 10 - 3 - 2 = 5.
    EXPECT_EQ(FrameBuildElement(list, 1, 1, Rect2f{10, 20, 110, 40}, 3, nullptr), 1);
    ASSERT_EQ(s_art.size(), 1u);
    EXPECT_EQ(s_art[0].fileId, ART_SELECTION);
    // Grown by 3, 1, 5, 1, then by the selection frame's own margin of 2.
    EXPECT_EQ(s_art[0].rect, (Rect2f{5, 17, 117, 43}));
}

TEST_F(UiCtlListTest, OnlyTheSelectedRowValueGetsTheFrame) {
    const uint32_t list = List();
    struct Case {
        uint32_t element, value;
        // The last case has the selected value on another element, so both fields must match for a
        // frame to appear.
        unsigned frames;
    } cases[] = {{1, 1, 1}, {1, 0, 0}, {2, 1, 0}};
    for (const Case& c : cases) {
        s_art.clear();
        FrameBuildElement(list, c.element, c.value, Rect2f{10, 20, 110, 40}, 3, nullptr);
        EXPECT_EQ(SelectionFrames(), c.frames) << c.element << "/" << c.value;
    }
}

TEST_F(UiCtlListTest, MetricsNameTheGameBar) {
    const uint32_t list = List();
    CtlListMetrics m{};
    // The request is sent as the list would send it, with the record to fill in the second
    // parameter.
    FrameSendMsg(list, CTL_LIST_MSG_GET_METRICS, nullptr, &m);
    EXPECT_EQ(m.scrollClass, UiCtlScrollProc);
    const float want[6] = {4, 2, 4, 2, 2, 2};
    const float got[6] = {m.leftBorder, m.bottomBorder, m.rightBorder,
                          m.topBorder,  m.rowSpacing,   m.columnSpacing};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(got[i], want[i]) << i;
}

void SetMouseOver(uint32_t id, bool over) {
    const uint32_t bit = FRAME_STATE_MOUSE_OVER;
    // The bit goes in the first mask to turn the state on and in the second to turn it off; the
    // other mask stays 0.
    FrameStateChange(IFrameFromId(id), over ? bit : 0u, over ? 0u : bit, 0);
}
// Builds element 0 on layer 2. Drop-down art is still expected on layer 0, since that skin ignores
// the given layer, while the popup box is expected on layer 2.
std::vector<Art> Background(uint32_t id) {
    s_art.clear();
    FrameBuildElement(id, 0, 0, Rect2f{0, 0, 120, 30}, 2, nullptr);
    return s_art;
}

// The box shows open, enabled and disabled art on layer 0, and the pointer's glow inside it;
// every change of those redraws it.
TEST_F(UiCtlListTest, DropListBoxFollowsItsState) {
    const uint32_t drop = Ctl(UiCtlDropListProc, 0, 0, 0, 120, 30, nullptr, 60);
    CtlDropListAddItem(drop, u"a", 1);
    CtlDropListAddItem(drop, u"b", 2);
    ExpectInsets(FrameGetClientInsets(drop), FrameInsets{14, 9, 36, 11});
    // The box is {0, 0, 120, 30}, so 3 units in from each side gives {3, 3, 117, 27}.
    const Art glow{134700, Rect2f{3, 3, 117, 27}, 0, 0, 14, 0x100000};
    struct Case {
        bool enabled, over, open;
        std::vector<Art> art;
    };
    const Case cases[] = {
        {true, false, false, {{134713, Rect2f{0, 0, 120, 30}, 0}}},
        {true, true, false, {{134713, Rect2f{0, 0, 120, 30}, 0}, glow}},
        {false, false, false, {{300838, Rect2f{0, 0, 120, 30}, 0}}},
        {true, false, true, {{134715, Rect2f{0, 0, 120, 30}, 0}}},
    };
    for (const Case& c : cases) {
        uiskintest::s_invalidations = 0;
        FrameEnable(drop, c.enabled);
        SetMouseOver(drop, c.over);
        if (c.open)
            CtlDropListOpen(drop);
        EXPECT_EQ(Background(drop), c.art) << c.enabled << c.over << c.open;
        if (c.open) {
            // The popup is a child of the drop-down and has to be looked up and checked before the
            // close below.
            const uint32_t box = FrameGetChild(drop, CTL_DROPLIST_CODE_LIST);
            ASSERT_NE(box, 0u);
            EXPECT_EQ(Background(box), (std::vector<Art>{{134714, Rect2f{0, 0, 120, 30}, 2}}));
            ExpectInsets(FrameGetClientInsets(box), FrameInsets{4, 4, 4, 2});
            CtlDropListClose(drop);
        }
        // Puts the control back to enabled and not hovered, so the next case starts from the same
        // state.
        SetMouseOver(drop, false);
        FrameEnable(drop, true);
    }
    // Each change of enable or pointer redraws.
    for (const bool enabled : {false, true}) {
        // Going to false and then back to true makes each call a real change of state, and the
        // count is reset for each one.
        uiskintest::s_invalidations = 0;
        FrameEnable(drop, enabled);
        EXPECT_GT(uiskintest::s_invalidations, 0) << enabled;
    }
    // The pointer's arrival and departure come as one message.
    uiskintest::s_invalidations = 0;
    IFrameSend(IFrameFromId(drop), FRAME_MSG_MOUSE_OVER, nullptr, nullptr);
    EXPECT_GT(uiskintest::s_invalidations, 0);
}

TEST_F(UiCtlListTest, DropListTextDimsWhenDisabled) {
    const uint32_t drop = Ctl(UiCtlDropListProc, 0, 0, 0, 120, 30, nullptr, 61);
    CtlDropListAddItem(drop, u"shown", 1);
    // An item must be selected for the closed box to have text to draw.
    CtlDropListSetSelection(drop, 0);
    for (const bool enabled : {true, false}) {
        FrameEnable(drop, enabled);
        const auto drawn = Draw(drop, 0xFFFFFFFF, 120, 30);
        // Exactly one text is expected, because the list is closed and its rows are not drawn.
        ASSERT_EQ(drawn.size(), 1u) << enabled;
        EXPECT_EQ(drawn[0].text, u"shown");
        EXPECT_EQ(drawn[0].color, enabled ? 0xFFFFFFFFu : 0xFFA0A0A0u);
    }
}

} // namespace uilisttest
} // namespace
