#include "base/compress/compress_local.h"

#include "base/rtl/mem.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>

const uint8_t s_baseLength[CMP_LENGTH_CODES] = {0,  1,  2,  3,   4,   5,   6,   7,   8,  10,
                                                12, 14, 16, 20,  24,  28,  32,  40,  48, 56,
                                                64, 80, 96, 112, 128, 160, 192, 224, 255};
const uint8_t s_extraBitsLength[CMP_LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

namespace {

// The code with the largest base not above v (code 28 for 255).
constexpr std::array<uint8_t, 256> CmpMakeCodeLength() {
    std::array<uint8_t, 256> t{};
    const uint8_t base[CMP_LENGTH_CODES] = {0,  1,  2,  3,   4,   5,   6,   7,   8,  10,
                                            12, 14, 16, 20,  24,  28,  32,  40,  48, 56,
                                            64, 80, 96, 112, 128, 160, 192, 224, 255};
    for (uint32_t v = 0; v < 256; ++v) {
        uint8_t c = 0;
        while (c + 1u < CMP_LENGTH_CODES && base[c + 1] <= v)
            ++c;
        t[v] = c;
    }
    return t;
}

constexpr auto s_codeLengthTable = CmpMakeCodeLength();

constexpr std::array<uint32_t, 62> CmpMakeMagnitudeBase() {
    std::array<uint32_t, 62> t{};
    for (uint32_t k = 0; k < 62; ++k)
        t[k] = k < 4 ? k : ((k & 1) + 2) << ((k >> 1) - 1);
    return t;
}

constexpr std::array<uint8_t, 62> CmpMakeMagnitudeExtra() {
    std::array<uint8_t, 62> t{};
    for (uint32_t k = 0; k < 62; ++k)
        t[k] = static_cast<uint8_t>(k < 4 ? 0 : (k >> 1) - 1);
    return t;
}

constexpr auto s_baseMagnitudeTable = CmpMakeMagnitudeBase();
constexpr auto s_extraMagnitudeTable = CmpMakeMagnitudeExtra();

// Byte values summed into the match-finder hashes; any values serve.
constexpr std::array<uint32_t, 256> CmpMakeHashTable() {
    std::array<uint32_t, 256> t{};
    uint64_t x = 0x325D1EAE;
    for (auto& v : t) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        v = static_cast<uint32_t>(x >> 32);
    }
    return t;
}

constexpr auto s_hashBytes = CmpMakeHashTable();

} // namespace

const uint32_t* CmpHashByteTable() {
    return s_hashBytes.data();
}

namespace {

const auto& s_codeLength = s_codeLengthTable;
const auto& s_baseMagnitude = s_baseMagnitudeTable;
const auto& s_extraBitsMagnitude = s_extraMagnitudeTable;

} // namespace

// ---------------------------------------------------------------------------------------
// Encoder

namespace {

constexpr uint32_t CMP_HASH_MASK = CMP_WINDOW - 1;
constexpr uint32_t CMP_DELTA_HASH_SIZE = 1u << 18;
constexpr uint32_t CMP_CHAIN_LIMIT = 255;
// The first rank at which a walk checks its candidate count once a match passes 9 bytes (then
// every 64 up to the limit).
constexpr uint32_t CMP_FIRST_COUNT_CHECK = 63;

inline uint32_t CmpMatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t len = 0;
    while (len + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y)
            return len + static_cast<uint32_t>(__builtin_ctzll(x ^ y)) / 8;
        len += 8;
    }
    while (len < limit && a[len] == b[len])
        ++len;
    return len;
}

struct CmpCandidate {
    uint32_t length; // 0: none
    bool delta;
    uint32_t d;    // window: copy from d + 1 back
    int64_t x;     // delta: value sent
    int64_t X;     // delta: position in the old source
    int64_t nextP; // the predicted position after the match
};

// The window search is defined as a walk of up to 255 candidates along the chain of a 3-byte
// sum hash, counting candidates whose bytes differ. Walking that chain literally spends most
// of its time on candidates that cannot win. Instead each position gets its rank in its sum
// hash bucket, and the walk follows chains of exact hashes of the first 3, 4 or 8 bytes:
// once the best match has b bytes only positions sharing b + 1 bytes can win, and those all
// sit on the chain of the longest level not above b. The rank of a winning candidate in the
// sum chain reproduces the candidate-count limits exactly. Each level costs an insert per
// position: more levels cost more than the steps they save, fewer cost more steps. A long
// walk whose best passes its level's key moves to the same level's chain of the bytes that
// end one past the best (FindShifted), which holds far fewer positions.
constexpr uint32_t CMP_LEVELS = 3;
constexpr uint32_t s_levelBytes[CMP_LEVELS] = {3, 4, 8};
static_assert(s_levelBytes[CMP_LEVELS - 1] <= 8, "level hashes read one 64-bit prefix");
// Further back than any window distance, and one byte repeated: clearing the heads is a
// memset.
constexpr uint8_t CMP_POS_NONE_BYTE = 0xC0;
constexpr int32_t CMP_POS_NONE = static_cast<int32_t>(0x01010101u * CMP_POS_NONE_BYTE);
static_assert(CMP_POS_NONE < -static_cast<int32_t>(2 * CMP_WINDOW),
              "no position reaches an empty head");
// Steps on a shifted chain without a position that shares the first 3 bytes, after which the
// walk returns to the unshifted chain, where the count limits bound it.
constexpr uint32_t CMP_BLIND_STEPS = 64;
// The heads per level from which on the next position's table entries are prefetched:
// smaller tables stay in the cache.
constexpr uint32_t CMP_PREFETCH_HEADS = 1u << 14;
// The largest source whose chains link positions rather than distances back.
constexpr uint32_t CMP_POSITION_LINKS_MAX = 2 * CMP_WINDOW;
static_assert(CMP_POSITION_LINKS_MAX >= 1u << 15, "larger sources take 16 bits of heads");
// Positions over which the parse looks at how many bytes matches covered, the fewest that
// call for every level, and the stretches in a row with fewer after which the first level
// alone serves.
constexpr uint32_t CMP_LEVELS_STRETCH = 8192;
constexpr uint32_t CMP_QUIET_BYTES = CMP_LEVELS_STRETCH / 32;
constexpr uint32_t CMP_QUIET_STRETCHES = 2;
// The most positions a search past a long pending match checks one by one (those closer than
// its shift): larger shifts measured no fewer steps.
constexpr uint32_t CMP_CLOSE_CHECKS = 16;
// Steps along an unshifted chain after which a search moves to a shifted one: short walks
// cost less than finding the shifted chain's place.
constexpr uint32_t CMP_SHIFT_AFTER = 8;
// The largest shift without a match: a floor of 9 on the 3-byte chain, when it is the only one.
static_assert(CMP_SHIFT_AFTER > 9 + 1 - 3, "a search without a match has passed the shift");

inline uint64_t CmpLoadPrefix(const uint8_t* p, uint32_t room) {
    uint64_t v = 0;
    if (room >= 8) {
        std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        v = __builtin_bswap64(v);
#endif
    } else {
        for (uint32_t k = 0; k < room; ++k)
            v |= static_cast<uint64_t>(p[k]) << (8 * k);
    }
    return v;
}

// The product from which every level's chain head index of a prefix is taken.
inline uint64_t CmpKeyProduct(uint64_t prefix) {
    return prefix * 0x9E3779B97F4A7C15ull;
}

// A level's chain head index: the top bits of as many of the product's low bytes as the
// level's key has. Those depend on no later byte, so one product serves every level. `shift`
// is 64 less the index's bits.
inline uint32_t CmpLevelIndex(uint64_t product, uint32_t level, uint32_t shift) {
    return static_cast<uint32_t>((product << (64 - 8 * s_levelBytes[level])) >> shift);
}

// Where a position goes: its sum bucket's count and its chain heads.
struct CmpInsertedAt {
    uint16_t* count;
    int32_t* head[CMP_LEVELS];
};

// The encoder's state, the same whichever levels it keeps.
struct CmpDictState {
    const uint8_t* src;
    uint32_t n;
    const uint8_t* old;
    uint32_t oldN;
    bool delta;
    uint16_t* bucketCount; // per sum hash: the rank key of its latest position
    // Per window position: its rank key in the sum bucket (and, below, per level, the link to
    // the previous position of its exact-hash chain). Separate arrays keep a chain walk on
    // few cache lines.
    uint16_t* rankKey;
    int32_t* heads;    // per level, Stride() chain heads
    uint32_t headBits; // of a level's heads
    int32_t* deltaHead;
    int32_t* deltaLink;
    CmpDictBlock block;
    uint32_t markMatches; // matches in the block at its previous multiple of 4,096 symbols
    CmpDictSink sink;
    void* context;
    bool stopped;
};

