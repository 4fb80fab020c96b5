// The item client's records (items, bags, inventories), its tables and the operations the
// message handlers and the inventory, name, timer, market and file-table code share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/item/itcli.h"

// Bounds on what a server can make the client keep; past them a message is logged and dropped.
constexpr uint32_t ITEM_CLI_MAX_ITEM_ID = 0x100000;
constexpr uint32_t ITEM_CLI_MAX_BAGS = 0x1000;
constexpr uint32_t ITEM_CLI_MAX_BOOK_ROWS = 0x1000;
constexpr uint32_t ITEM_CLI_MAX_BOOK_COLUMNS = 0x100;
constexpr uint32_t ITEM_CLI_CODE_WORDS = 64; // code words a detail message carries
constexpr uint32_t ITEM_CLI_BOOK_TEXT_CHARS = 8;

// State of the parts built beside the client (names, timers, market, file table); their own
// files define them.
struct ItemNameComposer;
struct ItemTimerTable;
struct ItemMarket;
namespace ItemClient {
class CFileTable;
}

namespace ItemClient {

class CBag;
class CInventory;

class CItem {
  public:
    uint32_t m_id = 0;
    uint32_t m_agentId = 0;
    CBag* m_bag = nullptr;        // the bag this item is, when in use as one
    CBag* m_bagParent = nullptr;  // the bag holding the item
    std::vector<uint32_t> m_code; // ends with ITEM_CODE_TERMINATOR once the detail arrived
    std::optional<std::u16string> m_customText;
    ItemData m_data{};
    uint32_t m_definition = 0;
    // Coded texts; empty for none.
    std::u16string m_description, m_nameData, m_name, m_nameSingle;
    uint32_t m_internalFlags = 0;
    uint32_t m_price = 0;
    uint16_t m_formula = ITEM_FORMULAS;
    uint8_t m_formulaArg = 0;
    uint16_t m_quantity = 0;
    uint8_t m_equipSetMask = 0;
    uint8_t m_category = ITEM_CATEGORY_NONE;
    uint8_t m_slot = 0;

    bool IsDetailHigh() const { return m_internalFlags & ITEM_FLAG_INTERNAL_DETAIL_HIGH; }
    bool IsInInventory() const { return m_internalFlags & ITEM_FLAG_INTERNAL_INVENTORY; }
    bool IsAssigned() const { return m_internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED; }
    bool FlagInternalTest(uint32_t flag) const { return m_internalFlags & flag; }
    uint32_t GetType() const { return m_data.type; }
    CBag* GetBag() const { return m_bag; }
    // Bits 8..17 of the first code word with the id (signed from bit 17 when asked), else def.
    uint32_t GetModifier(uint32_t codeId, uint32_t def, bool isSigned = false) const;
    // Bits 0..17 of the first code word with the id, else def.
    uint32_t GetModifier18(uint32_t codeId, uint32_t def) const;
    bool HasCode(uint32_t codeId) const;
};

class CBag {
  public:
    uint32_t m_bagType = ITEM_BAG_TYPE_UNSET;
    uint32_t m_bagSlot = 0;
    uint32_t m_id = 0;
    CItem* m_item = nullptr; // the bag item this bag is
    uint32_t m_itemCount = 0;
    CInventory* m_inventory = nullptr;
    std::vector<CItem*> m_items; // one per slot, null = empty

    uint32_t SlotCount() const { return uint32_t(m_items.size()); }
    CItem* GetItem(uint32_t slot) const { return slot < m_items.size() ? m_items[slot] : nullptr; }
};

struct EquipSetPair {
    CItem* items[2] = {};
};

class CInventory {
  public:
    uint32_t m_id = 0;
    CBag* m_bag[ITEM_BAG_SLOTS] = {};
    CBag* m_bagEquip = nullptr;
    CItem* m_overrideItem = nullptr;
    uint32_t m_bagCount4 = 0;
    EquipSetPair m_equipSets[ITEM_PLAYER_EQUIP_SETS];
    uint32_t m_equipSetCurr = 0;
    std::unique_ptr<ItemEquipSpec> m_equipSpec;
    bool m_foreign = false;
    uint32_t m_gold = 0;
    uint32_t m_storageGold = 0;
};

} // namespace ItemClient

