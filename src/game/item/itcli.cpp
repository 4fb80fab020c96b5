/*
 * Keeps the client's items, bags and inventories in one context, whose three tables own the
 * objects while the objects refer to each other by plain pointers. ItemUpdate creates or refreshes
 * an item with its basic fields, and ItemSetDetail then adds the code words and names that the
 * detail accessors need. Because of the plain pointers, objects are freed through delete functions
 * that first clear the references to them; a reset does so for inventories, then bags, then items.
 * The accessors find the context themselves and answer a fixed neutral value when the object they
 * need is absent.
 */
#include "game/item/itcli.h"

#include <algorithm>
#include <iterator>

#include "base/rtl/log.h"
#include "text/coded.h"
#include "game/item/itcli_local.h"
#include "game/svc/svc.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

// Declared ahead because ItemCliResetRecord uses it before its body, which stands with the bag
// table in a reopened unnamed namespace.
void ItemBagDeleteAt(ItemCliContext& ctx, uint32_t slot);

// A code word carries its id in bits 20 to 29. Id 647 is 0x287, so its words start from
// 0x28700000. The low 18 bits hold the argument.
constexpr uint32_t ITCLI_CODE_ID_SHIFT = 20;
constexpr uint32_t ITCLI_CODE_ID_MASK = 0x3FF;
constexpr uint32_t ITCLI_CODE_BOOK = 647;
constexpr uint32_t ITCLI_TYPE_BOOK = 43;
constexpr uint32_t ITCLI_NO_USE_BAG_SLOT = 6; // items in this bag cannot be used

// Tests that the terminator's bits are all set, so a word with further bits set also ends the
// list.
bool ItemCodeIsTerminator(uint32_t word) {
    return (word & ITEM_CODE_TERMINATOR) == ITEM_CODE_TERMINATOR;
}

// Finds the first word with the id, so of two words with the same id the later one is not seen.
// The pointer leads into the vector and holds only until the code changes.
const uint32_t* ItemCodeFind(const std::vector<uint32_t>& code, uint32_t codeId) {
    for (const uint32_t& word : code) {
        if (ItemCodeIsTerminator(word))
            break;
        if (((word >> ITCLI_CODE_ID_SHIFT) & ITCLI_CODE_ID_MASK) == codeId)
            return &word;
    }
    return nullptr;
}

// Sign-extends an 18-bit value.
int32_t ItemCodeSigned18(uint32_t value) {
    // The left shift brings bit 17 to the sign bit, and the right shift spreads it: 0x3FFFF
    // becomes -1, while 0x1FFFF stays 131071.
    return int32_t(value << 14) >> 14;
}

// Releases every item of a bag: they lose their place and their inventory mark.
void ItemReleaseBagItems(CBag& bag) {
    for (CItem*& item : bag.m_items) {
        if (!item)
            continue;
        item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
        item->m_bagParent = nullptr;
        item->m_slot = 0;
        item = nullptr;
    }
    bag.m_itemCount = 0;
}

// Empties the slot that still holds the item (a detached bag keeps its items) and forgets it.
void ItemLeaveParentSlot(CItem& item) {
    if (CBag* parent = item.m_bagParent) {
        // The slot is emptied only if it really holds this item. With an outdated m_slot, another
        // item would lose its place and the bag's count would drop wrongly.
        if (item.m_slot < parent->m_items.size() && parent->m_items[item.m_slot] == &item) {
            parent->m_items[item.m_slot] = nullptr;
            --parent->m_itemCount;
        }
        item.m_bagParent = nullptr;
    }
}

// Clears every reference that bags and inventories keep to an item about to be freed.
void ItemUnlink(ItemCliContext& ctx, CItem& item) {
    ItemLeaveParentSlot(item);
    // m_bag is the bag this item stands for, not the one it lies in. That bag lives on and only
    // loses its link to the item.
    if (item.m_bag) {
        item.m_bag->m_item = nullptr;
        item.m_bag = nullptr;
    }
    // Override items and equip sets are references held by the inventories, so each inventory is
    // searched, and both places of each pair.
    for (auto& [id, inv] : ctx.inventoryTable) {
        if (inv->m_overrideItem == &item)
            inv->m_overrideItem = nullptr;
        for (ItemClient::EquipSetPair& pair : inv->m_equipSets)
            for (CItem*& p : pair.items)
                if (p == &item)
                    p = nullptr;
    }
}

CInventory* ItemPlayerInventory(const char* what) {
    ItemCliContext* ctx = ItemCliGetContext();
    if (!ctx || !ctx->playerInventory) {
        ItemCliReport(what);
        return nullptr;
    }
    return ctx->playerInventory;
}

// The item of an accessor; reported when absent.
CItem* ItemOf(uint32_t itemId) {
    // Without a context, with an id past the table and for an empty table entry the result is the
    // same: a report and null.
    ItemCliContext* ctx = ItemCliGetContext();
    CItem* item = ctx ? ItemFind(*ctx, itemId) : nullptr;
    if (!item)
        ItemCliReport("ptr");
    return item;
}

