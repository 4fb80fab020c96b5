#include "base/rtl/log.h"
#include "map/mapgr.h"
#include "map/shore/shore.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr uint32_t SHORE_OUTER_COLOR = 0x00FFFFFF; // white, transparent
constexpr float SHORE_PI = 3.14159265358979f;

std::atomic<bool> s_shoreIndexLimitLogged;

bool ShoreInCell(const Rect2f& r, const Coord2f& p) {
    return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1;
}

void ShoreEmitPair(ShoreStrip* s, const Coord2f& p, const Coord2f& n, float length, float zEdge,
                   float zOuter, uint32_t edgeColor, float u) {
    s->vertices.push_back(
        {p.x + n.x * length, p.y + n.y * length, zOuter, SHORE_OUTER_COLOR, u, 1});
    s->vertices.push_back({p.x, p.y, zEdge, edgeColor, u, 0});
}

// The two-stage material, or 0 when the device refused it.
uintptr_t ShoreStagesMaterial(uintptr_t texture) {
    MapGrStages st{};
    st.bufferOp = 7;
    st.count = 2;
    st.args[0] = 3075, st.args[1] = 12;
    st.textures[0] = texture;
    st.colorOps[0] = st.colorOps[1] = 13;
    st.alphaOps[0] = st.alphaOps[1] = 13;
    st.flags[0] = 10496;
    static const int32_t s_arrays[2] = {0, 0};
    st.arrays = s_arrays;
    st.materialFlags = 0x40;
    st.sortOrder = 6;
    return MapGr().materialStages(st);
}

uintptr_t ShoreMaterial(MapShore* shore, const ShoreChain& chain) {
    const MapGrServices& gr = MapGr();
    const uintptr_t texture = gr.textureFromFile(chain.m_texture);
    uintptr_t material = 0;
    if (shore->materialFlags & (SHORE_MATERIAL_TRY_PASSES | SHORE_MATERIAL_PASSES_VALID)) {
        material = ShoreStagesMaterial(texture);
        if (shore->materialFlags & SHORE_MATERIAL_TRY_PASSES) {
            shore->materialFlags &= ~SHORE_MATERIAL_TRY_PASSES;
            if (material && gr.materialValidate(material)) {
                shore->materialFlags |= SHORE_MATERIAL_PASSES_VALID;
            } else {
                if (material)
                    gr.close(material);
                material = 0;
                shore->materialFlags &= ~SHORE_MATERIAL_PASSES_VALID;
            }
        }
    }
    if (!material) {
        MapGrLayers layers{};
        layers.count = 1;
        layers.textures[0] = texture;
        layers.texOps[0] = 7;
        layers.modes[0] = 0x2962;
        layers.materialFlags = 0x40;
        layers.sortOrder = 6;
        material = gr.materialLayers(layers);
    }
    if (texture)
        gr.close(texture);
    return material;
}

} // namespace

