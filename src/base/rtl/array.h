// The growable array. Every instance grows by one shared policy (ArrayCalcAlloc) and moves
// its elements as raw bytes, never through copy constructors, so an element type must be
// trivially relocatable: plain data, or a type that opts in through ArrayRelocatable.
#pragma once

#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/mem.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// Opt-in for element types that may move as raw bytes although not trivially copyable.
// Records that own resources but keep no pointer to themselves qualify; records holding
// list links do only when moved with CArray::MoveLinked.
template <class T> struct ArrayRelocatable : std::is_trivially_copyable<T> {};

template <class T> class CArray;
template <class T> struct ArrayRelocatable<CArray<T>> : std::true_type {};

// The new allocation for `required` elements; may double *chunkSize.
unsigned ArrayCalcAlloc(unsigned required, unsigned alloc, unsigned* chunkSize);
// A block of `bytes`: the old one resized in place when possible, else a fresh one (the
// caller copies and frees the old block when the result differs). 0 bytes gives null.
void* ArrayRealloc(void* block, size_t bytes);

template <class T> class CArray {
    static_assert(ArrayRelocatable<T>::value,
                  "CArray moves elements as raw bytes; the element type must be relocatable");

  public:
    explicit CArray(unsigned chunkSize = 64)
        : m_data(nullptr), m_alloc(0), m_count(0), m_chunkSize(chunkSize) {}
    ~CArray() { MemFree(m_data); }
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;

    unsigned Count() const { return m_count; }
    unsigned Alloc() const { return m_alloc; }
    unsigned ChunkSize() const { return m_chunkSize; }
    unsigned Bytes() const { return m_count * unsigned(sizeof(T)); }
    T* Ptr() { return m_data; }
    const T* Ptr() const { return m_data; }
    T* End() { return m_data + m_count; }
    const T* End() const { return m_data + m_count; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    T* At(unsigned index) {
        ASSERTMSG(index < m_count, "index < m_count");
        return m_data + index;
    }
    const T* At(unsigned index) const {
        ASSERTMSG(index < m_count, "index < m_count");
        return m_data + index;
    }
    T& operator[](unsigned index) { return *At(index); }
    const T& operator[](unsigned index) const { return *At(index); }
    T* Top() {
        ASSERTMSG(m_count, "m_count");
        return m_data + m_count - 1;
    }

    // Grows the block to hold `alloc` elements when it holds fewer (never shrinks it), then
    // sets the count.
    void SetCount(unsigned alloc, unsigned count) {
        if (alloc > m_alloc)
            Grow(alloc);
        m_count = count;
    }
    void SetCount(unsigned count) { SetCount(count, count); }
    // Sets the block to exactly `alloc` elements (0 frees it), keeping the first
    // min(count, old count) elements.
    void Reallocate(unsigned alloc, unsigned count);

    unsigned Add(const T& element) {
        const unsigned index = m_count;
        // Copied aside first: the source may live inside this array's block.
        alignas(T) unsigned char copy[sizeof(T)];
        std::memcpy(copy, static_cast<const void*>(&element), sizeof(T));
        std::memcpy(static_cast<void*>(Extend(1)), copy, sizeof(T));
        return index;
    }
    unsigned AddChar(char16_t ch) requires std::is_integral_v<T> { return Add(T(ch)); }
    unsigned AddArray(const T* source, unsigned count);
    T* New() { return Extend(1); }
    T* Extend(unsigned count) {
        const unsigned index = m_count;
        SetCount(CheckedSum(m_count, count));
        return m_data + index;
    }
    void InsertAt(unsigned index, const T& element) {
        ASSERTMSG(index <= m_count, "sourceIndex + count <= this->m_count");
        alignas(T) unsigned char copy[sizeof(T)];
        std::memcpy(copy, static_cast<const void*>(&element), sizeof(T));
        SetCount(CheckedSum(m_count, 1));
        Move(index + 1, index, m_count - 1 - index);
        std::memcpy(static_cast<void*>(m_data + index), copy, sizeof(T));
    }
    T Pop() {
        ASSERTMSG(m_count, "this->m_count");
        return m_data[--m_count];
    }
    void RemoveAt(unsigned index) {
        ASSERTMSG(index < m_count, "index < this->m_count");
        Move(index, index + 1, m_count - index - 1);
        --m_count;
    }
    void RemoveAtUnordered(unsigned index) {
        ASSERTMSG(index < m_count, "index < this->m_count");
        if (index != m_count - 1)
            std::memcpy(static_cast<void*>(m_data + index),
                        static_cast<const void*>(m_data + m_count - 1), sizeof(T));
        --m_count;
    }
    // Moves a run of elements inside the array; the runs may overlap.
    void Move(unsigned destIndex, unsigned sourceIndex, unsigned count) {
        CheckMove(destIndex, sourceIndex, count);
        MemMove(m_data + destIndex, m_data + sourceIndex, size_t(count) * sizeof(T));
    }
    // Move for elements carrying a CLink at `linkOffset`: each moved link is relinked at its
    // new address, so the lists that hold the elements stay whole.
    void MoveLinked(unsigned destIndex, unsigned sourceIndex, unsigned count, size_t linkOffset);
    void Truncate(unsigned count) {
        ASSERTMSG(count <= m_count, "count <= this->m_count");
        m_count = count;
    }
    void Clear() { m_count = 0; }
    // Trades blocks with another array: hands a filled block on without a copy.
    void Swap(CArray& other) {
        std::swap(m_data, other.m_data);
        std::swap(m_alloc, other.m_alloc);
        std::swap(m_count, other.m_count);
        std::swap(m_chunkSize, other.m_chunkSize);
    }
    void Assign(const T* source, unsigned count) {
        m_count = 0;
        AddArray(source, count);
    }
    // Makes this array an exact-size copy of `source` (any block it held is freed).
    void CopyConstruct(const CArray& source) {
        MemFree(m_data);
        m_data = nullptr;
        m_alloc = m_count = 0;
        m_chunkSize = source.m_chunkSize;
        Reallocate(source.m_count, source.m_count);
        if (m_count)
            MemCopy(m_data, source.m_data, size_t(m_count) * sizeof(T));
    }

    // Element-lifetime helpers for records that need construction (arrays of arrays).
    template <class... Args>
    static void ConstructElements(T* elements, unsigned count, const Args&... args) {
        for (unsigned i = 0; i < count; ++i)
            new (static_cast<void*>(elements + i)) T(args...);
    }
    static void DestroyElements(T* elements, unsigned count) {
        while (count)
            elements[--count].~T();
    }
    // For arrays of owning pointers: deletes each pointee, last first.
    static void DestroyElementsPtr(T* elements, unsigned count) requires std::is_pointer_v<T> {
        while (count) {
            --count;
            delete elements[count];
            elements[count] = nullptr;
        }
    }

    // Records sorted by their first 32-bit word (unsigned): the index of the first record
    // whose key is not below `key`.
    unsigned LowerBound(uint32_t key) const {
        static_assert(sizeof(T) >= sizeof(uint32_t));
        unsigned lo = 0, hi = m_count;
        while (lo < hi) {
            const unsigned mid = lo + (hi - lo) / 2;
            uint32_t midKey;
            std::memcpy(&midKey, m_data + mid, sizeof midKey);
            if (midKey < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

  protected:
    static unsigned CheckedSum(unsigned a, unsigned b) {
        ASSERTMSG(uint64_t(a) + b <= UINT32_MAX, "count overflow");
        return a + b;
    }
    void CheckMove(unsigned destIndex, unsigned sourceIndex, unsigned count) const {
        ASSERTMSG(uint64_t(destIndex) + count <= m_count, "destIndex + count <= this->m_count");
        ASSERTMSG(uint64_t(sourceIndex) + count <= m_count, "sourceIndex + count <= this->m_count");
        const unsigned distance =
            destIndex > sourceIndex ? destIndex - sourceIndex : sourceIndex - destIndex;
        const unsigned overlap = distance < count ? count - distance : 0;
        ASSERTMSG(overlap <= count, "overlap <= count");
    }
    void Grow(unsigned alloc);
    void SetBlock(unsigned alloc, unsigned keep);

    T* m_data;
    unsigned m_alloc;
    unsigned m_count;
    unsigned m_chunkSize;
};

template <class T> void CArray<T>::SetBlock(unsigned alloc, unsigned keep) {
    const size_t bytes = size_t(alloc) * sizeof(T);
    ASSERTMSG(bytes < MAX_ALLOC, "bytes < MAX_ALLOC");
    T* block = static_cast<T*>(ArrayRealloc(m_data, bytes));
    if (block != m_data) {
        if (block && keep)
            MemCopy(block, m_data, size_t(keep) * sizeof(T));
        MemFree(m_data);
    }
    m_alloc = alloc;
    m_data = block;
}

template <class T> void CArray<T>::Grow(unsigned alloc) {
    SetBlock(ArrayCalcAlloc(alloc, m_alloc, &m_chunkSize), m_count);
}

template <class T> void CArray<T>::Reallocate(unsigned alloc, unsigned count) {
    ASSERTMSG(count <= alloc, "count <= alloc");
    SetBlock(alloc, count < m_count ? count : m_count);
    m_count = count;
}

template <class T> unsigned CArray<T>::AddArray(const T* source, unsigned count) {
    const unsigned index = m_count;
    if (!count)
        return index;
    const T* sourceEnd = source + count;
    if (source >= m_data && sourceEnd <= m_data + m_count) {
        // Appending a part of this very array: growth may move the block under the source.
        const size_t offset = size_t(source - m_data);
        Extend(count);
        MemCopy(m_data + index, m_data + offset, size_t(count) * sizeof(T));
    } else {
        MemCopy(Extend(count), source, size_t(count) * sizeof(T));
    }
    return index;
}

template <class T>
void CArray<T>::MoveLinked(unsigned destIndex, unsigned sourceIndex, unsigned count,
                           size_t linkOffset) {
    CheckMove(destIndex, sourceIndex, count);
    if (!count || destIndex == sourceIndex)
        return;
    ASSERTMSG(linkOffset + sizeof(CLink) <= sizeof(T), "linkOffset + sizeof(CLink) <= sizeof(T)");
    // Each ring word that names a moved link is rewritten before the move: the predecessor's
    // next-node word and the successor's previous-link word. Neighbours are found first, as
    // the rewrites change the words that locate them.
    const intptr_t delta = (intptr_t(destIndex) - intptr_t(sourceIndex)) * intptr_t(sizeof(T));
    auto linkAt = [&](unsigned index) {
        return reinterpret_cast<CLink*>(reinterpret_cast<uint8_t*>(m_data + index) + linkOffset);
    };
    auto* neighbours = MemAllocT<CLink*>(size_t(count) * 2, 0, "base\\rtl\\array", 88);
    for (unsigned i = 0; i < count; ++i) {
        CLink* link = linkAt(sourceIndex + i);
        neighbours[2 * i] = link->m_prevLink;
        neighbours[2 * i + 1] = link->NextLink();
    }
    for (unsigned i = 0; i < count; ++i) {
        CLink* link = linkAt(sourceIndex + i);
        neighbours[2 * i]->m_nextNode += uintptr_t(delta);
        neighbours[2 * i + 1]->m_prevLink =
            reinterpret_cast<CLink*>(reinterpret_cast<uintptr_t>(link) + uintptr_t(delta));
    }
    MemFree(neighbours);
    MemMove(m_data + destIndex, m_data + sourceIndex, size_t(count) * sizeof(T));
}

// An array of record pointers sorted by the records' first 32-bit word.
template <class T> class CSortedArray : public CArray<T*> {
  public:
    explicit CSortedArray(unsigned chunkSize = 64) : CArray<T*>(chunkSize) {}

    // The record whose key equals `key`, or null; *index receives the insertion index.
    T* Find(uint32_t key, unsigned* index) const {
        unsigned lo = 0, hi = this->m_count;
        while (lo < hi) {
            const unsigned mid = lo + (hi - lo) / 2;
            uint32_t midKey;
            std::memcpy(&midKey, this->m_data[mid], sizeof midKey);
            if (midKey < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (index)
            *index = lo;
        if (lo < this->m_count) {
            uint32_t found;
            std::memcpy(&found, this->m_data[lo], sizeof found);
            if (found == key)
                return this->m_data[lo];
        }
        return nullptr;
    }
};

// Bits over 32-bit words: bit i is bit (i mod 32) of word i / 32. The count is kept trimmed
// so that the last word in use is nonzero.
class CBitArray : public CArray<uint32_t> {
  public:
    explicit CBitArray(unsigned chunkSize = 16) : CArray<uint32_t>(chunkSize) {}

    void SetBytes(const void* data, unsigned bytes);
    void Or(const CBitArray& other);
    bool TestBit(unsigned bit) const {
        const unsigned word = bit / 32;
        return word < m_count && (m_data[word] >> (bit % 32)) & 1;
    }
    void SetBit(unsigned bit) {
        Cover(bit / 32 + 1);
        m_data[bit / 32] |= 1u << (bit % 32);
    }
    void ClearBit(unsigned bit);
    // Writes the low `count` bits of `value` at bit `position` (count up to 32).
    void SetField(unsigned position, unsigned count, unsigned value);
    // Position of the lowest set (clear) bit from word `wordIndex` on, with that first word
    // masked by `mask`; -1 when none.
    int FindSet(unsigned wordIndex, uint32_t mask) const;
    int FindClear(unsigned wordIndex, uint32_t mask) const;
    // Drops trailing zero words from word count `count` downward.
    void Trim(unsigned count);

  private:
    // Grows to `words` words, zeroing the new ones.
    void Cover(unsigned words);
};

// Filter procedures read `size` bytes and fill `output`; false stops the chain.
using DataFilterProc = bool (*)(unsigned size, const uint8_t* data, void* user,
                                CArray<uint8_t>* output);

// Runs filters[first] up to (not including) filters[end], each reading the previous output;
// the last output ends up in `output`. Returns the index at which the chain stopped.
unsigned DataFilterChain(unsigned size, const uint8_t* data, unsigned first, unsigned end,
                         const DataFilterProc* filters, void* user, CArray<uint8_t>* output);
