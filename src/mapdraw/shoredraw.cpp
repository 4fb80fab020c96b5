/*
 * Draws the moving waves along a map's shore as textured strips, kept in a grid of cells that
 * follows the shore's window. ShoreDraw first moves the grid, freeing cells that left and building
 * strips for those that entered, then sets the waves for the shore's time and lists the models of
 * the visible cells. A built cell has one model with a submodel per drawn chain, and a duplicate
 * that runs half a period apart. The ShoreDrawing hung on the shore owns these models, the texture
 * sizes read so far and the choice of material until ShoreDrawRelease.
 */
#include "mapdraw/shoredraw.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "gr/grdevice.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/teximage.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "mapdraw/scenedraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr uint32_t SHORE_OUTER_COLOR = 0x00FFFFFF; // white, transparent
constexpr float SHORE_PI = 3.14159265358979f;

// Shared by all strips, so the vertex limit is reported once per run instead of for each cell that
// meets it.
std::atomic<bool> s_shoreIndexLimitLogged;

// The far sides are excluded, so a point on the border of two cells belongs to one of them and its
// segment is not drawn twice.
bool ShoreInCell(const Rect2f& r, const Coord2f& p) {
    return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1;
}

// Adds the outer vertex first, then the edge vertex; the index pattern and the facing test in
// ShoreBuildStripGeometry rely on that order. Texture v is 1 on the outer side and 0 at the chain,
// while u runs along it.
void ShoreEmitPair(ShoreStrip* s, const Coord2f& p, const Coord2f& n, float length, float zEdge,
                   float zOuter, uint32_t edgeColor, float u) {
    s->vertices.push_back(
        {p.x + n.x * length, p.y + n.y * length, zOuter, SHORE_OUTER_COLOR, u, 1});
    s->vertices.push_back({p.x, p.y, zEdge, edgeColor, u, 0});
}

// The two-stage material, or none when the renderer refused it.
HGrMaterial ShoreStagesMaterial(HGrTexture texture) {
    // One pass of two stages, of which only the first has a texture.
    const uint32_t bufferOp = 7, count = 2;
    const uint32_t args[2] = {3075, 12};
    const HGrTexture textures[2] = {texture, nullptr};
    const uint32_t colorOps[2] = {13, 13}, alphaOps[2] = {13, 13};
    const uint32_t flags[2] = {10496, 0};
    static const int32_t s_arrays[2] = {0, 0};
    return GrMaterialCreatePasses(1, &bufferOp, &count, count, args, textures, colorOps, alphaOps,
                                  flags, s_arrays, nullptr, 0x40, 6);
}

// Without a device nothing can be checked, so nothing is taken as drawable.
bool ShoreMaterialValid(HGrMaterial material) {
    return GrDeviceIsCreated() && GrDeviceValidateMaterial(nullptr, material);
}

// Returns a material the caller must close, or null. The first chain to come here with
// SHORE_MATERIAL_TRY_PASSES set tests the two-stage material for the whole drawing: the flag is
// cleared and SHORE_MATERIAL_PASSES_VALID records the result, so later chains skip the device
// check.
HGrMaterial ShoreMaterial(ShoreDrawing* drawing, const ShoreChain& chain) {
    HGrTexture texture = GrTextureCreateFromFile(chain.m_texture.c_str(), 0);
    HGrMaterial material = nullptr;
    if (drawing->materialFlags & (SHORE_MATERIAL_TRY_PASSES | SHORE_MATERIAL_PASSES_VALID)) {
        material = ShoreStagesMaterial(texture);
        if (drawing->materialFlags & SHORE_MATERIAL_TRY_PASSES) {
            drawing->materialFlags &= ~SHORE_MATERIAL_TRY_PASSES;
            if (material && ShoreMaterialValid(material)) {
                drawing->materialFlags |= SHORE_MATERIAL_PASSES_VALID;
            } else {
                if (material)
                    HandleClose(material);
                material = nullptr;
                drawing->materialFlags &= ~SHORE_MATERIAL_PASSES_VALID;
            }
        }
    }
    // Reached when the two-stage material was ruled out earlier, failed its test just now, or
    // could not be created for this chain.
    if (!material) {
        const uint32_t op = 7, mode = 0x2962;
        material = GrMaterialCreate(1, &texture, &op, &mode, nullptr, nullptr, 0x40, 6);
    }
    if (texture)
        HandleClose(texture);
    return material;
}

// The world transform: the strips' own positions, lowered by `offset`.
void ShoreSetWorld(HGrModel model, const Coord3f& offset) {
    // The push and pop leave the renderer's world transform as it was; the model takes its value
    // in between.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleOffset(GR_TRANSFORM_WORLD, Coord3f{1, 1, 1}, offset);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
}

