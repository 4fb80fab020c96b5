/*
 * Keeps the items one side offers in a trade as a cart frame with a text line above a row of seven
 * slot frames, each built on an item image. The slot images are the store: items and quantities
 * are read and written by message, and the cart keeps no list, just a count. Messages, drops and
 * the split dialog's answer all add through AddItem, every removal goes through RemoveSlot, and
 * both rebuild the text. Filled slots have to stay contiguous from slot 0, because the count
 * doubles as the index of the next free slot.
 */
#include "ui/game/trade/gmtradecart.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameinput.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/item/itname.h"
#include "text/coded.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmitemsplit.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/uiicon.h"

#include <algorithm>
#include <atomic>

namespace gmtradecart {

constexpr uint32_t CHILD_STYLES = 0x300;
constexpr int32_t TEXT_LAYER = 21;
constexpr uint32_t FLAG_PLAYER_ADDED = 0x1;
// RemoveSlot tests this, and every removal passes through it, so the lock holds against double
// clicks, drags out, messages and items leaving the bag alike.
constexpr uint32_t FLAG_LOCKED = 0x2;
constexpr uint32_t TEXT_EMPTY = 1;
constexpr uint32_t TEXT_JOIN = 8;
constexpr uint32_t TEXT_SINGLE = 75295;
constexpr uint32_t TEXT_SPLIT_ACCEPT = 1097;
constexpr uint32_t TEXT_SPLIT_PROMPT = 1098;
constexpr uint32_t NAME_PARTS = 255;
constexpr uint32_t SLOT_DISPLAY_INITIAL = 32;
constexpr float SLOT_WIDTH = 52.0f;
constexpr float SLOT_HEIGHT = 64.0f;
// The two drag kinds a cart takes. GmTradeCartAccepts treats them alike, except that the second is
// also refused when the item fills the bag slot.
constexpr uint32_t DRAG_KIND_ITEM = 5;
constexpr uint32_t DRAG_KIND_BAG_ITEM = 6;
constexpr uint32_t ITEM_FLAG_NO_TRADE = 0x100;
constexpr uint32_t BAG_SLOT_FILLED = 21;
constexpr uint32_t DRAG_MODE_HELD = 0; // the drag ends when the button is released
// A disabled cart is veiled below its text.
constexpr uint32_t COVER_CONTENT_MASK = 0x100;
// The mask above is the bit of this layer, 1 << 8 = 0x100, so the two have to change together.
constexpr unsigned COVER_LAYER = 8;
constexpr uint32_t COVER_COLOR = 0x80000000;
constexpr uint32_t COVER_TEX_OP = 7;
constexpr uint32_t COVER_MATERIAL_FLAGS = 0x3E0;

// Messages between a slot and its cart.
enum : uint32_t {
    CART_MSG_GET = FRAME_MSG_EX + 100,           // p1 = Cart** (the instance)
    // The slot code is the number a slot was added to the list with, 0 to 6, so the cart can use
    // it directly as a slot index.
    CART_MSG_REMOVE_SLOT = FRAME_MSG_EX + 101,   // p1 = slot code
    CART_MSG_ADD_BY_PLAYER = FRAME_MSG_EX + 102, // p1 = item id
    SLOT_MSG_GET_DISPLAY = FRAME_MSG_EX + 103,
};

// The state behind one cart frame. Code outside the frame procedure gets at it with CartOf, which
// asks the frame by message, so a cart is addressed by frame id everywhere else.
struct Cart final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;
    void OnLayout(const FrameMsgRectChanged* m) override;
    void OnMeasure(const FrameMsgMeasure* m) override;
    void OnUpdateContent(const FrameUpdateContentParams* p) override;
    // The text on top, half a text line, then the row of slots; with place set the children are
    // laid out in a client area `top` high (frame rects grow upwards from the bottom edge).
    Coord2f Column(float w, bool place, float top);

    uint32_t frameId = 0;
    uint32_t flags = 0;
    bool disabled = false;
    // Number of filled slots and index of the next free one. That double use is sound only while
    // no gap lies between filled slots, which is why CompactFrom follows a removal in the middle.
    uint32_t count = 0;
    float coverTop = 0; // the height of the text and the gap below it, from the last layout
};