Coord2f ShoreChainNormal(uint32_t n, const Coord2f* p, bool loop, uint32_t a) {
    const int32_t b = loop && n < 8 ? 1 : 2;
    float sx = 0, sy = 0;
    for (int32_t c = int32_t(a) - b; c <= int32_t(a) + b - 1; ++c) {
        int32_t i = c, j = c + 1;
        if (loop) {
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

bool ShoreBuildStripGeometry(const Rect2f& cell, uint32_t n, const Coord2f* p, float height,
                             bool loop, uint32_t textureWidth, float alpha, ShoreStrip* s) {
    s->vertices.clear();
    s->indices.clear();
    if (n < 2)
        return false;
    const float length = float(textureWidth) * 96.0f / 112.0f;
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
        const uint32_t b = uint32_t(s->vertices.size()) - 2;
        for (uint32_t k : {b, b + 3, b + 1, b, b + 2, b + 3})
            s->indices.push_back(uint16_t(k));
        if (i + 1 == segments || !ShoreInCell(cell, p[next])) {
            const Coord2f normal =
                next == i ? ShoreChainNormal(n, p, loop, i) : ShoreChainNormal(n, p, loop, next);
            ShoreEmitPair(s, p[next], normal, length, zEdge, zOuter,
                          !loop && next == n - 1 ? SHORE_OUTER_COLOR : edgeColor, u);
        }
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

uintptr_t ShoreBuildStrip(const Rect2f& cell, uint32_t count, const Coord2f* points, float height,
                          bool loop, uint32_t textureWidth, float alpha) {
    ShoreStrip strip;
    if (!ShoreBuildStripGeometry(cell, count, points, height, loop, textureWidth, alpha, &strip))
        return 0;
    return MapGr().geosetCreate(uint32_t(strip.vertices.size()), MAP_GR_FVF_DIFFUSE_TEX1,
                                strip.vertices.data(), uint32_t(strip.indices.size()),
                                strip.indices.data());
}

void ShoreChainTextureDims(ShoreChain* chain, uint32_t* width, uint32_t* height) {
    if (!chain->textureWidth) {
        uint32_t w = 0, h = 0;
        if (!MapGr().textureFileDims(chain->m_texture, &w, &h) || w == 0) {
            LogMsg(LOG_ERROR, "Could not get texture dimensions for shore texture.\n");
            w = h = SHORE_DEFAULT_TEXTURE_SIZE;
        }
        chain->textureWidth = w;
        chain->textureHeight = h;
    }
    *width = chain->textureWidth;
    *height = chain->textureHeight;
}

void ShoreFreeCell(ShoreCell* cell) {
    const MapGrServices& gr = MapGr();
    if (cell->modelA)
        gr.close(cell->modelA);
    if (cell->modelB)
        gr.close(cell->modelB);
    cell->modelA = cell->modelB = 0;
    cell->periods.clear();
}

void ShoreBuildCell(MapShore* shore, ShoreCell* cell, const std::vector<ShoreChain*>& chains,
                    const Rect2f& rect) {
    ShoreFreeCell(cell);
    const MapGrServices& gr = MapGr();
    std::vector<uintptr_t> geosets, materials;
    for (ShoreChain* chain : chains) {
        uint32_t width, height;
        ShoreChainTextureDims(chain, &width, &height);
        const uintptr_t geoset =
            ShoreBuildStrip(rect, uint32_t(chain->points.size()), chain->points.data(),
                            chain->height, chain->loop, width, chain->alpha);
        if (!geoset)
            continue;
        // A strip the renderer gives no material is not drawn.
        const uintptr_t material = ShoreMaterial(shore, *chain);
        if (!material) {
            gr.close(geoset);
            continue;
        }
        geosets.push_back(geoset);
        materials.push_back(material);
        // A frequency too small for its period to be a number shows a still wave.
        const float period = chain->frequency != 0 ? 1.0f / chain->frequency : 0.0f;
        cell->periods.push_back(std::isfinite(period) ? period : 0.0f);
    }
    if (!geosets.empty()) {
        cell->modelA = gr.modelCreate(uint32_t(geosets.size()), geosets.data(), materials.data());
        cell->modelB = cell->modelA ? gr.modelDuplicate(cell->modelA) : 0;
        if (!cell->modelB && cell->modelA) {
            gr.close(cell->modelA);
            cell->modelA = 0;
        }
    }
    for (size_t i = 0; i < geosets.size(); ++i) {
        gr.close(geosets[i]);
        gr.close(materials[i]);
    }
    if (!cell->modelA) {
        cell->periods.clear();
        return;
    }
    gr.modelSetWorld(cell->modelA, 1, Coord3f{0, 0, 0});
    gr.modelSetWorld(cell->modelB, 1, Coord3f{0, 0, 0});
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

void ShoreAnimate(MapShore* shore, float seconds, float heightOffset) {
    shore->time += seconds;
    const MapGrServices& gr = MapGr();
    const uint32_t rgb =
        uint32_t(shore->color[2]) << 16 | uint32_t(shore->color[1]) << 8 | shore->color[0];
    const float t = shore->time;
    for (ShoreCell& cell : shore->m_grid) {
        if (!cell.modelA)
            continue;
        const Coord3f lower{0, 0, std::min(heightOffset, 0.0f)};
        gr.modelSetWorld(cell.modelA, 1, lower);
        gr.modelSetWorld(cell.modelB, 1, lower);
        for (size_t g = 0; g < cell.periods.size(); ++g) {
            const float period = cell.periods[g];
            float phase[2] = {0.5f, 0.5f};
            if (period != 0) {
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
                const float offset[2] = {m ? -0.65f : 0.0f, slide * 1.0625f - 1};
                const uintptr_t model = m ? cell.modelB : cell.modelA;
                gr.modelSetTexture(model, uint32_t(g), scale, offset);
                const float a255 = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
                gr.modelSetSubmodelColor(model, uint32_t(g),
                                         uint32_t(std::floor(a255)) << 24 | rgb);
            }
        }
    }
}
