// The map markers of the character service as icons on the compass: tinted by their team
// colour, pinned to the rim when out of range, faded near the centre and hidden in areas of
// the world map the player has not explored. They also answer the compass's hit tests. Each
// marker's icon is copied once into a cell of a 128 x 128 atlas of 16 cells, and every atlas is
// drawn as one batch of quads refilled each frame.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame_seams.h"
#include "game/char/chclinote.h"
#include "ui/game/map/compass/compass.h"

#include <cstdint>

struct FrameModel;
struct ConstMissionClientData;

enum : uint32_t {
    COMPASS_MARKER_ANYWHERE = 0x1, // shown even in unexplored areas
    COMPASS_MARKER_SHOWN = 0x2,    // shown at all
};
// Marker ids come from the server; the entries are indexed by id, so ids stay below this.
constexpr uint32_t COMPASS_MARKER_ID_LIMIT = 4096;
constexpr uint32_t COMPASS_MISSION_FLAG_REVEALED = 0x40000;

// What the minimap and the markers read of the mission, the map and the character service.
// The defaults call them; the icon of a marker is loaded from the archive and tinted.
// Only tests install their own. The default, `s_mapDefault` in `compassmarker.cpp`, calls the real
// services.
struct CompassMapProcs {
    const ConstMissionClientData* (*mission)(); // the current mission's record, or null
    void (*mapRect)(float rect[4]);             // x0, y0, x1, y1 of the current map
    uint32_t (*mapKind)();                      // MISSION_MAP_...
    uint32_t (*world)();
    bool (*isObserver)();
    uint32_t (*missionFlags)();
    uint32_t (*chunkFile)(uint32_t world, uint32_t x, uint32_t y); // 0 for none
    // An image as DXT1 blocks (8 bytes per 4 x 4 texels, rows of blocks); false when it cannot
    // be read.
    bool (*loadDxt1)(uint32_t fileId, CArray<uint8_t>* blocks, Coord2u* dims);
    // A 128 x 128 DXT1 texture of the bits as a one-layer material (null when refused).
    HANDLE (*ringMaterial)(const uint8_t* bits, Coord2u dims);
    CharCliMapDims (*exploredDims)();
    const uint32_t* (*exploredBits)(uint32_t* words);
    bool (*markerEnum)(uint32_t* index, CharCliMarker* out);
    bool (*markerGet)(uint32_t markerId, CharCliMarker* out);
    // The icon of a file, tinted by a team colour (0: none), as a texture blits may read; null
    // when it cannot be loaded.
    HANDLE (*iconTexture)(uint32_t fileId, uint32_t teamColor);
};
void CompassMapInstall(const CompassMapProcs* procs); // null puts the defaults back
const CompassMapProcs& CompassMapServices();

// The mission's rectangle on the world map (game-map or outpost words by the map kind).
Rect2u CompassMissionRect(const ConstMissionClientData& mission, uint32_t mapKind);
// Alpha of a marker at disc distance d (the rim at 0.40625).
uint32_t CompassMarkerAlpha(float d, bool hovered);

// The icon atlases: 128 x 128 texels of 32 x 32 cells, 16 cells (one batch) each.
constexpr uint32_t COMPASS_MARKER_ATLAS_TEXELS = 128;
constexpr uint32_t COMPASS_MARKER_CELL_TEXELS = 32;
constexpr uint32_t COMPASS_MARKER_BATCH_CELLS = 16;
constexpr uint32_t COMPASS_MARKER_NO_CELL = 0xFFFFFFFF;

struct CompassMarkerEntry {
    uint32_t markerId; // 0: no marker
    uint32_t visible;
    uint32_t cell; // its atlas cell for good once given, COMPASS_MARKER_NO_CELL until then
    float x, y;    // in the frame, from the last update
};

// One atlas and the model that draws every icon in it.
struct CompassMarkerBatch {
    CArray<FrameDynasetVertex> vertices{10}; // this update's quads
    HANDLE atlas = nullptr;
    FrameModel* model = nullptr;
};
template <> struct ArrayRelocatable<CompassMarkerBatch> : std::true_type {};

class CCompassMarkers {
  public:
    explicit CCompassMarkers(const Rect2f& rect);
    ~CCompassMarkers();
    CCompassMarkers(const CCompassMarkers&) = delete;
    CCompassMarkers& operator=(const CCompassMarkers&) = delete;

    void SetRect(const Rect2f& rect) { m_rect = rect; }
    void Draw(uint32_t frameId);
    void AddOrRefresh(const CharCliMarker& marker);
    void RefreshVisibility();
    void SetHovered(uint32_t marker) { m_hovered = marker; }
    uint32_t Hovered() const { return m_hovered; }
    uint32_t MarkerAtFrame(Coord2f point, Coord2f* pos) const;
    uint32_t MarkerAtWorld(Coord2f point) const;
    bool Visible(const CharCliMarker& marker) const;
    void Update(const CompassView& view);
    // The map-marker UI messages; false for any other.
    bool OnUiMessage(uint32_t msg, const void* p1);
    // A batch was opened since the last draw: the content must be built again.
    bool NeedsDraw() const { return m_newBatch; }
    const CompassMarkerEntry* Entry(uint32_t marker) const;
    uint32_t AlphaOf(uint32_t marker) const;
    unsigned BatchCount() const { return m_batches.Count(); }

  private:
    bool Exists(const CompassMarkerEntry& e, CharCliMarker* out = nullptr) const;
    CompassMarkerBatch* BatchOf(uint32_t cell);
    void CopyIcon(uint32_t cell, const CharCliMarker& m);

    Rect2f m_rect;
    Rect2u m_reveal{0, 0, 0, 0};
    bool m_revealAll = false;
    Rect2f m_mapRect{0, 0, 0, 0};
    CArray<CompassMarkerEntry> m_entries{12};
    CArray<uint32_t> m_alpha{12};
    CArray<CompassMarkerBatch> m_batches{9};
    uint32_t m_nextCell = 0;
    uint32_t m_hovered = 0;
    bool m_newBatch = false;
};
