// The item server messages: each handler applies one change to the item client's record
// through the table and inventory operations and tells the windows. A message that names a
// record which must exist and does not, or that breaks a rule the operations rely on, is
// logged and dropped.
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/rtl/log.h"
#include "text/coded.h"
#include "net/proto/protoitem.h"
#include "game/item/itcli_local.h"
#include "game/svc/svc.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

constexpr uint32_t ITEM_MSG_NAME_CHARS = 64;
constexpr uint32_t ITEM_MSG_CUSTOM_CHARS = 32;
constexpr uint32_t ITEM_MSG_LIST_WORDS = 3;
constexpr uint32_t ITEM_MSG_MARKET_LISTS = 6;

void ItemMsgDrop(uint32_t id, const char* what) {
    LogMsg(LOG_ERROR, "ItemCli: message %#x dropped: %s", id, what);
}

// A null result tells the caller to stop; the drop has already been logged. The callers still
// report the message as handled.
ItemCliContext* ItemMsgContext(uint32_t id) {
    ItemCliContext* ctx = ItemCliGetContext();
    if (!ctx)
        LogMsg(LOG_ERROR, "ItemCli: message %#x without an item record, dropped", id);
    return ctx;
}

// The records a message names; each returns null after logging the drop.
CItem* ItemMsgItem(ItemCliContext& ctx, uint32_t itemId, uint32_t id, const char* what = "item") {
    CItem* item = ItemFind(ctx, itemId);
    if (!item)
        ItemMsgDrop(id, what);
    return item;
}

CInventory* ItemMsgInventory(ItemCliContext& ctx, uint32_t inventoryId, uint32_t id) {
    CInventory* inv = InventoryFind(ctx, inventoryId);
    if (!inv)
        ItemMsgDrop(id, "inventory");
    return inv;
}

// A bag of the inventory, found by its id.
CBag* ItemMsgBag(ItemCliContext& ctx, const CInventory& inv, uint32_t bagId, uint32_t id,
                 const char* what = "bag") {
    // Bags are looked up across the whole record, not within one inventory. Without the owner
    // check, a message could change a bag through an inventory that does not hold it.
    CBag* bag = BagFind(ctx, bagId);
    if (!bag)
        ItemMsgDrop(id, what);
    else if (bag->m_inventory != &inv) {
        ItemMsgDrop(id, "the bag belongs to another inventory");
        bag = nullptr;
    }
    return bag;
}

// A slot that an item can be put into.
bool ItemMsgFreeSlot(const CBag& bag, uint32_t slot, uint32_t id) {
    // The range test comes first because the slot indexes m_items directly.
    if (slot >= bag.SlotCount()) {
        ItemMsgDrop(id, "slot past the bag's slots");
        return false;
    }
    if (bag.m_items[slot]) {
        ItemMsgDrop(id, "!bagParent->GetItem(slot)");
        return false;
    }
    return true;
}

void ItemPostPair(uint32_t msgId, uint32_t a, uint32_t b) {
    SvcPostUiRecord(msgId, UiMsgItemPair{.first = a, .second = b});
}

// The reader advances with every call, so the order of these statements is the layout of the
// record. Moving one shifts every field after it.
ItemGeneral ItemReadGeneral(CSvcRecordReader& in) {
    ItemGeneral g;
    g.itemId = in.U32();
    g.fileId = in.U32();
    g.type = in.U32();
    g.variant = in.U32();
    g.dye = in.U32();
    g.formula = in.U32();
    g.formulaArg = in.U32();
    g.flags = in.U32();
    g.value = in.U32();
    return g;
}

// The code array has a fixed size and `count` says how many of its words are meant. The name is
// the pointer the reader returned, not a copy.
struct ItemDetailFields {
    uint32_t definition;
    uint32_t quantity;
    const char16_t* name;
    uint32_t count;
    uint32_t code[ITEM_CLI_CODE_WORDS];
};

ItemDetailFields ItemReadDetail(CSvcRecordReader& in) {
    ItemDetailFields d;
    d.definition = in.U32();
    d.quantity = in.U32();
    d.name = in.Str(ITEM_MSG_NAME_CHARS);
    d.count = in.U32();
    // The record carries the full array whatever the count says, so this copy stays in bounds even
    // for a wrong count. The count is checked later, before the words are used.
    memcpy(d.code, in.Blob(sizeof(d.code)), sizeof(d.code));
    return d;
}

// Sets definition, quantity, name and code together. A count that is too large rejects the whole
// detail, whereas a bad name costs only the name.
void ItemApplyDetail(ItemCliContext& ctx, CItem& item, const ItemDetailFields& d, uint32_t id) {
    if (d.count > ITEM_CLI_CODE_WORDS) {
        ItemMsgDrop(id, "code word count");
        return;
    }
    const char16_t* name = d.name;
    // An empty name skips the validation and is passed on as it is.
    if (*name && !TextValidateCoded(name)) {
        LogMsg(LOG_ERROR, "ItemCli: item %u's name is not a coded text; kept without a name",
               item.m_id);
        name = u"";
    }
    if (!ItemSetDetail(ctx, item, d.definition, d.quantity, name, d.code, d.count))
        ItemMsgDrop(id, "code ends with a terminator");
}

// Only reports: an item with file id 0 is still created or updated by the callers.
void ItemCheckFileId(const ItemGeneral& g, uint32_t id, bool withName) {
    if (g.fileId)
        return;
    if (withName)
        LogMsg(LOG_ERROR, "FileId=0, item name=%d. type=%d", int(g.itemId), int(g.type));
    else
        LogMsg(LOG_ERROR, "FileId=0, type=%d", int(g.type));
    LogMsg(LOG_ERROR, "ItemCli: message %#x: msg.fileId", id);
}

