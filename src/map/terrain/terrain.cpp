/*
 * Makes a map's terrain, either as flat default ground sized from the map rectangle or from the
 * bytes of a terrain chunk. Both ways allocate zeroed grids through NewTerrain and end by
 * computing chunk bounds, applying preferences and setting tile textures. The import runs eleven
 * stages in a fixed order over one shared read position; the header stage creates the terrain that
 * the later ones fill, and the first failure ends the import. Sample grids are row-major with one
 * column and row more than the dimensions.
 */
#include "map/terrain/terrain.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "map/mapdrawing.h"
#include "map/terrain/trn_local.h"
#include "map/terrain/trncodec.h"

#include <cmath>
#include <cstring>

// Turns a world rectangle into cell counts that are multiples of 32. The result keeps the left and
// top edges, so a change of size moves the right and bottom ones. The outputs are written only on
// success.
bool TerrainCalcDims(const TerrainRect& r, TerrainDims* dims, TerrainRect* out) {
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    // Written as negations so that a NaN extent is refused along with a negative one.
    if (!(w >= 0) || !(h >= 0))
        return false;
    uint32_t d[2];
    const float extent[2] = {w, h};
    for (int i = 0; i < 2; ++i) {
        const double n = std::round(double(extent[i]) / 96.0);
        // Tested before the cast, since a double too large for uint32_t has no defined conversion.
        // An infinite extent ends here too.
        if (n > TERRAIN_MAX_DIMS)
            return false;
        uint32_t v = uint32_t(n);
        // An extent that rounds to no cells gets 64; others go up to the next multiple of 32. An
        // extent of 3360 gives 35 cells, then 64.
        if (v == 0)
            v = 64;
        else if (v % 32)
            v = (v + 31) / 32 * 32;
        if (v > TERRAIN_MAX_DIMS)
            return false;
        d[i] = v;
    }
    *dims = TerrainDims{d[0], d[1]};
    *out = TerrainRect{r.x0, r.y1 - float(d[1]) * XY_DIST, r.x0 + float(d[0]) * XY_DIST, r.y1};
    return true;
}

namespace {

// Expects dimensions that are multiples of 32, as chunks are counted by plain division. The shadow
// records are only sized here; ShadowsAllClear or StageShadows gives them their values.
MapTerrain* NewTerrain(TerrainDims dims, const TerrainRect& rect, uint32_t flags) {
    MapTerrain* t = new MapTerrain;
    t->dims = dims;
    t->chunkDims = TerrainDims{dims.x / 32, dims.y / 32};
    t->flags = flags;
    t->rect = rect;
    // One more column and row than there are cells: 64 x 32 cells need 65 x 33 = 2145 samples.
    const uint32_t samples = (dims.x + 1) * (dims.y + 1);
    t->heights.SetCount(samples);
    t->tileIds.SetCount(samples);
    t->intensity.SetCount(samples);
    std::memset(t->heights.Ptr(), 0, samples * sizeof(float));
    std::memset(t->tileIds.Ptr(), 0, samples);
    std::memset(t->intensity.Ptr(), 0, samples);
    t->variations.SetCount(dims.x * dims.y / 4);
    std::memset(t->variations.Ptr(), 0, t->variations.Count());
    const uint32_t chunks = t->chunkDims.x * t->chunkDims.y;
    t->shadows.SetCount(chunks);
    // 128 bytes hold one bit for each of a chunk's 32 x 32 cells.
    t->cellMasks.SetCount(chunks * 128);
    std::memset(t->cellMasks.Ptr(), 0, t->cellMasks.Count());
    t->runtime = TrnRuntimeCreate(t);
    t->runtime->tex.variant = (flags & 0x20) != 0;
    return t;
}

// Fills the grid's extra column and row from the last real ones.
template <class T> void FillBorder(CArray<T>* grid, TerrainDims dims) {
    const uint32_t stride = dims.x + 1;
    for (uint32_t y = 0; y < dims.y; ++y)
        (*grid)[y * stride + dims.x] = (*grid)[y * stride + dims.x - 1];
    // Runs after the column and includes x = dims.x, so the corner sample is copied from the
    // column just filled.
    for (uint32_t x = 0; x <= dims.x; ++x)
        (*grid)[dims.y * stride + x] = (*grid)[(dims.y - 1) * stride + x];
}

// Copies per-sample values stored in chunk order into the row-major grid.
template <class T> void FromChunkOrder(CArray<T>* grid, TerrainDims dims, const uint8_t* data) {
    // A chunk's 1024 values lie together in the data. With 64 x 32 cells the stride is 65, and
    // value 1024, the first of the second chunk, lands at grid index 32. The caller must have
    // checked that the data holds all samples.
    const uint32_t stride = dims.x + 1;
    const uint32_t cx = dims.x / 32, cy = dims.y / 32;
    size_t at = 0;
    for (uint32_t j = 0; j < cy; ++j)
        for (uint32_t i = 0; i < cx; ++i)
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 32; ++x, at += sizeof(T))
                    std::memcpy(&(*grid)[(32 * j + y) * stride + 32 * i + x], data + at, sizeof(T));
}

