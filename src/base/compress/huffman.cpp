#include "base/compress/compress_local.h"

#include "base/rtl/mem.h"

#include <algorithm>
#include <iterator>

// (run, length) pairs, symbol = run * 32 + length: the lengths of a table are sent with this
// fixed code. Stored data depends on these values.
const uint8_t s_lengthPairBits[CMP_LENGTH_PAIRS] = {
    4,  10, 10, 7,  6,  6,  5,  4,  3,  3,  3,  4,  4,  7,  11, 15,
    15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, // run 0
    6,  16, 13, 9,  8,  7,  7,  7,  6,  5,  5,  6,  6,  10, 13, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, // run 1
    6,  16, 16, 10, 10, 10, 9,  8,  7,  7,  6,  8,  8,  11, 14, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, // run 2
    9,  16, 16, 9,  11, 10, 10, 9,  9,  8,  8,  11, 11, 14, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, // run 3
    10, 16, 16, 12, 11, 11, 12, 10, 9,  9,  10, 11, 13, 15, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, // run 4
    9,  16, 16, 16, 11, 11, 12, 12, 10, 10, 11, 15, 15, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, // run 5
    10, 16, 16, 16, 13, 16, 14, 12, 11, 10, 12, 16, 15, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, // run 6
    5,  16, 16, 16, 13, 11, 13, 12, 9,  10, 15, 16, 14, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, // run 7
};

bool CmpHuffAssignCodes(uint32_t count, const uint8_t* lengths, HuffCode* codes) {
    uint32_t perLength[CMP_HUFF_MAX_BITS + 1] = {};
    for (uint32_t s = 0; s < count; ++s)
        if (lengths[s] != CMP_HUFF_LEN_NONE)
            ++perLength[lengths[s]];
    // Each length starts at 2c + 1 below the last code of the previous one and counts down,
    // so the shortest codes are the ones made of 1 bits.
    int64_t next[CMP_HUFF_MAX_BITS + 1] = {};
    int64_t c = 0;
    for (uint32_t len = 1; len <= CMP_HUFF_MAX_BITS; ++len) {
        c = 2 * c + 1;
        next[len] = c;
        c -= perLength[len];
        if (c < -1)
            return false;
    }
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t len = lengths[s];
        if (len == CMP_HUFF_LEN_NONE) {
            codes[s] = {CMP_HUFF_NO_CODE, 0};
        } else if (len == 0) {
            codes[s] = {0, 0};
        } else {
            codes[s] = {len, static_cast<uint32_t>(next[len]--)};
        }
    }
    return true;
}

const HuffCode* CmpHuffLengthPairCode() {
    static const struct Table {
        HuffCode codes[CMP_LENGTH_PAIRS];
        Table() { ASSERT(CmpHuffAssignCodes(CMP_LENGTH_PAIRS, s_lengthPairBits, codes)); }
    } s_table;
    return s_table.codes;
}

namespace {

void CmpHuffWriteTable(CmpBitWriter* w, uint32_t n, const uint8_t* lengths) {
    const HuffCode* pairs = CmpHuffLengthPairCode();
    CmpBitWrite(w, 16, n);
    int32_t s = static_cast<int32_t>(n) - 1;
    while (s >= 0) {
        uint32_t len = lengths[s];
        uint32_t run = 0;
        while (run < 7 && s - static_cast<int32_t>(run) - 1 >= 0 &&
               lengths[s - static_cast<int32_t>(run) - 1] == len)
            ++run;
        CmpHuffWriteSymbol(pairs, w, run * 32 + len);
        s -= static_cast<int32_t>(run) + 1;
    }
}

struct HuffNode {
    uint64_t weight;
    uint32_t parent;
    uint32_t symbol; // CMP_HUFF_NO_CODE for merged nodes
};

} // namespace

