// Keyed hashes of small keys and byte strings, and the intrusive chained hash table built on
// CList: every node sits in the table's list of all nodes and in the list of its slot.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/str.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// One keyed byte hash serves every key size; the hashes reach no file or peer.
uint32_t HashKey32(const void* key); // 4 bytes
uint32_t HashKey64(const void* key); // 8 bytes
uint32_t HashKey96(const void* key); // 12 bytes

struct HashRecord {
    uint32_t hash;
};
// Hashes `bytes` bytes into record->hash and returns it.
uint32_t HashBytes(HashRecord* record, const void* data, size_t bytes);

// Embedded in every node of a hash table.
struct CHashLink {
    uint32_t m_hash = 0;
    CLink m_linkToFull;
    CLink m_linkToSlot;
};

constexpr unsigned HASH_DEFAULT_SLOTS = 8;
constexpr unsigned HASH_DEFAULT_MAX_SLOTS = 1024;
// A slot whose list already holds this many nodes doubles the table on the next add.
constexpr unsigned HASH_SLOT_GROW_COUNT = 4;

// Wide-name keying with a caller's case-insensitive hash and comparison; FindByName(name) alone
// uses StrHashI and StrCmpI.
using HashNameProc = uint32_t (*)(const char16_t* name);
using HashNameCmpProc = int (*)(const char16_t* a, const char16_t* b);

// One slot list. Slots are destroyed before their array is resized and constructed again
// after, so the raw move of CArray never carries a live terminator.
template <class T> struct CHashSlot {
    explicit CHashSlot(size_t linkOffset) : list(linkOffset) {}
    CList<T> list;
};
template <class T> struct ArrayRelocatable<CHashSlot<T>> : std::true_type {};