// A replaced item leaves its inventory and the market lists before its record goes.
void ItemReplace(ItemCliContext& ctx, uint32_t itemId) {
    CItem* old = ItemFind(ctx, itemId);
    if (!old)
        return;
    // The item is taken out while its record still exists, since the operation needs its bag and
    // slot. Both the bag and the bag's inventory are tested because the call dereferences the
    // inventory.
    if (old->IsInInventory() && old->m_bagParent && old->m_bagParent->m_inventory)
        ItemCliGetOps().invTakeOut(*old->m_bagParent->m_inventory, *old);
    ItemDelete(ctx, old);
    // The market lists know items by id, so this works after the record is gone. `old` must not be
    // used from here on.
    ItemCliGetOps().marketRemoveItem(ctx, itemId);
}

// ---- Handlers ----

// Handlers that only hand values to the windows: nothing, the first field, the first two.
template <uint32_t UiMsg> bool ItemForwardNone(const void*, uintptr_t) {
    SvcPostUiValue(UiMsg, 0);
    return true;
}
template <uint32_t UiMsg> bool ItemForwardValue(const void* record, uintptr_t) {
    SvcPostUiValue(UiMsg, CSvcRecordReader(record).U32());
    return true;
}
template <uint32_t UiMsg> bool ItemForwardPair(const void* record, uintptr_t) {
    CSvcRecordReader in(record);
    // The first field is read in its own statement because C++ leaves the order of argument
    // evaluation open, and two reads inside the call could swap the fields.
    const uint32_t first = in.U32();
    ItemPostPair(UiMsg, first, in.U32());
    return true;
}

void ItemOnAssign(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x138
    const uint32_t itemId = in.U32();
    const uint32_t value = in.U32();
    const float seconds = in.F32();
    // Tested before the arithmetic, since converting a NaN or infinity to an integer has no
    // defined result.
    if (!std::isfinite(seconds)) {
        ItemMsgDrop(0x138, "a time of no number or infinite");
        return;
    }
    CItem* item = ItemMsgItem(ctx, itemId, 0x138);
    if (!item)
        return;
    if (!item->IsDetailHigh()) {
        ItemMsgDrop(0x138, "item->IsDetailHigh()");
        return;
    }
    // Rounded to the nearest unsigned; a negative time is no time at all.
    const double ms = double(seconds) * 1000.0;
    // For example, 1.5 seconds gives 1500, -2 seconds stays at 0, and 5,000,000 seconds would be
    // 5,000,000,000 ms, which does not fit 32 bits and becomes UINT32_MAX.
    uint32_t delay = 0;
    if (ms >= double(UINT32_MAX))
        delay = UINT32_MAX;
    else if (ms > 0)
        delay = uint32_t(std::lround(ms));
    // An assignment still running is ended first, so an item does not hold two at once.
    if (item->IsAssigned())
        ItemCliGetOps().unassign(ctx, itemId);
    // The pointer is fetched again because ending the assignment may have removed the item.
    item = ItemFind(ctx, itemId);
    if (!item)
        return;
    // The flag is set before the assignment starts, so whatever that call triggers already sees
    // the item as assigned. If the call fails the flag is taken back, again through a new lookup.
    item->m_internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
    if (!ItemCliGetOps().assign(ctx, delay, value, itemId))
        if (CItem* again = ItemFind(ctx, itemId))
            again->m_internalFlags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
}

void ItemOnBookText(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x13B
    const uint32_t row = in.U32();
    const uint32_t column = in.U32();
    // Both indexes are bounded before the table grows, because the resizes below allocate as many
    // rows and columns as the message asks for.
    if (row >= ITEM_CLI_MAX_BOOK_ROWS || column >= ITEM_CLI_MAX_BOOK_COLUMNS) {
        ItemMsgDrop(0x13B, "book row or column past the table's bound");
        return;
    }
    // The table only grows here, and rows may differ in length. A first text for row 4 creates
    // rows 0 to 4, with the first four left empty.
    if (ctx.bookTextTable.size() <= row)
        ctx.bookTextTable.resize(size_t(row) + 1);
    std::vector<ItemBookCell>& columns = ctx.bookTextTable[row];
    if (columns.size() <= column)
        columns.resize(size_t(column) + 1);
    // The cell's texts follow each other in the record and are read in array order, replacing what
    // the cell held before.
    for (std::u16string& text : columns[column].texts)
        text = in.Str(ITEM_CLI_BOOK_TEXT_CHARS);
}

void ItemOnQuantity(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x13C
    const uint32_t itemId = in.U32();
    const uint32_t quantity = in.U32();
    CItem* item = ItemMsgItem(ctx, itemId, 0x13C);
    if (!item)
        return;
    if (!item->IsDetailHigh()) {
        ItemMsgDrop(0x13C, "item->IsDetailHigh()");
        return;
    }
    item->m_quantity = uint16_t(quantity);
    // The names are composed again before the windows are told, so a window that reads them in
    // response gets those for the new quantity.
    ItemComposeNames(ctx, *item, false);
    ItemNotifyChanged(*item);
}

void ItemOnCustomText(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x13D
    const uint32_t itemId = in.U32();
    const char16_t* text = in.Str(ITEM_MSG_CUSTOM_CHARS);
    if (CItem* item = ItemMsgItem(ctx, itemId, 0x13D)) {
        // The text is copied into the item's own string, so it does not depend on the record after
        // the handler returns.
        item->m_customText = std::u16string(text);
        ItemNotifyChanged(*item);
    }
}

void ItemOnFile(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x13E
    const uint32_t itemId = in.U32();
    const uint32_t fileId = in.U32();
    // The file table works with ids alone, so the item need not exist yet. The address of the
    // local serves as an array of one.
    ItemCliGetOps().fileTableAdd(ctx, itemId, 1, &fileId);
}