constexpr uint32_t PRESS_PRESSED = 0x1;
constexpr uint32_t PRESS_DRAGGING = 0x2;
// Three units squared, which spares the square root in the move test. A move of (2, 2) gives 8 and
// is still a click; (0, 3) gives 9 and starts a drag.
constexpr float DRAG_START_DISTANCE_SQ = 9.0f;
// Three quarters of a slot, 0.75 * 52 = 39 and 0.75 * 64 = 48. The hotspot is half of that, so the
// pointer sits in the middle of the dragged image.
constexpr Coord2f DRAG_FRAME_SIZE = {39.0f, 48.0f};
constexpr Coord2f DRAG_FRAME_HOTSPOT = {19.5f, 24.0f};

// One slot's mouse and display state. A left press takes pressFlags from 0 to PRESS_PRESSED, a
// move of three units adds PRESS_DRAGGING, and a button release or the end of the drag returns it
// to 0.
struct Slot final : CUiCtl {
    // A slot is where items from the bags are dropped.
    void OnCreate(void* const*) override {
        FrameSetMouseFlags(FrameId(), FRAME_MOUSE_LEFT | FRAME_MOUSE_DROP | FRAME_MOUSE_HOVER, 0);
    }
    void OnMouseUp(const FrameMsgMouse*) override { pressFlags = 0; }

    // The item and its quantity live in the item image below; the slot keeps the display word
    // it last gave it.
    uint32_t display = SLOT_DISPLAY_INITIAL;
    // Where the left button went down; meaningful only while PRESS_PRESSED is set, as the origin
    // for the drag distance.
    Coord2f press = {0, 0};
    uint32_t pressFlags = 0;
};

// The item image under every slot starts with the stack count shown.
const GmCtlItemImageCreate s_slotImage = {SLOT_DISPLAY_INITIAL, 0, 0, GM_CTL_ITEM_TYPE_ITEM};

// One flag per complaint, handed to UpcallFirstMiss, so that a repeated cause does not fill the
// log. They are atomic and shared by all carts.
std::atomic<bool> s_missSplit, s_refusedDisabled, s_refusedQuantity;

// ---- Services ----

const char16_t* ItemName(uint32_t itemId, uint32_t quantity) {
    const char16_t* name = nullptr;
    if (!ItemCliGetTooltipText(itemId, NAME_PARTS, quantity, 0, &name, nullptr))
        return nullptr;
    return name;
}
} // namespace gmtradecart

bool GmTradeCartOpenSplit(uint32_t cartId, uint32_t itemId) {
    using namespace gmtradecart;
    // The dialog is made as a child of the cart so that its answer comes back to GmTradeCartProc
    // as a FRAME_MSG_NOTIFY with this child code. Nothing is added to the cart here.
    GmItemSplitCreate create = {itemId, TextEncodeId(TEXT_SPLIT_ACCEPT),
                                TextEncodeId(TEXT_SPLIT_PROMPT)};
    const uint32_t dialog =
        FrameCreate(cartId, 0, GM_TRADE_CART_CHILD_SPLIT, GmItemSplitProc, &create, nullptr);
    if (!dialog) {
        if (UpcallFirstMiss(&s_missSplit))
            LogMissingService("Trade cart: no item split dialog; a stack is not added");
        return false;
    }
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    return true;
}