struct ItemBookCell {
    std::u16string texts[4];
};

struct ItemCliOps;

struct ItemCliContext {
    // Items by id (null entries for unused ids).
    std::vector<std::unique_ptr<ItemClient::CItem>> itemTable;
    // Every bag of every inventory; freed indices are reused, the last freed first.
    std::vector<std::unique_ptr<ItemClient::CBag>> bagArray;
    std::vector<uint32_t> bagFree;
    std::unordered_map<uint32_t, std::unique_ptr<ItemClient::CInventory>> inventoryTable;
    ItemClient::CInventory* playerInventory = nullptr;
    // Rows of columns of four short texts.
    std::vector<std::vector<ItemBookCell>> bookTextTable;

    // Owned by the parts built beside the client, made and freed through ItemCliOps.
    ItemNameComposer* nameComposer = nullptr;
    ItemTimerTable* timerTable = nullptr;
    ItemMarket* market = nullptr;
    ItemClient::CFileTable* fileTable = nullptr;
    // The operations that made those parts free them, even when others were installed since.
    const ItemCliOps* partsOps = nullptr;
};

// The calling thread's record, null on a thread without one.
ItemCliContext* ItemCliGetContext();
// Empties a record as ItemCliReset does.
void ItemCliResetRecord(ItemCliContext& ctx);
// Reports a broken rule about a record (one log line naming it).
void ItemCliReport(const char* what);

// ---- Tables ----

// Null when the id is out of range or the entry is empty.
ItemClient::CItem* ItemFind(ItemCliContext& ctx, uint32_t itemId);
ItemClient::CInventory* InventoryFind(ItemCliContext& ctx, uint32_t inventoryId);

// The general record of messages 0x162, 0x163, 0x165 and 0x166.
struct ItemGeneral {
    uint32_t itemId;
    uint32_t fileId; // bit 31: track the file
    uint32_t type;
    uint32_t variant;
    uint32_t dye;
    uint32_t formula; // 0 none, else formula + 1
    uint32_t formulaArg;
    uint32_t flags;
    uint32_t value;
};
// Creates or refreshes an item; *existed tells which. Null (logged) when the id is past the
// table's bound.
ItemClient::CItem* ItemUpdate(ItemCliContext& ctx, const ItemGeneral& general, bool* existed);
// code: count words without a terminator.
// False (logged, nothing changed) when the words already end with a terminator.
bool ItemSetDetail(ItemCliContext& ctx, ItemClient::CItem& item, uint32_t definition,
                   uint32_t quantity, const char16_t* baseName, const uint32_t* code,
                   uint32_t count);
void ItemSetPrice(ItemCliContext& ctx, ItemClient::CItem& item, uint32_t price);
void ItemNotifyChanged(ItemClient::CItem& item);
// Frees the item after clearing every reference to it (bag slot, bag item, equip sets,
// override item).
void ItemDelete(ItemCliContext& ctx, ItemClient::CItem* item);
// Composes the item's names again: name with quantity and description always, the single
// piece's name too when `single`.
void ItemComposeNames(ItemCliContext& ctx, ItemClient::CItem& item, bool single);

ItemClient::CBag* BagCreate(ItemCliContext& ctx);
// Detaches the bag from its inventory and its bag item, releases its items, then frees it.
void BagDelete(ItemCliContext& ctx, ItemClient::CBag* bag);
ItemClient::CBag* BagFind(ItemCliContext& ctx, uint32_t bagId);
// Bags in the table.
uint32_t BagCount(const ItemCliContext& ctx);

ItemClient::CInventory* InventoryCreate(ItemCliContext& ctx, uint32_t inventoryId, bool foreign);
void InventoryDestroy(ItemCliContext& ctx, uint32_t inventoryId);

// ---- The parts built beside the client ----

// Names composed for an item: coded texts, empty for none.
struct ItemComposedNames {
    std::u16string name, nameSingle, description;
};

