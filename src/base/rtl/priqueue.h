// Binary min-heaps of nodes that know their own place in the heap. Each node embeds a
// CPriLink; the priority type and the order between two priorities are parameters of the
// queue. Timers compare 32-bit priorities by wrapping difference, so time stamps that wrap
// around 2^32 still order correctly while they are less than 2^31 apart.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/list.h"

#include <cstddef>
#include <cstdint>

// Orders: Before(a, b) is true when a node of priority a comes out before one of b.
struct PriOrderWrap {
    static bool Before(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)) < 0; }
};
template <class P> struct PriOrderLess {
    static bool Before(P a, P b) { return a < b; }
};
template <class P> struct PriOrderGreater {
    static bool Before(P a, P b) { return a > b; }
};

// {due time, sequence number}: due times by wrapping difference, ties by sequence.
struct PriDueSeq {
    int32_t due;
    uint32_t sequence;
};
// Sequence numbers compared by wrapping difference as well.
struct PriOrderDueSeqWrap {
    static bool Before(const PriDueSeq& a, const PriDueSeq& b) {
        const int32_t d = int32_t(uint32_t(a.due) - uint32_t(b.due));
        if (d)
            return d < 0;
        return int32_t(a.sequence - b.sequence) < 0;
    }
};
// Sequence numbers compared as plain unsigned numbers.
struct PriOrderDueSeqUnsigned {
    static bool Before(const PriDueSeq& a, const PriDueSeq& b) {
        const int32_t d = int32_t(uint32_t(a.due) - uint32_t(b.due));
        if (d)
            return d < 0;
        return a.sequence < b.sequence;
    }
};

class CPriQueueCore {
  public:
    virtual void RemoveAt(unsigned index) = 0;

  protected:
    ~CPriQueueCore() = default;
};

// The priority link embedded in a queued node. Destroying a queued link takes its node out
// of the queue, so a queue never holds a dead node.
template <class P> class CPriLink {
  public:
    CPriLink() : m_queue(nullptr), m_index(0), m_priority() {}
    explicit CPriLink(const P& priority) : m_queue(nullptr), m_index(0), m_priority(priority) {}
    ~CPriLink() {
        if (m_queue)
            m_queue->RemoveAt(m_index);
    }
    CPriLink(const CPriLink&) = delete;
    CPriLink& operator=(const CPriLink&) = delete;

    bool IsLinked() const { return m_queue != nullptr; }
    unsigned Index() const { return m_index; }
    const P& Priority() const { return m_priority; }
    // A queued node would break the heap's order; take it out, change it, insert it again.
    void SetPriority(const P& priority) {
        ASSERTMSG(!IsLinked(), "!IsLinked()");
        m_priority = priority;
    }

  private:
    template <class T, class Q, class O> friend class PriQueue;

    CPriQueueCore* m_queue;
    unsigned m_index;
    P m_priority;
};

template <class T, class P = int32_t, class Order = PriOrderWrap>
class PriQueue final : public CPriQueueCore {
  public:
    using Link = CPriLink<P>;

    explicit PriQueue(unsigned chunkSize = 64, size_t linkOffset = LINK_OFFSET_UNINIT)
        : m_linkOffset(linkOffset), m_array(chunkSize) {}
    // Queued nodes are left unqueued, never freed.
    ~PriQueue() { Clear(); }
    PriQueue(const PriQueue&) = delete;
    PriQueue& operator=(const PriQueue&) = delete;

    void SetLinkOffset(size_t linkOffset) {
        ASSERTMSG(m_linkOffset == LINK_OFFSET_UNINIT, "m_linkOffset == LINK_OFFSET_UNINIT");
        m_linkOffset = linkOffset;
    }

    unsigned Count() const { return m_array.Count(); }
    // The node that comes out first, or null.
    T* Head() const { return m_array.Count() ? m_array.Ptr()[0].node : nullptr; }
    T* At(unsigned index) const { return m_array.At(index)->node; }

    void Insert(T* node) {
        Link* priority = GetLink(node);
        ASSERTMSG(!priority->IsLinked(), "!priority->IsLinked()");
        const Entry entry = {priority->m_priority, node};
        const unsigned index = m_array.Add(entry);
        SiftUp(entry, index);
    }

    // Takes the node at `index` out of the queue and restores the heap.
    void Remove(unsigned index) {
        ASSERTMSG(index < m_array.Count(), "index < this->m_count");
        ClearLink(index);
        const Entry last = m_array.Pop();
        const unsigned count = m_array.Count();
        if (index == count)
            return;
        if (index > 0 && Before(last, m_array.Ptr()[(index - 1) / 2]))
            SiftUp(last, index);
        else
            SiftDown(last, index);
    }
    void RemoveAt(unsigned index) override { Remove(index); }
    // Takes a queued node out of this queue.
    void RemoveNode(T* node) {
        Link* link = GetLink(node);
        ASSERTMSG(link->m_queue == this, "link->m_queue == this");
        Remove(link->m_index);
    }
    // Takes the first node out and returns it, or null.
    T* Dequeue() {
        T* node = Head();
        if (node)
            Remove(0);
        return node;
    }

    void Clear() {
        for (unsigned i = 0; i < m_array.Count(); ++i)
            ClearLink(i);
        m_array.Reallocate(0, 0);
    }

    Link* GetLink(T* node) const {
        ASSERTMSG(m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
        return reinterpret_cast<Link*>(reinterpret_cast<uintptr_t>(node) + m_linkOffset);
    }
    void SetLink(unsigned index) {
        Link* link = GetLink(m_array.Ptr()[index].node);
        link->m_queue = this;
        link->m_index = index;
    }
    void ClearLink(unsigned index) {
        Link* link = GetLink(m_array.Ptr()[index].node);
        link->m_queue = nullptr;
        link->m_index = 0;
    }

  private:
    // A node's priority is fixed while it is queued, so the heap keeps a copy beside the
    // pointer: comparisons then touch no node.
    struct Entry {
        P priority;
        T* node;
    };

    static bool Before(const Entry& a, const Entry& b) {
        return Order::Before(a.priority, b.priority);
    }
    // Equal priorities stop the climb, so the earlier node stays nearer the top.
    void SiftUp(const Entry& node, unsigned index) {
        Entry* heap = m_array.Ptr();
        while (index > 0) {
            const unsigned parent = (index - 1) / 2;
            if (!Before(node, heap[parent]))
                break;
            heap[index] = heap[parent];
            SetLink(index);
            index = parent;
        }
        heap[index] = node;
        SetLink(index);
    }
    void SiftDown(const Entry& node, unsigned index) {
        Entry* heap = m_array.Ptr();
        const unsigned count = m_array.Count();
        for (;;) {
            unsigned child = 2 * index + 1;
            if (child >= count)
                break;
            if (child + 1 < count && Before(heap[child + 1], heap[child]))
                ++child;
            if (Before(node, heap[child]))
                break;
            heap[index] = heap[child];
            SetLink(index);
            index = child;
        }
        heap[index] = node;
        SetLink(index);
    }

    size_t m_linkOffset;
    CArray<Entry> m_array;
};
