/*
 * Draws the frontier between the two factions of world 2 as textured ribbons. Missions held by a
 * faction are control points of a field that is positive where one faction's influence outweighs
 * the others' and negative where it is weaker. The zero line of that field is traced over a grid
 * into linked chains of nodes, which are widened into triangles and become one model per faction.
 * The layer caches these models until a changed control point marks them dirty. Chains point at
 * nodes owned by the field, so they must be used before FreeNodes runs.
 */
#include "ui/game/map/gmmapfrontier.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "gr/grdevice.h"
#include "gr/geoset.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "const/const.h"
#include "ui/game/map/gmmaphelpers.h"

#include <algorithm>
#include <cmath>

namespace gmmapfrontier {

constexpr float RIBBON_WIDTH = 32.0f;
constexpr float U_WRAP = 1000.0f;
constexpr uint32_t MAX_RIBBON_VERTICES = 0x10000;
constexpr uint32_t FRONTIER_WORLD = 2;
constexpr uint32_t FACTION_TEXTURES[2] = {265588, 265590};
constexpr uint32_t RIBBON_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;

// The factions whose frontier a world draws, in order.
std::vector<uint32_t> FrontierFactions(uint32_t world) {
    if (world == FRONTIER_WORLD)
        return {GM_MAP_FACTION_A, GM_MAP_FACTION_B};
    return {};
}

// Tries a two-stage material first and, where the device does not accept it, closes it and makes a
// single-stage one from the same texture. The faction's lowest bit picks the texture. The caller
// owns the returned handle.
HGrMaterial FactionMaterial(uint32_t faction) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FACTION_TEXTURES[faction & 1], path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0);
    const uint32_t bufferOp = 7, stageCount = 2;
    const uint32_t stageArgs[2] = {35, 8};
    const HGrTexture textures[2] = {texture, nullptr};
    const uint32_t colorOp[2] = {0, 16}, alphaOp[2] = {13, 13};
    const uint32_t texFlags[2] = {256, 0};
    const int32_t texArray[2] = {0, -1};
    HGrMaterial m = GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, stageArgs, textures,
                                           colorOp, alphaOp, texFlags, texArray, nullptr,
                                           0x10003E0, 0);
    if (m && !GrDeviceValidateMaterial(nullptr, m)) {
        HandleClose(m);
        const uint32_t op = 7, word = 0x142;
        m = GrMaterialCreate(1, &texture, &op, &word, nullptr, nullptr, 0x3E0, 0);
    }
    HandleCloseSafe(texture);
    return m;
}

bool Near(float a, float b, float tolerance) {
    return std::fabs(a - b) <= tolerance;
}

Coord2f Unit(float x, float y) {
    const float len = std::sqrt(x * x + y * y);
    if (!(len > 0))
        return {0, 0};
    return {x / len, y / len};
}

float Length(float x, float y) {
    return std::sqrt(x * x + y * y);
}

} // namespace gmmapfrontier
using namespace gmmapfrontier;

void GmMapFrontierNode::Detach() {
    if (next)
        next->prev = prev;
    if (prev)
        prev->next = next;
    prev = next = nullptr;
}

void GmMapFrontierNode::InsertAfter(GmMapFrontierNode* target) {
    // Detach has to come before target->next is read: if this node already stood right behind
    // target, its next would otherwise become itself.
    Detach();
    prev = target;
    next = target->next;
    if (next)
        next->prev = this;
    target->next = this;
}

void GmMapFrontierNode::InsertBefore(GmMapFrontierNode* target) {
    Detach();
    next = target;
    prev = target->prev;
    if (prev)
        prev->next = this;
    target->prev = this;
}

CGmMapFrontierField::CGmMapFrontierField() {
    SetFalloff(1, 0, 1000, 0);
}

