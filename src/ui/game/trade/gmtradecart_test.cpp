/*
 * Drives a real cart frame by message and mouse input and checks its slots, text, notifications,
 * layout and drawing. The fixture replaces the item services with lambdas over a few static
 * containers, so a test sets up its items by filling these. SetUp empties them and builds a new
 * enabled cart of 400 by 100 units. Notifications collect in a shared list that NoteIds reads and
 * empties, so each check covers only what happened since the one before.
 */
#include "ui/game/trade/gmtradecart.h"

#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlmarkuptok.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmitem_test_util.h"
#include "ui/game/items/gmitemsplit.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
namespace gmtradecarttest {

std::map<uint32_t, uint32_t> s_stacks; // item -> stack count
// Each set marks the exceptions; an item in none of them is carried, tradable and still present.
// Tests therefore name only the items that should be refused or removed.
std::set<uint32_t> s_gone, s_notCarried, s_noTrade, s_bagSlots;
// The items for which a split was asked, in order. No dialog opens unless a test installs the real
// openSplit.
std::vector<uint32_t> s_splits;

// The service table used by the tests. The quantity lambda checks count() first, because
// operator[] would insert an unknown item; such an item reads as 0, which the cart takes as
// unknown.
const GmTradeCartProcs s_cartProcs = {
    .quantity = [](uint32_t item) { return s_stacks.count(item) ? s_stacks[item] : 0u; },
    .itemName =
        [](uint32_t item, uint32_t quantity) {
            // Names hold the last digit of item and quantity: item 2 five times is "I2x5", and a
            // quantity of 13 would end in "x3". A wrong item or quantity in the cart's text
            // therefore shows up as a different string.
            const std::u16string name = u"I" + std::u16string(1, char16_t(u'0' + item % 10)) +
                                        u"x" + std::u16string(1, char16_t(u'0' + quantity % 10));
            return TextEncode(1, TEXT_PARAM_LITERAL1, name.c_str(), 0);
        },
    .itemGone = [](uint32_t item) { return s_gone.count(item) != 0; },
    .openSplit =
        [](uint32_t, uint32_t item) {
            s_splits.push_back(item);
            return true;
        },
    .inCarriedBag = [](uint32_t item) { return !s_notCarried.count(item); },
    .dataFlags = [](uint32_t item) { return s_noTrade.count(item) ? 0x100u : 0u; },
    .fillsBagSlot = [](uint32_t item) { return s_bagSlots.count(item) != 0; },
};

// The kind word of the drags that end at a frame.
std::vector<uint32_t> s_dragKinds;
// Sits on top of a slot's own procedure, notes the kind word at the end of a drag and passes every
// message on, so the slot still does its own clean-up.
int DragKindSpy(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_DRAG_FINISH && p1)
        s_dragKinds.push_back(static_cast<const FrameMsgDrag*>(p1)->dragFlags);
    return FrameCallBaseProc(hdr, p1, p2);
}

class GmTradeCartTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        CtlMarkupTokensInit();
        s_stacks.clear();
        s_gone.clear();
        s_notCarried.clear();
        s_noTrade.clear();
        s_bagSlots.clear();
        s_splits.clear();
        // Both service tables go in before the cart is built, since creating it also creates seven
        // item images and a first text.
        GmTradeCartSetProcs(&s_cartProcs);
        GmCtlItemImageInstall(&gmitemtest::s_itemImageProcs);
        m_cart = Ctl(GmTradeCartProc, 0, 0, 0, 400, 100);
        // Emptied after the cart is built, so that notes left from building the frames do not
        // count in a test.
        ctltest::s_ctlNotes.clear();
    }
    void TearDown() override {
        // Null puts the real services back. This matters beyond the test, because the tables are
        // global and a test may have installed one that lives on its own stack.
        GmTradeCartSetProcs(nullptr);
        GmCtlItemImageInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Adds the way a program does, not the player: the cart sends no ADDED notification unless a
    // split dialog answers later. Quantity 0 leaves the number to the item service.
    void Add(uint32_t item, uint32_t quantity) {
        GmTradeCartItem add = {item, quantity};
        FrameSendMsg(m_cart, GM_TRADE_CART_MSG_ADD, &add, nullptr);
    }
    // The ids of all seven slots, with 0 for an empty one, so a comparison also catches gaps and
    // leftovers behind the last item.
    std::vector<uint32_t> Items() const {
        std::vector<uint32_t> items;
        for (uint32_t slot = 0; slot < GM_TRADE_CART_SLOTS; ++slot)
            items.push_back(GmTradeCartGetSlot(m_cart, slot).itemId);
        return items;
    }
    void DoubleClick(uint32_t slot) {
        const uint32_t list = FrameGetChild(m_cart, GM_TRADE_CART_CHILD_LIST);
        // The second field is the double click mark. With it the slot asks the cart for removal
        // instead of recording a press.
        FrameMsgMouse m = {FRAME_MOUSE_BUTTON_LEFT, 1, 0, 0, 0, 1, 0};
        Deliver(FrameGetChild(list, slot), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    }
    // Returns the ids in order of arrival and empties the list, so calling it twice in a row gives
    // nothing the second time.
    static std::vector<uint32_t> NoteIds() {
        std::vector<uint32_t> ids;
        for (const ctltest::CtlNote& n : ctltest::s_ctlNotes)
            ids.push_back(n.id);
        ctltest::s_ctlNotes.clear();
        return ids;
    }
    uint32_t m_cart = 0;
};

} // namespace gmtradecarttest
} // namespace

using namespace gmtradecarttest;

TEST_F(GmTradeCartTest, HoldsSevenDistinctItems) {
    // Offers eight items to seven slots: the eighth finds the count at 7 and is dropped without
    // any change to the others.
    for (uint32_t item = 1; item <= 8; ++item)
        Add(item, 2);
    Add(3, 1); // already offered
    EXPECT_EQ(GmTradeCartGetCount(m_cart), GM_TRADE_CART_SLOTS);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(NoteIds().empty()); // not added by the player
}

TEST_F(GmTradeCartTest, StacksAskForAQuantity) {
    s_stacks = {{4, 1}, {5, 20}};
    struct Case {
        uint32_t item;
        uint32_t wantCount;
        std::vector<uint32_t> wantSplits;
    } cases[] = {
        {4, 1, {}},  // a single item is added at once
        {5, 1, {5}}, // a stack waits for the split dialog
        {6, 1, {}},  // an item the service does not know
    };
    // The cart is not reset between rows. Item 4 enters in the first row and the count then stays
    // at 1, since the stack of 20 only asks for a split and item 6 reads as quantity 0.
    for (const Case& c : cases) {
        s_splits.clear();
        Add(c.item, 0);
        EXPECT_EQ(GmTradeCartGetCount(m_cart), c.wantCount) << c.item;
        EXPECT_EQ(s_splits, c.wantSplits) << c.item;
    }
}

// Follows a stack through the real dialog: the add opens it, the edit takes the number, and OK
// notifies the cart, which adds 12 of the 20. The count is still 0 while the dialog is open.
TEST_F(GmTradeCartTest, TheSplitDialogChoosesHowManyOfAStack) {
    gmitemtest::GmItemWorld world;
    // The dialog reads the item from the game's item data and the cart asks its own service table,
    // so the stack of 20 has to be set up in both places.
    gmitemtest::Item(5, 2).quantity = 20;
    s_stacks = {{5, 20}};
    // A copy with one entry changed. The cart keeps the pointer, so this local has to last as long
    // as the cart uses it; TearDown puts the defaults back.
    GmTradeCartProcs procs = s_cartProcs;
    procs.openSplit = GmTradeCartOpenSplit;
    GmTradeCartSetProcs(&procs);
    Add(5, 0);
    const uint32_t dialog = FrameGetChild(m_cart, GM_TRADE_CART_CHILD_SPLIT);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(GmTradeCartGetCount(m_cart), 0u);
    const uint32_t edit = FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_EDIT);
    CtlEditSetText(edit, u"12");
    // Setting the text alone does not tell the dialog, so the edit's change notification is sent
    // by hand before the click on OK.
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    FrameNotifyParent(FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_OK), CTLBTN_NOTIFY_CLICK, nullptr,
                      nullptr);
    EXPECT_FALSE(FrameIsValid(dialog));
    EXPECT_EQ(GmTradeCartGetCount(m_cart), 1u);
    EXPECT_EQ(GmTradeCartGetSlot(m_cart, 0).itemId, 5u);
    EXPECT_EQ(GmTradeCartGetSlot(m_cart, 0).quantity, 12u);
}

