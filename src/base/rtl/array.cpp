/*
 * Holds the parts of the growable array that do not depend on the element type, the bit array
 * built on it, and a runner for chains of data filters. The growth policy picks a size and the
 * reallocation step supplies a block, leaving copying and freeing to the caller. Bit operations
 * first extend the words with zeros and then trim, so that the last word in use is nonzero.
 */
#include "base/rtl/array.h"

unsigned ArrayCalcAlloc(unsigned required, unsigned alloc, unsigned* chunkSize) {
    if (!alloc)
        return required; // the first allocation is exact
    const uint64_t chunk = *chunkSize;
    const uint64_t twice = uint64_t(alloc) * 2;
    // A request of at least twice the old size, and at least one chunk, is met exactly.
    if (required >= (twice > chunk ? twice : chunk))
        return required;
    if (required < chunk)
        return unsigned(twice > required ? twice : required); // below one chunk: doubling
    // With chunk 64, going from 200 to 270 passes 200 + 64, so 270 is rounded up to 320.
    if (alloc + chunk <= required) {
        const uint64_t rounded = (required + chunk - 1) / chunk * chunk;
        ASSERTMSG(rounded <= UINT32_MAX, "count overflow");
        return unsigned(rounded);
    }
    // Large arrays grow by a chunk that itself doubles, so the step keeps pace with the size.
    if (required >= 16 * chunk && chunk * 2 <= UINT32_MAX)
        *chunkSize = unsigned(chunk * 2);
    // With chunk 64, growing 1024 to 1030 reaches 16 chunks, so the chunk becomes 128 and the
    // result is 1152.
    const uint64_t grown = uint64_t(alloc) + *chunkSize;
    ASSERTMSG(grown <= UINT32_MAX, "count overflow");
    return unsigned(grown);
}

void* ArrayRealloc(void* block, size_t bytes) {
    if (!bytes)
        return nullptr;
    if (block) {
        if (void* inPlace = MemRealloc(block, bytes, MEM_FLAG_IN_PLACE, "base\\rtl\\array", 88))
            return inPlace;
    }
    return MemAlloc(bytes, 0, "base\\rtl\\array", 88);
}

void CBitArray::Cover(unsigned words) {
    if (words <= m_count)
        return;
    const unsigned old = m_count;
    SetCount(words);
    // Trimming and clearing lower only the count, so words taken back into use may hold old bits
    // and need zeroing as much as fresh ones.
    MemZero(m_data + old, size_t(words - old) * sizeof(uint32_t));
}

void CBitArray::Trim(unsigned count) {
    ASSERTMSG(count <= m_count, "count <= this->m_count");
    while (count && !m_data[count - 1])
        --count;
    m_count = count;
}

// Overwrites just the first `bytes` bytes; bits stored above them remain.
void CBitArray::SetBytes(const void* data, unsigned bytes) {
    Cover(unsigned((uint64_t(bytes) + 3) / 4));
    ASSERTMSG(Bytes() >= bytes, "Bytes() >= bytes");
    if (bytes)
        MemCopy(m_data, data, bytes);
    Trim(m_count);
}

void CBitArray::Or(const CBitArray& other) {
    Cover(other.m_count);
    for (unsigned i = 0; i < other.m_count; ++i)
        m_data[i] |= other.m_data[i];
    Trim(m_count);
}

void CBitArray::ClearBit(unsigned bit) {
    const unsigned word = bit / 32;
    if (word >= m_count)
        return;
    m_data[word] &= ~(1u << (bit % 32));
    // Only a last word that became zero breaks the trimmed form; Trim then also drops zero words
    // below it.
    if (!m_data[word] && word == m_count - 1)
        Trim(word);
}

