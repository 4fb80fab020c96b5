// The terrain update: a window of chunks around the camera, brought to the level of detail the
// camera asks for by small budgeted steps; finished chunks are installed together when the
// generation of the work changes, so neighbours never show mismatched levels.
#include "base/rtl/err.h"
#include "map/terrain/trn_local.h"

#include <algorithm>
#include <cmath>

namespace {

// Lives outside any one MapTerrain, so a factor set through TerrainSetRadiusFactor widens the
// window of each client terrain that moves afterwards.
struct TrnUpdateModule {
    uint32_t radiusFactor = 1;
};
TrnUpdateModule s_trnUpdate;

// In thousands of allowance units, as TerrainUpdate multiplies by 1000: 3000 gives 3,000,000 units
// per update.
constexpr uint32_t TRN_BUDGET_SETTINGS[MAP_TERRAIN_BUDGETS] = {3000, 5000, 5000000};

void TrnRequireClient(const MapTerrain* t) {
    ASSERTMSG(t, "terrainPtr");
    ASSERTMSG(t->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
}

// floor(v) as a cell number; the camera may be anywhere, even non-finite.
int32_t TrnCell(float v) {
    const double f = std::floor(double(v));
    if (!(f > -1e9 && f < 1e9))
        return -1000000000;
    return int32_t(f);
}

bool TrnRectEmpty(const Rect2u& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

template <class F> void TrnForRect(const Rect2u& r, F&& f) {
    for (uint32_t y = r.y0; y < r.y1; ++y)
        for (uint32_t x = r.x0; x < r.x1; ++x)
            f(Coord2u{x, y});
}

// Calls f for rectangles covering a minus b.
template <class F> void TrnRectMinus(const Rect2u& a, const Rect2u& b, F&& f) {
    if (TrnRectEmpty(a))
        return;
    const uint32_t ox0 = std::max(a.x0, b.x0), ox1 = std::min(a.x1, b.x1);
    const uint32_t oy0 = std::max(a.y0, b.y0), oy1 = std::min(a.y1, b.y1);
    // With nothing shared, a comes back whole. This covers the first placement of the window, when
    // the old one is empty.
    if (TrnRectEmpty(b) || ox0 >= ox1 || oy0 >= oy1) {
        f(a);
        return;
    }
    if (a.x0 < ox0)
        f(Rect2u{a.x0, a.y0, ox0, a.y1});
    if (ox1 < a.x1)
        f(Rect2u{ox1, a.y0, a.x1, a.y1});
    if (a.y0 < oy0)
        f(Rect2u{ox0, a.y0, ox1, oy0});
    if (oy1 < a.y1)
        f(Rect2u{ox0, oy1, ox1, a.y1});
}

// TrnForRect does not clip, so a rectangle reaching past the grid must be stopped here. An empty
// one (x1 == x0) passes and visits nothing.
void TrnCheckRect(const MapTerrain* t, const Rect2u& r) {
    const Coord2u dims = t->runtime->grid.dims;
    ASSERTMSG(r.x1 <= dims.x && r.y1 <= dims.y,
              "rect.x1 <= m_mgr->m_gridDims.x && rect.y1 <= m_mgr->m_gridDims.y");
    ASSERTMSG(r.x1 >= r.x0 && r.y1 >= r.y0, "rect.x1 >= rect.x0 && rect.y1 >= rect.y0");
}

// Does not look for tasks already queued; callers test CHUNK_FLAG_BUILD_QUEUED first. The tasks
// share one generation so that the chunk's geometry and texture belong to the same batch.
void TrnQueueChunkBuild(TrnTaskManager* m, TrnChunk* c, uint32_t generation) {
    c->flags |= CHUNK_FLAGS_REBUILD;
    TrnTasksQueue(m, TASK_BUILD, generation, c->coord);
    TrnTasksQueue(m, TASK_PREDECIMATE, generation, c->coord);
    TrnTasksQueue(m, TASK_TEXTURE, generation, c->coord);
}

void TrnReevaluateWindow(MapTerrain* t);

// Removes the head task only if it belongs to this chunk, so work in progress for another chunk is
// left alone.
void TrnFinishActive(TrnTaskManager* m, uint32_t type, Coord2u coord) {
    const TrnTaskQueue& q = m->queue[type];
    if (q.Count() && q.tasks[q.head].coord.x == coord.x && q.tasks[q.head].coord.y == coord.y)
        TrnTasksRemoveHead(m, type);
}

// Detaches each chunk from whatever still refers to it by coordinate or pointer (tasks, install
// list, neighbours, scratch) and only then removes it. A new reference to chunks held elsewhere
// must be undone here too.
void TrnReleaseRect(MapTerrain* t, const Rect2u& rect) {
    TerrainRuntime* rt = t->runtime;
    TrnTaskManager* m = &rt->tasks;
    // A decimation is queued once for a whole batch, not per chunk, so it cannot be dropped with a
    // single chunk. It is instead run with a practically unlimited allowance before any chunk
    // goes.
    if (m->active == TASK_DECIMATE) {
        int64_t all = INT64_MAX / 4;
        TerrainDecimateStep(t, TrnTasksActive(m), &all);
    }
    TrnUpdateState& u = rt->update;
    TrnForRect(rect, [&](Coord2u at) {
        TrnChunk* c = TrnGridGet(&rt->grid, at);
        if (!c)
            return;
        // Work already started is ended first, through the head of its queue; tasks still waiting
        // are handled by the loop further down.
        if (c->Test(CHUNK_FLAG_AWAITING_GEOSET)) {
            TrnFinishActive(m, TASK_BUILD, at);
            c->flags &= ~CHUNK_FLAG_AWAITING_GEOSET;
        } else if (c->Test(CHUNK_FLAG_TEXTURING)) {
            TerrainFreeStageImages(t);
            TrnFinishActive(m, TASK_TEXTURE, at);
            c->flags &= ~CHUNK_FLAG_TEXTURING;
        }
        const uint32_t queued[4][2] = {{CHUNK_FLAG_BUILD_QUEUED, TASK_BUILD},
                                       {CHUNK_FLAG_PREDECIMATE_QUEUED, TASK_PREDECIMATE},
                                       {CHUNK_FLAG_LIGHT_QUEUED, TASK_LIGHT},
                                       {CHUNK_FLAG_TEXTURE_QUEUED, TASK_TEXTURE}};
        // Flag and task go together: a task left behind would name a chunk that is gone, and a
        // flag left behind would block later queueing.
        for (const auto& q : queued)
            if (c->Test(q[0])) {
                TrnTasksRemoveChunk(m, q[1], at);
                c->flags &= ~q[0];
            }
        // TrnInstallAll asserts that each listed chunk exists, so the entry must leave the list
        // with the chunk. The last entry fills the gap, which means the list keeps no order.
        if (c->Test(CHUNK_FLAG_AWAITING_INSTALL)) {
            Coord2u* p = u.install.begin();
            Coord2u* term = u.install.end();
            while (p != term && !(p->x == at.x && p->y == at.y))
                ++p;
            ASSERTMSG(p != term, "ptr != term");
            *p = term[-1];
            u.install.Truncate(u.install.Count() - 1);
        }
        // Directions come in opposite pairs, 0 with 1 and 2 with 3, so d ^ 1 is the way back from
        // the neighbour. The table holds the bit 1 << (d ^ 1): for d = 2 the neighbour loses its
        // link 3 and edge bit 8.
        const uint8_t facing[TRN_DIRECTIONS] = {2, 1, 8, 4};
        for (uint32_t d = 0; d < TRN_DIRECTIONS; ++d)
            if (TrnChunk* n = c->neighbour[d]) {
                n->neighbour[d ^ 1] = nullptr;
                n->edge &= uint8_t(~facing[d]);
            }
        // Otherwise a chunk created later at the same coordinate would match scratch data of the
        // removed one.
        if (u.scratchValid && u.scratchCoord.x == at.x && u.scratchCoord.y == at.y)
            u.scratchValid = false;
        // Must come last, since the steps above still use c.
        TerrainRemoveChunk(t, at);
    });
}

// Creates missing chunks and queues a full build for them. Bit 0 of flags also marks the geometry
// as needed, bit 1 adds a light task. Chunks whose build is already queued are skipped whole, so
// they gain neither.
void TrnQueueRect(MapTerrain* t, const Rect2u& rect, uint32_t flags) {
    TrnCheckRect(t, rect);
    TerrainRuntime* rt = t->runtime;
    const uint32_t g = rt->update.generation;
    bool any = false;
    TrnForRect(rect, [&](Coord2u at) {
        TrnChunk* c = TerrainGetOrCreateChunk(t, at);
        if (c->Test(CHUNK_FLAG_BUILD_QUEUED))
            return;
        if (flags & 1)
            c->flags |= CHUNK_FLAG_NEEDS_GEOMETRY;
        if (flags & 2) {
            c->flags |= CHUNK_FLAG_LIGHT_QUEUED;
            TrnTasksQueue(&rt->tasks, TASK_LIGHT, g, at);
        }
        TrnQueueChunkBuild(&rt->tasks, c, g);
        any = true;
    });
    // One decimation serves the whole rectangle, and is queued only if some chunk in it got work.
    if (any)
        TrnTasksQueueDecimate(&rt->tasks, TASK_DECIMATE, g);
}

// Unlike TrnQueueRect this creates nothing and touches only built chunks. Bit 0 of flags rebuilds
// those in high detail, bit 1 relights; a chunk that is not rebuilt gets a texture task unless one
// is waiting.
void TrnRequeueRect(MapTerrain* t, const Rect2u& rect, uint32_t flags) {
    TrnCheckRect(t, rect);
    TerrainRuntime* rt = t->runtime;
    const uint32_t g = rt->update.generation;
    bool built = false;
    TrnForRect(rect, [&](Coord2u at) {
        TrnChunk* c = TrnGridGet(&rt->grid, at);
        if (!c || !c->IsBuilt())
            return;
        if (flags & 2) {
            c->flags |= CHUNK_FLAG_LIGHT_QUEUED;
            TrnTasksQueue(&rt->tasks, TASK_LIGHT, g, at);
        }
        if ((flags & 1) && c->Test(CHUNK_FLAG_HIGH_DETAIL) && !c->Test(CHUNK_FLAG_BUILD_QUEUED)) {
            TrnQueueChunkBuild(&rt->tasks, c, g);
            built = true;
        } else if (!c->Test(CHUNK_FLAG_TEXTURE_QUEUED)) {
            c->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
            TrnTasksQueue(&rt->tasks, TASK_TEXTURE, g, at);
        }
    });
    if (built)
        TrnTasksQueueDecimate(&rt->tasks, TASK_DECIMATE, g);
}

// Only the difference between the old and new window is released or queued; chunks in the overlap
// keep their state and are judged again by TrnReevaluateWindow.
void TrnMoveWindow(MapTerrain* t, int32_t cx, int32_t cy) {
    TerrainRuntime* rt = t->runtime;
    TrnUpdateState& u = rt->update;
    uint32_t r = u.radius * s_trnUpdate.radiusFactor;
    if (r > TERRAIN_WINDOW_MAX_RADIUS - 1)
        r = TERRAIN_WINDOW_MAX_RADIUS;
    auto clamp = [](int64_t v, uint32_t hi) {
        return uint32_t(v < 0 ? 0 : v > int64_t(hi) ? hi : v);
    };
    // The window is 2r + 1 chunks wide, half open and cut to the grid. With r = 8 and cx = 3 on a
    // 64-wide grid it spans -5 to 12, cut to 0 to 12. The sums are 64-bit and signed because cx
    // may be negative or as low as -1000000000.
    const Coord2u dims = rt->grid.dims;
    Rect2u w{clamp(int64_t(cx) - r, dims.x), clamp(int64_t(cy) - r, dims.y),
             clamp(int64_t(cx) + r + 1, dims.x), clamp(int64_t(cy) + r + 1, dims.y)};
    // A camera far off the map can give many different empty rectangles; a single form lets the
    // comparison below recognise that nothing changed.
    if (TrnRectEmpty(w))
        w = Rect2u{0, 0, 0, 0};
    const Rect2u old = u.window;
    if (w.x0 == old.x0 && w.y0 == old.y0 && w.x1 == old.x1 && w.y1 == old.y1)
        return;
    TrnRectMinus(old, w, [&](const Rect2u& part) { TrnReleaseRect(t, part); });
    TrnRectMinus(w, old, [&](const Rect2u& part) { TrnQueueRect(t, part, 0); });
    u.window = w;
}

// Turns a camera position into state for TerrainUpdate: the step budget, a new generation when the
// half-chunk cell changes, and a moved window when the chunk cell changes. It queues work but runs
// no task steps itself.
void TrnTrackCamera(MapTerrain* t, const float camera[3], uint32_t run) {
    TerrainRuntime* rt = t->runtime;
    TrnUpdateState& u = rt->update;
    const float px = u.camera[0], py = u.camera[1];
    // Rows count downwards from the top edge y1, hence the reversed subtraction for y.
    const int32_t hx = TrnCell((camera[0] - t->rect.x0) / 1536.0f);
    const int32_t hy = TrnCell((t->rect.y1 - camera[1]) / 1536.0f);
    bool nearDetail = false;
    // Negative cells must stay out: -1 / 2 is 0 in C++, which would wrongly pick the first chunk.
    if (hx >= 0 && hy >= 0) {
        static const int8_t offsets[4][4][2] = {
            {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
            {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
            {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
            {{1, 0}, {0, 1}, {1, 1}, {0, 0}},
        };
        const int32_t cx = hx / 2, cy = hy / 2;
        // Picks the camera's own chunk and the three touching the corner nearest to it. For hx =
        // 5, hy = 2 the chunk is (2, 1) and the quadrant 1 (right, upper), so (2, 0), (3, 0), (3,
        // 1) and (2, 1) are tested.
        const int quadrant = (hx & 1) | ((hy & 1) << 1);
        for (const auto& o : offsets[quadrant]) {
            const int64_t x = int64_t(cx) + o[0], y = int64_t(cy) + o[1];
            if (x < 0 || y < 0)
                continue;
            const TrnChunk* c = TrnGridGet(&rt->grid, Coord2u{uint32_t(x), uint32_t(y)});
            if (c && c->Test(CHUNK_FLAG_DETAIL_PENDING)) {
                nearDetail = true;
                break;
            }
        }
    }
    if (nearDetail)
        u.flags |= TRN_UPDATE_NEAR;
    else
        u.flags &= ~TRN_UPDATE_NEAR;
    const float dx = camera[0] - px, dy = camera[1] - py;
    // A jump gets 5000 so the new surroundings appear quickly, pending detail close by gets 10,
    // ordinary movement 3.
    uint32_t budget = dx * dx + dy * dy > TERRAIN_JUMP_DIST_SQ ? 5000 : nearDetail ? 10 : 3;
    // The previous call tracked the camera without running an update, so its budget was never
    // spent. Keeping the larger one stops a jump from being forgotten by a small move after it.
    if (u.flags & TRN_UPDATE_HOLD) {
        u.flags &= ~TRN_UPDATE_HOLD;
        budget = std::max(budget, u.stepBudget);
    }
    u.stepBudget = budget;
    if (!run)
        u.flags |= TRN_UPDATE_HOLD;
    // The generation must rise before TrnMoveWindow queues anything, so that the new chunks form a
    // batch of their own.
    if (hx != u.halfCell[0] || hy != u.halfCell[1]) {
        ++u.generation;
        u.halfCell[0] = hx;
        u.halfCell[1] = hy;
        const int32_t cx = TrnCell((camera[0] - t->rect.x0) / TRN_CHUNK_EXTENT);
        const int32_t cy = TrnCell((t->rect.y1 - camera[1]) / TRN_CHUNK_EXTENT);
        if (cx != u.chunkCell[0] || cy != u.chunkCell[1]) {
            u.chunkCell[0] = cx;
            u.chunkCell[1] = cy;
            TrnMoveWindow(t, cx, cy);
        }
        // The levels are not judged here; TerrainUpdate does that when it is idle or the
        // generation changes.
        u.flags |= TRN_UPDATE_CAMERA_MOVED;
    }
    // Stored last because the jump test above needs the previous position.
    u.camera[0] = camera[0];
    u.camera[1] = camera[1];
    u.camera[2] = camera[2];
}

// Classifies the built chunks of the window against the current camera and queues what each answer
// calls for: bit 0 a rebuild, bit 1 a texture. Unbuilt chunks are passed over.
void TrnReevaluateWindow(MapTerrain* t) {
    TerrainRuntime* rt = t->runtime;
    TrnUpdateState& u = rt->update;
    // Cleared first, so one camera move leads to one evaluation even when no chunk is built yet.
    u.flags &= ~TRN_UPDATE_CAMERA_MOVED;
    const uint32_t g = u.generation;
    bool visited = false;
    TrnForRect(u.window, [&](Coord2u at) {
        TrnChunk* c = TrnGridGet(&rt->grid, at);
        if (!c || !c->IsBuilt())
            return;
        visited = true;
        const uint32_t r = TerrainClassifyChunk(t, c);
        if ((r & 1) && !c->Test(CHUNK_FLAG_BUILD_QUEUED)) {
            TrnQueueChunkBuild(&rt->tasks, c, g);
        } else if ((r & 2) && !c->Test(CHUNK_FLAG_TEXTURE_QUEUED)) {
            c->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
            TrnTasksQueue(&rt->tasks, TASK_TEXTURE, g, at);
        }
        // Queued even for chunks whose level did not change, because the decimation at the end
        // covers the whole batch.
        if (!c->Test(CHUNK_FLAG_PREDECIMATE_QUEUED)) {
            c->flags |= CHUNK_FLAG_PREDECIMATE_QUEUED;
            TrnTasksQueue(&rt->tasks, TASK_PREDECIMATE, g, at);
        }
    });
    if (visited)
        TrnTasksQueueDecimate(&rt->tasks, TASK_DECIMATE, g);
}

// Installs the finished chunks in one go. Each listed chunk must still be in the grid, which
// TrnReleaseRect ensures by taking removed ones off the list.
void TrnInstallAll(MapTerrain* t) {
    TerrainRuntime* rt = t->runtime;
    TrnUpdateState& u = rt->update;
    for (const Coord2u& at : u.install) {
        TrnChunk* c = TrnGridGet(&rt->grid, at);
        ASSERTMSG(c && c->IsBuilt() && c->Test(CHUNK_FLAG_AWAITING_INSTALL),
                  "ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)");
        TerrainInstallChunk(t, c);
    }
    u.install.Clear();
}

} // namespace

TerrainRuntime* TrnRuntimeCreate(MapTerrain* terrain) {
    TerrainRuntime* rt = new TerrainRuntime;
    TrnGridInit(&rt->grid, terrain->dims);
    rt->texQuality = TerrainGetPref(TERRAIN_PREF_TEX_QUALITY);
    // 25000 / 3072 is about 8.14, so the window starts with a radius of 8 chunks.
    rt->update.radius = uint32_t(std::lround(25000.0 / 3072.0));
    return rt;
}

void TrnRuntimeDestroy(MapTerrain* terrain) {
    TerrainRuntime* rt = terrain->runtime;
    if (!rt)
        return;
    TrnTasksClear(&rt->tasks);
    TrnGridDestroy(&rt->grid);
    TrnTexStateDestroy(rt);
    delete[] rt->update.high;
    delete rt;
    // Makes a second call harmless and lets the queries that test runtime answer with nothing.
    terrain->runtime = nullptr;
}

// The flag stands for membership in the list, which avoids a search and keeps duplicates out.
// Whoever takes an entry out must deal with the flag as well.
void TrnAddToList(TrnChunk* chunk, uint32_t flag, CArray<Coord2u>* list) {
    if (chunk->Test(flag))
        return;
    chunk->flags |= flag;
    list->Add(chunk->coord);
}

// Sets the chunk's wanted level and detail flags and returns the work that follows: bit 0 for a
// rebuild, bit 1 for a new texture. It compares with the state of the previous call, so asking
// twice with the same camera returns 0 the second time.
uint32_t TerrainClassifyChunk(MapTerrain* t, TrnChunk* c) {
    const TrnUpdateState& u = t->runtime->update;
    const float cx = u.camera[0], cy = u.camera[1];
    const float x1 = c->x0 + TRN_CHUNK_EXTENT, y0 = c->top - TRN_CHUNK_EXTENT;
    // Distance from the camera to the chunk's rectangle on each axis, 0 while inside it; the
    // larger axis counts, so levels form square rings.
    const float dx = cx > x1 ? cx - x1 : cx < c->x0 ? c->x0 - cx : 0.0f;
    const float dy = cy > c->top ? cy - c->top : cy < y0 ? y0 - cy : 0.0f;
    const float d = std::max(dx, dy) * TrnDetailReciprocal();
    c->detailDistance = d;
    const uint32_t q = t->runtime->texQuality;
    const float threshold = q < 2 ? 1535.69287109375f : 3071.69287109375f;
    int32_t k = 0;
    if (d != 0) {
        // One level per started chunk extent beyond the threshold, at most 3. With an extent of
        // 3072 and d = 5000, low quality gives 1.13 and level 2, while quality 2 gives 0.63 and
        // level 1. The cap comes before the cast, so an infinite distance never reaches int32_t.
        const float over = std::max(0.0f, d - threshold) / TRN_CHUNK_EXTENT;
        k = over >= 3 || !(over == over) ? 3 : int32_t(std::ceil(over));
    }
    // Both old values must be read before they are overwritten below.
    const bool wasFull = c->Test(CHUNK_FLAG_FULL_DETAIL);
    const int32_t k0 = c->wantLevel;
    c->wantLevel = k;
    const uint32_t levelChanged = k != k0 ? 2 : 0;
    if (q >= 2 && k == 0) {
        // Pending only when the chunk newly enters high detail; TrnTrackCamera looks for this flag
        // to raise the budget nearby.
        if (!c->Test(CHUNK_FLAG_HIGH_DETAIL))
            c->flags |= CHUNK_FLAG_DETAIL_PENDING;
        c->flags |= CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_FULL_DETAIL;
        return wasFull ? 0 : 1;
    }
    if (k == 0) {
        c->flags |= CHUNK_FLAG_FULL_DETAIL;
        c->flags &= ~(CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_DETAIL_PENDING);
        return levelChanged;
    }
    c->flags &= ~(CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_DETAIL_PENDING);
    // Leaving full detail at this quality changes the geometry, so a texture alone is not enough.
    if (q >= 2 && wasFull)
        return 1;
    return levelChanged;
}

void TerrainUpdateCamera(MapTerrain* terrain, const float camera[3], uint32_t run) {
    TrnRequireClient(terrain);
    TrnTrackCamera(terrain, camera, run);
    if (run)
        TerrainUpdate(terrain, 0);
}

void TerrainUpdate(MapTerrain* t, uint32_t allowanceThousands) {
    TrnRequireClient(t);
    TerrainRuntime* rt = t->runtime;
    TrnUpdateState& u = rt->update;
    TrnTaskManager* m = &rt->tasks;
    if (u.flags & TRN_UPDATE_SUSPENDED)
        return;
    // With nothing queued no generation change will come to trigger the evaluation inside the
    // loop, so it happens here.
    if (!m->total && (u.flags & TRN_UPDATE_CAMERA_MOVED)) {
        TrnReevaluateWindow(t);
        if (!m->total)
            return;
    }
    // 64-bit: the largest budget setting times 1000 does not fit 32 bits.
    const uint32_t thousands =
        allowanceThousands ? allowanceThousands : std::max(u.budget, u.stepBudget);
    int64_t allowance = int64_t(thousands) * 1000;
    // The raised budget fades: after a jump it drops from 5000 straight to 3, while 10 becomes 9,
    // then 8, down to 3, unless the camera sets it again.
    u.stepBudget = u.stepBudget == 5000 ? 3 : std::max(3u, u.stepBudget - 1);
    if (allowance <= 0)
        return;
    u.lastAllowance = allowance;
    // Holds a reference to the running allowance, so whichever return ends the loop, the amount
    // used is recorded.
    struct Spent {
        TrnUpdateState& u;
        const int64_t& left;
        ~Spent() { u.lastSpent = u.lastAllowance - left; }
    } spent{u, allowance};
    for (;;) {
        const int32_t g = int32_t(TrnTasksSelectIfIdle(m));
        // Work of another generation begins, so the previous batch is finished and its chunks can
        // show together. Only now are levels judged anew, which keeps a moving camera from
        // altering a batch halfway.
        if (g != u.lastGeneration) {
            TrnInstallAll(t);
            u.lastGeneration = g;
            if (u.flags & TRN_UPDATE_CAMERA_MOVED)
                TrnReevaluateWindow(t);
        }
        const uint32_t type = m->active;
        if (type == TASK_NONE)
            return;
        TrnTask* task = TrnTasksActive(m);
        ASSERTMSG(task, "task");
        bool fitted = false;
        switch (type) {
        case TASK_BUILD:
            fitted = task->phase == 0 ? TerrainBuildStep(t, task, &allowance)
                                      : TerrainGeosetStep(t, task, &allowance);
            break;
        case TASK_PREDECIMATE:
            fitted = TerrainPredecimateStep(t, task, &allowance);
            break;
        case TASK_DECIMATE:
            fitted = TerrainDecimateStep(t, task, &allowance);
            break;
        case TASK_LIGHT:
            fitted = TerrainLightStep(t, task, &allowance);
            break;
        case TASK_TEXTURE:
            fitted = TerrainTextureStep(t, task, &allowance);
            break;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'taskType'");
            return;
        }
        // Generations restart from 0 once the queues are empty; -1 matches none of them, so the
        // next batch is noticed as a change.
        if (!m->total) {
            u.generation = 0;
            u.lastGeneration = -1;
            // The batch is complete: its chunks show now, not with the next batch of work.
            TrnInstallAll(t);
        }
        // Each step draws on the allowance through the pointer. A step that returns false ends
        // this update, and its task waits for the next one.
        if (allowance < 1 || !fitted)
            return;
    }
}

// A single update with 5,000,000 units rather than a loop, so tasks may remain afterwards; while
// updates are suspended it does nothing.
void TerrainFlush(MapTerrain* terrain) {
    TrnRequireClient(terrain);
    if (terrain->runtime->tasks.total)
        TerrainUpdate(terrain, 5000);
}

void TerrainSetBudget(MapTerrain* terrain, uint32_t budget) {
    TrnRequireClient(terrain);
    ASSERTMSG(budget < MAP_TERRAIN_BUDGETS, "budget < MAP_TERRAIN_BUDGETS");
    terrain->runtime->update.budget = TRN_BUDGET_SETTINGS[budget];
}

// Stops only the work in TerrainUpdate; the camera is still tracked and tasks still pile up.
// Returns the whole flag word after the change.
uint32_t TerrainSetUpdates(MapTerrain* terrain, bool on) {
    TrnRequireClient(terrain);
    uint32_t& flags = terrain->runtime->update.flags;
    if (on)
        flags &= ~TRN_UPDATE_SUSPENDED;
    else
        flags |= TRN_UPDATE_SUSPENDED;
    return flags;
}

void TerrainSetRadiusFactor(uint32_t factor) {
    s_trnUpdate.radiusFactor = factor ? factor : 1;
}

// The radius is kept within 3 to 1000 chunks, and NaN fails both comparisons and gives 3.
// TrnMoveWindow applies its own upper limit, and picks up the new value when the camera next
// enters another chunk.
void TerrainSetViewDistance(MapTerrain* terrain, float distance) {
    TrnRequireClient(terrain);
    const float r = std::round(distance / TRN_CHUNK_EXTENT);
    terrain->runtime->update.radius = r >= 3 && r < 1000 ? uint32_t(r) : r >= 1000 ? 1000 : 3;
}

// Runs updates now until the chunk is triangulated, even while updates are suspended; the
// suspension is put back at the end.
void TerrainEnsureChunk(MapTerrain* terrain, uint32_t chunkX, uint32_t chunkY, uint32_t allowance) {
    TrnRequireClient(terrain);
    TerrainRuntime* rt = terrain->runtime;
    TrnUpdateState& u = rt->update;
    const uint32_t saved = u.flags & TRN_UPDATE_SUSPENDED;
    u.flags &= ~TRN_UPDATE_SUSPENDED;
    // Right after a jump one large update is made instead of the loop. It resets stepBudget to 3,
    // so a second call takes the loop.
    if (u.stepBudget == 5000) {
        TerrainUpdate(terrain, 5000);
    } else {
        for (;;) {
            const TrnChunk* c = TrnGridGet(&rt->grid, Coord2u{chunkX, chunkY});
            // The chunk is looked up each round because an update may change the grid. An absent
            // chunk or empty queues end the loop, which could otherwise never finish.
            if (!c || !c->Test(CHUNK_FLAG_UNTRIANGULATED) || !rt->tasks.total)
                break;
            TerrainUpdate(terrain, allowance ? allowance : 3);
        }
    }
    u.flags |= saved;
}

uint32_t TerrainQueuedTasks(const MapTerrain* terrain) {
    return terrain->runtime ? terrain->runtime->tasks.total : 0;
}

// The new generation makes the request a batch of its own, installed together. The terrain must
// already have its runtime, as this is not checked here.
void TerrainQueueWindow(MapTerrain* terrain, uint32_t flags) {
    TerrainRuntime* rt = terrain->runtime;
    ++rt->update.generation;
    TrnQueueRect(terrain, rt->update.window, flags);
}

void TerrainRetextureWindow(MapTerrain* terrain, uint32_t flags) {
    TerrainRuntime* rt = terrain->runtime;
    ++rt->update.generation;
    TrnRequeueRect(terrain, rt->update.window, flags);
}

// Appends to chunks without clearing it. A null visibleRows lets through each built chunk of the
// window.
void TerrainCollectChunks(MapTerrain* t, const uint32_t* visibleRows,
                          CArray<TerrainChunkDrawn>* chunks) {
    TrnRequireClient(t);
    ASSERTMSG(chunks, "chunks");
    TerrainRuntime* rt = t->runtime;
    const Rect2u w = rt->update.window;
    if (TrnRectEmpty(w))
        return;
    const int32_t camX = rt->update.chunkCell[0], camY = rt->update.chunkCell[1];
    TrnForRect(w, [&](Coord2u at) {
        if (visibleRows) {
            // The mask is 25 rows of 25 bits with the camera's chunk at row 12, bit 12. A chunk 12
            // columns to the left is bit 0; anything farther out counts as hidden.
            const int64_t col = int64_t(at.x) - camX + 12, row = int64_t(at.y) - camY + 12;
            if (col < 0 || col > 24 || row < 0 || row > 24 || !((visibleRows[row] >> col) & 1))
                return;
        }
        const TrnChunk* c = TrnGridGet(&rt->grid, at);
        if (!c || !c->IsBuilt())
            return;
        TerrainChunkDrawn d{c->hasModel, at, c->ridgeStamp};
        d.modelStamp = c->modelStamp;
        d.vertexStamp = c->vertexStamp;
        d.indexStamp = c->indexStamp;
        d.materialStamp = c->materialStamp;
        d.textured = c->modelTextured;
        if (d.textured) {
            const float gx = float(rt->grid.dims.x), gy = float(rt->grid.dims.y);
            // Maps the chunk onto its share of a 0 to 1 range over the grid, moved back by 1/64 of
            // a chunk. With 32 columns, chunk 3 starts at 3/32 - 1/2048, about 0.0933.
            d.translate[0] = float(at.x) / gx - 1.0f / (64.0f * gx);
            d.translate[1] = float(at.y) / gy - 1.0f / (64.0f * gy);
            d.scale[0] = 1.0f / gx;
            d.scale[1] = 1.0f / gy;
        }
        chunks->Add(d);
    });
}

// 0 stands for no model, whether the terrain, runtime, chunk or model is absent.
uint64_t TerrainChunkModelStamp(const MapTerrain* t, Coord2u chunk) {
    if (!t || t->type != TERRAIN_TYPE_CLIENT || !t->runtime)
        return 0;
    const TrnChunk* c = TrnGridGet(&t->runtime->grid, chunk);
    return c && c->IsBuilt() && c->hasModel ? c->modelStamp : 0;
}

// The pointers handed out belong to the chunk or to a shared table, so they must not be freed or
// kept past a rebuild or removal of the chunk. On false, out holds its defaults.
bool TerrainGetChunkGeometry(const MapTerrain* t, Coord2u chunk, TerrainChunkGeometry* out) {
    *out = TerrainChunkGeometry{};
    if (!t || t->type != TERRAIN_TYPE_CLIENT || !t->runtime)
        return false;
    const TrnChunk* c = TrnGridGet(&t->runtime->grid, chunk);
    if (!c || !c->IsBuilt())
        return false;
    const TrnGeometry& g = c->geometry[TRN_GEOMETRY_CURRENT];
    if (!g.vertexCount)
        return false;
    // High-detail chunks have a fixed layout and share one index list, so their index and
    // used-vertex counts are constants; other chunks carry their own.
    const bool high = g.fvf == TERRAIN_FVF_HIGH;
    out->fvf = g.fvf;
    out->vertexCount = g.vertexCount;
    out->stride = high ? sizeof(TrnHighVertex) : sizeof(TrnVertex);
    out->vertices = g.vertices.data();
    out->indexCount = high ? TRN_HIGH_INDICES : uint32_t(g.indices.size());
    out->indices = high ? TrnQuadIndices() : g.indices.data();
    out->verticesUsed = high ? TRN_HIGH_VERTICES : g.verticesUsed;
    return true;
}