// Influence falls with distance d as 1 / (d / rate + 1) up to start, then in a straight line to
// zero at end. m_m is the curve's value at start, so the two parts meet there: rate 20 and start
// 500 give k = 0.05 and m_m = 1 / 26, about 0.038. Returns true only if the falloff changed.
bool CGmMapFrontierField::SetFalloff(float rate, float start, float end, float bias) {
    if (!(start < end) || !(rate != 0))
        return false;
    const float k = 1 / rate;
    if (Near(k, m_k, 0.01f) && Near(start, m_start, 0.01f) && Near(end, m_end, 0.01f) &&
        Near(bias, m_bias, 0.0001f) && m_slope != 0)
        return false;
    m_k = k;
    m_start = start;
    m_end = end;
    m_bias = bias;
    m_m = 1 / (start * k + 1);
    m_endSquared = end * end;
    m_slope = m_m / (end - start);
    m_b0 = end * m_slope;
    return true;
}

// Keeps one point per mission, replacing it when its faction or place changes. Returns false for
// an unchanged or non-finite point, so the layer then has no reason to rebuild.
bool CGmMapFrontierField::SetControlPoint(uint32_t mission, uint32_t faction, const Coord2f& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return false;
    auto it = m_points.find(mission);
    if (it != m_points.end() && it->second.faction == faction && Near(it->second.p.x, p.x, 0.001f) &&
        Near(it->second.p.y, p.y, 0.001f))
        return false;
    m_points[mission] = {faction, p};
    return true;
}

bool CGmMapFrontierField::RemoveControlPoint(uint32_t mission) {
    return m_points.erase(mission) > 0;
}

// Sums the influence at q for the given faction and for all others, maps each sum s to s / (s + 1)
// and subtracts. Sums of 3 and 1 give 0.75 - 0.5 = 0.25 without bias; equal sums give 0, the line
// that is traced. The resulting (gx, gy) points away from the given faction's points and towards
// the others'.
GmMapFrontierSample CGmMapFrontierField::Evaluate(uint32_t faction, const Coord2f& q) const {
    float sA = 0, sB = 0, gAx = 0, gAy = 0, gBx = 0, gBy = 0;
    for (const auto& [mission, cp] : m_points) {
        const float ox = cp.p.x - q.x, oy = cp.p.y - q.y;
        const float d2 = ox * ox + oy * oy;
        // Besides saving the square root, this keeps the straight part of the falloff from going
        // negative beyond end.
        if (d2 >= m_endSquared)
            continue;
        const float d = std::sqrt(d2);
        float e, g;
        if (d < m_start) {
            e = 1 / (m_k * d + 1);
            g = d > 0 ? m_k * e * e / d : 0; // on the point itself there is no direction
        } else {
            e = m_b0 - d * m_slope;
            g = d > 0 ? m_slope / d : 0;
        }
        if (cp.faction == faction) {
            sA += e;
            gAx -= g * ox;
            gAy -= g * oy;
        } else {
            sB += e;
            gBx -= g * ox;
            gBy -= g * oy;
        }
    }
    GmMapFrontierSample s;
    s.value = (1 - 1 / (sA + 1)) - (1 - 1 / (sB + 1)) - m_bias;
    if (sA != 0) {
        s.gx += gAx / sA;
        s.gy += gAy / sA;
    }
    if (sB != 0) {
        s.gx -= gBx / sB;
        s.gy -= gBy / sB;
    }
    s.other = sB;
    return s;
}