bool ItemOn13F(const void* record, uintptr_t) {
    CSvcRecordReader in(record);
    const uint32_t kind = in.U32();
    const uint32_t value = in.U32();
    // Kind 3 is the only one passed on, with 0 as the first word of the pair. Other kinds are
    // accepted silently.
    if (kind == 3)
        ItemPostPair(UI_MSG_ITEM_SRV13F, 0, value);
    return true;
}

void ItemOnPlace(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x141
    const uint32_t invId = in.U32();
    const uint32_t itemId = in.U32();
    const uint32_t bagId = in.U32();
    const uint32_t slot = in.U32();
    // The lookups are chained so that each runs only if the one before succeeded. A message with
    // several unknown ids therefore logs a single drop, for the first of them.
    CItem* item = ItemMsgItem(ctx, itemId, 0x141);
    CInventory* inv = item ? ItemMsgInventory(ctx, invId, 0x141) : nullptr;
    CBag* bag = inv ? ItemMsgBag(ctx, *inv, bagId, 0x141) : nullptr;
    if (!bag || !ItemMsgFreeSlot(*bag, slot, 0x141))
        return;
    // Placement is for an item that lies nowhere. One that is already in a bag moves by 0x14E,
    // which also clears its old slot.
    if (item->m_bagParent) {
        ItemMsgDrop(0x141, "the item already lies in a bag");
        return;
    }
    ItemCliGetOps().invPlaceItem(*inv, *item, *bag, slot);
    // A composite has no single file to request, so its parts are asked for once the item has a
    // place in the inventory.
    if (item->m_data.flags & ITEM_FLAG_COMPOSITE)
        ItemCliGetOps().fileTableRequestComposite(ctx, item->m_data.fileId);
}

// The bag slot a new bag takes from its type.
uint32_t ItemBagSlotOfType(uint32_t type, uint32_t bagSlotField) {
    // Two types take the slot the server names, type 3 has slot 6 and type 5 has slot 5. For the
    // rest, the equip bag among them, ITEM_BAG_SLOTS means no place in m_bag, so callers must
    // compare with it before indexing. The server's own slot is returned unchecked.
    switch (type) {
    case ITEM_BAG_TYPE_BASIC:
    case ITEM_BAG_TYPE_4:
        return bagSlotField;
    case ITEM_BAG_TYPE_3:
        return 6;
    case ITEM_BAG_TYPE_5:
        return 5;
    default:
        return ITEM_BAG_SLOTS;
    }
}

// Makes `item` the bag item of `bag`, taking it from any bag it was before.
void ItemMakeBagItem(CBag& bag, CItem& item) {
    // Bag and item point at each other, and both links must agree. If the item formed another bag
    // before, that bag's link is cut first, or two bags would claim the same item.
    if (item.m_bag && item.m_bag != &bag)
        item.m_bag->m_item = nullptr;
    bag.m_item = &item;
    item.m_bag = &bag;
    item.m_internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
}

void ItemOnBagCreate(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x142
    const uint32_t invId = in.U32();
    const uint32_t type = in.U32();
    const uint32_t bagSlotField = in.U32();
    const uint32_t bagId = in.U32();
    const uint32_t slotCount = in.U32();
    const uint32_t itemId = in.U32();
    CInventory* inv = ItemMsgInventory(ctx, invId, 0x142);
    if (!inv)
        return;
    // A bag with the same id is replaced. This happens before the checks below, so they judge the
    // inventory as it is after the old bag has gone.
    BagDelete(ctx, BagFind(ctx, bagId));
    const uint32_t bagSlot = ItemBagSlotOfType(type, bagSlotField);
    if (type == ITEM_BAG_TYPE_EQUIP && inv->m_bagEquip) {
        ItemMsgDrop(0x142, "!m_bagEquip");
        return;
    }
    // The range test guards the array access and lets types without a numbered slot through, as
    // they have nothing to collide with.
    if (type != ITEM_BAG_TYPE_EQUIP && bagSlot < ITEM_BAG_SLOTS && inv->m_bag[bagSlot]) {
        ItemMsgDrop(0x142, "!m_bag[bagSlot]");
        return;
    }
    // Limits how many bags the server can make this client hold; it is tested last, just before
    // one is created.
    if (BagCount(ctx) >= ITEM_CLI_MAX_BAGS) {
        ItemMsgDrop(0x142, "too many bags");
        return;
    }
    CBag* bag = BagCreate(ctx);
    bag->m_bagType = type;
    bag->m_bagSlot = bagSlot;
    bag->m_id = bagId;
    // Every position starts empty, and the size of this array is the slot count the other handlers
    // compare against.
    bag->m_items.assign(slotCount, nullptr);
    // The bag item is optional. An id that is not found is not logged, and the bag is created
    // without one.
    if (CItem* item = ItemFind(ctx, itemId))
        ItemMakeBagItem(*bag, *item);
    ItemCliGetOps().invAttachBag(*inv, *bag);
    // The bag belongs to the inventory from here on, whatever the attachment did with it.
    bag->m_inventory = inv;
}

bool ItemOnGold(uint32_t id, const void* record, bool storage, bool subtract) {
    ItemCliContext* ctx = ItemMsgContext(id);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t invId = in.U32();
    const uint32_t amount = in.U32();
    CInventory* inv = ItemMsgInventory(*ctx, invId, id);
    if (!inv)
        return true;
    // Subtraction is done as addition modulo 2^32. For an amount of 5 the delta is 4294967291, and
    // adding that to a 32-bit total of 100 gives 95.
    const uint32_t delta = subtract ? 0u - amount : amount;
    if (storage)
        ItemCliGetOps().invAddStorageGold(*inv, delta);
    else
        ItemCliGetOps().invAddGold(*inv, delta);
    return true;
}

