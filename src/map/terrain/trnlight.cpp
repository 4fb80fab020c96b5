// Lighting of the terrain: vertex intensities under the sun, the decoded shadow bitmap of the
// chunk being textured, and its light map, a DXT5 texture whose alpha darkens the ground by
// the vertex intensities and the shadows, in the terrain's shadow colour.
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "map/terrain/trn_local.h"
#include "map/terrain/trncodec.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Texturing a chunk runs through two budgeted stages here: TerrainShadowStep decodes the chunk's
// shadow bits into tex.shadow, then TerrainLightMapStep writes one byte of light per texel into
// tex.work and finally packs that into tex.lightMap. These buffers belong to the terrain, not the
// chunk, so the steps of one task must run in order without another chunk's between them. The
// cells blend vertex intensities that TerrainLightRect must have stored beforehand. Setters store
// a lighting value and request retexturing, while TerrainGetLightSample turns a world position
// into a chunk and a place in its light map.
constexpr int64_t TRN_SHADOW_STEP_COST = 300;
// Indexed by texture level, like the cost tables: level 0 lights its 32 cell rows in two calls of
// 16, the other levels in one call.
constexpr uint32_t TRN_LIGHT_STEPS[4] = {2, 1, 1, 1};
constexpr int64_t TRN_LIGHT_STEP_COST[4] = {1000, 1000, 210, 125};
constexpr int64_t TRN_COMPRESS_COST[4] = {1000, 601, 151, 38};
// A step value outside the lighting steps, meaning that all rows are lit and the next call
// compresses.
constexpr uint32_t TRN_COMPRESS_STEP = 0x10000;
// Darkness index of a quantised value: 0 is the block's lightest, 7 its darkest.
constexpr uint8_t TRN_ALPHA_INDEX[8] = {0, 2, 3, 4, 5, 6, 7, 1};

// Charges the whole cost or nothing. A refusal leaves the allowance as it was, so the caller can
// return false and repeat the same step later.
bool TrnLightCharge(int64_t* allowance, int64_t cost) {
    if (cost > *allowance)
        return false;
    *allowance -= cost;
    return true;
}

// Clamped to 0..3 because the result indexes four-entry tables and shifts the map size: 256 texels
// a side at level 0, 32 at level 3.
uint32_t TrnLightLevel(const TrnChunk* c) {
    return c->texLevel < 0 ? 0 : c->texLevel > 3 ? 3 : uint32_t(c->texLevel);
}

// A bit of the decoded 272 x 272 shadow bitmap; the chunk's texels start 8 in.
uint32_t TrnShadowBit(const uint8_t* shadow, uint32_t x, uint32_t y) {
    return (shadow[y * TRN_SHADOW_ROW_BYTES + x / 8] >> (7 - x % 8)) & 1;
}

uint32_t TrnShadowCount(const uint8_t* shadow, uint32_t x, uint32_t y, uint32_t side) {
    uint32_t n = 0;
    for (uint32_t j = 0; j < side; ++j)
        for (uint32_t i = 0; i < side; ++i)
            n += TrnShadowBit(shadow, x + i, y + j);
    return n;
}

// The shadow weight w (out of W) of texel (tx, ty) of cell (x, y) at a level.
uint32_t TrnShadowWeight(const uint8_t* shadow, uint32_t level, uint32_t x, uint32_t y, uint32_t tx,
                         uint32_t ty, uint32_t* total) {
    static const uint32_t tent[3] = {1, 2, 1};
    const uint32_t bx = 8 + 8 * x, by = 8 + 8 * y;
    switch (level) {
    case 0:
    case 1: {
        const uint32_t group = level == 0 ? 1 : 2;
        // First bit of the centre group. The loops begin one group earlier and end one later,
        // which the 8-bit border keeps inside the bitmap even for the chunk's outermost texels.
        const uint32_t gx = bx + group * tx, gy = by + group * ty;
        uint32_t w = 0;
        // The tent's weights sum to 16. At level 0 a lone shadow bit counts 4 for its own texel, 2
        // for one beside it and 1 for a diagonal one; at level 1 each group holds up to 4 bits,
        // hence 64.
        for (uint32_t j = 0; j < 3; ++j)
            for (uint32_t i = 0; i < 3; ++i)
                w += tent[i] * tent[j] *
                     TrnShadowCount(shadow, gx + group * i - group, gy + group * j - group, group);
        *total = level == 0 ? 16 : 64;
        return w;
    }
    case 2:
        *total = 16;
        return TrnShadowCount(shadow, bx + 4 * tx, by + 4 * ty, 4);
    default:
        *total = 64;
        return TrnShadowCount(shadow, bx, by, 8);
    }
}

uint8_t TrnIntensity(const MapTerrain* t, uint32_t x, uint32_t y) {
    return t->intensity[y * (t->dims.x + 1) + x];
}