TEST_F(GmTradeCartTest, RemovalCompactsAndALockedCartKeepsItsItems) {
    for (uint32_t item = 1; item <= 4; ++item)
        Add(item, 1);
    FrameSendMsg(m_cart, GM_TRADE_CART_MSG_SET_LOCKED, reinterpret_cast<void*>(1), nullptr);
    // While the cart is locked, every way of removing is tried in turn: double click, remove all,
    // remove last, and the item leaving its bag. The slots stay as they were and the parent hears
    // nothing.
    DoubleClick(1);
    FrameSendMsg(m_cart, GM_TRADE_CART_MSG_REMOVE_ALL, nullptr, nullptr);
    FrameSendMsg(m_cart, GM_TRADE_CART_MSG_REMOVE_LAST, nullptr, nullptr);
    UiMsgItemInBag moved = {.inventory = 0, .item = 2, .bagSlot = 0, .slot = 0};
    FrameBroadcastMsg(UI_MSG_ITEM_REMOVED_FROM_BAG, &moved, nullptr);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{1, 2, 3, 4, 0, 0, 0}));
    EXPECT_TRUE(NoteIds().empty());

    FrameSendMsg(m_cart, GM_TRADE_CART_MSG_SET_LOCKED, nullptr, nullptr);
    DoubleClick(1);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{1, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(NoteIds(), (std::vector<uint32_t>{GM_TRADE_CART_NOTIFY_REMOVED}));
    // An item change alone removes nothing. The cart drops item 3 here only because itemGone now
    // says yes, and item 4 moves up into its place.
    s_gone.insert(3);
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(3)), nullptr);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{1, 4, 0, 0, 0, 0, 0}));
    FrameSendMsg(m_cart, GM_TRADE_CART_MSG_REMOVE_LAST, nullptr, nullptr);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{1, 0, 0, 0, 0, 0, 0}));
    // Two items have left since the last check, but just one notification came: the removal of
    // item 3. GM_TRADE_CART_MSG_REMOVE_LAST is silent.
    EXPECT_EQ(NoteIds(), (std::vector<uint32_t>{GM_TRADE_CART_NOTIFY_REMOVED}));
    EXPECT_EQ(GmTradeCartGetCount(m_cart), 1u);
}

TEST_F(GmTradeCartTest, TextListsTheItems) {
    Add(1, 1);
    Add(2, 5);
    CArray<char16_t> coded(64);
    CtlTextMlGetCodedText(FrameGetChild(m_cart, GM_TRADE_CART_CHILD_TEXT), &coded);
    // Puts the expected text together from the same pieces as the cart: the start id, the wrapper
    // for a quantity of one, the separator, then the second name without a wrapper. The ids are
    // written as numbers, so a changed constant in the cart fails the test.
    CArray<char16_t> want(64);
    TextBufferEncodeId(&want, 1);
    TextBufferAppend(&want, 75295, TEXT_PARAM_CODED1, s_cartProcs.itemName(1, 1), 0);
    TextBufferAppend(&want, 8, TEXT_PARAM_LITERAL1, u". ", 0);
    TextBufferAppendCoded(&want, s_cartProcs.itemName(2, 5));
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(want.Ptr()));
}