// Encodes one blank mask and points the records of all chunks at the same bytes, at offset 0. The
// buffer starts at 1024 bytes and is cut to what the encoder wrote.
void ShadowsAllClear(MapTerrain* t) {
    static uint8_t s_clear[TRN_SHADOW_DIM * TRN_SHADOW_ROW_BYTES];
    t->shadowData.SetCount(1024);
    uint32_t written = 0;
    TerrainShadowEncode(s_clear, TRN_SHADOW_DIM, TRN_SHADOW_ROW_BYTES, TRN_SHADOW_DIM,
                        t->shadowData.Ptr(), t->shadowData.Ptr() + t->shadowData.Count(), &written);
    t->shadowData.Truncate(written);
    for (TerrainShadowRecord& s : t->shadows)
        s = TerrainShadowRecord{written, 0};
}

// State passed from stage to stage. The terrain stays null until StageHeader has accepted the
// header, and p moves forward as records are consumed.
struct Import {
    MapTerrain* terrain = nullptr;
    const uint8_t* p;
    const uint8_t* end;
    TerrainRect mapRect;
    uint32_t flags;
};

bool Record(Import* s, uint32_t tag, uint32_t* length) {
    return MsChunkReadTag(MAP_STAGE_BLOATED, &s->p, s->end, tag, length);
}

// The signature and version stand bare at the start, without a record tag.
bool StageHead(Import* s) {
    uint32_t signature, version;
    return MsReadU32(&s->p, s->end, &signature) && MsReadU32(&s->p, s->end, &version) &&
           signature == TERRAIN_SIGNATURE && version == TERRAIN_VERSION;
}

// The 26 bytes are four 32-bit values, one 16-bit value and two more floats, read in file order.
bool StageHeader(Import* s) {
    uint32_t length;
    if (!Record(s, TERRAIN_TAG_HEADER, &length) || length < 26)
        return false;
    // The record's length was checked, so these reads succeed; zeros keep that visible.
    uint32_t dx = 0, dy = 0;
    float viewDistance = 0, elevation = 0, ambient = 0, diffuse = 0;
    uint16_t shadowColor = 0;
    MsReadU32(&s->p, s->end, &dx);
    MsReadU32(&s->p, s->end, &dy);
    MsReadF32(&s->p, s->end, &viewDistance);
    MsReadF32(&s->p, s->end, &elevation);
    MsReadU16(&s->p, s->end, &shadowColor);
    MsReadF32(&s->p, s->end, &ambient);
    MsReadF32(&s->p, s->end, &diffuse);
    // The product is taken in 64 bits so that huge dimensions cannot wrap past the limit, which
    // 4096 x 4096 just reaches.
    if (!dx || !dy || dx % 32 || dy % 32 || uint64_t(dx) * dy > 16777216u)
        return false;
    // The negated comparisons refuse NaN as well. Elevation is an angle in radians from 0 to a
    // quarter turn.
    if (!(viewDistance >= 0) || !(elevation >= 0) || !(elevation <= 1.5707964f))
        return false;
    s->terrain = NewTerrain(TerrainDims{dx, dy}, s->mapRect, s->flags);
    MapTerrain* t = s->terrain;
    t->viewDistance = viewDistance;
    t->elevation = elevation;
    t->shadowColor = shadowColor;
    // Keeps both light terms at 0.01 or more; a NaN fails the comparison and becomes 0.01 too.
    t->ambient = ambient > 0.01f ? ambient : 0.01f;
    t->diffuse = diffuse > 0.01f ? diffuse : 0.01f;
    return true;
}

