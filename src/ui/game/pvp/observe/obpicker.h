// The random game picker of auto-observe: every game of an expanded category is picked once
// before any is picked again, no game twice in a row while another exists, and games of
// collapsed categories never. It keeps its state between openings of the window.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

class CObGamePicker {
  public:
    // The games of collapsed categories; the keys need not be sorted.
    void SetExcluded(const CArray<uint32_t>& collapsed);
    // A new list: the games of expanded categories become the games to pick from.
    void Update(const CArray<uint32_t>& collapsed, const CArray<uint32_t>& expanded);
    // The next game; 0 when none can be picked.
    uint32_t Pick();
    void Reset();

    // For tests.
    const CArray<uint32_t>& Pool() const { return m_pool; }
    const CArray<uint32_t>& History() const { return m_history; }
    uint32_t HistoryPosition() const { return m_historyPos; }

  private:
    bool Excluded(uint32_t key) const;
    static void Shuffle(CArray<uint32_t>* keys);

    CArray<uint32_t> m_pool;
    uint32_t m_lastPick = 0;
    CArray<uint32_t> m_excluded; // ascending
    CArray<uint32_t> m_history;  // in pick order
    uint32_t m_historyPos = 0;
};

// The one picker of the game.
CObGamePicker& ObGamePicker();