// The item of an accessor that needs the detail.
CItem* ItemDetailOf(uint32_t itemId) {
    CItem* item = ItemOf(itemId);
    // The mark is set by ItemSetDetail and taken away by ItemUpdate. Between the two, code and
    // definition are not valid, so callers get null and answer their default.
    if (item && !item->IsDetailHigh()) {
        ItemCliReport("ptr->IsDetailHigh()");
        return nullptr;
    }
    return item;
}

// Two separate tests, so that the report names the bound that was broken. The cast to unsigned is
// made only after negative values are out.
bool ItemBagSlotValid(int32_t bagSlot) {
    if (bagSlot < 0) {
        ItemCliReport("bagSlot >= 0");
        return false;
    }
    if (uint32_t(bagSlot) >= ITEM_BAG_SLOTS) {
        ItemCliReport("bagSlot < ITEM_BAG_SLOTS");
        return false;
    }
    return true;
}

// A bad slot or a missing player inventory is reported, but a valid slot without a bag quietly
// gives null.
CBag* ItemPlayerBag(int32_t bagSlot) {
    if (!ItemBagSlotValid(bagSlot))
        return nullptr;
    CInventory* inv = ItemPlayerInventory("inventory");
    return inv ? inv->m_bag[bagSlot] : nullptr;
}

} // namespace

// ---- Records ----

uint32_t CItem::GetModifier(uint32_t codeId, uint32_t def, bool isSigned) const {
    // Reads the ten bits from 8 to 17. Signed, bit 9 of the value is the sign, so 0x3FF gives -1
    // and 0x200 gives -512, returned as unsigned and to be cast back by the caller. The default is
    // returned unchanged.
    const uint32_t* word = ItemCodeFind(m_code, codeId);
    if (!word)
        return def;
    const uint32_t value = (*word >> 8) & 0x3FF;
    return isSigned ? uint32_t(int32_t(value << 22) >> 22) : value;
}

// Takes the low 18 bits, which include the ten bits GetModifier reads. The caller must know which
// form a code id uses: 0x28700005 gives 5 here but 0 there.
uint32_t CItem::GetModifier18(uint32_t codeId, uint32_t def) const {
    const uint32_t* word = ItemCodeFind(m_code, codeId);
    return word ? *word & 0x3FFFF : def;
}

bool CItem::HasCode(uint32_t codeId) const {
    return ItemCodeFind(m_code, codeId) != nullptr;
}

// ---- Context ----

ItemCliContext* ItemCliGetContext() {
    return SvcGetRecord<ItemCliContext>(PROP_SLOT_ITEMCLI);
}

void ItemCliReport(const char* what) {
    LogMsg(LOG_ERROR, "ItemCli: check failed: %s", what);
}

// The operations table is entered before contextCreate is called on the record. The record belongs
// to the slot from here until ItemCliDestroyContext deletes it.
uintptr_t ItemCliCreateContext() {
    auto* ctx = new ItemCliContext{};
    ctx->partsOps = &ItemCliGetOps();
    ctx->partsOps->contextCreate(*ctx);
    return reinterpret_cast<uintptr_t>(ctx);
}

// The tables are emptied before contextDestroy, since the reset still calls into the parts
// operations. It works on the record passed in, not on the one ItemCliGetContext would find.
void ItemCliDestroyContext(uintptr_t context) {
    auto* ctx = reinterpret_cast<ItemCliContext*>(context);
    if (!ctx)
        return;
    ItemCliResetRecord(*ctx);
    ctx->partsOps->contextDestroy(*ctx);
    delete ctx;
}

void ItemCliRegisterContext() {
    SvcRegisterSlot(PROP_SLOT_ITEMCLI, ItemCliCreateContext, ItemCliDestroyContext);
}

void ItemCliEnableFileTracking() {
    if (ItemCliContext* ctx = ItemCliGetContext())
        ItemCliGetOps().fileTableEnableTracking(*ctx);
}

// Empties the context without freeing it. Inventories go first and take their listed bags along,
// then the bags left over, then the items; each step clears the references to what it frees.
void ItemCliResetRecord(ItemCliContext& record) {
    ItemCliContext* ctx = &record;
    // The ids are collected beforehand because InventoryDestroy erases from the map that would
    // otherwise be iterated. Sorting makes the order depend on the ids and not on the map.
    std::vector<uint32_t> inventories;
    for (const auto& [id, inv] : ctx->inventoryTable)
        inventories.push_back(id);
    std::sort(inventories.begin(), inventories.end());
    for (uint32_t id : inventories)
        InventoryDestroy(*ctx, id);
    for (uint32_t slot = 0; slot < ctx->bagArray.size(); ++slot)
        if (ctx->bagArray[slot])
            ItemBagDeleteAt(*ctx, slot);
    ctx->bagArray.clear();
    // The free list must go together with the array. ItemBagDeleteAt has just filled it, and
    // BagCreate would take an index from it that the empty array no longer has.
    ctx->bagFree.clear();
    // ItemDelete only empties its entry and never resizes the table, so the loop stays valid; the
    // entries go in one step afterwards.
    for (const std::unique_ptr<CItem>& item : ctx->itemTable)
        if (item)
            ItemDelete(*ctx, item.get());
    ctx->itemTable.clear();
    ctx->playerInventory = nullptr;
    ItemCliGetOps().contextReset(*ctx);
}