// Leaves the cell empty, with no models and no periods, so it can be built again or freed twice
// without closing a handle a second time.
void ShoreFreeCell(ShoreCell* cell) {
    if (cell->modelA)
        HandleClose(cell->modelA);
    if (cell->modelB)
        HandleClose(cell->modelB);
    cell->modelA = cell->modelB = nullptr;
    cell->periods.clear();
}

// The chain pointers must point into shore.chains, because their offset there is the index of the
// cached texture size. Geosets, materials and periods are filled in step: entry g of each belongs
// to submodel g, which is how ShoreAnimate finds the period. A chain that is skipped must
// therefore be skipped before the first of the three is added.
void ShoreBuildCell(ShoreDrawing* drawing, const MapShore& shore, ShoreCell* cell,
                    const std::vector<ShoreChain*>& chains, const Rect2f& rect) {
    ShoreFreeCell(cell);
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    for (ShoreChain* chain : chains) {
        uint32_t width, height;
        ShoreChainTextureDims(drawing, *chain, uint32_t(chain - shore.chains.data()), &width,
                              &height);
        HGrGeoset geoset =
            ShoreBuildStrip(rect, uint32_t(chain->points.size()), chain->points.data(),
                            chain->height, chain->loop, width, chain->alpha);
        if (!geoset)
            continue;
        // A strip the renderer gives no material is not drawn.
        HGrMaterial material = ShoreMaterial(drawing, *chain);
        if (!material) {
            HandleClose(geoset);
            continue;
        }
        geosets.push_back(geoset);
        materials.push_back(material);
        // A frequency too small for its period to be a number shows a still wave.
        const float period = chain->frequency != 0 ? 1.0f / chain->frequency : 0.0f;
        // A frequency of 0.25 gives a period of 4. One of 1e-39 would give infinity, stored as 0,
        // which ShoreAnimate reads as a wave that stands still.
        cell->periods.push_back(std::isfinite(period) ? period : 0.0f);
    }
    if (!geosets.empty()) {
        cell->modelA = GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials.data(),
                                     nullptr, nullptr);
        cell->modelB = cell->modelA ? GrModelDuplicate(cell->modelA) : nullptr;
        // A cell has both models or neither; ShoreAnimate and ShoreDraw test modelA alone and then
        // use modelB.
        if (!cell->modelB && cell->modelA) {
            HandleClose(cell->modelA);
            cell->modelA = nullptr;
        }
    }
    // These handles are closed whether or not the model was made.
    for (size_t i = 0; i < geosets.size(); ++i) {
        HandleClose(geosets[i]);
        HandleClose(materials[i]);
    }
    if (!cell->modelA) {
        cell->periods.clear();
        return;
    }
    ShoreSetWorld(cell->modelA, Coord3f{0, 0, 0});
    ShoreSetWorld(cell->modelB, Coord3f{0, 0, 0});
}

