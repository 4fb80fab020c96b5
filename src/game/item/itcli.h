// The item client: the client's copy of every item, bag and inventory the game server has
// announced, the windows' questions about them, and the requests that ask the server to change
// them. The record lives in property-context slot 16; interactive thread only.
#pragma once

#include <cstdint>

#include "const/const.h"

// ---- Limits ----

constexpr uint32_t ITEM_EQUIP_SLOTS = 9; // equip slots 0..8; 9: not equipped
constexpr uint32_t ITEM_BAG_SLOTS = 21;  // bag slots 0..20; 21: no bag slot
constexpr uint32_t ITEM_BAG_SLOT_BASIC_FIRST = 0;
constexpr uint32_t ITEM_BAG_SLOT_BASIC_LAST = 4;
constexpr uint32_t ITEM_PLAYER_EQUIP_SETS = 4;
constexpr uint32_t ITEM_EQUIP_SET_MASK = 0xF;
constexpr uint32_t ITEM_TYPES = 46;
constexpr uint32_t ITEM_TYPE_BAG = 3;
constexpr uint32_t ITEM_TYPE_COMPONENT = 8;
constexpr uint32_t ITEM_UPGRADE_SLOTS = 3;
constexpr uint32_t ITEM_UPGRADE_SLOTS_MAX = 4;
constexpr uint32_t ITEM_DYE_MIX_MAX = 4;
constexpr uint32_t ITEM_CODE_TERMINATOR = 0xC0000000;
constexpr uint32_t ITEM_CATEGORY_NONE = 11;
constexpr uint32_t ITEM_EQUIP_SPEC_ENTRIES = 7;

// Bag types.
enum : uint32_t {
    ITEM_BAG_TYPE_BASIC = 1,
    ITEM_BAG_TYPE_EQUIP = 2,
    ITEM_BAG_TYPE_3 = 3, // always bag slot 6
    ITEM_BAG_TYPE_4 = 4, // bag slots 7..20
    ITEM_BAG_TYPE_5 = 5, // always bag slot 5
    ITEM_BAG_TYPE_UNSET = 7,
};

// Item data flags the client interprets.
enum : uint32_t {
    ITEM_DATA_FLAG_VALUE_LINE = 0x1,
    ITEM_FLAG_COMPOSITE = 0x4,
    ITEM_DATA_FLAG_DEF_ALT = 0x40,
    ITEM_DATA_FLAG_NOT_PLAIN = 0x80,
    ITEM_DATA_FLAG_GROUND = 0x2000,
    ITEM_DATA_FLAG_TWO_HANDED = 0x200000,
    ITEM_DATA_FLAG_PVP = 0x10000000,
};

// Internal flags of an item record.
enum : uint32_t {
    ITEM_FLAG_INTERNAL_ASSIGNED = 0x1,
    ITEM_FLAG_INTERNAL_DETAIL_HIGH = 0x2,
    ITEM_FLAG_INTERNAL_INVENTORY = 0x4,
};

// UI notices posted by the item client and its message handlers.
enum : uint32_t {
    UI_MSG_ITEM_SRV13F = 0x100000E8,  // {0, value}
    UI_MSG_ITEM_SRV139 = 0x100000F1,  // value
    UI_MSG_ITEM_SRV13A = 0x100000F2,  // UiMsgItemPair
    UI_MSG_ITEM_SRV15F = 0x100000F5,  // item id
    UI_MSG_ITEM_SRV161A = 0x100000F6, // first item id
    UI_MSG_ITEM_DELETED = 0x100000F7, // deleted item id
    UI_MSG_ITEM_SRV161B = 0x100000F9, // first item id
    UI_MSG_ITEM_SRV167 = 0x100000FB,  // five words
    UI_MSG_ITEM_SRV168 = 0x100000FC,
    UI_MSG_ITEM_SRV169 = 0x100000FD,
    UI_MSG_ITEM_SRV16A = 0x100000FE,
    UI_MSG_ITEM_SRV16B = 0x100000FF,  // value
    UI_MSG_ITEM_SRV158 = 0x10000101,  // UiMsgItemTome
    UI_MSG_ITEM_CHANGED = 0x10000104, // item id
    UI_MSG_ITEM_SRV16E = 0x10000106,  // five words
    UI_MSG_ITEM_SRV16D = 0x10000107,  // {first, second}
    UI_MSG_ITEM_SRV16F = 0x10000108,
    UI_MSG_ITEM_SRV170 = 0x10000109,
    UI_MSG_ITEM_SRV171 = 0x1000010A, // value
};
// The two words of a forwarded pair. The game screen hands UI_MSG_ITEM_SRV13A on to the book
// window, which reads it as {book item, speech file}.
struct UiMsgItemPair {
    uintptr_t first;
    uintptr_t second;
};

// A tome was used: the game screen hands it on as the tome window's create record.
struct UiMsgItemTome {
    uintptr_t item;
    uintptr_t profession;
    uintptr_t elite; // 1 for a tome of elite skills
};

