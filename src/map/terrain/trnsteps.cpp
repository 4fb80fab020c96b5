// What each build task step does to a chunk, the installation of finished chunks into their
// render models, and the shapes of the debug ridges along chunk edges.
#include "base/rtl/err.h"
#include "map/terrain/trn_local.h"

#include <algorithm>
#include <cstring>

namespace {

// Indexed by direction. Opposite directions differ only in their lowest bit, so d ^ 1 names the
// same border as seen from the other chunk.
constexpr uint8_t TRN_STEP_SIDE_BIT[TRN_DIRECTIONS] = {1, 2, 4, 8};
// The renderer's texture operations and sampler flags of the chunk materials.
constexpr uint32_t TRN_OP_LOAD = 0, TRN_OP_ADD = 3, TRN_OP_BLEND_ALPHA = 7;
constexpr uint32_t TRN_SAMPLER_OVERLAY = 2432, TRN_SAMPLER_SOLID = 0x400180;

// A refused charge leaves the allowance as it was, and a cost equal to what is left is still
// accepted. Steps charge before the work they pay for, so one that returns false can be called
// again later with the same task.
bool TrnCharge(int64_t* allowance, int64_t cost) {
    if (cost > *allowance)
        return false;
    *allowance -= cost;
    return true;
}

uint32_t TrnSamplerFlags(uint32_t quality) {
    return quality < 3 ? 384 : 8576;
}

} // namespace

// Mode 2 draws shining ground unlit and the rest plain; the lit modes take the material the
// device chooses and, when it refuses them all, the layered one of mode 0.
void TrnPlanChunkMaterial(MapTerrain* t, const TrnChunk* c, TrnChunkMaterialPlan* plan) {
    const TrnTexState& tex = t->runtime->tex;
    plan->high = c->Test(CHUNK_FLAG_HIGH_DETAIL);
    plan->shiny = TrnShinyChunk(t, c);
    // Quality, variant and mode are copied into the plan, so a later change of the settings
    // reaches the chunk only with its next plan.
    plan->quality = t->runtime->texQuality;
    plan->variant = tex.variant;
    uint32_t mode = t->runtime->displayMode;
    if (mode == 1 && !tex.overlayTexture)
        mode = 0; // the overlay mode needs its texture
    // Mode 2 is resolved here to 3 or 0 and never stays in a plan. The values left after the range
    // check are 0, 1, 3 and 4.
    if (mode == 2)
        mode = plan->shiny ? 3 : 0;
    if (mode > 4)
        mode = 0;
    plan->mode = mode;
}

// High detail blends the atlas three times on the card, low detail draws its blended colour
// texture; both darken by the light map, and the display mode adds the overlay or draws the
// ground unlit, where shiny lit ground adds the environment texture.
void TrnLayeredChunkMaterial(MapTerrain* t, const TrnChunkMaterialPlan& plan,
                             TrnLayeredMaterial* out) {
    // A layer with texture 0 names what it wants through its role. The overlay is the exception:
    // it carries a real handle and keeps the zeroed role, so the roles must be cleared before any
    // layer is written.
    uintptr_t* textures = out->textures;
    uint32_t* ops = out->ops;
    uint32_t* flags = out->samplerFlags;
    int32_t* sets = out->coordSets;
    std::memset(out->roles, 0, sizeof out->roles);
    uint32_t n = 0;
    const uint32_t sampler = TrnSamplerFlags(plan.quality);
    // Mode 4 has no layers of its own here and takes those of mode 0, the light map and possibly
    // the environment.
    const uint32_t mode = plan.mode == 4 ? 0 : plan.mode;
    if (plan.high) {
        for (uint32_t i = 0; i < 3; ++i) {
            textures[n] = 0;
            out->roles[n] = TERRAIN_TEXTURE_ATLAS;
            // The first atlas pass replaces what is there and the other two blend over it by
            // alpha. They use coordinate sets 1 to 3, while every other layer uses set 0.
            ops[n] = i ? TRN_OP_BLEND_ALPHA : TRN_OP_LOAD;
            flags[n] = sampler | 0x62;
            sets[n++] = int32_t(i + 1);
        }
    } else {
        textures[n] = 0;
        out->roles[n] = TERRAIN_TEXTURE_COLOUR;
        ops[n] = TRN_OP_LOAD;
        flags[n] = sampler | 0x62;
        sets[n++] = 0;
    }
    if (mode == 1) {
        textures[n] = t->runtime->tex.overlayTexture;
        ops[n] = TRN_OP_ADD;
        flags[n] = TRN_SAMPLER_OVERLAY;
        sets[n++] = 0;
    } else if (mode == 3) {
        textures[n] = 0;
        out->roles[n] = TERRAIN_TEXTURE_SOLID;
        ops[n] = TRN_OP_BLEND_ALPHA;
        flags[n] = TRN_SAMPLER_SOLID;
        sets[n++] = 0;
    } else {
        textures[n] = 0;
        out->roles[n] = TERRAIN_TEXTURE_LIGHT;
        ops[n] = TRN_OP_BLEND_ALPHA;
        flags[n] = sampler;
        sets[n++] = 0;
        // This is the longest case: a high-detail shiny chunk ends with 3 + 1 + 1 = 5 layers, a
        // low-detail one with 3.
        if (plan.shiny) {
            textures[n] = 0;
            out->roles[n] = TrnEnvironmentRole(plan.high);
            ops[n] = TRN_OP_ADD;
            flags[n] = sampler;
            sets[n++] = 0;
        }
    }
    out->count = n;
}