void CmpHuffBuild(uint32_t alphabet, const uint32_t* freq, CmpBitWriter* writer, HuffCode* codes) {
    ASSERT(alphabet <= CMP_HUFF_MAX_SYMBOLS);
    uint32_t n = alphabet;
    while (n > 0 && freq[n - 1] == 0)
        --n;

    constexpr uint32_t LOCAL = 320;
    uint32_t localOrder[LOCAL];
    HuffNode localNodes[2 * LOCAL];
    uint8_t localLengths[LOCAL];
    bool heap = n > LOCAL;
    uint32_t* order = heap ? MemAllocT<uint32_t>(n, 0, MEM_HERE) : localOrder;
    HuffNode* nodes = heap ? MemAllocT<HuffNode>(2 * n, 0, MEM_HERE) : localNodes;
    uint8_t* lengths = heap ? MemAllocT<uint8_t>(n, 0, MEM_HERE) : localLengths;

    // Used symbols by frequency, highest first, ties by increasing symbol.
    uint32_t m = 0;
    for (uint32_t s = 0; s < n; ++s)
        if (freq[s])
            order[m++] = s;
    std::stable_sort(order, order + m, [&](uint32_t a, uint32_t b) { return freq[a] > freq[b]; });

    uint32_t groupCount[CMP_HUFF_MAX_POSSIBLE_BITS] = {};
    if (m < 2) {
        groupCount[0] = m;
    } else {
        // Two queues in one ascending array: the symbols taken lightest first, and the merged
        // nodes, which are created in ascending weight. On equal weight the symbol goes first.
        uint32_t count = 0;
        uint32_t nextSymbol = m; // order[nextSymbol - 1] is the lightest not yet taken
        uint32_t nextMerge = 0;
        auto takeSymbol = [&] {
            uint32_t s = order[--nextSymbol];
            nodes[count++] = {freq[s], 0, s};
        };
        takeSymbol();
        takeSymbol();
        while (count < 2 * m - 1) {
            bool canMerge = count - nextMerge >= 2;
            uint64_t merged = canMerge ? nodes[nextMerge].weight + nodes[nextMerge + 1].weight : 0;
            if (canMerge && (nextSymbol == 0 || merged < freq[order[nextSymbol - 1]])) {
                nodes[nextMerge].parent = count;
                nodes[nextMerge + 1].parent = count;
                nodes[count++] = {merged, 0, CMP_HUFF_NO_CODE};
                nextMerge += 2;
            } else {
                takeSymbol();
            }
        }
        // Parents come after their children: depths in one backward pass, kept in `parent`.
        nodes[count - 1].parent = 0;
        for (int32_t i = static_cast<int32_t>(count) - 2; i >= 0; --i) {
            uint32_t depth = nodes[nodes[i].parent].parent + 1;
            nodes[i].parent = depth;
            if (nodes[i].symbol != CMP_HUFF_NO_CODE) {
                ASSERTMSG(depth < CMP_HUFF_MAX_POSSIBLE_BITS, "depth < MAX_POSSIBLE_BITS");
                ++groupCount[depth];
            }
        }
        // Limit the lengths to 31 bits, keeping the code complete.
        for (uint32_t len = CMP_HUFF_MAX_POSSIBLE_BITS - 1; len > CMP_HUFF_MAX_BITS; --len) {
            while (groupCount[len] > 0) {
                uint32_t j = len - 2;
                while (groupCount[j] == 0)
                    --j;
                groupCount[len] -= 2;
                groupCount[len - 1] += 1;
                groupCount[j + 1] += 2;
                groupCount[j] -= 1;
            }
        }
        ASSERT(groupCount[0] == 0);
    }

    // Hand the lengths out in frequency order; the codes follow the symbol order.
    std::memset(lengths, CMP_HUFF_LEN_NONE, n);
    uint32_t k = 0;
    for (uint32_t len = 0; len <= CMP_HUFF_MAX_BITS; ++len)
        for (uint32_t i = 0; i < groupCount[len]; ++i)
            lengths[order[k++]] = static_cast<uint8_t>(len);
    ASSERT(CmpHuffAssignCodes(n, lengths, codes));
    for (uint32_t s = n; s < alphabet; ++s)
        codes[s] = {CMP_HUFF_NO_CODE, 0};

    if (writer) {
        for (uint32_t s = 0; s < n; ++s)
            if (lengths[s] == CMP_HUFF_LEN_NONE)
                lengths[s] = 0;
        CmpHuffWriteTable(writer, n, lengths);
    }
    if (heap) {
        MemFree(order);
        MemFree(nodes);
        MemFree(lengths);
    }
}

