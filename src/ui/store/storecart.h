// The store's shopping cart: what the player is about to buy, with the catalogue's currency
// and discount state, the promotion flags the store was opened with, the item chosen for a
// phone purchase and the featured item of the discount offer. Every change is announced with
// a store message so that the store frame and its pages follow it. How many units of an item
// may still be bought is decided by the allowance rules, which read the account's access
// masks and values on every call.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

struct ConstStoreItem;

constexpr uint32_t STORE_ITEMS = 100;
constexpr uint32_t STORE_ITEM_NONE = 100;
// Once the cart holds this many units in all, every add is refused.
constexpr uint32_t STORE_CART_MAX_UNITS = 128;

// Store messages, broadcast only while the store frame exists.
enum : uint32_t {
    STORE_MSG_ITEM_ADDED = 0x20000000,      // p1: item
    STORE_MSG_CATEGORY_SHOWN = 0x20000001,  // p1: category
    STORE_MSG_PURCHASE_RESULT = 0x20000002, // p1: success flag
    STORE_MSG_STORE_RESET = 0x20000003,
    STORE_MSG_GET_CART = 0x20000004,
    STORE_MSG_GET_CATEGORY = 0x20000005,
    STORE_MSG_FILE_READY = 0x20000006,
    STORE_MSG_SHOW_ITEM = 0x20000007,
    STORE_MSG_PAY_BY_PHONE = 0x20000008, // p1: item
    STORE_MSG_PURCHASE_WAIT = 0x20000009,
    STORE_MSG_ITEM_REMOVED = 0x2000000A, // p1: item, or -1 after an emptying
    STORE_MSG_ITEM_COUNT = 0x2000000B,   // p1: StoreCartItemCount
    STORE_MSG_OPEN_CATEGORY = 0x2000000C,
    STORE_MSG_SHOW_PROMO = 0x2000000D,
    STORE_MSG_ITEM_REPLACED = 0x2000000E, // p1: StoreCartReplaced
    STORE_MSG_ITEMS_REPLACED = 0x2000000F,
    STORE_MSG_ACCOUNT_PAGE = 0x20000010,
};

struct StoreCartItemCount {
    uint32_t item, count;
};
struct StoreCartReplaced {
    uint32_t oldItem, newItem;
};

// Reasons of StoreCartCanAdd.
enum : uint32_t {
    STORE_ADD_OK = 0,
    STORE_ADD_NOTHING_MORE = 1,
    STORE_ADD_NEEDS_CAMPAIGN = 2,
    STORE_ADD_NEEDS_FIRST_CAMPAIGN = 3,
    STORE_ADD_NEEDS_PREREQUISITE = 4,
    STORE_ADD_CART_FULL = 5,
};

// Campaign groups of the cart (StoreCartHasCampaign); STORE_GROUP_ANY names every group.
enum : uint32_t {
    STORE_GROUP_2 = 0x2,
    STORE_GROUP_4 = 0x4,
    STORE_GROUP_8 = 0x8,
    STORE_GROUP_10 = 0x10,
    STORE_GROUP_ANY = 0xFFFFFFFF,
};

// What the cart reads and tells; the defaults are the real services. Null puts them back.
// Only tests install their own. The default, `DEFAULT_PROCS` in `storecart.cpp`, calls the real
// services.
struct StoreCartProcs {
    void (*Broadcast)(uint32_t msg, void* p1);
    uint64_t (*GcGetAccountAccessA)(uint32_t expanded);
    uint64_t (*GcGetAccountAccessB)(uint32_t expanded);
    uint16_t (*GcGetAccountValue)(uint16_t id);
    const ConstStoreItem* (*ConstStoreGet)(uint32_t index);
    bool (*ConstStoreGetCategory)(uint32_t category, uint32_t* first, uint32_t* end);
    const ConstStoreItem* (*ConstStoreGetSorted)(uint32_t position);
    uint32_t (*GcGetHomeTerritory)();
    uint32_t (*TextGetLanguage)();
};
void StoreCartInstall(const StoreCartProcs* procs);

// The store edition of a home territory and text language.
uint32_t StoreEditionOf(uint32_t territory, uint32_t language);
// The maximum count and category bytes and the edition of a store record.
uint32_t StoreItemMaxCount(const ConstStoreItem& record);
uint32_t StoreItemCategory(const ConstStoreItem& record);
uint32_t StoreItemEdition(const ConstStoreItem& record);
// The positions [first, end) of a category's records in the category-sorted order, cut to the
// store table's size; false (and an empty run) when the category has none or its run is
// reversed.
bool StoreCategoryRun(uint32_t category, uint32_t* first, uint32_t* end);

class StoreCart {
  public:
    struct Entry {
        uint32_t item;
        uint32_t count;
    };

    StoreCart();

    // Adds one unit; an item already in the cart only gets its count raised (callers check
    // the allowance first). An item outside the store table is refused with false.
    bool Add(uint32_t item);
    // The count becomes the smaller of count and the allowance without the cart. False when
    // the item is not in the cart.
    bool SetCount(uint32_t item, uint32_t count);
    // Removes the entry and then every dependent item that may no longer be bought. False
    // when the item is not in the cart.
    bool Remove(uint32_t item);
    void Empty();

    uint32_t Count(uint32_t item) const;
    int32_t Find(uint32_t item) const;
    uint32_t EntryCount() const { return m_entries.Count(); }
    const Entry& EntryAt(uint32_t index) const { return m_entries[index]; }
    // Units of every entry together.
    uint64_t TotalUnits() const;

    void SetPhoneItem(uint32_t item);
    uint32_t PhoneItem() const { return m_phoneItem; }
    uint32_t PhoneProduct() const;

    void SetPromoFlags(uint32_t flags) { m_promoFlags = flags; }
    uint32_t HasPromo(uint32_t mask) const { return m_promoFlags & mask; }
    // Notes a purchase result's discount amount; one above 0 marks a discount as seen.
    void NoteDiscount(float discountAmount);
    bool IsDiscounted(uint32_t item, bool withCart) const;
    // No store item is listed on the item pages.
    static bool IsListed(uint32_t item);
    // Swaps each entry for the same product of the edition of the current language.
    void RemapEditions();

    void SetCurrency(uint32_t currency) { m_currency = currency; }
    uint32_t Currency() const { return m_currency; }
    void SetDiscountState(uint32_t state) { m_discountState = state; }
    uint32_t DiscountState() const { return m_discountState; }
    uint32_t Featured() const { return m_featured; }
    uint32_t DiscountSeen() const { return m_discountSeen; }

    // Allowance rules. Without the cart, the item's own entry is left out of every rule, so
    // that setting the count of an item in the cart is never barred by that entry.
    uint32_t Allowance(uint32_t item, bool withCart) const;
    uint32_t CanAdd(uint32_t item) const;
    bool HasCampaign(uint32_t groups) const;

  private:
    void FeatureFirstInCart();
    // The add check without the cart's unit limit: what the item itself needs.
    uint32_t ItemReason(uint32_t item) const;

    CArray<Entry> m_entries;
    uint32_t m_phoneItem = STORE_ITEM_NONE;
    uint32_t m_currency = 0;
    uint32_t m_discountState = 0;
    uint32_t m_promoFlags = 0;
    uint32_t m_featured = STORE_ITEM_NONE;
    uint32_t m_discountSeen = 0;
};

// The cart's procedures, for the allowance rules.
const StoreCartProcs& StoreCartSvc();
