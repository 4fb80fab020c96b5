/*
 * Builds a table that maps each RGB 565 colour to a close palette index. Palette entries are first
 * sorted into overlapping cells of a coarse RGB grid, and cells left empty get one fallback entry;
 * each colour then compares only the entries listed in its own cell. Entries with alpha below 128
 * are kept out of the colour search, and one extra slot holds the index for transparent pixels.
 * The caller owns the table and returns it through ImgPalFreeInverse.
 */
#include "img/imgpal.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "img/imgfmt.h"

namespace {

constexpr uint32_t GRID = 15;
constexpr uint32_t CELLS = GRID * GRID * GRID;
constexpr uint32_t NONE = 0xFFFFFFFFu;

// A node of a cell's singly linked list; next is an index into the items array, NONE at the end.
struct Candidate {
    uint32_t entry;
    uint32_t next;
};

// Cells whose window (16k .. 16k + 31) holds the value v: k = v/16 - 1 and v/16, within range.
void CellRange(uint32_t v, uint32_t* first, uint32_t* last) {
    // A value of 40 gives k = 2 and so cells 1 (16..47) and 2 (32..63); 5 lies in cell 0 only, 250
    // in cell 14 only.
    const uint32_t k = v / 16;
    *first = k ? k - 1 : 0;
    *last = k < GRID ? k : GRID - 1;
}

// Picks the window that reaches at least 8 to both sides of v, as far as 0..255 allows: 40 gives
// cell 2, window 32..63. The two end cases keep the result within 0..14; for v below 8 the formula
// would wrap below zero.
uint32_t QueryCell(uint32_t v) {
    if (v < 24)
        return 0;
    if (v >= 232)
        return GRID - 1;
    return (v + 8) / 16 - 1;
}

} // namespace

// Stricter than the inverse palette's test: an alpha of 254 already counts here, while
// ImgPalMakeInverse takes 128 and up as opaque.
bool ImgPalHasAlpha(const uint32_t* palette) {
    for (uint32_t i = 0; i < 256; ++i)
        if ((palette[i] >> 24) != 255)
            return true;
    return false;
}

uint8_t* ImgPalMakeInverse(const uint32_t* palette) {
    // Squared channel differences, looked up as sq[x * 256 + y].
    uint32_t* sq = static_cast<uint32_t*>(MemAlloc(256 * 256 * 4, 0, MEM_HERE));
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
            sq[x * 256 + y] = uint32_t((x - y) * (x - y));
    uint32_t* heads = static_cast<uint32_t*>(MemAlloc(CELLS * 4, 0, MEM_HERE));
    for (uint32_t c = 0; c < CELLS; ++c)
        heads[c] = NONE;
    // An entry falls into at most 2 cells per channel, so 8 in all, and an empty cell adds one
    // fallback node.
    Candidate* items =
        static_cast<Candidate*>(MemAlloc((256 * 8 + CELLS) * sizeof(Candidate), 0, MEM_HERE));
    uint32_t used = 0;

    auto channels = [&](uint32_t e, uint32_t* r, uint32_t* g, uint32_t* b) {
        *r = (palette[e] >> 16) & 0xFF;
        *g = (palette[e] >> 8) & 0xFF;
        *b = palette[e] & 0xFF;
    };
    for (uint32_t e = 0; e < 256; ++e) {
        if ((palette[e] >> 24) < 128)
            continue;
        uint32_t r, g, b, r0, r1, g0, g1, b0, b1;
        channels(e, &r, &g, &b);
        CellRange(r, &r0, &r1);
        CellRange(g, &g0, &g1);
        CellRange(b, &b0, &b1);
        for (uint32_t kr = r0; kr <= r1; ++kr)
            for (uint32_t kg = g0; kg <= g1; ++kg)
                for (uint32_t kb = b0; kb <= b1; ++kb) {
                    const uint32_t cell = kr * GRID * GRID + kg * GRID + kb;
                    // Pushing at the head leaves each list in falling order of entry index, which
                    // the tie rule of the final search builds on.
                    items[used] = {e, heads[cell]};
                    heads[cell] = used++;
                }
    }
    for (uint32_t cell = 0; cell < CELLS; ++cell) {
        if (heads[cell] != NONE)
            continue;
        // The centre of the cell's window, 16k + 16 in each channel, stands for the colours that
        // will query it.
        const uint32_t cr = (cell / (GRID * GRID)) * 16 + 16, cg = (cell / GRID % GRID) * 16 + 16,
                       cb = (cell % GRID) * 16 + 16;
        uint32_t best = NONE, bestDist = 0;
        for (uint32_t e = 0; e < 256; ++e) {
            if ((palette[e] >> 24) < 128)
                continue;
            uint32_t r, g, b;
            channels(e, &r, &g, &b);
            const uint32_t d = sq[r * 256 + cr] + sq[g * 256 + cg] + sq[b * 256 + cb];
            if (best == NONE || d <= bestDist) {
                best = e;
                bestDist = d;
            }
        }
        // With no opaque entry at all the lists stay empty, and the colours map to index 0.
        if (best != NONE) {
            items[used] = {best, NONE};
            heads[cell] = used++;
        }
    }

    uint8_t* inverse = static_cast<uint8_t*>(MemAlloc(IMG_PAL_INVERSE_BYTES, 0, MEM_HERE));
    for (uint32_t c = 0; c < 65536; ++c) {
        const uint32_t r = ImgUp8From5(c >> 11), g = ImgUp8From6((c >> 5) & 0x3F),
                       b = ImgUp8From5(c & 0x1F);
        const uint32_t cell = QueryCell(r) * GRID * GRID + QueryCell(g) * GRID + QueryCell(b);
        uint32_t best = 0, bestDist = 0xFFFFFFFFu;
        for (uint32_t it = heads[cell]; it != NONE; it = items[it].next) {
            uint32_t er, eg, eb;
            channels(items[it].entry, &er, &eg, &eb);
            const uint32_t d = sq[er * 256 + r] + sq[eg * 256 + g] + sq[eb * 256 + b];
            // On equal distance the later node wins, which is the lower palette index.
            if (d <= bestDist) {
                bestDist = d;
                best = items[it].entry;
            }
        }
        inverse[c] = uint8_t(best);
    }
    uint32_t lowest = 0;
    // The strict comparison keeps the first of several equal alphas, so a fully opaque palette
    // gives entry 0.
    for (uint32_t e = 1; e < 256; ++e)
        if ((palette[e] >> 24) < (palette[lowest] >> 24))
            lowest = e;
    inverse[IMG_PAL_INVERSE_TRANSPARENT] = uint8_t(lowest);
    MemFree(items);
    MemFree(heads);
    MemFree(sq);
    return inverse;
}

void ImgPalFreeInverse(uint8_t* inverse) {
    ASSERT(inverse);
    MemFree(inverse);
}