// Link: the type of a chain link, uint16_t for the distance back to the previous position
// (saturated), int32_t for the position itself, which takes no arithmetic but twice the cache.
// LEVELS: all the levels, or the first alone, which costs less on data with few repeats.
template <typename Link, uint32_t LEVELS> struct CmpDictEncoder : CmpDictState {
    static_assert(LEVELS == 1 || LEVELS == CMP_LEVELS, "the first level alone, or all");
    Link* links; // LEVELS arrays of CMP_WINDOW
    // Sources past the position links' limit always take the most heads: as constants the
    // levels' places in the table fold into the addressing.
    static constexpr uint32_t FIXED_HEAD_BITS = sizeof(Link) < sizeof(int32_t) ? 16 : 0;

    uint32_t Stride() const { return 1u << (FIXED_HEAD_BITS ? FIXED_HEAD_BITS : headBits); }
    uint32_t HeadShift() const { return 64 - (FIXED_HEAD_BITS ? FIXED_HEAD_BITS : headBits); }

    // The link from position i to the previous one on its chain.
    static inline __attribute__((always_inline)) Link LinkTo(uint32_t i, int32_t previous) {
        if constexpr (sizeof(Link) == sizeof(int32_t)) {
            return previous;
        } else {
            const uint32_t back = i - static_cast<uint32_t>(previous);
            return static_cast<Link>(back < UINT16_MAX ? back : UINT16_MAX);
        }
    }

    // The position before pos on a chain, from pos's link.
    static int32_t Follow(int32_t pos, const Link* link) {
        const Link v = link[static_cast<uint32_t>(pos) & CMP_HASH_MASK];
        if constexpr (sizeof(Link) == sizeof(int32_t))
            return v;
        else
            return pos - v;
    }

    // The first candidate of a level's chain.
    int32_t ChainHead(uint64_t prefix, uint32_t level) const {
        return *HeadSlot(heads, CmpKeyProduct(prefix), level, HeadShift(), Stride());
    }

    // The sum hash of the first 3 bytes of a prefix.
    static uint32_t Hash3(uint64_t prefix) {
        return (s_hashBytes[prefix & 0xFF] + s_hashBytes[(prefix >> 8) & 0xFF] +
                s_hashBytes[(prefix >> 16) & 0xFF]) &
               CMP_HASH_MASK;
    }

    static uint32_t Hash6(const uint8_t* p) {
        return (s_hashBytes[p[0]] + s_hashBytes[p[1]] + s_hashBytes[p[2]] + s_hashBytes[p[3]] +
                s_hashBytes[p[4]] + s_hashBytes[p[5]]) &
               (CMP_DELTA_HASH_SIZE - 1);
    }

    // A level's chain head for a key product, in a table of `stride` heads per level.
    static inline __attribute__((always_inline)) int32_t*
    HeadSlot(int32_t* headTable, uint64_t product, uint32_t level, uint32_t shift,
             uint32_t stride) {
        return headTable + level * stride + CmpLevelIndex(product, level, shift);
    }

    // Links position p, whose `room` bytes from p are in the source (its product from them),
    // into the chains of the levels from `first` on whose keys fit.
    static void LinkLevels(uint32_t p, uint64_t product, uint32_t room, uint32_t first,
                           Link* linkTable, int32_t* headTable, uint32_t shift,
                           uint32_t stride) {
        for (uint32_t level = first; level < LEVELS; ++level) {
            if (s_levelBytes[level] > room)
                break;
            int32_t* const head = HeadSlot(headTable, product, level, shift, stride);
            linkTable[level * CMP_WINDOW + (p & CMP_HASH_MASK)] = LinkTo(p, *head);
            *head = static_cast<int32_t>(p);
        }
    }

    // The sum bucket and the level chain heads of a prefix of 8 bytes.
    static inline __attribute__((always_inline)) CmpInsertedAt
    WideKeys(uint64_t prefix, uint16_t* counts, int32_t* headTable, uint32_t shift,
             uint32_t levelStride) {
        static_assert(CMP_LEVELS == 3 && s_levelBytes[0] == 3 && s_levelBytes[1] == 4 &&
                          s_levelBytes[2] == 8,
                      "the straight-line insert assumes these levels");
        const uint64_t product = CmpKeyProduct(prefix);
        auto head = [&](uint32_t level) {
            return HeadSlot(headTable, product, level, shift, levelStride);
        };
        if constexpr (LEVELS == 1)
            return {counts + Hash3(prefix), {head(0), nullptr, nullptr}};
        else
            return {counts + Hash3(prefix), {head(0), head(1), head(2)}};
    }

    // Starts loading a position's sum bucket and chain heads: the tables are larger than the
    // first-level cache and read at random.
    static inline __attribute__((always_inline)) void PrefetchKeys(const CmpInsertedAt& at) {
        __builtin_prefetch(at.count, 1);
        for (uint32_t level = 0; level < LEVELS; ++level)
            __builtin_prefetch(at.head[level], 1);
    }

    // Inserts position i at its keys.
    static inline __attribute__((always_inline)) void
    InsertKeys(uint32_t i, const CmpInsertedAt& at, uint16_t* rankTable, Link* linkTable) {
        const uint32_t slot = i & CMP_HASH_MASK;
        rankTable[slot] = ++*at.count;
        for (uint32_t level = 0; level < LEVELS; ++level) {
            linkTable[level * CMP_WINDOW + slot] = LinkTo(i, *at.head[level]);
            *at.head[level] = static_cast<int32_t>(i);
        }
    }

    // Inserts position i, whose 8-byte prefix is in the source, into the sum bucket and every
    // level without the checks of the general loop. Takes the tables as arguments: the stores
    // below could otherwise alias the members.
    static inline __attribute__((always_inline)) void
    InsertWide(uint32_t i, uint64_t prefix, uint16_t* counts, uint16_t* rankTable,
               Link* linkTable, int32_t* headTable, uint32_t shift, uint32_t levelStride) {
        InsertKeys(i, WideKeys(prefix, counts, headTable, shift, levelStride), rankTable,
                   linkTable);
    }

    // Inserts one position.
    void InsertOne(uint32_t i) {
        if (i + 8 <= n)
            InsertWide(i, CmpLoadPrefix(src + i, 8), bucketCount, rankKey, links, heads,
                       HeadShift(), Stride());
        else
            Insert(i, i + 1);
    }

    // Links positions [from, to) into the sum buckets and the level chains. Members are
    // copied to locals: the stores below could otherwise alias them.
    void Insert(uint32_t from, uint32_t to) {
        const uint32_t stop = std::min(to, n > 3 ? n - 3 : 0);
        const uint8_t* const s = src;
        const uint32_t size = n;
        uint16_t* const counts = bucketCount;
        uint16_t* const rankTable = rankKey;
        Link* const linkTable = links;
        int32_t* const headTable = heads;
        const uint32_t shift = HeadShift();
        const uint32_t stride = Stride();
        const uint32_t wideStop = std::min(stop, size >= 8 ? size - 7 : 0);
        uint32_t i = from;
        // Runs of one repeated pattern come with long matches; short ranges skip the check.
        if (wideStop <= from || wideStop - from < 32) {
            for (; i < wideStop; ++i)
                InsertWide(i, CmpLoadPrefix(s + i, 8), counts, rankTable, linkTable, headTable,
                           shift, stride);
        }
        uint64_t last = 0;
        if (i < wideStop) {
            last = CmpLoadPrefix(s + i, 8);
            InsertWide(i, last, counts, rankTable, linkTable, headTable, shift, stride);
            ++i;
        }
        for (; i < wideStop; ++i) {
            const uint64_t prefix = CmpLoadPrefix(s + i, 8);
            if (__builtin_expect(prefix != last, 1)) {
                InsertWide(i, prefix, counts, rankTable, linkTable, headTable, shift, stride);
                last = prefix;
                continue;
            }
            // A run of positions with the same 8 bytes as the one before: the same bucket and
            // chain heads, each link one back.
            const CmpInsertedAt at = WideKeys(prefix, counts, headTable, shift, stride);
            uint32_t end = i + 1;
            while (end < wideStop && CmpLoadPrefix(s + end, 8) == prefix)
                ++end;
            uint16_t rank = *at.count;
            while (i < end) {
                const uint32_t slot = i & CMP_HASH_MASK;
                const uint32_t count = std::min(end - i, CMP_WINDOW - slot);
                for (uint32_t k = 0; k < count; ++k)
                    rankTable[slot + k] = static_cast<uint16_t>(rank + 1 + k);
                rank = static_cast<uint16_t>(rank + count);
                for (uint32_t level = 0; level < LEVELS; ++level) {
                    Link* const link = linkTable + level * CMP_WINDOW + slot;
                    if constexpr (sizeof(Link) == sizeof(int32_t)) {
                        for (uint32_t k = 0; k < count; ++k)
                            link[k] = static_cast<int32_t>(i + k) - 1;
                    } else {
                        std::fill_n(link, count, Link{1});
                    }
                }
                i += count;
            }
            --i; // the run's last position
            *at.count = rank;
            for (uint32_t level = 0; level < LEVELS; ++level)
                *at.head[level] = static_cast<int32_t>(i);
        }
        for (; i < stop; ++i) {
            const uint32_t room = size - i;
            const uint64_t prefix = CmpLoadPrefix(s + i, room);
            rankTable[i & CMP_HASH_MASK] = ++counts[Hash3(prefix)];
            LinkLevels(i, CmpKeyProduct(prefix), room, 0, linkTable, headTable, shift, stride);
        }
    }

    // The rank of a candidate that shares the first 3 bytes of `prefix` in their sum bucket;
    // `top` caches the bucket's latest rank key (UINT32_MAX until read).
    uint32_t RankOf(uint64_t prefix, uint32_t* top, int32_t cand) const {
        if (*top == UINT32_MAX)
            *top = bucketCount[Hash3(prefix)];
        return static_cast<uint16_t>(*top - rankKey[static_cast<uint32_t>(cand) & CMP_HASH_MASK]);
    }

    // Takes a longer match of `len` bytes at rank `rank`: the walk ends at the next count check
    // once a match passes 9 bytes. True when nothing can beat it.
    bool Win(uint32_t i, int32_t cand, uint32_t len, uint32_t rank, uint32_t* best, uint32_t* d,
             uint32_t* stopRank) const {
        if (*best <= 9 && len > 9)
            *stopRank = rank < CMP_FIRST_COUNT_CHECK ? CMP_FIRST_COUNT_CHECK
                        : rank < 127                   ? 127
                        : rank < 191                   ? 191
                                                       : 255;
        *best = len;
        *d = static_cast<uint32_t>(i - static_cast<uint32_t>(cand) - 1);
        return len == CMP_MAX_LENGTH || i + len >= n;
    }

    // The search state of one position.
    struct CmpWalk {
        uint32_t i;
        uint64_t prefix; // the first 8 bytes at i
        uint32_t best;
        uint32_t stopRank;
        uint32_t top; // the sum bucket's latest rank key, UINT32_MAX until read
        int32_t from; // the walk has seen every candidate from here on
    };

    // Goes on with a search whose walk along a chain of exact bytes (4 or 8) is getting long
    // while its best match is longer than that chain's key. The same level's chain of the
    // bytes that end one past the best ("shift" best + 1 - key bytes) holds far fewer
    // positions than the chain of the first ones, and every candidate that can win except the
    // ones closer than the shift, which positions after i would hold. With a match found none
    // of those can beat it (a closer candidate matching more would make both matches share a
    // period and the best one longer); without one the best is the caller's floor or the
    // length a match must pass, and the caller has seen the positions closer than the shift.
    // Positions on a shifted chain need not share the first 3 bytes, which the rank check
    // needs to end a walk: after CMP_BLIND_STEPS steps without one (passing positions already
    // seen included) the walk goes on along the unshifted chain, where the count limits bound
    // it. Returns the best length.
    [[gnu::noinline]] uint32_t FindShifted(CmpWalk w, uint32_t* d) const {
        const uint8_t* const cur = src + w.i;
        const uint32_t limit = std::min(CMP_MAX_LENGTH, n - w.i);
        const int32_t oldest = static_cast<int32_t>(w.i) - static_cast<int32_t>(CMP_WINDOW);
        const int32_t lowest = std::max(oldest, 0);
        const uint32_t cur3 = static_cast<uint32_t>(w.prefix) & 0xFFFFFF;
        uint32_t level = 0;
        const Link* link = nullptr;
        auto next = [&](int32_t pos) { return Follow(pos, link); };
        int32_t shift = 0, q = 0;
        uint64_t mask = 0; // the bytes a winner shares with the prefix, as far as it goes
        uint32_t blind = 0;
        // False when passing the positions already seen takes too many steps.
        auto enter = [&] {
            while (level + 1 < LEVELS && s_levelBytes[level + 1] <= w.best + 1)
                ++level;
            link = links + level * CMP_WINDOW;
            shift = static_cast<int32_t>(w.best + 1 - s_levelBytes[level]);
            mask = w.best + 1 >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * (w.best + 1))) - 1;
            // The key's bytes end at the best's: no further, which may be the source's end.
            const uint8_t* const key = cur + shift;
            const uint32_t bytes = s_levelBytes[level];
            q = ChainHead(bytes == 8   ? CmpLoadPrefix(key, 8)
                          : bytes == 4 ? ByteLoadLe32(key)
                                       : CmpLoadPrefix(key, bytes),
                          level);
            for (; q - shift >= w.from; q = next(q))
                if (++blind > CMP_BLIND_STEPS)
                    return false;
            return true;
        };
        for (bool on = enter(); on;) {
            const int32_t c = q - shift;
            if (c < lowest)
                return w.best;
            const uint8_t* const p = src + c;
            const uint64_t head = CmpLoadPrefix(p, 8);
            if (((head ^ w.prefix) & mask) == 0) {
                const uint32_t rank = RankOf(w.prefix, &w.top, c);
                if (rank >= w.stopRank)
                    return w.best;
                blind = 0;
                const uint32_t len = CmpMatchLength(p, cur, limit);
                if (len > w.best) {
                    if (Win(w.i, c, len, rank, &w.best, d, &w.stopRank))
                        return w.best;
                    w.from = c;
                    on = enter();
                    continue;
                }
            } else if (((static_cast<uint32_t>(head) ^ cur3) << 8) == 0) {
                if (RankOf(w.prefix, &w.top, c) >= w.stopRank)
                    return w.best;
                blind = 0;
            } else if (++blind > CMP_BLIND_STEPS) {
                w.from = c;
                break;
            }
            q = next(q);
        }
        // The unshifted chain below the last position seen.
        auto limitPassed = [&](const uint8_t* p, int32_t pos) {
            return ((ByteLoadLe32(p) ^ cur3) << 8) == 0 &&
                   RankOf(w.prefix, &w.top, pos) >= w.stopRank;
        };
        int32_t cand = ChainHead(w.prefix, level);
        for (uint32_t steps = 1; cand >= w.from; cand = next(cand), ++steps)
            if ((steps & 7) == 0 && limitPassed(src + cand, cand))
                return w.best;
        for (uint32_t steps = 1; cand >= oldest; cand = next(cand), ++steps) {
            const uint8_t* const p = src + cand;
            if (p[w.best] == cur[w.best]) {
                const uint32_t len = CmpMatchLength(p, cur, limit);
                if (len > w.best) {
                    const uint32_t rank = RankOf(w.prefix, &w.top, cand);
                    if (rank >= w.stopRank || Win(w.i, cand, len, rank, &w.best, d, &w.stopRank))
                        break;
                }
            }
            if ((steps & 7) == 0 && limitPassed(p, cand))
                break;
        }
        return w.best;
    }

    // A search for more than 9 bytes, after a pending match of `pending` bytes (at least 9)
    // from pendingD + 1 back, straight on the shifted 8-byte chain: records repeat their
    // first 8 bytes far more often than the bytes that end at their tenth. The positions
    // closer than the shift, which that chain does not hold yet, come first, in the walk's
    // order. Returns the best length, or one not above the pending match's when nothing
    // beats it.
    uint32_t FindPastNine(uint32_t i, uint64_t prefix, uint32_t top, uint32_t* d,
                          uint32_t pending, uint32_t pendingD) const {
        static_assert(LEVELS > 1 && s_levelBytes[LEVELS - 1] == 8, "the 8-byte chain");
        static_assert(CMP_CLOSE_CHECKS < CMP_FIRST_COUNT_CHECK,
                      "close positions rank below the first check");
        uint32_t best = 9, stopRank = CMP_CHAIN_LIMIT;
        if (pending >= 11) {
            // The pending match goes on here with pending - 1 bytes, past 9: the first
            // candidate past 9 bytes ranks no lower. Below the first count check the walk then
            // ends there, and only a match longer than the pending one changes the parse: the
            // search starts from it, on the chain of bytes further into it.
            const int32_t next = static_cast<int32_t>(i - pendingD - 1);
            if (RankOf(prefix, &top, next) < CMP_FIRST_COUNT_CHECK) {
                stopRank = CMP_FIRST_COUNT_CHECK;
                best = std::min(pending, CMP_CLOSE_CHECKS + s_levelBytes[LEVELS - 1] - 1);
            }
        }
        const uint8_t* const cur = src + i;
        const uint32_t limit = std::min(CMP_MAX_LENGTH, n - i);
        const uint32_t shift = best + 1 - s_levelBytes[LEVELS - 1];
        int32_t from = static_cast<int32_t>(i - std::min(i, shift));
        for (uint32_t back = 1; back <= shift && back <= i; ++back) {
            const int32_t c = static_cast<int32_t>(i - back);
            const uint32_t len = CmpMatchLength(src + c, cur, limit);
            if (len > best) {
                // A rank below `back`, inside the first count check.
                if (Win(i, c, len, RankOf(prefix, &top, c), &best, d, &stopRank))
                    return best;
                from = c;
                break;
            }
        }
        return FindShifted({i, prefix, best, stopRank, top, from}, d);
    }

    // The match the walk finds at i, or 0 when it finds none longer than `floor` (2 to 9: a
    // caller that has a match of that length needs no shorter one). Candidates not above 9
    // bytes never touch the count limits, so skipping them changes no result above the floor.
    // `at`, when given (large tables), holds i's keys; `pending` and `pendingD` are the
    // caller's pending match (or 0), and a result that does not beat it need not be the
    // walk's own.
    uint32_t FindWindowMatch(uint32_t i, uint32_t* d, uint32_t floor,
                             const CmpInsertedAt* at = nullptr, uint32_t pending = 0,
                             uint32_t pendingD = 0) const {
        ASSERT(floor >= 2 && floor <= 9);
        if (i + floor + 1 > n)
            return 0;
        uint32_t best = floor;
        uint32_t limit = std::min(CMP_MAX_LENGTH, n - i);
        const uint8_t* cur = src + i;
        // The sum bucket's latest rank key: from i's keys when given, else read when first
        // needed.
        uint32_t top = at ? *at->count : UINT32_MAX;
        uint32_t stopRank = CMP_CHAIN_LIMIT;
        uint64_t prefix = CmpLoadPrefix(cur, n - i);
        const uint32_t cur3 = static_cast<uint32_t>(prefix);
        const int32_t oldest = static_cast<int32_t>(i) - static_cast<int32_t>(CMP_WINDOW);
        // Every candidate that can win shares best + 1 bytes: the longest chain not above that.
        uint32_t level = 0;
        while (level + 1 < LEVELS && s_levelBytes[level + 1] <= best + 1)
            ++level;
        if constexpr (LEVELS > 1) {
            // Small tables gain nothing from it.
            if (floor == 9 && at) {
                best = FindPastNine(i, prefix, top, d, pending, pendingD);
                return best > floor ? best : 0;
            }
        }
        int32_t cand = at ? *at->head[level] : ChainHead(prefix, level);
        const Link* link = links + level * CMP_WINDOW;
        uint32_t steps = 0;
        while (cand >= oldest) {
            const uint8_t* p = src + cand;
            if (p[best] == cur[best]) {
                uint32_t len = CmpMatchLength(p, cur, limit);
                if (len > best) {
                    // At least 3 bytes agree, so the candidate is in the sum bucket and its
                    // rank there decides whether the walk would have reached it.
                    const uint32_t rank = RankOf(prefix, &top, cand);
                    if (rank >= stopRank || Win(i, cand, len, rank, &best, d, &stopRank))
                        break;
                    while (level + 1 < LEVELS && s_levelBytes[level + 1] <= best)
                        ++level;
                    if (level + 1 < LEVELS && s_levelBytes[level + 1] == best + 1) {
                        // No position after this one shares best + 1 bytes with the
                        // current one (it would have won), so that chain's positions
                        // from here on are exactly the ones left that can win.
                        const int32_t from = cand;
                        ++level;
                        link = links + level * CMP_WINDOW;
                        cand = ChainHead(prefix, level);
                        while (cand >= from) {
                            cand = Follow(cand, link);
                        }
                        continue;
                    }
                    link = links + level * CMP_WINDOW;
                }
            }
            // Candidates that cannot win cost nothing but time; now and then one that
            // shares 3 bytes tells whether the count limit has been passed.
            if ((++steps & 7) == 0) {
                if (((ByteLoadLe32(p) ^ cur3) << 8) == 0 && RankOf(prefix, &top, cand) >= stopRank)
                    break;
                if (best >= s_levelBytes[level] && limit > 8 && steps >= CMP_SHIFT_AFTER) {
                    best = FindShifted({i, prefix, best, stopRank, top, cand}, d);
                    break;
                }
            }
            cand = Follow(cand, link);
        }
        return best > floor ? best : 0;
    }

    uint32_t FindDeltaMatch(uint32_t i, int64_t* X) const {
        if (!deltaHead || i + CMP_DELTA_MIN_LENGTH > n)
            return 0;
        uint32_t best = CMP_DELTA_MIN_LENGTH - 1;
        const uint8_t* cur = src + i;
        int32_t cand = deltaHead[Hash6(cur)];
        for (uint32_t k = 1; cand >= 0; ++k) {
            if ((k == 64 || k == 128 || k == 192) && best > 12)
                break;
            if (k == CMP_CHAIN_LIMIT + 1 || i + best >= n)
                break;
            uint32_t c = static_cast<uint32_t>(cand);
            if (c + best < oldN && old[c + best] == cur[best] &&
                std::memcmp(old + c, cur, 6) == 0) {
                uint32_t limit = std::min({CMP_DELTA_MAX_LENGTH, oldN - c, n - i});
                uint32_t len = 6 + CmpMatchLength(old + c + 6, cur + 6, limit - 6);
                if (len > best) {
                    best = len;
                    *X = c;
                    if (len == CMP_DELTA_MAX_LENGTH)
                        break;
                }
            }
            cand = deltaLink[c];
        }
        return best >= CMP_DELTA_MIN_LENGTH ? best : 0;
    }

    // The candidate at i; with a pending match of `pending` bytes, only one longer counts.
    CmpCandidate Find(uint32_t i, int64_t P, int64_t Q, uint32_t pending) const {
        CmpCandidate c{};
        uint32_t d = 0;
        c.length = FindWindowMatch(i, &d, pending >= 3 ? std::min(pending, 9u) : 2);
        c.d = d;
        c.nextP = P + c.length;
        int64_t X = 0;
        uint32_t deltaLength = FindDeltaMatch(i, &X);
        int64_t x = X - P;
        if (deltaLength > c.length && x < 0x80000000ll && x > -0x80000000ll) {
            c.length = deltaLength;
            c.delta = true;
            c.X = X;
            c.x = x;
            int64_t gap = X - Q;
            c.nextP = (gap < 262 && gap > -262) ? X + deltaLength : P + deltaLength;
        }
        return c;
    }

    void EndBlock() {
        if (block.count && !stopped && !sink(context, &block))
            stopped = true;
        block.count = 0;
        block.matches = 0;
        markMatches = 0;
        std::memset(block.litLenFreq, 0, sizeof(block.litLenFreq));
        std::memset(block.distWindowFreq, 0, sizeof(block.distWindowFreq));
        std::memset(block.distDeltaFreq, 0, sizeof(block.distDeltaFreq));
    }

    void Recorded() {
        if (block.count % CMP_BLOCK_UNIT)
            return;
        uint32_t D = block.matches;
        if (block.count == CMP_BLOCK_MAX || D + (D - markMatches) > 5119)
            EndBlock();
        else
            markMatches = D;
    }

    void RecordLiteral(uint8_t byte) {
        block.syms[block.count++] = byte;
        ++block.litLenFreq[byte];
        Recorded();
    }

    void RecordMatch(const CmpCandidate& c) {
        uint32_t v = c.length - (c.delta ? CMP_DELTA_MIN_LENGTH : CMP_MIN_LENGTH);
        uint32_t sym = (c.delta ? CMP_LITLEN_PLAIN : 256) + s_codeLength[v];
        block.syms[block.count++] = static_cast<uint16_t>(sym);
        block.matchV[block.matches] = static_cast<uint8_t>(v);
        if (c.delta) {
            block.matchDist[block.matches] = static_cast<int32_t>(c.x);
            ++block.distDeltaFreq[CmpDeltaSymbol(c.x)];
        } else {
            block.matchDist[block.matches] = static_cast<int32_t>(c.d);
            ++block.distWindowFreq[CmpMagnitudeCode(c.d)];
        }
        ++block.matches;
        ++block.litLenFreq[sym];
        Recorded();
    }

    // Both loops flattened: with two callers the window search would otherwise stay out of
    // line, a call per position.
    [[gnu::flatten]] void Run() {
        int64_t P = 0, Q = 0;
        CmpCandidate pending{};
        uint32_t i = 0;
        while (i < n && !stopped) {
            // A pending match of the longest length, or to the end, cannot be beaten.
            CmpCandidate c{};
            if (pending.length < std::min(CMP_DELTA_MAX_LENGTH, n - i))
                c = Find(i, P, Q, pending.length);
            if (!pending.length) {
                if (c.length)
                    pending = c;
                else
                    RecordLiteral(src[i]);
                InsertOne(i);
                ++i;
                ++P;
            } else if (c.length > pending.length) {
                // One-step lazy matching: a longer match one byte later wins.
                RecordLiteral(src[i - 1]);
                pending = c;
                InsertOne(i);
                ++i;
                ++P;
            } else {
                RecordMatch(pending);
                uint32_t end = i - 1 + pending.length;
                Insert(i, end);
                P = pending.nextP;
                if (pending.delta)
                    Q = pending.X;
                i = end;
                pending.length = 0;
            }
        }
        if (pending.length && !stopped)
            RecordMatch(pending);
        EndBlock();
    }

    // Makes the levels above the first whole again after a stretch that kept the first alone:
    // their chains take every position from the window's reach on up to `to`.
    void RebuildLevels(uint32_t to) {
        static_assert(LEVELS > 1, "levels to rebuild");
        const uint32_t stride = Stride(), shift = HeadShift();
        std::memset(heads + stride, CMP_POS_NONE_BYTE,
                    size_t{LEVELS - 1} * stride * sizeof(*heads));
        const uint32_t stop = std::min(to, n > 3 ? n - 3 : 0);
        for (uint32_t p = to > CMP_WINDOW ? to - CMP_WINDOW : 0; p < stop; ++p) {
            const uint32_t room = std::min(n - p, 8u);
            LinkLevels(p, CmpKeyProduct(CmpLoadPrefix(src + p, room)), room, 1, links, heads,
                       shift, stride);
        }
    }

    // The same parse for the plain method: window matches only, and the block's counts and
    // the tables in locals, which the stores into the block could otherwise alias.
    // With large tables (LARGE) each position's table entries are prefetched a step ahead
    // and their places worked out once; small tables stay in the cache and skip that work.
    // Starts at `from`, with the block as the state holds it. Returns where a stretch calls for
    // the other choice of levels (large tables only), or the source's size once it is done or
    // the sink has stopped the encoder.
    template <bool LARGE> [[gnu::flatten]] uint32_t RunPlain(uint32_t from) {
        const uint8_t* const s = src;
        const uint32_t size = n;
        uint16_t* const counts = bucketCount;
        uint16_t* const rankTable = rankKey;
        Link* const linkTable = links;
        int32_t* const headTable = heads;
        const uint32_t shift = HeadShift();
        const uint32_t stride = Stride();
        uint16_t* const syms = block.syms;
        uint8_t* const matchV = block.matchV;
        int32_t* const matchDist = block.matchDist;
        uint32_t* const litFreq = block.litLenFreq;
        uint32_t* const distFreq = block.distWindowFreq;
        uint32_t count = block.count, matches = block.matches, mark = markMatches;
        // Bytes in matches since the last look at the stretch, and looks in a row at few.
        uint32_t matchedSince = 0, quietStretches = 0;
        uint32_t nextLook = from + CMP_LEVELS_STRETCH;
        // False once the sink has stopped the encoder.
        auto recorded = [&] {
            if (count % CMP_BLOCK_UNIT)
                return true;
            if (count < CMP_BLOCK_MAX && matches + (matches - mark) <= 5119) {
                mark = matches;
                return true;
            }
            block.count = count;
            block.matches = matches;
            EndBlock();
            count = matches = mark = 0;
            return !stopped;
        };
        auto literal = [&](uint8_t byte) {
            syms[count++] = byte;
            ++litFreq[byte];
            return recorded();
        };
        auto match = [&](uint32_t length, uint32_t d) {
            const uint32_t v = length - CMP_MIN_LENGTH;
            const uint32_t sym = 256 + s_codeLength[v];
            syms[count++] = static_cast<uint16_t>(sym);
            matchV[matches] = static_cast<uint8_t>(v);
            matchDist[matches] = static_cast<int32_t>(d);
            ++matches;
            matchedSince += length;
            ++distFreq[CmpMagnitudeCode(d)];
            ++litFreq[sym];
            return recorded();
        };
        auto keysAt = [&](uint32_t pos) {
            return WideKeys(CmpLoadPrefix(s + pos, 8), counts, headTable, shift, stride);
        };
        // With large tables, the keys of position i, worked out at the step before to prefetch
        // and used by the search and the insert.
        CmpInsertedAt keys{}, nextKeys{};
        bool haveKeys = false;
        auto insertOne = [&](uint32_t i) {
            if (LARGE && haveKeys)
                InsertKeys(i, keys, rankTable, linkTable);
            else if (i + 8 <= size)
                InsertWide(i, CmpLoadPrefix(s + i, 8), counts, rankTable, linkTable, headTable,
                           shift, stride);
            else
                Insert(i, i + 1);
        };
        uint32_t pendingLength = 0, pendingD = 0;
        uint32_t i = from;
        while (i < size) {
            if (LARGE && i >= nextLook && !pendingLength) {
                // Data with few repeats costs less with the first level alone; more
                // matches call for every level again.
                const bool quiet = matchedSince < CMP_QUIET_BYTES;
                quietStretches = quiet ? quietStretches + 1 : 0;
                matchedSince = 0;
                nextLook = i + CMP_LEVELS_STRETCH;
                if (LEVELS > 1 ? quietStretches >= CMP_QUIET_STRETCHES : !quiet) {
                    block.count = count;
                    block.matches = matches;
                    markMatches = mark;
                    return i;
                }
            }
            if (LARGE && !haveKeys && i + 8 <= size) {
                keys = keysAt(i);
                haveKeys = true;
            }
            // With large tables the next position's keys are worked out now, to prefetch.
            const bool haveNext = LARGE && i + 1 + 8 <= size;
            if (haveNext) {
                nextKeys = keysAt(i + 1);
                PrefetchKeys(nextKeys);
            }
            uint32_t d = 0, length = 0;
            if (pendingLength < std::min(CMP_MAX_LENGTH, size - i))
                length = FindWindowMatch(i, &d, pendingLength ? std::min(pendingLength, 9u) : 2,
                                         LARGE && haveKeys ? &keys : nullptr, pendingLength,
                                         pendingD);
            if (!pendingLength) {
                if (length) {
                    pendingLength = length;
                    pendingD = d;
                } else if (!literal(s[i])) {
                    return size;
                }
                insertOne(i);
                ++i;
            } else if (length > pendingLength) {
                if (!literal(s[i - 1]))
                    return size;
                pendingLength = length;
                pendingD = d;
                insertOne(i);
                ++i;
            } else {
                if (!match(pendingLength, pendingD))
                    return size;
                const uint32_t end = i - 1 + pendingLength;
                Insert(i, end);
                i = end;
                pendingLength = 0;
                haveKeys = false;
                continue;
            }
            keys = nextKeys;
            haveKeys = haveNext;
        }
        if (pendingLength && !match(pendingLength, pendingD))
            return size;
        block.count = count;
        block.matches = matches;
        EndBlock();
        return size;
    }
};

} // namespace

