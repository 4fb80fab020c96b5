/*
 * Registers owners in grid cells through tags, one for each cell an owner covers, and each tag is
 * linked into both the owner's list and the cell's list. An insert turns the world rect into a
 * cell rect, compares it with the one in the owner's record and then keeps, adds or frees tags. A
 * query reads the cell lists and leaves pointers to the occupied cells in one result array, which
 * the next query overwrites. The owner offset must be set before owners are inserted, and owners
 * must outlive their tags because Destroy writes to their records.
 */
#include "spatial/partition.h"

#include <new>

namespace {

// The ends are exclusive: {1, 1, 3, 2} holds (2, 1) but not (3, 1).
bool InRect(const uint8_t r[4], unsigned x, unsigned y) {
    return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
}

bool IsEmpty(const uint8_t r[4]) {
    return r[0] >= r[2] || r[1] >= r[3];
}

} // namespace

CPartition::~CPartition() {
    if (m_created)
        Destroy();
}

void CPartition::Create(const Rect2f& world, unsigned chunkTilesXy) {
    ASSERTMSG(MathIsPow2(chunkTilesXy), "MathIsPow2(chunkTilesXy)");
    ASSERTMSG(chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY, "chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY");
    // Together the three checks allow 2, 4, 8, 16 and 32 tiles.
    ASSERTMSG(chunkTilesXy < (1u << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS)),
              "chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS))");
    // Must run while m_dims and m_cells still describe the old grid, because Destroy finds the
    // tags through them.
    if (m_created)
        Destroy();
    else
        m_created = 1;
    m_world = world;
    m_cellSize = float(chunkTilesXy) * PARTITION_TILE_SIZE;
    m_invCellSize = 1.0f / m_cellSize;
    // Rounding lets the grid stop short of the world or reach past it: 1000 / 192 = 5.2 gives 5
    // cells, 6000 / 384 = 15.6 gives 16.
    m_dims.x = MathRoundToUnsigned((world.x1 - world.x0) / m_cellSize);
    m_dims.y = MathRoundToUnsigned((world.y1 - world.y0) / m_cellSize);
    // Cell coordinates and their exclusive ends are stored in bytes, so 255 cells is the most an
    // axis can have.
    ASSERTMSG(m_dims.x < 256, "m_dims.x < 256");
    ASSERTMSG(m_dims.y < 256, "m_dims.y < 256");
    m_cellBounds = {0, 0, m_dims.x, m_dims.y};
    // Destroy left every cell empty, so the old cells can simply go.
    m_results.SetCount(0);
    // The results were cleared first because they point into the array replaced here.
    m_cells.reset(new Cell[size_t(m_dims.x) * m_dims.y]);
    for (unsigned y = 0; y < m_dims.y; ++y) {
        for (unsigned x = 0; x < m_dims.x; ++x) {
            Rect2f& r = m_cells[size_t(y) * m_dims.x + x].rect;
            r.x0 = world.x0 + float(x) * m_cellSize;
            r.x1 = r.x0 + m_cellSize;
            r.y1 = world.y1 - float(y) * m_cellSize;
            r.y0 = r.y1 - m_cellSize;
        }
    }
}

IPartition::Cell* CPartition::CellAt(unsigned x, unsigned y) const {
    ASSERT(x < m_dims.x && y < m_dims.y);
    return &m_cells[size_t(y) * m_dims.x + x];
}

// Leaves the tag list alone; the callers free the tags themselves.
void CPartition::ResetOwner(Owner* rec) {
    rec->rect[0] = rec->rect[1] = rec->rect[2] = rec->rect[3] = 0;
    rec->stamp = 0xFFFFFFFF;
    rec->user = 0xFFFFFFFF;
}

void CPartition::FreeTag(Tag* tag) {
    // AddTags builds tags with placement new, so the destructor has to be called by hand before
    // the memory goes back.
    tag->~Tag(); // the links leave both lists
    m_tagAlloc.Free(tag);
}

void CPartition::Destroy() {
    const size_t count = size_t(m_dims.x) * m_dims.y;
    for (size_t i = 0; i < count; ++i) {
        CList<Tag>& tags = m_cells[i].tags;
        while (Tag* tag = tags.Head()) {
            // The owner is read from the tag, so this comes before the tag is freed. An owner in
            // several cells is reset once per tag, which changes nothing after the first time.
            ResetOwner(OwnerOf(tag->owner));
            FreeTag(tag);
        }
    }
}

void CPartition::WorldToCellRect(Rect2u* out, const Rect2f& r) const {
    Rect2f c;
    MathRectIntersect(&c, r, m_world);
    // A rect without area counts as a miss, even when it lies inside the world.
    if (!(c.x0 < c.x1 && c.y0 < c.y1)) {
        *out = {0, 0, 0, 0};
        return;
    }
    out->x0 = MathFloorToUnsigned((c.x0 - m_world.x0) * m_invCellSize);
    // Rows run down from the top, so the upper edge y1 gives the first row. With a world top of
    // 1000 and 192-unit cells, y 900..950 gives floor(0.26) = 0 and ceil(0.52) = 1.
    out->y0 = MathFloorToUnsigned((m_world.y1 - c.y1) * m_invCellSize);
    out->x1 = MathCeilToUnsigned((c.x1 - m_world.x0) * m_invCellSize);
    out->y1 = MathCeilToUnsigned((m_world.y1 - c.y0) * m_invCellSize);
}

