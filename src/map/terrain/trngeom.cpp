// Chunk geometry: per-box error and peak fields for the level of detail, the 33 x 33 vertices of
// a normal chunk and the per-cell vertices of a high-detail one.
#include "base/rtl/err.h"
#include "base/rtl/math.h"
#include "map/terrain/trn_local.h"

#include <cmath>

namespace {

// col and row go up to 32, which is the first column or row of the next chunk, so neighbouring
// chunks share their edge samples.
float TrnSample(const MapTerrain* t, const TrnChunk* c, uint32_t col, uint32_t row) {
    return t->Height(32 * c->coord.x + col, 32 * c->coord.y + row);
}

// Error bytes from outside data: NaN or huge sums end at the limit instead of a bad cast.
uint8_t TrnErrorByte(float v) {
    // The test is a negated less-than because a comparison with NaN is false. From 254.5 up,
    // rounding would reach 255 anyway.
    if (!(v < 254.5f))
        return 255;
    return uint8_t(MathRoundToInt(v < 0 ? 0 : v));
}

// Rows count down from the top edge y1, so world y falls as row grows.
void TrnWorldPosition(const MapTerrain* t, Coord2u coord, uint32_t col, uint32_t row,
                      float out[3]) {
    out[0] = t->rect.x0 + float(32 * coord.x + col) * XY_DIST;
    out[1] = t->rect.y1 - float(32 * coord.y + row) * XY_DIST;
    out[2] = t->Height(32 * coord.x + col, 32 * coord.y + row);
}

} // namespace

// Measures how far the samples of each box lie from the two triangles spanned by its four corners.
// The squared distances are summed and the root is divided by the sample count. A NaN height
// carries through the sums and ends as error 255.
void TerrainComputeBoxErrors(const MapTerrain* t, TrnChunk* c) {
    const TrnTables& tables = TrnGetTables();
    for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b) {
        const TrnBoxInfo& box = tables.box[b];
        const uint32_t s = box.side;
        auto point = [&](uint32_t i, uint32_t j, float p[3]) {
            p[0] = 96.0f * float(i);
            p[1] = -96.0f * float(j);
            p[2] = TrnSample(t, c, box.x + i, box.y + j);
        };
        float tl[3], tr[3], bl[3], br[3];
        point(0, 0, tl);
        point(s, 0, tr);
        point(0, s, bl);
        point(s, s, br);
        float plane[2][4];
        // Both triangles share the diagonal from bl to tr. The sign of their normals does not
        // matter, since distances are squared.
        const float* corners[2][3] = {{tl, tr, bl}, {bl, tr, br}};
        for (int k = 0; k < 2; ++k) {
            const float* p0 = corners[k][0];
            const float* p1 = corners[k][1];
            const float* p2 = corners[k][2];
            const float u[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
            const float v[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
            float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                          u[0] * v[1] - u[1] * v[0]};
            const float len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            // The table forms, so that every client derives the same error bytes.
            const float inv = len2 > 0 ? MathRecipSqrt(len2) : 0.0f;
            for (float& x : n)
                x *= inv;
            plane[k][0] = n[0];
            plane[k][1] = n[1];
            plane[k][2] = n[2];
            plane[k][3] = -(n[0] * p1[0] + n[1] * p1[1] + n[2] * p1[2]);
        }
        float e = 0;
        for (uint32_t j = 0; j <= s; ++j)
            for (uint32_t i = 0; i <= s; ++i) {
                float p[3];
                point(i, j, p);
                // Samples on the diagonal go to the first triangle, so each sample is counted
                // once.
                const float* q = plane[i + j <= s ? 0 : 1];
                const float d = q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3];
                e += d * d;
            }
        const float n = float((s + 1) * (s + 1));
        // With s = 2, flat corners and only the centre raised by 100, e is 10000 and n is 9, so 4
        // * 100 / 9 is about 44.4 and is stored as 44.
        c->error[b] = TrnErrorByte(4.0f * MathSqrt(e) * MathRecip(n));
    }
}

void TerrainComputePeaks(const MapTerrain* t, TrnChunk* c) {
    const TrnTables& tables = TrnGetTables();
    float lowest[TRN_SPLIT_BOXES];
    float lo = INFINITY, hi = -INFINITY;
    for (uint32_t row = 0; row <= 32; ++row)
        for (uint32_t col = 0; col <= 32; ++col) {
            const float h = TrnSample(t, c, col, row);
            lo = h < lo ? h : lo;
            hi = h > hi ? h : hi;
        }
    c->heightMin = lo;
    c->heightMax = hi;
    // Boxes from 85 on are the leaves, each covering 3 x 3 samples. The vertex kept in peak is the
    // one with the lowest height; the strict comparison lets the first in row order win a tie.
    for (uint32_t b = 85; b < TRN_SPLIT_BOXES; ++b) {
        const TrnBoxInfo& box = tables.box[b];
        uint32_t best = box.y * 33u + box.x;
        float bestH = TrnSample(t, c, box.x, box.y);
        for (uint32_t j = 0; j < 3; ++j)
            for (uint32_t i = 0; i < 3; ++i) {
                const float h = TrnSample(t, c, box.x + i, box.y + j);
                if (h < bestH) {
                    bestH = h;
                    best = (box.y + j) * 33u + box.x + i;
                }
            }
        lowest[b] = bestH;
        c->peak[b] = tables.vertexAt[best];
    }
    // The children of box b are 4b + 1 to 4b + 4, so box 84 reaches up to 340. Going from 84 down
    // to 0 means the children are settled before their parent takes over the lowest one's height
    // and vertex.
    for (uint32_t b = 85; b-- > 0;) {
        uint32_t pick = 4 * b + 1;
        for (uint32_t k = 1; k < 4; ++k)
            if (lowest[4 * b + 1 + k] < lowest[pick])
                pick = 4 * b + 1 + k;
        lowest[b] = lowest[pick];
        c->peak[b] = c->peak[pick];
    }
}

