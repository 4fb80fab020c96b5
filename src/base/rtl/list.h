// Intrusive doubly linked lists. A node carries its own CLink at a fixed offset and a list
// is only that offset and a terminator link, so linking never allocates and a link can leave
// whatever list holds it without knowing the list.
#pragma once

#include "base/rtl/err.h"

#include <cstddef>
#include <cstdint>

constexpr size_t LINK_OFFSET_UNINIT = 0xDDDDDDDD;

enum : unsigned {
    LIST_LINK_AFTER = 1,
    LIST_LINK_BEFORE = 2,
};

// Byte offset of a link member inside its node. Nodes need not be standard layout (they may
// carry links with destructors), which GCC supports for offsetof without virtual bases.
// clang-format off
#define LINK_OFFSET(type, field)                                                                   \
    ([]() constexpr {                                                                              \
        _Pragma("GCC diagnostic push")                                                             \
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")                                  \
        return size_t(offsetof(type, field));                                                      \
        _Pragma("GCC diagnostic pop")                                                              \
    }())
// clang-format on

// Bit 0 of a link's next word marks the terminator's node (the end of the ring).
inline bool TermCheck(uintptr_t word) {
    return (word & 1) != 0;
}

class CLink {
  public:
    CLink() { SelfLink(); }
    // A destroyed link leaves its list, so no list keeps a pointer into a dead node.
    ~CLink() { Unlink(); }
    CLink(const CLink&) = delete;
    CLink& operator=(const CLink&) = delete;

    // Removes the link from whatever list holds it and leaves it self-linked.
    void Unlink();
    bool IsLinked() const { return m_prevLink != this; }

    // The link that follows this one in its ring, found without the list: the offset of a
    // link in its node is its address minus the node address its predecessor records.
    CLink* NextLink() const {
        const uintptr_t offset =
            reinterpret_cast<uintptr_t>(this) - (m_prevLink->m_nextNode & ~uintptr_t(1));
        return reinterpret_cast<CLink*>((m_nextNode & ~uintptr_t(1)) + offset);
    }
    CLink* PrevLink() const { return m_prevLink; }
    uintptr_t NextNodeWord() const { return m_nextNode; }

  private:
    template <class T> friend class CList;
    friend class CListCore;
    template <class T> friend class CArray;

    void SelfLink() {
        ASSERTMSG(!(reinterpret_cast<uintptr_t>(this) & 3), "!((unsigned_ptr)this & 3)");
        m_prevLink = this;
        m_nextNode = reinterpret_cast<uintptr_t>(this) | 1;
    }

    CLink* m_prevLink;
    uintptr_t m_nextNode;
};

inline void CLink::Unlink() {
    CLink* next = NextLink();
    next->m_prevLink = m_prevLink;
    m_prevLink->m_nextNode = m_nextNode;
    SelfLink();
}

// The untyped list; CList<T> adds the node type.
class CListCore {
  public:
    explicit CListCore(size_t linkOffset = LINK_OFFSET_UNINIT) { Reset(linkOffset); }
    // Every node still in the list is unlinked (not freed).
    ~CListCore() {
        if (!TermCheck(m_terminator.m_nextNode))
            UnlinkAll();
    }
    CListCore(const CListCore&) = delete;
    CListCore& operator=(const CListCore&) = delete;

    size_t LinkOffset() const { return m_linkOffset; }
    void SetLinkOffset(size_t linkOffset) {
        ASSERTMSG(!Head(), "!Head()");
        Reset(linkOffset);
    }

    void* Head() const { return NodeOf(m_terminator.m_nextNode); }
    void* Tail() const {
        const CLink* prev = m_terminator.m_prevLink;
        return NodeOf(prev->m_prevLink->m_nextNode);
    }
    void* Next(const void* node) const {
        ASSERTMSG(node, "node");
        return NodeOf(LinkOf(node)->m_nextNode);
    }
    void* Prev(const void* node) const {
        ASSERTMSG(node, "node");
        const CLink* prev = LinkOf(node)->m_prevLink;
        return NodeOf(prev->m_prevLink->m_nextNode);
    }

    void Link(void* node, unsigned linkType, void* existingNode);
    // Link(node, LIST_LINK_BEFORE, nullptr), inline: the hash tables and queues append often.
    void LinkTail(void* node) {
        ASSERTMSG(node, "node != existingNode");
        ASSERTMSG(!TermCheck(reinterpret_cast<uintptr_t>(node)), "!TermCheck(ptr)");
        CLink* link = LinkOf(node);
        link->Unlink();
        CLink* prev = m_terminator.m_prevLink;
        link->m_prevLink = prev;
        link->m_nextNode = prev->m_nextNode;
        prev->m_nextNode = reinterpret_cast<uintptr_t>(node);
        m_terminator.m_prevLink = link;
    }
    void Unlink(void* node) {
        ASSERTMSG(node, "node");
        LinkOf(node)->Unlink();
    }
    void UnlinkAll();
    void MoveRange(CListCore* list, void* afterNode, void* beforeNode, unsigned linkType,
                   void* existingNode);

    const CLink* Terminator() const { return &m_terminator; }

  protected:
    CLink* LinkOf(const void* node) const {
        ASSERTMSG(m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
        return reinterpret_cast<CLink*>(reinterpret_cast<uintptr_t>(node) + m_linkOffset);
    }
    static void* NodeOf(uintptr_t word) {
        return TermCheck(word) ? nullptr : reinterpret_cast<void*>(word);
    }
    uintptr_t TerminatorMark() const {
        return (reinterpret_cast<uintptr_t>(&m_terminator) - m_linkOffset) | 1;
    }
    // The offset that the ring records at a link, to check against the list's own.
    static size_t CalcLinkOffset(const CLink* link) {
        return reinterpret_cast<uintptr_t>(link) - (link->m_prevLink->m_nextNode & ~uintptr_t(1));
    }
    void Reset(size_t linkOffset) {
        m_linkOffset = linkOffset;
        m_terminator.m_prevLink = &m_terminator;
        m_terminator.m_nextNode = TerminatorMark();
    }

    size_t m_linkOffset;
    CLink m_terminator;
};

template <class T> class CList : public CListCore {
  public:
    explicit CList(size_t linkOffset = LINK_OFFSET_UNINIT) : CListCore(linkOffset) {}

    T* Head() const { return static_cast<T*>(CListCore::Head()); }
    T* Tail() const { return static_cast<T*>(CListCore::Tail()); }
    T* Next(const T* node) const { return static_cast<T*>(CListCore::Next(node)); }
    T* Prev(const T* node) const { return static_cast<T*>(CListCore::Prev(node)); }

    void Link(T* node, unsigned linkType, T* existingNode) {
        CListCore::Link(node, linkType, existingNode);
    }
    void LinkHead(T* node) { CListCore::Link(node, LIST_LINK_AFTER, nullptr); }
    void LinkTail(T* node) { CListCore::LinkTail(node); }
    void Unlink(T* node) { CListCore::Unlink(node); }
    void MoveRange(CList* list, T* afterNode, T* beforeNode, unsigned linkType, T* existingNode) {
        CListCore::MoveRange(list, afterNode, beforeNode, linkType, existingNode);
    }
};

// The nodes of a list, or of a hash table (which walks its nodes the same way), counted by a
// walk: for bookkeeping and checks, not for hot paths.
template <class L> unsigned ListCountNodes(const L& list) {
    unsigned count = 0;
    for (auto* node = list.Head(); node; node = list.Next(node))
        ++count;
    return count;
}