// Surrounds each point by end on all sides. Points at (0, 0) and (1000, 0) with end 1000 give a
// box of 3000 by 2000, which is 120 by 80 cells of 25. Whenever it gives up, dims stays zero and
// TraceChains visits no cell.
void CGmMapFrontierField::CalculateRasterBounds(Rect2f* rect, Coord2u* dims) const {
    *rect = {0, 0, 0, 0};
    *dims = {0, 0};
    if (m_points.empty() || !(m_cell > 0))
        return;
    const float end = std::isnan(m_end) ? 1000.0f : m_end;
    bool first = true;
    for (const auto& [mission, cp] : m_points) {
        const Rect2f r = {cp.p.x - end, cp.p.y - end, cp.p.x + end, cp.p.y + end};
        if (first)
            *rect = r;
        else
            *rect = {std::min(rect->x0, r.x0), std::min(rect->y0, r.y0), std::max(rect->x1, r.x1),
                     std::max(rect->y1, r.y1)};
        first = false;
    }
    const float w = rect->x1 - rect->x0, h = rect->y1 - rect->y0;
    if (std::isnan(w) || std::isnan(h)) {
        LogMsg(LOG_ERROR, "NaN from CalculateRasterBounds: %g, %g, %g, %g, %g, %g",
               double(rect->x0), double(rect->x1), double(rect->y0), double(rect->y1), double(w),
               double(h));
        return;
    }
    // The raster is bounded: a few hundred thousand cells at most.
    const double cx = std::ceil(double(w) / m_cell), cy = std::ceil(double(h) / m_cell);
    if (cx * cy > 4e6) {
        LogMsg(LOG_ERROR, "World map: frontier raster of %g x %g cells refused", cx, cy);
        return;
    }
    *dims = {uint32_t(cx), uint32_t(cy)};
}

GmMapFrontierNode* CGmMapFrontierField::NewNode(const Coord2f& p, const GmMapFrontierSample& a,
                                                const GmMapFrontierSample& b, float t) {
    auto node = std::make_unique<GmMapFrontierNode>();
    node->x = p.x;
    node->y = p.y;
    node->dx = a.gx + (b.gx - a.gx) * t;
    node->dy = a.gy + (b.gy - a.gy) * t;
    node->other = a.other + (b.other - a.other) * t;
    m_nodes.push_back(std::move(node));
    return m_nodes.back().get();
}

// Walks the grid while keeping only one row of results. Each step evaluates one corner of a cell
// and looks for sign changes on the two edges that meet there; the neighbouring cells have already
// handled the other two. An exact 0 makes no crossing, so without bias the field draws no line
// where it fades into empty space.
void CGmMapFrontierField::TraceChains(uint32_t faction, const Rect2f& rect, Coord2u dims,
                                      std::vector<GmMapFrontierNode*>* chains) {
    struct Entry {
        GmMapFrontierNode* right = nullptr;
        GmMapFrontierNode* top = nullptr;
        GmMapFrontierSample s;
    };
    chains->reserve(chains->size() + std::max(dims.x, dims.y));
    std::vector<Entry> row(size_t(dims.x) + 1);
    for (uint32_t i = 0; i < dims.y; ++i) {
        const float y = rect.y0 + m_cell * float(i + 1);
        for (uint32_t j = 0; j < dims.x; ++j) {
            const float x = rect.x0 + m_cell * float(j + 1);
            const GmMapFrontierSample s = Evaluate(faction, {x, y});
            // Here r still holds the cell of the previous row, while l is already updated for this
            // one; hence r.top lies on this cell's bottom edge and l.right on its left edge.
            // Overwriting r must wait until LinkCell has been given r.top.
            Entry& r = row[j + 1];
            const Entry& l = row[j];
            GmMapFrontierNode* rn = nullptr;
            GmMapFrontierNode* tn = nullptr;
            if (r.s.value * s.value < 0) {
                // Linear interpolation to the zero: values -1 and 3 give t = 0.25, so with cells
                // of 25 the node lies at y - 18.75. The opposite signs keep the divisor from being
                // zero.
                const float t = -r.s.value / (s.value - r.s.value);
                rn = NewNode({x, y - (1 - t) * m_cell}, r.s, s, t);
            }
            if (l.s.value * s.value < 0) {
                const float t = -l.s.value / (s.value - l.s.value);
                tn = NewNode({x - (1 - t) * m_cell, y}, l.s, s, t);
            }
            GmMapFrontierNode* outRight = nullptr;
            GmMapFrontierNode* outTop = nullptr;
            LinkCell(rn, tn, chains, r.top, l.right, &outRight, &outTop);
            r = {outRight, outTop, s};
        }
    }
    CollectChains(chains);
}

