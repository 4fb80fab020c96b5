/*
 * Keeps, for each element, a linked list of the player's carried material stacks in ascending size
 * and a running total. The lists share one pool of nodes and link by index, so links stay valid
 * when the pool grows, and freed nodes are used again. The public functions find the item's
 * element from its data, then change or read that element's list. Until the cache is created they
 * change nothing and return 0 or false.
 */
#include "ui/game/items/vendor/vnelementcache.h"

#include "base/rtl/log.h"
#include "game/item/itcli.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {
namespace vnelementcache {

const VnElementCacheProcs s_defaults = {
    .itemData = ItemCliGetData,
    .itemQuantity = ItemCliGetQuantity,
    .itemElement = ItemCliGetModifier592,
    .itemFlag4 = ItemCliTestFlag4,
    .playerInventory = ItemCliGetPlayerInventory,
    .listItems = ItemCliListItems,
};
// Never null: VnElementCacheInstall puts the defaults in place of a null argument.
const VnElementCacheProcs* s_procs = &s_defaults;

constexpr uint32_t POOL_RESERVE = 18;
constexpr uint32_t FREE_RESERVE = 64;

struct Node {
    uint32_t item = 0;
    // The size at the time of insertion, not the live one: Update compares against it and Unlink
    // takes it off the total.
    uint32_t quantity = 0;
    uint32_t next = 0; // 0: end
};
struct Entry {
    uint64_t total = 0; // wide so that no sum of stacks wraps
    uint32_t first = 0;
};

// Node 0 is reserved, so that index 0 means "none".
class CElementTable {
  public:
    CElementTable() {
        m_pool.reserve(POOL_RESERVE);
        m_pool.emplace_back();
        m_free.reserve(FREE_RESERVE);
    }

    uint64_t Total(uint32_t element) const { return m_entries[element].total; }

    // The cursor is the pool index of the next node, so a list must not change during a walk that
    // is to meet each stack once. The element is not checked here; the public functions do that.
    uint32_t Enum(uint32_t element, int32_t* cursor) const {
        if (*cursor < 0)
            return 0;
        const uint32_t index = *cursor == 0 ? m_entries[element].first : uint32_t(*cursor);
        if (!index || index >= m_pool.size()) {
            *cursor = VN_ELEMENT_CURSOR_END;
            return 0;
        }
        const Node& n = m_pool[index];
        *cursor = n.next ? int32_t(n.next) : VN_ELEMENT_CURSOR_END;
        return n.item;
    }

    bool Add(uint32_t element, uint32_t item) {
        uint32_t prev = 0;
        if (Find(element, item, &prev))
            return false; // held already: a second node would hand the stack over twice
        // TakeNode may grow the pool, so it has to finish before Insert takes a reference to a
        // link inside a node.
        Insert(element, item, TakeNode());
        return true;
    }

    bool Update(uint32_t element, uint32_t item) {
        uint32_t prev = 0;
        const uint32_t index = Find(element, item, &prev);
        if (!index || m_pool[index].quantity == s_procs->itemQuantity(item))
            return false;
        // Unlink must come first: it subtracts the old size, which Insert then overwrites. A stack
        // going from 2 to 7 takes a total of 12 to 10 and then 17.
        Unlink(element, prev, index);
        Insert(element, item, index);
        return true;
    }

    bool Remove(uint32_t element, uint32_t item) {
        uint32_t prev = 0;
        const uint32_t index = Find(element, item, &prev);
        if (!index)
            return false;
        Unlink(element, prev, index);
        // A cleared node that is read through an old cursor gives item 0 and ends the walk.
        m_pool[index] = Node{};
        m_free.push_back(index);
        return true;
    }

  private:
    uint32_t TakeNode() {
        if (!m_free.empty()) {
            const uint32_t index = m_free.back();
            m_free.pop_back();
            return index;
        }
        m_pool.emplace_back();
        return uint32_t(m_pool.size() - 1);
    }

    // Equal stacks keep their order of arrival: the new one goes after them.
    void Insert(uint32_t element, uint32_t item, uint32_t index) {
        Entry& e = m_entries[element];
        const uint32_t q = s_procs->itemQuantity(item);
        uint32_t prev = 0;
        // With stacks 2, 5, 9 and a new 5, the loop stops with prev at the old 5, so the new node
        // lands before the 9.
        for (uint32_t i = e.first; i && m_pool[i].quantity <= q; i = m_pool[i].next)
            prev = i;
        uint32_t& link = prev ? m_pool[prev].next : e.first;
        // The node takes over the old link before the link is pointed at it; the other way round
        // it would link to itself.
        m_pool[index] = Node{item, q, link};
        link = index;
        e.total += q;
    }