void ItemCliReset() {
    if (ItemCliContext* ctx = ItemCliGetContext())
        ItemCliResetRecord(*ctx);
}

// ---- Item table ----

CItem* ItemFind(ItemCliContext& ctx, uint32_t itemId) {
    return itemId < ctx.itemTable.size() ? ctx.itemTable[itemId].get() : nullptr;
}

CInventory* InventoryFind(ItemCliContext& ctx, uint32_t inventoryId) {
    auto it = ctx.inventoryTable.find(inventoryId);
    return it == ctx.inventoryTable.end() ? nullptr : it->second.get();
}

// Writes an item's basic fields, creating the item if needed. A known item keeps its object, so
// pointers to it stay valid, but it loses its detail until ItemSetDetail runs again. Null means
// the id was refused, and existed is then false.
CItem* ItemUpdate(ItemCliContext& ctx, const ItemGeneral& msg, bool* existed) {
    CItem* item = ItemFind(ctx, msg.itemId);
    *existed = item != nullptr;
    bool wasInInventory = false;
    if (item) {
        if (item->IsAssigned())
            ItemCliGetOps().unassign(ctx, item->m_id);
        wasInInventory = item->IsInInventory();
        // Swapping with an empty vector gives the memory back, which clear() would not promise.
        std::vector<uint32_t>().swap(item->m_code);
        item->m_customText.reset();
        item->m_description.clear();
        item->m_nameData.clear();
        item->m_name.clear();
        item->m_nameSingle.clear();
        item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_DETAIL_HIGH;
    } else {
        // The id is used directly as an index, so without this bound one large id would make the
        // table grow to match.
        if (msg.itemId >= ITEM_CLI_MAX_ITEM_ID) {
            LogMsg(LOG_ERROR, "ItemCli: item id %u past the table's bound, dropped", msg.itemId);
            return nullptr;
        }
        // Grows just far enough: id 500 in a table of 100 entries makes it 501. The entries in
        // between stay null, which ItemFind reports as absent.
        if (ctx.itemTable.size() <= msg.itemId)
            ctx.itemTable.resize(size_t(msg.itemId) + 1);
        ctx.itemTable[msg.itemId] = std::make_unique<CItem>();
        item = ctx.itemTable[msg.itemId].get();
        item->m_id = msg.itemId;
    }
    // The top bit is a mark and not part of the id: 0x80001234 is stored as 0x1234. The mark is
    // looked at again below, in msg.fileId.
    item->m_data.fileId = msg.fileId & 0x7FFFFFFF;
    item->m_data.type = uint8_t(msg.type);
    item->m_data.variant = uint8_t(msg.variant);
    item->m_data.dye = uint16_t(msg.dye);
    item->m_data.flags = msg.flags;
    item->m_data.value = msg.value;
    item->m_quantity = 1;
    item->m_formula = uint16_t(ITEM_FORMULAS);
    item->m_formulaArg = 0;
    // The message counts formulas from 1 and uses 0 for none, so 3 is stored as 2. ITEM_FORMULAS
    // stays as the value for none.
    if (msg.formula) {
        item->m_formula = uint16_t(msg.formula - 1);
        item->m_formulaArg = uint8_t(msg.formulaArg);
    }
    item->m_category = ITEM_CATEGORY_NONE;
    // An item that is in the inventory keeps its bag, slot and equip set mask through an update;
    // any other starts again without a place.
    if (!wasInInventory) {
        // No bag may keep pointing at an item that no longer names it.
        ItemLeaveParentSlot(*item);
        item->m_slot = 0;
        item->m_equipSetMask = 0;
    }
    // The marked file is added to the file table, except for composite items, whose fileId is not
    // registered here.
    if ((msg.fileId & 0x80000000u) && !(msg.flags & ITEM_FLAG_COMPOSITE)) {
        const uint32_t fileId = item->m_data.fileId;
        ItemCliGetOps().fileTableAdd(ctx, item->m_id, 1, &fileId);
    }
    return item;
}

// When composing fails, name and description are emptied, so no text from an earlier state
// remains. With single false, m_nameSingle is left as it is.
void ItemComposeNames(ItemCliContext& ctx, CItem& item, bool single) {
    ItemComposedNames names;
    if (!ItemCliGetOps().composeNames(ctx, item, &names))
        names = {};
    item.m_name = std::move(names.name);
    if (single)
        item.m_nameSingle = std::move(names.nameSingle);
    item.m_description = std::move(names.description);
}