// Reads a record with one fixed-size value per cell. The size check comes before fill, which
// copies from the read position without bounds tests and leaves it in place; the position moves
// afterwards.
bool SampleStage(Import* s, uint32_t tag, uint32_t cellBytes, void (*fill)(Import*)) {
    uint32_t length;
    const MapTerrain* t = s->terrain;
    const uint64_t need = uint64_t(t->dims.x) * t->dims.y * cellBytes;
    if (!Record(s, tag, &length) || uint64_t(s->end - s->p) < need)
        return false;
    fill(s);
    s->p += need;
    return true;
}

// The list is a count byte followed by that many bytes. For surfaces only the low seven bits are
// kept.
bool StageList(Import* s, uint32_t tag, bool surfaces) {
    uint32_t length;
    uint8_t n;
    if (!Record(s, tag, &length) || !MsReadU8(&s->p, s->end, &n) || uint32_t(s->end - s->p) < n)
        return false;
    MapTerrain* t = s->terrain;
    if (surfaces) {
        t->surfaceKinds.SetCount(n);
        for (uint32_t i = 0; i < n; ++i)
            t->surfaceKinds[i] = s->p[i] & 0x7F;
    } else {
        t->tileTypes.Assign(s->p, n);
    }
    s->p += n;
    return true;
}

bool StageVariations(Import* s) {
    uint32_t length;
    MapTerrain* t = s->terrain;
    const uint32_t need = t->dims.x * t->dims.y / 4;
    if (!Record(s, TERRAIN_TAG_VARIATIONS, &length) || uint32_t(s->end - s->p) < need)
        return false;
    // Stored in blocks of 32 x 32 samples (32 rows of 8 bytes), blocks row by row.
    const uint32_t rowBytes = t->dims.x / 4;
    // With 64 samples across, a grid row is 16 bytes, so the second block's first 8 bytes go to
    // bytes 8 to 15 of row 0.
    size_t at = 0;
    for (uint32_t j = 0; j < t->chunkDims.y; ++j)
        for (uint32_t i = 0; i < t->chunkDims.x; ++i)
            for (uint32_t y = 0; y < 32; ++y, at += 8)
                std::memcpy(&t->variations[(32 * j + y) * rowBytes + 8 * i], s->p + at, 8);
    s->p += need;
    return true;
}

// Holds for each chunk a byte count, the encoded shadow of that length and the 128-byte cell mask.
// The encoded parts are joined in one array, and a chunk's record keeps its length and offset
// there.
bool StageShadows(Import* s) {
    uint32_t length;
    if (!Record(s, TERRAIN_TAG_SHADOWS, &length))
        return false;
    const uint8_t* p = s->p;
    const uint8_t* end = s->p + length;
    MapTerrain* t = s->terrain;
    const uint32_t chunks = t->chunkDims.x * t->chunkDims.y;
    for (uint32_t c = 0; c < chunks; ++c) {
        uint32_t bytes;
        // The order matters: once bytes is known to fit, the subtraction for the mask cannot wrap
        // below zero.
        if (!MsReadU32(&p, end, &bytes) || uint32_t(end - p) < bytes ||
            uint32_t(end - p) - bytes < 128)
            return false;
        // The offset is the array's size before this chunk's bytes are appended.
        t->shadows[c] = TerrainShadowRecord{bytes, t->shadowData.Count()};
        t->shadowData.AddArray(p, bytes);
        p += bytes;
        std::memcpy(&t->cellMasks[c * 128], p, 128);
        p += 128;
    }
    s->p = end;
    return true;
}