template <class T> class CHashTable {
  public:
    CHashTable() : m_slotListArray(16) {}
    // Nodes are left unlinked, never freed.
    ~CHashTable() { Clear(); }
    CHashTable(const CHashTable&) = delete;
    CHashTable& operator=(const CHashTable&) = delete;

    // Sets the offset of the nodes' CHashLink and gives the table its first slots: the
    // count rounded up to a power of two, at least 8.
    void Initialize(size_t hashLinkOffset, unsigned slotCount = HASH_DEFAULT_SLOTS) {
        ASSERTMSG(!m_fullList.Head(), "!m_fullList.Head()");
        ASSERTMSG(!m_slotListArray.Count(), "!m_slotListArray.Count()");
        ASSERTMSG(!m_slotMask, "!m_slotMask");
        ASSERTMSG(slotCount <= 0x80000000u, "slotCount <= 0x80000000");
        m_hashLinkOffset = hashLinkOffset;
        m_fullList.SetLinkOffset(hashLinkOffset + offsetof(CHashLink, m_linkToFull));
        unsigned count = HASH_DEFAULT_SLOTS;
        while (count < slotCount)
            count *= 2;
        SetSlotCount(count);
    }
    void SetMaxSlots(unsigned maxSlots) { m_maxSlots = maxSlots; }
    unsigned MaxSlots() const { return m_maxSlots; }
    unsigned SlotCount() const { return m_slotListArray.Count(); }

    void Add(T* node, uint32_t hash) {
        ASSERTMSG(m_hashLinkOffset != LINK_OFFSET_UNINIT, "m_hashLinkOffset != LINK_OFFSET_UNINIT");
        if (!m_slotListArray.Count())
            SetSlotCount(HASH_DEFAULT_SLOTS); // cleared since Initialize
        HashLinkOf(node)->m_hash = hash;
        CList<T>* slot = SlotList(hash);
        const uint64_t doubled = uint64_t(m_slotMask + 1) * 2;
        if (doubled <= m_maxSlots) {
            unsigned nodes = 0;
            for (T* n = slot->Head(); n && nodes < HASH_SLOT_GROW_COUNT; n = slot->Next(n))
                ++nodes;
            if (nodes >= HASH_SLOT_GROW_COUNT) {
                SetSlotCount(unsigned(doubled));
                slot = SlotList(hash);
            }
        }
        m_fullList.LinkTail(node);
        slot->LinkTail(node);
    }

    // The node whose first 32-bit word equals `key`.
    T* Find(uint32_t key) const {
        return FindByHash(HashKey32(&key), [key](const T* node) {
            uint32_t first;
            std::memcpy(&first, static_cast<const void*>(node), sizeof first);
            return first == key;
        });
    }
    // The first node of slot `hash` with that stored hash for which match(node) holds.
    template <class Match> T* FindByHash(uint32_t hash, Match match) const {
        if (!m_slotListArray.Count())
            return nullptr;
        const CList<T>* slot = SlotList(hash);
        for (T* node = slot->Head(); node; node = slot->Next(node)) {
            if (HashLinkOf(node)->m_hash == hash && match(node))
                return node;
        }
        return nullptr;
    }
    // The node whose name (the wide-string pointer in the node's second word) equals `name`
    // under `cmpProc`, looked up by `hashProc`, which must be the hash the nodes were added
    // with.
    T* FindByName(const char16_t* name, HashNameProc hashProc, HashNameCmpProc cmpProc) const {
        return FindByHash(hashProc(name), [name, cmpProc](const T* node) {
            const char16_t* nodeName;
            std::memcpy(&nodeName, reinterpret_cast<const uint8_t*>(node) + sizeof(uintptr_t),
                        sizeof nodeName);
            return cmpProc(nodeName, name) == 0;
        });
    }

    // The same with the string module's case-insensitive hash and comparison: the nodes must
    // have been added with StrHashI of their names.
    T* FindByName(const char16_t* name) const {
        return FindByName(
            name, [](const char16_t* s) { return StrHashI(s); },
            [](const char16_t* a, const char16_t* b) { return StrCmpI(a, b); });
    }

    // Unlinks the node from the table; the node is not freed.
    void Remove(T* node) {
        CHashLink* link = HashLinkOf(node);
        link->m_linkToFull.Unlink();
        link->m_linkToSlot.Unlink();
    }

    // Nodes in insertion order.
    T* Head() const { return m_fullList.Head(); }
    T* Next(const T* node) const { return m_fullList.Next(node); }

    void SetSlotCount(unsigned count) {
        ASSERTMSG(!(count & (count - 1)), "!(count & (count - 1))");
        ASSERTMSG(count >= 2, "count >= 2");
        if (count == m_slotListArray.Count())
            return;
        m_slotMask = count - 1;
        DestroySlots();
        m_slotListArray.Reallocate(count, count);
        CArray<CHashSlot<T>>::ConstructElements(m_slotListArray.Ptr(), count, SlotLinkOffset());
        for (T* node = m_fullList.Head(); node; node = m_fullList.Next(node))
            SlotList(HashLinkOf(node)->m_hash)->LinkTail(node);
    }

    // Unlinks every node from every list and frees the slots; nodes are not freed.
    void Clear() {
        m_fullList.UnlinkAll();
        DestroySlots();
        m_slotListArray.Reallocate(0, 0);
        m_slotMask = 0;
    }

    // Test access: the list of the slot that `hash` selects.
    const CList<T>* SlotOf(uint32_t hash) const { return SlotList(hash); }

  private:
    CHashLink* HashLinkOf(const T* node) const {
        return reinterpret_cast<CHashLink*>(reinterpret_cast<uintptr_t>(node) + m_hashLinkOffset);
    }
    size_t SlotLinkOffset() const { return m_hashLinkOffset + offsetof(CHashLink, m_linkToSlot); }
    CList<T>* SlotList(uint32_t hash) const {
        return &const_cast<CHashSlot<T>*>(m_slotListArray.Ptr())[hash & m_slotMask].list;
    }
    void DestroySlots() {
        CArray<CHashSlot<T>>::DestroyElements(m_slotListArray.Ptr(), m_slotListArray.Count());
    }

    CList<T> m_fullList;
    size_t m_hashLinkOffset = LINK_OFFSET_UNINIT;
    CArray<CHashSlot<T>> m_slotListArray;
    unsigned m_slotMask = 0;
    unsigned m_maxSlots = HASH_DEFAULT_MAX_SLOTS;
};
