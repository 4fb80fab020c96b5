#include "text/fixup.h"

namespace {

constexpr uint32_t ALL = LANGUAGES;

// Sorted by key as unsigned numbers; rows with equal keys are tried in this order.
constexpr TextFixupEntry s_fixupTable[] = {
    {ALL, 4, 0x0477E01A, 1}, // 0
    {ALL, 4, 0x0B81B762, 1}, {ALL, 4, 0x0C5AEFEC, 1}, {ALL, 4, 0x0EE05402, 1},
    {4, 3, 0x0EE05432, 0},   {3, 3, 0x0EE05432, 0},   {1, 6, 0x0F42F2A2, 2},
    {3, 5, 0x16B35BF5, 2},   {ALL, 4, 0x1BFFDE88, 1}, {ALL, 4, 0x25A194EB, 1},
    {3, 5, 0x2BF9BD5E, 2}, // 10
    {0, 5, 0x2D1887E4, 2},   {ALL, 4, 0x2F8DE7BE, 1}, {5, 3, 0x33A5EAC2, 0},
    {0, 3, 0x33A5EAC2, 0},   {2, 3, 0x33A5EAC2, 0},   {3, 3, 0x33A5EAC2, 0},
    {4, 3, 0x37CA9163, 0},   {ALL, 4, 0x41CD9892, 1}, {ALL, 1, 0x45FB21B0, 2},
    {1, 6, 0x46E6B73D, 2}, // 20
    {3, 3, 0x47988030, 0},   {5, 5, 0x47988080, 2},   {2, 5, 0x47988080, 2},
    {4, 5, 0x47988080, 2},   {ALL, 4, 0x48D633B8, 2}, {4, 3, 0x5B0236BF, 0},
    {3, 5, 0x5EAF9055, 2},   {5, 5, 0x66DDF346, 2},   {ALL, 1, 0x69D5F712, 2},
    {4, 3, 0x6E0D3F25, 0}, // 30
    {4, 3, 0x6F0D9D1D, 0},   {1, 6, 0x733972C1, 2},   {3, 3, 0x7754090C, 0},
    {ALL, 1, 0x782D2CF2, 2}, {3, 5, 0x7A253792, 2},   {ALL, 4, 0x7E23DCAA, 1},
    {ALL, 2, 0x81FF8DB2, 0}, {3, 5, 0x820B988D, 2},   {3, 5, 0x86A175A2, 2},
    {ALL, 1, 0x9439A742, 2}, // 40
    {3, 3, 0x9BB7CEB3, 0},   {ALL, 4, 0x9BB7CEB3, 1}, {ALL, 4, 0x9F439ECD, 2},
    {2, 5, 0x9FAFBBCC, 2},   {ALL, 4, 0x9FFDDB59, 1}, {5, 3, 0xAF66AC63, 0},
    {3, 5, 0xB3910700, 2},   {0, 5, 0xC067241E, 2},   {2, 3, 0xCFDDB272, 0},
    {ALL, 4, 0xD2D31168, 1}, // 50
    {3, 5, 0xDBEFE72D, 2},   {1, 6, 0xE55CD33A, 2},   {4, 5, 0xE7DD7DAA, 2},
    {ALL, 3, 0xE87B47C7, 0}, {ALL, 0, 0xE87B47E7, 2}, {1, 6, 0xF29C088E, 2},
    {ALL, 3, 0xF327AD12, 0}, {2, 3, 0xF86832CC, 0},
};
static_assert(sizeof(s_fixupTable) / sizeof(s_fixupTable[0]) == FIXUP_TABLE_ROWS);

constexpr bool TableIsSorted() {
    for (unsigned i = 1; i < FIXUP_TABLE_ROWS; ++i)
        if (s_fixupTable[i - 1].fixup > s_fixupTable[i].fixup)
            return false;
    return true;
}
static_assert(TableIsSorted(), "the lookup relies on keys in ascending order");

} // namespace

const TextFixupEntry* TextFixupFind(uint32_t key, uint32_t language, uint32_t position) {
    // Lower bound: the first row whose key is not below the key.
    unsigned lo = 0;
    unsigned hi = FIXUP_TABLE_ROWS;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (s_fixupTable[mid].fixup < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (unsigned i = lo; i < FIXUP_TABLE_ROWS && s_fixupTable[i].fixup == key; ++i) {
        const TextFixupEntry& row = s_fixupTable[i];
        const bool languageMatches =
            row.language == language || language == LANGUAGES || row.language == LANGUAGES;
        const bool positionMatches = row.position == position || position == FIXUP_POSITION_ANY ||
                                     row.position == FIXUP_POSITION_ANY;
        if (languageMatches && positionMatches)
            return &row;
    }
    return nullptr;
}

const TextFixupEntry* TextFixupGetTable() {
    return s_fixupTable;
}