bool ItemOnGoldAdd(const void* record, uintptr_t) {
    return ItemOnGold(0x143, record, false, false);
}
bool ItemOnStorageGoldAdd(const void* record, uintptr_t) {
    return ItemOnGold(0x144, record, true, false);
}
bool ItemOnGoldSub(const void* record, uintptr_t) {
    return ItemOnGold(0x152, record, false, true);
}
bool ItemOnStorageGoldSub(const void* record, uintptr_t) {
    return ItemOnGold(0x153, record, true, true);
}

// Messages 0x145 and 0x148 have the same effect. The lookup here only serves to log an unknown id,
// since the removal goes by id.
bool ItemOnInventoryGone(uint32_t id, const void* record) {
    ItemCliContext* ctx = ItemMsgContext(id);
    if (!ctx)
        return true;
    const uint32_t invId = CSvcRecordReader(record).U32();
    if (ItemMsgInventory(*ctx, invId, id))
        InventoryDestroy(*ctx, invId);
    return true;
}

bool ItemOn145(const void* record, uintptr_t) {
    return ItemOnInventoryGone(0x145, record);
}
bool ItemOn148(const void* record, uintptr_t) {
    return ItemOnInventoryGone(0x148, record);
}

void ItemOnCompact(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x146
    const uint32_t invId = in.U32();
    const uint32_t bagId = in.U32();
    CInventory* inv = ItemMsgInventory(ctx, invId, 0x146);
    if (CBag* bag = inv ? ItemMsgBag(ctx, *inv, bagId, 0x146) : nullptr)
        ItemCliGetOps().invCompactBag(*inv, *bag);
}

void ItemOnInventoryCreate(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x147
    const uint32_t invId = in.U32();
    const uint32_t foreign = in.U32();
    // A second creation is dropped, so an existing inventory keeps its bags and gold. It has to be
    // removed by 0x145 or 0x148 before its id can be used again.
    if (InventoryFind(ctx, invId)) {
        ItemMsgDrop(0x147, "!inventory");
        return;
    }
    InventoryCreate(ctx, invId, foreign != 0);
}

// Turns an item into a bag in use. The item leaves the place where it lies, a new bag is created
// around it, and that bag is attached at the given slot. Unlike 0x142, the item must exist, and
// the bag is always of the basic type.
void ItemOnBagItemInUse(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x149
    const uint32_t invId = in.U32();
    const uint32_t bagSlot = in.U32();
    const uint32_t bagId = in.U32();
    const uint32_t slotCount = in.U32();
    const uint32_t itemId = in.U32();
    CInventory* inv = ItemMsgInventory(ctx, invId, 0x149);
    CItem* item = inv ? ItemMsgItem(ctx, itemId, 0x149) : nullptr;
    if (!item)
        return;
    // Checked before the item is taken out, so a bad slot leaves the inventory as it was.
    // Afterwards bagSlot can index m_bag directly.
    if (bagSlot >= ITEM_BAG_SLOTS) {
        ItemMsgDrop(0x149, "bagSlot < ITEM_BAG_SLOTS");
        return;
    }
    // The inventory used is the one the item lies in, which need not be the one named in the
    // message.
    if (item->m_bagParent && item->m_bagParent->m_inventory)
        ItemCliGetOps().invTakeOut(*item->m_bagParent->m_inventory, *item);
    BagDelete(ctx, BagFind(ctx, bagId));
    if (inv->m_bag[bagSlot]) {
        ItemMsgDrop(0x149, "!m_bag[bagSlot]");
        return;
    }
    if (BagCount(ctx) >= ITEM_CLI_MAX_BAGS) {
        ItemMsgDrop(0x149, "too many bags");
        return;
    }
    if (CBag* parent = item->m_bagParent) {
        // Taken out as the server says, whatever the operations did.
        if (item->m_slot < parent->SlotCount() && parent->m_items[item->m_slot] == item) {
            parent->m_items[item->m_slot] = nullptr;
            --parent->m_itemCount;
        }
        item->m_bagParent = nullptr;
        item->m_slot = 0;
    }
    CBag* bag = BagCreate(ctx);
    bag->m_bagType = ITEM_BAG_TYPE_BASIC;
    bag->m_bagSlot = bagSlot;
    bag->m_id = bagId;
    bag->m_items.assign(slotCount, nullptr);
    ItemMakeBagItem(*bag, *item);
    ItemCliGetOps().invAttachBagItem(*inv, *bag, bagSlot);
    bag->m_inventory = inv;
}

void ItemOnEquipSet(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x14A
    const uint32_t invId = in.U32();
    const uint32_t set = in.U32();
    const uint32_t firstId = in.U32();
    const uint32_t secondId = in.U32();
    CInventory* inv = ItemMsgInventory(ctx, invId, 0x14A);
    if (!inv)
        return;
    if (set >= ITEM_PLAYER_EQUIP_SETS) {
        ItemMsgDrop(0x14A, "set < ITEM_PLAYER_EQUIP_SETS");
        return;
    }
    // An id of 0 means an empty place in the pair and is passed on as null. A nonzero id that is
    // not found drops the whole message, so a set is not left half changed.
    CItem* first = firstId ? ItemMsgItem(ctx, firstId, 0x14A) : nullptr;
    CItem* second = secondId ? ItemMsgItem(ctx, secondId, 0x14A) : nullptr;
    if ((firstId && !first) || (secondId && !second))
        return;
    ItemCliGetOps().invSetEquipSet(*inv, set, first, second);
}

void ItemOnActiveEquipSet(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x14B
    const uint32_t invId = in.U32();
    const uint32_t set = in.U32();
    CInventory* inv = ItemMsgInventory(ctx, invId, 0x14B);
    if (!inv)
        return;
    // The bound is checked here because the operations take the set number as valid.
    if (set >= ITEM_PLAYER_EQUIP_SETS) {
        ItemMsgDrop(0x14B, "set < ITEM_PLAYER_EQUIP_SETS");
        return;
    }
    ItemCliGetOps().invSetActiveEquipSet(*inv, set);
}

