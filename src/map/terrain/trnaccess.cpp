// The terrain preferences, the sample cursors and the per-chunk height bounds that the map
// front and the other terrain parts read.
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "map/map.h"
#include "map/terrain/trn_local.h"
#include "map/terrain/trncodec.h"

#include <cmath>

namespace {

struct TrnPrefs {
    uint32_t reflections = 1;
    uint32_t texQuality = 2;
};
// One set of preferences for the whole process. A terrain works with its own copy of the texture
// quality and takes over a new one in TerrainApplyPrefs.
TrnPrefs s_prefs;

// Starts a cursor on the half-open sample rectangle [x0, x1) x [y0, y1). The grid has one sample
// more than tiles along each axis, so x1 may reach dims.x + 1, which is also the row stride.
// `base` must point at sample (0, 0).
void TrnIter(TerrainCursor* cursor, const MapTerrain* t, const Rect2u& rect, const void* base,
             uint32_t cellBytes) {
    ASSERTMSG(t, "terrain");
    ASSERTMSG(rect.x1 <= t->dims.x + 1, "rect.x1 <= terrain->dims.x + 1");
    ASSERTMSG(rect.y1 <= t->dims.y + 1, "rect.y1 <= terrain->dims.y + 1");
    ASSERTMSG(rect.x0 <= rect.x1, "rect.x0 <= rect.x1");
    ASSERTMSG(rect.y0 <= rect.y1, "rect.y0 <= rect.y1");
    *cursor = TerrainCursor{static_cast<const uint8_t*>(base),
                            cellBytes,
                            t->dims.x + 1,
                            rect.x0,
                            rect.y0,
                            rect.x1,
                            rect.y1,
                            rect.x0,
                            rect.y0};
}

} // namespace

uint32_t TerrainGetPref(uint32_t kind) {
    switch (kind) {
    case TERRAIN_PREF_REFLECTIONS:
        return s_prefs.reflections;
    case TERRAIN_PREF_TEX_QUALITY:
        return s_prefs.texQuality;
    default:
        ASSERTMSG(false, "No valid case for switch variable '\"Invalid pref\"'");
        return s_prefs.texQuality;
    }
}

// Changes the shared preferences and no terrain; what is built stays as it is until
// TerrainApplyPrefs runs. An unknown kind is ignored here, while TerrainGetPref asserts on it.
void TerrainSetPref(uint32_t kind, uint32_t value) {
    switch (kind) {
    case TERRAIN_PREF_REFLECTIONS:
        s_prefs.reflections = value;
        ASSERTMSG(s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM,
                  "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
        break;
    case TERRAIN_PREF_TEX_QUALITY:
        s_prefs.texQuality = value;
        ASSERTMSG(s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM,
                  "s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM");
        break;
    default:
        break;
    }
}

uint32_t TerrainGetTextureQuality(const MapTerrain* terrain) {
    return terrain->runtime->texQuality;
}

void TerrainApplyPrefs(MapTerrain* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    TerrainRuntime* rt = terrain->runtime;
    if (s_prefs.texQuality == rt->texQuality)
        return;
    // Stored before the window is queued and flushed, so that whatever those steps read from the
    // runtime is the new quality.
    rt->texQuality = s_prefs.texQuality;
    TerrainQueueWindow(terrain, 0);
    rt->update.flags |= TRN_UPDATE_CAMERA_MOVED;
    TerrainFlush(terrain);
}

// Heights take 4 bytes a sample. The null test is needed because the arguments are evaluated
// before TrnIter gets to its own assertion on the terrain.
void TerrainIterHeights(TerrainCursor* cursor, const MapTerrain* terrain, const Rect2u& rect) {
    TrnIter(cursor, terrain, rect, terrain ? terrain->heights.Ptr() : nullptr, 4);
}

void TerrainIterTileIds(TerrainCursor* cursor, const MapTerrain* terrain, const Rect2u& rect) {
    TrnIter(cursor, terrain, rect, terrain ? terrain->tileIds.Ptr() : nullptr, 1);
}

uint32_t TerrainGetSurfaceKind(const MapTerrain* terrain, uint32_t x, uint32_t y) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(x <= terrain->dims.x && y <= terrain->dims.y, "sample inside the grid");
    // Tile ids lie on the sample grid, dims.x + 1 to a row: with dims.x = 64, sample (3, 2) is
    // entry 2 * 65 + 3 = 133.
    const uint8_t tile = terrain->tileIds[y * (terrain->dims.x + 1) + x];
    if (tile >= terrain->surfaceKinds.Count()) {
        // Tile ids come from the map file; one past the table reads as the first kind.
        static bool s_warned;
        if (!s_warned) {
            s_warned = true;
            LogMsg(LOG_ERROR, "Terrain: tile id %u past the tile table of %u", unsigned(tile),
                   terrain->surfaceKinds.Count());
        }
        return 0;
    }
    return terrain->surfaceKinds[tile];
}

const uint32_t* TerrainGetTileTable(const MapTerrain* terrain, uint32_t* count) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(count, "count");
    *count = terrain->surfaceKinds.Count();
    return terrain->surfaceKinds.Ptr();
}