TEST_F(GmTradeCartTest, WhatADropMayBring) {
    Add(9, 1);
    s_notCarried.insert(2);
    s_noTrade.insert(3);
    s_bagSlots.insert(4);
    struct Case {
        uint32_t kind, item;
        // Item 4 shows the one difference between the kinds: it fills the bag slot, which is
        // allowed for kind 5 and refused for kind 6. Kind 7 is a drag out of a cart and is refused
        // whatever it carries.
        bool accepted;
    } cases[] = {
        {5, 1, true},  {6, 1, true}, {7, 1, false}, {5, 2, false},
        {5, 3, false}, {5, 4, true}, {6, 4, false}, {5, 9, false}, // already in the cart
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmTradeCartAccepts(m_cart, c.kind, c.item), c.accepted)
            << c.kind << " " << c.item;
    FrameSendMsg(m_cart, GM_TRADE_CART_MSG_SET_DISABLED, reinterpret_cast<void*>(1), nullptr);
    // The same pair, kind 5 and item 1, was accepted in the first row, so only the disabled state
    // can be the reason for the refusal.
    EXPECT_FALSE(GmTradeCartAccepts(m_cart, 5, 1));
}

TEST_F(GmTradeCartTest, DropsAddAndDragsOutRemove) {
    Add(9, 1);
    s_stacks = {{3, 1}, {4, 6}};
    const uint32_t list = FrameGetChild(m_cart, GM_TRADE_CART_CHILD_LIST);
    // All drops go to the third slot, yet item 3 ends up in the second: the cart fills the first
    // free slot and not the one under the pointer.
    const uint32_t target = FrameGetChild(list, 2);
    struct Case {
        uint32_t kind, item;
        int answer;
        std::vector<uint32_t> items;
    } cases[] = {
        {7, 3, 0, {9, 0, 0}},                         // not an item from the bags
        {5, 9, 0, {9, 0, 0}},                         // already offered
        {5, 4, int(GM_TRADE_DROP_ACCEPT), {9, 0, 0}}, // a stack waits for the split dialog
        {5, 3, int(GM_TRADE_DROP_ACCEPT), {9, 3, 0}},
    };
    for (const Case& c : cases) {
        GmTradeCartDrag drag = {c.kind, c.item};
        // Starts at 0 and is written only for an acceptable drag, so a 0 afterwards means the slot
        // gave no answer.
        int answer = 0;
        FrameMsgDrag over = {0, 0, 0, &drag, 0, &answer, 0, 0};
        Deliver(target, FRAME_MSG_DRAG_OVER, &over, nullptr);
        EXPECT_EQ(answer, c.answer) << c.kind << " " << c.item;
        // The drop is delivered even after a refusal, to show that the slot checks the drag again
        // and does not rely on the hover before it.
        Deliver(target, FRAME_MSG_DROP, &over, nullptr);
        std::vector<uint32_t> items = Items();
        items.resize(3);
        EXPECT_EQ(items, c.items) << c.kind << " " << c.item;
    }
    // One notification for four drops: two were refused, and the stack of six only asked for a
    // split.
    EXPECT_EQ(NoteIds(), (std::vector<uint32_t>{GM_TRADE_CART_NOTIFY_ADDED}));
    // The first slot's item is dragged out and taken.
    FrameMsgDrag done = {0, 0, 0, nullptr, int(GM_TRADE_DROP_TAKEN), nullptr, 0, 0};
    // Delivered without a drag having been started, as the result GM_TRADE_DROP_TAKEN alone
    // decides. Item 9 leaves the first slot and item 3 moves up into it.
    Deliver(FrameGetChild(list, 0), FRAME_MSG_DRAG_FINISH, &done, nullptr);
    std::vector<uint32_t> items = Items();
    items.resize(3);
    EXPECT_EQ(items, (std::vector<uint32_t>{3, 0, 0}));
    EXPECT_EQ(NoteIds(), (std::vector<uint32_t>{GM_TRADE_CART_NOTIFY_REMOVED}));
}