// Joins the crossings of one cell. Old ones on both bottom and left have their chains merged; a
// single old one has its chain extended by a new node; new ones on both right and top are linked
// to each other. A cell crossed on all four edges thus pairs bottom with left and right with top.
void CGmMapFrontierField::LinkCell(GmMapFrontierNode* rn, GmMapFrontierNode* tn,
                                   std::vector<GmMapFrontierNode*>* hooks,
                                   GmMapFrontierNode* below, GmMapFrontierNode* left,
                                   GmMapFrontierNode** outRight, GmMapFrontierNode** outTop) {
    *outRight = *outTop = nullptr;
    if (below && left && below != left) {
        if (below->IsTail() && left->IsTail()) {
            // Append below's chain reversed behind left.
            GmMapFrontierNode* end = left;
            // Two tails cannot be linked directly, so below's chain is turned round: A-B and C-D,
            // with tails B and D, become A-B-D-C. The previous node is fetched first because
            // InsertAfter overwrites the links.
            for (GmMapFrontierNode* n = below; n;) {
                GmMapFrontierNode* p = n->prev;
                n->InsertAfter(end);
                end = n;
                n = p;
            }
        } else if (below->IsTail() && left->IsHead()) {
            // If the two are ends of the same chain, this closes it into a ring, which then has
            // neither head nor tail.
            below->next = left;
            left->prev = below;
        } else if (below->IsHead() && left->IsTail()) {
            left->next = below;
            below->prev = left;
        } else if (below->IsHead() && left->IsHead()) {
            // Prepend below's chain reversed in front of left.
            GmMapFrontierNode* head = left;
            for (GmMapFrontierNode* n = below; n;) {
                GmMapFrontierNode* nx = n->next;
                n->InsertBefore(head);
                head = n;
                n = nx;
            }
        }
    } else if ((below || left) && (rn || tn)) {
        GmMapFrontierNode* h = below ? below : left;
        GmMapFrontierNode* target = rn ? rn : tn;
        if (h->IsTail())
            target->InsertAfter(h);
        else
            target->InsertBefore(h);
    }
    if (!rn && !tn)
        return;
    *outRight = rn;
    *outTop = tn;
    if (rn && tn)
        rn->InsertAfter(tn);
    hooks->push_back(tn ? tn : rn);
}

// Hooks are arbitrary nodes, often several per chain, and are reduced here to one each. An open
// chain is represented by its head; a ring has none, so its node with the lowest address serves,
// on which all hooks of that ring agree. Sorting puts equal pointers side by side for unique.
void CGmMapFrontierField::CollectChains(std::vector<GmMapFrontierNode*>* hooks) {
    for (GmMapFrontierNode*& hook : *hooks) {
        GmMapFrontierNode* lowest = hook;
        GmMapFrontierNode* n = hook;
        while (n->prev && n->prev != hook) {
            n = n->prev;
            lowest = std::min(lowest, n);
        }
        hook = n->prev ? lowest : n;
    }
    std::sort(hooks->begin(), hooks->end());
    hooks->erase(std::unique(hooks->begin(), hooks->end()), hooks->end());
}

// Rises linearly between the two thresholds: 0.175 between 0.17 and 0.18 gives 127.
uint8_t CGmMapFrontierField::Alpha(float s) const {
    if (s <= m_low)
        return 0;
    if (s >= m_high)
        return 255;
    return uint8_t(std::floor((s - m_low) / (m_high - m_low) * 255));
}