void TerrainCopyHeights(const MapTerrain* terrain, TerrainDims* dims, CArray<float>* out) {
    *dims = terrain->dims;
    // One height per tile, its upper-left sample: the last column and row of the sample grid are
    // left out. For 64 x 64 tiles that is 4096 of the 65 x 65 = 4225 samples.
    out->SetCount(terrain->dims.x * terrain->dims.y);
    float* p = out->Ptr();
    for (uint32_t y = 0; y < terrain->dims.y; ++y)
        for (uint32_t x = 0; x < terrain->dims.x; ++x)
            *p++ = terrain->Height(x, y);
}

void TerrainComputeChunkBounds(MapTerrain* terrain) {
    const TerrainDims c = terrain->chunkDims;
    terrain->chunkBounds.SetCount(2 * c.x * c.y);
    for (uint32_t j = 0; j < c.y; ++j)
        for (uint32_t i = 0; i < c.x; ++i) {
            float lo = INFINITY, hi = -INFINITY;
            TerrainCursor cur;
            // 33 samples a side, because a chunk of 32 tiles shares its border samples with its
            // neighbours: chunk 1 reads columns 32 to 64. The grid must cover the chunks whole, or
            // TrnIter asserts.
            TerrainIterHeights(&cur, terrain, Rect2u{32 * i, 32 * j, 32 * i + 33, 32 * j + 33});
            for (; !cur.Done(); cur.Next()) {
                const float h = cur.Height();
                lo = h < lo ? h : lo;
                hi = h > hi ? h : hi;
            }
            // Two floats a chunk, smallest z first: with 4 chunks to a row, chunk (2, 1) has
            // entries 12 and 13. TerrainGetChunkBox relies on this layout.
            terrain->chunkBounds[2 * (j * c.x + i)] = lo;
            terrain->chunkBounds[2 * (j * c.x + i) + 1] = hi;
        }
}

TerrainBox TerrainGetChunkBox(const MapTerrain* terrain, uint32_t chunkX, uint32_t chunkY) {
    ASSERTMSG(chunkX < terrain->chunkDims.x && chunkY < terrain->chunkDims.y, "chunk");
    TerrainBox box;
    box.x0 = terrain->rect.x0 + TRN_CHUNK_EXTENT * float(chunkX);
    box.x1 = box.x0 + TRN_CHUNK_EXTENT;
    box.y1 = terrain->rect.y1 - TRN_CHUNK_EXTENT * float(chunkY);
    box.y0 = box.y1 - TRN_CHUNK_EXTENT;
    const uint32_t at = 2 * (chunkY * terrain->chunkDims.x + chunkX);
    // Before TerrainComputeChunkBounds has filled the table, the box is flat at z = 0.
    const bool known = at + 1 < terrain->chunkBounds.Count();
    box.zMin = known ? terrain->chunkBounds[at] : 0.0f;
    box.zMax = known ? terrain->chunkBounds[at + 1] : 0.0f;
    return box;
}

bool TerrainDecodeChunkShadow(const MapTerrain* terrain, uint32_t chunkX, uint32_t chunkY,
                              uint8_t out[TERRAIN_SHADOW_BYTES]) {
    if (chunkX >= terrain->chunkDims.x || chunkY >= terrain->chunkDims.y)
        return false;
    const uint32_t index = chunkY * terrain->chunkDims.x + chunkX;
    if (index >= terrain->shadows.Count())
        return false;
    const TerrainShadowRecord& r = terrain->shadows[index];
    // The record came from the map file: its span must lie inside the shadow data.
    const uint32_t total = terrain->shadowData.Count();
    // Compared by subtraction, since offset + bytes could wrap in 32 bits: offset 90 and
    // 4294967290 bytes would sum to 84 and pass for a total of 100.
    if (r.offset > total || r.bytes > total - r.offset)
        return false;
    return TerrainShadowDecode(terrain->shadowData.Ptr() + r.offset, r.bytes, out, TRN_SHADOW_DIM,
                               TRN_SHADOW_ROW_BYTES, TRN_SHADOW_DIM);
}

// Appends, chunk after chunk, a 4-byte length with its low byte first, the packed shadow and 128
// bytes of cell masks. Chunks past the last shadow record write nothing at all.
void TerrainWriteShadowData(const MapTerrain* terrain, CArray<uint8_t>* out) {
    const uint32_t chunks = terrain->chunkDims.x * terrain->chunkDims.y;
    for (uint32_t c = 0; c < chunks && c < terrain->shadows.Count(); ++c) {
        const TerrainShadowRecord& r = terrain->shadows[c];
        const uint32_t total = terrain->shadowData.Count();
        // A span that does not fit the data is written as length 0, which keeps the chunk's place
        // in the sequence.
        const uint32_t bytes = r.offset <= total && r.bytes <= total - r.offset ? r.bytes : 0;
        for (uint32_t i = 0; i < 4; ++i)
            out->Add(uint8_t(bytes >> (8 * i)));
        out->AddArray(terrain->shadowData.Ptr() + r.offset, bytes);
        out->AddArray(terrain->cellMasks.Ptr() + 128 * c, 128);
    }
}
