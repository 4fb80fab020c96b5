/*
 * Finds which sequence of a model file suits a stance and an animation, and shares that knowledge
 * between models of the same file. AnimSetGet looks a set up by file name or builds it from the
 * model's sequence ids; AnimSetPick then searches stances and fallbacks once per pair and
 * remembers the outcome. The table holds one reference and callers hold the others. A set left
 * with the table's reference alone waits in the idle list until a purge, run from AnimSetGet and
 * AnimSetRelease, finds it old enough.
 */
#include "agentview/avanimset.h"

#include "base/rtl/array.h"
#include "base/rtl/blockalloc.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/mem.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "model/mdlseq.h"
#include "agentview/avanimtable.h"
#include "agentview/avseq.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {

constexpr unsigned CACHE_ENTRIES = CHAR_STANCES * CHAR_ANIMATIONS;
// 12 stances times 63 animations.
static_assert(CACHE_ENTRIES == 756);
// Cache entries: 0 not looked up yet, CACHE_NONE no sequence, else the record's index + 1.
// Wider than a byte or a word so that no record index can read as either mark.
constexpr uint32_t CACHE_NONE = 0xFFFFFFFF;
constexpr unsigned NAME_CHARS = 260;
// The least time between two sweeps of the idle list, and below it the idle time a set must exceed
// to be dropped.
constexpr uint32_t PURGE_MS = 15000;
constexpr uint32_t IDLE_MS = 60000;

constexpr char s_stanceLetters[CHAR_STANCES + 1] = "uswhbtprcdya";
// A row starts with its own stance and names eight of the twelve; Search tries the other four
// afterwards. AnimSetFindNamed relies on the second and third entries as the nearest substitutes.
constexpr uint8_t s_searchOrder[CHAR_STANCES][8] = {
    {0, 1, 9, 5, 3, 4, 8, 7}, {1, 9, 5, 0, 3, 4, 8, 7},  {2, 1, 9, 5, 0, 3, 4, 7},
    {3, 4, 2, 1, 9, 0, 8, 7}, {4, 1, 2, 9, 0, 3, 8, 7},  {5, 1, 7, 8, 0, 4, 3, 9},
    {6, 3, 4, 0, 1, 8, 7, 9}, {7, 1, 2, 8, 9, 0, 4, 3},  {8, 7, 1, 2, 9, 0, 3, 4},
    {9, 1, 2, 5, 0, 3, 8, 4}, {10, 3, 8, 2, 1, 0, 7, 9}, {11, 5, 1, 8, 2, 7, 3, 9},
};
constexpr uint32_t s_restingVariations[] = {0x3036F616, 0x313AC9D1, 0x358F8A7B,
                                            0x48A1B171, 0x5E4178FF, 0xBEC590C6};

// A run of neighbouring sequences with the same id, which are interchangeable when one is picked.
struct AnimSetRecord {
    uint32_t id;
    uint32_t first; // index of the first sequence with the id
    uint32_t count;
};

} // namespace

namespace IAgentView {

class CAnimSet {
  public:
    // One for the table plus one per caller, so 1 means idle.
    std::atomic<int32_t> m_refCount{0};
    char16_t* m_name = nullptr;
    CArray<uint32_t> m_cache{CACHE_ENTRIES};
    CArray<AnimSetRecord> m_dataArray{64};
    CArray<uint32_t> m_variations{8};
    // Sorted in Make, as AnimSetHasLinkPoint searches by halving.
    CArray<uint32_t> m_linkPoints{16};
    // Set when the set enters the idle list, not at each pick.
    uint32_t m_lastUse = 0;
    CHashLink m_hashLink;
    CLink m_idleLink;

    ~CAnimSet() { MemFree(m_name); }
    // The record of the id, or null (the records are sorted by id).
    const AnimSetRecord* Find(uint32_t id) const {
        const AnimSetRecord* at =
            std::lower_bound(m_dataArray.begin(), m_dataArray.end(), id,
                             [](const AnimSetRecord& r, uint32_t key) { return r.id < key; });
        return at < m_dataArray.end() && at->id == id ? at : nullptr;
    }
};

} // namespace IAgentView

using IAgentView::CAnimSet;