bool ItemSetDetail(ItemCliContext& ctx, CItem& item, uint32_t definition, uint32_t quantity,
                   const char16_t* baseName, const uint32_t* code, uint32_t count) {
    // The caller passes the words without the end mark, which is added below. A list that already
    // ends with it is refused before the item is changed.
    if (count && code[count - 1] == ITEM_CODE_TERMINATOR) {
        ItemCliReport("!count || code[count - 1] != ITEM_CODE_TERMINATOR");
        return false;
    }
    item.m_definition = definition;
    item.m_quantity = uint16_t(quantity);
    // The words must not come from the item's own m_code, for example through ItemCliGetCode,
    // because assign may not read from the vector it overwrites.
    item.m_code.assign(code, code + count);
    item.m_code.push_back(ITEM_CODE_TERMINATOR);
    item.m_nameData = baseName ? baseName : u"";
    // Code and base name must be in place first, since the names are composed from the item. The
    // detail mark follows only when the names are there.
    ItemComposeNames(ctx, item, true);
    item.m_internalFlags |= ITEM_FLAG_INTERNAL_DETAIL_HIGH;

    if (item.m_data.type == ITCLI_TYPE_BOOK && item.HasCode(ITCLI_CODE_BOOK)) {
        const int32_t book = ItemCodeSigned18(item.GetModifier18(ITCLI_CODE_BOOK, 0));
        // ITEM_BOOKS stands for no book and is passed over silently. Other values without a
        // record, such as -1 from 0x3FFFF, are logged; the detail stays set and the result is
        // still true.
        if (book != int32_t(ITEM_BOOKS)) {
            const ConstItemBook* rec = book >= 0 ? ConstItemGetBook(uint32_t(book)) : nullptr;
            if (rec) {
                std::vector<uint32_t> files;
                // The list may be null and may contain zero entries. Only real file ids are
                // gathered, with the book's own file last, and go to the file table in one call.
                for (uint32_t i = 0; rec->list && i < rec->listCount; ++i)
                    if (rec->list[i])
                        files.push_back(rec->list[i]);
                if (rec->file)
                    files.push_back(rec->file);
                if (!files.empty())
                    ItemCliGetOps().fileTableAdd(ctx, item.m_id, uint32_t(files.size()),
                                                 files.data());
            } else {
                LogMsg(LOG_ERROR, "ItemCli: item %u names book %d, which is not in the table",
                       item.m_id, book);
            }
        }
    }
    return true;
}

void ItemSetPrice(ItemCliContext& ctx, CItem& item, uint32_t price) {
    item.m_price = price;
    // Before the detail arrives there is nothing to compose from; the price is just stored, and
    // ItemSetDetail composes the names later.
    if (item.IsDetailHigh())
        ItemComposeNames(ctx, item, true);
}

void ItemNotifyChanged(CItem& item) {
    if (item.m_agentId)
        ItemCliGetViewProcs().itemViewRefresh(item.m_agentId);
    // The id is copied before the notice is posted, so nothing after the post reads the item.
    const uint32_t id = item.m_id;
    SvcPostUiValue(UI_MSG_ITEM_CHANGED, id);
    ItemCliGetViewProcs().compositeForgetItem(id);
}

void ItemDelete(ItemCliContext& ctx, CItem* item) {
    if (!item)
        return;
    if (item->IsAssigned())
        ItemCliGetOps().unassign(ctx, item->m_id);
    // The links are cut while the item still exists. After the reset below, the caller's pointer
    // is dead.
    ItemUnlink(ctx, *item);
    const uint32_t id = item->m_id;
    // Only the object the table holds under this id may be freed. For another object the mismatch
    // is reported, and no memory is released.
    if (id >= ctx.itemTable.size() || ctx.itemTable[id].get() != item) {
        ItemCliReport("m_itemArray[itemId] == item");
        return;
    }
    ctx.itemTable[id].reset();
}

// ---- Bag table ----

CBag* BagCreate(ItemCliContext& ctx) {
    uint32_t index;
    // A freed index is used before the array grows. If bag 2 of four was deleted, the next bag
    // gets index 2. The caller still has to fill in the bag's id, type and owner.
    if (!ctx.bagFree.empty()) {
        index = ctx.bagFree.back();
        ctx.bagFree.pop_back();
    } else {
        index = uint32_t(ctx.bagArray.size());
        ctx.bagArray.emplace_back();
    }
    ctx.bagArray[index] = std::make_unique<CBag>();
    return ctx.bagArray[index].get();
}

namespace {

// Frees the bag at a bag-table index after cutting every tie to it.
void ItemBagDeleteAt(ItemCliContext& ctx, uint32_t slot) {
    // The entry must be filled, because the bag is read without a null check; both callers make
    // sure of that.
    CBag* bag = ctx.bagArray[slot].get();
    // No inventory or item may keep pointing at a freed bag.
    if (CInventory* inv = bag->m_inventory) {
        if (inv->m_bagEquip == bag)
            inv->m_bagEquip = nullptr;
        for (CBag*& p : inv->m_bag)
            if (p == bag) {
                p = nullptr;
                // The counter covers only bags of type 4 and is tested first, since an unsigned 0
                // would wrap around.
                if (bag->m_bagType == ITEM_BAG_TYPE_4 && inv->m_bagCount4)
                    --inv->m_bagCount4;
            }
    }
    if (CItem* bagItem = bag->m_item) {
        bagItem->m_bag = nullptr;
        // An item that lies in another bag keeps its inventory mark; one that was held only by
        // being this bag loses it.
        if (!bagItem->m_bagParent)
            bagItem->m_internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    }
    ItemReleaseBagItems(*bag);
    ctx.bagArray[slot].reset();
    // The entry stays in the array as null, so the other bags keep their indexes, and its index is
    // now free for BagCreate.
    ctx.bagFree.push_back(slot);
}

} // namespace