void TrnLightCells(MapTerrain* t, const TrnChunk* c, uint32_t level, uint32_t row0, uint32_t rows) {
    TrnTexState& tex = t->runtime->tex;
    const uint32_t n = 8 >> level, side = 256 >> level;
    const uint32_t chunk = c->coord.y * t->chunkDims.x + c->coord.x;
    // Each chunk has 128 mask bytes: 32 rows of 4 bytes, one bit per cell, highest bit leftmost.
    const uint8_t* mask = t->cellMasks.Ptr() + 128 * chunk;
    for (uint32_t y = row0; y < row0 + rows; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            uint8_t* out = tex.work + size_t(y * n) * side + x * n;
            if ((mask[4 * y + x / 8] >> (7 - x % 8)) & 1) {
                for (uint32_t ty = 0; ty < n; ++ty)
                    std::memset(out + size_t(ty) * side, 0, n);
                continue;
            }
            const uint32_t X = 32 * c->coord.x + x, Y = 32 * c->coord.y + y;
            const int32_t a = TrnIntensity(t, X, Y), b = TrnIntensity(t, X + 1, Y);
            const int32_t cc = TrnIntensity(t, X, Y + 1), d = TrnIntensity(t, X + 1, Y + 1);
            const int32_t nn = int32_t(n);
            for (int32_t ty = 0; ty < nn; ++ty)
                for (int32_t tx = 0; tx < nn; ++tx) {
                    // The cell is two triangles sharing the diagonal from b to cc, and both
                    // formulas agree along it. Adding nn / 2 rounds to nearest: with nn = 2, a =
                    // 100 and b = 200, texel (1, 0) gets (200 + 1 + 100) / 2 = 150. At level 3 the
                    // single texel is just corner a.
                    const int32_t v =
                        tx + ty <= nn
                            ? (nn * a + nn / 2 + tx * (b - a) + ty * (cc - a)) / nn
                            : (nn * d + nn / 2 - (nn - tx) * (d - cc) - (nn - ty) * (d - b)) / nn;
                    uint32_t total;
                    const uint32_t w = TrnShadowWeight(tex.shadow, level, x, y, uint32_t(tx),
                                                       uint32_t(ty), &total);
                    // Light is scaled by the unshadowed share: 160 with w = 4 of 16 becomes 120,
                    // and full shadow gives 0.
                    out[size_t(ty) * side + uint32_t(tx)] =
                        uint8_t((total - w) * uint32_t(v) / total);
                }
        }
}

void TrnLightMapCompress(MapTerrain* t, uint32_t level) {
    TrnTexState& tex = t->runtime->tex;
    uint32_t side = 256 >> level;
    uint32_t levels = 0;
    // Levels stop at 4 x 4, one block: a side of 256 gives seven levels, a side of 32 gives four.
    for (uint32_t s = side; s >= 4; s /= 2)
        ++levels;
    TrnImageCreate(&tex.lightMap, TRN_FORMAT_DXT5, side, levels);
    std::vector<uint8_t> current(tex.work, tex.work + side * side), next;
    // Runs on through all levels without a reset, so the blocks must be written in the order that
    // TrnImageLevelOffset assumes.
    uint8_t* block = tex.lightMap.bits.Ptr();
    for (uint32_t l = 0; l < levels; ++l, side /= 2) {
        const uint32_t half = side / 2;
        next.assign(size_t(half) * half, 0);
        for (uint32_t by = 0; by < side / 4; ++by)
            for (uint32_t bx = 0; bx < side / 4; ++bx, block += 16) {
                uint8_t values[16];
                for (uint32_t j = 0; j < 4; ++j)
                    std::memcpy(values + 4 * j, &current[size_t(4 * by + j) * side + 4 * bx], 4);
                TrnLightMapEncodeBlock(values, t->shadowColor, block);
                for (uint32_t j = 0; j < 2; ++j)
                    for (uint32_t i = 0; i < 2; ++i) {
                        // Top left of a 2 x 2 group in the 4-wide block. The next level averages
                        // these unencoded values, so encoding losses do not build up from level to
                        // level.
                        const uint8_t* q = values + 8 * j + 2 * i;
                        next[size_t(2 * by + j) * half + 2 * bx + i] =
                            uint8_t((q[0] + q[1] + q[4] + q[5]) >> 2);
                    }
            }
        current.swap(next);
    }
}

} // namespace

// Sums the sizes of the levels before this one, so passing the level count gives the whole image's
// size. For DXT5 with side 32, level 2 starts at 64 * 16 + 16 * 16 = 1280.
uint32_t TrnImageLevelOffset(const TrnImage& image, uint32_t level) {
    const uint32_t blockBytes = image.format == TRN_FORMAT_DXT1 ? 8 : 16;
    uint32_t offset = 0;
    for (uint32_t l = 0, side = image.side; l < level; ++l, side /= 2) {
        const uint32_t blocks = side >= 4 ? side / 4 : 1;
        offset += blocks * blocks * blockBytes;
    }
    return offset;
}