namespace {

// The window search's tables and the block buffers, kept per thread between calls: allocating
// and faulting in about a megabyte on every call costs more than compressing a small buffer.
// Grown to the largest call so far; a nested call (from a sink) gets its own.
struct CmpDictWork {
    uint16_t* bucketCount = nullptr;
    uint16_t* rankKey = nullptr;
    int32_t* links = nullptr; // room for the widest links
    int32_t* heads = nullptr;
    size_t headCapacity = 0;
    uint16_t* syms = nullptr;
    uint8_t* matchV = nullptr;
    int32_t* matchDist = nullptr;
    uint32_t blockCapacity = 0;
    bool busy = false;

    void Release() {
        MemFree(bucketCount);
        MemFree(rankKey);
        MemFree(links);
        MemFree(heads);
        MemFree(syms);
        MemFree(matchV);
        MemFree(matchDist);
        bucketCount = rankKey = syms = nullptr;
        links = heads = matchDist = nullptr;
        matchV = nullptr;
        headCapacity = 0;
        blockCapacity = 0;
    }
    ~CmpDictWork() { Release(); }

    void Reserve(size_t headCount, uint32_t blockRoom) {
        if (!bucketCount) {
            // Ranks are differences of a bucket's counts, so the counts need no reset per call.
            bucketCount = MemAllocT<uint16_t>(CMP_WINDOW, MEM_FLAG_ZERO, MEM_HERE);
            rankKey = MemAllocT<uint16_t>(CMP_WINDOW, MEM_FLAG_ZERO, MEM_HERE);
            links = MemAllocT<int32_t>(size_t{CMP_LEVELS} * CMP_WINDOW, MEM_FLAG_ZERO, MEM_HERE);
        }
        if (headCount > headCapacity) {
            MemFree(heads);
            heads = MemAllocT<int32_t>(headCount, 0, MEM_HERE);
            headCapacity = headCount;
        }
        if (blockRoom > blockCapacity) {
            MemFree(syms);
            MemFree(matchV);
            MemFree(matchDist);
            syms = MemAllocT<uint16_t>(blockRoom, 0, MEM_HERE);
            matchV = MemAllocT<uint8_t>(blockRoom, 0, MEM_HERE);
            matchDist = MemAllocT<int32_t>(blockRoom, 0, MEM_HERE);
            blockCapacity = blockRoom;
        }
    }
};

thread_local CmpDictWork t_dictWork;

// Runs the encoder with chain links of type Link; LARGE: see RunPlain. With large tables the
// plain parse changes its levels as the data calls for.
template <typename Link, bool LARGE>
void CmpDictRun(CmpDictWork* work, uint32_t headBits, const uint8_t* source, uint32_t sourceBytes,
                const uint8_t* old, uint32_t oldBytes, bool delta, CmpDictSink sink,
                void* context) {
    CmpDictEncoder<Link, CMP_LEVELS> e{};
    e.src = source;
    e.n = sourceBytes;
    e.old = old;
    e.oldN = delta ? oldBytes : 0;
    e.delta = delta;
    e.sink = sink;
    e.context = context;
    e.headBits = headBits;
    ASSERT(!e.FIXED_HEAD_BITS || headBits == e.FIXED_HEAD_BITS);
    const size_t headCount = size_t{CMP_LEVELS} << headBits;
    e.bucketCount = work->bucketCount;
    e.rankKey = work->rankKey;
    e.links = reinterpret_cast<Link*>(work->links);
    e.heads = work->heads;
    std::memset(e.heads, CMP_POS_NONE_BYTE, headCount * sizeof(*e.heads));
    if (delta && oldBytes >= 7) {
        // Later positions come first in a chain.
        e.deltaHead = MemAllocT<int32_t>(CMP_DELTA_HASH_SIZE, 0, MEM_HERE);
        e.deltaLink = MemAllocT<int32_t>(oldBytes, 0, MEM_HERE);
        std::fill(e.deltaHead, e.deltaHead + CMP_DELTA_HASH_SIZE, -1);
        for (uint32_t p = 0; p + 7 <= oldBytes; ++p) {
            uint32_t h = CmpDictEncoder<Link, CMP_LEVELS>::Hash6(old + p);
            e.deltaLink[p] = e.deltaHead[h];
            e.deltaHead[h] = static_cast<int32_t>(p);
        }
    }
    e.block.delta = delta;
    e.block.syms = work->syms;
    e.block.matchV = work->matchV;
    e.block.matchDist = work->matchDist;
    if (delta) {
        e.Run();
    } else if constexpr (!LARGE) {
        e.template RunPlain<LARGE>(0);
    } else {
        // Stretches with few matches go on with the first level alone, and back.
        CmpDictEncoder<Link, 1> first{};
        first.links = e.links;
        for (uint32_t i = 0;;) {
            i = e.template RunPlain<true>(i);
            if (i >= e.n)
                break;
            static_cast<CmpDictState&>(first) = e;
            i = first.template RunPlain<true>(i);
            static_cast<CmpDictState&>(e) = first;
            if (i >= e.n)
                break;
            e.RebuildLevels(i);
        }
    }
    MemFree(e.deltaHead);
    MemFree(e.deltaLink);
}

} // namespace

