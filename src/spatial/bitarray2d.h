// A growable square table of 2-bit cells indexed by two small numbers (a state per pair of
// agents). Columns are kept in blocks of 16, one 32-bit word per row, so adding a column block
// never moves existing words and adding rows only lengthens each block.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

class CBitArray2d {
  public:
    struct Level {
        CArray<uint32_t> words{64};
        Level* next = nullptr;
    };

    CBitArray2d() = default;
    ~CBitArray2d();
    CBitArray2d(const CBitArray2d&) = delete;
    CBitArray2d& operator=(const CBitArray2d&) = delete;

    // The words of level k (columns 16k .. 16k + 15); the level must exist.
    uint32_t* GetLevel(unsigned k);
    // Iterator over the levels: a null *level starts at the first. Returns the words of the
    // level reached, or null past the end.
    uint32_t* NextLevel(Level** level);
    // Makes sure levels 1 .. k exist, each as long as the first, new words zero.
    void SetLevelCount(unsigned k);
    // Makes every level hold at least r + 1 words; new words are zero.
    void SetRowCount(unsigned r);

    unsigned RowCount() const { return m_first.words.Count(); }
    unsigned LevelCount() const;

    // Room for the index i as row and as column.
    void Grow(unsigned i) {
        SetRowCount(i);
        SetLevelCount(i / 16);
    }

    static uint32_t CellMask(unsigned column) { return 3u << (2 * (column & 15)); }
    static unsigned CellShift(unsigned column) { return 2 * (column & 15); }

    // Cell access; the row and the column's level must exist.
    unsigned Get(unsigned row, unsigned column) {
        return (GetLevel(column / 16)[Checked(row)] >> CellShift(column)) & 3;
    }
    void Set(unsigned row, unsigned column, unsigned value) {
        uint32_t& w = GetLevel(column / 16)[Checked(row)];
        w = (w & ~CellMask(column)) | ((value & 3u) << CellShift(column));
    }

  private:
    unsigned Checked(unsigned row) const {
        ASSERTMSG(row < m_first.words.Count(), "row < m_count");
        return row;
    }
    static void Lengthen(CArray<uint32_t>* words, unsigned count);

    Level m_first;
};