void TrnImageMove(TrnImage* from, TrnImage* to) {
    to->format = from->format;
    to->side = from->side;
    to->levels = from->levels;
    to->bits.Reallocate(0, 0);
    // Hands the bits over by swapping, without copying the pixels.
    to->bits.Swap(from->bits);
    from->Clear();
}

void TrnImageCreate(TrnImage* image, uint32_t format, uint32_t side, uint32_t levels) {
    image->format = format;
    image->side = side;
    image->levels = levels;
    // The size is computed from format and side, so both must be set before this.
    image->bits.SetCount(TrnImageLevelOffset(*image, levels));
    std::memset(image->bits.Ptr(), 0, image->bits.Count());
}

void TrnLightMapEncodeBlock(const uint8_t values[16], uint16_t shadowColor, uint8_t out[16]) {
    uint8_t lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
        lo = values[i] < lo ? values[i] : lo;
        hi = values[i] > hi ? values[i] : hi;
    }
    const uint32_t range = uint32_t(hi - lo);
    // 16.16 fixed point that maps the block's range onto 0..7; a flat block gets 0 rather than a
    // division by zero. For range 105 the scale is 4369, so a value 49 above lo gives q = 3 and
    // alpha index 4.
    const uint32_t scale = range ? 0x70000 / range : 0;
    // Alpha is inverted light, so the darkest value gives the larger first endpoint. That order
    // selects DXT5's eight-alpha mode; in a flat block the endpoints are equal and every index is
    // 0, which reads the first endpoint.
    out[0] = uint8_t(255 - lo);
    out[1] = uint8_t(255 - hi);
    uint64_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        const uint32_t q = ((uint32_t(values[i]) - lo) * scale + 0x8000) >> 16;
        indices |= uint64_t(TRN_ALPHA_INDEX[q & 7]) << (3 * i);
    }
    for (int i = 0; i < 6; ++i)
        out[2 + i] = uint8_t(indices >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        // Both colour endpoints are the shadow colour and the colour indices are 0, so every texel
        // has that colour and only alpha varies.
        out[8 + 2 * i] = uint8_t(shadowColor);
        out[9 + 2 * i] = uint8_t(shadowColor >> 8);
    }
    std::memset(out + 12, 0, 4);
}

void TerrainLightRect(MapTerrain* t, const Rect2u& r) {
    ASSERTMSG(r.x1 <= t->dims.x + 1 && r.y1 <= t->dims.y + 1 && r.x0 <= r.x1 && r.y0 <= r.y1,
              "rect inside the vertex grid");
    const float light[3] = {std::cos(t->elevation), 0, std::sin(t->elevation)};
    for (uint32_t y = r.y0; y < r.y1; ++y)
        for (uint32_t x = r.x0; x < r.x1; ++x) {
            const float hc = t->Height(x, y);
            // Upper and left neighbours may lie outside the rectangle, so their heights must be
            // current too. At the grid's edge the vertex's own height stands in.
            const float hu = y > 0 ? t->Height(x, y - 1) : hc;
            const float hl = x > 0 ? t->Height(x - 1, y) : hc;
            // The rectangle's last column and row light themselves from their own height.
            const float hr = x + 1 < r.x1 ? t->Height(x + 1, y) : hc;
            const float hd = y + 1 < r.y1 ? t->Height(x, y + 1) : hc;
            t->intensity[y * (t->dims.x + 1) + x] =
                TerrainVertexIntensity(hc, hu, hl, hr, hd, light);
        }
}

bool TerrainShadowStep(MapTerrain* t, TrnTask* task, int64_t* allowance) {
    if (!TrnLightCharge(allowance, TRN_SHADOW_STEP_COST))
        return false;
    uint8_t* shadow = t->runtime->tex.shadow;
    // A failed decode may leave bits from an earlier chunk or a partial result in the shared
    // buffer. Clearing it means no shadow, and the task still moves on.
    if (!TerrainDecodeChunkShadow(t, task->coord.x, task->coord.y, shadow)) {
        std::memset(shadow, 0, TERRAIN_SHADOW_BYTES);
        LogMsg(LOG_ERROR, "Shadow decompression failure");
    }
    task->phase = 2;
    task->step = 0;
    return true;
}

