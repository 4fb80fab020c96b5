/*
 * Keeps the items to be bought with their counts, and reaches the account, the store table and the
 * message system through s_procs, except for the edition lookup. Add, SetCount, Remove and
 * RemapEditions change an entry first and then broadcast it, while Empty announces its entries
 * before clearing them. The featured discount item is kept in step with the entries, and
 * IsDiscounted reads it together with the promotion flags and the discount state. Remove calls
 * itself for entries whose needs went with the removed one.
 */
#include "ui/store/storecart.h"

#include "base/rtl/log.h"
#include "event/frame/frame.h"
#include "text/decode.h"
#include "const/consttext.h"
#include "net/cli/gcaccount.h"
#include "ui/store/storeexchange.h"

#include <cstdint>

namespace storecart {

void DefBroadcast(uint32_t msg, void* p1) {
    FrameBroadcastMsg(msg, p1, nullptr);
}
uint64_t DefAccessA(uint32_t expanded) {
    return GcGetAccountAccessA(expanded);
}
uint64_t DefAccessB(uint32_t expanded) {
    return GcGetAccountAccessB(expanded);
}
uint16_t DefValue(uint16_t id) {
    return GcGetAccountValue(id);
}
constexpr StoreCartProcs DEFAULT_PROCS{
    .Broadcast = DefBroadcast,
    .GcGetAccountAccessA = DefAccessA,
    .GcGetAccountAccessB = DefAccessB,
    .GcGetAccountValue = DefValue,
    .ConstStoreGet = ConstStoreGet,
    .ConstStoreGetCategory = ConstStoreGetCategory,
    .ConstStoreGetSorted = ConstStoreGetSorted,
    .GcGetHomeTerritory = GcGetHomeTerritory,
    .TextGetLanguage = TextGetLanguage,
};
// Constant-initialized from a constexpr table, so it can be used even while other static objects
// are being constructed.
StoreCartProcs s_procs = DEFAULT_PROCS;

// The discount group, in order of preference.
constexpr uint32_t DISCOUNT_GROUP[] = {14, 7, 8, 9, 10, 11, 12, 31, 32, 33, 34, 35, 36};
// Items tested again after every removal, in this order.
constexpr uint32_t DEPENDENTS[] = {87, 88, 89, 84, 80, 85, 81, 82, 86, 83, 74, 75, 76,
                                   77, 78, 79, 73, 71, 72, 70, 68, 69, 61, 58, 59, 60,
                                   62, 19, 56, 17, 49, 50, 51, 52, 53, 55, 57};

bool InDiscountGroup(uint32_t item) {
    for (uint32_t g : DISCOUNT_GROUP)
        if (g == item)
            return true;
    return false;
}

// Carries the number itself in the pointer; receivers must convert it back and never dereference
// it.
void* Param(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t(value));
}

} // namespace storecart
using namespace storecart;

void StoreCartInstall(const StoreCartProcs* procs) {
    // The table is copied, so the caller's struct need not outlive the call.
    s_procs = procs ? *procs : DEFAULT_PROCS;
}
const StoreCartProcs& StoreCartSvc() {
    return s_procs;
}

// The constant table's rule: territory 2 has an edition per language, the others share 1.
uint32_t StoreEditionOf(uint32_t territory, uint32_t language) {
    // Asks the table directly, so an installed StoreCartProcs does not change the edition.
    return ConstStoreGetSlotCount(territory, language);
}

uint32_t StoreItemMaxCount(const ConstStoreItem& record) {
    // The second byte is the maximum and the lowest the category: 0x0503 means at most 5 units in
    // category 3.
    return (record.category >> 8) & 0xFF;
}
uint32_t StoreItemCategory(const ConstStoreItem& record) {
    return record.category & 0xFF;
}
uint32_t StoreItemEdition(const ConstStoreItem& record) {
    return record.value0;
}

bool StoreCategoryRun(uint32_t category, uint32_t* first, uint32_t* end) {
    uint32_t a = 0, b = 0;
    *first = *end = 0;
    // The table holds at most one record per store item: a longer run is no list to walk.
    if (!s_procs.ConstStoreGetCategory(category, &a, &b) || b < a)
        return false;
    *first = a;
    *end = b - a > STORE_ITEMS ? a + STORE_ITEMS : b;
    // An empty run with equal ends also gives true, and a loop over it does nothing. The cut
    // cannot wrap: a + 100 is used only when b lies beyond it.
    return true;
}