TEST_F(GmTradeCartTest, AMoveOfThreeUnitsStartsADrag) {
    Add(9, 1);
    const uint32_t slot = FrameGetChild(FrameGetChild(m_cart, GM_TRADE_CART_CHILD_LIST), 0);
    FrameMsgMouse down = {FRAME_MOUSE_BUTTON_LEFT, 0, 10, 10, 0, 1, 0};
    Deliver(slot, FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    struct Case {
        float x, y;
        // From the press at (10, 10), the move to (12, 12) gives 4 + 4 = 8, below the limit of 9.
        // The move to (10, 13) gives exactly 9, which already counts as a drag.
        bool dragging;
    } cases[] = {{12, 12, false}, {10, 13, true}};
    for (const Case& c : cases) {
        FrameMsgMouse move = {0, 0, c.x, c.y, 0, 1, 0};
        Deliver(slot, FRAME_MSG_MOUSE_MOVE, &move, nullptr);
        EXPECT_EQ(FrameIsDragging(), c.dragging) << c.x << " " << c.y;
        EXPECT_EQ((GmTradeCartSlotGetDisplay(slot) & GM_TRADE_SLOT_DRAGGING) != 0,
                  c.dragging);
    }
    // The drag carries the cart's own kind word; the slot hears it at the drag's end.
    FrameAddClass(slot, DragKindSpy, 0);
    s_dragKinds.clear();
    FrameDragCancel();
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_EQ(s_dragKinds, (std::vector<uint32_t>{GM_TRADE_DRAG_KIND_OUT}));
    EXPECT_EQ(GmTradeCartSlotGetDisplay(slot) & GM_TRADE_SLOT_DRAGGING, 0u);
    EXPECT_EQ(GmTradeCartGetCount(m_cart), 1u); // a cancelled drag keeps the item
}

// The cart is as tall as its text, half a line and one row of slots, and lays the slots out side
// by side below the text, inside the cart, each a target for drops.
TEST_F(GmTradeCartTest, TheSlotsLieInARowBelowTheTextAndTakeDrops) {
    // Rects are set by the layout pass, so the positions below mean nothing before it has run.
    FrameLayoutRun();
    const uint32_t text = FrameGetChild(m_cart, GM_TRADE_CART_CHILD_TEXT);
    const uint32_t list = FrameGetChild(m_cart, GM_TRADE_CART_CHILD_LIST);
    const float textHeight = FrameMeasure(text, Coord2f{400, 0}).y;
    const float half = 0.5f * FrameGetTextHeight(m_cart);
    ASSERT_GT(textHeight, 0.0f);
    EXPECT_FLOAT_EQ(FrameMeasure(m_cart, Coord2f{400, 0}).y, textHeight + half + 64.0f);
    Coord2f textPos{}, textSize{}, listPos{}, listSize{};
    FrameGetRect(text, &textPos, &textSize, nullptr, nullptr);
    FrameGetRect(list, &listPos, &listSize, nullptr, nullptr);
    // y grows upwards, so the top edge of a frame is its position plus its height, and the top of
    // the cart is at 100.
    EXPECT_FLOAT_EQ(textPos.y + textSize.y, 100.0f) << "the text on top";
    EXPECT_FLOAT_EQ(listPos.y + listSize.y, 100.0f - textHeight - half);
    for (uint32_t slot = 0; slot < GM_TRADE_CART_SLOTS; ++slot) {
        Coord2f pos{}, size{};
        FrameGetRect(FrameGetChild(list, slot), &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos.x, 52.0f * float(slot)) << slot;
        EXPECT_EQ(pos.y + size.y, listSize.y) << slot;
        EXPECT_EQ(size.x, 52.0f) << slot;
        EXPECT_EQ(size.y, 64.0f) << slot;
        EXPECT_NE(FrameGetMouseFlags(FrameGetChild(list, slot)) & FRAME_MOUSE_DROP, 0u)
            << "slot " << slot << " takes drops";
    }
}

// What a slot's item image draws: the background and foreground cells of its frame (display
// bits 0x1000 and 0x800 pick other cells) and the digits of a stack.
struct SlotLook {
    // All bits set means that nothing was drawn for that part, which keeps a missing picture apart
    // from cell 0.
    uint32_t back = ~0u, fore = ~0u;
    std::vector<uint32_t> digits;
    bool operator==(const SlotLook&) const = default;
};
// Lets a failed comparison print the cells and digits instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const SlotLook& l) {
    os << "back " << l.back << " fore " << l.fore << " digits";
    for (uint32_t d : l.digits)
        os << " " << d;
    return os;
}
SlotLook LookOfArt(const std::vector<uiskintest::Art>& art) {
    SlotLook look;
    for (const uiskintest::Art& a : art) {
        // Turns the source position into a cell number, with cells of 52 by 64 and two to a row:
        // (52, 0) is cell 1 and (0, 64) is cell 2. Digits are 20 by 20 with six to a row, so (20,
        // 20) is 1 + 6 = 7.
        const uint32_t cell = (a.part[0] / 52) + 2 * (a.part[1] / 64);
        if (a.fileId == 108152)
            look.back = cell;
        else if (a.fileId == 108154)
            look.fore = cell;
        else if (a.fileId == 107278)
            look.digits.push_back(a.part[0] / 20 + 6 * (a.part[1] / 20));
    }
    return look;
}

