/*
 * Runs a row of five bag slots and a trash slot as one frame control. InvBagsProc finds the
 * InvBags object for a message and hands open, hotkey, notify and bag messages to a helper. The
 * item shown in each place is held in m_bagItem, which is filled once in BuildBar and from then on
 * changed only by bag messages in BarBagMsg. User input goes the other way: slots notify the bar,
 * which either tells its parent frame or, for a drop, sends a request and leaves m_bagItem alone.
 */
#include "ui/game/items/inventory/invbags.h"

#include "base/rtl/log.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/inventory/invbag.h"
#include "ui/game/items/inventory/invslot.h"
#include "ui/game/items/inventory/invtrash.h"
#include "ui/game/screen/gmctlbase.h"

namespace invbags {

// The bag slot of each place; the same identity maps bag slots back to places.
constexpr uint32_t s_bagMap[INV_BAGS_PLACES] = {0, 1, 2, 3, 4};
// Background cell of each place while its bag is not the open one; BarSetOpen swaps in CELL_OPEN
// for the place that is.
constexpr uint32_t PLACE_CELLS[INV_BAGS_PLACES] = {10, 12, 11, 11, 12};
constexpr uint32_t CELL_OPEN = 13;
constexpr uint32_t PLACE_FLAGS =
    INV_SLOT_TAKES_EMPTY_BAG | INV_SLOT_TAKES_FULL_BAG | INV_SLOT_TAKES_ITEM; // 7
// The last of the five places (index 4) is sent hotkey 0 whatever the key table holds.
constexpr uint32_t PLACE_NO_HOTKEY = 4;
constexpr const char16_t* PLACE_NAMES[INV_BAGS_PLACES] = {u"Slot1", u"Slot2", u"Slot3", u"Slot4",
                                                          u"Slot5"};

struct InvBags : CUiCtl {
    // Bag item by place, 0 for an empty place. The slots get copies by message, so a change here
    // needs a BarShowPlace to become visible.
    uint32_t m_bagItem[INV_BAGS_PLACES] = {};
    uint32_t m_frame = 0;

    void OnCreate(void* const* record) override;
};

// Message parameters are pointers, so plain numbers travel inside the pointer value and are cast
// back by the receiver.
void* BarWord(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}

// Pushes one place's stored item to its slot, together with the drop flags. A missing child frame
// is skipped, so callers need not check for it.
void BarShowPlace(const InvBags* bar, uint32_t place) {
    const uint32_t slot = FrameGetChild(bar->m_frame, place);
    if (!slot)
        return;
    FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, BarWord(bar->m_bagItem[place]), nullptr);
    FrameSendMsg(slot, INV_SLOT_MSG_SET_FLAGS, BarWord(PLACE_FLAGS), nullptr);
}

// Inverts the remap table, which goes from key to action, into one key for each bag action. If two
// keys carry the same bag action, the higher index wins because it is written last; a bag action
// without a key stays 0. The span from INV_ACTION_BAG_FIRST to INV_ACTION_BAG_LAST must not exceed
// INV_BAGS_PLACES, as it indexes keys.
void BarKeyLabels(const InvBags* bar) {
    uint32_t table[INV_KEY_REMAP_COUNT] = {};
    InvBagSvc().keyRemap(INV_KEY_REMAP_COUNT, table);
    uint32_t keys[INV_BAGS_PLACES] = {};
    for (uint32_t k = 0; k < INV_KEY_REMAP_COUNT; ++k)
        if (table[k] >= INV_ACTION_BAG_FIRST && table[k] <= INV_ACTION_BAG_LAST)
            keys[table[k] - INV_ACTION_BAG_FIRST] = k;
    for (uint32_t place = 0; place < INV_BAGS_PLACES; ++place)
        if (const uint32_t slot = FrameGetChild(bar->m_frame, place))
            FrameSendMsg(slot, INV_SLOT_MSG_SET_HOTKEY,
                         BarWord(place == PLACE_NO_HOTKEY ? 0 : keys[place]), nullptr);
}