namespace {

// The plan of the chunk's material takes the stage images (a high-detail chunk draws the atlas
// and keeps no colour); the map's drawing makes their textures and the material.
TrnChunkMaterialPlan* TrnMakeChunkPlan(MapTerrain* t, TrnChunk* c) {
    TrnTexState& tex = t->runtime->tex;
    TrnChunkMaterialPlan* plan = new TrnChunkMaterialPlan;
    // The images are moved, not copied, which empties the shared stage. This must therefore run
    // once per texture task, after its charge has been accepted.
    TrnImageMove(&tex.lightMap, &plan->light);
    if (!c->Test(CHUNK_FLAG_HIGH_DETAIL))
        TrnImageMove(&tex.loRes, &plan->colour);
    // A high-detail chunk left its colour image on the stage; clearing it keeps it from reaching
    // the next chunk's plan.
    tex.loRes.Clear();
    TrnPlanChunkMaterial(t, c, plan);
    return plan;
}

// Looks the chunk up by coordinate at each step, so the result can be null and callers check it.
TrnChunk* TrnTaskChunk(MapTerrain* t, const TrnTask* task) {
    return TrnGridGet(&t->runtime->grid, task->coord);
}

// Links are made from both sides, but only to chunks already built. A neighbour built later runs
// this itself and fills in the link left null here, so the order of building does not matter.
void TrnLinkNeighbours(MapTerrain* t, TrnChunk* c) {
    const Coord2u dims = t->runtime->grid.dims;
    for (uint32_t d = 0; d < TRN_DIRECTIONS; ++d) {
        // Signed 64-bit values let column 0 step left to -1, which the range test rejects; in
        // unsigned arithmetic it would wrap.
        int64_t x = c->coord.x, y = c->coord.y;
        x += d == TRN_LEFT ? -1 : d == TRN_RIGHT ? 1 : 0;
        y += d == TRN_TOP ? -1 : d == TRN_BOTTOM ? 1 : 0;
        TrnChunk* n = nullptr;
        if (x >= 0 && y >= 0 && x < dims.x && y < dims.y)
            n = TrnGridGet(&t->runtime->grid, Coord2u{uint32_t(x), uint32_t(y)});
        if (!n || !n->IsBuilt()) {
            c->neighbour[d] = nullptr;
            continue;
        }
        c->neighbour[d] = n;
        n->neighbour[d ^ 1] = c;
        // An edge bit records that the chunk across that border has entries in its side list. Both
        // chunks are updated, as either may have had entries before the link existed.
        if (c->side[d].Count())
            n->edge |= TRN_STEP_SIDE_BIT[d ^ 1];
        if (n->side[d ^ 1].Count())
            c->edge |= TRN_STEP_SIDE_BIT[d];
    }
}

uint32_t TrnLeafCount(const TrnChunk* c) {
    // Current() is not a const method, hence the cast; only the count is read.
    return const_cast<TrnChunk*>(c)->Current().count;
}

// Removes whatever task heads the queue of this type, so the running step must belong to that
// head. Callers do this last and do not touch the task afterwards.
void TrnFinish(MapTerrain* t, uint32_t type) {
    TrnTasksRemoveHead(&t->runtime->tasks, type);
}

// One ridge along a run of 33 samples: six vertices and twelve indices a segment.
// One ridge: 32 segments of a raised wedge along a chunk's row or column of samples.
void TrnRidge(const MapTerrain* t, const TrnChunk* c, bool alongX, uint32_t line,
              TerrainDebugRidge* out) {
    constexpr uint32_t segments = TERRAIN_RIDGE_SEGMENTS;
    for (uint32_t i = 0; i < segments; ++i) {
        float p[2][3];
        for (uint32_t k = 0; k < 2; ++k) {
            // Along x the row is fixed at line and the column runs; along y it is the other way
            // round. Neighbouring segments repeat their shared sample instead of sharing vertices.
            const uint32_t col = alongX ? i + k : line, row = alongX ? line : i + k;
            p[k][0] = c->x0 + float(col) * XY_DIST;
            p[k][1] = c->top - float(row) * XY_DIST;
            p[k][2] = t->Height(32 * c->coord.x + col, 32 * c->coord.y + row);
        }
        for (uint32_t k = 0; k < 2; ++k) {
            out->vertices[6 * i + k] = Coord3f{p[k][0], p[k][1], p[k][2]};
            for (uint32_t side = 0; side < 2; ++side) {
                // The two side points lie 12 units to either side of the line, across its
                // direction. Up is negative z, so taking 50 from z raises them: over ground at
                // -500 they stand at -550.
                const float offset = side ? -12.0f : 12.0f;
                out->vertices[6 * i + 2 + 2 * k + side] =
                    Coord3f{p[k][0] + (alongX ? 0 : offset), p[k][1] + (alongX ? offset : 0),
                            p[k][2] - 50.0f};
            }
        }
        // The last segment starts at 6 * 31 = 186 and its highest index is 191, well within 16
        // bits.
        const uint16_t b = uint16_t(6 * i);
        // Surface points 0, 1; the raised points 2, 3 beside 0 and 4, 5 beside 1.
        const uint16_t faces[12] = {
            b, uint16_t(b + 1), uint16_t(b + 4), b, uint16_t(b + 4), uint16_t(b + 2),
            b, uint16_t(b + 3), uint16_t(b + 5), b, uint16_t(b + 5), uint16_t(b + 1)};
        std::memcpy(&out->indices[12 * i], faces, sizeof faces);
    }
}

// A pending part of the model's detail replaces the current one in place; true when the part
// needs a new model (none yet, or the other detail).
bool TrnNeedsNewModel(const TrnChunk* c, uint32_t highFlag) {
    return !c->hasModel || c->Test(highFlag) != c->Test(CHUNK_FLAG_MODEL_HIGH);
}

} // namespace

