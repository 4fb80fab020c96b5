// One world (continent) of the world map, drawn inside its owner's render pass: parchment,
// streamed detail chunks, the satellite picture, frontier lines, drifting overlays, the
// player's footprints, the ring that hides what lies outside the world, and two position
// markers. The owner feeds it rectangles, the player position and a per-frame update.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "gr/bound.h" // HGrModel
#include "ui/game/map/gmmapfrontier.h"
#include "ui/game/map/gmmapgeom.h"
#include "ui/game/map/gmmapviewchunks.h"
#include "ui/game/map/gmmapviewstate.h"

#include <cstdint>
#include <vector>

using HGrTexture = HANDLE;
using HGrDynaset = HANDLE;

enum : uint32_t {
    GM_MAP_VIEW_DRIFT = 1, // Init flag: the drifting overlay layers
};

// What the view asks of the detail-chunk cache, the frontier lines and the agent views. A null
// chunk, shading or frontier entry means the view's own cache and lines; the default footprint
// entry fails (no footprints) and logs once.
// Installed by the assembly (`main/seams_views.cpp`); tests install their own. The default,
// `s_null` in `gmmapview.cpp`, fails each call and logs once.
struct GmMapViewProcs {
    bool (*ChunkCacheInit)(uint32_t world);
    void (*ChunkCacheShutdown)();
    void (*ChunkCacheUpdate)(float seconds);
    void (*ChunkCacheRequest)(Coord2i first, Coord2u visible);
    void (*ChunkCacheEvict)(float elapsed);
    // The chunk's model and the seconds its fade-in has left; false while it is not ready.
    bool (*ChunkCacheGet)(int32_t x, int32_t y, HGrModel* model, float* fade);
    // Shades the satellite textures by the explored area (texels of the whole picture).
    void (*UpdateSatellite)(const HGrTexture* textures, Coord2u tiles, uint32_t tileTexels,
                            const Rect2u& texels);
    void (*UpdateExplored)(const Rect2u& mapRect);
    bool (*FrontierInit)(uint32_t world);
    void (*FrontierShutdown)();
    void (*FrontierRefresh)();
    // Appends the frontier's models; the view releases them.
    void (*FrontierBuildModels)(CArray<HGrModel>* models);
    bool (*AvGetFootprintGrid)(GmMapFootprintGrid* grid);
};
void GmMapViewInstall(const GmMapViewProcs* procs);
const GmMapViewProcs& GmMapViewServices();

class CGmMapView {
  public:
    CGmMapView() = default;
    ~CGmMapView() { Shutdown(); }
    CGmMapView(const CGmMapView&) = delete;
    CGmMapView& operator=(const CGmMapView&) = delete;

    // False for a world the constant tables do not describe; the view then draws nothing.
    bool Init(uint32_t world, uint32_t flags);
    void Shutdown();
    void Update(float seconds);
    void Render();
    void RenderMarker();

    void SetViewRect(const Rect2f& rect);
    void SetRenderRect(const Rect2f& rect);
    void SetBounds(const Rect2f& rect);
    void SetCurrentMapRect(const Rect2u& rect);
    // Values outside [0, 1] are refused and logged.
    void SetTransparency(float t);
    void SetDetailAmount(float amount);
    void SetMarkerScale(float scale) { m_markerScale = scale; }
    void ShowFootprints(bool on) { m_footprints = on; }
    bool ShowsFootprints() const { return m_footprints; }
    void SetPlayerPosition(const Coord2f& point);
    void SetMarkers(int32_t markerId, const Coord2f& a, const Coord2f& b);
    void ClearMarkers();
    void RebuildFrontier();
    void UpdateExplored(const Rect2u& rect);

    bool IsInitialised() const { return m_initialised; }
    const CGmMapViewState& State() const { return m_state; }
    // The draw groups of the last Render: model counts, in draw order.
    const std::vector<uint32_t>& LastGroups() const { return m_lastGroups; }
    uint32_t FootprintPoints() const { return uint32_t(m_footprintPoints.size()); }

  private:
    void BuildBorder();
    void BuildParchment();
    void BuildSatellite();
    void RefreshFootprints();
    void Append(HGrModel model);
    void UpdateSatellite(const Rect2u& texels);
    bool ChunkOf(int64_t x, int64_t y, HGrModel* model, float* fade) const;
    void CloseGroup();

    bool m_initialised = false;
    uint32_t m_world = 0;
    uint32_t m_flags = 0;
    Coord2u m_parchment = {}, m_satellite = {}, m_chunks = {};
    uint32_t m_satelliteTexels = 0;
    Rect2f m_worldModelRect = {};
    Rect2f m_worldBounds = {};
    HGrModel m_driftA = nullptr, m_driftB = nullptr, m_overlay = nullptr;
    HGrModel m_border = nullptr;
    CArray<HGrModel> m_frontier{8};
    HGrDynaset m_footprintSet = nullptr;
    HGrModel m_footprintModel = nullptr;
    bool m_footprints = false;
    Coord2u m_lastCell = {0, 0};
    std::vector<Coord2f> m_footprintPoints;
    HGrModel m_parchmentModel = nullptr;
    HGrModel m_markerModels[GM_MAP_MARKERS] = {};
    CArray<HGrModel> m_drawList{16};
    CArray<uint32_t> m_groups{8};
    std::vector<uint32_t> m_lastGroups;
    uint32_t m_markerToDraw = 1;
    uint8_t m_markerAlpha = 0;
    float m_markerScale = 1;
    CArray<HGrTexture> m_satelliteTextures{16};
    HGrModel m_satelliteModel = nullptr;
    CGmMapViewState m_state;
    CGmMapChunkCache m_chunkCache;
    CGmMapFrontierLayer m_frontierLayer;
};