// Cells inside skip already hold a tag of this owner and are passed over; a null skip tags the
// whole rect.
void CPartition::AddTags(void* owner, Owner* rec, const uint8_t n[4], const uint8_t* skip) {
    for (unsigned y = n[1]; y < n[3]; ++y) {
        for (unsigned x = n[0]; x < n[2]; ++x) {
            if (skip && InRect(skip, x, y))
                continue;
            Tag* tag = new (m_tagAlloc.Alloc(sizeof(Tag), "IPartition::Tag")) Tag;
            tag->owner = owner;
            tag->column = uint8_t(x);
            tag->row = uint8_t(y);
            rec->tags.LinkTail(tag);
            CellAt(x, y)->tags.LinkTail(tag);
        }
    }
}

void CPartition::RemoveTags(Owner* rec, const uint8_t* keep) {
    Tag* next;
    for (Tag* tag = rec->tags.Head(); tag; tag = next) {
        // Read before the tag may be freed, since its links go with it.
        next = rec->tags.Next(tag);
        if (!keep || !InRect(keep, tag->column, tag->row))
            FreeTag(tag);
    }
    // While a tag remains, the stamp and the user word survive.
    if (!rec->tags.Head())
        ResetOwner(rec);
}

void CPartition::InsertRect(void* owner, const Rect2f& rect) {
    ASSERTMSG(m_created, "m_created");
    Rect2u cells;
    WorldToCellRect(&cells, rect);
    // A world whose size is not a whole number of cells leaves a strip past the last cell:
    // nothing is registered there (queries of it are clamped the same way).
    MathRectIntersect(&cells, cells, m_cellBounds);
    if (MathRectIsEmpty(cells)) {
        Remove(owner);
        return;
    }
    Owner* rec = OwnerOf(owner);
    const uint8_t n[4] = {uint8_t(cells.x0), uint8_t(cells.y0), uint8_t(cells.x1),
                          uint8_t(cells.y1)};
    uint8_t* old = rec->rect;
    // The coverage is unchanged, so the tags, their order in the cells, the stamp and the user
    // word all stay.
    if (old[0] == n[0] && old[1] == n[1] && old[2] == n[2] && old[3] == n[3])
        return;
    const bool overlap =
        !IsEmpty(old) && old[0] < n[2] && n[0] < old[2] && old[1] < n[3] && n[1] < old[3];
    const bool oldInside = old[0] >= n[0] && old[1] >= n[1] && old[2] <= n[2] && old[3] <= n[3];
    // A first insert, a jump or growth around the old rect registers afresh, which resets the
    // record and moves the owner to the tail of its cells' lists.
    if (!overlap || oldInside) {
        RemoveTags(rec, nullptr);
        AddTags(owner, rec, n, nullptr);
    } else {
        // Exact difference both ways: the tags of cells in both rects stay where they are.
        uint8_t prev[4] = {old[0], old[1], old[2], old[3]};
        // From {0, 1, 2, 2} to {1, 1, 3, 2} this frees the tag of column 0, keeps column 1, and
        // AddTags then adds column 2. The overlap leaves at least one tag, so the record is not
        // reset here.
        RemoveTags(rec, n);
        AddTags(owner, rec, n, prev);
    }
    for (int i = 0; i < 4; ++i)
        rec->rect[i] = n[i];
}

void CPartition::InsertCircle(void* owner, const Coord2f& centre, float radius) {
    // The bounding square is registered, including corner cells that the circle itself does not
    // reach. A radius of 0 gives an empty rect and so removes the owner.
    InsertRect(owner, {centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius});
}

void CPartition::Remove(void* owner) {
    ASSERTMSG(m_created, "m_created");
    Owner* rec = OwnerOf(owner);
    ResetOwner(rec);
    while (Tag* tag = rec->tags.Head())
        FreeTag(tag);
}

void CPartition::Query(const Rect2u& q) {
    ASSERTMSG(m_created, "m_created");
    Rect2u c;
    MathRectIntersect(&c, q, m_cellBounds);
    m_results.SetCount(0);
    if (MathRectIsEmpty(c))
        return;
    for (unsigned y = c.y0; y < c.y1; ++y) {
        for (unsigned x = c.x0; x < c.x1; ++x) {
            Cell* cell = CellAt(x, y);
            if (cell->tags.Head())
                m_results.Add(cell);
        }
    }
}

void CPartition::PointToCell(const Rect2u& rect, const Coord2i& origin, unsigned level,
                             Rect2u* out) {
    ASSERT(level <= 4);
    const unsigned shift = 4 - level;
    const uint32_t mask = (1u << shift) - 1;
    auto rebase = [&](uint32_t v, int32_t o) -> uint32_t {
        // The low bits are the place inside a window unit and the high bits the unit, moved by 12
        // minus the origin. At level 2, v = 5 with origin 3 gives 1 + (1 - 3 + 12) * 4 = 41. 64
        // bits keep a negative result from wrapping before it is clamped.
        const int64_t r =
            int64_t(v & mask) + ((int64_t(v >> shift) - int64_t(o) + 12) * (int64_t(1) << shift));
        return r < 0 ? 0 : uint32_t(r);
    };
    const uint32_t x0 = rebase(rect.x0, origin.x);
    const uint32_t y0 = rebase(rect.y0, origin.y);
    // The far corner moves by the same amount as the near one, so the size is kept. Unsigned
    // wrap-around cancels out when the rect moves towards 0.
    out->x1 = rect.x1 + x0 - rect.x0;
    out->y1 = rect.y1 + y0 - rect.y0;
    out->x0 = x0;
    out->y0 = y0;
}