void ItemOnResize(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x14C
    const uint32_t invId = in.U32();
    const uint32_t bagId = in.U32();
    const uint32_t slots = in.U32();
    CInventory* inv = ItemMsgInventory(ctx, invId, 0x14C);
    if (CBag* bag = inv ? ItemMsgBag(ctx, *inv, bagId, 0x14C) : nullptr)
        ItemCliGetOps().invResizeBag(*inv, *bag, slots);
}

void ItemOnMove(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x14E
    const uint32_t invId = in.U32();
    const uint32_t itemId = in.U32();
    const uint32_t bagId = in.U32();
    const uint32_t slot = in.U32();
    CItem* item = ItemMsgItem(ctx, itemId, 0x14E);
    CInventory* inv = item ? ItemMsgInventory(ctx, invId, 0x14E) : nullptr;
    CBag* bag = inv ? ItemMsgBag(ctx, *inv, bagId, 0x14E) : nullptr;
    if (!bag)
        return;
    // This has to come before the free slot check: the item itself occupies the target slot, so a
    // repeated move would otherwise be logged as an error.
    if (item->m_bagParent == bag && item->m_slot == slot)
        return; // already there
    if (ItemMsgFreeSlot(*bag, slot, 0x14E))
        ItemCliGetOps().invMoveItem(*inv, *item, *bag, slot);
}

void ItemOnSwapBags(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x14F
    const uint32_t invId = in.U32();
    const uint32_t slot1 = in.U32();
    const uint32_t slot2 = in.U32();
    // Swapping a slot with itself changes nothing and ends before the inventory is looked up,
    // without a log line.
    if (slot1 == slot2)
        return;
    CInventory* inv = ItemMsgInventory(ctx, invId, 0x14F);
    if (!inv)
        return;
    // Only the basic bag slots can trade places. The same test keeps both numbers inside the
    // inventory's slot array.
    if (slot1 > ITEM_BAG_SLOT_BASIC_LAST || slot2 > ITEM_BAG_SLOT_BASIC_LAST) {
        ItemMsgDrop(0x14F, "slot1 and slot2 within the basic bag slots");
        return;
    }
    ItemCliGetOps().invSwapBasicBags(*inv, slot1, slot2);
}

void ItemOnTakeOut(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x150
    const uint32_t invId = in.U32();
    const uint32_t itemId = in.U32();
    CItem* item = ItemFind(ctx, itemId);
    // An unknown item is passed over without a log line, unlike in most handlers here, while a
    // known item that lies in no bag is reported.
    if (!item)
        return;
    if (!item->IsInInventory() || !item->m_bagParent) {
        ItemMsgDrop(0x150, "item->FlagInternalTest(ITEM_FLAG_INTERNAL_INVENTORY)");
        return;
    }
    if (CInventory* inv = ItemMsgInventory(ctx, invId, 0x150))
        ItemCliGetOps().invTakeOut(*inv, *item);
}

void ItemOnDetachBag(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x151
    const uint32_t invId = in.U32();
    const uint32_t bagId = in.U32();
    CInventory* inv = ItemMsgInventory(ctx, invId, 0x151);
    CBag* bag = inv ? ItemMsgBag(ctx, *inv, bagId, 0x151) : nullptr;
    if (!bag)
        return;
    // The inventory must point back at the bag: the equip bag through m_bagEquip, the others
    // through their numbered slot. The range test comes before the array access because some bag
    // types carry ITEM_BAG_SLOTS as their slot.
    const bool held = bag->m_bagType == ITEM_BAG_TYPE_EQUIP
                          ? inv->m_bagEquip == bag
                          : bag->m_bagSlot < ITEM_BAG_SLOTS && inv->m_bag[bag->m_bagSlot] == bag;
    if (!held) {
        ItemMsgDrop(0x151, "m_bag[bagSlot]");
        return;
    }
    // Both directions of the link are cut before the bag is detached, so the item that formed it
    // does not keep a pointer to a bag that is going away.
    if (bag->m_item) {
        bag->m_item->m_bag = nullptr;
        bag->m_item = nullptr;
    }
    ItemCliGetOps().invDetachBag(*inv, *bag);
}

void ItemOnOverride(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x154
    const uint32_t invId = in.U32();
    const uint32_t itemId = in.U32();
    CInventory* inv = ItemMsgInventory(ctx, invId, 0x154);
    if (!inv)
        return;
    // An item id of 0 removes the override by passing null. An unknown nonzero id is dropped, so
    // it cannot be mistaken for a removal.
    CItem* item = itemId ? ItemMsgItem(ctx, itemId, 0x154) : nullptr;
    if (itemId && !item)
        return;
    ItemCliGetOps().invSetOverrideItem(*inv, item);
}

void ItemOnSwapItems(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x155
    const uint32_t invId = in.U32();
    const uint32_t id1 = in.U32();
    const uint32_t id2 = in.U32();
    CItem* item1 = ItemMsgItem(ctx, id1, 0x155, "item1");
    CItem* item2 = item1 ? ItemMsgItem(ctx, id2, 0x155, "item2") : nullptr;
    CInventory* inv = item2 ? ItemMsgInventory(ctx, invId, 0x155) : nullptr;
    if (!inv)
        return;
    // Both items need a place of their own to exchange, so an item paired with itself is rejected.
    // The next two checks make sure each really lies in a bag.
    if (item1 == item2) {
        ItemMsgDrop(0x155, "an item swapped with itself");
        return;
    }
    if (!item1->IsInInventory() || !item1->m_bagParent) {
        ItemMsgDrop(0x155, "item1->IsInInventory()");
        return;
    }
    if (!item2->IsInInventory() || !item2->m_bagParent) {
        ItemMsgDrop(0x155, "item2->IsInInventory()");
        return;
    }
    ItemCliGetOps().invSwapItems(*inv, *item1, *item2);
}