// First half of a build task: it prepares the chunk and its vertices, then leaves the task in the
// queue at phase 1. TerrainGeosetStep is the second half, which copies the vertices into the
// pending geometry and removes the task.
bool TerrainBuildStep(MapTerrain* t, TrnTask* task, int64_t* allowance) {
    TrnChunk* c = TrnTaskChunk(t, task);
    ASSERTMSG(c, "chunk");
    if (!TrnCharge(allowance, c->Test(CHUNK_FLAG_HIGH_DETAIL) ? 1000 : 120))
        return false;
    // Done once in a chunk's life; a rebuild of a built chunk only makes its vertices again. The
    // built flag is set last, once links, corners and classification are in place.
    if (!c->IsBuilt()) {
        TrnLinkNeighbours(t, c);
        const uint32_t x = 32 * c->coord.x, y = 32 * c->coord.y;
        // Corners run top left, top right, bottom left, bottom right. Chunks are 32 samples apart,
        // so the right corners of one are the left corners of the next: chunk column 1 reads
        // samples 32 and 64.
        c->corner[0] = t->Height(x, y);
        c->corner[1] = t->Height(x + 32, y);
        c->corner[2] = t->Height(x, y + 32);
        c->corner[3] = t->Height(x + 32, y + 32);
        TerrainClassifyChunk(t, c);
        c->flags |= CHUNK_FLAG_BUILT;
    }
    if (c->Test(CHUNK_FLAG_HIGH_DETAIL))
        TerrainBuildDetailVertices(t, c->coord);
    else
        TerrainBuildVertices(t, c->coord);
    c->flags &= ~CHUNK_FLAG_BUILD_QUEUED;
    c->flags |= CHUNK_FLAG_AWAITING_GEOSET;
    task->phase = 1;
    return true;
}