// This record is optional and shares its tag with the variations before it. If the next tag
// differs, the read position is put back so that the end stage sees the same bytes; a record that
// is present but cut short still fails.
bool StageShading(Import* s) {
    const uint8_t* save = s->p;
    uint32_t length;
    if (!Record(s, TERRAIN_TAG_VARIATIONS, &length)) {
        s->p = save;
        return true;
    }
    // One byte that is skipped, then 16 bytes of floats.
    if (uint32_t(s->end - s->p) < 17)
        return false;
    MapTerrain* t = s->terrain;
    s->p += 1;
    for (float& v : t->shading)
        MsReadF32(&s->p, s->end, &v);
    t->hasShading = true;
    return true;
}

} // namespace

MapTerrain* TerrainCreate(const TerrainRect& mapRect, uint32_t mapFlags) {
    TerrainDims dims;
    TerrainRect rect;
    // The rectangle comes from the map file's parameters: one that no terrain can cover is
    // refused, not asserted.
    if (!TerrainCalcDims(mapRect, &dims, &rect)) {
        LogMsg(LOG_ERROR, "Terrain: invalid map rectangle (%f,%f,%f,%f)", double(mapRect.x0),
               double(mapRect.y0), double(mapRect.x1), double(mapRect.y1));
        return nullptr;
    }
    MapTerrain* t = NewTerrain(dims, rect, mapFlags);
    const uint32_t stride = dims.x + 1;
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x)
            t->heights[y * stride + x] = -100.0f;
    // Gives tile id 0, which the zeroed grid uses throughout, an entry in both lists.
    t->tileTypes.Add(0);
    t->surfaceKinds.Add(0);
    // Light on level ground: the sine of the sun's elevation times diffuse, plus ambient. A sine
    // of 0.5 with diffuse 0.8 and ambient 0.2 gives 0.6, stored as 153. Without the cap a larger
    // sum would not fit the byte.
    float v = std::sin(t->elevation) * t->diffuse + t->ambient;
    if (v > 1.0f)
        v = 1.0f;
    const uint8_t level = uint8_t(std::lround(v * 255.0f));
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x)
            t->intensity[y * stride + x] = level;
    ShadowsAllClear(t);
    TerrainComputeChunkBounds(t);
    TerrainApplyPrefs(t);
    TerrainSetTileTextures(t, 0, nullptr);
    return t;
}

namespace {

// The deps list names the shine texture first when map flag 0x8 says so, then the tiles in
// tile-id order up to an empty name.
void TrnImportTileNames(MapTerrain* t, uint32_t mapFlags, const char16_t* deps) {
    // These point into deps and are not copies, so deps must stay alive until the textures are set
    // below.
    const char16_t* names[TERRAIN_MAX_TILES];
    uint32_t count = 0;
    const char16_t* p = deps;
    const char16_t* shine = nullptr;
    // Stepping over the shine name keeps the next name at tile index 0.
    if (p && *p && (mapFlags & 8)) {
        shine = p;
        p += StrLen(p) + 1;
    }
    // Shading record: normal scale, shine height, shine scale, shine strength.
    if (t->hasShading || shine)
        TerrainSetShiny(t, shine, t->shading[3], t->shading[2],
                        t->hasShading ? t->shading[0] : 1.0f, t->shading[1]);
    for (; p && *p; p += StrLen(p) + 1) {
        // Tested before the write, so the array is never overrun; the names up to the limit are
        // still used.
        if (count == TERRAIN_MAX_TILES) {
            LogMsg(LOG_ERROR, "Terrain: more than %u tile textures; the rest are not used.",
                   TERRAIN_MAX_TILES);
            break;
        }
        names[count++] = p;
    }
    TerrainSetTileTextures(t, count, names);
}

} // namespace