// The children come first because the later steps reach them through FrameGetChild, which is also
// why the child id of a place must equal its index. The initial items are read from the bag
// service here; the messages registered at the end keep them current.
void BuildBar(InvBags* bar) {
    FrameSetMouseFlags(bar->m_frame, 0, ~0u);
    for (uint32_t place = 0; place < INV_BAGS_PLACES; ++place)
        FrameCreate(bar->m_frame, 0, place, InvSlotProc, nullptr, PLACE_NAMES[place]);
    FrameCreate(bar->m_frame, 0, INV_BAGS_CHILD_TRASH, InvTrashProc, nullptr, u"Trash");
    FrameApplyForm(bar->m_frame, u"Inventory-Bags");
    for (uint32_t place = 0; place < INV_BAGS_PLACES; ++place) {
        bar->m_bagItem[place] = InvBagSvc().bagItem(int32_t(s_bagMap[place]));
        BarShowPlace(bar, place);
        if (const uint32_t slot = FrameGetChild(bar->m_frame, place))
            FrameSendMsg(slot, INV_SLOT_MSG_SET_CELL, BarWord(PLACE_CELLS[place]), nullptr);
    }
    BarKeyLabels(bar);
    const uint32_t msgs[] = {UI_MSG_ITEM_BAG_SLOT, UI_MSG_ITEM_BAGS_SWAPPED,
                             UI_MSG_ITEM_BAG_REMOVED, FRAME_MSG_KEY_REMAP};
    for (uint32_t msg : msgs)
        FrameRegisterMsg(bar->m_frame, msg);
}

// Sends a cell to each place rather than just the two that change, so no earlier open slot has to
// be remembered. With bag slot 2 open the places get 10, 12, 13, 11, 12; a value that matches no
// carried bag, such as 21, puts back the normal cells everywhere.
void BarSetOpen(const InvBags* bar, uint32_t openBagSlot) {
    for (uint32_t place = 0; place < INV_BAGS_PLACES; ++place)
        if (const uint32_t slot = FrameGetChild(bar->m_frame, place))
            FrameSendMsg(slot, INV_SLOT_MSG_SET_CELL,
                         BarWord(s_bagMap[place] == openBagSlot ? CELL_OPEN : PLACE_CELLS[place]),
                         nullptr);
}

// The place of a carried bag slot; INV_BAGS_PLACES for any other.
uint32_t BarPlaceOf(uintptr_t bagSlot) {
    // The bound is tested before the lookup, so INV_BAG_SLOT_LAST_CARRIED must stay below
    // INV_BAGS_PLACES. Reusing s_bagMap for the reverse direction holds only while the map is its
    // own inverse.
    return bagSlot <= INV_BAG_SLOT_LAST_CARRIED ? s_bagMap[bagSlot] : INV_BAGS_PLACES;
}

// Applies bag notices to m_bagItem and redraws the places concerned. Each notice names its
// inventory, and those for one other than the player's are dropped, as are null payloads.
void BarBagMsg(InvBags* bar, uint32_t msg, const void* p1) {
    const uintptr_t player = GmItem().playerInventory();
    switch (msg) {
    case UI_MSG_ITEM_BAG_SLOT: {
        const auto* n = static_cast<const UiMsgItemBagSlot*>(p1);
        if (!n || n->inventory != player)
            return;
        const uint32_t place = BarPlaceOf(n->bagSlot);
        if (place < INV_BAGS_PLACES) {
            const uint32_t item = uint32_t(n->bagItem);
            // Item 0 passes and empties the place. A nonzero id that fails validation leaves the
            // previous item in place.
            if (item && !GmItem().validate(item)) {
                LogMsg(LOG_ERROR, "Bag bar: unknown bag item %u for bag %u skipped", item,
                       uint32_t(n->bagSlot));
                return;
            }
            bar->m_bagItem[place] = item;
            BarShowPlace(bar, place);
        }
        break;
    }
    case UI_MSG_ITEM_BAGS_SWAPPED: {
        const auto* n = static_cast<const UiMsgItemBagsSwapped*>(p1);
        if (!n || n->inventory != player)
            return;
        const uint32_t place = BarPlaceOf(n->bagSlot1);
        const uint32_t other = BarPlaceOf(n->bagSlot2);
        // Both bags must be on the bar; with only one of them here there is no second entry to
        // exchange with. A swap of bag slots 1 and 3 exchanges entries 1 and 3 and redraws just
        // those two.
        if (place >= INV_BAGS_PLACES || other >= INV_BAGS_PLACES)
            return;
        const uint32_t item = bar->m_bagItem[place];
        bar->m_bagItem[place] = bar->m_bagItem[other];
        bar->m_bagItem[other] = item;
        BarShowPlace(bar, place);
        BarShowPlace(bar, other);
        break;
    }
    case UI_MSG_ITEM_BAG_REMOVED: {
        const auto* n = static_cast<const UiMsgItemBag*>(p1);
        if (!n || n->inventory != player)
            return;
        if (const uint32_t place = BarPlaceOf(n->bagSlot); place < INV_BAGS_PLACES) {
            bar->m_bagItem[place] = 0;
            BarShowPlace(bar, place);
        }
        break;
    }
    default:
        break;
    }
}

