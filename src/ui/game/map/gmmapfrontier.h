// Frontier lines of a world held by two factions. Every held location radiates an influence
// that falls off with distance; for each faction the zero line of its influence against the
// other's is traced by marching squares into chains of nodes, and each chain becomes a ribbon
// 32 map units wide on the faction's side, faded where the other faction's influence is weak.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "gr/bound.h" // HGrModel

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

using HGrMaterial = HANDLE;

struct GmMapFrontierNode {
    GmMapFrontierNode* prev = nullptr;
    GmMapFrontierNode* next = nullptr;
    float x = 0, y = 0;
    float dx = 0, dy = 0; // the field's gradient here
    float other = 0;      // the other faction's summed influence here

    bool IsHead() const { return !prev; }
    bool IsTail() const { return !next; }
    bool IsLinked() const { return prev || next; }
    void Detach();
    void InsertAfter(GmMapFrontierNode* target);
    void InsertBefore(GmMapFrontierNode* target);
};

struct GmMapFrontierSample {
    float value = 0;
    float gx = 0, gy = 0;
    float other = 0;
};

// Position, colour and one texture pair (vertex format 0x109).
struct GmMapRibbonVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(GmMapRibbonVertex) == 24);

class CGmMapFrontierField {
  public:
    CGmMapFrontierField();
    // False (nothing changed) for a start not below its end or a rate of 0.
    bool SetFalloff(float rate, float start, float end, float bias);
    void SetCellSize(float cell) { m_cell = cell; }
    void SetThresholds(float low, float high) {
        m_low = low;
        m_high = high;
    }
    // Returns true when the field changed. Non-finite positions are refused.
    bool SetControlPoint(uint32_t mission, uint32_t faction, const Coord2f& p);
    bool RemoveControlPoint(uint32_t mission);
    uint32_t ControlPoints() const { return uint32_t(m_points.size()); }

    GmMapFrontierSample Evaluate(uint32_t faction, const Coord2f& q) const;
    // The union of the control points' influence squares, and its size in cells.
    void CalculateRasterBounds(Rect2f* rect, Coord2u* dims) const;
    // The zero line of the faction's field as chains, one head (or cycle member) per chain.
    void TraceChains(uint32_t faction, const Rect2f& rect, Coord2u dims,
                     std::vector<GmMapFrontierNode*>* chains);
    // The ribbon for the chains; empty when nothing is visible.
    void BuildRibbon(const std::vector<GmMapFrontierNode*>& chains, float tiling,
                     std::vector<GmMapRibbonVertex>* vertices,
                     std::vector<uint16_t>* indices) const;
    uint8_t Alpha(float other) const;
    void FreeNodes() { m_nodes.clear(); }

    static void LinkCell(GmMapFrontierNode* right, GmMapFrontierNode* top,
                         std::vector<GmMapFrontierNode*>* hooks, GmMapFrontierNode* below,
                         GmMapFrontierNode* left, GmMapFrontierNode** outRight,
                         GmMapFrontierNode** outTop);
    static void CollectChains(std::vector<GmMapFrontierNode*>* hooks);

  private:
    struct ControlPoint {
        uint32_t faction;
        Coord2f p;
    };
    GmMapFrontierNode* NewNode(const Coord2f& p, const GmMapFrontierSample& a,
                               const GmMapFrontierSample& b, float t);

    std::map<uint32_t, ControlPoint> m_points;
    float m_k = 1, m_start = 0, m_end = 1000, m_bias = 0;
    float m_endSquared = 1e6f, m_slope = 0, m_b0 = 0, m_m = 1;
    float m_cell = 100;
    float m_low = 0, m_high = 0;
    std::vector<std::unique_ptr<GmMapFrontierNode>> m_nodes;
};

// The frontier of one world, owned by its view: one model per faction with lines.
class CGmMapFrontierLayer {
  public:
    CGmMapFrontierLayer() = default;
    ~CGmMapFrontierLayer() { Shutdown(); }
    CGmMapFrontierLayer(const CGmMapFrontierLayer&) = delete;
    CGmMapFrontierLayer& operator=(const CGmMapFrontierLayer&) = delete;

    void Init(uint32_t world);
    void Shutdown();
    // Control points from the held locations of the world.
    void RefreshControlPoints();
    // Appends one model per faction with lines; the caller releases them.
    void BuildModels(CArray<HGrModel>* models);
    CGmMapFrontierField& Field() { return m_field; }

  private:
    struct Faction {
        HGrMaterial material = nullptr;
        float tiling = 1;
        HGrModel model = nullptr;
        bool dirty = true;
    };
    HGrModel BuildFactionModel(uint32_t faction);
    void MarkDirty();

    bool m_initialised = false;
    uint32_t m_world = 0;
    CGmMapFrontierField m_field;
    std::map<uint32_t, Faction> m_factions;
};
