// The chunk grid: one slot per chunk, chunk records made on demand and recycled, and the
// build task queues served generation by generation.
#include "base/rtl/err.h"
#include "map/mapgr.h"
#include "map/terrain/trn_local.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace {

// Plans are numbered across terrains, so a stamp names one plan for good.
std::atomic<uint64_t> s_trnPlanStamps{0};

// Filled on the first call of TrnQuadIndices, and all zero until then.
uint16_t s_trnQuads[TRN_HIGH_INDICES];

// A plan lets its images go with it.
void TrnReleasePlan(TrnChunkMaterialPlan** plan) {
    delete *plan;
    *plan = nullptr;
}

// Readies a new or a recycled record. It overwrites the plan and index pointers without freeing
// them, so a recycled record must have gone through TrnChunkRelease first.
void TrnChunkInit(TrnChunk* c, TrnChainBuffer* chain) {
    c->coord = Coord2u{0, 0};
    c->x0 = c->top = 0;
    std::memset(c->corner, 0, sizeof c->corner);
    std::memset(c->neighbour, 0, sizeof c->neighbour);
    // Only a new record lacks the block; a recycled one keeps its own. The byte part is rounded up
    // to whole 16-bit words: 5 boxes would take 5 + 3 words. The error pointer leads into the same
    // block and must not be deleted by itself.
    if (!c->peak) {
        // One block: the 16-bit peaks, then the error bytes.
        c->peak = new uint16_t[TRN_SPLIT_BOXES + (TRN_SPLIT_BOXES + 1) / 2];
        c->error = reinterpret_cast<uint8_t*>(c->peak + TRN_SPLIT_BOXES);
    }
    std::memset(c->peak, 0, TRN_SPLIT_BOXES * 2);
    std::memset(c->error, 0, TRN_SPLIT_BOXES);
    c->heightMin = c->heightMax = 0;
    TrnBoxTreeReset(&c->tree[0], chain);
    TrnBoxTreeReset(&c->tree[1], chain);
    c->current = c->active = 0;
    c->flags = CHUNK_FLAGS_INITIAL;
    // Minus one stands for no level, since 0 is a real one, the largest texture.
    c->texLevel = c->wantLevel = -1;
    c->detailDistance = 0;
    for (CArray<uint16_t>& s : c->side)
        s.Clear();
    c->edge = c->splitsToBeSent = 0;
    std::memset(c->plan, 0, sizeof c->plan);
    for (TrnGeometry& g : c->geometry)
        g = TrnGeometry{};
    c->hasModel = false;
    c->ridgeStamp = 0;
    c->modelStamp = 0;
    c->vertexStamp = c->indexStamp = c->materialStamp = 0;
    c->modelTextured = false;
    c->indices = nullptr;
    c->indexCount = c->verticesUsed = c->triangleCount = 0;
    c->nextReleased = nullptr;
}

// Drops what the chunk holds but keeps the record and its peak block for reuse. The flag set at
// the end is what TerrainGetOrCreateChunk checks when it takes the record back.
void TrnChunkRelease(TrnChunk* c, TrnChainBuffer* chain) {
    for (TrnChunkMaterialPlan*& plan : c->plan)
        TrnReleasePlan(&plan);
    // A recycled record holds no vertices.
    for (TrnGeometry& g : c->geometry)
        g = TrnGeometry{};
    c->hasModel = false;
    delete[] c->indices;
    c->indices = nullptr;
    c->indexCount = 0;
    TrnBoxTreeReset(&c->tree[0], chain);
    TrnBoxTreeReset(&c->tree[1], chain);
    for (CArray<uint16_t>& s : c->side)
        s.Clear();
    c->flags |= CHUNK_FLAG_DESTROYED;
}

// Frees neither plans nor indices, so TrnChunkRelease has to come first.
void TrnChunkFree(TrnChunk* c) {
    delete[] c->peak;
    delete c;
}

} // namespace

TrnChunkMaterialPlan::TrnChunkMaterialPlan()
    : stamp(s_trnPlanStamps.fetch_add(1, std::memory_order_relaxed) + 1) {}