bool ShoreRectEmpty(const ShoreCellRect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

bool ShoreRectHas(const ShoreCellRect& r, int32_t x, int32_t y) {
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

// Finds the place of a map cell in the grid, row by row from gridOrigin, or null when it lies
// outside. The answer depends on the current origin, so a cell must be looked up with the origin
// it was stored under.
ShoreCell* ShoreSlot(ShoreDrawing* drawing, int32_t x, int32_t y) {
    const int32_t dx = x - drawing->gridOrigin.x, dy = y - drawing->gridOrigin.y;
    if (dx < 0 || dy < 0 || dx >= SHORE_GRID_DIMS || dy >= SHORE_GRID_DIMS)
        return nullptr;
    return &drawing->m_grid[size_t(dy * SHORE_GRID_DIMS + dx)];
}

void ShoreBuildMapCell(ShoreDrawing* drawing, MapShore* shore, int32_t x, int32_t y) {
    ShoreCell* cell = ShoreSlot(drawing, x, y);
    if (!cell)
        return;
    std::vector<ShoreChain*> chains;
    ShoreCellChains(shore, x, y, &chains);
    ShoreBuildCell(drawing, *shore, cell, chains, ShoreCellWorldRect(shore, x, y));
}

// Frees the cells that left the shore's window, keeps the others in their places relative to
// the new origin, and builds those that entered.
void ShoreMoveWindow(ShoreDrawing* drawing, MapShore* shore) {
    // Both rectangles exclude their far sides. When the window goes from x 0..4 to 1..5, column 0
    // is freed, columns 1 to 3 move one place down in the grid and column 4 is built.
    const ShoreCellRect from = drawing->window, to = shore->window;
    if (from.x0 == to.x0 && from.y0 == to.y0 && from.x1 == to.x1 && from.y1 == to.y1)
        return;
    const ShoreCellRect overlap{std::max(from.x0, to.x0), std::max(from.y0, to.y0),
                                std::min(from.x1, to.x1), std::min(from.y1, to.y1)};
    const bool overlaps = !ShoreRectEmpty(from) && !ShoreRectEmpty(to) && !ShoreRectEmpty(overlap);
    // This has to run while gridOrigin is still the old one, or ShoreSlot would free the wrong
    // cells.
    for (int32_t y = from.y0; y < from.y1; ++y)
        for (int32_t x = from.x0; x < from.x1; ++x)
            if (!overlaps || !ShoreRectHas(overlap, x, y))
                if (ShoreCell* cell = ShoreSlot(drawing, x, y))
                    ShoreFreeCell(cell);
    std::array<ShoreCell, SHORE_GRID_DIMS * SHORE_GRID_DIMS> grid;
    const Coord2i origin{to.x0, to.y0};
    if (overlaps)
        for (int32_t y = overlap.y0; y < overlap.y1; ++y)
            for (int32_t x = overlap.x0; x < overlap.x1; ++x) {
                ShoreCell* old = ShoreSlot(drawing, x, y);
                // Never negative, since the overlap starts at or after the new window's corner;
                // only the upper bound needs a test.
                const int32_t dx = x - origin.x, dy = y - origin.y;
                if (old && dx < SHORE_GRID_DIMS && dy < SHORE_GRID_DIMS)
                    grid[size_t(dy * SHORE_GRID_DIMS + dx)] = std::move(*old);
            }
    // The new origin goes in together with the new grid, before the building below, which looks up
    // its slots through it.
    drawing->m_grid = std::move(grid);
    drawing->gridOrigin = origin;
    for (int32_t y = to.y0; y < to.y1; ++y)
        for (int32_t x = to.x0; x < to.x1; ++x)
            if (!overlaps || !ShoreRectHas(overlap, x, y))
                ShoreBuildMapCell(drawing, shore, x, y);
    drawing->window = to;
}

void ShoreAnimate(ShoreDrawing* drawing, const MapShore& shore) {
    // The first colour byte lands lowest: {1, 2, 3} becomes 0x030201. The top byte stays free for
    // the alpha added per wave.
    const uint32_t rgb =
        uint32_t(shore.waveColor[2]) << 16 | uint32_t(shore.waveColor[1]) << 8 | shore.waveColor[0];
    const float t = shore.time;
    for (ShoreCell& cell : drawing->m_grid) {
        if (!cell.modelA)
            continue;
        // A positive height offset counts as 0, so the strips are lowered but never raised.
        const Coord3f lower{0, 0, std::min(shore.heightOffset, 0.0f)};
        ShoreSetWorld(cell.modelA, lower);
        ShoreSetWorld(cell.modelB, lower);
        for (size_t g = 0; g < cell.periods.size(); ++g) {
            const float period = cell.periods[g];
            float phase[2] = {0.5f, 0.5f};
            if (period != 0) {
                // The second model runs half a period ahead. With a period of 4 and a time of 5
                // the quotients are 1.25 and 1.75, giving phases 0.25 and 0.75. The check after
                // this is written as a negation so that NaN fails it too.
                const float a = t / period, b = (t + period / 2) / period;
                phase[0] = a - std::floor(a);
                phase[1] = b - std::floor(b);
                // A clock far past the period loses the fraction: hold the still wave.
                for (float& p : phase)
                    if (!(p >= 0 && p < 1))
                        p = 0.5f;
            }
            for (int m = 0; m < 2; ++m) {
                float alpha, slide;
                ShoreWaveState(phase[m], &alpha, &slide);
                const float scale[2] = {1, 1};
                // The slide moves the texture across the strip, from -1 at slide 0 to 0.0625 at
                // slide 1. The second model is also shifted by -0.65 along the shore, so the two
                // waves do not show the same stretch of texture side by side.
                const float offset[2] = {m ? -0.65f : 0.0f, slide * 1.0625f - 1};
                HGrModel model = m ? cell.modelB : cell.modelA;
                MapDrawTextureTransform(model, uint32_t(g), scale, offset);
                // The clamp keeps a slightly negative alpha, possible from rounding near the end
                // of a wave, out of the unsigned conversion. A still wave has alpha 0.9, which
                // gives 229.
                const float a255 = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
                const uint32_t color = uint32_t(std::floor(a255)) << 24 | rgb;
                GrModelSetSubmodelColor(model, uint32_t(g), &color);
            }
        }
    }
}

} // namespace

// Returns the unit normal at point a, to the left of the chain's direction: a chain running along
// +x gives (0, 1). Segment perpendiculars are summed at full length, so longer segments weigh
// more. If they cancel out or all points coincide the result is (0, 0), and the outer vertex then
// falls on the edge.
Coord2f ShoreChainNormal(uint32_t n, const Coord2f* p, bool loop, uint32_t a) {
    // With 2, the two segments before the point and the two after it count; with 1, only those
    // that meet at it. In a loop of 3 points the wider span would count one segment twice.
    const int32_t b = loop && n < 8 ? 1 : 2;
    float sx = 0, sy = 0;
    for (int32_t c = int32_t(a) - b; c <= int32_t(a) + b - 1; ++c) {
        int32_t i = c, j = c + 1;
        if (loop) {
            // The remainder of a negative number is negative in C++, so n is added and the
            // remainder taken again: in a loop of 5, index -1 becomes 4.
            i = ((i % int32_t(n)) + int32_t(n)) % int32_t(n);
            j = ((j % int32_t(n)) + int32_t(n)) % int32_t(n);
        } else if (i < 0 || j >= int32_t(n)) {
            continue;
        }
        sx += -(p[j].y - p[i].y);
        sy += p[j].x - p[i].x;
    }
    const float len = std::sqrt(sx * sx + sy * sy);
    if (!(len > 0))
        return {0, 0};
    return {sx / len, sy / len};
}

// Fills the strip with the segments whose first point lies in the cell. A segment that crosses the
// border is drawn whole by the cell it starts in. Returns false with nothing to draw: fewer than 2
// points, no segment starting here, or too many vertices.
bool ShoreBuildStripGeometry(const Rect2f& cell, uint32_t n, const Coord2f* p, float height,
                             bool loop, uint32_t textureWidth, float alpha, ShoreStrip* s) {
    s->vertices.clear();
    s->indices.clear();
    if (n < 2)
        return false;
    // The strip's width follows the texture's: 112 texels give 96 units. The same length divides
    // the distance along the chain, so u grows by 1 for every strip width.
    const float length = float(textureWidth) * 96.0f / 112.0f;
    // The outer side lies at half the edge's height: a height of -9 puts the edge at -10 and the
    // outer side at -5.
    const float zEdge = height - 1, zOuter = zEdge / 2;
    const uint32_t edgeColor = uint32_t(MathRoundToInt(alpha * 255.0f)) << 24 | 0xFFFFFF;
    const uint32_t segments = loop ? n : n - 1;
    float u = 0;
    for (uint32_t i = 0; i < segments; ++i) {
        if (!ShoreInCell(cell, p[i]))
            continue;
        const uint32_t next = (i + 1) % n;
        // The strip runs out to transparent at the ends of an open chain.
        ShoreEmitPair(s, p[i], ShoreChainNormal(n, p, loop, i), length, zEdge, zOuter,
                      !loop && i == 0 ? SHORE_OUTER_COLOR : edgeColor, u);
        const float dx = p[next].x - p[i].x, dy = p[next].y - p[i].y;
        u += std::sqrt(dx * dx + dy * dy) / length;
        // Index of this point's outer vertex. The quad also uses b + 2 and b + 3, which do not
        // exist yet: they come from the next segment's pair or from the closing pair below.
        const uint32_t b = uint32_t(s->vertices.size()) - 2;
        for (uint32_t k : {b, b + 3, b + 1, b, b + 2, b + 3})
            s->indices.push_back(uint16_t(k));
        // Closes a run where the chain ends or leaves the cell. A loop's last segment gets its own
        // pair at point 0 instead of reusing the first one, so u carries on rather than jumping
        // back to 0.
        if (i + 1 == segments || !ShoreInCell(cell, p[next])) {
            const Coord2f normal =
                next == i ? ShoreChainNormal(n, p, loop, i) : ShoreChainNormal(n, p, loop, next);
            ShoreEmitPair(s, p[next], normal, length, zEdge, zOuter,
                          !loop && next == n - 1 ? SHORE_OUTER_COLOR : edgeColor, u);
        }
        // Indices have 16 bits, so any that wrapped in the cast above are thrown away here with
        // the whole strip.
        if (s->vertices.size() > 0xFFFF) {
            if (s_shoreIndexLimitLogged.exchange(true) == false)
                LogMsg(LOG_ERROR, "Shore: a strip of more than %u vertices is not drawn", 0xFFFFu);
            s->vertices.clear();
            s->indices.clear();
            return false;
        }
    }
    if (s->vertices.empty())
        return false;
    // The second triangle of each segment decides its facing: one that faces down has its
    // first two vertices exchanged.
    for (size_t t = 3; t + 2 < s->indices.size(); t += 6) {
        // Here v0 and v1 are the outer vertices of both ends and v2 the edge vertex of the far
        // end. On a sharp bend the outer vertices can cross: (12, 96) and (8, 96) over an edge at
        // (10, 0) give 384 and are exchanged, while (0, 96) and (10, 96) give -960 and stay. The
        // vertices themselves change, so the next segment, which shares v1, is tested with the
        // result.
        ShoreVertex& v0 = s->vertices[s->indices[t]];
        ShoreVertex& v1 = s->vertices[s->indices[t + 1]];
        const ShoreVertex& v2 = s->vertices[s->indices[t + 2]];
        const float ax = v2.x - v1.x, ay = v2.y - v1.y;
        const float bx = v0.x - v1.x, by = v0.y - v1.y;
        if (ax * by - ay * bx > 0)
            std::swap(v0, v1);
    }
    return true;
}

// The caller closes the geoset. ShoreVertex must keep the layout the format names: position,
// diffuse colour, one uv pair.
HGrGeoset ShoreBuildStrip(const Rect2f& cell, uint32_t count, const Coord2f* points, float height,
                          bool loop, uint32_t textureWidth, float alpha) {
    ShoreStrip strip;
    if (!ShoreBuildStripGeometry(cell, count, points, height, loop, textureWidth, alpha, &strip))
        return nullptr;
    return GrGeosetCreate(uint32_t(strip.vertices.size()), MAP_GR_FVF_DIFFUSE_TEX1,
                          strip.vertices.data(), uint32_t(strip.indices.size()),
                          strip.indices.data(), 0);
}

void ShoreChainTextureDims(ShoreDrawing* drawing, const ShoreChain& chain, uint32_t index,
                           uint32_t* width, uint32_t* height) {
    if (drawing->textureDims.size() <= index)
        drawing->textureDims.resize(size_t(index) + 1, Coord2u{0, 0});
    Coord2u& dims = drawing->textureDims[index];
    // A width of 0 marks a size not read yet. A failed read stores the default size, so the file
    // is not tried, nor the error logged, again for this chain.
    if (!dims.x) {
        Coord2u read{0, 0};
        if (!GrImageLoadFile(chain.m_texture.c_str(), nullptr, nullptr, nullptr, &read, nullptr) ||
            read.x == 0) {
            LogMsg(LOG_ERROR, "Could not get texture dimensions for shore texture.\n");
            read = Coord2u{SHORE_DEFAULT_TEXTURE_SIZE, SHORE_DEFAULT_TEXTURE_SIZE};
        }
        dims = read;
    }
    *width = dims.x;
    *height = dims.y;
}

void ShoreWaveState(float c, float* alpha, float* slide) {
    if (c < 0.5f) {
        *alpha = std::pow(2 * c, 8.0f) * 0.4f + 0.5f;
        *slide = std::sin(c * SHORE_PI);
    } else {
        *alpha = std::cos((c - 0.5f) * SHORE_PI) * 0.9f;
        *slide = std::cos((c - 0.5f) * SHORE_PI / 2);
    }
}

void ShoreDraw(MapShore* shore, const uint32_t* visibleRows, CArray<uintptr_t>* out) {
    if (!shore)
        return;
    if (!shore->drawing)
        shore->drawing = new ShoreDrawing;
    ShoreDrawing* drawing = shore->drawing;
    // The window must move first, so that cells built in this call get their height, phase and
    // colour before they are listed.
    ShoreMoveWindow(drawing, shore);
    ShoreAnimate(drawing, *shore);
    const ShoreCellRect& w = drawing->window;
    for (int32_t y = w.y0; y < w.y1; ++y)
        for (int32_t x = w.x0; x < w.x1; ++x) {
            ShoreCell* cell = ShoreSlot(drawing, x, y);
            if (!cell || !cell->modelA || !ShoreCellVisible(shore, x, y, visibleRows))
                continue;
            // The handles are lent: the drawing still owns them, and they end when their cell
            // leaves the window or the drawing is released.
            out->Add(reinterpret_cast<uintptr_t>(cell->modelA));
            out->Add(reinterpret_cast<uintptr_t>(cell->modelB));
        }
}

// Accepts null for a shore that was never drawn. The pointer held by the shore is not cleared
// here.
void ShoreDrawRelease(ShoreDrawing* drawing) {
    if (!drawing)
        return;
    for (ShoreCell& cell : drawing->m_grid)
        ShoreFreeCell(&cell);
    delete drawing;
}