// Each visible node yields a vertex on the line, with v = 0, and one 32 units into the traced
// faction's side, with v = 1, because the offset runs against the gradient. Neighbouring quads
// share a vertex pair, so three visible nodes in a row make 6 vertices and 12 indices.
void CGmMapFrontierField::BuildRibbon(const std::vector<GmMapFrontierNode*>& chains,
                                      float tiling, std::vector<GmMapRibbonVertex>* vertices,
                                      std::vector<uint16_t>* indices) const {
    vertices->clear();
    indices->clear();
    auto offset = [](const GmMapFrontierNode* n) {
        const Coord2f u = Unit(n->dx, n->dy);
        return Coord2f{-RIBBON_WIDTH * u.x, -RIBBON_WIDTH * u.y};
    };
    auto vertex = [](float x, float y, float u, float v, uint8_t alpha) {
        return GmMapRibbonVertex{x, y, 0, 0x00FFFFFFu | uint32_t(alpha) << 24, u, v};
    };
    for (GmMapFrontierNode* head : chains) {
        const GmMapFrontierNode* n = head;
        Coord2f d = offset(n);
        Coord2f outer = {n->x + d.x, n->y + d.y}, mid = {n->x + d.x / 2, n->y + d.y / 2};
        float u = 0;
        bool restart = true;
        for (const GmMapFrontierNode* n2 = n->next; n2 && n2 != head; n2 = n2->next) {
            // Past the limit the next quad gets a fresh vertex pair with the reduced u. Reusing
            // the old pair would squeeze about a thousand repeats, backwards, into one quad.
            if (u > U_WRAP) {
                u -= U_WRAP;
                restart = true;
            } else if (u < -U_WRAP) {
                u += U_WRAP;
                restart = true;
            }
            const Coord2f d2 = offset(n2);
            const Coord2f outer2 = {n2->x + d2.x, n2->y + d2.y};
            const Coord2f mid2 = {n2->x + d2.x / 2, n2->y + d2.y / 2};
            // Measured between the middles of the quad's two long sides. Dividing by it keeps the
            // texture's proportions: a step of 16 at width 32 and tiling 0.5 adds 0.25 to u.
            const float width = Length((outer.x + outer2.x) / 2 - (n->x + n2->x) / 2,
                                       (outer.y + outer2.y) / 2 - (n->y + n2->y) / 2);
            const float step = Length(mid2.x - mid.x, mid2.y - mid.y);
            const float u2 = u + (width > 0 ? step / width * tiling : 0);
            const uint8_t a = Alpha(n->other), a2 = Alpha(n2->other);
            // 16-bit indices: a ribbon that would need more vertices ends here.
            const bool room = vertices->size() + 4 <= MAX_RIBBON_VERTICES;
            if ((a || a2) && room) {
                if (restart) {
                    vertices->push_back(vertex(outer.x, outer.y, u, 1, a));
                    vertices->push_back(vertex(n->x, n->y, u, 0, a));
                    restart = false;
                }
                vertices->push_back(vertex(outer2.x, outer2.y, u2, 1, a2));
                vertices->push_back(vertex(n2->x, n2->y, u2, 0, a2));
                const uint16_t c = uint16_t(vertices->size() - 4);
                for (uint16_t k : {0, 1, 2, 2, 1, 3})
                    indices->push_back(uint16_t(c + k));
            } else {
                // After a gap the last two vertices no longer belong to n, so the next visible
                // quad needs its own first pair.
                restart = true;
            }
            n = n2;
            outer = outer2;
            mid = mid2;
            u = u2;
        }
    }
}