// Puts an item that currently forms a basic bag back into a bag as an ordinary item. It is the
// counterpart of 0x149.
void ItemOnBagItemPlace(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x157
    const uint32_t invId = in.U32();
    const uint32_t itemId = in.U32();
    const uint32_t bagId = in.U32();
    const uint32_t slot = in.U32();
    CInventory* inv = ItemMsgInventory(ctx, invId, 0x157);
    CItem* item = inv ? ItemMsgItem(ctx, itemId, 0x157) : nullptr;
    CBag* target = item ? ItemMsgBag(ctx, *inv, bagId, 0x157, "targetBag") : nullptr;
    if (!target || !ItemMsgFreeSlot(*target, slot, 0x157))
        return;
    CBag* own = item->m_bag;
    // The item must form a bag and that bag must be the one attached at its slot. The range test
    // protects the array access that follows it.
    if (!own || own->m_bagSlot > ITEM_BAG_SLOT_BASIC_LAST || inv->m_bag[own->m_bagSlot] != own) {
        ItemMsgDrop(0x157, "bagSlot >= ITEM_BAG_SLOT_BASIC_FIRST && bagSlot <= "
                           "ITEM_BAG_SLOT_BASIC_LAST");
        return;
    }
    // A bag cannot be put inside itself, and an item that already lies in some bag has no free end
    // to place.
    if (own == target || item->m_bagParent) {
        ItemMsgDrop(0x157, "the bag item cannot go there");
        return;
    }
    // The order matters: the bag leaves its slot while it is still linked to the item, then both
    // links are cut, and the item is placed only as a plain one. The bag object is still written
    // to after the detach, so that operation must leave it alive.
    ItemCliGetOps().invDetachBasicBag(*inv, *own);
    own->m_item = nullptr;
    item->m_bag = nullptr;
    ItemCliGetOps().invPlaceItem(*inv, *item, *target, slot);
}

bool ItemOn158(const void* record, uintptr_t) {
    CSvcRecordReader in(record);
    const uint32_t first = in.U32();
    const uint32_t second = in.U32();
    // Braces evaluate their values from left to right, so the third read comes last even within
    // this expression.
    SvcPostUiRecord(UI_MSG_ITEM_SRV158, UiMsgItemTome{first, second, in.U32()});
    return true;
}

void ItemOnPrice(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x159
    const uint32_t itemId = in.U32();
    const uint32_t price = in.U32();
    if (CItem* item = ItemMsgItem(ctx, itemId, 0x159)) {
        ItemSetPrice(ctx, *item, price);
        ItemNotifyChanged(*item);
    }
}

void ItemOnPriceClear(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x15A
    // An unknown item is ignored quietly here, while setting a price by 0x159 logs it. Price 0
    // stands for no price.
    if (CItem* item = ItemFind(ctx, in.U32())) {
        ItemSetPrice(ctx, *item, 0);
        ItemNotifyChanged(*item);
    }
}

void ItemOnMarketEntry(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x15B
    const uint32_t itemId = in.U32();
    const uint32_t value1 = in.U32();
    const uint32_t value2 = in.U32();
    // The last field, the entry's age in seconds, is read as an argument. That is the only read in
    // the call, so its order is not in question. The item need not be known to the client.
    ItemCliGetOps().marketAddPending(ctx, itemId, value1, value2, in.U32());
}

void ItemOnMarketCommit(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x15C
    const uint32_t list = in.U32();
    const uint32_t value = in.U32();
    // Commit makes the same check, but doing it here lets the log line name the message.
    if (list >= ITEM_MSG_MARKET_LISTS) {
        ItemMsgDrop(0x15C, "market list past the six lists");
        return;
    }
    ItemCliGetOps().marketCommit(ctx, list, value);
}

void ItemOnTaken(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x15D
    const uint32_t itemId = in.U32();
    const uint32_t taker = in.U32();
    CItem* item = ItemMsgItem(ctx, itemId, 0x15D);
    if (!item)
        return;
    ItemCliGetOps().unassign(ctx, itemId);
    // The item is looked up again because ending the assignment may have removed it, as in the
    // handler of 0x138.
    if (!(item = ItemFind(ctx, itemId)))
        return;
    // The item no longer lies on the ground. Only an item with an agent has something shown in the
    // world, so the view is told about the taker just for those.
    item->m_data.flags &= ~ITEM_DATA_FLAG_GROUND;
    if (item->m_agentId)
        ItemCliGetViewProcs().itemViewRemoveAll(item->m_agentId, taker);
}

void ItemOnCategory(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x15E
    const uint32_t itemId = in.U32();
    const uint32_t category = in.U32();
    if (CItem* item = ItemMsgItem(ctx, itemId, 0x15E))
        item->m_category = uint8_t(category);
}

bool ItemOn15F(const void* record, uintptr_t) {
    CSvcRecordReader in(record);
    const uint32_t first = in.U32();
    const uint32_t second = in.U32();
    // A notice goes out only when both fields agree and are not 0. With 7 and 7 the payload is 7;
    // 7 and 9, or 0 and 0, post nothing.
    if (first && first == second)
        SvcPostUiValue(UI_MSG_ITEM_SRV15F, first);
    return true;
}