// An equip spec entry and block as the windows read them (200 bytes), and the
// record an inventory keeps (with its valid word, 204 bytes).
struct ItemEquipSpecEntry {
    uint32_t equipSlot;
    uint32_t pvpItemIndex;
    uint32_t unlockCount; // at most 3
    uint32_t unlockIds[ITEM_UPGRADE_SLOTS];
    uint32_t color;
};
static_assert(sizeof(ItemEquipSpecEntry) == 28);
struct ItemEquipSpecBlock {
    uint32_t count; // at most 7
    ItemEquipSpecEntry entries[ITEM_EQUIP_SPEC_ENTRIES];
};
static_assert(sizeof(ItemEquipSpecBlock) == 200);
struct ItemEquipSpec {
    ItemEquipSpecBlock block;
    uint32_t valid; // 1 once the server's equip spec arrived
};
static_assert(sizeof(ItemEquipSpec) == 204);

// The item data record the windows read.
struct ItemData {
    uint32_t fileId; // 31 bits used
    uint8_t type;    // below ITEM_TYPES
    uint8_t variant;
    uint16_t dye;
    uint32_t value; // unit value in gold
    uint32_t flags; // item data flags
};

// ---- Lifetime ----

uintptr_t ItemCliCreateContext();
void ItemCliDestroyContext(uintptr_t context);
void ItemCliRegisterContext();
// The server messages' handlers (unregistering removes them).
void ItemCliRegisterMessages();
void ItemCliUnregisterMessages();
// End of a game: every inventory, bag and item goes; file table and market lists emptied.
void ItemCliReset();
void ItemCliEnableFileTracking();

// ---- Item types ----

uint32_t ItemGetTypeEquipSlot(uint32_t type);
uint32_t ItemTypeGetUseKind(uint32_t type);
uint32_t ItemTypeGetNameText(uint32_t type);
uint32_t ItemTypeGetLabelText(uint32_t type);
uint32_t ItemTypeGetCompat(uint32_t type);
bool ItemTypeMatchesUpgradeTarget(uint32_t target, uint32_t baseType);
bool ItemTypeAcceptsComponentFlags(uint32_t componentFlags, uint32_t baseType, uint32_t baseFlags,
                                   bool strict);
bool ItemCliCanUpgrade(uint32_t baseItemId, uint32_t componentItemId);

// ---- Accessors (item ids unless stated). An id that names no item, or an item without its
// detail where the detail is needed, is logged and answers the default. ----

bool ItemCliValidate(uint32_t itemId);
// Null when the item does not exist.
const ItemData* ItemCliGetData(uint32_t itemId);
uint32_t ItemCliGetQuantity(uint32_t itemId);
uint32_t ItemCliGetFormula(uint32_t itemId);
uint32_t ItemCliGetFormulaArg(uint32_t itemId);
uint32_t ItemCliGetItemByte78(uint32_t itemId); // equip-set mask
uint32_t ItemCliGetEquipSlotOf(uint32_t itemId);
uint32_t ItemCliGetItemBagIndex(uint32_t itemId);
uint32_t ItemCliGetEquipSlot(uint32_t itemId);
uint32_t ItemCliGetItemInventory(uint32_t itemId);
void ItemCliGetBagItemSlot(uint32_t itemId, uint32_t* bagSlot, uint32_t* count);
bool ItemCliIsPlainSingle(uint32_t itemId);
bool ItemCliTestFlag4(uint32_t itemId);
bool ItemCliGetItemDef(uint32_t itemId, uint32_t* def);
bool ItemCliGetItemDefAlt(uint32_t itemId, uint32_t* def);
bool ItemCliTestDetailFlag(uint32_t itemId);
uint32_t ItemCliGetItemCategory(uint32_t itemId);
uint32_t ItemCliGetUseKind(uint32_t itemId);
bool ItemCliCanUse(uint32_t itemId);
uint32_t ItemCliGetTypeEquipSlot(uint32_t type);
uint32_t ItemCliGetDamageType(uint32_t itemId);
uint32_t ItemCliGetModifier592(uint32_t itemId);
uint32_t ItemCliGetModifier603(uint32_t itemId);
uint32_t ItemCliGetModifier606(uint32_t itemId);
uint32_t ItemCliGetModifier598(uint32_t itemId);
uint32_t ItemCliGetModifier648(uint32_t itemId);
uint32_t ItemCliGetModifierColor614(uint32_t itemId);
uint32_t ItemCliGetColorComponents(uint32_t itemId, uint32_t* components);
uint32_t ItemCliGetBookIndex(uint32_t itemId);
// texts: four pointers into the record, valid until the next change; empty texts when absent.
bool ItemCliGetBookPageText(uint32_t itemId, uint32_t column, const char16_t* texts[4]);
uint32_t ItemCliGetPvpItemIndex(uint32_t itemId);
// A coded text in the text system's scratch buffer.
const char16_t* ItemCliGetElementName(uint32_t element);
// The item's code words (terminator included); null and 0 without the detail.
const uint32_t* ItemCliGetCode(uint32_t itemId, uint32_t* count);