// Shutdown closes the handles of an earlier world, and the new field drops its control points.
// m_initialised must be set before RefreshControlPoints, which otherwise returns at once.
void CGmMapFrontierLayer::Init(uint32_t world) {
    Shutdown();
    m_world = world;
    m_field = CGmMapFrontierField();
    for (uint32_t faction : FrontierFactions(world)) {
        Faction& f = m_factions[faction];
        f.material = FactionMaterial(faction);
        f.tiling = 0.5f;
    }
    m_field.SetFalloff(20, 500, 1000, 0);
    m_field.SetCellSize(25);
    // With the falloff above, a single opposing point reaches 0.17 at about 98 units and 0.18 at
    // about 91. Several points add up, so the ribbon appears where opposing influence is strong
    // enough.
    m_field.SetThresholds(0.17f, 0.18f);
    m_initialised = true;
    RefreshControlPoints();
}

void CGmMapFrontierLayer::Shutdown() {
    for (auto& [faction, f] : m_factions) {
        HandleCloseSafe(f.material);
        HandleCloseSafe(f.model);
    }
    m_factions.clear();
    m_field.FreeNodes();
    m_initialised = false;
}

void CGmMapFrontierLayer::MarkDirty() {
    for (auto& [faction, f] : m_factions)
        f.dirty = true;
}

// Brings the control points in line with the current holders; a place nobody holds loses its
// point. One change marks all factions dirty, since each one's field counts the others' points as
// opposing. Missions with a zero icon coordinate are passed over.
void CGmMapFrontierLayer::RefreshControlPoints() {
    if (!m_initialised || m_factions.empty())
        return;
    for (uint32_t mission = 0; mission < MISSIONS; ++mission) {
        const ConstMissionClientData* m = GmMapQuery().ConstMissionGet(mission);
        if (!m || m->world != m_world || !m->iconX || !m->iconY)
            continue;
        const uint32_t faction = GmMapGetLocationFaction(mission);
        const bool changed =
            faction == GM_MAP_FACTION_NONE
                ? m_field.RemoveControlPoint(mission)
                : m_field.SetControlPoint(mission, faction, {float(m->iconX), -float(m->iconY)});
        if (changed)
            MarkDirty();
    }
}

// Rebuilds the cached model if it is dirty, then returns a duplicate handle for the caller to
// close while the layer keeps its own for later calls.
HGrModel CGmMapFrontierLayer::BuildFactionModel(uint32_t faction) {
    Faction& f = m_factions[faction];
    if (f.dirty) {
        f.model = HandleCloseSafe(f.model);
        if (m_field.ControlPoints()) {
            Rect2f rect;
            Coord2u dims;
            m_field.CalculateRasterBounds(&rect, &dims);
            std::vector<GmMapFrontierNode*> chains;
            m_field.TraceChains(faction, rect, dims, &chains);
            std::vector<GmMapRibbonVertex> vertices;
            std::vector<uint16_t> indices;
            m_field.BuildRibbon(chains, f.tiling, &vertices, &indices);
            // The nodes may go only now, as chains holds bare pointers to them until the ribbon is
            // built.
            m_field.FreeNodes();
            if (!indices.empty() && f.material) {
                HANDLE geoset = GrGeosetCreate(uint32_t(vertices.size()), RIBBON_FVF,
                                               vertices.data(), uint32_t(indices.size()),
                                               indices.data(), 0);
                if (geoset) {
                    f.model = GrModelCreate(1, &geoset, &f.material, nullptr, nullptr);
                    if (f.model) {
                        GrTransformIdentity(GR_TRANSFORM_WORLD);
                        GrModelSetWorldTransform(f.model, 0);
                    }
                }
                HandleCloseSafe(geoset);
            }
        }
        // Cleared even if no ribbon came out, so an empty frontier is not traced again on each
        // call.
        f.dirty = false;
    }
    return f.model ? HGrModel(HandleDuplicate(f.model)) : nullptr;
}

// Appends without emptying the list and leaves out factions that have no model.
void CGmMapFrontierLayer::BuildModels(CArray<HGrModel>* models) {
    if (!m_initialised)
        return;
    for (uint32_t faction : FrontierFactions(m_world))
        if (HGrModel m = BuildFactionModel(faction))
            models->Add(m);
}