bool TerrainLightMapStep(MapTerrain* t, TrnTask* task, int64_t* allowance) {
    const TrnChunk* c = TrnGridGet(&t->runtime->grid, task->coord);
    ASSERTMSG(c, "chunk");
    const uint32_t level = TrnLightLevel(c);
    // Tested before the assertion below, which would reject this marker value.
    if (task->step == TRN_COMPRESS_STEP) {
        if (!TrnLightCharge(allowance, TRN_COMPRESS_COST[level]))
            return false;
        TrnLightMapCompress(t, level);
        task->step = 0;
        task->phase = c->Test(CHUNK_FLAG_HIGH_DETAIL) ? 5 : 3;
        return true;
    }
    ASSERTMSG(task->step < TRN_LIGHT_STEPS[level],
              "No valid case for switch variable 'task->step'");
    if (!TrnLightCharge(allowance, TRN_LIGHT_STEP_COST[level]))
        return false;
    // At level 0 this is 16, so step 1 starts at cell row 16.
    const uint32_t rows = 32 / TRN_LIGHT_STEPS[level];
    TrnLightCells(t, c, level, rows * task->step, rows);
    task->step = task->step + 1 == TRN_LIGHT_STEPS[level] ? TRN_COMPRESS_STEP : task->step + 1;
    return true;
}

void TerrainFreeStageImages(MapTerrain* t) {
    t->runtime->tex.lightMap.Clear();
    t->runtime->tex.loRes.Clear();
}

namespace {

void TrnLightRequireClient(const MapTerrain* t) {
    ASSERTMSG(t, "terrainPtr");
    ASSERTMSG(t->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
}

} // namespace

void TerrainSetAmbientLevel(MapTerrain* t, float value) {
    TrnLightRequireClient(t);
    t->ambient = value;
    TerrainRetextureWindow(t, 2);
}

void TerrainSetDiffuseLevel(MapTerrain* t, float value) {
    TrnLightRequireClient(t);
    t->diffuse = value;
    TerrainRetextureWindow(t, 2);
}

void TerrainSetLightElevation(MapTerrain* t, float angle) {
    TrnLightRequireClient(t);
    t->elevation = angle;
    TerrainRetextureWindow(t, 2);
}

// The colour is written into every light map block, so existing maps keep the old one until they
// are rebuilt.
void TerrainSetShadowColour565(MapTerrain* t, uint16_t value) {
    TrnLightRequireClient(t);
    t->shadowColor = value;
    TerrainRetextureWindow(t, 2);
}

// The top byte of the colour is ignored. 0xFF102030 is (16, 32, 48) with a peak of about 0.188, so
// it scales to (13, 26, 38) and packs as 2, 6, 5. Scaling all channels by one factor keeps the
// hue, and black skips the division.
uint16_t TerrainShadowColour565(uint32_t colour) {
    int32_t c[3] = {int32_t((colour >> 16) & 0xFF), int32_t((colour >> 8) & 0xFF),
                    int32_t(colour & 0xFF)};
    const int32_t top = c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
    const float m = float(top) / 255.0f;
    // Shadows are never brighter than 15% grey.
    if (m > 0.15f)
        for (int32_t& v : c)
            v = int32_t(std::lround(float(v) * (0.15f / m)));
    return uint16_t((((c[0] * 31 + 128) / 255) << 11) | (((c[1] * 63 + 128) / 255) << 5) |
                    ((c[2] * 31 + 128) / 255));
}

void TerrainSetShadowColour(MapTerrain* t, uint32_t colour) {
    TerrainSetShadowColour565(t, TerrainShadowColour565(colour));
}

bool TerrainGetLightSample(MapTerrain* t, float x, float y, TerrainLightSample* sample) {
    *sample = TerrainLightSample{Coord2u{0, 0}, 0, 0, 0};
    // A server terrain has no light maps; the comparisons also turn NaN away.
    if (!t || t->type != TERRAIN_TYPE_CLIENT)
        return false;
    const TerrainRect& r = t->rect;
    if (!(x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1))
        return false;
    // Chunks are 3072 units wide and their rows count downwards from r.y1, so v grows as y falls.
    const float u = (x - r.x0) / 3072.0f, v = (r.y1 - y) / 3072.0f;
    const float fu = std::floor(u), fv = std::floor(v);
    // The rectangle test admits y == r.y0, where v can equal the number of chunk rows, one past
    // the last.
    if (!(fu < float(t->chunkDims.x) && fv < float(t->chunkDims.y)))
        return false;
    const Coord2u chunk{uint32_t(fu), uint32_t(fv)};
    TerrainChunkImages images;
    if (!TerrainGetChunkImages(t, chunk, TERRAIN_PLAN_LIGHT, &images))
        return false;
    // A 256-texel map is read at its level 2 and a 128-texel one at its level 1, both 64 wide;
    // coarser maps are read at their own full size.
    const uint32_t level = images.level;
    // Finer light maps are read at a coarser level, so every level answers at about 64 texels.
    *sample = TerrainLightSample{chunk, u - fu, v - fv, level > 1 ? 0 : 2 - level};
    return true;
}