void CmpDictEncode(const uint8_t* source, uint32_t sourceBytes, const uint8_t* old,
                   uint32_t oldBytes, bool delta, CmpDictSink sink, void* context) {
    // The exact-hash heads only need to spread the positions of this source. Up to twice the
    // window's positions: hash collisions cost more steps than the larger table costs misses.
    // At most 16 bits, which sources past the position links' limit always take.
    uint32_t headBits = 10;
    while (headBits < 16 && (1u << headBits) < sourceBytes)
        ++headBits;
    const size_t headCount = size_t{CMP_LEVELS} << headBits;
    CmpDictWork nested;
    CmpDictWork* work = t_dictWork.busy ? &nested : &t_dictWork;
    work->busy = true;
    work->Reserve(headCount, std::min(sourceBytes, CMP_BLOCK_MAX));
    // Positions as links save the arithmetic while the links stay in the cache; beyond,
    // distances keep their cache lines few.
    const bool large = (1u << headBits) >= CMP_PREFETCH_HEADS;
    if (sourceBytes > CMP_POSITION_LINKS_MAX)
        CmpDictRun<uint16_t, true>(work, headBits, source, sourceBytes, old, oldBytes, delta, sink,
                                   context);
    else if (large)
        CmpDictRun<int32_t, true>(work, headBits, source, sourceBytes, old, oldBytes, delta, sink,
                                  context);
    else
        CmpDictRun<int32_t, false>(work, headBits, source, sourceBytes, old, oldBytes, delta, sink,
                                   context);
    work->busy = false;
}

