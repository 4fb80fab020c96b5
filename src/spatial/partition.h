// The engine's broad phase: a rectangle of the ground plane cut into square cells, each
// listing the owners (lights, zones, props, agent views) whose rectangles cover it. Owners
// embed an owner record at a fixed offset; a query returns the non-empty cells of an area and
// the caller gathers their owners once each with the query stamp.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/blockalloc.h"
#include "base/rtl/list.h"
#include "base/rtl/math.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Chunk sizes in map tiles: a power of two, at least the tiles of one visibility bit and below
// the tiles of the coarsest visibility level.
constexpr unsigned MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr unsigned MAP_VIS_TILES_PER_BIT_XY = 1u << MAP_VIS_TILES_PER_BIT_XY_LOG2;
constexpr unsigned MAP_VIS_MIP_LEVELS = 5;
constexpr float PARTITION_TILE_SIZE = 96.0f;

class IPartition {
  public:
    struct Tag {
        void* owner;
        uint8_t column;
        uint8_t row;
        CLink ownerLink;
        CLink cellLink;
    };

    // Lives inside each owner at the partition's owner record offset.
    struct Owner {
        Owner() : tags(LINK_OFFSET(Tag, ownerLink)) {}
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;

        CList<Tag> tags;
        uint8_t rect[4] = {0, 0, 0, 0}; // cell rect {x0, y0, x1, y1}, end-exclusive
        uint32_t stamp = 0xFFFFFFFF;
        uint32_t user = 0xFFFFFFFF; // the owner's own word, reset with the rect
    };

    struct Cell {
        Cell() : tags(LINK_OFFSET(Tag, cellLink)) {}
        CList<Tag> tags;
        Rect2f rect;
    };
};

class CPartition : public IPartition {
  public:
    CPartition() = default;
    ~CPartition();
    CPartition(const CPartition&) = delete;
    CPartition& operator=(const CPartition&) = delete;

    // Cells of chunkTilesXy x 96 world units over the world rect; a created partition is
    // destroyed first.
    void Create(const Rect2f& world, unsigned chunkTilesXy);
    // Unregisters every owner; the cells stay.
    void Destroy();

    void SetOwnerOffset(size_t offset) { m_ownerOffset = offset; }
    Owner* OwnerOf(void* owner) const {
        return reinterpret_cast<Owner*>(static_cast<uint8_t*>(owner) + m_ownerOffset);
    }

    // Sets the owner's coverage to the cells under the rect (clipped to the world).
    void InsertRect(void* owner, const Rect2f& rect);
    void InsertCircle(void* owner, const Coord2f& centre, float radius);
    void Remove(void* owner);

    // The end-exclusive cell rect under a world rect; {0, 0, 0, 0} when it misses the world.
    void WorldToCellRect(Rect2u* out, const Rect2f& rect) const;
    // Fills the results with the non-empty cells of the cell rect, row by row.
    void Query(const Rect2u& cells);
    const CArray<Cell*>& Results() const { return m_results; }
    // Re-bases a rect of tile coordinates at visibility level `level` to the window around
    // `origin`.
    static void PointToCell(const Rect2u& rect, const Coord2i& origin, unsigned level, Rect2u* out);

    bool IsCreated() const { return m_created != 0; }
    Coord2u Dims() const { return m_dims; }
    float CellSize() const { return m_cellSize; }
    const Rect2f& World() const { return m_world; }
    Cell* CellAt(unsigned x, unsigned y) const;

    // Incremented by the users once per gathering of owners.
    uint32_t m_queryStamp = 0;

  private:
    void AddTags(void* owner, Owner* rec, const uint8_t n[4], const uint8_t* skip);
    void RemoveTags(Owner* rec, const uint8_t* keep);
    void FreeTag(Tag* tag);
    static void ResetOwner(Owner* rec);

    int m_created = 0;
    Coord2u m_dims = {0, 0};
    float m_invCellSize = 0;
    float m_cellSize = 0;
    Rect2u m_cellBounds = {0, 0, 0, 0};
    Rect2f m_world = {0, 0, 0, 0};
    std::unique_ptr<Cell[]> m_cells;
    CBlockAlloc m_tagAlloc;
    size_t m_ownerOffset = 0;
    CArray<Cell*> m_results{64};
};