StoreCart::StoreCart() : m_entries(32) {}

// An index holds only until the next removal, which may move another entry into its place.
int32_t StoreCart::Find(uint32_t item) const {
    for (uint32_t i = 0; i < m_entries.Count(); ++i)
        if (m_entries[i].item == item)
            return int32_t(i);
    return -1;
}

uint32_t StoreCart::Count(uint32_t item) const {
    const int32_t index = Find(item);
    return index < 0 ? 0 : m_entries[uint32_t(index)].count;
}

uint64_t StoreCart::TotalUnits() const {
    // 64 bits, because a single count may already reach UINT32_MAX.
    uint64_t units = 0;
    for (const Entry& e : m_entries)
        units += e.count;
    return units;
}

// Leaves m_featured as it was when no group item is in the cart, so Remove clears it before
// calling.
void StoreCart::FeatureFirstInCart() {
    for (uint32_t g : DISCOUNT_GROUP) {
        if (Find(g) >= 0) {
            m_featured = g;
            return;
        }
    }
}

bool StoreCart::Add(uint32_t item) {
    if (item >= STORE_ITEMS) {
        LogMsg(LOG_ERROR, "Store: item %u is not a store item", unsigned(item));
        return false;
    }
    const int32_t index = Find(item);
    if (index >= 0) {
        Entry& e = m_entries[uint32_t(index)];
        // A count at its top stays there instead of wrapping to 0; the message is still sent.
        if (e.count != UINT32_MAX)
            ++e.count;
        // The message points at this local, so receivers must copy the values before the broadcast
        // returns.
        StoreCartItemCount change{item, e.count};
        s_procs.Broadcast(STORE_MSG_ITEM_COUNT, &change);
        return true;
    }
    m_entries.Add(Entry{item, 1});
    // The entry is already in the list, so the search can pick it: with 31 featured, adding 7
    // features 7, while adding 32 keeps 31.
    if (InDiscountGroup(item)) {
        if (m_featured == STORE_ITEM_NONE)
            m_featured = item;
        else
            FeatureFirstInCart();
    }
    s_procs.Broadcast(STORE_MSG_ITEM_ADDED, Param(item));
    return true;
}

bool StoreCart::SetCount(uint32_t item, uint32_t count) {
    const int32_t index = Find(item);
    if (index < 0) {
        LogMsg(LOG_ERROR, "Store: item %u is not in the cart", unsigned(item));
        return false;
    }
    // The item's own entry is left out; otherwise units already held would lower the limit for the
    // new count. An allowance of 0 leaves the entry in the cart with count 0.
    const uint32_t allowed = Allowance(item, false);
    Entry& e = m_entries[uint32_t(index)];
    e.count = count < allowed ? count : allowed;
    StoreCartItemCount change{item, e.count};
    s_procs.Broadcast(STORE_MSG_ITEM_COUNT, &change);
    return true;
}

bool StoreCart::Remove(uint32_t item) {
    const int32_t index = Find(item);
    if (index < 0) {
        LogMsg(LOG_ERROR, "Store: item %u is not in the cart", unsigned(item));
        return false;
    }
    // Entry order is not kept, so indexes found earlier are stale from here on.
    m_entries.RemoveAtUnordered(uint32_t(index));
    if (m_featured == item) {
        m_featured = STORE_ITEM_NONE;
        FeatureFirstInCart();
    }
    s_procs.Broadcast(STORE_MSG_ITEM_REMOVED, Param(item));
    // Each removal takes one entry away, so this ends. A dependent goes only when something
    // it needs went: a cart over its unit limit is no reason to drop what it holds.
    for (uint32_t dependent : DEPENDENTS) {
        if (Find(dependent) < 0)
            continue;
        const uint32_t reason = ItemReason(dependent);
        // An item that has merely reached its limit stays. The nested call walks the whole list
        // again, which catches dependents already passed: 19 is tested before 17, yet goes when 17
        // goes.
        if (reason != STORE_ADD_OK && reason != STORE_ADD_NOTHING_MORE)
            Remove(dependent);
    }
    return true;
}

