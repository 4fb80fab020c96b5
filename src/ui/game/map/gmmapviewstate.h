// The bookkeeping of one world-map view that does not touch the renderer: the amounts that
// blend its layers, the chunks its view rectangle needs, the edge of the ring around the
// world, and the two position markers. The view keeps one and turns its answers into models.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

constexpr uint32_t GM_MAP_MARKERS = 2;

// The colours the layers are drawn with for one Render. A layer whose flag is off is not
// drawn; colours are 0xAARRGGBB.
struct GmMapLayerPlan {
    bool detail;            // parchment and chunks under the satellite picture
    float chunkAlpha;       // before each chunk's own fade-in
    bool overview;          // satellite picture (parchment first when it stands alone)
    bool overviewParchment; // the overview draws the parchment itself
    uint32_t parchmentColor;
    uint32_t satelliteColor;
    uint32_t frontierColor;
    uint32_t overlayColor;
    uint32_t driftAColor;
    uint32_t driftBColor;
    uint32_t footprintColor;
    uint32_t borderColor;
    uint32_t marker; // which marker RenderMarker draws
    uint8_t markerAlpha;
};

struct GmMapMarker {
    Coord2f point; // map units; (+inf, +inf) when absent
    float angle;   // radians
};

class CGmMapViewState {
  public:
    CGmMapViewState();

    // False (and nothing stored) outside [0, 1]; NaN never passes.
    bool SetTransparency(float t);
    bool SetDetailAmount(float amount);
    float Transparency() const { return m_transparency; }
    float DetailAmount() const { return m_detailAmount; }

    // Returns the colours and marker choice of a Render at the current amounts.
    GmMapLayerPlan PlanLayers() const;
    // The alpha of a chunk that has been fading in for `fade` more seconds.
    static float ChunkAlpha(float base, float fade);

    // The chunks a view rectangle (map units) needs: columns and rows grow only when the size
    // changes by more than 0.01.
    void SetViewRect(const Rect2f& rect);
    Coord2u VisibleChunks() const { return m_visible; }
    Coord2i FirstChunk() const { return m_firstChunk; }

    // Bounds and the ring's outer edge, model space. Each returns true when the ring must be
    // built again.
    void InitBounds(const Rect2f& modelBounds);
    bool SetBounds(const Rect2f& mapRect);
    bool SetRenderRect(const Rect2f& mapRect);
    const Rect2f& Bounds() const { return m_bounds; }
    const Rect2f& BorderRect() const { return m_borderRect; }
    const Rect2f& RenderRect() const { return m_renderRect; }

    // Markers.
    void SetCurrentMapRect(const Rect2u& rect) { m_currentMapRect = rect; }
    const Rect2u& CurrentMapRect() const { return m_currentMapRect; }
    void SetMarkers(int32_t markerId, const Coord2f& a, const Coord2f& b);
    void ClearMarkers();
    void SetPlayerPosition(const Coord2f& point);
    const Coord2f& PlayerPosition() const { return m_player; }
    const GmMapMarker& Marker(uint32_t index) const { return m_markers[index % GM_MAP_MARKERS]; }
    static bool IsPresent(const GmMapMarker& marker);
    // Advances the spinning marker; returns the elapsed seconds since Init.
    float Update(float seconds);
    float Elapsed() const { return m_elapsed; }
    // The alpha RenderMarker gives marker `index` that the last plan chose with `alpha`: it
    // fades out as the player reaches it while the map shows full detail.
    uint8_t MarkerAlpha(uint32_t index, uint8_t alpha) const;

  private:
    float m_transparency = 0;
    float m_detailAmount = 1;
    Coord2u m_visible = {0, 0};
    Coord2i m_firstChunk = {0, 0};
    Coord2f m_viewOrigin = {0, 0};
    Coord2f m_lastSize = {0, 0};
    Rect2f m_bounds = {};
    Rect2f m_borderRect = {};
    Rect2f m_renderRect = {};
    Rect2u m_currentMapRect = {};
    Coord2f m_player = {0, 0};
    int32_t m_markerId = -1;
    GmMapMarker m_markers[GM_MAP_MARKERS];
    float m_elapsed = 0;
};