bool TerrainGeosetStep(MapTerrain* t, TrnTask* task, int64_t* allowance) {
    TrnChunk* c = TrnTaskChunk(t, task);
    ASSERTMSG(c && c->IsBuilt(), "ChunkIsBuilt(chunk)");
    const bool high = c->Test(CHUNK_FLAG_HIGH_DETAIL);
    const bool geometry = c->Test(CHUNK_FLAG_NEEDS_GEOMETRY);
    // Box errors and peaks make up most of the price: a low-detail chunk costs 970 with them and
    // 100 when they are already known.
    const int64_t cost = geometry ? (high ? 1000 : 970) : (high ? 130 : 100);
    if (!TrnCharge(allowance, cost))
        return false;
    if (geometry) {
        TerrainComputeBoxErrors(t, c);
        TerrainComputePeaks(t, c);
        // Cleared so that later rebuilds skip this work and pay the lower price.
        c->flags &= ~CHUNK_FLAG_NEEDS_GEOMETRY;
    }
    TrnUpdateState& u = t->runtime->update;
    TrnGeometry& pending = c->geometry[TRN_GEOMETRY_PENDING];
    // Vertices that were pending but never installed are dropped here, so the newest build wins.
    pending = TrnGeometry{};
    if (high) {
        if (!u.high) // a rebuild between the phases of another chunk's task took the buffer
            TerrainBuildDetailVertices(t, c->coord);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(u.high);
        pending.vertices.assign(bytes, bytes + sizeof(TrnHighVertex) * TRN_HIGH_VERTICES);
        pending.fvf = TERRAIN_FVF_HIGH;
        pending.vertexCount = TRN_HIGH_VERTICES;
        // The buffer belongs to the update state and is shared by all chunks. Once copied it is
        // freed and nulled, so the test above makes the next high-detail chunk build its own.
        delete[] u.high;
        u.high = nullptr;
    } else {
        // Built again even though the first phase did so: the scratch buffer is shared, and
        // another chunk may have used it between the phases.
        TerrainBuildVertices(t, c->coord);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(u.scratch);
        pending.vertices.assign(bytes, bytes + sizeof u.scratch);
        pending.fvf = TERRAIN_FVF_LOW;
        pending.vertexCount = TRN_VERTICES;
    }
    TrnChunkSetPendingGeometry(c);
    c->flags &= ~CHUNK_FLAG_AWAITING_GEOSET;
    c->flags |= CHUNK_FLAG_NEW_GEOSET;
    TrnAddToList(c, CHUNK_FLAG_AWAITING_INSTALL, &u.install);
    TrnFinish(t, TASK_BUILD);
    return true;
}

bool TerrainPredecimateStep(MapTerrain* t, TrnTask* task, int64_t* allowance) {
    if (!TrnCharge(allowance, 45))
        return false;
    if (TrnChunk* c = TrnTaskChunk(t, task)) {
        c->flags &= ~CHUNK_FLAG_PREDECIMATE_QUEUED;
        if (c->IsBuilt())
            TerrainPredecimateChunk(t, c, t->runtime->update.camera);
    }
    // The task is removed even when its chunk is missing or unbuilt; otherwise it would stay at
    // the head and hold up the queue.
    TrnFinish(t, TASK_PREDECIMATE);
    return true;
}