void CBitArray::SetField(unsigned position, unsigned count, unsigned value) {
    ASSERTMSG(count <= 8 * sizeof(unsigned), "count <= 8 * sizeof(unsigned)");
    // A count of 32 is tested first because shifting a 32-bit value by 32 is undefined.
    ASSERTMSG((count == 8 * sizeof(value)) || !(value >> count),
              "(count == 8 * sizeof(value)) || !(value >> count)");
    if (!count)
        return;
    const uint64_t endBit = uint64_t(position) + count;
    ASSERTMSG(endBit <= uint64_t(UINT32_MAX) + 1, "count overflow");
    const unsigned lastWord = unsigned((endBit - 1) / 32);
    Cover(lastWord + 1);
    uint64_t bit = position;
    uint64_t remaining = value;
    // Writes one word's share per pass. For position 28, count 8, value 0xAB, the first pass puts
    // 0xB in bits 28 to 31 of word 0 and the second puts 0xA in bits 0 to 3 of word 1.
    while (bit < endBit) {
        const unsigned word = unsigned(bit / 32);
        const unsigned shift = unsigned(bit % 32);
        const uint64_t wordEnd = (uint64_t(word) + 1) * 32;
        const unsigned part = unsigned((endBit < wordEnd ? endBit : wordEnd) - bit);
        ASSERTMSG(part <= 8 * sizeof(unsigned), "count <= 8 * sizeof(unsigned)");
        const uint32_t mask = uint32_t(((uint64_t(1) << part) - 1) << shift);
        m_data[word] = (m_data[word] & ~mask) | (uint32_t(remaining << shift) & mask);
        remaining >>= part;
        bit += part;
    }
    if (lastWord == m_count - 1)
        Trim(m_count);
}

// The word must be nonzero, as the builtin is undefined for 0; both callers test that first.
static int LowestBit(uint32_t word) {
    return __builtin_ctz(word);
}

int CBitArray::FindSet(unsigned wordIndex, uint32_t mask) const {
    for (unsigned i = wordIndex; i < m_count; ++i) {
        const uint32_t word = i == wordIndex ? m_data[i] & mask : m_data[i];
        if (word)
            return int(i * 32 + unsigned(LowestBit(word)));
    }
    return -1;
}

// Looks only at words in use: when these are all ones it returns -1, although TestBit reads the
// bits beyond them as clear.
int CBitArray::FindClear(unsigned wordIndex, uint32_t mask) const {
    for (unsigned i = wordIndex; i < m_count; ++i) {
        const uint32_t clear = i == wordIndex ? ~m_data[i] & mask : ~m_data[i];
        if (clear)
            return int(i * 32 + unsigned(LowestBit(clear)));
    }
    return -1;
}

unsigned DataFilterChain(unsigned size, const uint8_t* data, unsigned first, unsigned end,
                         const DataFilterProc* filters, void* user, CArray<uint8_t>* output) {
    CArray<uint8_t> work(256);
    // Successful filters alternate between the two arrays, so each later one reads one array and
    // writes the other, and a failed one leaves the last good output intact.
    CArray<uint8_t>* targets[2] = {output, &work};
    unsigned turn = 0;
    const CArray<uint8_t>* last = nullptr; // the array holding the last successful output
    unsigned index = first;
    for (; index < end; ++index) {
        DataFilterProc filter = filters[index];
        if (!filter)
            break;
        CArray<uint8_t>* target = targets[turn];
        target->Clear();
        if (!filter(size, data, user, target))
            break;
        last = target;
        size = target->Count();
        data = target->Ptr();
        turn ^= 1;
    }
    if (last != output) {
        if (last) {
            // The last good output is in `work`, as after two successes; after three it is already
            // in `output`.
            output->Assign(data, size);
        } else {
            // Nothing succeeded: the caller's input is the result. The first filter may have
            // written into `output`, so copy from a source that is not output's block.
            if (size && data >= output->Ptr() && data < output->Ptr() + output->Alloc()) {
                // Assign resets the count before appending, so AddArray would not recognise a
                // source inside its own block; the detour avoids an overlapping copy.
                CArray<uint8_t> copy(256);
                copy.Assign(data, size);
                output->Assign(copy.Ptr(), size);
            } else {
                output->Assign(data, size);
            }
        }
    }
    return index;
}