const uint16_t* TrnQuadIndices() {
    // Entry 6 is the first index of the second quad, 4 once filled; entry 0 is 0 either way and
    // could not tell.
    if (s_trnQuads[6] == 0)
        for (uint32_t i = 0; i < TRN_HIGH_INDICES / 6; ++i) {
            // Two triangles over four vertices sharing the edge 1-2: quad 1 gives 4, 5, 6 and 6,
            // 5, 7.
            const uint16_t q[6] = {uint16_t(4 * i),     uint16_t(4 * i + 1), uint16_t(4 * i + 2),
                                   uint16_t(4 * i + 2), uint16_t(4 * i + 1), uint16_t(4 * i + 3)};
            std::memcpy(&s_trnQuads[6 * i], q, sizeof q);
        }
    return s_trnQuads;
}

// Moves no geometry: it notes the detail the chunk has now, as CHUNK_FLAG_HIGH_DETAIL may change
// before the geometry is taken.
void TrnChunkSetPendingGeometry(TrnChunk* chunk) {
    if (chunk->Test(CHUNK_FLAG_HIGH_DETAIL))
        chunk->flags |= CHUNK_FLAG_GEOSET_HIGH;
    else
        chunk->flags &= ~CHUNK_FLAG_GEOSET_HIGH;
}

void TrnChunkTakePendingGeometry(TrnChunk* chunk) {
    chunk->geometry[TRN_GEOMETRY_CURRENT] = std::move(chunk->geometry[TRN_GEOMETRY_PENDING]);
    chunk->geometry[TRN_GEOMETRY_PENDING] = TrnGeometry{};
}

// Takes ownership of the plan, which must not be null or the one already pending, because that one
// is deleted first.
void TrnChunkSetMaterial(TrnChunk* chunk, TrnChunkMaterialPlan* plan) {
    TrnReleasePlan(&chunk->plan[TRN_PLAN_PENDING]);
    // A plan without a light map also empties the one in the current plan, which otherwise stays
    // in place until the pending plan is taken.
    if (plan->light.Empty() && chunk->plan[TRN_PLAN_CURRENT]) {
        TrnImage& light = chunk->plan[TRN_PLAN_CURRENT]->light;
        light.Clear();
        light.bits.Reallocate(0, 0);
    }
    chunk->plan[TRN_PLAN_PENDING] = plan;
    if (chunk->Test(CHUNK_FLAG_HIGH_DETAIL))
        chunk->flags |= CHUNK_FLAG_MATERIAL_HIGH;
    else
        chunk->flags &= ~CHUNK_FLAG_MATERIAL_HIGH;
}

void TrnChunkTakePendingMaterial(TrnChunk* chunk) {
    TrnReleasePlan(&chunk->plan[TRN_PLAN_CURRENT]);
    chunk->plan[TRN_PLAN_CURRENT] = chunk->plan[TRN_PLAN_PENDING];
    // Ownership has moved to the current slot; leaving the pointer here too would delete the plan
    // twice.
    chunk->plan[TRN_PLAN_PENDING] = nullptr;
}

// Prefers the pending plan, being the later one, and returns TRN_PLANS when neither has a light
// map.
uint32_t TrnNewestLightPlan(const TrnChunk* chunk) {
    if (TrnPlanLight(chunk, TRN_PLAN_PENDING))
        return TRN_PLAN_PENDING;
    return TrnPlanLight(chunk, TRN_PLAN_CURRENT) ? TRN_PLAN_CURRENT : TRN_PLANS;
}

void TrnGridInit(TrnChunkGrid* grid, TerrainDims dims) {
    // 128 x 64 vertices make 4 x 2 chunks; a remainder below 32 is dropped.
    grid->dims = Coord2u{dims.x / 32, dims.y / 32};
    const uint32_t n = grid->dims.x * grid->dims.y;
    grid->slots = new TrnChunk*[n ? n : 1]();
    TrnChainInit(&grid->chain);
    grid->released = nullptr;
}