// The inventory operations, the name composer, the item timers and ground items, the market
// lists and the file table, installed once those parts are built. Every null operation logs
// once and changes nothing; a null composition gives no names and a null assignment fails.
// Installed by `game/item/itinvparts.cpp`; tests install their own. The default, `NULL_ITEM_OPS` in
// `itcliops.cpp`, fails each call and logs once.
struct ItemCliOps {
    void (*contextCreate)(ItemCliContext& ctx);
    void (*contextDestroy)(ItemCliContext& ctx);
    void (*contextReset)(ItemCliContext& ctx); // file table emptied, market lists cleared

    bool (*composeNames)(ItemCliContext& ctx, const ItemClient::CItem& item,
                         ItemComposedNames* out);

    void (*invAttachBag)(ItemClient::CInventory& inv, ItemClient::CBag& bag);
    void (*invAttachBagItem)(ItemClient::CInventory& inv, ItemClient::CBag& bag, uint32_t bagSlot);
    void (*invDetachBag)(ItemClient::CInventory& inv, ItemClient::CBag& bag);
    void (*invDetachBasicBag)(ItemClient::CInventory& inv, ItemClient::CBag& bag);
    void (*invPlaceItem)(ItemClient::CInventory& inv, ItemClient::CItem& item,
                         ItemClient::CBag& bag, uint32_t slot);
    void (*invTakeOut)(ItemClient::CInventory& inv, ItemClient::CItem& item);
    void (*invMoveItem)(ItemClient::CInventory& inv, ItemClient::CItem& item, ItemClient::CBag& bag,
                        uint32_t slot);
    void (*invSwapItems)(ItemClient::CInventory& inv, ItemClient::CItem& item1,
                         ItemClient::CItem& item2);
    void (*invSwapBasicBags)(ItemClient::CInventory& inv, uint32_t slot1, uint32_t slot2);
    void (*invCompactBag)(ItemClient::CInventory& inv, ItemClient::CBag& bag);
    void (*invResizeBag)(ItemClient::CInventory& inv, ItemClient::CBag& bag, uint32_t slots);
    void (*invSetEquipSet)(ItemClient::CInventory& inv, uint32_t set, ItemClient::CItem* first,
                           ItemClient::CItem* second);
    void (*invSetActiveEquipSet)(ItemClient::CInventory& inv, uint32_t set);
    void (*invSetOverrideItem)(ItemClient::CInventory& inv, ItemClient::CItem* item);
    void (*invAddGold)(ItemClient::CInventory& inv, uint32_t delta);
    void (*invAddStorageGold)(ItemClient::CInventory& inv, uint32_t delta);
    void (*invSetEquipSpec)(ItemClient::CInventory& inv, uint32_t count,
                            const ItemEquipSpecEntry* entries);
    // 0 or 1.
    uint32_t (*invSlotState)(const ItemClient::CInventory& inv, const ItemClient::CItem& item);

    // Starts an assignment timer; false when none could be started.
    bool (*assign)(ItemCliContext& ctx, uint32_t ms, uint32_t value, uint32_t itemId);
    void (*unassign)(ItemCliContext& ctx, uint32_t itemId);

    void (*marketAddPending)(ItemCliContext& ctx, uint32_t itemId, uint32_t value1, uint32_t value2,
                             uint32_t ageSeconds);
    void (*marketCommit)(ItemCliContext& ctx, uint32_t list, uint32_t value);
    void (*marketRemoveItem)(ItemCliContext& ctx, uint32_t itemId);

    void (*fileTableAdd)(ItemCliContext& ctx, uint32_t itemId, uint32_t count,
                         const uint32_t* fileIds);
    void (*fileTableRequestComposite)(ItemCliContext& ctx, uint32_t fileId);
    void (*fileTableEnableTracking)(ItemCliContext& ctx);
};
void ItemCliSetOps(const ItemCliOps* ops); // null restores the failing record
const ItemCliOps& ItemCliGetOps();
const ItemCliOps* ItemCliNullOps();