void ItemOnEquipSpec(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x160
    const uint32_t invId = in.U32();
    const uint32_t count = in.U32();
    CInventory* inv = InventoryFind(ctx, invId);
    // Without an inventory, or without a spec object in it, the message is ignored and not logged.
    if (!inv || !inv->m_equipSpec)
        return;
    // Must come before the loop, which writes as many entries as the count says into the fixed
    // array.
    if (count > ITEM_EQUIP_SPEC_ENTRIES) {
        ItemMsgDrop(0x160, "entry count");
        return;
    }
    // Everything is read into a zeroed local copy first. An entry that fails its check then leaves
    // the inventory's spec unchanged, and entries past the count are 0.
    ItemEquipSpecEntry entries[ITEM_EQUIP_SPEC_ENTRIES] = {};
    for (uint32_t i = 0; i < count; ++i) {
        ItemEquipSpecEntry& e = entries[i];
        e.equipSlot = in.U32();
        e.pvpItemIndex = in.U32();
        e.unlockCount = in.U32();
        // Every unlock id is read, whatever unlockCount says, because the record has a fixed
        // number per entry. Stopping early would make the next id pass for the color and shift all
        // later entries.
        for (uint32_t& unlock : e.unlockIds)
            unlock = in.U32();
        e.color = in.U32();
        if (e.unlockCount > ITEM_UPGRADE_SLOTS) {
            ItemMsgDrop(0x160, "unlockCount <= ITEM_UPGRADE_SLOTS");
            return;
        }
    }
    ItemCliGetOps().invSetEquipSpec(*inv, count, entries);
}

void ItemOnDelete(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x161
    const uint32_t first = in.U32();
    const uint32_t second = in.U32();
    // Two equal ids form a case of their own: (7, 7) posts only SRV161B. With (0, 7) item 7 is
    // deleted, with (7, 0) only SRV161A is posted, and with (7, 9) item 9 is deleted and SRV161A
    // then posted for 7.
    if (first && first == second) {
        SvcPostUiValue(UI_MSG_ITEM_SRV161B, first);
        return;
    }
    if (second) {
        CItem* item = ItemMsgItem(ctx, second, 0x161);
        // An unknown second item ends the handler, so the notice for the first id is not posted
        // either.
        if (!item)
            return;
        if (item->IsInInventory() && item->m_bagParent && item->m_bagParent->m_inventory)
            ItemCliGetOps().invTakeOut(*item->m_bagParent->m_inventory, *item);
        // The item is looked up again because taking it out may have removed the record. The
        // deletion is announced by id after the record is gone, so a window cannot fetch it any
        // more at that point.
        ItemDelete(ctx, ItemFind(ctx, second));
        SvcPostUiValue(UI_MSG_ITEM_DELETED, second);
    }
    if (first)
        SvcPostUiValue(UI_MSG_ITEM_SRV161A, first);
}

void ItemOnGeneral(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x162
    const ItemGeneral g = ItemReadGeneral(in);
    ItemCheckFileId(g, 0x162, false);
    bool existed = false;
    CItem* item = ItemUpdate(ctx, g, &existed);
    // A change is announced only for an item that was there before. A newly created one has no
    // reader yet.
    if (item && existed)
        ItemNotifyChanged(*item);
}

void ItemOnGeneralNew(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x163
    const ItemGeneral g = ItemReadGeneral(in);
    ItemCheckFileId(g, 0x163, false);
    // The old record goes first, so the update below builds a new one and nothing of the former
    // item carries over. Unlike 0x162, no change notice is sent.
    ItemReplace(ctx, g.itemId);
    bool existed = false;
    ItemUpdate(ctx, g, &existed);
}

void ItemOnDetail(ItemCliContext& ctx, CSvcRecordReader& in) { // 0x164
    const uint32_t itemId = in.U32();
    // The detail has the same layout here as in 0x165 and 0x166, but follows the item id alone, so
    // the general part must have arrived earlier.
    const ItemDetailFields d = ItemReadDetail(in);
    if (CItem* item = ItemMsgItem(ctx, itemId, 0x164))
        ItemApplyDetail(ctx, *item, d, 0x164);
}

bool ItemOnGeneralDetail(uint32_t id, const void* record, bool replace) {
    ItemCliContext* ctx = ItemMsgContext(id);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const ItemGeneral g = ItemReadGeneral(in);
    const ItemDetailFields d = ItemReadDetail(in);
    ItemCheckFileId(g, id, true);
    // Checked here although ItemApplyDetail does it as well: with `replace` set, a bad message
    // would otherwise delete the old item before being rejected.
    if (d.count > ITEM_CLI_CODE_WORDS) {
        ItemMsgDrop(id, "code word count");
        return true;
    }
    if (replace)
        ItemReplace(*ctx, g.itemId);
    bool existed = false;
    CItem* item = ItemUpdate(*ctx, g, &existed);
    if (!item)
        return true;
    ItemApplyDetail(*ctx, *item, d, id);
    // For an update in place the windows are told once, after both general and detail are applied.
    // A replaced item counts as new and is not announced as changed.
    if (existed && !replace)
        ItemNotifyChanged(*item);
    return true;
}

bool ItemOn165(const void* record, uintptr_t) {
    return ItemOnGeneralDetail(0x165, record, false);
}
bool ItemOn166(const void* record, uintptr_t) {
    return ItemOnGeneralDetail(0x166, record, true);
}

// first (2), second (4), then a list of up to three words: the words past its count are 0.
template <uint32_t UiMsg> bool ItemForwardList(const void* record, uintptr_t) {
    CSvcRecordReader in(record);
    const uint32_t first = in.U32();
    const uint32_t second = in.U32();
    uint32_t count = 0;
    // The count is in words, not bytes, as the loop below steps four bytes for each. The loop also
    // stops at three words, so a larger count cannot write past the array.
    const uint8_t* data = in.Bytes(ITEM_MSG_LIST_WORDS * 4, &count);
    // With first 5, second 6 and a list of 8 and 9, the windows receive 5, 6, 8, 9, 0. They are
    // not given the count, so a missing word and a sent 0 look the same.
    uintptr_t words[5] = {first, second, 0, 0, 0};
    for (uint32_t i = 0; i < ITEM_MSG_LIST_WORDS && i < count; ++i) {
        uint32_t w;
        // memcpy is used because the bytes in the record need not be aligned for a 32-bit read.
        memcpy(&w, data + 4 * i, sizeof(w));
        words[2 + i] = w;
    }
    SvcPostUi(UiMsg, words);
    return true;
}

