#include "game/mission/mscliaccess.h"

#include "net/cli/gcaccount.h"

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

// The masks a cache entry was computed from: a later access update recomputes it even when
// nobody called the reset.
struct ChapterAccessCache {
    uint64_t accessA;
    uint64_t accessB;
    uint32_t mask;
    bool valid;
};
// The account is one per process, like the account state it is read from.
ChapterAccessCache s_chapterAccess;

uint32_t Lookup() {
    ChapterAccessCache& cache = s_chapterAccess;
    const uint64_t a = GcGetAccountAccessA(1);
    const uint64_t b = GcGetAccountAccessB(1);
    if (!cache.valid || cache.accessA != a || cache.accessB != b)
        cache = {.accessA = a,
                 .accessB = b,
                 .mask = MissionCliChapterAccessFromMasks(a, b),
                 .valid = true};
    return cache.mask;
}

} // namespace

uint32_t MissionCliChapterAccessFromMasks(uint64_t accessA, uint64_t accessB) {
    uint32_t mask = 0;
    for (const ChapterAccessRow& row : CHAPTER_ACCESS_ROWS)
        if (((row.secondMask ? accessB : accessA) >> row.bit) & 1)
            mask |= 1u << row.chapter;
    return mask;
}

uint32_t MissionCliGetChapterAccess() {
    return Lookup();
}

// A PvP character of a profession plays where a role-playing one of it may: the same chapters.
uint32_t MissionCliGetPvpChapterAccess() {
    return Lookup();
}

void MissionCliResetChapterAccess() {
    s_chapterAccess = {};
}
