/*
 * Checks the selectable text skins by building real items, setting their state through messages
 * and comparing what reaches the recorded text and art. The fixture's helpers hide the order in
 * which state must change, and s_art collects the frames drawn. The table tests reuse one item for
 * all their cases, so each case also covers the change from the state before it.
 */
#include "ui/controls/uictlseltext.h"

#include "controls/ctlframelist.h"
#include "controls/ctlseltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "ui/controls/uictl_test_util.h"

#include <vector>

namespace {
namespace uiseltexttest {

using uiskintest::Art;
using uiskintest::ExpectInsets;
using uiskintest::s_art;

constexpr uint32_t ART_SELECTED = 122681;
constexpr uint32_t ART_SELECTED_HOT = 122683;
constexpr uint32_t ART_HOT = 122679;

// The second argument holds the bits to set and the third the bits to clear, so one of them is 0
// in either direction.
void SetMouseOver(uint32_t id, bool over) {
    const uint32_t bit = FRAME_STATE_MOUSE_OVER;
    FrameStateChange(IFrameFromId(id), over ? bit : 0u, over ? 0u : bit, 0);
}

class UiCtlSelectTextTest : public uiskintest::UiCtlSkinTest {
  protected:
    uint32_t Item(FrameProc proc = UiCtlSelectTextProc) {
        const uint32_t id = Ctl(proc, 0, 0, 0, 100, 20, nullptr, 30);
        FrameSendMsg(id, CTL_TEXTSELECTABLE_MSG_SET_TEXT, const_cast<char16_t*>(u"item"), nullptr);
        return id;
    }
    // Brings an item from whatever state the last case left to the wanted one. Select and deselect
    // are sent only when the selection really differs. Deselecting comes before the selectable
    // flag changes and selecting after it, so a selection is made under the new flag.
    static void SetState(uint32_t id, bool selectable, bool selected) {
        bool now = false;
        FrameSendMsg(id, CTL_TEXTSELECTABLE_MSG_GET_SELECTED, nullptr, &now);
        if (now && !selected)
            FrameSendMsg(id, CTL_FRAMELIST_ITEM_MSG_DESELECT, nullptr, nullptr);
        FrameSendMsg(id, CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE,
                     reinterpret_cast<void*>(uintptr_t(selectable)), nullptr);
        if (selected && !now)
            FrameSendMsg(id, CTL_FRAMELIST_ITEM_MSG_SELECT, nullptr, nullptr);
    }
    // Sends the background request directly, with the given layer mask, and returns the art ids it
    // produced. The record is cleared first, so art from earlier draws cannot count.
    static std::vector<uint32_t> Frames(uint32_t id, uint32_t mask) {
        s_art.clear();
        FrameUpdateContentParams p{mask, Coord2f{100, 20}, Rect2f{0, 0, 100, 20},
                                   Rect2f{0, 0, 100, 20}};
        FrameSendMsg(id, CTL_TEXTSELECTABLE_MSG_DRAW_BACKGROUND, &p, nullptr);
        std::vector<uint32_t> ids;
        for (const Art& a : s_art) {
            ids.push_back(a.fileId);
            // The art must sit on the layer whose bit is 0x20, as 1 << 5 = 0x20.
            EXPECT_EQ(a.layer, 5u);
        }
        return ids;
    }
};

TEST_F(UiCtlSelectTextTest, TextColourFollowsEnableAndSelection) {
    const uint32_t item = Item();
    ExpectInsets(FrameGetClientInsets(item), FrameInsets{1, 0, 1, 2});
    struct Case {
        bool enabled, selected;
        uint32_t color;
    };
    // The last two rows show that selection makes no difference to the colour of a disabled item.
    const Case cases[] = {
        {true, false, 0xFFF0F0F0},
        {true, true, 0xFFFFEAB8},
        {false, true, 0xFFA0A0A0},
        {false, false, 0xFFA0A0A0},
    };
    // The item carries over between rows: the third finds it already selected and sends no select,
    // the fourth has to deselect it.
    for (const Case& c : cases) {
        SetState(item, true, c.selected);
        FrameEnable(item, c.enabled);
        const auto drawn = Draw(item, 0xFFFFFFFF, 100, 20);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].text, u"item");
        EXPECT_EQ(drawn[0].color, c.color) << c.enabled << c.selected;
        // Only the 0x4 bit is tested, since the skin adds it to flags that come with the request.
        EXPECT_EQ(drawn[0].effects & 0x4, 0x4u);
    }
}