bool TerrainLightStep(MapTerrain* t, TrnTask* task, int64_t* allowance) {
    if (!TrnCharge(allowance, 1000))
        return false;
    TrnChunk* c = TrnTaskChunk(t, task);
    if (c && c->IsBuilt()) {
        c->flags = (c->flags & ~CHUNK_FLAG_LIGHT_QUEUED) | CHUNK_FLAG_LIGHTING;
        const uint32_t x = 32 * c->coord.x, y = 32 * c->coord.y;
        // A chunk has 33 samples a side, so the rectangle reaches sample x + 32, the border shared
        // with the next chunk.
        TerrainLightRect(t, Rect2u{x, y, x + 33, y + 33});
    }
    if (c)
        c->flags &= ~(CHUNK_FLAG_LIGHT_QUEUED | CHUNK_FLAG_LIGHTING);
    TrnFinish(t, TASK_LIGHT);
    return true;
}

// Triangulates chunks, passes splits across their edges, then models the result, in that order
// because the first two phases both add chunks to the modelling list. Progress is kept in the
// task's phase and the three list indices, so a refused charge returns false and the next call
// goes on from the same entry.
bool TerrainDecimateStep(MapTerrain* t, TrnTask* task, int64_t* allowance) {
    ASSERTMSG(task, "task");
    TerrainRuntime* rt = t->runtime;
    TrnUpdateState& u = rt->update;
    for (;;) {
        switch (task->phase) {
        case 0:
            while (u.triangulationIndex < u.triangulation.Count()) {
                const Coord2u at = u.triangulation[u.triangulationIndex];
                TrnChunk* c = TrnGridGet(&rt->grid, at);
                if (c && c->IsBuilt() && c->Test(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
                    const int64_t n = TrnLeafCount(c);
                    // The price is 200 plus about 1.4 a leaf, in fixed point with 10 fraction
                    // bits. 100 leaves give (143300 + 204800) >> 10 = 339, and from 572 leaves the
                    // limit of 1000 applies.
                    if (!TrnCharge(allowance, std::min<int64_t>((n * 1433 + 204800) >> 10, 1000)))
                        return false;
                    TerrainTriangulateChunk(t, c);
                    TrnAddToList(c, CHUNK_FLAG_AWAITING_MODELING, &u.modelling);
                    TrnAddToList(c, CHUNK_FLAG_AWAITING_INSTALL, &u.install);
                }
                // Reached also for entries whose chunk has gone or no longer waits, which are
                // passed over without a charge.
                ++u.triangulationIndex;
            }
            task->phase = u.edges.Count() ? 1 : 2;
            break;
        case 1:
            while (u.edgeIndex < u.edges.Count()) {
                const TrnEdge e = u.edges[u.edgeIndex];
                TrnChunk* c = TrnGridGet(&rt->grid, Coord2u{e.x, e.y});
                TrnChunk* n = c ? c->neighbour[e.direction] : nullptr;
                if (c && n && c->IsBuilt() && n->IsBuilt()) {
                    if (!TrnCharge(allowance, 5))
                        return false;
                    TerrainSendSplits(t, c, e.direction);
                    // Splits sent over the border can change the neighbour's triangles, so it has
                    // to be modelled and installed again too.
                    TrnAddToList(n, CHUNK_FLAG_AWAITING_MODELING, &u.modelling);
                    TrnAddToList(n, CHUNK_FLAG_AWAITING_INSTALL, &u.install);
                } else if (c) {
                    // With no built neighbour on that side nothing can receive the splits, so the
                    // request is dropped instead of staying set.
                    c->splitsToBeSent &= uint8_t(~TRN_STEP_SIDE_BIT[e.direction]);
                }
                ++u.edgeIndex;
            }
            task->phase = 2;
            break;
        case 2:
            while (u.modelIndex < u.modelling.Count()) {
                const Coord2u at = u.modelling[u.modelIndex];
                TrnChunk* c = TrnGridGet(&rt->grid, at);
                if (c && c->IsBuilt() && c->Test(CHUNK_FLAG_AWAITING_MODELING)) {
                    const int64_t n = TrnLeafCount(c);
                    // Costs 100 plus one a leaf: 250 leaves cost 350, and the limit of 1000 is
                    // reached at 900.
                    if (!TrnCharge(allowance, std::min<int64_t>(n + 100, 1000)))
                        return false;
                    // A second pass in one generation models again before installation.
                    delete[] c->indices;
                    c->indices = nullptr;
                    TerrainModelChunk(c);
                }
                ++u.modelIndex;
            }
            // The lists and their indices are reset together; an index left behind would make the
            // next run skip its first entries.
            u.triangulation.Clear();
            u.edges.Clear();
            u.modelling.Clear();
            u.triangulationIndex = u.edgeIndex = u.modelIndex = 0;
            TrnFinish(t, TASK_DECIMATE);
            return true;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'phase'");
            return false;
        }
    }
}

// Each call runs one phase of the queue's texture task. Phase 0 fixes the level, phases 1 to 4
// hand the task to the shadow, light map, blend and mip steps, which move the phase on themselves,
// and phase 5 turns the stage images into a pending plan.
bool TerrainTextureStep(MapTerrain* t, TrnTask* task, int64_t* allowance) {
    TrnChunk* c = TrnTaskChunk(t, task);
    switch (task->phase) {
    case 0:
        if (!c || !c->IsBuilt()) {
            if (c)
                c->flags &= ~CHUNK_FLAG_TEXTURE_QUEUED;
            TrnFinish(t, TASK_TEXTURE);
            return true;
        }
        // The level is taken once, limited to 0 to 3, so a wish that changes while the task runs
        // does not alter this pass.
        c->texLevel = c->wantLevel < 0 ? 0 : c->wantLevel > 3 ? 3 : c->wantLevel;
        c->flags &= ~CHUNK_FLAG_TEXTURE_QUEUED;
        c->flags |= CHUNK_FLAG_TEXTURING;
        TerrainComputeTileOrder(t, c->coord);
        task->phase = 1;
        return true;
    case 1:
        return TerrainShadowStep(t, task, allowance);
    case 2:
        return TerrainLightMapStep(t, task, allowance);
    case 3:
        return TerrainBlendLowStep(t, task, allowance);
    case 4:
        return TerrainBlendLowMips(t, task, allowance);
    case 5: {
        ASSERTMSG(c, "chunk");
        // Limited again because the value indexes a table of four costs. Level 0 costs 1000 and
        // level 3 only 50; high detail has one price for all levels.
        const uint32_t level = c->texLevel < 0 ? 0 : c->texLevel > 3 ? 3 : uint32_t(c->texLevel);
        const int64_t lowCosts[4] = {1000, 900, 90, 50};
        if (!TrnCharge(allowance, c->Test(CHUNK_FLAG_HIGH_DETAIL) ? 500 : lowCosts[level]))
            return false;
        // The chunk takes over the new plan and holds it as pending until TerrainInstallChunk
        // makes it current.
        TrnChunkSetMaterial(c, TrnMakeChunkPlan(t, c));
        if (c->IsBuilt())
            TrnAddToList(c, CHUNK_FLAG_AWAITING_INSTALL, &t->runtime->update.install);
        c->flags &= ~CHUNK_FLAG_TEXTURING;
        TrnFinish(t, TASK_TEXTURE);
        return true;
    }
    default:
        ASSERTMSG(false, "No valid case for switch variable 'task->phase'");
        return false;
    }
}

// Moves a chunk's finished parts to where the drawing reads them. A part that matches the present
// model's detail replaces the old one alone; otherwise a new model is made, but only from geometry
// and material together. The stamps come from counters of the whole grid, so each change gets a
// value not used before.
void TerrainInstallChunk(MapTerrain* t, TrnChunk* c) {
    TrnChunkGrid& grid = t->runtime->grid;
    TrnGeometry& current = c->geometry[TRN_GEOMETRY_CURRENT];
    const TrnGeometry& pending = c->geometry[TRN_GEOMETRY_PENDING];
    bool newModel = false;
    if (pending.vertexCount) {
        // The debug ridges follow the ground the new vertices show.
        c->ridgeStamp = ++grid.ridgeStamps;
        if (TrnNeedsNewModel(c, CHUNK_FLAG_GEOSET_HIGH)) {
            newModel = true;
        } else {
            TrnChunkTakePendingGeometry(c);
            c->vertexStamp = ++grid.partStamps;
        }
    }
    if (c->plan[TRN_PLAN_PENDING]) {
        if (TrnNeedsNewModel(c, CHUNK_FLAG_MATERIAL_HIGH)) {
            newModel = true;
        } else {
            TrnChunkTakePendingMaterial(c);
            c->materialStamp = ++grid.partStamps;
        }
    }
    // A new model needs both parts in the same detail. If high-detail vertices arrive while the
    // material is still low, they stay pending and the old model goes on being drawn until the
    // matching material is ready.
    if (newModel && pending.vertexCount && c->plan[TRN_PLAN_PENDING] &&
        c->Test(CHUNK_FLAG_GEOSET_HIGH) == c->Test(CHUNK_FLAG_MATERIAL_HIGH)) {
        TrnChunkTakePendingMaterial(c);
        TrnChunkTakePendingGeometry(c);
        c->hasModel = true;
        c->modelStamp = ++grid.modelStamps;
        c->vertexStamp = c->materialStamp = ++grid.partStamps;
        // A new model starts without the whole-map texture transform; the test at the end sets it
        // again if that display is on.
        c->modelTextured = false;
        if (c->Test(CHUNK_FLAG_GEOSET_HIGH))
            c->flags |= CHUNK_FLAG_MODEL_HIGH;
        else
            c->flags &= ~CHUNK_FLAG_MODEL_HIGH;
    }
    // Handled after the model, so a model made in this same call receives its indices at once.
    // Chunks in high detail, or still showing a high-detail model, do not use these indices.
    if (c->indices) {
        if (!c->Test(CHUNK_FLAG_HIGH_DETAIL) && !c->Test(CHUNK_FLAG_MODEL_HIGH)) {
            if (c->hasModel && current.vertexCount) {
                current.indices.assign(c->indices, c->indices + c->indexCount);
                current.verticesUsed = c->verticesUsed;
                c->indexStamp = ++grid.partStamps;
            }
            // Three indices a triangle, so 96 indices count as 32. The count is updated even when
            // there is no model to receive them.
            c->triangleCount = c->indexCount / 3;
        }
        // The chunk owns this array, and it is freed whether or not the indices were used.
        delete[] c->indices;
        c->indices = nullptr;
    }
    // Cleared even when a part is still pending; the step that delivers the missing part puts the
    // chunk on the install list again.
    c->flags &= ~(CHUNK_FLAG_AWAITING_INSTALL | CHUNK_FLAG_DETAIL_PENDING);
    // A model once installed in the whole-map display keeps that texture transform.
    if (c->hasModel && t->runtime->displayMode == 1)
        c->modelTextured = true;
}

// Fills two to four ridges and returns how many; the array must have room for four.
uint32_t TerrainGetDebugRidges(const MapTerrain* t, Coord2u chunk, TerrainDebugRidge ridges[4]) {
    if (!t || t->type != TERRAIN_TYPE_CLIENT || !t->runtime)
        return 0;
    const TrnChunk* c = TrnGridGet(&t->runtime->grid, chunk);
    if (!c || !c->IsBuilt())
        return 0;
    const Coord2u dims = t->runtime->grid.dims;
    const uint32_t x = c->coord.x, y = c->coord.y;
    uint32_t n = 0;
    // Only the top row and left column are drawn, since the other two borders are the top and left
    // of the next chunks.
    TrnRidge(t, c, true, 0, &ridges[n]);
    ridges[n++].colour = 0x6000FF00;
    TrnRidge(t, c, false, 0, &ridges[n]);
    ridges[n++].colour = 0x6000FF00;
    // Chunks one in from the left or right border also get their middle row, 16 of 32. With 10
    // columns these are columns 1 and 8; the top and bottom rows of chunks are left out.
    if ((x == 1 || x + 2 == dims.x) && y > 0 && y + 1 < dims.y) {
        TrnRidge(t, c, true, 16, &ridges[n]);
        ridges[n++].colour = 0x600F0FFF;
    }
    if ((y == 1 || y + 2 == dims.y) && x > 0 && x + 1 < dims.x) {
        TrnRidge(t, c, false, 16, &ridges[n]);
        ridges[n++].colour = 0x600F0FFF;
    }
    return n;
}

namespace {

// Returns only the plan already installed; one still pending is not visible to the material
// getters.
const TrnChunkMaterialPlan* TrnInstalledPlan(const MapTerrain* t, Coord2u chunk) {
    if (!t || t->type != TERRAIN_TYPE_CLIENT || !t->runtime)
        return nullptr;
    const TrnChunk* c = TrnGridGet(&t->runtime->grid, chunk);
    return c && c->IsBuilt() ? c->plan[TRN_PLAN_CURRENT] : nullptr;
}

} // namespace

bool TerrainGetChunkMaterial(MapTerrain* t, Coord2u chunk, uint32_t caps, uint32_t* count,
                             TerrainMaterialChoice out[TERRAIN_MATERIAL_CHOICES]) {
    *count = 0;
    const TrnChunkMaterialPlan* plan = TrnInstalledPlan(t, chunk);
    if (!plan)
        return false;
    *count = TrnMaterialCandidates(t, TrnGridGet(&t->runtime->grid, chunk), *plan, caps, out);
    // True says that the chunk has an installed plan; how many choices it offers is in count
    // alone.
    return true;
}

// The overlay handle is read from the map at the time of the call, not from the plan, so the
// result can change without a new plan.
bool TerrainGetChunkLayeredMaterial(MapTerrain* t, Coord2u chunk, TerrainLayeredMaterial* out) {
    out->count = 0;
    const TrnChunkMaterialPlan* plan = TrnInstalledPlan(t, chunk);
    if (!plan)
        return false;
    TrnLayeredChunkMaterial(t, *plan, out);
    return true;
}

namespace {

// The view points into the image's own storage without copying. It must not be used after the
// image is dropped or its plan is replaced; an image whose bits were dropped gives a null pointer
// and 0 bytes.
TerrainImage TrnImageView(const TrnImage& image) {
    TerrainImage out;
    if (image.Empty())
        return out;
    out.format = image.format;
    out.side = image.side;
    out.levels = image.levels;
    out.bits = image.bits.Count() ? image.bits.Ptr() : nullptr;
    out.bytes = image.bits.Count();
    return out;
}

// Unlike TrnInstalledPlan this does not ask for a current plan, so a chunk whose first plan is
// still pending can be read.
const TrnChunk* TrnPlannedChunk(const MapTerrain* t, Coord2u chunk) {
    if (!t || t->type != TERRAIN_TYPE_CLIENT || !t->runtime)
        return nullptr;
    const TrnChunk* c = TrnGridGet(&t->runtime->grid, chunk);
    return c && c->IsBuilt() ? c : nullptr;
}

} // namespace

bool TerrainGetChunkImages(const MapTerrain* t, Coord2u chunk, uint32_t which,
                           TerrainChunkImages* out) {
    *out = TerrainChunkImages{};
    const TrnChunk* c = TrnPlannedChunk(t, chunk);
    if (!c)
        return false;
    // TERRAIN_PLAN_LIGHT is a request, not a slot, and is turned into the slot with the newest
    // light map. Any slot outside the plan array, whether passed in or chosen here, ends as no
    // plan.
    const uint32_t slot = which == TERRAIN_PLAN_LIGHT ? TrnNewestLightPlan(c) : which;
    const TrnChunkMaterialPlan* plan = slot < TRN_PLANS ? c->plan[slot] : nullptr;
    if (!plan)
        return false;
    // The caller hands this stamp back to TerrainDropChunkImage to name the plan the images came
    // from.
    out->stamp = plan->stamp;
    out->level = c->texLevel < 0 ? 0 : uint32_t(c->texLevel);
    out->images[TERRAIN_IMAGE_LIGHT] = TrnImageView(plan->light);
    out->images[TERRAIN_IMAGE_COLOUR] = TrnImageView(plan->colour);
    return true;
}

void TerrainDropChunkImage(MapTerrain* t, Coord2u chunk, uint64_t stamp, uint32_t image) {
    const TrnChunk* c = TrnPlannedChunk(t, chunk);
    if (!c || image >= TERRAIN_IMAGES)
        return;
    // Every slot is searched because the plan may have moved from pending to current since its
    // images were read. If it has been replaced no stamp matches, and the newer plan keeps its
    // images.
    for (TrnChunkMaterialPlan* plan : c->plan)
        if (plan && plan->stamp == stamp) {
            TrnImage& dropped = image == TERRAIN_IMAGE_LIGHT ? plan->light : plan->colour;
            // Only the pixel storage is released; the plan itself stays, as the material getters
            // still need it.
            dropped.bits.Reallocate(0, 0);
        }
}