MapTerrain* TerrainImport(const TerrainRect& mapRect, uint32_t mapFlags, uint32_t bytes,
                          const void* data, const char16_t* deps, CMsProgress* progress) {
    Import s;
    s.p = static_cast<const uint8_t*>(data);
    // Null data gives an empty range without pointer arithmetic, and ok then starts false, so no
    // stage runs.
    s.end = s.p ? s.p + bytes : s.p;
    s.mapRect = mapRect;
    s.flags = mapFlags;
    const float costs[] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.12f, 0.12f, 0.04f, 0.12f};
    bool ok = s.p != nullptr;
    // Stages from the third on use s.terrain without a test, which holds because the loop ends as
    // soon as one fails.
    for (uint32_t stage = 0; stage < 11 && ok; ++stage) {
        if (progress)
            progress->PushTask(costs[stage]);
        switch (stage) {
        case 0:
            ok = StageHead(&s);
            break;
        case 1:
            ok = StageHeader(&s);
            break;
        case 2:
            ok = SampleStage(&s, TERRAIN_TAG_HEIGHTS, 4, [](Import* i) {
                FromChunkOrder(&i->terrain->heights, i->terrain->dims, i->p);
                FillBorder(&i->terrain->heights, i->terrain->dims);
            });
            break;
        case 3:
            ok = SampleStage(&s, TERRAIN_TAG_TILE_IDS, 1, [](Import* i) {
                FromChunkOrder(&i->terrain->tileIds, i->terrain->dims, i->p);
                FillBorder(&i->terrain->tileIds, i->terrain->dims);
            });
            break;
        case 4:
            ok = StageList(&s, TERRAIN_TAG_TILE_TYPES, false);
            break;
        case 5:
            ok = StageList(&s, TERRAIN_TAG_SURFACES, true);
            break;
        case 6:
            ok = StageVariations(&s);
            break;
        case 7:
            ok = SampleStage(&s, TERRAIN_TAG_INTENSITY, 1, [](Import* i) {
                FromChunkOrder(&i->terrain->intensity, i->terrain->dims, i->p);
                FillBorder(&i->terrain->intensity, i->terrain->dims);
            });
            break;
        case 8:
            ok = StageShadows(&s);
            break;
        case 9:
            ok = StageShading(&s);
            break;
        default:
            ok = Record(&s, TERRAIN_TAG_END, nullptr);
            break;
        }
        if (ok && progress)
            progress->PopTask();
    }
    // A failure in the first two stages leaves no terrain, and TerrainDestroy asserts on null,
    // hence the test.
    if (!ok) {
        if (s.terrain)
            TerrainDestroy(s.terrain);
        LogMsg(LOG_ERROR, "Terrain: Failed to import data.");
        return nullptr;
    }
    TerrainSetViewDistance(s.terrain, s.terrain->viewDistance);
    // Needs the heights, so it waits until the stages are done.
    TerrainComputeChunkBounds(s.terrain);
    TerrainApplyPrefs(s.terrain);
    // Comes after the shading stage because it reads hasShading and the shading values.
    TrnImportTileNames(s.terrain, mapFlags, deps);
    return s.terrain;
}

// The drawing and the runtime are released while the terrain still exists, since the runtime is
// reached through it. Unlike MapSoundDestroy this does not accept null.
void TerrainDestroy(MapTerrain* terrain) {
    ASSERT(terrain);
    MapDrawReleaseTerrain(terrain->drawing);
    terrain->drawing = nullptr;
    TrnRuntimeDestroy(terrain);
    delete terrain;
}