TEST_F(GmTradeCartTest, SlotsDrawTheirItemsThroughTheItemImage) {
    auto LookOf = [](uint32_t slot) { return LookOfArt(DrawArt(slot, 0x20, 52, 64)); };
    Add(4, 13);
    Add(5, 1);
    const uint32_t list = FrameGetChild(m_cart, GM_TRADE_CART_CHILD_LIST);
    const uint32_t first = FrameGetChild(list, 0), second = FrameGetChild(list, 1),
                   empty = FrameGetChild(list, 2);
    EXPECT_EQ(GmTradeCartSlotGetDisplay(first), 32u);
    // A count of 13 gives the digits 1 and 3. The single item in the second slot draws none, so
    // apart from its picture it looks like the empty slot.
    EXPECT_EQ(LookOf(first), (SlotLook{0, 0, {1, 3}})) << "a stack shows its count";
    EXPECT_EQ(LookOf(second), (SlotLook{0, 0, {}}));
    EXPECT_EQ(LookOf(empty), (SlotLook{0, 0, {}}));

    // An acceptable drop hovering over a slot lights its frame until the drag leaves.
    GmTradeCartDrag drag = {5, 7};
    int answer = 0;
    FrameMsgDrag over = {0, 0, 0, &drag, 0, &answer, 0, 0};
    Deliver(empty, FRAME_MSG_DRAG_OVER, &over, nullptr);
    EXPECT_EQ(LookOf(empty), (SlotLook{0, 1, {}}));
    // A null parameter tells the slot that the drag has moved off it.
    Deliver(empty, FRAME_MSG_DRAG_TARGET, nullptr, nullptr);
    EXPECT_EQ(LookOf(empty), (SlotLook{0, 0, {}}));

    // A slot whose item is dragged out shows the lifted background until the drag ends.
    FrameMsgMouse down = {FRAME_MOUSE_BUTTON_LEFT, 0, 10, 10, 0, 1, 0};
    Deliver(first, FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    // Ten units from the press, well past the three that start a drag.
    FrameMsgMouse move = {0, 0, 10, 20, 0, 1, 0};
    Deliver(first, FRAME_MSG_MOUSE_MOVE, &move, nullptr);
    ASSERT_TRUE(FrameIsDragging());
    EXPECT_EQ(LookOf(first), (SlotLook{2, 0, {1, 3}}));
    FrameDragCancel();
    EXPECT_EQ(LookOf(first), (SlotLook{0, 0, {1, 3}}));

    // Removal moves the next item, image and count, into the emptied slot.
    DoubleClick(0);
    EXPECT_EQ(FrameSendMsg(first, GM_TRADE_SLOT_MSG_GET_ITEM, nullptr, nullptr), 5);
    // The moved item has quantity 1, so the digits of the earlier 13 must be gone as well. This
    // shows that the quantity moves along with the item.
    EXPECT_EQ(LookOf(first), (SlotLook{0, 0, {}}));
    EXPECT_EQ(FrameSendMsg(second, GM_TRADE_SLOT_MSG_GET_ITEM, nullptr, nullptr), 0);
}

// The item image shows at most a full stack: a larger count from a trade partner is refused
// with an error instead of reaching the image.
TEST_F(GmTradeCartTest, ACountPastAFullStackIsRefused) {
    // 251 is one past a full stack and is refused, while 250 just fits. Item 5 therefore lands in
    // the first slot, as the refused item used none up.
    Add(4, 251);
    Add(5, 250);
    EXPECT_EQ(Items()[0], 5u);
    EXPECT_EQ(GmTradeCartGetSlot(m_cart, 0).quantity, 250u);
    EXPECT_EQ(GmTradeCartGetCount(m_cart), 1u);
    const uint32_t first = FrameGetChild(FrameGetChild(m_cart, GM_TRADE_CART_CHILD_LIST), 0);
    // Sent straight to the slot, past the cart's own check, to show that the slot refuses too and
    // keeps the 250 it had.
    FrameSendMsg(first, GM_TRADE_SLOT_MSG_SET_QUANTITY, reinterpret_cast<void*>(uintptr_t(1000)),
                 nullptr);
    EXPECT_EQ(GmTradeCartGetSlot(m_cart, 0).quantity, 250u);
}

// A disabled cart lays a translucent cover over its slots, below the text and the half line
// under it; an enabled one draws none.
TEST_F(GmTradeCartTest, ADisabledCartIsCoveredBelowItsText) {
    // Static because the lambda below has to become a plain function pointer and so cannot capture
    // a local.
    static FrameModel* (*s_hostQuad)(const Rect2f&, HANDLE, Coord2f, Coord2f, uint32_t);
    FrameSeams& seams = FrameSeamsGet();
    s_hostQuad = seams.modelQuad;
    seams.modelQuad = [](const Rect2f& rect, HANDLE material, Coord2f origin, Coord2f size,
                         uint32_t color) {
        // Notes the rect and then calls the host's function, so the cart still gets a real model
        // and the cover appears in the list that DrawArt returns.
        uiskintest::s_art.push_back(uiskintest::Art{0, rect});
        return s_hostQuad(rect, material, origin, size, color);
    };
    FrameLayoutRun();
    const uint32_t list = FrameGetChild(m_cart, GM_TRADE_CART_CHILD_LIST);
    Coord2f listSize{};
    FrameGetRect(list, nullptr, &listSize, nullptr, nullptr);
    ASSERT_GT(listSize.y, 0.0f);
    ASSERT_LT(listSize.y, 100.0f);
    // The cover should match the list exactly, from the bottom edge up to the list's height, since
    // the text and the half line above it stay clear. The last value, 8, is the layer.
    const std::vector<uiskintest::Art> cover = {{0, Rect2f{0, 0, 400, listSize.y}, 8}};
    struct Case {
        const char* name;
        uintptr_t disabled;
        uint32_t mask;
        std::vector<uiskintest::Art> want;
    } cases[] = {
        {"enabled", 0, 0x100, {}},
        {"disabled", 1, 0x100, cover},
        {"other layers", 1, 0x20, {}},
        {"enabled again", 0, 0x100, {}},
    };
    for (const Case& c : cases) {
        FrameSendMsg(m_cart, GM_TRADE_CART_MSG_SET_DISABLED, reinterpret_cast<void*>(c.disabled),
                     nullptr);
        EXPECT_EQ(DrawArt(m_cart, c.mask, 400, 100), c.want) << c.name;
    }
    // A cart made disabled is covered from the start.
    const uint32_t made = Ctl(GmTradeCartProc, GM_TRADE_CART_STYLE_DISABLED, 0, 0, 400, 100,
                              nullptr, 7);
    EXPECT_EQ(DrawArt(made, 0x100, 400, 100), cover);
    seams.modelQuad = s_hostQuad;
}