// Takes the height differences across the vertex and leaves the vector unnormalised. With cells 96
// wide and a rise of 96 per cell in x, hr - hl is 192 and the result is (2, 0, -2). On the map
// edge the missing neighbour is replaced by the vertex itself, which halves a steady slope there.
void TerrainVertexNormal(const MapTerrain* t, uint32_t x, uint32_t y, float out[3]) {
    const float h = t->Height(x, y);
    const float hr = x + 1 <= t->dims.x ? t->Height(x + 1, y) : h;
    const float hl = x >= 1 ? t->Height(x - 1, y) : h;
    const float hu = y >= 1 ? t->Height(x, y - 1) : h;
    const float hd = y + 1 <= t->dims.y ? t->Height(x, y + 1) : h;
    out[0] = (hr - hl) / 96.0f;
    out[1] = (hu - hd) / 96.0f;
    out[2] = -2.0f;
}

void TerrainBuildVertices(MapTerrain* t, Coord2u coord) {
    TrnUpdateState& u = t->runtime->update;
    // The scratch vertices are reused while the chunk stays the same, so after a height change
    // scratchValid must be cleared or the old vertices remain.
    if (u.scratchValid && u.scratchCoord.x == coord.x && u.scratchCoord.y == coord.y)
        return;
    const TrnTables& tables = TrnGetTables();
    for (uint32_t row = 0; row <= 32; ++row)
        for (uint32_t col = 0; col <= 32; ++col) {
            TrnVertex& v = u.scratch[tables.vertexAt[row * 33 + col]];
            TrnWorldPosition(t, coord, col, row, v.position);
            TerrainVertexNormal(t, 32 * coord.x + col, 32 * coord.y + row, v.normal);
            v.uv[0] = tables.lightmap[col];
            v.uv[1] = tables.lightmap[row];
        }
    u.scratchValid = true;
    u.scratchCoord = coord;
}

void TerrainBuildDetailVertices(MapTerrain* t, Coord2u coord) {
    TrnUpdateState& u = t->runtime->update;
    // The state owns this array and each call replaces it, so pointers into the earlier one become
    // invalid.
    delete[] u.high;
    u.high = new TrnHighVertex[TRN_HIGH_VERTICES]();
    // Computed once for the whole grid, because an inner grid point is a corner of four cells.
    float normals[TRN_VERTICES][3];
    for (uint32_t row = 0; row <= 32; ++row)
        for (uint32_t col = 0; col <= 32; ++col)
            TerrainVertexNormal(t, 32 * coord.x + col, 32 * coord.y + row, normals[row * 33 + col]);
    TrnTexState& tex = t->runtime->tex;
    TerrainComputeTileOrder(t, coord);
    // Seeding from the coordinates repeats the same random sequence whenever the chunk is rebuilt.
    // The loop draws one number per cell in row order, so a change to that order changes which
    // number a cell gets.
    tex.random.SetSeed((coord.x << 16) ^ coord.y);
    TrnHighVertex* v = u.high;
    for (uint32_t row = 0; row < 32; ++row)
        for (uint32_t col = 0; col < 32; ++col) {
            TrnLayer layers[3];
            const uint32_t count =
                TrnCellLayers(t, 32 * coord.x + col, 32 * coord.y + row,
                              tex.tileOrder[32 * row + col], tex.random.GetUnsigned(), layers);
            float uv[4][3][2];
            TrnCellCoords(t, layers, count, uv);
            for (uint32_t k = 0; k < 4; ++k, ++v) {
                // Bit 0 of k steps one column and bit 1 one row, so the corners come as top left,
                // top right, bottom left, bottom right.
                const uint32_t cc = col + (k & 1), cr = row + (k >> 1);
                TrnWorldPosition(t, coord, cc, cr, v->position);
                for (int i = 0; i < 3; ++i)
                    v->normal[i] = normals[cr * 33 + cc][i];
                // 0.03125 is 1/32, so the first coordinate set runs from 0 to 1 across the chunk.
                v->uv[0][0] = float(cc) * 0.03125f;
                v->uv[0][1] = float(cr) * 0.03125f;
                for (uint32_t set = 0; set < 3; ++set) {
                    v->uv[1 + set][0] = uv[k][set][0];
                    v->uv[1 + set][1] = uv[k][set][1];
                }
            }
        }
}