namespace {

struct AnimSetState {
    CHashTable<CAnimSet> table;
    CList<CAnimSet> idle{LINK_OFFSET(CAnimSet, m_idleLink)}; // oldest first
    uint32_t lastPurge = 0;
    CBlockAlloc pool;
    bool started = false;
};
AnimSetState s_sets;

uint32_t NameHash(const char16_t* name) {
    return StrHashI(name);
}

CAnimSet* Make(HModel model, const char16_t* name, bool variations) {
    // The object is built inside a pool block, so Destroy has to run the destructor itself before
    // giving the block back.
    void* block = s_sets.pool.Alloc(sizeof(CAnimSet), "AnimSet");
    CAnimSet* set = new (block) CAnimSet;
    set->m_name = StrDup(name);
    CArray<uint32_t> ids{64};
    ModelGetSequenceIds(ModelGet(model)->m_skel, &ids);
    ModelGetLinkIds(model, &set->m_linkPoints);
    std::sort(set->m_linkPoints.begin(), set->m_linkPoints.end());
    // Joins neighbouring equal ids: for ids A, A, B the records are {A, 0, 2} and {B, 2, 1}.
    for (unsigned i = 0; i < ids.Count();) {
        unsigned end = i + 1;
        while (end < ids.Count() && ids[end] == ids[i])
            ++end;
        set->m_dataArray.Add({ids[i], i, end - i});
        const uint32_t id = ids[i];
        // The remainder is a quick test ahead of the list search. All six listed ids pass it, for
        // example 0x3036F616: 3601942 = 23 * 156606 + 4. An id added to the list must pass it too.
        if (variations && (id - 0x30000000u) % 23 == 4 &&
            std::find(std::begin(s_restingVariations), std::end(s_restingVariations), id) !=
                std::end(s_restingVariations))
            set->m_variations.Add(id);
        i = end;
    }
    // Model files list their sequences by id; should one not, the search still holds.
    std::stable_sort(set->m_dataArray.begin(), set->m_dataArray.end(),
                     [](const AnimSetRecord& a, const AnimSetRecord& b) { return a.id < b.id; });
    uint32_t* cache = set->m_cache.Extend(CACHE_ENTRIES);
    for (unsigned i = 0; i < CACHE_ENTRIES; ++i)
        cache[i] = 0;
    return set;
}

// Both links are undone before the destructor runs, so neither the table nor the idle list is left
// pointing at freed memory.
void Destroy(CAnimSet* set) {
    s_sets.table.Remove(set);
    set->m_idleLink.Unlink();
    set->~CAnimSet();
    s_sets.pool.Free(set);
}

void DropReference(CAnimSet* set) {
    if (--set->m_refCount == 0)
        Destroy(set);
}

void Purge() {
    if (!s_sets.idle.Head())
        return;
    const uint32_t now = TimeGetClockMs();
    // Unsigned subtraction keeps the elapsed time right when the millisecond clock wraps.
    if (now - s_sets.lastPurge < PURGE_MS)
        return;
    s_sets.lastPurge = now;
    for (CAnimSet* set = s_sets.idle.Head(); set;) {
        // Taken before the set may be destroyed together with its link.
        CAnimSet* next = s_sets.idle.Next(set);
        // A set idle since 10000 survives a sweep at 70000, as exactly 60000 is not enough, and
        // goes in one at 85000.
        if (now - set->m_lastUse > IDLE_MS)
            DropReference(set); // the table's: the last one
        set = next;
    }
}

// The record of the name's variant for one of the stances, or null.
const AnimSetRecord* FindVariant(const CAnimSet* set, uint32_t name, uint32_t stance) {
    return set->Find(AvSeqVariantId(name, s_stanceLetters[stance]));
}

// Exhausts the row's main sequence, with its fallback names and stances, before turning to the
// row's second name. The first hit wins, so the loop order is the order of preference.
const AnimSetRecord* Search(const CAnimSet* set, uint32_t stance, uint32_t animation) {
    const CharAnimRow& row = AvCharAnimGet(animation);
    for (uint32_t base : {row.sequence, row.fallback}) {
        if (!AvCharAnimIsName(base))
            continue;
        for (uint32_t attempt = 0; attempt <= SEQ_FALLBACKS; ++attempt) {
            const uint32_t name = AvSeqFallback(base, attempt);
            if (name == AV_SEQ_NONE)
                continue;
            // Such a row takes its first name in the asked stance or not at all; later fallback
            // names may use other stances again.
            if (attempt == 0 && row.oneStance) {
                if (const AnimSetRecord* r = FindVariant(set, name, stance))
                    return r;
                continue;
            }
            bool tried[CHAR_STANCES] = {};
            for (uint8_t s : s_searchOrder[stance]) {
                tried[s] = true;
                if (const AnimSetRecord* r = FindVariant(set, name, s))
                    return r;
            }
            // Picks up the stances the row left out, by index: for stance 0 these are 2, 6, 10 and
            // 11.
            for (uint32_t s = 0; s < CHAR_STANCES; ++s)
                if (!tried[s])
                    if (const AnimSetRecord* r = FindVariant(set, name, s))
                        return r;
        }
    }
    return nullptr;
}

} // namespace

void AnimSetInit() {
    ASSERTMSG(!s_sets.started, "!s_animSets");
    s_sets.table.Initialize(LINK_OFFSET(CAnimSet, m_hashLink), HASH_DEFAULT_SLOTS);
    s_sets.table.SetMaxSlots(HASH_DEFAULT_MAX_SLOTS);
    s_sets.lastPurge = TimeGetClockMs();
    s_sets.started = true;
}