TEST_F(UiCtlSelectTextTest, SelectionFrameOnLayerFiveOnly) {
    const uint32_t item = Item();
    struct Case {
        bool selectable, selected, over;
        std::vector<uint32_t> frames;
    };
    const Case cases[] = {
        {true, false, false, {}},
        {true, true, false, {ART_SELECTED}},
        {true, true, true, {ART_SELECTED_HOT}},
        {true, false, true, {ART_HOT}},
        {false, false, true, {}}, // an item that cannot be chosen is never hot
    };
    for (const Case& c : cases) {
        SetState(item, c.selectable, c.selected);
        SetMouseOver(item, c.over);
        EXPECT_EQ(Frames(item, 0x20), c.frames) << c.selectable << c.selected << c.over;
        // With each bit but 0x20 set, nothing may be drawn, whatever the state.
        EXPECT_TRUE(Frames(item, 0xFFFFFFFF & ~0x20u).empty());
    }
}

// The candidate item numbers its candidates like the plain item but asks for the number
// centred; both keep the game colours.
TEST_F(UiCtlSelectTextTest, CandidateItemDrawsItsNumber) {
    // Both procs run the same checks, as the candidate item draws through the plain one.
    for (const FrameProc proc : {FrameProc(UiCtlSelectTextProc), FrameProc(UiCtlImeItemProc)}) {
        const uint32_t item = Item(proc);
        CtlTextSelectableSetNumber(item, 7, 16);
        const auto drawn = Draw(item, 0xFFFFFFFF, 100, 20);
        // The number is recorded before the text, so index 0 is the number in the checks below.
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_EQ(drawn[0].text, u"7");
        EXPECT_EQ(drawn[1].text, u"item");
        for (const auto& d : drawn)
            EXPECT_EQ(d.color, 0xFFF0F0F0u);
        FrameDestroy(item);
    }
}

// The number stands centred in its column, the text starts at the column's edge.
TEST_F(UiCtlSelectTextTest, NumberCentredTextFromTheLeft) {
    for (const FrameProc proc : {FrameProc(UiCtlSelectTextProc), FrameProc(UiCtlImeItemProc)}) {
        const uint32_t item = Item(proc);
        CtlTextSelectableSetNumber(item, 7, 40);
        const auto drawn = Draw(item, 0xFFFFFFFF, 100, 20);
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_EQ(drawn[0].text, u"7");
        EXPECT_FLOAT_EQ((drawn[0].rect.x0 + drawn[0].rect.x1) / 2, 20); // column 0 to 40
        EXPECT_EQ(drawn[1].text, u"item");
        // The text begins where the number's column of 40 ends.
        EXPECT_FLOAT_EQ(drawn[1].rect.x0, 40);
        FrameDestroy(item);
    }
}

// Uses the candidate item because it covers both procs: a null number request skips its copying
// branch, is forwarded, and is then answered by UiCtlSelectTextProc without drawing.
TEST_F(UiCtlSelectTextTest, DrawRequestsWithoutARecordAreIgnored) {
    const uint32_t item = Item(UiCtlImeItemProc);
    FrameSendMsg(item, CTL_TEXTSELECTABLE_MSG_DRAW_TEXT, nullptr, nullptr);
    FrameSendMsg(item, CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER, nullptr, nullptr);
    FrameSendMsg(item, CTL_TEXTSELECTABLE_MSG_DRAW_BACKGROUND, nullptr, nullptr);
    EXPECT_TRUE(FrameIsValid(item));
}

} // namespace uiseltexttest
} // namespace