    // prev must be the node right before index, or 0 when index is the first; Find delivers both.
    void Unlink(uint32_t element, uint32_t prev, uint32_t index) {
        Entry& e = m_entries[element];
        uint32_t& link = prev ? m_pool[prev].next : e.first;
        link = m_pool[index].next;
        m_pool[index].next = 0;
        e.total -= m_pool[index].quantity;
    }

    uint32_t Find(uint32_t element, uint32_t item, uint32_t* prev) const {
        *prev = 0;
        for (uint32_t i = m_entries[element].first; i; i = m_pool[i].next) {
            if (m_pool[i].item == item)
                return i;
            *prev = i;
        }
        return 0;
    }

    Entry m_entries[VN_ELEMENTS];
    std::vector<Node> m_pool;
    std::vector<uint32_t> m_free;
};

std::unique_ptr<CElementTable> s_elementTable;

// A material's element, VN_ELEMENTS for anything else. The element comes from the item's
// data, so an unknown one makes the item no material rather than an error.
uint32_t MaterialElement(uint32_t itemId) {
    const ItemData* d = itemId ? s_procs->itemData(itemId) : nullptr;
    if (!d || d->type != VN_ITEM_TYPE_MATERIAL)
        return VN_ELEMENTS;
    const uint32_t element = s_procs->itemElement(itemId);
    return element < VN_ELEMENTS ? element : VN_ELEMENTS;
}

CElementTable* Table(const char* op) {
    if (!s_elementTable)
        LogMsg(LOG_ERROR, "Material element cache: %s without a cache", op);
    return s_elementTable.get();
}

} // namespace vnelementcache
} // namespace

void VnElementCacheInstall(const VnElementCacheProcs* procs) {
    vnelementcache::s_procs = procs ? procs : &vnelementcache::s_defaults;
}

bool VnElementCacheCreate() {
    using namespace vnelementcache;
    if (s_elementTable) {
        LogMsg(LOG_ERROR, "Material element cache: made while one exists");
        return false;
    }
    // The table is stored before the fill, because VnElementCacheAddItem works on s_elementTable.
    s_elementTable = std::make_unique<CElementTable>();
    uint32_t ids[VN_ELEMENT_CACHE_MAX_ITEMS] = {};
    uint32_t count = 0;
    s_procs->listItems(s_procs->playerInventory(), VN_ELEMENT_CACHE_MAX_ITEMS, ids, &count);
    for (uint32_t i = 0; i < count && i < VN_ELEMENT_CACHE_MAX_ITEMS; ++i)
        VnElementCacheAddItem(ids[i]);
    return true;
}

void VnElementCacheDestroy() {
    vnelementcache::s_elementTable.reset();
}

bool VnElementCacheExists() {
    return vnelementcache::s_elementTable != nullptr;
}

uint32_t VnElementCacheGetTotal(uint32_t element) {
    using namespace vnelementcache;
    CElementTable* t = Table("total");
    if (!t || element >= VN_ELEMENTS)
        return 0;
    const uint64_t total = t->Total(element);
    // Two stacks of 0xF0000000 add up to 0x1E0000000 and read as UINT32_MAX; the stored total
    // stays exact.
    return total <= UINT32_MAX ? uint32_t(total) : UINT32_MAX;
}

uint32_t VnElementCacheEnumItems(uint32_t element, int32_t* cursor) {
    using namespace vnelementcache;
    CElementTable* t = Table("walk");
    if (!t || !cursor || element >= VN_ELEMENTS)
        return 0;
    return t->Enum(element, cursor);
}

bool VnElementCacheAddItem(uint32_t itemId) {
    using namespace vnelementcache;
    CElementTable* t = Table("add");
    const uint32_t element = MaterialElement(itemId);
    return t && element < VN_ELEMENTS && t->Add(element, itemId);
}

bool VnElementCacheUpdateItem(uint32_t itemId) {
    using namespace vnelementcache;
    CElementTable* t = Table("update");
    if (!t || !s_procs->itemFlag4(itemId))
        return false;
    const uint32_t element = MaterialElement(itemId);
    return element < VN_ELEMENTS && t->Update(element, itemId);
}

bool VnElementCacheRemoveItem(uint32_t itemId) {
    using namespace vnelementcache;
    CElementTable* t = Table("remove");
    // The list is found from the item's present data, so the item service must still know the item
    // when it is removed.
    const uint32_t element = MaterialElement(itemId);
    return t && element < VN_ELEMENTS && t->Remove(element, itemId);
}

uint32_t VnElementCacheElementOf(uint32_t itemId) {
    return vnelementcache::MaterialElement(itemId);
}