// Picks the request for an item dropped on a place. A bag already in use is stored or swapped, a
// loose bag goes into use if the place is empty, and an equipped item is unequipped into the
// target bag. What remains, including a loose bag dropped on an occupied place, becomes an
// ordinary move into that bag.
void BarDrop(const InvBags* bar, uint32_t place, const InvSlotMove& move) {
    const uint32_t item = move.itemId;
    const ItemData* data = item ? GmItem().data(item) : nullptr;
    if (!data) {
        LogMsg(LOG_ERROR, "Bag bar: drop of unknown item %u refused", item);
        return;
    }
    const int32_t target = int32_t(s_bagMap[place]);
    if (data->type == ITEM_TYPE_BAG) {
        // Starting from INV_BAG_NONE makes a bag count as not in use unless bagItemSlot reports a
        // lower slot.
        uint32_t bagSlot = INV_BAG_NONE, held = 0;
        GmItem().bagItemSlot(item, &bagSlot, &held);
        const uint32_t there = bar->m_bagItem[place];
        if (bagSlot < INV_BAG_NONE) {
            // Only a bag with held at 0, dropped on an occupied place, is stored inside the other
            // bag. One with held above 0, or one dropped on an empty place, changes places
            // instead.
            if (!held && there)
                GmItem().unequipBag(item, target, INV_CELL_ANY);
            else
                InvBagSvc().swapBags(int32_t(bagSlot), target);
            return;
        }
        if (!there) {
            InvBagSvc().putBagInUse(item, target);
            return;
        }
    } else if (const uint32_t equipSlot = GmItem().equipSlot(item); equipSlot != INV_EQUIP_NONE) {
        GmItemUnequipTo(GmInventoryGetAgent(GmItem().itemInventory(item)), equipSlot,
                        uint32_t(target), INV_CELL_ANY);
        return;
    }
    InvBagRequestMove(item, uint32_t(target), INV_CELL_ANY, move.askQuantity != 0);
}

// Translates a slot's notification into one for the parent, with the place index replaced by its
// bag slot. A move is handled here by BarDrop and is not passed on.
void BarNotify(const InvBags* bar, const FrameNotify* n) {
    if (n->code >= INV_BAGS_PLACES)
        return; // the trash's own
    const uint32_t bagSlot = s_bagMap[n->code];
    switch (n->notifyId) {
    case INV_SLOT_NOTIFY_CLICK:
        FrameNotifyParent(bar->m_frame, INV_BAGS_NOTIFY_OPEN, BarWord(bagSlot), nullptr);
        break;
    case INV_SLOT_NOTIFY_SPRING_OPEN:
        FrameNotifyParent(bar->m_frame, INV_BAGS_NOTIFY_SPRING, BarWord(bagSlot), nullptr);
        break;
    case INV_SLOT_NOTIFY_MOVE:
        if (const auto* m = static_cast<const InvSlotMove*>(n->param1))
            BarDrop(bar, n->code, *m);
        break;
    default:
        break;
    }
}

void InvBags::OnCreate(void* const*) {
    // BuildBar creates and looks up the children through m_frame, so it has to be set first.
    m_frame = FrameId();
    BuildBar(this);
}

} // namespace invbags

using namespace invbags;

int InvBagsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Without an InvBags object for the frame, the message goes straight to UiCtlProc, as do the
    // ids not handled in the switch.
    if (InvBags* bar = GmCtlFind<InvBags>(hdr)) {
        switch (hdr->msgId) {
        case INV_BAGS_MSG_SET_OPEN:
            BarSetOpen(bar, uint32_t(reinterpret_cast<uintptr_t>(p1)));
            return 0;
        case FRAME_MSG_KEY_REMAP:
            BarKeyLabels(bar);
            return 0;
        case FRAME_MSG_NOTIFY:
            if (p1)
                BarNotify(bar, static_cast<const FrameNotify*>(p1));
            return 0;
        case UI_MSG_ITEM_BAG_SLOT:
        case UI_MSG_ITEM_BAGS_SWAPPED:
        case UI_MSG_ITEM_BAG_REMOVED:
            BarBagMsg(bar, hdr->msgId, p1);
            return 0;
        default:
            break;
        }
    }
    return UiCtlProc<InvBags>(hdr, p1, p2);
}