void CmpHuffScratchInit(HuffScratch* s) {
    s->lengths = s->lengthsInline;
    s->lengthsCapacity = CMP_HUFF_INLINE_SYMBOLS;
    s->lengthsHeap = false;
    for (uint32_t k = 0; k < 3; ++k) {
        s->longSyms[k] = s->longInline[k];
        s->longCapacity[k] = CMP_HUFF_INLINE_SYMBOLS;
        s->longHeap[k] = false;
        s->keptCount[k] = UINT32_MAX;
        s->keptTable[k] = nullptr;
        s->keptPacked[k] = nullptr;
    }
}

void CmpHuffScratchFree(HuffScratch* s) {
    if (s->lengthsHeap)
        MemFree(s->lengths);
    for (uint32_t k = 0; k < 3; ++k)
        if (s->longHeap[k])
            MemFree(s->longSyms[k]);
    CmpHuffScratchInit(s);
}

namespace {

// Fills the runs of one length's n symbols, `run` entries each (a power of two): the first
// symbol's at `first`, each next one's just below. The run's size is decided once for them all.
template <class EntryOf>
inline void CmpHuffFillRuns(uint32_t* first, uint32_t run, uint32_t n, EntryOf entryOf) {
    uint32_t* at = first;
    switch (run) {
    case 1:
        for (uint32_t i = 0; i < n; ++i, --at)
            *at = entryOf(i);
        break;
    case 2:
        for (uint32_t i = 0; i < n; ++i, at -= 2) {
            const uint32_t e = entryOf(i);
            at[0] = e;
            at[1] = e;
        }
        break;
    case 4:
        for (uint32_t i = 0; i < n; ++i, at -= 4) {
            const uint32_t e = entryOf(i);
            const uint32_t four[4] = {e, e, e, e};
            std::memcpy(at, four, sizeof four);
        }
        break;
    default:
        for (uint32_t i = 0; i < n; ++i, at -= run) {
            const uint32_t e = entryOf(i);
            const uint32_t four[4] = {e, e, e, e};
            for (uint32_t* p = at; p < at + run; p += 8) {
                std::memcpy(p, four, sizeof four);
                std::memcpy(p + 4, four, sizeof four);
            }
        }
        break;
    }
}

} // namespace

