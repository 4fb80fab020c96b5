#include "game/mission/mscliaccess.h"

#include "net/cli/gcaccount.h"

#include <cstddef>

namespace {

// Which access bit opens which chapter: the same rows the account page lists the account's
// chapters by. The masks are the widened ones, so an account whose first mask carries the
// all-chapters bit has every row.
struct ChapterAccessRow {
    uint32_t chapter;
    bool secondMask;
    uint32_t bit;
};
constexpr ChapterAccessRow CHAPTER_ACCESS_ROWS[] = {
    {.chapter = 1, .secondMask = false, .bit = 0},
    {.chapter = 2, .secondMask = false, .bit = 1},
    {.chapter = 3, .secondMask = false, .bit = 2},
    {.chapter = 4, .secondMask = true, .bit = 17},
};
// The PvP access of each chapter: the bit the widening grants together with the chapter's own
// (the first mask's bits 3 to 5 beside 0 to 2, the second mask's bit 32 beside 17).
constexpr ChapterAccessRow PVP_CHAPTER_ACCESS_ROWS[] = {
    {.chapter = 1, .secondMask = false, .bit = 3},
    {.chapter = 2, .secondMask = false, .bit = 4},
    {.chapter = 3, .secondMask = false, .bit = 5},
    {.chapter = 4, .secondMask = true, .bit = 32},
};

template <size_t N>
uint32_t MaskOfRows(const ChapterAccessRow (&rows)[N], uint64_t accessA, uint64_t accessB) {
    uint32_t mask = 0;
    for (const ChapterAccessRow& row : rows)
        if (((row.secondMask ? accessB : accessA) >> row.bit) & 1)
            mask |= 1u << row.chapter;
    // Chapter 0 is part of every chapter (the core professions): open with any of them.
    if (mask)
        mask |= 1u;
    return mask;
}

// The masks a cache entry was computed from: a later access update recomputes it even when
// nobody called the reset.
struct ChapterAccessCache {
    uint64_t accessA;
    uint64_t accessB;
    uint32_t mask;
    bool valid;
};
// The account is one per process, like the account state it is read from.
struct ChapterAccessLookup {
    ChapterAccessCache pve;
    ChapterAccessCache pvp;
};
ChapterAccessLookup s_chapterAccess;

uint32_t Lookup(ChapterAccessCache& cache, uint32_t (*derive)(uint64_t, uint64_t)) {
    const uint64_t a = GcGetAccountAccessA(1);
    const uint64_t b = GcGetAccountAccessB(1);
    if (!cache.valid || cache.accessA != a || cache.accessB != b)
        cache = {.accessA = a, .accessB = b, .mask = derive(a, b), .valid = true};
    return cache.mask;
}

} // namespace

uint32_t MissionCliChapterAccessFromMasks(uint64_t accessA, uint64_t accessB) {
    return MaskOfRows(CHAPTER_ACCESS_ROWS, accessA, accessB);
}

uint32_t MissionCliPvpChapterAccessFromMasks(uint64_t accessA, uint64_t accessB) {
    return MaskOfRows(PVP_CHAPTER_ACCESS_ROWS, accessA, accessB);
}

uint32_t MissionCliGetChapterAccess() {
    return Lookup(s_chapterAccess.pve, MissionCliChapterAccessFromMasks);
}

uint32_t MissionCliGetPvpChapterAccess() {
    return Lookup(s_chapterAccess.pvp, MissionCliPvpChapterAccessFromMasks);
}

void MissionCliResetChapterAccess() {
    s_chapterAccess = {};
}
