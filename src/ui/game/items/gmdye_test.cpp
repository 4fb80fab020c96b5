/*
 * Exercises the dye window against fake item, doll and colour services, so the results do not
 * depend on real game data. The fixture installs those services, opens the window under a test
 * parent, and sends drops, mouse presses and broadcasts to its child frames. Tests then read the
 * outcome back through the place frames, the warning text, the doll view and the recorded mixes
 * and sounds. The recordings are file statics that SetUp clears, and the window must be gone
 * before the fakes are removed.
 */
#include "ui/game/items/gmdye.h"

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/item/itinv.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmdoll_test_util.h"
#include "ui/game/items/gmitem_test_util.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace gmdyetest {

using gmitemtest::Item;

// Doll checks index items and dyes with ARMOUR_SLOT, so it has to agree with the slot in which the
// preview puts an ARMOUR item.
constexpr uint32_t ARMOUR = 24, ARMOUR_SLOT = 2; // the item world's armour type and slot
constexpr uint32_t RED = 2, BLUE = 3;            // colour ids
// Red and red 2 are different items with the same colour component, while the red and blue dye
// carries two components, 0x32, with red in the low four bits.
constexpr uint32_t DYE_RED = 30, DYE_BLUE = 31, DYE_RED_BLUE = 32, DYE_RED2 = 33;
constexpr uint32_t COAT = 40, HERO_COAT = 41;

std::map<uint32_t, uint32_t> s_components; // dye item -> colour components
std::vector<uint32_t> s_sounds;
std::vector<std::vector<uint32_t>> s_mixes; // {item, dyes...}
GmItemProcs s_dyeItemProcs;

// A dye missing from the map has no components, and the count check keeps the lookup from adding
// an entry. Unequal channel values let the backdrop test tell which colour contributed what.
const GmDyeProcs s_dyeProcs = {
    .colorComponents =
        [](uint32_t dye) { return s_components.count(dye) ? s_components[dye] : 0u; },
    .colorRgb =
        [](uint32_t color, uint8_t rgb[3]) {
            if (color == RED) {
                rgb[0] = 200, rgb[1] = 0, rgb[2] = 0;
                return true;
            }
            if (color == BLUE) {
                rgb[0] = 0, rgb[1] = 0, rgb[2] = 100;
                return true;
            }
            return false;
        },
    .colorName = [](uint32_t color) { return 5000 + color; },
    .playerAppearance = [] { return 0x1234u; },
    .equippedItem =
        [](uint32_t, uint32_t slot, uint32_t* state) {
            *state = 1;
            // Slot 2 gives item 102, which none of the test items use, so a doll in the player's
            // own armour cannot be mistaken for one wearing the coat.
            return 100 + slot;
        },
    .visMask = [] { return 0u; },
    .playSoundFile = [](uint32_t file) { s_sounds.push_back(file); },
};

class GmDyeTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        dolltest::s_rec = &m_rec;
        GmDollSysInstall(&dolltest::Recording());
        GmCtlItemImageInstall(&gmitemtest::s_itemImageProcs);
        GmDyeInstall(&s_dyeProcs);
        // The shared fakes are copied first and only mixDye is replaced in the copy, so the other
        // item queries behave as in the tests that share them.
        s_dyeItemProcs = gmitemtest::s_itemProcs;
        s_dyeItemProcs.mixDye = [](uint32_t item, uint32_t count, const uint32_t* dyes) {
            // Records the item first and then the dyes in the order received, which lets one
            // comparison check target, count and order.
            std::vector<uint32_t> mix{item};
            mix.insert(mix.end(), dyes, dyes + count);
            s_mixes.push_back(mix);
            return true;
        };
        GmItemInstall(&s_dyeItemProcs);
        s_components = {
            {DYE_RED, RED}, {DYE_BLUE, BLUE}, {DYE_RED_BLUE, BLUE << 4 | RED}, {DYE_RED2, RED}};
        s_sounds.clear();
        s_mixes.clear();
        for (uint32_t dye : {DYE_RED, DYE_BLUE, DYE_RED_BLUE, DYE_RED2})
            Item(dye, GM_ITEM_TYPE_DYE).inventory = 1;
        Item(COAT, ARMOUR).inventory = 1;
        // The hero's coat differs from the coat in its inventory, 2 instead of 1, and that
        // difference is what the refusal test relies on.
        Item(HERO_COAT, ARMOUR).inventory = 2;
    }
    void TearDown() override {
        // A drag left over by a failed test would outlive its window, so it is cancelled before
        // the frames go.
        if (FrameIsDragging())
            FrameDragCancel();
        // The frames are destroyed while the fakes are still installed, because the window's own
        // teardown may still ask them something.
        FrameDestroy(m_parent);
        GmItemInstall(nullptr);
        GmDyeInstall(nullptr);
        GmCtlItemImageInstall(nullptr);
        GmDollSysInstall(nullptr);
        // The pointer refers to a member of this fixture and would dangle once the fixture is
        // destroyed.
        dolltest::s_rec = nullptr;
        UiCtlTextSkinTest::TearDown();
    }
    // Takes whole pointer-sized words, as the broadcast request does, so a test can pass a value
    // wider than an item id. Zero opens the window without that dye or item.
    uint32_t Open(uintptr_t dye, uintptr_t item) {
        const GmDyeCreate create = {dye, item};
        m_window =
            FrameCreate(m_parent, 0, 29, GmDyeProc, const_cast<GmDyeCreate*>(&create), nullptr);
        return m_window;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_window, code); }
    uint32_t PlaceDye(uint32_t place) const {
        return uint32_t(FrameSendMsg(Child(GM_DYE_CHILD_PLACE1 + place), GM_CTL_ITEM_MSG_GET_ITEM,
                                     nullptr, nullptr));
    }
    std::u16string Warning() const {
        CArray<char16_t> text;
        CtlTextGetCodedText(Child(GM_DYE_CHILD_WARNING), &text);
        // An empty array has no terminator to read up to, so it is turned into an empty string
        // instead of being read through its pointer.
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static std::u16string Coded(uint32_t id) { return TextEncodeId(id); }
    GmDollView Doll() const {
        GmDollView v{};
        EXPECT_TRUE(GmDollGetView(Child(GM_DYE_CHILD_PREVIEW), &v));
        return v;
    }
    dolltest::Rec m_rec;
    gmitemtest::GmItemWorld m_world;
    uint32_t m_window = 0;
};

// Each component shifts the mix left by four bits and enters at the bottom. For 0x32 and then 0x54
// the word grows 0x2, 0x23, 0x234, 0x2345; adding 6 leaves 0x3456 because only 16 bits are kept.
TEST(GmDyeMix, NewestColourSitsLowestAndOnlyFourStay) {
    const struct {
        std::vector<uint32_t> dyes; // colour components of each place in order
        uint32_t mix;
    } cases[] = {
        {{}, 0},
        {{0x2}, 0x2},
        {{0x2, 0x3}, 0x23},
        {{0x32}, 0x23}, // a dye's lowest colour goes in first
        {{0x32, 0x54}, 0x2345},
        {{0x32, 0x54, 0x6}, 0x3456}, // the fifth pushes the oldest out
        {{0x4321, 0x5, 0x76}, 0x4567},
    };
    for (const auto& c : cases) {
        uint32_t mix = 0;
        for (uint32_t d : c.dyes)
            mix = GmDyeMixAdd(mix, d);
        EXPECT_EQ(mix, c.mix) << std::hex << c.mix;
    }
    EXPECT_EQ(GmDyeColorCounts(0), 0u);
    // Counting drops the order: both words hold one 2 and one 3, giving 0x10 + 0x40 = 0x50.
    EXPECT_EQ(GmDyeColorCounts(0x23), GmDyeColorCounts(0x32));
    EXPECT_NE(GmDyeColorCounts(0x22), GmDyeColorCounts(0x23));
    EXPECT_EQ(GmDyeColorCounts(0x2222), 1u << 6); // a fourth count carries into the next
}