bool CmpHuffBuildDecoder(uint32_t count, const uint8_t* lengths, HuffDecodeTable* t, HuffScratch* s,
                         uint32_t slot, const HuffPackedOut* packed, uint32_t fastBits) {
    ASSERT(fastBits >= 8 && fastBits <= CMP_HUFF_FAST_BITS);
    const uint32_t generalBits = packed ? packed->generalBits : fastBits;
    ASSERT(generalBits >= 8 && generalBits <= fastBits);
    const uint32_t fastSize = 1u << fastBits;
    const uint32_t generalSize = 1u << generalBits;
    t->fastShift = 64 - generalBits;
    auto payloadOf = [&](uint32_t sym) {
        return sym < packed->payloadCount ? packed->payload[sym] : 0;
    };
    t->recordCount = 0;
    // Whatever slot last built this table or packed output no longer describes it.
    for (uint32_t k = 0; k < 3; ++k)
        if (k == slot || s->keptTable[k] == t || (packed && s->keptPacked[k] == packed->packed))
            s->keptCount[k] = UINT32_MAX;

    // Symbols per length (at length + 1; at 0 the unused ones), counted in the four quarters of
    // the alphabet side by side: a stretch of equal lengths then makes four short chains of
    // increments through memory instead of one long one.
    constexpr uint32_t SLOTS = CMP_HUFF_MAX_BITS + 2;
    auto slotOf = [](uint8_t len) { return (len + 1u) & 63; }; // CMP_HUFF_LEN_NONE: 0
    uint32_t quarterCount[4][SLOTS] = {};
    const uint32_t quarter = count / 4; // symbols in each of the first three quarters
    for (uint32_t i = 0; i < quarter; ++i)
        for (uint32_t q = 0; q < 4; ++q)
            ++quarterCount[q][slotOf(lengths[q * quarter + i])];
    for (uint32_t sym = 4 * quarter; sym < count; ++sym)
        ++quarterCount[3][slotOf(lengths[sym])];
    uint32_t perLength[CMP_HUFF_MAX_BITS + 1];
    uint32_t used = count;
    for (uint32_t q = 0; q < 4; ++q)
        used -= quarterCount[q][0];
    // The loops over lengths below stop at the longest used one: most codes are far shorter
    // than the limit.
    uint32_t maxLen = 0;
    for (uint32_t len = 0; len <= CMP_HUFF_MAX_BITS; ++len) {
        perLength[len] = quarterCount[0][len + 1] + quarterCount[1][len + 1] +
                         quarterCount[2][len + 1] + quarterCount[3][len + 1];
        maxLen = perLength[len] ? len : maxLen;
    }
    if (perLength[0]) {
        // The single code: one symbol and no bits.
        if (used != 1)
            return false;
        uint32_t sym = 0;
        while (lengths[sym] != 0)
            ++sym;
        std::fill(t->fast, t->fast + generalSize, sym);
        if (packed) {
            // A value entry takes at least one bit (see CmpHuffValue): without extra bits the
            // symbol is left to the general path.
            uint32_t payload = payloadOf(sym);
            if ((payload & CMP_HUFF_PACK_VALUE) && !(payload & 63))
                payload = 0;
            std::fill(packed->packed, packed->packed + fastSize, payload);
        }
        return true;
    }

    // Past the longest length the count of free codes only doubles: whether the code is
    // over-subscribed or incomplete is settled there.
    int64_t next[CMP_HUFF_MAX_BITS + 1];
    int64_t c = 0;
    for (uint32_t len = 1; len <= maxLen; ++len) {
        c = 2 * c + 1;
        next[len] = c;
        c -= perLength[len];
        if (c < -1)
            return false; // over-subscribed
    }
    if (c >= 0) {
        // Incomplete: patterns that no code covers.
        std::fill(t->fast, t->fast + generalSize, CMP_HUFF_ENTRY_INVALID);
        if (packed)
            std::fill(packed->packed, packed->packed + fastSize, 0u);
    }

    uint32_t longCount = 0;
    uint32_t longStart[CMP_HUFF_MAX_BITS + 1] = {};
    for (uint32_t len = generalBits + 1; len <= maxLen; ++len) {
        longStart[len] = longCount;
        if (perLength[len]) {
            t->records[t->recordCount++] = {static_cast<uint32_t>(next[len] - perLength[len] + 1)
                                                << (32 - len),
                                            longCount + perLength[len] - 1, perLength[len], len};
        }
        longCount += perLength[len];
    }
    if (longCount > s->longCapacity[slot]) {
        if (s->longHeap[slot])
            MemFree(s->longSyms[slot]);
        s->longSyms[slot] = MemAllocT<uint16_t>(longCount, 0, MEM_HERE);
        s->longCapacity[slot] = longCount;
        s->longHeap[slot] = true;
    }
    t->longSyms = s->longSyms[slot];

    // A symbol's packed entry; its code only matters for a value.
    auto packedEntry = [&](uint32_t sym, uint32_t len, uint32_t code) {
        uint32_t payload = payloadOf(sym);
        uint32_t entry = payload ? payload + len : 0;
        if (payload & CMP_HUFF_PACK_VALUE) {
            // The difference must fit 24 signed bits; else the general path decodes it.
            uint32_t extra = payload & 63;
            entry = len + extra < 23 ? CMP_HUFF_PACK_VALUE | (len + extra) |
                                           ((payload >> 8) - (code << extra)) << 8
                                     : 0;
        }
        return entry;
    };
    auto place = [&](uint32_t sym, uint32_t len) {
        uint32_t code = static_cast<uint32_t>(next[len]--);
        if (len <= generalBits) {
            CmpHuffFillRuns(t->fast + (code << (generalBits - len)), 1u << (generalBits - len), 1,
                            [&](uint32_t) { return len << 16 | sym; });
        } else {
            t->fast[code >> (len - generalBits)] = CMP_HUFF_ENTRY_LONG;
            t->longSyms[longStart[len]++] = static_cast<uint16_t>(sym);
        }
        if (!packed)
            return;
        if (len <= fastBits) {
            CmpHuffFillRuns(packed->packed + (code << (fastBits - len)), 1u << (fastBits - len), 1,
                            [&](uint32_t) { return packedEntry(sym, len, code); });
        } else {
            packed->packed[code >> (len - fastBits)] = 0;
        }
    };
    if (count <= CMP_HUFF_INLINE_SYMBOLS) {
        // Length by length, so that the runs of one length, and their branches, come together.
        // Sorted by counting, the quarters side by side again, each from its own positions;
        // the unused symbols go after the used ones.
        uint16_t order[CMP_HUFF_INLINE_SYMBOLS];
        uint32_t at[4][SLOTS];
        uint32_t classEnd[CMP_HUFF_MAX_BITS + 1];
        uint32_t ordered = 0;
        for (uint32_t len = 1; len <= maxLen; ++len) {
            for (uint32_t q = 0; q < 4; ++q) {
                at[q][len + 1] = ordered;
                ordered += quarterCount[q][len + 1];
            }
            classEnd[len] = ordered;
        }
        for (uint32_t q = 0; q < 4; ++q) {
            at[q][0] = ordered;
            ordered += quarterCount[q][0];
        }
        for (uint32_t i = 0; i < quarter; ++i) {
            for (uint32_t q = 0; q < 4; ++q) {
                const uint32_t sym = q * quarter + i;
                order[at[q][slotOf(lengths[sym])]++] = static_cast<uint16_t>(sym);
            }
        }
        for (uint32_t sym = 4 * quarter; sym < count; ++sym)
            order[at[3][slotOf(lengths[sym])]++] = static_cast<uint16_t>(sym);
        // A length's codes count down from next[len] in the order of its symbols, so its
        // entries are one stretch of each table: the symbols longer than a table's bits only
        // mark their stretch there, and their list is the sorted one as it stands.
        uint32_t k = 0;
        for (uint32_t len = 1; len <= maxLen; ++len) {
            const uint32_t end = classEnd[len];
            if (k == end)
                continue;
            const uint32_t high = static_cast<uint32_t>(next[len]);
            const uint32_t low = high - (end - k) + 1;
            if (len <= generalBits) {
                const uint32_t shift = generalBits - len;
                const uint16_t* syms = order + k;
                CmpHuffFillRuns(t->fast + (high << shift), 1u << shift, end - k,
                                [&](uint32_t i) { return len << 16 | syms[i]; });
            } else {
                const uint32_t shift = len - generalBits;
                std::fill(t->fast + (low >> shift), t->fast + (high >> shift) + 1,
                          CMP_HUFF_ENTRY_LONG);
                std::memcpy(t->longSyms + longStart[len], order + k, (end - k) * sizeof *order);
            }
            if (packed) {
                if (len <= fastBits) {
                    const uint32_t shift = fastBits - len;
                    const uint16_t* syms = order + k;
                    CmpHuffFillRuns(packed->packed + (high << shift), 1u << shift, end - k,
                                    [&](uint32_t i) { return packedEntry(syms[i], len, high - i); });
                } else {
                    const uint32_t shift = len - fastBits;
                    std::fill(packed->packed + (low >> shift), packed->packed + (high >> shift) + 1,
                              0u);
                }
            }
            k = end;
        }
    } else {
        for (uint32_t sym = 0; sym < count; ++sym)
            if (lengths[sym] != CMP_HUFF_LEN_NONE)
                place(sym, lengths[sym]);
    }
    return true;
}