void TrnGridDestroy(TrnChunkGrid* grid) {
    const uint32_t n = grid->dims.x * grid->dims.y;
    for (uint32_t i = 0; i < n; ++i)
        if (TrnChunk* c = grid->slots[i]) {
            TrnChunkRelease(c, &grid->chain);
            TrnChunkFree(c);
        }
    // Records in this list were released when their chunk was removed, so they only need freeing.
    // The link is read before its record goes.
    while (TrnChunk* c = grid->released) {
        grid->released = c->nextReleased;
        TrnChunkFree(c);
    }
    delete[] grid->slots;
    grid->slots = nullptr;
    grid->chain.elements.Clear();
}

// Null means either an empty slot or a place outside the grid. A neighbour left of column 0 wraps
// to a huge unsigned value and is caught by the same test.
TrnChunk* TrnGridGet(const TrnChunkGrid* grid, Coord2u coord) {
    if (coord.x >= grid->dims.x || coord.y >= grid->dims.y)
        return nullptr;
    return grid->slots[coord.y * grid->dims.x + coord.x];
}

TrnChunk* TerrainGetOrCreateChunk(MapTerrain* terrain, Coord2u coord) {
    TrnChunkGrid* grid = &terrain->runtime->grid;
    ASSERTMSG(coord.x < grid->dims.x && coord.y < grid->dims.y,
              "coord.x < m_gridDims.x && coord.y < m_gridDims.y");
    TrnChunk*& slot = grid->slots[coord.y * grid->dims.x + coord.x];
    if (slot)
        return slot;
    TrnChunk* c = grid->released;
    if (c) {
        ASSERTMSG(c->Test(CHUNK_FLAG_DESTROYED), "FlagTest(CHUNK_FLAG_DESTROYED)");
        grid->released = c->nextReleased;
    } else {
        c = new TrnChunk();
    }
    TrnChunkInit(c, &grid->chain);
    // Set after TrnChunkInit, which zeroes these fields. The counter belongs to the grid, so a
    // recycled record gets a new stamp.
    c->ridgeStamp = ++grid->ridgeStamps;
    c->coord = coord;
    c->x0 = float(coord.x) * TRN_CHUNK_EXTENT + terrain->rect.x0;
    // Rows count down from the rectangle's y1, while columns count up from x0.
    c->top = terrain->rect.y1 - float(coord.y) * TRN_CHUNK_EXTENT;
    slot = c;
    return c;
}

// The chunk must exist. Queued tasks that name it are not touched here; TrnTasksRemoveChunk drops
// those.
void TerrainRemoveChunk(MapTerrain* terrain, Coord2u coord) {
    TrnChunkGrid* grid = &terrain->runtime->grid;
    TrnChunk*& slot = grid->slots[coord.y * grid->dims.x + coord.x];
    ASSERTMSG(slot, "chunk");
    TrnChunkRelease(slot, &grid->chain);
    slot->nextReleased = grid->released;
    grid->released = slot;
    slot = nullptr;
}

// ---- Task queues ----

namespace {

// Picks the queue whose head has the lowest generation, and on a tie the lower type: heads 7, 5, 5
// for types 0, 1, 2 pick type 1. Only heads are compared, so tasks within a queue must be added in
// order of generation.
void TrnTasksSelect(TrnTaskManager* m) {
    uint32_t best = TASK_NONE;
    uint32_t bestGeneration = 0;
    for (uint32_t type = 0; type < TASKS; ++type) {
        if (!m->queue[type].Count())
            continue;
        const uint32_t g = TrnTasksHeadGeneration(m, type);
        if (best == TASK_NONE || g < bestGeneration) {
            best = type;
            bestGeneration = g;
        }
    }
    m->active = best;
    m->generation = best == TASK_NONE ? 0 : bestGeneration;
}

// Goes on to a later type with work of the same generation. When there is none, it selects anew
// over all types, or goes idle with generation 0 if no task is left.
void TrnTasksAdvance(TrnTaskManager* m) {
    for (uint32_t type = m->active + 1; type < TASKS; ++type)
        if (m->queue[type].Count() && TrnTasksHeadGeneration(m, type) == m->generation) {
            m->active = type;
            return;
        }
    m->active = TASK_NONE;
    if (!m->total)
        m->generation = 0;
    else
        TrnTasksSelect(m);
}

bool TrnTasksHeadIsCurrent(const TrnTaskManager* m, uint32_t type) {
    // The count is tested first because an empty queue reports generation 0, which may equal the
    // manager's.
    return m->queue[type].Count() && TrnTasksHeadGeneration(m, type) == m->generation;
}

void TrnTasksCompact(TrnTaskQueue* q) {
    // Waits until at least half the array is spent, so a move never copies more tasks than were
    // removed: with 10 tasks stored, it happens at head 5, not 4.
    if (q->head && q->head * 2 >= q->tasks.Count()) {
        const uint32_t n = q->Count();
        std::memmove(q->tasks.Ptr(), q->tasks.Ptr() + q->head, n * sizeof(TrnTask));
        q->tasks.Truncate(n);
        q->head = 0;
    }
}

} // namespace