namespace {

// Bit writing for the symbol loop while the output has room for a whole symbol: every value
// stores the word it completes or fills, with no branch on whether it completed it.
struct CmpFastBitWriter {
    uint8_t* next;
    uint64_t acc;
    uint32_t accBits;

    // bits is 0 to 32.
    void Put(uint32_t bits, uint32_t value) {
        acc |= (static_cast<uint64_t>(value) << (63 - accBits - bits)) << 1;
        accBits += bits;
        ByteStoreLe32(next, static_cast<uint32_t>(acc >> 32));
        const uint32_t full = accBits >> 5; // accBits stays below 64
        next += 4 * full;
        acc <<= 32 * full;
        accBits -= 32 * full;
    }
};

// Output room one symbol can need. Each value stores the word at the writer's position
// before moving on, so the last value (a distance's or delta's extra bits, up to 29 for a
// delta) stores at most as far on as the bits before it fill whole words: up to 31 pending
// bits, the symbol's code, the length's extra bits (up to 5) and the distance or delta code.
constexpr uint32_t CMP_BITS_BEFORE_LAST_VALUE = 31 + CMP_HUFF_MAX_BITS + 5 + CMP_HUFF_MAX_BITS;
constexpr ptrdiff_t CMP_SYMBOL_ROOM = 4 * (CMP_BITS_BEFORE_LAST_VALUE / 32) + 4;

} // namespace

