// The layers of the mission map window, drawn and updated in the order the window makes them:
// the world map around the current map, the party's and heroes' flags, the map markers and,
// while observing, the dots of every agent. The window reaches the services through one record
// so that tests can stand in for them.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "map/mappoint.h"
#include "game/char/chclinote.h"
#include "ui/game/map/gmmapview.h"
#include "ui/game/map/gmmapwindow.h"

#include <cstdint>
#include <memory>

struct ConstMissionClientData;
struct ConstWorldData;
struct CharCliActiveHero;
struct FrameMsgMouse;

constexpr uint32_t GM_MAP_MARKER_PAGE_IMAGES = 16; // icons per 128 x 128 page
// Marker ids come from the server; slots are indexed by id, so larger ids are refused.
constexpr uint32_t GM_MAP_MARKER_ID_LIMIT = 4096;
constexpr uint32_t GM_MAP_FLAGS = 4; // the party flag and three hero flags
constexpr uint32_t UI_MSG_GM_MAP_AGENT_CLICKED = 0x100000b1;

// Only tests install their own. The default, `Mls_default` in `gmmapwinlayers.cpp`, calls the real
// services.
struct GmMapWindowProcs {
    uint32_t (*missionId)();
    const ConstMissionClientData* (*mission)(uint32_t mission);
    Rect2u (*missionRect)(uint32_t mission);
    const ConstWorldData* (*world)(uint32_t world);
    void (*mapRect)(float rect[4]);
    uint32_t (*mapKind)();
    uint32_t (*missionFlags)();
    bool (*isObserver)();
    bool (*mapPointAllowed)(); // the mission lets a Ctrl+Shift click report a point
    bool (*hasHeroes)();       // the party or the character commands heroes
    bool (*markerEnum)(uint32_t* index, CharCliMarker* out);
    bool (*markerGet)(uint32_t markerId, CharCliMarker* out);
    CharCliMapDims (*exploredDims)();
    const uint32_t* (*exploredBits)(uint32_t* words);
    void (*sendMapPoint)(const AgentPoint& point);
    void (*sendTravel)(uint32_t markerId);
    AgentPoint (*partyFlag)();
    uint32_t (*heroCount)();
    const CharCliActiveHero* (*heroEnum)(uint32_t index);
    bool (*controlledPosition)(Coord2f* gamePoint); // false without a valid view
    uint32_t (*currentMarker)();                    // 0 for none
    void (*enumAgents)(uint32_t query, CArray<uint32_t>* out);
    bool (*agentPosition)(uint32_t agent, Coord2f* gamePoint); // false without a valid view
    uint32_t (*controlledAgent)();
    bool (*activeQuest)(uint32_t* id, Coord2f* gamePoint);
    float* (*zoom)(); // the shared zoom of the floating windows; null without a game screen
    bool (*cameraView)(Coord3f* eye, Coord3f* target); // false without a camera
    // A picture as DXT1 blocks; false when it cannot be read as one.
    bool (*loadPicture)(uint32_t fileId, CArray<uint8_t>* blocks, Coord2u* dims);
};
// Null puts the defaults back.
void GmMapWindowInstall(const GmMapWindowProcs* procs);
const GmMapWindowProcs& GmMapWindowServices();

// What every layer may ask of its window.
struct GmMapLayerHost {
    CGmMapViewport* viewport;
    Rect2f mapRect; // the current map in game units
    bool observer, local;
    Coord2f follow; // the followed point, map units
    uint32_t frameId;
    Coord2f ToMap(const Coord2f& game) const;
};

// A marker shows when it is marked to show anywhere, on a map's own picture, or over an
// explored block.
bool GmMapMarkerVisible(const GmMapLayerHost& host, const CharCliMarker& marker);

class CGmMapLayer {
  public:
    explicit CGmMapLayer(GmMapLayerHost* host) : m_host(host) {}
    virtual ~CGmMapLayer() = default;
    virtual void Update(float) {}
    virtual bool OnMouseDown(const FrameMsgMouse&) { return false; }
    virtual void OnMouseMove(const FrameMsgMouse&) {}
    virtual void OnUiMessage(uint32_t, const void*) {}
    virtual void OnZoomChanged() {}
    virtual void Render() {}
    virtual void RenderOverlay() {}

  protected:
    GmMapLayerHost* m_host;
};

// The map's own picture in 256-pixel tiles (one pixel per map unit), with the fading border.
class CGmMapLayerImage : public CGmMapLayer {
  public:
    CGmMapLayerImage(GmMapLayerHost* host, uint32_t pictureFile);
    ~CGmMapLayerImage() override;
    void Update(float seconds) override;
    void Render() override;
    bool HasPicture() const { return m_picture != nullptr; }
    Coord2u Tiles() const { return m_tiles; }

