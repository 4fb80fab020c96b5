/*
 * Picks keys at random from two lists: a pool of keys not yet picked and a history of those that
 * were. Update reconciles both with a new list, and Pick drains the pool before it walks the
 * history. Key 0 stands for no pick, so real keys must not be 0.
 */
#include "ui/game/pvp/observe/obpicker.h"

#include "ui/game/pvp/observe/obgame.h"

#include <algorithm>
#include <utility>

namespace obpicker {

void SortKeys(CArray<uint32_t>* keys) {
    std::sort(keys->Ptr(), keys->Ptr() + keys->Count());
}
bool Contains(const CArray<uint32_t>& sorted, uint32_t key) {
    return std::binary_search(sorted.Ptr(), sorted.Ptr() + sorted.Count(), key);
}

CObGamePicker s_picker;

} // namespace obpicker

CObGamePicker& ObGamePicker() {
    return obpicker::s_picker;
}

void CObGamePicker::Reset() {
    m_pool.Clear();
    m_excluded.Clear();
    m_history.Clear();
    m_lastPick = 0;
    m_historyPos = 0;
}

void CObGamePicker::SetExcluded(const CArray<uint32_t>& collapsed) {
    m_excluded.Assign(collapsed.Ptr(), collapsed.Count());
    // Contains does a binary search, so this list must be sorted after each change.
    obpicker::SortKeys(&m_excluded);
}

bool CObGamePicker::Excluded(uint32_t key) const {
    return obpicker::Contains(m_excluded, key);
}

void CObGamePicker::Shuffle(CArray<uint32_t>* keys) {
    const uint32_t count = keys->Count();
    // An empty list skips the loop, so the modulo never divides by zero. With draws 0, 0, 0 the
    // list {1, 2, 3} becomes {2, 3, 1}.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t r = ObSvc().randomUnsigned() % count;
        std::swap((*keys)[r], (*keys)[count - 1 - i]);
    }
}

void CObGamePicker::Update(const CArray<uint32_t>& collapsed, const CArray<uint32_t>& expanded) {
    SetExcluded(collapsed);
    CArray<uint32_t> keep;
    keep.Assign(expanded.Ptr(), expanded.Count());
    obpicker::SortKeys(&keep);
    for (uint32_t i = m_pool.Count(); i-- > 0;)
        if (!obpicker::Contains(keep, m_pool[i]))
            m_pool.RemoveAtUnordered(i);
    for (uint32_t i = m_history.Count(); i-- > 0;) {
        if (obpicker::Contains(keep, m_history[i]))
            continue;
        m_history.RemoveAt(i);
        // Keeps the position at or below the count; Pick steps down before reading, so even a
        // position equal to the count is valid.
        if (i < m_historyPos)
            --m_historyPos;
    }
    for (uint32_t i = 0; i < keep.Count(); ++i) {
        const uint32_t key = keep[i];
        // The list is sorted, so duplicates are neighbours.
        if (i && keep[i - 1] == key)
            continue;
        const CArray<uint32_t>& pool = m_pool;
        const CArray<uint32_t>& history = m_history;
        const uint32_t* poolEnd = pool.Ptr() + pool.Count();
        const uint32_t* historyEnd = history.Ptr() + history.Count();
        if (std::find(pool.Ptr(), poolEnd, key) == poolEnd &&
            std::find(history.Ptr(), historyEnd, key) == historyEnd)
            m_pool.Add(key);
    }
    Shuffle(&m_pool);
}

uint32_t CObGamePicker::Pick() {
    for (uint32_t i = 0; i < m_pool.Count(); ++i) {
        const uint32_t key = m_pool[i];
        if (Excluded(key))
            continue;
        m_pool.RemoveAtUnordered(i);
        m_history.Add(key);
        m_lastPick = key;
        return key;
    }
    const uint32_t n = m_history.Count();
    if (!n)
        return 0;
    // Allows one reshuffle per call, which ends the loop even when no key qualifies. With three
    // keys and position 0, the walk restarts at index 2 and goes down to 0.
    bool reshuffle = n > 1 && m_historyPos < n - 1;
    do {
        if (m_historyPos > 0) {
            --m_historyPos;
        } else if (reshuffle) {
            m_historyPos = n - 1;
            Shuffle(&m_history);
            reshuffle = false;
        }
        const uint32_t key = m_history[m_historyPos];
        if (key != m_lastPick && !Excluded(key)) {
            m_lastPick = key;
            return key;
        }
    } while (m_historyPos != 0 || reshuffle);
    return 0;
}