namespace {

// A block's codes as the symbol writer uses them.
struct CmpBlockCodes {
    HuffCode lit[CMP_LITLEN_DELTA];
    HuffCode dist[CMP_DIST_SYMBOLS];
    HuffCode delta[CMP_DELTA_SYMBOLS];
    HuffCode distFused[CMP_DIST_SYMBOLS]; // each distance code with its extra bits below it
};

// Writes the block's symbols from the i-th (its matches from the m-th) while `more` allows,
// and returns the next one. FUSED when every length and distance code fits 32 bits with its
// extra bits: each goes out with them as one value, and two literals in a row as one when
// their codes fit. Every recorded symbol was counted, so each has a code.
template <bool FUSED, class More, class Put>
inline uint32_t CmpWriteSymbols(const CmpDictBlock* b, const CmpBlockCodes& t, uint32_t i,
                                uint32_t* m, More more, Put put) {
    const uint16_t* const syms = b->syms;
    const uint32_t count = b->count;
    uint32_t match = *m;
    for (; i < count && more(); ++i) {
        const uint32_t sym = syms[i];
        const HuffCode code = t.lit[sym];
        if (sym < 256) {
            if (FUSED && i + 1 < count && syms[i + 1] < 256) {
                const HuffCode next = t.lit[syms[i + 1]];
                if (code.bits + next.bits <= 32) {
                    put(code.bits + next.bits, code.code << next.bits | next.code);
                    ++i;
                    continue;
                }
            }
            put(code.bits, code.code);
            continue;
        }
        const uint32_t v = b->matchV[match];
        const int32_t dv = b->matchDist[match];
        ++match;
        const bool window = sym < CMP_LITLEN_PLAIN;
        const uint32_t c = window ? sym - 256 : sym - CMP_LITLEN_PLAIN;
        const uint32_t lengthExtra = s_extraBitsLength[c];
        if (FUSED) {
            put(code.bits + lengthExtra, code.code << lengthExtra | (v - s_baseLength[c]));
        } else {
            put(code.bits, code.code);
            put(lengthExtra, v - s_baseLength[c]);
        }
        if (window) {
            const uint32_t d = static_cast<uint32_t>(dv);
            const uint32_t k = CmpMagnitudeCode(d);
            if (FUSED) {
                put(t.distFused[k].bits, t.distFused[k].code | (d - s_baseMagnitude[k]));
            } else {
                put(t.dist[k].bits, t.dist[k].code);
                put(s_extraBitsMagnitude[k], d - s_baseMagnitude[k]);
            }
        } else {
            const uint32_t s = CmpDeltaSymbol(dv);
            const uint32_t k = s >> 1;
            const uint32_t mag =
                dv < 0 ? 0u - static_cast<uint32_t>(dv) : static_cast<uint32_t>(dv);
            put(t.delta[s].bits, t.delta[s].code);
            put(s_extraBitsMagnitude[k], mag - s_baseMagnitude[k]);
        }
    }
    *m = match;
    return i;
}

} // namespace

bool CmpDictWriteBlock(void* context, const CmpDictBlock* b) {
    CmpBitWriter* w = static_cast<CmpBitWriter*>(context);
    CmpBlockCodes t;
    const uint32_t alphabet = b->delta ? CMP_LITLEN_DELTA : CMP_LITLEN_PLAIN;
    CmpHuffBuild(alphabet, b->litLenFreq, w, t.lit);
    CmpHuffBuild(CMP_DIST_SYMBOLS, b->distWindowFreq, w, t.dist);
    if (b->delta)
        CmpHuffBuild(CMP_DELTA_SYMBOLS, b->distDeltaFreq, w, t.delta);
    CmpBitWrite(w, 4, (b->count + CMP_BLOCK_UNIT - 1) / CMP_BLOCK_UNIT - 1);
    uint32_t i = 0, m = 0;
    if (!w->overflow) {
        CmpFastBitWriter f{w->next, w->acc, w->accBits};
        uint8_t* const end = w->end;
        auto more = [&f, end] { return end - f.next >= CMP_SYMBOL_ROOM; };
        auto put = [&f](uint32_t bits, uint32_t value) { f.Put(bits, value); };
        uint32_t litMax = 0, distMax = 0;
        for (uint32_t sym = 256; sym < alphabet; ++sym)
            if (t.lit[sym].bits != CMP_HUFF_NO_CODE)
                litMax = std::max(litMax, t.lit[sym].bits);
        for (uint32_t k = 0; k < CMP_DIST_SYMBOLS; ++k) {
            const HuffCode code = t.dist[k];
            const uint32_t extra = s_extraBitsMagnitude[k];
            t.distFused[k] = {code.bits + extra, code.code << extra};
            if (code.bits != CMP_HUFF_NO_CODE)
                distMax = std::max(distMax, code.bits + extra);
        }
        if (litMax + 5 <= 32 && distMax <= 32)
            i = CmpWriteSymbols<true>(b, t, i, &m, more, put);
        else
            i = CmpWriteSymbols<false>(b, t, i, &m, more, put);
        w->next = f.next;
        w->acc = f.acc;
        w->accBits = f.accBits;
    }
    CmpWriteSymbols<false>(
        b, t, i, &m, [w] { return !w->overflow; },
        [w](uint32_t bits, uint32_t value) { CmpBitWrite(w, bits, value); });
    return !w->overflow;
}

void CmpDictEncodePlain(CmpBitWriter* w, const uint8_t* source, uint32_t sourceBytes) {
    CmpBitWrite(w, 4, CMP_ENCODER_A);
    CmpDictEncode(source, sourceBytes, nullptr, 0, false, CmpDictWriteBlock, w);
}

void CmpDictEncodeDelta(CmpBitWriter* w, const uint8_t* source, uint32_t sourceBytes,
                        const uint8_t* old, uint32_t oldBytes) {
    CmpBitWrite(w, 4, CMP_ENCODER_A);
    CmpBitWrite(w, 4, CMP_ENCODER_B);
    CmpDictEncode(source, sourceBytes, old, oldBytes, true, CmpDictWriteBlock, w);
}

// ---------------------------------------------------------------------------------------
// Decoders

namespace {

// Copies a window match; the source may overlap the destination from behind.
inline void CmpCopyMatch(uint8_t* o, const uint8_t* end, uint32_t dist, uint32_t len) {
    const uint8_t* from = o - dist;
    if (dist >= 8 && static_cast<size_t>(end - o) >= len + 8) {
        // Eight bytes per step: every load reads bytes already written.
        uint8_t* stop = o + len;
        do {
            uint64_t v;
            std::memcpy(&v, from, 8);
            std::memcpy(o, &v, 8);
            from += 8;
            o += 8;
        } while (o < stop);
    } else if (dist == 1) {
        std::memset(o, o[-1], len);
    } else {
        for (uint32_t k = 0; k < len; ++k)
            o[k] = from[k];
    }
}

// Packed entries for the fast loop (HuffPackedOut), indexed like HuffDecodeTable::fast: bits 0-5
// the bits to consume, the code and for a value its extra bits (a shift by the entry masked to
// 6 bits is one instruction, and the next lookup need not wait for the extra bits' count); for
// a literal bits 8-15 its byte, for a value bits 8-31 what its code's bits lack of it (see
// CmpHuffValue). Anything else (long codes, delta symbols, bad symbols) is left to the general
// path.
constexpr uint32_t CMP_PACK_LITERAL = 0x40;
constexpr uint32_t CMP_PACK_VALUE = CMP_HUFF_PACK_VALUE; // a window length or a distance
constexpr uint32_t CMP_FAST_SIZE = 1u << CMP_HUFF_FAST_BITS;
// Distance codes are few and short: a smaller direct table is quicker to fill per block.
constexpr uint32_t CMP_DIST_FAST_BITS = 9;
// The general tables' direct bits beside packed ones: few entries to fill per block.
constexpr uint32_t CMP_GENERAL_BITS = 8;

// Fast-loop payloads per symbol; the code length is added when the tables are built.
void CmpPayloads(uint32_t a, uint32_t* lit, uint32_t* dist) {
    for (uint32_t sym = 0; sym < 256; ++sym)
        lit[sym] = CMP_PACK_LITERAL | sym << 8;
    for (uint32_t c = 0; c < CMP_LENGTH_CODES; ++c)
        lit[256 + c] = CMP_PACK_VALUE | (a + 1 + s_baseLength[c]) << 8 | s_extraBitsLength[c];
    // The base of the copy distance, d + 1.
    for (uint32_t k = 0; k < 30; ++k)
        dist[k] = CMP_PACK_VALUE | (s_baseMagnitude[k] + 1) << 8 | s_extraBitsMagnitude[k];
}

// Copies of window matches in the fast loop, which leaves room for writing up to 32 bytes past
// the match.

// Distances below 16: under one match in a hundred, so out of line, where the registers it
// needs do not crowd the fast loop.
[[gnu::noinline]] void CmpCopyMatchNear(uint8_t* o, const uint8_t* from, uint32_t dist,
                                        uint32_t len) {
    uint8_t* const stop = o + len;
    if (dist >= 8) {
        // Steps of dist bytes in halves of 8, as CmpCopyMatchFast does in halves of 16.
        do {
            uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + dist - 8, 8);
            std::memcpy(o, &head, 8);
            std::memcpy(o + dist - 8, &tail, 8);
            from += dist;
            o += dist;
        } while (o < stop);
    } else if (dist == 1) {
        const uint64_t v = 0x0101010101010101ull * o[-1];
        const uint64_t v16[2] = {v, v};
        do {
            std::memcpy(o, v16, 16);
            std::memcpy(o + 16, v16, 16);
            o += 32;
        } while (o < stop);
    } else {
        // The first 8 bytes one by one; they then repeat at every multiple of dist.
        for (uint32_t k = 0; k < 8; ++k)
            o[k] = from[k];
        uint64_t v;
        std::memcpy(&v, o, 8);
        const uint32_t step = 8 - 8 % dist;
        for (uint8_t* p = o + step; p < stop; p += step)
            std::memcpy(p, &v, 8);
    }
}

