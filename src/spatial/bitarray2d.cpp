/*
 * Keeps the column blocks in a linked list whose first level is part of the object, with the
 * others allocated on demand. All levels have the same number of rows: SetRowCount lengthens each
 * one, and SetLevelCount sizes a new level from the first. Tables only grow.
 */
#include "spatial/bitarray2d.h"

#include "base/rtl/mem.h"

#include <cstring>
#include <new>

CBitArray2d::~CBitArray2d() {
    Level* level = m_first.next;
    while (level) {
        Level* next = level->next;
        // Levels are built by placement new in MemAlloc memory, so destruction and release are
        // separate steps.
        level->~Level();
        MemFree(level);
        level = next;
    }
}

uint32_t* CBitArray2d::GetLevel(unsigned k) {
    Level* level = &m_first;
    for (; k && level; --k)
        level = level->next;
    ASSERTMSG(level, "array");
    return level->words.Ptr();
}

uint32_t* CBitArray2d::NextLevel(Level** level) {
    *level = *level ? (*level)->next : &m_first;
    return *level ? (*level)->words.Ptr() : nullptr;
}

unsigned CBitArray2d::LevelCount() const {
    unsigned count = 0;
    for (const Level* level = &m_first; level; level = level->next)
        ++count;
    return count;
}

void CBitArray2d::Lengthen(CArray<uint32_t>* words, unsigned count) {
    const unsigned old = words->Count();
    if (count <= old)
        return;
    words->SetCount(count);
    std::memset(words->Ptr() + old, 0, size_t(count - old) * sizeof(uint32_t));
}

// k is the highest level index, not a count: 2 leaves three levels.
void CBitArray2d::SetLevelCount(unsigned k) {
    Level* last = &m_first;
    for (unsigned i = 1; i <= k; ++i) {
        if (!last->next) {
            Level* level = new (MemAlloc(sizeof(Level), 0, MEM_HERE)) Level;
            Lengthen(&level->words, m_first.words.Count());
            last->next = level;
        }
        last = last->next;
    }
}

void CBitArray2d::SetRowCount(unsigned r) {
    // The largest index would make r + 1 wrap to 0.
    ASSERT(r < 0xFFFFFFFFu);
    for (Level* level = &m_first; level; level = level->next)
        Lengthen(&level->words, r + 1);
}