uint32_t TrnTasksHeadGeneration(const TrnTaskManager* m, uint32_t type) {
    const TrnTaskQueue& q = m->queue[type];
    return q.Count() ? q.tasks[q.head].generation : 0;
}

// Leaves the active queue alone: a task of a lower generation does not interrupt the one being
// served, and an idle manager picks work up in TrnTasksSelectIfIdle. Repeated tasks are not
// merged.
void TrnTasksQueue(TrnTaskManager* m, uint32_t type, uint32_t generation, Coord2u coord) {
    ASSERTMSG(type == TASK_BUILD || type == TASK_PREDECIMATE || type == TASK_LIGHT ||
                  type == TASK_TEXTURE,
              "No valid case for switch variable 'taskType'");
    m->queue[type].tasks.Add(TrnTask{generation, coord, 0, 0});
    ++m->total;
}

void TrnTasksQueueDecimate(TrnTaskManager* m, uint32_t type, uint32_t generation) {
    ASSERTMSG(type == TASK_DECIMATE, "taskType == TASK_DECIMATE");
    // The task belongs to no chunk and its coordinate is a filler, so TrnTasksRemoveChunk on this
    // type would match it as chunk (0, 0).
    m->queue[type].tasks.Add(TrnTask{generation, Coord2u{0, 0}, 0, 0});
    ++m->total;
}

void TrnTasksRemoveHead(TrnTaskManager* m, uint32_t type) {
    TrnTaskQueue& q = m->queue[type];
    ASSERTMSG(q.Count(), "task");
    ++q.head;
    --m->total;
    // May shift the tasks down, so a pointer from TrnTasksActive must not be used after this.
    TrnTasksCompact(&q);
    if (!TrnTasksHeadIsCurrent(m, type))
        TrnTasksAdvance(m);
}

// Drops every waiting task for the chunk, duplicates included, and closes the gaps in place, so
// the rest keep their order.
void TrnTasksRemoveChunk(TrnTaskManager* m, uint32_t type, Coord2u coord) {
    TrnTaskQueue& q = m->queue[type];
    uint32_t to = q.head;
    for (uint32_t i = q.head; i < q.tasks.Count(); ++i) {
        const TrnTask task = q.tasks[i];
        if (task.coord.x == coord.x && task.coord.y == coord.y) {
            --m->total;
            continue;
        }
        q.tasks[to++] = task;
    }
    q.tasks.Truncate(to);
    if (type == m->active && !TrnTasksHeadIsCurrent(m, type))
        TrnTasksAdvance(m);
}

uint32_t TrnTasksSelectIfIdle(TrnTaskManager* m) {
    if (m->total && m->active == TASK_NONE)
        TrnTasksSelect(m);
    return m->generation;
}

// The pointer leads into the queue's own storage and holds only until that queue is next changed.
TrnTask* TrnTasksActive(TrnTaskManager* m) {
    if (m->active == TASK_NONE)
        return nullptr;
    TrnTaskQueue& q = m->queue[m->active];
    return q.Count() ? &q.tasks[q.head] : nullptr;
}

void TrnTasksClear(TrnTaskManager* m) {
    for (TrnTaskQueue& q : m->queue) {
        q.tasks.Clear();
        q.head = 0;
    }
    m->total = 0;
    m->active = TASK_NONE;
    m->generation = 0;
}
