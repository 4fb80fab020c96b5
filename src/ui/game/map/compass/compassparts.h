// The compass's minimap, rose, map markers and agents, kept per compass frame: made at the
// frame's first layout, following the view every frame, drawn on the content layers and freed
// with the frame. These are the compass frame's default entries for those parts.
#pragma once

#include "base/rtl/math.h"
#include "ui/game/map/compass/compass.h"

#include <cstdint>

class CCompassMap;
class CCompassModel;
class CCompassMarkers;
class CCompassTarget;

void CompassMinimapUpdate(uint32_t frameId, const CompassView& view, float dt);
void CompassMarkersUpdate(uint32_t frameId, const CompassView& view, float dt);
void CompassAgentsUpdate(uint32_t frameId, const CompassView& view, float dt);
// Markers, rose, minimap and agents on the frame's content layers.
void CompassPartsDraw(uint32_t frameId);
void CompassPartsRelease(uint32_t frameId);
// The UI messages of the markers and the quest marker; false for any other message.
bool CompassPartsUiMessage(uint32_t frameId, uint32_t msg, void* p1);
extern const uint32_t COMPASS_PARTS_UI_MSGS[];
extern const unsigned COMPASS_PARTS_UI_MSG_COUNT;

// The marker under a frame point (made the hovered one), 0 for none; a marker's coded name
// and its position in the frame.
uint32_t CompassMarkerAt(Coord2f point);
bool CompassMarkerTip(uint32_t marker, const char16_t** name, Coord2f* pos);
// The marker at a world point (a flag placed there sits on it), 0 for none.
uint32_t CompassMarkerAtWorld(Coord2f point);
// What the centre follows: the controlled agent's view position, else the placed marker.
bool CompassTargetPoint(Coord2f* out);

// The parts of one compass frame; null when it has none yet.
CCompassMap* CompassPartsMinimap(uint32_t frameId);
CCompassModel* CompassPartsRose(uint32_t frameId);
CCompassMarkers* CompassPartsMarkers(uint32_t frameId);
CCompassTarget* CompassPartsTarget(uint32_t frameId);