// Searches by pointer, as a bag does not know its index. A pointer that is not in the table is
// reported and never read through.
void BagDelete(ItemCliContext& ctx, CBag* bag) {
    if (!bag)
        return;
    uint32_t slot = 0;
    while (slot != ctx.bagArray.size() && ctx.bagArray[slot].get() != bag)
        ++slot;
    if (slot == ctx.bagArray.size()) {
        ItemCliReport("slot != m_bagArray.Count()");
        return;
    }
    ItemBagDeleteAt(ctx, slot);
}

// Works because each empty entry is listed once in bagFree: six entries with two free make four
// bags.
uint32_t BagCount(const ItemCliContext& ctx) {
    return uint32_t(ctx.bagArray.size() - ctx.bagFree.size());
}

CBag* BagFind(ItemCliContext& ctx, uint32_t bagId) {
    for (const std::unique_ptr<CBag>& bag : ctx.bagArray)
        if (bag && bag->m_id == bagId)
            return bag.get();
    return nullptr;
}

// ---- Inventory table ----

CInventory* InventoryCreate(ItemCliContext& ctx, uint32_t inventoryId, bool foreign) {
    auto inv = std::make_unique<CInventory>();
    inv->m_id = inventoryId;
    inv->m_foreign = foreign;
    CInventory* p = inv.get();
    ctx.inventoryTable[inventoryId] = std::move(inv);
    if (!foreign)
        ctx.playerInventory = p;
    return p;
}

void InventoryDestroy(ItemCliContext& ctx, uint32_t inventoryId) {
    auto it = ctx.inventoryTable.find(inventoryId);
    if (it == ctx.inventoryTable.end()) {
        ItemCliReport("inventory");
        return;
    }
    CInventory* inv = it->second.get();
    if (ctx.playerInventory == inv)
        ctx.playerInventory = nullptr;
    for (CBag*& bag : inv->m_bag) {
        if (!bag)
            continue;
        // BagDelete clears the matching entries of inv->m_bag, and this reference is one of them,
        // so the pointer is kept in a local. The assignment afterwards covers a bag that had no
        // link back to the inventory.
        CBag* doomed = bag;
        ItemReleaseBagItems(*doomed);
        BagDelete(ctx, doomed);
        bag = nullptr;
    }
    // The equipment bag stays in the bag table, but not tied to a freed inventory.
    if (inv->m_bagEquip)
        inv->m_bagEquip->m_inventory = nullptr;
    // A bag can name this inventory without standing in its list, so the whole table is searched
    // before the inventory is freed.
    for (const std::unique_ptr<CBag>& bag : ctx.bagArray)
        if (bag && bag->m_inventory == inv)
            bag->m_inventory = nullptr;
    ctx.inventoryTable.erase(it);
}

// ---- Accessors ----

bool ItemCliValidate(uint32_t itemId) {
    // Asks only whether the item exists, so a missing one is a normal answer and not reported.
    ItemCliContext* ctx = ItemCliGetContext();
    return ctx && ItemFind(*ctx, itemId);
}

const ItemData* ItemCliGetData(uint32_t itemId) {
    // The pointer leads into the item itself: ItemUpdate changes the data behind it, and
    // ItemDelete ends its life.
    CItem* item = ItemOf(itemId);
    return item ? &item->m_data : nullptr;
}

uint32_t ItemCliGetQuantity(uint32_t itemId) {
    CItem* item = ItemOf(itemId);
    return item ? item->m_quantity : 0;
}

uint32_t ItemCliGetFormula(uint32_t itemId) {
    CItem* item = ItemOf(itemId);
    return item ? item->m_formula : ITEM_FORMULAS;
}

uint32_t ItemCliGetFormulaArg(uint32_t itemId) {
    CItem* item = ItemOf(itemId);
    // The argument means something only with a formula, so without one the answer is 0.
    return item && item->m_formula != ITEM_FORMULAS ? item->m_formulaArg : 0;
}

uint32_t ItemCliGetItemByte78(uint32_t itemId) {
    CItem* item = ItemOf(itemId);
    return item ? item->m_equipSetMask : 0;
}

uint32_t ItemCliGetEquipSlotOf(uint32_t itemId) {
    // Gives the slot in whatever bag holds the item, and 0 also for a missing item.
    // ItemCliGetEquipSlot answers for the equipment bag only and uses ITEM_EQUIP_SLOTS for
    // everything else.
    CItem* item = ItemOf(itemId);
    return item ? item->m_slot : 0;
}