// Pins down which warning wins when several could apply. COAT already carries dye word 0x32, while
// COAT + 1 has none set here, so the same-colour result is tested apart from the others.
TEST_F(GmDyeTest, WarningsFollowTheirOrder) {
    Item(COAT, ARMOUR, 0x20000000).data.dye = 0x32;
    Item(COAT + 1, ARMOUR).inventory = 1;
    const struct {
        uint32_t comps[GM_DYE_PLACES];
        uint32_t item;
        uint32_t warning;
    } cases[] = {
        {{0x2, 0, 0, 0}, 0, GM_DYE_WARNING_NO_ITEM},
        {{0, 0, 0, 0}, COAT + 1, GM_DYE_WARNING_NO_DYE},
        {{0x2, 0x32, 0, 0}, COAT + 1, GM_DYE_WARNING_MIXED_KINDS},
        {{0x2, 0x2, 0, 0}, COAT + 1, GM_DYE_WARNING_ONE_COLOR},
        {{0x2, 0x2, 0x2, 0x2}, COAT + 1, GM_DYE_WARNING_ONE_COLOR},
        {{0x2, 0x3, 0, 0}, COAT + 1, GM_DYE_WARNING_NONE},
        {{0x3, 0x2, 0, 0}, COAT, GM_DYE_WARNING_SAME_COLOR}, // same counts, other order
        {{0x2, 0x2, 0x3, 0}, COAT, GM_DYE_WARNING_NONE},
    };
    for (const auto& c : cases) {
        uint32_t mix = 0;
        // Empty places are left out of the mix but stay as zeros in the array given to
        // GmDyeWarning. The last row mixes to 0x223, whose counts 0x20 + 0x40 = 0x60 differ from
        // the coat's 0x50, so no warning is due.
        for (uint32_t comp : c.comps)
            if (comp)
                mix = GmDyeMixAdd(mix, comp);
        EXPECT_EQ(GmDyeWarning(c.comps, mix, c.item), c.warning) << std::hex << mix;
    }
}

TEST_F(GmDyeTest, ADyeWithoutAnItemWarnsAndDisablesApply) {
    Open(DYE_RED, 0);
    EXPECT_EQ(PlaceDye(0), DYE_RED);
    EXPECT_EQ(Warning(), Coded(GM_DYE_WARNING_NO_ITEM));
    EXPECT_FALSE(FrameIsEnabled(Child(GM_DYE_CHILD_APPLY)));
    // An item dropped on the preview clears the warning and Apply can be pressed.
    EXPECT_NE(gmitemtest::DragItemOnto(Child(GM_DYE_CHILD_PREVIEW), INV_DRAG_ITEM, COAT), 0);
    // With no warning the line holds the coded form of text id 1, not an empty string.
    EXPECT_EQ(Warning(), Coded(1));
    EXPECT_TRUE(FrameIsEnabled(Child(GM_DYE_CHILD_APPLY)));
    EXPECT_EQ(Doll().items[ARMOUR_SLOT], COAT);
    EXPECT_EQ(Doll().dyes[ARMOUR_SLOT], RED);
}

TEST_F(GmDyeTest, ARequestWordBeyondAnItemIdNamesNoItem) {
    // Bit 32 exists only where the word is wider than 32 bits. Cutting this value down to 32 bits
    // would yield COAT, so the test fails if the window narrows before checking.
    if constexpr (sizeof(uintptr_t) > sizeof(uint32_t)) {
        Open(DYE_RED, (uintptr_t(1) << 32) | COAT);
        EXPECT_EQ(Warning(), Coded(GM_DYE_WARNING_NO_ITEM));
        EXPECT_EQ(Doll().items[ARMOUR_SLOT], 102u); // the player's own, not the coat
    }
}

TEST_F(GmDyeTest, ASingleDyeFillsOnePlaceAndAStackFillsAsManyAsItHolds) {
    Open(DYE_RED, COAT);
    // A stack of one moves: the first place empties.
    EXPECT_NE(gmitemtest::DragItemOnto(Child(GM_DYE_CHILD_PLACE1 + 1), INV_DRAG_ITEM, DYE_RED), 0);
    EXPECT_EQ(PlaceDye(0), 0u);
    EXPECT_EQ(PlaceDye(1), DYE_RED);
    // A stack of two stays in two places; a third place takes over the later one.
    Item(DYE_BLUE, GM_ITEM_TYPE_DYE).quantity = 2;
    // Blue goes into places 0 and 2, which uses up the stack of two. The third drop, on place 3,
    // therefore empties place 2 and keeps place 0, and red in place 1 is untouched.
    for (uint32_t place : {0u, 2u, 3u})
        gmitemtest::DragItemOnto(Child(GM_DYE_CHILD_PLACE1 + place), INV_DRAG_ITEM, DYE_BLUE);
    EXPECT_EQ(PlaceDye(0), DYE_BLUE);
    EXPECT_EQ(PlaceDye(1), DYE_RED);
    EXPECT_EQ(PlaceDye(2), 0u);
    EXPECT_EQ(PlaceDye(3), DYE_BLUE);
}