inline void CmpCopyMatchFast(uint8_t* o, const uint8_t* from, uint32_t dist, uint32_t len) {
    if (dist < 16) [[unlikely]] {
        CmpCopyMatchNear(o, from, dist, len);
        return;
    }
    if (len <= 16) {
        // One load, clear of the bytes just stored.
        uint8_t head[16];
        std::memcpy(head, from, 16);
        std::memcpy(o, head, 16);
        return;
    }
    // Steps of min(dist, 32) bytes, both loads of a step ahead of its stores. Below 32 the
    // loads read exactly what the step before stored, which the processor passes on; a load
    // over part of a store would wait for it.
    const size_t step = dist < 32 ? dist : 32;
    uint8_t* const stop = o + len;
    do {
        uint8_t head[16], tail[16];
        std::memcpy(head, from, 16);
        std::memcpy(tail, from + step - 16, 16);
        std::memcpy(o, head, 16);
        std::memcpy(o + step - 16, tail, 16);
        from += step;
        o += step;
    } while (o < stop);
}

// Decodes while the input has a few words and the output room for the longest step to spare,
// at least 4 symbols remain in the block, and the symbols are the common kinds. Returns
// false on corrupt data. Stops, without consuming it, at any other symbol.
struct CmpFastState {
    uint8_t* o;
    uint32_t remaining;
    int64_t P;
};

// At least the most bytes one pass of the fast loop writes (two literals and the longest
// match), and room for the copy's 32 bytes of overrun beyond.
constexpr size_t CMP_FAST_STEP = 3 + 15 + 1 + 255;
constexpr size_t CMP_FAST_OUT_MARGIN = CMP_FAST_STEP + 32;
// Bytes of input beyond the position that one step may read: its bits and one 8-byte load.
constexpr size_t CMP_FAST_IN_MARGIN = 24;

// The next 64 bits from a word boundary: the stream's bits run from the top of each
// little-endian word, so the first word goes on top.
inline uint64_t CmpLoadWords(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v << 32 | v >> 32;
}

// `in` one word on when bit 5 of `bits` is clear. Whether a word is due follows no pattern, so
// this must not be a branch; a conditional move is shorter than making the step from the bits,
// but compilers turn it into a branch where the paths join.
inline const uint8_t* CmpStepWord(const uint8_t* in, uint32_t bits) {
#if defined(__x86_64__) && defined(__GNUC__)
    const uint8_t* const next = in + 4;
    asm("testl $32, %k[bits]\n\tcmovzq %[next], %[in]"
        : [in] "+r"(in)
        : [bits] "r"(bits), [next] "r"(next)
        : "cc");
    return in;
#else
    return in + ((~bits >> 3) & 4);
#endif
}

template <bool DELTA, bool BMI2>
[[gnu::always_inline]] inline bool
CmpDecodeFastBody(CmpFastState* st, uint8_t* output, uint8_t* end, CmpBitReader* r,
                  const uint32_t* packed, const HuffDecodeTable* distTable) {
    if (r->end - r->next < static_cast<ptrdiff_t>(CMP_FAST_IN_MARGIN) ||
        static_cast<size_t>(end - st->o) < CMP_FAST_OUT_MARGIN)
        return true;
    const uint8_t* const inLimit = r->end - CMP_FAST_IN_MARGIN;
    // The buffer's bits below the counted ones are the stream's next bits already (or zero);
    // a refill ORs the same values over them, so the load does not wait for the bits used.
    const uint8_t* in;
    uint64_t buf;
    // Counted bits in the low 6 bits; the higher bits are left over from subtracting whole
    // entries, which keeps a masking step out of the chain from one lookup to the next.
    uint32_t bits;
    auto fromReader = [&] {
        size_t pos = 8 * static_cast<size_t>(r->next - r->start) - r->bits;
        in = r->start + pos / 32 * 4;
        buf = CmpLoadWords(in) << (pos & 31);
        bits = 32 - static_cast<uint32_t>(pos & 31);
        in += 4;
    };
    auto toReader = [&] {
        size_t pos = 8 * static_cast<size_t>(in - r->start) - (bits & 63);
        r->next = r->start + pos / 32 * 4;
        r->buf = 0;
        r->bits = 0;
        CmpBitRefill(r);
        CmpBitSkip(r, static_cast<uint32_t>(pos & 31));
    };
    // Afterwards 32 to 63 bits are counted.
    auto refill = [&] {
        buf |= CmpLoadWords(in) >> (bits & 63);
        // One more word counted when fewer than 32 bits are: bits + 32 is then bits | 32.
        in = CmpStepWord(in, bits);
        bits |= 32;
    };
    // Consumes the bits of an entry (its low 6 bits).
    auto consume = [&](uint32_t entry) {
        buf <<= entry & 63;
        bits -= entry;
    };
    const uint32_t* const litPacked = packed;
    const uint32_t* const distPacked = packed + CMP_FAST_SIZE;
    fromReader();
    uint8_t* o = st->o;
    uint8_t* const outLimit = end - CMP_FAST_OUT_MARGIN;
    uint32_t remaining = st->remaining;
    int64_t P = st->P;
    constexpr uint32_t SHIFT = 64 - CMP_HUFF_FAST_BITS;

    // The next entry is looked up before each match is copied.
    refill();
    uint32_t e = litPacked[buf >> SHIFT];
    for (;;) {
        if (remaining < 4 || in > inLimit || o > outLimit)
            break;
        // A symbol takes at most 60 bits, so `in` moves at most 8 bytes a symbol (and a word),
        // and a pass over one or more symbols writes at most CMP_FAST_STEP bytes: the input and
        // the output are checked once per stretch of symbols they surely hold.
        const size_t held = static_cast<size_t>(inLimit - in) / 8;
        const size_t room = static_cast<size_t>(outLimit - o) / CMP_FAST_STEP + 1;
        const uint32_t run =
            held > 3 ? static_cast<uint32_t>(std::min<size_t>({held - 2, room, remaining - 3}))
                     : 1;
        const uint32_t stop = remaining - run;
        while (remaining > stop) {
            if (e & CMP_PACK_LITERAL) {
                // Up to two literals of at most 11 bits each, then a refill. A third one while
                // the counted bits last cost a branch that follows no pattern for fewer refills.
                consume(e);
                *o++ = static_cast<uint8_t>(e >> 8);
                e = litPacked[buf >> SHIFT];
                if (e & CMP_PACK_LITERAL) {
                    consume(e);
                    *o++ = static_cast<uint8_t>(e >> 8);
                    e = litPacked[buf >> SHIFT];
                    remaining -= 2;
                    if (DELTA)
                        P += 2;
                } else {
                    remaining -= 1;
                    if (DELTA)
                        P += 1;
                }
                // The entry stays valid: a refill only adds bits below the ones in use.
                refill();
                if (e & CMP_PACK_LITERAL)
                    continue;
            }
            if (!(e & CMP_PACK_VALUE))
                break;
            // A window match: the code and its extra bits in one step (at most 16 bits).
            uint32_t len = CmpHuffValue(buf, e);
            consume(e);
            // The refill before the length left 64 bits in the buffer, enough for the distance
            // too (at most 22 bits) though they may run past the counted ones.
            uint32_t de = distPacked[buf >> (64 - CMP_DIST_FAST_BITS)];
            uint32_t dist;
            if (de & CMP_PACK_VALUE) {
                dist = CmpHuffValue(buf, de);
                const int32_t left =
                    static_cast<int32_t>(bits & 63) - static_cast<int32_t>(de & 63);
                buf <<= de & 63;
                // At most 38 bits were taken since the refill: the next entry is looked up
                // without waiting for the next one.
                e = litPacked[buf >> SHIFT];
                if (left >= 0) [[likely]] {
                    bits = static_cast<uint32_t>(left);
                    refill();
                } else {
                    // Into word `in`: it and the next one come whole.
                    buf |= CmpLoadWords(in) << -left;
                    in += 8;
                    bits = static_cast<uint32_t>(64 + left);
                }
            } else {
                // A long or bad distance code: the general decoder, a few bits from where the
                // loop may read.
                toReader();
                uint32_t k = CmpHuffDecode(distTable, r);
                if (k >= 30)
                    return false;
                dist = s_baseMagnitude[k] + 1;
                if (s_extraBitsMagnitude[k])
                    dist += CmpBitRead(r, s_extraBitsMagnitude[k]);
                fromReader();
                refill();
                e = litPacked[buf >> SHIFT];
            }
            // The copy's source checked against the output's start, as numbers: one compare on
            // an address the copy needs anyway.
            const uintptr_t from = reinterpret_cast<uintptr_t>(o) - dist;
            if (from < reinterpret_cast<uintptr_t>(output))
                return false;
            CmpCopyMatchFast(o, reinterpret_cast<const uint8_t*>(from), dist, len);
            o += len;
            --remaining;
            if (DELTA)
                P += len;
        }
        if (remaining > stop)
            break; // a symbol for the general path
    }
    toReader();
    st->o = o;
    st->remaining = remaining;
    st->P = P;
    return true;
}