uint32_t ItemCliGetItemBagIndex(uint32_t itemId) {
    CItem* item = ItemOf(itemId);
    return item && item->m_bagParent ? item->m_bagParent->m_bagSlot : ITEM_BAG_SLOTS;
}

uint32_t ItemCliGetEquipSlot(uint32_t itemId) {
    CItem* item = ItemOf(itemId);
    if (!item || !item->m_bagParent || item->m_bagParent->m_bagType != ITEM_BAG_TYPE_EQUIP)
        return ITEM_EQUIP_SLOTS;
    return item->m_slot;
}

uint32_t ItemCliGetItemInventory(uint32_t itemId) {
    ItemCliContext* ctx = ItemCliGetContext();
    CItem* item = ctx ? ItemFind(*ctx, itemId) : nullptr;
    if (!item)
        return 0;
    // The bag the item lies in decides. An item that lies in none but is itself a bag is found
    // through the bag it stands for.
    const CBag* bag = item->m_bagParent ? item->m_bagParent : item->m_bag;
    return bag && bag->m_inventory ? bag->m_inventory->m_id : 0;
}

void ItemCliGetBagItemSlot(uint32_t itemId, uint32_t* bagSlot, uint32_t* count) {
    // These defaults are what the caller sees for a missing item or one that is not a bag. Either
    // output pointer may be null.
    uint32_t slot = ITEM_BAG_SLOTS, used = 0;
    if (CItem* item = ItemOf(itemId))
        if (item->m_data.type == ITEM_TYPE_BAG && item->m_bag) {
            slot = item->m_bag->m_bagSlot;
            used = item->m_bag->m_itemCount;
        }
    if (bagSlot)
        *bagSlot = slot;
    if (count)
        *count = used;
}

bool ItemCliIsPlainSingle(uint32_t itemId) {
    CItem* item = ItemOf(itemId);
    return item && item->m_quantity <= 1 && !item->m_customText &&
           !(item->m_data.flags & ITEM_DATA_FLAG_NOT_PLAIN);
}

bool ItemCliTestFlag4(uint32_t itemId) {
    CItem* item = ItemOf(itemId);
    return item && (item->m_data.flags & ITEM_FLAG_COMPOSITE);
}

namespace {

// The flag splits detailed items between the two public getters, so exactly one of them succeeds
// for a given item. Failure is an expected answer: def becomes 0 and nothing is reported.
bool ItemDefinitionOf(uint32_t itemId, uint32_t* def, bool alt) {
    ItemCliContext* ctx = ItemCliGetContext();
    CItem* item = ctx ? ItemFind(*ctx, itemId) : nullptr;
    const bool ok =
        item && item->IsDetailHigh() && bool(item->m_data.flags & ITEM_DATA_FLAG_DEF_ALT) == alt;
    if (def)
        *def = ok ? item->m_definition : 0;
    return ok;
}

} // namespace

bool ItemCliGetItemDef(uint32_t itemId, uint32_t* def) {
    return ItemDefinitionOf(itemId, def, false);
}

bool ItemCliGetItemDefAlt(uint32_t itemId, uint32_t* def) {
    return ItemDefinitionOf(itemId, def, true);
}

bool ItemCliTestDetailFlag(uint32_t itemId) {
    CItem* item = ItemDetailOf(itemId);
    return item && item->m_customText;
}

uint32_t ItemCliGetItemCategory(uint32_t itemId) {
    CItem* item = ItemDetailOf(itemId);
    return item ? item->m_category : ITEM_CATEGORY_NONE;
}

uint32_t ItemCliGetUseKind(uint32_t itemId) {
    CItem* item = ItemDetailOf(itemId);
    return item ? ItemTypeGetUseKind(item->m_data.type) : 0;
}

bool ItemCliCanUse(uint32_t itemId) {
    CItem* item = ItemDetailOf(itemId);
    if (!item || !item->m_data.type || !ItemTypeGetUseKind(item->m_data.type))
        return false;
    // An item in no bag at all passes; only the bag at slot 6 forbids the use.
    return !item->m_bagParent || item->m_bagParent->m_bagSlot != ITCLI_NO_USE_BAG_SLOT;
}

uint32_t ItemCliGetTypeEquipSlot(uint32_t type) {
    return ItemGetTypeEquipSlot(type);
}

namespace {

// The default covers both a missing item and a detailed item without the code, so callers cannot
// tell the two apart.
uint32_t ItemModifierOf(uint32_t itemId, uint32_t codeId, uint32_t def) {
    CItem* item = ItemDetailOf(itemId);
    return item ? item->GetModifier(codeId, def) : def;
}

uint32_t ItemModifier18Of(uint32_t itemId, uint32_t codeId, uint32_t def) {
    CItem* item = ItemDetailOf(itemId);
    return item ? item->GetModifier18(codeId, def) : def;
}

} // namespace

uint32_t ItemCliGetDamageType(uint32_t itemId) {
    return ItemModifierOf(itemId, 587, 14);
}

uint32_t ItemCliGetModifier592(uint32_t itemId) {
    return ItemModifierOf(itemId, 592, 41);
}

