// The full-screen world map of the game screen: the whole world of the current mission with an
// overview and a detail zoom, the location tags, the player's position icon, the travel panel,
// the inset mission map for maps outside the painted area, and the travel requests.
#pragma once

#include "base/rtl/math.h"
#include "spatial/spring.h"

#include <cstdint>

struct FrameMsgHdr;
struct ConstMissionClientData;

enum : uint32_t {
    GM_MAP_WORLD_CHILD_CLOSE = 0,
    GM_MAP_WORLD_CHILD_RETURN = 1,
    GM_MAP_WORLD_CHILD_INSET_BUTTON = 2,
    GM_MAP_WORLD_CHILD_MISSION_DIALOG = 3,
    GM_MAP_WORLD_CHILD_ICON = 4,
    GM_MAP_WORLD_CHILD_INFO = 5,
    GM_MAP_WORLD_CHILD_INSET = 6,
    GM_MAP_WORLD_CHILD_TITLE = 7,
    GM_MAP_WORLD_CHILD_TAG_FIRST = 8, // + mission
};

enum : uint32_t {
    GM_MAP_WORLD_DRAGGING = 0,
    GM_MAP_WORLD_DETAIL = 2,
    GM_MAP_WORLD_OVERVIEW = 3,
    GM_MAP_WORLD_ZOOM_IN = 4,
    GM_MAP_WORLD_ZOOM_OUT = 5,
    GM_MAP_WORLD_CREATED = 6,
};

constexpr uint32_t GM_MAP_WORLD_MSG_SHOWN = 70;         // p1: non-zero when shown
constexpr uint32_t GM_MAP_WORLD_MSG_GET_MISSION = 80;   // to child 3; p1: uint32_t[4]
constexpr uint32_t GM_MAP_WORLD_NOTIFY_CLOSE = 6;
constexpr uint32_t GM_MAP_WORLD_ZOOMABLE_UNITS = 2048; // a larger world has an overview

// The camera of the world map: the centre follows its target on a spring; blend runs from the
// overview (0, the whole world fitted to the frame) to the detail view (1, one unit a pixel).
class CGmMapWorldView {
  public:
    explicit CGmMapWorldView(const Rect2u& world);

    // Cached until a centre, size or blend change invalidates it.
    const Rect2f& GetVisibleRect();
    void Invalidate() { m_valid = false; }
    // Keeps the target inside the world (its middle when the view is wider than the world).
    void Clamp(bool snap);
    // Frame pixels (y up) of a world point over the visible rectangle, and back.
    Coord2f WorldToFrame(const Coord2f& p);
    Coord2f FrameToWorld(const Coord2f& pixel);

    void SetSize(const Coord2f& size) { m_size = size; }
    Coord2f Size() const { return m_size; }
    void SetBlend(float blend) { m_blend = blend; }
    float Blend() const { return m_blend; }
    Coord2f Centre() const { return {m_spring.value[0], m_spring.value[1]}; }
    Coord2f Target() const { return {m_spring.target[0], m_spring.target[1]}; }
    void SetCentre(const Coord2f& p);
    void SetTarget(const Coord2f& p);
    void Update(float seconds) { m_spring.Update(seconds); }
    const Rect2u& World() const { return m_world; }
    Coord2f WorldCentre() const;

  private:
    SpringDamper2 m_spring;
    Coord2f m_size = {1, 1};
    float m_blend = 0;
    Rect2f m_visible = {0, 0, 0, 0};
    bool m_valid = false;
    Rect2u m_world;
};

// 3t^2 - 2t^3 for t in [0, 1].
float GmMapWorldEase(float t);
// Tags show the overview's small dots in the overview and in the middle of a zoom.
bool GmMapWorldOverviewFlag(uint32_t state, uint32_t phase);
bool GmMapWorldTagsEnabled(uint32_t state);

// What decides whether a mission's tag is on the world map.
struct GmMapWorldTagFacts {
    bool hasPosition;   // its point or one of its areas is not (0, 0)
    bool portListOnly;  // reached only through the port list (flag 0x10000)
    bool hasPorts;      // the world's port list is not empty
    bool hallsOnly;     // world 3 for a character without ports that is not a PvP character
    bool guildHall;     // its kind is 4
    bool ownGuildHall;  // it is the own guild's hall
    uint32_t locationFlags;
    bool inArea;        // its point lies in the grown visible rectangle (or no filter)
};
bool GmMapWorldShowsTag(const GmMapWorldTagFacts& f);

// Where the inset of the current map goes: beside the mission's point P, towards the world's
// middle, 28 units away; mapUnits is the map's size in world-map units.
Rect2f GmMapWorldInsetRect(const Coord2f& p, const Coord2f& mapUnits, const Rect2u& world);
// Where a panel of the given size goes beside a point of a frame: 28 pixels to its right
// (left) and below (above), towards the frame's middle.
Coord2f GmMapWorldPanelPos(const Coord2f& point, const Coord2f& panel, const Coord2f& frame);

// The mission that travel to m really goes to: its successor when it names one. False for a
// mission without a record or with a successor flag but no valid successor.
bool GmMapWorldTravelMission(uint32_t m, uint32_t* out);

// What the world map reads and sends beyond the map window's and the queries' services. The
// defaults call the services.
// Only tests install their own. The default, `s_default` in `gmmapworld.cpp`, calls the real
// services.
struct GmMapWorldProcs {
    bool (*isGameMaster)();
    uint32_t (*missionType)();
    uint32_t (*guildHallMission)();
    const uint8_t* (*ownGuildKey)(); // 16 bytes; null without a guild
    uint32_t (*prefGetFlag)(uint32_t flag);
    void (*prefSetFlag)(uint32_t flag, uint32_t value);
    void (*preferredDistrict)(uint32_t mission, int32_t* territory, uint32_t* language);
    // The camera's horizontal heading, any length; false without a camera.
    bool (*cameraHeading)(Coord2f* dir);
};
// Null puts the defaults back.
void GmMapWorldInstall(const GmMapWorldProcs* procs);

// The last player point the map knew (map units), kept for the whole run.
Coord2f GmMapWorldLastPlayerPoint();
void GmMapWorldResetPlayerPoint();

// The map's state (GM_MAP_WORLD_*) and visible rectangle (world-map units); GM_MAP_WORLD_CREATED
// and an empty rectangle for a frame that is no world map.
uint32_t GmMapWorldGetState(uint32_t frameId);
Rect2f GmMapWorldGetVisibleRect(uint32_t frameId);
// The quest marker the map shows: its id (-1 for none) and its point in world-map units
// (infinite for none, or for a frame that is no world map).
int32_t GmMapWorldGetQuestMarker(uint32_t frameId, Coord2f* point);

// Create parameter: a pointer to the world index.
int GmMapWorldProc(const FrameMsgHdr* hdr, void* param1, void* param2);