TEST_F(GmDyeTest, PlacesAndThePreviewRefuseWhatTheyCannotUse) {
    // Opened without a dye, so the final check that place 0 is empty proves that no refused drop
    // got in.
    Open(0, COAT);
    const struct {
        uint32_t code, kind, item;
    } refused[] = {
        {GM_DYE_CHILD_PLACE1, INV_DRAG_ITEM, COAT},        // no dye
        {GM_DYE_CHILD_PLACE1, INV_DRAG_BAG_ITEM, DYE_RED}, // not an item drag
        {GM_DYE_CHILD_PLACE1, INV_DRAG_ITEM, 999},         // unknown item
        {GM_DYE_CHILD_PREVIEW, INV_DRAG_ITEM, DYE_RED},    // a dye is not dyed
        {GM_DYE_CHILD_PREVIEW, INV_DRAG_ITEM, HERO_COAT},  // another character's item
    };
    for (const auto& r : refused)
        EXPECT_EQ(gmitemtest::DragItemOnto(Child(r.code), r.kind, r.item), -1)
            << r.item; // unanswered
    EXPECT_EQ(PlaceDye(0), 0u);
    EXPECT_EQ(Doll().items[ARMOUR_SLOT], COAT);
    // The preview's framed background is drawn over the doll and takes none of its room.
    const uint32_t preview = Child(GM_DYE_CHILD_PREVIEW);
    EXPECT_TRUE(FrameHasClass(preview, UiCtlBorderProc));
    const FrameInsets insets = FrameGetClientInsets(preview);
    EXPECT_EQ(insets.left + insets.bottom + insets.right + insets.top, 0.0f);
}