bool ItemOnExpectAppearance(const void* record, uintptr_t) { // 0x16C
    CSvcRecordReader in(record);
    const uint32_t itemAgent = in.U32();
    ItemCliGetViewProcs().itemExpectAppearance(itemAgent, in.U32());
    return true;
}

// A handler that needs the calling thread's record: a thread without one drops the message.
template <uint32_t Id, void (*Handler)(ItemCliContext&, CSvcRecordReader&)>
bool ItemMsg(const void* record, uintptr_t) {
    // The message counts as handled even when it is dropped, so every path returns true. The id is
    // a template argument so that the log line can name the message.
    if (ItemCliContext* ctx = ItemMsgContext(Id)) {
        CSvcRecordReader in(record);
        Handler(*ctx, in);
    }
    return true;
}

// Pairs a message id with its procedure. Handlers taking a context are wrapped in ItemMsg with the
// same id, which is written twice in a row of the table and has to match.
struct ItemHandlerRow {
    uint32_t id;
    MsgDispatchProc proc;
};
// 0x140 is accepted and ignored by its definition.
constexpr ItemHandlerRow s_itemHandlers[] = {
    {0x138, ItemMsg<0x138, ItemOnAssign>},
    {0x139, ItemForwardValue<UI_MSG_ITEM_SRV139>},
    {0x13A, ItemForwardPair<UI_MSG_ITEM_SRV13A>},
    {0x13B, ItemMsg<0x13B, ItemOnBookText>},
    {0x13C, ItemMsg<0x13C, ItemOnQuantity>},
    {0x13D, ItemMsg<0x13D, ItemOnCustomText>},
    {0x13E, ItemMsg<0x13E, ItemOnFile>},
    {0x13F, ItemOn13F},
    {0x141, ItemMsg<0x141, ItemOnPlace>},
    {0x142, ItemMsg<0x142, ItemOnBagCreate>},
    {0x143, ItemOnGoldAdd},
    {0x144, ItemOnStorageGoldAdd},
    {0x145, ItemOn145},
    {0x146, ItemMsg<0x146, ItemOnCompact>},
    {0x147, ItemMsg<0x147, ItemOnInventoryCreate>},
    {0x148, ItemOn148},
    {0x149, ItemMsg<0x149, ItemOnBagItemInUse>},
    {0x14A, ItemMsg<0x14A, ItemOnEquipSet>},
    {0x14B, ItemMsg<0x14B, ItemOnActiveEquipSet>},
    {0x14C, ItemMsg<0x14C, ItemOnResize>},
    {0x14E, ItemMsg<0x14E, ItemOnMove>},
    {0x14F, ItemMsg<0x14F, ItemOnSwapBags>},
    {0x150, ItemMsg<0x150, ItemOnTakeOut>},
    {0x151, ItemMsg<0x151, ItemOnDetachBag>},
    {0x152, ItemOnGoldSub},
    {0x153, ItemOnStorageGoldSub},
    {0x154, ItemMsg<0x154, ItemOnOverride>},
    {0x155, ItemMsg<0x155, ItemOnSwapItems>},
    {0x157, ItemMsg<0x157, ItemOnBagItemPlace>},
    {0x158, ItemOn158},
    {0x159, ItemMsg<0x159, ItemOnPrice>},
    {0x15A, ItemMsg<0x15A, ItemOnPriceClear>},
    {0x15B, ItemMsg<0x15B, ItemOnMarketEntry>},
    {0x15C, ItemMsg<0x15C, ItemOnMarketCommit>},
    {0x15D, ItemMsg<0x15D, ItemOnTaken>},
    {0x15E, ItemMsg<0x15E, ItemOnCategory>},
    {0x15F, ItemOn15F},
    {0x160, ItemMsg<0x160, ItemOnEquipSpec>},
    {0x161, ItemMsg<0x161, ItemOnDelete>},
    {0x162, ItemMsg<0x162, ItemOnGeneral>},
    {0x163, ItemMsg<0x163, ItemOnGeneralNew>},
    {0x164, ItemMsg<0x164, ItemOnDetail>},
    {0x165, ItemOn165},
    {0x166, ItemOn166},
    {0x167, ItemForwardList<UI_MSG_ITEM_SRV167>},
    {0x168, ItemForwardNone<UI_MSG_ITEM_SRV168>},
    {0x169, ItemForwardNone<UI_MSG_ITEM_SRV169>},
    {0x16A, ItemForwardNone<UI_MSG_ITEM_SRV16A>},
    {0x16B, ItemForwardValue<UI_MSG_ITEM_SRV16B>},
    {0x16C, ItemOnExpectAppearance},
    {0x16D, ItemForwardPair<UI_MSG_ITEM_SRV16D>},
    {0x16E, ItemForwardList<UI_MSG_ITEM_SRV16E>},
    {0x16F, ItemForwardNone<UI_MSG_ITEM_SRV16F>},
    {0x170, ItemForwardNone<UI_MSG_ITEM_SRV170>},
    {0x171, ItemForwardValue<UI_MSG_ITEM_SRV171>},
};
// One less than the number of item messages, because 0x140 has no row. The check catches a row
// that was forgotten or added in excess, but not one with a wrong id.
static_assert(std::size(s_itemHandlers) == PROTO_ITEM_RECV_COUNT - 1);

} // namespace

// The same table drives both functions, so whatever is registered here is also withdrawn by
// ItemCliUnregisterMessages, which sets each handler to null.
void ItemCliRegisterMessages() {
    for (const ItemHandlerRow& row : s_itemHandlers)
        ProtoItemSetHandler(row.id, row.proc);
}

void ItemCliUnregisterMessages() {
    for (const ItemHandlerRow& row : s_itemHandlers)
        ProtoItemSetHandler(row.id, nullptr);
}