uint32_t CmpHuffDecodeLong(const HuffDecodeTable* t, CmpBitReader* r) {
    uint32_t top = static_cast<uint32_t>(r->buf >> 32);
    for (uint32_t i = 0; i < t->recordCount; ++i) {
        const HuffLongRecord& rec = t->records[i];
        if (rec.top <= top) {
            // Bounded: a pattern past this length's codes is no code at all.
            uint32_t back = (top - rec.top) >> (32 - rec.bits);
            if (back >= rec.count)
                return CMP_HUFF_CORRUPT;
            CmpBitSkip(r, rec.bits);
            return t->longSyms[rec.pos - back];
        }
    }
    return CMP_HUFF_CORRUPT;
}

const HuffDecodeTable* CmpHuffLengthPairDecoder() {
    static const struct Table {
        HuffDecodeTable table;
        HuffScratch scratch;
        Table() {
            CmpHuffScratchInit(&scratch);
            ASSERT(CmpHuffBuildDecoder(CMP_LENGTH_PAIRS, s_lengthPairBits, &table, &scratch, 0));
        }
    } s_table;
    return &s_table.table;
}

bool CmpHuffReadTable(CmpBitReader* r, HuffDecodeTable* t, HuffScratch* s, uint32_t slot,
                      const HuffPackedOut* packed, uint32_t fastBits) {
    const HuffDecodeTable* pairs = CmpHuffLengthPairDecoder();
    uint32_t n = CmpBitRead(r, 16);
    if (n > s->lengthsCapacity) {
        if (s->lengthsHeap)
            MemFree(s->lengths);
        s->lengthsCapacity = n;
        s->lengths = MemAllocT<uint8_t>(n, 0, MEM_HERE);
        s->lengthsHeap = true;
    }
    uint8_t* lengths = s->lengths;
    bool anyCode = false;
    int32_t c = static_cast<int32_t>(n) - 1;
    while (c >= 0) {
        CmpBitRefillUnpredictable(r); // then the decoder's own refill is never due
        uint32_t pair = CmpHuffDecode(pairs, r);
        if (pair == CMP_HUFF_CORRUPT)
            return false;
        int32_t run = static_cast<int32_t>(pair >> 5);
        uint32_t len = pair & 31;
        if (run > c)
            return false;
        uint8_t value = (len == 0 && n >= 2) ? CMP_HUFF_LEN_NONE : static_cast<uint8_t>(len);
        anyCode |= value != CMP_HUFF_LEN_NONE;
        if (c >= 7) {
            // Eight bytes ending at c in one store, whatever the run: those below it are still
            // to be read and are written again.
            const uint64_t eight = 0x0101010101010101ull * value;
            std::memcpy(lengths + c - 7, &eight, 8);
        } else {
            for (int32_t k = c - run; k <= c; ++k)
                lengths[k] = value;
        }
        c -= run + 1;
    }
    if (n > 0 && !anyCode)
        lengths[n - 1] = 0; // the single code
    const uint32_t* packedTo = packed ? packed->packed : nullptr;
    if (s->keptCount[slot] == n && s->keptTable[slot] == t && s->keptPacked[slot] == packedTo &&
        t->fastShift == 64 - (packed ? packed->generalBits : fastBits) &&
        std::memcmp(s->kept[slot], lengths, n) == 0)
        return true;
    s->keptCount[slot] = UINT32_MAX;
    if (!CmpHuffBuildDecoder(n, lengths, t, s, slot, packed, fastBits))
        return false;
    if (n <= CMP_HUFF_INLINE_SYMBOLS) {
        std::memcpy(s->kept[slot], lengths, n);
        s->keptCount[slot] = n;
        s->keptTable[slot] = t;
        s->keptPacked[slot] = packedTo;
    }
    return true;
}