  private:
    HGrModel m_picture = nullptr, m_border = nullptr;
    Coord2u m_tiles = {0, 0};
    Rect2f m_cached = {0, 0, 0, 0};
};

// Sets the orthographic view over the visible part of the viewport (the layers' space: map
// units with y negated).
void GmMapViewSetup(const CGmMapViewport& viewport);
// Draws one model with the transforms set up now: the renderer draws a model only with the view
// and projection it was handed.
void GmMapRenderModel(HGrModel model);

// The world map around the current map, with the active quest's marker.
class CGmMapLayerView : public CGmMapLayer {
  public:
    CGmMapLayerView(GmMapLayerHost* host, uint32_t world, bool footprints);
    void Update(float seconds) override;
    void OnUiMessage(uint32_t msg, const void* data) override;
    void Render() override { m_view.Render(); }
    void RenderOverlay() override { m_view.RenderMarker(); }
    const CGmMapView& View() const { return m_view; }
    int32_t QuestMarker() const { return m_questMarker; }

  private:
    void PlaceQuest(uint32_t quest, const Coord2f& gamePoint);
    CGmMapView m_view;
    int32_t m_questMarker = -1;
};

struct GmMapMarkerSlot {
    uint32_t markerId; // 0: free
    uint32_t image;
    bool visible;
    HGrModel model; // the icon, made again when the marker changes
};

class CGmMapLayerMarkers : public CGmMapLayer {
  public:
    explicit CGmMapLayerMarkers(GmMapLayerHost* host);
    ~CGmMapLayerMarkers() override;
    void UpdateMarker(uint32_t markerId);
    void Render() override;
    bool OnMouseDown(const FrameMsgMouse& mouse) override;
    void OnMouseMove(const FrameMsgMouse& mouse) override;
    void OnUiMessage(uint32_t msg, const void* data) override;
    void OnZoomChanged() override;

    // Visible markers only; 0 when none lies within 13 / zoom map units.
    uint32_t MarkerAt(const Coord2f& mapPoint) const;
    bool Visible(const CharCliMarker& marker) const;
    const GmMapMarkerSlot* Slot(uint32_t markerId) const;
    uint32_t Pages() const { return m_pages.Count(); }
    uint32_t Hovered() const { return m_hovered; }
    // Pages whose quads must be made again (a marker or the zoom changed).
    bool PageStale(uint32_t page) const { return page < m_pages.Count() && m_pages[page]; }

  private:
    CArray<GmMapMarkerSlot> m_slots{21};
    CArray<uint8_t> m_pages{21}; // per page: its quads must be rebuilt
    uint32_t m_nextImage = 0;
    uint32_t m_hovered = 0;
    HGrModel m_highlight = nullptr;
};

class CGmMapLayerFlags : public CGmMapLayer {
  public:
    explicit CGmMapLayerFlags(GmMapLayerHost* host);
    ~CGmMapLayerFlags() override;
    void Render() override;
    void SetFlag(uint32_t flag, const Coord2f& gamePoint);
    void OnUiMessage(uint32_t msg, const void* data) override;
    bool Shown(uint32_t flag) const;
    // 1 when a visible marker lies within 384 game units of the flag, else 0.
    uint32_t Row(uint32_t flag) const { return flag < GM_MAP_FLAGS ? m_row[flag] : 0; }
    Coord2f Point(uint32_t flag) const { return flag < GM_MAP_FLAGS ? m_point[flag] : Coord2f{}; }

  private:
    Coord2f m_point[GM_MAP_FLAGS];
    uint32_t m_row[GM_MAP_FLAGS] = {};
    HGrModel m_models[GM_MAP_FLAGS][2] = {}; // per flag, its image in each row
};

class CGmMapLayerAgents : public CGmMapLayer {
  public:
    explicit CGmMapLayerAgents(GmMapLayerHost* host) : CGmMapLayer(host) {}
    void Update(float seconds) override;
    bool OnMouseDown(const FrameMsgMouse& mouse) override;
    void OnMouseMove(const FrameMsgMouse& mouse) override;
    void OnUiMessage(uint32_t msg, const void* data) override;
    // The nearest listed agent with a valid view within 7 / zoom map units; 0 for none.
    uint32_t AgentAt(const Coord2f& mapPoint) const;
    uint32_t Count() const { return m_agents.Count(); }

  private:
    CArray<uint32_t> m_agents{16};
    CArray<Coord2f> m_points{16}; // map units
    bool m_clicked = false;
    uint32_t m_hovered = 0;
};