std::atomic<bool> s_allowBmi2{true};

// The fast loop compiled twice: the shifts by a register of BMI2 shorten it. Each, and its
// loop, starts on a cache line: the loop's place among the fetch blocks moved with the code
// before it, and its speed by 5%.
#if defined(__clang__)
#define QV_LOOPS_ON_LINES // clang has no per-function loop alignment
#else
#define QV_LOOPS_ON_LINES gnu::optimize("align-loops=64")
#endif

template <bool DELTA>
[[gnu::aligned(64), QV_LOOPS_ON_LINES]] bool
CmpDecodeFastBase(CmpFastState* st, uint8_t* output, uint8_t* end, CmpBitReader* r,
                  const uint32_t* packed, const HuffDecodeTable* distTable) {
    return CmpDecodeFastBody<DELTA, false>(st, output, end, r, packed, distTable);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <bool DELTA>
[[gnu::target("bmi2"), gnu::aligned(64), QV_LOOPS_ON_LINES]] bool
CmpDecodeFastBmi2(CmpFastState* st, uint8_t* output, uint8_t* end, CmpBitReader* r,
                  const uint32_t* packed, const HuffDecodeTable* distTable) {
    return CmpDecodeFastBody<DELTA, true>(st, output, end, r, packed, distTable);
}

template <bool DELTA>
bool CmpDecodeFast(CmpFastState* st, uint8_t* output, uint8_t* end, CmpBitReader* r,
                   const uint32_t* packed, const HuffDecodeTable* distTable) {
    static const bool s_bmi2 = __builtin_cpu_supports("bmi2");
    return s_bmi2 && s_allowBmi2.load(std::memory_order_relaxed)
               ? CmpDecodeFastBmi2<DELTA>(st, output, end, r, packed, distTable)
               : CmpDecodeFastBase<DELTA>(st, output, end, r, packed, distTable);
}
#else
template <bool DELTA>
bool CmpDecodeFast(CmpFastState* st, uint8_t* output, uint8_t* end, CmpBitReader* r,
                   const uint32_t* packed, const HuffDecodeTable* distTable) {
    return CmpDecodeFastBase<DELTA>(st, output, end, r, packed, distTable);
}
#endif

template <bool DELTA>
bool CmpDictDecode(uint8_t* output, uint32_t outputBytes, CmpBitReader* r, const uint8_t* old,
                   uint32_t oldBytes) {
    const uint32_t a = CmpBitRead(r, 4);
    const uint32_t b = DELTA ? CmpBitRead(r, 4) : 0;
    const uint32_t litAlphabet = DELTA ? CMP_LITLEN_DELTA : CMP_LITLEN_PLAIN;
    int64_t P = 0, Q = 0;
    uint8_t* o = output;
    uint8_t* const end = output + outputBytes;

    HuffScratch scratch;
    CmpHuffScratchInit(&scratch);
    HuffDecodeTable lit, dist, delta;
    // One array, so that the fast loop reaches both tables from one register.
    uint32_t packed[CMP_FAST_SIZE + (1u << CMP_DIST_FAST_BITS)];
    uint32_t litPayload[CMP_LITLEN_PLAIN], distPayload[30];
    CmpPayloads(a, litPayload, distPayload);
    // The general tables decode only what the fast loop leaves, except the delta method's
    // own length symbols.
    const HuffPackedOut litOut{litPayload, CMP_LITLEN_PLAIN, packed,
                               DELTA ? CMP_HUFF_FAST_BITS : CMP_GENERAL_BITS};
    const HuffPackedOut distOut{distPayload, 30, packed + CMP_FAST_SIZE, CMP_GENERAL_BITS};
    // A window match of len bytes: its distance, the checks and the copy.
    auto windowMatch = [&](uint32_t len) {
        const uint32_t k = CmpHuffDecode(&dist, r);
        if (k >= 30)
            return false;
        uint32_t d = s_baseMagnitude[k];
        if (s_extraBitsMagnitude[k])
            d += CmpBitRead(r, s_extraBitsMagnitude[k]);
        if (len > static_cast<size_t>(end - o) || d >= static_cast<size_t>(o - output))
            return false;
        CmpCopyMatch(o, end, d + 1, len);
        o += len;
        if (DELTA)
            P += len;
        return true;
    };
    bool ok = true;
    while (o < end && ok) {
        // Packing the tables pays off only over enough output.
        const bool fast = end - o >= 1024;
        if (!CmpHuffReadTable(r, &lit, &scratch, 0, fast ? &litOut : nullptr) ||
            !CmpHuffReadTable(r, &dist, &scratch, 1, fast ? &distOut : nullptr,
                              CMP_DIST_FAST_BITS) ||
            (DELTA && !CmpHuffReadTable(r, &delta, &scratch, 2))) {
            ok = false;
            break;
        }
        uint32_t remaining = (CmpBitRead(r, 4) + 1) * CMP_BLOCK_UNIT;
        for (; remaining && o < end; --remaining) {
            // Near the ends the fast loop has nothing to do: no call.
            if (fast && static_cast<size_t>(end - o) >= CMP_FAST_OUT_MARGIN &&
                r->end - r->next >= static_cast<ptrdiff_t>(CMP_FAST_IN_MARGIN)) {
                CmpFastState st{o, remaining, P};
                if (!CmpDecodeFast<DELTA>(&st, output, end, r, packed, &dist)) {
                    ok = false;
                    break;
                }
                o = st.o;
                remaining = st.remaining;
                P = st.P;
                if (!remaining || o >= end)
                    break;
            }
            if (fast) {
                // The packed entries decode what they hold here too, in fewer steps.
                CmpBitRefill(r);
                const uint32_t e = packed[r->buf >> (64 - CMP_HUFF_FAST_BITS)];
                if (e & CMP_PACK_LITERAL) {
                    CmpBitSkip(r, e & 63);
                    *o++ = static_cast<uint8_t>(e >> 8);
                    if (DELTA)
                        ++P;
                    continue;
                }
                if (e & CMP_PACK_VALUE) {
                    const uint32_t len = CmpHuffValue(r->buf, e);
                    CmpBitSkip(r, e & 63);
                    if (!windowMatch(len)) {
                        ok = false;
                        break;
                    }
                    continue;
                }
            }
            uint32_t sym = CmpHuffDecode(&lit, r);
            if (sym < 256) {
                *o++ = static_cast<uint8_t>(sym);
                if (DELTA)
                    ++P;
                continue;
            }
            if (sym >= litAlphabet) {
                ok = false;
                break;
            }
            uint32_t c = sym < CMP_LITLEN_PLAIN ? sym - 256 : sym - CMP_LITLEN_PLAIN;
            uint32_t v = s_baseLength[c];
            if (s_extraBitsLength[c])
                v += CmpBitRead(r, s_extraBitsLength[c]);
            if (!DELTA || sym < CMP_LITLEN_PLAIN) {
                if (!windowMatch(a + 1 + v)) {
                    ok = false;
                    break;
                }
            } else {
                const size_t room = static_cast<size_t>(end - o);
                const uint32_t len = b + 1 + v;
                uint32_t s = CmpHuffDecode(&delta, r);
                if (s >= CMP_DELTA_SYMBOLS) {
                    ok = false;
                    break;
                }
                uint32_t k = s >> 1;
                int64_t mag = s_baseMagnitude[k] + CmpBitRead(r, s_extraBitsMagnitude[k]);
                int64_t X = P + ((s & 1) ? -mag : mag);
                if (len > room || X < 0 || X + len > oldBytes) {
                    ok = false;
                    break;
                }
                std::memcpy(o, old + X, len);
                o += len;
                int64_t gap = X - Q;
                int64_t reach = static_cast<int64_t>(b) + 256;
                P = (gap <= reach && gap >= -reach) ? X + len : P + len;
                Q = X;
            }
        }
    }
    CmpHuffScratchFree(&scratch);
    return ok;
}

} // namespace

void CmpDecodeAllowBmi2(bool allow) {
    s_allowBmi2.store(allow, std::memory_order_relaxed);
}

bool CmpDictDecodePlain(uint8_t* output, uint32_t outputBytes, CmpBitReader* r) {
    return CmpDictDecode<false>(output, outputBytes, r, nullptr, 0);
}

bool CmpDictDecodeDelta(uint8_t* output, uint32_t outputBytes, CmpBitReader* r, const uint8_t* old,
                        uint32_t oldBytes) {
    return CmpDictDecode<true>(output, outputBytes, r, old, oldBytes);
}