void StoreCart::Empty() {
    // Receivers still find the full cart during these messages, and must not change it while the
    // loop runs.
    for (const Entry& e : m_entries)
        s_procs.Broadcast(STORE_MSG_ITEM_REMOVED, Param(e.item));
    m_entries.Clear();
    s_procs.Broadcast(STORE_MSG_ITEM_REMOVED, Param(UINT32_MAX));
    // State 2 is set only if a discount item was featured and no discount was noted;
    // m_discountSeen is not reset anywhere in this class.
    if (m_featured != STORE_ITEM_NONE) {
        m_featured = STORE_ITEM_NONE;
        if (!m_discountSeen)
            m_discountState = 2;
    }
}

void StoreCart::SetPhoneItem(uint32_t item) {
    m_phoneItem = item;
    s_procs.Broadcast(STORE_MSG_PAY_BY_PHONE, Param(item));
}

uint32_t StoreCart::PhoneProduct() const {
    return StoreProductId(m_phoneItem);
}

void StoreCart::NoteDiscount(float discountAmount) {
    // Zero, negative and NaN amounts change nothing, and a discount once noted stays noted.
    if (discountAmount > 0.0f)
        m_discountSeen = 1;
}

bool StoreCart::IsListed(uint32_t) {
    return false;
}

bool StoreCart::IsDiscounted(uint32_t item, bool withCart) const {
    if (InDiscountGroup(item)) {
        // Flag 0x10 discounts the whole group whatever the cart holds; without it, 0x4 is
        // required.
        if (m_promoFlags & 0x10)
            return true;
        if (!(m_promoFlags & 0x4))
            return false;
        if (!withCart)
            return true;
        if (m_discountState == 2)
            return item == m_featured || m_featured == STORE_ITEM_NONE;
        // Outside state 2 the featured item pays full price and the next group item in the cart
        // gets the discount: with 7, 8 and 9 held, only 8.
        if (item == m_featured)
            return false;
        for (uint32_t g : DISCOUNT_GROUP) {
            if (g == m_featured)
                continue;
            if (Find(g) >= 0)
                return g == item;
        }
        // With only the featured item held, another group item would be the discounted one.
        return m_featured != STORE_ITEM_NONE;
    }
    // These items depend on flags alone; a nonzero masked value converts to true.
    switch (item) {
    case 17:
    case 63:
        return m_promoFlags & 0x10;
    case 19:
        return m_promoFlags & 0x2000;
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 87:
        return m_promoFlags & 0x800;
    case 61:
        return m_promoFlags & (0x8 | 0x2000);
    case 70:
    case 79:
    case 98:
        return m_promoFlags & 0x1000;
    default:
        return false;
    }
}

void StoreCart::RemapEditions() {
    const uint32_t wanted = StoreEditionOf(s_procs.GcGetHomeTerritory(), s_procs.TextGetLanguage());
    // The first entry stands for the whole cart: if its edition fits, nothing is changed or sent.
    // An empty cart goes on to the closing message.
    if (m_entries.Count()) {
        const ConstStoreItem* first = s_procs.ConstStoreGet(m_entries[0].item);
        if (first && StoreItemEdition(*first) == wanted)
            return;
    }
    for (Entry& e : m_entries) {
        const ConstStoreItem* record = s_procs.ConstStoreGet(e.item);
        uint32_t first = 0, end = 0;
        if (!record || !StoreCategoryRun(StoreItemCategory(*record), &first, &end))
            continue;
        const uint32_t product = StoreProductId(e.item);
        for (uint32_t pos = first; pos < end; ++pos) {
            const ConstStoreItem* other = s_procs.ConstStoreGetSorted(pos);
            // A record must name its own table row; anything else is not a store item.
            if (!other || other->id >= STORE_ITEMS || s_procs.ConstStoreGet(other->id) != other)
                continue;
            const uint32_t edition = StoreItemEdition(*other);
            // Edition 0 fits every language, and the first fitting record in sorted order is
            // taken.
            if (StoreProductId(other->id) != product || (edition != wanted && edition != 0))
                continue;
            // Two entries of one product would break the one-entry-per-item rule.
            if (other->id != e.item && Find(other->id) >= 0)
                break;
            // Both ids are saved, and the featured item compared, before e.item is overwritten.
            // The count carries over to the new item.
            StoreCartReplaced change{e.item, other->id};
            if (m_featured == e.item)
                m_featured = other->id;
            e.item = other->id;
            s_procs.Broadcast(STORE_MSG_ITEM_REPLACED, &change);
            break;
        }
    }
    s_procs.Broadcast(STORE_MSG_ITEMS_REPLACED, nullptr);
}