uint32_t ItemCliGetModifier603(uint32_t itemId) {
    CItem* item = ItemDetailOf(itemId);
    if (!item || item->m_data.type != ITEM_TYPE_COMPONENT)
        return 46;
    return item->GetModifier(603, 46);
}

uint32_t ItemCliGetModifier606(uint32_t itemId) {
    return ItemModifierOf(itemId, 606, 10);
}

uint32_t ItemCliGetModifier598(uint32_t itemId) {
    return ItemModifier18Of(itemId, 598, 0);
}

uint32_t ItemCliGetModifier648(uint32_t itemId) {
    return ItemModifier18Of(itemId, 648, 0);
}

uint32_t ItemCliGetModifierColor614(uint32_t itemId) {
    return ItemModifier18Of(itemId, 614, 0);
}

uint32_t ItemCliGetColorComponents(uint32_t itemId, uint32_t* components) {
    CItem* item = ItemDetailOf(itemId);
    // An item without code 590 gives 0, and a missing item gives 14 as the result, while
    // components receives 0 in both cases.
    const uint32_t value = item ? item->GetModifier18(590, 0) : 0;
    if (components)
        *components = value;
    return item ? value : 14;
}

uint32_t ItemCliGetBookIndex(uint32_t itemId) {
    return ItemModifier18Of(itemId, ITCLI_CODE_BOOK, ITEM_BOOKS);
}

bool ItemCliGetBookPageText(uint32_t itemId, uint32_t column, const char16_t* texts[4]) {
    // The four texts are set to empty strings first, so they are valid pointers even when the
    // result is false.
    for (int i = 0; i < 4; ++i)
        texts[i] = u"";
    ItemCliContext* ctx = ItemCliGetContext();
    if (!ctx || !ItemDetailOf(itemId))
        return false;
    // An item without a book gives ITEM_BOOKS here, and the bounds test on the table turns that
    // away. The texts handed out belong to the table's cell.
    const uint32_t row = ItemCliGetBookIndex(itemId);
    if (row >= ctx->bookTextTable.size() || column >= ctx->bookTextTable[row].size())
        return false;
    const ItemBookCell& cell = ctx->bookTextTable[row][column];
    for (int i = 0; i < 4; ++i)
        texts[i] = cell.texts[i].c_str();
    return true;
}

uint32_t ItemCliGetPvpItemIndex(uint32_t itemId) {
    CItem* item = ItemDetailOf(itemId);
    if (!item || !(item->m_data.flags & ITEM_DATA_FLAG_PVP))
        return 0;
    uint32_t index = item->GetModifier18(630, 0);
    // Index 0 doubles as the answer for none, so an index out of range and a record without a file
    // both end as 0.
    if (index >= ITEM_PVP_ITEM_COUNT)
        index = 0;
    const ConstItemPvpItem* rec = ConstItemPvpGetItem(index);
    return rec && rec->file ? index : 0;
}

const char16_t* ItemCliGetElementName(uint32_t element) {
    const ConstItemElement* rec = ConstItemGetElement(element);
    return TextEncodeId(rec ? rec->name : TEXTSTRS);
}

const uint32_t* ItemCliGetCode(uint32_t itemId, uint32_t* count) {
    CItem* item = ItemDetailOf(itemId);
    // The count includes the terminator that ItemSetDetail appended: three words set give 4. The
    // pointer holds until the item's code changes.
    if (count)
        *count = item ? uint32_t(item->m_code.size()) : 0;
    return item ? item->m_code.data() : nullptr;
}

namespace {

// A word of the local player's inventory, 0 (reported) without one.
uint32_t ItemPlayerWord(uint32_t CInventory::*field) {
    CInventory* inv = ItemPlayerInventory("inventory");
    return inv ? inv->*field : 0;
}

} // namespace

bool ItemCliHasPlayerInventory() {
    ItemCliContext* ctx = ItemCliGetContext();
    return ctx && ctx->playerInventory;
}

uint32_t ItemCliGetPlayerInventory() {
    return ItemPlayerWord(&CInventory::m_id);
}

uint32_t ItemCliGetGold() {
    return ItemPlayerWord(&CInventory::m_gold);
}

uint32_t ItemCliGetStorageGold() {
    return ItemPlayerWord(&CInventory::m_storageGold);
}

uint32_t ItemCliGetInventoryWord24() {
    return ItemPlayerWord(&CInventory::m_bagCount4);
}

uint32_t ItemCliGetInventoryWord33() {
    return ItemPlayerWord(&CInventory::m_equipSetCurr);
}

bool ItemCliIsCarriedBag(int32_t bagSlot) {
    return bagSlot >= int32_t(ITEM_BAG_SLOT_BASIC_FIRST) &&
           bagSlot <= int32_t(ITEM_BAG_SLOT_BASIC_LAST);
}

uint32_t ItemCliGetBagSlotId(int32_t bagSlot) {
    // -1 is accepted as no bag and answered with 0, without the report that other negative slots
    // cause.
    if (bagSlot == -1)
        return 0;
    CBag* bag = ItemPlayerBag(bagSlot);
    return bag ? bag->m_id : 0;
}