TEST_F(GmDyeTest, ADyeDraggedOutLeavesItsPlaceAndAnotherPlaceTakesIt) {
    Open(DYE_RED, COAT);
    FrameMsgMouse m{};
    m.button = FRAME_MOUSE_BUTTON_LEFT;
    m.over = 1;
    // The press alone starts the drag, and the place is already empty before anything is dropped.
    // The coat stays on the preview, hence the no-dye warning and not the no-item one.
    IFrameSend(IFrameFromId(Child(GM_DYE_CHILD_PLACE1)), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    EXPECT_TRUE(FrameIsDragging());
    EXPECT_EQ(PlaceDye(0), 0u);
    EXPECT_EQ(Warning(), Coded(GM_DYE_WARNING_NO_DYE));
    // The dye now travels under the place's own drag kind, so this covers a second accepted kind
    // besides INV_DRAG_ITEM.
    EXPECT_NE(gmitemtest::DragItemOnto(Child(GM_DYE_CHILD_PLACE1 + 3), GM_DYE_DRAG_PLACE, DYE_RED),
              -1);
    EXPECT_EQ(PlaceDye(3), DYE_RED);
    EXPECT_EQ(Doll().dyes[ARMOUR_SLOT], RED);
}

TEST_F(GmDyeTest, TheDragImageGoesAtTheEndOfEveryDragOutOfAPlace) {
    Open(DYE_RED, COAT);
    const uint32_t root = IFrameRoot()->msg.m_id;
    // Looks the image up anew on each call, because a later drag makes a new frame. A frame being
    // destroyed can still be valid, so both states are checked.
    const auto dragImageShown = [root] {
        const uint32_t image = FrameGetChild(root, FRAME_CODE_DRAG);
        return image && FrameIsValid(image) && !FrameIsDestroying(image);
    };
    FrameMsgMouse m{};
    m.button = FRAME_MOUSE_BUTTON_LEFT;
    m.over = 1;
    IFrameSend(IFrameFromId(Child(GM_DYE_CHILD_PLACE1)), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    ASSERT_TRUE(FrameIsDragging());
    EXPECT_TRUE(dragImageShown());
    // Another place takes the dye: the drag ends accepted, and the image must not stay behind
    // the cursor (the next drag could not make its own).
    gmitemtest::DragItemOnto(Child(GM_DYE_CHILD_PLACE1 + 3), GM_DYE_DRAG_PLACE, DYE_RED);
    InvItemDrag carried = {GM_DYE_DRAG_PLACE, DYE_RED};
    FrameMsgDrag done = {0, 0, GM_DYE_DRAG_PLACE, &carried, 3, nullptr, 0, 0};
    IFrameSend(IFrameFromId(Child(GM_DYE_CHILD_PLACE1)), FRAME_MSG_DRAG_FINISH, &done, nullptr);
    // Checked before the cancel below, so that the cancel cannot be what removed the image.
    ASSERT_FALSE(dragImageShown());
    FrameDragCancel();
    // A drag out of the other place makes its image afresh and a cancelled one takes it away.
    IFrameSend(IFrameFromId(Child(GM_DYE_CHILD_PLACE1 + 3)), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    ASSERT_TRUE(FrameIsDragging());
    EXPECT_TRUE(dragImageShown());
    FrameDragCancel();
    EXPECT_FALSE(dragImageShown());
}

TEST_F(GmDyeTest, ClosingTheWindowDuringADragTakesTheDragImageAway) {
    Open(DYE_RED, COAT);
    const uint32_t root = IFrameRoot()->msg.m_id;
    FrameMsgMouse m{};
    m.button = FRAME_MOUSE_BUTTON_LEFT;
    m.over = 1;
    IFrameSend(IFrameFromId(Child(GM_DYE_CHILD_PLACE1)), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    ASSERT_TRUE(FrameIsDragging());
    // The id is taken while the drag runs and must not be 0, since the last check would pass for a
    // frame that never existed.
    const uint32_t image = FrameGetChild(root, FRAME_CODE_DRAG);
    ASSERT_NE(image, 0u);
    FrameDestroy(m_window);
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_FALSE(FrameIsValid(image) && !FrameIsDestroying(image));
}

// Places 0 and 2 are filled and place 1 is empty, so the sent list must skip the gap and hold two
// dyes. Blue has the higher item id but comes first, which rules out sorting by id.
TEST_F(GmDyeTest, ApplySendsTheDyesInPlaceOrderAndCloses) {
    Open(DYE_BLUE, COAT);
    gmitemtest::DragItemOnto(Child(GM_DYE_CHILD_PLACE1 + 2), INV_DRAG_ITEM, DYE_RED);
    ASSERT_TRUE(FrameIsEnabled(Child(GM_DYE_CHILD_APPLY)));
    FrameSendMsg(Child(GM_DYE_CHILD_APPLY), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_mixes, (std::vector<std::vector<uint32_t>>{{COAT, DYE_BLUE, DYE_RED}}));
    EXPECT_EQ(s_sounds, std::vector<uint32_t>{91632});
    EXPECT_FALSE(FrameIsValid(m_window) && !FrameIsDestroying(m_window));
}

// Red alone gives 200, or 0xC8. Red with blue gives red (200 + 0) / 2 = 100 = 0x64 and blue (0 +
// 100) / 2 = 50 = 0x32. With no known colour each channel is 0x80.
TEST_F(GmDyeTest, BackdropIsTheMixedColourOrGrey) {
    EXPECT_EQ(GmDyeBackdrop(0), 0xFF808080u);
    EXPECT_EQ(GmDyeBackdrop(RED), 0xFFC80000u);
    EXPECT_EQ(GmDyeBackdrop(RED << 4 | BLUE), 0xFF640032u); // averaged, rounded up
    EXPECT_EQ(GmDyeBackdrop(0xF), 0xFF808080u);             // an unknown colour adds nothing
}

TEST_F(GmDyeTest, AnItemOrDyeLeavingTheBagsEmptiesItsPlace) {
    Open(DYE_RED, COAT);
    UiMsgItemInBag gone = {1, DYE_RED, 0, 3};
    FrameBroadcastMsg(UI_MSG_ITEM_REMOVED_FROM_BAG, &gone, nullptr);
    EXPECT_EQ(PlaceDye(0), 0u);
    EXPECT_EQ(Warning(), Coded(GM_DYE_WARNING_NO_DYE));
    // The dye is already gone, so both places are empty now, and the expected text shows that a
    // missing item outranks a missing dye.
    UiMsgItemInBag coat = {1, COAT, 0, 4};
    FrameBroadcastMsg(UI_MSG_ITEM_REMOVED_FROM_BAG, &coat, nullptr);
    EXPECT_EQ(Warning(), Coded(GM_DYE_WARNING_NO_ITEM));
}

} // namespace gmdyetest
} // namespace