namespace gmtradecart {
bool InCarriedBag(uint32_t itemId) {
    return ItemCliIsCarriedBag(int32_t(ItemCliGetItemBagIndex(itemId)));
}
// Reports an item without data as carrying ITEM_FLAG_NO_TRADE, so callers need no separate check
// for a missing record.
uint32_t DataFlags(uint32_t itemId) {
    const ItemData* data = ItemCliGetData(itemId);
    return data ? data->flags : ITEM_FLAG_NO_TRADE; // an unknown item is never traded
}
// The two outputs start at 0, so an item for which the call writes nothing compares as not filling
// the slot.
bool FillsBagSlot(uint32_t itemId) {
    uint32_t slot = 0, count = 0;
    ItemCliGetBagItemSlot(itemId, &slot, &count);
    return slot == BAG_SLOT_FILLED;
}

const GmTradeCartProcs s_tradeCartDefaults = {
    .quantity = ItemCliGetQuantity,
    .itemName = ItemName,
    .itemGone = ItemCliTestFlag4,
    .openSplit = GmTradeCartOpenSplit,
    .inCarriedBag = InCarriedBag,
    .dataFlags = DataFlags,
    .fillsBagSlot = FillsBagSlot,
};
// Points at the table in use and is never null, since GmTradeCartSetProcs replaces null with the
// defaults; callers use it unchecked.
const GmTradeCartProcs* s_tradeCartProcs = &s_tradeCartDefaults;

const GmTradeCartProcs& CartProcs() {
    return *s_tradeCartProcs;
}

// ---- Slots ----

uint32_t ListOfCart(uint32_t cartId) {
    return FrameGetChild(cartId, GM_TRADE_CART_CHILD_LIST);
}
// Returns 0 both for a cart without a list and for a slot number of 7 or more. ReadSlot and
// WriteSlot rely on that to turn bad input into an empty result or no effect.
uint32_t SlotFrame(uint32_t cartId, uint32_t slot) {
    const uint32_t list = ListOfCart(cartId);
    return list && slot < GM_TRADE_CART_SLOTS ? CtlFrameListGetItemFrameId(list, slot) : 0;
}
// Gets the instance from any frame id, or null. The class is checked first because CART_MSG_GET is
// just a number that a frame of another class could take for something else; found stays null when
// the frame has no instance to report.
Cart* CartOf(uint32_t cartId) {
    if (!cartId || !FrameHasClass(cartId, GmTradeCartProc))
        return nullptr;
    Cart* found = nullptr;
    FrameSendMsg(cartId, CART_MSG_GET, &found, nullptr);
    return found;
}
uint32_t CartOfSlot(uint32_t slotId) {
    return GmFindAncestorWithClass(slotId, GmTradeCartProc);
}

// Asks the slot's item image, so the answer is what is really on display. A missing slot reads as
// {0, 0}, the same as an empty one.
GmTradeCartItem ReadSlot(uint32_t cartId, uint32_t slot) {
    const uint32_t frame = SlotFrame(cartId, slot);
    if (!frame)
        return {0, 0};
    return {uint32_t(FrameSendMsg(frame, GM_TRADE_SLOT_MSG_GET_ITEM, nullptr, nullptr)),
            uint32_t(FrameSendMsg(frame, GM_TRADE_SLOT_MSG_GET_QUANTITY, nullptr, nullptr))};
}
// Writes item and quantity as two messages to the image; {0, 0} empties the slot. It touches
// neither the count nor the text, so the caller has to bring both up to date.
void WriteSlot(uint32_t cartId, uint32_t slot, GmTradeCartItem item) {
    const uint32_t frame = SlotFrame(cartId, slot);
    if (!frame)
        return;
    GmCtlItemImageItem image = {0, item.itemId, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMsg(frame, GM_TRADE_SLOT_MSG_SET_ITEM, &image, nullptr);
    FrameSendMsg(frame, GM_TRADE_SLOT_MSG_SET_QUANTITY,
                 reinterpret_cast<void*>(uintptr_t(item.quantity)), nullptr);
}
// The slot holding the item, GM_TRADE_CART_SLOTS when none.
uint32_t FindSlot(uint32_t cartId, uint32_t itemId) {
    // Item id 0 ends the loop at once. Without that test a search for 0 would match the first
    // empty slot, and a message without an item would appear to concern the cart.
    for (uint32_t slot = 0; itemId && slot < GM_TRADE_CART_SLOTS; ++slot)
        if (ReadSlot(cartId, slot).itemId == itemId)
            return slot;
    return GM_TRADE_CART_SLOTS;
}

// ---- The cart ----

void RebuildText(const Cart* c) {
    // Builds the whole line anew from the slots, so it must run after they have been written. Item
    // 1 once and item 2 five times give the TEXT_EMPTY start, TEXT_SINGLE around the first name,
    // TEXT_JOIN, then the second name as it is.
    CArray<char16_t> text(128);
    TextBufferEncodeId(&text, TEXT_EMPTY);
    bool first = true;
    for (uint32_t slot = 0; slot < GM_TRADE_CART_SLOTS; ++slot) {
        const GmTradeCartItem item = ReadSlot(c->frameId, slot);
        // Filled slots are contiguous, so the first empty one ends the list.
        if (!item.itemId)
            break;
        const char16_t* name = CartProcs().itemName(item.itemId, item.quantity);
        if (!name || !TextValidateCoded(name))
            continue;
        if (!first)
            TextBufferAppend(&text, TEXT_JOIN, TEXT_PARAM_LITERAL1, u". ", 0);
        // Cleared only after a usable name, so an item skipped at the start leaves no separator in
        // front of the next one.
        first = false;
        if (item.quantity == 1)
            TextBufferAppend(&text, TEXT_SINGLE, TEXT_PARAM_CODED1, name, 0);
        else
            TextBufferAppendCoded(&text, name);
    }
    if (const uint32_t child = FrameGetChild(c->frameId, GM_TRADE_CART_CHILD_TEXT))
        CtlTextMlSetCodedText(child, text.Ptr());
}

// Appends one item to the cart, or does nothing if it is full or already holds the item. Quantity
// 0 means "not decided": the item service is asked, 1 is added at once, and a larger stack opens
// the split dialog. The dialog's answer comes back here with byPlayer set and the chosen number,
// for example 12 of 20.
void AddItem(Cart* c, uint32_t itemId, uint32_t quantity, bool byPlayer) {
    // Only the player is held back by a disabled cart; GM_TRADE_CART_MSG_ADD still fills it.
    if (byPlayer && c->disabled) {
        if (UpcallFirstMiss(&s_refusedDisabled))
            LogMsg(LOG_ERROR, "Trade cart: an item offered to a disabled cart is refused");
        return;
    }
    if (!itemId || c->count >= GM_TRADE_CART_SLOTS ||
        FindSlot(c->frameId, itemId) < GM_TRADE_CART_SLOTS)
        return;
    if (!quantity) {
        quantity = CartProcs().quantity(itemId);
        if (quantity > 1) {
            // The player chooses how many; the dialog's answer adds them later.
            CartProcs().openSplit(c->frameId, itemId);
            return;
        }
        if (!quantity)
            return; // an item the item service does not know
    }
    // Refused here, before anything is written, because the slot would turn down the quantity
    // after it had already taken the item.
    if (quantity > ITEM_STACK_SIZE_MAX) {
        if (UpcallFirstMiss(&s_refusedQuantity))
            LogMsg(LOG_ERROR, "Trade cart: item %u offered %u times, more than a stack holds",
                   itemId, quantity);
        return;
    }
    if (byPlayer)
        c->flags |= FLAG_PLAYER_ADDED;
    // The count is raised after the write, since its old value is the slot to fill. The parent is
    // told after both, so a handler that reads the cart sees the new item.
    WriteSlot(c->frameId, c->count, {itemId, quantity});
    ++c->count;
    if (byPlayer) {
        GmTradeCartItem added = {itemId, quantity};
        FrameNotifyParent(c->frameId, GM_TRADE_CART_NOTIFY_ADDED, &added, nullptr);
    }
    RebuildText(c);
}

// False when nothing was removed (a locked cart or an empty slot).
bool RemoveSlot(Cart* c, uint32_t slot, bool notify) {
    if (c->flags & FLAG_LOCKED)
        return false;
    // Read before the slot is cleared, because the notification still has to name the item and its
    // quantity.
    const GmTradeCartItem item = ReadSlot(c->frameId, slot);
    if (!item.itemId)
        return false;
    WriteSlot(c->frameId, slot, {0, 0});
    if (c->count)
        --c->count;
    if (notify) {
        GmTradeCartItem removed = item;
        FrameNotifyParent(c->frameId, GM_TRADE_CART_NOTIFY_REMOVED, &removed, nullptr);
    }
    RebuildText(c);
    return true;
}

// Empties a slot and moves each later item one place left. With {1, 2, 3, 4} and slot 1, the
// result is {1, 3, 4, 0}: item 3 goes to slot 1 and slot 2 is cleared, then item 4 goes to slot 2
// and slot 3 is cleared.
void CompactFrom(Cart* c, uint32_t slot) {
    // Nothing moves unless the slot really emptied: a locked cart keeps every item in place.
    if (slot >= GM_TRADE_CART_SLOTS || !RemoveSlot(c, slot, true))
        return;
    for (uint32_t next = slot + 1; next < GM_TRADE_CART_SLOTS; ++next) {
        const GmTradeCartItem item = ReadSlot(c->frameId, next);
        if (!item.itemId)
            break;
        WriteSlot(c->frameId, next - 1, item);
        WriteSlot(c->frameId, next, {0, 0});
    }
    // RemoveSlot built the text while the gap was still there, and that text stops at the gap. It
    // has to be built again now that the items have moved up.
    RebuildText(c);
}

// Reacts to a change of an item anywhere in the game, so most calls end at the slot search. The
// bag message carries a record with the item in it, the others the id itself in p1. An item that
// is gone leaves the cart; one that merely changed has its slot redrawn.
void OnItemMessage(Cart* c, uint32_t msg, const void* p1) {
    uint32_t itemId = 0;
    if (msg == UI_MSG_ITEM_REMOVED_FROM_BAG)
        itemId = p1 ? uint32_t(static_cast<const UiMsgItemInBag*>(p1)->item) : 0;
    else
        itemId = uint32_t(reinterpret_cast<uintptr_t>(p1));
    const uint32_t slot = FindSlot(c->frameId, itemId);
    if (slot >= GM_TRADE_CART_SLOTS)
        return;
    if (msg == UI_MSG_ITEM_REMOVED_FROM_BAG || CartProcs().itemGone(itemId))
        CompactFrom(c, slot);
    else if (const uint32_t frame = SlotFrame(c->frameId, slot))
        FrameInvalidateContent(frame);
}

// The slots side by side from the left, along the top of the list.
void ArrangeSlots(const CArray<uint32_t>& slots, Coord2f size) {
    // Rects grow upwards, so the top row starts at size.y - 64. In a list 72 high the slots reach
    // from y 8 to y 72, at x 0, 52, 104 and so on.
    float x = 0;
    for (uint32_t slot : slots) {
        FrameSetRect(slot, Coord2f{x, size.y - SLOT_HEIGHT}, Coord2f{SLOT_WIDTH, SLOT_HEIGHT});
        x += SLOT_WIDTH;
    }
}

// Seven slots ask for 7 * 52 = 364 by 64; an empty list asks for no height at all.
void MeasureSlots(const CArray<uint32_t>& slots, FrameMsgMeasure* m) {
    *m->result = Coord2f{SLOT_WIDTH * float(slots.Count()), slots.Count() ? SLOT_HEIGHT : 0.0f};
}

// OnCreate registers these and OnDestroy unregisters them from the same array, so the two cannot
// drift apart. A message added here also needs its case in GmTradeCartProc.
constexpr uint32_t s_itemMessages[] = {UI_MSG_ITEM_REMOVED_FROM_BAG, UI_MSG_ITEM_CHANGED,
                                       UI_MSG_ICON_RELEASED};

// Builds the children in the order the rest needs: the list gets its handlers before it gets
// slots, and RebuildText comes last because it reads the slots and writes to the text child. A
// missing child is tolerated, as the later code looks each one up again.
void Cart::OnCreate(void* const*) {
    frameId = FrameId();
    disabled = FrameTestStyles(frameId, GM_TRADE_CART_STYLE_DISABLED) != 0;
    const uint32_t text =
        FrameCreate(frameId, CHILD_STYLES, GM_TRADE_CART_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
    if (text)
        FrameSetLayer(text, TEXT_LAYER);
    const uint32_t list = FrameCreate(frameId, CHILD_STYLES, GM_TRADE_CART_CHILD_LIST,
                                      CtlFrameListProc, nullptr, nullptr);
    if (list) {
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_ARRANGE_HANDLER,
                     reinterpret_cast<void*>(&ArrangeSlots), nullptr);
        CtlFrameListSetMeasureHandler(list, MeasureSlots);
    }
    for (uint32_t slot = 0; list && slot < GM_TRADE_CART_SLOTS; ++slot)
        CtlFrameListAddItem(list, 0, slot, GmTradeCartSlotProc, nullptr);
    for (uint32_t msg : s_itemMessages)
        FrameRegisterMsg(frameId, msg);
    RebuildText(this);
}

void Cart::OnDestroy() {
    for (uint32_t msg : s_itemMessages)
        FrameUnregisterMsg(frameId, msg);
}

// Serves measuring and layout with one calculation, so that the two agree. With top 100, a text 20
// high and a gap of 8, the text lies at y 80 to 100, the list at 0 to 72, and the height asked for
// is 20 + 8 + 64 = 92.
Coord2f Cart::Column(float w, bool place, float top) {
    const uint32_t text = FrameGetChild(frameId, GM_TRADE_CART_CHILD_TEXT);
    const uint32_t list = ListOfCart(frameId);
    const Coord2f t = text ? FrameMeasure(text, Coord2f{w, 0}) : Coord2f{0, 0};
    const Coord2f l = list ? FrameMeasure(list, Coord2f{w, 0}) : Coord2f{0, 0};
    const float gap = 0.5f * FrameGetTextHeight(frameId);
    if (place) {
        // Stored only when placing, so a mere measurement cannot shift the cover. The limit keeps
        // it within a cart lower than its text.
        coverTop = std::min(top, t.y + gap);
        if (text)
            FrameSetRect(text, Coord2f{0, top - t.y}, Coord2f{w, t.y});
        if (list)
            FrameSetRect(list, Coord2f{0, 0}, Coord2f{w, std::max(0.0f, top - t.y - gap)});
    }
    return Coord2f{std::max({w, t.x, l.x}), t.y + gap + l.y};
}

void Cart::OnLayout(const FrameMsgRectChanged* m) {
    if (m && m->clientSize.x > 0)
        Column(m->clientSize.x, true, m->clientSize.y);
}

void Cart::OnMeasure(const FrameMsgMeasure* m) {
    if (m && m->result)
        *m->result = Column(m->w, false, 0);
}

// Draws the cover of a disabled cart, and only when its layer is among those being updated. It
// spans the client area less coverTop: 100 high with coverTop 28 gives y 0 to 72. The std::max
// keeps the rect from turning over when the text needs all the height.
void Cart::OnUpdateContent(const FrameUpdateContentParams* p) {
    if (!p || !(p->layerMask & COVER_CONTENT_MASK) || !disabled)
        return;
    const Rect2f& r = p->clientRect;
    const Rect2f cover = {r.x0, r.y0, r.x1, std::max(r.y0, r.y1 - coverTop)};
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE texture = gr.grTextureCreateSolid(COVER_COLOR);
    HANDLE material = texture ? gr.grMaterialCreate(texture, COVER_TEX_OP, 0,
                                                    COVER_MATERIAL_FLAGS, 0)
                              : nullptr;
    // Released before the material is checked, so the texture reference is given back even when no
    // material could be made.
    if (texture)
        gr.grTextureRelease(texture);
    if (!material)
        return;
    FrameSetLayerModel(frameId, cover, material, Coord2f{1, 1}, Coord2f{0, 0}, COVER_LAYER,
                       nullptr);
    gr.grMaterialRelease(material);
}

uint32_t SlotItem(uint32_t slotId) {
    return uint32_t(FrameSendMsg(slotId, GM_TRADE_SLOT_MSG_GET_ITEM, nullptr, nullptr));
}
// Through the slot's own message, so that the item image hears it.
void SetDisplay(uint32_t slotId, uint32_t display) {
    FrameSendMsg(slotId, GM_TRADE_SLOT_MSG_SET_DISPLAY, reinterpret_cast<void*>(uintptr_t(display)),
                 nullptr);
}

} // namespace gmtradecart

using namespace gmtradecart;

uint32_t GmTradeCartSlotGetDisplay(uint32_t slotId) {
    if (!slotId || !FrameHasClass(slotId, GmTradeCartSlotProc))
        return 0;
    return uint32_t(FrameSendMsg(slotId, SLOT_MSG_GET_DISPLAY, nullptr, nullptr));
}

// Keeps the pointer and copies nothing: the table has to live until another one, or null, is set.
void GmTradeCartSetProcs(const GmTradeCartProcs* procs) {
    s_tradeCartProcs = procs ? procs : &s_tradeCartDefaults;
}

// Decides for both hovering and dropping, so what lights up is what can be dropped. A drag out of
// a cart has kind 7 and fails the first test, so it cannot land in a cart. An item already offered
// is refused, as a cart holds each item once.
bool GmTradeCartAccepts(uint32_t cartId, uint32_t dragKind, uint32_t itemId) {
    const Cart* c = CartOf(cartId);
    if (!c || c->disabled || (dragKind != DRAG_KIND_ITEM && dragKind != DRAG_KIND_BAG_ITEM))
        return false;
    if (!CartProcs().inCarriedBag(itemId) || (CartProcs().dataFlags(itemId) & ITEM_FLAG_NO_TRADE))
        return false;
    if (dragKind == DRAG_KIND_BAG_ITEM && CartProcs().fillsBagSlot(itemId))
        return false;
    return FindSlot(cartId, itemId) >= GM_TRADE_CART_SLOTS;
}

uint32_t GmTradeCartGetCount(uint32_t cartId) {
    const Cart* c = CartOf(cartId);
    return c ? c->count : 0;
}

GmTradeCartItem GmTradeCartGetSlot(uint32_t cartId, uint32_t slot) {
    return ReadSlot(cartId, slot);
}

// Routes messages to the functions above. Until a Cart instance exists for the frame, everything
// goes to UiCtlProc, which also gets what no case here consumes.
int GmTradeCartProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Cart* c = GmCtlFind<Cart>(hdr);
    if (!c)
        return UiCtlProc<Cart>(hdr, p1, p2);
    switch (hdr->msgId) {
    case CART_MSG_GET:
        if (p1)
            *static_cast<Cart**>(p1) = c;
        return 0;
    case CART_MSG_REMOVE_SLOT:
        CompactFrom(c, uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 0;
    case CART_MSG_ADD_BY_PLAYER:
        AddItem(c, uint32_t(reinterpret_cast<uintptr_t>(p1)), 0, true);
        return 0;
    case GM_TRADE_CART_MSG_ADD:
        if (p1) {
            const auto* item = static_cast<const GmTradeCartItem*>(p1);
            AddItem(c, item->itemId, item->quantity, false);
        }
        return 0;
    case GM_TRADE_CART_MSG_CLEAR_ADDED:
        if (c->count)
            c->flags &= ~FLAG_PLAYER_ADDED;
        return 0;
    case GM_TRADE_CART_MSG_REMOVE_ALL:
        // Goes from slot 6 down to 0, so the remaining items stay contiguous after each step and
        // no compacting is needed. Empty slots return false without a notification.
        for (uint32_t slot = GM_TRADE_CART_SLOTS; slot-- > 0;)
            RemoveSlot(c, slot, true);
        return 0;
    case GM_TRADE_CART_MSG_REMOVE_LAST:
        // The last filled slot is count - 1; the check keeps 0 - 1 from wrapping round. Removing
        // the last item leaves no gap.
        if (c->count)
            RemoveSlot(c, c->count - 1, false);
        return 0;
    case GM_TRADE_CART_MSG_SET_DISABLED:
        c->disabled = p1 != nullptr;
        // A new disabled state alters no item, but the cover must appear or vanish, so the cart's
        // content has to be drawn again.
        FrameInvalidateLayout(hdr->frameId);
        FrameInvalidateContent(hdr->frameId);
        return 0;
    case GM_TRADE_CART_MSG_SET_LOCKED:
        c->flags = p1 ? c->flags | FLAG_LOCKED : c->flags & ~FLAG_LOCKED;
        return 0;
    case FRAME_MSG_NOTIFY: {
        // The split dialog's answer: the chosen quantity, added as the player.
        const auto* n = static_cast<const FrameNotify*>(p1);
        // The child code tells the split dialog's notifications from those of the text and the
        // list; anything else goes on to UiCtlProc.
        if (n && n->code == GM_TRADE_CART_CHILD_SPLIT &&
            n->notifyId == GM_ITEM_SPLIT_NOTIFY_ACCEPT && n->param1) {
            const auto* chosen = static_cast<const GmItemSplitResult*>(n->param1);
            AddItem(c, chosen->itemId, chosen->count, true);
            return 0;
        }
        break;
    }
    case UI_MSG_ITEM_REMOVED_FROM_BAG:
    case UI_MSG_ITEM_CHANGED:
    case UI_MSG_ICON_RELEASED:
        OnItemMessage(c, hdr->msgId, p1);
        return 0;
    default:
        break;
    }
    return UiCtlProc<Cart>(hdr, p1, p2);
}

// Puts dragging and dropping on top of an item image, which it names as its base class. Cases that
// break let the message go on to that image; those that return keep it from getting there.
int GmTradeCartSlotProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS && p1) {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        q->baseProc = GmCtlItemImageProc;
        q->baseCreateParam = const_cast<GmCtlItemImageCreate*>(&s_slotImage);
        return 0;
    }
    Slot* s = GmCtlFind<Slot>(hdr);
    if (!s)
        return UiCtlProc<Slot>(hdr, p1, p2);
    const uint32_t value = uint32_t(reinterpret_cast<uintptr_t>(p1));
    switch (hdr->msgId) {
    case GM_TRADE_SLOT_MSG_SET_QUANTITY:
        // The item image holds no more than a stack; the cart refuses more before it gets here.
        if (value > ITEM_STACK_SIZE_MAX && value != GM_CTL_ITEM_NO_OVERRIDE) {
            LogMsg(LOG_ERROR, "Trade cart: slot quantity %u refused", value);
            return 0;
        }
        break;
    case GM_TRADE_SLOT_MSG_SET_DISPLAY:
        // Remembered and then passed on, so s->display always matches what the image was last told
        // and single bits can be set or cleared from it.
        s->display = value;
        break;
    case SLOT_MSG_GET_DISPLAY:
        return int(s->display);
    case FRAME_MSG_MEASURE:
        if (p1)
            *static_cast<const FrameMsgMeasure*>(p1)->result = Coord2f{SLOT_WIDTH, SLOT_HEIGHT};
        return 1;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        const uint32_t cart = CartOfSlot(hdr->frameId);
        const Cart* c = CartOf(cart);
        // Without a usable cart, or with a disabled one, no press is recorded, and so no drag can
        // start from the slot either.
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT || !c || c->disabled)
            break;
        if (m->doubleClick) {
            FrameSendMsg(cart, CART_MSG_REMOVE_SLOT,
                         reinterpret_cast<void*>(uintptr_t(FrameGetCode(hdr->frameId))), nullptr);
        } else {
            s->press = Coord2f{m->x, m->y};
            s->pressFlags |= PRESS_PRESSED;
        }
        return 0;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        const uint32_t item = SlotItem(hdr->frameId);
        // Comparing with exactly PRESS_PRESSED rules out both a move without a press and one
        // during a running drag, which would have both bits set. An empty slot has nothing to
        // drag.
        if (!m || s->pressFlags != PRESS_PRESSED || !item)
            break;
        const float dx = m->x - s->press.x, dy = m->y - s->press.y;
        if (dx * dx + dy * dy < DRAG_START_DISTANCE_SQ)
            break;
        s->pressFlags |= PRESS_DRAGGING;
        const GmCtlItemImageCreate image = {SLOT_DISPLAY_INITIAL, 0, item, GM_CTL_ITEM_TYPE_ITEM};
        FrameDragFrameCreate(0, GmCtlItemImageProc, const_cast<GmCtlItemImageCreate*>(&image),
                             DRAG_FRAME_SIZE, DRAG_FRAME_HOTSPOT);
        SetDisplay(hdr->frameId, s->display | GM_TRADE_SLOT_DRAGGING);
        const GmTradeCartDrag drag = {GM_TRADE_DRAG_KIND_OUT, item};
        FrameDragStart(hdr->frameId, FRAME_MOUSE_BUTTON_LEFT, DRAG_MODE_HELD,
                       GM_TRADE_DRAG_KIND_OUT, &drag, sizeof(drag));
        return 0;
    }
    case FRAME_MSG_DRAG_FINISH: {
        FrameDragFrameClose();
        SetDisplay(hdr->frameId, s->display & ~GM_TRADE_SLOT_DRAGGING);
        // The press ends with the drag; left set, it would keep the next press from ever equalling
        // PRESS_PRESSED alone.
        s->pressFlags = 0;
        const auto* d = static_cast<const FrameMsgDrag*>(p1);
        // Only this result takes the item out of the cart. A cancelled drag, or one that ended
        // elsewhere, leaves it where it was.
        if (d && d->accepted == int(GM_TRADE_DROP_TAKEN))
            FrameSendMsg(CartOfSlot(hdr->frameId), CART_MSG_REMOVE_SLOT,
                         reinterpret_cast<void*>(uintptr_t(FrameGetCode(hdr->frameId))), nullptr);
        return 0;
    }
    case FRAME_MSG_DRAG_TARGET:
        // A null p1 means the drag has left the slot, so the highlight goes out.
        if (!p1)
            SetDisplay(hdr->frameId, s->display & ~GM_TRADE_SLOT_DROP_HOVER);
        break;
    case FRAME_MSG_DRAG_OVER:
    case FRAME_MSG_DROP: {
        const auto* d = static_cast<const FrameMsgDrag*>(p1);
        const uint32_t cart = CartOfSlot(hdr->frameId);
        // Item drags of the game's windows carry a GmTradeCartDrag record.
        const GmTradeCartDrag* drag =
            d && d->data ? static_cast<const GmTradeCartDrag*>(d->data) : nullptr;
        const bool ok = drag && GmTradeCartAccepts(cart, drag->kind, drag->itemId);
        if (hdr->msgId == FRAME_MSG_DRAG_OVER) {
            if (ok && d->acceptedOut)
                *d->acceptedOut = int(GM_TRADE_DROP_ACCEPT);
            SetDisplay(hdr->frameId, ok ? s->display | GM_TRADE_SLOT_DROP_HOVER
                                        : s->display & ~GM_TRADE_SLOT_DROP_HOVER);
        } else {
            // The drop passes only the item id. AddItem finds the quantity and appends at the
            // first free slot, whichever slot the item was dropped on.
            if (ok && drag->itemId != SlotItem(hdr->frameId))
                FrameSendMsg(cart, CART_MSG_ADD_BY_PLAYER,
                             reinterpret_cast<void*>(uintptr_t(drag->itemId)), nullptr);
            SetDisplay(hdr->frameId, s->display & ~GM_TRADE_SLOT_DROP_HOVER);
        }
        return 0;
    }
    default:
        break;
    }
    return UiCtlProc<Slot>(hdr, p1, p2);
}