void AnimSetShutdown() {
    if (!s_sets.started)
        return;
    // Destroy takes the set out of the table, so the head moves on until none is left. By now
    // callers must have released their sets, leaving the table's reference.
    while (CAnimSet* set = s_sets.table.Head()) {
        ASSERTMSG(set->m_refCount == 1, "ptr->GetRefCount() == 1");
        Destroy(set);
    }
    s_sets.table.Clear();
    s_sets.pool.FreeAll();
    s_sets.started = false;
}

CAnimSet* AnimSetGet(HModel model, bool variations) {
    ASSERTMSG(s_sets.started, "s_animSets");
    // Done before the lookup, so the purge cannot destroy the set about to be returned.
    Purge();
    char16_t name[NAME_CHARS];
    ModelGetFileName(model, NAME_CHARS, name);
    CAnimSet* set = s_sets.table.FindByHash(
        NameHash(name), [&name](const CAnimSet* s) { return StrCmpI(s->m_name, name) == 0; });
    if (set) {
        // A set in use must not stay in the idle list, where a later purge would drop the table's
        // reference.
        set->m_idleLink.Unlink();
    } else {
        set = Make(model, name, variations);
        s_sets.table.Add(set, NameHash(name));
        // The table's own reference; the increment below adds the caller's, so a new set starts at
        // 2.
        set->m_refCount = 1;
    }
    ++set->m_refCount;
    return set;
}

void AnimSetRelease(CAnimSet* set) {
    ASSERTMSG(set, "set");
    Purge();
    const int32_t left = --set->m_refCount;
    if (!left) {
        Destroy(set);
        return;
    }
    // Only the table holds it now: it waits in the idle list.
    if (left == 1 && !set->m_idleLink.IsLinked()) {
        set->m_lastUse = TimeGetClockMs();
        s_sets.idle.LinkTail(set);
    }
}

bool AnimSetPick(CAnimSet* set, uint32_t stance, uint32_t animation, uint32_t* sequenceId,
                 unsigned* sequenceIndex) {
    ASSERTMSG(stance < CHAR_STANCES, "stance < CHAR_STANCES");
    ASSERTMSG(animation < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    // Stance 3 with animation 41 lands at 3 + 12 * 41 = 495.
    uint32_t& entry = set->m_cache[stance + CHAR_STANCES * animation];
    const AnimSetRecord* record = nullptr;
    if (entry == 0) {
        record = Search(set, stance, animation);
        // Record 0 is stored as 1, since 0 means not looked up. Misses are remembered too. Indices
        // stay valid because the records do not change after Make.
        entry = record ? uint32_t(record - set->m_dataArray.begin()) + 1 : CACHE_NONE;
    } else if (entry != CACHE_NONE) {
        record = &set->m_dataArray[entry - 1];
    }
    if (!record) {
        *sequenceId = AV_SEQ_NONE;
        *sequenceIndex = 0;
        return false;
    }
    *sequenceId = record->id;
    *sequenceIndex = record->first + (record->count >= 2 ? RandomUnsigned() % record->count : 0);
    // The cache fixes the record, not the sequence: with first 5 and count 3, repeated picks vary
    // between 5, 6 and 7.
    return true;
}

bool AnimSetFindNamed(CAnimSet* set, uint32_t stance, uint32_t name, unsigned* sequenceIndex) {
    ASSERTMSG(stance < CHAR_STANCES, "stance < CHAR_STANCES");
    // Stance 6 tries 6, 3, 4 and then 0. A repeated stance, as with 0 itself, costs just another
    // failed lookup.
    const uint32_t stances[] = {stance, s_searchOrder[stance][1], s_searchOrder[stance][2], 0};
    for (uint32_t s : stances) {
        if (const AnimSetRecord* r = FindVariant(set, name, s)) {
            *sequenceIndex = r->first;
            return true;
        }
    }
    *sequenceIndex = 0;
    return false;
}

bool AnimSetHasLinkPoint(CAnimSet* set, uint32_t linkPoint) {
    return std::binary_search(set->m_linkPoints.begin(), set->m_linkPoints.end(), linkPoint);
}

uint32_t AnimSetRandomVariation(CAnimSet* set) {
    const unsigned count = set->m_variations.Count();
    // The count is tested first, as a remainder by zero is undefined.
    return count ? set->m_variations[RandomUnsigned() % count] : AV_SEQ_NONE;
}

unsigned AnimSetGetCount() {
    return ListCountNodes(s_sets.table);
}

unsigned AnimSetGetIdleCount() {
    return ListCountNodes(s_sets.idle);
}

int32_t AnimSetGetRefCount(const CAnimSet* set) {
    return set->m_refCount;
}