bool ItemCliHasPlayerInventory();
uint32_t ItemCliGetPlayerInventory();
uint32_t ItemCliGetGold();
uint32_t ItemCliGetStorageGold();
uint32_t ItemCliGetInventoryWord24(); // attached type-4 bags
uint32_t ItemCliGetInventoryWord33(); // active equip set
bool ItemCliIsCarriedBag(int32_t bagSlot);
uint32_t ItemCliGetBagSlotId(int32_t bagSlot);
uint32_t ItemCliGetBagUsedCount(int32_t bagSlot);
uint32_t ItemCliGetBagItem(int32_t bagSlot);
uint32_t ItemCliGetBagSlotCount(int32_t bagSlot);
// ids: room for ItemCliGetBagSlotCount ids; returns the count written.
uint32_t ItemCliGetBagInfo(int32_t bagSlot, uint32_t* ids, uint32_t maxIds);
void ItemCliGetEquipSet(uint32_t set, uint32_t pair[2]);
uint32_t ItemCliGetEquippedItem(uint32_t inventoryId, uint32_t slot, uint32_t* state);
void ItemCliListItems(uint32_t inventoryId, uint32_t max, uint32_t* ids, uint32_t* count);
uint32_t ItemCliEnumInventoryItems(uint32_t definition, uint32_t prevItemId);

// ---- Requests (true when the message went out) ----

bool ItemCliSendMsg6C(uint32_t itemId);
bool ItemCliSendMsg6D(uint32_t sourceItemId, uint32_t targetItemId, uint32_t value);
bool ItemCliUseItemOnPage(uint32_t sourceItemId, uint32_t page, int32_t bagSlot, uint32_t value);
bool ItemCliSendMsg70(uint32_t itemId);
bool ItemCliMixDye(uint32_t targetItemId, uint32_t count, const uint32_t* dyeItemIds);
bool ItemCliPutBagInUse(uint32_t itemId, int32_t bagSlot);
bool ItemCliApplyItem(uint32_t sourceItemId, uint32_t targetItemId);
bool ItemCliSendMsg74(uint32_t itemId, uint32_t value);
bool ItemCliSendMsg77(uint32_t itemId);
bool ItemCliSendMsg79(uint32_t itemId, int32_t bagSlot, uint32_t slot);
bool ItemCliSendMsg7A(int32_t bagSlot);
bool ItemCliSendMsg7B(int32_t bagSlot, int32_t value);
bool ItemCliSendMsg7C(uint32_t itemId, uint32_t quantity, int32_t bagSlot, uint32_t slot);
bool ItemCliMoveToInventory(uint32_t sourceItemId, uint32_t targetInventoryId,
                            uint32_t targetItemId);
bool ItemCliSendMsg7F();
bool ItemCliSendMsg80();
bool ItemCliSendMsg81();
bool ItemCliSendMsg82(uint32_t value);
bool ItemCliSendMsg83(uint32_t first, uint32_t second);
bool ItemCliStoreBag(uint32_t itemId, int32_t bagSlot, uint32_t slot);
bool ItemCliSendMsg85(uint32_t itemId);
bool ItemCliSendMsg86(uint32_t value, uint32_t upgradeItemId);
bool ItemCliSendMsg87(uint32_t targetInventoryId, uint32_t targetItemId);
bool ItemCliSendMsg88();
bool ItemCliSendMsg89();
bool ItemCliSetEquipColor(uint32_t equipSlot, uint32_t color);
bool ItemCliSetPvpItem(uint32_t inventoryId, uint32_t pvpItemIndex, uint32_t unlockCount,
                       const uint32_t* unlockIds, uint32_t color, uint32_t equipSlot,
                       uint32_t slotValue);
// The equip spec request, for the inventory operations.
void ItemCliSendMsg8C(uint32_t inventoryId);

// What the item client and its ground items ask of the agent views and composite models.
// The null record logs once and does nothing (no view, no files).
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default,
// `NULL_ITEM_VIEWS` in `itcliops.cpp`, fails each call and logs once.
struct ItemCliViewProcs {
    void (*itemViewRefresh)(uint32_t agentId);
    void (*itemViewRemoveAll)(uint32_t agentId, uint32_t takerAgentId);
    void (*itemViewCreate)(uint32_t agentId, uint32_t itemId);
    void (*itemViewSetValue)(uint32_t agentId, uint32_t value);
    void (*itemViewRemove)(uint32_t agentId);
    // Message 0x16C: the item agent about to appear will come out of the source agent (a
    // gadget opening, a body falling), so its view waits for the source's animation.
    void (*itemExpectAppearance)(uint32_t itemAgent, uint32_t sourceAgent);
    void (*compositeForgetItem)(uint32_t itemId);
    // Up to max file ids of the item composite with that file id; returns the count.
    uint32_t (*compositeGetManifestFiles)(uint32_t fileId, uint32_t max, uint32_t* ids);
};
void ItemCliSetViewProcs(const ItemCliViewProcs* procs); // null restores the failing record
const ItemCliViewProcs& ItemCliGetViewProcs();
const ItemCliViewProcs* ItemCliNullViewProcs();