uint32_t ItemCliGetBagUsedCount(int32_t bagSlot) {
    CBag* bag = ItemPlayerBag(bagSlot);
    return bag ? bag->m_itemCount : 0;
}

uint32_t ItemCliGetBagItem(int32_t bagSlot) {
    CBag* bag = ItemPlayerBag(bagSlot);
    return bag && bag->m_item ? bag->m_item->m_id : 0;
}

uint32_t ItemCliGetBagSlotCount(int32_t bagSlot) {
    CBag* bag = ItemPlayerBag(bagSlot);
    return bag ? bag->SlotCount() : 0;
}

uint32_t ItemCliGetBagInfo(int32_t bagSlot, uint32_t* ids, uint32_t maxIds) {
    CBag* bag = ItemPlayerBag(bagSlot);
    if (!bag || !ids)
        return 0;
    const uint32_t n = std::min(bag->SlotCount(), maxIds);
    // The position in ids equals the slot in the bag, and empty slots are written as 0. The result
    // counts slots, not items: a bag of 20 with maxIds 5 gives 5.
    for (uint32_t i = 0; i < n; ++i)
        ids[i] = bag->m_items[i] ? bag->m_items[i]->m_id : 0;
    return n;
}

void ItemCliGetEquipSet(uint32_t set, uint32_t pair[2]) {
    pair[0] = pair[1] = 0;
    if (set >= ITEM_PLAYER_EQUIP_SETS) {
        ItemCliReport("set < ITEM_PLAYER_EQUIP_SETS");
        return;
    }
    CInventory* inv = ItemPlayerInventory("inventory");
    if (!inv)
        return;
    const CItem* first = inv->m_equipSets[set].items[0];
    const CItem* second = inv->m_equipSets[set].items[1];
    pair[0] = first ? first->m_id : 0;
    // A two-handed first item fills the pair alone, so the second place is given as 0 even if an
    // item is entered there.
    const bool twoHanded = first && (first->m_data.flags & ITEM_DATA_FLAG_TWO_HANDED);
    pair[1] = second && !twoHanded ? second->m_id : 0;
}

uint32_t ItemCliGetEquippedItem(uint32_t inventoryId, uint32_t slot, uint32_t* state) {
    // The state is cleared before the checks, so it is 0 on each early return.
    if (state)
        *state = 0;
    if (slot >= ITEM_EQUIP_SLOTS) {
        ItemCliReport("slot < ITEM_EQUIP_SLOTS");
        return 0;
    }
    ItemCliContext* ctx = ItemCliGetContext();
    CInventory* inv = ctx ? InventoryFind(*ctx, inventoryId) : nullptr;
    if (!inv) {
        ItemCliReport("inventory");
        return 0;
    }
    CItem* item = inv->m_bagEquip ? inv->m_bagEquip->GetItem(slot) : nullptr;
    if (!item)
        return 0;
    if (state)
        *state = ItemCliGetOps().invSlotState(*inv, *item);
    return item->m_id;
}

void ItemCliListItems(uint32_t inventoryId, uint32_t max, uint32_t* ids, uint32_t* count) {
    uint32_t n = 0;
    ItemCliContext* ctx = ItemCliGetContext();
    CInventory* inv = ctx ? InventoryFind(*ctx, inventoryId) : nullptr;
    if (!inv)
        ItemCliReport("inventory");
    else {
        // Writes no more than max ids; items beyond that are left out without a sign to the
        // caller. The basic bags come first, in slot order, then the equipment bag.
        auto take = [&](const CBag* bag) {
            if (!bag)
                return;
            for (const CItem* item : bag->m_items)
                if (item && n < max)
                    ids[n++] = item->m_id;
        };
        for (uint32_t s = ITEM_BAG_SLOT_BASIC_FIRST; s <= ITEM_BAG_SLOT_BASIC_LAST; ++s)
            take(inv->m_bag[s]);
        take(inv->m_bagEquip);
    }
    if (count)
        *count = n;
}

uint32_t ItemCliEnumInventoryItems(uint32_t definition, uint32_t prevItemId) {
    CInventory* inv = ItemPlayerInventory("inventory");
    if (!inv)
        return 0;
    // Each call walks the basic bags afresh and resumes behind prevItemId; 0 starts at the
    // beginning. If items 10 and 12 match, the calls with 0, 10 and 12 give 10, 12 and 0. If the
    // previous item has left these bags, the search ends with 0.
    bool passed = prevItemId == 0;
    for (uint32_t s = ITEM_BAG_SLOT_BASIC_FIRST; s <= ITEM_BAG_SLOT_BASIC_LAST; ++s) {
        const CBag* bag = inv->m_bag[s];
        if (!bag)
            continue;
        for (const CItem* item : bag->m_items) {
            if (!item)
                continue;
            if (!passed) {
                passed = item->m_id == prevItemId;
                continue;
            }
            if (item->m_definition == definition)
                return item->m_id;
        }
    }
    return 0;
}
